// The run's timings (per stage, before the first stage, background work, parts of a stage) and the
// heartbeat that keeps the job lock current and tells the application the engine is alive.
#include <chrono>
#include <thread>

#include "core/eventos.h"
#include "core/eventos/estado.h"

namespace vion::eventos {

namespace {

using Segundos = std::vector<std::pair<std::string, double>>;  // in order of first report

// Both members are guarded by cerrojo(). Vectors rather than maps keep the order in which names
// were first reported.
struct Tiempos {
    Segundos fondo;
    std::vector<std::pair<std::string, Segundos>> partes;
};

Tiempos& tiempos_run() {
    static auto* t = new Tiempos;
    return *t;
}

// Repeated names add up in their first position, so a stage entered twice gives one entry.
void sumar(Segundos& s, std::string_view nombre, double segundos) {
    for (auto& [k, v] : s)
        if (k == nombre) {
            v += segundos;
            return;
        }
    s.emplace_back(std::string(nombre), segundos);
}

Valor redondeados(const Segundos& s) {
    Valor m = Valor::mapa();
    for (const auto& [k, v] : s) m.poner(k, Valor(herramientas::redondear(v, 1)));
    return m;
}

}  // namespace

namespace detail {
void vaciar_tiempos() {
    // configurar already holds this lock when it calls here, which works only because the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> l(cerrojo());
    tiempos_run().fondo.clear();
    tiempos_run().partes.clear();
}
}  // namespace detail

void fondo(std::string_view nombre, double segundos) {
    std::lock_guard<std::recursive_mutex> l(detail::cerrojo());
    sumar(tiempos_run().fondo, nombre, segundos);
}

void parte(std::string_view grupo, std::string_view nombre, double segundos) {
    std::lock_guard<std::recursive_mutex> l(detail::cerrojo());
    auto& partes = tiempos_run().partes;
    for (auto& [g, s] : partes)
        if (g == grupo) {
            sumar(s, nombre, segundos);
            return;
        }
    partes.emplace_back(std::string(grupo), Segundos{});
    sumar(partes.back().second, nombre, segundos);
}

// A stage lasts until the next one starts, and the last until `fin` or now. With starts curvas 10,
// audio 25, curvas 40 and an end at 100, curvas gets 15 + 60 = 75 and audio 15.
Valor tiempos(std::optional<double> fin) {
    double t_fin = fin ? *fin : detail::ahora();
    std::vector<std::pair<std::string, double>> starts;
    Tiempos copia;
    {
        // Copies everything under one lock, so stages and parts belong to the same moment and the
        // record is built without holding up event lines.
        std::lock_guard<std::recursive_mutex> l(detail::cerrojo());
        starts = detail::tramos();
        copia = tiempos_run();
    }
    Segundos por_etapa;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        double hasta = i + 1 < starts.size() ? starts[i + 1].second : t_fin;
        sumar(por_etapa, starts[i].first, hasta - starts[i].second);
    }
    // With no stage started, all the time since configurar counts as "antes".
    double primero = starts.empty() ? t_fin : starts.front().second;
    Valor r = Valor::mapa();
    r.poner("antes", Valor(herramientas::redondear(primero - _t_cfg(), 1)));
    Valor etapas = Valor::lista();
    for (const auto& [id, s] : por_etapa)
        etapas.agregar(Valor::mapa({{"id", Valor(id)}, {"s", Valor(herramientas::redondear(s, 1))}}));
    r.poner("etapas", etapas);
    r.poner("fondo", redondeados(copia.fondo));
    for (const auto& [g, s] : copia.partes) r.poner(g + "_partes", redondeados(s));
    return r;
}

// Call it with the channel open: the loop ends as soon as it finds the descriptor negative. The
// check comes before the sleep, so one last hook can still run after the channel closes. The
// arguments are captured by value because the detached thread outlives this call.
void iniciar_latido(double cada_s, double silencio_s) {
    std::thread([cada_s, silencio_s] {
        while (detail::salida.load() >= 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(cada_s));
            if (auto hook = al_latir) {
                try {
                    hook();
                } catch (...) {
                    // The heartbeat keeps its pace whatever the hook does.
                }
            }
            // The hook runs on each beat, but a line goes out only after `silencio_s` without
            // events.
            if (detail::ahora() - _ultimo() >= silencio_s) {
                auto e = _etapa();
                // An exception leaving the thread's function would end the whole process.
                try {
                    emitir("latido", Campos{{"etapa", e ? Valor(*e) : Valor()}, {"detalle", Valor(_detalle())}});
                } catch (...) {
                }
            }
        }
    }).detach();
}

}  // namespace vion::eventos
