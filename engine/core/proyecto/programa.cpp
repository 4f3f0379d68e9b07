// Which names in a project folder are the program's and which the user's; cancelling a project.
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "core/proyecto/interno.h"
#include "core/plataforma.h"

namespace vion::proyecto {

namespace fs = std::filesystem;

namespace {

// Exact, case-sensitive lookup; the array length is deduced, so the program's and the user's lists
// can both be passed whatever their sizes.
template <size_t N>
bool en(const std::array<std::string_view, N>& lista, std::string_view nombre) {
    return std::find(lista.begin(), lista.end(), nombre) != lista.end();
}

// An empty text is no number. Only ASCII digits count here, unlike es_vista_del_motor, which takes
// the digits of any script.
bool solo_cifras(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// NAME.ilegible-<epoch>: the copy a writer keeps of an unreadable file; the base NAME, or empty.
std::string_view base_ilegible(std::string_view nombre) {
    constexpr std::string_view MARCA = ".ilegible-";
    // The last marker decides, so "a.ilegible-1.ilegible-2" has the base "a.ilegible-1", which
    // must itself be a listed name to be recognised.
    auto pos = nombre.rfind(MARCA);
    if (pos == std::string_view::npos || !solo_cifras(nombre.substr(pos + MARCA.size()))) return {};
    // The result is a view into `nombre` and lives no longer than it. A name that starts with the
    // marker gives an empty base, which callers treat as no match.
    return nombre.substr(0, pos);
}

// Names that were in the folder before it became a project. A missing or malformed list gives an
// empty set, and items that are not texts are skipped.
std::set<std::string> previo_de(const Valor& p) {
    std::set<std::string> out;
    const Valor cp = p.obtener("contenido_previo");
    if (cp.es_lista())
        for (const auto& n : cp.elementos())
            if (n.es_texto()) out.insert(n.como_texto());
    return out;
}

std::vector<fs::path> camaras_reales(const Valor& p) {
    std::vector<fs::path> out;
    const Valor cams = p.obtener("camaras");
    if (cams.es_lista())
        for (const auto& c : cams.elementos()) out.push_back(detail::real(c.obtener("carpeta").texto_o("")));
    return out;
}

// A sorted snapshot of the top-level names, so callers may delete entries while looping over it. A
// missing folder gives an empty list; one that exists but cannot be listed throws.
std::vector<std::string> nombres_en(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(dir, ec)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// Accepts prefix, digits and ".jpg", with or without a leading "._": "vista-12.jpg" leaves
// "12.jpg", then "12", and passes. Without a known prefix `resto` stays empty and fails the length
// test.
bool es_vista_del_motor(std::string_view nombre) {
    if (nombre.starts_with("._")) nombre.remove_prefix(2);
    std::string_view resto;
    for (std::string_view w : {"vista-", "hoja-", "mosaico-"})
        if (nombre.starts_with(w)) resto = nombre.substr(w.size());
    // Five bytes are the four of ".jpg" plus at least one for a digit, so "vista-.jpg" is refused
    // and the loop below has something to check.
    if (resto.size() < 5 || !resto.ends_with(".jpg")) return false;
    resto.remove_suffix(4);
    // One or more decimal digits of any script, as a Unicode \d.
    const auto* b = reinterpret_cast<const unsigned char*>(resto.data());
    int32_t i = 0, n = static_cast<int32_t>(resto.size());
    while (i < n) {
        UChar32 c;
        // Advances `i` by a whole code point, so a digit of several bytes is tested as one
        // character.
        U8_NEXT(b, i, n, c);
        if (!herramientas::es_digito(c)) return false;
    }
    return true;
}

// Four forms count: a listed name, a temporary of one, a lock, and an unreadable copy of one. A
// name ending in ".tmp" is settled by the temporary test alone.
bool _del_programa(std::string_view nombre) {
    if (en(_DEL_PROGRAMA, nombre)) return true;
    if (nombre.ends_with(".tmp"))
        return std::any_of(_DEL_PROGRAMA.begin(), _DEL_PROGRAMA.end(),
                           [&](std::string_view d) { return herramientas::es_temporal_de(nombre, d); });
    if (nombre.ends_with(".lock")) {
        // Five is the length of ".lock". The lock of a user's file belongs to the program too,
        // hence the search in both lists.
        auto base = nombre.substr(0, nombre.size() - 5);
        if (en(_DEL_PROGRAMA, base) || en(_DEL_USUARIO, base)) return true;
    }
    auto base = base_ilegible(nombre);
    return !base.empty() && en(_DEL_PROGRAMA, base);
}

// Temporaries and locks are left out here, since _del_programa claims them.
bool _del_usuario(std::string_view nombre) {
    if (en(_DEL_USUARIO, nombre)) return true;
    auto base = base_ilegible(nombre);
    return !base.empty() && en(_DEL_USUARIO, base);
}

// Paths of the entries that belong to the project, both program's and user's, in name order.
// Whatever was there before the project is left out.
std::vector<Ruta> _propios(const Ruta& dir, const Valor& p) {
    const auto previo = previo_de(p);
    const auto camaras = camaras_reales(p);
    std::vector<Ruta> out;
    for (const auto& nombre : nombres_en(dir)) {
        std::string_view lista = nombre;
        if (lista.starts_with("._")) lista.remove_prefix(2);
        // The earlier content is matched by the full name, the lists by the name without "._", so
        // a "._" companion follows the file it goes with.
        if (previo.count(nombre) || (!_del_programa(lista) && !_del_usuario(lista))) continue;
        const fs::path ruta = dir / nombre;
        std::error_code ec;
        // The status is that of the entry itself: a real folder that is or holds a camera is
        // skipped, while a link to one is still listed as a link.
        if (fs::is_directory(fs::symlink_status(ruta, ec)) && detail::guarda_camara(ruta, camaras)) continue;
        out.push_back(ruta);
    }
    return out;
}

void barrer_temporales(const Ruta& dir_) {
    const fs::path dir(dir_);
    std::vector<fs::path> archivos;
    std::error_code ec;
    // A listing error ends the loop without throwing, and the files gathered so far are still
    // swept.
    for (fs::directory_iterator it(dir, ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        std::error_code ec2;
        // is_directory follows links, so the second test is needed to keep a linked folder from
        // being entered.
        if (!it->is_directory(ec2) || it->is_symlink(ec2)) {
            archivos.push_back(it->path());
            continue;
        }
        // Inside the program's own folders only: a user's folder beside them is never searched.
        if (!en(_DEL_PROGRAMA, n)) continue;
        for (fs::recursive_directory_iterator r(it->path(), ec2), rfin; !ec2 && r != rfin; r.increment(ec2))
            if (!r->is_directory(ec2)) archivos.push_back(r->path());
    }
    herramientas::barrer_temporales(archivos);
}

// Deletes what the program made, keeps the rest, and returns the settings with the names that
// stayed. leer comes first, so a folder without a readable record throws before anything is
// deleted.
Valor descartar(const Ruta& dir_, Bloqueo* tomado) {
    const fs::path dir(dir_);
    Valor p = leer(dir);
    const auto previo = previo_de(p);
    const auto camaras = camaras_reales(p);
    // The caller's job lock stays until everything else is gone: no job can start on the folder in between.
    const std::string propio = tomado ? tomado->path.filename().string() : std::string();
    // Named before the catalogue that names them goes.
    const std::set<std::string> nombrados = _nombrados(dir);
    // The program folders kept for the user's files in them, with those files: not looked at again.
    std::map<std::string, std::vector<std::string>> conservadas;
    // With 300 ms before each pass but the first, the waiting adds up to at most 3.3 s on Windows
    // and 0.6 s elsewhere.
    constexpr int PASADAS = plataforma::windows() ? 12 : 3;
    for (int pasada = 0; pasada < PASADAS; ++pasada) {
        std::vector<std::string> borrar;
        // Listed afresh on each pass, so what could not go earlier is tried again. Names that only
        // _del_usuario knows are not taken.
        for (const auto& n : nombres_en(dir))
            if (!previo.count(n) && _del_programa(n) && n != propio && !conservadas.count(n)) borrar.push_back(n);
        if (borrar.empty()) break;
        // Files still held open get a moment to be let go.
        if (pasada > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const auto& n : borrar) {
            const fs::path ruta = dir / n;
            struct stat st{};
            // lstat does not follow links, so a link to a folder is unlinked and its target stays
            // untouched.
            if (::lstat(ruta.c_str(), &st) != 0) continue;
            if (!S_ISDIR(st.st_mode)) {
                // An entry that vanished meanwhile is no failure; any other error stops the
                // cancelling with part of the folder already deleted.
                if (::unlink(ruta.c_str()) != 0 && errno != ENOENT)
                    throw fs::filesystem_error("descartar", ruta, std::error_code(errno, std::generic_category()));
            } else if (!detail::guarda_camara(ruta, camaras)) {
                // Only what the program wrote there: a file of the user's inside stays, and the folder with it.
                std::vector<std::string> ajenos;
                // Only a folder with files of others in it is remembered; one that failed without
                // naming any is tried again on the next pass.
                if (!_vaciar_carpeta(dir, n, nombrados, ajenos) && !ajenos.empty()) conservadas[n] = std::move(ajenos);
            }
        }
    }
    // Must come before the listing below, which is to show the folder as it is once the lock has
    // been let go.
    if (tomado) tomado->liberar();
    const auto quedan = nombres_en(dir);
    std::error_code ec;
    // The folder goes only if it is empty and held nothing before the project. An entry that
    // appears just before rmdir, or a folder already gone, is tolerated.
    if (quedan.empty() && previo.empty() && fs::exists(dir, ec) && ::rmdir(dir.c_str()) != 0 && errno != ENOTEMPTY &&
        errno != EEXIST && errno != ENOENT)
        throw fs::filesystem_error("descartar", dir, std::error_code(errno, std::generic_category()));
    Valor quedaron = Valor::lista();
    for (const auto& n : quedan) {
        if (previo.count(n)) continue;
        // A kept folder is reported through the user's files found in it, not by its own name.
        if (const auto it = conservadas.find(n); it != conservadas.end())
            for (const auto& a : it->second) quedaron.agregar(a);
        else
            quedaron.agregar(n);
    }
    // Built from the record read at the start, since the file may be gone by now. The defaults
    // stand in for fields the record lacks; leer has already ensured `nombre` and `camaras`.
    Valor r = Valor::mapa();
    r.poner("nombre", p["nombre"]);
    r.poner("camaras", p["camaras"]);
    r.poner("idioma", p.obtener("idioma", "es"));
    r.poner("escalar", p.obtener("escalar", true));
    r.poner("secuencia", p.obtener("secuencia", "auto"));
    r.poner("transcribir", p.obtener("transcribir", true));
    r.poner("discursos", p.obtener("discursos", true));
    r.poner("quedaron", quedaron);
    return r;
}

}  // namespace vion::proyecto
