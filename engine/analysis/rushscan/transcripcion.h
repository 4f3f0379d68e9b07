// The analyzer's transcription workers and the transcripts record, ready for the transcription step: the pool
// initialiser and task of each worker thread, `transcribe_audio` (with the correction of the detected language
// against the declared ones), the entries of `transcripts.json` and its reading and writing, and the live-view
// helpers of the step.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/herramientas.h"
#include "speech/transcriptor.h"

namespace cv {
class Mat;
}

namespace vion::rushscan {

// How many stretches the speech engine decides the language on.
inline constexpr int TRAMOS_PARA_DETECTAR_IDIOMA = 4;
// The record of one transcript per video, in the analysis output folder.
inline constexpr const char* ARCHIVO_TRANSCRIPCIONES = "transcripts.json";

// Where the log lines go (the analyzer passes its locked print); standard output when empty.
using Imprimir = std::function<void(std::string_view linea)>;

// The worker thread's model and declared languages: loads the model with transcriptor::cargar(model_name, 0) and
// keeps both for the thread's life. A failure to load reaches the caller.
void _init_whisper_worker(const std::string& model_name, const std::optional<std::vector<std::string>>& idiomas = {},
                          Imprimir imprimir = {});

// What a task gives back: the path text, the transcript (or failure) result, and whether the video counts as
// transcribed: always after a success, after a failure only when it is definite (no audio stream, no model for the
// language), so that any other failure is tried again by the next run.
struct Transcrito {
    std::string vp_str;
    herramientas::Valor resultado;
    bool marcar = true;
};

// The task of one video on a worker thread set up by _init_whisper_worker (std::logic_error otherwise).
Transcrito _transcribe_worker_fn(const std::string& vp_str);

// One file's transcript: {language, language_probability, idioma_corregido, full_text, segments}, or on any
// failure {language "unknown", full_text "", segments [], error}. `definitivo`, when given, tells whether a failure
// is definite. Never throws for a failure of the file or the engine.
herramientas::Valor transcribe_audio(const std::filesystem::path& video_path, transcriptor::Modelo& model,
                                     const std::vector<std::string>& idiomas = {}, const Imprimir& imprimir = {},
                                     bool* definitivo = nullptr);

// The record entry of a video: {filename, path} followed by the result's keys.
herramientas::Valor entrada_transcripcion(const std::string& vp_str, const herramientas::Valor& resultado);

// The existing record taken over by a run that does not start over: entries of paths that no longer exist are
// dropped; a missing or unreadable file is an empty record.
herramientas::Valor tomar_transcripciones(const std::filesystem::path& output_dir);
// Writes the whole record atomically (indent 2).
void guardar_transcripciones(const std::filesystem::path& output_dir, const herramientas::Valor& transcripts);

// Pieces of the analyzer's transcription step.
// The videos (path strings, in order) still to transcribe: those whose footage entry has no true `transcribed`,
// and those marked transcribed (not for low quality) whose transcript entry is missing, so that a lost
// transcripts record never drops their speech for good.
std::vector<std::string> videos_por_transcribir(const std::vector<std::string>& videos, const herramientas::Valor& fa,
                                                const herramientas::Valor& transcripts);
// Worker threads of the step: the Apple-GPU engine's own count, else max(1, min(a / 3, b)) with a the workers of
// the machine and b those that fit at 2 GB each.
int trabajadores_transcripcion(int a, int b);
int trabajadores_transcripcion();
// The share of the stage earlier runs already did: skipped / max(1, videos).
double previo_transcripcion(std::size_t saltados, std::size_t videos);
// "  [  1/6]  16.7%  Done: C0001.MP4" and "  [  1/6]  16.7%  ERROR: C0001.MP4: <error>".
std::string linea_hecho(std::size_t hecho, std::size_t total, const std::string& archivo);
std::string linea_error(std::size_t hecho, std::size_t total, const std::string& archivo, const std::string& error);

// Live view during transcription: the longest phrase of a transcript (its first 140 characters) and one frame
// from the middle of the video (empty when it cannot be read).
std::string _frase_para_vista(const herramientas::Valor& t);
cv::Mat _cuadro_medio(const std::filesystem::path& vp);

}  // namespace vion::rushscan
