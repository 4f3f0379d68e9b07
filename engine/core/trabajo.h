// trabajo: what the running command offers every module of its process: the pause/cancel handler and the cleanups
// that the signal thread runs, and the translation of disk failures into the errors the application can explain.
// The command line owns the signal thread; a stage below it installs its handler here without knowing the thread.
#pragma once
#include <exception>
#include <functional>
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
void instalar_manejador(std::function<void(int senal)> manejador);
void quitar_manejador();
// The handler installed now (empty when none), so that a stage can chain to it and put it back.
std::function<void(int senal)> manejador_actual();

// Disk failures. `_a_mitad` translates a failure into `sin_espacio` or `disco_desconectado` (or nothing);
// `p` is the project record when a long job has it, else null.
std::optional<eventos::ErrorMotor> _a_mitad(const std::exception& e, const std::optional<std::string>& dir,
                                            const Valor& p = Valor(), bool largo = false, bool completo = false);
// The path that did not fit when `e` is a full disk ("" when it names none); nothing otherwise.
std::optional<std::string> _lleno_en(const std::exception& e);
// Free bytes of the disk holding `ruta`; infinity when they cannot be read.
double _libre(const std::string& ruta);
Valor _datos_lleno(const std::string& ruta, const std::optional<std::string>& dir, const Valor& p,
                   bool completo = false);
// {volumen, volumenes}: the named disks of the folders, first seen first; {} when all are internal.
Valor _volumen(const std::vector<std::string>& carpetas);
// Replaces the free-bytes query (tests); nullptr restores the disk's own.
void fijar_libre(std::function<double(const std::string&)> f);

// The error a failed job leaves in its `trabajo`, as the application shows it after a restart.
Valor _error_guardado(const std::exception& e, const std::optional<eventos::ErrorMotor>& traducido);

}  // namespace vion::trabajo
