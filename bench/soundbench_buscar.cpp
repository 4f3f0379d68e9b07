// The search by sound over a two-hour recorder (a 15-minute speech over noise, looped eight times, as FLAC) for ten
// 60 s camera clips, against a bare pcm decode of the whole recording at the search's rate (ratio), with the peak
// memory of the process: the search holds one chunk at a time, whatever the recording's length.
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/soundbench.h"
#include "comun.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "layers/sync_medios.h"

using namespace vion;
namespace fs = std::filesystem;

namespace {

double pico_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

}  // namespace

int main() {
    const fs::path d = fs::temp_directory_path() / ("bench_soundbench_buscar_" + std::to_string(getpid()));
    fs::create_directories(d);
    const auto& g = sync_medios::grabadora();
    const std::string largo = (d / "dos_horas.flac").string();
    const auto r = plataforma::ejecutar({"ffmpeg", "-v", "error", "-y", "-nostdin", "-stream_loop", "7", "-i", g.fuente,
                                         "-ar", "16000", "-ac", "1", "-c:a", "flac", largo},
                                        3600.0);
    if (!r.ok()) {
        std::fprintf(stderr, "could not make the recording: %s\n", r.errores.c_str());
        return 1;
    }
    std::vector<std::pair<std::string, std::optional<soundbench::Centro>>> centros;
    for (int i = 0; i < 10; ++i) {
        const double desde = sync_medios::C0_S + 10.0 + 55.0 * i;
        const std::string c = sync_medios::trozo("buscar_clip" + std::to_string(i) + ".wav", g.lejos,
                                                 sync_medios::C0_S, desde, desde + 60.0);
        const auto a = soundbench::pcm(c, 0.0, std::nullopt, soundbench::SR_GCC);
        centros.emplace_back(c, soundbench::centro_gcc(a ? &*a : nullptr));
    }
    // The search first, so that the peak memory it leaves is its own (the bare decode holds the whole recording).
    const double antes_mb = pico_mb();
    std::map<std::string, soundbench::PicoBuscado> hallados;
    herramientas::Valor estado = herramientas::Valor::mapa();
    const double dur = 8 * 900.0;
    const double busqueda =
        banco::segundos([&] { hallados = soundbench::buscar_en_archivo(largo, centros, dur, soundbench::SR_GCC,
                                                                      soundbench::TROZO_BUSCAR_S, {}, &estado); });
    const double busqueda_mb = pico_mb();
    std::size_t muestras = 0;
    const double bare = banco::segundos([&] {
        if (auto a = soundbench::pcm(largo, 0.0, std::nullopt, soundbench::SR_GCC)) muestras = a->size();
    });
    std::printf("bare pcm decode at %d Hz of %.0f s: %.3f s (peak memory %.0f MB after it)\n", soundbench::SR_GCC,
                static_cast<double>(muestras) / soundbench::SR_GCC, bare, pico_mb());
    std::printf("buscar_en_archivo, %zu clips: %.3f s, ratio %.2f over the bare decode; complete %s; peak memory "
                "%.0f MB (%.0f MB before it)\n",
                centros.size(), busqueda, busqueda / bare, herramientas::json_texto(estado.obtener("completo")).c_str(),
                busqueda_mb, antes_mb);
    for (const auto& [clip, p] : hallados)
        std::printf("  %s: %.3f s (mod 900: %.3f), sharpness %.1f\n", fs::path(clip).filename().c_str(), p.pos_s,
                    std::fmod(p.pos_s, 900.0), p.nitidez);
    fs::remove_all(d);
    return 0;
}
