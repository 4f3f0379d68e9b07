// rechazos: an honest label for every piece the build left out. For each discard entry: the group the user sees,
// a short phrase saying how far the piece was from the limit that left it out, and the folder it goes to,
// "rechazados" (it almost got in, or it could not be measured: worth a look) or "sin_usar".
//
// Pure functions over one discard entry at a time, which they never change; every field of the entry is optional.
// Nothing here decides what enters the cut.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "core/herramientas.h"

namespace vion::rechazos {

using herramientas::Valor;

// The largest distance (a fraction of the limit) at which a measured discard still goes to the Rejected sequence;
// a slack of 1e-9 absorbs the rounding of the stored figures.
inline constexpr double CERCA = 0.25;
// The window gate's detail for a stretch it could not measure (fewer than 2 readable frames).
inline constexpr std::string_view NO_MEDIDO = "no se pudo medir el tramo";

// The measure record that explains the discard (`exceso` when set, else `falla`), or null: none, or a false
// duration.
Valor medida(const Valor& d);
// The group code of the class.
std::string grupo(const Valor& d);
// How far the measured value was from its limit, a non-negative fraction of the limit (0 on the good side);
// nothing without a measure, a limit (absent, null or 0) or a value.
std::optional<double> distancia(const Valor& d);
// "rechazados" or "sin_usar".
std::string carpeta(const Valor& d);

// Sort key of a discard: the nearest to its limit first, the unmeasured last, then by file path (code point
// order, which is UTF-8 byte order) and start.
struct Orden {
    bool sin_distancia = true;
    double distancia = 0.0;
    std::string video_file;
    double start = 0.0;
    friend auto operator<=>(const Orden&, const Orden&) = default;
};
Orden orden(const Valor& d);

// The phrase in Spanish ("es") or English ("en"); any other language gets the Spanish words with a decimal point.
std::string frase(const Valor& d, std::string_view idioma = "es");
// The label record the build adds to every discard: {grupo, motivo, valor, limite, distancia (3 decimals), frase
// (Spanish), carpeta}, a new map.
Valor rotulo(const Valor& d);

}  // namespace vion::rechazos
