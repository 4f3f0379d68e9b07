// The measuring pools: window profiles and person boxes measured on pool threads and merged into the
// caches on the calling thread, where the serial calls then find them. A failed pool never fails the
// build: what was delivered stays cached and the serial path measures the rest.
#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <shared_mutex>
#include <typeinfo>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "analysis/shotsense/interno.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/pool.h"
#include "core/vista.h"

namespace vion::shotsense {

using herramientas::Valor;

// Spreads window profiles and person boxes over pool threads, while callbacks on the calling
// thread store results and report progress. profile_many and person_boxes_many first drop repeated
// or already answered requests, and return 0 without opening a pool when too little is left.
// Profiles go through _perfilar_en_pool, whose time limit is renewed as spans finish; boxes go in
// batches through _pb_pool, each with one deadline. _pb_ex points to the pool person_boxes_many
// owns for the whole call, so that its batches share it.
std::atomic<pool::Cola*> _pb_ex{nullptr};

namespace {

std::string nombre_archivo(const std::string& ruta) { return std::filesystem::path(ruta).filename().string(); }

// set_rotations clears and refills the map under the exclusive lock; the shared lock keeps this
// copy from catching it half filled.
std::vector<std::pair<std::string, int>> copia_rotaciones() {
  std::shared_lock<std::shared_mutex> g(ROTATIONS_CERROJO);
  return {ROTATIONS.begin(), ROTATIONS.end()};
}

std::unique_ptr<pool::Cola> abrir_pool(int n) {
  auto rot = copia_rotaciones();
  return std::make_unique<pool::Cola>(n, [rot] { _wp_worker_init(rot); });
}

// A pool given up: unstarted tasks cancelled, running ones stopped within the grace; a thread still
// stuck then keeps its reader, which leaves the shared cache.
void abandonar(pool::Cola& ex) {
  if (!ex.abandonar(GRACIA)) _apartar_ocupados();
}

// Gives an absolute deadline, so several waits against it share the same seconds instead of each
// getting a new allowance.
std::chrono::steady_clock::time_point en(double s) {
  return pool::Reloj::now() + std::chrono::duration_cast<pool::Reloj::duration>(std::chrono::duration<double>(s));
}

void linea(const std::string& texto) {
  std::fputs((herramientas::para_registro(texto) + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

// Names the thrown class rather than std::exception, since typeid looks through the reference, and
// drops the namespace: std::runtime_error is logged as runtime_error. The demangled text is
// allocated with malloc and must be freed here; if demangling fails, the raw name is used.
std::string _nombre_fallo(const std::exception& e) {
  int estado = 0;
  char* n = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &estado);
  std::string s = estado == 0 && n != nullptr ? n : typeid(e).name();
  std::free(n);
  auto p = s.rfind("::");
  return p == std::string::npos ? s : s.substr(p + 2);
}

// Share of the distinct requests that needed no work, where the progress bar starts: 30 missing
// out of 120 gives 0.75. The floor of 1 avoids dividing by zero when nothing was asked.
double _previo(std::size_t faltan, std::size_t distintos) {
  return 1.0 - static_cast<double>(faltan) / static_cast<double>(std::max<std::size_t>(1, distintos));
}

// Turns pixel boxes into fractions of the frame: x is divided by forma[1], the width, and y by
// forma[0], the height, so x = 480 in a 1920-wide frame becomes 0.25. The size must not be zero.
Valor _pb_vista_cajas(const CajasPersona& cp) {
  const double H = static_cast<double>(cp.forma[0]), W = static_cast<double>(cp.forma[1]);
  Valor lista = Valor::lista();
  for (const auto& b : cp.cajas) {
    Valor c = Valor::lista();
    for (double x : {b[0] / W, b[1] / H, b[2] / W, b[3] / H}) c.agregar(Valor(detail::redondear(x, 4)));
    lista.agregar(std::move(c));
  }
  return lista;
}

// ---------------------------------------------------------------------------------------------
// Profile pool

Valor _wp_worker(const PedidoPerfil& args) {
  return window_profile(std::get<0>(args), std::get<1>(args), std::get<2>(args));
}

// Longest spans first, so that a long one does not start last and run on while the other threads
// sit idle. The sort is stable: equal lengths keep the order of the request.
std::vector<PedidoPerfil> _orden_por_largo(const std::vector<PedidoPerfil>& tramos) {
  std::vector<PedidoPerfil> r = tramos;
  std::stable_sort(r.begin(), r.end(), [](const PedidoPerfil& a, const PedidoPerfil& b) {
    return std::get<2>(a) - std::get<1>(a) > std::get<2>(b) - std::get<1>(b);
  });
  return r;
}

// Adds half the length of the longest pending span to the floor: a 60 s span adds 30 s. The list
// must not be empty, or the result is minus infinity.
double _limite_inactividad(const std::vector<PedidoPerfil>& pendientes, double piso_s) {
  double mayor = -std::numeric_limits<double>::infinity();
  for (const auto& p : pendientes) mayor = std::max(mayor, (std::get<2>(p) - std::get<1>(p)) / 4.0 * 2.0);
  return piso_s + mayor;
}

// The limit bounds the wait for the next finished span, not the whole run: it is worked out again
// each round from what is still pending, and only a round in which nothing finishes throws
// TiempoAgotado. Results reach al_llegar in order of completion, on the calling thread.
void _perfilar_en_pool(pool::Cola& ex, const std::vector<PedidoPerfil>& tramos,
                       const std::function<double(const std::vector<PedidoPerfil>&)>& limite,
                       const std::function<void(const PedidoPerfil&, const Valor&)>& al_llegar,
                       const std::function<Valor(const PedidoPerfil&)>& fn) {
  struct Pendiente {
    std::shared_ptr<pool::Tarea<Valor>> tarea;
    PedidoPerfil pedido;
  };
  std::vector<Pendiente> pendientes;
  // On any exit by exception this cancels whatever is still pending; after a normal end the list
  // is empty.
  struct Cancelar {
    std::vector<Pendiente>& p;
    ~Cancelar() {
      for (auto& x : p) x.tarea->cancelar();
    }
  } cancelar{pendientes};
  const auto tarea = fn ? fn : std::function<Valor(const PedidoPerfil&)>(_wp_worker);
  // The function and the request are captured by value, because a task still running may outlive
  // this call when it throws.
  for (const auto& r : tramos) pendientes.push_back({ex.enviar<Valor>([tarea, r] { return tarea(r); }), r});
  while (!pendientes.empty()) {
    std::vector<PedidoPerfil> pedidos;
    std::vector<pool::Manija> manijas;
    for (const auto& p : pendientes) {
      pedidos.push_back(p.pedido);
      manijas.push_back(p.tarea);
    }
    auto [hechas, resto] = pool::esperar_primera(manijas, en(limite(pedidos)));
    if (hechas.empty()) throw pool::TiempoAgotado(std::to_string(pendientes.size()) + " tramo(s) sin terminar");
    std::set<const pool::TareaBase*> listas;
    for (const auto& h : hechas) listas.insert(h.get());
    std::vector<Pendiente> entregar, quedan;
    for (auto& p : pendientes) (listas.count(p.tarea.get()) ? entregar : quedan).push_back(std::move(p));
    pendientes = std::move(quedan);
    // The first failure is held until the round ends, so spans that finished alongside the failed
    // one are still delivered and cached.
    std::exception_ptr primera;
    for (auto& p : entregar) {
      try {
        Valor v = p.tarea->obtener(pool::Reloj::now());
        al_llegar(p.pedido, v);
      } catch (...) {
        if (!primera) primera = std::current_exception();
      }
    }
    if (primera) std::rethrow_exception(primera);
  }
}

// Returns how many spans were missing once the pool has gone through them all, and 0 if it was not
// used or failed, even when part of the work was delivered and cached.
int profile_many(const std::vector<PedidoPerfil>& pedidos, std::optional<int> workers) {
  std::vector<PedidoPerfil> faltan;
  {
    std::set<PedidoPerfil> vistos;
    for (const auto& p : pedidos) {
      if (!vistos.insert(p).second) continue;
      const auto& [v, s, e] = p;
      // window_profile answers these from the curve without reading the video, so a thread would
      // gain nothing.
      if (_curva_v2(v)) continue;
      if (_wp_cache.contiene(_wp_clave(v, s, e))) continue;
      faltan.push_back(p);
    }
  }
  const std::size_t distintos = std::set<PedidoPerfil>(pedidos.begin(), pedidos.end()).size();
  const int n = workers && *workers != 0 ? *workers : config::trabajadores_video();
  if (n < 2 || faltan.size() < 12) return 0;
  faltan = _orden_por_largo(faltan);
  std::size_t hechos = 0;
  const double previo = _previo(faltan.size(), distintos);
  auto al_llegar = [&](const PedidoPerfil& args, const Valor& prof) {
    const auto& [v, s, e] = args;
    // An empty profile is not stored here but still counts as done, so progress reaches the total.
    if (prof.verdad()) {
      _wp_cache.poner(_wp_clave(v, s, e), prof);
      _wp_disk_dirty = true;
    }
    ++hechos;
    config::contar_apertura();
    eventos::detalle(nombre_archivo(v));
    eventos::progreso(static_cast<std::int64_t>(hechos), static_cast<std::int64_t>(faltan.size()), "tramos", previo);
    if (hechos % 400 == 0 || hechos == faltan.size())
      linea("  [Calidad] " + std::to_string(hechos) + "/" + std::to_string(faltan.size()) + " tramos perfilados");
  };
  // Declared outside the try so the handlers can still give the pool up; it is null there if
  // opening it failed.
  std::unique_ptr<pool::Cola> ex;
  try {
    auto hilos = config::decodificando(n);
    ex = abrir_pool(n);
    _perfilar_en_pool(*ex, faltan, [](const std::vector<PedidoPerfil>& p) { return _limite_inactividad(p); },
                      al_llegar);
    ex->cerrar(true);
  } catch (const pool::Detenido&) {
    // These two exceptions go on to the caller once the pool is given up; other standard
    // exceptions end in the serial fallback.
    if (ex) abandonar(*ex);
    throw;
  } catch (const pool::Parado&) {
    if (ex) abandonar(*ex);
    throw;
  } catch (const std::exception& e) {
    if (ex) abandonar(*ex);
    detail::aviso(std::string("Perfilado en paralelo no disponible (") + e.what() + ") — se sigue en serie");
    linea("  [Calidad] paralelo abandonado (" + _nombre_fallo(e) + ") tras " + std::to_string(hechos) + "/" +
          std::to_string(faltan.size()) + " — lo entregado queda en caché, el resto sigue en serie");
    return 0;
  }
  return static_cast<int>(faltan.size());
}

// ---------------------------------------------------------------------------------------------
// Person-box pool

CajasPersona _pb_worker(const PedidoPersona& args) { return _person_boxes_medir(args.first, args.second); }

std::vector<PedidoPersona> _pb_faltantes(const std::vector<PedidoPersona>& pedidos) {
  std::vector<PedidoPersona> r;
  std::set<PedidoPersona> vistos;
  for (const auto& [v, t] : pedidos) {
    // Rounded before comparing, as _person_boxes_at does for its key: 3.141 and 3.144 become one
    // request for 3.14.
    PedidoPersona p{v, detail::redondear(t, 2)};
    if (!vistos.insert(p).second) continue;
    if (_pb_cache.contiene(ClavePersona{_wp_file_key(v), p.second})) continue;
    if (_pb_grilla(v, p.second)) continue;
    r.push_back(p);
  }
  return r;
}

// Waits for the tasks in the order they were sent, so result k belongs to faltan[k] even if a
// later frame finishes first. On failure the tasks are cancelled, but only a pool opened here is
// given up; a borrowed one is left to its owner.
std::vector<CajasPersona> _pb_pool(const std::vector<PedidoPersona>& faltan, int n, double limite_s,
                                   const std::function<void(std::size_t, const CajasPersona&)>& al_llegar) {
  pool::Cola* ex = _pb_ex.load();
  std::unique_ptr<pool::Cola> propio;
  if (ex == nullptr) {
    propio = abrir_pool(n);
    ex = propio.get();
  }
  std::vector<std::shared_ptr<pool::Tarea<CajasPersona>>> tareas;
  try {
    for (const auto& p : faltan) tareas.push_back(ex->enviar<CajasPersona>([p] { return _pb_worker(p); }));
    const auto plazo = en(limite_s);
    std::vector<CajasPersona> r;
    r.reserve(tareas.size());
    for (auto& t : tareas) {
      r.push_back(t->obtener(plazo));
      if (al_llegar) al_llegar(r.size() - 1, r.back());
    }
    if (propio) propio->cerrar(true);
    return r;
  } catch (...) {
    for (auto& t : tareas) t->cancelar();
    if (propio) abandonar(*propio);
    throw;
  }
}

// Returns the number of frames delivered, also after a failure, unlike profile_many.
int person_boxes_many(const std::vector<PedidoPersona>& pedidos, std::optional<int> workers, int lote) {
  if (const char* p = std::getenv("VION_PERSONAS_PARALELO"); p != nullptr && std::string(p) == "0") return 0;
  const std::vector<PedidoPersona> faltan = _pb_faltantes(pedidos);
  const int n = workers && *workers != 0 ? *workers : config::trabajadores(1.0);
  if (n < 2 || faltan.size() < 8) return 0;
  // A batch size of zero would keep the loop below from advancing.
  lote = std::max(1, lote);
  const std::size_t distintos = std::set<PedidoPersona>(pedidos.begin(), pedidos.end()).size();
  const double previo = _previo(faltan.size(), distintos);
  std::size_t hechos = 0;
  auto hilos = config::decodificando(n);
  std::unique_ptr<pool::Cola> ex = abrir_pool(n);
  _pb_ex = ex.get();
  bool fallo = false;
  // Runs before ex and hilos are destroyed. It withdraws _pb_ex first so that nobody borrows a
  // closing pool, then waits for a normal close or gives the pool up. The flag is needed because a
  // failure handled in the loop is no longer in flight here.
  struct Soltar {
    std::unique_ptr<pool::Cola>& ex;
    bool& fallo;
    ~Soltar() {
      _pb_ex = nullptr;
      if (fallo || std::uncaught_exceptions() > 0)
        abandonar(*ex);
      else
        ex->cerrar(true);
    }
  } soltar{ex, fallo};
  // With 100 frames and batches of 32, the rounds take 32, 32, 32 and 4.
  for (std::size_t i = 0; i < faltan.size(); i += static_cast<std::size_t>(lote)) {
    const std::size_t fin = std::min(faltan.size(), i + static_cast<std::size_t>(lote));
    const std::vector<PedidoPersona> tanda(faltan.begin() + static_cast<std::ptrdiff_t>(i),
                                           faltan.begin() + static_cast<std::ptrdiff_t>(fin));
    const double limite = curvas::_limite_lote(static_cast<std::int64_t>(tanda.size()), n);
    try {
      // Each frame counts as it comes back, not when its whole batch has: the bar moves through a batch.
      _pb_pool(tanda, n, limite, [&](std::size_t k, const CajasPersona& cp) {
        const auto& [v, t] = tanda[k];
        _pb_cache.poner(ClavePersona{_wp_file_key(v), t}, cp);
        _pb_dirty = true;
        ++hechos;
        config::contar_apertura("personas");
        eventos::detalle(nombre_archivo(v));
        eventos::progreso(static_cast<std::int64_t>(hechos), static_cast<std::int64_t>(faltan.size()), "fotogramas",
                          previo);
        // A frame that could not be read has no boxes, so it never reaches the division by frame
        // size.
        if (!cp.cajas.empty()) vista::plano(v, t, {{"personas", _pb_vista_cajas(cp)}});
      });
    } catch (const pool::Detenido&) {
      throw;
    } catch (const pool::Parado&) {
      throw;
    } catch (const std::exception& e) {
      fallo = true;
      detail::aviso(std::string("Detección de personas en paralelo abandonada (") + e.what() + ") — sigue en serie");
      linea("  [Personas] paralelo abandonado en el lote " + std::to_string(i / static_cast<std::size_t>(lote) + 1) +
            " (" + _nombre_fallo(e) + ") — el resto va en serie");
      break;
    }
  }
  return static_cast<int>(hechos);
}

}  // namespace vion::shotsense
