// The Premiere side of the send command: the connector's mailbox, the only channel to the Premiere plug-in.
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "export/sequencer.h"
#include "mando/mando.h"
#include "mando/mando/interno.h"

namespace vion::mando {

namespace fs = std::filesystem;
using detail::ruta_real;

std::string detail::ruta_real(const std::string& d) {
    std::error_code ec;
    const fs::path r = fs::canonical(d, ec);
    return ec ? fs::absolute(d).string() : r.string();
}

namespace {

constexpr double DIA_S = 86400.0;

std::optional<Valor> leer_objeto(const fs::path& p) {
    try {
        auto v = herramientas::leer_json(p);
        if (v && v->es_mapa()) return v;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Takes the replaced send out of another project's record. The request names that folder and any local program may
// write it, so only a real other project with a record that reads as a list is touched; failures are ignored.
void quitar_de_otro(const std::string& otro, const std::string& propio, const std::string& id) {
    try {
        std::error_code ec;
        const fs::path dir = fs::canonical(otro, ec);
        if (ec || dir.string() == propio || !fs::is_regular_file(dir / "proyecto.json", ec)) return;
        plataforma::Bloqueo cerrojo = plataforma::bloquear_archivo(dir / "envios.json.lock");
        const auto v = herramientas::leer_json(dir / "envios.json");
        if (!v || !v->es_lista()) return;
        Valor quedan = Valor::lista();
        for (const Valor& e : v->elementos())
            if (!(e.es_mapa() && e.obtener("pedido") == Valor(id))) quedan.agregar(e);
        if (quedan.tamano() == v->tamano()) return;
        herramientas::OpcionesJson sin_escapes;
        sin_escapes.ensure_ascii = false;
        herramientas::escribir_json(dir / "envios.json", quedan, sin_escapes);
    } catch (const std::exception&) {
    }
}

}  // namespace

std::string nuevo_pid() {
    std::string b = plataforma::bytes_aleatorios(16);
    b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40);
    b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string r;
    for (unsigned char c : b) {
        r.push_back(HEX[c >> 4]);
        r.push_back(HEX[c & 0x0F]);
    }
    return r;
}

std::optional<Valor> _pendiente_de_otro(const std::string& buzon, const std::string& d, const std::string& nombre,
                                        double ahora) {
    const auto pedido = leer_objeto(fs::path(buzon) / "pedido.json");
    if (!pedido) return std::nullopt;
    const Valor creado = pedido->obtener("creado");
    if (!creado.es_numero()) return std::nullopt;
    if (ahora - creado.como_real() > DIA_S) return std::nullopt;
    if (const auto r = leer_objeto(fs::path(buzon) / "respuesta.json"))
        if (r->obtener("id") == pedido->obtener("id")) return std::nullopt;
    const Valor de = pedido->obtener("proyecto");
    const bool ajeno = de.es_texto() && !de.como_texto().empty() ? de.como_texto() != ruta_real(d)
                                                                 : pedido->obtener("nombre") != Valor(nombre);
    if (!ajeno) return std::nullopt;
    return pedido;
}

void _enviar_premiere(const EnvioPremiere& e) {
    const fs::path buzon = sequencer::_buzon_conector();
    fs::create_directories(buzon);
    const double ahora = e.ahora_s.value_or(plataforma::ahora());
    const std::string propio = ruta_real(e.d);
    // One send at a time looks at the request and puts its own: two projects sent at the same moment would each read
    // a mailbox with nothing pending and write over the other's request, both taken for sent.
    const fs::path cerrojo_buzon = buzon / "pedido.json.lock";
    std::optional<Valor> pisado;
    {
        const plataforma::Bloqueo cerrojo = plataforma::bloquear_archivo(cerrojo_buzon);
        pisado = _pendiente_de_otro(buzon.string(), e.d, e.nombre, ahora);

        // The label is the user's text: the copy's name is bounded, the request keeps the label whole.
        const fs::path copia = buzon / plataforma::nombre_acotado(e.etiqueta, ".xml");
        herramientas::copiar_atomico(e.xml, copia);
        herramientas::OpcionesJson sin_escapes;
        sin_escapes.ensure_ascii = false;
        herramientas::escribir_json(buzon / "pedido.json",
                                    Valor::mapa({{"id", e.pid},
                                                 {"xml", copia.string()},
                                                 {"nombre", e.nombre},
                                                 {"secuencia", e.secuencia},
                                                 {"creado", herramientas::redondear(ahora)},
                                                 {"proyecto", propio}}),
                                    sin_escapes);
    }
    if (pisado) {
        const Valor de = pisado->obtener("proyecto");
        if (de.es_texto() && !de.como_texto().empty())
            quitar_de_otro(de.como_texto(), propio, pisado->obtener("id").texto_o(""));
    }

    std::optional<Valor> respuesta;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::duration<double>(e.espera);
    while (std::chrono::steady_clock::now() < limite) {
        if (auto r = leer_objeto(buzon / "respuesta.json"); r && r->obtener("id") == Valor(e.pid)) {
            respuesta = r;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // Recorded under the mailbox's lock, while the request there is still this one (or was answered): another
    // project's send that took its place meanwhile has reported it as replaced, and this cut never reached the editor.
    std::optional<std::string> reemplazo;
    {
        const plataforma::Bloqueo cerrojo = plataforma::bloquear_archivo(cerrojo_buzon);
        if (!respuesta) {
            const auto ahora_pedido = leer_objeto(buzon / "pedido.json");
            const Valor de = ahora_pedido ? ahora_pedido->obtener("proyecto") : Valor();
            if (ahora_pedido && ahora_pedido->obtener("id") != Valor(e.pid) && de.es_texto() && !de.como_texto().empty() &&
                de.como_texto() != propio)
                reemplazo = ahora_pedido->obtener("nombre").texto_o("");
        }
        if (!reemplazo && (!respuesta || respuesta->obtener("ok") == Valor(true))) e.registrar();
    }
    if (reemplazo)
        throw eventos::ErrorMotor("envio_reemplazado",
                                  reemplazo->empty() ? Valor::mapa() : Valor::mapa({{"proyecto", *reemplazo}}));
    if (!respuesta) eventos::advertencia("premiere_cerrado");
    const bool ok = respuesta && respuesta->obtener("ok") == Valor(true);

    Valor r = Valor::mapa({{"xml", e.xml}, {"editor", "premiere"}, {"importado", ok}, {"secuencias", Valor::lista_de(e.nombres)}});
    if (ok) r.poner("secuencia", respuesta->obtener("secuencia"));
    if (respuesta && !ok) {
        const Valor err = respuesta->obtener("error");
        r.poner("detalle", err.es_texto() && !err.como_texto().empty() ? err : Valor("rechazado"));
    }
    if (pisado) r.poner("reemplazado", pisado->obtener("nombre").texto_o(""));
    eventos::emitir("resultado", r);
}

}  // namespace vion::mando
