// A speech's own span and voice from its words, and the takes a camera split over consecutive files.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "analysis/discursos.h"
#include "speech/voicekit.h"

namespace vion::discursos {

// Splits the speech into blocks at pauses governed by PAUSA_S and returns the length and voice of
// the block with most voice, the earliest on a tie. No blocks gives no value.
std::optional<Discurso> discurso_de(const Valor& tr) {
    std::vector<voicekit::Tramo> bloques;
    // Only out_of_range is turned into "no speech"; any other exception reaches the caller.
    try {
        bloques = voicekit::bloques_de_voz(tr, PAUSA_S, 0.0);
    } catch (const std::out_of_range&) {
        return std::nullopt;  // a spoken segment without its times
    }
    std::optional<Discurso> mejor;
    for (const auto& [a, b] : bloques) {
        const double voz = voicekit::voice_seconds_in_range(tr, a, b);
        // The choice goes by voice, not by length: a block of 300 s with 200 s of voice beats one
        // of 400 s with 150 s.
        if (!mejor || voz > mejor->voz) mejor = Discurso{b - a, voz};
    }
    return mejor;
}

namespace {

// inicio is on the clock shared by the files and dur is in seconds, so inicio + dur is where the
// next file of the same take is expected to begin.
struct Archivo {
    std::string vf;
    double inicio = 0.0, dur = 0.0;
};

// The first and last second a file's words are spoken at; nothing without a spoken word.
std::optional<std::pair<double, double>> palabras(const Valor& tr) {
    if (!tr.es_mapa()) return std::nullopt;
    // Any failure to read the runs counts as no spoken words, so one malformed transcript does not
    // stop the work on the other files.
    try {
        const auto runs = voicekit::voice_runs(tr, 0.0);
        if (runs.empty()) return std::nullopt;
        // The start comes from the first run, but the end is the maximum over all runs, because
        // the last run need not be the one that ends latest.
        double fin = 0.0;
        for (const auto& r : runs) fin = std::max(fin, r.second);
        return std::make_pair(runs.front().first, fin);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// Finds chains of consecutive files from one camera that continue a single speech. Every chain
// returned has at least two files; a file that stands alone is not listed.
std::vector<std::vector<std::string>> tomas_partidas(const std::vector<std::string>& archivos, const Valor& fa,
                                                     const Valor& transcripts) {
    std::vector<std::vector<std::string>> out;
    if (!fa.es_mapa()) return out;
    // Every timed video of each camera, in recording order: a take continues only in its camera's next file.
    std::map<std::string, std::vector<Archivo>> por_camara;
    // Goes over all of fa and not just archivos: a video that is not a candidate still takes its
    // place in the order, and so breaks a chain between its neighbours.
    for (const auto& [ruta, e] : fa.entradas()) {
        if (!e.es_mapa() || e.obtener("type") == Valor("photo")) continue;
        const Valor inicio = e.obtener("recording_start_time");
        if (!inicio.es_numero()) continue;
        const Valor cam = e.obtener("camera_id");
        // Files whose camera id is not text share the empty key and are treated as one camera.
        por_camara[cam.es_texto() ? cam.como_texto() : std::string()].push_back({ruta, inicio.como_real(), _duracion(e)});
    }
    const auto candidato = [&](const std::string& vf) {
        return std::find(archivos.begin(), archivos.end(), vf) != archivos.end();
    };
    const Valor trs = transcripts.es_mapa() ? transcripts : Valor::mapa();
    for (auto& [cam, lista] : por_camara) {
        std::stable_sort(lista.begin(), lista.end(), [](const Archivo& a, const Archivo& b) { return a.inicio < b.inicio; });
        std::vector<std::string> toma;
        for (std::size_t i = 0; i + 1 < lista.size(); ++i) {
            const Archivo &a = lista[i], &b = lista[i + 1];
            // Without a duration the end of the first file is unknown and nothing can be joined to
            // it. The difference is absolute, so a small overlap passes like a small gap: a file
            // from 100 lasting 60 and a next start at 161 or 159 both differ by 1.
            bool sigue = candidato(a.vf) && candidato(b.vf) && a.dur > 0.0 &&
                         std::fabs(b.inicio - (a.inicio + a.dur)) <= TOMA_HUECO_S;
            if (sigue) {
                // The transcripts are read only once the times fit. With a duration of 600, the
                // last word must end at 600 - PAUSA_S or later, and the next file's first word
                // must come by PAUSA_S.
                const auto pa = palabras(trs.obtener(a.vf)), pb = palabras(trs.obtener(b.vf));
                // The words run to the end of the one and on from the start of the next, as a speech's own pauses.
                sigue = pa && pb && pa->second >= a.dur - PAUSA_S && pb->first <= PAUSA_S;
            }
            if (sigue) {
                // The first file is added only when the chain opens; after that each link adds its
                // second file. Links A-B and B-C give A, B, C without repeating B.
                if (toma.empty()) toma.push_back(a.vf);
                toma.push_back(b.vf);
            } else if (!toma.empty()) {
                // clear() returns the moved-from vector to a known empty state before it is used
                // for the next chain.
                out.push_back(std::move(toma));
                toma.clear();
            }
        }
        // A chain that reaches the camera's last file has no later pair to close it, so it is
        // stored here.
        if (!toma.empty()) out.push_back(std::move(toma));
    }
    return out;
}

// Places the segments of all the files on one clock that starts with the first file, leaves out
// those that fall in fuera, and measures the result as a single speech.
std::optional<Discurso> discurso_de_toma(const std::vector<std::string>& toma, const Valor& fa, const Valor& transcripts,
                                         const std::vector<std::pair<double, double>>& fuera) {
    if (toma.empty() || !fa.es_mapa() || !transcripts.es_mapa()) return std::nullopt;
    const double t0 = fa.obtener(toma.front()).obtener("recording_start_time").numero_o(0.0);
    Valor segmentos = Valor::lista();
    for (const auto& vf : toma) {
        // With starts at 1000 and 1600, second 5 of the second file becomes 605. A file without a
        // numeric start gets an offset of 0.
        const double desde = fa.obtener(vf).obtener("recording_start_time").numero_o(t0) - t0;
        const Valor segs = transcripts.obtener(vf).obtener("segments");
        if (!segs.es_lista()) continue;
        for (const Valor& s : segs.elementos()) {
            if (!s.es_mapa()) continue;
            Valor x = s.copia();
            for (const char* k : {"start", "end"})
                if (const Valor v = s.obtener(k); v.es_numero()) x.poner(k, v.como_real() + desde);
            // The windows in fuera are on the event clock, so t0 is added back for the comparison.
            // A segment without both times cannot be compared and is kept.
            if (!fuera.empty() && x.obtener("start").es_numero() && x.obtener("end").es_numero()) {
                const double a = t0 + x["start"].como_real(), b = t0 + x["end"].como_real();
                // A segment is dropped when one window covers more than half of it. For 10-20, a
                // window at 16-30 covers 4 s and the segment stays; one at 14-30 covers 6 s and it
                // goes. Windows are tested singly, not added up.
                const bool ajeno = std::any_of(fuera.begin(), fuera.end(), [&](const std::pair<double, double>& w) {
                    return std::min(b, w.second) - std::max(a, w.first) > 0.5 * (b - a);
                });
                if (ajeno) continue;
            }
            // Word times are not needed for a span; left out, a shifted segment carries none of the old clock.
            x.borrar("words");
            segmentos.agregar(x);
        }
    }
    // On the common clock a pause across two files is judged like a pause inside one.
    return discurso_de(Valor::mapa({{"segments", segmentos}}));
}

namespace {

// a and b must be on the event clock, as fuera is. A segment of zero length is never dropped,
// since its overlap cannot exceed 0.
bool ajeno(double a, double b, const std::vector<std::pair<double, double>>& fuera) {
    return std::any_of(fuera.begin(), fuera.end(), [&](const std::pair<double, double>& w) {
        return std::min(b, w.second) - std::max(a, w.first) > 0.5 * (b - a);
    });
}

}  // namespace

// Measures one speech filmed by several cameras, from the earliest start to the latest end of each
// file's main block. It needs speech in at least two different files.
std::optional<Discurso> discurso_de_grupo(const std::vector<std::string>& vfs, const Valor& fa, const Valor& transcripts,
                                          const std::vector<std::pair<double, double>>& fuera) {
    if (!fa.es_mapa() || !transcripts.es_mapa()) return std::nullopt;
    Valor segmentos = Valor::lista();
    std::optional<double> lo, hi;
    std::set<std::string> vistos;
    int con_habla = 0;
    for (const auto& vf : vfs) {
        // A repeated file would count twice in con_habla and could meet the two-file minimum
        // alone.
        if (!vistos.insert(vf).second) continue;
        const Valor rst = fa.obtener(vf).obtener("recording_start_time");
        const Valor segs = transcripts.obtener(vf).obtener("segments");
        if (!rst.es_numero() || !segs.es_lista()) continue;
        const double t0 = rst.como_real();
        // The file's own words on the event clock, without those of a speech the user said is another's and none.
        Valor propios = Valor::lista();
        for (const Valor& s : segs.elementos()) {
            // Both times are required here, as every segment has to be moved to the event clock.
            if (!s.es_mapa() || !s.obtener("start").es_numero() || !s.obtener("end").es_numero()) continue;
            Valor x = s.copia();
            x.poner("start", s["start"].como_real() + t0);
            x.poner("end", s["end"].como_real() + t0);
            if (!fuera.empty() && ajeno(x["start"].como_real(), x["end"].como_real(), fuera)) continue;
            x.borrar("words");
            // Two collections are kept: propios finds the main block of this file alone, while
            // segmentos gathers every file for the final measure of voice.
            propios.agregar(x);
            segmentos.agregar(x);
        }
        const Valor tr = Valor::mapa({{"segments", propios}});
        std::vector<voicekit::Tramo> bloques;
        try {
            bloques = voicekit::bloques_de_voz(tr, PAUSA_S, 0.0);
        } catch (const std::out_of_range&) {
            continue;
        }
        std::optional<voicekit::Tramo> mejor;
        double voz_mejor = 0.0;
        // The block with most voice represents the file, so a stray remark far from the speech
        // does not stretch the group's limits.
        for (const auto& bloque : bloques) {
            const double voz = voicekit::voice_seconds_in_range(tr, bloque.first, bloque.second);
            if (!mejor || voz > voz_mejor) {
                mejor = bloque;
                voz_mejor = voz;
            }
        }
        if (!mejor) continue;
        ++con_habla;
        // Blocks at 100-400 and 90-380 give limits of 90 and 400, a length of 310.
        lo = lo ? std::min(*lo, mejor->first) : mejor->first;
        hi = hi ? std::max(*hi, mejor->second) : mejor->second;
    }
    // With a single speaking file there is nothing to combine, and the caller gets no value.
    if (con_habla < 2 || !lo || !hi) return std::nullopt;
    return Discurso{*hi - *lo, voicekit::voice_seconds_in_range(Valor::mapa({{"segments", segmentos}}), *lo, *hi)};
}

// Gives the spoken stretches, on the event clock, of files answered No that are not in vfs, in the
// form discurso_de_toma and discurso_de_grupo take as fuera.
std::vector<std::pair<double, double>> negados_fuera(const std::vector<std::string>& vfs, const Valor& fa,
                                                     const Valor& transcripts, const Valor& respuestas) {
    std::vector<std::pair<double, double>> fuera;
    if (!respuestas.es_mapa() || !fa.es_mapa() || !transcripts.es_mapa()) return fuera;
    for (const auto& [vf, r] : respuestas.entradas()) {
        // Only an explicit false is a No; any other answer leaves the file out.
        if (!(r == Valor(false)) || std::find(vfs.begin(), vfs.end(), vf) != vfs.end()) continue;
        const Valor rst = fa.obtener(vf).obtener("recording_start_time");
        const auto p = palabras(transcripts.obtener(vf));
        // Word times count from the start of the file: with a start of 1000, words from 12 to 340
        // give the window 1012-1340.
        if (rst.es_numero() && p) fuera.emplace_back(rst.como_real() + p->first, rst.como_real() + p->second);
    }
    return fuera;
}

// Measures split takes again without the speech of other groups that was answered No, and writes
// the new figures to their candidates. If nothing changes, or an argument has the wrong type,
// candidatos is returned as it came.
Valor sin_lo_negado(const Valor& candidatos, const Valor& fa, const Valor& transcripts, const Valor& respuestas) {
    if (!candidatos.es_lista() || !fa.es_mapa() || !transcripts.es_mapa() || !respuestas.es_mapa()) return candidatos;
    std::vector<std::string> archivos;
    for (const Valor& c : candidatos.elementos())
        if (c.es_mapa() && c.obtener("video_file").es_texto()) archivos.push_back(c["video_file"].como_texto());
    // The first candidate with this file decides its group; an unknown file gives a null value.
    const auto grupo = [&](const std::string& vf) {
        for (const Valor& c : candidatos.elementos())
            if (c.es_mapa() && c.obtener("video_file") == Valor(vf)) return c.obtener("grupo");
        return Valor();
    };
    // Stays null until a take has new figures, so the list is copied only when there is something
    // to write.
    Valor out;
    for (const auto& toma : tomas_partidas(archivos, fa, transcripts)) {
        const Valor g = grupo(toma.front());
        // The spoken stretch, on the event clock, of every speech of another group answered No.
        std::vector<std::pair<double, double>> fuera;
        for (const auto& vf : archivos) {
            // A No within the take's own group, or on one of its own files, does not cut anything
            // from it.
            if (!(respuestas.obtener(vf) == Valor(false)) || grupo(vf) == g ||
                std::find(toma.begin(), toma.end(), vf) != toma.end())
                continue;
            const Valor rst = fa.obtener(vf).obtener("recording_start_time");
            const auto p = palabras(transcripts.obtener(vf));
            if (rst.es_numero() && p) fuera.emplace_back(rst.como_real() + p->first, rst.como_real() + p->second);
        }
        // With nothing to exclude, the figures the candidates already have stay as they are.
        if (fuera.empty()) continue;
        const auto habla = discurso_de_toma(toma, fa, transcripts, fuera);
        if (!habla) continue;
        if (out.es_nulo()) out = candidatos.copia();
        for (Valor& c : out.elementos()) {
            if (!c.es_mapa() || !c.obtener("video_file").es_texto() ||
                std::find(toma.begin(), toma.end(), c["video_file"].como_texto()) == toma.end())
                continue;
            // Each candidate is copied before it is written to, so the change does not depend on
            // how deep the copy of the list goes.
            c = c.copia();
            // Every file of the take receives the same figures, those of the whole take and not of
            // its own part.
            c.poner("speech_duration", herramientas::redondear(habla->largo, 1));
            c.poner("voice_seconds", herramientas::redondear(habla->voz, 1));
        }
    }
    return out.es_nulo() ? candidatos : out;
}

}  // namespace vion::discursos
