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
#include <iostream>
#include <mutex>
#include <optional>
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
    double desde = 0.0;  // seconds of the file where `muestras` start
    // In the recogniser's 16-bit form: the spans of a stretch wait for their recognisers in half the memory.
    std::vector<std::int16_t> muestras;
};

// A whole file is read for its voice this many seconds at a time, with this much more after each stretch.
constexpr double BLOQUE_VOZ_S = 600.0;
constexpr double SOLAPE_VOZ_S = 60.0;

// Pieces of at most VENTANA_S seconds (the last may be shorter), each starting at its file time.
void partir_en_ventanas(double desde, const float* a, std::size_t n, std::vector<Tramo>& out) {
    const std::size_t paso = static_cast<std::size_t>(VENTANA_S * SR);
    for (std::size_t i = 0; i < n; i += paso) {
        Tramo t{desde + static_cast<double>(i) / SR, {}};
        reconocedor::a_pcm(a + i, std::min(n, i + paso) - i, t.muestras);
        out.push_back(std::move(t));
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

// Recognisers to add to those at work on a file's spans: none while the free ones (set to work and not hearing a
// span) can take every span waiting, else one for each span beyond them.
std::size_t oyentes_que_faltan(std::size_t esperando, std::size_t en_uso, std::size_t ocupados) {
    const std::size_t libres = en_uso > ocupados ? en_uso - ocupados : 0;
    return esperando > libres ? esperando - libres : 0;
}

// A whole file heard a stretch at a time: the voice detector reads each stretch with the next minute, and a span
// found there that starts in the stretch is taken whole (a span is at most VENTANA_S long); without `ov` the
// stretch is cut in windows. The file is read on a thread of its own into one queue of spans that every
// recogniser at work takes from, each the next span as it is free, across the stretches' ends (none stands idle
// on a stretch's last spans while the next stretch's spans wait); each span is handed to `listo` in order, and the
// end of each stretch to `leido_hasta` once its spans are. `propio` works from the start; a kept helper of
// `ayudantes` (a null one is loaded by its worker; one that cannot load leaves its share to the others) is set to
// work when more spans wait than the free recognisers will take, then as many new ones as `mas` grants, asked
// again only once more spans have been read. The reading waits while the spans not yet taken hold more than a stretch with its minute: what
// is held is the stretch being read, those spans and the few being heard. A failure, of the reading, a span,
// `listo` or `leido_hasta`, stops the workers and is thrown once they are done.
void oir_archivo(const std::string& audio, const vad::Opciones* ov, reconocedor::Reconocedor& propio,
                 Ayudantes& ayudantes, const std::function<int()>& mas,
                 const std::function<void(double, std::size_t, const Camino&)>& listo,
                 const std::function<void(double)>& leido_hasta) {
    const auto bloque = static_cast<std::size_t>(BLOQUE_VOZ_S * SR), solape = static_cast<std::size_t>(SOLAPE_VOZ_S * SR);
    struct Oido {
        bool hecho = false;
        double desde = 0.0;
        std::size_t muestras = 0;
        Camino camino;
        std::exception_ptr error;
    };
    struct Parar {};
    std::mutex m;
    std::condition_variable cv;
    std::deque<Tramo> cola;        // spans read and not yet taken: the first is oidos[tomados]
    std::size_t en_cola = 0;       // their samples
    std::vector<Oido> oidos;       // every span read, in order
    std::size_t tomados = 0;
    std::vector<std::pair<std::size_t, double>> fines;  // spans read when each stretch ended, and its end (s)
    std::size_t en_uso = 0, ocupados = 0;  // recognisers set to work; those of them hearing a span
    bool leido = false, parar = false;
    std::exception_ptr fallo;

    std::thread lector([&] {
        std::vector<float> a;
        std::size_t desde = 0;   // file sample of a[0]
        std::size_t tomado = 0;  // file sample where the last span taken ends
        // The stretch a[0, hasta), read with what follows it: its spans queued once the queue has room.
        const auto leer = [&](std::size_t hasta) {
            std::vector<Tramo> tramos;
            if (ov) {
                for (const auto& t : vad::buscar_voz(a.data(), a.size(), *ov, SR)) {
                    if (static_cast<std::size_t>(t.start) >= hasta) break;
                    // What the previous stretch took is not taken again; a span it cut short goes on from there.
                    const auto inicio = std::max(desde + static_cast<std::size_t>(t.start), tomado);
                    const auto fin = desde + static_cast<std::size_t>(t.end);
                    if (fin <= inicio) continue;
                    Tramo x{static_cast<double>(inicio) / SR, {}};
                    reconocedor::a_pcm(a.data() + (inicio - desde), fin - inicio, x.muestras);
                    tramos.push_back(std::move(x));
                    tomado = fin;
                }
            } else {
                partir_en_ventanas(static_cast<double>(desde) / SR, a.data(), hasta, tramos);
            }
            std::size_t muestras = 0;
            for (const auto& t : tramos) muestras += t.muestras.size();
            {
                std::unique_lock<std::mutex> l(m);
                cv.wait(l, [&] { return parar || en_cola == 0 || en_cola + muestras <= bloque + solape; });
                if (parar) throw Parar{};
                for (auto& t : tramos) {
                    en_cola += t.muestras.size();
                    oidos.emplace_back();
                    cola.push_back(std::move(t));
                }
                fines.emplace_back(oidos.size(), static_cast<double>(desde + hasta) / SR);
            }
            cv.notify_all();
            a.erase(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(hasta));
            desde += hasta;
        };
        try {
            // Room for a whole stretch at once: grown by doubling, the vector would pass twice a stretch's size
            // and hold both copies while it moves.
            a.reserve(bloque + solape + (1u << 16));
            reconocedor::decodificar_bloques(audio, [&](const float* x, std::size_t n) {
                a.insert(a.end(), x, x + n);
                while (a.size() >= bloque + solape) leer(bloque);
            });
            if (!a.empty()) leer(a.size());
        } catch (const Parar&) {
        } catch (...) {
            std::lock_guard<std::mutex> l(m);
            fallo = std::current_exception();
        }
        std::lock_guard<std::mutex> l(m);
        leido = true;
        cv.notify_all();
    });

    const auto trabajar = [&](reconocedor::Reconocedor& rec) {
        for (;;) {
            Tramo t;
            std::size_t k = 0;
            {
                std::unique_lock<std::mutex> l(m);
                cv.wait(l, [&] { return parar || !cola.empty() || leido; });
                if (parar || cola.empty()) return;
                t = std::move(cola.front());
                cola.pop_front();
                en_cola -= t.muestras.size();
                k = tomados++;
                ++ocupados;
            }
            cv.notify_all();  // the reading may have room now
            Oido o;
            o.hecho = true;
            o.desde = t.desde;
            o.muestras = t.muestras.size();
            try {
                o.camino = rec.reconocer(t.muestras);
            } catch (...) {
                o.error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> l(m);
                oidos[k] = std::move(o);
                --ocupados;
            }
            cv.notify_all();
        }
    };
    std::vector<std::thread> hilos;
    // Each helper's thread holds its own slot: a deque's elements stay where they are as more are added.
    const auto poner_a_trabajar = [&](std::unique_ptr<reconocedor::Reconocedor>& ayudante) {
        {
            std::lock_guard<std::mutex> l(m);
            ++en_uso;
        }
        hilos.emplace_back([&, a = &ayudante] {
            if (!*a) {
                try {
                    *a = std::make_unique<reconocedor::Reconocedor>(propio.idioma());
                } catch (const std::exception&) {
                    std::lock_guard<std::mutex> l(m);
                    --en_uso;
                    return;
                }
            }
            trabajar(**a);
        });
    };
    const auto terminar = [&] {
        {
            std::lock_guard<std::mutex> l(m);
            parar = true;
        }
        cv.notify_all();
        for (auto& h : hilos)
            if (h.joinable()) h.join();
        lector.join();
    };
    try {
        {
            std::lock_guard<std::mutex> l(m);
            ++en_uso;
        }
        hilos.emplace_back([&] { trabajar(propio); });
        std::size_t i = 0, f = 0, puestos = 0;  // the next span handed on; the next stretch's end; kept helpers at work
        std::size_t pedido_en = 0;              // spans read when `mas` was last asked
        for (;;) {
            // More recognisers while more spans wait than the free ones will take.
            for (;;) {
                std::size_t faltan = 0, leidos = 0;
                {
                    std::lock_guard<std::mutex> l(m);
                    faltan = oyentes_que_faltan(cola.size(), en_uso, ocupados);
                    leidos = oidos.size();
                }
                if (faltan == 0) break;
                if (puestos < ayudantes.size()) {
                    poner_a_trabajar(ayudantes[puestos++]);
                    continue;
                }
                if (mas && leidos > pedido_en) {
                    pedido_en = leidos;
                    for (int k = mas(); k > 0; --k) poner_a_trabajar(ayudantes.emplace_back()), ++puestos;
                }
                break;
            }
            Oido o;
            std::optional<double> fin_de_tramo;
            {
                std::unique_lock<std::mutex> l(m);
                cv.wait(l, [&] {
                    return fallo || (f < fines.size() && fines[f].first <= i) || (i < oidos.size() && oidos[i].hecho) ||
                           (leido && i >= oidos.size()) ||
                           (oyentes_que_faltan(cola.size(), en_uso, ocupados) > 0 &&
                            (puestos < ayudantes.size() || (mas && oidos.size() > pedido_en)));
                });
                if (fallo) break;
                if (f < fines.size() && fines[f].first <= i) {
                    fin_de_tramo = fines[f++].second;
                } else if (i < oidos.size() && oidos[i].hecho) {
                    o = std::move(oidos[i]);
                } else if (leido && i >= oidos.size()) {
                    break;
                } else {
                    continue;  // recognisers to add
                }
            }
            if (fin_de_tramo) {
                leido_hasta(*fin_de_tramo);
                continue;
            }
            if (o.error) std::rethrow_exception(o.error);
            listo(o.desde, o.muestras, o.camino);
            ++i;
        }
    } catch (...) {
        terminar();
        throw;
    }
    terminar();
    if (fallo) std::rethrow_exception(fallo);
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
        const auto reconocer = [&](double desde, std::size_t muestras, const Camino& camino) {
            std::string texto;
            double suma_log = 0.0, habla_s = 0.0, ini = 0.0, fin = 0.0;
            int palabras = 0;
            std::vector<double> inicios;
            for (const auto& p : camino) {
                if (p.relleno) continue;
                inicios.push_back(desde + p.inicio);
                if (palabras == 0) ini = p.inicio;
                fin = p.fin;
                texto += ' ';
                texto += p.texto;
                suma_log += p.log_posterior;
                habla_s += p.fin - p.inicio;
                ++palabras;
            }
            if (palabras == 0) return;  // silence and fillers only: no phrase
            const double largo = static_cast<double>(muestras) / SR;
            Segmento s;
            s.start = desde + ini;
            s.end = desde + std::min(fin, largo);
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
        // The other recognisers of the call, loaded when more spans wait than the recognisers at work. Their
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
                    reconocer(t.desde, t.muestras.size(), camino);
                    avanzar(t.desde + static_cast<double>(t.muestras.size()) / SR);
                },
                o.mas_hilos);
            tramos.clear();
            soltar.cargados |= std::any_of(ayudantes.begin(), ayudantes.end(), [](const auto& a) { return a != nullptr; });
        };

        std::vector<Tramo> tramos;
        if (clip.empty()) {
            oir_archivo(audio, o.vad_filter ? &ov : nullptr, rec_, ayudantes, o.mas_hilos,
                        [&](double desde, std::size_t n, const Camino& camino) {
                            reconocer(desde, n, camino);
                            avanzar(desde + static_cast<double>(n) / SR);
                        },
                        avanzar);
            soltar.cargados |= std::any_of(ayudantes.begin(), ayudantes.end(), [](const auto& a) { return a != nullptr; });
        } else {
            // Whisper filters voice only over the whole file; a clip range goes to the decoder as it is.
            for (std::size_t i = 0; i < clip.size(); i += 2) {
                const double desde = clip[i];
                std::optional<double> hasta;
                if (i + 1 < clip.size()) {
                    if (!(clip[i + 1] >= desde)) throw std::invalid_argument("clip_timestamps con un fin antes del inicio");
                    hasta = clip[i + 1];
                }
                const std::vector<float> a = reconocedor::decodificar(audio, desde, hasta);
                partir_en_ventanas(desde, a.data(), a.size(), tramos);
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
