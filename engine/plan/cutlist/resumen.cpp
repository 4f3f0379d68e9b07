// The plan summary on the console and the frame counts and rates the XML writer takes from the analysis.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "analysis/rushscan.h"
#include "analysis/trimming.h"
#include "core/herramientas.h"
#include "plan/cutlist.h"

namespace vion::cutlist {

namespace fs = std::filesystem;

namespace {

void log(const std::string& linea) { rushscan::tprint(linea); }

std::string texto(const Valor& v) { return herramientas::str(v); }

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx: "≥" takes
// three bytes and counts as one. Column padding depends on this, because a byte count would leave
// accented text short of spaces.
std::size_t caracteres(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Filled with spaces on the right to n characters; a longer text is not cut.
std::string ancho(const std::string& s, std::size_t n) {
    const std::size_t k = caracteres(s);
    // The comparison must come before the subtraction: both numbers are unsigned, and n - k would
    // wrap to a huge length for a longer text.
    return k >= n ? s : s + std::string(n - k, ' ');
}

// The first n characters of a UTF-8 text.
std::string primeros(const std::string& s, std::size_t n) {
    std::size_t i = 0, k = 0;
    while (i < s.size()) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // The stop is tested only at the first byte of a character, so the last one kept is
            // never split: with n = 2, "año" gives "añ", three bytes.
            if (k == n) break;
            ++k;
        }
        ++i;
    }
    return s.substr(0, i);
}

std::string duracion(const Valor& v) { return format_duration(v.como_real()); }

// Parts of the score absent from the breakdown print as 0, so a clip without a breakdown still
// gets a full line.
std::string linea_clip(const Valor& c) {
    const Valor bd = c.obtener("score_breakdown", Valor::mapa());
    const Valor cero = 0;
    std::string l = "  [" + ancho(texto(c["scene_type"]), 12) + "] " +
                    fs::path(c["video_file"].como_texto()).filename().string() + " @ " + duracion(c["in_point"]) +
                    "-" + duracion(c["out_point"]) + " score=" + texto(c["score"]) +
                    "  (H=" + texto(bd.obtener("hook", cero)) + " F=" + texto(bd.obtener("flow", cero)) +
                    " V=" + texto(bd.obtener("value", cero)) + " E=" + texto(bd.obtener("engagement", cero)) + ")";
    // Nothing is printed for an absent or zero count.
    if (const Valor* f = c.buscar("face_count"); f != nullptr && f->verdad()) l += " faces=" + texto(*f);
    const Valor motion = c.obtener("motion_score", cero);
    // Only a real value is rounded, so 12.7 prints as 13; a whole number goes out as it is.
    l += " motion=" + (motion.es_real() ? std::to_string(herramientas::redondear(motion.como_real())) : texto(motion));
    const Valor segs = c.obtener("segments", Valor::lista());
    if (segs.tamano() > 1) l += " segs=" + std::to_string(segs.tamano());
    return l;
}

}  // namespace

// Reads the finished plan without changing it. Metadata and sections are indexed directly and are
// expected to be there, while skill, rules and discard log may be missing and have fallbacks.
void print_summary(const Valor& edit_plan) {
    const Valor& meta = edit_plan["metadata"];
    const Valor skill = edit_plan.obtener("skill", Valor::mapa());
    const Valor reglas = edit_plan.obtener("prioritization_rules", Valor::mapa());
    const std::string regla(60, '=');
    // Pads the label to 15 columns; an empty label therefore lines the warning up under the
    // values.
    const auto campo = [](const char* etiqueta, const std::string& valor) { return ancho(etiqueta, 15) + valor; };

    log("\n" + regla);
    log("VIONWORKS — EDIT PLAN SUMMARY");
    log(regla);
    log(campo("Scoring:", texto(meta["scoring_model"])));
    log(campo("Source videos:", texto(meta["total_source_videos"])));
    log(campo("Source photos:", texto(meta["total_source_photos"])));
    // Without a candidate count the number of source scenes is shown, and failing that 0.
    const Valor total = meta.obtener("total_clip_candidates", meta.obtener("total_source_scenes", 0));
    log(campo("Candidates:", texto(total) + " total → " + texto(meta.obtener("total_usable_candidates", 0)) +
                                 " usable, " + texto(meta.obtener("total_pre_filtered", 0)) + " pre-filtered"));
    log(campo("Filters:", "motion ≤ " + texto(reglas.obtener("motion_score_reject", trimming::MOTION_SCORE_REJECT)) +
                              ", duration ≥ " + texto(skill.obtener("min_clip_duration", trimming::MIN_CLIP_DURATION)) +
                              "s, score ≥ " + texto(skill.obtener("min_score", trimming::MIN_SCORE))));
    log(campo("Max clip:", texto(skill.obtener("max_clip_duration", 5.0)) + "s (speech/ceremony up to " +
                               texto(skill.obtener("narrative_max_duration", 12.0)) + "s)"));
    log(campo("Selected:", texto(meta["total_selected_clips"]) + " clips"));
    char seg[64];
    std::snprintf(seg, sizeof seg, "%.1f", meta["estimated_total_duration_seconds"].como_real());
    log(campo("Duration:", texto(meta["estimated_total_duration_formatted"]) + " (" + seg + "s)"));
    // The factor is truncated to a whole number: 700 seconds against a target of 200 prints as 3
    // times.
    if (_corte_desmedido(edit_plan)) {
        const double objetivo = _meta_del_corte(edit_plan);
        log(campo("", "WARNING: " +
                          std::to_string(static_cast<std::int64_t>(
                              meta["estimated_total_duration_seconds"].como_real() / objetivo)) +
                          " times the sections' target (" + format_duration(objetivo) + ")"));
    }

    log("\nSections:");
    // Gathers the clips of all sections in section order; the stable sort below keeps that order
    // among equal scores.
    std::vector<Valor> clips;
    for (const Valor& s : edit_plan["sections"].elementos()) {
        log("  [" + ancho(texto(s["section"]), 12) + "] " + texto(s["clip_count"]) + " clip(s), ~" +
            duracion(s["estimated_duration"]) + " (target: " + duracion(s["target_duration"]) + ")");
        for (const Valor& c : s["clips"].elementos()) clips.push_back(c);
    }

    log("\nTop clips by score:");
    std::stable_sort(clips.begin(), clips.end(),
                     [](const Valor& a, const Valor& b) { return a["score"].como_real() > b["score"].como_real(); });
    // At most seven clips are listed, fewer when the plan holds fewer.
    for (std::size_t i = 0; i < clips.size() && i < 7; ++i) {
        const Valor& c = clips[i];
        log(linea_clip(c));
        if (const Valor& ex = c["transcript_excerpt"]; ex.verdad()) log("    \"" + primeros(texto(ex), 70) + "\"");
        if (const Valor* r = c.buscar("reason"); r != nullptr && r->verdad()) log("    reason: " + texto(*r));
    }

    const Valor discards = edit_plan.obtener("discard_log", Valor::lista());
    // Leaves before the heading, so an empty log prints no "Discarded" block.
    if (!discards.verdad()) return;
    // Most frequent first; equal counts in the order they first appear.
    std::vector<std::pair<std::string, std::size_t>> cuentas;
    for (const Valor& d : discards.elementos()) {
        const std::string r = texto(d["reason"]);
        // A linear search over a vector keeps the reasons in order of first appearance, which the
        // stable sort then preserves for ties; a map sorted by key would lose it.
        auto it = std::find_if(cuentas.begin(), cuentas.end(), [&](const auto& x) { return x.first == r; });
        if (it == cuentas.end())
            cuentas.emplace_back(r, 1);
        else
            ++it->second;
    }
    std::stable_sort(cuentas.begin(), cuentas.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    log("\nDiscarded (" + std::to_string(discards.tamano()) + " total):");
    // A reason longer than 22 characters is printed whole and pushes its count to the right.
    for (const auto& [r, n] : cuentas) log("  " + ancho(r, 22) + " " + std::to_string(n));
}

// Returns null when the timeline has at least one row. Otherwise the code tells two cases apart:
// "corte_vacio" when there was usable material but nothing was chosen, and "clips_cortos" when no
// file reaches the minimum, which is returned along with it.
Valor por_que_vacio(const Valor& edit_plan, const Valor& footage_analysis) {
    const Valor tl = edit_plan.es_mapa() ? edit_plan.obtener("timeline") : Valor();
    if (tl.es_lista() && !tl.vacio()) return Valor();
    const Valor skill = edit_plan.es_mapa() ? edit_plan.obtener("skill") : Valor();
    const double minimo = (skill.es_mapa() ? skill.obtener("min_clip_duration") : Valor())
                              .numero_o(trimming::MIN_CLIP_DURATION);
    bool alguno = false;  // a photo, or a video long enough for a shot
    if (footage_analysis.es_mapa())
        for (const auto& [vf, e] : footage_analysis.entradas()) {
            if (!e.es_mapa()) continue;
            if (e.obtener("type") == Valor("photo")) {
                alguno = true;
                break;
            }
            // Takes the longest of the stated duration and the scene ends, so a video with no
            // stated duration but a scene ending at 8.0 still counts as 8 seconds long.
            double d = e.obtener("metadata").obtener("duration_seconds").numero_o(0.0);
            const Valor sc = e.obtener("scenes");
            if (sc.es_lista())
                for (const Valor& s : sc.elementos()) d = std::max(d, s.obtener("end_time").numero_o(0.0));
            // A video exactly as long as the minimum is enough, and one such file settles the
            // answer, so the search ends.
            if (d >= minimo) {
                alguno = true;
                break;
            }
        }
    if (alguno) return Valor::mapa({{"codigo", "corte_vacio"}});
    return Valor::mapa({{"codigo", "clips_cortos"}, {"minimo", minimo}});
}

// Maps each path to a two-item list, frame count first and rate second; readers depend on that
// order.
Valor _info_archivos(const Valor& footage_analysis) {
    Valor info = Valor::mapa();
    for (const auto& [ruta, entry] : footage_analysis.entradas()) {
        const Valor meta = entry.obtener("metadata");
        Valor frames = meta.obtener("frame_count");
        // A missing count becomes 0, but the rate is passed on as found and may be null.
        if (!frames.verdad()) frames = 0;
        info.poner(ruta, Valor::lista({frames, meta.obtener("fps")}));
    }
    return info;
}

}  // namespace vion::cutlist
