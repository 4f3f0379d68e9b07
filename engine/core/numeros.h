// Small number helpers the stages share: a median, and numbers written with at least two digits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vion::herramientas {

// The median (the mean of the two middle values for an even count); NaN for no values.
inline double mediana(std::vector<double> v) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// `n` in decimal with at least two digits ("07", "12", "123"), as time codes and numbered names write it.
inline std::string dos_cifras(std::int64_t n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? std::string(2 - s.size(), '0') + s : s;
}

}  // namespace vion::herramientas
