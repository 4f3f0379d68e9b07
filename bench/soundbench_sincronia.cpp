// Every clip of a 29-minute recorder (the generated 50 ppm slow recorder twice over) placed by `sincronizar_todos`:
// ten 150 s clips of two cameras, its time over the bare `pcm` decode of everything it reads (ratio), then a second
// call served by the memo.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "comun.h"
#include "layers/sync_medios.h"

using namespace vion;
using herramientas::Valor;

int main() {
    const auto& g = sync_medios::grabadora();
    const std::string b = sync_medios::camara_b();
    const std::string grab = sync_medios::ffmpeg("gra_doble.wav", {"-i", g.grabadora, "-i", g.grabadora},
                                                 "[0:a][1:a]concat=n=2:v=0:a=1[s]");
    constexpr double T0 = 1714557600.0;
    // The second copy of the recorder starts 870 s of the event later.
    const struct {
        const char* camara;
        double desde, corrido;
    } clips[] = {{"A", 150, 0},   {"A", 320, 0},   {"A", 500, 0},   {"B", 170, 0},   {"B", 340, 0},
                 {"A", 160, 870}, {"A", 330, 870}, {"B", 180, 870}, {"B", 350, 870}, {"B", 520, 870}};
    Valor footage = Valor::mapa();
    std::vector<std::string> rutas;
    for (const auto& c : clips) {
        const bool a = std::string(c.camara) == "A";
        const std::string nombre = std::string("gra_banco_") + c.camara + std::to_string(static_cast<int>(c.desde)) + ".wav";
        const std::string ruta = a ? sync_medios::trozo(nombre, g.lejos, sync_medios::C0_S, c.desde, c.desde + 150)
                                   : sync_medios::trozo(nombre, b, sync_medios::B_DESDE_S, c.desde, c.desde + 150);
        rutas.push_back(ruta);
        footage.poner(ruta, Valor::mapa({{"type", "video"},
                                         {"recording_start_time", T0 + c.desde + c.corrido},
                                         {"metadata", Valor::mapa({{"duration_seconds", 150.0}})},
                                         {"camera_id", c.camara}}));
    }
    Valor fichas = Valor::mapa();
    fichas.poner(grab, Valor::mapa({{"duracion_s", 1740.0},
                                    {"anclaje", Valor::mapa({{"estado", "anclado"},
                                                             {"epoch", T0 + sync_medios::R0_S + 1.7}})}}));

    const double decode = banco::segundos([&] {
        soundbench::pcm(grab);
        for (const auto& r : rutas) soundbench::pcm(r);
    });
    Valor memo = Valor::mapa(), r;
    const double medir = banco::segundos([&] { r = soundbench::sincronizar_todos(fichas, footage, 2, std::nullopt, &memo); });
    const double otra = banco::segundos([&] { soundbench::sincronizar_todos(fichas, footage, 2, std::nullopt, &memo); });
    const Valor rec = r[grab];
    int ok = 0;
    double peor = 0.0;
    for (const auto& c : clips) {
        const std::string nombre = std::string("gra_banco_") + c.camara + std::to_string(static_cast<int>(c.desde)) + ".wav";
        for (const auto& [clip, e] : rec.obtener("por_clip", Valor::mapa()).entradas()) {
            if (clip.find(nombre) == std::string::npos || e.obtener("ok") != Valor(true)) continue;
            ++ok;
            const double verdad =
                (c.corrido ? 870.0435 : 0.0) + (c.desde - sync_medios::R0_S) * sync_medios::GRABADORA_K;
            peor = std::max(peor, std::abs(e["pos_s"].como_real() - verdad));
        }
    }
    std::printf("bare pcm decode of the recorder (1740 s) and ten 150 s clips: %.3f s\n", decode);
    std::printf("sincronizar_todos: %.3f s, ratio %.2f over the decode (%s, %d of 10 clips placed, worst %.2f ms)\n",
                medir, medir / decode, rec["estado"].como_texto().c_str(), ok, peor * 1000.0);
    std::printf("the same call again through the memo: %.3f s\n", otra);
    return 0;
}
