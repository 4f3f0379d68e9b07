// NumPy .npy and .npz files: typed arrays read and written so that NumPy opens what we write
// (numpy.load(p, allow_pickle=False)) and we open what NumPy writes (save, savez, savez_compressed).
//
// Element types: <f4 <f8 <i2 <i4 <i8 |u1 |b1 and fixed-width <U text (UCS-4, held as UTF-8 here; a byte that is
// not UTF-8, as a Linux file name may hold, is stored as the lone surrogate U+DC00 + byte, Python's form);
// 0-d, 1-D and 2-D arrays in C order. Object arrays (pickles) and every other dtype are refused.
// Writing: format 1.0 headers, members stored uncompressed. Reading: format 1.0, 2.0 and 3.0 headers,
// stored and deflated members, ZIP64 records, member names holding "/" ("H/idx").
#pragma once

#include <cstddef>
#include <cstdint>
#include <climits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vion::npz {

// Any failure of this module: a file that is not an archive, a damaged or truncated member, a refused
// dtype, a wrong typed access.
class ErrorNpz : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Tipo { f4, f8, i2, i4, i8, u1, b1, U };

// The NumPy dtype text of a type ("<f8", "|b1"); for U the width is added ("<U7").
std::string descr(Tipo t, std::size_t ancho_texto = 0);

namespace detail {
template <class T>
constexpr Tipo tipo_de() {
  if constexpr (std::is_same_v<T, float>) return Tipo::f4;
  else if constexpr (std::is_same_v<T, double>) return Tipo::f8;
  else if constexpr (std::is_same_v<T, std::int16_t>) return Tipo::i2;
  else if constexpr (std::is_same_v<T, std::int32_t>) return Tipo::i4;
  else if constexpr (std::is_same_v<T, std::int64_t>) return Tipo::i8;
  else if constexpr (std::is_same_v<T, std::uint8_t>) return Tipo::u1;
  else if constexpr (std::is_same_v<T, bool>) return Tipo::b1;
  else static_assert(sizeof(T) == 0, "no NumPy dtype for this C++ type");
}
// Storage shared between copies of an array: an owner (any object keeping the bytes alive) and the bytes.
struct Almacen {
  std::shared_ptr<const void> dueno;
  const std::uint8_t* datos = nullptr;
  std::size_t tam = 0;
};
}  // namespace detail

// One typed array: dtype, shape and the little-endian element bytes in C order. Copies share their
// bytes (cheap, like NumPy arrays passed around); a write through a mutable view first takes a
// private copy when the bytes are shared.
class Arreglo {
 public:
  Arreglo();  // 0-d float64 zero

  // Zero-filled array of the given type and shape ({} scalar, {n}, {filas, columnas}).
  static Arreglo ceros(Tipo t, std::vector<std::size_t> forma, std::size_t ancho_texto = 0);
  // From raw little-endian bytes; their length must match the type and shape.
  static Arreglo de_bytes(Tipo t, std::vector<std::size_t> forma, std::vector<std::uint8_t> bytes,
                          std::size_t ancho_texto = 0);

  template <class T>
  static Arreglo escalar(T v) {
    return vector(std::vector<T>{v}, {});
  }
  // A 1-D array taking over the vector's storage (no copy); `forma` may give another shape of the same count.
  template <class T>
  static Arreglo vector(std::vector<T> v) {
    std::vector<std::size_t> f{v.size()};
    return vector(std::move(v), std::move(f));
  }
  template <class T>
  static Arreglo vector(std::vector<T> v, std::vector<std::size_t> forma) {
    auto dueno = std::make_shared<std::vector<T>>(std::move(v));
    const auto* p = reinterpret_cast<const std::uint8_t*>(dueno->data());
    std::size_t n = dueno->size() * sizeof(T);
    return Arreglo(detail::tipo_de<T>(), std::move(forma), 0, detail::Almacen{std::move(dueno), p, n});
  }
  // Booleans: std::vector<bool> packs bits, so these are stored as one 0/1 byte each.
  static Arreglo vector(const std::vector<bool>& v);
  static Arreglo vector(const std::vector<bool>& v, std::vector<std::size_t> forma);
  template <class T>
  static Arreglo matriz(std::vector<T> v, std::size_t filas, std::size_t columnas) {
    return vector(std::move(v), {filas, columnas});
  }
  // Text arrays (UTF-8 in, UCS-4 stored, width the longest text in code points, at least 1).
  static Arreglo texto(const std::string& t);
  static Arreglo textos(const std::vector<std::string>& t);

  Tipo tipo() const { return tipo_; }
  std::string descr() const { return npz::descr(tipo_, ancho_); }
  const std::vector<std::size_t>& forma() const { return forma_; }
  std::size_t dimensiones() const { return forma_.size(); }
  std::size_t elementos() const;
  std::size_t tam_elemento() const;  // bytes per element
  std::size_t ancho_texto() const { return ancho_; }  // code points per element of a U array
  std::span<const std::uint8_t> bytes() const { return {alm_.datos, alm_.tam}; }

  // Typed views; T must be the array's own element type (float for <f4, bool for |b1, ...).
  template <class T>
  std::span<const T> datos() const {
    exigir(detail::tipo_de<T>());
    return {reinterpret_cast<const T*>(alm_.datos), elementos()};
  }
  template <class T>
  std::span<T> datos_mut() {
    exigir(detail::tipo_de<T>());
    return {reinterpret_cast<T*>(propio()), elementos()};
  }
  template <class T>
  std::vector<T> copia() const {
    auto d = datos<T>();
    return {d.begin(), d.end()};
  }

  // Converting reads: any numeric or bool array as doubles; any integer or bool array as int64.
  std::vector<double> como_f64() const;
  std::vector<std::int64_t> como_i64() const;
  // The single element of a one-element array (a scalar, or shape (1,)).
  double f64() const;
  std::int64_t i64() const;
  // Text elements of a U array (trailing NULs dropped, as NumPy does).
  std::string texto_en(std::size_t i) const;
  std::string texto() const;  // the single element
  std::vector<std::string> textos() const;

  // Same dtype, shape and bytes.
  bool operator==(const Arreglo& o) const;

  Arreglo(Tipo t, std::vector<std::size_t> forma, std::size_t ancho_texto, detail::Almacen alm);

 private:
  void exigir(Tipo t) const;
  std::uint8_t* propio();

  Tipo tipo_;
  std::vector<std::size_t> forma_;
  std::size_t ancho_ = 0;
  detail::Almacen alm_;
  bool exclusivo_ = false;  // alm_ is our own private vector<uint8_t>
};

// Named arrays in archive order. Names carry no ".npy": the member "H/idx.npy" is the entry "H/idx".
using Entradas = std::vector<std::pair<std::string, Arreglo>>;

// The whole .npy image of an array (header then data), and its header alone.
std::string cabecera_npy(const Arreglo& a);
std::string a_npy(const Arreglo& a);
// Parses an .npy image; refuses object dtype, pickles and everything outside the types above.
Arreglo de_npy(std::string_view imagen);

// Files are replaced atomically: written to a temporary sibling NAME.<pid>-<n>.tmp, synced, renamed.
Arreglo leer_npy(const std::string& ruta);
void escribir_npy(const std::string& ruta, const Arreglo& a);

// An .npz archive whose members are read one at a time, when asked for. Opening lists the members and checks
// what they state they hold before anything is inflated: each member within `tope_miembro` (never above the
// module's own bound), and all of them together within what an archive of ours can be and within what its bytes
// on the disk can honestly hold (measured values deflate little: a small file claiming gigabytes is refused).
class Lector {
 public:
  explicit Lector(const std::string& ruta, std::uint64_t tope_miembro = UINT64_MAX);
  ~Lector();
  Lector(const Lector&) = delete;
  Lector& operator=(const Lector&) = delete;

  // The members' names in archive order, without ".npy"; folder records are left out.
  const std::vector<std::string>& nombres() const;
  // The member `i` of nombres(), inflated and checked now.
  Arreglo leer(std::size_t i);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads every member of an .npz archive into memory, in archive order.
Entradas leer_npz(const std::string& ruta);

// Writes an .npz archive (replacing the file) with the entries in order, members stored.
void escribir_npz(const std::string& ruta, const Entradas& entradas);

// Streamed writing: each added array goes to the file at once, and only its small directory record is kept until
// the archive is closed, so an archive costs no copy of its arrays and no object per member in memory.
// Nothing reaches `ruta` until cerrar() succeeds (the archive is built beside it, synced and renamed); an
// Escritor dropped without cerrar() leaves `ruta` as it was.
class Escritor {
 public:
  explicit Escritor(const std::string& ruta);
  // The archive begins with every member of `continuar` (an archive with its directory at its end and no
  // comment, as this writer and NumPy make them), copied as they are without being read, and the added ones
  // follow: a big store is not rebuilt to add a few members. The names added must be new to it. ErrorNpz when
  // `continuar` is missing or not such an archive.
  Escritor(const std::string& ruta, const std::string& continuar);
  ~Escritor();
  Escritor(const Escritor&) = delete;
  Escritor& operator=(const Escritor&) = delete;

  void agregar(const std::string& nombre, const Arreglo& a);
  void cerrar();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vion::npz
