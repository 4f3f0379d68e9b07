// A recording placed in the day by the camera clips found in its sound (of a longer clip, its middle two minutes, or
// its loudest two when the middle is far quieter): each clip with a clear whitened-correlation peak votes for the
// instant the recording started, and the group of votes that weighs most by its cameras' clock confidence wins. A
// camera voting as a block elsewhere has a shifted clock; the record says by how much. A clip whose windows, each
// placed on its own, lie on one clock line votes as strongly as a very sharp peak: the drift of a recorder smears
// the peak of a whole clip, and a file that covers part of a clip has no clear one.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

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

}  // namespace

Valor anclar_por_gcc(const std::optional<std::vector<float>>& pro, const std::vector<std::pair<std::string, ClipGcc>>& clips,
                     const CargarCamara& cargar, int fs) {
    if (!pro || pro->size() < static_cast<std::size_t>(fs)) return sin_votos();
    const std::size_t largo = pro->size();

    // One spectrum of the whole recording, with room for the longest stretch searched, for every clip. A long
    // recording makes a spectrum past what one transform should hold (MAX_PUNTOS_ESPECTRO): such a recording is
    // searched in overlapping blocks instead, each block's spectrum made for each search, so that memory stays that
    // of one block whatever the length.
    const auto tramo_max = static_cast<std::size_t>(MAX_CLIP_GCC_S * fs);
    std::size_t n = 1;
    while (n < largo + tramo_max) n <<= 1;
    const bool por_bloques = n > MAX_PUNTOS_ESPECTRO;
    std::vector<std::complex<double>> B;
    if (!por_bloques) {
        const auto suave = _suavizar_bordes(std::span<const float>(*pro), fs);
        B = fft::directa(std::span<const double>(suave), n);
    }
    // Where a stretch of a clip sounds best in the recording, and how sharply. Blocks overlap by the longest
    // stretch, so a stretch that sounds anywhere lies whole inside one of them.
    const auto buscar = [&](std::span<const float> tramo) -> std::pair<double, double> {
        if (!por_bloques) return ubicar(tramo, std::span<const float>(*pro), fs, BANDA_GCC, 1.0, B);
        const std::size_t dato = PUNTOS_BLOQUE - tramo_max, paso = dato - tramo_max;
        std::pair<double, double> mejor{0.0, 0.0};
        EspectrosDeA espectros;  // the stretch's, the same in every block
        for (std::size_t i0 = 0; i0 < largo; i0 += paso) {
            const std::size_t i1 = std::min(largo, i0 + dato);
            const std::span<const float> bloque(pro->data() + i0, i1 - i0);
            const auto [lag, nit] = ubicar_en_bloque(tramo, bloque, fs, BANDA_GCC, 1.0, espectros);
            if (nit > mejor.second) mejor = {static_cast<double>(i0) / fs + lag, nit};
            if (i1 == largo) break;
        }
        return mejor;
    };
    const bool corto = static_cast<double>(largo) <= MAX_ARCHIVO_UNICO_S * fs;

    // Clips by camera, in the byte order of their keys.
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

    std::vector<Voto> votos;
    Valor posiciones = Valor::lista();
    const std::size_t tope = static_cast<std::size_t>(corto ? MAX_CLIPS_ANCLA : MAX_CLIPS_GCC);
    for (auto& [camara, lista] : por_camara) {
        std::vector<double> propios;
        std::stable_sort(lista.begin(), lista.end(), [](const ClipCamara& a, const ClipCamara& b) {
            if (a.dur != b.dur) return a.dur > b.dur;
            return a.orden < b.orden;
        });
        // The cut comes before any audio is read: an unreadable clip still uses up its place.
        if (lista.size() > tope) lista.resize(tope);
        int busquedas = 0;
        bool con_linea = false;
        for (const ClipCamara& c : lista) {
            const auto a = cargar(c.clave);
            if (!a || a->size() < static_cast<std::size_t>(fs)) continue;
            const double ini = inicio_buscado(*a, fs);
            const auto i0 = std::min(a->size(), static_cast<std::size_t>(ini * fs));
            const auto i1 = std::min(a->size(), static_cast<std::size_t>((ini + MAX_CLIP_GCC_S) * fs));
            const std::span<const float> tramo(a->data() + i0, i1 - i0);
            const auto [lag, nitidez] = buscar(tramo);
            // A peak short of very sharp in a short file may be one smeared by the recorder's drift, or one of a
            // clip the file covers only in part: its windows tell, near the peak first, then over the whole file.
            // In a long file one peak never decides alone, however sharp, but its windows on one line do: they are
            // looked at near the peak until one of the camera's clips shows its line.
            std::optional<LineaVentanas> linea;
            if (corto && nitidez < MIN_NITIDEZ_UNICO) {
                if (nitidez >= MIN_NITIDEZ_VOTO) linea = linea_de_ventanas(tramo, *pro, fs, B, lag);
                if (!linea && busquedas < MAX_LINEAS_CAMARA) ++busquedas, linea = linea_de_ventanas(tramo, *pro, fs, B);
            } else if (!corto && !con_linea && nitidez >= MIN_NITIDEZ_VOTO && busquedas < MAX_LINEAS_CAMARA) {
                ++busquedas;
                linea = linea_de_ventanas(tramo, *pro, fs, B, lag);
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

}  // namespace vion::soundbench
