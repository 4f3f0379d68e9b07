// The XML building blocks of the sequencer that its document assembly puts together: escaping, label colours,
// the audio file registry, the music, microphone and soundbite tracks, the camera-audio fill of speech blocks and
// the bins; then the state of one `build_xml` call and its stages.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/herramientas.h"
#include "export/sequencer.h"

namespace vion::sequencer {

// ---------------------------------------------------------------------------------------------------------------
// Text and colours.
// ---------------------------------------------------------------------------------------------------------------

// `n` spaces: the indentation of a line of the document.
std::string sangria(int n);
// An optional key: its value, or `defecto` when it is absent or null.
herramientas::Valor campo(const herramientas::Valor& e, std::string_view clave, const herramientas::Valor& defecto);

// The text of a value made safe for an XML element or attribute: "&", "<", ">", '"' and "'" as entities
// ("&" first, so nothing is escaped twice); bytes that are not UTF-8 as U+FFFD; the characters XML 1.0 cannot
// hold (controls other than tab, line feed and carriage return; U+FFFE, U+FFFF) dropped, so that one odd camera
// or file name cannot make the whole document unreadable. A value that is not text is written as its text form.
std::string _x(std::string_view texto);
std::string _x(const char* texto);
std::string _x(const std::string& texto);
std::string _x(const herramientas::Valor& texto);

// "#RRGGBB" (any number of leading "#", digits of either case) to CIE L*a*b* (sRGB, D65), unclamped.
// std::invalid_argument when six hexadecimal digits do not follow the "#".
std::array<double, 3> _lab(std::string_view hex_);

// Whether one entry of the connector's `colores` counts: a text that is "#" and exactly six hexadecimal digits.
bool color_aceptado(const herramientas::Valor& color);
// The user's sixteen label colours when `colores` is a list of exactly 16 accepted entries; else nothing.
std::optional<std::vector<std::string>> colores_aceptados(const herramientas::Valor& colores);

// The file stem of a path's text as the path library gives it (the name without its last extension; a name
// that starts with its only dot, or ends with a dot, has none).
std::string raiz_de_nombre(std::string_view ruta);

// ---------------------------------------------------------------------------------------------------------------
// Audio file registry: one per XML document, shared by every writer of audio clip items and master clips in it.
// ---------------------------------------------------------------------------------------------------------------

// A registered file: id "audio-N", length in sequence frames (at least 1), sample rate, channel count.
struct ArchivoAudio {
    std::string id;
    std::int64_t frames = 1;
    std::int64_t frecuencia = 48000;
    std::int64_t canales = 2;
    friend bool operator==(const ArchivoAudio&, const ArchivoAudio&) = default;
};

// Path text -> record, in the order of first registration; records never change and are never removed.
class RegistroAudio {
public:
    const ArchivoAudio* buscar(std::string_view ruta) const;
    // std::out_of_range for a path not registered.
    const ArchivoAudio& en(std::string_view ruta) const;
    // Stores the record under `ruta` unless the path is already there; returns the stored record.
    const ArchivoAudio& poner(const std::string& ruta, ArchivoAudio archivo);
    std::size_t size() const { return orden_.size(); }
    bool empty() const { return orden_.empty(); }
    const std::vector<std::pair<std::string, ArchivoAudio>>& entradas() const { return orden_; }

    // The name the user knows a file by (its clip items and master clip): a copy of a recording is named as the
    // recording; the first name given stands. Unnamed, the file's own stem.
    void nombrar(const std::string& ruta, const std::string& nombre) { nombres_.emplace(ruta, nombre); }
    std::string nombre(const std::string& ruta) const;
    // A clip item of the file laid in the cut, and whether it sounds there. A stretch put on the frame counts for
    // the file it was cut from (`de`) too.
    void tender(const std::string& ruta, bool suena, const std::string& de = "");
    // Laid in the cut but never sounding: an alternative the editor may switch on.
    bool solo_apagado(const std::string& ruta) const { return tendidos_.count(ruta) && !suenan_.count(ruta); }
    // Every file laid in the cut so far, sounding or not.
    const std::set<std::string>& tendidos() const { return tendidos_; }
    // A file the cut plays only through stretches cut from it, which no sequence names itself: the stretches
    // stand for it in the bin.
    bool solo_cortado(const std::string& ruta) const { return cortados_.count(ruta) && !buscar(ruta); }

private:
    std::vector<std::pair<std::string, ArchivoAudio>> orden_;
    std::unordered_map<std::string, std::size_t> indice_;
    std::map<std::string, std::string> nombres_;
    std::set<std::string> tendidos_, suenan_, cortados_;
};

// What a file's WAV header tells: duration in seconds, sample rate, channels.
struct InfoAudio {
    double duracion = 0.0;
    std::int64_t frecuencia = 48000;
    std::int64_t canales = 2;
};

// The id of `ruta` in the registry, registering it first: its length from its WAV header, or `dur_respaldo`
// (seconds; 0 means none) when given. A path already registered keeps its first record.
std::string _archivo_audio(RegistroAudio& reg, const std::string& ruta, double seq_fps, double dur_respaldo = 0.0);
// The facts of a RIFF/WAVE file with PCM or IEEE-float samples (rate 0 read as 48000); (dur_respaldo, 48000, 2)
// for anything else: missing, not WAVE, compressed, no `fmt ` before `data`, zero channels or sample width.
InfoAudio _info_audio(const std::string& ruta, double dur_respaldo = 0.0);
// The WAV header's length in seconds (rate 0 read as 1); 0.0 for a file the header reader does not accept.
double _dur_wav_s(const std::string& ruta);

// ---------------------------------------------------------------------------------------------------------------
// Music track.
// ---------------------------------------------------------------------------------------------------------------

// 10^(db/20) rounded to 4 decimals.
double _db_gain(double db);
// Level at `t` of an envelope of (time, level) points sorted by time and then level (not empty).
double _piecewise(const std::vector<std::pair<double, double>>& points, double t);
// One audio track playing `song` of the music block `music` with its fades, crossfades and ducking; registers
// the song's file in `reg`. A song or block missing a required key fails (std::out_of_range, std::invalid_argument).
// With `fin_imagen` (the frame where the sequence's picture ends), the song stops there at the latest.
std::string _music_track_xml(const herramientas::Valor& song, std::int64_t k, const herramientas::Valor& music,
                             double seq_fps, const std::string& seq_rb, RegistroAudio& reg,
                             std::optional<std::int64_t> fin_imagen = std::nullopt);

// ---------------------------------------------------------------------------------------------------------------
// Microphone audio tracks.
// ---------------------------------------------------------------------------------------------------------------

// Sequence frames [first, second), end exclusive.
using Rango = std::pair<std::int64_t, std::int64_t>;

// One plane of the cut (on video track 1, or an angle stacked on a plane that plays none) with its microphone piece `r`: its window in the sequence, the frames by which the
// speech block it heads begins before it and ends after it, its clip number and its place in video track 1.
struct ItemSoundbench {
    herramientas::Valor r;
    std::int64_t tl_start = 0;
    std::int64_t tl_end = 0;
    std::int64_t antes = 0;
    std::int64_t despues = 0;
    std::int64_t ci = 0;
    std::int64_t lugar = 1;
    std::int64_t pista_video = 1;  // the video track of the plane (an angle's own, when the angle plays the piece)
    double corrimiento_s = 0.0;    // the plane's first frame in its clip less the plane's start (seconds)
    std::string video = {};        // the plane's clip
    double en_clip_s = 0.0;        // the clip second at the plane's first frame
    double largo_clip_s = 0.0;     // the clip's length in seconds
};

// A piece laid on the sequence: file id and length in frames, in and out in the file, start and end in the
// sequence (out - ini == end - start).
struct Tramo {
    std::string fid;
    std::int64_t file_frames = 0;
    std::int64_t ini = 0;
    std::int64_t out = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(const Tramo&, const Tramo&) = default;
};

struct PistasSoundbench {
    std::string pistas;                                  // the tracks, one per lane, joined by line feeds
    std::map<std::int64_t, std::string> enlaces;         // ci -> the link block for the plane's video clip item
    std::map<std::int64_t, std::vector<Rango>> cubierto;  // ci -> where the plane's microphone sounds
    std::map<std::int64_t, std::vector<std::string>> miembros;  // ci -> the ids of the clip items it links
};

// The microphone tracks of the main sequence: one per lane, busiest first, the chosen pieces enabled and their
// alternatives disabled, every piece laid for a plane linked to the plane's video clip item whatever frames it
// holds. Registers every file it plays. With `carpeta`, a piece whose sound falls between two frames plays a
// stretch of its file put on the frame there (_al_cuadro): on its own plane's frames, whatever angle is stacked
// over it, so that one recording plays on uncut under a speech block.
PistasSoundbench _pista_soundbench(const std::vector<ItemSoundbench>& items, double seq_fps,
                                   const std::string& seq_rb, RegistroAudio& reg,
                                   const std::optional<std::filesystem::path>& carpeta = std::nullopt);
// Piece `r` of plane `it` as it plays on the sequence's frames: itself when the second of its file at the plane's
// first frame lies within MAX_RESTO_CUADRO_S of a frame of the file; else the same piece on the stretch of its file
// that soundbench::copia_al_cuadro puts on the frame in `carpeta` (the clip's length and the speech block it may
// grow over, with a second each side), named as its file (`nombre_de`); itself when no such stretch can be made.
herramientas::Valor _al_cuadro(const herramientas::Valor& r, const ItemSoundbench& it, double seq_fps,
                               const std::filesystem::path& carpeta);
// The stretch of piece `r` over a plane window, grown over the plane's speech block where the piece opens or
// closes the plane and the file allows. Its in point is the frame of the file that sounds at its first frame of the
// sequence, where the plane's picture (its start moved by `corrimiento_s` onto a frame) is then. Registers the
// piece's file (its path text in the platform's form).
Tramo _tramo_soundbench(const herramientas::Valor& r, std::int64_t tl_start, std::int64_t tl_end,
                        std::int64_t antes, std::int64_t despues, RegistroAudio& reg, double seq_fps,
                        double corrimiento_s = 0.0);
// The clip item "soundbench-N" of one piece.
std::string _pieza_soundbench(std::int64_t n, const herramientas::Valor& r, const Tramo& tramo, bool suena,
                              const std::string& seq_rb, const std::string& enlace = "",
                              RegistroAudio* reg = nullptr);
// The stretches (seconds from the plane's start) that the plane's piece and its followers leave without
// microphone, however short (soundbench::huecos_sin_microfono): the camera's sound plays there.
std::vector<std::pair<double, double>> _huecos_sin_microfono(const herramientas::Valor& r, double dur_s);
// The Audio Levels filter of a fixed gain in decibels; "" for null or 0.
std::string _nivel_xml(const herramientas::Valor& db);

// ---------------------------------------------------------------------------------------------------------------
// Speech blocks and camera-audio fill.
// ---------------------------------------------------------------------------------------------------------------

// One video clip item of the main sequence as the document assembly laid it out.
struct Plano {
    std::int64_t ci = 0;     // clip number: "seq-v" + ci, its camera audio "seq-a" + ci
    std::int64_t i = 0;      // number of its video file: "file-" + i, "masterclip-" + i
    std::int64_t track = 0;  // 0 on video track 1; n for an angle on video track n + 1
    std::string vf;          // video file path
    std::optional<std::string> ref;  // an angle's track-1 video file
    std::int64_t tl_start = 0;
    std::int64_t tl_end = 0;
    std::int64_t in_f = 0;   // source frame at tl_start
    std::int64_t dur_f = 0;  // the duration its video clip item states
    std::string nombre;      // clip name, already escaped
    std::string etiqueta;    // colour-label fragment, or ""
    bool mudo = false;       // its file carries no audio
    bool voz = false;        // it belongs to a speech
    std::optional<double> bloque;  // block span: set and not 0 marks a block head even without angles
    // The clip item texts of the plane's own video track, owned by the document assembly; the fill may rewrite
    // the plane's element (at `lugar`, from 1).
    std::vector<std::string>* pista_v = nullptr;
    std::int64_t lugar = 1;
};

struct Bloque {
    Plano cabeza;
    std::vector<Plano> angulos;  // by track, then by tl_start
};

// The speech blocks: each track-1 plane (the last one of its file) with the angles stacked on its file, when it
// has angles or a block span.
std::vector<Bloque> _bloques(const std::vector<Plano>& planos);
// The stretches of [a, b) that no covered range touches, in order.
std::vector<Rango> _sin_cubrir(std::int64_t a, std::int64_t b, const std::vector<Rango>& cubierto);
// Gives every stretch of a block where nothing sounds for longer than MAX_HUECO_S the camera audio of the first
// plane (head, then angles) that has picture there and may sound, appending fill clip items to `seq_audio` and
// naming a plane's first fill piece with its camera sound's id when nothing of it holds that. True when it
// appended anything.
bool _rellenar_bloques(const std::vector<Bloque>& bloques, const std::map<std::int64_t, std::vector<Rango>>& cubierto,
                       const std::map<std::int64_t, std::vector<Rango>>& a1_de, std::set<std::int64_t>& enlazado,
                       std::vector<std::string>& seq_audio, double seq_fps, const std::string& seq_rb,
                       const std::optional<std::set<std::string>>& con_audio);

// ---------------------------------------------------------------------------------------------------------------
// Soundbites sequence.
// ---------------------------------------------------------------------------------------------------------------

// The "Soundbites NN (n momentos)" sequence: the key moments of the microphone recordings of `fichas` (path ->
// record), in path order, laid end to end on one audio track, from the corrected copy where the cut plays it
// (`usados`). "" when no moment gives a piece. Registers every file it plays from.
std::string _secuencia_soundbites(const herramientas::Valor& fichas, double seq_fps, std::int64_t run,
                                  RegistroAudio& reg, std::string_view idioma, const std::set<std::string>& usados);

// ---------------------------------------------------------------------------------------------------------------
// The user's colour labels.
// ---------------------------------------------------------------------------------------------------------------

// The label names of speech and of cameras A to J.
struct Asignacion {
    std::string discurso;
    std::array<std::string, 10> camaras;
    friend bool operator==(const Asignacion&, const Asignacion&) = default;
};
// The assignment from the labels in the mailbox folder `carpeta`, or nothing (no usable labels file). Worked out
// once per folder and process and kept, a failure included, so the file is read once and a changed file is not
// seen again by the same process.
std::optional<Asignacion> _asignacion_de(const std::filesystem::path& carpeta);
// _asignacion_de of the mailbox folder of now; nothing when the folder cannot be resolved.
std::optional<Asignacion> _asignacion();

// ---------------------------------------------------------------------------------------------------------------
// Files, master clips and bins.
// ---------------------------------------------------------------------------------------------------------------

// The `pathurl` of an absolute path: "file://" and the path, every byte other than letters, digits, "_", ".",
// "-", "~" and "/" as "%XX". std::invalid_argument for a path that is not absolute (here a drive or network path
// of another system is one).
std::string url_de_archivo(std::string_view ruta);
// The last component of a path's text (the file name with its extension).
std::string nombre_de_archivo(std::string_view ruta);

// The master clip of an audio file, shown as `nombre`, holding the file's one full definition; registers the
// file first.
std::string _maestro_audio(RegistroAudio& reg, const std::string& ruta, const std::string& nombre, double seq_fps,
                           double dur_respaldo = 0.0);
// A `<bin>` named `nombre` holding `items`, its own lines indented by `sangria`; "" for no items.
std::string _bin(const std::string& nombre, const std::vector<std::string>& items,
                 const std::string& sangria = std::string(6, ' '));
// The microphone-audio bin (played recordings, then the others, each file once) and the Soundbites sequence,
// either "" when it has nothing. `reg` null: a fresh registry.
std::pair<std::string, std::string> _bins_soundbench(const herramientas::Valor& fichas,
                                                     const std::set<std::string>& archivos_usados, double seq_fps,
                                                     std::int64_t run = 1, RegistroAudio* reg = nullptr,
                                                     std::string_view idioma = "es");

// ---------------------------------------------------------------------------------------------------------------
// One build of the document: its state and its stages, in the order they run.
// ---------------------------------------------------------------------------------------------------------------

// One video file of the document.
struct Fuente {
    std::int64_t idx = 0;  // "masterclip-", "master-", "file-" + idx
    std::string vf;
    double max_end = 0.0;  // the latest end of its pieces: its length when nothing else tells it
    std::int64_t clip_w = 1920;
    std::int64_t clip_h = 1080;
    std::string camera_id;
    herramientas::Valor fps_plan;     // the introducing timeline clip's `fps` and `frame_count`, else null
    herramientas::Valor frames_plan;
    std::int64_t rot = 0;
    std::int64_t total_frames = 0;  // at its own rate
    double fps = FPS;
    std::int64_t tope = 0;  // its length in frames of the sequence rate
    bool foto = false;      // a still: as long as its longest use, at the sequence's rate
    std::string timecode;   // the file's own `timecode` element (a camera's timecode track), or ""
};

struct Documento {
    Documento(const herramientas::Valor& timeline, const OpcionesXml& opciones) : timeline_clips(timeline), o(opciones) {}
    Documento(const Documento&) = delete;
    Documento& operator=(const Documento&) = delete;

    const herramientas::Valor& timeline_clips;
    const OpcionesXml& o;
    // The name of the project the document is written for (its record's `nombre`): the editor's project bin.
    std::string nombre_proyecto;
    // Whether the sources' own timecodes are probed; a preview that reads only names and lengths skips them.
    bool con_timecodes = true;

    // Inputs and sources.
    bool dibuja_sel = false, dibuja_rej = false, dibuja_comp = false, dibuja_camb = false;
    herramientas::Valor completa = herramientas::Valor::lista();  // empty unless Full is drawn
    herramientas::Valor cambios = herramientas::Valor::lista();   // empty unless My changes is drawn
    std::vector<std::string> orden_camaras;
    std::vector<Fuente> sources;
    std::unordered_map<std::string, std::size_t> indice_fuentes;
    std::vector<herramientas::Valor> valid_rejected;
    double seq_fps = FPS;
    std::set<std::string> used_files;

    // Master clips.
    std::vector<std::pair<std::string, std::vector<std::string>>> bandeja_clips;  // camera -> master clips
    std::string seq_rb, seq_name, rechazados;

    // The Selects pass.
    std::vector<std::string> seq_video, seq_audio;
    std::map<std::int64_t, std::vector<std::string>> seq_video_extra;
    std::vector<ItemSoundbench> soundbench_items;
    std::map<std::string, std::int64_t> pos_v1;
    std::map<std::string, bool> v1_con_micro;  // each V1 file: whether its last shot plays a microphone piece
    // The angles (cut indices) placed against each V1 shot: those naming its file, on its file's last V1 shot.
    std::map<std::size_t, std::vector<std::size_t>> angulos_de;
    std::map<std::string, std::string> audio_ajeno;
    std::int64_t timeline_pos = 0, fin_max = 0, ci = 0;
    std::int64_t escritos = 0;  // the cut's shots written to Selects
    std::vector<Plano> planos;
    std::map<std::int64_t, std::vector<Rango>> a1_de;
    std::set<std::int64_t> enlazado;

    // After the pass.
    std::int64_t total_frames = 0;
    std::vector<Bloque> bloques;
    RegistroAudio reg;  // every audio file of the document, microphones first, then songs
    std::string pista_soundbench;
    // The Selects' tracks of the second channels of the cameras and microphones that recorded two (none: no such
    // track), each copy still naming the link group of the item it copies until enlazar_segundos_canales adds it.
    std::vector<std::vector<std::string>> pistas_canal2;
    std::map<std::int64_t, std::string> enlaces_mic;
    std::map<std::int64_t, std::vector<std::string>> miembros_mic;
    std::map<std::int64_t, std::vector<Rango>> cubierto;
    bool relleno = false;

    // Format, review sequences, microphone bin, music.
    std::string seq_fmt;
    std::vector<std::string> rejected_seq_items, sin_usar_items, rejected_seq_audio, sin_usar_audio;
    std::int64_t ri = 0;  // the last number drawn for a Rejected or Unused piece
    std::string rej_seq_name, sin_usar_name, rejected_seq_xml;
    std::string bins_soundbench, soundbites, music_tracks_xml;
    std::size_t primera_cancion = 0;  // registry entries from here on were first named by the music tracks

    // Full and My changes.
    std::string comp_name, completa_xml, camb_name, cambios_xml;

    const Fuente& fuente(const std::string& vf) const;  // std::out_of_range for a file not in the table
    Fuente& fuente(const std::string& vf);
};

// Which sequences, the camera order, the source table with every file's length and rate, the sequence rate.
void preparar_fuentes(Documento& d);
// The master clip of every source, filed by camera; the sequence rate block and names.
void maestros_de_video(Documento& d);
// The Selects pass over the cut (video items, then each plane's camera audio) and the work after it: length,
// microphone tracks and their links, fill of speech blocks, A1 in time order, the angle tracks.
void pasada_seleccion(Documento& d);
// Puts each second-channel copy of the Selects in the link group of the plane it sounds for (every member names it
// at its track and place), once the tracks before the copies' (microphones, music) are all known.
void enlazar_segundos_canales(Documento& d);
// The format block, Rejected and Unused, the microphone bin and Soundbites, the music tracks.
void revision_y_musica(Documento& d);
// The Full and My changes sequences.
void completa_y_cambios(Documento& d);
// The document text (the Selects sequence, the bins, the frame) and the names of the sequences it holds.
std::pair<std::string, std::vector<std::string>> ensamblar(Documento& d);
// `doc` with the first mention of each file in each sequence replaced by the file's full definition (the first
// one the document holds), indented to its place; later mentions in a sequence stay references.
std::string archivos_en_cada_secuencia(std::string_view doc);

// The build's local operations.

// `propia` when not empty, else the camera the call's `camaras` gives `vf`, else "".
std::string camara_de(const Documento& d, const std::string& vf, const std::string& propia = "");
// A clip's name in every sequence: its file's stem and its camera as the user calls it ("C0001 [Sony B]"), so that
// two cameras that both write C0001.MP4 are told apart; the id for a camera the project does not name, the stem
// alone without a camera.
std::string nombre_de_plano(const Documento& d, const std::string& vf, const std::string& camera_id);
// Sort key of a camera bin: its first place in `orden` (the length of `orden` when absent), then the key.
std::pair<std::size_t, std::string> clave_orden_camara(const std::vector<std::string>& orden, const std::string& k);
// The signed integer after the first "<start>" of an A1 item (std::invalid_argument when there is none).
std::int64_t clave_a1(std::string_view item);
// One `<link>` (a line of its own): to the video clip item `id`, or to an audio one of group 1, at track `pista`
// and place `lugar` (both from 1).
std::string enlace_xml(const std::string& id, bool video, std::int64_t pista, std::int64_t lugar);
// Puts `enlaces` into the clip item `id` of `texto` where its links go (after those it holds, else after its
// source track, else after its file element); false when `texto` holds no such item.
bool poner_enlaces(std::string& texto, const std::string& id, const std::string& enlaces);
// One `track` of items.
std::string pista_xml(const std::vector<std::string>& items);
// The frame of second `t` of a Full file of `dur` seconds and `tf` frames: `tf` from dur - 1e-6 on, else s2f
// held within 0..tf.
std::int64_t cuadro(double t, double dur, std::int64_t tf, double seq_fps);
// The `format` block every sequence carries.
std::string formato_secuencia(std::int64_t seq_w, std::int64_t seq_h, const std::string& seq_rb);
// The opening of a sequence up to its video format: "<sequence>", its name, length `dur`, rate, in and out, then
// "<media>", "<video>" and the document's format block, each line ended.
std::string cabeza_secuencia(const Documento& d, const std::string& nombre, std::int64_t dur);
// Lays the discards of `lista` back to back from frame 0 as Rejected or Unused items, numbered on from d.ri;
// returns their length in frames.
std::int64_t _items_rej(Documento& d, const std::vector<herramientas::Valor>& lista, std::vector<std::string>& destino,
                        std::vector<std::string>& destino_a);
// One review sequence, or "" when Rejected is not drawn or there are no items.
std::string _secuencia_rej(const Documento& d, const std::string& nombre, const std::vector<std::string>& items,
                           std::int64_t dur, const std::vector<std::string>& audio);

}  // namespace vion::sequencer
