// soundbench: the pro-audio stage and its results store.
//
// Minimal form: the lists that classify microphone files and the key-phrase store, as project creation and the
// administration commands need them; the audio stage's work completes the module.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/herramientas.h"
#include "speech/dicho.h"

namespace vion::soundbench {

// Audio file endings searched for microphone recordings, in this order.
inline constexpr std::array<std::string_view, 10> EXTENSIONES = {".wav", ".bwf", ".aif", ".aiff", ".mp3",
                                                                 ".m4a", ".aac", ".caf", ".flac", ".ogg"};
// The default frame length in seconds, for a clip whose frame rate is unknown.
inline constexpr double CUADRO_S = 1.0 / 30.0;
// Folder names never searched for audio.
inline constexpr std::array<std::string_view, 8> CARPETAS_DEL_PROGRAMA = {
    "music_candidates", "speech_thumbs", "Vionworks", "voicestand",
    "speech_audio",     "soundbench",    "reacciones_audio", "respaldo"};

// The project's key-phrase file: an object whose `frases` is the list of phrases.
inline constexpr const char* ARCHIVO_FRASES = "frases_clave.json";
// The key phrases a project searches when it declares none, in this order.
inline constexpr std::array<std::string_view, 9> FRASES_POR_DEFECTO = {
    "felicidades",  "felicitaciones", "muchas felicidades", "que sean muy felices", "los queremos mucho",
    "te quiero mucho", "un brindis",  "salud",              "por los novios"};
// Extra phrases the application suggests.
inline constexpr std::array<std::string_view, 3> FRASES_SUGERIDAS = {"mazal tov", "at mekudeshet li", "lejaim"};

// The key phrases in force in the project folder `d`: the list declared in `frases_clave.json` when it exists and
// can be read (a declared empty list stays empty), else the default list; an unreadable file is logged and counts
// as absent.
std::vector<std::string> leer_frases_clave(const std::filesystem::path& d);
// Recomputes the soundbites of every measured recording from the stored measurements and the phrases in force.
// Least form until the audio stage lands: there are no measurements, so there is nothing to recompute.
void solo_soundbites(const std::filesystem::path& d);

// The recordings under `carpeta`, at every depth: regular files (links to files count; links to folders are not
// entered) with one of EXTENSIONES (any case), no hidden names, nothing inside a folder named like one of
// CARPETAS_DEL_PROGRAMA below `carpeta`; sorted by their path components, then the loose-audio filter. Each path is
// `carpeta` as given joined with the file's path inside it. An empty or missing folder gives an empty list.
std::vector<std::filesystem::path> archivos_de_audio(const std::filesystem::path& carpeta);

// Writes `frases_clave.json` in `carpeta` (created when missing): {"frases": [...]} with the phrases trimmed and
// empty ones dropped, indent 2, non-ASCII as it is, through the atomic writer.
void guardar_frases_clave(const std::filesystem::path& carpeta, const std::vector<std::string>& frases);

// Seconds of audio decoded by one ffmpeg run of voz_por_segundo_archivo.
inline constexpr double PIEZA_VOZ_S = 600.0;
// One value per second of the file (ceil of `duracion`): 1.0 where the voice-activity detector hears voice over at
// least half of that second, else 0.0. The audio is decoded by ffmpeg in pieces of PIEZA_VOZ_S (mono 16 kHz), so a
// clip of hours takes bounded memory. Nothing when the file has no audio, a piece cannot be decoded or the
// detector fails.
std::optional<std::vector<double>> voz_por_segundo_archivo(const std::string& ruta, double duracion);

// The longest stretch of a plane or of a speech block without any sound that is left silent (seconds); a longer
// stretch is given camera sound.
inline constexpr double MAX_HUECO_S = 1.0;

// The second of a recording's clock-corrected copy that holds what second `t` of the recording holds: `t` plus what
// the copy's jumps (`sincronia` -> `saltos`, pairs [second of the recording, seconds]) inserted or removed before it,
// divided by the copy's speed factor `factor_copia` (1.0 when missing, null or 0). An instant inside a removed repeat
// lands on the edge of the cut. A malformed jump fails with std::invalid_argument or std::out_of_range.
double segundo_en_copia(const herramientas::Valor& ficha, double t);

// Sample rate of every measurement audio.
inline constexpr int FS = 16000;
// Search radius of the window measurement, seconds.
inline constexpr double BUSQUEDA_S = 5.0;

// The file's sound from `ini` (a negative start counts as 0) for `dur` seconds (none: to the end), one channel of
// float samples at `fs` (16-bit full scale 1.0), decoded by ffmpeg (30 minutes at most). Nothing when ffmpeg cannot
// run, fails or times out (logged at debug level) or gives no samples; never raises.
std::optional<std::vector<float>> pcm(const std::string& ruta, double ini = 0.0, std::optional<double> dur = std::nullopt,
                                      int fs = FS);

// The offset of the excerpt `cam` in the longer excerpt `pro`, where it is expected to begin `off0` seconds in:
// {estado, desfase_s, motivo}. Least form until the frame-accurate measurement lands: it measures nothing and
// answers {"estado": "sin_medir", "desfase_s": null, "motivo": ...}, so that callers take their other path.
herramientas::Valor sincronizar(const std::vector<float>& cam, const std::vector<float>& pro, double off0);

// ---------------------------------------------------------------------------------------------------------------
// The audio results and the microphone pieces of the cut. Least form until the audio stage lands: there are no
// results to read, so nothing replaces a shot's camera sound.
// ---------------------------------------------------------------------------------------------------------------

// Whether a shot of the cut has voice.
using ConVoz = std::function<bool(const herramientas::Valor& plano)>;
// The results file in the project data folder and the versions of it that readers accept (the speech area,
// below this one, keeps the list; this is its name here).
inline constexpr std::string_view ARCHIVO = "soundbench.json";
inline constexpr auto LEIBLES = dicho::LEIBLES;
// The results version this engine writes.
inline constexpr std::int64_t VERSION_ACTUAL = 5;
// The class of a recording with usable speech.
inline constexpr std::string_view CLASE_VOZ = "voz";

// The microphone records of `soundbench.json` in the project data folder: recording path -> record. An empty map
// when the file is missing, of a version readers do not accept, or unreadable (logged).
herramientas::Valor leer_soundbench(const std::filesystem::path& d);
// The take stems (file names without folder and extension) recorded with their own voice microphone, and what that
// microphone said while each take recorded (`duraciones`: take stem -> seconds). Least form: nothing measures the
// recordings' interview sync yet, so no take has one.
std::set<std::string> tomas_con_microfono(const std::filesystem::path& d);
std::map<std::string, std::string> texto_de_tomas_con_microfono(const std::filesystem::path& d,
                                                                const std::map<std::string, double>& duraciones);
// The `version` stored in `soundbench.json` as an integer (a text "5" counts; 0 when it holds none); the current
// version when the file cannot be read.
std::int64_t _version_medida(const std::filesystem::path& d);
// The recordings allowed to replace speech audio: class voice, anchored and finely synchronised (path order).
std::vector<std::string> para_reemplazar(const herramientas::Valor& fichas);
// The placeable recordings. Least form: those of `para_reemplazar`.
std::vector<std::string> audios_usables(const herramientas::Valor& fichas);
// Clip -> position in the recording (`pos_s`) of the clips confirmed one by one (`por_clip` entries with `ok`).
herramientas::Valor clips_sincronizados(const herramientas::Valor& ficha);
// Why a voice recording was not placed: "mic_sin_ubicar", "mic_sin_video" or "mic_sin_confirmar".
std::string codigo_revisar(const herramientas::Valor& ficha);
// Whether results before version 5 placed the recording on its clips by file position.
bool por_posicion(const herramientas::Valor& ficha);
// The pieces of a timeline shot's placement that today's rule still places: the placement, its `otras` and its
// `siguen` (least form: every one of them).
herramientas::Valor piezas_vigentes(const herramientas::Valor& plano, const std::vector<std::string>& usables);
// Recording path -> positions in `timeline` of the voice shots it overlaps but was not placed on. Least form:
// none.
herramientas::Valor planos_sin_micro(const herramientas::Valor& timeline, const herramientas::Valor& fichas,
                                     const ConVoz& con_voz = {});
// The outcome of the microphone recordings for the application: {medido, sincronizados, revisar, sin_voz,
// soundbites}. Least form until the audio stage lands: `medido` tells whether `soundbench.json` holds any
// recording; nothing is synchronised or to review.
herramientas::Valor resumen(const std::filesystem::path& d);
// The shot's 0-based position in `timeline` -> the microphone piece that replaces its camera sound. Empty.
std::map<std::int64_t, herramientas::Valor> reemplazos_de_audio(const herramientas::Valor& timeline,
                                                                const herramientas::Valor& fichas,
                                                                const ConVoz& con_voz = {});
// When the footage is almost all speech, the test of voice in a shot; else none (an empty function). None.
ConVoz voz_sin_musica(const std::filesystem::path& d);
// Measures every (microphone, voice shot) pair of `timeline` never measured before into the audio results; the
// number of pairs measured. Least form until voice-shot completion lands: nothing is measured, 0.
std::int64_t completar_planos_de_voz(const std::filesystem::path& d, const herramientas::Valor& timeline,
                                     const ConVoz& con_voz = {});
// Places the pieces of hand-marked speeches `registros` without a placement of their own from a measured
// neighbour of the same record, stored in the audio results. Least form: nothing.
void heredar_de_vecinos(const std::filesystem::path& d, const herramientas::Valor& registros);

// ---------------------------------------------------------------------------------------------------------------
// The microphone stage of the analysis. Least form until the stage driver lands: it measures nothing and says so.
// ---------------------------------------------------------------------------------------------------------------

// The clips that may become voice shots; none: every clip.
using ClipsDeVoz = std::optional<std::set<std::string>>;
// The closing phase of a deferred measurement: measures the new clips of `voz`, prepares the copies and saves.
using Cierre = std::function<void(const ClipsDeVoz& voz)>;

// The speech transcriber of the stage. Least form: an empty stand-in that names its model.
struct Transcriptor {
    std::string modelo = "base";
};
Transcriptor _transcriptor(const std::string& modelo = "base");

// The stage over the microphone folder `carpeta` for the project folder `d`: the result and, with `diferir`, its
// closing phase (empty otherwise). Failures are raised; in this form it always fails with
// "medición de micrófonos no disponible todavía".
std::pair<herramientas::Valor, Cierre> procesar(const std::filesystem::path& carpeta, const std::filesystem::path& d,
                                                const Transcriptor& transcriptor, const std::string& modelo = "base",
                                                bool rehacer = false, bool diferir = false);

// The clips that may become voice shots, or none when the analysis or its transcripts are missing (then every
// clip is measured). Least form: none.
ClipsDeVoz clips_de_voz(const std::filesystem::path& d, bool con_habla = true);

}  // namespace vion::soundbench
