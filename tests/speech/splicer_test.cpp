// The microphone's words and the continuing-file takes, with the voice of the day and the continuation rule.
#include "speech/splicer.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "fixtures/fixtures.h"
#include "speech/speechpins.h"

using namespace vion;
using herramientas::Valor;
namespace fs = std::filesystem;

namespace {

// Times are in seconds and a file covers `t0` to `t0 + dur`, so `video(600, 60)` ends at 660.
// Files made without a camera all share camera A, which lets them continue one another.
Valor video(double t0, double dur, const char* cam = "A") {
    return Valor::mapa({{"type", "video"},
                        {"camera_id", cam},
                        {"recording_start_time", t0},
                        {"metadata", Valor::mapa({{"duration_seconds", dur}})}});
}
Valor seg(double a, double b, const char* t) { return Valor::mapa({{"start", a}, {"end", b}, {"text", t}}); }
// Segment times are on the file's own clock, from 0 at its start. Without `lang` the record
// carries a null language, which the chain test relies on.
Valor tr(std::initializer_list<Valor> segs, Valor lang = Valor()) {
    return Valor::mapa({{"segments", Valor::lista(segs)}, {"language", lang}});
}
// The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
// closed before the next call reads it.
void escribir(const fs::path& p, const Valor& v) { std::ofstream(p) << herramientas::json_texto(v); }

// Holds both switches for one scope. The environment belongs to the whole process, so the
// destructor clears them and the next test does not inherit them. It unsets rather than restores,
// so two live guards would clear each other's values.
struct Interruptores {
    Interruptores(const char* mic, const char* cadenas) {
        setenv("VION_VOZ_DEL_MICROFONO", mic, 1);
        setenv("VION_SPLICER", cadenas, 1);
    }
    ~Interruptores() {
        unsetenv("VION_VOZ_DEL_MICROFONO");
        unsetenv("VION_SPLICER");
    }
};

// An anchored voice microphone starting at epoch 1000 (30 characters in its last phrase).
Valor soundbench(int version = 3) {
    // Phrases are pairs of offset and text, without an end. Offsets count from the `sincronia`
    // epoch, so 100.0 falls at 1100; the different epoch in `anclaje` would show up at once if it
    // were added instead. The clarity entry gives an end, 4.0, to the first phrase only.
    const Valor ficha = Valor::mapa(
        {{"clase", "voz"},
         {"sincronia", Valor::mapa({{"epoch", 1000.0}})},
         {"anclaje", Valor::mapa({{"estado", "anclado"}, {"epoch", 5.0}})},
         {"idioma", "es"},
         {"segmentos", Valor::lista({Valor::lista({0.0, "hola a todos"}), Valor::lista({5.0, "  "}),
                                     Valor::lista({100.0, "treinta caracteres aqui justos"})})},
         {"claridad", Valor::lista({Valor::lista({0.0, 4.0, -0.3})})}});
    return Valor::mapa({{"version", version}, {"archivos", Valor::mapa({{"/mic/voz.wav", ficha}})}});
}

}  // namespace

TEST(Splicer, AmbosApagadosDevuelveElMismoMapaYVaciaLasTablas) {
    const fs::path d = fixtures::carpeta_temporal("splicer.apagados");
    const Valor fa = Valor::mapa({{"/a1.mp4", video(0, 600)}, {"/a2.mp4", video(600, 60)}});
    const Valor trs = Valor::mapa({{"/a2.mp4", tr({seg(1.0, 2.5, "hola")})}});
    {
        // With the chains on, the tables fill although the returned map is the given one. The
        // block ends this guard before the next one sets its values.
        Interruptores s("0", "1");
        EXPECT_TRUE(splicer::preparar(d, fa, trs).mismo(trs));
        EXPECT_EQ(splicer::GRUPO.size(), 2u);
    }
    Interruptores s("0", "0");
    EXPECT_TRUE(splicer::preparar(d, fa, trs).mismo(trs));
    // The tables outlive a call, so this holds only if the second call empties what the first one
    // left in them.
    EXPECT_TRUE(splicer::TEXTO.empty() && splicer::VOZ.empty() && splicer::TR.empty() && splicer::GRUPO.empty());
}

TEST(Splicer, PalabrasDelMicrofono) {
    const fs::path d = fixtures::carpeta_temporal("splicer.mic");
    escribir(d / "soundbench.json", soundbench());
    const Valor fa = Valor::mapa({
        {"/v1.mp4", video(1000, 10)},            // the first phrase starts exactly at its start
        {"/v2.mp4", video(1004, 3, "B")},        // holds nothing: 1000 is before it
        {"/v3.mp4", video(1100, 4)},             // the 30-character phrase: 1100 to 1105, cut at 1104
        {"/v4.mp4", video(990, 10)},             // ends exactly where a phrase starts: not its phrase
        {"/v5.mp4", video(1000, 10, "C")},       // its camera heard as many words: kept
    });
    // The microphone has three words for both files: more than the two of /v1.mp4, which it
    // replaces, and a tie with /v5.mp4, which stays. /v3.mp4 has no transcript at all.
    const Valor trs = Valor::mapa({{"/v1.mp4", tr({seg(0, 1, "dos palabras")}, "en")},
                                   {"/v5.mp4", tr({seg(0, 1, "una dos tres")})}});
    const Valor mic = splicer::_mic_por_archivo(d, fa, trs);
    // A phrase belongs to a file when its start lies from the file's start, included, to its end,
    // excluded.
    EXPECT_EQ(mic.claves(), (std::vector<std::string>{"/v1.mp4", "/v3.mp4"}));
    // The empty segment gives no phrase; the phrase before it ends at the end its clarity entry gives.
    EXPECT_EQ(herramientas::json_texto(mic["/v1.mp4"]),
              "{\"segments\": [{\"start\": 0.0, \"end\": 4.0, \"text\": \" hola a todos\"}], \"language\": \"es\", "
              "\"voz_del_microfono\": true}");
    EXPECT_EQ(herramientas::json_texto(mic["/v3.mp4"]["segments"]),
              "[{\"start\": 0.0, \"end\": 4.0, \"text\": \" treinta caracteres aqui justos\"}]");
    // In a 60 s file the same phrase is not cut and keeps its full 5 s, and an empty transcript
    // map does not stop the microphone from giving it.
    const Valor v3_largo = Valor::mapa({{"/v3.mp4", video(1100, 60)}});
    EXPECT_EQ(splicer::_mic_por_archivo(d, v3_largo, Valor::mapa())["/v3.mp4"]["segments"][0]["end"], Valor(5.0));

    Interruptores s("1", "0");
    const Valor r = splicer::preparar(d, fa, trs);
    EXPECT_FALSE(r.mismo(trs));
    // Replaced records keep their place in the given order, and files with only microphone words
    // come after them.
    EXPECT_EQ(r.claves(), (std::vector<std::string>{"/v1.mp4", "/v5.mp4", "/v3.mp4"}));
    EXPECT_TRUE(r["/v5.mp4"].mismo(trs["/v5.mp4"]));
    EXPECT_TRUE(splicer::TR.empty());
    // Results of a version readers do not accept count as no file.
    escribir(d / "soundbench.json", soundbench(9));
    EXPECT_TRUE(splicer::_mic_por_archivo(d, fa, trs).vacio());
}

TEST(Splicer, CadenasDeArchivosQueSeContinuan) {
    const fs::path d = fixtures::carpeta_temporal("splicer.cadenas");
    // /a2.mp4 starts at 600, just where /a1.mp4 ends. /b1.mp4 overlaps both but is another
    // camera's, and /a3.mp4 starts 1340 s after the end of /a2.mp4, so neither joins.
    const Valor fa = Valor::mapa({{"/a1.mp4", video(0, 600)},
                                  {"/a2.mp4", video(600, 60)},
                                  {"/b1.mp4", video(10, 600, "B")},
                                  {"/a3.mp4", video(2000, 60)}});
    const Valor trs = Valor::mapa({{"/a1.mp4", tr({seg(3.0, 4.0, "uno")})},
                                   {"/a2.mp4", tr({seg(1.0, 2.5, "dos tres")}, "es")}});
    Interruptores s("0", "1");
    EXPECT_EQ(splicer::_cadenas(d, fa), (std::vector<std::vector<std::string>>{{"/a1.mp4", "/a2.mp4"}}));
    splicer::preparar(d, fa, trs);
    ASSERT_EQ(splicer::TR.count("/a2.mp4"), 1u);
    // Every file of the chain gets the joined record, on the first file's clock: /a2.mp4 starts
    // 600 s later, so its 1.0 to 2.5 becomes 601.0 to 602.5. The first file has no language, so
    // the second one's is used.
    EXPECT_EQ(herramientas::json_texto(splicer::TR["/a1.mp4"]),
              "{\"segments\": [{\"start\": 3.0, \"end\": 4.0, \"text\": \"uno\"}, {\"start\": 601.0, \"end\": 602.5, "
              "\"text\": \"dos tres\"}], \"language\": \"es\"}");
    EXPECT_TRUE(splicer::TR["/a1.mp4"].mismo(splicer::TR["/a2.mp4"]));
    EXPECT_EQ(splicer::TEXTO["/a2.mp4"], "uno dos tres");
    // Seconds of speech over the whole chain: 1.0 from the first file and 1.5 from the second.
    EXPECT_DOUBLE_EQ(splicer::VOZ["/a1.mp4"], 2.5);
    EXPECT_EQ(splicer::GRUPO["/a2.mp4"], "/a1.mp4");
    EXPECT_EQ(splicer::GRUPO.count("/a3.mp4"), 0u);
    EXPECT_EQ(trs["/a2.mp4"]["segments"][0]["start"], Valor(1.0));  // the given records stay as they were
}

TEST(Splicer, UnArchivoRechazadoNoEmpiezaCadena) {
    const fs::path d = fixtures::carpeta_temporal("splicer.negados");
    // The three files touch end to end and would make one chain; the `false` below leaves the
    // third out, while `true` on the first changes nothing.
    const Valor fa = Valor::mapa({{"/a1.mp4", video(0, 60)}, {"/a2.mp4", video(60, 60)}, {"/a3.mp4", video(120, 60)}});
    escribir(d / "speech_overrides.json", Valor::mapa({{"files", Valor::mapa({{"/a3.mp4", false}, {"/a1.mp4", true}})}}));
    EXPECT_EQ(splicer::_cadenas(d, fa), (std::vector<std::vector<std::string>>{{"/a1.mp4", "/a2.mp4"}}));
}

TEST(Splicer, ReglaDeContinuacion) {
    const fs::path d = fixtures::carpeta_temporal("splicer.regla");
    // File a covers 0 to 100, so the gap is `t0_b - 100`, negative when they overlap. The result
    // is the second piece, or "-" when b does not follow.
    auto pieza = [&](double t0_b, const speechpins::VozDelDia& voz) {
        const Valor fa = Valor::mapa({{"/a.mp4", video(0, 100)}, {"/b.mp4", video(t0_b, 100)}});
        const Valor p = speechpins::vecinos("/a.mp4", fa, voz, {});
        return p.tamano() == 2 ? herramientas::json_texto(p[1]) : std::string("-");
    };
    speechpins::VozDelDia voz;
    voz.cam["/a.mp4"] = {95.0};  // voice in the last 15 s of a
    voz.cam["/b.mp4"] = {0.0};   // and in the first 15 s of b
    // With voice on both sides the gap may run from -1.5 to 8.0 s, both included; 8.01 and -1.6
    // are refused.
    EXPECT_EQ(pieza(108.0, voz), "{\"video_file\": \"/b.mp4\", \"por\": \"continua\", \"regla\": \"voz\", \"hueco_s\": 8.0}");
    EXPECT_EQ(pieza(108.01, voz), "-");
    EXPECT_EQ(pieza(98.5, voz), "{\"video_file\": \"/b.mp4\", \"por\": \"continua\", \"regla\": \"voz\", \"hueco_s\": -1.5}");
    EXPECT_EQ(pieza(98.4, voz), "-");
    // Nothing is known about voice here, so only closeness counts, and the limit falls to 1.5 s.
    speechpins::VozDelDia nada;
    EXPECT_EQ(pieza(101.5, nada),
              "{\"video_file\": \"/b.mp4\", \"por\": \"continua\", \"regla\": \"pegado\", \"hueco_s\": 1.5}");
    EXPECT_EQ(pieza(101.6, nada), "-");
    speechpins::VozDelDia callado;
    callado.cubre = {{50.0, 130.0}};  // a microphone heard the end of a and no phrase starts there
    // A gap of 1.0 s would pass on closeness alone, but known silence refuses it, unlike the
    // unknown case above.
    EXPECT_EQ(pieza(101.0, callado), "-");
    // Backward pieces carry `antes`, in recording order.
    const Valor fa = Valor::mapa({{"/b.mp4", video(101, 100)}, {"/a.mp4", video(0, 100)}});
    EXPECT_EQ(herramientas::json_texto(speechpins::vecinos("/b.mp4", fa, nada, {})),
              "[{\"video_file\": \"/a.mp4\", \"por\": \"continua\", \"regla\": \"pegado\", \"hueco_s\": 1.0, \"antes\": "
              "true}, {\"video_file\": \"/b.mp4\", \"por\": \"usuario\"}]");
}

TEST(Splicer, VozDelDia) {
    const fs::path d = fixtures::carpeta_temporal("splicer.voz");
    escribir(d / "soundbench.json", soundbench());
    escribir(d / "transcripts.json", Valor::mapa({{"/v.mp4", tr({seg(2, 3, "x"), seg(4, 5, " "), seg(1, 2, "y")})},
                                                  {"/fuera.mp4", tr({seg(0, 1, "z")})},
                                                  {"/mudo.mp4", tr({seg(0, 1, "")})}}));
    const Valor fa = Valor::mapa({{"/v.mp4", video(0, 10)}, {"/mudo.mp4", video(0, 10)}});
    const auto v = speechpins::voz_del_dia(d, fa);
    EXPECT_EQ(v.cam.size(), 1u);
    // The blank segment at 4 is dropped and the starts keep the record's order, unsorted.
    // /fuera.mp4 is not among the day's files and /mudo.mp4 has only empty text, so neither gets
    // an entry.
    EXPECT_EQ(v.cam.at("/v.mp4"), (std::vector<double>{2.0, 1.0}));
    EXPECT_EQ(v.mic, (std::vector<double>{1000.0, 1100.0}));
    EXPECT_TRUE(v.cubre.empty());  // no duration given
    // Camera starts are on the file's clock: 100 + 2.0 = 102 falls in a window of that single
    // instant, so both bounds count.
    EXPECT_EQ(speechpins::_voz(v, "/v.mp4", 100.0, 102.0, 102.0), std::optional<bool>(true));
    // This file has no camera voice; the microphone phrase at 1100, already in epoch time, answers
    // for it.
    EXPECT_EQ(speechpins::_voz(v, "/otro.mp4", 0.0, 1100.0, 1200.0), std::optional<bool>(true));
    speechpins::VozDelDia c;
    c.cubre = {{10.0, 20.0}};
    EXPECT_EQ(speechpins::_voz(c, "/v.mp4", 0.0, 10.0, 20.0), std::optional<bool>(false));
    // Silence is a firm `false` only when the microphone covers the whole window. Coverage from 10
    // to 20 misses the second from 9 to 10, so the answer is unknown.
    EXPECT_EQ(speechpins::_voz(c, "/v.mp4", 0.0, 9.0, 20.0), std::nullopt);
}
