// What only the pro-audio stage's own files and its tests use.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <unicode/regex.h>

#include "audio/soundbench.h"
#include "layers/vad.h"

namespace vion::soundbench {

// Stand-ins for the stage's work (tests). An empty slot runs the module's own: `procesar` (given the microphone
// folder, the project folder and `diferir`) and `clips_de_voz`.
struct Fases {
    std::function<std::pair<herramientas::Valor, Cierre>(const std::filesystem::path& carpeta,
                                                         const std::filesystem::path& d, bool diferir)>
        procesar;
    std::function<ClipsDeVoz(const std::filesystem::path& d)> clips_de_voz;
};
Fases& fases();

// A warning of the module's logger ("WARNING soundbench: ..." in the engine log).
void _log_aviso(const std::string& texto);

// ---------------------------------------------------------------------------------------------------------------
// How the stage talks to the outside while it works; none of these lets a failure of the event channel through.
// ---------------------------------------------------------------------------------------------------------------

// "[audio] " + `txt` on standard output, flushed at once (the run log under `vion`).
void _aviso(std::string_view txt);

// Times one part of the stage into the run's `microfonos_partes`. Scoped: the time is reported when the scope
// ends, also when an exception leaves it (the exception goes on). With `al_salir` false it reports only through
// `detener()`, so work that fails is not counted (the day placement).
class Cronometro {
public:
    explicit Cronometro(std::string nombre, bool al_salir = true);
    ~Cronometro();
    Cronometro(const Cronometro&) = delete;
    Cronometro& operator=(const Cronometro&) = delete;
    // Reports the time now; later calls and the end of the scope report nothing more.
    void detener();

private:
    std::string nombre_;
    std::chrono::steady_clock::time_point t_;
    bool pendiente_;
};

// The stage's bar: the detail text when `texto` is not empty, then progress n of 1000 "pasos", n = `fraccion`
// capped at 1.0, times 1000, to the nearest integer with ties to even.
void _avance(double fraccion, std::string_view texto = "");

// ---------------------------------------------------------------------------------------------------------------
// Listening: features, classes, backup twins, voice per second.
// ---------------------------------------------------------------------------------------------------------------

// Level in dB of an amplitude, floored at 1e-9 (-180 dB).
double _db(double x);
// {duracion_s, nivel_db, pico_db, actividad} of the samples; activity is the share of 20 ms frames louder than three
// times the median frame (at least 1e-4). No samples: 0.0, -999.0, -999.0, 0.0.
herramientas::Valor rasgos_de_muestras(const std::vector<float>& a, int fs = FS);
// The same features from the frames' RMS `env` (each `cuadro_s` long), the length, the whole RMS and the peak; past
// TRAMO_CLASE_S also `nivel_tramo_db` and `actividad_tramo`, the level of the loudest stretch of that length and the
// activity of the busiest one, which the class is decided on; `sin_senal` ([[start, end]] seconds of the file, only
// when there is one) where every frame stays below MAX_SIN_SENAL_DB for MIN_SIN_SENAL_S or more.
herramientas::Valor rasgos_de_envolvente(const std::vector<double>& env, double dur_s, double rms_total, double pico,
                                         double cuadro_s = TRAMO_ACTIVIDAD_S);
// The largest mean of `m` consecutive values of `v` (of all of them when there are fewer); 0.0 for none.
double media_en_mejor_tramo(const std::vector<double>& v, std::size_t m);
// How far the voice stands over everything else the microphone hears, in dB: of the frames of the envelope `env`
// (each `cuadro_s` long) with signal, the 90th percentile of the levels inside the recogniser's phrases
// (`claridad`, [start, end, ...] in seconds) less the median of the others within VECINDAD_RESTO_S of a phrase;
// MIN_VOZ_SOBRE_RESTO_DB at least. A lavalier hears the voice over its own hiss and over a DJ's music alike; a
// recorder beside the speakers hears the music over the voice. With it, that median (dB of the envelope's RMS): the
// level the recording holds where its voice is not. None under a second of either.
struct SobreResto {
    double voz_db = 0.0, resto_db = 0.0;
};
std::optional<SobreResto> voz_sobre_resto(const std::vector<float>& env, double cuadro_s,
                                          const herramientas::Valor& claridad);
// The share of the white-space separated tokens of a text (null: none) in which letters are more than half of the
// characters; 0.0 without tokens.
double calidad_texto(const herramientas::Valor& texto);
// The features followed by the class: vacio (short, quiet), sin_voz (even sound and little voice activity), a
// candidate (clase null, needs a transcription) or, with a transcription {texto, idioma, confianza}, voz or sin_voz
// by its real-word share and language probability. The reason texts are the user's.
herramientas::Valor clasificar_muestras(const std::vector<float>& a, int fs = FS,
                                        const herramientas::Valor& transcripcion = herramientas::Valor(),
                                        double voz_vad = 0.0);
// The same decision on features already measured (rasgos_de_envolvente's); a file of a numbered series
// (`de_una_serie`) is not set aside for its length.
herramientas::Valor clasificar_rasgos(const herramientas::Valor& rasgos,
                                      const herramientas::Valor& transcripcion = herramientas::Valor(),
                                      double voz_vad = 0.0, bool de_una_serie = false);
// Whether two envelopes at `fs` values per second are the same audio at any level: lengths within `tol_dur`
// seconds and a correlation of their first common values above 0.99.
bool son_el_mismo_audio(const std::vector<float>& a, const std::vector<float>& b, double fs = FS,
                        double tol_dur = 0.5);
// Whether `pb` is the same take as `pa` (a backup track, limited or not): over `tramo_s` seconds around the middle of
// `pa`, the raw waveforms of the frames of `pa` at or below its median level agree (cosine above 0.5).
bool misma_toma(const std::string& pa, const std::string& pb, double dur_s, double tramo_s = 20.0, int fs = FS);

// A file decoded whole at 16 kHz and its envelope (RMS of 320-sample blocks, 50 per second, the short tail left
// out): nothing for a file that does not decode; no envelope under 320 samples.
struct Huella {
    std::optional<std::vector<float>> env;
    std::optional<std::vector<float>> muestras;  // a recording up to TRAMO_HUELLA_S only
    herramientas::Valor rasgos;                   // rasgos_de_envolvente's; null when nothing could be read
    double duracion_s = 0.0;
    // With `con_voz`, of a recording longer than one stretch: voice per second (voz_por_segundo) of each stretch as
    // it is read, a stretch whose envelope never rises above the activity floor all 0; none when the detector
    // cannot run.
    std::optional<std::vector<double>> voz;
};
// A recording longer than this is listened to a stretch of it at a time, its samples never held whole.
inline constexpr double TRAMO_HUELLA_S = 1200.0;
Huella _huella(const std::string& ruta, bool con_voz = false);
// The envelope _huella makes of `ruta`: the one the listening made, kept while the file's size and modification
// time stay the same, so that the placement never decodes hours of it again; else _huella's anew.
std::optional<std::vector<float>> envolvente_de_archivo(const std::string& ruta);
// The loudest span of `dur_s` seconds of an envelope: (start, `dur_s`), the earliest on a tie; (0.0, none) when there
// is no envelope or it is not longer than the span.
std::pair<double, std::optional<double>> tramo_mas_fuerte(const std::vector<float>* env, double dur_s,
                                                          int sr = SR_HUELLA);

// The speech span finder the listening asks, looked up on every call: a loader that gives none or raises means no
// detector (tests replace it). By default the engine's own detector with its default options.
using BuscarVoz = std::function<std::vector<vad::Tramo>(const float* a, std::size_t n, int fs)>;
std::function<BuscarVoz()>& _cargar_detector();
// floor(n / fs) + 1 entries: 1.0 for every second from a span's start second through its end second. None without
// samples or without a detector.
std::optional<std::vector<double>> voz_por_segundo(const std::vector<float>* a, int fs);
// The span of `dur_s` (whole seconds searched) with the most voiced seconds: (start second, `dur_s`), the earliest on
// a tie; none without a detector or when the recording is not longer than the span.
std::optional<std::pair<double, double>> tramo_con_mas_voz(
    const std::vector<float>* a, double dur_s, int fs, const std::optional<std::vector<double>>& voz = std::nullopt);

// ---------------------------------------------------------------------------------------------------------------
// The day trace.
// ---------------------------------------------------------------------------------------------------------------

// The energy of the whole event at SR_HUELLA values per second: `env` (overlapping cameras by maximum), `t0` (epoch of
// its first value) and `islas` ([index in env, index in the dense trace] where each island starts, first [0, 0]).
// Empty: no values, 0.0, [[0, 0]].
struct Trazo {
    std::vector<double> env;
    double t0 = 0.0;
    std::vector<std::array<std::int64_t, 2>> islas = {{0, 0}};
};
// RMS of consecutive blocks of 320 samples (the short tail dropped); none under 320 samples. `sr` names the rate the
// caller decoded at (sr x 320) and changes nothing here.
std::optional<std::vector<float>> _envolvente(const std::vector<float>& a, int sr = SR_HUELLA);
// _envolvente of the file's whole sound decoded at sr x 320, built as the decode arrives (an hour of a camera is
// never held as samples); none when it does not decode, is under 320 samples or `parar` was set meanwhile.
std::optional<std::vector<float>> envolvente_decodificada(const std::string& ruta, int sr = SR_HUELLA,
                                                          const std::atomic<bool>* parar = nullptr);
// Lays (start epoch, envelope) parts on one grid; a stretch without any camera longer than `hueco_max_s` keeps that
// many zero values and starts a new island; over MAX_TRAZO_BYTES nothing is built (a console line, or `avisar` when
// given, and the empty trace).
Trazo montar_dia(const std::vector<std::pair<double, std::optional<std::vector<float>>>>& partes, int sr,
                 double hueco_max_s = HUECO_MAX_S, const std::function<void(const std::string&)>& avisar = {});
// The dense trace alone (no stretch cut) and its t0.
std::pair<std::vector<double>, double> montar_evento(
    const std::vector<std::pair<double, std::optional<std::vector<float>>>>& partes, int sr);
// Dense values i0 .. i0 + n - 1 rebuilt from the cut trace (cut stretches and anything before 0 are zeros; a request
// past the dense end is shortened).
std::vector<double> _tramo_denso(const std::vector<double>& env, const std::vector<std::array<std::int64_t, 2>>& islas,
                                 std::int64_t i0, std::int64_t n);
// Pearson correlation of the template `y` with the window of `x` under it at every shift (len(x) - len(y) + 1
// values; the window's mean and deviation recomputed per shift; flat windows 0); empty under 8 template values.
std::vector<double> ncc_normalizada(const std::vector<double>& x, const std::vector<double>& y);
// The stretch of `dur_s` of an envelope with the largest deviation (steps of a 400th of it, the earliest on a tie)
// and its start in seconds; the whole envelope when it is not longer.
std::pair<std::vector<double>, double> tramo_con_mas_forma(const std::vector<float>& env, double dur_s, int sr);
// The dense index of the window of `m` values that starts at island index `i` (counted with its last value's island).
std::int64_t _indice_denso(const std::vector<std::array<std::int64_t, 2>>& islas, std::int64_t i, std::int64_t m = 1);
// The day trace of the video clips of `footage` with a recording start: read from `cache` (or the legacy dense
// `trazo_dia.npz` beside it, as one island) when it holds, else built and saved there (with a signature of the
// clips it was built from, so that a changed footage builds it again). An unreadable cache is reported, deleted
// and rebuilt; a failed save is reported and the trace still returned.
// Built beside other work: once `parar` is set the clips left are not read (the trace is empty and nothing is
// saved), and with `avisos` the notices are kept there for the caller to give in its own order.
Trazo envolvente_del_evento(const herramientas::Valor& footage, int sr = SR_HUELLA,
                            const std::optional<std::filesystem::path>& cache = std::nullopt,
                            const std::atomic<bool>* parar = nullptr, std::vector<std::string>* avisos = nullptr);

// ---------------------------------------------------------------------------------------------------------------
// Anchoring every recording in the day.
// ---------------------------------------------------------------------------------------------------------------

// One placement a method proposes: the epoch of the recording's first sample, the method, the evidence's weight.
struct Candidato {
    std::optional<double> epoch;  // none: the method found nothing (ignored)
    std::string metodo;
    double peso;
};
// A camera clip as the clip-envelope method takes it: start epoch and duration, either unknown.
struct ClipAncla {
    std::optional<double> inicio;
    std::optional<double> dur;
};
// A camera clip as the correlation votes take it: start, duration, camera and the confidence in its clock.
struct ClipGcc {
    std::optional<double> inicio;
    std::optional<double> dur;
    herramientas::Valor camara;
    double confianza = 1.0;
};
// The file's whole sound as pcm() decodes it, written as it arrives to the file open as `fd` (native floats, from
// its current offset): the number of samples, none when it does not decode or cannot be written.
std::optional<std::int64_t> pcm_a_archivo(const std::string& ruta, int fs, int fd);
// A camera clip's sound at SR_GCC from the camera-audio cache of the anchoring call (shared, read-only; null when it
// does not decode).
using CargarCamara = std::function<std::shared_ptr<const std::vector<float>>(const std::string& clip)>;

// The words of a text for phrase matching: accents dropped (NFD without Mn), runs of PALABRA, each in lower case.
std::vector<std::string> _tokens(const herramientas::Valor& texto);
// Every run of `n` consecutive words.
std::vector<std::vector<std::string>> _ventanas(const std::vector<std::string>& ws, std::size_t n);
// N-gram (its words joined by U+001F) -> the start of every segment holding it, one entry per occurrence; runs that
// repeat a word are left out. `segmentos`: [[start, text]].
using Ngramas = std::unordered_map<std::string, std::vector<double>>;
Ngramas _ngramas(const herramientas::Valor& segmentos, int n = NGRAMA);
// Indices (ascending) of the largest group of values within `tol` of one of them, the first on a tie.
std::vector<std::size_t> _grupo(const std::vector<double>& valores, double tol);
// The methods: [[epoch, coherent matches, clip]] most coherent first; {epoch, ncc, margen, ok}; {epoch, votos, de,
// ok}; {epoch, votos, de, ok, correccion_camaras, posiciones}.
herramientas::Valor anclar_por_texto(const herramientas::Valor& segmentos_pro, const herramientas::Valor& transcripciones,
                                     const std::map<std::string, double>& tiempos, int n = NGRAMA,
                                     int min_coherentes = MIN_COHERENTES, double tol_s = TOL_COHERENCIA_S);
herramientas::Valor anclar_por_envolvente(const std::vector<float>& env_pro, const std::vector<double>& env_evento,
                                          double t_evento, int sr, double min_ncc = MIN_NCC_EVENTO,
                                          double min_margen = MIN_MARGEN_EVENTO,
                                          const std::vector<std::array<std::int64_t, 2>>& islas = {{0, 0}});
herramientas::Valor anclar_por_clips(const std::vector<float>& env_pro, const std::vector<double>& env_dia,
                                     double t0_dia, const std::vector<ClipAncla>& clips, int sr = SR_HUELLA,
                                     const std::vector<std::array<std::int64_t, 2>>& islas = {{0, 0}});
herramientas::Valor anclar_por_gcc(const std::optional<std::vector<float>>& pro,
                                   const std::vector<std::pair<std::string, ClipGcc>>& clips,
                                   const CargarCamara& cargar, int fs = SR_GCC);
// The same votes over a recording's file of `dur_s` seconds, read at `fs`. A recording searched in blocks is read
// only in the blocks where the places in `cerca` (epochs of its first sample, by other methods) put each clip; it
// is read whole only for a clip not found near them, and at once when it is short enough for one transform. A
// whole search runs its blocks over the stage's correlation threads; `avance` hears the share of clips looked for.
herramientas::Valor anclar_por_gcc(const std::string& ruta, double dur_s, const std::vector<double>& cerca,
                                   const std::vector<std::pair<std::string, ClipGcc>>& clips,
                                   const CargarCamara& cargar, int fs = SR_GCC,
                                   const std::function<void(double)>& avance = {});
// The clip each camera's votes read first.
std::vector<std::string> primeros_clips_gcc(const std::vector<std::pair<std::string, ClipGcc>>& clips);
// The footage's video clips as the correlation votes take them, in the footage's order.
std::vector<std::pair<std::string, ClipGcc>> clips_para_gcc(const herramientas::Valor& footage);
// linea_de_ventanas near `cerca` over `pro`, a stretch of the recording that starts at its sample `desde`: `cerca`
// and the line's place in seconds of the whole recording, the same as over the whole.
std::optional<LineaVentanas> linea_de_ventanas_en_tramo(std::span<const float> cam, std::span<const float> pro,
                                                        std::size_t desde, int fs, double cerca);
// A straight line d = desfase + deriva·t through some of a set of points, and which points (indices, ascending) lie
// within the tolerance of it.
struct LineaReloj {
    double desfase = 0.0;
    double deriva = 0.0;
    std::vector<std::size_t> puntos;
};
// The line that the most points follow within `tol`, among those that every pair of points with a slope of at most
// `max_deriva` draws, refitted by least squares through its points; none when fewer than `min_puntos` follow it.
std::optional<LineaReloj> linea_de_ajuste(std::span<const double> t, std::span<const double> d, double tol,
                                          double max_deriva, std::size_t min_puntos);
inline constexpr double VENTANA_LINEA_S = 6.0;
inline constexpr double PASO_LINEA_S = 3.0;
inline constexpr int MAX_VENTANAS_LINEA = 30;
inline constexpr int TROZOS_BUSQUEDA = 5;  // pieces of the clip searched in the whole file
inline constexpr std::size_t MIN_VENTANAS_LINEA = 4;
inline constexpr double TOL_LINEA_S = 0.0015;
inline constexpr double MAX_DERIVA_LINEA = 250e-6;  // well past a consumer recorder's crystal
inline constexpr double RADIO_LINEA_S = 1.0;
// How near the whole clip's peak must be to its line for the vote to keep that peak's sharpness.
inline constexpr double TOL_LINEA_PICO_S = 0.05;
// The largest transform the votes make of a whole recording (some 35 minutes at SR_GCC), and the one of each block
// of a longer recording: a transform and its working copies hold some 40 bytes a point, so that the search of
// hours stays within a few hundred MB.
inline constexpr std::size_t MAX_PUNTOS_ESPECTRO = std::size_t{1} << 23;
inline constexpr std::size_t PUNTOS_BLOQUE = std::size_t{1} << 21;
// Window searches one camera's clips get in one call: in a short file those over the whole recording (the ones near
// a clip's peak are not counted), in a long file those near the peaks.
inline constexpr int MAX_LINEAS_CAMARA = 4;

// Each recording's start on its own device's clock: its modification time less its duration (none: 0.0).
std::map<std::string, double> inicios_locales(const std::map<std::string, double>& duraciones,
                                              const std::map<std::string, double>& mtimes);
// Whether a device's local starts can be trusted: two files or more spread over more than twice the longest one
// (1.0 s when no duration is known); a copy that rewrote the dates bunches them.
bool mtimes_confiables(const std::vector<std::pair<std::string, double>>& locales, const std::vector<double>& duraciones);
// Every file of the device at the anchor's epoch plus its local start less the anchor's; empty when the anchor has
// no local start.
std::vector<std::pair<std::string, double>> propagar_por_dispositivo(
    const std::vector<std::pair<std::string, double>>& locales, const std::string& ancla, double ancla_epoch);
// A method's agreement tolerance: the larger of `tol_s` and its entry of TOLERANCIAS.
double _tol(std::string_view metodo, double tol_s);
// One placement from a recording's candidates: correlation votes decide alone; else the best group of two methods
// or more agreeing with its seed (the device clock confirms but never moves the epoch); else clip votes alone; else
// the strongest candidate, "dudoso"; none: "sin_anclar". A new record each call.
herramientas::Valor consenso_grueso(const std::vector<Candidato>& candidatos, double tol_s = TOL_CONSENSO_S);
// One clock offset of a device on which at least `min_archivos` files agree within `tol_s` (the median of the
// group's implied offsets) and those files, sorted; (none, []) otherwise. Device candidates never feed the fit.
std::pair<std::optional<double>, std::vector<std::string>> ajustar_dispositivo(
    const std::vector<std::pair<std::string, std::vector<Candidato>>>& candidatos,
    const std::vector<std::pair<std::string, double>>& locales, const std::optional<std::string>& excluir = {},
    double tol_s = TOL_DISPOSITIVO_S, std::size_t min_archivos = 2);
// {path: anclaje}: each recording by its own candidates, then per trusted device its other files from the placed one
// with the most methods (or from one fitted offset) as "dispositivo" candidates appended to `candidatos`, decided
// again and marked with `aparato`.
herramientas::Valor anclar_con_dispositivo(std::vector<std::pair<std::string, std::vector<Candidato>>>& candidatos,
                                           const std::map<std::string, std::string>& dispositivos,
                                           const std::map<std::string, double>& locales,
                                           const std::map<std::string, double>& duraciones,
                                           double tol_s = TOL_CONSENSO_S);
// A correlation result `g` of `anclar_por_gcc` that was not `ok` joins a recording's candidates as "gcc" when another
// method's candidate agrees with it; when other methods placed the recording and none agrees, the epoch the votes
// give is returned, for the reason of the placement.
std::optional<double> _sumar_gcc_debil(std::vector<Candidato>& cand, const herramientas::Valor& g);
// The reason of a lone "dudoso" placement that the correlation votes put `epoch_gcc` elsewhere.
void _motivo_en_contra(herramientas::Valor& registro, double epoch_gcc);
// {path: anclaje} for every recording of `fichas` whose file can be read (its `segmentos` and `claridad` are
// written into each voice record): the transcriptions requested up front, longest first; the four methods per voice
// recording with one console line of how many placements it got; then the consensus and the devices' clocks.
// `cache_camaras`: the cameras' sound at SR_GCC, some of it perhaps read beforehand (none: one of the call's own).
herramientas::Valor anclar_todos(herramientas::Valor& fichas, const herramientas::Valor& footage,
                                 const herramientas::Valor& transcripts, Transcribir& transcribir,
                                 const std::vector<double>& env_dia, double t0_dia, int sr = SR_HUELLA,
                                 const Avance& avance = {},
                                 const std::vector<std::array<std::int64_t, 2>>& islas = {{0, 0}},
                                 CacheCamaras* cache_camaras = nullptr);

// ---------------------------------------------------------------------------------------------------------------
// Readers of the results.
// ---------------------------------------------------------------------------------------------------------------

// The `claridad` list of a whole-recording transcription (null: none): each [start, end, mean log-probability]
// converted to numbers (a text is parsed; std::invalid_argument when it is no number) and rounded to 3 decimals.
herramientas::Valor _claridad(const herramientas::Valor& t);

// The text of the `estado` of a record's `sincronia`; "-" when there is none.
std::string _estado_sincronia(const herramientas::Valor& ficha);

// The word pattern of the phrase matching: runs of letters, digits and underscore of any script, compiled on first
// use. ICU's own \w also takes combining marks and connector punctuation, which the word splitting must not.
class PatronPalabra {
public:
    const icu::RegexPattern& operator*() const;

private:
    mutable std::once_flag una_;
    mutable std::unique_ptr<icu::RegexPattern> patron_;
};
extern const PatronPalabra PALABRA;

// ---------------------------------------------------------------------------------------------------------------
// Frame-accurate sync: the window measurement's pieces, verdicts and second opinions.
// ---------------------------------------------------------------------------------------------------------------

// The spectra of one searched stretch by transform length, made once for all the blocks it is searched in.
using EspectrosDeA = std::map<std::size_t, std::vector<std::complex<double>>>;
// ubicar(a, b, fs, banda, beta) of a stretch `a` searched in many blocks `b`: the stretch's spectrum at each
// transform length is taken from `espectros`, made there the first time (the same values as made anew).
std::pair<double, double> ubicar_en_bloque(std::span<const float> a, std::span<const float> b, int fs,
                                          std::optional<Banda> banda, double beta, EspectrosDeA& espectros);
// The spectrum ubicar_en_bloque takes for `a` against a block of `largo_b` samples, made into `espectros` ahead, so
// that blocks searched at once only read it (the form taking them const, which throws std::out_of_range for a
// length not made).
void preparar_espectros(std::span<const float> a, std::size_t largo_b, int fs, EspectrosDeA& espectros);
std::pair<double, double> ubicar_en_bloque(std::span<const float> a, std::span<const float> b, int fs,
                                          std::optional<Banda> banda, double beta, const EspectrosDeA& espectros);

// The most threads the independent correlations of one measurement (a clip's windows, the blocks of a voice
// envelope) are read on at once: each holds some 40 MB of transforms.
inline constexpr int MAX_HILOS_CORRELACION = 4;
// tarea(i) for every i in [0, n) on up to MAX_HILOS_CORRELACION workers of the engine's pool (fewer at a reduced
// power level or short of memory, none apart for a single item). Each task writes only its own results, so the
// outcome is the one of a plain loop; the first failure is rethrown.
void en_paralelo(std::size_t n, const std::function<void(std::size_t)>& tarea);
// The threads en_paralelo runs its correlations on: up to MAX_HILOS_CORRELACION, fewer where memory is short; one
// while a CorrelacionesEnElHilo lives on the calling thread.
int hilos_de_correlacion();
// While one lives, this thread's correlations run on it alone (a worker of clips measured side by side: the cores are
// already shared out between them). The same values as spread.
class CorrelacionesEnElHilo {
public:
    CorrelacionesEnElHilo();
    ~CorrelacionesEnElHilo();
    CorrelacionesEnElHilo(const CorrelacionesEnElHilo&) = delete;
    CorrelacionesEnElHilo& operator=(const CorrelacionesEnElHilo&) = delete;

private:
    bool antes_;
};

// gcc_phat_unico with `b`'s part made once for several `a`: the transform length of `a` against `b` (by their
// lengths), `b`'s spectrum at that length, and the correlation of an `a` against it, the very values of
// gcc_phat_unico(a, b, fs, max_tau, ...) when `n` is largo_gcc(a.size(), b.size(), fs, max_tau).
std::size_t largo_gcc(std::size_t a, std::size_t b, int fs, double max_tau);
std::vector<std::complex<double>> espectro_gcc(std::span<const float> b, std::size_t n);
PicoGcc gcc_phat_con_espectro(std::span<const float> a, std::span<const std::complex<double>> eb, std::size_t n,
                              int fs, double max_tau, double beta, std::optional<Banda> banda, bool tardio);

// The two-value form of gcc_phat_unico: (retardo_s, nitidez).
std::pair<double, double> gcc_phat(std::span<const float> a, std::span<const float> b, int fs = FS,
                                   double max_tau = BUSQUEDA_S, double beta = 0.7, std::optional<Banda> banda = BANDA_VOZ,
                                   bool tardio = false);

// A robust line through (t, d): intercept, slope, which points lie within the tolerance and the RMS residual of
// those (none without any).
struct Recta {
    double desfase = 0.0;
    double deriva = 0.0;
    std::vector<bool> inliers;
    std::optional<double> residuo_rms;
};
// Theil-Sen slope (pairs whose times differ by more than 1e-9), median intercept, inliers within `tol` (inclusive),
// then, with 3 inliers or more, the least-squares line through them and its inliers. None for fewer than 3 points
// or when no two times differ.
std::optional<Recta> recta_robusta(std::span<const double> t, std::span<const double> d, double tol = CUADRO_S);
// The line that the most points follow within a frame among those every pair of points at a crystal's slope (at most
// MAX_DERIVA_PPM) draws, refitted by least squares: inliers and residual as recta_robusta's (none below 3 points).
std::optional<Recta> recta_de_reloj(std::span<const double> t, std::span<const double> d);

// The windows measured along a camera clip against a recorder: window start (camera second), delay (sound of camera
// second t heard at recorder second off0 + t + delay) and the window's sharpness, in camera order.
struct Serie {
    std::vector<double> tiempos, retardos, nitideces;
    // Each window's delay by its highest peak: the same as `retardos` where the later-peak rule took none.
    std::vector<double> altos;
    // The windows' length: a window's delay is the one at its middle (0: the times are the points themselves).
    double ventana_s = 0.0;
    // The recorder's level (dB) over the stretch each window found (empty when not measured).
    std::vector<double> niveles;
};
// While one lives, the windows medir_retardos reads on its thread are kept by what they hold (the camera's piece,
// the recorder's, the drift and the later-peak rule), and a window read again is taken as it was: the clip measured
// on its own reads the windows its line read. One inside another adds nothing.
class VentanasGuardadas {
public:
    VentanasGuardadas();
    ~VentanasGuardadas();
    VentanasGuardadas(const VentanasGuardadas&) = delete;
    VentanasGuardadas& operator=(const VentanasGuardadas&) = delete;
    struct Ventanas;
    // The windows kept on the calling thread (none: none kept), and a thread of its work made to keep them there
    // too while the returned guard lives (the windows are kept by what they hold, behind a lock).
    static Ventanas* del_hilo();
    class Compartidas {
    public:
        explicit Compartidas(Ventanas* v);
        ~Compartidas();
        Compartidas(const Compartidas&) = delete;
        Compartidas& operator=(const Compartidas&) = delete;

    private:
        Ventanas* antes_;
    };

private:
    std::unique_ptr<Ventanas> propias_;
};
// The series with the windows of another voice set aside (their sharpness 0) and how many: where the windows do not
// share one line within MAX_RESIDUO_S, those a few milliseconds (at most MAX_OTRA_VOZ_S) off the tight line through
// the windows the recorder hears loudest, and MIN_VOZ_PROPIA_DB under them, are another talker the recorder heard
// through the room (a lavalier hears the other speaker 30 dB down, from further away): the recorder's own voice is
// the loud one. The series itself (and 0) when its windows share one line or show no such split.
std::pair<Serie, std::size_t> sin_otras_voces(const Serie& s);
// The recorder's median level (dB) over the clear windows of `s`, those that place what it measures (none without
// levels or clear windows): a lavalier's own voice stands far over another talker it hears through the room.
std::optional<double> nivel_de_ventanas(const Serie& s);
// With `tardio`, each window takes the direct sound over a stronger later path (gcc_phat_unico): the clip
// measurement and the recorder's lines ask for it. With `deriva` (delay seconds per camera second), each camera
// window is first stretched to the recorder's clock, so that its sound lines up at one lag instead of spreading
// over `deriva` × window; the delays are then those at each window's start.
// `c` (camera samples) read on a clock `deriva` (delay seconds per camera second) off: camera sample u at sample
// u × (1 + deriva), linearly between samples.
std::vector<float> estirar(std::span<const float> c, double deriva);
// Samples `i0` to `i1` of `x`, silence where `x` has none: a stretch that hangs over either end keeps its length.
std::vector<float> con_ceros(std::span<const float> x, std::int64_t i0, std::int64_t i1);
Serie medir_retardos(std::span<const float> cam, std::span<const float> pro, double off0, int fs = FS,
                     double ventana_s = VENTANA_S, double paso_s = PASO_S, bool tardio = false, double deriva = 0.0);
// medir_retardos at each of `derivas` over the same windows, each series the one medir_retardos gives at that drift:
// each window's piece of the recorder is transformed once for all of them.
std::vector<Serie> medir_retardos_a(std::span<const float> cam, std::span<const float> pro, double off0, int fs,
                                    double ventana_s, double paso_s, bool tardio, std::span<const double> derivas);

// Whether the windows on line `r` (points `t`, `d`) show its slope: it must stand out of what their own scatter
// lets a slope be over their span. Over a short take with few voiced windows the scatter of a few tenths of a
// millisecond reads as hundreds of ppm; such a slope, past a crystal's, is read as none.
inline constexpr double MIN_SIGNIFICANCIA_DERIVA = 3.0;
inline constexpr double MIN_RESOLUCION_VENTANA_S = 2e-5;
bool pendiente_sostenida(std::span<const double> t, std::span<const double> d, const Recta& r);
// The slope of the robust line through the strong windows of `s`, whether they show it or not (none without a line).
std::optional<double> pendiente_de_serie(const Serie& s);
// The level through the inliers of `r` (their median delay) with no drift, its inliers and residual within a frame.
Recta recta_plana(std::span<const double> t, std::span<const double> d, const Recta& r);

// The pair verdict that sincronizar gives for the window series `s`.
herramientas::Valor veredicto_de_serie(const Serie& s);

// The pair verdict of the windows, measured again on the recorder's clock when a closed line says it drifts by
// more than a sample over a window (a drifting recorder smears each window's peak, which scatters the points).
// `leida_a`, when given, gets the drift the returned reading's windows were stretched by (0: not stretched), and
// `sxx_a` how far its clear windows spread in time (the sum of their squared distances from their mean time, s²).
herramientas::Valor veredicto_de_par(std::span<const float> cam, std::span<const float> pro, double off0, int fs,
                                    bool tardio, double ventana_s = VENTANA_S, double paso_s = PASO_S,
                                    double* leida_a = nullptr, double* sxx_a = nullptr);
// A recorder's line over a camera clip (the later-peak rule on): the pair verdict, and where its line does not close
// because the voice they share is short for its windows (a short file of a split, a recorder over the last part of a
// toast, a file whose windows past the voice catch chance peaks), windows cut to fit that voice, down to
// VENTANA_VOZ_MINIMA_S at half overlap, over all the clip shares with the
// recording (silence beyond its ends, so that a window by an edge searches as far as any other): the first reading
// whose line closes, else the first verdict.
herramientas::Valor veredicto_de_grabadora(std::span<const float> cam, std::span<const float> pro, double off0,
                                           int fs = FS);
inline constexpr double VENTANA_VOZ_MINIMA_S = 2.0;
inline constexpr int MAX_VENTANAS_VOZ = 60;  // the most windows one shorter reading measures
// The stretched readings of a pair go on while their drift still moves by more than this (0.5 ppm: 10 µs over a
// 20 s window), at most this many times.
inline constexpr double MIN_CAMBIO_DERIVA = 5e-7;
inline constexpr int MAX_RELECTURAS_DERIVA = 6;

// One camera's measurement handed to consolidar: the camera, its pair verdict (possibly with its `confirmacion`) and
// the epoch of the recorder's second 0 by that camera (none when it gave no position).
struct MedidaCamara {
    std::string camara;
    herramientas::Valor r;
    std::optional<double> e;
};
// A long recording no shot overlaps enough for a line is placed by the lines of its short shots: at most this many,
// the largest overlaps, whose starts on the recording agree within a second (a camera's clock holds whole seconds).
inline constexpr int MAX_TOMAS_CORTAS = 8;
inline constexpr double TOL_RELOJ_TOMAS_S = 1.0;
// What the sound of two cameras' line clips says of their metadata: `error_s`, how much later camera `b`'s clip
// starts by its metadata than by the sound both clips share (whole-second MP4 times differ by up to a second on a
// perfect sync); none when the clips share no sound to measure it by.
struct Cruce {
    std::string a, b;
    std::optional<double> error_s;
};
// Lines of one recording that contradict each other: of two closed lines whose drifts differ by more than
// MAX_DESACUERDO_DERIVA_PPM, the one with the larger residual is not fine ("aproximado", not confirmable, the reason
// naming the other camera's drift). Each line once against every other, in order.
void contradichas(std::vector<MedidaCamara>& mediciones);
// The recorder's position from every camera's verdict: {estado, epoch, camaras, desacuerdo_s, motivo[, modo,
// cruce]}. With `cruce` (naming the two closed lines), two cameras are compared by what their sound says: the
// metadata error is taken out of their disagreement; when they share no sound and their metadata disagree, each
// line is judged as a single camera's and `cruce` says "sin_sonido_comun".
herramientas::Valor consolidar(const std::vector<MedidaCamara>& mediciones, double cuadro_s = CUADRO_S,
                               const std::optional<Cruce>& cruce = std::nullopt);
// The Cruce of two line clips `a` and `b` (sound at FS, clip starts `t0_a`, `t0_b` by metadata): their offset by
// GCC over the common span (at least MIN_CLIP_PROPIO_S, up to MAX_TOMA_S, searched MARGEN_CRUCE_S around the
// metadata), kept when its peak is sharper than MIN_NITIDEZ_TOMA.
std::optional<double> error_de_metadatos(std::span<const float> a, double t0_a, std::span<const float> b, double t0_b,
                                         int fs = FS);
inline constexpr double MARGEN_CRUCE_S = 2.5;

// The whole-take second opinion on a one-camera line `r`: {nitidez, dif_recta_s, dif_metodos_s, toma_s,
// [correccion_s,] ok, motivo}, or {ok false, motivo} when the common take is too short.
herramientas::Valor confirmar_una_camara(std::span<const float> cam, std::span<const float> pro, double off0,
                                         const herramientas::Valor& r, int fs = FS);
// Whether one camera's closed line `r` is enough for the clip whose own measurement is `medido` (null when none):
// {ok, motivo, dif_mitades_s, dif_clip_s}.
herramientas::Valor confirmar_por_consistencia(const herramientas::Valor& r, double pos_recta,
                                               const herramientas::Valor& medido);
// The centred log envelope of the voice band (300 Hz to 3400 Hz, or 0.45·fs) at `sr` values per second. A sound
// longer than BLOQUE_ENVOLVENTE samples is filtered in blocks of that length, MARGEN_ENVOLVENTE of its sound read on
// each side of a block's part (some 4 s at FS).
inline constexpr std::size_t BLOQUE_ENVOLVENTE = std::size_t{1} << 20;
inline constexpr std::size_t MARGEN_ENVOLVENTE = std::size_t{1} << 16;
std::vector<double> envolvente_voz(std::span<const float> a, int fs = FS, int sr = 1000);
// The delay of `b` against `a` from their voice envelopes, sign as gcc_phat, refined by a parabola.
double retardo_por_envolvente(std::span<const float> a, std::span<const float> b, int fs = FS,
                              double max_tau = MARGEN_TOMA_S, int sr = 1000);
// While one lives, the envelope delays read on its thread are kept by the samples they were read from (the same
// memory and lengths): a clip's passes check their places against the same stretches of both sounds, and the
// envelopes of minutes of sound are a large part of a pass. Only for as long as those samples are held unchanged.
// One inside another adds nothing.
class RetardosGuardados {
public:
    RetardosGuardados();
    ~RetardosGuardados();
    RetardosGuardados(const RetardosGuardados&) = delete;
    RetardosGuardados& operator=(const RetardosGuardados&) = delete;

    struct Retardos;

private:
    std::unique_ptr<Retardos> propios_;
};
// sincronizar on two whole files; a file that cannot be read gives a fresh "sin_medir" record.
herramientas::Valor sincronizar_archivos(const std::string& video, const std::string& pro, double off0);

// The jumps of a recording from its clips measured in runs (`por_clip`: clip -> record with `ok` and `tramos`):
// [second of the recording, seconds lost (negative: repeated)], ascending; jumps within TOL_MISMO_SALTO_S of the last
// one kept are the same jump seen by another clip.
herramientas::Valor saltos_del_archivo(const herramientas::Valor& por_clip);

// How uncertain the level `d` of the windows' delays `ds` is: the standard error of their median from their robust
// spread (infinite without windows).
double error_del_nivel(std::span<const double> ds, double d);
// Why the placement `d` (clip second t at recording second off0 + d + t) of a clip or of its span `rango` (clip
// seconds) is not trusted, measured from its windows' delays `ds` and its voice envelope: none, one or both of the
// window reasons (too few within half a frame, else a level uncertain by more than TOL_PRECISION_CLIP_S) and the
// envelope's, in that order. `tol_env` none or 0: TOL_ENV_CLIP_S.
std::vector<std::string> _fallas_clip(std::span<const float> cam, std::span<const float> pro, double off0, double d,
                                      std::span<const double> ds, int fs,
                                      std::optional<std::pair<double, double>> rango = std::nullopt,
                                      std::optional<double> tol_env = std::nullopt);

// A run of windows at one delay level: their indices in the series (time order) and the median of their delays.
struct Tramo {
    std::vector<std::size_t> indices;
    double nivel = 0.0;
};
// The windows with a clear peak cut into runs at one level (a lone window at another level does not cut a run; a
// short run survives only at the clip's start or end, sharp and 0.1 to 2 s away), in time order.
std::vector<Tramo> tramos_de_ventanas(std::span<const double> ts, std::span<const double> ds,
                                      std::span<const double> nits, double tol = TOL_VENTANAS_CLIP);
// The window length of a series: twice its smallest step, within [VENTANA_MINIMA_S, VENTANA_S].
double _largo_ventana(std::span<const double> ts);
// The drift of windows (centres `tc`, delays `ds`) when it is credible (enough windows over MIN_TRAMO_DERIVA_S, a
// crystal's slope, half the windows on the line); else 0.0.
double _pendiente(std::span<const double> tc, std::span<const double> ds);
// `x` band-limited to 200-3800 Hz at its own length.
std::vector<double> _banda(std::span<const float> x, int fs);
// The best correlation coefficient of `a` inside `b`, which holds `m` samples more on each side (0.0 when silent).
double _parecido(std::span<const double> a, std::span<const double> b, int m);
// The clip second where the run at `pos1` ends and the run at `pos2` begins (after what the recorder lost), searched
// between clip seconds `t_a` and `t_b`; clip second u sounds at recorder second pos + u·(1 + `pend`).
double borde_del_salto(std::span<const float> cam, std::span<const float> pro, double pos1, double pos2, double t_a,
                       double t_b, int fs = FS, double pend = 0.0);
// A clip in several runs: {pos_s, ok, motivo, tramos [[desde, hasta, pos_s]...], [deriva_ppm]}. With `deriva`
// (the recording's drift, recording seconds gained per clip second, measured over a longer span than the clip's),
// the runs are levelled by it instead of the clip's own slope.
herramientas::Valor _medir_tramos(std::span<const float> cam, std::span<const float> pro, double off0,
                                  std::span<const double> ts, std::span<const double> ds,
                                  const std::vector<Tramo>& tramos, int fs,
                                  std::optional<double> tol_env = std::nullopt,
                                  std::optional<double> deriva = std::nullopt);
// A clip in one piece: {pos_s, ok, motivo, sospecha, [deriva_ppm]}, or {pos_s null, ok false, motivo} with too few
// clear windows. Windows that `sonido` (by window; none: all) marks false cannot raise the suspicion. `deriva` as
// for _medir_tramos.
herramientas::Valor _medir_un_tramo(std::span<const float> cam, std::span<const float> pro, double off0,
                                    std::span<const double> ts, std::span<const double> ds,
                                    std::span<const double> nits, int fs,
                                    std::optional<double> tol_env = std::nullopt,
                                    const std::vector<bool>& sonido = {},
                                    std::optional<double> deriva = std::nullopt);
// Which windows (starts `ts`, `ventana_s` long) of clip `cam` hear sound standing out of the clip's room tone: at
// least FRACCION_CON_SONIDO of their short frames, above 200 Hz (past the hum), MIN_SOBRE_PISO_DB over the clip's
// quiet floor. A clip that never rises off its floor (steady noise all through) gives every window as sound.
inline constexpr double CUADRO_SONIDO_S = 0.05;
inline constexpr double MIN_SOBRE_PISO_DB = 10.0;
inline constexpr double FRACCION_CON_SONIDO = 0.2;
std::vector<bool> ventanas_con_sonido(std::span<const float> cam, int fs, std::span<const double> ts,
                                      double ventana_s);
// One windowed pass, in runs or in one piece. A run stands at a level of its own only when some of its windows hear
// sound: a stretch of room tone and hum places itself by ambiguous or chance peaks, and a jump it alone shows is none.
// At a drift the windows are read again stretched by it, or by `leida` when given (the drift a line read the same
// windows at).
herramientas::Valor _medir_con_ventanas(std::span<const float> cam, std::span<const float> pro, double off0, int fs,
                                        double ventana_s, double paso_s,
                                        std::optional<double> tol_env = std::nullopt,
                                        std::optional<double> deriva = std::nullopt,
                                        std::optional<double> leida = std::nullopt);
// Where a clip's closed line read it: the recording second its windows searched around (where the clip's start
// was expected) and the drift they were stretched by (none: not stretched).
struct LecturaDeLinea {
    double off0 = 0.0;
    std::optional<double> leida;
};
// The key of a line record that holds the drift its windows were read at (kept for the clip's own measurement).
inline constexpr const char* CLAVE_LEIDA = "deriva_leida";
// The key of a fine line record that holds how far its clear windows spread in time (the sum of their squared
// distances from their mean time, s²; kept with the measurement, not in the stored record).
inline constexpr const char* CLAVE_DISPERSION_T = "dispersion_t_s2";
// A line record that closed at a drift past MAX_DERIVA_SONIDO_PPM holds this key (true): its `deriva_ppm` is the
// figure the recorder's clock or sample rate is off by. Its reason, in the run log's words.
inline constexpr const char* CLAVE_RELOJ_DESVIADO = "reloj_desviado";
std::string motivo_reloj_desviado(double ppm);
// medir_clip of a clip whose closed line read it (`linea`, its offset in `pro`'s seconds): its windows search
// around the place the line's did and are read at the drift the line read them at, so that the line's windows
// are the clip's (VentanasGuardadas keeps them), and the whole clip's search of its start is not made again.
herramientas::Valor medir_clip_en_su_linea(std::span<const float> cam, std::span<const float> pro,
                                           const LecturaDeLinea& linea, int fs = FS,
                                           std::optional<double> deriva = std::nullopt);

// The recording's sound when a clip needs it (none: it cannot be read); called only for clips that reach measurement.
using Suministro = std::function<std::shared_ptr<const std::vector<float>>()>;
// Every measurable clip of `clips` (those of `solo` when given) measured on its own against the recording whose second
// 0 is at `epoch`, timed as the stage's part "por_clip": clip -> medir_clip record. `memo` (a map, kept for one run)
// holds deep copies keyed by ["clip", ruta, clip, offset to 6 decimals] (and the drift in ppm to 3 decimals when
// given); a clip whose sound cannot be read gets no record, and a recording that cannot be read ends the measurement
// with what was measured. `deriva`: the recording's drift as medir_clip takes it. `avance` is told the share of the
// clips' seconds measured, after each clip.
herramientas::Valor medir_por_clip(const Suministro& pro, double epoch, double dur_s,
                                   const std::vector<ClipEnReloj>& clips, int fs = FS, CacheCamaras* cache = nullptr,
                                   const std::optional<std::set<std::string>>& solo = std::nullopt,
                                   herramientas::Valor* memo = nullptr, const std::string& ruta = "",
                                   std::optional<double> deriva = std::nullopt,
                                   const std::function<void(double)>& avance = {});
// A stretch of a recording's sound at FS: its samples (none: it cannot be read) and the second of the recording
// where they start.
struct Pedazo {
    std::shared_ptr<const std::vector<float>> muestras;
    double inicio = 0.0;
};
// The recording's sound over [desde, hasta) seconds, or more of it. Asked for NaN to NaN it may let go of the stretch
// it keeps for the next request (a measurement copied what it needs), and gives nothing.
using SuministroTramo = std::function<Pedazo(double desde, double hasta)>;
// How far around a clip's expected place its measurement may read the recording: the clip's search, its windows'
// search, and a crystal's drift over hours of the camera clock.
inline constexpr double MARGEN_TRAMO_S = BUSQUEDA_CLIP_S + BUSQUEDA_S + 25.0;
// medir_por_clip reading only the stretch of the recording each clip needs, `tramo` giving it. A clip in `lineas`
// (clip -> where its closed line read it, the offset in the recording's seconds) is measured where its line read it
// (medir_clip_en_su_linea).
herramientas::Valor medir_por_clip(const SuministroTramo& tramo, double epoch, double dur_s,
                                   const std::vector<ClipEnReloj>& clips, int fs = FS, CacheCamaras* cache = nullptr,
                                   const std::optional<std::set<std::string>>& solo = std::nullopt,
                                   herramientas::Valor* memo = nullptr, const std::string& ruta = "",
                                   std::optional<double> deriva = std::nullopt,
                                   const std::function<void(double)>& avance = {},
                                   const std::map<std::string, LecturaDeLinea>* lineas = nullptr);

// Pieces of the stage that the build-time completion calls and other work provides: the clip table, the pairs of files one after
// another of a split recording and the passing of a newly confirmed clip to the neighbour that covers it too, and
// the writer of clock-corrected copies (it sets `audio_corregido` and `factor_copia` in the records of `fichas`,
// which are those of `todas`). An empty slot: the stage's own (`_clips_de`, `preparar_copias`, and for the chain
// passing `archivos_encadenados` with `_pasar_clips`).
struct ServiciosCompletar {
    // The clip table of `footage` as the recording `ficha` sees it (its anchoring's camera clock corrections).
    std::function<std::vector<ClipEnReloj>(const herramientas::Valor& ficha, const herramientas::Valor& footage)>
        clips_de;
    std::function<herramientas::Valor(const herramientas::Valor& fichas)> archivos_encadenados;
    std::function<bool(herramientas::Valor& fichas, const herramientas::Valor& footage, const herramientas::Valor& pares,
                       const std::map<std::string, double>& largo, const std::set<std::string>& solo_clips)>
        pasar_clips;
    std::function<void(herramientas::Valor& fichas, const std::filesystem::path& salida,
                       const herramientas::Valor& todas)>
        preparar_copias;
};
ServiciosCompletar& servicios_completar();

// ---------------------------------------------------------------------------------------------------------------
// The confirmation rules' inner pieces.
// ---------------------------------------------------------------------------------------------------------------

// The strict rule on a span it reads itself from the recording `ruta` around second `h` of the file (the clip's
// length plus 36.05 s on each side); the position in seconds of the file, or none.
std::optional<double> _confirmar_heredado(std::span<const float> cam, const std::string& ruta, double h, int fs = FS,
                                          std::optional<double> tol_env = std::nullopt);
// Whether a recorder dropout at one edge of the clip left its first (or last) sharp 1 s windows, three or more,
// all shifted by one amount from `pos`.
bool borde_corrido(std::span<const float> cam, std::span<const float> pro, double pos, int fs = FS);
// The same test on the deviations (seconds from `pos`) of the sharp windows, in clip order.
bool _borde_en_desvios(const std::vector<double>& desvios);
// Whether bands, onsets or envelope, and the best place around it all confirm the placement `pos`.
bool respaldo(std::span<const float> cam, std::span<const float> pro, double pos, int fs = FS);
// The window starts (samples) the backup confirmation uses for a clip of `muestras` samples, and the window length.
std::vector<std::int64_t> _ventanas_respaldo(std::int64_t muestras, int fs, std::int64_t* largo = nullptr);
// The onset strength of `a` over four bands at fs / (fs / sr) values per second, mean removed.
std::vector<double> _onsets(std::span<const float> a, int fs = FS, int sr = 1000, int paso_ms = 10);
// When the sounds of `a` begin within `b`, from their onset signals, within ±`max_tau` (sign as gcc_phat).
double retardo_onsets(std::span<const float> a, std::span<const float> b, int fs = FS, double max_tau = 0.5,
                      int sr = 1000);

// Every anchored recording of `fichas` (`anclaje` "anclado" with an epoch) against the camera clips of `footage`
// over it: recording path -> its `sincronia` record with `detalle`, `por_clip` and `saltos`. The lines of at most
// `max_camaras` clips of different cameras, the verdict, a second opinion or a consistency check for one camera, then
// the clips of `solo` (none: all) and the line clips each measured on its own. `memo` (a map kept for one run) holds
// what was measured, so a second call measures only what is new; each recording is decoded at most once, and only
// when a measurement needs it. Console lines per recording; the lines timed as "rectas". `avance` is told the share
// of the recordings' seconds measured, after each recording's lines and after each recording.
herramientas::Valor sincronizar_todos(const herramientas::Valor& fichas, const herramientas::Valor& footage,
                                      int max_camaras = 2,
                                      const std::optional<std::set<std::string>>& solo = std::nullopt,
                                      herramientas::Valor* memo = nullptr,
                                      const std::function<void(double)>& avance = {});

// The frame-accurate synchronisation of records already placed in the day (a deep copy of `fichas0` when `copiar`,
// else `fichas0` itself, changed in place): each anchored recording's `sincronia`, then the chains, the backup twins
// and the clipping, timed as "sincronia". `memo` (none: no memo) is kept for one run. `avance` is told the share
// done, 0 to 1.
herramientas::Valor _cerrar_sincronia(const herramientas::Valor& fichas0, const herramientas::Valor& footage,
                                      const ClipsDeVoz& solo, herramientas::Valor* memo, bool copiar = true,
                                      const std::function<void(double)>& avance = {});
// The copies (of the recordings with a measured clip in `voz`, or all) and the complete save; the bar to 1.0 when
// `avance`; `fichas`.
herramientas::Valor _copias_y_guardar(herramientas::Valor& fichas, const std::filesystem::path& datos,
                                      const std::filesystem::path& salida, const std::string& carpeta_audio,
                                      bool avance = true, const ClipsDeVoz& voz = std::nullopt);

// ---------------------------------------------------------------------------------------------------------------
// Speech recognition of the stage and its memory.
// ---------------------------------------------------------------------------------------------------------------

// The recogniser's model loader, asked by the stage's transcriber and by each of its workers (tests replace it): by
// default transcriptor::cargar.
using CargarModelo = std::function<std::unique_ptr<transcriptor::Modelo>(const std::string& nombre, int semilla)>;
CargarModelo& _cargar_modelo();
// A model of `nombre` with the stage's seed, through the loader.
std::unique_ptr<transcriptor::Modelo> _whisper(const std::string& nombre);
// One recognition with a loaded model: the voice-activity filter on, the language when given, only the window
// [ini, ini + dur] when `dur` is given and not 0; {texto, idioma, confianza, segmentos, claridad}, the lists empty
// without `con_segmentos`; `hilos` recognisers hear its spans at once, and as many more as `mas_hilos` grants as
// it goes (the same words). The recogniser's error reaches the caller.
herramientas::Valor _transcribir_con(transcriptor::Modelo& modelo, const PedidoTranscripcion& pedido, int hilos = 1,
                                     std::function<int()> mas_hilos = {});
// The request as a key: the JSON text of [ruta, ini, dur, con_segmentos, idioma].
std::string _clave(const PedidoTranscripcion& pedido);
// Workers of a recognition batch: a third of the machine's workers, no more than fit at 2 GB each, at least 1.
int procesos_whisper();
// What one recogniser holds at work, GB: its model some 91 MB, its search's memory some 27 MB more (measured four at
// once on a long recording's spans).
inline constexpr double GB_POR_RECONOCEDOR = 0.12;
// The analysis's goal for its whole process tree, GB, and what the listening of a long recording holds beside its
// recognisers (measured on a three-hour recorder under five cameras: the recording's stretch being read and its
// spans waiting, a decoder, the engine's mapped files, the stage's records and the viewer copies made beside it).
inline constexpr double GB_OBJETIVO = 1.0;
inline constexpr double GB_FUERA_DE_RECONOCEDORES = 0.45;
// Recognisers the stage keeps alive at once, its models and their helpers together: as many as the budget above
// holds, no more than the cores the process may use, at least 1. A batch's workers, a call's helpers and the
// background hearing are sized within it (the words are the same whatever the number).
int reconocedores_a_la_vez();
// Recognisers the stage holds now (tests).
int reconocedores_vivos();
// "<size>:<modification time in nanoseconds>" of a file; none when its status cannot be read.
std::optional<std::string> firma(const std::string& ruta);
// The memory key of a request under the model `modelo`: the ASCII JSON text of [modelo, firma, ruta, ini, dur,
// con_segmentos, idioma], the file's signature read now.
std::string clave(const std::string& modelo, const PedidoTranscripcion& pedido);

// The cross spectrum p·conj(q), whitened by its magnitude to the power `beta` (at least 1e-12), into `salida`
// (which may be p or q); bins outside `banda` (hz apart) are set to zero. Both correlations of the stage share it.
inline void blanquear_cruzado(std::span<std::complex<double>> salida, std::span<const std::complex<double>> p,
                              std::span<const std::complex<double>> q, double hz, double beta,
                              const std::optional<Banda>& banda) {
    for (std::size_t k = 0; k < salida.size(); ++k) {
        // A bin outside the band is zero: its power, the costliest part of a window's whitening, is not taken.
        if (banda) {
            const double f = static_cast<double>(k) * hz;
            if (f < (*banda)[0] || f > (*banda)[1]) {
                salida[k] = 0.0;
                continue;
            }
        }
        const std::complex<double> x = p[k] * std::conj(q[k]);
        const double mag = std::sqrt(x.real() * x.real() + x.imag() * x.imag());
        // The full whitening divides by the magnitude itself (pow(m, 1) is m), without the cost of a power.
        salida[k] = beta == 1.0 ? x / std::max(mag, 1e-12) : x / std::pow(std::max(mag, 1e-12), beta);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The clock-corrected copies.
// ---------------------------------------------------------------------------------------------------------------

// The first audio stream of a file: samples per second, channels, codec name ("" when ffprobe names none).
struct FormatoAudio {
    int tasa = 0;
    int canales = 0;
    std::string codec;
    int bits = 0;  // bits a sample the source holds; 0 when it does not say (a compressed format)
};
// Nothing for a file without audio, unreadable or missing, or a missing ffprobe (with a debug line).
std::optional<FormatoAudio> _formato_audio(const std::filesystem::path& ruta);
// A jump in samples of the source: silence to insert (largo > 0) or samples to drop (largo < 0) at `pos`.
struct SaltoMuestras {
    std::int64_t pos;
    std::int64_t largo;
};
// The jumps [[second, seconds]] sorted and in samples at `tasa`, halves to even.
std::deque<SaltoMuestras> _saltos_en_muestras(const herramientas::Valor& saltos, int tasa);
// What a drop still has to take from the next block.
struct EstadoSaltos {
    std::int64_t saltar = 0;
};
// One block of the source (its first sample at `i0`) with the pending jumps that fall in it applied (consumed);
// the result does not depend on where the blocks are cut.
std::vector<double> _con_saltos(std::span<const double> x, std::int64_t i0, std::deque<SaltoMuestras>& saltos_m,
                                EstadoSaltos& estado);
// 3 bytes per sample, little-endian, clamped to [-1, 1 - 2^-23] and truncated toward zero.
std::string _pcm24(std::span<const double> x);
// Replaces the free-space query of the copies (tests); an empty one puts the volume's own back.
void _fijar_espacio_libre(std::function<std::uint64_t(const std::filesystem::path&)> consulta);
// A whole signal corrected for drift by linear interpolation (`fs` unused).
std::vector<float> corregir_deriva(std::span<const double> a, double deriva_ppm, int fs);
// A 16-bit mono WAV of `a` at `destino` through a temporary beside it; returns `destino`.
std::filesystem::path escribir_wav(const std::filesystem::path& destino, std::span<const double> a, int fs);

// ---------------------------------------------------------------------------------------------------------------
// Recording chains.
// ---------------------------------------------------------------------------------------------------------------

// The digit runs (three or more) of a path's stem, left to right, as decimal texts without leading zeros ("0" for
// zeros only): exact at any length.
std::vector<std::string> _cifras(const std::string& ruta);
// The position of the file counter in the digit runs of a group of paths: one where every path differs, with the
// smallest spread, the later one on a tie; nothing when no position differs in every path.
std::optional<std::size_t> _contador(const std::vector<std::string>& rutas);

// ---------------------------------------------------------------------------------------------------------------
// Recording chains: placement by continuity, chain placement, clips passed along a chain (the stage calls
// `anclar_por_continuidad` in its step "ubicar", `encadenar`, `heredar_copias` and `medir_recortes` in "sincronia").
// ---------------------------------------------------------------------------------------------------------------

// Places by continuity, in place, each chain file that only its device clock placed (or nothing) when its neighbour
// is placed: it starts where the file it continues ends, or ends where the file that continues it starts, an
// estimate that leaves out what the recorder lost between them. Where one of the file's own whole-file correlation
// votes (on a clip of `footage` with a recording time) fits that estimate with such a loss, the vote places it. The
// paths placed, in the order placed.
std::vector<std::string> anclar_por_continuidad(herramientas::Valor& fichas,
                                                const herramientas::Valor& footage = herramientas::Valor());
// Whether the record's sync closed: `sincronia` "fino" with an epoch.
bool _fino(const herramientas::Valor& ficha);
// Clip -> position in this file of every clip truly measured in it: the cameras of a closed sync line (from their
// recording starts), overlaid with the clips confirmed one by one.
herramientas::Valor _posiciones(const herramientas::Valor& ficha, const herramientas::Valor& footage);
// Whole files decoded mono at FS (null when the decode failed, kept so), at most MAX_ENTRADAS, the oldest inserted
// leaving first.
class CacheAudio {
public:
    static constexpr std::size_t MAX_ENTRADAS = 4;
    std::shared_ptr<const std::vector<float>> cargar(const std::string& ruta);
    std::vector<std::string> rutas() const;  // in insertion order (tests)

private:
    std::vector<std::pair<std::string, std::shared_ptr<const std::vector<float>>>> entradas_;
};
// The clip measured in the recording `ruta_dst` around `pos` (medir_clip), or {pos_s null, ok false, motivo "ffmpeg
// no pudo leer el audio"} when either does not decode. Without a cache, one of its own for this call.
herramientas::Valor confirmar_continuidad(const std::string& ruta_dst, const std::string& clip, double pos,
                                          CacheAudio* cache = nullptr);
// The same clip confirmed instead on one stretch of its part inside the file (confirmar_en_tramos).
herramientas::Valor confirmar_continuidad_en_tramos(const std::string& ruta_dst, const std::string& clip, double pos,
                                                    double deriva_ppm, CacheAudio* cache = nullptr,
                                                    double perdido_s = 0.0);
// A clip placed at `pos` in a file that continues its neighbour (with the file's drift), confirmed on one stretch of
// up to ANCHO_CORTO_S of its part inside the file by the short rule; the clip's position in the file. `perdido_s`:
// what the recorder may have lost at the split, which `pos` leaves out, signed the way it moves the clip (negative
// in a file that follows its neighbour, positive in one that precedes it): a stretch not found at `pos` is sought
// over that span too and confirmed by the same rule where its sound is.
std::optional<double> confirmar_en_tramos(std::span<const float> cam, std::span<const float> pro, double pos,
                                          double deriva_ppm = 0.0, int fs = FS, double perdido_s = 0.0);
// What one chain placement tried: files re-placed, and (file, clip) pairs measured.
struct Probados {
    std::set<std::string> archivos;
    std::set<std::pair<std::string, std::string>> pares;
};
// Every clip truly measured in one file of a pair tried in the other at the position continuity predicts (clips
// covering 1 s of it or less never), written when the measurement confirms it, with the neighbour's drift inherited
// by a file without one; whether any clip passed. Trials go through `memo` under ["clip", file, clip, position].
bool _pasar_clips(herramientas::Valor& fichas, const herramientas::Valor& footage,
                  const std::vector<std::pair<std::string, std::string>>& pares,
                  const std::map<std::string, double>& largo, Probados& probados, CacheAudio& cache,
                  herramientas::Valor* memo = nullptr,
                  const std::optional<std::set<std::string>>& solo_clips = std::nullopt);
// Where clip second 0 lies in the recording `pro` when its clock runs `deriva_ppm` off the camera's, near `pos`: the
// clip's windows read at that pace and each window's delay taken back to second 0 along that line; none unless at
// least three clear windows, two thirds of them, agree within TOL_A_DERIVA_S.
inline constexpr double TOL_A_DERIVA_S = 0.0005;
std::optional<double> posicion_a_deriva(std::span<const float> cam, std::span<const float> pro, double pos,
                                        double deriva_ppm, int fs = FS);
// Where the recording's sound `parte` (at its clock's pace, `deriva_ppm` off the camera's) starts in the clip `cam`,
// between clip seconds `desde` and `hasta` (a frame beyond both), when one sharp peak (MIN_NITIDEZ_TOMA) with no
// rival says so: the span a loss at a split leaves open.
std::optional<double> inicio_en_el_clip(std::span<const float> cam, std::span<const float> parte, double desde,
                                        double hasta, double deriva_ppm, int fs = FS);
// The files of one split share their recorder's clock: a file of a chain whose own line did not close takes
// the drift of the nearest finely synchronised file of its chain, and each clip it confirmed is measured again at
// that drift (posicion_a_deriva), which then places it (a clip measured at that drift already stands). A voice
// file with no clip confirmed next to a finely synchronised neighbour is sought in each clip over what the recorder
// may have lost at the split, its seconds beside the split read at that drift (inicio_en_el_clip); where found and
// no clear vote of its own puts it elsewhere, the clip's measurement places it. Measurements go through `memo` under ["a_deriva", file, clip, position, drift]
// and ["en_lo_perdido", file, clip, start without loss, drift].
void medir_a_deriva_de_la_cadena(herramientas::Valor& fichas, const herramientas::Valor& footage,
                                 const std::vector<std::pair<std::string, std::string>>& pares, CacheAudio& cache,
                                 herramientas::Valor* memo = nullptr,
                                 const std::optional<std::set<std::string>>& solo = std::nullopt);
// A clip a recording finely synchronised holds only another voice under (its windows there MIN_VOZ_PROPIA_DB under
// its loudest clip's: a lavalier hearing the other speaker through the room) and that measures it 1 ms to
// MAX_OTRA_VOZ_S later than its clock says, or that holds too little to be placed, is placed by its clock: where
// another recording placed under the clip puts it, at the two clocks' offset on the clips this one places by its own
// sound (which agree within TOL_VOZ_PROPIA_S), the earliest of several. Recordings with jumps are left as they are.
void poner_por_otras_grabaciones(herramientas::Valor& fichas);
// The chain step of the sync: a voice file whose sync did not close is re-placed from a finely synchronised
// neighbour and measured again (kept only when that closes; otherwise its records come back, with any confirmed
// clips), and clips pass along the chain; passes until nothing changes.
void encadenar(herramientas::Valor& fichas, const herramientas::Valor& footage,
               const std::optional<std::set<std::string>>& solo = std::nullopt, herramientas::Valor* memo = nullptr);

// ---------------------------------------------------------------------------------------------------------------
// Backup twins and clipping.
// ---------------------------------------------------------------------------------------------------------------

// How far the twin `pb` lies behind its main file `pa` (seconds; + : later in the twin), from three pieces at 25, 50
// and 75 % of `dur_s` that must agree within 4 samples; none otherwise.
std::optional<double> retardo_entre_copias(const std::string& pa, const std::string& pb, double dur_s, int fs = FS);
// Each backup twin whose main file goes to the cut (or has clips confirmed one by one) takes the main file's
// placement, sync, language and clarity shifted by their lag, and the class "voz". The lag through `memo` under
// ["lag", main, twin] (null included).
void heredar_copias(herramientas::Valor& fichas, herramientas::Valor* memo = nullptr);
// Plateaus (three or more equal samples at full scale) per minute, channel by channel at the file's own rate, over
// up to three 60 s windows; two decimals; none when nothing was read.
std::optional<double> recortes_por_minuto(const std::string& archivo, double dur_s);
// Where a recording clipped: the stretches (seconds of the recording, first to last plateau; plateaus within
// UNION_RECORTES_S of each other are one stretch) and the plateaus per minute, over its seconds [desde, hasta), every
// channel at the file's own rate. None when nothing was read.
struct Recortes {
    std::vector<std::pair<double, double>> tramos;
    double por_minuto = 0.0;
};
inline constexpr double UNION_RECORTES_S = 1.0;
std::optional<Recortes> recortes_en(const std::string& archivo, double desde, double hasta);
// For every recording that goes to the cut, over the seconds the cameras cover with MANGO_COPIA_S either side:
// `recortes_min` (plateaus per minute) and `recortes`, its clipped stretches (absent when none), through `memo`
// under ["recortes_tramos", file, desde, hasta].
void medir_recortes(herramientas::Valor& fichas, herramientas::Valor* memo = nullptr);

// ---------------------------------------------------------------------------------------------------------------
// Which of several equally close microphones plays each moment of a shot.
// ---------------------------------------------------------------------------------------------------------------

// A stretch of a shot (seconds from its start) and the microphone on the voice there (an index of the list given).
struct Turno {
    double desde = 0.0, hasta = 0.0;
    int quien = -1;
    friend bool operator==(const Turno&, const Turno&) = default;
};
// The turns of a shot of `dur` s among microphones equally close to the voice, each given as its pieces (records
// with archivo, inicio_en_archivo, desde, duracion) read from their files, each file's level over the floor `pisos`
// gives for it (the level its recording holds where its voice is not; a file it does not name, over the quietest
// tenth of its frames in the shot): the stretches from 0 to `dur`, each change at the quietest tenth of a second
// between two turns. Empty under two microphones, or where no microphone is ever on the voice alone.
std::vector<Turno> turnos(const std::vector<std::vector<herramientas::Valor>>& piezas, double dur,
                          const std::map<std::string, double>& pisos = {});
// How far each microphone's voice stands over everything else it hears in one shot of `dur` s, in dB, each
// microphone given as its pieces (records with archivo, inicio_en_archivo, desde, duracion), read from their files
// over the shot and MARGEN_CERCANIA_S either side: for each recording of the shot as the one that marks where the
// voice is (the frames its voice detector hears as voice, the others as the rest), the microphone's mean power in the
// voice less its mean power in the rest, over the latter (MIN_VOZ_SOBRE_RESTO_DB at least), and of these the best,
// one decimal. None under two microphones, or when one has no mark with MIN_CERCANIA_S of voice and of the rest.
std::optional<std::vector<double>> cercanias(const std::vector<std::vector<herramientas::Valor>>& piezas, double dur);
// A shot's pieces as one list: the head (without `siguen`) and its followers.
std::vector<herramientas::Valor> _aplanar(const herramientas::Valor& cabeza);
// A shot's entry from its candidates' pieces `de` (in rank order, each a list of pieces in clip seconds) and its
// turns: in each turn its microphone plays every moment it holds, then each other candidate in rank order fills what
// is still free (a frame or more), those of `voces` (the microphones the turns are taken among) after the rest; the
// sounding pieces in clip order as the head and its `siguen` (a piece its own
// recording goes on playing after a turn is one piece), and under `otras` each candidate's pieces where its lane
// plays nothing, muted beside them. Null when nothing sounds.
herramientas::Valor _componer(const std::vector<std::vector<herramientas::Valor>>& de, const std::vector<Turno>& partes,
                              const std::set<std::size_t>& voces = {});
// A clipped stretch of a shot: the candidate that clipped, the one that played it instead (none: none held it clean),
// its seconds.
struct RecorteEvitado {
    std::size_t de = 0;
    std::optional<std::size_t> por;
    double s = 0.0;
    std::pair<double, double> origen;  // the recording's clipped stretch it lies in, seconds of the recording
};
// Clip seconds either side of a clipped stretch still counted in it (the loud word's edges), and how far before and
// after it a pause to change microphones at is looked for.
inline constexpr double MARGEN_RECORTE_S = 0.05;
inline constexpr double BUSCA_PAUSA_S = 1.5;
// The turns `partes` of a shot over its candidates' pieces `de` (rank order, clip seconds), each stretch where the
// candidate that plays it clipped (`recortados_de`, clip seconds) given to the first candidate in the turn's order
// that holds it whole and did not clip in it, from the quietest tenth of a second of the clipped one within
// BUSCA_PAUSA_S before it to the same after it; `evitados` gets each clipped stretch met, with the recording's own
// stretch `origen_de` gives for it (in `recortados_de`'s order).
std::vector<Turno> sin_recortes(const std::vector<Turno>& partes, const std::vector<std::vector<herramientas::Valor>>& de,
                                const std::vector<std::vector<std::pair<double, double>>>& recortados_de,
                                std::vector<RecorteEvitado>* evitados = nullptr,
                                const std::vector<std::vector<std::pair<double, double>>>& origen_de = {});

}  // namespace vion::soundbench
