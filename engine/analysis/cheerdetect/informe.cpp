// The report of a footage folder's strongest reactions, with timecodes to check them in the editor.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "analysis/cheerdetect/interno.h"
#include "core/escaneo.h"
#include "core/herramientas.h"

namespace vion::cheerdetect {

namespace fs = std::filesystem;

namespace {

void linea(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fputc('\n', stdout);
}

// Left-aligned in `ancho` characters (code points, not bytes); a longer text is kept whole.
std::string a_la_izquierda(const std::string& s, std::size_t ancho) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so "ñ", two bytes long,
    // adds one to `n`.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n >= ancho ? s : s + std::string(ancho - n, ' ');
}

// `f` must consume exactly one double, and a result longer than 63 characters is cut to fit the
// buffer.
std::string formato(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// A reaction with its strength read out once, so that the sort compares plain numbers and each row
// still knows its video.
struct Fila {
    double fuerza;
    std::string path;
    Valor ev;
};

}  // namespace

std::string _fila_informe(const std::string& nombre, const Valor& ev) {
    const double pico = ev.obtener("peak_t").numero_o(0.0);
    // Minutes split off before the seconds are rounded: 119.996 s prints as 1:60.00.
    const double minutos = std::floor(pico / 60.0);
    char tc[64];
    // A peak at 65.25 s gives 1 minute and 5.25 s, printed as 1:05.25: the zero padding keeps two
    // digits before the decimal point.
    std::snprintf(tc, sizeof tc, "%7lld:%05.2f", static_cast<long long>(minutos), pico - 60.0 * minutos);
    return a_la_izquierda(nombre, 16) + tc +
           formato("%7.1f", ev.obtener("end").numero_o(0.0) - ev.obtener("start").numero_o(0.0)) +
           formato("%7.1f", ev.obtener("ratio").numero_o(0.0)) + formato("%7.2f", ev.obtener("flatness").numero_o(0.0)) +
           formato("%8.2f", ev.obtener("strength").numero_o(0.0)) + "  " + ev.obtener("kind").texto_o("");
}

void _report(const std::string& folder, int limit) {
    std::vector<std::string> videos;
    // Goes through the folder's direct entries only. A folder that cannot be opened throws, and
    // the program's main turns that into an error message and exit code 1.
    for (const auto& e : fs::directory_iterator(fs::path(folder))) {
        const std::string ext = herramientas::minusculas(e.path().extension().string());
        // The scan's own list of video extensions; a folder so named counts too.
        if (std::find(escaneo::VIDEO_EXTENSIONS.begin(), escaneo::VIDEO_EXTENSIONS.end(), ext) !=
            escaneo::VIDEO_EXTENSIONS.end())
            videos.push_back(e.path().string());
    }
    // Directory iteration has no specified order; sorting makes the run repeatable and settles the
    // order of equally strong reactions further down.
    std::sort(videos.begin(), videos.end());
    if (videos.empty()) {
        linea("sin videos en " + folder);
        return;
    }
    std::error_code ec;
    const fs::path proyecto = fs::path(folder) / std::string(escaneo::CARPETA_SALIDA);
    // The error_code overload does not throw: when the output folder is absent or cannot be
    // examined, the footage folder itself is handed on instead.
    const fs::path carpeta = fs::is_directory(proyecto, ec) ? proyecto : fs::path(folder);

    const Valor res = ensure_cheerdetect(videos, carpeta, true, 4, [](int hecho, int total, const std::string& p) {
        char b[32];
        std::snprintf(b, sizeof b, "  [%3d/%d] ", hecho, total);
        linea(b + fs::path(p).filename().string());
        // Flushed after each line so that progress shows during a long analysis even when the
        // output is buffered.
        std::fflush(stdout);
    });

    std::vector<Fila> filas;
    for (const std::string& v : videos) {
        // A video missing from the result counts as having no reactions, while an entry that is
        // not a list is skipped.
        const Valor evs = res.obtener(v, Valor::lista());
        if (!evs.es_lista()) continue;
        for (const Valor& ev : evs.elementos()) filas.push_back({ev.obtener("strength").numero_o(0.0), v, ev});
    }
    // Strongest first; being stable, the sort leaves equal strengths in path order and, within a
    // video, in the order of its events.
    std::stable_sort(filas.begin(), filas.end(), [](const Fila& a, const Fila& b) { return a.fuerza > b.fuerza; });

    const std::size_t total = filas.size();
    // A negative limit becomes 0 before the conversion to an unsigned type, where it would turn
    // into a huge number and show every row. With 5 reactions and a limit of 12, 5 are shown.
    const std::size_t mostradas = std::min(total, static_cast<std::size_t>(std::max(0, limit)));
    linea("");
    linea(std::to_string(total) + " reacciones en " + std::to_string(videos.size()) + " archivos — top " +
          std::to_string(mostradas) + ":");
    linea("");
    char cab[96];
    std::snprintf(cab, sizeof cab, "%10s%7s%7s%7s%8s  tipo", "tc", "dur", "ratio", "plan", "fuerza");
    linea(a_la_izquierda("archivo", 16) + cab);
    for (std::size_t i = 0; i < mostradas; ++i)
        linea(_fila_informe(fs::path(filas[i].path).filename().string(), filas[i].ev));
    std::fflush(stdout);
}

}  // namespace vion::cheerdetect
