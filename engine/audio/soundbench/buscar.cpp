// Finding camera clips in a recording by their sound alone: each clip's centre correlated against the whole file,
// chunk by chunk (one chunk and its spectrum in memory, shared by every clip), and a peak accepted only when the
// strict rule and the backup confirmation both agree.
#include <cmath>
#include <cstdint>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "layers/fft.h"

namespace vion::soundbench {

std::optional<Centro> centro_gcc(const std::vector<float>* a, int fs) {
    if (!a || a->size() < static_cast<std::size_t>(fs)) return std::nullopt;
    Centro c;
    c.ini = std::max(0.0, (static_cast<double>(a->size()) / fs - MAX_CLIP_GCC_S) / 2);
    const auto i0 = static_cast<std::size_t>(c.ini * fs);
    const auto i1 = std::min(a->size(), static_cast<std::size_t>((c.ini + MAX_CLIP_GCC_S) * fs));
    c.muestras.assign(a->begin() + static_cast<std::ptrdiff_t>(i0), a->begin() + static_cast<std::ptrdiff_t>(i1));
    return c;
}

std::map<std::string, PicoBuscado> buscar_en_archivo(
    const std::string& ruta, const std::vector<std::pair<std::string, std::optional<Centro>>>& centros, double largo,
    int fs, double trozo_s, const std::function<bool()>& seguir, herramientas::Valor* estado) {
    if (!(trozo_s > 0)) throw std::invalid_argument("buscar_en_archivo: trozo_s debe ser positivo");
    herramientas::Valor propio = herramientas::Valor::mapa();
    herramientas::Valor& e = estado && estado->es_mapa() ? *estado : propio;
    std::vector<const std::pair<std::string, std::optional<Centro>>*> con;
    for (const auto& c : centros)
        if (c.second) con.push_back(&c);
    std::map<std::string, PicoBuscado> out;
    e.poner("completo", true);
    if (con.empty()) return out;

    const double solape = MAX_CLIP_GCC_S + 60.0;
    for (double base = 0.0; base == 0.0 || base + solape < largo; base += trozo_s) {
        if (seguir && !seguir()) {
            e.poner("completo", false);
            return out;
        }
        const auto trozo = pcm(ruta, base, trozo_s + solape, fs);
        if (!trozo || trozo->size() < static_cast<std::size_t>(fs)) {
            // The loop only gets here while the recording should go on: a chunk that does not read is no whole search.
            e.poner("completo", false);
            return out;
        }
        const auto suave = _suavizar_bordes(std::span<const float>(*trozo), fs);
        std::size_t n = 1;
        while (n < trozo->size() + static_cast<std::size_t>(MAX_CLIP_GCC_S * fs)) n <<= 1;
        const auto B = fft::directa(std::span<const double>(suave), n);
        for (const auto* c : con) {
            if (seguir && !seguir()) {
                e.poner("completo", false);
                return out;
            }
            const auto [lag, nit] = ubicar(std::span<const float>(c->second->muestras), std::span<const float>(*trozo),
                                           fs, Banda{BANDA_GCC[0], BANDA_GCC[1]}, 1.0, B);
            auto it = out.find(c->first);
            const double antes = it == out.end() ? 0.0 : it->second.nitidez;
            if (nit > antes) out[c->first] = PicoBuscado{base + lag - c->second->ini, nit};
        }
    }
    return out;
}

std::optional<double> confirmar_por_sonido(std::span<const float> cam, std::span<const float> pro, double h, int fs,
                                           std::optional<double> tol_env) {
    const auto p = regla_estricta(cam, pro, h, fs, tol_env);
    if (!p || !respaldo(cam, pro, *p, fs)) return std::nullopt;
    return p;
}

}  // namespace vion::soundbench
