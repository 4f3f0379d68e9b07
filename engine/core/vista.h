// The live view: small upright JPEG images of what the analysis and the build are looking at, written
// under rotating names in the project's live-view folder and announced by `vista` events.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <opencv2/core/mat.hpp>

#include "core/eventos.h"

namespace vion::vista {

using eventos::Campos;
using herramientas::Valor;

// Least time between two viewer or sheet images, between two mosaic tiles of any clips, and between
// two tiles of one clip.
inline constexpr double VISTA_CADA_S = 0.25;
inline constexpr double MOSAICO_CADA_S = 0.25;
inline constexpr double MOSAICO_POR_CLIP_S = 2.0;
// Long side of viewer and sheet images, of mosaic tiles; JPEG quality; how long a followed clip
// keeps the viewer after its last frame.
inline constexpr int LADO_VISTA = 720;
inline constexpr int LADO_MOSAICO = 360;
inline constexpr int CALIDAD_JPEG = 80;
inline constexpr double SEGUIR_S = 1.0;
// Rotating names: vista-0..7, hoja-0..15, mosaico-0..31.
inline constexpr int NOMBRES_VISTA = 8;
inline constexpr int NOMBRES_HOJA = 16;
inline constexpr int NOMBRES_MOSAICO = 32;

// Sets the live-view folder and creates it with its missing parents (a failure reaches the caller).
void preparar_vista(const std::filesystem::path& carpeta);
// Whether a viewer or sheet image would be accepted now.
bool quiere_vista();
// Saves a viewer image, or a sheet image when the data hold `calidad` or `decision`, and emits `vista`.
// `imagen` is an 8-bit grey or BGR image as handed in (empty: nothing to show); `girar` is the turn that
// makes it upright (90, -90, 270, 180, -180; anything else none); `aspecto` the picture's real
// width/height when the frame is squashed (nothing or 0: its own shape).
void vista(const cv::Mat& imagen, int girar = 0, std::optional<double> aspecto = std::nullopt,
           const Campos& datos = {});
// Whether a mosaic tile of clip `clave` would be accepted now.
bool quiere_mosaico(std::string_view clave);
// Saves the clip's mosaic tile (its slot fixed at its first tile) and emits `vista` with `mosaico` true.
void vista_mosaico(const cv::Mat& imagen, std::string_view clave, int girar = 0,
                   std::optional<double> aspecto = std::nullopt, const Campos& datos = {});
// Whether the viewer may show clip `clave` now; records it as the followed clip when so.
bool seguir(std::string_view clave);
// Boxes [x1, y1, x2, y2, ...] in frame fractions as they lie after the turn `girar`. A turn with no
// formula gives back `cajas` itself; otherwise a new list, coordinates rounded to 4 decimals, the
// items from the fifth on kept. A box of fewer than four items fails (std::invalid_argument).
Valor girar_cajas(const Valor& cajas, std::optional<int> girar);
// The saving routine of vista and vista_mosaico.
void _guardar_y_emitir(const cv::Mat& imagen, int girar, std::optional<double> aspecto, const std::string& nombre,
                       int lado, const Campos& datos);

// When the last viewer or sheet image was accepted (seconds since the epoch).
double _ultima_vista();

// ---------------------------------------------------------------------------------------------
// Live view of the build

// Least time since the last viewer or sheet image before a new fetch starts.
inline constexpr double CADA_S = 1.5;

// Starts the fetch of the frame at `t` seconds of `video_file` on a thread of its own, when no fetch
// runs, the channel is active and CADA_S has passed; returns at once. The data travel into the event.
void plano(const std::string& video_file, double t, const Campos& datos = {});
// The viewer copy to read the clip's frames from when the build decides from curves, or nothing.
std::optional<std::filesystem::path> _proxy(const std::string& video_file);
// Whether a fetch is running.
bool ocupado();

// Services of the analysis and review libraries, reached through slots that those modules fill when
// they load, so that the core library links neither. An empty function takes the default given.

struct RanuraGiros {
    // The file's entry in the rotation map; default 0.
    std::function<int(const std::string& video_file)> rotacion;
    // The frame turned upright by that entry; default the frame itself.
    std::function<cv::Mat(const std::string& video_file, const cv::Mat& frame)> enderezar;
};
struct RanuraCurvas {
    // The build's data folder when it decides from curves; default nothing.
    std::function<std::optional<std::filesystem::path>()> armado_dir;
    // The file's curve record of version 2, or null; default null.
    std::function<Valor(const std::string& video_file)> curva_v2;
};
// The media catalogue of a data folder (path -> entry); default an empty map.
using RanuraMedios = std::function<Valor(const std::filesystem::path& carpeta)>;

void poner_giros(RanuraGiros r);
void poner_curvas(RanuraCurvas r);
void poner_medios(RanuraMedios r);

}  // namespace vion::vista
