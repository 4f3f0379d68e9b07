// Speech blocks of stacked angles and the camera audio that fills what nothing else covers in them.
#include <algorithm>

#include "audio/soundbench.h"
#include "export/sequencer/interno.h"

namespace vion::sequencer {

namespace {

// Returns a pointer into the map, or null when the clip has no ranges, so lookups neither insert
// nor copy.
const std::vector<Rango>* rangos_de(const std::map<std::int64_t, std::vector<Rango>>& m, std::int64_t ci) {
    auto it = m.find(ci);
    return it == m.end() ? nullptr : &it->second;
}

}  // namespace

// Groups planes into blocks. A plane on track 0 without ref heads a block for its file; a plane
// with ref becomes an angle of the file it names; one on a higher track without ref is left out.
// Angles whose file has no head produce no block.
std::vector<Bloque> _bloques(const std::vector<Plano>& planos) {
    std::map<std::string, std::vector<Plano>> angulos;
    // The pointers refer to elements of planos, which outlives them here; each Bloque later takes
    // its own copy of the head.
    std::vector<std::pair<std::string, const Plano*>> cabezas;  // in the order each file first occurs
    for (const Plano& p : planos) {
        if (p.track != 0 || p.ref) {
            if (p.ref) angulos[*p.ref].push_back(p);
            continue;
        }
        auto it = std::find_if(cabezas.begin(), cabezas.end(), [&](const auto& c) { return c.first == p.vf; });
        if (it == cabezas.end())
            cabezas.emplace_back(p.vf, &p);
        else
            it->second = &p;  // the last plane of the file heads, where the file first occurs
    }
    std::vector<Bloque> bloques;
    for (const auto& [vf, cabeza] : cabezas) {
        auto it = angulos.find(vf);
        const bool con_bloque = cabeza->bloque && *cabeza->bloque != 0.0;
        // A head without angles still forms a block when its bloque value is set and not zero;
        // otherwise there is nothing to fill and it is dropped.
        if (it == angulos.end() && !con_bloque) continue;
        Bloque b{*cabeza, {}};
        if (it != angulos.end()) {
            b.angulos = it->second;
            // Lower tracks come first, then earlier starts. _rellenar_bloques offers the gaps in
            // this order, so sorting decides which angle gets to fill a stretch.
            std::stable_sort(b.angulos.begin(), b.angulos.end(), [](const Plano& x, const Plano& y) {
                return std::pair{x.track, x.tl_start} < std::pair{y.track, y.tl_start};
            });
        }
        bloques.push_back(std::move(b));
    }
    return bloques;
}

// Returns the parts of [a, b) that no range covers, in order. For 0 to 100 with (10,30), (20,50)
// and (80,120) it gives (0,10) and (50,80). With no ranges the whole stretch comes back.
std::vector<Rango> _sin_cubrir(std::int64_t a, std::int64_t b, const std::vector<Rango>& cubierto) {
    std::vector<Rango> orden = cubierto;
    std::sort(orden.begin(), orden.end());
    std::vector<Rango> out;
    std::int64_t t = a;
    for (const auto& [x, y] : orden) {
        if (x >= b) break;
        if (x > t) out.emplace_back(t, x);
        // The maximum keeps t from moving back when a range lies inside an earlier one or ends
        // before a.
        t = std::max(t, y);
    }
    if (t < b) out.emplace_back(t, b);
    return out;
}

// Appends fill clips to seq_audio, records their clips in enlazado, and returns whether at least
// one was laid.
bool _rellenar_bloques(const std::vector<Bloque>& bloques, const std::map<std::int64_t, std::vector<Rango>>& cubierto,
                       const std::map<std::int64_t, std::vector<Rango>>& a1_de, std::set<std::int64_t>& enlazado,
                       std::vector<std::string>& seq_audio, double seq_fps, const std::string& seq_rb,
                       const std::optional<std::set<std::string>>& con_audio) {
    if (bloques.empty()) return false;
    const std::int64_t hueco = s2f(soundbench::MAX_HUECO_S, seq_fps);
    const std::string s20 = sangria(20);
    bool relleno = false;
    for (const Bloque& bloque : bloques) {
        std::vector<const Plano*> planos = {&bloque.cabeza};
        for (const Plano& a : bloque.angulos) planos.push_back(&a);

        // Starts with what already sounds: the head's covered ranges and the a1_de ranges of the
        // head and its angles. The list belongs to one block, so fills in one block do not close
        // gaps in another.
        std::vector<Rango> suena;
        if (const auto* r = rangos_de(cubierto, bloque.cabeza.ci)) suena.insert(suena.end(), r->begin(), r->end());
        for (const Plano* p : planos)
            if (const auto* r = rangos_de(a1_de, p->ci)) suena.insert(suena.end(), r->begin(), r->end());

        for (const Plano* p : planos) {
            if (p->mudo) continue;
            // When con_audio is set, a plane without voz needs its file in that set to be used.
            if (con_audio && !p->voz && !con_audio->count(p->vf)) continue;
            std::vector<Rango> huecos;
            // A gap must be longer than the limit to be filled; one exactly as long as hueco is
            // left alone.
            for (const Rango& h : _sin_cubrir(p->tl_start, p->tl_end, suena))
                if (h.second - h.first > hueco) huecos.push_back(h);
            for (std::size_t k = 0; k < huecos.size(); ++k) {
                const auto [a, b] = huecos[k];
                const std::string ci = std::to_string(p->ci);
                const std::string archivo = "<file id=\"file-" + std::to_string(p->i) + "\"/>";
                // The plane's first fill piece takes its camera sound's own id when nothing else of it has that.
                const bool primero = !enlazado.count(p->ci);
                enlazado.insert(p->ci);
                // For clip 7 with three gaps and no earlier link, the ids are seq-a7, seq-a7-b1
                // and seq-a7-b2. If 7 was already in enlazado, the first is seq-a7-b0, which keeps
                // ids distinct.
                const std::string id = primero ? "seq-a" + ci : "seq-a" + ci + "-b" + std::to_string(k);
                // With con_audio set, pieces of planes without voz are laid but switched off.
                const bool activo = !con_audio || p->voz;
                std::string x = sangria(18) + "<clipitem id=\"" + id + "\">\n";
                x += s20 + "<masterclipid>masterclip-" + std::to_string(p->i) + "</masterclipid>\n";
                x += s20 + "<name>" + p->nombre + "</name>\n";
                x += s20 + "<enabled>" + (activo ? "TRUE" : "FALSE") + "</enabled>\n";
                x += s20 + "<duration>" + std::to_string(p->dur_f) + "</duration>\n";
                x += s20 + seq_rb + "\n";
                // Shifts the gap from timeline to source frames. A plane with in_f 200 starting at
                // 50 and a gap from 60 to 90 plays source frames 210 to 240.
                x += s20 + "<in>" + std::to_string(p->in_f + a - p->tl_start) + "</in><out>" +
                     std::to_string(p->in_f + b - p->tl_start) + "</out>\n";
                x += s20 + "<start>" + std::to_string(a) + "</start><end>" + std::to_string(b) + "</end>\n";
                x += s20 + archivo + "\n";
                x += s20 + "<sourcetrack><mediatype>audio</mediatype><trackindex>1</trackindex></sourcetrack>" +
                     p->etiqueta + "\n";
                x += sangria(18) + "</clipitem>";
                seq_audio.push_back(std::move(x));
                // The piece now counts as covered, so the planes that follow get just what is
                // still open and fills within a block do not overlap.
                suena.emplace_back(a, b);
                relleno = true;
            }
        }
    }
    return relleno;
}

}  // namespace vion::sequencer
