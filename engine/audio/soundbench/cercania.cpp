// How close each microphone of a shot is to the voice, measured in the shot itself: the voice's power over the power
// of everything else the microphone hears there, music and crowd as much as its own hiss. Where the voice is comes
// from the voice detector on each recording of the shot; the recording that hears the voice clearest shows best
// where it is, so each microphone's figure is the best it reads over any of them.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>

#include "audio/soundbench/interno.h"
#include "layers/vad.h"

namespace vion::soundbench {

using herramientas::Valor;

namespace {

constexpr double CUADRO_S = static_cast<double>(vad::MUESTRAS_CUADRO) / vad::SR;

// One recording over the frames of the shot and its margins: each frame's mean power and the detector's voice
// probability, NaN where none of its pieces plays the frame or its sound does not read.
struct Escucha {
    std::vector<double> potencia;
    std::vector<float> voz;
};

Escucha escuchar(const std::vector<Valor>& piezas, std::size_t n) {
    Escucha e{std::vector<double>(n, std::numeric_limits<double>::quiet_NaN()),
              std::vector<float>(n, std::numeric_limits<float>::quiet_NaN())};
    double primero = std::numeric_limits<double>::infinity(), ultimo = -primero;
    for (const Valor& p : piezas) {
        const double desde = p.obtener("desde").numero_o(0.0);
        primero = std::min(primero, desde);
        ultimo = std::max(ultimo, desde + p.obtener("duracion").numero_o(0.0));
    }
    for (const Valor& p : piezas) {
        if (!p.obtener("archivo").es_texto()) continue;
        const double desde = p.obtener("desde").numero_o(0.0), hasta = desde + p.obtener("duracion").numero_o(0.0);
        const double inicio = p.obtener("inicio_en_archivo").numero_o(0.0);
        // The recording's sound around the shot is the same moment of the event: its first and last pieces reach
        // into the margins, as far as the file goes.
        const double a = desde == primero ? std::max(desde - MARGEN_CERCANIA_S, desde - inicio) : desde;
        const double b = hasta == ultimo ? hasta + MARGEN_CERCANIA_S : hasta;
        const auto c0 = static_cast<std::size_t>(std::max(0.0, std::ceil((a + MARGEN_CERCANIA_S) / CUADRO_S - 1e-9)));
        const auto c1 = std::min(
            n, static_cast<std::size_t>(std::max(0.0, std::floor((b + MARGEN_CERCANIA_S) / CUADRO_S + 1e-9))));
        if (c1 <= c0) continue;
        const double t0 = static_cast<double>(c0) * CUADRO_S - MARGEN_CERCANIA_S;
        const auto s = pcm(p["archivo"].como_texto(), inicio + (t0 - desde), static_cast<double>(c1 - c0) * CUADRO_S,
                           vad::SR);
        if (!s || s->size() < static_cast<std::size_t>(vad::MUESTRAS_CUADRO)) continue;
        const std::vector<float> prob = vad::probabilidades(s->data(), s->size(), vad::SR);
        for (std::size_t c = c0; c < c1; ++c) {
            const std::size_t i = c - c0, i0 = i * vad::MUESTRAS_CUADRO;
            if (i0 + vad::MUESTRAS_CUADRO > s->size() || i >= prob.size()) break;
            double suma = 0.0;
            for (std::size_t j = i0; j < i0 + vad::MUESTRAS_CUADRO; ++j) suma += static_cast<double>((*s)[j]) * (*s)[j];
            e.potencia[c] = suma / vad::MUESTRAS_CUADRO;
            e.voz[c] = prob[i];
        }
    }
    return e;
}

// Recording `r`'s voice over the rest where `ref` marks the voice: its mean power in the frames the detector hears as
// voice on `ref` less its mean power in the others, over the latter, in dB (MIN_VOZ_SOBRE_RESTO_DB at least); none
// under MIN_CERCANIA_S of either.
std::optional<double> sobre_resto_con(const Escucha& r, const Escucha& ref) {
    const double umbral = vad::Opciones{}.threshold;
    double voz = 0.0, resto = 0.0;
    std::size_t n_voz = 0, n_resto = 0;
    for (std::size_t c = 0; c < r.potencia.size(); ++c) {
        if (std::isnan(r.potencia[c]) || std::isnan(ref.voz[c])) continue;
        if (ref.voz[c] >= umbral)
            voz += r.potencia[c], ++n_voz;
        else
            resto += r.potencia[c], ++n_resto;
    }
    const double minimo = MIN_CERCANIA_S / CUADRO_S;
    if (static_cast<double>(n_voz) < minimo || static_cast<double>(n_resto) < minimo) return std::nullopt;
    voz /= static_cast<double>(n_voz);
    resto /= static_cast<double>(n_resto);
    const double piso = std::pow(10.0, MIN_VOZ_SOBRE_RESTO_DB / 10.0);
    // A frame of digital silence everywhere beside the voice: as far as the measure goes.
    const double sobre = resto > 0.0 ? (voz - resto) / resto : (voz > 0.0 ? 1e12 : 0.0);
    return 10.0 * std::log10(std::max(sobre, piso));
}

std::optional<std::vector<double>> cercanias_de(const std::vector<std::vector<Valor>>& piezas, double dur) {
    const auto n = static_cast<std::size_t>(std::max(0.0, std::floor((dur + 2.0 * MARGEN_CERCANIA_S) / CUADRO_S)));
    if (piezas.size() < 2 || n == 0) return std::nullopt;
    std::vector<Escucha> oidas;
    oidas.reserve(piezas.size());
    for (const auto& p : piezas) oidas.push_back(escuchar(p, n));
    std::vector<double> out;
    for (const Escucha& r : oidas) {
        std::optional<double> mejor;
        for (const Escucha& ref : oidas)
            if (const auto v = sobre_resto_con(r, ref); v && (!mejor || *v > *mejor)) mejor = v;
        if (!mejor) return std::nullopt;
        out.push_back(herramientas::redondear(*mejor, 1));
    }
    return out;
}

}  // namespace

std::optional<std::vector<double>> cercanias(const std::vector<std::vector<Valor>>& piezas, double dur) {
    if (piezas.size() < 2) return std::nullopt;
    // Every reader of a cut asks again for the same shots: each shot's sound is read once a process, while its files
    // stay as they were.
    Valor clave = Valor::lista({dur});
    for (const auto& p : piezas) {
        Valor suyas = Valor::lista();
        for (const Valor& x : p) {
            std::error_code ec;
            const auto cuando = std::filesystem::last_write_time(x.obtener("archivo").texto_o(""), ec);
            suyas.agregar(Valor::lista(
                {x, ec ? Valor() : Valor(static_cast<std::int64_t>(cuando.time_since_epoch().count()))}));
        }
        clave.agregar(suyas);
    }
    const std::string k = herramientas::json_texto(clave);
    static std::mutex cerrojo;
    static std::map<std::string, std::optional<std::vector<double>>> hechas;
    {
        const std::lock_guard<std::mutex> l(cerrojo);
        if (const auto it = hechas.find(k); it != hechas.end()) return it->second;
    }
    auto out = cercanias_de(piezas, dur);
    const std::lock_guard<std::mutex> l(cerrojo);
    if (hechas.size() >= 4096) hechas.clear();
    hechas.emplace(k, out);
    return out;
}

}  // namespace vion::soundbench
