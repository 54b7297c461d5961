// KProductConfigsReader: one configuration from enciphered oem.ini, plain oem.ini and
// enciphered product.dat, with fallback keys and caches per key and sources value.
#include "runtime/configs/configs.h"

#include "runtime/core/cor.h"
#include "runtime/core/hooks.h"

// Answers a lookup in three steps: fallbackKeys turns the key into an ordered list of group and
// name pairs, firstFound tries them over the readers that the sources bits allow, and the result
// is cached under the key followed by those bits. value and array take the same path, each with
// its own map and lock. Two of the readers open the same oem file, one for enciphered entries and
// one for plain ones.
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
            for (const QString& lang : cor::detail::userLanguages())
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

namespace {

// A string that is empty but not null counts as found and ends the search, so "name=" in an oem
// file can override a product value.
bool missing(const QVariant& v)
{
    return v.isNull();
}

bool missing(const QVariantList& v)
{
    return v.isEmpty();
}

// The first entry found over the candidates: each candidate in the oem files (enciphered,
// then plain), and only when none is there, each candidate in the product file.
template <class T, class Candidates>
T firstFound(const Candidates& candidates, unsigned sources, KConfigsReader& oemCrypt,
             KConfigsReader& oemPlain, KConfigsReader& productCrypt,
             T (KConfigsReader::*read)(const QString&, const QString&))
{
    // The oem pass finishes before the product file is asked, so a general g/k in the oem file
    // wins over a more specific g.app/k in the product file. The calls go through pointers to base
    // class members, so deciphering readers take part only through virtual dispatch.
    for (const auto& c : candidates) {
        T v;
        if (sources & OemEncrypted)
            v = (oemCrypt.*read)(c.name, c.group);
        if (missing(v) && (sources & OemPlain))
            v = (oemPlain.*read)(c.name, c.group);
        if (!missing(v))
            return v;
    }
    if (sources & ProductEncrypted) {
        for (const auto& c : candidates) {
            T v = (productCrypt.*read)(c.name, c.group);
            if (!missing(v))
                return v;
        }
    }
    return T();
}

} // namespace

QVariant KProductConfigsReader::value(const QString& key, unsigned sources)
{
    if (key.isEmpty())
        return QVariant();
    const QString cacheKey = key + QString::number(sources);
    {
        std::shared_lock<std::shared_mutex> read(m_valueLock);
        const auto it = m_values.find(cacheKey);
        // A cached null is not an answer: a key that was not found is searched again on the next
        // call.
        if (it != m_values.end() && !it->second.isNull())
            return it->second;
    }

    // The search runs without the cache lock, so cached reads are not held up by file access. Two
    // threads may search for the same key at once; the later one overwrites the entry.
    const QVariant result = firstFound(fallbackKeys(key, sources), sources, m_oemCrypt, m_oemPlain,
                                       m_productCrypt, &KConfigsReader::value);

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

    // The list comes whole from the first candidate and reader that has elements; lists from
    // different places are not merged.
    const QVariantList result = firstFound(fallbackKeys(key, sources), sources, m_oemCrypt, m_oemPlain,
                                           m_productCrypt, &KConfigsReader::array);

    std::unique_lock<std::shared_mutex> write(m_arrayLock);
    // An empty list is kept as a null entry: asked again next time, like a null value.
    m_arrays[cacheKey] = result.isEmpty() ? QVariant() : QVariant(result);
    return result;
}
