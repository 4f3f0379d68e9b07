// The songs the user picked from the search results: downloaded four at a time, each analysed and checked against
// the brief's laws as its download ends, scored over the active slots and written to music_candidates.json with
// the user's own songs kept.
#include <algorithm>
#include <iostream>
#include <map>
#include <set>

#include "core/config.h"
#include "core/pool.h"
#include "core/programas.h"
#include "music/beatmeter.h"
#include "music/likevault.h"
#include "music/tunecut.h"
#include "music/tunelore.h"
#include "music/tunequery.h"

namespace vion::tunecut {

namespace fs = std::filesystem;
using herramientas::redondear;

namespace {

// Each line is flushed as it is written, so progress shows while the other downloads are still
// running.
void linea(const std::string& t) { std::cout << t << std::endl; }

std::string unir(const std::vector<std::string>& xs, const std::string& sep) {
    std::string r;
    for (std::size_t i = 0; i < xs.size(); ++i) r += (i ? sep : "") + xs[i];
    return r;
}

// An id that is not text in the JSON is turned into text, so it can be compared with the ids
// passed in as strings and used as a map key.
std::string texto(const Valor& v) { return v.es_texto() ? v.como_texto() : herramientas::str(v); }

}  // namespace

// Returns the same document it writes to music_candidates.json. A missing music_links.json, or no
// id found in it, ends with exit code 1 before anything is downloaded or written.
Valor prepare(const fs::path& data_dir, const std::vector<std::string>& ids, tunequery::MusicSource& source) {
    const fs::path links_path = data_dir / "music_links.json";
    std::error_code ec;
    if (!fs::exists(links_path, ec)) {
        linea("ERROR: falta music_links.json (correr Buscar primero): " + links_path.string());
        throw herramientas::SalidaPedida("", 1);
    }
    const auto doc = herramientas::leer_json(links_path);
    if (!doc || !doc->es_mapa()) throw std::runtime_error("music_links.json ilegible");
    const Valor brief = doc->obtener("brief", Valor::mapa());
    std::map<std::string, Valor> by_id;
    const Valor links = doc->obtener("links", Valor::lista());
    // When two links carry the same id, the later one replaces the earlier.
    for (const Valor& l : links.elementos()) by_id[texto(l["id"])] = l;
    // An identifier given twice is chosen once, at its first place.
    std::vector<Valor> chosen;
    std::vector<std::string> vistos;
    // The order of `ids` is kept in `chosen`, and an id with no link is passed over without a
    // message.
    for (const std::string& id : ids) {
        const auto it = by_id.find(id);
        if (it == by_id.end() || std::find(vistos.begin(), vistos.end(), id) != vistos.end()) continue;
        vistos.push_back(id);
        chosen.push_back(it->second);
    }
    if (chosen.empty()) {
        linea("ERROR: ninguno de los ids elegidos está en music_links.json");
        throw herramientas::SalidaPedida("", 1);
    }
    // Without a plan the timeline is empty, every slot stays at 0 s and so all slots count as
    // active below. A plan that exists but cannot be read stops the run instead, since its
    // durations decide the scores.
    Valor plan = Valor::mapa({{"timeline", Valor::lista()}});
    if (fs::exists(data_dir / "edit_plan.json", ec)) {
        const auto p = herramientas::leer_json(data_dir / "edit_plan.json");
        if (!p) throw std::runtime_error("edit_plan.json ilegible");
        plan = *p;
    }
    const Valor perfiles = _slot_profiles(plan);
    std::vector<std::string> active;
    bool alguno = false;
    // Slots under 10 s are left out unless no slot reaches 10 s. With emotional at 42 s and party
    // at 6 s only emotional is scored; with 8 s and 6 s both are.
    for (const auto& [n, s] : config::MUSIC.slots) alguno = alguno || perfiles[std::string(n)]["duration"].como_real() >= 10.0;
    for (const auto& [n, s] : config::MUSIC.slots)
        if (!alguno || perfiles[std::string(n)]["duration"].como_real() >= 10.0) active.emplace_back(n);
    const std::set<std::string> laws = tunelore::vocal_gender_laws(brief).first;
    const auto [want_genres, avoid_genres] = tunelore::genre_laws(brief);
    const std::string vocal = brief.obtener("vocal").texto_o("");

    const fs::path carpeta = data_dir / "music_candidates";
    // What an earlier run killed while normalising left behind.
    tunequery::barrer_normalizadas(carpeta);
    // Sized before the pool starts, and each download writes only its own element, so the workers
    // share the vector without a lock.
    std::vector<std::vector<Valor>> resultados(chosen.size());
    std::map<std::string, Valor> analyses, done_by_id;
    std::vector<std::string> orden_analisis;
    std::map<std::string, std::string> warnings;
    std::size_t n_done = 0;
    pool::Opciones op;
    op.trabajadores = 4;
    // The first function downloads one song; the second takes its result as that download ends.
    // The second changes the counter, the maps and the order list with no lock, so its calls must
    // not overlap.
    pool::por_llegada(
        chosen.size(), [&](std::size_t i) { resultados[i] = source.download_entries({chosen[i]}, carpeta); },
        [&, &want_genres = want_genres, &avoid_genres = avoid_genres](std::size_t i, std::exception_ptr fallo) {
            // A download that threw is thrown on from here, while one that came back empty just
            // leaves its song out.
            if (fallo) std::rethrow_exception(fallo);
            if (resultados[i].empty()) return;
            const Valor d = resultados[i].front();
            const std::string title = texto(d["title"]);
            const std::string id = texto(d["id"]);
            // The count follows arrival, not the order of choice, and skips empty downloads: with
            // five songs and one empty, the last line reads [4/5].
            linea("[" + std::to_string(++n_done) + "/" + std::to_string(chosen.size()) + "] Analizando: " + title);
            Valor a;
            try {
                // The third argument is true only when the brief has voice laws, the one case in
                // which vocal_gender is read below. A song whose analysis throws is skipped and
                // the others go on.
                a = beatmeter::analyze_track(d["file"].como_texto(), false, !laws.empty(), true);
            } catch (const std::exception& e) {
                linea(std::string("  saltada (") + e.what() + ")");
                return;
            }
            // A reference song is exempt from the voice, instrumental and genre checks below, but
            // can still get the tempo warning.
            const bool ref = d["origin"] == Valor("reference");
            std::vector<std::string> avisos;
            // A missing stability counts as 1.0 here, so it gives no warning; _score takes 0.5 for
            // the same gap.
            if (a.obtener("tempo_stability", Valor(1.0)).como_real() < config::MUSIC.min_tempo_stability)
                avisos.emplace_back("posible live/inestable");
            if (!laws.empty() && !ref) {
                // A detected "female" is dropped when the laws hold "no_female". A null result
                // keeps the song, with a warning that the voice was not verified.
                const Valor g = a.obtener("vocal_gender");
                if (g.es_texto() && !g.como_texto().empty() && laws.count("no_" + g.como_texto())) {
                    linea(std::string("  descartada (voz ") + (g.como_texto() == "female" ? "femenina" : "masculina") +
                          "): " + title);
                    return;
                }
                if (g.es_nulo()) avisos.emplace_back("voz sin verificar");
            }
            // Detection runs only when the brief says exactly "vocal" or "instrumental"; with any
            // other value, or none, the song goes on unchecked.
            if ((vocal == "vocal" || vocal == "instrumental") && !ref) {
                const auto instr = beatmeter::detect_instrumental(d["file"].como_texto(), a["duration"].como_real());
                if (vocal == "vocal" && instr == true) {
                    linea("  descartada (instrumental, pediste con voz): " + title);
                    return;
                }
                if (vocal == "instrumental" && instr == false) {
                    linea("  descartada (tiene voz, pediste instrumental): " + title);
                    return;
                }
            }
            if ((!want_genres.empty() || !avoid_genres.empty()) && !ref) {
                // A "drop" verdict discards the song, and having no verdict keeps it with a
                // warning.
                const auto [verdict, label] = beatmeter::detect_genre(d["file"].como_texto(), a["duration"].como_real(),
                                                                      want_genres, avoid_genres);
                if (verdict == "drop") {
                    const std::string pedido =
                        want_genres.empty() ? "sin " + unir(avoid_genres, ", ") : unir(want_genres, ", ");
                    linea("  descartada (género " + label.value_or("") + ", pedido: " + pedido + "): " + title);
                    return;
                }
                if (!verdict) avisos.emplace_back("género sin verificar");
            }
            if (!avisos.empty()) warnings[id] = unir(avisos, " · ");
            // Only songs that passed every check get here. Both maps are filled together, so an id
            // found in `done_by_id` is also in `analyses`, which the `at` calls below depend on.
            if (!analyses.count(id)) orden_analisis.push_back(id);
            analyses[id] = a;
            done_by_id[id] = d;
        },
        op);

    // Back from order of arrival to order of choice, so songs with equal scores end up in the
    // order the user picked them. If no song got through, the list is empty and the file is still
    // written, with the user's own songs.
    std::vector<Valor> downloads;
    for (const Valor& l : chosen)
        if (const auto it = done_by_id.find(texto(l["id"])); it != done_by_id.end()) downloads.push_back(it->second);
    std::vector<std::pair<std::string, Valor>> ref_analyses;
    for (const Valor& d : downloads)
        if (d["origin"] == Valor("reference")) ref_analyses.emplace_back(texto(d["id"]), analyses.at(texto(d["id"])));
    std::vector<Valor> entradas;
    for (const std::string& id : orden_analisis)
        entradas.push_back(Valor::mapa({{"id", id}, {"clap_emb", analyses.at(id).obtener("clap_emb")}}));
    // All songs are scored for taste in one call; an id missing from the result counts as taste 0
    // below.
    const auto gusto = likevault::score_audio(entradas, brief);

    std::vector<Valor> candidates;
    std::vector<std::string> nuevos_ids;
    for (const Valor& d : downloads) {
        const std::string id = texto(d["id"]);
        const Valor& a = analyses.at(id);
        std::vector<Valor> refs;
        // A reference is not compared with itself, which would raise its own similarity. A lone
        // reference therefore has no `refs` and gets the neutral 0.5.
        for (const auto& [rid, ra] : ref_analyses)
            if (rid != id) refs.push_back(ra);
        const bool is_ref = d["origin"] == Valor("reference");
        Valor fit = Valor::mapa(), mejores;
        std::string mejor;
        double mejor_total = 0.0;
        for (const std::string& s : active) {
            const auto [total, partes] = _score(a, s, perfiles[s], is_ref, refs);
            fit.poner(s, total);
            // The empty test lets the first slot win whatever its total; after that only a higher
            // total replaces it, so a tie stays with the earlier slot.
            if (mejor.empty() || total > mejor_total) mejor = s, mejor_total = total, mejores = partes;
        }
        const auto it = gusto.find(id);
        const double taste = it == gusto.end() ? 0.0 : it->second;
        Valor c = d.copia();
        c.poner("reference", is_ref);
        // Taste is added once, on top of the best slot's total. The totals in slot_fit stay
        // without it.
        c.poner("score", redondear(mejor_total + config::TASTE.audio_boost * taste, 3));
        Valor partes = mejores.copia();
        partes.poner("taste_audio", redondear(taste, 3));
        c.poner("score_parts", partes);
        c.poner("slot_fit", fit);
        c.poner("bpm", a["bpm"]);
        c.poner("duration", a["duration"]);
        if (const Valor e = a.obtener("clap_emb"); e.es_lista() && !e.vacio()) c.poner("clap_emb", e);
        if (const auto w = warnings.find(id); w != warnings.end()) c.poner("warning", w->second);
        candidates.push_back(c);
        nuevos_ids.push_back(id);
    }
    // Earlier candidates of any other origin are dropped here, so the list holds this run's picks
    // plus the local songs. This has to be read before the write below replaces the file.
    for (const Valor& c : _existing_candidates(data_dir))
        if (c.obtener("origin") == Valor("local") &&
            std::find(nuevos_ids.begin(), nuevos_ids.end(), texto(c.obtener("id"))) == nuevos_ids.end())
            candidates.push_back(c);
    // A candidate without a numeric score sorts as 0.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Valor& a, const Valor& b) {
        return a.obtener("score").numero_o(0.0) > b.obtener("score").numero_o(0.0);
    });
    // The needed length adds up all slots, including those too short to be active.
    double necesario = 0.0;
    for (const auto& [k, p] : perfiles.entradas()) necesario += p["duration"].como_real();
    Valor out = Valor::mapa();
    out.poner("brief", brief);
    out.poner("duration_needed", redondear(necesario, 1));
    out.poner("candidates", Valor::lista_de(candidates));
    herramientas::OpcionesJson o;
    o.indent = 2;
    o.ensure_ascii = false;
    // Atomic: a cut-short file would drop the user's own songs at the next run.
    herramientas::escribir_json(data_dir / "music_candidates.json", out, o);
    likevault::record_analyzed(candidates, brief);
    linea("OK: " + std::to_string(candidates.size()) + " candidatas analizadas");
    return out;
}

}  // namespace vion::tunecut
