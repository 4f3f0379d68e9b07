// A small analysed project with a speech on one microphone and another speech only an unplaced recorder holds, for
// the engine tests of the build's voice-shot measurement and of the media job's background microphone pass.
// Camera "Cam": C001 (14 s, the microphone's seconds 10-24) and C002 (12 s, two hours later, the recorder's seconds
// 1502-1514). The microphone (40 s of Spanish speech) is in the project's audio folder; the recorder (30 minutes of
// quiet noise with another speech at 1500 s) is outside it and reaches soundbench.json only through `sin_anclar`.
// Each test makes its own project (`vion crear`, `vion analizar`); the media are generated once.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/confirmar_medios.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "layers/sync_medios.h"
#include "mando/vion_motor.h"

namespace vion::pruebas {

struct ProyectoFondo {
    std::filesystem::path base, proyecto;
    std::string mic, grabadora, c1, c2;

    std::filesystem::path sb() const { return proyecto / "soundbench.json"; }
    herramientas::Valor leer(const std::string& nombre) const {
        return herramientas::json_leer(plataforma::leer_texto(proyecto / nombre));
    }
    void escribir(const std::string& nombre, const herramientas::Valor& v) const {
        herramientas::OpcionesJson como;
        como.indent = 2;
        herramientas::escribir_json(proyecto / nombre, v, como);
    }
};

inline constexpr double LARGO_GRABADORA_S = 1800.0;

namespace detail_fondo {

inline const std::string& microfono() {
    static const std::string r = [] {
        const std::string habla = sync_medios::voz("fondo_voz.wav", sync_medios::frases(14, 5), "es", 165, 40.0);
        return sync_medios::ffmpeg("fondo_mic.wav", {"-i", habla},
                                   "[0:a]anull[x];" + sync_medios::ruido("pink", 11, 0.004, 41) +
                                       "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
    }();
    return r;
}

inline const std::string& grabadora() {
    static const std::string r = [] {
        const std::string habla = sync_medios::voz("fondo_voz_b.wav", sync_medios::frases(8, 9), "es", 165, 24.0);
        return sync_medios::ffmpeg("fondo_grabadora.flac", {"-i", habla},
                                   sync_medios::ruido("pink", 12, 0.004, LARGO_GRABADORA_S) +
                                       "[n];[0:a]adelay=1500000:all=1[x];[n][x]amix=inputs=2:duration=first:normalize=0[s]");
    }();
    return r;
}

}  // namespace detail_fondo

inline ProyectoFondo proyecto_fondo(const std::string& etiqueta) {
    namespace fs = std::filesystem;
    ProyectoFondo p;
    p.base = fixtures::carpeta_temporal(etiqueta);
    p.proyecto = p.base / "p";
    fs::create_directories(p.base / "Cam");
    fs::create_directories(p.base / "audio");
    p.mic = (p.base / "audio" / "mic.wav").string();
    fs::copy_file(detail_fondo::microfono(), p.mic);
    p.grabadora = detail_fondo::grabadora();
    p.c1 = (p.base / "Cam" / "C001.mp4").string();
    p.c2 = (p.base / "Cam" / "C002.mp4").string();
    fs::copy_file(sync_medios::camara("fondo_c1.mp4", confirmar_medios::camara(10.0, 14.0, detail_fondo::microfono(), "fondo"),
                                      14.0, "2024-05-01T10:00:10Z"),
                  p.c1);
    fs::copy_file(sync_medios::camara("fondo_c2.mp4", confirmar_medios::camara(1502.0, 12.0, p.grabadora, "fondo"),
                                      12.0, "2024-05-01T12:00:00Z"),
                  p.c2);
    {
        prueba::Motor crear({"crear", "--proyecto", p.proyecto.string(), "--nombre", "Fondo", "--idioma", "es",
                             "--camara", "Cam=" + (p.base / "Cam").string(), "--audio", (p.base / "audio").string()});
        if (crear.terminar() != 0) throw std::runtime_error("vion crear: " + crear.leido);
    }
    prueba::Motor analizar({"analizar", "--proyecto", p.proyecto.string()});
    if (analizar.terminar() != 0) throw std::runtime_error("vion analizar: " + analizar.leido);
    // Both clips are speeches the user confirmed.
    p.escribir("speech_overrides.json", herramientas::Valor::mapa({{"files", herramientas::Valor::mapa({{p.c1, true}, {p.c2, true}})}}));
    return p;
}

// What the microphone file holds of `clip` (null when nothing).
inline herramientas::Valor medida(const ProyectoFondo& p, const std::string& archivo, const std::string& clip) {
    const herramientas::Valor f = p.leer("soundbench.json")["archivos"].obtener(archivo);
    return f.obtener("sincronia").obtener("por_clip").obtener(clip);
}

// Removes the measurements of `clips` from every record, as if the analysis had not made them.
inline void olvidar(const ProyectoFondo& p, const std::vector<std::string>& clips) {
    herramientas::Valor doc = p.leer("soundbench.json");
    for (const std::string& a : doc["archivos"].claves()) {
        herramientas::Valor* pc = doc["archivos"][a].buscar("sincronia");
        if (pc) pc = pc->buscar("por_clip");
        if (!pc || !pc->es_mapa()) continue;
        for (const auto& c : clips) pc->borrar(c);
    }
    p.escribir("soundbench.json", doc);
}

}  // namespace vion::pruebas
