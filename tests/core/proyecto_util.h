// Small helpers shared by the project module's tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"

namespace proyecto_prueba {

namespace fs = std::filesystem;
using vion::herramientas::Valor;

inline fs::path carpeta(const std::string& etiqueta) { return vion::fixtures::carpeta_temporal("proyecto." + etiqueta); }

// Makes missing parent folders first, so a test can name a deep path directly. An existing file is
// replaced whole.
inline void escribir(const fs::path& ruta, const std::string& bytes) {
    fs::create_directories(ruta.parent_path());
    std::ofstream(ruta, std::ios::binary) << bytes;
}

// Reads in binary to compare exact bytes. A file that cannot be opened gives an empty string, not
// an error.
inline std::string leer(const fs::path& ruta) {
    std::ifstream in(ruta, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline Valor json(const fs::path& ruta) { return vion::herramientas::json_leer(leer(ruta)); }

// Writes with an indent of 2 and non-ASCII kept, the same layout crear is tested for.
inline void poner_json(const fs::path& ruta, const Valor& v) {
    vion::herramientas::OpcionesJson op;
    op.indent = 2;
    op.ensure_ascii = false;
    escribir(ruta, vion::herramientas::json_texto(v, op));
}

}  // namespace proyecto_prueba
