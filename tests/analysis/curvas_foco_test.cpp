// Fast luma reading, the focus measures of a clip, the focus driver and the camera references.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using namespace vion::curvas;
using vion::herramientas::Valor;

namespace {

// Drains a reader until it returns nullopt. An exception from the reader passes straight through,
// which lets the tests below wrap this call in EXPECT_THROW.
std::vector<cv::Mat> todas(Grises& g) {
    std::vector<cv::Mat> r;
    while (auto x = g.siguiente()) r.push_back(*x);
    return r;
}

// The reference for the readers under test: it takes the colour frames from frames_en_indices and
// turns each into grey, one image per frame in index order.
std::vector<cv::Mat> exactas(const std::string& v, const Indices& idx, double fps) {
    std::vector<cv::Mat> r;
    for (const cv::Mat& f : vion::shotsense::frames_en_indices(v, idx, fps)) {
        cv::Mat g;
        cv::cvtColor(f, g, cv::COLOR_BGR2GRAY);
        r.push_back(g);
    }
    return r;
}

double diferencia(const cv::Mat& a, const cv::Mat& b) {
    // A size mismatch returns a huge value, so both the "below 2.0" and the "equal to 0.0" checks
    // fail cleanly instead of absdiff throwing.
    if (a.size() != b.size()) return 1e9;
    cv::Mat d;
    cv::absdiff(a, b, d);
    return cv::mean(d)[0];
}

// A fast reader that gives three grey images of 7 and then fails.
class FallaEnLaCuarta : public Grises {
public:
    explicit FallaEnLaCuarta(cv::Size s) : s_(s) {}
    std::optional<cv::Mat> siguiente() override {
        // The post-increment lets calls with n_ at 0, 1 and 2 through and throws on the fourth. A
        // fifth call would return images again, so a caller that went back to this reader after
        // the failure would show up as extra frames of 7.
        if (n_++ == 3) throw std::runtime_error("cuadro salteado");
        return cv::Mat(s_, CV_8UC1, cv::Scalar(7));
    }

private:
    cv::Size s_;
    int n_ = 0;
};

// Noise from a fixed seed, so each run measures the same image. The upper bound of a uniform fill
// is exclusive, hence 256 for values 0 to 255.
cv::Mat ruido(int h, int w, int semilla) {
    cv::Mat m(h, w, CV_8UC1);
    cv::RNG rng(static_cast<std::uint64_t>(semilla));
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

}  // namespace

TEST(Lumas, PlanoYRango) {
    struct Caso {
        int v;
        bool lim;
        int bits;
        int esperado;
    };
    // Limited range is stretched to 0..255: 128 gives (128 - 16) * 255 / 219 = 130.4, so 130, and
    // 17 gives 1.2, so 1. At 10 bits the ends are 64 and 940. Full range passes 128 through
    // unchanged.
    for (const Caso& c : {Caso{16, true, 8, 0}, Caso{128, true, 8, 130}, Caso{235, true, 8, 255},
                          Caso{17, true, 8, 1}, Caso{128, false, 8, 128}, Caso{940, true, 10, 255},
                          Caso{64, true, 10, 0}}) {
        // The stride is in bytes: five 10-bit samples take 10 of 16 bytes, five 8-bit ones take 5
        // of 8.
        const int w = 5, h = 3, ls = c.bits > 8 ? 16 : 8;  // rows padded past the width
        // The 0xEE filler stays in the padding. A conversion that ignored the stride would pull it
        // into the image and move the minimum or maximum away from an expected value such as 0 or
        // 130.
        std::vector<std::uint8_t> plano(static_cast<std::size_t>(ls * h), 0xEE);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (c.bits > 8) {
                    // Samples above 8 bits are stored low byte first: 940 is 0x3AC, so 0xAC and
                    // then 0x03.
                    plano[static_cast<std::size_t>(y * ls + 2 * x)] = static_cast<std::uint8_t>(c.v & 0xFF);
                    plano[static_cast<std::size_t>(y * ls + 2 * x + 1)] = static_cast<std::uint8_t>(c.v >> 8);
                } else {
                    plano[static_cast<std::size_t>(y * ls + x)] = static_cast<std::uint8_t>(c.v);
                }
            }
        cv::Mat g = _luma_de_plano(plano.data(), ls, w, h, c.bits, c.lim);
        ASSERT_EQ(g.cols, w);
        ASSERT_EQ(g.rows, h);
        double mn, mx;
        cv::minMaxLoc(g, &mn, &mx);
        EXPECT_EQ(mn, c.esperado) << c.v << " " << c.bits;
        EXPECT_EQ(mx, c.esperado) << c.v << " " << c.bits;
    }
}

TEST(Lumas, ComoElGrisDelLectorExacto) {
    std::string v = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
    Indices idx = {0, 13, 40, 41, 99};
    auto g = _lumas(v, idx, 25.0);
    std::vector<cv::Mat> r = todas(*g);
    std::vector<cv::Mat> e = exactas(v, idx, 25.0);
    ASSERT_EQ(r.size(), idx.size());
    ASSERT_EQ(e.size(), idx.size());
    // The fast path need not match bit for bit, since the reference goes through BGR and back to
    // grey; a mean difference under two grey levels is accepted.
    for (std::size_t i = 0; i < idx.size(); ++i) EXPECT_LT(diferencia(r[i], e[i]), 2.0) << i;
    EXPECT_TRUE(todas(*_lumas(v, {}, 25.0)).empty());
}

TEST(Lumas, LasDudasPasanAlLectorExacto) {
    std::string v2997 = vion::fixtures::ruta("testsrc2_640x360_2997_mudo.mp4");
    std::string rot = vion::fixtures::ruta("rotado_90.mp4");
    std::string v = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
    Indices idx = {0, 5, 30};
    // The throw may come from opening the reader or from draining it; the expression covers both.
    EXPECT_THROW(todas(*_lumas(v2997, idx, 30.0)), std::runtime_error);
    EXPECT_THROW(todas(*_lumas(rot, idx, 25.0)), std::runtime_error);
    // The same two requests through _grises must succeed, and the difference must be exactly zero:
    // these frames come from the exact reader, not from a close approximation.
    for (const auto& [video, fps] : {std::pair{v2997, 30.0}, std::pair{rot, 25.0}}) {
        std::vector<cv::Mat> r = todas(*_grises(video, idx, fps));
        std::vector<cv::Mat> e = exactas(video, idx, fps);
        ASSERT_EQ(r.size(), e.size()) << video;
        for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(diferencia(r[i], e[i]), 0.0) << video << " " << i;
    }

    // A failure at the fourth of ten: three from the fast reader, seven from the exact one, in order.
    Indices diez = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    std::vector<cv::Mat> r = todas(*_grises_con(v, diez, 25.0, std::make_unique<FallaEnLaCuarta>(cv::Size(640, 360))));
    std::vector<cv::Mat> e = exactas(v, diez, 25.0);
    ASSERT_EQ(r.size(), 10u);
    // A mean of 7 marks an image from the failing reader, so the three already delivered are kept
    // and not read again. The next one must equal the exact frame 30; resuming one place off would
    // fail below.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cv::mean(r[static_cast<std::size_t>(i)])[0], 7.0);
    for (std::size_t i = 3; i < 10; ++i) EXPECT_EQ(diferencia(r[i], e[i]), 0.0) << i;

    // Past the last frame the sequence ends early, aligned with the start of the list.
    std::vector<cv::Mat> corta = todas(*_grises(v, {10, 20, 500}, 25.0));
    EXPECT_EQ(corta.size(), 2u);
}

TEST(Foco, RecorteDeLaMitadDeArriba) {
    // Box from 0.25 to 0.5 of the height: rows 270..406 at 1080 rows (measured), 135..203 at 540 (too small).
    std::vector<Caja> caja = {{0.25, 0.25, 0.5, 0.5}};
    cv::Mat alto = ruido(1080, 1920, 1);
    double a = _foco_cuadro(alto, caja);
    EXPECT_TRUE(std::isfinite(a));
    // The box is left, top, right, bottom. Columns run from 480 to 960 with the end included, 481
    // in all; rows stop halfway down the box, 270 to 405, which makes 136.
    cv::Mat pieza = alto(cv::Range(270, 406), cv::Range(480, 961));
    cv::Mat esc;
    // The crop is brought to 128 rows with its proportions kept: 128 * 481 / 136 = 452.7,
    // truncated to 452 columns.
    cv::resize(pieza, esc, cv::Size(static_cast<int>(128.0 * 481 / 136), 128), 0, 0, cv::INTER_AREA);
    EXPECT_DOUBLE_EQ(a, _nitidez(esc));
    EXPECT_TRUE(std::isnan(_foco_cuadro(ruido(540, 960, 2), caja)));
    EXPECT_TRUE(std::isnan(_foco_cuadro(alto, {})));

    // One sharp and one blurred person: the sharp one counts.
    cv::Mat f = ruido(720, 1280, 3);
    cv::Mat derecha = f(cv::Range::all(), cv::Range(640, 1280));
    // derecha is a view into f, so the blur lands in f itself. The source is a clone so that the
    // filter neither reads pixels it has already written nor takes in the sharp half across the
    // border.
    cv::GaussianBlur(derecha.clone(), derecha, cv::Size(0, 0), 6.0);
    Caja nitida = {0.05, 0.1, 0.4, 0.9}, borrosa = {0.55, 0.1, 0.95, 0.9};
    double n = _foco_cuadro(f, {nitida});
    double b = _foco_cuadro(f, {borrosa});
    EXPECT_GT(n, 10 * b);
    // The blurred box comes first, so neither "first box" nor an average would give this result.
    EXPECT_DOUBLE_EQ(_foco_cuadro(f, {borrosa, nitida}), n);
}

TEST(Foco, CuadroEntero) {
    cv::Mat f = ruido(1080, 1920, 4);
    cv::Mat e;
    cv::resize(f, e, cv::Size(480, 270), 0, 0, cv::INTER_AREA);
    EXPECT_DOUBLE_EQ(_foco_entera(f), _nitidez(e));
    // The transposed image is portrait: it is the longer side that becomes 480, whichever it is.
    cv::Mat p = f.t();
    cv::resize(p, e, cv::Size(270, 480), 0, 0, cv::INTER_AREA);
    EXPECT_DOUBLE_EQ(_foco_entera(p), _nitidez(e));
}

TEST(Foco, Referencias) {
    std::vector<double> a, b;
    for (int i = 0; i < 40; ++i) a.push_back(100 + i);
    for (int i = 0; i < 6; ++i) b.push_back(i);
    // cam_1 has enough values for its own median, (119 + 120) / 2. cam_2, with six, falls back to
    // the median of both cameras together.
    auto r = _foco_de_referencia({{"cam_1", a}, {"cam_2", b}});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].first, "cam_1");
    EXPECT_DOUBLE_EQ(r[0].second, 119.5);
    std::vector<double> todos = a;
    todos.insert(todos.end(), b.begin(), b.end());
    std::sort(todos.begin(), todos.end());
    EXPECT_DOUBLE_EQ(r[1].second, (todos[22] + todos[23]) / 2);  // 46 values: 116 and 117 in the middle
    // Nine values in total are too few even when pooled: the camera is left out of the result
    // rather than given a weak reference.
    EXPECT_TRUE(_foco_de_referencia({{"cam_1", std::vector<double>(9, 1.0)}}).empty());
    EXPECT_TRUE(_foco_de_referencia({}).empty());
}

TEST(Foco, UnClip) {
    // Nobody in any sample: nothing is read, even from a file that does not exist.
    auto [f0, e0] = _foco_clip("/no/existe.mp4", 25.0, {0.0, 1.0, 2.0}, {0, 0, 0}, {});
    ASSERT_EQ(f0.size(), 3u);
    for (float x : f0) EXPECT_TRUE(std::isnan(x));
    for (float x : e0) EXPECT_TRUE(std::isnan(x));

    // The counts below split the flat box list in order: the first sample takes one box, the
    // second the next two, the third none and the fourth the last.
    std::string v = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
    // A 0.5-s sample reads frame 12 (12.5 to even); one past the end stays NaN.
    auto [f, e] = _foco_clip(v, 25.0, {0.0, 0.5, 1.0, 9.0}, {1, 2, 0, 1},
                             {{0.0, 0.0, 1.0, 1.0}, {0.0, 0.0, 0.1, 0.1}, {0.2, 0.0, 0.8, 1.0}, {0.0, 0.0, 1.0, 1.0}});
    ASSERT_EQ(f.size(), 4u);
    EXPECT_TRUE(std::isfinite(f[0]));
    EXPECT_TRUE(std::isfinite(f[1]));
    EXPECT_TRUE(std::isnan(f[2]));
    EXPECT_TRUE(std::isnan(e[2]));
    EXPECT_TRUE(std::isnan(f[3]));
    std::vector<cv::Mat> g = todas(*_lumas(v, {12}, 25.0));
    EXPECT_FLOAT_EQ(e[1], static_cast<float>(_foco_entera(g[0])));
    // The second sample's tiny box, 36 rows high in this clip, adds nothing, so the result equals
    // that of the larger box alone.
    EXPECT_FLOAT_EQ(f[1], static_cast<float>(_foco_cuadro(g[0], {{0.2, 0.0, 0.8, 1.0}})));
}

TEST(Foco, DriverYReferenciasPorCamara) {
    std::string dir = vion::fixtures::carpeta_temporal("foco.driver");
    std::string a = (fs::path(dir) / "a.mp4").string(), b = (fs::path(dir) / "b.mp4").string();
    fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), a);
    fs::copy_file(vion::fixtures::ruta("borroso.mp4"), b);
    vion::shotsense::set_rotations(std::vector<std::pair<std::string, int>>{});
    for (const auto& v : {a, b}) {
        CurvaO c = medir_curva(v);
        ASSERT_TRUE(c);
        std::vector<float> t;
        std::vector<std::int16_t> n;
        std::vector<float> cajas;
        // Fifteen samples 0.2 s apart with one person each. The three arrays go together: pers_n
        // says how many rows of pers_cajas belong to each time in pers_t, so the counts must add
        // up to its 15 rows.
        for (int i = 0; i < 15; ++i) {
            t.push_back(static_cast<float>(i * 0.2));
            n.push_back(1);
            for (float x : {0.1f, 0.0f, 0.9f, 1.0f}) cajas.push_back(x);
        }
        c->poner("pers_t", vion::npz::Arreglo::vector(t));
        c->poner("pers_n", vion::npz::Arreglo::vector(n));
        c->poner("pers_cajas", vion::npz::Arreglo::matriz(cajas, 15, 4));
        guardar_curva(dir, *c);
    }
    Valor fa = Valor::mapa();
    fa.poner(a, Valor::mapa({{"type", Valor("video")}, {"camera_id", Valor("cam_1")}}));
    fa.poner(b, Valor::mapa({{"type", Valor("video")}, {"camera_id", Valor("cam_2")}}));
    // The photo has no curve and must not count: two clips are measured, not three.
    fa.poner((fs::path(dir) / "f.jpg").string(), Valor::mapa({{"type", Valor("photo")}}));
    std::vector<std::pair<std::int64_t, std::int64_t>> pasos;
    EXPECT_EQ(ensure_foco(dir, fa, [&](std::int64_t h, std::int64_t t) { pasos.emplace_back(h, t); }, 2), 2);
    // Counted by the frames with people measured, fifteen in each clip.
    EXPECT_EQ(pasos.back(), (std::pair<std::int64_t, std::int64_t>(30, 30)));
    // Progress may repeat a value but must not go backwards.
    for (std::size_t i = 1; i < pasos.size(); ++i) EXPECT_GE(pasos[i].first, pasos[i - 1].first);
    // The curves are loaded again from the directory, so the checks below see what ensure_foco
    // stored and not the copies built above.
    CurvaO ca = cargar_curva(dir, a), cb = cargar_curva(dir, b);
    ASSERT_TRUE(ca && cb);
    ASSERT_TRUE(ca->tiene("pers_foco") && ca->tiene("pers_entera") && ca->tiene("pers_foco_ref"));
    EXPECT_EQ((*ca)["pers_foco"].descr(), "<f4");
    EXPECT_EQ((*ca)["pers_foco"].elementos(), 15u);
    // Each camera has 15 values of its own, so each gets its own median: the blurred camera's is lower.
    EXPECT_GT(ca->real("pers_foco_ref"), cb->real("pers_foco_ref"));
    EXPECT_GT(ca->real("pers_entera_ref"), cb->real("pers_entera_ref"));
    // Nothing new: nothing measured, nothing written.
    auto antes = fs::last_write_time(_ruta(dir));
    EXPECT_EQ(ensure_foco(dir, fa, {}, 2), 0);
    EXPECT_EQ(fs::last_write_time(_ruta(dir)), antes);
}
