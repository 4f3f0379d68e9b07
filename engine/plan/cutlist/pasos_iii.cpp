// The last steps of the build: sections and their clean-up, the timeline rows and the user's duration controls,
// the user's corrections, the run number and the coverage report, the plan record, and the finishing steps that
// write it.
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "analysis/rushscan.h"
#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "core/config.h"
#include "core/eventos.h"
#include "layers/sync.h"
#include "plan/cutlist/corrida.h"
#include "plan/cutlist/interno.h"
#include "plan/cutlist/secciones.h"
#include "plan/cutlist/ultimos.h"
#include "plan/rescates.h"
#include "speech/speechpins.h"

namespace vion::cutlist {

namespace {

void log(const std::string& linea, bool flush = false) {
    rushscan::tprint({linea}, rushscan::Impresion{.flush = flush});
}

// The notice callback the readers and appliers of the user's decisions are handed.
void avisar(std::string_view codigo, const eventos::Campos& datos) { eventos::aviso(codigo, datos); }

// A cut far longer than its target is said to be, in the log and to whoever reads the events.
void avisar_largo(const Valor& plan) {
    if (!_corte_desmedido(plan)) return;
    const Valor& m = plan["metadata"];
    const double largo = m["estimated_total_duration_seconds"].como_real();
    const double meta = _meta_del_corte(plan);
    const auto veces = static_cast<std::int64_t>(largo / meta);
    log("  [AVISO] El corte dura " + format_duration(largo) + ", " + std::to_string(veces) + " veces lo previsto (" +
        format_duration(meta) + ")");
    eventos::aviso("corte_largo", {{"segundos", herramientas::redondear(largo, 1)},
                                   {"objetivo_s", herramientas::redondear(meta, 1)},
                                   {"veces", veces}});
}

// A whole number of 0 or more stored as the counter's `n` (7.0 counts as 7); nothing for anything else.
std::optional<std::int64_t> n_guardado(const Valor& v) {
    if (!v.es_mapa()) return std::nullopt;
    const Valor* n = v.buscar("n");
    if (n == nullptr) return 0;
    // One below the largest, so that the next number still fits.
    constexpr auto tope = std::numeric_limits<std::int64_t>::max();
    if (n->es_entero()) {
        const std::int64_t x = n->como_entero();
        if (x >= 0 && x < tope) return x;
        return std::nullopt;
    }
    if (n->es_real()) {
        const double x = n->como_real();
        if (x >= 0 && x < 9.0e18 && x == static_cast<double>(static_cast<std::int64_t>(x)))
            return static_cast<std::int64_t>(x);
    }
    return std::nullopt;
}

// Runs an optional improvement: an ordinary failure prints its line and the build goes on; a stop request passes.
template <class F>
void con_guarda(const std::string& prefijo, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        if (detail::es_parada(e)) throw;
        log(prefijo + e.what());
    }
}

FuenteAudio& fuente_audio() {
    static FuenteAudio f;
    return f;
}

template <class F, class G>
F o_real(const F& puesta, G&& real) {
    return puesta ? puesta : F(std::forward<G>(real));
}

}  // namespace

void poner_fuente_audio(FuenteAudio fuente) { fuente_audio() = std::move(fuente); }

std::int64_t _avanzar_corrida(const std::filesystem::path& carpeta) {
    const std::filesystem::path ruta = carpeta / "run_number.json";
    std::int64_t n = 1;
    try {
        bool ilegible = false;
        const std::optional<Valor> v = herramientas::leer_json(ruta, &ilegible);
        bool apartar = ilegible;
        if (v) {
            if (const auto previo = n_guardado(*v))
                n = *previo + 1;
            else
                apartar = true;
        }
        // A counter that cannot be read would give run 1 for ever: it starts again, the bad file kept aside.
        if (apartar) herramientas::apartar_ilegible(ruta);
        herramientas::escribir_json(ruta, Valor::mapa({{"n", n}}));
    } catch (const std::exception& e) {
        if (detail::es_parada(e)) throw;
    }
    return n;
}

std::string _linea_corrida(std::int64_t n) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "\n  [Corrida] Seleccionados %02lld / Rechazados %02lld", static_cast<long long>(n),
                  static_cast<long long>(n));
    return buf;
}

LimEscena _lim_escena(const Corrida& c) {
    return [&c](const std::string& vf, const std::string& tipo) -> std::optional<double> {
        if (c.narrative_ex.count(tipo) && !c.demoted.count(vf)) return c.speech_reject;
        if (const Valor* g = c.cam_grupo.buscar(vf); g && g->es_texto())
            if (const Valor* m = c.motion_reject_base.buscar(g->como_texto()); m && m->es_numero())
                return m->como_real();
        return c.mr_base;
    };
}

void paso_secciones(Corrida& c) {
    // The plan records these keys of the skill: a skill without one stops the build before anything is written.
    for (const char* k : {"min_clip_duration", "max_clip_duration", "narrative_max_duration", "motion_reject_threshold",
                          "min_score", "narrative_types", "expand_stable_segments"})
        (void)std::as_const(c.skill)[k];
    c.sections = _armar_secciones(c.all_selected, c.adjusted_targets, c.total_clips, c.total_duration);
    c.all_selected =
        _limpiar_secciones(c.sections, c.all_discards, c.total_clips, c.total_duration, c.footage_analysis);
}

void paso_filas(Corrida& c) {
    Frescura f = _frescura(c.footage_analysis);
    c.stale_files = std::move(f.stale_files);
    c.scan_status = std::move(f.scan_status);
    c.scan_advice = std::move(f.scan_advice);

    std::vector<Fila> filas = _filas_de(c.all_selected, c.footage_analysis);
    const Estado& e = estado();
    // Only a minimum the user's duration control raised above the style's own applies here.
    std::optional<double> minimo;
    if (const double m = std::as_const(c.skill)["min_clip_duration"].como_real(); m > e.min_dur_base + 0.000001)
        minimo = m;
    const std::optional<double> tope = e.continuidad ? e.tope_cont : std::nullopt;
    // Where the user set no shot length of their own, a shot of a long take is cut to the clip limit, whatever it
    // shows: a settled run is never capped on its way here (nor by the cap on fused shots), and a tripod's still view
    // is one run from its first frame to its last.
    const TopeDeFila tope_de = [&c](const Valor& clip) -> std::optional<double> {
        const std::string& vf = std::as_const(clip)["video_file"].como_texto();
        if (!_toma_larga(vf)) return std::nullopt;
        const std::string tipo = clip.obtener("scene_type").texto_o("");
        const double limite = c.narrative_ex.contains(tipo) && !c.demoted.contains(vf)
                                  ? c.skill.obtener("narrative_max_duration").numero_o(c.max_dur)
                                  : c.max_dur;
        // A style's clip limit of zero is no limit, as the cutting of a scene reads it.
        return limite > 0.0 ? std::optional<double>(limite) : std::nullopt;
    };
    auto [por_largo_filas, por_largo] = _duracion_elegida(filas, minimo, tope, c.footage_analysis, nullptr, tope_de);
    c.all_discards.extender(por_largo);

    const Valor maximo = c.skill.obtener("fragmentos_por_clip");
    auto [quedan, sobran] = _limitar_fragmentos(
        por_largo_filas, maximo.es_nulo() ? std::nullopt : std::optional<std::int64_t>(maximo.como_entero()));
    c.all_discards.extender(sobran);
    c.filas_timeline = std::move(quedan);
}

void paso_correcciones(Corrida& c) {
    const std::filesystem::path carpeta = c.carpeta();
    std::vector<Fila>& filas = c.filas_timeline;

    // The speeches the user marked by hand, then the pieces forced in or out, each followed by the order again.
    c.dm.reset();
    c.manuales = speechpins::leer(carpeta, [](const std::string& codigo) { eventos::aviso(codigo); });
    if (!c.manuales.vacio()) {
        const sync::Modulo& s = sync::modulo();
        speechpins::Aplicado a =
            speechpins::aplicar(filas, c.manuales, c.footage_analysis, c.all_discards, avisar, s.sincronia_por_ventanas);
        filas = std::move(a.filas);
        c.dm = std::move(a.informe);
        _ordenar_filas(filas, c.footage_analysis);
    }
    const Valor rescates = rescates::leer(carpeta);
    if (!rescates.vacio()) {
        filas = rescates::aplicar(filas, rescates, c.footage_analysis, c.all_discards, avisar);
        _ordenar_filas(filas, c.footage_analysis);
    }
    log("  [Plan] Armando el orden del timeline…", true);

    // On the chronological order, and before the invisible cuts are covered, so that the shot put between two
    // pieces of a take is one that brings something new.
    UnaVez una = _una_vez(filas, c.footage_analysis, c.min_dur);
    filas = std::move(una.filas);
    if (una.recortados > 0 || una.fuera > 0)
        log("  [Plan] Mismo momento en otra cámara: " + std::to_string(una.recortados) + " plano(s) recortados, " +
            std::to_string(una.fuera) + " fuera");

    auto [tapadas, tapados] = _tapar_cortes_invisibles(filas, c.footage_analysis);
    filas = std::move(tapadas);
    if (tapados > 0)
        log("  [Plan] Corte invisible: " + std::to_string(tapados) + " tapado(s) con un plano de la otra cámara");

    c.n_run = _avanzar_corrida(carpeta);
    log(_linea_corrida(c.n_run));

    c.sin_cobertura = _tomas_sin_cobertura(c.footage_analysis, c.all_selected, c.all_discards);
    _log_cobertura(c.sin_cobertura);
    _fuera_de_tramo(c.footage_analysis, filas, c.all_discards, c.sin_cobertura);
}

void paso_plan(Corrida& c) { c.edit_plan = _armar_plan(c, _ahora_local()); }

void paso_escribir(Corrida& c) {
    const std::filesystem::path carpeta = c.carpeta();
    Valor& plan = c.edit_plan;

    // The speech files the user stands behind: confirmed, hand-marked, or an angle of a hand-marked speech.
    Textos respaldados = c.confirmed;
    for (const std::string& v : speechpins::archivos(c.manuales)) respaldados.insert(v);
    if (c.dm)
        if (const Valor* ang = c.dm->buscar("angulos"); ang && ang->es_contenedor()) {
            const Valor angulos = ang->es_lista() ? *ang : Valor::lista_de(ang->claves());
            for (const Valor& v : angulos.elementos())
                if (v.es_texto()) respaldados.insert(v.como_texto());
        }
    // The recordings that place clips one by one stack the angles they heard (read again below for the pieces,
    // where a fault to read them is reported).
    std::vector<soundbench::Usable> microfonos;
    try {
        const FuenteAudio& f = fuente_audio();
        // As the analysis left them: what an earlier build measured and copied for itself does not change this cut.
        const Valor fichas = o_real(f.con_enlaces, enlaces::con_enlaces)(
            soundbench::sin_lo_del_armado(o_real(f.leer_soundbench, soundbench::leer_soundbench)(carpeta)), carpeta);
        // A recording whose copy this build makes below (a clip without sound that only the clocks put in it)
        // places the clips all the same: by its own seconds taken to the camera's clock at the drift the copy
        // will run at (40 ppm over the 35 s between two clips is 1.4 ms).
        Valor con_propias = Valor::mapa();
        if (fichas.es_mapa())
            for (const auto& [ruta, x] : fichas.entradas()) {
                if (x.es_mapa() && !x.obtener("audio_corregido").verdad()) {
                    Valor y = x.copia();
                    y.poner("audio_corregido", ruta);
                    if (const double ppm = soundbench::deriva_de(x); ppm != 0.0) y.poner("factor_copia", 1.0 + ppm / 1e6);
                    con_propias.poner(ruta, y);
                } else {
                    con_propias.poner(ruta, x);
                }
            }
        microfonos = soundbench::audios_usables(fichas.es_mapa() ? con_propias : fichas);
    } catch (const std::exception&) {
        microfonos.clear();
    }
    // A speech block stops where a speech the user answered is none begins: it is not played as one.
    _parar_en_negadas(plan, _hablas_negadas(c.footage_analysis, c.transcripts, c.negados), c.transcripts,
                      c.confirmed);
    _apilar_discursos(plan, c.footage_analysis, respaldados, sync::modulo(), microfonos);
    // The plan's lengths are its base track's, as the timeline holds it: an angle stacked above a block adds no
    // time, and a shot the length controls cut counts as cut.
    if (plan.obtener("timeline").es_lista() && plan.obtener("metadata").es_mapa()) {
        double largo = 0.0;
        std::map<std::string, double> por_seccion;
        for (const Valor& e : plan["timeline"].elementos()) {
            if (!e.es_mapa() || e.obtener("track", Valor(0)).entero_o(0) != 0) continue;
            const double d = e.obtener("duration").numero_o(0.0);
            largo += d;
            por_seccion[e.obtener("section").texto_o("")] += d;
        }
        if (herramientas::redondear(largo, 2) != plan["metadata"].obtener("estimated_total_duration_seconds").numero_o(0.0)) {
            plan["metadata"].poner("estimated_total_duration_seconds", herramientas::redondear(largo, 2));
            plan["metadata"].poner("estimated_total_duration_formatted", format_duration(largo));
        }
        // Each section's length from the timeline too, when the sections listed hold every shot of it: a speech that
        // entered whole under a section of its own leaves the builder's figures as they are.
        double cubierto = 0.0;
        if (plan.obtener("sections").es_lista())
            for (const Valor& s : plan["sections"].elementos())
                if (s.es_mapa() && s.obtener("section").es_texto())
                    if (const auto it = por_seccion.find(s["section"].como_texto()); it != por_seccion.end())
                        cubierto += it->second;
        if (plan.obtener("sections").es_lista() && std::abs(cubierto - largo) < 0.01)
            for (Valor& s : plan["sections"].elementos()) {
                if (!s.es_mapa() || !s.obtener("section").es_texto()) continue;
                const double d = herramientas::redondear(por_seccion[s["section"].como_texto()], 2);
                if (d != s.obtener("estimated_duration").numero_o(0.0)) s.poner("estimated_duration", d);
            }
        avisar_largo(plan);
    }

    if (!plan.contiene("timeline") || plan["timeline"].es_nulo()) plan.poner("timeline", Valor::lista());
    Valor timeline = plan["timeline"];

    // The cut as the editor will see it in timeline.xml: the base track's pieces in the timeline's order (the
    // angles stacked above a speech go with it, not in the list). Earlier the order of the cut is not final yet:
    // trimming, the hand-marked speeches and the rescues each place pieces again.
    Valor base = Valor::lista();
    for (const Valor& e : timeline.elementos())
        if (e.obtener("track", Valor(0)).entero_o(0) == 0) base.agregar(e);
    log("\n  [TIMELINE ORDER]");
    for (const auto& linea : _lineas_orden(base, c.footage_analysis)) log(linea);

    con_guarda("  [Audio] sin audio de micrófonos: ", [&] {
        const FuenteAudio& f = fuente_audio();
        const ConVoz con_voz = o_real(f.voz_sin_musica, [](const std::filesystem::path& d) {
            return soundbench::voz_sin_musica(d);
        })(carpeta);
        con_guarda("  [Audio] no se pudieron medir los audios enlazados a mano: ", [&] {
            // A recording linked by hand plays as exactly as one the analysis placed: its line and copy first.
            if (const auto n = enlaces::medir_enlazados(carpeta); n > 0)
                log("  [Audio] " + std::to_string(n) + " audio(s) enlazado(s) a mano medido(s) con su deriva");
        });
        con_guarda("  [Audio] no se pudieron medir planos de voz nuevos: ", [&] {
            if (config::mic_solo_voz())
                o_real(f.completar_planos_de_voz, soundbench::completar_planos_de_voz)(carpeta, timeline, con_voz);
            if (!c.manuales.vacio()) o_real(f.heredar_de_vecinos, soundbench::heredar_de_vecinos)(carpeta, c.manuales);
        });
        const Valor fichas = o_real(f.con_enlaces, enlaces::con_enlaces)(
            o_real(f.leer_soundbench, soundbench::leer_soundbench)(carpeta), carpeta);
        const auto reem = o_real(f.reemplazos_de_audio, [](const Valor& tl, const Valor& fi, const ConVoz& cv) {
            return soundbench::reemplazos_de_audio(tl, fi, cv);
        })(timeline, fichas, con_voz);
        for (const auto& [pos, entrada] : reem) timeline[pos].poner("soundbench", entrada);
        if (!reem.empty())
            log("  [Audio] el audio de micrófonos entra en " + std::to_string(reem.size()) + " plano(s) de discurso");
    });
    con_guarda("  [Potente] sin lo más potente: ", [&] { _copiar_potente(timeline, carpeta); });

    _agregar_razones(plan, c.footage_analysis, c.confirmed, _lim_escena(c), carpeta.string());
    herramientas::OpcionesJson como;
    como.indent = 2;
    // A folder in its place is the record's damage: kept aside, the record written.
    if (c.op.antes_de_escribir) c.op.antes_de_escribir(plan);
    herramientas::apartar_si_ocupado(c.output_path);
    herramientas::escribir_json(c.output_path, plan, como);
    c.resultado = plan;
}

}  // namespace vion::cutlist
