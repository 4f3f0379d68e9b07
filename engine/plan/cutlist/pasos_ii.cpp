// Scoring the candidates, measuring the chosen shots, trimming them and joining the pieces of one take.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/rushscan.h"
#include "analysis/shotsense.h"
#include "analysis/trimming.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/pool.h"
#include "plan/cutlist/corrida.h"
#include "plan/cutlist/interno.h"

namespace vion::cutlist {

namespace {

// Each step takes the shared Corrida and changes it in place, so the steps hang together through
// its lists and not through return values. Scoring fills all_selected and all_discards, the
// preheating step empties q_discards, and trimming then adds to all three before it rebuilds the
// selection. Measuring also writes thresholds and motion values into estado(), which lives outside
// the Corrida. The heavy work runs on a pool whose tasks write only their own result slot, while
// the shared lists are changed as results are taken in item order, so the outcome does not depend
// on which task ends first.
void log(const std::string& linea, bool flush = false) { rushscan::tprint(linea, rushscan::Impresion{.flush = flush}); }

std::string nombre(const std::string& vf) { return std::filesystem::path(vf).filename().string(); }

// The measuring pools: every video window decoded at once must fit in memory; a pause ends the process from the
// signal thread, so the pools never stop on their own.
pool::Opciones opciones_video() {
    pool::Opciones op;
    op.trabajadores = config::trabajadores_video();
    op.detener = [] { return false; };
    return op;
}

// An optional step: an ordinary failure is one line and the build goes on; a stop or exit request passes.
template <class F>
void con_guarda(const std::string& prefijo, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        if (detail::es_parada(e)) throw;
        // The closing parenthesis is added here, so a prefix has to end with an open one.
        log(prefijo + e.what() + ")");
    }
}

// Every item on the pool, the results taken in item order (recibir on this thread), while the stage's bar moves as
// each item ends, whatever order they end in, by its share of the stage: `largo[i]`, the seconds of footage it
// works through (all none: each counts as one). A long take ahead of the others does not hold the bar while they
// end behind it.
void en_orden_por_largo(std::vector<double> largo, const std::function<void(std::size_t)>& tarea,
                        const std::function<void(std::size_t, std::exception_ptr)>& recibir,
                        const std::function<std::string(std::size_t)>& detalle, std::string_view unidad,
                        const pool::Opciones& op) {
    const std::size_t n = largo.size();
    double total = 0.0;
    for (const double l : largo) total += l;
    // Written as a negation so that a NaN total also falls back to equal shares. This is why largo
    // is taken by value: the fallback overwrites it.
    if (!(total > 0.0)) {
        std::fill(largo.begin(), largo.end(), 1.0);
        total = static_cast<double>(n);
    }
    double hecho = 0.0;
    std::size_t terminados = 0;
    // Two levels of empty: no value means the item has not ended yet, while a null exception_ptr
    // inside means it ended without failing.
    std::vector<std::optional<std::exception_ptr>> llegados(n);
    std::size_t proximo = 0;
    pool::por_llegada(
        n, tarea,
        [&](std::size_t i, std::exception_ptr fallo) {
            // The bar follows arrivals and the results follow item order. With lengths 10, 30 and
            // 60, if item 1 ends first the bar goes to 0.3 and nothing is handed over; when item 0
            // ends the bar goes to 0.4 and items 0 and 1 are handed over one after the other.
            hecho += largo[i];
            ++terminados;
            eventos::detalle(detalle(i));
            eventos::progreso_por(hecho / total, static_cast<std::int64_t>(terminados), static_cast<std::int64_t>(n),
                                  unidad);
            llegados[i].emplace(std::move(fallo));
            // Hands over the unbroken run of ended items that starts at proximo, and stops at the
            // first gap. An arrival further on waits in its slot until the gap closes.
            while (proximo < n && llegados[proximo]) {
                std::exception_ptr f = std::move(*llegados[proximo]);
                llegados[proximo].reset();
                recibir(proximo++, std::move(f));
            }
        },
        op);
}

// Gathers the inputs a scoring task reads. The lists of selected clips and discards are not among
// them, because the receiving side extends those while other tasks may still be scoring.
ValoresCandidato valores(const Corrida& c) {
    return ValoresCandidato{.footage_analysis = c.footage_analysis,
                            .transcripts = c.transcripts,
                            .skill = c.skill,
                            .demoted = c.demoted,
                            .confirmed = c.confirmed,
                            .narrative_ex = c.narrative_ex,
                            .file_voice = c.file_voice,
                            .transcription_ran = c.transcription_ran,
                            .min_dur = c.min_dur,
                            .min_score = c.min_score,
                            .min_score_habla = c.min_score_habla,
                            .motion_reject = c.motion_reject,
                            .speech_reject = c.speech_reject,
                            .mr_base = c.mr_base,
                            .cam_grupo = c.cam_grupo,
                            .motion_reject_grupo = c.motion_reject_grupo,
                            .motion_reject_base = c.motion_reject_base,
                            .discurso_oscuro = config::CRITERIO.discurso_oscuro};
}

}  // namespace

void paso_puntuar(Corrida& c) {
    const ValoresCandidato v = valores(c);
    const PoolEscenas& items = c.expanded_pool;
    const std::size_t n = items.size();
    // One slot for each item, sized before the pool starts and never resized, so tasks can write
    // their own slots without a lock.
    std::vector<std::optional<ResultadoCandidato>> res(n);
    // Each scene counts by its length.
    std::vector<double> largo(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const Valor& s = std::get<1>(items[i]);
        // A missing time reads as 0 and a negative length is raised to 0: a scene from 12.0 to
        // 20.5 counts 8.5, one that starts at 5 and has no end counts 0.
        largo[i] = std::max(0.0, s.obtener("end_time").numero_o(0.0) - s.obtener("start_time").numero_o(0.0));
    }
    const pool::Opciones op = opciones_video();
    {
        // The guard lasts until the end of this block, so it is gone before the readers are closed
        // below.
        auto dec = config::decodificando(op.trabajadores);
        en_orden_por_largo(
            std::move(largo), [&](std::size_t i) { res[i] = _candidato(v, items[i]); },
            [&](std::size_t i, std::exception_ptr fallo) {
                // A task's failure surfaces here in item order, so with several failures the one
                // with the lowest index is thrown, after the results before it have been taken.
                if (fallo) std::rethrow_exception(fallo);
                auto& [descartes, clip] = *res[i];
                c.all_discards.extender(descartes);
                // A candidate may yield discards and no clip, so the discards are kept either way.
                if (clip) c.all_selected.agregar(std::move(*clip));
                res[i].reset();
            },
            [&](std::size_t i) { return nombre(std::get<0>(items[i])); }, "candidatos", op);
    }
    shotsense::cerrar_lectores();

    // Clips were added in the order of expanded_pool, which need not be the order of recording.
    _ordenar_clips(c.all_selected, c.footage_analysis);
    log("  [Plan] Selected " + std::to_string(c.all_selected.tamano()) +
        " clips — sorted chronologically by recording time");
}

void paso_precalentar(Corrida& c) {
    // Trimming appends to this list and walks it, so this step has to come first, even when no
    // preheating is asked for.
    c.q_discards = Valor::lista();
    log("  [Plan] Revisando la calidad de " + std::to_string(c.all_selected.tamano()) +
            " plano(s)… (~1s por cada 4s de video)",
        true);
    if (c.op.precalentar) c.resultado = _precalentar_calidad(c.all_selected);
}

void paso_medir(Corrida& c) {
    auto& est = estado();
    // Emptied before the measuring so that values from an earlier run cannot be read during it;
    // the new ones are assigned only after both parallel passes.
    est.file_motion.clear();
    eventos::etapa("armar", "medicion");
    con_guarda("  [Calidad] perfilado en paralelo no disponible (", [&] {
        const auto pedidos = _tramos_a_perfilar(c.all_selected);
        const int n_par = shotsense::profile_many(std::vector<shotsense::PedidoPerfil>(pedidos.begin(), pedidos.end()));
        if (n_par != 0) {
            // Read only for the message: unset or empty is shown as auto.
            const char* w = std::getenv("VION_WORKERS");
            log("  [Calidad] " + std::to_string(n_par) + " tramo(s) perfilados en paralelo (" +
                    (w && *w ? std::string(w) : std::string("auto")) + " procesos)",
                true);
        }
    });
    eventos::etapa("armar", "personas");
    con_guarda("  [Personas] detección en paralelo no disponible (",
               [&] { _medir_personas_por_adelantado(c.all_selected); });

    // From here on nothing is guarded: a failure ends the step, unlike one in the two parallel
    // passes above.
    est.file_motion = _movimiento_por_archivo(c.all_selected);
    auto [umbral, lineas] = _umbrales_contexto(c.all_selected, c.mov);
    est.ctx_umbral = std::move(umbral);
    for (const auto& l : lineas) log(l);
}

void paso_recortar(Corrida& c) {
    // Trimming, every clip on the pool, results taken in clip order.
    eventos::etapa("armar", "recorte");
    std::vector<Valor> clips = c.all_selected.elementos();  // the same records
    const std::size_t n = clips.size();
    std::vector<std::optional<std::pair<Valor, bool>>> res(n);
    // Each clip counts by the footage it trims (a photo or a speech, none).
    std::vector<double> largo(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const Valor& clip = clips[i];
        if (clip.obtener("is_photo").verdad() || clip.obtener("is_speech").verdad()) continue;
        // The segments' own lengths are added and the gaps left out: 0 to 4 and 6 to 9 count 7.
        if (const Valor segs = clip.obtener("segments"); segs.es_lista())
            for (const auto& s : segs.elementos())
                largo[i] += std::max(0.0, s.obtener("end").numero_o(0.0) - s.obtener("start").numero_o(0.0));
    }
    const pool::Opciones op = opciones_video();
    {
        auto dec = config::decodificando(op.trabajadores);
        en_orden_por_largo(
            std::move(largo), [&](std::size_t i) { res[i] = _calidad_clip(clips[i], c.min_dur); },
            [&](std::size_t i, std::exception_ptr fallo) {
                if (fallo) std::rethrow_exception(fallo);
                Valor& clip = clips[i];
                const auto& [descartes, cae] = *res[i];
                _vista_decision(clip, descartes, cae);
                // Every fifth clip and the last one: 12 clips log at 5, 10 and 12. The count never
                // steps back, because results arrive in clip order.
                if ((i + 1) % 5 == 0 || i + 1 == n)
                    log("    [Calidad] " + std::to_string(i + 1) + "/" + std::to_string(n), true);
                c.all_discards.extender(descartes);
                if (cae) {
                    // The record is shared with c.all_selected, so the mark shows there too. The
                    // fallen clip itself stays in that list, and goes through the grouping and
                    // joining, until the filter further down.
                    clip.poner("_cae", true);
                    c.q_discards.agregar(clip);
                }
                res[i].reset();
            },
            [&](std::size_t i) { return nombre(clips[i].obtener("video_file").texto_o("")); }, "planos", op);
    }
    shotsense::cerrar_lectores();

    const std::optional<double> tope = _tope_largo("level1_max_fusion");
    // Comes before the grouping, so that pieces added here can be joined as well.
    if (!tope) _sumar_lo_bueno(c.all_selected, c.all_discards, c.footage_analysis, c.min_dur);

    FilasPorArchivo por_archivo;
    {
        // Maps a file to its index in por_archivo, which keeps files in order of first appearance:
        // clips from A, B and A give A with both clips' segments, then B. An index stays valid
        // while the vector grows, where a pointer might not.
        std::unordered_map<std::string, std::size_t> donde;
        for (const auto& clip : c.all_selected.elementos()) {
            if (clip.obtener("is_photo").verdad() || clip.obtener("is_speech").verdad()) continue;
            const Valor* segs = clip.buscar("segments");
            if (!segs || !segs->es_lista()) continue;
            const std::string vf = std::as_const(clip)["video_file"].como_texto();
            for (const auto& s : segs->elementos()) {
                auto [it, nuevo] = donde.try_emplace(vf, por_archivo.size());
                if (nuevo) por_archivo.push_back({vf, {}});
                por_archivo[it->second].second.emplace_back(clip, s);
            }
        }
    }

    // Joining.
    eventos::etapa("armar", "cortes");
    log("  [Plan] Uniendo los pedazos de una misma toma…", true);
    // An absent limit and a limit of zero both leave the joining uncapped.
    const double max_fusion = tope && *tope != 0.0 ? *tope : std::numeric_limits<double>::infinity();
    // The grouping is not read again after this call, so changes made by the joining reach
    // c.all_selected only through the clip and segment records they share.
    _cortes_invisibles(por_archivo, c.min_dur, max_fusion, ventana_ok);
    shotsense::cerrar_lectores();

    // Pieces too short after joining; a clip they empty leaves the cut.
    std::unordered_set<const void*> en_q;
    std::unordered_map<std::size_t, std::vector<Valor>> q_por_hash;
    auto agregar_q = [&](const Valor& clip) {
        c.q_discards.agregar(clip);
        en_q.insert(clip.identidad());
        q_por_hash[clip.hash()].push_back(clip);
    };
    // Identity is tried first as the cheap test. The hash only narrows the search and equality
    // decides, so a separate clip with equal content also counts as fallen.
    auto esta_en_q = [&](const Valor& clip) {
        if (en_q.count(clip.identidad())) return true;
        auto it = q_por_hash.find(clip.hash());
        if (it == q_por_hash.end()) return false;
        for (const auto& q : it->second)
            if (q == clip) return true;
        return false;
    };
    // Seeds both indexes with the clips that fell during trimming, so that none is added twice
    // below.
    for (const auto& q : c.q_discards.elementos()) {
        en_q.insert(q.identidad());
        q_por_hash[q.hash()].push_back(q);
    }
    Valor cortos_unidos = Valor::lista();
    for (auto& clip : c.all_selected.elementos()) {
        const Valor antes = clip.obtener("segments");
        cortos_unidos.extender(
            _cortos_tras_unir(clip, _ctx_min_dur(clip.obtener("video_file").texto_o(""), c.min_dur)));
        const Valor keep2 = clip.obtener("segments");
        // Unchanged segments keep the in and out points as they are. This also passes over a clip
        // that had no segments to begin with: only one emptied by this pass is dropped.
        if (keep2.mismo(antes) || keep2 == antes) continue;
        if (!keep2.vacio()) {
            // The span runs from the first segment's start to the last one's end, gaps included:
            // 2.0 to 5.0 and 7.0 to 9.5 give 2.0, 9.5 and a duration of 7.5, though the pieces add
            // up to 5.5. It relies on the segments being in time order.
            const double in = std::as_const(keep2)[0]["start"].como_real();
            const double out = std::as_const(keep2)[-1]["end"].como_real();
            clip.poner("in_point", in);
            clip.poner("out_point", out);
            clip.poner("estimated_duration", herramientas::redondear(out - in, 3));
        } else if (!esta_en_q(clip)) {
            agregar_q(clip);
        }
    }
    if (!c.q_discards.vacio()) {
        // The pass above may have changed the fallen clips: bucket them by their hash as they are now.
        q_por_hash.clear();
        for (const auto& q : c.q_discards.elementos()) q_por_hash[q.hash()].push_back(q);
        Valor quedan = Valor::lista();
        for (const auto& clip : c.all_selected.elementos())
            if (!esta_en_q(clip)) quedan.agregar(clip);
        c.all_selected = quedan;
    }

    // Last chance for the takes that gave no shot.
    const Valor* mx = c.skill.buscar("max_clip_duration");
    const double max_b =
        mx && mx->es_numero() ? mx->como_real() : trimming::DEFAULT_SKILL()["max_clip_duration"].como_real();
    // Runs after the filter, so a take whose clips all fell counts as having none. The pieces
    // found too short after joining are added to the discards only afterwards, so this call does
    // not see them.
    c.all_selected.extender(_ultima_oportunidad(c.footage_analysis, c.all_selected, c.all_discards, max_b, c.min_dur));
    c.all_discards.extender(cortos_unidos);

    std::vector<std::string> detalles;
    // Goes through the discards of every step so far, not just those of trimming.
    for (const auto& d : c.all_discards.elementos())
        if (d.obtener("reason") == Valor("ventana_mala")) detalles.push_back(d.obtener("detail").texto_o(""));
    if (!detalles.empty())
        log("  [Plan] Calidad de ventana: " + std::to_string(detalles.size()) + " segmento(s) fuera, " +
            std::to_string(c.q_discards.tamano()) + " clip(s) vacíos (" + _recuento(detalles) + ")");

    if (!c.transcription_ran) {
        std::size_t n_full = 0;
        for (const auto& clip : c.all_selected.elementos())
            if (_has_full_speech(clip)) ++n_full;
        if (n_full != 0)
            log("  [AVISO] Sin transcripción: " + std::to_string(n_full) +
                " clip(s) de ceremonia/discurso van ENTEROS, sin recorte. Si en este material no hay discursos, "
                "activa 'Skip transcription'.");
    }
    // Comes last so that it works on the final selection, with the last-chance clips included.
    _propagate_speech_sessions(c.all_selected, c.footage_analysis, c.transcripts, c.negados);
}

void paso_sonda(Corrida& c) {
    if (c.op.speech_probe)
        c.resultado = _write_speech_candidates(c.all_selected, c.transcripts, *c.op.speech_probe, c.footage_analysis);
}

void paso_proteger(Corrida& c) {
    // Changes the clips in place; the number returned serves only for the log line.
    const std::int64_t n = _proteger_discursos(c.all_selected, c.transcripts);
    if (n != 0)
        log("  [Plan] Speech protection: expanded " + std::to_string(n) + " clip(s) to full transcript span");
}

}  // namespace vion::cutlist
