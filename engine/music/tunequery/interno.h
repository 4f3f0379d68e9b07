// What only tunequery's own files and tests use.
#pragma once

#include <atomic>

namespace vion::tunequery::detail {

// The time limit of a conversion, seconds (LIMITE_NORMALIZAR_S; tests shorten it).
extern std::atomic<double> limite_normalizar_s;

}  // namespace vion::tunequery::detail
