// Private pieces of the engine command line shared by its sources.
#pragma once
#include <cstdint>
#include <string>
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
