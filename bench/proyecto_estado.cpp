// The project's answers against the bare work under them: `estado` of a generated 3,000-video project over a bare
// parse of the JSON files it reads; `inspeccionar` of 300 clips over 301 bare container opens; `espacio` of a
// project holding 20,000 scrub-strip files over one bare lstat walk of the folder. Medians of five runs and ratios.
extern "C" {
#include <libavformat/avformat.h>
}
#include <sys/stat.h>
#include <ftw.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "comun.h"
#include "core/herramientas.h"
#include "core/proyecto.h"
#include "mando/mando.h"

namespace fs = std::filesystem;
namespace py = vion::proyecto;
namespace hz = vion::herramientas;
using hz::Valor;

namespace {

// Creates the missing parent folders on each call, so a caller can name a file several levels
// deep, such as miniaturas/cuadros/k7/3.jpg, without preparing the tree. An existing file is
// replaced, and the temporary stream closes at the end of the statement.
void escribir(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

void json(const fs::path& p, const Valor& v) { escribir(p, hz::json_texto(v)); }

// Runs the work five times and returns the third smallest time, so one slow run, such as a first
// one with cold caches, does not move the result. The callable must stand being repeated, because
// whatever one run leaves behind is there for the next.
double mediana(const std::function<void()>& f) {
    std::vector<double> t;
    for (int i = 0; i < 5; ++i) t.push_back(vion::banco::segundos(f));
    std::sort(t.begin(), t.end());
    return t[2];
}

// Builds the project and returns its folder. The media files hold one byte each, so durations,
// scenes and rotation exist only in the JSON records written here, keyed by the full path of each
// video.
fs::path proyecto_grande(const fs::path& base) {
    const fs::path d = base / "p", cam = base / "cam";
    // Starts from nothing, so files left by an earlier run cannot change the size of the project
    // being timed.
    fs::remove_all(base);
    for (int i = 0; i < 3000; ++i) escribir(cam / ("v" + std::to_string(i) + ".mp4"), "x");
    py::crear(d, "Banco", {{"A", cam.string()}});
    Valor fa = Valor::mapa(), cat = Valor::mapa(), cands = Valor::lista(), dec = Valor::mapa(), tl = Valor::lista();
    for (int i = 0; i < 3000; ++i) {
        const std::string v = (cam / ("v" + std::to_string(i) + ".mp4")).string();
        Valor escenas = Valor::lista();
        // Eight scenes of 5 s run from 0 to 40 and fill the 40 s duration given below exactly.
        for (int s = 0; s < 8; ++s) escenas.agregar(Valor::mapa({{"start_time", s * 5.0}, {"end_time", s * 5.0 + 5}}));
        fa.poner(v, Valor::mapa({{"type", "video"}, {"recording_start_time", 1.7e9 + i},
                                 {"metadata", Valor::mapa({{"duration_seconds", 40.0}, {"video_rotation", 0}})},
                                 {"scenes", escenas}}));
        cat.poner(v, Valor::mapa({{"clave", py::vecinos().medios_clave(v, 0)}, {"proxy", Valor()}, {"directo", true}}));
        // Every tenth video is a speech candidate, 300 in all. Integer division puts three in each
        // group: videos 0, 10 and 20 share g0, while 30, 40 and 50 share g1. The decisions
        // alternate, true for 0, false for 10, true for 20.
        if (i % 10 == 0) {
            cands.agregar(Valor::mapa({{"video_file", v}, {"grupo", "g" + std::to_string(i / 30)}}));
            dec.poner(v, i % 20 == 0);
        }
        // Every third video gets a 4 s row, which makes a plan of 1,000 rows.
        if (i % 3 == 0)
            tl.agregar(Valor::mapa({{"video_file", v}, {"camera_id", "cam_cam"}, {"start", 0}, {"end", 4}, {"duration", 4}}));
    }
    json(d / "footage_analysis.json", fa);
    json(d / "medios.json", Valor::mapa({{"version", 1}, {"archivos", cat}}));
    json(d / "speech_candidates.json", Valor::mapa({{"candidates", cands}}));
    json(d / "speech_overrides.json", Valor::mapa({{"files", dec}}));
    json(d / "edit_plan.json", Valor::mapa({{"timeline", tl}, {"discard_log", Valor::lista()}}));
    escribir(d / "timeline.xml", "<xmeml/>");
    return d;
}

}  // namespace

int main() {
    vion::mando::conectar();
    const fs::path base = fs::path(VION_BUILD_DIR) / "tmp" / "bench_proyecto_estado";

    // The status of a large project.
    const fs::path d = proyecto_grande(base / "estado");
    const double t_estado = mediana([&] { py::estado(d); });
    // Each run opens and reads the six files again, so the baseline pays for the file reading as
    // well as the parsing. The stub timeline.xml is left out because it is not JSON.
    const double t_json = mediana([&] {
        for (const char* n : {"proyecto.json", "footage_analysis.json", "medios.json", "speech_candidates.json",
                              "speech_overrides.json", "edit_plan.json"}) {
            std::ifstream in(d / n, std::ios::binary);
            const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            hz::json_leer(s);
        }
    });
    std::printf("estado %.4f s, bare JSON parse %.4f s, ratio %.2f\n", t_estado, t_json, t_estado / t_json);

    // Inspecting 300 clips.
    const fs::path clips = base / "clips";
    const std::string uno = (base / "uno.mp4").string();
    if (!vion::banco::clip_generado(uno, {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-t", "1", "-c:v",
                                          "libx264", "-preset", "ultrafast"}))
        return 1;
    fs::create_directories(clips);
    // copy_file throws when the target exists, so the folder must not already hold c1000.mp4 to
    // c1299.mp4. The source clip sits one level up and is therefore not counted among the 300.
    for (int i = 0; i < 300; ++i) fs::copy_file(uno, clips / ("c" + std::to_string(1000 + i) + ".mp4"));
    const double t_insp = mediana([&] { py::inspeccionar({clips.string()}); });
    std::vector<std::string> urls;
    // The file: prefix names the protocol outright, so libavformat cannot take a colon in the path
    // for one.
    for (const auto& e : fs::directory_iterator(clips)) urls.push_back("file:" + e.path().string());
    // Repeats one clip to bring the 300 opens to the 301 that the printed line reports.
    urls.push_back(urls.front());
    const double t_abrir = mediana([&] {
        for (const auto& u : urls) {
            AVFormatContext* c = nullptr;
            // Closes only after a successful open, since a failed avformat_open_input frees the
            // context itself. No stream probing follows, so this times the container header alone.
            if (avformat_open_input(&c, u.c_str(), nullptr, nullptr) == 0) avformat_close_input(&c);
        }
    });
    std::printf("inspeccionar %.4f s, 301 bare opens %.4f s, ratio %.2f\n", t_insp, t_abrir, t_insp / t_abrir);

    // The space report over 20,000 strips.
    const fs::path e = base / "espacio";
    py::crear(e, "Banco", {});
    for (int c = 0; c < 200; ++c)
        for (int i = 0; i < 100; ++i)
            escribir(e / "miniaturas" / "cuadros" / ("k" + std::to_string(c)) / (std::to_string(i) + ".jpg"), "j");
    const double t_esp = mediana([&] { py::espacio(e); });
    // Static because nftw takes a plain function pointer: a lambda that captured a local would not
    // convert to one, while a static can be used without capture.
    [[maybe_unused]] static long long bloques = 0;
    const double t_walk = mediana([&] {
        bloques = 0;
        ::nftw(e.c_str(), [](const char*, const struct stat* st, int, FTW*) {
            // FTW_PHYS makes nftw report a symbolic link itself instead of following it, and
            // returning 0 keeps the walk going.
            bloques += st->st_blocks;
            return 0;
        }, 64, FTW_PHYS);
    });
    std::printf("espacio %.4f s, one bare lstat walk %.4f s, ratio %.2f\n", t_esp, t_walk, t_esp / t_walk);
    fs::remove_all(base);
    return 0;
}
