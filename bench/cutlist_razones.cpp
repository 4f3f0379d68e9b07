// The review keys of a plan whose clips total 30 minutes, served from the clip's stored curve: their wall time over
// a bare decode of the same footage (the keys must cost far less than reading the video once). The clip is made
// once into the temporary folder and reused; its curve is measured into a fresh data folder at every run.
#include <cstdio>
#include <filesystem>

#include "analysis/curvas.h"
#include "comun.h"
#include "plan/cutlist.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

int main() {
    const fs::path dir = fs::temp_directory_path() / "corvelle-bench";
    fs::create_directories(dir);
    const std::string clip = (dir / "razones_360p_30min.mp4").string();
    if (!vion::banco::clip_generado(clip, {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=1800", "-c:v",
                                           "libx264", "-preset", "veryfast", "-g", "50", "-pix_fmt", "yuv420p"}))
        return 1;

    const fs::path datos = dir / "razones_datos";
    fs::remove_all(datos);
    fs::create_directories(datos);
    std::printf("measuring the clip's curve...\n");
    vion::curvas::ensure_curvas(datos.string(), {clip});

    // 180 chosen clips of 10 s, none protected, so every second gets its ratios.
    Valor timeline = Valor::lista();
    for (int i = 0; i < 180; ++i) {
        const double a = i * 10.0;
        timeline.agregar(Valor::mapa({{"video_file", clip}, {"start", a}, {"end", a + 10.0}, {"score", 40.0}}));
    }
    Valor plan = Valor::mapa({{"timeline", timeline}, {"discard_log", Valor::lista()}});
    const Valor fa = Valor::mapa();

    const double t_razones = vion::banco::segundos(
        [&] { vion::cutlist::_agregar_razones(plan, fa, {}, nullptr, datos.string()); });
    const double t_decode = vion::banco::decodificar({clip});

    std::size_t triples = 0;
    for (const auto& c : plan["timeline"].elementos()) triples += c["rs"].tamano();
    std::printf("plan: 180 clips of 10 s (30 min) of a 640x360 H.264 clip, %zu per-second triples\n", triples);
    std::printf("review keys: %.3f s   bare decode of the footage: %.2f s   ratio (keys / decode): %.4f\n",
                t_razones, t_decode, t_razones / t_decode);
    return triples == 180 * 10 ? 0 : 1;
}
