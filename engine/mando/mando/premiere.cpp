// The Premiere side of the send command: the connector's mailbox, the only channel to the Premiere plug-in.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/trabajo.h"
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
        _quitar_envio(dir, id);
    } catch (const std::exception&) {
    }
}

eventos::ErrorMotor inutilizable(const fs::path& buzon, const fs::path& archivo) {
    return eventos::ErrorMotor("conector_inutilizable",
                               Valor::mapa({{"carpeta", buzon.string()}, {"archivo", archivo.string()}}));
}

// Something other than a folder or a file where the mailbox or one of its files goes.
bool en_su_lugar_otra_cosa(const std::error_code& c) {
    return c == std::errc::is_a_directory || c == std::errc::not_a_directory || c == std::errc::invalid_argument ||
           c == std::errc::file_exists || c == std::errc::too_many_symbolic_link_levels;
}

// The mailbox's lock, waited for at most `espera_s`: the plug-in and other sends hold it only to read or write a
// file, so a lock held longer is another program's, and the send says so instead of waiting in silence.
plataforma::Bloqueo tomar_buzon(const fs::path& buzon, double espera_s) {
    const fs::path ruta = buzon / "pedido.json.lock";
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::duration<double>(espera_s);
    for (;;) {
        try {
            return plataforma::bloquear_archivo(ruta, false);
        } catch (const fs::filesystem_error& x) {
            if (en_su_lugar_otra_cosa(x.code())) throw inutilizable(buzon, ruta);
            throw;
        } catch (const std::system_error& x) {
            if (x.code().value() != EWOULDBLOCK) throw;
        }
        if (std::chrono::steady_clock::now() >= hasta)
            throw eventos::ErrorMotor("conector_ocupado", Valor::mapa({{"carpeta", buzon.string()}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A cancel during the wait: the request this send put is withdrawn, with its copy and its record, while it is
// still the one in the mailbox and unanswered (answered, it reached the editor; replaced, the other send took the
// record out already).
void retirar(const fs::path& buzon, const fs::path& copia, const std::string& id, const std::function<void()>& quitar,
             double espera_s) {
    try {
        const plataforma::Bloqueo cerrojo = tomar_buzon(buzon, espera_s);
        const auto pedido = leer_objeto(buzon / "pedido.json");
        if (!pedido || pedido->obtener("id") != Valor(id)) return;
        if (const auto r = leer_objeto(buzon / "respuesta.json"); r && r->obtener("id") == Valor(id)) return;
        std::error_code ec;
        fs::remove(buzon / "pedido.json", ec);
        fs::remove(copia, ec);
        if (quitar) quitar();
    } catch (const std::exception& x) {
        std::fprintf(stderr, "el pedido cancelado quedó en el buzón: %s\n", x.what());
    }
}

}  // namespace

void _quitar_envio(const fs::path& dir, const std::string& id) {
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
}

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
    try {
        fs::create_directories(buzon);
    } catch (const fs::filesystem_error& x) {
        if (en_su_lugar_otra_cosa(x.code())) throw inutilizable(buzon, buzon);
        throw;
    }
    const double ahora = e.ahora_s.value_or(plataforma::ahora());
    const std::string propio = ruta_real(e.d);
    // The label is the user's text: the copy's name is bounded, the request keeps the label whole.
    const fs::path copia = buzon / plataforma::nombre_acotado(e.etiqueta, ".xml");
    // Until the wait ends, a cancel (the signal thread's cleanups) withdraws this request.
    const int retiro = trabajo::registrar_limpieza([buzon, copia, id = e.pid, quitar = e.quitar_registro,
                                                    espera = e.espera_buzon] { retirar(buzon, copia, id, quitar, espera); });
    struct Retiro {
        int id;
        ~Retiro() { trabajo::quitar_limpieza(id); }
    } quitar_retiro{retiro};
    // One send at a time looks at the request and puts its own: two projects sent at the same moment would each read
    // a mailbox with nothing pending and write over the other's request, both taken for sent.
    std::optional<Valor> pisado;
    {
        const plataforma::Bloqueo cerrojo = tomar_buzon(buzon, e.espera_buzon);
        pisado = _pendiente_de_otro(buzon.string(), e.d, e.nombre, ahora);
        try {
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
        } catch (const fs::filesystem_error& x) {
            if (x.code() == std::errc::is_a_directory || x.code() == std::errc::not_a_directory)
                throw inutilizable(buzon, x.path1().empty() ? buzon : x.path1());
            throw;
        }
        // Recorded as soon as the request is in the mailbox, still under its lock: the plug-in imports it whenever
        // it next looks, so a send killed while it waits was made all the same, and a send of another project
        // that replaces this request finds this record to take out.
        e.registrar();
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
    // Judged under the mailbox's lock, while the request there is still this one (or was answered): another
    // project's send that took its place meanwhile has reported it as replaced, and this cut never reached the
    // editor; nor did one the plug-in refused. Neither stays recorded.
    std::optional<std::string> reemplazo;
    {
        const plataforma::Bloqueo cerrojo = tomar_buzon(buzon, e.espera_buzon);
        if (!respuesta) {
            const auto ahora_pedido = leer_objeto(buzon / "pedido.json");
            const Valor de = ahora_pedido ? ahora_pedido->obtener("proyecto") : Valor();
            if (ahora_pedido && ahora_pedido->obtener("id") != Valor(e.pid) && de.es_texto() && !de.como_texto().empty() &&
                de.como_texto() != propio)
                reemplazo = ahora_pedido->obtener("nombre").texto_o("");
        }
        if ((reemplazo || (respuesta && respuesta->obtener("ok") != Valor(true))) && e.quitar_registro) e.quitar_registro();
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
