// The style template, the story skeleton and the beat-grid slots of a music block.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/config.h"
#include "music/arcmaker.h"

namespace vion::arcmaker {

namespace fs = std::filesystem;
using herramientas::redondear;

namespace {

std::optional<fs::path>& ruta_fijada() {
    static std::optional<fs::path> r;
    return r;
}

}  // namespace

fs::path _template_path() {
    if (ruta_fijada()) return *ruta_fijada();
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return (ec ? fs::current_path() : exe.parent_path()) / TEMPLATE_FILE;
}

void _set_template_path(std::optional<fs::path> path) { ruta_fijada() = std::move(path); }

Valor load_template() {
    const fs::path p = _template_path();
    std::ifstream f(p, std::ios::binary);
    if (!f) throw std::runtime_error("no se puede leer " + p.string());
    std::stringstream texto;
    texto << f.rdbuf();
    const Valor t = herramientas::json_leer(texto.str());
    if (!t.es_mapa()) throw std::runtime_error(p.string() + " no es un objeto JSON");
    std::vector<std::string> faltan;
    for (const char* k : {"phase_tags", "variety", "breather_tags", "shot_seconds"})
        if (!t.contiene(k)) faltan.emplace_back(k);
    if (!faltan.empty())
        throw std::runtime_error("style_template.json incompleto: faltan " + herramientas::repr_conjunto(faltan));
    return t;
}

Valor build_skeleton(const Valor& timeline) {
    const auto& fiesta = config::MUSIC.party_sections;
    Valor bloques = Valor::lista();
    for (const Valor& c : timeline.elementos()) {
        const std::string tipo = c.obtener("is_speech").verdad() ? "speech" : "music";
        if (!bloques.vacio() && bloques.elementos().back()["type"] == Valor(tipo)) {
            bloques.elementos().back()["clips"].agregar(c);
            continue;
        }
        Valor b = Valor::mapa();
        b.poner("type", tipo);
        b.poner("clips", Valor::lista({c}));
        bloques.agregar(b);
    }
    for (Valor& b : bloques.elementos()) {
        if (b["type"] != Valor("music")) continue;
        std::size_t n = 0;
        for (const Valor& c : b["clips"].elementos()) {
            const Valor s = c.obtener("section");
            if (s.es_texto() && fiesta.contiene(s.como_texto())) ++n;
        }
        b.poner("slot", 2 * n > b["clips"].tamano() ? "party" : "emotional");
    }
    return bloques;
}

std::optional<double> _next_cut(double song_t, const std::vector<double>& beats, const Valor& spec,
                                bool prefer_even) {
    const double target = spec["target"].como_real(), lo = spec["min"].como_real(), hi = spec["max"].como_real();
    struct Cand {
        double b, largo;
        std::size_t numero;
    };
    std::vector<Cand> cands;
    for (std::size_t i = 0; i < beats.size(); ++i) {
        const double largo = beats[i] - song_t;
        if (largo >= lo && largo <= hi) cands.push_back({beats[i], largo, i + 1});
    }
    if (!cands.empty()) {
        if (prefer_even) {
            std::vector<Cand> pares;
            for (const Cand& c : cands)
                if (c.numero % 2 == 0) pares.push_back(c);
            if (!pares.empty()) cands = std::move(pares);
        }
        const Cand* mejor = &cands.front();
        for (const Cand& c : cands) {
            const double d = std::fabs(c.largo - target), dm = std::fabs(mejor->largo - target);
            if (d < dm || (d == dm && c.largo > mejor->largo)) mejor = &c;
        }
        return mejor->b;
    }
    for (double b : beats)
        if (b - song_t >= lo) {
            const double medio = (b - song_t) / 2.0;
            if (medio >= lo && medio <= hi) return song_t + medio;
            return std::nullopt;
        }
    return std::nullopt;
}

Valor plan_block_slots(const Valor& song_analysis, double song_in, double block_dur, const Valor& tmpl,
                       bool stretch) {
    const Valor& tabla = tmpl["shot_seconds"];
    Valor secciones = song_analysis.obtener("sections");
    if (!secciones.es_lista() || secciones.vacio()) {
        Valor s = Valor::mapa();
        s.poner("start", 0.0);
        s.poner("end", song_analysis["duration"].como_real());
        s.poner("label", "verse");
        secciones = Valor::lista({s});
    }
    std::vector<double> beats;
    if (const Valor b = song_analysis.obtener("beats"); b.es_lista()) beats = b.como_reales();
    std::sort(beats.begin(), beats.end());
    const double minimo = config::MUSIC.min_music_clip_s;
    Valor slots = Valor::lista();
    double t = 0.0;
    while (t < block_dur - minimo) {
        const double song_t = song_in + t;
        std::string label = "verse";
        for (const Valor& s : secciones.elementos())
            if (s["start"].como_real() <= song_t && song_t < s["end"].como_real()) {
                label = s["label"].como_texto();
                break;
            }
        Valor spec = tabla.contiene(label) ? tabla[label] : tabla["verse"];
        if (!spec.es_mapa()) spec = tabla["verse"];
        if (stretch) {
            Valor e = Valor::mapa();
            e.poner("target", spec["max"]);
            e.poner("min", spec["min"]);
            e.poner("max", spec["max"]);
            spec = e;
        }
        std::vector<double> despues;
        for (double b : beats)
            if (b > song_t + 0.000001) despues.push_back(b);
        const std::optional<double> corte = _next_cut(song_t, despues, spec, !stretch);
        const double crudo = corte ? *corte - song_t : spec["target"].como_real();
        const double largo = std::max(minimo, std::min(crudo, block_dur - t));
        Valor s = Valor::mapa();
        s.poner("t", redondear(t, 3));
        s.poner("dur", redondear(largo, 3));
        s.poner("section", label);
        slots.agregar(s);
        t += largo;
    }
    return slots;
}

}  // namespace vion::arcmaker
