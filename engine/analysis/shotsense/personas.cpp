// The person boxes of one instant: from the curve grid, the cache, in fast mode the nearest exact
// measure of the same file, and only then one detector pass over the frame; and whether someone
// prominent was seen in a stretch, from the grid or the cache only.
#include <algorithm>
#include <cmath>
#include <mutex>

#include <opencv2/imgproc.hpp>

#include "analysis/rushscan.h"
#include "analysis/rushscan/calidad.h"
#include "analysis/shotsense.h"
#include "analysis/shotsense/interno.h"
#include "analysis/voicevet.h"
#include "core/config.h"
#include "core/pool.h"

namespace vion::shotsense {

// Looks up who is in the frame at one instant, going from the cheapest source to the detector, and
// answers for a whole stretch without measuring anything. Both searches over time use sorted
// indexes derived from _pb_cache; each is rebuilt when the cache size no longer matches the one it
// was built for, then swapped in whole, so a reader keeps the snapshot it loaded.
// _person_boxes_medir leaves the box cache alone, which lets pool threads run it while the caller
// stores the results.
std::mutex _pb_idx_lock;
std::mutex _detr_predict_lock;
std::atomic<std::shared_ptr<const IndicePresencia>> _pm_idx{std::make_shared<const IndicePresencia>()};

namespace {

CajasPersona copia(const CajasPersona& v) { return CajasPersona{v.cajas, v.forma}; }

}  // namespace

// The index holds only instants, so overwriting the boxes of a known key leaves it valid and the
// size is enough to spot new ones. The size is read before the copy: if entries arrive in between,
// the stamp is too low and the next call rebuilds.
std::optional<CajasPersona> _pb_cercano(const ClavePersona& clave) {
  const auto n = static_cast<std::int64_t>(_pb_cache.size());
  std::shared_ptr<const IndicePersonas> idx = _pb_idx.load();
  if (idx->sello != n) {
    std::lock_guard<std::mutex> g(_pb_idx_lock);
    idx = _pb_idx.load();
    // Another thread may have rebuilt the index while this one waited for the lock.
    if (idx->sello != n) {
      auto nuevo = std::make_shared<IndicePersonas>();
      nuevo->sello = n;
      for (const auto& [k, v] : _pb_cache.copia()) nuevo->instantes[k.first].push_back(k.second);
      for (auto& [f, ts] : nuevo->instantes) std::sort(ts.begin(), ts.end());
      idx = nuevo;
      _pb_idx.store(idx);
    }
  }
  auto it = idx->instantes.find(clave.first);
  if (it == idx->instantes.end() || it->second.empty()) return std::nullopt;
  const auto& ts = it->second;
  const double t = clave.second;
  const std::size_t i = static_cast<std::size_t>(std::lower_bound(ts.begin(), ts.end(), t) - ts.begin());
  std::optional<double> mejor;
  // The earlier candidate first, so that it wins a tie.
  if (i > 0) mejor = ts[i - 1];
  // Strictly nearer is required: with 3.00 and 4.00 measured and 3.50 asked, 3.00 stays.
  if (i < ts.size() && (!mejor || std::fabs(ts[i] - t) < std::fabs(*mejor - t))) mejor = ts[i];
  if (!(std::fabs(*mejor - t) <= PERSONA_TOL)) return std::nullopt;
  return _pb_cache.buscar(ClavePersona{clave.first, *mejor});
}

CajasPersona _person_boxes_at(const std::string& video_file, double t) {
  if (std::optional<Cajas> g = _pb_grilla(video_file, t)) return CajasPersona{*g, {1, 1}};
  // The key is rounded to hundredths, so 12.346 and 12.352 share 12.35. A neighbour's boxes are
  // returned without being stored under this key, while a fresh measure is stored even when it is
  // empty.
  const ClavePersona clave{_wp_file_key(video_file), detail::redondear(t, 2)};
  if (auto v = _pb_cache.buscar(clave)) return copia(*v);
  if (_curvas_dir())
    if (auto v = _pb_cercano(clave)) return copia(*v);
  CajasPersona r = _person_boxes_medir(video_file, t);
  _pb_cache.poner(clave, r);
  _pb_dirty = true;
  return r;
}

// No value means nothing was measured near the stretch; false means it was measured and nobody
// reached min_score. Grid boxes are fractions of the frame, hence the 1 by 1 size given to the
// score.
std::optional<bool> persona_medida(const std::string& video_file, double a, double b, double min_score) {
  if (GrillaP g = _grilla_personas(video_file); g && !g->instantes.empty()) {
    const auto& ts = g->instantes;
    std::size_t i = static_cast<std::size_t>(std::lower_bound(ts.begin(), ts.end(), a) - ts.begin());
    std::size_t j = static_cast<std::size_t>(std::upper_bound(ts.begin(), ts.end(), b) - ts.begin());
    if (i == j) {
      // Distance from an instant to the nearer end of the stretch: for 10.0 to 10.4, instant 9.8
      // is 0.2 away and 10.5 is 0.1 away, so 10.5 answers.
      auto distancia = [&](std::size_t k) { return std::max(a - ts[k], ts[k] - b); };
      std::optional<std::size_t> k;
      if (i > 0) k = i - 1;
      if (i < ts.size() && (!k || distancia(i) < distancia(*k))) k = i;
      if (distancia(*k) > PERSONA_TOL_GRILLA) return std::nullopt;
      i = *k;
      j = *k + 1;
    }
    for (std::size_t p = i; p < j; ++p)
      if (!g->cajas[p].empty() && voicevet::frame_speaker_score(g->cajas[p], 1.0, 1.0) >= min_score) return true;
    return false;
  }
  std::shared_ptr<const IndicePresencia> idx = _pm_idx.load();
  // The verdicts hold for one threshold only, so a different min_score also forces a rebuild.
  if (idx->tam != static_cast<std::int64_t>(_pb_cache.size()) || idx->min_score != min_score) {
    auto nuevo = std::make_shared<IndicePresencia>();
    nuevo->min_score = min_score;
    for (const auto& [k, v] : _pb_cache.copia()) {
      const bool veredicto =
          !v.cajas.empty() && voicevet::frame_speaker_score(v.cajas, static_cast<double>(v.forma[1]),
                                                            static_cast<double>(v.forma[0])) >= min_score;
      nuevo->veredictos[k.first].emplace_back(k.second, veredicto);
    }
    for (auto& [f, l] : nuevo->veredictos) std::sort(l.begin(), l.end());
    nuevo->tam = static_cast<std::int64_t>(_pb_cache.size());
    idx = nuevo;
    _pm_idx.store(idx);
  }
  auto it = idx->veredictos.find(_wp_file_key(video_file));
  if (it == idx->veredictos.end()) return std::nullopt;
  const auto& l = it->second;
  bool alguno = false, visto = false;
  // False sorts before true, so this pair is the lowest possible at time a and an instant exactly
  // at a is included; b is included too.
  for (auto p = std::lower_bound(l.begin(), l.end(), std::make_pair(a, false)); p != l.end(); ++p) {
    if (p->first > b) break;
    visto = true;
    alguno = alguno || p->second;
  }
  if (!visto) return std::nullopt;
  return alguno;
}

CajasPersona _person_boxes_medir(const std::string& video_file, double t) {
  const int clase = voicevet::PERSON_CLASS_ID;
  const double umbral = config::SPEAKER.detr_threshold;
  const bool trabajador = _en_trabajador();
  pool::comprobar_parada();
  cv::VideoCapture cap;
  {
    auto como = config::aperturas_como(_en_pasada_fina() ? "pasada fina" : "personas");
    cap = detail::abrir_video(video_file);
  }
  cv::Mat frame;
  bool ok = false;
  if (cap.isOpened()) {
    cap.set(cv::CAP_PROP_POS_MSEC, t * 1000.0);
    ok = config::leer(cap, frame);
  }
  cap.release();
  if (!ok || frame.empty()) return CajasPersona{};
  // Turned before detection, so the boxes and the size in forma both refer to the upright frame.
  frame = _straighten(video_file, frame);
  detector::Detector& det = rushscan::_get_detr_model();
  cv::Mat rgb;
  cv::cvtColor(frame, rgb, cv::COLOR_BGR2RGB);
  pool::comprobar_parada();
  detector::Detecciones ds;
  if (trabajador) {
    // Each pool thread runs its own copy of the net: nothing to queue for.
    ds = rushscan::personas_en(det, rgb, umbral);
  } else {
    std::lock_guard<std::mutex> g(_detr_predict_lock);
    ds = rushscan::personas_en(det, rgb, umbral);
  }
  CajasPersona r;
  r.forma = {frame.rows, frame.cols};
  for (const auto& d : ds)
    if (d.class_id == clase)
      r.cajas.push_back(
          {static_cast<double>(d.x1), static_cast<double>(d.y1), static_cast<double>(d.x2), static_cast<double>(d.y2)});
  return r;
}

}  // namespace vion::shotsense
