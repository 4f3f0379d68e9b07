// The story plan driver: the blocks of the cut walked in order, each music block's slots laid on its song and
// filled, the songs placed under the whole cut, the style metrics, and story_plan.json.
#include <cmath>
#include <iostream>

#include "analysis/shotsense.h"
#include "core/config.h"
#include "music/arcmaker.h"
#include "music/beatlock.h"
#include "music/beatmeter.h"
#include "music/lookgauge.h"

namespace vion::arcmaker {

namespace fs = std::filesystem;
using herramientas::redondear;

namespace {

struct Region {
    std::string slot;
    double start = 0.0;
    double loop_in = 0.0;
};

double suma_duraciones(const Valor& piezas) {
    double s = 0.0;
    for (const Valor& c : piezas.elementos()) s += c["duration"].como_real();
    return s;
}

// Python's float modulo: the result takes the divisor's sign.
double modulo(double a, double b) {
    double r = std::fmod(a, b);
    if (r != 0.0 && ((r < 0) != (b < 0))) r += b;
    return r;
}

}  // namespace

double _song_t_at(const Valor& ana, double loop_in, double cf, double off) {
    const double first = ana["duration"].como_real() - cf;
    if (off < first) return off;
    const double period = std::max(1.0, ana["duration"].como_real() - loop_in - cf);
    return loop_in + modulo(off - first, period);
}

Valor _segments_for(double region_start, double region_end, const std::string& slot, const Valor& cand,
                    const Valor& ana, double loop_in, double cf) {
    Valor segs = Valor::lista();
    double s_in = 0.0, tl = region_start;
    const double dur = ana["duration"].como_real();
    while (tl < region_end - 0.25) {
        const double span = std::min(dur - s_in, region_end - tl);
        if (span <= cf && !segs.vacio()) break;
        Valor e = Valor::mapa();
        e.poner("slot", slot);
        e.poner("id", cand["id"]);
        e.poner("title", cand["title"]);
        e.poner("file", cand["file"]);
        e.poner("bpm", ana.obtener("bpm"));
        e.poner("song_duration", ana["duration"]);
        e.poner("song_in", redondear(s_in, 3));
        e.poner("song_out", redondear(s_in + span, 3));
        e.poner("timeline_start", redondear(tl, 3));
        e.poner("timeline_end", redondear(tl + span, 3));
        if (!segs.vacio()) e.poner("loop", true);
        segs.agregar(e);
        tl = tl + span - cf;
        s_in = loop_in;
    }
    return segs;
}

std::optional<Valor> ensure_story_plan(const Valor& edit_plan, const fs::path& data_folder, bool force) {
    const auto approved = beatlock::_load_selection(data_folder);
    const Valor timeline = edit_plan.obtener("timeline", Valor::lista());
    if (!approved || approved->empty() || !timeline.es_lista() || timeline.vacio()) return std::nullopt;

    const Valor tmpl = load_template();
    const Valor profiles = shotsense::ensure_clip_profiles(edit_plan, data_folder.string(), force);
    const Valor blocks = build_skeleton(timeline);
    std::map<std::string, double> durs{{"party", 0.0}, {"emotional", 0.0}};
    for (const Valor& b : blocks.elementos())
        if (b["type"] == Valor("music")) durs[b["slot"].como_texto()] += suma_duraciones(b["clips"]);
    const auto chosen = beatlock::_assign_slots(*approved, durs);
    if (!chosen) throw std::runtime_error("no slot assignment");
    std::map<std::string, Valor> candidato, analyses;
    for (const auto& [slot, cand] : *chosen) {
        candidato[slot] = cand;
        analyses[slot] = beatmeter::analyze_track(cand["file"].como_texto());
    }
    const double cf = config::MUSIC.crossfade_s;
    const bool two = candidato.count("party") && candidato.count("emotional");

    const auto region = [&](const std::string& slot, double start) {
        const auto c = beatlock::_best_chorus_start(analyses.at(slot));
        return Region{slot, start, c && *c != 0.0 ? *c : 0.0};
    };
    std::vector<Region> regions{region(candidato.count("emotional") ? "emotional" : chosen->front().first, 0.0)};
    Valor out_tl = Valor::lista(), report_blocks = Valor::lista();
    double pos = 0.0;
    long stretched = 0;
    for (const Valor& b : blocks.elementos()) {
        if (b["type"] == Valor("speech")) {
            for (const Valor& c : b["clips"].elementos()) out_tl.agregar(c.copia());
            // As the speech plays: its stacked angles add no time to the cut.
            pos += beatlock::_largo_que_suena(b["clips"]);
            continue;
        }
        if (two && b["slot"] == Valor("party") && regions.back().slot != "party") regions.push_back(region("party", pos));
        const Region& r = regions.back();
        const Valor& ana = analyses.at(r.slot);
        const double block_dur = suma_duraciones(b["clips"]);
        const double song_t = _song_t_at(ana, r.loop_in, cf, pos - r.start);
        const Valor slots = plan_block_slots(ana, song_t, block_dur, tmpl);
        auto [picked, discarded] = fill_block_slots(b, profiles, slots, tmpl);
        if (picked.tamano() < slots.tamano()) {
            const Valor s2 = plan_block_slots(ana, song_t, block_dur, tmpl, true);
            auto [p2, d2] = fill_block_slots(b, profiles, s2, tmpl);
            if (suma_duraciones(p2) > suma_duraciones(picked)) {
                picked = p2;
                discarded = d2;
                ++stretched;
            }
        }
        for (const Valor& s : picked.elementos()) out_tl.agregar(s);
        Valor rep = Valor::mapa();
        rep.poner("slot", b["slot"]);
        rep.poner("song", candidato.at(r.slot)["title"]);
        rep.poner("n_slots", static_cast<std::int64_t>(slots.tamano()));
        rep.poner("chosen", static_cast<std::int64_t>(picked.tamano()));
        rep.poner("discarded", discarded);
        report_blocks.agregar(rep);
        pos += suma_duraciones(picked);
    }

    const double total = pos;
    Valor songs = Valor::lista();
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const Region& r = regions[i];
        const double fin = i + 1 < regions.size() ? regions[i + 1].start : total;
        songs.extender(_segments_for(r.start, fin, r.slot, candidato.at(r.slot), analyses.at(r.slot), r.loop_in, cf));
    }

    const auto& M = config::MUSIC;
    Valor music = Valor::mapa();
    music.poner("mode", "directed");
    music.poner("songs", songs);
    music.poner("crossfade", songs.tamano() > 1 ? Valor::mapa({{"duration", cf}}) : Valor());
    // The directed block carries no duck ranges: only the beat-synced block does.
    music.poner("duck_ranges", Valor::lista());
    music.poner("fade_in_s", M.fade_in_s);
    music.poner("fade_out_s", M.fade_out_s);
    music.poner("snap_stats", Valor::mapa({{"snapped", static_cast<std::int64_t>(out_tl.tamano())},
                                           {"total", static_cast<std::int64_t>(timeline.tamano())}}));
    Valor report = Valor::mapa();
    report.poner("blocks", report_blocks);
    report.poner("template", tmpl["name"]);
    report.poner("stretched_blocks", stretched);
    Valor plan = Valor::mapa();
    plan.poner("version", 1);
    plan.poner("mode", "directed");
    plan.poner("timeline", out_tl);
    plan.poner("music", music);
    plan.poner("report", report);

    try {
        const Valor m = lookgauge::evaluate(plan, data_folder);
        report.poner("lookgauge", m);
        std::string linea = "  [Director] métricas: ";
        if (m["pass"].verdad()) {
            linea += "PASS";
        } else {
            linea += "FAIL — ";
            bool primero = true;
            for (const Valor& f : m["fails"].elementos()) {
                linea += (primero ? "" : "; ") + f.como_texto();
                primero = false;
            }
        }
        std::cout << linea << " (" << m["summary"].como_texto() << ")" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "WARNING arcmaker: lookgauge falló (" << e.what() << ")" << std::endl;
    }

    herramientas::OpcionesJson o;
    o.indent = 2;
    o.ensure_ascii = false;
    herramientas::escribir_json(data_folder / STORY_PLAN, plan, o);

    std::size_t n_disc = 0;
    for (const Valor& b : report_blocks.elementos()) n_disc += b["discarded"].tamano();
    std::cout << "  [Director] " << out_tl.tamano() << " clips en el corte (" << n_disc << " descartados) | "
              << songs.tamano() << " bloque(s) musical(es) | plantilla " << herramientas::str(tmpl["name"])
              << std::endl;
    return plan;
}

}  // namespace vion::arcmaker
