// Which of several equally close microphones is on the one who speaks, moment by moment: two speakers each wearing a
// lavalier are both close to a voice, each to its own, and each lavalier hears the other speaker only through the
// room. Every tenth of a second of the clip, each microphone's level over its own quietest moments there; where one
// stands far over all the others, it is on the voice.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

using herramientas::Valor;

namespace {

constexpr double SIN_NIVEL = -std::numeric_limits<double>::infinity();

// Each frame's level in dB over the microphone's floor (its recording's, else its quietest tenth of frames in the
// clip); SIN_NIVEL where none of its pieces plays the frame or its sound does not read.
std::vector<double> sobre_su_piso(const std::vector<Valor>& piezas, std::size_t n,
                                  const std::map<std::string, double>& pisos) {
    std::vector<double> nivel(n, SIN_NIVEL);
    const auto por_cuadro = static_cast<std::size_t>(std::llround(CUADRO_TURNO_S * FS));
    for (const Valor& p : piezas) {
        const double desde = p.obtener("desde").numero_o(0.0), largo = p.obtener("duracion").numero_o(0.0);
        const auto c0 = static_cast<std::size_t>(std::max(0.0, std::ceil(desde / CUADRO_TURNO_S - 1e-9)));
        const auto c1 = std::min(n, static_cast<std::size_t>(std::max(0.0, std::floor((desde + largo) / CUADRO_TURNO_S + 1e-9))));
        if (c1 <= c0 || !p.obtener("archivo").es_texto()) continue;
        const double t0 = static_cast<double>(c0) * CUADRO_TURNO_S;
        const auto a = pcm(p["archivo"].como_texto(), p.obtener("inicio_en_archivo").numero_o(0.0) + (t0 - desde),
                           static_cast<double>(c1 - c0) * CUADRO_TURNO_S, FS);
        if (!a) continue;
        for (std::size_t c = c0; c < c1; ++c) {
            const std::size_t i0 = (c - c0) * por_cuadro;
            if (i0 + por_cuadro > a->size()) break;
            double s = 0.0;
            for (std::size_t i = i0; i < i0 + por_cuadro; ++i) s += static_cast<double>((*a)[i]) * (*a)[i];
            nivel[c] = 10.0 * std::log10(std::max(s / static_cast<double>(por_cuadro), 1e-18));
        }
    }
    std::vector<double> leidos;
    for (double x : nivel)
        if (x > SIN_NIVEL) leidos.push_back(x);
    if (leidos.size() < 10) return std::vector<double>(n, SIN_NIVEL);
    // Each piece over its own file's floor: the files of one lane are one recorder's and share it.
    std::optional<double> piso;
    for (const Valor& p : piezas)
        if (const auto it = pisos.find(p.obtener("archivo").texto_o("")); it != pisos.end()) piso = it->second;
    if (!piso) {
        const auto k = leidos.begin() + static_cast<std::ptrdiff_t>(leidos.size() / 10);
        std::nth_element(leidos.begin(), k, leidos.end());
        piso = *k;
    }
    for (double& x : nivel)
        if (x > SIN_NIVEL) x -= *piso;
    return nivel;
}

}  // namespace

namespace {

std::vector<Turno> turnos_de(const std::vector<std::vector<Valor>>& piezas, double dur,
                             const std::map<std::string, double>& pisos) {
    const std::size_t m = piezas.size();
    const auto n = static_cast<std::size_t>(std::max(0.0, std::floor(dur / CUADRO_TURNO_S)));
    if (m < 2 || n == 0) return {};
    std::vector<std::vector<double>> sobre;
    sobre.reserve(m);
    for (const auto& p : piezas) sobre.push_back(sobre_su_piso(p, n, pisos));

    // Each microphone's own voice: the level its loudest frames in the shot reach (the 95th percentile of those read).
    std::vector<double> suya(m, SIN_NIVEL);
    for (std::size_t k = 0; k < m; ++k) {
        std::vector<double> leidos;
        for (double x : sobre[k])
            if (x > SIN_NIVEL) leidos.push_back(x);
        if (leidos.size() < 10) continue;
        const auto q = leidos.begin() + static_cast<std::ptrdiff_t>(leidos.size() * 95 / 100);
        std::nth_element(leidos.begin(), q, leidos.end());
        suya[k] = *q;
    }
    // The microphone on the voice at each frame, where one stands MARGEN_TURNO_DB over every other. Where another
    // has no sound, standing over it says nothing: a lavalier there is on the voice only near its own voice's level,
    // not at the level it hears the other speaker through the room while that speaker's own lavalier is off.
    std::vector<int> quien(n, -1);
    for (std::size_t c = 0; c < n; ++c) {
        const bool todos = std::all_of(sobre.begin(), sobre.end(), [&](const auto& s) { return s[c] > SIN_NIVEL; });
        std::size_t mejor = 0;
        for (std::size_t k = 1; k < m; ++k)
            if (sobre[k][c] > sobre[mejor][c]) mejor = k;
        double segundo = SIN_NIVEL;
        for (std::size_t k = 0; k < m; ++k)
            if (k != mejor) segundo = std::max(segundo, sobre[k][c]);
        if (sobre[mejor][c] >= MIN_VOZ_TURNO_DB && sobre[mejor][c] - segundo >= MARGEN_TURNO_DB &&
            (todos || sobre[mejor][c] >= suya[mejor] - MARGEN_TURNO_DB))
            quien[c] = static_cast<int>(mejor);
    }
    // Turns: runs of one microphone's frames (the undecided between them left aside); a run with less than
    // MIN_TURNO_S of its own is a word the room carried or a cough, not a turn, and its frames count for no one.
    struct Racha {
        int quien;
        std::size_t desde, hasta, cuadros;  // its first and last frame, and how many of them are its own
    };
    std::vector<Racha> rachas;
    const auto min_cuadros = static_cast<std::size_t>(std::ceil(MIN_TURNO_S / CUADRO_TURNO_S - 1e-9));
    for (;;) {
        rachas.clear();
        for (std::size_t c = 0; c < n; ++c) {
            if (quien[c] < 0) continue;
            if (!rachas.empty() && rachas.back().quien == quien[c]) {
                rachas.back().hasta = c;
                ++rachas.back().cuadros;
            } else {
                rachas.push_back({quien[c], c, c, 1});
            }
        }
        bool cambio = false;
        for (const Racha& r : rachas)
            if (r.cuadros < min_cuadros) {
                for (std::size_t c = r.desde; c <= r.hasta; ++c) quien[c] = -1;
                cambio = true;
            }
        if (!cambio) break;
    }
    if (rachas.empty()) return {};
    // Each change of microphone at the quietest frame between the two turns, the earliest on a tie; a frame no
    // microphone reads is not a pause (the words on either side of it may be one speaker's).
    std::vector<Turno> out;
    double desde = 0.0;
    for (std::size_t r = 0; r + 1 < rachas.size(); ++r) {
        std::size_t corte = rachas[r + 1].desde;
        double menor = std::numeric_limits<double>::infinity();
        for (std::size_t c = rachas[r].hasta + 1; c <= rachas[r + 1].desde; ++c) {
            double alto = SIN_NIVEL;
            for (std::size_t k = 0; k < m; ++k) alto = std::max(alto, sobre[k][c]);
            if (alto > SIN_NIVEL && alto < menor) menor = alto, corte = c;
        }
        const double t = herramientas::redondear(static_cast<double>(corte) * CUADRO_TURNO_S, 6);
        out.push_back({desde, t, rachas[r].quien});
        desde = t;
    }
    out.push_back({desde, dur, rachas.back().quien});
    return out;
}

}  // namespace

std::vector<Turno> turnos(const std::vector<std::vector<Valor>>& piezas, double dur,
                          const std::map<std::string, double>& pisos) {
    if (piezas.size() < 2) return {};
    // Every reader of a cut asks again for the same shots (the build twice, the export, the reports): each shot's
    // sound is read once a process, while its files stay as they were.
    Valor clave = Valor::lista({dur});
    for (const auto& p : piezas) {
        Valor suyas = Valor::lista();
        for (const Valor& x : p) {
            const std::string archivo = x.obtener("archivo").texto_o("");
            const auto piso = pisos.find(archivo);
            std::error_code ec;
            const auto cuando = std::filesystem::last_write_time(archivo, ec);
            suyas.agregar(Valor::lista({x, piso != pisos.end() ? Valor(piso->second) : Valor(),
                                        ec ? Valor() : Valor(static_cast<std::int64_t>(cuando.time_since_epoch().count()))}));
        }
        clave.agregar(suyas);
    }
    const std::string k = herramientas::json_texto(clave);
    static std::mutex cerrojo;
    static std::map<std::string, std::vector<Turno>> hechos;
    {
        const std::lock_guard<std::mutex> l(cerrojo);
        if (const auto it = hechos.find(k); it != hechos.end()) return it->second;
    }
    std::vector<Turno> out = turnos_de(piezas, dur, pisos);
    const std::lock_guard<std::mutex> l(cerrojo);
    if (hechos.size() >= 4096) hechos.clear();
    hechos.emplace(k, out);
    return out;
}

}  // namespace vion::soundbench
