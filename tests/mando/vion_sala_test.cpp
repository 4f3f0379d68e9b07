// A short generated ceremony through real engine processes (`vion crear`, `analizar`, `armar`): three cameras with
// whole-second creation times and clocks a few seconds off, the far one in a reverberant hall, a recorder that split
// its take in two files (a clip across the split), a second recorder that starts late, and a clip of music only.
// Every recorder piece the exported timeline places is checked against the camera sound it plays under, by
// correlating the two as the timeline's frames place them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/soundbench/interno.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "layers/evento_sala.h"
#include "layers/timeline_medida.h"
#include "mando/vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::Motor;

TEST(VionSala, GrabadorasEnElTimeline) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionSala.GrabadorasEnElTimeline");
    const auto ev = evento_sala::generar(d / "medios", evento_sala::corta(), 1.5);
    const fs::path p = d / "proyecto";
    {
        std::vector<std::string> orden = {"crear", "--proyecto", p.string(), "--nombre", "Sala", "--idioma", "es",
                                          "--audio", ev.audio.string()};
        for (int c = 0; c < 3; ++c)
            orden.insert(orden.end(), {"--camara", std::string("Cam ") + evento_sala::NOMBRES[c] + "=" + ev.camaras[c].string()});
        Motor crear(orden);
        ASSERT_EQ(crear.terminar(), 0) << crear.leido;
    }
    // The speeches are the user's word (espeak's voice is not one a recogniser is sure of); the music clip is not one.
    Valor respuestas = Valor::mapa();
    for (const auto& c : ev.clips) respuestas.poner(c.ruta, c.plano.voz);
    vion::herramientas::escribir_json(p / "speech_overrides.json", Valor::mapa({{"files", respuestas}}));
    Motor analizar({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(analizar.terminar(), 0) << analizar.leido;
    Motor armar({"armar", "--proyecto", p.string()});
    ASSERT_EQ(armar.terminar(), 0) << armar.leido;

    // Recorders heard by two cameras are synchronised to the frame.
    const Valor sb = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "soundbench.json"))["archivos"];
    for (const auto* g : {&ev.zoom, &ev.lav})
        for (const auto& a : g->archivos)
            EXPECT_EQ(sb[a]["sincronia"]["estado"], Valor("fino")) << a << ": " << vion::herramientas::json_texto(sb[a]["sincronia"]);

    const auto t = timeline_medida::leer(p / "timeline.xml");
    ASSERT_FALSE(t.piezas.empty()) << vion::plataforma::leer_texto(p / "timeline.xml");
    // Every recorder piece sounds within one frame of the camera it plays under.
    for (const auto& m : timeline_medida::medir(t)) {
        ASSERT_TRUE(m.medido) << m.pieza << " over " << m.camara;
        EXPECT_LT(std::abs(m.error_s), 1.0 / t.fps) << m.pieza << " over " << m.camara << ": " << m.error_s * 1000 << " ms";
    }
    // Every speech clip a recorder covers carries one (the clip across the split both files, joined); the music
    // clip keeps its camera's sound.
    for (const auto& c : ev.clips) {
        const auto archivos = timeline_medida::grabadoras_sobre(t, c.ruta);
        if (!c.plano.voz) {
            EXPECT_TRUE(archivos.empty()) << c.ruta;
            continue;
        }
        if (!timeline_medida::en_timeline(t, c.ruta)) continue;
        EXPECT_FALSE(archivos.empty()) << c.ruta;
        if (c.plano.desde < evento_sala::corta().zoom_corte && c.plano.desde + c.plano.dur > evento_sala::corta().zoom_corte) {
            bool uno = false, dos = false;
            for (const auto& a : archivos) {
                uno |= a.find("ZOOM0001") != std::string::npos;
                dos |= a.find("ZOOM0002") != std::string::npos;
            }
            EXPECT_TRUE(uno && dos) << c.ruta;
        }
    }
    // No speech clip is named as left with the camera's sound.
    const Valor mesa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "mesa.json"));
    for (const Valor& r : mesa["revisar"].elementos()) {
        if (r["c"] != Valor("mic_plano_sin_medir")) continue;
        for (const auto& c : ev.clips) {
            if (!c.plano.voz) continue;
            EXPECT_EQ(r.obtener("detalle").texto_o("").find(fs::path(c.ruta).filename().string()), std::string::npos)
                << vion::herramientas::json_texto(r);
        }
    }
}
