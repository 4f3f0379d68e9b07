// One background microphone pass over a generated project: 40 speech clips (20 s each) that no placed microphone
// covers, 20 of them heard by each of two unplaced 30-minute recorders. Its time is printed over the bare decodes the
// pass cannot do without (each clip at 16 and 4 kHz, each recorder at 4 kHz once per batch), first without the
// corrected copies, then with them on a fresh copy of the project.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/roomtone.h"
#include "audio/confirmar_medios.h"
#include "audio/soundbench.h"
#include "comun.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "layers/sync_medios.h"

using namespace vion;
using herramientas::Valor;
namespace fs = std::filesystem;

namespace {

// The three constants are tied together with the clip spacing in main. The last clip starts at 40
// + 85 * 19 = 1655 and ends at 1675, inside the 1800 s recorder. At this spacing 21 clips would
// still fit, but a 22nd would start at 1825, past the end.
constexpr double LARGO_S = 1800.0;
constexpr int CLIPS_POR_GRABADORA = 20;
constexpr double CLIP_S = 20.0;

// Makes one recorder: a long spoken track with faint pink noise under it. The seed drives both the
// phrases and the noise, and the name goes into both file names, so two recorders need different
// names and should have different seeds to hold different sound.
std::string grabadora(const std::string& nombre, std::uint32_t semilla, const std::string& voz) {
    const std::string habla = sync_medios::voz("banco_voz_" + nombre + ".wav", sync_medios::frases(420, semilla), voz,
                                               150, LARGO_S);
    // The noise is one second longer than the speech, and duration=first ends the mix with the
    // speech input. normalize=0 stops amix from scaling the inputs down, so the noise keeps its
    // set level against the voice.
    return sync_medios::ffmpeg("banco_" + nombre + ".wav", {"-i", habla},
                               "[0:a]anull[x];" + sync_medios::ruido("pink", static_cast<int>(semilla), 0.004, LARGO_S + 1) +
                                   "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
}

// Writes the four JSON files of a project in which each clip is marked as speech by an override
// and the transcripts are empty. The recorders are entered as unanchored voice files without any
// clip positions, so the positions checked in main have to come from the pass.
void proyecto(const fs::path& d, const std::vector<std::string>& grabadoras, const std::vector<std::string>& clips) {
    fs::create_directories(d);
    Valor fa = Valor::mapa(), si = Valor::mapa(), archivos = Valor::mapa();
    for (std::size_t i = 0; i < clips.size(); ++i) {
        fa.poner(clips[i], Valor::mapa({{"type", "video"},
                                        {"camera_id", "cam_1"},
                                        {"recording_start_time", 1.7e9 + 100.0 * static_cast<double>(i)},
                                        {"metadata", Valor::mapa({{"duration_seconds", CLIP_S}, {"fps", 25.0}})}}));
        si.poner(clips[i], true);
    }
    for (const auto& g : grabadoras)
        archivos.poner(g, Valor::mapa({{"clase", "voz"}, {"duracion_s", LARGO_S}, {"anclaje", Valor::mapa({{"estado", "sin_anclar"}})}}));
    herramientas::escribir_json(d / "footage_analysis.json", fa);
    herramientas::escribir_json(d / "transcripts.json", Valor::mapa());
    herramientas::escribir_json(d / "speech_overrides.json", Valor::mapa({{"files", si}}));
    herramientas::escribir_json(d / "soundbench.json",
                                Valor::mapa({{"version", 5}, {"carpeta_audio", d.string()}, {"archivos", archivos}}));
}

}  // namespace

int main() {
    // The process id keeps the folders of two simultaneous runs apart.
    const fs::path raiz = fs::temp_directory_path() / ("bench_roomtone_" + std::to_string(getpid()));
    std::printf("making the recorders and clips...\n");
    const std::vector<std::string> grabadoras = {grabadora("a", 81, "es"), grabadora("b", 82, "es-419")};
    std::vector<std::string> clips;
    for (std::size_t g = 0; g < grabadoras.size(); ++g)
        for (int i = 0; i < CLIPS_POR_GRABADORA; ++i)
            clips.push_back(confirmar_medios::camara(40.0 + 85.0 * i, CLIP_S, grabadoras[g], "banco" + std::to_string(g)));

    // The absent length asks for the whole file. That makes 82 decodes, two for each of the 40
    // clips and one for each recorder, and their sum is the denominator of the ratios printed
    // below.
    const double bare = banco::segundos([&] {
        for (const auto& c : clips) {
            soundbench::pcm(c, 0.0, std::nullopt, soundbench::FS);
            soundbench::pcm(c, 0.0, std::nullopt, soundbench::SR_GCC);
        }
        for (const auto& g : grabadoras) soundbench::pcm(g, 0.0, std::nullopt, soundbench::SR_GCC);
    });
    std::printf("bare decodes (%zu clips at %d and %d Hz, %zu recorders of %.0f s at %d Hz): %.3f s\n", clips.size(),
                soundbench::FS, soundbench::SR_GCC, grabadoras.size(), LARGO_S, soundbench::SR_GCC, bare);
    // Flushed so that the figure shows before the next long step, even when the output goes to a
    // pipe or a file.
    std::fflush(stdout);

    // The whole-file search alone, as the pass runs it: every clip's centre over each recorder, one read each.
    std::vector<std::pair<std::string, std::optional<soundbench::Centro>>> centros;
    // The centres are prepared outside the timed part. A clip whose decode yields nothing passes a
    // null pointer and still gets its entry, so the list keeps one item per clip.
    for (const auto& c : clips) {
        const auto a = soundbench::pcm(c, 0.0, std::nullopt, soundbench::SR_GCC);
        centros.emplace_back(c, soundbench::centro_gcc(a ? &*a : nullptr, soundbench::SR_GCC));
    }
    // All 40 clips are looked for in both recorders although each was cut from only one, so half
    // of the 80 pairings have no true position to find.
    const double busqueda = banco::segundos([&] {
        for (const auto& g : grabadoras)
            soundbench::buscar_en_archivo(g, centros, LARGO_S, soundbench::SR_GCC, soundbench::TROZO_BUSCAR_S);
    });
    std::printf("whole-file search of the %zu clips in both recorders: %.3f s (ratio %.2f)\n", centros.size(),
                busqueda, busqueda / bare);
    std::fflush(stdout);

    // Each variant gets a newly written project in its own folder, so the second pass cannot reuse
    // records that the first one stored in its project. Writing the project is not part of the
    // time.
    for (const bool copiar : {false, true}) {
        const fs::path d = raiz / (copiar ? "con_copias" : "sin_copias");
        proyecto(d, grabadoras, clips);
        Valor out;
        const double t = banco::segundos([&] { out = roomtone::correr(d, {}, copiar); });
        std::printf("pass %s copies: %.3f s, ratio %.2f over the bare decodes; %s\n", copiar ? "with" : "without", t,
                    t / bare, herramientas::json_texto(out).c_str());
        int bien = 0;
        // Reads the placements back from the project folder, so the count covers what was saved
        // and not just what the call returned.
        const Valor fichas = soundbench::leer_soundbench(d);
        for (std::size_t g = 0; g < grabadoras.size(); ++g)
            for (int i = 0; i < CLIPS_POR_GRABADORA; ++i) {
                const Valor m = fichas[grabadoras[g]]["sincronia"]["por_clip"].obtener(clips[g * CLIPS_POR_GRABADORA + i]);
                // A clip counts when its entry is marked ok and its position is within 0.1 s of
                // the cut point; for i = 3 that means between 294.9 and 295.1. The ok test comes
                // first, so a position is read only from an accepted entry. The count is printed
                // and does not affect the exit code.
                if (m.obtener("ok").verdad() && std::abs(m["pos_s"].como_real() - (40.0 + 85.0 * i)) < 0.1) ++bien;
            }
        std::printf("  %d of %zu clips placed at their second\n", bien, clips.size());
        std::fflush(stdout);
    }
    fs::remove_all(raiz);
    return 0;
}
