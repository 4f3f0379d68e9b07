// The speech rows of one group of angles and the angles stacked over a speech.
#include <algorithm>
#include <unordered_set>

#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "core/config.h"
#include "core/proyecto.h"
#include "review/confianza.h"
#include "review/hoja.h"
#include "review/mesa/interno.h"
#include "analysis/discursos.h"

namespace vion::mesa {

Valor Habla::medido() {
    if (!medido_) {
        if (leer_medido)
            medido_ = leer_medido();
        else
            medido_ = enlaces::con_enlaces(soundbench::leer_soundbench(d), d);
    }
    return *medido_;
}

const Valor& Habla::transcripciones() {
    if (!transcripts) {
        transcripts = _json(d / "transcripts.json", Valor::mapa());
        if (!transcripts->es_mapa()) transcripts = Valor::mapa();
    }
    return *transcripts;
}

const std::map<std::string, std::string>& Habla::grabaciones() {
    if (grabaciones_) return *grabaciones_;
    // Only a cut with an angle tied by a recording needs its name: the records are not read for nothing.
    bool atado = false;
    if (const Valor tl = plan.es_mapa() ? plan.obtener("timeline") : Valor(); tl.es_lista())
        for (const Valor& x : tl.elementos()) atado = atado || (x.es_mapa() && x.obtener("sync_grabadora").es_texto());
    grabaciones_ = atado ? soundbench::nombres_de_grabaciones(medido()) : std::map<std::string, std::string>{};
    return *grabaciones_;
}

Valor Habla::mic(const std::vector<Valor>& candidatos, const Valor& guardado) {
    const Valor timeline = plan.es_mapa() ? plan.obtener("timeline") : Valor();
    std::vector<std::string> archivos;
    Valor usados = Valor::mapa();
    for (const Valor& c : candidatos) {
        const std::string vf = c["video_file"].como_texto();
        archivos.push_back(vf);
        if (_puesto(c.buscar("usado"))) usados.poner(vf, c["usado"]);
    }
    // With a cut that holds the speech, what it plays there decides, whatever was stored before it.
    bool en_corte = false;
    if (timeline.es_lista())
        for (const Valor& x : timeline.elementos())
            en_corte |= x.es_mapa() && x.obtener("is_speech").verdad() && !x.obtener("track").verdad() &&
                        std::find(archivos.begin(), archivos.end(), x.obtener("video_file").texto_o("")) != archivos.end();
    if (guardado == Valor("verde") && !en_corte) return guardado;
    const Valor fichas = medido();
    if (!fichas.es_mapa() || fichas.vacio()) return en_corte ? Valor("gris") : guardado;
    return Valor(discursos::_mic(archivos, fa, fichas, usados, timeline));
}

Valor Habla::propio(const Valor& candidato) {
    Valor guardado = "gris";
    if (_puesto(candidato.buscar("audio_propio")))
        guardado = candidato["audio_propio"];
    else if (_puesto(candidato.buscar("mic")))
        guardado = candidato["mic"];
    return mic({candidato}, guardado);
}

Valor Habla::rel(const Valor& ruta) const {
    if (!ruta.verdad() || !ruta.es_texto()) return ruta;
    const fs::path p = fs::path(ruta.como_texto()).lexically_normal();
    const fs::path base = d.lexically_normal();
    auto ib = base.begin(), ip = p.begin();
    for (; ib != base.end(); ++ib, ++ip) {
        if (ib->empty()) continue;  // the empty last component of a folder path ending in "/"
        if (ip == p.end() || *ip != *ib) return ruta;
    }
    return Valor(p.lexically_relative(base).string());
}

namespace {

// How firmly an angle row's sync holds, weakest first: by the clocks, tied by a recorder one of whose ends only its
// clock places, tied by a recorder, then by the sound, by its score.
std::pair<int, double> firmeza(const Valor& fila) {
    const Valor m = fila.obtener("metodo");
    if (m == Valor("reloj")) return {0, 0.0};
    if (m == Valor("microfono")) return {fila.contiene("reloj") ? 1 : 2, 0.0};
    const Valor c = fila.obtener("confianza");
    return {3, c.es_numero() ? c.como_real() : 0.0};
}

}  // namespace

std::pair<Valor, Valor> _angulos(const Valor& plan, const std::vector<std::string>& vfs, const Valor& idx,
                                 const std::set<std::string>& antes, const Valor& puntos,
                                 const std::map<std::string, std::string>& grabaciones, const Valor& fa) {
    // A speech of one file (a hand-marked one most often) still has the angles the plan stacked over it.
    if (!plan.es_mapa() || vfs.empty()) return {Valor::lista(), Valor(0)};
    const std::set<std::string> del_grupo(vfs.begin(), vfs.end());
    // An angle is a camera: a camera that split its take over consecutive files is one row, named by its first file,
    // its pieces those of every file, and its sync the weakest of theirs (a file stacked by the clocks beside one
    // matched by its sound is not shown as matched). The panel counts angles by camera as well.
    struct Angulo {
        Valor ids = Valor::lista();
        std::string primero;
        Valor sinc;  // the row without its `ids` and `a`
    };
    std::vector<Angulo> angulos;
    std::map<std::string, std::size_t> por_camara;
    std::set<std::string> vistos;
    const auto entrada = [&](const std::string& vf) { return fa.es_mapa() ? fa.obtener(vf) : Valor(); };
    const auto camara = [&](const Valor& x, const std::string& vf) {
        Valor c = x.obtener("camera_id");
        if (!c.es_texto() || c.como_texto().empty()) c = entrada(vf).obtener("camera_id");
        return c.es_texto() && !c.como_texto().empty() ? "c:" + c.como_texto() : "f:" + vf;
    };
    const auto antes_que = [&](const std::string& a, const std::string& b) {
        const Valor ta = entrada(a).obtener("recording_start_time"), tb = entrada(b).obtener("recording_start_time");
        return ta.es_numero() && (!tb.es_numero() || ta.como_real() < tb.como_real());
    };
    // `sinc` is the entry whose sync the row shows: the angle's own, or for the head of the stack the speech's entry
    // stacked on it.
    auto sumar = [&](const Valor& x, bool dentro, const Valor* sinc = nullptr) {
        const std::string vf = x["video_file"].como_texto();
        const Valor& s = sinc ? *sinc : x;
        Valor metodo = dentro ? s.obtener("sync_metodo") : Valor();
        if (metodo == Valor("audio_fino")) metodo = "audio";
        Valor fila = Valor::mapa(
            {{"dentro", dentro}, {"metodo", metodo}, {"confianza", dentro ? s.obtener("sync_confianza") : Valor()}});
        // Synced by its camera's sound: the measure the trust report gives that camera, not the clip's own score.
        if (dentro && metodo == Valor("audio"))
            if (const Valor k = puntos.obtener(vf); k.es_lista()) fila.poner("puntos", k);
        // Tied by a recorder's line: which recording, and the file of the two that only its clock places.
        if (dentro && metodo == Valor("microfono")) {
            if (const Valor g = s.obtener("sync_grabadora"); g.es_texto()) {
                const auto n = grabaciones.find(g.como_texto());
                fila.poner("grabadora", n != grabaciones.end() ? n->second : fs::path(g.como_texto()).filename().string());
            }
            if (const Valor r = s.obtener("sync_reloj"); r.es_texto() && idx.obtener(r.como_texto()).es_numero())
                fila.poner("reloj", idx[r.como_texto()]);
        }
        const auto [it, nuevo] = por_camara.emplace(camara(x, vf), angulos.size());
        if (nuevo) angulos.push_back({Valor::lista(), vf, fila});
        Angulo& g = angulos[it->second];
        g.ids.agregar(hoja::clave(vf, x["start"].como_real(), x["end"].como_real()));
        if (antes_que(vf, g.primero)) g.primero = vf;
        // A file's sync is that of its first entry; of a camera's files, the weakest.
        const bool suyo = vistos.insert(vf).second;
        if (!nuevo && suyo && dentro && (!g.sinc["dentro"].verdad() || firmeza(fila) < firmeza(g.sinc))) g.sinc = fila;
    };
    auto en = [](const std::set<std::string>& s, const Valor& v) { return v.es_texto() && s.count(v.como_texto()); };
    const Valor timeline = plan.obtener("timeline", Valor::lista());
    std::set<std::string> principales;
    // The heads of the stacks the speech is in: its files, and the file another of its files was stacked on (a
    // speech marked on one camera whose block the plan headed with another). The speech's files stacked on another
    // head are the speech itself, not its angles; that head is one.
    std::set<std::string> cabezas(del_grupo);
    std::map<std::string, Valor> sobre;
    std::set<std::string> propios;
    if (timeline.es_lista())
        for (const Valor& x : timeline.elementos()) {
            const Valor ref = x.obtener("stack_ref");
            if (!ref.es_texto() || !en(del_grupo, x.obtener("video_file")) || en(del_grupo, ref)) continue;
            cabezas.insert(ref.como_texto());
            sobre.emplace(ref.como_texto(), x);
            propios.insert(x["video_file"].como_texto());
        }
    if (timeline.es_lista())
        for (const Valor& x : timeline.elementos()) {
            const Valor ref = x.obtener("stack_ref");
            const Valor vf = x.obtener("video_file");
            if (!idx.contiene(vf.texto_o(""))) continue;
            if (en(cabezas, ref)) {
                principales.insert(ref.como_texto());
                // A file that goes on with the main shot's take on the base track is that shot, no other angle: the
                // trust report counts the angles so too.
                if (const Valor pista = x.obtener("track"); pista.es_numero() && pista.entero_o(-1) == 0) continue;
                if (!(en(del_grupo, vf) && !en(del_grupo, ref))) sumar(x, true);
            } else if (!ref.es_texto() && vf.es_texto() && sobre.count(vf.como_texto())) {
                sumar(x, true, &sobre.at(vf.como_texto()));
            }
        }
    const Valor listados = proyecto::descartes_listados(plan);
    for (const Valor& x : listados.elementos()) {
        const Valor vf = x.obtener("video_file");
        if (!en(del_grupo, vf) || en(propios, vf) || !idx.contiene(vf.como_texto())) continue;
        const Valor razon = x.obtener("reason");
        if (razon == Valor("discurso_otro_angulo") ||
            (razon == Valor("quitado_usuario") &&
             antes.count(hoja::clave(vf.como_texto(), x["start"].como_real(), x["end"].como_real()))))
            sumar(x, false);
    }
    // The seconds without camera audio: the longest gap over the shots the angles are stacked on.
    Valor hueco = 0;
    if (timeline.es_lista())
        for (const Valor& x : timeline.elementos()) {
            if (!en(principales, x.obtener("video_file"))) continue;
            const Valor s = x.obtener("sin_audio_camara_s");
            const Valor v = s.verdad() && s.es_numero() ? s : Valor(0);
            if (v.como_real() > hueco.como_real()) hueco = v;
        }
    Valor filas = Valor::lista();
    for (const Angulo& g : angulos) {
        Valor fila = Valor::mapa({{"ids", g.ids}, {"a", idx[g.primero]}});
        fila.actualizar(g.sinc);
        filas.agregar(fila);
    }
    return {filas, hueco};
}

Valor _puntos_por_archivo(const Valor& fa, const Valor& sinc) {
    Valor out = Valor::mapa();
    const Valor cams = sinc.es_mapa() ? sinc.obtener("camaras") : Valor();
    if (!fa.es_mapa() || !cams.es_mapa()) return out;
    for (const auto& [ruta, e] : fa.entradas()) {
        const Valor c = e.es_mapa() ? e.obtener("camera_id") : Valor();
        if (!c.es_texto()) continue;
        if (const auto k = confianza::puntos_confirmados(cams.obtener(c.como_texto())))
            out.poner(ruta, Valor::lista({Valor(k->first), Valor(k->second)}));
    }
    return out;
}

bool fuerte(const std::vector<Valor>& candidatos) {
    for (const Valor& c : candidatos)
        if (_puesto(c.buscar("strong"))) return true;
    return false;
}

const Valor& _cabeza(const std::vector<Valor>& candidatos, const Valor& fa) {
    const Valor& primero = candidatos.at(0);
    const auto entrada = [&](const Valor& c) { return fa.es_mapa() ? fa.obtener(c["video_file"].texto_o("")) : Valor(); };
    const Valor cam = entrada(primero).obtener("camera_id");
    if (!cam.es_texto()) return primero;
    // A take the camera split over consecutive files is one speech in its files' group, in whatever order they came:
    // it starts in its camera's earliest file.
    const Valor* mejor = &primero;
    for (const Valor& c : candidatos) {
        const Valor e = entrada(c);
        const Valor a = e.obtener("recording_start_time"), b = entrada(*mejor).obtener("recording_start_time");
        if (e.obtener("camera_id") == cam && a.es_numero() && (!b.es_numero() || a.como_real() < b.como_real()))
            mejor = &c;
    }
    return *mejor;
}

Valor _fila_grupo(Habla& h, const std::string& clave, const std::vector<Valor>& candidatos) {
    Valor archivos = Valor::lista(), vfs_v = Valor::lista();
    std::vector<std::string> vfs;
    for (const Valor& c : candidatos) {
        const std::string vf = c["video_file"].como_texto();
        archivos.agregar(h.idx.obtener(vf));
        vfs_v.agregar(vf);
        vfs.push_back(vf);
    }
    const bool strong = fuerte(candidatos);
    const Valor& primero = candidatos.at(0);
    const Valor& cabeza = _cabeza(candidatos, h.fa);
    const Valor mic = h.mic(candidatos, primero.obtener("mic", "gris"));
    Valor mics = Valor::mapa();
    for (const Valor& c : candidatos) mics.poner(c["video_file"].como_texto(), h.propio(c));
    const Valor* ini = cabeza.buscar("inicio_abs");
    const auto it = h.antes.find(clave);
    const auto [angulos, sin_audio] =
        _angulos(h.plan, vfs, h.idx, it != h.antes.end() ? it->second : std::set<std::string>{}, h.puntos,
                  h.grabaciones(), h.fa);
    // The figures of the whole group, every file's words laid on the event clock: the head file alone holds only
    // its part of a speech its angles or the take's next file go on with.
    // The search wrote them from the words it read, each clip's as its closest microphone heard them (a take's
    // cards show the same): they are counted again here only where the user's No to another speech leaves words out.
    Valor dur = cabeza.obtener("speech_duration", 0), voz = cabeza.obtener("voice_seconds");
    if (vfs.size() > 1) {
        const Valor& trs = h.transcripciones();
        const auto fuera = discursos::negados_fuera(vfs, h.fa, trs, h.ov);
        const Valor gd = cabeza.obtener("grupo_duracion"), gv = cabeza.obtener("grupo_voz");
        if (fuera.empty() && gd.es_numero() && gv.es_numero()) {
            dur = gd;
            voz = gv;
        } else if (const auto g = discursos::discurso_de_grupo(vfs, h.fa, trs, fuera)) {
            dur = herramientas::redondear(g->largo, 1);
            voz = herramientas::redondear(g->voz, 1);
        }
    }
    return Valor::mapa({
        {"id", clave},
        {"archivos", archivos},
        {"vfs", vfs_v},
        {"estado", discursos::estado_grupo(vfs, h.ov, strong)},
        {"strong", strong},
        {"mic", mic},
        {"mics", mics},
        {"inicio", _puesto(ini) ? *ini : Valor(0)},
        {"dur", dur},
        // Its voice beside its span: a toast's pauses are in the one and not in the other.
        {"voz", voz},
        {"miniatura", h.rel(cabeza.obtener("thumbnail"))},
        {"cita", cabeza.obtener("transcript_excerpt", "")},
        {"evidencia", cabeza.obtener("evidencia", Valor::lista())},
        {"potente", config::MOSTRAR_POTENTE ? cabeza.obtener("potente") : Valor()},
        {"angulos", angulos},
        {"sin_audio_s", sin_audio},
    });
}

}  // namespace vion::mesa
