// enlaces: the audio files the user linked to a clip by hand (`audios_enlazados.json`), added to the microphone
// records as recordings measured for that clip.
//
// Least form until the linked-audio work lands: there are no links to add.
#pragma once

#include <filesystem>

#include "core/herramientas.h"

namespace vion::enlaces {

// The microphone records `fichas` (recording path -> record) with the user's linked audio of the project data
// folder `d` added; the file on disk is not changed. Today: `fichas` unchanged.
herramientas::Valor con_enlaces(const herramientas::Valor& fichas, const std::filesystem::path& d);

}  // namespace vion::enlaces
