// The day anchoring's two heavy steps against their floors: the correlation votes of two cameras of 40 clips in a
// one-hour recording, over a bare 4 kHz decode of the recording and of the clips; the same votes where a sound
// repeats (a jingle played ten times) and the other methods' place is wrong, so that every clip is searched over
// the whole file, on one thread and on the stage's threads, over a bare decode of the file; the normalised correlation of a
// five-minute envelope along a 24-hour day trace at 50 values per second, over the per-shift loop on the first
// hour, scaled to the whole day. `bench_soundbench_votos repeated` runs the repeated sound alone.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

// A mono WAV of 32-bit float samples at `fs`.
void wav(const fs::path& p, const std::vector<float>& x, int fs) {
    std::ofstream f(p, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const auto datos = static_cast<std::uint32_t>(x.size() * 4);
    f.write("RIFF", 4), u32(36 + datos), f.write("WAVEfmt ", 8), u32(16), u16(3), u16(1), u32(fs), u32(fs * 4);
    u16(4), u16(32), f.write("data", 4), u32(datos);
    f.write(reinterpret_cast<const char*>(x.data()), datos);
}

// One hour where a 20 s jingle sounds ten times over quiet noise; two cameras of eight 30 s clips, each on one of
// the jingles. The other methods put the recording 15 minutes off, so every clip is searched whole.
void sonido_repetido() {
    const int fs = soundbench::SR_GCC;
    const double e0 = 1.7e9, largo = 3600.0;
    std::mt19937 g(11);
    std::normal_distribution<float> d(0.0f, 0.2f);
    std::vector<float> ev(static_cast<std::size_t>(largo * fs)), jingle(static_cast<std::size_t>(20 * fs));
    for (auto& x : ev) x = 0.01f * d(g);
    for (auto& x : jingle) x = d(g);
    for (int k = 0; k < 10; ++k) {
        const auto i0 = static_cast<std::size_t>((100.0 + 340.0 * k) * fs);
        for (std::size_t j = 0; j < jingle.size(); ++j) ev[i0 + j] += jingle[j];
    }
    const fs::path carpeta = fs::temp_directory_path() / ("bench_soundbench_votos_jingle_" + std::to_string(getpid()));
    fs::create_directories(carpeta);
    const std::string ruta = (carpeta / "ZOOM0002.WAV").string();
    wav(ruta, ev, fs);
    std::map<std::string, std::shared_ptr<const std::vector<float>>> audio;
    std::vector<std::pair<std::string, soundbench::ClipGcc>> clips;
    for (int cam = 0; cam < 2; ++cam)
        for (int k = 0; k < 8; ++k) {
            const double ini = 100.0 + 340.0 * (k + cam) - 5.0;
            std::vector<float> v(static_cast<std::size_t>(30 * fs));
            for (std::size_t j = 0; j < v.size(); ++j) v[j] = ev[static_cast<std::size_t>(ini * fs) + j] + 0.02f * d(g);
            const std::string c = "cam" + std::to_string(cam) + "/" + std::to_string(k) + ".mp4";
            audio[c] = std::make_shared<const std::vector<float>>(std::move(v));
            clips.emplace_back(c, soundbench::ClipGcc{e0 + ini, 30.0, herramientas::Valor(cam), 1.0});
        }
    const auto cargar = [&audio](const std::string& c) { return audio.at(c); };
    const double bare = banco::segundos([&] { soundbench::pcm(ruta, 0.0, std::nullopt, fs); });
    std::string una;
    const char* previo = std::getenv("VION_WORKERS");
    const std::string guardado = previo ? previo : "";
    ::setenv("VION_WORKERS", "1", 1);
    const double t1 = banco::segundos([&] {
        una = herramientas::json_texto(soundbench::anclar_por_gcc(ruta, largo, {e0 + 900.0}, clips, cargar, fs));
    });
    if (previo) ::setenv("VION_WORKERS", guardado.c_str(), 1);
    else ::unsetenv("VION_WORKERS");
    int avances = 0;
    herramientas::Valor r;
    const double tn = banco::segundos([&] {
        r = soundbench::anclar_por_gcc(ruta, largo, {e0 + 900.0}, clips, cargar, fs, [&avances](double) { ++avances; });
    });
    std::printf("repeated sound, 1 h with 2 x 8 clips searched whole: votes %s of %s, epoch off by %.4f s, %s result "
                "on %d thread(s), %d progress reports\n",
                herramientas::str(r["votos"]).c_str(), herramientas::str(r["de"]).c_str(),
                r["epoch"].numero_o(0.0) - e0, herramientas::json_texto(r) == una ? "the same" : "A DIFFERENT",
                soundbench::hilos_de_correlacion(), avances);
    std::printf("bare 4 kHz decode of the recording: %.3f s; placing on one thread %.3f s (ratio %.1f), on the "
                "stage's threads %.3f s (ratio %.1f, %.2fx faster)\n",
                bare, t1, t1 / bare, tn, tn / bare, t1 / tn);
    fs::remove_all(carpeta);
}

}  // namespace

int main(int argc, char** argv) {
    // `repeated`: only the whole-file search of the repeated sound.
    if (argc > 1 && std::string(argv[1]) == "repeated") {
        sonido_repetido();
        return 0;
    }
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

    sonido_repetido();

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
