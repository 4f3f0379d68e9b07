// The sections of the table beside its rows: the review list, the speeches, the microphones and the linked audio.
#include <algorithm>
#include <iostream>
#include <system_error>

#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "plan/cutlist.h"
#include "plan/ediciones.h"
#include "review/confianza.h"
#include "review/mesa/interno.h"
#include "analysis/discursos.h"
#include "analysis/relojes.h"
#include "speech/speechpins.h"
#include "speech/voicekit.h"

namespace vion::mesa {

namespace {

bool puesto(const Valor& v, std::string_view k) { return _puesto(v.buscar(k)); }

std::vector<std::string> textos(const Valor& l) {
    std::vector<std::string> out;
    if (l.es_lista())
        for (const Valor& x : l.elementos())
            if (x.es_texto()) out.push_back(x.como_texto());
    return out;
}

// The user's yes or no per file (`files` of speech_overrides.json); none when missing or unreadable.
Valor respuestas(const fs::path& d) {
    const fs::path ruta = d / "speech_overrides.json";
    std::error_code ec;
    if (!fs::exists(ruta, ec)) return Valor::mapa();
    const Valor o = _json(ruta);
    if (!o.es_mapa()) {
        std::cout << "  [Mesa] speech_overrides.json ilegible: sin respuestas" << std::endl;
        return Valor::mapa();
    }
    const Valor files = o.obtener("files");
    return files.es_mapa() ? files : Valor::mapa();
}

}  // namespace

// ---- The review list ----------------------------------------------------------------------------------------

Valor _revisar(const fs::path& d, const Valor& fa, const Valor& plan, const Valor& camaras, const Valor& idx) {
    Valor out = Valor::lista();
    auto aviso = [&](const char* c, const std::string& ruta) {
        out.agregar(Valor::mapa({{"c", c}, {"n", _nombre(ruta)}, {"a", idx.obtener(ruta)}}));
    };
    // A sound file under a video's name is whole: it is said to have no picture, not to be damaged.
    for (const auto& [ruta, e] : fa.entradas())
        if (e.es_mapa() && puesto(e.obtener("metadata"), "ilegible"))
            aviso(puesto(e.obtener("metadata"), "sin_imagen") ? "video_sin_imagen" : "video_ilegible", ruta);
    // A clip that is no longer what the analysis read (replaced, or still being copied when it was read): the next
    // analysis reads it again, and until then no cut is built on it.
    for (const auto& ruta : proyecto::cambiados(fa, false)) aviso("video_cambiado", ruta);
    for (const auto& [ruta, e] : fa.entradas()) {
        if (!e.es_mapa()) continue;
        const Valor meta = e.obtener("metadata");
        if (puesto(meta, "sin_escenas") && !puesto(meta, "ilegible")) aviso("escenas_sin_detectar", ruta);
    }
    for (std::size_t i = 0; i < camaras.tamano(); ++i) {
        const Valor reloj = camaras[i].obtener("reloj");
        if (puesto(reloj, "revisar") && reloj.obtener("metodo") != Valor("manual"))
            out.agregar(Valor::mapa({{"c", "hora_dudosa"}, {"n", camaras[i].obtener("nombre")}, {"cam", static_cast<std::int64_t>(i)}}));
    }
    out.extender(_avisos_angulos(plan, idx));
    // A cut that runs many times its target is said to, with its length.
    if (cutlist::_corte_desmedido(plan))
        out.agregar(Valor::mapa(
            {{"c", "corte_largo"},
             {"n", cutlist::format_duration(plan["metadata"]["estimated_total_duration_seconds"].como_real())}}));
    if (speechpins::rotos(d) > 0) out.agregar(Valor::mapa({{"c", "discursos_ilegibles"}, {"n", "speechpins.json"}}));
    out.extender(_piezas_faltan(speechpins::leer(d), idx));
    // Hand edits kept for clips no folder of the project holds: they apply again once a folder holds them.
    if (const std::int64_t n = ediciones::sin_clip(d); n > 0)
        out.agregar(Valor::mapa({{"c", "ediciones_sin_clip"}, {"n", std::to_string(n)}}));

    std::error_code ec;
    if (!fs::exists(d / soundbench::ARCHIVO_RESULTADOS, ec)) return out;
    const Valor fichas = soundbench::leer_soundbench(d);
    // Two recorders that write the same file names are told apart by their folders, as every screen names them.
    const auto nombres = soundbench::nombres_de_grabaciones(fichas);
    const auto listos_v = soundbench::para_reemplazar(fichas);
    const std::set<std::string> listos(listos_v.begin(), listos_v.end());
    const Valor tl = plan.es_mapa() && plan.obtener("timeline").es_lista() ? plan["timeline"] : Valor::lista();
    const Valor fichas_e = enlaces::con_enlaces(fichas, d);
    const auto usables = soundbench::audios_usables(fichas_e);
    const std::set<std::string> usados = _colocados(tl, usables);
    const soundbench::ConVoz con_voz = !usables.empty() && !tl.vacio() ? soundbench::voz_sin_musica(d) : nullptr;
    const Valor sin_micro = !usables.empty() && !tl.vacio() ? soundbench::planos_sin_micro(tl, fichas_e, con_voz)
                                                            : Valor::mapa();
    // The voice shots each recording lies over, whatever the cut plays there: one that lies over none played at
    // moments the cut holds no speech of.
    const Valor bajo = !usables.empty() && !tl.vacio() ? soundbench::planos_sin_micro(tl, fichas_e, con_voz, false)
                                                       : Valor::mapa();
    const bool vieja = soundbench::_version_medida(d) < 5;
    // The voice clips, read once and only where a clip was left with the camera's sound; `todos` filters nothing.
    // With a cut, only the clips whose speech shots in it keep the camera's sound: where another recording plays a
    // clip this one could not be placed on, nothing keeps the camera.
    const soundbench::ClipsDeVoz todos;
    const soundbench::EnElCorte corte = soundbench::en_el_corte(tl, usables);
    std::optional<soundbench::ClipsDeVoz> voz_leida;
    const auto voz = [&]() -> const soundbench::ClipsDeVoz& {
        if (!voz_leida) {
            voz_leida = soundbench::clips_de_voz(d);
            if (!tl.vacio()) {
                std::set<std::string> con_camara;
                for (const std::string& clip : soundbench::clips_con_camara(tl, corte))
                    if (!*voz_leida || (*voz_leida)->count(clip)) con_camara.insert(clip);
                voz_leida = con_camara;
            }
        }
        return *voz_leida;
    };
    std::map<std::string, std::vector<std::string>> copias;
    std::vector<std::string> orden;
    for (const auto& [ruta, f] : fichas.entradas()) {
        orden.push_back(ruta);
        const Valor de = f.obtener("duplicado_de");
        if (de.verdad() && de.es_texto()) copias[de.como_texto()].push_back(ruta);
    }
    std::sort(orden.begin(), orden.end());
    for (const auto& r : orden) {
        const Valor f = fichas[r];
        if (puesto(f, "duplicado_de")) continue;
        if (soundbench::es_muy_corta(f)) {
            out.agregar(Valor::mapa({{"c", "mic_corto"}, {"n", nombres.at(r)}}));
            continue;
        }
        // A file that cannot be read at all is said as such, as an unreadable video is.
        if (soundbench::es_ilegible(f)) {
            out.agregar(Valor::mapa({{"c", "video_ilegible"}, {"n", nombres.at(r)}}));
            continue;
        }
        if (f.obtener("clase") != Valor(soundbench::CLASE_VOZ)) {
            out.agregar(Valor::mapa({{"c", "mic_sin_voz"}, {"n", nombres.at(r)}}));
            continue;
        }
        if (f.obtener("copia_fallo") == Valor("sin_espacio")) {
            out.agregar(Valor::mapa({{"c", "mic_sin_espacio"}, {"n", nombres.at(r)}}));
            continue;
        }
        if (f.obtener("copia_fallo").verdad()) {
            out.agregar(Valor::mapa({{"c", "mic_copia_fallida"}, {"n", nombres.at(r)}, {"detalle", f.obtener("copia_fallo")}}));
            continue;
        }
        std::vector<std::int64_t> ix;
        const Valor l = sin_micro.obtener(r);
        if (l.es_lista())
            for (const Valor& i : l.elementos()) ix.push_back(i.como_entero());
        if (!ix.empty()) {
            Valor e = _aviso_sin_micro(r, f, ix, tl, idx, soundbench::quedan_con_camara(f).empty() ? todos : voz());
            e.poner("n", nombres.at(r));
            if (vieja && soundbench::por_posicion(f)) e.poner("c", "mic_volver_a_analizar");
            out.agregar(e);
            continue;
        }
        if (listos.count(r) || !soundbench::clips_sincronizados(f).vacio()) {
            // Placed only on its clips measured one by one: the notice the summary and the clocks panel point to.
            if (soundbench::veredicto_de_archivo(f) == "por_clip") {
                const Valor sinc = f.obtener("sincronia");
                out.agregar(Valor::mapa({{"c", "mic_por_clip"},
                                         {"n", nombres.at(r)},
                                         {"detalle", puesto(sinc, "motivo") ? sinc["motivo"] : Valor("")}}));
            }
            // Only the clips that are voice clips now: one measured while it was part of a speech marked by hand,
            // since unmarked, is no speech shot the recording failed.
            if (!soundbench::quedan_con_camara(f).empty() && !soundbench::quedan_con_camara(f, voz()).empty()) {
                Valor e = _aviso_sin_micro(r, f, {}, tl, idx, voz());
                e.poner("n", nombres.at(r));
                out.agregar(e);
            }
            if (!tl.vacio() && _sin_usar(r, copias[r], fichas, usados) && !bajo.contiene(r))
                out.agregar(Valor::mapa({{"c", "mic_sin_usar"}, {"n", nombres.at(r)}}));
            continue;
        }
        const Valor sinc = f.obtener("sincronia"), ancla = f.obtener("anclaje");
        Valor detalle = "";
        if (puesto(sinc, "motivo"))
            detalle = sinc["motivo"];
        else if (puesto(ancla, "motivo"))
            detalle = ancla["motivo"];
        out.agregar(Valor::mapa({{"c", soundbench::codigo_revisar(f)}, {"n", nombres.at(r)}, {"detalle", detalle}}));
    }
    // A recorder whose row in the trust report asks for a look is something to review here too: what no notice
    // above says of it (its pieces off the picture, placed by the clocks alone, audio lost) gets a notice of its
    // own, and one the notices above left unsaid the notice of its reason, so that the report's count, this list
    // and the row agree.
    std::map<std::string, std::set<std::string>> dichos;
    for (const Valor& e : out.elementos())
        if (e.obtener("n").es_texto()) dichos[e["n"].como_texto()].insert(e.obtener("c").texto_o(""));
    static const std::pair<std::string_view, std::string_view> PROPIOS[] = {
        {"corrido", "mic_corrido"}, {"por_reloj", "mic_por_reloj"}, {"saltos", "mic_saltos"}};
    static const std::pair<std::string_view, std::string_view> DE_OTROS[] = {
        {"aproximado", "mic_por_clip"}, {"queda_camara", "mic_plano_sin_medir"}, {"sin_usar", "mic_sin_usar"}};
    for (const auto& [nombre, porque] : confianza::microfonos_a_mirar(d, plan)) {
        // By a reference of its own: a lambda cannot capture a structured binding under clang 14.
        const std::vector<std::string>& razones = porque;
        const auto hay = [&razones](std::string_view que) {
            return std::find(razones.begin(), razones.end(), que) != razones.end();
        };
        std::set<std::string>& suyos = dichos[nombre];
        // A notice of the audio it lost inside a speech shot already says that it lost audio.
        if (suyos.count("mic_plano_reanalizar")) suyos.insert("mic_saltos");
        for (const auto& [que, codigo] : PROPIOS)
            if (hay(que) && suyos.insert(std::string(codigo)).second)
                out.agregar(Valor::mapa({{"c", Valor(codigo)}, {"n", nombre}}));
        if (!suyos.empty()) continue;
        for (const auto& [que, codigo] : DE_OTROS)
            if (hay(que)) {
                out.agregar(Valor::mapa({{"c", Valor(codigo)}, {"n", nombre}}));
                break;
            }
    }
    return out;
}

// ---- Speeches -----------------------------------------------------------------------------------------------

std::string _cita_manual(const std::vector<std::string>& vfs, const Valor& transcripciones) {
    std::string cita;
    if (!transcripciones.es_mapa()) return cita;
    for (const auto& v : vfs) {
        const Valor t = transcripciones.obtener(v);
        const Valor segs = t.es_mapa() ? t.obtener("segments") : Valor();
        for (const Valor& s : segs.es_lista() ? segs.elementos() : herramientas::Lista{}) {
            std::string x = s.es_mapa() ? s.obtener("text").texto_o("") : "";
            const auto a = x.find_first_not_of(" \t\n");
            if (a == std::string::npos) continue;
            x = x.substr(a, x.find_last_not_of(" \t\n") - a + 1);
            if (!cita.empty()) cita += ' ';
            cita += x;
            if (cita.size() >= CITA_MANUAL) break;
        }
        if (cita.size() >= CITA_MANUAL) break;
    }
    if (cita.size() <= CITA_MANUAL) return cita;
    // Cut at the last word boundary before the limit, never inside a character of several bytes.
    std::size_t corte = cita.rfind(' ', CITA_MANUAL);
    if (corte == std::string::npos || corte == 0) {
        corte = CITA_MANUAL;
        while (corte > 0 && (static_cast<unsigned char>(cita[corte]) & 0xC0) == 0x80) --corte;
    }
    return cita.substr(0, corte) + "…";
}

Valor _filas_manuales(const Valor& registros, const Valor& idx, const Valor& plan, const Valor& fa,
                      const std::map<std::string, std::set<std::string>>& antes, const Valor& fichas,
                      const Valor& transcripciones, const Valor& puntos) {
    Valor out = Valor::lista();
    if (!registros.es_lista()) return out;
    const auto grabaciones = soundbench::nombres_de_grabaciones(fichas);
    std::set<std::string> puestos;
    if (plan.es_mapa() && plan.obtener("timeline").es_lista())
        for (const Valor& x : plan["timeline"].elementos())
            if (puesto(x, "soundbench")) puestos.insert(x["video_file"].como_texto());
    const bool medidos = fichas.es_mapa() && !fichas.vacio();
    for (const Valor& reg : registros.elementos()) {
        std::vector<std::string> vfs;
        Valor archivos = Valor::lista(), vfs_v = Valor::lista(), piezas = Valor::lista();
        const Valor ps = reg.obtener("piezas");
        for (const Valor& p : ps.es_lista() ? ps.elementos() : herramientas::Lista{}) {
            const std::string v = p["video_file"].como_texto();
            const bool en_tabla = idx.contiene(v);
            std::error_code ec;
            Valor pieza = Valor::mapa({{"a", idx.obtener(v)},
                                       {"v", v},
                                       {"n", _nombre(v)},
                                       {"por", p.obtener("por", "usuario")},
                                       {"regla", p.obtener("regla")},
                                       {"hueco_s", p.obtener("hueco_s")}});
            if (p.obtener("antes") == Valor(true)) pieza.poner("antes", true);
            pieza.poner("falta", !en_tabla || !fs::exists(v, ec));
            pieza.poner("mic", puestos.count(v) > 0);
            piezas.agregar(pieza);
            if (!en_tabla) continue;
            vfs.push_back(v);
            vfs_v.agregar(v);
            archivos.agregar(idx[v]);
        }
        // What the cut plays over the marked pieces decides their colour, as it does for a found speech.
        const Valor tl = plan.es_mapa() ? plan.obtener("timeline") : Valor();
        Valor mics = Valor::mapa();
        for (const auto& v : vfs)
            mics.poner(v, medidos ? discursos::_mic({v}, fa, fichas, Valor::mapa(), tl) : puestos.count(v) ? "verde" : "gris");
        const std::string mic = medidos && !vfs.empty() ? discursos::_mic(vfs, fa, fichas, Valor::mapa(), tl) : "gris";
        const std::string id = reg.obtener("id").texto_o("");
        const auto it = antes.find(id);
        const auto [angulos, sin_audio] =
            _angulos(plan, vfs, idx, it != antes.end() ? it->second : std::set<std::string>{}, puntos, grabaciones, fa);
        out.agregar(Valor::mapa({{"id", reg.obtener("id")},
                                 {"manual", true},
                                 {"estado", "si"},
                                 {"strong", true},
                                 {"archivos", archivos},
                                 {"vfs", vfs_v},
                                 {"piezas", piezas},
                                 {"mics", mics},
                                 {"mic", mic},
                                 {"inicio", _inicio_manual(vfs, fa)},
                                 {"dur", _dur_manual(vfs, fa)},
                                 {"miniatura", Valor()},
                                 {"cita", _cita_manual(vfs, transcripciones)},
                                 {"evidencia", Valor::lista()},
                                 {"potente", Valor()},
                                 {"angulos", angulos},
                                 {"sin_audio_s", sin_audio}}));
    }
    return out;
}

Valor _manuales(const fs::path& d, const Valor& idx, const Valor& plan, const Valor& fa,
                const std::map<std::string, std::set<std::string>>& antes) {
    const Valor registros = speechpins::leer(d);
    if (!registros.es_lista() || registros.vacio()) return Valor::lista();
    const Valor puntos = _puntos_por_archivo(fa, relojes::leer_resultado(d));
    std::error_code ec;
    const Valor fichas =
        fs::exists(d / soundbench::ARCHIVO_RESULTADOS, ec) ? soundbench::leer_soundbench(d) : Valor::mapa();
    // What its files say is the row's quote, as a found speech shows its transcript's excerpt.
    const Valor transcripciones = _json(d / "transcripts.json", Valor::mapa());
    return _filas_manuales(registros, idx, plan, fa, antes, enlaces::con_enlaces(fichas, d), transcripciones, puntos);
}

std::map<std::string, std::set<std::string>> _memoria_angulos(const fs::path& d) {
    std::map<std::string, std::set<std::string>> antes;
    // Only its speeches: the rest of the last table (a row per file) is not needed here.
    const Valor previa = herramientas::leer_json_miembros_o(d / ARCHIVO, {"discursos"});
    const Valor filas = previa.es_mapa() ? previa.obtener("discursos") : Valor();
    if (!filas.es_lista()) return antes;
    for (const Valor& f : filas.elementos()) {
        if (!f.es_mapa() || !f.obtener("id").es_texto()) continue;  // a row without id has no memory
        auto& ids = antes[f["id"].como_texto()];
        const Valor angulos = f.obtener("angulos");
        if (angulos.es_lista())
            for (const Valor& a : angulos.elementos())
                for (const auto& id : textos(a.obtener("ids"))) ids.insert(id);
    }
    return antes;
}

bool _discursos_buscados(const fs::path& d, const Valor& p) {
    // The same defaults the analysis reads them with: an absent answer is a yes.
    if (!p.obtener("transcribir", true).verdad() || !p.obtener("discursos", true).verdad()) return false;
    std::error_code ec;
    return fs::is_regular_file(d / "speech_candidates.json", ec);
}

Valor _discursos_sin_reconocedor(const fs::path& d, const Valor& p) {
    if (!_discursos_buscados(d, p)) return Valor();
    if (!voicekit::sin_reconocedor(_json(d / "transcripts.json", Valor::mapa()))) return Valor();
    return Valor(p.obtener("idioma", "es").texto_o("es"));
}

Valor _discursos(const fs::path& d, const Valor& idx, const Valor& plan, const Valor& fa_dado) {
    Habla h;
    h.d = d;
    h.idx = idx;
    h.plan = plan;
    h.fa = fa_dado.es_nulo() ? _json(d / "footage_analysis.json", Valor::mapa()) : fa_dado;
    if (!h.fa.es_mapa()) h.fa = Valor::mapa();
    h.antes = _memoria_angulos(d);
    h.puntos = _puntos_por_archivo(h.fa, relojes::leer_resultado(d));
    Valor manuales = _manuales(d, idx, plan, h.fa, h.antes);
    Valor candidatos;
    try {
        candidatos = discursos::leer_candidatos(d);
    } catch (const std::invalid_argument& e) {
        std::cout << "  [Mesa] speech_candidates.json ilegible, sin discursos detectados: " << e.what() << std::endl;
    }
    if (!candidatos.es_lista() || candidatos.vacio()) return manuales;
    h.ov = respuestas(d);
    // A take that runs on into a speech answered No is shown as long as its own speech.
    if (h.ov.es_mapa() && std::any_of(h.ov.entradas().begin(), h.ov.entradas().end(),
                                      [](const auto& e) { return e.second == Valor(false); }))
        candidatos = discursos::sin_lo_negado(candidatos, h.fa, h.transcripciones(), h.ov);
    std::set<std::string> marcados;
    for (const Valor& f : manuales.elementos())
        for (const auto& v : textos(f.obtener("vfs"))) marcados.insert(v);
    std::vector<std::string> orden;
    std::map<std::string, std::vector<Valor>> grupos;
    for (const Valor& c : candidatos.elementos()) {
        const Valor vf = c.obtener("video_file");
        if (!vf.es_texto() || !idx.contiene(vf.como_texto()) || marcados.count(vf.como_texto())) continue;
        const std::string g = herramientas::clave_de(c.obtener("grupo"));
        if (!grupos.count(g)) orden.push_back(g);
        grupos[g].push_back(c);
    }
    // A found speech whose block holds a file marked by hand as an angle is that marked speech: the cut plays them
    // as one block, so the table shows one row of it, the user's.
    std::set<std::int64_t> marcados_a;
    for (const Valor& f : manuales.elementos())
        if (const Valor a = f.obtener("archivos"); a.es_lista())
            for (const Valor& x : a.elementos())
                if (x.es_entero()) marcados_a.insert(x.como_entero());
    std::vector<Valor> filas;
    for (const auto& g : orden) {
        Valor fila = _fila_grupo(h, g, grupos[g]);
        bool del_usuario = false;
        if (const Valor angulos = fila.obtener("angulos"); angulos.es_lista())
            for (const Valor& an : angulos.elementos())
                del_usuario |= an.obtener("a").es_entero() && marcados_a.count(an.obtener("a").como_entero()) > 0;
        if (!del_usuario) filas.push_back(std::move(fila));
    }
    for (const Valor& f : manuales.elementos()) filas.push_back(f);
    std::stable_sort(filas.begin(), filas.end(), [](const Valor& a, const Valor& b) {
        return a["inicio"].numero_o(0.0) < b["inicio"].numero_o(0.0);
    });
    return Valor(herramientas::Lista(filas.begin(), filas.end()));
}

// ---- Microphones and linked audio ---------------------------------------------------------------------------

Valor _mic(const fs::path& d) {
    try {
        const Valor doc = herramientas::json_leer(plataforma::leer_texto(d / soundbench::ARCHIVO_RESULTADOS));
        const Valor archivos = doc.obtener("archivos", Valor::mapa());
        const Valor& carpeta = doc["carpeta_audio"];
        std::map<std::string, std::vector<std::pair<std::string, Valor>>> aparatos;
        for (const auto& [ruta, f] : archivos.entradas()) {
            const Valor anclaje = f.obtener("anclaje");
            if (!anclaje.es_nulo() && !anclaje.es_mapa()) throw std::invalid_argument("anclaje");
            const Valor aparato = anclaje.obtener("aparato");
            aparatos[aparato.verdad() ? herramientas::str(aparato) : fs::path(ruta).parent_path().filename().string()]
                .emplace_back(ruta, f);
        }
        Valor lista = Valor::lista(), relojes = Valor::lista();
        for (const auto& [a, suyos] : aparatos) {
            lista.agregar(a);
            Valor r = Valor::mapa({{"aparato", a}});
            r.actualizar(soundbench::reloj_de_aparato(suyos));
            relojes.agregar(r);
        }
        return Valor::mapa({{"carpeta", carpeta},
                            {"n", static_cast<std::int64_t>(archivos.tamano())},
                            {"aparatos", lista},
                            {"relojes", relojes}});
    } catch (const std::exception&) {
        return Valor();
    }
}

std::tuple<Valor, Valor, std::set<std::string>> _enlazados(const fs::path& d, const Valor& idx, Valor& discursos,
                                                           const Valor& plan, const Valor& fa) {
    Valor filas = Valor::lista(), extra = Valor::lista();
    std::set<std::string> suyos;
    std::vector<Valor> enlaces;
    const Valor todos = enlaces::leer(d);
    for (const Valor& e : todos.elementos())
        if (idx.contiene(e["clip"].como_texto())) enlaces.push_back(e);
    if (enlaces.empty()) return {filas, extra, suyos};
    const Valor tl = plan.es_mapa() && plan.obtener("timeline").es_lista() ? plan["timeline"] : Valor::lista();
    const Valor fichas = enlaces::con_enlaces(soundbench::leer_soundbench(d), d);
    // The whole linked clip, also when the cut uses a piece of it: the link places the recording on the clip, so
    // the viewer hears it over the clip's other stretches too, not only over the pieces the cut took.
    for (const Valor& e : enlaces) {
        const std::string clip = e["clip"].como_texto();
        const Valor entrada = fa.obtener(clip);
        const Valor dur = entrada.obtener("metadata").obtener("duration_seconds");
        Valor plano = Valor::mapa({{"video_file", clip},
                                   {"start", 0.0},
                                   {"end", dur.es_numero() ? dur.como_real() : 0.0},
                                   {"absolute_start", entrada.obtener("recording_start_time")},
                                   {"is_speech", true}});
        const auto reemplazos = soundbench::reemplazos_de_audio(Valor::lista({plano}), fichas);
        if (auto it = reemplazos.find(0); it != reemplazos.end() && it->second.verdad()) {
            plano.poner("soundbench", it->second);
            extra.agregar(plano);
        }
    }
    std::set<std::string> puestos;
    for (const Valor* l : std::initializer_list<const Valor*>{&tl, &extra})
        for (const Valor& x : l->elementos())
            if (puesto(x, "soundbench")) puestos.insert(x["video_file"].como_texto());
    for (const Valor& e : enlaces)
        if (puestos.count(e["clip"].como_texto())) suyos.insert(e["clip"].como_texto());
    for (Valor& fila : discursos.elementos()) {
        for (const auto& v : textos(fila.obtener("vfs")))
            if (suyos.count(v)) {
                if (!fila.obtener("mics").es_mapa()) fila.poner("mics", Valor::mapa());
                fila["mics"].poner(v, "verde");
            }
        const Valor piezas = fila.obtener("piezas");
        if (piezas.es_lista())
            for (Valor p : piezas.elementos())
                if (!puesto(p, "mic")) p.poner("mic", suyos.count(p.obtener("v").texto_o("")) > 0);
        _mic_enlazado(fila);
    }
    for (const Valor& e : enlaces)
        filas.agregar(Valor::mapa({{"a", idx[e["clip"].como_texto()]}, {"modo", e.obtener("modo", "auto")}, {"ruta", e["audio"]}}));
    return {filas, extra, suyos};
}

Valor _microfonos(const Valor& plan, const Valor& idx, const Valor& discursos, const Valor& extra,
                  const std::set<std::string>& suyos) {
    std::set<std::string> verdes(suyos.begin(), suyos.end());
    for (const Valor& f : discursos.elementos()) {
        const Valor mics = f.obtener("mics");
        if (mics.es_mapa())
            for (const auto& [v, c] : mics.entradas())
                if (c == Valor("verde")) verdes.insert(v);
    }
    std::vector<Valor> entradas;
    if (plan.es_mapa() && plan.obtener("timeline").es_lista())
        for (const Valor& x : plan["timeline"].elementos()) entradas.push_back(x);
    // An angle, or a file that continues its main shot's take on the base track: it sounds as the block's head.
    const auto apilado = [](const Valor& x) { return puesto(x, "track") || x.obtener("stack_ref").es_texto(); };
    // One microphone serves a whole block: a speech marked by hand in a close-up stacked over another camera's shot
    // is green by its own file, and the block's head carries the placement the timeline plays.
    std::set<std::string> cabezas;
    for (const Valor& x : entradas)
        if (x.obtener("stack_ref").es_texto() && verdes.count(x["video_file"].como_texto()))
            cabezas.insert(x["stack_ref"].como_texto());
    verdes.insert(cabezas.begin(), cabezas.end());
    if (extra.es_lista())
        for (const Valor& x : extra.elementos()) entradas.push_back(x);
    // An angle stands over the cut's own shot of its file: a linked clip's whole-clip shot only serves a file the
    // cut has no shot of.
    std::map<std::string, Valor> v1;
    const std::size_t del_plan = entradas.size() - (extra.es_lista() ? extra.tamano() : 0);
    for (std::size_t k = 0; k < entradas.size(); ++k) {
        const Valor& x = entradas[k];
        if (apilado(x)) continue;
        if (k < del_plan)
            v1[x["video_file"].como_texto()] = x;
        else
            v1.emplace(x["video_file"].como_texto(), x);
    }
    auto num = [](const Valor& x, std::string_view k) { return x.obtener(k).numero_o(0.0); };
    Valor out = Valor::lista();
    for (const Valor& c : entradas) {
        Valor m;
        if (!apilado(c)) {
            m = c;
        } else if (auto it = v1.find(c.obtener("stack_ref").texto_o("")); it != v1.end()) {
            m = it->second;
        }
        if (m.es_nulo() || !puesto(m, "soundbench")) continue;
        const std::string vf = c["video_file"].como_texto();
        if (!verdes.count(m["video_file"].como_texto()) || !idx.contiene(vf)) continue;
        const double k = m.mismo(c) ? 0.0
                                    : (m["start"].como_real() - c["start"].como_real()) +
                                          num(c, "timeline_start_delta_s") - num(m, "block_lead_s");
        const Valor r = m["soundbench"];
        std::vector<Valor> piezas{r};
        const Valor siguen = r.obtener("siguen");
        if (siguen.es_lista())
            for (const Valor& q : siguen.elementos()) piezas.push_back(q);
        for (const Valor& q : piezas) {
            if (!_pieza_usable(q)) continue;
            const double i0 = m["start"].como_real() + num(q, "desde");
            const double i = std::max(i0 - k, c["start"].como_real());
            const double f = std::min(i0 + q["duracion"].como_real() - k, c["end"].como_real());
            if (!(f > i)) continue;
            out.agregar(Valor::mapa({{"a", idx[vf]},
                                     {"i", herramientas::redondear(i, 6)},
                                     {"f", herramientas::redondear(f, 6)},
                                     {"ruta", q.obtener("archivo")},
                                     {"o", herramientas::redondear(q["inicio_en_archivo"].como_real() - i0 + k, 6)}}));
        }
    }
    return out;
}

}  // namespace vion::mesa
