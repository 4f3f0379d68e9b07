// vad: our voice-activity detector, the one the speech recogniser filters with and the one the listening and
// audio stages ask where voice is. It works on mono 32-bit float samples and combines per-frame energy over the
// recording's own noise floor with spectral cues of voice (energy in the voice band, a spectrum that is neither flat
// like noise nor fixed like a tone, and one that keeps changing as syllables do).
//
// The span finder follows the usual recogniser contract: speech probabilities per frame, a hysteresis around
// `threshold`, spans shorter than `min_speech_duration_ms` dropped, silences shorter than `min_silence_duration_ms`
// bridged, `speech_pad_ms` of padding on each side, spans longer than `max_speech_duration_s` split.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vion::vad {

// Samples per second every caller of this system passes.
inline constexpr int SR = 16000;
// Analysis frame: 512 samples at 16 kHz (32 ms); other rates scale it to the same duration.
inline constexpr int MUESTRAS_CUADRO = 512;

// Options of the span finder, with the recogniser's defaults.
struct Opciones {
    double threshold = 0.5;               // a frame at or above this probability is voice
    int min_speech_duration_ms = 250;     // shorter spans are dropped
    double max_speech_duration_s = std::numeric_limits<double>::infinity();  // longer spans are split
    int min_silence_duration_ms = 2000;   // shorter silences inside speech are bridged
    int speech_pad_ms = 400;              // padding added on each side of a span
};

// The options with the named values set: every name is one of the fields above. An unknown name, or a value
// out of range (a negative duration, a threshold outside [0, 1]), fails with std::invalid_argument naming it.
Opciones con(const std::vector<std::pair<std::string, double>>& valores, Opciones base = {});

// One span of speech, in sample positions of the samples given (end after start, end exclusive).
struct Tramo {
    int64_t start = 0;
    int64_t end = 0;
    bool operator==(const Tramo&) const = default;
};

// Speech probability (0 to 1) of every frame of the samples (frame i covers samples [i*F, (i+1)*F) with F the
// frame length at `sr`); the last partial frame is zero-padded. `sr` must be positive (std::invalid_argument).
std::vector<float> probabilidades(const float* a, std::size_t n, int sr = SR);

// The speech spans of the samples, in order, never overlapping. Empty for no samples.
std::vector<Tramo> buscar_voz(const float* a, std::size_t n, const Opciones& opciones = {}, int sr = SR);
inline std::vector<Tramo> buscar_voz(const std::vector<float>& a, const Opciones& opciones = {}, int sr = SR) {
    return buscar_voz(a.data(), a.size(), opciones, sr);
}

// The samples of the spans laid end to end (speech-only audio).
std::vector<float> unir(const float* a, std::size_t n, const std::vector<Tramo>& tramos);

// Maps times of the speech-only audio (the spans laid end to end) back to the clock of the original samples.
class MapaTiempos {
public:
    MapaTiempos(std::vector<Tramo> tramos, int sr = SR);
    // The original time (seconds) of speech-only time `t` (seconds). A time on the seam between two spans maps
    // to the end of the earlier one; times past the end stay in the last span's frame.
    double original(double t) const;
    // The index of the span that speech-only time `t` falls in (0 with no spans).
    std::size_t tramo(double t) const;

private:
    std::vector<Tramo> tramos_;
    std::vector<int64_t> acumulado_;  // speech-only sample position where each span starts
    int sr_;
};

}  // namespace vion::vad
