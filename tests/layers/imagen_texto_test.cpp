// The image-text layer's parts that run without a model: the tokenizer on a hand-made model file, the
// model folder lookup, and the sigmoid and mean.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fixtures/fixtures.h"
#include "layers/imagen_texto.h"

namespace it = vion::imagen_texto;
namespace fs = std::filesystem;

namespace {

std::string varint(std::uint64_t v) {
  std::string r;
  do {
    unsigned char c = v & 0x7f;
    v >>= 7;
    if (v) c |= 0x80;
    r += static_cast<char>(c);
  } while (v);
  return r;
}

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
