// The workbench's queries: the review table (republished first when it is stale), the transcript search index and
// the trust report. None takes a lock; the table's publisher serialises itself, and the report's page is the only
// other file any of them may write.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "mando/mando.h"
#include "mando/mando/interno.h"
#include "review/confianza.h"
#include "review/mesa.h"
#include "speech/dicho.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

// Modification time in nanoseconds, links followed; none when the file cannot be looked at.
std::optional<std::int64_t> mtime_ns(const fs::path& f) {
    struct stat st;
    if (::stat(f.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool existe(const std::string& ruta) {
    struct stat st;
    return !ruta.empty() && ::stat(ruta.c_str(), &st) == 0;
}

bool igual_a(const Valor& v, std::int64_t n) { return v.es_numero() && v.como_real() == static_cast<double>(n); }

}  // namespace

bool _mesa_vencida(const fs::path& d, const Valor& tabla) {
    if (!tabla.es_mapa()) return true;
    if (!igual_a(tabla.obtener("version"), mesa::VERSION)) return true;
    if (!igual_a(tabla.obtener("esquema"), mesa::ESQUEMA)) return true;
    if (const auto plan = mtime_ns(d / "edit_plan.json")) {
        const auto propia = mtime_ns(d / mesa::ARCHIVO);
        if (!propia || *plan > *propia) return true;
        // A hand edit since (its rebuild not run yet): the table shows its pins over the plan before it.
        for (std::string_view nombre : proyecto::DECISIONES)
            if (const auto t = mtime_ns(d / nombre); t && *t > *propia) return true;
    }
    if (!tabla.contiene("archivos")) return false;
    // A list that is not one, or an entry without a path, is a broken table: published again, never an error.
    const Valor archivos = tabla.obtener("archivos");
    if (!archivos.es_lista()) return true;
    for (const Valor& a : archivos.elementos()) {
        if (!a.es_mapa() || !a.obtener("ruta").es_texto()) return true;
        const bool falta = a.obtener("estado") == Valor("falta");
        if (falta == existe(a["ruta"].como_texto())) return true;
    }
    return false;
}

void cmd_mesa(const Linea& args) {
    const fs::path d = _proyecto(args);
    Valor tabla = herramientas::leer_json_o(d / mesa::ARCHIVO);
    if (_mesa_vencida(d, tabla)) {
        mesa::publicar(d);
        // Read back, not kept from the publication: another publisher may have written a later table since.
        tabla = herramientas::json_leer(plataforma::leer_texto(d / mesa::ARCHIVO));
    }
    // Said beside the table, never stored in it, and only when so: the workbench rebuilds a cut that is older than
    // the user's hand edits.
    if (tabla.es_mapa() && !proyecto::decisiones_sin_armar(d).empty()) tabla.poner("corte_vencido", true);
    eventos::emitir("resultado", tabla);
}

void cmd_dicho(const Linea& args) {
    const std::string d = _proyecto(args);
    eventos::emitir("resultado", dicho::generar(d));
}

void cmd_confianza(const Linea& args) {
    const std::string d = _proyecto(args);
    Valor informe = confianza::generar(d);
    const bool abrir = args.bandera("abrir");
    if ((args.bandera("guardar") || abrir) && !informe.obtener("sin_corte").verdad()) {
        std::string idioma = args.texto("idioma").value_or("");
        if (idioma.empty()) {
            const Valor interfaz = proyecto::leer(d).obtener("interfaz");
            idioma = interfaz.es_texto() && !interfaz.como_texto().empty() ? interfaz.como_texto() : "es";
        }
        const fs::path archivo = confianza::guardar(d, informe, idioma);
        if (abrir) {
            // xdg-open hands the page to the desktop's browser and returns; the browser itself is not waited for.
            plataforma::Orden o;
            o.argumentos = {"xdg-open", archivo.string()};
            o.limite_s = 15;
            o.salida = plataforma::Flujo::descartar;
            o.errores = plataforma::Flujo::descartar;
            try {
                plataforma::ejecutar(o);
            } catch (const std::system_error& e) {
                // An opener that cannot start is the engine's fault, never the user's access; the page stays.
                throw eventos::ErrorMotor("interno", Valor::mapa({{"detalle", std::string("xdg-open: ") + e.what()}}));
            }
        }
        informe.poner("archivo", archivo.string());
    }
    eventos::emitir("resultado", informe);
}

}  // namespace vion::mando
