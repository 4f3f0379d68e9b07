// The engine's voice towards the application: one JSON object per line on the saved standard output,
// the catalogued errors with their Spanish and English texts, the stages and the global progress bar,
// the run's timings and the heartbeat.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::eventos {

using herramientas::Valor;

// ---------------------------------------------------------------------------------------------
// Catalogued errors

// A text for the user in both languages; the application picks one.
struct Par {
    std::string_view es;
    std::string_view en;
};

struct EntradaCatalogo {
    std::string_view codigo;
    Par mensaje;
    Par accion;
};

// Every expected failure's code with its message and action, in the catalogue's order. The platform's
// wording is already in place (see CATALOGO_LINUX).
extern const std::array<EntradaCatalogo, 59> CATALOGO;
// Entries that replace those of the same code on Windows; kept for the Windows build.
extern const std::array<EntradaCatalogo, 1> CATALOGO_WINDOWS;
// Entries that replace those of the same code on Linux (the base wording speaks of macOS).
extern const std::array<EntradaCatalogo, 2> CATALOGO_LINUX;

// The catalogue entry of `codigo`, or nullptr when the code is not catalogued.
const EntradaCatalogo* en_catalogo(std::string_view codigo);
// The entry of `codigo`, or that of "interno" for a code outside the catalogue.
const EntradaCatalogo& entrada_o_interno(std::string_view codigo);

// Third element of a template key: the `del_proyecto` flag, or nothing when the data carry no `disco`.
enum class Tercero { no, si, nada };

struct PlantillaConDatos {
    std::string_view codigo;
    bool mitad;
    Tercero tercero;
    Par plantilla;  // placeholders are item names in braces
};

// Message templates filled from an error's data, tried in table order within one key.
extern const std::array<PlantillaConDatos, 30> CON_DATOS;

// An expected failure: a catalogue code and its data (always a map). Its text is the code. It derives
// from the general runtime error only, so a handler of ErrorMotor catches nothing else.
class ErrorMotor : public std::runtime_error {
public:
    explicit ErrorMotor(std::string codigo, Valor datos = Valor());

    std::string codigo;
    Valor datos;
};

// The message pair {"es", "en"} of `codigo` built from `datos` (a map, or null for none): a filled
// template of CON_DATOS when one fills in both languages, else the catalogue message (that of
// "interno" for a code outside the catalogue). The caller's map is not changed.
Valor _mensaje(std::string_view codigo, const Valor& datos);
// The action text of an error, {"es", "en"}: the catalogue's, or the one its data call for (a read-only disk).
Valor _accion(std::string_view codigo, const Valor& datos);

// ---------------------------------------------------------------------------------------------
// The event channel

inline constexpr int64_t VERSION_CONTRATO = 1;

// Named fields of an event, in the order they are written.
using Campos = std::vector<std::pair<std::string, Valor>>;

// Turns the channel on with the descriptor `fd` (the saved standard output); resets the progress
// state. Writes nothing.
void activar(int fd);
// True while the channel has a descriptor (also after the switch to the null device).
bool activo();

// Writes one event line: `v`, `tipo`, then the fields in order. Nothing when the channel is inactive.
// A field named `v` or `tipo` is refused (std::invalid_argument) before anything is written.
void emitir(std::string_view tipo, const Campos& campos = {});
// The same with the fields of a map (in its order); null counts as no fields.
void emitir(std::string_view tipo, const Valor& campos);

void camara(std::string_view nombre, int64_t hecho, int64_t total);
void mesa(int64_t rev);
// `estado` must be one of "cola", "analizando", "provisorio", "listo", "falta" (std::invalid_argument
// otherwise, also while inactive); `pct` goes out rounded to 2 decimals, only when given.
void clip(int64_t a, std::string_view estado, std::optional<double> pct = std::nullopt);
void aviso(std::string_view codigo, const Campos& datos = {});
// `codigo` must be catalogued (std::out_of_range otherwise, before anything is written).
void advertencia(std::string_view codigo, std::optional<std::string> archivo = std::nullopt);
void error(std::string_view codigo, const Campos& datos = {});
// The same with the data of a map (an ErrorMotor's `datos`).
void error(std::string_view codigo, const Valor& datos);
void resultado(const Campos& datos = {});
// A guarded stage `id` that failed and let the run go on (its work is left to a later step): every `resultado`
// written afterwards in this run ends with the field "etapas_fallidas", the list of {"etapa", "detalle"} in the
// order they failed, so that an answer never reads as a whole success when a stage was lost.
void etapa_fallida(std::string_view id, std::string_view detalle);
Valor _etapas_fallidas();
// Writes `fin` and closes the channel: no line of any thread can follow it.
void fin(std::string_view estado);
// Records what the user asked before a stop signal: "cancelado", "pausado" or nothing.
void pedir(std::optional<std::string_view> estado);
// Ends the run after a stop signal: al_terminar(state), `fin` with that state, al_salir(); returns 0, the
// process's exit code. When al_terminar fails (a full disk) the run ends as that failure, as fin_por_fallo does.
int fin_por_senal();
// Ends the run after a stop signal whose save failed with `e`: the failure is logged; al_fallar(e) records it
// and names the catalogued error (unset or failing itself: an ErrorMotor's own code, else "interno" with the
// failure's text); then `error` with it, `fin` "error", al_salir(); returns 1, the exit code of an error.
int fin_por_fallo(const std::exception& e);

// Switch to the null device when the application's side of the stream is gone.
void _sin_app();

// Hook slots set by the command line before the job starts; never reset by activar or fin.
extern std::function<void(const std::string&)> al_terminar;
extern std::function<void()> al_salir;
extern std::function<ErrorMotor(const std::exception&)> al_fallar;
extern std::function<void()> al_latir;

// Channel state read by other parts of the engine.
double _t0();      // when the channel was activated, seconds since the epoch
double _ultimo();  // when the last line was written
std::optional<std::string> _pedido();

// ---------------------------------------------------------------------------------------------
// Stages and the global progress bar

// One stage: id, weight (a share in ETAPAS, seconds after `pesos`), Spanish and English names.
struct Etapa {
    std::string id;
    double peso;
    std::string es;
    std::string en;
};

struct FilaEtapa {
    std::string_view comando;
    std::string_view id;
    double peso;
    std::string_view es;
    std::string_view en;
};

// The fixed stages of every command, grouped by command in run order.
extern const std::array<FilaEtapa, 21> ETAPAS;
// The stage list of `comando` in ETAPAS, or nothing for a command without stages.
std::optional<std::vector<Etapa>> etapas_de(std::string_view comando);

// Starts the run's bookkeeping: clears the timings, raises the bar to `piso`, chooses the stages this
// run does (all of `comando` but `sin`) with the weights of `pesos` (map stage id -> seconds, or null)
// and announces them.
void configurar(std::string_view comando, const std::vector<std::string>& sin = {}, double piso = 0.0,
                const Valor& pesos = Valor());
// Replaces the weights of a configured command, only before its first stage.
void repesar(std::string_view comando, const Valor& pesos);
// Mid-run, the weights (seconds, as `pesos` of configurar gave them) of the stages after the current one, from what
// the run has found of their work: the stages done and the current one keep theirs, and the bar never goes back
// (a later stage found lighter raises it, one found heavier holds it until the work catches up). Before the first
// stage, as repesar.
void repesar_lo_que_falta(std::string_view comando, const Valor& pesos);
void _anunciar(std::string_view comando, const Valor& pesos);
// Starts stage `id_` of `comando`.
void etapa(std::string_view comando, std::string_view id_);
// Moves the global bar and emits `progreso`, at most one line every 0.5 s within a stage.
void progreso(int64_t hecho, int64_t total, std::string_view unidad, double previo = 0.0, double parcial = 0.0);
// The same with the stage's share already done given (0 to 1, the seconds of footage worked through of the stage's
// whole): a stage of clips of very different lengths moves with the work, and the line still counts its clips.
void progreso_por(double fraccion, int64_t hecho, int64_t total, std::string_view unidad);
// The part [desde, hasta] of the current stage that the progress reported from now on fills: a stage of several
// steps gives each its share, and each step reports its own work from 0 to 1. A new stage takes all of itself again.
void tramo(double desde, double hasta);
// The detail text that travels with later progress and heartbeat lines.
void detalle(std::string_view texto);
// Time left in seconds as [least, most], or nothing while there is no estimate.
std::optional<std::array<int64_t, 2>> restante(double global_, double transcurrido,
                                               std::optional<double> desde = 0.0);

// Figures read by the command line, the heartbeat and the live view (each read under their lock).
double _global();
double _t_cfg();
std::optional<std::string> _etapa();
std::string _detalle();

// ---------------------------------------------------------------------------------------------
// Timings and heartbeat

// Adds seconds of background work under `nombre`.
void fondo(std::string_view nombre, double segundos);
// Adds seconds to part `nombre` of group `grupo` (reported as "<grupo>_partes").
void parte(std::string_view grupo, std::string_view nombre, double segundos);
// The run's timing record: `antes`, `etapas`, `fondo`, then one "<grupo>_partes" per group.
Valor tiempos(std::optional<double> fin = std::nullopt);
// Starts the heartbeat thread (detached) and returns at once.
void iniciar_latido(double cada_s = 5.0, double silencio_s = 10.0);

// ---------------------------------------------------------------------------------------------

namespace detail {
// Wall-clock seconds since the epoch, as a float; every time of this module is read here.
double ahora();
// Replaces the clock (tests); nullptr restores the system clock.
void fijar_reloj(double (*reloj)());
}  // namespace detail

}  // namespace vion::eventos
