// The engine command line: one process, one command. Parsing, the event/log split, run logs, standard-input
// orders, the translation of every ending into one `fin` and one exit code.
#pragma once
#include <signal.h>

#include <cstdint>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/version.h"
#include "export/sequencer.h"

namespace vion::proyecto {
class Bloqueo;
}

namespace vion::mando {

using herramientas::Valor;

// The engine speaks with the version of the build it belongs to.
inline constexpr const char* MOTOR = VERSION_CORVELLE;

inline constexpr const char* COMANDOS[] = {
    "version",      "diagnostico",  "inspeccionar",  "crear",        "analizar",      "discursos",
    "decidir-discursos", "vista-previa", "armar",     "estado",       "enviar",        "descartar",
    "camaras",      "hoja",         "miniaturas",    "cuadros",      "audio",         "audio-camara",
    "frases",       "contar-audio", "informe",       "ajustes",      "rescatar",      "fijar",
    "duplicar",     "mesa",         "medios",        "reloj",        "detener",       "extensiones",
    "abrir-resolve", "espacio",     "liberar",       "dicho",        "confianza",     "enlazar-audio",
    "licencias"};

inline constexpr const char* LARGOS[] = {"analizar", "discursos", "armar", "medios"};

inline constexpr int REGISTROS_RECIENTES = 30;
inline constexpr int REGISTROS_DIAS = 14;
inline constexpr int REGISTROS_MAX = 40;
inline constexpr std::int64_t REGISTROS_BYTES = 5242880;
inline constexpr int INFORME_REGISTROS = 2;
inline constexpr std::int64_t INFORME_BYTES = 120000;
inline constexpr double MINIATURAS_CADA = 2.0;

// One parsed option value: none, flag, whole number, decimal number, text, or a list of texts.
using ValorLinea = std::variant<std::monostate, bool, std::int64_t, double, std::string, std::vector<std::string>>;

struct Campo {
    std::string nombre;  // the option without dashes, hyphens as underscores; `carpetas` for the positionals
    ValorLinea valor;
};

// The parsed command line: the command word and one field per option of that command, in declaration order.
struct Linea {
    std::string comando;
    std::vector<Campo> campos;

    const ValorLinea* campo(const std::string& nombre) const;  // null when the command has no such option
    std::optional<std::string> texto(const std::string& nombre) const;
    bool bandera(const std::string& nombre) const;
    bool tiene_opcion(const std::string& nombre) const;
};

struct ResultadoLinea {
    int codigo = -1;           // -1: parsed; 0: help shown; 2: rejected
    bool ayuda = false;
    std::string salida_error;  // usage and message for standard error
    std::string salida;        // the help, for standard output
    Linea linea;
};

// Parses the words after the program name.
ResultadoLinea leer_linea(const std::vector<std::string>& argumentos);

using FuncionComando = std::function<void(const Linea&)>;

// The dispatch table: every command the parser accepts has one entry.
const std::vector<std::pair<std::string, FuncionComando>>& COMANDO();

// Lets a module that lands later put its command function in the table (before `main` runs).
void registrar_comando(const std::string& nombre, FuncionComando f);

// The project folder of a command marked "Project": checks `--proyecto` (missing folder, no record).
std::string _proyecto(const Linea& args);
// The options that name a folder or a file of the footage or the project, made absolute as typed
// (proyecto::absoluta): records store what they are given, and every later command runs from its own folder.
void _rutas_absolutas(Linea& args);
// What reading back a record's relative paths did: rewrote it with them resolved, or met one that names no place
// of the project.
struct Reparacion {
    bool reescrito = false;
    bool sin_resolver = false;
};
struct Reparaciones {
    Reparacion soundbench;
    Reparacion candidatas;
};
// Rewrites `soundbench.json` and `music_candidates.json` of the project `d` (absolute) with the relative paths an
// older build stored resolved against the project (proyecto::guardada_en); with `soltar`, a corrected copy whose
// path does not resolve is dropped from its record for the analysis to make again. A project that cannot be
// written is left as it is.
Reparaciones _reparar_rutas(const std::string& d, bool soltar);
// The same, for a command that places the recordings: a relative path left unresolved in `soundbench.json` is
// ErrorMotor "proyecto_danado" with `archivo` and `ejecutar`, the command that makes the record again.
void _rutas_o_danado(const std::string& d);

void cmd_version(const Linea& args);

// The base of the current run log ("<proyecto>/registros/<fecha>-<hora>-<comando>"), empty when no log.
std::string registro_base();

// Run-log pruning of a `registros` folder; `ahora` injectable for tests (epoch seconds, <0: now).
void _podar_registros(const std::string& carpeta, double ahora = -1);

// The command of a log file's name (the part before the first ".", after its first two hyphens).
std::string comando_de_registro(std::string_view nombre);
// The base of a run of `comando` started at `t` in the `registros` folder `carpeta`: its local second, or the first
// later one that no run's log or timing file holds yet (two runs started within one second keep a file each).
std::string _base_libre(const std::string& carpeta, std::time_t t, const std::string& comando);


// Holds the project's job lock for a scope (commands that change a project); an interrupt on the way releases
// it before `fin`. Raises proyecto::Ocupado when another live process holds it.
class ConBloqueo {
public:
    explicit ConBloqueo(const std::string& dir);
    ~ConBloqueo();
    ConBloqueo(const ConBloqueo&) = delete;
    ConBloqueo& operator=(const ConBloqueo&) = delete;
    proyecto::Bloqueo& bloqueo() { return *b_; }

private:
    std::shared_ptr<proyecto::Bloqueo> b_;
    int id_;
};


// SIGINT and SIGTERM blocked in the calling thread: called before any other thread starts, so that every thread
// inherits the block and only the signal thread takes them. The set, for `_hilo_senales`.
sigset_t _bloquear_senales();
// Starts the one thread that takes the blocked signals: the installed stop handler runs (it ends the process);
// without one, `sin_manejador` (which must end it; unset: exit code 128 + the signal); a handler that fails goes to
// `al_fallar` (which must end it; unset: "ERROR: " and the failure on standard error, exit code 1).
void _hilo_senales(sigset_t senales, std::function<void(int)> sin_manejador = {},
                   std::function<void(const std::exception&)> al_fallar = {});
// The standard-input listener: the lines "pausar" and "cancelar" become the request and an interrupt.
void _escuchar_stdin();

// Wraps a background thread's body so that its seconds are added to the run's background timings.
std::function<void()> _cronometrar(const std::string& nombre, std::function<void()> f);

// Ends the engine's process group (a long job's pause or cancel) when the engine leads it.
void _cerrar_grupo();

// Keeps the machine awake while the job runs (silently nothing where that cannot be done).
void _no_dormir();


// The long-job wrapper: pre-flight checks, process group, project lock, stages, live view, heartbeat, memory
// watchdog, job states and the pause/cancel path. Returns after a success, raises after a failure (translated
// by `_a_mitad`); after a pause or cancel the process ends inside it.
void _correr_largo(const std::string& comando, const std::string& dir, const std::function<void()>& funcion,
                   const std::vector<std::string>& sin = {}, bool rapido = false);
// The camera folders of the record `p` when none of them holds a video or a photo (nothing to analyse), else none.
std::vector<std::string> _sin_material(const Valor& p);
// `disco_desconectado` for the camera folders `faltan` of the record `p` that are not there: `carpetas`, the
// camera's `camara` and `carpeta` (one) or the cameras' `camaras` (several), and the disks' `volumen`/`volumenes`.
eventos::ErrorMotor _desconectado(const Valor& p, const std::vector<std::string>& faltan);
// Removes the engine's live-view images of a project (and their folders when nothing else is left).
void _borrar_vista(const std::string& dir);
void cmd_espera(const Linea& args);

// The run's timing record beside its log (nothing when the run has no log); never fails. `con_etapas` false: a run
// stopped before its stages were announced, timed from `inicio` with none.
void _guardar_tiempos(const std::string& dir, const std::string& comando, const std::string& estado, double inicio,
                      const Valor& p, bool rapido, bool con_etapas = true);
// What the project holds, from its files alone.
Valor _material(const std::string& dir);

// Project creation and folder inspection; loose-file lists made full paths.
void cmd_crear(const Linea& args);
// The analysis command: the analyzer in this process with the media threads beside it, then the microphones, the
// people wait, the focus, the speech search, the review table, the stamp and the status.
void cmd_analizar(const Linea& args);
void cmd_inspeccionar(const Linea& args);
Valor _solo(const std::optional<std::string>& texto);
Valor _completas(const std::string& carpeta, const Valor& archivos);
std::vector<std::string> _partir_frases(const std::string& texto);
// The (name, folder) pairs of the repeated `--camara NOMBRE=CARPETA`, split at the first "=".
std::vector<std::pair<std::string, std::string>> _pares_camara(const Linea& args);
// `--solo` as the project record's loose-file list (folder, full paths); none when the option is missing or empty.
std::optional<std::vector<std::pair<std::string, std::vector<std::string>>>> _lista_solo(
    const std::optional<std::string>& texto);

// The workbench's short commands on a project's inputs.
void cmd_decidir_discursos(const Linea& args);
void _speechpins(const std::string& d, const Linea& args);
void cmd_audio(const Linea& args);
void cmd_audio_camara(const Linea& args);
void cmd_frases(const Linea& args);
void cmd_contar_audio(const Linea& args);
void cmd_camaras(const Linea& args);
// The clock command: a camera's hand correction or its release, or the choice of the clock camera.
void cmd_reloj(const Linea& args);

// The workbench's edits and queries: review controls, linked audio, transcript search and trust report.
void cmd_ajustes(const Linea& args);
void cmd_enlazar_audio(const Linea& args);
// The clock suggestion of the search rows not found: the clip's recording start less the audio file's start
// (`sincronia`, else `anclaje`, of its results record `ficha`), 0 at least, to thousandths; a row with a position
// of its own keeps it.
void _sugerir_posiciones(Valor& filas, const Valor& ficha, const Valor& analisis);
void cmd_dicho(const Linea& args);
void cmd_confianza(const Linea& args);
// Appends an edit's feedback line; a line that cannot be written is logged, never a failure of the edit.
void _anotar_edicion(const std::filesystem::path& d, const Valor& linea);

// Administration commands.
void cmd_diagnostico(const Linea& args);
void cmd_informe(const Linea& args);
void cmd_estado(const Linea& args);
void cmd_espacio(const Linea& args);
void cmd_liberar(const Linea& args);
void cmd_detener(const Linea& args);
void cmd_descartar(const Linea& args);
void cmd_duplicar(const Linea& args);
void cmd_licencias(const Linea& args);
void cmd_extensiones(const Linea& args);

// The send options: the sequence ids of --secuencias (trimmed pieces, an empty piece kept) and --fps as a
// decimal; absent when not given. ErrorMotor "secuencias_invalidas" (an id outside the four, or with
// --solo-sumados; --previsto with --solo-sumados) and "fps_invalido" (not a number, or not above 0 and below 1000).
struct OpcionesEnvio {
    std::optional<std::set<std::string>> secuencias;
    std::optional<double> fps;
};
OpcionesEnvio _opciones_envio(const Linea& args);
// "Corvelle · " and the project name with "/" and ":" as "-", then " · sumados" for an only-added send.
std::string etiqueta_envio(const std::string& nombre, bool sumados);
// The non-empty names of every sequence of an XML file, in document order; none when it does not parse.
std::vector<std::string> _nombres_en_xml(const std::string& xml);
// Appends one send to the project's `envios.json` under the record's lock, reading it again there; a record that
// does not read as a list is kept aside first.
void registrar_envio(const std::string& d, const Valor& entrada);

// The settings every XML the command line writes for a project shares (sequence size, scaling, language, run,
// camera and microphone audio, cameras, per-file frame data), as the build's own `timeline.xml` has them. `fa` is
// the footage analysis, `clips` the timeline entries the XML holds, `rechazados` the discards that go in. A
// sequence setting of none of its three forms is std::invalid_argument.
sequencer::OpcionesXml _parametros_xml(const std::string& d, const Valor& p, const Valor& plan, const Valor& fa,
                                       const Valor& clips, const Valor& rechazados = Valor::lista());
// The cut's shots that hold a rescue of `nuevos` (triples [video_file, start, end]): what the added-pieces send lays,
// and so what its count says (a shot the build joined out of several added pieces is one).
Valor _planos_sumados(const Valor& plan, const Valor& nuevos);
// The timeline of the pieces added by hand since the last send (`timeline_sumados.xml`), or nothing when no rescue
// of `ahora` is new against `anteriores` (then nothing is read or written).
std::optional<std::string> _xml_sumados(const std::string& d, const Valor& p, const Valor& plan, const Valor& ahora,
                                        const Valor& anteriores, const std::string& editor = "");
// The rate the plan's stacked angles were laid on, the one its timeline.xml is written at: the plan's record of it,
// else (a plan written before it was recorded) the build's own choice; 0 for a plan without a cut.
double _fps_del_corte(const Valor& plan, const Valor& fa);
// The timeline of a send (`timeline_envio.xml`) with the sequences and frame rate asked for, the hand changes in
// force (My changes), the whole footage in shooting order (Full) and the plan's discards; its path and the names
// of the sequences written. At a rate other than the one the angles were laid on, they are laid again on its
// frames, the sound where it is. ErrorMotor "sin_cambios" for My changes alone with no rescue in force (nothing
// written). `editor`: "resolve", or empty for Premiere.
std::pair<std::string, std::vector<std::string>> _xml_envio(const std::string& d, const Valor& p, const Valor& plan,
                                                            const std::set<std::string>& secuencias,
                                                            std::optional<double> fps, const std::string& editor = "");
// The sequences `_xml_envio` would write for the same arguments, with their names and lengths as the file would
// hold them; nothing is written. The same errors.
std::vector<sequencer::SecuenciaDelDocumento> _envio_previsto(const std::string& d, const Valor& p, const Valor& plan,
                                                               const std::set<std::string>& secuencias,
                                                               std::optional<double> fps,
                                                               const std::string& editor = "");

// A send's identifier: a random (version 4) UUID as 32 lowercase hexadecimal digits.
std::string nuevo_pid();

// The request another project left in the connector's mailbox that still waits for Premiere (no answer, at most a
// day old at `ahora`, epoch seconds), or nothing. Without `proyecto` a request is compared by `nombre`.
std::optional<Valor> _pendiente_de_otro(const std::string& buzon, const std::string& d, const std::string& nombre,
                                        double ahora);
// The Premiere leg of a send: the XML copy under the send label and the request in the mailbox, the wait for the
// plug-in's answer (every 0.25 s for `espera` seconds on the monotonic clock), the record (`registrar`) unless
// the plug-in refused, and the result.
struct EnvioPremiere {
    std::string d, nombre, xml, secuencia, pid, etiqueta;
    std::vector<std::string> nombres;
    double espera = 10.0;
    // The send's record, written once its request is in the mailbox; taken out again when the plug-in refuses it,
    // another project's request takes its place, or a cancel withdraws it.
    std::function<void()> registrar;
    std::function<void()> quitar_registro;
    std::optional<double> ahora_s;  // epoch seconds; unset: now
    double espera_buzon = 5.0;      // the most a send waits for the mailbox another program holds
};
// ErrorMotor "conector_ocupado" (the mailbox held past `espera_buzon`) or "conector_inutilizable" (something that
// is not a folder or a file where the mailbox or its files go) before anything is put there.
void _enviar_premiere(const EnvioPremiere& e);
// Takes the send of request `id` out of the record of project `dir` (envios.json), under its lock.
void _quitar_envio(const std::filesystem::path& dir, const std::string& id);

// The Resolve leg of a send: the package of `xml` under the request folders, the menu script with the request
// inside, the note of the last request (`pedido.json`), the pruned request folders, then `registrar` (the send's
// record) and the result. `ahora_s`: the current time in epoch seconds (unset: now). ErrorMotor
// "resolve_no_instalado" before anything is written, "sin_corte" for a package without any timeline.
void _enviar_resolve(const std::string& d, const std::string& xml, const std::string& carpeta,
                     const std::string& secuencia, const std::vector<std::string>& nombres, const std::string& pid,
                     const std::function<void()>& registrar, std::optional<double> ahora_s = std::nullopt);
// Whether a folder record of a Resolve request, or any folder below it, holds a timeline.
bool _lineas(const Valor& c);
// Starts DaVinci Resolve and answers {abierto: true}; ErrorMotor "resolve_no_instalado" without it.
void cmd_abrir_resolve(const Linea& args);
// The send command: hands the project's cut to Premiere (the connector's mailbox), to Resolve (the package and its
// menu script) or, for any other editor, answers the path of `timeline.xml`; records every send in `envios.json`.
void cmd_enviar(const Linea& args);
Valor _diagnostico(const std::string& carpeta);
// Whether a folder (or, not made yet, the nearest one above it that exists) takes a new folder now; nothing when
// that path is not a folder.
std::optional<bool> _escribible(const std::string& carpeta);
std::optional<std::string> archivo_licencias();
// Whether «Liberar espacio» paused the project's viewer; `--reanudar` clears the pause first.
bool _en_pausa(const std::string& d, const Linea& args);

// Fills the slots that lower areas own with the services of the areas above them (the review table the analysis
// publishes, the loaders the model check calls, the hand-marked speeches the project record counts). Every
// program built from the engine's libraries calls it before it runs anything; calling it again changes nothing.
void conectar();

// The engine entry: runs one command and ends the process (it never returns).
[[noreturn]] void main(int argc, char** argv);

}  // namespace vion::mando
