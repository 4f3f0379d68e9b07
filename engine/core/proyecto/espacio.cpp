// What a project occupies on disk, what «Liberar espacio» can reclaim, the space report and the freeing itself.
// Walks never follow or enter a symbolic link; sizes are allocated blocks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <system_error>
#include <thread>

#include "core/proyecto/interno.h"

namespace vion::proyecto {

namespace fs = std::filesystem;

namespace detail {

// Uses lstat, so a link is described as itself and not as its target. When this returns nothing,
// errno still holds the reason, which metadatos_o_error reads straight afterwards.
std::optional<Metadatos> metadatos(const fs::path& ruta) {
    struct stat st{};
    if (::lstat(ruta.c_str(), &st) != 0) return std::nullopt;
    return Metadatos{S_ISDIR(st.st_mode), S_ISLNK(st.st_mode), static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_blocks)};
}

}  // namespace detail

namespace {

// For paths that a listing has just produced, where a missing figure would falsify a total: the
// failure becomes an exception instead of counting as zero. No other call may come between
// metadatos and the reading of errno.
Metadatos metadatos_o_error(const fs::path& ruta) {
    auto md = detail::metadatos(ruta);
    if (!md) throw fs::filesystem_error("lstat", ruta, std::error_code(errno, std::generic_category()));
    return *md;
}

// The name without one leading "._": a companion is judged by its file's name.
std::string_view sin_compania(std::string_view n) { return n.rfind("._", 0) == 0 ? n.substr(2) : n; }

// Accepts exactly 24 characters: 16 lowercase hexadecimal digits, then the ending.
// "0123456789abcdef-360.jpg" passes, while the same name with "ABCDEF" does not. The length is
// tested first because substr(16) throws on a shorter name.
bool es_miniatura_vieja(std::string_view n) {
    constexpr std::string_view FIN = "-360.jpg";
    if (n.size() != 16 + FIN.size() || n.substr(16) != FIN) return false;
    return std::all_of(n.begin(), n.begin() + 16, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The direct entries of a folder by name; none when it cannot be listed.
std::vector<std::string> nombres_en(const fs::path& carpeta) {
    std::vector<std::string> r;
    DIR* d = ::opendir(carpeta.c_str());
    if (!d) return r;
    while (const dirent* e = ::readdir(d)) {
        // Copied at once, since the next readdir may overwrite the entry it points to.
        const std::string n = e->d_name;
        if (n != "." && n != "..") r.push_back(n);
    }
    ::closedir(d);
    return r;
}

// Measures the project's own entries afresh from the record on each call. liberar calls it before
// and after its work and reports the difference.
std::int64_t huella(const Ruta& dir) {
    const Valor p = leer(dir);
    std::int64_t total = 0;
    for (const auto& e : _propios(dir, p)) total += _medir(e);
    return total;
}

// Adds each entry's own blocks without walking into folders. The lists from _borrables already
// hold a folder's contents as separate entries, so measuring them with _medir here would count
// them twice.
std::int64_t suma(const ListaEntradas& l) {
    std::int64_t s = 0;
    for (const auto& [r, md] : l) s += _ocupa(md);
    return s;
}

// Estimates the size of viewer copies from footage length, in decimal gigabytes: 1800 seconds give
// half of GB_VISOR_HORA times 1,000,000,000 bytes.
std::int64_t bytes_visor(double segundos) {
    return herramientas::redondear(GB_VISOR_HORA * 1'000'000'000.0 * segundos / 3600.0);
}

}  // namespace

// st_blocks counts units of 512 bytes whatever the file system's own block size. A 1-byte file
// held in one 4096-byte block has 8 units and so occupies 4096.
std::int64_t _ocupa(const Metadatos& st) { return st.bloques * 512; }

// Walks with an explicit stack instead of recursion, so depth costs no call stack. The root itself
// is not reported, and a folder is reported before its contents. Returning false from the callback
// ends the whole walk, not just that branch. The root must not be a link, because opendir would
// follow it; _medir and _borrables both check this first.
void _arbol(const Ruta& raiz, const std::function<bool(const Ruta&, const Metadatos&)>& f) {
    std::vector<fs::path> pila{raiz};
    while (!pila.empty()) {
        const fs::path carpeta = std::move(pila.back());
        pila.pop_back();
        // The listing is read whole and closed before any entry is looked at: one listing open at a time.
        for (const auto& n : nombres_en(carpeta)) {
            const fs::path r = carpeta / n;
            const auto md = detail::metadatos(r);
            // An entry deleted between the listing and this look is passed over, so a walk can run
            // while other work changes the folder.
            if (!md) continue;
            // A link to a folder has the link type under lstat, so it is reported to the callback
            // but never stacked.
            if (md->carpeta) pila.push_back(r);
            if (!f(r, *md)) return;
        }
    }
}

// Counts the root's own blocks as well as everything below it. A missing path measures 0, and a
// link measures only itself.
std::int64_t _medir(const Ruta& raiz) {
    const auto md = detail::metadatos(raiz);
    if (!md) return 0;
    std::int64_t total = _ocupa(*md);
    if (md->carpeta)
        _arbol(raiz, [&](const Ruta&, const Metadatos& m) {
            total += _ocupa(m);
            return true;
        });
    return total;
}

// Lists what may be deleted in the given group folders, whose names are relative to the project.
// Within a group a folder comes after all its contents, an order liberar depends on because it
// removes a folder only when empty. The same lists feed the sizes in espacio, so the report and
// the freeing choose entries by one rule.
ListaEntradas _borrables(const Ruta& dir, std::span<const std::string_view> grupos) {
    ListaEntradas r;
    const std::set<std::string> nombrados = _nombrados(dir);
    for (const auto g : grupos) {
        const fs::path carpeta = fs::path(dir) / g;
        std::error_code ec;
        // A group folder that is itself a link is left out whole, as what it holds lies elsewhere.
        if (fs::is_symlink(carpeta, ec) || !fs::is_directory(carpeta, ec)) continue;
        const fs::path resuelta = fs::canonical(carpeta, ec);
        if (ec) continue;
        // Each entry with its depth, sorted deepest first (stable: equal depths keep the walk's order).
        std::vector<std::pair<std::ptrdiff_t, std::pair<Ruta, Metadatos>>> grupo;
        _arbol(carpeta, [&](const Ruta& p, const Metadatos& md) {
            // Depth is the number of path components: "/p/proxies/x" has 4 and
            // "/p/proxies/x/a.mp4" has 5, so the file sorts ahead of its folder.
            grupo.push_back({std::distance(p.begin(), p.end()), {p, md}});
            return true;
        });
        std::stable_sort(grupo.begin(), grupo.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        // Whether a folder, links resolved, lies in the resolved group folder; asked once per folder.
        std::map<std::string, bool> dentro;
        for (auto& [hondura, e] : grupo) {
            auto& [p, md] = e;
            const std::string padre = p.parent_path().string();
            auto it = dentro.find(padre);
            if (it == dentro.end()) {
                const fs::path real = fs::canonical(padre, ec);
                // With the group at "/p/proxies", a parent "/p/proxies/x" gives "x" and the group
                // itself gives ".", both inside; "/p/otros" gives "../otros" and is outside. A
                // parent that cannot be resolved counts as outside, so its entries are kept.
                const auto rel = real.lexically_relative(resuelta);
                it = dentro.emplace(padre, !ec && !rel.empty() && *rel.begin() != "..").first;
            }
            if (!it->second) continue;
            // Only what the program wrote: a file the user keeps there (the live-view folder's own, a project of the
            // editor's among the viewer copies) stays, and so does every folder above it.
            const std::string en = p.parent_path().lexically_relative(dir).generic_string();
            if (!_escrito_en(en, p.filename().string(), md.carpeta && !md.enlace, nombrados)) continue;
            r.emplace_back(std::move(p), md);
        }
        // The walk never reports its root, so for this group the folder itself is added by hand,
        // after its contents, followed by the "._" file beside it.
        if (g == "miniaturas/cuadros") {
            r.emplace_back(carpeta, metadatos_o_error(carpeta));
            const fs::path compania = carpeta.parent_path() / ("._" + carpeta.filename().string());
            if (fs::is_regular_file(compania, ec)) r.emplace_back(compania, metadatos_o_error(compania));
        }
    }
    return r;
}

// Finds corrected audio copies that soundbench.json no longer names. Since the result can be
// deleted, any doubt about the record yields an empty list: an exception while reading it, a wrong
// shape, or one reference that is not text.
std::vector<Ruta> _corregidos_sin_usar(const Ruta& dir) {
    std::set<std::string> en_uso;
    try {
        const Valor sb = herramientas::json_leer(detail::leer_bytes(fs::path(dir) / "soundbench.json"));
        const Valor archivos = sb.obtener("archivos");
        if (!archivos.es_mapa()) return {};
        for (const auto& [k, rec] : archivos.entradas()) {
            if (!rec.es_mapa()) continue;
            const Valor ac = rec.obtener("audio_corregido");
            if (!ac.verdad()) continue;
            if (!ac.es_texto()) return {};
            // Only the file name is kept, because the search below looks at a single flat folder.
            // A recorded path with other parent folders still protects the copy of that name.
            en_uso.insert(fs::path(ac.como_texto()).filename().string());
        }
    } catch (const std::exception&) {
        return {};
    }
    const fs::path copias = fs::path(dir) / "soundbench";
    std::error_code ec;
    if (fs::is_symlink(copias, ec) || !fs::is_directory(copias, ec)) return {};
    std::vector<Ruta> r;
    for (const auto& e : fs::directory_iterator(copias)) {
        const std::string n = e.path().filename().string();
        // "._a_corregido.wav" is judged as "a_corregido.wav", so a companion is kept or listed
        // together with its file.
        const std::string_view base = sin_compania(n);
        constexpr std::string_view FIN = "_corregido.wav";
        if (base.size() < FIN.size() || base.substr(base.size() - FIN.size()) != FIN) continue;
        if (en_uso.count(std::string(base)) || e.is_symlink(ec) || !e.is_regular_file(ec)) continue;
        r.push_back(e.path());
    }
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(r.begin(), r.end());
    return r;
}

// Estimates the gain from packing loose thumbnails and waveforms: blocks occupied less bytes of
// content. A 5000-byte file in 4096-byte blocks occupies 8192 and yields 3192.
std::int64_t _a_empaquetar(const Ruta& dir) {
    std::vector<fs::path> sueltos;
    const fs::path mini = fs::path(dir) / "miniaturas";
    for (const auto& n : nombres_en(mini))
        if (es_miniatura_vieja(sin_compania(n))) sueltos.push_back(mini / n);
    std::set<std::string> ondas;
    const auto& vc = vecinos();
    const Valor catalogo = vc.medios_leer ? vc.medios_leer(dir) : Valor::mapa();
    for (const auto& [k, e] : catalogo.entradas()) {
        const Valor o = e.obtener("onda");
        // Only a text reference without '#' names a loose file to look for in "ondas".
        if (o.es_texto() && !o.como_texto().empty() && o.como_texto().find('#') == std::string::npos)
            ondas.insert(fs::path(o.como_texto()).filename().string());
    }
    const fs::path carpeta_ondas = fs::path(dir) / "ondas";
    for (const auto& n : nombres_en(carpeta_ondas))
        if (ondas.count(std::string(sin_compania(n)))) sueltos.push_back(carpeta_ondas / n);
    std::int64_t ocupan = 0, bytes = 0;
    for (const auto& s : sueltos) {
        const Metadatos md = metadatos_o_error(s);
        ocupan += _ocupa(md);
        // A companion's bytes are not subtracted, so its whole allocation counts as gain.
        if (s.filename().string().rfind("._", 0) != 0) bytes += md.tamano;
    }
    // Sparse or compressed files can occupy less than their size, which would make the difference
    // negative.
    return std::max<std::int64_t>(0, ocupan - bytes);
}

// The orphans must come from _corregidos_sin_usar for the same project, since their blocks are
// taken off the total of the folder that contains them.
std::int64_t _audio_en_uso(const Ruta& dir, const std::vector<Ruta>& huerfanos) {
    std::int64_t h = 0;
    for (const auto& p : huerfanos) h += _ocupa(metadatos_o_error(p));
    return std::max<std::int64_t>(0, _medir(fs::path(dir) / "soundbench") - h);
}

// Adds the length of the videos that still lack a viewer copy. Those marked as direct or failed
// need none, and one without a known duration adds nothing. Any exception gives 0.0, which callers
// read as nothing left to make.
double _seg_sin_visor(const Ruta& dir) {
    try {
        const auto& vc = vecinos();
        const Valor catalogo = vc.medios_leer ? vc.medios_leer(dir) : Valor::mapa();
        double s = 0.0;
        for (const auto& v : videos_de_medios(dir)) {
            const Valor e = catalogo.obtener(v.ruta).verdad() ? catalogo[v.ruta] : Valor::mapa();
            if (e.obtener("directo").verdad() || e.obtener("fallo").verdad()) continue;
            const Valor proxy = e.obtener("proxy");
            std::error_code ec;
            // The copy must exist on disk; a catalogue entry whose file has gone counts as lacking
            // one.
            if (proxy.verdad() && fs::exists(fs::path(dir) / proxy.como_texto(), ec)) continue;
            const Valor dur = e.obtener("tec").obtener("dur");
            if (dur.verdad()) s += dur.como_real();
        }
        return s;
    } catch (const std::exception&) {
        return 0.0;
    }
}

// The figure liberar stored takes precedence over an estimate from durations.
std::optional<std::int64_t> _volver(const Ruta& dir, const Valor& p) {
    if (const Valor v = p.obtener("visor_liberado"); v.verdad()) return v.entero_o(0);
    const double s = _seg_sin_visor(dir);
    if (s == 0.0) return std::nullopt;
    return bytes_visor(s);
}

// An empty result means there is nothing to make or room enough, with free space exactly equal to
// the need being enough. Otherwise the map carries the figures to show.
std::optional<Valor> sin_lugar_visor(const Ruta& dir) {
    const double s = _seg_sin_visor(dir);
    if (s == 0.0) return std::nullopt;
    const auto& vc = vecinos();
    if (!vc.falta_bytes) throw std::logic_error("sin catálogo de medios");
    const double necesario = vc.falta_bytes(s);
    const auto libre = detail::libre_en(dir);
    if (static_cast<double>(libre) >= necesario) return std::nullopt;
    return Valor::mapa({{"disco", nombre_disco(dir)},
                        {"necesario", herramientas::redondear(necesario)},
                        {"libre", static_cast<std::int64_t>(libre)}});
}

// The orphans are listed once and reused for their size, their number and the audio in use, so
// those figures agree with each other.
Valor espacio(const Ruta& dir) {
    const Valor p = leer(dir);
    const auto huerfanos = _corregidos_sin_usar(dir);
    const bool pausa = p.obtener("visor_en_pausa").verdad();
    std::int64_t ocupa = 0;
    for (const auto& e : _propios(dir, p)) ocupa += _medir(e);
    std::int64_t bytes_huerfanos = 0, n_huerfanos = 0;
    for (const auto& h : huerfanos) {
        bytes_huerfanos += _ocupa(metadatos_o_error(h));
        // A companion adds its bytes but not to the number: one copy with its "._" file shows as
        // 1.
        if (h.filename().string().rfind("._", 0) != 0) ++n_huerfanos;
    }
    Valor volver;
    if (pausa)
        if (auto v = _volver(dir, p)) volver = *v;
    return Valor::mapa({{"ocupa", ocupa},
                        {"visor", suma(_borrables(dir, _VISOR))},
                        {"vistas", suma(_borrables(dir, _VISTAS))},
                        {"empaquetar", _a_empaquetar(dir)},
                        {"huerfanos", bytes_huerfanos},
                        {"huerfanos_n", n_huerfanos},
                        {"en_pausa", pausa},
                        {"disco", nombre_disco(dir)},
                        {"libre", static_cast<std::int64_t>(detail::libre_en(dir))},
                        {"audio", _audio_en_uso(dir, huerfanos)},
                        {"volver", volver}});
}

namespace {

// One try at the media lock, the catalogue's.
std::shared_ptr<void> cerrojo_medios(const Ruta& dir) {
    const auto& vc = vecinos();
    if (!vc.medios_cerrojo) throw std::logic_error("sin catálogo de medios");
    return vc.medios_cerrojo(dir);
}

// Deletes one listed entry of the project folder, walking down from the project folder with every parent opened
// without following links, so that a folder swapped for a link since the listing is never followed. A folder is
// removed only when empty. Failures skip the entry.
void borrar_entrada(int raiz, const fs::path& rel, bool carpeta) {
    // Works on a duplicate, because the loop closes each descriptor as it descends and the caller
    // needs its own for the next entry.
    int fd = ::dup(raiz);
    if (fd < 0) return;
    const fs::path padre = rel.parent_path();
    for (const auto& c : padre) {
        if (c.empty() || c == ".") continue;
        // O_NOFOLLOW guards only the last component of a path, hence one openat per folder:
        // "proxies/x/a.mp4" opens "proxies", then "x", and unlinks "a.mp4" there.
        const int sig = ::openat(fd, c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        if (sig < 0) return;
        fd = sig;
    }
    ::unlinkat(fd, rel.filename().c_str(), carpeta ? AT_REMOVEDIR : 0);
    ::close(fd);
}

}  // namespace

// Pauses the viewer, takes the media lock, deletes, then brings the catalogue into line before
// letting the lock go. If the lock is not obtained within esperar_s it throws "medios_en_curso"
// with nothing deleted.
Valor liberar(const Ruta& dir, bool huerfanos, double esperar_s) {
    // Read before the mark is set, as afterwards an earlier pause could not be told from this one.
    const bool ya = leer(dir).obtener("visor_en_pausa").verdad();
    const std::int64_t antes = huella(dir);
    // The mark first: a viewer run working on this project reads it, stops and lets go of the media lock.
    anotar(dir, Valor::mapa({{"visor_en_pausa", true}}));
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::duration<double>(esperar_s);
    std::shared_ptr<void> cerrojo;
    for (;;) {
        cerrojo = cerrojo_medios(dir);
        if (cerrojo) break;
        // The deadline is checked after a try, so even a wait of zero makes one attempt.
        if (std::chrono::steady_clock::now() > hasta) {
            // Only a mark set by this call is withdrawn; a project that was already paused stays
            // paused.
            if (!ya) olvidar(dir, "visor_en_pausa");
            throw eventos::ErrorMotor("medios_en_curso");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const auto& vc = vecinos();
    {
        const std::array<std::string_view, 1> copias = {"proxies"};
        // Taken before the deletion, while the copies can still be measured: their real size plus
        // an estimate for the videos without one. _volver later gives this as the cost of bringing
        // the viewer back.
        const std::int64_t visor = suma(_borrables(dir, copias)) + bytes_visor(_seg_sin_visor(dir));
        // Freeing again during the same pause keeps the first figure, which was measured with the
        // copies still there.
        const bool guardado = ya && leer(dir).obtener("visor_liberado").verdad();
        if (visor != 0 && !guardado) anotar(dir, Valor::mapa({{"visor_liberado", visor}}));

        if (vc.hoja_migrar) vc.hoja_migrar(dir);
        if (vc.migrar_ondas) try {
                vc.migrar_ondas(dir);
            } catch (const std::system_error&) {
                // The waveforms stay loose; a later report still shows them.
            }

        // Listed only after the migrations above, so that the lists describe the folders as those
        // leave them.
        ListaEntradas borrar = _borrables(dir, _VISOR);
        for (auto& e : _borrables(dir, _VISTAS)) borrar.push_back(std::move(e));
        // Empty metadata suffices: the deletion reads only the folder and link flags, and orphans
        // are regular files.
        if (huerfanos)
            for (const auto& h : _corregidos_sin_usar(dir)) borrar.emplace_back(h, Metadatos{});
        const int raiz = ::open(fs::path(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (raiz < 0) throw std::system_error(errno, std::generic_category(), fs::path(dir).string());
        for (const auto& [ruta, md] : borrar)
            borrar_entrada(raiz, ruta.lexically_relative(dir), md.carpeta && !md.enlace);
        // AT_REMOVEDIR succeeds only on an empty folder, so one that still holds something stays.
        for (const char* v : {"vista", ".vista"}) ::unlinkat(raiz, v, AT_REMOVEDIR);
        ::close(raiz);

        // A reference is forgotten only where its copy is gone: one that could not be deleted, or that lies
        // behind a linked copies folder, is still there to play.
        if (vc.medios_leer && vc.medios_guardar) {
            Valor catalogo = vc.medios_leer(dir);
            bool cambio = false;
            for (auto& [k, e] : catalogo.entradas()) {
                const Valor proxy = e.obtener("proxy");
                if (!proxy.verdad()) continue;
                std::error_code ec;
                if (proxy.es_texto() && fs::exists(fs::path(dir) / proxy.como_texto(), ec)) continue;
                e.poner("proxy", Valor());
                cambio = true;
            }
            if (cambio) vc.medios_guardar(dir, catalogo);
        }
    }
    // Released only once the catalogue is saved, and before the review table is published.
    cerrojo.reset();
    std::error_code ec;
    if (vc.publicar_mesa && fs::exists(fs::path(dir) / "mesa.json", ec)) try {
            vc.publicar_mesa(dir);
        } catch (const herramientas::SalidaPedida&) {
            // Must stand before the general handler, so that a requested exit passes through
            // instead of being swallowed.
            throw;
        } catch (const std::exception&) {
            // The result stands without a fresh review table.
        }
    // Measured after the table is published, so its new size is included. Space gained by the
    // migrations counts as freed too, since the first measure preceded them.
    const std::int64_t queda = huella(dir);
    // The user's own files in the folders just emptied, which stay, by their paths in the project.
    Valor quedaron = Valor::lista();
    for (const auto& grupos : {std::span<const std::string_view>(_VISOR), std::span<const std::string_view>(_VISTAS)})
        for (const auto g : grupos)
            for (const auto& a : _ajenos_en(dir, std::string(g))) quedaron.agregar(a);
    // If the project grew meanwhile, say from 100 to 120, the freed amount is given as 0 and not
    // -20.
    return Valor::mapa({{"liberado", std::max<std::int64_t>(0, antes - queda)},
                        {"queda", queda},
                        {"audio", _audio_en_uso(dir, _corregidos_sin_usar(dir))},
                        {"quedaron", quedaron}});
}

}  // namespace vion::proyecto
