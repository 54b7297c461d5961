// KNativeSettings: Qt 5's native (registry) settings on the registry stand-in.
#include "runtime/settings/nativesettings.h"

#include <QDataStream>
#include <QIODevice>
#include <QtGlobal>

#include <cstring>

#include "platform/registry/registry.h"
#include "runtime/core/settingsvalue.h"
#include "runtime/settings/variantcheck.h"

namespace {

// Reads and writes registry values in the form QSettings uses. A constructor fills an ordered list
// of roots, and split combines a root, the open groups and a key into a registry path and a value
// name. Reads go through visitReadKeys, which tries the roots in order, while setValue and remove
// touch only the first root. readValue and writeValue translate between registry types and
// variants, using the "@" text forms of stringToVariant and variantToString for what plain text
// cannot hold.
const reg::Key& hiveKey(bool machine)
{
    return machine ? reg::Key::localMachine() : reg::Key::currentUser();
}

QStringList pathParts(const QString& path)
{
    // Both slashes separate and empty parts vanish, so "/a//b\c/" gives a, b, c, and stray
    // separators in keys or groups do no harm.
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return p.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

QString u16(const std::u16string& s)
{
    return QString::fromUtf16(s.data(), int(s.size()));
}

// A registry value as Qt reads it.
QVariant readValue(const reg::Value& v)
{
    switch (v.type) {
    case reg::REG_SZ:
    case reg::REG_EXPAND_SZ: {
        QString s;
        if (!v.data.empty())
            s = u16(v.text16());
        return KNativeSettings::stringToVariant(s);
    }
    case reg::REG_MULTI_SZ: {
        QStringList list;
        for (const std::string& item : v.multiText())
            list.append(QString::fromStdString(item));
        QVariantList converted;
        // One entry that decodes to something other than a string turns the whole result into a
        // QVariantList: "a", "b" stays a QStringList, but "a", "@Invalid()" does not.
        bool plain = true;
        for (const QString& item : list) {
            const QVariant c = KNativeSettings::stringToVariant(item);
            plain = plain && c.type() == QVariant::String;
            converted.append(c);
        }
        return plain ? QVariant(list) : QVariant(converted);
    }
    case reg::REG_NONE:
    case reg::REG_BINARY: {
        QString s;
        // Binary data is read as UTF-16 text because writeValue stores strings with embedded nulls
        // that way. The length counts whole units, so 7 bytes give 3 characters.
        if (!v.data.empty())
            s = QString::fromUtf16(reinterpret_cast<const char16_t*>(v.data.data()),
                                   int(v.data.size() / 2));
        return KNativeSettings::stringToVariant(s);
    }
    case reg::REG_DWORD:
    case reg::REG_DWORD_BIG_ENDIAN: {
        qint32 i = 0;
        // Copying at most the stored size avoids reading past short data; the bytes not covered
        // stay zero.
        std::memcpy(&i, v.data.data(), qMin<size_t>(sizeof i, v.data.size()));
        return QVariant(int(i));
    }
    case reg::REG_QWORD: {
        qint64 i = 0;
        std::memcpy(&i, v.data.data(), qMin<size_t>(sizeof i, v.data.size()));
        return QVariant(i);
    }
    default:
        qWarning("QSettings: Unknown data %d type in Windows registry", int(v.type));
        // value() still counts such an entry as found, so its caller gets an invalid variant and
        // not the default.
        return QVariant();
    }
}

QByteArray utf16Bytes(const QString& s, bool terminator)
{
    QByteArray b(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    if (terminator)
        b.append(2, '\0');
    return b;
}

// A variant as Qt writes it.
reg::Value writeValue(const QVariant& value)
{
    reg::Value out;
    QByteArray bytes;
    switch (value.type()) {
    case QVariant::List:
    case QVariant::StringList: {
        QStringList items;
        for (const QVariant& item : value.toList())
            items.append(KNativeSettings::variantToString(item));
        out.type = reg::REG_MULTI_SZ;
        // In a REG_MULTI_SZ an empty item would end the list early and an embedded null would
        // split an item. One such item therefore sends the whole list to the binary form as a
        // single "@Variant(...)" text.
        for (const QString& item : items)
            if (item.isEmpty() || item.contains(QChar::Null))
                out.type = reg::REG_BINARY;
        if (out.type == reg::REG_BINARY) {
            bytes = utf16Bytes(KNativeSettings::variantToString(value), false);
        } else {
            for (const QString& item : items)
                bytes += utf16Bytes(item, true);
            // The extra null unit closes the list: "a", "b" takes 10 bytes, two units for each
            // item and one for the end.
            bytes.append(2, '\0');
        }
        break;
    }
    case QVariant::Int:
    case QVariant::UInt: {
        out.type = reg::REG_DWORD;
        // The unsigned type is not recorded, so a UInt of 3000000000 reads back as the Int
        // -1294967296.
        const qint32 i = value.toInt();
        bytes = QByteArray(reinterpret_cast<const char*>(&i), sizeof i);
        break;
    }
    case QVariant::LongLong:
    case QVariant::ULongLong: {
        out.type = reg::REG_QWORD;
        const qint64 i = value.toLongLong();
        bytes = QByteArray(reinterpret_cast<const char*>(&i), sizeof i);
        break;
    }
    default: {
        const QString s = KNativeSettings::variantToString(value);
        // Binary data carries no terminator, since readValue takes its full length as text and
        // would return the terminator as an extra character. Bool and Double also come through
        // here and read back as strings.
        const bool binary = s.contains(QChar::Null);
        out.type = binary ? reg::REG_BINARY : reg::REG_SZ;
        bytes = utf16Bytes(s, !binary);
        break;
    }
    }
    out.data.assign(bytes.constBegin(), bytes.constEnd());
    return out;
}

} // namespace

KNativeSettings::KNativeSettings(const QString& organization, const QString& application,
                                 QSettings::Scope scope)
{
    if (organization.isEmpty())
        return;
    // The order of m_roots is the order of lookup: the user's application key, the user's
    // OrganizationDefaults, then the same two for the machine. A scope other than UserScope gets
    // the machine roots only. An empty organization leaves no roots, so reads give the default and
    // setValue reports AccessError.
    const QString prefix = QStringLiteral("Software\\") + organization;
    const QString orgPrefix = prefix + QStringLiteral("\\OrganizationDefaults");
    const QString appPrefix = prefix + QLatin1Char('\\') + application;
    if (scope == QSettings::UserScope) {
        if (!application.isEmpty())
            m_roots.push_back({false, appPrefix});
        m_roots.push_back({false, orgPrefix});
    }
    if (!application.isEmpty())
        m_roots.push_back({true, appPrefix});
    m_roots.push_back({true, orgPrefix});
}

KNativeSettings::KNativeSettings(const QString& registryPath)
{
    // An explicit path names one place, so no other root is searched. A hive other than the two
    // full names, such as "HKCU", leaves the object without a root.
    m_fallbacks = false;
    static const QString user = QStringLiteral("HKEY_CURRENT_USER");
    static const QString machine = QStringLiteral("HKEY_LOCAL_MACHINE");
    QStringList parts = pathParts(registryPath);
    if (parts.isEmpty())
        return;
    const QString hive = parts.takeFirst();
    if (hive.compare(user, Qt::CaseInsensitive) == 0)
        m_roots.push_back({false, parts.join(QLatin1Char('\\'))});
    else if (hive.compare(machine, Qt::CaseInsensitive) == 0)
        m_roots.push_back({true, parts.join(QLatin1Char('\\'))});
}

void KNativeSettings::beginGroup(const QString& group)
{
    // "a/b" is stored as one entry, so a single endGroup leaves both levels. A group without any
    // parts is not stored and needs no endGroup.
    const QStringList parts = pathParts(group);
    if (!parts.isEmpty())
        m_groups.append(parts.join(QLatin1Char('\\')));
}

void KNativeSettings::endGroup()
{
    if (!m_groups.isEmpty())
        m_groups.removeLast();
}

QString KNativeSettings::group() const
{
    QString g = m_groups.join(QLatin1Char('/'));
    g.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return g;
}

void KNativeSettings::split(const Root& root, const QString& key, QString* keyPath,
                            QString* valueName) const
{
    // With root Software\A\B, group g and key "c/d" the path is Software\A\B\g\c and the value
    // name is d.
    QStringList parts = pathParts(root.path);
    for (const QString& g : m_groups)
        parts += pathParts(g);
    QStringList keyParts = pathParts(key);
    QString name = keyParts.isEmpty() ? QString() : keyParts.takeLast();
    parts += keyParts;
    // An empty name stands for the key's unnamed value; childKeys lists it as "Default", which
    // leads back here.
    if (name == QLatin1String("Default") || name == QLatin1String("."))
        name.clear();
    *keyPath = parts.join(QLatin1Char('\\'));
    *valueName = name;
}

void KNativeSettings::visitReadKeys(const QString& key, const KeyVisitor& visit) const
{
    for (size_t i = 0; i < m_roots.size(); ++i) {
        if (i > 0 && !m_fallbacks)
            break;
        QString path, name;
        split(m_roots[i], key, &path, &name);
        reg::Key k;
        if (reg::openKey(hiveKey(m_roots[i].machine), path.toStdString(), reg::KEY_READ, k)
            != reg::ERROR_SUCCESS)
            continue;
        // The visitor returns true to stop. Returning false moves on to the next root, which lets
        // value() fall back and childKeys() collect from several roots.
        if (visit(k, name.toStdString()))
            return;
    }
}

QVariant KNativeSettings::value(const QString& key, const QVariant& defaultValue) const
{
    QVariant found = defaultValue;
    visitReadKeys(key, [&](const reg::Key& k, const std::string& name) {
        reg::Value v;
        if (reg::queryValue(k, name, v) != reg::ERROR_SUCCESS)
            return false;
        found = readValue(v);
        return true;
    });
    return found;
}

bool KNativeSettings::contains(const QString& key) const
{
    bool found = false;
    visitReadKeys(key, [&](const reg::Key& k, const std::string& name) {
        reg::Value v;
        found = reg::queryValue(k, name, v) == reg::ERROR_SUCCESS;
        return found;
    });
    return found;
}

void KNativeSettings::setValue(const QString& key, const QVariant& value)
{
    if (m_roots.empty()) {
        m_status = QSettings::AccessError;
        return;
    }
    QString path, name;
    split(m_roots.front(), key, &path, &name);
    reg::Key k;
    if (reg::createKey(hiveKey(m_roots.front().machine), path.toStdString(), reg::KEY_WRITE, k)
            != reg::ERROR_SUCCESS
        || reg::setValue(k, name.toStdString(), writeValue(value)) != reg::ERROR_SUCCESS) {
        m_status = QSettings::AccessError;
        return;
    }
    // A successful write clears an earlier AccessError, so the status reflects the latest setValue
    // only.
    m_status = QSettings::NoError;
}

void KNativeSettings::remove(const QString& key)
{
    if (m_roots.empty())
        return;
    QString path, name;
    split(m_roots.front(), key, &path, &name);
    const reg::Key& hive = hiveKey(m_roots.front().machine);
    reg::Key k;
    // A name may be both a value and a subkey, so both are deleted; the unnamed value has no
    // subkey to delete. Other roots are left alone, so value() may still find the key in one of
    // them.
    if (reg::openKey(hive, path.toStdString(), reg::KEY_ALL_ACCESS, k) == reg::ERROR_SUCCESS) {
        reg::deleteValue(k, name.toStdString());
        if (!name.isEmpty())
            reg::deleteTree(k, name.toStdString());
    }
}

QStringList KNativeSettings::childKeys() const
{
    QStringList out;
    // The "x" is a dummy that split takes as the value name, leaving the current group as the
    // path. Names from several roots are merged without regard to case, and the first root's
    // spelling is kept.
    visitReadKeys(QStringLiteral("x"), [&](const reg::Key& k, const std::string&) {
        std::string n;
        for (uint32_t j = 0; reg::enumValue(k, j, n) == reg::ERROR_SUCCESS; ++j) {
            const QString q = n.empty() ? QStringLiteral("Default") : QString::fromStdString(n);
            if (!out.contains(q, Qt::CaseInsensitive))
                out.append(q);
        }
        return false;
    });
    return out;
}

QStringList KNativeSettings::childGroups() const
{
    QStringList out;
    visitReadKeys(QStringLiteral("x"), [&](const reg::Key& k, const std::string&) {
        std::string n;
        for (uint32_t j = 0; reg::enumKey(k, j, n) == reg::ERROR_SUCCESS; ++j) {
            const QString q = QString::fromStdString(n);
            if (!out.contains(q, Qt::CaseInsensitive))
                out.append(q);
        }
        return false;
    });
    return out;
}

QVariant KNativeSettings::stringToVariant(const QString& s)
{
    if (s.startsWith(QLatin1Char('@'))) {
        if (s.endsWith(QLatin1Char(')'))) {
            if (s.startsWith(QLatin1String("@ByteArray(")))
                return QVariant(s.midRef(11, s.size() - 12).toLatin1());
            if (s.startsWith(QLatin1String("@String(")))
                return QVariant(s.mid(8, s.size() - 9));
            if (s.startsWith(QLatin1String("@Variant("))) {
                // Qt's reader trusts the counts in the bytes; a value whose counts cannot
                // fit in them is unreadable (an invalid variant) before Qt sees it.
                QByteArray a = s.midRef(9, s.size() - 10).toLatin1();
                bool unknownType = false;
                if (!cor::settings::detail::serializedVariantFits(a, &unknownType))
                    return QVariant();
                return cor::detail::guardedSettingsRead(
                    [&a] {
                        QDataStream stream(&a, QIODevice::ReadOnly);
                        stream.setVersion(QDataStream::Qt_4_0);
                        QVariant result;
                        stream >> result;
                        return result;
                    },
                    QVariant());
            }
            if (s == QLatin1String("@Invalid()"))
                return QVariant();
        }
        if (s.startsWith(QLatin1String("@@")))
            return QVariant(s.mid(1));
    }
    return QVariant(s);
}

QString KNativeSettings::variantToString(const QVariant& v)
{
    switch (v.type()) {
    case QVariant::Invalid:
        return QStringLiteral("@Invalid()");
    case QVariant::ByteArray: {
        const QByteArray a = v.toByteArray();
        return QStringLiteral("@ByteArray(") + QLatin1String(a.constData(), a.size())
            + QLatin1Char(')');
    }
    case QVariant::String:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::Bool:
    case QVariant::Double: {
        QString result = v.toString();
        // Marks text that would be misread: "@x" becomes "@@x", and stringToVariant removes the
        // extra sign. Text with a null is wrapped in "@String(...)", which also makes writeValue
        // choose the binary type.
        if (result.contains(QChar::Null))
            result = QStringLiteral("@String(") + result + QLatin1Char(')');
        else if (result.startsWith(QLatin1Char('@')))
            result.prepend(QLatin1Char('@'));
        return result;
    }
    default: {
        QByteArray a;
        {
            QDataStream s(&a, QIODevice::WriteOnly);
            s.setVersion(QDataStream::Qt_4_0);
            s << v;
        }
        return QStringLiteral("@Variant(") + QLatin1String(a.constData(), a.size())
            + QLatin1Char(')');
    }
    }
}
