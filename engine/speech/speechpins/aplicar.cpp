// Laying the hand-marked speeches over one build's plan: every marked piece whole, other cameras as angles over
// the stretch they share with it when the audio confirms the alignment.
#include <algorithm>
#include <filesystem>

#include "speech/speechpins/interno.h"

namespace vion::speechpins {

namespace {

// Lets lookups chain over entries that are not maps. The result is a reference to `v` itself or to
// the shared empty map, so `v` must outlive it.
const Valor& mapa_o_vacio(const Valor& v) {
    static const Valor vacio = Valor::mapa();
    return v.es_mapa() ? v : vacio;
}

Valor metadatos(const Valor& entrada) { return mapa_o_vacio(entrada).obtener("metadata").o(Valor::mapa()); }
double duracion(const Valor& entrada) { return metadatos(entrada).obtener("duration_seconds").numero_o(0.0); }
Valor inicio(const Valor& entrada) { return mapa_o_vacio(entrada).obtener("recording_start_time"); }

// The picture of a file as a row carries it, with the sizes a file without them is taken to have.
void imagen(Valor& clip, const Valor& meta) {
    clip.poner("video_rotation", meta.obtener("video_rotation", 0));
    clip.poner("clip_width", meta.obtener("width", 1920));
    clip.poner("clip_height", meta.obtener("height", 1080));
}

bool es_de(const FilaPlan& f, const std::string& ruta) { return f.first.obtener("video_file") == Valor(ruta); }

}  // namespace

// Works in two passes over a copy of the rows. The first places every marked piece whole; the
// second looks for other cameras' files that overlap them in recording time. The order matters:
// the second pass must know all marked files, so that none of them is also treated as an angle.
Aplicado aplicar(const std::vector<FilaPlan>& filas, const Valor& registros, const Valor& footage_analysis,
                 Valor& descartes, const Avisar& avisar, const Sincronia& sincronia) {
    std::vector<FilaPlan> out = filas;
    std::vector<std::pair<std::string, Valor>> puestas;  // (file, record id) in placing order
    const Valor& fa = mapa_o_vacio(footage_analysis);
    // Empties and refills the caller's own list, so the change is visible outside; a `descartes`
    // that is not a list is left alone.
    const auto quitar_descartes = [&](const auto& sale) {
        if (!descartes.es_lista()) return;
        Valor quedan = Valor::lista();
        for (const Valor& e : descartes.elementos())
            if (!sale(e)) quedan.agregar(e);
        descartes.limpiar();
        descartes.extender(quedan);
    };

    for (const Valor& r : registros.elementos())
        for (const Valor& p : r["piezas"].elementos()) {
            const std::string& vf = p["video_file"].como_texto();
            const Valor e = fa.obtener(vf);
            const Valor meta = metadatos(e);
            // With an error code, exists() does not throw: a path that cannot be checked counts as
            // missing and only this piece is skipped.
            std::error_code ec;
            const bool falta = !e.verdad() || !e.es_mapa() || e.obtener("type") != Valor("video") ||
                               !meta.obtener("duration_seconds").verdad() || !std::filesystem::exists(vf, ec);
            if (falta) {
                avisar("discurso_pieza_falta",
                       {{"archivo", std::filesystem::path(vf).filename().string()}});
                continue;
            }
            // Rows of this file leave before the new one is added; otherwise its footage would
            // appear both in the plan's cuts and in the whole speech.
            out.erase(std::remove_if(out.begin(), out.end(), [&](const FilaPlan& f) { return es_de(f, vf); }),
                      out.end());
            quitar_descartes([&](const Valor& x) { return x.obtener("video_file") == Valor(vf); });
            Valor clip = Valor::mapa({{"video_file", vf},
                                      {"scene_type", "speech"},
                                      {"is_speech", true},
                                      {"reason", "discurso_usuario"},
                                      {"score", Valor()}});
            imagen(clip, meta);
            // The segment runs from 0 to the file's full length, and `discurso_usuario` ties the
            // row to its record.
            out.emplace_back(clip, Valor::mapa({{"start", 0.0},
                                                {"end", meta["duration_seconds"].como_real()},
                                                {"reason", "full_speech"},
                                                {"discurso_usuario", r["id"]}}));
            puestas.emplace_back(vf, r["id"]);
        }

    std::set<std::string> angulos;
    Valor sin_angulo = Valor::lista();
    if (sincronia) {
        std::set<std::string> puestos;
        for (const auto& [vf, id] : puestas) puestos.insert(vf);
        // A candidate needs a recording start and a nonzero duration, without which no overlap can
        // be computed.
        std::vector<std::string> candidatos;
        for (const auto& [ruta, e] : fa.entradas())
            if (mapa_o_vacio(e).obtener("type") == Valor("video") && !puestos.count(ruta) && !inicio(e).es_nulo() &&
                duracion(e) != 0.0)
                candidatos.push_back(ruta);

        for (const auto& [f, id] : puestas) {
            const Valor ef = fa.obtener(f);
            // Without a recording start the piece stays in the plan but cannot be compared with
            // other cameras.
            if (inicio(ef).es_nulo()) continue;
            const double t_f = inicio(ef).como_real(), d_f = duracion(ef);
            for (const std::string& o : candidatos) {
                const Valor eo = fa.obtener(o);
                if (eo.obtener("camera_id") == ef.obtener("camera_id")) continue;
                const double t_o = inicio(eo).como_real(), d_o = duracion(eo);
                // The shared stretch in recording time. A marked file of 60 s starting at 100 and
                // another of 100 s starting at 130 share 130 to 160: 30 s, which begin at second
                // 30 of the marked file and at second 0 of the other.
                const double desde = std::max(t_f, t_o), hasta = std::min(t_f + d_f, t_o + d_o);
                if (hasta - desde < SOLAPE_ANGULO_S) continue;
                // A file that already has a speech row is left as it is. This includes an angle
                // added for an earlier marked piece, so a file becomes an angle at most once, and
                // the audio is not measured again.
                if (std::any_of(out.begin(), out.end(), [&](const FilaPlan& x) {
                        return es_de(x, o) && x.first.obtener("is_speech").verdad();
                    }))
                    continue;
                // From here `s` and `e` are seconds of the other file, not recording time; they
                // may widen below.
                double s = desde - t_o, e = hasta - t_o;
                const double confianza = sincronia(f, desde - t_f, o, s, hasta - desde).confianza;
                if (confianza < CONFIANZA_ANGULO) {
                    // Recorded per marked piece, so the same file can appear more than once, with
                    // a different confidence each time.
                    sin_angulo.agregar(
                        Valor::mapa({{"video_file", o}, {"sync_confianza", herramientas::redondear(confianza, 3)}}));
                    continue;
                }
                // Strict comparisons: for a stretch of 0 to 30, a row of 25 to 40 is overlapped,
                // but one that starts at 30 only touches it and stays.
                std::vector<std::size_t> pisadas;
                for (std::size_t i = 0; i < out.size(); ++i)
                    if (es_de(out[i], o) && out[i].second["start"].como_real() < e &&
                        out[i].second["end"].como_real() > s)
                        pisadas.push_back(i);
                Valor clip = Valor::mapa();
                imagen(clip, metadatos(eo));
                clip.poner("scene_type", "speech");
                clip.poner("score", Valor());
                // The order of these steps matters: defaults first, then the fields of the first
                // overlapped row, then the values an angle must have whatever that row said.
                if (!pisadas.empty()) clip.actualizar(out[pisadas.front()].first);
                clip.poner("video_file", o);
                clip.poner("is_speech", true);
                clip.poner("reason", "discurso_angulo");
                // Widens the stretch to cover the rows it replaces, so none of their footage is
                // lost: 0 to 30 with a row of 25 to 40 becomes 0 to 40.
                for (std::size_t i : pisadas) {
                    s = std::min(s, out[i].second["start"].como_real());
                    e = std::max(e, out[i].second["end"].como_real());
                }
                // Erasing from the highest index down keeps the remaining indices valid.
                for (auto i = pisadas.rbegin(); i != pisadas.rend(); ++i)
                    out.erase(out.begin() + static_cast<std::ptrdiff_t>(*i));
                out.emplace_back(clip, Valor::mapa({{"start", s}, {"end", e}, {"reason", "full_speech"},
                                                    {"discurso_usuario", id}}));
                // Uses the widened stretch and drops only discards that lie wholly inside it; one
                // that sticks out at either end stays. A discard without a numeric end is kept
                // too.
                quitar_descartes([&](const Valor& x) {
                    return x.obtener("video_file") == Valor(o) && x.obtener("start").numero_o(-1.0) >= s &&
                           x.obtener("end").es_numero() && x["end"].como_real() <= e;
                });
                angulos.insert(o);
            }
        }
    }
    // The set has already sorted the files and removed repeats.
    Valor lista_angulos = Valor::lista();
    for (const auto& a : angulos) lista_angulos.agregar(a);
    return {std::move(out), Valor::mapa({{"angulos", lista_angulos}, {"sin_angulo", sin_angulo}})};
}

}  // namespace vion::speechpins
