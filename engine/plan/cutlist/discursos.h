// Speeches in the plan: the speech rule and the gate's signals, the candidate probe and its file, the protection
// that keeps a speech whole and the stacking of its angles.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/discursos.h"
#include "audio/soundbench.h"
#include "layers/sync.h"
#include "plan/cutlist/tipos.h"

namespace vion::cutlist {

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
// A speech the user answered is no speech: its file and its spoken stretch on the event clock.
struct Negada {
    std::string video_file;
    Ventana w;
};
// A file's spoken stretch on the event clock: its recording start plus its transcript's first word to its last.
std::optional<Ventana> _dicho_en_el_dia(const Valor& footage_analysis, const Valor& transcripts, const std::string& vf);
// The spoken stretches of the files of `negados` that have one.
std::vector<Negada> _hablas_negadas(const Valor& footage_analysis, const Valor& transcripts, const Textos& negados);
// Whether a spoken stretch `dicho` of `vf` lies more than half in an answered speech of another file: the same
// moment seen by another camera.
bool _dice_lo_negado(const std::optional<Ventana>& dicho, const std::string& vf, const std::vector<Negada>& negadas);
// Every speech entry of the plan's timeline of another file that holds most of an answered speech and goes on more
// than a second past it stops at its edge (in place): on the side of its own words (`transcripts`), else the side
// where it starts. An entry of a file in `confirmados` whose words beside it are under 3 s is the same speech
// heard by another camera and answered Yes: it stays. How many were cut.
std::int64_t _parar_en_negadas(Valor& edit_plan, const std::vector<Negada>& negadas, const Valor& transcripts = Valor(),
                               const Textos& confirmados = {});
// The grouping of one moment seen by several cameras lives with the speech groups.
using discursos::GrupoAngulos;
using discursos::agrupar_discursos;
// The true separation of two angles: the clock separation minus the fine offset their audio measured.
double _desfase_corregido(double por_reloj, double fino);
// Stacks the angles of each speech of the finished plan (in place): the main angle on track 0, confirmed angles
// above it (an angle that does not meet the main angle measured against a placed angle it meets), angles of files
// in `confirmed` by the clocks, the rest out of the cut ("discurso_otro_angulo") or, beside a hand-marked speech,
// left alone. An angle
// that a recording in `microfonos` places, as it places the main angle, stacks where the recording puts them
// ("microfono"): the recorder piece the block plays then lies under every angle as under the main one.
void _apilar_discursos(Valor& edit_plan, const Valor& footage_analysis, const Textos& confirmed,
                       const sync::Modulo& alineador = sync::modulo(),
                       const std::vector<soundbench::Usable>& microfonos = {});
// Lays every angle stacked over a speech of the plan (in place) on the pair of frames that best keeps it on the
// sound of the shot under it in a sequence of `seq_fps`: its in point on a whole frame of its own file (the
// plan's `fps` of the angle, else the analysis' rate; within half a second of where the stacking put it, or up to
// 6 s later, at most a quarter of it, where that brings it within half a millisecond) and its start on a whole
// frame of the sequence, against the main shot as the sequence lays that one (its in point and its start in the
// block each rounded to a frame); its end stays. An angle that opens the block keeps its start there, and the
// angle whose camera sound is the block's keeps its head. A file that continues the take of the main shot or of
// another angle of the block, played to its end, goes on at the next sequence frame on that one's track from its
// first frame: the main shot's on the base track (`track` 0, `stack_ref` its main file). `start`, `end` and
// `timeline_start_delta_s` move together, so the workbench and the exported timeline draw the same. The angles
// moved. `con_registro` false: nothing printed (a preview's standard output holds only its answer).
std::int64_t _angulos_al_cuadro(Valor& edit_plan, const Valor& footage_analysis, double seq_fps,
                                bool con_registro = true);
// The pair an angle of `fps_angulo` is laid on in a sequence of `seq_fps` whose source second 0 should fall at
// sequence second `cero_s` (from the block's start): the frame `k` of its file that is its in point, the sequence
// frame `s` where that frame starts, and how far that leaves it off (seconds, positive: the picture late). `k` is
// looked for within `radio` frames of `k0`, at 0 or after and at most `k_max`, or up to `despues` frames after
// `k0` for a pair within `basta_s`; `s` within [`s_min`, `s_max`]. Of the pairs within `basta_s` the nearest to
// `k0`; else the smallest error, then the nearest.
struct ParAlCuadro {
    std::int64_t k = 0, s = 0;
    double resto_s = 0.0;
};
std::optional<ParAlCuadro> _par_al_cuadro(double cero_s, double fps_angulo, double seq_fps, std::int64_t k0,
                                          std::int64_t radio, std::int64_t k_max, std::int64_t s_min,
                                          std::int64_t s_max, std::int64_t despues = 0, double basta_s = 0.0);
// How close and sharp the speaker is in the 30 s around the middle of the piece, 0 to 2.
double _calidad_angulo(const Valor& c);
// How far the camera's voice stands above its noise there, in dB (a clipping camera loses 100); none when it
// cannot be measured.
std::optional<double> _calidad_audio(const Valor& c);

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

// Whether a take's own transcript `propia` does not carry the words a recording placed to the frame heard in it
// (`oida`): the recording holds at least SPEAKER min_words words, and the take's own recogniser got under half of
// them, in order (case and the punctuation at a word's ends aside).
bool _sin_sus_palabras(const Valor& propia, const Valor& oida);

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

}  // namespace vion::cutlist
