#include "analysis/discursos.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "audio/soundbench.h"

namespace vion::discursos {

std::string estado_grupo(const std::vector<std::string>& archivos, const Valor& overrides, const Valor& strong) {
    bool todos_si = true, todos_no = true;
    for (const auto& a : archivos) {
        const Valor* v = overrides.buscar(a);
        const bool si = v && v->es_bool() && v->como_bool();
        const bool no = v && v->es_bool() && !v->como_bool();
        todos_si = todos_si && si;
        todos_no = todos_no && no;
    }
    if (todos_si) return "si";
    if (todos_no) return "no";
    return strong.verdad() ? "sugerido" : "dudoso";
}

double _duracion(const Valor& entrada) {
    const Valor meta = entrada.obtener("metadata");
    if (const Valor* d = meta.buscar("duration_seconds"); d && d->verdad()) return d->como_real();
    double mayor = 0.0;
    const Valor escenas = entrada.obtener("scenes");
    if (escenas.es_lista())
        for (const Valor& s : escenas.elementos()) {
            const Valor f = s.obtener("end_time");
            if (f.es_numero()) mayor = std::max(mayor, f.como_real());
        }
    return mayor;
}

Valor _tramo(const std::string& vf, const Valor& fa, const Valor& usado) {
    const Valor e = fa.obtener(vf).verdad() ? fa.obtener(vf) : Valor::mapa();
    const double dur = _duracion(e);
    const Valor inicio = e.obtener("recording_start_time");
    double ini = 0.0, fin = dur;
    if (usado.verdad()) {
        if (!usado.es_lista() || usado.tamano() != 2) throw std::invalid_argument("el tramo usado no es un par");
        ini = usado[0].como_real();
        fin = usado[1].como_real();
    }
    return Valor::mapa({{"video_file", vf},
                        {"start", ini},
                        {"end", dur != 0.0 ? std::min(fin, dur) : fin},
                        {"absolute_start", inicio.es_nulo() ? Valor() : Valor(inicio.como_real() + ini)}});
}

namespace {

// The colour of the group by what the cut plays over its shots on the cut's own track; none without such shots.
std::optional<std::string> mic_en_corte(const std::vector<std::string>& archivos, const Valor& fichas,
                                        const std::vector<soundbench::Usable>& usables, const Valor& timeline) {
    if (!timeline.es_lista()) return std::nullopt;
    std::vector<std::int64_t> suyas;
    for (std::size_t i = 0; i < timeline.tamano(); ++i) {
        const Valor& c = timeline[i];
        if (!c.es_mapa() || c.obtener("track").entero_o(0) != 0 || c.obtener("stack_ref").es_texto() ||
            !c.obtener("is_speech").verdad())
            continue;
        if (std::find(archivos.begin(), archivos.end(), c.obtener("video_file").texto_o("")) != archivos.end())
            suyas.push_back(static_cast<std::int64_t>(i));
    }
    if (suyas.empty()) return std::nullopt;
    const soundbench::EnElCorte corte = soundbench::en_el_corte(timeline, usables);
    std::map<std::string, std::string> ruta_de;
    for (const auto& u : usables) ruta_de[u.archivo] = u.ruta;
    bool alguno = false, todos = true;
    for (const std::int64_t i : suyas) {
        const auto it = corte.planos.find(i);
        if (it == corte.planos.end() || it->second.suenan.empty()) {
            todos = false;
            continue;
        }
        alguno = true;
        double camara = 0.0;
        for (const auto& [a, b] : corte.camara_en(i, it->second.dur)) camara += b - a;
        if (camara > soundbench::MAX_HUECO_S) todos = false;
        // Green is what the other screens call synced: a recording placed to the frame as a whole.
        for (const Valor& q : it->second.suenan) {
            const auto r = ruta_de.find(q.obtener("archivo").texto_o(""));
            if (r == ruta_de.end() || soundbench::veredicto_de_archivo(fichas.obtener(r->second)) != "al_cuadro")
                todos = false;
        }
    }
    return todos ? "verde" : alguno ? "ambar" : "gris";
}

}  // namespace

std::string _mic(const std::vector<std::string>& archivos, const Valor& fa, const Valor& fichas, const Valor& usados,
                 const Valor& timeline) {
    // Both lists once per call, shared by every angle of the group.
    const auto usables = soundbench::audios_usables(fichas);
    if (const auto c = mic_en_corte(archivos, fichas, usables, timeline)) return *c;
    const auto aproximados = soundbench::audios_aproximados(fichas, fa);
    std::vector<Valor> piezas;
    for (const auto& f : archivos) piezas.push_back(_tramo(f, fa, usados.verdad() ? usados.obtener(f) : Valor()));
    std::vector<std::pair<double, std::vector<soundbench::Cobertura>>> caen;
    for (const Valor& p : piezas) caen.push_back(soundbench::cobertura(p, usables));

    const auto cubierta = [](const std::pair<double, std::vector<soundbench::Cobertura>>& c) {
        const auto& [dur, audios] = c;
        for (const auto& a : audios)
            if (soundbench::cubre(dur, a.cub)) return true;
        return !soundbench::encadenadas(dur, audios).empty();
    };
    // Green is what the other screens call synced: covered by recordings placed to the frame as a whole; one that
    // only its clips measured one by one placed is "not exactly synced", as the summary and the clocks say.
    const auto al_cuadro = [&](const std::pair<double, std::vector<soundbench::Cobertura>>& c) {
        std::pair<double, std::vector<soundbench::Cobertura>> x{c.first, {}};
        for (const auto& a : c.second)
            if (soundbench::veredicto_de_archivo(fichas.obtener(a.ruta)) == "al_cuadro") x.second.push_back(a);
        return cubierta(x);
    };
    if (!piezas.empty() && std::all_of(caen.begin(), caen.end(), al_cuadro)) return "verde";
    if (std::any_of(caen.begin(), caen.end(), [](const auto& c) { return !c.second.empty(); })) return "ambar";
    // Only when no placeable microphone falls anywhere, and up to the first angle an approximate one falls on.
    for (const Valor& p : piezas)
        if (!soundbench::cobertura(p, aproximados).second.empty()) return "ambar";
    return "gris";
}

}  // namespace vion::discursos
