// The day trace: the energy of every camera clip laid on one time grid of the event, with long stretches without
// any camera cut short, cached in the stage's output folder.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <span>
#include <system_error>

#include "audio/soundbench/interno.h"
#include "core/npz.h"
#include "layers/fft.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

// What a failed read of the cache is called in its line.
struct Ilegible : std::runtime_error {
    // The short word the caller prints in its notice; the message passed to the base class is not
    // part of that line.
    std::string tipo;
    Ilegible(std::string t, const std::string& m) : std::runtime_error(m), tipo(std::move(t)) {}
};

// Two kinds of failure leave here and the caller treats them differently. Ilegible means the file
// could not be read as a trace, and it is deleted; std::out_of_range means it was read but carries
// another signature, and it is left where it is.
Trazo leer_trazo(const fs::path& ruta, const std::optional<std::string>& firma) {
    npz::Entradas e;
    try {
        e = npz::leer_npz(ruta.string());
    } catch (const npz::ErrorNpz& x) {
        throw Ilegible("BadZipFile", x.what());
    } catch (const std::system_error& x) {
        throw Ilegible("OSError", x.what());
    }
    auto buscar = [&](std::string_view k) -> const npz::Arreglo* {
        for (const auto& [n, a] : e)
            if (n == k) return &a;
        return nullptr;
    };
    const npz::Arreglo* env = buscar("env");
    const npz::Arreglo* t0 = buscar("t0");
    if (!env) throw Ilegible("KeyError", "'env'");
    if (!t0) throw Ilegible("KeyError", "'t0'");
    Trazo t;
    try {
        // The type is checked before converting, since text entries (Tipo::U) hold no numbers. The
        // invalid_argument thrown here never gets out as such: the last handler turns it into an
        // Ilegible of type "ValueError".
        if (env->dimensiones() != 1 || env->tipo() == npz::Tipo::U) throw std::invalid_argument("env");
        t.env = env->como_f64();
        if (t0->elementos() != 1 || t0->tipo() == npz::Tipo::U) throw std::invalid_argument("t0");
        t.t0 = t0->f64();
        if (const npz::Arreglo* islas = buscar("islas")) {
            if (islas->dimensiones() != 2 || islas->forma()[1] != 2 || islas->forma()[0] < 1)
                throw std::invalid_argument("islas");
            // The k x 2 matrix comes out flat, row by row, so values {0, 0, 150, 600} become the
            // pairs {0, 0} and {150, 600}. A file without "islas" keeps what a new Trazo holds.
            const auto v = islas->como_i64();
            t.islas.clear();
            for (std::size_t i = 0; i + 1 < v.size(); i += 2) t.islas.push_back({v[i], v[i + 1]});
        }
        // A trace built from other clips (one added, a start corrected) is built again; a file without the
        // signature (older, or the legacy dense trace) holds.
        if (const npz::Arreglo* f = buscar("firma"); f && firma && f->tipo() == npz::Tipo::U && f->texto() != *firma)
            throw std::out_of_range("otra firma");
    } catch (const std::out_of_range&) {
        // This handler has to stay ahead of the std::exception one, which would otherwise catch
        // the signature mismatch too and turn it into an unreadable file, to be deleted.
        throw;
    } catch (const std::exception& x) {
        throw Ilegible("ValueError", x.what());
    }
    return t;
}

std::string fijo0(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", x);
    return buf;
}

}  // namespace

// Gives the root mean square of each whole block of 320 samples. Samples left at the end are
// dropped: 1000 samples give 3 values and the last 40 count for nothing. Fewer than 320 give no
// envelope.
std::optional<std::vector<float>> _envolvente(const std::vector<float>& a, int sr) {
    (void)sr;  // the block is always 320 samples; the caller decodes at sr x 320
    const std::size_t n = a.size() / 320;
    if (n == 0) return std::nullopt;
    std::vector<float> env(n);
    for (std::size_t i = 0; i < n; ++i) {
        double s = 0.0;
        for (std::size_t k = i * 320; k < (i + 1) * 320; ++k) s += static_cast<double>(a[k]) * a[k];
        env[i] = static_cast<float>(std::sqrt(s / 320.0));
    }
    return env;
}

// Lays the envelopes on one grid of `sr` values per second, counted from the earliest start, and
// shortens each gap longer than `hueco_max_s` to that length. Each entry of `islas` is {index in
// the shortened trace, index in the uncut day}. With sr = 10 and a limit of 5 s, a 100-value clip
// at 0 s and another at 60 s leave a gap of 500 values: 450 are removed and the second island is
// {150, 600}.
Trazo montar_dia(const std::vector<std::pair<double, std::optional<std::vector<float>>>>& partes_dadas, int sr,
                 double hueco_max_s, const std::function<void(const std::string&)>& avisar) {
    struct Parte {
        std::int64_t denso;
        const std::vector<float>* env;
    };
    // These point into `partes_dadas`, so no envelope is copied; they hold only while the caller's
    // vector does.
    std::vector<std::pair<double, const std::vector<float>*>> partes;
    for (const auto& [ini, env] : partes_dadas)
        if (env && !env->empty()) partes.emplace_back(ini, &*env);
    if (partes.empty()) return Trazo{};
    double t0 = partes[0].first;
    for (const auto& p : partes) t0 = std::min(t0, p.first);
    double largo_denso_real = 0.0;
    std::vector<Parte> orden;
    for (const auto& [ini, env] : partes) {
        orden.push_back({static_cast<std::int64_t>((ini - t0) * sr), env});
        largo_denso_real = std::max(largo_denso_real, (ini - t0) * sr + static_cast<double>(env->size()));
    }
    const auto largo_denso = static_cast<std::int64_t>(largo_denso_real) + 2;
    // The gap search below compares each start with the end reached so far, which only works in
    // ascending order.
    std::stable_sort(orden.begin(), orden.end(), [](const Parte& a, const Parte& b) { return a.denso < b.denso; });
    const double permitido = hueco_max_s * sr;
    std::vector<std::array<std::int64_t, 2>> islas = {{0, 0}};
    std::int64_t quitado = 0, fin = 0;
    for (const Parte& p : orden) {
        // With an infinite limit this is never true, so the conversion of `permitido` to an
        // integer below is never reached.
        if (static_cast<double>(p.denso - fin) > permitido) {
            quitado += p.denso - fin - static_cast<std::int64_t>(permitido);
            // `quitado` already includes the gap just cut, so the difference between the two
            // indices is the whole shift up to this island.
            islas.push_back({p.denso - quitado, p.denso});
        }
        // A long clip may outlast others that start after it, so the end reached never moves back.
        fin = std::max(fin, p.denso + static_cast<std::int64_t>(p.env->size()));
    }
    // The size is known before the one allocation.
    const std::int64_t valores = largo_denso - quitado;
    // Each value is a double of 8 bytes. Over the limit the result is an empty trace and a notice,
    // before any of that memory is asked for.
    if (static_cast<double>(valores) * 8.0 > static_cast<double>(MAX_TRAZO_BYTES)) {
        const std::string texto = "el trazo del día ocuparía " +
                                  fijo0(static_cast<double>(valores) * 8.0 / 1048576.0) +
                                  " MB: no se arma, los micrófonos se ubican con las otras pistas";
        if (avisar)
            avisar(texto);
        else
            _aviso(texto);
        return Trazo{};
    }
    Trazo t;
    t.env.assign(static_cast<std::size_t>(valores), 0.0);
    t.t0 = t0;
    for (const Parte& p : orden) {
        std::int64_t corrido = 0;
        // Islands ascend, so the last one that matches wins. One shift serves the whole clip,
        // because cuts fall only where no clip reaches: in the example above, dense 600 less 450
        // lands on 150.
        for (const auto& [c, d] : islas)
            if (d <= p.denso) corrido = d - c;
        const std::int64_t j0 = p.denso - corrido;
        for (std::size_t k = 0; k < p.env->size(); ++k) {
            const std::int64_t j = j0 + static_cast<std::int64_t>(k);
            if (j < 0 || j >= valores) continue;
            double& x = t.env[static_cast<std::size_t>(j)];
            // Where clips overlap the loudest value stays, whatever their order; where there is no
            // clip the trace keeps its 0.
            x = std::max(x, static_cast<double>((*p.env)[k]));
        }
    }
    t.islas = std::move(islas);
    return t;
}

// Takes index `i` of a window of `m` values in the shortened trace back to the uncut day. The
// island is chosen by the window's last value, so a window that starts in a shortened gap goes
// with the clip after it: with islands {0, 0} and {150, 600}, i = 140 and m = 20 end at 159 and
// give 590.
std::int64_t _indice_denso(const std::vector<std::array<std::int64_t, 2>>& islas, std::int64_t i, std::int64_t m) {
    for (auto it = islas.rbegin(); it != islas.rend(); ++it)
        if ((*it)[0] <= i + m - 1) return i + ((*it)[1] - (*it)[0]);
    return i;
}

// Returns the cached trace when its signature holds; otherwise decodes the clips one by one, joins
// them with montar_dia and saves the result. Notices go to `avisos` when given, else to _aviso.
Trazo envolvente_del_evento(const Valor& footage, int sr, const std::optional<fs::path>& cache,
                            const std::atomic<bool>* parar, std::vector<std::string>* avisos) {
    const auto avisar = [avisos](const std::string& texto) {
        if (avisos)
            avisos->push_back(texto);
        else
            _aviso(texto);
    };
    // The clips the trace is built from, earliest first; their signature tells a cached trace of other clips.
    std::vector<std::pair<std::string, double>> clips;
    if (footage.es_mapa())
        for (const auto& [ruta, e] : footage.entradas()) {
            if (e.obtener("type") != Valor("video")) continue;
            const Valor inicio = e.obtener("recording_start_time");
            std::optional<double> t;
            if (inicio.es_numero())
                t = inicio.como_real();
            else if (inicio.es_texto())
                t = herramientas::a_real(inicio.como_texto());
            // A start of exactly 0 counts as no start time; such a clip would drag the beginning
            // of the grid far from the others.
            if (t && *t != 0.0) clips.emplace_back(ruta, *t);
        }
    std::stable_sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    Valor lista = Valor::lista();
    for (const auto& [r, t] : clips) lista.agregar(Valor::lista({r, t}));
    // Covers the rate and each clip's path and start, in order, so a change in any of them makes
    // the saved trace another one's.
    const std::string firma = herramientas::hash_corto(herramientas::json_texto(Valor::lista({sr, lista})));

    const bool con_cache = cache && !cache->empty();
    if (con_cache) {
        // An unreadable first file is removed and the second gets its turn; one with another
        // signature ends the search at once.
        for (const fs::path& candidata : {*cache, cache->parent_path() / "trazo_dia.npz"}) {
            std::error_code ec;
            if (!fs::exists(candidata, ec)) continue;
            try {
                return leer_trazo(candidata, firma);
            } catch (const Ilegible& x) {
                avisar("el trazo del día guardado no se puede leer (" + x.tipo + "): lo rearmo");
                fs::remove(candidata, ec);
            } catch (const std::out_of_range&) {
                break;  // built from other clips: build it again
            }
        }
    }

    avisar("armando el trazo del día con " + std::to_string(clips.size()) + " clips…");
    std::vector<std::pair<double, std::optional<std::vector<float>>>> partes;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        // Leaves before anything is written, so a stop seen here does not replace the cache with
        // part of the day.
        if (parar && *parar) return Trazo{};
        if (auto env = envolvente_decodificada(clips[i].first, sr, parar))
            partes.emplace_back(clips[i].second, std::move(env));
        if (i != 0 && i % 150 == 0) avisar("  " + std::to_string(i) + "/" + std::to_string(clips.size()));
    }
    Trazo t = montar_dia(partes, sr, HUECO_MAX_S, avisar);
    if (!con_cache) return t;
    fs::create_directories(cache->parent_path());
    try {
        std::vector<std::int64_t> islas;
        for (const auto& [c, d] : t.islas) islas.insert(islas.end(), {c, d});
        // Counted from the trace itself, because the flat vector is moved away in the call below.
        const std::size_t k = t.islas.size();
        npz::escribir_npz(cache->string(), {{"env", npz::Arreglo::vector(t.env)},
                                            {"t0", npz::Arreglo::escalar(t.t0)},
                                            {"islas", npz::Arreglo::matriz(std::move(islas), k, 2)},
                                            {"firma", npz::Arreglo::texto(firma)}});
    } catch (const std::system_error& x) {
        avisar(std::string("no se pudo guardar el trazo del día (") + x.what() + "): sigo sin guardarlo");
    } catch (const npz::ErrorNpz& x) {
        avisar(std::string("no se pudo guardar el trazo del día (") + x.what() + "): sigo sin guardarlo");
    }
    return t;
}

}  // namespace vion::soundbench

namespace vion::soundbench {

// The infinite limit cuts no gap, so index and time match directly and the islands can be dropped.
// The size limit still applies: over it, the vector comes back empty.
std::pair<std::vector<double>, double> montar_evento(
    const std::vector<std::pair<double, std::optional<std::vector<float>>>>& partes, int sr) {
    Trazo t = montar_dia(partes, sr, std::numeric_limits<double>::infinity());
    return {std::move(t.env), t.t0};
}

// Rebuilds up to `n` values of the uncut day from dense index `i0`, with zeros where a gap was
// cut. `islas` must have at least one entry. The result is shorter than `n` when the day ends
// first, and empty when `i0` lies beyond it.
std::vector<double> _tramo_denso(const std::vector<double>& env, const std::vector<std::array<std::int64_t, 2>>& islas,
                                 std::int64_t i0, std::int64_t n) {
    const auto largo = static_cast<std::int64_t>(env.size());
    // The last island runs to the end of `env`: with {150, 600} and 172 values the day ends at 600
    // + 172 - 150 = 622.
    const std::int64_t fin_denso = islas.back()[1] + largo - islas.back()[0];
    const std::int64_t fin = std::min(i0 + n, fin_denso);
    std::vector<double> out(static_cast<std::size_t>(std::max<std::int64_t>(0, fin - i0)), 0.0);
    for (std::size_t k = 0; k < islas.size(); ++k) {
        const auto [c, d] = islas[k];
        const std::int64_t c_sig = k + 1 < islas.size() ? islas[k + 1][0] : largo;
        const std::int64_t a = std::max(d, i0), b = std::min(d + c_sig - c, fin);
        for (std::int64_t x = a; x < b; ++x)
            out[static_cast<std::size_t>(x - i0)] = env[static_cast<std::size_t>(c + x - d)];
    }
    return out;
}

// Pearson correlation of `y` with each window of `x` of the same length; entry k is for the window
// starting at k. Empty when `y` has fewer than 8 values or `x` is shorter than `y`; all zeros when
// `y` is flat.
std::vector<double> ncc_normalizada(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t m = y.size(), n = x.size();
    if (m < 8 || n < m) return {};
    const double media = std::accumulate(y.begin(), y.end(), 0.0) / static_cast<double>(m);
    std::vector<double> y0(m);
    double sy = 0.0;
    // Only `y` needs centring for the numerator: since y0 adds up to zero, a constant level in the
    // window of `x` cancels out.
    for (std::size_t j = 0; j < m; ++j) y0[j] = y[j] - media, sy += y0[j] * y0[j];
    sy = std::sqrt(sy);
    std::vector<double> out(n - m + 1, 0.0);
    if (sy < 1e-12) return out;
    // The numerator from one FFT correlation; the window's mean and deviation from two prefix sums, per shift.
    const std::vector<double> num = fft::correlacion(std::span<const double>(x), std::span<const double>(y0));
    std::vector<double> cs(n + 1, 0.0), cs2(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) cs[i + 1] = cs[i] + x[i], cs2[i + 1] = cs2[i] + x[i] * x[i];
    for (std::size_t k = 0; k + m <= n; ++k) {
        const double s = cs[k + m] - cs[k], s2 = cs2[k + m] - cs2[k];
        // Rounding can leave the difference slightly below zero on a nearly flat window, and the
        // square root would then give NaN.
        const double den = std::sqrt(std::max(s2 - s * s / static_cast<double>(m), 0.0)) * sy;
        // Shift k sits at k + m - 1, past the partial overlaps: with m = 100, shift 0 is num[99].
        // Flat windows keep their 0.
        if (den > 1e-12) out[k] = num[k + m - 1] / den;
    }
    return out;
}

// Finds the window of `dur_s` seconds whose values vary most, and returns it with its offset in
// seconds. An envelope no longer than the window comes back whole, with offset 0.
std::pair<std::vector<double>, double> tramo_con_mas_forma(const std::vector<float>& env, double dur_s, int sr) {
    const auto m = static_cast<std::size_t>(std::max(0.0, std::trunc(dur_s * sr)));
    std::vector<double> e(env.begin(), env.end());
    if (e.size() <= m) return {e, 0.0};
    // Keeps the number of windows tried in the hundreds however long the clip: 2000 values give a
    // step of 5, and a window of 500 is then tried at 300 places.
    const std::size_t paso = std::max<std::size_t>(1, e.size() / 400);
    std::vector<double> cs(e.size() + 1, 0.0), cs2(e.size() + 1, 0.0);
    for (std::size_t i = 0; i < e.size(); ++i) cs[i + 1] = cs[i] + e[i], cs2[i + 1] = cs2[i] + e[i] * e[i];
    std::size_t mejor = 0;
    double maximo = -1.0;
    for (std::size_t j = 0; j < e.size() - m; j += paso) {
        // Population deviation of the window; the most shaped stretch fits one place of the day only.
        double suma = 0.0, media = 0.0;
        for (std::size_t k = j; k < j + m; ++k) media += e[k];
        media /= static_cast<double>(m);
        for (std::size_t k = j; k < j + m; ++k) suma += (e[k] - media) * (e[k] - media);
        const double sd = std::sqrt(suma / static_cast<double>(m));
        // Starting from -1 lets even a flat envelope, with deviation 0, choose its first window;
        // on a tie the earliest stays.
        if (sd > maximo) maximo = sd, mejor = j;
    }
    return {std::vector<double>(e.begin() + static_cast<std::ptrdiff_t>(mejor),
                                e.begin() + static_cast<std::ptrdiff_t>(mejor + m)),
            static_cast<double>(mejor) / sr};
}

}  // namespace vion::soundbench
