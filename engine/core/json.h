// The one JSON writer and reader of `Valor`, and the keeping aside of unreadable files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/valor.h"

namespace vion::herramientas {

// Layout of the written text, as Python's json.dumps takes it.
struct OpcionesJson {
    // Unset: the whole text on one line. n: one item per line, n blanks per level (0: line breaks, no blanks).
    std::optional<int> indent;
    // true: every character outside U+0020..U+007E as \uXXXX (surrogate pairs above U+FFFF); false: UTF-8.
    // Either way a byte that is not part of valid UTF-8 (a Linux file name may hold any bytes) is written as the
    // escaped lone surrogate \udcXX, which the reader turns back into that byte: every record that holds paths
    // keeps them byte for byte, whichever layout its owner chose.
    bool ensure_ascii = true;
    // (item separator, key separator); unset: (", ", ": ") on one line, (",", ": ") with an indent.
    std::optional<std::pair<std::string, std::string>> separators;
    // Keys in sorted order (by code point) instead of insertion order.
    bool sort_keys = false;
};

// Fails (std::invalid_argument) on a container that holds itself. Non-finite doubles are written as null.
std::string json_texto(const Valor& v, const OpcionesJson& opciones = {});
// The same text appended to `salida`.
void json_texto(std::string& salida, const Valor& v, const OpcionesJson& opciones = {});
// The same text written to a stream (in large blocks).
void json_escribir(std::ostream& salida, const Valor& v, const OpcionesJson& opciones = {});

// A text that is not valid JSON for the reader; `posicion` is the byte offset where reading stopped.
class ErrorJson : public std::invalid_argument {
public:
    ErrorJson(const std::string& mensaje, std::size_t posicion);
    std::size_t posicion() const noexcept { return posicion_; }

private:
    std::size_t posicion_;
};

// Strict JSON (UTF-8, one value, blanks around it, a leading UTF-8 byte-order mark allowed) plus the literals NaN,
// Infinity and -Infinity.
// Key order is kept; a repeated key keeps its first place and its last value; an integer beyond 64 bits reads
// as a double. Throws ErrorJson.
Valor json_leer(std::string_view texto);
// What a reader of outside text may refuse beyond that.
struct OpcionesLectura {
    // Standard JSON only: the literals NaN, Infinity and -Infinity, numbers beyond the double range (1e400) and
    // a leading byte-order mark are refused, as a peer that speaks plain JSON would.
    bool estricto = false;
};
Valor json_leer(std::string_view texto, const OpcionesLectura& opciones);
// A document's top-level members named in `claves` only (a map of those present), read as json_leer reads them;
// the rest of the text is checked but not built. A document that is no object gives null. ErrorJson as
// json_leer. For a reader that needs one part of a large record.
Valor json_leer_miembros(std::string_view texto, const std::vector<std::string_view>& claves);
// A document whose top-level object maps names to records: every name kept, of each record that is an object
// only its members named in `claves`. Anything else as json_leer_miembros.
Valor json_leer_de_cada(std::string_view texto, const std::vector<std::string_view>& claves);
// The same with every member of each record but those named in `fuera`.
Valor json_leer_de_cada_sin(std::string_view texto, const std::vector<std::string_view>& fuera);
// json_leer_de_cada with each record handed to `cada` as it is read, in the text's order (a repeated name is
// handed again), none kept: false when the document is no object. A damaged text throws ErrorJson after some
// records may have been handed.
bool json_recorrer_de_cada(std::string_view texto, const std::vector<std::string_view>& claves,
                           const std::function<void(std::string&& nombre, Valor&& registro)>& cada);
// A document's top-level members all built, but `miembro`, when it is an object, read as json_leer_de_cada reads a
// document: every name kept, of each record that is an object only its members named in `claves`. A document that
// is no object gives null; ErrorJson as json_leer.
Valor json_leer_con_de_cada(std::string_view texto, std::string_view miembro, const std::vector<std::string_view>& claves);
// A JSON file: nullopt when it is missing or does not parse (then *ilegible tells which: true when the file
// exists but could not be read as JSON). Other file-system failures (no access) throw std::system_error.
std::optional<Valor> leer_json(const std::filesystem::path& ruta, bool* ilegible = nullptr);

// The tolerant reader of a JSON file: its value of any JSON kind, or `defecto` when it cannot be read (a
// system error: missing, no access, a folder) or is not UTF-8 JSON (std::invalid_argument). Nothing else is
// caught, and the kind of the value is the caller's to test.
Valor leer_json_o(const std::filesystem::path& ruta, const Valor& defecto = Valor());
// The same with only the top-level members named in `claves` built (json_leer_miembros), or with `de_cada` only
// those members of each top-level record (json_leer_de_cada).
Valor leer_json_miembros_o(const std::filesystem::path& ruta, const std::vector<std::string_view>& claves,
                           const Valor& defecto = Valor(), bool de_cada = false);

// Keeps an unreadable file beside itself as NAME.ilegible-<epoch seconds> before a writer replaces it; one such
// copy per day is kept. Returns whether a copy was made now. Call it when the reader found the file unreadable.
// A folder, a FIFO or a link to a device in the file's place (something no rename replaces) moves aside whole,
// under that name.
bool apartar_ilegible(const std::filesystem::path& ruta);
// For the writers of a record: keeps aside whatever stands in its place and is not a regular file.
void apartar_si_ocupado(const std::filesystem::path& ruta);
// Whether every number in a record lies within a 64-bit integer: a real measure, time, size or count never comes
// near it, so a record holding one (1e29) is damaged.
bool cifras_sanas(const Valor& v);

}  // namespace vion::herramientas
