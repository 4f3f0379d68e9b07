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
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"

namespace vion::medios {

using herramientas::Valor;

inline constexpr std::int64_t VERSION = 1;
inline constexpr const char* INDICE = "medios.json";
// Viewer proxies: largest short side in pixels, bitrate of the Windows encoder, seconds between key frames.
inline constexpr int ALTO_PROXY = 540;
inline constexpr const char* BITRATE = "1500k";
inline constexpr double CLAVE_CADA_S = 0.5;

// The catalogue of `data_folder`: a map from each video's path to its entry (`clave`, `proxy`, `onda`,
// `tec`, `fallo`, `directo`). Never fails: a missing, unreadable or damaged index, or one of another
// version, gives the empty map; nothing is written.
Valor leer(const std::filesystem::path& data_folder);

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
// once when another process holds it. Otherwise goes through the videos asking `seguir` before each (it stops once
// that answers false), reports `progreso` (done, total), emits `medios` {proxies, total} and answers {proxies,
// total, sin_espacio}. Least form until the catalogue's preparation lands: nothing is made, and `proxies` counts
// the viewer copies the catalogue already holds.
Valor ensure_medios(const std::string& data_folder, const std::vector<proyecto::VideoDeMedios>& videos,
                    int workers = 2, const std::function<bool()>& seguir = {},
                    const std::function<void(std::int64_t, std::int64_t)>& progreso = {}, bool proxies = true);

// Moves the loose waveforms of the older layout into the waveform pack; the count moved. Least form until the
// waveform pack lands: nothing is moved.
std::int64_t migrar_ondas(const std::filesystem::path& data_folder);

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
    std::string codec, pix_fmt;
    bool audio = false;
    // The display matrix's rotation as ffprobe prints it (whole degrees, truncated); nothing without one.
    std::optional<std::int64_t> rotacion_lado;
    // What an OpenCV capture reports of the file: rate, frame count, width and height (turned upright).
    double cv_fps = 0.0;
    std::int64_t cv_cuadros = 0;
    int cv_ancho = 0, cv_alto = 0;
};
// The probe of `ruta`, made once per process while the file keeps its size and modification time; a file that
// does not open gives a probe with `abierta` false (and is asked again next time). Gives up after 30 s.
std::shared_ptr<const Sonda> sondear(const std::string& ruta);

// The technical record of a video from one ffprobe run (30 s limit): dur, fps, vfr, w, h (as displayed), codec,
// perfil, bits, mbps, mb, cont, audio, canales, modelo, lenta, tz, hora_red, pix, rot, ini. Nothing when the
// file has no video stream or cannot be probed. The camera's own records (phone tags, Sony sidecar) are not read
// yet: modelo, lenta and tz are null and hora_red false.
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

// --- Which videos carry sound -------------------------------------------------------------------------------------

// The videos the catalogue knows to carry sound. Least form until the catalogue's audio facts land: none.
std::set<std::string> con_audio(const std::filesystem::path& data_folder);
// The videos known to carry no sound: those of the index whose technical record has `canales` 0, and those of
// `pedir` the index has not measured that measure so now (8 at a time through `tec`, nothing written).
std::set<std::string> sin_audio(const std::filesystem::path& data_folder, const std::set<std::string>& pedir);

}  // namespace vion::medios
