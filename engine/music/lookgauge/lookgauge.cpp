// The style metrics: the measures of a story plan, its verdict and the report of a stored plan.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>

#include "analysis/shotsense.h"
#include "core/config.h"
#include "core/proyecto.h"
#include "music/arcmaker.h"
#include "music/beatmeter.h"
#include "music/lookgauge.h"

namespace vion::lookgauge {

namespace fs = std::filesystem;
using herramientas::redondear;

namespace {

// A list, or an empty one for an absent, null or empty value.
Valor lista_o_vacia(const Valor& v) { return v.es_lista() ? v : Valor::lista(); }

// Lookups can be chained, as in `en(en(plan, "music"), "songs")`: a value that is not a map and a
// missing key both give one shared null, so a plan lacking a section raises nothing here. The
// result is a reference, so `m` must outlive it.
const Valor& en(const Valor& m, const char* k) {
    static const Valor nulo;
    const Valor* v = m.es_mapa() ? m.buscar(k) : nullptr;
    return v ? *v : nulo;
}

// Fixed point with two decimals, correctly rounded from the stored binary value.
std::string dos(double x) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f", x);
    return b;
}

// For messages only; the rules compare the number itself. 0.333 prints as "33%".
std::string porciento(double x) {
    char b[64];
    std::snprintf(b, sizeof b, "%.0f", x * 100.0);
    return std::string(b) + "%";
}

// `evaluate` stores each analysis under this text of the song's file and `_on_beat_pct` looks it
// up the same way; both must keep using it or the cuts go unjudged.
std::string plano(const Valor& v) { return v.es_texto() ? v.como_texto() : herramientas::str(v); }

bool es_voz(const Valor& c) { return en(c, "is_speech").verdad(); }

// The key holds the exact start and end, so a clip trimmed after profiling no longer matches by
// it; `_profile_for` then searches by range.
std::string clave(const Valor& c) {
    const Valor& f = c["video_file"];
    return shotsense::_clave_clip(f.es_texto() ? f.como_texto() : herramientas::str(f), c["start"].como_real(),
                                  c["end"].como_real());
}

}  // namespace

// Beats are sorted first because each midpoint needs its true neighbour, and again once the
// midpoints are appended. Beats 1.0, 1.5 and 2.0 give 1.0, 1.25, 1.5, 1.75 and 2.0. Without a list
// of beats the grid is empty, and `_on_beat_pct` skips the cut.
std::vector<double> _grid(const Valor& analysis) {
    std::vector<double> beats;
    if (const Valor& b = en(analysis, "beats"); b.es_lista()) beats = b.como_reales();
    std::sort(beats.begin(), beats.end());
    std::vector<double> g = beats;
    for (std::size_t i = 1; i < beats.size(); ++i) g.push_back((beats[i - 1] + beats[i]) / 2.0);
    std::sort(g.begin(), g.end());
    return g;
}

// Adds up the clip durations to place each cut on the timeline, finds the song playing there and
// measures the distance to that song's nearest grid point.
std::optional<double> _on_beat_pct(const Valor& plan, const Valor& analyses) {
    const Valor& tl = plan["timeline"];
    const Valor songs = lista_o_vacia(en(en(plan, "music"), "songs"));
    long cuts = 0, on = 0;
    double pos = 0.0;
    for (std::size_t i = 0; i + 1 < tl.tamano(); ++i) {
        const Valor& a = tl[i];
        const Valor& b = tl[i + 1];
        // This must come before any `continue`: speech clips are not judged, but their length
        // still moves every later cut.
        pos += a["duration"].como_real();
        if (es_voz(a) || es_voz(b)) continue;
        const Valor* song = nullptr;
        // Both bounds are strict, so a cut exactly where a song starts or ends is not judged
        // against that song. Where songs overlap, the first in the list is taken.
        for (const Valor& s : songs.elementos())
            if (s["timeline_start"].como_real() < pos && pos < s["timeline_end"].como_real()) {
                song = &s;
                break;
            }
        if (song == nullptr) continue;
        const Valor* an = analyses.buscar(plano((*song)["file"]));
        if (an == nullptr) continue;
        const std::vector<double> grid = _grid(*an);
        if (grid.empty()) continue;
        // Moves the cut from timeline time to song time. With `song_in` 12.0, `timeline_start`
        // 30.0 and a cut at 34.5, the song is at 16.5 s.
        const double song_t = (*song)["song_in"].como_real() + (pos - (*song)["timeline_start"].como_real());
        // Counted only once a song, its analysis and a grid are known, so cuts that cannot be
        // judged do not lower the share.
        ++cuts;
        double d = std::numeric_limits<double>::infinity();
        for (double g : grid) d = std::min(d, std::fabs(song_t - g));
        if (d <= ON_BEAT_TOL) ++on;
    }
    // No judged cut is not the same as 0 %: `evaluate` skips the beat rule for none, while 0.0
    // fails it.
    if (cuts == 0) return std::nullopt;
    return redondear(static_cast<double>(on) / static_cast<double>(cuts), 3);
}

// Groups the source windows by file and compares every pair inside a group, so three windows that
// all overlap count as three repeats, not one.
long _repeats(const Valor& music_clips) {
    std::vector<std::string> orden;
    std::map<std::string, std::vector<std::pair<double, double>>> por_archivo;
    for (const Valor& c : music_clips.elementos()) {
        const std::string f = plano(c["video_file"]);
        if (!por_archivo.count(f)) orden.push_back(f);
        por_archivo[f].emplace_back(c["start"].como_real(), c["end"].como_real());
    }
    long n = 0;
    for (const auto& f : orden) {
        const auto& w = por_archivo[f];
        // The overlap is the earlier end minus the later start, negative for windows apart. 0–3
        // and 2.5–5 share 0.5 s and count; 0–3 and 2.95–5 share 0.05 s and do not.
        for (std::size_t i = 0; i < w.size(); ++i)
            for (std::size_t j = i + 1; j < w.size(); ++j)
                if (std::min(w[i].second, w[j].second) - std::max(w[i].first, w[j].first) > 0.1) ++n;
    }
    return n;
}

// Tries the exact key first, then takes the first profile of the same file whose range holds the
// clip. The pointer leads into `profiles`, which must stay alive and unchanged while it is used;
// null means no profile fits.
const Valor* _profile_for(const Valor& c, const Valor& profiles) {
    if (!profiles.es_mapa()) return nullptr;
    if (const Valor* p = profiles.buscar(clave(c))) return p;
    const Valor& f = c["video_file"];
    const double s = c["start"].como_real(), e = c["end"].como_real();
    for (const auto& [k, p] : profiles.entradas()) {
        if (!(en(p, "video_file") == f)) continue;
        const Valor& ps = en(p, "start");
        const Valor& pe = en(p, "end");
        // A profile without `start` or `end` gets a bound that the containment test below rejects,
        // rather than being read as starting or ending at 0.
        const double ini = ps.es_nulo() && !p.contiene("start") ? 1000000000.0 : ps.como_real();
        const double fin = pe.es_nulo() && !p.contiene("end") ? -1.0 : pe.como_real();
        // The 0.01 s of slack absorbs rounding in stored times: a profile of 10.0–20.0 holds a
        // clip of 9.995–15.0.
        if (ini <= s + 0.01 && fin >= e - 0.01) return &p;
    }
    return nullptr;
}

// Profiles cover a whole source range while the clip may be a part of it, so only samples centred
// in the clip's own window are judged.
long _window_violations(const Valor& music_clips, const Valor& profiles) {
    long bad = 0;
    for (const Valor& c : music_clips.elementos()) {
        const Valor* p = _profile_for(c, profiles);
        const double step = p ? en(*p, "sample_step").numero_o(0.0) : 0.0;
        // Without a profile or a sample step the samples cannot be placed in time, and the clip
        // adds nothing to the count.
        if (p == nullptr || step == 0.0) continue;
        const Valor zoom = lista_o_vacia(en(*p, "zoom"));
        const Valor shk = lista_o_vacia(en(*p, "shake_curve"));
        for (std::size_t k = 0; k < zoom.tamano(); ++k) {
            // Sample k stands for the middle of its step, counted from the profile's start and not
            // the clip's. With start 10.0 and step 0.5, sample 3 lies at 11.75.
            const double t = (*p)["start"].como_real() + (static_cast<double>(k) + 0.5) * step;
            if (!(c["start"].como_real() <= t && t <= c["end"].como_real())) continue;
            // A value equal to its limit is allowed. The shake curve may be shorter than the zoom
            // curve, hence the size check before reading it.
            if (zoom[k].como_real() > config::CLIPINT.max_zoom_rate ||
                (k < shk.tamano() && shk[k].como_real() > config::CLIPINT.max_shake)) {
                // Leaving at the first bad sample makes the result a number of clips, not of
                // samples.
                ++bad;
                break;
            }
        }
    }
    return bad;
}

// Neighbours are consecutive in the list given. `evaluate` passes it without speech, so two music
// clips with speech between them are compared too. Pairs lacking a profile or an embedding are
// skipped.
std::optional<double> _max_adjacent_sim(const Valor& music_clips, const Valor& profiles) {
    std::optional<double> mayor;
    for (std::size_t i = 0; i + 1 < music_clips.tamano(); ++i) {
        const Valor* pa = _profile_for(music_clips[i], profiles);
        const Valor* pb = _profile_for(music_clips[i + 1], profiles);
        if (pa == nullptr || pb == nullptr) continue;
        const Valor& ea = en(*pa, "embedding");
        const Valor& eb = en(*pb, "embedding");
        if (!ea.es_lista() || ea.vacio() || !eb.es_lista() || eb.vacio()) continue;
        const double s = arcmaker::_emb_sim(ea, eb);
        mayor = mayor ? std::max(*mayor, s) : s;
    }
    if (!mayor) return std::nullopt;
    return redondear(*mayor, 3);
}

// Gathers the music clips, the profiles and the song analyses, takes the measures, then applies
// the rules. Each broken rule adds a message to `fails`, and the plan passes when that list stays
// empty.
Valor evaluate(const Valor& plan, const fs::path& folder) {
    Valor music_clips = Valor::lista();
    for (const Valor& c : plan["timeline"].elementos())
        if (!es_voz(c)) music_clips.agregar(c);
    // Returning here also guarantees at least one clip below, which the median and the division by
    // `n` need. `check` reads only `summary`, `pass` and `fails`, the keys this short record
    // shares with the full one.
    if (music_clips.vacio())
        return Valor::mapa({{"pass", false},
                            {"fails", Valor::lista({Valor("sin clips musicales")})},
                            {"summary", "sin clips musicales"}});
    Valor profiles = Valor::mapa();
    std::optional<Valor> archivo;
    // With a `std::system_error` the profiles stay empty: no zoom violations are found and the
    // likeness is none, so neither rule can fail. Other exceptions leave `evaluate`.
    try {
        archivo = herramientas::leer_json(folder / shotsense::CLIP_PROFILES);
    } catch (const std::system_error&) {
    }
    if (archivo) {
        if (!archivo->es_mapa()) throw std::runtime_error("clip_profiles.json no es un objeto JSON");
        if (const Valor* p = archivo->buscar("profiles")) profiles = *p;
    }
    Valor analyses = Valor::mapa();
    const Valor songs = lista_o_vacia(en(en(plan, "music"), "songs"));
    for (const Valor& s : songs.elementos()) {
        const std::string file = plano(s["file"]);
        // A file used by several songs is analysed once.
        if (analyses.contiene(file)) continue;
        try {
            analyses.poner(file, beatmeter::analyze_track(file));
        } catch (const std::exception&) {
            // A song that cannot be analysed has its cuts left unjudged.
        }
    }
    std::vector<double> durs;
    for (const Valor& c : music_clips.elementos()) {
        const Valor& d = c["duration"];
        if (!d.es_numero()) throw std::runtime_error("un clip musical sin duración numérica");
        durs.push_back(d.como_real());
    }
    std::vector<double> orden = durs;
    std::sort(orden.begin(), orden.end());
    const std::size_t n = orden.size();
    // An even count takes the mean of the two middle values: 1, 2, 4, 5 gives 3.0, while 1, 2, 4
    // gives 2.
    const double med = n % 2 ? orden[n / 2] : (orden[n / 2 - 1] + orden[n / 2]) / 2.0;
    // An odd count of whole durations keeps the median whole, as the stored value was.
    Valor med_v(med);
    if (n % 2)
        for (const Valor& c : music_clips.elementos())
            if (c["duration"].es_entero() && c["duration"].como_real() == med) med_v = c["duration"];
    const double pct_short =
        static_cast<double>(std::count_if(durs.begin(), durs.end(), [](double d) { return d < 2.0; })) /
        static_cast<double>(n);
    const std::optional<double> on_beat = _on_beat_pct(plan, analyses);
    const long repeats = _repeats(music_clips);
    // Clips flagged `coverage_fallback` are measured apart. Their violations reach the record and
    // the summary as a warning but never fail the plan.
    Valor limpios = Valor::lista(), respaldo = Valor::lista();
    for (const Valor& c : music_clips.elementos())
        (en(c, "coverage_fallback").verdad() ? respaldo : limpios).agregar(c);
    const long zoomv = _window_violations(limpios, profiles);
    const long fallback_dirty = _window_violations(respaldo, profiles);
    const std::optional<double> adj = _max_adjacent_sim(music_clips, profiles);
    const Valor tmpl = arcmaker::load_template();
    const Valor& variety = tmpl["variety"];
    if (!variety.es_mapa()) throw std::runtime_error("style_template.json: variety no es un objeto");
    const Valor adj_max = variety.obtener("max_adjacent_sim", Valor(0.85));

    const Valor& report = en(plan, "report");
    // Stretched blocks loosen two rules: the median may reach 3.0 s instead of 2.5, and the
    // minimum of short shots is dropped. A median of 2.8 s passes only then.
    const bool stretched = en(report, "stretched_blocks").verdad();
    const Valor med_cap(stretched ? 3.0 : 2.5);
    Valor fails = Valor::lista();
    if (!(0.8 <= med && med <= med_cap.como_real()))
        fails.agregar("mediana " + dos(med) + "s fuera de [0.8, " + plano(med_cap) + "]");
    if (pct_short < 0.5 && !stretched) fails.agregar("solo " + porciento(pct_short) + " de planos <2s (mínimo 50%)");
    // The share already has three decimals, so 0.8996 arrives as 0.9 and passes.
    if (on_beat && *on_beat < ON_BEAT_MIN)
        fails.agregar("solo " + porciento(*on_beat) + " de cortes en beat (objetivo ≥90%)");
    if (repeats != 0) fails.agregar(std::to_string(repeats) + " repetición(es) de material");
    if (zoomv != 0) fails.agregar(std::to_string(zoomv) + " plano(s) con zoom/temblor en la ventana elegida");
    if (adj && *adj > adj_max.como_real()) fails.agregar("adyacencia máx " + dos(*adj) + " > " + plano(adj_max));

    Valor r = Valor::mapa();
    r.poner("pass", fails.vacio());
    r.poner("fails", fails);
    r.poner("median_dur", med_v.es_entero() ? med_v : Valor(redondear(med, 2)));
    r.poner("pct_short", redondear(pct_short, 2));
    // A measure that could not be taken is stored as null, so the key is always present in this
    // record.
    r.poner("on_beat_pct", on_beat ? Valor(*on_beat) : Valor());
    r.poner("repeats", repeats);
    r.poner("zoom_violations", zoomv);
    r.poner("fallback_dirty", fallback_dirty);
    r.poner("max_adjacent_sim", adj ? Valor(*adj) : Valor());
    std::string summary = std::to_string(n) + " planos · mediana " + dos(med) + "s · " +
                          (on_beat ? porciento(*on_beat) + " en beat" : std::string("beat s/d")) + " · " +
                          std::to_string(repeats) + " repes · " + std::to_string(zoomv) + " zoom";
    if (fallback_dirty != 0)
        summary += " · ⚠ " + std::to_string(fallback_dirty) + " de cobertura mínima con material flojo";
    r.poner("summary", summary);
    return r;
}

// Prints the summary, one line per block of the plan's report, then the verdict. An unreadable
// plan throws instead of returning 1.
int check(const fs::path& plan_path, const fs::path& data_folder) {
    std::ifstream f(plan_path, std::ios::binary);
    if (!f) throw std::runtime_error("no se puede leer " + plan_path.string());
    std::stringstream texto;
    texto << f.rdbuf();
    const Valor plan = herramientas::json_leer(texto.str());
    const fs::path carpeta = data_folder.empty() ? plan_path.parent_path() : data_folder;
    // A plan given as a bare file name has an empty parent path, which stands for the current
    // folder.
    const Valor m = evaluate(plan, carpeta.empty() ? fs::path(".") : carpeta);
    std::cout << m["summary"].como_texto() << std::endl;
    const Valor& report = en(plan, "report");
    const Valor blocks = lista_o_vacia(en(report, "blocks"));
    for (const Valor& b : blocks.elementos()) {
        const std::string song = plano(b["song"]);
        std::string corto;
        std::size_t chars = 0;
        // Cuts the song name to 50 characters, not bytes. The lead byte tells how long each UTF-8
        // sequence is, so "ñ" (two bytes) is copied whole and counts once; cutting by bytes could
        // split it.
        for (std::size_t i = 0; i < song.size() && chars < 50; ++chars) {
            std::size_t l = 1;
            const unsigned char c = static_cast<unsigned char>(song[i]);
            if (c >= 0xF0) l = 4;
            else if (c >= 0xE0) l = 3;
            else if (c >= 0xC0) l = 2;
            corto += song.substr(i, l);
            i += l;
        }
        const std::string linea = "  " + plano(b["slot"]) + ": " + plano(b["chosen"]) + "/" + plano(b["n_slots"]) +
                                  " · " + std::to_string(b["discarded"].tamano()) + " descartes · " + corto;
        std::cout << linea << std::endl;
    }
    if (m["pass"].verdad()) {
        std::cout << "PASS" << std::endl;
        return 0;
    }
    std::string fallos;
    for (const Valor& x : m["fails"].elementos()) fallos += (fallos.empty() ? "" : "; ") + x.como_texto();
    std::cout << "FAIL: " << fallos << std::endl;
    return 1;
}

// `argv[0]` is the program's name, so the plan is at 1 and the optional folder at 2. Without a
// folder an empty path goes to `check`, which then uses the plan's own.
int main(const std::vector<std::string>& argv) {
    if (argv.size() > 1 && (argv[1] == "--help" || argv[1] == "-h")) {
        std::cout << "uso: lookgauge <story_plan.json> [carpeta]\n"
                     "  mide el estilo del plan guardado y escribe su resumen, una línea por bloque y PASS o FAIL con\n"
                     "  lo que falló; los perfiles de los planos se buscan en carpeta (por omisión la del plan)\n"
                     "códigos: 0 PASS, 1 FAIL o un error\n"
                  << std::flush;
        return 0;
    }
    if (argv.size() < 2) throw std::runtime_error("uso: lookgauge <story_plan.json> [carpeta]");
    return check(proyecto::absoluta(argv[1]), argv.size() > 2 ? fs::path(proyecto::absoluta(argv[2])) : fs::path());
}

}  // namespace vion::lookgauge
