// The workbench's read-only queries: the transcript search index and the trust report. Neither takes a lock or
// writes a run log; the report's page is the only file either may write.
#include <string>
#include <system_error>

#include "core/eventos.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "mando/mando.h"
#include "review/confianza.h"
#include "speech/dicho.h"

namespace vion::mando {

namespace fs = std::filesystem;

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
