// A toast under a DJ's music, through real engine processes on an event of known truth (grabadoras_medios.h): the
// camera hears the music loud before and under the toast, the lavalier on the speaker hears the toast clearly.
#include <gtest/gtest.h>

#include "mando/grabadoras_medios.h"

using namespace grabadoras_medios;

namespace {

// A DJ from event second `desde` to the end of `total_s`: a kick, a bass line and a hi-hat, at `ganancia_db`.
std::string musica(const std::string& nombre, double desde, double total_s, double ganancia_db) {
    return fx::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i",
                              "aevalsrc='gte(t," + texto(desde) +
                                  ")*(0.5*sin(2*PI*55*t)*exp(-8*mod(t,0.5))+0.25*sin(2*PI*(220+110*floor(mod(t,4)))*t)*"
                                  "(0.6+0.4*sin(2*PI*0.5*t))+0.15*(random(0)*2-1)*exp(-30*mod(t+0.25,0.5)))':s=48000:d=" +
                                  texto(total_s),
                              "-af", "volume=" + texto(ganancia_db) + "dB", "-ac", "1", "-c:a", "pcm_f32le", "{salida}"});
}

std::vector<std::string> palabras(const std::string& s) {
    std::vector<std::string> r;
    std::string w;
    for (char c : s + " ")
        if (c == ' ') {
            if (!w.empty()) r.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    return r;
}

}  // namespace

// A short toast (under the half minute a camera's voice must last to be a speech) from second 14, the music from
// second 2 to the end: 6 dB under the voice in the cameras' rooms, 17 dB under it at the lavalier (20 ppm fast). The
// speech is the toast, found from the lavalier placed to the frame: its span within a second of the toast's, its
// words the lavalier's, not the music the close-up's recogniser reads as words. The far camera, started before the
// close-up, is an angle of the speech the user took whole: it holds the same voice, measured, not too short.
TEST(VionGrabadoraMusica, BrindisBajoLaMusica) {
    const fs::path d = fx::carpeta_temporal("VionGrabadoraMusica.BrindisBajoLaMusica");
    constexpr double INICIO = 14.0, DJ = 2.0, CAM = 1.0, PPM = 20.0;
    const std::string toast = fx::hacer("musica_brindis.wav", {"sox", decir("medida_a.wav", "en-gb", TEXTO_A),
                                                               decir("medida_c.wav", "en-gb", TEXTO_C), "{salida}"});
    const double fin = INICIO + largo_s(toast), total = fin + 10.0;
    ASSERT_LT(fin - INICIO, 30.0);
    const std::string voz = situar("musica_voz.wav", toast, INICIO, total);
    const std::string sonido = mezclar("musica_en_sala.wav", {voz, musica("musica_dj_6.wav", DJ, total, -6.0)});
    const std::string cerca = sala("musica_cerca.wav", sonido, MEDIO, 3);
    const std::string lejos = sala("musica_lejos.wav", sonido, LEJOS, 4);
    const std::string lav = fx::hacer(
        "musica_solapa.wav",
        {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", mezclar("musica_en_solapa.wav", {voz, musica("musica_dj_17.wav", DJ, total, -17.0)}),
         "-filter_complex",
         "anoisesrc=seed=9:color=pink:amplitude=0.0005:r=48000:d=" + texto(total) +
             "[n];[0:a][n]amix=inputs=2:duration=first:normalize=0[s]",
         "-map", "[s]", "-ac", "1", "-ar", "48000", "-c:a", "pcm_f32le", "{salida}"});
    const fs::path m = d / "medios";
    const fs::path a = m / "A" / "A001.MP4", b = m / "B" / "B001.MP4";
    camara(a, cerca, CAM + 2.0, total - 2.0 - CAM - 2.0, "25");
    camara(b, lejos, CAM, fin + 2.0 - CAM, "25");
    const fs::path z = m / "AUDIO" / "ZOOM0001.WAV";
    grabadora(z, lav, 0.5, total - 1.0, PPM);
    const fs::path p = d / "proyecto";
    analizar_y_armar(p, {{"A", m / "A"}, {"B", m / "B"}}, m / "AUDIO", {a});

    const Valor ficha = leer(p / "soundbench.json")["archivos"][z.string()];
    ASSERT_EQ(ficha["sincronia"]["estado"], Valor("fino")) << json(ficha["sincronia"]);
    ASSERT_TRUE(ficha["sincronia"]["por_clip"][a.string()]["ok"].verdad()) << json(ficha["sincronia"]);

    // The words the speech is judged by: the lavalier's, where it hears the voice.
    const Valor fa = leer(p / "footage_analysis.json"), camaras = leer(p / "transcripts.json");
    const Valor tr = vion::soundbench::transcripciones_de_cerca(p, fa, camaras)[a.string()];
    const Valor segs = tr["segments"];
    ASSERT_FALSE(segs.vacio()) << json(tr);
    EXPECT_NEAR(segs[0]["start"].como_real(), INICIO - CAM - 2.0, 1.0) << json(segs);
    EXPECT_NEAR(segs[segs.tamano() - 1]["end"].como_real(), fin - CAM - 2.0, 1.0) << json(segs);

    // The speech candidate: the toast's length, its excerpt the lavalier's words.
    Valor c;
    const Valor cands = leer(p / "speech_candidates.json")["candidates"];
    for (const Valor& x : cands.elementos())
        if (x["video_file"] == Valor(a.string())) c = x;
    ASSERT_TRUE(c.es_mapa());
    EXPECT_NEAR(c["speech_duration"].como_real(), fin - INICIO, 1.0) << json(c);
    std::string dicho;
    for (const Valor& s : ficha["segmentos"].elementos()) dicho += " " + s[1].como_texto();
    std::string seguidas;
    for (const auto& w : palabras(dicho)) seguidas += " " + w;
    std::vector<std::string> extracto = palabras(c["transcript_excerpt"].como_texto());
    ASSERT_GE(extracto.size(), 15u) << json(c);
    extracto.pop_back();  // the excerpt may end inside a word
    std::string buscado;
    for (const auto& w : extracto) buscado += " " + w;
    EXPECT_NE(seguidas.find(buscado), std::string::npos) << "excerpt: " << buscado << "\nlavalier:" << seguidas;

    // The far camera stacked over the speech it heard.
    const Valor timeline = leer(p / "edit_plan.json")["timeline"];
    bool angulo = false;
    for (const Valor& x : timeline.elementos())
        angulo |= x["video_file"] == Valor(b.string()) && x["is_speech"].verdad() && x.obtener("track").entero_o(0) >= 1;
    EXPECT_TRUE(angulo) << json(timeline);
}
