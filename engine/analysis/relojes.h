// relojes: camera clock synchronisation. "Hora de cada cámara según sus metadatos, y cuál es la cámara de hora
// correcta."
//
// Every camera's correction follows "hora_real = hora_de_la_cámara + corr", in seconds; the time camera has corr 0.
// The recording time a file's metadata gives (a phone's network clock, a Sony sidecar's zoned creation date) and
// the choice of the time camera; the corrections measured from the sound the cameras share (a coarse offset of
// their event envelopes, then up to six windows of shared audio) or taken from the metadata hours; the user's own
// choices laid over them; the clip envelope cache; the clock records and their application to the footage.
// The audio alignment itself is the `sync` layer's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/herramientas.h"
#include "layers/sync.h"

namespace vion::relojes {

using herramientas::Valor;
using Ruta = std::filesystem::path;

// Length of one shared-audio measurement window, most windows per camera, least overlap of a clip pair that may
// hold one, and the search limit of the coarse offset when the two cameras' clocks already agree.
inline constexpr double VENTANA_S = 60.0;
inline constexpr int MAX_MEDICIONES = 6;
inline constexpr double MIN_PAR_S = 20.0;
inline constexpr std::int64_t MARGEN_CHICO_S = 900;

// Files of the clock module in the project folder.
inline constexpr std::string_view USUARIO = "relojes_usuario.json";
inline constexpr std::string_view RESULTADO = "sincronia.json";
inline constexpr std::string_view PUBLICO = "relojes.json";
inline constexpr std::string_view HUELLAS = "huellas_audio.npz";

// ---- Metadata hour and the time camera --------------------------------------------------------------------------

// Epoch seconds of a time text that carries "Z" or a UTC offset; nothing for other texts and non-texts.
std::optional<double> _epoch(const Valor& s);
// The tags of the probe document of ffprobe: the format's, then each stream's in order, a later value replacing an
// earlier one. std::invalid_argument when the document or a section is not a map.
Valor tags_de(const Valor& j);
// The tag map of a video from its own ffprobe run (30 s limit); an empty map when anything goes wrong.
Valor _tags(const Ruta& video_path);
// {creacion: epoch or null} from the clip's STEMM01.XML sidecar; an empty map when the sidecar cannot be read.
Valor leer_xml_sony(const Ruta& video_path);
// {epoch, fuente}: a phone's network time ("red"), else the sidecar's zoned creation date ("zona"), else both
// null. `tags` already read, or null to probe the file. Never fails for the file.
Valor hora_por_metadatos(const Ruta& video_path, const Valor& tags = Valor());
// The time camera of a camera summary map {camera: {fuentes: [...], duracion_s}}: (id, motivo) with motivo
// "elegida", "red", "zona" or "mas_filmo"; (null, null) for no camera.
std::pair<Valor, Valor> elegir_camara_hora(const Valor& camaras, const Valor& elegida = Valor());

// Seconds of a camera's event envelope that carry sound to align on: heard, at least SONIDO_SOBRE_PISO_DB above
// the camera's own floor and louder than SONIDO_MIN_DB (a far camera's quiet, reverberant sound counts: what
// aligns is how it moves). Silence, a missing track and a steady hiss give 0.
inline constexpr double SONIDO_SOBRE_PISO_DB = 3.0;
inline constexpr double SONIDO_MIN_DB = -80.0;
// Least of those seconds for a camera to give the time when the choice is only who shot the most.
inline constexpr double SONIDO_UTIL_S = 8.0;
double _sonido_util_s(const sync::EnvolventeEvento& env);

// ---- Clips, windows and the pair measurement --------------------------------------------------------------------

// A usable video clip of a camera: its start on its own clock before any synchronisation (`base`, epoch seconds),
// its length and its metadata hour ({epoch, fuente}, or an empty map).
struct Clip {
    std::string path;
    double base = 0.0;
    double dur = 0.0;
    Valor hora;
};
// Every camera with a video entry, in the order of its first one, with its usable clips in entry order.
using ClipsPorCamara = std::vector<std::pair<std::string, std::vector<Clip>>>;
ClipsPorCamara _clips_por_camara(const Valor& fa);

// One measurement window: a time camera clip, a target clip, where the window starts after the start of their
// overlap and how long it is.
struct Ventana {
    Clip r, t;
    double desde_s = 0.0;
    double dur_s = 0.0;
};
// At most MAX_MEDICIONES windows over the clip pairs that overlap most once `corr` is applied to the target clips.
std::vector<Ventana> _ventanas(const std::vector<Clip>& ref, const std::vector<Clip>& cam, double corr);

// One window's measurement: the seconds still to add to the target camera's correction, by "gcc" or "envolvente";
// no number (and no method) when the window gave no reliable one.
struct Medida {
    std::optional<double> ajuste_s;
    std::string metodo;
    double confianza = 0.0;
};
// What the pair measurement uses of the audio stage (replaceable for tables).
struct Medicion {
    std::function<std::optional<std::vector<float>>(const std::string&, double, double)> pcm;
    std::function<Valor(const std::vector<float>&, const std::vector<float>&, double)> sincronizar;
};
const Medicion& medicion();
// Measures one window: the time camera clip from `ref_t0` and the target clip from `tgt_t0`, both on the time
// camera's clock. Never raises.
Medida medir_par(const std::string& ref_path, double ref_t0, const std::string& tgt_path, double tgt_t0,
                 double dur_s = 60.0, double desde_s = 0.0, const sync::Modulo& alineacion = sync::modulo(),
                 const Medicion& audio = medicion());
// The pair measurement a decision uses (arguments as medir_par's first six).
using Medir = std::function<Medida(const std::string&, double, const std::string&, double, double dur_s,
                                   double desde_s)>;

// One adjustment from a camera's measurements, when at least two agree within `tolerancia_s` of the middle one.
struct Consolidado {
    std::optional<double> ajuste_s;
    double confianza = 0.0;
    std::int64_t n = 0;
};
Consolidado consolidar(const std::vector<double>& estimaciones, double tolerancia_s = 0.04);

// ---- One camera's correction ------------------------------------------------------------------------------------

// A camera's event envelope from its time pair list.
using Envolvente = std::function<sync::EnvolventeEvento(const sync::Pares&)>;
// The camera correction record of `cam` against the time camera `ref`: {metodo, corr, confianza, revisar,
// secuencia, detalle, ventanas, mediciones, precision}. Whatever the module or the measurement raises goes through.
Valor _sincronizar_una(const sync::Modulo& alineacion, const Medir& medir, const std::vector<Clip>& ref,
                       const std::vector<Clip>& cam, const sync::EnvolventeEvento& env_ref, bool confiable,
                       const Envolvente& envolvente);
// (path, base + corr) of every clip.
sync::Pares _horas(const std::vector<Clip>& clips, double corr = 0.0);
// Whether the module finds the cameras' clip times ({label: time pairs}) consistent together.
bool _coinciden(const sync::Modulo& alineacion, const std::vector<std::pair<std::string, sync::Pares>>& cams);
// The metadata-hour correction of `cam` against `ref`: (metodo "red" or "zona", corr), or nothing.
std::optional<std::pair<std::string, double>> _por_hora(const std::vector<Clip>& ref, const std::vector<Clip>& cam);
std::vector<double> _hora_menos_base(const std::vector<Clip>& clips);
// Median of a non-empty list (the mean of the two middle values for an even count).
double _mediana(std::vector<double> v);
// Whether the window measurements (ajuste_s, metodo) confirm the coarse offset.
bool _confirmado(const std::vector<std::pair<double, std::string>>& medidas);
Valor _cuenta(std::int64_t ventanas, std::int64_t mediciones, std::string_view precision);

// ---- The search of a clip's sound in another clip ---------------------------------------------------------------

// Where a clip's sound was found in another clip: the second of that clip where the first clip's second 0 sounds, the
// peak's sharpness, and the windows on one clock line out of those measured (0 of 0: the peak alone).
struct Hallazgo {
    double pos_s = 0.0;
    double nitidez = 0.0;
    std::int64_t ventanas = 0, de = 0;
};
// The search of the clip `clip` in the clip `en` (replaceable for tables): none when no clear peak.
using Buscar = std::function<std::optional<Hallazgo>(const std::string& clip, const std::string& en)>;
// The whole-clip search on the audio stage's whitened correlation (at its SR_GCC), the shorter clip's sound in the
// longer one's, then its windows near the peak on one line; each clip decoded once for the life of the returned
// function.
Buscar buscar_por_sonido();

// ---- The decision -----------------------------------------------------------------------------------------------

// A clip's audio envelope by its path (from the cache), and the save of the cache.
using Huella = sync::FuncionClip;
using Guardar = std::function<void()>;

// The decision's work done: its share (0 to 1), and the clips of the cameras measured so far of all the clips.
using Avance = std::function<void(double fraccion, std::int64_t clips, std::int64_t total)>;
// The share of a second of sound that an envelope takes, against a second of a window measured (a decode, against
// a decode and the correlations; measured on 1080p cameras).
inline constexpr double ENVOLVENTE_POR_VENTANA = 1.0 / 16.0;

// The clock result {camara_hora, motivo, camaras} of the footage analysis record `fa`, which it never changes.
// `elegida`: the user's time camera or null; `manual`: {camera: {corr, ref} or a bare number}; `previo`: the last
// stored result or null (a camera whose date looks reset, `_fechas_reiniciadas`, is never chosen automatically);
// `huella`: the clip envelope function or empty; `medir`: the pair measurement (empty:
// medir_par on `sync`); `buscar`: the search of a camera with no recording time (por_sonido's). A camera with no
// recording time is the time camera only when the user chose it or no camera has one. `avance` is told the work
// done by the seconds of sound read: each clip's envelope as `huella` gives it (ENVOLVENTE_POR_VENTANA of its
// seconds) and each camera's windows measured, as planned on the clocks its clips carry; after each window and each
// camera. Raises whatever the module or the measurement raises.
Valor sincronizar_camaras(const Valor& fa, const Valor& elegida = Valor(), const Valor& manual = Valor(),
                          const Valor& previo = Valor(), const Huella& huella = {}, const Medir& medir = {},
                          const sync::Modulo& alineacion = sync::modulo(), const Buscar& buscar = {},
                          const Avance& avance = {});
// How far a camera's clips (their middle one) may be from every other camera's, while those agree among themselves
// within it, before its date reads as reset: such a camera never gives the time unless the user chose it, and its
// entry carries `fecha_reiniciada` true. One event's cameras agree within days; a reset date is months or years off.
inline constexpr double FECHA_LEJOS_S = 30.0 * 86400.0;
// The cameras of `clips` whose date looks reset, in the order of `clips`.
std::vector<std::string> _fechas_reiniciadas(const ClipsPorCamara& clips);
// A manual correction carried to the time camera `ref` (rounded to 4 decimals when carried), or null when it
// cannot be carried.
Valor _pasar_manual(const Valor& m, const Valor& ref, const Valor& previo);

// ---- Cameras placed through a recorder ------------------------------------------------------------------------

// The clock result with every camera that a recording placed to the frame ("fino", nothing lost, both lines closed)
// against it and against a camera already placed to the frame (the time camera, a hand correction, a fine audio
// measure, or one placed so before it): the two line clips' positions in the recording give the two cameras' true
// separation. A weaker measure of the camera (to the second, unconfirmed, by the metadata hour, its own clock) is
// replaced by it (`precision` "fina", `grabadora` naming the recording), and so is one por_sonido found in one
// clip; a fine one is checked, and marked for review when the recording puts it more than a frame away. A clip of a camera that holds no line but that the
// recording placed on its own (`por_clip`, one piece) places its camera against the lines the same way: a camera
// whose clips start at their file's date, or one laid in clip order, is placed so. A hand correction stays as it
// is. `fichas`: the audio results' records; `fa`: the footage analysis with `resultado` applied.
Valor por_grabadoras(const Valor& resultado, const Valor& fichas, const Valor& fa);

// ---- Cameras with no recording time, placed by their sound -------------------------------------------------------

// Clips of a camera with no recording time searched (its longest first), and clips of the placed cameras searched
// in (their longest first): a few decodes and correlations, whatever the size of the event.
inline constexpr int MAX_CLIPS_SIN_HORA = 3;
inline constexpr int MAX_REFERENCIAS_SIN_HORA = 24;

// The clock result with every camera that has no clip with a recording time of its own (its clips start at their
// file's date) placed by its sound: its longest clips searched whole in the clips of the cameras placed to the frame
// (the time camera, a hand correction, a fine audio measure). One clip found with its windows on one line, or two
// clips found where they agree to half a frame, give the correction that puts its clips where their sound is
// (`metodo` "audio", `precision` "fina", `por_camara` and `por_clip` naming what it was found in). A hand correction
// stays, the measure going under its `auto`; a camera whose sound matches nothing stays as it is. `fa`: the footage
// analysis (its raw clip times); `buscar` empty: buscar_por_sonido().
Valor por_sonido(const Valor& resultado, const Valor& fa, const Buscar& buscar = {});

// ---- Envelope cache ---------------------------------------------------------------------------------------------

// Opens `huellas_audio.npz` of the project folder for one run: `huella` gives a clip's envelope (stored, or
// measured and kept when the clip has a file key and the envelope is not empty), `guardar` writes the store back
// (only the clips looked up in this run) when something new was measured. `progreso` gets the count of lookups.
std::pair<Huella, Guardar> huellas(const Ruta& d, const std::function<void(std::int64_t)>& progreso = {},
                                   const sync::Modulo& alineacion = sync::modulo());

// ---- Records ----------------------------------------------------------------------------------------------------

// The decoded JSON value of a file, or null when it is missing, unreadable, not UTF-8 or not JSON.
Valor _leer_json(const Ruta& path);
// The user's choices {elegida, manual: {camera: {corr, ref}}}; never fails.
Valor leer_usuario(const Ruta& d);
// Whether relojes_usuario.json is there but is no object, or its `manual` no object: choices `leer_usuario` reads as
// none, which a build or a send must not go on without.
bool usuario_ilegible(const Ruta& d);
// Writes the user's choices whole; an unparsable file there is kept aside first (it is user work).
void guardar_usuario(const Ruta& d, const Valor& usuario);
// The stored result (`sincronia.json`), or null.
Valor leer_resultado(const Ruta& d);
// Sets the clock fields of every video entry from its base time and its camera's correction (with
// `sync_corrimiento_s`, the seconds a hand correction adds to the measured one it replaced); the number of entries
// changed.
std::int64_t aplicar_relojes(Valor fa, const Valor& resultado);
// Writes `sincronia.json`, then `relojes.json` (publicar).
void guardar_resultado(const Ruta& d, const Valor& resultado);
// Writes `relojes.json` for the workbench, one element per camera in the order of `proyecto.json`, and returns it.
Valor publicar(const Ruta& d, const Valor& resultado);

}  // namespace vion::relojes
