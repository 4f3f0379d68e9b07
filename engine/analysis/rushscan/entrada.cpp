// The analyzer's entry: its command line, the run setup up to the installed pause handler, and `main`.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "analysis/rushscan/interno.h"
#include "core/config.h"
#include "core/escaneo.h"
#include "core/plataforma.h"
#include "core/solo.h"
#include "core/trabajo.h"
#include "speech/idiomas.h"

namespace vion::rushscan {
namespace {

namespace fs = std::filesystem;
using herramientas::SalidaPedida;

// How much an option takes from the command line: `valor` exactly one argument, `bandera` none,
// `lista` zero or more, up to the next option.
enum class Clase { valor, bandera, lista };

// One row per accepted spelling, so an alias is a row of its own that shares the `destino` of its
// option.
struct Opcion {
    std::string_view nombre;  // with the dashes
    Clase clase;
    // Ties the row to a field of Opciones. leer_opciones compares this text in its own branches,
    // so a new row needs a branch there as well: without one the option is accepted and its value
    // dropped.
    std::string_view destino;
    std::string_view metavar;
    // An empty text keeps the row out of the help listing, which is how aliases avoid a line of
    // their own.
    std::string_view ayuda;
};

// In the parser's declaration order; the aliases follow their option.
constexpr Opcion OPCIONES[] = {
    {"--help", Clase::bandera, "help", "", "show this help message and exit"},
    {"--output-dir", Clase::valor, "output_dir", "OUTPUT_DIR", "Where to save JSON outputs (default: first footage folder)"},
    {"--output", Clase::valor, "output_dir", "OUTPUT_DIR", ""},
    {"--idiomas", Clase::valor, "idiomas", "IDIOMAS",
     "Idiomas hablados en el evento, como los escribiría el usuario (\"español, hebreo\") o por código ISO. Sin esto, "
     "el reconocedor decide solo"},
    {"--no-transcribe", Clase::bandera, "no_transcribe", "", "Skip audio transcription"},
    {"--model", Clase::valor, "model", "MODEL", "Kept for older scripts: speech is recognised by pocketsphinx with its one US English model (en-us), whatever the value"},
    {"--force-rescan", Clase::bandera, "force_rescan", "", "Delete cached footage_analysis.json and re-analyze from scratch"},
    {"--rescan", Clase::bandera, "force_rescan", "", ""},
    {"--cam-offset", Clase::lista, "cam_offsets", "SECONDS",
     "Per-camera clock correction in seconds (one per folder). Positive = clock was ahead."},
    {"--assume-tz", Clase::valor, "assume_tz", "TZ",
     "IANA timezone for naive creation_time (e.g. America/Chicago). Without this, naive timestamps fall back to mtime."},
    {"--calibration", Clase::valor, "calibration", "FILE",
     "Path to calibration.json with per-camera sync points. Overrides --cam-offset for calibrated cameras."},
    {"--verbose-timestamps", Clase::bandera, "verbose_timestamps", "", "Print per-clip timestamp source in diagnostic table."},
    {"--no-auto-sync", Clase::bandera, "no_auto_sync", "",
     "Disable automatic audio cross-correlation sync (useful when cameras cover different scenes)."},
    {"--manifest", Clase::valor, "manifest", "FILE",
     "JSON days manifest from CEP panel. Assigns session_index from day order, skipping inference."},
};

// Keeps just the last component of argv[0], so "/opt/bin/rushscan" shows as "rushscan" in usage
// and error lines. An empty argv gets a fixed name.
std::string programa_de(const std::vector<std::string>& argv) {
    return argv.empty() ? std::string("rushscan") : Ruta(argv[0]).filename().string();
}

// A text that reads as a negative number is a value, never an option (the parser has no such options).
bool es_negativo(std::string_view s) {
    // A lone "-" is too short to be a number and ends here.
    if (s.size() < 2 || s[0] != '-') return false;
    double d = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    // The number has to use up the whole text: "-2.5" passes, while "-2.5s" stops at the "s" and
    // is still treated as an option.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Decides both what starts an option and where the arguments of the option before it end. An empty
// text and a lone "-" count as plain arguments, and so does "-3"; "--" does count as an option
// here, and leer_opciones gives it its own meaning.
bool parece_opcion(std::string_view s) { return s.size() > 1 && s[0] == '-' && !es_negativo(s); }

// Ends the parse with the usage and the reason on stderr and exit code 2. Callers rely on it not
// returning: right after a check they use the option pointer or the parsed number without testing
// it again.
[[noreturn]] void rechazar(const std::string& programa, const std::string& mensaje) {
    std::cerr << _uso(programa) << programa << ": error: " << mensaje << "\n";
    std::cerr.flush();
    throw SalidaPedida("", 2);
}

// Python's float() of an option value.
std::optional<double> como_real(std::string t) {
    // Blanks around the number are dropped first, because from_chars does not skip leading
    // whitespace and the end check below would refuse trailing whitespace.
    const auto a = t.find_first_not_of(" \t\n\r\f\v");
    const auto b = t.find_last_not_of(" \t\n\r\f\v");
    if (a == std::string::npos) return std::nullopt;
    t = t.substr(a, b - a + 1);
    // from_chars takes a leading minus but no plus, so "+1.5" has to lose its sign here.
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    std::string baja;
    // The cast matters: tolower is undefined for a negative char, which a byte of accented UTF-8
    // text can be.
    for (char ch : t) baja += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const bool neg = !baja.empty() && baja[0] == '-';
    const std::string sin_signo = neg ? baja.substr(1) : baja;
    if (sin_signo == "inf" || sin_signo == "infinity") return neg ? -INFINITY : INFINITY;
    if (sin_signo == "nan") return NAN;
    double d = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), d);
    // Refuses a number followed by anything else, such as "1.5s", and one that does not fit a
    // double, such as "1e999".
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return d;
}

// Reads a whole file and puts the error number and the path into a system failure, so that the
// warnings that print e.what() name the file: a missing one starts with "[Errno 2]" and its path.
// The original code is kept in the new exception; other kinds of failure pass unchanged.
std::string leer_texto(const Ruta& p) {
    try {
        return plataforma::leer_bytes(p);
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "[Errno " + std::to_string(e.code().value()) + "] " + p.string());
    }
}

// The default footage folder under the engine root.
Ruta carpeta_por_defecto() { return plataforma::raiz_motor() / "raw-footage"; }

std::string unir(const std::vector<std::string>& xs, std::string_view sep) {
    std::string r;
    for (size_t i = 0; i < xs.size(); ++i) r += (i ? std::string(sep) : std::string()) + xs[i];
    return r;
}

}  // namespace

// Written by hand, not built from OPCIONES: an option added to the table has to be added to this
// text too. Shared by the error path, which sends it to stderr, and the help, which sends it to
// stdout.
std::string _uso(const std::string& programa) {
    return "usage: " + programa +
           " [-h] [--output-dir OUTPUT_DIR] [--idiomas IDIOMAS] [--no-transcribe] [--model MODEL] [--force-rescan]\n"
           "       [--cam-offset [SECONDS ...]] [--assume-tz TZ] [--calibration FILE] [--verbose-timestamps]\n"
           "       [--no-auto-sync] [--manifest FILE]\n"
           "       [folders ...]\n";
}

namespace {

// Builds the option list from OPCIONES in table order, under a fixed head that already holds the
// line for --help.
std::string ayuda(const std::string& programa) {
    std::string r = _uso(programa) + "\nVionworks: analyze footage folder (videos + photos)\n\npositional arguments:\n"
                    "  folders               One or more footage folders (one per camera). Default: raw-footage/\n\n"
                    "options:\n  -h, --help            show this help message and exit\n";
    for (const auto& o : OPCIONES) {
        if (o.nombre == "--help" || o.ayuda.empty()) continue;
        std::string cab = "  " + std::string(o.nombre);
        // The two options with an alias are spelled out and tested before the class, since
        // --output-dir is also a `valor` and would otherwise be listed without its second name.
        if (o.nombre == "--output-dir") cab += " OUTPUT_DIR, --output OUTPUT_DIR";
        else if (o.nombre == "--force-rescan") cab += ", --rescan";
        else if (o.clase == Clase::valor) cab += " " + std::string(o.metavar);
        else if (o.clase == Clase::lista) cab += " [SECONDS ...]";
        // Descriptions start at column 24. "  --idiomas IDIOMAS" has 19 characters and gets 5
        // spaces; "  --verbose-timestamps" has 22, so its description goes on the next line,
        // indented by 24.
        if (cab.size() >= 22) r += cab + "\n" + std::string(24, ' ');
        else r += cab + std::string(24 - cab.size(), ' ');
        r += std::string(o.ayuda) + "\n";
    }
    return r;
}

}  // namespace

// Walks argv once from index 1, mixing folders and options freely; options that take arguments
// move `i` past them. A repeated option overwrites its earlier value, while folders add up in the
// order given. It ends by returning the options or by throwing SalidaPedida: code 0 after the
// help, 2 after a bad argument.
Opciones leer_opciones(const std::vector<std::string>& argv) {
    const std::string programa = programa_de(argv);
    Opciones o;
    // Set by "--": from then on even a text that starts with a dash is taken as a folder.
    bool solo_posicionales = false;
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (solo_posicionales || !parece_opcion(a)) {
            o.folders.push_back(a);
            continue;
        }
        if (a == "--") {
            solo_posicionales = true;
            continue;
        }
        if (a == "-h") {
            std::cout << ayuda(programa);
            std::cout.flush();
            throw SalidaPedida("", 0);
        }
        // "-h" is the one short option, so a single dash before anything else that is not a number
        // is refused here.
        if (a.rfind("--", 0) != 0) rechazar(programa, "unrecognized arguments: " + a);
        // The name and a value given after "=".
        const size_t igual = a.find('=');
        // Without "=", `igual` is npos and the name is the whole argument. The split is at the
        // first "=", so a value may hold more of them.
        const std::string nombre = a.substr(0, igual);
        std::optional<std::string> pegado;
        if (igual != std::string::npos) pegado = a.substr(igual + 1);
        const Opcion* op = nullptr;
        // An exact name is looked for before any prefix. Otherwise "--output" would be ambiguous,
        // being also the start of "--output-dir".
        for (const auto& c : OPCIONES)
            if (c.nombre == nombre) op = &c;
        if (!op) {
            std::vector<std::string> candidatos;
            // A prefix is enough when one row matches: "--mo" gives --model, while "--m" also fits
            // --manifest and is refused. Rows are counted, not destinations, so "--out" is
            // ambiguous although both its matches fill output_dir.
            for (const auto& c : OPCIONES)
                if (c.nombre.rfind(nombre, 0) == 0) {
                    candidatos.emplace_back(c.nombre);
                    op = &c;
                }
            if (candidatos.size() > 1)
                rechazar(programa, "ambiguous option: " + nombre + " could match " + unir(candidatos, ", "));
            if (candidatos.empty()) rechazar(programa, "unrecognized arguments: " + a);
        }
        // The full name from the table, so that errors show "--model" even when "--mo" was typed.
        const std::string mostrado = std::string(op->nombre);
        // Handled before the other flags because it ends the run, and with the same text as "-h".
        if (op->destino == "help") {
            if (pegado) rechazar(programa, "argument -h/--help: ignored explicit argument '" + *pegado + "'");
            std::cout << ayuda(programa);
            std::cout.flush();
            throw SalidaPedida("", 0);
        }
        if (op->clase == Clase::bandera) {
            if (pegado) rechazar(programa, "argument " + mostrado + ": ignored explicit argument '" + *pegado + "'");
            if (op->destino == "no_transcribe") o.no_transcribe = true;
            else if (op->destino == "force_rescan") o.force_rescan = true;
            else if (op->destino == "verbose_timestamps") o.verbose_timestamps = true;
            else if (op->destino == "no_auto_sync") o.no_auto_sync = true;
            continue;
        }
        if (op->clase == Clase::lista) {
            // With "=" the list is that one text. Otherwise it takes the arguments up to the next
            // option, negative numbers included: "--cam-offset -2.5 0 --no-transcribe" gives -2.5
            // and 0. A folder placed right after the numbers would be read as one more number and
            // refused, so folders go before the option or after "--".
            std::vector<std::string> textos;
            if (pegado) {
                textos.push_back(*pegado);
            } else {
                while (i + 1 < argv.size() && !parece_opcion(argv[i + 1]) && argv[i + 1] != "--") textos.push_back(argv[++i]);
            }
            std::vector<double> valores;
            for (const auto& t : textos) {
                auto d = como_real(t);
                if (!d) rechazar(programa, "argument --cam-offset: invalid float value: " + herramientas::repr_texto(t));
                valores.push_back(*d);
            }
            // Replaces the list of an earlier --cam-offset instead of adding to it. No numbers at
            // all leaves a list that is set but empty.
            o.cam_offsets = valores;
            continue;
        }
        // A value after "=" may be empty or start with a dash; one given as the next argument may
        // not look like an option. Empty texts are stored as they are, and _preparar treats an
        // empty manifest, output folder or language list as not given.
        std::string valor;
        if (pegado) {
            valor = *pegado;
        } else {
            if (i + 1 >= argv.size() || parece_opcion(argv[i + 1]) || argv[i + 1] == "--")
                rechazar(programa, "argument " + mostrado + ": expected one argument");
            valor = argv[++i];
        }
        if (op->destino == "output_dir") o.output_dir = valor;
        else if (op->destino == "idiomas") o.idiomas = valor;
        else if (op->destino == "model") o.model = valor;
        else if (op->destino == "assume_tz") o.assume_tz = valor;
        else if (op->destino == "calibration") o.calibration = valor;
        else if (op->destino == "manifest") o.manifest = valor;
    }
    return o;
}

// The one set of phase hooks of the process, built at the first call and shared by reference: a
// hook set through it is seen by later callers, `main` among them.
Fases& fases() {
    static Fases f;
    return f;
}

// Turns the command line into a run ready to start. The order counts: the folders settle the
// default output folder, and that folder holds the project file and the records read after it.
// What stops the run leaves as SalidaPedida, while an unreadable manifest or cache is reported and
// the setup goes on without it.
Corrida _preparar(const std::vector<std::string>& argv) {
    Corrida c;
    // 1-3. Options, tools, models.
    c.opciones = leer_opciones(argv);
    const Opciones& o = c.opciones;
    herramientas::verificar();
    // With transcription off, no speech model is asked for.
    herramientas::verificar_modelos(o.no_transcribe ? std::nullopt : std::optional<std::string>(o.model));

    // 4. The days manifest.
    if (o.manifest && !o.manifest->empty()) {
        // A failure in here costs only the manifest: the folders then come from the command line
        // or the default.
        try {
            Valor m = herramientas::json_leer(leer_texto(*o.manifest));
            if (!m.es_mapa()) throw std::invalid_argument("'" + std::string(m.nombre_tipo()) + "' object has no attribute 'get'");
            const Valor* dias = m.buscar("days");
            if (!dias) throw std::out_of_range("'days'");
            // A map or a text passes this check and is counted in the log line, but the folder
            // step below walks only a list.
            if (!dias->es_contenedor() && !dias->es_texto())
                throw std::invalid_argument("object of type '" + std::string(dias->nombre_tipo()) + "' has no len()");
            tprint("[manifest] Loaded " + std::to_string(dias->tamano()) + " day(s) from " + *o.manifest);
            c._days_manifest = m;
        } catch (const SalidaPedida&) {
            throw;
        } catch (const std::exception& e) {
            tprint("WARNING: Could not read manifest " + *o.manifest + ": " + e.what());
            c._days_manifest.reset();
        }
    }

    // 5. The footage folders.
    std::vector<std::string> crudas;
    // A manifest takes the place of the folders on the command line. If it yields none, the run
    // ends with code 1 and does not fall back to them.
    if (c._days_manifest && c._days_manifest->verdad()) {
        const Valor dias = c._days_manifest->obtener("days");
        if (dias.es_lista())
            for (const auto& d : dias.elementos()) {
                const Valor fs_ = d.obtener("folders");
                if (fs_.es_lista())
                    for (const auto& f : fs_.elementos()) crudas.push_back(f.es_texto() ? f.como_texto() : herramientas::str(f));
            }
        if (crudas.empty()) {
            tprint("ERROR: Manifest contains no folders.");
            throw SalidaPedida("", 1);
        }
    } else if (!o.folders.empty()) {
        crudas = o.folders;
    } else {
        crudas.push_back(carpeta_por_defecto().string());
    }
    // 6.
    for (const auto& t : crudas) {
        const Ruta p = plataforma::resolver(t);
        std::error_code ec;
        // With the error code form, a path that cannot be examined counts as not found instead of
        // throwing. One such folder ends the run.
        if (!fs::exists(p, ec)) {
            tprint("ERROR: Folder not found: " + p.string());
            throw SalidaPedida("", 1);
        }
        // Order is kept: the first folder is where the output goes by default.
        c.folder_paths.push_back(p);
    }

    // 7. The output folder.
    c.output_dir = (o.output_dir && !o.output_dir->empty()) ? plataforma::resolver(*o.output_dir)
                                                           : c.folder_paths.front() / CARPETA_SALIDA;
    // Comes before the steps below, which read from this folder and copy records aside in it.
    plataforma::crear_carpetas(c.output_dir);

    // 8. Cameras made of loose files.
    const Ruta pj = c.output_dir / "proyecto.json";
    if (fs::exists(pj)) {
        try {
            const Valor p = herramientas::json_leer(leer_texto(pj));
            if (!p.es_mapa()) throw std::invalid_argument("el registro no es un objeto");
            const Valor camaras = p.obtener("camaras", Valor::lista());
            if (!camaras.es_lista()) throw std::invalid_argument("camaras no es una lista");
            // The whole list is checked before it is registered, so a bad camera in the middle
            // does not leave the earlier ones registered.
            for (const auto& cam : camaras.elementos())
                if (!cam.es_mapa() || !cam.contiene("carpeta")) throw std::invalid_argument("cámara sin carpeta");
            solo::registrar(camaras);
        } catch (const SalidaPedida&) {
            throw;
        } catch (const std::exception& e) {
            // Stricter than the manifest: a project file that exists but cannot be read stops the
            // run instead of giving a warning.
            throw SalidaPedida(std::string("ERROR: no se pudieron leer los archivos sueltos del proyecto (") + e.what() +
                               "): no se analiza nada.");
        }
    }

    // 9. Languages of the event.
    if (o.idiomas && !o.idiomas->empty()) {
        const auto l = idiomas::interpretar(*o.idiomas);
        if (!l.raros.empty()) tprint("  [Idiomas] no reconocí: " + unir(l.raros, ", ") + " — se ignoran");
        c._idiomas = l.codigos;
    } else {
        // The project's own languages are read only when the option is absent or empty.
        c._idiomas = idiomas::leer_idiomas_del_proyecto(c.output_dir);
    }
    if (!c._idiomas.empty()) tprint("  [Idiomas] del evento: " + unir(c._idiomas, ", "));

    // 10-11. Camera identifiers and manual offsets.
    c.camera_id_map = assign_camera_ids(c.folder_paths, c.output_dir);
    // Offsets go by position, counted from 1: "--cam-offset 0 -3.5" sets cam_1 to 0 and cam_2 to
    // -3.5.
    if (o.cam_offsets)
        for (size_t i = 0; i < o.cam_offsets->size(); ++i)
            c.cam_offsets_dict["cam_" + std::to_string(i + 1)] = (*o.cam_offsets)[i];
    if (!c.cam_offsets_dict.empty()) {
        std::vector<std::string> items;
        // Goes by index rather than through the map, so the line keeps the order given, with cam_2
        // before cam_10.
        for (size_t i = 0; i < o.cam_offsets->size(); ++i) {
            const std::string k = "cam_" + std::to_string(i + 1);
            items.push_back(k + ": " + con_signo(c.cam_offsets_dict[k]) + "s");
        }
        tprint("[cam-offset] " + unir(items, ", "));
    }

    // 12. Rescan: the earlier records are copied aside, never deleted.
    if (o.force_rescan) respaldar_cache(c.output_dir);

    // 13-14. Taking over the footage record.
    c.analysis_path = c.output_dir / ARCHIVO_ANALISIS;
    c.transcripts_path = c.output_dir / "transcripts.json";
    std::error_code ec;
    if (fs::exists(c.analysis_path, ec) && !o.force_rescan) {
        try {
            Valor fa = herramientas::json_leer(leer_texto(c.analysis_path));
            if (!fa.es_mapa()) throw std::invalid_argument("el registro no es un objeto");
            tprint("[cache] Loaded " + std::to_string(fa.tamano()) + " cached entries from footage_analysis.json");
            // Gone, and a link an earlier analysis took for a clip that leads to a file that is none (the scan
            // no longer lists it).
            std::vector<std::string> idos;
            // The keys are file paths. A link is dropped only when both tests call it foreign,
            // since a link to a photo is foreign to the video extensions alone.
            for (const auto& k : fa.claves())
                if (!fs::exists(Ruta(k)) || (escaneo::_enlace_ajeno(Ruta(k), escaneo::VIDEO_EXTENSIONS) &&
                                             escaneo::_enlace_ajeno(Ruta(k), escaneo::IMAGE_EXTENSIONS)))
                    idos.push_back(k);
            // Keys are collected first and erased afterwards, which keeps the loop above free of
            // changes to the record it walks.
            if (!idos.empty()) {
                std::vector<std::string> nombres;
                for (const auto& k : idos) {
                    fa.borrar(k);
                    nombres.push_back(Ruta(k).filename().string());
                }
                tprint("[cache] Purged " + std::to_string(idos.size()) + " missing file(s) from cache: " +
                       unir(nombres, ", "));
            }
            // Assigned last, so a failure halfway through the purge does not leave a partly
            // handled record in the run.
            c.footage_analysis = fa;
        } catch (const SalidaPedida&) {
            throw;
        } catch (const std::exception& e) {
            // The record also holds later stages' fields: keep the unreadable file before it is replaced.
            herramientas::apartar_ilegible(c.analysis_path);
            tprint(std::string("[cache] Warning: could not load cache (") + e.what() + ") — starting fresh");
            c.footage_analysis = Valor::mapa();
        }
    }

    // 15. Camera identifiers of this run.
    for (auto& [k, e] : c.footage_analysis.entradas())
        if (auto it = c.camera_id_map.find(k); it != c.camera_id_map.end() && e.es_mapa())
            e.poner("camera_id", it->second);

    // 16. Manual offsets re-applied to the entries taken over.
    if (!c.cam_offsets_dict.empty() && !c.footage_analysis.vacio()) {
        const std::int64_t n = detail::reaplicar_desfases(c.footage_analysis, c.cam_offsets_dict, true);
        if (n != 0) tprint("[cam-offset] Re-applied offsets to " + std::to_string(n) + " cached clip(s)");
    }

    // 17. Taking over the transcripts.
    if (fs::exists(c.transcripts_path, ec) && !o.force_rescan) {
        // Same treatment as the footage record: entries of vanished files are dropped, and an
        // unreadable file is set aside before the run starts with an empty map.
        try {
            Valor t = herramientas::json_leer(leer_texto(c.transcripts_path));
            if (!t.es_mapa()) throw std::invalid_argument("el registro no es un objeto");
            for (const auto& k : t.claves())
                if (!fs::exists(Ruta(k))) t.borrar(k);
            c.transcripts = t;
        } catch (const SalidaPedida&) {
            throw;
        } catch (const std::exception& e) {
            herramientas::apartar_ilegible(c.transcripts_path);
            tprint(std::string("[cache] Warning: could not load transcripts.json (") + e.what() + ") — starting fresh");
            c.transcripts = Valor::mapa();
        }
    }

    // 18-20. Processors, the pause record, the handler.
    c.cpu_info = config::procesadores_logicos().value_or(4);
    {
        // Held to the end of this block, so whoever takes the same lock sees the two records and
        // the output folder change together.
        auto g = bloquear_registros();
        auto& st = _save_state();
        st.footage_analysis = c.footage_analysis;
        st.transcripts = c.transcripts;
        st.output_dir = c.output_dir;
        st.fin_main = false;
    }
    // Installed last: by the time the handler can be called, the shared state already holds this
    // run's records and folder.
    trabajo::instalar_manejador(_save_current);
    return c;
}

// Runs the analysis and settles the background people stage whichever way it ends. With
// `personas_de_fondo` a successful run returns without waiting for that stage, so the wait is left
// to the caller; a failed run waits in both cases.
void main(const std::vector<std::string>& argv, bool personas_de_fondo) {
    // Uses the installed hook when there is one, otherwise the plain wait. `abandonar` is true on
    // the failure path and false after a good run.
    auto esperar = [](bool abandonar) {
        if (fases().esperar_personas)
            fases().esperar_personas(abandonar);
        else
            esperar_personas({}, abandonar);
    };
    try {
        // The catch takes every exception, exit requests included, and passes it on once the
        // background stage has been told to give up.
        _main(argv);
    } catch (...) {
        // The background people stage cuts what it has left; a failure of that replaces the first one.
        esperar(true);
        throw;
    }
    // The run's records and every stage's results are gone with it: what they left free in the allocator's arenas
    // goes back to the system, under the steps after the analysis (the viewer copies, the review table), which
    // would otherwise grow on top of it.
    malloc_trim(0);
    if (!personas_de_fondo) esperar(false);
}

}  // namespace vion::rushscan
