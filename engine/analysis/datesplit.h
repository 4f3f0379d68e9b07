// datesplit: the recording sessions (days) of an event's footage.
//
// Least form: with a days manifest every entry takes the session of the day whose folders hold its file; without
// one every entry is session 0. Detection from recording times and the session report come later.
#pragma once

#include <filesystem>
#include <optional>

#include "core/herramientas.h"

namespace vion::datesplit {

using herramientas::Valor;

// Sets `session_index` (integer) and `session_confidence` (1.0) on every entry of the footage analysis record,
// in place. With a manifest: the `session_index` of the first day whose `folders` hold the entry's file (0 when
// none does); without one: 0.
void asignar_sesiones(Valor footage_analysis, const std::filesystem::path& output_dir,
                      const std::optional<Valor>& dias = std::nullopt);

}  // namespace vion::datesplit
