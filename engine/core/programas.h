// The exit request, the lookup of ffmpeg and ffprobe, the start-up checks of tools and models, and media slice
// references.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vion::herramientas {

// The exit request: when nothing intercepts it, the command line writes `mensaje` to standard error and the
// process ends with `codigo`.
class SalidaPedida : public std::runtime_error {
public:
    explicit SalidaPedida(const std::string& mensaje, int codigo = 1)
        : std::runtime_error(mensaje), codigo_(codigo) {}
    int codigo() const noexcept { return codigo_; }

private:
    int codigo_;
};

// Full path of `ffmpeg` / `ffprobe`: the program in VION_FFMPEG_DIR (NAME, else NAME.exe, when executable),
// else the PATH search (absolute entries only); nullopt when not found. Nothing is cached.
std::optional<std::string> binario(std::string_view nombre);
// binario's answer, or `nombre` itself.
std::string ruta(std::string_view nombre);
// Throws SalidaPedida naming the missing ones when ffmpeg or ffprobe is not found.
void verificar();
// Loads what the run will need (the person detector when `detector`, the speech model `whisper` when named)
// and throws SalidaPedida naming everything that failed.
void verificar_modelos(const std::optional<std::string>& whisper = std::nullopt, bool detector = true);

// Loaders that verificar_modelos calls, set at start-up by the command line from the modules that own them. The
// detector's throws on failure (unset: the weights VION_RFDETR names are checked here); the speech one is given
// the model name and throws on failure (unset: no speech model is checked). The failure's kind in the message is the short
// name of the thrown type.
// The short name of the type of the exception being handled, without its namespace: "system_error",
// "ErrorMotor", "Exception"; "Error" outside a handler.
std::string tipo_en_curso();
void poner_cargador_detector(std::function<void()> cargar);
void poner_cargador_voz(std::function<void(const std::string&)> cargar);

// The choice, when the engine loads, between the base's FFmpeg and an own FFmpeg beside it. Only Windows
// resolves libraries by file name in a way that needs it; here it does nothing and changes no variable.
void ffmpeg_propia_windows();

// A media slice reference "path#offset-length" split into its parts; a plain path has neither number.
// Numbers too large for 64 bits are kept as UINT64_MAX (such a slice cannot be read).
struct RefPartida {
    std::string ruta;
    std::optional<std::uint64_t> desde;
    std::optional<std::uint64_t> largo;
};
RefPartida partir_ref(std::string_view ref);
// The bytes a reference designates: the slice (fewer at the end of the file), or the whole file.
// File-system failures throw std::system_error.
std::string leer_ref(std::string_view ref);

}  // namespace vion::herramientas
