// A recording placed in the day by the camera clips found in its sound (of a longer clip, its middle two minutes, or
// its loudest two when the middle is far quieter): each clip with a clear whitened-correlation peak votes for the
// instant the recording started, and the group of votes that weighs most by its cameras' clock confidence wins. A
// camera voting as a block elsewhere has a shifted clock; the record says by how much. A clip whose windows, each
// placed on its own, lie on one clock line votes as strongly as a very sharp peak: the drift of a recorder smears
// the peak of a whole clip, and a file that covers part of a clip has no clear one.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"
#include "core/plataforma.h"
#include "layers/fft.h"

namespace vion::soundbench {

using herramientas::Valor;

namespace {

Valor sin_votos() {
    return Valor::mapa({{"epoch", Valor()},
                        {"votos", 0},
                        {"de", 0},
                        {"ok", false},
                        {"correccion_camaras", Valor::mapa()},
                        {"posiciones", Valor::lista()}});
}

struct Voto {
    double epoch;
    std::string camara;
    double confianza;
    double nitidez;
    bool linea = false;  // its windows lie on one clock line: as strong as a very sharp peak
};

struct ClipCamara {
    double dur;
    std::string clave;
    std::string orden;  // the clip's path as paths sort on every system
    double t0;
    double confianza;
};

// Where the searched stretch of a clip longer than MAX_CLIP_GCC_S starts (seconds of the clip): its centre, unless
// its loudest stretch holds more than VECES_MAS_FUERTE times the centre's energy. A camera whose toast lies away
// from the middle has only the room there, which the other microphone may not hear at all, and which the toast,
// loud in the recording, drowns in a whole-file search.
constexpr double VECES_MAS_FUERTE = 4.0;

double inicio_buscado(const std::vector<float>& a, int fs) {
    const double centro = std::max(0.0, (static_cast<double>(a.size()) / fs - MAX_CLIP_GCC_S) / 2.0);
    const auto ancho = static_cast<std::size_t>(MAX_CLIP_GCC_S);
    const std::size_t segundos = a.size() / static_cast<std::size_t>(fs);
    if (centro == 0.0 || segundos <= ancho) return centro;
    std::vector<double> e(segundos + 1, 0.0);  // energy of the clip's first k seconds
    for (std::size_t k = 0; k < segundos; ++k) {
        double s = 0.0;
        for (std::size_t j = k * fs; j < (k + 1) * fs; ++j) s += static_cast<double>(a[j]) * a[j];
        e[k + 1] = e[k] + s;
    }
    std::size_t mejor = 0;
    for (std::size_t k = 1; k + ancho <= segundos; ++k)
        if (e[k + ancho] - e[k] > e[mejor + ancho] - e[mejor]) mejor = k;
    double en_centro = 0.0;
    const auto i0 = static_cast<std::size_t>(centro * fs);
    const auto i1 = std::min(a.size(), static_cast<std::size_t>((centro + MAX_CLIP_GCC_S) * fs));
    for (std::size_t j = i0; j < i1; ++j) en_centro += static_cast<double>(a[j]) * a[j];
    return e[mejor + ancho] - e[mejor] > VECES_MAS_FUERTE * en_centro ? static_cast<double>(mejor) : centro;
}

// The clips that vote, by camera in the byte order of their keys, each camera's longest first (equal lengths by
// path).
std::map<std::string, std::vector<ClipCamara>> clips_por_camara(
    const std::vector<std::pair<std::string, ClipGcc>>& clips) {
    std::vector<const std::pair<std::string, ClipGcc>*> ordenados;
    for (const auto& c : clips) ordenados.push_back(&c);
    std::stable_sort(ordenados.begin(), ordenados.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    std::map<std::string, std::vector<ClipCamara>> por_camara;
    for (const auto* c : ordenados) {
        const ClipGcc& g = c->second;
        if (!g.inicio || !g.dur || *g.dur == 0.0 || !(*g.dur >= MIN_CLIP_ANCLA_S)) continue;
        por_camara[herramientas::str(g.camara)].push_back(
            {*g.dur, c->first, plataforma::orden_ruta(c->first), *g.inicio, g.confianza});
    }
    for (auto& [camara, lista] : por_camara)
        std::stable_sort(lista.begin(), lista.end(), [](const ClipCamara& a, const ClipCamara& b) {
            if (a.dur != b.dur) return a.dur > b.dur;
            return a.orden < b.orden;
        });
    return por_camara;
}

// How far from where another method puts a clip its stretch is looked for first: the methods' own spread, a
// camera's clock of the day and hours of a recorder's drift, well within one block of the search.
constexpr double RADIO_CERCA_S = 60.0;
// The margin a stretch of the recording is read with on both sides: the resampler's edges fall in it, and within
// it the samples are those of a read of the whole file.
constexpr double MARGEN_LECTURA_S = 1.0;

// The recording as the votes read it: its samples whole, or its file read a stretch at a time, and whole only when
// a search needs all of it.
class Grabacion {
public:
    explicit Grabacion(const std::vector<float>& todo) : todo_(&todo), largo_(todo.size()) {}
    Grabacion(std::string ruta, double dur_s, int fs)
        : ruta_(std::move(ruta)), fs_(fs), dur_s_(dur_s),
          largo_(static_cast<std::size_t>(std::llround(std::max(0.0, dur_s) * fs))) {}

    std::size_t largo() const { return largo_; }
    // The whole recording when it is held (given, or read already).
    const std::vector<float>* leida() const { return todo_; }
    // The whole recording, read once to its known length (and a second more); null when it does not decode.
    const std::vector<float>* entera() {
        if (!todo_ && !intentada_) {
            intentada_ = true;
            propia_ = pcm(ruta_, 0.0, dur_s_ + 1.0, fs_);
            if (propia_) todo_ = &*propia_, largo_ = propia_->size();
            std::map<std::pair<std::size_t, std::size_t>, std::vector<float>>().swap(tramos_);
        }
        return todo_;
    }
    // Samples [i0, i1) of the recording, fewer past its end (none when it does not decode).
    std::span<const float> tramo(std::size_t i0, std::size_t i1) {
        if (todo_) {
            i1 = std::min(i1, todo_->size());
            return i0 < i1 ? std::span<const float>(todo_->data() + i0, i1 - i0) : std::span<const float>();
        }
        // A stretch within one read already is cut from it.
        for (const auto& [r, v] : tramos_)
            if (r.first <= i0 && i1 <= r.second) {
                const std::size_t a = std::min(v.size(), i0 - r.first), b = std::min(v.size(), i1 - r.first);
                return std::span<const float>(v).subspan(a, b - a);
            }
        auto& v = tramos_[{i0, i1}];
        if (i0 < i1) {
            const auto m = static_cast<std::size_t>(MARGEN_LECTURA_S * fs_);
            const std::size_t desde = i0 > m ? i0 - m : 0;
            auto a = pcm(ruta_, static_cast<double>(desde) / fs_, static_cast<double>(i1 + m - desde) / fs_, fs_);
            if (a && a->size() > i0 - desde)
                v.assign(a->begin() + static_cast<std::ptrdiff_t>(i0 - desde),
                         a->begin() + static_cast<std::ptrdiff_t>(std::min(a->size(), i1 - desde)));
        }
        return v;
    }

private:
    std::string ruta_;
    int fs_ = SR_GCC;
    double dur_s_ = 0.0;
    const std::vector<float>* todo_ = nullptr;
    std::optional<std::vector<float>> propia_;
    bool intentada_ = false;
    std::size_t largo_;
    std::map<std::pair<std::size_t, std::size_t>, std::vector<float>> tramos_;
};

// The envelope rate of the first, coarse search of a stretch over a long recording: 4 ms, a fraction of the
// full-rate search's cost, and well within RADIO_FINO_S of its peak.
constexpr int SR_GRUESO = 250;
// The recording measured on each side of a stretch at the place found, at least: with the stretch's own length
// it gives the peak's sharpness a steady floor, and it holds the full-rate peak of a place the envelopes found.
constexpr double RADIO_FINO_S = 30.0;
// The grid the window a place is measured in starts on.
constexpr double REJILLA_S = 1.0;
// Which coarse matches are measured at full rate: every one within this fraction of the best (a sound that recurs
// matches nearly as well at each of its instances, and the full rate tells them apart), at least the few best,
// at most as many places as a song or a jingle recurs in an evening, one a second at most.
constexpr double FRACCION_GRUESA = 0.6;
constexpr std::size_t MIN_LUGARES = 4;
constexpr std::size_t MAX_LUGARES = 32;
constexpr double SEPARACION_LUGARES_S = 1.0;

// The coarse envelope of a sound at SR_GRUESO values a second: the log of the mean magnitude of its first
// difference (a cheap high-pass: rumble and hum weigh little, as outside the correlation's band), less its mean
// over the second around each value, so that a loud stretch's level does not match anywhere it is shifted by a
// little: what is matched is the shape within it.
std::vector<double> envolvente_gruesa(std::span<const float> a, int fs) {
    const std::size_t k = static_cast<std::size_t>(std::max(1, fs / SR_GRUESO));
    const std::size_t m = a.size() / k;
    std::vector<double> e(m);
    for (std::size_t j = 0; j < m; ++j) {
        double s = 0.0;
        for (std::size_t i = j * k; i < (j + 1) * k; ++i)
            s += std::fabs(static_cast<double>(a[i]) - (i > 0 ? static_cast<double>(a[i - 1]) : 0.0));
        e[j] = std::log(s / static_cast<double>(k) + 1e-5);
    }
    std::vector<double> cs(m + 1, 0.0);
    for (std::size_t j = 0; j < m; ++j) cs[j + 1] = cs[j] + e[j];
    const auto h = static_cast<std::size_t>(SR_GRUESO / 2);
    std::vector<double> out(m);
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t d = j > h ? j - h : 0, b = std::min(m, j + h + 1);
        out[j] = e[j] - (cs[b] - cs[d]) / static_cast<double>(b - d);
    }
    return out;
}

// A long recording's coarse envelope, with what the coarse match of every stretch against it takes from it alone:
// its prefix sums, and the spectra of its segments, each SEGMENTO_GRUESO shifts and the longest stretch's
// envelope long, so that a stretch's shifts are correlated a segment a task.
constexpr std::size_t SEGMENTO_GRUESO = std::size_t{1} << 17;
class EnvolventeGruesa {
public:
    EnvolventeGruesa(std::span<const float> grab, int fs)
        : env_(envolvente_gruesa(grab, fs)),
          m_max_(static_cast<std::size_t>(MAX_CLIP_GCC_S * SR_GRUESO) + 1),
          n_(fft::largo_rapido(SEGMENTO_GRUESO + m_max_)) {
        cs_.assign(env_.size() + 1, 0.0), cs2_.assign(env_.size() + 1, 0.0);
        for (std::size_t i = 0; i < env_.size(); ++i)
            cs_[i + 1] = cs_[i] + env_[i], cs2_[i + 1] = cs2_[i] + env_[i] * env_[i];
        espectros_.resize((env_.size() + SEGMENTO_GRUESO - 1) / SEGMENTO_GRUESO);
        en_paralelo(espectros_.size(), [&](std::size_t s) {
            const std::size_t i0 = s * SEGMENTO_GRUESO, i1 = std::min(env_.size(), i0 + SEGMENTO_GRUESO + m_max_);
            espectros_[s] = fft::directa(std::span<const double>(env_).subspan(i0, i1 - i0), n_);
        });
    }

    // The Pearson correlation of the stretch's envelope `e` with the recording's under it at every shift, as
    // ncc_normalizada gives it (empty under 8 values, or longer than the recording's or the longest stretch's).
    std::vector<double> correlacion(const std::vector<double>& e) const {
        const std::size_t m = e.size(), n = env_.size();
        if (m < 8 || n < m || m > m_max_) return {};
        double media = 0.0;
        for (double v : e) media += v;
        media /= static_cast<double>(m);
        std::vector<double> e0(m);
        double se = 0.0;
        for (std::size_t j = 0; j < m; ++j) e0[j] = e[j] - media, se += e0[j] * e0[j];
        se = std::sqrt(se);
        std::vector<double> out(n - m + 1, 0.0);
        if (se < 1e-12) return out;
        const auto y = fft::directa(std::span<const double>(e0), n_);
        // Circular at a length of at least a segment and a stretch together: the shifts read never wrap.
        en_paralelo(espectros_.size(), [&](std::size_t s) {
            const std::size_t k0 = s * SEGMENTO_GRUESO, k1 = std::min(out.size(), k0 + SEGMENTO_GRUESO);
            if (k0 >= k1) return;
            std::vector<std::complex<double>> c(y.size());
            for (std::size_t k = 0; k < c.size(); ++k) c[k] = espectros_[s][k] * std::conj(y[k]);
            const auto num = fft::inversa(std::span<const std::complex<double>>(c), n_);
            for (std::size_t k = k0; k < k1; ++k) {
                const double a = cs_[k + m] - cs_[k], a2 = cs2_[k + m] - cs2_[k];
                const double den = std::sqrt(std::max(a2 - a * a / static_cast<double>(m), 0.0)) * se;
                if (den > 1e-12) out[k] = num[k - k0] / den;
            }
        });
        return out;
    }

private:
    std::vector<double> env_, cs_, cs2_;
    std::size_t m_max_, n_;
    std::vector<std::vector<std::complex<double>>> espectros_;
};

// The starts (seconds of the recording) of the coarse matches `r` (the envelopes' correlation by shift, `sr` a
// second) worth measuring at full rate, in the recording's order.
std::vector<double> lugares_gruesos(const std::vector<double>& r, int sr) {
    std::vector<std::size_t> picos;
    double alto = -2.0;
    for (std::size_t k = 0; k < r.size(); ++k)
        if ((k == 0 || r[k] >= r[k - 1]) && (k + 1 == r.size() || r[k] > r[k + 1]))
            picos.push_back(k), alto = std::max(alto, r[k]);
    const auto sep = static_cast<std::size_t>(SEPARACION_LUGARES_S * sr);
    const auto elegir = [&](const std::vector<std::size_t>& orden) {
        std::vector<std::size_t> elegidos;
        for (std::size_t k : orden) {
            if (elegidos.size() >= MAX_LUGARES) break;
            if (elegidos.size() >= MIN_LUGARES && !(r[k] >= FRACCION_GRUESA * r[elegidos.front()])) break;
            const bool solo = std::none_of(elegidos.begin(), elegidos.end(), [&](std::size_t e) {
                return (e > k ? e - k : k - e) < sep;
            });
            if (solo) elegidos.push_back(k);
        }
        return elegidos;
    };
    // The highest first, the earlier on a tie; those near the best are sorted first, and the rest only when they
    // are too few.
    const auto por_altura = [&r](std::size_t a, std::size_t b) { return r[a] > r[b]; };
    std::vector<std::size_t> altos;
    for (std::size_t k : picos)
        if (r[k] >= FRACCION_GRUESA * alto) altos.push_back(k);
    std::stable_sort(altos.begin(), altos.end(), por_altura);
    auto elegidos = elegir(altos);
    if (elegidos.size() < std::min(MIN_LUGARES, picos.size())) {
        std::stable_sort(picos.begin(), picos.end(), por_altura);
        elegidos = elegir(picos);
    }
    std::sort(elegidos.begin(), elegidos.end());
    std::vector<double> out;
    for (std::size_t k : elegidos) out.push_back(static_cast<double>(k) / sr);
    return out;
}

Valor votar(Grabacion& grab, const std::vector<std::pair<std::string, ClipGcc>>& clips, const CargarCamara& cargar,
            int fs, const std::vector<double>& cerca, const std::function<void(double)>& avance) {
    const auto tramo_max = static_cast<std::size_t>(MAX_CLIP_GCC_S * fs);
    const auto puntos = [&] {
        std::size_t n = 1;
        while (n < grab.largo() + tramo_max) n <<= 1;
        return n;
    };
    // A recording short enough for one transform is read whole at once, and measured by what was read.
    if (puntos() <= MAX_PUNTOS_ESPECTRO) grab.entera();
    if (grab.largo() < static_cast<std::size_t>(fs)) return sin_votos();
    std::size_t largo = grab.largo();

    // One spectrum of the whole recording, with room for the longest stretch searched, for every clip. A long
    // recording makes a spectrum past what one transform should hold (MAX_PUNTOS_ESPECTRO): such a recording is
    // searched place by place instead (see buscar), so that memory stays that of a few minutes of it whatever the
    // length.
    const std::size_t n = puntos();
    const bool por_bloques = n > MAX_PUNTOS_ESPECTRO;
    std::vector<std::complex<double>> B;
    const std::vector<float>* pro = por_bloques ? grab.leida() : grab.entera();
    if (!por_bloques) {
        if (!pro) return sin_votos();
        const auto suave = _suavizar_bordes(std::span<const float>(*pro), fs);
        B = fft::directa(std::span<const double>(suave), n);
    }
    // Blocks of the recording as it is read from its file: samples [k·paso, k·paso + dato), the last reaching its
    // end. Reads are made on this grid, so that the places of several clips share them.
    const std::size_t dato = PUNTOS_BLOQUE - tramo_max, paso = dato - tramo_max;
    // The whole recording's coarse envelope, made the first time a stretch is searched over all of it.
    std::optional<EnvolventeGruesa> env_grab;
    // Where a stretch of a clip sounds best in the recording, and how sharply. A long recording is not correlated
    // whole at full rate, block after block, for every clip: each place a stretch may start is measured on its
    // own, by one correlation of the stretch against the recording around it (see medir_en). The places are
    // first those of `cerca` (a stretch that starts at clip second `ini` of a clip that started at `t0`, by each
    // of them), and only where none holds a sharp peak, those where the stretch's coarse envelope matches the
    // whole recording's nearly as well as anywhere: a sound that recurs gives as many places, and the sharpest
    // wins. Correlating hours at full rate for every clip took minutes where a sound recurs (every clip is then
    // searched whole).
    const auto buscar = [&](std::span<const float> tramo, double ini, double t0) -> std::pair<double, double> {
        if (!por_bloques) return ubicar(tramo, std::span<const float>(*pro), fs, BANDA_GCC, 1.0, B);
        EspectrosDeA espectros;  // the stretch's, by the transform lengths of the stretches it is measured in
        const double largo_s = static_cast<double>(tramo.size()) / fs;
        const auto muestra = [&](double s) {
            const auto i = static_cast<std::int64_t>(std::llround(s * fs));
            return static_cast<std::size_t>(std::clamp(i, std::int64_t{0}, static_cast<std::int64_t>(largo)));
        };
        // The stretch against samples [i0, i1) of the recording: where it starts there (seconds of the recording)
        // and how sharply.
        const auto correlar = [&](std::size_t i0, std::size_t i1) -> std::pair<double, double> {
            const auto w = grab.tramo(i0, i1);
            if (w.empty()) return {0.0, 0.0};
            std::size_t n = 1;
            while (n < tramo.size() + w.size()) n <<= 1;
            const auto [lag, nit] = espectros.count(n)
                                        ? ubicar_en_bloque(tramo, w, fs, BANDA_GCC, 1.0, std::as_const(espectros))
                                        : ubicar(tramo, w, fs, BANDA_GCC, 1.0);
            return {static_cast<double>(i0) / fs + lag, nit};
        };
        // Where a stretch found to start at `x` seconds is measured: samples [i0, i1) of the recording from the grid
        // line of REJILLA_S at least RADIO_FINO_S before it, as far as the transform holds (the recording it takes
        // in at no cost steadies the floor its peak's sharpness is measured on). A function of `x` alone, so that a
        // place's figures are the same whichever search found it; and a coarse place's own window, where its peak
        // then lies, which is measured once.
        const std::size_t rejilla = static_cast<std::size_t>(REJILLA_S * fs);
        const std::size_t puntos_fino = [&] {
            std::size_t n = 1;
            while (n < 2 * tramo.size() + static_cast<std::size_t>(2.0 * RADIO_FINO_S * fs) + rejilla) n <<= 1;
            return n;
        }();
        const std::size_t ancho_fino = puntos_fino - tramo.size();
        const auto ventana = [&](double x) -> std::pair<std::size_t, std::size_t> {
            const double g = std::floor((x - RADIO_FINO_S) / REJILLA_S) * REJILLA_S;
            const std::size_t i0 = muestra(g);
            return {i0, std::min(largo, i0 + ancho_fino)};
        };
        // A place measured: the peak in its window (a coarse place) or within `radio` seconds of `q` (a place of
        // `cerca`), then in the window of where that peak puts the stretch, when it is another.
        const auto medir_en = [&](double q, std::optional<double> radio) -> std::pair<double, double> {
            const auto primera = radio ? std::pair{muestra(q - *radio), muestra(q + largo_s + *radio)} : ventana(q);
            const auto pico = correlar(primera.first, primera.second);
            if (pico.second <= 0.0) return pico;
            const auto suya = ventana(pico.first);
            return suya == primera ? pico : correlar(suya.first, suya.second);
        };
        // The best of `medidos` (the first on a tie), and whether it is a sharp peak near one of the places of
        // `cerca`, which is then taken without looking further.
        const auto mejor_de = [](const std::vector<std::pair<double, double>>& medidos) {
            std::pair<double, double> mejor{0.0, 0.0};
            for (const auto& m : medidos)
                if (m.second > mejor.second) mejor = m;
            return mejor;
        };
        const auto vale_cerca = [&](const std::pair<double, double>& m) {
            return m.second >= MIN_NITIDEZ_VOTO && std::any_of(cerca.begin(), cerca.end(), [&](double e) {
                       return std::fabs(m.first - (t0 - e + ini)) <= RADIO_CERCA_S;
                   });
        };
        // Where the places of `cerca` put the stretch.
        std::vector<double> por_cerca;
        for (double e : cerca) por_cerca.push_back(t0 - e + ini);
        const bool entera = grab.leida() != nullptr;
        if (!por_cerca.empty() && !entera) {
            // Only the recording around those places is read, on the grid of blocks.
            std::set<std::size_t> elegidos;
            for (double q : por_cerca) {
                // The windows a peak within the radius is measured in.
                const std::size_t i0 = muestra(q - RADIO_CERCA_S - RADIO_FINO_S - REJILLA_S - MARGEN_LECTURA_S);
                const std::size_t i1 =
                    muestra(q + RADIO_CERCA_S + static_cast<double>(ancho_fino) / fs + MARGEN_LECTURA_S);
                for (std::size_t k = i0 / paso; i0 < i1 && k * paso < i1; ++k)
                    if (k * paso + dato > i0) elegidos.insert(k);
            }
            // Blocks next to each other are read in one go.
            for (auto it = elegidos.begin(); it != elegidos.end();) {
                auto fin = it;
                while (std::next(fin) != elegidos.end() && *std::next(fin) == *fin + 1) ++fin;
                grab.tramo(*it * paso, std::min(largo, *fin * paso + dato));
                it = std::next(fin);
            }
            std::vector<std::pair<double, double>> medidos;
            for (double q : por_cerca) medidos.push_back(medir_en(q, RADIO_CERCA_S));
            if (const auto m = mejor_de(medidos); vale_cerca(m)) return m;
        }
        const auto* todo = grab.entera();
        if (!todo) return {0.0, 0.0};
        largo = grab.largo();
        if (!env_grab) env_grab.emplace(std::span<const float>(*todo), fs);
        const auto lugares = lugares_gruesos(env_grab->correlacion(envolvente_gruesa(tramo, fs)), SR_GRUESO);
        // The places, each an independent correlation (two, now and then), over the stage's cores: those of
        // `cerca` too when the whole recording was held from the start (their figures are the same as measured
        // alone). The stretch's spectrum at the length places are measured at is made first, so that the tasks
        // only read it; the best is then taken in the recording's order, as one thread would.
        std::vector<std::pair<double, std::optional<double>>> tareas;  // where, and how far around
        if (entera)
            for (double q : por_cerca) tareas.emplace_back(q, RADIO_CERCA_S);
        const std::size_t de_cerca = tareas.size();
        for (double q : lugares) tareas.emplace_back(q, std::nullopt);
        preparar_espectros(tramo, ancho_fino, fs, espectros);
        std::vector<std::pair<double, double>> medidos(tareas.size());
        en_paralelo(tareas.size(), [&](std::size_t j) { medidos[j] = medir_en(tareas[j].first, tareas[j].second); });
        const auto primeros = std::vector<std::pair<double, double>>(medidos.begin(), medidos.begin() + de_cerca);
        if (const auto m = mejor_de(primeros); de_cerca > 0 && vale_cerca(m)) return m;
        return mejor_de(std::vector<std::pair<double, double>>(medidos.begin() + de_cerca, medidos.end()));
    };
    // The clip's windows near where its peak puts the stretch (`lag`, seconds of the recording): over the whole
    // recording when it is held, else over the stretch they are searched in, read on its own.
    const auto linea_cerca = [&](std::span<const float> tramo, double lag) -> std::optional<LineaVentanas> {
        if (const auto* todo = grab.leida()) return linea_de_ventanas(tramo, *todo, fs, B, lag);
        const double m = RADIO_LINEA_S + MARGEN_LECTURA_S;
        const auto i0 = static_cast<std::size_t>(std::max(0.0, std::floor((lag - m) * fs)));
        const auto i1 = static_cast<std::size_t>(
            std::max(0.0, std::ceil((lag + static_cast<double>(tramo.size()) / fs + m) * fs)));
        return linea_de_ventanas_en_tramo(tramo, grab.tramo(i0, i1), i0, fs, lag);
    };
    const bool corto = static_cast<double>(largo) <= MAX_ARCHIVO_UNICO_S * fs;

    std::vector<Voto> votos;
    Valor posiciones = Valor::lista();
    const std::size_t tope = static_cast<std::size_t>(corto ? MAX_CLIPS_ANCLA : MAX_CLIPS_GCC);
    auto por_camara = clips_por_camara(clips);
    // The bar moves by the clips looked for, of the most that may be (a camera stops early once its votes agree).
    std::size_t por_buscar = 0, buscados = 0;
    for (const auto& [camara, lista] : por_camara) por_buscar += std::min(lista.size(), tope);
    const auto avanzar = [&] {
        if (avance && por_buscar > 0) avance(static_cast<double>(++buscados) / static_cast<double>(por_buscar));
    };
    for (auto& [camara, lista] : por_camara) {
        std::vector<double> propios;
        // The cut comes before any audio is read: an unreadable clip still uses up its place.
        if (lista.size() > tope) lista.resize(tope);
        int busquedas = 0;
        bool con_linea = false;
        for (const ClipCamara& c : lista) {
            avanzar();
            const auto a = cargar(c.clave);
            if (!a || a->size() < static_cast<std::size_t>(fs)) continue;
            const double ini = inicio_buscado(*a, fs);
            const auto i0 = std::min(a->size(), static_cast<std::size_t>(ini * fs));
            const auto i1 = std::min(a->size(), static_cast<std::size_t>((ini + MAX_CLIP_GCC_S) * fs));
            const std::span<const float> tramo(a->data() + i0, i1 - i0);
            const auto [lag, nitidez] = buscar(tramo, ini, c.t0);
            // A peak short of very sharp in a short file may be one smeared by the recorder's drift, or one of a
            // clip the file covers only in part: its windows tell, near the peak first, then over the whole file.
            // In a long file one peak never decides alone, however sharp, but its windows on one line do: they are
            // looked at near the peak until one of the camera's clips shows its line.
            std::optional<LineaVentanas> linea;
            if (corto && nitidez < MIN_NITIDEZ_UNICO) {
                if (nitidez >= MIN_NITIDEZ_VOTO) linea = linea_cerca(tramo, lag);
                if (!linea && busquedas < MAX_LINEAS_CAMARA && grab.entera())
                    ++busquedas, linea = linea_de_ventanas(tramo, *grab.entera(), fs, B);
            } else if (!corto && !con_linea && nitidez >= MIN_NITIDEZ_VOTO && busquedas < MAX_LINEAS_CAMARA) {
                ++busquedas;
                linea = linea_cerca(tramo, lag);
                con_linea = linea.has_value();
            }
            if (!linea && nitidez < MIN_NITIDEZ_VOTO) continue;
            double pos = lag - ini, nit = nitidez;
            if (linea) {
                // Clip second 0 lies `ini` clip seconds before the searched stretch, on the recorder's clock.
                pos = linea->pos0 - ini * (1.0 + linea->deriva);
                if (!(nitidez >= MIN_NITIDEZ_VOTO && std::fabs(lag - ini - pos) <= TOL_LINEA_PICO_S)) nit = linea->nitidez;
            }
            posiciones.agregar(Valor::lista({c.clave, herramientas::redondear(pos, 6), herramientas::redondear(nit, 2)}));
            propios.push_back(c.t0 - pos);
            votos.push_back({c.t0 - pos, camara, c.confianza, nit, linea.has_value()});
            if (corto && (nit >= MIN_NITIDEZ_UNICO || linea) && c.confianza >= 1.0) break;
            if (_grupo(propios, TOL_CONSENSO_S).size() >= static_cast<std::size_t>(VOTOS_SUFICIENTES)) break;
        }
    }
    B.clear();
    B.shrink_to_fit();
    if (votos.empty()) return sin_votos();

    auto grupo_de = [&](std::size_t i) {
        std::vector<std::size_t> g;
        for (std::size_t j = 0; j < votos.size(); ++j)
            if (std::fabs(votos[j].epoch - votos[i].epoch) <= TOL_CONSENSO_S) g.push_back(j);
        return g;
    };
    std::vector<std::size_t> fuertes;
    if (corto)
        for (std::size_t i = 0; i < votos.size(); ++i)
            if (votos[i].nitidez >= MIN_NITIDEZ_UNICO || votos[i].linea) fuertes.push_back(i);

    std::vector<std::size_t> ganador;
    if (!fuertes.empty()) {
        std::size_t mejor = fuertes[0];
        for (std::size_t i : fuertes)
            if (std::tie(votos[i].confianza, votos[i].nitidez) > std::tie(votos[mejor].confianza, votos[mejor].nitidez))
                mejor = i;
        ganador = grupo_de(mejor);
    } else {
        std::pair<double, std::size_t> peso_mejor{-1.0, 0};
        for (std::size_t i = 0; i < votos.size(); ++i) {
            auto g = grupo_de(i);
            double suma = 0.0;
            for (std::size_t j : g) suma += votos[j].confianza;
            const std::pair<double, std::size_t> peso{herramientas::redondear(suma, 6), g.size()};
            if (ganador.empty() || peso > peso_mejor) ganador = std::move(g), peso_mejor = peso;
        }
    }
    std::vector<double> epocas;
    std::set<std::string> camaras_ganador;
    bool linea_ganador = false;
    for (std::size_t j : ganador)
        epocas.push_back(votos[j].epoch), camaras_ganador.insert(votos[j].camara), linea_ganador |= votos[j].linea;
    const double epoch = numeros::mediana(epocas);

    // A camera with no vote in the winning group but a block of its own elsewhere gets its clock's shift.
    std::map<std::string, bool> en_ganador;
    for (const Voto& v : votos) en_ganador.emplace(v.camara, false);
    for (std::size_t j : ganador) en_ganador[votos[j].camara] = true;
    Valor correcciones = Valor::mapa();
    for (const auto& [camara, dentro] : en_ganador) {
        if (dentro) continue;
        std::vector<double> suyas;
        for (const Voto& v : votos)
            if (v.camara == camara) suyas.push_back(v.epoch);
        const auto g = _grupo(suyas, TOL_CONSENSO_S);
        if (g.size() < static_cast<std::size_t>(MIN_VOTOS_GCC)) continue;
        std::vector<double> bloque;
        for (std::size_t j : g) bloque.push_back(suyas[j]);
        correcciones.poner(camara, herramientas::redondear(epoch - numeros::mediana(bloque), 3));
    }

    return Valor::mapa({{"epoch", epoch},
                        {"votos", static_cast<std::int64_t>(ganador.size())},
                        {"de", static_cast<std::int64_t>(votos.size())},
                        // Two cameras that hear the recording start at one moment are two independent
                        // confirmations, as many votes of one camera are.
                        {"ok", ganador.size() >= static_cast<std::size_t>(MIN_VOTOS_GCC) || !fuertes.empty() ||
                                   camaras_ganador.size() >= 2 || linea_ganador},
                        {"correccion_camaras", correcciones},
                        {"posiciones", posiciones}});
}

}  // namespace

std::vector<std::string> primeros_clips_gcc(const std::vector<std::pair<std::string, ClipGcc>>& clips) {
    std::vector<std::string> r;
    for (const auto& [camara, lista] : clips_por_camara(clips)) r.push_back(lista.front().clave);
    return r;
}

Valor anclar_por_gcc(const std::optional<std::vector<float>>& pro, const std::vector<std::pair<std::string, ClipGcc>>& clips,
                     const CargarCamara& cargar, int fs) {
    if (!pro) return sin_votos();
    Grabacion grab(*pro);
    return votar(grab, clips, cargar, fs, {}, {});
}

Valor anclar_por_gcc(const std::string& ruta, double dur_s, const std::vector<double>& cerca,
                     const std::vector<std::pair<std::string, ClipGcc>>& clips, const CargarCamara& cargar, int fs,
                     const std::function<void(double)>& avance) {
    if (dur_s > 0.0) {
        Grabacion grab(ruta, dur_s, fs);
        return votar(grab, clips, cargar, fs, cerca, avance);
    }
    return anclar_por_gcc(pcm(ruta, 0.0, std::nullopt, fs), clips, cargar, fs);
}

}  // namespace vion::soundbench
