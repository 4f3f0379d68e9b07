// People fields written into the curves: the view-only read, the stage's writing, a set of clips at once with
// the built-in detector on real people, and the people half of completing earlier projects.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <opencv2/imgcodecs.hpp>

#include "analysis/curvas.h"
#include "analysis/curvas/fondo.h"
#include "analysis/shotsense.h"
#include "core/herramientas.h"
#include "curvas_tabla.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using namespace vion::curvas;
using curvas_tabla::con_tabla;
using vion::detector::Deteccion;
using vion::detector::Detecciones;
using vion::npz::Arreglo;

namespace {

// Two people on every view, in pixels of the view given.
Detecciones dos(const cv::Mat& rgb) {
    float w = static_cast<float>(rgb.cols), h = static_cast<float>(rgb.rows);
    return {Deteccion{1, 0.1f * w, 0.1f * h, 0.5f * w, h, 0.9f}, Deteccion{1, 0.6f * w, 0.2f * h, 0.8f * w, 0.9f * h, 0.8f},
            Deteccion{2, 0, 0, 1, 1, 0.9f}};
}

// 200 s of a tiny picture at 10 fps: 2,000 grid points at 0.1 s, one frame each.
std::string clip_largo() {
    return vion::fixtures::hacer(
        "gente_200s.mp4", {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc2=size=32x18:rate=10", "-t", "200", "-c:v", "libx264", "-preset", "ultrafast",
                           "-pix_fmt", "yuv420p", "-threads", "1", "-g", "10", "-fflags", "+bitexact", "{salida}"});
}

// A stored curve record of n grid points for a 10 fps clip (the measures are not read here).
Curva curva_de(const std::string& v, std::size_t n, int version = 2) {
    Curva c;
    std::vector<std::int32_t> idx(n);
    for (std::size_t i = 0; i < n; ++i) idx[i] = static_cast<std::int32_t>(i);
    c.poner("idx", Arreglo::vector(idx));
    c.poner("version", Arreglo::escalar<std::int64_t>(version));
    c.poner("clave", Arreglo::texto(vion::shotsense::_wp_file_key(v)));
    c.poner("paso", Arreglo::escalar<double>(0.1));
    c.poner("fps", Arreglo::escalar<double>(10.0));
    for (auto m : MEDIDAS) c.poner(std::string(m), Arreglo::vector(std::vector<float>(n, 0.0f)));
    if (version == 1) c.poner("zoomlog4", Arreglo::vector(std::vector<float>(n, 0.0f)));
    return c;
}

std::string copia(const std::string& de, const std::string& dir, const std::string& nombre) {
    std::string a = (fs::path(dir) / nombre).string();
    fs::copy_file(de, a, fs::copy_options::overwrite_existing);
    return a;
}

std::vector<std::string> nombres_en(const fs::path& d) {
    std::vector<std::string> r;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(d, ec)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

std::string sub_de(const std::string& carpeta, const std::string& v) {
    return (fs::path(carpeta) / carpeta_personas(v, vion::shotsense::rotacion(v))).string();
}

// The views of every 10th frame of 400, each one grey level (k % 250), so that boxes made from the picture show
// which view they came from.
void vistas_grises(const std::string& carpeta, const std::string& v) {
    fs::create_directories(sub_de(carpeta, v));
    for (int k = 0; k < 400; k += 10) {
        cv::Mat img(90, 160, CV_8UC3, cv::Scalar::all(k % 250));
        ASSERT_TRUE(cv::imwrite(sub_de(carpeta, v) + "/" + nombre_vista(k), img));
    }
}

// A box whose left edge is the view's grey level over 4.
Detecciones caja_del_gris(const cv::Mat& rgb) {
    float g = static_cast<float>(rgb.at<cv::Vec3b>(0, 0)[0]);
    return Detecciones{Deteccion{1, g / 4, 0, 100, 90, 0.9f}};
}

class Gente : public ::testing::Test {
protected:
    void SetUp() override { vion::shotsense::set_rotations(std::vector<std::pair<std::string, int>>{}); }
    void TearDown() override {
        _fabrica_detector({});
        _olvidar_cache();
    }
};

}  // namespace

TEST_F(Gente, VistaSolaLeeUnaVistaPorSegundo) {
    std::string dir = vion::fixtures::carpeta_temporal("gente.sola");
    std::string carpeta = (fs::path(dir) / "vistas").string();
    std::string corto = copia(clip_largo(), dir, "corto.mp4");
    std::string largo = copia(clip_largo(), dir, "largo.mp4");
    std::string con = copia(clip_largo(), dir, "con_gente.mp4");
    std::string viejo = copia(clip_largo(), dir, "viejo.mp4");
    std::string sin = copia(clip_largo(), dir, "sin_curva.mp4");
    guardar_curva(dir, curva_de(corto, 125));
    guardar_curva(dir, curva_de(largo, 2000));
    Curva c = curva_de(con, 50);
    c.poner("pers_t", Arreglo::vector(std::vector<float>{}));
    guardar_curva(dir, c);
    guardar_curva(dir, curva_de(viejo, 50, 1));

    std::vector<std::string> r = vista_sola(dir, {corto, con, viejo, sin, corto}, carpeta);
    ASSERT_EQ(r, std::vector<std::string>{sub_de(carpeta, corto)});
    std::vector<std::string> esperado;
    for (int k = 0; k <= 120; k += 10) esperado.push_back(nombre_vista(k));
    EXPECT_EQ(nombres_en(r[0]), esperado);
    EXPECT_EQ(cv::imread(r[0] + "/0000120.jpg").cols, 32);

    // The subfolder exists now: skipped. `seguir` false after three batches of the long clip: 60 views.
    int preguntas = 0;
    r = vista_sola(dir, {corto, largo}, carpeta, 0.1, [&] { return ++preguntas <= 5; });
    ASSERT_EQ(r, std::vector<std::string>{sub_de(carpeta, largo)});
    EXPECT_EQ(nombres_en(r[0]).size(), 60u);
    EXPECT_EQ(nombres_en(r[0]).back(), nombre_vista(590));

    // `seguir` false from the start: nothing read.
    EXPECT_TRUE(vista_sola(dir, {largo}, (fs::path(dir) / "otra").string(), 0.1, [] { return false; }).empty());
    EXPECT_FALSE(fs::exists(fs::path(dir) / "otra"));
    // Another step than the stored one: no curve, nothing read.
    EXPECT_TRUE(vista_sola(dir, {corto}, (fs::path(dir) / "otra").string(), 0.2).empty());
}

TEST_F(Gente, CamposDePersonasEnLaCurva) {
    std::string dir = vion::fixtures::carpeta_temporal("gente.campos");
    std::string carpeta = (fs::path(dir) / "vistas").string();
    std::string a = copia(clip_largo(), dir, "a.mp4");
    std::string b = copia(clip_largo(), dir, "b.mp4");  // queued, no frames
    std::string c = copia(clip_largo(), dir, "c.mp4");  // never queued
    std::string d = copia(clip_largo(), dir, "d.mp4");  // queued, no frames, left alone without `vacias`
    for (const auto& v : {a, b, c, d}) guardar_curva(dir, curva_de(v, 130));
    fs::create_directories(sub_de(carpeta, a));
    for (int k = 0; k <= 120; k += 10) {
        cv::Mat img(360, 640, CV_8UC3, cv::Scalar::all(128));
        ASSERT_TRUE(cv::imwrite(sub_de(carpeta, a) + "/" + nombre_vista(k), img));
    }
    std::ofstream(sub_de(carpeta, a) + "/" + nombre_vista(70)) << "no es una imagen";
    ASSERT_TRUE(cv::imwrite(sub_de(carpeta, a) + "/" + nombre_vista(500), cv::Mat(360, 640, CV_8UC3)));
    fs::create_directories(sub_de(carpeta, b));
    fs::create_directories(sub_de(carpeta, d));
    con_tabla(dos);

    PersonasDeFondo st(carpeta, 1);
    st.clip(sub_de(carpeta, a), std::vector<double>{1, 0, 0, 1}, 0.1);
    st.clip(sub_de(carpeta, b));
    std::vector<std::pair<std::int64_t, std::int64_t>> pasos;
    testing::internal::CaptureStdout();
    int n = st.escribir(dir, {a, b, c, a}, true, [&](std::int64_t h, std::int64_t t) { pasos.emplace_back(h, t); });
    const std::string salida = testing::internal::GetCapturedStdout();
    EXPECT_EQ(n, 3);
    // The unreadable view is a counted miss, reported with its clip.
    EXPECT_EQ(st.sin_leer.load(), 1);
    EXPECT_NE(salida.find("  [Personas] a.mp4: 1 de 14 cuadro(s) sin leer"), std::string::npos) << salida;
    EXPECT_FALSE(fs::exists(carpeta));
    ASSERT_FALSE(pasos.empty());
    EXPECT_EQ(pasos.back(), (std::pair<std::int64_t, std::int64_t>(14, 14)));

    CurvaO ca = cargar_curva(dir, a);
    ASSERT_TRUE(ca);
    // 14 views: one unreadable, one past the curve's grid; 12 kept.
    EXPECT_EQ((*ca)["pers_t"].descr(), "<f4");
    EXPECT_EQ((*ca)["pers_t"].elementos(), 12u);
    EXPECT_FLOAT_EQ(ca->reales("pers_t")[7], 8.0f);
    EXPECT_EQ((*ca)["pers_n"].descr(), "<i2");
    EXPECT_EQ((*ca)["pers_n"].como_i64(), std::vector<std::int64_t>(12, 2));
    EXPECT_EQ((*ca)["pers_cajas"].forma(), (std::vector<std::size_t>{24, 4}));
    std::vector<double> cajas = ca->reales("pers_cajas");
    EXPECT_NEAR(cajas[0], 0.1, 1e-6);
    EXPECT_NEAR(cajas[3], 1.0, 1e-6);
    EXPECT_EQ(ca->texto("pers_fuente"), "vista640");
    EXPECT_FLOAT_EQ(static_cast<float>(ca->real("pers_umbral")), 0.5f);
    EXPECT_EQ((*ca)["pers_umbral"].descr(), "<f4");
    EXPECT_EQ(ca->texto("pers_receta").size(), 12u);
    EXPECT_FLOAT_EQ(static_cast<float>(ca->real("pers_cada")), 1.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(ca->real("vad_voz")), 0.5f);
    EXPECT_EQ(ca->version(), 2);
    for (const auto& v : {b, c}) {
        CurvaO cv_ = cargar_curva(dir, v);
        ASSERT_TRUE(cv_ && cv_->tiene("pers_t"));
        EXPECT_EQ((*cv_)["pers_t"].elementos(), 0u);
        EXPECT_EQ((*cv_)["pers_cajas"].forma(), (std::vector<std::size_t>{0, 4}));
        EXPECT_FALSE(cv_->tiene("vad_voz"));
    }
    EXPECT_FALSE(cargar_curva(dir, d)->tiene("pers_t"));
    std::ifstream s(fs::path(dir) / "sellos.json");
    std::string sellos((std::istreambuf_iterator<char>(s)), {});
    EXPECT_NE(sellos.find("\"modelo\": \"hog\""), std::string::npos) << sellos;
    EXPECT_NE(sellos.find(ca->texto("pers_receta")), std::string::npos);

    // Already with people: untouched.
    EXPECT_EQ(ensure_personas(dir, {a}, (fs::path(dir) / "otra").string(), 1, true), 0);
}

TEST_F(Gente, PoolApagadoBajoLaEtapaMideEnSerie) {
    std::string dir = vion::fixtures::carpeta_temporal("gente.serie");
    std::string v = copia(clip_largo(), dir, "a.mp4");
    guardar_curva(dir, curva_de(v, 400));
    auto vistas = [&](const std::string& carpeta) { vistas_grises(carpeta, v); };
    // Boxes that depend on the picture, so that a mix-up of frames shows.
    con_tabla(caja_del_gris);
    std::string c1 = (fs::path(dir) / "serie").string();
    vistas(c1);
    EXPECT_EQ(ensure_personas(dir, {v}, c1, 1), 1);
    std::vector<double> serie = cargar_curva(dir, v)->reales("pers_cajas");

    Curva limpia = curva_de(v, 400);
    guardar_curva(dir, limpia);
    std::string c2 = (fs::path(dir) / "pool").string();
    vistas(c2);
    PersonasDeFondo st(c2, 2);
    ASSERT_TRUE(st._nacer());
    st.ex->apagar();
    EXPECT_EQ(st.clip(sub_de(c2, v)), std::make_pair(40, 40));
    testing::internal::CaptureStdout();
    EXPECT_EQ(st.escribir(dir, {v}), 1);
    std::string salida = testing::internal::GetCapturedStdout();
    EXPECT_EQ(salida.rfind("  [Personas] paralelo abandonado (PoolCerrado: ", 0), 0u) << salida;
    EXPECT_NE(salida.find("); en serie\n"), std::string::npos);
    EXPECT_EQ(cargar_curva(dir, v)->reales("pers_cajas"), serie);

    // With a working pool of two the boxes are the same again.
    guardar_curva(dir, limpia);
    std::string c3 = (fs::path(dir) / "dos").string();
    vistas(c3);
    EXPECT_EQ(ensure_personas(dir, {v}, c3, 2), 1);
    EXPECT_EQ(cargar_curva(dir, v)->reales("pers_cajas"), serie);
    EXPECT_FALSE(fs::exists(c3));
}

// Batches the detector threads measured (and whose views they deleted) before the stage went serial keep their
// boxes: the series never reads views that are gone.
TEST_F(Gente, EnSerieTomaLosLotesYaMedidos) {
    std::string dir = vion::fixtures::carpeta_temporal("gente.serie_tarde");
    std::string v = copia(clip_largo(), dir, "a.mp4");
    guardar_curva(dir, curva_de(v, 400));
    con_tabla(caja_del_gris);
    std::string c1 = (fs::path(dir) / "serie").string();
    vistas_grises(c1, v);
    EXPECT_EQ(ensure_personas(dir, {v}, c1, 1), 1);
    const std::vector<double> serie = cargar_curva(dir, v)->reales("pers_cajas");

    guardar_curva(dir, curva_de(v, 400));
    std::string c2 = (fs::path(dir) / "tarde").string();
    vistas_grises(c2, v);
    PersonasDeFondo st(c2, 2);
    EXPECT_EQ(st.clip(sub_de(c2, v)), std::make_pair(40, 40));
    for (int i = 0; i < 2000 && st.hechos.load() < 40; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(st.hechos.load(), 40);
    EXPECT_TRUE(nombres_en(sub_de(c2, v)).empty());
    st.serie = true;
    EXPECT_EQ(st.escribir(dir, {v}), 1);
    EXPECT_EQ(st.sin_leer.load(), 0);
    EXPECT_EQ(cargar_curva(dir, v)->reales("pers_cajas"), serie);
}

// A pool shut down with a batch in flight waits for that batch: no detector thread outlives the pool, so a test
// or a command that ends then ends cleanly.
TEST(PoolPersonas, ApagarEsperaAlLoteEnVuelo) {
    std::atomic<bool> empezo{false}, termino{false};
    {
        detail::PoolPersonas pool(1);
        pool.enviar([&] {
            empezo = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            termino = true;
            return ResultadosLote{};
        });
        while (!empezo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(termino);
}

// Views measured on the read pass's workers while the read runs: the stage takes their boxes instead of measuring
// them again, gets the same boxes, and deletes the views once read. A batch with a view that was not handed over
// goes to the detector threads whole; here their pool is down, so it is measured in series, and the early batches
// keep their boxes (their views are already gone).
TEST_F(Gente, VistasMedidasDuranteLaPasada) {
    std::string dir = vion::fixtures::carpeta_temporal("gente.pasada");
    std::string v = copia(clip_largo(), dir, "a.mp4");
    guardar_curva(dir, curva_de(v, 400));
    auto vistas = [&](const std::string& carpeta) { vistas_grises(carpeta, v); };
    std::atomic<int> medidas{0};
    con_tabla([&](const cv::Mat& rgb) {
        ++medidas;
        return caja_del_gris(rgb);
    });
    std::string c1 = (fs::path(dir) / "serie").string();
    vistas(c1);
    EXPECT_EQ(ensure_personas(dir, {v}, c1, 1), 1);
    const std::vector<double> serie = cargar_curva(dir, v)->reales("pers_cajas");
    ASSERT_EQ(serie.size(), 160u);

    guardar_curva(dir, curva_de(v, 400));
    std::string c2 = (fs::path(dir) / "pasada").string();
    vistas(c2);
    medidas = 0;
    // Every view but the last batch's last one (k = 390) is handed over as the read would, once the detector's
    // thread count is given (as the analysis gives it before its reads).
    fijar_hilos_personas();
    for (int k = 0; k < 390; k += 10) _adelantar_vista(sub_de(c2, v) + "/" + nombre_vista(k));
    PersonasDeFondo st(c2, 2);
    ASSERT_TRUE(st._nacer());
    st.ex->apagar();
    EXPECT_EQ(st.clip(sub_de(c2, v)), std::make_pair(40, 40));
    const auto* e = st.entrada(carpeta_personas(v, 0));
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->lotes.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(e->lotes[i].second && e->lotes[i].second->adelantada());
    EXPECT_FALSE(e->lotes[4].second && e->lotes[4].second->adelantada());
    testing::internal::CaptureStdout();
    EXPECT_EQ(st.escribir(dir, {v}), 1);
    std::string salida = testing::internal::GetCapturedStdout();
    EXPECT_NE(salida.find("paralelo abandonado (PoolCerrado"), std::string::npos) << salida;
    EXPECT_EQ(cargar_curva(dir, v)->reales("pers_cajas"), serie);
    // 39 views measured early, the last batch's 8 in series: none of the early ones twice. Nobody waits for the
    // last batch's early measures (the series measured that batch), so a loaded machine may still be running them.
    // The last batch's early measures that had not run when it went to the series are dropped unread.
    for (int i = 0; i < 1000 && medidas.load() < 40; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(medidas.load(), 40);
    EXPECT_LE(medidas.load(), 47);
    EXPECT_FALSE(fs::exists(c2));
}

TEST_F(Gente, HogSobrePersonasReales) {
    if (std::getenv("VION_RFDETR") != nullptr) ::unsetenv("VION_RFDETR");
    std::string dir = vion::fixtures::carpeta_temporal("gente.hog");
    std::string gente = copia(vion::fixtures::ruta("vtest_extracto.mp4"), dir, "vtest.mp4");
    std::string nadie = copia(vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), dir, "testsrc2.mp4");
    for (const auto& v : {gente, nadie}) {
        CurvaO c = medir_curva(v);
        ASSERT_TRUE(c);
        guardar_curva(dir, *c);
    }
    std::string carpeta = (fs::path(dir) / "vistas").string();
    std::vector<std::string> subs = vista_sola(dir, {gente, nadie}, carpeta);
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(nombres_en(subs[0]).size(), 5u);
    EXPECT_EQ(cv::imread(subs[0] + "/0000040.jpg").cols, 640);
    EXPECT_EQ(ensure_personas(dir, {gente, nadie}, carpeta, 2), 2);
    EXPECT_FALSE(fs::exists(carpeta));

    CurvaO g = cargar_curva(dir, gente);
    ASSERT_TRUE(g && g->tiene("pers_t"));
    EXPECT_EQ(g->reales("pers_t"), (std::vector<double>{0, 1, 2, 3, 4}));
    std::vector<std::int64_t> n = (*g)["pers_n"].como_i64();
    EXPECT_GE(std::count_if(n.begin(), n.end(), [](std::int64_t x) { return x >= 1; }), 3) << n.size();
    for (double x : g->reales("pers_cajas")) {
        EXPECT_GE(x, -0.05);
        EXPECT_LE(x, 1.05);
    }
    std::vector<double> cj = g->reales("pers_cajas");
    for (std::size_t i = 0; i + 3 < cj.size(); i += 4) EXPECT_GT(cj[i + 3] - cj[i + 1], cj[i + 2] - cj[i]);  // upright
    CurvaO z = cargar_curva(dir, nadie);
    ASSERT_TRUE(z);
    EXPECT_EQ((*z)["pers_n"].como_i64(), std::vector<std::int64_t>(4, 0));
    std::ifstream s(fs::path(dir) / "sellos.json");
    std::string sellos((std::istreambuf_iterator<char>(s)), {});
    EXPECT_NE(sellos.find("\"modelo\": \"hog\""), std::string::npos);
}

TEST_F(Gente, CompletarProyectosAnteriores) {
    std::string dir = vion::fixtures::carpeta_temporal("gente.completar");
    std::string v = copia(clip_largo(), dir, "a.mp4");
    guardar_curva(dir, curva_de(v, 300));
    con_tabla(dos);
    bool avisado = false;
    EXPECT_EQ(_completar_v2(dir, {}, {v}, 0.1, true, [&] { avisado = true; }), 1);
    EXPECT_TRUE(avisado);
    CurvaO c = cargar_curva(dir, v);
    ASSERT_TRUE(c && c->tiene("pers_t"));
    EXPECT_EQ((*c)["pers_t"].elementos(), 30u);
    EXPECT_TRUE(temporales().empty());

    // A detector that fails: the folder is gone when the failure arrives.
    guardar_curva(dir, curva_de(v, 300));
    con_tabla([](const cv::Mat&) -> Detecciones { throw std::runtime_error("detector roto"); });
    EXPECT_THROW(_completar_v2(dir, {}, {v}, 0.1, true), std::runtime_error);
    EXPECT_TRUE(temporales().empty());
    EXPECT_FALSE(cargar_curva(dir, v)->tiene("pers_t"));
    // The abandoned parallel batches still run on the detached detector threads: let them leave before the
    // process ends and its detector table is destroyed under them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST_F(Gente, VistasDeLaMedidaDeLaPasadaYDelCompletado) {
    std::string dir = vion::fixtures::carpeta_temporal("gente.lecturas");
    std::string v = copia(vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), dir, "a.mp4");
    const std::vector<std::string> cuatro = {"0000000.jpg", "0000010.jpg", "0000020.jpg", "0000030.jpg"};

    // The batch measure leaves one view per grid second.
    std::string c1 = (fs::path(dir) / "medida").string();
    OpcionesCurvas o;
    o.workers = 1;
    o.vista = c1;
    EXPECT_EQ(ensure_curvas(dir, {v}, o), 1);
    EXPECT_EQ(nombres_en(sub_de(c1, v)), cuatro);
    EXPECT_EQ(cv::imread(sub_de(c1, v) + "/0000010.jpg").cols, 640);
    EXPECT_FALSE(VISTA());

    // The single read writes its own 640-px view.
    std::string c2 = (fs::path(dir) / "pasada").string();
    EnLaPasada p(v, 0.1, 0, true, c2);
    cv::VideoCapture cap(v);
    cv::Mat f;
    for (int i = 0; cap.read(f); ++i) p.cuadro(f, i * 40.0, cv::Mat(), f);
    // The views are written on the read's workers: the folder is whole once they are done.
    p.esperar();
    EXPECT_EQ(nombres_en(sub_de(c2, v)), cuatro);

    // A version 1 curve is measured again and gets its people in the same call.
    guardar_curva(dir, curva_de(v, 40, 1));
    con_tabla(dos);
    int faltan = 0;
    bool gente = false;
    EXPECT_EQ(ensure_v2(dir, {v, v}, 0.1, true, [&](int n) { faltan = n; }, [&] { gente = true; }), 1);
    EXPECT_EQ(faltan, 1);
    EXPECT_TRUE(gente);
    CurvaO c = cargar_curva(dir, v);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->version(), 2);
    EXPECT_EQ((*c)["pers_n"].como_i64(), std::vector<std::int64_t>(4, 2));
    EXPECT_TRUE(temporales().empty());
    EXPECT_EQ(ensure_v2(dir, {v}, 0.1, true), 0);
}
