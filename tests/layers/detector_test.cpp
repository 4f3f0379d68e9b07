// The built-in people detector on a frame smaller than its window, the same answer under contention, the same as
// OpenCV's own search, the walkers of vtest.avi found and empty frames left empty.
#include "core/plataforma.h"
#include "layers/detector.h"
#include "layers/detector/ventanas.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <tuple>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "fixtures/fixtures.h"

using namespace vion;

TEST(Detector, CuadroMasChicoQueLaVentana) {
    const auto d = detector::crear(std::nullopt);
    EXPECT_TRUE(d->predict(cv::Mat(90, 160, CV_8UC3, cv::Scalar(120, 80, 40)), std::nullopt).empty());
    EXPECT_TRUE(d->predict(cv::Mat(200, 40, CV_8UC3, cv::Scalar(0, 0, 0)), std::nullopt).empty());
}

// Frames of the walkers' clip searched by three threads at once, each search spread over OpenCV's threads, give
// the boxes and confidences of a search alone on one thread. (OpenCV's own multi-scale search could pair a box
// with another scale's margin when two scales finished together; that is rare, 1 search in a few hundred, so this
// shows the answer does not depend on the threads rather than catching that every time.)
TEST(Detector, LoMismoConHilosQueCompiten) {
    cv::VideoCapture cap(fixtures::ruta("vtest_extracto.mp4"));
    ASSERT_TRUE(cap.isOpened());
    std::vector<cv::Mat> cuadros;
    int k = 0;
    for (cv::Mat m; cap.read(m); ++k) {
        if (k % 2) continue;
        cv::cvtColor(m, m, cv::COLOR_BGR2RGB);
        cuadros.push_back(m.clone());
    }
    ASSERT_GE(cuadros.size(), 20u);
    auto d = detector::crear(std::nullopt);
    using Clave = std::vector<std::tuple<float, float, float, float, float>>;
    auto clave = [](const detector::Detecciones& ds) {
        Clave v;
        for (const auto& x : ds) v.emplace_back(x.x1, x.y1, x.x2, x.y2, x.confidence);
        return v;
    };
    detector::fijar_hilos(1);
    std::vector<Clave> solo;
    std::size_t gente = 0;
    for (const auto& c : cuadros) {
        solo.push_back(clave(d->predict(c, std::nullopt)));
        gente += solo.back().size();
    }
    EXPECT_GT(gente, cuadros.size());
    detector::fijar_hilos(std::max(4, static_cast<int>(std::thread::hardware_concurrency())));
    std::vector<Clave> juntos(cuadros.size());
    std::vector<std::thread> hilos;
    for (std::size_t h = 0; h < 3; ++h) {
        hilos.emplace_back([&, h] {
            for (std::size_t i = h; i < cuadros.size(); i += 3) juntos[i] = clave(d->predict(cuadros[i], std::nullopt));
        });
    }
    for (auto& t : hilos) t.join();
    for (std::size_t i = 0; i < cuadros.size(); ++i) EXPECT_EQ(juntos[i], solo[i]) << "cuadro " << i;
}

// A process that may use one core (`taskset -c 3`): the pool is sized by it, and its runtime prints no warning on
// the error stream about threads it cannot have. The affinity is set before the pool's runtime first starts, as
// it is for a process started that way (run alone, as the suite runs each check).
TEST(Detector, HilosPorLosNucleosDelProceso) {
    cpu_set_t antes;
    ASSERT_EQ(::sched_getaffinity(0, sizeof antes, &antes), 0);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &antes)) ++cpu;
    cpu_set_t uno;
    CPU_ZERO(&uno);
    CPU_SET(cpu, &uno);
    ASSERT_EQ(::sched_setaffinity(0, sizeof uno, &uno), 0);
    EXPECT_EQ(plataforma::nucleos_disponibles(), std::optional<int>(1));
    // The error stream into a file while the pool runs.
    const std::string registro = fixtures::carpeta_temporal("Detector.HilosPorLosNucleosDelProceso") + "/stderr.txt";
    std::fflush(stderr);
    const int guardado = ::dup(2);
    std::FILE* f = std::fopen(registro.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ::dup2(::fileno(f), 2);
    detector::fijar_hilos(4);
    std::atomic<int> hechos{0};
    cv::parallel_for_(cv::Range(0, 64), [&](const cv::Range& r) { hechos += r.end - r.start; });
    std::fflush(stderr);
    ::dup2(guardado, 2);
    ::close(guardado);
    std::fclose(f);
    detector::fijar_hilos(1);
    ::sched_setaffinity(0, sizeof antes, &antes);
    EXPECT_EQ(hechos.load(), 64);
    EXPECT_EQ(plataforma::leer_texto(registro), "");
}

namespace {

// The sample clips' frames (people walking, a tree, a film's faces) and drawn frames of awkward sizes.
std::vector<std::pair<std::string, cv::Mat>> imagenes_de_prueba() {
    std::vector<std::pair<std::string, cv::Mat>> v;
    const std::string datos = "/usr/share/doc/opencv-doc/examples/data/";
    for (const auto& [clip, cuadros] : std::vector<std::pair<std::string, std::vector<int>>>{
             {"vtest.avi", {0, 400}}, {"tree.avi", {30}}, {"Megamind.avi", {200}}}) {
        cv::VideoCapture cap(datos + clip);
        EXPECT_TRUE(cap.isOpened()) << clip;
        int k = 0;
        for (cv::Mat m; cap.read(m); ++k) {
            if (std::find(cuadros.begin(), cuadros.end(), k) == cuadros.end()) continue;
            cv::cvtColor(m, m, cv::COLOR_BGR2RGB);
            v.emplace_back(clip + "#" + std::to_string(k), m.clone());
            if (k == cuadros.back()) break;
        }
    }
    cv::RNG rng(113);
    auto dibujo = [&](int w, int h) {
        cv::Mat m(h, w, CV_8UC3);
        rng.fill(m, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(m, m, cv::Size(5, 5), 1.5);
        for (int i = 0; i < 6; ++i) {
            const cv::Point c(rng.uniform(0, w), rng.uniform(0, h));
            cv::ellipse(m, c, cv::Size(rng.uniform(4, w / 3 + 5), rng.uniform(8, h / 2 + 9)), rng.uniform(0, 180), 0,
                        360, cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)), -1);
        }
        return m;
    };
    for (const cv::Size s : {cv::Size(64, 128), cv::Size(71, 133), cv::Size(129, 250), cv::Size(1283, 727)}) {
        v.emplace_back("dibujo " + std::to_string(s.width) + "x" + std::to_string(s.height), dibujo(s.width, s.height));
    }
    v.emplace_back("gris 100x140", cv::Mat(140, 100, CV_8UC3, cv::Scalar(90, 90, 90)));
    // A view into a larger frame: the gradient reads the pixels around it.
    const cv::Mat grande = dibujo(400, 300);
    v.emplace_back("recorte", grande(cv::Rect(37, 21, 203, 219)));
    return v;
}

}  // namespace

// Our pyramid levels and their gradient are OpenCV's, byte for byte and bit for bit: the levels cv::resize makes
// (odd sizes, a view into a larger frame, an exact half), made whole or row by row as their gradient is read (eight
// columns at a time up to halving and enlarged, pixel by pixel further down), and computeGradient's rows, whose
// column runs of 1024 and vector widths of 4 and 16 leave odd tails (the drawn widths below straddle them).
TEST(Detector, NivelesYGradienteComoLosDeOpenCV) {
    cv::HOGDescriptor hog;
    auto imagenes = imagenes_de_prueba();
    cv::RNG rng(7);
    for (const int w : {1041, 1030, 1063, 2070}) {
        cv::Mat m(131 + w % 7, w, CV_8UC3);
        rng.fill(m, cv::RNG::UNIFORM, 0, 256);
        // Flat runs: equal magnitudes in two channels, where the channel ties are broken.
        m(cv::Rect(0, 0, w / 2, 40)).setTo(cv::Scalar(30, 30, 30));
        m(cv::Rect(w / 3, 50, w / 3, 30)).setTo(cv::Scalar(200, 10, 200));
        imagenes.emplace_back("ruido " + std::to_string(w), m);
    }
    imagenes.emplace_back("para partir", imagenes.front().second(cv::Rect(0, 0, 400, 300)).clone());
    std::size_t gradientes = 0, en_camino = 0;
    // Every row of `g` against OpenCV's gradient of `nivel`: column x at [x], and at [(x % 8) * qp + x / 8] as the
    // block rows lay out a stride of 8, on alternate rows.
    auto comparar = [&](detector::Gradiente& g, const cv::Mat& nivel, const std::string& caso) {
        cv::Mat grad, ang;
        hog.computeGradient(nivel, grad, ang, cv::Size(), cv::Size());
        const int qp = (nivel.cols + 7) / 8 + 3;
        std::vector<int> donde(static_cast<std::size_t>(nivel.cols));
        for (int x = 0; x < nivel.cols; ++x) donde[static_cast<std::size_t>(x)] = x;
        std::vector<float> a0(8 * qp), a1(8 * qp);
        std::vector<std::int32_t> h0(8 * qp), h1(8 * qp);
        int distintas = 0;
        for (int y = 0; y < nivel.rows; ++y) {
            const bool fases = y % 2;
            if (fases) {
                g.fila_en_fases(y, qp, a0.data(), a1.data(), h0.data(), h1.data());
            } else {
                g.fila(y, donde.data(), a0.data(), a1.data(), h0.data(), h1.data());
            }
            const float* gr = grad.ptr<float>(y);
            const std::uint8_t* an = ang.ptr<std::uint8_t>(y);
            for (int x = 0; x < nivel.cols; ++x) {
                const auto i = static_cast<std::size_t>(fases ? (x % 8) * qp + x / 8 : x);
                const bool igual = std::memcmp(&a0[i], gr + 2 * x, sizeof(float)) == 0 &&
                                   std::memcmp(&a1[i], gr + 2 * x + 1, sizeof(float)) == 0 &&
                                   h0[i] == an[2 * x] && h1[i] == an[2 * x + 1];
                if (!igual && distintas++ < 3) {
                    ADD_FAILURE() << caso << " " << nivel.cols << "x" << nivel.rows << " at (" << x << ", " << y
                                  << "): " << a0[i] << " " << a1[i] << " " << h0[i] << " " << h1[i] << " against "
                                  << gr[2 * x] << " " << gr[2 * x + 1] << " " << int(an[2 * x]) << " "
                                  << int(an[2 * x + 1]);
                }
            }
        }
        EXPECT_EQ(distintas, 0) << caso << " " << nivel.cols << "x" << nivel.rows;
    };
    for (const auto& [nombre, img] : imagenes) {
        std::vector<cv::Mat> niveles{img};
        for (const cv::Size lado : {cv::Size(cvRound(img.cols / 1.05), cvRound(img.rows / 1.05)),
                                    cv::Size(cvRound(img.cols / 1.9), cvRound(img.rows / 1.9)),
                                    cv::Size(img.cols / 2, img.rows / 2),
                                    cv::Size(cvRound(img.cols / 3.3), cvRound(img.rows / 3.3)),
                                    cv::Size(cvRound(img.cols / 0.6), cvRound(img.rows / 0.6))}) {
            if (lado.width < 2 || lado.height < 2) continue;
            cv::Mat suya, nuestra;
            cv::resize(img, suya, lado, 0, 0, cv::INTER_LINEAR_EXACT);
            detector::reducir_nivel(img, lado, nuestra);
            ASSERT_EQ(nuestra.size(), suya.size()) << nombre;
            EXPECT_EQ(cv::norm(nuestra, suya, cv::NORM_INF), 0.0)
                << nombre << " to " << lado.width << "x" << lado.height;
            niveles.push_back(suya);
            // The level made row by row as its gradient is read (the search leaves an exact half to cv::resize).
            const bool mitad = lado.width * 2 == img.cols && lado.height * 2 == img.rows;
            if (!mitad && detector::Gradiente::posible(hog, suya)) {
                detector::Gradiente g;
                g.empezar(hog, img, lado);
                comparar(g, suya, nombre + " made on the way");
                ++en_camino;
            }
        }
        for (const cv::Mat& nivel : niveles) {
            if (!detector::Gradiente::posible(hog, nivel)) continue;
            detector::Gradiente g;
            g.empezar(hog, nivel);
            comparar(g, nivel, nombre);
            ++gradientes;
        }
    }
    // Only where the machine has no AVX2 and FMA are the gradients all OpenCV's own.
    if (vion::plataforma::con_avx2() && cv::checkHardwareSupport(CV_CPU_AVX2) && cv::checkHardwareSupport(CV_CPU_FMA3)) {
        EXPECT_GE(gradientes, 40u);
        EXPECT_GE(en_camino, 30u);
    }
}

// Our window search answers OpenCV's detect: every window's margin within a millionth-order tolerance (its block
// histograms are summed row by row rather than pixel by pixel in each block, so only the last bits move), the same
// windows over a threshold but for margins that close to it, the AVX2 and SSE2 paths alike; on every image at
// several pyramid sizes, the level given or made on the way. The whole people search through either gives the same
// boxes at the same confidences.
TEST(Detector, VentanasComoLasDeOpenCV) {
    constexpr double TOLERANCIA = 1e-5;
    cv::HOGDescriptor hog;
    hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    ASSERT_TRUE(detector::ventanas_posibles(hog));
    std::size_t aciertos = 0;
    double peor = 0.0;
    // The windows over `umbral` are OpenCV's, but for those whose margin (by either) lies within the tolerance.
    auto mismos_sitios = [&](const std::vector<cv::Point>& suyos, const std::vector<double>& sus_margenes,
                             const std::vector<cv::Point>& nuestros, const std::vector<double>& nuestros_margenes,
                             double umbral, const std::string& caso) {
        auto fuera = [&](const std::vector<cv::Point>& a, const std::vector<double>& ma,
                         const std::vector<cv::Point>& b) {
            for (std::size_t i = 0; i < a.size(); ++i)
                if (std::find(b.begin(), b.end(), a[i]) == b.end() && ma[i] > umbral + TOLERANCIA)
                    ADD_FAILURE() << caso << ": window (" << a[i].x << ", " << a[i].y << ") margin " << ma[i];
        };
        fuera(suyos, sus_margenes, nuestros);
        fuera(nuestros, nuestros_margenes, suyos);
    };
    for (const auto& [nombre, img] : imagenes_de_prueba()) {
        // 0.6: an enlarged level, as the small people's search makes them.
        for (const double e : {1.0, 1.05 * 1.05 * 1.05, 1.6, 2.9, 0.6}) {
            const cv::Size lado(cvRound(img.cols / e), cvRound(img.rows / e));
            if (lado.width < hog.winSize.width || lado.height < hog.winSize.height) continue;
            cv::Mat chica = img;
            if (lado != img.size()) cv::resize(img, chica, lado, 0, 0, cv::INTER_LINEAR_EXACT);
            std::vector<cv::Point> suyos, nuestros;
            std::vector<double> sus_margenes, nuestros_margenes;
            // Every window's margin (threshold far below any), then the hits alone; by the AVX2 path where the
            // machine has it and by the SSE2 one, on the level given and on the level made on the way.
            for (const bool sse2 : {false, true}) {
                vion::plataforma::avx2_apagado(sse2);
                for (const bool en_camino : {false, true}) {
                    const std::string caso = nombre + " at " + std::to_string(lado.width) + "x" +
                                             std::to_string(lado.height) + (sse2 ? ", SSE2" : "") +
                                             (en_camino ? ", level made on the way" : "");
                    auto buscar = [&, &img = img](double umbral) {
                        if (en_camino) {
                            detector::buscar_ventanas(hog, img, lado, nuestros, nuestros_margenes, umbral);
                        } else {
                            detector::buscar_ventanas(hog, chica, nuestros, nuestros_margenes, umbral);
                        }
                    };
                    hog.detect(chica, suyos, sus_margenes, -1e30, hog.blockStride, cv::Size());
                    buscar(-1e30);
                    EXPECT_EQ(nuestros, suyos) << caso;
                    ASSERT_EQ(nuestros_margenes.size(), sus_margenes.size()) << caso;
                    for (std::size_t i = 0; i < sus_margenes.size(); ++i) {
                        peor = std::max(peor, std::abs(nuestros_margenes[i] - sus_margenes[i]));
                        if (std::abs(nuestros_margenes[i] - sus_margenes[i]) > TOLERANCIA)
                            ADD_FAILURE() << caso << ": window " << i << " margin " << nuestros_margenes[i]
                                          << " against " << sus_margenes[i];
                    }
                    hog.detect(chica, suyos, sus_margenes, 0.0, hog.blockStride, cv::Size());
                    buscar(0.0);
                    mismos_sitios(suyos, sus_margenes, nuestros, nuestros_margenes, 0.0, caso + ", threshold 0");
                    if (!sse2 && !en_camino) aciertos += suyos.size();
                }
            }
            vion::plataforma::avx2_apagado(false);
        }
        // The whole search, the enlarged levels too.
        const auto nuestra = detector::predecir_hog(hog, img, std::nullopt, false, true);
        const auto suya = detector::predecir_hog(hog, img, std::nullopt, true, true);
        ASSERT_EQ(nuestra.size(), suya.size()) << nombre;
        for (std::size_t i = 0; i < suya.size(); ++i) {
            EXPECT_EQ(std::make_tuple(nuestra[i].class_id, nuestra[i].x1, nuestra[i].y1, nuestra[i].x2, nuestra[i].y2),
                      std::make_tuple(suya[i].class_id, suya[i].x1, suya[i].y1, suya[i].x2, suya[i].y2))
                << nombre << " box " << i;
            EXPECT_NEAR(nuestra[i].confidence, suya[i].confidence, 1e-3) << nombre << " box " << i;
        }
    }
    EXPECT_GE(aciertos, 20u);
    EXPECT_GT(peor, 0.0);  // the sums are ours, not a call through to OpenCV's
    // Smaller than the window: no windows.
    std::vector<cv::Point> sitios{{1, 1}};
    std::vector<double> margenes{1.0};
    detector::buscar_ventanas(hog, cv::Mat(127, 200, CV_8UC3, cv::Scalar(5, 6, 7)), sitios, margenes);
    EXPECT_TRUE(sitios.empty() && margenes.empty());
}

namespace {

cv::Mat rgb_de(const std::string& video, int n) {
    cv::VideoCapture cap(video);
    cv::Mat m;
    for (int k = 0; k <= n && cap.read(m); ++k) {
    }
    if (!m.empty()) cv::cvtColor(m, m, cv::COLOR_BGR2RGB);
    return m;
}

int de_pie(const detector::Detecciones& ds) {
    int n = 0;
    for (const auto& d : ds) n += d.class_id == detector::PERSON_CLASS_ID && d.y2 - d.y1 > d.x2 - d.x1;
    return n;
}

}  // namespace

// The walkers of vtest.avi, most 60-100 px tall, are found at the analysis's threshold: the people counted by
// looking at each frame within two, and never more boxes than people. The busiest frame (eight people, four of them
// 65-70 px tall, two side by side) gives five.
TEST(Detector, PersonasChicasDeVtest) {
    const std::string vtest = "/usr/share/doc/opencv-doc/examples/data/vtest.avi";
    if (!std::filesystem::exists(vtest)) GTEST_SKIP() << "opencv-doc missing";
    const auto d = detector::crear(std::nullopt);
    const double umbral = 0.5;  // detr_threshold
    const struct {
        int cuadro, a_ojo, al_menos;
    } casos[] = {{100, 6, 4}, {300, 6, 4}, {500, 4, 2}, {700, 8, 5}};
    for (const auto& c : casos) {
        const cv::Mat img = rgb_de(vtest, c.cuadro);
        ASSERT_FALSE(img.empty());
        const int n = de_pie(d->predict(img, umbral));
        EXPECT_GE(n, c.al_menos) << c.cuadro;
        EXPECT_LE(n, c.a_ojo) << c.cuadro;
    }
}

// Frames with nobody in them give no one at the analysis's threshold: sky, a wall, the tree, a black frame.
TEST(Detector, CuadroVacioSinNadie) {
    const auto d = detector::crear(std::nullopt);
    auto sintetica = [](const std::string& nombre, const std::string& fuente) {
        return rgb_de(fixtures::hacer(nombre, {"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i", fuente,
                                               "-frames:v", "1", "{salida}"}),
                      0);
    };
    std::vector<std::pair<std::string, cv::Mat>> vacios = {
        {"sky", sintetica("detector_cielo.png", "gradients=s=1280x720:c0=0x4a7fc0:c1=0xdce9f5:x0=0:y0=0:x1=0:y1=720,"
                                                "noise=alls=8:allf=t")},
        {"wall", sintetica("detector_pared.png", "color=c=0xb09070:s=1280x720,noise=alls=24:allf=t")},
        {"black", cv::Mat(720, 1280, CV_8UC3, cv::Scalar(0, 0, 0))},
    };
    const std::string arbol = "/usr/share/doc/opencv-doc/examples/data/tree.avi";
    if (std::filesystem::exists(arbol))
        for (int f : {30, 60}) vacios.emplace_back("tree " + std::to_string(f), rgb_de(arbol, f));
    for (const auto& [nombre, img] : vacios) {
        ASSERT_FALSE(img.empty()) << nombre;
        EXPECT_TRUE(d->predict(img, 0.5).empty()) << nombre;
    }
}
