// The typed array: construction, shared storage with copy on write, typed and converting reads, text.
#include <cstring>
#include <limits>

#include "core/npz.h"
#include "core/npz/interno.h"

namespace vion::npz {

// Builds typed arrays from C++ values or raw bytes and reads them back as numbers or text. Each
// factory prepares a byte block, and one constructor checks it against type and shape, so the
// converting reads can walk the block without bounds checks of their own. Text passes through
// de_utf8 on the way in and ucs4_a_utf8 on the way out. Copies share one block until propio, which
// serves the mutable views, gives the writer its own.
std::string descr(Tipo t, std::size_t ancho_texto) {
  switch (t) {
    case Tipo::f4: return "<f4";
    case Tipo::f8: return "<f8";
    case Tipo::i2: return "<i2";
    case Tipo::i4: return "<i4";
    case Tipo::i8: return "<i8";
    case Tipo::u1: return "|u1";
    case Tipo::b1: return "|b1";
    case Tipo::U: return "<U" + std::to_string(ancho_texto);
  }
  return "?";
}

namespace detail {

// A text element takes four bytes per code point whatever its real length, so <U7 takes 28. A text
// width of 0 gives 0, which must be ruled out before dividing by the result.
std::size_t tam_de(Tipo t, std::size_t ancho_texto) {
  switch (t) {
    case Tipo::f4: return 4;
    case Tipo::f8: return 8;
    case Tipo::i2: return 2;
    case Tipo::i4: return 4;
    case Tipo::i8: return 8;
    case Tipo::u1: return 1;
    case Tipo::b1: return 1;
    case Tipo::U: return 4 * ancho_texto;
  }
  return 0;
}

// An empty shape gives 1, the count of a scalar; a zero dimension gives 0. The division tests each
// product before it is made, since a wrapped count could agree with a short block: with a 64-bit
// size_t, {2^33, 2^31} is refused because the maximum divided by 2^31 is 2^33 - 1.
std::size_t producto(const std::vector<std::size_t>& forma) {
  std::size_t n = 1;
  for (std::size_t d : forma) {
    if (d != 0 && n > std::numeric_limits<std::size_t>::max() / d) throw ErrorNpz("array shape too large");
    n *= d;
  }
  return n;
}

Almacen almacen_propio(std::vector<std::uint8_t> bytes) {
  auto dueno = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  // Pointer and length are taken before the owner is moved into the result. The vector must not be
  // resized afterwards, or the pointer would dangle.
  const std::uint8_t* p = dueno->data();
  std::size_t n = dueno->size();
  return Almacen{std::move(dueno), p, n};
}

namespace {

void a_utf8(char32_t c, std::string& s) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// A byte that is not part of valid UTF-8 (a Linux file name) becomes the lone surrogate U+DC00 + byte, as Python
// decodes file names, and comes back as that byte: a path keeps its bytes through the file, and NumPy reads it.
std::u32string de_utf8(std::string_view s) {
  std::u32string r;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes the lead byte announces, or -1 for a byte that cannot
    // lead. For C3 A9, n is 1 and c starts as 3, then becomes (3 << 6) | 0x29 = U+00E9.
    int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    bool valido = n >= 0 && i + static_cast<std::size_t>(n) < s.size();
    char32_t c = n == 0 ? b : n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; valido && k <= n; ++k) {
      auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) valido = false;
      c = (c << 6) | (cb & 0x3F);
    }
    static constexpr char32_t minimo[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, values past Unicode and encoded surrogates: C0 80 decodes to 0,
    // below the two-byte minimum of 0x80. Testing valido first keeps n = -1 from indexing the
    // table.
    if (valido && (c < minimo[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valido = false;
    if (!valido) {
      // An ASCII byte is never invalid, so b is at least 0x80 and the result lies in
      // U+DC80..U+DCFF, the range ucs4_a_utf8 turns back into bytes. Only this byte is consumed;
      // the next one is tried afresh as a lead byte.
      r += static_cast<char32_t>(0xDC00 | b);
      ++i;
      continue;
    }
    r += c;
    i += n + 1;
  }
  return r;
}

std::string ucs4_a_utf8(const std::uint8_t* p, std::size_t ancho) {
  std::size_t n = ancho;
  auto punto = [&](std::size_t i) {
    // The top byte is widened to unsigned before its shift, as a value of 0x80 or more would reach
    // the sign bit of an int.
    return static_cast<char32_t>(p[4 * i] | (p[4 * i + 1] << 8) | (p[4 * i + 2] << 16) |
                                 (static_cast<std::uint32_t>(p[4 * i + 3]) << 24));
  };
  while (n > 0 && punto(n - 1) == 0) --n;
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = punto(i);
    if (c >= 0xDC80 && c <= 0xDCFF) {
      s += static_cast<char>(c & 0xFF);  // an escaped byte of a file name
      continue;
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) throw ErrorNpz("text array holds an invalid code point");
    a_utf8(c, s);
  }
  return s;
}

}  // namespace detail

Arreglo::Arreglo() : Arreglo(Arreglo::escalar(0.0)) {}

// The text width is checked before the division below, where an element size of 0 would divide by
// zero. The byte count must match exactly: shape {2, 3} of <f4 needs 24 bytes.
Arreglo::Arreglo(Tipo t, std::vector<std::size_t> forma, std::size_t ancho_texto, detail::Almacen alm)
    : tipo_(t), forma_(std::move(forma)), ancho_(t == Tipo::U ? ancho_texto : 0), alm_(std::move(alm)) {
  if (forma_.size() > 2) throw ErrorNpz("only 0-d, 1-D and 2-D arrays are supported");
  if (t == Tipo::U && ancho_ == 0) throw ErrorNpz("a text array needs a width of at least 1");
  std::size_t n = detail::producto(forma_);
  if (n > std::numeric_limits<std::size_t>::max() / tam_elemento()) throw ErrorNpz("array too large");
  if (alm_.tam != n * tam_elemento())
    throw ErrorNpz("array of shape with " + std::to_string(n) + " elements of " + descr() + " needs " +
                   std::to_string(n * tam_elemento()) + " bytes, got " + std::to_string(alm_.tam));
  if (t == Tipo::b1) {
    for (std::size_t i = 0; i < alm_.tam; ++i)
      if (alm_.datos[i] > 1) {
        // NumPy reads any non-zero byte as True; keep bool views valid by storing 0/1.
        std::vector<std::uint8_t> c(alm_.datos, alm_.datos + alm_.tam);
        for (auto& b : c) b = b ? 1 : 0;
        // The 0/1 bytes go into a new block because the given one may have other owners.
        alm_ = detail::almacen_propio(std::move(c));
        break;
      }
  }
}

Arreglo Arreglo::ceros(Tipo t, std::vector<std::size_t> forma, std::size_t ancho_texto) {
  std::size_t n = detail::producto(forma);
  std::size_t tam = detail::tam_de(t, ancho_texto);
  // A size of 0 skips the division and is left to the constructor, which refuses a text width of
  // 0.
  if (tam != 0 && n > std::numeric_limits<std::size_t>::max() / tam) throw ErrorNpz("array too large");
  Arreglo a(t, std::move(forma), ancho_texto, detail::almacen_propio(std::vector<std::uint8_t>(n * tam)));
  a.exclusivo_ = true;
  return a;
}

Arreglo Arreglo::de_bytes(Tipo t, std::vector<std::size_t> forma, std::vector<std::uint8_t> bytes,
                          std::size_t ancho_texto) {
  Arreglo a(t, std::move(forma), ancho_texto, detail::almacen_propio(std::move(bytes)));
  a.exclusivo_ = true;
  return a;
}

Arreglo Arreglo::vector(const std::vector<bool>& v) { return vector(v, {v.size()}); }

Arreglo Arreglo::vector(const std::vector<bool>& v, std::vector<std::size_t> forma) {
  std::vector<std::uint8_t> b(v.begin(), v.end());
  return de_bytes(Tipo::b1, std::move(forma), std::move(b));
}

Arreglo Arreglo::texto(const std::string& t) {
  Arreglo a = textos({t});
  // Dropping the shape {1} makes a scalar; the empty product is also 1, so the byte count still
  // fits.
  a.forma_.clear();
  return a;
}

// The longest text sets the width and zeros pad the rest: "a" and "bcd" give width 3 and 24 bytes,
// with the c at byte (1 * 3 + 1) * 4 = 16. NUL is refused because trailing zeros are dropped on
// reading. Starting the width at 1 keeps an empty list or empty texts valid.
Arreglo Arreglo::textos(const std::vector<std::string>& t) {
  std::vector<std::u32string> u;
  std::size_t ancho = 1;
  for (const auto& s : t) {
    u.push_back(detail::de_utf8(s));
    for (char32_t c : u.back())
      if (c == 0) throw ErrorNpz("NumPy text cannot hold NUL characters");
    ancho = std::max(ancho, u.back().size());
  }
  std::vector<std::uint8_t> b(t.size() * ancho * 4, 0);
  for (std::size_t i = 0; i < u.size(); ++i)
    for (std::size_t k = 0; k < u[i].size(); ++k) {
      std::uint32_t c = u[i][k];
      std::uint8_t* p = &b[(i * ancho + k) * 4];
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
      p[3] = (c >> 24) & 0xFF;
    }
  return de_bytes(Tipo::U, {t.size()}, std::move(b), ancho);
}

std::size_t Arreglo::elementos() const { return detail::producto(forma_); }

std::size_t Arreglo::tam_elemento() const { return detail::tam_de(tipo_, ancho_); }

void Arreglo::exigir(Tipo t) const {
  if (t != tipo_) throw ErrorNpz("array is " + descr() + ", not " + npz::descr(t));
}

std::uint8_t* Arreglo::propio() {
  // The flag is copied along with the array, so it cannot prove sole ownership; use_count does
  // that. When two copies share a block, the first to write takes a new one and the other, alone
  // again, writes in place. Storage adopted from a caller's vector has the flag unset and is
  // copied at its first write.
  if (!exclusivo_ || alm_.dueno.use_count() > 1) {
    alm_ = detail::almacen_propio(std::vector<std::uint8_t>(alm_.datos, alm_.datos + alm_.tam));
    exclusivo_ = true;
  }
  return const_cast<std::uint8_t*>(alm_.datos);
}

namespace {

template <class T>
T leer_le(const std::uint8_t* p) {
  T v;
  // Copying the bytes avoids any need for p to be aligned for T. They are taken in host order, so
  // this relies on a little-endian host.
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

std::vector<double> Arreglo::como_f64() const {
  std::size_t n = elementos();
  std::vector<double> r(n);
  const std::uint8_t* p = alm_.datos;
  for (std::size_t i = 0; i < n; ++i) {
    switch (tipo_) {
      case Tipo::f4: r[i] = leer_le<float>(p + 4 * i); break;
      case Tipo::f8: r[i] = leer_le<double>(p + 8 * i); break;
      case Tipo::i2: r[i] = leer_le<std::int16_t>(p + 2 * i); break;
      case Tipo::i4: r[i] = leer_le<std::int32_t>(p + 4 * i); break;
      // Integers beyond 2^53 in magnitude may be rounded to the nearest double.
      case Tipo::i8: r[i] = static_cast<double>(leer_le<std::int64_t>(p + 8 * i)); break;
      case Tipo::u1:
      case Tipo::b1: r[i] = p[i]; break;
      case Tipo::U: throw ErrorNpz("a text array has no numbers");
    }
  }
  return r;
}

std::vector<std::int64_t> Arreglo::como_i64() const {
  std::size_t n = elementos();
  std::vector<std::int64_t> r(n);
  const std::uint8_t* p = alm_.datos;
  for (std::size_t i = 0; i < n; ++i) {
    switch (tipo_) {
      case Tipo::i2: r[i] = leer_le<std::int16_t>(p + 2 * i); break;
      case Tipo::i4: r[i] = leer_le<std::int32_t>(p + 4 * i); break;
      case Tipo::i8: r[i] = leer_le<std::int64_t>(p + 8 * i); break;
      case Tipo::u1:
      case Tipo::b1: r[i] = p[i]; break;
      default: throw ErrorNpz("array is " + descr() + ", not an integer array");
    }
  }
  return r;
}

double Arreglo::f64() const {
  if (elementos() != 1) throw ErrorNpz("array of " + std::to_string(elementos()) + " elements is not a single number");
  return como_f64()[0];
}

std::int64_t Arreglo::i64() const {
  if (elementos() != 1) throw ErrorNpz("array of " + std::to_string(elementos()) + " elements is not a single number");
  return como_i64()[0];
}

std::string Arreglo::texto_en(std::size_t i) const {
  exigir(Tipo::U);
  if (i >= elementos()) throw ErrorNpz("text index out of range");
  return detail::ucs4_a_utf8(alm_.datos + i * tam_elemento(), ancho_);
}

std::string Arreglo::texto() const {
  if (elementos() != 1) throw ErrorNpz("array of " + std::to_string(elementos()) + " elements is not a single text");
  return texto_en(0);
}

std::vector<std::string> Arreglo::textos() const {
  std::vector<std::string> r;
  for (std::size_t i = 0, n = elementos(); i < n; ++i) r.push_back(texto_en(i));
  return r;
}

bool Arreglo::operator==(const Arreglo& o) const {
  // Comparing bytes differs from comparing numbers: a NaN equals the same NaN bits, while 0.0 and
  // -0.0 differ. Empty arrays skip memcmp, as their pointers may be null.
  return tipo_ == o.tipo_ && ancho_ == o.ancho_ && forma_ == o.forma_ && alm_.tam == o.alm_.tam &&
         (alm_.tam == 0 || std::memcmp(alm_.datos, o.alm_.datos, alm_.tam) == 0);
}

}  // namespace vion::npz
