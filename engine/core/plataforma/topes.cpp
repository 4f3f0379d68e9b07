// The bound of each record the readers take whole. A project folder comes from others: a record many times larger
// than any event writes is no record of ours, and reading it (a gigabyte parsed into values) would cost a command
// seconds and gigabytes of memory before it could say so.
#include <array>
#include <string_view>
#include <utility>

#include "core/plataforma.h"

namespace vion::plataforma {

namespace {

constexpr std::uint64_t MiB = std::uint64_t(1) << 20;

// What an event of a thousand clips (some forty hours of footage, a dozen cameras and recorders, an hour and a half
// of speeches) writes in each record, with a margin of five times or more over it. The test event's records (two
// 4 s clips: analysis 4.4 KB, review table 2.7 KB, cut 9 KB, catalogue 1 KB, record 0.9 KB) scaled by the clips'
// count and by their length where the record grows with it (scenes, segments, speech), and the speech of those
// forty hours (about 360,000 words, some 25 MB of segments). The arrays (curvas.npz, huellas_audio.npz) grow with
// every second of footage and keep the general bound.
constexpr std::array<std::pair<std::string_view, std::uint64_t>, 41> TOPES = {{
    // What grows with every scene, segment and second of the footage: tens of megabytes for such an event.
    {"footage_analysis.json", 256 * MiB},
    {"transcripts.json", 256 * MiB},
    {"escenas_cache.json", 256 * MiB},
    {"person_boxes.json", 256 * MiB},
    {"movimiento.json", 256 * MiB},
    {"clip_profiles.json", 256 * MiB},
    {"window_profiles.json", 256 * MiB},
    {"soundbench.json", 256 * MiB},
    {"cheerdetect.json", 256 * MiB},
    {"calidad_parcial.json", 256 * MiB},
    // A few kilobytes per clip or per piece of the cut: some megabytes.
    {"mesa.json", 64 * MiB},
    {"edit_plan.json", 64 * MiB},
    {"edit_plan_music.json", 64 * MiB},
    {"story_plan.json", 64 * MiB},
    {"medios.json", 64 * MiB},
    {"speech_candidates.json", 64 * MiB},
    {"session_report.json", 64 * MiB},
    {"sincronia.json", 64 * MiB},
    {"relojes.json", 64 * MiB},
    {"sellos.json", 64 * MiB},
    {"provisorios.json", 64 * MiB},
    {"music_candidates.json", 64 * MiB},
    {"dias.json", 64 * MiB},
    // The journal of the user's likes grows with every decision, some hundred bytes each.
    {"likejournal.jsonl", 128 * MiB},
    // The project record (its cameras, their loose files, what the folder held before) and the user's own
    // answers and settings: kilobytes, at most a line per clip.
    {"proyecto.json", 16 * MiB},
    {"ajustes.json", 16 * MiB},
    {"rescates.json", 16 * MiB},
    {"speech_overrides.json", 16 * MiB},
    {"cola_meta.json", 16 * MiB},
    {"music_selection.json", 16 * MiB},
    {"relojes_usuario.json", 16 * MiB},
    {"rotation_overrides.json", 16 * MiB},
    {"clip_labels.json", 16 * MiB},
    {"envios.json", 16 * MiB},
    {"run_number.json", 16 * MiB},
    {"likejournal_state.json", 16 * MiB},
    {"taste_profile.json", 16 * MiB},
    {"frases_clave.json", 16 * MiB},
    {"idiomas.json", 16 * MiB},
    {"session_split.json", 16 * MiB},
    {"music_brief.json", 16 * MiB},
}};

}  // namespace

std::uint64_t tope_registro(const std::filesystem::path& ruta) {
    const std::string nombre = ruta.filename().string();
    for (const auto& [n, tope] : TOPES)
        if (n == nombre) return tope;
    return TOPE_REGISTRO;
}

}  // namespace vion::plataforma
