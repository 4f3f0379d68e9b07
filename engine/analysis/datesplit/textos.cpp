// Log lines, number texts and the fields every step reads of a footage entry.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "analysis/datesplit/interno.h"

namespace vion::datesplit {
namespace {

// Built on first use and shared by all three levels, so lines of different levels also wait for
// each other.
std::mutex& cerrojo_registro() {
    static std::mutex m;
    return m;
}

// The whole line is joined before the lock is taken, so the mutex covers a single write and lines
// from several threads do not mix.
void registrar(const char* nivel, std::string_view texto) {
    std::string linea = nivel;
    linea += " datesplit: ";
    linea += texto;
    linea += "\n";
    std::lock_guard<std::mutex> l(cerrojo_registro());
    std::fwrite(linea.data(), 1, linea.size(), stderr);
}

}  // namespace

void avisar(std::string_view texto) { registrar("WARNING", texto); }
void informar(std::string_view texto) { registrar("INFO", texto); }
void depurar(std::string_view texto) { registrar("DEBUG", texto); }

std::string fijo(double x, int decimales) {
    // The longest finite double takes 311 characters with sign and point, which leaves room for 89
    // decimals.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimales);
    return std::string(buf, r.ptr);
}

// "a/b/" gives "b"; "/" alone gives an empty name.
std::string nombre_de(std::string_view ruta) {
    // The path library's name: trailing separators do not count.
    while (ruta.size() > 1 && ruta.back() == '/') ruta.remove_suffix(1);
    const auto p = ruta.rfind('/');
    return std::string(p == std::string_view::npos ? ruta : ruta.substr(p + 1));
}

double inicio_de(const Valor& entrada) { return entrada.obtener("recording_start_time").numero_o(0.0); }

double duracion_de(const Valor& entrada) {
    return entrada.obtener("metadata").obtener("duration_seconds").numero_o(0.0);
}

// "cam2/GX010045.MP4" gives 10045: folder and extension are cut first, or the 4 of "MP4" would
// win. No digits gives 0.
double numero_de_archivo(std::string_view ruta) {
    const auto barra = ruta.find_last_of("/\\");
    std::string_view tallo = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
    const auto punto = tallo.rfind('.');
    // A leading or final dot starts no extension, so ".0042" gives 42.
    if (punto != std::string_view::npos && punto > 0 && punto + 1 < tallo.size()) tallo = tallo.substr(0, punto);

    // The digits of the last run, as ASCII; a run ends at the first code point that is not a decimal digit.
    std::string ultima, actual;
    const auto* s = reinterpret_cast<const std::uint8_t*>(tallo.data());
    const auto n = static_cast<std::int32_t>(tallo.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        // Advances i past the whole code point; malformed bytes give a negative c, which ends the
        // run.
        U8_NEXT(s, i, n, c);
        if (c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
            actual += static_cast<char>('0' + u_charDigitValue(c));
        } else if (!actual.empty()) {
            ultima = std::move(actual);
            // A moved-from string has no guaranteed content.
            actual.clear();
        }
    }
    // A run that reaches the end of the stem is still open here.
    if (!actual.empty()) ultima = std::move(actual);
    if (ultima.empty()) return 0.0;
    return std::strtod(ultima.c_str(), nullptr);
}

}  // namespace vion::datesplit
