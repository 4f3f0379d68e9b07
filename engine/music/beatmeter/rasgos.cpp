// The frame-wise measures of a song: one phase-vocoder pass (aubio) gives the power spectrum of every frame, from
// which the mel bands, the chroma and the onset envelope come; aubio's beat tracker runs on the same hop.
#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <queue>
#include <stdexcept>

#include "music/beatmeter.h"

namespace vion::beatmeter {

namespace {

// The aubio release function is part of the type, so the owning pointers below need no deleter
// object passed in. They free what was already built when a later creation in _features throws.
template <class T, void (*F)(T*)>
struct Borrar {
    void operator()(T* p) const { F(p); }
};
using Pvoc = std::unique_ptr<aubio_pvoc_t, Borrar<aubio_pvoc_t, del_aubio_pvoc>>;
using Fvec = std::unique_ptr<fvec_t, Borrar<fvec_t, del_fvec>>;
using Cvec = std::unique_ptr<cvec_t, Borrar<cvec_t, del_cvec>>;
using Banco = std::unique_ptr<aubio_filterbank_t, Borrar<aubio_filterbank_t, del_aubio_filterbank>>;
using Desc = std::unique_ptr<aubio_specdesc_t, Borrar<aubio_specdesc_t, del_aubio_specdesc>>;
using Tempo = std::unique_ptr<aubio_tempo_t, Borrar<aubio_tempo_t, del_aubio_tempo>>;

// Tests the raw pointer before an owner takes it, so that a failed creation stops with an error
// and no null pointer reaches aubio.
template <class P>
P exigir(P p, const char* que) {
    if (!p) throw std::runtime_error(std::string("aubio: no se pudo crear ") + que);
    return p;
}

constexpr int MEL = 128;

// The local tempo of every frame: the autocorrelation of the onset envelope over a window of about 9 s around it,
// weighted by a prior of one octave around 120 BPM; measured every 8 frames and held in between.
std::vector<double> tempo_local(const std::vector<double>& o) {
    const int F = static_cast<int>(o.size());
    constexpr int W = 384, PASO = 8;
    const double fr = static_cast<double>(SR) / HOP;
    // Frames come at about 43.07 per second, so 300 BPM is 8.6 frames, rounded up to 9, and 30 BPM
    // is 86.1, cut to 86. Lags are whole frames and the tempos therefore coarse: 21 is 123.0 BPM
    // and 22 is 117.5.
    const int lag_min = static_cast<int>(std::ceil(60.0 * fr / 300.0)), lag_max = static_cast<int>(60.0 * fr / 30.0);
    std::vector<double> prior(static_cast<std::size_t>(lag_max + 1), 0.0);
    for (int l = lag_min; l <= lag_max; ++l) {
        const double bpm = 60.0 * fr / l;
        // The distance from 120 BPM in octaves: 120 weighs 1, 60 and 240 weigh 0.61, and 30 weighs
        // 0.14. This settles the choice between a tempo and its half or double, whose correlations
        // are often alike.
        const double z = std::log2(bpm) - std::log2(120.0);
        prior[static_cast<std::size_t>(l)] = std::exp(-0.5 * z * z);
    }
    std::vector<double> r(static_cast<std::size_t>(F), 0.0);
    for (int c = 0; c < F; c += PASO) {
        // The window is cut at the song's ends, and both factors of a product must lie inside it,
        // so long lags add up fewer products than short ones.
        const int a = std::max(0, c - W / 2), b = std::min(F, c + W / 2);
        int mejor = lag_min;
        // Starting below zero lets the first lag be taken even when its sum is 0. In silence no
        // later lag is greater, so the shortest one stays and gives 287.1 BPM.
        double mv = -1.0;
        for (int l = lag_min; l <= lag_max; ++l) {
            double s = 0.0;
            for (int i = a; i + l < b; ++i) s += o[static_cast<std::size_t>(i)] * o[static_cast<std::size_t>(i + l)];
            s *= prior[static_cast<std::size_t>(l)];
            if (s > mv) {
                mv = s;
                mejor = l;
            }
        }
        const double bpm = 60.0 * fr / mejor;
        for (int k = c; k < std::min(F, c + PASO); ++k) r[static_cast<std::size_t>(k)] = bpm;
    }
    return r;
}

}  // namespace

Rasgos _features(const std::vector<float>& samples) {
    Rasgos r;
    const std::size_t n = samples.size();
    r.duration = static_cast<double>(n) / SR;
    // Rounded up, so that the last partial block gets a frame: 1025 samples make 3. An empty song
    // still has one silent frame, which keeps the per-frame vectors from being empty.
    const std::size_t F = std::max<std::size_t>(1, (n + HOP - 1) / HOP);
    Pvoc pv(exigir(new_aubio_pvoc(N_FFT, HOP), "el vocoder"));
    Fvec bloque(exigir(new_fvec(HOP), "un bloque")), mel(exigir(new_fvec(MEL), "las bandas")),
        desc(exigir(new_fvec(1), "el descriptor")), latido(exigir(new_fvec(2), "la salida del tempo"));
    Cvec espectro(exigir(new_cvec(N_FFT), "el espectro")), potencia(exigir(new_cvec(N_FFT), "la potencia"));
    Banco banco(exigir(new_aubio_filterbank(MEL, N_FFT), "el banco mel"));
    aubio_filterbank_set_mel_coeffs(banco.get(), SR, 0, SR / 2.0f);
    Desc flujo(exigir(new_aubio_specdesc("specflux", N_FFT), "el descriptor"));
    // The tracker's tempo prior is set in its own frames, made for 44.1 kHz at a hop of 512: at half the rate a
    // half hop keeps that prior near 120 BPM. Its beats are then taken to the analysis frames.
    constexpr int HOP_TEMPO = HOP / 2;
    Tempo tempo(exigir(new_aubio_tempo("default", N_FFT / 2, HOP_TEMPO, SR), "el seguidor de tempo"));
    Fvec medio(exigir(new_fvec(HOP_TEMPO), "un medio bloque"));
    const std::size_t bins = espectro->length;
    // Pitch class of each bin (none below 32 Hz).
    std::vector<int> clase(bins, -1);
    // Bin 0 has no pitch and would give the logarithm of zero. Bins are about 10.8 Hz apart; bin
    // 41 lies at 441.4 Hz, rounds to note 69 and so falls in class 9, counted from C as 0.
    for (std::size_t b = 1; b < bins; ++b) {
        const double f = static_cast<double>(b) * SR / N_FFT;
        if (f < 32.0) continue;
        const long p = std::lround(12.0 * std::log2(f / 440.0) + 69.0);
        clase[b] = static_cast<int>(((p % 12) + 12) % 12);
    }
    r.rms.resize(F);
    r.onset.resize(F);
    r.mel_db.assign(F, std::vector<float>(MEL));
    r.chroma.assign(F, std::vector<double>(12, 0.0));
    std::vector<std::size_t> latidos;
    float mayor_db = -1e30f;
    // The frames must be fed in order and without gaps: the vocoder keeps earlier samples for its
    // overlapping window, the flux compares a spectrum with the one before, and the tempo tracker
    // builds on its own past.
    for (std::size_t k = 0; k < F; ++k) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(HOP); ++i) {
            const std::size_t j = k * HOP + i;
            bloque->data[i] = j < n ? samples[j] : 0.0f;
        }
        // RMS over the transform's length centred on the frame.
        double s = 0.0;
        const long centro = static_cast<long>(k * HOP);
        for (long j = centro - N_FFT / 2; j < centro + N_FFT / 2; ++j)
            if (j >= 0 && j < static_cast<long>(n)) s += static_cast<double>(samples[static_cast<std::size_t>(j)]) * samples[static_cast<std::size_t>(j)];
        // The divisor stays the full length even where the window hangs over an end of the song,
        // so missing samples count as silence. A steady level of 1.0 gives 0.71 on frame 0, which
        // has half its window.
        r.rms[k] = std::sqrt(s / N_FFT);
        aubio_pvoc_do(pv.get(), bloque.get(), espectro.get());
        aubio_specdesc_do(flujo.get(), espectro.get(), desc.get());
        r.onset[k] = std::max(0.0, static_cast<double>(desc->data[0]));
        double mayor = 0.0;
        for (std::size_t b = 0; b < bins; ++b) {
            // The mel bands and the chroma take power, while the flux above reads the untouched
            // magnitudes. The squares go to a separate spectrum for that reason.
            const double p = static_cast<double>(espectro->norm[b]) * espectro->norm[b];
            potencia->norm[b] = static_cast<smpl_t>(p);
            if (clase[b] >= 0) r.chroma[k][static_cast<std::size_t>(clase[b])] += p;
        }
        for (double c : r.chroma[k]) mayor = std::max(mayor, c);
        // Each frame is scaled to a greatest class of 1, so loudness does not weigh in the
        // harmony. A silent frame stays at zeros.
        if (mayor > 0)
            for (double& c : r.chroma[k]) c /= mayor;
        aubio_filterbank_do(banco.get(), potencia.get(), mel.get());
        for (int m = 0; m < MEL; ++m) {
            // The floor of 1e-10 keeps the logarithm finite: a silent band gives -100 dB.
            const float db = 10.0f * std::log10(std::max(mel->data[m], 1e-10f));
            r.mel_db[k][static_cast<std::size_t>(m)] = db;
            mayor_db = std::max(mayor_db, db);
        }
        // One analysis block feeds the tracker twice, first samples 0 to 255, then 256 to 511, so
        // both run over the same stretch of the song.
        for (int mitad = 0; mitad < 2; ++mitad) {
            std::copy(bloque->data + mitad * HOP_TEMPO, bloque->data + (mitad + 1) * HOP_TEMPO, medio->data);
            aubio_tempo_do(tempo.get(), medio.get(), latido.get());
            if (latido->data[0] != 0) {
                // The tracker reports the beat's position in samples: 11025 is 21.5 blocks,
                // rounded to frame 22, or 0.511 s. Positions that round to a frame already taken,
                // or an earlier one, are dropped, which keeps the beats strictly ascending.
                const auto f = static_cast<std::size_t>(
                    std::lround(aubio_tempo_get_last(tempo.get()) / static_cast<double>(HOP)));
                if (latidos.empty() || f > latidos.back()) latidos.push_back(f);
            }
        }
    }
    // Decibels within 80 dB of the loudest, as a power-to-dB conversion with a top limit does.
    for (auto& fila : r.mel_db)
        for (float& v : fila) v = std::max(v, mayor_db - 80.0f);
    r.bpm = latidos.size() >= 2 ? aubio_tempo_get_bpm(tempo.get()) : 0.0;
    for (std::size_t f : latidos) r.beats.push_back(static_cast<double>(f) * HOP / SR);
    // Runs after the loop because the window around each frame also needs onsets that come later.
    r.tempo_frames = tempo_local(r.onset);
    return r;
}

std::vector<std::size_t> _segment(const std::vector<std::vector<float>>& frames, std::size_t n) {
    const std::size_t F = frames.size();
    if (F == 0) return {};
    // Kept between 1 and the number of frames, since a segment holds at least one.
    n = std::max<std::size_t>(1, std::min(n, F));
    const std::size_t D = frames[0].size();
    // A group lives at the index of its first frame. suma and cuenta give its mean, izq and der
    // are its neighbours (-1 at an end), version grows when it absorbs another, and vivo turns
    // false when it is absorbed.
    struct Grupo {
        std::size_t inicio, cuenta;
        std::vector<double> suma;
        long izq, der;
        unsigned version = 0;
        bool vivo = true;
    };
    std::vector<Grupo> g(F);
    for (std::size_t i = 0; i < F; ++i) {
        g[i].inicio = i;
        g[i].cuenta = 1;
        g[i].suma.assign(frames[i].begin(), frames[i].end());
        g[i].izq = static_cast<long>(i) - 1;
        g[i].der = i + 1 < F ? static_cast<long>(i + 1) : -1;
    }
    // The growth in squared error if the two groups were joined: the squared distance of their
    // means times the product of their counts over the sum. For one frame at 0 and three with a
    // mean of 4 it is 16 * 3 / 4 = 12. Rows must all have the length of the first.
    auto costo = [&](const Grupo& a, const Grupo& b) {
        double d = 0.0;
        for (std::size_t j = 0; j < D; ++j) {
            const double x = a.suma[j] / a.cuenta - b.suma[j] / b.cuenta;
            d += x * x;
        }
        return d * static_cast<double>(a.cuenta) * b.cuenta / static_cast<double>(a.cuenta + b.cuenta);
    };
    // (cost, left group, its version, right's version): stale entries are skipped.
    struct Union {
        double c;
        std::size_t a;
        unsigned va, vb;
        // Equal costs are ordered by the left group, so the same song is cut the same way each
        // time.
        bool operator>(const Union& o) const { return c != o.c ? c > o.c : a > o.a; }
    };
    // The greater comparison turns the queue round, bringing the cheapest join to the top.
    std::priority_queue<Union, std::vector<Union>, std::greater<>> cola;
    for (std::size_t i = 0; i + 1 < F; ++i) cola.push({costo(g[i], g[i + 1]), i, 0, 0});
    std::size_t grupos = F;
    while (grupos > n && !cola.empty()) {
        const Union u = cola.top();
        cola.pop();
        Grupo& a = g[u.a];
        // The queue cannot remove entries, so outdated ones are recognised here. A group's right
        // neighbour changes when that group absorbs it, which also raises its version, so matching
        // versions on both sides prove that the cost is current.
        if (!a.vivo || a.version != u.va || a.der < 0) continue;
        Grupo& b = g[static_cast<std::size_t>(a.der)];
        if (b.version != u.vb) continue;
        // The right group goes into the left one, so the first frame of the joined group keeps its
        // index and group 0 is never absorbed. Adding sums instead of means keeps the mean exact.
        for (std::size_t j = 0; j < D; ++j) a.suma[j] += b.suma[j];
        a.cuenta += b.cuenta;
        b.vivo = false;
        a.der = b.der;
        if (b.der >= 0) g[static_cast<std::size_t>(b.der)].izq = static_cast<long>(u.a);
        ++a.version;
        --grupos;
        // Both costs touching the grown group are queued anew with its raised version; their older
        // entries stay behind and are skipped when they come up.
        if (a.izq >= 0) {
            Grupo& l = g[static_cast<std::size_t>(a.izq)];
            cola.push({costo(l, a), static_cast<std::size_t>(a.izq), l.version, a.version});
        }
        if (a.der >= 0) {
            Grupo& d = g[static_cast<std::size_t>(a.der)];
            cola.push({costo(a, d), u.a, a.version, d.version});
        }
    }
    std::vector<std::size_t> r;
    // Follows the right-hand links from group 0, which is still alive, so the starts come out
    // ascending and absorbed groups are passed over.
    for (long i = 0; i >= 0; i = g[static_cast<std::size_t>(i)].der) r.push_back(g[static_cast<std::size_t>(i)].inicio);
    return r;
}

}  // namespace vion::beatmeter
