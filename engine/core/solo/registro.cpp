// The loose-file registries: immutable maps swapped under a mutex, so a reader never sees half an update.
#include "core/solo.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace vion::solo {
namespace {

namespace fs = std::filesystem;

using Registro = std::map<fs::path, std::shared_ptr<const Conjunto>>;

// Guards the three pointers below, not what they point to: a published map or set is never
// modified, so readers need the lock only while copying a pointer.
std::mutex cerrojo;
// The registries start empty rather than null, and olvidar keeps it so; readers dereference them
// without a check.
std::shared_ptr<const Registro> camaras_reg = std::make_shared<Registro>();
std::shared_ptr<const Registro> audio_reg = std::make_shared<Registro>();
// Camera folders registered without a selection: cameras read whole. One inside a loose-file camera's folder is a
// camera of its own, which that camera's selection does not narrow.
using Carpetas = std::set<fs::path>;
std::shared_ptr<const Carpetas> enteras_reg = std::make_shared<Carpetas>();

// The parameter is a reference so that the pointer is copied under the lock; passed by value it
// would be read before locking. The mutex is not recursive, so do not call this while holding it.
std::shared_ptr<const Registro> foto(const std::shared_ptr<const Registro>& r) {
    std::lock_guard<std::mutex> l(cerrojo);
    return r;
}

// `dentro` is `carpeta` itself or lies below it, compared component by component.
bool contiene(const fs::path& carpeta, const fs::path& dentro) {
    auto a = carpeta.begin(), b = dentro.begin();
    for (; a != carpeta.end(); ++a, ++b) {
        if (a->empty()) continue;  // a trailing separator
        // Whole components must match, so "/m/cam" does not contain "/m/cam2", as a plain text
        // prefix would. If `dentro` ends first, it is a parent and not inside.
        if (b == dentro.end() || *a != *b) return false;
    }
    return true;
}

// Whether a whole camera folder lies between the registered folder `k` and the scanned folder `c` (`c` itself
// included): `c` then belongs to that camera, and `k`'s selection does not reach it.
bool otra_camara_entre(const fs::path& k, const fs::path& c, const Registro& r, const Carpetas* enteras) {
    // Audio filtering passes null: whole cameras do not limit an audio selection.
    if (enteras == nullptr) return false;
    // A folder that also has a selection in `r` does not count as whole. With `k` = /m and `w` =
    // /m/b, scanning /m/b/x gives true, while scanning /m gives false.
    for (const fs::path& w : *enteras)
        if (w != k && !r.count(w) && contiene(k, w) && contiene(w, c)) return true;
    return false;
}

// Collects the selections of the scanned folder and its registered ancestors, and keeps a file if
// at least one of them lists it. When none applies the list comes back unfiltered, which differs
// from an applicable but empty selection, which removes everything.
std::vector<fs::path> filtrar_en(const std::shared_ptr<const Registro>& r, const fs::path& carpeta,
                                 const std::vector<fs::path>& archivos, const Carpetas* enteras = nullptr) {
    if (r->empty()) return archivos;
    const fs::path c = canonica(carpeta);
    // Plain pointers are enough because the caller's `r` keeps the map and its sets alive through
    // the call.
    std::vector<const Conjunto*> sets;
    for (const auto& [k, v] : *r)
        if (contiene(k, c) && !otra_camara_entre(k, c, *r, enteras)) sets.push_back(v.get());
    if (sets.empty()) return archivos;
    std::vector<fs::path> out;
    for (const auto& a : archivos) {
        // The canonical text serves only for the comparison; the path is returned as the scan
        // spelled it, so a file reached through a link still matches.
        const std::string t = canonica(a).string();
        for (const Conjunto* s : sets)
            if (s->count(t)) {
                out.push_back(a);
                break;
            }
    }
    return out;
}

// Looks up this folder alone, without its ancestors. A folder registered with an empty set gives
// an empty set, not nullopt.
std::optional<std::set<fs::path>> exacta(const std::shared_ptr<const Registro>& r, const fs::path& carpeta) {
    auto it = r->find(canonica(carpeta));
    if (it == r->end()) return std::nullopt;
    return std::set<fs::path>(it->second->begin(), it->second->end());
}

// Copies the map, changes the copy and swaps it in. The lock covers all three steps, or two
// simultaneous registrations could start from the same map and one would be lost. The copy shares
// the existing sets, and a repeated folder keeps its last set.
void poner(std::shared_ptr<const Registro>& reg, std::vector<std::pair<fs::path, Conjunto>> nuevos) {
    if (nuevos.empty()) return;
    std::lock_guard<std::mutex> l(cerrojo);
    auto r = std::make_shared<Registro>(*reg);
    for (auto& [k, v] : nuevos) (*r)[k] = std::make_shared<const Conjunto>(std::move(v));
    reg = std::move(r);
}

}  // namespace

fs::path canonica(const fs::path& ruta) {
    std::error_code ec;
    // Made absolute first, because weakly_canonical can leave a relative path relative when no
    // part of it exists, and such a key would not match absolute ones.
    fs::path abs = fs::absolute(ruta, ec);
    if (ec) abs = ruta;
    fs::path c = fs::weakly_canonical(abs, ec);
    // Fallback when the links cannot be resolved: only "." and ".." are simplified, by text.
    if (ec) return abs.lexically_normal();
    return c;
}

Conjunto _lista(const std::vector<std::string>& archivos) {
    Conjunto s;
    for (const auto& a : archivos) s.insert(canonica(a).string());
    return s;
}

// Sorts the entries into selections and whole folders, resolving all paths before a lock is taken
// so that disk access does not hold up readers.
void registrar(const herramientas::Valor& camaras) {
    if (!camaras.es_lista()) return;
    std::vector<std::pair<fs::path, Conjunto>> nuevos;
    std::vector<fs::path> enteras;
    for (const auto& c : camaras.elementos()) {
        if (!c.es_mapa() || !c.obtener("carpeta").es_texto()) continue;
        const auto archivos = c.obtener("archivos");
        if (!archivos.es_lista() || archivos.vacio()) {
            enteras.push_back(canonica(c.obtener("carpeta").como_texto()));
            continue;
        }
        std::vector<std::string> lista;
        // Elements that are not text are dropped. If none remains, the folder is still registered,
        // with an empty selection.
        for (const auto& a : archivos.elementos())
            if (a.es_texto()) lista.push_back(a.como_texto());
        nuevos.emplace_back(canonica(c.obtener("carpeta").como_texto()), _lista(lista));
    }
    poner(camaras_reg, std::move(nuevos));
    if (!enteras.empty()) {
        std::lock_guard<std::mutex> l(cerrojo);
        // Whole folders accumulate from call to call; only olvidar removes them.
        auto e = std::make_shared<Carpetas>(*enteras_reg);
        e->insert(enteras.begin(), enteras.end());
        enteras_reg = std::move(e);
    }
}

// A second call for the same folder replaces its earlier list instead of adding to it.
void registrar_audio(const fs::path& carpeta, const std::vector<std::string>& archivos) {
    if (archivos.empty()) return;
    std::vector<std::pair<fs::path, Conjunto>> nuevos;
    nuevos.emplace_back(canonica(carpeta), _lista(archivos));
    poner(audio_reg, std::move(nuevos));
}

// Puts new empty registries in place under one lock. A filter already running finishes with the
// snapshot it took.
void olvidar() {
    std::lock_guard<std::mutex> l(cerrojo);
    camaras_reg = std::make_shared<Registro>();
    audio_reg = std::make_shared<Registro>();
    enteras_reg = std::make_shared<Carpetas>();
}

std::vector<fs::path> filtrar(const fs::path& carpeta, const std::vector<fs::path>& archivos) {
    std::shared_ptr<const Registro> r;
    std::shared_ptr<const Carpetas> e;
    {
        // Both pointers are copied under one lock, so that no change falls between the two reads.
        // The local `e` must outlive the call below, which receives only its raw pointer.
        std::lock_guard<std::mutex> l(cerrojo);
        r = camaras_reg;
        e = enteras_reg;
    }
    return filtrar_en(r, carpeta, archivos, e.get());
}

std::vector<fs::path> filtrar_audio(const fs::path& carpeta, const std::vector<fs::path>& archivos) {
    return filtrar_en(foto(audio_reg), carpeta, archivos);
}

std::optional<std::set<fs::path>> archivos_camara(const fs::path& carpeta) { return exacta(foto(camaras_reg), carpeta); }

std::optional<std::set<fs::path>> archivos_audio(const fs::path& carpeta) { return exacta(foto(audio_reg), carpeta); }

bool en_camara(const fs::path& archivo) {
    std::shared_ptr<const Registro> r;
    std::shared_ptr<const Carpetas> e;
    {
        std::lock_guard<std::mutex> l(cerrojo);
        r = camaras_reg;
        e = enteras_reg;
    }
    // A loose-file camera owns its listed files only; one read whole, everything in its folder.
    const fs::path a = canonica(archivo);
    // Searches every selection by file, whatever folder it is registered under, so a listed file
    // that lies outside its camera's folder counts too.
    for (const auto& [k, v] : *r)
        if (v->count(a.string())) return true;
    // A whole camera covers files at any depth below its folder.
    for (const fs::path& k : *e)
        if (contiene(k, a)) return true;
    return false;
}

}  // namespace vion::solo
