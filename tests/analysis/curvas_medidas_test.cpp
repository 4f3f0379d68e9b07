/*
 * Checks how a clip becomes a curve: which frames the time grid picks, what is measured on each
 * grey thumbnail and between pairs of them, and how measured stretches join into one record. The
 * measure tests feed synthetic 160x90 pictures straight into `Medidas`, so shifts and zooms are
 * known beforehand. The batch tests take real clips through `_indices`, `_medir_tandas` and
 * `_curva`, in that order, since each step needs the previous one's result. The tail of four
 * thumbnails links both halves: it lets a stretch starting mid-clip produce the same pairs as an
 * unbroken measure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "analysis/curvas.h"
#include "analysis/curvas_prueba.h"
#include "analysis/shotsense.h"
#include "core/plataforma.h"

namespace cv_ = vion::curvas;
using vion::curvas::Indices;

namespace {

// Textured grey thumbnails of one clip, in grid order.
std::vector<cv::Mat> miniaturas(int n) {
    std::vector<cv::Mat> r;
    // The fixed seed gives the same texture on every run, so the shift tolerances below are met or
    // missed repeatably.
    cv::RNG rng(7);
    cv::Mat base(90, 160, CV_8U);
    rng.fill(base, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(base, base, cv::Size(5, 5), 1.5);
    for (int i = 0; i < n; ++i) {
        // Declared inside the loop so that each picture gets its own buffer; a shared `m` would be
        // overwritten in place and every entry of `r` would show the last shift.
        cv::Mat m;
        // Picture i is the base moved 2i px right and i px down, so samples four apart differ by
        // (8, 4). The reflected border fills the uncovered edge with texture instead of black.
        cv::Mat M = (cv::Mat_<double>(2, 3) << 1, 0, i * 2.0, 0, 1, i * 1.0);
        cv::warpAffine(base, m, M, base.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
        r.push_back(m);
    }
    return r;
}

std::vector<std::size_t> tamanos(const cv_::Medidas& m) {
    std::vector<std::size_t> t;
    for (const auto& l : m.m) t.push_back(l.size());
    return t;
}

// Stricter than ==: 0.0 and -0.0 count as different, while a NaN equals an identical NaN.
bool mismos_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(CurvasRejilla, IndicesPorPasoYCuadros) {
    struct Caso {
        double paso, fps;
        Indices esperado;
    } casos[] = {
        {0.1, 25, {0, 2, 5, 8, 10, 12, 15, 18, 20, 22, 25, 28}},
        {0.05, 15, {0, 1, 2, 2, 3, 4, 5, 5}},
        {0.2, 24, {0, 5, 10, 14, 19, 24}},
        {0.1, 24, {0, 2, 5, 7, 10, 12, 14, 17, 19, 22}},
        {0.1, 30, {0, 3, 6, 9, 12}},
    };
    for (const auto& c : casos) {
        Indices r;
        for (std::size_t k = 0; k < c.esperado.size(); ++k)
            r.push_back(cv_::indice_rejilla(static_cast<std::int64_t>(k), c.paso, c.fps));
        EXPECT_EQ(r, c.esperado) << c.paso << " @ " << c.fps;
    }
    // The grid stops before the first index that is not below the frame count.
    EXPECT_EQ(cv_::rejilla(0.1, 25, 50).size(), 20u);
    // Point 19 falls on 47.5, hence frame 48; point 20 would be frame 50, which a 50-frame clip
    // lacks.
    EXPECT_EQ(cv_::rejilla(0.1, 25, 50).back(), 48);
    EXPECT_TRUE(cv_::rejilla(0.1, 25, 1).size() == 1);
}

TEST(CurvasMedidas, ParesAparecenConLaCola) {
    auto g = miniaturas(6);
    cv_::Medidas m;
    m.agregar(g[0]);
    // The sizes show three groups: five measures per sample, two against the previous sample, and
    // four against the sample four back. Five samples therefore give 5, 4 and 1 values.
    EXPECT_EQ(tamanos(m), (std::vector<std::size_t>{1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
    m.agregar(g[1]);
    EXPECT_EQ(tamanos(m), (std::vector<std::size_t>{2, 2, 2, 2, 2, 1, 1, 0, 0, 0, 0}));
    for (int i = 2; i < 5; ++i) m.agregar(g[static_cast<std::size_t>(i)]);
    EXPECT_EQ(tamanos(m), (std::vector<std::size_t>{5, 5, 5, 5, 5, 4, 4, 1, 1, 1, 1}));
    EXPECT_EQ(m.cola.size(), 4u);
    EXPECT_EQ(m.n, 5);
    // The shift of the synthetic pan is found by the phase correlation (2 px right, 1 down per sample).
    EXPECT_NEAR(m.m[cv_::medida("dx1")][0], 2.0, 0.3);
    EXPECT_NEAR(m.m[cv_::medida("dy1")][0], 1.0, 0.3);
    // Four samples at 2 px each.
    EXPECT_NEAR(m.m[cv_::medida("dx4")][0], 8.0, 0.3);
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_TRUE(mismos_bits(m.m[cv_::medida("exposure")][k],
                                m.m[cv_::medida("quemado")][k] + m.m[cv_::medida("aplastado")][k]));

    // A tail of six keeps the last four; the first sample then pairs at once.
    cv_::Medidas s(g);
    // The seed pictures count in `n` and fill the tail, but add no values of their own: after one
    // more sample every list has exactly one.
    EXPECT_EQ(s.n, 4);
    ASSERT_EQ(s.cola.size(), 4u);
    // The tail runs oldest first, so g[2] leads when g[2] to g[5] are kept.
    EXPECT_EQ(cv::norm(s.cola[0], g[2], cv::NORM_INF), 0.0);
    s.agregar(g[0]);
    EXPECT_EQ(tamanos(s), (std::vector<std::size_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST(CurvasMedidas, ZoomYMovimiento) {
    cv::Mat gris(90, 160, CV_8U, cv::Scalar(128));
    auto g = miniaturas(1);
    // A flat picture has no texture to match, and the result must be exactly zero rather than
    // noise or NaN.
    EXPECT_EQ(cv_::zoomlog(gris, g[0]), 0.0);
    EXPECT_NEAR(cv_::zoomlog(g[0], g[0]), 0.0, 1e-9);
    cv::Mat grande;
    // Enlarges the central 144x82 crop about 1.1 times. The sign follows the argument order:
    // positive when the second picture is the closer one.
    cv::resize(g[0](cv::Rect(8, 4, 144, 82)), grande, g[0].size());
    EXPECT_GT(cv_::zoomlog(g[0], grande), 0.05);
    EXPECT_LT(cv_::zoomlog(grande, g[0]), -0.05);

    cv_::Medidas m;
    cv::Mat negro(90, 160, CV_8U, cv::Scalar(0)), blanco(90, 160, CV_8U, cv::Scalar(200));
    for (int i = 0; i < 4; ++i) m.agregar(negro);
    m.agregar(blanco);
    m.agregar(negro);
    // Value 0 compares the white sample 4 with the black sample 0; value 1 compares sample 5 with
    // sample 1, both black, so the flash between them leaves no trace.
    EXPECT_EQ(m.m[cv_::medida("motion4")][0], 1.0);
    EXPECT_EQ(m.m[cv_::medida("motion4")][1], 0.0);
    EXPECT_EQ(m.m[cv_::medida("zoom4")][0], 0.0);
}

TEST(CurvasMedidas, ConZoomlog) {
    cv_::Curva c;
    c.poner("idx", vion::npz::Arreglo::vector(std::vector<std::int32_t>{0, 1}));
    // Without `zoom4` there is nothing to derive from and the record comes back equal.
    EXPECT_EQ(cv_::con_zoomlog(c), c);
    c.poner("zoom4", vion::npz::Arreglo::vector(std::vector<double>{-0.1, 0.2}));
    cv_::Curva r = cv_::con_zoomlog(c);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r.campos().back().first, "zoomlog4");
    // The derived field is `zoom4` with its sign flipped, appended last, and the source field
    // stays.
    EXPECT_EQ(r.reales("zoomlog4"), (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(r.reales("zoom4"), (std::vector<double>{-0.1, 0.2}));
}

TEST(CurvasTandas, ClipDeCincuentaCuadros) {
    std::string v = curvas_prueba::clip50();
    auto [idx, fps] = cv_::_indices(v, 0.1);
    EXPECT_EQ(fps, 25.0);
    ASSERT_EQ(idx.size(), 20u);
    auto c = cv_::medir_curva(v, 0.1);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->version(), 2);
    EXPECT_EQ(c->clave(), vion::shotsense::_wp_file_key(v));
    EXPECT_EQ(c->reales("idx").size(), 20u);
    EXPECT_EQ(c->reales("idx")[3], 8.0);
    EXPECT_EQ(c->reales("sharp").size(), 20u);
    // Twenty samples give 19 neighbouring pairs and 16 pairs four apart, so these fields are
    // shorter than `idx`.
    EXPECT_EQ(c->reales("dx1").size(), 19u);
    EXPECT_EQ(c->reales("dx4").size(), 16u);
    EXPECT_EQ(c->reales("zoomlog4").size(), 16u);
    EXPECT_EQ(c->campos().front().first, "version");
    EXPECT_EQ(c->campos().back().first, "zoomlog4");
    EXPECT_EQ(c->campos()[4].first, "idx");

    // A file that does not open gives no grid and no curve.
    EXPECT_TRUE(cv_::_indices("/nonexistent/x.mp4", 0.1).first.empty());
    // The frame rate falls back to 30 even when the grid is empty, so emptiness of the indices is
    // what tells a failed open.
    EXPECT_EQ(cv_::_indices("/nonexistent/x.mp4", 0.1).second, 30.0);
    EXPECT_FALSE(cv_::medir_curva("/nonexistent/x.mp4"));
    EXPECT_EQ(cv_::_duracion_s("/nonexistent/x.mp4"), 0.0);
    EXPECT_DOUBLE_EQ(cv_::_duracion_s(v), 2.0);
    // No hardware decoder here: every batch goes through the other readers and the file's state ends off.
    auto [todo, vt] = cv_::_vt_como_la_curva(v, idx, fps);
    EXPECT_TRUE(todo);
    EXPECT_EQ(vt, std::optional<bool>(false));
}

TEST(CurvasTandas, TramosUnidosIgualanLaMedidaEntera) {
    std::string v = curvas_prueba::clip40();
    auto [idx, fps] = cv_::_indices(v, 0.1);
    ASSERT_EQ(idx.size(), 400u);
    cv_::Parte a = cv_::_medir_tandas(v, idx, fps, 0, 160);
    // Measured without being given anything from `a`: the stretch obtains the four thumbnails
    // before point 160 itself. They must match the end of `a` pixel for pixel, and they give `dx1`
    // 160 values instead of 159.
    cv_::Parte b = cv_::_medir_tandas(v, idx, fps, 160, 320);
    cv_::Parte t = cv_::_medir_tandas(v, idx, fps, 0, 320);
    EXPECT_TRUE(a.entrada.empty());
    EXPECT_EQ(b.entrada.size(), 4u);
    EXPECT_EQ(b.hechos, 160);
    EXPECT_EQ(b.m[cv_::medida("dx1")].size(), 160u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(cv::norm(b.entrada[i], a.salida[i], cv::NORM_INF), 0.0);
    auto unida = cv_::_curva(v, 0.1, fps, idx, {a, b});
    auto entera = cv_::_curva(v, 0.1, fps, idx, {t});
    ASSERT_TRUE(unida && entera);
    // Both curves cover 320 of the 400 grid points, so the equality also holds for a measure that
    // ends early.
    EXPECT_EQ(*unida, *entera);
}

TEST(CurvasTandas, ArchivoCortadoTerminaLaCurva) {
    std::string v = curvas_prueba::clip40();
    std::string dir = vion::fixtures::carpeta_temporal("curvas.cortado");
    std::string corto = dir + "/corto.mp4";
    // Keep the moov atom (at the end with faststart absent): cut the file and copy its header with ffmpeg
    // instead, so the container still announces 40 s while the samples stop early.
    const auto r = vion::plataforma::ejecutar({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", v,
                                               "-c", "copy", "-movflags", "+faststart", dir + "/fs.mp4"},
                                              120.0);
    ASSERT_TRUE(r.ok()) << r.errores;
    const std::string entero = vion::plataforma::leer_bytes(dir + "/fs.mp4");
    // With the index moved to the front, the first third of the bytes still opens as a clip. The
    // temporary stream closes at the end of this statement, so the file is complete before it is
    // read.
    std::ofstream(corto, std::ios::binary) << entero.substr(0, std::filesystem::file_size(v) / 3);
    auto [idx, fps] = cv_::_indices(corto, 0.1);
    // The grid comes from the announced length, not from what can be decoded, so it still has all
    // 400 points.
    ASSERT_EQ(idx.size(), 400u);
    cv_::Parte p = cv_::_medir_tandas(corto, idx, fps, 0, 400);
    EXPECT_TRUE(p.cortado);
    EXPECT_GT(p.hechos, 10);
    EXPECT_LT(p.hechos, 400);
    auto c = cv_::_curva(corto, 0.1, fps, idx, {p});
    ASSERT_TRUE(c);
    // The curve is trimmed to the samples really measured, leaving no grid points without values.
    EXPECT_EQ(c->reales("idx").size(), static_cast<std::size_t>(p.hechos));
}
