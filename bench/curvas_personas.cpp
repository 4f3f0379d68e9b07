// Focus and people: the luma reader against the exact reader plus a grey conversion on 60 frames of a 4K clip,
// and the people stage's views per second with two detector threads against one (the built-in HOG detector).
// Usage: bench_curvas_personas [views, default 64]. The clip is made once into the system's temporary folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "core/plataforma.h"
#include "comun.h"

namespace fs = std::filesystem;
namespace cu = vion::curvas;

using vion::banco::segundos;

int main(int argc, char** argv) {
    const int vistas = argc > 1 ? std::atoi(argv[1]) : 64;
    fs::path dir = fs::temp_directory_path() / "corvelle-bench-personas";
    fs::create_directories(dir);
    std::string clip = (dir / "4k_60s.mp4").string();
    if (!vion::banco::clip_generado(clip, {"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30:duration=60", "-c:v",
                                           "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p"}))
        return 1;
    // 60 frames, one a second in the middle of each one-second group of pictures, as the focus reads the seconds
    // with people.
    cu::Indices idx;
    for (int i = 0; i < 60; ++i) idx.push_back(i * 30 + 15);
    std::size_t n_rapido = 0, n_exacto = 0;
    double rapido = segundos([&] {
        auto g = cu::_lumas(clip, idx, 30.0);
        while (g->siguiente()) ++n_rapido;
    });
    double exacto = segundos([&] {
        for (std::size_t i = 0; i < idx.size(); i += cu::TANDA) {
            cu::Indices t(idx.begin() + static_cast<std::ptrdiff_t>(i),
                          idx.begin() + static_cast<std::ptrdiff_t>(std::min(idx.size(), i + cu::TANDA)));
            for (const cv::Mat& f : vion::shotsense::frames_en_indices(clip, t, 30.0)) {
                cv::Mat g;
                cv::cvtColor(f, g, cv::COLOR_BGR2GRAY);
                ++n_exacto;
            }
        }
    });
    std::printf("luma reader: %zu frames in %.2f s; exact reader + grey: %zu frames in %.2f s; ratio %.2f\n",
                n_rapido, rapido, n_exacto, exacto, exacto / rapido);

    // The people stage on 640x360 views of the same clip.
    cv::VideoCapture cap(clip);
    std::vector<cv::Mat> imgs;
    cv::Mat f;
    for (int i = 0; i < 8 && cap.read(f); ++i) imgs.push_back(cu::_a_640(clip, f));
    auto medir = [&](int hilos) {
        std::string carpeta = cu::carpeta_temporal();
        fs::path sub = fs::path(carpeta) / "clip";
        fs::create_directories(sub);
        for (int k = 0; k < vistas; ++k)
            cv::imwrite((sub / cu::nombre_vista(k * 10)).string(), imgs[static_cast<std::size_t>(k) % imgs.size()]);
        cu::PersonasDeFondo st(carpeta, hilos);
        st.precalentar();
        double t = segundos([&] {
            st.clip(sub.string());
            auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(600);
            if (hilos >= 2)
                while (st.hechos.load() < vistas && std::chrono::steady_clock::now() < limite)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            else
                for (const auto& [l, m] : st.entrada("clip")->lotes) st._cajas(l, m, limite);
        });
        st.cerrar();
        return vistas / t;
    };
    double uno = medir(1);
    double dos = medir(2);
    std::printf("people stage: %.1f views/s with one thread, %.1f with two; ratio %.2f\n", uno, dos, dos / uno);
    return 0;
}
