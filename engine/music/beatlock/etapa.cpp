// The beat-sync stage: the approved songs placed over the finished plan, the calm part and then the party part,
// each song's chorus at its part's best clip, the cuts snapped to the song's grid, loops from the chorus where a
// song runs out, and the ranges where the music ducks under speech.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "core/config.h"
#include "music/arcmaker.h"
#include "music/beatlock.h"
#include "music/beatmeter.h"

namespace vion::beatlock {

namespace fs = std::filesystem;
using herramientas::redondear;

namespace {

// The grid query of one placed slot: positions counted from the slot's first clip.
Rejilla rejilla_de(const Valor& analysis, double song_in, const std::string& slot) {
    return [analysis, song_in, slot](double t) {
        const double song_t = song_in + t;
        std::string label = "verse";
        const Valor sections = analysis.obtener("sections", Valor::lista());
        for (const Valor& s : sections.elementos())
            if (s["start"].como_real() <= song_t && song_t < s["end"].como_real()) {
                label = s["label"].como_texto();
                break;
            }
        const auto& M = config::MUSIC;
        const char* grid = "phrases";
        double tol = M.snap_tolerance_calm_s;
        if (label == "chorus") {
            grid = "beats";
            tol = M.snap_tolerance_chorus_s;
        } else if (slot == "party") {
            grid = "beats";
            tol = M.snap_tolerance_s;
        }
        // A cut moves by one beat at most, whatever grid it snaps to.
        const double bpm = analysis.obtener("bpm").numero_o(0.0);
        if (bpm > 0) tol = std::min(tol, 60.0 / bpm);
        std::vector<double> r;
        for (const Valor& g : analysis[grid].elementos())
            if (g.como_real() >= song_in) r.push_back(redondear(g.como_real() - song_in, 3));
        return std::pair{r, tol};
    };
}

// The length of one beat of the first song with a tempo, in seconds; half a second without one.
double un_pulso(const Valor& music) {
    const Valor songs = music.obtener("songs", Valor::lista());
    for (const Valor& e : songs.elementos()) {
        const double bpm = e.obtener("bpm").numero_o(0.0);
        if (bpm > 0) return 60.0 / bpm;
    }
    return 0.5;
}

double largo_de(const Valor& timeline) {
    double s = 0.0;
    for (const Valor& c : timeline.elementos()) s += c.obtener("duration").numero_o(0.0);
    return s;
}

std::map<std::string, double> fines_de_fuente(const fs::path& folder) {
    std::map<std::string, double> r;
    const auto fa = herramientas::leer_json(folder / "footage_analysis.json");
    if (!fa || !fa->es_mapa()) return r;
    for (const auto& [media, entry] : fa->entradas()) {
        if (!entry.es_mapa()) throw std::invalid_argument("footage_analysis.json: la entrada de " + media + " no es un objeto");
        const Valor meta = entry.obtener("metadata");
        if (!meta.es_mapa()) continue;
        const Valor d = meta.obtener("duration");
        double v = 0.0;
        if (d.es_texto())
            v = std::stod(d.como_texto());
        else if (d.es_numero())
            v = d.como_real();
        if (v != 0) r[media] = v;
    }
    return r;
}

double largo_propio(const Valor& c) {
    const double d = c.obtener("duration").numero_o(c.obtener("end").numero_o(0.0) - c.obtener("start").numero_o(0.0));
    return std::isfinite(d) ? std::max(0.0, d) : 0.0;
}

}  // namespace

std::vector<double> _avances(const Valor& timeline) {
    std::vector<double> r;
    if (!timeline.es_lista()) return r;
    const auto& clips = timeline.elementos();
    const auto en_v1 = [&](std::size_t k) { return clips[k].obtener("track").numero_o(0.0) == 0.0; };
    const auto ref_de = [&](std::size_t k) {
        const Valor ref = clips[k].obtener("stack_ref");
        return ref.es_texto() ? std::optional<std::string>(ref.como_texto()) : std::nullopt;
    };
    // As the sequence lays them: the angles of a file join its last main shot, and a main-track clip naming a main
    // shot of the cut continues that shot's block.
    std::map<std::string, std::size_t> ultimo_v1;
    for (std::size_t k = 0; k < clips.size(); ++k)
        if (en_v1(k) && !ref_de(k)) ultimo_v1[clips[k].obtener("video_file").texto_o("")] = k;
    r.assign(clips.size(), 0.0);
    std::vector<bool> cabeza(clips.size(), false);
    for (std::size_t k = 0; k < clips.size(); ++k) {
        const auto ref = ref_de(k);
        cabeza[k] = en_v1(k) && !(ref && ultimo_v1.count(*ref));
        if (cabeza[k]) r[k] = clips[k].obtener("block_lead_s").numero_o(0.0) + largo_propio(clips[k]);
    }
    for (std::size_t k = 0; k < clips.size(); ++k) {
        const auto ref = ref_de(k);
        if (cabeza[k] || !ref) continue;
        const auto h = ultimo_v1.find(*ref);
        if (h == ultimo_v1.end()) continue;
        r[h->second] = std::max(r[h->second], clips[k].obtener("timeline_start_delta_s").numero_o(0.0) + largo_propio(clips[k]));
    }
    return r;
}

double _largo_que_suena(const Valor& timeline) {
    double s = 0.0;
    for (double a : _avances(timeline)) s += a;
    return s;
}

std::optional<std::string> _no_guarda_el_corte(const Valor& corte, const Valor& dirigido, const Valor& music) {
    const std::size_t n = corte.tamano();
    const std::size_t m = dirigido.es_lista() ? dirigido.tamano() : 0;
    if (m < n) return std::to_string(m) + " de " + std::to_string(n) + " clips";
    const double a = largo_de(corte), b = largo_de(dirigido);
    if (std::fabs(a - b) <= static_cast<double>(n) * un_pulso(music) + 1e-6) return std::nullopt;
    char t[64];
    std::snprintf(t, sizeof t, "%.1f s de %.1f s", b, a);
    return std::string(t);
}

std::optional<Valor> ensure_music(const Valor& edit_plan, const fs::path& data_folder) {
    const auto approved = _load_selection(data_folder);
    if (!approved) return std::nullopt;
    const Valor tl0 = edit_plan.obtener("timeline", Valor::lista());
    if (!tl0.es_lista() || tl0.vacio()) return std::nullopt;

    try {
        if (const auto dirigido = arcmaker::ensure_story_plan(edit_plan, data_folder)) {
            // The directed cut replaces the cut only when it keeps it: every clip, its length within a beat per
            // clip. A re-cut that fills few slots left a music timeline of a second or two on a minutes-long cut.
            if (const auto por_que = _no_guarda_el_corte(tl0, (*dirigido)["timeline"], (*dirigido)["music"])) {
                std::cout << "  [Música] el corte dirigido no se usa (" << *por_que << ") — modo beat-sync clásico"
                          << std::endl;
            } else {
                Valor r = edit_plan.copia();
                r["timeline"] = (*dirigido)["timeline"];
                r["music"] = (*dirigido)["music"];
                return r;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "WARNING beatlock: Director falló (" << e.what() << ") — fallback beat_synced" << std::endl;
        std::cout << "  [Música] director no disponible (" << e.what() << ") — modo beat-sync clásico" << std::endl;
    }

    // The beat-synced branch works on a copy: the caller's plan stays as it was, also after a failure.
    Valor plan = edit_plan.profunda();
    Valor timeline = plan["timeline"];
    const auto& M = config::MUSIC;
    const std::set<std::string> fiesta(M.party_sections.begin(), M.party_sections.end());
    std::vector<bool> is_party;
    std::map<std::string, double> durs{{"party", 0.0}, {"emotional", 0.0}};
    // The cut as it plays: a speech's stacked angles add no time to it.
    std::vector<double> avance = _avances(timeline);
    for (std::size_t i = 0; i < timeline.tamano(); ++i) {
        const Valor s = timeline[i].obtener("section");
        const bool p = s.es_texto() && fiesta.count(s.como_texto());
        is_party.push_back(p);
        durs[p ? "party" : "emotional"] += avance[i];
    }
    const auto chosen = _assign_slots(*approved, durs);
    if (!chosen) throw std::runtime_error("no slot assignment");
    std::map<std::string, Valor> cand, analyses;
    for (const auto& [slot, c] : *chosen) {
        std::cout << "  [Música] " << slot << ": " << c["title"].como_texto() << std::endl;
        cand[slot] = c;
        analyses[slot] = beatmeter::analyze_track(c["file"].como_texto());
    }

    const std::size_t n = timeline.tamano();
    std::size_t cross_idx = static_cast<std::size_t>(std::find(is_party.begin(), is_party.end(), true) - is_party.begin());
    const bool hay_fiesta = cross_idx < n;
    if (!cand.count("emotional")) {
        cross_idx = 0;
    } else if (!cand.count("party")) {
        cross_idx = n;
    } else if (!hay_fiesta) {
        const double cap = analyses["emotional"]["duration"].como_real() - 5.0;
        double acc = 0.0;
        cross_idx = n;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = avance[i];
            if (acc + d > cap) {
                cross_idx = std::max<std::size_t>(1, i);
                break;
            }
            acc += d;
        }
    }
    std::map<std::string, std::vector<Valor>> parts;
    std::map<std::string, std::vector<std::size_t>> indices;  // each part's places in the timeline
    for (std::size_t i = 0; i < n; ++i) {
        const char* parte = i < cross_idx ? "emotional" : "party";
        parts[parte].push_back(timeline[i]);
        indices[parte].push_back(i);
    }
    const auto largo_parte = [&](const char* parte) {
        double s = 0.0;
        for (std::size_t i : indices[parte]) s += avance[i];
        return s;
    };

    const Valor reglas = plan.obtener("cut_rules");
    const double min_dur = reglas.es_mapa() ? reglas.obtener("min_clip_duration_seconds").numero_o(2.0) : 2.0;
    const std::map<std::string, double> max_ends = fines_de_fuente(data_folder);
    const double cf = M.crossfade_s;
    double slot_start = 0.0;
    int total_snapped = 0;
    std::vector<Valor> songs;
    std::vector<std::string> slots_de;
    const bool solapa = cross_idx > 0 && cross_idx < n && chosen->size() == 2;
    for (const char* slot : {"emotional", "party"}) {
        std::vector<Valor>& clips = parts[slot];
        double slot_dur = largo_parte(slot);
        if (clips.empty() || !cand.count(slot)) {
            slot_start += slot_dur;
            continue;
        }
        double best = -1.0, climax = slot_dur / 2, pos = 0.0;
        for (std::size_t j = 0; j < clips.size(); ++j) {
            const Valor& c = clips[j];
            const double d = avance[indices[slot][j]];
            const double s = c.obtener("score").numero_o(0.0);
            if (!c.obtener("is_speech").verdad() && s > best) {
                best = s;
                climax = pos + d / 2;
            }
            pos += d;
        }
        const Valor& a = analyses[slot];
        const double song_in = _pick_song_in(a, climax, slot_dur + cf, slot_dur);
        total_snapped += _snap_timeline(clips, rejilla_de(a, song_in, slot), min_dur, max_ends);
        // The part's records are the timeline's: its lengths as they play, again after the snap.
        avance = _avances(timeline);
        slot_dur = largo_parte(slot);
        const bool es_fiesta = std::string(slot) == "party";
        const double inicio = solapa && es_fiesta ? std::max(0.0, slot_start - cf / 2) : slot_start;
        const double fin = slot_start + slot_dur + (solapa && !es_fiesta ? cf / 2 : 0.0);
        const Valor& c = cand[slot];
        Valor e = Valor::mapa();
        e["slot"] = slot;
        e["id"] = c["id"];
        e["title"] = c["title"];
        e["file"] = c["file"];
        e["bpm"] = a["bpm"];
        e["song_duration"] = a["duration"];
        e["song_in"] = std::max(0.0, redondear(song_in - (slot_start - inicio), 3));
        e["timeline_start"] = redondear(inicio, 3);
        e["timeline_end"] = redondear(fin, 3);
        e["song_out"] = 0.0;
        songs.push_back(e);
        slots_de.push_back(slot);
        slot_start += slot_dur;
    }
    // Clips the split left in a part with no song still belong to the timeline (the parts hold the plan's records).

    const double total_dur = slot_start;
    for (Valor& e : songs) {
        e["timeline_end"] = redondear(std::min(e["timeline_end"].como_real(), total_dur), 3);
        const double span = std::min(e["timeline_end"].como_real() - e["timeline_start"].como_real(),
                                     e["song_duration"].como_real() - e["song_in"].como_real());
        e["timeline_end"] = redondear(e["timeline_start"].como_real() + span, 3);
        e["song_out"] = redondear(e["song_in"].como_real() + span, 3);
    }
    std::vector<Valor> lista;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        lista.push_back(songs[i]);
        const double seg_end = i + 1 < songs.size() ? songs[i + 1]["timeline_start"].como_real() + cf : total_dur;
        const double loop_in = _best_chorus_start(analyses[slots_de[i]]).value_or(0.0);
        Valor prev = songs[i];
        for (int k = 0; prev["timeline_end"].como_real() < seg_end - 10.0 && k < 12; ++k) {
            const double start = std::max(0.0, prev["timeline_end"].como_real() - cf);
            const double span = std::min(seg_end - start, songs[i]["song_duration"].como_real() - loop_in);
            if (span <= cf) break;
            Valor l = songs[i].copia();
            l["song_in"] = redondear(loop_in, 3);
            l["song_out"] = redondear(loop_in + span, 3);
            l["timeline_start"] = redondear(start, 3);
            l["timeline_end"] = redondear(start + span, 3);
            l["loop"] = true;
            lista.push_back(l);
            prev = l;
        }
    }

    // Under each speech's own span: its block as it plays, the angles inside it.
    avance = _avances(timeline);
    Valor duck = Valor::lista();
    double pos = 0.0;
    for (std::size_t i = 0; i < timeline.tamano(); ++i) {
        const Valor& c = timeline[i];
        const double d = avance[i];
        if (d <= 0.0) continue;
        if (c.obtener("is_speech").verdad()) {
            if (!duck.vacio() && pos - duck[-1][1].como_real() < 1.0)
                duck[-1][1] = pos + d;
            else
                duck.agregar(Valor::lista({pos, pos + d}));
        }
        pos += d;
    }
    for (Valor& r : duck.elementos())
        for (Valor& x : r.elementos()) x = redondear(x.como_real(), 3);

    Valor music = Valor::mapa();
    music["mode"] = "beat_synced";
    music["songs"] = Valor::lista_de(lista);
    // Every joint overlaps by one crossfade, so the fade is written whenever two entries or more play.
    music["crossfade"] = lista.size() >= 2 ? Valor::mapa({{"at", redondear(lista[1]["timeline_start"].como_real() + cf / 2, 3)},
                                                          {"duration", cf}})
                                           : Valor();
    music["duck_ranges"] = duck;
    music["duck_db"] = M.duck_db;
    music["duck_ramp_s"] = M.duck_ramp_s;
    music["fade_in_s"] = M.fade_in_s;
    music["fade_out_s"] = M.fade_out_s;
    music["snap_stats"] = Valor::mapa({{"snapped", total_snapped}, {"total", static_cast<std::int64_t>(n)}});
    plan["music"] = music;
    std::cout << "  [Música] " << total_snapped << "/" << n << " cortes ajustados al ritmo | " << lista.size()
              << " canción(es) | " << duck.tamano() << " rango(s) de ducking" << std::endl;
    return plan;
}

}  // namespace vion::beatlock
