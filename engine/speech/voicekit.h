// voicekit: the measures the speech rules take from one file's transcript: words and text in a range, seconds of
// sustained voice, continuous spoken runs, whether a text is mostly Hebrew, and the blocks where someone speaks.
// Every operation is a pure function of its arguments.
//
// A transcript is a record {segments: [{start, end, text, ...}]}. Absent fields take their defaults (no segments,
// 0 seconds, empty text); a field present with null or a value of another kind is a type error
// (std::invalid_argument) that reaches the caller, as is a transcript that is not a record.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::voicekit {

using herramientas::Valor;

// The fewest words a text needs before it can count as Hebrew.
inline constexpr int HEBREO_MIN_PALABRAS = 5;

// A run or a voice block: (start, end) in seconds.
using Tramo = std::pair<double, double>;

// Unicode white space: general category Zs, or bidirectional class WS, B or S.
bool es_blanco(char32_t c);
// The text without white space at both ends (UTF-8 in and out; bytes that are not UTF-8 are kept as they are).
std::string quitar_blancos(std::string_view texto);
// A character of a word as a regular expression's \b sees it (Python's re): a letter, a number of any kind, or "_";
// combining marks are not.
bool de_palabra(char32_t c);
// The occurrences of `frase` in `texto` as whole words (a word boundary on both sides), left to right without
// overlap; the phrase matches literally and with its case.
int ocurrencias(std::string_view texto, std::string_view frase);

// The words of a text: its maximal runs of characters that are not white space.
std::vector<std::string> palabras(std::string_view texto);
std::size_t contar_palabras(std::string_view texto);

// More than a fifth of the letters are Hebrew (U+0590..U+05FF), with at least HEBREO_MIN_PALABRAS words.
// False for an empty text or none.
bool is_hebrew_text(std::string_view texto);
bool is_hebrew_text(const Valor& texto);
inline bool is_hebrew_text(const char* texto) { return texto && is_hebrew_text(std::string_view(texto)); }
inline bool is_hebrew_text(const std::string& texto) { return is_hebrew_text(std::string_view(texto)); }

// The spoken segments that overlap (start_sec, end_sec), whole: (their word count, their texts as stored joined
// with one space).
std::pair<std::int64_t, std::string> words_in_range(const Valor& transcript_data, double start_sec, double end_sec);

// Whether nothing could be transcribed for want of a recogniser: some file of `transcripts` (path -> transcript)
// failed because no model is installed for its language, and no file has a spoken word.
bool sin_reconocedor(const Valor& transcripts);

// Length of the union of the spoken segments clipped to the range, rounded to 1 decimal.
double voice_seconds_in_range(const Valor& transcript_data, double start_sec = 0.0,
                              double end_sec = std::numeric_limits<double>::infinity());

// The continuous spoken runs: segments joined while the pause is at most `gap` seconds, in order of start.
std::vector<Tramo> voice_runs(const Valor& transcript_data, double gap = 1.5);
// The longest run (the earliest among equals), or none.
std::optional<Tramo> longest_run(const Valor& transcript_data, double gap = 1.5);
// The stripped text of the segments (spoken or not) that overlap the run; empty for none.
std::string run_text(const Valor& transcript_data, const std::optional<Tramo>& run);

// The blocks in which somebody speaks: pauses shorter than `cooldown_s` stay inside a block, each block widened by
// `margen_s` (not below 0 nor past `fin_archivo`), rounded to 3 decimals; with `min_palabras_por_s` > 0 blocks of
// lower word density are dropped. A spoken segment without `start` or `end` fails with std::out_of_range naming
// the field.
std::vector<Tramo> bloques_de_voz(const Valor& transcript_data, double cooldown_s = 8.0, double margen_s = 1.0,
                                  std::optional<double> fin_archivo = std::nullopt, double min_palabras_por_s = 0.0);

}  // namespace vion::voicekit
