// The one place where the areas above fill what the areas below them ask for.
#include <set>
#include <string>

#include "analysis/contexto.h"
#include "analysis/curvas.h"
#include "analysis/medios.h"
#include "analysis/rushscan.h"
#include "analysis/rushscan/interno.h"
#include "audio/soundbench.h"
#include "core/herramientas.h"
#include "core/proyecto.h"
#include "layers/reconocedor.h"
#include "mando/mando.h"
#include "plan/rechazos.h"
#include "plan/rescates.h"
#include "review/hoja.h"
#include "review/mesa.h"
#include "speech/speechpins.h"

namespace vion::mando {

void conectar() {
    // The model check loads the person detector through the analyzer's one loader, so the job keeps it.
    herramientas::poner_cargador_detector([] { rushscan::_get_detr_model(); });
    // The recogniser this machine runs, loaded and released.
    herramientas::poner_cargador_voz([](const std::string&) { reconocedor::Reconocedor r; });
    rushscan::poner_mesa({[](const rushscan::Ruta& d) { mesa::publicar(d); },
                          [](const curvas::Curva& c, const std::string& v, const herramientas::Valor& escenas,
                             const herramientas::Valor& skill) { return mesa::provisorios(c, v, escenas, skill); }});
    proyecto::poner_discursos_marcados(
        [](const proyecto::Ruta& d) { return speechpins::archivos(speechpins::leer(d)); });
    proyecto::Vecinos v;
    v.medios_leer = [](const proyecto::Ruta& d) { return medios::leer(d); };
    v.medios_clave = [](const std::string& r, int giro) { return medios::clave(r, giro); };
    v.medios_cerrojo = [](const proyecto::Ruta& d) { return std::shared_ptr<void>(medios::cerrojo(d)); };
    v.medios_guardar = [](const proyecto::Ruta& d, const herramientas::Valor& c) { medios::_guardar(d, c); };
    v.migrar_ondas = [](const proyecto::Ruta& d) { return medios::migrar_ondas(d); };
    v.falta_bytes = [](double s) { return medios::falta_bytes(s); };
    v.hoja_completas = [](const proyecto::Ruta& d) { return hoja::completas(d); };
    v.hoja_hay_viejas = [](const proyecto::Ruta& d) { return hoja::hay_viejas(d); };
    v.hoja_migrar = [](const proyecto::Ruta& d) { return hoja::migrar(d); };
    v.soundbench_resumen = [](const proyecto::Ruta& d) { return soundbench::resumen(d); };
    v.archivos_de_audio = [](const proyecto::Ruta& c) { return soundbench::archivos_de_audio(c); };
    v.rescates_leer = [](const proyecto::Ruta& d) { return rescates::leer(d); };
    v.rescates_sin_enviar = [](const proyecto::Ruta& d, const std::set<std::string>& videos) {
        return rescates::sin_enviar(d, videos);
    };
    v.grupo_descarte = [](const herramientas::Valor& d) { return rechazos::grupo(d); };
    v.carpeta_descarte = [](const herramientas::Valor& d) { return rechazos::carpeta(d); };
    v.publicar_mesa = [](const proyecto::Ruta& d) { mesa::publicar(d); };
    v.leer_tags = [](const proyecto::Ruta& r) { return rushscan::leer_tags(r); };
    v.modelo_camara = [](const herramientas::Valor& tags) { return contexto::modelo_camara(tags); };
    proyecto::poner_vecinos(std::move(v));
}

}  // namespace vion::mando
