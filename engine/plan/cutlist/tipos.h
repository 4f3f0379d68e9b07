// The shapes every part of the plan builder passes around: the text sets and maps, a window of a clip's own time
// and a plan row.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "analysis/trimming.h"
#include "core/herramientas.h"

namespace vion::cutlist {

using herramientas::Valor;

using Textos = std::set<std::string, std::less<>>;
template <class V>
using PorTexto = std::map<std::string, V, std::less<>>;

// A window, span or piece (start, end), seconds of the clip's own time.
using Ventana = trimming::Tramo;
// A plan row: (clip record, segment).
using Fila = std::pair<Valor, Valor>;

}  // namespace vion::cutlist
