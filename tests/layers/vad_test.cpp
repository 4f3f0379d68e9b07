// The voice-activity detector on synthetic speech, silence, a steady tone and steady noise.
#include "layers/vad.h"

#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "fixtures/fixtures.h"
#include "layers/reconocedor.h"

using namespace vion;

namespace {

// The length is cut to whole samples, and `amp` is the peak, so 0.9 still fits within full scale.
// The phase is worked out in double and only the sine is narrowed to float, which keeps the pitch
// steady to the last sample.
std::vector<float> tono(double s, double hz, float amp) {
    std::vector<float> a(static_cast<std::size_t>(s * vad::SR));
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / vad::SR));
    return a;
}

// Here `amp` is the standard deviation, not a peak: with 0.1 about a third of the samples go
// beyond ±0.1. The fixed seed gives the same noise on every run.
std::vector<float> ruido(double s, float amp, unsigned semilla = 1) {
    std::mt19937 g(semilla);
    std::normal_distribution<float> d(0.0f, amp);
    std::vector<float> a(static_cast<std::size_t>(s * vad::SR));
    for (auto& x : a) x = d(g);
    return a;
}

// Decoded on the first call and then shared by reference, so a test copies it into its own buffer
// before adding to it.
const std::vector<float>& habla() {
    static const std::vector<float> a = reconocedor::decodificar(fixtures::ruta("habla_en.wav"));
    return a;
}

}  // namespace

TEST(Vad, SinVozEnSilencioTonoYRuidoFijo) {
    struct Caso {
        const char* nombre;
        std::vector<float> a;
    };
    std::vector<Caso> casos = {
        {"silencio digital", std::vector<float>(5 * vad::SR, 0.0f)},
        {"tono 440 Hz", tono(5.0, 440.0, 0.3f)},
        {"tono 1 kHz fuerte", tono(5.0, 1000.0, 0.9f)},
        {"ruido blanco", ruido(5.0, 0.1f)},
    };
    for (const auto& c : casos) EXPECT_TRUE(vad::buscar_voz(c.a).empty()) << c.nombre;
}

TEST(Vad, HablaSobreSilencioDaUnTramoDentroDeLaVoz) {
    std::vector<float> a(2 * vad::SR, 0.0f);
    const auto& h = habla();
    a.insert(a.end(), h.begin(), h.end());
    a.insert(a.end(), 3 * vad::SR, 0.0f);
    // Pauses inside the recording may split it at 500 ms, so the checks below take the first
    // span's start and the last span's end and don't count spans.
    auto t = vad::buscar_voz(a, vad::con({{"min_silence_duration_ms", 500}}));
    ASSERT_FALSE(t.empty());
    const double ini = t.front().start / double(vad::SR), fin = t.back().end / double(vad::SR);
    const double fin_habla = 2.0 + h.size() / double(vad::SR);
    // The speech starts at 2.0 s: the span may open up to 0.7 s early or 0.8 s late, and close up
    // to 1.0 s early or 0.8 s late.
    EXPECT_GT(ini, 1.3);
    EXPECT_LT(ini, 2.8);
    EXPECT_GT(fin, fin_habla - 1.0);
    EXPECT_LT(fin, fin_habla + 0.8);
    // Speech in steady noise is still found.
    auto n = ruido(a.size() / double(vad::SR), 0.01f, 7);
    for (std::size_t i = 0; i < a.size(); ++i) n[i] += a[i];
    EXPECT_FALSE(vad::buscar_voz(n).empty());
}

TEST(Vad, TramosLargosSeCortanYLosSilenciosCortosSeUnen) {
    const auto& h = habla();
    std::vector<float> a;
    for (int k = 0; k < 6; ++k) {
        a.insert(a.end(), h.begin(), h.end());
        a.insert(a.end(), vad::SR / 2, 0.0f);  // 0.5 s pauses
    }
    auto juntos = vad::buscar_voz(a);  // default 2 s of silence needed to end a span
    ASSERT_EQ(juntos.size(), 1u);
    auto cortados = vad::buscar_voz(a, vad::con({{"max_speech_duration_s", 8.0}}));
    ASSERT_GE(cortados.size(), 2u);
    // The limit is 8 s in samples, with one sample of slack for rounding.
    for (const auto& t : cortados) EXPECT_LE(t.end - t.start, 8 * vad::SR + 1);
    // Cut spans may touch, since one can start on the sample where the previous ends, but they
    // must not overlap.
    for (std::size_t i = 1; i < cortados.size(); ++i) EXPECT_GE(cortados[i].start, cortados[i - 1].end);
}

TEST(Vad, OpcionesDesconocidasOFueraDeRango) {
    // An unknown name throws instead of being ignored, so a misspelt option can't quietly leave
    // the default in force.
    EXPECT_THROW(vad::con({{"umbral", 0.5}}), std::invalid_argument);
    EXPECT_THROW(vad::con({{"threshold", 1.5}}), std::invalid_argument);
    EXPECT_THROW(vad::con({{"min_silence_duration_ms", -1}}), std::invalid_argument);
    auto o = vad::con({{"min_silence_duration_ms", 500}, {"speech_pad_ms", 0}});
    EXPECT_EQ(o.min_silence_duration_ms, 500);
    EXPECT_EQ(o.speech_pad_ms, 0);
    // Options that aren't named keep their defaults.
    EXPECT_EQ(o.min_speech_duration_ms, 250);
}

TEST(Vad, MapaDeTiemposVuelveAlRelojDelArchivo) {
    // Spans are in samples: 1-2 s and 5-6 s of the file, which joined together become 0-1 s and
    // 1-2 s. So 1.25 lies 0.25 s into the second span and maps to 5.25.
    vad::MapaTiempos m({{16000, 32000}, {80000, 96000}});
    EXPECT_DOUBLE_EQ(m.original(0.0), 1.0);
    EXPECT_DOUBLE_EQ(m.original(0.5), 1.5);
    EXPECT_DOUBLE_EQ(m.original(1.0), 2.0);  // the seam belongs to the earlier span
    EXPECT_DOUBLE_EQ(m.original(1.25), 5.25);
    EXPECT_EQ(m.tramo(1.25), 1u);
    vad::MapaTiempos vacio({});
    // With no spans there is nothing to map, and a time comes back as it went in.
    EXPECT_DOUBLE_EQ(vacio.original(3.0), 3.0);
}
