// workerprobe: does a pool of worker processes start and answer under the program that launched this one? It
// goes from the simplest pool to the real one in four steps, printing a flushed "[diag] " line after each, so
// that the last line the launcher received says where it stopped; a watchdog ends the run with status 3 when
// the whole run outlasts its patience.
//
//   build/workerprobe [patience seconds, 90 by default] [test video]
//
// Status 0 when every step passed (the frame step may be skipped), 1 when a step failed (the error on standard
// error), 3 when the watchdog fired.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/valor.h"

namespace vion::workerprobe {

// A built-in test video; while it names none, the second argument does.
inline constexpr const char* VIDEO_DE_PRUEBA = nullptr;

// The patience when none is given, in seconds.
inline constexpr double PACIENCIA = 90.0;

// The first argument of a worker process started by a pool: the program then serves tasks and prints nothing on
// its standard output.
inline constexpr std::string_view MODO_TRABAJADOR = "--trabajador-pool";

// Prints "[diag] <n>) <texto>…".
void paso(int n, std::string_view texto);

// A one-shot timer on a thread of its own that does not keep the process alive. When it fires it prints its two
// lines, kills the process group of the pool that is open, if any, and ends the process with status 3 at once.
class Watchdog {
public:
    struct Estado;
    explicit Watchdog(std::shared_ptr<Estado> estado) : estado_(std::move(estado)) {}
    void cancel();

private:
    std::shared_ptr<Estado> estado_;
};
Watchdog _watchdog(double segundos);

// The run: steps 1 to 4 and the exit status.
int main(int argc, char** argv);

// The tasks a worker finds by name.
std::int64_t _duplicar(std::int64_t n);
// Person boxes the clip-profile module measures in the frame of the video at t.
std::int64_t _persona(const std::string& video, double t);

// The loop of a worker process: its initializer, then one answer per task, in the order they come; 0 at the end
// of its input.
int trabajador();

// A pool of worker processes, each a fresh start of this program in worker mode, all in one process group of
// their own. Each worker runs the initializer (when one is named) before its first task.
class Pool {
public:
    // `inicializador` "_wp_worker_init" takes a map file -> rotation as `argumento`.
    Pool(int procesos, std::optional<std::string> inicializador = std::nullopt,
         const herramientas::Valor& argumento = herramientas::Valor());
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // The task on every argument, the answers in input order. std::runtime_error when a worker dies or a task
    // fails.
    std::vector<herramientas::Valor> map(const std::string& tarea, const std::vector<herramientas::Valor>& args);
    // Ends the workers' input and waits for them; std::runtime_error when one did not end well.
    void close();

private:
    struct Trabajador {
        pid_t pid = -1;
        int tareas = -1;      // write end of its task pipe
        int respuestas = -1;  // read end of its answer pipe
        std::string pendiente;
        std::optional<std::size_t> actual;
    };
    void enviar(Trabajador& t, const herramientas::Valor& mensaje);
    void matar();
    std::vector<Trabajador> trabajadores_;
    pid_t grupo_ = -1;
};

// The process group of the pool that is open now (0 when none): the watchdog ends it before it ends the process.
extern std::atomic<pid_t> grupo_abierto;

}  // namespace vion::workerprobe
