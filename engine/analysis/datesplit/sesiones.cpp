// The session assignment of the footage entries, from a days manifest or by detection, and the session report.
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "analysis/datesplit/interno.h"
#include "analysis/rushscan.h"
#include "core/plataforma.h"

namespace vion::datesplit {
namespace {

namespace fs = std::filesystem;

std::optional<sync::Modulo>& modulo_puesto() {
    static std::optional<sync::Modulo> m;
    return m;
}

// A manifest folder as the analyzer scans it: a leading "~" from $HOME, made absolute, links and ".." resolved as
// far as the path exists; then in the path library's text form, as clip folders are compared.
std::string carpeta_resuelta(const std::string& texto) {
    return plataforma::texto_de_ruta(plataforma::resolver(texto).string());
}

// The folder holding a clip, in the path library's text form, neither expanded nor resolved.
std::string carpeta_de(const std::string& clave) {
    const std::string t = plataforma::texto_de_ruta(clave);
    const auto p = t.rfind('/');
    if (p == std::string::npos) return ".";
    return p == 0 ? std::string("/") : t.substr(0, p);
}

std::string dia_n(std::size_t i) { return "day " + std::to_string(i + 1) + " of the days manifest"; }

// Folder text → the session of the last day listing it. Fails before any entry changes.
std::vector<std::pair<std::string, Valor>> tabla_de_carpetas(const Valor& days) {
    std::vector<std::pair<std::string, Valor>> tabla;
    for (std::size_t i = 0; i < days.tamano(); ++i) {
        const Valor& day = days.elementos()[i];
        if (!day.es_mapa()) throw std::invalid_argument(dia_n(i) + " is " + day.nombre_tipo() + ", not an object");
        const Valor folders = day.obtener("folders", Valor::lista());
        if (!folders.es_lista())
            throw std::invalid_argument(dia_n(i) + ": \"folders\" is " + folders.nombre_tipo() + ", not a list");
        for (const Valor& f : folders.elementos()) {
            if (!f.es_texto()) throw std::invalid_argument(dia_n(i) + ": a folder is " + f.nombre_tipo() + ", not text");
            const Valor* indice = day.buscar("session_index");
            if (!indice) throw std::invalid_argument(dia_n(i) + " lists folders but has no \"session_index\"");
            const std::string k = carpeta_resuelta(f.como_texto());
            auto it = std::find_if(tabla.begin(), tabla.end(), [&](const auto& p) { return p.first == k; });
            if (it == tabla.end())
                tabla.emplace_back(k, *indice);
            else
                it->second = *indice;
        }
    }
    return tabla;
}

Valor por_manifiesto(Valor& footage_analysis, const Valor& manifest) {
    const Valor* days = manifest.es_mapa() ? manifest.buscar("days") : nullptr;
    if (!days) throw std::invalid_argument("the days manifest has no \"days\"");
    if (!days->es_lista())
        throw std::invalid_argument(std::string("the days manifest's \"days\" is ") + days->nombre_tipo() +
                                    ", not a list");
    const auto tabla = tabla_de_carpetas(*days);

    // Exact folder text, so a clip in a sub-folder of a day folder is not that day's.
    for (auto& [clave, e] : footage_analysis.entradas()) {
        if (!e.es_mapa()) continue;
        const std::string carpeta = carpeta_de(clave);
        Valor indice = 0;
        for (const auto& [k, v] : tabla)
            if (k == carpeta) indice = v;
        e.poner("session_index", indice);
        e.poner("session_confidence", 1.0);
    }

    // The days named, when there are several; a bad label fails after the entries were set.
    if (days->tamano() > 1) {
        std::string nombres;
        for (std::size_t i = 0; i < days->tamano(); ++i) {
            const Valor* label = days->elementos()[i].buscar("label");
            if (!label) throw std::invalid_argument(dia_n(i) + " has no \"label\"");
            if (!label->es_texto())
                throw std::invalid_argument(dia_n(i) + ": \"label\" is " + label->nombre_tipo() + ", not text");
            if (i) nombres += ", ";
            nombres += label->como_texto();
        }
        rushscan::tprint("\n  [manifest] " + std::to_string(days->tamano()) + " day(s): " + nombres);
    }

    // The report holds every entry, photos too.
    Valor assignments = Valor::mapa();
    for (const auto& [clave, e] : footage_analysis.entradas()) {
        if (!e.es_mapa()) continue;
        assignments.poner(clave, Valor::mapa({{"session_index", e["session_index"]},
                                              {"confidence", 1.0},
                                              {"signals", Valor::lista({"manifest"})},
                                              {"uncertain", false}}));
    }
    return assignments;
}

Valor por_deteccion(Valor& footage_analysis, const fs::path& output_dir) {
    // Detection never sees a video's session from an earlier run.
    for (auto& [clave, e] : footage_analysis.entradas())
        if (e.es_mapa() && e.obtener("type") == Valor("video")) {
            e.borrar("session_index");
            e.borrar("session_confidence");
        }
    const fs::path division = output_dir / ARCHIVO_DIVISION;
    std::error_code ec;
    std::optional<fs::path> override_file;
    if (fs::exists(division, ec)) override_file = division;
    Valor assignments = detect_sessions(footage_analysis, 4.0, override_file, _modulo_sesiones());

    // The highest index plus one, not the distinct sessions.
    std::int64_t n = 1;
    for (const auto& [clave, r] : assignments.entradas()) n = std::max(n, r["session_index"].entero_o(0) + 1);
    if (n > 1) rushscan::tprint("\n  [session] Detected " + std::to_string(n) + " recording session(s)");

    // Entries the map names take its values; new keys go after the existing ones.
    for (const auto& [clave, r] : assignments.entradas()) {
        Valor* e = footage_analysis.buscar(clave);
        if (!e || !e->es_mapa()) continue;
        e->poner("session_index", r["session_index"]);
        e->poner("session_confidence", r["confidence"]);
    }
    return assignments;
}

}  // namespace

const sync::Modulo& _modulo_sesiones() { return modulo_puesto() ? *modulo_puesto() : sync::modulo(); }
void _poner_modulo_sesiones(std::optional<sync::Modulo> modulo) { modulo_puesto() = std::move(modulo); }

void asignar_sesiones(Valor footage_analysis, const fs::path& output_dir, const std::optional<Valor>& manifest) {
    if (!footage_analysis.es_mapa()) return;
    const Valor assignments = manifest && manifest->verdad() ? por_manifiesto(footage_analysis, *manifest)
                                                             : por_deteccion(footage_analysis, output_dir);
    // Whatever nothing assigned is session 0, surely.
    for (auto& [clave, e] : footage_analysis.entradas()) {
        if (!e.es_mapa()) continue;
        e.por_defecto("session_index", 0);
        e.por_defecto("session_confidence", 1.0);
    }
    write_session_report(assignments, output_dir);
}

void write_session_report(const Valor& assignments, const fs::path& output_dir) {
    std::vector<const herramientas::Mapa::Entrada*> pares;
    for (const auto& par : assignments.entradas()) pares.push_back(&par);
    // Byte order of UTF-8 is code point order.
    std::stable_sort(pares.begin(), pares.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

    Valor sessions = Valor::mapa();
    Valor uncertain_clips = Valor::lista();
    for (const auto* par : pares) {
        const Valor& r = par->second;
        const std::string file = nombre_de(par->first);
        sessions.por_defecto(herramientas::str(r["session_index"]), Valor::lista())
            .agregar(Valor::mapa({{"file", file},
                                  {"confidence", r["confidence"]},
                                  {"signals", r["signals"]},
                                  {"uncertain", r["uncertain"]}}));
        if (r["uncertain"].verdad()) uncertain_clips.agregar(file);
    }
    const Valor report = Valor::mapa({{"sessions", sessions}, {"uncertain_clips", uncertain_clips}});
    herramientas::OpcionesJson como;
    como.indent = 2;
    herramientas::escribir_json(output_dir / ARCHIVO_INFORME, report, como);

    rushscan::tprint("  [session] Report → " + std::string(ARCHIVO_INFORME) + " (" +
                     std::to_string(assignments.tamano()) + " clips, " + std::to_string(sessions.tamano()) +
                     " session(s))");
    if (!uncertain_clips.vacio()) {
        std::string nombres;
        for (std::size_t i = 0; i < std::min<std::size_t>(5, uncertain_clips.tamano()); ++i) {
            if (i) nombres += ", ";
            nombres += uncertain_clips.elementos()[i].como_texto();
        }
        rushscan::tprint("  [session] ⚠ " + std::to_string(uncertain_clips.tamano()) + " clip(s) uncertain: " + nombres);
    }
}

}  // namespace vion::datesplit
