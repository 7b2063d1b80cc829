#pragma once
// Processor time of the benchmarks' own work, not wall time: on a shared machine the wall clock
// mostly measures the others.

#include <algorithm>
#include <ctime>
#include <functional>

namespace qbx::bench {

inline double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The least processor time of `runs` runs of `f`, in milliseconds.
inline double bestMs(const std::function<void()>& f, int runs = 5) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const double start = cpuMs();
        f();
        best = std::min(best, cpuMs() - start);
    }
    return best;
}

} // namespace qbx::bench
