// The built-in people search alone, on one thread: our window search against OpenCV's detect on the same frames
// (OpenCV's sample clips at their own size, and the walkers' frame as a 1280x720 view), whole searches through the
// pyramid, grouping included. Also the levels and their gradient alone over the same pyramid, by OpenCV's resize
// and computeGradient (the OpenCV search's) and by ours (our search's, where the machine has AVX2 and FMA).
//
//   bench_detector_personas [rounds=3] [ours|opencv: time only that search, for a profiler]
//
// Prints each image's seconds a search by either, and the ratio (goal: well under 1; the answers are the same).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "comun.h"
#include "layers/detector/ventanas.h"

using namespace vion;

namespace {

cv::Mat cuadro(const std::string& clip, int n) {
    cv::VideoCapture cap("/usr/share/doc/opencv-doc/examples/data/" + clip);
    cv::Mat m;
    for (int k = 0; k <= n && cap.read(m); ++k) {
    }
    if (!m.empty()) cv::cvtColor(m, m, cv::COLOR_BGR2RGB);
    return m;
}

double gradiente_de_la_piramide(const cv::HOGDescriptor& hog, const cv::Mat& img) {
    return banco::segundos([&] {
        cv::Mat g, a, chica;
        for (double e = 1.0; cvRound(img.cols / e) >= hog.winSize.width && cvRound(img.rows / e) >= hog.winSize.height;
             e *= 1.05) {
            cv::resize(img, chica, cv::Size(cvRound(img.cols / e), cvRound(img.rows / e)), 0, 0,
                       cv::INTER_LINEAR_EXACT);
            hog.computeGradient(chica, g, a, cv::Size(), cv::Size());
        }
    });
}

double nuestro_gradiente_de_la_piramide(const cv::HOGDescriptor& hog, const cv::Mat& img) {
    return banco::segundos([&] {
        std::vector<float> a0(static_cast<std::size_t>(img.cols) + 64), a1(a0.size());
        std::vector<std::int32_t> h0(a0.size()), h1(a0.size());
        for (double e = 1.0; cvRound(img.cols / e) >= hog.winSize.width && cvRound(img.rows / e) >= hog.winSize.height;
             e *= 1.05) {
            // As the search makes a level: on the way, from the image.
            const cv::Size lado(cvRound(img.cols / e), cvRound(img.rows / e));
            if (!detector::Gradiente::posible(hog, img.type(), lado.width)) continue;
            detector::Gradiente g;
            g.empezar(hog, img, lado);
            const int qp = (lado.width + 7) / 8;
            for (int y = 0; y < lado.height; ++y) g.fila_en_fases(y, qp, a0.data(), a1.data(), h0.data(), h1.data());
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string solo = argc > 2 ? argv[2] : "";
    cv::setNumThreads(1);
    cv::HOGDescriptor hog;
    hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    std::vector<std::pair<std::string, cv::Mat>> imagenes = {
        {"vtest.avi", cuadro("vtest.avi", 200)}, {"tree.avi", cuadro("tree.avi", 30)},
        {"Megamind.avi", cuadro("Megamind.avi", 200)}};
    cv::Mat grande;
    cv::resize(imagenes[0].second, grande, cv::Size(1280, 720), 0, 0, cv::INTER_LINEAR);
    imagenes.emplace_back("vtest 1280x720", grande);
    double total_suya = 0, total_nuestra = 0;
    for (const auto& [nombre, img] : imagenes) {
        if (img.empty()) {
            std::printf("%s: missing (opencv-doc)\n", nombre.c_str());
            return 1;
        }
        std::vector<double> suya, nuestra, grad, nuestro_grad;
        std::size_t n1 = 0, n2 = 0;
        for (int r = 0; r < rondas; ++r) {
            suya.push_back(solo == "ours" ? 1.0 : banco::segundos([&, &img = img] {
                n1 = detector::predecir_hog(hog, img, std::nullopt, true).size();
            }));
            nuestra.push_back(solo == "opencv" ? 1.0 : banco::segundos([&, &img = img] {
                n2 = detector::predecir_hog(hog, img, std::nullopt, false).size();
            }));
            grad.push_back(solo.empty() ? gradiente_de_la_piramide(hog, img) : 0.0);
            nuestro_grad.push_back(solo.empty() ? nuestro_gradiente_de_la_piramide(hog, img) : 0.0);
        }
        std::sort(nuestro_grad.begin(), nuestro_grad.end());
        std::sort(suya.begin(), suya.end());
        std::sort(nuestra.begin(), nuestra.end());
        std::sort(grad.begin(), grad.end());
        const double s = suya[suya.size() / 2], o = nuestra[nuestra.size() / 2], gr = grad[grad.size() / 2],
                     ngr = nuestro_grad[nuestro_grad.size() / 2];
        total_suya += s;
        total_nuestra += o;
        std::printf("%-16s %4dx%-4d OpenCV %.3f s, ours %.3f s: ratio %.2f (levels and gradient alone: OpenCV's "
                    "%.3f s, ours %.3f s); %zu / %zu people\n",
                    nombre.c_str(), img.cols, img.rows, s, o, o / s, gr, ngr, n1, n2);
    }
    std::printf("all: OpenCV %.3f s, ours %.3f s: ratio %.2f\n", total_suya, total_nuestra, total_nuestra / total_suya);
    return 0;
}
