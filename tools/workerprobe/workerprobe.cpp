// The four steps of the diagnostic and its watchdog. Every line goes out in one write of its own, unbuffered:
// the launcher must see each as soon as it is printed, and the watchdog's lines never split another's.
#include "workerprobe/workerprobe.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "analysis/shotsense.h"
#include "core/plataforma.h"
#include "core/texto.h"

namespace vion::workerprobe {

using herramientas::Valor;

namespace {

// Runs the diagnostic from the arguments to the exit status: it reads the patience, starts the
// watchdog and then opens three pools in turn, each closed before the next step. A step's title is
// printed before its work and its result after, so a hang leaves the title as the last line. The
// main thread and the watchdog's thread share a small locked state: cancelling it ends the timer,
// while a timer that runs out prints, kills the open pool's group and exits with 3. A step that
// throws ends the run with 1.
void linea(std::string texto) {
    texto += '\n';
    plataforma::escribir_todo(1, texto);
}

// The format must take exactly one double: "%.1f" with 2.34 gives "2.3". Text beyond 63 characters
// is cut.
std::string con_formato(const char* formato, double x) {
    char b[64];
    std::snprintf(b, sizeof b, formato, x);
    return b;
}

double segundos_desde(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Every value must be an integer; 0, 2, 4 and 6 give "[0, 2, 4, 6]".
std::string lista(const std::vector<Valor>& xs) {
    std::string s = "[";
    for (std::size_t i = 0; i < xs.size(); ++i) s += (i ? ", " : "") + std::to_string(xs[i].como_entero());
    return s + "]";
}

// Four tasks for two workers, so at least one worker has to serve a second task after its first
// answer.
std::vector<Valor> duplicar_en(Pool& pool) {
    return pool.map("_duplicar", {Valor(0), Valor(1), Valor(2), Valor(3)});
}

// Called with the watchdog's lock held and does not return. The workers have a group of their own,
// so killing it does not reach this process before _exit. That call runs no destructors, which
// could block on the very pool that hangs.
[[noreturn]] void matar(double segundos) {
    linea("[diag] ⏱ COLGADO: " + con_formato("%.0f", segundos) + "s sin avanzar desde el último paso.");
    linea("[diag] Me mato para no trabar el panel.");
    // The hung workers would otherwise stay behind under the launcher.
    if (const pid_t g = grupo_abierto.load(); g > 0) ::killpg(g, SIGKILL);
    ::_exit(3);
}

}  // namespace

// Owned jointly by the Watchdog handle and its detached thread, so it lives until the later of the
// two is done with it.
struct Watchdog::Estado {
    std::mutex m;
    std::condition_variable cv;
    bool cancelado = false;
};

void Watchdog::cancel() {
    {
        // If the timer has already fired, its thread holds this lock until the process ends, so
        // this call blocks and the status stays 3.
        std::lock_guard<std::mutex> g(estado_->m);
        estado_->cancelado = true;
    }
    estado_->cv.notify_all();
}

Watchdog _watchdog(double segundos) {
    auto estado = std::make_shared<Watchdog::Estado>();
    std::thread([estado, segundos] {
        std::unique_lock<std::mutex> g(estado->m);
        auto cancelado = [&] { return estado->cancelado; };
        // No patience (zero, negative, NaN) fires at once; one beyond any run never does.
        if (segundos > 1e9) {
            // Such times also skip wait_for, where 1e10 seconds would be 1e19 nanoseconds, more
            // than a signed 64-bit count holds.
            estado->cv.wait(g, cancelado);
            return;
        }
        // wait_for gives the lock up while it sleeps and has it back on return. It returns true
        // when cancelled, which ends the thread, and false when the time ran out, which falls
        // through to the kill.
        if (segundos > 0 && estado->cv.wait_for(g, std::chrono::duration<double>(segundos), cancelado)) return;
        // Matters when the wait was skipped: with a patience of 0, a cancel that came before this
        // thread took the lock is still honoured.
        if (estado->cancelado) return;
        matar(segundos);
    }).detach();
    return Watchdog(estado);
}

void paso(int n, std::string_view texto) { linea("[diag] " + std::to_string(n) + ") " + std::string(texto) + "…"); }

int main(int argc, char** argv) {
    if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << "uso: workerprobe [PACIENCIA] [VIDEO]\n"
                     "  comprueba que un pool de procesos trabajadores arranca y responde bajo el programa que lanzó\n"
                     "  este, en cuatro pasos, cada uno con una línea \"[diag] \"\n"
                     "  PACIENCIA  segundos que puede durar todo antes de que el vigía lo termine con el código 3 "
                     "(por omisión "
                  << static_cast<int>(PACIENCIA)
                  << ")\n"
                     "  VIDEO      un video en el que el último paso busca personas (sin él, ese paso se salta)\n"
                     "códigos: 0 todo bien, 1 un paso falló, 3 se acabó la paciencia\n";
        return 0;
    }
    double paciencia = PACIENCIA;
    if (argc > 1) {
        // Text that is not a number ends the run with 1 here, before the watchdog or any worker
        // exists.
        const std::optional<double> p = herramientas::a_real(argv[1]);
        if (!p) {
            std::cerr << "ERROR: la paciencia no es un número de segundos: " << herramientas::repr_texto(argv[1])
                      << std::endl;
            return 1;
        }
        paciencia = *p;
    }
    // A worker that dies shows as its closed pipe; the write to it must fail, not end this process.
    ::signal(SIGPIPE, SIG_IGN);
    // One timer covers all four steps: with 90 seconds, a second step that takes 60 leaves at most
    // 30 for the rest.
    Watchdog perro = _watchdog(paciencia);
    try {
        paso(1, "entorno");
        linea("[diag]    programa    = " + std::filesystem::read_symlink("/proc/self/exe").string());
        linea("[diag]    start_method= spawn");
        linea("[diag]    cwd         = " + std::filesystem::current_path().string());
        const char* workers = std::getenv("VION_WORKERS");
        linea("[diag]    nucleos     = " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) +
              " · VION_WORKERS=" + (workers ? workers : "None"));
        linea("[diag]    padre (ppid)= " + std::to_string(::getppid()));

        paso(2, "pool trivial de 2 procesos, sin importar nada pesado");
        auto t0 = std::chrono::steady_clock::now();
        std::vector<Valor> r;
        {
            Pool pool(2);
            r = duplicar_en(pool);
            // Called explicitly because the destructor kills the workers without reporting;
            // close() throws if one ended badly.
            pool.close();
        }
        linea("[diag]    ✓ OK en " + con_formato("%.1f", segundos_desde(t0)) + "s → " + lista(r));

        paso(3, "pool con el initializer real del proyecto");
        Valor rotaciones = Valor::mapa();
        {
            // The shared lock is held just for the copy and released before any pool starts; steps
            // 3 and 4 both use the copy.
            std::shared_lock<std::shared_mutex> g(shotsense::ROTATIONS_CERROJO);
            for (const auto& [archivo, grados] : shotsense::ROTATIONS) rotaciones.poner(archivo, Valor(grados));
        }
        t0 = std::chrono::steady_clock::now();
        {
            Pool pool(2, "_wp_worker_init", rotaciones);
            // The numbers are not printed: a failed initializer arrives as the answer to the first
            // task, so map throws if one went wrong.
            duplicar_en(pool);
            pool.close();
        }
        linea("[diag]    ✓ OK en " + con_formato("%.1f", segundos_desde(t0)) + "s");

        paso(4, "pool que carga RF-DETR y mira un fotograma de verdad");
        std::optional<std::string> video;
        if (VIDEO_DE_PRUEBA != nullptr)
            video = VIDEO_DE_PRUEBA;
        else if (argc > 2)
            video = argv[2];
        std::error_code e;
        // With the error code, a path that cannot be examined counts as absent instead of
        // throwing, and the step is skipped without failing the run.
        if (video && std::filesystem::exists(*video, e)) {
            t0 = std::chrono::steady_clock::now();
            Pool pool(2, "_wp_worker_init", rotaciones);
            // Each worker gets one of the two tasks, the frames at 10 and 11 seconds, so both have
            // to load what the task needs. The list printed below holds the two box counts in that
            // order.
            r = pool.map("_persona", {Valor::lista({Valor(*video), Valor(10.0)}),
                                      Valor::lista({Valor(*video), Valor(11.0)})});
            pool.close();
            linea("[diag]    ✓ OK en " + con_formato("%.1f", segundos_desde(t0)) + "s → personas " + lista(r));
        } else {
            linea("[diag]    (sin video de prueba: paso salteado)");
        }
    } catch (const std::exception& ex) {
        // A watchdog that has fired holds its lock until it ends the run with 3; the workers it killed must not
        // make this thread end it first with 1.
        perro.cancel();
        std::cerr << "ERROR: " << ex.what() << std::endl;
        return 1;
    }
    // Cancelled before the closing line, so the timer cannot end the run with 3 after success has
    // been announced.
    perro.cancel();
    linea("[diag] ✅ TODOS LOS PASOS PASARON — acá adentro el pool funciona.");
    return 0;
}

}  // namespace vion::workerprobe
