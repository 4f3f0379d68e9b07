// enlaces: the audio files the user linked to a clip by hand (`audios_enlazados.json`), added to the microphone
// records as recordings measured for that clip.
//
// Also the whole-file search of a clip in the file the user linked, and the level curves for aligning it by hand.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <optional>
#include <span>
#include <vector>

#include "audio/soundbench.h"
#include "core/herramientas.h"

namespace vion::enlaces {

using herramientas::Valor;

inline constexpr std::string_view ARCHIVO = "audios_enlazados.json";
// The only version written and read.
inline constexpr std::int64_t VERSION = 1;
inline constexpr std::array<std::string_view, 2> MODOS = {"auto", "a mano"};

// The whole-file search: its rate and band, the block read at a time, what makes a place a candidate, how many are
// tried, and the rival ratio above which no candidate is tried once one is confirmed.
inline constexpr int SR_BUSQUEDA = 4000;
inline constexpr soundbench::Banda BANDA_BUSQUEDA = {200.0, 1900.0};
inline constexpr double BLOQUE_S = 600.0;
inline constexpr double MAX_SEG_CANDIDATO = 0.9;
inline constexpr int MAX_CANDIDATOS = 4;
inline constexpr double MAX_RIVAL = soundbench::MAX_SEGUNDO_PICO;
// The alignment curves: points per second, and seconds shown before the position and after the clip's end.
inline constexpr int SR_ONDA = 100;
inline constexpr double MARGEN_ONDA_S = 30.0;

// Whether `e` is an acceptable link: a map with text `clip` and `audio`, a finite `pos_s` that is a number and
// not a boolean, and a `modo` that is missing or one of MODOS.
bool _valido(const Valor& e);

// The valid links of the project folder's file, in file order, as stored; an empty list for a missing,
// unreadable or other-version file. Never fails.
Valor leer(const std::filesystem::path& d);
// Whether the file is there but `leer` cannot use it as a whole (unreadable, not JSON, another version): hand
// links a build or a send must not go on without.
bool ilegible(const std::filesystem::path& d);

// Stores one link per entry (a later entry of a clip replaces an earlier one in its place: `clip`, `audio`, `pos_s`
// to 6 decimals, `por` "usuario", `modo` ("auto" when missing), `ts` (the entry's unless zero or empty, else now)
// and `dur_s` when the entry's is a number), after the stored links whose clip is neither new nor in `quitar`;
// writes the file atomically (indent 1, non-ASCII kept) and answers the stored list. A file `leer` could not use
// is kept aside first, so that no hand link is lost to a rewrite. The entries are the caller's to check.
Valor poner(const std::filesystem::path& d, const Valor& entradas, const std::set<std::string>& quitar = {});

// Every link of a clip of `clips`, or of a recording of `audios` (old path -> new path), names the new path, its other
// keys kept: the links follow footage or a recorder's files found again at another folder. Returns how many links
// changed (the file is written only then, under its lock); a file `leer` cannot use is left as it is (0).
std::int64_t renombrar(const std::filesystem::path& d, const std::map<std::string, std::string>& clips,
                       const std::map<std::string, std::string>& audios);

// The media file's duration in seconds from ffprobe (60 s at most); 0.0 when it cannot be measured. Never fails.
double _duracion(const std::string& archivo);

// Where second 0 of the clip falls in the whole audio file, with the frame length `cuadro` as the envelope
// tolerance: {ok true, pos_s} or {ok false, motivo ("sin_audio", "no_esta", "varios_lugares"), sugerida}. Writes
// nothing.
Valor buscar(const std::string& clip, const std::string& audio, double cuadro = soundbench::CUADRO_S);

// One place of a clip in a block of the file: the lag (seconds), the peak's sharpness and its rival ratio.
struct Ubicacion {
    double lag_s = 0.0;
    double nitidez = 0.0;
    double rival = 0.0;
};
// The best place of the clip (its middle 120 s at most) in every block of the file, in file order, as the second of
// the file where the clip's second 0 falls.
std::vector<Ubicacion> lugares_en_archivo(std::span<const float> cam, const std::string& audio, double dur_audio,
                                          int fs = SR_BUSQUEDA);
// Where `a` starts in `b` by a partly whitened correlation (the block keeps its mean; the rival is the largest
// signed value away from the peak).
Ubicacion _ubicar(std::span<const float> a, std::span<const float> b, int fs, soundbench::Banda banda = BANDA_BUSQUEDA);
// The candidate second `h` of the file confirmed from an excerpt around it (the short rule for short clips, else
// the clip measurement with single peaks); the second of the file, or none.
std::optional<double> confirmar(std::span<const float> cam, const std::string& audio, double h,
                                double cuadro_s = soundbench::CUADRO_S, int fs = soundbench::FS);
// Whether four fifths of the clip's sharp 2 s windows at `off` (five at least) have one single peak, wherever it lies
// within a second: the reverberant room moves single windows' peaks, a loop repeats them.
bool _unicos(std::span<const float> cam, std::span<const float> pro, double off, int fs = soundbench::FS);

// The clip's and the audio file's level curves for aligning by hand around `pos_s`: {sr, desde_s, cam, audio}.
// Writes nothing.
Valor ondas(const std::string& clip, const std::string& audio, double pos_s, int fs = 8000);
// The level curve of `a` at `fs`: one integer per 10 ms, -60 dBFS (0) to 0 dBFS (100).
Valor _envolvente(std::span<const float> a, int fs);

// Each link to a recording of `soundbench.json` that has no copy of the stage's (the analysis did not place it)
// measured as the analysis measures a line: the clip against the recording from the link's second, its drift found
// and corrected. A link whose line closes is stored in the recording's `sincronia.por_clip` (the measured start,
// `deriva_ppm`, `por` "usuario" and `enlace_s`, the link's own second) and the recording gets its copy at the
// camera's clock, so that it plays, and reads as placed, as exactly as a recording the analysis placed. A link
// measured before is not measured again; one whose line does not close plays the recording as it is. The number
// of links measured.
std::int64_t medir_enlazados(const std::filesystem::path& d);

// The microphone records `fichas` (recording path -> record) as the cut plays them: with the user's linked audio of
// the project data folder `d` added as clips measured on their own (enlazadas), and the user's hand nudges of a
// camera's clock laid over the clips they moved (soundbench::con_relojes_a_mano, by the folder's footage record);
// the files on disk are not changed. `fichas` itself when neither changes anything, else a shallow copy in which
// only the changed records are new.
Valor con_enlaces(const Valor& fichas, const std::filesystem::path& d);
// The linked audio alone.
Valor enlazadas(const Valor& fichas, const std::filesystem::path& d);

}  // namespace vion::enlaces
