// After scene detection: the curves and people stages, the audience reactions (PHASE 1.5), the per-scene quality
// measures on one pool across all videos (PHASE 2), the entries of the new videos and the closing.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "analysis/cheerdetect.h"
#include "analysis/rushscan/interno.h"
#include "analysis/rushscan/vivo_interno.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/pool.h"

namespace vion::rushscan {

namespace fs = std::filesystem;

namespace {

std::function<ResultadoTarea(const TareaEscena&)>& medir_escena() {
    static std::function<ResultadoTarea(const TareaEscena&)> f;
    return f;
}

ResultadoTarea medir(const TareaEscena& t) { return medir_escena() ? medir_escena()(t) : analyze_one_scene(t); }

constexpr int HILOS_REACCIONES = 4;

// The reactions stage's line per video and its bar: each video counts by its length (one of unknown length as the
// mean of the known), those with nothing to decode as done, so the stage moves with the sound heard.
class AvanceReacciones {
public:
    AvanceReacciones(const std::vector<std::string>& videos, const Valor& meta_map) {
        double suma = 0.0;
        std::size_t conocidas = 0;
        for (const auto& v : videos) {
            const double d = meta_map.es_mapa() ? meta_map.obtener(v).obtener("duration_seconds").numero_o(0.0) : 0.0;
            if (d > 0.0) {
                segundos_[v] = d;
                suma += d;
                ++conocidas;
            }
        }
        const double media = conocidas ? suma / static_cast<double>(conocidas) : 1.0;
        for (const auto& v : videos) total_ += segundos_.try_emplace(v, media).first->second;
    }
    void a_medir(const std::vector<std::string>& rutas) {
        double quedan = 0.0;
        for (const auto& r : rutas) quedan += segundos(r);
        hecho_ = std::max(0.0, total_ - quedan);
    }
    void llego(int hecho, int total, const std::string& ruta) {
        char b[32];
        std::snprintf(b, sizeof b, "  [%3d/%d] ", hecho, total);
        tprint(std::string(b) + fs::path(ruta).filename().string());
        hecho_ += segundos(ruta);
        eventos::detalle(fs::path(ruta).filename().string());
        eventos::progreso_por(total_ > 0.0 ? hecho_ / total_ : 1.0, hecho, total, "videos");
    }

private:
    double segundos(const std::string& r) const {
        auto it = segundos_.find(r);
        return it != segundos_.end() ? it->second : 0.0;
    }
    std::map<std::string, double> segundos_;
    double total_ = 0.0;
    double hecho_ = 0.0;
};

}  // namespace

std::vector<std::string> _legibles(const Valor& scene_map, const Valor& meta_map) {
    std::vector<std::string> r;
    if (!scene_map.es_mapa()) return r;
    for (const auto& [vp, escenas] : scene_map.entradas())
        if (!_ilegible(meta_map.es_mapa() ? meta_map.obtener(vp) : Valor())) r.push_back(vp);
    return r;
}

ReaccionesAdelantadas::ReaccionesAdelantadas(std::vector<std::string> videos, Ruta output_dir) {
    hilo_ = std::thread([this, videos = std::move(videos), output_dir = std::move(output_dir)] {
        std::optional<Valor> r;
        std::exception_ptr fallo;
        try {
            r = cheerdetect::ensure_cheerdetect(
                videos, output_dir, false, HILOS_REACCIONES,
                [this](int hecho, int total, const std::string& ruta) {
                    std::lock_guard g(m_);
                    llegadas_.push_back({hecho, total, ruta});
                    cv_.notify_all();
                },
                [this](const std::vector<std::string>& rutas) {
                    std::lock_guard g(m_);
                    a_medir_ = rutas;
                    cv_.notify_all();
                });
        } catch (...) {
            fallo = std::current_exception();
        }
        std::lock_guard g(m_);
        hecho_ = std::move(r);
        fallo_ = fallo;
        if (!hecho_ && !fallo_) fallo_ = std::make_exception_ptr(std::logic_error("reacciones sin resultado"));
        cv_.notify_all();
    });
}

ReaccionesAdelantadas::~ReaccionesAdelantadas() {
    if (hilo_.joinable()) hilo_.join();
}

Valor ReaccionesAdelantadas::tomar(const std::function<void(int, int, const std::string&)>& progreso,
                                   const std::function<void(const std::vector<std::string>&)>& a_medir) {
    std::unique_lock g(m_);
    for (;;) {
        cv_.wait(g, [&] { return a_medir_ || !llegadas_.empty() || hecho_ || fallo_; });
        // Given before any report: the measure names what it decodes before it starts.
        if (a_medir_) {
            std::vector<std::string> rutas = std::move(*a_medir_);
            a_medir_.reset();
            g.unlock();
            if (a_medir) a_medir(rutas);
            g.lock();
        }
        while (!llegadas_.empty()) {
            Llegada l = std::move(llegadas_.front());
            llegadas_.pop_front();
            g.unlock();
            if (progreso) progreso(l.hecho, l.total, l.ruta);
            g.lock();
        }
        if (hecho_ || fallo_) break;
    }
    g.unlock();
    hilo_.join();
    if (fallo_) std::rethrow_exception(fallo_);
    return std::move(*hecho_);
}

double& parte_relojes() {
    static double p = 0.5;
    return p;
}

double _parte_relojes(const Corrida& c) {
    if (c.opciones.no_auto_sync || (c.opciones.cam_offsets && !c.opciones.cam_offsets->empty())) return 0.0;
    std::set<std::string> camaras;
    for (const auto& [carpeta, id] : c.camera_id_map) camaras.insert(id);
    return camaras.size() >= 2 ? std::clamp(parte_relojes(), 0.0, 0.95) : 0.0;
}

std::function<void()>& al_terminar_la_pasada() {
    static std::function<void()> f;
    return f;
}

std::function<void(const std::vector<std::string>&)>& al_cerrar_etapas() {
    static std::function<void(const std::vector<std::string>&)> f;
    return f;
}

void cerrar_etapas(const std::vector<std::string>& ids) {
    if (al_cerrar_etapas()) al_cerrar_etapas()(ids);
}

std::function<TrasDeteccion(Corrida&)>& _fase_escenas() {
    static std::function<TrasDeteccion(Corrida&)> f;
    return f;
}

void _poner_medir_escena(std::function<ResultadoTarea(const TareaEscena&)> f) { medir_escena() = std::move(f); }

std::optional<std::string> _linea_calidad(std::int64_t done, std::int64_t total) {
    const std::int64_t report_step = std::max<std::int64_t>(1, total / 10);
    if (done % report_step != 0 && done != total) return std::nullopt;
    const double pct = static_cast<double>(done) / static_cast<double>(total) * 100.0;
    char b[128];
    std::snprintf(b, sizeof b, "  [%4lld/%lld] %5.1f%% completado…", static_cast<long long>(done),
                  static_cast<long long>(total), pct);
    return std::string(b);
}

void _fases_calidad(Corrida& c, TrasDeteccion& t) {
    const Valor& scene_map = t.scene_map;
    const bool hay = scene_map.es_mapa() && !scene_map.vacio();
    Valor audio_map = Valor::mapa();
    if (hay) {
        // PHASE 1.5
        eventos::etapa("analizar", "audio");
        tprint("PHASE 1.5 — Reacciones de audio: " + std::to_string(scene_map.tamano()) + " archivos");
        tprint(std::string(50, '-'));
        AvanceReacciones avance(_legibles(scene_map, t.meta_map), t.meta_map);
        const auto llego = [&](int h, int n, const std::string& r) { avance.llego(h, n, r); };
        const auto a_medir = [&](const std::vector<std::string>& r) { avance.a_medir(r); };
        audio_map = t.reacciones ? t.reacciones->tomar(llego, a_medir)
                                 : cheerdetect::ensure_cheerdetect(_legibles(scene_map, t.meta_map), c.output_dir, false,
                                                                   HILOS_REACCIONES, llego, a_medir);
        std::size_t n = 0;
        if (audio_map.es_mapa())
            for (const auto& [k, l] : audio_map.entradas()) n += l.es_lista() ? l.tamano() : 0;
        tprint("  → " + std::to_string(n) + " reacciones detectadas (aplausos, risas, griterío)");
        tprint("");

        // PHASE 2. 1: what a paused run measured, for the files still in the map.
        auto calidad = std::make_shared<MapaCalidad>(_calidad_parcial_leer(c.output_dir));
        calidad->filtrar([&](const std::string& vp) { return scene_map.contiene(vp); });
        {
            auto g = bloquear_registros();
            _save_state().calidad = calidad;
        }
        // 2.
        std::vector<TareaEscena> tareas;
        for (const auto& [vp, escenas] : scene_map.entradas()) {
            if (!escenas.es_lista()) continue;
            const Valor eventos_v = audio_map.obtener(vp, Valor::lista());
            for (const Valor& s : escenas.elementos()) {
                if (calidad->contiene({vp, s.obtener("scene_index").entero_o(0)})) continue;
                tareas.push_back({vp, s,
                                  cheerdetect::events_in(eventos_v, s.obtener("start_sec").numero_o(0.0),
                                                         s.obtener("end_sec").numero_o(0.0))});
            }
        }
        // 3.
        if (!calidad->empty())
            tprint("[cache] " + std::to_string(calidad->size()) + " escena(s) ya medidas antes de la pausa — se saltean.");
        // 4-7.
        const auto total = static_cast<std::int64_t>(tareas.size());
        const double p_videos = static_cast<double>(t.reusados) /
                                static_cast<double>(std::max<std::size_t>(1, c.videos.size()));
        const double previo_q = p_videos + (1.0 - p_videos) * static_cast<double>(calidad->size()) /
                                               static_cast<double>(std::max<std::int64_t>(
                                                   1, static_cast<std::int64_t>(calidad->size()) + total));
        const int n_frame = static_cast<int>(std::max<std::int64_t>(
            1, std::min<std::int64_t>(total, config::trabajadores())));
        eventos::etapa("analizar", "calidad");
        // The camera clocks are set at the stage's end, in their part of it.
        eventos::tramo(0.0, 1.0 - _parte_relojes(c));
        tprint("PHASE 2 — Frame + highlight analysis: " + std::to_string(total) + " escenas × " +
               std::to_string(n_frame) + " workers");
        tprint(std::string(50, '-'));
        Fase2 f;
        f.total = total;
        f._previo_q = previo_q;
        f.camaras = &c.camera_id_map;
        f.meta_map = t.meta_map;
        {
            std::vector<std::string> vps;
            for (const auto& x : tareas) vps.push_back(x.vp_str);
            contar_por_cam(f, vps);
        }
        // 8. Every task submitted at once; results taken as they complete, on this thread.
        std::vector<std::optional<ResultadoTarea>> resultados(tareas.size());
        pool::Opciones po;
        po.trabajadores = n_frame;
        po.detener = [] { return false; };  // a pause ends the process from the signal thread
        pool::por_llegada(
            tareas.size(), [&](std::size_t i) { resultados[i] = medir(tareas[i]); },
            [&](std::size_t i, std::exception_ptr fallo) {
                const std::string& vp = tareas[i].vp_str;
                f.done += 1;
                if (!fallo) {
                    {
                        ResultadoTarea& r = *resultados[i];
                        // Whole or not at all, as the pause handler sees it.
                        auto g = bloquear_registros();
                        calidad->poner({r.vp_str, r.scene_index}, std::move(r.calidad));
                    }
                    // The map holds it now: the result kept to the end as well would be every scene's twice.
                    resultados[i].reset();
                    _avance_escena(f, vp);
                    if (auto linea = _linea_calidad(f.done, total)) {
                        tprint(*linea);
                        std::cout.flush();
                    }
                    return;
                }
                _avance_escena(f, vp);
                try {
                    std::rethrow_exception(fallo);
                } catch (const std::exception& e) {
                    tprint(std::string("  [ERROR] escena: ") + e.what());
                } catch (...) {
                    tprint("  [ERROR] escena: error desconocido");
                }
            },
            po);
        std::vector<TareaEscena>().swap(tareas);
        std::vector<std::optional<ResultadoTarea>>().swap(resultados);
        // Every scene of these clips is measured: their quality series would stay to the end of the run (a card
        // of thousands of clips holds one each).
        {
            std::lock_guard g(_cuadros_pasada_lock());
            for (const auto& [vp, escenas] : scene_map.entradas()) _CUADROS_PASADA().erase(vp);
        }
        // The workers and their pictures are done: what they left free goes back to the system before every clip's
        // entry is built and the records are written (no worker faults it in again after this).
        malloc_trim(0);

        // The entries of the new videos.
        ContextoEntrada ctx;
        ctx.calidad = calidad.get();
        ctx.reacciones = &audio_map;
        ctx.camaras = &c.camera_id_map;
        ctx.desfases = &c.cam_offsets_dict;
        ctx.assume_tz = c.opciones.assume_tz;
        ctx.recetas = c.recetas;
        ctx.cache_escenas = t.cache_escenas;
        for (const auto& [vp, escenas] : scene_map.entradas()) {
            // A clip that left its folder during the run has no entry; the later steps go on without it.
            if (falta_del_todo(vp, c.folder_paths)) {
                std::erase(c.videos, Ruta(vp));
                continue;
            }
            Valor e = _entrada_video(vp, escenas, t.meta_map.obtener(vp, Valor::mapa()), ctx);
            auto g = bloquear_registros();
            c.footage_analysis.poner(vp, e);
        }

        // Closing.
        tprint("  → Análisis completo");
        tprint("");
        _flush_json(c.footage_analysis, c.analysis_path);
        {
            auto g = bloquear_registros();
            _save_state().calidad = nullptr;
        }
        std::error_code ec;
        fs::remove(c.output_dir / ARCHIVO_CALIDAD_PARCIAL, ec);
        _pasada_borrar(c.output_dir, _PERSONAS().fondo == nullptr);
    }
}

void _escenas_y_calidad(Corrida& c) {
    struct Olvidar {
        ~Olvidar() {
            olvidar_escenas_adelantadas();
            // What the read pass heard of files whose reactions were on record already.
            cheerdetect::olvidar_escuchas();
        }
    } olvidar;
    TrasDeteccion t;
    if (_fase_escenas()) t = _fase_escenas()(c);
    if (al_terminar_la_pasada()) al_terminar_la_pasada()();
    leer_escenas_adelantadas();
    // The reactions need only the files: their decodes start now, beside the curves stage, and not during the
    // read pass, whose peak memory they would add to.
    if (t.scene_map.es_mapa() && !t.scene_map.vacio())
        t.reacciones = std::make_shared<ReaccionesAdelantadas>(_legibles(t.scene_map, t.meta_map), c.output_dir);
    if (!c.videos.empty()) {
        const auto vids = _etapa_curvas(c.output_dir, c.footage_analysis, t.scene_map, t.meta_map);
        _personas_de_fondo(c.output_dir, vids);
        _limpiar_pasada();
    }
    _fases_calidad(c, t);
}

}  // namespace vion::rushscan
