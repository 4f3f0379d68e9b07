// The transcription step: the workers (each thread loads its own model at its first task), `transcribe_audio`
// with the correction of the detected language against the declared ones, the entries of `transcripts.json`,
// the step itself and its live-view helpers.
#pragma once

#include "speech/transcriptor.h"
#include "analysis/rushscan/etapas.h"

namespace vion::rushscan {


// How many stretches the speech engine decides the language on.
inline constexpr int TRAMOS_PARA_DETECTAR_IDIOMA = 4;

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

// How far a video's transcription went, in seconds of the file (transcriptor::Opciones::al_avanzar).
using AlOir = std::function<void(double segundos)>;

// The task of one video on a worker thread set up by _init_whisper_worker (std::logic_error otherwise).
Transcrito _transcribe_worker_fn(const std::string& vp_str, const AlOir& al_oir = {});

// The task of the step's pool: the thread's model is made at its first task (_init_whisper_worker), then the
// video is transcribed with it.
Transcrito _transcribir_en_hilo(const std::string& vp_str, const std::string& model_name,
                                const std::vector<std::string>& idiomas, const Imprimir& imprimir,
                                const AlOir& al_oir = {});
// The step's task (tests put a stand-in; empty puts _transcribir_en_hilo back).
std::function<Transcrito(const std::string& vp_str)>& _tarea_transcripcion();

// One file's transcript: {language, language_probability, idioma_corregido, full_text, segments}, or on any
// failure {language "unknown", full_text "", segments [], error}. `definitivo`, when given, tells whether a failure
// is definite. Never throws for a failure of the file or the engine.
herramientas::Valor transcribe_audio(const std::filesystem::path& video_path, transcriptor::Modelo& model,
                                     const std::vector<std::string>& idiomas = {}, const Imprimir& imprimir = {},
                                     bool* definitivo = nullptr, const AlOir& al_oir = {});

// The record entry of a video: {filename, path} followed by the result's keys.
herramientas::Valor entrada_transcripcion(const std::string& vp_str, const herramientas::Valor& resultado);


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

// Step 5 of the run ("STEP 2"): marks the videos unusable throughout, transcribes the others not yet transcribed
// on a pool of worker threads and saves both records after every finished video; the skipped and cached branches.
void _transcribir(Corrida& c);

}  // namespace vion::rushscan
