// A recording under a clip where it hears only another voice: a lavalier under a shot of the other speaker finds that
// voice, faint and some milliseconds late through the room, and would be placed by its path instead of its own clock.
// Its clock runs on beside another recording's, which says where the clip falls in it.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"

namespace vion::soundbench {

using herramientas::Valor;

namespace {

std::optional<double> numero(const Valor& v) {
    if (!v.es_numero() || v.es_bool()) return std::nullopt;
    const double x = v.como_real();
    return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

// One recording whose clock the sync knows: its pace on the cameras' clock and its clips.
struct Reloj {
    std::string ruta;
    double ritmo = 1.0;
    // Clip -> its position: every clip placed, and those placed by the recording's own sound.
    std::map<std::string, double> todos, propios;
    // Clips to place by the clock: their windows found another voice, or too little to place them.
    std::vector<std::string> ajenos;
    std::map<std::string, double> nivel_ajeno;
    double nivel_propio = -HUGE_VAL;
};

bool colocado(const Valor& e) { return e.es_mapa() && e.obtener("ok") == Valor(true) && numero(e.obtener("pos_s")); }

}  // namespace

void poner_por_otras_grabaciones(Valor& fichas) {
    if (!fichas.es_mapa()) return;
    std::vector<Reloj> relojes;
    for (const auto& [ruta, ficha] : fichas.entradas()) {
        const Valor s = ficha.es_mapa() ? ficha.obtener("sincronia") : Valor();
        const Valor pc = s.es_mapa() ? s.obtener("por_clip") : Valor();
        // One clock from start to end: a recording that lost or repeated audio is placed piece by piece.
        if (s.obtener("estado") != Valor("fino") || !pc.es_mapa() || s.obtener("saltos").verdad()) continue;
        Reloj r{ruta, 1.0 + numero(s.obtener("deriva_ppm")).value_or(0.0) * 1e-6, {}, {}, {}, {}, -HUGE_VAL};
        for (const auto& [clip, e] : pc.entradas())
            if (colocado(e) && !e.obtener("tramos").verdad())
                if (const auto n = numero(e.obtener("nivel_ventanas_db"))) r.nivel_propio = std::max(r.nivel_propio, *n);
        for (const auto& [clip, e] : pc.entradas()) {
            if (!e.es_mapa() || e.obtener("tramos").verdad()) continue;
            if (colocado(e)) {
                r.todos[clip] = e["pos_s"].como_real();
                const auto n = numero(e.obtener("nivel_ventanas_db"));
                if (n && *n < r.nivel_propio - MIN_VOZ_PROPIA_DB) {
                    r.ajenos.push_back(clip);
                    r.nivel_ajeno[clip] = *n;
                } else {
                    r.propios[clip] = e["pos_s"].como_real();
                }
            } else if (e.obtener("motivo") != Valor(std::string(motivos_clip::PARTE_CORRIDA))) {
                // Too little of any voice under the clip: its clock still places it.
                r.ajenos.push_back(clip);
            }
        }
        relojes.push_back(std::move(r));
    }

    for (const Reloj& f : relojes)
        for (const std::string& clip : f.ajenos) {
            const auto ajeno = f.nivel_ajeno.find(clip);
            const bool medido = ajeno != f.nivel_ajeno.end();
            // Where each other recording placed under this clip puts it, at the two clocks' offset on the clips
            // this one places by its own sound. Another voice is only ever heard later than the recording's own
            // clock, never sooner: of several, the earliest place is the one no other voice has moved.
            std::optional<double> lugar;
            std::string junto;
            for (const Reloj& g : relojes) {
                if (&g == &f) continue;
                const auto bajo = medido ? g.todos.find(clip) : g.propios.find(clip);
                if (bajo == (medido ? g.todos.end() : g.propios.end())) continue;
                std::vector<double> separacion;
                for (const auto& [otro, pos] : f.propios)
                    if (const auto it = g.todos.find(otro); it != g.todos.end() && otro != clip)
                        separacion.push_back(pos / f.ritmo - it->second / g.ritmo);
                if (separacion.empty()) continue;
                const auto [menor, mayor] = std::minmax_element(separacion.begin(), separacion.end());
                // Clips where both are placed agree on the offset to the sample; where they do not, one of the
                // two was placed by something else, and the pair says nothing.
                if (*mayor - *menor > TOL_VOZ_PROPIA_S) continue;
                const double aqui = (bajo->second / g.ritmo + numeros::mediana(separacion)) * f.ritmo;
                if (!lugar || aqui < *lugar) lugar = aqui, junto = g.ruta;
            }
            if (!lugar) continue;
            Valor& e = fichas[f.ruta]["sincronia"]["por_clip"][clip];
            const auto medida = numero(e.obtener("pos_s"));
            if (medido) {
                // A measure within a millisecond of the clock stands; one sooner than it is no other voice's path.
                if (!medida) continue;
                const double tarde = *medida - *lugar;
                if (tarde <= TOL_VOZ_PROPIA_S || tarde > MAX_OTRA_VOZ_S) continue;
            }
            Valor nuevo = Valor::mapa(
                {{"pos_s", herramientas::redondear(*lugar, 6)},
                 {"ok", true},
                 {"motivo", std::string(medido ? "bajo este clip sólo oye otra voz, " +
                                                     numeros::fijo(f.nivel_propio - ajeno->second, 0) +
                                                     " dB bajo la suya"
                                               : "bajo este clip oye poco") +
                                ": puesta por su reloj junto a " + std::filesystem::path(junto).filename().string()},
                 {"junto_a", junto}});
            if (medida) nuevo.poner("medida_s", *medida);
            if (const Valor d = fichas[f.ruta]["sincronia"].obtener("deriva_ppm"); numero(d))
                nuevo.poner("deriva_ppm", herramientas::redondear(d.como_real(), 3));
            e = nuevo;
        }
}

}  // namespace vion::soundbench
