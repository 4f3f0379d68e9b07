// The user's own songs: paths from a file dialog cleaned, each file named by its content, normalised, analysed,
// scored as a reference song and merged into music_candidates.json; and the phase's command line.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include <openssl/evp.h>

#include "core/config.h"
#include "core/metraje.h"
#include "core/plataforma.h"
#include "core/programas.h"
#include "core/proyecto.h"
#include "core/url.h"
#include "core/version.h"
#include "music/beatmeter.h"
#include "music/likevault.h"
#include "music/tunecut.h"
#include "music/tunequery.h"

namespace vion::tunecut {

namespace fs = std::filesystem;
using herramientas::redondear;

namespace {

void linea(const std::string& t) { std::cout << t << std::endl; }

bool existe(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// The active slots: those with 10 s of footage or more, or all when none has.
std::vector<std::string> activos(const Valor& perfiles) {
    std::vector<std::string> r;
    bool alguno = false;
    for (const auto& [nombre, slot] : config::MUSIC.slots)
        if (perfiles[std::string(nombre)]["duration"].como_real() >= 10.0) alguno = true;
    for (const auto& [nombre, slot] : config::MUSIC.slots)
        if (!alguno || perfiles[std::string(nombre)]["duration"].como_real() >= 10.0) r.emplace_back(nombre);
    return r;
}

// The size of the file open on `fd`, or nothing when it cannot be told.
std::optional<std::uint64_t> tamano_de(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

std::string _local_id(const fs::path& file) {
    std::ifstream f(file, std::ios::binary);
    if (!f) throw std::runtime_error("no se puede leer " + file.string());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
    std::vector<char> buf(1 << 16);
    while (f) {
        f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        if (f.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(f.gcount()));
    }
    if (f.bad()) throw std::runtime_error("no se puede leer " + file.string());
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &n);
    std::string hex;
    char b[3];
    for (unsigned int i = 0; i < n && hex.size() < 12; ++i) {
        std::snprintf(b, sizeof b, "%02x", md[i]);
        hex += b;
    }
    return "local_" + hex.substr(0, 12);
}

fs::path _clean_path(const std::string& p) {
    std::string t = p;
    if (t.rfind("file://", 0) == 0) {
        // The URL's path: after the host ("localhost" or none), up to a query or fragment.
        std::string resto = t.substr(7);
        const std::size_t barra = resto.find('/');
        resto = barra == std::string::npos ? std::string() : resto.substr(barra);
        if (const std::size_t fin = resto.find_first_of("?#"); fin != std::string::npos) resto = resto.substr(0, fin);
        t = herramientas::sin_porcentajes(resto);
    }
    if (existe(t)) return t;
    if (t.find('%') != std::string::npos) {
        const std::string d = herramientas::sin_porcentajes(t);
        if (existe(d)) return d;
    }
    return t;
}

std::string _local_title(const fs::path& src, const fs::path& abierta) {
    try {
        const auto r = plataforma::ejecutar({herramientas::ruta("ffprobe"), "-v", "quiet", "-print_format", "json",
                                             "-show_format", "file:" + fs::absolute(abierta.empty() ? src : abierta).string()},
                                            30.0);
        if (!r.ok()) throw std::runtime_error("ffprobe");
        const Valor doc = herramientas::json_leer(r.salida);
        std::string title, artist;
        const Valor tags = doc.obtener("format").obtener("tags");
        if (tags.es_mapa())
            for (const auto& [k, v] : tags.entradas()) {
                const std::string n = herramientas::minusculas(k);
                if (n == "title") title = herramientas::recortar(herramientas::str(v));
                if (n == "artist") artist = herramientas::recortar(herramientas::str(v));
            }
        if (!title.empty()) return artist.empty() ? title : artist + " – " + title;
    } catch (const std::exception&) {
        // The file's own name stands in.
    }
    return src.stem().string();
}

Valor prepare_local(const fs::path& data_dir, const std::vector<std::string>& paths) {
    const Valor brief = [&] {
        const Valor b = herramientas::leer_json_o(data_dir / "music_brief.json", Valor::mapa());
        return b.es_mapa() ? b : Valor::mapa();
    }();
    Valor plan = Valor::mapa({{"timeline", Valor::lista()}});
    if (existe(data_dir / "edit_plan.json")) {
        bool ilegible = false;
        const auto p = herramientas::leer_json(data_dir / "edit_plan.json", &ilegible);
        if (!p) throw std::runtime_error("edit_plan.json ilegible");
        plan = *p;
    }
    const Valor perfiles = _slot_profiles(plan);
    const std::vector<std::string> slots = activos(perfiles);
    const fs::path carpeta = data_dir / "music_candidates";
    plataforma::crear_carpetas(carpeta);
    // What an earlier run killed while normalising left behind.
    tunequery::barrer_normalizadas(carpeta);

    std::vector<fs::path> existentes;
    for (const std::string& p : paths) {
        const fs::path c = _clean_path(p);
        if (existe(c)) existentes.push_back(c);
        else linea("  saltada (no existe): " + c.string());
    }
    std::vector<Valor> nuevos;
    std::vector<std::string> vistos;
    for (std::size_t i = 0; i < existentes.size(); ++i) {
        const fs::path& src = existentes[i];
        // Opened as footage is and held: a FIFO or a device under the song's name is refused at once (it would
        // hold the open, or feed the hash for good), and what the readers below open is this very file.
        const plataforma::Metraje abierta(src);
        if (!abierta) throw std::runtime_error("no se puede leer " + src.string() + ": no es un archivo de audio");
        const fs::path en_hijo = abierta.url_hijo().substr(std::string_view("file:").size());
        if (const auto t = tamano_de(abierta.fd());
            !t || *t > beatmeter::TOPE_CANCION)
            throw std::runtime_error("no se puede leer " + src.string() + ": es demasiado grande para una canción");
        const std::string id = _local_id(abierta.nombre());
        // The same bytes given twice make one record, from the first path.
        if (std::find(vistos.begin(), vistos.end(), id) != vistos.end()) continue;
        vistos.push_back(id);
        const fs::path copia = carpeta / (id + ".m4a");
        // A link planted at the copy's name is made again, never followed.
        if (!beatmeter::cancion_propia(data_dir, fs::path("music_candidates") / copia.filename())) {
            if (!tunequery::normalize_audio(en_hijo, copia)) {
                linea("  saltada (loudnorm falló): " + src.filename().string());
                continue;
            }
        }
        const std::string title = _local_title(src, en_hijo);
        linea("[" + std::to_string(i + 1) + "/" + std::to_string(existentes.size()) + "] Analizando: " + title);
        Valor ana;
        try {
            ana = beatmeter::analyze_track(copia.string(), false, false, true);
        } catch (const std::exception& e) {
            linea(std::string("  saltada (") + e.what() + ")");
            continue;
        }
        const Valor emb = ana.obtener("clap_emb");
        const auto gusto = likevault::score_audio({Valor::mapa({{"id", id}, {"clap_emb", emb}})}, brief);
        const auto it = gusto.find(id);
        const double taste = it == gusto.end() ? 0.0 : it->second;
        Valor fit = Valor::mapa();
        std::string mejor;
        double mejor_total = 0.0;
        Valor mejores;
        for (const std::string& s : slots) {
            const auto [total, partes] = _score(ana, s, perfiles[s], true, {});
            fit.poner(s, total);
            if (mejor.empty() || total > mejor_total) mejor = s, mejor_total = total, mejores = partes;
        }
        Valor partes = mejores.copia();
        partes.poner("taste_audio", redondear(taste, 3));
        Valor r = Valor::mapa();
        r.poner("id", id);
        r.poner("title", title);
        r.poner("channel", "");
        r.poner("url", "");
        r.poner("origin", "local");
        r.poner("reference", false);
        r.poner("score", redondear(mejor_total + config::TASTE.audio_boost * taste, 3));
        r.poner("score_parts", partes);
        r.poner("slot_fit", fit);
        r.poner("bpm", ana["bpm"]);
        r.poner("duration", ana["duration"]);
        r.poner("file", copia.string());
        if (emb.es_lista() && !emb.vacio()) r.poner("clap_emb", emb);
        nuevos.push_back(r);
    }
    if (nuevos.empty()) {
        linea("ERROR: ninguna canción local se pudo procesar");
        throw herramientas::SalidaPedida("", 1);
    }
    std::vector<Valor> todos = nuevos;
    for (const Valor& c : _existing_candidates(data_dir)) {
        const Valor cid = c.obtener("id");
        if (std::none_of(nuevos.begin(), nuevos.end(), [&](const Valor& n) { return n["id"] == cid; }))
            todos.push_back(c);
    }
    std::stable_sort(todos.begin(), todos.end(), [](const Valor& a, const Valor& b) {
        return a.obtener("score").numero_o(0.0) > b.obtener("score").numero_o(0.0);
    });
    double necesario = 0.0;
    for (const auto& [k, p] : perfiles.entradas()) necesario += p["duration"].como_real();
    Valor doc = Valor::mapa();
    doc.poner("brief", brief);
    doc.poner("duration_needed", redondear(necesario, 1));
    doc.poner("candidates", Valor::lista_de(todos));
    herramientas::OpcionesJson o;
    o.indent = 2;
    o.ensure_ascii = false;
    // Atomic: a cut-short file would drop the user's songs at the next run.
    herramientas::escribir_json(data_dir / "music_candidates.json", doc, o);
    likevault::record_analyzed(nuevos, brief);
    linea("OK: " + std::to_string(todos.size()) + " candidatas analizadas");
    return doc;
}

namespace {

// A mistyped folder would otherwise be made, with its parents, and hold songs that no project reads: the data
// folder must be a project already (its record there), and nothing is written in one that is not.
void exigir_proyecto(const std::string& dir) {
    std::error_code ec;
    const bool es = fs::is_directory(dir, ec) && fs::exists(fs::symlink_status(fs::path(dir) / proyecto::ARCHIVO, ec));
    if (!es)
        throw std::runtime_error(dir + " no es un proyecto de Corvelle (not a Corvelle project): no tiene " +
                                 std::string(proyecto::ARCHIVO) + "; da la carpeta que se dio a vion crear");
}

}  // namespace

int main(const std::vector<std::string>& argv) {
    if (argv.size() == 2 && (argv[1] == "--help" || argv[1] == "-h")) {
        linea("uso: tunecut <data_folder> <id> [id...]");
        linea("     tunecut --local <data_folder> <archivo> [archivo...]");
        linea("  analiza canciones candidatas para la música del proyecto <data_folder> y las deja en su");
        linea("  music_candidates.json: por su id de YouTube, o con --local archivos de audio propios");
        linea("  --version muestra la versión y termina");
        return 0;
    }
    // What packagers check after an install, as `vion --version` and `corvelle --version` answer it.
    if (argv.size() == 2 && argv[1] == "--version") {
        linea(std::string("tunecut ") + VERSION_CORVELLE);
        return 0;
    }
    if (argv.size() < 3 || (argv[1] == "--local" && argv.size() < 4)) {
        linea("uso: tunecut <data_folder> <id> [id...]");
        linea("     tunecut --local <data_folder> <archivo> [archivo...]");
        return 1;
    }
    const std::string& dato = argv[1] == "--local" ? argv[2] : argv[1];
    exigir_proyecto(dato);
    // The data folder is a project: what it holds is written as every project file is, a link in the place of
    // music_candidates/ refused as the engine's commands refuse it.
    plataforma::poner_proyecto(dato);
    if (argv[1] == "--local") {
        // The project as typed, made absolute: the candidates' files are read by builds run from anywhere.
        prepare_local(proyecto::absoluta(argv[2]), std::vector<std::string>(argv.begin() + 3, argv.end()));
        return 0;
    }
    tunequery::YouTubeSource source;
    prepare(proyecto::absoluta(argv[1]), std::vector<std::string>(argv.begin() + 2, argv.end()), source);
    return 0;
}

}  // namespace vion::tunecut
