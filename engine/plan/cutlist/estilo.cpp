// The plan's inputs: the analysis records, the skill, the music block; and the neutral sections of old analyses.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "analysis/rushscan.h"
#include "analysis/trimming.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "plan/cutlist.h"

namespace vion::cutlist {

namespace fs = std::filesystem;

namespace {

void log(const std::string& linea) { rushscan::tprint(linea); }

// `~` expanded, made absolute, links resolved as far as the path exists.
fs::path resolver(const std::string& texto) {
    std::string t = texto;
    if (!t.empty() && t[0] == '~' && (t.size() == 1 || t[1] == '/')) {
        const char* home = std::getenv("HOME");
        if (home && *home) t = std::string(home) + t.substr(1);
    }
    std::error_code ec;
    fs::path a = fs::absolute(t, ec);
    if (ec) a = t;
    fs::path r = fs::weakly_canonical(a, ec);
    return ec ? a.lexically_normal() : r;
}

// A style value as a number: the whole text must be one. Infinities and NaN are no numbers here: `nan` as a
// limit would switch its comparison off.
std::optional<double> numero(const Valor& v) {
    std::optional<double> x;
    if (v.es_texto())
        x = herramientas::a_real(v.como_texto());
    else if (v.es_numero() && !v.es_bool())
        x = v.como_real();
    if (x && !std::isfinite(*x)) return std::nullopt;
    return x;
}

}  // namespace

Valor load_json(const fs::path& ruta) {
    std::string texto;
    try {
        texto = plataforma::leer_texto(ruta);
    } catch (const std::system_error& e) {
        if (e.code() != std::errc::no_such_file_or_directory) throw;
        log("  [WARNING] File not found: " + ruta.string());
        return Valor::mapa();
    }
    try {
        return herramientas::json_leer(texto);
    } catch (const herramientas::ErrorJson& e) {
        log("  [WARNING] JSON error in " + ruta.string() + ": " + e.what());
        return Valor::mapa();
    }
}

Valor load_skill(const Valor& style_prefs) {
    Valor skill = trimming::DEFAULT_SKILL();
    for (const char* clave : {"min_clip_duration", "max_clip_duration", "motion_reject_threshold", "min_score"}) {
        const Valor* v = style_prefs.buscar(clave);
        if (v == nullptr) continue;
        if (auto x = numero(*v)) skill.poner(clave, *x);
    }
    if (const Valor* p = style_prefs.buscar("pacing")) skill.poner("pacing", *p);
    log("  [Skill] max_clip=" + herramientas::repr(skill["max_clip_duration"]) +
        "s  motion_reject=" + herramientas::repr(skill["motion_reject_threshold"]) +
        "  min_score=" + herramientas::repr(skill["min_score"]) +
        "  expand_segs=" + (skill["expand_stable_segments"].verdad() ? "on" : "off"));
    return skill;
}

Valor build_music_info(const std::optional<std::string>& music_file, const Valor& style_prefs) {
    const Valor sync = style_prefs.obtener("beatlock", "yes - cut on beat drops and key phrases");
    if (!music_file || music_file->empty())
        return Valor::mapa({{"file", Valor()},
                            {"note", "No music file provided. Drop a song into the project music/ folder and re-run."},
                            {"sync_strategy", sync}});
    const fs::path p = resolver(*music_file);
    std::string ext = p.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    return Valor::mapa({{"file", p.string()},
                        {"filename", p.filename().string()},
                        {"format", herramientas::mayusculas(ext)},
                        {"sync_strategy", sync},
                        {"bpm_preference", style_prefs.obtener("music_bpm", "70-90")},
                        {"note", "Import this file into the Premiere Pro timeline at position 0:00. Align section "
                                 "starts to musical phrases. Use the sync_strategy above to time your cuts."}});
}

void _secciones_neutras(Valor& footage_analysis) {
    for (auto& [video_path, entry] : footage_analysis.entradas()) {
        if (!entry.es_mapa()) continue;
        Valor scenes = entry.obtener("scenes");
        if (!scenes.es_lista()) continue;
        Valor* unica = nullptr;
        int videos = 0;
        for (Valor& s : scenes.como_lista()) {
            if (s.obtener("is_photo").verdad()) continue;
            if (++videos == 1) unica = &s;
        }
        if (videos != 1) continue;
        const std::string nombre = herramientas::minusculas(fs::path(video_path).filename().string());
        if (!config::seccion_por_nombre(nombre)) unica->poner("scene_type", "general");
    }
}

}  // namespace vion::cutlist
