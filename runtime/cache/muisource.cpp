// KCacheMuiSource: a cache source over the language-resource files of one name.
#include "runtime/cache/cache.h"

#include <QFileInfo>

#include "runtime/i18n/i18n.h"

// Hashes the paths and modification times of one name's resource files into a cache id, and
// reports a change once a file's time differs from the remembered one.
KCacheMuiSource::KCacheMuiSource(const QString& name)
    : m_files(cor::i18n::getFilePaths(name, QString()))
{
    QStringList parts{QStringLiteral("version-2.0")};
    for (const QString& file : qAsConst(m_files)) {
        const QDateTime modified = QFileInfo(file).lastModified();
        m_modified.insert(file, modified);
        parts.append(file + modified.toString(Qt::ISODate));
    }
    // The explicit seed 0 keeps Qt's per-process hash seed out, so processes that see the same
    // files get the same id.
    m_id = qHash(parts.join(QString()), 0);
}

bool KCacheMuiSource::isChanged() const
{
    for (const QString& file : m_files)
        if (QFileInfo(file).lastModified() != m_modified.value(file))
            return true;
    return false;
}

unsigned int KCacheMuiSource::id() const { return m_id; }
