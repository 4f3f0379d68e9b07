// sequencer: the cut written as a Premiere timeline (FCP 7 XML, XMEML version 5) from fixed text templates.
//
// This header holds what other modules call: the module's tables, the rate and frame arithmetic, the choice and
// naming of sequences, the editor's view of rotation and the mailbox folder of the Premiere connector. The XML
// building blocks that only the document assembly uses live in sequencer/interno.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::sequencer {

// ---------------------------------------------------------------------------------------------------------------
// Tables. Tables in two languages are keyed "es" and "en"; any other language reads the Spanish entry.
// ---------------------------------------------------------------------------------------------------------------

// The frame rate assumed wherever none is known.
inline constexpr int FPS = 30;

// The sequence sizes offered to the user, in menu order; key "1" is the default.
struct PresetSecuencia {
    std::string_view clave;
    std::int64_t ancho;
    std::int64_t alto;
    std::string_view descripcion;
};
inline constexpr std::array<PresetSecuencia, 5> SEQUENCE_PRESETS = {{
    {"1", 1920, 1080, "16:9 HD Landscape"},
    {"2", 1080, 1920, "9:16 HD Vertical"},
    {"3", 1080, 1080, "1:1 Square"},
    {"4", 3840, 2160, "16:9 4K Landscape"},
    {"5", 2160, 3840, "9:16 4K Vertical"},
}};
// The preset under a menu key, or nullptr.
const PresetSecuencia* preset_secuencia(std::string_view clave);

// Premiere's factory names of its sixteen label positions, in position order.
inline constexpr std::array<std::string_view, 16> NOMBRES_PREMIERE = {
    "Violet", "Iris", "Caribbean", "Lavender", "Cerulean", "Forest", "Rose",  "Mango",
    "Purple", "Blue", "Teal",      "Magenta",  "Tan",      "Green",  "Brown", "Yellow"};
// The application's colours of cameras A to J, and the label names written when the user's colours are unknown.
inline constexpr std::array<std::string_view, 10> COLORES_APP = {"#5BB8F0", "#3D63D6", "#D45AB0", "#4F9E5E",
                                                                 "#A48CE8", "#2FB8A8", "#EE94B9", "#7A52CC",
                                                                 "#A6C94A", "#E0625C"};
inline constexpr std::array<std::string_view, 10> CAMERA_LABEL_COLORS = {
    "Cerulean", "Blue", "Magenta", "Forest", "Lavender", "Caribbean", "Rose", "Violet", "Green", "Purple"};
// Speech clips.
inline constexpr std::string_view COLOR_DISCURSO = "#F2D600";
inline constexpr std::string_view SPEECH_LABEL_COLOR = "Yellow";
// A user label colour whose chroma (length of its a*, b* pair) is below this counts as grey.
inline constexpr int CROMA_MIN_GRIS = 15;

// The sequence names, addressed by index: 0 the cut, 1 rejected pieces, 2 pieces added since the last send,
// 3 every video in shooting order, 4 the pieces the user forced in or out, 5 pieces the cut does not use.
struct NombresIdioma {
    std::string_view idioma;
    std::array<std::string_view, 6> nombres;
};
inline constexpr std::array<NombresIdioma, 2> NOMBRES = {{
    {"es", {"Seleccionados", "Rechazados", "Sumados", "Completa", "Mis cambios", "Sin usar"}},
    {"en", {"Selects", "Rejected", "Added", "Full", "My changes", "Unused"}},
}};
const std::array<std::string_view, 6>& nombres(std::string_view idioma);

// The bins of the Premiere project.
// `apagados`: the recordings the cut lays only switched off, beside the one that sounds.
struct Carpetas {
    std::string_view videos, microfonos, usados, sin_usar, musica, secuencias, apagados;
};
struct CarpetasIdioma {
    std::string_view idioma;
    Carpetas carpetas;
};
inline constexpr std::array<CarpetasIdioma, 2> CARPETAS = {{
    {"es", {"Videos", "Audio de micrófonos", "usados", "sin usar", "Música", "Secuencias", "apagados en el corte"}},
    {"en", {"Videos", "Microphone audio", "used", "unused", "Music", "Sequences", "muted in the cut"}},
}};
const Carpetas& carpetas(std::string_view idioma);

// English words of the Spanish words that label soundbites.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> EN = {{
    {"reaccion", "reaction"},
    {"aplauso", "applause"},
    {"risa", "laughter"},
    {"momento", "moment"},
    {"momentos", "moments"},
}};

// Per target editor, the magnitudes of the camera rotation marks it applies by itself when it reads a file (90
// stands for 90 and -90).
struct MarcasAplicadas {
    std::string_view editor;
    std::array<std::int64_t, 2> magnitudes;
    std::size_t cuantas;
    constexpr bool aplica(std::int64_t magnitud) const {
        for (std::size_t k = 0; k < cuantas; ++k)
            if (magnitudes[k] == magnitud) return true;
        return false;
    }
};
inline constexpr std::array<MarcasAplicadas, 3> MARCAS_APLICADAS = {{
    {"premiere26", {90, 0}, 1},  // Premiere older than 27
    {"premiere", {0, 0}, 0},     // Premiere 27 and later
    {"resolve", {90, 180}, 2},   // DaVinci Resolve
}};
// The entry of an editor; std::out_of_range for any other editor text.
const MarcasAplicadas& marcas_aplicadas(std::string_view editor);

// OpenCV is linked into every build, so a video's frame rate and frame count can always be asked for.
inline constexpr bool HAS_CV2 = true;

// ---------------------------------------------------------------------------------------------------------------
// Frames, rates, sequence size and name.
// ---------------------------------------------------------------------------------------------------------------

// Seconds to a frame number: secs * fps rounded to the nearest integer, ties to even.
std::int64_t s2f(double secs, double fps = FPS);
// How far the sequence (at `seq_fps`) lays a microphone piece (a shot's `soundbench` record) of a shot that starts at
// second `start` of its clip off the picture: its in point falls on a whole frame of the file, counted from the
// shot's own whole-frame in point, so a file second between two frames plays up to half a frame early or late.
// Seconds, signed (positive: the file is read later than its place).
double desvio_de_pieza(const herramientas::Valor& pieza, double start, double seq_fps);
// The same piece as the exported cut plays it: one whose file second falls between two frames plays from a stretch
// of its file put on the frame (soundbench::copia_al_cuadro) and is off by what whole samples leave; one whose file
// no such stretch can be made of stays as desvio_de_pieza lays it.
double desvio_en_corte(const herramientas::Valor& pieza, double start, double seq_fps);
// How far from its speech block's time the sequence lays a shot's picture (a timeline entry: the cut's own shot by
// its `block_lead_s`, an angle stacked over it by its `timeline_start_delta_s`), in seconds: both its in point in its
// clip and its start in the block fall on whole frames. Two shots of one block differ by the difference of theirs.
double desfase_de_imagen(const herramientas::Valor& plano, double seq_fps);
// The rate Premiere counts with, the one rate_block declares: N*1000/1001 when `fps` lies more than 0.01 away from N
// (N the rounded rate), else N.
double velocidad_xml(double fps);
// "<rate><timebase>N</timebase><ntsc>FLAG</ntsc></rate>", the flag TRUE when `fps` is more than 0.01 away from N.
std::string rate_block(double fps = FPS);
// (frame count, rate) of a video through the engine's counted capture; when it does not open or reports no frames,
// (round(max_end_secs * 30), 30.0).
std::pair<std::int64_t, double> get_file_info(const std::string& path, double max_end_secs);

// The (width, height) that covers the most seconds of the clips (`clip_width`, `clip_height`, swapped for a
// rotation of 90 or -90; `end` - `start`); the size met first wins a tie; (1920, 1080) without clips.
std::pair<std::int64_t, std::int64_t> secuencia_dominante(const herramientas::Valor& clips);
// The dominant size turned upright for "vertical", lying for "horizontal", as it is for anything else.
std::pair<std::int64_t, std::int64_t> secuencia_para(const herramientas::Valor& clips,
                                                     std::string_view orientacion = "auto");

// Which sequence a name is for: "Music NN" with `music`; else the entry of NOMBRES for the first of `cambios`,
// `completa`, `sumados` that is set (the cut without any), a space and the run written with two digits at least.
struct NombreSecuencia {
    std::int64_t run = 1;
    bool music = false;
    std::string_view idioma = "es";
    bool sumados = false;
    bool completa = false;
    bool cambios = false;
};
std::string nombre_secuencia(const NombreSecuencia& que = {});
// For "en", every " + "-separated part of a soundbite label that is a key of EN in English; unchanged otherwise.
std::string traducir(std::string_view s, std::string_view idioma);

// The console menu of sequence presets: writes the table and the prompt to `salida`, reads one answer line from
// `entrada` (trimmed; empty, or the end of input, choose "1"; anything that is not a key chooses "1" with a
// message) and returns the chosen size.
std::pair<std::int64_t, std::int64_t> select_sequence_preset(std::istream& entrada = std::cin,
                                                             std::ostream& salida = std::cout);

// ---------------------------------------------------------------------------------------------------------------
// Rotation as the target editor shows it: "premiere26" (Premiere below 27), "premiere" (27 and later), "resolve".
// ---------------------------------------------------------------------------------------------------------------

// The folder of the Premiere connector's mailbox: VION_CONECTOR_DIR when set and not empty, else the user data
// folder / "Corvelle" / "conector". Creates nothing.
std::filesystem::path _buzon_conector();

// Folders listed for installed Premiere versions when the mailbox tells none.
inline constexpr std::array<std::string_view, 2> CARPETAS_APLICACIONES = {"/Applications", "C:/Program Files/Adobe"};

// The Premiere generation the timeline is for: the major version in `version` of the mailbox's `etiquetas.json`
// (the folder `carpeta`, else _buzon_conector()); failing that, the newest "Adobe Premiere Pro 20YY" folder in
// `raices` (version YY); failing that, 27. Below 27 "premiere26", else "premiere". Never fails; nothing is cached.
std::string editor_premiere(const std::optional<std::filesystem::path>& carpeta = std::nullopt,
                            const std::vector<std::filesystem::path>& raices = {
                                std::filesystem::path(CARPETAS_APLICACIONES[0]),
                                std::filesystem::path(CARPETAS_APLICACIONES[1])});

// Width, height and rotation (whole degrees, -179..180, negative anticlockwise) of a clip as an editor shows it.
struct Visto {
    std::int64_t ancho;
    std::int64_t alto;
    std::int64_t rotacion;
    friend bool operator==(const Visto&, const Visto&) = default;
};
// What `editor` shows of a decoded frame `ancho` x `alto` that the engine turns by `rotacion` and whose file
// carries the rotation mark `marca`: the mark the editor does not apply comes off the rotation, and a quarter-turn
// mark it leaves unapplied shows the stored orientation. std::out_of_range for an unknown editor.
Visto como_lo_ve(std::int64_t ancho, std::int64_t alto, std::int64_t rotacion, std::int64_t marca,
                 std::string_view editor);
// The record {clip_width, clip_height, video_rotation} that `editor` shows for the clip record `c` (defaults 1920,
// 1080, 0) whose file has the metadata `m` (`rot_flag`, default 0).
herramientas::Valor _visto(const herramientas::Valor& c, const herramientas::Valor& m, std::string_view editor);
// A converted copy of every clip entry, in order: the entry's own size and rotation, else its file's in the
// footage analysis, as `editor` (empty: editor_premiere(), asked once) shows them. Convert an entry only once.
herramientas::Valor girar_para_premiere(const herramientas::Valor& clips, const herramientas::Valor& footage_analysis,
                                        std::string_view editor = "");
// The Basic Motion effect of one video clip item (rotation and size as the editor shows them), or "" when the
// clip needs neither a turn nor a scale. `escalar`: clips of another size fill the sequence frame.
std::string motion_block(std::int64_t rotation, std::int64_t clip_w, std::int64_t clip_h, std::int64_t seq_w,
                         std::int64_t seq_h, bool escalar = false);

// ---------------------------------------------------------------------------------------------------------------
// Colour labels and the camera order.
// ---------------------------------------------------------------------------------------------------------------

// The user's sixteen label colours from `etiquetas.json` in the connector's mailbox (`carpeta`, else
// _buzon_conector(), whose failure reaches the caller): nothing, silently, for a missing, unreadable or
// malformed file (`colores` not exactly 16 texts "#" and six hexadecimal digits).
std::optional<std::vector<std::string>> leer_etiquetas_premiere(
    const std::optional<std::filesystem::path>& carpeta = std::nullopt);
// For each wanted colour in turn, the factory name of the free label position nearest to it (CIE76 in L*a*b*),
// coloured positions before grey ones, no position twice; nothing once every position is taken. Among equally
// near positions the lowest wins.
std::vector<std::optional<std::string>> asignar_etiquetas(const std::vector<std::string>& colores,
                                                          const std::vector<std::string>& etiquetas);
// The label name of a camera from its place in `orden` (a camera not in it counts as A): "" for an empty id or
// a place past the tenth; the user's labels when the connector left them, else CAMERA_LABEL_COLORS.
std::string color_camara(std::string_view camera_id, const std::vector<std::string>& orden);
// The label name of speech clips: the user's labels when the connector left them, else "Yellow".
std::string color_discurso();
// The project's camera ids in project order, or nothing: no project there (silently), no cameras, or a record
// that cannot be read (with a note on standard output).
std::optional<std::vector<std::string>> orden_del_proyecto(const std::filesystem::path& carpeta);

// ---------------------------------------------------------------------------------------------------------------
// Inputs of the Full and My changes sequences.
// ---------------------------------------------------------------------------------------------------------------

// The audio channels of a media file summed over its audio streams (0: no audio), from one ffprobe run of at most
// `limite_s` seconds; nothing when ffprobe cannot tell (missing, failing, too slow, output not whole numbers).
std::optional<std::int64_t> _canales_audio(const std::string& f, double limite_s = 30.0);
// One record per video of the analysis, in shooting order: {video_file, dur, elegidos (the cut's stretches of it,
// sorted and merged), canales?, clip_width?, clip_height?, video_rotation?} as `editor` (empty: editor_premiere())
// shows it. The files are probed 8 at a time.
herramientas::Valor completa_de(const herramientas::Valor& plan, const herramientas::Valor& footage_analysis,
                                std::string_view editor = "");
// One record per rescue forced in or out, by shooting order of its file, then path and start: {video_file, start,
// end, estado, canales?, clip_width?, clip_height?, video_rotation?}.
herramientas::Valor cambios_de(const herramientas::Valor& fijados, const herramientas::Valor& footage_analysis,
                               std::string_view editor = "");

// ---------------------------------------------------------------------------------------------------------------
// The Premiere project document.
// ---------------------------------------------------------------------------------------------------------------

// The sequences a document can draw.
inline constexpr std::string_view SEC_SELECCIONADOS = "seleccionados";
inline constexpr std::string_view SEC_RECHAZADOS = "rechazados";
inline constexpr std::string_view SEC_COMPLETA = "completa";
inline constexpr std::string_view SEC_CAMBIOS = "cambios";

// Everything `build_xml` takes besides the cut and the output path; an unset field is the caller's "none", which
// is not the same as an empty one where the document tells them apart (`reemplazos`, `con_audio`).
struct OpcionesXml {
    std::int64_t seq_w = 1920;
    std::int64_t seq_h = 1080;
    // Every clip fills the sequence frame instead of keeping its own size.
    bool escalar = false;
    // The plan's discard log: the pieces of the Rejected and Unused sequences.
    std::optional<herramientas::Valor> rejected_clips;
    // The plan's music block: one music track per song, and the sequence named "Music NN".
    std::optional<herramientas::Valor> music;
    std::int64_t run = 1;
    // Clip position in the cut -> the microphone piece that replaces its camera sound. Given (even empty), the
    // clips' own `soundbench` keys are not read.
    std::optional<std::map<std::int64_t, herramientas::Valor>> reemplazos;
    // The microphone recordings: path -> record.
    std::optional<herramientas::Valor> soundbench;
    // Video path -> [frame count, frame rate] as the analysis read them.
    std::optional<herramientas::Valor> info_archivos;
    std::string idioma = "es";
    // The cut holds only the shots added since the last send.
    bool sumados = false;
    std::set<std::string> secuencias = {std::string(SEC_SELECCIONADOS), std::string(SEC_RECHAZADOS)};
    // The sequence rate the user chose, instead of the sources' most common one.
    std::optional<double> fps;
    // Records of completa_de and cambios_de.
    std::optional<herramientas::Valor> completa;
    std::optional<std::vector<std::string>> orden_camaras;
    std::optional<herramientas::Valor> cambios;
    // Camera id -> the user's name for it (the camera bins).
    std::optional<std::map<std::string, std::string>> nombres_camaras;
    // With a set, regular shots of these videos carry their camera audio switched off and other shots none.
    std::optional<std::set<std::string>> con_audio;
    // Videos known to carry no audio.
    std::set<std::string> sin_audio;
    // Video path -> camera id, for files the cut gives no camera.
    std::optional<std::map<std::string, std::string>> camaras;
    // Where a microphone piece whose sound falls between two frames of the sequence gets a stretch of its file put
    // on the frame of the clip it plays under (soundbench::copia_al_cuadro); unset, every piece plays its own file.
    std::optional<std::filesystem::path> carpeta_al_cuadro;
};

// Writes the Premiere project of the cut `timeline_clips` (the plan's timeline entries) to `output_path` in one
// atomic replace, prints its report lines on standard output and returns the names of the sequences written.
// Any failure reaches the caller with nothing written (a file already there stays as it was).
std::vector<std::string> build_xml(const herramientas::Valor& timeline_clips,
                                   const std::filesystem::path& output_path, const OpcionesXml& opciones = {});

// One sequence of a document as the file holds it: its name, its length in frames, the rate it counts them at
// (timebase N, or N*1000/1001 with the NTSC flag) and the choice of sequences it comes with: SEC_SELECCIONADOS
// for the cut and its Soundbites, SEC_RECHAZADOS for Rejected and Unused, SEC_COMPLETA, SEC_CAMBIOS, "sumados",
// or "" for a name no document of that run and language gives.
struct SecuenciaDelDocumento {
    std::string eleccion;
    std::string nombre;
    std::int64_t cuadros = 0;
    double fps = FPS;
    double segundos() const { return fps > 0.0 ? static_cast<double>(cuadros) / fps : 0.0; }
};
// Every sequence of the Premiere XML text `texto`, in document order, with the names of run `run` in `idioma`
// telling their choice; none when the text does not parse.
std::vector<SecuenciaDelDocumento> secuencias_del_xml(std::string_view texto, std::int64_t run,
                                                      std::string_view idioma);
// The frame rate of the sequences `build_xml` would write for the same arguments (the user's, else the videos'
// most common); nothing is written and nothing printed.
double cadencia_prevista(const herramientas::Valor& timeline_clips, const OpcionesXml& opciones = {});
// The sequences `build_xml` would write for the same arguments, read back from the document it builds; nothing
// is written and nothing printed.
std::vector<SecuenciaDelDocumento> secuencias_previstas(const herramientas::Valor& timeline_clips,
                                                        const OpcionesXml& opciones = {});

// The module's own command line (program name first): the Premiere XML of an edit plan that exists. Its lines go
// to standard output; it returns the exit status (1 after an error line). Usage errors end in
// herramientas::SalidaPedida with status 2, help with status 0.
int main(const std::vector<std::string>& argv, std::istream& entrada = std::cin);

}  // namespace vion::sequencer
