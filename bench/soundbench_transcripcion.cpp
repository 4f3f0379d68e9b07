// The stage's recogniser on four 60 s English espeak-ng samples: `precalcular` through the pool then the four
// `transcribir` calls, over the same requests recognised one by one (ratio), with the worker count.
#include <cstdio>
#include <string>
#include <vector>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "comun.h"
#include "layers/sync_medios.h"

using namespace vion;

// Builds four spoken samples, then times the same recogniser over them twice: first by direct
// calls, then with a batch step ahead of identical calls. The request list is shared by both runs,
// so the ratio compares equal work, and a value under 1 means the batch route was faster.
int main() {
    const char* textos[] = {
        "Good evening everyone. Thank you for being here with us tonight, it means the world to both of us.",
        "When we first met we could not have imagined a day like this one, with all of our friends together.",
        "Please raise your glasses to the happy couple, and to many more years of laughter and adventure.",
        "The music will start after dinner, so please stay, dance with us and enjoy the rest of the night."};
    std::vector<soundbench::PedidoTranscripcion> pedidos;
    for (int i = 0; i < 4; ++i) {
        std::string texto;
        // Each sample starts one sentence later and wraps round, so the four texts differ: sample
        // 1 speaks sentences 1, 2, 3, 0, 1, 2.
        for (int r = 0; r < 6; ++r) texto += std::string(textos[(i + r) % 4]) + " ";
        const std::string f = sync_medios::voz("banco_tr_en_" + std::to_string(i) + ".wav", texto, "en", 140, 60);
        pedidos.push_back({f, std::nullopt, std::nullopt, true, std::nullopt});
    }
    const auto t = soundbench::_transcriptor("base");
    const double uno = banco::segundos([&] {
        for (const auto& p : pedidos) t->transcribir(p);
    });
    bool paralelo = false;
    // The batch step is timed together with the calls that follow it, so its cost counts in the
    // ratio. Its return value only picks the printed label; the four calls run either way.
    const double lote = banco::segundos([&] {
        paralelo = t->precalcular(pedidos, {});
        for (const auto& p : pedidos) t->transcribir(p);
    });
    std::printf("four 60 s samples one by one: %.3f s\n", uno);
    std::printf("through the pool (%d workers, %s): %.3f s, ratio %.2f over one by one\n", soundbench::procesos_whisper(),
                paralelo ? "pooled" : "not pooled", lote, lote / uno);
    return 0;
}
