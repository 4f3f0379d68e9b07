// Narrative and short-scene merging of the scene pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/cutlist.h"

namespace cl = vion::cutlist;
using vion::herramientas::Valor;

namespace {

class Fusionar : public ::testing::Test {
protected:
    // The merges read process-wide settings such as `habla` and `min_dur_base`, so each test
    // starts from a fresh state and leaves one behind.
    void SetUp() override { cl::estado() = cl::Estado{}; }
    void TearDown() override { cl::estado() = cl::Estado{}; }
};

// A null `tipo` leaves scene_type out altogether, which is how the tests build untyped scenes.
Valor escena(double a, double b, const char* tipo, std::initializer_list<std::pair<std::string, Valor>> mas = {}) {
    Valor s = Valor::mapa({{"start_time", a}, {"end_time", b}, {"duration", b - a}});
    if (tipo) s.poner("scene_type", tipo);
    // The extras go in last, so they can replace a computed field. The cases with {"duration",
    // 0.5} use this to store a length that differs from end minus start.
    for (const auto& [k, v] : mas) s.poner(k, v);
    return s;
}

cl::EntradaPool en(const char* vf, Valor s) { return {vf, s, Valor::mapa()}; }

// (file, start, end) of each entry.
std::vector<std::tuple<std::string, double, double>> forma(const cl::PoolEscenas& p) {
    // Comparing these lists checks the order and number of the entries along with their times. A
    // missing time reads as 0.
    std::vector<std::tuple<std::string, double, double>> r;
    for (const auto& [vf, s, t] : p) r.emplace_back(vf, s.obtener("start_time").numero_o(0), s.obtener("end_time").numero_o(0));
    return r;
}

using F = std::vector<std::tuple<std::string, double, double>>;
// A run may mix these types: a speech followed by a ceremony still joins.
const cl::Textos NARR = {"speech", "ceremony"};

}  // namespace

TEST_F(Fusionar, NarrativeRuns) {
    const Valor s1 = escena(0, 10, "speech", {{"motion_score", 10}, {"speaker_presence", 0.9}, {"quality", "good"},
                                              {"stable_segments", Valor::lista({Valor::mapa({{"a", 1}})})}});
    const Valor s2 = escena(10.2, 20, "ceremony", {{"motion_score", 20}, {"face_count", 3}});
    const Valor s3 = escena(20.3, 31.5, "speech", {{"motion_score", 30}, {"blur_score", 1}, {"speaker_presence", 0.3}});
    const Valor sola = escena(40, 50, "speech");
    const Valor otra = escena(31.6, 35, "party");
    // The pool is deliberately out of order. Once sorted, the gaps within the run are 0.2 s and
    // 0.3 s. The party scene starts 0.1 s after the run but is not narrative, and the last speech
    // lies 8.5 s further on, so both stay apart.
    const cl::PoolEscenas pool = {en("a", s3), en("b", escena(0, 5, "speech")), en("a", sola), en("a", s1),
                                  en("a", otra), en("a", s2)};
    // A deep copy is needed here: a plain one could share its content with `s1` and hide a change
    // made by the merge.
    const Valor copia_s1 = s1.profunda();
    const auto out = cl::_merge_narrative_scenes(pool, NARR);
    EXPECT_EQ(forma(out), (F{{"a", 0, 31.5}, {"a", 31.6, 35}, {"a", 40, 50}, {"b", 0, 5}}));
    const Valor& u = std::get<1>(out[0]);
    // The length is the span from first start to last end, gaps included. Adding up the members
    // would give 10 + 9.8 + 11.2 = 31.0.
    EXPECT_EQ(u["duration"], Valor(31.5));
    EXPECT_EQ(u["motion_score"], Valor(20.0));
    // A member without blur_score counts as 0 in the mean: (0 + 0 + 1) / 3 = 0.33.
    // speaker_presence works differently, leaving such a member out of both the sum and the
    // weight.
    EXPECT_EQ(u["blur_score"], Valor(0.33));
    // face_count is not averaged; with two members lacking it, a mean would give 1.
    EXPECT_EQ(u["face_count"], Valor(3));
    EXPECT_EQ(u["scene_type"], Valor("speech"));
    EXPECT_EQ(u["stable_segments"].tamano(), 1u);
    EXPECT_TRUE(u["stable_segments"][0].mismo(s1["stable_segments"][0]));  // shared, not copied
    // 0.9 over 10 s and 0.3 over 11.2 s; the member without a value abstains.
    EXPECT_EQ(u["speaker_presence"], Valor(vion::herramientas::redondear((0.9 * 10 + 0.3 * 11.2) / 21.2, 3)));
    // The keys of the first member come first, in its order, and the rest are appended.
    // highlight_regions is present although no member carries it.
    EXPECT_EQ(u.claves(), (std::vector<std::string>{"start_time", "end_time", "duration", "scene_type",
                                                     "motion_score", "speaker_presence", "quality",
                                                     "stable_segments", "blur_score", "face_count",
                                                     "highlight_regions"}));
    EXPECT_EQ(s1, copia_s1);  // members unchanged
    EXPECT_TRUE(std::get<1>(out[2]).mismo(sola));  // unmerged: the very same entry

    struct Caso {
        const char* que;
        cl::PoolEscenas pool;
        F esperado;
    } casos[] = {
        {"0.5 s gap joins", {en("a", escena(0, 10, "speech")), en("a", escena(10.5, 20, "speech"))}, {{"a", 0, 20}}},
        {"0.51 s does not", {en("a", escena(0, 10, "speech")), en("a", escena(10.51, 20, "speech"))},
         {{"a", 0, 10}, {"a", 10.51, 20}}},
        {"overlap joins", {en("a", escena(0, 10, "speech")), en("a", escena(9, 20, "speech"))}, {{"a", 0, 20}}},
        {"files never join", {en("a", escena(0, 10, "speech")), en("b", escena(10, 20, "speech"))},
         {{"a", 0, 10}, {"b", 10, 20}}},
        {"not narrative: sorted only", {en("a", escena(5, 6, "x")), en("a", escena(0, 5, "x"))},
         {{"a", 0, 5}, {"a", 5, 6}}},
        {"empty", {}, {}},
    };
    // These calls leave the gap at its default, and the first two cases show that the limit of 0.5
    // s is itself included.
    for (const auto& k : casos) EXPECT_EQ(forma(cl::_merge_narrative_scenes(k.pool, NARR)), k.esperado) << k.que;
    // A demoted file: untouched, in pool order.
    const cl::PoolEscenas dem = {en("a", escena(10.2, 20, "speech")), en("a", escena(0, 10, "speech"))};
    // The last argument names the demoted files. These two scenes are 0.2 s apart and would
    // otherwise be sorted and joined.
    EXPECT_EQ(forma(cl::_merge_narrative_scenes(dem, NARR, 0.5, {"a"})), (F{{"a", 10.2, 20}, {"a", 0, 10}}));
    // A member of no length weighs 1.
    const cl::PoolEscenas cero = {en("a", escena(0, 3, "speech", {{"speaker_presence", 0.9}, {"duration", 0}})),
                                  en("a", escena(3, 6, "speech", {{"speaker_presence", 0.3}}))};
    // The weight comes from the stored duration, not from the times. The first scene spans 3 s but
    // stores 0, so it weighs 1 and the second 3: (0.9 × 1 + 0.3 × 3) / 4 = 0.45.
    EXPECT_EQ(std::get<1>(cl::_merge_narrative_scenes(cero, NARR)[0])["speaker_presence"], Valor(0.45));
    // Means round half to even on the decimal: 0.125 gives 0.12.
    const cl::PoolEscenas medio = {en("a", escena(0, 3, "speech", {{"motion_score", 0.1}})),
                                   en("a", escena(3, 6, "speech", {{"motion_score", 0.15}}))};
    EXPECT_EQ(std::get<1>(cl::_merge_narrative_scenes(medio, NARR)[0])["motion_score"], Valor(0.12));
}

TEST_F(Fusionar, ShortScenesJoinUntilLongEnough) {
    const auto a = [](double x, double y, const char* t = "party") { return en("a", escena(x, y, t)); };
    // A batch closes as soon as its summed durations reach `min_dur`. With scenes of 0.9 s the
    // sums are 0.9, 1.8 and 2.7, so the third closes it and the fourth stays alone: a short
    // leftover is not folded back into the batch before it. In the stored-durations case 0.5 + 0.7
    // = 1.2 is still short of 2.0, although the span is already 2.2 s, so the third scene joins
    // too.
    struct Caso {
        const char* que;
        cl::PoolEscenas pool;
        double min_dur;
        F esperado;
    } casos[] = {
        {"three of 0.9 s", {a(0, 0.9), a(0.9, 1.8), a(1.8, 2.7), a(2.7, 3.6)}, 2.0, {{"a", 0, 2.7}, {"a", 2.7, 3.6}}},
        {"a short one takes a long one", {a(0, 1), a(1.3, 31.3)}, 2.0, {{"a", 0, 31.3}}},
        {"0.6 s apart", {a(0, 1), a(1.6, 3)}, 2.0, {{"a", 0, 1}, {"a", 1.6, 3}}},
        {"0.5 s apart", {a(0, 1), a(1.5, 3)}, 2.0, {{"a", 0, 3}}},
        {"long enough alone", {a(0, 2.5), a(2.5, 3), a(3, 5)}, 2.0, {{"a", 0, 2.5}, {"a", 2.5, 5}}},
        {"stored durations are summed, not the span",
         {en("a", escena(0, 1.5, "x", {{"duration", 0.5}})), en("a", escena(1.5, 2.2, "x", {{"duration", 0.7}})),
          a(2.2, 4)},
         2.0, {{"a", 0, 4}}},
        {"sorted and grouped", {a(10, 20), en("b", escena(0, 5, "x")), a(0, 10)}, 2.0,
         {{"a", 0, 10}, {"a", 10, 20}, {"b", 0, 5}}},
        {"empty", {}, 2.0, {}},
    };
    for (const auto& k : casos) EXPECT_EQ(forma(cl::_merge_short_scenes(k.pool, k.min_dur)), k.esperado) << k.que;

    // In a speech file the run's base minimum ends the batch earlier.
    auto& e = cl::estado();
    // `habla` lists the speech files. For them the base of 2.0 takes the place of the requested
    // 3.0, so four scenes of 1 s give two pairs.
    e.habla = {"a"};
    e.min_dur_base = 2.0;
    const cl::PoolEscenas p = {a(0, 1), a(1, 2), a(2, 3), a(3, 4)};
    EXPECT_EQ(forma(cl::_merge_short_scenes(p, 3.0)), (F{{"a", 0, 2}, {"a", 2, 4}}));
    e.habla.clear();
    // min_dur_base is still 2.0 here, yet the batch runs to 3 s: the lower limit depends on the
    // file being listed in `habla`.
    EXPECT_EQ(forma(cl::_merge_short_scenes(p, 3.0)), (F{{"a", 0, 3}, {"a", 3, 4}}));
    const cl::PoolEscenas solo = {a(0, 1)};
    EXPECT_TRUE(std::get<1>(cl::_merge_short_scenes(solo, 2.0)[0]).mismo(std::get<1>(solo[0])));  // the same entry
}

TEST_F(Fusionar, TheJoinedScene) {
    // A null `calidad` leaves the quality key out, which is not the same as storing an empty text.
    auto q = [](const char* calidad, double dur) {
        Valor s = escena(0, dur, nullptr);
        if (calidad) s.poner("quality", calidad);
        return s;
    };
    // "too_short" describes a single piece and does not survive the join. Another stored quality
    // wins over it wherever it stands, and if none is left the result is "good", even when all the
    // members were too short.
    EXPECT_EQ(cl::_escena_unida({q("too_short", 1), q("too_short", 1), q("good", 1)})["quality"], Valor("good"));
    EXPECT_EQ(cl::_escena_unida({q("too_short", 1), q("too_short", 1)})["quality"], Valor("good"));
    EXPECT_EQ(cl::_escena_unida({q("too_short", 1), q("blurry", 1)})["quality"], Valor("blurry"));
    EXPECT_EQ(cl::_escena_unida({q("too_short", 1), q(nullptr, 1)})["quality"], Valor("good"));

    Valor primera = escena(0, 1, "a", {{"timecode_end", "00:01"}, {"speaker_presence", 0.7}});
    const Valor larga1 = escena(1.2, 4, "b"), larga2 = escena(4, 6.8, "c");
    // The members are passed in time order: the start comes from the first and the end from the
    // last.
    const Valor u = cl::_escena_unida({primera, larga1, larga2});
    EXPECT_EQ(u["scene_type"], Valor("b"));  // equal longest: the earlier
    EXPECT_EQ(u["timecode_end"], Valor("00:01"));  // the last has none
    EXPECT_EQ(u["end_time"], Valor(6.8));
    // The 0.2 s gap between the first two scenes is included, as the members alone add up to 6.6
    // s.
    EXPECT_EQ(u["duration"], Valor(6.8));
    EXPECT_EQ(u["speaker_presence"], Valor(0.7));  // not combined here
    const Valor sin_tipo = escena(1, 9, nullptr);
    // The longest scene, at 8 s, has no type, so the type falls back to the one the first scene
    // carries.
    EXPECT_EQ(cl::_escena_unida({primera, sin_tipo})["scene_type"], Valor("a"));
    EXPECT_TRUE(cl::_escena_unida({escena(0, 1, nullptr), sin_tipo})["scene_type"].es_nulo());
    Valor fin = escena(1, 2, nullptr, {{"timecode_end", "00:02"}});
    // When the last member has its own timecode_end, it replaces the first one's, in step with
    // end_time.
    EXPECT_EQ(cl::_escena_unida({primera, fin})["timecode_end"], Valor("00:02"));
    EXPECT_FALSE(primera.contiene("quality"));  // inputs unchanged
}
