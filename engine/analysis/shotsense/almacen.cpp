// The measuring caches of a build in memory and in the data folder: window profiles (with the keys
// the fine pass touched) in window_profiles.json and person boxes in person_boxes.json, loaded and
// saved together with the motion samples, so that a rebuild measures nothing twice.
#include <filesystem>
#include <system_error>

#include "analysis/shotsense.h"
#include "analysis/shotsense/interno.h"

namespace vion::shotsense {

using herramientas::Valor;

// The three maps and the set lock each operation by themselves, not a sequence of them, so code
// that needs a consistent view works on one copia(). Loading adds to them without emptying them
// first: entries from an earlier folder stay in memory, and a key present in both takes the value
// from the file.
MapaCompartido<ClavePerfil, Valor> _wp_cache;
ConjuntoCompartido<ClavePerfil> _wp_fina;
// The loaders leave both dirty flags as they are, so reading a cache file is not in itself a
// reason to write it back.
std::atomic<bool> _wp_disk_dirty{false};
MapaCompartido<ClavePersona, CajasPersona> _pb_cache;
std::atomic<bool> _pb_dirty{false};

namespace {

constexpr const char* PERFILES = "window_profiles.json";
constexpr const char* PERSONAS = "person_boxes.json";

// Paths stay empty until a folder is loaded, and the save functions do nothing without one. The
// mutex guards just these fields: it is held to copy or set them and released before file work, so
// slow disk access blocks no one asking for a path.
struct Disco {
  std::mutex m;
  std::optional<std::string> perfiles, personas;
  // The file at the path did not parse: kept aside before the next save replaces it.
  bool perfiles_ilegible = false, personas_ilegible = false;
};

// A function-local static is built on first use, thread-safely, so it does not depend on the
// initialisation order of globals in other source files.
Disco& disco() {
  static Disco d;
  return d;
}

herramientas::OpcionesJson compacto() {
  herramientas::OpcionesJson op;
  op.ensure_ascii = true;
  op.separators = std::make_pair(std::string(","), std::string(":"));
  return op;
}

// The document of a cache file, or none when it is missing, unreadable or not JSON; `roto` tells
// the last case.
std::optional<Valor> leer(const std::string& ruta, bool& roto) {
  roto = false;
  try {
    // An operating-system failure gives none with the flag still down, so the next save does not
    // set the file aside; other exceptions pass through.
    return herramientas::leer_json(ruta, &roto);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// A document that is not an object throws, while an absent key gives null, which the callers treat
// as a stale file. The pointer looks into the document, which must outlive it.
const Valor* miembro(const Valor& doc, const char* clave, const char* archivo) {
  if (!doc.es_mapa()) throw std::invalid_argument(std::string(archivo) + ": el documento no es un objeto");
  return doc.buscar(clave);
}

// An empty list is valid and means that nobody was found. Any malformed box rejects the whole
// entry, since dropping one box would change the answer.
Cajas cajas_de(const Valor& b, const std::string& nombre) {
  if (!b.es_lista()) throw std::invalid_argument(std::string(PERSONAS) + ": cajas mal formadas en " + nombre);
  Cajas r;
  for (const auto& caja : b.elementos()) {
    if (!caja.es_lista() || caja.tamano() != 4)
      throw std::invalid_argument(std::string(PERSONAS) + ": caja mal formada en " + nombre);
    Caja c{};
    for (std::size_t i = 0; i < 4; ++i) {
      const Valor& x = caja.elementos()[i];
      if (!x.es_numero()) throw std::invalid_argument(std::string(PERSONAS) + ": caja mal formada en " + nombre);
      c[i] = x.como_real();
    }
    r.push_back(c);
  }
  return r;
}

std::array<std::int64_t, 2> forma_de(const Valor& s, const std::string& nombre) {
  if (!s.es_lista() || s.tamano() != 2 || !s.elementos()[0].es_numero() || !s.elementos()[1].es_numero())
    throw std::invalid_argument(std::string(PERSONAS) + ": forma mal formada en " + nombre);
  return {s.elementos()[0].como_entero(), s.elementos()[1].como_entero()};
}

// Writes one cache file; an operating-system failure (folder gone or read-only, disk full) is a
// warning and the previous file stays.
void escribir(const std::string& ruta, const Valor& doc, bool Disco::*ilegible, const char* que) {
  try {
    bool apartar;
    {
      std::lock_guard<std::mutex> g(disco().m);
      apartar = disco().*ilegible;
    }
    // Must come before the write: afterwards the path would hold the new document, and that would
    // be the one set aside.
    if (apartar) herramientas::apartar_ilegible(ruta);
    herramientas::escribir_json(ruta, doc, compacto());
    std::lock_guard<std::mutex> g(disco().m);
    // Reached only when the write succeeded; after a failure the flag stays as it was and the next
    // save goes through the same steps.
    disco().*ilegible = false;
  } catch (const std::system_error& e) {
    detail::aviso(std::string("No se pudo guardar el caché de ") + que + ": " + e.what());
  }
}

}  // namespace

// With bounds 12.004 and 15.249 the key holds 12.0 and 15.25. The file key includes size and
// modification time, so a changed video stops matching its old profiles without anything being
// deleted.
ClavePerfil _wp_clave(const std::string& video_file, double start, double end) {
  return {_wp_file_key(video_file), detail::redondear(start, 2), detail::redondear(end, 2)};
}

std::optional<std::string> _wp_disk_path() {
  std::lock_guard<std::mutex> g(disco().m);
  return disco().perfiles;
}

std::optional<std::string> _pb_disk_path() {
  std::lock_guard<std::mutex> g(disco().m);
  return disco().personas;
}

std::string _nombre_perfil(const ClavePerfil& clave) {
  const auto& [archivo, ini, fin] = clave;
  return archivo + "@" + detail::numero_texto(ini) + "@" + detail::numero_texto(fin);
}

ClavePerfil _clave_de_nombre(const std::string& nombre) {
  auto p = detail::partir_nombre(nombre, 3, PERFILES);
  return {p[0], detail::numero_de_nombre(p[1], nombre, PERFILES), detail::numero_de_nombre(p[2], nombre, PERFILES)};
}

std::string _nombre_persona(const ClavePersona& clave) { return clave.first + "@" + detail::numero_texto(clave.second); }

ClavePersona _clave_persona_de_nombre(const std::string& nombre) {
  auto p = detail::partir_nombre(nombre, 2, PERSONAS);
  return {p[0], detail::numero_de_nombre(p[1], nombre, PERSONAS)};
}

// ---------------------------------------------------------------------------------------------
// Loading

void _pb_load(const std::string& data_folder) {
  const std::string ruta = (std::filesystem::path(data_folder) / PERSONAS).string();
  {
    std::lock_guard<std::mutex> g(disco().m);
    // The path is recorded before reading, so a folder that has no file yet can still receive one
    // at the next save.
    disco().personas = ruta;
    disco().personas_ilegible = false;
  }
  bool roto = false;
  std::optional<Valor> doc = leer(ruta, roto);
  if (roto) {
    std::lock_guard<std::mutex> g(disco().m);
    disco().personas_ilegible = true;
  }
  if (!doc) return;
  const Valor* umbral = miembro(*doc, "umbral", PERSONAS);
  // Boxes found under another detector threshold are not comparable with today's, so the file is
  // ignored as a whole.
  if (umbral == nullptr || !umbral->es_numero() || umbral->como_real() != detail::umbral_detr()) return;
  const Valor* cajas = doc->buscar("cajas");
  if (cajas == nullptr) return;
  if (!cajas->es_mapa()) throw std::invalid_argument(std::string(PERSONAS) + ": cajas no es un objeto");
  for (const auto& [nombre, v] : cajas->entradas()) {
    ClavePersona clave = _clave_persona_de_nombre(nombre);
    const Valor* b = v.buscar("b");
    const Valor* s = v.buscar("s");
    if (b == nullptr || s == nullptr)
      throw std::invalid_argument(std::string(PERSONAS) + ": entrada sin b o s: " + nombre);
    // Entries are stored as they are read: when a later one throws, the earlier ones remain in the
    // cache.
    _pb_cache.poner(clave, CajasPersona{cajas_de(*b, nombre), forma_de(*s, nombre)});
  }
}

// Needs the path that load_profile_cache sets first; calling it before that is a logic error.
int _wp_load() {
  std::optional<std::string> ruta = _wp_disk_path();
  if (!ruta) throw std::logic_error("_wp_load sin carpeta de datos");
  bool roto = false;
  std::optional<Valor> doc = leer(*ruta, roto);
  if (roto) {
    std::lock_guard<std::mutex> g(disco().m);
    disco().perfiles_ilegible = true;
  }
  if (!doc) return 0;
  const Valor* version = miembro(*doc, "version", PERFILES);
  if (version == nullptr || !version->es_numero() || version->como_real() != detail::clipint("profile_version"))
    return 0;
  int n = 0;
  if (const Valor* perfiles = doc->buscar("profiles")) {
    if (!perfiles->es_mapa()) throw std::invalid_argument(std::string(PERFILES) + ": profiles no es un objeto");
    for (const auto& [nombre, v] : perfiles->entradas()) {
      ClavePerfil clave = _clave_de_nombre(nombre);
      if (!v.es_mapa()) throw std::invalid_argument(std::string(PERFILES) + ": perfil mal formado: " + nombre);
      _wp_cache.poner(clave, v);
      // Counts the profiles read from the file, including those that replace a key already in
      // memory; the fine-pass keys below are not counted.
      ++n;
    }
  }
  if (const Valor* fina = doc->buscar("fina")) {
    if (!fina->es_lista()) throw std::invalid_argument(std::string(PERFILES) + ": fina no es una lista");
    for (const auto& x : fina->elementos()) {
      if (!x.es_texto()) throw std::invalid_argument(std::string(PERFILES) + ": fina con un elemento que no es texto");
      _wp_fina.poner(_clave_de_nombre(x.como_texto()));
    }
  }
  return n;
}

int load_profile_cache(const std::string& data_folder) {
  {
    std::lock_guard<std::mutex> g(disco().m);
    // Set before the person boxes load, because a fault there leaves this function at once and the
    // profiles would otherwise have no path to be saved to.
    disco().perfiles = (std::filesystem::path(data_folder) / PERFILES).string();
    disco().perfiles_ilegible = false;
  }
  _pb_load(data_folder);
  int n = 0;
  // Holds a profile fault until the motion samples have been loaded, then it is rethrown.
  std::exception_ptr fallo;
  try {
    n = _wp_load();
  } catch (...) {
    fallo = std::current_exception();
  }
  try {
    _mov_load(data_folder);
  } catch (const std::exception& e) {
    // Clears the samples read before the fault together with any that were already in memory.
    mov_cache.vaciar();
    detail::aviso(std::string("Caché de movimiento ilegible, se descarta: ") + e.what());
  }
  if (fallo) std::rethrow_exception(fallo);
  return n;
}

// ---------------------------------------------------------------------------------------------
// Saving

void _pb_save() {
  std::optional<std::string> ruta = _pb_disk_path();
  if (!ruta || !_pb_dirty.load()) return;
  Valor cajas = Valor::mapa();
  for (const auto& [clave, v] : _pb_cache.copia()) {
    // A frame that could not be read stays "unknown" for later runs, never "nobody in frame".
    if (v.cajas.empty() && v.forma[0] == 1 && v.forma[1] == 1) continue;
    Valor b = Valor::lista();
    for (const auto& c : v.cajas) b.agregar(Valor::lista({c[0], c[1], c[2], c[3]}));
    // A box (10, 20, 110, 220) in a frame 1080 high and 1920 wide is stored with "b" as a list
    // holding those four numbers and "s" as 1080, 1920. An empty "b" with a real shape is kept, as
    // a measured "nobody".
    cajas.poner(_nombre_persona(clave), Valor::mapa({{"b", b}, {"s", Valor::lista({v.forma[0], v.forma[1]})}}));
  }
  escribir(*ruta, Valor::mapa({{"umbral", detail::umbral_detr()}, {"cajas", cajas}}), &Disco::personas_ilegible,
           "personas");
}

void save_profile_cache() {
  // These two check their own paths and news, so they run before the early return, which concerns
  // the profiles alone.
  _pb_save();
  _mov_save();
  std::optional<std::string> ruta = _wp_disk_path();
  if (!ruta || !_wp_disk_dirty.load()) return;
  // One snapshot serves both lists below, so a profile added by another thread meanwhile cannot
  // appear in "fina" without its record in "profiles".
  auto copia = _wp_cache.copia();
  Valor perfiles = Valor::mapa();
  for (const auto& [clave, p] : copia)
    if (p.verdad()) perfiles.poner(_nombre_perfil(clave), p);
  Valor fina = Valor::lista();
  for (const auto& clave : _wp_fina.copia()) {
    auto it = copia.find(clave);
    if (it != copia.end() && it->second.verdad()) fina.agregar(_nombre_perfil(clave));
  }
  // _wp_load compares this number with the current one and loads nothing when they differ.
  Valor doc = Valor::mapa({{"version", static_cast<int>(detail::clipint("profile_version"))},
                           {"profiles", perfiles},
                           {"fina", fina}});
  escribir(*ruta, doc, &Disco::perfiles_ilegible, "perfiles");
}

}  // namespace vion::shotsense
