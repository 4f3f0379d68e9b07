// The run's sections, clean-up, rows and plan entries, the run counter, the microphone source of the finishing
// steps, and the section order and targets.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plan/cutlist/tipos.h"

namespace vion::cutlist {

// ---------------------------------------------------------------------------------------------------------------
// The run: sections, clean-up, rows, corrections, the plan
// ---------------------------------------------------------------------------------------------------------------

// mm:ss of the whole seconds (each part at least two digits; minutes go past 59): 125.7 gives "02:05". A value
// that is not finite is refused with std::invalid_argument.
std::string format_duration(double seconds);

// The name a log line gives a file: the part after the last "/", cut at its first ".".
std::string _nombre_corto(std::string_view video_file);
// The sections of the chosen clips, one per scene type in the order the types first occur, each holding the very
// clip records; the totals grow by the clips and their unrounded durations.
Valor _armar_secciones(const Valor& all_selected, const Valor& adjusted_targets, std::int64_t& total_clips,
                       double& total_duration);
// Cleans the sections in place and returns every clip left in chronological order: the same shot (file, in, out,
// exact) stays only in its first section and a clip's segments equal to 3 decimals only once; a file holding a
// whole speech loses its other shots ("speech_file_broll" discards); the whole-speech shots of one file become
// its first one, spanning them all. The totals follow each removal.
Valor _limpiar_secciones(Valor& sections, Valor& all_discards, std::int64_t& total_clips, double& total_duration,
                         const Valor& footage_analysis);

// Whether the analysis still matches the files on disk.
struct Frescura {
    Valor stale_files = Valor::lista();  // names of the files changed more than 1 s after their analysis
    std::string scan_status, scan_advice;
};
// A file gone from disk counts neither way; any other failure to read a file's time is raised as
// std::filesystem::filesystem_error with its path.
Frescura _frescura(const Valor& footage_analysis);
// One row per segment of every chosen clip, in chronological order (stable).
std::vector<Fila> _filas_de(const Valor& all_selected, const Valor& footage_analysis);

// The project's run counter `run_number.json`: the stored `n` plus 1 (1 without the file), written back. A file
// that is not an object with a whole `n` of 0 or more is kept aside and restarts the count at 1. No failure stops
// the build: the number reached is returned and the file is then left as it was.
std::int64_t _avanzar_corrida(const std::filesystem::path& carpeta);
// "\n  [Corrida] Seleccionados 01 / Rechazados 01": the run's sequence numbers, at least two digits.
std::string _linea_corrida(std::int64_t n);

// Where the finishing steps get the microphone sound of the speech shots: the audio area's functions unless
// replaced (tests). Set between builds only.
using ConVoz = std::function<bool(const Valor& plano)>;
struct FuenteAudio {
    std::function<ConVoz(const std::filesystem::path&)> voz_sin_musica;
    std::function<std::int64_t(const std::filesystem::path&, const Valor& timeline, const ConVoz&)>
        completar_planos_de_voz;
    std::function<void(const std::filesystem::path&, const Valor& registros)> heredar_de_vecinos;
    std::function<Valor(const std::filesystem::path&)> leer_soundbench;
    std::function<Valor(const Valor& fichas, const std::filesystem::path&)> con_enlaces;
    std::function<std::map<std::int64_t, Valor>(const Valor& timeline, const Valor& fichas, const ConVoz&)>
        reemplazos_de_audio;
};
// Replaces the source; an empty member goes back to the real one.
void poner_fuente_audio(FuenteAudio fuente);

// The plan's timeline entry of a row, numbered `orden` (from 1).
Valor _fila_plan(const Fila& fila, std::int64_t orden, const Valor& footage_analysis);
// Now, local time, as the plan's `created_at`.
std::string _ahora_local();

// ---------------------------------------------------------------------------------------------------------------
// The run: settings, speech gate, scene pool, expansion, thresholds
// ---------------------------------------------------------------------------------------------------------------

// The factory order of the plan's sections.
inline constexpr std::array<std::string_view, 6> EVENT_NARRATIVE_ORDER = {"preparation", "ceremony", "couple",
                                                                          "detail",      "speech",   "dance"};
// Section names users write (lower case) -> the internal section names.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 14> SECTION_NAME_MAP = {{
    {"intro", "preparation"},     {"getting_ready", "preparation"}, {"getting ready", "preparation"},
    {"prep", "preparation"},      {"portraits", "couple"},          {"portrait", "couple"},
    {"couple shots", "couple"},   {"closing", "couple"},            {"outro", "couple"},
    {"reception", "speech"},      {"speeches", "speech"},           {"toast", "speech"},
    {"party", "dance"},           {"dancing", "dance"}}};
// Seconds per section type, in the plan's factory order, and their sum.
inline constexpr std::array<std::pair<std::string_view, int>, 6> TARGET_SECTION_DURATIONS = {{
    {"preparation", 45}, {"ceremony", 90}, {"couple", 40}, {"detail", 20}, {"speech", 40}, {"dance", 50}}};
inline constexpr int TOTAL_TARGET_DURATION = [] {
    int t = 0;
    for (const auto& [k, v] : TARGET_SECTION_DURATIONS) t += v;
    return t;
}();

// A cut longer than this many times its target says so (the build's log, an event, the workbench's notices).
inline constexpr double LARGO_AVISO_VECES = 10.0;
// The target of a plan's cut: the sum of the `target_duration` of its sections that hold a clip.
double _meta_del_corte(const Valor& plan);
// Whether a plan's cut (`metadata.estimated_total_duration_seconds`) runs more than LARGO_AVISO_VECES times its
// target; a plan without a target never does.
bool _corte_desmedido(const Valor& plan);

// The section order the style asks for (its `narrative_order` text, names mapped and not repeated), or the factory
// order when it asks for none. std::invalid_argument for a value that is not text.
std::vector<std::string> orden_narrativo(const Valor& style_prefs);
// Each section's target for a whole cut of `total_s` seconds: its factory seconds scaled, rounded half to even.
Valor metas_de_secciones(double total_s);

}  // namespace vion::cutlist
