// The edit-plan step's own parts: reading its input files, the detector and rotation decisions, the summary.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "plan/cutlist.h"
#include "plan/cutlist/tipos.h"

namespace vion::cutlist {

// ---------------------------------------------------------------------------------------------------------------
// The edit-plan step
// ---------------------------------------------------------------------------------------------------------------

// A JSON file as its parsed value; an empty map, and one warning line, when it is missing or is not JSON. Any
// other read failure (no access) is raised. `ilegible`, when given, is set when the file is there but was not
// read (damaged, not JSON, not a file, past its bound), so that a caller can tell it from a missing one.
Valor load_json(const std::filesystem::path& ruta, bool* ilegible = nullptr);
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

// Whether the person detector is loaded before the build: only when this run will look through it (a detector
// that cannot load then stops the step at once). Reads the two analysis files, changes nothing that lasts.
bool _carga_detector(const std::filesystem::path& data_folder, const Argumentos& args);
// Whether the rotation check will finish without the detector; restamps and turns the rotations in `footage_analysis`
// as that check would.
bool _rotacion_sin_detector(Valor& footage_analysis);



// The finished plan's summary on standard output; a missing required field raises.
void print_summary(const Valor& edit_plan);
// Why a plan's cut holds no shot: {codigo "clips_cortos", minimo} when no video of the analysis is as long as the
// plan's minimum shot (`skill.min_clip_duration`), else {codigo "corte_vacio"}; null when the cut holds a shot.
Valor por_que_vacio(const Valor& edit_plan, const Valor& footage_analysis);
// File path -> [frame count (0 when unknown), frame rate (null when unknown)] of every analysed file.
Valor _info_archivos(const Valor& footage_analysis);

}  // namespace vion::cutlist
