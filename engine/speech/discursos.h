// discursos: the speech groups that the review table and the speeches panel show.
//
// Least form: the state of a group, a footage entry's duration, the speech candidates of the probe as readers see
// them, the enrichment of freshly written candidates with neutral values (no angle groups, microphones, evidence or
// strongest stretch are measured yet) and the microphone colour of a group (no placed microphone is measured yet, so
// every group is "gris").
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/herramientas.h"

namespace vion::discursos {

using herramientas::Valor;

// The state of a group of files: "si" when every path of `archivos` is answered true in `overrides` (an empty
// group too), "no" when every one is answered false, else "sugerido" when `strong` is set, else "dudoso". Only
// JSON booleans are answers: a stored 1 is none. A speech confirmed for one angle and denied for another is
// undecided.
std::string estado_grupo(const std::vector<std::string>& archivos, const Valor& overrides, const Valor& strong);

// Seconds of a footage entry: `metadata`.`duration_seconds` when present (a value that is not a number counts 0),
// else its largest scene `end_time`, else 0.
double _duracion(const Valor& entrada);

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

// The microphone colour of a group of angles over the audio results `fichas`: "gris" in this form.
std::string _mic(const std::vector<std::string>& archivos, const Valor& fa, const Valor& fichas, const Valor& usados);

}  // namespace vion::discursos
