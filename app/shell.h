// The desktop application's shell: the state its commands share, the command table the page calls, the engine
// processes it starts (jobs whose lines stream to the page as events, one-shot queries), and the one exit path.
//
// Two doors lead the page here and give the shell what only they have (`Puerta`): the GTK window with its web
// view, and the bridge (`corvelle --sin-ventana`), which serves the page and these commands over the loopback
// listener so that any browser can run it. The shell never kills an engine process: jobs end on their own, on the
// orders "pausar" and "cancelar" or when their work is done.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app/actualizar.h"
#include "app/base.h"
#include "core/herramientas.h"

namespace corvelle::shell {

using vion::herramientas::Valor;

// Names the per-user folders.
inline constexpr const char* IDENTIFICADOR = "app.corvelle.linux";

// ---------------------------------------------------------------------------------------------------------------
// Folders
// ---------------------------------------------------------------------------------------------------------------

struct Carpetas {
    std::filesystem::path recursos;            // the folder of the application's program
    std::filesystem::path datos_locales;       // $XDG_DATA_HOME/app.corvelle.linux
    std::filesystem::path datos_itinerantes;   // $XDG_CONFIG_HOME/app.corvelle.linux
};

// The folders of this process: the program's folder (/proc/self/exe), $XDG_DATA_HOME (absolute, else
// ~/.local/share) and $XDG_CONFIG_HOME (absolute, else ~/.config), each followed by the identifier.
Carpetas carpetas_de_app();

// The system's text of an error code: its message, " (os error ", the code and ")".
std::string texto_sistema(int codigo);

// ---------------------------------------------------------------------------------------------------------------
// The per-run token of the loopback listener
// ---------------------------------------------------------------------------------------------------------------

// SipHash with `c` compression and `d` finalisation rounds under a 16-byte key (2-4 is the paper's, 1-3 ours).
std::uint64_t siphash(int c, int d, const std::uint8_t clave[16], std::string_view datos);

// 32 lower-case hex digits: SipHash-1-3 under a fresh random key of the port (2 bytes, little-endian), then of
// the process id (4 bytes, little-endian), each as 16 digits with leading zeros.
std::string hacer_token(std::uint16_t puerto, std::uint32_t pid);
std::string hacer_token(std::uint16_t puerto, std::uint32_t pid, const std::uint8_t clave[16]);

// Equal texts, in a time that depends only on their lengths.
bool iguales_en_tiempo_constante(std::string_view a, std::string_view b);

// ---------------------------------------------------------------------------------------------------------------
// Jobs
// ---------------------------------------------------------------------------------------------------------------

// The job table: the page's job id to the write end of that job's standard input, under one lock held only for
// single short operations. An entry carries its job's serial, so that a job's end removes only its own entry (a
// newer job of the same id keeps its one).
class Trabajos {
public:
    Trabajos() = default;
    Trabajos(const Trabajos&) = delete;
    Trabajos& operator=(const Trabajos&) = delete;
    ~Trabajos();

    // Lists `fd` under `id` and answers the job's serial; an entry it replaces has its pipe closed (that older
    // engine sees the end of its input and runs on, unlisted).
    std::uint64_t poner(const std::string& id, int fd);
    // Removes the entry of `id` when it is still the job `serie`'s, closing its pipe.
    void quitar(const std::string& id, std::uint64_t serie);
    bool vacia();
    std::size_t cuantos();
    // Writes `texto` whole to the entry of `id`: nothing when written, "no hay un trabajo con ese id", or the
    // system's text of the failed write.
    std::optional<std::string> escribir(const std::string& id, std::string_view texto);
    // Writes `texto` to every entry; failures are ignored.
    void escribir_a_todos(std::string_view texto);
    // Removes every entry, closing its pipe; no engine is waited for or stopped.
    void vaciar();

private:
    struct Entrada {
        int fd = -1;
        std::uint64_t serie = 0;
    };
    std::mutex m_;
    std::map<std::string, Entrada> tabla_;
    std::uint64_t serie_ = 0;
};

// ---------------------------------------------------------------------------------------------------------------
// The doors
// ---------------------------------------------------------------------------------------------------------------

// A call's one-shot answer: a JSON value, or a rejection text.
struct Respuesta {
    std::variant<Valor, std::string> valor;
    // A refusal's text in English too, when the one answering has both (the page shows the one of its language).
    std::string en;
    bool ok() const { return valor.index() == 0; }
    static Respuesta bien(Valor v) { return {std::move(v), {}}; }
    static Respuesta mal(std::string t) { return {std::move(t), {}}; }
    static Respuesta mal(std::string t, std::string en) { return {std::move(t), std::move(en)}; }
};
using Responder = std::function<void(Respuesta)>;

// What only a door can do for the shell.
class Puerta {
public:
    virtual ~Puerta() = default;
    // Hands an event to the page, in order with the door's other events; false when it cannot (a name with a
    // character event names do not allow, no page). Any thread.
    virtual bool emitir(const std::string& nombre, const Valor& carga) = 0;
    // Asks the door's loop to end with `codigo`; false when the request cannot be handed to it. Any thread.
    virtual bool terminar(int codigo) = 0;
    // Minimises the window; false when it cannot. Main thread.
    virtual bool minimizar() { return false; }
    // Ends the process and starts the application again (the shell's restart).
    virtual void reiniciar() = 0;
};

// Event names: letters, digits and "-", "/", ":", "_"; never empty.
bool nombre_de_evento_valido(std::string_view nombre);

// How long a held exit waits for the jobs, and how often it looks.
struct PlazosSalida {
    std::chrono::milliseconds limite{15000};
    std::chrono::milliseconds sondeo{100};
};

// The application handle: what commands and handlers share.
class Aplicacion {
public:
    Carpetas carpetas;
    // A folder given in place of the resource base (the bridge's --motor).
    std::optional<std::filesystem::path> motor;
    Trabajos trabajos;
    // The media server's base URL, or the empty text when the listener could not be set up.
    std::string servidor_videos;
    PlazosSalida plazos;
    Puerta* puerta = nullptr;
    // Called with the arguments of every engine start (the bridge's log); may be empty.
    std::function<void(const std::vector<std::string>& args, bool trabajo)> al_iniciar_motor;

    // The release's base settings (the bridge's --base-url, --base-clave, --base-digesto replace them).
    base::Ajustes ajustes_base = base::ajustes_de_version();
    // The updater's endpoint and key (the build's, or the bridge's --actualizaciones-url and
    // --actualizaciones-clave); empty: no update channel.
    actualizar::Ajustes ajustes_actualizacion;

    base::Lugares lugares() const { return {carpetas.recursos, carpetas.datos_locales, motor, ajustes_base}; }
    bool emitir(const std::string& nombre, const Valor& carga) const {
        return puerta != nullptr && puerta->emitir(nombre, carga);
    }
};

// ---------------------------------------------------------------------------------------------------------------
// Engine processes
// ---------------------------------------------------------------------------------------------------------------

// The program of the command that cannot start (its folder does not exist either).
inline constexpr const char* MOTOR_AUSENTE = "/nonexistent/corvelle/motor-ausente";

// Temporary files that hold an over-long JSON argument, removed when the object goes.
class Temporales {
public:
    Temporales() = default;
    Temporales(Temporales&& o) noexcept : rutas_(std::move(o.rutas_)) { o.rutas_.clear(); }
    Temporales& operator=(Temporales&& o) noexcept;
    Temporales(const Temporales&) = delete;
    Temporales& operator=(const Temporales&) = delete;
    ~Temporales();
    void agregar(std::filesystem::path p) { rutas_.push_back(std::move(p)); }
    const std::vector<std::filesystem::path>& rutas() const { return rutas_; }

private:
    std::vector<std::filesystem::path> rutas_;
};

// An engine process's command: program first, then the arguments; the variables set over the application's
// own environment; the files that hold long arguments.
struct ComandoMotor {
    std::vector<std::string> argumentos;
    std::vector<std::pair<std::string, std::string>> entorno;
    Temporales temporales;
    // The failure of writing a long argument's file (the start then fails with it), else empty; `fallo_en` the
    // same in English when there is one.
    std::string fallo;
    std::string fallo_en;
};

// An argument over this many bytes that begins with "[" or "{" (also as `--opcion=` followed by it) goes into a
// file of its own (mode 0600) and the engine gets "@" and its path.
inline constexpr std::size_t LARGO_ARGUMENTO_MAX = 100000;

// The one builder of an engine process's command: `<base>/bin/vion` with `args` unchanged, and the variables
// VION_RFDETR, HF_HOME, HF_HUB_OFFLINE, VION_FFMPEG_DIR (when `<base>/ffmpeg/ffmpeg` is a regular file) and
// CORVELLE_BASE. Without a base, the program MOTOR_AUSENTE with no arguments (and, when this program's own file
// was removed while it ran, `fallo` saying to restart). Never throws; an argument holding a
// NUL leaves `fallo` set to the engine's usage error ("vion <orden>: error: …"), and nothing may start.
ComandoMotor comando_motor(const Aplicacion& app, const std::vector<std::string>& args);

// Lines of an engine's standard output, as the page receives them: each value that parses (strict JSON, white
// space around it allowed) after a lossy UTF-8 decoding, in order. `al_valor` gets each one.
class LectorEventos {
public:
    explicit LectorEventos(std::function<void(Valor&&)> al_valor) : al_valor_(std::move(al_valor)) {}
    // Feeds bytes as they come.
    void agregar(std::string_view bytes);
    // The end of the output: bytes without a closing line feed form the last line.
    void terminar();
    // An object whose `tipo` is the text "fin" was among the values.
    bool fin_visto() const { return fin_visto_; }

private:
    void linea(std::string_view l);
    std::function<void(Valor&&)> al_valor_;
    std::string resto_;
    bool fin_visto_ = false;
};

// A value as the page receives it: compact JSON, keys sorted, UTF-8 kept.
std::string texto_para_pagina(const Valor& v);

// Parses one line the way the readers do (nothing when it does not parse).
std::optional<Valor> valor_de_linea(std::string_view linea);

// The substitute end of a job whose engine printed none: {"v": 1, "tipo": "fin", "estado": "interrumpido"}.
Valor fin_interrumpido();

// `motor_iniciar`: nothing once the engine and its reader run, else the rejection text (and into `en` its English
// text, when it has one).
std::optional<std::string> motor_iniciar(Aplicacion& app, const std::string& id, const std::vector<std::string>& args,
                                         const std::optional<std::string>& potencia, std::string* en = nullptr);
// `motor_control`: nothing once the order is written, else the rejection text.
std::optional<std::string> motor_control(Aplicacion& app, const std::string& id, const std::string& orden);
// `motor_consultar`: the list of values the engine printed, or the rejection text. An engine that refused its
// command line (exit code 2, nothing printed) answers one `error` of code `orden_rechazada` whose texts carry the
// engine's own line, which names the option: the page says what was refused instead of that nothing answered.
Respuesta motor_consultar(Aplicacion& app, const std::vector<std::string>& args);
// That `error` from the engine's standard error (its last line that is not empty).
Valor error_de_orden_rechazada(std::string_view errores);

// ---------------------------------------------------------------------------------------------------------------
// Close and exit
// ---------------------------------------------------------------------------------------------------------------

// The window's close request: true when the window may close (no job listed), false when the close is held and
// the window minimised.
bool cierre_ventana(Aplicacion& app);

// An exit request (a code): with no job listed the door's loop ends at once; else every job is told "pausar"
// and a waiting thread ends the loop once the table is empty or the limit has passed, emptying the table first.
// `reinicio`: the door restarts instead of ending, and does not wait. When the request cannot be handed to the
// loop, the process ends at once with the code.
void espera_salida(Aplicacion& app, int codigo, bool reinicio = false);

// The one exit of every road (the command `salir`, the last window closed, SIGINT, SIGTERM, SIGHUP).
void pedir_salida(Aplicacion& app, int codigo);

// ---------------------------------------------------------------------------------------------------------------
// The command table
// ---------------------------------------------------------------------------------------------------------------

// Where a command runs.
enum class Lugar { principal, trabajador, bloqueante };

// Tasks on threads of our own that grow on demand: a task never waits for a free thread.
class Pool {
public:
    Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    // Idle threads end; running tasks finish on their own (the threads are never joined).
    ~Pool();
    // Runs `tarea` on an idle thread, or on a new one when none is idle. false when no thread could be started.
    bool lanzar(std::function<void()> tarea);

    struct Estado;

private:
    std::shared_ptr<Estado> e_;
};

class Comandos {
public:
    explicit Comandos(Aplicacion& app) : app_(app) {}
    // One call from the page, on the door's main thread. False when the name is not in the table (nothing ran;
    // the door rejects it with "comando desconocido: " and the name). Otherwise `responder` is called once, on
    // this thread for main-thread commands or later on a pool thread.
    bool despachar(const std::string& nombre, const Valor& argumentos, Responder responder);
    // Where a command of the table runs; nothing for a name that is not in it.
    static std::optional<Lugar> lugar_de(std::string_view nombre);

private:
    Aplicacion& app_;
    Pool trabajadores_;
    Pool bloqueantes_;
};

// The rejection of a bad argument: "argumento inválido en <comando>: <clave>: <motivo>".
std::string argumento_invalido(std::string_view comando, std::string_view clave, std::string_view motivo);

}  // namespace corvelle::shell

namespace corvelle::shell {

// ---------------------------------------------------------------------------------------------------------------
// The loopback listener
// ---------------------------------------------------------------------------------------------------------------

// One request as the listener read it.
struct Peticion {
    std::string metodo;
    std::string ruta;      // the target up to "?", still percent-encoded
    std::string consulta;  // after "?", without it
    std::vector<std::pair<std::string, std::string>> cabeceras;  // names in lower case
    std::string cuerpo;
    const std::string* cabecera(std::string_view nombre) const;
};

// A door's routes on the listener: true when it answered (it writes on `fd` itself and may keep it, as an event
// stream does); false leaves the request to the listener.
using Rutas = std::function<bool(const Peticion&, int fd)>;

struct Escucha {
    int fd = -1;
    std::uint16_t puerto = 0;
    std::string token;
    // "http://127.0.0.1:" + port + "/" + token, no trailing slash.
    std::string base_url;
};

// Binds a TCP listener to 127.0.0.1:`puerto` (0: a free port the system picks), reads its port back and makes the
// run's token. The system's error code when it cannot.
std::variant<Escucha, int> abrir_escucha(std::uint16_t puerto);

// Writes a whole response with a body: status line, these headers, Content-Length, Connection: close.
bool responder_http(int fd, int estado, std::string_view razon,
                    const std::vector<std::pair<std::string, std::string>>& cabeceras, std::string_view cuerpo);

}  // namespace corvelle::shell
