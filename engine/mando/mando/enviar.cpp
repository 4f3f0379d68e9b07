// The send command and the pieces every leg shares: the option check, the send label, the names of an XML's
// sequences and the send record.
#include <pugixml.hpp>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <set>

#include "audio/soundbench.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "core/trabajo.h"
#include "export/lumaport.h"
#include "export/sequencer.h"
#include "mando/mando.h"
#include "mando/mando/interno.h"
#include "plan/cutlist.h"
#include "plan/rescates.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

// No cut to send. When the last build ran and put nothing in its cut, the refusal says why, rather than asking for
// the build that just ran.
[[noreturn]] void _sin_corte(const std::string& d) {
    const Valor plan = proyecto::plan_valido(d);
    if (!plan.es_nulo() && plan["timeline"].vacio()) {
        const Valor vacio = cutlist::por_que_vacio(
            plan, proyecto::leer_registro_o(d, "footage_analysis.json").value_or(Valor()));
        if (!vacio.es_nulo()) {
            Valor datos = vacio.copia();
            datos.borrar("codigo");
            throw eventos::ErrorMotor(vacio["codigo"].como_texto(), datos);
        }
    }
    throw eventos::ErrorMotor("sin_corte");
}

// The rescues in the cut: [video_file, start, end] of every entry set "dentro", in file order. An entry without a
// state counts as "dentro", as the plan builder and the count of unsent rescues read it.
Valor rescates_dentro(const std::string& d) {
    Valor ahora = Valor::lista();
    const Valor guardados = rescates::leer(d);
    for (const Valor& r : guardados.elementos()) {
        const Valor* estado = r.buscar("estado");
        if (estado && !(estado->es_texto() && estado->como_texto() == "dentro")) continue;
        ahora.agregar(Valor::lista({r.obtener("video_file"), r.obtener("start"), r.obtener("end")}));
    }
    return ahora;
}

// The rescues the last recorded send carried; nothing when there was none or the record does not read as a list.
Valor rescates_del_ultimo_envio(const std::string& d) {
    const Valor registro = herramientas::leer_json_o(fs::path(d) / "envios.json");
    if (!registro.es_lista() || registro.vacio()) return Valor::lista();
    const Valor ultimo = registro.elementos().back();
    const Valor r = ultimo.es_mapa() ? ultimo.obtener("rescates") : Valor();
    return r.es_lista() ? r : Valor::lista();
}

// A link, a FIFO or a folder where the send record's lock goes is the project's damage: said before anything is
// written, so the cut never reaches the editor's mailbox first. Nothing is created here, so that a refusal that
// follows still leaves the folder as it was.
void revisar_cerrojo_envios(const std::string& d) {
    try {
        ::close(plataforma::abrir_lectura_propia(d, "envios.json.lock"));
    } catch (const fs::filesystem_error& e) {
        if (e.code() != std::errc::no_such_file_or_directory) throw;
    }
}

double espera_de(const Linea& args) {
    double s = 10.0;
    if (const ValorLinea* v = args.campo("espera")) {
        if (const auto* x = std::get_if<double>(v)) s = *x;
        if (const auto* n = std::get_if<std::int64_t>(v)) s = static_cast<double>(*n);
    }
    // NaN waits not at all; an endless wait is held to a finite deadline the clock can hold.
    if (!(s > 0.0)) return 0.0;
    return std::min(s, 1e9);
}

}  // namespace

OpcionesEnvio _opciones_envio(const Linea& args) {
    OpcionesEnvio o;
    // The preview is of the whole send's timeline, never of the added pieces.
    if (args.bandera("previsto") && args.bandera("solo_sumados")) throw eventos::ErrorMotor("secuencias_invalidas");
    if (const auto t = args.texto("secuencias")) {
        std::set<std::string> s;
        std::size_t i = 0;
        while (true) {
            const std::size_t j = t->find(',', i);
            s.insert(herramientas::recortar(std::string_view(*t).substr(i, j == std::string::npos ? std::string::npos : j - i)));
            if (j == std::string::npos) break;
            i = j + 1;
        }
        static const std::set<std::string> validas = {"seleccionados", "rechazados", "completa", "cambios"};
        const bool ajena = std::any_of(s.begin(), s.end(), [](const std::string& x) { return !validas.count(x); });
        if (ajena || args.bandera("solo_sumados")) throw eventos::ErrorMotor("secuencias_invalidas");
        o.secuencias = std::move(s);
    }
    if (const auto t = args.texto("fps")) {
        const std::optional<double> x = herramientas::a_real(*t);
        // NaN fails the range as well.
        if (!x || !(*x > 0.0 && *x < 1000.0)) throw eventos::ErrorMotor("fps_invalido");
        o.fps = *x;
    }
    return o;
}

std::string etiqueta_envio(const std::string& nombre, bool sumados) {
    std::string n = nombre;
    std::replace(n.begin(), n.end(), '/', '-');
    std::replace(n.begin(), n.end(), ':', '-');
    return "Corvelle · " + n + (sumados ? " · sumados" : "");
}

std::vector<std::string> _nombres_en_xml(const std::string& xml) {
    std::vector<std::string> r;
    pugi::xml_document doc;
    if (!doc.load_file(xml.c_str())) return r;
    for (const pugi::xpath_node& x : doc.select_nodes("//sequence")) {
        const std::string n = x.node().child("name").text().get();
        if (!n.empty()) r.push_back(n);
    }
    return r;
}

void registrar_envio(const std::string& d, const Valor& entrada) {
    const fs::path ruta = fs::path(d) / "envios.json";
    // Under the lock the record is read again, so that a change another process made meanwhile stays.
    plataforma::Bloqueo cerrojo = plataforma::bloquear_archivo(fs::path(d) / "envios.json.lock");
    bool ilegible = false;
    std::optional<Valor> leido = herramientas::leer_json(ruta, &ilegible);
    Valor lista = Valor::lista();
    if (leido && leido->es_lista()) {
        lista = *leido;
    } else if (ilegible || leido) {
        // Nothing the user made is lost to a bad file: it is kept aside before the one-entry list replaces it.
        herramientas::apartar_ilegible(ruta);
    }
    lista.agregar(entrada);
    herramientas::OpcionesJson sin_escapes;
    sin_escapes.ensure_ascii = false;
    herramientas::escribir_json(ruta, lista, sin_escapes);
}

void cmd_enviar(const Linea& args) {
    const std::string d = _proyecto(args);
    const OpcionesEnvio opciones = _opciones_envio(args);
    // A word for no editor at all (a typing slip, "Premiere") would end as a send that sent nothing.
    const std::string editor = args.texto("editor").value_or("premiere");
    if (editor != "premiere" && editor != "resolve" && editor != "otro")
        throw eventos::ErrorMotor("editor_invalido", Valor::mapa({{"editor", editor}}));
    const std::string timeline_xml = (fs::path(d) / "timeline.xml").string();
    if (!fs::exists(timeline_xml)) _sin_corte(d);
    const bool previsto = args.bandera("previsto");
    // A hand edit the cut does not hold (the build that follows it never ran, or was killed, or a record it cannot
    // read), or a timeline.xml that is not the plan's (a build killed between the two): sending it would hand the
    // editor what the user undid. A preview only shows, and says nothing of it.
    if (!previsto) {
        _exigir_decisiones(d);
        Valor archivos = Valor::lista();
        for (const auto& n : proyecto::decisiones_sin_armar(d))
            if (n != "timeline_music.xml") archivos.agregar(n);  // not what a send hands over
        if (!archivos.vacio()) {
            // A build that could not save its plan left the cut's files from two builds: that is the cause to
            // name, not a hand edit.
            const Valor t = proyecto::leer(d).obtener("trabajo");
            const std::string codigo = t.obtener("error").obtener("codigo").texto_o("");
            if (t.obtener("comando") == Valor("armar") && t.obtener("estado") == Valor("error") &&
                (codigo == "escritura_fallida" || codigo == "sin_espacio"))
                throw eventos::ErrorMotor("corte_sin_guardar", Valor::mapa({{"archivos", archivos}}));
            throw eventos::ErrorMotor("corte_vencido", Valor::mapa({{"archivos", archivos}}));
        }
    }
    // Nor is a cut whose clips are no longer what it was built from (another clip under the name, a copy that was
    // still growing): its items would fall on other footage, or past the file's end.
    if (!previsto) {
        std::vector<std::string> cambiaron;
        if (const auto fa = proyecto::leer_registro_o(d, "footage_analysis.json")) {
            std::set<std::string> del_corte;
            const Valor timeline = herramientas::leer_json_o(fs::path(d) / "edit_plan.json").obtener("timeline");
            if (timeline.es_lista())
                for (const Valor& x : timeline.elementos())
                    if (x.es_mapa() && x.obtener("video_file").es_texto()) del_corte.insert(x["video_file"].como_texto());
            Valor usados = Valor::mapa();
            for (const auto& [r, e] : fa->entradas())
                if (del_corte.count(r)) usados.poner(r, e);
            cambiaron = proyecto::cambiados(usados, true);
        }
        if (!cambiaron.empty()) throw proyecto::medios_cambiados(cambiaron);
    }
    if (editor == "otro") {
        eventos::emitir("resultado", Valor::mapa({{"xml", timeline_xml}, {"editor", editor}, {"importado", false}}));
        return;
    }
    // A cut whose footage is not there (a card or drive unplugged, a folder moved) still goes when asked (the page's
    // "Export anyway"), but never in silence: the editor gets those cameras' clips offline, and their pieces out of
    // the cut, which the writer takes only from files that are there, are not in the rejected sequences. Said by
    // camera, on the channel and in the log. Naming the XML that is already there (above) hands nothing over.
    if (!previsto) {
        const Valor registro = proyecto::leer(d);
        if (const auto faltan = proyecto::faltantes(registro); !faltan.empty()) {
            const Valor datos = _desconectado(registro, faltan).datos;
            const Valor mensaje = eventos::_mensaje("envio_sin_material", datos);
            std::cout << "  [Envío] " << herramientas::para_registro(mensaje["es"].texto_o("")) << std::endl;
            eventos::Campos campos;
            for (const auto& [k, v] : datos.entradas()) campos.push_back({k, v});
            campos.push_back({"mensaje", mensaje});
            eventos::aviso("envio_sin_material", campos);
        }
    }
    // Resolve missing is said before anything, a send timeline included, is written; a preview writes nothing.
    if (!previsto && editor == "resolve" && !lumaport::app()) throw eventos::ErrorMotor("resolve_no_instalado");

    if (!previsto) revisar_cerrojo_envios(d);

    // The names the editor gets follow the language the application shows now, not the one of the last build:
    // a send records it as a build does (a preview only reads).
    const std::optional<std::string> interfaz = args.texto("interfaz");
    if (interfaz && !previsto) proyecto::anotar(d, Valor::mapa({{"interfaz", *interfaz}}));
    Valor p = proyecto::leer(d);
    if (interfaz) p.poner("interfaz", *interfaz);
    const std::string nombre = p.obtener("nombre").texto_o("");
    Valor plan = Valor::mapa();
    if (fs::exists(fs::path(d) / "edit_plan.json")) {
        plan = proyecto::plan_valido(d);
        if (plan.es_nulo()) throw eventos::ErrorMotor("sin_corte");
    }
    const std::int64_t run = plan.obtener("run", Valor(1)).entero_o(1);
    const std::string idioma = p.obtener("interfaz", Valor("es")).texto_o("es");
    const std::string pista = editor == "resolve" ? "resolve" : "";
    const bool sumados = args.bandera("solo_sumados");
    const bool propio = opciones.secuencias || opciones.fps || !plan.obtener("timeline").vacio();
    const std::set<std::string> pedidas =
        opciones.secuencias.value_or(std::set<std::string>{std::string(sequencer::SEC_RECHAZADOS),
                                                           std::string(sequencer::SEC_SELECCIONADOS)});
    if (previsto) {
        // What this send would write, read from the same document: the dialog lists these names and lengths.
        const auto lista = propio ? _envio_previsto(d, p, plan, pedidas, opciones.fps, pista)
                                  : sequencer::secuencias_del_xml(plataforma::leer_texto(timeline_xml), run, idioma);
        Valor secuencias = Valor::lista();
        for (const auto& s : lista)
            secuencias.agregar(Valor::mapa({{"eleccion", s.eleccion},
                                            {"nombre", s.nombre},
                                            {"cuadros", s.cuadros},
                                            {"fps", s.fps},
                                            {"segundos", s.segundos()}}));
        Valor respuesta = Valor::mapa({{"previstas", secuencias}, {"run", run}});
        // The rate the cut was built on: the dialog recommends it, whatever rate this preview was asked at.
        double corte = 0.0;
        try {
            corte = _fps_del_corte(plan, proyecto::leer_registro_o(d, "footage_analysis.json").value_or(Valor::mapa()));
        } catch (const std::invalid_argument&) {
        }
        if (corte > 0.0) respuesta.poner("fps_corte", corte);
        eventos::emitir("resultado", respuesta);
        return;
    }
    const std::string pid = nuevo_pid();
    const Valor ahora = rescates_dentro(d);

    std::string xml, secuencia;
    std::vector<std::string> nombres;
    if (sumados) {
        const auto hecho = _xml_sumados(d, p, plan, ahora, rescates_del_ultimo_envio(d), pista);
        if (!hecho) {
            eventos::emitir("resultado", Valor::mapa({{"xml", timeline_xml},
                                                      {"editor", editor},
                                                      {"importado", false},
                                                      {"detalle", "nada_nuevo"}}));
            return;
        }
        xml = *hecho;
        secuencia = sequencer::nombre_secuencia({.run = run, .idioma = idioma, .sumados = true});
        nombres = {secuencia};
    } else if (propio) {
        std::tie(xml, nombres) = _xml_envio(d, p, plan, pedidas, opciones.fps, pista);
        secuencia = nombres.empty() ? "" : nombres.front();
    } else {
        xml = timeline_xml;
        secuencia = sequencer::nombre_secuencia({.run = run, .idioma = idioma});
        nombres = _nombres_en_xml(xml);
    }

    // The frame-aligned copies the sent timeline plays: a later build keeps them while this is the last send.
    Valor al_cuadro = Valor::lista();
    try {
        for (const auto& n : soundbench::copias_citadas(
                 fs::path(d) / soundbench::CARPETA_SALIDA / soundbench::CARPETA_AL_CUADRO, plataforma::leer_texto(xml)))
            al_cuadro.agregar(n);
    } catch (const std::exception&) {
        al_cuadro = Valor();  // unread: the record says nothing, and a build keeps every copy made before the send
    }
    // The time of the send is taken when it is recorded, once its request is in the editor's mailbox (for Resolve,
    // its package). By then the cut is in the editor's hands: a record that cannot be written says so, with its
    // cause, not that nothing happened.
    const auto registrar = [&] {
        try {
            registrar_envio(d, Valor::mapa({{"run", run},
                                            {"ts", plataforma::hora_local_iso()},
                                            {"rescates", ahora},
                                            {"pedido", pid},
                                            {"al_cuadro", al_cuadro}}));
        } catch (const eventos::ErrorMotor&) {
            throw;
        } catch (const std::exception& x) {
            const auto t = trabajo::_a_mitad(x, d);
            if (!t || (t->codigo != "escritura_fallida" && t->codigo != "sin_espacio")) throw;
            Valor datos = Valor::mapa({{"editor", editor == "resolve" ? "DaVinci Resolve" : "Premiere Pro"},
                                       {"archivo", "envios.json"}});
            if (t->codigo == "sin_espacio") {
                const bool cuota = t->datos.obtener("cuota").verdad();
                datos.poner("error", cuota ? "EDQUOT" : "ENOSPC");
                datos.poner("la_causa", cuota ? "el disco pasó su cuota" : "el disco está lleno");
                datos.poner("the_cause", cuota ? "the drive is over its quota" : "the drive is full");
            } else {
                datos.poner("error", t->datos.obtener("error"));
                datos.poner("detalle", t->datos.obtener("detalle"));
            }
            throw eventos::ErrorMotor("envio_sin_registro", datos);
        }
    };
    const std::string etiqueta = etiqueta_envio(nombre, sumados);
    if (editor == "resolve") {
        const std::string principal = !secuencia.empty() ? secuencia : nombres.empty() ? "" : nombres.front();
        _enviar_resolve(d, xml, etiqueta, principal, nombres, pid, registrar);
        return;
    }
    EnvioPremiere e;
    e.d = d;
    e.nombre = nombre;
    e.xml = xml;
    e.secuencia = secuencia;
    e.pid = pid;
    e.etiqueta = etiqueta;
    e.nombres = nombres;
    e.espera = espera_de(args);
    e.registrar = registrar;
    e.quitar_registro = [d, pid] { _quitar_envio(d, pid); };
    _enviar_premiere(e);
}

}  // namespace vion::mando
