// The inside of the hand-marked speeches: the records file, the edit context, the join test and the gaps after an
// edit. Only the module and its tests use these.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/herramientas.h"
#include "speech/speechpins.h"

namespace vion::speechpins {

using herramientas::Valor;

// The wall clock in seconds since the epoch, with its fraction: the ids and time stamps of new records. Tests put a
// clock of their own here.
inline double (*reloj)() = nullptr;
double _ahora();

// The lock beside the records file that every read-modify-write of them holds.
inline constexpr const char* CERROJO = "speechpins.json.lock";

// The raw `discursos` array of `speechpins.json` (an absent file: an empty list). Ilegible, with the read or parse
// failure nested, for a file that exists and cannot be read, is not JSON, is not an object or has no `discursos`
// list.
Valor _crudo(const std::filesystem::path& d);
// Whether `r` is a valid record: a map with a non-empty text `id` and a non-empty `piezas` list of maps, each with
// a non-empty text `video_file`.
bool _valido(const Valor& r);
// The valid records in file order; Ilegible passes through.
Valor _cargar(const std::filesystem::path& d);
// Writes {version 1, discursos: `lista` then the broken records of the current file}; returns `lista` itself. An
// unreadable current file is never overwritten (Ilegible).
const Valor& _guardar(const std::filesystem::path& d, const Valor& lista);

// The footage analysis and the files the user answered No for. SinAnalizar("footage_analysis.json") without an
// analysis; another read or parse failure of it passes through.
std::pair<Valor, std::set<std::string>> _contexto(const std::filesystem::path& d);
// Accepts a path the analysis knows as a video; else SinAnalizar when the queue files of `d` hold it, else Invalido.
void _es_video(const Valor& fa, const Valor& v, const std::optional<std::filesystem::path>& d = std::nullopt);
// The JSON object of a file, or null for anything else (missing, unreadable, not JSON, not an object).
Valor _json(const std::filesystem::path& p);

// The join test between an earlier file `a` and the next file `b` of one camera, `nuevo` being the one the chain
// would gain: {regla, hueco_s} or nothing.
std::optional<Valor> une(const std::string& a, const std::string& b, const std::string& nuevo, const Valor& fa,
                         const VozDelDia& voz, const std::set<std::string>& negados);

// The same piece maps in recording order: by recording start (none counting 0), then by path.
Valor _orden(const Valor& fa, const Valor& piezas);
// Per piece file: (the file of the piece it points to, or null; whether it lies before the chosen piece). A piece
// with `antes` points to the next piece, any other to the previous one.
using Vecindad = std::map<std::string, std::pair<Valor, bool>>;
Vecindad _vecinos_de(const Valor& piezas);
// New piece maps in the order of `piezas`: `antes` set again from the chosen piece's place, and the gap and rule of
// every continuation whose neighbour or side changed since `antes_de` measured again on the camera clock.
Valor _rehuecos(const Valor& fa, const Valor& piezas, const Vecindad& antes_de);

}  // namespace vion::speechpins
