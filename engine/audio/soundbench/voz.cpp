// Voice samples and voice per second: the short envelope of a recording, its loudest span, the seconds where the
// voice-activity detector hears speech, and the span with the most of them.
#include <cmath>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

namespace {

BuscarVoz detector_propio() {
    return [](const float* a, std::size_t n, int fs) { return vad::buscar_voz(a, n, vad::Opciones{}, fs); };
}

// First index of the largest window sum of `m` values (the earliest wins a tie), by running sums in doubles.
template <class T>
std::size_t mejor_ventana(const std::vector<T>& v, std::size_t m) {
    std::vector<double> s(v.size() + 1, 0.0);
    for (std::size_t j = 0; j < v.size(); ++j) s[j + 1] = s[j] + static_cast<double>(v[j]);
    std::size_t mejor = 0;
    double maximo = -1.0;
    for (std::size_t i = 0; i + m <= v.size(); ++i) {
        const double e = s[i + m] - s[i];
        if (e > maximo) maximo = e, mejor = i;
    }
    return mejor;
}

}  // namespace

std::function<BuscarVoz()>& _cargar_detector() {
    static std::function<BuscarVoz()> f = detector_propio;
    return f;
}

Huella _huella(const std::string& ruta) {
    auto a = pcm(ruta, 0.0, std::nullopt, SR_HUELLA * 320);
    if (!a) return {};
    Huella h;
    const std::size_t n = a->size() / 320;
    if (n > 0) {
        std::vector<float> env(n);
        for (std::size_t i = 0; i < n; ++i) {
            double s = 0.0;
            for (std::size_t k = i * 320; k < (i + 1) * 320; ++k) s += static_cast<double>((*a)[k]) * (*a)[k];
            env[i] = static_cast<float>(std::sqrt(s / 320.0));
        }
        h.env = std::move(env);
    }
    h.muestras = std::move(a);
    return h;
}

std::pair<double, std::optional<double>> tramo_mas_fuerte(const std::vector<float>* env, double dur_s, int sr) {
    if (!env || env->empty()) return {0.0, std::nullopt};
    const double m = std::trunc(dur_s * sr);
    if (static_cast<double>(env->size()) <= m) return {0.0, std::nullopt};
    const std::size_t i = mejor_ventana(*env, static_cast<std::size_t>(std::max(0.0, m)));
    return {static_cast<double>(i) / sr, dur_s};
}

std::optional<std::vector<double>> voz_por_segundo(const std::vector<float>* a, int fs) {
    BuscarVoz buscar;
    try {
        const auto& cargar = _cargar_detector();
        if (cargar) buscar = cargar();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!buscar) return std::nullopt;
    if (!a || a->empty()) return std::nullopt;
    std::vector<double> voz(a->size() / static_cast<std::size_t>(fs) + 1, 0.0);
    for (const vad::Tramo& t : buscar(a->data(), a->size(), fs)) {
        const auto desde = static_cast<std::size_t>(std::max<std::int64_t>(0, t.start) / fs);
        const auto hasta = static_cast<std::size_t>(std::max<std::int64_t>(0, t.end) / fs);
        for (std::size_t s = desde; s <= hasta && s < voz.size(); ++s) voz[s] = 1.0;
    }
    return voz;
}

std::optional<std::vector<double>> voz_por_segundo_archivo(const std::string& ruta, double dur_s, double tramo_s,
                                                           int fs) {
    std::vector<double> todo;
    bool alguna = false;
    const double fin = std::max(dur_s, 1e-9);
    const auto por_pieza = static_cast<std::size_t>(tramo_s);
    for (std::int64_t k = 0; static_cast<double>(k) * tramo_s < fin; ++k) {
        const auto a = pcm(ruta, static_cast<double>(k) * tramo_s, tramo_s, fs);
        if (!a) return std::nullopt;
        auto voz = voz_por_segundo(&*a, fs);
        if (!voz) return std::nullopt;
        if (voz->size() > por_pieza) voz->resize(por_pieza);
        todo.insert(todo.end(), voz->begin(), voz->end());
        alguna = true;
    }
    if (!alguna) return std::nullopt;
    const auto largo = static_cast<std::size_t>(std::max(0.0, std::trunc(dur_s))) + 1;
    if (todo.size() > largo) todo.resize(largo);
    return todo;
}

std::optional<std::pair<double, double>> tramo_con_mas_voz(const std::vector<float>* a, double dur_s, int fs,
                                                           const std::optional<std::vector<double>>& voz_dada) {
    const auto m = static_cast<std::size_t>(std::max(0.0, std::trunc(dur_s)));
    const std::optional<std::vector<double>> voz = voz_dada ? voz_dada : voz_por_segundo(a, fs);
    if (!voz || voz->size() <= m) return std::nullopt;
    return std::pair<double, double>{static_cast<double>(mejor_ventana(*voz, m)), dur_s};
}

}  // namespace vion::soundbench
