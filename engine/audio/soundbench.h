// soundbench: the pro-audio stage and its results store.
//
// The tunables, the stage's measurement work, the results store and its readers.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/herramientas.h"
#include "speech/dicho.h"

namespace vion::transcriptor {
class Modelo;
}

namespace vion::soundbench {

// ---------------------------------------------------------------------------------------------------------------
// Tunables of the stage, grouped by their main user. Other engine modules read them by name.
// ---------------------------------------------------------------------------------------------------------------

// Across the module.
inline constexpr int FS = 16000;                        // sample rate (Hz) of every measurement decode, mono float
inline constexpr double CUADRO_S = 0.03333333333333333;  // one video frame (1/30 s): the unit of frame accuracy
inline constexpr std::string_view CLASE_VOZ = "voz";
inline constexpr std::string_view CLASE_SIN_VOZ = "sin_voz";
inline constexpr std::string_view CLASE_VACIO = "vacio";

// The results file, the stage's output folder, the recogniser's pool and its memory.
inline constexpr std::string_view ARCHIVO_RESULTADOS = "soundbench.json";
inline constexpr std::int64_t VERSION_RESULTADOS = 5;
// The readable versions (the speech area, below this one, keeps the list).
inline constexpr auto LEIBLES = dicho::LEIBLES;
inline constexpr int RESPALDOS_AUDIO = 5;  // timestamped backups kept in `respaldo`
inline constexpr std::string_view CARPETA_SALIDA = "soundbench";
// Inside it, the stretches of microphone files that the timelines play put on their clips' frames.
inline constexpr std::string_view CARPETA_AL_CUADRO = "al_cuadro";
inline constexpr int SEMILLA_WHISPER = 0;
// The fields of one transcription request, in the order a request key holds them.
inline constexpr std::array<std::string_view, 5> ARGS = {"ruta", "ini", "dur", "con_segmentos", "idioma"};
inline constexpr std::string_view ARCHIVO_TRANSCRIPCIONES = "transcripciones.json";

// Key phrases and moments, the outcome summary and the comparison.
inline constexpr std::string_view ARCHIVO_FRASES = "frases_clave.json";
inline constexpr std::array<std::string_view, 9> FRASES_POR_DEFECTO = {
    "felicidades",     "felicitaciones", "muchas felicidades", "que sean muy felices", "los queremos mucho",
    "te quiero mucho", "un brindis",     "salud",              "por los novios"};
// The starting phrases, then three more the application suggests.
inline constexpr std::array<std::string_view, 12> FRASES_SUGERIDAS = [] {
    std::array<std::string_view, 12> r{};
    std::size_t i = 0;
    for (auto f : FRASES_POR_DEFECTO) r[i++] = f;
    for (auto f : {"mazal tov", "at mekudeshet li", "lejaim"}) r[i++] = f;
    return r;
}();
inline constexpr std::array<std::string_view, 8> MARCAS_DE_RISA = {"jaja", "jajaja", "jeje",  "jiji",
                                                                   "haha", "hahaha", "risas", "laughter"};
inline constexpr double ANTES_S = 1.0;
inline constexpr double DESPUES_S = 3.0;
// The modes of a frame-accurate verdict that one camera reached through a confirmation.
inline constexpr std::array<std::string_view, 2> UNA_TOMA = {"entrevista", "confirmado"};
// Level of a synchronisation state; a state not listed (and none) ranks 0.
inline constexpr std::array<std::pair<std::string_view, int>, 5> NIVEL_SINCRONIA = {
    {{"fino", 2}, {"aproximado", 1}, {"sin_medir", 0}, {"sin_anclar", 0}, {"-", 0}}};

// Synchronisation of all files, the interview test, per-clip verdicts, the envelope delay.
inline constexpr double FRACCION_ENTREVISTA = 0.7;
// A camera file that starts within this of where the camera's previous file ends goes on with its take (recording
// times hold whole seconds).
inline constexpr double TOL_TOMA_SEGUIDA_S = 1.5;
// The most files of such a take tried for a recorder's line.
inline constexpr int MAX_ARCHIVOS_TOMA = 8;
inline constexpr double MAX_ARCHIVO_UNICO_S = 300.0;
inline constexpr double MIN_ACUERDO_CLIP = 0.8;
inline constexpr double TOL_ENV_CLIP_S = CUADRO_S;  // one frame
// How far a camera's voice envelope may lag the recorder's at a right position: reverberation smears a far
// microphone's envelope late, never early (20 to 40 ms measured from 0.7 to 3 s of reverberation); the leading
// side keeps TOL_ENV_CLIP_S. A wrong lock lands hundreds of milliseconds away.
inline constexpr double TOL_ENV_REVERB_S = 0.1;
inline constexpr double MARGEN_TOMA_S = 0.5;

// The measurement core.
inline constexpr double VENTANA_S = 20.0;
inline constexpr double VENTANA_MINIMA_S = 5.0;
inline constexpr double PASO_S = 10.0;
inline constexpr double BUSQUEDA_S = 5.0;
inline constexpr int MIN_VENTANAS = 5;
// A clip measured at a drift already known (its recording's line, or another file of its recorder) is placed by
// its offset alone, which this many clear windows that agree hold up.
inline constexpr int MIN_VENTANAS_A_DERIVA = 3;
inline constexpr double MIN_FRACCION_IN = 0.5;
// A line is fine only to the millisecond the cut is placed to (a line through two talkers' windows 9 ms apart fits
// with a residual of 4 ms).
inline constexpr double MAX_RESIDUO_S = 0.001;
inline constexpr double MAX_RESIDUO_CONFIRMABLE_S = 0.01;
inline constexpr double MAX_DISPERSION_S = 0.01;
inline constexpr double MAX_DERIVA_PPM = 200.0;
// A drift past a crystal's that the recorder's own sound shows, on a line that closes to the millisecond, is taken
// up to this (a recorder's clock far off, still far short of a mis-set sample rate: 44.1 against 48 kHz is 8.8 %).
// Past it the line is measured all the same, up to MAX_DERIVA_LEIDA_PPM, so that the user is told the figure.
inline constexpr double MAX_DERIVA_SONIDO_PPM = 1000.0;
// Seconds a recording's copy at the cameras' clock holds beyond the first and the last second the cameras cover.
inline constexpr double MANGO_COPIA_S = 30.0;
inline constexpr double MAX_DERIVA_LEIDA_PPM = 20000.0;
inline constexpr double MIN_NITIDEZ = 8.0;
// Another talker a recorder hears through the room: its windows lie within MAX_OTRA_VOZ_S of the recorder's own
// voice's line (a path some metres longer), TOL_VOZ_PROPIA_S the spread of that line's windows, and the recorder
// hears it at least MIN_VOZ_PROPIA_DB under its own voice.
inline constexpr double MAX_OTRA_VOZ_S = 0.03;
inline constexpr double TOL_VOZ_PROPIA_S = 0.001;
inline constexpr double MIN_VOZ_PROPIA_DB = 10.0;
// Two lines of one recording whose drifts differ by more than this contradict each other (cameras' own clocks
// differ by a few tens of ppm at most): the one with the larger residual is not fine.
inline constexpr double MAX_DESACUERDO_DERIVA_PPM = 50.0;
inline constexpr double SEPARACION_PICO_S = 0.15;
// A far camera in a hall hears the loudspeakers 40-70 ms after the talker, often as loud: a peak this strong
// (of the highest) lying up to MAX_TARDIO_S later in the recorder, and at least MIN_TARDIO_S after it, is the
// direct sound, since the camera hears every other path later than that one.
inline constexpr double MAX_TARDIO_S = 0.1;
inline constexpr double MIN_TARDIO_S = 0.005;
inline constexpr double MIN_PICO_TARDIO = 0.6;
inline constexpr double MAX_SEGUNDO_PICO = 0.6;
inline constexpr int MIN_VENTANAS_SOLO = 20;
inline constexpr double MAX_RESIDUO_SOLO_S = 0.002;
inline constexpr double MIN_FRACCION_IN_SOLO = 0.9;
inline constexpr double MAX_DIF_MITADES_S = 0.01;
inline constexpr double MAX_DIF_CLIP_S = 0.01;
inline constexpr double MIN_NITIDEZ_TOMA = 15.0;
inline constexpr double MAX_DIF_METODOS_S = 0.002;
inline constexpr double MIN_TOMA_S = 10.0;
inline constexpr double MAX_TOMA_S = 180.0;
inline constexpr double TOL_MISMO_SALTO_S = 2.0;
inline constexpr double MIN_CLIP_PROPIO_S = 10.0;
inline constexpr double TOL_VENTANAS_CLIP = CUADRO_S / 2;  // half a frame
// The most a clip's position may be uncertain by its windows' scatter (the standard error of their level) and count
// as measured: a piece placed by it is to play within a millisecond of the picture.
inline constexpr double TOL_PRECISION_CLIP_S = 0.001;
inline constexpr std::int64_t MAX_CACHE_CAMARAS = 1073741824;  // bytes of decoded camera audio kept (1 GiB)
inline constexpr double BUSQUEDA_CLIP_S = 30.0;
inline constexpr double MAX_BUSQUEDA_CLIP_S = 120.0;
inline constexpr double MIN_SALTO_S = 0.1;
inline constexpr double MAX_SALTO_S = 2.0;
inline constexpr double MIN_NITIDEZ_BORDE = 15.0;
inline constexpr int MIN_VENTANAS_TRAMO = 3;
inline constexpr double VENTANA_BORDE_S = 1.0;
inline constexpr double PASO_BORDE_S = 0.1;
inline constexpr double VENTANA_FINA_S = 10.0;
inline constexpr double MIN_TRAMO_DERIVA_S = 120.0;

// Listening and day anchoring.
inline constexpr double MIN_DURACION_S = 20.0;
inline constexpr double MIN_NIVEL_DB = -45.0;
inline constexpr double ACTIVIDAD_PARA_TRANSCRIBIR = 0.02;
inline constexpr double VAD_PARA_TRANSCRIBIR = 0.2;
inline constexpr double MIN_CONFIANZA_IDIOMA = 0.5;
inline constexpr double MIN_CALIDAD_TEXTO = 0.5;
inline constexpr double VECES_SOBRE_MEDIANA = 3.0;
inline constexpr double TRAMO_ACTIVIDAD_S = 0.02;
// The stretch a long recording is judged on: its loudest and its busiest, so that a short speech in hours of
// silence is heard where it is rather than averaged away.
inline constexpr double TRAMO_CLASE_S = 60.0;
// Audio file endings (compared in lower case) of the recordings the stage lists.
inline constexpr std::array<std::string_view, 10> EXTENSIONES = {".wav", ".bwf", ".aif", ".aiff", ".mp3",
                                                                 ".m4a", ".aac", ".caf", ".flac", ".ogg"};
inline constexpr int SR_HUELLA = 50;
// Folders the program writes: nothing below them is one of the user's recordings (only membership counts).
inline constexpr std::array<std::string_view, 8> CARPETAS_DEL_PROGRAMA = {
    "music_candidates", "speech_thumbs", "Vionworks", "voicestand",
    "speech_audio",     "soundbench",    "reacciones_audio", "respaldo"};
inline constexpr double TOL_CONSENSO_S = 5.0;
inline constexpr double TOL_DISPOSITIVO_S = 120.0;
// Tolerance per anchoring method: the larger of its entry (0.0 without one) and the general one.
inline constexpr std::array<std::pair<std::string_view, double>, 1> TOLERANCIAS = {{{"dispositivo", TOL_DISPOSITIVO_S}}};
inline constexpr int MIN_COHERENTES = 4;
inline constexpr double TOL_COHERENCIA_S = 3.0;
inline constexpr int NGRAMA = 3;
inline constexpr double MIN_NCC_EVENTO = 0.55;
inline constexpr double MIN_MARGEN_EVENTO = 2.5;
inline constexpr double MIN_NCC_CLIP = 0.7;
inline constexpr double PLANTILLA_S = 120.0;
inline constexpr double HUECO_MAX_S = 600.0;
inline constexpr std::int64_t MAX_TRAZO_BYTES = 104857600;  // largest day trace built (100 MiB)
inline constexpr int MIN_CLIPS_ANCLA = 5;
inline constexpr double TOL_CLIPS_S = 1.5;
inline constexpr double MIN_CLIP_ANCLA_S = 8.0;
inline constexpr int MAX_CLIPS_ANCLA = 150;
inline constexpr int SR_GCC = 4000;
inline constexpr std::array<double, 2> BANDA_GCC = {200.0, 1900.0};
inline constexpr double MIN_NITIDEZ_VOTO = 12.0;
inline constexpr int MIN_VOTOS_GCC = 3;
inline constexpr double MIN_NITIDEZ_UNICO = 30.0;
inline constexpr int VOTOS_SUFICIENTES = 8;
inline constexpr int MAX_CLIPS_GCC = 40;
inline constexpr double MAX_CLIP_GCC_S = 120.0;

// Chains, backup twins, corrected copies.
// Half a millisecond: what a recording played as it is may drift over its length and still sound within a
// millisecond of the picture everywhere, the measurement's own error included.
inline constexpr double MAX_DERIVA_SIN_COPIA_S = 0.0005;
// How far from a frame of the timeline a piece's sound may fall before the timeline plays it from a stretch of its
// file put on that frame (seconds): the measurement's own error and a drift's rest stay within the millisecond.
inline constexpr double MAX_RESTO_CUADRO_S = 0.0002;
inline constexpr double TOL_CONTINUIDAD_S = 3.0;
inline constexpr double TOL_CORTE_S = 0.5;
inline constexpr int VENTANAS_RECORTE = 3;
inline constexpr int MUESTRAS_SEGUIDAS_RECORTE = 3;

// Placement on the cut.
// The longest stretch (s) at a shot's edge a microphone piece may leave uncovered (it plays silence).
inline constexpr double MAX_HUECO_S = 1.0;
// No signal: a recorder whose input went dead (a muted input, a lost transmitter, a file padded with zeros) reads
// below one 16-bit step for a while; its piece plays the camera's sound there instead.
inline constexpr double MAX_SIN_SENAL_DB = -90.0;
inline constexpr double MIN_SIN_SENAL_S = 0.5;
inline constexpr double TOL_UNION_S = 0.05;
// A recorder's own split continues sample by sample: two positions measured apart that meet this closely are one
// (each part is measured around its own middle, which a recorder's drift moves a few ms in a long clip).
inline constexpr double TOL_CONTINUA_S = 0.005;
inline constexpr double MIN_HABLA_SIN_MUSICA = 0.6;
inline constexpr double MIN_VOZ_PLANO = 0.3;
inline constexpr std::array<std::string_view, 6> PALABRAS_CON_MUSICA = {"danc",     "party", "reception",
                                                                        "floor",    "baile", "fiesta"};
inline constexpr double MIN_PARCIAL_S = 10.0;
inline constexpr double MIN_TRAMO_CAMARA_S = 2.0;
inline constexpr double MAX_AJUSTE_CAMARA_DB = 12.0;
inline constexpr double MAX_SUBIDA_CAMARA_DB = 6.0;
inline constexpr double MAX_PICO_RELLENO_DB = -1.0;
inline constexpr double MAX_RECORTES_MIN = 2.0;
// Two recordings whose voice over what else they hear (in the shot itself, `cercanias`; where a shot's recordings
// cannot be read there, over the whole file, `voz_sobre_resto_db`, else over their tone, `voz_sobre_tono_db`) lies
// within this are equally close to it.
inline constexpr double TOL_CERCANIA_DB = 6.0;
// How far from a speech's phrases a recording's other sound still counts as what it hears beside the voice, and
// the least its voice over that reads (also for a recording with no phrase of its own).
inline constexpr double VECINDAD_RESTO_S = 8.0;
inline constexpr double MIN_VOZ_SOBRE_RESTO_DB = -30.0;
// A shot's own closeness (`cercanias`): the sound read either side of it, and the least of voice and of the rest a
// mark of where the voice is must leave.
inline constexpr double MARGEN_CERCANIA_S = 4.0;
inline constexpr double MIN_CERCANIA_S = 1.0;
// Equally close microphones on several voices (each speaker's own lavalier): each tenth of a second, the one whose
// level stands at least MARGEN_TURNO_DB over every other's (each over its recording's level where its voice is not,
// `nivel_resto_db`), and at least MIN_VOZ_TURNO_DB over it, is on the one who speaks (where another has no sound
// there, only within MARGEN_TURNO_DB of its own voice's level); a turn holds at least MIN_TURNO_S of such moments.
// What a turn's microphone does not hold plays from the other recordings before the other speakers' microphones.
inline constexpr double CUADRO_TURNO_S = 0.1;
inline constexpr double MIN_VOZ_TURNO_DB = 6.0;
inline constexpr double MARGEN_TURNO_DB = 10.0;
inline constexpr double MIN_TURNO_S = 0.5;

// Voice-shot completion and the short-piece rules.
inline constexpr double HEREDADO_RADIO_S = 1.05;
inline constexpr double VENTANA_UNICA_S = 2.0;
inline constexpr double MIN_PEDAZO_CORTO_S = 2.0;
inline constexpr int MIN_VENTANAS_CORTO = 3;
inline constexpr double ANCHO_CORTO_S = 20.0;
using Banda = std::array<double, 2>;
inline constexpr std::array<Banda, 3> BANDAS_CORTO = {{{200.0, 900.0}, {900.0, 1900.0}, {1900.0, 3800.0}}};
inline constexpr int REGLA_HEREDADO = 2;
inline constexpr double MAX_CORTO_GENERAL_S = 60.0;
// A floating-point sum in this order: 51.05.
inline constexpr double LEER_CORTO_S = (BUSQUEDA_CLIP_S + ANCHO_CORTO_S) + HEREDADO_RADIO_S;
inline constexpr int REGLA_CORTO = 1;
inline constexpr int MIN_VENTANAS_BORDE = 3;
inline constexpr double MIN_NITIDEZ_BUSCAR = MIN_NITIDEZ;
inline constexpr double TROZO_BUSCAR_S = 600.0;
inline constexpr int REGLA_SONIDO = 1;
inline constexpr auto BANDAS_RESPALDO = BANDAS_CORTO;
inline constexpr std::array<Banda, 4> BANDAS_ONSET = {
    {{300.0, 700.0}, {700.0, 1500.0}, {1500.0, 2500.0}, {2500.0, 3800.0}}};
inline constexpr int MAX_VENTANAS_RESPALDO = 24;

// The disk has no room for a copy at the camera's clock rate: the recording is not placed and its record says why
// (`copia_fallo`).
class SinEspacioCopia : public std::exception {
public:
    SinEspacioCopia() = default;
    // `ruta`: the source recording, as text.
    explicit SinEspacioCopia(std::string ruta);
    const char* what() const noexcept override { return "sin espacio para la copia corregida"; }
    const std::string& ruta() const noexcept { return ruta_; }

private:
    std::string ruta_;
};

// Why a copy at the camera's clock rate was not made, as its record's `copia_fallo` keeps it: no room on the disk,
// longer than a WAV can hold, the source decoding shorter than it was measured, a source that does not read, or a
// write that failed. Any of them leaves the recording unplaced, and the next run prepares the copy again.
inline constexpr const char* FALLO_SIN_ESPACIO = "sin_espacio";
// Why a camera's line has no window to stand on.
inline constexpr const char* SIN_PICO_COMUN =
    "ninguna ventana tiene un pico de correlación: el audio no tiene voz en común con la cámara";
inline constexpr const char* FALLO_TAMANO = "tamano";
inline constexpr const char* FALLO_CORTA = "corta";
inline constexpr const char* FALLO_LECTURA = "lectura";
inline constexpr const char* FALLO_ESCRITURA = "escritura";
// The reason of a `copia_fallo` as a sentence of the stage's lines.
std::string texto_de_fallo(const std::string& motivo);

// The key phrases in force in the project folder `d`: the list declared in `frases_clave.json` (each element as text,
// trimmed, empty ones dropped; a missing, null, false, 0 or empty `frases` is an empty list) when the file exists,
// else the default list; a file that is not JSON, not an object or whose `frases` is some other value is logged
// ("frases_clave.json ilegible: ...") and gives the default list.
std::vector<std::string> leer_frases_clave(const std::filesystem::path& d);
// The phrases of a text typed by the user: split at commas, semicolons and line breaks, each trimmed, empty ones
// dropped.
std::vector<std::string> _partir_frases(const std::string& texto);
// A key moment of a recording: its second and what happens there.
using Momento = std::pair<double, std::string>;
// Where a transcript segment ([[start, text]]) says one of `frases` (compared as _tokens words, consecutive, inside
// one segment): (segment start, the phrase's words joined by one space), distinct, by time then text.
std::vector<Momento> momentos_por_frase(const herramientas::Valor& segmentos, const std::vector<std::string>& frases);
// Where a segment holds a laugh (a word containing one of MARCAS_DE_RISA): (segment start, "risa"), distinct, by time.
std::vector<Momento> momentos_por_risa(const herramientas::Valor& segmentos);
// The audience reactions heard in the recording `ruta`, reported by the reaction detector (path -> list of events
// {start, kind, ...}) that the command line's wiring puts here; unset, the detector is missing.
using Reacciones = std::function<herramientas::Valor(const std::string& ruta)>;
void poner_reacciones(Reacciones r);
// (event start, kind) by time then kind, duplicates kept; a missing or failing detector gives none (a debug line).
std::vector<Momento> momentos_por_reaccion(const std::string& ruta);
// The soundbites of one recording: [{inicio, fin, que, por}] from every phrase, laugh and reaction moment, `antes`
// before to `despues` after it (cut at 0 and at `duracion_s` unless it is 0), pieces under 0.3 s dropped, a piece
// starting before the previous one ends merged into it.
herramientas::Valor soundbites_de_archivo(const herramientas::Valor& segmentos, const std::string& ruta,
                                          const std::vector<std::string>& frases, double duracion_s,
                                          double antes = ANTES_S, double despues = DESPUES_S);
// The same with the recording's reaction moments already found (momentos_por_reaccion's).
herramientas::Valor soundbites_con_reacciones(const herramientas::Valor& segmentos, std::vector<Momento> reacciones,
                                              const std::vector<std::string>& frases, double duracion_s,
                                              double antes = ANTES_S, double despues = DESPUES_S);
// Recomputes the soundbites of every measured recording (but the empty ones) from the stored transcripts and the
// phrases in force, and saves them under the stored measurement's folder and version; the records as saved. Without
// results, a notice and an empty map, nothing written.
herramientas::Valor solo_soundbites(const std::filesystem::path& d);

// The recordings under `carpeta`, at every depth: regular files (links to files count; links to folders are not
// entered) with one of EXTENSIONES (any case), no hidden names, nothing inside a folder named like one of
// CARPETAS_DEL_PROGRAMA below `carpeta`; sorted by their path components, then the loose-audio filter. Each path is
// `carpeta` as given joined with the file's path inside it. The loose audio list registered for exactly `carpeta`
// adds its files outside it (canonical paths, sorted in with the rest) that have such a name and are regular
// files of no registered camera (`solo::en_camara`). A missing folder gives an empty list.
std::vector<std::filesystem::path> archivos_de_audio(const std::filesystem::path& carpeta);

// Writes `frases_clave.json` in `carpeta` (created when missing): {"frases": [...]} with the phrases trimmed and
// empty ones dropped, indent 2, non-ASCII as it is, through the atomic writer.
void guardar_frases_clave(const std::filesystem::path& carpeta, const std::vector<std::string>& frases);

// Voice per second of a whole file of `dur_s` seconds (1.0 for every second the voice-activity detector hears
// speech in, from a span's first second through its last): decoded in pieces of `tramo_s` seconds so that a clip of
// hours is never held whole; floor(`dur_s`) + 1 entries at most. None when a piece decodes to nothing (a duration
// that overstates the file by a piece) or there is no detector; a detector error reaches the caller.
std::optional<std::vector<double>> voz_por_segundo_archivo(const std::string& ruta, double dur_s, double tramo_s = 600.0,
                                                           int fs = FS);

// The second of a recording's clock-corrected copy that holds what second `t` of the recording holds: `t` plus what
// the copy's jumps (`sincronia` -> `saltos`, pairs [second of the recording, seconds]) inserted or removed before it,
// divided by the copy's speed factor `factor_copia` (1.0 when missing, null or 0), plus the silence `cabeza_copia_s`
// the copy starts with (0 when missing). An instant inside a removed repeat
// lands on the edge of the cut. A malformed jump fails with std::invalid_argument or std::out_of_range.
double segundo_en_copia(const herramientas::Valor& ficha, double t);
// How far the jumps `saltos` ([[second of the recording, seconds]]) move source second `t_orig` in the copy before
// the change of rhythm: the sum of every jump at or before it, whatever its sign (null: none). A malformed jump
// fails as segundo_en_copia does.
double corrido_por_saltos(const herramientas::Valor& saltos, double t_orig);
// Clip -> the second of the copy where second 0 of each clip confirmed one by one falls (in `por_clip` order): its
// `pos_s` moved by the jumps at or before the middle of its first segment (plain sum), over `factor_copia`, plus
// `cabeza_copia_s`.
herramientas::Valor posiciones_en_copia(const herramientas::Valor& ficha);
// The seconds of silence a record's copy starts with (`cabeza_copia_s`; 0 when missing).
double cabeza_de(const herramientas::Valor& ficha);

// The clock-corrected copy of `origen` at `destino` (mono at the source's rate, lost audio `saltos` filled
// with silence and repeats dropped, resampled so that it runs at the camera clock): `destino` once written whole,
// `origen` itself when a mono PCM WAV without jumps drifts at most MAX_DERIVA_SIN_COPIA_S over `dur_s`, nothing when
// no copy could be made (the previous file at `destino` stays; `motivo`, when given, gets one of the FALLO_
// reasons).
// SinEspacioCopia, after its notice, when the disk lacks room before the copy starts; a folder that cannot be made
// or a free space that cannot be read reaches the caller.
// With `tramo` (seconds [desde, hasta) of the source, no jumps) the copy holds only that stretch, its second 0 the
// source's second `desde`. The copy keeps the source's bit depth (16 or 24 bits; 24 when the source's is unknown or
// deeper).
std::optional<std::filesystem::path> preparar_audio_corregido(const std::filesystem::path& origen,
                                                              const std::filesystem::path& destino, double deriva_ppm,
                                                              double dur_s = 0.0,
                                                              const herramientas::Valor& saltos = herramientas::Valor(),
                                                              std::string* motivo = nullptr,
                                                              std::optional<std::pair<double, double>> tramo = {});
// The seconds of the recording a record's copy holds, [desde, hasta) (`tramo_copia_s`): the whole recording
// ([0, `duracion_s`]) when the copy is all of it.
std::pair<double, double> tramo_de_copia(const herramientas::Valor& ficha);
// A file of the sound of the WAV `origen` (PCM or float, its format kept byte for byte) in which `origen`'s second
// `segundo` falls on a frame at `fps` frames a second, to half a sample: an editor's timeline places audio by whole
// frames, so a piece whose clip starts between two frames of the file would play up to half a frame off, and the
// clips of other cameras, rates or fractions of a frame need other grids. It holds `origen`'s seconds `desde` to
// `hasta` (within the file; when `desde` is under a frame, the fraction of a frame before the file's start is
// silence), in `carpeta` as "<origen's stem>_<etiqueta, letters and digits only>_<6 hex>.wav", made once and used
// again while it is newer than `origen`. Its second s holds `origen`'s second s + `adelanto_s`. None when `origen`
// is no such WAV, the stretch is empty or the file cannot be written.
struct EnCuadro {
    std::filesystem::path archivo;
    double adelanto_s = 0.0;
};
// How far from a frame `origen`'s second `segundo` lies in the stretch copia_al_cuadro makes of it (what its start
// in whole samples leaves, half a sample at most; + : the frame plays the file later than the instant); none when
// `origen` is no WAV such a stretch can be made of.
std::optional<double> resto_al_cuadro(const std::filesystem::path& origen, double segundo, double fps);
std::optional<EnCuadro> copia_al_cuadro(const std::filesystem::path& origen, const std::filesystem::path& carpeta,
                                        double segundo, double fps, double desde, double hasta,
                                        const std::string& etiqueta = "");
// The copies of `carpeta` that copia_al_cuadro made (by the name it gives them; any other file is none) that the
// timeline text `xml` plays, by file name.
std::set<std::string> copias_citadas(const std::filesystem::path& carpeta, std::string_view xml);
// Removes from `carpeta` each copy copia_al_cuadro made that is not among `quedan` (file names) and, when
// `hechas_hasta` is set, was changed after it (one made before may be played by a timeline nothing lists); the
// names removed. Never a link, a folder or a file of another name; a folder that does not read removes nothing.
std::vector<std::string> podar_al_cuadro(const std::filesystem::path& carpeta, const std::set<std::string>& quedan,
                                         std::optional<std::filesystem::file_time_type> hechas_hasta = std::nullopt);
// The file name of a recording's copy: STEM_corregido.wav, or STEM_<6 hex of the SHA-1 of its path>_corregido.wav
// when more than one path of `todas` (a list, or a map by its keys) has its stem, ignoring case.
std::string nombre_copia(const std::string& ruta, const herramientas::Valor& todas);
// Writes into `salida` the copy of every record of `fichas` that goes to the cut or has clips confirmed one by one
// (with `voz`, only those with a confirmed clip in it), keeps `audio_corregido`, `factor_copia` and `copia_fallo`
// up to date (names judged against `todas`, else `fichas`) and logs each replacing file and each failed copy with
// its reason. Returns para_reemplazar's list of `fichas` less the records whose copy failed.
std::vector<std::string> preparar_copias(herramientas::Valor& fichas, const std::filesystem::path& salida,
                                         const std::optional<std::set<std::string>>& voz = std::nullopt,
                                         const herramientas::Valor& todas = herramientas::Valor());

// The file's sound from `ini` (a negative start counts as 0) for `dur` seconds (none: to the end), one channel of
// float samples at `fs` (16-bit full scale 1.0), decoded by ffmpeg (30 minutes at most) as its output arrives. What
// ffmpeg wrote before failing is the sound (a recording with a damaged tail keeps what precedes the damage).
// Nothing when ffmpeg cannot start or times out (logged at debug level) or gives no samples; never raises.
std::optional<std::vector<float>> pcm(const std::string& ruta, double ini = 0.0, std::optional<double> dur = std::nullopt,
                                      int fs = FS);

// ---------------------------------------------------------------------------------------------------------------
// The audio results and the microphone pieces of the cut.
// ---------------------------------------------------------------------------------------------------------------

// Whether a shot of the cut has voice.
using ConVoz = std::function<bool(const herramientas::Valor& plano)>;

// The microphone records of `soundbench.json` in the project data folder: recording path -> record. An empty map
// when the file is missing, of a version readers do not accept, or unreadable (logged; a top level that is not an
// object counts as unreadable).
herramientas::Valor leer_soundbench(const std::filesystem::path& d);
// The take keys (clave_de_clip; match a path with clave_nombra) recorded with their own voice microphone: the `camaras`
// of every voice recording synchronised "fino" in mode "entrevista".
std::set<std::string> tomas_con_microfono(const std::filesystem::path& d);
// What each such take's own microphone said while it recorded (`duraciones`: take stem -> seconds): the phrases of
// the recording starting inside [pos_s, pos_s + length), joined by spaces; the longest text wins, the later one on
// equal length.
std::map<std::string, std::string> texto_de_tomas_con_microfono(const std::filesystem::path& d,
                                                                const std::map<std::string, double>& duraciones);
// The transcripts with what voice recordings placed to the frame heard in each clip they hold: at each moment the
// recording whose voice stands farthest over what else it hears answers, its phrases (their words in proportion to
// the time kept) standing only where it hears a voice; the camera's own phrases stay where no recording holds the
// clip; such a record is marked `voz_de_grabacion` true. `transcripts` itself when there are none, or no transcripts
// at all.
herramientas::Valor transcripciones_de_cerca(const std::filesystem::path& d, const herramientas::Valor& fa,
                                             const herramientas::Valor& transcripts);
// The `version` stored in `soundbench.json` as an integer (a text "5" counts; 0 when it holds none); the current
// version when the file cannot be read.
std::int64_t _version_medida(const std::filesystem::path& d);

// Every save of `soundbench.json` and every re-read-merge-save of it runs inside one of these scopes: a process
// mutex, then an flock of `soundbench.json.lock` beside the file (the data folder is created when missing). It is
// re-entrant inside one process (the flock is taken at the outermost entry), so a save runs inside a caller's
// scope. Never hold it across a measurement; readers take no lock.
class BloqueoResultados {
public:
    explicit BloqueoResultados(const std::filesystem::path& carpeta_datos);
    ~BloqueoResultados();
    BloqueoResultados(const BloqueoResultados&) = delete;
    BloqueoResultados& operator=(const BloqueoResultados&) = delete;

private:
    std::string clave_;
};

// Writes `soundbench.json` in `carpeta_datos` (created when missing) under its lock: {version, carpeta_audio (null
// when none or empty), parcial (only when true), archivos}, indent 2, non-ASCII as it is, through the atomic writer.
// The previous file is first copied to `respaldo/soundbench.<UTC %Y%m%d-%H%M%S>Z-<sequence>.json` (the sequence
// counts every backup of the folder, so names never repeat and sort in write order, after the older local-time
// names) and the backups pruned to RESPALDOS_AUDIO (the first failed deletion ends the pruning); a failing backup
// is only logged. The file's path.
std::filesystem::path guardar_soundbench(const std::filesystem::path& carpeta_datos, const herramientas::Valor& fichas,
                                         const std::optional<std::string>& carpeta_audio = std::nullopt,
                                         std::int64_t version = VERSION_RESULTADOS, bool parcial = false);
// The stored `carpeta_audio`; none when it is null or the file is missing or cannot be read.
std::optional<std::string> carpeta_medida(const std::filesystem::path& carpeta_datos);
// The stored `version` when it is an integer, else -1.
std::int64_t version_guardada(const std::filesystem::path& carpeta_datos);
// The `archivos` of the newest dated backup (no version test); an empty map when there is none or it cannot be
// read (older backups are not tried).
herramientas::Valor ultimo_respaldo(const std::filesystem::path& carpeta_datos);

// The stored records when an earlier measurement still holds for `carpeta_audio` (compared as exact text) and the
// exact same recordings: a complete (not `parcial`) version 4 or 5 file, every record classed, no clip entry
// `pendiente`, at version 4 no record placed by position, and the keys equal to what `archivos_de_audio` lists now.
// Otherwise an empty map. Only reads; an error of the folder listing reaches the caller.
herramientas::Valor ya_medido(const std::filesystem::path& carpeta_datos, const std::string& carpeta_audio);

// The rank of a synchronisation state in NIVEL_SINCRONIA; 0 for any other state.
int nivel_sincronia(std::string_view estado);
// How each recording's synchronisation changed between two `archivos` maps: {mejoraron, empeoraron: [path, state
// before, state now] in key order, iguales: count, nuevos, perdidos: sorted paths}.
herramientas::Valor comparar_mediciones(const herramientas::Valor& antes, const herramientas::Valor& ahora);
// The recordings allowed to replace speech audio: class voice, anchored and finely synchronised (path order).
std::vector<std::string> para_reemplazar(const herramientas::Valor& fichas);
// The one verdict every screen tells of a recording: "al_cuadro" (a voice recording whose sync is "fino"),
// "por_clip" (its sync not fino, yet some clips measured on their own placed it), "sin_voz" (not a voice
// recording), or "no" (a voice recording not placed).
std::string veredicto_de_archivo(const herramientas::Valor& ficha);

// One microphone file that may be placed on the cut (or, in the approximate list, that the day anchoring places).
struct Usable {
    std::optional<double> epoch;            // start on the day's clock; only with closing clips (approximate: always)
    std::map<std::string, double> propios;  // clip -> second of the file to play where its second 0 falls
    double largo = 0.0;                     // seconds
    std::string archivo;                    // the file to play
    double nivel = -99.0;                   // dB
    std::string ruta;                       // the recording, its key in the records
    std::optional<std::set<std::string>> camaras;  // stems of the clips its sync line closed with; none: any clip
    std::vector<std::pair<double, double>> sin_senal;  // seconds of `archivo` where the recording has no signal
    // Clips whose positions in `propios` follow a hand nudge of their camera's clock (con_relojes_a_mano): the
    // seconds each was moved by, which their own sound does not say.
    std::map<std::string, double> corridos;
    // Clips of `propios` placed in it by the cameras' clocks alone: no sound of theirs was measured against it.
    std::set<std::string> por_reloj;
};
// The placeable recordings, in record order: those with a corrected copy and either a fine line with a position or
// clips confirmed one by one. Closing clips only for a fine line without lost audio.
std::vector<Usable> audios_usables(const herramientas::Valor& fichas);
// The records `fichas` as the cut plays them after the user nudged a camera's clock by hand (a clip's footage entry
// `sync_corrimiento_s`, within sync::RADIO_S): a recording placed by sound against a camera that was not moved stays
// on the event's time, so each clip of a moved camera is played that much further into it (`pos_s` moved by the
// nudge on the recording's clock, `corrido_a_mano_s` the nudge). A recording placed only on moved cameras moves with
// them. `fichas` itself when nothing moves; the records on disk are not changed.
herramientas::Valor con_relojes_a_mano(const herramientas::Valor& fichas, const herramientas::Valor& footage);
// Every anchored recording that is neither empty nor a duplicate, at its anchored start, playing the recording
// itself; its own clips are the footage clips of the cameras its anchoring corrected (footage null: none).
std::vector<Usable> audios_aproximados(const herramientas::Valor& fichas,
                                       const herramientas::Valor& footage = herramientas::Valor());
// The recogniser's average log-probability of the phrases `frases` ([start, end, logprob]) weighted by their
// seconds inside `tramos` (each span counts on its own); -99.0 when nothing falls inside.
double _claridad_en(const herramientas::Valor& frases, const std::vector<std::pair<double, double>>& tramos);

// How one microphone file falls on a piece of the cut: the piece seconds it covers (hundredths), its level, the
// second of its file to play where the piece starts (negative when the file starts later), the file and the
// recording.
struct Cobertura {
    double cub = 0.0;
    double nivel = 0.0;
    double p0 = 0.0;
    std::string archivo;
    std::string ruta;
    std::optional<double> fin;  // the piece second where the file's part ends, unrounded (none: from `cub`)
};
// One file's part of a chain: the piece seconds it plays, with its own p0.
struct Eslabon {
    double desde = 0.0;
    double hasta = 0.0;
    double p0 = 0.0;
    std::string archivo;
    std::string ruta;
};
// One way a recording (or a chain of one lane's files) can sound in a clip; `cadena` only for a chain, whose other
// fields are its first link's.
struct Candidata {
    double cubierto = 0.0;
    double nivel = 0.0;
    double p0 = 0.0;
    std::string archivo;
    std::string ruta;
    std::optional<std::vector<Eslabon>> cadena;
    // Its voice over what else it hears in the shot itself (`cercanias`), when every candidate of the shot has it.
    std::optional<double> cercania = std::nullopt;
};
// The piece's length (returned even when not positive) and every file of `usables` that falls on it, in list
// order: by the clip's own measurement in the file, else by the file's position in the day when its closing clips
// hold the clip's stem (or are none). Nothing without `absolute_start` or a positive length.
std::pair<double, std::vector<Cobertura>> cobertura(const herramientas::Valor& c, const std::vector<Usable>& usables);
// Whether `cubierto` leaves at most MAX_HUECO_S of `dur` uncovered.
bool cubre(double dur, double cubierto);
// The chains of one lane's files that follow each other (what the recorder lost at a split is left to the camera's
// sound) and whose edges leave at most MAX_HUECO_S of the piece, one per lane, in the
// order the lanes first appear; a lane one of whose files covers the piece alone gives none. A file that starts
// within TOL_CONTINUA_S of where the previous one ends continues it: it plays from its first sample on, from there.
std::vector<Candidata> encadenadas(double dur, const std::vector<Cobertura>& sirven);
// One lane's files `g` linked in the piece's time as encadenadas links them, as a chain candidate: one that covers
// the piece (edges within MAX_HUECO_S), or with `parcial` one that may start and end anywhere. Nothing under two
// links, nor when the walk leaves out the lane's longest file.
std::optional<Candidata> _enlazar(double dur, std::vector<const Cobertura*> g, bool parcial);
// The piece records of a clip's candidates in rank order: a single file from where it enters the clip to where it
// or the clip ends (`largo_de`: file to play -> length), a chain one piece per link with the rest under `siguen`.
std::vector<herramientas::Valor> _piezas(const std::vector<Candidata>& orden, const std::map<std::string, double>& largo_de,
                                         double dur);
// A clip's entry (a piece and the followers under `siguen`) less what its files hold without signal (`sin_senal`:
// file to play -> its stretches, Usable::sin_senal): each piece over a dead stretch is cut around it, the parts
// sorted into a new piece and followers (the entry's other keys kept). The entry itself when nothing falls in a dead
// stretch; null when nothing of it sounds.
herramientas::Valor con_senal(const herramientas::Valor& entrada,
                              const std::map<std::string, std::vector<std::pair<double, double>>>& sin_senal);
// The stretches of a clip of `dur_s` seconds (seconds from its start) where its entry `r` and the followers under
// `siguen` play no microphone, however short: before, between and after them (what a split recorder lost between
// two files, past a file's end, a dead input cut out by con_senal). The cut plays the camera's sound there. A piece
// without `duracion` (or 0) runs to the clip's end.
std::vector<std::pair<double, double>> huecos_sin_microfono(const herramientas::Valor& r, double dur_s);
// The piece record playing clip seconds `a` to `b` of `archivo`, where clip second 0 falls at second `p0` of it.
herramientas::Valor pieza(const std::string& archivo, const std::string& ruta, double p0, double a, double b);
// A clip's length and its candidates: the files that cover it in full, the chains, then at most one partial per
// lane not in full use: the chain of its files that fall on part of the clip, else its longest file, of at least
// MIN_PARCIAL_S and leaving clean camera edges (any edges where a file or chain covers the whole clip: it plays
// them, not the camera).
std::pair<double, std::vector<Candidata>> _candidatas(const herramientas::Valor& c, const std::vector<Usable>& usables);
// Whether a partial piece on clip seconds `desde` to `hasta` of a `dur` s clip leaves camera edges that are either
// silent (at most MAX_HUECO_S) or at least MIN_TRAMO_CAMARA_S long.
bool _bordes_validos(double dur, double desde, double hasta);
// Clip -> position in the recording (`pos_s`) of the clips confirmed one by one (`por_clip` entries with `ok`).
herramientas::Valor clips_sincronizados(const herramientas::Valor& ficha);
// The recording's clock drift against the cameras in ppm: the fine synchronisation's, else the first fine camera
// measurement's, else the median of the confirmed clips', else the inherited drift, else 0.
double deriva_de(const herramientas::Valor& ficha);
// The clips some record's `por_clip` holds as linked by hand (`por` "usuario"); null reads as no records.
std::set<std::string> enlazados(const herramientas::Valor& fichas);

// The name each recording of `rutas` is told apart by wherever one is shown or used as a key: its file name (its
// stem with `tallo`, as the editor's clips are named), followed by its recorder's folder in brackets when another
// recording of `rutas` has that same name ("TASCAM_0001.WAV [Lav 1 (best man)]"): the nearest folder above the file
// whose name differs among the recordings that share it. A name no other recording shares stays as it was.
std::map<std::string, std::string> nombres_de_grabaciones(const std::vector<std::string>& rutas, bool tallo = false);
// The same over the recordings of the audio results `fichas` (by their keys).
std::map<std::string, std::string> nombres_de_grabaciones(const herramientas::Valor& fichas, bool tallo = false);

// A recording's lane: its folder's name, "/", and its stem with every run of three digits or more as "#". Files of
// one device and role share it; a backup twin or a second track has its own. Two recorders in folders of the same
// name share one lane.
std::string _pista(const std::string& ruta);
// The pairs (a, b) of recordings where b continues a without a cut: one lane, the next counter, and file times one
// of the two lengths apart (within TOL_CONTINUIDAD_S); where the lane's times say nothing, a as long as the lane's
// longest file (within TOL_CORTE_S). Backup twins never chain. Lane after lane, in counter order.
std::vector<std::pair<std::string, std::string>> archivos_encadenados(const herramientas::Valor& fichas);
// The key a camera clip's line is kept under in a recording's `detalle` and `camaras`: its file stem, or, when
// another clip's stem in `repetidos` is the same, the stem + "@" + the first 6 hex digits of the SHA-1 of its path,
// so that two cameras' C0001 keep both lines and a unique stem reads as stored files always had it.
std::string clave_de_clip(const std::string& clip, const std::set<std::string>& repetidos);
// The stems that more than one path of `clips` shares.
std::set<std::string> tallos_repetidos(const std::vector<std::string>& clips);
// Whether `claves` (keys of `camaras` or `detalle`) names the clip at path `clip`, in either form of its key.
bool clave_nombra(const std::set<std::string>& claves, const std::string& clip);
// Why a voice recording was not placed to the frame: "mic_sin_ubicar", "mic_sin_video", "mic_por_clip" (placed
// only on the clips measured one by one) or "mic_sin_confirmar".
std::string codigo_revisar(const herramientas::Valor& ficha);
// "mic_reloj_desviado" too: a camera's line closed at a drift past MAX_DERIVA_SONIDO_PPM (`deriva_medida_ppm`).
// What the user is told of such a recording `nombre` whose clock runs `ppm` off, in `idioma` ("en", else Spanish):
// the figure, that its clock or sample rate is wrong, and how to place it by hand.
std::string texto_reloj_desviado(const std::string& nombre, double ppm, const std::string& idioma);
// `x` rounded to a whole number with thousands marked as `idioma` writes them ("en": 1,500; else 1.500).
std::string con_miles(double x, const std::string& idioma, bool signo = false);
// A recording set aside for its length alone (class vacio, shorter than MIN_DURACION_S, not a backup copy): too
// short to measure, which no screen may call a recording without voice.
bool es_muy_corta(const herramientas::Valor& ficha);
// A recording the decoder could not read at all (an empty file, text under an audio name): a file that can't be
// read, which no screen may call a recording without voice.
inline constexpr std::string_view MOTIVO_ILEGIBLE = "ffmpeg no pudo leerlo";
bool es_ilegible(const herramientas::Valor& ficha);
// Whether results before version 5 placed the recording on its clips by file position.
bool por_posicion(const herramientas::Valor& ficha);
// The pieces of a stored shot's placement that today's rule still places (the very records of the entry): the
// sounding piece, its `siguen`, then each of `otras` with its own `siguen`, each kept when its file is placeable
// and holds the clip among its own clips or closed its line with the clip's stem.
herramientas::Valor piezas_vigentes(const herramientas::Valor& plano, const std::vector<Usable>& usables);
// What the exported cut plays of the recordings, as the sequence lays the shots' pieces: a shot on the cut's own
// track sounds its piece and those that follow it and carries its other candidates muted beside them; an angle
// stacked over a speech lays pieces of its own only where the shot it stands over sounds none. Only the pieces
// today's recordings still place count (piezas_vigentes), each under the recording whose file it plays; where none
// of the sounding candidate is left, the first candidate that still places some sounds.
struct EnElCorte {
    struct Plano {
        double dur = 0.0;                    // the shot's length
        std::vector<herramientas::Valor> suenan, mudas;  // its sounding pieces, its candidates laid muted
        // The seconds each of `suenan` lays on the sequence: a shot heading a speech block runs the pieces at its
        // edges over the block's angles before and after it (as far as their file reaches).
        std::vector<double> suenan_s;
    };
    std::map<std::int64_t, Plano> planos;  // timeline position -> its pieces (only shots that lay some)
    // Recording (its key in the records) -> the positions where it sounds, and where it lies muted and sounds not.
    std::map<std::string, std::set<std::int64_t>> suena, muda;
    // The stretches of shot `i` (seconds from its start, of `dur` s) where no piece sounds: its camera plays there.
    std::vector<std::pair<double, double>> camara_en(std::int64_t i, double dur) const;
    bool suena_en_corte(const std::string& ruta) const { return suena.count(ruta) > 0; }
};
EnElCorte en_el_corte(const herramientas::Valor& timeline, const std::vector<Usable>& usables);
// Recording path -> positions in `timeline` (ascending, once each) of the voice shots on the main line that a
// placeable voice recording lies over by its day position (in full, or for at least MIN_PARCIAL_S) while the cut
// plays the camera's sound for more than MAX_HUECO_S of that stretch (en_el_corte); keys in the order of their first
// shot.
// With `solo_camara` false, every such shot, whatever the cut plays there.
herramientas::Valor planos_sin_micro(const herramientas::Valor& timeline, const herramientas::Valor& fichas,
                                     const ConVoz& con_voz = {}, bool solo_camara = true);
// The clips of the cut's shots on its own track where `corte` leaves the camera's sound for more than MAX_HUECO_S.
std::set<std::string> clips_con_camara(const herramientas::Valor& timeline, const EnElCorte& corte);
// The outcome of the microphone recordings for the application: {medido (any record), sincronizados (names of
// the voice recordings that replace speech audio or have a clip confirmed one by one), revisar ([{nombre, c, motivo}]
// for the other voice recordings that duplicate none), sin_voz (records without voice), soundbites (their count
// over all records)}, in the order of the results file.
herramientas::Valor resumen(const std::filesystem::path& d);
// How one recorder sits against the cameras, from the records of its files (path, record): {archivos (its
// recordings that are not a backup copy), voz (those with voice), finos (those synchronised to the frame), corr
// (seconds to add to the recorder's own clock to reach the cameras' clock: the median over the synchronised files of
// their start on the cameras' clock less their start on its own, 3 decimals; null when none is synchronised or its
// file dates cannot be trusted), deriva_ppm (the median over the synchronised files of `deriva_de`, 1 decimal, or null when none is)}.
herramientas::Valor reloj_de_aparato(const std::vector<std::pair<std::string, herramientas::Valor>>& archivos);
// The clips a recording's own measurement covers and could not place (not those waiting for a new measurement):
// each keeps the camera's sound. Clip and reason ("" when none was given), in `por_clip` order.
std::vector<std::pair<std::string, std::string>> quedan_con_camara(const herramientas::Valor& ficha);
// The shot's 0-based position in `timeline` -> its `soundbench` entry: the sounding pieces in clip order (the first
// and its `siguen`, each on its own recording's lane: the closest microphone wherever it holds the moment, among the
// equally close the one on the voice of each turn, the others filling what it leaves), the candidates' other pieces
// in rank order under `otras`, and the camera's gain where its sound fills a stretch around a single file. With
// `solo_discursos` only voice shots (speech shots, those `con_voz` accepts, clips with audio linked by hand) take
// one. Writes nothing; it reads the shots' sound for how close each microphone is there, for the turns and for the
// camera gain.
std::map<std::int64_t, herramientas::Valor> reemplazos_de_audio(const herramientas::Valor& timeline,
                                                                const herramientas::Valor& fichas,
                                                                const ConVoz& con_voz = {},
                                                                bool solo_discursos = true);
// The dB by which to raise (or lower) the camera sound of `video` filling a shot around a microphone piece of `dur`
// seconds (from `ini_video` of the video, `ini_archivo` of the file it plays), so that both sound alike on their
// first 30 s, within -MAX_AJUSTE_CAMARA_DB..+MAX_SUBIDA_CAMARA_DB, a raise never lifting the filled spans `relleno`
// ((second of the video, length)) above MAX_PICO_RELLENO_DB; to one decimal. None when either span does not read.
std::optional<double> ajuste_camara_db(const std::string& video, double ini_video, const std::string& archivo,
                                       double ini_archivo, double dur,
                                       const std::vector<std::pair<double, double>>& relleno = {});
// The speech segments (start, end) of a transcript's segments: those of two words or more, in order.
std::vector<std::pair<double, double>> _habla(const herramientas::Valor& segmentos);
// When the transcribed speech covers at least MIN_HABLA_SIN_MUSICA of the footage's video length, the test of voice
// in a shot (speech over MIN_VOZ_PLANO of it, no music word in its path below the folder that holds every video);
// else none (an empty function), also when a file cannot be read. `fa`: the parsed footage analysis (null: read
// it from `d`). The test reads no file and may be called from any thread.
ConVoz voz_sin_musica(const std::filesystem::path& d, const herramientas::Valor& fa = herramientas::Valor());
// Measures every (microphone, voice shot) pair of `timeline` never measured before into the audio results; the
// number of pairs measured.
std::int64_t completar_planos_de_voz(const std::filesystem::path& d, const herramientas::Valor& timeline,
                                     const ConVoz& con_voz = {});
// Places the pieces of hand-marked speeches `registros` without a placement of their own from a measured
// neighbour of the same record, confirmed by their own voice, into the audio results; the number of pieces placed
// (a piece placed in two recordings counts twice). A failed attempt is remembered in the piece's entry.
std::int64_t heredar_de_vecinos(const std::filesystem::path& d, const herramientas::Valor& registros);
// The keys a build marks its own work with: a clip entry it measured (`AL_ARMAR`) and a copy it made
// (`COPIA_AL_ARMAR`), both true.
inline constexpr std::string_view AL_ARMAR = "al_armar";
inline constexpr std::string_view COPIA_AL_ARMAR = "copia_al_armar";
// The records `fichas` as the analysis left them: without the clip entries and the copies a build made for itself.
// What the plan decides from reads this, so that the work one build does for itself does not change the next cut;
// the microphones placed on the cut read everything.
herramientas::Valor sin_lo_del_armado(const herramientas::Valor& fichas);
// A measurement `r` made on a span of a recording that starts at second `base`, in seconds of the whole recording:
// a new shallow copy with `pos_s` and the positions of `tramos` moved by `base` (rounded to 6 decimals).
herramientas::Valor a_absoluto(const herramientas::Valor& r, double base);
// Folds into the writer's records `fichas` (changed in place) what another writer stored in `soundbench.json` since
// the writer read it at `version`: clip entries it lacks, a background placement over a local failure, a corrected
// copy it lacks. Nothing when the file cannot be read or holds another version. Run it and the save that follows
// inside one BloqueoResultados scope.
void sumar_lo_escrito(const std::filesystem::path& d, herramientas::Valor& fichas, std::int64_t version);

// ---------------------------------------------------------------------------------------------------------------
// Whether a camera clip's sound (`cam`) sits at a proposed place of a stretch of a recording (`pro`), both mono at
// `fs`; positions are seconds of `pro`. They write nothing and answer absent (false) on every failed check.
// ---------------------------------------------------------------------------------------------------------------

// At `off`, at least four fifths of the clip's sharp `ventana_s` windows (five at least) find their voice within half
// a frame with no rival peak, each searched ±`busqueda_s`.
bool picos_unicos(std::span<const float> cam, std::span<const float> pro, double off, int fs = FS,
                  double ventana_s = VENTANA_UNICA_S, double busqueda_s = 0.5);
// A clip of a few seconds refined within ±HEREDADO_RADIO_S of `h` and accepted when its 1 s windows, three bands
// and a ±ANCHO_CORTO_S search agree.
std::optional<double> confirmar_corto(std::span<const float> cam, std::span<const float> pro, double h, int fs = FS);
// The full clip measurement near `h`, accepted only in one piece, within HEREDADO_RADIO_S and with unique peaks;
// clips under MIN_CLIP_PROPIO_S (and up to ANCHO_CORTO_S when the measurement does not close) go to the short rule.
std::optional<double> regla_estricta(std::span<const float> cam, std::span<const float> pro, double h, int fs = FS,
                                     std::optional<double> tol_env = std::nullopt);
// Clips of 2 to 60 s: the whole clip searched within BUSQUEDA_CLIP_S of `off0`, the short rule there, and no
// recorder dropout at one of the clip's edges.
std::optional<double> regla_corta(std::span<const float> cam, std::span<const float> pro, double off0, int fs = FS);

// The searched part of a clip: where it starts in the clip (seconds) and at most MAX_CLIP_GCC_S of its samples.
struct Centro {
    double ini = 0.0;
    std::vector<float> muestras;
};
// The best peak of a clip over a whole recording: the second of the recording where the clip's second 0 falls
// (negative before its start) and the peak's sharpness.
struct PicoBuscado {
    double pos_s = 0.0;
    double nitidez = 0.0;
};
// The centre of a clip's sound at `fs`; none under one second.
std::optional<Centro> centro_gcc(const std::vector<float>* a, int fs = SR_GCC);
// Every clip's best peak in the recording `ruta` (announced `largo` seconds), read in chunks of `trozo_s` plus 180 s.
// `estado`.`completo` is false when `seguir` stopped the search or a chunk that should exist could not be read.
std::map<std::string, PicoBuscado> buscar_en_archivo(
    const std::string& ruta, const std::vector<std::pair<std::string, std::optional<Centro>>>& centros, double largo,
    int fs = SR_GCC, double trozo_s = TROZO_BUSCAR_S, const std::function<bool()>& seguir = {},
    herramientas::Valor* estado = nullptr);
// A search peak `h` accepted by the strict rule and the backup confirmation: the position, or none.
std::optional<double> confirmar_por_sonido(std::span<const float> cam, std::span<const float> pro, double h,
                                           int fs = FS, std::optional<double> tol_env = std::nullopt);

// ---------------------------------------------------------------------------------------------------------------
// The transcriber the listening and the day placement ask (the stage's recogniser implements it; tests replace it),
// and the classification of the microphone folder.
// ---------------------------------------------------------------------------------------------------------------

// One transcription request; the fields in the order of ARGS.
struct PedidoTranscripcion {
    std::string ruta;
    std::optional<double> ini;  // none: from the start
    std::optional<double> dur;  // none: to the end
    bool con_segmentos = false;
    std::optional<std::string> idioma;  // none: detected
    // The parts of the span to hear, [start, end) in seconds of the file, in order: where the listening measured
    // voice in a sample. Empty: all of the span.
    std::vector<std::pair<double, double>> partes{};
    // How far the recognition went, in seconds of the file (it may be called from a worker thread); never part of
    // what the request is.
    std::function<void(double segundos)> al_oir{};
};
// Progress of a long step: its done fraction (0 to 1) and the name of the file at hand.
using Avance = std::function<void(double fraccion, const std::string& nombre)>;
class Transcribir {
public:
    virtual ~Transcribir() = default;
    // {texto, idioma, confianza} of the span (with `con_segmentos` also `segmentos` and the `claridad` data). May
    // raise.
    virtual herramientas::Valor transcribir(const PedidoTranscripcion& pedido) = 0;
    // Whether `precalcular` works a batch ahead (in parallel) so that the calls that follow find it ready; it
    // answers whether it ran the requests itself.
    virtual bool con_precalcular() const { return false; }
    // Its `avance` names each request by its recording's path: the caller names it as it shows recordings.
    virtual bool precalcular(const std::vector<PedidoTranscripcion>& pedidos, const Avance& avance) {
        (void)pedidos;
        (void)avance;
        return false;
    }
    // Starts recognising `pedidos` beside the caller's work, in their order, for the `transcribir` calls that ask
    // for them later; by default nothing.
    virtual void adelantar(const std::vector<PedidoTranscripcion>& pedidos) { (void)pedidos; }
};

// Path (as `archivos_de_audio` lists it) -> record of every file of the microphone folder: unreadable files
// ("ffmpeg no pudo leerlo"), the cheap features and class, the weaker of two copies of one recording marked
// `duplicado_de` the stronger, and for the candidates the class from the better of one or two samples of
// `dur_muestra_s` seconds (none or 0: whole files) with `muestra_s`. Without a transcriber nothing is recognised and
// the voice-activity detector is not run. Progress: 0.4 for the listening, 0.6 for the recognition. `al_oir` is
// called once, before the candidates are recognised, when there are any: the caller's start for the work a voice
// recording will need.
herramientas::Valor clasificar_carpeta(const std::filesystem::path& carpeta, Transcribir* transcribir = nullptr,
                                       std::optional<double> dur_muestra_s = 90.0, const Avance& avance = {},
                                       const std::function<void()>& al_oir = {});

// ---------------------------------------------------------------------------------------------------------------
// The microphone stage of the analysis.
// ---------------------------------------------------------------------------------------------------------------

// The clips that may become voice shots; none: every clip.
using ClipsDeVoz = std::optional<std::set<std::string>>;
// The closing phase of a deferred measurement: measures the new clips of `voz`, prepares the copies and saves.
using Cierre = std::function<void(const ClipsDeVoz& voz)>;

// The stage's recogniser: the model `nombre`, loaded when it is made (std::runtime_error when it cannot load). A
// batch is worked ahead on a pool of threads, each with a model of its own made once (same name and seed), and each
// result kept is handed out once, to the `transcribir` that asks for it; the rest is recognised on the caller's
// thread. A result depends only on its request, so a pooled one equals a serial one. One thread at a time uses it.
// Requests started with `adelantar` are recognised one after another on a thread of their own with its own model;
// a request without a language stands for the same request in the language it detects (the words of a recording
// decoded in a language are the same whether the language was detected or given), and one not yet begun when it is
// asked for is recognised by the caller instead. A background recognition that fails is done again by the caller.
class Transcriptor : public Transcribir {
public:
    explicit Transcriptor(std::string nombre = "base");
    ~Transcriptor() override;
    herramientas::Valor transcribir(const PedidoTranscripcion& pedido) override;
    bool con_precalcular() const override { return true; }
    // Whether the batch ran on the pool: false with fewer than two new requests or two workers, and when the pool
    // failed (a warning; what it finished stays ready). An error of the first progress call reaches the caller.
    bool precalcular(const std::vector<PedidoTranscripcion>& pedidos, const Avance& avance) override;
    void adelantar(const std::vector<PedidoTranscripcion>& pedidos) override;
    const std::string& nombre() const { return nombre_; }
    // Requests worked ahead and not yet asked for (tests).
    std::size_t pendientes() const { return hechas_.size(); }

private:
    struct Hecha {
        herramientas::Valor registro;
        std::exception_ptr error;
    };
    struct Fondo;
    // The background recognition of `pedido` (or of the same without its language) when it has begun: waited for,
    // telling its progress to the request's `al_oir`; none when there is none, it had not begun (it is dropped) or
    // it failed.
    std::optional<herramientas::Valor> del_fondo(const PedidoTranscripcion& pedido);
    std::string nombre_;
    std::shared_ptr<transcriptor::Modelo> modelo_;
    std::map<std::string, Hecha> hechas_;
    std::unique_ptr<Fondo> fondo_;
};
std::shared_ptr<Transcriptor> _transcriptor(const std::string& nombre = "base");

// `transcribir` remembering every result in the memory file `archivo` (one JSON object, key text -> record), so that
// a request for an unchanged file under the same model is never recognised twice, across runs; seeded with the whole
// transcriptions of `previas` (path -> record of the earlier results of this folder). Batches send on only what the
// memory lacks. None when `transcribir` is none (nothing is read). A failed save is a warning.
std::shared_ptr<Transcribir> con_memoria(std::shared_ptr<Transcribir> transcribir, const std::filesystem::path& archivo,
                                         const herramientas::Valor& previas = herramientas::Valor(),
                                         const std::string& modelo = "base");

// The stage over the microphone folder `carpeta` for the project folder `d`: the file records and, with `diferir`,
// the closing phase (empty otherwise), which runs once (a second call is std::logic_error). An earlier measurement
// that still holds is reused (its closing phase completes the voice shots at build time); otherwise the folder is
// listened to, placed, given its soundbites and synchronised, in one pass (copies and a complete save) or, with
// `diferir`, saved `parcial` until the closing phase measures the new voice clips, writes the copies and saves.
// `modelo`: the name under which the transcription memory files what `transcriptor` (none: nothing is recognised)
// returns; `rehacer`: no reuse and no memory. An unreadable footage_analysis.json or transcripts.json stops it
// before any save; every failure is raised and the last completed save stands.
std::pair<herramientas::Valor, Cierre> procesar(const std::filesystem::path& carpeta, const std::filesystem::path& d,
                                                std::shared_ptr<Transcribir> transcriptor, const std::string& modelo = "base",
                                                bool rehacer = false, bool diferir = false);

// The stage's own command line (`argv` with the program first): measure `--carpeta` for the project `--datos`, or
// compare, save or show the key phrases, count, redo the soundbites; the exit code.
int _cli(const std::vector<std::string>& argv);

// The clips that may become voice shots (speech candidates, speeches confirmed by hand or marked, speeches of the
// last cut and, with `con_habla` and speech-only footage, every speaking video outside the music parts), or none
// when the analysis or its transcripts are missing or unreadable (then every clip is measured).
ClipsDeVoz clips_de_voz(const std::filesystem::path& d, bool con_habla = true);

// `quedan_con_camara` of the clips `voz` holds (every clip when none): a clip measured while it was a voice clip
// (a speech marked by hand, then unmarked) is no shot the recording serves any more.
std::vector<std::pair<std::string, std::string>> quedan_con_camara(const herramientas::Valor& ficha,
                                                                   const ClipsDeVoz& voz);

// Why a clip measured one by one was not placed, as the clip's record writes it (Spanish, the run log's language):
// each reason is made here, so that `fallas_de_clip` reads them all back.
namespace motivos_clip {
inline constexpr std::string_view AUDIO_ILEGIBLE = "ffmpeg no pudo leer el audio";
inline constexpr std::string_view NINGUN_TRAMO = "ningún tramo lo confirmó";
inline constexpr std::string_view VOZ_DISPERSA = "la voz no cae en un solo lugar del micrófono";
inline constexpr std::string_view PERDIO_AUDIO = "el micrófono perdió audio dentro de este plano";
inline constexpr std::string_view PARTE_CORRIDA = "una parte del clip cae corrida: el micrófono perdió audio ahí";
inline constexpr std::string_view SIN_MEDIR = "sin medir";
// Fewer than `minimo` windows with a clear peak.
std::string pocas_ventanas(std::size_t n, int minimo = MIN_VENTANAS);
// Too few windows within half a frame of the placement.
std::string ventanas_sueltas(std::size_t juntas, std::size_t total);
// The windows agree, but too loosely for their level to be known within TOL_PRECISION_CLIP_S (`error_s`).
std::string incierta(double error_s);
// The voice envelope does not confirm the placement (its residue in seconds, when it could be measured).
std::string envolvente(std::optional<double> residuo_s);
// The failures of one stretch of a clip measured in several.
std::string tramo(std::size_t k, const std::string& fallas);
}  // namespace motivos_clip

// The reasons of a clip's `motivo` as codes with their figures, in order, so that a page says them in its own
// language: a list of {`c`, and by code `n`, `min`, `de`, `ms`, and `tramo` for a stretch's}; `c` is one of
// "pocas_ventanas" {n, min}, "ventanas_sueltas" {n, de}, "envolvente" {ms when measured}, "audio_ilegible",
// "ningun_tramo", "voz_dispersa", "perdio_audio", "parte_corrida", "sin_medir", "posicion_incierta" (a page that
// has no words for it says the clip is not confirmed to the frame), and "otro" for a text it does not
// know (one from another version). An empty reason reads as "sin_medir".
herramientas::Valor fallas_de_clip(std::string_view motivo);

// ---------------------------------------------------------------------------------------------------------------
// Frame-accurate sync: the whitened delay between two sounds and one recorder's offset and drift against one camera
// clip, from many windows on a robust line. Pure and thread-safe.
// ---------------------------------------------------------------------------------------------------------------

// One partly whitened cross-correlation peak: the delay (positive when the common sound comes later in the second
// signal), its sharpness (peak over the spread of the correlation away from it; 0.0 when undefined) and the rival
// ratio (the best value at least 150 ms away over the peak; 0.0 when there is none).
struct PicoGcc {
    double retardo_s = 0.0;
    double nitidez = 0.0;
    double rival = 0.0;
    // Where between lags the peak lies, by a parabola through it and its two neighbours, as seconds to add to
    // `retardo_s` (within half a sample; 0.0 at the window's edge or on a flat top). Left apart from `retardo_s`
    // so that callers comparing whole samples keep them.
    double fraccion_s = 0.0;
    // With the later-peak rule: the delay of the highest peak, its fraction added (the same as the delay and its
    // fraction when the highest was taken), so that a window's pick can be weighed against the other windows.
    double alto_s = 0.0;
};
// The default band (Hz) of the whitened correlation: the voice.
inline constexpr Banda BANDA_VOZ = {200.0, 3800.0};

// GCC-PHAT of `a` against `b` (not both empty) at `fs`, over lags within ±`max_tau` seconds (at least one sample),
// whitening exponent `beta`, band (low, high; none: no limit) applied after the whitening (bins exactly on an edge
// kept); one-sample resolution, with the parabola's offset beside it. With `tardio`, a peak of at least MIN_PICO_TARDIO of the highest lying
// MIN_TARDIO_S-MAX_TARDIO_S later in `b` is taken instead (repeatedly, up to MAX_TARDIO_S from the highest) when it
// is sharp by itself (MIN_NITIDEZ): for a close recorder `b` against a far camera `a`, where the strongest path may
// be the loudspeakers'.
PicoGcc gcc_phat_unico(std::span<const float> a, std::span<const float> b, int fs = FS, double max_tau = BUSQUEDA_S,
                       double beta = 0.7, std::optional<Banda> banda = BANDA_VOZ, bool tardio = false);

// The pair verdict of recorder sound `pro` against camera sound `cam`, whose second 0 the coarse anchoring puts at
// second `off0` of `pro`. Not measured: {estado "sin_medir", desfase_s, deriva_ppm, residuo_s (all null), ventanas,
// inliers 0, dispersion_s null, motivo}. Measured: {desfase_s, deriva_ppm, residuo_s, ventanas, inliers, de,
// dispersion_s, [t_medio_s, dif_mitades_s,] estado ("fino" or "aproximado"), motivo, confirmable}; camera second t
// falls at recorder second off0 + desfase_s + t·(1 + deriva_ppm·1e-6). std::invalid_argument for a non-finite
// `off0`.
herramientas::Valor sincronizar(std::span<const float> cam, std::span<const float> pro, double off0, int fs = FS);
// The same verdict for two cameras' sound: a camera's clock is placed to the frame, and two rooms' sound lines up
// within MAX_RESIDUO_CAMARAS_S, so a line whose only failure is a residual up to that is fine.
herramientas::Valor sincronizar_camaras(std::span<const float> a, std::span<const float> b, double off0, int fs = FS);
inline constexpr double MAX_RESIDUO_CAMARAS_S = 0.005;

// ---------------------------------------------------------------------------------------------------------------
// Camera clips over a recording, and where a clip sits inside one.
// ---------------------------------------------------------------------------------------------------------------

// A camera clip's start instant (on the recordings' common clock) and length; none or 0 when it cannot be placed.
struct ClipEnReloj {
    std::string clip;
    std::optional<double> t0;
    std::optional<double> dur;
};
// A clip overlapping a recording: its path, start instant and overlap in seconds.
struct Cubre {
    std::string clip;
    double t0 = 0.0;
    double solape = 0.0;
    double dur = 0.0;  // the clip's length
};
// The clips that overlap the recording [epoch, epoch + duracion_s] enough to be measured against it, largest overlap
// first (equal overlaps in the order of `clips`). The least overlap is bounded by 0.7 of the recording (at least 1 s);
// a recording of at most MAX_ARCHIVO_UNICO_S also admits a clip overlapped for max(10 s, 0.7 of the clip).
std::vector<Cubre> clips_que_cubren(double epoch, double duracion_s, const std::vector<ClipEnReloj>& clips,
                                    double minimo_solape_s = 45.0);

// The clip table of a footage record: every "video" entry in footage order with its `recording_start_time` and
// `metadata`.`duration_seconds` (a value that is not a number counts as absent).
std::shared_ptr<const std::vector<ClipEnReloj>> tabla_de_clips(const herramientas::Valor& footage);
// The clip table as the recording `ficha` sees it: each camera's clips moved by the clock correction its anchoring
// measured for that camera (`anclaje`.`correccion_camaras`, camera id -> seconds). Without a correction the very table
// `todos` (built from `footage` when null); read-only either way.
std::shared_ptr<const std::vector<ClipEnReloj>> _clips_de(
    const herramientas::Valor& ficha, const herramientas::Valor& footage,
    std::shared_ptr<const std::vector<ClipEnReloj>> todos = nullptr);
// Whether the one take that fits a recording of `duracion` seconds, overlapping it for `solape`, is the recording's
// own take: it covers 0.7 of it, or the recording is short enough to have been started for one take.
bool es_entrevista(double solape, double duracion);

// A camera clip's decoded sound, read-only: an array in memory, or a mapping of the copy a cache keeps on disk, of
// which only the pages read are resident, and only while this is held.
class SonidoCamara {
public:
    explicit SonidoCamara(std::shared_ptr<const std::vector<float>> a);
    // A read-only mapping of the `n` samples of the file open as `fd` (none when it cannot be mapped).
    static std::shared_ptr<const SonidoCamara> de_archivo(int fd, std::int64_t n);
    SonidoCamara(const SonidoCamara&) = delete;
    SonidoCamara& operator=(const SonidoCamara&) = delete;
    ~SonidoCamara();
    std::span<const float> muestras() const { return {datos_, n_}; }
    operator std::span<const float>() const { return muestras(); }
    std::size_t size() const { return n_; }

private:
    SonidoCamara() = default;
    std::shared_ptr<const std::vector<float>> a_;
    const float* datos_ = nullptr;
    std::size_t n_ = 0;
    void* mapa_ = nullptr;
    std::size_t bytes_mapa_ = 0;
};

// Decoded camera audio kept for one stage: read once however many recordings overlap a clip, keyed by (path, rate),
// the least recently used dropped first while the arrays together pass `max_bytes` (the newest entry never). A clip
// that cannot be read is remembered as such. Arrays are shared read-only. Thread-safe.
// `en_disco`: each clip's sound is decoded into a file of its own under the temporary folder (removed with the cache,
// or by the system should the process end first), and `sonido` maps it, so that an hour-long camera is not held
// whole while only stretches of it are read; where no such file can be written it is held in memory as without.
class CacheCamaras {
public:
    explicit CacheCamaras(std::int64_t max_bytes = MAX_CACHE_CAMARAS, bool en_disco = false)
        : max_bytes_(max_bytes), en_disco_(en_disco) {}
    ~CacheCamaras();
    CacheCamaras(const CacheCamaras&) = delete;
    CacheCamaras& operator=(const CacheCamaras&) = delete;
    std::shared_ptr<const std::vector<float>> leer(const std::string& clip, int fs);
    std::shared_ptr<const SonidoCamara> sonido(const std::string& clip, int fs);
    // The keys held, least recently used first (tests).
    std::vector<std::pair<std::string, int>> claves() const;

private:
    struct Entrada {
        std::string clip;
        int fs;
        std::shared_ptr<const std::vector<float>> a;
        int fd = -1;  // en_disco: the file of the sound, `n` samples
        std::int64_t n = 0;
    };
    std::int64_t bytes() const;
    std::int64_t max_bytes_;
    bool en_disco_;
    mutable std::mutex cerrojo_;
    std::list<Entrada> entradas_;
};
// A camera clip's sound at `fs` through `cache` (none: a plain pcm read every time); none when it cannot be read.
std::shared_ptr<const std::vector<float>> pcm_de_camara(const std::string& clip, int fs = FS,
                                                        CacheCamaras* cache = nullptr);
// The same as a SonidoCamara: mapped from the cache's copy on disk when it keeps one.
std::shared_ptr<const SonidoCamara> sonido_de_camara(const std::string& clip, int fs = FS,
                                                     CacheCamaras* cache = nullptr);

// Whether a clip (start `t0`, length `dur`) can be measured on its own against the recording [epoch, epoch + dur_s]:
// placed, at least MIN_CLIP_PROPIO_S long and overlapped for at least 0.7 of its length.
bool _medible(double epoch, double dur_s, std::optional<double> t0, std::optional<double> dur);
// A clip that is not measurable whole but holds at least MIN_CLIP_PROPIO_S inside the recording (a clip across a
// split of one take, or over a recording's start or end): the clip seconds [a, b] inside it.
std::optional<std::pair<double, double>> _parte_medible(double epoch, double dur_s, std::optional<double> t0,
                                                        std::optional<double> dur);

// A clip measured on its part [a, b] (clip seconds) that lies inside the recording `pro`, `off0` being where the
// clip's second 0 is expected in it; the record in the whole clip's seconds.
herramientas::Valor medir_en_parte(std::span<const float> cam, std::span<const float> pro, double off0, double a,
                                   double b, int fs, std::optional<double> deriva = std::nullopt);

// `x` as doubles with both ends tapered by a raised-cosine ramp of `s` seconds (at most half the signal); a signal
// whose ramp would be under 2 samples comes back untouched.
std::vector<double> _suavizar_bordes(std::span<const float> x, int fs, double s = 0.1);
std::vector<double> _suavizar_bordes(std::span<const double> x, int fs, double s = 0.1);

// Where `a` starts inside `b` (seconds of `b`, from half of `a` before it up to half of `a` before its end) and the
// sharpness of that peak, by one whitened correlation of the tapered signals. `B`: the spectrum of the tapered `b`
// at an even length, used when it is long enough for both signals (never changed; may be shared).
std::pair<double, double> ubicar(std::span<const float> a, std::span<const float> b, int fs = FS,
                                 std::optional<Banda> banda = BANDA_VOZ, double beta = 0.7,
                                 std::span<const std::complex<double>> B = {});
std::pair<double, double> ubicar(std::span<const float> a, std::span<const double> b, int fs = FS,
                                 std::optional<Banda> banda = BANDA_VOZ, double beta = 0.7,
                                 std::span<const std::complex<double>> B = {});
// The second of `pro` where second 0 of the clip `cam` sounds, searched within `radio` of `off0` (a clip over
// MAX_BUSQUEDA_CLIP_S by its middle part), and its sharpness; (off0, 0.0) for a silent clip or a span under 1 s.
std::pair<double, double> ubicar_clip(std::span<const float> cam, std::span<const float> pro, double off0,
                                      int fs = FS, double radio = BUSQUEDA_CLIP_S);

// A clip `cam` found in the recording `pro` (both at `fs`) along one clock line: `pos0`, the second of `pro` where
// second 0 of `cam` sounds; `deriva`, the recording seconds gained per clip second; the windows on the line out of
// those measured, and their median sharpness.
struct LineaVentanas {
    double pos0 = 0.0;
    double deriva = 0.0;
    std::size_t ventanas = 0;
    std::size_t de = 0;
    double nitidez = 0.0;
};
// Short windows of the clip's sound, each placed within a second of where `cerca` (second 0 of the clip in `pro`)
// puts it; those sharper than MIN_NITIDEZ_VOTO make the line (within 1.5 ms, a crystal's drift at most, four
// windows at least). Without `cerca`, the clip cut in a few pieces, each placed in the whole recording (`B`: the
// spectrum of the tapered recording, as `ubicar` takes it), gives it: each sharp piece's place is tried, the
// sharpest first. None when no line holds.
std::optional<LineaVentanas> linea_de_ventanas(std::span<const float> cam, std::span<const float> pro, int fs = SR_GCC,
                                               std::span<const std::complex<double>> B = {},
                                               std::optional<double> cerca = std::nullopt);
// Where second 0 of the clip `cam` sounds in the recording `pro` (anchored at `off0`), measured on the clip alone:
// {pos_s, ok, motivo, [tramos,] [deriva_ppm]}; `tramos` when the recorder lost or repeated audio inside the clip.
// With `deriva` (the recording's drift as a ratio, from a line over a longer span of its sound), the clip's windows
// are levelled by it and its second 0 found by it: a clip's own windows over a minute or two cannot hold a crystal's
// slope up, and a position read at their middle without it lies the drift times that middle off, while the copy
// plays at the recording's drift.
herramientas::Valor medir_clip(std::span<const float> cam, std::span<const float> pro, double off0, int fs = FS,
                               std::optional<double> tol_env = std::nullopt,
                               std::optional<double> deriva = std::nullopt);

}  // namespace vion::soundbench
