// Figures of a benchmark that times our side and its floor in turn, one pair per
// iteration, so that a slow moment of the machine falls on both: the median time of
// each side, the median of the ratios of the pairs and their quartiles (the spread).
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace bench {

using pair_clock = std::chrono::steady_clock;

// Seconds from t to now; t becomes now.
inline double lap(pair_clock::time_point& t) {
    pair_clock::time_point now = pair_clock::now();
    double s = std::chrono::duration<double>(now - t).count();
    t = now;
    return s;
}

// The value at fraction q (0..1) of the sorted values, by the nearest rank.
inline double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * double(v.size() - 1) + 0.5)];
}

struct pairs {
    std::vector<double> ours, floor;
    void add(double ours_s, double floor_s) {
        ours.push_back(ours_s);
        floor.push_back(floor_s);
    }
    // Counters <ours>_ms, <floor>_ms, ratio, ratio_q1 and ratio_q3.
    void report(benchmark::State& state, const std::string& ours_name,
                const std::string& floor_name) const {
        std::vector<double> ratios;
        for (size_t i = 0; i < ours.size(); ++i)
            ratios.push_back(floor[i] > 0 ? ours[i] / floor[i] : 0);
        state.counters[ours_name + "_ms"] = quantile(ours, 0.5) * 1000;
        state.counters[floor_name + "_ms"] = quantile(floor, 0.5) * 1000;
        state.counters["ratio"] = quantile(ratios, 0.5);
        state.counters["ratio_q1"] = quantile(ratios, 0.25);
        state.counters["ratio_q3"] = quantile(ratios, 0.75);
    }
};

// Pairs per run: enough for a median and its quartiles.
constexpr int PAIRS = 31;

} // namespace bench
