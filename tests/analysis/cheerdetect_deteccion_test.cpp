// Reaction detection on hand-made feature series, and the window features of generated samples.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

#include "analysis/cheerdetect/interno.h"

using namespace vion;
using cheerdetect::Valor;

namespace {

struct Ventana {
    double t, db, flat;
};

// The given windows, then 40 quiet-but-not-silent tonal windows far away (25 dB under the loudest, the room's
// background) that set the median to `fondo`.
Valor detectar(const std::vector<Ventana>& vs, double fondo, const config::Audio& cfg) {
    std::vector<double> t, db, flat;
    for (const auto& v : vs) t.push_back(v.t), db.push_back(v.db), flat.push_back(v.flat);
    for (int i = 0; i < 40; ++i) t.push_back(100.0 + i), db.push_back(-25.0), flat.push_back(fondo);
    return cheerdetect::detect_events(t, db, flat, cfg);
}

// No smoothing (smooth = hop), so that each case sets the smoothed flatness itself.
config::Audio sin_suavizar() {
    config::Audio c = config::AUDIO;
    c.smooth = c.hop;
    return c;
}

}  // namespace

TEST(CheerdetectDeteccion, TramosUmbralesYFuerza) {
    const config::Audio cfg = sin_suavizar();
    const double alto = 0.5;
    struct Caso {
        const char* nombre;
        std::vector<Ventana> vs;
        double fondo;
        // Expected events: start, end, kind, strength, ratio.
        std::vector<std::tuple<double, double, const char*, double, double>> esperado;
    };
    const double bajo_thr = std::nextafter(0.06, 0.0);
    const std::vector<Caso> casos = {
        {"exactly min_duration", {{0.4, 0, alto}, {1.0, 0, alto}}, 0.001, {{0.4, 1.0, "reaccion", 1.0, 500.0}}},
        {"one window: duration 0", {{0.4, 0, alto}}, 0.001, {}},
        {"exactly max_duration", {{1.0, 0, alto}, {16.0, 0, alto}}, 0.001, {{1.0, 16.0, "aplauso", 1.0, 500.0}}},
        {"15.05 s dropped whole", {{1.0, 0, alto}, {16.05, 0, alto}}, 0.001, {}},
        {"1.2 s is applause", {{0.5, 0, alto}, {1.7, 0, alto}}, 0.001, {{0.5, 1.7, "aplauso", 1.0, 500.0}}},
        {"1.15 s is a reaction", {{0.5, 0, alto}, {1.65, 0, alto}}, 0.001, {{0.5, 1.65, "reaccion", 1.0, 500.0}}},
        // Threshold 3 x 0.02: equal passes, a hair below does not; strength 0 at ratio 3, 1 from 6.
        {"flatness equal to the threshold", {{0.4, 0, 0.06}, {1.0, 0, 0.06}}, 0.02, {{0.4, 1.0, "reaccion", 0.0, 3.0}}},
        {"flatness a hair below", {{0.4, 0, 0.06}, {1.0, 0, bajo_thr}}, 0.02, {}},
        {"half strength", {{0.4, 0, 0.09}, {1.0, 0, 0.09}}, 0.02, {{0.4, 1.0, "reaccion", 0.5, 4.5}}},
        {"full strength at 6", {{0.4, 0, 0.12}, {1.0, 0, 0.06}}, 0.02, {{0.4, 1.0, "reaccion", 1.0, 6.0}}},
        {"clamped above 6", {{0.4, 0, 0.18}, {1.0, 0, 0.06}}, 0.02, {{0.4, 1.0, "reaccion", 1.0, 9.0}}},
        // A very tonal clip: 3 x 0.001 is below the floor 0.05, which then rules.
        {"under the floor", {{0.4, 0, 0.04}, {1.0, 0, 0.04}}, 0.001, {}},
        {"at the floor", {{0.4, 0, 0.05}, {1.0, 0, 0.05}}, 0.001, {{0.4, 1.0, "reaccion", 1.0, 50.0}}},
        // Level: exactly silence_db below the loudest window is silence.
        {"level at the silence limit", {{0.4, 0, alto}, {1.0, -30.0, alto}}, 0.001, {}},
        {"level just above it", {{0.4, 0, alto}, {1.0, -29.999, alto}}, 0.001, {{0.4, 1.0, "reaccion", 1.0, 500.0}}},
        // Flat on their own in under three sounding windows of four (speech: fricatives between voiced sounds,
        // merged over the gaps): none; in six of seven: a reaction.
        {"flat in four windows of seven",
         {{0.0, 0, alto}, {0.1, 0, 0.001}, {0.2, 0, alto}, {0.3, 0, 0.001}, {0.4, 0, alto}, {0.5, 0, 0.001},
          {0.6, 0, alto}},
         0.001,
         {}},
        {"flat in six windows of seven",
         {{0.0, 0, alto}, {0.1, 0, alto}, {0.2, 0, alto}, {0.3, 0, 0.001}, {0.4, 0, alto}, {0.5, 0, alto},
          {0.6, 0, alto}},
         0.001,
         {{0.0, 0.6, "reaccion", 1.0, 500.0}}},
        // Level against the background (the tonal windows, 25 dB down): flat at it is room noise; 6 dB above it
        // passes.
        {"flat at the background", {{0.4, -25.0, alto}, {1.0, -25.0, alto}}, 0.001, {}},
        {"6 dB above the background", {{0.4, -19.0, alto}, {1.0, -19.0, alto}}, 0.001,
         {{0.4, 1.0, "reaccion", 1.0, 500.0}}},
    };
    for (const auto& c : casos) {
        const Valor evs = detectar(c.vs, c.fondo, cfg);
        ASSERT_EQ(evs.tamano(), c.esperado.size()) << c.nombre << ": " << herramientas::json_texto(evs);
        for (std::size_t i = 0; i < c.esperado.size(); ++i) {
            const auto& [s, e, kind, fuerza, ratio] = c.esperado[i];
            const Valor& ev = evs[i];
            EXPECT_EQ(ev.claves(),
                      (std::vector<std::string>{"start", "end", "peak_t", "strength", "ratio", "flatness", "kind"}))
                << c.nombre;
            EXPECT_EQ(ev["start"], Valor(s)) << c.nombre;
            EXPECT_EQ(ev["end"], Valor(e)) << c.nombre;
            EXPECT_EQ(ev["kind"], Valor(kind)) << c.nombre;
            EXPECT_EQ(ev["strength"], Valor(fuerza)) << c.nombre;
            EXPECT_EQ(ev["ratio"], Valor(ratio)) << c.nombre;
        }
    }
}

TEST(CheerdetectDeteccion, FusionConLaPausaYOrdenTemporal) {
    const config::Audio cfg = sin_suavizar();
    // Two runs whose facing windows are exactly 0.3 s apart, with a silent but flat window between them: one
    // reaction, the silent window in it counting as no flatness (its peak and ratio are the sounding windows').
    const Valor evs = detectar({{0.0, 0, 0.2}, {0.2, 0, 0.2}, {0.35, -60.0, 0.9}, {0.5, 0, 0.2}, {0.8, 0, 0.2},
                                // 0.35 s after the last one: a reaction of its own, weaker and later.
                                {1.0, 0, 0.001}, {1.15, 0, 0.1}, {1.95, 0, 0.1}},
                               0.01, cfg);
    ASSERT_EQ(evs.tamano(), 2u) << herramientas::json_texto(evs);
    EXPECT_EQ(evs[0]["start"], Valor(0.0));
    EXPECT_EQ(evs[0]["end"], Valor(0.8));
    EXPECT_EQ(evs[0]["peak_t"], Valor(0.0));
    EXPECT_EQ(evs[0]["ratio"], Valor(20.0));
    EXPECT_EQ(evs[0]["flatness"], Valor(0.16));  // (4 x 0.2 + 0) / 5
    EXPECT_EQ(evs[1]["start"], Valor(1.15));
    EXPECT_EQ(evs[1]["end"], Valor(1.95));
    EXPECT_EQ(evs[1]["ratio"], Valor(10.0));

    EXPECT_EQ(cheerdetect::detect_events({}, {}, {}).tamano(), 0u);
    EXPECT_EQ(detectar({}, 0.001, cfg).tamano(), 0u);
}

TEST(CheerdetectDeteccion, SuavizadoConCerosEnLosBordes) {
    // Configured smoothing (8 windows: 4 before, 3 after, divisor 8): a reaction open at the clip's start.
    std::vector<double> t, db, flat;
    for (int i = 0; i < 100; ++i) {
        t.push_back((i * 800 + 800) / 16000.0);
        // The flat stretch 15 dB above the tonal rest.
        db.push_back(i < 20 ? -10.0 : -25.0);
        flat.push_back(i < 20 ? 0.5 : 0.001);
    }
    const Valor evs = cheerdetect::detect_events(t, db, flat);
    ASSERT_EQ(evs.tamano(), 1u) << herramientas::json_texto(evs);
    EXPECT_EQ(evs[0]["start"], Valor(0.05));
    // Window 23 still averages 0.5 (window 19) with seven quiet ones: 0.507 / 8 >= 0.05; window 24 does not.
    EXPECT_EQ(evs[0]["end"], Valor(1.2));
    // Window 4 is the first whose eight windows all lie inside the clip.
    EXPECT_EQ(evs[0]["peak_t"], Valor(0.25));
    EXPECT_EQ(evs[0]["kind"], Valor("reaccion"));
}

TEST(CheerdetectDeteccion, Corridas) {
    using P = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(cheerdetect::_runs({false, true, true, false, true}), (P{{1, 2}, {4, 4}}));
    EXPECT_EQ(cheerdetect::_runs({true, true, true}), (P{{0, 2}}));
    EXPECT_EQ(cheerdetect::_runs({false, false}), P{});
    EXPECT_EQ(cheerdetect::_runs({}), P{});
}

TEST(CheerdetectDeteccion, RasgosDeVentana) {
    const int sr = 16000;
    // Whole windows only: 1,599 samples give none, 1,600 one centred at 0.05 s, 2,399 still one, 2,400 two.
    for (auto [n, ventanas] : std::vector<std::pair<std::size_t, std::size_t>>{{1599, 0}, {1600, 1}, {2399, 1}, {2400, 2}}) {
        const auto r = cheerdetect::_features(std::vector<float>(n, 0.0f), sr, 0.05, 0.1);
        EXPECT_EQ(r.t.size(), ventanas) << n;
        EXPECT_EQ(r.db.size(), ventanas) << n;
        EXPECT_EQ(r.flat.size(), ventanas) << n;
    }
    EXPECT_DOUBLE_EQ(cheerdetect::_features(std::vector<float>(1600), sr, 0.05, 0.1).t[0], 0.05);

    // Digital silence: the floor level and a perfectly flat (floor) spectrum.
    const auto silencio = cheerdetect::_features(std::vector<float>(sr), sr, 0.05, 0.1);
    ASSERT_EQ(silencio.t.size(), 19u);
    EXPECT_DOUBLE_EQ(silencio.t.back(), 0.95);
    for (std::size_t i = 0; i < silencio.t.size(); ++i) {
        EXPECT_NEAR(silencio.db[i], -120.0, 1e-9);
        EXPECT_NEAR(silencio.flat[i], 1.0, 1e-9);
    }

    // White noise is broadband, a sine is not; a full-scale sine sits near -7.3 dB after the Hann window.
    std::mt19937 g(11);
    std::normal_distribution<float> d(0.0f, 0.3f);
    std::vector<float> ruido(sr), seno(sr);
    for (int i = 0; i < sr; ++i) {
        ruido[i] = d(g);
        seno[i] = static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / sr));
    }
    const auto rr = cheerdetect::_features(ruido, sr, 0.05, 0.1), rs = cheerdetect::_features(seno, sr, 0.05, 0.1);
    for (std::size_t i = 0; i < rr.t.size(); ++i) {
        EXPECT_GT(rr.flat[i], 0.3) << i;
        EXPECT_LT(rs.flat[i], 0.01) << i;
        EXPECT_GT(rr.flat[i], 50 * rs.flat[i]) << i;
        EXPECT_NEAR(rs.db[i], 20 * std::log10(std::sqrt(0.5 * 0.375)), 0.1) << i;
    }
    EXPECT_THROW(cheerdetect::_features(seno, sr, 0.00001, 0.1), std::invalid_argument);
}
