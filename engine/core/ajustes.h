// ajustes: the seven review controls of a project (ajustes.json), their presets, and what they make of the
// build parameters. 0.5 is the factory setting of every tolerance, where every factor is 1.
//
// Invalid controls fail with std::invalid_argument carrying the user-facing text.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/herramientas.h"

namespace vion::ajustes {

using herramientas::Valor;

inline constexpr std::string_view ARCHIVO = "ajustes.json";
// Lower bound of `dur`.
inline constexpr double DUR_MIN = -2.0;

// A complete set of controls, in file order.
struct Controles {
    double mov;   // movement tolerance, 0 to 1
    double foc;   // focus tolerance, 0 to 1
    double luz;   // light tolerance, 0 to 1
    double exi;   // interest, 0 to 1
    double dur;   // minimum shot length, DUR_MIN to 1, kept at most 0.5
    int frag;     // fragments per video, 0 to 3
    int cont;     // maximum shot length code (see tope)
};

inline constexpr Controles RECOMENDADO{0.5, 0.5, 0.5, 0.5, 0.5, 3, 1};
inline constexpr std::array<std::pair<std::string_view, Controles>, 3> PRESETS{{
    {"recomendado", RECOMENDADO},
    {"estricto", Controles{0.35, 0.35, 0.35, 0.35, 0.5, 3, 1}},
    {"permisivo", Controles{0.6, 0.6, 0.6, 0.6, 0.5, 3, 1}},
}};

// The values each control takes, as the user reads them (the command line's help and its refusals): the seven
// controls and the old `nit`, in the order the command takes them.
struct Valores {
    std::string_view control;
    std::string_view permitidos;
};
inline constexpr std::array<Valores, 8> VALORES{{
    {"mov", "de 0 a 1"},
    {"nit", "de 0 a 1"},
    {"foc", "de 0 a 1"},
    {"luz", "de 0 a 1"},
    {"exi", "de 0 a 1"},
    {"dur", "de -2 a 1"},
    {"frag", "un entero de 0 a 3"},
    {"cont", "0, 1, 2, 3, un entero de 5 a 3600 o de -3600 a -2"},
}};
// The values `control` (one of VALORES) takes, or empty for a name that is none.
std::string_view permitidos(std::string_view control);
// Whether `v` is a valid value of `control` alone (`nit` as a tolerance); false for a name that is none.
bool admite(std::string_view control, const Valor& v);
// The preset names, in order, as the user reads them: "recomendado, estricto o permisivo".
std::string nombres_de_presets();

// The controls as a new map {mov, foc, luz, exi, dur, frag, cont} (reals and integers as written).
Valor a_valor(const Controles& c);
// RECOMENDADO and PRESETS as new values (the presets map keeps its order).
Valor recomendado();
Valor presets();

// Maximum shot length in seconds for a `cont` code, or nothing for no maximum (0, 1 and 4).
std::optional<double> tope(std::int64_t cont);
// An integer or real that is not a boolean.
bool _num(const Valor& v);
// 0.5 x 4^v.
double fac(double v);
// base x 2^((0.5 - v) x 2).
double min_dur(double base, double v);

// `c` with the old `nit` turned into `foc` and `luz` (kept where already present), at the front; anything else
// unchanged.
Valor migrar(const Valor& c);
// The same for the measure record of a piece; anything that is not a map unchanged.
Valor migrar_r(const Valor& r);
// The complete, validated controls as a new map; std::invalid_argument with the user's text otherwise.
Valor validar(const Valor& c);
// The first preset whose controls equal `c` (numbers compared as numbers), or nothing.
std::optional<std::string> _preset_de(const Valor& c);
// {controles: c, preset: name or null}.
Valor _resultado(const Valor& c);

// The project's controls; the recommended ones for a missing or unusable file (never fails for a bad file).
Valor leer(const std::filesystem::path& d);
// Whether ajustes.json is there (or cannot even be looked at) and `leer` could not use it: what a build or a send
// must not take for the recommended controls.
bool ilegible(const std::filesystem::path& d);
// Validates and writes `d`/ajustes.json atomically ({version: 2, controles}, 2-blank indent, UTF-8); a file
// that leer could not use is kept beside it first as ajustes.json.ilegible-<epoch>. Returns the result map.
Valor guardar(const std::filesystem::path& d, const Valor& controles);
// A new build-parameter map with the controls applied (`skill` is not changed). std::out_of_range when `skill`
// lacks motion_reject_threshold, min_score or min_clip_duration.
Valor a_skill(const Valor& skill, const Valor& controles);

}  // namespace vion::ajustes
