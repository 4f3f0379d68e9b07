// Texts of the plan record.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "plan/cutlist.h"

namespace vion::cutlist {

std::string format_duration(double seconds) {
    if (!std::isfinite(seconds)) throw std::invalid_argument("format_duration: duración no finita");
    const auto t = static_cast<std::int64_t>(std::trunc(seconds));
    // Floor division, so that a negative total still reads as minutes and 0-59 seconds.
    std::int64_t m = t / 60, s = t % 60;
    if (s < 0) {
        s += 60;
        m -= 1;
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(m), static_cast<long long>(s));
    return buf;
}

}  // namespace vion::cutlist
