// The speech candidate probe on a 40-file project: its first run (one thumbnail and one excerpt per file) over the
// bare ffmpeg extractions of the same frames and excerpts (close to 1: the probe adds little to FFmpeg), and a
// second run, where every picture and sound is reused, over the first.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "comun.h"
#include "core/herramientas.h"
#include "plan/cutlist.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

// Exits with 1 only when the source clip can't be made. The ratios are printed and never judged,
// so a slow probe still ends with 0.
int main() {
    const fs::path dir = fs::temp_directory_path() / "corvelle-bench";
    fs::create_directories(dir);
    // One 60 s source with picture and tone stands behind all 40 files. It lives beside the
    // project folder, so clearing the project leaves it in place for the next run.
    const std::string fuente = (dir / "sonda_360p_60s.mp4").string();
    if (!vion::banco::clip_generado(fuente, {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=60", "-f",
                                             "lavfi", "-i", "sine=frequency=300:duration=60", "-c:v", "libx264",
                                             "-preset", "veryfast", "-g", "50", "-pix_fmt", "yuv420p", "-c:a", "aac"}))
        return 1;

    // Nothing stored under the project by an earlier run may survive, or the first timed probe
    // would no longer be a first one. The links have to go too, since create_symlink throws on a
    // name that already exists.
    const fs::path proyecto = dir / "sonda_proyecto";
    fs::remove_all(proyecto);
    std::vector<std::string> archivos;
    Valor fa = Valor::mapa(), trs = Valor::mapa();
    for (int i = 0; i < 40; ++i) {
        // Four folders of ten files each. The number runs on across folders, so every file name is
        // unique.
        const fs::path v = proyecto / ("cam" + std::to_string(i % 4)) / ("C" + std::to_string(1000 + i) + ".MP4");
        fs::create_directories(v.parent_path());
        fs::create_symlink(fuente, v);
        archivos.push_back(v.string());
        // One spoken scene, 20 to 50 s, with its speaker in frame.
        fa.poner(v.string(), Valor::mapa({{"scenes", Valor::lista({Valor::mapa({{"start_time", 20.0},
                                                                               {"end_time", 50.0},
                                                                               {"speaker_presence", 0.9}})})}}));
        // 60 words over the 20 s segment below, or 3 words a second.
        std::string texto;
        for (int w = 0; w < 60; ++w) texto += "palabra ";
        // The start moves by file from 20 to 29 s, so the speech ends between 40 and 49 s and
        // stays inside its scene. File 7 speaks from 27 to 47 s.
        const double a = 20.0 + (i % 10);
        trs.poner(v.string(), Valor::mapa({{"language", "es"},
                                           {"segments", Valor::lista({Valor::mapa({{"start", a}, {"end", a + 20.0},
                                                                                   {"text", texto}})})}}));
    }
    const vion::cutlist::PorTexto<double> voz;

    // This call has to come before the one below with the same arguments and folder: what it
    // leaves behind is what the second one reuses.
    const double primera = vion::banco::segundos(
        [&] { vion::cutlist::_sonda_discursos(fa, trs, voz, archivos, proyecto); });
    const double segunda = vion::banco::segundos(
        [&] { vion::cutlist::_sonda_discursos(fa, trs, voz, archivos, proyecto); });

    // The same frames and excerpts taken with bare ffmpeg.
    const fs::path crudo = dir / "sonda_crudo";
    fs::remove_all(crudo);
    fs::create_directories(crudo);
    const double base = vion::banco::segundos([&] {
        for (int i = 0; i < 40; ++i) {
            char t[32], ta[32];
            // The middle of the 20 s speech, built from the same i % 10 as the transcript. For
            // file 7 the frame is at 37.00 s and the 12 s excerpt runs from 31.00 to 43.00 s.
            const double m = 20.0 + (i % 10) + 10.0;
            std::snprintf(t, sizeof t, "%.2f", m);
            std::snprintf(ta, sizeof ta, "%.2f", m - 6.0);
            const std::string n = std::to_string(i);
            // With -ss ahead of -i, ffmpeg seeks in the input instead of decoding from the start.
            // The -2 keeps the proportions with an even height, so 640x360 becomes 480x270.
            vion::plataforma::ejecutar({"ffmpeg", "-nostdin", "-v", "quiet", "-y", "-ss", t, "-i", archivos[i],
                                        "-frames:v", "1", "-vf", "scale=480:-2", "-q:v", "4",
                                        (crudo / (n + ".jpg")).string()},
                                       60.0);
            vion::plataforma::ejecutar({"ffmpeg", "-nostdin", "-v", "quiet", "-y", "-ss", ta, "-i", archivos[i], "-t",
                                        "12.0", "-vn", "-ac", "1", "-ar", "16000", (crudo / (n + ".wav")).string()},
                                       60.0);
        }
    });
    std::printf("probe of 40 files: first %.2f s, second %.3f s; bare ffmpeg extractions %.2f s\n", primera, segunda,
                base);
    // Both divisions use wall times of whole passes over the 40 files, so neither depends on the
    // file count directly.
    std::printf("ratio first / bare: %.3f   ratio second / first: %.4f\n", primera / base, segunda / primera);
    return 0;
}
