// Printing the peers side by side: a console reporter that also keeps every benchmark's time,
// so that main can print, once all have run, how many times faster one is than another.
#pragma once
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

class peer_summary : public benchmark::ConsoleReporter {
  public:
    peer_summary() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations <= 0) continue;
            // Repetitions are averaged.
            total &t = times_[r.benchmark_name()];
            t.seconds += r.real_accumulated_time / double(r.iterations);
            t.runs++;
        }
    }

    // Wall time of one iteration in seconds; NaN when the benchmark did not run (filtered out
    // or failed), so that its ratios print as missing.
    double seconds(const std::string &name) const {
        const auto it = times_.find(name);
        return it == times_.end() ? NAN : it->second.seconds / it->second.runs;
    }

    // "ratio <what>: <slow> / <fast> = 12.3x (goal 10x: met)"; a goal of 0 is for information.
    void ratio(const std::string &what, const std::string &slow, const std::string &fast,
               double goal = 0) const {
        const double r = seconds(slow) / seconds(fast);
        std::string verdict;
        if (goal > 0) {
            char g[64];
            snprintf(g, sizeof g, " (goal %gx: %s)", goal,
                     std::isnan(r) ? "not run"
                     : r >= goal   ? "met"
                                   : "MISSED");
            verdict = g;
        }
        printf("ratio %s: %s / %s = %.2fx%s\n", what.c_str(), slow.c_str(), fast.c_str(), r,
               verdict.c_str());
    }

  private:
    struct total {
        double seconds = 0;
        int runs = 0;
    };
    std::map<std::string, total> times_;
};
