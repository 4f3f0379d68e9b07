// In and out points of a scene, the length cap, the phrase clamp, the window helpers, short moments at score peaks
// and the valley split of a long region.
#include <gtest/gtest.h>

#include <stdexcept>

#include "analysis/trimming.h"

namespace tr = vion::trimming;
using vion::herramientas::json_leer;
using vion::herramientas::Valor;

namespace {

const Valor SKILL = tr::DEFAULT_SKILL();

tr::Tramo puntos(const char* escena, const char* tipo, const char* transcripcion = "{}") {
    return tr::compute_in_out_points(json_leer(escena), json_leer(transcripcion), tipo, SKILL);
}

// One sample per second over [desde, hasta] with score `base`, except the given (t, score) pairs.
Valor serie(int desde, int hasta, double base, std::vector<std::pair<int, double>> otros = {}) {
    Valor s = Valor::lista();
    for (int t = desde; t <= hasta; ++t) {
        double v = base;
        for (auto [ot, os] : otros)
            if (ot == t) v = os;
        s.agregar(Valor::lista({static_cast<double>(t), v, 1, 100.0, 10.0}));
    }
    return s;
}

}  // namespace

TEST(TrimmingPuntos, EscenasSinRegiones) {
    struct Caso {
        const char* escena;
        const char* tipo;
        tr::Tramo esperado;
    };
    const std::vector<Caso> casos{
        // Lead 0.7, then the 5 s cap.
        {R"({"start_time": 100.0, "end_time": 110.0})", "general", {100.7, 105.7}},
        {R"({"start_time": 0.0, "end_time": 3.0})", "general", {0.0, 3.0}},
        // Neither end nor duration: 5 s.
        {R"({"start_time": 7.0})", "general", {7.25, 12.0}},
        {R"({"start_time": 2.0, "duration": 20.0})", "general", {3.4, 8.4}},
        // A photo's regions are ignored.
        {R"({"start_time": 0.0, "end_time": 4.0, "is_photo": true,
             "highlight_regions": [{"start": 1.0, "end": 3.5, "score": 0.9}]})",
         "detail",
         {0.2, 4.0}},
        // Lead min(3.0, 3.15), narrative cap 12 s.
        {R"({"start_time": 10.0, "end_time": 55.0})", "ceremony", {13.0, 25.0}},
        {R"({"start_time": 0.0, "end_time": 90.0})", "speech", {5.4, 17.4}},
        // "preparation" is not narrative by default: the 5 s cap.
        {R"({"start_time": 0.0, "end_time": 90.0})", "preparation", {5.4, 10.4}},
        // Stable segments narrow the scene to their span; a span shorter than the minimum is ignored.
        {R"({"start_time": 0.0, "end_time": 30.0, "stable_segments": [{"start": 4.0, "end": 6.0},
             {"start": 8.0, "end": 14.0}]})",
         "general",
         {4.7, 9.7}},
        {R"({"start_time": 0.0, "end_time": 30.0, "stable_segments": [{"start": 4.0, "end": 5.5}]})",
         "general",
         {1.5, 6.5}},
    };
    for (const auto& c : casos) EXPECT_EQ(puntos(c.escena, c.tipo), c.esperado) << c.escena;
    // A lead that would leave less than the minimum is not taken.
    EXPECT_EQ(tr::compute_in_out_points(json_leer(R"({"start_time": 0.0, "end_time": 3.2})"), Valor(), "general",
                                        json_leer(R"({"min_clip_duration": 3.1})")),
              (tr::Tramo{0.0, 3.2}));
}

TEST(TrimmingPuntos, MejorRegionYReaccion) {
    const auto escena = [](const char* pico) {
        return std::string(R"({"start_time": 0.0, "end_time": 60.0, "highlight_regions": [
            {"start": 5.0, "end": 6.5, "score": 0.9},
            {"start": 20.0, "end": 40.0, "score": 0.8)") +
               pico + R"(},
            {"start": 42.0, "end": 50.0, "score": 0.8}]})";
    };
    // The first region is too short; the second wins over the third by list order.
    EXPECT_EQ(puntos(escena(R"(, "audio_peak_t": 30.0)").c_str(), "general"), (tr::Tramo{28.0, 33.0}));
    EXPECT_EQ(puntos(escena("").c_str(), "general"), (tr::Tramo{20.0, 25.0}));
    EXPECT_EQ(puntos(escena(R"(, "audio_peak_t": 45.0)").c_str(), "general"), (tr::Tramo{20.0, 25.0}));
    EXPECT_EQ(puntos(escena(R"(, "audio_peak_t": 39.0)").c_str(), "general"), (tr::Tramo{35.0, 40.0}));
    EXPECT_EQ(puntos(escena(R"(, "audio_peak_t": null)").c_str(), "general"), (tr::Tramo{20.0, 25.0}));
    // A region without score counts 0; with none long enough the scene bounds decide.
    EXPECT_EQ(puntos(R"({"start_time": 0.0, "end_time": 20.0, "highlight_regions": [
                          {"start": 1.0, "end": 4.0}, {"start": 8.0, "end": 12.0, "score": 0.1}]})",
                     "general"),
              (tr::Tramo{8.0, 12.0}));
    EXPECT_EQ(puntos(R"({"start_time": 0.0, "end_time": 20.0, "highlight_regions": [{"start": 1.0, "end": 2.0}]})",
                     "general"),
              (tr::Tramo{1.4, 6.4}));
}

TEST(TrimmingPuntos, PrimeraPalabraYFinDeFrase) {
    const char* transcripcion = R"({"segments": [{"start": 12.0, "end": 15.2, "text": "we are here"},
                                                 {"start": 15.5, "end": 18.0, "text": "   "},
                                                 {"start": 19.0, "end": 21.4, "text": "thank you"}]})";
    // The in point moves to 0.5 s before the first word, the 12 s cap gives 23.5 and the clamp 21.4 + 0.3.
    EXPECT_EQ(puntos(R"({"start_time": 0.0, "end_time": 60.0,
                         "highlight_regions": [{"start": 13.0, "end": 30.0, "score": 0.8}]})",
                     "speech", transcripcion),
              (tr::Tramo{11.5, 21.7}));
    // The same through the scene bounds.
    EXPECT_EQ(puntos(R"({"start_time": 10.0, "end_time": 40.0})", "speech", transcripcion), (tr::Tramo{11.5, 21.7}));
    // Preparation: the words move the in point, but there is no phrase clamp and the 5 s cap applies.
    EXPECT_EQ(puntos(R"({"start_time": 10.0, "end_time": 40.0})", "preparation", transcripcion),
              (tr::Tramo{11.5, 16.5}));
    // Never before the scene's start; an ordinary type ignores the words.
    EXPECT_EQ(puntos(R"({"start_time": 11.8, "end_time": 40.0})", "speech", transcripcion), (tr::Tramo{11.8, 21.7}));
    EXPECT_EQ(puntos(R"({"start_time": 10.0, "end_time": 40.0})", "general", transcripcion), (tr::Tramo{11.5, 16.5}));
    // No transcript (null or without segments) is the ordinary lead.
    EXPECT_EQ(tr::compute_in_out_points(json_leer(R"({"start_time": 10.0, "end_time": 40.0})"), Valor(), "speech",
                                        SKILL),
              (tr::Tramo{11.5, 23.5}));
}

TEST(TrimmingPuntos, CierreDeFrase) {
    const Valor t = json_leer(R"({"segments": [{"start": 1.0, "end": 4.0, "text": "hola"},
                                              {"start": 6.0, "end": 7.0, "text": ""}]})");
    EXPECT_DOUBLE_EQ(tr::_clamp_to_phrase_end(0.0, 10.0, t, 2.0), 4.3);
    // Not strictly before the out point, or leaving less than the minimum: unchanged.
    EXPECT_DOUBLE_EQ(tr::_clamp_to_phrase_end(0.0, 4.3, t, 2.0), 4.3);
    EXPECT_DOUBLE_EQ(tr::_clamp_to_phrase_end(2.5, 10.0, t, 2.0), 10.0);
    EXPECT_DOUBLE_EQ(tr::_clamp_to_phrase_end(4.5, 10.0, t, 2.0), 10.0);
    EXPECT_DOUBLE_EQ(tr::_clamp_to_phrase_end(0.0, 10.0, Valor::mapa(), 2.0), 10.0);
    // The unchanged out point is not rounded again.
    EXPECT_DOUBLE_EQ(tr::_clamp_to_phrase_end(0.0, 4.30001, t, 2.0), 4.3);
    EXPECT_DOUBLE_EQ(tr::_clamp_to_phrase_end(0.0, 4.2999, t, 2.0), 4.2999);
}

TEST(TrimmingPuntos, TopeYVentanas) {
    EXPECT_EQ(tr::_window_around(10.0, 0.0, 3.0, 5.0), (tr::Tramo{0.0, 3.0}));
    EXPECT_EQ(tr::_window_around(30.0, 20.0, 40.0, 12.0), (tr::Tramo{25.2, 37.2}));
    EXPECT_EQ(tr::_expand_to(2.0, 2.5, 2.0, 0.0, 10.0), (tr::Tramo{1.25, 3.25}));
    EXPECT_EQ(tr::_expand_to(0.0, 1.0, 2.0, 0.0, 1.5), (tr::Tramo{0.0, 1.5}));
    EXPECT_EQ(tr::_expand_to(1.0, 3.5, 2.0, 0.0, 10.0), (tr::Tramo{1.0, 3.5}));
    // The skill record decides the caps; a key it lacks takes the factory value.
    EXPECT_EQ(tr::_apply_max_duration(0.0, 30.0, "dance", SKILL), (tr::Tramo{0.0, 5.0}));
    EXPECT_EQ(tr::_apply_max_duration(0.0, 30.0, "ceremony", SKILL), (tr::Tramo{0.0, 12.0}));
    const Valor propio = json_leer(R"({"narrative_types": ["dance"], "narrative_max_duration": 8})");
    EXPECT_EQ(tr::_apply_max_duration(0.0, 30.0, "dance", propio), (tr::Tramo{0.0, 8.0}));
    EXPECT_EQ(tr::_apply_max_duration(0.0, 30.0, "ceremony", propio), (tr::Tramo{0.0, 5.0}));
    EXPECT_EQ(tr::_apply_max_duration(1.00049, 4.0, "general", Valor::mapa()), (tr::Tramo{1.0, 4.0}));
    // Exactly the cap is not over it; a peak on an edge of the span counts.
    EXPECT_EQ(tr::_apply_max_duration(0.0, 5.0, "general", SKILL, 4.9), (tr::Tramo{0.0, 5.0}));
    EXPECT_EQ(tr::_apply_max_duration(0.0, 20.0, "general", SKILL, 20.0), (tr::Tramo{15.0, 20.0}));
}

TEST(TrimmingPuntos, EntradaMala) {
    EXPECT_THROW(puntos(R"({"highlight_regions": [{"start": 1.0, "score": 0.5}]})", "general"), std::out_of_range);
    EXPECT_THROW(puntos(R"({"stable_segments": [{"end": 4.0}]})", "general"), std::out_of_range);
    EXPECT_THROW(puntos(R"({"start_time": "0"})", "general"), std::invalid_argument);
    // A transcript segment with words that passes the overlap filter must carry its start.
    EXPECT_THROW(puntos(R"({"start_time": 0.0, "end_time": 20.0})", "speech",
                        R"({"segments": [{"end": 4.0, "text": "hola"}]})"),
                 std::out_of_range);
    EXPECT_THROW(tr::compute_in_out_points(json_leer(R"({"start_time": 0.0})"), Valor(), "general", Valor()),
                 std::invalid_argument);
}

TEST(TrimmingMomentos, Casos) {
    const Valor s = serie(10, 30, 0.5, {{14, 0.8}, {15, 0.9}, {16, 0.8}, {24, 0.7}, {25, 0.8}, {26, 0.7}});
    const Valor reacciones = json_leer(R"([{"start": 27.0, "end": 29.0, "peak_t": 27.5, "strength": 0.8},
                                          {"start": 11.0, "end": 12.0, "strength": 0.9},
                                          {"start": 20.0, "end": 21.0, "peak_t": 20.5, "strength": 0.5}])");
    using V = std::vector<tr::Tramo>;
    EXPECT_EQ(tr::elegir_momentos(s, 10.0, 30.0, Valor(), 2.0), (V{{14.0, 16.5}, {24.0, 26.5}}));
    EXPECT_EQ(tr::elegir_momentos(s, 10.0, 30.0, Valor(), 2.0, 2.5, 4.0, 1), (V{{14.0, 16.5}}));
    EXPECT_EQ(tr::elegir_momentos(s, 10.0, 18.0, Valor(), 2.0), (V{{14.0, 16.5}}));
    // The weak reaction is ignored, the one without a peak sits at its midpoint and is tried first, and both score
    // peaks lie within 4 s of a chosen window.
    EXPECT_EQ(tr::elegir_momentos(s, 10.0, 30.0, reacciones, 2.0), (V{{10.5, 13.0}, {26.5, 29.0}}));
    // A flat top: two peaks, one window.
    EXPECT_EQ(tr::elegir_momentos(serie(10, 30, 0.5, {{15, 0.9}, {16, 0.9}}), 10.0, 30.0, Valor(), 2.0),
              (V{{14.0, 16.5}}));
    // Flat, empty, or no sample reaching 0.65.
    EXPECT_EQ(tr::elegir_momentos(serie(10, 30, 0.70, {{20, 0.72}}), 10.0, 30.0, Valor(), 2.0), V{});
    EXPECT_EQ(tr::elegir_momentos(Valor::lista(), 10.0, 30.0, Valor(), 2.0), V{});
    EXPECT_EQ(tr::elegir_momentos(s, 40.0, 50.0, Valor(), 2.0), V{});
    EXPECT_EQ(tr::elegir_momentos(serie(10, 30, 0.5, {{20, 0.6}}), 10.0, 30.0, Valor(), 2.0), V{});
    // The window cannot be longer than the region.
    EXPECT_EQ(tr::elegir_momentos(serie(10, 12, 0.5, {{10, 0.9}}), 10.0, 12.0, Valor(), 3.0), (V{{10.0, 12.0}}));
    // A strong reaction without start or end, and a short sample, fail.
    EXPECT_THROW(tr::elegir_momentos(s, 10.0, 30.0, json_leer(R"([{"start": 11.0, "strength": 0.9}])"), 2.0),
                 std::out_of_range);
    EXPECT_THROW(tr::elegir_momentos(json_leer("[[10.0]]"), 10.0, 30.0, Valor(), 2.0), std::out_of_range);
}

TEST(TrimmingValles, Casos) {
    using V = std::vector<tr::Tramo>;
    struct Caso {
        Valor serie;
        double desde, hasta, min_dur, profundidad;
        V esperado;
    };
    const std::vector<Caso> casos{
        {serie(0, 20, 0.8, {{9, 0.65}, {10, 0.5}, {11, 0.65}}), 0, 20, 2, 0.15, {{0, 9.25}, {10.75, 20}}},
        // A dip of 0.1 is no valley.
        {serie(0, 20, 0.8, {{10, 0.7}}), 0, 20, 2, 0.15, {{0, 20}}},
        // Exactly the depth is one.
        {serie(0, 20, 0.75, {{10, 0.5}}), 0, 20, 2, 0.25, {{0, 9.25}, {10.75, 20}}},
        // The minimum at 9 is judged against the highest score up to the next minimum (0.7).
        {serie(0, 20, 0.8, {{9, 0.6}, {10, 0.7}, {11, 0.6}}), 0, 20, 2, 0.15, {{0, 10.25}, {11.75, 20}}},
        // A level series, rounded when long enough.
        {serie(0, 20, 0.8), 0.00049, 20, 2, 0.15, {{0.0, 20}}},
        // A valley 1.0 s after the start: the head is left out.
        {serie(0, 20, 0.8, {{1, 0.5}}), 0, 20, 2, 0.15, {{1.75, 20}}},
        // Two valleys 2.0 s apart: the second is not cut.
        {serie(0, 20, 0.8, {{8, 0.5}, {10, 0.5}}), 0, 20, 2, 0.15, {{0, 7.25}, {8.75, 20}}},
        // A last valley 1.5 s before the end: the short tail is left out.
        {serie(0, 20, 0.8, {{18, 0.5}}), 0, 19.5, 2, 0.15, {{0, 17.25}}},
        // Neither side of the only valley reaches the minimum: the whole region, unrounded.
        {json_leer("[[0, 0.8], [0.5, 0.8], [1.0, 0.8], [1.5, 0.4], [2.0, 0.8], [2.5, 0.8], [3.0, 0.8]]"), 0, 3, 2,
         0.15, {{0, 3}}},
        // Fewer than three samples, or none.
        {serie(0, 1, 0.8), 0, 1.00001, 2, 0.15, {{0, 1.00001}}},
        {Valor::lista(), 3.00001, 9, 2, 0.15, {{3.00001, 9}}},
        // A rejected minimum does not move prev: the one at 7 is judged from the region's first sample (0.9), not
        // from the rejected one at 5 (0.75 would make it no valley).
        {serie(0, 20, 0.9, {{5, 0.7}, {6, 0.75}, {7, 0.62}}), 0, 20, 2, 0.15, {{0, 6.25}, {7.75, 20}}},
    };
    for (std::size_t i = 0; i < casos.size(); ++i) {
        const auto& c = casos[i];
        EXPECT_EQ(tr::partir_en_valles(c.serie, c.desde, c.hasta, c.min_dur, c.profundidad), c.esperado) << i;
    }
    // A wider gap around the cut.
    EXPECT_EQ(tr::partir_en_valles(casos[0].serie, 0, 20, 2, 0.15, 3.0), (V{{0, 8.5}, {11.5, 20}}));
    EXPECT_THROW(tr::partir_en_valles(json_leer(R"([[0, 0.8], [1, "x"], [2, 0.8]])"), 0, 2, 1), std::invalid_argument);
}
