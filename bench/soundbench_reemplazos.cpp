// The microphone replacement rule over a generated cut of 3,000 shots and 40 microphone files (two recorders of
// twenty chained files each, every shot served alone or by a chain, so no camera stretch and no audio read), over
// parsing the cut and the audio results alone.
#include <cstdio>
#include <random>
#include <string>

#include "audio/soundbench.h"
#include "comun.h"
#include "core/herramientas.h"

using vion::herramientas::Valor;
namespace sb = vion::soundbench;

int main() {
    const double T0 = 1.7e9, LARGO = 1800.0;  // each microphone file: 30 minutes
    const int SHOTS = 3000, ARCHIVOS = 20;
    std::mt19937 rng(11);

    // The cut: clips of 4 to 9.9 s (too short to be a partial piece) over 10 hours, one camera clip per shot.
    Valor timeline = Valor::lista();
    std::vector<std::vector<std::string>> tallos(ARCHIVOS);
    std::vector<std::vector<std::pair<std::string, double>>> propios(ARCHIVOS);
    double t = 5.0;
    for (int i = 0; i < SHOTS; ++i) {
        const double dur = 4.0 + (rng() % 590) / 100.0;
        char nombre[64];
        std::snprintf(nombre, sizeof nombre, "/media/cam%c/C%05d.MP4", 'A' + i % 3, i);
        const int k0 = static_cast<int>(t / LARGO), k1 = static_cast<int>((t + dur) / LARGO);
        if (i % 4 == 0 && k0 == k1)
            propios[k0].emplace_back(nombre, t - k0 * LARGO);  // measured one by one
        else
            for (int k = k0; k <= k1 && k < ARCHIVOS; ++k) tallos[k].push_back(std::string(nombre).substr(12, 6));
        timeline.agregar(Valor::mapa({{"video_file", nombre},
                                      {"start", 0.0},
                                      {"end", dur},
                                      {"fps", 25.0},
                                      {"frame_count", static_cast<std::int64_t>(dur * 25)},
                                      {"absolute_start", T0 + t},
                                      {"is_speech", i % 5 != 0}}));
        t += dur + (rng() % 500) / 100.0;
    }
    // Two recorders (a lavalier and a boom), twenty files each, back to back; a shot across a split is served by a chain.
    Valor archivos = Valor::mapa();
    for (const char* dispositivo : {"LAV", "BOOM"})
        for (int k = 0; k < ARCHIVOS; ++k) {
            char ruta[64];
            std::snprintf(ruta, sizeof ruta, "/media/audio/%s%04d.WAV", dispositivo, k + 1);
            Valor camaras = Valor::lista(), por_clip = Valor::mapa();
            for (const auto& s : tallos[k]) camaras.agregar(s);
            for (const auto& [clip, p] : propios[k])
                por_clip.poner(clip, Valor::mapa({{"ok", true}, {"pos_s", p}, {"motivo", ""}}));
            archivos.poner(ruta, Valor::mapa({{"clase", "voz"},
                                              {"duracion_s", LARGO},
                                              {"nivel_db", dispositivo[0] == 'L' ? -21.5 : -24.0},
                                              {"audio_corregido", std::string(ruta) + "_corregido.wav"},
                                              {"factor_copia", 1.0},
                                              {"claridad", Valor::lista({Valor::lista({0.0, LARGO, -0.3})})},
                                              {"sincronia", Valor::mapa({{"estado", "fino"},
                                                                         {"epoch", T0 + k * LARGO},
                                                                         {"camaras", camaras},
                                                                         {"por_clip", por_clip}})}}));
        }
    const std::string plan_txt = vion::herramientas::json_texto(Valor::mapa({{"timeline", timeline}}));
    const std::string sb_txt =
        vion::herramientas::json_texto(Valor::mapa({{"version", 5}, {"archivos", archivos}}));

    Valor tl, fichas;
    const double t_leer = vion::banco::segundos([&] {
        tl = vion::herramientas::json_leer(plan_txt)["timeline"];
        fichas = vion::herramientas::json_leer(sb_txt)["archivos"];
    });
    std::map<std::int64_t, Valor> r;
    const double t_regla = vion::banco::segundos([&] { r = sb::reemplazos_de_audio(tl, fichas); });
    std::size_t cadenas = 0;
    for (const auto& [i, e] : r) cadenas += e.contiene("siguen");
    std::printf("reemplazos_de_audio over %d shots and %d files: %.4f s (%zu entries, %zu chains); parsing the two "
                "files %.4f s; ratio %.2f\n",
                SHOTS, 2 * ARCHIVOS, t_regla, r.size(), cadenas, t_leer, t_regla / t_leer);
    return 0;
}
