// Small statistics the stages share.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace vion::herramientas {

// The median (the mean of the two middle values for an even count); NaN for no values.
inline double mediana(std::vector<double> v) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace vion::herramientas
