// Scoring, measuring, trimming and joining (the run's steps from the candidate pool to the joined pieces) on 12
// generated 1280x720 takes of 8 s, half of them with a fast pan, with an empty profile cache: the wall time over a
// bare decode of the windows the scoring chose (`-ss`/`-t`, one after another), and the speed-up of four workers
// over one. The clips are made once into the temporary folder and reused.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/shotsense.h"
#include "comun.h"
#include "plan/cutlist.h"
#include "plan/cutlist/corrida.h"

namespace fs = std::filesystem;
namespace cl = vion::cutlist;
using vion::herramientas::Valor;

namespace {

struct Vuelta {
    double segundos = 0.0;
    std::size_t elegidos = 0, descartes = 0;
    std::vector<std::tuple<std::string, double, double>> ventanas;  // the windows the scoring chose
};

Vuelta correr(const std::vector<std::string>& clips, const char* workers) {
    setenv("VION_WORKERS", workers, 1);
    cl::estado() = cl::Estado{};
    vion::shotsense::_wp_cache.vaciar();
    Valor fa = Valor::mapa(), style = Valor::mapa();
    for (const auto& c : clips) {
        cl::estado().file_dur[c] = 8.0;
        fa.poner(c, Valor::mapa({{"scenes", Valor::lista({Valor::mapa({{"end_time", 8.0}})})}}));
    }
    cl::Corrida run(fa, Valor::mapa(), style, (fs::temp_directory_path() / "corvelle-bench" / "edit_plan.json"), {});
    run.min_dur = 2.0;
    run.motion_reject = run.mr_base = 50.0;
    run.speech_reject = 80.0;
    run.transcription_ran = true;
    run.skill = Valor::mapa({{"max_clip_duration", 5.0}});
    for (const auto& c : clips)
        run.expanded_pool.emplace_back(c,
                                       Valor::mapa({{"start_time", 0.0}, {"end_time", 8.0}, {"duration", 8.0},
                                                    {"scene_type", "party"}, {"quality", "good"},
                                                    {"motion_score", 5.0}, {"face_count", 0}}),
                                       Valor::mapa());
    Vuelta v;
    // The steps' own log lines go nowhere while they run.
    std::fflush(stdout);
    const int salida = ::dup(1);
    const int nulo = ::open("/dev/null", O_WRONLY);
    ::dup2(nulo, 1);
    v.segundos = vion::banco::segundos([&] {
        cl::paso_puntuar(run);
        for (const auto& c : run.all_selected.elementos())
            for (const auto& s : c["segments"].elementos())
                v.ventanas.emplace_back(c["video_file"].como_texto(), s["start"].como_real(), s["end"].como_real());
        cl::correr_pasos(run, 6, 9);
    });
    std::fflush(stdout);
    ::dup2(salida, 1);
    ::close(salida);
    ::close(nulo);
    v.elegidos = run.all_selected.tamano();
    v.descartes = run.all_discards.tamano();
    return v;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / "corvelle-bench";
    fs::create_directories(dir);
    std::vector<std::string> clips;
    for (int i = 0; i < 12; ++i) {
        const bool paneo = i % 2 == 1;
        const std::string clip = (dir / ("recorte_" + std::to_string(i) + ".mp4")).string();
        const std::string x = paneo ? "if(lt(t,3.5),0,if(lt(t,4.1),(t-3.5)*533,320))" : "0";
        if (!vion::banco::clip_generado(
                clip, {"-f", "lavfi", "-i",
                       "testsrc2=size=1600x720:rate=25:duration=8,hue=h=" + std::to_string(i * 20) +
                           ",crop=1280:720:x='" + x + "':y=0",
                       "-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p"}))
            return 1;
        clips.push_back(clip);
    }
    const char* antes = std::getenv("VION_WORKERS");
    const std::string guardado = antes ? antes : "";

    const Vuelta uno = correr(clips, "1");
    const Vuelta cuatro = correr(clips, "4");
    if (antes)
        setenv("VION_WORKERS", guardado.c_str(), 1);
    else
        unsetenv("VION_WORKERS");

    double piso = 0.0;
    for (const auto& [vf, a, b] : cuatro.ventanas)
        piso += vion::banco::decodificar({vf}, {"-ss", std::to_string(a), "-t", std::to_string(b - a)});

    std::printf("12 takes of 8 s at 1280x720: %zu chosen, %zu discards, %zu windows chosen\n", cuatro.elegidos,
                cuatro.descartes, cuatro.ventanas.size());
    std::printf("steps 20-27, 4 workers: %.2f s   bare decode of the chosen windows: %.2f s   ratio: %.2f\n",
                cuatro.segundos, piso, cuatro.segundos / piso);
    std::printf("1 worker: %.2f s   speed-up of 4 workers over 1: %.2f\n", uno.segundos, uno.segundos / cuatro.segundos);
    return 0;
}
