// The speech rule and the gate's signals: word, voice and presence floors, the fallback rule, photographer talk,
// applause from the reaction cache, the event language and strong speech; the probe without media and the copy
// of the strongest stretch onto the plan.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"
#include "speech/splicer.h"

namespace cl = vion::cutlist;
namespace fs = std::filesystem;
namespace fixtures = vion::fixtures;
using vion::herramientas::Valor;

namespace {

// The speech functions read state that outlives a single test: the `estado()` object and the
// splicer's two tables. Resetting it both before and after keeps a test from inheriting entries
// left by another, here or elsewhere in the same process.
class Voz : public ::testing::Test {
protected:
    void SetUp() override { limpiar(); }
    void TearDown() override { limpiar(); }
    static void limpiar() {
        cl::estado() = cl::Estado{};
        vion::splicer::TEXTO.clear();
        vion::splicer::TR.clear();
    }
};

// Words are joined by single spaces with none at the ends, so the count is exactly `n` as long as
// `w` itself has no space; zero gives an empty string.
std::string palabras(int n, const std::string& w = "hola") {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + w;
    return s;
}

Valor seg(double a, double b, const std::string& texto) {
    return Valor::mapa({{"start", a}, {"end", b}, {"text", texto}});
}

// A transcript of `n` one-second segments of `por` words each, back to back from 0.
Valor continuo(int n, int por, const char* lang = "es") {
    Valor segs = Valor::lista();
    for (int i = 0; i < n; ++i) segs.agregar(seg(i, i + 1, palabras(por, "palabra")));
    Valor t = Valor::mapa({{"segments", segs}});
    // A null `lang` leaves the key out altogether, which stands for a transcript whose language is
    // unknown.
    if (lang) t.poner("language", lang);
    return t;
}

void escribir(const fs::path& p, const std::string& texto) {
    vion::herramientas::escribir_texto(p, texto);
}

}  // namespace

TEST_F(Voz, TranscriptTextAndChainText) {
    // The first segment ends exactly where the window 20-30 begins and the third starts exactly
    // where it ends, so only the middle one overlaps it. The last has no times at all.
    const Valor tr = Valor::mapa({{"segments", Valor::lista({seg(10, 20, "a"), seg(19.9, 25, " b "), seg(30, 31, "c"),
                                                             Valor::mapa({{"text", "sin tiempos"}})})}});
    // Touching at one instant is not overlapping; texts are joined unchanged.
    EXPECT_EQ(cl::get_transcript_for_time(tr, 20, 30), " b ");
    // One space is put between texts and " b " keeps its own two, hence the double spaces. The
    // segment without times contributes nothing, even to a window covering all the others.
    EXPECT_EQ(cl::get_transcript_for_time(tr, 0, 100), "a  b  c");
    EXPECT_EQ(cl::get_transcript_for_time(Valor::mapa(), 0, 100), "");

    // An empty chain text counts as none: b.mp4 falls back to its own text just like c.mp4, which
    // has no entry.
    vion::splicer::TEXTO = {{"a.mp4", "texto de la cadena"}, {"b.mp4", ""}};
    EXPECT_EQ(cl::_txt("a.mp4", "propio"), "texto de la cadena");
    EXPECT_EQ(cl::_txt("b.mp4", "propio"), "propio");
    EXPECT_EQ(cl::_txt("c.mp4", "propio"), "propio");
}

TEST_F(Voz, SpeechRuleTable) {
    // No microphone at all, which the rule treats differently from a microphone whose text is
    // empty.
    const std::optional<std::string> sin;
    const std::string hebreo = "שלום לכולם ברוכים הבאים לחתונה";
    auto escena = [](std::initializer_list<std::pair<std::string, Valor>> kv) { return Valor::mapa(kv); };
    // A presence of 0.9 clears the presence floor by itself, so rows using this scene are decided
    // by words and voice alone.
    const Valor presente = escena({{"speaker_presence", 0.9}, {"duration", 10}});
    // No speaker presence was measured here, so the substitute rule applies. The scene sits right
    // at its edges: exactly 15 s, motion just under 20 and a single face. The later fallback rows
    // change or drop one of these at a time.
    const Valor fallback =
        escena({{"duration", 15}, {"motion_score", 19.9}, {"face_count", 1}, {"scene_type", "speech"}});
    struct Caso {
        const char* que;
        Valor escena;
        std::string texto;
        // Seconds of voice; no value means it was not measured, and that alone does not fail a
        // scene: 15 words pass without it.
        std::optional<double> voz;
        // An empty string still means the take has a microphone, and that lifts the voice floor:
        // with 29.9 s and 20 words the scene fails without one and passes with an empty text. The
        // microphone's words can also meet the word floor when the scene's own text has only 3.
        std::optional<std::string> mic;
        // Presence works in two steps. From 0.6 the ordinary floors are enough; from 0.25 up to
        // that, the scene must also last 60 s and hold 100 words, so 0.59 fails at 59.9 s or at 99
        // words, and 0.24 fails even with both met.
        bool esperado;
    } casos[] = {
        {"hebrew beats every floor", escena({{"speaker_presence", 0}, {"duration", 3}}), hebreo, 5.0, sin, true},
        {"15 words pass", presente, palabras(15), std::nullopt, sin, true},
        {"14 words fail", presente, palabras(14), std::nullopt, sin, false},
        {"29.9 s voice, no mic", presente, palabras(20), 29.9, sin, false},
        {"29.9 s voice, empty mic text", presente, palabras(20), 29.9, std::string(), true},
        {"29.9 s voice, mic text", presente, palabras(20), 29.9, palabras(3), true},
        {"mic words count", presente, palabras(3), std::nullopt, palabras(20), true},
        {"presence 0.6", escena({{"speaker_presence", 0.6}}), palabras(20), 40.0, sin, true},
        {"0.59 short", escena({{"speaker_presence", 0.59}, {"duration", 59.9}}), palabras(100), 40.0, sin, false},
        {"0.59 sustained", escena({{"speaker_presence", 0.59}, {"duration", 60}}), palabras(100), 40.0, sin, true},
        {"0.59 99 words", escena({{"speaker_presence", 0.59}, {"duration", 60}}), palabras(99), 40.0, sin, false},
        {"0.25 sustained", escena({{"speaker_presence", 0.25}, {"duration", 60}}), palabras(100), 40.0, sin, true},
        {"0.24 sustained", escena({{"speaker_presence", 0.24}, {"duration", 60}}), palabras(100), 40.0, sin, false},
        {"not measured with mic", escena({{"speaker_presence", nullptr}}), palabras(15), 1.0, std::string(), true},
        {"fallback passes", fallback, palabras(20), std::nullopt, sin, true},
        {"fallback motion 20", escena({{"duration", 15}, {"motion_score", 20}, {"face_count", 1}}), palabras(20),
         std::nullopt, sin, false},
        {"fallback no motion", escena({{"duration", 15}, {"face_count", 1}}), palabras(20), std::nullopt, sin, false},
        {"fallback no face", escena({{"duration", 15}, {"motion_score", 1}}), palabras(20), std::nullopt, sin, false},
        {"fallback 14.9 s", escena({{"duration", 14.9}, {"motion_score", 1}, {"face_count", 2}}), palabras(20),
         std::nullopt, sin, false},
        {"fallback dance", escena({{"duration", 15}, {"motion_score", 1}, {"face_count", 1}, {"scene_type", "dance"}}),
         palabras(20), std::nullopt, sin, false},
        {"fallback detail",
         escena({{"duration", 15}, {"motion_score", 1}, {"face_count", 1}, {"scene_type", "detail"}}), palabras(20),
         std::nullopt, sin, false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(cl::_is_speech_scene(c.escena, c.texto, c.voz, c.mic), c.esperado) << c.que;
}

TEST_F(Voz, PhotographerTalk) {
    // One run of ten segments; `preguntas` of them hold a question mark.
    auto corrida = [](int preguntas) {
        Valor segs = Valor::lista();
        // Segments touch end to start, so they form one run of 50 words. The question mark is
        // glued to the last word and does not change the word count.
        for (int i = 0; i < 10; ++i) segs.agregar(seg(i, i + 1, palabras(5) + (i < preguntas ? "?" : "")));
        return Valor::mapa({{"segments", segs}});
    };
    // A single segment is a single run, so the word count of `texto` directly sets the density:
    // one phrase in 40 words is enough, one in 41 is not.
    auto una = [](const std::string& texto) { return Valor::mapa({{"segments", Valor::lista({seg(0, 5, texto)})}}); };
    // The phrase rows fix the word boundaries: a letter, digit or underscore before the phrase
    // blocks the match, while punctuation or a following combining accent does not. A two-word
    // phrase must be adjacent, so "una y más" does not count. A Hebrew run is exempt even with
    // question marks.
    struct Caso {
        const char* que;
        Valor tr;
        bool aplausos;
        bool esperado;
    } casos[] = {
        {"2 of 10 questions", corrida(2), false, true},
        {"1 of 10 questions", corrida(1), false, false},
        {"applause exempts", corrida(2), true, false},
        {"40 words, one phrase", una(palabras(39) + " mírenme"), false, true},
        {"41 words, one phrase", una(palabras(40) + " mírenme"), false, false},
        {"capitalised", una(palabras(39) + " Mírenme"), false, true},
        {"inside a longer word", una(palabras(39) + " miramos"), false, false},
        {"after a letter", una(palabras(39) + " amira"), false, false},
        {"after an underscore or digit", una(palabras(38) + " _mira 3mira"), false, false},
        {"two words together", una(palabras(38) + " una más"), false, true},
        {"two words apart", una(palabras(37) + " una y más"), false, false},
        {"before a combining accent", una(palabras(39) + " mira\xCC\x81"), false, true},
        {"punctuation around", una(palabras(39) + " ¡mira!"), false, true},
        {"hebrew run", una("שלום לכולם ברוכים הבאים ? ?"), false, false},
        {"no run", Valor::mapa(), false, false},
        {"blank run", una("   "), false, false},
    };
    for (const auto& c : casos) EXPECT_EQ(cl::_habla_operativa(c.tr, c.aplausos), c.esperado) << c.que;

    // Phrases only outside the longest run do not count.
    Valor segs = Valor::lista();
    // Three phrases in one second, then a gap of 9 s before a run of 100 plain words. Counted
    // together they would be 3 in 103 words, denser than one in 40; judged on the longest run
    // alone there are none.
    segs.agregar(seg(0, 1, "mira mira miren"));
    for (int i = 0; i < 10; ++i) segs.agregar(seg(10 + i, 11 + i, palabras(10)));
    EXPECT_FALSE(cl::_habla_operativa(Valor::mapa({{"segments", segs}})));

    const Valor trs = Valor::mapa({{"a.mp4", corrida(3)}, {"b.mp4", corrida(3)}, {"c.mp4", corrida(3)},
                                   {"d.mp4", corrida(0)}});
    // The first three files have the same transcript, so a.mp4 and b.mp4 are missing only because
    // of the two sets passed in; d.mp4 has no questions and fails on its own text.
    EXPECT_EQ(cl::_operativos(trs, {"a.mp4"}, {"b.mp4"}), (cl::Textos{"c.mp4"}));
}

TEST_F(Voz, ApplauseFromTheReactionCache) {
    const fs::path d = fixtures::carpeta_temporal("cutlist_voz.aplausos");
    const fs::path cache = d / "cheerdetect.json";
    // No `contenido` means the cache file does not exist, and a null `linea` means nothing may be
    // printed. The version 1 cache does hold an applause event, yet it is ignored because of its
    // version.
    struct Caso {
        const char* que;
        std::optional<std::string> contenido;
        cl::Textos esperado;
        const char* linea;
    } casos[] = {
        {"missing", std::nullopt, {}, "sin caché de reacciones"},
        {"invalid", "{no es json", {}, "sin caché de reacciones"},
        {"version 1", R"({"version": 1, "files": {"a.mp4": {"events": [{"kind": "aplauso"}]}}})", {},
         "caché de reacciones de otra versión"},
        {"version 2",
         R"({"version": 2, "files": {"a.mp4": {"events": [{"kind": "reaccion"}, {"kind": "aplauso"}]},
             "b.mp4": {"events": [{"kind": "reaccion"}]}, "c.mp4": {}}})",
         {"a.mp4"}, nullptr},
    };
    for (const auto& c : casos) {
        // The cases share one folder, so the cache left by the previous one must go before a case
        // decides whether to write its own.
        fs::remove(cache);
        if (c.contenido) escribir(cache, *c.contenido);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(cl::_con_aplausos(d), c.esperado) << c.que;
        const std::string err = ::testing::internal::GetCapturedStderr();
        // An expected warning is searched for within the output, but a case without one requires
        // stderr to be completely empty.
        if (c.linea)
            EXPECT_NE(err.find(std::string("  [SpeechGate] ") + c.linea +
                               ": la protección por aplausos de la voz operativa no actúa\n"),
                      std::string::npos)
                << c.que << ": " << err;
        else
            EXPECT_EQ(err, "") << c.que;
    }
}

TEST_F(Voz, EventLanguage) {
    auto tr = [](const char* lang, bool con_segmentos) {
        Valor t = Valor::mapa({{"language", lang}});
        // A transcript can name a language and still have no segments, and then its language has
        // no vote.
        t.poner("segments", con_segmentos ? Valor::lista({seg(0, 1, "x")}) : Valor::lista());
        return t;
    };
    EXPECT_EQ(
        cl::_dominant_language(Valor::mapa({{"a", tr("es", true)}, {"b", tr("pt", true)}, {"c", tr("es", true)}})),
        "es");
    // One vote each: the tie goes to the language met first in the map, here "pt".
    EXPECT_EQ(cl::_dominant_language(Valor::mapa({{"a", tr("pt", true)}, {"b", tr("es", true)}})), "pt");
    // "pt" comes first but has no segments, so the only vote is for "es".
    EXPECT_EQ(cl::_dominant_language(Valor::mapa({{"a", tr("pt", false)}, {"b", tr("es", true)}})), "es");
    // An empty language is no vote either, so nothing is left to choose from and the result has no
    // value.
    EXPECT_EQ(cl::_dominant_language(Valor::mapa({{"a", tr("", true)}, {"b", tr("pt", false)}})), std::nullopt);
}

TEST_F(Voz, StrongSpeech) {
    // 69.9 s of voice; 70 s at 69 and at 70 words.
    auto uno = [](double fin, int n) {
        return Valor::mapa({{"language", "es"}, {"segments", Valor::lista({seg(0, fin, palabras(n, "palabra"))})}});
    };
    // With 200 words the density is ample, so only the missing tenth of a second can reject it.
    const Valor corto = uno(69.9, 200);
    // One word short of one per second over 70 s.
    const Valor ralo69 = uno(70, 69);
    // It meets both floors exactly, 70 s and 70 words, so the language alone decides: it fails
    // against "es" and passes when the event has no language.
    const Valor pt = continuo(70, 1, "pt");
    // A transcript without a language is not rejected for it, even though the event has one.
    const Valor sin_lengua = continuo(70, 1, nullptr);
    // Long and dense enough to be strong, so the photographer test is the only thing that can
    // reject it. Each replaced text is still one word, which leaves 2 phrases in 80 words, just
    // the one in 40 that is needed.
    Valor operativo = continuo(80, 1);
    operativo["segments"][0]["text"] = "mira";
    operativo["segments"][1]["text"] = "miren";
    const Valor trs = Valor::mapa({{"corto", corto}, {"denso", uno(70, 70)}, {"ralo69", ralo69}, {"pt", pt},
                                   {"sin_lengua", sin_lengua}, {"operativo", operativo}, {"vacio", Valor::mapa()}});
    const std::optional<std::string> es = "es";
    struct Caso {
        const char* vf;
        std::optional<std::string> lengua;
        bool esperado;
    } casos[] = {
        {"corto", es, false},  {"denso", es, true},        {"ralo69", es, false},   {"pt", es, false},
        {"pt", std::nullopt, true}, {"sin_lengua", es, true}, {"operativo", es, false}, {"vacio", es, false},
        {"nadie", es, false},
    };
    for (const auto& c : casos) EXPECT_EQ(cl::_speech_strong(trs, c.vf, c.lengua), c.esperado) << c.vf;

    // Its own microphone, even without a transcript; a Hebrew transcript of any length.
    cl::estado().con_mic = {{"nadie", ""}};
    EXPECT_TRUE(cl::_speech_strong(trs, "nadie", es));
    // Two seconds and five words are far below both floors, and no language is given; the Hebrew
    // text alone makes it strong.
    const Valor heb =
        Valor::mapa({{"h", Valor::mapa({{"segments", Valor::lista({seg(0, 2, "שלום לכולם ברוכים הבאים לחתונה")})}})}});
    EXPECT_TRUE(cl::_speech_strong(heb, "h", es));
    // Applause lifts the photographer test; then the file is judged by its voice.
    cl::estado().aplausos = {"operativo"};
    EXPECT_TRUE(cl::_speech_strong(trs, "operativo", es));

    // Joined files: three of 30 s each are strong through their chain's transcript.
    const Valor trozos = Valor::mapa({{"c1", continuo(30, 1)}, {"c2", continuo(30, 1)}, {"c3", continuo(30, 1)}});
    // The chain table is still empty, so c2 is judged on its own 30 s and fails.
    EXPECT_FALSE(cl::_speech_strong(trozos, "c2", es));
    Valor cadena = continuo(90, 1);
    // Each piece points to the same joined transcript of 90 s and 90 words, so asking about one
    // piece judges the whole chain.
    for (const char* f : {"c1", "c2", "c3"}) vion::splicer::TR[f] = cadena;
    EXPECT_TRUE(cl::_speech_strong(trozos, "c2", es));
}

// A take's own words against those a placed recording heard in it: the recording is its microphone where the take's
// recogniser got under half of them in order; case, the punctuation at a word's ends and extra words of its own do
// not count against it.
TEST_F(Voz, WordsTheTakeDoesNotCarry) {
    const auto tr = [](std::initializer_list<const char*> textos) {
        Valor l = Valor::lista();
        double t = 0.0;
        // The comma operator adds the segment first and moves the clock afterwards, so segments
        // lie back to back, 4 s each.
        for (const char* x : textos) l.agregar(seg(t, t + 4.0, x)), t += 4.0;
        return Valor::mapa({{"segments", l}});
    };
    const Valor oida = tr({"Good evening everyone, thank you all for being here tonight.",
                           "My name is Daniel and I have known the groom since we were seven years old."});  // 26 words
    // `sin_sus_palabras` is true when the take misses the words heard. Order matters: the reversed
    // text has the same 26 words and still counts as missing them. With only three words heard the
    // answer is false even for a take with no transcript, as that is too little to judge by.
    struct Caso {
        const char* que;
        Valor propia, oida;
        bool sin_sus_palabras;
    } casos[] = {
        {"a far camera's guesses", tr({"only a little will only hear my my my the the the way it will be that"}), oida, true},
        {"no words of its own", Valor::mapa(), oida, true},
        {"no transcript at all", Valor(), oida, true},
        {"the same words, other case and commas", tr({"good evening everyone thank you all for being here tonight",
                                                      "my name is daniel and i have known the groom since we were seven years old"}),
         oida, false},
        // 13 of 26, with words the recording missed between them: half is enough.
        {"half of them, in order", tr({"um good evening everyone thank you all for being here tonight uh my name is"}), oida, false},
        {"the same words backwards", tr({"old years seven were we since groom the known have i and daniel is name my",
                                         "tonight here being for all you thank everyone evening good"}),
         oida, true},
        {"too few words heard", Valor::mapa(), tr({"thank you all"}), false},
    };
    for (const Caso& c : casos) EXPECT_EQ(cl::_sin_sus_palabras(c.propia, c.oida), c.sin_sus_palabras) << c.que;
}

TEST_F(Voz, ProbeWithoutSpokenScenesAndStrongestStretch) {
    const fs::path d = fixtures::carpeta_temporal("cutlist_voz.sonda");
    // The three requested names cover a file with a scene but no transcript, a file with no
    // scenes, and c.mp4, which is not in the analysis at all. None of them may raise or yield a
    // candidate.
    const Valor fa = Valor::mapa(
        {{"a.mp4", Valor::mapa({{"scenes", Valor::lista({Valor::mapa({{"start_time", 0}, {"end_time", 5}})})}})},
         {"b.mp4", Valor::mapa()}});
    ::testing::internal::CaptureStderr();
    const Valor r = cl::_sonda_discursos(fa, Valor::mapa(), {}, {"a.mp4", "b.mp4", "c.mp4"}, d);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(vion::herramientas::json_texto(r), R"({"version": 1, "candidates": []})");
    // The returned value and the file on disk must agree, and an empty result is written too.
    EXPECT_EQ(vion::herramientas::leer_json(d / "speech_candidates.json").value(), r);
    EXPECT_NE(err.find("  [SpeechGate] 0 archivo(s) candidatos a discurso → speech_candidates.json\n"),
              std::string::npos);

    // A speech clip without a required key ends the write; the earlier file stays.
    const Valor sin_in = vion::herramientas::json_leer(
        R"([{"video_file": "a.mp4", "is_speech": true, "out_point": 2, "estimated_duration": 2}])");
    EXPECT_THROW(cl::_write_speech_candidates(sin_in, Valor::mapa(), d), std::out_of_range);
    // The exception has to come before the file is touched, so the empty result written by the
    // probe is still there.
    EXPECT_EQ(vion::herramientas::leer_json(d / "speech_candidates.json").value(), r);

    // The strongest stretch: only speech entries of files whose candidate has one.
    escribir(d / "speech_candidates.json", R"({"version": 1, "candidates": [
        {"video_file": "a.mp4", "potente": [1.0, 21.0]}, {"video_file": "b.mp4", "potente": null},
        {"video_file": "c.mp4", "potente": []}, {"video_file": "a.mp4", "potente": [2.0, 30.0]}]})");
    Valor timeline = vion::herramientas::json_leer(R"([
        {"video_file": "a.mp4", "is_speech": true}, {"video_file": "a.mp4", "is_speech": false},
        {"video_file": "b.mp4", "is_speech": true}, {"video_file": "c.mp4", "is_speech": true}])");
    // The plan is changed in place, so the comparison below reads the same object that was passed
    // in.
    cl::_copiar_potente(timeline, d);
    // Entries without a stretch get no key at all rather than a null one, and the non-speech entry
    // of a.mp4 stays as it was although its file has a stretch.
    EXPECT_EQ(vion::herramientas::json_texto(timeline),
              R"([{"video_file": "a.mp4", "is_speech": true, "potente": [2.0, 30.0]}, )"
              R"({"video_file": "a.mp4", "is_speech": false}, {"video_file": "b.mp4", "is_speech": true}, )"
              R"({"video_file": "c.mp4", "is_speech": true}])");

    // A speech entry without its file, and an unreadable candidates file, raise; no file leaves it untouched.
    Valor sin_archivo = vion::herramientas::json_leer(R"([{"is_speech": true}])");
    EXPECT_THROW(cl::_copiar_potente(sin_archivo, d), std::out_of_range);
    escribir(d / "speech_candidates.json", "{roto");
    EXPECT_THROW(cl::_copiar_potente(timeline, d), std::invalid_argument);
    // A missing file is treated differently from a broken one: it is a normal state and the copy
    // simply does nothing.
    fs::remove(d / "speech_candidates.json");
    Valor intacto = vion::herramientas::json_leer(R"([{"video_file": "a.mp4", "is_speech": true}])");
    cl::_copiar_potente(intacto, d);
    EXPECT_FALSE(intacto[0].contiene("potente"));
}

TEST_F(Voz, SpokenScenesShareTheFileEnd) {
    const fs::path d = fixtures::carpeta_temporal("cutlist_voz.habladas");
    // Without `rot` the scene has no rotation key. Only the first scene is given one, which is
    // enough for the candidate to report 90.
    auto esc = [](double a, double b, std::optional<int> rot = std::nullopt) {
        Valor s = Valor::mapa({{"start_time", a}, {"end_time", b}, {"speaker_presence", 0.9}});
        if (rot) s.poner("video_rotation", *rot);
        return s;
    };
    // Three spoken scenes and a later silent one: every probe clip ends at the latest scene end.
    const Valor fa = Valor::mapa(
        {{"v.mp4",
          Valor::mapa({{"scenes", Valor::lista({esc(0, 10, 90), esc(10, 20), esc(20.0004, 30), esc(30, 40.1234)})}})}});
    Valor segs = Valor::lista();
    // The segments run 1-9, 11-19 and 21-29, so one falls inside each of the first three scenes
    // and none reaches the fourth, which has a speaker present but no words.
    for (int i = 0; i < 3; ++i) segs.agregar(seg(i * 10 + 1, i * 10 + 9, palabras(20)));
    const Valor trs = Valor::mapa({{"v.mp4", Valor::mapa({{"segments", segs}})}});

    // The third argument gives the seconds of voice per file: 40 is enough for its scenes to
    // count, while 29 below rejects the whole file although scenes and words are the same.
    const Valor habladas = cl::_escenas_habladas(fa, trs, {{"v.mp4", 40.0}}, {"v.mp4"});
    ASSERT_EQ(habladas["v.mp4"].tamano(), 3u);
    EXPECT_TRUE(habladas["v.mp4"][0].mismo(fa["v.mp4"]["scenes"][0]));
    // Too little voice for the file: nothing is spoken.
    EXPECT_TRUE(cl::_escenas_habladas(fa, trs, {{"v.mp4", 29.0}}, {"v.mp4"}).vacio());

    // An ffmpeg that always fails: the clips' spans still reach the file.
    const fs::path bin = d / "bin";
    fs::create_directories(bin);
    escribir(bin / "ffmpeg", "#!/bin/sh\nexit 1\n");
    // The script needs execute permission; without it the case would test a program that cannot be
    // started instead of one that runs and fails.
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    setenv("VION_FFMPEG_DIR", bin.c_str(), 1);
    ::testing::internal::CaptureStderr();
    const Valor r = cl::_sonda_discursos(fa, trs, {{"v.mp4", 40.0}}, {"v.mp4"}, d);
    ::testing::internal::GetCapturedStderr();
    // The variable belongs to the whole process, so leaving it set would send later tests to the
    // failing ffmpeg.
    unsetenv("VION_FFMPEG_DIR");
    const Valor& c = r["candidates"][0];
    EXPECT_EQ(c["clip_count"], Valor(3));
    // This is the span from the first word to the last, 29 - 1, pauses included; adding up the
    // three segments would give only 24.
    EXPECT_EQ(c["speech_duration"], Valor(28.0));  // the words, from 1 s to 29 s
    // The end is the silent fourth scene's 40.1234 rounded to three decimals, not the 30 at which
    // the last spoken scene ends.
    EXPECT_EQ(c["usado"], Valor::lista({0.0, 40.123}));
    EXPECT_EQ(c["video_rotation"], Valor(90));
    // With ffmpeg failing there is no picture or sound to point to, so both stay null while the
    // candidate itself is kept.
    EXPECT_TRUE(c["thumbnail"].es_nulo());
    EXPECT_TRUE(c["audio"].es_nulo());
}
