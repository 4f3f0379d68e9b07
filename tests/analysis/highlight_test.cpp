// Highlight frame score, regions, camera-handling zones, stable segments and the reaction score.
#include <gtest/gtest.h>

#include "analysis/cheerdetect.h"
#include "analysis/highlight.h"

namespace hl = vion::highlight;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;

namespace {

// Good frames: two faces, motion 10, sharpness 100, brightness 128, every 0.5 s.
std::vector<hl::FrameSample> buenos(double desde, double hasta, double motion = 10.0) {
    std::vector<hl::FrameSample> v;
    // Each time comes from the index, so no rounding error builds up, and the 1e-9 keeps the
    // sample that falls on `hasta`. With both ends equal this yields exactly one sample.
    for (int i = 0; desde + i * 0.5 <= hasta + 1e-9; ++i) v.push_back({desde + i * 0.5, 100.0, 2, motion, 128.0});
    return v;
}

}  // namespace

TEST(HighlightPuntaje, Casos) {
    EXPECT_DOUBLE_EQ(hl::_score_frame(100, 2, 10, 8, 128), 1.0);
    // The same frame without faces loses 0.35, the whole share that two faces bring.
    EXPECT_DOUBLE_EQ(hl::_score_frame(100, 0, 10, 8, 128), 0.65);
    EXPECT_DOUBLE_EQ(hl::_score_frame(50, 1, 40, 35, 30, 0.5), 0.43);
    EXPECT_DOUBLE_EQ(hl::_score_frame(10, 0, 60, 50, 250), 0.0);
    // No previous motion: the action term carries no weight, so nothing changes.
    EXPECT_DOUBLE_EQ(hl::_score_frame(100, 2, 10, -1.0, 128), 1.0);
    // Steady motion of 30 costs 0.125 against the full score of the calm frame above.
    EXPECT_DOUBLE_EQ(hl::_score_frame(100, 2, 30, 30, 128), 0.875);
}

TEST(HighlightRegiones, ReaccionLevantaLaRegion) {
    const Valor eventos = Valor::lista({Valor::mapa({{"start", 1.5}, {"end", 2.0}, {"strength", 0.8}})});
    Valor serie = Valor::lista();
    // Seven samples, 0.0 to 3.0, yet the region closes at the end passed in, 3.2. The reaction is
    // first at its full 0.8 on the sample at 1.5, the middle one of the seven, and the peak time
    // is that position scaled to the region: half of 3.2 is 1.6, which is no sample's time.
    const Valor r = hl::_compute_highlight_regions(buenos(0.0, 3.0), 0.0, 3.2, nullptr, &eventos, &serie);
    ASSERT_EQ(r.tamano(), 1u);
    EXPECT_EQ(json_texto(r[0]),
              "{\"start\": 0.0, \"end\": 3.2, \"score\": 1.0, \"avg_faces\": 2.0, \"avg_motion\": 10.0, "
              "\"reason\": \"reacci\\u00f3n del p\\u00fablico, caras visibles, movimiento suave, alta calidad\", "
              "\"audio_reaction\": 0.8, \"audio_peak_t\": 1.6}");
    ASSERT_EQ(serie.tamano(), 7u);
    // A row holds time, score, faces, sharpness and motion, so faces and sharpness are swapped
    // against the order in FrameSample.
    EXPECT_EQ(json_texto(serie[0]), "[0.0, 1.0, 2, 100.0, 10.0]");
}

TEST(HighlightRegiones, ZonaMuertaCuentaEnLaMedia) {
    // Only the sample at 2.0 lies in the zone. It scores zero without splitting the region, so the
    // mean is 8 good samples out of 9, 0.889.
    const std::vector<hl::Zona> zonas{{1.9, 2.1}};
    const Valor r = hl::_compute_highlight_regions(buenos(0.0, 4.0), 0.0, 4.2, &zonas);
    ASSERT_EQ(r.tamano(), 1u);
    EXPECT_DOUBLE_EQ(r[0]["start"].como_real(), 0.0);
    EXPECT_DOUBLE_EQ(r[0]["end"].como_real(), 4.2);
    EXPECT_DOUBLE_EQ(r[0]["score"].como_real(), 0.889);
    EXPECT_FALSE(r[0].contiene("audio_reaction"));
}

TEST(HighlightRegiones, DuracionMinimaYBordes) {
    // Exactly 1.0 s counts (closed by a bad frame); 0.5 s does not.
    auto v = buenos(0.0, 0.5);
    // The region ends at the time of the bad frame, not at the last good sample (0.5); that is
    // what makes it 1.0 s long.
    v.push_back({1.0, 5.0, 0, 80.0, 128.0});
    EXPECT_EQ(hl::_compute_highlight_regions(v, 0.0, 2.0).tamano(), 1u);
    auto corto = buenos(0.0, 0.0);
    corto.push_back({0.5, 5.0, 0, 80.0, 128.0});
    EXPECT_TRUE(hl::_compute_highlight_regions(corto, 0.0, 2.0).vacio());
    // A shaky end edge moves back to the last calm sample.
    auto s = buenos(0.0, 3.0, 30.0);
    s.push_back({3.5, 100.0, 2, 70.0, 128.0});
    const Valor r = hl::_compute_highlight_regions(s, 0.0, 5.0);
    ASSERT_EQ(r.tamano(), 1u);
    EXPECT_DOUBLE_EQ(r[0]["end"].como_real(), 3.0);
    // A shaky start lifted by a reaction: the region starts where the picture calms down, without the reaction.
    std::vector<hl::FrameSample> w{{0.0, 100.0, 2, 60.0, 128.0}, {0.5, 100.0, 2, 60.0, 128.0}};
    for (auto x : buenos(1.0, 3.5)) w.push_back(x);
    // The reaction is zero after 0.5, so the two shaky samples cut from the start carried all of
    // it.
    const Valor ev = Valor::lista({Valor::mapa({{"start", 0.0}, {"end", 0.5}, {"strength", 1.0}})});
    const Valor r2 = hl::_compute_highlight_regions(w, 0.0, 4.0, nullptr, &ev);
    ASSERT_EQ(r2.tamano(), 1u);
    EXPECT_DOUBLE_EQ(r2[0]["start"].como_real(), 1.0);
    EXPECT_DOUBLE_EQ(r2[0]["end"].como_real(), 4.0);
    EXPECT_FALSE(r2[0].contiene("audio_reaction"));
}

TEST(HighlightRegiones, RegistroDeRegion) {
    // 0.496 faces round to 0.5; a single sample with audio has no peak time.
    const std::vector<double> audios{0.3};
    // The negative start is held at 0.0, and an empty motion list averages to 0.0, which reads as
    // a static shot.
    const Valor r = hl::_make_region(-0.2, 2.0, {0.6}, {0.496}, {}, &audios);
    EXPECT_EQ(json_texto(r), "{\"start\": 0.0, \"end\": 2.0, \"score\": 0.6, \"avg_faces\": 0.5, \"avg_motion\": 0.0, "
                             "\"reason\": \"reacci\\u00f3n del p\\u00fablico, caras visibles, plano est\\u00e1tico, "
                             "buena composici\\u00f3n\", \"audio_reaction\": 0.3}");
    // No face, no reaction, motion of 40 and a middling score earn no phrase, so the fallback
    // reason stands.
    EXPECT_EQ(hl::_make_region(0, 1, {0.5}, {0}, {40}).obtener("reason"), Valor("segmento usable"));
}

TEST(HighlightZonas, Manejo) {
    // The jump from calm to shaky spans 0.0 - 0.5 to 0.5 + 1.5, the drop back 0.9 - 1.5 to 1.2 +
    // 0.5. Merged, they give -0.6 to 2.0; a start below zero is kept.
    auto z = hl::_detect_camera_handling_zones({{0.0, 5}, {0.5, 70}, {0.9, 70}, {1.2, 3}});
    ASSERT_EQ(z.size(), 1u);
    EXPECT_DOUBLE_EQ(z[0].first, -0.6);
    EXPECT_DOUBLE_EQ(z[0].second, 2.0);
    // One condition fails in each of these three: samples 0.7 s apart are too far, 8 is not calm
    // enough, 65 is not shaky enough.
    EXPECT_TRUE(hl::_detect_camera_handling_zones({{0.0, 5}, {0.7, 70}}).empty());
    EXPECT_TRUE(hl::_detect_camera_handling_zones({{0.0, 8}, {0.5, 70}}).empty());
    EXPECT_TRUE(hl::_detect_camera_handling_zones({{0.0, 5}, {0.5, 65}}).empty());
    // A pick-up zone (-0.5, 2.0) and a put-down zone (2.0, 4.5) touch and merge.
    auto t = hl::_detect_camera_handling_zones({{0.0, 5}, {0.5, 70}, {3.5, 70}, {4.0, 3}});
    ASSERT_EQ(t.size(), 1u);
    EXPECT_DOUBLE_EQ(t[0].first, -0.5);
    EXPECT_DOUBLE_EQ(t[0].second, 4.5);
}

TEST(HighlightEstables, Segmentos) {
    // The sample at 0.0 counts in the mean, (10 + 12 + 20) / 3 = 14, though the start is held at
    // 0.2. Motion 30 closes the segment at 3.0, and the calm rest, 4.0 to 4.5, is too short to be
    // kept.
    const Valor s = hl::_extract_stable_segments({{0.0, 10}, {1.0, 12}, {2.0, 20}, {3.0, 30}, {4.0, 5}}, 0.2, 4.5);
    EXPECT_EQ(json_texto(s), "[{\"start\": 0.2, \"end\": 3.0, \"avg_motion\": 14.0}]");
    EXPECT_EQ(hl::_extract_stable_segments({{0.0, 25}, {1.0, 25}}, 0.0, 3.0).tamano(), 1u);  // 25 is steady
    EXPECT_TRUE(hl::_extract_stable_segments({}, 0.0, 3.0).vacio());
}

TEST(Cheerdetect, Rampa) {
    const Valor ev = Valor::lista({Valor::mapa({{"start", 2.0}, {"end", 3.0}, {"strength", 0.5}}),
                                   Valor::mapa({{"start", 2.5}, {"end", 4.0}, {"strength", 0.9}})});
    // The ramp opens 0.8 s before an event at 0.6 of its strength and reaches full strength at its
    // start.
    EXPECT_DOUBLE_EQ(vion::cheerdetect::reaction_score_at(ev, 1.2), 0.5 * 0.6);
    // Overlapping events do not add up: the first gives 0.5, the second, 0.3 s into its ramp, 0.9
    // * 0.75 = 0.675, and the larger wins.
    EXPECT_DOUBLE_EQ(vion::cheerdetect::reaction_score_at(ev, 2.0), 0.9 * (0.6 + 0.4 * 0.3 / 0.8));
    // The end itself still counts in full; there is no fade after it.
    EXPECT_DOUBLE_EQ(vion::cheerdetect::reaction_score_at(ev, 4.0), 0.9);
    EXPECT_DOUBLE_EQ(vion::cheerdetect::reaction_score_at(ev, 4.01), 0.0);
    EXPECT_DOUBLE_EQ(vion::cheerdetect::reaction_score_at(nullptr, 2.0), 0.0);
    EXPECT_DOUBLE_EQ(vion::cheerdetect::reaction_score_at(Valor::lista(), 2.0), 0.0);
}
