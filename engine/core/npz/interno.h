// Helpers shared by the npz sources.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/npz.h"

namespace vion::npz::detail {

std::size_t tam_de(Tipo t, std::size_t ancho_texto);
std::size_t producto(const std::vector<std::size_t>& forma);
Almacen almacen_propio(std::vector<std::uint8_t> bytes);
std::u32string de_utf8(std::string_view s);
std::string ucs4_a_utf8(const std::uint8_t* p, std::size_t ancho);

// Writing beside the target and renaming (disco.cpp).
// A temporary made new beside `ruta` (NAME.<pid>-<n>.tmp, <n> at random, never a name already there): its
// descriptor, its name in `tmp`. Failures as plataforma::crear_nuevo's.
int crear_temporal(const std::string& ruta, std::string& tmp);
bool sincronizar(int fd);
bool sincronizar_carpeta_de(const std::string& ruta);
void escribir_atomico(const std::string& ruta, std::initializer_list<std::string_view> partes);

// A parsed .npy header: what the array needs and where its data starts.
struct Cabecera {
  Tipo tipo = Tipo::f8;
  std::size_t ancho = 0;
  std::vector<std::size_t> forma;
  std::size_t tam_cabecera = 0;  // bytes before the data
  std::size_t tam_datos = 0;
};

// Bytes needed to know a header's length (magic, version and the longest length field).
inline constexpr std::size_t PREAMBULO = 12;

// The longest header a reader takes: all a format 1.0 header can hold (the writers of NumPy and of this module
// never go past it for the dtypes read here). A longer claimed length is damage, refused before any allocation.
inline constexpr std::size_t MAX_CABECERA = 10 + 0xFFFF;
// The most one member of an archive may hold, and all of its members together: far above what the engine's
// writers make (a curve of a day-long clip is tens of megabytes), so that a damaged or hostile archive cannot
// claim gigabytes.
inline constexpr std::uint64_t MAX_MIEMBRO = std::uint64_t(256) << 20;
inline constexpr std::uint64_t MAX_ARCHIVO = std::uint64_t(1) << 30;
// What the members of an archive may state they hold beyond its size on the disk: our writers and NumPy's savez
// store members (as many bytes inflated as on the disk), and measured values that savez_compressed deflates shrink
// a few times at most. Below PISO_INFLADO in all, any archive is taken.
inline constexpr std::uint64_t RAZON_INFLADO = 16;
inline constexpr std::uint64_t PISO_INFLADO = std::uint64_t(64) << 20;

// The whole header's length from its first PREAMBULO bytes (checks magic, version and MAX_CABECERA).
std::size_t largo_cabecera(std::string_view preambulo);
// Parses a whole header (`largo_cabecera` bytes).
Cabecera leer_cabecera(std::string_view cabecera);

}  // namespace vion::npz::detail
