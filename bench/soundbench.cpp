// The microphone stage in one pass on a generated event (a 15-minute recorder 50 ppm slow under four 100 s clips of a
// far camera, and a 15 s file), against a bare pcm decode of every file it reads; recognition (a stand-in that only
// counts its time) is printed apart. Then the reuse run against one parse of soundbench.json (ratios).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "comun.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "layers/sync_medios.h"

using namespace vion;
namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

constexpr double T0 = 1714557600.0;
constexpr double CLIPS[4][2] = {{160, 260}, {270, 370}, {380, 480}, {490, 590}};

// The machine's recognizer would dominate and is measured by its own benchmark: a fixed Spanish answer, timed.
class Reconocedor : public soundbench::Transcribir {
public:
    double s = 0.0;
    Valor transcribir(const soundbench::PedidoTranscripcion&) override {
        Valor r;
        s += banco::segundos([&] {
            r = herramientas::json_leer(R"({"texto": "gracias a todos por venir esta noche", "idioma": "es",
                "confianza": 0.97, "segmentos": [[10.0, "un brindis por los novios"]], "claridad": []})");
        });
        return r;
    }
};

}  // namespace

int main() {
    const fs::path d = fs::temp_directory_path() / ("bench_soundbench_" + std::to_string(getpid()));
    const fs::path audio = d / "Zoom", datos = d / "datos";
    fs::create_directories(audio);
    fs::create_directories(datos);
    const auto& g = sync_medios::grabadora();
    fs::create_symlink(g.grabadora, audio / "ZOOM0001.WAV");
    fs::create_symlink(fixtures::hacer("etapa_corto15.wav", {"sox", "-R", "-n", "-r", "16000", "-c", "1", "-b", "16",
                                                             "{salida}", "synth", "15", "pinknoise", "vol", "0.1"}),
                       audio / "corto.wav");
    Valor footage = Valor::mapa();
    std::vector<std::string> leidos = {(audio / "ZOOM0001.WAV").string(), (audio / "corto.wav").string()};
    for (int i = 0; i < 4; ++i) {
        const std::string c = sync_medios::trozo("etapa_clip" + std::to_string(i) + ".wav", g.lejos, sync_medios::C0_S,
                                                 CLIPS[i][0], CLIPS[i][1]);
        leidos.push_back(c);
        footage.poner(c, Valor::mapa({{"type", "video"},
                                      {"camera_id", "A"},
                                      {"recording_start_time", T0 + CLIPS[i][0]},
                                      {"metadata", Valor::mapa({{"duration_seconds", 100.0}})}}));
    }
    herramientas::escribir_json(datos / "footage_analysis.json", footage);

    std::size_t muestras = 0;
    const double bare = banco::segundos([&] {
        for (const auto& f : leidos)
            if (auto a = soundbench::pcm(f)) muestras += a->size();
    });
    auto r = std::make_shared<Reconocedor>();
    std::string estado;
    const double pasada = banco::segundos([&] {
        const auto res = soundbench::procesar(audio, datos, r, "banco", true);
        estado = res.first[(audio / "ZOOM0001.WAV").string()]["sincronia"].obtener("estado").texto_o("-");
    });
    std::printf("bare pcm decode of the %zu files read: %.3f s (%zu samples)\n", leidos.size(), bare, muestras);
    std::printf("one pass (sincronía %s): %.3f s, recognition %.3f s apart; ratio %.2f over the bare decode\n",
                estado.c_str(), pasada, r->s, (pasada - r->s) / bare);

    const int veces = 20;
    const double parse = banco::segundos([&] {
        for (int i = 0; i < veces; ++i) herramientas::json_leer(plataforma::leer_texto(datos / "soundbench.json"));
    });
    const double reuso = banco::segundos([&] {
        for (int i = 0; i < veces; ++i) soundbench::procesar(audio, datos, r, "banco");
    });
    std::printf("one parse of soundbench.json: %.4f s; the reuse run: %.4f s, ratio %.2f\n", parse / veces,
                reuso / veces, reuso / parse);
    fs::remove_all(d);
    return 0;
}
