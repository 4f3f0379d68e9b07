// The media catalogue of a project: one index `medios.json` of its videos with their key, technical
// record, viewer copy and waveform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"

namespace vion::medios {

using herramientas::Valor;

inline constexpr std::int64_t VERSION = 1;
inline constexpr const char* INDICE = "medios.json";
inline constexpr const char* CERROJO = "medios.lock";
// Seconds of video per waveform byte; a waveform pack's whole file name, with its generation.
inline constexpr double PASO_ONDA = 0.1;
inline constexpr const char* _PAQUETE_ONDAS = R"(ondas-(\d+)\.u8)";
// Dead bytes a waveform pack must exceed, and the share of its size they must also exceed, before it is compacted.
inline constexpr std::int64_t COMPACTAR_DESDE = 1048576;
inline constexpr double COMPACTAR_PARTE = 0.3;
// Viewer proxies: largest short side in pixels, bitrate of the Windows encoder, seconds between key frames.
inline constexpr int ALTO_PROXY = 540;
inline constexpr const char* BITRATE = "1500k";
inline constexpr double CLAVE_CADA_S = 0.5;

// The FFmpeg filter that turns a picture by a rotation in degrees; a rotation not listed (0 among them) turns
// nothing. Viewer copies, thumbnails and frame strips share it.
inline constexpr std::pair<int, std::string_view> _GIRO[] = {
    {90, "transpose=1"}, {-90, "transpose=2"}, {270, "transpose=2"},
    {180, "transpose=1,transpose=1"}, {-180, "transpose=1,transpose=1"}};
// The filter chain of `_GIRO` for a rotation; empty when it turns nothing.
inline std::string_view filtro_giro(int giro) {
    for (const auto& [g, f] : _GIRO)
        if (g == giro) return f;
    return {};
}

// Sony camera model codes of the clip sidecar file, with the names shown; an unlisted code shows as "Sony <code>".
inline constexpr std::pair<std::string_view, std::string_view> MODELOS[] = {
    {"ILCE-7M4", "Sony A7 IV"},   {"ILCE-7M3", "Sony A7 III"}, {"ILCE-7SM3", "Sony A7S III"},
    {"ILME-FX3", "Sony FX3"},     {"ILME-FX30", "Sony FX30"},  {"ILCE-1", "Sony A1"},
    {"ILCE-6400", "Sony A6400"}, {"ILCE-6600", "Sony A6600"}, {"ZV-E1", "Sony ZV-E1"}};

// The catalogue of `data_folder`: a map from each video's path to its entry (`clave`, `proxy`, `onda`,
// `tec`, `fallo`, `directo`). Never fails: a missing, unreadable or damaged index, or one of another
// version, gives the empty map; nothing is written.
Valor leer(const std::filesystem::path& data_folder);
// The same without each entry's `tec` (its technical data, most of the index: a card of thousands of clips holds
// one each), for a reader that only counts the copies.
Valor leer_sin_tec(const std::filesystem::path& data_folder);

// Writes `medios.json` whole ({version, archivos: the catalogue}, non-ASCII as it is) through the atomic writer. Only
// the holder of the media lock calls it.
void _guardar(const std::filesystem::path& data_folder, const Valor& catalogo);

// One try, without waiting, at the media lock `medios.lock` (one media run per project, taken without the project
// lock): the held lock, released when destroyed, or nullptr when another process holds it. A disk without file
// locks counts as held; any other failure is the system's.
std::unique_ptr<plataforma::Bloqueo> cerrojo(const std::filesystem::path& data_folder);

// Republishes the review table after a change of the viewer's media: when `mesa.json` exists it is published (through
// the publisher the command line connects) and that is all; without the file, or when publishing fails (the failure
// is logged and swallowed), the application is told with a `mesa` event {motivo: "medios"}. Never fails.
void _avisar_mesa(const std::filesystem::path& d);

// One run of the workbench media of a project, under `medios.lock` taken without waiting: {ya_en_curso: true} at
// once when another process holds it. Otherwise three passes over `videos`: the technical records, the waveforms
// (one video at a time in this thread) and, with `proxies`, the viewer copies still missing (max(1, `workers`) at
// a time, in order of recording start). A copy whose failure was the file's own (`fallo`) is tried again only with
// `reintentar_fallidos` (a new analysis); one that failed in a way that may pass (an I/O error, an encoder killed
// from outside) is left unmarked for the next run; a full disk or quota, said by the free space or by the encoder,
// stops the copies with `sin_espacio`. `seguir` stops only the copies (asked from the workers as well);
// `progreso` (done, total) may be called from several threads at once. Emits `medios` {proxies, total} at the end
// and answers {proxies, total, sin_espacio}; without `proxies` {0, total, false}. Once `proyecto.json` is gone
// (the project was cancelled) nothing more is written. The index is saved after each pass and each new copy; a
// final sweep deletes what no entry names in `proxies` and `ondas` (partials and files newer than the run spared).
Valor ensure_medios(const std::string& data_folder, const std::vector<proyecto::VideoDeMedios>& videos,
                    int workers = 2, const std::function<bool()>& seguir = {},
                    const std::function<void(std::int64_t, std::int64_t)>& progreso = {}, bool proxies = true,
                    bool reintentar_fallidos = false);

// Moves the loose waveforms of the older layout (whole files in `ondas`) into the current pack byte for byte, saves
// the index naming the new slices, then deletes the loose files and their "._" companions; the count moved
// (empty ones included: their entry loses its waveform). With `vivo` false after the appends: 0, nothing saved
// or deleted. The caller holds `medios.lock`.
std::int64_t migrar_ondas(const std::filesystem::path& data_folder, const std::function<bool()>& vivo = {});

// Viewer copies of an hour at most, in MB, the encoder's ceiling.
inline constexpr double MB_POR_HORA = 750.0;
// Free bytes that preparing viewer copies of `segundos` of video asks for: the ceiling with a margin, plus 1 GB.
inline double falta_bytes(double segundos) { return segundos / 3600.0 * MB_POR_HORA * 1.2 * 1'000'000.0 + 1'000'000'000.0; }

// --- Technical data, light videos and file keys -----------------------------------------------------------------

// What one libavformat open of a file tells (the analysis asks it once per file instead of running ffprobe for
// each reader).
struct Sonda {
    bool abierta = false;  // the container opened and its streams were read
    // The record `ffprobe -show_format -show_streams -of json` prints, with the same fields, texts and numbers
    // for what the engine reads of it (format duration, start, size, bit rate and tags; per stream the codec,
    // profile, type, size, pixel format, rates, time base, start, duration, frame count, sample rate, channels,
    // tags and side data with its rotation).
    Valor doc = Valor::mapa();
    // The first video stream as decoded (no turn applied): size, codec and pixel format names; any audio.
    bool video = false;
    bool decodificable = false;  // this build has a decoder for it
    int ancho = 0, alto = 0;
    bool enorme = false;         // past config::PIXELES_MAX: never decoded
    std::string codec, pix_fmt;
    bool audio = false;
    // The display matrix's rotation as ffprobe prints it (whole degrees, truncated); nothing without one.
    std::optional<std::int64_t> rotacion_lado;
    // What an OpenCV capture reports of the file: rate, frame count, width and height (turned upright). For a file
    // cut short the count is of the frames it holds.
    double cv_fps = 0.0;
    std::int64_t cv_cuadros = 0;
    int cv_ancho = 0, cv_alto = 0;
    // A file cut short (its index names video frames past its last byte, or, in a container whose header states
    // its length, its last frame ends well before that): the seconds of picture it does hold, frame count over
    // rate; nothing for a whole file.
    std::optional<double> contenido_s;
    // The file's own structure names bytes past its end (a copy cut short): set with `contenido_s`, and also for an
    // MP4 or MOV whose index was to come after the cut, which does not open at all.
    bool cortada = false;
};
// The probe of `ruta`, made once per process while the file keeps its size and modification time; a file that
// does not open gives a probe with `abierta` false (kept the same way). Gives up after 30 s.
std::shared_ptr<const Sonda> sondear(const std::string& ruta);

// The technical record of a video from one probe (30 s limit): dur, fps, vfr, w, h (as displayed), codec, perfil,
// bits, mbps, mb, cont, audio, canales, modelo, lenta, tz, hora_red, pix, rot, ini; for a file cut short `dur` is
// what it holds and `incompleto` is true. modelo, tz and hora_red come
// from phone tags (Apple, Android), then the Sony sidecar `<name>M01.XML` (modelo, lenta, tz) over them. Nothing
// when the file has no video stream or anything fails.
std::optional<Valor> tec(const std::string& ruta);
// A rate "num/den" (or a bare number) in frames per second; 0 for none, a zero denominator or no number.
double _fr(const Valor& texto);
// Whether the viewer can play the camera file itself (with VION_PROXY_LIVIANO "1"): H.264, 8 bits, 4:2:0, at most
// 1920 x 1080 either way, 0 < fps <= 60 at a constant rate, at most 60 Mbit/s, no rotation, starting at 0. Any
// missing field gives false.
bool liviano(const std::optional<Valor>& tec, int giro = 0);
// The file key: the first 16 hex digits of the SHA-1 of "path|size|mtime in ns|giro"; names the viewer copy.
// std::filesystem::filesystem_error when the file cannot be examined.
std::string clave(const std::string& ruta, int giro = 0);

// --- Waveforms ----------------------------------------------------------------------------------------------------

// The waveform of a video: one byte per 0.1 s of the picture's time line (v stands for v * 60 / 255 - 60 dBFS),
// from its sound decoded at 8 kHz and lined up with the picture; nothing when it gives no usable sound.
std::optional<std::string> onda(const std::string& ruta);
// Appends `datos` to the current pack of `ondas` (made when missing), forced to the disk, and answers its
// reference "ondas/ondas-<n>.u8#<offset>-<length>". File-system failures reach the caller.
std::string guardar_onda(const std::filesystem::path& data_folder, const std::string& k, std::string_view datos);
// Whether the waveform a reference names is on disk (a whole file, or a slice within its pack's size).
bool onda_lista(const std::filesystem::path& data_folder, const Valor& ref);

// --- Viewer copies ------------------------------------------------------------------------------------------------

// Encodes the viewer copy of `ruta` into `destino` (through a partial beside it, put in place once it holds at
// least 95 % of the video): true when it is in place. A stop (`seguir` false) kills the encoder within about
// 0.5 s and gives false like a failure; no partial is left. Never fails.
bool generar_proxy(const std::string& ruta, const std::filesystem::path& destino, int giro = 0,
                   const std::function<bool()>& seguir = {});

// --- Which videos carry sound -------------------------------------------------------------------------------------

// Whether the viewer plays the camera file of `ruta` itself (its entry's `directo`); false without an entry.
bool directo(const std::filesystem::path& data_folder, const std::string& ruta);

// The videos the catalogue knows to carry sound: a technical record whose `canales` is not 0 (null counts).
std::set<std::string> con_audio(const std::filesystem::path& data_folder);
// The videos known to carry no sound: those of the index whose technical record has `canales` 0, and those of
// `pedir` the index has not measured that measure so now (8 at a time through `tec`, nothing written); one that
// cannot be measured counts as mute unless it has a waveform or a usable transcript (`transcripts.json`).
std::set<std::string> sin_audio(const std::filesystem::path& data_folder, const std::set<std::string>& pedir);

}  // namespace vion::medios
