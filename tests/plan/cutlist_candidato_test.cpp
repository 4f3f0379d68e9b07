// Scoring and delimiting one candidate scene: the pre-filter and its optional fields, the score gate with the
// speech bar, the motion bar of the file's group, the delimiting rules and the clip record's fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "analysis/scoring.h"
#include "plan/cutlist.h"

namespace cl = vion::cutlist;
using vion::herramientas::Valor;

namespace {

// The run's values of one test, with every bar at a value the case can move.
struct Valores {
    // The three maps start empty, so a case begins with no file analysis and no transcript;
    // max_clip_duration is the only skill value given.
    Valor fa = Valor::mapa(), transcripts = Valor::mapa(), skill = Valor::mapa({{"max_clip_duration", 5.0}});
    cl::Textos demoted, confirmed, narrative_ex{"speech", "ceremony"};
    cl::PorTexto<double> file_voice;
    Valor cam_grupo = Valor::mapa(), grupo = Valor::mapa(), base = Valor::mapa();
    bool transcription_ran = true, oscuro = true;
    // With these defaults a plain 6 s scene from escena() becomes a clip: its motion of 5 is under
    // 50, its length is over 2 s and both score bars are 0. A test moves only the bar it is about.
    // motion_reject and mr_base are both 50, so a result of 50 does not tell which of the two was
    // used.
    double min_dur = 2.0, min_score = 0.0, min_score_habla = 0.0, motion_reject = 50.0, speech_reject = 80.0,
           mr_base = 50.0;

    // Built anew on each call to operator(), so a test can change a member between two runs and
    // the second run sees the change.
    cl::ValoresCandidato v() const {
        return cl::ValoresCandidato{.footage_analysis = fa,
                                    .transcripts = transcripts,
                                    .skill = skill,
                                    .demoted = demoted,
                                    .confirmed = confirmed,
                                    .narrative_ex = narrative_ex,
                                    .file_voice = file_voice,
                                    .transcription_ran = transcription_ran,
                                    .min_dur = min_dur,
                                    .min_score = min_score,
                                    .min_score_habla = min_score_habla,
                                    .motion_reject = motion_reject,
                                    .speech_reject = speech_reject,
                                    .mr_base = mr_base,
                                    .cam_grupo = cam_grupo,
                                    .motion_reject_grupo = grupo,
                                    .motion_reject_base = base,
                                    .discurso_oscuro = oscuro};
    }
    // Returns the pair from _candidato: the list of discards first, then the clip, which is empty
    // when the scene was rejected. The default path is the key the tests use in the demoted,
    // confirmed, group and duration tables, so a case with another path would miss those entries.
    cl::ResultadoCandidato operator()(const Valor& scene, const std::string& vf = "/m/a.mp4",
                                      const Valor& tr = Valor::mapa()) const {
        return cl::_candidato(v(), {vf, scene, tr});
    }
};

// The given fields replace the defaults one by one and nothing is derived. A case that changes the
// length must set duration and end_time together: a 1.5 s scene starting at 10.0 needs end_time
// 11.5.
Valor escena(std::initializer_list<std::pair<std::string, Valor>> campos) {
    Valor s = Valor::mapa({{"scene_index", 3}, {"start_time", 10.0}, {"end_time", 16.0}, {"duration", 6.0},
                           {"scene_type", "detail"}, {"quality", "good"}, {"motion_score", 5.0},
                           {"blur_score", 150.0}, {"face_count", 0}});
    for (const auto& [k, v] : campos) s.poner(k, v);
    return s;
}

// Words enough for the speech rule, with a face and low motion in a long scene.
Valor transcripcion(double a, double b, const std::string& texto) {
    // One segment in the shape the transcripts use: a "segments" list of maps with start and end
    // in seconds and the text.
    return Valor::mapa({{"segments", Valor::lista({Valor::mapa({{"start", a}, {"end", b}, {"text", texto}})})}});
}
const std::string DISCURSO =
    "we are gathered here today to celebrate the long and happy years of this family and all its friends";

std::vector<std::string> claves(const Valor& m) { return m.claves(); }

// The cutlist state and the measuring source live outside the fixture and outlast a test, so both
// are reset before and after each one. Without that, the speech files, file durations or profiles
// set by one case would change the verdicts of the next.
class Candidato : public ::testing::Test {
protected:
    void SetUp() override {
        cl::estado() = cl::Estado{};
        // No video here: every window measures as nothing.
        cl::poner_fuente({[](const std::string&, double, double) { return Valor(); }, nullptr});
    }
    void TearDown() override {
        cl::estado() = cl::Estado{};
        cl::poner_fuente({});
    }
    // gtest builds a new fixture object for each test, so changes to run do not reach other tests;
    // within one test they add up and must be undone by hand.
    Valores run;
};

TEST_F(Candidato, PreFilterDiscardsAndTheirOptionalFields) {
    // The three flags say which optional keys the discard must carry. A null medida_falla means
    // there is no failed measure to compare.
    struct Caso {
        const char* nombre;
        Valor scene;
        bool exceso, falla, score;
        const char* medida_falla;
    };
    // The first row has motion 70, over the bar of 50, and is also blurry; it must report the
    // failed sharpness and no excess. The checks after the loop take rows 0 and 2 by index, so
    // keep their places when adding cases.
    const std::vector<Caso> casos = {
        {"blurry over the bar: sharpness only", escena({{"quality", "blurry"}, {"motion_score", 70.0},
                                                        {"blur_score", 12.0}}),
         false, true, false, "nitidez"},
        {"moved: the excess only", escena({{"motion_score", 60.0}}), true, false, false, nullptr},
        {"short: its length and the score it would have had", escena({{"duration", 1.5}, {"end_time", 11.5}}), false,
         true, true, "duracion"},
        {"too dark, switch off", escena({{"quality", "too_dark"}}), false, false, false, nullptr},
    };
    // With the switch on, the too_dark row would become a clip, because the file is confirmed on
    // the next line; off, it is discarded even so.
    run.oscuro = false;
    run.confirmed = {"/m/a.mp4"};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto [d, clip] = run(c.scene);
        // Fatal on purpose: the lines below read d[0], which needs a discard to be there.
        ASSERT_FALSE(clip);
        ASSERT_EQ(d.tamano(), 1u);
        const Valor& x = d[0];
        EXPECT_EQ(x["reason"], Valor("quality_or_motion"));
        // Tests for the key, not its value, since a discard may also carry "exceso" with a null in
        // it, as the unmeasurable short take does.
        EXPECT_EQ(x.contiene("exceso"), c.exceso);
        EXPECT_EQ(x.contiene("falla"), c.falla);
        EXPECT_EQ(x.contiene("score"), c.score);
        if (c.exceso) {
            EXPECT_EQ(x["exceso"], Valor::mapa({{"medida", "movimiento"}, {"valor", 60.0}, {"limite", 50.0},
                                                {"sentido", "mayor"}}));
        }
        if (c.medida_falla) {
            EXPECT_EQ(x["falla"]["medida"], Valor(c.medida_falla));
            EXPECT_EQ(x["falla"]["sentido"], Valor("menor"));
        }
    }
    // The blurry one against the sharpness floor; the short one against the minimum length.
    EXPECT_EQ(run(casos[0].scene).first[0]["falla"]["limite"], Valor(20.0));
    const Valor corto = run(casos[2].scene).first[0];
    EXPECT_EQ(corto["falla"]["valor"], Valor(1.5));
    EXPECT_EQ(corto["falla"]["limite"], Valor(2.0));
    // The expected score comes from the scorer itself, with no transcript text and the same
    // section, so this check holds when the scoring weights change.
    EXPECT_EQ(corto["score"], Valor(vion::scoring::score_scene_quadrix(casos[2].scene, "", "detail").first));
    // The vectors compare in order, so this fixes the order of the keys as well as their presence;
    // the optional ones come last.
    EXPECT_EQ(claves(corto), (std::vector<std::string>{"video_file", "scene_index", "section", "reason", "start",
                                                        "end", "motion", "quality", "duration", "falla", "score"}));
}

TEST_F(Candidato, DarkSpeechCountsAsGoodWhenTheSwitchIsOn) {
    run.confirmed = {"/m/a.mp4"};
    const auto [d, clip] = run(escena({{"quality", "too_dark"}}));
    ASSERT_TRUE(clip);
    EXPECT_TRUE(d.vacio());
    // The clip carries the corrected quality, not the too_dark that the scene came with.
    EXPECT_EQ((*clip)["quality"], Valor("good"));
    // A demoted file never gets the exception.
    run.demoted = {"/m/a.mp4"};
    // The file is still in confirmed here, so this shows that demotion wins over confirmation.
    EXPECT_FALSE(run(escena({{"quality", "too_dark"}})).second);
}

TEST_F(Candidato, MotionBarOfTheGroupRaisedForSpeechFiles) {
    run.cam_grupo = Valor::mapa({{"/m/a.mp4", "g1"}});
    run.grupo = Valor::mapa({{"g1", 10.0}});
    run.base = Valor::mapa({{"g1", 30.0}});
    // A motion of 20 lies between the two bars of g1: over the 10 in motion_reject_grupo, under
    // the 30 in motion_reject_base. The verdict therefore shows which bar was applied.
    const Valor s = escena({{"motion_score", 20.0}});
    EXPECT_FALSE(run(s).second) << "over the group's bar after the controls";
    // The speech files are read from the shared state, not from the values of the run, so this is
    // set on estado().
    cl::estado().habla = {"/m/a.mp4"};
    EXPECT_TRUE(run(s).second) << "a speech file takes the higher base bar";
    EXPECT_EQ(cl::_barra_movimiento(run.v(), "/m/a.mp4", "detail"), 30.0);
    // The speech section takes speech_reject even though the file's group has bars of its own.
    EXPECT_EQ(cl::_barra_movimiento(run.v(), "/m/a.mp4", "speech"), 80.0);
    // This file has no entry in cam_grupo, so no group bar applies and the general 50 is used.
    EXPECT_EQ(cl::_barra_movimiento(run.v(), "/m/otro.mp4", "detail"), 50.0);
}

TEST_F(Candidato, ScoreGateAndTheSpeechBar) {
    const Valor s = escena({});
    const auto total = vion::scoring::score_scene_quadrix(s, "", "detail").first;
    // Both bars are set from the scene's real total, so the case stays on the edge whatever the
    // scorer gives: one point short of the general bar and exactly on the speech bar.
    run.min_score = static_cast<double>(total + 1);
    run.min_score_habla = static_cast<double>(total);
    const auto [d, clip] = run(s);
    ASSERT_FALSE(clip);
    // Here score and falla come before start, unlike in the pre-filter's discard, where they close
    // the record.
    EXPECT_EQ(claves(d[0]), (std::vector<std::string>{"video_file", "scene_index", "section", "reason", "score",
                                                       "falla", "start", "end", "motion", "quality", "duration"}));
    EXPECT_EQ(d[0]["falla"]["medida"], Valor("puntaje"));
    EXPECT_EQ(d[0]["falla"]["sentido"], Valor("menor"));
    // Only the confirmation changes between this run and the one above, so it alone moves the file
    // from the general bar to the speech bar.
    run.confirmed = {"/m/a.mp4"};
    EXPECT_TRUE(run(s).second) << "a confirmed file reaches the speech bar";
    run.min_score_habla = static_cast<double>(total + 1);
    EXPECT_FALSE(run(s).second) << "under the speech bar too";
    // A total equal to the bar passes.
    run.confirmed.clear();
    // The file is no longer confirmed, so the general bar applies again; only a total below it is
    // rejected.
    run.min_score = static_cast<double>(total);
    EXPECT_TRUE(run(s).second);
}

TEST_F(Candidato, WithoutDurationOrEndASceneLastsFiveSeconds) {
    // Built without escena(), whose defaults would fill in the missing end and duration. The
    // clip's end is then 4.0 + 5.0 = 9.0.
    const Valor s = Valor::mapa({{"start_time", 4.0}, {"quality", "good"}});
    // The length check counts a missing duration as 0.0, not as the five seconds used later for
    // the cut, so any positive minimum would discard this scene before it is delimited.
    run.min_dur = 0.0;  // no length is too short
    const auto [d, clip] = run(s);
    ASSERT_TRUE(clip) << (d.vacio() ? "" : vion::herramientas::repr(d));
    EXPECT_EQ((*clip)["scene_end"], Valor(9.0));
    EXPECT_EQ((*clip)["in_point"], Valor(4.0));
    EXPECT_EQ((*clip)["out_point"], Valor(9.0));
    // Its discard, when the length is what fails, ends at its start.
    run.min_dur = 2.0;
    const Valor x = run(Valor::mapa({{"start_time", 4.0}})).first[0];
    EXPECT_EQ(x["end"], Valor(4.0));
    EXPECT_EQ(x["duration"], Valor(0.0));
}

TEST_F(Candidato, LongSpeechRunsToTheFileEnd) {
    // The latest end, 95.5, sits in the middle of the list, so taking the end of the first or the
    // last scene would fail the test.
    run.fa = Valor::mapa({{"/m/a.mp4", Valor::mapa({{"scenes", Valor::lista({Valor::mapa({{"end_time", 10.0}}),
                                                                             Valor::mapa({{"end_time", 95.5}}),
                                                                             Valor::mapa({{"end_time", 40.0}})})}})}});
    // Motion 70 is over the general bar of 50 but under the speech bar of 80, so the scene passes
    // only as speech. The resulting cut lasts 75.5 s, far over the 5 s of max_clip_duration.
    const auto [d, clip] = run(escena({{"scene_type", "speech"}, {"start_time", 20.0}, {"end_time", 40.0},
                                       {"duration", 20.0}, {"motion_score", 70.0}}));
    ASSERT_TRUE(clip);
    EXPECT_EQ((*clip)["in_point"], Valor(20.0));
    EXPECT_EQ((*clip)["out_point"], Valor(95.5));
    EXPECT_EQ((*clip)["segments"], Valor::lista({Valor::mapa(
                                       {{"start", 20.0}, {"end", 95.5}, {"score", Valor()}, {"reason", "full_speech"}})}));
    // Only the cut is extended; the scene keeps its own end.
    EXPECT_EQ((*clip)["scene_end"], Valor(40.0));
}

TEST_F(Candidato, ShortWholeTake) {
    // The scene covers 0 to 4 s, the whole of the 4.0 s file duration set further down. The
    // _toma_entera mark is not enough by itself: the same scene runs three times, and the state
    // and the source decide the result.
    const Valor s = escena({{"_toma_entera", true}, {"start_time", 0.0}, {"end_time", 4.0}, {"duration", 4.0}});
    // Without the file's duration it is no whole take: ordinary cutting.
    auto [d0, c0] = run(s);
    ASSERT_TRUE(c0);
    EXPECT_NE((*c0)["segments"][0]["reason"], Valor("toma corta entera"));
    // With it, the window is judged: nothing measurable is a window discard.
    cl::estado().file_dur = {{"/m/a.mp4", 4.0}};
    // The source from SetUp still returns null for the window, so the take is rejected instead of
    // falling back to ordinary cutting.
    auto [d1, c1] = run(s);
    ASSERT_FALSE(c1);
    EXPECT_EQ(claves(d1[0]), (std::vector<std::string>{"video_file", "scene_index", "section", "reason", "detail",
                                                        "exceso", "start", "end", "duration"}));
    EXPECT_EQ(d1[0]["detail"], Valor("no se pudo medir el tramo"));
    // The key is present but null: with no measurement there is no value or limit to report.
    EXPECT_TRUE(d1[0]["exceso"].es_nulo());
    // A clean window goes whole.
    cl::poner_fuente({[](const std::string&, double, double) {
                          return Valor::mapa({{"quemado", 0.1}, {"aplastado", 0.1}, {"sharpness", 800.0},
                                              {"zoom_max", 0.1}, {"shake", 2.0}, {"motion_med", 0.2},
                                              {"bright_std", 5.0}, {"rectitud", 0.2}});
                      },
                      nullptr});
    auto [d2, c2] = run(s);
    ASSERT_TRUE(c2);
    // The segment holds the full 0 to 4 s, with a null score and the mark "entera".
    EXPECT_EQ((*c2)["segments"], Valor::lista({Valor::mapa({{"start", 0.0}, {"end", 4.0}, {"score", Valor()},
                                                            {"reason", "toma corta entera"}, {"entera", true}})}));
}

TEST_F(Candidato, TheSpeechFlag) {
    struct Caso {
        const char* nombre;
        bool transcribio;
        Valor scene;
        bool demoted;
        bool esperado;
    };
    // These two ceremonies differ only in face_count, so the face alone decides the flag when
    // there is no transcription.
    const Valor ceremonia = escena({{"scene_type", "ceremony"}, {"duration", 50.0}, {"end_time", 60.0},
                                    {"motion_score", 10.0}, {"face_count", 1}});
    const Valor sin_caras = escena({{"scene_type", "ceremony"}, {"duration", 50.0}, {"end_time", 60.0},
                                    {"motion_score", 10.0}, {"face_count", 0}});
    // The same ceremony with a face appears twice: without transcription its length and face are
    // enough, but once transcription has run, an empty transcript makes it not speech. The demoted
    // and photo rows show that a speech section does not suffice either.
    const std::vector<Caso> casos = {
        {"no transcription, 50 s ceremony with a face", false, ceremonia, false, true},
        {"no transcription, no face", false, sin_caras, false, false},
        {"no transcription, a speech section", false, escena({{"scene_type", "speech"}}), false, true},
        {"demoted", false, escena({{"scene_type", "speech"}}), true, false},
        {"transcribed, nothing said", true, ceremonia, false, false},
        {"photo", false, escena({{"scene_type", "speech"}, {"is_photo", true}}), false, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        run.transcription_ran = c.transcribio;
        // run is shared by the rows, so the demotion of one row must be cleared before the next.
        run.demoted.clear();
        if (c.demoted) run.demoted = {"/m/a.mp4"};
        const auto [d, clip] = run(c.scene);
        // The flag does not decide whether the scene is kept: the rows expected false must give a
        // clip too.
        ASSERT_TRUE(clip);
        EXPECT_EQ((*clip)["is_speech"], Valor(c.esperado));
    }
    // Transcribed: the speech rule on the words of the scene's range.
    run.transcription_ran = true;
    run.demoted.clear();
    // The words run from 12 to 40 s, inside the scene's 10 to 60 s. Together with the transcribed
    // row above, which has the same scene and no words, this shows that the text turns the flag
    // on.
    const auto [d, clip] = run(ceremonia, "/m/a.mp4", transcripcion(12.0, 40.0, DISCURSO));
    ASSERT_TRUE(clip);
    EXPECT_EQ((*clip)["is_speech"], Valor(true));
}

TEST_F(Candidato, TheClipRecord) {
    // Each repeat is 5 characters but 6 bytes, so the loop stops at 50 repeats: 300 bytes, 250
    // characters. The 120-character excerpt is then 24 repeats, or 144 bytes; a cut at 120 bytes
    // would keep only 100 characters.
    std::string largo;
    while (largo.size() < 300) largo += "á bc ";  // two-byte letters: cut by characters
    const Valor s = escena({{"stable_segments", Valor::lista({Valor::lista({10.0, 12.0})})}});
    const auto [d, clip] = run(s, "/m/a.mp4", transcripcion(10.0, 16.0, largo));
    ASSERT_TRUE(clip);
    // The order of the keys is part of the check, so a field added to the clip record must be
    // added here in its place.
    EXPECT_EQ(claves(*clip),
              (std::vector<std::string>{"video_file", "scene_index", "scene_start", "scene_end", "scene_type",
                                        "is_photo", "in_point", "out_point", "estimated_duration", "segments",
                                        "reason", "score", "score_breakdown", "blur_score", "motion_score",
                                        "face_count", "quality", "stable_segments", "transcript_excerpt",
                                        "video_rotation", "clip_width", "clip_height", "is_speech"}));
    // tamano() counts characters on a text, while size() on the string below counts bytes; that is
    // why the prefix is cut by the excerpt's own byte size.
    EXPECT_EQ((*clip)["transcript_excerpt"].tamano(), 120u);
    EXPECT_EQ((*clip)["transcript_excerpt"].como_texto(), vion::herramientas::Valor(largo).como_texto().substr(
                                                              0, (*clip)["transcript_excerpt"].como_texto().size()));
    // mismo() asks for the same object, not equal content: a copy of the list would pass an
    // equality check but not this one.
    EXPECT_TRUE((*clip)["stable_segments"].mismo(s["stable_segments"])) << "the scene's own list";
    // The footage analysis is empty here, so the size and the rotation are the defaults for a file
    // with nothing recorded.
    EXPECT_EQ((*clip)["clip_width"], Valor(1920));
    EXPECT_EQ((*clip)["clip_height"], Valor(1080));
    EXPECT_EQ((*clip)["video_rotation"], Valor(0));
    EXPECT_EQ((*clip)["is_photo"], Valor(false));
    // An empty text gives an empty excerpt.
    EXPECT_EQ((*run(s).second)["transcript_excerpt"], Valor(""));
}

}  // namespace

namespace {

TEST_F(Candidato, SceneMotionLimitForTheReviewReasons) {
    run.cam_grupo = Valor::mapa({{"/m/a.mp4", "g1"}, {"/m/b.mp4", "g2"}});
    run.grupo = Valor::mapa({{"g1", 10.0}});
    // Only g1 has bars. The file b.mp4 belongs to g2, which has none, so its limit falls back to
    // 50.
    run.base = Valor::mapa({{"g1", 30.0}});
    const auto v = run.v();
    EXPECT_EQ(v.lim_escena("/m/a.mp4", "speech"), 80.0);
    EXPECT_EQ(v.lim_escena("/m/a.mp4", "party"), 30.0) << "the base bar, not the one after the controls";
    EXPECT_EQ(v.lim_escena("/m/b.mp4", "party"), 50.0) << "a group without a base bar";
    run.demoted = {"/m/a.mp4"};
    // Once demoted, the speech section no longer gives 80 and the file gets the base bar of its
    // group, like any other section.
    EXPECT_EQ(run.v().lim_escena("/m/a.mp4", "speech"), 30.0) << "a demoted speech is no narrative scene";
}

TEST_F(Candidato, RowsSortByTheirSegmentStart) {
    // A file with a trusted clock.
    const Valor fa = Valor::mapa(
        {{"/m/a.mp4", Valor::mapa({{"recording_start_time", 1000.0}, {"time_source", "exif"}})}});
    const Valor c = Valor::mapa({{"video_file", "/m/a.mp4"}, {"in_point", 0.0}});
    // Both rows share one clip, so file, clock and in_point are equal and only the segment start
    // can order them. They are given in reverse, 8.0 before 2.0, so a key that ignored the start
    // would leave the stable sort unchanged and fail.
    std::vector<cl::Fila> filas = {{c, Valor::mapa({{"start", 8.0}})}, {c, Valor::mapa({{"start", 2.0}})}};
    std::stable_sort(filas.begin(), filas.end(), [&](const cl::Fila& x, const cl::Fila& y) {
        return cl::_clave_fila(x, fa) < cl::_clave_fila(y, fa);
    });
    EXPECT_EQ(filas[0].second["start"], Valor(2.0));
    // The two keys agree when the segment starts at the clip's in_point, here 0.0.
    EXPECT_TRUE(cl::_clave_cronologica(c, fa) == cl::_clave_fila({c, Valor::mapa({{"start", 0.0}})}, fa));
}

TEST_F(Candidato, JoiningWindowTest) {
    // The window's start picks the profile: below 10 s a steady one with shake 2, from 10 s the
    // same with shake 30, and from 20 s null.
    cl::poner_fuente({[](const std::string&, double a, double) {
                          Valor p = Valor::mapa({{"quemado", 0.1}, {"aplastado", 0.1}, {"sharpness", 800.0},
                                                 {"zoom_max", 0.1}, {"shake", 2.0}, {"motion_med", 0.2},
                                                 {"bright_std", 5.0}, {"rectitud", 0.2}});
                          if (a >= 10.0) p.poner("shake", 30.0);
                          return a >= 20.0 ? Valor() : p;
                      },
                      nullptr});
    EXPECT_TRUE(cl::ventana_ok("/m/a.mp4", 0.0, 2.0));
    // Only the shake differs from the window accepted above, so it alone causes the rejection.
    EXPECT_FALSE(cl::ventana_ok("/m/a.mp4", 10.0, 12.0));
    // No separate check for a window without a profile: the gate finds nothing against it.
    EXPECT_TRUE(cl::ventana_ok("/m/a.mp4", 20.0, 22.0));
}

}  // namespace
