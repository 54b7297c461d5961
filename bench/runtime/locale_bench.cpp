// Locale-table lookups and cached translations: toLCID and toName over every row of the
// table (hashed indexes; a linear scan of the same table as the peer), and a kCachedTr hit
// against QCoreApplication::translate through the same installed catalogue.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QVector>

#include <cstdio>
#include <cstring>

#include "bench/common/ratio_reporter.h"
#include "runtime/i18n/cachedtr.h"
#include "runtime/i18n/ktranslator.h"
#include "runtime/locale/locale.h"
#include "runtime/locale/locale_table.h"

namespace {

using cor::locale::detail::LocaleRow;

// Times both directions of the locale table, name to id and id to name, each beside a plain scan
// that gives a scale for the hashed lookup, and then a cached translation beside Qt's own. One
// iteration of a table benchmark looks up every row, while one iteration of a translation
// benchmark is a single call, and main() converts the reported times accordingly. The translator
// has to be installed before the benchmarks run, because the cached one checks for a real
// translation first.
QVector<QString> rowNames()
{
    QVector<QString> out;
    for (size_t i = 0; i < cor::locale::detail::tableSize(); ++i)
        out.append(QString::fromLatin1(cor::locale::detail::tableRows()[i].name));
    return out;
}

// Keeps table order and any repeated ids, so the list is as long as the table; the per-lookup
// figures in main() divide by that length.
QVector<unsigned> rowIds()
{
    QVector<unsigned> out;
    for (size_t i = 0; i < cor::locale::detail::tableSize(); ++i)
        out.append(cor::locale::detail::tableRows()[i].id);
    return out;
}

void BM_ToLCID(benchmark::State& state)
{
    const QVector<QString> names = rowNames();
    for (auto _ : state)
        for (const QString& n : names)
            benchmark::DoNotOptimize(cor::locale::toLCID(n));
    state.SetItemsProcessed(state.iterations() * names.size());
}

void BM_ToLCIDLinearScan(benchmark::State& state)
{
    const QVector<QString> names = rowNames();
    const LocaleRow* rows = cor::locale::detail::tableRows();
    const size_t count = cor::locale::detail::tableSize();
    for (auto _ : state) {
        for (const QString& n : names) {
            // Converted inside the timing because toLCID also starts from a QString.
            const QByteArray key = n.toLatin1();
            unsigned id = 0;
            // There is no break, so the last matching row wins and every name costs a full pass:
            // 200 rows would mean 40,000 comparisons an iteration. The comparison ignores ASCII
            // case.
            for (size_t i = 0; i < count; ++i)
                if (qstricmp(rows[i].name, key.constData()) == 0)
                    id = rows[i].id;
            benchmark::DoNotOptimize(id);
        }
    }
    state.SetItemsProcessed(state.iterations() * names.size());
}

void BM_ToName(benchmark::State& state)
{
    const QVector<unsigned> ids = rowIds();
    for (auto _ : state)
        for (unsigned id : ids)
            benchmark::DoNotOptimize(cor::lang::toName(id));
    state.SetItemsProcessed(state.iterations() * ids.size());
}

void BM_ToNameLinearScan(benchmark::State& state)
{
    const QVector<unsigned> ids = rowIds();
    const LocaleRow* rows = cor::locale::detail::tableRows();
    const size_t count = cor::locale::detail::tableSize();
    for (auto _ : state) {
        for (unsigned id : ids) {
            QString name;
            // As in the other scan, the last row with the id wins. The table's underscore becomes
            // a hyphen, so zh_CN gives zh-CN, and that string work is part of the time.
            for (size_t i = 0; i < count; ++i)
                if (rows[i].id == id)
                    name = QString::fromLatin1(rows[i].name).replace(QLatin1Char('_'), QLatin1Char('-'));
            benchmark::DoNotOptimize(name);
        }
    }
    state.SetItemsProcessed(state.iterations() * ids.size());
}

const char kContext[] = "Demo";
const char kSource[] = "Hello";

void BM_KCachedTrHit(benchmark::State& state)
{
    // Called once before the loop so that the timed calls find the entry already cached.
    const ushort* first = cor::kCachedTr(kContext, kSource);
    // Text equal to the source is taken to mean that no translation was found. The demo pair
    // therefore needs a translation that differs from "Hello", or the benchmark is skipped.
    if (QString::fromUtf16(first) == QLatin1String(kSource)) {
        state.SkipWithError("no catalogue installed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(cor::kCachedTr(kContext, kSource));
}

void BM_QtTranslate(benchmark::State& state)
{
    // Each call returns a QString, whose creation and release are timed too, whereas kCachedTr
    // hands back a pointer.
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoreApplication::translate(kContext, kSource));
}

BENCHMARK(BM_ToLCID);
BENCHMARK(BM_ToLCIDLinearScan);
BENCHMARK(BM_ToName);
BENCHMARK(BM_ToNameLinearScan);
BENCHMARK(BM_KCachedTrHit);
BENCHMARK(BM_QtTranslate);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    KTranslator translator;
    translator.appendTrans(QStringLiteral(LOCALE_BENCH_QM_DIR), {QStringLiteral("app_zh_CN")});
    QCoreApplication::installTranslator(&translator);

    benchmark::Initialize(&argc, argv);
    benchutil::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double rows = double(cor::locale::detail::tableSize());
    // Turns the milliseconds of one iteration into nanoseconds for one row: 0.02 ms over 200 rows
    // is 20,000 / 200 = 100 ns. This suits only the benchmarks that walk the whole table.
    const auto perLookupNs = [&](const char* name) { return reporter.time(name) * 1e6 / rows; };
    std::printf("\nlocale table: %zu rows\n", cor::locale::detail::tableSize());
    std::printf("toLCID: %.1f ns per lookup (linear scan %.1f ns, ratio %.3f)\n", perLookupNs("BM_ToLCID"),
                perLookupNs("BM_ToLCIDLinearScan"), reporter.ratio("BM_ToLCID", "BM_ToLCIDLinearScan"));
    std::printf("toName: %.1f ns per lookup (linear scan %.1f ns, ratio %.3f)\n", perLookupNs("BM_ToName"),
                perLookupNs("BM_ToNameLinearScan"), reporter.ratio("BM_ToName", "BM_ToNameLinearScan"));
    // These two make one call an iteration, so their times are not divided by the row count.
    std::printf("kCachedTr hit: %.1f ns, QCoreApplication::translate: %.1f ns, ratio %.3f\n",
                reporter.time("BM_KCachedTrHit") * 1e6, reporter.time("BM_QtTranslate") * 1e6,
                reporter.ratio("BM_KCachedTrHit", "BM_QtTranslate"));
    QCoreApplication::removeTranslator(&translator);
    return 0;
}
