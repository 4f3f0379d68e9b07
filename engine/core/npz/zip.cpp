// .npz archives on libzip: every member read into memory, members written stored from the arrays' own bytes.
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <system_error>

#include "core/npz.h"
#include "core/npz/interno.h"
#include "core/plataforma.h"

namespace vion::npz {

namespace {

constexpr std::string_view EXTENSION = ".npy";

std::string texto_error(int codigo) {
  zip_error_t e;
  zip_error_init_with_code(&e, codigo);
  std::string s = zip_error_strerror(&e);
  zip_error_fini(&e);
  return s;
}

struct Miembro {
  zip_file_t* f;
  explicit Miembro(zip_file_t* x) : f(x) {}
  ~Miembro() {
    if (f) zip_fclose(f);
  }
  Miembro(const Miembro&) = delete;
  Miembro& operator=(const Miembro&) = delete;

  // Reads up to n bytes, fewer only at the end of the member.
  std::size_t leer(void* destino, std::size_t n) {
    std::size_t hecho = 0;
    auto* p = static_cast<std::uint8_t*>(destino);
    while (hecho < n) {
      zip_int64_t r = zip_fread(f, p + hecho, n - hecho);
      if (r < 0) throw ErrorNpz(std::string("damaged member: ") + zip_error_strerror(zip_file_get_error(f)));
      if (r == 0) break;
      hecho += static_cast<std::size_t>(r);
    }
    return hecho;
  }
};

Arreglo leer_miembro(zip_t* za, zip_uint64_t i, const zip_stat_t& st) {
  zip_file_t* f = zip_fopen_index(za, i, 0);
  if (!f) throw ErrorNpz(std::string("cannot open member: ") + zip_error_strerror(zip_get_error(za)));
  Miembro m(f);
  std::string cab(detail::PREAMBULO, '\0');
  cab.resize(m.leer(cab.data(), cab.size()));
  std::size_t largo = detail::largo_cabecera(cab);
  if (largo > cab.size()) {
    std::size_t ya = cab.size();
    cab.resize(largo);
    if (largo < ya || m.leer(cab.data() + ya, largo - ya) != largo - ya) throw ErrorNpz("truncated NPY header");
  }
  detail::Cabecera c = detail::leer_cabecera(std::string_view(cab).substr(0, largo));
  // Before anything is allocated or inflated: the member's stated size is exactly its header and the data its
  // shape and dtype give (as NumPy and our writer make it), and within what our writers make.
  if (!(st.valid & ZIP_STAT_SIZE)) throw ErrorNpz("member without a stated size");
  if (st.size < largo + c.tam_datos) throw ErrorNpz("truncated NPY data");
  if (st.size != largo + c.tam_datos) throw ErrorNpz("member size does not match its shape and dtype");
  if (c.tam_datos > detail::MAX_MIEMBRO) throw ErrorNpz("member too large");
  std::vector<std::uint8_t> datos(c.tam_datos);
  std::size_t sobra = cab.size() - largo;  // header read past its end (only with format 1.0 and tiny headers)
  std::size_t copiar = std::min(sobra, datos.size());
  if (copiar > 0) std::memcpy(datos.data(), cab.data() + largo, copiar);  // an empty array has no buffer
  if (m.leer(datos.data() + copiar, datos.size() - copiar) != datos.size() - copiar)
    throw ErrorNpz("truncated NPY data");
  // Read to the end so that libzip checks the member's CRC.
  std::uint8_t resto[4096];
  while (m.leer(resto, sizeof resto) == sizeof resto) {
  }
  return Arreglo::de_bytes(c.tipo, std::move(c.forma), std::move(datos), c.ancho);
}

// A libzip source producing one member: the .npy header, then the array's bytes, straight from the array.
struct Fuente {
  std::string cabecera;
  Arreglo arreglo;
  std::size_t pos = 0;
  std::time_t mtime = 0;
  zip_error_t error;

  std::size_t total() const { return cabecera.size() + arreglo.bytes().size(); }

  static zip_int64_t llamada(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* f = static_cast<Fuente*>(ud);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        f->pos = 0;
        return 0;
      case ZIP_SOURCE_READ: {
        auto* out = static_cast<std::uint8_t*>(data);
        std::size_t n = 0;
        auto b = f->arreglo.bytes();
        while (n < len && f->pos < f->total()) {
          std::size_t k;
          if (f->pos < f->cabecera.size()) {
            k = std::min<std::size_t>(len - n, f->cabecera.size() - f->pos);
            std::memcpy(out + n, f->cabecera.data() + f->pos, k);
          } else {
            std::size_t off = f->pos - f->cabecera.size();
            k = std::min<std::size_t>(len - n, b.size() - off);
            std::memcpy(out + n, b.data() + off, k);
          }
          n += k;
          f->pos += k;
        }
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &f->error);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = f->total();
        st->comp_size = f->total();
        st->comp_method = ZIP_CM_STORE;
        st->mtime = f->mtime;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&f->error, data, len);
      case ZIP_SOURCE_FREE:
        zip_error_fini(&f->error);
        delete f;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
      default:
        zip_error_set(&f->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

// A temporary removed from its folder as the opener reaches it; nothing when that fails (no exception may cross
// libzip).
void quitar(const std::string& tmp) noexcept {
  try {
    plataforma::quitar_archivo(tmp);
  } catch (...) {
  }
}

// The archive's destination as a libzip source: a temporary sibling written through a large buffer
// (libzip hands over 8 KiB pieces, and its own file source writes through a 4 KiB stdio buffer),
// synced and renamed onto the target when libzip commits.
struct Destino {
  std::string ruta, tmp;
  int fd = -1;
  std::vector<std::uint8_t> buf;
  std::uint64_t buf_ini = 0;  // file offset of buf[0]
  std::uint64_t pos = 0;      // next write offset
  std::uint64_t fin = 0;      // file length so far
  zip_error_t error;
  static constexpr std::size_t CAPACIDAD = 4 << 20;

  explicit Destino(std::string r) : ruta(std::move(r)) { zip_error_init(&error); }
  ~Destino() {
    cerrar_fd();
    if (!tmp.empty()) quitar(tmp);
    zip_error_fini(&error);
  }

  void cerrar_fd() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  bool fallo(int codigo) {
    zip_error_set(&error, codigo, errno);
    return false;
  }
  bool escribir_en(std::uint64_t off, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return fallo(ZIP_ER_WRITE);
      p += w;
      n -= static_cast<std::size_t>(w);
      off += static_cast<std::uint64_t>(w);
    }
    return true;
  }
  bool vaciar() {
    if (!buf.empty() && !escribir_en(buf_ini, buf.data(), buf.size())) return false;
    buf.clear();
    buf_ini = pos;
    return true;
  }
  zip_int64_t escribir(const std::uint8_t* p, std::size_t n) {
    // libzip goes back to complete each member's local header: a write inside the buffer patches it
    // there, so the file still gets few large writes.
    bool dentro = pos >= buf_ini && pos <= buf_ini + buf.size() && pos - buf_ini + n <= CAPACIDAD;
    if (!dentro) {
      if (!vaciar()) return -1;
      buf_ini = pos;
      if (n >= CAPACIDAD) {
        if (!escribir_en(pos, p, n)) return -1;
        pos += n;
        buf_ini = pos;
        fin = std::max(fin, pos);
        return static_cast<zip_int64_t>(n);
      }
    }
    std::size_t off = static_cast<std::size_t>(pos - buf_ini);
    std::size_t encima = std::min(n, buf.size() - off);
    std::memcpy(buf.data() + off, p, encima);
    buf.insert(buf.end(), p + encima, p + n);
    pos += n;
    fin = std::max(fin, pos);
    return static_cast<zip_int64_t>(n);
  }

  static zip_int64_t llamada(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* d = static_cast<Destino*>(ud);
    switch (cmd) {
      case ZIP_SOURCE_STAT:  // nothing there yet: the archive is always made anew
        zip_error_set(&d->error, ZIP_ER_READ, ENOENT);  // how libzip learns that no archive exists
        return -1;
      case ZIP_SOURCE_BEGIN_WRITE: {
        // No exception may cross libzip: a failure of the opener is its errno here (the folder was looked at
        // when the writer was made, where a link is the project's damage).
        try {
          d->fd = detail::crear_temporal(d->ruta, d->tmp);
        } catch (const std::system_error& e) {
          d->fd = -1;
          errno = e.code().value();
        }
        if (d->fd < 0) {
          d->tmp.clear();
          return d->fallo(ZIP_ER_TMPOPEN) ? 0 : -1;
        }
        d->buf.reserve(CAPACIDAD);
        d->buf.clear();
        d->buf_ini = d->pos = d->fin = 0;
        return 0;
      }
      case ZIP_SOURCE_WRITE:
        return d->escribir(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(len));
      case ZIP_SOURCE_SEEK_WRITE: {
        auto* a = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &d->error);
        if (!a) return -1;
        zip_int64_t base = a->whence == SEEK_SET ? 0
                           : a->whence == SEEK_CUR ? static_cast<zip_int64_t>(d->pos)
                                                   : static_cast<zip_int64_t>(d->fin);
        if (base + a->offset < 0) {
          zip_error_set(&d->error, ZIP_ER_INVAL, 0);
          return -1;
        }
        d->pos = static_cast<std::uint64_t>(base + a->offset);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(d->pos);
      case ZIP_SOURCE_COMMIT_WRITE: {
        if (!d->vaciar()) return -1;
        if (!detail::sincronizar(d->fd)) return d->fallo(ZIP_ER_WRITE) ? 0 : -1;
        if (::close(d->fd) != 0) {
          d->fd = -1;
          return d->fallo(ZIP_ER_WRITE) ? 0 : -1;
        }
        d->fd = -1;
        // From the folders walked again, as the opener walks them: a link put on the way meanwhile is an error.
        try {
          plataforma::reemplazar(d->tmp, d->ruta);
        } catch (const std::system_error& e) {
          errno = e.code().value();
          return d->fallo(ZIP_ER_RENAME) ? 0 : -1;
        }
        d->tmp.clear();
        if (!detail::sincronizar_carpeta_de(d->ruta)) return d->fallo(ZIP_ER_WRITE) ? 0 : -1;
        return 0;
      }
      case ZIP_SOURCE_ROLLBACK_WRITE:
        d->cerrar_fd();
        if (!d->tmp.empty()) quitar(d->tmp);
        d->tmp.clear();
        return 0;
      case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&d->error, data, len);
      case ZIP_SOURCE_FREE:
        delete d;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_STAT, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
                                              ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                              ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_ACCEPT_EMPTY, ZIP_SOURCE_ERROR,
                                              ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                              ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_REMOVE,
                                              -1);
      default:
        zip_error_set(&d->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

// Member dates are fixed (the DOS epoch) so that equal arrays give equal archives.
std::time_t fecha_fija() {
  std::tm t{};
  t.tm_year = 80;
  t.tm_mon = 0;
  t.tm_mday = 1;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// libzip removes an archive left with no members; NumPy writes the bare end record instead.
void escribir_vacio(const std::string& ruta) {
  static const char eocd[22] = {'P', 'K', 5, 6};
  detail::escribir_atomico(ruta, {std::string_view(eocd, sizeof eocd)});
}

}  // namespace

struct Lector::Impl {
  std::string ruta;
  zip_t* za = nullptr;
  std::vector<std::string> nombres;
  std::vector<zip_stat_t> estados;
  std::vector<zip_uint64_t> indices;
  std::uint64_t tope_miembro = detail::MAX_MIEMBRO;

  ~Impl() {
    if (za) zip_discard(za);
  }
};

Lector::Lector(const std::string& ruta, std::uint64_t tope_miembro) : impl_(std::make_unique<Impl>()) {
  impl_->ruta = ruta;
  impl_->tope_miembro = std::min(tope_miembro, detail::MAX_MIEMBRO);
  int fd = -1;
  std::uint64_t en_disco = 0;
  try {
    fd = plataforma::abrir_registro(ruta, &en_disco);
  } catch (const std::system_error& e) {
    throw ErrorNpz(std::string("cannot open ") + e.what());
  }
  int codigo = 0;
  impl_->za = zip_fdopen(fd, 0, &codigo);
  if (!impl_->za) {
    ::close(fd);
    throw ErrorNpz("cannot open " + ruta + " as an NPZ archive: " + texto_error(codigo));
  }
  // What the members state they hold, added up before any is inflated.
  const std::uint64_t tope_total = std::min(detail::MAX_ARCHIVO, std::max(detail::PISO_INFLADO, en_disco * detail::RAZON_INFLADO));
  std::uint64_t total = 0;
  const zip_int64_t n = zip_get_num_entries(impl_->za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(impl_->za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      throw ErrorNpz(ruta + ": cannot read member " + std::to_string(i));
    std::string nombre = st.name;
    if (!nombre.empty() && nombre.back() == '/') continue;  // a folder record, not an array
    if (!(st.valid & ZIP_STAT_SIZE)) throw ErrorNpz(ruta + ", member " + nombre + ": member without a stated size");
    if (st.size > impl_->tope_miembro + detail::MAX_CABECERA)
      throw ErrorNpz(ruta + ", member " + nombre + ": member too large");
    total += st.size;
    if (total > tope_total) throw ErrorNpz(ruta + ": members too large for an archive of ours");
    if (nombre.size() > EXTENSION.size() && nombre.ends_with(EXTENSION)) nombre.resize(nombre.size() - EXTENSION.size());
    impl_->nombres.push_back(std::move(nombre));
    impl_->estados.push_back(st);
    impl_->indices.push_back(static_cast<zip_uint64_t>(i));
  }
}

Lector::~Lector() = default;

const std::vector<std::string>& Lector::nombres() const { return impl_->nombres; }

Arreglo Lector::leer(std::size_t i) {
  const zip_stat_t& st = impl_->estados.at(i);
  try {
    return leer_miembro(impl_->za, impl_->indices[i], st);
  } catch (const ErrorNpz& e) {
    throw ErrorNpz(impl_->ruta + ", member " + st.name + ": " + e.what());
  }
}

Entradas leer_npz(const std::string& ruta) {
  Lector l(ruta);
  Entradas r;
  for (std::size_t i = 0; i < l.nombres().size(); ++i) r.emplace_back(l.nombres()[i], l.leer(i));
  return r;
}

struct Escritor::Impl {
  std::string ruta;
  zip_t* za = nullptr;
  std::set<std::string> nombres;
  std::time_t fecha = fecha_fija();
};

Escritor::Escritor(const std::string& ruta) : impl_(std::make_unique<Impl>()) {
  impl_->ruta = ruta;
  plataforma::revisar_carpeta(std::filesystem::path(ruta).parent_path());
  zip_error_t error;
  zip_error_init(&error);
  auto* d = new Destino(ruta);
  zip_source_t* src = zip_source_function_create(&Destino::llamada, d, &error);
  if (!src) {
    delete d;
    std::string e = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ErrorNpz("cannot create " + ruta + ": " + e);
  }
  impl_->za = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!impl_->za) {
    zip_source_free(src);
    std::string e = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ErrorNpz("cannot create " + ruta + ": " + e);
  }
  zip_error_fini(&error);
}

Escritor::~Escritor() {
  if (impl_ && impl_->za) zip_discard(impl_->za);
}

void Escritor::agregar(const std::string& nombre, const Arreglo& a) {
  if (!impl_->za) throw ErrorNpz("archive " + impl_->ruta + " is already closed");
  if (nombre.empty() || nombre.back() == '/') throw ErrorNpz("bad entry name \"" + nombre + "\"");
  if (!impl_->nombres.insert(nombre).second) throw ErrorNpz("entry \"" + nombre + "\" added twice");
  auto* f = new Fuente{cabecera_npy(a), a, 0, impl_->fecha, {}};
  zip_error_init(&f->error);
  zip_source_t* src = zip_source_function(impl_->za, &Fuente::llamada, f);
  if (!src) {
    zip_error_fini(&f->error);
    delete f;
    throw ErrorNpz("cannot add \"" + nombre + "\": " + zip_error_strerror(zip_get_error(impl_->za)));
  }
  std::string miembro = nombre + std::string(EXTENSION);
  zip_int64_t i = zip_file_add(impl_->za, miembro.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (i < 0) {
    zip_source_free(src);
    throw ErrorNpz("cannot add \"" + nombre + "\": " + zip_error_strerror(zip_get_error(impl_->za)));
  }
  if (zip_set_file_compression(impl_->za, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0) != 0)
    throw ErrorNpz("cannot store \"" + nombre + "\": " + zip_error_strerror(zip_get_error(impl_->za)));
}

void Escritor::cerrar() {
  if (!impl_->za) throw ErrorNpz("archive " + impl_->ruta + " is already closed");
  if (impl_->nombres.empty()) {
    zip_discard(impl_->za);
    impl_->za = nullptr;
    escribir_vacio(impl_->ruta);
    return;
  }
  if (zip_close(impl_->za) != 0) {
    std::string e = zip_error_strerror(zip_get_error(impl_->za));
    zip_discard(impl_->za);
    impl_->za = nullptr;
    throw ErrorNpz("cannot write " + impl_->ruta + ": " + e);
  }
  impl_->za = nullptr;
}

void escribir_npz(const std::string& ruta, const Entradas& entradas) {
  Escritor e(ruta);
  for (const auto& [n, a] : entradas) e.agregar(n, a);
  e.cerrar();
}

}  // namespace vion::npz
