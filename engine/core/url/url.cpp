/*
 * Decodes in one pass from left to right, never rereading a decoded byte: "%2541" gives "%41", not
 * "A".
 */
#include "core/url.h"

namespace vion::herramientas {

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string sin_porcentajes(std::string_view t) {
    std::string r;
    r.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Both digits must lie inside the text, so a final "%4" is copied unchanged.
        if (t[i] == '%' && i + 2 < t.size() && hex(t[i + 1]) >= 0 && hex(t[i + 2]) >= 0) {
            r.push_back(static_cast<char>(hex(t[i + 1]) * 16 + hex(t[i + 2])));
            i += 2;
        } else {
            r.push_back(t[i]);
        }
    }
    return r;
}

}  // namespace vion::herramientas
