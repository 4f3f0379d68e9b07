// The engine's runtime base: where it lives, whether it may run, its installation.
//
// A base is a folder holding `bin/vion` (with `THIRD_PARTY_NOTICES.txt`, `ffmpeg/` and `modelos/` beside it): the
// resource base `motor` beside the application's program, or the downloaded one under the local data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvelle::base {

// Names the downloaded base's folder, and what its marker "listo" holds.
inline constexpr const char* ETIQUETA = "4-linux-x86_64";

// Where the application looks for a base.
struct Lugares {
    std::filesystem::path recursos;       // the folder of the application's program
    std::filesystem::path datos_locales;  // $XDG_DATA_HOME/app.corvelle.linux
    // A folder given in place of the resource base (the bridge's --motor): the base when it holds bin/vion, and
    // then nothing else is looked at.
    std::optional<std::filesystem::path> motor;
};

// The engine's program inside a base.
std::filesystem::path programa_motor(const std::filesystem::path& base);

// The base folder, or nothing: the resource base "motor" when it holds the engine's program, else the downloaded
// base `datos_locales/base/<ETIQUETA>` when its marker "listo" is a regular file. Only reads; never fails.
std::optional<std::filesystem::path> carpeta_base(const Lugares& lugares);

// Whether engine commands may start: nothing when they may, else the failure text. Only a downloaded base is
// examined; this build has no downloaded base to verify, so every check passes.
std::optional<std::string> comprobar_base(const Lugares& lugares, bool forzar);

// The command `base_estado`: true when the check passes and a base is found.
bool base_estado(const Lugares& lugares);

// The command `base_instalar`: nothing when the base is installed, else the failure text.
std::optional<std::string> base_instalar(const Lugares& lugares);

}  // namespace corvelle::base
