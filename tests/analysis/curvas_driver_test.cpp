#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include <opencv2/videoio.hpp>

#include "analysis/curvas.h"
#include "analysis/curvas/cola.h"
#include "analysis/curvas_prueba.h"
#include "analysis/shotsense.h"
#include "core/config.h"
#include "core/npz.h"

namespace cv_ = vion::curvas;
namespace fs = std::filesystem;

namespace {

// Curves on disk right now, read from the file itself (not the cache).
std::size_t en_disco(const std::string& dir) {
    if (!fs::exists(cv_::_ruta(dir))) return 0;
    std::set<std::string> h;
    for (const auto& [n, a] : vion::npz::leer_npz(cv_::_ruta(dir))) h.insert(n.substr(0, n.find('/')));
    return h.size();
}

std::vector<std::string> copias(const std::string& carpeta, int n) {
    fs::create_directories(carpeta);
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) {
        std::string p = carpeta + "/c" + std::to_string(i) + ".mp4";
        if (!fs::exists(p)) curvas_prueba::copiar(curvas_prueba::clip_chico(), p);
        v.push_back(p);
    }
    return v;
}

// A tap fed by OpenCV's capture, as the scene reader's regular decoder feeds it.
void alimentar(cv_::EnLaPasada& t, const std::string& v, int desfase_en = -1) {
    cv::VideoCapture cap = vion::config::abrir_video(v);
    double fps = cap.get(cv::CAP_PROP_FPS);
    cv::Mat f;
    int i = 0;
    while (cap.read(f)) {
        // The scene reader's position counts frames (the capture's own stops reporting times while it drains).
        double ms = i / fps * 1000.0;
        if (i == desfase_en) ms += 1000.0;
        t.cuadro(f, ms);
        ++i;
    }
}

}  // namespace

TEST(CurvasDriver, Estrategias) {
    std::string corto = curvas_prueba::clip50(), largo = curvas_prueba::clip40();
    using E = cv_::Estrategia;
    EXPECT_EQ(cv_::_estrategia(1, {largo, largo}, 0.1), E::proceso);
    EXPECT_EQ(cv_::_estrategia(8, {corto}, 0.1), E::proceso);
    EXPECT_EQ(cv_::_estrategia(8, {largo}, 0.1), E::tramos);
    EXPECT_EQ(cv_::_estrategia(8, {corto, largo, corto}, 0.1), E::tramos);
    EXPECT_EQ(cv_::_estrategia(8, {corto, corto}, 0.1), E::pool);
    EXPECT_EQ(cv_::_estrategia(2, {largo, largo}, 0.1), E::pool);
    EXPECT_FALSE(cv_::_largo(corto, 0.1));
    EXPECT_TRUE(cv_::_largo(largo, 0.1));
    EXPECT_EQ(cv_::_largo_tramo(20, 8), 160);
    EXPECT_EQ(cv_::_largo_tramo(43, 8), 160);
    EXPECT_EQ(cv_::_largo_tramo(2880, 12), 1600);
    EXPECT_DOUBLE_EQ(cv_::limite_curvas({largo, corto}, 2), 180.0 + 0.4 * 42.0 / 2);
}

TEST(CurvasDriver, TramosIgualanLaMedidaEntera) {
    std::string v = curvas_prueba::clip40();
    cv_::detail::Cola ex(8, [] {});
    cv_::Repartidas r(ex, {v}, 0.1, 8, 600.0);
    auto p = r.siguiente();
    ASSERT_TRUE(p);
    EXPECT_EQ(r.cortes()[0], (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 20}, {20, 180}, {180, 340},
                                                                                 {340, 400}}));
    EXPECT_FALSE(r.siguiente());
    ex.cerrar(true);
    ASSERT_TRUE(p->second);
    auto entera = cv_::medir_curva(v, 0.1);
    ASSERT_TRUE(entera);
    EXPECT_EQ(*p->second, *entera);
    // The calling thread's hardware-decoder state is the whole read's.
    EXPECT_EQ(vion::shotsense::VT_ARCHIVO.buscar(v), std::optional<bool>(false));
}

TEST(CurvasDriver, EscribeCadaVeinticincoYAlFinal) {
    std::string base = vion::fixtures::carpeta_temporal("curvas.driver.cada");
    auto videos = copias(base + "/v", 30);
    std::string dir = base + "/d1";
    std::vector<std::size_t> vistos;
    int faltaban = -1;
    cv_::OpcionesCurvas o;
    o.workers = 1;
    o.al_medir = [&](const std::string&, const cv_::Curva&) { vistos.push_back(en_disco(dir)); };
    o.al_faltar = [&](int n) { faltaban = n; };
    EXPECT_EQ(cv_::ensure_curvas(dir, videos, o), 30);
    EXPECT_EQ(faltaban, 30);
    ASSERT_EQ(vistos.size(), 30u);
    EXPECT_EQ(vistos[23], 0u);
    EXPECT_EQ(vistos[24], 25u);
    EXPECT_EQ(vistos[29], 25u);
    EXPECT_EQ(en_disco(dir), 30u);
    EXPECT_FALSE(cv_::VISTA().has_value());

    // Nothing missing: every stored curve is announced, nothing is measured.
    vistos.clear();
    faltaban = -1;
    EXPECT_EQ(cv_::ensure_curvas(dir, videos, o), 0);
    EXPECT_EQ(vistos.size(), 30u);
    EXPECT_EQ(faltaban, -1);

    // The same clips on a pool of 4, one task per clip: the same curves.
    std::string dir2 = base + "/d2";
    cv_::OpcionesCurvas p;
    p.workers = 4;
    p.vista = base + "/vistas";
    EXPECT_EQ(cv_::ensure_curvas(dir2, videos, p), 30);
    for (const auto& v : videos) {
        auto a = cv_::cargar_curva(dir, v), b = cv_::cargar_curva(dir2, v);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a, *b);
    }
    EXPECT_FALSE(cv_::VISTA().has_value());
}

TEST(CurvasDriver, LecturaUnicaYVersionUno) {
    std::string v = curvas_prueba::clip50();
    std::string dir = vion::fixtures::carpeta_temporal("curvas.driver.ya");
    auto regular = cv_::medir_curva(v);
    ASSERT_TRUE(regular);

    cv_::EnLaPasada t(v, 0.1, 0);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.vt, std::optional<bool>(false));
    alimentar(t, v);
    // The read's own leftovers go when it ends: the curve, its dump and its use below are whole without them.
    t.terminar();
    auto c = t.curva();
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, *regular);
    auto r = cv_::EnLaPasada::de_volcado(v, t.volcado());
    ASSERT_TRUE(r);
    EXPECT_EQ(*r->curva(), *regular);
    auto z = t.volcado();
    z[0].second = vion::npz::Arreglo::escalar<std::int64_t>(1);
    EXPECT_FALSE(cv_::EnLaPasada::de_volcado(v, z));

    // A frame whose time gives another number: no curve.
    cv_::EnLaPasada mala(v, 0.1, 0);
    alimentar(mala, v, 7);
    EXPECT_FALSE(mala.curva());
    // A clip whose container flags a rotation: the single read's tap is not trusted.
    cv_::EnLaPasada girada(vion::fixtures::ruta("rotado_90.mp4"), 0.1, 0, true);
    EXPECT_FALSE(girada.ok);
    cv_::EnLaPasada recta(v, 0.1, 0, true);
    EXPECT_TRUE(recta.ok);

    // The usable tap is taken over, stored and announced.
    int avisos = 0;
    cv_::OpcionesCurvas o;
    o.workers = 2;
    o.ya = {{v, &t}};
    o.al_medir = [&](const std::string&, const cv_::Curva&) { ++avisos; };
    EXPECT_EQ(cv_::ensure_curvas(dir, {v}, o), 1);
    EXPECT_EQ(avisos, 1);
    ASSERT_TRUE(cv_::cargar_curva(dir, v));
    EXPECT_EQ(*cv_::cargar_curva(dir, v), *regular);

    // A stored version 1 curve counts as missing only with v2.
    cv_::Curva vieja = *regular;
    vieja.poner("version", vion::npz::Arreglo::escalar<std::int64_t>(1));
    vieja.quitar("zoom4");
    cv_::guardar_curva(dir, vieja);
    cv_::OpcionesCurvas s;
    s.workers = 1;
    EXPECT_EQ(cv_::ensure_curvas(dir, {v}, s), 0);
    s.v2 = true;
    EXPECT_EQ(cv_::ensure_curvas(dir, {v}, s), 1);
    EXPECT_EQ(cv_::cargar_curva(dir, v)->version(), 2);

    // A file that does not open: no curve, progress goes on.
    EXPECT_EQ(cv_::ensure_curvas(dir, {"/nonexistent/x.mp4"}, s), 0);
}

TEST(CurvasDriver, SenalesGuardanAntesDeActuar) {
    std::string base = vion::fixtures::carpeta_temporal("curvas.driver.senal");
    auto videos = copias(base + "/v", 30);
    std::string prog = std::string(VION_BUILD_DIR) + "/tests/curvas_senal";
    for (const std::string modo : {"dfl", "ign"}) {
        std::string dir = base + "/" + modo;
        std::vector<std::string> args = {prog, modo, dir};
        args.insert(args.end(), videos.begin(), videos.end());
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<char*> a;
            for (auto& x : args) a.push_back(x.data());
            a.push_back(nullptr);
            int nulo = open("/dev/null", O_WRONLY);
            dup2(nulo, 1);
            execv(prog.c_str(), a.data());
            _exit(127);
        }
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        if (modo == "dfl") {
            ASSERT_TRUE(WIFSIGNALED(st)) << st;
            EXPECT_EQ(WTERMSIG(st), SIGTERM);
            EXPECT_EQ(en_disco(dir), 26u);
        } else {
            ASSERT_TRUE(WIFEXITED(st)) << st;
            EXPECT_EQ(WEXITSTATUS(st), 0);
            EXPECT_EQ(en_disco(dir), 30u);
        }
    }
}

TEST(CurvasDriver, CompletarProyectosViejos) {
    using vion::herramientas::Valor;
    std::string base = vion::fixtures::carpeta_temporal("curvas.driver.v2");
    auto videos = copias(base + "/v", 3);
    std::string dir = base + "/d";
    Valor fa = Valor::mapa();
    for (const auto& v : videos) fa.poner(v, Valor::mapa({{"type", "video"}, {"metadata", Valor::mapa()}}));
    fa.poner(base + "/foto.jpg", Valor::mapa({{"type", "photo"}}));
    EXPECT_EQ(cv_::faltan_v2(dir, fa, false), 3);
    int anunciados = -1;
    EXPECT_EQ(cv_::ensure_v2(dir, {videos[0], videos[1], videos[0], videos[2]}, 0.1, false,
                             [&](int n) { anunciados = n; }),
              3);
    EXPECT_EQ(anunciados, 3);
    EXPECT_EQ(cv_::faltan_v2(dir, fa, false), 0);
    // With people wanted, version 2 curves without people are pending for their views alone.
    auto [remedir, solas] = cv_::_pendientes_v2(dir, videos, 0.1, true);
    EXPECT_TRUE(remedir.empty());
    EXPECT_EQ(solas.size(), 3u);
    EXPECT_EQ(cv_::faltan_v2(dir, fa, true), 3);
    // A curve at another step is measured again.
    EXPECT_EQ(cv_::_pendientes_v2(dir, videos, 0.05, false).first.size(), 3u);

    cv_::CurvaO c = cv_::cargar_curva(dir, videos[0]);
    EXPECT_TRUE(cv_::_sin_personas(c));
    c->poner("pers_t", vion::npz::Arreglo::vector(std::vector<double>{0.0}));
    EXPECT_FALSE(cv_::_sin_personas(c));
    EXPECT_FALSE(cv_::_sin_personas(std::nullopt));
}

TEST(CurvasDriver, ColaDeMedida) {
    using cv_::detail::Reloj;
    using namespace std::chrono_literals;
    // Results with a time limit, cancellation before start, and a running task stopped at its next batch.
    cv_::detail::Cola ex(1, [] {});
    std::atomic<bool> soltar{false};
    auto lenta = ex.enviar<int>([&] {
        while (!soltar) std::this_thread::sleep_for(1ms);
        return 1;
    });
    auto siguiente = ex.enviar<int>([] { return 2; });
    EXPECT_THROW(lenta->obtener(Reloj::now() + 20ms), cv_::TiempoAgotado);
    EXPECT_TRUE(siguiente->cancelar());
    soltar = true;
    EXPECT_EQ(lenta->obtener(Reloj::now() + 5s), 1);
    EXPECT_THROW(siguiente->obtener(Reloj::now() + 5s), std::runtime_error);
    std::string v = curvas_prueba::clip40();
    auto medida = ex.enviar<cv_::CurvaO>([v] { return cv_::_medir_seguro(v); });
    std::this_thread::sleep_for(50ms);
    ex.cerrar(false);
    EXPECT_TRUE(medida->terminada());
    // Stopped at its next batch, or cancelled when it had not started yet under a loaded machine.
    EXPECT_ANY_THROW(medida->obtener(Reloj::now() + 1s));

    // Workers whose initialiser fails: every task reports a broken pool.
    cv_::detail::Cola rota(2, [] { throw std::runtime_error("sin memoria"); });
    auto t = rota.enviar<int>([] { return 3; });
    EXPECT_THROW(t->obtener(Reloj::now() + 5s), cv_::PoolRoto);
}
