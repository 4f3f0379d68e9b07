// tunequery: the engine's song source, the one module that talks to the video site where candidate songs are
// found and from which the chosen ones are downloaded. `MusicSource` is the interface every song catalogue
// implements; `YouTubeSource` drives the site through the yt-dlp program (Debian's). Downloads end as AAC files
// normalised to LUFS_TARGET by ffmpeg's loudnorm.
//
// Setting: VION_SITIO_VIDEO, the site's https address prefix (scheme and host) for watch and mix addresses.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/herramientas.h"

namespace vion::tunequery {

using herramientas::Valor;

inline constexpr int LUFS_TARGET = -14;
inline constexpr int MIN_SONG_S = 90;
inline constexpr int MAX_SONG_S = 480;

// Time limits of the child programs, in seconds.
inline constexpr double LIMITE_LISTADO_S = 120.0;
inline constexpr double LIMITE_DESCARGA_S = 900.0;
inline constexpr double LIMITE_NORMALIZAR_S = 300.0;

// An operation a catalogue does not implement.
class NoImplementado : public std::logic_error {
public:
    NoImplementado() : std::logic_error("") {}
};

// The site's address prefix (the setting, trailing "/" dropped), a video's watch address and its mix address.
std::string sitio();
std::string watch_url(const std::string& id);
std::string mix_url(const std::string& id);
// Whether an id may name files: letters, digits, "-" and "_" only, not empty.
bool id_valido(const std::string& id);

class MusicSource {
public:
    virtual ~MusicSource() = default;
    virtual std::vector<Valor> search_and_download(const std::vector<std::string>& queries,
                                                   const std::filesystem::path& out_dir, int per_query = 3,
                                                   int offset = 0,
                                                   const std::optional<std::vector<std::string>>& avoid_terms = {},
                                                   int min_s = MIN_SONG_S, int max_s = MAX_SONG_S);
    virtual std::vector<Valor> search_metadata(const std::vector<std::string>& queries, int per_query = 20);
    virtual std::vector<Valor> download_entries(const std::vector<Valor>& entries,
                                                const std::filesystem::path& out_dir);
    virtual std::vector<Valor> mix_entries(const std::string& video_id, int n = 25);
};

// No state: one instance serves any number of calls, from several threads at once.
class YouTubeSource : public MusicSource {
public:
    // The link entry of one listing entry (which has a non-empty id): id, title, uploader, channel, url,
    // duration (real), view_count (integer), query. A duration or view count that is no number throws.
    static Valor _shape_entry(const Valor& e, const std::string& query);

    std::vector<Valor> search_and_download(const std::vector<std::string>& queries,
                                           const std::filesystem::path& out_dir, int per_query = 3, int offset = 0,
                                           const std::optional<std::vector<std::string>>& avoid_terms = {},
                                           int min_s = MIN_SONG_S, int max_s = MAX_SONG_S) override;
    std::vector<Valor> search_metadata(const std::vector<std::string>& queries, int per_query = 20) override;
    std::vector<Valor> download_entries(const std::vector<Valor>& entries,
                                        const std::filesystem::path& out_dir) override;
    std::vector<Valor> mix_entries(const std::string& video_id, int n = 25) override;

    // The file downloaded into the folder `out_dir` (one of the download's own, never the project's), or none
    // (logged).
    std::optional<std::filesystem::path> _download(const std::string& url, const std::filesystem::path& out_dir);
    // normalize_audio, then the raw file removed on success.
    bool _normalize(const std::filesystem::path& raw, const std::filesystem::path& norm);
};

// ffmpeg's loudnorm to LUFS_TARGET, AAC 44.1 kHz 192 kb/s, video streams dropped. False (logged, `norm` removed)
// when ffmpeg fails; its time limit or a failure to start it throws. The file appears under `norm` only whole.
bool normalize_audio(const std::filesystem::path& raw, const std::filesystem::path& norm);
// Deletes from `carpeta` the temporaries normalize_audio's killed runs left (".<stem>.<pid>-<n>.tmp.<ext>", regular
// files) whose writer's process is no longer running; a live writer's, and every other name, stay. Never fails.
void barrer_normalizadas(const std::filesystem::path& carpeta);

// build/tunequery: search and download, the downloaded songs as JSON on standard output. Returns the exit status.
int main(const std::vector<std::string>& argv);

}  // namespace vion::tunequery
