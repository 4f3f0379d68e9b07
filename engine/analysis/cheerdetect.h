// cheerdetect: audience reactions (applause, laughter, cheering) heard in a video's sound.
//
// Reactions are told from music and voice by spectral flatness, not loudness: cameras ride their gain, so applause
// is rarely louder than the rest, but it is broadband noise while music and speech are harmonic. The threshold is
// relative to each clip's median flatness, with a floor for very tonal clips; level only excludes silence.
// Every parameter comes from config::AUDIO. The reactions of a project's videos are kept in CACHE_FILE in its
// output folder, which the speech logic and the speech rows also read directly.
#pragma once

#include "core/config.h"
#include "core/herramientas.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vion::cheerdetect {

using herramientas::Valor;

// The reaction cache of a project: {"version": AUDIO version, "files": {path: {"stamp", "events"}}}.
inline constexpr const char* CACHE_FILE = "cheerdetect.json";

// --- Detection ---------------------------------------------------------------------------------------------------

// The reactions in three feature series of one clip (window times in seconds, level in dB, flatness): a list of
// records {start, end, peak_t, strength, ratio, flatness, kind} in time order, kind "aplauso" from 1.2 s on, else
// "reaccion". Empty for no windows.
Valor detect_events(const std::vector<double>& t, const std::vector<double>& db, const std::vector<double>& flat,
                    const config::Audio& cfg = config::AUDIO);

// The reactions of one media file, without the cache: its sound decoded at cfg.sr, measured and detected. Under one
// second of sound (no audio, a decoder that could not run) gives an empty list. Decoder output that is not whole
// samples, and any failure of the measures, reaches the caller.
Valor extract_reactions(const std::filesystem::path& video_path, const config::Audio& cfg = config::AUDIO);

// The sound of a clip that another decode already makes (the read pass's), handed in pieces as mono float samples at
// cfg.sr, in order, exactly as the decoder's command behind extract_reactions gives them: its measures come out the
// same, and holding them takes at most one block of windows, whatever the clip's length.
class Escucha {
public:
    explicit Escucha(const config::Audio& cfg = config::AUDIO);
    // The sound of `clip` as its decoder gives it from the first sample, measured as it plays under the picture, as
    // extract_reactions measures it.
    explicit Escucha(const std::filesystem::path& clip, const config::Audio& cfg = config::AUDIO);
    ~Escucha();
    Escucha(const Escucha&) = delete;
    Escucha& operator=(const Escucha&) = delete;
    void agregar(std::span<const float> muestras);
    // The clip's sound is whole: its measures are kept for ensure_cheerdetect, which takes them instead of decoding
    // `path` again while the file's stamp is the one it has now (nothing is kept when the file cannot be examined).
    void dejar(const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
// Drops what Escucha::dejar kept and nobody took.
void olvidar_escuchas();

// --- Reactions of the analysis -----------------------------------------------------------------------------------

// The reactions of every path (a map from each path, in the given order, to its list), decoding only the files new
// or changed since `output_dir`/CACHE_FILE recorded them (a file whose sound an Escucha left is measured from that),
// up to `max_workers` at a time. `force` ignores the file
// and rewrites it with these videos only. `progress` is (files done, files to decode, the file's path), called on
// this thread once per decoded file in completion order; `a_medir`, before any decode, is given the paths to decode
// (none: nothing to decode), so that a bar can count the others as done. The file is rewritten only when something was decoded; a
// failed write is logged. A path that vanished before its result was recorded (no stamp) fails the call once the
// running decodes finish, and nothing is written.
Valor ensure_cheerdetect(const std::vector<std::string>& video_paths, const std::filesystem::path& output_dir,
                         bool force = false, int max_workers = 4,
                         const std::function<void(int, int, const std::string&)>& progress = {},
                         const std::function<void(const std::vector<std::string>&)>& a_medir = {});

// The events with `end` after `start` and `start` before `end`, in their order (the same records; a list, empty
// for no list).
Valor events_in(const Valor& events, double start, double end);

// The strongest reaction covering `t` (seconds of file time), 0.0 to 1.0: each event {start, end, strength}
// covers [start - preroll, end]; before `start` its strength ramps from 0.6x to 1.0x. `events` null, not a list
// or empty: 0.0.
double reaction_score_at(const Valor* events, double t, const config::Audio& cfg = config::AUDIO);
double reaction_score_at(const Valor& events, double t, const config::Audio& cfg = config::AUDIO);

}  // namespace vion::cheerdetect
