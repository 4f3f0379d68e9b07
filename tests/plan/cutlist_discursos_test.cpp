// Whole speeches: the whole-speech stretch, stretching speech clips over their spoken span, the whole-speech tests
// and speech inherited along one recording session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/cutlist.h"

namespace cl = vion::cutlist;
using vion::herramientas::Valor;

namespace {

// The module keeps its state in one shared object, and these tests write file durations into it.
// Resetting it on both sides keeps a test from seeing values left by another, whatever the order
// in which they run.
class Discursos : public ::testing::Test {
protected:
    void SetUp() override { cl::estado() = cl::Estado{}; }
    void TearDown() override { cl::estado() = cl::Estado{}; }
};

// The two segments share their edges but differ in score and reason, one with a null score and one
// with 3.5. That makes it visible which fields a stretch rewrites and which it leaves alone.
Valor habla(double in, double out, bool speech = true) {
    return Valor::mapa({{"video_file", "a.mp4"}, {"is_speech", speech}, {"in_point", in}, {"out_point", out},
                        {"estimated_duration", out - in},
                        {"segments", Valor::lista({Valor::mapa({{"start", in}, {"end", out}, {"score", Valor()},
                                                                {"reason", "full_speech"}}),
                                                   Valor::mapa({{"start", in}, {"end", out}, {"score", 3.5},
                                                                {"reason", "otra"}})})}});
}

// Builds a transcript from start, end and text. The texts come as plain pointers, so they have to
// stay alive until the call returns.
Valor dicho(std::initializer_list<std::tuple<double, double, const char*>> segs) {
    Valor l = Valor::lista();
    for (const auto& [a, b, t] : segs) l.agregar(Valor::mapa({{"start", a}, {"end", b}, {"text", t}}));
    return Valor::mapa({{"segments", l}});
}

// Joins n copies with single spaces and none at the ends, so the text has exactly n words, which
// the limits tested below depend on.
std::string palabras(int n, const char* p = "hola") {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::string(p);
    return s;
}

}  // namespace

TEST_F(Discursos, WholeSpeechStretchAndTests) {
    // The first argument is the end of the stretch and not its length: starting at 15 still ends
    // at 312.457, rounded to three decimals. Without a second argument it starts at 0.
    EXPECT_EQ(cl::_tramos_discurso(312.4567, 15.0), (std::vector<cl::Ventana>{{15.0, 312.457}}));
    EXPECT_EQ(cl::_tramos_discurso(200.0), (std::vector<cl::Ventana>{{0.0, 200.0}}));
    const Valor entero = habla(0, 10);
    Valor otro = habla(0, 10);
    otro["segments"][0].poner("reason", "no_highlights_fallback");
    otro["segments"][1].poner("reason", "highlight");
    EXPECT_TRUE(cl::_has_full_speech(entero));
    EXPECT_FALSE(cl::_has_full_speech(otro));
    EXPECT_FALSE(cl::_has_full_speech(Valor::mapa({{"video_file", "a.mp4"}})));
    // Two conditions must hold for _se_borra: the file is in the list and the clip has no whole
    // speech. The three checks break one at a time.
    const cl::Textos archivos = {"a.mp4"};
    EXPECT_FALSE(cl::_se_borra(entero, archivos));
    EXPECT_TRUE(cl::_se_borra(otro, archivos));
    EXPECT_FALSE(cl::_se_borra(otro, {"b.mp4"}));
}

TEST_F(Discursos, SpeechClipsCoverTheirSpokenSpan) {
    // The spoken span runs from 10.0 to 318.5, as the last entry is blank and does not count. With
    // 1 s before and 3 s after, it becomes 9.0 to 321.5, and the file's length cuts it to 320.
    const Valor tr = Valor::mapa({{"a.mp4", dicho({{10.0, 50.0, " uno "}, {60.0, 318.5, "dos"}, {319.0, 319.5, "  "}})}});
    cl::estado().file_dur = {{"a.mp4", 320.0}};
    Valor clips = Valor::lista({habla(120.0, 300.0)});
    EXPECT_EQ(cl::_proteger_discursos(clips, tr), 1);
    const Valor& c = clips[0];
    EXPECT_EQ(c["in_point"], Valor(9.0));
    EXPECT_EQ(c["out_point"], Valor(320.0));  // 3 s after the last word, cut at the file end
    EXPECT_EQ(c["estimated_duration"], Valor(311.0));
    for (const auto& s : c["segments"].elementos()) {
        EXPECT_EQ(s["start"], Valor(9.0));
        EXPECT_EQ(s["end"], Valor(320.0));
        EXPECT_EQ(s["reason"], Valor("full_speech_enforced"));
    }
    EXPECT_EQ(c["segments"][1]["score"], Valor(3.5));

    cl::estado().file_dur.clear();
    clips = Valor::lista({habla(120.0, 300.0)});
    cl::_proteger_discursos(clips, tr);
    // Without the cut at the file's end, this also proves that the blank entry is ignored:
    // counting it would give 319.5 + 3 = 322.5.
    EXPECT_EQ(clips[0]["out_point"], Valor(321.5));  // no duration: unbounded

    // In the first case 95 s is enough for 100 s of speech even though the two do not overlap, so
    // lengths are compared and not positions. A first word at 0.4 s would start the clip at -0.6,
    // which is held at 0. With the words starting at 130 in a file of 120 s, the stretch would end
    // before it starts, so the clip stays as it was.
    struct Caso {
        const char* que;
        Valor clip;
        Valor tr;
        double dur;
        std::int64_t n;
        double in, out;
    } casos[] = {
        {"long enough, wherever it lies", habla(0, 95), dicho({{200, 300, "x"}}), 0, 0, 0, 95},
        {"first word at 0.4 s", habla(5, 20), dicho({{0.4, 100, "x"}}), 0, 1, 0.0, 103},
        {"only blank text", habla(5, 20), dicho({{0, 100, " "}, {100, 200, ""}}), 0, 0, 5, 20},
        {"not a speech", habla(5, 20, false), dicho({{0, 100, "x"}}), 0, 0, 5, 20},
        {"first word after the file's end", habla(5, 20), dicho({{130, 200, "x"}}), 120, 0, 5, 20},
    };
    for (auto& k : casos) {
        // Replaces the whole map, so no duration is left from the case before. A duration of 0
        // counts as unknown and sets no limit, which is why the second case can reach 103.
        cl::estado().file_dur = {{"a.mp4", k.dur}};
        Valor l = Valor::lista({k.clip});
        EXPECT_EQ(cl::_proteger_discursos(l, Valor::mapa({{"a.mp4", k.tr}})), k.n) << k.que;
        // The list shares its clips with the cases, so the changes made by the call can be read
        // through k.clip.
        EXPECT_EQ(k.clip["in_point"], Valor(k.in)) << k.que;
        EXPECT_EQ(k.clip["out_point"], Valor(k.out)) << k.que;
    }
    // It is marked as a speech and its file has a transcript, so is_photo is what keeps it from
    // being stretched. The second clip lacks segments as well as a transcript.
    Valor foto = habla(5, 20);
    foto.poner("is_photo", true);
    Valor l = Valor::lista({foto, Valor::mapa({{"video_file", "b.mp4"}, {"is_speech", true}, {"in_point", 0},
                                               {"out_point", 1}})});
    EXPECT_EQ(cl::_proteger_discursos(l, tr), 0);  // a photo; a file without transcript
    EXPECT_EQ(foto["in_point"], Valor(5));
}

// A clip inherits speech when its recording lies close in time to one already marked and its own
// transcript has enough voice. File a.mp4 covers 1000-1600, so a start at 1850 leaves a gap of 250
// s and one at 1901 leaves 301 s, which is too far. The gap also counts backwards: 200 + 600 = 800
// is 200 s before 1000.
TEST_F(Discursos, SpeechInheritedAlongARecordingSession) {
    auto entrada = [](double ini, double dur) {
        return Valor::mapa({{"recording_start_time", ini}, {"metadata", Valor::mapa({{"duration_seconds", dur}})}});
    };
    auto clip = [](const char* vf, bool speech = false) {
        return Valor::mapa({{"video_file", vf}, {"is_speech", speech}});
    };
    // The temporary string lives until the end of this statement, so its pointer is valid while
    // dicho builds the map. With 400 words in 120 s it is well above both voice limits, 30 words
    // and 30 s.
    const Valor bueno = dicho({{0, 120, palabras(400).c_str()}});
    struct Caso {
        const char* que;
        double b_ini;
        Valor b_tr;
        bool marcado;
    } casos[] = {
        {"250 s after", 1850, bueno, true},
        {"301 s after", 1901, bueno, false},
        {"ends 200 s before", 200, bueno, true},
        {"29 words", 1850, dicho({{0, 120, palabras(29).c_str()}}), false},
        {"30 words, 29.9 s of voice", 1850, dicho({{0, 29.9, palabras(30).c_str()}}), false},
        {"30 words, 30 s of voice", 1850, dicho({{0, 30, palabras(30).c_str()}}), true},
        {"a short Hebrew blessing", 1850, dicho({{0, 5, palabras(8, "ברוך").c_str()}}), true},
    };
    for (const auto& k : casos) {
        Valor clips = Valor::lista({clip("a.mp4", true), clip("b.mp4")});
        const Valor fa = Valor::mapa({{"a.mp4", entrada(1000, 600)}, {"b.mp4", entrada(k.b_ini, 600)}});
        // The capture must be closed before the next one starts, so it wraps just the call and is
        // read back in the same round.
        testing::internal::CaptureStdout();
        cl::_propagate_speech_sessions(clips, fa, Valor::mapa({{"b.mp4", k.b_tr}}));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(clips[1]["is_speech"], Valor(k.marcado)) << k.que;
        EXPECT_EQ(log, k.marcado ? "  [Plan] Speech session: 1 clip(s) heredan discurso por continuidad de grabación\n"
                                 : "")
            << k.que;
    }

    // A chain: B from A in the first pass, D (1100 s from A) from B in the second. Photos, demoted files and files
    // without a recording start never inherit, and the last is no source either.
    Valor foto = clip("b.mp4");
    foto.poner("is_photo", true);
    // d.mp4 comes before b.mp4 on purpose: when d is first looked at, b is not yet marked, and a
    // second pass is needed. The gap from b to d is 2700 - 2450 = 250 s.
    Valor clips = Valor::lista({clip("a.mp4", true), clip("d.mp4"), clip("b.mp4"), foto, clip("e.mp4"),
                                clip("x.mp4"), clip("sin.mp4", true), clip("f.mp4")});
    const Valor fa = Valor::mapa({{"a.mp4", entrada(1000, 600)}, {"b.mp4", entrada(1850, 600)},
                                  {"d.mp4", entrada(2700, 300)}, {"e.mp4", entrada(1700, 100)},
                                  {"x.mp4", Valor::mapa()}, {"sin.mp4", Valor::mapa({{"recording_start_time", Valor()}})},
                                  {"f.mp4", entrada(5000, 10)}});
    // The files that could inherit get the same ample transcript, so those that stay unmarked do
    // so for another reason than too little voice. For f.mp4 it is the distance: it starts 2000 s
    // after d ends.
    const Valor trs = Valor::mapa({{"b.mp4", bueno}, {"d.mp4", bueno}, {"e.mp4", bueno}, {"x.mp4", bueno},
                                   {"f.mp4", bueno}});
    testing::internal::CaptureStdout();
    cl::_propagate_speech_sessions(clips, fa, trs, {"e.mp4"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  [Plan] Speech session: 2 clip(s) heredan discurso por continuidad de grabación\n");
    // Follows the order of the clips above: a, d, b, the photo, e, x, sin, f. The true for sin.mp4
    // is the mark it came with, so it is not among the 2 clips in the log.
    const bool esperado[] = {true, true, true, false, false, false, true, false};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(clips[i]["is_speech"].verdad(), esperado[i]) << i;

    // No speech source with a recording start: nothing changes, nothing is logged.
    clips = Valor::lista({clip("sin.mp4", true), clip("b.mp4")});
    testing::internal::CaptureStdout();
    cl::_propagate_speech_sessions(clips, fa, trs);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(clips[1]["is_speech"].verdad());
}
