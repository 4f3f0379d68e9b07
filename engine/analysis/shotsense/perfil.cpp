// The window profile of a span: the cheap technical portrait the window choice and the quality gate
// read many times per build. No image model runs here; at most 60 frames are read per window, one
// seek, and every measure works on the 160-px grey of each frame, reduced once.
#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "analysis/shotsense/interno.h"
#include "core/numeros.h"

namespace vion::shotsense {

using herramientas::Valor;

using herramientas::mediana;

namespace {

double desviacion(const std::vector<double>& v) {
  if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
  double s = 0.0;
  for (double x : v) s += x;
  const double media = s / static_cast<double>(v.size());
  double q = 0.0;
  for (double x : v) q += (x - media) * (x - media);
  return std::sqrt(q / static_cast<double>(v.size()));
}

std::vector<double> redondeados(const std::vector<double>& v, int n) {
  std::vector<double> r;
  r.reserve(v.size());
  for (double x : v) r.push_back(detail::redondear(x, n));
  return r;
}

cv::Mat flotante(const cv::Mat& g) {
  cv::Mat f;
  g.convertTo(f, CV_32F);
  return f;
}

// The record of greys sampled every `paso` seconds from `t0`, from the video.
Valor medir(const std::vector<cv::Mat>& grises, double start, double paso) {
  const std::vector<cv::Point2d> vectores = _shake_vectors(grises);
  const std::vector<double> sacudida = shake_curve(grises, vectores);
  const std::vector<double> movimiento = motion_curve(grises);
  const std::vector<double> zoom = zoom_curve(grises, paso);
  std::vector<double> nitidez, expo, quem, apla, brillo;
  for (const auto& g : grises) {
    nitidez.push_back(sharpness(g));
    expo.push_back(exposure_bad(g));
    quem.push_back(quemado(g));
    apla.push_back(aplastado(g));
    brillo.push_back(cv::mean(g)[0]);
  }
  double pico = start;
  if (!movimiento.empty()) {
    const std::size_t k =
        static_cast<std::size_t>(std::max_element(movimiento.begin(), movimiento.end()) - movimiento.begin());
    pico = start + (static_cast<double>(k) + 0.5) * paso;
  }
  Valor p = Valor::mapa();
  p.poner("motion", Valor::lista_de(redondeados(movimiento, 3)));
  p.poner("motion_peak_t", detail::redondear(pico, 3));
  p.poner("zoom", Valor::lista_de(zoom));
  p.poner("shake_curve", Valor::lista_de(sacudida));
  p.poner("sample_step", detail::redondear(paso, 3));
  p.poner("rectitud", rectitud(grises, vectores));
  p.poner("sharpness", detail::redondear(mediana(nitidez), 1));
  p.poner("sharp_curve", Valor::lista_de(redondeados(nitidez, 1)));
  p.poner("exposure_bad", detail::redondear(mediana(expo), 3));
  p.poner("quemado", detail::redondear(mediana(quem), 3));
  p.poner("aplastado", detail::redondear(mediana(apla), 3));
  p.poner("shake", detail::redondear(mediana(sacudida), 2));
  p.poner("zoom_max", detail::redondear(zoom.empty() ? 0.0 : *std::max_element(zoom.begin(), zoom.end()), 3));
  p.poner("bright_std", detail::redondear(desviacion(brillo), 1));
  p.poner("motion_med", detail::redondear(mediana(movimiento), 3));
  return p;
}

}  // namespace

int _muestras_ventana(double start, double end) {
  const std::int64_t r = herramientas::redondear((end - start) / 0.4);
  return static_cast<int>(std::max<std::int64_t>(2, std::min<std::int64_t>(60, r + 1)));
}

Valor window_profile(const std::string& video_file, double start, double end) {
  const ClavePerfil ck = _wp_clave(video_file, start, end);

  // Assembly mode decides from the curve alone: a window it cannot cover stays empty, unread.
  if (CurvaP c = _curva_v2(video_file)) {
    if (auto p = _wp_curva_cache.buscar(ck)) return *p;
    Valor p = curvas::perfil_desde_curva(*c, start, end);
    _wp_curva_cache.poner(ck, p);
    return p;
  }

  const bool fina = _en_pasada_fina();
  if (auto p = _wp_cache.buscar(ck)) {
    // A key the fine pass touches for the first time is news for the file, even when nothing
    // else was measured in this run.
    if (fina && _wp_fina.poner(ck) && p->verdad()) _wp_disk_dirty = true;
    return *p;
  }

  if (_curvas_dir())
    if (auto p = _perfil_de_curva(ck, video_file, start, end)) return *p;

  std::vector<cv::Mat> cuadros = sample_frames(video_file, start, end, _muestras_ventana(start, end));
  if (cuadros.size() < 2) {
    // Kept for this process only: a save never writes an empty record, so a later run tries again.
    Valor vacio = Valor::mapa();
    _wp_cache.poner(ck, vacio);
    return vacio;
  }
  const double paso = (end - start) / static_cast<double>(std::max<std::size_t>(1, cuadros.size() - 1));
  std::vector<cv::Mat> grises;
  grises.reserve(cuadros.size());
  for (const auto& f : cuadros) grises.push_back(_gray_small(f));
  cuadros.clear();
  Valor p = medir(grises, start, paso);
  _wp_disk_dirty = true;
  if (fina) _wp_fina.poner(ck);
  _wp_cache.poner(ck, p);
  return p;
}

Valor perfil_v6_desde_grises(const std::vector<cv::Mat>& grises, double fps, const Indices& idx, double paso) {
  if (grises.size() < 2 || idx.empty()) return Valor::mapa();
  curvas::MuestrasVentana m;
  curvas::ParesVentana pares;
  for (std::size_t k = 0; k + 1 < grises.size(); ++k) {
    const cv::Mat a = flotante(grises[k]), b = flotante(grises[k + 1]);
    const cv::Point2d d = cv::phaseCorrelate(a, b);
    pares.dx.push_back(d.x);
    pares.dy.push_back(d.y);
    cv::Mat dif;
    cv::absdiff(a, b, dif);
    pares.motion.push_back(std::min(1.0, cv::mean(dif)[0] / 40.0));
    pares.zoom.push_back(curvas::zoomlog(grises[k], grises[k + 1]));
  }
  for (const auto& g : grises) {
    m.sharp.push_back(sharpness(g));
    m.exposure.push_back(exposure_bad(g));
    m.quemado.push_back(quemado(g));
    m.aplastado.push_back(aplastado(g));
    m.bright.push_back(cv::mean(g)[0]);
  }
  return curvas::perfil_v6(static_cast<double>(idx.front()) / fps, curvas::LAG * paso, m, pares);
}

}  // namespace vion::shotsense
