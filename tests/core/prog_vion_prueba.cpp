// The engine with one test command: `hoja` runs `ffmpeg -version` the way stages run their children, so a test
// can see where a child's output lands.
#include "core/plataforma.h"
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
    vion::vion::main(argc, argv);
}
