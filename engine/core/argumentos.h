// The command lines of the module programs, read the way Python's argparse reads them.
#pragma once

#include <string>
#include <vector>

#include "core/programas.h"
#include "core/valor.h"

namespace vion::herramientas {

enum class ClaseArgumento {
    valor,                // --name VALUE or --name=VALUE; the last one given wins
    bandera,              // --name: true when given
    lista,                // --name [VALUE ...]: every value up to the next option
    posicional,           // one value, required
    posicional_opcional,  // one value or none
    posicionales,         // any number of values
};

struct Argumento {
    std::string nombre;  // "--edit-plan", or the name of a positional
    ClaseArgumento clase = ClaseArgumento::valor;
    std::string ayuda;    // empty: left out of the help (an alias of the option before it)
    std::string destino;  // the key of the result; empty: the name without its dashes, "-" as "_"
    std::string metavar;  // empty: the destination in capitals
};

struct LineaDeOrdenes {
    std::string programa;     // empty: the file name of argv[0]
    std::string descripcion;  // the help's paragraph after the usage, when not empty
    std::vector<Argumento> argumentos;
    std::string uso;  // the usage text ("usage: ...", ending in a line feed); empty: made from the arguments
};

// The usage text made from the arguments: "usage: PROG [-h] [--opt OPT] ... positional", wrapped at 78 columns.
std::string uso_de(const LineaDeOrdenes& linea, const std::string& programa);
// Reads `argv` (program first) against `linea`: a map from each destination to a text (a value or a positional
// given), true or false (a flag), a list of texts (a list or the positionals), or null (not given). An option
// may be shortened to a prefix that names one option only; "--" ends the options; a word that reads as a
// negative number is a value. -h or --help writes the help on standard output and throws SalidaPedida("", 0);
// a usage error writes the usage and "PROG: error: ..." on standard error and throws SalidaPedida("", 2).
Valor leer_argumentos(const LineaDeOrdenes& linea, const std::vector<std::string>& argv);

}  // namespace vion::herramientas
