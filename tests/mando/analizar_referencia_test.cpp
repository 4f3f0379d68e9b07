// The records of `vion analizar` on a sample event (two cameras of clips with hard cuts, OpenCV's vtest.avi
// among them) and on OpenCV's other sample clips, against the records the engine wrote for the same footage when
// its read pass still ran ffmpeg as a child: scenes, labels, face counts, the highlight measures and the clip
// curves must not move when the reading gets faster. One difference is on purpose: that reader wrote every
// thumbnail into the one buffer it had handed out before, so the curve measured in the read pass compared each
// thumbnail with itself and stored no motion at all (dx1, dy1, dx4, dy4, motion4 and zoom4 were all 0); the
// reference holds the measured motion. Another: the people of a clip under 1280 pixels wide were found on the read
// pass's own view (half the picture's width, 480 pixels for vtest.avi and Megamind.avi), where HOG misses most
// people; the reference holds the people found on the 640-pixel view. And the people detector's confidences are
// probabilities now: the doubtful hits of vtest.avi and Megamind.avi (a margin under one, as likely a texture as a
// person) fall under the people curve's threshold, and the reference counts the people that remain. Since the
// detector also searches enlarged copies of the frame, the walkers of vtest.avi 50-100 px tall are found: its people
// curve counts 2-6 a sample where it counted 0-1 (its boxes and their thresholds with it). The audio reactions, measured since, are in the reference as well (they move
// Megamind.avi's highlight region and scores, nothing the read pass gives). And tree.avi's header counts 444 frames
// where the file holds 68 pictures: its read pass, which reaches the end of the file, is now taken whole instead of
// being read again by OpenCV, so its viewer copy is the read's (proxy_hecho) and its curve is the one the read pass
// measures, on the thumbnail the scaler makes of Cinepak's RGB picture rather than OpenCV's grey conversion, as
// for any clip read whole (brightness and sharpness within 0.07 %, the motion estimates near zero by noise). Its
// pictures sit at their own times there, each repeated over the empty chunks after it, so its curve covers the
// whole 29.6 s (296 samples) rather than the first 68 frames counted at 15 fps, and so do its highlight regions.
// A face counts once a second cascade confirms it: the one face of C0002.MP4's generated first scene, of vtest.avi's
// far walkers and of tree.avi's leaves are gone, and one of Megamind.avi's second scene; a reaction needs a crowd's
// level and flatness all through it: the short broadband burst inside Megamind.avi's dialogue at 4.9 s no longer
// counts, so its highlight region splits around it. Its close-ups' faces are people too: its people curve counts
// 1-2 a sample where it counted none. The enlarged levels are made from the view with the pyramid's exact linear
// weights, row by row, no longer by OpenCV's faster linear resize: a pixel here and there moves by one, and so does
// vtest.avi's people count at 7 of its 80 samples (walkers at the threshold, four one fewer, three one more).
//
// The reference lives beside this file (analizar_referencia.json); each run writes its own records to
// build/tmp/analizar_referencia.json, which is what a reference is made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "core/herramientas.h"
#include "core/npz.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

const char* const OPENCV = "/usr/share/doc/opencv-doc/examples/data/";

// The sample event's clips, made like scripts/demo makes them (single-threaded and bit-exact, so that every
// machine gets the same bytes).
std::string clip_demo(const std::string& nombre, const std::vector<std::string>& entradas,
                      const std::vector<std::string>& resto) {
    std::vector<std::string> a = {"ffmpeg", "-nostdin", "-loglevel", "error"};
    a.insert(a.end(), entradas.begin(), entradas.end());
    a.insert(a.end(), resto.begin(), resto.end());
    for (const char* x : {"-threads", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-fflags", "+bitexact",
                          "-flags:v", "+bitexact", "-flags:a", "+bitexact", "-y", "{salida}"})
        a.push_back(x);
    return vion::fixtures::hacer(nombre, a);
}

// What is compared of one video's entry: its measured metadata and every scene without the run's own stamps.
Valor resumen_entrada(const Valor& e) {
    Valor meta = Valor::mapa();
    for (const char* k : {"fps", "frame_count", "width", "height", "duration_seconds", "video_rotation", "rot_flag",
                          "proxy_hecho", "ilegible", "sin_escenas"})
        if (const Valor* v = e["metadata"].buscar(k)) meta.poner(k, *v);
    Valor escenas = Valor::lista();
    for (const Valor& s : e["scenes"].elementos()) escenas.agregar(s);
    return Valor::mapa({{"type", e.obtener("type")}, {"metadata", meta}, {"scenes", escenas}});
}

// The clip curves of curvas.npz by file name and size: every numeric array of a clip, as a list of doubles.
Valor curvas_por_nombre(const fs::path& npz) {
    std::map<std::string, Valor> por_clip;
    std::map<std::string, std::string> nombre_de;
    const auto z = vion::npz::leer_npz(npz.string());
    for (const auto& [k, a] : z) {
        const auto barra = k.find('/');
        if (barra == std::string::npos) continue;
        const std::string clip = k.substr(0, barra), campo = k.substr(barra + 1);
        if (campo == "clave") {
            // "name|mtime|size|turn": the modification time is the run's own; the size tells two C0001.MP4 apart.
            const std::string c = a.texto();
            const auto p1 = c.find('|'), p2 = c.find('|', p1 + 1);
            nombre_de[clip] = p2 == std::string::npos ? c : c.substr(0, p1) + c.substr(p2);
        }
    }
    for (const auto& [k, a] : z) {
        const auto barra = k.find('/');
        if (barra == std::string::npos) continue;
        const std::string clip = k.substr(0, barra), campo = k.substr(barra + 1);
        if (campo == "clave" || campo == "pers_receta" || a.tipo() == vion::npz::Tipo::U) continue;
        Valor l = Valor::lista();
        for (double x : a.como_f64()) l.agregar(x);
        auto& c = por_clip[nombre_de.count(clip) ? nombre_de[clip] : clip];
        if (c.es_nulo()) c = Valor::mapa();
        c.poner(campo, l);
    }
    Valor r = Valor::mapa();
    for (auto& [n, c] : por_clip) r.poner(n, c);
    return r;
}

// Differences between two records, as "path: reference / now" lines; numbers compare within `tol` relative.
void diferencias(const Valor& ref, const Valor& ahora, const std::string& donde, double tol,
                 std::vector<std::string>& salida) {
    if (salida.size() > 40) return;
    if (ref.es_numero() && ahora.es_numero()) {
        const double a = ref.como_real(), b = ahora.como_real();
        if (std::isnan(a) && std::isnan(b)) return;
        if (std::fabs(a - b) <= tol * std::max({1.0, std::fabs(a), std::fabs(b)})) return;
    } else if (ref.es_mapa() && ahora.es_mapa()) {
        for (const auto& [k, v] : ref.entradas())
            diferencias(v, ahora.obtener(k), donde + "/" + k, tol, salida);
        for (const auto& [k, v] : ahora.entradas())
            if (!ref.contiene(k)) salida.push_back(donde + "/" + k + ": (none) / " + vion::herramientas::json_texto(v));
        return;
    } else if (ref.es_lista() && ahora.es_lista() && ref.tamano() == ahora.tamano()) {
        for (std::size_t i = 0; i < ref.tamano(); ++i)
            diferencias(ref[i], ahora[i], donde + "[" + std::to_string(i) + "]", tol, salida);
        return;
    } else if (ref == ahora) {
        return;
    }
    std::string a = vion::herramientas::json_texto(ref), b = vion::herramientas::json_texto(ahora);
    if (a.size() > 300) a = a.substr(0, 300) + "...";
    if (b.size() > 300) b = b.substr(0, 300) + "...";
    salida.push_back(donde + ": " + a + " / " + b);
}

}  // namespace

TEST(AnalizarReferencia, LosRegistrosNoCambian) {
    for (const char* c : {"vtest.avi", "Megamind.avi", "tree.avi"})
        if (!fs::exists(std::string(OPENCV) + c)) GTEST_SKIP() << "opencv-doc is not installed";
    const fs::path d = vion::fixtures::carpeta_temporal("analizar_referencia");
    for (const char* c : {"Cam A", "Cam B", "Cam C"}) fs::create_directories(d / c);
    const std::string src = "testsrc2=size=640x360:rate=25";
    fs::copy_file(clip_demo("referencia_a1.mp4",
                            {"-f", "lavfi", "-i", src + ":duration=3", "-f", "lavfi", "-i",
                             "mandelbrot=size=640x360:rate=25", "-f", "lavfi", "-i", src + ":duration=3", "-f",
                             "lavfi", "-i", "sine=frequency=440:duration=9"},
                            {"-filter_complex",
                             "[1:v]trim=duration=3,setpts=PTS-STARTPTS[m];[0:v][m][2:v]concat=n=3:v=1:a=0[v]", "-map",
                             "[v]", "-map", "3:a", "-c:a", "aac", "-metadata", "creation_time=2024-05-01T10:00:00Z"}),
                  d / "Cam A" / "C0001.MP4");
    fs::copy_file(clip_demo("referencia_a2.mp4",
                            {"-f", "lavfi", "-i", src + ":duration=7", "-f", "lavfi", "-i",
                             "sine=frequency=220:duration=7"},
                            {"-c:a", "aac", "-t", "7", "-metadata", "creation_time=2024-05-01T10:00:20Z"}),
                  d / "Cam A" / "C0002.MP4");
    fs::copy_file(vion::fixtures::ruta("foto.jpg"), d / "Cam A" / "foto.jpg");
    fs::copy_file(clip_demo("referencia_b1.mp4",
                            {"-f", "lavfi", "-i", "mandelbrot=size=640x360:rate=25", "-f", "lavfi", "-i",
                             src + ":duration=3"},
                            {"-filter_complex",
                             "[0:v]trim=duration=3,setpts=PTS-STARTPTS[m];[m][1:v]concat=n=2:v=1:a=0[v]", "-map",
                             "[v]", "-metadata", "creation_time=2024-05-01T10:00:05Z"}),
                  d / "Cam B" / "C0001.MP4");
    fs::copy_file(std::string(OPENCV) + "vtest.avi", d / "Cam B" / "vtest.avi");
    fs::copy_file(std::string(OPENCV) + "Megamind.avi", d / "Cam C" / "Megamind.avi");
    fs::copy_file(std::string(OPENCV) + "tree.avi", d / "Cam C" / "tree.avi");

    const fs::path p = d / "proyecto";
    {
        vion::prueba::Motor m({"crear", "--proyecto", p.string(), "--nombre", "Referencia", "--sin-transcribir",
                               "--camara", "Cam A=" + (d / "Cam A").string(), "--camara",
                               "Cam B=" + (d / "Cam B").string(), "--camara", "Cam C=" + (d / "Cam C").string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    {
        vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    const Valor fa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "footage_analysis.json"));
    Valor videos = Valor::mapa();
    std::vector<std::string> claves;
    for (const auto& [k, e] : fa.entradas()) claves.push_back(k);
    std::sort(claves.begin(), claves.end());
    for (const auto& k : claves)
        videos.poner(fs::relative(fs::path(k), d).string(), resumen_entrada(fa[k]));
    const Valor ahora = Valor::mapa({{"videos", videos}, {"curvas", curvas_por_nombre(p / "curvas.npz")}});
    vion::herramientas::OpcionesJson op;
    op.indent = 1;
    fs::create_directories(VION_BUILD_DIR "/tmp");
    vion::herramientas::escribir_json(VION_BUILD_DIR "/tmp/analizar_referencia.json", ahora, op);

    const auto ref = vion::herramientas::leer_json(VION_SOURCE_DIR "/tests/mando/analizar_referencia.json");
    ASSERT_TRUE(ref.has_value()) << "no reference next to the test";
    std::vector<std::string> dif;
    diferencias((*ref)["videos"], ahora["videos"], "videos", 1e-9, dif);
    diferencias((*ref)["curvas"], ahora["curvas"], "curvas", 1e-6, dif);
    std::string texto;
    for (const auto& l : dif) texto += l + "\n";
    EXPECT_TRUE(dif.empty()) << texto;
}
