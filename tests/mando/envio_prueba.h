// A project ready to be sent, made for one test: real videos of the fixtures in two camera folders, the record
// made by the project code, and by hand a cut (plan with a discard log, its timeline.xml), the footage analysis
// and the rescues ("dentro" on a shot the plan took in, "fuera" on a discard). Environment changes undone on exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "core/proyecto.h"
#include "export/lumaport_prueba.h"
#include "fixtures/fixtures.h"

namespace vion::prueba {

// Sets environment variables for a scope and puts the previous values back.
class Entorno {
public:
    Entorno() = default;
    Entorno(const Entorno&) = delete;
    Entorno& operator=(const Entorno&) = delete;
    ~Entorno() {
        for (const auto& [n, v] : antes_) {
            if (v) ::setenv(n.c_str(), v->c_str(), 1);
            else ::unsetenv(n.c_str());
        }
    }
    void poner(const std::string& nombre, const std::string& valor) {
        if (!antes_.count(nombre)) {
            const char* v = std::getenv(nombre.c_str());
            antes_[nombre] = v ? std::optional<std::string>(v) : std::nullopt;
        }
        ::setenv(nombre.c_str(), valor.c_str(), 1);
    }

private:
    std::map<std::string, std::optional<std::string>> antes_;
};

// A hand-written document with the two sequences of the build's own timeline.
inline std::string xml_de_corte(int run) {
    const std::string n = (run < 10 ? "0" : "") + std::to_string(run);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmeml version=\"5\"><project><name>p</name><children><bin>"
           "<name>Secuencias</name><children><sequence><name>Seleccionados " + n + "</name></sequence><sequence>"
           "<name>Rechazados " + n + "</name></sequence></children></bin></children></project></xmeml>\n";
}

struct ProyectoEnvio {
    fs::path raiz;  // the test's folder: the project, its camera folders, the mailbox
    fs::path d;     // the project folder
    std::string a1, a2, b1;
    std::string nombre = "Boda 12/05: tarde";

    fs::path buzon() const { return raiz / "buzon"; }
    void json(const std::string& archivo, const herramientas::Valor& v) const {
        herramientas::OpcionesJson o;
        o.ensure_ascii = false;
        escribir(d / archivo, herramientas::json_texto(v, o));
    }
    herramientas::Valor leer_json(const std::string& archivo) const { return herramientas::json_leer(leer(d / archivo)); }
};

inline ProyectoEnvio proyecto_envio(const std::string& etiqueta) {
    using herramientas::Valor;
    ProyectoEnvio pr;
    pr.raiz = fixtures::carpeta_temporal(etiqueta);
    pr.d = pr.raiz / "Boda";
    const fs::path cam_a = pr.raiz / "Cam A", cam_b = pr.raiz / "Cam B";
    fs::create_directories(cam_a);
    fs::create_directories(cam_b);
    pr.a1 = (cam_a / "A1.mp4").string();
    pr.a2 = (cam_a / "A2.mp4").string();
    pr.b1 = (cam_b / "B1.mp4").string();
    fs::copy_file(fixtures::ruta("testsrc2_640x360_25.mp4"), pr.a1);
    fs::copy_file(fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), pr.a2);
    fs::copy_file(fixtures::ruta("testsrc2_1280x720_25.mp4"), pr.b1);
    proyecto::crear(pr.d, pr.nombre, {{"Cam A", cam_a.string()}, {"Cam B", cam_b.string()}});
    const std::vector<std::string> ids = proyecto::ids_camaras(proyecto::leer(pr.d));

    auto analisis = [](const std::string& cam, double t, int w, int h) {
        return Valor::mapa({{"camera_id", cam},
                            {"recording_start_time", t},
                            {"metadata", Valor::mapa({{"frame_count", 100}, {"fps", 25.0}, {"width", w}, {"height", h},
                                                      {"duration_seconds", 4.0}})}});
    };
    pr.json("footage_analysis.json", Valor::mapa({{pr.a1, analisis(ids.at(0), 1700000000.0, 640, 360)},
                                                  {pr.a2, analisis(ids.at(0), 1700000010.0, 640, 360)},
                                                  {pr.b1, analisis(ids.at(1), 1700000000.0, 1280, 720)}}));
    auto tramo = [](const std::string& v, double s, double e, int w, int h) {
        return Valor::mapa({{"video_file", v}, {"start", s}, {"end", e}, {"clip_width", w}, {"clip_height", h}});
    };
    Valor rescatado = tramo(pr.a1, 0.0, 2.0, 640, 360);
    rescatado.poner("rescatado_usuario", true);
    Valor bajo = tramo(pr.b1, 3.0, 4.0, 1280, 720);
    bajo.poner("reason", "low_score");
    Valor quitado = tramo(pr.a2, 0.0, 4.0, 640, 360);
    quitado.poner("reason", "quitado_usuario");
    // The pins before the plan built with them: a plan older than the pins would be a stale cut, never sent.
    pr.json("rescates.json",
            Valor::lista({Valor::mapa({{"video_file", pr.a1}, {"start", 0.0}, {"end", 2.0}, {"estado", "dentro"}, {"ts", 1}}),
                          Valor::mapa({{"video_file", pr.a2}, {"start", 0.0}, {"end", 4.0}, {"estado", "fuera"}, {"ts", 2}})}));
    pr.json("edit_plan.json",
            Valor::mapa({{"run", 3},
                         {"timeline", Valor::lista({rescatado, tramo(pr.a1, 2.0, 4.0, 640, 360),
                                                    tramo(pr.b1, 0.0, 3.0, 1280, 720)})},
                         {"discard_log", Valor::lista({bajo, quitado})}}));
    escribir(pr.d / "timeline.xml", xml_de_corte(3));
    return pr;
}

}  // namespace vion::prueba
