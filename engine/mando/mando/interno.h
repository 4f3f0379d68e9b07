// Private pieces of the engine command line shared by its sources.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "mando/mando.h"

namespace vion::mando::detail {

enum class Tipo { texto, entero, decimal, bandera, repetible, eleccion, posicionales, hora };

// An option's default as the parser hands it on (an integer default of a decimal option stays an integer).
struct Defecto {
    enum class Clase { ninguno, falso, texto, entero, real } clase = Clase::ninguno;
    std::string texto;
    std::int64_t entero = 0;
    double real = 0.0;
    static Defecto ninguno() { return {}; }
    static Defecto falso() { return {Clase::falso, "", 0, 0.0}; }
    static Defecto de_texto(const char* t) { return {Clase::texto, t, 0, 0.0}; }
    static Defecto de_entero(std::int64_t n) { return {Clase::entero, "", n, 0.0}; }
    static Defecto de_real(double x) { return {Clase::real, "", 0, x}; }
};

struct Opcion {
    std::string nombre;  // "--camara", or the positional's field name
    Tipo tipo;
    Defecto defecto;
    bool requerida;
    int grupo;  // 0: none
    std::string ayuda;
    std::string metavar;
    std::vector<std::string> opciones;  // the choices of an eleccion
};

struct Grupo {
    int id;
    bool requerido;  // exactly one (true) or at most one (false)
};

struct Comando {
    std::string nombre;
    std::vector<Opcion> opciones;
    std::vector<Grupo> grupos;
};

const std::vector<Comando>& gramatica();

// The field name of an option: no leading dashes, hyphens as underscores.
std::string campo_de(const std::string& opcion);

}  // namespace vion::mando::detail

namespace vion::mando {

// Pins of stretches into or out of the cut, and the review table answered fresh.
void cmd_rescatar(const Linea& args);
void cmd_fijar(const Linea& args);
void cmd_mesa(const Linea& args);
// Stores one decision ("dentro", "fuera" or "libre") on a stretch and appends its feedback line (`accion`), with
// the context of the table's shot `plano` when given, else of the plan; the stored list and the change.
std::pair<Valor, Valor> _fijar(const std::filesystem::path& d, const std::string& video_file, double start,
                               double end, const std::string& estado, const std::string& accion,
                               const Valor& plano = Valor());
// Whether the table read from the project folder must be published again before it is answered.
bool _mesa_vencida(const std::filesystem::path& d, const Valor& tabla);

}  // namespace vion::mando
