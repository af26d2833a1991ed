#pragma once
// Compares an operation of ours with its peer measured in the same run: the
// two are run alternately, round after round, so that a machine whose load
// changes during the run weighs on both alike. Each round gives one ratio;
// the benchmark reports the lowest and the median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace bench_support {

struct RoundTimes {
    double ours = 0;  // seconds
    double peer = 0;
};

inline double seconds(std::chrono::steady_clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

// Runs `ours` then `peer` (each `repeat` times in a row, timed together),
// `rounds` times, starting with the peer on odd rounds so neither always
// runs first.
template <typename Ours, typename Peer>
std::vector<RoundTimes> alternate(int rounds, int repeat, Ours&& ours, Peer&& peer) {
    std::vector<RoundTimes> out;
    auto time = [repeat](auto& operation) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeat; ++i) operation();
        return seconds(std::chrono::steady_clock::now() - start) / repeat;
    };
    for (int round = 0; round < rounds; ++round) {
        RoundTimes times;
        if (round % 2 == 0) {
            times.ours = time(ours);
            times.peer = time(peer);
        } else {
            times.peer = time(peer);
            times.ours = time(ours);
        }
        out.push_back(times);
    }
    return out;
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double lowest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

inline double highest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Per-round ratios `measure(round)` as counters "<name>_min", "<name>_median"
// and "<name>_max": the worst round is the lowest for a goal of at least
// some share, the highest for a goal of at most some multiple.
template <typename Measure>
void reportRatio(benchmark::State& state, const std::string& name, const std::vector<RoundTimes>& rounds,
                 Measure measure) {
    std::vector<double> ratios;
    for (const RoundTimes& round : rounds) ratios.push_back(measure(round));
    state.counters[name + "_min"] = lowest(ratios);
    state.counters[name + "_median"] = median(ratios);
    state.counters[name + "_max"] = highest(ratios);
}

// Median time of each side per operation, in milliseconds.
inline void reportTimes(benchmark::State& state, const std::string& ours, const std::string& peer,
                        const std::vector<RoundTimes>& rounds) {
    std::vector<double> a;
    std::vector<double> b;
    for (const RoundTimes& round : rounds) {
        a.push_back(round.ours * 1000);
        b.push_back(round.peer * 1000);
    }
    state.counters[ours + "_ms"] = median(a);
    state.counters[peer + "_ms"] = median(b);
}

}  // namespace bench_support
