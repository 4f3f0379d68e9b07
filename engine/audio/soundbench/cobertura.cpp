// What covers one piece of the cut: each microphone file that falls on it, and the chains of one recorder's files
// that continue each other across a split of a long take.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audio/soundbench/interno.h"

namespace vion::soundbench {

using herramientas::Valor;

namespace {

double num0(const Valor& v) { return v.es_numero() ? v.como_real() : 0.0; }

}  // namespace

std::pair<double, std::vector<Cobertura>> cobertura(const Valor& c, const std::vector<Usable>& usables) {
    std::vector<Cobertura> out;
    if (!c.es_mapa()) return {0.0, out};
    const Valor ini_v = c.obtener("absolute_start");
    double fin = num0(c.obtener("end"));
    const double fc = num0(c.obtener("frame_count")), fps = num0(c.obtener("fps"));
    if (fc != 0.0 && fps != 0.0) fin = std::min(fin, fc / fps);  // never past the clip's last frame
    const double start = num0(c.obtener("start"));
    const double dur = fin - start;
    if (!ini_v.es_numero() || ini_v.es_bool() || dur <= 0) return {dur, out};
    const double ini = ini_v.como_real();
    const Valor vf_v = c.obtener("video_file");
    const std::string vf = vf_v.es_texto() ? vf_v.como_texto() : std::string();
    for (const Usable& u : usables) {
        double p0;
        if (auto it = u.propios.find(vf); it != u.propios.end()) {
            p0 = it->second + start;  // a clip's own measurement always wins
        } else if (u.epoch && *u.epoch != 0.0 && (!u.camaras || clave_nombra(*u.camaras, vf))) {
            p0 = ini - *u.epoch;
        } else {
            continue;
        }
        const double cub = herramientas::redondear(std::min(u.largo, p0 + dur) - std::max(0.0, p0), 2);
        if (cub > 0) out.push_back({cub, u.nivel, p0, u.archivo, u.ruta, std::min(u.largo - p0, dur)});
    }
    return {dur, out};
}

bool cubre(double dur, double cubierto) { return dur - cubierto <= MAX_HUECO_S + 0.000001; }

std::optional<Candidata> _enlazar(double dur, std::vector<const Cobertura*> g, bool parcial) {
    if (g.size() < 2) return std::nullopt;
    const double nivel = g.front()->nivel;
    const Cobertura* mayor =
        *std::max_element(g.begin(), g.end(), [](const Cobertura* x, const Cobertura* y) { return x->cub < y->cub; });
    auto inicio = [](const Cobertura* e) { return std::max(0.0, -e->p0); };
    std::stable_sort(g.begin(), g.end(), [&](const Cobertura* x, const Cobertura* y) { return inicio(x) < inicio(y); });
    double hasta = 0.0;
    std::vector<Eslabon> eslabones;
    for (const Cobertura* e : g) {
        const double a = inicio(e);
        const double fin = e->fin.value_or(a + e->cub);
        // A recorder that lost a moment at its split still goes on in its next file: the sequence fills what no
        // link covers with the camera's sound, whatever its length. Broken there, the chain would give the lane's
        // longest file alone and the camera the seconds of the others (a loss of 1.5 s left 25 s of a toast so).
        if (eslabones.empty() && !parcial && a > MAX_HUECO_S) continue;  // starts too late
        if (fin <= hasta) continue;                                                   // adds nothing
        if (!eslabones.empty() && e->p0 < 0.0 && std::abs(a - hasta) <= TOL_CONTINUA_S) {
            // Moved by what the two measurements disagree on, its own end too when it falls in the piece.
            const double fin_aqui = fin < dur ? std::min(dur, fin + e->p0 + hasta) : fin;
            eslabones.push_back({hasta, fin_aqui, -hasta, e->archivo, e->ruta});
            hasta = fin_aqui;
            continue;
        }
        eslabones.push_back({std::max(a, hasta), fin, e->p0, e->archivo, e->ruta});
        hasta = fin;
    }
    // What the links play: a moment lost between two of them (more than files that meet leave) is not theirs,
    // but the camera plays it, so only the chain's edges count against its cover. Counting each loss too would
    // drop a take split three ways with 0.3 s and 0.8 s lost to the one file that overlaps the most.
    if (eslabones.size() < 2) return std::nullopt;
    if (!parcial && !cubre(dur, hasta - eslabones.front().desde)) return std::nullopt;
    // A walk that left out the lane's longest file (a loss too short for a clean camera stretch before it) would
    // trade it for shorter ones around it: no chain, the file alone may go in.
    if (std::none_of(eslabones.begin(), eslabones.end(), [&](const Eslabon& l) { return l.ruta == mayor->ruta; }))
        return std::nullopt;
    double suena = hasta - eslabones.front().desde;
    for (std::size_t i = 1; i < eslabones.size(); ++i)
        if (const double h = eslabones[i].desde - eslabones[i - 1].hasta; h > TOL_UNION_S) suena -= h;
    Candidata k;
    k.cubierto = herramientas::redondear(suena, 2);
    k.nivel = nivel;
    k.p0 = eslabones.front().p0;
    k.archivo = eslabones.front().archivo;
    k.ruta = eslabones.front().ruta;
    k.cadena = std::move(eslabones);
    return k;
}

std::vector<Candidata> encadenadas(double dur, const std::vector<Cobertura>& sirven) {
    std::vector<std::string> pistas;
    std::map<std::string, std::vector<const Cobertura*>> grupos;
    for (const Cobertura& e : sirven) {
        const std::string p = _pista(e.ruta);
        auto [it, nueva] = grupos.try_emplace(p);
        if (nueva) pistas.push_back(p);
        it->second.push_back(&e);
    }
    std::vector<Candidata> out;
    for (const std::string& p : pistas) {
        const std::vector<const Cobertura*>& g = grupos[p];
        if (std::any_of(g.begin(), g.end(), [&](const Cobertura* e) { return cubre(dur, e->cub); })) continue;
        if (auto k = _enlazar(dur, g, false)) out.push_back(std::move(*k));
    }
    return out;
}

}  // namespace vion::soundbench
