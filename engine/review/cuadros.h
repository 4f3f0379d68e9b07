// cuadros: strips of small frames of one whole clip, so that the workbench can drag along its timeline without
// stutter. A strip is one file of consecutive JPEG frames (one file, not one per frame: on exFAT every file takes a
// large block); strips nearest the moment the user looks at are extracted first, each announced as it is ready, and
// kept for later runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::cuadros {

using herramientas::Valor;

// Side of the square box every frame fits in; frame budget of a clip; strips extracted at once; bytes all strip
// folders of a project may take.
inline constexpr int LADO = 640;
inline constexpr double MAX_CUADROS = 1500.0;
inline constexpr int HILOS = 4;
inline constexpr double LIMITE = 500'000'000.0;
// The folder of the strip folders inside the thumbnails folder.
inline constexpr const char* CARPETA = "cuadros";

// The strip rate of a clip: at most 24 and the source's own rate (24 when unknown), lowered towards MAX_CUADROS
// frames for the clip but never below 4 on that account; truncated to 3 decimals.
double fps_para(double dur, double fps_src);
// The clip's duration and average frame rate from ffprobe, which reads the footage held open by the footage opener;
// 0.0 for what cannot be read.
std::pair<double, double> _medir(const std::string& video);
// The strip folder of a clip at a rotation and strip rate: <d>/miniaturas/cuadros/<key>-<code>, the key the first 16
// hex digits of the SHA-1 of "<video>|<giro>" (the video text as given), the code the rate times 100 rounded half to
// even. Nothing is created.
std::filesystem::path carpeta(const std::filesystem::path& d, const std::string& video, double fps, int giro);
// The images in a strip file's bytes: the non-overlapping occurrences of FF D8 FF.
std::int64_t _contar(std::string_view jpegs);
// The ffmpeg filter of a strip: the rate, the fit into LADO x LADO and the rotation's turn.
std::string _filtro(double fps, int giro);

// The strips of a clip: rate, frames per strip, seconds per strip, frames of the clip, number of strips and the
// order they are extracted in (nearest to `centro` first, ties to the lower number).
struct Plan {
    double fps = 0.0;
    std::int64_t por_tramo = 0;
    double largo = 0.0;
    std::int64_t total = 0;
    std::int64_t tramos = 0;
    std::vector<std::int64_t> orden;
};
Plan _plan(double dur, double fps_src, double centro);
// Frames asked of a strip `largo_s` seconds long at `fps`: at least 1.
std::int64_t _esperados(double largo_s, double fps);

// Extracts `largo` seconds from second `a` of the clip at `fps`, turned by `giro`, into `destino` (made anew); the
// frames written, 0 when stopped, when ffmpeg cannot be started or when it outlasts 60 s plus `largo` (killed).
std::int64_t _tramo(const std::string& video, double a, double largo, double fps, int giro,
                    const std::filesystem::path& destino);
// The 60 s a strip may take beyond its length (tests shorten it).
void _limite_tramo(double base_s);
// Stops every strip extraction of the process: running ffmpeg processes are killed, none starts, no output is kept.
void _cortar();
// Deletes the least recently used strip folders of `raiz` (never `actual`) until all of them fit in `limite`
// bytes; every error is ignored.
void _recortar(const std::filesystem::path& raiz, const std::filesystem::path& actual, double limite = LIMITE);

// The strips of a clip, each announced with a `cuadros` event {carpeta, fps, total, duracion, archivo, desde,
// hasta} and a `progreso` event of stage "cuadros" as it is ready: {carpeta, fps, total, duracion}; the empty record
// when the clip is missing or has no duration (nothing is created then). What the footage opener refuses (a FIFO, a
// device, one of the kernel's files, an empty file) is ErrorMotor "archivo_ilegible" {archivo}, at once. An interrupt of the command stops the run (`_cortar`).
Valor generar(const std::filesystem::path& d, const std::string& video, int giro, double centro);

}  // namespace vion::cuadros
