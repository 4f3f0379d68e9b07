// Curves measured on the frames the single read pass already decodes.
#include <cmath>
#include <opencv2/core.hpp>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "core/herramientas.h"

namespace vion::curvas {

namespace {
std::optional<int> op_de(int rot) {
    for (const auto& [r, op] : shotsense::ROT_OPS)
        if (r == rot) return op;
    return std::nullopt;
}

int cada_de(double paso) { return std::max<int>(1, static_cast<int>(herramientas::redondear(1.0 / paso))); }

const npz::Arreglo& entrada(const npz::Entradas& z, const std::string& k) {
    for (const auto& [n, a] : z)
        if (n == k) return a;
    throw std::out_of_range("volcado sin " + k);
}
}  // namespace

EnLaPasada::EnLaPasada(const std::string& video_file, double paso_, int rotacion, bool confiar_,
                       const std::optional<std::string>& personas_)
    : v(video_file), paso(paso_), rot(rotacion) {
    // The people stage joins the clip's own subfolder to this folder when it writes the views.
    if (personas_ && !personas_->empty()) personas = personas_;
    cada = cada_de(paso);
    double orientacion = 0.0;
    std::tie(idx, fps) = _indices(video_file, paso, &orientacion);
    confiar = confiar_;
    if (idx.size() < 2) {
        ok = false;
        vt = std::nullopt;
    } else if (confiar) {
        // The single read decodes without the container's rotation flag while the regular measure reads the
        // picture with it applied: a flagged clip's tap would store a curve lying on its side.
        ok = orientacion == 0.0 || !std::isfinite(orientacion);
        vt = std::nullopt;
    } else {
        std::tie(ok, vt) = _vt_como_la_curva(video_file, idx, fps);
    }
}

void EnLaPasada::cuadro(const cv::Mat& frame, double pos_msec, const cv::Mat& gris, const cv::Mat& vista) {
    std::int64_t i = n;
    n += 1;
    if (!ok || sig >= static_cast<std::int64_t>(idx.size())) return;
    if (i < idx.back() && herramientas::redondear(pos_msec / 1000.0 * fps) != i) {
        ok = false;
        return;
    }
    if (i != idx[static_cast<std::size_t>(sig)]) return;
    std::optional<int> op = op_de(rot);
    // The grid second's view (sig a multiple of cada, with `personas` and a view given).
    _vista_pasada(*this, sig, vista);
    cv::Mat g;
    if (!gris.empty()) {
        g = gris;
    } else if (op) {
        cv::Mat girado;
        cv::rotate(frame, girado, *op);
        g = shotsense::_gray_small(girado);
    } else {
        g = shotsense::_gray_small(frame);
    }
    while (sig < static_cast<std::int64_t>(idx.size()) && idx[static_cast<std::size_t>(sig)] == i) {
        med.agregar(g);
        sig += 1;
    }
}

npz::Entradas EnLaPasada::volcado() const {
    npz::Entradas z;
    z.emplace_back("version", npz::Arreglo::escalar<std::int64_t>(VERSION));
    z.emplace_back("paso", npz::Arreglo::escalar<double>(paso));
    z.emplace_back("rot", npz::Arreglo::escalar<std::int64_t>(rot));
    z.emplace_back("fps", npz::Arreglo::escalar<double>(fps));
    z.emplace_back("sig", npz::Arreglo::escalar<std::int64_t>(sig));
    std::vector<std::int32_t> i32(idx.begin(), idx.end());
    z.emplace_back("idx", npz::Arreglo::vector(std::move(i32)));
    for (std::size_t j = 0; j < MEDIDAS.size(); ++j)
        z.emplace_back("m_" + std::string(MEDIDAS[j]), npz::Arreglo::vector(med.m[j]));
    return z;
}

std::unique_ptr<EnLaPasada> EnLaPasada::de_volcado(const std::string& video_file, const npz::Entradas& z) {
    if (entrada(z, "version").i64() != VERSION) return nullptr;
    std::unique_ptr<EnLaPasada> r(new EnLaPasada());
    r->v = video_file;
    r->paso = entrada(z, "paso").f64();
    r->rot = static_cast<int>(entrada(z, "rot").i64());
    r->fps = entrada(z, "fps").f64();
    r->sig = entrada(z, "sig").i64();
    r->idx = entrada(z, "idx").como_i64();
    r->cada = cada_de(r->paso);
    r->n = r->sig;
    r->confiar = true;
    r->ok = true;
    for (std::size_t j = 0; j < MEDIDAS.size(); ++j) r->med.m[j] = entrada(z, "m_" + std::string(MEDIDAS[j])).como_f64();
    return r;
}

CurvaO EnLaPasada::curva() const {
    std::int64_t holgura = confiar ? 3 : 0;
    if (!ok || sig < static_cast<std::int64_t>(idx.size()) - holgura || shotsense::rotacion(v) != rot)
        return std::nullopt;
    Parte p;
    p.m = med.m;
    p.hechos = sig;
    return _curva(v, paso, fps, idx, {p});
}

}  // namespace vion::curvas
