// discursos: the speech groups that the review table and the speeches panel show.
//
// Least form: the speech candidates of the probe as readers see them, and the enrichment of freshly written
// candidates with neutral values (no angle groups, microphones, evidence or strongest stretch are measured yet).
#pragma once

#include <filesystem>

#include "core/herramientas.h"

namespace vion::discursos {

using herramientas::Valor;

// The `candidates` of `speech_candidates.json` in `d`, each with `grupo` (its own `video_file`), `mic` "gris" and
// `evidencia` [] as defaults under its own keys; null when the file does not exist. An unparsable file, or one
// whose candidates are not a list of maps, throws std::invalid_argument naming the file.
Valor leer_candidatos(const std::filesystem::path& d);

// A new list of the same order and length: each candidate a copy with, after its own keys, `grupo` (its own file),
// `mic` and `audio_propio` "gris", `evidencia` [], `potente` null, `usado` (the [start, end] of `usados`, a map
// file -> [start, end], only for a file it holds) and `inicio_abs` (the footage entry's `recording_start_time`,
// null when absent or empty). An `fa` that is not a map, or a candidate without a `video_file` text, throws.
Valor enriquecer(const Valor& candidatos, const Valor& fa, const Valor& transcripts,
                 const std::filesystem::path& data_folder, const Valor& usados);

}  // namespace vion::discursos
