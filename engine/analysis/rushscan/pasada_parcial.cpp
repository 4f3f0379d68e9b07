// The paused single-read state: the curve and the quality series measured by a video's single read, and its
// people views, kept per video so that a paused run does not read the video again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "analysis/curvas.h"
#include "analysis/rushscan/interno.h"
#include "analysis/rushscan/deteccion_interno.h"
#include "analysis/sellos.h"
#include "core/npz.h"
#include "core/plataforma.h"

namespace vion::rushscan {

namespace fs = std::filesystem;

namespace {

std::string nombre_de(const std::string& vp) { return Ruta(vp).filename().string(); }

// Looks up with find, so asking about an unmeasured video adds no empty entry. The shared pointer
// is copied under the lock, so the caller can keep using the series after another thread replaces
// the map entry.
std::shared_ptr<const SerieCalidad> serie_pasada(const std::string& vp) {
    std::lock_guard g(_cuadros_pasada_lock());
    auto& m = _CUADROS_PASADA();
    auto it = m.find(vp);
    return it == m.end() ? nullptr : it->second;
}

// The prefix lets two dumps share one archive without their names colliding: an entry "x" of the
// curve is stored as "c_x", one of the series as "s_x".
void agregar_con(npz::Entradas& destino, const npz::Entradas& origen, const std::string& prefijo) {
    for (const auto& [k, a] : origen) destino.emplace_back(prefijo + k, a);
}

// Undoes agregar_con. The prefix must match from the first character, underscore included, so the
// unprefixed "size" is not taken for a series entry when asked for "s_".
npz::Entradas sin_prefijo(const npz::Entradas& z, const std::string& prefijo) {
    npz::Entradas r;
    for (const auto& [k, a] : z)
        if (k.rfind(prefijo, 0) == 0) r.emplace_back(k.substr(prefijo.size()), a);
    return r;
}

// Returns a reference into z, valid only while z lives. A missing key throws, so in _pasada_cargar
// an archive without its seal ends as an unreadable one.
const npz::Arreglo& entrada(const npz::Entradas& z, const std::string& k) {
    for (const auto& [n, a] : z)
        if (n == k) return a;
    throw std::out_of_range(k);
}

}  // namespace

// Hashes the path text, not the video's content: the same path always gives the same name, and a
// changed video is told apart by the seal stored inside the archive.
std::string _pasada_hash(const std::string& vp_str) { return sellos::sha1_hex(vp_str); }

Ruta _pasada_ruta(const Ruta& output_dir, const std::string& vp_str) {
    return output_dir / CARPETA_PASADA / (_pasada_hash(vp_str) + ".npz");
}

void _pasada_guardar(const Ruta& output_dir, const std::string& vp_str) {
    try {
        // Taking the dumps is guarded too: a sound detection is never dropped for a side product.
        const auto curva = curva_pasada(vp_str);
        const auto serie = serie_pasada(vp_str);
        npz::Entradas e;
        if (curva && curva->ok && curva->confiar) agregar_con(e, curva->volcado(), "c_");
        if (serie) agregar_con(e, serie->volcado(), "s_");
        // With neither a usable curve nor a series, it leaves before creating the folder.
        if (e.empty()) return;

        const Ruta carpeta = output_dir / CARPETA_PASADA;
        plataforma::crear_carpetas(carpeta);
        const Valor sello = _sello(vp_str);
        // Without a time and size the loader could never match the archive to its video, so
        // nothing is written and the catch below prints the reason.
        if (!sello.es_mapa() || sello.vacio()) throw fs::filesystem_error("no se puede examinar el video", Ruta(vp_str),
                                                                          std::make_error_code(std::errc::io_error));
        npz::Entradas z;
        z.emplace_back("mtime", npz::Arreglo::escalar<double>(sello["mtime"].como_real()));
        z.emplace_back("size", npz::Arreglo::escalar<std::int64_t>(sello["size"].como_entero()));
        z.insert(z.end(), e.begin(), e.end());
        // The archive goes through the engine's unique temporary sibling and one rename.
        npz::escribir_npz(_pasada_ruta(output_dir, vp_str).string(), z);

        if (curva && curva->personas) {
            const std::string sub = curvas::carpeta_personas(vp_str, curva->rot);
            const Ruta origen = Ruta(*curva->personas) / sub;
            std::error_code ec;
            // The views are an extra: if their folder is missing or space is short they are
            // skipped without a message, and the archive already written stays.
            if (fs::is_directory(origen, ec) && detail::espacio_libre(output_dir) >= LIBRE_VISTAS) {
                const std::string h = _pasada_hash(vp_str);
                const Ruta vtmp = carpeta / (h + ".vtmp");
                const Ruta final_ = carpeta / h;
                // Clears what an interrupted copy may have left. The copy grows under the ".vtmp"
                // name, which _pasada_vistas never looks for, so a half-copied folder is not taken
                // for a finished one.
                plataforma::borrar_arbol(vtmp);
                plataforma::copiar_carpeta(origen, vtmp);
                // O_EXCL refuses an existing name, so the copied file has to go before an empty
                // one is created in its place.
                plataforma::quitar_archivo(vtmp / sub);
                ::close(plataforma::abrir_escritura(vtmp / sub, O_WRONLY | O_CREAT | O_EXCL));
                // A rename cannot replace a folder that has contents, so the old one goes first.
                plataforma::borrar_arbol(final_);
                plataforma::reemplazar(vtmp, final_);
            }
        }
    } catch (const plataforma::EnlaceEnProyecto&) {
        throw;
    } catch (const std::exception& ex) {
        tprint("  [Pasada] " + nombre_de(vp_str) + ": no se pudo guardar (" + detail::fallo_texto(ex) + ")");
    }
}

void _pasada_cargar(const Ruta& output_dir, const std::string& vp_str) {
    const Ruta ruta = _pasada_ruta(output_dir, vp_str);
    try {
        std::error_code ec;
        if (!fs::exists(ruta, ec)) return;
        const npz::Entradas z = npz::leer_npz(ruta.string());
        const Valor sello = _sello(vp_str);
        if (!sello.es_mapa() || sello.vacio()) return;
        // Both values must match exactly: a video saved with size 1000 and now 1001 is rejected
        // even if its time is the same. Comparing doubles for equality works because the time was
        // stored as a double, unrounded.
        if (entrada(z, "mtime").f64() != sello["mtime"].como_real() ||
            entrada(z, "size").i64() != sello["size"].como_entero())
            return;
        if (auto c = sin_prefijo(z, "c_"); !c.empty()) {
            if (auto m = curvas::EnLaPasada::de_volcado(vp_str, c))
                poner_curva_pasada(vp_str, std::shared_ptr<curvas::EnLaPasada>(std::move(m)));
        }
        if (auto s = sin_prefijo(z, "s_"); !s.empty()) {
            // Built before taking the lock, which then covers only the assignment.
            auto serie = std::make_shared<SerieCalidad>(SerieCalidad::de_volcado(s));
            std::lock_guard g(_cuadros_pasada_lock());
            _CUADROS_PASADA()[vp_str] = std::move(serie);
        }
    } catch (const std::exception& ex) {
        std::error_code ec;
        if (!fs::exists(ruta, ec)) return;  // gone between the check and the read
        tprint("  [Pasada] " + nombre_de(vp_str) + ": no se pudo leer (" + detail::fallo_texto(ex) +
               "); se mide de nuevo");
    }
}

// Needs each video's curve already in memory, loaded or measured, because its rotation helps name
// the destination folder. A video without one is skipped, and an ordinary failure costs only that
// video's view.
void _pasada_vistas(const Ruta& output_dir, const std::vector<std::string>& vp_strs, const Ruta& vistas) {
    for (const auto& vp : vp_strs) {
        try {
            const Ruta h = output_dir / CARPETA_PASADA / _pasada_hash(vp);
            const auto c = curva_pasada(vp);
            std::error_code ec;
            if (!c || !fs::is_directory(h, ec)) continue;
            const Ruta destino = vistas / curvas::carpeta_personas(vp, c->rot);
            plataforma::crear_carpetas(destino);
            plataforma::copiar_carpeta(h, destino);
        } catch (const plataforma::EnlaceEnProyecto&) {
            throw;
        } catch (const std::exception& ex) {
            tprint("  [Pasada] " + nombre_de(vp) + ": sin su vista (" + detail::fallo_texto(ex) + "); se lee de nuevo");
        }
    }
}

// The two flags choose by kind: vistas removes the folders, medido everything else. With vistas
// true and medido false, the people views go and the ".npz" archives stay. The closing unlinkat
// removes only an empty folder, so whatever was kept also keeps the folder.
void _pasada_borrar(const Ruta& output_dir, bool vistas, bool medido) {
    // Every entry removed from the folder's own descriptor, never by path: a link in the folder's place is the
    // project's damage and nothing it points at is listed or removed, an entry swapped for a link meanwhile is
    // removed as a link.
    const int proyecto = plataforma::abrir_carpeta(output_dir);
    if (proyecto < 0) return;
    struct Cerrar {
        int fd;
        ~Cerrar() { ::close(fd); }
    } cp{proyecto};
    const int fd = plataforma::abrir_carpeta(output_dir / CARPETA_PASADA);
    if (fd < 0) return;
    {
        Cerrar cc{fd};
        for (const std::string& n : plataforma::nombres_en(fd)) {
            struct stat st{};
            if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode) ? vistas : medido) plataforma::borrar_arbol_en(fd, n);
        }
    }
    ::unlinkat(proyecto, CARPETA_PASADA, AT_REMOVEDIR);
}

}  // namespace vion::rushscan
