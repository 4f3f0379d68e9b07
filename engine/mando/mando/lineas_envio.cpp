// The timelines a send writes through the Premiere XML writer, with the settings the build itself uses.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "analysis/medios.h"
#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "core/proyecto.h"
#include "export/sequencer.h"
#include "mando/mando.h"
#include "plan/cutlist.h"
#include "plan/rescates.h"
#include "review/mesa.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

Valor lista_o_vacia(const Valor& v) { return v.es_lista() ? v : Valor::lista(); }

std::int64_t entero_estricto(const std::string& t, const std::string& todo) {
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw std::invalid_argument("tamaño de secuencia ilegible: " + todo);
    return std::stoll(t);
}

// The footage analysis every timeline of a send rotates its clips by; without it no timeline can be written.
Valor analisis_de(const std::string& d) {
    const auto fa = proyecto::leer_registro(d, "footage_analysis.json");
    if (!fa) throw eventos::ErrorMotor("sin_analisis");
    return *fa;
}

// Video path -> [frame count, frame rate] as the analysis read them.
Valor info_de(const Valor& fa) {
    Valor info = Valor::mapa();
    if (fa.es_mapa())
        for (const auto& [ruta, e] : fa.entradas()) {
            const Valor m = e.obtener("metadata");
            const Valor fc = m.obtener("frame_count");
            const Valor fps = m.obtener("fps");
            info.poner(ruta, Valor::lista({fc.es_numero() ? Valor(fc.entero_o(0)) : Valor(0),
                                           fps.es_numero() ? fps : Valor()}));
        }
    return info;
}

}  // namespace

sequencer::OpcionesXml _parametros_xml(const std::string& d, const Valor& p, const Valor& plan, const Valor& fa,
                                       const Valor& clips, const Valor& rechazados) {
    sequencer::OpcionesXml o;
    const std::string secuencia = p.obtener("secuencia", Valor("1920x1080")).texto_o("1920x1080");
    if (secuencia == "auto" || secuencia == "vertical" || secuencia == "horizontal") {
        std::tie(o.seq_w, o.seq_h) = sequencer::secuencia_para(lista_o_vacia(plan.obtener("timeline")), secuencia);
    } else if (const auto* pre = sequencer::preset_secuencia(secuencia)) {
        o.seq_w = pre->ancho;
        o.seq_h = pre->alto;
    } else {
        const std::string t = herramientas::minusculas(secuencia);
        const std::size_t x = t.find('x');
        if (x == std::string::npos || t.find('x', x + 1) != std::string::npos)
            throw std::invalid_argument("tamaño de secuencia ilegible: " + secuencia);
        o.seq_w = entero_estricto(t.substr(0, x), secuencia);
        o.seq_h = entero_estricto(t.substr(x + 1), secuencia);
    }

    // Microphone audio: anything that fails leaves the XML with what was made so far, unreported.
    Valor fichas = Valor::mapa();
    std::map<std::int64_t, Valor> reemplazos;
    try {
        fichas = enlaces::con_enlaces(soundbench::leer_soundbench(d), d);
        reemplazos = soundbench::reemplazos_de_audio(clips, fichas, soundbench::voz_sin_musica(d));
    } catch (...) {
    }
    const std::optional<std::vector<std::string>> orden = sequencer::orden_del_proyecto(d);

    o.escalar = p.obtener("escalar").verdad();
    o.idioma = p.obtener("interfaz", Valor("es")).texto_o("es");
    o.run = plan.obtener("run", Valor(1)).entero_o(1);
    if (config::INTERRUPTOR_AUDIO_CAMARA)
        o.con_audio = p.obtener("audio_camara").verdad() ? medios::con_audio(d) : std::set<std::string>();
    std::set<std::string> pedir;
    const Valor lista_clips = lista_o_vacia(clips), lista_rechazados = lista_o_vacia(rechazados);
    for (const Valor& c : lista_clips.elementos()) pedir.insert(c.obtener("video_file").texto_o(""));
    for (const Valor& r : lista_rechazados.elementos())
        if (const std::string vf = r.obtener("video_file").texto_o(""); !vf.empty()) pedir.insert(vf);
    o.sin_audio = medios::sin_audio(d, pedir);
    std::map<std::string, std::string> camaras;
    if (fa.es_mapa())
        for (const auto& [ruta, e] : fa.entradas()) camaras[ruta] = e.obtener("camera_id").texto_o("");
    o.camaras = camaras;
    o.reemplazos = reemplazos;
    o.soundbench = fichas;
    o.carpeta_al_cuadro = fs::path(d) / soundbench::CARPETA_SALIDA / soundbench::CARPETA_AL_CUADRO;
    o.orden_camaras = orden;
    o.nombres_camaras = proyecto::nombres_camaras(p);
    o.info_archivos = info_de(fa);
    return o;
}

Valor _planos_sumados(const Valor& plan, const Valor& nuevos) {
    Valor completo = Valor::lista();
    const Valor timeline = lista_o_vacia(plan.obtener("timeline")), lista_nuevos = lista_o_vacia(nuevos);
    for (const Valor& c : timeline.elementos()) {
        if (!c.obtener("rescatado_usuario").verdad()) continue;
        const std::string vf = c.obtener("video_file").texto_o("");
        const double s = c.obtener("start").numero_o(0.0), e = c.obtener("end").numero_o(0.0);
        for (const Valor& n : lista_nuevos.elementos()) {
            if (!n.es_lista() || n.tamano() < 3) continue;
            // Strict: a shot that only touches the rescue at an edge is not an added piece.
            if (n[0].texto_o("") == vf && s < n[2].numero_o(0.0) && e > n[1].numero_o(0.0)) {
                completo.agregar(c);
                break;
            }
        }
    }
    return completo;
}

std::optional<std::string> _xml_sumados(const std::string& d, const Valor& p, const Valor& plan, const Valor& ahora,
                                        const Valor& anteriores, const std::string& editor) {
    const Valor completo = _planos_sumados(plan, rescates::nuevos(ahora, anteriores));
    if (completo.vacio()) return std::nullopt;
    const Valor fa = analisis_de(d);
    const fs::path salida = fs::path(d) / "timeline_sumados.xml";
    const Valor clips = sequencer::girar_para_premiere(completo, fa, editor);
    sequencer::OpcionesXml o = _parametros_xml(d, p, plan, fa, completo);
    o.sumados = true;
    sequencer::build_xml(clips, salida, o);
    return salida.string();
}

namespace {

// The cut, rotated for the editor, and the settings of a send's timeline.
struct Envio {
    Valor clips;
    sequencer::OpcionesXml o;
};

Envio envio_de(const std::string& d, const Valor& p, const Valor& plan, const Valor& fa,
               const std::set<std::string>& secuencias, std::optional<double> fps, const std::string& editor) {
    const Valor timeline = lista_o_vacia(plan.obtener("timeline"));
    std::optional<Valor> cambios;
    if (secuencias.count(std::string(sequencer::SEC_CAMBIOS)))
        cambios = sequencer::cambios_de(mesa::rescates_vigentes(d), fa, editor);
    // My changes alone with nothing changed by hand would be an empty document; beside another sequence it is
    // only an empty sequence.
    if (cambios && cambios->vacio() && secuencias.size() == 1) throw eventos::ErrorMotor("sin_cambios");

    const Valor descartes = proyecto::descartes_listados(plan);
    Envio e;
    e.clips = sequencer::girar_para_premiere(timeline, fa, editor);
    const Valor rechazados = sequencer::girar_para_premiere(descartes, fa, editor);
    std::optional<Valor> completa;
    if (secuencias.count(std::string(sequencer::SEC_COMPLETA))) completa = sequencer::completa_de(plan, fa, editor);
    e.o = _parametros_xml(d, p, plan, fa, timeline,
                          secuencias.count(std::string(sequencer::SEC_RECHAZADOS)) ? descartes : Valor::lista());
    e.o.rejected_clips = rechazados;
    e.o.secuencias = secuencias;
    e.o.fps = fps;
    e.o.completa = completa;
    e.o.cambios = cambios;
    return e;
}

}  // namespace

double _fps_del_corte(const Valor& plan, const Valor& fa) {
    if (const Valor f = plan.obtener(cutlist::FPS_AL_CUADRO); f.es_numero() && f.como_real() > 0.0)
        return sequencer::velocidad_xml(f.como_real());
    const Valor timeline = lista_o_vacia(plan.obtener("timeline"));
    if (timeline.vacio()) return 0.0;
    sequencer::OpcionesXml o;
    o.rejected_clips = proyecto::descartes_listados(plan);
    o.info_archivos = info_de(fa);
    return sequencer::cadencia_prevista(timeline, o);
}

namespace {

// The plan with its stacked angles laid again on the frames of `fps`. Each goes back first to where the stacking
// put it against its sound (what the pair of frames of the build's rate moved it by is taken off its in point),
// so the sound stays where it is and only the picture moves, to its nearest frame of this rate.
Valor al_cuadro_de(const Valor& plan, const Valor& fa, double fps, bool con_registro) {
    Valor otro = plan.profunda();
    Valor timeline = otro.obtener("timeline");
    if (!timeline.es_lista()) return otro;
    for (Valor& e : timeline.elementos()) {
        if (!e.es_mapa() || !e.obtener("stack_ref").es_texto()) continue;
        const Valor resto = e.obtener("cuadro_resto_s");
        if (!resto.es_numero() || !e.obtener("start").es_numero()) continue;
        const double start = e["start"].como_real(), delta = e.obtener("timeline_start_delta_s").numero_o(0.0);
        const double sonido = delta - start - resto.como_real();  // the sequence second of the file's second 0
        const double antes = std::max(0.0, start + resto.como_real());
        e.poner("start", herramientas::redondear(antes, 6));
        e.poner("timeline_start_delta_s", herramientas::redondear(sonido + antes, 6));
        e.borrar("cuadro_resto_s");
    }
    cutlist::_angulos_al_cuadro(otro, fa, fps, con_registro);
    otro.poner(cutlist::FPS_AL_CUADRO, fps);
    return otro;
}

// A send at the rate its angles were laid on writes the plan as it is; at another, each angle is laid again on
// that rate's frames, or it would show a frame or more off its sound.
Envio preparar_envio(const std::string& d, const Valor& p, const Valor& plan, const std::set<std::string>& secuencias,
                     std::optional<double> fps, const std::string& editor, bool con_registro) {
    const Valor fa = analisis_de(d);
    Envio e = envio_de(d, p, plan, fa, secuencias, fps, editor);
    const Valor timeline = lista_o_vacia(plan.obtener("timeline"));
    if (std::none_of(timeline.elementos().begin(), timeline.elementos().end(),
                     [](const Valor& x) { return x.es_mapa() && x.obtener("stack_ref").es_texto(); }))
        return e;
    const double escrita = sequencer::cadencia_prevista(e.clips, e.o);
    const double puesta = _fps_del_corte(plan, fa);
    if (!(puesta > 0.0) || std::abs(escrita - puesta) < 1e-6) return e;
    return envio_de(d, p, al_cuadro_de(plan, fa, escrita, con_registro), fa, secuencias, escrita, editor);
}

}  // namespace

std::pair<std::string, std::vector<std::string>> _xml_envio(const std::string& d, const Valor& p, const Valor& plan,
                                                            const std::set<std::string>& secuencias,
                                                            std::optional<double> fps, const std::string& editor) {
    const Envio e = preparar_envio(d, p, plan, secuencias, fps, editor, true);
    const fs::path salida = fs::path(d) / "timeline_envio.xml";
    std::vector<std::string> nombres = sequencer::build_xml(e.clips, salida, e.o);
    return {salida.string(), std::move(nombres)};
}

std::vector<sequencer::SecuenciaDelDocumento> _envio_previsto(const std::string& d, const Valor& p, const Valor& plan,
                                                               const std::set<std::string>& secuencias,
                                                               std::optional<double> fps, const std::string& editor) {
    const Envio e = preparar_envio(d, p, plan, secuencias, fps, editor, false);
    return sequencer::secuencias_previstas(e.clips, e.o);
}

}  // namespace vion::mando
