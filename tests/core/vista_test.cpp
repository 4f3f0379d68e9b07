// Live view images of the analysis: names and counters, sizes and turns, throttles, the followed clip,
// box turns, failed writes and concurrent callers.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "core/vista.h"
#include "eventos_captura.h"
#include "fixtures/fixtures.h"
#include "fixtures/en_json.h"

using namespace vion;
using eventos::Campos;
using herramientas::Valor;
using pruebas::Captura;
namespace fs = std::filesystem;

namespace {

// Stands in for the real clock, so the throttles are tested by exact steps without waiting.
// Atomic, as the clock function may be called from any thread.
std::atomic<double> T{1000.0};
double reloj() { return T.load(); }

// A black frame with a white block in its top-left corner, to see where a turn took it.
cv::Mat marco(int w, int h) {
    // The matrix takes rows before columns, hence h before w. The block is an eighth of each side,
    // 40x22 at 320x180, and at least one pixel.
    cv::Mat m(h, w, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::rectangle(m, cv::Rect(0, 0, std::max(1, w / 8), std::max(1, h / 8)), cv::Scalar(255, 255, 255), cv::FILLED);
    return m;
}

// The corner of the image that holds the white block: "ai" top-left, "ad" top-right, "bi", "bd".
std::string esquina(const cv::Mat& m) {
    cv::Mat g;
    cv::cvtColor(m, g, cv::COLOR_BGR2GRAY);
    // The patches are a twentieth of each side, well inside the block's eighth: 36x20 against
    // about 90x50 in a 720x405 image. Scaling and JPEG blur at the block's edge therefore do not
    // reach them.
    int w = g.cols, h = g.rows, dw = std::max(1, w / 20), dh = std::max(1, h / 20);
    auto claro = [&](int x, int y) { return cv::mean(g(cv::Rect(x, y, dw, dh)))[0] > 128; };
    // The names are joined, so an image with two bright corners gives a text such as "aiad" and
    // matches no expected value; one with none gives an empty text.
    std::string r;
    if (claro(0, 0)) r += "ai";
    if (claro(w - dw, 0)) r += "ad";
    if (claro(0, h - dh)) r += "bi";
    if (claro(w - dw, h - dh)) r += "bd";
    return r;
}

// Leaves out the other kinds of event, so the indexes in the tests count images only.
std::vector<Valor> vistas(const std::vector<Valor>& ev) {
    std::vector<Valor> r;
    for (const auto& e : ev)
        if (e["tipo"].como_texto() == "vista") r.push_back(e);
    return r;
}

std::string nombre_de(const Valor& e) { return fs::path(e["imagen"].como_texto()).filename().string(); }

class Vista : public ::testing::Test {
protected:
    void SetUp() override {
        // Forward only: the throttle times of earlier tests in this process stay behind.
        T = T + 100.0;
        eventos::detail::fijar_reloj(&reloj);
    }
    void TearDown() override { eventos::detail::fijar_reloj(nullptr); }
    // The default step is the shortest gap at which the tests expect another image to be accepted.
    void paso(double s = 0.25) { T = T + s; }
};

}  // namespace

// First in the file: it needs the process's fresh counters (ctest runs every test in its own process).
TEST_F(Vista, NombresYContadoresDelProceso) {
    std::string carpeta = fixtures::carpeta_temporal("vista_nombres");
    cv::Mat img = marco(320, 180);
    {
        // An active channel is not enough: until a folder is prepared nothing is wanted and a call
        // sends no event.
        Captura cap;
        EXPECT_FALSE(vista::quiere_vista());  // no folder yet
        EXPECT_FALSE(vista::quiere_mosaico("A"));
        vista::vista(img);
        EXPECT_TRUE(cap.cerrar().empty());
    }
    vista::preparar_vista(fs::path(carpeta) / "vista");
    EXPECT_FALSE(vista::quiere_vista());  // the channel is inactive
    // Opening a capture makes the channel active, so folder and channel are both there from here
    // on.
    Captura cap;
    EXPECT_TRUE(vista::quiere_vista());
    vista::vista(img, 0, std::nullopt, Campos{{"archivo", "a.mp4"}});  // n 1: vista-1
    paso(0.1);
    EXPECT_FALSE(vista::quiere_vista());
    vista::vista(img);  // too soon: dropped
    paso(0.15);
    // The `calidad` field makes this a sheet image. Sheets number their files with a counter of
    // their own, while `n` goes on counting across the three kinds.
    vista::vista(img, 0, std::nullopt, Campos{{"calidad", 0.7}});  // n 2: hoja-1
    // Accepted at the same instant as the sheet before it: tiles have their own throttle.
    vista::vista_mosaico(img, "A", 0, std::nullopt, Campos{{"t", 1.0}});  // n 3: mosaico-0
    paso();
    vista::vista(img);  // n 4: vista-4
    for (int i = 0; i < 8; ++i) {
        paso();
        vista::vista(img);  // n 5..12
    }
    for (int i = 0; i < 16; ++i) {
        paso();
        vista::vista(img, 0, std::nullopt, Campos{{"decision", "elegido"}});  // hoja-2 .. hoja-0, hoja-1
    }
    auto ev = vistas(Captura::leer(cap.cerrar()));
    // 1 + 1 + 1 + 1 + 8 + 16 images; the call made 0.1 s after the first one leaves no event and
    // uses no number.
    ASSERT_EQ(ev.size(), 28u);
    EXPECT_EQ(herramientas::json_texto(ev[0]),
              "{\"v\": 1, \"tipo\": \"vista\", \"etapa\": null, \"imagen\": \"" + fixtures::en_json(carpeta) +
                  "/vista/vista-1.jpg\", \"n\": 1, \"archivo\": \"a.mp4\"}");
    EXPECT_EQ(nombre_de(ev[1]), "hoja-1.jpg");
    EXPECT_EQ(ev[1]["n"].como_entero(), 2);
    EXPECT_EQ(nombre_de(ev[2]), "mosaico-0.jpg");
    EXPECT_EQ(ev[2]["n"].como_entero(), 3);
    // The `mosaico` mark is added after the caller's fields; ordinary images do not carry the key
    // at all.
    EXPECT_EQ(ev[2].claves(), (std::vector<std::string>{"v", "tipo", "etapa", "imagen", "n", "t", "mosaico"}));
    EXPECT_FALSE(ev[0].contiene("mosaico"));
    EXPECT_EQ(nombre_de(ev[3]), "vista-4.jpg");
    // The file number is n modulo 8: n 8 is written as vista-0 and n 12 as vista-4 again, over the
    // image of n 4.
    for (std::size_t i = 3; i < 12; ++i) {
        EXPECT_EQ(ev[i]["n"].como_entero(), static_cast<int64_t>(i + 1));
        EXPECT_EQ(nombre_de(ev[i]), "vista-" + std::to_string((i + 1) % 8) + ".jpg");
    }
    EXPECT_EQ(nombre_de(ev[26]), "hoja-0.jpg");  // the 16th sheet image
    EXPECT_EQ(nombre_de(ev[27]), "hoja-1.jpg");  // the 17th overwrites the first
    // The 28 events name 25 files, as names are reused: 8 views, 16 sheets and one tile. An older
    // event's path then shows the newer picture, but must still decode.
    for (const auto& e : ev) EXPECT_FALSE(cv::imread(e["imagen"].como_texto()).empty());
    // Every name matches what the cleaners delete.
    for (const auto& f : fs::directory_iterator(fs::path(carpeta) / "vista")) {
        std::string n = f.path().filename().string();
        EXPECT_TRUE(n.rfind("vista-", 0) == 0 || n.rfind("hoja-", 0) == 0 || n.rfind("mosaico-", 0) == 0) << n;
    }
}

TEST_F(Vista, TamanosYGiros) {
    std::string carpeta = fixtures::carpeta_temporal("vista_tamanos");
    vista::preparar_vista(carpeta);
    // `aspecto` is the width over height at which the frame is to be shown, and the last three
    // fields describe the written file.
    struct Caso {
        int w, h, girar;
        std::optional<double> aspecto;
        bool mosaico;
        int sale_w, sale_h;
        const char* esquina;
    };
    // The long side is cut to 720, or 360 for a tile, and small frames are not enlarged. With
    // aspect 16/9, 640x480 is first widened to about 853x480 and then reduced to 720x405; an
    // aspect of 0 is ignored. A turn of 90 is clockwise, taking the block from top left to top
    // right; -90 and 270 are the same turn the other way. 45 and 360 leave the frame unturned.
    const Caso casos[] = {
        {1920, 1080, 0, std::nullopt, false, 720, 405, "ai"},
        {1080, 1920, 0, std::nullopt, false, 405, 720, "ai"},
        {320, 180, 0, std::nullopt, false, 320, 180, "ai"},
        {640, 480, 0, 16.0 / 9.0, false, 720, 405, "ai"},
        {640, 480, 0, 0.0, false, 640, 480, "ai"},
        {1920, 1080, 0, std::nullopt, true, 360, 202, "ai"},
        {1920, 1080, 90, std::nullopt, false, 405, 720, "ad"},
        {1920, 1080, -90, std::nullopt, false, 405, 720, "bi"},
        {1920, 1080, 270, std::nullopt, false, 405, 720, "bi"},
        {1920, 1080, 180, std::nullopt, false, 720, 405, "bd"},
        {1920, 1080, -180, std::nullopt, false, 720, 405, "bd"},
        {1920, 1080, 45, std::nullopt, false, 720, 405, "ai"},
        {1920, 1080, 360, std::nullopt, false, 720, 405, "ai"},
    };
    int clip = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " girar " + std::to_string(c.girar));
        Captura cap;
        // Longer than the gap for views and for tiles, so each case gets its one image.
        paso(3.0);
        if (c.mosaico)
            vista::vista_mosaico(marco(c.w, c.h), "clip" + std::to_string(clip++), c.girar, c.aspecto);
        else
            vista::vista(marco(c.w, c.h), c.girar, c.aspecto);
        auto ev = vistas(Captura::leer(cap.cerrar()));
        ASSERT_EQ(ev.size(), 1u);
        cv::Mat leida = cv::imread(ev[0]["imagen"].como_texto());
        EXPECT_EQ(leida.cols, c.sale_w);
        EXPECT_EQ(leida.rows, c.sale_h);
        EXPECT_EQ(esquina(leida), c.esquina);
    }
    // A grey frame of OpenCV's own sample clip.
    cv::VideoCapture v(fixtures::ruta("vtest_extracto.mp4"));
    cv::Mat f, gris;
    ASSERT_TRUE(v.read(f));
    EXPECT_EQ(f.cols, 768);
    cv::cvtColor(f, gris, cv::COLOR_BGR2GRAY);
    // Colour and grey go through the same path: 768x576 is reduced to 720x540 in both.
    for (const cv::Mat& m : {f, gris}) {
        Captura cap;
        paso(3.0);
        vista::vista(m);
        auto ev = vistas(Captura::leer(cap.cerrar()));
        ASSERT_EQ(ev.size(), 1u);
        // By default imread returns three channels even for a grey file; reading it unchanged
        // shows how many were really written.
        cv::Mat leida = cv::imread(ev[0]["imagen"].como_texto(), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(leida.cols, 720);
        EXPECT_EQ(leida.rows, 540);
        EXPECT_EQ(leida.channels(), m.channels());
    }
}

// Two limits act together on tiles: one for the same clip and a shorter one between tiles of
// different clips. File names are slots that belong to clips and are reused in turn.
TEST_F(Vista, MosaicoPorClip) {
    vista::preparar_vista(fixtures::carpeta_temporal("vista_mosaico"));
    Captura cap;
    cv::Mat img = marco(64, 36);
    vista::vista_mosaico(img, "uno");
    paso(1.0);
    EXPECT_FALSE(vista::quiere_mosaico("uno"));
    vista::vista_mosaico(img, "uno");  // the same clip 1 s later: dropped
    paso(0.3);
    // Now 1.3 s after the tile of `uno`: that would be too soon for the clip itself only if its
    // own gap still ran, but for another clip the short gap of 0.3 s is enough.
    vista::vista_mosaico(img, "dos");  // another clip 0.3 s later: saved
    paso(0.1);
    vista::vista_mosaico(img, "tres");  // 0.1 s after any tile: dropped
    // With `uno` and `dos` these make 33 clips with a saved tile. The dropped `tres` took no slot;
    // had it done so, the last of these would not land on the first clip's.
    for (int i = 0; i < 31; ++i) {
        paso(0.25);
        vista::vista_mosaico(img, "otro" + std::to_string(i), 0, std::nullopt, Campos{{"mosaico", false}, {"x", i}});
    }
    paso(1.0);
    vista::vista_mosaico(img, "uno");  // 2 s after its tile: its slot again
    auto ev = vistas(Captura::leer(cap.cerrar()));
    // Two tiles, then 31, then `uno` again.
    ASSERT_EQ(ev.size(), 34u);
    std::string primero = nombre_de(ev[0]);
    EXPECT_NE(nombre_de(ev[1]), primero);
    // The 33rd distinct clip shares the first clip's slot; the caller's `mosaico` keeps its place.
    EXPECT_EQ(nombre_de(ev[32]), primero);
    EXPECT_EQ(ev[32].claves(), (std::vector<std::string>{"v", "tipo", "etapa", "imagen", "n", "mosaico", "x"}));
    // The caller passed false; the view's own true replaces it without moving the key.
    EXPECT_TRUE(ev[32]["mosaico"].como_bool());
    // `uno` keeps its slot although another clip has written there since.
    EXPECT_EQ(nombre_de(ev[33]), primero);
}

// One clip at a time is followed. A holds the place while it keeps asking, B is turned away 0.5 s
// after A's last call, and 1.2 s after it the place is free.
TEST_F(Vista, Seguir) {
    EXPECT_TRUE(vista::seguir("A"));
    paso(0.5);
    EXPECT_FALSE(vista::seguir("B"));
    EXPECT_TRUE(vista::seguir("A"));
    paso(1.2);
    EXPECT_TRUE(vista::seguir("B"));
    paso(0.5);
    EXPECT_FALSE(vista::seguir("A"));
    // The refused request from A has not taken the place away from B.
    EXPECT_TRUE(vista::seguir("B"));
}

TEST(VistaCajas, Giros) {
    // A box is two corners, x1, y1, x2, y2, as fractions of the frame; what follows the fourth
    // number is carried along. The second box covers the whole frame, so a turn must leave it in
    // place.
    Valor cajas = Valor::lista({Valor::lista({0.1, 0.2, 0.3, 0.4, 0.9}), Valor::lista({0, 0, 1, 1, "cara"})});
    struct Caso {
        std::optional<int> girar;
        const char* sale;
    };
    // A point (x, y) goes to (1 - y, x) at 90, so 0.1, 0.2, 0.3, 0.4 becomes 1 - 0.4, 0.1, 1 -
    // 0.2, 0.3, with the corners again in low-to-high order. At -90 it goes to (y, 1 - x), and at
    // 180 to (1 - x, 1 - y). Turned coordinates come out as reals, hence 0.0 and 1.0.
    const Caso casos[] = {
        {90, "[[0.6, 0.1, 0.8, 0.3, 0.9], [0.0, 0.0, 1.0, 1.0, \"cara\"]]"},
        {-90, "[[0.2, 0.7, 0.4, 0.9, 0.9], [0.0, 0.0, 1.0, 1.0, \"cara\"]]"},
        {270, "[[0.2, 0.7, 0.4, 0.9, 0.9], [0.0, 0.0, 1.0, 1.0, \"cara\"]]"},
        {180, "[[0.7, 0.6, 0.9, 0.8, 0.9], [0.0, 0.0, 1.0, 1.0, \"cara\"]]"},
        {-180, "[[0.7, 0.6, 0.9, 0.8, 0.9], [0.0, 0.0, 1.0, 1.0, \"cara\"]]"},
    };
    for (const auto& c : casos) {
        Valor r = vista::girar_cajas(cajas, c.girar);
        EXPECT_EQ(herramientas::json_texto(r), c.sale) << *c.girar;
        EXPECT_FALSE(r.mismo(cajas));
    }
    // The turn builds a new list: the input still has its whole numbers as they were.
    EXPECT_EQ(herramientas::json_texto(cajas), "[[0.1, 0.2, 0.3, 0.4, 0.9], [0, 0, 1, 1, \"cara\"]]");
    for (std::optional<int> g : {std::optional<int>(0), std::optional<int>(), std::optional<int>(45)})
        EXPECT_TRUE(vista::girar_cajas(cajas, g).mismo(cajas));
    // A box with fewer than four numbers is refused, not passed through.
    EXPECT_THROW(vista::girar_cajas(Valor::lista({Valor::lista({0.1, 0.2, 0.3})}), 90), std::invalid_argument);
}

TEST_F(Vista, EscrituraFallidaNoAnuncia) {
    std::string base = fixtures::carpeta_temporal("vista_falla");
    fs::path carpeta = fs::path(base) / "v";
    vista::preparar_vista(carpeta);
    cv::Mat img = marco(640, 360);
    Captura cap;
    vista::vista(img);
    fs::remove_all(carpeta);  // the folder deleted under the run
    paso();
    // The write fails, so no event may name the file, and the call must return normally for the
    // run to go on.
    vista::vista(img);
    fs::create_directories(carpeta);
    paso();
    vista::vista(img);
    auto ev = vistas(Captura::leer(cap.cerrar()));
    ASSERT_EQ(ev.size(), 2u);
    // The failed image used no number: readers see consecutive values of `n` and no gap.
    EXPECT_EQ(ev[1]["n"].como_entero(), ev[0]["n"].como_entero() + 1);
}

TEST_F(Vista, DiscoLleno) {
    fs::path carpeta = fs::path(fixtures::carpeta_temporal("vista_lleno")) / "tmpfs";
    fs::create_directories(carpeta);
    // Mounting needs privileges that a normal user lacks, so the test is skipped there instead of
    // failing.
    if (::mount("tmpfs", carpeta.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no se puede montar tmpfs";
    // Unmounts on each way out of the test, including a failed ASSERT, which returns early. It is
    // declared before the capture and so destroyed after it; the lazy unmount works even if a file
    // is still open.
    struct Desmontar {
        fs::path p;
        ~Desmontar() { ::umount2(p.c_str(), MNT_DETACH); }
    } desmontar{carpeta};
    vista::preparar_vista(carpeta);
    // Noise does not compress: one 720x405 image is far beyond 64 KiB.
    cv::Mat ruido(405, 720, CV_8UC3);
    cv::randu(ruido, 0, 255);
    Captura cap;
    vista::vista(marco(64, 36));
    paso();
    vista::vista(ruido);
    paso();
    // Small again, so it fits only if the failed image has not left the little disk full.
    vista::vista(marco(64, 36));
    auto ev = vistas(Captura::leer(cap.cerrar()));
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1]["n"].como_entero(), ev[0]["n"].como_entero() + 1);
}

TEST(VistaHilos, NuncaUnJpegCortado) {
    // This test is outside the fixture and needs real time to pass, so it puts the real clock back
    // itself.
    eventos::detail::fijar_reloj(nullptr);
    std::string carpeta = fixtures::carpeta_temporal("vista_hilos");
    vista::preparar_vista(carpeta);
    cv::Mat ruido(1080, 1920, CV_8UC3);
    cv::randu(ruido, 0, 255);
    Captura cap;
    std::vector<std::thread> hilos;
    auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    // Each thread takes its own number by value. The noise image and the end time are shared by
    // reference, which holds because the threads are joined before either goes away.
    for (int i = 0; i < 16; ++i)
        hilos.emplace_back([&, i] {
            while (std::chrono::steady_clock::now() < fin) {
                vista::vista(ruido, 0, std::nullopt, Campos{{"hilo", i}});
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    // The capture is closed only after the join, so no thread is still sending events to it.
    for (auto& h : hilos) h.join();
    auto ev = vistas(Captura::leer(cap.cerrar()));
    ASSERT_GE(ev.size(), 3u);
    // In 1.5 s, images 0.25 s apart make at most 7, at 0, 0.25 and so on to 1.5; the bound leaves
    // one to spare. The lower bound allows for slow encoding.
    ASSERT_LE(ev.size(), 8u);  // 4 a second at most
    // Consecutive numbers in the order of the events show that numbering and sending are not
    // interleaved between callers.
    for (std::size_t i = 1; i < ev.size(); ++i) EXPECT_EQ(ev[i]["n"].como_entero(), ev[i - 1]["n"].como_entero() + 1);
    // Every file is whole: the last image written under each name decodes at full size.
    for (const auto& f : fs::directory_iterator(carpeta)) {
        cv::Mat m = cv::imread(f.path().string());
        ASSERT_FALSE(m.empty()) << f.path();
        // 1920x1080 noise is reduced to the 720 limit, so a full decode has this width.
        EXPECT_EQ(m.cols, 720);
    }
}
