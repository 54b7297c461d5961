// imgkit-cor cache: the cache engine of a source of the tool's own, named by its id.
//   cache set --id N KEY VALUE [KEY VALUE ...]   sets text values, flushes; exit 0 only when
//                                                the flush wrote them (3 otherwise, with the
//                                                reason: disk full, read-only, busy, ...)
//   cache get --id N KEY                         the text value; absent: exit 1
//   cache list --id N                            "key=value" for every key of the index,
//                                                sorted by key
// Cache files that cannot be opened are named on stderr with the reason.
// The source never reports a change.
#include "tools/imgkit-cor/command.h"

#include <algorithm>

#include "runtime/cache/cache.h"
#include "runtime/core/status.h"

namespace corcli {

namespace {

class ToolSource : public KCacheSource {
public:
    explicit ToolSource(unsigned int id) : m_id(id) {}
    bool isChanged() const override { return false; }
    unsigned int id() const override { return m_id; }

private:
    unsigned int m_id;
};

// The reason that the last cache call left, as the tool prints it.
QString lastReason()
{
    return cor::lastStatus().text();
}

// Says on stderr why the cache files could not be opened, when that is what happened.
void reportUnopened()
{
    const cor::StatusResult why = cor::lastStatus();
    if (!why.ok())
        fail(QStringLiteral("cannot open the cache: %1").arg(why.text()));
}

// "--id N" at the start of `args` (taken off); false when missing or not a decimal number.
bool takeId(QStringList* args, unsigned int* id)
{
    if (args->size() < 2 || args->at(0) != QLatin1String("--id"))
        return false;
    const QString text = args->at(1);
    // Digits only: toUInt alone would also take a sign or surrounding blanks.
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; }))
        return false;
    bool ok = false;
    *id = text.toUInt(&ok, 10);
    if (!ok)
        return false;
    args->erase(args->begin(), args->begin() + 2);
    return true;
}

} // namespace

int runCache(const QStringList& words)
{
    if (words.isEmpty())
        return fail(QStringLiteral("cache needs set, get or list"));
    const QString action = words.first();
    QStringList args = words.mid(1);
    unsigned int id = 0;
    if (!takeId(&args, &id))
        return fail(QStringLiteral("cache %1 needs --id N (a decimal unsigned number)").arg(action));
    const ToolSource source(id);

    if (action == QLatin1String("set")) {
        if (args.isEmpty() || args.size() % 2 != 0)
            return fail(QStringLiteral("cache set needs KEY VALUE pairs"));
        for (int i = 0; i < args.size(); i += 2) {
            if (!cor::cache::setValue(source, args[i], args[i + 1])) {
                const QString why = lastReason();
                cor::cache::clear();
                return fail(QStringLiteral("cannot open the cache files of source %1: %2").arg(id).arg(why), 3);
            }
        }
        const bool written = cor::cache::flush();
        const QString why = lastReason();
        cor::cache::clear();
        if (!written)
            return fail(QStringLiteral("the values were not written: %1").arg(why), 3);
        return 0;
    }
    if (action == QLatin1String("get")) {
        if (args.size() != 1)
            return fail(QStringLiteral("cache get needs one KEY"));
        const QVariant v = cor::cache::value(source, args[0]);
        if (!v.isValid()) {
            reportUnopened();
            return 1;
        }
        printValue(v);
        return 0;
    }
    if (action == QLatin1String("list")) {
        if (!args.isEmpty())
            return fail(QStringLiteral("cache list takes no more words"));
        QStringList keys = cor::cache::keys(source);
        reportUnopened();
        std::sort(keys.begin(), keys.end());
        for (const QString& key : keys) {
            const QVariant v = cor::cache::value(source, key);
            if (v.isValid())
                printLine(key + QLatin1Char('=') + v.toString());
        }
        return 0;
    }
    return fail(QStringLiteral("unknown cache action %1").arg(action));
}

} // namespace corcli
