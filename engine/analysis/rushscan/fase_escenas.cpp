// The scene detection phase: which videos need a read, what the scene cache and a paused run give back, and the
// detection pool whose finished videos the hooks take in on the analyzer's thread.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "analysis/curvas.h"
#include "analysis/pasada.h"
#include "analysis/rushscan/interno.h"
#include "analysis/rushscan/deteccion_interno.h"
#include "core/config.h"
#include "core/escaneo.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"

namespace vion::rushscan::detail {

namespace {

// The map's entries, keyed by paths, in the order of their paths.
Valor por_ruta(const Valor& mapa) {
    if (!mapa.es_mapa()) return mapa;
    std::vector<std::pair<std::string, std::string>> claves;
    for (const auto& [k, _] : mapa.entradas()) claves.emplace_back(plataforma::orden_ruta(k), k);
    std::sort(claves.begin(), claves.end());
    Valor out = Valor::mapa();
    for (const auto& [_, k] : claves) out.poner(k, mapa[k]);
    return out;
}

// How often, at most, the pool gives the allocator's free memory back while clips are read.
constexpr double PODA_CADA_S = 1.0;

std::string veces(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Finished detections, handed from the pool's threads to the analyzer's thread.
struct Terminados {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::size_t> listos;
};

// The pool's gate: a thread opens its next read only while admite_lectura lets it; one that waits looks again as a
// read closes and every tenth of a second (the memory it measures falls as the allocator gives back).
class Admision {
public:
    explicit Admision(PresupuestoLecturas p) : p_(p) {}
    void entrar(const std::function<void()>& al_esperar) {
        std::unique_lock g(m_);
        while (!admite_lectura(p_, abiertas_, plataforma::residente_gb())) {
            // What a waiting thread does (give the allocator's free memory back) holds up no read that closes.
            g.unlock();
            al_esperar();
            g.lock();
            cv_.wait_for(g, std::chrono::milliseconds(100));
        }
        ++abiertas_;
    }
    void salir() {
        {
            std::lock_guard g(m_);
            --abiertas_;
        }
        cv_.notify_all();
    }

private:
    PresupuestoLecturas p_;
    std::mutex m_;
    std::condition_variable cv_;
    int abiertas_ = 0;
};

std::map<std::string, std::int64_t> indice_mesa(const Ruta& output_dir) {
    std::map<std::string, std::int64_t> idx;
    auto doc = herramientas::leer_json(output_dir / "mesa.json");
    if (!doc || !doc->es_mapa()) return {};
    const Valor* archivos = doc->buscar("archivos");
    if (!archivos || !archivos->es_lista()) return {};
    std::int64_t i = 0;
    for (const auto& e : archivos->elementos()) {
        const Valor* r = e.es_mapa() ? e.buscar("ruta") : nullptr;
        if (!r || !r->es_texto()) return {};
        idx[r->como_texto()] = i++;
    }
    return idx;
}

}  // namespace

TrasDeteccion _fase_deteccion(Corrida& c) {
    TrasDeteccion t;
    const std::vector<Ruta>& videos = c.videos;
    if (videos.empty()) return t;
    const Ruta& output_dir = c.output_dir;

    int cpu_count = 4;
    if (auto tope = config::tope_nucleos(); tope && *tope != 0) cpu_count = *tope;
    else if (auto p = config::procesadores_logicos()) cpu_count = *p;

    // New or changed videos: a clip replaced under its name, or one that was still being copied when it was read,
    // differs in its size, time or first and last bytes from what its entry was read from.
    Fase1 f;
    f.output_dir = output_dir;
    f.carpetas = c.folder_paths;
    f.recetas = c.recetas;
    std::int64_t cached_hits = 0;
    for (const auto& v : videos) {
        const Valor e = c.footage_analysis.obtener(v.string());
        const auto ahora = escaneo::firma(v);
        if (e.es_mapa() && !e.vacio() && ahora && escaneo::misma(e, *ahora))
            ++cached_hits;
        else
            f.new_videos.push_back(v);
    }
    t.reusados = cached_hits;
    if (cached_hits > 0)
        tprint("[cache] " + std::to_string(cached_hits) + " video(s) already analyzed \u2014 skipping. " +
               std::to_string(f.new_videos.size()) + " new/changed.");
    if (f.new_videos.empty()) tprint({"PHASE 1 \u2014 All videos cached, nothing to detect.\n"});

    // The scene cache, registered with the pause handler before any detection.
    f.cache_escenas = c.opciones.force_rescan ? Valor::mapa() : _cache_escenas_leer(output_dir);
    {
        auto g = bloquear_registros();
        _save_state().cache_escenas = f.cache_escenas;
    }
    std::vector<std::string> reusados;
    if (!f.new_videos.empty()) {
        std::vector<Ruta> quedan;
        for (const auto& v : f.new_videos) {
            const std::string k = v.string();
            const Valor* e = f.cache_escenas.buscar(k);
            if (_cache_escenas_sirve(e ? *e : Valor(), v)) {
                f.scene_map.poner(k, (*e)["scenes"]);
                const Valor meta = e->obtener("meta");
                f.meta_map.poner(k, meta.es_mapa() && !meta.vacio() ? meta : Valor::mapa());
                _pasada_cargar(output_dir, k);
                reusados.push_back(k);
            } else {
                quedan.push_back(v);
            }
        }
        if (!reusados.empty())
            tprint("[cache] " + std::to_string(reusados.size()) +
                   " video(s) con escenas ya detectadas \u2014 no se repiten");
        f.new_videos = std::move(quedan);
    }

    // Queue on the workbench and the stage.
    f.con_mesa = _con_mesa(output_dir);
    f.ultima_mesa = f.con_mesa ? _mesa_en_cola(output_dir, videos, c.footage_analysis) : 0.0;
    eventos::etapa("analizar", "escenas");
    f._previo = static_cast<double>(videos.size() - f.new_videos.size()) /
                static_cast<double>(std::max<std::size_t>(1, videos.size()));
    const int n_detect =
        f.new_videos.empty()
            ? 0
            : std::min({static_cast<int>(f.new_videos.size()), cpu_count, _tope_por_memoria(f.new_videos)});
    if (!f.new_videos.empty())
        tprint("PHASE 1 \u2014 Scene detection: " + std::to_string(f.new_videos.size()) + " videos \u00d7 " +
               std::to_string(n_detect) + " workers");
    else
        tprint("PHASE 1 \u2014 nada nuevo que detectar.");
    tprint(veces('-', 50));

    if (!f.new_videos.empty()) {
        f.p1_done = 0;
        Valor cola = herramientas::leer_json(output_dir / COLA_META).value_or(Valor::mapa());
        if (!cola.es_mapa()) cola = Valor::mapa();
        auto registro = [&](const Ruta& v) {
            const Valor r = cola.obtener(v.string());
            return r.es_mapa() ? r : Valor::mapa();
        };
        auto hora = [&](const Ruta& v) -> std::optional<double> {
            const Valor h = registro(v).obtener("recording_start_time");
            return h.es_numero() ? std::optional<double>(h.como_real()) : std::nullopt;
        };
        auto dur = [&](const Ruta& v) { return registro(v).obtener("duration_seconds").numero_o(0.0); };
        std::vector<Ruta> orden = f.new_videos;
        std::stable_sort(orden.begin(), orden.end(), [&](const Ruta& a, const Ruta& b) {
            const auto ha = hora(a), hb = hora(b);
            return std::make_tuple(!ha, ha.value_or(0.0), plataforma::orden_ruta(a)) <
                   std::make_tuple(!hb, hb.value_or(0.0), plataforma::orden_ruta(b));
        });
        // The longest few first; only they are kept of the sorted copy (a path takes most of a kilobyte, and
        // a card holds thousands of clips).
        std::vector<Ruta> largos;
        {
            std::vector<Ruta> por_duracion = orden;
            std::stable_sort(por_duracion.begin(), por_duracion.end(),
                             [&](const Ruta& a, const Ruta& b) { return dur(a) > dur(b); });
            const std::size_t n_largos = static_cast<std::size_t>(std::max(1, n_detect / 2));
            largos.assign(por_duracion.begin(),
                          por_duracion.begin() + static_cast<std::ptrdiff_t>(std::min(n_largos, orden.size())));
        }
        std::vector<Ruta> final_ = largos;
        final_.reserve(orden.size());
        for (auto& v : orden)
            if (std::find(largos.begin(), largos.end(), v) == largos.end()) final_.push_back(std::move(v));
        orden = std::move(final_);

        const char* hl = std::getenv("VION_HILOS_LARGOS");
        std::map<std::string, int> hilos;
        if (hl && std::string_view(hl) == "1" && n_detect > 1)
            for (std::size_t i = 0; i < std::min<std::size_t>(3, largos.size()); ++i)
                hilos[largos[i].string()] = i == 0 ? 4 : 3;

        if (f.con_mesa) f.idx = indice_mesa(output_dir);
        std::map<std::string, std::optional<double>> duraciones;
        for (const auto& v : orden) {
            const Valor d = registro(v).obtener("duration_seconds");
            duraciones[v.string()] = d.es_numero() ? std::optional<double>(d.como_real()) : std::nullopt;
        }
        auto frente = std::make_shared<FrenteEscenas>(orden, static_cast<std::size_t>(n_detect), duraciones,
                                                      [](const std::string& vp) { return leido(vp); });
        f.en_curso = [frente] { return frente->en_curso(); };
        f.termino = [frente](const Ruta& v) { frente->termino(v); };
        // Each clip's share of the stage is its length; one of unknown length counts as the mean of the known.
        {
            std::map<std::string, double> conocidas;
            for (const auto& v : videos)
                if (const double d = dur(v); d > 0.0) conocidas[v.string()] = d;
            double suma = 0.0;
            for (const auto& [k, d] : conocidas) suma += d;
            const double media = conocidas.empty() ? 1.0 : suma / static_cast<double>(conocidas.size());
            std::set<std::string> nuevos;
            for (const auto& v : f.new_videos) nuevos.insert(v.string());
            for (const auto& v : videos) {
                auto it = conocidas.find(v.string());
                const double s = it != conocidas.end() ? it->second : media;
                f.segundos_total += s;
                if (nuevos.count(v.string()))
                    f.segundos[v.string()] = s;
                else
                    f.segundos_previos += s;
            }
        }
        // The queue's records have given the order, lengths and shares: they need not stay through the reads.
        cola = Valor();
        f.publicar_mesa = [](const Ruta& d) { return _publicar_mesa(d); };

        {
            auto& ctx = _EN_LA_PASADA();
            std::lock_guard g(ctx.mutex);
            ctx.hilos = hilos;
            ctx.paso = curvas::paso_carpeta(output_dir.string());
            ctx.proxies = output_dir / "proxies";
        }
        if (config::personas_analisis()) {
            const std::string carpeta = curvas::carpeta_temporal();
            {
                auto& ctx = _EN_LA_PASADA();
                std::lock_guard g(ctx.mutex);
                ctx.personas = Ruta(carpeta);
            }
            // Made before any reader or vote runs a parallel loop of OpenCV's: it gives OpenCV its thread count.
            _PERSONAS().fondo = std::make_shared<curvas::PersonasDeFondo>(carpeta);
            _PERSONAS().fondo->precalentar();
            _pasada_vistas(output_dir, reusados, carpeta);
        }
        if (auto fondo = _PERSONAS().fondo)
            f.personas_clip = [fondo](const std::string& sub, const std::optional<std::vector<double>>& voz,
                                      std::optional<double> paso) { return fondo->clip(sub, voz, paso); };

        // The pool: n_detect threads take the videos in order; the analyzer's thread handles each finished one.
        std::vector<std::packaged_task<Deteccion()>> tareas;
        std::vector<Terminada> terminadas(orden.size());
        for (std::size_t i = 0; i < orden.size(); ++i) {
            f.futs[i] = orden[i];
            // The path stays in `orden` for the whole pool: a copy per task would be one more of every path.
            tareas.emplace_back([&v = orden[i]] { return detect_scenes_and_metadata(v); });
            terminadas[i].id = i;
            terminadas[i].fut = tareas[i].get_future();
        }
        Terminados hechos;
        std::atomic<std::size_t> siguiente{0};
        std::vector<std::thread> hilos_pool;
        auto cerrar = [&] {
            for (auto& h : hilos_pool)
                if (h.joinable()) h.join();
        };
        try {
            auto bloque = config::decodificando(n_detect);
            std::atomic<double> ultima_poda{eventos::detail::ahora()};
            // What a closed clip's reader, encoder and vote left free in the allocator's arenas goes back to the
            // system, at most once a second: the arenas otherwise keep every high-water mark and grew by a third
            // over a big event. The pictures, which churn the most, are not in the arenas (their buffers are kept
            // apart), so little of it is faulted in again.
            auto podar = [&ultima_poda] {
                double antes = ultima_poda.load();
                const double ahora = eventos::detail::ahora();
                if (ahora - antes >= PODA_CADA_S && ultima_poda.compare_exchange_strong(antes, ahora)) malloc_trim(0);
            };
            PresupuestoLecturas presupuesto;
            presupuesto.base_gb = plataforma::residente_gb().value_or(0.0);
            presupuesto.por_lectura_gb = gb_por_lectura(_megapixeles_mayores(f.new_videos));
            presupuesto.tope = n_detect;
            Admision admision(presupuesto);
            for (int k = 0; k < n_detect; ++k)
                hilos_pool.emplace_back([&] {
                    for (;;) {
                        admision.entrar(podar);
                        const std::size_t i = siguiente.fetch_add(1);
                        if (i >= tareas.size()) {
                            admision.salir();
                            break;
                        }
                        tareas[i]();
                        // Its result waits in its future; the task and what it holds go now, not at the stage's
                        // end (thousands of clips).
                        tareas[i] = std::packaged_task<Deteccion()>();
                        podar();
                        admision.salir();
                        std::lock_guard g(hechos.m);
                        hechos.listos.push_back(i);
                        hechos.cv.notify_one();
                    }
                });
            std::size_t pendientes = orden.size();
            vivos(f);
            while (pendientes > 0) {
                std::deque<std::size_t> listos;
                {
                    std::unique_lock g(hechos.m);
                    hechos.cv.wait_for(g, std::chrono::milliseconds(500), [&] { return !hechos.listos.empty(); });
                    listos.swap(hechos.listos);
                }
                for (std::size_t i : listos) {
                    --pendientes;
                    un_video(f, terminadas[i]);
                }
                // Once one reader is left, the scenes the finished clips' series cannot stand for start being
                // read (one ffmpeg decode at a time) beside it, instead of after the pass: the readers that held
                // the pass's peak are gone by then.
                if (pendientes == 1 && siguiente.load() >= tareas.size()) leer_escenas_adelantadas();
                vivos(f);
            }
        } catch (...) {
            cerrar();
            throw;
        }
        cerrar();
        // The pass's pictures and decoder pools are gone: the picture buffers kept for the next pictures and what
        // was left free in the allocator's arenas go back to the system, under the stages after it and their
        // decoder processes.
        pasada::soltar_reservas();
        malloc_trim(0);

        // The videos read become records again for the stages after the read: each cache entry shares its scenes
        // and metadata with the maps, as the read left them before, and the maps take them in the order the reads
        // ended.
        for (const auto& k : f.leidos) {
            Valor e;
            if (const Valor* s = f.sin_entrada.buscar(k)) {
                e = *s;
            } else {
                auto g = bloquear_registros();
                Valor* x = f.cache_escenas.buscar(k);
                if (!x) continue;
                if (x->es_texto()) *x = _cache_escenas_entrada(*x);
                e = *x;
            }
            f.scene_map.poner(k, e.obtener("scenes"));
            f.meta_map.poner(k, e.obtener("meta"));
        }
        f.sin_entrada = Valor::mapa();
        std::vector<std::string>().swap(f.leidos);

        _cache_escenas_guardar(output_dir, f.cache_escenas);
        std::size_t total = 0;
        for (const auto& [k, s] : f.scene_map.entradas()) total += s.tamano();
        tprint({"  \u2192 " + std::to_string(total) + " escenas detectadas en " + std::to_string(f.new_videos.size()) +
                " videos nuevos\n"});
    }

    // The camera vote: a clip the rest of its camera contradicts is turned.
    for (const auto& cambio : rotar_por_camara(f.meta_map))
        tprint("  [Rotation] " + Ruta(cambio.archivo).filename().string() + ": " + std::to_string(cambio.antes) +
               "\u00b0 \u2192 " + std::to_string(cambio.despues) + "\u00b0 (seg\u00fan el resto de la c\u00e1mara)");

    // The clips in the order of their paths, not in the order their reads finished: every record built from
    // these maps (the footage analysis, and what the sync decides on equal grounds by it) is the same run after run.
    t.scene_map = por_ruta(f.scene_map);
    t.meta_map = por_ruta(f.meta_map);
    t.cache_escenas = f.cache_escenas;
    return t;
}

}  // namespace vion::rushscan::detail
