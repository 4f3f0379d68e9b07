// Review controls: validation, migration of the old `nit`, presets, the file and the build parameters.
#include "core/ajustes.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace vion::ajustes {

using herramientas::Valor;

namespace {

constexpr const char* TOLERANCIAS[] = {"mov", "foc", "luz", "exi"};

// Both ends are allowed. The type is checked before the value is read, and a NaN fails the
// comparisons.
bool en_rango(const Valor& v, double bajo, double alto) {
    if (!_num(v)) return false;
    const double x = v.como_real();
    return bajo <= x && x <= alto;
}

bool entero_en(const Valor& v, std::int64_t bajo, std::int64_t alto) {
    if (!v.es_entero()) return false;
    const std::int64_t x = v.como_entero();
    return bajo <= x && x <= alto;
}

// The controls from the file, or nothing when the file is missing or cannot be used.
std::optional<Valor> leer_controles(const std::filesystem::path& d) {
    try {
        const std::optional<Valor> datos = herramientas::leer_json(d / ARCHIVO);
        if (!datos || !datos->es_mapa()) return std::nullopt;
        // When `controles` is present it decides alone: if validar throws, the catch below returns
        // nothing and `preset` is not tried.
        if (const Valor* c = datos->buscar("controles")) return validar(*c);
        const Valor& nombre = (*datos)["preset"];
        if (!nombre.es_texto()) return std::nullopt;
        for (const auto& [n, controles] : PRESETS)
            if (n == nombre.como_texto()) return a_valor(controles);
        return std::nullopt;
    } catch (const std::exception&) {
        // Bad JSON, invalid controls and a missing file all end as nothing. ilegible and guardar
        // tell a missing file from an unusable one by also checking that it exists.
        return std::nullopt;
    }
}

// The gaps are deliberate parts of the rule: -1 and 4 are refused, as is anything beyond 3600 on
// either side.
bool entero_de_cont(const Valor& v) {
    return entero_en(v, -3600, -2) || entero_en(v, 0, 3) || entero_en(v, 5, 3600);
}

}  // namespace

std::string_view permitidos(std::string_view control) {
    for (const Valores& v : VALORES)
        if (v.control == control) return v.permitidos;
    return {};
}

// The three controls with their own ranges are handled first. Any other name listed in VALORES is
// a tolerance from 0 to 1, and an unlisted name has empty text in permitidos and so is refused.
bool admite(std::string_view control, const Valor& v) {
    if (control == "dur") return en_rango(v, DUR_MIN, 1.0);
    if (control == "frag") return entero_en(v, 0, 3);
    if (control == "cont") return entero_de_cont(v);
    return !permitidos(control).empty() && en_rango(v, 0.0, 1.0);
}

std::string nombres_de_presets() {
    std::string s;
    // The separator goes before each name but the first, and the last one gets " o " instead of a
    // comma.
    for (std::size_t i = 0; i < PRESETS.size(); ++i)
        s += (i == 0 ? "" : i + 1 == PRESETS.size() ? " o " : ", ") + std::string(PRESETS[i].first);
    return s;
}

Valor a_valor(const Controles& c) {
    return Valor::mapa({{"mov", c.mov},
                        {"foc", c.foc},
                        {"luz", c.luz},
                        {"exi", c.exi},
                        {"dur", c.dur},
                        {"frag", c.frag},
                        {"cont", c.cont}});
}

Valor recomendado() { return a_valor(RECOMENDADO); }

Valor presets() {
    Valor m = Valor::mapa();
    for (const auto& [nombre, c] : PRESETS) m.poner(nombre, a_valor(c));
    return m;
}

// Negative codes are plain seconds with the sign turned, which lets lengths that clash with the
// small codes be written: 2 means 10 seconds, but -2 means 2 seconds. 3 means 60, and 90 means 90.
std::optional<double> tope(std::int64_t cont) {
    if (cont < 0) return static_cast<double>(-cont);
    if (cont == 2) return 10.0;
    if (cont == 3) return 60.0;
    if (cont >= 5) return static_cast<double>(cont);
    return std::nullopt;
}

bool _num(const Valor& v) { return v.es_numero(); }

// Runs from 0.5 at v = 0 through 1 at 0.5 to 2 at v = 1, so it is never zero and a_skill can
// divide by it.
double fac(double v) { return 0.5 * std::pow(4.0, v); }

// A lower v lengthens the minimum: 0.5 keeps the base, 0 doubles it and -2 multiplies it by 32.
double min_dur(double base, double v) { return base * std::pow(2.0, (0.5 - v) * 2.0); }

Valor migrar(const Valor& c) {
    if (!c.es_mapa() || !c.contiene("nit")) return c;
    const Valor nit = c["nit"];
    // Both take the old value first, and the loop then overwrites them with any explicit one:
    // {nit: 0.3, foc: 0.7} becomes foc 0.7 and luz 0.3. `nit` itself must go, since validar
    // refuses unknown keys.
    Valor r = Valor::mapa({{"foc", nit}, {"luz", nit}});
    for (const auto& [k, v] : c.entradas())
        if (k != "nit") r.poner(k, v);
    return r;
}

Valor migrar_r(const Valor& r) { return r.es_mapa() ? migrar(r) : r; }

// Unknown keys are refused, but missing ones are filled from the recommended set, so an empty map
// is valid and gives exactly those controls.
Valor validar(const Valor& entrada) {
    const Valor c = migrar(entrada);
    if (!c.es_mapa()) throw std::invalid_argument("controles invalidos: " + herramientas::str(c));
    const Valor rec = recomendado();
    std::vector<std::string> extranas;
    for (const auto& [k, v] : c.entradas())
        if (!rec.contiene(k)) extranas.push_back(k);
    if (!extranas.empty())
        throw std::invalid_argument("controles invalidos: " + herramientas::repr_conjunto(extranas));

    Valor r = Valor::mapa();
    // Walking the recommended map rather than the input gives the result every control, in a fixed
    // order.
    for (const auto& [k, v] : rec.entradas()) r.poner(k, c.obtener(k, v));

    for (const char* k : TOLERANCIAS)
        if (!en_rango(r[k], 0.0, 1.0)) throw std::invalid_argument("mov, foc, luz y exi van de 0 a 1");
    // The range is checked before the lowering below, so 0.8 becomes 0.5 but 1.2 is refused.
    if (!en_rango(r["dur"], DUR_MIN, 1.0)) throw std::invalid_argument("dur va de -2 a 1");
    // Values above the factory one are accepted and lowered: the minimum shot never drops below the factory one.
    if (r["dur"].como_real() > RECOMENDADO.dur) r.poner("dur", RECOMENDADO.dur);
    if (!entero_en(r["frag"], 0, 3)) throw std::invalid_argument("frag es un entero de 0 a 3");
    const Valor& cont = r["cont"];
    if (!entero_de_cont(cont))
        throw std::invalid_argument(
            "cont es 0, 1, 2, 3, de 5 a 3600 segundos o, en negativo, de 2 a 3600 segundos");
    return r;
}

// `c` should come from validar: its lowering of `dur` lets controls saved with 0.8 there still
// match a preset.
std::optional<std::string> _preset_de(const Valor& c) {
    for (const auto& [nombre, controles] : PRESETS)
        if (a_valor(controles) == c) return std::string(nombre);
    return std::nullopt;
}

Valor _resultado(const Valor& c) {
    const auto p = _preset_de(c);
    return Valor::mapa({{"controles", c}, {"preset", p ? Valor(*p) : Valor()}});
}

Valor leer(const std::filesystem::path& d) {
    if (auto c = leer_controles(d)) return _resultado(*c);
    return _resultado(recomendado());
}

bool ilegible(const std::filesystem::path& d) {
    std::error_code ec;
    // exists returns false when the lookup itself fails, so the error code is tested too and such
    // a file counts as present.
    const bool esta = std::filesystem::exists(d / ARCHIVO, ec) || ec;
    return esta && !leer_controles(d);
}

Valor guardar(const std::filesystem::path& d, const Valor& controles) {
    // Validation comes before any disk access, so invalid controls throw and leave the current
    // file as it was.
    const Valor c = validar(controles);
    const std::filesystem::path ruta = d / ARCHIVO;
    std::error_code ec;
    // The user's file is kept aside when this save would replace one that could not be used.
    if (std::filesystem::exists(ruta, ec) && !leer_controles(d)) herramientas::apartar_ilegible(ruta);
    herramientas::OpcionesJson op;
    op.indent = 2;
    op.ensure_ascii = false;
    op.separators = std::make_pair(std::string(","), std::string(": "));
    // The preset name is not stored; _resultado works it out again from the values.
    herramientas::escribir_json(ruta, Valor::mapa({{"version", 2}, {"controles", c}}), op);
    return _resultado(c);
}

Valor a_skill(const Valor& skill, const Valor& controles) {
    // Validating again accepts partial or old maps and keeps the tolerances within 0 to 1, which
    // bounds each fac below between 0.5 and 2.
    const Valor c = validar(controles);
    const double mov = fac(c["mov"].como_real());
    auto numero = [&](const char* k) {
        const Valor& v = skill[k];  // std::out_of_range when missing
        if (!_num(v)) throw std::invalid_argument(std::string(k) + " no es un numero");
        return v.como_real();
    };
    const double umbral = numero("motion_reject_threshold");
    const double puntaje = numero("min_score");
    const double minimo = numero("min_clip_duration");

    Valor r = skill.copia();
    r.poner("shake_factor", mov);
    r.poner("fac_mov", mov);
    r.poner("fac_foc", fac(c["foc"].como_real()));
    r.poner("fac_luz", fac(c["luz"].como_real()));
    r.poner("motion_reject_threshold", umbral * mov);
    // Divided, not multiplied, so more tolerance lowers the bar: with `exi` at 1 a min_score of
    // 0.6 becomes 0.3, and at 0 it becomes 1.2.
    r.poner("min_score", puntaje / fac(c["exi"].como_real()));
    r.poner("min_clip_duration", min_dur(minimo, c["dur"].como_real()));
    const std::int64_t frag = c["frag"].como_entero();
    // 0, 1 and 2 become 1, 2 and 3 fragments, while 3 becomes null instead of a number.
    r.poner("fragmentos_por_clip", frag < 3 ? Valor(frag + 1) : Valor());
    const std::int64_t cont = c["cont"].como_entero();
    // Codes 0 and 1 both have a null tope_continuidad, so this flag is what tells them apart.
    r.poner("continuidad", cont != 0);
    const auto t = tope(cont);
    r.poner("tope_continuidad", t ? Valor(*t) : Valor());
    return r;
}

}  // namespace vion::ajustes
