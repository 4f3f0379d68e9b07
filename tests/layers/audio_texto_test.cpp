// The audio-text layer on a folder written here: the features after the settings, one classification of a silent
// and a loud window (sorted scores, label order on ties, an unknown label refused), the embedding rows, and the
// folders it refuses.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "fixtures/clap.h"
#include "fixtures/fixtures.h"
#include "layers/audio_texto.h"

namespace vion::audio_texto {
namespace {

namespace fs = std::filesystem;

const char* ETIQUETAS = R"({"bajo": [-1, 1, 0], "alto": [2, -2, 0], "otro": [0, 0, 1], "bajo2": [-1, 1, 0]})";

std::vector<float> tono(double segundos, double hz, double amplitud) {
    std::vector<float> x(static_cast<std::size_t>(segundos * 48000));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(amplitud * std::sin(2 * std::numbers::pi * hz * i / 48000.0));
    return x;
}

TEST(AudioTexto, ClasificaYEmbebeConLaCarpetaEscrita) {
    const fs::path hf = fixtures::carpeta_temporal("audio_texto.clasifica");
    fixtures::clap::carpeta(hf, "org/clap", ETIQUETAS);
    fixtures::Entorno home("HF_HOME", hf.c_str());
    const auto clf = cargar("org/clap");
    const std::vector<std::vector<float>> ventanas{std::vector<float>(96000, 0.0f), tono(10, 4000, 0.5)};

    const auto filas = clf->embeber(ventanas, 48000);
    ASSERT_EQ(filas.size(), 2u);
    EXPECT_EQ(filas[0], (std::vector<double>{-400, 400, 0}));  // every band of silence at the -100 dB floor
    EXPECT_GT(filas[1][0], 0);
    EXPECT_EQ(filas[1][0], -filas[1][1]);

    const auto r = clf->clasificar(ventanas, {"otro", "alto", "bajo"}, 48000);
    ASSERT_EQ(r.size(), 2u);
    const auto etiquetas = [](const std::vector<Puntaje>& ps) {
        std::vector<std::string> e;
        double suma = 0;
        for (const auto& p : ps) e.push_back(p.label), suma += p.score;
        EXPECT_NEAR(suma, 1.0, 1e-9);
        return e;
    };
    EXPECT_EQ(etiquetas(r[0]), (std::vector<std::string>{"bajo", "otro", "alto"}));
    EXPECT_EQ(etiquetas(r[1]), (std::vector<std::string>{"alto", "otro", "bajo"}));
    // Softmax over cosines scaled by e^log(10): 10, 0, -10.
    EXPECT_NEAR(r[0][0].score, 1 / (1 + std::exp(-10.0) + std::exp(-20.0)), 1e-6);
    // Equal embeddings tie: the label asked first comes first.
    const auto t = clf->clasificar({ventanas[0]}, {"bajo2", "bajo", "alto"}, 48000);
    EXPECT_EQ(t[0][0].label, "bajo2");
    EXPECT_EQ(t[0][1].label, "bajo");
    EXPECT_EQ(t[0][0].score, t[0][1].score);

    EXPECT_THROW(clf->clasificar(ventanas, {"bajo", "a woman singing"}, 48000), imagen_texto::ErrorModelo);
    EXPECT_THROW(clf->embeber(ventanas, 44100), imagen_texto::ErrorModelo);
    EXPECT_EQ(clf->dispositivo(), "cpu");
}

TEST(AudioTexto, RasgosSegunLosAjustes) {
    Ajustes a;
    a.feature_size = 4;
    a.fft_window_size = 256;
    a.hop_length = 4800;
    a.max_length_s = 1.0;
    std::vector<int> forma;
    // A quarter second of a tone, repeated to the second: every frame away from the edges is alike.
    const auto x = rasgos(a, {tono(0.25, 1000, 0.5)}, 48000, forma);
    EXPECT_EQ(forma, (std::vector<int>{1, 4, 11, 4}));  // fusion: four copies of 1 + 48000 / 4800 frames
    ASSERT_EQ(x.size(), 4u * 11 * 4);
    for (std::size_t k = 0; k < 44; ++k) EXPECT_EQ(x[k], x[44 + k]);
    EXPECT_NEAR(x[4 * 4 + 0], x[6 * 4 + 0], 0.5);
    // "pad" fills with silence: the last frames sit at the floor.
    a.padding = "pad";
    a.truncation = "rand_trunc";
    const auto y = rasgos(a, {tono(0.25, 1000, 0.5)}, 48000, forma);
    EXPECT_EQ(forma, (std::vector<int>{1, 1, 11, 4}));
    for (std::size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(y[10 * 4 + k], -100.0f);
    EXPECT_GT(y[1 * 4 + 0], -100.0f);
    EXPECT_THROW(rasgos(a, {std::vector<float>{}}, 48000, forma), imagen_texto::ErrorModelo);
}

TEST(AudioTexto, CarpetasQueNoSirven) {
    const fs::path hf = fixtures::carpeta_temporal("audio_texto.carpetas");
    fixtures::Entorno home("HF_HOME", hf.c_str());
    try {
        cargar("org/clap");
        ADD_FAILURE() << "sin error";
    } catch (const imagen_texto::ErrorModelo& e) {
        EXPECT_EQ(std::string(e.what()), "modelo no encontrado en HF_HOME: org/clap");
    }
    const fs::path d = fixtures::clap::carpeta(hf, "org/clap", ETIQUETAS);
    std::ofstream(d / "onnx" / "audio_model.onnx") << "no es una red";
    EXPECT_THROW(cargar("org/clap"), imagen_texto::ErrorModelo);
    fixtures::clap::carpeta(hf, "org/clap", R"({"bajo": "no"})");
    EXPECT_THROW(cargar("org/clap"), imagen_texto::ErrorModelo);
    fixtures::clap::carpeta(hf, "org/clap", ETIQUETAS);
    std::ofstream(d / "preprocessor_config.json") << R"({"hop_length": 0})";
    EXPECT_THROW(cargar("org/clap"), imagen_texto::ErrorModelo);
}

}  // namespace
}  // namespace vion::audio_texto
