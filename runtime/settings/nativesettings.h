// Native settings over the registry stand-in: what Qt 5's QSettings::NativeFormat does on
// Windows, for the runtime families.
//
//   - KNativeSettings(org, app, scope): the key Software\org\app of the scope's hive; with
//     fallbacks on (the default) reads also try Software\org\OrganizationDefaults, and in
//     user scope then the same two keys of the machine hive. Writes go to the first key.
//   - KNativeSettings(path): "HKEY_CURRENT_USER\..." or "HKEY_LOCAL_MACHINE\...", one key,
//     no fallbacks.
//   - Groups and "/" in keys are subkeys; the last part is the value name ("Default" and
//     "." are the key's default value).
//   - Types as Qt maps them: REG_SZ/REG_EXPAND_SZ text, REG_MULTI_SZ a string list,
//     REG_NONE/REG_BINARY the bytes as UTF-16 text, REG_DWORD/REG_DWORD_BIG_ENDIAN a
//     signed 32-bit int (not swapped), REG_QWORD a 64-bit int; texts go through Qt's
//     "@ByteArray(...)", "@Variant(...)", "@Invalid()" and "@@" forms. Writes: int and
//     uint as REG_DWORD, 64-bit as REG_QWORD, lists as REG_MULTI_SZ (REG_BINARY when an
//     item is empty or holds a zero), text as REG_SZ (REG_BINARY when it holds a zero).
//     Other types log "QSettings: Unknown data %d type in Windows registry".
//
// Writes are immediate (one locked write of the hive file each). Every call opens its key
// afresh; once its groups are entered, one object may be used from several threads.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace reg {
class Key;
} // namespace reg

class KNativeSettings {
public:
    KNativeSettings(const QString& organization, const QString& application,
                    QSettings::Scope scope = QSettings::UserScope);
    explicit KNativeSettings(const QString& registryPath);

    void setFallbacksEnabled(bool enabled) { m_fallbacks = enabled; }
    void beginGroup(const QString& group);
    void endGroup();
    QString group() const;

    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    bool contains(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    QStringList childKeys() const;
    QStringList childGroups() const;
    // Whether the last write reached the hive file.
    QSettings::Status status() const { return QSettings::Status(m_status.load()); }

    // Qt's text forms of variants in the registry.
    static QVariant stringToVariant(const QString& s);
    static QString variantToString(const QVariant& v);

private:
    struct Root {
        bool machine;
        QString path; // below the hive, backslash-separated
    };
    // (key path below the hive, value name) of `key` under the current group of `root`.
    void split(const Root& root, const QString& key, QString* keyPath, QString* valueName) const;
    // Opens the key path of `key` under each root that is read (the first alone without
    // fallbacks), in order, and hands it with the value name to `visit` until it answers true.
    using KeyVisitor = std::function<bool(const reg::Key&, const std::string& valueName)>;
    void visitReadKeys(const QString& key, const KeyVisitor& visit) const;
    std::vector<Root> m_roots;
    QStringList m_groups;
    bool m_fallbacks = true;
    std::atomic<int> m_status{QSettings::NoError};
};
