// The picked songs of the candidate phase with the stand-in yt-dlp: the user's order kept over the order the
// downloads end, a failing download counted out, the own songs of the earlier file kept and its picked songs
// replaced, and the two expected errors leaving the file as it was.
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "core/plataforma.h"
#include "core/programas.h"
#include "layers/audio_texto.h"
#include "music/beatmeter.h"
#include "music/tunecut.h"
#include "music/ytdlp_falso.h"

namespace vion::tunecut {
namespace {

namespace fs = std::filesystem;

// Hears a woman when asked about the voice and pop when asked about the genre, in every window.
class Guion : public audio_texto::Clasificador {
public:
    // The answer depends on the label list alone and never on the samples, so even a plain sine
    // tone gets a female voice at 0.8 or pop at 0.7. The presence of LABEL_FEM among the labels is
    // what tells the voice question from the genre question.
    std::vector<std::vector<audio_texto::Puntaje>> clasificar(const std::vector<std::vector<float>>& v,
                                                              const std::vector<std::string>& e, int) override {
        const bool voz = std::find(e.begin(), e.end(), beatmeter::LABEL_FEM) != e.end();
        const std::vector<audio_texto::Puntaje> w =
            voz ? std::vector<audio_texto::Puntaje>{{beatmeter::LABEL_FEM, 0.8}, {beatmeter::LABEL_MASC, 0.1},
                                                    {beatmeter::LABEL_INSTR, 0.1}}
                : std::vector<audio_texto::Puntaje>{{"pop music", 0.7}, {"salsa music", 0.1}};
        // One copy of the answer per window: the result must have as many entries as there are
        // windows in v.
        return std::vector<std::vector<audio_texto::Puntaje>>(v.size(), w);
    }
    // Gives each window the same vector, so a song's embedding is {1.0, 0.0} however many windows
    // it is cut into. The reference song at the end of LeyesDelBriefPorElAudio is compared with
    // exactly that value.
    std::vector<std::vector<double>> embeber(const std::vector<std::vector<float>>& v, int) override {
        return std::vector<std::vector<double>>(v.size(), {1.0, 0.0});
    }
};

class Elegidas : public pruebas::SitioFalso {
protected:
    // The base SetUp has to run first, because dir_ is used right after it. XDG_DATA_HOME and
    // HF_HOME are pointed below dir_, so data kept under them stays in the test's own folder; the
    // two guards are members so that they last for the whole test.
    void SetUp() override {
        SitioFalso::SetUp();
        datos_ = fs::path(dir_) / "proyecto";
        fs::create_directories(datos_);
        xdg_ = std::make_unique<fixtures::Entorno>("XDG_DATA_HOME", (fs::path(dir_) / "datos").c_str());
        hf_ = std::make_unique<fixtures::Entorno>("HF_HOME", (fs::path(dir_) / "hf").c_str());
    }
    // Writes three links whose scores fall from a to c. The brief asks for nothing and avoids
    // nothing, so no law can drop a song. The stream is a temporary, closed at the end of the
    // statement, so the file is complete before prepare reads it.
    void enlaces() {
        std::ofstream(datos_ / "music_links.json") << R"({"brief": {"event_type": ""}, "links": [
            {"id": "a", "title": "Canción A", "channel": "c", "duration": 200.0, "view_count": 5,
             "url": "https://www.youtube.com/watch?v=a", "origin": "search", "score": 0.9, "score_parts": {}},
            {"id": "b", "title": "Canción B", "channel": "c", "duration": 180.0, "view_count": 7,
             "url": "https://www.youtube.com/watch?v=b", "origin": "search", "score": 0.8, "score_parts": {}},
            {"id": "c", "title": "Canción C", "channel": "c", "duration": 150.0, "view_count": 1,
             "url": "https://www.youtube.com/watch?v=c", "origin": "search", "score": 0.7, "score_parts": {}}]})";
    }
    // Runs prepare with both output streams captured and returns its value together with what it
    // wrote to stdout; stderr is discarded. An exception passes through to the caller, but the
    // text captured until then does not.
    std::pair<Valor, std::string> correr(const std::vector<std::string>& ids) {
        tunequery::YouTubeSource s;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Valor r;
        try {
            r = prepare(datos_, ids, s);
        } catch (...) {
            // GoogleTest allows one capture per stream at a time. Both must be ended before
            // rethrowing, or the next CaptureStdout in the same process would abort.
            testing::internal::GetCapturedStderr();
            const std::string out = testing::internal::GetCapturedStdout();
            throw;
        }
        testing::internal::GetCapturedStderr();
        return {r, testing::internal::GetCapturedStdout()};
    }
    fs::path datos_;
    std::unique_ptr<fixtures::Entorno> xdg_, hf_;
};

TEST_F(Elegidas, OrdenDelUsuarioYDescargaFallida) {
    enlaces();
    std::ofstream(fs::path(dir_) / "falla" / "c");
    // The earlier file holds one own song with a low score and one picked song with a high one.
    // Origin decides what survives, not score: z goes in spite of its 2.0 and the local song stays
    // with 0.1.
    std::ofstream(datos_ / "music_candidates.json") << R"({"candidates": [
        {"id": "local_0123456789ab", "title": "Mía", "origin": "local", "score": 0.1},
        {"id": "z", "title": "Vieja", "origin": "search", "score": 2.0}]})";
    // Of the four ids, x has no link and is left out before counting, so the progress lines say
    // "of 3". Songs b and a take places 1 and 2; c fails while downloading and never reaches its
    // "[3/3]" line.
    const auto [r, out] = correr({"b", "x", "a", "c"});
    EXPECT_NE(out.find("[2/3] Analizando: "), std::string::npos) << out;
    EXPECT_EQ(out.find("[3/3]"), std::string::npos) << out;
    // The total counts the whole resulting list: b and a, plus the kept own song.
    EXPECT_NE(out.find("OK: 3 candidatas analizadas\n"), std::string::npos) << out;
    const Valor& c = r["candidates"];
    // Fatal on purpose of the indexing below, which needs three entries.
    ASSERT_EQ(c.tamano(), 3u);
    // The same song under two ids scores the same: the user's order decides, the own song stays, the old pick goes.
    EXPECT_EQ(c[0]["id"], Valor("b"));
    EXPECT_EQ(c[1]["id"], Valor("a"));
    EXPECT_EQ(c[2]["id"], Valor("local_0123456789ab"));
    // The project has no edit_plan.json, so there is no footage length to cover.
    EXPECT_EQ(r["duration_needed"], Valor(0.0));
    const std::vector<std::string> claves = c[0].claves();
    // Only the first twelve keys are fixed, in their order; later ones may follow. The range needs
    // a candidate with at least twelve keys.
    const std::vector<std::string> inicio(claves.begin(), claves.begin() + 12);
    EXPECT_EQ(inicio, (std::vector<std::string>{"id", "title", "channel", "duration", "view_count", "url", "origin",
                                                "score", "score_parts", "file", "reference", "slot_fit"}));
    // Without a plan both slots are scored; with one, only the slots that have enough footage
    // appear.
    EXPECT_EQ(c[0]["slot_fit"].claves(), (std::vector<std::string>{"emotional", "party"}));
    EXPECT_EQ(c[0]["score_parts"].claves().back(), "taste_audio");
    EXPECT_EQ(c[0]["reference"], Valor(false));
    EXPECT_TRUE(fs::exists(c[0]["file"].como_texto()));
    // The value returned and the file written must be the same document.
    EXPECT_EQ(herramientas::json_leer(plataforma::leer_texto(datos_ / "music_candidates.json")), r);
}

TEST_F(Elegidas, ErroresEsperados) {
    std::ofstream(datos_ / "music_candidates.json") << R"({"candidates": [{"id": "q"}]})";
    const std::string antes = plataforma::leer_texto(datos_ / "music_candidates.json");
    tunequery::YouTubeSource s;
    // The capture is done here and not through correr, which loses the printed text when prepare
    // throws, and the text is what is checked.
    testing::internal::CaptureStdout();
    EXPECT_THROW(prepare(datos_, {"a"}, s), herramientas::SalidaPedida);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: falta music_links.json (correr Buscar primero): " + (datos_ / "music_links.json").string() + "\n");
    // Written only now: the first error needs the links file to be absent, the second needs it
    // present with neither x nor y in it. One known id among unknown ones would be enough to go
    // on, as the test above shows.
    enlaces();
    testing::internal::CaptureStdout();
    EXPECT_THROW(prepare(datos_, {"x", "y"}, s), herramientas::SalidaPedida);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: ninguno de los ids elegidos está en music_links.json\n");
    // The comparison covers both failed runs, since the earlier text was read before the first.
    EXPECT_EQ(plataforma::leer_texto(datos_ / "music_candidates.json"), antes);
}

TEST_F(Elegidas, LeyesDelBriefPorElAudio) {
    // A 31 s song, long enough for the audio checks, and a classifier that hears a woman and pop.
    fixtures::Entorno larga("FALSO_CANCION", fixtures::hacer("tunecut_31s.wav", {"ffmpeg", "-v", "error", "-y", "-f",
                                                                                  "lavfi", "-i",
                                                                                  "sine=frequency=440:duration=31",
                                                                                  "{salida}"})
                                                 .c_str());
    // The classifier set here stays in force until another call replaces it, which is why the test
    // ends by setting nullptr.
    beatmeter::_poner_clap(std::make_shared<Guion>());
    // Rewrites music_links.json with a single song and runs it. The brief is spliced in as raw
    // JSON, so it must be a complete object; opening the file truncates it, so nothing of the
    // previous brief remains.
    const auto ley = [&](const char* brief, const char* origin) {
        std::ofstream(datos_ / "music_links.json")
            << R"({"brief": )" << brief << R"(, "links": [{"id": "a", "title": "Canción A", "channel": "c",
               "duration": 31.0, "view_count": 1, "url": "https://www.youtube.com/watch?v=a", "origin": ")"
            << origin << R"(", "score": 0.5, "score_parts": {}}]})";
        return correr({"a"});
    };
    // Female at 0.8 against male at 0.1 breaks the law. Dropping the only song is still a normal
    // end with 0 candidates, unlike a list of unknown ids, which throws.
    auto [r, out] = ley(R"({"avoid": ["voz femenina"]})", "search");
    EXPECT_NE(out.find("  descartada (voz femenina): Canción A\n"), std::string::npos) << out;
    EXPECT_TRUE(r["candidates"].vacio());
    EXPECT_NE(out.find("OK: 0 candidatas analizadas\n"), std::string::npos) << out;
    // Pop at 0.7 beats salsa at 0.1, so the heard genre is not the wanted one; the message names
    // both.
    std::tie(r, out) = ley(R"({"wants": ["salsa"]})", "search");
    EXPECT_NE(out.find("  descartada (género pop music, pedido: salsa): Canción A\n"), std::string::npos) << out;
    // A reference song is exempt from every law; it keeps its embedding.
    std::tie(r, out) = ley(R"({"avoid": ["voz femenina"], "wants": ["salsa"]})", "reference");
    ASSERT_EQ(r["candidates"].tamano(), 1u) << out;
    EXPECT_EQ(r["candidates"][0]["reference"], Valor(true));
    // The fixed bonus of a reference song, added on top of the weighted parts.
    EXPECT_EQ(r["candidates"][0]["score_parts"]["reference"], Valor(0.5));
    EXPECT_EQ(r["candidates"][0]["clap_emb"], Valor::lista({1.0, 0.0}));
    // A warning about something else is allowed. The key is tested first, so the text is read only
    // when there is one.
    EXPECT_FALSE(r["candidates"][0].contiene("warning") &&
                 r["candidates"][0]["warning"].como_texto().find("voz") != std::string::npos);
    beatmeter::_poner_clap(nullptr);
}

}  // namespace
}  // namespace vion::tunecut
