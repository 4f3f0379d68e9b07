// The project record `proyecto.json`: creating, reading with its checks, and the small updates.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <set>
#include <system_error>

#include "core/escaneo.h"
#include "core/solo.h"
#include "core/proyecto/interno.h"

namespace vion::proyecto {

using eventos::ErrorMotor;
namespace fs = std::filesystem;

namespace detail {

// Both crear and actualizar write through here, so the record keeps one layout whoever wrote it
// last.
void escribir_registro(const fs::path& ruta, const Valor& v) {
    herramientas::OpcionesJson op;
    op.indent = 2;
    op.ensure_ascii = false;
    herramientas::escribir_json(ruta, v, op);
}

plataforma::Bloqueo cerrojo_registro(const fs::path& dir) {
    std::error_code ec;
    // leer is called only for the error it throws; its result is dropped. If the record has
    // appeared in the meantime, it returns and the lock is taken as usual.
    if (!fs::is_directory(dir, ec) || !fs::exists(dir / ARCHIVO, ec)) leer(dir);
    return plataforma::bloquear_archivo(dir / (std::string(ARCHIVO) + ".lock"));
}

// The lock lives until the return, so it spans reading, changing and writing. If `cambiar` throws,
// the record on disk stays as it was. `cambiar` must not call actualizar on the same folder, as
// that would ask for a lock already held.
Valor actualizar(const fs::path& dir, const std::function<void(Valor&)>& cambiar) {
    auto cerrojo = cerrojo_registro(dir);
    Valor p = leer(dir);
    cambiar(p);
    // What leer fills in, such as a missing `nombre` or `videos_total`, is written too, so the
    // first update makes those values permanent.
    escribir_registro(dir / ARCHIVO, p);
    return p;
}

Valor lista_textos(const std::vector<std::string>& v) {
    Valor l = Valor::lista();
    for (const auto& s : v) l.agregar(s);
    return l;
}

// Without `solo` there is nothing to check. Folders are compared as text, not as resolved paths,
// so "/v/cam/" does not match "/v/cam".
void solo_de_camaras(const std::optional<ListaSolo>& solo, const std::vector<std::string>& carpetas) {
    if (!solo) return;
    // A set, so the message names each folder once and in a fixed order.
    std::set<std::string> sobran;
    for (const auto& [c, archivos] : *solo)
        if (std::find(carpetas.begin(), carpetas.end(), c) == carpetas.end()) sobran.insert(c);
    if (sobran.empty()) return;
    throw std::invalid_argument("--solo de carpetas que no son cámaras: " +
                                herramientas::repr(lista_textos({sobran.begin(), sobran.end()})));
}

std::int64_t contar_videos(const std::vector<std::string>& carpetas) {
    // Each file once: a project made before folders inside others were refused may list one twice.
    std::set<Ruta> vistos;
    for (const auto& c : carpetas) {
        std::error_code ec;
        // A folder that is missing or cannot be examined adds nothing instead of failing the
        // count.
        if (!fs::is_directory(c, ec)) continue;
        for (const Ruta& v : _videos(c)) {
            // Resolving links and dots makes two routes to one file equal: a folder of 3 videos
            // listed twice gives 3, not 6. If resolving fails, the path as found is counted.
            const Ruta r = fs::weakly_canonical(v, ec);
            vistos.insert(ec ? v : r);
        }
    }
    return static_cast<std::int64_t>(vistos.size());
}

}  // namespace detail

namespace {

// Keeps the order and any repeats of the record; anything but a list gives no folders.
std::vector<std::string> carpetas_de(const Valor& camaras) {
    std::vector<std::string> out;
    if (!camaras.es_lista()) return out;
    for (const auto& c : camaras.elementos()) out.push_back(c.obtener("carpeta").texto_o(""));
    return out;
}

}  // namespace

std::vector<Ruta> _videos(const Ruta& carpeta) { return escaneo::get_video_files(carpeta); }

// Turns the file into a checked record, or throws an error that names the cause: folder gone, no
// record, damaged, or written under a newer contract. It never writes: the values it fills in
// exist only in the result until an update saves them.
Valor leer(const Ruta& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) throw sin_carpeta(dir);
    std::string bytes;
    try {
        bytes = detail::leer_bytes(dir / ARCHIVO);
    } catch (const fs::filesystem_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory) throw ErrorMotor("proyecto_inexistente");
        if (plataforma::registro_danado(e.code())) throw ErrorMotor("proyecto_danado");
        // Other failures, such as a denied permission, pass through unchanged: they do not show
        // that the record is missing or damaged.
        throw;
    }
    // Checked before parsing, so that bytes which are not UTF-8 are reported as damage.
    if (!plataforma::es_utf8(bytes)) throw ErrorMotor("proyecto_danado");
    Valor p;
    try {
        p = herramientas::json_leer(bytes);
    } catch (const herramientas::ErrorJson&) {
        throw ErrorMotor("proyecto_danado");
    }
    if (!p.es_mapa()) throw ErrorMotor("proyecto_danado");
    // A record without `contrato` is taken as one of the current contract. Lower numbers are
    // accepted and only higher ones refused.
    const Valor contrato = p.obtener("contrato", Valor(CONTRATO));
    if (!contrato.es_entero()) throw ErrorMotor("proyecto_danado");
    if (contrato.como_entero() > CONTRATO) throw ErrorMotor("proyecto_nuevo");
    const Valor camaras = p.obtener("camaras");
    if (!camaras.es_lista()) throw ErrorMotor("proyecto_danado");
    // After this loop every camera is a map with a text `carpeta` and a text `nombre`, which the
    // code further on relies on without checking again.
    for (const auto& c : camaras.elementos()) {
        if (!c.es_mapa() || !c.obtener("carpeta").es_texto() || !c.obtener("nombre").es_texto())
            throw ErrorMotor("proyecto_danado");
    }
    // Values the status and the table hand on to the page as they are, or add up: another type there is the
    // record's damage, named, never a fault of the reader nor a name the page cannot draw.
    if (const Valor* n = p.buscar("nombre"); n && !n->es_texto()) throw registro_danado(ARCHIVO, "nombre");
    // An absent count is fine, as it is worked out below. Zero passes; -1, 2.5 or a text is
    // damage.
    if (const Valor* v = p.buscar("videos_total"); v && !(v->es_entero() && v->como_entero() >= 0))
        throw registro_danado(ARCHIVO, "videos_total");
    // Only these two times are checked, and true, infinity or NaN is refused. A `tiempos` that is
    // not a map is let through; registrar_tiempo replaces it.
    if (const Valor* t = p.buscar("tiempos"); t && t->es_mapa())
        for (const char* k : {"analizar", "armar"})
            if (const Valor* x = t->buscar(k); x && !(x->es_numero() && !x->es_bool() && std::isfinite(x->como_real())))
                throw registro_danado(ARCHIVO, std::string("tiempos.") + k);
    // absoluta drops a trailing separator; without that, "/x/boda/" would give an empty name
    // instead of "boda".
    if (!p.contiene("nombre")) p.poner("nombre", detail::absoluta(dir).filename().string());
    // Reading has a side effect: each successful call hands the cameras on to the `solo` module.
    // It stands after the checks, so a malformed list never gets there.
    solo::registrar(camaras);
    const Valor audio = p.obtener("audio");
    const Valor audio_archivos = p.obtener("audio_archivos");
    // The loose audio files count only together with a non-empty `audio`. Here an item of the
    // wrong type is dropped, not reported as damage.
    if (audio.verdad() && audio_archivos.verdad() && audio.es_texto() && audio_archivos.es_lista()) {
        std::vector<std::string> archivos;
        for (const auto& a : audio_archivos.elementos())
            if (a.es_texto()) archivos.push_back(a.como_texto());
        solo::registrar_audio(audio.como_texto(), archivos);
    }
    // This scans the camera folders, so reading a record without the count costs more until some
    // update saves it.
    if (!p.contiene("videos_total")) p.poner("videos_total", detail::contar_videos(carpetas_de(camaras)));
    return p;
}

namespace detail {

void sin_nombres_del_programa(const fs::path& dir, const std::vector<std::string>& nombres,
                              const std::vector<std::string>& carpetas) {
    std::vector<fs::path> camaras;
    // Resolved once here, because guarda_camara compares real paths.
    for (const auto& c : carpetas) camaras.push_back(real(c));
    std::vector<std::string> ajenos;
    for (const auto& n : nombres) {
        // What the project writes whole under these names: a lock holds nothing of anyone's, and a folder that is
        // or holds a camera's is the footage itself, which no build writes into.
        const bool escrito = std::find(_DEL_PROGRAMA.begin(), _DEL_PROGRAMA.end(), n) != _DEL_PROGRAMA.end();
        // Only exact listed names stand in the way; temporaries and unreadable copies, which
        // _del_programa would also accept, do not.
        if (!escrito || n.ends_with(".lock")) continue;
        std::error_code ec;
        // The entry itself must be a folder: a link with one of these names is reported even if it
        // leads to a camera.
        if (fs::is_directory(fs::symlink_status(dir / n, ec)) && guarda_camara(dir / n, camaras)) continue;
        ajenos.push_back(n);
    }
    if (ajenos.empty()) return;
    std::string lista;
    for (const auto& n : ajenos) lista += (lista.empty() ? "" : ", ") + n;
    throw ErrorMotor("carpeta_con_archivos", Valor::mapa({{"carpeta", fs::path(dir).string()},
                                                          {"archivos", lista_textos(ajenos)},
                                                          {"nombres", lista}}));
}

}  // namespace detail

// Throws at the first audio file that belongs to a camera. A camera without loose files owns
// everything below its folder; one with loose files owns just those, so another file in the same
// folder is allowed.
void audio_fuera_de_camaras(const std::vector<std::string>& archivos, const ListaSolo& camaras,
                            std::string_view opcion) {
    for (const auto& a : archivos) {
        const fs::path f = detail::real(a);
        for (const auto& [carpeta, sueltos] : camaras) {
            bool suyo = false;
            if (sueltos.empty()) {
                const fs::path c = detail::real(carpeta);
                // Compared component by component: "/v/cam" owns "/v/cam/a.wav" but not
                // "/v/cam2/a.wav", which a plain text prefix would confuse. Passing both ends
                // keeps the walk within bounds when the file's path is the shorter one.
                suyo = std::mismatch(c.begin(), c.end(), f.begin(), f.end()).first == c.end();
            } else {
                for (const auto& s : sueltos) suyo = suyo || detail::real(s) == f;
            }
            if (suyo)
                throw std::invalid_argument(std::string(opcion) + ": el archivo '" + a + "' es de la cámara de '" +
                                            carpeta + "' (--camara)");
        }
    }
}

// Makes the folder if needed and writes a new record. The options are checked first, so a refused
// call leaves the disk as it was.
Valor crear(const Ruta& dir, const std::string& nombre, const std::vector<ParCamara>& camaras,
            const OpcionesCrear& op) {
    if (!paso(op.precision)) throw std::invalid_argument("precision: " + op.precision);
    std::vector<std::string> carpetas;
    for (const auto& [n, c] : camaras) carpetas.push_back(c);
    detail::solo_de_camaras(op.solo, carpetas);
    const bool hay_audio = op.audio && !op.audio->empty();
    if (!op.audio_archivos.empty() && !hay_audio) throw std::invalid_argument("--audio-archivos sin --audio");
    {
        ListaSolo de_camaras;
        // Pairs each camera with its loose files; an empty list tells audio_fuera_de_camaras that
        // the whole folder is the camera's.
        for (const auto& c : carpetas) {
            std::vector<std::string> sueltos;
            if (op.solo)
                for (const auto& [k, v] : *op.solo)
                    if (k == c) sueltos = v;
            de_camaras.emplace_back(c, sueltos);
        }
        audio_fuera_de_camaras(op.audio_archivos, de_camaras, "--audio-archivos");
    }

    std::error_code ec;
    Valor previo = Valor::lista();
    // A project made again keeps its first list of earlier content; listing the folder now would
    // count the project's own files as the user's, and descartar would then keep them. An existing
    // record that leer refuses stops the call here, before it is overwritten.
    if (fs::exists(dir / ARCHIVO, ec)) {
        Valor viejo = leer(dir);
        Valor cp = viejo.obtener("contenido_previo");
        if (cp.es_lista()) previo = cp.copia();
    } else if (fs::is_directory(dir, ec)) {
        std::vector<std::string> nombres;
        // Listed before the lock file is created; otherwise the lock would be recorded as earlier
        // content and descartar would leave it behind.
        for (const auto& e : fs::directory_iterator(dir)) nombres.push_back(e.path().filename().string());
        std::sort(nombres.begin(), nombres.end());
        detail::sin_nombres_del_programa(dir, nombres, carpetas);
        previo = detail::lista_textos(nombres);
    }
    fs::create_directories(dir);
    // Taken directly and not through cerrojo_registro, which throws when there is no record yet.
    // It is held until the function returns.
    auto cerrojo = plataforma::bloquear_archivo(dir / (std::string(ARCHIVO) + ".lock"));

    Valor lista = _nombres_unicos(camaras);
    for (auto& e : lista.elementos()) {
        if (!op.solo) break;
        for (const auto& [c, archivos] : *op.solo) {
            // A camera whose list is empty gets no `archivos` field at all.
            if (c == e["carpeta"].como_texto() && !archivos.empty()) {
                e.poner("archivos", detail::lista_textos(archivos));
                break;
            }
        }
    }
    // Built from nothing: of an earlier record only `contenido_previo` survives, so its times and
    // its `trabajo` are gone.
    Valor p = Valor::mapa();
    p.poner("contrato", CONTRATO);
    p.poner("nombre", nombre);
    p.poner("contenido_previo", previo);
    p.poner("camaras", lista);
    p.poner("dias", op.dias);
    p.poner("idioma", op.idioma);
    p.poner("secuencia", op.secuencia);
    p.poner("escalar", op.escalar);
    p.poner("editor", op.editor);
    p.poner("transcribir", op.transcribir);
    p.poner("discursos", op.discursos);
    p.poner("precision", op.precision);
    p.poner("previa", op.previa.verdad());
    p.poner("foco_personas", op.foco_personas.verdad());
    p.poner("audio_camara", op.audio_camara.verdad());
    p.poner("creado", plataforma::hora_local_iso());
    if (hay_audio) p.poner("audio", *op.audio);
    if (!op.audio_archivos.empty()) p.poner("audio_archivos", detail::lista_textos(op.audio_archivos));
    p.poner("tiempos", Valor::mapa());
    // Comes after the loop that adds `archivos`, so the cameras are registered with their loose
    // files.
    solo::registrar(lista);
    p.poner("videos_total", detail::contar_videos(carpetas));
    detail::escribir_registro(dir / ARCHIVO, p);
    return p;
}

// Adds to the time already noted for the command, so repeated runs accumulate: 12.3 plus 4.56 is
// stored as 16.9. Without a record it does nothing, whereas the other updates throw.
void registrar_tiempo(const Ruta& dir, std::string_view comando, double segundos) {
    std::error_code ec;
    if (!fs::exists(dir / ARCHIVO, ec)) return;
    detail::actualizar(dir, [&](Valor& p) {
        Valor* t = p.buscar("tiempos");
        // A missing or malformed map is replaced by an empty one, and below a previous value that
        // is not a number counts as 0.
        if (!t || !t->es_mapa()) t = &p.poner("tiempos", Valor::mapa());
        const double antes = t->obtener(comando).numero_o(0.0);
        t->poner(comando, herramientas::redondear(antes + segundos, 1));
    });
}

// Notes the state of a job under the calling process's own pid, so it has to be called from the
// process that does the work.
void marcar_trabajo(const Ruta& dir, std::string_view comando, std::string_view estado, std::optional<double> avance,
                    const Valor& error, bool rapido) {
    detail::actualizar(dir, [&](Valor& p) {
        Valor t = Valor::mapa();
        t.poner("comando", comando);
        t.poner("estado", estado);
        t.poner("pid", static_cast<std::int64_t>(::getpid()));
        const double ahora = plataforma::ahora();
        t.poner("inicio", herramientas::redondear(ahora));
        t.poner("desde", plataforma::hora_local_iso());
        // Progress of exactly 0 is left out, just like no progress at all; 0.123456 is stored as
        // 0.1235.
        if (avance && *avance != 0.0) t.poner("global", herramientas::redondear(*avance, 4));
        if (error.verdad()) t.poner("error", error);
        if (rapido) t.poner("rapido", true);
        // What names this very process, so that a later process with the same number is never taken for it.
        if (const auto id = identidad_proceso(::getpid())) {
            t.poner("inicio_ticks", id->ticks);
            t.poner("arranque", id->arranque);
        }
        // Replaces the whole entry, so an `error`, `global` or `rapido` of the previous state
        // disappears unless it is given again.
        p.poner("trabajo", t);
    });
}

// Merges at the top level only: a field given here replaces the old one entirely, nested maps
// included, and the others stay. If `campos` is not a map nothing is merged, yet the record is
// still rewritten.
void anotar(const Ruta& dir, const Valor& campos) {
    detail::actualizar(dir, [&](Valor& p) {
        if (!campos.es_mapa()) return;
        for (const auto& [k, v] : campos.entradas()) p.poner(k, v);
    });
}

void olvidar(const Ruta& dir, std::string_view campo) {
    detail::actualizar(dir, [&](Valor& p) { p.borrar(campo); });
}

// Returns the folders as the record spells them, in camera order. A path that now leads to a file,
// or cannot be examined, counts as missing too.
std::vector<std::string> faltantes(const Valor& p) {
    std::vector<std::string> out;
    for (const auto& c : carpetas_de(p.obtener("camaras"))) {
        std::error_code ec;
        if (!fs::is_directory(c, ec)) out.push_back(c);
    }
    return out;
}

// Returns the error for the caller to throw, and chooses between an absent disk and a moved
// project.
ErrorMotor sin_carpeta(const Ruta& dir) {
    // udisks removes the mount folder on unmount, so a disk folder that is not mounted (or gone) is the disk.
    const fs::path disco = detail::carpeta_de_disco(detail::real(dir));
    // For "/mnt/x/boda" the disk folder is "/mnt/x": if nothing is mounted there, the disk is what
    // is missing; if it is mounted, only the project has gone. A path outside the disk folders
    // gives an empty `disco` and counts as moved.
    if (!disco.empty() && !detail::es_punto_de_montaje(disco)) return ErrorMotor("disco_proyecto");
    return ErrorMotor("proyecto_movido");
}

}  // namespace vion::proyecto
