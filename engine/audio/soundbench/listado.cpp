// The microphone files of a folder and the outcome summary the project status shows.
#include <algorithm>
#include <cctype>
#include <system_error>

#include "audio/soundbench.h"
#include "core/solo.h"

namespace vion::soundbench {

namespace fs = std::filesystem;

// Collects candidate files from the whole tree under `carpeta`, then hands the sorted list to
// solo::filtrar_audio for the final choice. Filesystem errors of the walk land in `ec` instead of
// being thrown: a root that cannot be opened yields no candidates, and a failed advance ends the
// walk with those found so far.
std::vector<fs::path> archivos_de_audio(const fs::path& carpeta) {
    std::vector<fs::path> r;
    std::error_code ec;
    fs::recursive_directory_iterator it(carpeta, fs::directory_options::skip_permission_denied, ec), fin;
    for (; !ec && it != fin; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        std::error_code e2;
        if (it->is_directory(e2)) {
            // The folder's own entry has already been reached, so this only stops the walk from
            // descending into it.
            if (!n.empty() && n[0] == '.') it.disable_recursion_pending();
            if (std::find(CARPETAS_DEL_PROGRAMA.begin(), CARPETAS_DEL_PROGRAMA.end(), n) != CARPETAS_DEL_PROGRAMA.end())
                it.disable_recursion_pending();
            continue;
        }
        if (n.empty() || n[0] == '.' || !it->is_regular_file(e2)) continue;
        std::string ext = it->path().extension().string();
        // The cast to unsigned char matters because std::tolower is undefined for negative values
        // other than EOF; ".WAV" is compared as ".wav".
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::find(EXTENSIONES.begin(), EXTENSIONES.end(), ext) != EXTENSIONES.end()) r.push_back(it->path());
    }
    // Directory iteration has no specified order, so sorting makes the list repeatable.
    std::sort(r.begin(), r.end());
    return solo::filtrar_audio(carpeta, r);
}

herramientas::Valor resumen(const fs::path& d) {
    using herramientas::Valor;
    bool medido = false;
    try {
        if (auto sb = herramientas::leer_json(d / "soundbench.json"))
            medido = sb->obtener("archivos").es_mapa() && !sb->obtener("archivos").vacio();
    } catch (const std::exception&) {
    }
    return Valor::mapa({{"medido", medido},
                        {"sincronizados", Valor::lista()},
                        {"revisar", Valor::lista()},
                        {"sin_voz", 0},
                        {"soundbites", 0}});
}

}  // namespace vion::soundbench
