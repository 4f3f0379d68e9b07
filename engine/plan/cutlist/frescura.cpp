// Whether the analysis still matches the files on disk, and the timeline rows of the chosen clips.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "plan/cutlist.h"
#include "plan/cutlist/aritmetica.h"

namespace vion::cutlist {

namespace {

// The modification time as the analysis stored it (`stat`, links followed, nanoseconds); nothing when the file
// is gone or cannot be reached by its name (a link that leads back to itself): no file there to have changed. Any
// other failure (no access to a folder on the way) is the caller's.
std::optional<double> mtime_actual(const std::string& ruta) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) == 0)
        return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR || e == ELOOP) return std::nullopt;
    throw std::filesystem::filesystem_error("no se pudo leer la fecha del archivo", ruta,
                                            std::error_code(e, std::generic_category()));
}

}  // namespace

Frescura _frescura(const Valor& footage_analysis) {
    Frescura f;
    std::size_t sin_sellos = 0;
    for (const auto& [fpath, entry] : footage_analysis.entradas()) {
        const Valor analyzed_at = entry.obtener("analyzed_at");
        const Valor stored_mtime = entry.obtener("file_mtime");
        if (!analyzed_at.verdad() || stored_mtime.es_nulo()) {
            ++sin_sellos;
            continue;
        }
        const auto actual = mtime_actual(fpath);
        if (actual && *actual > stored_mtime.como_real() + 1)
            f.stale_files.agregar(std::filesystem::path(fpath).filename().string());
    }
    if (!f.stale_files.vacio()) {
        f.scan_status = "needs_rescan";
        f.scan_advice = "Run rushscan — " + std::to_string(f.stale_files.tamano()) +
                        " file(s) changed since last scan.";
    } else if (sin_sellos > 0) {
        f.scan_status = "unknown";
        f.scan_advice = "Run rushscan — no scan timestamps found (old analysis file).";
    } else {
        f.scan_status = "up_to_date";
        f.scan_advice = "No rescan needed — run cutlist only.";
    }
    return f;
}

std::vector<Fila> _filas_de(const Valor& all_selected, const Valor& footage_analysis) {
    std::vector<Fila> filas;
    for (const Valor& c : all_selected.elementos()) {
        const Valor* segs = c.buscar("segments");
        if (segs == nullptr || segs->es_nulo()) continue;
        for (const Valor& s : segs->elementos()) filas.emplace_back(c, s);
    }
    _ordenar_filas(filas, footage_analysis);
    return filas;
}

}  // namespace vion::cutlist
