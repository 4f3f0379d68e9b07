// The "fw" engine on this machine: voice spans from our detector, words from the recogniser layer, and Whisper's
// result shape around them.
#include "speech/transcriptor.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include <zlib.h>

#include "core/config.h"
#include "layers/vad.h"

namespace vion::transcriptor {
namespace {

void avisar(const std::string& texto) {
    // The module's logger: warnings go to the run log.
    std::cerr << "WARNING transcriptor: " << texto << std::endl;
}

struct Tramo {
    double desde = 0.0;     // seconds of the file where `muestras` start
    std::vector<float> muestras;
};

// A whole file is read for its voice this many seconds at a time, with this much more after each stretch.
constexpr double BLOQUE_VOZ_S = 600.0;
constexpr double SOLAPE_VOZ_S = 60.0;

// Pieces of at most VENTANA_S seconds (the last may be shorter), each starting at its file time.
void partir_en_ventanas(double desde, const std::vector<float>& a, std::vector<Tramo>& out) {
    const std::size_t paso = static_cast<std::size_t>(VENTANA_S * SR);
    for (std::size_t i = 0; i < a.size(); i += paso) {
        const std::size_t j = std::min(a.size(), i + paso);
        out.push_back({desde + static_cast<double>(i) / SR,
                       std::vector<float>(a.begin() + static_cast<std::ptrdiff_t>(i),
                                          a.begin() + static_cast<std::ptrdiff_t>(j))});
    }
}

using Camino = std::vector<reconocedor::Palabra>;

using Ayudantes = std::deque<std::unique_ptr<reconocedor::Reconocedor>>;

// The best paths of `tramos`, heard by `propio` and by the loaded `ayudantes` at once (a null one is loaded by
// its worker on first use; one that cannot load leaves its share to the others), each handed to `listo` in the
// spans' order as soon as it and those before it are heard. Before each span is waited for, `mas` (when given)
// grants helpers more, added to `ayudantes` and set to work at once. A failure, of a span or of `listo`, stops the
// workers and is thrown once they are done.
void oir_en_orden(reconocedor::Reconocedor& propio, const std::string& idioma, Ayudantes& ayudantes,
                  const std::vector<Tramo>& tramos, const std::function<void(std::size_t, Camino)>& listo,
                  const std::function<int()>& mas) {
    const std::size_t n = tramos.size();
    const std::size_t extra = std::min(ayudantes.size(), n > 0 ? n - 1 : 0);
    if (extra == 0 && !(mas && n > 1)) {
        for (std::size_t i = 0; i < n; ++i) listo(i, propio.reconocer(tramos[i].muestras));
        return;
    }
    struct Oido {
        bool hecho = false;
        Camino camino;
        std::exception_ptr error;
    };
    std::vector<Oido> oidos(n);
    std::mutex m;
    std::condition_variable cv;
    std::atomic<std::size_t> siguiente{0};
    std::atomic<bool> parar{false};
    const auto trabajar = [&](reconocedor::Reconocedor& rec) {
        for (std::size_t i; !parar && (i = siguiente++) < n;) {
            Oido o;
            try {
                o.camino = rec.reconocer(tramos[i].muestras);
            } catch (...) {
                o.error = std::current_exception();
            }
            o.hecho = true;
            {
                std::lock_guard<std::mutex> l(m);
                oidos[i] = std::move(o);
            }
            cv.notify_all();
        }
    };
    std::vector<std::thread> hilos;
    const auto esperar_todos = [&] {
        parar = true;
        for (auto& h : hilos)
            if (h.joinable()) h.join();
    };
    // Each helper's thread holds its own slot: a deque's elements stay where they are as more are added.
    const auto poner_a_trabajar = [&](std::unique_ptr<reconocedor::Reconocedor>& ayudante) {
        hilos.emplace_back([&, a = &ayudante] {
            if (!*a) {
                try {
                    *a = std::make_unique<reconocedor::Reconocedor>(idioma);
                } catch (const std::exception&) {
                    return;
                }
            }
            trabajar(**a);
        });
    };
    try {
        hilos.emplace_back([&] { trabajar(propio); });
        for (std::size_t k = 0; k < extra; ++k) poner_a_trabajar(ayudantes[k]);
        std::size_t en_uso = extra;
        for (std::size_t i = 0; i < n; ++i) {
            if (mas && i + 1 < n) {
                // Helpers kept from an earlier stretch are set to work before new ones are asked for.
                for (; en_uso < ayudantes.size() && en_uso + 1 < n - i; ++en_uso) poner_a_trabajar(ayudantes[en_uso]);
                if (en_uso + 1 < n - i)
                    for (int k = mas(); k > 0; --k, ++en_uso) poner_a_trabajar(ayudantes.emplace_back());
            }
            Oido o;
            {
                std::unique_lock<std::mutex> l(m);
                cv.wait(l, [&] { return oidos[i].hecho; });
                o = std::move(oidos[i]);
            }
            if (o.error) std::rethrow_exception(o.error);
            listo(i, std::move(o.camino));
        }
    } catch (...) {
        esperar_todos();
        throw;
    }
    esperar_todos();
}

class ModeloFw final : public Modelo {
public:
    explicit ModeloFw(std::string nombre) : nombre_(std::move(nombre)), rec_("en") {}

    Resultado transcribe(const std::string& audio, const Opciones& o) override {
        Resultado r;
        if (o.language) {
            // A language without a model fails at once: guessing one would give a transcript with no usable words.
            if (!reconocedor::instalado(*o.language) || *o.language != rec_.idioma())
                throw SinModelo("no hay modelo de reconocimiento instalado para el idioma " + *o.language);
            r.info.language = *o.language;
            r.info.language_probability = 1.0;
        } else {
            // The recogniser's scores do not tell languages apart: the one installed language at an even chance,
            // so that a declared list without it is still honoured by the language correction.
            r.info.language = rec_.idioma();
            r.info.language_probability = 0.5;
            r.info.all_language_probs = std::vector<ProbIdioma>{{rec_.idioma(), 0.5}};
        }
        const auto clip = o.clip_timestamps;
        for (double t : clip)
            if (!(t >= 0.0)) throw std::invalid_argument("clip_timestamps con un tiempo inválido");
        vad::Opciones ov;
        if (o.vad_filter) ov = vad::con(o.vad_parameters);
        ov.max_speech_duration_s = std::min(ov.max_speech_duration_s, VENTANA_S);

        // Each span is recognised as it is found and its samples let go: a recording of hours is never held whole.
        const auto reconocer = [&](const Tramo& t, const Camino& camino) {
            std::string texto;
            double suma_log = 0.0, habla_s = 0.0, ini = 0.0, fin = 0.0;
            int palabras = 0;
            std::vector<double> inicios;
            for (const auto& p : camino) {
                if (p.relleno) continue;
                inicios.push_back(t.desde + p.inicio);
                if (palabras == 0) ini = p.inicio;
                fin = p.fin;
                texto += ' ';
                texto += p.texto;
                suma_log += p.log_posterior;
                habla_s += p.fin - p.inicio;
                ++palabras;
            }
            if (palabras == 0) return;  // silence and fillers only: no phrase
            const double largo = static_cast<double>(t.muestras.size()) / SR;
            Segmento s;
            s.start = t.desde + ini;
            s.end = t.desde + std::min(fin, largo);
            s.text = std::move(texto);
            s.avg_logprob = suma_log / palabras;
            s.no_speech_prob = largo > 0.0 ? std::clamp(1.0 - habla_s / largo, 0.0, 1.0) : 1.0;
            s.compression_ratio = compression_ratio(s.text);
            s.word_starts = std::move(inicios);
            r.segments.push_back(std::move(s));
        };
        double avanzado = 0.0;
        const auto avanzar = [&](double s) {
            if (!o.al_avanzar || !(s > avanzado)) return;
            avanzado = s;
            o.al_avanzar(s);
        };
        // The other recognisers of the call, loaded when a stretch first has two spans or more to hear. Their
        // memory goes back to the system with them: the allocator's arenas would keep it through the stages after.
        struct Soltar {
            bool cargados = false;
            ~Soltar() {
                if (cargados) malloc_trim(0);
            }
        } soltar;
        Ayudantes ayudantes(static_cast<std::size_t>(std::max(0, o.hilos - 1)));
        const auto reconocer_todos = [&](std::vector<Tramo>& tramos) {
            oir_en_orden(
                rec_, rec_.idioma(), ayudantes, tramos,
                [&](std::size_t i, Camino camino) {
                    const Tramo& t = tramos[i];
                    reconocer(t, camino);
                    avanzar(t.desde + static_cast<double>(t.muestras.size()) / SR);
                },
                o.mas_hilos);
            tramos.clear();
            soltar.cargados |= std::any_of(ayudantes.begin(), ayudantes.end(), [](const auto& a) { return a != nullptr; });
        };

        std::vector<Tramo> tramos;
        if (clip.empty()) {
            // The whole file a stretch at a time: the voice detector reads each stretch with the next minute, and a
            // span found there that starts in the stretch is taken whole (a span is at most VENTANA_S long). The
            // file is read on a thread of its own, each stretch's voice found while the next is decoded and the
            // spans found so far are heard here, in the same order; the reading waits while the spans waiting hold
            // more than a stretch's samples.
            const auto bloque = static_cast<std::size_t>(BLOQUE_VOZ_S * SR), solape = static_cast<std::size_t>(SOLAPE_VOZ_S * SR);
            struct Lote {
                std::vector<Tramo> tramos;
                std::size_t muestras = 0;
                double leido_s = 0.0;  // where the stretch ends, seconds of the file
            };
            struct Parar {};
            std::mutex m;
            std::condition_variable cv;
            std::deque<Lote> cola;
            std::size_t en_cola = 0;  // samples of the spans waiting
            bool leido = false, parar = false;
            std::exception_ptr fallo;
            std::thread lector([&] {
                // A stretch read, its voice found on a thread of its own while the next one is decoded.
                struct Leido {
                    std::vector<float> a;
                    std::size_t desde = 0;  // file sample of a[0]
                    std::size_t hasta = 0;  // samples of the stretch itself; the rest is the next minute
                    std::future<std::vector<vad::Tramo>> voz;
                };
                std::deque<Leido> leidos;
                std::vector<float> a;
                std::size_t desde = 0;  // file sample of a[0]
                std::size_t tomado = 0;  // file sample where the last span taken ends
                // The first stretch read: its spans handed to the recognition.
                const auto entregar = [&] {
                    Leido r = std::move(leidos.front());
                    leidos.pop_front();
                    Lote lote;
                    if (o.vad_filter) {
                        for (const auto& t : r.voz.get()) {
                            if (static_cast<std::size_t>(t.start) >= r.hasta) break;
                            // What the previous stretch took is not taken again; a span it cut short goes on from
                            // there.
                            const auto inicio = std::max(r.desde + static_cast<std::size_t>(t.start), tomado);
                            const auto fin = r.desde + static_cast<std::size_t>(t.end);
                            if (fin <= inicio) continue;
                            lote.tramos.push_back({static_cast<double>(inicio) / SR,
                                                   std::vector<float>(r.a.begin() + static_cast<std::ptrdiff_t>(inicio - r.desde),
                                                                      r.a.begin() + t.end)});
                            tomado = fin;
                        }
                    } else {
                        partir_en_ventanas(static_cast<double>(r.desde) / SR,
                                           std::vector<float>(r.a.begin(), r.a.begin() + static_cast<std::ptrdiff_t>(r.hasta)),
                                           lote.tramos);
                    }
                    lote.leido_s = static_cast<double>(r.desde + r.hasta) / SR;
                    for (const auto& t : lote.tramos) lote.muestras += t.muestras.size();
                    // The spans are copied out (its voice search is done): the stretch is not held while the
                    // recognition catches up, beside the next one read and the spans queued.
                    std::vector<float>().swap(r.a);
                    std::unique_lock<std::mutex> l(m);
                    cv.wait(l, [&] { return parar || en_cola == 0 || en_cola + lote.muestras <= bloque + solape; });
                    if (parar) throw Parar{};
                    en_cola += lote.muestras;
                    cola.push_back(std::move(lote));
                    cv.notify_all();
                };
                const auto leer = [&](bool ultimo) {
                    Leido r;
                    r.desde = desde;
                    r.hasta = ultimo ? a.size() : std::min(a.size(), bloque);
                    r.a = std::move(a);
                    a = {};
                    // Room for a whole stretch at once: grown by doubling, the vector passes twice a stretch's
                    // size and holds both copies while it moves.
                    a.reserve(bloque + solape + (1u << 16));
                    a.assign(r.a.begin() + static_cast<std::ptrdiff_t>(r.hasta), r.a.end());
                    desde += r.hasta;
                    if (o.vad_filter)
                        r.voz = std::async(std::launch::async, [&ov, x = r.a.data(), n = r.a.size()] {
                            return vad::buscar_voz(x, n, ov, SR);
                        });
                    leidos.push_back(std::move(r));
                    while (leidos.size() > 1) entregar();
                };
                try {
                    a.reserve(bloque + solape + (1u << 16));
                    reconocedor::decodificar_bloques(audio, [&](const float* x, std::size_t n) {
                        a.insert(a.end(), x, x + n);
                        while (a.size() >= bloque + solape) leer(false);
                    });
                    if (!a.empty()) leer(true);
                    while (!leidos.empty()) entregar();
                } catch (const Parar&) {
                } catch (...) {
                    std::lock_guard<std::mutex> l(m);
                    fallo = std::current_exception();
                }
                std::lock_guard<std::mutex> l(m);
                leido = true;
                cv.notify_all();
            });
            const auto terminar = [&] {
                {
                    std::lock_guard<std::mutex> l(m);
                    parar = true;
                }
                cv.notify_all();
                lector.join();
            };
            try {
                for (;;) {
                    Lote lote;
                    {
                        std::unique_lock<std::mutex> l(m);
                        cv.wait(l, [&] { return fallo || !cola.empty() || leido; });
                        if (fallo || cola.empty()) break;
                        lote = std::move(cola.front());
                        cola.pop_front();
                        en_cola -= lote.muestras;
                    }
                    cv.notify_all();
                    reconocer_todos(lote.tramos);
                    avanzar(lote.leido_s);
                }
            } catch (...) {
                terminar();
                throw;
            }
            terminar();
            if (fallo) std::rethrow_exception(fallo);
        } else {
            // Whisper filters voice only over the whole file; a clip range goes to the decoder as it is.
            for (std::size_t i = 0; i < clip.size(); i += 2) {
                const double desde = clip[i];
                std::optional<double> hasta;
                if (i + 1 < clip.size()) {
                    if (!(clip[i + 1] >= desde)) throw std::invalid_argument("clip_timestamps con un fin antes del inicio");
                    hasta = clip[i + 1];
                }
                partir_en_ventanas(desde, reconocedor::decodificar(audio, desde, hasta), tramos);
                reconocer_todos(tramos);
            }
        }
        return r;
    }

private:
    std::string nombre_;
    reconocedor::Reconocedor rec_;
};

}  // namespace

std::vector<double> clip_de_texto(std::string_view texto) {
    std::vector<double> out;
    auto limpio = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    };
    texto = limpio(texto);
    if (texto.empty() || texto == "0") return out;
    std::size_t i = 0;
    while (i <= texto.size()) {
        std::size_t j = texto.find(',', i);
        if (j == std::string_view::npos) j = texto.size();
        std::string_view pieza = limpio(texto.substr(i, j - i));
        double v = 0.0;
        auto [p, ec] = std::from_chars(pieza.data(), pieza.data() + pieza.size(), v);
        if (pieza.empty() || ec != std::errc() || p != pieza.data() + pieza.size() || !(v >= 0.0) || !std::isfinite(v))
            throw std::invalid_argument("clip_timestamps inválido: " + std::string(texto));
        out.push_back(v);
        i = j + 1;
    }
    for (std::size_t k = 1; k < out.size(); k += 2)
        if (out[k] < out[k - 1]) throw std::invalid_argument("clip_timestamps con un fin antes del inicio");
    return out;
}

std::string motor() { return config::whisper_motor(); }

std::unique_ptr<Modelo> cargar(const std::string& nombre, std::int64_t semilla) {
    (void)semilla;  // nothing in this recogniser draws random numbers
    if (motor() == "mlx") {
        // The Apple-GPU recogniser does not exist on this system.
        avisar("el motor Apple Silicon no se cargó (no disponible en este sistema); se usa el reconocedor de CPU");
    }
    return std::make_unique<ModeloFw>(nombre);
}

double compression_ratio(std::string_view texto) {
    if (texto.empty()) return 0.0;
    uLongf largo = compressBound(static_cast<uLong>(texto.size()));
    std::vector<Bytef> buf(largo);
    if (compress2(buf.data(), &largo, reinterpret_cast<const Bytef*>(texto.data()), static_cast<uLong>(texto.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib no pudo comprimir el texto");
    return static_cast<double>(texto.size()) / static_cast<double>(largo);
}

}  // namespace vion::transcriptor
