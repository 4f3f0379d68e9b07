// wordvectors: multilingual sentence embeddings that run locally: a text becomes 384 numbers of unit length, and
// texts that mean alike, in one language or across languages, get rows with a high cosine. Optional: without the
// model folder (engine/layers/frases) one warning is logged and `embed` answers none for the rest of the process.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vion::wordvectors {

inline constexpr std::string_view MODEL_ID = "sentence-transformers/paraphrase-multilingual-MiniLM-L12-v2";

// One row per text, in input order.
using Matriz = std::vector<std::vector<float>>;

// Loads the model at the first call (at most once per process); false when it cannot be loaded.
bool _get_model();
// The unit rows of the texts (mean of the token outputs over the real tokens, each text cut to 128 tokens), or
// none when there is no model. An empty list gives an empty matrix.
std::optional<Matriz> embed(const std::vector<std::string>& texts);
// The cosine of two vectors of one length mapped onto 0 to 1 (a zero vector stays zero: 0.5); std::invalid_argument
// for two lengths.
double cos(std::span<const float> a, std::span<const float> b);

}  // namespace vion::wordvectors
