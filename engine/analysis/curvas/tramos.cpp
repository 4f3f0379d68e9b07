// Long clips measured in spans on the driver's pool; the joined spans give the whole read's curve.
#include <cmath>

#include "analysis/curvas.h"
#include "analysis/curvas/cola.h"
#include "analysis/shotsense.h"

namespace vion::curvas {

using detail::Reloj;
using detail::Tarea;

// Long means more grid points than two minimum spans. With TANDAS_TRAMO 4 and TANDA 64 that is
// over 512 points. paso must be above zero.
bool _largo(const std::string& video_file, double paso) {
    return _duracion_s(video_file) / paso > 2.0 * TANDAS_TRAMO * TANDA;
}

// Aims at about three spans per worker, rounding up to whole batches. For 100 batches and n = 4, d
// is 12 and (100 + 11) / 12 gives 9 batches, unless TANDAS_TRAMO is larger. An n below 1 counts as
// 1.
std::int64_t _largo_tramo(std::int64_t tandas, int n) {
    std::int64_t d = 3 * static_cast<std::int64_t>(std::max(1, n));
    return std::max<std::int64_t>(TANDAS_TRAMO, (tandas + d - 1) / d) * TANDA;
}

// Sets the clip's VT_ARCHIVO mark before reading, so a mark left by another task can't change how
// this span is decoded, and returns the resulting mark in r.vt for the join.
Parte _tramo(const std::string& video_file, const Indices& idx, double fps, std::int64_t desde, std::int64_t hasta,
             std::optional<bool> vt) {
    if (vt)
        shotsense::VT_ARCHIVO.poner(video_file, *vt);
    else
        shotsense::VT_ARCHIVO.quitar(video_file);
    Parte r = _medir_tandas(video_file, idx, fps, desde, hasta);
    r.vt = shotsense::VT_ARCHIVO.buscar(video_file);
    return r;
}

namespace {
// Exact comparison, with no tolerance. Size and type are checked first because cv::norm raises an
// error on images that differ in them.
bool iguales(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size() || a[i].type() != b[i].type()) return false;
        if (!a[i].empty() && cv::norm(a[i], b[i], cv::NORM_INF) != 0.0) return false;
    }
    return true;
}

// A timeout or a broken pool affects the whole sequence; other errors belong to one clip.
bool corta_la_secuencia(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const TiempoAgotado&) {
        return true;
    } catch (const PoolRoto&) {
        return true;
    } catch (...) {
        return false;
    }
}
}  // namespace

struct Repartidas::Impl {
    struct Tramo {
        std::int64_t desde = 0, hasta = 0;
        std::optional<bool> vt;
        std::shared_ptr<Tarea<Parte>> tarea;
    };
    struct Video {
        std::string v;
        // Shared with the queued tasks, which keep the grid alive for as long as they need it.
        std::shared_ptr<const Indices> idx;
        double fps = 30.0;
        // End of the first piece. It stays 0 for a clip with fewer than two grid points, which
        // gets no task.
        std::int64_t fin0 = 0;
        std::shared_ptr<Tarea<Parte>> primera;
        std::exception_ptr error;
        std::optional<Parte> r0;
        std::vector<Tramo> tramos;
    };

    detail::Cola& ex;
    std::vector<std::string> videos;
    double paso;
    int n;
    double limite;
    std::optional<bool> solo;
    bool empezado = false;
    Reloj::time_point plazo;
    std::vector<Video> vs;
    std::size_t pos = 0;

    Impl(detail::Cola& e, std::vector<std::string> v, double p, int nn, double l, std::optional<bool> s)
        : ex(e), videos(std::move(v)), paso(p), n(nn), limite(l), solo(s) {}

    // The closure copies locals and captures neither x nor this, so a queued task doesn't depend
    // on the Video it came from.
    std::shared_ptr<Tarea<Parte>> enviar(const Video& x, std::int64_t desde, std::int64_t hasta,
                                         std::optional<bool> vt) {
        auto idx = x.idx;
        std::string v = x.v;
        double fps = x.fps;
        return ex.enviar<Parte>([=] { return _tramo(v, *idx, fps, desde, hasta, vt); });
    }

    void empezar() {
        empezado = true;
        // One deadline shared by all the waits, counted from the first call to siguiente and not
        // renewed per clip.
        plazo = Reloj::now() + std::chrono::duration_cast<Reloj::duration>(
                                   std::chrono::duration<double>(std::max(0.0, limite)));
        if (!solo) solo = videos.size() == 1;
        std::int64_t total = 0;
        for (const auto& v : videos) {
            Video x;
            x.v = v;
            auto [idx, fps] = _indices(v, paso);
            x.idx = std::make_shared<const Indices>(std::move(idx));
            x.fps = fps;
            total += (static_cast<std::int64_t>(x.idx->size()) + TANDA - 1) / TANDA;
            vs.push_back(std::move(x));
        }
        std::int64_t c = _largo_tramo(total, n);
        for (auto& x : vs) {
            std::int64_t N = static_cast<std::int64_t>(x.idx->size());
            if (N < 2) continue;
            // A long clip first sends a single batch, whose VT mark then seeds its remaining
            // spans. A shorter one is sent whole and gets no spans.
            x.fin0 = N > 2 * TANDAS_TRAMO * TANDA ? TANDA : N;
            std::optional<bool> vt;
            if (*solo) vt = shotsense::VT_ARCHIVO.buscar(x.v);
            x.primera = enviar(x, 0, x.fin0, vt);
        }
        // A second pass, so the first pieces of all the clips are queued before any wait begins.
        for (auto& x : vs) {
            if (!x.primera) continue;
            try {
                x.r0 = x.primera->obtener(plazo);
            } catch (...) {
                std::exception_ptr e = std::current_exception();
                if (corta_la_secuencia(e)) throw;
                // Kept until dar reaches this clip, so the failure is reported in its turn and the
                // others go on.
                x.error = e;
                continue;
            }
            std::int64_t N = static_cast<std::int64_t>(x.idx->size());
            // With N = 1000, fin0 = 64 and c = 256 the spans are 64-320, 320-576, 576-832 and
            // 832-1000, each end excluded.
            for (std::int64_t s = x.fin0; s < N; s += c) {
                Impl::Tramo t{s, std::min(s + c, N), x.r0->vt, nullptr};
                t.tarea = enviar(x, t.desde, t.hasta, t.vt);
                x.tramos.push_back(std::move(t));
            }
        }
    }

    // Joins the clip's parts in order, stopping at the first one that was cut short, since what
    // lies beyond it has no continuous predecessor.
    CurvaO armar(Video& x) {
        std::vector<Parte> partes{*x.r0};
        std::size_t k = 0;
        while (!partes.back().cortado && k < x.tramos.size()) {
            // A whole read that had turned its mark to false would have kept it for the rest, so
            // this span and the later ones are sent again with false. The resent spans carry
            // false, so the retry can't repeat for them.
            if (partes.back().vt == false && x.tramos[k].vt != false) {
                for (std::size_t j = k; j < x.tramos.size(); ++j) {
                    x.tramos[j].tarea->cancelar();
                    x.tramos[j].vt = false;
                    x.tramos[j].tarea = enviar(x, x.tramos[j].desde, x.tramos[j].hasta, false);
                }
                continue;
            }
            Parte r = x.tramos[k].tarea->obtener(plazo);
            // The span's warm-up tail must match, pixel for pixel, the tail where the previous
            // part ended. Otherwise the joined values could differ from a whole read, and dar
            // measures the clip again in one go.
            if (!iguales(r.entrada, partes.back().salida)) throw Distinto();
            partes.push_back(std::move(r));
            ++k;
        }
        // With a single clip, the final mark goes back to the registry, as a direct read would
        // leave it.
        if (*solo) {
            if (partes.back().vt)
                shotsense::VT_ARCHIVO.poner(x.v, *partes.back().vt);
            else
                shotsense::VT_ARCHIVO.quitar(x.v);
        }
        return _curva(x.v, paso, x.fps, *x.idx, partes);
    }

    // Gives an empty curve for a clip that is too short or failed. Timeouts, a broken pool and
    // stop requests pass through to the caller.
    std::pair<std::string, CurvaO> dar(Video& x) {
        if (!x.primera) return {x.v, std::nullopt};
        if (x.error) {
            try {
                std::rethrow_exception(x.error);
            } catch (const std::exception& e) {
                _avisar_error(x.v, e);
            }
            return {x.v, std::nullopt};
        }
        try {
            return {x.v, armar(x)};
        } catch (const Distinto&) {
            return {x.v, _medir_seguro(x.v, paso)};
        } catch (const TiempoAgotado&) {
            throw;
        } catch (const PoolRoto&) {
            throw;
        } catch (const Parado&) {
            throw;
        } catch (const herramientas::SalidaPedida&) {
            throw;
        } catch (const std::exception& e) {
            _avisar_error(x.v, e);
            return {x.v, std::nullopt};
        }
    }
};

Repartidas::Repartidas(detail::Cola& ex, std::vector<std::string> videos, double paso, int n, double limite,
                       std::optional<bool> solo)
    : impl_(std::make_unique<Impl>(ex, std::move(videos), paso, n, limite, solo)) {}

Repartidas::~Repartidas() = default;

// The first call queues the work and waits for the first pieces; later calls return clips in input
// order, and nullopt marks the end. pos advances before dar, so a clip that throws isn't tried
// again.
std::optional<std::pair<std::string, CurvaO>> Repartidas::siguiente() {
    if (!impl_->empezado) impl_->empezar();
    if (impl_->pos >= impl_->vs.size()) return std::nullopt;
    auto& x = impl_->vs[impl_->pos++];
    auto r = impl_->dar(x);
    // Drops the results to free memory but keeps each span's limits, which cortes still reports.
    for (auto& t : x.tramos) t.tarea.reset();
    x.primera.reset();
    x.r0.reset();
    return r;
}

// Empty until siguiente has been called; a clip with no task contributes an empty list.
std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> Repartidas::cortes() const {
    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> r;
    for (const auto& x : impl_->vs) {
        std::vector<std::pair<std::int64_t, std::int64_t>> c;
        if (x.fin0 > 0) c.emplace_back(0, x.fin0);
        for (const auto& t : x.tramos) c.emplace_back(t.desde, t.hasta);
        r.push_back(std::move(c));
    }
    return r;
}

}  // namespace vion::curvas
