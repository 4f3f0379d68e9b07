// What only the trust report's own files and tests use: the text table, its lookup, the row maker, the formatting
// helpers and the section builders.
#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/herramientas.h"
#include <map>
#include <vector>

#include "review/confianza.h"

namespace vion::confianza {

using herramientas::Valor;

// ---- The text table ------------------------------------------------------------------------------------------

using Args = std::span<const Valor>;
using Funcion = std::string (*)(Args);

struct Hijo;
// One entry of a language block: a static text, a map of static texts, a list of static texts, a text function of
// a fixed arity, or a group (a map of text functions).
struct Nodo {
    enum class Tipo { texto, mapa, lista, funcion, grupo };
    Tipo tipo = Tipo::texto;
    std::string_view texto;
    int aridad = 0;
    Funcion f = nullptr;
    std::vector<Hijo> hijos;  // map and group entries, in order
    std::vector<std::string_view> lista;
};
// A keyed entry. A struct of its own, not a std::pair: with libstdc++, clang cannot complete a pair of a type that
// lists such pairs (the pair's default-constructor check needs the pair itself).
struct Hijo {
    std::string_view clave;
    Nodo nodo;
};
using Bloque = std::vector<Hijo>;

// The two language blocks, "es" then "en".
const std::array<std::pair<std::string_view, Bloque>, 2>& TEXTOS();
// The block of one language; std::out_of_range for another code.
const Bloque& bloque(std::string_view idioma);
// The entry that the key (plain or dotted) names in one block; std::out_of_range for a missing or empty piece.
const Nodo& entrada(const Bloque& b, std::string_view clave);
// Whether the Spanish block holds the key (the callers that form keys from file data test this first).
bool hay_clave(std::string_view clave);
// An entry as a value: a text, a map of texts or a list of texts; a function is called with `args` (its arity is
// checked: std::invalid_argument).
Valor valor_de(const Nodo& n, Args args);
// The text of the function `clave` of one language applied to `args`.
std::string en(std::string_view idioma, std::string_view clave, Args args = {});

// A two-language text {es, en} of the key; a map or list entry gives the record of the two maps or lists.
Valor t(std::string_view clave, std::initializer_list<Valor> args = {});
Valor t_args(std::string_view clave, Args args);
// A two-language text of two given texts.
Valor dos(std::string es, std::string en);

// ---- Rows and helpers ------------------------------------------------------------------------------------------

Valor fila(std::string_view estado, const Valor& texto, const Valor& detalle = Valor(), const Valor& a = Valor());
// The set texts joined with one blank per language; null when none is set.
Valor unir(std::initializer_list<Valor> ds);
Valor unir(const std::vector<Valor>& ds);
// The file's JSON value of any kind, or `defecto` (missing, a folder, unreadable, not UTF-8, not JSON).
Valor json(const std::filesystem::path& p, const Valor& defecto = Valor());
// The last component of a path, at "/" or "\".
std::string nombre(std::string_view ruta);
// The one-character text of code 65 + i.
std::string letra(std::int64_t i);
// `x` with exactly `n` decimals (exact rounding, ties to even), "," for the point when `coma`.
std::string d(double x, int n, bool coma);
// A duration in words: "1 h 2 min", "2 min 5 s", "42 s".
std::string dur(const Valor& s);
// The count, a blank and the word that fits it; and the fitting word alone.
std::string pl(const Valor& n, std::string_view uno, std::string_view varios);
std::string v(const Valor& n, std::string_view uno, std::string_view varios);
// A count or name inserted into a text: Python's str of the value.
std::string s(const Valor& x);
// The date of a time text in words of `idioma`; the input itself when it does not parse (the empty text for
// nothing). std::out_of_range for a language without month names when the date parses.
std::string fecha(const Valor& iso, std::string_view idioma);

// The names of the spoken languages and the labels of the discard groups, per output language.
std::string_view nombre_idioma(std::string_view idioma, std::string_view codigo);  // empty when unnamed
std::string_view etiqueta_grupo(std::string_view idioma, std::string_view codigo);  // empty when unlabelled

// The page's style sheet.
extern const std::string_view CSS;

// ---- Sections -------------------------------------------------------------------------------------------------

using Seccion = std::pair<Valor, Valor>;  // rows, figures

// `plan`: the edit plan, whose speeches stacked by their own audio a camera placed only to the second still took.
void camaras(const std::filesystem::path& d, const Valor& p, const Valor& sinc, Valor& filas_por_seccion,
             Valor& datos, const Valor& plan = Valor());
// `p`: the project record, whose cameras name each speech; without it a speech is named by its file. `grabaciones`
// (recording path -> name) names the recordings that tied angles; one it lacks goes by its file name.
// `discursos`: the workbench's speech rows, whose first file names each speech as its card does.
Seccion angulos(const Valor& plan, const Valor& p = Valor(), const std::map<std::string, std::string>& grabaciones = {},
                const Valor& discursos = Valor());
// `a_mirar`, when given, receives why each recorder's row asks for a look (`microfonos_a_mirar`).
Seccion microfonos(const std::filesystem::path& d, const Valor& p, const Valor& plan, const Valor& fa,
                   std::map<std::string, std::vector<std::string>>* a_mirar = nullptr);
Seccion discursos(const Valor& mesa);
Seccion afuera(const std::filesystem::path& d, const Valor& plan, const Valor& res);
Seccion transcripcion(const Valor& p, const Valor& tr, const Valor& fa);
// `leida`: whether the review list was read (a map holding a `revisar` list); when not, one neutral row saying so.
std::pair<Valor, std::int64_t> revisar(const Valor& mesa, bool leida = true);

}  // namespace vion::confianza
