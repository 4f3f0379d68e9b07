// The camera clips over a recording: which overlap it, their audio read once per stage, which can be measured on
// their own, and the recording's jumps from the clips measured in runs.
#include <algorithm>
#include <cmath>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"

namespace vion::soundbench {

using herramientas::Valor;

std::vector<Cubre> clips_que_cubren(double epoch, double duracion_s, const std::vector<ClipEnReloj>& clips,
                                    double minimo_solape_s) {
    const double minimo = std::min(minimo_solape_s, std::max(1.0, FRACCION_ENTREVISTA * duracion_s));
    const bool corto = duracion_s <= MAX_ARCHIVO_UNICO_S;
    const double fin = epoch + duracion_s;
    std::vector<Cubre> out;
    for (const auto& c : clips) {
        if (!c.t0 || !c.dur || *c.dur == 0.0) continue;
        const double solape = std::min(fin, *c.t0 + *c.dur) - std::max(epoch, *c.t0);
        if (solape >= minimo || (corto && solape >= std::max(MIN_CLIP_PROPIO_S, FRACCION_ENTREVISTA * *c.dur)))
            out.push_back({c.clip, *c.t0, solape, *c.dur});
    }
    std::stable_sort(out.begin(), out.end(), [](const Cubre& a, const Cubre& b) { return a.solape > b.solape; });
    return out;
}

std::shared_ptr<const std::vector<float>> CacheCamaras::leer(const std::string& clip, int fs) {
    {
        std::lock_guard l(cerrojo_);
        for (auto it = entradas_.begin(); it != entradas_.end(); ++it)
            if (it->clip == clip && it->fs == fs) {
                entradas_.splice(entradas_.end(), entradas_, it);
                return entradas_.back().a;
            }
    }
    // Decoded outside the lock: another clip may be read meanwhile.
    auto leido = pcm(clip, 0.0, std::nullopt, fs);
    std::shared_ptr<const std::vector<float>> a =
        leido ? std::make_shared<const std::vector<float>>(std::move(*leido)) : nullptr;
    std::lock_guard l(cerrojo_);
    for (auto it = entradas_.begin(); it != entradas_.end(); ++it)
        if (it->clip == clip && it->fs == fs) {
            entradas_.splice(entradas_.end(), entradas_, it);
            return entradas_.back().a;
        }
    entradas_.push_back({clip, fs, a});
    const auto bytes = [&] {
        std::int64_t n = 0;
        for (const auto& e : entradas_)
            if (e.a) n += static_cast<std::int64_t>(e.a->size() * sizeof(float));
        return n;
    };
    while (entradas_.size() > 1 && bytes() > max_bytes_) entradas_.pop_front();
    return a;
}

std::vector<std::pair<std::string, int>> CacheCamaras::claves() const {
    std::lock_guard l(cerrojo_);
    std::vector<std::pair<std::string, int>> out;
    for (const auto& e : entradas_) out.emplace_back(e.clip, e.fs);
    return out;
}

std::shared_ptr<const std::vector<float>> pcm_de_camara(const std::string& clip, int fs, CacheCamaras* cache) {
    if (cache) return cache->leer(clip, fs);
    auto a = pcm(clip, 0.0, std::nullopt, fs);
    return a ? std::make_shared<const std::vector<float>>(std::move(*a)) : nullptr;
}

bool _medible(double epoch, double dur_s, std::optional<double> t0, std::optional<double> dur) {
    if (!t0 || *t0 == 0.0 || !dur || *dur == 0.0 || *dur < MIN_CLIP_PROPIO_S) return false;
    const double solape = std::min(epoch + dur_s, *t0 + *dur) - std::max(epoch, *t0);
    return solape >= FRACCION_ENTREVISTA * *dur;
}

std::optional<std::pair<double, double>> _parte_medible(double epoch, double dur_s, std::optional<double> t0,
                                                        std::optional<double> dur) {
    if (!t0 || *t0 == 0.0 || !dur || *dur < MIN_CLIP_PROPIO_S || _medible(epoch, dur_s, t0, dur)) return std::nullopt;
    const double a = std::max(0.0, epoch - *t0), b = std::min(*dur, epoch + dur_s - *t0);
    if (b - a < MIN_CLIP_PROPIO_S) return std::nullopt;
    return std::pair{a, b};
}

Valor saltos_del_archivo(const Valor& por_clip) {
    std::vector<std::pair<double, double>> pares;
    if (por_clip.es_mapa())
        for (const auto& [clip, e] : por_clip.entradas()) {
            if (!e.es_mapa() || e.obtener("ok") != Valor(true)) continue;
            const Valor tramos = e.obtener("tramos");
            if (!tramos.es_lista()) continue;
            for (std::size_t i = 0; i + 1 < tramos.tamano(); ++i) {
                const Valor& x = tramos[i];
                const Valor& y = tramos[i + 1];
                if (!x.es_lista() || !y.es_lista() || x.tamano() < 3 || y.tamano() < 3) continue;
                const double hasta = x[1].numero_o(NAN), pos_x = x[2].numero_o(NAN), pos_y = y[2].numero_o(NAN);
                if (!std::isfinite(hasta) || !std::isfinite(pos_x) || !std::isfinite(pos_y)) continue;
                pares.emplace_back(hasta + pos_x, pos_x - pos_y);
            }
        }
    std::sort(pares.begin(), pares.end());
    Valor out = Valor::lista();
    double ultimo = 0.0;
    for (const auto& [t, d] : pares) {
        if (!out.vacio() && !(t - ultimo > TOL_MISMO_SALTO_S)) continue;
        ultimo = herramientas::redondear(t, 4);
        out.agregar(Valor::lista({ultimo, herramientas::redondear(d, 6)}));
    }
    return out;
}

}  // namespace vion::soundbench
