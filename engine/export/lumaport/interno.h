// The steps of the Resolve export that work on the parsed document, and a few helpers over pugixml in the terms
// the steps are written in: an element's text, the first element at a child path, its descendants of a tag, and
// an element's tail (the whitespace after it, which a copy takes along and a removal takes away).
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/lumaport.h"

namespace vion::lumaport {

using Nodo = pugi::xml_node;

// ---------------------------------------------------------------------------------------------------------------
// The document
// ---------------------------------------------------------------------------------------------------------------

namespace xml {

// Parses a file keeping whitespace-only text; std::runtime_error with pugixml's message and byte offset.
void leer(pugi::xml_document& doc, const std::filesystem::path& ruta);
// The first element at a path of child tags ("media/video/format"), in document order; null when none.
Nodo en(Nodo n, std::string_view camino);
// The text of the element at the path: nothing when there is no such element, "" when it has no text.
std::optional<std::string> texto(Nodo n, std::string_view camino);
// Sets an element's text (its leading text, before any child element).
void poner_texto(Nodo n, std::string_view t);
// The integer of the element at the path: 0 when it is missing or empty; a text that is not a whole decimal
// number (blanks around allowed) is std::invalid_argument.
std::int64_t entero(Nodo n, std::string_view camino);
// The same with a floating-point number (Python's float()).
double numero(Nodo n, std::string_view camino);
// Whole decimal number of a text (blanks around allowed); std::invalid_argument otherwise.
std::int64_t a_entero(std::string_view t);
// Every descendant element named `tag` (any tag when empty), in document order; `n` itself excluded.
std::vector<Nodo> todos(Nodo n, std::string_view tag);
// Direct child elements named `tag`, in order.
std::vector<Nodo> hijos(Nodo n, std::string_view tag);
// Deep copy of `fuente` with its tail, inserted into `padre` before `antes` (appended when null). The copy.
Nodo copiar_antes(Nodo padre, Nodo antes, Nodo fuente);
// Removes an element with its tail.
void quitar(Nodo n);
// A new element without tail, with text `t` when given, before `antes` (appended when null).
Nodo nuevo(Nodo padre, Nodo antes, const char* tag, std::optional<std::string_view> t = std::nullopt);
// An element and its tail as raw text, with no declaration.
std::string texto_de(Nodo n);

}  // namespace xml

// ---------------------------------------------------------------------------------------------------------------
// Source timecode stamping and distinct starts
// ---------------------------------------------------------------------------------------------------------------

inline constexpr double MARGEN = 60.0;

// The local path of a definition's pathurl.
std::string ruta_de(Nodo f);
// Whether an element is a file definition (has a pathurl child).
bool es_definicion(Nodo f);

// Probes every definition without timecode (8 at a time), stamps what the probes give; the probe map by path.
std::map<std::string, Valor> _timecodes(Nodo raiz);
void _poner_tc(Nodo f, const Timecode& tc);
std::optional<std::pair<double, double>> _segundos(Nodo f);
std::map<std::string, std::string> _inicios_propios(Nodo raiz, bool df);
std::map<std::string, std::string> _altos(Nodo raiz);

// ---------------------------------------------------------------------------------------------------------------
// Trimming, slow audio, scale
// ---------------------------------------------------------------------------------------------------------------

void _recortar(Nodo raiz, const std::map<std::string, Valor>& sondas);
void _audio_lento(Nodo raiz);
// File id -> definition, the last one winning.
std::map<std::string, Nodo> definiciones(Nodo raiz);
void _escala_sobre_ajuste(Nodo s, const std::map<std::string, Nodo>& defs);

// ---------------------------------------------------------------------------------------------------------------
// Per-sequence documents and camera folders
// ---------------------------------------------------------------------------------------------------------------

std::string _sola(Nodo seq, const std::map<std::string, Nodo>& defs, Nodo formato, bool df);
void _repartir(Valor& c, const std::map<std::string, std::string>& camara);

// ---------------------------------------------------------------------------------------------------------------
// The request
// ---------------------------------------------------------------------------------------------------------------

std::string _fps(Nodo seq);

// The working values of one paquete call that the bin walk shares.
struct Recorrido {
    std::filesystem::path destino;
    std::string abrir;
    std::map<std::string, Nodo> defs;
    Nodo formato;
    bool df = false;
    std::map<std::string, std::string> inicios;
    std::set<std::string> vistos;
    int n = 0;
    Nodo principal;
};
Valor nodo(Nodo bin, Recorrido& r);

}  // namespace vion::lumaport
