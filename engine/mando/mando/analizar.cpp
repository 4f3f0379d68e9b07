// The analysis command: the early review table, the analyzer inside this process with its people stage in the
// background, the wait for that stage, the focus on people, the run's stamp and the project status.
//
// The media threads, the microphones and the speech search are not part of this version: their stages are left
// out of the plan (never failed).
#include <algorithm>
#include <iostream>
#include <optional>

#include "analysis/curvas.h"
#include "analysis/rushscan.h"
#include "analysis/sellos.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/proyecto.h"
#include "mando/mando.h"
#include "mando/mando/analizar_interno.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

void anotar_log(const std::string& mensaje, const std::exception* e = nullptr) {
    std::cout << mensaje;
    if (e) std::cout << "\n" << e->what();
    std::cout << std::endl;
}

bool contiene(const std::vector<std::string>& xs, const std::string& x) {
    return std::find(xs.begin(), xs.end(), x) != xs.end();
}

}  // namespace

std::vector<std::string> _etapas_salteadas(const Valor& p) {
    std::vector<std::string> sin;
    if (!p.obtener("transcribir", true).verdad()) {
        sin = {"transcripcion", "discursos"};
    } else if (!p.obtener("discursos", true).verdad()) {
        sin.push_back("discursos");
    }
    if (!p.obtener("audio").verdad()) sin.push_back("microfonos");
    return sin;
}

std::vector<std::string> _argv_analizar(const std::string& d, const Valor& p) {
    std::vector<std::string> a = {"rushscan"};
    if (p.obtener("dias").verdad()) {
        a.push_back("--manifest");
        a.push_back((fs::path(d) / "dias.json").string());
    } else {
        const Valor camaras = p.obtener("camaras");
        if (camaras.es_lista())
            for (const Valor& c : camaras.elementos()) a.push_back(c.obtener("carpeta").texto_o(""));
    }
    a.push_back("--output");
    a.push_back(d);
    if (!p.obtener("transcribir", true).verdad()) a.push_back("--no-transcribe");
    if (p.obtener("idioma").verdad()) {
        a.push_back("--idiomas");
        a.push_back(p.obtener("idioma").texto_o(""));
    }
    return a;
}

void _cola_temprana(const std::string& d, const Valor& p) {
    if (p.obtener("dias").verdad() || !rushscan::_con_mesa(d)) return;
    try {
        std::vector<rushscan::Ruta> videos;
        const Valor camaras = p.obtener("camaras");
        if (camaras.es_lista())
            for (const Valor& c : camaras.elementos()) {
                const fs::path carpeta = c.obtener("carpeta").texto_o("");
                std::error_code ec;
                if (carpeta.empty() || !fs::is_directory(carpeta, ec)) continue;
                for (auto& v : rushscan::get_video_files(carpeta)) videos.push_back(v);
            }
        if (videos.empty()) return;
        auto fa = herramientas::leer_json(fs::path(d) / rushscan::ARCHIVO_ANALISIS);
        rushscan::_mesa_en_cola(d, videos, fa && fa->es_mapa() ? *fa : Valor::mapa());
    } catch (const herramientas::SalidaPedida&) {
        throw;
    } catch (const std::exception& e) {
        anotar_log("no se pudo publicar la mesa en cola", &e);
    }
}

void cmd_analizar(const Linea& args) {
    const std::string d = _proyecto(args);
    const Valor p = proyecto::leer(d);

    // The skipped stages: the project's, then the switches; microphones and speeches are not run here yet.
    std::vector<std::string> sin = _etapas_salteadas(p);
    for (const char* e : {"discursos", "microfonos"})
        if (!contiene(sin, e)) sin.push_back(e);
    if (!config::personas_analisis()) sin.push_back("personas");
    if (!p.obtener("foco_personas").verdad()) sin.push_back("foco");

    _correr_largo("analizar", d, [&] {
        proyecto::olvidar(d, "armado_ok");
        proyecto::olvidar(d, "visor_en_pausa");
        _cola_temprana(d, p);
        if (auto pesos = proyecto::pesos_etapas(d, p)) eventos::repesar("analizar", *pesos);
        const std::vector<std::string> argv = _argv_analizar(d, p);
        try {
            rushscan::main(argv, true);
        } catch (const herramientas::SalidaPedida& e) {
            // The analyzer's own early exit is this command's failure, with its message as the detail.
            const std::string que = e.what();
            throw eventos::ErrorMotor(
                "interno",
                Valor::mapa({{"detalle", que.empty() ? "el análisis terminó con el código " + std::to_string(e.codigo())
                                                     : que}}));
        }
        try {
            if (rushscan::personas_pendientes()) {
                eventos::etapa("analizar", "personas");
                rushscan::esperar_personas(
                    [](std::int64_t h, std::int64_t t) { eventos::progreso(h, t, "cuadros"); }, false, true);
            }
            if (p.obtener("foco_personas").verdad()) {
                eventos::etapa("analizar", "foco");
                try {
                    auto fa = herramientas::leer_json(fs::path(d) / rushscan::ARCHIVO_ANALISIS);
                    if (!fa) throw std::runtime_error("footage_analysis.json no se puede leer");
                    curvas::ensure_foco(d, *fa,
                                        [](std::int64_t h, std::int64_t t) { eventos::progreso(h, t, "videos"); });
                } catch (const herramientas::SalidaPedida&) {
                    throw;
                } catch (const std::exception& e) {
                    anotar_log("no se pudo medir el foco en las personas; el corte se arma sin esa medida", &e);
                    eventos::etapa_fallida("foco", e.what());
                }
            }
        } catch (...) {
            rushscan::esperar_personas({}, true);
            throw;
        }
        rushscan::esperar_personas({}, true);
        sellos::corrida(d, sin);
        cmd_estado(args);
    }, sin);
}

}  // namespace vion::mando
