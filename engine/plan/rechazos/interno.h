// The label tables and what only the label files and their tests use.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "plan/rechazos.h"

namespace vion::rechazos {

// (group code, Spanish label).
using Clase = std::pair<std::string_view, std::string_view>;

struct FilaClase {
    std::string_view clave;
    std::string_view grupo;
    std::string_view etiqueta;
};

// A bad window's motive text, as the window gate writes it.
inline constexpr std::array<FilaClase, 10> DETALLE = {{
    {"quemado", "luz", "quemado"},
    {"todo negro", "luz", "todo negro"},
    {"la luz cambia demasiado", "luz", "la luz cambia"},
    {"desenfocado", "desenfocado", "desenfocado"},
    {"cámara apoyada y desenfocada, no muestra nada", "desenfocado", "cámara apoyada sin foco"},
    {"movimiento brusco", "movido", "zoom brusco"},
    {"cámara en movimiento", "movido", "movido"},
    {"plano de transición (la cámara viaja)", "movido", "plano de transición"},
    {"nadie en cuadro y la cámara viajando", "sin_gente", "nadie en cuadro y la cámara viajando"},
    {NO_MEDIDO, "no_se_pudo_leer", NO_MEDIDO},
}};

// The scene's quality verdict.
inline constexpr std::array<FilaClase, 6> CALIDAD = {{
    {"blurry", "desenfocado", "desenfocado"},
    {"too_dark", "luz", "muy oscuro"},
    {"overexposed", "luz", "quemado"},
    {"error", "no_se_pudo_leer", "no se pudo leer"},
    {"no_frames", "no_se_pudo_leer", "no se pudo leer"},
    {"too_short", "muy_corto", "muy corto"},
}};

// The discarding step's reason code.
inline constexpr std::array<FilaClase, 9> REASON = {{
    {"low_score", "menos_interesante", "menos interesante"},
    {"speech_file_broll", "ya_en_discurso", "ya va en el discurso"},
    {"limite_por_clip", "limite_por_clip", "sobraba: límite de fragmentos por video"},
    {"quitado_usuario", "quitado", "lo quitaste tú"},
    {"corto_tras_unir", "muy_corto", "muy corto al unir"},
    {"sin_cobertura", "sin_candidatos", "sin candidatos"},
    {"discurso_otro_angulo", "ya_en_discurso", "otro ángulo del mismo discurso, sin sincronía confiable"},
    {"fuera_de_tramo", "fuera_de_tramo", "no era el mejor tramo"},
    {"separado_del_plano", "separado", "pegado al plano anterior: se quitó para que el corte no parezca un salto"},
}};

// The fixed classes the rules fall back on.
inline constexpr Clase MOVIDO = {"movido", "movido"};  // also any unknown motive
inline constexpr Clase CALIDAD_ESCENA = {"calidad", "calidad de la escena"};
inline constexpr Clase MUY_CORTO = {"muy_corto", "muy corto"};
inline constexpr Clase ALGO_DESENFOCADO = {"desenfocado", "algo desenfocado"};

// Reasons whose discards always go to the Unused sequence, measured or not: the piece was fine, something else
// took its place.
inline constexpr std::array<std::string_view, 7> SIN_USAR = {
    "quitado_usuario", "sin_cobertura",        "limite_por_clip",    "fuera_de_tramo",
    "speech_file_broll", "discurso_otro_angulo", "separado_del_plano",
};

// The English text of every Spanish label.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 24> EN = {{
    {"quemado", "blown out"},
    {"todo negro", "all black"},
    {"la luz cambia", "flickering light"},
    {"desenfocado", "out of focus"},
    {"cámara apoyada sin foco", "resting camera out of focus"},
    {"zoom brusco", "zoom jump"},
    {"movido", "shaky"},
    {"plano de transición", "transition shot"},
    {"muy oscuro", "too dark"},
    {"nadie en cuadro y la cámara viajando", "nobody in frame and the camera traveling"},
    {NO_MEDIDO, "the clip could not be measured"},
    {"no se pudo leer", "could not be read"},
    {"muy corto", "too short"},
    {"menos interesante", "less interesting"},
    {"algo desenfocado", "slightly out of focus"},
    {"ya va en el discurso", "already in the speech"},
    {"sobraba: límite de fragmentos por video", "over the per-video limit"},
    {"lo quitaste tú", "you removed it"},
    {"muy corto al unir", "too short after joining"},
    {"sin candidatos", "no candidates"},
    {"otro ángulo del mismo discurso, sin sincronía confiable",
     "another angle of the same speech, without reliable sync"},
    {"no era el mejor tramo", "not the best stretch"},
    {"pegado al plano anterior: se quitó para que el corte no parezca un salto",
     "right next to the previous shot: removed so the cut does not look like a jump"},
    {"calidad de la escena", "scene quality"},
}};

// Phrase templates by key, Spanish and English. Placeholders: {p} a whole percentage, {v} and {l} the value and
// the limit, {n} a ratio. The keys "2" and "3" are the whole multiples of the limit.
struct Plantilla {
    std::string_view clave;
    std::string_view es;
    std::string_view en;
};
inline constexpr std::array<Plantilla, 11> T = {{
    {"nitidez", "le faltó {p} % de foco", "{p}% short of focus"},
    {"puntaje", "le faltó {p} % de puntaje", "{p}% short of the score"},
    {"duracion", "dura {v} s, el mínimo es {l} s", "lasts {v} s, the minimum is {l} s"},
    {"quemado", "{v} % de la imagen reventada, el límite es {l} %", "{v}% of the image blown out, the limit is {l}%"},
    {"aplastado", "{v} % de la imagen en negro, el límite es {l} %", "{v}% of the image black, the limit is {l}%"},
    {"2", "el doble de lo permitido", "twice the allowed amount"},
    {"3", "el triple de lo permitido", "three times the allowed amount"},
    {"veces", "{n} veces lo permitido", "{n} times the allowed amount"},
    {"mas", "{p} % más de lo permitido", "{p}% over the allowed amount"},
    {"justo_bajo", "quedó justo bajo el mínimo", "just under the minimum"},
    {"justo_sobre", "apenas sobre el límite", "just over the limit"},
}};

// The verb of an exceeded measure.
inline constexpr std::array<Plantilla, 4> VERBO = {{
    {"temblor", "tembló", "shook"},
    {"movimiento", "se movió", "moved"},
    {"zoom", "el zoom saltó", "the zoom jumped"},
    {"luz_variable", "la luz varió", "the light changed"},
}};

// A merged scene can inherit "too_short" from a brief flash inside it: with no `exceso`, a `falla` on "duracion"
// whose value did not fall below its minimum did not leave the piece out.
bool _corto_falso(const Valor& d);
// The class of the discard.
Clase _clase(const Valor& d);
// A number for a phrase: rounded to one decimal, then six significant digits at most, no trailing zeros ("49.5",
// "2", "1.23457e+06"); "es" writes a decimal comma.
std::string _num(double x, std::string_view idioma = "es");

namespace detail {

// The text under `clave` of a map; empty when absent, not a text, or `d` is not a map (no table key is empty).
inline std::string_view texto(const Valor& d, std::string_view clave) {
    const Valor* v = d.buscar(clave);
    return v && v->es_texto() ? std::string_view(v->como_texto()) : std::string_view();
}

}  // namespace detail

}  // namespace vion::rechazos
