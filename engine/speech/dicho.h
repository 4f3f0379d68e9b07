// dicho: the speech rows and transcript search of the application. Least form: the tolerant reader of the
// project's speech files, the versions of the audio results that readers accept, and the index's entry point.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "core/herramientas.h"

namespace vion::dicho {

// Versions of `soundbench.json` that readers accept; any other counts as no file.
inline constexpr std::array<std::int64_t, 4> LEIBLES = {2, 3, 4, 5};
// Whether a results record's `version` is one of LEIBLES (an integer, not a bool).
bool leible(const herramientas::Valor& version);

// (content, ok): (null, true) when the file does not exist; (the parsed JSON, true) when it reads and parses;
// (null, false) when it cannot be read or is not valid JSON (a file half-written by a running analysis). Never
// fails.
std::pair<herramientas::Valor, bool> _leer(const std::filesystem::path& p);

// The search index of everything transcribed in the project folder `d`, keys in order: version, camaras,
// videos_con_texto, videos_transcritos, fuentes, frases, and incompleto when a source could not be read.
// Read-only. Least form: fails with "no construido todavía" until the speech rows land.
herramientas::Valor generar(const std::filesystem::path& d);

}  // namespace vion::dicho
