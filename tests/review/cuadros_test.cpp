// The frame strips of a clip: the strip plan of a clip's length and rate, the folder names, the ffmpeg filter, the
// image count of a strip, the trimming of old strip folders, and real strips of generated clips.
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "review/cuadros.h"

namespace fs = std::filesystem;
namespace cuadros = vion::cuadros;

namespace {

void con_bytes(const fs::path& f, std::int64_t n) {
    fs::create_directories(f.parent_path());
    std::ofstream(f, std::ios::binary) << std::string(static_cast<size_t>(n), 'x');
}

// Sets a file's or folder's modification time to `hace` seconds ago.
void envejecer(const fs::path& p, double hace) {
    timeval t[2];
    gettimeofday(&t[0], nullptr);
    t[0].tv_sec -= static_cast<time_t>(hace);
    t[1] = t[0];
    ASSERT_EQ(::utimes(p.c_str(), t), 0);
}

std::string bytes_de(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(Cuadros, PlanDeUnClip) {
    struct Caso {
        double dur, fps_src, centro;
        double fps;
        std::int64_t por_tramo, total, tramos;
        double largo;
        std::vector<std::int64_t> primeros;  // the first strips of the order
    };
    const std::vector<Caso> casos = {
        {30.0, 25.0, 10.0, 24.0, 96, 720, 8, 4.0, {2, 1, 3, 0, 4, 5, 6, 7}},
        {0.5, 25.0, 0.0, 24.0, 96, 12, 1, 4.0, {0}},
        {100.0, 30000.0 / 1001.0, 0.0, 15.0, 60, 1500, 25, 4.0, {0, 1, 2}},
        {600.0, 30000.0 / 1001.0, 0.0, 4.0, 80, 2400, 30, 20.0, {0, 1}},
        {90.0, 0.0, 0.0, 16.666, 67, 1500, 23, 67.0 / 16.666, {0}},
        {45.5, 24000.0 / 1001.0, 0.0, 23.976, 96, 1091, 12, 96.0 / 23.976, {0}},
        // A centre past the end: the last strips first.
        {30.0, 25.0, 100.0, 24.0, 96, 720, 8, 4.0, {7, 6, 5}},
        // A slow source keeps its own rate.
        {10.0, 2.5, 0.0, 2.5, 10, 25, 3, 4.0, {0, 1, 2}},
    };
    for (const auto& c : casos) {
        const auto p = cuadros::_plan(c.dur, c.fps_src, c.centro);
        const std::string caso = std::to_string(c.dur) + "s@" + std::to_string(c.fps_src);
        EXPECT_DOUBLE_EQ(p.fps, c.fps) << caso;
        EXPECT_EQ(p.por_tramo, c.por_tramo) << caso;
        EXPECT_EQ(p.total, c.total) << caso;
        EXPECT_EQ(p.tramos, c.tramos) << caso;
        EXPECT_DOUBLE_EQ(p.largo, c.largo) << caso;
        ASSERT_EQ(p.orden.size(), static_cast<size_t>(c.tramos)) << caso;
        EXPECT_TRUE(std::equal(c.primeros.begin(), c.primeros.end(), p.orden.begin())) << caso;
    }
    // The single strip of a half-second clip asks for the 12 frames it has.
    EXPECT_EQ(cuadros::_esperados(0.5, 24.0), 12);
    EXPECT_EQ(cuadros::_esperados(0.01, 24.0), 1);
}

TEST(Cuadros, CarpetaYFiltro) {
    const fs::path d = "/p";
    const struct {
        double fps;
        std::string codigo;
    } codigos[] = {{24.0, "2400"}, {23.976, "2398"}, {16.666, "1667"}, {7.5, "750"}, {4.0, "400"}};
    for (const auto& c : codigos) {
        const fs::path f = cuadros::carpeta(d, "/v/a.mp4", c.fps, 0);
        EXPECT_EQ(f.parent_path(), fs::path("/p/miniaturas/cuadros"));
        EXPECT_EQ(f.filename().string().substr(17), c.codigo) << c.fps;
    }
    // The key takes the rotation as given: -90 and 270 turn alike into different folders.
    EXPECT_NE(cuadros::carpeta(d, "/v/a.mp4", 24.0, -90), cuadros::carpeta(d, "/v/a.mp4", 24.0, 270));
    EXPECT_NE(cuadros::carpeta(d, "/v/a.mp4", 24.0, 0), cuadros::carpeta(d, "/v/./a.mp4", 24.0, 0));
    EXPECT_EQ(cuadros::carpeta(d, "/v/a.mp4", 24.0, 90).filename().string().size(), 16u + 1u + 4u);

    EXPECT_EQ(cuadros::_filtro(24.0, 90), "fps=24.0,scale=640:640:force_original_aspect_ratio=decrease,transpose=1");
    EXPECT_EQ(cuadros::_filtro(16.666, 0), "fps=16.666,scale=640:640:force_original_aspect_ratio=decrease");
    EXPECT_EQ(cuadros::_filtro(24.0, 45), cuadros::_filtro(24.0, 0));
    EXPECT_EQ(cuadros::_filtro(24.0, -90), cuadros::_filtro(24.0, 270));
    EXPECT_EQ(cuadros::_filtro(4.0, 180),
              "fps=4.0,scale=640:640:force_original_aspect_ratio=decrease,transpose=1,transpose=1");
}

TEST(Cuadros, ContarImagenes) {
    const std::string j = "\xFF\xD8\xFF";
    EXPECT_EQ(cuadros::_contar(""), 0);
    EXPECT_EQ(cuadros::_contar(j + "abc" + j + "\xFF\xD8"), 2);
    EXPECT_EQ(cuadros::_contar("\xFF\xD8\xFF\xD8\xFF"), 1);  // non-overlapping
}

// The oldest other folders go until everything fits; the current one stays even when it alone is too big.
TEST(Cuadros, RecortarCarpetasViejas) {
    const fs::path raiz = fs::path(vion::fixtures::carpeta_temporal("Cuadros.recortar")) / "cuadros";
    const double MB = 1'000'000.0;
    const std::vector<std::pair<std::string, double>> otras = {{"a", 300}, {"b", 150}, {"c", 100}};
    double edad = 400;
    for (const auto& [n, mb] : otras) {
        con_bytes(raiz / n / "tramo-0.mjpeg", static_cast<std::int64_t>(mb * MB / 1000));
        // A subfolder is neither counted nor a reason to delete.
        fs::create_directories(raiz / n / "sub");
        envejecer(raiz / n, edad);
        edad -= 100;
    }
    con_bytes(raiz / "actual" / "tramo-0.mjpeg", static_cast<std::int64_t>(100 * MB / 1000));
    con_bytes(raiz / "suelto.bin", static_cast<std::int64_t>(900 * MB / 1000));  // not a folder: never counted
    cuadros::_recortar(raiz, raiz / "actual", 500 * MB / 1000);
    EXPECT_FALSE(fs::exists(raiz / "a"));
    EXPECT_TRUE(fs::exists(raiz / "b"));
    EXPECT_TRUE(fs::exists(raiz / "c"));
    EXPECT_TRUE(fs::exists(raiz / "actual"));

    cuadros::_recortar(raiz, raiz / "actual", 1);
    EXPECT_FALSE(fs::exists(raiz / "b"));
    EXPECT_FALSE(fs::exists(raiz / "c"));
    EXPECT_TRUE(fs::exists(raiz / "actual" / "tramo-0.mjpeg"));
}

// Real strips of a 4-second clip: one strip holding its frames, reused by the next run whatever it holds; the
// sweep removes only the stale temporary strips; a file that is not a video gives the empty record.
TEST(Cuadros, TirasDeUnClip) {
    const fs::path d = vion::fixtures::carpeta_temporal("Cuadros.tiras");
    const std::string clip = vion::fixtures::ruta("testsrc2_640x360_25.mp4");
    const auto [dur, fps] = cuadros::_medir(clip);
    EXPECT_NEAR(dur, 4.0, 0.05);
    EXPECT_DOUBLE_EQ(fps, 25.0);

    const vion::herramientas::Valor r = cuadros::generar(d, clip, 90, 0.0);
    const fs::path c = r["carpeta"].como_texto();
    EXPECT_EQ(c, cuadros::carpeta(d, clip, 24.0, 90));
    EXPECT_EQ(r["fps"], vion::herramientas::Valor(24.0));
    EXPECT_EQ(r["total"], vion::herramientas::Valor(96));
    const fs::path tramo = c / "tramo-0.mjpeg";
    const std::string bytes = bytes_de(tramo);
    const auto n = cuadros::_contar(bytes);
    EXPECT_GE(n, 90);
    EXPECT_LE(n, 96);
    EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(std::distance(fs::directory_iterator(c), fs::directory_iterator()), 1);

    // Reused as it is; stale temporary strips of a killed process go, fresh ones stay.
    std::ofstream(tramo, std::ios::binary | std::ios::trunc) << "\xFF\xD8\xFF";
    con_bytes(c / ".t3-1234.mjpeg", 10);
    envejecer(c / ".t3-1234.mjpeg", 61);
    con_bytes(c / ".t4-1234.mjpeg", 10);
    envejecer(c / ".t4-1234.mjpeg", 30);
    cuadros::generar(d, clip, 90, 0.0);
    EXPECT_EQ(bytes_de(tramo), "\xFF\xD8\xFF");
    EXPECT_FALSE(fs::exists(c / ".t3-1234.mjpeg"));
    EXPECT_TRUE(fs::exists(c / ".t4-1234.mjpeg"));

    const fs::path texto = d / "texto.mp4";
    std::ofstream(texto) << "no soy un video";
    EXPECT_EQ(cuadros::generar(d, texto.string(), 0, 0.0).tamano(), 0u);
}
