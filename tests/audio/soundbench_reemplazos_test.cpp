// The replacement rule of the cut on hand-made audio results: which recordings serve a clip, which one sounds, the
// others in `otras`, and the camera's gain where its own sound fills the clip.
#include <gtest/gtest.h>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "fixtures/fixtures.h"

using namespace vion;
namespace sb = vion::soundbench;
using herramientas::Valor;

namespace {

// A voice recording finely synchronised, starting at `epoch` on the day's clock, closing its line with `tallo`.
Valor ficha(double epoch, double largo, const std::string& copia, double nivel = -20.0,
            const std::string& tallo = "A001") {
    return Valor::mapa({{"clase", "voz"},
                        {"duracion_s", largo},
                        {"nivel_db", nivel},
                        {"audio_corregido", copia},
                        {"sincronia", Valor::mapa({{"estado", "fino"}, {"epoch", epoch}, {"camaras", Valor::lista({tallo})}})}});
}

// A shot of 20 s of /cam/A001.mp4 (or `video`), from second 0, at 1000.0 on the day's clock.
Valor plano(bool habla = true, const std::string& video = "/cam/A001.mp4", double dur = 20.0) {
    return Valor::mapa({{"video_file", video},
                        {"start", 0.0},
                        {"end", dur},
                        {"absolute_start", 1000.0},
                        {"is_speech", habla}});
}

std::map<std::int64_t, Valor> regla(const Valor& c, const Valor& fichas, const sb::ConVoz& con_voz = {},
                                    bool solo = true) {
    return sb::reemplazos_de_audio(Valor::lista({c}), fichas, con_voz, solo);
}

std::string suena(const std::map<std::int64_t, Valor>& r, std::int64_t i = 0) {
    const auto it = r.find(i);
    return it == r.end() ? "" : it->second["archivo"].como_texto();
}

// 20 s of a camera (testsrc2 with a quiet 440 Hz tone) and a microphone copy 12 dB louder.
std::string camara() {
    return fixtures::hacer("reemplazos_camara.mp4",
                           {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=64x36:r=10:d=20", "-f",
                            "lavfi", "-i", "aevalsrc=0.05*sin(2*PI*440*t):s=48000:d=20", "-c:v", "libx264", "-threads",
                            "1", "-bitexact", "-c:a", "aac", "-shortest", "{salida}"});
}
std::string microfono() {
    return fixtures::hacer("reemplazos_micro.wav", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                    "aevalsrc=0.2*sin(2*PI*440*t):s=16000:d=40", "-c:a", "pcm_s16le",
                                                    "{salida}"});
}

}  // namespace

TEST(SoundbenchReemplazos, QuePlanosTomanMicrofono) {
    const Valor fichas = Valor::mapa({{"/m/LAV001.WAV", ficha(900.0, 600.0, "/c/lav.wav")}});
    // Nothing placeable: not even a speech shot gets a microphone.
    EXPECT_TRUE(regla(plano(), Valor::mapa({{"/m/x.wav", Valor::mapa({{"clase", "voz"}})}})).empty());
    EXPECT_TRUE(regla(plano(), Valor()).empty());
    Valor sin_reloj = plano();
    sin_reloj.poner("absolute_start", Valor());
    EXPECT_TRUE(regla(sin_reloj, fichas).empty());

    // A shot that is not a speech: only when the caller asks for every clip, or the voice test accepts it.
    EXPECT_TRUE(regla(plano(false), fichas).empty());
    EXPECT_EQ(suena(regla(plano(false), fichas, {}, false)), "/c/lav.wav");
    int preguntas = 0;
    const sb::ConVoz si = [&](const Valor&) { return ++preguntas, true; };
    EXPECT_EQ(suena(regla(plano(false), fichas, si)), "/c/lav.wav");
    EXPECT_EQ(preguntas, 1);
    regla(plano(true), fichas, si);
    regla(plano(false), fichas, si, false);
    EXPECT_EQ(preguntas, 1);  // never asked of a speech shot, nor without the voice-shot filter

    // Audio the user linked to a clip by hand puts a microphone on it although it is no speech.
    Valor enlazado = Valor::mapa({{"/m/LAV001.WAV", ficha(900.0, 600.0, "/c/lav.wav")},
                                  {"/m/otro.wav", Valor::mapa({{"duracion_s", 600.0},
                                                               {"audio_corregido", "/c/otro.wav"},
                                                               {"sincronia", herramientas::json_leer(
                                                                   R"({"estado": "enlazado", "por_clip": {"/cam/B001.mp4":
                                                                   {"ok": true, "pos_s": 40.0, "por": "usuario"}}})")}})}});
    const auto r = regla(plano(false, "/cam/B001.mp4"), enlazado);
    ASSERT_EQ(suena(r), "/c/otro.wav");
    EXPECT_EQ(r.at(0)["inicio_en_archivo"], Valor(40.0));

    // Keys are positions in the cut; skipped clips leave gaps.
    const auto varios = sb::reemplazos_de_audio(Valor::lista({plano(false), plano(), Valor(3), plano()}), fichas);
    EXPECT_EQ(varios.size(), 2u);
    EXPECT_TRUE(varios.count(1) && varios.count(3));
}

TEST(SoundbenchReemplazos, CoberturasYBordes) {
    // A recording 0.7 s late that covers the rest: a full cover whose edge stays silent.
    auto r = regla(plano(), Valor::mapa({{"/m/LAV001.WAV", ficha(1000.7, 600.0, "/c/lav.wav")}}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(herramientas::json_texto(r.at(0)),
              R"({"archivo": "/c/lav.wav", "inicio_en_archivo": 0.0, "duracion": 19.3, "desde": 0.7, )"
              R"("pista": "m/LAV#", "otras": []})");

    // 12 s in the middle (3 s of camera before, 5 after): a partial; 9.99 s is refused.
    r = regla(plano(), Valor::mapa({{"/m/LAV001.WAV", ficha(1003.0, 12.0, "/c/lav.wav")}}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.at(0)["desde"], Valor(3.0));
    EXPECT_EQ(r.at(0)["duracion"], Valor(12.0));
    EXPECT_FALSE(r.at(0).contiene("ajuste_camara_db"));  // the camera does not read
    EXPECT_TRUE(regla(plano(), Valor::mapa({{"/m/LAV001.WAV", ficha(1003.0, 9.99, "/c/lav.wav")}})).empty());
    // An edge too long to stay silent and too short for a camera stretch (1.5 s before, or after) goes to the
    // camera for 2 s, the microphone playing the rest, as one piece; refused only when what is left is too short.
    {
        struct Caso {
            double empieza, cubre;
            const char* esperado;
        };
        for (const Caso& c : {Caso{1001.5, 12.0, R"({"archivo": "/c/lav.wav", "inicio_en_archivo": 0.5, "duracion": 11.5, )"
                                                    R"("desde": 2.0, "pista": "m/LAV#", "otras": []})"},
                               Caso{1006.5, 12.0, R"({"archivo": "/c/lav.wav", "inicio_en_archivo": 0.0, "duracion": 11.5, )"
                                                    R"("desde": 6.5, "pista": "m/LAV#", "otras": []})"},
                               Caso{1001.5, 17.0, R"({"archivo": "/c/lav.wav", "inicio_en_archivo": 0.5, "duracion": 16.0, )"
                                                    R"("desde": 2.0, "pista": "m/LAV#", "otras": []})"},
                               Caso{1001.5, 10.2, nullptr}}) {
            r = regla(plano(), Valor::mapa({{"/m/LAV001.WAV", ficha(c.empieza, c.cubre, "/c/lav.wav")}}));
            if (!c.esperado) {
                EXPECT_TRUE(r.empty()) << c.empieza << " " << c.cubre;
                continue;
            }
            ASSERT_EQ(r.size(), 1u) << c.empieza << " " << c.cubre;
            EXPECT_EQ(herramientas::json_texto(r.at(0)), c.esperado);
        }
    }

    EXPECT_TRUE(sb::_bordes_validos(20.0, 1.0, 12.0));
    EXPECT_FALSE(sb::_bordes_validos(20.0, 1.01, 12.0));
    EXPECT_FALSE(sb::_bordes_validos(20.0, 1.5, 12.0));
    EXPECT_TRUE(sb::_bordes_validos(20.0, 2.0, 12.0));
    EXPECT_TRUE(sb::_bordes_validos(20.0, 0.0, 19.0));
    EXPECT_FALSE(sb::_bordes_validos(20.0, 3.0, 18.5));

    // Two partials of one lane: only the longer one that passes the edges (its short head given to the camera);
    // a lane in full use gives none.
    const Valor dos = Valor::mapa({{"/m/LAV001.WAV", ficha(1003.0, 12.0, "/c/1.wav")},
                                   {"/m/LAV002.WAV", ficha(1001.5, 14.0, "/c/2.wav")},
                                   {"/m/LAV003.WAV", ficha(1002.0, 11.0, "/c/3.wav")}});
    auto [dur, k] = sb::_candidatas(plano(), sb::audios_usables(dos));
    EXPECT_EQ(dur, 20.0);
    ASSERT_EQ(k.size(), 1u);
    EXPECT_EQ(k[0].archivo, "/c/2.wav");
    EXPECT_EQ(k[0].cubierto, 13.5);
    Valor con_llena = dos.copia();
    con_llena.poner("/m/LAV004.WAV", ficha(990.0, 600.0, "/c/4.wav"));
    std::tie(dur, k) = sb::_candidatas(plano(), sb::audios_usables(con_llena));
    ASSERT_EQ(k.size(), 1u);
    EXPECT_EQ(k[0].archivo, "/c/4.wav");
    // A split recorder's files over part of a 40 s shot: the camera plays before, between and after them, each file
    // plays its own part, the last one too though alone it would be too short to go in.
    const Valor partida = Valor::mapa({{"/m/ZOOM0001.WAV", ficha(1005.0, 25.0, "/c/z1.wav")},
                                       {"/m/ZOOM0002.WAV", ficha(1030.8, 5.2, "/c/z2.wav")}});
    r = regla(plano(true, "/cam/A001.mp4", 40.0), partida);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(herramientas::json_texto(r.at(0)),
              R"({"archivo": "/c/z1.wav", "inicio_en_archivo": 0.0, "duracion": 25.0, "desde": 5.0, "pista": "m/ZOOM#", )"
              R"("siguen": [{"archivo": "/c/z2.wav", "inicio_en_archivo": 0.0, "duracion": 5.2, "desde": 30.8, )"
              R"("pista": "m/ZOOM#"}], "otras": []})");
    // 1.5 s lost between the first file and the longest one, 2.5 s before the last: the chain goes on over both
    // losses, the camera playing them, so that no file is left out for a loss too short for a clean camera stretch.
    const Valor rota = Valor::mapa({{"/m/ZOOM0001.WAV", ficha(1000.0, 5.0, "/c/z1.wav")},
                                    {"/m/ZOOM0002.WAV", ficha(1006.5, 23.5, "/c/z2.wav")},
                                    {"/m/ZOOM0003.WAV", ficha(1032.5, 8.0, "/c/z3.wav")}});
    r = regla(plano(true, "/cam/A001.mp4", 40.0), rota);
    EXPECT_EQ(suena(r), "/c/z1.wav");
    ASSERT_EQ(r.at(0)["siguen"].tamano(), 2u) << herramientas::json_texto(r.at(0));
    EXPECT_EQ(r.at(0)["siguen"][0]["desde"], Valor(6.5));
    EXPECT_EQ(r.at(0)["siguen"][1]["desde"], Valor(32.5));
    // A partial of another lane beside a full cover travels in `otras`.
    con_llena.poner("/m/BOOM001.WAV", ficha(1003.0, 12.0, "/c/boom.wav"));
    r = regla(plano(), con_llena);
    EXPECT_EQ(suena(r), "/c/4.wav");
    ASSERT_EQ(r.at(0)["otras"].tamano(), 1u);
    EXPECT_EQ(r.at(0)["otras"][0]["archivo"], Valor("/c/boom.wav"));
}

TEST(SoundbenchReemplazos, OrdenDeLasCandidatas) {
    // 30.00 s against 29.98 s is a tie on coverage: the louder recording sounds; clarity goes before level.
    const Valor c30 = plano(true, "/cam/A001.mp4", 30.0);
    Valor fichas = Valor::mapa({{"/m/A.WAV", ficha(990.0, 600.0, "/c/a.wav", -30.0)},
                                {"/m/B.WAV", ficha(1000.02, 600.0, "/c/b.wav", -20.0)}});
    auto r = regla(c30, fichas);
    EXPECT_EQ(suena(r), "/c/b.wav");
    EXPECT_EQ(r.at(0)["otras"][0]["archivo"], Valor("/c/a.wav"));
    fichas["/m/A.WAV"].poner("claridad", herramientas::json_leer("[[10, 40, -0.2]]"));
    fichas["/m/B.WAV"].poner("claridad", herramientas::json_leer("[[10, 40, -0.8]]"));
    EXPECT_EQ(suena(regla(c30, fichas)), "/c/a.wav");
    // A whole file's clipping ranks it only against its backup twin: beside another recording it gives up only the
    // stretches it clipped on (below), not the shot.
    fichas["/m/A.WAV"].poner("recortes_min", 2.0);
    EXPECT_EQ(suena(regla(c30, fichas)), "/c/a.wav");
    // More than a frame of coverage decides first.
    fichas = Valor::mapa({{"/m/A.WAV", ficha(990.0, 600.0, "/c/a.wav", -30.0)},
                          {"/m/B.WAV", ficha(1000.05, 600.0, "/c/b.wav", -20.0)}});
    EXPECT_EQ(suena(regla(c30, fichas)), "/c/a.wav");

    // A principal and its backup twin covering alike (the twin the louder): which clips decides.
    const struct {
        double principal, gemelo;
        const char* suena;
    } gemelos[] = {{3.0, 1.0, "/c/d.wav"}, {6.0, 2.5, "/c/d.wav"}, {6.0, 3.5, "/c/p.wav"}, {0.0, 0.0, "/c/p.wav"}};
    for (const auto& g : gemelos) {
        Valor p = ficha(990.0, 600.0, "/c/p.wav", -20.0), d = ficha(990.0, 600.0, "/c/d.wav", -10.0);
        p.poner("recortes_min", g.principal);
        d.poner("recortes_min", g.gemelo);
        d.poner("duplicado_de", "/m/LAV001.WAV");
        // The twin's own clarity would win; it takes the principal's.
        p.poner("claridad", herramientas::json_leer("[[0, 600, -0.9]]"));
        d.poner("claridad", herramientas::json_leer("[[0, 600, -0.1]]"));
        r = regla(c30, Valor::mapa({{"/m/LAV001.WAV", p}, {"/m/LAV001_D.WAV", d}}));
        EXPECT_EQ(suena(r), g.suena) << g.principal << " " << g.gemelo;
        ASSERT_EQ(r.at(0)["otras"].tamano(), 1u);  // every candidate once
    }
}

// The recording that plays a shot clipped on its loudest words (its seconds 25 to 27, the shot's 15 to 17): the
// clean one beside it that holds those words plays them (cut at the edges here, where no sound reads to find a pause
// in), and the entry says so; where the other clipped there too, or does not hold them, the first plays on.
TEST(SoundbenchReemplazos, RecortesPorTramos) {
    const Valor c30 = plano(true, "/cam/A001.mp4", 30.0);
    const auto con = [](Valor f, const char* recortes, const char* claridad) {
        f.poner("claridad", herramientas::json_leer(claridad));
        if (*recortes) f.poner("recortes", herramientas::json_leer(recortes));
        return f;
    };
    const struct {
        const char* nombre;
        const char* recortes_b;
        double b_largo;
        const char* piezas;  // file and clip seconds of each sounding piece
        const char* por;     // who played the clipped stretch (null: nobody)
    } casos[] = {
        {"limpia", "", 600.0, "/c/a.wav 0.0-14.95 /c/b.wav 14.95-17.05 /c/a.wav 17.05-30.0", "/m/B.WAV"},
        {"las dos", "[[16, 18.5]]", 600.0, "/c/a.wav 0.0-30.0", ""},
        {"no la tiene", "", 16.0, "/c/a.wav 0.0-30.0", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // B starts 10 s after A: A's seconds 25-27 are B's 15-17, its shot's too.
        const Valor fichas = Valor::mapa({{"/m/A.WAV", con(ficha(990.0, 600.0, "/c/a.wav", -30.0), "[[25, 27]]", "[[10, 40, -0.2]]")},
                                          {"/m/B.WAV", con(ficha(1000.0, c.b_largo, "/c/b.wav", -20.0), c.recortes_b, "[[10, 40, -0.8]]")}});
        const auto r = regla(c30, fichas);
        ASSERT_EQ(r.count(0), 1u);
        std::string piezas;
        for (const Valor& p : sb::_aplanar(r.at(0)))
            piezas += (piezas.empty() ? "" : " ") + p["archivo"].como_texto() + " " +
                      herramientas::json_texto(Valor(p["desde"].como_real())) + "-" +
                      herramientas::json_texto(Valor(herramientas::redondear(p["desde"].como_real() + p["duracion"].como_real(), 6)));
        EXPECT_EQ(piezas, c.piezas);
        const Valor dichos = r.at(0)["recortes"];
        ASSERT_EQ(dichos.tamano(), 1u) << herramientas::json_texto(r.at(0));
        EXPECT_EQ(dichos[0]["de"], Valor("/m/A.WAV"));
        EXPECT_EQ(dichos[0]["por"], *c.por ? Valor(c.por) : Valor());
        EXPECT_NEAR(dichos[0]["s"].numero_o(0.0), 2.1, 0.01);
    }
}

// Two recorders over one speech: the one whose voice stands furthest over its tone (a lavalier's dry voice) sounds,
// the room beside it, whatever the recogniser made of each; also when the lavalier is a split whose files lost 0.1
// and 1.5 s, file after file, the room playing only what the lavalier lost. Equally close, clarity decides as
// before.
TEST(SoundbenchReemplazos, ElMicrofonoMasCercanoSuena) {
    const Valor c40 = plano(true, "/cam/A001.mp4", 40.0);
    const auto con = [](Valor f, double cercania, double claridad) {
        f.poner("voz_sobre_tono_db", cercania);
        f.poner("claridad", herramientas::json_leer("[[0, 2000, " + std::to_string(claridad) + "]]"));
        return f;
    };
    const Valor sala = con(ficha(990.0, 600.0, "/c/sala.wav", -38.0, "A001"), 32.0, -0.4);
    Valor fichas = Valor::mapa({{"/m/TASCAM_0001.WAV", sala},
                                {"/m/ZOOM0001.WAV", con(ficha(995.0, 600.0, "/c/lav.wav", -24.0), 62.0, -0.9)}});
    auto r = regla(c40, fichas);
    EXPECT_EQ(suena(r), "/c/lav.wav");
    ASSERT_EQ(r.at(0)["otras"].tamano(), 1u);
    EXPECT_EQ(r.at(0)["otras"][0]["archivo"], Valor("/c/sala.wav"));
    fichas["/m/ZOOM0001.WAV"].poner("voz_sobre_tono_db", 37.0);
    EXPECT_EQ(suena(regla(c40, fichas)), "/c/sala.wav");

    const Valor partida = Valor::mapa({{"/m/TASCAM_0001.WAV", sala},
                                       {"/m/ZOOM/ZOOM0001.WAV", con(ficha(995.0, 8.0, "/c/z1.wav"), 62.0, -0.9)},
                                       {"/m/ZOOM/ZOOM0002.WAV", con(ficha(1003.1, 20.0, "/c/z2.wav"), 61.0, -0.9)},
                                       {"/m/ZOOM/ZOOM0003.WAV", con(ficha(1024.6, 60.0, "/c/z3.wav"), 62.0, -0.9)}});
    r = regla(c40, partida);
    ASSERT_EQ(suena(r), "/c/z1.wav") << herramientas::json_texto(r.at(0));
    // Clip seconds: z1 0-3, the room 3-3.1, z2 3.1-23.1, the room 23.1-24.6, z3 24.6-40; the room's own lane holds
    // the rest of it, muted.
    const Valor siguen = r.at(0)["siguen"];
    ASSERT_EQ(siguen.tamano(), 4u) << herramientas::json_texto(r.at(0));
    const struct {
        const char* archivo;
        double desde, duracion;
    } orden[] = {{"/c/sala.wav", 3.0, 0.1}, {"/c/z2.wav", 3.1, 20.0}, {"/c/sala.wav", 23.1, 1.5}, {"/c/z3.wav", 24.6, 15.4}};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(siguen[k]["archivo"], Valor(orden[k].archivo)) << k;
        EXPECT_NEAR(siguen[k]["desde"].como_real(), orden[k].desde, 1e-6) << k;
        EXPECT_NEAR(siguen[k]["duracion"].como_real(), orden[k].duracion, 1e-6) << k;
    }
    // The room's own second 10 falls on clip second 0: its sounding pieces play from there.
    EXPECT_NEAR(siguen[0]["inicio_en_archivo"].como_real(), 13.0, 1e-6);
    ASSERT_EQ(r.at(0)["otras"].tamano(), 1u);
    const Valor muda = r.at(0)["otras"][0];
    EXPECT_EQ(muda["archivo"], Valor("/c/sala.wav"));
    EXPECT_EQ(muda["duracion"], Valor(3.0));
    ASSERT_EQ(muda["siguen"].tamano(), 2u) << herramientas::json_texto(muda);
    EXPECT_NEAR(muda["siguen"][0]["desde"].como_real(), 3.1, 1e-6);
    EXPECT_NEAR(muda["siguen"][1]["desde"].como_real(), 24.6, 1e-6);
    EXPECT_EQ(sb::huecos_sin_microfono(r.at(0), 40.0).size(), 0u);
}

// A lavalier over part of a take and a room recorder over all of it: the lavalier, closer, plays every moment it
// holds, however much of the take it leaves, and the room fills only the rest; what each hears beside the voice
// decides over the tone of the room (a DJ's speakers by the room recorder: its music stands over the voice there,
// while its peaks stand far over its quiet moments).
TEST(SoundbenchReemplazos, LaSolapaSuenaTodoLoQueTiene) {
    const Valor toma = plano(true, "/cam/A001.mp4", 120.0);
    const auto con = [](Valor f, double tono, std::optional<double> resto) {
        f.poner("voz_sobre_tono_db", tono);
        if (resto) f.poner("voz_sobre_resto_db", *resto);
        return f;
    };
    // The lavalier from clip second 20 for 70 s; the room over all of it.
    Valor fichas = Valor::mapa({{"/m/TASCAM_0001.WAV", con(ficha(990.0, 600.0, "/c/sala.wav", -30.0), 25.0, 14.0)},
                                {"/m/ZOOM0001.WAV", con(ficha(1020.0, 70.0, "/c/lav.wav", -24.0), 44.0, 38.0)}});
    auto r = regla(toma, fichas);
    ASSERT_EQ(r.size(), 1u);
    const Valor e = r.at(0);
    EXPECT_EQ(suena(r), "/c/sala.wav");
    EXPECT_EQ(e["duracion"], Valor(20.0));
    ASSERT_EQ(e["siguen"].tamano(), 2u) << herramientas::json_texto(e);
    EXPECT_EQ(e["siguen"][0]["archivo"], Valor("/c/lav.wav"));
    EXPECT_EQ(e["siguen"][0]["desde"], Valor(20.0));
    EXPECT_EQ(e["siguen"][0]["duracion"], Valor(70.0));
    EXPECT_EQ(e["siguen"][1]["archivo"], Valor("/c/sala.wav"));
    EXPECT_EQ(e["siguen"][1]["desde"], Valor(90.0));
    EXPECT_EQ(e["siguen"][1]["inicio_en_archivo"], Valor(100.0));
    EXPECT_FALSE(e.contiene("ajuste_camara_db"));
    // Muted beside the lavalier: the room where it does not sound; the lavalier plays all it has.
    ASSERT_EQ(e["otras"].tamano(), 1u);
    EXPECT_EQ(e["otras"][0]["archivo"], Valor("/c/sala.wav"));
    EXPECT_EQ(e["otras"][0]["desde"], Valor(20.0));
    EXPECT_EQ(e["otras"][0]["duracion"], Valor(70.0));
    EXPECT_FALSE(e["otras"][0].contiene("siguen"));

    // The lavalier stopping 1.5 s before the take ends, an edge the camera's sound could not play alone: the room
    // plays it.
    fichas["/m/ZOOM0001.WAV"] = con(ficha(1020.0, 98.5, "/c/lav.wav", -24.0), 44.0, 38.0);
    r = regla(toma, fichas);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r.at(0)["siguen"].tamano(), 2u) << herramientas::json_texto(r.at(0));
    EXPECT_EQ(r.at(0)["siguen"][0]["archivo"], Valor("/c/lav.wav"));
    EXPECT_EQ(r.at(0)["siguen"][0]["duracion"], Valor(98.5));
    EXPECT_EQ(r.at(0)["siguen"][1]["archivo"], Valor("/c/sala.wav"));
    EXPECT_EQ(r.at(0)["siguen"][1]["desde"], Valor(118.5));

    // The DJ: the room's peaks over its quiet moments pass the lavalier's, but beside its voice it hears mostly
    // music. By what else they hear the lavalier is the closer; a record measured before that knows only the tone.
    fichas = Valor::mapa({{"/m/TASCAM_0001.WAV", con(ficha(990.0, 600.0, "/c/sala.wav", -14.0), 31.0, -9.6)},
                          {"/m/ZOOM0001.WAV", con(ficha(990.0, 600.0, "/c/lav.wav", -20.0), 18.0, 12.1)}});
    EXPECT_EQ(suena(regla(toma, fichas)), "/c/lav.wav");
    fichas["/m/ZOOM0001.WAV"].borrar("voz_sobre_resto_db");
    EXPECT_EQ(suena(regla(toma, fichas)), "/c/sala.wav");
}

TEST(SoundbenchReemplazos, GananciaDeLaCamara) {
    const std::string cam = camara(), mic = microfono();
    const std::string tallo = "reemplazos_camara";
    auto con = [&](double epoch, double largo) { return Valor::mapa({{"/m/LAV001.WAV", ficha(epoch, largo, mic, -20.0, tallo)}}); };
    // 12 s of microphone between 3 s and 5 s of camera: the camera is raised as far as allowed.
    auto r = regla(plano(true, cam), con(1003.0, 12.0));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.at(0)["ajuste_camara_db"], Valor(6.0));
    // However short the edge the recording leaves, the camera fills it at the level that matches.
    r = regla(plano(true, cam), con(1001.0, 600.0));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.at(0)["desde"], Valor(1.0));
    EXPECT_EQ(r.at(0)["ajuste_camara_db"], Valor(6.0));
    // A chain that sounds never gets a gain, whatever its camera stretches.
    const Valor cadena = Valor::mapa({{"/m/ZOOM0001.WAV", ficha(990.0, 18.0, mic, -20.0, tallo)},
                                          {"/m/ZOOM0002.WAV", ficha(1008.0, 30.0, mic, -20.0, tallo)}});
    r = regla(plano(true, cam), cadena);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(r.at(0).contiene("siguen"));
    EXPECT_EQ(r.at(0)["duracion"], Valor(8.0));
    EXPECT_EQ(r.at(0)["siguen"][0]["desde"], Valor(8.0));
    EXPECT_FALSE(r.at(0).contiene("ajuste_camara_db"));
}

// Where a recording has no signal (a dead input, the zeros after its take) its piece is cut around it and the
// camera's sound plays there: before, between and after the pieces, however short, while a stretch below a
// millisecond is two pieces that meet.
TEST(SoundbenchReemplazos, SinSenalSuenaLaCamara) {
    auto con_mudos = [](Valor f, const char* mudos) {
        f.poner("sin_senal", herramientas::json_leer(mudos));
        return f;
    };
    // 600 s from the shot's first second; dead from 2 to 3 and from 12 on (recording seconds).
    auto r = regla(plano(), Valor::mapa({{"/m/LAV.WAV", con_mudos(ficha(1000.0, 600.0, "/c/LAV.wav"),
                                                                   "[[2.0, 3.0], [12.0, 600.0]]")}}));
    ASSERT_EQ(r.size(), 1u);
    const Valor e = r.at(0);
    EXPECT_EQ(e["desde"], Valor(0.0));
    EXPECT_EQ(e["duracion"], Valor(2.0));
    ASSERT_EQ(e["siguen"].tamano(), 1u) << herramientas::json_texto(e);
    EXPECT_EQ(e["siguen"][0]["desde"], Valor(3.0));
    EXPECT_EQ(e["siguen"][0]["inicio_en_archivo"], Valor(3.0));
    EXPECT_EQ(e["siguen"][0]["duracion"], Valor(9.0));
    EXPECT_EQ(e["siguen"][0]["pista"], e["pista"]);
    using H = std::vector<std::pair<double, double>>;
    EXPECT_EQ(sb::huecos_sin_microfono(e, 20.0), (H{{2.0, 3.0}, {12.0, 20.0}}));
    // Dead over the whole shot: nothing replaces its sound.
    EXPECT_TRUE(regla(plano(), Valor::mapa({{"/m/LAV.WAV", con_mudos(ficha(1000.0, 600.0, "/c/LAV.wav"),
                                                                     "[[0.0, 600.0]]")}}))
                    .empty());
    // The stretches are seconds of the recording: the copy, slowed to the camera's clock and opening with silence,
    // holds them later.
    Valor f = con_mudos(ficha(1000.0, 600.0, "/c/LAV.wav"), "[[10.0, 600.0]]");
    f.poner("factor_copia", 0.5);
    r = regla(plano(), Valor::mapa({{"/m/LAV.WAV", f}}));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.at(0)["duracion"], Valor(20.0)) << herramientas::json_texto(r.at(0));

    const struct {
        const char* r;
        H huecos;
    } casos[] = {
        {R"({"desde": 0.3})", {{0.0, 0.3}}},
        {R"({"desde": 0.0005})", {}},
        {R"({"duracion": 19.2})", {{19.2, 20.0}}},
        {R"({"duracion": null, "desde": 0})", {}},
        // A split recorder's files, 0.3 s lost between the first two; the alternatives play nothing.
        {R"({"duracion": 8.0, "otras": [{"desde": 0, "duracion": 20}],
             "siguen": [{"desde": 14.0, "duracion": 6.0}, {"desde": 8.3, "duracion": 5.7}]})",
         {{8.0, 8.3}}},
    };
    for (const auto& c : casos) EXPECT_EQ(sb::huecos_sin_microfono(herramientas::json_leer(c.r), 20.0), c.huecos) << c.r;
}

namespace {

// 30 s of what a lavalier hears at 16 kHz: a voice (noise at four syllables a second) at `propia` over clip seconds
// 0.2-9.7 and at `otra` over 10.3-19.8 (factors of 0.3 full scale), over a hiss of its own.
std::string solapa(const std::string& nombre, double propia, double otra, int semilla) {
    const std::string voz = "(random(0)*2-1)*(0.5+0.5*sin(2*PI*4*t))*0.3*(" + std::to_string(propia) +
                            "*between(t,0.2,9.7)+" + std::to_string(otra) + "*between(t,10.3,19.8))";
    return fixtures::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "aevalsrc='" + voz + "+0.001*(random(" + std::to_string(semilla) + ")*2-1)':s=16000:d=30",
                                    "-c:a", "pcm_s16le", "{salida}"});
}

}  // namespace

// Two speakers each wearing a lavalier that hears the other 30 dB down, equally close to a voice: the first
// speaker's lavalier plays while it speaks (0.2-9.7 s), the second's from the pause between them on, whatever the
// recogniser made of each; each lies muted beside the other where it does not play. A backup twin is one voice: one
// recording under the whole shot. A lavalier whose wearer never speaks leaves the speaker's own to play all of it.
TEST(SoundbenchReemplazos, CadaOradorConSuSolapa) {
    const double tercio = 0.0316;  // -30 dB
    const std::string uno = solapa("reemplazos_solapa_uno.wav", 1.0, tercio, 7);
    const std::string dos = solapa("reemplazos_solapa_dos.wav", tercio, 1.0, 8);
    const std::string oye = solapa("reemplazos_solapa_oye.wav", tercio, tercio, 9);
    // Each over its own hiss (uniform noise of 0.001: -64.8 dB).
    const auto con = [](Valor f, double claridad) {
        f.poner("voz_sobre_resto_db", 40.0);
        f.poner("nivel_resto_db", -64.8);
        f.poner("claridad", herramientas::json_leer("[[0, 30, " + std::to_string(claridad) + "]]"));
        return f;
    };
    // The second speaker's lavalier the better understood over the whole file, as the room carries the first one's
    // words to it too.
    Valor fichas = Valor::mapa({{"/m/LAV1/L1.WAV", con(ficha(1000.0, 30.0, uno), -1.9)},
                                {"/m/LAV2/L2.WAV", con(ficha(1000.0, 30.0, dos), -1.5)}});
    auto r = regla(plano(), fichas);
    ASSERT_EQ(r.size(), 1u);
    Valor e = r.at(0);
    EXPECT_EQ(e["archivo"], Valor(uno)) << herramientas::json_texto(e);
    const double turno = e["duracion"].como_real();
    EXPECT_GE(turno, 9.7);
    EXPECT_LE(turno, 10.3);
    ASSERT_EQ(e["siguen"].tamano(), 1u) << herramientas::json_texto(e);
    EXPECT_EQ(e["siguen"][0]["archivo"], Valor(dos));
    EXPECT_EQ(e["siguen"][0]["desde"], Valor(turno));
    EXPECT_EQ(e["siguen"][0]["inicio_en_archivo"], Valor(turno));
    EXPECT_NEAR(e["siguen"][0]["duracion"].como_real(), 20.0 - turno, 1e-6);
    ASSERT_EQ(e["otras"].tamano(), 2u);
    EXPECT_EQ(e["otras"][0]["archivo"], Valor(dos));
    EXPECT_EQ(e["otras"][0]["duracion"], Valor(turno));
    EXPECT_EQ(e["otras"][1]["archivo"], Valor(uno));
    EXPECT_EQ(e["otras"][1]["desde"], Valor(turno));
    // The same again: the same turn.
    EXPECT_EQ(regla(plano(), fichas).at(0), e);

    fichas["/m/LAV2/L2.WAV"].poner("duplicado_de", "/m/LAV1/L1.WAV");
    r = regla(plano(), fichas);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FALSE(r.at(0).contiene("siguen")) << herramientas::json_texto(r.at(0));
    EXPECT_EQ(r.at(0)["duracion"], Valor(20.0));

    fichas = Valor::mapa({{"/m/LAV1/L1.WAV", con(ficha(1000.0, 30.0, uno), -1.9)},
                          {"/m/LAV3/L3.WAV", con(ficha(1000.0, 30.0, oye), -1.5)}});
    // Only the first speaker speaks over the second half too.
    fichas["/m/LAV1/L1.WAV"].poner("audio_corregido", solapa("reemplazos_solapa_todo.wav", 1.0, 1.0, 7));
    r = regla(plano(), fichas);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.at(0)["archivo"], fichas["/m/LAV1/L1.WAV"]["audio_corregido"]) << herramientas::json_texto(r.at(0));
    EXPECT_FALSE(r.at(0).contiene("siguen")) << herramientas::json_texto(r.at(0));
}

// A lavalier and a room recorder beside the DJ's speakers over one speech (12 s of voice from shot second 3): the
// lavalier hears the voice 17 dB over the music and its own hiss, the room recorder the voice through the hall 5 dB
// down and the music at full level. The records' figures over the whole file stand the room recorder the closer; in
// the shot itself the lavalier's voice stands furthest over what else it hears, with no music, with music all
// through and with a kick that leaves gaps, and it plays the whole shot.
TEST(SoundbenchReemplazos, LaVozSobreLaMusicaEnElPlano) {
    const std::string voz = fixtures::hacer(
        "reemplazos_voz_dj.wav",
        {"espeak-ng", "-v", "en", "-s", "170", "-w", "{salida}",
         "When I first met them, I knew right away that they would make each other laugh for the rest of their lives. "
         "They are patient, generous and curious."});
    const struct {
        const char* nombre;
        std::string musica;  // an ffmpeg expression of t
    } casos[] = {
        {"sin_musica", "0"},
        {"continua", "0.5*sin(2*PI*55*t)*exp(-8*mod(t,0.5))+0.25*sin(2*PI*(220+110*floor(mod(t,4)))*t)*"
                     "(0.6+0.4*sin(2*PI*0.5*t))+0.15*(random(0)*2-1)*exp(-30*mod(t+0.25,0.5))"},
        {"bombo", "if(lt(mod(t,4),2),1.6*sin(2*PI*55*t)*exp(-12*mod(t,0.5))+0.3*(random(0)*2-1)*exp(-80*mod(t,0.5)),0)"},
    };
    const auto mezcla = [&](const std::string& nombre, const std::string& musica, double voz_db, double musica_db,
                            const std::string& ruido, bool sala) {
        return fixtures::hacer(
            nombre, {"ffmpeg", "-v", "error", "-y", "-i", voz, "-filter_complex",
                     "[0:a]aresample=16000," + std::string(sala ? "aecho=0.8:0.5:23|41:0.25|0.15," : "") + "volume=" +
                         std::to_string(voz_db) + "dB,adelay=3000,apad=whole_dur=30[v];aevalsrc='" + musica +
                         "':s=16000:d=30,volume=" + std::to_string(musica_db) + "dB[m];anoisesrc=seed=5:color=pink:" +
                         "amplitude=" + ruido + ":r=16000:d=30[n];[v][m][n]amix=inputs=3:normalize=0,atrim=0:30[s]",
                     "-map", "[s]", "-ac", "1", "-c:a", "pcm_s16le", "{salida}"});
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const std::string n = caso.nombre;
        const std::string lav = mezcla("reemplazos_dj_lav_" + n + ".wav", caso.musica, 0.0, -17.0, "0.0005", false);
        const std::string sala = mezcla("reemplazos_dj_sala_" + n + ".wav", caso.musica, -5.0, 0.0, "0.004", true);
        const auto con = [](Valor f, double tono, double resto) {
            f.poner("voz_sobre_tono_db", tono);
            f.poner("voz_sobre_resto_db", resto);
            return f;
        };
        const Valor fichas = Valor::mapa({{"/m/TASCAM_0001.WAV", con(ficha(1000.0, 30.0, sala, -20.0), 48.0, 47.4)},
                                          {"/m/ZOOM0001.WAV", con(ficha(1000.0, 30.0, lav, -20.0), 22.6, 21.9)}});
        const auto r = regla(plano(), fichas);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(suena(r), lav) << herramientas::json_texto(r.at(0));
        EXPECT_FALSE(r.at(0).contiene("siguen")) << herramientas::json_texto(r.at(0));
        EXPECT_EQ(r.at(0)["duracion"], Valor(20.0));
    }
}

// The same two speakers over 40 s (the first 4-19.7 s, the second 20.3-36 s) with a room recorder that hears both
// 10 dB down over ten times the hiss, where a lavalier stops or starts while its wearer talks: that speaker's
// remaining words play from the room, not from the other speaker's lavalier that hears them 30 dB down; each
// lavalier plays all its own wearer's words it holds.
TEST(SoundbenchReemplazos, LoQueFaltaALaSolapaLoLlenaLaSala) {
    // A recording from shot second `desde` on.
    const auto grabar = [](const std::string& nombre, double primera, double segunda, double ruido, int semilla,
                           double desde = 0.0) {
        const std::string s = "(t+" + std::to_string(desde) + ")";
        const std::string voz = "(random(0)*2-1)*(0.5+0.5*sin(2*PI*4*" + s + "))*0.3*(" + std::to_string(primera) +
                                "*between(" + s + ",4,19.7)+" + std::to_string(segunda) + "*between(" + s +
                                ",20.3,36))";
        return fixtures::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                        "aevalsrc='" + voz + "+" + std::to_string(ruido) + "*(random(" +
                                            std::to_string(semilla) + ")*2-1)':s=16000:d=45",
                                        "-c:a", "pcm_s16le", "{salida}"});
    };
    const double tercio = 0.0316;  // -30 dB
    const std::string uno = grabar("reemplazos_falta_uno.wav", 1.0, tercio, 0.001, 7);
    const std::string dos = grabar("reemplazos_falta_dos.wav", tercio, 1.0, 0.001, 8);
    const std::string tarde = grabar("reemplazos_falta_tarde.wav", tercio, 1.0, 0.001, 8, 14.0);
    const std::string sala = grabar("reemplazos_falta_sala.wav", 0.316, 0.316, 0.01, 9);
    const auto con = [](Valor f, double resto, double piso) {
        f.poner("voz_sobre_resto_db", resto);
        f.poner("nivel_resto_db", piso);
        return f;
    };
    struct Tramo {
        std::string archivo;
        double desde, hasta;
    };
    const struct {
        const char* nombre;
        double uno_largo, dos_desde, dos_largo;  // each lavalier's file on the shot, the first from its start
        std::vector<Tramo> suenan;               // a turn's edge (20.0) within the pause between them
    } casos[] = {
        {"la_primera_calla", 12.0, 0.0, 45.0, {{uno, 0.0, 12.0}, {sala, 12.0, 20.0}, {dos, 20.0, 40.0}}},
        {"la_segunda_calla", 45.0, 0.0, 32.0, {{uno, 0.0, 20.0}, {dos, 20.0, 32.0}, {sala, 32.0, 40.0}}},
        // The first off before the second is on, the second on while the first still talks.
        {"una_tras_otra", 12.0, 14.0, 20.0,
         {{uno, 0.0, 12.0}, {sala, 12.0, 20.0}, {tarde, 20.0, 34.0}, {sala, 34.0, 40.0}}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const Valor l2 = ficha(1000.0 + caso.dos_desde, caso.dos_largo, caso.dos_desde > 0.0 ? tarde : dos);
        const Valor fichas = Valor::mapa({{"/m/LAV1/L1.WAV", con(ficha(1000.0, caso.uno_largo, uno), 40.0, -64.8)},
                                          {"/m/LAV2/L2.WAV", con(l2, 40.0, -64.8)},
                                          {"/m/TASCAM_0001.WAV", con(ficha(1000.0, 45.0, sala), 20.0, -44.8)}});
        const auto r = regla(plano(true, "/cam/A001.mp4", 40.0), fichas);
        ASSERT_EQ(r.size(), 1u);
        std::vector<Valor> piezas = {r.at(0)};
        if (const Valor s = r.at(0).obtener("siguen"); s.es_lista())
            for (const Valor& x : s.elementos()) piezas.push_back(x);
        ASSERT_EQ(piezas.size(), caso.suenan.size()) << herramientas::json_texto(r.at(0));
        for (std::size_t k = 0; k < piezas.size(); ++k) {
            const Tramo& t = caso.suenan[k];
            const double desde = piezas[k]["desde"].como_real(), hasta = desde + piezas[k]["duracion"].como_real();
            EXPECT_EQ(piezas[k]["archivo"], Valor(t.archivo)) << k << " " << herramientas::json_texto(r.at(0));
            EXPECT_NEAR(desde, t.desde, t.desde == 20.0 ? 0.3 : 1e-6) << k;
            EXPECT_NEAR(hasta, t.hasta, t.hasta == 20.0 ? 0.3 : 1e-6) << k;
        }
    }
}
