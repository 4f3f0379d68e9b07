// reconocedor: the offline speech recogniser this machine can run, in place of the Whisper runtime. It decodes a
// file's audio in process to 16 kHz mono and recognises utterances with pocketsphinx and its English model. The
// transcription module (`transcriptor`) builds the Whisper contract (segments, language information, voice
// filtering) on top of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vion::reconocedor {

// Sample rate of every decoded signal and of the recogniser.
inline constexpr int SR = 16000;
// What recognises, and its one model, as the logs name them.
inline constexpr const char* NOMBRE = "pocketsphinx";
inline constexpr const char* MODELO = "en-us";

// The file holds no audio stream: a definite failure, trying again will not change it.
class SinAudio : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No recogniser model is installed for the language asked: also definite.
class SinModelo : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's first audio stream decoded to 16 kHz mono float samples (-1 to 1), from `desde_s` seconds to `hasta_s`
// (or the end), times counted from the first picture of a file that has one (the sound before a picture delayed by
// an empty edit dropped, silence before a sound that starts after it), else from the stream's first sample. SinAudio when the file has no audio stream;
// std::runtime_error when it cannot be opened or decoded; std::invalid_argument for a negative start or an end
// before the start.
std::vector<float> decodificar(const std::filesystem::path& ruta, double desde_s = 0.0,
                               std::optional<double> hasta_s = std::nullopt);
// The same samples handed over in runs as they are decoded, so that a whole clip of hours costs no more memory
// than one run; the same failures. A failure after some runs have been handed over still throws.
using Bloque = std::function<void(const float* a, std::size_t n)>;
void decodificar_bloques(const std::filesystem::path& ruta, const Bloque& bloque, double desde_s = 0.0,
                         std::optional<double> hasta_s = std::nullopt);

// Samples (-1 to 1) in the 16-bit form the recogniser hears, appended to `out`: half the memory of the floats for
// spans that wait to be heard.
void a_pcm(const float* a, std::size_t n, std::vector<std::int16_t>& out);

// Language codes that have an installed model (only "en" on this machine).
std::vector<std::string> idiomas_instalados();
bool instalado(std::string_view idioma);

// One item of the best path: a word or a filler (silence, breath, noise), with its times in seconds from the
// utterance's first sample and its natural-log posterior probability (at most 0).
struct Palabra {
    std::string texto;     // the word without the dictionary's pronunciation mark ("our(3)" gives "our")
    double inicio = 0.0;
    double fin = 0.0;
    double log_posterior = 0.0;
    bool relleno = false;  // silence or filler, not a word
};

// A loaded recogniser. Loading takes a second or two; recognising runs near real time on one core. One
// recogniser serves one thread at a time (calls are serialised); every utterance is decoded from a fresh
// state (cepstral mean of the utterance itself, no adaptation), so the same samples always give the same words.
class Reconocedor {
public:
    // SinModelo for a language without a model; std::runtime_error when the model files cannot be loaded.
    explicit Reconocedor(const std::string& idioma = "en");
    ~Reconocedor();
    Reconocedor(const Reconocedor&) = delete;
    Reconocedor& operator=(const Reconocedor&) = delete;

    // The best path of one utterance of 16 kHz samples, in order (empty for too little audio).
    std::vector<Palabra> reconocer(const float* a, std::size_t n);
    std::vector<Palabra> reconocer(const std::vector<float>& a) { return reconocer(a.data(), a.size()); }
    // The same of samples already in the recogniser's own 16-bit form (a_pcm): the same words.
    std::vector<Palabra> reconocer(const std::int16_t* a, std::size_t n);
    std::vector<Palabra> reconocer(const std::vector<std::int16_t>& a) { return reconocer(a.data(), a.size()); }

    const std::string& idioma() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vion::reconocedor
