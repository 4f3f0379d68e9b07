// The day anchoring's two heavy steps against their floors: the correlation votes of two cameras of 40 clips in a
// one-hour recording, over a bare 4 kHz decode of the recording and of the clips; the normalised correlation of a
// five-minute envelope along a 24-hour day trace at 50 values per second, over the per-shift loop on the first
// hour, scaled to the whole day.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "audio/soundbench/interno.h"
#include "comun.h"

using namespace vion;
namespace fs = std::filesystem;

namespace {

// Pearson correlation of `y` with the window of `x` at each shift, recomputed from scratch.
std::vector<double> ncc_ingenua(const std::vector<double>& x, const std::vector<double>& y, std::size_t desplazamientos) {
    const std::size_t m = y.size();
    double my = 0.0;
    for (double v : y) my += v;
    my /= static_cast<double>(m);
    double sy = 0.0;
    for (double v : y) sy += (v - my) * (v - my);
    std::vector<double> r(desplazamientos);
    for (std::size_t k = 0; k < desplazamientos; ++k) {
        double mx = 0.0;
        for (std::size_t j = 0; j < m; ++j) mx += x[k + j];
        mx /= static_cast<double>(m);
        double sxy = 0.0, sx = 0.0;
        for (std::size_t j = 0; j < m; ++j) {
            const double d = x[k + j] - mx;
            sxy += d * (y[j] - my);
            sx += d * d;
        }
        r[k] = sx > 0 && sy > 0 ? sxy / std::sqrt(sx * sy) : 0.0;
    }
    return r;
}

}  // namespace

int main() {
    const fs::path carpeta = fs::temp_directory_path() / ("bench_soundbench_votos_" + std::to_string(getpid()));
    fs::create_directories(carpeta);
    const std::string grabacion = (carpeta / "ZOOM0001.WAV").string();
    if (!banco::clip_generado(grabacion, {"-f", "lavfi", "-i",
                                          "anoisesrc=color=pink:sample_rate=16000:amplitude=0.4:seed=3:duration=3600",
                                          "-af", "volume='0.2+0.8*gt(sin(2*PI*1.3*t),0.3)':eval=frame", "-ac", "1"}))
        return 1;
    const double e0 = 1.7e9;
    std::vector<std::pair<std::string, soundbench::ClipGcc>> clips;
    std::vector<std::string> archivos = {grabacion};
    for (int cam = 0; cam < 2; ++cam)
        for (int i = 0; i < 40; ++i) {
            const double ini = 40.0 + 85.0 * i + 20.0 * cam, dur = 30.0 + (i * 7 + cam * 3) % 31;
            const std::string c = (carpeta / ("C" + std::to_string(cam) + "_" + std::to_string(i) + ".m4a")).string();
            if (!banco::clip_generado(c, {"-ss", std::to_string(ini), "-t", std::to_string(dur), "-i", grabacion, "-c:a",
                                          "aac", "-ar", "48000"}))
                return 1;
            clips.emplace_back(c, soundbench::ClipGcc{e0 + ini, dur, herramientas::Valor(cam), 1.0});
            archivos.push_back(c);
        }

    const double bare = banco::segundos([&] {
        for (const auto& a : archivos) soundbench::pcm(a, 0.0, std::nullopt, soundbench::SR_GCC);
    });
    herramientas::Valor r;
    const double t = banco::segundos([&] {
        const auto pro = soundbench::pcm(grabacion, 0.0, std::nullopt, soundbench::SR_GCC);
        soundbench::CacheCamaras cache;
        r = soundbench::anclar_por_gcc(
            pro, clips, [&](const std::string& c) { return soundbench::pcm_de_camara(c, soundbench::SR_GCC, &cache); });
    });
    std::printf("votes: %s of %s, epoch off by %.4f s\n", herramientas::str(r["votos"]).c_str(),
                herramientas::str(r["de"]).c_str(), r["epoch"].numero_o(0.0) - e0);
    std::printf("bare 4 kHz decode of the recording and 80 clips: %.3f s\n", bare);
    std::printf("anclar_por_gcc, 1 h with 2 x 40 clips (its decodes included): %.3f s (ratio to bare %.2f)\n", t,
                t / bare);
    fs::remove_all(carpeta);

    // 24 hours at 50 values per second against a 5-minute envelope.
    std::mt19937 g(7);
    std::normal_distribution<double> n(0.0, 1.0);
    std::vector<double> dia(24 * 3600 * 50), plantilla(300 * 50);
    for (auto& v : dia) v = n(g);
    for (std::size_t j = 0; j < plantilla.size(); ++j) plantilla[j] = dia[5'000'000 % dia.size() + j] + 0.3 * n(g);
    std::vector<double> rapida;
    const double t_ncc = banco::segundos([&] { rapida = soundbench::ncc_normalizada(dia, plantilla); });
    const std::size_t hora = 3600 * 50 - plantilla.size() + 1;
    const double t_hora = banco::segundos([&] { ncc_ingenua(dia, plantilla, hora); });
    const double t_ingenua = t_hora * static_cast<double>(rapida.size()) / static_cast<double>(hora);
    std::printf("ncc_normalizada, 24 h at 50/s: %.3f s; per-shift loop %.3f s on the first hour, %.1f s scaled "
                "(ratio %.4f)\n",
                t_ncc, t_hora, t_ingenua, t_ncc / t_ingenua);
    return 0;
}
