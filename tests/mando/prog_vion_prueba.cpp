// The engine with two test commands: `hoja` runs `ffmpeg -version` the way stages run their children, so a test
// can see where a child's output lands; `mesa` holds the project's lock for a while, so a test can interrupt it.
#include "core/plataforma.h"
#include <chrono>
#include <thread>

#include "mando/mando.h"

int main(int argc, char** argv) {
    vion::mando::registrar_comando("hoja", [](const vion::mando::Linea&) {
        vion::plataforma::Orden o;
        o.argumentos = {"ffmpeg", "-hide_banner", "-version"};
        o.limite_s = 30;
        o.salida = vion::plataforma::Flujo::heredar;
        o.errores = vion::plataforma::Flujo::heredar;
        vion::plataforma::ejecutar(o);
    });
    vion::mando::registrar_comando("mesa", [](const vion::mando::Linea& args) {
        vion::mando::ConBloqueo b(vion::mando::_proyecto(args));
        std::this_thread::sleep_for(std::chrono::seconds(30));
    });
    vion::mando::main(argc, argv);
}
