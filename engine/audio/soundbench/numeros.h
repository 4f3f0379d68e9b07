// The few numeric rules the measurements share: medians as the mean of the two middle values, population spreads,
// and numbers in reason texts written in fixed decimals (locale-free, the binary value rounded half to even).
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace vion::soundbench::numeros {

inline double mediana(std::vector<double> v) {
    if (v.empty()) return std::nan("");
    const std::size_t m = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m), v.end());
    const double alto = v[m];
    if (v.size() % 2) return alto;
    const double bajo = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m));
    return (bajo + alto) / 2.0;
}

inline double media(std::span<const double> v) {
    double s = 0.0;
    for (double x : v) s += x;
    return v.empty() ? std::nan("") : s / static_cast<double>(v.size());
}

// Population standard deviation.
inline double desviacion(std::span<const double> v) {
    if (v.empty()) return std::nan("");
    const double m = media(v);
    double s = 0.0;
    for (double x : v) s += (x - m) * (x - m);
    return std::sqrt(s / static_cast<double>(v.size()));
}

// `x` with `decimales` fixed decimals, as printf's "%.Nf" in the "C" locale; `signo` writes "+" before a number
// that does not start with "-" ("%+.Nf").
inline std::string fijo(double x, int decimales, bool signo = false) {
    char b[512];
    const auto r = std::to_chars(b, b + sizeof b, x, std::chars_format::fixed, decimales);
    std::string t(b, r.ptr);
    if (signo && !t.empty() && t[0] != '-') t.insert(t.begin(), '+');
    return t;
}

}  // namespace vion::soundbench::numeros
