// The product configuration: the files product.dat and oem.ini in the office directory's
// "cfgs" folder, their readers and the cor::configs getters every family asks.
//
// Both files are INI text read with Qt's INI format ([group], name=value, a value with
// unquoted commas reads as a list). product.dat holds enciphered entries only, oem.ini
// enciphered and plain entries side by side. In an enciphered entry the name and the value
// are cipher text (AES-256-ECB under the configuration key, PKCS#7 padding, Base64 with
// "+" "/" "=" written "_" "-" "."); the group stays plain. An array `name` is stored as
// name[1], name[2], ... and read up to the first missing index.
//
// A configuration key is written group "/" name (Product/VersionID). The library never
// writes these files of itself; the tool imgkit-cor does, through setConfigEntry().
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "runtime/core/cor_export.h"

class QSettings;

// Which sources a product configuration lookup reads: bits of the `sources` argument of the
// cor::configs getters, KProductConfigsReader and the cor::product getters that take one.
enum ConfigSources : unsigned {
    OemEncrypted = 0x01,
    OemPlain = 0x02,
    ProductEncrypted = 0x04,
    AppGroup = 0x08,     // try group "." appName before group
    LanguageKeys = 0x10, // try name "[" language "]" before name
    // The three files: enciphered then plain oem.ini, then enciphered product.dat.
    AllConfigFiles = OemEncrypted | OemPlain | ProductEncrypted,
};

// A plain INI reader over one file (codec UTF-8, fallbacks off), optionally inside a group
// for its whole life. Safe for concurrent use (its settings object is serialised).
class COR_EXPORT KConfigsReader {
public:
    KConfigsReader(const QString& fileName, const QString& group);
    virtual ~KConfigsReader();
    KConfigsReader(const KConfigsReader&) = delete;
    KConfigsReader& operator=(const KConfigsReader&) = delete;

    // The entry group/key (key alone for an empty group), or an invalid variant.
    virtual QVariant value(const QString& key, const QString& group);
    // key[1], key[2], ... up to the first missing index.
    virtual QVariantList array(const QString& key, const QString& group);

protected:
    QVariant rawValue(const QString& fullKey);
    bool rawContains(const QString& fullKey);

private:
    std::mutex m_lock;
    std::unique_ptr<QSettings> m_settings;
};

// The same syntax with enciphered entry names and values. A value that fails to decipher
// reads as an empty string, not as absent.
class COR_EXPORT KCryptConfigsReader : public KConfigsReader {
public:
    KCryptConfigsReader(const QString& fileName, const QString& group);
    ~KCryptConfigsReader() override;

    QVariant value(const QString& key, const QString& group) override;
    QVariantList array(const QString& key, const QString& group) override;
};

// One logical configuration from three sources (enciphered oem.ini, plain oem.ini,
// enciphered product.dat) with fallback keys and caches per key and sources value.
class COR_EXPORT KProductConfigsReader {
public:
    KProductConfigsReader(const QString& productFilePath, const QString& oemFilePath);
    ~KProductConfigsReader();
    KProductConfigsReader(const KProductConfigsReader&) = delete;
    KProductConfigsReader& operator=(const KProductConfigsReader&) = delete;

    QVariant value(const QString& key, unsigned sources);
    QVariantList array(const QString& key, unsigned sources);

private:
    struct Candidate {
        QString group;
        QString name;
    };
    std::vector<Candidate> fallbackKeys(const QString& key, unsigned sources) const;

    KCryptConfigsReader m_oemCrypt;
    KConfigsReader m_oemPlain;
    KCryptConfigsReader m_productCrypt;
    std::shared_mutex m_valueLock;
    std::map<QString, QVariant> m_values;
    std::shared_mutex m_arrayLock;
    std::map<QString, QVariant> m_arrays;
};

namespace cor::configs {

COR_EXPORT QVariant getValue(const QString& key, unsigned sources);
COR_EXPORT QString getString(const QString& key, unsigned sources);
COR_EXPORT QStringList getStringList(const QString& key, unsigned sources);
COR_EXPORT bool getBool(const QString& key, unsigned sources);
COR_EXPORT int getInt(const QString& key, unsigned sources);
COR_EXPORT QVariantList getArray(const QString& key, unsigned sources);
// Through the profile-string interface, afresh on each call: enciphered then plain in
// oem.ini, enciphered in product.dat, then plain in oem.ini once more.
COR_EXPORT QString getRawConfig(const QString& key);
COR_EXPORT QString oemConfigFilePath();
COR_EXPORT QString productConfigFilePath();
COR_EXPORT QString getCacertFilePath();

// The configuration cipher under the build's configuration key (also what imgkit-cor
// writes entries with). encipherText("") is ""; decipherText answers "" on any fault.
COR_EXPORT QString encipherText(const QString& text);
COR_EXPORT QString decipherText(const QString& text);

// Writes one entry (enciphered name and value, or plain) into the configuration file
// fileName for administrators, as the profile-string writer does: the first matching line
// of the group replaced or the entry (or the group) added, every other byte, the encoding,
// the line endings and the mode kept, the file replaced in one step and created when it is
// missing (its folder must exist). Refused before anything is written: a value or name
// that Qt's INI reader and the profile-string reader would read differently (Ambiguous), a
// file that does not parse (Unparsable) or holds NUL characters (UnsafeContent). Answers
// false with the reason in cor::lastStatus().
COR_EXPORT bool setConfigEntry(const QString& fileName, const QString& group, const QString& name,
                               const QString& value, bool encrypted);

} // namespace cor::configs
