// The console reporter every benchmark program runs with: it also keeps each benchmark's
// time per iteration in milliseconds, by the name it was registered under, so the program
// can print ours / peer ratios at the end. With --benchmark_repetitions the median stands
// for the benchmark; failed runs are left out.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchutil {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            times[r.run_name.function_name] = r.GetAdjustedRealTime() / perMillisecond(r.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Milliseconds per iteration of the benchmark registered as name; 0 when it did not run.
    double time(const std::string& name) const
    {
        auto it = times.find(name);
        return it == times.end() ? 0.0 : it->second;
    }
    // ours / peer, or 0 when either did not run.
    double ratio(const std::string& ours, const std::string& peer) const
    {
        const double a = time(ours), b = time(peer);
        return a > 0 && b > 0 ? a / b : 0.0;
    }
    // Prints "ratio ours / peer = r" when both ran.
    void printRatio(const std::string& ours, const std::string& peer) const
    {
        if (const double r = ratio(ours, peer); r > 0)
            std::printf("ratio %s / %s = %.3f\n", ours.c_str(), peer.c_str(), r);
    }

    std::map<std::string, double> times;

private:
    static double perMillisecond(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        case benchmark::kSecond:
            return 1e-3;
        default:
            return 1.0;
        }
    }
};

} // namespace benchutil

// ---- interleaved comparisons ----------------------------------------------------------
// Ours and the peer alternate call by call (ABBA order, so neither always runs on a cache the
// other warmed), each call timed on its own. A load change on a shared machine then moves
// both sides alike; the ratio printed is of the medians, with the spread of the per-round
// ratios (10th and 90th percentile) and each side's spread beside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>

namespace benchutil {

struct Spread {
    double median = 0, p10 = 0, p90 = 0, max = 0;
};

inline Spread spreadOf(std::vector<double> v)
{
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    s.p10 = at(0.1);
    s.p90 = at(0.9);
    s.max = v.back();
    return s;
}

inline double millisecondsOf(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Comparison {
    Spread ours, peer, ratio;
    std::vector<double> oursMs, peerMs;
};

// rounds calls of each after one warm-up call of each. Prints one line:
//   label  ours median [p10..p90]  peer median [p10..p90]
//          ratio of the medians [p10..p90 of the per-round ratios]  per round (their median)  target
inline Comparison compare(const char* label, int rounds, const std::function<void()>& ours,
                          const std::function<void()>& peer, const char* target = "")
{
    Comparison c;
    // BENCH_ONLY=text runs only the comparisons whose label contains text.
    if (const char* only = std::getenv("BENCH_ONLY"); only && !std::strstr(label, only))
        return c;
    ours();
    peer();
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
        double a, b;
        if (i % 2 == 0) {
            a = millisecondsOf(ours);
            b = millisecondsOf(peer);
        } else {
            b = millisecondsOf(peer);
            a = millisecondsOf(ours);
        }
        c.oursMs.push_back(a);
        c.peerMs.push_back(b);
        ratios.push_back(b > 0 ? a / b : 0);
    }
    c.ours = spreadOf(c.oursMs);
    c.peer = spreadOf(c.peerMs);
    c.ratio = spreadOf(ratios);
    const double r = c.peer.median > 0 ? c.ours.median / c.peer.median : 0;
    // Calls under a millisecond are shown in microseconds, where two decimals still tell them apart.
    const bool micro = c.ours.p90 < 1 && c.peer.p90 < 1;
    const double k = micro ? 1000 : 1;
    const char* unit = micro ? "us" : "ms";
    // The ratio of the medians, then the spread and the median of the per-round ratios (each
    // of two neighbouring calls, so a machine that changes speed between rounds moves it less).
    std::printf("%-52s ours %8.2f %s [%.2f..%.2f]  peer %8.2f %s [%.2f..%.2f]  ratio %.3f [%.3f..%.3f] per round %.3f  %s\n",
                label, c.ours.median * k, unit, c.ours.p10 * k, c.ours.p90 * k, c.peer.median * k, unit, c.peer.p10 * k,
                c.peer.p90 * k, r, c.ratio.p10, c.ratio.p90, c.ratio.median, target);
    std::fflush(stdout);
    return c;
}

// How many rounds: BENCH_ROUNDS in the environment, else the given default.
inline int rounds(int fallback)
{
    const char* v = std::getenv("BENCH_ROUNDS");
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

} // namespace benchutil
