// cutlist: the plan builder's shot quality gate. The run state that carries the review controls and the context of
// each file into the thresholds, the window verdict (eight gates, the first that fires decides), the control ratios
// of a window against the Recommended limits, the review keys written on the finished plan and the prominence of
// the people in a window.
//
// No video is read here: profiles come from the clip-profile library's caches or from the stored clip curves.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/discursos.h"
#include "analysis/trimming.h"
#include "core/herramientas.h"
#include "layers/sync.h"

namespace vion::cutlist {

using herramientas::Valor;

// ---------------------------------------------------------------------------------------------------------------
// Settings, user factors and per-run context
// ---------------------------------------------------------------------------------------------------------------

// The reason texts of the three movement gates, in gate order.
inline constexpr std::array<std::string_view, 3> MOVEMENT_VERDICTS = {
    "movimiento brusco", "plano de transición (la cámara viaja)", "cámara en movimiento"};
// Discard control group -> the review control that governs it.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> _GRUPO_R = {{
    {"movido", "mov"}, {"desenfocado", "foc"}, {"luz", "luz"}, {"menos_interesante", "exi"}}};
// The ratio key of a control group, or nothing for a group no control brings back.
std::optional<std::string_view> grupo_r(std::string_view grupo);
// Floor of the minimum shot length of a file shorter than its moment's minimum.
inline constexpr double MIN_DUR_PISO = 0.8;

using Textos = std::set<std::string, std::less<>>;
template <class V>
using PorTexto = std::map<std::string, V, std::less<>>;

// The run state. The pipeline thread writes it between its stages and the pools it starts afterwards only read it
// (handing a task to a pool orders the writes before the reads), so no lock. Outside a build it holds the last
// build's values, or these load defaults.
struct Estado {
    // Per-build values, from the build skill and the review controls.
    double shake_factor = 1.0;
    double fac_mov = 1.0;
    double fac_foc = 1.0;
    double fac_luz = 1.0;
    double fac_exi = 1.0;
    double min_dur_base = 0.0;
    double min_score_base = trimming::MIN_SCORE;
    bool continuidad = false;
    std::optional<double> tope_cont;

    // Per-run caches.
    PorTexto<double> file_dur;          // duration_seconds of each file
    PorTexto<std::string> con_mic;      // the text of a take's own microphone
    Textos aplausos;                    // files with applause
    Textos habla;                       // the speech files
    PorTexto<std::int64_t> ctx_grupo;   // file -> context id
    std::map<std::int64_t, double> ctx_mindur;  // context id -> minimum shot length
    Textos sin_gente;                   // files where nobody in frame is normal
    std::map<std::int64_t, PorTexto<double>> ctx_umbral;  // context id -> CLIPINT key -> threshold
    PorTexto<double> file_motion;       // typical camera motion of a file
};
// The process's run state.
Estado& estado();

// The factory value of a CLIPINT key this module reads by name; std::out_of_range for any other name.
double clipint(std::string_view clave);

// User factors of a file (an empty `video_file` is a file no cache knows): a speech file never gets one below 1.0.
double _factor_temblor(std::string_view video_file = {});
double _fac_mov(std::string_view video_file = {});
double _fac_foc(std::string_view video_file = {});
double _fac_luz(std::string_view video_file = {});
// level1_max_shake x the shake factor of the file.
double _shake_max(std::string_view video_file = {});
// The moment's threshold of a CLIPINT key for the file, else the factory value; level1_max_shake comes scaled by the
// shake factor, every other key unscaled.
double _ctx_umbral(std::string_view video_file, std::string_view clave);
// The length cap of a growing shot ("level1_extend_max_dur") or of fused pieces ("level1_max_fusion"); nothing
// is no cap.
std::optional<double> _tope_largo(std::string_view clave);
double _min_dur_de(std::string_view video_file, double m);
double _ctx_min_dur(std::string_view video_file, double base);
// a / b when b > 0, else 9.0 (only a manual choice brings the piece back).
double _div(double a, double b);

// Recommended limits: the limits without any user factor.
double _shake_rec(std::string_view video_file);
double _mov_rec(std::string_view video_file);
double _lim_temblor(std::string_view video_file, const Valor& prof);
// The scene's motion-score limit of a file and a scene type (or section); nothing, or 0, is no limit.
using LimEscena = std::function<std::optional<double>(const std::string& video_file, const std::string& tipo)>;
// The Recommended limit of the measure in the discard `x`'s exceso record.
double _limite_rec(const Valor& x, std::string_view video_file, const Valor& prof, const LimEscena& lim_escena);

// ---------------------------------------------------------------------------------------------------------------
// Window verdict
// ---------------------------------------------------------------------------------------------------------------

// The reason text of the gate that fired (nothing: the window passes) and its exceso record (null when none).
struct Veredicto {
    std::optional<std::string> motivo;
    Valor exceso;
};

// {medida, valor, limite, sentido}, valor and limite rounded to 3 decimals, ties to even.
Valor _exceso(std::string_view medida, double valor, double limite, std::string_view sentido = "mayor");

// Walks the gates in order and hands every one that fires to `cada`, until it returns false; nothing for an empty
// or null profile.
void _motivos_ventana(const Valor& prof, const std::function<bool(const Veredicto&)>& cada,
                      bool physical_only = false, std::string_view video_file = {}, bool sin_factores = false);
// The first gate that fires; the later gates are not evaluated. An empty profile passes.
Veredicto _bad_window_medida(const Valor& prof, bool physical_only = false, std::string_view video_file = {},
                             bool sin_factores = false);
std::optional<std::string> _bad_window(const Valor& prof, bool physical_only = false,
                                       std::string_view video_file = {});
// As _bad_window_medida, but a stretch without a profile is rejected as not measured.
Veredicto _gate_medida(const Valor& prof, bool physical_only = false, std::string_view video_file = {},
                       bool sin_factores = false);
// Whether the scene's quality label discards it; otherwise `movido`.
bool _descarta_calidad(std::string_view q, bool movido);

// ---------------------------------------------------------------------------------------------------------------
// Control ratios
// ---------------------------------------------------------------------------------------------------------------

// {mov, foc, luz, exi}: per group the worst value-to-limit ratio against the Recommended limits (1 at the limit,
// 9 only by hand; exi is the integer 9 without a positive score). A null or empty profile reads as all zeros.
Valor _razones(const Valor& prof, std::string_view video_file, std::optional<double> motion_escena = std::nullopt,
               std::optional<double> score = std::nullopt, std::optional<double> lim_escena = std::nullopt);
// The profile of [start, end] without opening the video: the build's own, or one computed now from the stored
// curve (of `carpeta` when the library has no curves folder). Null when none; never raises for a missing or bad
// curves file and never writes a cache.
Valor _perfil_sin_video(const std::string& video_file, double start, double end,
                        const std::optional<std::string>& carpeta = std::nullopt);

// ---------------------------------------------------------------------------------------------------------------
// Review reasons and person prominence
// ---------------------------------------------------------------------------------------------------------------

// Annotates the finished plan in place: `r`, `prot` and `rs` on the timeline clips, `r`, `prot` and `corto` on the
// listed discards; `r_ventana` is consumed.
void _agregar_razones(Valor& plan, const Valor& footage_analysis, const Textos& enteros,
                      const LimEscena& lim_escena = nullptr, const std::optional<std::string>& carpeta = std::nullopt);
// The instants at which people are looked for in the stretch `seg` ({start, end}).
std::vector<double> _tiempos_persona(const Valor& seg);
// How prominent the largest person of the window is, 0 to 1: the best featured-speaker score of its instants.
double _person_prominence(const std::string& video_path, const Valor& seg);

// ---------------------------------------------------------------------------------------------------------------
// Window refinement and discard accounting
// ---------------------------------------------------------------------------------------------------------------

// Where the refinements get window profiles and person prominence: the clip-profile library and
// `_person_prominence` unless replaced (outcome tables). Set between stages only; the pools read it concurrently.
struct FuentePerfil {
    std::function<Valor(const std::string& video_file, double start, double end)> perfil;
    std::function<double(const std::string& video_file, const Valor& seg)> prominencia;
};
// Replaces the source; an empty member goes back to the real one.
void poner_fuente(FuentePerfil fuente);
Valor _perfil(const std::string& video_file, double start, double end);
double _prominencia(const std::string& video_file, const Valor& seg);

// A window, span or piece (start, end), seconds of the clip's own time.
using Ventana = trimming::Tramo;

// A jolted window moved at the same length inside [lo, hi], else shortened: (window, lax), lax when only the
// physical gate and a prominent person let it in.
std::optional<std::pair<Ventana, bool>> _rewindow(const std::string& video_path, const Valor& seg, double min_dur,
                                                  double lo, double hi, bool lax_shorten = true);
// The picker handed to the trimming module for one media file.
trimming::WindowPicker _window_picker(const std::string& video_path);
// The shot grown into [lo, hi] while each added piece passes the gate alone; nothing when it did not grow.
std::optional<Ventana> _extend_useful(const std::string& video_path, const Valor& seg, double lo, double hi);
// The shot without its settling head and its closing whip, never under min_dur; nothing when nothing goes.
std::optional<Ventana> _trim_edges(const std::string& video_path, const Valor& seg, double min_dur);
// The jerk-free pieces of a shot (at least two, each min_dur long, VISIBLE_CUT_GAP apart), or nothing.
std::optional<std::vector<Ventana>> _split_jerks(const std::string& video_path, const Valor& seg, double min_dur);
// The spans of sustained camera movement in the scene (stored curve first, else the video every 0.5 s).
std::vector<Ventana> _tramos_drone(const std::string& video_path, const Valor& scene);

// A rejected part of a failing segment: the gate's reason ("muy corto" for a passing run under the minimum) and
// its exceso record (null when none).
struct Resto {
    double start = 0.0, end = 0.0;
    std::string motivo;
    Valor exceso;
};
struct Partes {
    std::vector<Ventana> buenos;
    std::vector<Resto> resto;
};
// The segment judged slice by slice (about `paso` seconds each) by the full gate.
Partes _partes_utiles(const std::string& video_file, const Valor& seg, double md, double paso = 1.0);
// One discard record per rejected part, in order.
Valor _descartes_de_partes(const std::string& video_file, const std::vector<Resto>& resto, const Valor& scene_index,
                           const Valor& section, const Valor& score);
// Keeps in the clip's `segments` those at least `md` long; the others come back as "corto_tras_unir" discards.
Valor _cortos_tras_unir(Valor& c, double md);
// [a, b] minus the cuts, in the cuts' order; pieces of 1e-6 s or less vanish; no cuts gives [(a, b)] as passed.
std::vector<Ventana> _restar(double a, double b, const std::vector<Ventana>& cortes);
// A plan row: (clip record, segment).
using Fila = std::pair<Valor, Valor>;
// Takes rescued stretches out of `all_discards` (the same list, rebuilt in place) and appends every stretch of a
// scene that neither the cut nor a discard accounts for.
void _fuera_de_tramo(const Valor& footage_analysis, const std::vector<Fila>& filas, Valor& all_discards,
                     const Valor& sin_cobertura, double min_hueco = 0.5);
// Every good uncovered second of the files in the cut becomes a segment of one of its clips; the rest, discards.
void _sumar_lo_bueno(Valor& clips, Valor& all_discards, const Valor& footage_analysis, double min_dur);

// A stretch to profile (video_file, start, end).
using PedidoTramo = std::tuple<std::string, double, double>;
std::vector<PedidoTramo> _tramos_a_perfilar(const Valor& all_selected);
// People measured ahead at the instants the build will look at, for shaky non-speech windows: frames measured.
std::int64_t _medir_personas_por_adelantado(const Valor& all_selected);
// Measures and caches every stretch in batches of `lote` and the people: {precalentado, tramos, personas}.
Valor _precalentar_calidad(const Valor& all_selected, int lote = 150);
// The clip's decision for the live view.
void _vista_decision(const Valor& clip, const Valor& descartes, bool cae);

// ---------------------------------------------------------------------------------------------------------------
// Speech protection and multi-angle stacking
// ---------------------------------------------------------------------------------------------------------------

// The stretch of a file that goes whole as speech: always one, (ini, fin_archivo) to 3 decimals.
std::vector<Ventana> _tramos_discurso(double fin_archivo, double ini = 0.0);
// Stretches every speech clip shorter than 95 % of its file's spoken span over all of it (1 s before the first
// word to 3 s after the last, within the file): how many were stretched.
std::int64_t _proteger_discursos(Valor& all_selected, const Valor& transcripts);
bool _has_full_speech(const Valor& clip);
// Other footage of a file that already goes whole as a speech.
bool _se_borra(const Valor& c, const Textos& speech_files);
// Marks as speech the clips of files recorded within session_gap_s of a speech file whose transcript shows real
// speech, until nothing changes.
void _propagate_speech_sessions(Valor& all_selected, const Valor& footage_analysis, const Valor& transcripts,
                                const Textos& demoted = {});
// The grouping of one moment seen by several cameras lives with the speech groups.
using discursos::GrupoAngulos;
using discursos::agrupar_discursos;
// The true separation of two angles: the clock separation minus the fine offset their audio measured.
double _desfase_corregido(double por_reloj, double fino);
// Stacks the angles of each speech of the finished plan (in place): the main angle on track 0, confirmed angles
// above it, the rest out of the cut ("discurso_otro_angulo") or, for a hand-marked speech, left alone.
void _apilar_discursos(Valor& edit_plan, const Valor& footage_analysis, const Textos& confirmed,
                       const sync::Modulo& alineador = sync::modulo());
// How close and sharp the speaker is in the 30 s around the middle of the piece, 0 to 2.
double _calidad_angulo(const Valor& c);
// How far the camera's voice stands above its noise there, in dB (a clipping camera loses 100); none when it
// cannot be measured.
std::optional<double> _calidad_audio(const Valor& c);

// ---------------------------------------------------------------------------------------------------------------
// Scene merging and take coverage
// ---------------------------------------------------------------------------------------------------------------

// A scene pool entry: (video path, scene map, the file's transcript record or an empty map).
using EntradaPool = std::tuple<std::string, Valor, Valor>;
using PoolEscenas = std::vector<EntradaPool>;
// Runs of narrative scenes of one file within max_gap of each other become one scene; the pool comes back grouped
// by file, each file in start order (a demoted file's entries as they were).
PoolEscenas _merge_narrative_scenes(const PoolEscenas& scenes_pool, const Textos& narrative_types,
                                    double max_gap = 0.5, const Textos& demoted = {});
// Contiguous scenes of one file joined from a short one until their durations reach the file's minimum.
PoolEscenas _merge_short_scenes(const PoolEscenas& scenes_pool, double min_dur, double max_gap = 0.5);
// The joined scene of consecutive scenes of one file (at least one), a new map.
Valor _escena_unida(const std::vector<Valor>& scenes);
// Invisible cuts. The rows of each file, files in the pipeline's order (each file's list is re-ordered in place).
using FilasPorArchivo = std::vector<std::pair<std::string, std::vector<Fila>>>;
// Whether a window (video file, start, end) passes the quality gate.
using VentanaOk = std::function<bool(const std::string& video_file, double start, double end)>;
struct Cortes {
    std::int64_t fundidos = 0, separados = 0, recortados = 0, no_pudo = 0;
};
// Whether the gap between two shots is bad by a wide margin (judged alone, with widened limits).
bool _medio_inaceptable(const std::string& video_file, double desde, double hasta);
// Whether every stretch of at most `paso` seconds of the gap passes the gate.
bool _hueco_limpio(const std::string& video_file, double desde, double hasta, double paso = 2.0);
// One file's pairs of near shots fused, pulled apart by the second's start or the first's tail, or left.
Cortes _un_archivo(std::vector<Fila>& items, double min_dur, double max_fusion, const VentanaOk& ventana_ok = {});
// Every file on the pool, one task each: {fundidos, separados, recortados, no_pudo}. `max_fusion` infinite: no cap.
Valor _cortes_invisibles(FilasPorArchivo& por_archivo, double min_dur, double max_fusion,
                         const VentanaOk& ventana_ok = {});
// A shot of another camera put between two rows of one file that make an invisible cut, within max_desvio_s of
// real time and the 12 rows after the pair: the rows to use from now on and how many cuts were covered.
std::pair<std::vector<Fila>, std::int64_t> _tapar_cortes_invisibles(const std::vector<Fila>& filas,
                                                                    const Valor& footage_analysis,
                                                                    double max_desvio_s = 15.0);
// Whether a take is clean from end to end: its worst sharpness sample near its median, its worst shake within the
// file's limit.
bool _toma_limpia(const Valor& prof, const std::string& video_file);
// The window check of a short take: a profile that passes the whole gate and is clean from end to end.
bool _ventana_toma(const std::string& video_file, double start, double end);
// A take (file) longer than its minimum and at most max_dur s, of usable contiguous scenes, whose whole span passes
// `ventana_ok` becomes one scene marked `_toma_entera`; the checks run on the pool, any failure raised after all.
PoolEscenas _tomas_cortas_enteras(const PoolEscenas& scenes_pool, double min_dur, double max_dur,
                                  const VentanaOk& ventana_ok, double max_gap = 0.5);
// The takes that gave not one shot, each with its best stretch of at most max_b s when it is sharp and steady
// enough: the rescued clip records, in footage order (nothing is changed).
Valor _ultima_oportunidad(const Valor& footage_analysis, const Valor& all_selected, const Valor& all_discards,
                          double max_b);

// ---------------------------------------------------------------------------------------------------------------
// Speech gate: the speech rule, the gate's signals, the candidate probe and the candidates file
// ---------------------------------------------------------------------------------------------------------------

// The phrases of a photographer directing people, lower case, composed form.
inline constexpr std::array<std::string_view, 16> _ORDENES_FOTOGRAFO = {
    "miren", "mírenme", "mira",   "mírame",  "mirá",     "sonrían",  "acérquense", "quédense",
    "vení",  "poné",    "pongan", "júntense", "una más", "otra vez", "eso es",     "centradito"};

// The texts of the transcript's segments that overlap (start_sec, end_sec), as stored, joined by one space.
std::string get_transcript_for_time(const Valor& transcript_data, double start_sec, double end_sec);
// The chain text of `vf` when the joining switch gave it one, else `texto`.
std::string _txt(const std::string& vf, const std::string& texto);
// The one rule that a scene is a speech. `voice_s`: voice seconds of the whole file, when known; `con_mic`: present
// when the take has its own microphone, holding what it recorded (possibly empty).
bool _is_speech_scene(const Valor& scene, std::string_view transcript_text,
                      std::optional<double> voice_s = std::nullopt,
                      const std::optional<std::string>& con_mic = std::nullopt);

// The event language: the most frequent `language` of the transcripts with segments (the first counted on a tie).
std::optional<std::string> _dominant_language(const Valor& transcripts);
// Whether the file's longest spoken run is a photographer directing people.
bool _habla_operativa(const Valor& tr, bool aplausos = false);
// The files of `transcripts` (not in `confirmed`) whose talk is a photographer's directions.
Textos _operativos(const Valor& transcripts, const Textos& confirmed, const Textos& aplausos = {});
// The files with at least one applause in the project's reaction cache; none (and a line saying why) when the
// cache is missing, unreadable or of another version.
Textos _con_aplausos(const std::filesystem::path& data_folder);
// Whether the file is a speech without asking: Hebrew, its own microphone, or long dense voice that is not a
// photographer's and is in the event language. Reads the run's `con_mic` and `aplausos`.
bool _speech_strong(const Valor& transcripts, const std::string& video_file,
                    const std::optional<std::string>& dominant_lang);

// {file: [its spoken scenes, the analysis record's own]} for the files of `archivos` in their order; a file
// without a spoken scene has no key.
Valor _escenas_habladas(const Valor& footage_analysis, const Valor& transcripts, const PorTexto<double>& voz,
                        const std::vector<std::string>& archivos);
// Writes `speech_candidates.json` from the spoken scenes alone (no quality measurement) and returns the record.
Valor _sonda_discursos(const Valor& footage_analysis, const Valor& transcripts, const PorTexto<double>& voz,
                       const std::vector<std::string>& archivos, const std::filesystem::path& data_folder);
// Marks the speech entries of `timeline` with the `potente` stretch of their file's candidate. Throws when the
// candidates file cannot be read, or a marked candidate or a speech entry has no `video_file`.
void _copiar_potente(Valor& timeline, const std::filesystem::path& data_folder);

// Writes `speech_candidates.json` (one candidate per file with speech clips, with its thumbnail and excerpt) and
// returns the record written.
Valor _write_speech_candidates(const Valor& all_selected, const Valor& transcripts,
                               const std::filesystem::path& data_folder, const Valor& fa = Valor());
// One 480-px-wide JPEG frame at `t` s, or the one made before; nothing when FFmpeg fails.
std::optional<std::string> _extract_thumb(const std::string& video_file, double t,
                                          const std::filesystem::path& thumb_dir);
// A mono 16 kHz WAV of `dur` s from `t`, or the one made before; nothing when FFmpeg fails.
std::optional<std::string> _extract_audio(const std::string& video_file, double t, const std::filesystem::path& out_dir,
                                          double dur = 12.0);
// Runs FFmpeg with `args` into a partial of `out`, then puts it in place; `out` as text, or nothing on any failure.
std::optional<std::string> _ffmpeg_a(const std::filesystem::path& out, const std::vector<std::string>& args,
                                     double timeout);

// ---------------------------------------------------------------------------------------------------------------
// Plan order and review controls: the chronological key, shot duration, fragments per file, clip reason, coverage
// ---------------------------------------------------------------------------------------------------------------

// A whole number of any size, kept as its decimal digits without leading zeros ("" is 0).
struct Secuencia {
    std::string digitos;
    std::string texto() const { return digitos.empty() ? "0" : digitos; }
    friend bool operator==(const Secuencia&, const Secuencia&) = default;
    friend std::strong_ordering operator<=>(const Secuencia& a, const Secuencia& b) {
        if (auto c = a.digitos.size() <=> b.digitos.size(); c != 0) return c;
        return a.digitos <=> b.digitos;
    }
};
// The value of the last run of decimal digits (any script) in the stem of `path`; 0 when it has none.
Secuencia _clip_seq_num(std::string_view path);

// The chronological key: session, then the trusted clock (kind 0) or the file's sequence number, the camera number
// and the in point (kind 1).
struct ClaveTimeline {
    Valor sesion;  // session_index, compared by value
    int clase = 0;
    double reloj = 0.0;
    Secuencia secuencia;
    Secuencia camara;
    double in_point = 0.0;
};
bool operator<(const ClaveTimeline& a, const ClaveTimeline& b);
bool operator==(const ClaveTimeline& a, const ClaveTimeline& b);
ClaveTimeline _timeline_sort_key(const Valor& clip, const Valor& footage_analysis,
                                 std::optional<double> seg_start = std::nullopt);
// Stable chronological sorts: the clips by their own in point, the rows by their segment's start.
void _ordenar_clips(Valor& clips, const Valor& footage_analysis);
void _ordenar_filas(std::vector<Fila>& filas, const Valor& footage_analysis);

// Speeches and hand-added shots, which no review control trims, drops or counts.
bool _exento_de_controles(const Valor& c, const Valor& sg);
// A span of `largo` s inside [inicio, fin] starting on a frame and lasting whole frames (3 decimals).
std::pair<double, double> _en_cuadros(double inicio, double fin, double largo, double fps);
// The window-profile function of the duration control: (video_file, start, end) -> profile; none is the profile
// source (`_perfil`).
using FuncionPerfil = std::function<Valor(const std::string&, double, double)>;
// Shots over `tope` trimmed to their best window of that length; shots under `minimo` dropped as
// "corto_tras_unir" discards. Returns (rows that stay, discards), both in input order.
std::pair<std::vector<Fila>, Valor> _duracion_elegida(const std::vector<Fila>& filas, std::optional<double> minimo,
                                                      std::optional<double> tope, const Valor& footage_analysis,
                                                      const FuncionPerfil& perfil = nullptr);
// Every counted row gets `puntaje`; with a cap `n`, each file keeps its n best and the rest become
// "limite_por_clip" discards. Returns (rows that stay, discards), both in input order.
std::pair<std::vector<Fila>, Valor> _limitar_fragmentos(const std::vector<Fila>& filas,
                                                        std::optional<std::int64_t> n);

// Why a clip was chosen, from its scene and the scene score's breakdown.
std::string build_clip_reason(const Valor& scene, const Valor& breakdown, std::string_view transcript_text = {});

// The filmed files that gave no shot, with their dominant discard reason and best discarded stretch.
Valor _tomas_sin_cobertura(const Valor& footage_analysis, const Valor& all_selected, const Valor& all_discards);
// The report's lines on the log.
void _log_cobertura(const Valor& sin_cobertura);

// --- The run: scoring, measuring, trimming, joining
// ---------------------------------------------------------------------------------------------------------------

// The run's values that scoring reads, fixed before its pool starts (the module tables are read from `estado()`).
struct ValoresCandidato {
    const Valor& footage_analysis;
    const Valor& transcripts;
    const Valor& skill;
    const Textos& demoted;
    const Textos& confirmed;
    const Textos& narrative_ex;
    const PorTexto<double>& file_voice;
    bool transcription_ran = false;
    double min_dur = 0.0, min_score = 0.0, min_score_habla = 0.0;
    double motion_reject = 0.0, speech_reject = 0.0, mr_base = 0.0;
    const Valor& cam_grupo;            // file -> camera group key
    const Valor& motion_reject_grupo;  // group -> motion bar after the review controls
    const Valor& motion_reject_base;   // group -> motion bar of the style's own skill
    bool discurso_oscuro = true;       // a dark speech scene may count as good
    // The scene motion limit the review reasons use: the narrative bar, else the group's base bar.
    double lim_escena(const std::string& video_file, const std::string& tipo) const;
};
// The motion bar of a scene of `section` in the file.
double _barra_movimiento(const ValoresCandidato& v, const std::string& video_file, const std::string& section);
// (discards, clip): one discard and no clip, or a clip and no discard.
using ResultadoCandidato = std::pair<Valor, std::optional<Valor>>;
// Scores and delimits one candidate scene. Catches nothing; safe on several threads.
ResultadoCandidato _candidato(const ValoresCandidato& v, const EntradaPool& item);
// Trims one chosen clip (changed in place) against its windows' measured quality: (discards, falls).
std::pair<Valor, bool> _calidad_clip(Valor& clip, double min_dur);
// The joining step's window test: the window's profile passes the gate.
bool ventana_ok(const std::string& video_file, double start, double end);
// The chronological keys of a chosen clip and of a timeline row.
ClaveTimeline _clave_cronologica(const Valor& clip, const Valor& footage_analysis);
ClaveTimeline _clave_fila(const Fila& fila, const Valor& footage_analysis);
// The `[TIMELINE ORDER]` listing of the chosen clips, one line each.
std::vector<std::string> _lineas_orden(const Valor& all_selected, const Valor& footage_analysis);
// The per-file median of the windows' `motion_med` over the clips that are neither photos nor speeches.
PorTexto<double> _movimiento_por_archivo(const Valor& all_selected);
// `_CTX_UMBRAL` from the windows' shake and brightness per context and `mov` (context -> motion percentile),
// with the two report lines (none when nothing was loosened).
std::pair<std::map<std::int64_t, PorTexto<double>>, std::vector<std::string>>
_umbrales_contexto(const Valor& all_selected, const std::map<std::int64_t, double>& mov);
// "detail: count" joined by ", ", most frequent first, ties in order of first appearance.
std::string _recuento(const std::vector<std::string>& detalles);

// ---------------------------------------------------------------------------------------------------------------
// The edit-plan step
// ---------------------------------------------------------------------------------------------------------------

// A JSON file as its parsed value; an empty map, and one warning line, when it is missing or is not JSON. Any
// other read failure (no access, bytes that are not UTF-8) is raised.
Valor load_json(const std::filesystem::path& ruta);
// A new skill: the factory skill with the style file's four limits (finite numbers only) and pacing; logs the
// skill line.
Valor load_skill(const Valor& style_prefs);
// The plan's `music` block for the music file (nothing or empty: none); the file is not opened.
Valor build_music_info(const std::optional<std::string>& music_file, const Valor& style_prefs);
// The style file's 'key: value' lines (keys lower-cased, spaces as "_") and its whole text under `raw`; an empty
// record, and one line, when the file does not exist. Any other read failure is raised.
Valor load_style_prefs(const std::filesystem::path& style_file);
// The `files` map of the project's speech answers (file -> true, false or anything else); an empty map when there
// is none, and also, with one warning line, when the file cannot be read as such a map.
Valor load_speech_overrides(const std::filesystem::path& data_folder);
// VION_MUSICA is exactly "1" and the project has its song selection.
bool musica_habilitada(const std::filesystem::path& data_folder);
// Older analyses guessed a section for files with one scene: it becomes "general" unless the file's name names a
// section. Photo scenes are never touched.
void _secciones_neutras(Valor& footage_analysis);

// The step's parsed command line.
struct Argumentos {
    std::filesystem::path data_folder;
    std::filesystem::path style;
    std::optional<std::string> music;
    std::filesystem::path output;
    std::optional<std::string> sequence;
    std::string interfaz = "es";
    bool audio_camara = false;
    bool escalar = false;
    bool speech_candidates = false;
    bool precalentar = false;
    bool rapido = false;
    bool no_speech = false;
};
// Whether the person detector is loaded before the build: only when this run will look through it (a detector
// that cannot load then stops the step at once). Reads the two analysis files, changes nothing that lasts.
bool _carga_detector(const std::filesystem::path& data_folder, const Argumentos& args);
// Whether the rotation check will finish without the detector; restamps and turns the rotations in `footage_analysis`
// as that check would.
bool _rotacion_sin_detector(Valor& footage_analysis);

// What the step asks of the Premiere XML writer, which sits above the plan; the command line fills it at start-up.
// Unset fields are the writer's "none" (absent and empty differ for `reemplazos` and `con_audio`).
struct PedidoXml {
    std::int64_t seq_w = 1920;
    std::int64_t seq_h = 1080;
    bool escalar = false;
    std::string idioma = "es";
    std::optional<Valor> rejected_clips;
    std::optional<Valor> music;
    std::int64_t run = 1;
    std::optional<std::map<std::int64_t, Valor>> reemplazos;
    std::optional<Valor> soundbench;
    std::optional<Valor> info_archivos;
    std::optional<std::vector<std::string>> orden_camaras;
    std::optional<std::set<std::string>> con_audio;
    std::set<std::string> sin_audio;
    std::optional<std::map<std::string, std::string>> camaras;
};
struct Exportador {
    // The sequence preset under a menu key: (width, height, label), or nothing.
    std::function<std::optional<std::tuple<std::int64_t, std::int64_t, std::string>>(const std::string&)> preset;
    // The console menu of presets (only a terminal of the step's own program sees it).
    std::function<std::pair<std::int64_t, std::int64_t>()> menu;
    std::function<std::pair<std::int64_t, std::int64_t>(const Valor& clips, const std::string& orientacion)>
        secuencia_para;
    std::function<Valor(const Valor& clips, const Valor& footage_analysis)> girar_para_premiere;
    std::function<std::optional<std::vector<std::string>>(const std::filesystem::path&)> orden_del_proyecto;
    std::function<void(const Valor& clips, const std::filesystem::path& salida, const PedidoXml&)> build_xml;
};
void poner_exportador(Exportador e);

// The step's command line (program name first), paths resolved; usage errors end in herramientas::SalidaPedida
// with status 2 (help: 0).
Argumentos leer_argumentos(const std::vector<std::string>& argv);
// The step: edit_plan.json, then timeline.xml in the data folder (and the music plan when music is on). Returns
// whether this run wrote timeline.xml; an export that failed is raised after the closing lines. Exit requests
// (herramientas::SalidaPedida) carry the status and the first error line. `interactivo`: the step's own program,
// which alone may ask for the sequence preset on a terminal (inside the engine standard input takes orders).
bool _main(const std::vector<std::string>& argv, bool interactivo = false);
// _main, with both clip-profile modes switched off on every way out.
bool main(const std::vector<std::string>& argv, bool interactivo = false);

// The finished plan's summary on standard output; a missing required field raises.
void print_summary(const Valor& edit_plan);
// File path -> [frame count (0 when unknown), frame rate (null when unknown)] of every analysed file.
Valor _info_archivos(const Valor& footage_analysis);

// ---------------------------------------------------------------------------------------------------------------
// --- The run: sections, clean-up, rows, corrections, the plan
// ---------------------------------------------------------------------------------------------------------------

// mm:ss of the whole seconds (each part at least two digits; minutes go past 59): 125.7 gives "02:05". A value
// that is not finite is refused with std::invalid_argument.
std::string format_duration(double seconds);

// The name a log line gives a file: the part after the last "/", cut at its first ".".
std::string _nombre_corto(std::string_view video_file);
// The sections of the chosen clips, one per scene type in the order the types first occur, each holding the very
// clip records; the totals grow by the clips and their unrounded durations.
Valor _armar_secciones(const Valor& all_selected, const Valor& adjusted_targets, std::int64_t& total_clips,
                       double& total_duration);
// Cleans the sections in place and returns every clip left in chronological order: the same shot (file, in, out,
// exact) stays only in its first section and a clip's segments equal to 3 decimals only once; a file holding a
// whole speech loses its other shots ("speech_file_broll" discards); the whole-speech shots of one file become
// its first one, spanning them all. The totals follow each removal.
Valor _limpiar_secciones(Valor& sections, Valor& all_discards, std::int64_t& total_clips, double& total_duration,
                         const Valor& footage_analysis);

// Whether the analysis still matches the files on disk.
struct Frescura {
    Valor stale_files = Valor::lista();  // names of the files changed more than 1 s after their analysis
    std::string scan_status, scan_advice;
};
// A file gone from disk counts neither way; any other failure to read a file's time is raised as
// std::filesystem::filesystem_error with its path.
Frescura _frescura(const Valor& footage_analysis);
// One row per segment of every chosen clip, in chronological order (stable).
std::vector<Fila> _filas_de(const Valor& all_selected, const Valor& footage_analysis);

// The project's run counter `run_number.json`: the stored `n` plus 1 (1 without the file), written back. A file
// that is not an object with a whole `n` of 0 or more is kept aside and restarts the count at 1. No failure stops
// the build: the number reached is returned and the file is then left as it was.
std::int64_t _avanzar_corrida(const std::filesystem::path& carpeta);
// "\n  [Corrida] Seleccionados 01 / Rechazados 01": the run's sequence numbers, at least two digits.
std::string _linea_corrida(std::int64_t n);

// Where the finishing steps get the microphone sound of the speech shots: the audio area's functions unless
// replaced (tests). Set between builds only.
using ConVoz = std::function<bool(const Valor& plano)>;
struct FuenteAudio {
    std::function<ConVoz(const std::filesystem::path&)> voz_sin_musica;
    std::function<std::int64_t(const std::filesystem::path&, const Valor& timeline, const ConVoz&)>
        completar_planos_de_voz;
    std::function<void(const std::filesystem::path&, const Valor& registros)> heredar_de_vecinos;
    std::function<Valor(const std::filesystem::path&)> leer_soundbench;
    std::function<Valor(const Valor& fichas, const std::filesystem::path&)> con_enlaces;
    std::function<std::map<std::int64_t, Valor>(const Valor& timeline, const Valor& fichas, const ConVoz&)>
        reemplazos_de_audio;
};
// Replaces the source; an empty member goes back to the real one.
void poner_fuente_audio(FuenteAudio fuente);

// The plan's timeline entry of a row, numbered `orden` (from 1).
Valor _fila_plan(const Fila& fila, std::int64_t orden, const Valor& footage_analysis);
// Now, local time, as the plan's `created_at`.
std::string _ahora_local();

// --- The run: settings, speech gate, scene pool, expansion, thresholds

// The factory order of the plan's sections.
inline constexpr std::array<std::string_view, 6> EVENT_NARRATIVE_ORDER = {"preparation", "ceremony", "couple",
                                                                          "detail",      "speech",   "dance"};
// Section names users write (lower case) -> the internal section names.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 14> SECTION_NAME_MAP = {{
    {"intro", "preparation"},     {"getting_ready", "preparation"}, {"getting ready", "preparation"},
    {"prep", "preparation"},      {"portraits", "couple"},          {"portrait", "couple"},
    {"couple shots", "couple"},   {"closing", "couple"},            {"outro", "couple"},
    {"reception", "speech"},      {"speeches", "speech"},           {"toast", "speech"},
    {"party", "dance"},           {"dancing", "dance"}}};
// Seconds per section type, in the plan's factory order, and their sum.
inline constexpr std::array<std::pair<std::string_view, int>, 6> TARGET_SECTION_DURATIONS = {{
    {"preparation", 45}, {"ceremony", 90}, {"couple", 40}, {"detail", 20}, {"speech", 40}, {"dance", 50}}};
inline constexpr int TOTAL_TARGET_DURATION = [] {
    int t = 0;
    for (const auto& [k, v] : TARGET_SECTION_DURATIONS) t += v;
    return t;
}();

// The section order the style asks for (its `narrative_order` text, names mapped and not repeated), or the factory
// order when it asks for none. std::invalid_argument for a value that is not text.
std::vector<std::string> orden_narrativo(const Valor& style_prefs);
// Each section's target for a whole cut of `total_s` seconds: its factory seconds scaled, rounded half to even.
Valor metas_de_secciones(double total_s);

// ---------------------------------------------------------------------------------------------------------------
// The build
// ---------------------------------------------------------------------------------------------------------------

// The named arguments of a build; none (or false) by default.
struct Opciones {
    std::optional<std::string> music_file;
    std::optional<Valor> rotation_overrides;  // file stem -> degrees
    std::optional<Textos> demoted, confirmed; // copied: the caller's sets are never changed
    std::optional<std::filesystem::path> speech_probe;
    bool no_speech = false;
    bool precalentar = false;
};
// Builds the cut from the footage analysis (changed in place), the transcripts, the style preferences and the plan
// file to write. Returns the record of the exit taken: the plan written to `output_path`, a speech probe's
// candidates or the quality warm-up's result. One build at a time per process.
Valor cutlist(Valor& footage_analysis, const Valor& transcripts, const Valor& style_prefs,
              const std::filesystem::path& output_path, const Opciones& op = {});

}  // namespace vion::cutlist
