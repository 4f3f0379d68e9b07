// The analyzer's side of the background people stage: the stage of the run and its thread, its start after the
// curves stage, the reuse of views saved by a paused read, and the wait for it.
#include <cmath>
#include <thread>

#include "analysis/curvas.h"
#include "analysis/rushscan/interno.h"
#include "analysis/rushscan/vivo_interno.h"
#include "analysis/shotsense.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/plataforma.h"

namespace vion::rushscan {

namespace fs = std::filesystem;

// The function static is built on the first call. The registry carries no lock, and the background
// thread works on its own copies of the pointers, so the calls that start, query and wait for the
// stage must not overlap.
RegistroPersonas& _PERSONAS() {
    static RegistroPersonas r;
    return r;
}

// Stays true after the thread has finished: only esperar_personas empties the registry.
bool personas_pendientes() { return _PERSONAS().fondo != nullptr; }

namespace {

bool v2_sin_personas(const std::string& dir, const std::string& v) {
    return curvas::_sin_personas(curvas::cargar_curva(dir, v, curvas::paso_carpeta(dir)));
}

}  // namespace

// Gives `fondo` the saved view of each video whose curve still lacks people, so that it need not
// be read again. A copy that fails costs only that one reuse.
void _vistas_guardadas(const Ruta& output_dir, const std::vector<std::string>& vids, curvas::PersonasDeFondo& fondo) {
    const std::string dir = output_dir.string();
    for (const auto& v : vids) {
        const std::string nombre = curvas::carpeta_personas(v, shotsense::rotacion(v));
        Ruta guardada = _pasada_ruta(output_dir, v);
        guardada.replace_extension();
        const Ruta destino = Ruta(fondo.carpeta) / nombre;
        std::error_code ec;
        if (fondo.cerrado) continue;
        // Checked through the error code, so a path that cannot be examined counts as absent
        // instead of throwing. A destination already there is left alone, which also covers a
        // video listed twice.
        if (!fs::exists(guardada / nombre, ec) || fs::exists(destino, ec)) continue;
        if (!v2_sin_personas(dir, v)) continue;
        try {
            plataforma::revisar_carpeta(fondo.carpeta);
            plataforma::copiar_carpeta(guardada, destino);
            fondo.clip(destino.string());
        } catch (const herramientas::SalidaPedida&) {
            throw;
        } catch (const plataforma::EnlaceEnProyecto&) {
            throw;
        } catch (const std::exception& e) {
            // A failed copy can leave part of the folder behind, so it goes before the video is
            // left to be read again.
            plataforma::borrar_arbol(destino);
            tprint("  [Personas] " + vivo::nombre(v) + ": sin su vista guardada (" + vivo::fallo(e) +
                   "); se lee de nuevo");
        }
    }
}

// Body of the detached thread. The two try blocks are separate on purpose: an ordinary failure
// while gathering views still lets escribir run, while a link refusal ends the stage.
void _etapa_personas(const Ruta& output_dir, const std::shared_ptr<curvas::PersonasDeFondo>& fondo,
                     const std::vector<std::string>& vids) {
    const double t0 = vivo::ahora();
    const std::string dir = output_dir.string();
    try {
        _vistas_guardadas(output_dir, vids, *fondo);
        // The callback turns false once `fondo` is closed, which lets a wait that gives up cut
        // this reading short.
        auto subs = curvas::vista_sola(dir, vids, fondo->carpeta, curvas::paso_carpeta(dir),
                                       [&] { return !fondo->cerrado.load(); });
        for (const auto& s : subs) fondo->clip(s);
    } catch (const plataforma::EnlaceEnProyecto&) {
        fondo->cerrar();
        throw;
    } catch (const std::exception& e) {
        tprint("  [Personas] sin la vista de las curvas de antes (" + vivo::fallo(e) +
               "); el armado mide esas personas");
    }
    try {
        const int n = fondo->escribir(dir, vids);
        const std::int64_t perdidos = fondo->sin_leer.load();
        tprint("  [Personas] " + std::to_string(n) + " curva(s) con personas desde la vista de 640 px (" +
               std::to_string(fondo->total.load()) + " cuadros, " +
               (perdidos != 0 ? std::to_string(perdidos) + " sin leer, " : std::string()) +
               std::to_string(static_cast<std::int64_t>(std::llround(vivo::ahora() - t0))) +
               " s después de las curvas)");
        // Reached only when escribir returned. While a stage is registered, _fases_calidad passes
        // false as this second argument, leaving that part of the pass data to this call.
        _pasada_borrar(output_dir, true, false);
    } catch (const plataforma::EnlaceEnProyecto&) {
        throw;
    } catch (const std::exception& e) {
        tprint("  [Personas] sin personas en las curvas que faltaban (" + vivo::fallo(e) + "); el armado las mide");
    }
    eventos::fondo("personas", vivo::ahora() - t0);
}

// Registers a new `fondo` only if the setting allows it and some curve is pending; one already
// registered is used as it is. With neither, no thread starts and the later wait returns at once.
void _personas_de_fondo(const Ruta& output_dir, const std::vector<std::string>& vids) {
    auto& reg = _PERSONAS();
    const std::string dir = output_dir.string();
    try {
        if (!reg.fondo && config::personas_analisis()) {
            auto pendientes = curvas::_pendientes_v2(dir, vids, curvas::paso_carpeta(dir), true);
            if (!pendientes.second.empty())
                reg.fondo = std::make_shared<curvas::PersonasDeFondo>(curvas::carpeta_temporal());
        }
    } catch (const herramientas::SalidaPedida&) {
        throw;
    } catch (const std::exception& e) {
        tprint("  [Personas] sin completar las curvas de antes (" + vivo::fallo(e) + "); el armado las mide");
    }
    if (!reg.fondo) return;
    auto hilo = std::make_shared<HiloPersonas>();
    reg.hilo = hilo;
    auto fondo = reg.fondo;
    // Detached: a process that ends (after a pause saved its state) never waits for it.
    std::thread([output_dir, fondo, vids, hilo] {
        std::exception_ptr fallo;
        try {
            _etapa_personas(output_dir, fondo, vids);
        } catch (const plataforma::EnlaceEnProyecto&) {
            // Kept for esperar_personas to rethrow on the waiting thread; an exception leaving a
            // thread's function would end the process.
            fallo = std::current_exception();
        } catch (...) {
        }
        {
            // Both fields change under one lock, so a waiter that sees `hecho` also sees the final
            // `fallo`.
            std::lock_guard<std::mutex> g(hilo->m);
            hilo->fallo = fallo;
            hilo->hecho = true;
        }
        hilo->cv.notify_all();
    }).detach();
}

void esperar_personas(const std::function<void(std::int64_t, std::int64_t)>& progreso, bool abandonar,
                      bool acelerar) {
    auto& reg = _PERSONAS();
    // Emptying the registry first makes a second call return at once, even if this one ends by
    // throwing.
    auto fondo = std::move(reg.fondo);
    auto hilo = std::move(reg.hilo);
    reg.fondo = nullptr;
    reg.hilo = nullptr;
    if (!fondo) return;
    if (abandonar || !hilo) fondo->cerrar();
    else if (acelerar) fondo->acelerar();
    if (!hilo) return;
    std::unique_lock<std::mutex> g(hilo->m);
    while (!hilo->hecho) {
        if (progreso) {
            // Released during the callback so that a slow listener does not keep the thread from
            // marking its end.
            g.unlock();
            progreso(fondo->hechos.load(), fondo->total.load());
            g.lock();
        }
        // Wakes at the end of the stage or after half a second, whichever comes first, so progress
        // keeps being reported.
        hilo->cv.wait_for(g, std::chrono::milliseconds(500), [&] { return hilo->hecho; });
    }
    const std::exception_ptr fallo = hilo->fallo;
    g.unlock();
    // A stage cut short goes with a failure already on its way out, which stays the one answered.
    if (fallo && !abandonar) std::rethrow_exception(fallo);
    // The last poll may have shown 870 of 900; this closes the count at 900 of 900. A total of 0
    // reports nothing.
    if (progreso && fondo->total.load() != 0) progreso(fondo->total.load(), fondo->total.load());
}

}  // namespace vion::rushscan
