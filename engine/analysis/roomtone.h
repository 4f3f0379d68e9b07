// roomtone: the background microphone pass. Once a project is open, the `medios` command gives microphone sound to
// voice clips the audio stage left without it: the short rule over voice clips no placed microphone closes, then a
// search by sound for the speeches no placeable microphone falls on, in the recordings the stage could not use; the
// findings are merged into `soundbench.json` (only adding, each marked `de_fondo`). Its memory between runs, the
// rejected attempts, the missing paths and the signature of its inputs, is `roomtone.json`.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::roomtone {

using herramientas::Valor;
using Ruta = std::filesystem::path;
using Seguir = std::function<bool()>;

// ---------------------------------------------------------------------------------------------------------------
// Memory, signature and pending test
// ---------------------------------------------------------------------------------------------------------------

inline constexpr std::string_view ARCHIVO = "roomtone.json";
inline constexpr int VERSION = 1;
inline constexpr std::size_t MAX_FALTAN = 2000;
// The inputs whose change can change what the pass searches.
inline constexpr std::array<std::string_view, 6> ENTRADAS = {"soundbench.json",       "footage_analysis.json",
                                                             "speech_candidates.json", "speech_overrides.json",
                                                             "speechpins.json",        "audios_enlazados.json"};

// The first 16 hex digits of the SHA-1 of "REGLA_CORTO.REGLA_SONIDO|name:mtime_ns:size|..." over ENTRADAS (a file
// that cannot be examined gives "name:-"). Reads no file.
std::string firma(const Ruta& d);
// The memory as a map; an empty map when it is missing, unreadable, not JSON or of another version.
Valor _memo(const Ruta& d);
// The JSON value of `nombre` in `d` when it is of the kind of `defecto` (a map for a map, a list for a list), else
// `defecto`; never fails on a bad file.
Valor _leer(const Ruta& d, std::string_view nombre, const Valor& defecto);
// Whether the pass has anything new to search: false without `soundbench.json`; true when the stored signature is
// not the current one, or a path the last run found missing exists again.
bool pendiente(const Ruta& d);

// ---------------------------------------------------------------------------------------------------------------
// The pass's shared state
// ---------------------------------------------------------------------------------------------------------------

// A finding: (microphone file, clip, per-clip measurement).
using Hallazgo = std::tuple<std::string, std::string, Valor>;
// What the searches fill as they go. The searches append under `cerrojo`, so that an interrupt of the command can
// merge what was found from the signal thread while they run.
struct Comun {
    Valor intentos = Valor::mapa();
    std::vector<Hallazgo> nuevos;
    std::set<std::string> faltan;
    std::mutex cerrojo;
    void hallar(const std::string& ruta, const std::string& clip, Valor r);
    void rechazar(const std::string& clave, Valor valor);
    void falta(const std::string& ruta);
};

// ---------------------------------------------------------------------------------------------------------------
// Short rule over unplaced voice clips
// ---------------------------------------------------------------------------------------------------------------

using Textos = std::set<std::string>;

// Tries every voice clip no microphone closes (2 to 60 s) in every placed microphone file covering it: a general
// clip measurement first for a clip of 10 s or more never measured there, then the short rule.
void cortos(const Ruta& d, const Valor& fichas, const Valor& fa, const Textos& voz, const Textos& disc,
            const Textos& fuera, Comun& c, const Seguir& seguir);
// The new measurements of one pair, without `de_fondo`; none when the clip or the microphone cannot be read.
using LeerClip = std::function<std::shared_ptr<const std::vector<float>>()>;
std::optional<std::vector<Valor>> _un_corto(const std::string& ruta, const std::string& c, const LeerClip& cam_de,
                                            double off0, double dur, bool nunca, bool de_voz);
// The anchor time of a microphone record on the day clock (the fine clock line when measured), or none when the file
// is not placed in the day.
std::optional<double> _epoch(const Valor& f);
// A clip's frame duration: 1 / fps, never under 1/30 s.
double _cuadro(const Valor& fa, const std::string& clip);
// The clips some microphone record measures with `ok`.
Textos _cerrados(const Valor& fichas);
// The microphone sound at 16 kHz around [desde, desde + dur] reaching LEER_CORTO_S on both sides (cut at second 0),
// and the second of the file where it starts; no sound when it cannot be read.
std::pair<std::optional<std::vector<float>>, double> _tramo(const std::string& ruta, double desde, double dur);

// ---------------------------------------------------------------------------------------------------------------
// Search by sound in unplaced microphone files
// ---------------------------------------------------------------------------------------------------------------

inline constexpr std::size_t LOTE_SONIDO = 60;

// Searches every clip of `clips` in every microphone file the audio stage could not use, batch after batch.
void por_sonido(const Ruta& d, const Valor& fichas, const Valor& fa, const std::vector<std::string>& clips,
                Comun& c, const Seguir& seguir);
// One batch over every microphone file.
void _por_sonido(const Valor& fichas, const Valor& fa, const std::vector<std::string>& clips, Comun& c,
                 const Seguir& seguir);
// A clip's searchable centre kept as 16-bit samples (halves to even, clamped).
std::vector<std::int16_t> _a_16(const std::vector<float>& x);

// ---------------------------------------------------------------------------------------------------------------
// Merge and the pass
// ---------------------------------------------------------------------------------------------------------------

// Writes the findings into `soundbench.json` as it is now, only adding, and with `copiar` prepares the corrected
// copies still missing for files with background placements: the closing measurements written, or none when the
// file is missing, of another analysis, half-way through one or without records.
std::optional<std::int64_t> _fusionar(const Ruta& d, const Valor& doc, const std::vector<Hallazgo>& nuevos,
                                      bool copiar);
// (voice clips, speeches, speeches the user did not reject).
std::tuple<Textos, Textos, Textos> _discursos(const Ruta& d);
// The whole pass: {cortos, sonido, colocados}. `voz` replaces the project's voice clips and speeches (evaluation).
Valor correr(const Ruta& d, const Seguir& seguir = {}, bool copiar = true,
             const std::optional<Textos>& voz = std::nullopt);

}  // namespace vion::roomtone
