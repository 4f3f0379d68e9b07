// likejournal: what the user did in Premiere to the cut the engine proposed. It finds the editor project the user
// saved beside the footage, lists the clips of its video tracks, tells which track holds the user's version of the
// cut (V1) and which the pieces sent away (V2), and, before a build overwrites the plan, appends what changed to
// the project's journal `likejournal.jsonl`.
//
// A project file (`.prproj`) is gzip-compressed XML: an element with an `ObjectID` is an object, one with an
// `ObjectRef` points at an object. The reader walks VideoClipTrack > TrackItem -> object > ClipTrackItem > SubClip
// -> sub-clip (Name, Clip -> clip object with InPoint and OutPoint in ticks), and nothing else.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::likejournal {

using herramientas::Valor;

// Ticks per second of the editor's times.
inline constexpr double TICKS = 254016000000.0;
// Seconds within which an edge of an editor clip is the plan's own edge.
inline constexpr double SAME = 0.15;
// A change of a shot's length beyond this is an extension or a shortening.
inline constexpr double MOVED = 0.3;

// Files of the project folder.
inline constexpr std::string_view ARCHIVO = "likejournal.jsonl";
inline constexpr std::string_view ESTADO = "likejournal_state.json";
inline constexpr std::string_view PLAN = "edit_plan.json";

// The search for the saved project runs on every build, quick ones included, under folders that may be a whole
// disk: it stays within these bounds.
struct LimitesBusqueda {
    // Folder levels below each root (beside the event, a sibling folder, the auto-save folder inside it).
    int niveles = 4;
    // Folder entries read per call; past them the newest of what was found are ranked.
    std::size_t entradas = 50000;
    // Bytes a candidate may inflate to while its text is searched.
    std::size_t tope = std::size_t{512} << 20;
};
// The most newest candidates whose text is searched.
inline constexpr std::size_t CANDIDATOS = 6;
// What a whole project text may inflate to before it is refused (the readers that need all of it).
inline constexpr std::size_t TOPE_INFLADO = std::size_t{512} << 20;

// A project file inflates beyond the cap its reader was given.
class Excedido : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------------------------------
// Reading project files
// ---------------------------------------------------------------------------------------------------------------

// Streams the decompressed bytes of every gzip member of `archivo`, in order, to `trozo`, which returns false to
// stop early. Zero bytes after a member are padding. An empty file gives nothing. std::system_error when the
// file cannot be read; std::runtime_error for bytes that are not gzip or a stream cut short; `Excedido` past
// `tope` bytes.
void inflar(const std::filesystem::path& archivo, std::size_t tope,
            const std::function<bool(std::string_view)>& trozo);
// The whole decompressed content.
std::string inflar_todo(const std::filesystem::path& archivo, std::size_t tope = TOPE_INFLADO);

// ObjectID -> element, over every element with a non-empty ObjectID; a repeated id: the later element.
using IndiceObjetos = std::unordered_map<std::string_view, pugi::xml_node>;

// A parsed project: the text (decoded as UTF-8, invalid bytes replaced) that the document lives in, the document
// (pugixml's default options: no DTD, only the predefined entities, nothing fetched), its object index and, in
// document order, the elements of the name the reader asked for (collected in the same pass as the index).
struct Documento {
    std::string texto;
    pugi::xml_document doc;
    IndiceObjetos objetos;
    std::vector<pugi::xml_node> elementos;
};
// The file inflated (at most `tope` bytes), decoded, parsed and indexed, with the elements named `buscado`. The
// errors of `inflar_todo`, and std::runtime_error for a document that does not parse.
std::unique_ptr<Documento> leer_documento(const std::filesystem::path& prproj, const char* buscado,
                                          std::size_t tope = TOPE_INFLADO);
// ObjectID -> element over the tree below `raiz`, adding the elements named `buscado` (when given) to `elementos`.
IndiceObjetos indexar(pugi::xml_node raiz, const char* buscado = nullptr,
                      std::vector<pugi::xml_node>* elementos = nullptr, std::size_t previstos = 1024);

// The text of an element as an element tree gives it: its text and CDATA before its first child element.
std::string texto_de(pugi::xml_node n);
// The first descendant element named `nombre` (the element itself not included), or an empty node.
pugi::xml_node primero_dentro(pugi::xml_node n, const char* nombre);
// Each element named `nombre` (every element when null) at or below `n`, in document order; iterative, so that
// a deep document cannot exhaust the stack.
template <class F>
void por_nombre(pugi::xml_node n, const char* nombre, F&& f) {
    if (!n) return;
    pugi::xml_node c = n;
    for (;;) {
        if (c.type() == pugi::node_element) {
            const char* x = c.name();
            if (!nombre || (x[0] == nombre[0] && std::strcmp(x, nombre) == 0)) f(c);
        }
        if (pugi::xml_node hijo = c.first_child()) {
            c = hijo;
            continue;
        }
        while (c != n && !c.next_sibling()) c = c.parent();
        if (c == n) return;
        c = c.next_sibling();
    }
}
// The indexed object an element's `ObjectRef` names, or an empty node (no element, no or empty reference, an id
// not in the index).
pugi::xml_node resolver_ref(const IndiceObjetos& objetos, pugi::xml_node n);
// The sub-clip of a timeline item object: for every ClipTrackItem at or below it whose first direct SubClip has a
// non-empty ObjectRef, the object it names (or nothing); the last such ClipTrackItem decides.
pugi::xml_node subclip_de(const IndiceObjetos& objetos, pugi::xml_node objeto);

// ---------------------------------------------------------------------------------------------------------------
// Finding the project, listing its tracks, choosing V1 and V2
// ---------------------------------------------------------------------------------------------------------------

// The saved editor project of the project folder `data_folder`, or nothing. The roots are the folder that holds
// `data_folder` and that folder's parent (once when they are one). Under them, up to `niveles` folder levels down,
// never through a link to a folder, every file named *.prproj (not "._*") modified strictly after `despues` (epoch
// seconds) is a candidate; folders that cannot be listed and files that cannot be examined are skipped, and a file
// reached from both roots counts once. The six newest (equal times in the walk's order: level by level, names
// sorted) are searched, in that order, for the first root's own name; the first that holds it is returned as the
// root joined with its place below it. A candidate that cannot be read or inflated is skipped.
std::optional<std::filesystem::path> find_project(const std::filesystem::path& data_folder, double despues = 0.0,
                                                  const LimitesBusqueda& limites = {});

// One clip of a video track: the sub-clip's name (white space stripped) and the source in and out, in seconds.
struct Item {
    std::string nombre;
    double in = 0.0;
    double out = 0.0;
    friend bool operator==(const Item&, const Item&) = default;
};
using Pista = std::vector<Item>;

// One item list per VideoClipTrack, in document order (a track without usable items is an empty list). Errors of
// `leer_documento`, and std::invalid_argument for an InPoint or OutPoint that is not a number. Dangling
// references and missing elements only drop their item.
std::vector<Pista> _sequence_tracks(const std::filesystem::path& prproj, std::size_t tope = TOPE_INFLADO);

// (V1, V2): the track with the most (shot, item) pairs of one file whose both edges are within SAME of the plan's
// (a later track wins a tie) and the track after it (empty after the last); two empty lists when no pair
// matches. `plan`: the plan's `timeline` entries; one without `video_file`, `start` or `end` throws.
std::pair<Pista, Pista> _pick_tracks(const std::vector<Pista>& tracks, const Valor& plan);

// Whether the editor clip `nombre` comes from the footage file `video_file`: the name before its first " [",
// stripped and lower-cased, is the file's name, or its name without the last extension, lower-cased.
bool mismo_archivo(std::string_view nombre, std::string_view video_file);
// The shared time of the spans a0..a1 and b0..b1: zero when they touch, negative when they are apart.
double _overlap(double a0, double a1, double b0, double b1);

// The parts of the comparison, for the colour-label import too: the clip-name key (before " [", stripped,
// lower-cased), and the file name and name without the last extension of a path text (its last component).
std::string clave_clip(std::string_view nombre);
std::string nombre_archivo(std::string_view ruta);
std::string sin_extension(std::string_view nombre);

// ---------------------------------------------------------------------------------------------------------------
// The journal
// ---------------------------------------------------------------------------------------------------------------

// One event per plan shot (in plan order): "rechazado" when a clip of its file overlaps it on V2, else
// "borrado" when none does on V1, else "aceptado", "extendido", "acortado" or "movido" after the V1 clip it shares
// most time with; then one "agregado" per V1 clip no shot claimed. Keys: accion, video_file, plan, usuario and,
// for the four V1 actions, delta_inicio and delta_fin (thousandths).
Valor diff(const Valor& plan, const Pista& v1, const Pista& v2);

// On every build, before the plan is overwritten: when a project saved after the plan exists and its save was not
// logged yet, appends one line per event to the journal, records the save in the state and returns the number of
// lines. 0 without a plan, without such a project, for a save already logged, or when no track matches the plan.
// A state file that cannot be read is kept aside and read as empty. Errors (a plan that does not parse, a project
// that cannot be read) reach the caller, which logs them and builds on.
int ensure_likejournal(const std::filesystem::path& data_folder);

// Appends `registro` to the journal of `carpeta` as one line (JSON, non-ASCII as itself) in one write on a
// descriptor opened for appending: writers of other processes never interleave inside a line, so none takes a
// lock. std::system_error when it cannot be written; std::invalid_argument for text that is not UTF-8.
void anotar(const std::filesystem::path& carpeta, const Valor& registro);

}  // namespace vion::likejournal
