// Shared internals of the utilities (not part of the public header).
#pragma once

#include <string>
#include <string_view>

namespace vion::herramientas::detail {

// Shortest round-trip decimal of a finite double: digits d1d2... with the value d1.d2... x 10^exponente.
struct Decimal {
    bool negativo = false;
    std::string digitos;
    int exponente = 0;
};
Decimal decimal_corto(double x);
// Python's float repr of a finite double, appended.
void escribir_real(std::string& out, double x);
// Decodes one UTF-8 character at s[i] (advancing i); false on an invalid sequence (i unchanged).
bool utf8_siguiente(std::string_view s, std::size_t& i, char32_t& cp);
void poner_utf8(std::string& out, char32_t cp);

}  // namespace vion::herramientas::detail
