// KTranslator and KAppTranslators.
#include "runtime/i18n/ktranslator.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QVariant>
#include <QtDebug>

#include "runtime/core/limits.h"
#include "runtime/core/regularfile.h"
#include "runtime/dirs/dirs.h"
#include "runtime/i18n/i18n.h"

namespace {

// The host application's file-content provider, looked up once: an object in the
// application's dynamic property "__KCacheFileManager__" with an invokable
// QByteArray getFileContent(QString).
QObject* fileContentProvider()
{
    static bool looked = false;
    static QPointer<QObject> provider;
    // The lookup counts as done only once an application object exists, so earlier calls do not
    // settle the answer. The QPointer turns null when the provider is destroyed, and catalogues
    // are then read from disk.
    if (!looked && QCoreApplication::instance()) {
        looked = true;
        provider = QCoreApplication::instance()->property("__KCacheFileManager__").value<QObject*>();
    }
    return provider.data();
}

bool readCatalogue(const QString& path, QByteArray* bytes)
{
    if (QObject* provider = fileContentProvider()) {
        // The direct connection runs the method in this thread, so `bytes` is filled on return. A
        // successful call is final even when it delivers no bytes; only a failed call, such as for
        // a missing method, falls through to the file.
        if (QMetaObject::invokeMethod(provider, "getFileContent", Qt::DirectConnection,
                                      Q_RETURN_ARG(QByteArray, *bytes), Q_ARG(QString, path)))
            return true;
    }
    return cor::detail::readRegularFile(path, cor::limits::MaxCatalogueFileSize, bytes);
}

} // namespace

KTranslator::KTranslator(QObject* parent) : QTranslator(parent) {}

KTranslator::~KTranslator() = default;

void KTranslator::appendTrans(const QString& directory, const QStringList& files)
{
    QVector<Catalogue*> loaded;
    for (const QString& name : files) {
        QString path = directory + cor::dirs::separator() + name;
        if (!path.endsWith(QLatin1String(".qm")))
            path += QStringLiteral(".qm");
        // Each catalogue has its own heap object, so the raw pointers kept in m_byDirectory stay
        // valid when m_catalogues grows and moves its elements.
        auto catalogue = std::make_unique<Catalogue>();
        if (!readCatalogue(path, &catalogue->bytes)) {
            qWarning().noquote() << "KTranslator: Can not load qm file! path:" << path;
            continue;
        }
        catalogue->directory = directory;
        catalogue->translator = std::make_unique<QTranslator>();
        if (catalogue->bytes.isEmpty() ||
            !catalogue->translator->load(reinterpret_cast<const uchar*>(catalogue->bytes.constData()),
                                         catalogue->bytes.size(), directory))
            continue;
        loaded.append(catalogue.get());
        m_catalogues.push_back(std::move(catalogue));
    }
    if (!loaded.isEmpty())
        m_byDirectory[directory] = loaded;
}

void KTranslator::removeTrans(const QString& directory)
{
    const auto it = m_byDirectory.find(directory);
    if (it == m_byDirectory.end())
        return;
    // Copied before the erase, which destroys the map's own vector. The pointers serve only to
    // pick out the owning entries below, whose removal frees the catalogues.
    const QVector<Catalogue*> gone = *it;
    m_byDirectory.erase(it);
    m_catalogues.erase(std::remove_if(m_catalogues.begin(), m_catalogues.end(),
                                      [&](const std::unique_ptr<Catalogue>& c) {
                                          return gone.contains(c.get());
                                      }),
                       m_catalogues.end());
}

QString KTranslator::translate(const char* context, const char* sourceText,
                               const char* disambiguation, int n) const
{
    for (const auto& c : m_catalogues) {
        const QString text = c->translator->translate(context, sourceText, disambiguation, n);
        // Only a null text means "not found", so an empty translation still ends the search. The
        // null result after the loop lets Qt go on to the next installed translator.
        if (!text.isNull())
            return text;
    }
    return QString();
}

QString KTranslator::translate(const char* sourceText) const
{
    return translate(nullptr, sourceText, nullptr, -1);
}

// The base class holds no messages of its own here, so its answer would be "empty" even with
// catalogues loaded. Qt consults this when a translator is installed, before it announces a
// language change.
bool KTranslator::isEmpty() const
{
    for (const auto& c : m_catalogues)
        if (!c->translator->isEmpty())
            return false;
    return true;
}

KAppTranslators::KAppTranslators(QObject* parent) : QObject(parent) {}

KAppTranslators::~KAppTranslators() { reset(); }

bool KAppTranslators::setup(const QStringList& files)
{
    if (m_installed)
        return true;
    const QStringList langs = cor::i18n::languages(UnderscoreName, true);
    // Qt asks the most recently installed translator first, hence the reverse walk: for zh_CN,
    // en_US, default the installs run default, en_US, zh_CN, and zh_CN is asked first.
    for (auto it = langs.crbegin(); it != langs.crend(); ++it) {
        const QString dir = cor::dirs::language(*it);
        if (dir.isEmpty())
            continue;
        auto* translator = new KTranslator;
        translator->appendTrans(dir, files);
        QCoreApplication::installTranslator(translator);
        // For a new name value() gives null and the delete does nothing. A replaced translator is
        // taken out of the application by Qt's own destructor.
        delete m_translators.value(*it); // a name twice in the order: the later install wins
        m_translators.insert(*it, translator);
    }
    m_installed = true;
    return true;
}

void KAppTranslators::installTranslation(const QString& path, const QStringList& files)
{
    if (path.isEmpty() || path == QLatin1String("/") || path == QLatin1String("\\"))
        return;
    // Reaches just the languages that setup() gave a translator; before setup() the map is empty
    // and nothing is loaded.
    for (auto it = m_translators.cbegin(); it != m_translators.cend(); ++it)
        it.value()->appendTrans(path + it.key(), files);
}

void KAppTranslators::uninstallTranslation(const QString& path)
{
    // The joined text must equal the one used when loading: "/x/" gives "/x/zh_CN", while "/x"
    // gives "/xzh_CN" and matches nothing.
    for (auto it = m_translators.cbegin(); it != m_translators.cend(); ++it)
        it.value()->removeTrans(path + it.key());
}

void KAppTranslators::reset()
{
    // The translators have no parent, so this object must delete them. Pointers handed out by
    // tranlator() end here, and setup() can then run again.
    for (KTranslator* translator : qAsConst(m_translators)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    m_translators.clear();
    m_installed = false;
}

KTranslator* KAppTranslators::tranlator(const QString& lang) const
{
    return m_translators.value(lang);
}

// The meta-object code of the header, compiled with this file: an object library's separate
// moc unit is not always among the objects that the libraries are made of.
#include "moc_ktranslator.cpp"
