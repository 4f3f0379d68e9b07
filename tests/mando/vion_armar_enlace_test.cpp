// `vion armar` on a copy of an analysed project where the user linked an audio file to a clip that is no speech:
// the build stores that clip's microphone piece, from the linked file, in the entry's key order, and no other shot
// gets one.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "plan/proyecto_cutlist.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

TEST(VionArmarEnlace, ElClipEnlazadoTomaSuAudio) {
    const fs::path base = vion::fixtures::carpeta_temporal("vion_armar_enlace.ElClipEnlazadoTomaSuAudio");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (base / "datos").c_str());
    const auto& p = vion::pruebas::proyecto_cutlist();
    const fs::path dir = base / "proyecto";
    fs::copy(p.proyecto, dir, fs::copy_options::recursive);
    for (const char* f : {"timeline.xml", "edit_plan.json", "mesa.json", ".vion.lock", "soundbench.json"})
        fs::remove_all(dir / f);
    // Only clips the build can read.
    const Valor fa = p.analisis();
    Valor solo = Valor::mapa();
    for (const std::string& a : {p.limpia, (p.medios / "CamA" / "A002.mp4").string(), p.corte, p.habla})
        if (fa.contiene(a)) solo.poner(a, fa[a]);
    vion::herramientas::escribir_json(dir / "footage_analysis.json", solo);

    const std::string audio = vion::fixtures::hacer(
        "armar_enlace.wav", {"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", "{salida}", "synth", "30", "sine", "440", "vol", "0.1"});
    vion::enlaces::poner(dir, Valor::lista({Valor::mapa({{"clip", p.limpia}, {"audio", audio}, {"pos_s", 5.0}, {"modo", "a mano"}})}));

    vion::prueba::Motor m({"armar", "--proyecto", dir.string()});
    ASSERT_EQ(m.terminar(), 0) << m.leido;
    const Valor plan = vion::herramientas::json_leer(vion::plataforma::leer_texto(dir / "edit_plan.json"));
    std::size_t enlazados = 0;
    for (const Valor& c : plan["timeline"].elementos()) {
        if (c["video_file"] != Valor(p.limpia)) {
            EXPECT_FALSE(c.contiene("soundbench") && !c["is_speech"].verdad()) << c["video_file"].como_texto();
            continue;
        }
        ++enlazados;
        ASSERT_TRUE(c.contiene("soundbench")) << vion::herramientas::json_texto(c);
        EXPECT_FALSE(c["is_speech"].verdad());
        const Valor& e = c["soundbench"];
        const double start = c["start"].como_real();
        Valor sin = c.copia();
        sin.borrar("soundbench");
        // The very entry the rule gives for the stored shot, key by key in order.
        const auto fresca = vion::soundbench::reemplazos_de_audio(
            Valor::lista({sin}), vion::enlaces::con_enlaces(vion::soundbench::leer_soundbench(dir), dir));
        ASSERT_EQ(fresca.size(), 1u);
        EXPECT_EQ(vion::herramientas::json_texto(e), vion::herramientas::json_texto(fresca.at(0)));
        EXPECT_EQ(e.claves(), (std::vector<std::string>{"archivo", "inicio_en_archivo", "duracion", "desde", "pista", "otras"}));
        EXPECT_EQ(e["archivo"], Valor(audio));
        EXPECT_NEAR(e["inicio_en_archivo"].como_real(), 5.0 + start, 1e-6);
        EXPECT_EQ(e["desde"], Valor(0.0));
    }
    EXPECT_GT(enlazados, 0u) << vion::herramientas::json_texto(plan["timeline"]);
}
