// The face search alone, on one thread: our search against OpenCV's CascadeClassifier::detectMultiScale with the
// stock frontal-face cascade, on the sample clips' frames at 320x180 (the size the analysis counts faces at) and a
// photo with faces, with the analysis's settings (scale 1.1, 3 neighbours, 15 x 15 at least).
//
//   bench_cascada_caras [rounds=3] [ours|opencv: time only that search, for a profiler]
//
// Prints each image set's seconds by either search and the ratio (goal: well under 1; the answers are the same).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include "analysis/rushscan/cascada_caras.h"
#include "analysis/rushscan/interno.h"
#include "comun.h"

using namespace vion;

namespace {

const std::string kDatos = "/usr/share/doc/opencv-doc/examples/data/";

cv::Mat gris_sd(const cv::Mat& bgr) {
    cv::Mat g, chica;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    cv::resize(g, chica, cv::Size(320, 180), 0, 0, cv::INTER_AREA);
    return chica;
}

// Every `cada`-th frame of a clip, up to `n` of them.
std::vector<cv::Mat> cuadros(const std::string& clip, int cada, int n) {
    std::vector<cv::Mat> v;
    cv::VideoCapture cap(kDatos + clip);
    cv::Mat m;
    for (int k = 0; static_cast<int>(v.size()) < n && cap.read(m); ++k) {
        if (k % cada == 0) v.push_back(gris_sd(m));
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    const int rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string solo = argc > 2 ? argv[2] : "";
    cv::setNumThreads(1);
    const auto nuestra = rushscan::CascadaCaras::leer(rushscan::ruta_cascada_caras());
    if (!nuestra) {
        std::printf("the stock face cascade is missing or not one our search runs\n");
        return 1;
    }
    cv::CascadeClassifier suya = rushscan::cargar_cascada_caras();
    const cv::Mat messi = cv::imread(kDatos + "messi5.jpg");
    const std::vector<std::pair<std::string, std::vector<cv::Mat>>> juegos = {
        {"vtest x20", cuadros("vtest.avi", 40, 20)},
        {"tree x10", cuadros("tree.avi", 10, 10)},
        {"Megamind x20", cuadros("Megamind.avi", 12, 20)},
        {"messi5 x10", std::vector<cv::Mat>(10, messi.empty() ? cv::Mat() : gris_sd(messi))},
    };
    double total_suya = 0, total_nuestra = 0;
    for (const auto& [nombre, imgs] : juegos) {
        if (imgs.empty() || imgs[0].empty()) {
            std::printf("%s: missing (opencv-doc)\n", nombre.c_str());
            return 1;
        }
        std::vector<double> ts, tn;
        std::size_t n1 = 0, n2 = 0;
        for (int r = 0; r < rondas; ++r) {
            ts.push_back(solo == "ours" ? 1.0 : banco::segundos([&, &imgs = imgs] {
                n1 = 0;
                std::vector<cv::Rect> cajas;
                for (const cv::Mat& g : imgs) {
                    suya.detectMultiScale(g, cajas, 1.1, 3, 0, cv::Size(15, 15));
                    n1 += cajas.size();
                }
            }));
            tn.push_back(solo == "opencv" ? 1.0 : banco::segundos([&, &imgs = imgs] {
                n2 = 0;
                for (const cv::Mat& g : imgs) n2 += nuestra->buscar(g, 1.1, 3, cv::Size(15, 15)).size();
            }));
        }
        std::sort(ts.begin(), ts.end());
        std::sort(tn.begin(), tn.end());
        const double s = ts[ts.size() / 2], o = tn[tn.size() / 2];
        total_suya += s;
        total_nuestra += o;
        std::printf("%-14s OpenCV %.3f s, ours %.3f s: ratio %.2f; %zu / %zu faces\n", nombre.c_str(), s, o, o / s, n1,
                    n2);
    }
    std::printf("all: OpenCV %.3f s, ours %.3f s: ratio %.2f\n", total_suya, total_nuestra, total_nuestra / total_suya);
    return 0;
}
