// The fit of a song to the cut's music slots: slot profiles, tempo fit, energy shape, reference likeness, the
// weighted total, and the stored candidates read back.
#include <fstream>

#include <gtest/gtest.h>

#include "fixtures/fixtures.h"
#include "music/tunecut.h"

namespace vion::tunecut {
namespace {

namespace fs = std::filesystem;
// Parses JSON text, so that inputs and expected values can be written in the form the program
// stores.
Valor J(const char* t) { return herramientas::json_leer(t); }

// A plan without a timeline still yields both slots, with zero length and no energy values, so
// callers can index either name.
TEST(TunecutPuntaje, PerfilesDeLosSlots) {
    EXPECT_EQ(_slot_profiles(Valor::mapa()),
              J(R"({"emotional": {"duration": 0.0, "energy": []}, "party": {"duration": 0.0, "energy": []}})"));
    // Ceremony and couple feed the emotional slot, dance and speech the party slot; an entry with
    // no section counts as emotional.
    const Valor p = _slot_profiles(J(R"({"timeline": [
        {"section": "ceremony", "duration": 0.4, "score": 50}, {"section": "dance", "duration": 2.5, "score": 100},
        {"section": "speech", "duration": 3.5, "score": 25}, {"duration": 1}, {"section": "couple", "score": 0}]})"));
    EXPECT_DOUBLE_EQ(p["emotional"]["duration"].como_real(), 1.4);
    // Each entry gives about one value per second, equal to score / 100, and at least one: 0.4 s
    // gives one 0.5, the 1 s entry without a score gives 0.0, and the couple entry without a
    // duration still gives one 0.0 while adding nothing to the 1.4 s.
    EXPECT_EQ(p["emotional"]["energy"], J("[0.5, 0.0, 0.0]"));
    EXPECT_DOUBLE_EQ(p["party"]["duration"].como_real(), 6.0);
    // Halves round to the even number: 2.5 s gives two values of 1.0 and 3.5 s gives four of 0.25.
    EXPECT_EQ(p["party"]["energy"], J("[1.0, 1.0, 0.25, 0.25, 0.25, 0.25]"));
    EXPECT_EQ(_slot_profiles(J(R"({"timeline": [{"duration": 2}]})"))["emotional"]["energy"], J("[0.0, 0.0]"));
}

TEST(TunecutPuntaje, MedidasYTotal) {
    // Half and double tempo count too: 128 is above the range, but 64 lies inside it.
    EXPECT_EQ(_bpm_fit(128, 60, 100), 1.0);
    // Outside the range the fit falls by 1/40 per BPM from the nearest edge: 150 is 15 above 135,
    // so 1 - 15/40 = 0.625. For 40 the doubled 80 is nearest, 20 below 100, which gives 0.5.
    EXPECT_EQ(_bpm_fit(150, 100, 135), 0.625);
    EXPECT_EQ(_bpm_fit(95, 100, 135), 0.875);
    EXPECT_EQ(_bpm_fit(40, 100, 135), 0.5);
    EXPECT_EQ(_bpm_fit(100, 100, 135), 1.0);
    // Fewer than four points are too few to correlate and give the neutral 0.5, as does a flat
    // curve. Otherwise the correlation from -1 to 1 is mapped onto 0 to 1.
    EXPECT_EQ(_energy_corr({0, 1, 2}, {0, 1, 2, 3}), 0.5);
    EXPECT_DOUBLE_EQ(_energy_corr({0, 1, 2, 3}, {0, 1, 2, 3}), 1.0);
    EXPECT_DOUBLE_EQ(_energy_corr({0, 1, 2, 3}, {3, 2, 1, 0}), 0.0);
    EXPECT_EQ(_energy_corr({0, 1, 2, 3}, {1, 1, 1, 1}), 0.5);
    // Ten values against four: sampled at 0, 3, 6 and 9.
    EXPECT_DOUBLE_EQ(_energy_corr({0, 9, 9, 1, 9, 9, 2, 9, 9, 3}, {0, 1, 2, 3}), 1.0);
    // The two curves are averaged point by point up to the shorter one: (0.2 + 0.4) / 2 and (0.4 +
    // 0.0) / 2, while the third energy value is dropped.
    EXPECT_EQ(_song_curve(J(R"({"energy_curve": [0.2, 0.4, 0.6], "novelty_curve": [0.4, 0.0]})")),
              (std::vector<double>{0.30000000000000004, 0.2}));
    EXPECT_EQ(_song_curve(J(R"({"energy_curve": [0.2, 0.4]})")), (std::vector<double>{0.2, 0.4}));
    const Valor curva = J("[0.1, 0.5, 0.9, 0.3]");
    const auto cancion = [&](double bpm) { return Valor::mapa({{"bpm", bpm}, {"energy_curve", curva}}); };
    EXPECT_DOUBLE_EQ(_ref_similarity(cancion(120), cancion(60)), 1.0);
    // Tempo and curve weigh half each. The equal curves give the full 0.5; 20 BPM apart leaves a
    // third of the tempo half. At 120 against 60 the octave is folded and nothing is lost.
    EXPECT_DOUBLE_EQ(_ref_similarity(cancion(100), cancion(120)), 0.5 / 3 + 0.5);

    // 150 BPM in the party slot (0.625), 150 s for 300 s (0.5), a flat slot curve (0.5), stability 0.9.
    const Valor perfil = J(R"({"duration": 300, "energy": [1, 1, 1, 1]})");
    const Valor a = J(R"({"bpm": 150, "duration": 150, "energy_curve": [0.1, 0.5, 0.9, 0.3], "tempo_stability": 0.9})");
    const auto [total, partes] = _score(a, "party", perfil, false, {});
    EXPECT_EQ(total, 0.584);
    EXPECT_EQ(partes, J(R"({"bpm": 0.625, "duration": 0.5, "energy": 0.5, "stability": 0.9, "ref_sim": 0.5,
                            "reference": 0.0})"));
    const Valor r = J(R"({"bpm": 120, "duration": 400, "energy_curve": [0, 1, 2, 3], "tempo_stability": 1.0})");
    // The song is its own reference and each weighted part reaches 1, with 400 s for a 10 s need
    // capped there. The weights add up to 1 and the reference bonus adds 0.5.
    EXPECT_EQ(_score(r, "party", J(R"({"duration": 10, "energy": [0, 1, 2, 3]})"), true, {r}).first, 1.5);
    // The need is raised to 1 s before dividing; a missing stability is neutral.
    const Valor corta = J(R"({"bpm": 120, "duration": 0.3, "energy_curve": [0.5]})");
    const auto [t2, p2] = _score(corta, "emotional", J(R"({"duration": 0.5, "energy": []})"), false, {});
    // 0.3 s over the raised 1 s is 0.3; over the real 0.5 s it would be 0.6.
    EXPECT_EQ(p2["duration"], Valor(0.3));
    EXPECT_EQ(p2["stability"], Valor(0.5));
    EXPECT_ANY_THROW(_score(corta, "otro", perfil, false, {}));
    // A song without its measures is an error and does not score as zero.
    EXPECT_ANY_THROW(_score(J("{}"), "party", perfil, false, {}));
}

TEST(TunecutPuntaje, CandidatosGuardados) {
    const fs::path d = fixtures::carpeta_temporal("tunecut_puntaje.candidatos");
    EXPECT_TRUE(_existing_candidates(d).empty());
    // Broken JSON, a list at the top, a null and an empty list all read as "no candidates", just
    // like an absent file, and none of them throws.
    for (const char* t : {"no json", "[1]", R"({"candidates": null})", R"({"candidates": []})"}) {
        std::ofstream(d / "music_candidates.json") << t;
        EXPECT_TRUE(_existing_candidates(d).empty()) << t;
    }
    std::ofstream(d / "music_candidates.json") << R"({"candidates": [{"id": "a"}, {"id": "b"}]})";
    const auto c = _existing_candidates(d);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1]["id"], Valor("b"));
}

}  // namespace
}  // namespace vion::tunecut
