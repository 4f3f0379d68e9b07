// transcriptor: which speech-recognition engine runs and a loaded model of it. Every transcription of the engine
// goes through here, so whatever recogniser runs, `transcribe` gives the same kind of result, and the same model,
// seed, audio and options give the same text and times on every run.
//
// On this machine the "fw" engine is our recogniser layer (pocketsphinx with its English model): segments come one
// per voiced span of at most 30 s, times on the file's clock; other languages are reported as not installed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layers/reconocedor.h"

namespace vion::transcriptor {

// Sample rate at which audio is decoded and speech ranges are expressed.
inline constexpr int SR = 16000;
// The longest stretch decoded as one segment, seconds (the recogniser's window).
inline constexpr double VENTANA_S = 30.0;

// The definite failures: no audio stream in the file, no model for the language asked.
using SinAudio = reconocedor::SinAudio;
using SinModelo = reconocedor::SinModelo;

// One recognised phrase.
struct Segmento {
    double start = 0.0;           // seconds on the clock of the whole file
    double end = 0.0;
    std::string text;             // the words, with the recogniser's leading space
    double avg_logprob = 0.0;     // mean natural log of the words' posteriors
    double no_speech_prob = 0.0;  // share of the span taken by silence and fillers
    double compression_ratio = 0.0;
    std::vector<double> word_starts;  // the start of each word of `text`, in order, on the same clock
};

using ProbIdioma = std::pair<std::string, double>;

struct Info {
    std::string language;              // the code decoded in: the caller's, or the detected one
    double language_probability = 0.0;  // 1 when the caller gave the language
    // The candidate languages with their probabilities, most probable first; none when the caller gave the
    // language.
    std::optional<std::vector<ProbIdioma>> all_language_probs;
};

struct Resultado {
    std::vector<Segmento> segments;  // in time order
    Info info;
};

// The named options of `transcribe`.
struct Opciones {
    std::optional<std::string> language;  // none detects it
    int beam_size = 5;                    // accepted; the recogniser's search has its own fixed beams
    bool vad_filter = false;              // drop non-speech with the voice-activity detector first
    // Options of the voice-activity detector by name (see layers/vad.h); empty: its defaults.
    std::vector<std::pair<std::string, double>> vad_parameters;
    // The part of the file to decode: empty for all of it (Whisper's "0"), else start/end pairs in seconds; a
    // last start without an end runs to the end of the file.
    std::vector<double> clip_timestamps;
    int language_detection_segments = 1;       // accepted; see the language rule in the module notes
    double language_detection_threshold = 0.5;  // accepted
    // How far the work went, in seconds of the file: called after each voice span is recognised and after each
    // stretch is read, never with less than the call before; the last call of a whole file is its length.
    std::function<void(double)> al_avanzar;
    // Recognisers at work on the call's spans at once: the model's own and up to `hilos` - 1 more, loaded for the
    // call and let go at its end (some 90 MB each). Each span is heard from a fresh state, so the words, times and
    // progress are those of one recogniser hearing the spans in order.
    int hilos = 1;
    // Recognisers the call may add to those now, asked as it goes (between spans): the number it is granted,
    // each kept to the call's end. Room another part of the process gives up while it waits on this call.
    std::function<int()> mas_hilos;
};

// Whisper's text form of clip_timestamps: "0" (or empty) for the whole file, else comma-separated seconds.
// std::invalid_argument for anything else, a negative time or an end before its start.
std::vector<double> clip_de_texto(std::string_view texto);

// A loaded model: its one operation.
class Modelo {
public:
    virtual ~Modelo() = default;
    // `audio` is the media file's path as text. Failures: SinModelo at once for a language without a model,
    // SinAudio for a file without an audio stream, std::runtime_error for an unreadable file,
    // std::invalid_argument for bad options.
    virtual Resultado transcribe(const std::string& audio, const Opciones& opciones = {}) = 0;
};

// The engine identifier: the configuration's `whisper_motor`, unchanged.
std::string motor();

// A loaded model of the engine `motor` names. `nombre` is the Whisper model name (every name selects the one
// installed English model and is kept for the logs); `semilla` the random seed (the recogniser has no randomness,
// so it is accepted and has no effect). std::runtime_error when the recogniser cannot load.
std::unique_ptr<Modelo> cargar(const std::string& nombre = "base", std::int64_t semilla = 0);

// Whisper's compression ratio of a text: its UTF-8 length over the length of its zlib compression (default level).
double compression_ratio(std::string_view texto);

}  // namespace vion::transcriptor
