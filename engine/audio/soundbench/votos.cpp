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
    // searched in overlapping blocks instead, each block's spectrum made for each search, so that memory stays that
    // of one block whatever the length.
    const std::size_t n = puntos();
    const bool por_bloques = n > MAX_PUNTOS_ESPECTRO;
    std::vector<std::complex<double>> B;
    const std::vector<float>* pro = por_bloques ? grab.leida() : grab.entera();
    if (!por_bloques) {
        if (!pro) return sin_votos();
        const auto suave = _suavizar_bordes(std::span<const float>(*pro), fs);
        B = fft::directa(std::span<const double>(suave), n);
    }
    // Block k of the search: samples [k·paso, k·paso + dato) of the recording, the last reaching its end. Blocks
    // overlap by the longest stretch, so that a stretch that sounds anywhere lies whole inside one of them.
    const std::size_t dato = PUNTOS_BLOQUE - tramo_max, paso = dato - tramo_max;
    const auto cuantos = [&]() -> std::size_t {
        if (!por_bloques) return 0;
        return largo <= dato ? 1 : (largo - dato + paso - 1) / paso + 1;
    };
    std::size_t bloques = cuantos();
    // Where a stretch of a clip sounds best in the recording, and how sharply. A stretch that starts at clip second
    // `ini` of a clip that started at `t0` is looked for first in the blocks where the places in `cerca` put it:
    // a sharp peak near one of them is the one the whole search finds, the same block giving the same numbers. Only
    // a stretch not found there is searched in every block, over the whole recording.
    const auto buscar = [&](std::span<const float> tramo, double ini, double t0) -> std::pair<double, double> {
        if (!por_bloques) return ubicar(tramo, std::span<const float>(*pro), fs, BANDA_GCC, 1.0, B);
        EspectrosDeA espectros;  // the stretch's, the same in every block
        std::map<std::size_t, std::pair<double, double>> hechos;
        const auto en_bloque = [&](std::size_t k) {
            if (const auto it = hechos.find(k); it != hechos.end()) return it->second;
            const std::size_t i0 = k * paso, i1 = std::min(largo, i0 + dato);
            const auto bloque = grab.tramo(i0, i1);
            std::pair<double, double> r{0.0, 0.0};
            if (!bloque.empty()) {
                const auto [lag, nit] = ubicar_en_bloque(tramo, bloque, fs, BANDA_GCC, 1.0, espectros);
                r = {static_cast<double>(i0) / fs + lag, nit};
            }
            return hechos[k] = r;
        };
        std::pair<double, double> mejor{0.0, 0.0};
        if (!cerca.empty()) {
            const double largo_s = static_cast<double>(tramo.size()) / fs;
            std::set<std::size_t> elegidos;
            for (double e : cerca) {
                const double q = t0 - e + ini;  // where the stretch starts in the recording, by that place
                for (std::size_t k = 0; k < bloques; ++k) {
                    const double b0 = static_cast<double>(k * paso) / fs;
                    const double b1 = static_cast<double>(std::min(largo, k * paso + dato)) / fs;
                    // The blocks that can hold the whole stretch at a start within the radius of that place:
                    // one whose edge cuts it has less of its sound, and a lower peak, than the one it lies in.
                    if (b0 <= q + RADIO_CERCA_S && b1 >= q - RADIO_CERCA_S + largo_s) elegidos.insert(k);
                }
            }
            // Blocks next to each other are read in one go.
            for (auto it = elegidos.begin(); it != elegidos.end();) {
                auto fin = it;
                while (std::next(fin) != elegidos.end() && *std::next(fin) == *fin + 1) ++fin;
                grab.tramo(*it * paso, std::min(largo, *fin * paso + dato));
                it = std::next(fin);
            }
            for (std::size_t k : elegidos)
                if (const auto r = en_bloque(k); r.second > mejor.second) mejor = r;
            const bool cerca_de_uno = std::any_of(cerca.begin(), cerca.end(), [&](double e) {
                return std::fabs(mejor.first - (t0 - e + ini)) <= RADIO_CERCA_S;
            });
            if (mejor.second >= MIN_NITIDEZ_VOTO && cerca_de_uno) return mejor;
            mejor = {0.0, 0.0};
        }
        if (!grab.entera()) return mejor;
        if (grab.largo() != largo) {
            // The whole read is a few samples off the length the recording was said to have: its last block is
            // not the one searched.
            largo = grab.largo(), bloques = cuantos();
            hechos.clear();
        }
        // The blocks not searched yet, each an independent correlation, over the stage's cores. The stretch's
        // spectrum at each length the blocks have is made first, so that the tasks only read it; the best is then
        // taken in the blocks' order, as one thread would.
        std::vector<std::size_t> faltan;
        for (std::size_t k = 0; k < bloques; ++k)
            if (!hechos.count(k)) faltan.push_back(k);
        if (faltan.size() > 1) {
            const auto limites = [&](std::size_t k) {
                const std::size_t i0 = k * paso;
                return std::pair{i0, std::min(largo, i0 + dato)};
            };
            for (std::size_t k : faltan)
                if (const auto [i0, i1] = limites(k); i1 > i0) preparar_espectros(tramo, i1 - i0, fs, espectros);
            std::vector<std::pair<double, double>> medidos(faltan.size());
            en_paralelo(faltan.size(), [&](std::size_t j) {
                const auto [i0, i1] = limites(faltan[j]);
                const auto bloque = grab.tramo(i0, i1);  // the whole recording is held: a span of it
                if (bloque.empty()) return;
                const auto [lag, nit] = ubicar_en_bloque(tramo, bloque, fs, BANDA_GCC, 1.0, std::as_const(espectros));
                medidos[j] = {static_cast<double>(i0) / fs + lag, nit};
            });
            for (std::size_t j = 0; j < faltan.size(); ++j) hechos[faltan[j]] = medidos[j];
        }
        for (std::size_t k = 0; k < bloques; ++k)
            if (const auto r = en_bloque(k); r.second > mejor.second) mejor = r;
        return mejor;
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
