// Which part of a shot the cut uses, from its window profile alone: the clean window of a given
// length with the action placed late in it, how dirty a window is, the span without its dirty
// ends, and the settled runs between camera jolts. The jolt thresholds lie far above the dirt
// thresholds: with the dirt ones every handheld tremble would cut, and the runs would fall under
// the shortest shot.
#include <algorithm>
#include <cmath>

#include "analysis/shotsense.h"
#include "analysis/shotsense/interno.h"

namespace vion::shotsense {

using herramientas::Valor;

namespace {

constexpr double TOL = 0.000001;

// The sample lists of a profile as the operations read them: a missing, null, zero or empty key
// takes its default.
struct Curvas {
  double paso = 0.0;
  std::vector<double> motion, zoom, shake;
  bool con_curvas() const { return paso != 0.0 && motion.size() >= 2; }
  std::size_t n() const { return std::min(zoom.size(), shake.size()); }
};

std::vector<double> lista(const Valor& profile, const char* clave) {
  const Valor* v = profile.buscar(clave);
  if (v == nullptr || !v->verdad()) return {};
  std::vector<double> r;
  for (const auto& x : v->elementos()) r.push_back(x.como_real());
  return r;
}

Curvas curvas_de(const Valor& profile) {
  Curvas c;
  if (const Valor* s = profile.buscar("sample_step"); s != nullptr && s->verdad()) c.paso = s->como_real();
  c.motion = lista(profile, "motion");
  c.zoom = lista(profile, "zoom");
  c.shake = lista(profile, "shake_curve");
  if (c.zoom.empty()) c.zoom.assign(c.motion.size(), 0.0);
  if (c.shake.empty()) c.shake.assign(c.motion.size(), 0.0);
  return c;
}

double suciedad(double zoom, double shake) {
  return std::max(zoom / detail::clipint("max_zoom_rate"), shake / detail::clipint("max_shake"));
}

double r3(double x) { return detail::redondear(x, 3); }

}  // namespace

std::optional<Tramo> pick_window(const Valor& clip, const Valor& profile, double target_dur, bool allow_dirty) {
  const double s = clip["start"].como_real(), e = clip["end"].como_real();
  if (e - s < target_dur - TOL) return std::nullopt;  // the clip is shorter than the shot
  const Curvas c = curvas_de(profile);
  if (!c.con_curvas()) {
    double pico = (s + e) / 2.0;
    if (const Valor* p = profile.buscar("motion_peak_t"); p != nullptr && p->verdad()) pico = p->como_real();
    const double ini = std::min(std::max(s, pico - target_dur / 2.0), e - target_dur);
    return Tramo{r3(ini), r3(ini + target_dur)};
  }
  const std::size_t n = c.motion.size();
  std::vector<double> t(n);
  for (std::size_t i = 0; i < n; ++i) t[i] = s + (static_cast<double>(i) + 0.5) * c.paso;
  const double avance = std::max(c.paso / 2.0, 0.05);

  std::optional<double> mejor, respaldo;
  double mejor_puntaje = 0.0, respaldo_suciedad = 0.0;
  std::vector<std::size_t> muestras;
  for (double w = s; w <= e - target_dur + TOL; w += avance) {
    muestras.clear();
    for (std::size_t i = 0; i < n; ++i)
      if (w <= t[i] && t[i] <= w + target_dur) muestras.push_back(i);
    if (muestras.empty()) {
      // A window shorter than a sample, or past the last one: judged by the sample nearest its centre.
      const double centro = w + target_dur / 2.0;
      std::size_t k = 0;
      for (std::size_t i = 1; i < n; ++i)
        if (std::fabs(t[i] - centro) < std::fabs(t[k] - centro)) k = i;
      muestras.push_back(k);
    }
    double sucio = 0.0;
    bool primera = true;
    for (std::size_t i : muestras) {
      const double d = suciedad(c.zoom.at(i), c.shake.at(i));
      if (primera || d > sucio) sucio = d;
      primera = false;
    }
    if (sucio <= 1.0) {
      std::size_t k = muestras.front();
      double suma = 0.0;
      for (std::size_t i : muestras) {
        suma += c.motion[i];
        if (c.motion[i] > c.motion[k]) k = i;
      }
      const double pos = (t[k] - w) / target_dur;
      const double puntaje = suma / static_cast<double>(muestras.size()) - std::fabs(pos - 0.65);
      if (!mejor || puntaje > mejor_puntaje) {
        mejor = w;
        mejor_puntaje = puntaje;
      }
    } else if (allow_dirty && (!respaldo || sucio < respaldo_suciedad)) {
      respaldo = w;
      respaldo_suciedad = sucio;
    }
  }
  std::optional<double> w = mejor ? mejor : respaldo;
  if (!w) return std::nullopt;
  return Tramo{r3(*w), r3(*w + target_dur)};
}

double window_dirt(const Valor& profile, double start, double w_start, double dur) {
  const Curvas c = curvas_de(profile);
  if (!c.con_curvas()) return 0.0;
  double sucio = 0.0;
  for (std::size_t i = 0; i < c.n(); ++i) {
    const double ti = start + (static_cast<double>(i) + 0.5) * c.paso;
    if (w_start <= ti && ti <= w_start + dur) sucio = std::max(sucio, suciedad(c.zoom[i], c.shake[i]));
  }
  return sucio;
}

Tramo clean_span(const Valor& profile, double start, double end) {
  const Curvas c = curvas_de(profile);
  if (!c.con_curvas()) return {start, end};
  const auto n = static_cast<std::ptrdiff_t>(c.n());
  auto sucia = [&](std::ptrdiff_t i) {
    return suciedad(c.zoom[static_cast<std::size_t>(i)], c.shake[static_cast<std::size_t>(i)]) > 1.0;
  };
  std::ptrdiff_t i = 0, j = n - 1;
  while (i <= j && sucia(i)) ++i;
  while (j >= i && sucia(j)) --j;
  if (i > j) return {start, end};
  return {r3(start + static_cast<double>(i) * c.paso), r3(std::min(end, start + static_cast<double>(j + 1) * c.paso))};
}

std::vector<Tramo> clean_runs(const Valor& profile, double start, double end, double min_dur,
                              std::optional<double> zoom_t, std::optional<double> shake_t) {
  const Curvas c = curvas_de(profile);
  if (!c.con_curvas()) return {{start, end}};
  const std::size_t n = c.n();
  const double uz = zoom_t ? *zoom_t : detail::clipint("level1_cut_zoom_rate");
  const double us = shake_t ? *shake_t : detail::clipint("level1_cut_shake");
  std::vector<bool> golpe(n);
  for (std::size_t i = 0; i < n; ++i) golpe[i] = c.zoom[i] > uz || c.shake[i] > us;
  std::vector<Tramo> runs;
  std::size_t i = 0;
  while (i < n) {
    if (golpe[i]) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n && !golpe[j]) ++j;
    const double a = start + static_cast<double>(i) * c.paso;
    const double b = std::min(end, start + static_cast<double>(j) * c.paso);
    if (b - a >= min_dur) runs.push_back({r3(a), r3(b)});
    i = j + 1;  // the jolt that ended the run belongs to no run
  }
  if (runs.empty()) return {{start, end}};
  return runs;
}

std::string _encuadre(const CajasPersona& personas) {
  if (personas.cajas.empty()) return "detail";
  double mayor = 0.0;
  bool primera = true;
  for (const auto& b : personas.cajas) {
    const double area = (b[2] - b[0]) * (b[3] - b[1]);
    if (primera || area > mayor) mayor = area;
    primera = false;
  }
  const double parte =
      mayor / (static_cast<double>(personas.forma[0]) * static_cast<double>(personas.forma[1]));
  if (parte < 0.08) return "wide";
  if (parte < 0.25) return "medium";
  return "close";
}

std::string framing_label(const std::string& video_file, double mid_t) {
  return _encuadre(_person_boxes_at(video_file, mid_t));
}

}  // namespace vion::shotsense
