// The generated full-length ceremony (334 s: three cameras with whole-second creation times and clocks seconds off,
// ten speech clips of 22-58 s and one of music, a recorder 35 ppm fast split in two chained files with a clip across
// the split, a second recorder 48 ppm fast that starts late) through whole engine processes (vion crear, analizar,
// armar) at 0.7, 1.5 and 3 s of reverberation on the far camera. For each room: every recorder piece of the exported
// timeline.xml correlated with each camera clip it plays under (error in ms, one frame is 33.4 ms), the share of the
// speech clips a recorder covers that carry one, each recorder file's sync state, the clips the review table names
// as keeping camera sound, and the analysis time against a bare decode of all the media (ratio). Needs build/vion.
//
//   bench_vion_sala [rt60 ...]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/soundbench.h"
#include "comun.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "layers/evento_sala.h"
#include "layers/timeline_medida.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

double motor(const std::vector<std::string>& orden) {
    std::vector<std::string> a = {std::string(VION_BUILD_DIR) + "/vion"};
    a.insert(a.end(), orden.begin(), orden.end());
    const auto r = vion::plataforma::ejecutar(a, 3600.0);
    if (!r.ok()) {
        std::fprintf(stderr, "vion %s failed (%d):\n%s\n", orden.front().c_str(), r.codigo, r.salida.c_str());
        std::exit(1);
    }
    return r.duracion_s;
}

std::string nombre(const std::string& ruta) { return fs::path(ruta).filename().string(); }

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> salas;
    for (int i = 1; i < argc; ++i) salas.push_back(std::atof(argv[i]));
    if (salas.empty()) salas = {0.7, 1.5, 3.0};
    // Each set of rooms in a folder of its own, so that rooms can run side by side.
    std::string carpeta = "bench_vion_sala";
    for (int i = 1; i < argc; ++i) carpeta += std::string("_") + argv[i];
    const fs::path base = fs::path(VION_BUILD_DIR) / "tmp" / carpeta;
    ::setenv("XDG_DATA_HOME", (base / "datos").c_str(), 1);
    const evento_sala::Forma forma = evento_sala::larga();
    for (const double rt : salas) {
        const fs::path d = base / ("rt" + std::to_string(static_cast<int>(std::lround(rt * 10))));
        fs::remove_all(d);
        const auto ev = evento_sala::generar(d / "medios", forma, rt);
        double decode = 0.0;
        decode += vion::banco::segundos([&] {
            for (const auto& c : ev.clips) (void)vion::soundbench::pcm(c.ruta);
            for (const auto* g : {&ev.zoom, &ev.lav})
                for (const auto& a : g->archivos) (void)vion::soundbench::pcm(a);
        });
        const fs::path p = d / "proyecto";
        std::vector<std::string> crear = {"crear", "--proyecto", p.string(), "--nombre", "Sala", "--idioma", "es",
                                          "--audio", ev.audio.string()};
        for (int c = 0; c < 3; ++c)
            crear.insert(crear.end(), {"--camara", std::string("Cam ") + evento_sala::NOMBRES[c] + "=" + ev.camaras[c].string()});
        motor(crear);
        Valor respuestas = Valor::mapa();
        for (const auto& c : ev.clips) respuestas.poner(c.ruta, c.plano.voz);
        vion::herramientas::escribir_json(p / "speech_overrides.json", Valor::mapa({{"files", respuestas}}));
        const double analizar = motor({"analizar", "--proyecto", p.string()});
        motor({"armar", "--proyecto", p.string()});

        std::printf("reverberation %.1f s (analysis %.1f s, bare decode of the media %.2f s, ratio %.1f):\n", rt, analizar,
                    decode, analizar / decode);
        const Valor sb = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "soundbench.json"))["archivos"];
        for (const auto* g : {&ev.zoom, &ev.lav})
            for (const auto& a : g->archivos)
                std::printf("  %-16s %s\n", nombre(a).c_str(), sb[a]["sincronia"]["estado"].texto_o("?").c_str());
        const auto t = timeline_medida::leer(p / "timeline.xml");
        double peor = 0.0;
        int medidas = 0, fuera = 0;
        for (const auto& m : timeline_medida::medir(t)) {
            ++medidas;
            if (!m.medido) {
                std::printf("  %-28s under %-14s not measured\n", nombre(m.pieza).c_str(), nombre(m.camara).c_str());
                ++fuera;
                continue;
            }
            const double ms = m.error_s * 1000.0;
            peor = std::max(peor, std::abs(ms));
            if (std::abs(m.error_s) >= 1.0 / t.fps) ++fuera;
            std::printf("  %-28s under %-14s %+7.2f ms\n", nombre(m.pieza).c_str(), nombre(m.camara).c_str(), ms);
        }
        // The speech clips a recorder covers, by the generator's truth, and which of them carry one in the cut.
        const double zoom_fin = forma.zoom_desde + (forma.zoom_corte + evento_sala::largo_de(ev.zoom.archivos[1])) / ev.zoom.k;
        const double lav_fin = forma.lav_desde + evento_sala::largo_de(ev.lav.archivos[0]) / ev.lav.k;
        int cubiertos = 0, con = 0;
        for (const auto& c : ev.clips) {
            const double a = c.plano.desde, b = c.plano.desde + c.plano.dur;
            const bool cubierto = (b > forma.zoom_desde && a < zoom_fin) || (b > forma.lav_desde && a < lav_fin);
            const auto archivos = timeline_medida::grabadoras_sobre(t, c.ruta);
            std::string lista;
            for (const auto& x : archivos) lista += (lista.empty() ? "" : ", ") + nombre(x);
            std::printf("  clip %-14s (%s, %4.1f-%5.1f s): %s\n", nombre(c.ruta).c_str(), c.plano.voz ? "speech" : "music ",
                        a, b, lista.empty() ? "camera sound" : lista.c_str());
            if (!c.plano.voz || !cubierto) continue;
            ++cubiertos;
            con += !archivos.empty();
        }
        const Valor mesa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "mesa.json"));
        for (const Valor& r : mesa["revisar"].elementos())
            std::printf("  review: %s %s %s\n", r["c"].texto_o("").c_str(), r["n"].texto_o("").c_str(),
                        r.obtener("detalle").texto_o("").c_str());
        std::printf("  covered speech clips with a recorder: %d of %d (%.0f %%); pieces measured %d, beyond a frame %d, "
                    "worst %.2f ms\n",
                    con, cubiertos, cubiertos ? 100.0 * con / cubiertos : 0.0, medidas, fuera, peor);
        std::fflush(stdout);
    }
    fs::remove_all(base);
    return 0;
}
