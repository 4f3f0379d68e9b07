// rushscan: the footage inventory.
//
// Minimal form: the video listing the project record counts; the inventory's work completes the module.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

namespace vion::rushscan {

inline constexpr std::array<std::string_view, 11> VIDEO_EXTENSIONS = {
    ".mp4", ".mp4v", ".m4v", ".mts", ".m2ts", ".mov", ".avi", ".flv", ".wmv", ".mkv", ".mxf"};
inline constexpr std::array<std::string_view, 14> IMAGE_EXTENSIONS = {
    ".jpg", ".jpeg", ".png", ".gif", ".tif", ".tiff", ".heic", ".heif", ".raw", ".arw", ".cr2", ".cr3", ".nef", ".dng"};
// The engine's output folder among the footage folders; every path holding it is skipped.
inline constexpr std::string_view CARPETA_SALIDA = "Vionworks";
// Folders where other programs keep proxy copies.
inline constexpr std::array<std::string_view, 1> CARPETAS_AJENAS = {"Proxies"};

// The video files under `carpeta` (recursive, links not followed, sorted), or only its registered files when the
// folder is a loose-file camera.
std::vector<std::filesystem::path> get_video_files(const std::filesystem::path& carpeta);

}  // namespace vion::rushscan
