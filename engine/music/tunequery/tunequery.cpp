// The video site through yt-dlp: flat listings of searches and mixes, downloads, and loudness normalisation.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <set>
#include <system_error>

#include "core/config.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "core/pool.h"
#include "music/tunequery.h"
#include "music/tunequery/interno.h"

namespace fs = std::filesystem;

namespace vion::tunequery {

namespace detail {
// Atomic because pool workers may read it while a test stores another value. Each conversion loads
// it when its order is built, so a change does not affect a child already started.
std::atomic<double> limite_normalizar_s{LIMITE_NORMALIZAR_S};
}  // namespace detail

namespace {

// One mutex for both standard output and standard error, so progress lines and warnings from the
// pool's workers never mix within a line. Being a local static, it is built on first use, and the
// language makes that step thread-safe.
std::mutex& salida() {
    static std::mutex m;
    return m;
}

// One whole progress line on standard output, flushed at once.
void linea(const std::string& texto) {
    std::lock_guard<std::mutex> l(salida());
    std::cout << texto << std::endl;
}

void avisar(const std::string& texto) {
    std::lock_guard<std::mutex> l(salida());
    std::cerr << "WARNING tunequery: " << texto << std::endl;
}

// The reason of a failed child: its last non-blank line of error output, else its exit status.
std::string motivo(const plataforma::Resultado& r, const std::string& programa) {
    // Checked first, because a child stopped at its time limit may have left unrelated error
    // output. The duration is cut to whole seconds, so 120.4 is reported as 120.
    if (r.agotado) return programa + ": tiempo agotado tras " + std::to_string(static_cast<int>(r.duracion_s)) + " s";
    const std::string err = herramientas::recortar(plataforma::utf8_con_reemplazo(r.errores));
    // The text is trimmed beforehand so that trailing blank lines do not count. "a\nb\n\n" becomes
    // "a\nb", and the last break then stands just before "b".
    const std::size_t p = err.rfind('\n');
    const std::string ultima = herramientas::recortar(p == std::string::npos ? err : err.substr(p + 1));
    if (!ultima.empty()) return ultima;
    return programa + " terminó con código " + std::to_string(r.codigo);
}

// The JSON answer of a flat listing; any failure throws.
Valor listar(const std::string& objetivo, const std::vector<std::string>& opciones) {
    // No user configuration file can change the fixed options.
    std::vector<std::string> args{"yt-dlp", "--ignore-config", "--quiet", "--no-warnings", "--flat-playlist", "-J"};
    args.insert(args.end(), opciones.begin(), opciones.end());
    // Everything after "--" is positional to yt-dlp, so a target that begins with a dash is not
    // read as an option. Extra options must therefore be inserted before this point.
    args.push_back("--");
    args.push_back(objetivo);
    const plataforma::Resultado r = plataforma::ejecutar(args, LIMITE_LISTADO_S);
    if (!r.ok()) throw std::runtime_error(motivo(r, "yt-dlp"));
    return herramientas::json_leer(r.salida);
}

// The listing's entries that are non-empty maps with a non-empty id.
std::vector<Valor> entradas(const Valor& respuesta) {
    std::vector<Valor> r;
    const Valor es = respuesta.obtener("entries");
    // An answer without an entries list counts as an empty listing, not as a failure.
    if (!es.es_lista()) return r;
    for (const Valor& e : es.elementos()) {
        if (!e.es_mapa() || e.vacio()) continue;
        if (!e.obtener("id").verdad()) continue;
        r.push_back(e);
    }
    return r;
}

// An id that is not text is turned into text here. Comparisons, duplicate checks and file names
// must all use this one form, or the same video could count as two.
std::string texto_id(const Valor& v) { return v.es_texto() ? v.como_texto() : herramientas::str(v); }

// A field that is non-empty (present, not null, true), else none.
std::optional<Valor> lleno(const Valor& e, std::string_view clave) {
    const Valor* v = e.buscar(clave);
    if (v && v->verdad()) return *v;
    return std::nullopt;
}

// A missing, null, empty or zero field reads as 0.0. Numeric text is accepted, so "212.5" gives
// 212.5, while text that does not parse, a list or a map reaches the throw at the end.
double real_de(const Valor& e, std::string_view clave) {
    const auto v = lleno(e, clave);
    if (!v) return 0.0;
    if (v->es_numero() || v->es_bool()) return v->como_real();
    if (v->es_texto())
        if (auto x = herramientas::a_real(v->como_texto())) return *x;
    throw std::invalid_argument(std::string(clave) + " no es un número: " + herramientas::repr(*v));
}

std::int64_t entero_de(const Valor& e, std::string_view clave) {
    const double x = real_de(e, clave);
    // Converting infinity or NaN to an integer is undefined behaviour, so both are refused before
    // the cast. The fraction is dropped towards zero: 12.9 becomes 12.
    if (!std::isfinite(x)) throw std::invalid_argument(std::string(clave) + " no es finito");
    return static_cast<std::int64_t>(std::trunc(x));
}

// The "file:" prefix makes ffmpeg take the rest as a plain path. Without it, a name containing a
// colon could be read as a protocol, and one starting with a dash as an option.
std::string ffmpeg_texto(const fs::path& p) { return "file:" + fs::absolute(p).string(); }

// The address a download fetches: the entry's own when it is https on the site, else the id's watch address.
std::string url_de_descarga(const Valor& e, const std::string& id) {
    const std::string url = e.obtener("url").texto_o("");
    // The closing slash is part of the comparison, so a host that merely begins with the site's
    // name does not match. When the setting itself is not https, no entry's own address is used
    // and the id decides.
    const std::string prefijo = sitio() + "/";
    if (url.rfind(prefijo, 0) == 0 && prefijo.rfind("https://", 0) == 0) return url;
    return watch_url(id);
}

}  // namespace

std::string sitio() {
    const char* v = std::getenv("VION_SITIO_VIDEO");
    // A variable that is set but empty counts as unset. The environment is read again on each
    // call, so nothing here is cached.
    std::string s = v && *v ? v : "https://www.youtube.com";
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

std::string watch_url(const std::string& id) { return sitio() + "/watch?v=" + id; }
std::string mix_url(const std::string& id) { return watch_url(id) + "&list=RD" + id; }

bool id_valido(const std::string& id) {
    if (id.empty()) return false;
    // The ranges are spelled out so that the result does not depend on the locale. With dots and
    // slashes excluded, id + ".m4a" is always a single name inside the output folder and cannot
    // climb out of it.
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// ---- The bare interface ----

std::vector<Valor> MusicSource::search_and_download(const std::vector<std::string>&, const fs::path&, int, int,
                                                    const std::optional<std::vector<std::string>>&, int, int) {
    // The interface's methods throw instead of being pure virtual, so a catalogue may implement
    // only those it supports and still be instantiated.
    throw NoImplementado();
}
std::vector<Valor> MusicSource::search_metadata(const std::vector<std::string>&, int) { throw NoImplementado(); }
std::vector<Valor> MusicSource::download_entries(const std::vector<Valor>&, const fs::path&) {
    throw NoImplementado();
}
std::vector<Valor> MusicSource::mix_entries(const std::string&, int) { throw NoImplementado(); }

// ---- Listings ----

Valor YouTubeSource::_shape_entry(const Valor& e, const std::string& query) {
    const std::string id = texto_id(e.obtener("id"));
    auto texto = [&](std::string_view k) -> std::optional<std::string> {
        // A field that is null or empty counts as absent, so the fallbacks below also replace an
        // empty title or address, not just a missing one.
        const auto v = lleno(e, k);
        if (!v) return std::nullopt;
        return v->es_texto() ? v->como_texto() : herramientas::str(*v);
    };
    Valor r = Valor::mapa();
    r["id"] = id;
    r["title"] = texto("title").value_or(id);
    // Uploader and channel stand in for each other. An entry with only a channel gets that name in
    // both fields, and one with neither gets two empty strings.
    r["uploader"] = texto("uploader").value_or(texto("channel").value_or(""));
    r["channel"] = texto("channel").value_or(texto("uploader").value_or(""));
    r["url"] = texto("url").value_or(watch_url(id));
    r["duration"] = real_de(e, "duration");
    r["view_count"] = entero_de(e, "view_count");
    r["query"] = query;
    return r;
}

std::vector<Valor> YouTubeSource::search_metadata(const std::vector<std::string>& queries, int per_query) {
    linea("Buscando (metadata): " + std::to_string(queries.size()) + " queries en paralelo…");
    pool::Opciones o;
    o.trabajadores = 8;
    // Each worker returns its own vector, so no list is shared between threads and no lock is
    // needed. The parts are joined only after the pool has finished.
    const std::vector<std::vector<Valor>> partes = pool::mapear(
        queries,
        [&](const std::string& q) {
            Valor respuesta;
            try {
                // The count is part of the search prefix: 20 results for "vals" are asked for as
                // "ytsearch20:vals". Only this call is inside the try, so a failed search costs
                // its own query alone, while an unreadable number met later in _shape_entry still
                // throws.
                respuesta = listar("ytsearch" + std::to_string(per_query) + ":" + q, {"--no-playlist"});
            } catch (const std::exception& e) {
                avisar("Search failed \"" + q + "\": " + e.what());
                return std::vector<Valor>{};
            }
            std::vector<Valor> r;
            for (const Valor& e : entradas(respuesta)) r.push_back(_shape_entry(e, q));
            return r;
        },
        o);
    // Duplicates are kept: a video found by two queries appears twice, each time with its own
    // query text. Callers that need distinct videos must filter by id.
    std::vector<Valor> todo;
    for (const auto& p : partes) todo.insert(todo.end(), p.begin(), p.end());
    return todo;
}

std::vector<Valor> YouTubeSource::mix_entries(const std::string& video_id, int n) {
    Valor respuesta;
    try {
        // One more than n is requested because a mix normally includes the video it was built
        // from, which the loop below drops. For n = 25 the range is "1-26".
        respuesta = listar(mix_url(video_id), {"--playlist-items", "1-" + std::to_string(n + 1)});
    } catch (const std::exception& e) {
        // An unavailable mix is reported as progress, not as a warning, and gives an empty list,
        // so the caller goes on without it.
        linea("  Mix no disponible para " + video_id + " (" + e.what() + ")");
        return {};
    }
    std::vector<Valor> r;
    for (const Valor& e : entradas(respuesta))
        if (texto_id(e.obtener("id")) != video_id) r.push_back(_shape_entry(e, "mix:" + video_id));
    return r;
}

// ---- Downloads ----

namespace {

// A download's own folder: yt-dlp writes by name and follows links, so it never writes into the project's
// music_candidates/ (which may be a link, or have one swapped in meanwhile), only into this folder, private to
// the user (mkdtemp: mode 0700) outside the project. The normalised copy goes into music_candidates/ through
// the opener. Removed with what it holds.
class CarpetaDescarga {
public:
    CarpetaDescarga() {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string plantilla = (base / ("vion-descarga-" + std::to_string(::getpid()) + "-XXXXXX")).string();
        // mkdtemp writes the final name over the six X characters, which is why it needs the
        // string's own mutable buffer. On failure the constructor throws, so the destructor does
        // not run and there is nothing to remove.
        if (::mkdtemp(plantilla.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "carpeta de descarga en " + base.string());
        ruta_ = plantilla;
    }
    ~CarpetaDescarga() {
        std::error_code ec;
        // The overload with an error code is used because a destructor may run while an exception
        // is unwinding, and a second one would end the program. A failed removal just leaves the
        // folder behind.
        fs::remove_all(ruta_, ec);
    }
    // Two copies would own the same folder, and the first one destroyed would delete it under the
    // other.
    CarpetaDescarga(const CarpetaDescarga&) = delete;
    CarpetaDescarga& operator=(const CarpetaDescarga&) = delete;
    const fs::path& ruta() const { return ruta_; }

private:
    fs::path ruta_;
};

}  // namespace

// Runs yt-dlp, which prints the final path of the file once it is in place. That printed path is
// then checked against the folder before it is returned. Every std::exception on the way ends as a
// warning and an empty result, so one bad song does not stop a batch.
std::optional<fs::path> YouTubeSource::_download(const std::string& url, const fs::path& out_dir) {
    // The folder goes through -P: a "%" in its name is never read as a template field.
    const std::vector<std::string> args{"yt-dlp",
                                        "--ignore-config",
                                        "--quiet",
                                        "--no-warnings",
                                        "--no-playlist",
                                        "--no-progress",
                                        "-f",
                                        "bestaudio[ext=m4a]/bestaudio",
                                        "-P",
                                        out_dir.string(),
                                        "-o",
                                        "%(id)s.raw.%(ext)s",
                                        "-N",
                                        "4",
                                        "--print",
                                        "after_move:filepath",
                                        "--no-simulate",
                                        "--",
                                        url};
    try {
        const plataforma::Resultado r = plataforma::ejecutar(args, LIMITE_DESCARGA_S);
        if (!r.ok()) throw std::runtime_error(motivo(r, "yt-dlp"));
        std::string ruta;
        std::size_t desde = 0;
        const std::string& s = r.salida;
        // Keeps the last non-blank line, since other output may come before the path. A final line
        // without a newline is handled by taking the end of the text as its break.
        while (desde < s.size()) {
            std::size_t fin = s.find('\n', desde);
            if (fin == std::string::npos) fin = s.size();
            const std::string l = herramientas::recortar(s.substr(desde, fin - desde));
            if (!l.empty()) ruta = l;
            desde = fin + 1;
        }
        if (ruta.empty()) throw std::runtime_error("yt-dlp no dio el archivo descargado");
        // Only a file it left in its folder is taken, never a link.
        std::error_code ec;
        // The folders are compared as text, without resolving links, so out_dir must be written as
        // yt-dlp prints it and without a trailing slash. symlink_status looks at the name itself:
        // a link, or a name that does not exist, is not a regular file and is refused.
        if (fs::path(ruta).lexically_normal().parent_path() != out_dir.lexically_normal() || !fs::is_regular_file(fs::symlink_status(ruta, ec)))
            throw std::runtime_error("no existe el archivo descargado " + ruta);
        return fs::path(ruta);
    } catch (const std::exception& e) {
        avisar("Download failed " + url + ": " + e.what());
        return std::nullopt;
    }
}

bool YouTubeSource::_normalize(const fs::path& raw, const fs::path& norm) {
    if (!normalize_audio(raw, norm)) return false;
    try {
        // The normalised file is already in place here, so failing to delete the raw one does not
        // turn success into failure. In the download paths the temporary folder's destructor makes
        // another attempt.
        plataforma::quitar_archivo(raw);
    } catch (const std::system_error&) {
    }
    return true;
}

void barrer_normalizadas(const fs::path& carpeta) {
    std::error_code ec;
    // A folder that is missing or cannot be read sets the error code, and the loop then does not
    // run. An error while advancing ends the sweep early in the same way.
    for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string nombre = it->path().filename().string();
        const std::string ext = it->path().extension().string();
        if (!nombre.starts_with(".") || ext.empty() || nombre.size() <= ext.size()) continue;
        // Without its extension the name is a writer's temporary, ".<stem>.<pid>-<n>.tmp", whose digits name it.
        const std::string sin_ext = nombre.substr(0, nombre.size() - ext.size());
        // For ".abc.4242-7.tmp.m4a" the extension is cut first, leaving ".abc.4242-7.tmp", from
        // which the process number 4242 is read.
        const auto pid = herramientas::pid_de_temporal(sin_ext);
        // The limit of ten digits keeps the number within the range of stoll.
        if (!pid || pid->empty() || pid->size() > 10 || sin_ext.find('-') == std::string::npos) continue;
        try {
            plataforma::sondear_pid(std::stoll(*pid));
            continue;  // its writer runs
        } catch (const std::system_error& e) {
            // Only ESRCH proves that the process is gone. Other errors, such as lacking permission
            // to signal it, may mean that it still runs, so its file stays.
            if (e.code().value() != ESRCH) continue;
        } catch (const std::exception&) {
            continue;
        }
        std::error_code e2;
        if (!fs::is_regular_file(fs::symlink_status(it->path(), e2))) continue;
        try {
            plataforma::quitar_archivo(it->path());
        } catch (const std::exception&) {
        }
    }
}

// ffmpeg writes into an already open temporary, and the target name is touched only after it
// exits. A false result means this song could not be converted, while an exception reports a time
// limit, a failure to start the child, a refused link or a failed final rename.
bool normalize_audio(const fs::path& raw, const fs::path& norm) {
    // A unique temporary beside the target, with its extension (the container follows it), renamed onto it only
    // once whole: a stopped conversion never leaves a file under the name later calls take as done.
    const fs::path carpeta = norm.has_parent_path() ? norm.parent_path() : fs::path(".");
    fs::path tmp;
    const std::vector<std::string> args{herramientas::ruta("ffmpeg"),
                                        "-nostdin",
                                        "-y",
                                        "-i",
                                        ffmpeg_texto(raw),
                                        "-vn",
                                        "-af",
                                        "loudnorm=I=" + std::to_string(LUFS_TARGET) + ":TP=-1.5:LRA=11",
                                        "-ar",
                                        "44100",
                                        "-c:a",
                                        "aac",
                                        "-b:a",
                                        "192k",
                                        // The container the extension names, said: the encoder is handed the file
                                        // opened here, where a link is refused, never its name.
                                        "-f",
                                        norm.extension() == ".m4a" ? std::string("ipod")
                                                                   : norm.extension().string().substr(
                                                                         norm.has_extension() ? 1 : 0),
                                        std::string("file:") + plataforma::ARCHIVO_HEREDADO};
    // Cleaning up must not hide the real outcome, so a failed removal is ignored and the original
    // result or exception goes on to the caller.
    auto quitar = [](const fs::path& p) {
        try {
            plataforma::quitar_archivo(p);
        } catch (const std::system_error&) {
        }
    };
    plataforma::Resultado r;
    int fd = -1;
    try {
        // Made new under a name no one can plant ahead.
        auto nuevo = plataforma::crear_nuevo(
            [&](const std::string& sello) {
                // With stem "abc" and stamp "4242-7" the name is ".abc.4242-7.tmp.m4a".
                // barrer_normalizadas recognises leftovers by this exact shape, so the two must
                // change together.
                return carpeta / ("." + norm.stem().string() + "." + sello + ".tmp" + norm.extension().string());
            },
            O_WRONLY);
        fd = nuevo.fd;
        tmp = std::move(nuevo.ruta);
    } catch (const plataforma::EnlaceEnProyecto&) {
        // A link found in the path goes to the caller as an exception. Other system errors while
        // creating the temporary, such as a full disk, only cost this song.
        throw;
    } catch (const std::system_error& e) {
        avisar("loudnorm failed for " + raw.string() + ": " + e.what());
        return false;
    }
    try {
        plataforma::Orden orden;
        orden.argumentos = args;
        orden.limite_s = detail::limite_normalizar_s.load();
        // The child writes through this descriptor, which the last argument names. The parent
        // keeps its own copy and must close it on both the normal and the exception path.
        orden.archivo = fd;
        r = plataforma::ejecutar(orden);
    } catch (...) {
        ::close(fd);
        quitar(tmp);
        throw;
    }
    ::close(fd);
    // Tested before the exit code, because a child stopped at its limit has no meaningful one.
    // This path throws and leaves any existing file under the target name alone.
    if (r.agotado) {
        quitar(tmp);
        throw std::runtime_error("ffmpeg: tiempo agotado (" + herramientas::repr_real(detail::limite_normalizar_s) +
                                 " s) normalizando " + raw.string());
    }
    if (r.codigo != 0) {
        quitar(tmp);
        const std::string& err = r.errores;
        // Keeps the last 300 bytes, where ffmpeg states its reason. The cut may fall inside a
        // multi-byte character, so the replacement of invalid UTF-8 must come after it.
        const std::string cola = err.size() > 300 ? err.substr(err.size() - 300) : err;
        avisar("loudnorm failed for " + raw.string() + ": " + plataforma::utf8_con_reemplazo(cola));
        // An older file under the target name goes too. Otherwise the existence checks in the
        // download methods would take it as the finished song.
        quitar(norm);
        return false;
    }
    try {
        // The temporary lies in the target's own folder, so the move stays on one file system and
        // needs no copying.
        plataforma::reemplazar(tmp, norm);
    } catch (...) {
        quitar(tmp);
        throw;
    }
    return true;
}

std::vector<Valor> YouTubeSource::download_entries(const std::vector<Valor>& entries, const fs::path& out_dir) {
    plataforma::crear_carpetas(out_dir);
    // An id met twice is handled at its first place only: both would write the same two files.
    std::vector<bool> primera(entries.size(), true);
    {
        // The marks are computed before the workers start and only read afterwards, so they need
        // no lock. Ids a, b, a give true, true, false.
        std::set<std::string> vistos;
        for (std::size_t i = 0; i < entries.size(); ++i)
            primera[i] = vistos.insert(texto_id(entries[i].obtener("id"))).second;
    }
    std::vector<std::size_t> indices(entries.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
    pool::Opciones o;
    // At least one worker and at most four: 0 entries give 1, 3 give 3 and 9 give 4.
    o.trabajadores = static_cast<int>(std::min<std::size_t>(4, std::max<std::size_t>(1, entries.size())));
    const std::vector<std::optional<Valor>> hechos = pool::mapear(
        indices,
        [&](std::size_t i) -> std::optional<Valor> {
            if (!primera[i]) return std::nullopt;
            const Valor& e = entries[i];
            const std::string id = texto_id(e.obtener("id"));
            if (!id_valido(id)) return std::nullopt;
            const fs::path norm = out_dir / (id + ".m4a");
            std::error_code ec;
            // A file already under the final name is taken as done, which is why normalize_audio
            // must never leave a partial one there. Neither yt-dlp nor ffmpeg runs in that case.
            if (!fs::exists(norm, ec)) {
                const Valor* t = e.buscar("title");
                linea("  Descargando: " + (t ? herramientas::str(*t) : id));
                // Must stay alive until _normalize has read the raw file. It is removed at the end
                // of this block, on the early returns and on exceptions as well.
                const CarpetaDescarga carpeta;
                const auto raw = _download(url_de_descarga(e, id), carpeta.ruta());
                if (!raw) return std::nullopt;
                if (!_normalize(*raw, norm)) return std::nullopt;
            }
            // The file field is added to a copy, so the caller's entries stay as they were.
            Valor r = e.copia();
            r["file"] = norm.string();
            return r;
        },
        o);
    // Duplicates, invalid ids and failed songs are left out, so the result can be shorter than the
    // input. Match it to the entries by id, not by position.
    std::vector<Valor> r;
    for (const auto& h : hechos)
        if (h) r.push_back(*h);
    return r;
}

std::vector<Valor> YouTubeSource::search_and_download(const std::vector<std::string>& queries, const fs::path& out_dir,
                                                      int per_query, int offset,
                                                      const std::optional<std::vector<std::string>>& avoid_terms,
                                                      int min_s, int max_s) {
    plataforma::crear_carpetas(out_dir);
    // Blank terms are dropped because an empty string is found in every title and would reject all
    // candidates. The others are lowercased but keep their outer spaces, so " live" matches only
    // after a space.
    std::vector<std::string> avoid;
    if (avoid_terms)
        for (const std::string& t : *avoid_terms)
            if (!herramientas::recortar(t).empty()) avoid.push_back(herramientas::minusculas(t));
    std::vector<Valor> resultado;
    // Shared by all queries, so a song tried for one query is not considered again for a later
    // one.
    std::set<std::string> vistos;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const std::string& q = queries[i];
        linea("[" + std::to_string(i + 1) + "/" + std::to_string(queries.size()) + "] Buscando: " + q);
        Valor respuesta;
        try {
            // Three results are asked for per wanted song, beyond the skipped ones, to leave
            // spares for the filters and for failed downloads. With per_query 3 and offset 2 that
            // is 11.
            respuesta = listar("ytsearch" + std::to_string(offset + 3 * per_query) + ":" + q, {"--no-playlist"});
        } catch (const std::exception& e) {
            avisar("Search failed \"" + q + "\": " + e.what());
            continue;
        }
        int cuenta = 0;
        std::vector<Valor> cands;
        const Valor es = respuesta.obtener("entries");
        if (es.es_lista())
            for (const Valor& e : es.elementos()) {
                if (!e.verdad()) continue;
                if (vistos.count(texto_id(e.obtener("id")))) continue;
                // A missing duration reads as 0 and is therefore rejected whenever min_s is above
                // zero. Both limits are inclusive: with the defaults, 90 and 480 seconds pass.
                const double d = real_de(e, "duration");
                if (d < min_s || d > max_s) continue;
                const std::string titulo = herramientas::minusculas(lleno(e, "title") ? herramientas::str(e["title"]) : "");
                if (std::any_of(avoid.begin(), avoid.end(),
                                [&](const std::string& a) { return titulo.find(a) != std::string::npos; }))
                    continue;
                cands.push_back(e);
            }
        // The offset skips candidates that passed the filters, not raw search results, and a
        // negative one counts as 0. The conversion to an unsigned index comes after that clamp,
        // since a negative value would become a huge one.
        for (std::size_t k = static_cast<std::size_t>(std::max(0, offset)); k < cands.size(); ++k) {
            // Only songs that end with a file are counted, so an invalid id or a failed download
            // is replaced by the next candidate while any remain.
            if (cuenta >= per_query) break;
            const Valor& e = cands[k];
            const std::string id = texto_id(e.obtener("id"));
            // Recorded before the download is tried, so a song that fails here is not tried again
            // for a later query.
            vistos.insert(id);
            if (!id_valido(id)) continue;
            const fs::path norm = out_dir / (id + ".m4a");
            std::error_code ec;
            if (!fs::exists(norm, ec)) {
                const Valor* t = e.buscar("title");
                linea("  Descargando: " + (t ? herramientas::str(*t) : id));
                const CarpetaDescarga carpeta;
                const auto raw = _download(url_de_descarga(e, id), carpeta.ruta());
                if (!raw) continue;
                if (!_normalize(*raw, norm)) continue;
            }
            Valor r = Valor::mapa();
            r["id"] = id;
            r["title"] = lleno(e, "title") ? herramientas::str(e["title"]) : id;
            r["uploader"] = lleno(e, "uploader") ? herramientas::str(e["uploader"]) : std::string();
            r["url"] = lleno(e, "url") ? herramientas::str(e["url"]) : watch_url(id);
            r["duration"] = real_de(e, "duration");
            r["file"] = norm.string();
            r["query"] = q;
            resultado.push_back(r);
            ++cuenta;
        }
    }
    return resultado;
}

// ---- build/tunequery ----

int main(const std::vector<std::string>& argv) {
    using herramientas::Argumento;
    using herramientas::ClaseArgumento;
    herramientas::LineaDeOrdenes l;
    l.programa = "tunequery";
    l.descripcion = "Search + download music candidates";
    l.argumentos = {
        Argumento{"queries", ClaseArgumento::posicionales, "", "", ""},
        Argumento{"--out", ClaseArgumento::valor, "output folder", "", ""},
        Argumento{"--per", ClaseArgumento::valor, "songs per query", "", ""},
        Argumento{"--offset", ClaseArgumento::valor, "candidates to skip per query", "", ""},
        Argumento{"--avoid", ClaseArgumento::lista, "terms to avoid in titles", "", ""},
    };
    const Valor a = herramientas::leer_argumentos(l, argv);
    auto error = [&](const std::string& m) {
        std::cerr << herramientas::uso_de(l, "tunequery") << "tunequery: error: " << m << "\n";
        std::cerr.flush();
        // Thrown instead of exiting at once, so destructors run and the program's outer wrapper
        // ends it. Status 2 marks a usage error.
        throw herramientas::SalidaPedida("", 2);
    };
    std::vector<std::string> queries;
    const Valor lista_queries = a.obtener("queries", Valor::lista());
    for (const Valor& q : lista_queries.elementos()) queries.push_back(q.como_texto());
    // Everything missing is collected first, so one run names it all, for example "queries,
    // --out".
    std::vector<std::string> faltan;
    if (queries.empty()) faltan.push_back("queries");
    if (!a.obtener("out").es_texto()) faltan.push_back("--out");
    if (!faltan.empty()) {
        std::string m = "the following arguments are required: ";
        for (std::size_t i = 0; i < faltan.size(); ++i) m += (i ? ", " : "") + faltan[i];
        error(m);
    }
    auto entero = [&](const char* clave, const char* opcion, int defecto) {
        const Valor v = a.obtener(clave);
        if (!v.es_texto()) return defecto;
        try {
            return config::entero_python(v.como_texto());
        } catch (const std::exception&) {
            error(std::string("argument ") + opcion + ": invalid int value: " + herramientas::repr_texto(v.como_texto()));
        }
        // Not reached after a bad number, because error always throws. It gives the lambda a value
        // on every path the compiler sees.
        return defecto;
    };
    // The command line's default is 2 songs per query, while the method's own default is 3.
    const int per = entero("per", "--per", 2);
    const int offset = entero("offset", "--offset", 0);
    std::vector<std::string> avoid;
    const Valor av = a.obtener("avoid");
    if (av.es_lista())
        for (const Valor& x : av.elementos()) avoid.push_back(x.como_texto());
    YouTubeSource fuente;
    // The length limits are not options of this program, so the defaults of MIN_SONG_S and
    // MAX_SONG_S apply.
    const std::vector<Valor> r = fuente.search_and_download(queries, proyecto::absoluta(a["out"].como_texto()), per, offset, avoid);
    herramientas::OpcionesJson o;
    o.indent = 2;
    o.ensure_ascii = false;
    // The progress lines go to this same stream, so a reader must expect them before the JSON
    // array. The exit status is 0 even when no song was obtained.
    std::cout << herramientas::json_texto(Valor(herramientas::Lista(r.begin(), r.end())), o) << std::endl;
    return 0;
}

}  // namespace vion::tunequery
