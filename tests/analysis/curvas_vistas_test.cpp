// People views, their temporary folders, detection on views and the background people stage.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "analysis/curvas.h"
#include "analysis/curvas/fondo.h"
#include "analysis/shotsense.h"
#include "curvas_tabla.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using namespace vion::curvas;
using curvas_tabla::con_tabla;
using vion::detector::Deteccion;
using vion::detector::Detecciones;

namespace {

// The box is in pixels of a 640x360 view. On the 16x9 views of the test that uses it the box
// reaches outside the image, so that test checks only that an answer is present.
Detecciones una_persona(const cv::Mat&) { return {Deteccion{1, 64, 36, 320, 360, 0.9f}}; }

// Writes one flat colour, given in OpenCV's blue, green, red order, so any pixel can be checked
// after decoding. A failed ASSERT leaves this helper only, not the test that called it.
void jpeg(const fs::path& p, int w = 640, int h = 360) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(cv::imwrite(p.string(), cv::Mat(h, w, CV_8UC3, cv::Scalar(40, 90, 160))));
}

// With the error_code form a missing folder gives an empty list instead of an exception. The names
// are sorted because directory order is unspecified.
std::vector<std::string> nombres_en(const fs::path& d) {
    std::vector<std::string> r;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(d, ec)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

class Vistas : public ::testing::Test {
protected:
    // The detector factory, the view settings and the rotations are global to the process; left in
    // place, they would leak into whichever test runs next.
    void TearDown() override {
        _fabrica_detector({});
        VISTA().reset();
        vion::shotsense::set_rotations(std::vector<std::pair<std::string, int>>{});
    }
};

}  // namespace

TEST_F(Vistas, NombresDeSubcarpetaYDeCuadro) {
    // The name is a hash of the path text plus the rotation. The same clip turned by 90 degrees
    // gets another folder, and so does "/x/./C0001.MP4", since the path is not normalised first.
    std::string a = carpeta_personas("/x/C0001.MP4", 0);
    EXPECT_EQ(a.size(), 16u);
    EXPECT_NE(a, carpeta_personas("/x/C0001.MP4", 90));
    EXPECT_NE(a, carpeta_personas("/x/./C0001.MP4", 0));
    EXPECT_EQ(a, _h("/x/C0001.MP4|r0"));
    // Padding to seven digits keeps names in frame order when sorted as text; a longer number is
    // kept whole, not cut.
    EXPECT_EQ(nombre_vista(42), "0000042.jpg");
    EXPECT_EQ(nombre_vista(0), "0000000.jpg");
    EXPECT_EQ(nombre_vista(12345678), "12345678.jpg");
}

TEST_F(Vistas, TamanoDeLaVista) {
    vion::shotsense::set_rotations(std::vector<std::pair<std::string, int>>{{"r90.mp4", 90}});
    struct Caso {
        const char* video;
        int w, h, ew, eh;
    };
    // The long side comes down to 640 and the proportions stay: 1920x1080 is divided by 3,
    // 3840x2160 by 6. A 600x400 frame is not enlarged. The rotated clip's frame is passed in
    // already upright, so its 640 falls on the height.
    for (const Caso& c : {Caso{"a.mp4", 1920, 1080, 640, 360}, Caso{"r90.mp4", 1080, 1920, 360, 640},
                          Caso{"a.mp4", 600, 400, 600, 400}, Caso{"a.mp4", 3840, 2160, 640, 360}}) {
        cv::Mat r = _a_640(c.video, cv::Mat(c.h, c.w, CV_8UC3, cv::Scalar::all(9)));
        EXPECT_EQ(r.cols, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(r.rows, c.eh) << c.w << "x" << c.h;
    }
}

TEST_F(Vistas, UnaVistaPorSegundoDeLaRejilla) {
    std::string base = vion::fixtures::carpeta_temporal("vistas.tanda");
    VISTA() = Vista{base, 10};
    std::vector<cv::Mat> frames(20, cv::Mat(90, 160, CV_8UC3, cv::Scalar::all(100)));
    // The 20 frames are grid points 30 to 49, and a view is kept where the point is a multiple of
    // 10: 30 and 40. Names carry the point in the clip, not the place in this batch.
    _guardar_vista("/v/clip.mp4", frames, 30);
    fs::path sub = fs::path(base) / carpeta_personas("/v/clip.mp4", 0);
    EXPECT_EQ(nombres_en(sub), (std::vector<std::string>{"0000030.jpg", "0000040.jpg"}));
    cv::Mat v = cv::imread((sub / "0000030.jpg").string());
    EXPECT_EQ(v.cols, 160);
    EXPECT_EQ(v.channels(), 3);
}

// One failed write ends the views of that clip: the two earlier ones stay, no partial file is
// left, and points 30 and 40 are skipped although writing works again by then. The message comes
// out once.
TEST_F(Vistas, DiscoLlenoParaLasVistasDelClip) {
    std::string base = vion::fixtures::carpeta_temporal("vistas.lleno");
    fs::path sub = fs::path(base) / "sub";
    fs::create_directories(sub);
    cv::Mat img(360, 640, CV_8UC3, cv::Scalar(10, 20, 30));
    testing::internal::CaptureStdout();
    for (int k : {0, 10}) _vista_jpeg("/cam/C0001.MP4", sub.string(), k, img);
    // The third view meets a file-size limit far below one image: its write fails like a full disk.
    struct rlimit antes{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &antes), 0);
    // The default action of SIGXFSZ ends the process; ignored, the write just returns an error
    // that the code under test can handle.
    auto xfsz = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit poco = antes;
    // Only the soft limit goes down, so it can be raised again without privileges. Captured stdout
    // is a file under the same limit, and the single message of about a hundred bytes fits in 512.
    poco.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &poco), 0);
    _vista_jpeg("/cam/C0001.MP4", sub.string(), 20, img);
    ::setrlimit(RLIMIT_FSIZE, &antes);
    // The limit is restored first, so no write can exceed it once the signal is deadly again.
    std::signal(SIGXFSZ, xfsz);
    for (int k : {30, 40}) _vista_jpeg("/cam/C0001.MP4", sub.string(), k, img);
    std::string salida = testing::internal::GetCapturedStdout();
    EXPECT_EQ(nombres_en(sub), (std::vector<std::string>{"0000000.jpg", "0000010.jpg"}));
    EXPECT_EQ(salida,
              "  [Personas] C0001.MP4: no se pudo guardar la vista (¿disco lleno?); el armado mide esas personas\n");
    EXPECT_TRUE(_vista_sin(sub.string()));
}

TEST_F(Vistas, CarpetasTemporalesDeProcesosMuertos) {
    std::string base = vion::fixtures::carpeta_temporal("vistas.temporales");
    // A child that has ended and been reaped gives a process number that no longer exists. _exit
    // skips the exit handlers and buffered output inherited from the test process.
    pid_t hijo = ::fork();
    if (hijo == 0) ::_exit(0);
    ASSERT_GT(hijo, 0);
    ::waitpid(hijo, nullptr, 0);
    std::string muerto = std::to_string(hijo);
    // The parent process stands for another program that is still running, whose folder must
    // survive.
    std::string vivo = std::to_string(::getppid());
    fs::path b(base);
    fs::create_directories(b / ("vion-personas-" + muerto + "-ab") / "x");
    std::ofstream(b / ("vion-personas-" + muerto + "-ab") / "x" / "0000000.jpg") << "x";
    fs::create_directories(b / ("vion-personas-" + vivo + "-cd"));
    fs::create_directories(b / "vion-personas-xy");
    // Only root can give a folder away, so the check on another user's folder runs only as root.
    // Otherwise this folder belongs to the test's own user and nothing is asserted about it.
    fs::create_directories(b / ("vion-personas-" + muerto + "-ajena"));
    bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((b / ("vion-personas-" + muerto + "-ajena")).c_str(), 65534, 65534), 0);
    }
    fs::create_directories(b / "victima");
    std::ofstream(b / "victima" / "guardar.txt") << "x";
    // The link has a dead process's name and points at a folder with a file in it: following it
    // during the cleanup would delete data outside the temporary folders.
    fs::create_directory_symlink(b / "victima", b / ("vion-personas-" + muerto + "-zz"));

    std::string viejo = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", base.c_str(), 1);
    // The first call meets the leftovers prepared above. The second must spare c1, which belongs
    // to a live process: the stat below finds it still there.
    std::string c1 = carpeta_temporal();
    std::string c2 = carpeta_temporal();
    if (viejo.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", viejo.c_str(), 1);

    EXPECT_FALSE(fs::exists(b / ("vion-personas-" + muerto + "-ab")));
    EXPECT_TRUE(fs::is_directory(b / ("vion-personas-" + vivo + "-cd")));
    EXPECT_TRUE(fs::is_directory(b / "vion-personas-xy"));
    if (root) {
        EXPECT_TRUE(fs::is_directory(b / ("vion-personas-" + muerto + "-ajena")));
    }
    EXPECT_TRUE(fs::is_symlink(b / ("vion-personas-" + muerto + "-zz")));
    EXPECT_TRUE(fs::exists(b / "victima" / "guardar.txt"));

    std::string propio = "vion-personas-" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(fs::path(c1).filename().string().rfind(propio, 0), 0u);
    EXPECT_EQ(fs::path(c1).parent_path(), b);
    struct stat st {};
    ASSERT_EQ(::stat(c1.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(c1, c2);
    // A nested folder makes the removal prove that it is recursive.
    fs::create_directories(fs::path(c1) / "sub");
    borrar_temporales();
    EXPECT_FALSE(fs::exists(c1));
    EXPECT_FALSE(fs::exists(c2));
    EXPECT_TRUE(temporales().empty());
    borrar_temporal(c1);  // already gone: nothing happens
}

TEST_F(Vistas, PersonasEnUnaVistaYEnUnLote) {
    std::string base = vion::fixtures::carpeta_temporal("vistas.deteccion");
    fs::path a = fs::path(base) / "0000000.jpg", b = fs::path(base) / "0000010.jpg";
    jpeg(a);
    jpeg(b);
    con_tabla([](const cv::Mat& rgb) {
        EXPECT_EQ(rgb.type(), CV_8UC3);
        // RGB order: the stored blue 40 comes last.
        EXPECT_NEAR(rgb.at<cv::Vec3b>(0, 0)[2], 40, 3);
        EXPECT_NEAR(rgb.at<cv::Vec3b>(0, 0)[0], 160, 3);
        return Detecciones{Deteccion{1, 64, 36, 320, 360, 0.9f}, Deteccion{3, 0, 0, 10, 10, 0.9f}};
    });
    CuadroPersonas r = _personas_jpeg(a.string());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 1u);
    // Boxes come back as fractions of the view: 64/640, 36/360, 320/640 and 360/360. The class 3
    // detection is dropped, hence the single entry.
    EXPECT_DOUBLE_EQ((*r)[0][0], 0.1);
    EXPECT_DOUBLE_EQ((*r)[0][1], 0.1);
    EXPECT_DOUBLE_EQ((*r)[0][2], 0.5);
    EXPECT_DOUBLE_EQ((*r)[0][3], 1.0);

    // A view without people gives a present but empty list, which is different from the absent
    // result of a view that could not be read.
    con_tabla([](const cv::Mat&) { return Detecciones{Deteccion{3, 0, 0, 10, 10, 0.9f}}; });
    r = _personas_jpeg(a.string());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());

    // Results keep the order of the paths, and the missing file leaves a gap without stopping the
    // batch. The batch deletes the views it read, whereas the single calls above left the file in
    // place for the next one.
    ResultadosLote l = _personas_lote({a.string(), (fs::path(base) / "falta.jpg").string(), b.string()});
    ASSERT_EQ(l.size(), 3u);
    EXPECT_TRUE(l[0]);
    EXPECT_FALSE(l[1]);
    EXPECT_TRUE(l[2]);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
}

TEST_F(Vistas, DiscursoProbableYRaleo) {
    auto unos = [](std::size_t n, std::size_t k) {
        std::vector<double> v(n, 0.0);
        for (std::size_t i = 0; i < k; ++i) v[i] = 1.0;
        return v;
    };
    EXPECT_FALSE(discurso_probable(std::nullopt));
    // Speech needs at least 180 seconds of data, so 179 fully voiced seconds do not count. It also
    // needs enough voice: 144/180 = 0.8 passes and 300/600 = 0.5 does not.
    EXPECT_FALSE(discurso_probable(unos(179, 179)));
    EXPECT_TRUE(discurso_probable(unos(180, 144)));
    EXPECT_FALSE(discurso_probable(unos(600, 300)));

    std::vector<std::int64_t> ks;
    for (int k = 0; k < 1000; k += 10) ks.push_back(k);
    // Ten grid points make a second, so one voiced second in twenty keeps every 200th point.
    // Silent seconds are all kept.
    EXPECT_EQ(ralear(ks, std::vector<double>(100, 1.0), 0.1, 20), (std::vector<std::int64_t>{0, 200, 400, 600, 800}));
    EXPECT_EQ(ralear(ks, std::vector<double>(100, 0.0), 0.1, 20), ks);
    // Seconds past the end take the last second's voice.
    std::vector<double> corta(50, 0.0);
    corta.back() = 1.0;
    std::vector<std::int64_t> r = ralear(ks, corta, 0.1, 20);
    std::vector<std::int64_t> esperado;
    // Seconds 0 to 48 are silent and stay. From 49 on the voice is 1.0, so only seconds divisible
    // by 20 remain: 60 and 80, while 490 itself goes.
    for (int k = 0; k < 490; k += 10) esperado.push_back(k);
    esperado.push_back(600);
    esperado.push_back(800);
    EXPECT_EQ(r, esperado);
}

TEST_F(Vistas, LimiteDeLote) {
    EXPECT_DOUBLE_EQ(_limite_lote(100, 2), 100 * 5.0 / 2 + 180.0);
    EXPECT_DOUBLE_EQ(_limite_lote(0, 0), 180.0);
    // Zero threads count as one: 10 * 5.0 / 1 + 180 = 230. The fixed 180 remains even for an empty
    // batch.
    EXPECT_DOUBLE_EQ(_limite_lote(10, 0), 230.0);
    EXPECT_EQ(_extra_sola(2, 1, 3, 1.5 + 1.8), 1);
    EXPECT_EQ(_extra_sola(2, 1, 3, 1.5 + 0.9), 0);
    EXPECT_EQ(_extra_sola(2, 4, 8, std::nullopt), 2);
}

TEST_F(Vistas, EtapaEnLotesDeOcho) {
    std::string base = vion::fixtures::carpeta_temporal("vistas.lotes");
    fs::path sub = fs::path(base) / "clip";
    for (int k = 0; k < 200; k += 10) jpeg(sub / nombre_vista(k), 32, 18);
    std::ofstream(sub / "notas.jpg") << "x";  // a stray file is no frame
    std::ofstream(sub / "0000005.txt") << "x";
    PersonasDeFondo st(base, 1);
    EXPECT_EQ(st.n, 1);
    // The pair is views queued, then views found. A folder is taken once, so asking again gives
    // zeros and does not raise the total; a missing folder gives zeros too.
    EXPECT_EQ(st.clip(sub.string()), std::make_pair(20, 20));
    EXPECT_EQ(st.clip(sub.string()), std::make_pair(0, 0));
    EXPECT_EQ(st.clip((fs::path(base) / "no_existe").string()), std::make_pair(0, 0));
    EXPECT_EQ(st.total.load(), 20);
    const auto* e = st.entrada("clip");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->lotes.size(), 3u);
    EXPECT_EQ(e->lotes[0].first.size(), 8u);
    EXPECT_EQ(e->lotes[1].first.size(), 8u);
    EXPECT_EQ(e->lotes[2].first.size(), 4u);
    EXPECT_EQ(e->lotes[0].second, nullptr);  // no pool with one thread
    EXPECT_EQ(e->lotes[0].first[1], (sub / "0000010.jpg").string());

    // A 200-second speech is thinned to one voiced second in twenty.
    fs::path largo = fs::path(base) / "discurso";
    for (int k = 0; k < 2000; k += 10) jpeg(largo / nombre_vista(k), 8, 8);
    // The 200 views cover 200 voiced seconds, so those of seconds 0, 20, ... 180 are queued: 10 of
    // 200.
    auto r = st.clip(largo.string(), std::vector<double>(200, 1.0), 0.1);
    EXPECT_EQ(r, std::make_pair(10, 200));
    EXPECT_EQ(st.entrada("discurso")->cada_s, 20);
    EXPECT_DOUBLE_EQ(*st.entrada("discurso")->voz, 1.0);
    // Closing deletes the base folder, so nothing under it can be read afterwards.
    st.cerrar();
    EXPECT_FALSE(fs::exists(base));
}

TEST_F(Vistas, TresLotesEnVueloConDosHilosYCerrarCancela) {
    std::string base = vion::fixtures::carpeta_temporal("vistas.vuelo");
    fs::path sub = fs::path(base) / "clip";
    // 80 views make ten batches of eight: two run, a third waits in the pool and seven stay in the
    // stage's queue.
    for (int k = 0; k < 800; k += 10) jpeg(sub / nombre_vista(k), 16, 9);
    auto suelta = std::make_shared<std::promise<void>>();
    std::shared_future<void> espera = suelta->get_future().share();
    auto dentro = std::make_shared<std::atomic<int>>(0);
    // The detector threads can outlive this test, so the lambda holds the future and the counter
    // by value, through shared state, instead of referring to locals.
    con_tabla([espera, dentro](const cv::Mat&) {
        dentro->fetch_add(1);
        espera.wait();
        return Detecciones{};
    });
    PersonasDeFondo st(base, 2);
    EXPECT_EQ(st.clip(sub.string()), std::make_pair(80, 80));
    // Both threads busy in inference before the stage is closed.
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (dentro->load() < 2 && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(dentro->load(), 2);
    EXPECT_EQ(st.en_vuelo(), std::vector<int>{3});
    EXPECT_EQ(st.en_cola(), 7u);
    std::vector<std::shared_ptr<detail::Marca>> marcas;
    // The marks are shared pointers copied before the close, so their states can still be read
    // after it.
    for (const auto& [l, m] : st.entrada("clip")->lotes) marcas.push_back(m);
    // Both detectors are still blocked here and are released only further down, so closing must
    // return without waiting for them; if it joined them, the test would never end.
    st.cerrar();
    EXPECT_FALSE(fs::exists(base));
    EXPECT_EQ(st.en_cola(), 0u);
    EXPECT_EQ(marcas.back()->estado(), detail::Marca::Estado::cancelada);
    EXPECT_EQ(marcas[2]->estado(), detail::Marca::Estado::cancelada);  // in the pool, not started
    suelta->set_value();
    // The two batches already running still finish and report back.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(marcas[static_cast<std::size_t>(i)]->esperar(std::chrono::steady_clock::now() + std::chrono::seconds(20)),
                  detail::Marca::Estado::resultado);
    st.cerrar();  // twice is harmless
    // Let the detached detector threads leave before the process ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST_F(Vistas, CadaRespuestaMandaOtroLote) {
    std::string base = vion::fixtures::carpeta_temporal("vistas.despacho");
    fs::path sub = fs::path(base) / "clip";
    for (int k = 0; k < 800; k += 10) jpeg(sub / nombre_vista(k), 16, 9);
    con_tabla(una_persona);
    PersonasDeFondo st(base, 2);
    st.precalentar();
    st.clip(sub.string());
    // Every batch comes back through the stage's result thread, which sends the next one.
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // At most three batches are in flight with two threads, so reaching 80 takes a chain of
    // replies, each making room for more of the ten batches.
    while (st.hechos.load() < 80 && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(st.hechos.load(), 80);
    EXPECT_EQ(st.en_cola(), 0u);
    for (const auto& [l, m] : st.entrada("clip")->lotes) {
        ASSERT_EQ(m->estado(), detail::Marca::Estado::resultado);
        ASSERT_EQ(m->valor().size(), l.size());
        EXPECT_TRUE(m->valor()[0]);
    }
    // Measured views are deleted by their batch, even before the stage is closed.
    EXPECT_TRUE(nombres_en(sub).empty());
    st.cerrar();
}

TEST_F(Vistas, MarcaDeUnaVez) {
    detail::Marca m;
    // Running out of time is reported as pending, not thrown, and leaves the mark open.
    EXPECT_EQ(m.esperar(std::chrono::steady_clock::now() + std::chrono::milliseconds(10)),
              detail::Marca::Estado::pendiente);
    // The first outcome wins: after the cancel, a late result or error is refused and the state
    // stays cancelled. A deadline that has already passed still returns the settled state.
    EXPECT_TRUE(m.cancelar());
    EXPECT_FALSE(m.completar({}));
    EXPECT_FALSE(m.fallar(std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_EQ(m.esperar(std::chrono::steady_clock::now()), detail::Marca::Estado::cancelada);
    // The name comes without its namespace.
    EXPECT_EQ(detail::nombre_tipo(TiempoAgotado()), "TiempoAgotado");
}
