// Frames by index and by window: the fast path, then the exact reader (held to OpenCV's pixels by
// one comparison per kind of file), then OpenCV's own grab loop, which never declines.
#include <cmath>
#include <filesystem>

#include "analysis/shotsense.h"
#include "core/pool.h"
#include "analysis/shotsense/interno.h"
#include "core/config.h"

namespace vion::shotsense {

// Process-wide memory of the exact reader. AV_NO maps a file to the reason it was declined, which
// keeps it from being tried again; AV_OK holds the signatures whose first frame already matched
// OpenCV's.
MapaCompartido<std::string, std::string> AV_NO;
ConjuntoCompartido<std::string> AV_OK;

namespace {

std::string nombre_archivo(const std::string& ruta) { return std::filesystem::path(ruta).filename().string(); }

// True only for the same size, type and pixel values. Channels are flattened with reshape(1)
// because countNonZero accepts a single-channel matrix.
bool iguales(const cv::Mat& a, const cv::Mat& b) {
  if (a.rows != b.rows || a.cols != b.cols || a.channels() != b.channels() || a.depth() != b.depth()) return false;
  if (a.empty()) return true;
  cv::Mat d;
  cv::compare(a.reshape(1), b.reshape(1), d, cv::CMP_NE);
  return cv::countNonZero(d) == 0;
}

// Takes the reader of the file out of the table and closes it when this call's reservation is the
// only one.
void descartar_lector(const std::string& video_file, const Lector& propio) {
  std::lock_guard<std::mutex> g(LECTORES_CERROJO);
  for (auto it = LECTORES.begin(); it != LECTORES.end(); ++it)
    if (it->first == video_file) {
      Lector l = it->second;
      LECTORES.erase(it);
      // The caller's own reservation is still counted here, as it is given back later by _soltar,
      // so it is subtracted before deciding whether anyone else is using the reader.
      int mia = (propio && l == propio) ? 1 : 0;
      if (l->usuarios - mia == 0) l->cerrar();
      break;
    }
}

}  // namespace

// Returns nullopt to decline, so the caller falls through to OpenCV. Any failure marks the file in
// AV_NO, drops its reader and declines; no exception of the reader gets out.
std::optional<std::vector<cv::Mat>> _cuadros_av(const std::string& video_file, const Indices& indices,
                                                double fps) {
  if (!_av_exacto() || AV_NO.contiene(video_file) || indices.empty()) return std::nullopt;
  Lector lector;
  std::optional<std::vector<cv::Mat>> resultado;
  try {
    lector = _lector_av(video_file, fps);
    std::vector<cv::Mat> cuadros;
    {
      // One reader has one decoder position, so threads sharing it take turns. The lock ends
      // before the comparison, which opens a capture of its own.
      std::lock_guard<std::mutex> g(lector->cerrojo);
      cuadros = lector->cuadros(indices);
    }
    if (AV_OK.contiene(lector->firma)) {
      resultado = std::move(cuadros);
    } else {
      // First use of this signature: the first requested frame is read through OpenCV too and must
      // match bit for bit. Both sides are compared before _straighten, which the caller applies
      // afterwards.
      cv::VideoCapture cap = detail::abrir_video(video_file);
      cap.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(indices.front()));
      cv::Mat ref;
      bool leido = config::leer(cap, ref);
      cap.release();
      if (cuadros.empty()) throw NoExacto("sin cuadro que comparar");
      if (!leido || !iguales(ref, cuadros.front())) {
        // A single mismatch turns the exact reader off for the whole process, not just for this
        // file.
        AV_EXACTO.store(0);
        detail::aviso("El lector exacto no dio el mismo cuadro que OpenCV en " + nombre_archivo(video_file) +
                      ": se lee con OpenCV.");
        throw NoExacto("distinto de OpenCV");
      }
      AV_OK.poner(lector->firma);
      resultado = std::move(cuadros);
    }
  } catch (const NoExacto& e) {
    AV_NO.poner(video_file, std::string("_NoExacto: ") + e.what());
    descartar_lector(video_file, lector);
    resultado.reset();
  } catch (const std::exception& e) {
    AV_NO.poner(video_file, std::string("Error: ") + e.what());
    descartar_lector(video_file, lector);
    resultado.reset();
  } catch (...) {
    AV_NO.poner(video_file, "Error: desconocido");
    descartar_lector(video_file, lector);
    resultado.reset();
  }
  // Runs on success and failure alike to pair with the reservation made in _lector_av; the pointer
  // is null if that call threw.
  if (lector) _soltar(lector);
  return resultado;
}

// `indices` must be in ascending order, because the loop only moves forward. The list comes back
// shorter when the video ends or a read fails. A capture passed in `cap` is repositioned but left
// open.
std::vector<cv::Mat> _cuadros_cv(const std::string& video_file, const Indices& indices, double fps,
                                 cv::VideoCapture* cap) {
  std::vector<cv::Mat> out;
  if (indices.empty()) return out;
  cv::VideoCapture propia;
  cv::VideoCapture* c = cap;
  if (c == nullptr) {
    propia = detail::abrir_video(video_file);
    c = &propia;
  }
  c->set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(indices.front()));
  std::int64_t actual = indices.front();
  std::size_t i = 0;
  const int salto = _salto_min(fps);
  while (i < indices.size()) {
    if (actual < indices[i]) {
      // Small gaps are crossed with grab, larger ones with a seek. At 30 fps, going from frame 101
      // to 120 grabs 19 times, while going to 160 is a gap of 59 and seeks.
      if (indices[i] - actual > salto) {
        c->set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(indices[i]));
        actual = indices[i];
      } else {
        if (!c->grab()) break;
        ++actual;
      }
      continue;
    }
    cv::Mat f;
    if (!config::leer(*c, f)) break;
    f = _straighten(video_file, f);
    // Repeated indices get the same image; the cv::Mat copies share one pixel buffer, so writing
    // to one changes the others.
    while (i < indices.size() && indices[i] == actual) {
      out.push_back(f);
      ++i;
    }
    ++actual;
  }
  if (c == &propia) propia.release();
  return out;
}

// Each stage declines with nullopt; an empty list inside the optional counts as an answer and ends
// the search. `cap` is used by the last stage alone.
std::vector<cv::Mat> frames_en_indices(const std::string& video_file, const Indices& indices, double fps,
                                       cv::VideoCapture* cap) {
  pool::comprobar_parada();
  if (auto vt = _sample_frames_vt(video_file, indices, fps)) {
    for (auto& f : *vt) f = _straighten(video_file, f);
    return std::move(*vt);
  }
  if (auto av = _cuadros_av(video_file, indices, fps)) {
    for (auto& f : *av) f = _straighten(video_file, f);
    return std::move(*av);
  }
  return _cuadros_cv(video_file, indices, fps, cap);
}

// Spreads n samples evenly from start to just before end. A max_frames of 0 or none takes the
// configured count, and a negative one yields no frames.
std::vector<cv::Mat> sample_frames(const std::string& video_file, double start, double end,
                                   std::optional<int> max_frames) {
  int n = max_frames.value_or(0);
  if (n == 0) n = static_cast<int>(detail::clipint("max_frames"));
  if (n < 0) n = 0;
  double rate = 0.0;
  {
    cv::VideoCapture cap = detail::abrir_video(video_file);
    rate = cap.get(cv::CAP_PROP_FPS);
    cap.release();
  }
  if (!(rate > 0.0 || rate < 0.0) || !std::isfinite(rate)) rate = 30.0;
  // The last sample stays 0.1 s short of the end. From 2 to 4.1 with n = 5 the times are 2, 2.5,
  // 3, 3.5 and 4, which at 30 fps are frames 60, 75, 90, 105 and 120. A window under 0.1 s repeats
  // the start frame.
  double last = std::max(start, end - 0.1);
  Indices indices;
  for (int k = 0; k < n; ++k) {
    double t;
    if (n == 1)
      t = start;
    else if (k == n - 1)
      t = last;
    else
      t = start + k * ((last - start) / (n - 1));
    indices.push_back(static_cast<std::int64_t>(std::nearbyint(t * rate)));
  }
  if (indices.empty()) return {};
  return frames_en_indices(video_file, indices, rate);
}

}  // namespace vion::shotsense
