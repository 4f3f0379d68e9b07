// The event/log split of the engine process (private to the command line).
#pragma once
#include <optional>
#include <string>

namespace vion::mando::detail {

// Keeps a private copy of the starting standard output for event lines and points descriptor 1 at standard
// error. Returns the event descriptor (close-on-exec).
int separar_salida();

// Inside a project, puts a pipe behind descriptors 1 and 2 and copies it to standard error and the run log.
void registro(const std::optional<std::string>& dir, const std::string& comando);

// Lets the last output reach the log (bounded to 2 s).
void vaciar();

}  // namespace vion::mando::detail
