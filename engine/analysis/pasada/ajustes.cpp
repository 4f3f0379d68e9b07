// Module-level pieces of the single read pass: the switch, the probe, the resize chains, the decoding slots.
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "analysis/medios.h"
#include "analysis/pasada.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "core/plataforma.h"

namespace vion::pasada {

namespace {

std::string n(long long v) { return std::to_string(v); }

// Rounds before the cast, because a factor computed as 5.9999999999 would otherwise be cut to 5.
long long cerca(double x) { return static_cast<long long>(std::nearbyint(x)); }

}  // namespace

std::optional<std::string> _TRANSPONER(int rotacion) {
    switch (rotacion) {
        // In ffmpeg, transpose=1 is a quarter turn clockwise and transpose=2 one
        // counter-clockwise.
        case 90: return std::string("transpose=1");
        case -90: return std::string("transpose=2");
        case 180: return std::string("hflip,vflip");
        default: return std::nullopt;
    }
}

bool activa() {
    const char* v = std::getenv("VION_LECTURA");
    return !(v && std::string(v) == "0");
}

std::string entrada_ffmpeg(const std::string& ruta) {
    // The path is tidied as text only, so symbolic links are not resolved and the file need not
    // exist.
    return "file:" + std::filesystem::absolute(ruta).lexically_normal().string();
}

std::optional<Dimensiones> _dims_crudas(const std::string& video_file) {
    try {
        const auto s = medios::sondear(video_file);
        if (!s->abierta || !s->video) return std::nullopt;
        return Dimensiones{s->ancho, s->alto, s->codec, s->audio, s->pix_fmt};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool _entero(double f) { return std::fabs(f - std::nearbyint(f)) < 1e-09; }

std::string achicar_como_opencv(int w, int h, int dw, int dh) {
    double fx = static_cast<double>(w) / dw, fy = static_cast<double>(h) / dh;
    if (!_entero(fx) || !_entero(fy)) {
        // With a factor that is not whole, a picture at least twice as wide as the target is first
        // halved by averaging: 1920 to 256 (7.5) goes through 960. Then the nearest pixel is
        // taken.
        std::string s = w >= 2 * dw ? "scale=iw/2:ih/2:flags=area," : "";
        return s + "scale=" + n(dw) + ":" + n(dh) + ":flags=neighbor";
    }
    long long ix = cerca(fx), iy = cerca(fy);
    // At a factor of 4, bilinear sampling averages source pixels 4i+1 and 4i+2, which fall in two
    // different pairs of a plain halving. Cropping one pixel at each edge shifts the pairs so that
    // they meet.
    int px = ix % 4 == 0 ? 1 : 0, py = iy % 4 == 0 ? 1 : 0;
    std::vector<std::string> pasos;
    if (px || py) pasos.push_back("crop=iw-" + n(2 * px) + ":ih-" + n(2 * py) + ":" + n(px) + ":" + n(py));
    // Each axis is halved only for an even factor; with an odd one the sample falls on a pixel's
    // centre, which the nearest-pixel step picks directly.
    if (ix % 2 == 0 || iy % 2 == 0)
        pasos.push_back(std::string("scale=") + (ix % 2 == 0 ? "iw/2" : "iw") + ":" + (iy % 2 == 0 ? "ih/2" : "ih") +
                        ":flags=area");
    // Puts back the offset the crop took, so the nearest-pixel step lands on the right averages:
    // 2560 wide becomes 2558, 1279, then 1281 before the scale to 640.
    if (px || py) pasos.push_back("pad=iw+" + n(2 * px) + ":ih+" + n(2 * py) + ":" + n(px) + ":" + n(py));
    pasos.push_back("scale=" + n(dw) + ":" + n(dh) + ":flags=neighbor");
    std::string s;
    for (size_t i = 0; i < pasos.size(); ++i) s += (i ? "," : "") + pasos[i];
    return s;
}

std::string _detector_yuv(int w, int h, int dw, int dh) {
    bool entero = _entero(static_cast<double>(w) / dw) && _entero(static_cast<double>(h) / dh);
    std::string s = (!entero && w >= 2 * dw) ? "scale=iw/2:ih/2:flags=area," : "";
    // Conversion to BGR comes last, on the small picture.
    return s + "scale=" + n(dw) + ":" + n(dh) + ":flags=neighbor,format=bgr24";
}

// Never waits for a slot. Each `true` must be paired with one devolver(), which does not check the
// count itself.
bool Cupo::tomar() {
    std::lock_guard<std::mutex> g(m_);
    if (libres_ <= 0) return false;
    --libres_;
    return true;
}

void Cupo::devolver() {
    std::lock_guard<std::mutex> g(m_);
    ++libres_;
}

ResultadoCupo _cupo(const std::string& variable) {
    const char* v = std::getenv(variable.c_str());
    // An unset variable reads as "0", meaning no slot applies.
    int cuantos = config::entero_python(v ? v : "0");
    if (cuantos <= 0) return std::monostate{};
    if (cuantos >= 99) return true;
    static std::mutex cerrojo;
    // The pools are static and held by pointer, so a Cupo* handed out stays valid while other
    // names are added.
    static std::map<std::string, std::unique_ptr<Cupo>> cupos;
    Cupo* c;
    {
        std::lock_guard<std::mutex> g(cerrojo);
        auto& p = cupos[variable];
        if (!p) p = std::make_unique<Cupo>(cuantos);  // a pool keeps its first size
        c = p.get();
    }
    // The map's lock is already released here; the pool guards its count with its own mutex.
    if (c->tomar()) return c;
    // A full pool gives the same answer as a switch that is off.
    return std::monostate{};
}

}  // namespace vion::pasada
