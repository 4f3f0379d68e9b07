// People found per frame against a count made by looking at the frames, and false boxes on frames with nobody in
// them, at the analysis's threshold (`detr_threshold`): by the HOG pyramid alone (the built-in detector before
// small people were sought) and by the detector as it is (its enlarged levels too). The empty frames are searched in
// their four turns, as the orientation vote searches them.
//
//   bench_personas_recuento [margenes]
//
// Then the faces on the same pictures as the analysis counts them (grey, 320x180): the frontal cascade's hits alone
// and those a second cascade confirms, on the frames with people and on the empty ones in their four turns.
//
// With `margenes` it also prints the enlarged's own grouped hits on every frame (their margins, heights and
// places), the figures its calibration was fitted on. Prints one row a frame and the totals: recall (found of
// counted, a box counted at most once per person) and false boxes per empty frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "comun.h"
#include "core/config.h"
#include "fixtures/fixtures.h"
#include "analysis/rushscan/calidad.h"
#include "layers/detector/ventanas.h"

using namespace vion;

namespace {

const std::string DATOS = "/usr/share/doc/opencv-doc/examples/data/";

cv::Mat cuadro(const std::string& clip, int n) {
    cv::VideoCapture cap(DATOS + clip);
    cv::Mat m;
    for (int k = 0; k <= n && cap.read(m); ++k) {
    }
    if (!m.empty()) cv::cvtColor(m, m, cv::COLOR_BGR2RGB);
    return m;
}

cv::Mat foto(const std::string& ruta) {
    cv::Mat m = cv::imread(ruta);
    if (!m.empty()) cv::cvtColor(m, m, cv::COLOR_BGR2RGB);
    return m;
}

cv::Mat sintetica(const std::string& nombre, const std::string& fuente) {
    return foto(fixtures::hacer("recuento_" + nombre + ".png",
                                {"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i", fuente, "-frames:v",
                                 "1", "{salida}"}));
}

// The picture as a 1280x720 camera copy of it.
cv::Mat a_720(const cv::Mat& m) {
    cv::Mat g;
    if (!m.empty()) cv::resize(m, g, cv::Size(1280, 720), 0, 0, cv::INTER_LINEAR);
    return g;
}

struct Con {
    std::string nombre;
    cv::Mat rgb;
    int a_ojo;  // people at least about 50 px tall, counted by looking at the frame
};

cv::Mat girar(const cv::Mat& m, int i) {
    static const int codigos[] = {-1, cv::ROTATE_90_CLOCKWISE, cv::ROTATE_90_COUNTERCLOCKWISE, cv::ROTATE_180};
    if (codigos[i] < 0) return m;
    cv::Mat g;
    cv::rotate(m, g, codigos[i]);
    return g;
}

// The margin of an enlarged level's hit, from its confidence.
double margen_de(const detector::Deteccion& x) {
    const double p = std::clamp(static_cast<double>(x.confidence), 1e-9, 1 - 1e-9);
    return (std::log(p / (1 - p)) - detector::HOG_AMPLIADO_DESPLAZAMIENTO) / detector::HOG_AMPLIADO_ESCALA;
}

}  // namespace

int main(int argc, char** argv) {
    const bool margenes = argc > 1 && std::string(argv[1]) == "margenes";
    const double umbral = config::SPEAKER.detr_threshold;
    cv::HOGDescriptor grande;
    grande.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());

    // Counted by eye: every person whose figure stands about 50 px or more (the far walker at vtest's top left,
    // about 25 px, is left out); the close-ups of the trailer are people too, whom a whole-body model cannot see.
    std::vector<Con> con = {
        {"vtest 100", cuadro("vtest.avi", 100), 6}, {"vtest 300", cuadro("vtest.avi", 300), 6},
        {"vtest 500", cuadro("vtest.avi", 500), 4}, {"vtest 700", cuadro("vtest.avi", 700), 8},
        {"Megamind 40", cuadro("Megamind.avi", 40), 2}, {"Megamind 120", cuadro("Megamind.avi", 120), 2},
        {"Megamind 200", cuadro("Megamind.avi", 200), 1}, {"Megamind_bugy 80", cuadro("Megamind_bugy.avi", 80), 2},
    };
    std::vector<std::pair<std::string, cv::Mat>> vacias = {
        {"tree 30", cuadro("tree.avi", 30)},
        {"tree 10", cuadro("tree.avi", 10)},
        {"tree 50", cuadro("tree.avi", 50)},
        {"tree 65", cuadro("tree.avi", 65)},
        {"tree 30 at 1280x720", a_720(cuadro("tree.avi", 30))},
        {"tree 60 at 1280x720", a_720(cuadro("tree.avi", 60))},
        {"Megamind 0 (black)", cuadro("Megamind.avi", 0)},
        {"sky", sintetica("cielo", "gradients=s=1280x720:c0=0x4a7fc0:c1=0xdce9f5:x0=0:y0=0:x1=0:y1=720,"
                                   "noise=alls=8:allf=t")},
        {"wall", sintetica("pared", "color=c=0xb09070:s=1280x720,noise=alls=24:allf=t")},
        {"building.jpg", foto(DATOS + "building.jpg")},
        {"home.jpg", foto(DATOS + "home.jpg")},
        {"testsrc2", sintetica("testsrc2", "testsrc2=s=640x360")},
        {"board.jpg", foto(DATOS + "board.jpg")},
    };
    for (const auto& c : con)
        if (c.rgb.empty()) {
            std::printf("%s: missing (opencv-doc)\n", c.nombre.c_str());
            return 1;
        }

    // Boxes that stand for a counted person: upright (taller than wide); more than the count are false.
    auto de_pie = [](const detector::Detecciones& d) {
        int n = 0;
        for (const auto& x : d) n += (x.y2 - x.y1) > (x.x2 - x.x1);
        return n;
    };
    std::printf("threshold %.2f\n%-20s %6s %8s %8s\n", umbral, "frame", "by eye", "before", "after");
    int contadas = 0, antes = 0, despues = 0, sobra_antes = 0, sobra_despues = 0;
    double s_antes = 0, s_despues = 0;
    for (const auto& c : con) {
        detector::Detecciones a, d;
        s_antes += banco::segundos([&] { a = detector::predecir_hog(grande, c.rgb, umbral, false); });
        s_despues += banco::segundos([&] { d = detector::predecir_hog(grande, c.rgb, umbral, false, true); });
        const int na = de_pie(a), nd = de_pie(d);
        std::printf("%-20s %6d %8d %8d\n", c.nombre.c_str(), c.a_ojo, na, nd);
        contadas += c.a_ojo;
        antes += std::min(na, c.a_ojo);
        despues += std::min(nd, c.a_ojo);
        sobra_antes += std::max(0, na - c.a_ojo);
        sobra_despues += std::max(0, nd - c.a_ojo);
        if (margenes) {
            for (const auto& x : detector::predecir_hog_ampliado(grande, c.rgb, std::nullopt, false))
                std::printf("    enlarged: margin %.3f, %3.0f px tall at (%.0f, %.0f)\n", margen_de(x), x.y2 - x.y1, x.x1,
                            x.y1);
        }
    }
    std::printf("recall: before %d of %d (%.0f %%), after %d of %d (%.0f %%); boxes over the count: before %d, after "
                "%d\n",
                antes, contadas, 100.0 * antes / contadas, despues, contadas, 100.0 * despues / contadas, sobra_antes,
                sobra_despues);
    int falsas_antes = 0, falsas_despues = 0, vistas = 0;
    for (const auto& [nombre, rgb] : vacias) {
        if (rgb.empty()) {
            std::printf("%s: missing\n", nombre.c_str());
            return 1;
        }
        int fa = 0, fd = 0;
        for (int i = 0; i < 4; ++i) {
            const cv::Mat g = girar(rgb, i);
            fa += static_cast<int>(detector::predecir_hog(grande, g, umbral, false).size());
            fd += static_cast<int>(detector::predecir_hog(grande, g, umbral, false, true).size());
            ++vistas;
            if (margenes) {
                for (const auto& x : detector::predecir_hog_ampliado(grande, g, std::nullopt, false))
                    std::printf("    %s turn %d enlarged: margin %.3f, %3.0f px tall\n", nombre.c_str(), i, margen_de(x),
                                x.y2 - x.y1);
            }
        }
        std::printf("%-20s empty, 4 turns: before %d false, after %d false\n", nombre.c_str(), fa, fd);
        falsas_antes += fa;
        falsas_despues += fd;
    }
    std::printf("false boxes per empty frame: before %.3f, after %.3f (%d frames)\n",
                static_cast<double>(falsas_antes) / vistas, static_cast<double>(falsas_despues) / vistas, vistas);
    // The walkers turned (lying): every box the orientation vote's threshold passes would score a wrong turn.
    int tumbadas_antes = 0, tumbadas_despues = 0, giradas = 0;
    for (const auto& c : con) {
        if (c.nombre.rfind("vtest", 0) != 0) continue;
        for (int i = 1; i < 4; ++i) {
            const cv::Mat g = girar(c.rgb, i);
            tumbadas_antes += static_cast<int>(detector::predecir_hog(grande, g, umbral, false).size());
            tumbadas_despues += static_cast<int>(detector::predecir_hog(grande, g, umbral, false, true).size());
            ++giradas;
            if (margenes) {
                for (const auto& x : detector::predecir_hog_ampliado(grande, g, std::nullopt, false))
                    std::printf("    %s turn %d (lying) enlarged: margin %.3f, %3.0f px tall\n", c.nombre.c_str(), i,
                                margen_de(x), x.y2 - x.y1);
            }
        }
    }
    std::printf("boxes per frame of people lying (vtest turned): before %.3f, after %.3f (%d frames)\n",
                static_cast<double>(tumbadas_antes) / giradas, static_cast<double>(tumbadas_despues) / giradas,
                giradas);
    std::printf("seconds a frame with people: before %.3f, after %.3f (ratio %.2f)\n", s_antes / con.size(),
                s_despues / con.size(), s_despues / s_antes);

    // Faces as the analysis counts them: on the grey picture shrunk to 320x180.
    auto gris_sd = [](const cv::Mat& rgb) {
        cv::Mat g, chica;
        cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
        cv::resize(g, chica, cv::Size(320, 180), 0, 0, cv::INTER_AREA);
        return chica;
    };
    std::printf("\n%-20s %10s %10s\n", "faces", "one", "confirmed");
    for (const auto& c : con) {
        const cv::Mat g = gris_sd(c.rgb);
        std::printf("%-20s %10zu %10zu\n", c.nombre.c_str(), rushscan::caras_sin_confirmar(g).size(),
                    rushscan::detectar_caras(g).size());
    }
    int caras_una = 0, caras_dos = 0, vistas_caras = 0;
    std::vector<std::pair<std::string, cv::Mat>> sin_caras = vacias;
    for (const auto& c : con)
        if (c.nombre.rfind("vtest", 0) == 0) sin_caras.emplace_back(c.nombre + " (far walkers)", c.rgb);
    for (const auto& [nombre, rgb] : sin_caras) {
        int una = 0, dos = 0;
        for (int i = 0; i < 4; ++i) {
            const cv::Mat g = gris_sd(girar(rgb, i));
            una += static_cast<int>(rushscan::caras_sin_confirmar(g).size());
            dos += static_cast<int>(rushscan::detectar_caras(g).size());
            ++vistas_caras;
        }
        std::printf("%-28s 4 turns: %d by one cascade, %d confirmed\n", nombre.c_str(), una, dos);
        caras_una += una;
        caras_dos += dos;
    }
    std::printf("false faces per picture without a face (%d): one cascade %.3f, confirmed %.3f\n", vistas_caras,
                static_cast<double>(caras_una) / vistas_caras, static_cast<double>(caras_dos) / vistas_caras);
    // Whole clips, every frame, upright and in their three other turns (shrunk to 320x180 first, as the photos'
    // turns of a camera copy): the tree has no face, the trailer's close-ups have theirs.
    for (const char* clip : {"tree.avi", "Megamind.avi", "Megamind_bugy.avi"}) {
        cv::VideoCapture cap(DATOS + clip);
        int cuadros = 0, con_una = 0, con_dos = 0, giradas_una = 0, giradas_dos = 0;
        for (cv::Mat f; cap.read(f); ++cuadros) {
            cv::cvtColor(f, f, cv::COLOR_BGR2RGB);
            const cv::Mat g = gris_sd(f);
            con_una += !rushscan::caras_sin_confirmar(g).empty();
            con_dos += !rushscan::detectar_caras(g).empty();
            for (const int giro : {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180, cv::ROTATE_90_COUNTERCLOCKWISE}) {
                cv::Mat r;
                cv::rotate(g, r, giro);
                giradas_una += static_cast<int>(rushscan::caras_sin_confirmar(r).size());
                giradas_dos += static_cast<int>(rushscan::detectar_caras(r).size());
            }
        }
        std::printf("%-18s %3d frames: with a face %3d by one cascade, %3d confirmed; faces in its turns %3d, %3d "
                    "confirmed\n",
                    clip, cuadros, con_una, con_dos, giradas_una, giradas_dos);
    }
    return 0;
}
