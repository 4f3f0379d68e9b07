// The story director on a plan of speech, music, music, speech, music: clip profiles of generated clips, song
// analyses written as current cache records beside small files, the shipped template. The record and its file,
// the regions and loops, the block reports, no duck ranges for all its speeches, the style metrics and their
// report from build/lookgauge; then what makes it answer nothing.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "music/arcmaker.h"
#include "music/beatmeter.h"

namespace vion::arcmaker {
namespace {

namespace fs = std::filesystem;
using fixtures::Entorno;

std::string video(const std::string& fuente) {
    return fixtures::hacer("director_" + fuente + ".mp4",
                           {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-t", "8", "-i", fuente + "=size=160x90:rate=25",
                            "-c:v", "libx264", "-threads", "1", "-bitexact", "-pix_fmt", "yuv420p", "{salida}"});
}

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

Valor pieza(const std::string& v, double s, double e, const char* section, bool speech = false) {
    Valor c = Valor::mapa({{"video_file", v}, {"start", s}, {"end", e}, {"duration", e - s}, {"section", section},
                           {"score", 0.5}});
    if (speech) c.poner("is_speech", true);
    return c;
}

class Director : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(fixtures::carpeta_temporal(std::string("arcmaker_director.") +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        hf_ = std::make_unique<Entorno>("HF_HOME", (dir_ / "hf").c_str());
        _set_template_path(fs::path(VION_BUILD_DIR) / "style_template.json");
        // Songs: a 6 s calm one with its chorus from 1 s (it loops), a 120 s party one.
        // The project's own copies, where every song the user added lives.
        fs::create_directories(dir_ / "music_candidates");
        a_ = dir_ / "music_candidates" / "calma.wav";
        b_ = dir_ / "music_candidates" / "fiesta.wav";
        cancion(a_, 6.0, 1.0, 4.0);
        cancion(b_, 120.0, 30.0, 8.0);
        std::ofstream(dir_ / "music_selection.json") << R"({"approved": ["a", "b"]})";
        std::ofstream(dir_ / "music_candidates.json")
            << R"({"candidates": [{"id": "a", "title": "Calma", "file": ")" << a_.string()
            << R"(", "slot_fit": {"emotional": 0.9, "party": 0.1}}, {"id": "b", "title": "Fiesta", "file": ")"
            << b_.string() << R"(", "slot_fit": {"emotional": 0.1, "party": 0.9}}]})";
        const std::string v1 = video("testsrc2"), v2 = video("smptebars"), v3 = video("mandelbrot");
        plan_ = Valor::mapa({{"timeline", Valor::lista({pieza(v1, 0, 3, "speech", true), pieza(v1, 3, 7, "couple"),
                                                         pieza(v2, 0, 8, "couple"), pieza(v3, 0, 2, "speech", true),
                                                         pieza(v3, 2, 8, "dance"), pieza(v2, 1, 5, "dance")})}});
    }
    void TearDown() override { _set_template_path(std::nullopt); }
    // A current analysis record beside a small file: beats every 0.5 s, a chorus from `coro` for `largo` s.
    static void cancion(const fs::path& p, double dur, double coro, double largo) {
        std::ofstream(p) << "audio";
        Valor beats = Valor::lista();
        for (double t = 0.5; t < dur; t += 0.5) beats.agregar(t);
        const Valor secciones = Valor::lista(
            {Valor::mapa({{"start", 0.0}, {"end", coro}, {"label", "verse"}, {"energy", 0.3}, {"chorus_confidence", 0.1}}),
             Valor::mapa({{"start", coro}, {"end", coro + largo}, {"label", "chorus"}, {"energy", 0.9},
                          {"chorus_confidence", 0.8}}),
             Valor::mapa({{"start", coro + largo}, {"end", dur}, {"label", "outro"}, {"energy", 0.2},
                          {"chorus_confidence", 0.1}})});
        herramientas::escribir_json(beatmeter::_cache_path(p),
                                    Valor::mapa({{"version", beatmeter::ANALYSIS_VERSION}, {"file", p.string()},
                                                 {"duration", dur}, {"bpm", 120.0}, {"beats", beats},
                                                 {"sections", secciones}}));
    }
    fs::path dir_, a_, b_;
    Valor plan_;
    std::unique_ptr<Entorno> hf_;
};

TEST_F(Director, PlanDirigidoYSuArchivo) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto r = ensure_story_plan(plan_, dir_);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << out << err;
    const Valor& p = *r;
    EXPECT_EQ(p.claves(), (std::vector<std::string>{"version", "mode", "timeline", "music", "report"}));
    EXPECT_EQ(p["version"], Valor(1));
    EXPECT_EQ(p["mode"], Valor("directed"));

    // The file: the record, indented by two, UTF-8 as it stands.
    herramientas::OpcionesJson o;
    o.indent = 2;
    o.ensure_ascii = false;
    EXPECT_EQ(leer(dir_ / STORY_PLAN), herramientas::json_texto(p, o));
    EXPECT_NE(leer(dir_ / STORY_PLAN).find("\"crossfade\": {\n      \"duration\": 2.0\n    }"), std::string::npos);

    // Speech pieces are copies of the plan's own; music shots lie inside their clips.
    const Valor& tl = p["timeline"];
    ASSERT_GE(tl.tamano(), 4u);
    EXPECT_EQ(tl[0], plan_["timeline"][0]);
    EXPECT_FALSE(tl[0].mismo(plan_["timeline"][0]));
    std::vector<double> voz;  // cut times of the speeches
    double pos = 0.0, party = -1.0;
    for (const Valor& c : tl.elementos()) {
        if (c.obtener("is_speech").verdad()) voz.push_back(pos);
        else if (party < 0 && c["section"] == Valor("dance")) party = pos;
        pos += c["duration"].como_real();
    }
    ASSERT_EQ(voz.size(), 2u);
    EXPECT_EQ(voz[0], 0.0);

    // Regions: the calm song from cut 0 (under the opening speech), looping from its chorus; the party song from
    // the first party block to the end.
    const Valor& songs = p["music"]["songs"];
    ASSERT_GE(songs.tamano(), 2u);
    EXPECT_EQ(songs[0]["slot"], Valor("emotional"));
    EXPECT_EQ(songs[0]["timeline_start"], Valor(0.0));
    EXPECT_EQ(songs[0]["song_in"], Valor(0.0));
    EXPECT_FALSE(songs[0].contiene("loop"));
    const Valor& ultima = songs[songs.tamano() - 1];
    EXPECT_EQ(ultima["slot"], Valor("party"));
    EXPECT_EQ(ultima["timeline_start"], Valor(herramientas::redondear(party, 3)));
    EXPECT_EQ(ultima["timeline_end"], Valor(herramientas::redondear(pos, 3)));
    ASSERT_GE(songs.tamano(), 3u);  // the calm song loops at least once
    for (std::size_t i = 1; i + 1 < songs.tamano(); ++i) {
        EXPECT_EQ(songs[i]["loop"], Valor(true));
        EXPECT_EQ(songs[i]["song_in"], Valor(1.0));
        EXPECT_DOUBLE_EQ(songs[i]["timeline_start"].como_real(), songs[i - 1]["timeline_end"].como_real() - 2.0);
    }
    EXPECT_EQ(p["music"].claves(), (std::vector<std::string>{"mode", "songs", "crossfade", "duck_ranges", "fade_in_s",
                                                             "fade_out_s", "snap_stats"}));
    // The directed block is written with no duck ranges, speeches or not.
    EXPECT_EQ(p["music"]["duck_ranges"], Valor::lista());
    EXPECT_EQ(p["music"]["snap_stats"]["total"], Valor(6));
    EXPECT_EQ(p["music"]["snap_stats"]["snapped"], Valor(tl.tamano()));

    // Block reports: one per music block, the song of the block's region.
    const Valor& rep = p["report"];
    EXPECT_EQ(rep.claves(), (std::vector<std::string>{"blocks", "template", "stretched_blocks", "lookgauge"}));
    ASSERT_EQ(rep["blocks"].tamano(), 2u);
    EXPECT_EQ(rep["blocks"][0]["slot"], Valor("emotional"));
    EXPECT_EQ(rep["blocks"][0]["song"], Valor("Calma"));
    EXPECT_EQ(rep["blocks"][1]["song"], Valor("Fiesta"));
    // Two clips cannot fill a grid of one-second slots: the stretched grid places longer shots.
    EXPECT_GE(rep["stretched_blocks"].como_entero(), 1);
    for (const Valor& b : rep["blocks"].elementos()) {
        EXPECT_GE(b["chosen"].como_entero(), 1);
        EXPECT_GE(b["n_slots"].como_entero(), b["chosen"].como_entero());
    }
    EXPECT_EQ(rep["blocks"][0].claves(), (std::vector<std::string>{"slot", "song", "n_slots", "chosen", "discarded"}));
    EXPECT_EQ(rep["template"], Valor("dinamico"));
    EXPECT_TRUE(rep["lookgauge"].contiene("summary"));
    EXPECT_NE(out.find("  [Director] métricas: "), std::string::npos) << out;
    EXPECT_NE(out.find("  [Director] " + std::to_string(tl.tamano()) + " clips en el corte ("), std::string::npos)
        << out;
    EXPECT_NE(out.find(" bloque(s) musical(es) | plantilla dinamico\n"), std::string::npos) << out;

    // The stored plan's report from its own command line.
    const auto g = plataforma::ejecutar({std::string(VION_BUILD_DIR) + "/lookgauge", (dir_ / STORY_PLAN).string()}, 120);
    EXPECT_EQ(g.codigo, rep["lookgauge"]["pass"].verdad() ? 0 : 1) << g.errores;
    EXPECT_EQ(g.salida.substr(0, g.salida.find('\n')), rep["lookgauge"]["summary"].como_texto());
    EXPECT_NE(g.salida.find("\n  emotional: "), std::string::npos) << g.salida;
    EXPECT_NE(g.salida.find(rep["lookgauge"]["pass"].verdad() ? "\nPASS\n" : "\nFAIL: "), std::string::npos);
}

TEST_F(Director, NadaQueDirigirYFallos) {
    // No timeline, no approved song: nothing written, nothing printed.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ensure_story_plan(Valor::mapa(), dir_));
    fs::remove(dir_ / "music_selection.json");
    EXPECT_FALSE(ensure_story_plan(plan_, dir_));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fs::exists(dir_ / STORY_PLAN));
    // A template without variety: the failure reaches the caller, no file is written.
    std::ofstream(dir_ / "music_selection.json") << R"({"approved": ["a"]})";
    std::ofstream(dir_ / "t.json") << R"({"name": "x", "phase_tags": {}, "breather_tags": [], "shot_seconds": {}})";
    _set_template_path(dir_ / "t.json");
    EXPECT_THROW(ensure_story_plan(plan_, dir_), std::runtime_error);
    EXPECT_FALSE(fs::exists(dir_ / STORY_PLAN));
}

TEST(DirectorCanciones, TramosYTiempoDeCancion) {
    const Valor ana = Valor::mapa({{"duration", 200.0}, {"bpm", 100.0}});
    const Valor cand = Valor::mapa({{"id", "x"}, {"title", "T"}, {"file", "/m/t.mp3"}});
    const Valor s = _segments_for(0.0, 500.0, "party", cand, ana, 60.0, 2.0);
    ASSERT_EQ(s.tamano(), 4u);
    const auto fila = [](const Valor& e) {
        return std::vector<double>{e["song_in"].como_real(), e["song_out"].como_real(), e["timeline_start"].como_real(),
                                   e["timeline_end"].como_real()};
    };
    EXPECT_EQ(fila(s[0]), (std::vector<double>{0, 200, 0, 200}));
    EXPECT_EQ(fila(s[1]), (std::vector<double>{60, 200, 198, 338}));
    EXPECT_EQ(fila(s[2]), (std::vector<double>{60, 200, 336, 476}));
    EXPECT_EQ(fila(s[3]), (std::vector<double>{60, 86, 474, 500}));
    EXPECT_EQ(s[0].claves(), (std::vector<std::string>{"slot", "id", "title", "file", "bpm", "song_duration", "song_in",
                                                       "song_out", "timeline_start", "timeline_end"}));
    EXPECT_EQ(s[3]["loop"], Valor(true));
    for (const auto& [off, t] : std::vector<std::pair<double, double>>{
             {197.0, 197.0}, {198.0, 60.0}, {199.0, 61.0}, {336.0, 60.0}, {474.0, 60.0}})
        EXPECT_DOUBLE_EQ(_song_t_at(ana, 60.0, 2.0, off), t) << off;
    // A song longer than its region: one entry to the region's end; a region of 0.25 s or less: none.
    EXPECT_EQ(_segments_for(10.0, 50.0, "emotional", cand, ana, 0.0, 2.0).tamano(), 1u);
    EXPECT_TRUE(_segments_for(10.0, 10.25, "emotional", cand, ana, 0.0, 2.0).vacio());
    // A loop remainder no longer than the crossfade is left without music.
    EXPECT_EQ(_segments_for(0.0, 200.0, "party", cand, ana, 60.0, 2.0).tamano(), 1u);
    EXPECT_TRUE(_segments_for(0.0, 10.0, "x", cand, Valor::mapa({{"duration", 20.0}}), 0, 2)[0]["bpm"].es_nulo());
}

}  // namespace
}  // namespace vion::arcmaker
