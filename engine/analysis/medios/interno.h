// What the media catalogue's own files and tests share: the probe readers, the waveform reduction and packs, the
// viewer-copy encoder's parts and the preparation run itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/medios.h"

namespace vion::medios {

// --- Probe readers ----------------------------------------------------------------------------------------------

// The ffprobe document of a file (`Sonda::doc` of one libavformat open); std::runtime_error when it does not open.
Valor _sonda(const std::string& ruta);
// The first video stream record of a probe document, or an empty map.
Valor _video_de(const Valor& doc);
// How much later than the container the picture starts: video start_time minus format start_time.
double _inicio_video(const Valor& doc);
// A value read as a real number (JSON number or decimal text); 0.0 otherwise. `_n` truncates toward zero.
double _f(const Valor& v);
std::int64_t _n(const Valor& v);
// The rotation of a video stream: its `rotate` tag, then the side data's rotations; the first non-zero, as found.
int _giro(const Valor& stream);
// "+hh:mm" from a text ending in an offset ("+0200", "-03:00"); nothing otherwise.
std::optional<std::string> _tz(const Valor& texto);
// From a map of tags: {modelo, hora_red, tz} of a phone clip (Apple, else Android tags), or an empty map.
Valor _celular(const Valor& tags);
// From the Sony sidecar `<stem>M01.XML` beside the video: any of modelo, lenta, tz; an empty map without one.
// std::invalid_argument when a rate it names is not a number.
Valor _sony(const std::string& ruta);

// --- Waveforms --------------------------------------------------------------------------------------------------

// Serialises every append to, and every copy out of, the waveform packs of this process.
std::mutex& _ondas();
// The waveform of 8 kHz samples whose picture starts `ini` seconds after the sound: empty when no sample is left.
std::string _niveles(std::vector<std::int16_t> muestras, double ini);
// The same waveform built from the samples as they arrive, in pieces of any size: the same bytes as _niveles of
// them all, holding one step of samples, not the sound.
class Niveles {
public:
    explicit Niveles(double ini);
    void agregar(const std::int16_t* muestras, std::size_t n);
    std::string terminar();

private:
    void meter(float cuadrado);
    std::size_t quitar_ = 0, poner_ = 0, en_paso_ = 0;
    std::vector<float> paso_;
    std::string bytes_;
};
// The generation of a waveform pack's file name; nothing for any other name.
std::optional<std::int64_t> _gen_ondas(std::string_view nombre);
// The current pack's file name in the folder `ondas` (the highest generation, else generation 1).
std::string _paquete_ondas(const std::filesystem::path& d);
// Appends `datos` to the pack and answers the offset where they start. The caller holds `_ondas`.
std::uint64_t _agregar_ondas(const std::filesystem::path& d, const std::string& paquete, std::string_view datos);
// Rewrites the next generation of the one pack the index slices into, with only its named slices, when its dead
// bytes exceed both thresholds; points the references of `idx` at it. The old pack stays.
void _compactar_ondas(const std::filesystem::path& d, Valor& idx);
// Forgets (sets to null) every slice reference of `idx` that reaches past its pack's end: a pack cut short by a
// power cut must not grow back under a reference and show another clip's waveform. Whether any was dropped.
bool _soltar_rotas(const std::filesystem::path& d, Valor& idx);

// --- Viewer copies ----------------------------------------------------------------------------------------------

// The duration of a probed file: the video stream's, else the container's; 0.0 when neither.
double _dur_video(const Valor& doc);
// Whether `destino` is a complete copy of `ruta` (at least 95 % of its duration; `dur_original`, when given, is
// taken for that duration instead of a probe of `ruta`). Never fails.
bool _proxy_hecho(const std::filesystem::path& destino, const std::string& ruta,
                  std::optional<double> dur_original = std::nullopt);
// Runs the encoder `cmd` with both outputs on /dev/null: its exit code; nothing when `seguir` turned false (asked
// every 0.5 s) and it was killed. Past `limite_s` it is killed and gives -9, a failure. A stop of the whole
// command (its cleanup) kills every live encoder and starts no new one. `archivo`: the open output handed over
// (plataforma::Orden::archivo).
// `errores`, when given, receives the last few KB the encoder wrote on its standard error; `agotado` whether it
// was killed at its time limit.
std::optional<int> _ffmpeg(const std::vector<std::string>& cmd, const std::function<bool()>& seguir,
                           double limite_s, int archivo = -1, std::string* errores = nullptr, bool* agotado = nullptr);
// How a viewer copy ended: made; stopped (`seguir`); failed for the file itself (no picture, no decode, an encode
// that never ends), which another try would not mend; failed in a way that may pass (an I/O error, an encoder
// killed from outside); failed on a full disk or a quota.
enum class Copia { hecha, parada, del_archivo, pasajera, sin_espacio };
// The failure an encoder's exit code (minus the signal for a death by one) and its last error lines tell.
Copia _copia_por_errores(int codigo, const std::string& errores);
// generar_proxy, telling how it ended.
Copia _generar_proxy(const std::string& ruta, const std::filesystem::path& destino, int giro = 0,
                     const std::function<bool()>& seguir = {});
// The encoder's arguments (program first) for one copy of the probed video read from `entrada` (its URL as the
// encoder reaches it: the footage held open, plataforma::Metraje::url_hijo), written into the file handed over as
// plataforma::ARCHIVO_HEREDADO.
std::vector<std::string> _args_proxy(const std::string& entrada, const Valor& doc, int giro);
// Deletes the partials of `proxies` and `ondas` whose writer is dead, that are old, or that name no writer.
void _barrer_parciales(const std::filesystem::path& d);

// The run itself, under `medios.lock` held by the caller.
Valor _ensure_medios(const std::string& data_folder, const std::vector<proyecto::VideoDeMedios>& videos, int workers,
                     const std::function<bool()>& seguir,
                     const std::function<void(std::int64_t, std::int64_t)>& progreso, bool proxies = true,
                     bool reintentar_fallidos = false);

}  // namespace vion::medios
