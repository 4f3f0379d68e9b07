/*
 * Builds a shot's key by hashing its path and both times as fixed text; changing that text would
 * orphan thumbnails stored under old keys.
 */
#include <cstdio>
#include <stdexcept>

#include "analysis/sellos.h"
#include "review/hoja.h"

namespace vion::hoja {

namespace {
std::string dos_decimales(double x) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f", x);
    return b;
}
}  // namespace

std::string clave(const std::string& video_file, double start, double end) {
    return sellos::sha1_hex(video_file + "|" + dos_decimales(start) + "|" + dos_decimales(end)).substr(0, 16);
}

}  // namespace vion::hoja
