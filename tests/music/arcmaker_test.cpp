// The story director's shape and shots: the style template (the shipped one and its loader's refusals), the
// skeleton's blocks and slots, the beat-grid slots and the next cut, the clip key, similarity, score and
// chronology, and the slot filling's gates, fallback and discards on hand-made profiles.
#include <fstream>

#include <gtest/gtest.h>

#include "fixtures/fixtures.h"
#include "music/arcmaker.h"

namespace vion::arcmaker {
namespace {

namespace fs = std::filesystem;
using herramientas::json_leer;

Valor J(const char* t) { return json_leer(t); }

std::vector<double> reales(const Valor& slots, const char* k) {
    std::vector<double> r;
    for (const Valor& s : slots.elementos()) r.push_back(s[k].como_real());
    return r;
}

Valor beats_cada(double desde, double hasta, double paso) {
    Valor b = Valor::lista();
    for (double t = desde; t <= hasta + 1e-9; t += paso) b.agregar(herramientas::redondear(t, 3));
    return b;
}

const char* SPEC = R"({"target": 1.5, "min": 0.8, "max": 2.5})";

class Arcmaker : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fixtures::carpeta_temporal(std::string("arcmaker.") +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { _set_template_path(std::nullopt); }
    std::string dir_;
};

TEST_F(Arcmaker, PlantillaEntregadaYSusRechazos) {
    // The shipped template, copied beside the programs.
    _set_template_path(fs::path("style_template.json"));
    const Valor t = load_template();
    EXPECT_TRUE(t["name"].es_texto());
    EXPECT_EQ(t["variety"]["max_embed_sim"], Valor(0.92));
    EXPECT_EQ(t["variety"]["max_adjacent_sim"], Valor(0.85));
    for (const char* l : {"intro", "verse", "chorus", "outro"}) EXPECT_TRUE(t["shot_seconds"][l].es_mapa()) << l;
    for (const char* f : {"dance", "speech", "ceremony"}) EXPECT_TRUE(t["phase_tags"][f].es_lista()) << f;
    // On beats every 0.5 s verse and chorus shots are short; the block's median stays in bounds.
    const Valor a = Valor::mapa({{"beats", beats_cada(0.5, 60, 0.5)},
                                 {"sections", J(R"([{"start": 0, "end": 30, "label": "verse"},
                                                    {"start": 30, "end": 60, "label": "chorus"}])")}});
    const auto durs = reales(plan_block_slots(a, 0.0, 50.0, t), "dur");
    std::size_t cortos = 0;
    for (double d : durs) cortos += d < 2.0;
    EXPECT_GT(2 * cortos, durs.size());

    const fs::path p = fs::path(dir_) / "plantilla.json";
    _set_template_path(p);
    EXPECT_ANY_THROW(load_template());  // missing
    std::ofstream(p) << R"({"phase_tags": {}, "breather_tags": []})";
    try {
        load_template();
        ADD_FAILURE() << "sin error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "style_template.json incompleto: faltan {'variety', 'shot_seconds'}");
    }
    std::ofstream(p) << "[1, 2]";
    EXPECT_ANY_THROW(load_template());
    std::ofstream(p) << "{no json";
    EXPECT_ANY_THROW(load_template());
}

TEST_F(Arcmaker, Esqueleto) {
    EXPECT_TRUE(build_skeleton(Valor::lista()).vacio());
    const Valor solo = build_skeleton(J(R"([{"is_speech": true}, {"is_speech": true}])"));
    ASSERT_EQ(solo.tamano(), 1u);
    EXPECT_EQ(solo[0].claves(), (std::vector<std::string>{"type", "clips"}));
    const Valor tl = J(R"([{"is_speech": true, "n": 0}, {"section": "dance", "n": 1}, {"n": 2},
                           {"is_speech": true, "n": 3}, {"section": "speech", "n": 4}])");
    const Valor b = build_skeleton(tl);
    ASSERT_EQ(b.tamano(), 4u);
    EXPECT_EQ(b[1].claves(), (std::vector<std::string>{"type", "clips", "slot"}));
    std::vector<std::size_t> tamanos;
    for (const Valor& x : b.elementos()) tamanos.push_back(x["clips"].tamano());
    EXPECT_EQ(tamanos, (std::vector<std::size_t>{1, 2, 1, 1}));
    EXPECT_EQ(b[1]["slot"], Valor("emotional"));  // 1 of 2
    EXPECT_EQ(b[3]["slot"], Valor("party"));      // a non-speech entry of section "speech"
    EXPECT_TRUE(b[1]["clips"][0].mismo(tl[1]));   // the entries themselves
    const auto bloque = [](int dance) {
        Valor tl = Valor::lista();
        for (int i = 0; i < 4; ++i) tl.agregar(Valor::mapa({{"section", i < dance ? "dance" : "couple"}}));
        return build_skeleton(tl)[0]["slot"];
    };
    EXPECT_EQ(bloque(2), Valor("emotional"));
    EXPECT_EQ(bloque(3), Valor("party"));
}

TEST_F(Arcmaker, SiguienteCorte) {
    const Valor spec = J(SPEC);
    const std::vector<double> b{10.5, 11.0, 11.5, 12.0, 12.5, 13.0};
    EXPECT_EQ(_next_cut(10.0, b, spec), 12.0);          // even beats 11.0 and 12.0 tie: the longer
    EXPECT_EQ(_next_cut(10.0, b, spec, false), 11.5);   // exactly the target
    EXPECT_EQ(_next_cut(10.0, {13.0}, spec), 11.5);     // the offbeat half-way
    EXPECT_EQ(_next_cut(10.0, {16.0}, spec), std::nullopt);
    EXPECT_EQ(_next_cut(10.0, {}, spec), std::nullopt);
    EXPECT_EQ(_next_cut(10.0, {13.0}, J(R"({"target": 1.5, "min": 3, "max": 2})")), std::nullopt);
    // Odd beat numbers only: the preference gives way.
    EXPECT_EQ(_next_cut(10.0, {11.2, 13.9}, spec), 11.2);
}

TEST_F(Arcmaker, RanurasDeUnBloque) {
    const Valor t = J(R"({"shot_seconds": {"verse": {"target": 1.5, "min": 0.8, "max": 2.5},
                                           "chorus": {"target": 0.5, "min": 0.5, "max": 0.5}}})");
    const Valor a = Valor::mapa({{"beats", beats_cada(10.5, 40, 0.5)},
                                 {"sections", J(R"([{"start": 0, "end": 12, "label": "verse"},
                                                    {"start": 12, "end": 14, "label": "chorus"}])")}});
    const Valor s = plan_block_slots(a, 10.0, 6.0, t);
    // 12.0 by the even-beat rule; the chorus's half-second shots held to 0.8; 1.6 to the block's end.
    EXPECT_EQ(reales(s, "t"), (std::vector<double>{0.0, 2.0, 2.8, 3.6, 4.4}));
    EXPECT_EQ(reales(s, "dur"), (std::vector<double>{2.0, 0.8, 0.8, 0.8, 1.6}));
    std::vector<std::string> etiquetas;
    for (const Valor& x : s.elementos()) etiquetas.push_back(x["section"].como_texto());
    // 12.0 is the chorus's start, 14.0 its end (no section there: verse).
    EXPECT_EQ(etiquetas, (std::vector<std::string>{"verse", "chorus", "chorus", "chorus", "verse"}));
    EXPECT_EQ(s[0].claves(), (std::vector<std::string>{"t", "dur", "section"}));
    // Stretch: every cut 2.5 s on.
    const Valor verso = Valor::mapa({{"beats", beats_cada(10.5, 40, 0.5)}, {"duration", 100}});
    EXPECT_EQ(reales(plan_block_slots(verso, 10.0, 5.0, t, true), "dur"), (std::vector<double>{2.5, 2.5}));
    // Short blocks.
    EXPECT_TRUE(plan_block_slots(a, 10.0, 0.8, t).vacio());
    EXPECT_EQ(reales(plan_block_slots(a, 10.0, 1.0, t), "dur"), (std::vector<double>{1.0}));
    // No beats, no sections: the verse target over the song's length, held to the block's end.
    const Valor sin = J(R"({"duration": 100})");
    EXPECT_EQ(reales(plan_block_slots(sin, 0.0, 4.0, t), "dur"), (std::vector<double>{1.5, 1.5, 1.0}));
    // A beat within a microsecond of the slot start neither cuts nor counts.
    const Valor casi = Valor::mapa({{"beats", J("[10.0000005, 11.0, 12.0]")}, {"duration", 100}});
    EXPECT_EQ(reales(plan_block_slots(casi, 10.0, 2.0, t), "dur"), (std::vector<double>{2.0}));
    EXPECT_ANY_THROW(plan_block_slots(Valor::mapa(), 0.0, 4.0, t));  // neither sections nor duration
}

TEST_F(Arcmaker, ClaveSimilitudPuntajeYCronologia) {
    EXPECT_EQ(clip_key(J(R"({"video_file": "A.MP4", "start": 12.5, "end": 15})")), "A.MP4|12.50|15.00");
    EXPECT_EQ(clip_key(J(R"({"video_file": "A.MP4", "start": 2.675, "end": "3.5"})")), "A.MP4|2.67|3.50");
    EXPECT_DOUBLE_EQ(_emb_sim(J("[1, 0]"), J("[1, 0]")), 1 / (1 + 1e-9));
    EXPECT_EQ(_emb_sim(J("[0, 0]"), J("[0, 0]")), 0.0);
    EXPECT_EQ(_emb_sim(Valor(), J("[1]")), 0.0);
    EXPECT_EQ(_emb_sim(J("[]"), J("[1]")), 0.0);
    const Valor t = J(R"({"phase_tags": {"dance": ["dance_group", "kids"]}})");
    const Valor clip = J(R"({"score": 0.5})");
    const Valor p = J(R"({"siglip": true, "tags": {"dance_group": 0.4, "kids": 0.7}, "motion": [0.1, 0.6]})");
    EXPECT_DOUBLE_EQ(score_clip(clip, p, "dance", t), 0.5 * 0.7 + 0.3 * 0.6 + 0.2 * 0.5);
    EXPECT_DOUBLE_EQ(score_clip(clip, p, "couple", t), 0.3 * 0.6 + 0.2 * 0.5);  // phase not listed
    EXPECT_DOUBLE_EQ(score_clip(J("{}"), J(R"({"siglip": false, "tags": {"kids": 1.0}})"), "dance", t), 0.25);
    const auto c = _chrono_rank(J(R"([{"video_file": "a", "start": 5, "end": 6, "session_index": 1},
                                       {"video_file": "b", "start": 9, "end": 10, "absolute_start": 0},
                                       {"video_file": "c", "start": 1, "end": 2, "absolute_start": 20}])"));
    EXPECT_EQ(c.at("b|9.00|10.00"), 0.0);
    EXPECT_EQ(c.at("c|1.00|2.00"), 0.5);
    EXPECT_EQ(c.at("a|5.00|6.00"), 1.0);
    EXPECT_EQ(_chrono_rank(J(R"([{"video_file": "a", "start": 5, "end": 6}])")).at("a|5.00|6.00"), 0.0);
}

// A clip of `file` from `s` to `e` and its profile (no curves: pick_window centres the shot).
struct Bloque {
    Valor clips = Valor::lista();
    Valor profiles = Valor::mapa();
    void clip(const std::string& file, double s, double e, double score, Valor perfil) {
        Valor c = Valor::mapa({{"video_file", file}, {"start", s}, {"end", e}, {"score", score}});
        clips.agregar(c);
        if (!perfil.es_nulo()) profiles.poner(clip_key(c), perfil);
    }
    Valor bloque() const { return Valor::mapa({{"type", "music"}, {"clips", clips}, {"slot", "party"}}); }
};

Valor perfil(const char* framing, Valor emb = Valor(), bool ok = true) {
    return Valor::mapa({{"quality_ok", ok}, {"framing", framing}, {"embedding", emb}, {"siglip", false}});
}

Valor ranuras(std::initializer_list<double> durs) {
    Valor s = Valor::lista();
    for (double d : durs) s.agregar(Valor::mapa({{"t", 0.0}, {"dur", d}, {"section", "verse"}}));
    return s;
}

const Valor VARIEDAD =
    J(R"({"phase_tags": {}, "variety": {"max_embed_sim": 0.92, "max_adjacent_sim": 0.85, "max_same_framing_run": 3,
                                       "min_scene_gap": 2}})");

std::vector<std::string> claves_de(const Valor& l, const char* k) {
    std::vector<std::string> r;
    for (const Valor& x : l.elementos()) r.push_back(x[k].como_texto());
    return r;
}

// The clip keys of placed shots: their files and windows.
std::vector<std::string> claves(const Valor& shots) {
    std::vector<std::string> r;
    for (const Valor& x : shots.elementos()) r.push_back(clip_key(x));
    return r;
}

TEST_F(Arcmaker, RellenoDeRanuras) {
    // Ranked by score: a (0.9), b, c, d, e. a and b look alike (0.95 > 0.92); c is bad; d is too short.
    Bloque k;
    k.clip("A", 0, 10, 0.9, perfil("wide", J("[1, 0]")));
    k.clip("B", 0, 10, 0.8, perfil("wide", J("[0.95, 0.3122]")));
    k.clip("C", 0, 10, 0.7, perfil("wide", Valor(), false));
    k.clip("D", 0, 0.5, 0.6, perfil("close"));
    k.clip("E", 0, 10, 0.5, Valor());
    k.clip("F", 0, 10, 0.4, perfil("medium", J("[0, 1]")));
    k.clip("G", 0, 10, 0.1, perfil("medium"));
    auto [out, desc] = fill_block_slots(k.bloque(), k.profiles, ranuras({1.0, 1.0, 1.0}), VARIEDAD);
    EXPECT_EQ(claves(out), (std::vector<std::string>{"A|4.50|5.50", "F|4.50|5.50", "G|4.50|5.50"}));
    EXPECT_EQ(out[0]["duration"], Valor(1.0));
    EXPECT_EQ(out[0].claves(), (std::vector<std::string>{"video_file", "start", "end", "score", "duration"}));
    EXPECT_EQ(claves_de(desc, "clip"), (std::vector<std::string>{"B|0.00|10.00", "C|0.00|10.00", "D|0.00|0.50",
                                                                 "E|0.00|10.00"}));
    EXPECT_EQ(claves_de(desc, "reason"),
              (std::vector<std::string>{"duplicado", "calidad", "muy corto para el slot", "sin perfil"}));
    EXPECT_FALSE(out[0].contiene("coverage_fallback"));

    // No slots: the best clip as the fallback, at most 2 s; the others have no place.
    auto [f, fd] = fill_block_slots(k.bloque(), k.profiles, Valor::lista(), VARIEDAD);
    ASSERT_EQ(f.tamano(), 1u);
    EXPECT_EQ(f[0]["coverage_fallback"], Valor(true));
    EXPECT_EQ(f[0]["start"], Valor(4.0));
    EXPECT_EQ(f[0]["end"], Valor(6.0));
    EXPECT_EQ(fd.tamano(), 6u);
    EXPECT_EQ(fd[0]["reason"], Valor("sin lugar (canción manda)"));
    // No clips: nothing at all.
    auto [v, vd] = fill_block_slots(Bloque().bloque(), Valor::mapa(), ranuras({1.0}), VARIEDAD);
    EXPECT_TRUE(v.vacio());
    EXPECT_TRUE(vd.vacio());
}

TEST_F(Arcmaker, RellenoFallaYPuertasRelajadas) {
    // Every clip fails the first slot: the fallback shot, cut to the slot, and the others' last reasons.
    Bloque malos;
    malos.clip("A", 0, 3, 0.9, perfil("wide", Valor(), false));
    malos.clip("B", 0, 0.9, 0.1, perfil("wide"));
    auto [f, fd] = fill_block_slots(malos.bloque(), malos.profiles, ranuras({1.5}), VARIEDAD);
    ASSERT_EQ(f.tamano(), 1u);
    EXPECT_EQ(clip_key(f[0]), "A|0.75|2.25");
    EXPECT_EQ(claves_de(fd, "reason"), (std::vector<std::string>{"muy corto para el slot"}));

    // One file only: the same-file gate gives way in pass 2; framing runs of 3 in pass 1.
    Bloque uno;
    for (int i = 0; i < 4; ++i) uno.clip("A", 10.0 * i, 10.0 * i + 5, 0.9 - 0.1 * i, perfil("wide"));
    auto [o, od] = fill_block_slots(uno.bloque(), uno.profiles, ranuras({1, 1, 1, 1}), VARIEDAD);
    EXPECT_EQ(o.tamano(), 4u);
    EXPECT_TRUE(od.vacio());
    // A third slot with nothing left that fits ends the block there.
    Bloque corto;
    corto.clip("A", 0, 5, 0.9, perfil("wide"));
    corto.clip("B", 0, 5, 0.8, perfil("wide"));
    corto.clip("C", 0, 1, 0.1, perfil("wide"));
    auto [c, cd] = fill_block_slots(corto.bloque(), corto.profiles, ranuras({1, 1, 2, 1}), VARIEDAD);
    EXPECT_EQ(claves(c), (std::vector<std::string>{"A|2.00|3.00", "B|2.00|3.00"}));
    EXPECT_EQ(claves_de(cd, "reason"), (std::vector<std::string>{"muy corto para el slot"}));
    // Similarities equal to the limits pass; the adjacency gate rejects for a slot and the clip comes later.
    const Valor t = J(R"({"phase_tags": {}, "variety": {"max_embed_sim": 1.0, "max_adjacent_sim": 0.6,
                                                       "max_same_framing_run": 9, "min_scene_gap": 1}})");
    Bloque adj;
    adj.clip("A", 0, 5, 0.9, perfil("wide", J("[1, 0]")));
    adj.clip("B", 0, 5, 0.8, perfil("wide", J("[0.8, 0.6]")));
    adj.clip("C", 0, 5, 0.1, perfil("wide", J("[0, 1]")));
    auto [a, ad] = fill_block_slots(adj.bloque(), adj.profiles, ranuras({1, 1, 1}), t);
    EXPECT_EQ(claves(a), (std::vector<std::string>{"A|2.00|3.00", "C|2.00|3.00", "B|2.00|3.00"}));
    EXPECT_TRUE(ad.vacio());
}

}  // namespace
}  // namespace vion::arcmaker
