// KProductConfigsReader: one configuration from enciphered oem.ini, plain oem.ini and
// enciphered product.dat, with fallback keys and caches per key and sources value.
#include "runtime/configs/configs.h"

#include "runtime/core/cor.h"
#include "runtime/i18n/i18n.h"

KProductConfigsReader::KProductConfigsReader(const QString& productFilePath, const QString& oemFilePath)
    : m_oemCrypt(oemFilePath, QString())
    , m_oemPlain(oemFilePath, QString())
    , m_productCrypt(productFilePath, QString())
{
}

KProductConfigsReader::~KProductConfigsReader() = default;

std::vector<KProductConfigsReader::Candidate> KProductConfigsReader::fallbackKeys(const QString& key,
                                                                                  unsigned sources) const
{
    QString group;
    QString name;
    const int slash = key.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        group = key.left(slash);
        name = key.mid(slash + 1);
    } else {
        group = key;
        name = key;
    }

    QString appGroup;
    if (sources & AppGroup) {
        const int dot = group.indexOf(QLatin1Char('.'));
        if (dot > 0) {
            appGroup = group;
            group = group.left(dot);
        } else {
            appGroup = group + QLatin1Char('.') + cor::appName();
        }
    }

    QStringList langNames;
    QString plainName = name;
    if (sources & LanguageKeys) {
        const int open = name.indexOf(QLatin1Char('['));
        if (open > 0 && name.indexOf(QLatin1Char(']')) > 0) {
            langNames.append(name);
            plainName = name.left(open);
        } else {
            for (const QString& lang : cor::i18n::userLanguages(true))
                langNames.append(name + QLatin1Char('[') + lang + QLatin1Char(']'));
        }
    }

    std::vector<Candidate> out;
    if (!appGroup.isEmpty()) {
        for (const QString& n : langNames)
            out.push_back({appGroup, n});
        out.push_back({appGroup, plainName});
    }
    for (const QString& n : langNames)
        out.push_back({group, n});
    out.push_back({group, plainName});
    return out;
}

QVariant KProductConfigsReader::value(const QString& key, unsigned sources)
{
    if (key.isEmpty())
        return QVariant();
    const QString cacheKey = key + QString::number(sources);
    {
        std::shared_lock<std::shared_mutex> read(m_valueLock);
        const auto it = m_values.find(cacheKey);
        if (it != m_values.end() && !it->second.isNull())
            return it->second;
    }

    const std::vector<Candidate> candidates = fallbackKeys(key, sources);
    QVariant result;
    for (const Candidate& c : candidates) {
        QVariant v;
        if (sources & OemEncrypted)
            v = m_oemCrypt.value(c.name, c.group);
        if (v.isNull() && (sources & OemPlain))
            v = m_oemPlain.value(c.name, c.group);
        if (!v.isNull()) {
            result = v;
            break;
        }
    }
    if (result.isNull() && (sources & ProductEncrypted)) {
        for (const Candidate& c : candidates) {
            const QVariant v = m_productCrypt.value(c.name, c.group);
            if (!v.isNull()) {
                result = v;
                break;
            }
        }
    }

    std::unique_lock<std::shared_mutex> write(m_valueLock);
    m_values[cacheKey] = result;
    return result;
}

QVariantList KProductConfigsReader::array(const QString& key, unsigned sources)
{
    if (key.isEmpty())
        return QVariantList();
    const QString cacheKey = key + QString::number(sources);
    {
        std::shared_lock<std::shared_mutex> read(m_arrayLock);
        const auto it = m_arrays.find(cacheKey);
        if (it != m_arrays.end() && !it->second.isNull())
            return it->second.toList();
    }

    const std::vector<Candidate> candidates = fallbackKeys(key, sources);
    QVariantList result;
    for (const Candidate& c : candidates) {
        QVariantList v;
        if (sources & OemEncrypted)
            v = m_oemCrypt.array(c.name, c.group);
        if (v.isEmpty() && (sources & OemPlain))
            v = m_oemPlain.array(c.name, c.group);
        if (!v.isEmpty()) {
            result = v;
            break;
        }
    }
    if (result.isEmpty() && (sources & ProductEncrypted)) {
        for (const Candidate& c : candidates) {
            const QVariantList v = m_productCrypt.array(c.name, c.group);
            if (!v.isEmpty()) {
                result = v;
                break;
            }
        }
    }

    std::unique_lock<std::shared_mutex> write(m_arrayLock);
    // An empty list is kept as a null entry: asked again next time, like a null value.
    m_arrays[cacheKey] = result.isEmpty() ? QVariant() : QVariant(result);
    return result;
}
