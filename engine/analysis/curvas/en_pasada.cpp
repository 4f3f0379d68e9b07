// Curves measured on the frames the single read pass already decodes.
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <utility>
#include <map>
#include <mutex>
#include <opencv2/core.hpp>

#include "analysis/curvas.h"
#include "analysis/pasada.h"
#include "analysis/shotsense.h"
#include "core/herramientas.h"

namespace vion::curvas {

namespace {
std::optional<int> op_de(int rot) {
    for (const auto& [r, op] : shotsense::ROT_OPS)
        if (r == rot) return op;
    return std::nullopt;
}

// People views of one clip made at once, at most.
constexpr int VISTAS_EN_VUELO = 4;

int cada_de(double paso) { return std::max<int>(1, static_cast<int>(herramientas::redondear(1.0 / paso))); }

const npz::Arreglo& entrada(const npz::Entradas& z, const std::string& k) {
    for (const auto& [n, a] : z)
        if (n == k) return a;
    throw std::out_of_range("volcado sin " + k);
}
}  // namespace

// The grid samples handed to the read pass's workers, measured side by side and added to `med` in order, and the
// people views, made and written there too.
struct EnLaPasada::Cola {
    std::mutex m;
    std::condition_variable cv;
    int pendientes = 0;                                          // handed over, not yet in
    std::map<std::int64_t, std::optional<Medidas::Fila>> llegadas;  // in early (none: its measure failed)
    std::int64_t puestas = 0;                                    // added to `med`
    bool fallo = false;  // a measure failed: no curve from this tap
    int vistas = 0;      // views being made or written: each holds its read's small frames until then
    std::exception_ptr fallo_vista;  // reaches the reading thread at the next view

    // The reading thread's own: the last LAG thumbnails handed over and how many were.
    std::deque<cv::Mat> previos;
    std::int64_t dadas = 0;
};

EnLaPasada::~EnLaPasada() { esperar(); }

bool EnLaPasada::quiere_vista() const {
    return ok && personas && !personas->empty() && sig < static_cast<std::int64_t>(idx.size()) &&
           idx[static_cast<std::size_t>(sig)] == n && sig % std::max(1, cada) == 0;
}

void EnLaPasada::esperar() const {
    if (!cola_) return;
    std::unique_lock l(cola_->m);
    cola_->cv.wait(l, [&] { return cola_->pendientes == 0 && cola_->vistas == 0; });
}

void EnLaPasada::fin_de_archivo(std::int64_t cuadros) {
    while (!idx.empty() && idx.back() >= cuadros) idx.pop_back();
}

void EnLaPasada::terminar() {
    esperar();
    if (cola_) {
        std::lock_guard l(cola_->m);
        fallida_ = cola_->fallo;
    }
    cola_.reset();
    adelantar = nullptr;
    // Kept to the curves stage for every clip of a card: no room left over from the lists' growth.
    for (auto& l : med.m) l.shrink_to_fit();
    idx.shrink_to_fit();
}

EnLaPasada::EnLaPasada(const std::string& video_file, double paso_, int rotacion, bool confiar_,
                       const std::optional<std::string>& personas_, const std::optional<pasada::ComoCaptura>& captura)
    : v(video_file), paso(paso_), rot(rotacion) {
    // The people stage joins the clip's own subfolder to this folder when it writes the views.
    if (personas_ && !personas_->empty()) personas = personas_;
    cada = cada_de(paso);
    double orientacion = 0.0;
    if (captura) {
        std::tie(idx, fps) = _indices_de(paso, captura->fps, static_cast<double>(captura->cuadros));
        orientacion = captura->orientacion;
    } else {
        std::tie(idx, fps) = _indices(video_file, paso, &orientacion);
    }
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
    std::function<cv::Mat()> hacer;
    // The caller may reuse its buffer once this returns.
    if (!vista.empty() && quiere_vista()) hacer = [v = vista.clone()] { return v; };
    cuadro(frame, pos_msec, gris, std::move(hacer));
}

void EnLaPasada::cuadro(const cv::Mat& frame, double pos_msec, const cv::Mat& gris, std::function<cv::Mat()> vista) {
    std::int64_t i = n;
    n += 1;
    if (!ok || sig >= static_cast<std::int64_t>(idx.size())) return;
    if (i < idx.back() && herramientas::redondear(pos_msec / 1000.0 * fps) != i) {
        ok = false;
        return;
    }
    if (i != idx[static_cast<std::size_t>(sig)]) return;
    if (!cola_) cola_ = std::make_shared<Cola>();
    Cola& c = *cola_;
    // The grid second's view (sig a multiple of cada, with `personas` and a view given), written as the read goes
    // on: the people stage reads the clip's views as soon as its read ends, which waits for them.
    if (vista && personas && !personas->empty() && sig % std::max(1, cada) == 0) {
        {
            std::unique_lock l(c.m);
            c.cv.wait(l, [&] { return c.vistas < VISTAS_EN_VUELO; });
            if (c.fallo_vista) std::rethrow_exception(std::exchange(c.fallo_vista, nullptr));
            ++c.vistas;
        }
        pasada::encargar([this, cola = cola_, k = sig, hacer = std::move(vista)]() mutable {
            std::exception_ptr e;
            try {
                _vista_pasada(*this, k, hacer());
            } catch (...) {
                e = std::current_exception();
            }
            hacer = nullptr;
            std::lock_guard l(cola->m);
            if (e && !cola->fallo_vista) cola->fallo_vista = e;
            --cola->vistas;
            cola->cv.notify_all();
        });
    }
    std::optional<int> op = op_de(rot);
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
    // The caller may reuse its buffer for the next frame.
    if (g.data == gris.data || g.data == frame.data) g = g.clone();
    while (sig < static_cast<std::int64_t>(idx.size()) && idx[static_cast<std::size_t>(sig)] == i) {
        sig += 1;
        // Each measure looks at the samples before it: it gets them here, and its row goes in after theirs.
        const std::int64_t j = c.dadas++;
        cv::Mat previo = j >= 1 ? c.previos.back() : cv::Mat();
        cv::Mat lag = j >= LAG ? c.previos[c.previos.size() - LAG] : cv::Mat();
        c.previos.push_back(g);
        if (c.previos.size() > static_cast<std::size_t>(LAG)) c.previos.pop_front();
        {
            std::lock_guard l(c.m);
            ++c.pendientes;
        }
        pasada::encargar([this, cola = cola_, j, g, previo, lag] {
            std::optional<Medidas::Fila> f;
            try {
                f = Medidas::medir(g, previo.empty() ? nullptr : &previo, lag.empty() ? nullptr : &lag);
            } catch (const std::exception&) {
            }
            std::lock_guard l(cola->m);
            if (!f) cola->fallo = true;
            cola->llegadas.emplace(j, std::move(f));
            for (auto it = cola->llegadas.find(cola->puestas); it != cola->llegadas.end();
                 it = cola->llegadas.find(cola->puestas)) {
                if (it->second) med.poner(*it->second);
                cola->llegadas.erase(it);
                ++cola->puestas;
            }
            --cola->pendientes;
            cola->cv.notify_all();
        });
    }
}

npz::Entradas EnLaPasada::volcado() const {
    esperar();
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
    esperar();
    if (fallida_) return std::nullopt;
    if (cola_) {
        std::lock_guard l(cola_->m);
        if (cola_->fallo) return std::nullopt;
    }
    std::int64_t holgura = confiar ? 3 : 0;
    if (!ok || sig < static_cast<std::int64_t>(idx.size()) - holgura || shotsense::rotacion(v) != rot)
        return std::nullopt;
    Parte p;
    p.m = med.m;
    p.hechos = sig;
    return _curva(v, paso, fps, idx, {p});
}

}  // namespace vion::curvas
