// Speech clips of a far camera in a reverberant room (0.7, 1.5 and 3 s) placed in a recorder 50 ppm slow: for each
// room, each clip's placement error against the truth the generator knows, whether the clip was placed, the share
// of clips placed, and the time of a clip's measurement against the bare decode of the two files (ratio). The
// clips' starts carry whole-second metadata (the recorder position the search starts from is off by the
// truncation, up to a second).
#include <cmath>
#include <cstdio>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "comun.h"
#include "layers/sala.h"
#include "layers/sync_medios.h"

using namespace vion;

int main() {
    const auto& g = sync_medios::grabadora();
    std::optional<std::vector<float>> fuente, pro;
    const double decode = banco::segundos([&] {
        fuente = soundbench::pcm(g.fuente);
        pro = soundbench::pcm(g.grabadora);
    });
    if (!fuente || !pro) return 1;
    const int fs = soundbench::FS;
    // Ten clips of 22 to 58 s over the recorder's take (source seconds).
    const double clips[10][2] = {{160.3, 22}, {190.8, 41}, {240.1, 58}, {305.6, 30}, {350.2, 47},
                                 {410.9, 25}, {452.4, 52}, {520.7, 36}, {575.5, 44}, {640.2, 28}};
    std::printf("bare pcm decode of the source (900 s) and the recorder (870 s): %.3f s\n", decode);
    for (const double rt : {0.7, 1.5, 3.0}) {
        const std::vector<float> lejos = sala::camara_lejana(*fuente, rt, fs, 91);
        int placed = 0;
        double peor = 0.0, medir = 0.0;
        std::printf("reverberation %.1f s:\n", rt);
        for (const auto& c : clips) {
            const auto i0 = static_cast<std::size_t>(c[0] * fs), n = static_cast<std::size_t>(c[1] * fs);
            const std::span<const float> cam(lejos.data() + i0, n);
            const double verdad = (c[0] - sync_medios::R0_S) * sync_medios::GRABADORA_K;
            const double off0 = (std::floor(c[0]) - sync_medios::R0_S) * sync_medios::GRABADORA_K;  // whole seconds
            herramientas::Valor r;
            medir += banco::segundos([&] { r = soundbench::medir_clip(cam, *pro, off0, fs); });
            const bool ok = r.obtener("ok").verdad();
            const double err = r.obtener("pos_s").es_numero() ? (r["pos_s"].como_real() - verdad) * 1000.0 : NAN;
            if (ok) {
                ++placed;
                peor = std::max(peor, std::abs(err));
            }
            std::printf("  clip at %6.1f s (%2.0f s): %s, error %+7.2f ms%s%s\n", c[0], c[1], ok ? "placed" : "kept camera",
                        err, ok ? "" : ": ", ok ? "" : r.obtener("motivo").texto_o("").c_str());
        }
        std::printf("  placed %d of 10 (%.0f %%), worst placed error %.2f ms; measuring: %.2f s, ratio %.2f over the "
                    "decode\n",
                    placed, placed * 10.0, peor, medir, medir / decode);
    }
    return 0;
}
