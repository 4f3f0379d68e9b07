// Voice samples and voice per second: the short envelope of a recording, its loudest span, the seconds where the
// voice-activity detector hears speech, and the span with the most of them.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <map>
#include <mutex>

#include "audio/soundbench/interno.h"
#include "core/config.h"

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

// A file over this size may be longer than one stretch of the listening (20 minutes at 128 kb/s, about the least
// a recorder writes).
constexpr std::int64_t BYTES_PARA_TRAMOS = 19'200'000;

// The envelopes _huella made, by file, with the size and modification time they were read at: 50 values a second,
// some 1.4 MB for two hours.
struct EnvolventeLeida {
    std::int64_t tamano = 0, cambio_ns = 0;
    std::optional<std::vector<float>> env;
};
std::mutex cerrojo_envolventes;
std::map<std::string, EnvolventeLeida>& envolventes() {
    static std::map<std::string, EnvolventeLeida> m;
    return m;
}

// The size and modification time of a file, none when it cannot be read.
std::optional<std::pair<std::int64_t, std::int64_t>> marca_de(const std::string& ruta) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>{static_cast<std::int64_t>(st.st_size),
                                                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                                                     st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<std::vector<float>> envolvente_de_archivo(const std::string& ruta) {
    if (const auto marca = marca_de(ruta)) {
        std::lock_guard<std::mutex> l(cerrojo_envolventes);
        const auto it = envolventes().find(ruta);
        if (it != envolventes().end() && it->second.tamano == marca->first && it->second.cambio_ns == marca->second)
            return it->second.env;
    }
    return _huella(ruta).env;
}

std::function<BuscarVoz()>& _cargar_detector() {
    static std::function<BuscarVoz()> f = detector_propio;
    return f;
}

namespace {

void guardar_envolvente(const std::string& ruta, const std::optional<std::pair<std::int64_t, std::int64_t>>& marca,
                        const std::optional<std::vector<float>>& env) {
    if (!marca || marca != marca_de(ruta)) return;
    std::lock_guard<std::mutex> l(cerrojo_envolventes);
    envolventes()[ruta] = EnvolventeLeida{marca->first, marca->second, env};
}

}  // namespace

Huella _huella(const std::string& ruta, bool con_voz) {
    // The envelope and the features as the decoder's output arrives, a stretch at a time: hours of a recording are
    // never held whole, only their 50 values a second.
    constexpr std::size_t CUADRO = 320;
    constexpr int fs = SR_HUELLA * static_cast<int>(CUADRO);
    constexpr auto lleno = static_cast<std::size_t>(TRAMO_HUELLA_S * fs);
    const auto por_tramo = static_cast<std::size_t>(TRAMO_HUELLA_S);
    // Taken before the read: a file changed while it is read is never kept as read.
    const auto marca = marca_de(ruta);
    // One stretch decoded and measured on a thread of its own: its envelope, and the voice of its samples (never a
    // second decode of hours). A stretch the envelope finds silent is not heard for voice.
    struct Tramo {
        std::optional<std::vector<float>> a;
        std::vector<float> env;
        std::vector<double> env_d;
        std::optional<std::vector<double>> voz;
        bool sin_detector = false;
    };
    const auto medir = [&ruta, por_tramo, con_voz](std::int64_t k) {
        Tramo t;
        t.a = pcm(ruta, static_cast<double>(k) * TRAMO_HUELLA_S, TRAMO_HUELLA_S, fs);
        if (!t.a) return t;
        const std::vector<float>& a = *t.a;
        const std::size_t n = a.size() / CUADRO;
        t.env.reserve(n);
        t.env_d.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            double s = 0.0;
            for (std::size_t j = i * CUADRO; j < (i + 1) * CUADRO; ++j) s += static_cast<double>(a[j]) * a[j];
            t.env.push_back(static_cast<float>(std::sqrt(s / static_cast<double>(CUADRO))));
            t.env_d.push_back(std::sqrt(s / static_cast<double>(CUADRO)));
        }
        // A recording within one stretch keeps its samples, and its voice is measured on them by the caller.
        if (!con_voz || (k == 0 && a.size() < lleno)) return t;
        t.voz.emplace(por_tramo, 0.0);
        if (std::any_of(t.env.begin(), t.env.end(), [](float x) { return x > 0.0001f; })) {
            if (auto d = voz_por_segundo(&a, FS)) {
                d->resize(por_tramo, 0.0);
                t.voz = std::move(*d);
            } else {
                t.sin_detector = true;
            }
        }
        return t;
    };
    // A file large enough to hold more than a stretch has its first stretches decoded side by side from the start
    // (past the end of a shorter one a decoder gives nothing at once); any other's next ones once its first stretch
    // comes out whole. The stretches are still taken in their order, each some 77 MB at 16 kHz while in flight;
    // more than three at once decode each the slower and hold more, for no less time on two hours.
    const auto en_vuelo = static_cast<std::size_t>(std::clamp(config::trabajadores(0.1), 2, 3));
    std::deque<std::future<Tramo>> siguientes;
    std::int64_t pedidos = 0;
    const auto pedir = [&] {
        while (siguientes.size() < en_vuelo) siguientes.push_back(std::async(std::launch::async, medir, pedidos++));
    };
    if (marca && marca->first > BYTES_PARA_TRAMOS) pedir();
    Huella h;
    std::vector<float> env;
    std::vector<double> env_d;
    std::optional<std::vector<double>> voz;
    if (con_voz) voz.emplace();
    double suma = 0.0, pico = 0.0;
    std::size_t total = 0;
    for (std::int64_t k = 0;; ++k) {
        Tramo t;
        if (siguientes.empty()) {
            t = medir(pedidos++);
        } else {
            t = siguientes.front().get();
            siguientes.pop_front();
        }
        if (!t.a) {
            if (k == 0) return {};
            break;
        }
        const std::vector<float>& a = *t.a;
        const bool ultimo = a.size() < lleno;
        if (!ultimo) pedir();
        env.insert(env.end(), t.env.begin(), t.env.end());
        env_d.insert(env_d.end(), t.env_d.begin(), t.env_d.end());
        // In the file's order: the sum of squares is the same sum whichever thread decoded the stretch.
        for (float x : a) {
            suma += static_cast<double>(x) * x;
            pico = std::max(pico, std::fabs(static_cast<double>(x)));
        }
        total += a.size();
        if (voz) {
            if (t.sin_detector) voz.reset();
            else if (t.voz) voz->insert(voz->end(), t.voz->begin(), t.voz->end());
        }
        if (k == 0 && ultimo) {
            // A recording within one stretch keeps its samples, and its features are theirs exactly.
            h.rasgos = rasgos_de_muestras(a, fs);
            h.duracion_s = static_cast<double>(a.size()) / fs;
            if (!env.empty()) h.env = std::move(env);
            h.muestras = std::move(t.a);
            guardar_envolvente(ruta, marca, h.env);
            return h;
        }
        if (ultimo) break;
    }
    h.duracion_s = static_cast<double>(total) / fs;
    h.rasgos = rasgos_de_envolvente(env_d, h.duracion_s, std::sqrt(suma / static_cast<double>(std::max<std::size_t>(1, total))),
                                    pico);
    if (!env.empty()) h.env = std::move(env);
    if (voz) {
        const auto largo = static_cast<std::size_t>(std::max(0.0, std::trunc(h.duracion_s))) + 1;
        if (voz->size() > largo) voz->resize(largo);
        h.voz = std::move(voz);
    }
    guardar_envolvente(ruta, marca, h.env);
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
