// Why a clip was chosen, and the coverage report: the filmed files that gave no shot, with the dominant reason
// their pieces stayed out and their best discarded stretch.
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plan/cutlist.h"

namespace vion::cutlist {

namespace {

// A missing key and a null both read as 0.0, so a caller's threshold test treats an unmeasured
// value like a zero.
double numero(const Valor& r, std::string_view k) {
    const Valor* v = r.buscar(k);
    return (v == nullptr || v->es_nulo()) ? 0.0 : v->como_real();
}

// printf's %.<n>f in the C locale (the engine never changes LC_NUMERIC).
std::string fijo(double x, int decimales) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimales, x);
    return buf;
}

void linea(const std::string& texto) {
    const std::string l = herramientas::para_registro(texto) + "\n";
    std::fwrite(l.data(), 1, l.size(), stderr);
}

}  // namespace

// Phrases are added in a fixed order and joined with ", ". The score phrase has no condition, so
// the result is never empty: one face with motion 12 gives "caras visibles, movimiento suave,
// score=" and the total.
std::string build_clip_reason(const Valor& scene, const Valor& breakdown, std::string_view transcript_text) {
    std::vector<std::string> frases;
    if (numero(scene, "face_count") >= 1) frases.emplace_back("caras visibles");
    const double m = numero(scene, "motion_score");
    // Both ends belong to the gentle range: 5 and 30 give "movimiento suave", 30.1 gives
    // "movimiento activo", and anything under 5 adds no phrase.
    if (m >= 5 && m <= 30)
        frases.emplace_back("movimiento suave");
    else if (m > 30)
        frases.emplace_back("movimiento activo");
    const Valor regiones = scene.obtener("highlight_regions");
    if (regiones.es_lista() && !regiones.vacio()) {
        // Starts below any real score so that the first region replaces it; a region without a
        // score counts as 0.
        double mejor = -1e300;
        for (const Valor& r : regiones.elementos()) mejor = std::max(mejor, numero(r, "score"));
        if (mejor >= 0.7) frases.emplace_back("highlight de alta calidad");
    }
    if (!transcript_text.empty()) frases.emplace_back("audio relevante");
    frases.push_back("score=" + herramientas::str(breakdown.obtener("total", 0)));
    std::string out;
    for (std::size_t i = 0; i < frases.size(); ++i) out += (i ? ", " : "") + frases[i];
    return out;
}

// Walks the analysis in its own order and builds one row for each non-photo file that has scenes
// but no selected clip with segments.
Valor _tomas_sin_cobertura(const Valor& footage_analysis, const Valor& all_selected, const Valor& all_discards) {
    std::unordered_set<std::string> cubiertos;
    // Being selected is not enough: a clip whose segments are empty or missing leaves its file
    // uncovered and so in the report.
    for (const Valor& c : all_selected.elementos())
        if (c.obtener("segments").verdad()) cubiertos.insert(c["video_file"].como_texto());

    // The discards of each file, in log order, in one pass.
    std::unordered_map<std::string, std::vector<const Valor*>> por_archivo;
    // The map keeps pointers to the list's own elements, so all_discards must stay unchanged until
    // the rows are built. Discards without a text video_file belong to no file and are not
    // counted.
    for (const Valor& d : all_discards.elementos()) {
        const Valor vf = d.obtener("video_file");
        if (vf.es_texto()) por_archivo[vf.como_texto()].push_back(&d);
    }

    Valor out = Valor::lista();
    for (const auto& [vf, entrada] : footage_analysis.entradas()) {
        if (cubiertos.contains(vf) || entrada.obtener("type") == Valor("photo")) continue;
        const Valor escenas = entrada.obtener("scenes");
        if (!escenas.verdad()) continue;
        double filmado = 0.0;
        // The filmed length is the latest scene end, not a sum of scenes: scenes ending at 4 and
        // 9.5 give 9.5.
        for (const Valor& s : escenas.elementos()) filmado = std::max(filmado, numero(s, "end_time"));

        // A named empty list lets the conditional below bind a reference in both cases, without
        // copying a file's discards.
        static const std::vector<const Valor*> ninguno;
        auto it = por_archivo.find(vf);
        const auto& suyos = it == por_archivo.end() ? ninguno : it->second;
        // These two values stand when the file has no discards, and the log then prints "sin
        // candidatos" for the stretch as well.
        Valor motivo = "sin candidatos";
        Valor tramo;
        if (!suyos.empty()) {
            // The vector keeps the causes in order of appearance and the map gives each cause its
            // position, since the map's own order could not settle ties.
            std::vector<std::pair<Valor, int>> cuentas;  // first-counted order
            std::unordered_map<Valor, std::size_t> donde;
            const Valor* mejor = nullptr;
            double mayor = 0.0;
            for (const Valor* d : suyos) {
                const Valor det = d->obtener("detail");
                // The specific detail is counted when there is one; the broader reason only stands
                // in for an empty detail.
                const Valor clave = det.verdad() ? det : d->obtener("reason");
                auto [p, nuevo] = donde.try_emplace(clave, cuentas.size());
                if (nuevo)
                    cuentas.emplace_back(clave, 1);
                else
                    ++cuentas[p->second].second;
                const double dur = numero(*d, "duration");
                // The best stretch is the longest, whatever its score. The null test takes the
                // first discard even at duration 0, so the pointer is set before it is read below;
                // equal durations keep the earlier one.
                if (mejor == nullptr || dur > mayor) {
                    mejor = d;
                    mayor = dur;
                }
            }
            // Only a strictly larger count takes over, so ties go to the cause seen first: A, B,
            // B, A reports A.
            const auto* dominante = &cuentas.front();
            for (const auto& c : cuentas)
                if (c.second > dominante->second) dominante = &c;
            motivo = dominante->first;
            tramo = Valor::lista({mejor->obtener("start"), mejor->obtener("end")});
        }
        out.agregar(Valor::mapa({{"video_file", vf},
                                 {"duracion_filmada", herramientas::redondear(filmado, 1)},
                                 {"descartes", static_cast<std::int64_t>(suyos.size())},
                                 {"motivo", motivo},
                                 {"mejor_tramo", tramo}}));
    }
    return out;
}

void _log_cobertura(const Valor& sin_cobertura) {
    if (sin_cobertura.vacio()) {
        linea("\n  [Cobertura] todas las tomas aportaron al menos un plano");
        return;
    }
    linea("\n  [Cobertura] " + std::to_string(sin_cobertura.tamano()) +
          " toma(s) NO aportaron ningún plano — revisalas:");
    for (const Valor& r : sin_cobertura.elementos()) {
        const std::string vf = r["video_file"].como_texto();
        const auto barra = vf.find_last_of('/');
        std::string l = "      " + (barra == std::string::npos ? vf : vf.substr(barra + 1)) + "  (" +
                        fijo(r["duracion_filmada"].como_real(), 0) +
                        "s filmados)  motivo: " + herramientas::str(r["motivo"]) + "  ·  mejor tramo: ";
        const Valor& t = r["mejor_tramo"];
        // Past this test the stretch is read as a pair, so a list that is not empty must hold both
        // start and end.
        if (t.es_nulo() || (t.es_lista() && t.vacio())) {
            l += "sin candidatos";
        } else {
            // A bound that is not a number prints as "?", so a discard logged without times still
            // gets its line.
            auto uno = [](const Valor& x) { return x.es_numero() ? fijo(x.como_real(), 1) : std::string("?"); };
            l += uno(t[0]) + "-" + uno(t[1]) + "s";
        }
        linea(l);
    }
}

}  // namespace vion::cutlist
