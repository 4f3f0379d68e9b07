// dicho: the transcript search index of a project (every phrase of its camera videos and microphone recordings,
// one record the application keeps and searches by itself), and the tolerant reader of the project's speech files
// with the versions of the audio results that readers accept. It starts quickly: it reads three JSON files and
// loads nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::dicho {

inline constexpr std::int64_t VERSION = 1;
inline constexpr std::int64_t CARACTERES_POR_S = 10;  // characters spoken per second
inline constexpr double MARGEN_S = 2.0;               // added to every expected duration
inline constexpr std::int64_t VECES = 2;              // a segment longer than this many expected durations starts later
inline constexpr double SIN_VOZ = 0.6;                // a camera segment above this no-speech probability is doubtful
inline constexpr double LOGPROB = -1.0;               // a segment below this average log-probability is doubtful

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
// Read-only; a file caught half-written contributes nothing and marks the index incomplete.
herramientas::Valor generar(const std::filesystem::path& d);

// How the recordings are named on every screen (recording path -> name, two of one file name apart by their
// folders): the audio stage's rule, filled by mando::conectar(); unset, a microphone source goes by its file name.
using NombresDeGrabaciones = std::function<std::map<std::string, std::string>(const std::vector<std::string>&)>;
void poner_nombres_de_grabaciones(NombresDeGrabaciones f);

// The last component of a path, at "/" or "\".
std::string _nombre(std::string_view ruta);
// Python's round(x, 3).
double _r(double x);
// The seconds a phrase takes to say: its characters (code points) / CARACTERES_POR_S + MARGEN_S.
double _esperada(std::string_view texto);
// The start shown for a segment from `inicio` to `fin`: fin minus the expected duration when the segment lasts more
// than VECES expected durations (a long silence before the words), else `inicio`.
double _inicio(double inicio, double fin, std::string_view texto);

}  // namespace vion::dicho
