// What only tunelore's own files and tests use.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "music/tunelore.h"

namespace vion::tunelore::detail {

// The file of the cache: KNOWLEDGE cache_path unless a test set another.
std::filesystem::path ruta_cache();
// Back to the state of a new process (nothing loaded, no change counted, no request made), the cache then read
// from `ruta` (none: the configured one).
void reiniciar(std::optional<std::filesystem::path> ruta = std::nullopt);
// `_cache_lock`: held for the load, the write and every read or store of an entry; never during a request.
std::mutex& cerrojo();
// Forgets the time of the last MusicBrainz request.
void reiniciar_reloj();
// Changes counted since the last write.
int sucios();
// The services' base addresses (settings, trailing "/" dropped).
std::string base_musicbrainz();
std::string base_lrclib();
// Percent-encoding of a query value: ASCII letters, digits and "_.-~/" kept.
std::string codificar(std::string_view s);
// Logs "WARNING tunelore: ..." on standard error.
void avisar(const std::string& texto);

}  // namespace vion::tunelore::detail
