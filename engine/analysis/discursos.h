// discursos: the speech groups that the review table and the speeches panel show: the state of a group, a file's
// duration and the piece of it that enters the cut, the evidence of an audience responding and the strong stretch
// of a speech, the microphone that covers a group, and the speech candidates of the probe as readers see them.
// Everything here only reads.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::discursos {

using herramientas::Valor;

// The state of a group of files: "si" when every path of `archivos` is answered true in `overrides` (an empty
// group too), "no" when every one is answered false, else "sugerido" when `strong` is set, else "dudoso". Only
// JSON booleans are answers: a stored 1 is none. A speech confirmed for one angle and denied for another is
// undecided.
std::string estado_grupo(const std::vector<std::string>& archivos, const Valor& overrides, const Valor& strong);

// The clips (the caller's own maps, {video_file, camera_id, absolute_start, duration}) that are one moment seen by
// several cameras. A clip joins the first group holding neither its file nor an overlapping clip of its camera
// whose span overlaps it by at least `solape_min_s`; each group is then ordered so that its first clip is the
// leading angle (clips spanning 90 % of the group first, by speaker_presence + _calidad, then the longest).
using GrupoAngulos = std::vector<Valor>;
std::vector<GrupoAngulos> agrupar_discursos(const Valor& clips, double solape_min_s = 5.0);

// The group key of each distinct path of `archivos` (a map, in order of first appearance): the leading angle of
// its timed angle group, reached through the head of its take chain (`splicer::GRUPO`, read at each call); a file
// without recording start, outside any chain, is its own key.
Valor _grupos(const std::vector<std::string>& archivos, const Valor& fa);

// Seconds of a footage entry: `metadata`.`duration_seconds` when set (not absent, null or 0), else its largest
// scene `end_time`, else 0.
double _duracion(const Valor& entrada);

// The piece of `vf` that enters the cut {video_file, start, end, absolute_start}: from the start of its speech
// (`usado`, a pair, or the whole file) to its end, never past the file's duration; absolute_start null without a
// recording start.
Valor _tramo(const std::string& vf, const Valor& fa, const Valor& usado);

// Phrases of a toast and of a call to raise the glasses; the most items an evidence list holds.
inline constexpr std::array<std::string_view, 3> FRASES_BRINDIS = {"un brindis", "salud", "por los novios"};
inline constexpr std::array<std::string_view, 3> FRASES_LLAMADO = {"levanten las copas", "raise your glasses",
                                                                  "cheers"};
inline constexpr std::int64_t MAX_EVIDENCIA = 4;

// Whether one of `frases` occurs in `texto` as whole words (case-sensitive: callers lower-case the text).
bool _tiene(std::string_view texto, std::span<const std::string_view> frases);
// The moments that show the audience responding, [{que: "aplausos" | "risas" | "brindis", t}], each kind once at
// its earliest time (1 decimal), in order of time: applause from the reaction events `eventos`, laughter and toasts
// from the transcript `tr`. std::invalid_argument for a start that is not a number.
Valor _evidencia(const Valor& tr, const Valor& eventos);
// The strong stretch of the spoken run [ini, fin]: the window of POTENTE.min_s seconds with the most points
// (reactions, toasts and laughter, words per second), stretched up to POTENTE.max_s while what is added still
// scores; (start, end) rounded to 1 decimal, none when the run is shorter than min_s.
std::optional<std::pair<double, double>> tramo_potente(const Valor& tr, const Valor& eventos, double ini, double fin);

// A speech's own span in a transcript and the voice inside it, both from its words: the block of speech (pauses
// under PAUSA_S inside it) holding the most voice, from its first word to its last; nothing without a spoken word
// (or with a spoken segment without its times).
inline constexpr double PAUSA_S = 8.0;
struct Discurso {
    double largo = 0.0;
    double voz = 0.0;
};
std::optional<Discurso> discurso_de(const Valor& tr);

// How far apart one file's end and its camera's next file's start may be for the next to continue the same take
// (a camera splitting a long take into files, their starts stamped to the second).
inline constexpr double TOMA_HUECO_S = 2.0;
// The takes a camera split over consecutive files among `archivos` (each in recording order, two files or more): a
// file continues the one before it when it is its camera's next file, starts where that one ends (within
// TOMA_HUECO_S), and the words of the one run to its end and those of the next start at its start (within PAUSA_S).
std::vector<std::vector<std::string>> tomas_partidas(const std::vector<std::string>& archivos, const Valor& fa,
                                                     const Valor& transcripts);
// The speech of a take over its files, their transcripts laid on the take's clock. A segment spoken mostly inside
// one of `fuera` (windows on the event clock) is left out: a take that runs on into another speech is as long as
// its own words.
std::optional<Discurso> discurso_de_toma(const std::vector<std::string>& toma, const Valor& fa, const Valor& transcripts,
                                         const std::vector<std::pair<double, double>>& fuera = {});

// The speech of a group of files (angles of one speech, a take split over files) on the event clock: from the
// first word of the earliest of the files' own speeches (as discurso_de finds each) to the last word of the latest,
// and the voice of all the files inside that span, counted once where files overlap. Segments spoken mostly inside
// one of `fuera` (windows on the event clock) are left out. Nothing unless two files or more have a timed start
// and a speech of their own.
std::optional<Discurso> discurso_de_grupo(const std::vector<std::string>& vfs, const Valor& fa, const Valor& transcripts,
                                          const std::vector<std::pair<double, double>>& fuera = {});
// The spoken stretch, on the event clock, of each file answered No in `respuestas` that is not among `vfs`.
std::vector<std::pair<double, double>> negados_fuera(const std::vector<std::string>& vfs, const Valor& fa,
                                                     const Valor& transcripts, const Valor& respuestas);

// The candidates (as leer_candidatos reads them) with each split take's `speech_duration` and `voice_seconds`
// taken again without the words of the speeches of other groups that `respuestas` (file -> the user's answer)
// answers No: a take that runs on into a speech the user said is none is shown as long as its own speech. The
// others as they are; the input is not touched.
Valor sin_lo_negado(const Valor& candidatos, const Valor& fa, const Valor& transcripts, const Valor& respuestas);

// The `candidates` of `speech_candidates.json` in `d`, each with `grupo` (its own `video_file`), `mic` "gris" and
// `evidencia` [] as defaults under its own keys; null when the file does not exist. An unparsable file, or one
// whose candidates are not a list of maps, throws std::invalid_argument naming the file. Each `thumbnail` and
// `audio` is read as the file of that name in `d`'s own `speech_thumbs` / `speech_audio`, wherever the project
// folder stood when it was written (a copied or moved project shows its own pictures).
Valor leer_candidatos(const std::filesystem::path& d);

// A new list of the same order and length: each candidate a copy with, after its own keys, `grupo` (its key by
// `_grupos`), `mic` (the colour of its group's candidate files), `audio_propio` (the colour of its file alone),
// `evidencia` and `potente` (over its transcript and the reactions of `cheerdetect.json` when that cache is of
// the current detector version; [] and null, logged, when measuring the file fails), `usado` (the [start, end] of
// `usados`, a map file -> [start, end], only for a non-empty entry) and `inicio_abs` (the footage entry's
// `recording_start_time`, null when missing). The files of a take split over consecutive files (`tomas_partidas`)
// are one speech: they share the group of the take's first file, and each carries the take's `speech_duration` and
// `voice_seconds`, from the words of all of it. Every candidate of a group of several files also carries the
// group's own `grupo_duracion` and `grupo_voz` (a take alone: the take's; else `discurso_de_grupo`), from these same
// words, for the screens that show the speech whole. Any other failure (a candidate without a `video_file` text, an `fa`
// or `transcripts` that is not a map, unreadable audio results) ends the whole call.
Valor enriquecer(const Valor& candidatos, const Valor& fa, const Valor& transcripts,
                 const std::filesystem::path& data_folder, const Valor& usados);

// The microphone colour of a group of angles over the audio results `fichas` (`usados`: file -> the used stretch
// that enters the cut, else the whole file): "verde" when a placeable microphone, or a chain of one recorder's
// files, covers every angle; "ambar" when a placeable one falls on some angle, or else a microphone only anchored in
// the day does; "gris" otherwise. With the cut's `timeline` holding shots of these files on its own track, what the
// cut plays there decides: "verde" when each sounds microphones placed to the frame over all of it, "ambar" when a
// microphone sounds in some of them (or not over all, or one only placed on its clips), "gris" when the camera
// plays in every one.
std::string _mic(const std::vector<std::string>& archivos, const Valor& fa, const Valor& fichas, const Valor& usados,
                 const Valor& timeline = Valor());

}  // namespace vion::discursos
