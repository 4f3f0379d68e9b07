// Measuring a clip's curve in batches of TANDA grid points, any span of the grid at a time.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <filesystem>
#include <typeinfo>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "core/config.h"
#include "core/herramientas.h"

namespace vion::curvas {

namespace {

// Gives the unqualified class name of an exception: "std::runtime_error" becomes "runtime_error".
// If demangling fails, the raw typeid name is used.
std::string nombre_tipo(const std::exception& e) {
    int estado = 0;
    char* n = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &estado);
    std::string s = (estado == 0 && n) ? n : typeid(e).name();
    // __cxa_demangle allocates with malloc, so the buffer needs free and not delete. The text is
    // already copied into s, and free accepts the null left by a failure.
    std::free(n);
    // The short name, as the log shows it elsewhere.
    auto p = s.rfind("::");
    return p == std::string::npos ? s : s.substr(p + 2);
}

// The batch that starts at grid position t, cut at the end of the grid. If TANDA were 64, a grid
// of 150 points would give 22 points for t = 128. t must not exceed idx.size().
Indices tramo_de(const Indices& idx, std::int64_t t) {
    std::int64_t fin = std::min<std::int64_t>(t + TANDA, static_cast<std::int64_t>(idx.size()));
    return Indices(idx.begin() + t, idx.begin() + fin);
}
}  // namespace

// A clip that can't be opened gives an empty grid at 30 fps and leaves orientacion untouched, so
// callers check the grid's size before measuring.
std::pair<Indices, double> _indices(const std::string& video_file, double paso, double* orientacion) {
    cv::VideoCapture cap = config::abrir_video(video_file);
    if (!cap.isOpened()) {
        cap.release();
        return {{}, 30.0};
    }
    const double fps = cap.get(cv::CAP_PROP_FPS);
    const double cuenta = cap.get(cv::CAP_PROP_FRAME_COUNT);
    if (orientacion != nullptr) *orientacion = cap.get(cv::CAP_PROP_ORIENTATION_META);
    cap.release();
    return _indices_de(paso, fps, cuenta);
}

std::pair<Indices, double> _indices_de(double paso, double fps, double cuenta) {
    // A zero or non-finite rate would spoil the grid's arithmetic, hence 30. The count is tested
    // too, because converting NaN or infinity to an integer is undefined.
    if (fps == 0.0 || !std::isfinite(fps)) fps = 30.0;
    const std::int64_t total = std::isfinite(cuenta) ? static_cast<std::int64_t>(cuenta) : 0;
    return {rejilla(paso, fps, total), fps};
}

std::pair<Indices, double> _indices(const std::string& video_file, double paso) {
    return _indices(video_file, paso, nullptr);
}

// Measures the grid from desde to hasta as if the clip had been read from its start: earlier
// points are decoded first only to fill the tail that Medidas compares new frames with. desde and
// hasta should fall on multiples of TANDA, or hasta on the grid's end, because tramo_de cuts a
// batch only at the end of the grid.
Parte _medir_tandas_con(const std::string& video_file, const Indices& idx, double fps, std::int64_t desde,
                        std::int64_t hasta, cv::VideoCapture& cap) {
    std::vector<cv::Mat> previas;
    // Goes back at least LAG points, then down to a batch boundary, so the warm-up asks for the
    // same batches as a whole read. With LAG 8 and TANDA 64, desde = 128 gives 120 / 64 = 1 and t0
    // = 64. For desde = 0 the loop doesn't run.
    std::int64_t t0 = (std::max<std::int64_t>(0, desde - LAG) / TANDA) * TANDA;
    for (std::int64_t t = t0; t < desde; t += TANDA) {
        pool::comprobar_parada();
        for (const cv::Mat& f : shotsense::frames_en_indices(video_file, tramo_de(idx, t), fps, &cap))
            previas.push_back(shotsense::_gray_small(f));
    }
    Medidas med(previas);
    Parte r;
    // Taken before the first agregar, while the tail still holds only warm-up frames. Repartidas
    // compares it with the salida of the span before.
    r.entrada = med.cola;
    std::int64_t total = static_cast<std::int64_t>(idx.size());
    for (std::int64_t t = desde; t < std::min(hasta, total); t += TANDA) {
        pool::comprobar_parada();
        Indices pedidos = tramo_de(idx, t);
        std::vector<cv::Mat> frames = shotsense::frames_en_indices(video_file, pedidos, fps, &cap);
        if (frames.empty()) {
            r.cortado = true;
            break;
        }
        // Views need the full frames, so they are saved before frames is cleared. t is the grid
        // position of the first one.
        if (VISTA()) _guardar_vista(video_file, frames, t);
        std::vector<cv::Mat> grises;
        grises.reserve(frames.size());
        for (const cv::Mat& f : frames) grises.push_back(shotsense::_gray_small(f));
        // Frees the full-size frames before measuring; only the small grey copies are needed from
        // here on.
        frames.clear();
        for (const cv::Mat& g : grises) med.agregar(g);
        r.hechos += static_cast<std::int64_t>(grises.size());
        // A short batch means the read ended early. Its frames still count in hechos, but cortado
        // tells whoever joins the parts that nothing follows.
        if (grises.size() < pedidos.size()) {
            r.cortado = true;
            break;
        }
    }
    r.m = med.m;
    r.salida = med.cola;
    return r;
}

Parte _medir_tandas(const std::string& video_file, const Indices& idx, double fps, std::int64_t desde,
                    std::int64_t hasta) {
    cv::VideoCapture cap = config::abrir_video(video_file);
    try {
        Parte r = _medir_tandas_con(video_file, idx, fps, desde, hasta, cap);
        cap.release();
        return r;
    } catch (...) {
        cap.release();
        throw;
    }
}

// Joins parts given in grid order, with no gaps, into one curve. Fewer than two measured points
// give no curve.
CurvaO _curva(const std::string& video_file, double paso, double fps, const Indices& idx,
              const std::vector<Parte>& partes) {
    std::int64_t hechos = 0;
    for (const Parte& p : partes) hechos += p.hechos;
    if (hechos < 2 || partes.empty()) return std::nullopt;
    Curva c;
    c.poner("version", npz::Arreglo::escalar<std::int64_t>(VERSION));
    c.poner("clave", npz::Arreglo::texto(shotsense::_wp_file_key(video_file)));
    c.poner("paso", npz::Arreglo::escalar<double>(paso));
    c.poner("fps", npz::Arreglo::escalar<double>(fps));
    std::vector<std::int32_t> i32;
    // The grid comes from the declared frame count, which the read may not reach. With 150 grid
    // points and parts of 64 and 30, only the first 94 indices are stored.
    std::int64_t n = std::min<std::int64_t>(hechos, static_cast<std::int64_t>(idx.size()));
    i32.reserve(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k) i32.push_back(static_cast<std::int32_t>(idx[static_cast<std::size_t>(k)]));
    c.poner("idx", npz::Arreglo::vector(std::move(i32)));
    for (std::size_t j = 0; j < MEDIDAS.size(); ++j) {
        std::vector<double> v;
        // Series j of each part is appended in turn, so the order of partes decides the order of
        // the values.
        for (const Parte& p : partes) v.insert(v.end(), p.m[j].begin(), p.m[j].end());
        c.poner(MEDIDAS[j], npz::Arreglo::vector(std::move(v)));
    }
    return con_zoomlog(c);
}

CurvaO medir_curva(const std::string& video_file, double paso) {
    auto [idx, fps] = _indices(video_file, paso);
    if (idx.size() < 2) return std::nullopt;
    Parte p = _medir_tandas(video_file, idx, fps, 0, static_cast<std::int64_t>(idx.size()));
    return _curva(video_file, paso, fps, idx, {p});
}

void _avisar_error(const std::string& video_file, const std::exception& e) {
    std::string nombre = std::filesystem::path(video_file).filename().string();
    std::printf("  [Curvas] %s: no se pudo medir (%s: %s)\n", nombre.c_str(), nombre_tipo(e).c_str(), e.what());
    std::fflush(stdout);
}

// Turns a clip's failure into a logged empty result, so one bad clip doesn't end the run. The two
// stop exceptions are caught first and rethrown, so a requested stop isn't reported as a measuring
// error.
CurvaO _medir_seguro(const std::string& video_file, double paso) {
    try {
        return medir_curva(video_file, paso);
    } catch (const Parado&) {
        throw;
    } catch (const herramientas::SalidaPedida&) {
        throw;
    } catch (const std::exception& e) {
        _avisar_error(video_file, e);
        return std::nullopt;
    }
}

// Seconds from the container's declared count and rate, without decoding: 300 frames with a rate
// of 0 count as 30 fps and give 10. A clip that can't be opened gives 0.
double _duracion_s(const std::string& video_file) {
    cv::VideoCapture cap = config::abrir_video(video_file);
    if (!cap.isOpened()) {
        cap.release();
        return 0.0;
    }
    double fps = cap.get(cv::CAP_PROP_FPS);
    double cuenta = cap.get(cv::CAP_PROP_FRAME_COUNT);
    cap.release();
    if (fps == 0.0 || !std::isfinite(fps)) fps = 30.0;
    std::int64_t total = std::isfinite(cuenta) ? static_cast<std::int64_t>(cuenta) : 0;
    return static_cast<double>(total) / fps;
}

// Probes the first batch through _sample_frames_vt. The first value is true when that read gives
// nothing and marks the clip false in VT_ARCHIVO, or when VION_VT is "0" and no probe is made; the
// second is the mark left by the probe.
std::pair<bool, std::optional<bool>> _vt_como_la_curva(const std::string& video_file, const Indices& idx,
                                                       double fps) {
    const char* vt = std::getenv("VION_VT");
    if (vt != nullptr && std::string(vt) == "0") return {true, std::nullopt};
    std::optional<bool> antes = shotsense::VT_ARCHIVO.buscar(video_file);
    // Cleared so the mark read afterwards comes from this probe and not from an earlier read.
    shotsense::VT_ARCHIVO.quitar(video_file);
    // Puts the registry back as it was, after success or an exception. A clip that had no entry
    // ends with none.
    auto reponer = [&] {
        shotsense::VT_ARCHIVO.quitar(video_file);
        if (antes) shotsense::VT_ARCHIVO.poner(video_file, *antes);
    };
    std::optional<std::vector<cv::Mat>> leidos;
    std::optional<bool> estado;
    try {
        leidos = shotsense::_sample_frames_vt(video_file, tramo_de(idx, 0), fps);
        estado = shotsense::VT_ARCHIVO.buscar(video_file);
    } catch (...) {
        reponer();
        throw;
    }
    reponer();
    // An empty estado doesn't compare equal to false, so a probe that left no mark gives false
    // here.
    return {!leidos.has_value() && estado == false, estado};
}

}  // namespace vion::curvas
