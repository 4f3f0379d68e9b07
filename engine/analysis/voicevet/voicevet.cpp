// The pure part of the check: a frame's speaker score, a scene's presence share and the candidate scenes.
#include "analysis/voicevet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/config.h"
#include "speech/voicekit.h"

namespace vion::voicevet {

// Scores the person with the largest box: a size factor times a centring factor, both from 0 to 1.
// The negated comparisons also turn away a NaN frame size, so the divisions below have a positive
// divisor.
double frame_speaker_score(const Cajas& person_boxes, double frame_w, double frame_h) {
  if (person_boxes.empty() || !(frame_w > 0) || !(frame_h > 0)) return 0.0;
  const Caja* mayor = &person_boxes.front();
  auto area = [](const Caja& b) { return (b[2] - b[0]) * (b[3] - b[1]); };
  // The comparison is strict, so of equally large boxes the first one stands.
  for (const auto& b : person_boxes)
    if (area(b) > area(*mayor)) mayor = &b;
  const auto& b = *mayor;
  // A box inverted on one axis has a negative area and counts as size 0.
  const double parte = std::max(0.0, area(b)) / (frame_w * frame_h);
  const double tam = std::min(1.0, parte / config::SPEAKER.min_size_frac);
  const double cx = (b[0] + b[2]) / 2.0 / frame_w;
  // Only the horizontal offset matters. In a frame 1920 wide, a box from 480 to 960 has cx 0.375,
  // which is 0.125 off the middle; the factor falls linearly and reaches 0 at center_tol.
  const double centro = std::max(0.0, 1.0 - std::fabs(cx - 0.5) / config::SPEAKER.center_tol);
  return tam * centro;
}

double scene_speaker_presence(const std::vector<Cajas>& per_frame_boxes, double frame_w, double frame_h) {
  if (per_frame_boxes.empty()) return 0.0;
  std::size_t hits = 0;
  for (const auto& cajas : per_frame_boxes)
    if (frame_speaker_score(cajas, frame_w, frame_h) >= config::SPEAKER.frame_pass) ++hits;
  // Frames without boxes stay in the divisor: 2 passing frames of 3 give 0.667.
  return herramientas::redondear(static_cast<double>(hits) / static_cast<double>(per_frame_boxes.size()), 3);
}

std::vector<std::pair<std::string, Valor>> find_candidates(const Valor& footage_analysis, const Valor& transcripts) {
  std::vector<std::pair<std::string, Valor>> out;
  if (!footage_analysis.es_mapa()) throw std::invalid_argument("el análisis de material no es un objeto JSON");
  if (!transcripts.es_mapa()) throw std::invalid_argument("las transcripciones no son un objeto JSON");
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& [path, entrada] : footage_analysis.entradas()) {
    if (!entrada.es_mapa()) continue;
    const Valor tr = transcripts.obtener(path, Valor::mapa());
    if (!tr.obtener("segments").verdad()) continue;
    // The text of the whole clip decides the Hebrew exemption before any scene is looked at.
    const auto [palabras, texto] = voicekit::words_in_range(tr, 0.0, inf);
    (void)palabras;
    // Hebrew blessings and toasts are short and among the event's key moments: exempt from both minimums.
    const bool hebreo = voicekit::is_hebrew_text(texto);
    if (!hebreo && voicekit::voice_seconds_in_range(tr) < config::SPEAKER.voice_min_seconds) continue;
    const Valor escenas = entrada.obtener("scenes");
    if (!escenas.es_lista()) continue;
    for (const Valor& s : escenas.elementos()) {
      if (!s.es_mapa() || s.obtener("is_photo").verdad()) continue;
      const auto [wc, t] = voicekit::words_in_range(tr, s.obtener("start_time").numero_o(0.0),
                                                    s.obtener("end_time").numero_o(0.0));
      // A scene with Hebrew of its own is exempt here even when the clip as a whole is not, but
      // that clip has already had to pass the voice minimum.
      if (!hebreo && !voicekit::is_hebrew_text(t) && wc < config::SPEAKER.min_words) continue;
      out.emplace_back(path, s);
    }
  }
  return out;
}

}  // namespace vion::voicevet
