// Project creation and the quick inspection of camera folders, with loose-file cameras made full paths.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

#include "analysis/curvas.h"
#include "analysis/rushscan.h"
#include "core/solo.h"
#include "audio/soundbench.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "mando/mando/interno.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

// Joins a relative name to its folder in the platform's path text (repeated separators and "." dropped, ".."
// kept), the form every other reader of these paths compares with.
std::string unir(const std::string& carpeta, const std::string& nombre) {
    return plataforma::texto_de_ruta(carpeta + "/" + nombre);
}

// A folder given relative to where `crear` runs: the record keeps where it is, since every later command (and the
// catalogue, which names files by their full paths) reads it from wherever it runs.
std::string completa(const std::string& carpeta) { return proyecto::absoluta(carpeta); }

std::vector<std::string> textos(const Valor& lista) {
    std::vector<std::string> v;
    if (!lista.es_lista()) return v;
    for (const Valor& x : lista.elementos())
        if (x.es_texto()) v.push_back(x.como_texto());
    return v;
}

// Each camera or microphone folder that is not there now is named: a card not inserted yet is fine to create
// with, and the user learns of a typing slip here rather than from the analysis.
void avisar_faltantes(const std::vector<proyecto::ParCamara>& camaras, const std::optional<std::string>& audio) {
    auto falta = [](const std::string& c) {
        std::error_code ec;
        return !c.empty() && !fs::is_directory(c, ec);
    };
    for (const auto& [nombre, carpeta] : camaras)
        if (falta(carpeta))
            eventos::aviso("carpeta_no_esta",
                           {{"opcion", "--camara"},
                            {"camara", nombre},
                            {"carpeta", carpeta},
                            {"mensaje", Valor::mapa({{"es", "La carpeta de la cámara «" + nombre + "» no existe "
                                                            "ahora: " + carpeta + ". Conecta la tarjeta o el disco "
                                                            "antes de analizar."},
                                                     {"en", "The folder of camera \"" + nombre + "\" does not "
                                                            "exist now: " + carpeta + ". Connect the card or drive "
                                                            "before analysing."}})}});
    if (audio && falta(*audio))
        eventos::aviso("carpeta_no_esta",
                       {{"opcion", "--audio"},
                        {"carpeta", *audio},
                        {"mensaje", Valor::mapa({{"es", "La carpeta de audio de micrófonos no existe ahora: " + *audio +
                                                        ". Conecta la grabadora o el disco antes de analizar."},
                                                 {"en", "The microphone audio folder does not exist now: " + *audio +
                                                        ". Connect the recorder or drive before analysing."}})}});
}

// A project folder must hold its own folders and a file of the longest name in them; a camera or microphone
// folder, its own path. A path the system cannot open is refused before anything is written: the record would
// name a folder that no later command could read or write, though it may well exist.
constexpr std::size_t RESERVA_PROYECTO = 1 + 32 + 1 + plataforma::NOMBRE_MAX;

void rechazar_larga(const std::string& ruta, std::string_view opcion, const std::optional<std::string>& camara = {}) {
    Valor d = Valor::mapa({{"ruta", ruta}, {"opcion", std::string(opcion)}});
    if (camara) d.poner("camara", *camara);
    throw eventos::ErrorMotor("ruta_larga", d);
}

void revisar_largos(const std::string& dir, const std::vector<proyecto::ParCamara>& camaras,
                    const std::optional<std::string>& audio) {
    if (!dir.empty() && !plataforma::ruta_cabe(completa(dir), RESERVA_PROYECTO)) rechazar_larga(dir, "--proyecto");
    for (const auto& [nombre, carpeta] : camaras)
        if (!plataforma::ruta_cabe(carpeta)) rechazar_larga(carpeta, "--camara", nombre);
    if (audio && !audio->empty() && !plataforma::ruta_cabe(*audio)) rechazar_larga(*audio, "--audio");
}

// A project made again without some of its cameras: what they left (their analysis, the cut that plays them)
// leaves with them, as when the camera list is edited, and the user is told which. `antes` is the old record.
void soltar_camaras(const std::string& dir, const Valor& antes, const Valor& registro) {
    const Valor viejas = antes.obtener("camaras");
    if (!viejas.es_lista()) return;
    std::set<std::string> quedan;
    for (const Valor& c : registro["camaras"].elementos()) quedan.insert(c.obtener("carpeta").texto_o(""));
    std::vector<std::string> quitadas;
    for (const Valor& c : viejas.elementos())
        if (!quedan.count(c.obtener("carpeta").texto_o(""))) quitadas.push_back(c.obtener("nombre").texto_o(""));
    if (quitadas.empty()) return;
    proyecto::soltar_ajenos(dir, registro);
    for (const char* n : {"timeline.xml", "timeline_music.xml", "edit_plan_music.json"}) {
        std::error_code ec;
        fs::remove(fs::path(dir) / n, ec);
    }
    std::string es, en;
    for (std::size_t i = 0; i < quitadas.size(); ++i) {
        const char* sep_es = i == 0 ? "" : i + 1 == quitadas.size() ? " y " : ", ";
        const char* sep_en = i == 0 ? "" : i + 1 == quitadas.size() ? " and " : ", ";
        es += sep_es + ("«" + quitadas[i] + "»");
        en += sep_en + ("“" + quitadas[i] + "”");
    }
    const bool una = quitadas.size() == 1;
    Valor nombres = Valor::lista();
    for (const auto& q : quitadas) nombres.agregar(q);
    eventos::aviso(
        "camaras_quitadas",
        {{"camaras", nombres},
         {"mensaje",
          Valor::mapa({{"es", std::string("El proyecto se creó de nuevo sin ") + (una ? "la cámara " : "las cámaras ") +
                                  es + ": " + (una ? "su análisis y el corte que la usaba se quitaron" :
                                                     "su análisis y el corte que las usaba se quitaron") +
                                  ". Arma el corte otra vez."},
                       {"en", std::string("The project was created again without ") + (una ? "camera " : "cameras ") +
                                  en + ": " + (una ? "its" : "their") +
                                  " analysis and the cut that used " + (una ? "it" : "them") +
                                  " were taken out. Build the cut again."}})}});
}

}  // namespace

Valor _completas(const std::string& carpeta, const Valor& archivos) {
    if (!archivos.es_lista() || carpeta.empty()) return archivos;
    Valor r = Valor::lista();
    for (const Valor& a : archivos.elementos()) {
        if (a.es_texto() && a.como_texto().rfind('/', 0) != 0)
            r.agregar(unir(carpeta, a.como_texto()));
        else
            r.agregar(a);
    }
    return r;
}

Valor _solo(const std::optional<std::string>& texto) {
    Valor v = herramientas::json_leer(texto && !texto->empty() ? *texto : "{}");
    if (!v.es_mapa()) return v;
    Valor r = Valor::mapa();
    for (const auto& [carpeta, lista] : v.entradas()) r.poner(carpeta, _completas(carpeta, lista));
    return r;
}

std::vector<std::string> _partir_frases(const std::string& texto) { return soundbench::_partir_frases(texto); }

std::vector<proyecto::ParCamara> _pares_camara(const Linea& args) {
    std::vector<proyecto::ParCamara> camaras;
    if (const auto* v = args.campo("camara"); v && std::holds_alternative<std::vector<std::string>>(*v))
        for (const auto& c : std::get<std::vector<std::string>>(*v)) {
            // The name cannot hold "=", the folder can.
            auto eq = c.find('=');
            if (eq == std::string::npos) throw std::invalid_argument("cámara sin carpeta: " + c);
            camaras.emplace_back(c.substr(0, eq), completa(c.substr(eq + 1)));
        }
    return camaras;
}

std::optional<proyecto::ListaSolo> _lista_solo(const std::optional<std::string>& texto) {
    if (!texto || texto->empty()) return std::nullopt;
    Valor s = _solo(texto);
    if (!s.es_mapa()) throw std::invalid_argument("--solo no es un objeto JSON");
    proyecto::ListaSolo lista;
    for (const auto& [carpeta, archivos] : s.entradas()) {
        std::vector<std::string> nombres = textos(archivos);
        // Names already joined to a relative folder are made full with it.
        for (std::string& n : nombres) n = completa(n);
        lista.emplace_back(completa(carpeta), std::move(nombres));
    }
    return lista;
}

void cmd_crear(const Linea& args) {
    const std::vector<proyecto::ParCamara> camaras = _pares_camara(args);
    proyecto::OpcionesCrear op;
    if (auto dias = args.texto("dias"); dias && !dias->empty()) op.dias = herramientas::json_leer(plataforma::leer_texto(*dias));
    std::string precision = args.texto("precision").value_or("normal");
    if (!curvas::paso(precision)) throw eventos::ErrorMotor("precision_invalida");
    op.solo = _lista_solo(args.texto("solo"));
    op.audio = args.texto("audio");
    if (op.audio) op.audio = completa(*op.audio);
    if (auto aa = args.texto("audio_archivos"); aa && !aa->empty())
        op.audio_archivos = textos(_completas(op.audio.value_or(""), herramientas::json_leer(*aa)));
    op.idioma = args.texto("idioma").value_or("es");
    op.secuencia = args.texto("secuencia").value_or("auto");
    op.escalar = !args.bandera("sin_escalar");
    op.editor = args.texto("editor").value_or("premiere");
    op.transcribir = !args.bandera("sin_transcribir");
    op.discursos = !args.bandera("sin_discursos");
    op.foco_personas = args.bandera("foco_personas");
    op.audio_camara = args.bandera("audio_camara");
    op.precision = precision;
    op.previa = args.bandera("previa");

    const std::string dir = args.texto("proyecto").value_or("");
    revisar_largos(dir, camaras, op.audio);
    std::error_code ec;
    // Its own failures are those creating over it would raise.
    const Valor antes = fs::exists(fs::path(dir) / proyecto::ARCHIVO, ec) ? proyecto::leer(dir) : Valor::mapa();
    Valor registro = proyecto::crear(dir, args.texto("nombre").value_or(""), camaras, op);
    soltar_camaras(dir, antes, registro);
    if (auto frases = args.texto("frases")) soundbench::guardar_frases_clave(dir, _partir_frases(*frases));
    if (op.dias.verdad()) {
        herramientas::OpcionesJson oj;
        oj.indent = 2;
        oj.ensure_ascii = false;
        herramientas::escribir_json(fs::path(dir) / "dias.json", op.dias, oj);
    }
    avisar_faltantes(camaras, op.audio);
    eventos::emitir("resultado", registro);
}

void cmd_inspeccionar(const Linea& args) {
    eventos::etapa("inspeccionar", "leyendo");
    Valor solo = _solo(args.texto("solo"));
    if (!solo.es_mapa()) throw std::invalid_argument("--solo no es un objeto JSON");
    std::vector<std::string> carpetas;
    if (const auto* v = args.campo("carpetas"); v && std::holds_alternative<std::vector<std::string>>(*v))
        carpetas = std::get<std::vector<std::string>>(*v);
    // The folders without a selection are cameras read whole, also when one lies inside a loose-file camera's.
    Valor camaras = Valor::lista();
    for (const std::string& c : carpetas) camaras.agregar(Valor::mapa({{"carpeta", c}}));
    for (const auto& [carpeta, archivos] : solo.entradas())
        camaras.agregar(Valor::mapa({{"carpeta", carpeta}, {"archivos", archivos}}));
    solo::registrar(camaras);
    Valor r = proyecto::inspeccionar(carpetas, [](int hecho, int total) { eventos::progreso(hecho, total, "carpetas"); });
    eventos::emitir("resultado", r);
}

}  // namespace vion::mando
