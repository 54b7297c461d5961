// The runtime's record rules.
#include "runtime/addons/pluginrules.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include "runtime/product/info.h"
#include "runtime/product/product.h"

namespace cor::addons {

// Decides whether a plugin record applies to the running product. isRecordUsable joins the single
// rules, which are required fields, host and version range, expiry and distribution lists, and
// takes the values to compare with from one PluginEnvironment. The rules keep no state, but expiry
// reads the clock, so a record that passes now can fail later. Versions are compared only over the
// parts both texts have, which makes a short version stand for a whole range.
PluginEnvironment PluginEnvironment::current()
{
    return {cor::product::distribNumber(), cor::info::version(), QCoreApplication::applicationName()};
}

int compareVersions(const QString& a, const QString& b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    // Equality here is not transitive: 11.1 equals both 11.1.0 and 11.1.5, which differ from each
    // other. That suits range checks but not sorting.
    for (int i = 0; i < pa.size() && i < pb.size(); ++i) {
        const qlonglong x = pa[i].toLongLong(); // not a number: 0
        const qlonglong y = pb[i].toLongLong();
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

bool matchesDistribution(const QString& include, const QString& exclude, const QString& distribNumber)
{
    if (include.isEmpty() && exclude.isEmpty())
        return true;
    // Exclusion is tested first, so a number on both lists is refused. When the number is unknown
    // the exclude list has no effect, yet a non-empty include list still refuses.
    if (!distribNumber.isEmpty() && !exclude.isEmpty()) {
        for (const QString& item : exclude.split(QLatin1Char(';')))
            if (item.compare(distribNumber, Qt::CaseInsensitive) == 0)
                return false;
    }
    if (include.isEmpty())
        return true;
    if (distribNumber.isEmpty())
        return false;
    for (const QString& item : include.split(QLatin1Char(';')))
        if (item.compare(distribNumber, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace {

bool isSuiteApplication(const QString& appName)
{
    for (const char* suite : {"orrin", "pellan", "tabor", "pdf"})
        if (appName.compare(QLatin1String(suite), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool matchesHost(const QString& host, const QString& appName, const QString& version)
{
    const bool suite = isSuiteApplication(appName);
    for (const QString& item : host.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int colon = item.indexOf(QLatin1Char(':'));
        // Without a colon, indexOf gives -1 and left(-1) returns the whole item, so a bare "orrin"
        // is its own host name and matches every version.
        const QString hostName = item.left(colon).trimmed();
        const bool applies = hostName.compare(appName, Qt::CaseInsensitive) == 0
                             || (suite && hostName.compare(QLatin1String("common"), Qt::CaseInsensitive) == 0);
        if (!applies)
            continue;
        if (colon < 0)
            return true;
        // The second part of the item, up to a further ':'.
        const QString range = item.mid(colon + 1).section(QLatin1Char(':'), 0, 0);
        const QStringList pieces = range.split(QLatin1Char('-'));
        if (pieces.size() == 1) {
            if (compareVersions(pieces[0].trimmed(), version) == 0)
                return true;
        } else if (pieces.size() == 2) {
            const QString low = pieces[0].trimmed();
            const QString high = pieces[1].trimmed();
            if (!low.isEmpty() && compareVersions(low, version) > 0)
                continue;
            if (high.isEmpty() || compareVersions(high, version) >= 0)
                return true;
        } else {
            return true;
        }
    }
    return false;
}

bool notExpired(const QString& expired)
{
    if (expired.isEmpty())
        return true;
    const QDateTime at = QDateTime::fromString(expired, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!at.isValid())
        return true;
    // A record whose expiry equals the current moment still passes.
    return !(at < QDateTime::currentDateTime());
}

bool isRecordUsable(const PluginRecord& record, bool skipHost, const PluginEnvironment& env)
{
    if (record.name.isEmpty() || record.version.isEmpty() || record.type.isEmpty())
        return false;
    // The host text must be present even when `skipHost` is set; that flag only drops the
    // comparison with the running application.
    if (record.host.isEmpty())
        return false;
    if (!skipHost && !matchesHost(record.host, env.appName, env.version))
        return false;
    if (!notExpired(record.expired))
        return false;
    return matchesDistribution(record.includeDictnum, record.excludeDictnum, env.distribNumber);
}

} // namespace cor::addons
