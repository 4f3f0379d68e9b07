// The approved selection of the project and which song plays in which slot.
#include <filesystem>
#include <iostream>
#include <set>
#include <unordered_map>

#include "core/plataforma.h"
#include "music/beatlock.h"
#include "music/beatmeter.h"

namespace vion::beatlock {

namespace fs = std::filesystem;

namespace {

constexpr const char* SLOTS[] = {"emotional", "party"};

double fit(const Valor& c, const char* slot) {
    const Valor sf = c.obtener("slot_fit");
    if (sf.es_mapa())
        if (const Valor* v = sf.buscar(slot)) return v->numero_o(0.0);
    if (!sf.es_nulo() && !sf.es_mapa()) throw std::invalid_argument("slot_fit no es un objeto");
    return c.obtener("score").numero_o(0.0);
}

}  // namespace

std::optional<std::vector<Valor>> _load_selection(const fs::path& data_folder) {
    const fs::path sel_p = data_folder / "music_selection.json", cand_p = data_folder / "music_candidates.json";
    std::error_code ec;
    if (!fs::exists(sel_p, ec) || !fs::exists(cand_p, ec)) return std::nullopt;
    Valor sel, cands;
    try {
        sel = herramientas::json_leer(plataforma::leer_texto(sel_p));
        cands = herramientas::json_leer(plataforma::leer_texto(cand_p));
    } catch (const std::exception& e) {
        std::cout << "  [Música] selección ilegible (" << e.what() << ") — se omite beat-sync" << std::endl;
        return std::nullopt;
    }
    if (!sel.es_mapa() || !cands.es_mapa()) throw std::invalid_argument("selección o candidatas: no es un objeto");
    std::unordered_map<std::string, Valor> por_id;
    const Valor lista = cands.obtener("candidates", Valor::lista());
    for (const Valor& c : lista.elementos()) por_id[herramientas::str(c["id"])] = c;
    std::vector<std::string> ids;
    const Valor ap = sel.obtener("approved");
    if (ap.es_lista() && !ap.vacio()) {
        for (const Valor& x : ap.elementos()) ids.push_back(herramientas::str(x));
    } else {
        for (const char* s : SLOTS)
            if (const Valor v = sel.obtener(s); v.verdad()) ids.push_back(herramientas::str(v));
    }
    // A song is the project's own copy in music_candidates/, where its analysis is kept beside it: a candidate
    // naming a file anywhere else was not added by the user, and is neither read nor analysed (its analysis would
    // be written beside it, outside the project).
    const fs::path propias = plataforma::resolver((data_folder / "music_candidates").string());
    std::vector<Valor> r;
    for (const std::string& id : ids) {
        const auto it = por_id.find(id);
        if (it == por_id.end()) continue;
        const Valor f = it->second.obtener("file");
        if (!f.es_texto() || f.como_texto().empty()) continue;
        fs::path file = f.como_texto();
        Valor c = it->second;
        if (plataforma::resolver(file.parent_path().string()) != propias) {
            // A project moved or copied still names its old folder: a song that was in a project's own
            // music_candidates/ is looked up by its name in this project's, and read only from there.
            const fs::path aqui = data_folder / "music_candidates" / file.filename();
            if (file.parent_path().filename() != "music_candidates" || file.filename().empty() ||
                !fs::exists(fs::symlink_status(aqui, ec))) {
                std::cout << "  [Música] " << file.filename().string() << " no está en music_candidates: se omite"
                          << std::endl;
                continue;
            }
            file = aqui;
            c = c.copia();
            c.poner("file", file.string());
        }
        if (!fs::exists(fs::symlink_status(file, ec))) continue;
        if (!beatmeter::cancion_propia(data_folder, fs::path("music_candidates") / file.filename())) {
            std::cout << "  [Música] " << file.filename().string()
                      << " no es un archivo de audio de music_candidates: se omite" << std::endl;
            continue;
        }
        r.push_back(c);
    }
    if (r.empty()) return std::nullopt;
    return r;
}

std::optional<Asignacion> _assign_slots(const std::vector<Valor>& approved, const std::map<std::string, double>& durs) {
    if (approved.empty()) return std::nullopt;
    // One song approved (also when named more than once) covers the whole video.
    std::set<std::string> distintos;
    for (const Valor& c : approved) distintos.insert(herramientas::str(c["id"]));
    if (distintos.size() == 1)
        return Asignacion{{durs.at("party") >= durs.at("emotional") ? "party" : "emotional", approved.front()}};
    double best = -1.0;
    std::optional<Asignacion> r;
    for (const Valor& a : approved)
        for (const Valor& b : approved) {
            if (a["id"] == b["id"]) continue;
            const double s = fit(a, "emotional") + fit(b, "party");
            if (s > best) {
                best = s;
                r = Asignacion{{"emotional", a}, {"party", b}};
            }
        }
    return r;
}

}  // namespace vion::beatlock
