// The last-chance rescue of takes that gave not one shot, on scripted profiles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "plan/cutlist.h"

namespace cl = vion::cutlist;
using vion::herramientas::Valor;

namespace {

// Only text that ends in a newline becomes an entry: "a\nb" gives just "a", and an empty capture
// gives an empty vector, which is what the check for a silent run relies on.
std::vector<std::string> lineas(const std::string& texto) {
    std::vector<std::string> r;
    std::size_t i = 0, j;
    while ((j = texto.find('\n', i)) != std::string::npos) {
        r.push_back(texto.substr(i, j - i));
        i = j + 1;
    }
    return r;
}

// Profiles by window start: sharpness and shake; windows not listed are sharp and steady. Every request recorded.
class Ultima : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda writes into this fixture through the captured `this`, so it must not stay
        // installed after the test object is gone; TearDown replaces it. The request is recorded
        // before the lookup, so windows without a listed profile show up in `pedidos` too.
        cl::poner_fuente({[this](const std::string& vf, double a, double b) {
                              pedidos.emplace_back(vf, a, b);
                              // The lookup compares the start as an exact double and ignores the
                              // file name and the end, so two files with windows at the same start
                              // get the same profile.
                              const auto it = perfiles.find(a);
                              return it == perfiles.end() ? Valor::mapa({{"sharpness", 800.0}, {"shake", 2.0}})
                                                          : it->second;
                          },
                          nullptr});
    }
    void TearDown() override {
        cl::poner_fuente({});
        ::unsetenv("VION_DEBUG_RESCATE");
    }
    // `log` is replaced on each call and holds only the last run's lines, while `pedidos` keeps
    // growing until a test clears it.
    Valor correr(const Valor& fa, const Valor& sel, const Valor& desc, double max_b = 5.0) {
        testing::internal::CaptureStdout();
        Valor r = cl::_ultima_oportunidad(fa, sel, desc, max_b);
        log = lineas(testing::internal::GetCapturedStdout());
        return r;
    }
    std::map<double, Valor> perfiles;
    std::vector<std::tuple<std::string, double, double>> pedidos;
    std::vector<std::string> log;
};

Valor perfil(double sharp, double shake) { return Valor::mapa({{"sharpness", sharp}, {"shake", shake}}); }

// Scenes are numbered from 0 in the order given, and an empty list yields a video with no scenes.
// The motion score of 1.26 has two decimals on purpose: it shows the rounding to 1.3 in the
// result.
Valor toma(std::initializer_list<std::pair<double, double>> escenas) {
    Valor l = Valor::lista();
    int i = 0;
    for (const auto& [a, b] : escenas)
        l.agregar(Valor::mapa({{"scene_index", i++}, {"start_time", a}, {"end_time", b}, {"scene_type", "baile"},
                               {"score", 40}, {"motion_score", 1.26}}));
    return Valor::mapa({{"type", "video"}, {"scenes", l}});
}

Valor descarte(const char* vf, double a, double b, bool con_duracion = true) {
    Valor d = Valor::mapa({{"video_file", vf}, {"start", a}, {"end", b}});
    // Without the flag the key is absent rather than zero, which is how a discard of unknown
    // length is represented.
    if (con_duracion) d.poner("duration", b - a);
    return d;
}

std::vector<std::pair<double, double>> ventanas(const Valor& r) {
    std::vector<std::pair<double, double>> v;
    for (const auto& c : r.elementos()) v.emplace_back(c["in_point"].como_real(), c["out_point"].como_real());
    return v;
}

}  // namespace

TEST_F(Ultima, WhichTakesAreConsidered) {
    // Four of the five takes drop out, each for its own reason: con.mp4 already gave a segment,
    // foto.jpg is a photo, sin.mp4 has no scenes, and raro is not even a map.
    const Valor fa = Valor::mapa({{"/m/con.mp4", toma({{0, 10}})},
                                  {"/m/vacia.mp4", toma({{0, 10}})},
                                  {"/m/foto.jpg", Valor::mapa({{"type", "photo"}, {"scenes", toma({{0, 3}})["scenes"]}})},
                                  {"/m/sin.mp4", toma({})},
                                  {"/m/raro", 3}});
    // An entry in the selection is not enough to count as used: vacia.mp4 is listed with an empty
    // segment list and is still rescued.
    const Valor sel = Valor::lista({Valor::mapa({{"video_file", "/m/con.mp4"}, {"segments", Valor::lista({Valor::mapa()})}}),
                                    Valor::mapa({{"video_file", "/m/vacia.mp4"}, {"segments", Valor::lista()}})});
    const Valor r = correr(fa, sel, Valor::lista());
    ASSERT_EQ(r.tamano(), 1u);
    const Valor& c = r[0];
    EXPECT_EQ(c["video_file"], Valor("/m/vacia.mp4"));
    // The keys are compared as a vector, so their order is fixed as well as their names; a new or
    // moved field in the clip must be reflected here.
    EXPECT_EQ(c.claves(), (std::vector<std::string>{
                              "video_file", "scene_index", "scene_start", "scene_end", "scene_type", "is_photo",
                              "in_point", "out_point", "estimated_duration", "segments", "reason", "score",
                              "score_breakdown", "blur_score", "motion_score", "face_count", "quality",
                              "stable_segments", "transcript_excerpt", "is_speech", "video_rotation", "clip_width",
                              "clip_height"}));
    // No discards: the first max_b seconds from the earliest scene start.
    EXPECT_EQ(ventanas(r), (std::vector<std::pair<double, double>>{{0, 5}}));
    // The score is present but null, because a rescued stretch was not ranked like an ordinary
    // one.
    EXPECT_EQ(c["segments"], Valor::lista({Valor::mapa({{"start", 0.0}, {"end", 5.0}, {"score", Valor()},
                                                        {"reason", "última oportunidad"}, {"rescatado", true}})}));
    EXPECT_EQ(c["motion_score"], Valor(1.3));
    EXPECT_EQ(c["quality"], Valor("good"));
    // The scenes built by `toma` carry no width, so 1920 is the value used when none is known.
    EXPECT_EQ(c["clip_width"], Valor(1920));
    EXPECT_EQ(log, (std::vector<std::string>{
                       "  [Cobertura] revisando 1 toma(s) que no aportaron ningún plano…", "    [Cobertura] 1/1",
                       "  [Cobertura] 1 toma(s) entran con su mejor tramo — si no, se perdían enteras: vacia"}));
}

TEST_F(Ultima, TheBestOfTheSixLongestDiscards) {
    const Valor fa = Valor::mapa({{"a.mp4", toma({{0, 3}, {3, 60}})}});
    // Seven candidates: the shortest (the sharpest) is never scored; one without duration sorts last.
    Valor desc = Valor::lista({descarte("a.mp4", 2.5, 14.5), descarte("a.mp4", 20, 24), descarte("a.mp4", 30, 33),
                               descarte("a.mp4", 35, 37), descarte("a.mp4", 40, 41.5), descarte("a.mp4", 50, 51),
                               descarte("a.mp4", 45, 48, false), descarte("a.mp4", 55, 55.5),
                               descarte("b.mp4", 0, 30)});
    // The start at 45 has by far the best profile, but its discard has no duration and falls
    // outside the six, so it must not win. Among those scored, 990 with shake 0.5 at 20 beats 900
    // with shake 2 at 2.5; the other starts get the default 800 and 2.
    perfiles = {{2.5, perfil(900, 2)}, {20, perfil(990, 0.5)}, {45, perfil(9000, 0)}};
    const Valor r = correr(fa, Valor::lista(), desc);
    std::vector<double> puntuados;
    for (const auto& [vf, a, b] : pedidos) puntuados.push_back(a);
    // Falling length gives 12, 4, 3, 2, 1.5 and 1 s, hence this order of starts.
    EXPECT_EQ(puntuados, (std::vector<double>{2.5, 20, 30, 35, 40, 50, 20}));  // then the chosen one again
    // The winner lasts 4 s, under the limit of 5, so it is kept whole.
    EXPECT_EQ(ventanas(r), (std::vector<std::pair<double, double>>{{20, 24}}));
    // A chosen discard of 12 s with max_b 5: its first 5 s; the scene nearest its start is the reference.
    perfiles = {{2.5, perfil(900, 0)}};
    const Valor r2 = correr(fa, Valor::lista(), desc);
    EXPECT_EQ(ventanas(r2), (std::vector<std::pair<double, double>>{{2.5, 7.5}}));
    // The start 2.5 lies inside scene 0, yet it is 2.5 s from that scene's start and only 0.5 s
    // from scene 1's start at 3, so scene 1 is taken.
    EXPECT_EQ(r2[0]["scene_index"], Valor(1));
}

TEST_F(Ultima, TheLimitsOfTheWindow) {
    // Each take is one scene from 0 to `fin`, so `fin` is also the window's length. The limits are
    // inclusive: 0.8 s, sharpness 550 and shake 20 pass, while 0.79, 549.9 and 20.1 fail.
    struct Caso {
        const char* que;
        double fin;
        Valor prof;
        bool rescatada;
    } casos[] = {
        {"0.79 s", 0.79, perfil(800, 2), false},      {"0.8 s", 0.8, perfil(800, 2), true},
        {"at both limits", 4, perfil(550, 20), true}, {"blurred", 4, perfil(549.9, 2), false},
        {"whipped", 4, perfil(800, 20.1), false},     {"unmeasurable", 4, Valor::mapa(), false},
    };
    for (const auto& k : casos) {
        perfiles = {{0.0, k.prof}};
        // Requests pile up across calls, so without this the check for an unmeasured short window
        // would see those of the previous case.
        pedidos.clear();
        const Valor r = correr(Valor::mapa({{"a.mp4", toma({{0, k.fin}})}}), Valor::lista(), Valor::lista());
        EXPECT_EQ(r.tamano(), k.rescatada ? 1u : 0u) << k.que;
        // The unmeasurable case is still requested: its empty profile is what rejects it, not its
        // length.
        EXPECT_EQ(pedidos.empty(), k.fin < 0.8) << k.que;  // too short: not even measured
    }
}

TEST_F(Ultima, LogLines) {
    Valor fa = Valor::mapa();
    // Inserting from t12 down to t1 makes insertion order differ from name order, so the checks
    // below can tell which of the two a line follows.
    for (int i = 12; i >= 1; --i) fa.poner("/m/t" + std::to_string(i) + ".mp4", toma({{0, 4}}));
    perfiles = {{0.0, perfil(800, 2)}};
    ::setenv("VION_DEBUG_RESCATE", "0", 1);
    // The variable holds "0" here and debugging is still on: a non-empty value enables it,
    // whatever it says. The empty string set further down turns it off.
    const Valor r = correr(fa, Valor::lista(), Valor::lista());
    EXPECT_EQ(r.tamano(), 12u);
    std::vector<std::string> progreso, depuracion;
    for (const auto& l : log) {
        // `rfind` with position 0 is a prefix test. The four leading spaces matter: the opening
        // and closing [Cobertura] lines have only two and are left out of the progress lines.
        if (l.rfind("    [Cobertura] ", 0) == 0) progreso.push_back(l);
        if (l.rfind("    [rescate] ", 0) == 0) depuracion.push_back(l);
    }
    // Progress is printed at each fifth take and at the last one, so twelve takes give 5, 10 and
    // 12.
    EXPECT_EQ(progreso,
              (std::vector<std::string>{"    [Cobertura] 5/12", "    [Cobertura] 10/12", "    [Cobertura] 12/12"}));
    // Two lines for each of the twelve takes: one naming the candidate and one with its measured
    // window.
    ASSERT_EQ(depuracion.size(), 24u);
    // The takes are worked through in insertion order, so t12 comes first.
    EXPECT_EQ(depuracion[0], "    [rescate] candidata t12");
    EXPECT_EQ(depuracion[1], "    [rescate] t12 0.00-4.00 sharp=800.0 shake=2.0");
    // The closing list is sorted as text, not by number, which puts t10, t11 and t12 between t1
    // and t2.
    EXPECT_EQ(log.back(), "  [Cobertura] 12 toma(s) entran con su mejor tramo — si no, se perdían enteras: t1, t10, "
                          "t11, t12, t2, t3, t4, t5, t6, t7, t8, t9");
    ::setenv("VION_DEBUG_RESCATE", "", 1);
    correr(fa, Valor::lista(), Valor::lista());
    for (const auto& l : log) EXPECT_EQ(l.rfind("    [rescate] ", 0), std::string::npos) << l;
    // Nothing pending: no line at all.
    correr(Valor::mapa(), Valor::lista(), Valor::lista());
    EXPECT_TRUE(log.empty());
}
