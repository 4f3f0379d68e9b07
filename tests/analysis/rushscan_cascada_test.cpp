// Our face search against OpenCV's CascadeClassifier on sample-clip frames, a photo with faces and drawn frames:
// the same windows before grouping and the same faces after, by the AVX2 and the SSE2 path; and the faces that
// count, those a second cascade confirms: none in leaves, textures and turned pictures, the close-ups' kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <tuple>
#include <unistd.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "core/plataforma.h"
#include "analysis/rushscan/cascada_caras.h"
#include "analysis/rushscan/interno.h"

namespace rs = vion::rushscan;

namespace {

const std::string kDatos = "/usr/share/doc/opencv-doc/examples/data/";

std::vector<cv::Rect> ordenadas(std::vector<cv::Rect> v) {
    std::sort(v.begin(), v.end(), [](const cv::Rect& a, const cv::Rect& b) {
        return std::tie(a.x, a.y, a.width, a.height) < std::tie(b.x, b.y, b.width, b.height);
    });
    return v;
}

cv::Mat gris_de(const cv::Mat& bgr, cv::Size tam) {
    cv::Mat g, chica;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    if (tam.area() == 0) return g;
    cv::resize(g, chica, tam, 0, 0, cv::INTER_AREA);
    return chica;
}

cv::Mat cuadro_de(const std::string& clip, int n) {
    cv::VideoCapture cap(kDatos + clip);
    cv::Mat f;
    for (int i = 0; i <= n; ++i) cap.read(f);
    return f;
}

// Face-like blobs: a light oval with two dark eyes and a mouth, at several sizes, on a noisy background.
cv::Mat caras_dibujadas(cv::Size tam) {
    cv::Mat g(tam, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(g, cv::RNG::UNIFORM, 40, 90);
    for (int i = 0, x = 4; x + 20 < tam.width; ++i) {
        const int r = 12 + 6 * (i % 4);
        const cv::Point c(x + r, std::min(tam.height / 2, r + 10 + 9 * i % 40));
        cv::ellipse(g, c, cv::Size(r, r * 5 / 4), 0, 0, 360, cv::Scalar(190), cv::FILLED);
        cv::circle(g, c + cv::Point(-r / 2, -r / 3), std::max(2, r / 5), cv::Scalar(30), cv::FILLED);
        cv::circle(g, c + cv::Point(r / 2, -r / 3), std::max(2, r / 5), cv::Scalar(30), cv::FILLED);
        cv::ellipse(g, c + cv::Point(0, r / 2), cv::Size(r / 2, r / 6), 0, 0, 360, cv::Scalar(60), cv::FILLED);
        x += 2 * r + 6;
    }
    cv::GaussianBlur(g, g, cv::Size(3, 3), 0);
    return g;
}

std::vector<cv::Rect> recortadas(const std::vector<cv::Rect>& v, cv::Size tam) {
    std::vector<cv::Rect> r;
    for (const cv::Rect& c : v) {
        const cv::Rect d = c & cv::Rect(cv::Point(), tam);
        if (d.area() > 0) r.push_back(d);
    }
    return r;
}

}  // namespace

TEST(CascadaCaras, VentanasYCarasComoLasDeOpenCV) {
    const auto nuestra = rs::CascadaCaras::leer(rs::ruta_cascada_caras());
    ASSERT_TRUE(nuestra.has_value()) << rs::ruta_cascada_caras();
    cv::CascadeClassifier opencv = rs::cargar_cascada_caras();

    const cv::Size sd(320, 180);
    const cv::Mat messi = cv::imread(kDatos + "messi5.jpg");
    ASSERT_FALSE(messi.empty());
    const cv::Mat messi_gris = gris_de(messi, {});
    cv::Mat grande(400, 700, CV_8UC1, cv::Scalar(0));
    messi_gris(cv::Rect(0, 0, 400, 300)).copyTo(grande(cv::Rect(150, 50, 400, 300)));
    struct Caso {
        std::string nombre;
        cv::Mat gris;
    };
    std::vector<Caso> casos = {
        {"vtest 0", gris_de(cuadro_de("vtest.avi", 0), sd)},
        {"vtest 400", gris_de(cuadro_de("vtest.avi", 400), sd)},
        {"tree 30", gris_de(cuadro_de("tree.avi", 30), sd)},
        {"Megamind 200", gris_de(cuadro_de("Megamind.avi", 200), sd)},
        {"messi 320x180", gris_de(messi, sd)},
        {"messi whole", messi_gris},
        {"drawn faces", caras_dibujadas(sd)},
        {"drawn faces, odd size", caras_dibujadas(cv::Size(203, 77))},
        {"exactly the window", caras_dibujadas(cv::Size(24, 24))},
        {"a window and a bit", messi_gris(cv::Rect(200, 40, 27, 25)).clone()},
        {"narrower than the window", cv::Mat(60, 23, CV_8UC1, cv::Scalar(128))},
        {"shorter than the window", cv::Mat(23, 60, CV_8UC1, cv::Scalar(128))},
        {"flat", cv::Mat(sd, CV_8UC1, cv::Scalar(117))},
        {"view into a larger frame", grande(cv::Rect(101, 33, 321, 181))},
    };
    // Widths through two runs of eight windows, at both column steps: rows that end part way into a run.
    for (int ancho = 38; ancho <= 57; ++ancho) {
        casos.push_back({"messi crop " + std::to_string(ancho) + " wide",
                         messi_gris(cv::Rect(180, 20, ancho, 64)).clone()});
    }
    std::size_t caras = 0, ventanas = 0;
    for (const bool sin_avx2 : {false, true}) {
        vion::plataforma::avx2_apagado(sin_avx2);
        for (const auto& c : casos) {
            SCOPED_TRACE(c.nombre + (sin_avx2 ? " (SSE2)" : " (AVX2 where there)"));
            // OpenCV skips its grouping with no neighbours asked for, and clips its windows to the image.
            std::vector<cv::Rect> suyas, mias;
            opencv.detectMultiScale(c.gris, suyas, 1.1, 0, 0, cv::Size(15, 15));
            nuestra->candidatas(c.gris, 1.1, cv::Size(15, 15), mias);
            EXPECT_EQ(ordenadas(recortadas(mias, c.gris.size())), ordenadas(suyas));
            ventanas += mias.size();

            // With reject levels asked for, OpenCV gives the windows found with the sum of their last stage:
            // those sums must be ours to the bit.
            {
                std::vector<cv::Rect> todas;
                std::vector<int> niveles;
                std::vector<double> pesos;
                opencv.detectMultiScale(c.gris, todas, niveles, pesos, 1.1, 0, 0, cv::Size(15, 15), cv::Size(), true);
                std::vector<rs::CascadaCaras::Evaluada> evaluadas;
                nuestra->candidatas(c.gris, 1.1, cv::Size(15, 15), mias, &evaluadas);
                std::map<std::tuple<int, int, int, int>, std::pair<bool, double>> nuestras;
                for (const auto& e : evaluadas) {
                    const cv::Rect r = e.caja & cv::Rect(cv::Point(), c.gris.size());
                    if (r.area() > 0) nuestras[{r.x, r.y, r.width, r.height}] = {e.plana, e.suma};
                }
                ASSERT_EQ(todas.size(), pesos.size());
                EXPECT_EQ(recortadas(mias, c.gris.size()).size(), todas.size());
                int distintas = 0;
                for (std::size_t i = 0; i < todas.size(); ++i) {
                    const auto it = nuestras.find({todas[i].x, todas[i].y, todas[i].width, todas[i].height});
                    if (it == nuestras.end() || (!it->second.first && it->second.second != pesos[i])) ++distintas;
                }
                EXPECT_EQ(distintas, 0) << "of " << todas.size() << " windows";
            }

            for (const auto& [escala, vecinos] : {std::pair{1.1, 3}, std::pair{1.25, 1}}) {
                std::vector<cv::Rect> esperadas;
                opencv.detectMultiScale(c.gris, esperadas, escala, vecinos, 0, cv::Size(15, 15));
                const std::vector<cv::Rect> halladas = nuestra->buscar(c.gris, escala, vecinos, cv::Size(15, 15));
                EXPECT_EQ(ordenadas(halladas), ordenadas(esperadas)) << "scale " << escala;
                caras += halladas.size();
            }
        }
    }
    vion::plataforma::avx2_apagado(false);
    // The table must reach the later stages and the grouping, not only windows that die at once.
    EXPECT_GT(ventanas, 100u) << ventanas;
    EXPECT_GT(caras, 4u) << caras;
    std::cout << ventanas << " windows, " << caras << " faces\n";
}

TEST(CascadaCaras, OtrasCascadas) {
    EXPECT_FALSE(rs::CascadaCaras::leer("/nonexistent/cascade.xml").has_value());
    // LBP features, tilted rectangles, trees of two splits and the old file format are left to OpenCV.
    const std::filesystem::path dir = rs::ruta_cascada_caras().parent_path();
    for (const char* f : {"../lbpcascades/lbpcascade_frontalface.xml", "haarcascade_frontalcatface_extended.xml",
                          "haarcascade_lefteye_2splits.xml", "haarcascade_licence_plate_rus_16stages.xml"}) {
        EXPECT_FALSE(rs::CascadaCaras::leer(dir / f).has_value()) << f;
    }
    // Other cascades of upright Haar stumps are searched here, with OpenCV's answer; one with a weight that is
    // not an integer (read as floats, not as integer sums) among them.
    std::string texto;
    {
        std::ifstream f(rs::ruta_cascada_caras());
        texto.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    const std::string rect = "6 7 12 3 3.</_>";
    const std::size_t en = texto.find(rect);
    ASSERT_NE(en, std::string::npos);
    texto.replace(en, rect.size(), "6 7 12 3 2.75</_>");
    const std::filesystem::path fraccion =
        std::filesystem::temp_directory_path() / ("cascada_fraccion_" + std::to_string(::getpid()) + ".xml");
    {
        std::ofstream f(fraccion);
        f << texto;
    }
    const cv::Mat messi = gris_de(cv::imread(kDatos + "messi5.jpg"), {});
    const cv::Mat vtest = gris_de(cuadro_de("vtest.avi", 0), cv::Size(320, 180));
    for (const std::filesystem::path& f : {dir / "haarcascade_frontalface_alt.xml", dir / "haarcascade_frontalcatface.xml",
                                           dir / "haarcascade_eye.xml", fraccion}) {
        SCOPED_TRACE(f.string());
        const auto nuestra = rs::CascadaCaras::leer(f);
        ASSERT_TRUE(nuestra.has_value());
        cv::CascadeClassifier opencv(f.string());
        for (const bool sin_avx2 : {false, true}) {
            vion::plataforma::avx2_apagado(sin_avx2);
            for (const cv::Mat& g : {messi, vtest}) {
                std::vector<cv::Rect> esperadas;
                opencv.detectMultiScale(g, esperadas, 1.1, 0, 0, cv::Size(15, 15));
                std::vector<cv::Rect> mias;
                nuestra->candidatas(g, 1.1, cv::Size(15, 15), mias);
                EXPECT_EQ(ordenadas(recortadas(mias, g.size())), ordenadas(esperadas)) << (sin_avx2 ? "SSE2" : "");
            }
        }
        vion::plataforma::avx2_apagado(false);
    }
    std::filesystem::remove(fraccion);
}

TEST(CascadaCaras, DetectarCarasDaLaCuentaDeOpenCV) {
    const cv::Mat g = gris_de(cv::imread(kDatos + "messi5.jpg"), cv::Size(320, 180));
    cv::CascadeClassifier opencv = rs::cargar_cascada_caras();
    std::vector<cv::Rect> esperadas;
    opencv.detectMultiScale(g, esperadas, 1.1, 3, 0, cv::Size(15, 15));
    EXPECT_EQ(ordenadas(rs::caras_sin_confirmar(g)), ordenadas(esperadas));
    // Its one hit lies in the blurred crowd behind the player (his face is under 15 px here): not confirmed.
    ASSERT_EQ(esperadas.size(), 1u);
    EXPECT_TRUE(rs::detectar_caras(g).empty());
}

TEST(CascadaCaras, SoloCuentanLasCarasQueSeSostienen) {
    // Every frame of the tree in the wind, as the analysis counts faces (grey, 320x180): the first cascade finds a
    // face in its leaves at least once; none holds up.
    cv::VideoCapture cap(kDatos + "tree.avi");
    ASSERT_TRUE(cap.isOpened());
    int hojas = 0, cuadros = 0;
    for (cv::Mat f; cap.read(f); ++cuadros) {
        const cv::Mat g = gris_de(f, cv::Size(320, 180));
        hojas += static_cast<int>(rs::caras_sin_confirmar(g).size());
        EXPECT_TRUE(rs::detectar_caras(g).empty()) << "tree.avi frame " << cuadros;
    }
    EXPECT_GT(cuadros, 50);
    EXPECT_GE(hojas, 1);
    // Textured pictures with nobody, in their four turns.
    for (const char* foto : {"board.jpg", "building.jpg"}) {
        const cv::Mat g = gris_de(cv::imread(kDatos + foto), cv::Size(320, 180));
        for (const int giro : {-1, static_cast<int>(cv::ROTATE_90_CLOCKWISE), static_cast<int>(cv::ROTATE_180),
                               static_cast<int>(cv::ROTATE_90_COUNTERCLOCKWISE)}) {
            cv::Mat girada = g;
            if (giro >= 0) cv::rotate(g, girada, giro);
            EXPECT_TRUE(rs::detectar_caras(girada).empty()) << foto << " turn " << giro;
        }
    }
    // The trailer's close-ups keep their faces.
    for (const int n : {40, 120, 200}) {
        const cv::Mat g = gris_de(cuadro_de("Megamind.avi", n), cv::Size(320, 180));
        const auto caras = rs::detectar_caras(g);
        EXPECT_EQ(caras.size(), rs::caras_sin_confirmar(g).size()) << "Megamind.avi frame " << n;
        EXPECT_GE(caras.size(), 1u) << "Megamind.avi frame " << n;
    }
}

TEST(CascadaCaras, ReduccionComoLaDeOpenCV) {
    // Every size the search asks for from pictures of several sizes, noise and a photo, views into larger ones,
    // and sizes that are not the search's (larger, one row, half of each side).
    cv::RNG rng(11);
    const cv::Mat messi = gris_de(cv::imread(kDatos + "messi5.jpg"), {});
    std::vector<cv::Mat> origenes;
    for (const cv::Size t : {cv::Size(320, 180), cv::Size(203, 77), cv::Size(27, 25), cv::Size(641, 359)}) {
        cv::Mat ruido(t, CV_8UC1);
        rng.fill(ruido, cv::RNG::UNIFORM, 0, 256);
        origenes.push_back(ruido);
    }
    origenes.push_back(messi);
    origenes.push_back(messi(cv::Rect(33, 17, 301, 211)));
    int distintas = 0, vistas = 0;
    for (const cv::Mat& o : origenes) {
        std::vector<cv::Size> destinos = {cv::Size(o.cols + 7, o.rows + 3), cv::Size(o.cols / 2, o.rows / 2),
                                          cv::Size(o.cols, 1), cv::Size(1, o.rows)};
        for (double f = 1.0; cvRound(o.cols / f) >= 2 && cvRound(o.rows / f) >= 2; f *= 1.1) {
            destinos.emplace_back(cvRound(o.cols / f), cvRound(o.rows / f));
        }
        for (const cv::Size d : destinos) {
            cv::Mat suya, mia(d, CV_8UC1);
            cv::resize(o, suya, d, 0, 0, cv::INTER_LINEAR_EXACT);
            rs::detail::reducir(o, mia);
            ++vistas;
            if (cv::norm(suya, mia, cv::NORM_INF) != 0) {
                ++distintas;
                ADD_FAILURE() << o.size() << " -> " << d;
            }
        }
    }
    EXPECT_EQ(distintas, 0) << "of " << vistas;
}
