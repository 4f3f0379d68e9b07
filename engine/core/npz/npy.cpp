// The .npy single-array format: the header NumPy writes and reads, and whole-file reading and writing.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

#include "core/npz.h"
#include "core/npz/interno.h"
#include "core/plataforma.h"

namespace vion::npz {

namespace detail {
namespace {

constexpr char MAGIA[] = "\x93NUMPY";
constexpr std::size_t LARGO_MAGIA = 6;
constexpr std::size_t ALINEACION = 64;

std::string forma_python(const std::vector<std::size_t>& forma) {
  if (forma.empty()) return "()";
  if (forma.size() == 1) return "(" + std::to_string(forma[0]) + ",)";
  std::string s = "(";
  for (std::size_t i = 0; i < forma.size(); ++i) s += (i ? ", " : "") + std::to_string(forma[i]);
  return s + ")";
}

// A small reader of the Python literal dictionary NumPy writes: strings, True/False, tuples of integers.
class Literal {
 public:
  explicit Literal(std::string_view t) : t_(t) {}

  struct Valor {
    enum { Texto, Logico, Tupla, Lista } clase;
    std::string texto;
    bool logico = false;
    std::vector<std::size_t> tupla;
  };

  std::vector<std::pair<std::string, Valor>> diccionario() {
    std::vector<std::pair<std::string, Valor>> r;
    esperar('{');
    for (;;) {
      blancos();
      if (mirar() == '}') {
        ++i_;
        break;
      }
      std::string clave = cadena();
      esperar(':');
      r.emplace_back(clave, valor());
      blancos();
      if (mirar() == ',') {
        ++i_;
        continue;
      }
      esperar('}');
      break;
    }
    blancos();
    if (i_ != t_.size()) fallar("text after the dictionary");
    return r;
  }

 private:
  [[noreturn]] void fallar(const std::string& que) {
    throw ErrorNpz("bad NPY header (" + que + "): " + std::string(t_.substr(0, 200)));
  }
  void blancos() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  char mirar() { return i_ < t_.size() ? t_[i_] : '\0'; }
  void esperar(char c) {
    blancos();
    if (mirar() != c) fallar(std::string("expected '") + c + "'");
    ++i_;
  }
  std::string cadena() {
    blancos();
    char q = mirar();
    if (q != '\'' && q != '"') fallar("expected a string");
    ++i_;
    std::string s;
    while (i_ < t_.size() && t_[i_] != q) {
      if (t_[i_] == '\\') fallar("escapes are not expected");
      s += t_[i_++];
    }
    if (i_ >= t_.size()) fallar("unterminated string");
    ++i_;
    return s;
  }
  std::size_t entero() {
    blancos();
    std::size_t ini = i_;
    std::size_t v = 0;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') {
      std::size_t d = static_cast<std::size_t>(t_[i_] - '0');
      if (v > (std::numeric_limits<std::size_t>::max() - d) / 10) fallar("dimension too large");
      v = v * 10 + d;
      ++i_;
    }
    if (i_ == ini) fallar("expected a non-negative integer");
    if (mirar() == 'L') ++i_;  // Python 2 long literal
    return v;
  }
  Valor valor() {
    blancos();
    Valor v{};
    char c = mirar();
    if (c == '\'' || c == '"') {
      v.clase = Valor::Texto;
      v.texto = cadena();
    } else if (t_.substr(i_, 4) == "True") {
      v.clase = Valor::Logico;
      v.logico = true;
      i_ += 4;
    } else if (t_.substr(i_, 5) == "False") {
      v.clase = Valor::Logico;
      i_ += 5;
    } else if (c == '(') {
      ++i_;
      v.clase = Valor::Tupla;
      for (;;) {
        blancos();
        if (mirar() == ')') {
          ++i_;
          break;
        }
        v.tupla.push_back(entero());
        blancos();
        if (mirar() == ',') {
          ++i_;
          continue;
        }
        esperar(')');
        break;
      }
    } else if (c == '[') {
      v.clase = Valor::Lista;  // a structured dtype; refused by the caller
      int nivel = 0;
      for (; i_ < t_.size(); ++i_) {
        if (t_[i_] == '[') ++nivel;
        if (t_[i_] == ']' && --nivel == 0) {
          ++i_;
          break;
        }
      }
    } else {
      fallar("unexpected value");
    }
    return v;
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

// "<f8" and friends; '=' is native order, which is little-endian on the machines we build for.
std::pair<Tipo, std::size_t> tipo_de_descr(const std::string& d) {
  if (d.size() < 2) throw ErrorNpz("unsupported NPY dtype '" + d + "'");
  char orden = d[0];
  std::string resto = d.substr(1);
  if (orden != '<' && orden != '|' && orden != '=' && orden != '>') {
    orden = '=';
    resto = d;
  }
  if (resto[0] == 'O') throw ErrorNpz("object arrays are not allowed (dtype '" + d + "')");
  bool grande = orden == '>';
  if (resto == "u1" || resto == "b1" || resto == "?") return {resto == "u1" ? Tipo::u1 : Tipo::b1, 0};
  if (!grande) {
    if (resto == "f4") return {Tipo::f4, 0};
    if (resto == "f8") return {Tipo::f8, 0};
    if (resto == "i2") return {Tipo::i2, 0};
    if (resto == "i4") return {Tipo::i4, 0};
    if (resto == "i8") return {Tipo::i8, 0};
    if (resto[0] == 'U' && resto.size() > 1 && resto.find_first_not_of("0123456789", 1) == std::string::npos &&
        resto.size() < 12) {
      std::size_t ancho = std::stoull(resto.substr(1));
      if (ancho == 0) throw ErrorNpz("unsupported NPY dtype '" + d + "' (zero-width text)");
      return {Tipo::U, ancho};
    }
  }
  throw ErrorNpz("unsupported NPY dtype '" + d + "'");
}

}  // namespace

std::size_t largo_cabecera(std::string_view p) {
  if (p.size() < LARGO_MAGIA + 4 || p.substr(0, LARGO_MAGIA) != std::string_view(MAGIA, LARGO_MAGIA))
    throw ErrorNpz("not an NPY array (a pickle or another file)");
  auto b = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(p[i])); };
  int mayor = static_cast<unsigned char>(p[6]);
  if (mayor == 1) return 10 + (b(8) | (b(9) << 8));
  if (mayor == 2 || mayor == 3) {
    if (p.size() < 12) throw ErrorNpz("truncated NPY header");
    const std::size_t largo = 12 + (b(8) | (b(9) << 8) | (b(10) << 16) | (b(11) << 24));
    if (largo > MAX_CABECERA) throw ErrorNpz("NPY header too long");
    return largo;
  }
  throw ErrorNpz("unsupported NPY format version " + std::to_string(mayor));
}

Cabecera leer_cabecera(std::string_view c) {
  std::size_t largo = largo_cabecera(c);
  if (c.size() < largo) throw ErrorNpz("truncated NPY header");
  std::size_t ini = static_cast<unsigned char>(c[6]) == 1 ? 10 : 12;
  auto dic = Literal(c.substr(ini, largo - ini)).diccionario();
  std::optional<std::string> d;
  std::optional<bool> fortran;
  std::optional<std::vector<std::size_t>> forma;
  for (auto& [k, v] : dic) {
    if (k == "descr") {
      if (v.clase == Literal::Valor::Lista) throw ErrorNpz("structured NPY dtypes are not supported");
      if (v.clase != Literal::Valor::Texto) throw ErrorNpz("bad NPY header: descr is not a string");
      d = v.texto;
    } else if (k == "fortran_order") {
      if (v.clase != Literal::Valor::Logico) throw ErrorNpz("bad NPY header: fortran_order is not a bool");
      fortran = v.logico;
    } else if (k == "shape") {
      if (v.clase != Literal::Valor::Tupla) throw ErrorNpz("bad NPY header: shape is not a tuple");
      forma = v.tupla;
    } else {
      throw ErrorNpz("bad NPY header: unexpected key '" + k + "'");
    }
  }
  if (!d || !fortran || !forma) throw ErrorNpz("bad NPY header: descr, fortran_order or shape missing");
  if (forma->size() > 2) throw ErrorNpz("only 0-d, 1-D and 2-D arrays are supported");
  // Fortran order only changes the layout of arrays with two or more dimensions.
  if (*fortran && forma->size() == 2 && (*forma)[0] > 1 && (*forma)[1] > 1)
    throw ErrorNpz("Fortran-ordered arrays are not supported");
  Cabecera r;
  std::tie(r.tipo, r.ancho) = tipo_de_descr(*d);
  r.forma = *forma;
  r.tam_cabecera = largo;
  std::size_t n = producto(r.forma), tam = tam_de(r.tipo, r.ancho);
  if (tam != 0 && n > std::numeric_limits<std::size_t>::max() / tam) throw ErrorNpz("array too large");
  r.tam_datos = n * tam;
  return r;
}

}  // namespace detail

std::string cabecera_npy(const Arreglo& a) {
  std::string dic = "{'descr': '" + a.descr() + "', 'fortran_order': False, 'shape': " +
                    detail::forma_python(a.forma()) + ", }";
  std::size_t total = 10 + dic.size() + 1;
  std::size_t relleno = (detail::ALINEACION - total % detail::ALINEACION) % detail::ALINEACION;
  dic.append(relleno, ' ');
  dic += '\n';
  std::size_t largo = dic.size();
  std::string c(detail::MAGIA, detail::LARGO_MAGIA);
  c += '\x01';
  c += '\x00';
  c += static_cast<char>(largo & 0xFF);
  c += static_cast<char>((largo >> 8) & 0xFF);
  return c + dic;
}

std::string a_npy(const Arreglo& a) {
  std::string s = cabecera_npy(a);
  auto b = a.bytes();
  s.append(reinterpret_cast<const char*>(b.data()), b.size());
  return s;
}

Arreglo de_npy(std::string_view imagen) {
  std::size_t largo = detail::largo_cabecera(imagen);
  if (imagen.size() < largo) throw ErrorNpz("truncated NPY header");
  detail::Cabecera c = detail::leer_cabecera(imagen.substr(0, largo));
  if (imagen.size() - largo < c.tam_datos) throw ErrorNpz("truncated NPY data");
  const auto* p = reinterpret_cast<const std::uint8_t*>(imagen.data()) + largo;
  return Arreglo::de_bytes(c.tipo, c.forma, std::vector<std::uint8_t>(p, p + c.tam_datos), c.ancho);
}

Arreglo leer_npy(const std::string& ruta) {
  std::uint64_t fin = 0;
  int fd = -1;
  try {
    fd = plataforma::abrir_registro(ruta, &fin);
  } catch (const std::system_error& e) {
    throw ErrorNpz(std::string("cannot open ") + e.what());
  }
  struct Cerrar {
    int fd;
    ~Cerrar() { ::close(fd); }
  } cerrar{fd};
  // Reads up to n bytes at the current offset; fewer only at the end of the file.
  auto leer = [&](char* p, std::size_t n) {
    std::size_t hecho = 0;
    while (hecho < n) {
      ssize_t k = ::read(fd, p + hecho, n - hecho);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) throw ErrorNpz("cannot read " + ruta + ": " + std::strerror(errno));
      if (k == 0) break;
      hecho += static_cast<std::size_t>(k);
    }
    return hecho;
  };
  try {
    // Header first, then the data straight into the array's storage: no second copy of a large file.
    std::string cab(detail::PREAMBULO, '\0');
    cab.resize(leer(cab.data(), cab.size()));
    std::size_t largo = detail::largo_cabecera(cab);
    std::size_t ya = cab.size();
    if (largo > ya) {
      cab.resize(largo);
      if (leer(cab.data() + ya, largo - ya) != largo - ya) throw ErrorNpz("truncated NPY header");
    }
    detail::Cabecera c = detail::leer_cabecera(std::string_view(cab).substr(0, largo));
    if (fin < largo || fin - largo < c.tam_datos) throw ErrorNpz("truncated NPY data");
    if (::lseek(fd, static_cast<off_t>(largo), SEEK_SET) < 0) throw ErrorNpz(std::string("cannot seek: ") + std::strerror(errno));
    std::vector<std::uint8_t> datos(c.tam_datos);
    if (leer(reinterpret_cast<char*>(datos.data()), datos.size()) != datos.size()) throw ErrorNpz("truncated NPY data");
    return Arreglo::de_bytes(c.tipo, std::move(c.forma), std::move(datos), c.ancho);
  } catch (const ErrorNpz& e) {
    throw ErrorNpz(ruta + ": " + e.what());
  }
}

void escribir_npy(const std::string& ruta, const Arreglo& a) {
  std::string c = cabecera_npy(a);
  auto b = a.bytes();
  detail::escribir_atomico(ruta, {c, std::string_view(reinterpret_cast<const char*>(b.data()), b.size())});
}

}  // namespace vion::npz
