// Thumbnails and scrub strips of a 10-minute 1080p clip: `generar` for 200 shots against one ffmpeg per shot in
// sequence, and the strips of the clip against a bare decode of it (ratios). The argument shortens the clip.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "comun.h"
#include "core/herramientas.h"
#include "review/cuadros.h"
#include "review/hoja.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::banco::segundos;

namespace {

// Prepares a test clip, describes 200 evenly spaced shots of it as items, and times two pairs of
// jobs: single ffmpeg calls against `hoja::generar`, then a bare decode against
// `cuadros::generar`. `hoja::generar` needs a sink for its events, and this one drops them so that
// reporting adds next to nothing to the time. The clip stays in a shared folder between runs,
// while the project folder belongs to one process and is deleted at the end.
struct Nada : vion::hoja::Sumidero {
    void emitir(std::string_view, const Valor&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    const int duracion = argc > 1 ? std::atoi(argv[1]) : 600;
    const fs::path dir = fs::temp_directory_path() / "corvelle-bench-hoja";
    fs::create_directories(dir);
    // The length is part of the name, so a shortened clip never takes the place of the full one.
    const std::string clip = (dir / ("1080p_" + std::to_string(duracion) + "s.mp4")).string();
    if (!vion::banco::clip_generado(clip,
                                    {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=" + std::to_string(duracion),
                                     "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p"},
                                    7200.0))
        return 1;
    // A folder per process keeps the output of another run from being found here and shortening
    // the work.
    const fs::path d = dir / ("proyecto-" + std::to_string(::getpid()));
    fs::create_directories(d);

    constexpr int PLANOS = 200;
    const double paso = static_cast<double>(duracion) / PLANOS;
    Valor items = Valor::lista();
    for (int i = 0; i < PLANOS; ++i) {
        // Each shot fills the first 80% of its step. With 600 s the step is 3 s, so shot 10 runs
        // from 30 s to 32.4 s.
        const double a = i * paso, b = a + paso * 0.8;
        items.agregar(Valor::mapa({{"clave", vion::hoja::clave(clip, a, b)}, {"ruta", clip}, {"inicio", a}, {"fin", b},
                                   {"giro", 0}, {"cuando", a}}));
    }
    // One ffmpeg per shot, one after the other: what a naive thumbnailer pays.
    const double uno_a_uno = segundos([&] {
        for (int i = 0; i < PLANOS; ++i) {
            // 0.4 of a step is the middle of a shot that lasts 0.8 of it: 31.2 s for shot 10.
            const double t = i * paso + paso * 0.4;
            char ss[32];
            std::snprintf(ss, sizeof ss, "%.3f", t);
            vion::plataforma::ejecutar({"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", ss, "-i", clip, "-frames:v", "1",
                                        "-vf", "scale=-2:360", "-q:v", "5", (dir / "uno.jpg").string()},
                                       600.0);
        }
    });
    Nada nada;
    // Printed beside `PLANOS`, so a run that made fewer thumbnails than shots shows up next to its
    // time.
    std::int64_t hechas = 0;
    const double gen = segundos([&] { hechas = vion::hoja::generar(d, items, nada); });
    std::printf("one ffmpeg per shot in sequence: %.2f s; generar (%lld of %d thumbnails): %.2f s, ratio %.2f\n",
                uno_a_uno, static_cast<long long>(hechas), PLANOS, gen, gen / uno_a_uno);

    const double bare = vion::banco::decodificar({clip});
    Valor r;
    const double tiras = segundos([&] { r = vion::cuadros::generar(d, clip, 0, 0.0); });
    std::printf("bare decode: %.2f s; strips (%lld frames at %.3f fps): %.2f s, ratio %.2f\n", bare,
                static_cast<long long>(r.obtener("total").entero_o(0)), r.obtener("fps").numero_o(0.0), tiras, tiras / bare);
    // Removes the project folder only; the clip one level up remains.
    fs::remove_all(d);
    return 0;
}
