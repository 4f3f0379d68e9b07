// Doubtful clips placed by their sound: each is heard against the first sure clip of every session and moves to
// the one it sounds most like, when the likeness is high enough.
#include <vector>

#include "analysis/datesplit/interno.h"

namespace vion::datesplit {
namespace {

// The rate the layer decodes at, which the likeness is told.
constexpr int SR = 16000;
static_assert(SR == sync::SR, "the layer's excerpts must come at the rate the likeness is told");

}  // namespace

void _refine_with_audio(Valor& assignments, const Valor&, const std::vector<std::string>& uncertain_clips,
                        const sync::Modulo& modulo) {
    if (!modulo._extract_audio || !modulo._rms_correlate) {
        depurar("[session] sync unavailable — skipping audio refinement");
        return;
    }
    // Anchors are fixed before any clip moves: a refined clip never becomes one.
    std::vector<std::pair<std::int64_t, std::string>> anchors;
    for (const auto& [path, r] : assignments.entradas()) {
        if (r["uncertain"].verdad()) continue;
        const std::int64_t s = r["session_index"].entero_o(0);
        bool ya = false;
        for (const auto& a : anchors) ya = ya || a.first == s;
        if (!ya) anchors.emplace_back(s, path);
    }
    if (anchors.size() < 2) return;

    std::vector<std::pair<std::int64_t, std::vector<float>>> anchor_audio;
    for (const auto& [s, path] : anchors) {
        std::vector<float> a = modulo._extract_audio(path, AUDIO_SESSION_DETECT_DURATION_S);
        if (!a.empty()) anchor_audio.emplace_back(s, std::move(a));
    }
    if (anchor_audio.size() < 2) return;

    for (const std::string& path : uncertain_clips) {
        const std::vector<float> audio = modulo._extract_audio(path, AUDIO_SESSION_DETECT_DURATION_S);
        if (audio.empty()) continue;
        std::optional<std::int64_t> best_session;
        double best_score = 0.0;
        for (const auto& [s, ref] : anchor_audio) {
            const double score = modulo._rms_correlate(ref, audio, SR).second;
            // Strictly greater: equal scores keep the earlier anchor, and 0 or below never wins.
            if (score > best_score) {
                best_session = s;
                best_score = score;
            }
        }
        if (!best_session || best_score < SESSION_CONFIDENCE_WARN) continue;
        Valor& r = assignments[path];
        const Valor old_index = r["session_index"];
        r.poner("session_index", *best_session);
        r.poner("confidence", herramientas::redondear(best_score, 3));
        r.poner("uncertain", false);
        r["signals"].agregar("audio(→" + std::to_string(*best_session) + ",conf=" + fijo(best_score, 2) + ")");
        if (!(old_index == Valor(*best_session)))
            informar("[session] Audio refined " + nombre_de(path) + ": session_" + herramientas::str(old_index) +
                     "→session_" + std::to_string(*best_session) + " (conf=" + fijo(best_score, 2) + ")");
    }
}

}  // namespace vion::datesplit
