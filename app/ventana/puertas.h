// What the program's two doors share: the page's shell facilities as both grant and refuse them, and the start.
//
// The page reaches the shell by name: a command of the table ("motor_iniciar") or a facility call "<f>/<op>"
// ("dialogo/abrir"), each with one JSON object of arguments, answered {"ok": value} or {"error": text}. The
// window carries them on its message handler `corvelle` ({"comando": name, "args": {...}} or {"shell": "f/op",
// "args": {...}}); the bridge on POST /<token>/__puente/<comando> and POST /<token>/__puente/shell/<f>/<op>.
#pragma once

#include <optional>
#include <string>

#include "app/shell.h"

namespace corvelle::puertas {

using shell::Respuesta;
using shell::Valor;

// The refusals and answers every door gives alike, before its own facilities: a call outside the grants, the
// updater (no update channel here), an address the opener may not open, an item it may not reveal, and the
// application's identity. Nothing when the door must answer the call itself.
std::optional<Respuesta> facilidad_comun(const std::string& facilidad, const std::string& operacion, const Valor& args);

// The answer of a call as the page receives it: {"ok": value} or {"error": text}.
Valor sobre(const Respuesta& r);

// The page's file at `ruta` for the doors: its type and bytes, or nothing.
struct Archivo {
    std::string tipo;
    std::string cuerpo;
};
std::optional<Archivo> archivo_de_pagina(const std::string& ruta);
// The content security policy of the page's HTML.
std::string politica();

// The bridge: `corvelle --sin-ventana [--puerto N] [--motor DIR]`. Answers the process's exit code.
int correr_puente(int argc, char** argv);
// The window. Answers the process's exit code.
int correr_ventana(int argc, char** argv);

// Starts the program again with the same arguments (the shell's restart).
[[noreturn]] void reejecutar();
// The arguments the program started with (for the restart).
void recordar_argumentos(int argc, char** argv);

}  // namespace corvelle::puertas
