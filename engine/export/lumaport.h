// lumaport: the DaVinci Resolve export. A send's Premiere XML becomes a request Resolve imports with one click: a
// corrected copy of every sequence as a document of its own in a request folder, and the menu script
// `Corvelle.lua` carrying the request inside (Resolve's menu scripts cannot read files). The Premiere XML itself
// is only read.
//
// This header holds what the command line calls, and the XML-free pieces its tests reach. The steps that work on
// the parsed document live in lumaport/interno.h.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/herramientas.h"

namespace vion::lumaport {

using herramientas::Valor;

// ---------------------------------------------------------------------------------------------------------------
// Request format
// ---------------------------------------------------------------------------------------------------------------

// Version of the request and of the script; the request's `v` and the script's first line.
inline constexpr std::int64_t VERSION_CONECTOR = 1;

// Premiere label colour name -> Resolve clip colour name (exact, case-sensitive).
struct ParColor {
    std::string_view premiere;
    std::string_view resolve;
};
inline constexpr std::array<ParColor, 16> COLORES = {{
    {"Cerulean", "Blue"},  {"Blue", "Navy"},    {"Magenta", "Pink"},   {"Forest", "Green"},
    {"Lavender", "Violet"}, {"Caribbean", "Teal"}, {"Rose", "Apricot"}, {"Violet", "Purple"},
    {"Green", "Lime"},     {"Purple", "Orange"}, {"Yellow", "Yellow"}, {"Iris", "Navy"},
    {"Mango", "Orange"},   {"Tan", "Tan"},       {"Brown", "Brown"},   {"Teal", "Teal"},
}};
// The Resolve colour of a Premiere label, or nothing.
std::optional<std::string_view> color_resolve(std::string_view label);

// The texts the menu script shows when it refuses to import ("%s" are frame rates).
struct Avisos {
    std::string_view distinto, fijar, con_df, sin_df, coma;
};
struct AvisosIdioma {
    std::string_view idioma;
    Avisos avisos;
};
inline constexpr std::array<AvisosIdioma, 2> AVISOS = {{
    {"es",
     {"Corvelle no creó nada. Tu proyecto está a %s y el corte a %s. Usa un proyecto nuevo.",
      "Corvelle no creó nada. No se pudo poner tu proyecto a %s. Usa un proyecto nuevo.", " con drop frame",
      " sin drop frame", ","}},
    {"en",
     {"Corvelle created nothing. Your project is at %s and the cut at %s. Use a new project.",
      "Corvelle created nothing. Your project could not be set to %s. Use a new project.", " drop frame",
      " non drop frame", "."}},
}};
// The texts of a language; any language but "en" reads the Spanish ones.
const Avisos& avisos(std::string_view idioma);

// Frame-rate texts of the NTSC rates by integer timebase.
struct TextoNtsc {
    std::int64_t timebase;
    std::string_view texto;
};
inline constexpr std::array<TextoNtsc, 5> NTSC = {{
    {24, "23.976"}, {30, "29.97"}, {48, "47.952"}, {60, "59.94"}, {120, "119.88"}}};

// ---------------------------------------------------------------------------------------------------------------
// Source timecode probe
// ---------------------------------------------------------------------------------------------------------------

// Runs ffprobe ("-v error", the short-probe arguments for .mp4/.mov/.m4v/.wav, "-of json", then `argumentos`,
// whose last one is the media path) for at most `limite_s` seconds. The JSON object it printed; the empty object
// when it cannot start, runs out of time or prints something else. A relative media path is made absolute and
// given as a "file:" path, so that no file name reads as a protocol or an option.
Valor _ffprobe(const std::vector<std::string>& argumentos, double limite_s = 30.0);
// The source probe of one media file: duration, timecode and time-reference tags, the streams, and `df_rtmd` for
// a file with a timed `rtmd` stream. Safe to run on several threads at once.
Valor _sonda(const std::string& ruta, double limite_s = 30.0);
// The drop-frame flag a Sony `rtmd` stream keeps in its first packet, or nothing.
std::optional<bool> _df_rtmd(const std::string& ruta, const Valor& stream, double limite_s = 30.0);
// Frame count of hh:mm:ss:ff at integer rate tb, with drop-frame counting when `df`.
std::int64_t _cuadros(std::int64_t hh, std::int64_t mm, std::int64_t ss, std::int64_t ff, std::int64_t tb, bool df);

struct Timecode {
    std::string texto;       // hh:mm:ss:ff, hh:mm:ss;ff in drop frame
    std::int64_t cuadro = 0;  // frame number at the file's own nominal rate
    bool df = false;
    friend bool operator==(const Timecode&, const Timecode&) = default;
};
// The source timecode of a probe at timebase tb (at least 1): the camera's timecode, else a WAV's BWF reference.
std::optional<Timecode> _tc(const Valor& sonda, std::int64_t tb, bool ntsc);

// ---------------------------------------------------------------------------------------------------------------
// File URLs
// ---------------------------------------------------------------------------------------------------------------

// The local path of a file URL: what follows "file://" and the host ("localhost" or none), up to a "?" or "#",
// percent-decoded. The inverse of the Premiere XML's file URLs.
std::string _ruta(std::string_view u);
// "file:///x" as "file://localhost/x"; anything else unchanged.
std::string _localhost(std::string_view u);

// ---------------------------------------------------------------------------------------------------------------
// The request
// ---------------------------------------------------------------------------------------------------------------

// Reads the send's XML `xml`, corrects a copy for Resolve, writes one document per sequence into `destino`
// (created with its parents, only once the corrections are done) as 01.xml, 02.xml, ... and returns the request
// {v, id, carpeta, abrir, aviso, fps, df, ancho, alto, carpetas}. An XML that does not parse fails with
// std::runtime_error (pugixml's message and byte offset) before anything is written.
Valor paquete(const std::filesystem::path& xml, const std::filesystem::path& destino, const std::string& pid,
              const std::string& carpeta, const std::string& abrir, const std::string& idioma = "es");

// ---------------------------------------------------------------------------------------------------------------
// Menu script
// ---------------------------------------------------------------------------------------------------------------

inline constexpr std::string_view SCRIPT = "Corvelle.lua";
// Fusion preference holding the import marks, and the timeline metadata field holding the request id.
inline constexpr std::string_view LLAVE = "Global.Corvelle.Importados";
inline constexpr std::string_view CLAVE = "CorvellePedido";
// The importer run inside Resolve, with LLAVE and CLAVE set at its top; begins with a line feed.
extern const std::string IMPORTAR_LUA;

// A value as a Lua expression on one line: booleans, integers, doubles (shortest form), texts (double-quoted,
// escaped; bytes that are not UTF-8 as \ddd), maps and lists. Null or a non-finite number: std::invalid_argument.
std::string _lua(const Valor& v);
// The whole menu script of a request.
std::string script_lua(const Valor& m);
// Resolve's scripts menu folder: soporte() / "Fusion" / "Scripts" / "Utility".
std::filesystem::path carpeta_scripts();
// Writes the script of `m` unless the file already holds that text (then its modification time stays). Its path.
std::filesystem::path instalar(const Valor& m);
// The import marks the script left in the newest Fusion.prefs of Resolve's profiles ("" when none).
std::string importados();
// Whether `marcas` holds the whole ";"-separated entry `marca`.
bool entre_marcas(std::string_view marcas, std::string_view marca);
// Whether some whole entry of `marcas` begins with `prefijo` (a request id and "@").
bool marca_empieza(std::string_view marcas, std::string_view prefijo);

// ---------------------------------------------------------------------------------------------------------------
// Resolve on this machine and the request folders
// ---------------------------------------------------------------------------------------------------------------

// Where Resolve's Linux install puts its executable.
inline constexpr std::array<std::string_view, 1> APPS = {"/opt/resolve/bin/resolve"};
// Request folders kept by podar, the current one included.
inline constexpr int GUARDADOS = 10;

// VION_RESOLVE_DIR when set and not empty, else carpeta_datos() / "Corvelle" / "resolve". Not created.
std::filesystem::path carpeta();
// VION_RESOLVE_SOPORTE when set and not empty, else home / ".local/share/DaVinciResolve".
std::filesystem::path soporte();
// The installed Resolve, or nothing. VION_RESOLVE_APP, when set (even empty), replaces the detection.
std::optional<std::filesystem::path> app();
// Whether Resolve runs: VION_RESOLVE_ABIERTO == "1" when set, else a process named "resolve".
bool abierto();
// Starts Resolve in a session of its own, outliving the command; returns at once.
void abrir_app(const std::filesystem::path& a);
// Whether a name is a request id: 32 lowercase hexadecimal digits.
bool es_pedido(std::string_view nombre);
// Removes the oldest request folders of `base` until `actual` and the GUARDADOS - 1 newest others remain. Only real
// folders named like a request id count; nothing is followed through a link; removal errors are ignored.
void podar(const std::filesystem::path& base, const std::string& actual);

}  // namespace vion::lumaport
