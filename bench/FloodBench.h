// What the flood benchmarks share: a clock in microseconds, a percentile of
// measured times, and the work a server does for one message.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace floodbench {

inline int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double Pct(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// The cost of handling one message, kept from being optimised away.
inline void Work() {
    const int64_t until = NowUs() + 5;
    volatile int spin = 0;
    while (NowUs() < until) spin = spin + 1;
}

}  // namespace floodbench
