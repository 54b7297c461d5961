// Locale-table lookups and cached translations: toLCID and toLocaleName over every row of the
// table against ICU's uloc_getLCID and uloc_getLocaleForLCID, alternated call by call (a call
// is one pass over the rows), and a kCachedTr hit against QCoreApplication::translate through
// the same installed catalogue.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <QVector>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unicode/uloc.h>
#include <unicode/uvernum.h>

#include "bench/common/ratio_reporter.h"
#include "runtime/i18n/cachedtr.h"
#include "runtime/i18n/ktranslator.h"
#include "runtime/locale/locale.h"
#include "runtime/locale/locale_table.h"

namespace {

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

// ICU's names for the same rows (its ids are "en_US", as the table's names are).
std::vector<std::string> icuNames(const QVector<QString>& names)
{
    std::vector<std::string> out;
    for (const QString& n : names)
        out.push_back(n.toStdString());
    return out;
}

// One pass over every row of the table: ours through the exported calls, ICU through
// uloc_getLCID / uloc_getLocaleForLCID.
void oursToLCID(const QVector<QString>& names)
{
    for (const QString& n : names)
        benchmark::DoNotOptimize(cor::locale::toLCID(n));
}

void icuToLCID(const std::vector<std::string>& names)
{
    for (const std::string& n : names)
        benchmark::DoNotOptimize(uloc_getLCID(n.c_str()));
}

void oursToLocaleName(const QVector<unsigned>& ids)
{
    for (unsigned id : ids) {
        QString name = cor::locale::toLocaleName(id);
        benchmark::DoNotOptimize(name);
    }
}

void icuToLocaleName(const QVector<unsigned>& ids)
{
    char buffer[ULOC_FULLNAME_CAPACITY];
    for (unsigned id : ids) {
        UErrorCode status = U_ZERO_ERROR;
        benchmark::DoNotOptimize(uloc_getLocaleForLCID(id, buffer, int32_t(sizeof buffer), &status));
        benchmark::DoNotOptimize(buffer);
    }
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

    const QVector<QString> names = rowNames();
    const QVector<unsigned> ids = rowIds();
    const std::vector<std::string> icu = icuNames(names);
    // How far the two agree on the table's rows (ICU knows a few ids by other names).
    int sameId = 0, sameName = 0;
    for (int i = 0; i < names.size(); ++i) {
        sameId += uloc_getLCID(icu[size_t(i)].c_str()) == cor::locale::toLCID(names[i]);
        char buffer[ULOC_FULLNAME_CAPACITY];
        UErrorCode status = U_ZERO_ERROR;
        uloc_getLocaleForLCID(ids[i], buffer, int32_t(sizeof buffer), &status);
        sameName += U_SUCCESS(status) &&
                    QString::fromLatin1(buffer).compare(cor::locale::toLocaleName(ids[i]).replace('-', '_'),
                                                        Qt::CaseInsensitive) == 0;
    }
    std::printf("\nlocale table: %d rows; ICU %s gives the same id for %d, the same name for %d\n", names.size(),
                U_ICU_VERSION, sameId, sameName);
    // Each call is one pass over every row; the figures are per pass.
    const int n = benchutil::rounds(300);
    benchutil::compare("toLCID, every row: ours vs ICU uloc_getLCID", n, [&] { oursToLCID(names); },
                       [&] { icuToLCID(icu); }, "reference");
    benchutil::compare("toLocaleName, every row: ours vs ICU uloc_getLocaleForLCID", n,
                       [&] { oursToLocaleName(ids); }, [&] { icuToLocaleName(ids); }, "reference");
    std::printf("kCachedTr hit: %.1f ns, QCoreApplication::translate: %.1f ns, ratio %.3f\n",
                reporter.time("BM_KCachedTrHit") * 1e6, reporter.time("BM_QtTranslate") * 1e6,
                reporter.ratio("BM_KCachedTrHit", "BM_QtTranslate"));
    QCoreApplication::removeTranslator(&translator);
    return 0;
}
