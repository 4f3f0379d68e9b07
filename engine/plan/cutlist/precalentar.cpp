// Quality and people measured ahead of time, so that the per-clip decisions find them cached, the pre-warm run
// that only fills the caches, and the live view of each decision.
#include <algorithm>
#include <exception>
#include <string>

#include "analysis/rushscan.h"
#include "analysis/shotsense.h"
#include "core/config.h"
#include "core/vista.h"
#include "plan/cutlist.h"
#include "plan/cutlist/interno.h"

namespace vion::cutlist {

namespace {

using herramientas::redondear;

// A clip without "segments", or with something other than a list there, yields an empty list, so
// callers can loop over the result without checking it first.
Valor segmentos(const Valor& clip) {
    const Valor s = clip.obtener("segments");
    return s.es_lista() ? s : Valor::lista();
}

void log(const std::string& linea, bool flush = false) { rushscan::tprint(linea, rushscan::Impresion{.flush = flush}); }

}  // namespace

// Yields one request per segment of each clip that is not a photo. Speech clips are included here,
// unlike in pedidos_personas, and repeated stretches are kept as they come.
std::vector<PedidoTramo> _tramos_a_perfilar(const Valor& all_selected) {
    std::vector<PedidoTramo> out;
    for (const auto& c : all_selected.elementos()) {
        if (c.obtener("is_photo").verdad()) continue;
        const std::string& vf = c["video_file"].como_texto();
        const Valor segs = segmentos(c);
        for (const auto& s : segs.elementos())
            out.emplace_back(vf, s["start"].como_real(), s["end"].como_real());
    }
    return out;
}

// Chooses the instants at which people are worth detecting. Each segment's profile is read through
// _perfil, and only a shake strictly above level1_no_person_max_shake qualifies; a missing shake
// counts as 0.0. The instants come from _tiempos_persona, the same source _person_prominence loops
// over, so both must keep using it for the boxes measured here to be the ones asked for later.
std::vector<std::pair<std::string, double>> detail::pedidos_personas(const Valor& all_selected) {
    std::vector<std::pair<std::string, double>> out;
    const auto& sin_gente = estado().sin_gente;
    for (const auto& c : all_selected.elementos()) {
        if (c.obtener("is_photo").verdad() || c.obtener("is_speech").verdad()) continue;
        const std::string& vf = c["video_file"].como_texto();
        if (sin_gente.count(vf)) continue;
        const Valor segs = segmentos(c);
        for (const auto& s : segs.elementos()) {
            const Valor p = _perfil(vf, s["start"].como_real(), s["end"].como_real());
            if (!p.es_mapa() || p.vacio()) continue;
            // The table's own limit: no factor or moment moves it here.
            if (!(p.obtener("shake").numero_o(0.0) > config::CLIPINT.level1_no_person_max_shake)) continue;
            for (const double t : _tiempos_persona(s)) out.emplace_back(vf, t);
        }
    }
    return out;
}

std::int64_t _medir_personas_por_adelantado(const Valor& all_selected) {
    const std::int64_t n = shotsense::person_boxes_many(detail::pedidos_personas(all_selected));
    if (n != 0) log("  [Personas] " + std::to_string(n) + " fotograma(s) detectados en paralelo", true);
    return n;
}

Valor _precalentar_calidad(const Valor& all_selected, int lote) {
    const auto pedidos = _tramos_a_perfilar(all_selected);
    const std::size_t total = pedidos.size();
    // A batch size of zero or less becomes 1, since a step of 0 would keep the loop below from
    // ever advancing.
    const auto paso = static_cast<std::size_t>(std::max(1, lote));
    std::int64_t hechos = 0;
    for (std::size_t i = 0; i < total; i += paso) {
        // The last batch may be short: 10 requests with lote 4 give the ranges 0-4, 4-8 and 8-10.
        const std::size_t fin = std::min(i + paso, total);
        hechos += shotsense::profile_many(
            {pedidos.begin() + static_cast<std::ptrdiff_t>(i), pedidos.begin() + static_cast<std::ptrdiff_t>(fin)});
        // On disk after every batch: a stop loses at most the batch under way.
        shotsense::save_profile_cache();
        log("  [Precalentado] " + std::to_string(fin) + "/" + std::to_string(total));
    }
    log("  [Precalentado] " + std::to_string(hechos) + " tramo(s) medidos y guardados");
    std::int64_t personas = 0;
    // People come after the quality batches because choosing their instants reads the profile of
    // each segment. A failure here is logged and the quality counts are still returned; only a
    // stop request is passed on.
    try {
        personas = _medir_personas_por_adelantado(all_selected);
        shotsense::save_profile_cache();
    } catch (const std::exception& e) {
        if (detail::es_parada(e)) throw;
        log(std::string("  [Precalentado] personas no medidas (") + e.what() + ")");
    }
    return Valor::mapa(
        {{"precalentado", hechos}, {"tramos", static_cast<std::int64_t>(total)}, {"personas", personas}});
}

void _vista_decision(const Valor& clip, const Valor& descartes, bool cae) {
    if (clip.obtener("is_photo").verdad()) return;
    const Valor vfv = clip.obtener("video_file");
    if (!vfv.es_texto() || vfv.como_texto().empty()) return;
    const std::string& vf = vfv.como_texto();
    const Valor segs = segmentos(clip);
    // These bounds stand in when the clip carries no scene_start or scene_end: the start of the
    // first segment and the end of the last, or 0.0 when there are no segments.
    const auto primero = [&](const char* k) { return segs.vacio() ? 0.0 : segs[0][k].como_real(); };
    const auto ultimo = [&](const char* k) { return segs.vacio() ? 0.0 : segs[-1][k].como_real(); };
    const double ini = clip.contiene("scene_start") ? clip["scene_start"].como_real() : primero("start");
    const double fin = clip.contiene("scene_end") ? clip["scene_end"].como_real() : ultimo("end");
    Valor afuera = Valor::lista();
    const Valor* d = nullptr;
    for (const auto& x : descartes.elementos()) {
        if (!x.contiene("start")) continue;
        // Keeps the first discard that has a time, while afuera gathers all the timed ones. The
        // pointer refers into descartes, so it holds only as long as that value does.
        if (!d) d = &x;
        afuera.agregar(Valor::lista({redondear(x["start"].como_real(), 2), redondear(x["end"].como_real(), 2)}));
    }
    const eventos::Campos tramo = {{"desde", redondear(ini, 2)}, {"hasta", redondear(fin, 2)}, {"afuera", afuera}};
    eventos::Campos datos;
    double t = 0.0;
    // A dropped clip is shown at the midpoint of its first timed discard: 3.0 to 5.0 gives 4.0.
    // Without a timed discard there is no instant to show, and nothing is sent.
    if (cae || segs.vacio()) {
        if (!d) return;
        t = ((*d)["start"].como_real() + (*d)["end"].como_real()) / 2;
        const Valor det = d->obtener("detail");
        datos = {{"decision", "afuera"}, {"motivo", det.verdad() ? det : d->obtener("reason")}};
    } else {
        const Valor& s = segs[0];
        t = (s["start"].como_real() + s["end"].como_real()) / 2;
        datos = {{"decision", "elegido"},
                 {"entra", redondear(s["start"].como_real(), 2)},
                 {"sale", redondear(s["end"].como_real(), 2)}};
    }
    datos.insert(datos.end(), tramo.begin(), tramo.end());
    vista::plano(vf, t, datos);
}

}  // namespace vion::cutlist
