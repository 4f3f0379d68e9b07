// trabajo: what the running command offers every module of its process: the pause/cancel handler and the cleanups
// that the signal thread runs, and the translation of disk failures into the errors the application can explain.
// The command line owns the signal thread; a stage below it installs its handler here without knowing the thread.
#pragma once
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/eventos.h"
#include "core/herramientas.h"

namespace vion::trabajo {

using herramientas::Valor;

// Scopes that must clean up when an interrupt ends a command outside a long job (a held project lock, a
// half-made copy) register here; the signal thread runs them, newest first, before it writes `fin`.
// Returns an id for `quitar_limpieza`.
int registrar_limpieza(std::function<void()> f);
void quitar_limpieza(int id);
// Runs and forgets every registered cleanup, newest first; a failing one is logged and the rest still run.
void correr_limpiezas();

// A long job installs its own pause/cancel handler; it runs on the signal thread and ends the process itself.
// Installing one also opens the job to requests again after an earlier `cerrar_manejador`.
void instalar_manejador(std::function<void(int senal)> manejador);
void quitar_manejador();
// The handler installed now (empty when none), so that a stage can chain to it and put it back.
std::function<void(int senal)> manejador_actual();

// The job's lock: the handler runs under it (see `atender`) and keeps it until the process ends, and the job's own
// writes of its state take it too, so that none of them lands after the handler's. Re-entrant: a handler's hooks
// may take it again on the signal thread.
std::recursive_mutex& cerrojo_trabajo();
// The signal thread's call for a stop request: runs the installed handler under the job's lock and answers true;
// false when no handler is installed (the command's own interrupt applies). After `cerrar_manejador` a request is
// ignored (true, nothing run).
bool atender(int senal);
// The job's end step: under the job's lock, removes the handler and ignores every later request, so that a pause
// arriving after the final state was chosen cannot rewrite it. Waits for a handler already running (which ends the
// process).
void cerrar_manejador();

// Disk failures. `_a_mitad` translates a failure into `sin_espacio` (a full drive, or `cuota` true: over its quota),
// `escritura_fallida` (below), `proyecto_danado` (a file of the project that is not a readable record,
// std::filesystem::filesystem_error naming it) or `disco_desconectado` (or nothing);
// `p` is the project record when a long job has it, else null.
std::optional<eventos::ErrorMotor> _a_mitad(const std::exception& e, const std::optional<std::string>& dir,
                                            const Valor& p = Valor(), bool largo = false, bool completo = false);
// The path that did not fit when `e` is a full disk or a quota that ran out ("" when it names none); nothing
// otherwise.
std::optional<std::string> _lleno_en(const std::exception& e);
// `escritura_fallida` for a write of the atomic writers that failed for a reason of its own (not room, a refusal, a
// path too long, or a folder in the file's place): `archivo` (its path inside the project `dir`, else whole), `error`
// (the error's symbol, "EIO") and `detalle` (the system's text). Nothing for any other failure.
std::optional<eventos::ErrorMotor> _escritura_fallida(const std::exception& e, const std::optional<std::string>& dir);
// Free bytes of the disk holding `ruta`; infinity when they cannot be read.
double _libre(const std::string& ruta);
// New files the disk of `ruta` has room for; infinity when it keeps no count of them or cannot be read.
double _archivos_libres(const std::string& ruta);
// A full-disk failure on the disk of `ruta` is its count of files spent, not its bytes: it counts files and has
// nearly none left, while its bytes are not nearly gone.
bool _sin_archivos(const std::string& ruta);
Valor _datos_lleno(const std::string& ruta, const std::optional<std::string>& dir, const Valor& p,
                   bool completo = false);
// {volumen, volumenes}: the named disks of the folders, first seen first; {} when all are internal.
Valor _volumen(const std::vector<std::string>& carpetas);
// Replaces the free-bytes query (tests); nullptr restores the disk's own.
void fijar_libre(std::function<double(const std::string&)> f);

// The error a failed job leaves in its `trabajo`, as the application shows it after a restart.
Valor _error_guardado(const std::exception& e, const std::optional<eventos::ErrorMotor>& traducido);
// The error the command line reports for a failure: the translation when there is one, a catalogued ErrorMotor
// as itself, a refused access as `sin_permiso` with its path, a path too long as `ruta_larga`, else `interno` with the failure's type and text.
eventos::ErrorMotor _error_informado(const std::exception& e, const std::optional<eventos::ErrorMotor>& traducido);
// Whether `e` is a refused access: EACCES, EPERM or EROFS (a read-only disk) of the operating system's error codes
// (another category's number 13 is not). `ruta` receives the path a file-system failure names ("" for none).
bool es_permiso(const std::exception& e, std::string* ruta = nullptr);
// Whether `e` is a path the system refused as too long (ENAMETOOLONG): `ruta_larga`, the user's remedy being a
// shorter path, not a report of the engine's fault. `ruta` as es_permiso gives it.
bool es_ruta_larga(const std::exception& e, std::string* ruta = nullptr);
// The data of `sin_permiso` for such a failure: `ruta`, and `solo_lectura` true for a read-only disk (EROFS), whose
// message says so rather than blame a right.
Valor datos_de_permiso(const std::exception& e, const std::string& ruta);
// The readable name of a failure's type ("std::filesystem::__cxx11::filesystem_error").
std::string nombre_de_tipo(const std::exception& e);

}  // namespace vion::trabajo
