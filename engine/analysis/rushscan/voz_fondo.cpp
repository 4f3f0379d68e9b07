// The voice per second of a long clip, measured in the background while the clip is read.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <thread>

#include "analysis/rushscan/interno.h"
#include "analysis/rushscan/deteccion_interno.h"
#include "audio/soundbench.h"
#include "core/config.h"

namespace vion::rushscan {

namespace {

std::mutex& medir_lock() {
    static std::mutex m;
    return m;
}
MedirVoz& medir_fn() {
    static MedirVoz f;
    return f;
}

// Shared by the caller and the measuring thread, which may outlive a caller that never asks.
struct Voz {
    std::mutex m;
    std::condition_variable cv;
    bool hecho = false;
    std::optional<std::vector<double>> voz;
};

std::function<void(double, double)>& al_medir() {
    static std::function<void(double, double)> f;
    return f;
}

}  // namespace

void poner_al_medir_voz(std::function<void(double, double)> f) {
    std::lock_guard g(medir_lock());
    al_medir() = std::move(f);
}

void _poner_medir_voz(MedirVoz f) {
    std::lock_guard g(medir_lock());
    medir_fn() = std::move(f);
}

EsperaVoz _voz_de_fondo(const Ruta& video_path, const Valor& meta, VozLista* lista) {
    const auto a = ajustes_pasada(video_path.string());
    if (!a.personas || a.personas->empty()) return {};
    if (!config::personas_discurso()) return {};
    const Valor* d = meta.buscar("duration_seconds");
    const double duracion = d && d->es_numero() ? d->como_real() : 0.0;
    if (duracion < config::PERSONAS_DISCURSO.min_duracion_s) return {};

    MedirVoz medir;
    {
        std::lock_guard g(medir_lock());
        medir = medir_fn();
    }
    if (!medir)
        medir = [](const std::string& r, double d) { return soundbench::voz_por_segundo_archivo(r, d); };
    auto estado = std::make_shared<Voz>();
    const std::string ruta = video_path.string();
    const std::string nombre = video_path.filename().string();
    // Detached: a read that fails never calls the routine, and nothing is left to join. The audio decoder child
    // has a time limit of its own.
    std::thread([estado, medir, ruta, nombre, duracion] {
        std::optional<std::vector<double>> r;
        try {
            r = medir(ruta, duracion);
        } catch (const std::exception& e) {
            tprint("  [Personas] " + nombre + ": sin VAD (" + detail::fallo_texto(e) + "); se mide entero");
        }
        if (r) {
            std::function<void(double, double)> avisar;
            {
                std::lock_guard g(medir_lock());
                avisar = al_medir();
            }
            if (avisar) {
                double s = 0.0;
                for (double x : *r) s += std::isfinite(x) ? std::clamp(x, 0.0, 1.0) : 0.0;
                try {
                    avisar(duracion, s);
                } catch (...) {
                    // The weights of the bar are no reason for the read to fail.
                }
            }
        }
        std::lock_guard g(estado->m);
        estado->voz = std::move(r);
        estado->hecho = true;
        estado->cv.notify_all();
    }).detach();
    if (lista)
        *lista = [estado]() -> std::optional<std::optional<std::vector<double>>> {
            std::lock_guard g(estado->m);
            if (!estado->hecho) return std::nullopt;
            return estado->voz;
        };
    return [estado] {
        std::unique_lock g(estado->m);
        estado->cv.wait(g, [&] { return estado->hecho; });
        return estado->voz;
    };
}

}  // namespace vion::rushscan
