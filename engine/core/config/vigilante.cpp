// Memory and system-disk watchdog, its readings, and the work gate it holds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/config.h"
#include "core/plataforma.h"

namespace vion::config {

namespace {

// ---- the work gate -------------------------------------------------------------------------------------------
std::mutex compuerta_m;
std::condition_variable compuerta_cv;
int compuerta_tomas = 0;  // watchdogs holding it

}  // namespace

void compuerta_cerrar() {
    std::lock_guard<std::mutex> g(compuerta_m);
    ++compuerta_tomas;
}

void compuerta_abrir() {
    {
        std::lock_guard<std::mutex> g(compuerta_m);
        if (compuerta_tomas > 0) --compuerta_tomas;
    }
    compuerta_cv.notify_all();
}

bool compuerta_cerrada() {
    std::lock_guard<std::mutex> g(compuerta_m);
    return compuerta_tomas > 0;
}

bool compuerta_esperar(const std::function<bool()>& detener) {
    std::unique_lock<std::mutex> g(compuerta_m);
    while (compuerta_tomas > 0) {
        if (detener) {
            g.unlock();
            const bool alto = detener();
            g.lock();
            if (alto) return false;
            if (compuerta_tomas == 0) break;
            // The stop request has no way to wake us; look again soon.
            compuerta_cv.wait_for(g, std::chrono::milliseconds(50));
        } else {
            compuerta_cv.wait(g);
        }
    }
    return true;
}

// ---- readings ------------------------------------------------------------------------------------------------

std::optional<double> memoria_disponible_gb() {
    const auto m = plataforma::leer_meminfo();
    if (!m) return std::nullopt;
    return static_cast<double>(m->disponible) / plataforma::GB;
}

int presion_de(std::optional<double> disponible_gb, std::optional<double> total_gb) {
    if (!disponible_gb || !total_gb) return 1;
    return *disponible_gb < std::max(1.0, 0.05 * *total_gb) ? 4 : 1;
}

int _presion() {
    const auto m = plataforma::leer_meminfo();
    if (!m) return 1;
    return presion_de(static_cast<double>(m->disponible) / plataforma::GB,
                      static_cast<double>(m->total) / plataforma::GB);
}

std::vector<std::int64_t> descendientes_en(std::int64_t pid,
                                           const std::vector<std::pair<std::int64_t, std::int64_t>>& padres) {
    std::map<std::int64_t, std::vector<std::int64_t>> hijos;
    for (const auto& [hijo, padre] : padres) hijos[padre].push_back(hijo);
    std::vector<std::int64_t> resultado;
    std::vector<std::int64_t> pila{pid};
    std::set<std::int64_t> vistos{pid};  // a listing taken while ids are reused may hold a loop
    while (!pila.empty()) {
        const std::int64_t p = pila.back();
        pila.pop_back();
        auto it = hijos.find(p);
        if (it == hijos.end()) continue;
        for (std::int64_t h : it->second) {
            if (!vistos.insert(h).second) continue;
            resultado.push_back(h);
            pila.push_back(h);
        }
    }
    return resultado;
}

std::vector<std::int64_t> _descendientes(std::int64_t pid) {
    std::vector<std::pair<std::int64_t, std::int64_t>> padres;
    try {
        for (const auto& p : plataforma::procesos_y_padres()) padres.emplace_back(p.pid, p.ppid);
    } catch (const std::exception&) {
        return {};
    }
    return descendientes_en(pid, padres);
}

bool _pausar_si_es(std::int64_t pid, std::uint64_t inicio) {
    // Read again right before the signal: the listing is a moment old, and its id may have gone to another process.
    if (plataforma::inicio_en_ticks(pid) != std::optional<std::uint64_t>(inicio)) return false;
    plataforma::pausar(pid);
    return true;
}

double _disco_sistema_gb() {
    return static_cast<double>(plataforma::espacio_libre_bytes(plataforma::disco_sistema())) / plataforma::GB;
}

// ---- the watchdog ----------------------------------------------------------------------------------------------

namespace {

using Accion = void (*)(std::int64_t);

// The action on each id in turn; the ids on which it succeeded.
std::set<std::int64_t> senal(const std::set<std::int64_t>& ids, Accion accion) {
    std::set<std::int64_t> hechos;
    for (std::int64_t id : ids) {
        try {
            accion(id);
            hechos.insert(id);
        } catch (const std::exception&) {
            // gone or out of reach
        }
    }
    return hechos;
}

struct Vigilante {
    std::function<void(bool)> al_cambiar;
    double cada_s = 2.0;
    std::function<int()> presion;
    std::function<double()> disco;

    // A tick and the release exclude each other; recursive so that a callback that releases does not deadlock.
    std::recursive_mutex m;
    std::set<std::int64_t> detenidos;
    bool compuerta = false;  // whether this watchdog holds the work gate
    bool soltado = false;
    std::thread::id hilo;

    std::mutex fin_m;
    std::condition_variable fin_cv;
    bool fin = false;
    bool terminado = false;

    void tomar_compuerta() {
        if (!compuerta) {
            compuerta = true;
            compuerta_cerrar();
        }
    }
    void dejar_compuerta() {
        if (compuerta) {
            compuerta = false;
            compuerta_abrir();
        }
    }

    void tick() {
        std::lock_guard<std::recursive_mutex> g(m);
        if (soltado) return;
        const int p = presion();
        const double d = disco();
        const bool normal = p < PRESION_CRITICA && d >= REANUDAR_DISCO_SISTEMA_GB;
        if (normal && (!detenidos.empty() || compuerta)) {
            const bool habia = !detenidos.empty();
            senal(detenidos, plataforma::reanudar);
            detenidos.clear();
            dejar_compuerta();
            if (habia) al_cambiar(false);
            return;
        }
        if (!normal && (!detenidos.empty() || compuerta || p >= PRESION_CRITICA || d < MIN_DISCO_SISTEMA_GB)) {
            tomar_compuerta();
            std::vector<std::pair<std::int64_t, std::int64_t>> padres;
            std::map<std::int64_t, std::uint64_t> inicios;
            try {
                for (const auto& p : plataforma::procesos_y_padres()) {
                    padres.emplace_back(p.pid, p.ppid);
                    inicios[p.pid] = p.inicio;
                }
            } catch (const std::exception&) {
            }
            std::set<std::int64_t> hechos;
            for (std::int64_t id : descendientes_en(static_cast<std::int64_t>(::getpid()), padres)) {
                if (detenidos.contains(id)) continue;
                try {
                    if (_pausar_si_es(id, inicios[id])) hechos.insert(id);
                } catch (const std::exception&) {
                    // gone or out of reach
                }
            }
            if (!hechos.empty()) {
                const bool vacio = detenidos.empty();
                detenidos.insert(hechos.begin(), hechos.end());
                if (vacio) al_cambiar(true);
            }
        }
    }

    void bucle() {
        {
            std::lock_guard<std::mutex> g(fin_m);
            hilo = std::this_thread::get_id();
        }
        const auto intervalo = std::chrono::duration<double>(cada_s);
        for (;;) {
            {
                std::unique_lock<std::mutex> g(fin_m);
                if (fin_cv.wait_for(g, intervalo, [&] { return fin; })) break;
            }
            try {
                tick();
            } catch (...) {
                // A failed reading or callback ends this tick only.
            }
        }
        std::lock_guard<std::mutex> g(fin_m);
        terminado = true;
        fin_cv.notify_all();
    }

    void soltar() {
        {
            std::lock_guard<std::mutex> g(fin_m);
            fin = true;
        }
        fin_cv.notify_all();
        {
            std::lock_guard<std::recursive_mutex> g(m);
            soltado = true;
            senal(detenidos, plataforma::reanudar);
            detenidos.clear();
            dejar_compuerta();
        }
        // Wait for the thread to leave, unless the release comes from the watchdog's own callback.
        std::unique_lock<std::mutex> g(fin_m);
        if (std::this_thread::get_id() != hilo) fin_cv.wait(g, [&] { return terminado; });
    }
};

}  // namespace

std::function<void()> vigilar_memoria(std::function<void(bool)> al_cambiar, double cada_s,
                                      std::function<int()> presion, std::function<double()> disco_libre_gb) {
    auto v = std::make_shared<Vigilante>();
    v->al_cambiar = al_cambiar ? std::move(al_cambiar) : [](bool) {};
    v->cada_s = cada_s;
    v->presion = presion ? std::move(presion) : std::function<int()>(_presion);
    v->disco = disco_libre_gb ? std::move(disco_libre_gb) : std::function<double()>(_disco_sistema_gb);
    // The thread holds its own share of the state and is detached, so it never keeps the process from ending.
    std::thread([v] { v->bucle(); }).detach();
    return [v] { v->soltar(); };
}

}  // namespace vion::config
