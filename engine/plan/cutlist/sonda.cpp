// The speech candidate probe: the spoken scenes of the analysis turned straight into the candidates file, and the
// strongest stretch of each candidate copied back onto the finished plan.
#include <algorithm>
#include <string>
#include <utility>

#include "plan/cutlist.h"
#include "analysis/discursos.h"

namespace vion::cutlist {

namespace {

// A scene without a `start_time` therefore counts from 0 instead of failing.
double o_cero(const Valor& r, std::string_view k) {
    const Valor* v = r.buscar(k);
    return (v == nullptr || v->es_nulo()) ? 0.0 : v->como_real();
}

}  // namespace

// Builds a map from file to its spoken scenes. A file with no analysis, no scenes or no spoken
// scene gets no key, so each list in the result holds at least one scene.
Valor _escenas_habladas(const Valor& footage_analysis, const Valor& transcripts, const PorTexto<double>& voz,
                        const std::vector<std::string>& archivos) {
    Valor mapa = Valor::mapa();
    for (const auto& vf : archivos) {
        const Valor entrada = footage_analysis.obtener(vf);
        if (!entrada.verdad()) continue;
        const Valor escenas = entrada.obtener("scenes");
        if (!escenas.verdad()) continue;
        Valor tr = transcripts.obtener(vf);
        // A file without a transcript is still examined: its scenes are judged with whatever text
        // an empty transcript gives, plus the voice value and the microphone.
        if (!tr.verdad()) tr = Valor::mapa();
        // Stays empty when the file has no voice value, which keeps "not measured" apart from a
        // measured 0.0.
        std::optional<double> v;
        if (auto it = voz.find(vf); it != voz.end()) v = it->second;
        const std::optional<std::string> mic = estado().microfono(vf);
        Valor habladas = Valor::lista();
        for (const Valor& s : escenas.elementos()) {
            const std::string texto =
                _txt(vf, get_transcript_for_time(tr, o_cero(s, "start_time"), o_cero(s, "end_time")));
            if (_is_speech_scene(s, texto, v, mic)) habladas.agregar(s);
        }
        if (!habladas.vacio()) mapa.poner(vf, habladas);
    }
    return mapa;
}

// Each spoken scene becomes one clip that runs on to the file's end, while `estimated_duration`
// keeps the scene's own length. With scenes 0–10, 10–25 (spoken) and 25–60, the clip goes from 10
// to 60 with a duration of 15. Clips of one file can therefore overlap, and out minus in is not
// their duration.
Valor _sonda_discursos(const Valor& footage_analysis, const Valor& transcripts, const PorTexto<double>& voz,
                       const std::vector<std::string>& archivos, const std::filesystem::path& data_folder) {
    const Valor habladas = _escenas_habladas(footage_analysis, transcripts, voz, archivos);
    Valor clips = Valor::lista();
    for (const auto& [vf, escenas] : habladas.entradas()) {
        // Every probe clip of a file ends where the analysis sees the file end.
        double fin = 0.0;
        // Goes through all the file's scenes, not just the spoken ones, since the last scene may
        // have no speech.
        for (const Valor& s : footage_analysis[vf]["scenes"].elementos()) fin = std::max(fin, o_cero(s, "end_time"));
        for (const Valor& s : escenas.elementos()) {
            const double a = o_cero(s, "start_time"), b = o_cero(s, "end_time");
            const Valor rot = s.obtener("video_rotation");
            clips.agregar(Valor::mapa({{"video_file", vf},
                                       {"is_speech", true},
                                       {"in_point", herramientas::redondear(a, 3)},
                                       {"out_point", herramientas::redondear(std::max(fin, b), 3)},
                                       {"estimated_duration", herramientas::redondear(b - a, 3)},
                                       {"video_rotation", rot.es_nulo() ? Valor(0) : rot}}));
        }
    }
    // Called even when no clip was found, so the writer also receives the empty list.
    return _write_speech_candidates(clips, transcripts, data_folder, footage_analysis);
}

// Changes the timeline's entries in place and needs the candidates to be on disk already; with
// none to read, the plan stays as it is.
void _copiar_potente(Valor& timeline, const std::filesystem::path& data_folder) {
    const Valor candidatos = discursos::leer_candidatos(data_folder);
    if (candidatos.es_nulo()) return;
    PorTexto<Valor> potente;
    for (const Valor& c : candidatos.elementos()) {
        const Valor p = c.obtener("potente");
        // The key is the file alone, so when several candidates of one file carry a stretch the
        // last one wins, and every speech entry of that file gets it whatever its own in and out
        // points.
        if (p.verdad()) potente[c["video_file"].como_texto()] = p;
    }
    if (potente.empty()) return;
    for (Valor& e : timeline.elementos()) {
        if (!e.obtener("is_speech").verdad()) continue;
        auto it = potente.find(std::as_const(e)["video_file"].como_texto());
        // A speech entry whose file has no stretch is not touched, so a `potente` it already had
        // stays.
        if (it != potente.end()) e.poner("potente", it->second);
    }
}

}  // namespace vion::cutlist
