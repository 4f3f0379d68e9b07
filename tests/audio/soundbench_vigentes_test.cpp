// The pieces of a stored cut that today's rule still places, and the voice shots a microphone lay over unplaced.
#include <gtest/gtest.h>

#include "audio/soundbench.h"

using namespace vion;
namespace sb = vion::soundbench;
using herramientas::Valor;

namespace {

Valor json(const std::string& t) { return herramientas::json_leer(t); }

sb::Usable usable(const std::string& archivo, std::optional<double> epoch, std::set<std::string> camaras,
                  std::map<std::string, double> propios = {}) {
    sb::Usable u;
    u.epoch = epoch;
    u.propios = std::move(propios);
    u.largo = 600.0;
    u.archivo = archivo;
    u.ruta = "/m/" + archivo;
    u.camaras = std::move(camaras);
    return u;
}

// A voice recording of `largo` seconds starting at `epoch`, with a corrected copy `copia`, whose line closed with
// `camaras` only, and the clips measured in it one by one (`propios`: clip -> pos_s).
Valor voz(double epoch, double largo, const std::string& copia, std::vector<std::string> camaras = {"OTRA"},
          std::map<std::string, double> propios = {}) {
    Valor pc = Valor::mapa();
    for (const auto& [clip, p] : propios) pc.poner(clip, Valor::mapa({{"ok", true}, {"pos_s", p}}));
    return Valor::mapa({{"clase", "voz"},
                        {"duracion_s", largo},
                        {"audio_corregido", copia},
                        {"sincronia", Valor::mapa({{"estado", "fino"},
                                                   {"epoch", epoch},
                                                   {"camaras", Valor::lista_de(camaras)},
                                                   {"por_clip", pc}})}});
}

Valor plano(double dur, Valor soundbench = Valor(), const std::string& video = "/cam/A001.mp4") {
    Valor c = Valor::mapa(
        {{"video_file", video}, {"start", 0.0}, {"end", dur}, {"absolute_start", 1000.0}, {"is_speech", true}});
    if (!soundbench.es_nulo()) c.poner("soundbench", soundbench);
    return c;
}

}  // namespace

TEST(SoundbenchVigentes, PiezasQueSiguenPuestas) {
    const std::vector<sb::Usable> usables = {
        usable("propio.wav", std::nullopt, {}, {{"/cam/A001.mp4", 3.0}}),
        usable("linea.wav", 990.0, {"A001"}),
        usable("otra_camara.wav", 990.0, {"B001"}),
        usable("b.wav", 990.0, {"A001"}),
    };
    const Valor entrada = json(R"({"archivo": "propio.wav", "siguen": [{"archivo": "ya_no.wav"}, {"archivo": "b.wav"}],
        "otras": [{"archivo": "otra_camara.wav", "siguen": [{"archivo": "linea.wav"}]}, {}, {"archivo": "ya_no.wav"},
                  {"archivo": "linea.wav"}]})");
    const Valor c = plano(20.0, entrada);
    const Valor v = sb::piezas_vigentes(c, usables);
    ASSERT_EQ(v.tamano(), 4u);
    // The very records of the entry, in its order: a follower stays where its head drops.
    EXPECT_TRUE(v[0].mismo(entrada));
    EXPECT_TRUE(v[1].mismo(entrada["siguen"][1]));
    EXPECT_TRUE(v[2].mismo(entrada["otras"][0]["siguen"][0]));
    EXPECT_TRUE(v[3].mismo(entrada["otras"][3]));
    // A clip of another camera keeps only what its own measurement or its stem holds.
    const Valor v_b = sb::piezas_vigentes(plano(20.0, entrada, "/cam/B001.mp4"), usables);
    ASSERT_EQ(v_b.tamano(), 1u);
    EXPECT_TRUE(v_b[0].mismo(entrada["otras"][0]));
    EXPECT_TRUE(sb::piezas_vigentes(plano(20.0), usables).vacio());
    EXPECT_TRUE(sb::piezas_vigentes(plano(20.0, Valor::mapa()), usables).vacio());
    EXPECT_TRUE(sb::piezas_vigentes(c, {}).vacio());
}

TEST(SoundbenchVigentes, PlanosQueUnMicrofonoNoCubrio) {
    // LAV001 lies over the shots by its day position, but its line closed with another camera.
    const Valor fichas = Valor::mapa({{"/m/LAV001.WAV", voz(1010.0, 12.0, "/c/1.wav")},
                                      {"/m/CORTO001.WAV", voz(1010.0, 8.0, "/c/corto.wav")}});
    Valor tl = Valor::lista({plano(40.0), plano(6.0), plano(40.0)});
    tl[1].poner("absolute_start", 1014.0);  // CORTO001 covers 4 s of it
    Valor r = sb::planos_sin_micro(tl, fichas);
    // 12 s of a 40 s shot are reported, 8 s are not; a 6 s shot covered whole is.
    EXPECT_EQ(r, json(R"({"/m/LAV001.WAV": [0, 1, 2]})"));

    // What is never examined: a stacked angle, no day clock, a shot without voice unless the test accepts it.
    Valor otros = Valor::lista({plano(40.0), plano(40.0), plano(40.0), Valor(1)});
    otros[0].poner("track", 1);
    otros[1].poner("absolute_start", Valor());
    otros[2].poner("is_speech", false);
    EXPECT_TRUE(sb::planos_sin_micro(otros, fichas).vacio());
    EXPECT_EQ(sb::planos_sin_micro(otros, fichas, [](const Valor&) { return true; }), json(R"({"/m/LAV001.WAV": [2]})"));

    // Neither a file without voice, a duplicate, nor one without a day position.
    for (const char* cambio : {R"({"clase": "sin_voz"})", R"({"duplicado_de": "/m/X.WAV"})"}) {
        Valor f = fichas.profunda();
        f["/m/LAV001.WAV"].actualizar(json(cambio));
        EXPECT_TRUE(sb::planos_sin_micro(tl, f).vacio()) << cambio;
    }
    // Placeable by a clip of its own, but with no day position at all.
    Valor sin_dia = Valor::mapa({{"/m/LAV001.WAV", voz(1010.0, 12.0, "/c/1.wav", {}, {{"/cam/Z.mp4", 3.0}})}});
    sin_dia["/m/LAV001.WAV"]["sincronia"].poner("epoch", Valor());
    sin_dia["/m/LAV001.WAV"]["sincronia"].poner("estado", "aproximado");
    ASSERT_EQ(sb::audios_usables(sin_dia).size(), 1u);
    EXPECT_TRUE(sb::planos_sin_micro(tl, sin_dia).vacio());
    EXPECT_TRUE(sb::planos_sin_micro(Valor(), fichas).vacio());
    EXPECT_TRUE(sb::planos_sin_micro(Valor::lista(), fichas).vacio());
}

TEST(SoundbenchVigentes, ElCarrilYaPuesto) {
    // LAV002 shares LAV001's lane and holds shot 0 among its own clips; BOOM001 lies over both shots unplaced.
    const Valor fichas = Valor::mapa({{"/m/LAV001.WAV", voz(1010.0, 12.0, "/c/1.wav")},
                                      {"/m/LAV002.WAV", voz(500.0, 600.0, "/c/2.wav", {"OTRA"}, {{"/cam/A001.mp4", 300.0}})},
                                      {"/m/BOOM001.WAV", voz(995.0, 100.0, "/c/boom.wav")}});
    const Valor puesto = json(R"({"archivo": "/c/2.wav", "otras": []})");
    const Valor viejo = json(R"({"archivo": "/c/boom.wav", "otras": []})");  // stored once, no longer current
    const Valor tl = Valor::lista({plano(40.0, puesto), plano(40.0, viejo)});
    // On shot 1 nothing current holds the lane, so LAV002 too is missed there by its position; on shot 0 LAV002
    // sounds over all of it, so BOOM001 is missed nowhere the camera plays.
    EXPECT_EQ(herramientas::json_texto(sb::planos_sin_micro(tl, fichas)),
              R"({"/m/LAV001.WAV": [1], "/m/LAV002.WAV": [1], "/m/BOOM001.WAV": [1]})");
}
