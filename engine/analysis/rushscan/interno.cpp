/*
 * Writes debug lines to stderr and trims, measures and pads text, with widths in UTF-8 characters,
 * not bytes.
 */
#include "analysis/rushscan/interno.h"


#include <cstdio>
#include <mutex>

#include "speech/voicekit.h"

namespace vion::rushscan::detail {

void depurar(std::string_view texto) {
    std::string linea = "DEBUG rushscan: ";
    linea += texto;
    linea += "\n";
    // Taken once the line is built, so it covers only the write.
    std::lock_guard<std::mutex> l(_print_lock());
    std::fwrite(linea.data(), 1, linea.size(), stderr);
}


std::string recortar(std::string_view s) { return voicekit::quitar_blancos(s); }

size_t caracteres(std::string_view s) {
    size_t n = 0;
    // Continuation bytes (10xxxxxx) are skipped: "ñ" is two bytes but counts once.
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
    // Text already wider than ancho is returned whole, never cut.
    const size_t n = caracteres(s);
    std::string out = n < ancho ? std::string(ancho - n, ' ') : std::string();
    out += s;
    return out;
}

}  // namespace vion::rushscan::detail
