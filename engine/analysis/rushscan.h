// rushscan: the footage analyzer. It takes the inventory of the camera folders, reads every video once, finds
// and measures its scenes, sets the camera clocks, transcribes, and writes `footage_analysis.json` and
// `transcripts.json` into the project folder, keeping the review table published while it runs. Its phases,
// stages and helpers are the module's own (rushscan/interno.h); this is what the rest of the engine calls.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/escaneo.h"
#include "core/herramientas.h"

namespace vion::curvas {
class Curva;
}
namespace vion::detector {
class Detector;
}

namespace vion::rushscan {

using herramientas::Valor;
using Ruta = std::filesystem::path;

// The footage scan (the project record counts its videos with the same one).
using escaneo::CARPETA_SALIDA;
using escaneo::CARPETAS_AJENAS;
using escaneo::IMAGE_EXTENSIONS;
using escaneo::VIDEO_EXTENSIONS;
using escaneo::_archivos;
using escaneo::_de_un_proyecto;
using escaneo::_es_fantasma;
using escaneo::_es_proxy_ajeno;
using escaneo::_dentro_de_salida;
using escaneo::_es_salida;
using escaneo::get_image_files;
using escaneo::get_video_files;

// The footage analysis record in the project folder.
inline constexpr const char* ARCHIVO_ANALISIS = "footage_analysis.json";

// A camera whose files repeat, as far as the fingerprint reads, those of a camera before it: a card copied into two
// camera folders. `archivos` are the files of that camera that repeat; `de_total` how many files it has.
struct CamaraRepetida {
    std::string camara, de;  // camera identifiers: the one holding the copies, the one it repeats
    std::vector<std::string> archivos;
    std::int64_t total = 0;
};
// The cameras repeating another among `inventario` (files in camera order, as the scan lists them), by size and
// fingerprint; `camara_de` gives each file's camera (a file missing from it is never a copy). A file repeated
// within one camera is none.
std::vector<CamaraRepetida> camaras_repetidas(const std::vector<Ruta>& inventario,
                                              const std::map<std::string, std::string>& camara_de);
// The notice of one, with the cameras' names, in both languages.
Valor aviso_camara_repetida(const CamaraRepetida& r, const std::string& copia, const std::string& de);
// The same for a project's camera folders (its record `p` in `dir`): what the trust report names.
std::vector<CamaraRepetida> camaras_repetidas_del_proyecto(const Ruta& dir, const Valor& p);

// The analyzer's entry: `_main`, then the background people stage waited for (unless the caller waits for it)
// or, after any failure or exit request, abandoned.
void main(const std::vector<std::string>& argv, bool personas_de_fondo = false);
// Called on the analyzer's thread once the read pass is over (its viewer copies written, its memory given back),
// before the stages after it; empty: nothing. The caller of `main` may start the media work that waits for the
// copies then, beside those stages, rather than after the analysis.
std::function<void()>& al_terminar_la_pasada();
// Called as the read pass has measured the voice of a long clip, with the clip's seconds and its seconds of voice, on
// the measuring thread (any thread, at any time, even after `main` has returned: the hook keeps what it needs);
// empty: nothing. The caller of `main` weighs the stages that hear the voice by what the read finds.
void poner_al_medir_voz(std::function<void(double, double)> f);
// Called on the analyzer's thread with the analysis stages each step of the run has finished, by their stage ids
// ("escenas", "curvas", "audio" and "calidad" once every clip has its entry; "relojes" after the clocks;
// "transcripcion"); empty: nothing. The caller of `main` keeps what a run that stops short has not done.
std::function<void(const std::vector<std::string>&)>& al_cerrar_etapas();
// The share of the quality stage's bar that the camera clocks take at its end, when the run sets them (two cameras or
// more), the scenes measured taking the rest; set by the caller of `main` from the stage weights.
double& parte_relojes();

// The background people stage that `main` leaves running when asked: whether it still runs, and the wait for it
// (progress (done, total) while it runs; `abandonar` stops it and keeps what it measured).
bool personas_pendientes();
void esperar_personas(const std::function<void(std::int64_t, std::int64_t)>& progreso = {}, bool abandonar = false,
                      bool acelerar = false);

// The tags of the container and, for keys it lacks, of its first video stream; an empty map for a file without
// tags; nothing when the file cannot be opened or read (the project record reads a clip's camera model by it).
std::optional<Valor> leer_tags(const Ruta& ruta);
// A file time as seconds since the epoch, the way Python's stat gives it (the reactions' cache stamps files so).
double segundos_de(const struct timespec& t);

// The process's one detector, created at the first call under a lock (VION_RFDETR: weights, VION_DETR_DEVICE:
// device); a failed creation throws and stores nothing.
detector::Detector& _get_detr_model();
// Replaces how the process detector is made (tests: a table back end); empty puts the layer back. Either way the
// next call makes the detector afresh (VION_RFDETR read again); one made before stays valid.
using FabricaDetector = std::function<std::unique_ptr<detector::Detector>()>;
void _fabrica_detector(FabricaDetector f);
// Whether the detector is loaded (for tests and the model check).
bool _detr_cargado();

// Fills `metadata.modelo_camara` of the entries of `footage_analysis.json` that lack it and whose media exist;
// writes the record (indent 2) only when something was filled. Returns the count; failures reach the caller.
std::int64_t ensure_modelo_camara(const Ruta& data_folder);
// Clip orientation: the current version of the orientation detector, stamped as `rotation_v` in each measured
// entry's metadata. 6: the people detector's confidences became probabilities, so what an earlier version decided
// is decided again; a project analysed before kept the old answer while a new one gave another for the same file.
// 7: a clip with no rotation in its container is turned only on frames that agree by a wide margin, and the
// person detector finds smaller people: a close-up that one frame had turned is decided again.
// 8: a display matrix of a quarter turn is applied the way players apply it (the vote had seen an upright phone
// clip upside down); only clips with such a matrix are decided again, the others keep their version-7 answer.
inline constexpr std::int64_t ROTATION_V = 8;
// Whether a stored answer of version `v` for a clip whose container holds `rot_flag` stands as a current one.
bool rotacion_vigente(std::int64_t v, std::int64_t rot_flag);
// One change of the vote: file, rotation before, rotation after.
struct CambioGiro {
    std::string archivo;
    std::int64_t antes = 0;
    std::int64_t despues = 0;
};
// Turns, in place, the unflagged clips of a camera folder whose vertical flags the detector confirms, then those
// that disagree with the rest of their camera's unflagged clips (unless their own evidence is overwhelming).
std::vector<CambioGiro> rotar_por_camara(const Valor& metas);
// Brings the rotation fields of a stored footage_analysis.json to ROTATION_V and repeats the vote; the count of
// files whose rotation changed.
std::int64_t ensure_rotation(const Ruta& data_folder);

// ---------------------------------------------------------------------------------------------------------------
// The analyzer's print (whole lines under one lock, shared by every module that prints beside it)
// ---------------------------------------------------------------------------------------------------------------

// Print settings of `tprint`, as the ordinary print takes them.
struct Impresion {
    std::string sep = " ";
    std::string end = "\n";
    std::FILE* file = nullptr;  // standard output when null
    bool flush = false;
};
// The lock every `tprint` holds for its whole write.
std::mutex& _print_lock();
// Prints the values joined by `sep` and ended by `end`, under `_print_lock`.
void tprint(std::initializer_list<std::string_view> valores, const Impresion& como = {});
void tprint(std::string_view linea, const Impresion& como = {});

// The log's line for a project whose language (`idiomas`' first code; none: the project's language unnamed) has no
// speech recognition on this computer, in `interfaz` ("en", else Spanish): after the transcription, that nothing
// could be transcribed in it; with `sin_discursos`, after the speech search found none, that too and the way on
// (marking the speech by hand). A recorder's words may still find a speech between the two.
std::string linea_sin_reconocedor(const std::vector<std::string>& idiomas, std::string_view interfaz, bool sin_discursos);

// ---------------------------------------------------------------------------------------------------------------
// Dates and zones: the one ISO 8601 reader of the engine
// ---------------------------------------------------------------------------------------------------------------

// A calendar date with an optional time of day and an optional UTC offset.
struct FechaIso {
    std::int64_t local_us = 0;                // the wall-clock reading in microseconds, counted as if it were UTC
    std::optional<std::int64_t> offset_s;     // the UTC offset in seconds, when the text carries one
};
// Reads "YYYY-MM-DD" (or "YYYYMMDD"), optionally one separator character and a time "HH[:MM[:SS[.f]]]" (or
// "HHMMSS[.f]"; fractions beyond microseconds are cut), optionally "Z" or an offset "±HH[:MM[:SS]]" / "±HHMM".
// Nothing for anything else, impossible dates and times, and offsets of a day or more.
std::optional<FechaIso> leer_iso8601(std::string_view texto);
// The instant (epoch seconds) of a reading with an offset.
double instante(const FechaIso& f);
// The local wall-clock time of an instant (epoch microseconds) as ISO 8601 without a zone,
// "YYYY-MM-DDTHH:MM:SS", with ".ffffff" only when the microseconds are not 0.
std::string iso_local(std::int64_t epoch_us);
// The instant of a wall-clock reading in a zone: "UTC" in any letter case, or an IANA zone name. A reading that
// occurs twice, or not at all, takes the offset in force before the change. Nothing when the zone is unknown.
std::optional<double> instante_en_zona(std::int64_t local_us, std::string_view zona);
// The same in the machine's zone (TZ when set, else /etc/localtime).
double instante_local(std::int64_t local_us);

// ---------------------------------------------------------------------------------------------------------------
// The live review table
// ---------------------------------------------------------------------------------------------------------------

// The review table's file (the review area writes it).
inline constexpr const char* ARCHIVO_MESA = "mesa.json";

// The review table the analysis keeps published while it runs. The review area sits above the analysis, so the
// command line fills this at start-up; unset, every publication fails (and is reported like any failed one) and
// no provisional pieces are cut.
struct Mesa {
    // Builds the table from the project's files, writes it and announces it. With `analisis`, the footage record
    // the caller has just written is read from memory instead of from its file.
    std::function<void(const Ruta& carpeta, const Valor* analisis)> publicar;
    // The provisional pieces of a clip before any edit plan exists: (curve, video, its scenes, style record).
    std::function<Valor(const curvas::Curva&, const std::string&, const Valor&, const Valor&)> provisorios;
};
void poner_mesa(Mesa m);
// A project folder without an edit plan: only there is the workbench published live.
bool _con_mesa(const Ruta& output_dir);
// One guarded publication; the wall-clock time after the attempt.
double _publicar_mesa(const Ruta& output_dir);
// Publishes the queued videos before scene detection; `ya` (a map keyed by path text) answers which are analysed
// already. The time of the last publication.
double _mesa_en_cola(const Ruta& output_dir, const std::vector<Ruta>& videos, const Valor& ya = Valor::mapa());

}  // namespace vion::rushscan

