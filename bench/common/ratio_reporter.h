// The console reporter every benchmark program runs with: it also keeps each benchmark's
// time per iteration in milliseconds, by the name it was registered under, so the program
// can print ours / peer ratios at the end. With --benchmark_repetitions the median stands
// for the benchmark; failed runs are left out.
#pragma once

#include <benchmark/benchmark.h>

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
