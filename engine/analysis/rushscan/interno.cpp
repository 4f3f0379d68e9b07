#include "analysis/rushscan/interno.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <mutex>

#include "analysis/rushscan.h"

namespace vion::rushscan::detail {

void depurar(std::string_view texto) {
    std::string linea = "DEBUG rushscan: ";
    linea += texto;
    linea += "\n";
    std::lock_guard<std::mutex> l(_print_lock());
    std::fwrite(linea.data(), 1, linea.size(), stderr);
}

std::string recortar(std::string_view s) {
    const auto* b = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    int32_t a = 0, z = n;
    while (a < n) {
        int32_t i = a;
        UChar32 c;
        U8_NEXT(b, i, n, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        a = i;
    }
    while (z > a) {
        int32_t i = z;
        UChar32 c;
        U8_PREV(b, a, i, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        z = i;
    }
    return std::string(s.substr(static_cast<size_t>(a), static_cast<size_t>(z - a)));
}

size_t caracteres(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string a_la_izquierda(std::string_view s, size_t ancho) {
    std::string out(s);
    for (size_t n = caracteres(s); n < ancho; ++n) out += ' ';
    return out;
}

std::string a_la_derecha(std::string_view s, size_t ancho) {
    const size_t n = caracteres(s);
    std::string out = n < ancho ? std::string(ancho - n, ' ') : std::string();
    out += s;
    return out;
}

}  // namespace vion::rushscan::detail
