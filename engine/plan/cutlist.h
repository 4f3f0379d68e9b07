// cutlist: the plan builder. From the footage analysis, the transcripts and the style it picks the shots of the
// first cut through the shot quality gate, orders them into sections and writes edit_plan.json; the step around it
// reads the project, writes the plan and hands timeline.xml to the XML writer that fills its slot.
//
// This is what other modules call: the step, the build, the writer's slot and the control ratios the review table
// shows. The builder's parts are in plan/cutlist/*.h by topic; this header includes them all for the callers that
// still reach them through it.
//
// No video is read here: profiles come from the clip-profile library's caches or from the stored clip curves.
#pragma once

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

#include "core/herramientas.h"
#include "plan/cutlist/tipos.h"

namespace vion::cutlist {

// ---------------------------------------------------------------------------------------------------------------
// The edit-plan step
// ---------------------------------------------------------------------------------------------------------------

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

// What became of the music in this process's last step: whether it was asked for (VION_MUSICA=1) and, when asked,
// whether timeline_music.xml was written or why not: `motivo` "sin_seleccion" (no music_selection.json),
// "sin_cancion" (no approved song with its file, or a cut with no shot) or "fallo" (`detalle`, the failure's text).
struct MusicaDelArmado {
    bool pedida = false;
    bool aplicada = false;
    std::string motivo;
    std::string detalle;
};
MusicaDelArmado musica_del_armado();

// The plan's record of the rate its stacked angles were laid on (absent: not laid, or an older plan).
inline constexpr const char* FPS_AL_CUADRO = "fps_al_cuadro";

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
    // Camera id -> the user's name for it.
    std::optional<std::map<std::string, std::string>> nombres_camaras;
    std::optional<std::set<std::string>> con_audio;
    std::set<std::string> sin_audio;
    std::optional<std::map<std::string, std::string>> camaras;
    std::optional<std::filesystem::path> carpeta_al_cuadro;
    // The rate the stacked angles were laid on: the cut's sequence is written at it.
    std::optional<double> fps;
};
// What the exporter wrote: the bin that holds the sequences and their names, in the order of the document (the
// cut first when it is written).
struct XmlEscrito {
    std::string carpeta;
    std::vector<std::string> secuencias;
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
    std::function<XmlEscrito(const Valor& clips, const std::filesystem::path& salida, const PedidoXml&)> build_xml;
    // The rate the timeline of these clips is written at (its discards and the analysis' [frames, fps] per file
    // also vote).
    std::function<double(const Valor& clips, const Valor& descartes, const Valor& info_archivos)> cadencia;
};
void poner_exportador(Exportador e);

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
    // Called with the finished plan just before it is written, which may add to it: the step writes the cuts
    // there, so that the plan, written last, keeps the marks of the cuts written with it.
    std::function<void(Valor& plan)> antes_de_escribir;
};
// Builds the cut from the footage analysis (changed in place), the transcripts, the style preferences and the plan
// file to write. Returns the record of the exit taken: the plan written to `output_path`, a speech probe's
// candidates or the quality warm-up's result. One build at a time per process.
Valor cutlist(Valor& footage_analysis, const Valor& transcripts, const Valor& style_prefs,
              const std::filesystem::path& output_path, const Opciones& op = {});

// ---------------------------------------------------------------------------------------------------------------
// Control ratios
// ---------------------------------------------------------------------------------------------------------------

// {mov, foc, luz, exi}: per group the worst value-to-limit ratio against the Recommended limits (1 at the limit,
// 9 only by hand; exi is the integer 9 without a positive score). A null or empty profile reads as all zeros.
Valor _razones(const Valor& prof, std::string_view video_file, std::optional<double> motion_escena = std::nullopt,
               std::optional<double> score = std::nullopt, std::optional<double> lim_escena = std::nullopt);

}  // namespace vion::cutlist

// The builder's parts, by topic.
#include "plan/cutlist/umbrales.h"
#include "plan/cutlist/veredicto.h"
#include "plan/cutlist/refinar.h"
#include "plan/cutlist/discursos.h"
#include "plan/cutlist/escenas.h"
#include "plan/cutlist/orden.h"
#include "plan/cutlist/candidatos.h"
#include "plan/cutlist/secciones.h"
#include "plan/cutlist/paso.h"
