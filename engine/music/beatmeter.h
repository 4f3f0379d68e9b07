// beatmeter: the analysis of one song for beat-synced editing. The tempo and beat grid, phrase marks every eighth
// beat of a section, per-second energy and novelty curves, a tempo stability figure and the labelled sections
// (intro, verse, chorus, outro), kept in a cache file beside the song so that a song is decoded once. The
// decode is ffmpeg's; the spectra, onset envelope and beat tracking are aubio's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "core/herramientas.h"

namespace vion::audio_texto {
class Clasificador;
}

namespace vion::beatmeter {

using herramientas::Valor;

inline constexpr int ANALYSIS_VERSION = 3;
inline constexpr int SR = 22050;
inline constexpr int CLAP_SR = 48000;
inline constexpr const char* LABEL_FEM = "a woman singing";
inline constexpr const char* LABEL_MASC = "a man singing";
inline constexpr const char* LABEL_INSTR = "instrumental music";
// One hop for every frame-wise feature and every frame-to-time conversion; the transform size of the spectra.
inline constexpr int HOP = 512;
inline constexpr int N_FFT = 2048;
// The most a song's file may hold: two hours of 24-bit 48 kHz stereo. Anything past it is no song of ours and is
// never read (a sparse file of terabytes would keep the decoder busy for good).
inline constexpr std::uint64_t TOPE_CANCION = std::uint64_t(2) << 30;
// Whether `relativa` below `carpeta` is a song to read: a regular file of the folder's own (no link as it or as a
// folder on the way), with bytes and within TOPE_CANCION, opened without waiting (a FIFO would hold the reader).
bool cancion_propia(const std::filesystem::path& carpeta, const std::filesystem::path& relativa);

// The analysis record of a song: from its cache file when that holds a current record (only a missing voice
// check or embedding is computed and stored), else analysed afresh and stored. Throws std::runtime_error
// "ffmpeg decode failed for <path>" when the song cannot be decoded (its cache left as it was).
Valor analyze_track(const std::filesystem::path& path, bool force = false, bool need_gender = false,
                    bool need_emb = false);
// The song's cache file: its whole file name followed by ".music.json", in its folder.
std::filesystem::path _cache_path(const std::filesystem::path& audio_path);
// One value per whole second (at least one): the mean of the frames in it, divided by the largest (4 decimals).
std::vector<double> _per_second_curve(const std::vector<double>& vals, double duration);
// The section records (start, end, label, energy, chorus_confidence) of consecutive bounds.
Valor _label_sections(const std::vector<double>& bounds_t, const std::vector<double>& sec_energy,
                      const std::vector<std::vector<double>>& sec_chroma, double duration);

// The sections asked of the segmentation: one per 25 s, 4 to 12.
std::size_t _n_sections(double duration);

// What the analysis measures on decoded samples (mono, SR), before the record is assembled.
struct Rasgos {
    double duration = 0.0;
    double bpm = 0.0;
    std::vector<double> beats;                  // seconds, ascending, multiples of HOP / SR
    std::vector<double> rms;                    // per frame
    std::vector<double> onset;                  // per frame
    std::vector<double> tempo_frames;           // local tempo per frame, BPM
    std::vector<std::vector<float>> mel_db;     // per frame, 128 bands in dB
    std::vector<std::vector<double>> chroma;    // per frame, 12 pitch classes
};
Rasgos _features(const std::vector<float>& samples);
// The first frame of each of `n` contiguous segments (the first is 0): Ward's agglomeration restricted to
// neighbouring segments.
std::vector<std::size_t> _segment(const std::vector<std::vector<float>>& frames, std::size_t n);
// The record of a fresh analysis of the samples (the voice and embedding as given).
Valor _analyse(const std::vector<float>& samples, const std::string& file, const Valor& vocal_gender,
               bool gender_checked, const std::optional<std::vector<double>>& emb);

// The CLAP checks. Each gives its unverified answer (none) without the model, below 30 s, when no window of the
// song can be cut or the classification fails (a warning); errors starting the decoder, and its time-out, reach
// the caller.
//
// The process's one classifier, built on first use from `clap_model` (the warning "CLAP no disponible (…) — voz
// queda sin verificar" once when it cannot be); none when unavailable.
std::shared_ptr<audio_texto::Clasificador> _get_clap();
// The state of the classifier set by hand: a given one (loaded), or not loaded again (none); for tests.
void _poner_clap(std::shared_ptr<audio_texto::Clasificador> clasificador);
// Up to five windows of `gender_win_s` seconds (mono, CLAP_SR) from whole seconds at 0.2, 0.35, 0.5, 0.65 and
// 0.8 of `duration`, each kept when it holds 2 s or more of the decoded song; empty when the decode fails.
std::vector<std::vector<float>> _clap_segments(const std::filesystem::path& audio_path, double duration);
// The song's CLAP audio embedding: the mean of its windows' rows, of unit length, 5 decimals.
std::optional<std::vector<double>> clap_audio_emb(const std::filesystem::path& audio_path, double duration);
// One window's scores by label, in the result's order.
using Voto = std::vector<std::pair<std::string, double>>;
// The singer's voice ("male", "female") or none when undecided.
std::optional<std::string> detect_vocal_gender(const std::filesystem::path& audio_path, double duration);
std::optional<std::string> _aggregate_gender(const std::vector<Voto>& votes);
// True when every window is instrumental, false when at most half are, else none.
std::optional<bool> detect_instrumental(const std::filesystem::path& audio_path, double duration);
// The genre law by audio: ("ok" | "drop" | none, the top label or none).
using Veredicto = std::pair<std::optional<std::string>, std::optional<std::string>>;
Veredicto detect_genre(const std::filesystem::path& audio_path, double duration,
                       const std::vector<std::string>& want_genres, const std::vector<std::string>& avoid_genres);
// The verdict on the score sums by label (in the order the labels first came).
Veredicto _genre_verdict(const Voto& agg, const std::vector<std::string>& want_genres,
                         const std::vector<std::string>& avoid_genres);

// build/beatmeter AUDIO [--force] [--gender]. Returns the exit status.
int main(const std::vector<std::string>& argv);

}  // namespace vion::beatmeter
