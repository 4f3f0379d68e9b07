// The curve modes: the build answers profiles and people from the clip curves stored in the
// project instead of reading the video, thousands of times faster per window. Assembly mode
// decides from version 2 curves before any cache; fast mode fills what the cache lacks from a
// curve of any version. A fine pass makes one thread exact again, and pool threads never use the
// modes at all.
#include <algorithm>
#include <cmath>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "analysis/shotsense/interno.h"
#include "core/vista.h"

namespace vion::shotsense {

using herramientas::Valor;

MapaCompartido<std::string, CurvaP> _curvas_mem;
MapaCompartido<ClavePerfil, Valor> _wp_curva_cache;
MapaCompartido<std::string, GrillaP> _pers_mem;
std::atomic<std::shared_ptr<const IndicePersonas>> _pb_idx{std::make_shared<const IndicePersonas>()};

namespace {

std::mutex modos_m;
std::optional<std::string> armado_dir_, curvas_dir_;

thread_local bool fina_v = false;

// Pool threads: how many run now, and the reader cap before the first of them started.
std::mutex trabajadores_m;
std::size_t trabajadores_n = 0;
std::size_t lectores_antes = 0;

struct Trabajador {
  bool activo = false;
  ~Trabajador() {
    if (!activo) return;
    std::lock_guard<std::mutex> g(trabajadores_m);
    // Put back when the last one ends; while others run, their readers still fit.
    if (--trabajadores_n == 0) LECTORES_MAX = lectores_antes;
  }
};
thread_local Trabajador trabajador;

std::optional<std::string> carpeta(const std::optional<std::string>& data_folder) {
  if (data_folder && !data_folder->empty()) return data_folder;
  return std::nullopt;
}

// The curve of the file in `dir`, remembered under its file key (a miss as null).
CurvaP curva_en(const std::string& clave, const std::string& dir, const std::string& video_file) {
  if (auto c = _curvas_mem.buscar(clave)) return *c;
  CurvaP c;
  if (curvas::CurvaO r = curvas::cargar_curva(dir, video_file, std::nullopt))
    c = std::make_shared<const curvas::Curva>(std::move(*r));
  _curvas_mem.poner(clave, c);
  return c;
}

GrillaP construir_grilla(const curvas::Curva& c) {
  auto g = std::make_shared<Grilla>();
  g->instantes = c.reales("pers_t");
  std::vector<double> planas = c.tiene("pers_cajas") ? c.reales("pers_cajas") : std::vector<double>{};
  std::vector<double> n = c.tiene("pers_n") ? c.reales("pers_n") : std::vector<double>{};
  const std::size_t filas = planas.size() / 4;
  std::size_t desde = 0;
  for (std::size_t k = 0; k < n.size(); ++k) {
    // The last group takes every row left.
    std::size_t hasta = k + 1 == n.size() ? filas : std::min(filas, desde + static_cast<std::size_t>(std::max(0.0, n[k])));
    Cajas grupo;
    for (std::size_t r = desde; r < hasta; ++r) grupo.push_back({planas[4 * r], planas[4 * r + 1], planas[4 * r + 2], planas[4 * r + 3]});
    g->cajas.push_back(std::move(grupo));
    desde = hasta;
  }
  // One count per instant is what the people stage writes; instants beyond the counts saw nobody.
  g->cajas.resize(g->instantes.size());
  return g;
}

// The live view asks from its own thread whether the build decides from curves.
[[maybe_unused]] const bool curvas_en_vista = [] {
  vista::RanuraCurvas r;
  r.armado_dir = []() -> std::optional<std::filesystem::path> {
    if (auto d = _armado_dir()) return std::filesystem::path(*d);
    return std::nullopt;
  };
  r.curva_v2 = [](const std::string& video_file) -> Valor {
    CurvaP c = _curva_v2(video_file);
    if (!c) return Valor();
    return Valor::mapa({{"version", c->version()}, {"clave", c->clave()}});
  };
  vista::poner_curvas(std::move(r));
  return true;
}();

}  // namespace

// ---------------------------------------------------------------------------------------------
// Switches

void usar_curvas(const std::optional<std::string>& data_folder) {
  _pb_idx.store(std::make_shared<const IndicePersonas>());
  {
    std::lock_guard<std::mutex> g(modos_m);
    curvas_dir_ = carpeta(data_folder);
  }
  _curvas_mem.vaciar();
  _wp_curva_cache.vaciar();
}

void armado_desde_curvas(const std::optional<std::string>& data_folder) {
  {
    std::lock_guard<std::mutex> g(modos_m);
    armado_dir_ = carpeta(data_folder);
  }
  _curvas_mem.vaciar();
  _wp_curva_cache.vaciar();
  _pers_mem.vaciar();
}

std::optional<std::string> _armado_dir() {
  if (_en_trabajador()) return std::nullopt;
  std::lock_guard<std::mutex> g(modos_m);
  return armado_dir_;
}

std::optional<std::string> _curvas_dir() {
  if (_en_trabajador()) return std::nullopt;
  std::lock_guard<std::mutex> g(modos_m);
  return curvas_dir_;
}

// ---------------------------------------------------------------------------------------------
// Fine pass and pool threads

pasada_fina::pasada_fina() : antes_(fina_v) {
  fina_v = true;
  aperturas_.emplace("pasada fina");
}

pasada_fina::~pasada_fina() {
  aperturas_.reset();
  fina_v = antes_;
}

bool _en_pasada_fina() { return fina_v; }

void _wp_worker_init(const std::vector<std::pair<std::string, int>>& /*rotaciones*/) {
  if (trabajador.activo) return;
  std::lock_guard<std::mutex> g(trabajadores_m);
  if (trabajadores_n++ == 0) lectores_antes = LECTORES_MAX.load();
  // The threads share one reader cache: two readers per worker, so that they do not evict each
  // other's readers between batches.
  LECTORES_MAX = std::max(lectores_antes, 2 * trabajadores_n);
  trabajador.activo = true;
}

bool _en_trabajador() { return trabajador.activo; }

// ---------------------------------------------------------------------------------------------
// Lookups

CurvaP _curva_v2(const std::string& video_file) {
  std::optional<std::string> dir = _armado_dir();
  if (!dir || _en_pasada_fina()) return nullptr;
  CurvaP c = curva_en(_wp_file_key(video_file), *dir, video_file);
  if (c && c->version() >= 2) return c;
  return nullptr;
}

GrillaP _grilla_personas(const std::string& video_file) {
  CurvaP c = _curva_v2(video_file);
  if (!c || !c->tiene("pers_t") || c->reales("pers_t").empty()) return nullptr;
  double umbral = c->tiene("pers_umbral") ? c->real("pers_umbral") : -1.0;
  // People found with another threshold are measured again the usual way.
  if (!(std::fabs(umbral - detail::umbral_detr()) <= 1e-06)) return nullptr;
  const std::string clave = c->clave();
  if (auto g = _pers_mem.buscar(clave)) return *g;
  GrillaP g = construir_grilla(*c);
  _pers_mem.poner(clave, g);
  return g;
}

std::optional<Cajas> _pb_grilla(const std::string& video_file, double t) {
  GrillaP g = _grilla_personas(video_file);
  if (!g || g->instantes.empty()) return std::nullopt;
  const auto& ts = g->instantes;
  const std::size_t i = static_cast<std::size_t>(std::lower_bound(ts.begin(), ts.end(), t) - ts.begin());
  std::size_t j;
  if (i == 0)
    j = 0;
  else if (i == ts.size())
    j = i - 1;
  else
    j = std::fabs(ts[i - 1] - t) <= std::fabs(ts[i] - t) ? i - 1 : i;
  const double d = std::fabs(ts[j] - t);
  // After the last measured second the tail of the file borrows from up to PERSONA_TOL away.
  if (d <= PERSONA_TOL_GRILLA || (t > ts.back() && d <= PERSONA_TOL)) return g->cajas[j];
  return std::nullopt;
}

std::optional<Valor> _perfil_de_curva(const ClavePerfil& ck, const std::string& video_file, double start,
                                      double end) {
  if (auto p = _wp_curva_cache.buscar(ck)) return *p;
  std::optional<std::string> dir = _curvas_dir();
  if (!dir) return std::nullopt;
  // Any version serves here; only assembly mode refuses version 1.
  CurvaP c = curva_en(std::get<0>(ck), *dir, video_file);
  if (!c) return std::nullopt;
  Valor p = curvas::perfil_desde_curva(*c, start, end);
  if (!p.verdad()) return std::nullopt;
  _wp_curva_cache.poner(ck, p);
  return p;
}

}  // namespace vion::shotsense
