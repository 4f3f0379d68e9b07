// The stage's own command line: measure a project's recorder folder, or one smaller job (count the recordings,
// compare with the previous measurement, redo the key moments, show or save the key phrases).
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "audio/soundbench/interno.h"
#include "core/argumentos.h"
#include "core/programas.h"
#include "core/proyecto.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

// The options of the command line. None is marked as required here: _cli checks --datos itself and
// medir checks --carpeta. The values are later read under the long name without its leading dashes
// and with the inner ones as underscores, so renaming an option here means renaming its key there
// ("--solo-soundbites" is read as a["solo_soundbites"]).
herramientas::LineaDeOrdenes linea() {
    using herramientas::ClaseArgumento;
    herramientas::LineaDeOrdenes l;
    l.programa = "soundbench";
    l.descripcion = "Audio profesional: clasifica, ubica y sincroniza";
    l.argumentos = {
        {"--carpeta", ClaseArgumento::valor, "Carpeta con el audio bueno", "", ""},
        {"--datos", ClaseArgumento::valor, "Carpeta Vionworks del proyecto", "", ""},
        {"--modelo", ClaseArgumento::valor, "", "", ""},
        {"--solo-soundbites", ClaseArgumento::bandera, "Rehace sólo los momentos clave, sobre lo ya medido", "", ""},
        {"--rehacer", ClaseArgumento::bandera, "Mide todo de nuevo aunque ya esté medido", "", ""},
        {"--contar", ClaseArgumento::bandera, "Sólo dice cuántos audios hay en la carpeta, para avisar al elegirla", "",
         ""},
        {"--comparar", ClaseArgumento::bandera, "Dice qué cambió respecto de la medición anterior", "", ""},
        {"--ver-frases", ClaseArgumento::bandera, "Imprime las frases que se van a buscar", "", ""},
        {"--poner-frases", ClaseArgumento::valor, "Guarda las frases del usuario, separadas por comas o renglones", "",
         "TEXTO"},
    };
    return l;
}

// One JSON line: ", " and ": " as separators, non-ASCII as it is.
void imprimir(const Valor& v) {
    herramientas::OpcionesJson op;
    op.ensure_ascii = false;
    std::cout << herramientas::json_texto(v, op) << std::endl;
}

std::string nombre(const std::string& ruta) { return fs::path(ruta).filename().string(); }

// Returns the process's exit code: 0 when no file got worse, 1 when at least one did, 2 when
// either measurement is empty and there is nothing to compare. A caller can tell a regression from
// the code alone, without reading the notices.
int comparar(const fs::path& datos) {
    const Valor antes = ultimo_respaldo(datos);
    const Valor ahora = leer_soundbench(datos);
    if (antes.vacio() || ahora.vacio()) {
        _aviso("no hay con qué comparar: hace falta al menos una medición anterior");
        return 2;
    }
    const Valor c = comparar_mediciones(antes, ahora);
    const Valor& peor = c["empeoraron"];
    const Valor& mejor = c["mejoraron"];
    // Each entry is a list of path, value before and value after, printed as "name: before →
    // after".
    const auto cambio = [](const Valor& e) {
        return nombre(e[0].como_texto()) + ": " + herramientas::str(e[1]) + " → " + herramientas::str(e[2]);
    };
    if (!peor.vacio()) {
        _aviso("OJO: " + std::to_string(peor.tamano()) + " archivo(s) EMPEORARON");
        for (const Valor& e : peor.elementos()) _aviso("  " + cambio(e));
    }
    for (const Valor& e : mejor.elementos()) _aviso("mejoró " + cambio(e));
    // The counts of better, worse and equal are always given; new and missing files are added only
    // when there are some, and neither changes the exit code.
    std::string resumen = std::to_string(mejor.tamano()) + " mejor, " + std::to_string(peor.tamano()) + " peor, " +
                          herramientas::str(c["iguales"]) + " igual";
    if (!c["nuevos"].vacio()) resumen += ", " + std::to_string(c["nuevos"].tamano()) + " nuevo(s)";
    if (!c["perdidos"].vacio()) resumen += ", " + std::to_string(c["perdidos"].tamano()) + " que ya no está(n)";
    _aviso(resumen);
    return peor.vacio() ? 0 : 1;
}

Valor frases_de(const fs::path& datos) { return Valor::lista_de(leer_frases_clave(datos)); }

// The recordings of a folder for the folder dialog: how many, a few names and the devices (folders) that hold them.
void contar(const Valor& carpeta) {
    std::vector<fs::path> lista;
    std::error_code ec;
    const std::string c = carpeta.texto_o("");
    // A missing or unreadable folder is not an error here: the list stays empty and the answer is
    // n = 0 with no examples and no devices.
    if (!c.empty() && fs::is_directory(c, ec)) lista = archivos_de_audio(c);
    std::string propio = fs::absolute(c, ec).lexically_normal().filename().string();
    // A path that ends in a separator has an empty last component: "/a/Zoom/" gives "" from
    // filename(), and its parent "/a/Zoom" gives the "Zoom" wanted.
    if (propio.empty()) propio = fs::absolute(c, ec).lexically_normal().parent_path().filename().string();
    std::set<std::string> aparatos;
    Valor ejemplos = Valor::lista();
    for (const auto& f : lista) {
        // A file directly in the chosen folder has no parent in its relative path and counts under
        // the folder's own name; a deeper one counts under the folder that holds it, so T1/x.wav
        // gives "T1". The set joins folders of equal name and leaves them sorted.
        const fs::path rel = f.lexically_relative(c);
        aparatos.insert(rel.has_parent_path() ? f.parent_path().filename().string() : propio);
        if (ejemplos.tamano() < 4) ejemplos.agregar(f.filename().string());
    }
    imprimir(Valor::mapa({{"n", static_cast<std::int64_t>(lista.size())},
                          {"ejemplos", ejemplos},
                          {"aparatos", Valor::lista_de(std::vector<std::string>(aparatos.begin(), aparatos.end()))}}));
}

// Checks what the measurement needs before any heavy work and returns 2 when something is missing,
// 1 when the measurement itself throws, 0 when it finishes.
int medir(const Valor& a) {
    const std::string carpeta = proyecto::absoluta(a["carpeta"].texto_o(""));
    const fs::path datos = proyecto::absoluta(a["datos"].como_texto());
    std::error_code ec;
    if (carpeta.empty()) {
        _aviso("falta --carpeta");
        return 2;
    }
    if (!fs::is_directory(carpeta, ec)) {
        _aviso("no existe la carpeta de audio: " + carpeta);
        return 2;
    }
    if (!fs::exists(datos / "footage_analysis.json", ec)) {
        _aviso("falta footage_analysis.json: primero hay que analizar el material");
        return 2;
    }
    const std::string modelo = a["modelo"].texto_o("base");
    try {
        // The memory files each recognition under the model that made it: a later run of another model never
        // takes this one's text for its own.
        procesar(carpeta, datos, _transcriptor(modelo), modelo, a["rehacer"].verdad(), false);
    } catch (const std::exception& e) {
        // The error stream gets the exception's type with its message, the notice only the
        // message. The type is asked for inside the handler because it is that of the exception
        // being handled.
        std::cerr << "ERROR soundbench: falló el audio profesional\n"
                  << herramientas::tipo_en_curso() << ": " << e.what() << std::endl;
        _aviso(std::string("falló: ") + e.what());
        return 1;
    }
    return 0;
}

}  // namespace

// One mode per run: the first match in the order below wins and the rest are ignored, so
// --comparar together with --contar only compares. With no mode given, the folder is measured.
// --datos is demanded first, for every mode, --contar included.
int _cli(const std::vector<std::string>& argv) {
    const auto l = linea();
    const Valor a = herramientas::leer_argumentos(l, argv);
    if (!a["datos"].es_texto()) {
        const std::string programa = argv.empty() ? l.programa : fs::path(argv[0]).filename().string();
        std::cerr << herramientas::uso_de(l, programa) << programa
                  << ": error: the following arguments are required: --datos" << std::endl;
        return 2;
    }
    const fs::path datos = proyecto::absoluta(a["datos"].como_texto());
    if (a["comparar"].verdad()) return comparar(datos);
    // Tested as text and not for truth, so an empty value still counts as given and goes through
    // the saving.
    if (a["poner_frases"].es_texto()) {
        guardar_frases_clave(datos, _partir_frases(a["poner_frases"].como_texto()));
        // The phrases are read back after saving, so the answer shows what a later run will find
        // and not what was typed.
        imprimir(Valor::mapa({{"frases", frases_de(datos)}}));
        return 0;
    }
    if (a["ver_frases"].verdad()) {
        std::error_code ec;
        // "propias" tells whether the project has a phrases file of its own; the phrases are
        // listed either way.
        imprimir(Valor::mapa({{"frases", frases_de(datos)}, {"propias", fs::exists(datos / ARCHIVO_FRASES, ec)}}));
        return 0;
    }
    if (a["contar"].verdad()) {
        contar(a["carpeta"]);
        return 0;
    }
    // An empty result of redoing the key moments is reported as exit code 2.
    if (a["solo_soundbites"].verdad()) return solo_soundbites(datos).vacio() ? 2 : 0;
    return medir(a);
}

}  // namespace vion::soundbench
