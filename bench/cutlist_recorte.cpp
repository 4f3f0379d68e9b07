// Scoring, measuring, trimming and joining (the run's steps from the candidate pool to the joined pieces) on 12
// generated 1280x720 takes of 8 s, half of them with a fast pan, with an empty profile cache: the wall time over a
// bare decode of the windows the scoring chose (`-ss`/`-t`, one after another), and the speed-up of four workers
// over one. The clips are made once into the temporary folder and reused.
//
// With the argument "curvas": the same steps on generated events of 100 and 1,000 clips whose window profiles come
// from a formula (no video is read, so the measuring step's worker passes are left out and only its tables are
// made): the time over reading the event's records back from JSON (the bare floor), and the time per clip at 1,000
// over that at 100 (linear: about 1).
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

// A generated event: n files of 8 s in three cameras, one scene each, half of them shaky in their middle.
struct Evento {
    Valor fa = Valor::mapa();
    cl::PoolEscenas pool;
};

Evento evento(std::size_t n) {
    Evento e;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string vf = "/evento/cam" + std::to_string(i % 3) + "/C" + std::to_string(1000 + i) + ".MP4";
        const Valor scene = Valor::mapa({{"scene_index", 0}, {"start_time", 0.0}, {"end_time", 8.0},
                                         {"duration", 8.0}, {"scene_type", "party"}, {"quality", "good"},
                                         {"motion_score", 5.0 + static_cast<double>(i % 7)}});
        e.fa.poner(vf, Valor::mapa({{"camera_id", "cam" + std::to_string(i % 3)},
                                    {"recording_start_time", 1.7e9 + 10.0 * static_cast<double>(i)},
                                    {"time_source", "exif"},
                                    {"scenes", Valor::lista({scene})}}));
        e.pool.emplace_back(vf, scene, Valor::mapa());
    }
    return e;
}

Valor perfil_formula(const std::string& vf, double a, double b) {
    // Files with an odd number shake over [3.5, 4.5].
    const bool tiembla = (vf[vf.size() - 5] - '0') % 2 == 1 && a < 4.5 && b > 3.5;
    return Valor::mapa({{"quemado", 0.1}, {"aplastado", 0.1}, {"sharpness", 800.0}, {"zoom_max", 0.1},
                        {"shake", tiembla ? 30.0 : 2.0}, {"motion_med", 0.2}, {"bright_std", 5.0},
                        {"rectitud", 0.2}});
}

// Steps 20 to 27 without the worker passes of the measuring step: seconds, and the floor of reading the records.
struct Curva {
    double t = 0.0, piso = 0.0;
    std::size_t elegidos = 0, descartes = 0;
};
Curva curva(std::size_t n) {
    Evento e = evento(n);
    const fs::path dir = fs::temp_directory_path() / "corvelle-bench";
    const fs::path archivo = dir / ("evento_" + std::to_string(n) + ".json");
    vion::herramientas::escribir_json(archivo, e.fa);
    const double piso = vion::banco::segundos([&] { (void)vion::herramientas::leer_json(archivo); });
    cl::estado() = cl::Estado{};
    std::int64_t ctx = 0;
    for (const auto& [vf, x] : e.fa.entradas()) {
        cl::estado().file_dur[vf] = 8.0;
        cl::estado().ctx_grupo[vf] = ctx++;
    }
    cl::poner_fuente({perfil_formula, [](const std::string&, const Valor&) { return 0.0; }});
    Valor style = Valor::mapa();
    cl::Corrida run(e.fa, Valor::mapa(), style, dir / "edit_plan.json", {});
    run.min_dur = 2.0;
    run.motion_reject = run.mr_base = 50.0;
    run.speech_reject = 80.0;
    run.transcription_ran = true;
    run.skill = Valor::mapa({{"max_clip_duration", 5.0}});
    run.expanded_pool = e.pool;
    std::fflush(stdout);
    const int salida = ::dup(1);
    const int nulo = ::open("/dev/null", O_WRONLY);
    ::dup2(nulo, 1);
    const double t = vion::banco::segundos([&] {
        cl::paso_puntuar(run);
        cl::paso_precalentar(run);
        cl::estado().file_motion = cl::_movimiento_por_archivo(run.all_selected);
        cl::estado().ctx_umbral = cl::_umbrales_contexto(run.all_selected, run.mov).first;
        cl::paso_recortar(run);
    });
    std::fflush(stdout);
    ::dup2(salida, 1);
    ::close(salida);
    ::close(nulo);
    cl::poner_fuente({});
    return {t, piso, run.all_selected.tamano(), run.all_discards.tamano()};
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "curvas") {
        const Curva c100 = curva(100), c1000 = curva(1000);
        for (const auto& [n, c] : {std::pair{100, c100}, std::pair{1000, c1000}})
            std::printf("%d clips (%zu chosen, %zu discards): %.3f s   bare JSON read: %.4f s   ratio: %.1f\n", n,
                        c.elegidos, c.descartes, c.t, c.piso, c.t / c.piso);
        std::printf("time per clip at 1000 over that at 100: %.2f\n", (c1000.t / 1000.0) / (c100.t / 100.0));
        return 0;
    }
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
