// The engine with two test commands: `hoja` runs `ffmpeg -version` the way stages run their children, so a test
// can see where a child's output lands; `mesa` holds the project's lock for a while, so a test can interrupt it.
#include "core/plataforma.h"
#include <chrono>
#include <thread>

#include "core/vion.h"

int main(int argc, char** argv) {
    vion::vion::registrar_comando("hoja", [](const vion::vion::Linea&) {
        vion::plataforma::Orden o;
        o.argumentos = {"ffmpeg", "-hide_banner", "-version"};
        o.limite_s = 30;
        o.salida = vion::plataforma::Flujo::heredar;
        o.errores = vion::plataforma::Flujo::heredar;
        vion::plataforma::ejecutar(o);
    });
    vion::vion::registrar_comando("mesa", [](const vion::vion::Linea& args) {
        vion::vion::ConBloqueo b(vion::vion::_proyecto(args));
        std::this_thread::sleep_for(std::chrono::seconds(30));
    });
    vion::vion::main(argc, argv);
}
