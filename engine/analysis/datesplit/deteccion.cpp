// The detection: the global gap split decides each clip's session, the per-camera evidence moves only its
// confidence and doubt, and the sound of doubtful clips may move them afterwards.
#include <algorithm>
#include <cmath>

#include "analysis/datesplit/interno.h"

namespace vion::datesplit {

Valor _fuse_clip(const Valor& entrada, const Valor& inicial, const Valor& cam_session, const Valor& seq_session) {
    const std::int64_t session_idx = inicial.obtener("session_index", 0).entero_o(0);
    const double ts_conf = inicial.obtener("ts_confidence", 0.0).numero_o(0.0);
    Valor signals = Valor::lista();
    double evidence = 0.0;

    const Valor fuente = entrada.obtener("time_source", "mtime");
    const std::string ts_source = fuente.es_texto() ? fuente.como_texto() : herramientas::str(fuente);
    // A time from the file's modification date counts for less than one from the recording's own metadata.
    const double ts_weight = ts_source == "mtime" ? 0.15 : 0.5;
    if (ts_conf > 0) {
        evidence += ts_conf * ts_weight;
        signals.agregar("ts(src=" + ts_source + ",conf=" + fijo(ts_conf, 2) + ")");
    }
    if (!cam_session.es_nulo()) {
        if (cam_session == Valor(session_idx)) {
            evidence += 0.3;
            signals.agregar("cam_gap_agree");
        } else {
            evidence -= 0.1;
            signals.agregar("cam_gap_conflict(→" + herramientas::str(cam_session) + ")");
        }
    }
    if (!seq_session.es_nulo()) {
        if (seq_session == Valor(session_idx)) {
            evidence += 0.1;
            signals.agregar("seq_agree");
        } else {
            signals.agregar("seq_conflict(→" + herramientas::str(seq_session) + ")");
        }
    }
    // The absolute value, not a clamp at 0: kept as the detector has always weighed it.
    const double confidence = std::min(std::abs(evidence), 1.0);
    bool uncertain = confidence < SESSION_CONFIDENCE_WARN;
    if (!uncertain)
        for (const Valor& s : signals.elementos())
            if (s.como_texto().find("conflict") != std::string::npos) uncertain = true;
    return Valor::mapa({{"session_index", session_idx},
                        {"confidence", herramientas::redondear(confidence, 3)},
                        {"signals", signals},
                        {"uncertain", uncertain}});
}

Valor detect_sessions(const Valor& footage_analysis, double gap_h,
                      const std::optional<std::filesystem::path>& override_file, const sync::Modulo& modulo) {
    // The videos, in record order, the entries themselves.
    Valor video_clips = Valor::mapa();
    if (footage_analysis.es_mapa())
        for (const auto& [path, entrada] : footage_analysis.entradas())
            if (entrada.obtener("type") == Valor("video")) video_clips.poner(path, entrada);
    Valor assignments = Valor::mapa();
    if (video_clips.vacio()) return assignments;

    // Every video already placed (a days manifest): those sessions as they are.
    bool todas = true;
    for (const auto& [path, entrada] : video_clips.entradas())
        if (!entrada.contiene("session_index")) todas = false;
    if (todas) {
        for (const auto& [path, entrada] : video_clips.entradas())
            assignments.poner(path, Valor::mapa({{"session_index", entrada["session_index"]},
                                                 {"confidence", entrada.obtener("session_confidence", 1.0)},
                                                 {"signals", Valor::lista({"manifest"})},
                                                 {"uncertain", false}}));
        return assignments;
    }

    // The user's split replaces every automatic evidence.
    if (override_file && !override_file->empty()) {
        std::error_code ec;
        if (std::filesystem::exists(*override_file, ec)) return _apply_override(video_clips, *override_file);
    }

    // Clips without a time sort first, as time 0; equal times keep record order.
    const double gap_s = gap_h * 3600.0;
    Clips clips_sorted;
    for (const auto& [path, entrada] : video_clips.entradas()) clips_sorted.emplace_back(path, entrada);
    std::stable_sort(clips_sorted.begin(), clips_sorted.end(),
                     [](const Clip& a, const Clip& b) { return inicio_de(a.second) < inicio_de(b.second); });
    const std::vector<double> boundaries = _find_global_boundaries(clips_sorted, gap_s);
    const Valor initial_assign = _assign_by_boundaries(clips_sorted, boundaries, gap_s);
    const Valor cam_gap = _cam_gap_signals(video_clips, gap_s);
    const Valor seq_gap = _sequence_signals(video_clips);

    // Fusion, in record order.
    std::vector<std::string> uncertain_clips;
    for (const auto& [path, entrada] : video_clips.entradas()) {
        Valor r = _fuse_clip(entrada, initial_assign.obtener(path), cam_gap.obtener(path), seq_gap.obtener(path));
        if (r["uncertain"].verdad()) uncertain_clips.push_back(path);
        assignments.poner(path, r);
    }

    // The sound can only help where there is more than one session.
    std::int64_t mayor = 0;
    for (const auto& [path, r] : assignments.entradas()) mayor = std::max(mayor, r["session_index"].entero_o(0));
    if (!uncertain_clips.empty() && mayor + 1 > 1) _refine_with_audio(assignments, video_clips, uncertain_clips, modulo);

    // Only the clips still in doubt after the sound was heard.
    for (const std::string& path : uncertain_clips) {
        const Valor& r = assignments[path];
        if (!r["uncertain"].verdad()) continue;
        avisar("[session] Low-confidence assignment: " + nombre_de(path) + " → session_" +
               herramientas::str(r["session_index"]) + " (" + fijo(r["confidence"].numero_o(0.0), 2) +
               "). Use session_split.json to override.");
    }
    return assignments;
}

}  // namespace vion::datesplit
