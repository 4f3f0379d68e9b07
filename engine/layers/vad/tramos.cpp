// From frame probabilities to speech spans, and the map from speech-only time back to the recording's clock.
#include "layers/vad.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vion::vad {

// Turns named settings into options, frame probabilities into spans of samples, and those spans
// into one speech-only buffer plus a map back to the recording's clock. Options checked by `con`
// drive `buscar_voz`, whose spans, start included and end excluded, feed both `unir` and
// `MapaTiempos`. Those two must receive the same list in the same order, with the map given the
// rate the spans were counted at, or mapped times will not match the joined audio.
Opciones con(const std::vector<std::pair<std::string, double>>& valores, Opciones o) {
    for (const auto& [nombre, v] : valores) {
        auto no_negativo = [&nombre = nombre](double x) {
            // Written as a negated comparison so that NaN, which fails every comparison, is
            // rejected too.
            if (!(x >= 0.0)) throw std::invalid_argument("vad: valor inválido para " + nombre);
            return x;
        };
        if (nombre == "threshold") {
            if (!(v >= 0.0 && v <= 1.0)) throw std::invalid_argument("vad: valor inválido para threshold");
            o.threshold = v;
        } else if (nombre == "min_speech_duration_ms") {
            o.min_speech_duration_ms = static_cast<int>(std::lround(no_negativo(v)));
        } else if (nombre == "max_speech_duration_s") {
            if (!(v > 0.0)) throw std::invalid_argument("vad: valor inválido para max_speech_duration_s");
            o.max_speech_duration_s = v;
        } else if (nombre == "min_silence_duration_ms") {
            o.min_silence_duration_ms = static_cast<int>(std::lround(no_negativo(v)));
        } else if (nombre == "speech_pad_ms") {
            o.speech_pad_ms = static_cast<int>(std::lround(no_negativo(v)));
        } else {
            throw std::invalid_argument("vad: opción desconocida " + nombre);
        }
    }
    return o;
}

std::vector<Tramo> buscar_voz(const float* a, std::size_t n, const Opciones& o, int sr) {
    std::vector<Tramo> voz;
    if (n == 0) return voz;
    const std::vector<float> p = probabilidades(a, n, sr);
    // Frame length rescaled from SR to the caller's rate, so positions count the caller's samples:
    // at twice SR a frame spans twice MUESTRAS_CUADRO.
    const int64_t F = static_cast<int64_t>(std::lround(static_cast<double>(MUESTRAS_CUADRO) * sr / SR));
    const int64_t total = static_cast<int64_t>(n);
    const double min_habla = static_cast<double>(sr) * o.min_speech_duration_ms / 1000.0;
    const int64_t relleno = static_cast<int64_t>(static_cast<double>(sr) * o.speech_pad_ms / 1000.0);
    // Leaves room for one frame and the padding on both sides: at 16000 Hz, 30 s and 400 ms of
    // padding give 480000 - F - 12800 samples.
    const double max_habla = std::isinf(o.max_speech_duration_s)
                                 ? std::numeric_limits<double>::infinity()
                                 : static_cast<double>(sr) * o.max_speech_duration_s - F - 2.0 * relleno;
    const double min_silencio = static_cast<double>(sr) * o.min_silence_duration_ms / 1000.0;
    // A silence this long inside a span that grows too long is where it is cut.
    const double silencio_para_cortar = static_cast<double>(sr) * 98 / 1000.0;
    // Two thresholds stop flicker: with 0.5, speech opens at 0.5 and silence begins below 0.35;
    // values between change neither state.
    const double umbral_bajo = o.threshold - 0.15;

    bool activo = false;
    Tramo actual;
    // Zero means unset in all three. No real silence can start at 0, because the frame that opens
    // a span never reaches the silence test.
    int64_t fin_tentativo = 0, fin_previo = 0, inicio_siguiente = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const int64_t pos = static_cast<int64_t>(i) * F;
        if (p[i] >= o.threshold && fin_tentativo) {
            fin_tentativo = 0;
            // Speech is back after a silence long enough to cut at; this is where the next span
            // would start.
            if (inicio_siguiente < fin_previo) inicio_siguiente = pos;
        }
        if (p[i] >= o.threshold && !activo) {
            activo = true;
            actual.start = pos;
            continue;
        }
        if (activo && static_cast<double>(pos - actual.start) > max_habla) {
            if (fin_previo) {
                actual.end = fin_previo;
                voz.push_back(actual);
                // No speech since that silence means no span is open; otherwise the rest continues
                // from where speech resumed.
                if (inicio_siguiente < fin_previo) {
                    activo = false;
                } else {
                    actual.start = inicio_siguiente;
                }
                fin_previo = inicio_siguiente = fin_tentativo = 0;
            } else {
                // No usable silence was found, so the cut falls here, and a new span can open from
                // the next frame at the earliest.
                actual.end = pos;
                voz.push_back(actual);
                fin_previo = inicio_siguiente = fin_tentativo = 0;
                activo = false;
                continue;
            }
        }
        if (p[i] < umbral_bajo && activo) {
            if (!fin_tentativo) fin_tentativo = pos;
            if (static_cast<double>(pos - fin_tentativo) > silencio_para_cortar) fin_previo = fin_tentativo;
            // Too short to close the span yet, but `fin_tentativo` stays, so the silence keeps
            // being measured from its first frame.
            if (static_cast<double>(pos - fin_tentativo) < min_silencio) continue;
            actual.end = fin_tentativo;
            if (static_cast<double>(actual.end - actual.start) > min_habla) voz.push_back(actual);
            fin_previo = inicio_siguiente = fin_tentativo = 0;
            activo = false;
        }
    }
    if (activo && static_cast<double>(total - actual.start) > min_habla) {
        actual.end = total;
        voz.push_back(actual);
    }

    // Each pass settles its own end and the next span's start, so only the first start is padded
    // separately. With 6400 of padding, a gap of 10000 is split 5000 each way, while one of 20000
    // keeps 7200 between the spans.
    for (std::size_t i = 0; i < voz.size(); ++i) {
        if (i == 0) voz[i].start = std::max<int64_t>(0, voz[i].start - relleno);
        if (i + 1 < voz.size()) {
            const int64_t silencio = voz[i + 1].start - voz[i].end;
            if (silencio < 2 * relleno) {
                voz[i].end += silencio / 2;
                voz[i + 1].start = std::max<int64_t>(0, voz[i + 1].start - silencio / 2);
            } else {
                voz[i].end = std::min(total, voz[i].end + relleno);
                voz[i + 1].start = std::max<int64_t>(0, voz[i + 1].start - relleno);
            }
        } else {
            voz[i].end = std::min(total, voz[i].end + relleno);
        }
    }
    // A span can only come out empty through the clamps at the ends; it carries nothing.
    std::erase_if(voz, [](const Tramo& t) { return t.end <= t.start; });
    return voz;
}

std::vector<float> unir(const float* a, std::size_t n, const std::vector<Tramo>& tramos) {
    std::vector<float> out;
    for (const Tramo& t : tramos) {
        const auto i0 = static_cast<std::size_t>(std::clamp<int64_t>(t.start, 0, static_cast<int64_t>(n)));
        const auto i1 = static_cast<std::size_t>(std::clamp<int64_t>(t.end, 0, static_cast<int64_t>(n)));
        if (i1 > i0) out.insert(out.end(), a + i0, a + i1);
    }
    return out;
}

// Stores the speech samples before each span: [1000, 3000) and [5000, 6000) give 0 and 2000. Spans
// must not have negative length, since `tramo` searches these sums as a sorted list.
MapaTiempos::MapaTiempos(std::vector<Tramo> tramos, int sr) : tramos_(std::move(tramos)), sr_(sr) {
    if (sr <= 0) throw std::invalid_argument("vad: frecuencia de muestreo no positiva");
    int64_t acumulado = 0;
    for (const Tramo& t : tramos_) {
        acumulado_.push_back(acumulado);
        acumulado += t.end - t.start;
    }
}

std::size_t MapaTiempos::tramo(double t) const {
    if (tramos_.empty()) return 0;
    const double muestra = t * sr_;
    // The last span whose speech-only start is strictly before the sample: a seam belongs to the earlier span.
    auto it = std::lower_bound(acumulado_.begin(), acumulado_.end(), muestra,
                               [](int64_t a, double m) { return static_cast<double>(a) < m; });
    // With sums 0 and 2000, sample 2000 yields span 0 and 2001 yields span 1; sample 0 has no
    // earlier start and stays at span 0.
    std::size_t i = static_cast<std::size_t>(it - acumulado_.begin());
    return i == 0 ? 0 : i - 1;
}

double MapaTiempos::original(double t) const {
    if (tramos_.empty()) return t;
    const std::size_t i = tramo(t);
    const double muestra = t * sr_;
    // With those spans, speech-only sample 2500 becomes 5000 + 500 = 5500. Times past the last
    // span are not clamped and run on beyond its end.
    return (static_cast<double>(tramos_[i].start) + (muestra - static_cast<double>(acumulado_[i]))) / sr_;
}

}  // namespace vion::vad
