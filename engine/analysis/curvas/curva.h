// The clip curves' constants and the curve record.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "core/herramientas.h"
#include "core/pool.h"
#include "core/proyecto.h"
#include "core/npz.h"

namespace vion::curvas {

using herramientas::Valor;
using Indices = std::vector<std::int64_t>;

// ---------------------------------------------------------------------------------------------------------------
// Module constants

inline constexpr int VERSION = 2;
inline constexpr std::array<int, 2> VERSIONES = {1, 2};
inline constexpr double PASO = 0.1;

// Precision name -> time step of the curve grid in seconds (a project's `precision` names one).
using proyecto::PASOS;
using proyecto::paso;

inline constexpr int LAG = 4;
inline constexpr int TANDA = 20;
inline constexpr std::array<std::string_view, 5> POR_MUESTRA = {"sharp", "quemado", "aplastado", "exposure",
                                                                "bright"};
inline constexpr std::array<std::string_view, 2> ENTRE_1 = {"dx1", "dy1"};
inline constexpr std::array<std::string_view, 4> ENTRE_LAG = {"dx4", "dy4", "motion4", "zoom4"};
// The eleven measures of an accumulator, in record order.
inline constexpr std::array<std::string_view, 11> MEDIDAS = {"sharp", "quemado", "aplastado", "exposure", "bright",
                                                             "dx1",   "dy1",     "dx4",       "dy4",      "motion4",
                                                             "zoom4"};
inline constexpr int TANDAS_TRAMO = 8;
// The fields every stored record must hold ("zoom4" is not among them: version 1 records lack it).
inline constexpr std::array<std::string_view, 15> CAMPOS = {
    "idx",  "version",   "clave",    "paso", "fps", "sharp", "quemado", "aplastado",
    "exposure", "bright", "dx1",     "dy1",  "dx4", "dy4",   "motion4"};
inline constexpr int CADA = 25;
inline constexpr int PROCESOS_PERSONAS = 2;
inline constexpr int PROCESOS_PERSONAS_SOLA = 4;
inline constexpr int FOCO_ALTO = 128;
inline constexpr int FOCO_MIN_ALTO = 96;
inline constexpr int FOCO_MIN_MUESTRAS = 10;
inline constexpr int FOCO_PROCESOS = 3;
inline constexpr int FOCO_HILOS = 4;
inline constexpr int FOCO_MARGEN = 8;
inline constexpr std::array<std::pair<std::string_view, int>, 8> BITS_LUMA = {{{"yuv420p", 8},
                                                                               {"yuvj420p", 8},
                                                                               {"yuv422p", 8},
                                                                               {"yuvj422p", 8},
                                                                               {"yuv444p", 8},
                                                                               {"yuvj444p", 8},
                                                                               {"yuv420p10le", 10},
                                                                               {"yuv422p10le", 10}}};
inline constexpr int FOCO_ENTERA_LADO = 480;
inline constexpr double FOCO_ENTERA_MIN = 0.3;
// Detection frames per task of the background people stage.
inline constexpr int LOTE_PERSONAS = 8;

// Limited-range to full-range luma: entry v = (v - 16) x 255 / 219 + 0.5, clipped to 0..255 and truncated.
std::array<std::uint8_t, 256> lut_rango();

// The people-view setting of the calling thread: none, or (view folder, grid points per second). Each pool
// worker gets the driver's through the initialiser; the people views themselves are written by the people
// stage's module.
struct Vista {
    std::string carpeta;
    int cada = 1;
};
std::optional<Vista>& VISTA();


// ---------------------------------------------------------------------------------------------------------------
// The curve record: named arrays in record order (scalars are 0-d arrays), exactly what the store keeps.

class Curva {
public:
    using Campo = std::pair<std::string, npz::Arreglo>;

    const std::vector<Campo>& campos() const { return campos_; }
    bool tiene(std::string_view nombre) const { return buscar(nombre) != nullptr; }
    const npz::Arreglo* buscar(std::string_view nombre) const;
    // The field; std::out_of_range when missing.
    const npz::Arreglo& operator[](std::string_view nombre) const;
    // Sets a field; an existing one keeps its place.
    void poner(std::string_view nombre, npz::Arreglo a);
    bool quitar(std::string_view nombre);
    std::size_t size() const { return campos_.size(); }

    // Converting reads.
    std::vector<double> reales(std::string_view nombre) const { return (*this)[nombre].como_f64(); }
    std::int64_t entero(std::string_view nombre) const { return (*this)[nombre].i64(); }
    double real(std::string_view nombre) const { return (*this)[nombre].f64(); }
    std::string texto(std::string_view nombre) const { return (*this)[nombre].texto(); }
    int version() const { return static_cast<int>(entero("version")); }
    std::string clave() const { return texto("clave"); }

    bool operator==(const Curva& o) const { return campos_ == o.campos_; }

private:
    std::vector<Campo> campos_;
};

using CurvaO = std::optional<Curva>;

}  // namespace vion::curvas
