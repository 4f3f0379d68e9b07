// The workbench's short commands on a project's inputs: the speech answers and hand-marked speeches, the
// microphone audio, the camera audio of non-speech shots, the key phrases, the count of a microphone folder and
// the camera list. None of them analyses anything; the application analyses and builds again afterwards.
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "audio/soundbench.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "mando/mando.h"
#include "mando/mando/interno.h"
#include "plan/ediciones.h"
#include "speech/speechpins.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

void responder(const Valor& m) { eventos::emitir("resultado", m); }

Valor lista_de(const std::vector<std::string>& v) {
    Valor r = Valor::lista();
    for (const auto& s : v) r.agregar(s);
    return r;
}

template <class C>
Valor lista_de_vistas(const C& c) {
    Valor r = Valor::lista();
    for (const auto& s : c) r.agregar(std::string(s));
    return r;
}

std::vector<std::string> repetidos(const Linea& args, const std::string& nombre) {
    if (const auto* v = args.campo(nombre); v && std::holds_alternative<std::vector<std::string>>(*v))
        return std::get<std::vector<std::string>>(*v);
    return {};
}

// What `audio` compares before and after its change to know whether the built cut is stale.
Valor clave_audio(const std::string& d) {
    Valor p = proyecto::leer(d);
    return Valor::mapa({{"audio", p.obtener("audio")},
                        {"audio_archivos", p.obtener("audio_archivos")},
                        {"frases", lista_de(soundbench::leer_frases_clave(d))}});
}

std::string hora_de_archivo() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y%m%d-%H%M%S", &tm);
    return b;
}

// The answers keyed by the project's own name of each video. A file named through a link (a camera folder that is a
// link, or a parent folder reached by one) is the same video the analysis lists under its folder's real path; kept
// under the name given, the answer would be counted and never read. A name that is no video of the project stays
// as it was given.
Valor por_ruta_propia(const std::string& d, const Valor& dadas) {
    std::set<std::string> videos;
    for (const auto& v : proyecto::videos_de_medios(d)) videos.insert(v.ruta);
    Valor r = Valor::mapa();
    for (const auto& [clave, valor] : dadas.entradas()) {
        std::string propia = clave;
        const fs::path f(clave);
        if (!videos.count(clave) && f.is_absolute() && f.has_filename()) {
            // The folder's links resolved, the file's own name kept: a video that is itself a link is listed so.
            const std::string real = (plataforma::resolver(f.parent_path().string()) / f.filename()).string();
            if (videos.count(real)) propia = real;
        }
        r.poner(propia, valor.copia());
    }
    return r;
}

}  // namespace

// Every failure of the records module becomes its catalogued code; nothing is written then.
void _speechpins(const std::string& d, const Linea& args) {
    speechpins::Marcado m;
    try {
        const auto videos = repetidos(args, "marcar");
        if (!videos.empty()) {
            m = speechpins::marcar(d, videos);
        } else {
            Valor cambios;
            try {
                cambios = herramientas::json_leer(args.texto("poner").value_or(""));
            } catch (const herramientas::ErrorJson&) {
                throw eventos::ErrorMotor("discurso_invalido");
            }
            if (!cambios.es_lista()) throw eventos::ErrorMotor("discurso_invalido");
            m.registros = speechpins::poner(d, cambios);
            m.cambiados = Valor::lista();
            for (const Valor& c : cambios.elementos()) m.cambiados.agregar(c.es_mapa() ? c.obtener("id") : Valor());
            m.sumados = Valor::lista();
        }
    } catch (const speechpins::Invalido&) {
        throw eventos::ErrorMotor("discurso_invalido");
    } catch (const speechpins::SinAnalizar&) {
        throw eventos::ErrorMotor("discurso_sin_analizar");
    } catch (const speechpins::Ilegible&) {
        throw eventos::ErrorMotor("discursos_ilegibles");
    }
    responder(Valor::mapa({{"manuales", m.registros}, {"cambiados", m.cambiados}, {"sumados", m.sumados}}));
}


void cmd_decidir_discursos(const Linea& args) {
    const std::string d = _proyecto(args);
    const auto texto = args.texto("decisiones");
    if (!texto) {
        _speechpins(d, args);
        return;
    }
    std::error_code ec;
    const Valor leidas = fs::is_regular_file(*texto, ec) ? herramientas::json_leer(plataforma::leer_texto(*texto))
                                                         : herramientas::json_leer(*texto);
    if (!leidas.es_mapa()) throw std::invalid_argument("--decisiones no es un objeto JSON");
    const Valor dadas = por_ruta_propia(d, leidas);

    // The application sends these one at a time, but a second writer (another window) must not lose an answer.
    const fs::path archivo = fs::path(d) / "speech_overrides.json";
    auto cerrojo = plataforma::bloquear_archivo(fs::path(d) / "speech_overrides.json.lock");
    Valor files = Valor::mapa();
    // A damaged file is never rewritten: the answers in it are the user's.
    std::optional<Valor> actual;
    try {
        actual = proyecto::leer_registro(d, "speech_overrides.json");
    } catch (const eventos::ErrorMotor&) {
        throw eventos::ErrorMotor("discursos_ilegibles");
    }
    if (actual && actual->obtener("files").es_mapa()) files = actual->obtener("files").copia();
    for (const auto& [clave, valor] : dadas.entradas()) {
        if (valor.es_nulo())
            files.borrar(clave);
        else
            files.poner(clave, valor.verdad());
    }
    // A speech seen by several cameras takes one answer, its leading angle's (the file its group is named by): the
    // other angles follow it, so an angle of a speech kept whole is never cut as a plain shot beside it, and no
    // screen counts a decided speech as waiting. An answer for another angle alone stands while the leading one has
    // none.
    if (const auto candidatos = _candidatos(d)) {
        std::map<std::string, std::vector<std::string>> grupos;  // group key -> the files of its candidates
        std::map<std::string, std::string> propio;              // candidate file -> its own group key
        for (const Valor& c : candidatos->elementos()) {
            const Valor vf = c.obtener("video_file"), g = c.obtener("grupo");
            if (vf.es_texto() && g.es_texto()) propio[vf.como_texto()] = g.como_texto();
            if (vf.es_texto() && g.es_texto() && g.verdad() && vf.como_texto() != g.como_texto())
                grupos[g.como_texto()].push_back(vf.como_texto());
        }
        for (const auto& [clave, vfs] : grupos) {
            if (!dadas.contiene(clave) && !files.contiene(clave)) continue;
            // A key whose own file is now part of another speech (a take split over files is one speech, named by
            // its first file) leads nothing: the angles still named by it are a speech of their own on the
            // speeches screen, answered on their own card, and its answer is not theirs.
            if (const auto it = propio.find(clave); it != propio.end() && it->second != clave) continue;
            const Valor valor = files.obtener(clave);
            for (const std::string& vf : vfs) {
                if (valor.es_bool())
                    files.poner(vf, valor);
                else
                    files.borrar(vf);
            }
        }
    }
    herramientas::OpcionesJson op;
    op.indent = 2;
    herramientas::escribir_json(archivo, Valor::mapa({{"version", 1}, {"files", files}}), op);
    cerrojo.soltar();
    responder(Valor::mapa({{"decididos", static_cast<std::int64_t>(files.entradas().size())}}));
}

void cmd_audio(const Linea& args) {
    const std::string d = _proyecto(args);
    const std::string carpeta = args.texto("carpeta").value_or("");
    std::optional<Valor> lista;
    if (auto a = args.texto("archivos")) lista = _completas(carpeta, herramientas::json_leer(*a));
    {
        ConBloqueo b(d);
        const Valor antes = clave_audio(d);
        const std::string carpeta_antes = proyecto::leer(d).obtener("audio").texto_o("");
        const std::string carpeta_nueva = carpeta.empty() ? "" : plataforma::texto_de_ruta(carpeta);
        // The linked recordings' files, before the recorders' folder changes.
        const std::optional<Valor> huellas = !args.bandera("quitar") && !carpeta_nueva.empty() &&
                                                     carpeta_nueva != carpeta_antes
                                                 ? std::optional<Valor>(ediciones::huellas(d))
                                                 : std::nullopt;
        if (args.bandera("quitar")) {
            proyecto::olvidar(d, "audio");
            proyecto::olvidar(d, "audio_archivos");
            const fs::path resultados = fs::path(d) / soundbench::ARCHIVO_RESULTADOS;
            std::error_code ec;
            // Under the results' lock: a background pass saving meanwhile would bring the file back.
            soundbench::BloqueoResultados bloqueo(d);
            if (fs::exists(fs::symlink_status(resultados, ec))) {
                // Moved from the folders' own descriptors: a link as `respaldo` would carry the results out of the
                // project.
                plataforma::crear_carpeta(fs::path(d) / "respaldo");
                plataforma::mover_propio(d, soundbench::ARCHIVO_RESULTADOS,
                                         fs::path("respaldo") / ("soundbench.quitado." + hora_de_archivo() + ".json"));
            }
        } else if (!carpeta.empty()) {
            const std::string texto = plataforma::texto_de_ruta(carpeta);
            const bool vacia = lista && lista->es_lista() && lista->elementos().empty();
            // Checked before anything is written: the record keeps its microphones when the list is refused.
            if (lista && lista->es_lista()) {
                std::vector<std::string> archivos;
                for (const auto& a : lista->elementos())
                    if (a.es_texto()) archivos.push_back(a.como_texto());
                proyecto::ListaSolo camaras;
                const Valor registradas = proyecto::leer(d).obtener("camaras");
                for (const auto& c : registradas.elementos()) {
                    std::vector<std::string> sueltos;
                    if (const Valor s = c.obtener("archivos"); s.es_lista())
                        for (const auto& x : s.elementos())
                            if (x.es_texto()) sueltos.push_back(x.como_texto());
                    camaras.emplace_back(c.obtener("carpeta").texto_o(""), sueltos);
                }
                proyecto::audio_fuera_de_camaras(archivos, camaras, "--archivos");
            }
            if (vacia || (!lista && proyecto::leer(d).obtener("audio") != Valor(texto)))
                proyecto::olvidar(d, "audio_archivos");
            Valor campos = Valor::mapa({{"audio", texto}});
            if (lista && !vacia) campos.poner("audio_archivos", *lista);
            proyecto::anotar(d, campos);
        }
        if (auto f = args.texto("frases")) {
            soundbench::guardar_frases_clave(d, _partir_frases(*f));
            if (!soundbench::leer_soundbench(d).entradas().empty()) soundbench::solo_soundbites(d);
        }
        if (clave_audio(d) != antes) {
            std::error_code ec;
            fs::remove(fs::path(d) / "timeline.xml", ec);
        }
        if (huellas) ediciones::avisar(ediciones::seguir_audios(d, carpeta_antes, *huellas), eventos::aviso);
    }
    cmd_estado(args);
}

void cmd_audio_camara(const Linea& args) {
    const std::string d = _proyecto(args);
    const bool con = !args.bandera("quitar");
    {
        ConBloqueo b(d);
        proyecto::anotar(d, Valor::mapa({{"audio_camara", con}}));
    }
    responder(Valor::mapa({{"audio_camara", con}}));
}

void cmd_frases(const Linea& args) {
    Valor r = Valor::mapa();
    if (auto d = args.texto("proyecto")) {
        std::error_code ec;
        r.poner("frases", lista_de(soundbench::leer_frases_clave(*d)));
        r.poner("propias", fs::exists(fs::path(*d) / soundbench::ARCHIVO_FRASES, ec));
    } else {
        r.poner("frases", lista_de_vistas(soundbench::FRASES_POR_DEFECTO));
        r.poner("propias", false);
    }
    r.poner("sugeridas", lista_de_vistas(soundbench::FRASES_SUGERIDAS));
    responder(r);
}

void cmd_contar_audio(const Linea& args) {
    const fs::path carpeta = args.texto("carpeta").value_or("");
    std::error_code ec;
    const std::vector<fs::path> grabaciones =
        fs::is_directory(carpeta, ec) ? soundbench::archivos_de_audio(carpeta) : std::vector<fs::path>{};
    double segundos = 0.0;
    Valor ejemplos = Valor::lista();
    std::set<std::string> aparatos;  // a device is the name of the folder that directly holds its recordings
    for (const auto& g : grabaciones) {
        segundos += proyecto::_duracion(g);
        if (ejemplos.tamano() < 4) ejemplos.agregar(g.filename().string());
        aparatos.insert(g.parent_path().filename().string());
    }
    proyecto::OpcionesEstimar op;
    op.transcribir = false;
    op.discursos = false;
    op.minutos_mic = segundos / 60.0;
    op.rango = false;
    const Valor estimado = proyecto::estimar(Valor::lista(), config::procesadores_logicos().value_or(4), op);
    responder(Valor::mapa({{"n", static_cast<std::int64_t>(grabaciones.size())},
                           {"ejemplos", ejemplos},
                           {"aparatos", lista_de(std::vector<std::string>(aparatos.begin(), aparatos.end()))},
                           {"estimado_s", estimado.obtener("microfonos_s").numero_o(0.0)}}));
}

void cmd_camaras(const Linea& args) {
    const std::string d = _proyecto(args);
    const auto camaras = _pares_camara(args);
    const auto solo = _lista_solo(args.texto("solo"));
    {
        ConBloqueo b(d);
        // What the hand edits' files are, taken before the analysis of a folder that leaves goes with it.
        const Valor huellas = ediciones::huellas(d);
        proyecto::editar_camaras(d, camaras, repetidos(args, "entera"), solo);
        ediciones::avisar(ediciones::seguir_videos(d, huellas), eventos::aviso);
    }
    cmd_estado(args);
}

}  // namespace vion::mando
