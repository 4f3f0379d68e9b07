// Writing .npz archives: each member goes to the file as it is added (local header, .npy header, the array's
// bytes), and only its central-directory record stays in memory until the archive is closed. A big store of
// hundreds of thousands of small arrays so costs the records (some 80 bytes a member), not an object per member.
// The records are those libzip wrote for these archives (stored, fixed date, Unix attributes), so an archive is
// the same bytes whichever writer made it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "core/npz.h"
#include "core/npz/interno.h"
#include "core/plataforma.h"

namespace vion::npz {

namespace {

constexpr std::string_view EXTENSION = ".npy";
constexpr std::uint32_t FIRMA_LOCAL = 0x04034b50, FIRMA_CENTRAL = 0x02014b50, FIRMA_FIN = 0x06054b50,
                        FIRMA_FIN64 = 0x06064b50, FIRMA_LOCALIZADOR64 = 0x07064b50;
constexpr std::uint16_t HECHO_POR = 0x033F;  // Unix, 6.3
constexpr std::uint16_t VERSION_GUARDADO = 10, VERSION_ZIP64 = 45;
constexpr std::uint16_t HORA_DOS = 12 << 11, FECHA_DOS = (1 << 5) | 1;  // 1980-01-01 12:00: equal arrays, equal archives
constexpr std::uint32_t ATRIBUTOS = 0100666u << 16;
constexpr std::uint16_t BANDERA_UTF8 = 1 << 11;
constexpr std::uint32_t MAX32 = 0xFFFFFFFFu;
constexpr std::size_t BUFER = 1 << 20;

void u16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void u32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void u64(std::string& s, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint64_t leer_le(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

bool ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::uint64_t huella(std::string_view s) { return std::hash<std::string_view>{}(s); }

std::string error_sistema(const std::string& que, const std::string& ruta, int e) {
  return "cannot " + que + " " + ruta + ": " + std::strerror(e);
}

// Where the central directory of an archive lies: contiguous, right before its end records, no comment (as this
// writer and NumPy make them). Anything else (a damaged file) is refused.
struct Directorio {
  std::uint64_t inicio = 0, largo = 0, miembros = 0;
};

bool pleer(int fd, void* p, std::size_t n, std::uint64_t off) {
  auto* d = static_cast<unsigned char*>(p);
  while (n > 0) {
    ssize_t r = ::pread(fd, d, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    d += r;
    n -= static_cast<std::size_t>(r);
    off += static_cast<std::uint64_t>(r);
  }
  return true;
}

Directorio directorio_de(int fd, const std::string& ruta) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw ErrorNpz(error_sistema("read", ruta, errno));
  const auto tam = static_cast<std::uint64_t>(st.st_size);
  const auto no_es = [&] { return ErrorNpz(ruta + " is not an archive that can be continued"); };
  unsigned char fin[22];
  if (tam < sizeof fin || !pleer(fd, fin, sizeof fin, tam - sizeof fin)) throw no_es();
  if (leer_le(fin, 4) != FIRMA_FIN || leer_le(fin + 4, 4) != 0 || leer_le(fin + 20, 2) != 0) throw no_es();
  Directorio d{leer_le(fin + 16, 4), leer_le(fin + 12, 4), leer_le(fin + 10, 2)};
  std::uint64_t final_dir = tam - sizeof fin;
  if (d.miembros == 0xFFFF || d.inicio == MAX32 || d.largo == MAX32) {
    unsigned char loc[20], fin64[56];
    if (tam < sizeof fin + sizeof loc + sizeof fin64 || !pleer(fd, loc, sizeof loc, tam - sizeof fin - sizeof loc) ||
        leer_le(loc, 4) != FIRMA_LOCALIZADOR64)
      throw no_es();
    const std::uint64_t en = leer_le(loc + 8, 8);
    if (en + sizeof fin64 != tam - sizeof fin - sizeof loc || !pleer(fd, fin64, sizeof fin64, en) ||
        leer_le(fin64, 4) != FIRMA_FIN64 || leer_le(fin64 + 4, 8) != sizeof fin64 - 12)
      throw no_es();
    d = {leer_le(fin64 + 48, 8), leer_le(fin64 + 40, 8), leer_le(fin64 + 32, 8)};
    final_dir = en;
  }
  if (d.inicio > final_dir || final_dir - d.inicio != d.largo) throw no_es();
  return d;
}

}  // namespace

struct Escritor::Impl {
  std::string ruta, tmp;
  int fd = -1;
  int base = -1;  // the archive continued, read until the close
  Directorio dir_base;
  std::string bufer;
  std::uint64_t escrito = 0;  // bytes of the archive so far (written or in bufer)
  std::string central;        // the new members' central-directory records
  std::uint64_t miembros = 0;
  std::unordered_set<std::uint64_t> huellas;  // of the names added; a match is checked against `central`
  bool zip64 = false;
  bool cerrado = false;

  ~Impl() {
    if (fd >= 0) ::close(fd);
    if (base >= 0) ::close(base);
    if (!tmp.empty()) {
      try {
        plataforma::quitar_archivo(tmp);
      } catch (...) {
      }
    }
  }

  [[noreturn]] void fallar(const std::string& que, int e) {
    const std::string m = error_sistema(que, ruta, e);
    if (fd >= 0) ::close(fd);
    fd = -1;
    cerrado = true;
    throw ErrorNpz(m);
  }

  void escribir_fd(const char* p, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) fallar("write", w < 0 ? errno : EIO);
      p += w;
      n -= static_cast<std::size_t>(w);
    }
  }
  void vaciar() {
    escribir_fd(bufer.data(), bufer.size());
    bufer.clear();
  }
  void poner(const void* p, std::size_t n) {
    if (bufer.size() + n > BUFER) vaciar();
    if (n >= BUFER) {
      escribir_fd(static_cast<const char*>(p), n);
    } else {
      bufer.append(static_cast<const char*>(p), n);
    }
    escrito += n;
  }
  void poner(std::string_view s) { poner(s.data(), s.size()); }

  // Bytes [desde, desde + n) of the continued archive, appended as they are.
  void copiar_base(std::uint64_t desde, std::uint64_t n) {
    vaciar();
    std::uint64_t hecho = 0;
    bool por_nucleo = true;
    while (hecho < n) {
      if (por_nucleo) {
        auto off = static_cast<off_t>(desde + hecho);
        ssize_t c = ::copy_file_range(base, &off, fd, nullptr, static_cast<std::size_t>(std::min<std::uint64_t>(n - hecho, 1 << 30)), 0);
        if (c > 0) {
          hecho += static_cast<std::uint64_t>(c);
          continue;
        }
        if (c < 0 && errno == EINTR) continue;
        if (c < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) fallar("write", errno);
        if (c == 0) fallar("read", EIO);  // the archive got shorter under us
        por_nucleo = false;
      }
      char b[1 << 16];
      const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n - hecho, sizeof b));
      if (!pleer(base, b, k, desde + hecho)) fallar("read", errno ? errno : EIO);
      escribir_fd(b, k);
      hecho += k;
    }
    escrito += n;
  }

  bool repetido(std::string_view miembro) const {
    // Walks the records only when a name's hash is already there.
    std::size_t p = 0;
    while (p + 46 <= central.size()) {
      const auto* r = reinterpret_cast<const unsigned char*>(central.data() + p);
      const auto ln = static_cast<std::size_t>(leer_le(r + 28, 2)), le = static_cast<std::size_t>(leer_le(r + 30, 2));
      if (std::string_view(central.data() + p + 46, ln) == miembro) return true;
      p += 46 + ln + le;
    }
    return false;
  }
};

Escritor::Escritor(const std::string& ruta) : Escritor(ruta, std::string()) {}

Escritor::Escritor(const std::string& ruta, const std::string& continuar) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.ruta = ruta;
  plataforma::revisar_carpeta(std::filesystem::path(ruta).parent_path());
  if (!continuar.empty()) {
    try {
      m.base = plataforma::abrir_registro(continuar, nullptr);
    } catch (const std::system_error& e) {
      throw ErrorNpz(std::string("cannot open ") + e.what());
    }
    m.dir_base = directorio_de(m.base, continuar);
  }
  try {
    m.fd = detail::crear_temporal(ruta, m.tmp);
  } catch (const plataforma::EnlaceEnProyecto&) {
    throw;
  } catch (const std::system_error& e) {
    throw ErrorNpz(error_sistema("create", ruta, e.code().value()));
  }
  m.bufer.reserve(BUFER);
  if (m.base >= 0) m.copiar_base(0, m.dir_base.inicio);
}

Escritor::~Escritor() = default;

void Escritor::agregar(const std::string& nombre, const Arreglo& a) {
  Impl& m = *impl_;
  if (m.cerrado) throw ErrorNpz("archive " + m.ruta + " is already closed");
  if (nombre.empty() || nombre.back() == '/') throw ErrorNpz("bad entry name \"" + nombre + "\"");
  const std::string miembro = nombre + std::string(EXTENSION);
  if (miembro.size() > 0xFFFF) throw ErrorNpz("bad entry name \"" + nombre + "\"");
  const std::uint64_t h = huella(miembro);
  if (!m.huellas.insert(h).second && m.repetido(miembro)) throw ErrorNpz("entry \"" + nombre + "\" added twice");

  const std::string cab = cabecera_npy(a);
  const auto datos = a.bytes();
  const std::uint64_t tam = cab.size() + datos.size();
  uLong crc = ::crc32(0L, Z_NULL, 0);
  crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(cab.data()), cab.size());
  // zlib takes a null buffer as "start again": an empty array has none.
  if (!datos.empty()) crc = ::crc32_z(crc, datos.data(), datos.size());
  const std::uint64_t offset = m.escrito;
  const std::uint16_t banderas = ascii(miembro) ? 0 : BANDERA_UTF8;

  const bool grande = tam >= MAX32;
  std::string local;
  u32(local, FIRMA_LOCAL);
  u16(local, grande ? VERSION_ZIP64 : VERSION_GUARDADO);
  u16(local, banderas);
  u16(local, 0);  // stored
  u16(local, HORA_DOS);
  u16(local, FECHA_DOS);
  u32(local, static_cast<std::uint32_t>(crc));
  u32(local, grande ? MAX32 : static_cast<std::uint32_t>(tam));
  u32(local, grande ? MAX32 : static_cast<std::uint32_t>(tam));
  u16(local, static_cast<std::uint16_t>(miembro.size()));
  u16(local, grande ? 20 : 0);
  local += miembro;
  if (grande) {
    u16(local, 1);
    u16(local, 16);
    u64(local, tam);
    u64(local, tam);
  }
  m.poner(local);
  m.poner(cab);
  m.poner(datos.data(), datos.size());

  // Its central record: what does not fit in 32 bits goes in the ZIP64 extra field, in the format's order.
  const bool lejos = offset >= MAX32;
  std::string extra;
  if (grande || lejos) {
    u16(extra, 1);
    u16(extra, static_cast<std::uint16_t>((grande ? 16 : 0) + (lejos ? 8 : 0)));
    if (grande) {
      u64(extra, tam);
      u64(extra, tam);
    }
    if (lejos) u64(extra, offset);
  }
  std::string& c = m.central;
  u32(c, FIRMA_CENTRAL);
  u16(c, HECHO_POR);
  u16(c, extra.empty() ? VERSION_GUARDADO : VERSION_ZIP64);
  u16(c, banderas);
  u16(c, 0);
  u16(c, HORA_DOS);
  u16(c, FECHA_DOS);
  u32(c, static_cast<std::uint32_t>(crc));
  u32(c, grande ? MAX32 : static_cast<std::uint32_t>(tam));
  u32(c, grande ? MAX32 : static_cast<std::uint32_t>(tam));
  u16(c, static_cast<std::uint16_t>(miembro.size()));
  u16(c, static_cast<std::uint16_t>(extra.size()));
  u16(c, 0);  // comment
  u16(c, 0);  // disk
  u16(c, 0);  // internal attributes
  u32(c, ATRIBUTOS);
  u32(c, lejos ? MAX32 : static_cast<std::uint32_t>(offset));
  c += miembro;
  c += extra;
  ++m.miembros;
  if (!extra.empty()) m.zip64 = true;
}

void Escritor::cerrar() {
  Impl& m = *impl_;
  if (m.cerrado) throw ErrorNpz("archive " + m.ruta + " is already closed");
  const std::uint64_t inicio = m.escrito;
  if (m.base >= 0) m.copiar_base(m.dir_base.inicio, m.dir_base.largo);
  m.poner(m.central);
  std::string().swap(m.central);
  const std::uint64_t largo = m.escrito - inicio;
  const std::uint64_t miembros = m.miembros + m.dir_base.miembros;
  std::string fin;
  if (m.zip64 || miembros >= 0xFFFF || inicio >= MAX32 || largo >= MAX32) {
    const std::uint64_t en = m.escrito;
    u32(fin, FIRMA_FIN64);
    u64(fin, 44);
    u16(fin, HECHO_POR);
    u16(fin, VERSION_ZIP64);
    u32(fin, 0);
    u32(fin, 0);
    u64(fin, miembros);
    u64(fin, miembros);
    u64(fin, largo);
    u64(fin, inicio);
    u32(fin, FIRMA_LOCALIZADOR64);
    u32(fin, 0);
    u64(fin, en);
    u32(fin, 1);
  }
  u32(fin, FIRMA_FIN);
  u16(fin, 0);
  u16(fin, 0);
  u16(fin, static_cast<std::uint16_t>(std::min<std::uint64_t>(miembros, 0xFFFF)));
  u16(fin, static_cast<std::uint16_t>(std::min<std::uint64_t>(miembros, 0xFFFF)));
  u32(fin, static_cast<std::uint32_t>(std::min<std::uint64_t>(largo, MAX32)));
  u32(fin, static_cast<std::uint32_t>(std::min<std::uint64_t>(inicio, MAX32)));
  u16(fin, 0);
  m.poner(fin);
  m.vaciar();
  if (m.base >= 0) {
    ::close(m.base);
    m.base = -1;
  }
  if (!detail::sincronizar(m.fd)) m.fallar("write", errno);
  const int fd = m.fd;
  m.fd = -1;
  m.cerrado = true;
  if (::close(fd) != 0) throw ErrorNpz(error_sistema("write", m.ruta, errno));
  try {
    plataforma::reemplazar(m.tmp, m.ruta);
  } catch (const plataforma::EnlaceEnProyecto&) {
    throw;
  } catch (const std::system_error& e) {
    throw ErrorNpz(error_sistema("replace", m.ruta, e.code().value()));
  }
  m.tmp.clear();
  if (!detail::sincronizar_carpeta_de(m.ruta)) throw ErrorNpz(error_sistema("sync the folder of", m.ruta, errno));
}

}  // namespace vion::npz
