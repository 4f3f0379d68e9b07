// roomtone: the background microphone search, which gives voice shots that the audio stage left without a
// microphone a placement found later (short pieces, then a search by sound in unused recordings).
//
// Least form until the background search lands: there is never anything to search.
#pragma once

#include <filesystem>
#include <functional>

#include "core/herramientas.h"

namespace vion::roomtone {

using herramientas::Valor;

// Whether the background pass has anything new to search in the project: false without measured microphones,
// true when its inputs changed since the last pass or something recorded as missing appeared. Today: false.
bool pendiente(const std::filesystem::path& d);

// The background pass: only adds placements, marked as found in the background, to the audio results; stops early
// once `seguir` answers false. {cortos, sonido, colocados}. Today: a plain failure, "no construido todavía".
Valor correr(const std::filesystem::path& d, const std::function<bool()>& seguir);

}  // namespace vion::roomtone
