// The plan's inputs: the analysis records, the skill, the music block; and the neutral sections of old analyses.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "analysis/rushscan.h"
#include "analysis/trimming.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "plan/cutlist.h"
#include "plan/cutlist/interno.h"

namespace vion::cutlist {

namespace fs = std::filesystem;

namespace {

// Reads the plan's inputs from disk and the environment and turns them into Valor maps. Style
// preferences are parsed from "key: value" lines, and that map then feeds load_skill and
// build_music_info, which fill gaps with defaults. An absent input file gives an empty map, but
// how damaged content is handled differs between loaders. A separate pass edits the analysis in
// place to neutralise the section of files with a single video scene.
void log(const std::string& linea) { rushscan::tprint(linea); }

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

// Both a missing and a damaged file give an empty map, and only the damaged one raises the flag.
// The flag is never cleared here, so the caller must set it to false first; it may also be null.
Valor load_json(const fs::path& ruta, bool* ilegible) {
    auto danado = [ilegible] {
        if (ilegible) *ilegible = true;
        return Valor::mapa();
    };
    std::string texto;
    try {
        texto = plataforma::leer_texto(ruta);
    } catch (const std::system_error& e) {
        if (plataforma::registro_danado(e.code())) {
            log("  [WARNING] " + ruta.filename().string() + " ilegible (" + e.what() + ") — se ignora");
            return danado();
        }
        // The damaged-record test comes first, so what reaches this line is either a missing file,
        // which is tolerated, or a failure such as denied access, which goes to the caller.
        if (e.code() != std::errc::no_such_file_or_directory) throw;
        log("  [WARNING] File not found: " + ruta.string());
        return Valor::mapa();
    } catch (const std::invalid_argument& e) {
        // Bytes that are not UTF-8: as unreadable as broken JSON.
        log("  [WARNING] JSON error in " + ruta.string() + ": " + e.what());
        return danado();
    }
    try {
        return herramientas::json_leer(texto);
    } catch (const herramientas::ErrorJson& e) {
        log("  [WARNING] JSON error in " + ruta.string() + ": " + e.what());
        return danado();
    }
}

// Starts from the defaults and overrides the four numeric keys only when the preference is a
// finite number, so "fast" as max_clip_duration keeps the default. The pacing value is copied
// without any check.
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

// Without a music file the "file" entry is null and the filename, format and bpm_preference keys
// are absent, so readers must test "file" first.
Valor build_music_info(const std::optional<std::string>& music_file, const Valor& style_prefs) {
    const Valor sync = style_prefs.obtener("beatlock", "yes - cut on beat drops and key phrases");
    if (!music_file || music_file->empty())
        return Valor::mapa({{"file", Valor()},
                            {"note", "No music file provided. Add a song with tunecut --local, approve it in music_selection.json and re-run with VION_MUSICA=1."},
                            {"sync_strategy", sync}});
    const fs::path p = plataforma::resolver(*music_file);
    std::string ext = p.extension().string();
    // Drops the leading dot, so ".mp3" is reported as "MP3"; a name without extension gives an
    // empty format.
    if (!ext.empty()) ext.erase(0, 1);
    return Valor::mapa({{"file", p.string()},
                        {"filename", p.filename().string()},
                        {"format", herramientas::mayusculas(ext)},
                        {"sync_strategy", sync},
                        {"bpm_preference", style_prefs.obtener("music_bpm", "70-90")},
                        {"note", "Import this file into the Premiere Pro timeline at position 0:00. Align section "
                                 "starts to musical phrases. Use the sync_strategy above to time your cuts."}});
}

// Photos are not counted: a file with two photos and one video scene qualifies, one with two video
// scenes is left alone. Entries without a scene list are skipped.
void _secciones_neutras(Valor& footage_analysis) {
    for (auto& [video_path, entry] : footage_analysis.entradas()) {
        if (!entry.es_mapa()) continue;
        Valor scenes = entry.obtener("scenes");
        if (!scenes.es_lista()) continue;
        Valor* unica = nullptr;
        int videos = 0;
        for (Valor& s : scenes.como_lista()) {
            if (s.obtener("is_photo").verdad()) continue;
            // The pointer stays usable after the loop because the list is not resized in between.
            if (++videos == 1) unica = &s;
        }
        if (videos != 1) continue;
        const std::string nombre = herramientas::minusculas(fs::path(video_path).filename().string());
        // A section that the file name itself gives is kept; only a name that yields none is set
        // to "general".
        if (!config::seccion_por_nombre(nombre)) unica->poner("scene_type", "general");
    }
}

namespace {

// Decodes the code point at s[i] (advancing i); a byte that does not start a sequence stands for itself.
std::uint32_t punto(std::string_view s, std::size_t& i) {
    // The lead byte gives the sequence length and each following byte adds six bits. E2 80 A8 has
    // length 3 and starts as 2, then becomes 0x80 and finally 0x2028, a line break for es_salto.
    // The index must be inside the text on entry.
    const auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text is read as a single byte, which keeps the loop
    // below from reading past the end.
    if (i + n > s.size()) n = 1;
    std::uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    return c;
}

// Python's str.splitlines line breaks (a CR LF pair is one).
bool es_salto(std::uint32_t c) {
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

// The returned views point into the given text, which must outlive them. "a\r\nb\n" gives "a" and
// "b": blank lines in the middle are kept as empty views, but a final break adds no extra line.
std::vector<std::string_view> partir_lineas(std::string_view s) {
    std::vector<std::string_view> lineas;
    std::size_t inicio = 0, i = 0;
    while (i < s.size()) {
        const std::size_t aqui = i;
        const std::uint32_t c = punto(s, i);
        if (!es_salto(c)) continue;
        lineas.push_back(s.substr(inicio, aqui - inicio));
        if (c == '\r' && i < s.size() && s[i] == '\n') ++i;
        inicio = i;
    }
    if (inicio < s.size()) lineas.push_back(s.substr(inicio));
    return lineas;
}

// Uses the non-throwing check, so a path that cannot be examined counts as absent.
bool existe(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

}  // namespace

// Only a missing file falls back to defaults, and that map has no "raw" entry. Other read errors,
// including the invalid_argument that load_json handles for bad UTF-8, reach the caller.
Valor load_style_prefs(const fs::path& style_file) {
    Valor prefs = Valor::mapa();
    std::string texto;
    try {
        texto = plataforma::leer_texto(style_file);
    } catch (const std::system_error& e) {
        if (e.code() != std::errc::no_such_file_or_directory) throw;
        log("  [Style] mi-estilo.txt not found, using defaults");
        return prefs;
    }
    prefs.poner("raw", texto);
    for (std::string_view crudo : partir_lineas(texto)) {
        const std::string linea = herramientas::recortar(crudo);
        // The line is already trimmed, so an indented # still marks a comment.
        if (linea.find(':') == std::string_view::npos || linea.starts_with('#')) continue;
        // Splits at the first colon, so later ones stay in the value: "Music BPM: 70:90" is stored
        // as music_bpm with "70:90".
        const std::size_t dos = linea.find(':');
        std::string clave = herramientas::minusculas(herramientas::recortar(std::string_view(linea).substr(0, dos)));
        std::replace(clave.begin(), clave.end(), ' ', '_');
        const std::string valor = herramientas::recortar(std::string_view(linea).substr(dos + 1));
        // An empty value or one opening with a bracket leaves the key out, so the readers'
        // defaults apply.
        if (valor.empty() || valor.starts_with('[')) continue;
        prefs.poner(clave, std::string(valor));
    }
    log("  [Style] Loaded preferences from " + style_file.string());
    return prefs;
}

// An absent file or one without "files" gives an empty map quietly. The errors thrown for wrong
// shapes are caught below, so they end in the same warning and empty map as broken JSON.
Valor load_speech_overrides(const fs::path& data_folder) {
    const fs::path ruta = data_folder / "speech_overrides.json";
    if (!existe(ruta)) return Valor::mapa();
    try {
        const Valor data = herramientas::json_leer(plataforma::leer_texto(ruta));
        if (!data.es_mapa()) throw std::invalid_argument(std::string("no es un objeto JSON: ") + data.nombre_tipo());
        const Valor* files = data.buscar("files");
        if (files == nullptr) return Valor::mapa();
        // The callers read the answers as a map: anything else is as unreadable as a broken file.
        if (!files->es_mapa()) throw std::invalid_argument(std::string("files no es un mapa: ") + files->nombre_tipo());
        return *files;
    } catch (const std::exception& e) {
        // Exceptions that es_parada recognises must pass through; otherwise this broad catch would
        // turn them into a mere warning.
        if (detail::es_parada(e)) throw;
        log(std::string("  [WARNING] speech_overrides.json ilegible (") + e.what() + ") — se ignora");
        return Valor::mapa();
    }
}

// Needs both the variable set to exactly "1" and the selection file present; the file's content is
// not read here.
bool musica_habilitada(const fs::path& data_folder) {
    const char* v = std::getenv("VION_MUSICA");
    return v != nullptr && std::string_view(v) == "1" && existe(data_folder / "music_selection.json");
}

}  // namespace vion::cutlist
