// The faces of the quality series, measured only for the frames a scene's selection can pick.
//
// Phase 2 reads a scene's face counts at the frames its selection picks, and a pick depends on where the scene ends,
// which the read learns only at the next cut. A frame therefore waits (its grey 320 x 180 picture in memory) until
// no end the scene could still have would pick it: a scene at least d seconds long samples at a rate F of
// motion_n / d written with three decimals, between 3 - 1/d and 3 per second, so a frame can only be picked if it
// is the last one of its tick for one of those rates. Once a scene is closed its picks are exact and measured.
#include <condition_variable>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include <opencv2/core.hpp>

#include "analysis/pasada.h"
#include "analysis/rushscan/interno.h"
#include "layers/cortes.h"

namespace vion::rushscan {

namespace {

// Scene lengths below this may sample faster than 3 per second (at least 4 samples): every frame stays.
constexpr double CORTA_S = 4.0 / 3.0 + 0.01;
// Past this the sample count stops growing (6000 at most) and the rate can be anything below 3.
constexpr double LARGA_S = 1999.0;
// Frames between two passes over the waiting frames.
constexpr std::int64_t CADA = 8;

}  // namespace

struct CarasPendientes::Estado {
    SerieCalidad* serie = nullptr;
    double fps = 0.0;          // the series' rate (its selections use it)
    double fps_escenas = 0.0;  // the detector's rate (scene bounds are frame / this)
    double duracion_meta = 0.0;
    std::size_t tope = 0;

    struct Escena {
        double inicio, fin;
        std::int64_t primer;  // its first frame
    };
    std::int64_t c0 = 0;  // the open scene's first frame
    bool hubo_corte = false;
    std::deque<Escena> cerradas;  // closed scenes whose picks may still need frames to come
    std::optional<std::set<std::int64_t>> sin_cortes;  // the picks of the whole-clip scene a read without cuts gets

    struct Espera {
        cv::Mat g;
        std::int64_t ultimo;  // the last frame that repeats this one
    };
    std::map<std::int64_t, Espera> espera;  // by its first frame
    std::vector<std::int64_t> raiz;         // per frame: the first of its run of repeats
    std::size_t bytes = 0;
    std::int64_t n = 0;
    std::set<std::int64_t> pedidas;
    std::int64_t perdidas = 0;

    std::mutex m;
    std::condition_variable cv;
    int en_curso = 0;
    std::map<std::int64_t, std::int64_t> hechas;

    static void medir(const std::shared_ptr<Estado>& e, std::int64_t r, cv::Mat g) {
        {
            std::lock_guard l(e->m);
            ++e->en_curso;
        }
        pasada::encargar([e, r, g = std::move(g)] {
            std::int64_t c = -1;
            try {
                c = static_cast<std::int64_t>(detectar_caras(g).size());
            } catch (const std::exception& ex) {
                detail::depurar(std::string("rushscan: caras: ") + ex.what());
            }
            std::lock_guard l(e->m);
            if (c >= 0) e->hechas[r] = c;
            --e->en_curso;
            e->cv.notify_all();
        });
    }

    void pedir(const std::shared_ptr<Estado>& self, std::int64_t i) {
        if (i < 0 || i >= static_cast<std::int64_t>(raiz.size())) return;
        const std::int64_t r = raiz[static_cast<std::size_t>(i)];
        if (!pedidas.insert(r).second) return;
        auto it = espera.find(r);
        if (it == espera.end()) {
            ++perdidas;
            return;
        }
        bytes -= it->second.g.total();
        cv::Mat g = std::move(it->second.g);
        espera.erase(it);
        medir(self, r, std::move(g));
    }

    // Measures a closed scene's picks once they can no longer change; whether it is done.
    bool cerrar(const std::shared_ptr<Estado>& self, const Escena& s, bool final) {
        const Seleccion sel = _seleccionar(fps, s.inicio, s.fin, n, true);
        if (sel.abierta && !final) return false;
        for (std::int64_t i : sel.idx) pedir(self, i);
        return true;
    }

    bool candidata(std::int64_t x) const {
        if (sin_cortes && sin_cortes->count(x)) return true;
        // The open scene ends at a later cut (at the frame being detected or after, never within 15 frames of its
        // start) or at the end of the read.
        const std::int64_t c1 = std::max(n - 1, c0 + cortes::MIN_ESCENA);
        const double inicio = static_cast<double>(c0) / fps_escenas;
        const double d = static_cast<double>(c1) / fps_escenas - inicio - 1e-9;
        if (d < CORTA_S || d >= LARGA_S) return true;
        const auto fmin = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(1000.0 * (3.0 - 1.0 / d))) - 2);
        for (std::int64_t f = fmin; f <= 3000; ++f)
            if (_fin_de_tick(fps, inicio, x, f)) return true;
        return false;
    }

    void podar() {
        const std::int64_t desde = cerradas.empty() ? c0 : cerradas.front().primer;
        for (auto it = espera.begin(); it != espera.end();) {
            bool queda = it->second.ultimo >= desde;
            // While a closed scene may still pick frames of the open one, every frame stays.
            if (queda && cerradas.empty()) {
                queda = false;
                for (std::int64_t x = std::max(it->first, c0); x <= it->second.ultimo && !queda; ++x) queda = candidata(x);
            }
            if (queda) {
                ++it;
            } else {
                bytes -= it->second.g.total();
                it = espera.erase(it);
            }
        }
    }
};

CarasPendientes::CarasPendientes(SerieCalidad& serie, double fps_escenas, double duracion_meta, std::size_t tope_bytes)
    : e_(std::make_shared<Estado>()) {
    e_->serie = &serie;
    e_->fps = serie.fps;
    e_->fps_escenas = fps_escenas > 0 ? fps_escenas : 25.0;
    e_->duracion_meta = duracion_meta;
    e_->tope = tope_bytes;
    // A read without any cut becomes one scene from 0 to the clip's stated duration.
    const Seleccion s =
        _seleccionar(e_->fps, 0.0, duracion_meta, std::numeric_limits<std::int64_t>::max() / 4, true);
    e_->sin_cortes.emplace(s.idx.begin(), s.idx.end());
}

CarasPendientes::~CarasPendientes() {
    std::unique_lock l(e_->m);
    e_->cv.wait(l, [&] { return e_->en_curso == 0; });
}

void CarasPendientes::corte(std::int64_t c) {
    Estado& e = *e_;
    if (c <= e.c0) return;
    e.cerradas.push_back({static_cast<double>(e.c0) / e.fps_escenas, static_cast<double>(c) / e.fps_escenas, e.c0});
    e.c0 = c;
    e.hubo_corte = true;
    e.sin_cortes.reset();
}

void CarasPendientes::cuadro(const cv::Mat& g, bool repetido) {
    Estado& e = *e_;
    const std::int64_t i = e.n++;
    const std::int64_t r = repetido && i > 0 ? e.raiz.back() : i;
    e.raiz.push_back(r);
    if (!e.pedidas.count(r)) {
        auto it = e.espera.find(r);
        if (it != e.espera.end()) {
            it->second.ultimo = i;
        } else {
            // A repeat whose first frame was let go comes back with its own (identical) picture.
            e.espera[r] = {g.clone(), i};
            e.bytes += g.total();
        }
    }
    // Until a cut comes the clip is one scene whose picks are known (most event footage has no cut): they are
    // measured as they come rather than all after the read; a later cut leaves a few measured for nothing.
    if (e.sin_cortes && e.sin_cortes->count(i)) e.pedir(e_, i);
    while (!e.cerradas.empty() && e.cerrar(e_, e.cerradas.front(), false)) e.cerradas.pop_front();
    if (e.n % CADA == 0) e.podar();
    while (e.bytes > e.tope && !e.espera.empty()) e.pedir(e_, e.espera.begin()->first);
}

void CarasPendientes::terminar() {
    Estado& e = *e_;
    if (e.hubo_corte)
        e.cerradas.push_back({static_cast<double>(e.c0) / e.fps_escenas, static_cast<double>(e.n) / e.fps_escenas, e.c0});
    else
        e.cerradas.push_back({0.0, e.duracion_meta, 0});
    for (const auto& s : e.cerradas) e.cerrar(e_, s, true);
    e.cerradas.clear();
    e.espera.clear();
    e.bytes = 0;
    std::unique_lock l(e.m);
    e.cv.wait(l, [&] { return e.en_curso == 0; });
    auto& caras = e.serie->caras;
    for (std::size_t i = 0; i < caras.size() && i < e.raiz.size(); ++i) {
        auto it = e.hechas.find(e.raiz[i]);
        caras[i] = it == e.hechas.end() ? -1 : it->second;
    }
    if (e.perdidas > 0)
        detail::depurar("rushscan: caras: " + std::to_string(e.perdidas) + " cuadros elegidos ya no estaban");
}

std::int64_t CarasPendientes::medidas() const {
    std::lock_guard l(e_->m);
    return static_cast<std::int64_t>(e_->hechas.size());
}

std::int64_t CarasPendientes::pedidas() const { return static_cast<std::int64_t>(e_->pedidas.size()) - e_->perdidas; }

}  // namespace vion::rushscan
