// Live view of the build: the frame fetch on its own thread, its throttle, the curve mode's viewer
// copies, and the catalogue reader those copies come from.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "analysis/shotsense.h"
#include "core/vista.h"
#include "eventos_captura.h"
#include "fixtures/fixtures.h"
#include "analysis/medios.h"

using namespace vion;
using eventos::Campos;
using herramientas::Valor;
using pruebas::Captura;
namespace fs = std::filesystem;

namespace {

// The test's clock, in seconds. It is atomic because the code under test runs on a second thread
// while the test holds the clock; only the test's own thread moves it.
std::atomic<double> T{5000.0};
double reloj() { return T.load(); }

// Polls for at most 1000 x 10 ms, about ten seconds of real time, since the fetch thread does not
// depend on the fake clock. False means that it was still busy at the end.
bool esperar_libre() {
    for (int i = 0; i < 1000 && vista::ocupado(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !vista::ocupado();
}

// Closes the capture before reading it, so a test calls this once, after its last image.
std::vector<Valor> vistas(Captura& cap) {
    std::vector<Valor> r;
    for (const auto& e : Captura::leer(cap.cerrar()))
        if (e["tipo"].como_texto() == "vista") r.push_back(e);
    return r;
}

// An image that cannot be read gives 0x0, which fails the size checks instead of throwing.
cv::Size tamano(const Valor& e) {
    cv::Mat m = cv::imread(e["imagen"].como_texto());
    return {m.cols, m.rows};
}

void escribir(const fs::path& p, const std::string& texto) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // next reader finds the whole text.
    std::ofstream(p, std::ios::binary) << texto;
}

class Plano : public ::testing::Test {
protected:
    void SetUp() override {
        // Jumps far past the throttle, so that an image from an earlier test in the same process
        // cannot hold back the first one here.
        T = T + 100.0;
        eventos::detail::fijar_reloj(&reloj);
        // A folder per test: ctest runs the tests in parallel processes, each with its own counters.
        vista::preparar_vista(fixtures::carpeta_temporal(
            std::string("vista_plano_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The live view gets its turns through these two functions: one gives a clip's rotation,
        // the other straightens a frame of it.
        vista::poner_giros({[](const std::string& v) { return shotsense::rotacion(v); },
                            [](const std::string& v, const cv::Mat& f) { return shotsense::_straighten(v, f); }});
        vtest = fixtures::ruta("vtest_extracto.mp4");
        // Gives the sample clip a quarter turn, so the tests can tell a straightened picture from
        // a raw one by its size.
        shotsense::set_rotations(std::vector<std::pair<std::string, int>>{{vtest, 90}});
    }
    void TearDown() override {
        // The hooks and the clock outlast the fixture object, so they are taken back here;
        // otherwise a later test would still read copies or run on the frozen clock.
        vista::poner_curvas({});
        eventos::detail::fijar_reloj(nullptr);
    }
    std::string vtest;
};

}  // namespace

TEST_F(Plano, DesdeElArchivoFuente) {
    eventos::activar(-1);
    vista::plano(vtest, 1.0);
    EXPECT_FALSE(vista::ocupado());  // channel inactive: no thread

    Captura cap;
    // The time is reported with one decimal: 2.34 goes out as 2.3, as checked below.
    vista::plano(vtest, 2.34, Campos{{"personas", Valor::lista({Valor::lista({0.1, 0.2, 0.3, 0.4})})}});
    ASSERT_TRUE(esperar_libre());
    T = T + 1.0;
    vista::plano(vtest, 1.0);  // 1 s after the last image: dropped
    EXPECT_FALSE(vista::ocupado());
    T = T + 0.5;
    vista::plano(vtest, 60.0, Campos{{"decision", "elegido"}});  // past the end: no image
    ASSERT_TRUE(esperar_libre());
    // Now 3 s after the last image and 1.5 s after the fetch that found no frame, so the call is
    // accepted.
    T = T + 1.5;
    vista::plano(vtest, 1.0, Campos{{"decision", Valor::mapa({{"elegido", true}})}});
    ASSERT_TRUE(esperar_libre());
    auto ev = vistas(cap);
    // Of the four calls made with the channel active, one is dropped by the throttle and one finds
    // no frame, which leaves two events.
    ASSERT_EQ(ev.size(), 2u);
    // The order of the keys is part of the check: the view's own fields come first and the
    // caller's `personas` last.
    EXPECT_EQ(ev[0].claves(),
              (std::vector<std::string>{"v", "tipo", "etapa", "imagen", "n", "archivo", "ruta", "rot", "t", "personas"}));
    EXPECT_EQ(ev[0]["archivo"].como_texto(), "vtest_extracto.mp4");
    EXPECT_EQ(ev[0]["ruta"].como_texto(), vtest);
    EXPECT_EQ(ev[0]["rot"].como_entero(), 90);
    EXPECT_EQ(ev[0]["t"].como_real(), 2.3);
    // A find that may only match at position 0 is a test for the start of the name.
    EXPECT_EQ(fs::path(ev[0]["imagen"].como_texto()).filename().string().rfind("vista-", 0), 0u);
    EXPECT_EQ(tamano(ev[0]), cv::Size(540, 720));  // 768x576 straightened by its quarter turn
    // The caller's `decision` field moves this image to the `hoja-` names; the first image,
    // without it, is a `vista-`.
    EXPECT_EQ(fs::path(ev[1]["imagen"].como_texto()).filename().string().rfind("hoja-", 0), 0u);
}

TEST_F(Plano, DosLlamadasALaVez) {
    Captura cap;
    // Holds both threads until the second arrives, so the two calls start as close together as
    // possible.
    std::barrier salida(2);
    auto llamar = [&] {
        salida.arrive_and_wait();
        vista::plano(vtest, 1.0);
    };
    std::thread a(llamar), b(llamar);
    a.join();
    b.join();
    ASSERT_TRUE(esperar_libre());
    // The clock stands still, so the second call must be dropped whether it lands during the first
    // fetch or after it.
    EXPECT_EQ(vistas(cap).size(), 1u);
}

TEST_F(Plano, ModoCurvasLeeLaCopia) {
    fs::path datos = fixtures::carpeta_temporal("vista_plano_curvas");
    fs::create_directories(datos / "proxies");
    fs::copy_file(fixtures::ruta("testsrc2_640x360_25.mp4"), datos / "proxies" / "k1.mp4",
                  fs::copy_options::overwrite_existing);
    std::string directo = fixtures::ruta("testsrc2_1280x720_25.mp4");
    // Three kinds of entry: the sample clip with a copy on disk, a clip whose copy is listed but
    // absent, and a clip without a copy that is marked as directly viewable.
    escribir(datos / "medios.json",
             "{\"version\": 1, \"archivos\": {\"" + vtest +
                 "\": {\"clave\": \"k1\", \"proxy\": \"proxies/k1.mp4\", \"onda\": null, \"tec\": null, \"fallo\": "
                 "false, \"directo\": false}, \"/no/esta.mp4\": {\"clave\": \"k2\", \"proxy\": \"proxies/k2.mp4\"}, \"" +
                 directo + "\": {\"clave\": \"k3\", \"proxy\": null, \"directo\": true}}}");
    vista::poner_curvas({[datos] { return std::optional<fs::path>(datos); },
                         [](const std::string&) { return Valor::mapa({{"version", 2}}); }});
    EXPECT_EQ(vista::_proxy(vtest), datos / "proxies" / "k1.mp4");
    // A directly viewable clip stands in for its own copy.
    EXPECT_EQ(vista::_proxy(directo), fs::path(directo));
    EXPECT_EQ(vista::_proxy("/no/esta.mp4"), std::nullopt);  // its copy's file is gone
    // A clip that is not in the index has no copy either, and the source is not used in its place.
    EXPECT_EQ(vista::_proxy("/otro.mp4"), std::nullopt);

    Captura cap;
    vista::plano("/no/esta.mp4", 1.0);
    EXPECT_FALSE(vista::ocupado());  // no copy: nothing fetched, no thread
    vista::plano(vtest, 1.0);
    ASSERT_TRUE(esperar_libre());
    // Moves past the throttle, which would otherwise drop the next image.
    T = T + 2.0;
    vista::plano(directo, 1.0);
    ASSERT_TRUE(esperar_libre());
    auto ev = vistas(cap);
    ASSERT_EQ(ev.size(), 2u);
    // Read from the source, this picture would be 540x720. The copy's long side is under 720, so
    // it is not enlarged.
    EXPECT_EQ(tamano(ev[0]), cv::Size(640, 360));  // from the upright copy, not turned again
    EXPECT_EQ(ev[0]["rot"].como_entero(), 90);      // the clip's rotation is still reported
    // 1280x720 is reduced by 720/1280 = 0.5625, which gives 720x405.
    EXPECT_EQ(tamano(ev[1]), cv::Size(720, 405));
    EXPECT_EQ(ev[1]["rot"].como_entero(), 0);
}

TEST(Medios, Leer) {
    fs::path d = fixtures::carpeta_temporal("medios_leer");
    fs::create_directories(d);
    // A missing index gives an empty map, not an exception or a null, so callers can look clips up
    // without a check.
    EXPECT_TRUE(medios::leer(d).es_mapa());
    EXPECT_TRUE(medios::leer(d).vacio());  // no index
    struct Caso {
        const char* texto;
        const char* sale;
    };
    // The first entry shows the normal form: the unknown `extra` goes, the missing `onda` and
    // `tec` become null, and `fallo` and `directo` become booleans, 0 as false and a non-empty
    // text as true. A wrong or absent version, entries without the needed shape, a list where a
    // map belongs and cut-off text all give an empty map.
    const Caso casos[] = {
        {"{\"version\": 1, \"archivos\": {\"/a.mp4\": {\"clave\": \"k\", \"proxy\": \"proxies/k.mp4\", \"extra\": 1, "
         "\"fallo\": 0, \"directo\": \"sí\"}}}",
         "{\"/a.mp4\": {\"clave\": \"k\", \"proxy\": \"proxies/k.mp4\", \"onda\": null, \"tec\": null, \"fallo\": "
         "false, \"directo\": true}}"},
        {"{\"version\": 1.0, \"archivos\": {}}", "{}"},
        {"{\"version\": 2, \"archivos\": {\"/a.mp4\": {}}}", "{}"},
        {"{\"archivos\": {\"/a.mp4\": {}}}", "{}"},
        {"{\"version\": 1, \"archivos\": {\"/a.mp4\": {}, \"/b.mp4\": 3}}", "{}"},
        {"{\"version\": 1, \"archivos\": []}", "{}"},
        {"[1]", "{}"},
        {"{\"version\": 1, \"archi", "{}"},
    };
    for (const auto& c : casos) {
        // Each case overwrites the same file, so the reader has to look at the disk on each call.
        escribir(d / "medios.json", c.texto);
        EXPECT_EQ(herramientas::json_texto(medios::leer(d)), c.sale) << c.texto;
    }
}
