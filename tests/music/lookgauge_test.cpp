// The style metrics: the grid, the on-beat share of the worked example and its edges, repeats, the profile a
// re-cut clip finds, window violations, neighbour likeness, the verdict's rule texts and summary, and the report
// of build/lookgauge on a stored plan.
#include <fstream>

#include <gtest/gtest.h>

#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "music/arcmaker.h"
#include "music/beatmeter.h"
#include "music/lookgauge.h"

namespace vion::lookgauge {
namespace {

namespace fs = std::filesystem;
using herramientas::json_leer;

// Raw JSON text in, parsed value out, so the plans and profiles below read as the stored files
// would.
Valor J(const std::string& t) { return json_leer(t); }

// The duration is kept beside start and end, rounded to 3 places. The on-beat metric adds up these
// durations, so a clip whose duration and end disagree is cut where its duration says.
Valor clip(const char* file, double s, double e) {
    return Valor::mapa({{"video_file", file}, {"start", s}, {"end", e}, {"duration", herramientas::redondear(e - s, 3)}});
}

TEST(LookgaugeMedidas, RejillaYCortesEnBeat) {
    EXPECT_TRUE(_grid(J("{}")).empty());
    EXPECT_TRUE(_grid(J(R"({"beats": []})")).empty());
    EXPECT_EQ(_grid(J(R"({"beats": [3.0]})")), (std::vector<double>{3.0}));
    // Beats are sorted first, then the midpoint of each neighbouring pair is added: 1.0 and 0.0
    // give 0.0, 0.5, 1.0. Equal beats are not merged, so two beats at 2.0 yield three entries.
    EXPECT_EQ(_grid(J(R"({"beats": [1.0, 0.0]})")), (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(_grid(J(R"({"beats": [2.0, 2.0]})")), (std::vector<double>{2.0, 2.0, 2.0}));

    // Beats every 0.5 s from 30.0 to 40.0 make a grid with steps of 0.25. The song enters at 30.0,
    // so timeline second t is heard at 30.0 + t in the song.
    Valor beats = Valor::lista();
    for (int i = 0; i <= 20; ++i) beats.agregar(30.0 + 0.5 * i);
    const Valor analyses = Valor::mapa({{"s.mp3", Valor::mapa({{"beats", beats}})}});
    const auto plan = [](const std::string& tl, const std::string& songs) {
        return J(R"({"timeline": )" + tl + R"(, "music": {"songs": )" + songs + "}}");
    };
    const std::string una = R"([{"file": "s.mp3", "song_in": 30.0, "timeline_start": 0.0, "timeline_end": 20.0}])";
    const std::string tl = R"([{"duration": 2.0}, {"duration": 1.5}, {"duration": 2.1}, {"duration": 3.0}])";
    // Cuts fall at 2.0, 3.5 and 5.6, the end of the last clip not being one. In the song they are
    // 32.0, 33.5 and 35.6; the last is 0.1 from 35.5 and misses, leaving 2 of 3, rounded to 0.667.
    EXPECT_EQ(_on_beat_pct(plan(tl, una), analyses), 0.667);
    // With no cut to judge the result is empty rather than 0, so a missing measure cannot be taken
    // for a bad one.
    EXPECT_EQ(_on_beat_pct(plan(R"([{"duration": 2.0}])", una), analyses), std::nullopt);
    EXPECT_EQ(_on_beat_pct(plan(tl, "[]"), analyses), std::nullopt);
    EXPECT_EQ(_on_beat_pct(J(R"({"timeline": [{"duration": 1}, {"duration": 1}]})"), analyses), std::nullopt);
    // Both cuts touch the speech clip, one on entering and one on leaving it, so neither is judged
    // and nothing remains to measure.
    EXPECT_EQ(_on_beat_pct(plan(R"([{"duration": 2.0}, {"duration": 1.0, "is_speech": true}, {"duration": 1.0}])", una),
                           analyses),
              std::nullopt);
    // A cut where one song ends and the next begins belongs to neither.
    const std::string dos = R"([{"file": "s.mp3", "song_in": 30.0, "timeline_start": 0.0, "timeline_end": 2.0},
                                {"file": "s.mp3", "song_in": 30.0, "timeline_start": 2.0, "timeline_end": 9.0}])";
    // The cut at 3.5 lies 1.5 into the second song, at 31.5 in its own time, which is on the grid.
    EXPECT_EQ(_on_beat_pct(plan(R"([{"duration": 2.0}, {"duration": 1.5}, {"duration": 1.0}])", dos), analyses), 1.0);
    // Exactly the tolerance away counts (0.25 grid: 32.3 is 0.05 from 32.25).
    EXPECT_EQ(_on_beat_pct(plan(R"([{"duration": 2.3}, {"duration": 1.0}])", una), analyses), 1.0);
    // A song without an analysis: its cuts are not judged.
    EXPECT_EQ(_on_beat_pct(plan(tl, una), Valor::mapa()), std::nullopt);
}

TEST(LookgaugeMedidas, RepeticionesPerfilesYVentanas) {
    const auto lista = [](std::initializer_list<Valor> v) { return Valor::lista(v); };
    // An overlap of 0.125 s counts as a repeat, while the 0.0625 s of the next case is tolerated.
    // Both are exact in binary, so rounding cannot tip the result.
    EXPECT_EQ(_repeats(lista({clip("F", 0.0, 2.0), clip("F", 1.875, 3.0)})), 1);
    EXPECT_EQ(_repeats(lista({clip("F", 0.0, 1.0), clip("F", 0.9375, 2.0)})), 0);
    EXPECT_EQ(_repeats(lista({clip("F", 0.0, 2.0), clip("F", 2.0, 3.0)})), 0);
    EXPECT_EQ(_repeats(lista({clip("F", 0.0, 2.0), clip("G", 0.0, 2.0)})), 0);
    // Pairs are counted, not clips: three equal windows make 1-2, 1-3 and 2-3.
    EXPECT_EQ(_repeats(lista({clip("F", 0.0, 2.0), clip("F", 0.0, 2.0), clip("F", 0.0, 2.0)})), 3);

    const Valor perfiles = J(R"({"F|10.00|12.00": {"video_file": "F", "start": 10.0, "end": 12.0, "sample_step": 0.5,
                                                   "zoom": [0.01, 0.05, 0.0, 0.0], "shake_curve": [1.0, 1.0, 7.0]},
                                 "F|9.00|13.00": {"video_file": "F", "start": 9.0, "end": 13.0, "sample_step": 0}})");
    // Both F windows contain this clip and the 10-12 one is expected. Pointers are compared, so
    // the result must be the entry inside the map itself, not an equal copy.
    EXPECT_EQ(_profile_for(clip("F", 10.5, 11.5), perfiles), perfiles.buscar("F|10.00|12.00"));
    // A start 0.005 before the window still fits it; at 9.98, 0.02 before, it no longer does and
    // the wider window is used.
    EXPECT_EQ(_profile_for(clip("F", 9.995, 12.0), perfiles), perfiles.buscar("F|10.00|12.00"));
    EXPECT_EQ(_profile_for(clip("F", 9.98, 12.0), perfiles), perfiles.buscar("F|9.00|13.00"));
    EXPECT_EQ(_profile_for(clip("F", 9.0, 13.0), perfiles), perfiles.buscar("F|9.00|13.00"));  // own key first
    // A profile has to cover the whole clip. This one starts before either window, so overlapping
    // them does not help.
    EXPECT_EQ(_profile_for(clip("F", 8.0, 12.0), perfiles), nullptr);
    EXPECT_EQ(_profile_for(clip("G", 10.5, 11.5), perfiles), nullptr);

    // Sample i of a profile stands for the moment start + (i + 0.5) * step: the 10-12 window has
    // its centres at 10.25, 10.75, 11.25 and 11.75. Only the centres inside the clip are looked
    // at.
    const auto viol = [&](double s, double e) { return _window_violations(lista({clip("F", s, e)}), perfiles); };
    // The shake of 7.0 at 11.25 is inside this clip too, yet the result stays 1: clips are
    // counted, not bad samples.
    EXPECT_EQ(viol(10.5, 11.5), 1);  // zoom 0.05 at 10.75
    EXPECT_EQ(viol(11.0, 11.5), 1);  // shake 7.0 at 11.25
    EXPECT_EQ(viol(11.5, 12.0), 0);  // no shake value for the last sample
    EXPECT_EQ(viol(10.0, 10.2), 0);  // no sample centre inside
    EXPECT_EQ(viol(9.5, 12.5), 0);   // its profile has no sample step
    // Both limits are exclusive: a zoom of 0.04 and a shake of 6.0 still pass.
    const Valor igual = J(R"({"F|0.00|1.00": {"video_file": "F", "start": 0.0, "end": 1.0, "sample_step": 0.5,
                                              "zoom": [0.04, 0.04], "shake_curve": [6.0, 6.0]}})");
    EXPECT_EQ(_window_violations(lista({clip("F", 0.0, 1.0)}), igual), 0);  // at the limits: clean

    const Valor emb = J(R"({"A|0.00|1.00": {"video_file": "A", "start": 0, "end": 1, "embedding": [1, 0]},
                            "B|0.00|1.00": {"video_file": "B", "start": 0, "end": 1, "embedding": [1, 1]},
                            "C|0.00|1.00": {"video_file": "C", "start": 0, "end": 1, "embedding": null}})");
    EXPECT_EQ(_max_adjacent_sim(lista({clip("A", 0, 1)}), emb), std::nullopt);
    // The clip without an embedding breaks both pairs, and A is not compared with B across it.
    EXPECT_EQ(_max_adjacent_sim(lista({clip("A", 0, 1), clip("C", 0, 1), clip("B", 0, 1)}), emb), std::nullopt);
    // Vectors are divided by their lengths: 1 / (1 * sqrt(2)) = 0.707, where the bare product
    // would be 1.
    EXPECT_EQ(_max_adjacent_sim(lista({clip("A", 0, 1), clip("B", 0, 1), clip("C", 0, 1)}), emb), 0.707);
}

// Gives each test a folder of its own and a set style template path.
class Lookgauge : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fixtures::carpeta_temporal(std::string("lookgauge.") +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        arcmaker::_set_template_path(fs::path("style_template.json"));
    }
    // The path is set through a free function and outlives the fixture object, so it is put back
    // for whatever test runs next.
    void TearDown() override { arcmaker::_set_template_path(std::nullopt); }
    std::string dir_;
};

TEST_F(Lookgauge, VeredictoYResumen) {
    // With no musical clip the verdict carries just these three keys, so a reader cannot count on
    // the metrics being there. A plan without a timeline throws instead.
    EXPECT_EQ(evaluate(J(R"({"timeline": [{"is_speech": true, "duration": 3}]})"), dir_),
              J(R"({"pass": false, "fails": ["sin clips musicales"], "summary": "sin clips musicales"})"));
    EXPECT_ANY_THROW(evaluate(J("{}"), dir_));

    // Long shots, all of one window, with a dirty fallback and two neighbours that look alike.
    std::ofstream(fs::path(dir_) / "clip_profiles.json") << R"({"profiles": {
        "F|0.00|10.00": {"video_file": "F", "start": 0, "end": 10, "sample_step": 1.0,
                         "zoom": [0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5], "embedding": [1, 0]},
        "G|0.00|10.00": {"video_file": "G", "start": 0, "end": 10, "embedding": [0.9, 0.1]}}})";
    Valor tl = Valor::lista({clip("F", 0, 2.713), clip("G", 0, 2.713), clip("F", 0, 3.0)});
    // F is the only profile with a sample step. The first F clip becomes the zoom violation, while
    // this one, marked as a fallback, is counted in fallback_dirty and not a second time as zoom.
    tl[2].poner("coverage_fallback", true);
    Valor plan = Valor::mapa({{"timeline", tl}});
    Valor m = evaluate(plan, dir_);
    // The keys are compared as a list, so their order is part of the expectation.
    EXPECT_EQ(m.claves(), (std::vector<std::string>{"pass", "fails", "median_dur", "pct_short", "on_beat_pct",
                                                    "repeats", "zoom_violations", "fallback_dirty",
                                                    "max_adjacent_sim", "summary"}));
    // The j delimiter is needed because the text itself contains a parenthesis followed by a
    // quote, which would end a plain raw string.
    EXPECT_EQ(m["fails"], J(R"j(["mediana 2.71s fuera de [0.8, 2.5]", "solo 0% de planos <2s (mínimo 50%)",
                                "1 repetición(es) de material",
                                "1 plano(s) con zoom/temblor en la ventana elegida", "adyacencia máx 0.99 > 0.85"])j"));
    EXPECT_EQ(m["median_dur"], Valor(2.71));
    EXPECT_EQ(m["fallback_dirty"], Valor(1));
    // 0.9 / sqrt(0.82) = 0.994; the metric keeps three decimals while the rule text shows two.
    EXPECT_EQ(m["max_adjacent_sim"], Valor(0.994));
    // The plan has no music, so the share is null, shown as s/d in the summary, and adds no entry
    // to fails.
    EXPECT_TRUE(m["on_beat_pct"].es_nulo());
    EXPECT_EQ(m["summary"], Valor("3 planos · mediana 2.71s · beat s/d · 1 repes · 1 zoom · ⚠ 1 de cobertura "
                                  "mínima con material flojo"));
    // Stretched blocks: the cap is 3.0 and the short-shot rule is off.
    plan.poner("report", J(R"({"stretched_blocks": 1})"));
    // The median of 0.75 is under the lower bound, which stays at 0.8 when the cap rises.
    Valor corto = Valor::lista({clip("A", 0, 0.75), clip("B", 0, 0.75)});
    plan.poner("timeline", corto);
    EXPECT_EQ(evaluate(plan, dir_)["fails"], J(R"(["mediana 0.75s fuera de [0.8, 3.0]"])"));
    // The on-beat share in whole percent; a passing plan; an unreadable profiles file is no profiles.
    std::ofstream(fs::path(dir_) / "clip_profiles.json") << "{roto";
    Valor beats = Valor::lista();
    for (int i = 0; i <= 40; ++i) beats.agregar(0.5 * i);
    const fs::path cancion = fs::path(dir_) / "s.wav";
    std::ofstream(cancion) << "x";
    // The song file holds one letter and no audio, so the beats can only come from this record,
    // stored at the song's cache path under the current analysis version.
    Valor rec = Valor::mapa({{"version", beatmeter::ANALYSIS_VERSION}, {"file", cancion.string()},
                             {"duration", 20.0}, {"beats", beats}});
    herramientas::escribir_json(beatmeter::_cache_path(cancion), rec);
    // Cuts at 1.0, 2.0, 3.1, 4.1, 5.1, 6.1, 7.1: two of seven on the grid.
    Valor t2 = Valor::lista();
    // Each clip gets its own file name from the list size, v0 to v7; with one shared name, these
    // windows that all start at 0.0 would count as repeats.
    for (double d : {1.0, 1.0, 1.1, 1.0, 1.0, 1.0, 1.0, 1.0}) t2.agregar(Valor::mapa({{"video_file", "v" + std::to_string(t2.tamano())}, {"start", 0.0}, {"end", d}, {"duration", d}}));
    Valor p2 = Valor::mapa({{"timeline", t2},
                            {"music", Valor::mapa({{"songs", Valor::lista({Valor::mapa({{"file", cancion.string()},
                                                                                        {"song_in", 0.0},
                                                                                        {"timeline_start", 0.0},
                                                                                        {"timeline_end", 20.0}})})}})}});
    m = evaluate(p2, dir_);
    EXPECT_EQ(m["on_beat_pct"], Valor(0.286));
    EXPECT_EQ(m["fails"], J(R"j(["solo 29% de cortes en beat (objetivo ≥90%)"])j"));
    EXPECT_EQ(m["summary"], Valor("8 planos · mediana 1.00s · 29% en beat · 0 repes · 0 zoom"));
    // The list inside p2 shares its data with t2, so this change reaches the plan. The clip's end
    // stays 1.1: the cuts move to 1.0, 2.0 and so on to 7.0 through the duration alone.
    t2[2].poner("duration", 1.0);
    m = evaluate(p2, dir_);
    EXPECT_EQ(m["pass"], Valor(true));
    EXPECT_EQ(m["on_beat_pct"], Valor(1.0));
    // A profiles file that is JSON but no object fails the evaluation.
    std::ofstream(fs::path(dir_) / "clip_profiles.json") << "[]";
    EXPECT_ANY_THROW(evaluate(p2, dir_));
}

TEST_F(Lookgauge, InformeDeUnPlanGuardado) {
    const fs::path plan = fs::path(dir_) / "story_plan.json";
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // program opens it.
    std::ofstream(plan) << R"({"timeline": [{"video_file": "A", "start": 0, "end": 1, "duration": 1.0},
                                            {"video_file": "B", "start": 0, "end": 1, "duration": 1.0}],
                               "report": {"blocks": [{"slot": "party", "chosen": 2, "n_slots": 3,
                                                      "discarded": [{"clip": "x", "reason": "calidad"}],
                                                      "song": "Una canción de título larguísimo que no cabe en la línea"}]}})";
    // The program is looked for in the working directory, so the test has to run from the folder
    // that holds it.
    const std::string prog = (fs::current_path() / "lookgauge").string();
    auto r = plataforma::ejecutar({prog, plan.string()}, 60.0);
    EXPECT_EQ(r.codigo, 0) << r.errores;
    // The title is cut at 50 characters, not bytes: its three accented letters take two bytes
    // each, and a 50-byte cut would already stop after "en".
    EXPECT_EQ(r.salida, "2 planos · mediana 1.00s · beat s/d · 0 repes · 0 zoom\n"
                        "  party: 2/3 · 1 descartes · Una canción de título larguísimo que no cabe en la\n"
                        "PASS\n");
    // A block with only a slot makes the report fail after the summary is out: the error goes to
    // the error stream and no verdict line follows.
    std::ofstream(plan) << R"({"timeline": [], "report": {"blocks": [{"slot": "party"}]}})";
    r = plataforma::ejecutar({prog, plan.string(), dir_}, 60.0);
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.salida, "sin clips musicales\n");
    EXPECT_NE(r.errores.find("ERROR"), std::string::npos);
    std::ofstream(plan) << R"({"timeline": []})";
    r = plataforma::ejecutar({prog, plan.string()}, 60.0);
    // A failed verdict and an error share exit code 1; the FAIL line on standard output tells them
    // apart.
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.salida, "sin clips musicales\nFAIL: sin clips musicales\n");
    r = plataforma::ejecutar({prog}, 60.0);
    EXPECT_EQ(r.codigo, 1);
}

}  // namespace
}  // namespace vion::lookgauge
