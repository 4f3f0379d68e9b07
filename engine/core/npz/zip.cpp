// Reading .npz archives on libzip, one member inflated at a time (the writer is escritor.cpp).
#include <unistd.h>
#include <zip.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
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

void escribir_npz(const std::string& ruta, const Entradas& entradas) {
  Escritor e(ruta);
  for (const auto& [n, a] : entradas) e.agregar(n, a);
  e.cerrar();
}

}  // namespace vion::npz
