// curvas: the clip curves.
//
// Minimal form: the precision table that project creation checks; the curves' work completes the module.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace vion::curvas {

// Precision name -> time step of the curve grid in seconds.
inline constexpr std::array<std::pair<std::string_view, double>, 3> PASOS = {
    {{"rapida", 0.2}, {"normal", 0.1}, {"fina", 0.05}}};

inline std::optional<double> paso(std::string_view precision) {
    for (const auto& [k, v] : PASOS)
        if (k == precision) return v;
    return std::nullopt;
}

}  // namespace vion::curvas
