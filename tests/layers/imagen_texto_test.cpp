// The image-text layer: the tokenizer on a hand-made model file, the model folder lookup, the sigmoid and
// mean, and a whole tiny model (encoders written as ONNX bytes here) run end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/npz.h"
#include "fixtures/fixtures.h"
#include "fixtures/onnx.h"
#include "layers/imagen_texto.h"

namespace it = vion::imagen_texto;
namespace fs = std::filesystem;

namespace {

using vion::fixtures::onnx::detail::varint;  // the same wire format as ONNX's

// A ModelProto with the pieces (text, score, type), and a trainer field that the reader skips.
std::string modelo(const std::vector<std::tuple<std::string, float, int>>& piezas) {
  std::string r = "\x12\x02\x08\x01";  // field 2 (trainer spec), 2 bytes
  for (const auto& [t, s, tipo] : piezas) {
    std::string p = "\x0a" + varint(t.size()) + t;
    char f[4];
    std::memcpy(f, &s, 4);
    p += '\x15';
    p.append(f, 4);
    p += "\x18" + varint(static_cast<std::uint64_t>(tipo));
    r += "\x0a" + varint(p.size()) + p;
  }
  return r;
}

const std::string M = "\xe2\x96\x81";

}  // namespace

TEST(ImagenTexto, Tokenizador) {
  const auto t = it::Tokenizador::de_modelo(modelo({{"<pad>", 0, 3},
                                                    {"</s>", 0, 3},
                                                    {"<unk>", 0, 2},
                                                    {M + "a", -1.0f, 1},
                                                    {M, -2.0f, 1},
                                                    {"a", -2.0f, 1},
                                                    {"b", -3.0f, 1},
                                                    {"ab", -1.5f, 1},
                                                    {M + "ab", -4.0f, 1}}));
  EXPECT_EQ(t.eos(), 1);
  EXPECT_EQ(t.unk(), 2);
  EXPECT_EQ(it::Tokenizador::canonico("  Hello,   World! "), M + "hello" + M + "world");
  // "▁a" + "b" (-4.0) against "▁ab" (-4.0): the first found best stays; "▁" "ab" is -3.5 and wins.
  EXPECT_EQ(t.codificar("AB"), (std::vector<std::int64_t>{4, 7}));
  EXPECT_EQ(t.codificar("a"), (std::vector<std::int64_t>{3}));
  // Unknown characters, one piece per run.
  EXPECT_EQ(t.codificar("a zé"), (std::vector<std::int64_t>{3, 4, 2}));
  EXPECT_THROW(it::Tokenizador::de_modelo(modelo({{"a", 0, 1}})), it::ErrorModelo);
  EXPECT_THROW(it::Tokenizador::de_modelo("\x0a\x05\x0a"), it::ErrorModelo);
}

TEST(ImagenTexto, CarpetaDelModelo) {
  const std::string dir = vion::fixtures::carpeta_temporal("ImagenTexto.Carpeta");
  ::setenv("HF_HOME", dir.c_str(), 1);
  EXPECT_EQ(it::carpeta_modelo("org/nombre"), std::nullopt);
  const fs::path d = fs::path(dir) / "hub" / "models--org--nombre" / "snapshots" / "abc";
  fs::create_directories(d / "onnx");
  for (const char* f : {"spiece.model", "onnx/text_model.onnx", "onnx/vision_model.onnx", "logits.json"})
    std::ofstream(d / f) << "x";
  // Without the embedding matrix the folder is not SigLIP's; another model names its own files.
  EXPECT_EQ(it::carpeta_modelo("org/nombre"), std::nullopt);
  EXPECT_EQ(it::carpeta_modelo("org/nombre", {"onnx/text_model.onnx", "logits.json"}), d.string());
  EXPECT_EQ(it::carpeta_modelo("org/nombre", {"onnx/model.onnx"}), std::nullopt);
  std::ofstream(d / "onnx" / "embeddings.npy") << "x";
  EXPECT_EQ(it::carpeta_modelo("org/nombre"), d.string());
  EXPECT_EQ(it::carpeta_modelo("../org/nombre"), std::nullopt);
  EXPECT_THROW(it::cargar_modelo("org/otro"), it::ErrorModelo);
  ::unsetenv("HF_HOME");
  EXPECT_EQ(it::carpeta_modelo("org/nombre"), std::nullopt);
}

TEST(ImagenTexto, SigmoideYMedia) {
  cv::Mat m = (cv::Mat_<float>(2, 2) << 0.0f, std::log(3.0f), 0.0f, -std::log(3.0f));
  const std::vector<double> r = it::media_filas(it::sigmoide(m));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_NEAR(r[0], 0.5, 1e-12);
  EXPECT_NEAR(r[1], 0.5, 1e-7);
  EXPECT_FALSE(it::cuda_disponible());
}

namespace {

namespace ox = vion::fixtures::onnx;

// Text encoder: the mean of its input rows; image encoder: each channel's mean. Both pooled to 3 numbers.
void modelo_diminuto(const fs::path& d, std::size_t filas_tabla) {
  fs::create_directories(d / "onnx");
  std::ofstream(d / "spiece.model", std::ios::binary) << modelo({{"<pad>", 0, 3},
                                                                 {"</s>", 0, 3},
                                                                 {"<unk>", 0, 2},
                                                                 {M + "a", -1.0f, 1},
                                                                 {M, -2.0f, 1},
                                                                 {"a", -2.0f, 1},
                                                                 {M + "b", -1.0f, 1}});
  std::vector<float> tabla(filas_tabla * 3, 0.0f);
  tabla[3 * 3 + 0] = 4.0f;  // "▁a"
  if (filas_tabla > 6) tabla[6 * 3 + 1] = 4.0f;  // "▁b"
  vion::npz::escribir_npy((d / "onnx" / "embeddings.npy").string(),
                          vion::npz::Arreglo::matriz(std::move(tabla), filas_tabla, 3));
  ox::escribir((d / "onnx" / "text_model.onnx").string(),
               ox::modelo({{"inputs_embeds", ox::FLOAT, {1, 4, 3}}}, {{"pooler_output", ox::FLOAT, {1, 3}}},
                          {{"ReduceMean", {"inputs_embeds"}, {"pooler_output"},
                            {{"axes", std::vector<std::int64_t>{1}}, {"keepdims", std::int64_t{0}}}}}));
  ox::escribir((d / "onnx" / "vision_model.onnx").string(),
               ox::modelo({{"pixel_values", ox::FLOAT, {-1, 3, 2, 2}}}, {{"image_embeds", ox::FLOAT, {-1, 3}}},
                          {{"ReduceMean", {"pixel_values"}, {"image_embeds"},
                            {{"axes", std::vector<std::int64_t>{2, 3}}, {"keepdims", std::int64_t{0}}}}}));
  std::ofstream(d / "logits.json") << R"({"logit_scale": 0.6931471805599453, "logit_bias": -1.0, "max_length": 4, "image_size": 2})";
}

}  // namespace

// The prompts' token rows are looked up from the matrix and fed to the encoder as inputs_embeds: "a" pools to
// (1, 0, 0) ("▁a" then three end-of-text rows of zeros), "b" to (0, 1, 0); a red picture normalises to
// (1, -1, -1). Logits are cos * e^ln2 - 1.
TEST(ImagenTexto, ModeloDiminutoDeExtremoAExtremo) {
  const std::string dir = vion::fixtures::carpeta_temporal("ImagenTexto.Diminuto");
  ::setenv("HF_HOME", dir.c_str(), 1);
  modelo_diminuto(fs::path(dir) / "org" / "diminuto", 7);
  auto procesador = it::cargar_procesador("org/diminuto");
  auto modelo = it::cargar_modelo("org/diminuto");
  it::a_dispositivo(*modelo, "cpu");
  const cv::Mat rojo(4, 4, CV_8UC3, cv::Scalar(255, 0, 0));
  const it::Entradas e = it::preparar(*procesador, {"a", "B"}, {rojo, rojo});
  ASSERT_EQ(e.input_ids.size(), 2u);
  EXPECT_EQ(e.input_ids[0], (std::vector<std::int64_t>{3, 1, 1, 1}));
  const it::Salidas s = it::correr(*modelo, e);
  ASSERT_EQ(s.logits_per_image.rows, 2);
  ASSERT_EQ(s.logits_per_image.cols, 2);
  const double c = 1.0 / std::sqrt(3.0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(s.logits_per_image.at<float>(i, 0), 2.0 * c - 1.0, 1e-5);
    EXPECT_NEAR(s.logits_per_image.at<float>(i, 1), -2.0 * c - 1.0, 1e-5);
  }
  EXPECT_NEAR(s.image_embeds.at<float>(0, 0), 1.0, 1e-5);
  EXPECT_NEAR(s.image_embeds.at<float>(1, 2), -1.0, 1e-5);

  // A matrix shorter than the tokenizer's pieces: the prompt that reaches past it fails as the model's fault.
  modelo_diminuto(fs::path(dir) / "org" / "corto", 5);
  auto corto = it::cargar_modelo("org/corto");
  EXPECT_THROW(it::correr(*corto, it::preparar(*procesador, {"b"}, {})), it::ErrorModelo);
  // A matrix that is not a table.
  vion::npz::escribir_npy((fs::path(dir) / "org" / "corto" / "onnx" / "embeddings.npy").string(),
                          vion::npz::Arreglo::vector(std::vector<float>{1, 2, 3}));
  EXPECT_THROW(it::cargar_modelo("org/corto"), it::ErrorModelo);
  ::unsetenv("HF_HOME");
}
