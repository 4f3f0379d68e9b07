// The microphone measurement of the analysis: the pro-audio stage in one pass, or in two phases around the speech
// probe. A failure of the stage never fails the analysis: it is logged and shown as a notice. A write the drive
// refused (full, over its quota, an input/output error) is no failure of the stage: it stops the analysis as any
// other write of it does, naming the cause, and the next run measures the microphones again; going on, the
// recorders would vanish from the cut and the reports with nothing said.
#include <filesystem>
#include <iostream>
#include <memory>

#include "analysis/relojes.h"
#include "audio/soundbench.h"
#include "core/proyecto.h"
#include "core/eventos.h"
#include "mando/mando.h"
#include "mando/mando/analizar_interno.h"

namespace vion::mando {

namespace fs = std::filesystem;

std::string _detalle_microfonos(const std::string& tipo, const std::string& mensaje) {
    const std::string todo = tipo + ": " + mensaje;
    // Code points, not bytes: a cut inside a character would leave the notice with broken text.
    std::size_t puntos = 0;
    for (std::size_t i = 0; i < todo.size(); ++i) {
        const auto c = static_cast<unsigned char>(todo[i]);
        if ((c & 0xC0) == 0x80) continue;
        if (puntos == DETALLE_MICROFONOS) return todo.substr(0, i);
        ++puntos;
    }
    return todo;
}

namespace {

void fallo(const std::exception* e) {
    const std::string tipo = herramientas::tipo_en_curso();
    const std::string mensaje = e ? e->what() : "fallo desconocido";
    std::cout << "falló el audio de micrófonos\n" << tipo << ": " << mensaje << std::endl;
    eventos::aviso("microfonos_fallo", {{"detalle", _detalle_microfonos(tipo, mensaje)}});
}

// The cameras a recorder placed to the frame against each other: their clocks follow from it, in the clock result
// and in the footage record, before anything reads the microphones' results.
void relojes_por_grabadoras(const std::string& d) {
    try {
        const Valor previo = relojes::leer_resultado(d);
        const auto fa = proyecto::leer_registro_o(d, "footage_analysis.json");
        if (!previo.es_mapa() || !fa) return;
        const Valor resultado = relojes::por_grabadoras(previo, soundbench::leer_soundbench(d), *fa);
        if (resultado == previo) return;
        Valor nuevo = *fa;
        relojes::aplicar_relojes(nuevo, resultado);
        relojes::guardar_resultado(d, resultado);
        herramientas::OpcionesJson op;
        op.indent = 2;
        herramientas::escribir_json(fs::path(d) / "footage_analysis.json", nuevo, op);
    } catch (const herramientas::SalidaPedida&) {
        throw;
    } catch (const std::exception& e) {
        // The cameras keep their own measures: the microphones' results stand as they are.
        std::cout << "no se pudieron ubicar las cámaras por las grabadoras: " << e.what() << std::endl;
    }
}

void listos(const std::string& d) {
    relojes_por_grabadoras(d);
    const Valor r = soundbench::resumen(d);
    eventos::aviso("microfonos_listos", {{"sincronizados", static_cast<std::int64_t>(r["sincronizados"].tamano())},
                                         {"revisar", static_cast<std::int64_t>(r["revisar"].tamano())},
                                         {"soundbites", r.obtener("soundbites", 0)}});
}

}  // namespace

soundbench::Cierre _medir_microfonos(const std::string& d, const Valor& p, const std::string& comando,
                                     bool diferir) {
    const soundbench::Cierre nada = [](const soundbench::ClipsDeVoz&) {};
    eventos::etapa(comando, "microfonos");
    const Valor audio = p.obtener("audio");
    const std::string carpeta = audio.texto_o("");
    std::error_code ec;
    if (carpeta.empty() || !fs::is_directory(carpeta, ec)) {
        eventos::aviso("microfonos_no_esta",
                       {{"carpeta", audio},
                        {"mensaje",
                         Valor::mapa({{"es", "No encontramos la carpeta de audio de micrófonos: " + carpeta +
                                                 ". El disco puede estar desconectado; el análisis sigue sin ella."},
                                      {"en", "We couldn't find the microphone audio folder: " + carpeta +
                                                 ". The drive may be disconnected; the analysis goes on without it."}})}});
        return nada;
    }
    std::pair<Valor, soundbench::Cierre> r;
    try {
        r = soundbench::procesar(carpeta, d, soundbench::_transcriptor(), "base", false, diferir);
    } catch (const herramientas::FalloEscritura&) {
        throw;
    } catch (const std::exception& e) {
        fallo(&e);
        return nada;
    } catch (...) {
        fallo(nullptr);
        return nada;
    }
    if (!diferir) {
        listos(d);
        return nada;
    }
    auto segunda = std::make_shared<soundbench::Cierre>(std::move(r.second));
    return [d, segunda](const soundbench::ClipsDeVoz& voz) {
        try {
            if (*segunda) (*segunda)(voz);
        } catch (const herramientas::FalloEscritura&) {
            throw;
        } catch (const std::exception& e) {
            fallo(&e);
            return;
        } catch (...) {
            fallo(nullptr);
            return;
        }
        listos(d);
    };
}

}  // namespace vion::mando
