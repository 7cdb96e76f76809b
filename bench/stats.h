// Order statistics for benchmark samples: medians and minima over
// repetitions, so one disturbed repetition on a noisy machine moves nothing.
#pragma once

#include <algorithm>
#include <vector>

namespace bench {

// The median of the values (the mean of the middle two for an even count);
// 0 for none. Takes a copy: the caller's order is kept.
inline double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1) return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + mid);
    return (lower + upper) / 2.0;
}

inline double Minimum(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

}  // namespace bench
