// The window verdict (eight gates, the first that fires decides), the profile of a stretch without its video, the
// review keys written on the finished plan and the prominence of the people in a window. The control ratios
// themselves (`_razones`) are in the public face: the review table computes them too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/cutlist/umbrales.h"

namespace vion::cutlist {

// ---------------------------------------------------------------------------------------------------------------
// Window verdict
// ---------------------------------------------------------------------------------------------------------------

// The reason text of the gate that fired (nothing: the window passes) and its exceso record (null when none).
struct Veredicto {
    std::optional<std::string> motivo;
    Valor exceso;
};

// {medida, valor, limite, sentido}, valor and limite rounded to 3 decimals, ties to even.
Valor _exceso(std::string_view medida, double valor, double limite, std::string_view sentido = "mayor");

// Walks the gates in order and hands every one that fires to `cada`, until it returns false; nothing for an empty
// or null profile.
void _motivos_ventana(const Valor& prof, const std::function<bool(const Veredicto&)>& cada,
                      bool physical_only = false, std::string_view video_file = {}, bool sin_factores = false);
// The first gate that fires; the later gates are not evaluated. An empty profile passes.
Veredicto _bad_window_medida(const Valor& prof, bool physical_only = false, std::string_view video_file = {},
                             bool sin_factores = false);
std::optional<std::string> _bad_window(const Valor& prof, bool physical_only = false,
                                       std::string_view video_file = {});
// As _bad_window_medida, but a stretch without a profile is rejected as not measured.
Veredicto _gate_medida(const Valor& prof, bool physical_only = false, std::string_view video_file = {},
                       bool sin_factores = false);
// Whether the scene's quality label discards it; otherwise `movido`.
bool _descarta_calidad(std::string_view q, bool movido);

// ---------------------------------------------------------------------------------------------------------------
// Profiles without the video
// ---------------------------------------------------------------------------------------------------------------

// The profile of [start, end] without opening the video: the build's own, or one computed now from the stored
// curve (of `carpeta` when the library has no curves folder). Null when none; never raises for a missing or bad
// curves file and never writes a cache.
Valor _perfil_sin_video(const std::string& video_file, double start, double end,
                        const std::optional<std::string>& carpeta = std::nullopt);

// ---------------------------------------------------------------------------------------------------------------
// Review reasons and person prominence
// ---------------------------------------------------------------------------------------------------------------

// Annotates the finished plan in place: `r`, `prot` and `rs` on the timeline clips, `r`, `prot` and `corto` on the
// listed discards; `r_ventana` is consumed.
void _agregar_razones(Valor& plan, const Valor& footage_analysis, const Textos& enteros,
                      const LimEscena& lim_escena = nullptr, const std::optional<std::string>& carpeta = std::nullopt);
// The instants at which people are looked for in the stretch `seg` ({start, end}).
std::vector<double> _tiempos_persona(const Valor& seg);
// How prominent the largest person of the window is, 0 to 1: the best featured-speaker score of its instants.
double _person_prominence(const std::string& video_path, const Valor& seg);

}  // namespace vion::cutlist
