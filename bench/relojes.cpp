// The clock decision on the generated three-camera event (140 s; a far camera with a clock 7 s fast; unrelated
// talk): the first decision, which decodes every clip's whole audio for its envelope and the windows' excerpts,
// against a bare `ffmpeg -f s16le` decode of the clips' audio; then the second decision, whose envelopes come from
// the cache, against the first (ratios).
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "analysis/relojes.h"
#include "comun.h"
#include "layers/sync_medios.h"

using namespace vion;
namespace fs = std::filesystem;
using herramientas::Valor;

int main() {
    const auto& ev = sync_medios::evento140();
    const double t0 = sync_medios::T0;  // A's creation time
    Valor fa = Valor::mapa();
    const struct {
        const std::string& ruta;
        const char* cam;
        double inicio, dur;
    } clips[] = {{ev.a, "cam_a", t0, 135.0}, {ev.b, "cam_b", t0 + 12.0, 130.0}, {ev.c, "cam_c", t0 + 60.0, 40.0}};
    for (const auto& c : clips)
        fa.poner(c.ruta, Valor::mapa({{"type", "video"},
                                      {"camera_id", c.cam},
                                      {"recording_start_time_raw", c.inicio},
                                      {"time_source", "creation_time_utc"},
                                      {"metadata", Valor::mapa({{"duration_seconds", c.dur}})},
                                      {"hora_meta", Valor::mapa({{"epoch", Valor()}, {"fuente", Valor()}})}}));

    const double bare = banco::segundos([&] {
        for (const auto& c : clips)
            plataforma::ejecutar({"ffmpeg", "-nostdin", "-v", "error", "-i", c.ruta, "-vn", "-ac", "1", "-ar", "16000",
                                  "-f", "s16le", "-"},
                                 600.0);
    });
    const fs::path d = fs::temp_directory_path() / ("bench_relojes_" + std::to_string(getpid()));
    fs::create_directories(d);
    Valor r;
    const auto decidir = [&] {
        auto [huella, guardar] = relojes::huellas(d);
        r = relojes::sincronizar_camaras(fa, Valor(), Valor::mapa(), Valor(), huella);
        guardar();
    };
    const double primera = banco::segundos(decidir);
    const double corr = r["camaras"]["cam_b"]["corr"].como_real();
    const double segunda = banco::segundos(decidir);
    fs::remove_all(d);
    std::printf("bare ffmpeg s16le decode of the 3 clips: %.3f s\n", bare);
    std::printf("first decision: %.3f s, ratio %.2f over the bare decode (cam_b corr %.4f s)\n", primera,
                primera / bare, corr);
    std::printf("second decision (cached envelopes): %.3f s, ratio %.2f of the first\n", segunda, segunda / primera);
    return 0;
}
