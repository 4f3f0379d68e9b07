// The handler and cleanups of the running command, which the command line's signal thread runs.
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "core/trabajo.h"

namespace vion::trabajo {

namespace {

std::mutex g_limpiezas_mutex;
std::map<int, std::function<void()>> g_limpiezas;
int g_siguiente_limpieza = 1;
// Set once the cleanups have run: the process is ending on the thread that ran them.
bool g_terminando = false;
std::thread::id g_quien_termina;

std::mutex g_manejador_mutex;
std::function<void(int)> g_manejador;
bool g_cerrado = false;  // under g_manejador_mutex, and changed only under the job's lock too

}  // namespace

void correr_limpiezas() {
    std::map<int, std::function<void()>> copia;
    {
        std::lock_guard<std::mutex> g(g_limpiezas_mutex);
        copia.swap(g_limpiezas);
        g_terminando = true;
        g_quien_termina = std::this_thread::get_id();
    }
    for (auto it = copia.rbegin(); it != copia.rend(); ++it) {
        try {
            it->second();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "limpieza: %s\n", e.what());
        } catch (...) {
        }
    }
}

int registrar_limpieza(std::function<void()> f) {
    std::unique_lock<std::mutex> g(g_limpiezas_mutex);
    // Another thread that goes on once the cleanups have run would make what none undoes (a lock file taken
    // between the cleanups and the exit stays behind, empty, and refuses the next job as busy): it waits for the
    // end here.
    if (g_terminando && std::this_thread::get_id() != g_quien_termina) {
        std::condition_variable nunca;
        nunca.wait(g, [] { return false; });
    }
    int id = g_siguiente_limpieza++;
    g_limpiezas[id] = std::move(f);
    return id;
}

void quitar_limpieza(int id) {
    std::lock_guard<std::mutex> g(g_limpiezas_mutex);
    g_limpiezas.erase(id);
}

void instalar_manejador(std::function<void(int)> manejador) {
    std::lock_guard<std::mutex> g(g_manejador_mutex);
    g_manejador = std::move(manejador);
    g_cerrado = false;
}

void quitar_manejador() {
    std::lock_guard<std::mutex> g(g_manejador_mutex);
    g_manejador = nullptr;
}

std::function<void(int)> manejador_actual() {
    std::lock_guard<std::mutex> g(g_manejador_mutex);
    return g_manejador;
}

std::recursive_mutex& cerrojo_trabajo() {
    static std::recursive_mutex m;
    return m;
}

bool atender(int senal) {
    std::unique_lock<std::recursive_mutex> trabajo(cerrojo_trabajo());
    std::function<void(int)> m;
    {
        std::lock_guard<std::mutex> g(g_manejador_mutex);
        if (g_cerrado) return true;
        m = g_manejador;
    }
    if (!m) return false;
    m(senal);  // a job's handler ends the process, the job's lock still held
    return true;
}

void cerrar_manejador() {
    std::lock_guard<std::recursive_mutex> trabajo(cerrojo_trabajo());
    std::lock_guard<std::mutex> g(g_manejador_mutex);
    g_manejador = nullptr;
    g_cerrado = true;
}

}  // namespace vion::trabajo
