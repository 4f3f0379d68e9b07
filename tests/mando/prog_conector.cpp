// A stand-in of the Premiere connector plug-in: watches the mailbox named by VION_CONECTOR_DIR for a request and
// answers it the way the scenario says, then ends (after 30 s without a request it ends all the same).
//   conector ESCENARIO
// ok (with the request's sequence), ok_sin_secuencia, rechazo_vacio, rechazo, otro_id, lista, mitades (the answer
// written in two halves, 0.3 s apart).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "core/herramientas.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

void escribir_directo(const fs::path& p, const std::string& texto) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << texto;
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir = std::getenv("VION_CONECTOR_DIR");
    if (argc < 2 || !dir) {
        std::cerr << "uso: VION_CONECTOR_DIR=... conector ESCENARIO\n";
        return 2;
    }
    const std::string escenario = argv[1];
    const fs::path buzon = dir;
    std::optional<Valor> pedido;
    for (int i = 0; i < 3000 && !pedido; ++i) {
        try {
            pedido = vion::herramientas::leer_json(buzon / "pedido.json");
        } catch (const std::exception&) {
        }
        if (!pedido) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!pedido) return 1;
    const std::string id = pedido->obtener("id").texto_o("");
    // The plug-in imports the copy the request names; it must be there, whole.
    if (!fs::exists(pedido->obtener("xml").texto_o(""))) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const fs::path respuesta = buzon / "respuesta.json";
    Valor r = Valor::mapa({{"id", id}});
    if (escenario == "ok") {
        r.poner("ok", true);
        r.poner("secuencia", pedido->obtener("secuencia"));
    } else if (escenario == "ok_sin_secuencia" || escenario == "mitades") {
        r.poner("ok", true);
    } else if (escenario == "rechazo_vacio") {
        r.poner("ok", false);
        r.poner("error", "");
    } else if (escenario == "rechazo") {
        r.poner("ok", false);
        r.poner("error", "No hay un proyecto abierto en Premiere");
    } else if (escenario == "otro_id") {
        r = Valor::mapa({{"id", "0000000000000000000000000000000a"}, {"ok", true}});
    } else if (escenario == "lista") {
        r = Valor::lista({id, true});
    } else {
        std::cerr << "escenario desconocido: " << escenario << "\n";
        return 2;
    }
    vion::herramientas::OpcionesJson o;
    o.ensure_ascii = false;
    const std::string texto = vion::herramientas::json_texto(r, o);
    if (escenario == "mitades") {
        escribir_directo(respuesta, texto.substr(0, texto.size() / 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    escribir_directo(respuesta, texto);
    return 0;
}
