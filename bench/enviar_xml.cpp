// The timeline of a send on a generated 3,000-shot cut over 500 real files (half of them without sound, none known
// to the media catalogue), against build_xml alone with the same settings handed in: the ratio is what gathering
// the settings costs, the probing of the files for sound included. Prints the ratio.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "comun.h"
#include "core/herramientas.h"
#include "core/proyecto.h"
#include "export/sequencer.h"
#include "mando/mando.h"

using namespace vion;
using herramientas::Valor;
namespace fs = std::filesystem;

namespace {

// Each file is used by 3000 / 500 = 6 shots, and each camera holds 500 / 4 = 125 files.
constexpr int ARCHIVOS = 500;
constexpr int PLANOS = 3000;
constexpr int CAMARAS = 4;

}  // namespace

int main() {
    mando::conectar();
    const fs::path dir = fs::temp_directory_path() / ("vion-bench-enviar-" + std::to_string(::getpid()));
    // The mailbox sits inside this run's own folder, and the variable is set before the send is
    // timed. It goes away with the rest at the end.
    fs::create_directories(dir / "buzon");
    ::setenv("VION_CONECTOR_DIR", (dir / "buzon").c_str(), 1);
    const std::string con = (dir / "con.mp4").string(), sin = (dir / "sin.mp4").string();
    if (!banco::clip_generado(con, {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=1", "-f", "lavfi",
                                    "-i", "sine=frequency=440:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                    "-c:a", "aac", "-shortest"}) ||
        !banco::clip_generado(sin, {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=1", "-c:v",
                                    "libx264", "-pix_fmt", "yuv420p", "-an"}))
        return 1;

    // Each camera's folder is created before the project is, and the file loop below relies on
    // these same folder names.
    std::vector<proyecto::ParCamara> camaras;
    for (int c = 0; c < CAMARAS; ++c) {
        const fs::path carpeta = dir / ("Cam " + std::to_string(c));
        fs::create_directories(carpeta);
        camaras.emplace_back("Cam " + std::to_string(c), carpeta.string());
    }
    const fs::path d = dir / "proyecto";
    proyecto::crear(d, "Banco", camaras);
    // The identifiers are read back from the created project instead of being assumed, so the
    // analysis records name cameras the project really has.
    const std::vector<std::string> ids = proyecto::ids_camaras(proyecto::leer(d));

    Valor fa = Valor::mapa();
    std::vector<std::string> archivos;
    for (int i = 0; i < ARCHIVOS; ++i) {
        const fs::path f = dir / ("Cam " + std::to_string(i % CAMARAS)) / ("C" + std::to_string(1000 + i) + ".MP4");
        // A hard link gives each file its own path without copying the media, and works because
        // source and link share one folder tree. The parity of i also fixes the camera's: Cam 0
        // and Cam 2 get only files with sound, Cam 1 and Cam 3 only silent ones.
        fs::create_hard_link(i % 2 ? sin : con, f);
        archivos.push_back(f.string());
        // The record describes 15,000 frames at 25 fps, or 600 s, although the linked media lasts
        // 1 s. That leaves room for the shots below. Starts are 600 s apart, so by the records
        // file 1 begins just as file 0 ends.
        fa.poner(f.string(), Valor::mapa({{"camera_id", ids[static_cast<std::size_t>(i % CAMARAS)]},
                                          {"recording_start_time", 1700000000.0 + 600.0 * i},
                                          {"metadata", Valor::mapa({{"frame_count", 15000}, {"fps", 25.0},
                                                                    {"width", 1920}, {"height", 1080}})}}));
    }
    Valor timeline = Valor::lista(), descartes = Valor::lista();
    for (int k = 0; k < PLANOS; ++k) {
        const std::string& f = archivos[static_cast<std::size_t>(k % ARCHIVOS)];
        // The integer division is intended: it counts the full rounds over the files. Shots 0 to
        // 499 start at 0 s, shot 500 returns to the first file at 20 s, and shot 2999 covers 100
        // to 104 s.
        const double s = (k / ARCHIVOS) * 20.0;
        timeline.agregar(Valor::mapa({{"video_file", f}, {"start", s}, {"end", s + 4.0}, {"clip_width", 1920},
                                      {"clip_height", 1080}}));
        // One shot in three adds a discard, 1,000 in all. It lies 8 to 11 s after the shot's
        // start, clear of that shot and of the file's next one 20 s later: for shot 0, 8 to 11 s
        // between 0 to 4 and 20 to 24.
        if (k % 3 == 0)
            descartes.agregar(Valor::mapa({{"video_file", f}, {"start", s + 8.0}, {"end", s + 11.0},
                                           {"reason", "low_score"}, {"clip_width", 1920}, {"clip_height", 1080}}));
    }
    const Valor plan = Valor::mapa({{"run", 1}, {"timeline", timeline}, {"discard_log", descartes}});
    // The timed send receives the plan as an argument but not this analysis, which it can reach
    // only through the project folder, so the file has to be written first.
    herramientas::escribir_json(d / "footage_analysis.json", fa);
    herramientas::escribir_json(d / "edit_plan.json", plan);
    const Valor p = proyecto::leer(d);
    const std::set<std::string> secuencias = {"seleccionados", "rechazados"};

    // Catches what is written to std::cout during both timings. The results use printf, which
    // doesn't pass through this buffer.
    std::ostringstream ruido;
    std::streambuf* antes = std::cout.rdbuf(ruido.rdbuf());
    // First, as in the engine process of a send: nothing of the files is known yet in this process.
    const double t_envio =
        banco::segundos([&] { mando::_xml_envio(d.string(), p, plan, secuencias, std::nullopt, ""); });
    // The same settings, gathered outside the timing, for build_xml alone.
    sequencer::OpcionesXml o = mando::_parametros_xml(d.string(), p, plan, fa, timeline, descartes);
    // The discards and the shots are both turned here, outside the timing, so the second
    // measurement covers build_xml alone.
    o.rejected_clips = sequencer::girar_para_premiere(descartes, fa, "premiere");
    o.secuencias = secuencias;
    const Valor clips = sequencer::girar_para_premiere(timeline, fa, "premiere");
    const double t_build = banco::segundos([&] { sequencer::build_xml(clips, dir / "solo.xml", o); });
    // The old buffer must be back before ruido is destroyed at the end of main, or std::cout would
    // keep a pointer to a dead buffer for its flush at exit.
    std::cout.rdbuf(antes);
    std::printf("shots: %d, discards: %zu, files: %d (half without sound)\n", PLANOS, descartes.tamano(), ARCHIVOS);
    std::printf("_xml_envio: %.3f s, build_xml with the settings handed in: %.3f s, ratio %.2f\n", t_envio, t_build,
                t_envio / t_build);
    fs::remove_all(dir);
    return 0;
}
