// The report record: the project's inputs read once, the footage section, the seven section builders in their
// fixed order, the limits, the headline and the header.
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

#include "analysis/relojes.h"
#include "analysis/sellos.h"
#include "audio/soundbench.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "review/confianza/interno.h"

namespace vion::confianza {

namespace fs = std::filesystem;

namespace {

// An input whose content is empty or false reads as an empty map.
// A record read as an object: one of another type, or holding numbers no measure reaches, is damaged and counts
// as absent (as one that does not parse).
Valor mapa_o_vacio(const Valor& x) {
    if (!x.es_mapa()) return Valor::mapa();
    if (!herramientas::cifras_sanas(x)) {
        std::fprintf(stderr, "  [Confianza] registro con cifras imposibles: se toma como ausente\n");
        return Valor::mapa();
    }
    return x;
}

constexpr std::string_view ORDEN[] = {"material", "camaras",       "angulos", "microfonos", "discursos",
                                      "afuera",   "transcripcion", "revisar", "limites"};

}  // namespace

Valor generar(const fs::path& d) {
    // The project record's failures come first: a moved or damaged project is not a project without a cut.
    const Valor p = proyecto::leer(d);
    const Valor plan = proyecto::plan_valido(d);
    if (plan.es_nulo()) return Valor::mapa({{"version", VERSION}, {"sin_corte", true}});

    const Valor fa = mapa_o_vacio(json(d / "footage_analysis.json", Valor::mapa()));
    const Valor tr = json(d / "transcripts.json");
    // Segments of another shape are the record's damage, named as the build names them.
    if (tr.es_mapa())
        for (const auto& [ruta, e] : tr.entradas())
            if (std::string clave; e.es_mapa() && !proyecto::transcripcion_danada(e, clave).empty())
                throw proyecto::registro_danado("transcripts.json", clave);
    // The review list counts as read only when the table holds one; a missing or damaged table is said, never
    // shown as "nothing to review".
    const Valor mesa_leida = json(d / "mesa.json");
    const bool leida = mesa_leida.es_mapa() && mesa_leida.obtener("revisar").es_lista();
    const Valor mesa = leida ? mesa_leida : Valor::mapa();
    const Valor sellos = mapa_o_vacio(json(d / "sellos.json", Valor::mapa()));
    const Valor corridas = sellos.obtener("corridas");
    const Valor ultima = corridas.es_lista() && corridas.verdad() ? corridas[-1] : Valor::mapa();

    const auto [camaras_, enteros] = proyecto::camaras_y_enteros(d);
    const Valor res = proyecto::resumen_corte(plan, proyecto::uno_por_discurso(d, enteros), camaras_);

    Valor filas = Valor::mapa();
    Valor datos = Valor::mapa();

    // Footage.
    std::int64_t videos = 0;
    double filmado = 0.0;
    for (const auto& [ruta, e] : fa.entradas()) {
        if (!e.es_mapa() || e.obtener("type") == Valor("photo")) continue;
        ++videos;
        filmado += proyecto::_duracion_analizada(e);
    }
    const auto audios = static_cast<std::int64_t>(soundbench::leer_soundbench(d).tamano());
    const auto n_camaras = static_cast<std::int64_t>(p.obtener("camaras", Valor::lista()).tamano());
    Valor material = Valor::lista();
    material.agregar(fila("neutro", t("material", {Valor(videos), Valor(dur(Valor(filmado))), Valor(n_camaras), Valor(audios)})));
    const Valor tiempos = p.obtener("tiempos");
    const Valor* tardo = tiempos.es_mapa() ? tiempos.buscar("analizar") : nullptr;
    if (tardo && !tardo->es_nulo()) material.agregar(fila("neutro", t("tardo", {Valor(dur(*tardo))})));
    filas.poner("material", material);
    datos.poner("material", Valor::mapa({{"videos", videos},
                                         {"filmado_s", herramientas::redondear(filmado, 1)},
                                         {"camaras", n_camaras},
                                         {"audios", audios},
                                         {"analisis_s", tardo ? *tardo : Valor()}}));

    // The sections, in their fixed order.
    camaras(d, p, relojes::leer_resultado(d), filas, datos, plan);
    auto poner = [&](std::string_view id, const Seccion& x) {
        filas.poner(id, x.first);
        datos.poner(id, x.second);
    };
    // The recordings as the microphones section names them: two of one file name apart by their folders.
    poner("angulos", angulos(plan, p, soundbench::nombres_de_grabaciones(soundbench::leer_soundbench(d)),
                              mesa.obtener("discursos")));
    std::error_code ec;
    if (p.obtener("audio").verdad() || fs::exists(d / soundbench::ARCHIVO_RESULTADOS, ec))
        poner("microfonos", microfonos(d, p, plan, fa));
    else
        poner("microfonos", {Valor::lista(), Valor::mapa()});
    poner("discursos", discursos(mesa));
    poner("afuera", afuera(d, plan, res));
    poner("transcripcion", transcripcion(p, tr, fa));
    // One count: the headline says as many things to review as the section lists and the workbench's Review
    // button counts. Speeches asked for and none found are said in the speeches section, where the workbench says it.
    const auto [filas_revisar, n_revisar] = revisar(mesa, leida);
    filas.poner("revisar", filas_revisar);
    datos.poner("revisar", n_revisar);

    // Limits.
    const Valor limites = t("limites");
    Valor filas_limites = Valor::lista();
    for (std::size_t i = 0; i < limites["es"].tamano(); ++i)
        filas_limites.agregar(fila("neutro", dos(limites["es"][i].como_texto(), limites["en"][i].como_texto())));
    filas.poner("limites", filas_limites);

    // Headline: an analysis that stopped short comes first, since every figure below lacks what it did not do.
    Valor titular = Valor::lista();
    if (const auto faltan = proyecto::etapas_faltantes(p); !faltan.empty()) {
        titular.agregar(fila("atento", t("analisisIncompleto")));
        datos.poner("etapas_faltantes", Valor::lista_de(faltan));
    }
    const Valor dc = datos["camaras"];
    if (dc["total"].como_entero() > 1) {
        const Valor k = dc["sincronizadas"], n = dc["total"];
        titular.agregar(fila(k == n ? "ok" : "atento", t("tCamaras", {k, n})));
    }
    const Valor dm = datos["microfonos"];
    if (dm.obtener("con_voz").verdad()) {
        // What the cut plays: the recordings it sounds (one placed on its clips measured one by one plays to the
        // frame there, said apart), and those it lays muted beside them, which an editor may switch on.
        // One that sounds off the picture, or only where the clocks put it under a clip with no sound, is not
        // placed to the frame, and the line asks for a look.
        const std::int64_t pc = dm.obtener("por_clip").entero_o(0), k = dm.obtener("en_corte").entero_o(0),
                           m = dm.obtener("mudos").entero_o(0), c = dm.obtener("corridos").entero_o(0),
                           r = dm.obtener("por_reloj").entero_o(0);
        const Valor n = dm["con_voz"];
        const bool todos = k > 0 && k + m == n.entero_o(0) && c == 0 && r == 0;
        titular.agregar(fila(todos ? "ok" : "atento",
                             pc != 0 ? t("tMicsPorClip", {Valor(k), n, Valor(pc), Valor(m), Valor(c), Valor(r)})
                                     : t("tMics", {Valor(k), n, Valor(m), Valor(c), Valor(r)})));
    }
    titular.agregar(fila("neutro", t("tAfuera", {datos["afuera"]["afuera"], datos["afuera"]["casi"]})));
    if (leida)
        titular.agregar(fila(n_revisar != 0 ? "atento" : "ok", t("tRevisar", {Valor(n_revisar)})));
    else
        titular.agregar(filas_revisar[0]);

    Valor motor = ultima.obtener("motor");
    if (motor == Valor("?")) motor = Valor();
    const Valor app = motor.verdad() ? motor : Valor(sellos::version_app());
    const Valor fin = ultima.obtener("fin");
    const Valor analizado = fin.verdad() ? fin : p.obtener("creado");

    const Valor nombre_p = p.obtener("nombre");
    std::string proyecto_;
    if (nombre_p.verdad()) {
        proyecto_ = s(nombre_p);
    } else {
        const fs::path abs = fs::absolute(d).lexically_normal();
        proyecto_ = (abs.has_filename() ? abs.filename() : abs.parent_path().filename()).string();
    }
    Valor cabecera = Valor::mapa();
    for (std::string_view idioma : {"es", "en"}) {
        const Valor args[] = {Valor(proyecto_), Valor(fecha(analizado, idioma)), motor};
        cabecera.poner(idioma, en(idioma, "cabecera", args));
    }

    Valor secciones = Valor::lista();
    for (std::string_view id : ORDEN) {
        const Valor f = filas.obtener(id);
        if (f.verdad())
            secciones.agregar(Valor::mapa({{"id", Valor(id)}, {"titulo", t("secciones." + std::string(id))}, {"filas", f}}));
    }

    Valor inf = Valor::mapa({{"version", VERSION},
                             {"proyecto", proyecto_},
                             {"generado", plataforma::hora_local_iso()},
                             {"analizado", analizado},
                             {"app", app},
                             {"cabecera", cabecera},
                             {"local", t("local")}});
    const Valor trabajo = p.obtener("trabajo");
    if (trabajo.obtener("estado") == Valor("corriendo")) inf.poner("en_curso", t("enCurso"));
    inf.poner("titular", titular);
    inf.poner("secciones", secciones);
    inf.poner("datos", datos);
    return inf;
}

std::map<std::string, std::vector<std::string>> microfonos_a_mirar(const fs::path& d, const Valor& plan) {
    std::map<std::string, std::vector<std::string>> out;
    std::error_code ec;
    if (!plan.es_mapa() || !plan.obtener("timeline").es_lista() || !fs::exists(d / soundbench::ARCHIVO_RESULTADOS, ec))
        return out;
    // The project record gives only the microphone folder's own row, which names no recorder.
    microfonos(d, Valor::mapa(), plan, Valor::mapa(), &out);
    return out;
}

}  // namespace vion::confianza
