// Scene detection on the single read: the per-video worker through both readers, unreadable and short files,
// rotated clips, the read pass's switches and turns, the memory cap, the background voice and the media
// catalogue's light-video rule.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "analysis/curvas.h"
#include "analysis/rushscan/interno.h"
#include "audio/soundbench.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "analysis/medios.h"

namespace {

namespace fs = std::filesystem;
using namespace vion;
using herramientas::Valor;

using vion::fixtures::Entorno;

std::string carpeta(const std::string& etiqueta) {
    return fixtures::carpeta_temporal("rushscan.deteccion." + etiqueta);
}

std::vector<double> inicios(const Valor& escenas) {
    std::vector<double> r;
    for (const auto& e : escenas.elementos()) r.push_back(e["start_sec"].como_real());
    return r;
}

// The read pass writes its viewer copies under `d`/proxies and its people views, one a second, under `d`/vistas.
void con_copia_y_vistas(const fs::path& d) {
    auto& ctx = rushscan::_EN_LA_PASADA();
    std::lock_guard g(ctx.mutex);
    ctx.proxies = d / "proxies";
    ctx.paso = 1.0;
    ctx.personas = d / "vistas";
}

class Deteccion : public ::testing::Test {
protected:
    void TearDown() override {
        rushscan::_limpiar_pasada();
        std::lock_guard g(rushscan::_cuadros_pasada_lock());
        rushscan::_CUADROS_PASADA().clear();
    }
};

TEST_F(Deteccion, TresEscenasPorLaLecturaUnicaYPorOpenCV) {
    const std::string v = fixtures::tres_fuentes();
    const fs::path proxies = fs::path(carpeta("tres")) / "proxies";
    rushscan::_EN_LA_PASADA().proxies = proxies;
    for (bool unica : {true, false}) {
        SCOPED_TRACE(unica ? "lectura unica" : "opencv");
        Entorno lectura("VION_LECTURA", unica ? nullptr : "0");
        auto r = rushscan::detect_scenes_and_metadata(v);
        EXPECT_EQ(r.vp_str, v);
        ASSERT_EQ(r.scenes.tamano(), 3u);
        EXPECT_EQ(inicios(r.scenes), (std::vector<double>{0.0, 4.0, 8.0}));
        const std::vector<double> pos = {0.0, 1.0 / 3.0, 2.0 / 3.0};
        for (int i = 0; i < 3; ++i) {
            const Valor& e = r.scenes[i];
            EXPECT_EQ(e.claves(), (std::vector<std::string>{"scene_index", "start_sec", "end_sec", "duration",
                                                             "pos_ratio", "scene_type", "timecode_start",
                                                             "timecode_end"}));
            EXPECT_EQ(e["scene_index"].como_entero(), i);
            EXPECT_NEAR(e["pos_ratio"].como_real(), pos[i], 1e-12);
            EXPECT_DOUBLE_EQ(e["duration"].como_real(), 4.0);
        }
        EXPECT_EQ(r.scenes[2]["timecode_end"].como_texto(), "00:00:12.000");
        // First, the file as the read found it, which its entry keeps as its signature.
        std::vector<std::string> claves = {"leido",        "fps",         "frame_count", "width",
                                           "height",       "duration_seconds", "video_rotation", "rot_scores",
                                           "rot_propio",   "rot_flag",    "rotation_v",  "file_size_mb",
                                           "modelo_camara"};
        if (unica) claves.push_back("proxy_hecho");
        EXPECT_EQ(r.meta.claves(), claves);
        EXPECT_EQ(r.meta["leido"]["bytes"].como_entero(), static_cast<std::int64_t>(fs::file_size(r.vp_str)));
        EXPECT_EQ(r.meta["frame_count"].como_entero(), 300);
        EXPECT_DOUBLE_EQ(r.meta["duration_seconds"].como_real(), 12.0);
        // The viewer copy comes from the single read only; the quality series too.
        EXPECT_EQ(r.meta.contiene("proxy_hecho"), unica);
        std::lock_guard g(rushscan::_cuadros_pasada_lock());
        EXPECT_EQ(rushscan::_CUADROS_PASADA().count(v), unica ? 1u : 0u);
        rushscan::_CUADROS_PASADA().clear();
        if (unica) {
            EXPECT_TRUE(r.meta["proxy_hecho"].como_bool());
            EXPECT_TRUE(fs::exists(proxies / (medios::clave(v, 0) + ".mp4")));
        }
    }
}

TEST_F(Deteccion, ElCorteCaeEnSuCuadroConCopiaDelVisorYSinElla) {
    // A hard cut at exactly 4.00 s (frame 100 at 25 fps). The first read writes the viewer copy and decodes every
    // picture; once the copy is there the read skips the pictures no other refers to; the OpenCV read decodes
    // them all. The three give the same scenes, the cut on its frame: with x264's own choice (a key frame at the
    // cut) and with fixed runs of skippable pictures around it.
    const std::vector<std::pair<std::string, std::string>> clips = {
        {"corte_4s.mp4", "scenecut=40"},
        {"corte_4s_b3.mp4", "scenecut=0:bframes=3:b-adapt=0:b-pyramid=none"},
        {"corte_4s_b5.mp4", "scenecut=0:bframes=5:b-adapt=0:b-pyramid=none"},
    };
    for (const auto& [nombre, x264] : clips) {
        SCOPED_TRACE(nombre);
        const std::string v = fixtures::hacer(
            nombre, {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-t", "4", "-i", "testsrc2=size=640x360:rate=25",
                     "-f", "lavfi", "-t", "4", "-i", "mandelbrot=size=640x360:rate=25", "-filter_complex",
                     "[0:v][1:v]concat=n=2:v=1:a=0,format=yuv420p", "-c:v", "libx264", "-threads", "1",
                     "-x264-params", x264, "-bitexact", "-an", "{salida}"});
        rushscan::_EN_LA_PASADA().proxies = fs::path(carpeta("corte." + nombre)) / "proxies";
        const auto con_copia = rushscan::detect_scenes_and_metadata(v);
        ASSERT_TRUE(con_copia.meta.obtener("proxy_hecho").como_bool());
        const auto sin_copia = rushscan::detect_scenes_and_metadata(v);
        ASSERT_FALSE(sin_copia.meta.contiene("proxy_hecho")) << "the copy was made already";
        Entorno lectura("VION_LECTURA", "0");
        const auto opencv = rushscan::detect_scenes_and_metadata(v);
        EXPECT_EQ(inicios(con_copia.scenes), (std::vector<double>{0.0, 4.0}));
        EXPECT_EQ(herramientas::json_texto(sin_copia.scenes), herramientas::json_texto(con_copia.scenes));
        EXPECT_EQ(herramientas::json_texto(opencv.scenes), herramientas::json_texto(con_copia.scenes));
        std::lock_guard g(rushscan::_cuadros_pasada_lock());
        rushscan::_CUADROS_PASADA().clear();
    }
}

TEST(PasadaEscenas, UnCorteJuntoAUnHuecoVaASuCuadro) {
    // Frames 98 to 102 were stand-ins for skipped pictures and the read found the cut at 102: the exact pictures
    // of the gap put it on frame 100. A cut between two frames of their own stays; so does one whose gap is wider
    // than the pictures decoded again, and every cut of a file that cannot be read.
    const std::string v = fixtures::hacer(
        "corte_4s_b5.mp4", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-t", "4", "-i",
                            "testsrc2=size=640x360:rate=25", "-f", "lavfi", "-t", "4", "-i",
                            "mandelbrot=size=640x360:rate=25", "-filter_complex",
                            "[0:v][1:v]concat=n=2:v=1:a=0,format=yuv420p", "-c:v", "libx264", "-threads", "1",
                            "-x264-params", "scenecut=0:bframes=5:b-adapt=0:b-pyramid=none", "-bitexact", "-an",
                            "{salida}"});
    auto escenas = [](std::int64_t corte) {
        return std::vector<cortes::Escena>{{{0, 25.0}, {corte, 25.0}}, {{corte, 25.0}, {200, 25.0}}};
    };
    auto con_hueco = [](std::int64_t desde, std::int64_t hasta) {
        std::vector<bool> p(200, true);
        for (std::int64_t k = desde; k <= hasta; ++k) p[static_cast<std::size_t>(k)] = false;
        return p;
    };
    struct Caso {
        const char* que;
        std::string video;
        std::int64_t hallado;
        std::vector<bool> propios;
        std::int64_t queda;
    };
    const std::vector<Caso> casos = {
        {"gap", v, 102, con_hueco(98, 101), 100},
        {"own frames", v, 102, con_hueco(0, -1), 102},
        {"too wide", v, 102, con_hueco(80, 101), 102},
        {"unreadable", "/no/existe.mp4", 102, con_hueco(98, 101), 102},
    };
    for (const Caso& c : casos) {
        auto e = escenas(c.hallado);
        rushscan::_cortes_en_su_cuadro(c.video, c.propios, e);
        EXPECT_EQ(e[0].fin.cuadro, c.queda) << c.que;
        EXPECT_EQ(e[1].inicio.cuadro, c.queda) << c.que;
    }
}

TEST_F(Deteccion, SinCorteUnaEscenaEnteraYArchivoIlegible) {
    auto r = rushscan::detect_scenes_and_metadata(fixtures::ruta("testsrc2_640x360_25_mudo.mp4"));
    ASSERT_EQ(r.scenes.tamano(), 1u);
    EXPECT_EQ(herramientas::json_texto(r.scenes[0]),
              "{\"scene_index\": 0, \"start_sec\": 0.0, \"end_sec\": 4.0, \"duration\": 4.0, \"pos_ratio\": 0.5, "
              "\"scene_type\": \"general\", \"timecode_start\": \"00:00:00.000\", \"timecode_end\": \"00:00:04.000\"}");

    const fs::path basura = fs::path(carpeta("ilegible")) / "basura.mp4";
    {
        std::ofstream o(basura, std::ios::binary);
        for (int i = 0; i < 4096; ++i) o.put(static_cast<char>((i * 7919 + 13) % 251));
    }
    testing::internal::CaptureStdout();
    auto b = rushscan::detect_scenes_and_metadata(basura);
    const std::string salida = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(b.scenes.vacio());
    EXPECT_EQ(b.meta.claves(), (std::vector<std::string>{"leido", "ilegible"}));
    EXPECT_EQ(b.meta["leido"]["bytes"], herramientas::Valor(4096));
    EXPECT_NE(salida.find("    [ILEGIBLE] basura.mp4: no se puede leer como video"), std::string::npos);
}

TEST_F(Deteccion, UmbralQueNoEsNumeroDaLaEscenaDeRespaldo) {
    Entorno u("VION_ESCENAS_UMBRAL", "mucho");
    testing::internal::CaptureStdout();
    auto r = rushscan::detect_scenes_and_metadata(fixtures::ruta("testsrc2_640x360_25_mudo.mp4"));
    const std::string salida = testing::internal::GetCapturedStdout();
    ASSERT_EQ(r.scenes.tamano(), 1u);
    EXPECT_EQ(r.scenes[0]["timecode_end"].como_texto(), "unknown");
    EXPECT_DOUBLE_EQ(r.scenes[0]["end_sec"].como_real(), 4.0);
    EXPECT_EQ(r.scenes[0]["scene_type"].como_texto(), "general");  // one scene
    EXPECT_TRUE(r.scenes[0].contiene("error"));
    EXPECT_TRUE(r.meta["sin_escenas"].como_bool());
    EXPECT_NE(salida.find("  [Detecting] WARNING testsrc2_640x360_25_mudo.mp4: "), std::string::npos);
    EXPECT_EQ(salida.find("escenas encontradas"), std::string::npos);
}

TEST_F(Deteccion, ClipGiradoSinCopiaNiSerie) {
    const fs::path proxies = fs::path(carpeta("girado")) / "proxies";
    rushscan::_EN_LA_PASADA().proxies = proxies;
    const std::string v = fixtures::ruta("rotado_90.mp4");
    auto r = rushscan::detect_scenes_and_metadata(v);
    EXPECT_EQ(r.meta["width"].como_entero(), 360);
    EXPECT_EQ(r.meta["height"].como_entero(), 640);
    EXPECT_EQ(r.meta["rot_flag"].como_entero(), 90);
    EXPECT_FALSE(r.meta.contiene("proxy_hecho"));
    EXPECT_FALSE(fs::exists(proxies));
    std::lock_guard g(rushscan::_cuadros_pasada_lock());
    EXPECT_EQ(rushscan::_CUADROS_PASADA().count(v), 0u);
}

// 4 s at 25 fps, 576x768: 2 s of testsrc2, then the walkers of vtest.avi turned a quarter (the vote says -90 on the
// middle frame, which falls in that second half).
std::string gente_girada() {
    return fixtures::hacer(
        "deteccion_gente_girada.mp4",
        {"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-t", "2", "-i", "testsrc2=size=576x768:rate=25", "-i",
         "{fixture:vtest_extracto.mp4}", "-filter_complex",
         "[1:v]transpose=1,fps=25,trim=duration=2,setpts=PTS-STARTPTS[b];[0:v][b]concat=n=2:v=1[v]", "-map", "[v]",
         "-c:v", "libx264", "-pix_fmt", "yuv420p", "-threads", "1", "{salida}"});
}

// The read starts upright while the orientation vote runs beside it; a clip the vote turns (this one: -90) is read
// again with its turn, and nothing of the upright read stays: no viewer copy under the upright name, no people views in the upright
// subfolder.
TEST_F(Deteccion, ClipQueElVotoGiraSeLeeDeNuevoConSuGiro) {
    const std::string v = gente_girada();
    const fs::path d = carpeta("voto");
    con_copia_y_vistas(d);
    auto r = rushscan::detect_scenes_and_metadata(v);
    ASSERT_EQ(r.meta["video_rotation"].como_entero(), -90);
    EXPECT_EQ(r.meta["rot_propio"].como_entero(), -90);
    EXPECT_EQ(inicios(r.scenes), (std::vector<double>{0.0, 2.0}));
    EXPECT_TRUE(r.meta["proxy_hecho"].como_bool());
    EXPECT_TRUE(fs::exists(d / "proxies" / (medios::clave(v, -90) + ".mp4")));
    EXPECT_FALSE(fs::exists(d / "proxies" / (medios::clave(v, 0) + ".mp4")));
    EXPECT_FALSE(fs::exists(d / "vistas" / curvas::carpeta_personas(v, 0)));
    const auto curva = rushscan::curva_pasada(v);
    ASSERT_TRUE(curva && curva->ok);
    EXPECT_EQ(curva->rot, -90);
    const fs::path girada = d / "vistas" / curvas::carpeta_personas(v, -90);
    const cv::Mat vista = cv::imread((girada / curvas::nombre_vista(0)).string());
    ASSERT_FALSE(vista.empty());
    EXPECT_LT(vista.rows, vista.cols);  // turned upright: the walkers' landscape picture
}

TEST_F(Deteccion, ClipLargoVotaPorSaltos) {
    // Past two minutes the vote seeks for its frames instead of waiting for the read to reach them; the clip it
    // turns is still read with its turn.
    const std::string v = fixtures::hacer("gente_girada_larga.mp4", {"ffmpeg", "-nostdin", "-y", "-v", "error",
                                                                    "-stream_loop", "30", "-i", gente_girada(), "-c",
                                                                    "copy", "{salida}"});
    const fs::path d = carpeta("voto_largo");
    con_copia_y_vistas(d);
    auto r = rushscan::detect_scenes_and_metadata(v);
    ASSERT_GT(r.meta["duration_seconds"].como_real(), 120.0);
    EXPECT_EQ(r.meta["video_rotation"].como_entero(), -90);
    EXPECT_TRUE(r.meta["proxy_hecho"].como_bool());
    EXPECT_TRUE(fs::exists(d / "proxies" / (medios::clave(v, -90) + ".mp4")));
    EXPECT_FALSE(fs::exists(d / "proxies" / (medios::clave(v, 0) + ".mp4")));
}

TEST_F(Deteccion, LecturaCortaSeRepitePorOpenCV) {
    // A faststart MP4 whose last 40 % of bytes are zeros: the index is whole and every frame is within the file,
    // but the pictures stop early.
    const std::string entero = fixtures::hacer(
        "cortes_rapido.mp4", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc2=size=640x360:rate=25:duration=8", "-c:v", "libx264", "-threads", "1",
                              "-bitexact", "-movflags", "+faststart", "-an", "{salida}"});
    const fs::path corto = fs::path(carpeta("corto")) / "corto.mp4";
    fs::copy_file(entero, corto, fs::copy_options::overwrite_existing);
    {
        const auto tam = fs::file_size(corto);
        std::fstream f(corto, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(tam * 6 / 10));
        const std::string ceros(tam - tam * 6 / 10, '\0');
        f.write(ceros.data(), static_cast<std::streamsize>(ceros.size()));
    }
    rushscan::_EN_LA_PASADA().proxies = corto.parent_path() / "proxies";
    testing::internal::CaptureStdout();
    auto r = rushscan::detect_scenes_and_metadata(corto);
    const std::string salida = testing::internal::GetCapturedStdout();
    EXPECT_NE(salida.find("    [Lectura] corto.mp4: la lectura entregó "), std::string::npos) << salida;
    EXPECT_NE(salida.find("; de nuevo por OpenCV"), std::string::npos);
    EXPECT_FALSE(r.meta.contiene("proxy_hecho"));
    EXPECT_FALSE(r.scenes.vacio());
    EXPECT_FALSE(r.meta.contiene("incompleto"));

    // The same clip cut to 60 % of its bytes (a copy stopped halfway): its index names frames past its end. It
    // is read once, at the frames it holds, and said to be incomplete.
    const fs::path cortado = fs::path(carpeta("cortado")) / "cortado.mp4";
    fs::copy_file(entero, cortado, fs::copy_options::overwrite_existing);
    fs::resize_file(cortado, fs::file_size(cortado) * 6 / 10);
    testing::internal::CaptureStdout();
    auto c = rushscan::detect_scenes_and_metadata(cortado);
    const std::string otra = testing::internal::GetCapturedStdout();
    EXPECT_EQ(otra.find("[Lectura]"), std::string::npos) << otra;
    EXPECT_NE(otra.find("[INCOMPLETO] cortado.mp4"), std::string::npos) << otra;
    EXPECT_TRUE(c.meta["incompleto"].como_bool());
    const double d = c.meta["duration_seconds"].como_real();
    EXPECT_GT(d, 2.0);
    EXPECT_LT(d, 8.0 * 0.7);
    EXPECT_EQ(c.meta["frame_count"].como_entero(), static_cast<std::int64_t>(std::lround(d * 25)));
    ASSERT_FALSE(c.scenes.vacio());
    for (const Valor& e : c.scenes.elementos()) EXPECT_LE(e["end_sec"].como_real(), d + 1e-6);
}

TEST_F(Deteccion, ArchivoConMenosCuadrosQueSuCabeceraSeLeeUnaVez) {
    // An AVI of a variable-rate source: its header counts the empty chunks that repeat a picture (176 frames), the
    // file holds 36 pictures. The single read ends at the end of the file with all of them: it is whole, not read
    // again, and its curve and copy are kept; each picture stands at its own time, so the curve covers the 12 s (not
    // the 36 pictures' 2.4 s at 15 fps); the scenes are OpenCV's.
    const std::string v = fixtures::hacer(
        "huecos.avi", {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc2=size=320x240:rate=15:duration=12", "-vf", "select='not(mod(n\\,5))'",
                       "-fps_mode", "passthrough", "-c:v", "mpeg4", "-q:v", "5", "-threads", "1", "{salida}"});
    std::vector<double> escenas[2];
    for (bool unica : {true, false}) {
        SCOPED_TRACE(unica ? "lectura unica" : "opencv");
        Entorno lectura("VION_LECTURA", unica ? nullptr : "0");
        const fs::path d = carpeta(unica ? "huecos" : "huecos_opencv");
        con_copia_y_vistas(d);
        testing::internal::CaptureStdout();
        auto r = rushscan::detect_scenes_and_metadata(v);
        const std::string salida = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.meta["frame_count"].como_entero(), 176);
        escenas[unica] = inicios(r.scenes);
        if (!unica) continue;
        EXPECT_EQ(salida.find("[Lectura]"), std::string::npos) << salida;
        EXPECT_TRUE(r.meta["proxy_hecho"].como_bool());
        const auto c = rushscan::curva_pasada(v);
        ASSERT_TRUE(c && c->ok);
        EXPECT_EQ(c->idx, (curvas::Indices{0, 15, 30, 45, 60, 75, 90, 105, 120, 135, 150, 165}));
        EXPECT_EQ(c->sig, 12);
        EXPECT_TRUE(c->curva().has_value());
        rushscan::_limpiar_pasada();
    }
    EXPECT_EQ(escenas[1], escenas[0]);
}

TEST(PasadaEscenas, GiroDeLaVista) {
    struct Caso {
        int flag, rot;
        bool acostado;
        int girar;
    };
    // The flag turns anticlockwise: a frame on its side of a clip flagged -90 (a phone held upright) turns 90.
    for (const Caso& c : std::vector<Caso>{{90, 90, true, 0},
                                           {90, 0, true, -90},
                                           {90, 90, false, 90},
                                           {0, -90, false, -90},
                                           {0, 180, false, -180},
                                           {-90, 0, true, 90},
                                           {180, 90, true, -90}})
        EXPECT_EQ(rushscan::_girar_vista(c.flag, c.rot, c.acostado), c.girar) << c.flag << " " << c.rot;
}

TEST(PasadaEscenas, Umbral) {
    {
        Entorno e("VION_ESCENAS_UMBRAL", nullptr);
        EXPECT_EQ(rushscan::_umbral_escenas(), 45.0);
    }
    {
        Entorno e("VION_ESCENAS_UMBRAL", " 27.5 ");
        EXPECT_EQ(rushscan::_umbral_escenas(), 27.5);
    }
    for (const char* malo : {"", "27x", "abc"}) {
        Entorno e("VION_ESCENAS_UMBRAL", malo);
        EXPECT_THROW(rushscan::_umbral_escenas(), std::invalid_argument) << malo;
    }
}

TEST(PasadaEscenas, CopiaDelVisor) {
    const fs::path base = carpeta("proxy");
    const std::string v = fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
    const Valor meta = Valor::mapa({{"rot_flag", 0}, {"video_rotation", 0}});
    EXPECT_FALSE(rushscan::_proxy_de_la_pasada(v, meta));  // no proxies folder
    rushscan::_EN_LA_PASADA().proxies = base / "proxies";
    auto d = rushscan::_proxy_de_la_pasada(v, meta);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, base / "proxies" / (medios::clave(v, 0) + ".mp4"));
    EXPECT_FALSE(rushscan::_proxy_de_la_pasada(v, Valor::mapa({{"rot_flag", 90}})));
    {
        // A light camera file plays as it is.
        Entorno e("VION_PROXY_LIVIANO", "1");
        EXPECT_FALSE(rushscan::_proxy_de_la_pasada(v, meta));
    }
    rushscan::_poner_espacio_libre([](const fs::path&) { return std::uint64_t{1999999999}; });
    EXPECT_FALSE(rushscan::_proxy_de_la_pasada(v, meta));
    rushscan::_poner_espacio_libre([](const fs::path&) { return std::uint64_t{2000000000}; });
    EXPECT_TRUE(rushscan::_proxy_de_la_pasada(v, meta));
    std::ofstream(*d) << "x";
    EXPECT_FALSE(rushscan::_proxy_de_la_pasada(v, meta));  // made already
    rushscan::_poner_espacio_libre({});
    rushscan::_limpiar_pasada();
}

TEST(MediosTecnico, LivianoYTec) {
    auto t = medios::tec(fixtures::ruta("testsrc2_640x360_25.mp4"));
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)["codec"].como_texto(), "H.264");
    EXPECT_EQ((*t)["w"].como_entero(), 640);
    EXPECT_EQ((*t)["audio"].como_texto(), "AAC \xc2\xb7 48 kHz \xc2\xb7 2 can.");
    EXPECT_EQ(t->tamano(), 20u);
    auto g = medios::tec(fixtures::ruta("rotado_90.mp4"));
    ASSERT_TRUE(g);
    EXPECT_EQ((*g)["w"].como_entero(), 360);
    EXPECT_FALSE(medios::tec("/no/existe.mp4"));
    // A relative name that reads as another protocol is still that file.
    {
        const fs::path dir = fixtures::carpeta_temporal("MediosTecnico.protocolo");
        fs::copy_file(fixtures::ruta("testsrc2_640x360_25.mp4"), dir / "concat:x.mp4");
        const fs::path antes = fs::current_path();
        fs::current_path(dir);
        auto p = medios::tec("concat:x.mp4");
        fs::current_path(antes);
        ASSERT_TRUE(p);
        EXPECT_EQ((*p)["w"].como_entero(), 640);
    }
    {
        Entorno e("VION_PROXY_LIVIANO", nullptr);
        EXPECT_FALSE(medios::liviano(t));
    }
    Entorno e("VION_PROXY_LIVIANO", "1");
    EXPECT_TRUE(medios::liviano(t));
    EXPECT_FALSE(medios::liviano(t, 90));
    EXPECT_FALSE(medios::liviano(g));
    EXPECT_FALSE(medios::liviano(std::nullopt));
    Valor sin = t->copia();
    sin.borrar("vfr");
    EXPECT_FALSE(medios::liviano(sin));
    for (auto [w, h, ok] : std::vector<std::tuple<int, int, bool>>{
             {1920, 1080, true}, {1080, 1920, true}, {1440, 1080, true}, {1920, 1200, false}, {2048, 1080, false}}) {
        Valor x = t->copia();
        x["w"] = w;
        x["h"] = h;
        EXPECT_EQ(medios::liviano(x), ok) << w << "x" << h;
    }
    EXPECT_DOUBLE_EQ(medios::_fr(Valor("30000/1001")), 30000.0 / 1001.0);
    EXPECT_EQ(medios::_fr(Valor("0/0")), 0.0);
    EXPECT_EQ(medios::_fr(Valor("25")), 25.0);
    EXPECT_EQ(medios::_fr(Valor()), 0.0);
}

TEST(TopeMemoria, MemoriaPorVideoYTrabajadores) {
    EXPECT_NEAR(rushscan::gb_por_video(1920 * 1080 / 1e6), 0.656, 5e-4);
    EXPECT_NEAR(rushscan::gb_por_video(3840 * 2160 / 1e6), 1.122, 5e-4);
    EXPECT_NEAR(rushscan::gb_por_video(16.8), 1.76, 5e-4);
    config::Lecturas maquina;
    maquina.procesadores = [] { return std::optional<int>(64); };
    maquina.ram_total_gb = [] { return 16.0; };
    maquina.memoria_disponible_gb = [] { return std::optional<double>(60.0); };
    Entorno w("VION_WORKERS", nullptr);
    Entorno p("CORVELLE_POTENCIA", nullptr);
    EXPECT_EQ(config::trabajadores(rushscan::gb_por_video(1920 * 1080 / 1e6), 0, maquina), 12);
    EXPECT_EQ(config::trabajadores(rushscan::gb_por_video(3840 * 2160 / 1e6), 0, maquina), 7);
    EXPECT_EQ(config::trabajadores(rushscan::gb_por_video(16.8), 0, maquina), 4);

    // One header per folder: the larger camera decides, a folder whose first file is unreadable is skipped.
    const fs::path base = carpeta("tope");
    fs::create_directories(base / "a");
    fs::create_directories(base / "b");
    fs::copy_file(fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), base / "a" / "1.mp4");
    fs::copy_file(fixtures::ruta("testsrc2_1280x720_25_mudo.mp4"), base / "a" / "2.mp4");
    std::ofstream(base / "b" / "1.mp4") << "no es video";
    fs::copy_file(fixtures::ruta("testsrc2_1280x720_25_mudo.mp4"), base / "b" / "2.mp4");
    const std::vector<fs::path> videos = {base / "a" / "1.mp4", base / "a" / "2.mp4", base / "b" / "1.mp4",
                                          base / "b" / "2.mp4"};
    EXPECT_DOUBLE_EQ(rushscan::_megapixeles_mayores(videos), 640 * 360 / 1e6);
    EXPECT_DOUBLE_EQ(rushscan::_megapixeles_mayores({}), 0.0);
    // (16 - 8) / (0.5 + 0.075 x 0.2304) = 15.46.
    EXPECT_EQ(rushscan::_tope_por_memoria(videos, maquina), 15);
    Entorno tres("VION_WORKERS", "3");
    EXPECT_EQ(rushscan::_tope_por_memoria(videos, maquina), 3);
}

TEST(TopeMemoria, LecturasDentroDelPresupuesto) {
    // A small camera's read: its frames' cap and working set beside a pool of 640x360 pictures.
    EXPECT_NEAR(rushscan::gb_por_lectura(640 * 360 / 1e6), 0.0535, 5e-4);
    EXPECT_GT(rushscan::gb_por_lectura(3840 * 2160 / 1e6), 3 * rushscan::gb_por_lectura(640 * 360 / 1e6));

    rushscan::PresupuestoLecturas p;
    p.presupuesto_gb = 0.75;
    p.base_gb = 0.20;
    p.por_lectura_gb = 0.05;
    p.tope = 15;
    struct Caso {
        int abiertas;
        std::optional<double> residente;
        int tope;
        bool abre;
        const char* por_que;
    };
    for (const auto& c : std::vector<Caso>{
             {0, 5.0, 15, true, "none open: the stage goes on whatever the process holds"},
             {1, 5.0, 15, true, "the second read opens whatever the budget says"},
             {2, 5.0, 15, false, "the third waits while the process is over its budget"},
             {1, 5.0, 1, false, "the machine's cap bounds even the reads that always open"},
             {9, 0.30, 15, true, "0.20 + 9 x 0.05 + 0.05 = 0.70 fits though few hold their frames yet"},
             {11, 0.30, 15, false, "0.80: the reads' expected hold is over the budget"},
             {11, std::nullopt, 15, false, "the same when the resident memory cannot be read"},
             {9, std::nullopt, 15, true, "and the estimate alone lets the tenth open"},
             {5, 0.68, 15, true, "0.68 measured + 0.05 fits"},
             {5, 0.71, 15, false, "the measure rules where the process holds more than the reads' estimate"},
             {14, 0.0, 14, false, "never past the cap, however little is held"},
         }) {
        p.tope = c.tope;
        EXPECT_EQ(rushscan::admite_lectura(p, c.abiertas, c.residente), c.abre) << c.por_que;
    }
}

TEST(VozDeFondo, CuandoSeMideYSusFallos) {
    const Valor largo = Valor::mapa({{"duration_seconds", 180.0}});
    const Valor corto = Valor::mapa({{"duration_seconds", 179.0}});
    int llamadas = 0;
    rushscan::_poner_medir_voz([&](const std::string&, double d) -> std::optional<std::vector<double>> {
        ++llamadas;
        return std::vector<double>(static_cast<std::size_t>(d), 1.0);
    });
    EXPECT_FALSE(rushscan::_voz_de_fondo("/x/clip.mp4", largo));  // no people views in the pass
    rushscan::_EN_LA_PASADA().personas = carpeta("voz");
    EXPECT_FALSE(rushscan::_voz_de_fondo("/x/clip.mp4", corto));
    {
        Entorno e("VION_PERSONAS_DISCURSO", "0");
        EXPECT_FALSE(rushscan::_voz_de_fondo("/x/clip.mp4", largo));
    }
    EXPECT_EQ(llamadas, 0);
    auto espera = rushscan::_voz_de_fondo("/x/clip.mp4", largo);
    ASSERT_TRUE(espera);
    EXPECT_EQ(espera()->size(), 180u);
    EXPECT_EQ(espera()->size(), 180u);  // a second call gives the same at once
    EXPECT_EQ(llamadas, 1);

    rushscan::_poner_medir_voz([](const std::string&, double) -> std::optional<std::vector<double>> {
        throw std::runtime_error("sin audio");
    });
    testing::internal::CaptureStdout();
    auto falla = rushscan::_voz_de_fondo("/x/clip.mp4", largo);
    EXPECT_FALSE(falla());
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "  [Personas] clip.mp4: sin VAD (RuntimeError: sin audio); se mide entero"),
              std::string::npos);
    rushscan::_poner_medir_voz({});
    rushscan::_limpiar_pasada();
}

TEST(VozDeFondo, VozPorSegundoDelArchivo) {
    auto voz = soundbench::voz_por_segundo_archivo(fixtures::ruta("habla_en.wav"), 5.0);
    ASSERT_TRUE(voz);
    ASSERT_EQ(voz->size(), 6u);  // floor(5.0) + 1 entries
    EXPECT_EQ((*voz)[1], 1.0);
    EXPECT_FALSE(soundbench::voz_por_segundo_archivo(fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), 4.0));
}

}  // namespace
