// The loose-file registries: immutable maps swapped under a mutex, so a reader never sees half an update.
#include "analysis/solo.h"

#include <map>
#include <memory>
#include <mutex>

namespace vion::solo {
namespace {

using Registro = std::map<std::filesystem::path, std::set<std::filesystem::path>>;

// Guards the two pointers, not the maps: a published map is never modified, so a reader that has
// copied the pointer can search it without the lock.
std::mutex cerrojo;
// Both registries start as empty maps, never null, because lookups and the copy made on
// registration dereference them unchecked.
std::shared_ptr<const Registro> camaras_reg = std::make_shared<Registro>();
std::shared_ptr<const Registro> audio_reg = std::make_shared<Registro>();

// The key goes through canonica just as it did on registration, so different spellings of one
// folder meet. The set is returned as a copy.
std::optional<std::set<std::filesystem::path>> buscar(const std::shared_ptr<const Registro>& r,
                                                       const std::filesystem::path& carpeta) {
    auto it = r->find(canonica(carpeta));
    if (it == r->end()) return std::nullopt;
    return it->second;
}

}  // namespace

// Filesystem errors are not thrown but fall back to a weaker form: the path as given, or one
// normalised by text alone. A relative path is bound to the working directory at the time of the
// call.
std::filesystem::path canonica(const std::filesystem::path& ruta) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(ruta, ec);
    if (ec) abs = ruta;
    auto c = std::filesystem::weakly_canonical(abs, ec);
    if (ec) return abs.lexically_normal();
    return c;
}

void registrar(const herramientas::Valor& camaras) {
    if (!camaras.es_lista()) return;
    // Paths are resolved before the lock is taken, since that can touch the disk and would hold up
    // readers.
    std::vector<std::pair<std::filesystem::path, std::set<std::filesystem::path>>> nuevos;
    for (const auto& c : camaras.elementos()) {
        if (!c.es_mapa()) continue;
        const auto archivos = c.obtener("archivos");
        if (!archivos.es_lista() || archivos.vacio() || !c.obtener("carpeta").es_texto()) continue;
        std::set<std::filesystem::path> conjunto;
        for (const auto& a : archivos.elementos())
            if (a.es_texto()) conjunto.insert(canonica(a.como_texto()));
        nuevos.emplace_back(canonica(c.obtener("carpeta").como_texto()), std::move(conjunto));
    }
    if (nuevos.empty()) return;
    // The lock covers copy, change and swap together; otherwise two writers could start from the
    // same map and one update would be lost.
    std::lock_guard<std::mutex> l(cerrojo);
    auto r = std::make_shared<Registro>(*camaras_reg);
    // When a folder appears twice in one call, the later entry wins.
    for (auto& [k, v] : nuevos) (*r)[k] = std::move(v);
    camaras_reg = std::move(r);
}

// Unlike registrar, an empty list is recorded too: the lookup then answers an empty set rather
// than no value.
void registrar_audio(const std::filesystem::path& carpeta, const std::vector<std::string>& archivos) {
    std::set<std::filesystem::path> conjunto;
    for (const auto& a : archivos) conjunto.insert(canonica(a));
    std::lock_guard<std::mutex> l(cerrojo);
    auto r = std::make_shared<Registro>(*audio_reg);
    (*r)[canonica(carpeta)] = std::move(conjunto);
    audio_reg = std::move(r);
}

void olvidar() {
    std::lock_guard<std::mutex> l(cerrojo);
    // New maps are swapped in instead of clearing the old ones, which a reader may still be
    // searching.
    camaras_reg = std::make_shared<Registro>();
    audio_reg = std::make_shared<Registro>();
}

std::optional<std::set<std::filesystem::path>> archivos_camara(const std::filesystem::path& carpeta) {
    std::shared_ptr<const Registro> r;
    {
        // The lock lasts only for the pointer copy; buscar resolves the folder's path and searches
        // outside it.
        std::lock_guard<std::mutex> l(cerrojo);
        r = camaras_reg;
    }
    return buscar(r, carpeta);
}

std::optional<std::set<std::filesystem::path>> archivos_audio(const std::filesystem::path& carpeta) {
    std::shared_ptr<const Registro> r;
    {
        std::lock_guard<std::mutex> l(cerrojo);
        r = audio_reg;
    }
    return buscar(r, carpeta);
}

}  // namespace vion::solo
