// One clip: its sound decoded, windowed level and flatness, and the reactions found in them.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "analysis/cheerdetect/interno.h"
#include "core/herramientas.h"
#include "core/metraje.h"
#include "core/plataforma.h"
#include "layers/fft.h"

namespace vion::cheerdetect {

namespace fs = std::filesystem;
using herramientas::redondear;

void depurar(std::string_view texto) {
    std::string linea = "DEBUG cheerdetect: ";
    linea += texto;
    linea += "\n";
    std::fwrite(linea.data(), 1, linea.size(), stderr);
}

namespace {

// A camera's second 0 is its first picture, as its frames, its viewer copy and the recogniser count it.
std::int64_t ante_imagen(const plataforma::Metraje& m, int sr) {
    const auto c = m.comienzos();
    if (!c.imagen || !c.sonido || std::abs(*c.imagen - *c.sonido) <= 0.0005) return 0;
    return std::llround((*c.imagen - *c.sonido) * sr);
}

}  // namespace

std::int64_t _ante_imagen(const fs::path& clip, int sr) {
    const plataforma::Metraje m(clip);
    return m ? ante_imagen(m, sr) : 0;
}

std::vector<float> _decode_mono(const fs::path& video_path, int sr) {
    const std::string programa = herramientas::ruta("ffmpeg");
    plataforma::Resultado r;
    // The decoder reads the footage held open here, not its name: what took the name since is not read.
    const plataforma::Metraje metraje(video_path);
    if (!metraje) {
        depurar("cheerdetect: " + video_path.string() + " no es un archivo de video legible");
        return {};
    }
    try {
        plataforma::Orden orden;
        orden.argumentos = {programa, "-nostdin", "-v", "quiet", "-i", metraje.url_hijo(),
                            "-vn", "-ac", "1", "-ar", std::to_string(sr), "-f", "f32le", "pipe:1"};
        orden.limite_s = LIMITE_DECODIFICACION_S;
        orden.salida = plataforma::Flujo::capturar;
        orden.errores = plataforma::Flujo::descartar;
        r = plataforma::ejecutar(orden);
    } catch (const std::exception& e) {
        depurar(std::string("cheerdetect: ") + e.what());
        return {};
    }
    if (r.agotado) {
        char b[96];
        std::snprintf(b, sizeof b, "cheerdetect: el decodificador no terminó en %.0f s", LIMITE_DECODIFICACION_S);
        depurar(b);
        return {};
    }
    // A failing decoder's exit status says nothing useful: what it wrote before failing is the decoded part.
    if (r.salida.size() % sizeof(float) != 0)
        throw std::runtime_error("salida del decodificador que no son muestras enteras (" +
                                 std::to_string(r.salida.size()) + " bytes)");
    std::vector<float> x(r.salida.size() / sizeof(float));
    if (!x.empty()) std::memcpy(x.data(), r.salida.data(), r.salida.size());
    std::vector<float> bajo;
    bajo.reserve(x.size());
    AlImagen(ante_imagen(metraje, sr)).pasar(x, [&](std::span<const float> y) { bajo.insert(bajo.end(), y.begin(), y.end()); });
    return bajo;
}

Rasgador::Rasgador(int sr, double hop_s, double win_s)
    : sr_(sr),
      hop_(static_cast<std::size_t>(std::max(0.0, std::trunc(sr * hop_s)))),
      win_(static_cast<std::size_t>(std::max(0.0, std::trunc(sr * win_s)))) {
    if (hop_ < 1) throw std::invalid_argument("cheerdetect: el paso de ventana es de menos de una muestra");
    w_.assign(win_, 1.0f);
    if (win_ > 1)
        for (std::size_t j = 0; j < win_; ++j)
            w_[j] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j) /
                                                            static_cast<double>(win_ - 1)));
}

void Rasgador::agregar(std::span<const float> x) {
    recibidas_ += x.size();
    if (win_ == 0) return;
    const std::size_t fuera = std::min(saltar_, x.size());
    saltar_ -= fuera;
    pend_.insert(pend_.end(), x.begin() + static_cast<std::ptrdiff_t>(fuera), x.end());
    // A whole block's windows are in once its last window's samples are.
    while (pend_.size() >= (BLOCK - 1) * hop_ + win_) medir(BLOCK);
}

void Rasgador::medir(std::size_t m) {
    const std::size_t bins = win_ / 2 + 1;
    const std::size_t b0 = fila_;
    out_.db.resize(b0 + m);
    out_.flat.resize(b0 + m);
    std::vector<float> cuadros(m * win_);
    for (std::size_t r = 0; r < m; ++r) {
        const float* s = pend_.data() + r * hop_;
        float* c = cuadros.data() + r * win_;
        double suma = 0.0;
        for (std::size_t j = 0; j < win_; ++j) {
            c[j] = s[j] * w_[j];
            suma += static_cast<double>(c[j]) * static_cast<double>(c[j]);
        }
        out_.db[b0 + r] = 20.0 * std::log10(std::sqrt(suma / static_cast<double>(win_) + 1e-12));
    }
    const auto espectro = fft::directa_filas(cuadros, win_);
    for (std::size_t r = 0; r < m; ++r) {
        const std::complex<float>* e = espectro.data() + r * bins;
        double suma_log = 0.0, suma = 0.0;
        for (std::size_t j = 0; j < bins; ++j) {
            const double re = e[j].real(), im = e[j].imag();
            const double p = re * re + im * im + 1e-12;
            suma_log += std::log(p);
            suma += p;
        }
        const double nb = static_cast<double>(bins);
        // At most 1 in theory (geometric mean over arithmetic mean); rounding may pass it by a hair.
        out_.flat[b0 + r] = std::min(1.0, std::exp(suma_log / nb) / (suma / nb));
    }
    fila_ += m;
    const std::size_t quitar = m * hop_;
    if (quitar <= pend_.size()) {
        pend_.erase(pend_.begin(), pend_.begin() + static_cast<std::ptrdiff_t>(quitar));
    } else {
        saltar_ = quitar - pend_.size();
        pend_.clear();
    }
}

Rasgos Rasgador::terminar() {
    if (win_ > 0 && pend_.size() >= win_) medir(1 + (pend_.size() - win_) / hop_);
    std::vector<float>().swap(pend_);
    const std::size_t n = fila_;
    out_.t.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        out_.t[i] = (static_cast<double>(i * hop_) + static_cast<double>(win_) / 2.0) / static_cast<double>(sr_);
    return std::move(out_);
}

Rasgos _features(std::span<const float> x, int sr, double hop_s, double win_s) {
    Rasgador r(sr, hop_s, win_s);
    // In pieces, so that no second copy of a long decode is held.
    constexpr std::size_t PIEZA = 1 << 16;
    for (std::size_t i = 0; i < x.size(); i += PIEZA) r.agregar(x.subspan(i, std::min(PIEZA, x.size() - i)));
    return r.terminar();
}

std::vector<std::pair<std::size_t, std::size_t>> _runs(const std::vector<bool>& mask) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (!mask[i]) continue;
        std::size_t j = i;
        while (j + 1 < mask.size() && mask[j + 1]) ++j;
        out.emplace_back(i, j);
        i = j;
    }
    return out;
}

namespace {

double mediana(std::vector<double> v) {
    const std::size_t n = v.size();
    std::sort(v.begin(), v.end());
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace

Valor detect_events(const std::vector<double>& t, const std::vector<double>& db, const std::vector<double>& flat,
                    const config::Audio& cfg) {
    Valor eventos = Valor::lista();
    const std::size_t n = t.size();
    if (n == 0) return eventos;
    if (db.size() != n || flat.size() != n)
        throw std::invalid_argument("cheerdetect: series de rasgos de largos distintos");
    const double med_flat = mediana(flat);
    const double piso_db = *std::max_element(db.begin(), db.end()) - cfg.silence_db;
    // Silence tells nothing of a reaction: it counts as no flatness. Digital silence is perfectly flat, and read
    // as it is it would spread into the words beside it through the smoothing.
    std::vector<double> sonando(flat);
    for (std::size_t i = 0; i < n; ++i)
        if (!(db[i] > piso_db)) sonando[i] = 0.0;

    // Moving average with zeros beyond the clip's ends and a fixed divisor: edge windows read weaker.
    const auto k = std::max<long long>(1, std::llround(std::nearbyint(cfg.smooth / cfg.hop)));
    std::vector<double> suave(sonando);
    if (k > 1) {
        const long long antes = k / 2;
        for (std::size_t i = 0; i < n; ++i) {
            double s = 0.0;
            for (long long j = static_cast<long long>(i) - antes; j < static_cast<long long>(i) - antes + k; ++j)
                if (j >= 0 && j < static_cast<long long>(n)) s += sonando[static_cast<std::size_t>(j)];
            suave[i] = s / static_cast<double>(k);
        }
    }

    const double thr = std::max(cfg.flat_floor, cfg.flat_ratio * med_flat);
    // The clip's background: the level under which a tenth of its sounding windows lie (room tone between words).
    std::vector<double> niveles;
    for (std::size_t i = 0; i < n; ++i)
        if (db[i] > piso_db) niveles.push_back(db[i]);
    std::sort(niveles.begin(), niveles.end());
    const double fondo_db = niveles.empty() ? piso_db : niveles[niveles.size() / 10];
    std::vector<bool> cand(n);
    for (std::size_t i = 0; i < n; ++i) cand[i] = suave[i] >= thr && db[i] > piso_db;
    const auto runs = _runs(cand);
    if (runs.empty()) return eventos;

    std::vector<std::pair<std::size_t, std::size_t>> tramos{runs.front()};
    for (std::size_t r = 1; r < runs.size(); ++r) {
        if (t[runs[r].first] - t[tramos.back().second] <= cfg.merge_gap)
            tramos.back().second = runs[r].second;
        else
            tramos.push_back(runs[r]);
    }

    for (const auto& [i0, i1] : tramos) {
        const double start = t[i0], end = t[i1], dur = end - start;
        if (dur < cfg.min_duration || dur > cfg.max_duration) continue;
        // A crowd's applause, laughter or cheer is broadband all through and louder than the room: most of its
        // sounding windows are flat on their own (speech only between its voiced sounds, music hardly ever), and
        // its level stands above the background (room noise between words is flat too, at the background).
        std::size_t suenan = 0, planas = 0;
        std::vector<double> nivel;
        for (std::size_t i = i0; i <= i1; ++i) {
            if (!(db[i] > piso_db)) continue;
            ++suenan;
            planas += flat[i] >= thr;
            nivel.push_back(db[i]);
        }
        if (suenan == 0 || static_cast<double>(planas) < cfg.min_flat_share * static_cast<double>(suenan)) continue;
        if (mediana(nivel) < fondo_db + cfg.above_floor_db) continue;
        std::size_t pico = i0;
        double suma = 0.0;
        for (std::size_t i = i0; i <= i1; ++i) {
            if (suave[i] > suave[pico]) pico = i;
            suma += suave[i];
        }
        const double ratio = suave[pico] / std::max(med_flat, 1e-06);
        const double fuerza =
            std::min(1.0, std::max(0.0, (ratio - cfg.flat_ratio) / (cfg.strength_full_ratio - cfg.flat_ratio)));
        eventos.agregar(Valor::mapa({{"start", redondear(start, 3)},
                                     {"end", redondear(end, 3)},
                                     {"peak_t", redondear(t[pico], 3)},
                                     {"strength", redondear(fuerza, 3)},
                                     {"ratio", redondear(ratio, 1)},
                                     {"flatness", redondear(suma / static_cast<double>(i1 - i0 + 1), 3)},
                                     {"kind", dur >= 1.2 ? "aplauso" : "reaccion"}}));
    }
    return eventos;
}

Valor _reacciones_de(const Rasgos& f, std::size_t muestras, const config::Audio& cfg) {
    if (muestras < static_cast<std::size_t>(std::max(0, cfg.sr))) return Valor::lista();
    return detect_events(f.t, f.db, f.flat, cfg);
}

Valor extract_reactions(const fs::path& video_path, const config::Audio& cfg) {
    // The decoder's output measured as it arrives: a recorder left running for hours is never held whole, only its
    // windows' measures.
    const plataforma::Metraje metraje(video_path);
    if (!metraje) {
        depurar("cheerdetect: " + video_path.string() + " no es un archivo de video legible");
        return Valor::lista();
    }
    Rasgador rasgador(cfg.sr, cfg.hop, cfg.win);
    AlImagen al_imagen(ante_imagen(metraje, cfg.sr));
    std::size_t sobra = 0;  // bytes of a sample split between two reads
    try {
        plataforma::Arranque arranque;
        arranque.argumentos = {herramientas::ruta("ffmpeg"), "-nostdin", "-v", "quiet", "-i", metraje.url_hijo(),
                               "-vn", "-ac", "1", "-ar", std::to_string(cfg.sr), "-f", "f32le", "pipe:1"};
        arranque.errores = plataforma::Flujo::descartar;
        plataforma::Proceso decodificador = plataforma::iniciar(arranque);
        const auto tope = std::chrono::steady_clock::now() + std::chrono::duration<double>(LIMITE_DECODIFICACION_S);
        std::vector<unsigned char> crudo(std::size_t{1} << 20);
        std::vector<float> x;
        for (;;) {
            const auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(tope - std::chrono::steady_clock::now());
            pollfd espera{decodificador.salida(), POLLIN, 0};
            const int listo = queda.count() > 0 ? ::poll(&espera, 1, static_cast<int>(std::min<long long>(queda.count(), 60000))) : 0;
            if (listo < 0 && errno == EINTR) continue;
            if (listo == 0 && std::chrono::steady_clock::now() >= tope) {
                decodificador.matar();
                char b[96];
                std::snprintf(b, sizeof b, "cheerdetect: el decodificador no terminó en %.0f s", LIMITE_DECODIFICACION_S);
                depurar(b);
                return Valor::lista();
            }
            if (listo <= 0) continue;
            const ssize_t r = ::read(decodificador.salida(), crudo.data() + sobra, crudo.size() - sobra);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            const std::size_t total = sobra + static_cast<std::size_t>(r), enteras = total / sizeof(float);
            x.resize(enteras);
            if (enteras) std::memcpy(x.data(), crudo.data(), enteras * sizeof(float));
            sobra = total - enteras * sizeof(float);
            if (sobra) std::memmove(crudo.data(), crudo.data() + enteras * sizeof(float), sobra);
            al_imagen.pasar(x, [&](std::span<const float> y) { rasgador.agregar(y); });
        }
        decodificador.cerrar_salida();
        // A failing decoder's exit status says nothing useful: what it wrote before failing is the decoded part.
        decodificador.esperar();
    } catch (const std::exception& e) {
        depurar(std::string("cheerdetect: ") + e.what());
        return Valor::lista();
    }
    if (sobra != 0)
        throw std::runtime_error("salida del decodificador que no son muestras enteras (" +
                                 std::to_string(rasgador.muestras() * sizeof(float) + sobra) + " bytes)");
    const std::size_t n = rasgador.muestras();
    if (n < static_cast<std::size_t>(std::max(0, cfg.sr))) return Valor::lista();
    return _reacciones_de(rasgador.terminar(), n, cfg);
}

}  // namespace vion::cheerdetect
