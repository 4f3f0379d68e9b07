// What only the module's own files and tests use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plan/likejournal.h"

namespace vion::likejournal::detail {

// Whether the inflated text of `archivo` holds the bytes of `aguja`, inflating only as far as the first hit
// (the needle is looked for across the edges of the chunks). The errors of `inflar`.
bool contiene(const std::filesystem::path& archivo, std::string_view aguja, std::size_t tope);

// A clip name's key and a plan shot's two names, lower-cased once: the track choice and the diff compare every
// shot with every clip of its file.
struct Formas {
    std::string nombre;  // file name
    std::string tallo;   // without the last extension
};
Formas formas_de(std::string_view video_file);
bool coincide(const std::string& clave, const Formas& f);

}  // namespace vion::likejournal::detail
