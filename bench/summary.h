// What a benchmark keeps for the summary it prints after its run: the seconds per iteration of
// each timed part, by name, and the standard output of a reference program run on the same
// files.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace vantrel::bench {

// Seconds per iteration of each benchmark, for the summary.
inline std::map<std::string, double>& timings() {
    static std::map<std::string, double> t;
    return t;
}

// Times `body` alone; `between` runs after each iteration, untimed.
template <class F, class G>
void timed(benchmark::State& state, const char* name, F&& body, G&& between) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        between();
        state.ResumeTiming();
    }
    timings()[name] = total / static_cast<double>(state.iterations());
}

template <class F>
void timed(benchmark::State& state, const char* name, F&& body) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    timings()[name] = total / static_cast<double>(state.iterations());
}

// What the shell command prints on its standard output; empty when it cannot start.
inline std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

}  // namespace vantrel::bench
