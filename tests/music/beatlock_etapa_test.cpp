// The beat-sync stage on hand-made plans whose songs have current analysis records beside small files: the split,
// the placement with its crossfade, the snapped cuts, the loops, the duck ranges; a copy of the plan is changed,
// never the given one.
#include <cmath>
#include <filesystem>
#include <optional>
#include <fstream>

#include <gtest/gtest.h>

#include "fixtures/fixtures.h"
#include "music/beatlock.h"
#include "music/beatmeter.h"

namespace vion::beatlock {
namespace {

namespace fs = std::filesystem;

class Etapa : public ::testing::Test {
protected:
    void SetUp() override {
        d_ = fixtures::carpeta_temporal(std::string("beatlock.") +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // A song file and its current analysis: beats every 0.5 s, phrases every 4 s, a chorus at `coro`.
    std::string cancion(const std::string& id, double dur, double coro, bool con_beats = true) {
        // The project's own copy, where every song the user added lives.
        fs::create_directories(d_ / "music_candidates");
        const fs::path f = d_ / "music_candidates" / (id + ".m4a");
        std::ofstream(f) << id;
        Valor beats = Valor::lista(), phrases = Valor::lista();
        for (double t = 0; t < dur; t += 0.5) beats.agregar(t);
        for (double t = 0; t < dur; t += 4.0) phrases.agregar(t);
        Valor a = Valor::mapa({{"version", beatmeter::ANALYSIS_VERSION}, {"file", f.string()}, {"duration", dur},
                               {"bpm", 120.0}});
        if (con_beats) a["beats"] = beats;
        a["phrases"] = phrases;
        a["energy_curve"] = Valor::lista();
        a["novelty_curve"] = Valor::lista();
        a["tempo_stability"] = 1.0;
        a["vocal_gender"] = Valor();
        a["vocal_gender_checked"] = false;
        a["sections"] = Valor::lista({Valor::mapa({{"start", 0.0}, {"end", coro}, {"label", "verse"}}),
                                      Valor::mapa({{"start", coro}, {"end", coro + 30}, {"label", "chorus"},
                                                   {"chorus_confidence", 0.9}})});
        herramientas::escribir_json(beatmeter::_cache_path(f), a);
        return f.string();
    }
    void seleccion(const std::string& aprobados, const std::string& candidatos) {
        std::ofstream(d_ / "music_selection.json") << "{\"approved\": " << aprobados << "}";
        std::ofstream(d_ / "music_candidates.json") << "{\"candidates\": " << candidatos << "}";
    }
    fs::path d_;
};

Valor clip(const char* seccion, double dur, double score, bool habla = false, const char* archivo = "cam.mp4") {
    Valor c = Valor::mapa({{"video_file", archivo}, {"start", 10.0}, {"end", 10.0 + dur}, {"duration", dur},
                           {"section", seccion}, {"score", score}});
    if (habla) c["is_speech"] = true;
    return c;
}

Valor plan_de(std::initializer_list<Valor> clips) {
    Valor t = Valor::lista();
    for (const Valor& c : clips) t.agregar(c);
    return Valor::mapa({{"timeline", t}, {"cut_rules", Valor::mapa({{"min_clip_duration_seconds", 1.0}})}});
}

TEST_F(Etapa, DosCancionesConCruceYDucking) {
    const std::string a = cancion("A", 200, 60), b = cancion("B", 200, 90);
    seleccion(R"(["A", "B"])", "[{\"id\": \"A\", \"title\": \"Calma\", \"file\": \"" + a +
                                   "\", \"slot_fit\": {\"emotional\": 0.9, \"party\": 0.1}}, {\"id\": \"B\", \"title\": "
                                   "\"Fiesta\", \"file\": \"" + b + "\", \"slot_fit\": {\"emotional\": 0.2, \"party\": 0.9}}]");
    std::ofstream(d_ / "footage_analysis.json") << R"({"cam.mp4": {"metadata": {"duration": "600"}}, "x.mp4": {}})";
    const Valor plan = plan_de({clip("ceremonia", 10.2, 0.2), clip("ceremonia", 6.0, 0, true), clip("ceremonia", 0.4, 0, true),
                                clip("ceremonia", 8.1, 0.9), clip("dance", 12.3, 0.5), clip("dance", 9.9, 0.7),
                                clip("speech", 5.0, 0, true)});
    const Valor antes = plan.profunda();
    testing::internal::CaptureStdout();
    const auto r = ensure_music(plan, d_);
    const std::string salida = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r);
    EXPECT_EQ(plan, antes);  // the given plan is untouched
    EXPECT_NE(salida.find("  [Música] emotional: Calma\n  [Música] party: Fiesta\n"), std::string::npos) << salida;
    const Valor& m = (*r)["music"];
    EXPECT_EQ(m.claves(), (std::vector<std::string>{"mode", "songs", "crossfade", "duck_ranges", "duck_db",
                                                    "duck_ramp_s", "fade_in_s", "fade_out_s", "snap_stats"}));
    EXPECT_EQ(m["mode"], Valor("beat_synced"));
    ASSERT_EQ(m["songs"].tamano(), 2u);
    const Valor& e0 = m["songs"][0];
    const Valor& e1 = m["songs"][1];
    EXPECT_EQ(e0.claves(), (std::vector<std::string>{"slot", "id", "title", "file", "bpm", "song_duration", "song_in",
                                                     "timeline_start", "timeline_end", "song_out"}));
    EXPECT_EQ(e0["slot"], Valor("emotional"));
    EXPECT_EQ(e1["slot"], Valor("party"));
    // The calm part ends where the party clips begin; the two songs overlap by one crossfade around it.
    double calma = 0, total = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        total += (*r)["timeline"][i]["duration"].como_real();
        if (i < 4) calma = total;
    }
    EXPECT_NEAR(e0["timeline_end"].como_real(), calma + 1.0, 1e-6);
    EXPECT_NEAR(e1["timeline_start"].como_real(), calma - 1.0, 1e-6);
    EXPECT_NEAR(e1["timeline_end"].como_real(), total, 1e-6);
    EXPECT_EQ(m["crossfade"], Valor::mapa({{"at", herramientas::redondear(e1["timeline_start"].como_real() + 1.0, 3)},
                                           {"duration", 2.0}}));
    EXPECT_NEAR(e0["song_out"].como_real() - e0["song_in"].como_real(),
                e0["timeline_end"].como_real() - e0["timeline_start"].como_real(), 1e-6);
    // Speech clips 2 and 3 touch (one range); the closing speech is its own.
    ASSERT_EQ(m["duck_ranges"].tamano(), 2u);
    const double t1 = (*r)["timeline"][0]["duration"].como_real();
    EXPECT_EQ(m["duck_ranges"][0], Valor::lista({herramientas::redondear(t1, 3), herramientas::redondear(t1 + 6.4, 3)}));
    EXPECT_EQ(m["duck_ranges"][1][1], Valor(herramientas::redondear(total, 3)));
    // Speech is never re-cut; the other cuts moved onto the grid.
    EXPECT_EQ((*r)["timeline"][1]["duration"], Valor(6.0));
    EXPECT_EQ(m["snap_stats"]["total"], Valor(7));
    EXPECT_GE(m["snap_stats"]["snapped"].como_entero(), 2);
    int cambiados = 0;
    for (std::size_t i = 0; i < 7; ++i) cambiados += (*r)["timeline"][i]["duration"] != antes["timeline"][i]["duration"];
    EXPECT_GE(cambiados, 1);
    // Each cut moved by one beat (0.5 s at 120 BPM) at most, even on the calm part's phrase grid.
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_LE(std::fabs((*r)["timeline"][i]["duration"].como_real() - antes["timeline"][i]["duration"].como_real()),
                  0.5 + 1e-6) << i;
    EXPECT_NE(salida.find(" cortes ajustados al ritmo | 2 canción(es) | 2 rango(s) de ducking\n"), std::string::npos);
}

TEST_F(Etapa, SinSeleccionUnaCancionYBucles) {
    const Valor plan = plan_de({clip("ceremonia", 50, 0.5), clip("ceremonia", 50, 0.9)});
    EXPECT_FALSE(ensure_music(plan, d_));  // no selection
    const std::string a = cancion("A", 40, 10);
    const std::string cands = "[{\"id\": \"A\", \"title\": \"Corta\", \"file\": \"" + a + "\"}]";
    seleccion(R"(["A", "A"])", cands);
    EXPECT_FALSE(ensure_music(plan_de({}), d_));  // no timeline
    testing::internal::CaptureStdout();
    const auto r = ensure_music(plan, d_);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r);  // one song approved twice keeps its music
    const Valor& songs = (*r)["music"]["songs"];
    // A 40 s song over 100 s: the entry ends with the song, loops from its chorus (10 s) follow, each 2 s before
    // the last end, until 10 s or less remain.
    ASSERT_GE(songs.tamano(), 3u);
    EXPECT_EQ(songs[0]["slot"], Valor("emotional"));
    for (std::size_t i = 1; i < songs.tamano(); ++i) {
        EXPECT_EQ(songs[i]["loop"], Valor(true));
        EXPECT_EQ(songs[i]["song_in"], Valor(10.0));
        EXPECT_NEAR(songs[i]["timeline_start"].como_real(), songs[i - 1]["timeline_end"].como_real() - 2.0, 1e-6);
    }
    EXPECT_GE(songs[songs.tamano() - 1]["timeline_end"].como_real(), 90.0 - 1e-6);
    EXPECT_TRUE((*r)["music"]["crossfade"].es_mapa());  // three entries and more keep their crossfade
    // The song's file gone: no music.
    fs::remove(a);
    EXPECT_FALSE(ensure_music(plan, d_));
}

TEST_F(Etapa, FalloEnLaSegundaRanuraDejaElPlan) {
    const std::string a = cancion("A", 200, 60), b = cancion("B", 200, 90, false);
    seleccion(R"(["A", "B"])", "[{\"id\": \"A\", \"title\": \"a\", \"file\": \"" + a +
                                   "\", \"slot_fit\": {\"emotional\": 1}}, {\"id\": \"B\", \"title\": \"b\", \"file\": \"" +
                                   b + "\", \"slot_fit\": {\"party\": 1}}]");
    const Valor plan = plan_de({clip("ceremonia", 10.2, 0.2), clip("dance", 12.3, 0.5)});
    const Valor antes = plan.profunda();
    testing::internal::CaptureStdout();
    EXPECT_ANY_THROW(ensure_music(plan, d_));  // the party song's analysis has no beats
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(plan, antes);
}

// A speech seen by two cameras: the angle stacked over the main shot adds no time to the cut, whether it ends
// inside the main shot or past it. The song ends with the picture and ducks under the speech's block alone.
TEST_F(Etapa, UnDiscursoConAnguloApilado) {
    const std::string a = cancion("A", 200, 60);
    seleccion(R"(["A"])", "[{\"id\": \"A\", \"title\": \"Calma\", \"file\": \"" + a + "\"}]");
    struct Caso {
        double delta, largo_angulo, bloque;  // the angle's start in the block, its length; the block's length
    };
    for (const Caso& c : {Caso{2.0, 15.0, 20.0}, Caso{3.0, 25.0, 28.0}}) {
        Valor principal = clip("speech", 20.0, 0, true, "principal.mp4");
        Valor angulo = clip("speech", c.largo_angulo, 0, true, "angulo.mp4");
        angulo["track"] = 1;
        angulo["stack_ref"] = "principal.mp4";
        angulo["timeline_start_delta_s"] = c.delta;
        const Valor plan = plan_de({clip("ceremonia", 10.2, 0.5), principal, angulo, clip("ceremonia", 9.7, 0.9)});
        testing::internal::CaptureStdout();
        const auto r = ensure_music(plan, d_);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(r);
        const Valor& t = (*r)["timeline"];
        const double antes = t[0]["duration"].como_real(), despues = t[3]["duration"].como_real();
        const double total = antes + c.bloque + despues;
        const Valor& songs = (*r)["music"]["songs"];
        ASSERT_GE(songs.tamano(), 1u);
        EXPECT_NEAR(songs[songs.tamano() - 1]["timeline_end"].como_real(), total, 1e-6) << c.largo_angulo;
        EXPECT_EQ((*r)["music"]["duck_ranges"],
                  Valor::lista({Valor::lista({herramientas::redondear(antes, 3),
                                              herramientas::redondear(antes + c.bloque, 3)})}))
            << c.largo_angulo;
        EXPECT_NEAR(_largo_que_suena(t), total, 1e-6);
        EXPECT_EQ(_avances(t), (std::vector<double>{antes, c.bloque, 0.0, despues}));
    }
}

// The directed cut stands for the cut only with every clip and its length within one beat per clip (120 BPM: 0.5 s).
TEST(EtapaDirigido, GuardaElCorte) {
    const Valor corte = Valor::lista({clip("x", 60.0, 0.5), clip("x", 30.0, 0.5)});
    const Valor musica = Valor::mapa({{"songs", Valor::lista({Valor::mapa({{"bpm", 120.0}})})}});
    struct Caso {
        Valor dirigido;
        std::optional<std::string> por_que;
    };
    const std::vector<Caso> casos = {
        {Valor::lista({clip("x", 1.5, 0.5)}), "1 de 2 clips"},
        {Valor::lista({clip("x", 1.5, 0.5), clip("x", 1.0, 0.5)}), "2.5 s de 90.0 s"},
        {Valor::lista({clip("x", 60.4, 0.5), clip("x", 29.9, 0.5)}), std::nullopt},
        {Valor::lista({clip("x", 61.0, 0.5), clip("x", 30.5, 0.5)}), "91.5 s de 90.0 s"},
    };
    for (const Caso& c : casos) EXPECT_EQ(_no_guarda_el_corte(corte, c.dirigido, musica), c.por_que) << herramientas::json_texto(c.dirigido);
}

}  // namespace
}  // namespace vion::beatlock
