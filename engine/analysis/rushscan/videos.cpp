// The video listing of a camera folder.
#include "analysis/rushscan.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

#include "analysis/solo.h"

namespace vion::rushscan {
namespace {

bool es_video(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::find(VIDEO_EXTENSIONS.begin(), VIDEO_EXTENSIONS.end(), ext) != VIDEO_EXTENSIONS.end();
}

}  // namespace

std::vector<std::filesystem::path> get_video_files(const std::filesystem::path& carpeta) {
    std::vector<std::filesystem::path> out;
    if (auto registrados = solo::archivos_camara(carpeta)) {
        for (const auto& a : *registrados)
            if (es_video(a)) out.push_back(a);
        return out;
    }
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(carpeta, std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const auto nombre = it->path().filename().string();
        if (nombre == CARPETA_SALIDA ||
            std::find(CARPETAS_AJENAS.begin(), CARPETAS_AJENAS.end(), nombre) != CARPETAS_AJENAS.end() ||
            nombre.starts_with(".")) {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (es_video(it->path()) && !it->is_directory(ec)) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace vion::rushscan
