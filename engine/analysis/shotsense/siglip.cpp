// Image tags and embedding of a shot: its frames scored against the tag vocabulary's prompts by the
// image-text model, loaded once per process; without the model the analysis answers nothing and
// the clip profile records no tags.
#include <cmath>
#include <mutex>

#include <opencv2/imgproc.hpp>

#include "analysis/shotsense.h"
#include "analysis/shotsense/interno.h"
#include "core/config.h"
#include "layers/imagen_texto.h"

namespace vion::shotsense {

using herramientas::Valor;
namespace it = imagen_texto;

// A handle is shared as const and by shared pointer, so a caller still holding one can go on using
// it after _siglip_reiniciar drops the cached copy.
struct ManejoSiglip {
  std::shared_ptr<it::Procesador> procesador;
  std::shared_ptr<it::Modelo> modelo;
  std::string device;
};

namespace {

std::mutex siglip_m;
std::shared_ptr<const ManejoSiglip> _siglip;
bool _siglip_failed = false;

}  // namespace

// The mutex is held for the whole load, so concurrent first callers wait and then share one
// handle. A failure is remembered as well: later calls return null at once, until
// _siglip_reiniciar clears the flag.
std::shared_ptr<const ManejoSiglip> _get_siglip() {
  std::lock_guard<std::mutex> g(siglip_m);
  if (_siglip_failed) return nullptr;
  if (_siglip) return _siglip;
  const std::string id(config::CLIPINT.siglip_model);
  try {
    auto h = std::make_shared<ManejoSiglip>();
    try {
      h->procesador = it::cargar_procesador(id);
      h->modelo = it::cargar_modelo(id);
    } catch (const std::exception&) {
      // If either load throws, both are repeated with the flag set, so processor and model never
      // come from different modes. A second throw reaches the outer catch.
      h->procesador = it::cargar_procesador(id, true);
      h->modelo = it::cargar_modelo(id, true);
    }
    h->device = it::cuda_disponible() ? "cuda" : it::mps_disponible() ? "mps" : "cpu";
    it::a_dispositivo(*h->modelo, h->device);
    // Stored only after the move to the device succeeded, so a half-prepared handle is never
    // cached.
    _siglip = h;
    return _siglip;
  } catch (const std::exception& e) {
    detail::aviso(std::string("SigLIP no disponible (") + e.what() + ") — fallback heurístico");
    _siglip_failed = true;
    return nullptr;
  }
}

void _siglip_reiniciar() {
  std::lock_guard<std::mutex> g(siglip_m);
  _siglip.reset();
  _siglip_failed = false;
}

// Every second index from 0: five frames give 0, 2, 4, and one frame gives 0.
std::vector<std::size_t> _posiciones_siglip(std::size_t n) {
  std::vector<std::size_t> r;
  for (std::size_t k = 0; k < n; k += 2) r.push_back(k);
  return r;
}

Siglip _siglip_resultado(const cv::Mat& logits_per_image, const cv::Mat& image_embeds) {
  const std::vector<double> medias = it::media_filas(it::sigmoide(logits_per_image));
  Siglip r;
  r.tags = Valor::mapa();
  std::size_t j = 0;
  // Scores are matched to tags by position, so this loop must walk the vocabulary in the same
  // order as the prompt loop in siglip_analyze. A tag without a score gets 0.0.
  for (const auto& [tag, prompt] : config::CLIPINT.tags) {
    (void)prompt;
    r.tags.poner(tag, detail::redondear(j < medias.size() ? medias[j] : 0.0, 4));
    ++j;
  }
  std::vector<double> e = it::media_filas(image_embeds);
  double norma = 0.0;
  for (double x : e) norma += x * x;
  // The small term keeps the division below finite for an all-zero embedding. Means of 3 and 4
  // have norm 5 and become 0.6 and 0.8.
  norma = std::sqrt(norma) + 1e-9;
  for (double& x : e) x = detail::redondear(x / norma, 5);
  r.embedding = std::move(e);
  return r;
}

std::optional<Siglip> siglip_analyze(const std::vector<cv::Mat>& frames) {
  std::shared_ptr<const ManejoSiglip> h = _get_siglip();
  if (!h) return std::nullopt;
  std::vector<std::string> prompts;
  for (const auto& [tag, prompt] : config::CLIPINT.tags) prompts.emplace_back(prompt);
  std::vector<cv::Mat> imagenes;
  for (std::size_t k : _posiciones_siglip(frames.size())) {
    // Declared inside the loop so that each image owns its pixels; a Mat reused across turns could
    // be overwritten by the next conversion.
    cv::Mat rgb;
    cv::cvtColor(frames[k], rgb, cv::COLOR_BGR2RGB);
    imagenes.push_back(rgb);
  }
  it::Entradas e = it::preparar(*h->procesador, prompts, imagenes);
  it::Salidas s = it::correr(*h->modelo, e);
  return _siglip_resultado(s.logits_per_image, s.image_embeds);
}

}  // namespace vion::shotsense
