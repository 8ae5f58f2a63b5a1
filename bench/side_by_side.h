// What the side-by-side bench programs share: the median of per-round figures, the median of
// their per-round ratios to a base, and their round counts from the environment.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace nvc::bench {

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median over the rounds of figures[round] / base[round]: each round's variants ran side by
// side, so a ratio within a round is not moved by the machine's speed changing between rounds.
inline double MedianRatio(const std::vector<double>& figures, const std::vector<double>& base) {
    std::vector<double> ratios;
    for (std::size_t round = 0; round < figures.size() && round < base.size(); ++round)
        ratios.push_back(figures[round] / base[round]);
    return Median(std::move(ratios));
}

// A positive count from the environment variable `name`, else `fallback`.
inline int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::max(1, std::atoi(v)) : fallback;
}

}  // namespace nvc::bench
