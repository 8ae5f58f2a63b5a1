// What the side-by-side bench programs share: the median of per-round figures and their
// round counts from the environment.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace nvc::bench {

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A positive count from the environment variable `name`, else `fallback`.
inline int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::max(1, std::atoi(v)) : fallback;
}

}  // namespace nvc::bench
