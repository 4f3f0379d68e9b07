// The pass: frames of each candidate scene through the person detector, the presence stored in the scene.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "analysis/rushscan.h"
#include "analysis/rushscan/calidad.h"
#include "analysis/shotsense.h"
#include "analysis/voicevet/interno.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "core/metraje.h"
#include "core/plataforma.h"
#include "core/proyecto.h"

namespace vion::voicevet {

namespace fs = std::filesystem;

namespace {

// Scores how present a speaker is in each candidate scene and stores the result in
// footage_analysis.json. ensure_speaker_presence reads the analysis and the transcripts, selects
// the scenes still to score and has _sample_person_boxes decode a few frames of each and run the
// person detector on them. The scores go into scene records shared with the loaded analysis, which
// is written back once, after the loop. _main wraps the pass as a command and turns its outcome
// into an exit code.
void linea(const std::string& s) {
  const std::string t = herramientas::para_registro(s) + "\n";
  std::fwrite(t.data(), 1, t.size(), stdout);
  std::fflush(stdout);
}

// Releases the capture however the sampling ends (a detector failure unwinds through here).
struct Soltar {
  // Held by reference, so the guard must be declared after the capture it releases, to be
  // destroyed before it.
  cv::VideoCapture& cap;
  ~Soltar() { cap.release(); }
};

}  // namespace

std::vector<std::int64_t> _indices_muestra(double start, double end, int n_frames, double fps) {
  if (fps == 0) fps = 25.0;
  // At least half a second is sampled, even when the end is missing or before the start. Scene 10
  // to 14 with 4 frames at 25 fps gives the times 10.5, 11.5, 12.5 and 13.5, hence frames 262,
  // 287, 312 and 337.
  const double span = std::max(0.5, end - start);
  std::vector<std::int64_t> out;
  for (int i = 0; i < n_frames; ++i) {
    const double t = start + span * (i + 0.5) / n_frames;
    out.push_back(static_cast<std::int64_t>(std::trunc(t * fps)));
  }
  return out;
}

std::pair<int, int> _tamano_para_puntuar(int cap_w, int cap_h, int cuadro_w, int cuadro_h) {
  // Both sides must be known; if one is 0 the pair is taken from the frame, so the two sources are
  // never mixed.
  if (cap_w > 0 && cap_h > 0) return {cap_w, cap_h};
  return {cuadro_w, cuadro_h};
}

Muestra _sample_person_boxes(const std::string& video_path, double start, double end, int n_frames) {
  // Counted before the opening, so that a failed one counts too.
  config::contar_apertura("personas");
  // The footage held open and opened by the open file: what took its name since the probe is not read.
  const plataforma::Metraje metraje(video_path);
  // `metraje` is declared before the capture and so stays open until the capture is gone.
  cv::VideoCapture cap = metraje ? cv::VideoCapture(metraje.nombre()) : cv::VideoCapture();
  Soltar soltar{cap};
  // An empty Muestra has no box lists at all, which the caller reads as "not examined" rather than
  // as "nobody seen".
  if (!cap.isOpened()) return {};
  double fps = cap.get(cv::CAP_PROP_FPS);
  if (fps == 0) fps = 25.0;
  const int cap_w = static_cast<int>(cap.get(cv::CAP_PROP_FRAME_WIDTH));
  const int cap_h = static_cast<int>(cap.get(cv::CAP_PROP_FRAME_HEIGHT));
  detector::Detector& det = rushscan::_get_detr_model();

  const auto indices = _indices_muestra(start, end, n_frames, fps);
  std::vector<cv::Mat> cuadros;
  bool listos = false;
  // The batch decoder is given ascending frame numbers only. When the order is otherwise, or it
  // returns nothing, the loop below seeks frame by frame on the open capture.
  if (std::is_sorted(indices.begin(), indices.end())) {
    if (auto av = shotsense::_cuadros_av(video_path, indices, fps)) {
      cuadros = std::move(*av);
      listos = true;
    }
  }
  if (!listos) {
    for (const auto i : indices) {
      cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(i));
      cv::Mat f;
      // A frame that cannot be read is skipped, so the share is taken over the frames decoded:
      // with 6 of 8 read and 3 passing, the presence is 0.5.
      if (config::leer(cap, f) && !f.empty()) cuadros.push_back(f.clone());
    }
  }
  cap.release();

  Muestra m;
  std::vector<Cajas> por_cuadro;
  cv::Mat rgb;
  for (const cv::Mat& f : cuadros) {
    // OpenCV decodes to BGR, while the detector is handed RGB; without the swap red and blue would
    // trade places.
    cv::cvtColor(f, rgb, cv::COLOR_BGR2RGB);
    Cajas cajas;
    for (const auto& d : rushscan::personas_en(det, rgb, config::SPEAKER.detr_threshold))
      if (d.class_id == PERSON_CLASS_ID) cajas.push_back({d.x1, d.y1, d.x2, d.y2});
    // Added even when empty: a frame without persons must count in the share, or the presence
    // would come out too high.
    por_cuadro.push_back(std::move(cajas));
  }
  if (por_cuadro.empty()) return {};
  const auto [w, h] = _tamano_para_puntuar(cap_w, cap_h, cuadros.front().cols, cuadros.front().rows);
  m.per_frame_boxes = std::move(por_cuadro);
  m.width = w;
  m.height = h;
  return m;
}

int ensure_speaker_presence(const fs::path& ai_dir, bool force,
                            const std::function<void(std::int64_t, std::int64_t)>& avance) {
  const fs::path fa_path = ai_dir / "footage_analysis.json";
  const fs::path tr_path = ai_dir / "transcripts.json";
  if (!fs::exists(fa_path)) {
    linea("  [Speaker] footage_analysis.json not found — run rushscan first");
    return 0;
  }
  if (!fs::exists(tr_path)) {
    linea("  [Speaker] transcripts.json missing — skipping (strict fallback rules apply downstream)");
    return 0;
  }
  Valor fa = herramientas::json_leer(plataforma::leer_texto(fa_path));
  const Valor tr = herramientas::json_leer(plataforma::leer_texto(tr_path));

  const auto candidatos = find_candidates(fa, tr);
  std::vector<std::pair<std::string, Valor>> pendientes;
  // The test is for the key, not its value, so a stored 0.0 counts as done and is computed again
  // only with `force`.
  for (const auto& c : candidatos)
    if (force || !c.second.contiene("speaker_presence")) pendientes.push_back(c);
  linea("  [Speaker] " + std::to_string(candidatos.size()) + " escena(s) candidatas, " +
        std::to_string(pendientes.size()) + " por calcular");

  int hechos = 0;
  std::int64_t vistos = 0;
  const auto total = static_cast<std::int64_t>(pendientes.size());
  for (auto& [vp, escena] : pendientes) {
    // Counting in a destructor moves the bar on every way out of the iteration, including both
    // `continue` lines below. It must therefore stay ahead of them.
    struct Contar {
      const std::function<void(std::int64_t, std::int64_t)>& f;
      std::int64_t& n;
      std::int64_t total;
      ~Contar() {
        if (f) f(++n, total);
      }
    } contar{avance, vistos, total};
    std::error_code ec;
    // With the error code, a path that cannot be queried does not throw; the scene is passed over
    // without a score, and a later run will pick it up.
    if (!fs::exists(vp, ec)) continue;
    const Muestra m = _sample_person_boxes(vp, escena.obtener("start_time").numero_o(0.0),
                                           escena.obtener("end_time").numero_o(0.0), config::SPEAKER.n_frames);
    // No frame at all: no score, so that the next build tries the scene again.
    if (!m.per_frame_boxes) continue;
    const double presencia = scene_speaker_presence(*m.per_frame_boxes, m.width, m.height);
    // `escena` is a handle on the record inside `fa`, so this also changes what is written below.
    // If find_candidates returned separate copies, the scores would be lost.
    escena.poner("speaker_presence", presencia);
    ++hechos;
    linea("    " + fs::path(vp).filename().string() + " escena " + herramientas::str(escena.obtener("scene_index")) +
          ": speaker_presence=" + herramientas::repr_real(presencia));
  }
  // One write after the loop: an exception midway leaves the file as it was, without the scores
  // computed so far, and a pass that scored nothing does not touch it.
  if (hechos > 0) {
    herramientas::OpcionesJson como;
    como.indent = 2;
    herramientas::escribir_json(fa_path, fa, como);
  }
  linea("  [Speaker] " + std::to_string(hechos) + " score(s) escritos");
  return hechos;
}

int _main(const std::vector<std::string>& argv) {
  herramientas::LineaDeOrdenes orden;
  orden.programa = "voicevet";
  orden.descripcion = "Compute speaker_presence for speech-candidate scenes";
  orden.argumentos = {
      {"ai_dir", herramientas::ClaseArgumento::posicional, "folder containing footage_analysis.json + transcripts.json", "", ""},
      {"--force", herramientas::ClaseArgumento::bandera, "recompute cached scores", "", ""},
  };
  Valor args;
  try {
    // Parsing can ask to end the program by throwing SalidaPedida; the code it carries becomes the
    // exit code.
    args = herramientas::leer_argumentos(orden, argv);
  } catch (const herramientas::SalidaPedida& e) {
    return e.codigo();
  }
  const fs::path ai_dir = proyecto::absoluta(args["ai_dir"].como_texto());
  // Tested here as well because the pass reports a missing analysis by returning 0, which could
  // not be told from a run with nothing to score. Missing transcripts still end with exit code 0.
  if (!fs::exists(ai_dir / "footage_analysis.json")) {
    linea("ERROR: footage_analysis.json not found — run rushscan first");
    return 1;
  }
  try {
    ensure_speaker_presence(ai_dir, args["force"].bool_o(false));
  } catch (const std::exception& e) {
    // Flushed first so that the progress lines come out before the error, which goes to the other
    // stream.
    std::fflush(stdout);
    std::cerr << "ERROR: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace vion::voicevet
