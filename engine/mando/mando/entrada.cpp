// The engine entry: the start-up order, the signal thread, the dispatch and the translation of every ending
// into one `fin` and one exit code.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "analysis/rushscan.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/json.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "core/trabajo.h"
#include "mando/mando/interno.h"
#include "mando/mando/registro.h"

namespace vion::mando {

using herramientas::Valor;

namespace {

// Whoever writes the last `fin` also chooses the exit code: main's end and the signal thread share this.
std::mutex g_fin;

[[noreturn]] void terminar(int codigo) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    detail::vaciar();
    ::_exit(codigo);
}

// The interrupt of a command outside a long job: the cleanups, `fin` with the recorded request, exit 130.
[[noreturn]] void interrumpir() {
    g_fin.lock();  // never given back: the process ends here
    trabajo::correr_limpiezas();
    auto pedido = eventos::_pedido();
    eventos::fin(pedido ? *pedido : std::string("cancelado"));
    terminar(130);
}

// The run's error as the event and, in plain words, in the run log: a refusal that printed nothing else (a camera
// folder missing before the job starts) would otherwise leave no log of the run at all.
void fallar(std::string_view codigo, const Valor& datos = Valor()) {
    std::string que = std::string(codigo);
    try {
        Valor m = eventos::_mensaje(codigo, datos.es_nulo() ? Valor::mapa() : datos);
        que += ": " + m.obtener("es").texto_o("");
        if (!datos.es_nulo() && !datos.entradas().empty()) que += " " + herramientas::json_texto(datos);
    } catch (const std::exception&) {
    }
    // The texts may hold a file name, and with it any control character.
    std::fprintf(stderr, "Error %s\n", herramientas::para_registro(que).c_str());
    std::fflush(stderr);
    eventos::error(codigo, datos);
}

void fallar(std::string_view codigo, const eventos::Campos& datos) {
    Valor m = Valor::mapa();
    for (const auto& [k, v] : datos) m.poner(k, v);
    fallar(codigo, m);
}

// A handler that failed instead of ending the process: the cleanups (the job lock among them), the failure as
// the run's error, exit 1.
[[noreturn]] void fallo_del_manejador(const std::exception& e) {
    g_fin.lock();  // never given back: the process ends here
    std::fprintf(stderr, "Fallo al atender la señal: %s\n", e.what());
    trabajo::correr_limpiezas();
    eventos::ErrorMotor m = trabajo::_error_informado(e, std::nullopt);
    fallar(m.codigo, m.datos);
    eventos::fin("error");
    terminar(1);
}

bool en_largos(const std::string& c) {
    for (const char* l : LARGOS)
        if (c == l) return true;
    return false;
}

const std::set<std::string>& sin_registro() {
    static const std::set<std::string> s = {"cuadros", "informe", "dicho", "confianza"};
    return s;
}

}  // namespace

std::string _proyecto(const Linea& args) {
    std::string dir = args.texto("proyecto").value_or("");
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(dir, ec)) || dir.empty())
        throw proyecto::sin_carpeta(dir);
    if (!std::filesystem::exists(std::filesystem::path(dir) / proyecto::ARCHIVO, ec))
        throw eventos::ErrorMotor("proyecto_inexistente");
    // The commands that place the recordings need their paths; the others only read them back where they can.
    if (args.comando == "armar" || args.comando == "enviar")
        _rutas_o_danado(dir);
    else
        _reparar_rutas(dir, args.comando == "analizar");
    return dir;
}

void cmd_version(const Linea&) {
    Valor comandos = Valor::lista();
    for (const char* c : COMANDOS) comandos.agregar(c);
    eventos::resultado({{"motor", MOTOR}, {"contrato", eventos::VERSION_CONTRATO}, {"comandos", comandos}});
}

[[noreturn]] void main(int argc, char** argv) {
    plataforma::reabrir_estandar_cerrados();
    // Before any thread exists: every thread inherits the block, and only the signal thread takes them.
    const sigset_t senales = _bloquear_senales();
    std::signal(SIGPIPE, SIG_IGN);  // a closed event pipe must give EPIPE, not end the engine
    // A file past the process's size limit must give EFBIG, a failed write the command names, not end the engine.
    std::signal(SIGXFSZ, SIG_IGN);

    config::aplicar_potencia();
    conectar();
    int fd = detail::separar_salida();
    eventos::activar(fd);

    std::vector<std::string> palabras(argv + 1, argv + argc);
    ResultadoLinea r = leer_linea(palabras);
    if (r.codigo >= 0) {
        if (r.ayuda) {
            // Help is what was asked for, on standard output (`vion --help | less`): no event has been written,
            // and none follows.
            for (std::size_t hecho = 0; hecho < r.salida.size();) {
                const ssize_t n = ::write(fd, r.salida.data() + hecho, r.salida.size() - hecho);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                hecho += static_cast<std::size_t>(n);
            }
        }
        std::fputs(r.salida_error.c_str(), stderr);
        std::fflush(stderr);
        ::_exit(r.codigo);
    }
    // `inicio` names the project as it was typed; everything else works on the absolute paths.
    const std::optional<std::string> proyecto_dado = r.linea.texto("proyecto");
    _rutas_absolutas(r.linea);
    const Linea& args = r.linea;

    std::optional<std::string> dir_proyecto;
    if (args.tiene_opcion("proyecto")) dir_proyecto = args.texto("proyecto");
    if (dir_proyecto) plataforma::poner_proyecto(*dir_proyecto);
    std::exception_ptr enlace_registros;
    try {
        // A send's preview only reads, like the commands above; its log would push the last real send's aside.
        const bool previsto = args.comando == "enviar" && args.bandera("previsto");
        if (!sin_registro().count(args.comando) && !previsto) detail::registro(dir_proyecto, args.comando);
    } catch (const plataforma::EnlaceEnProyecto&) {
        // Not a disk that cannot hold a log: the project's damage, which the command answers.
        enlace_registros = std::current_exception();
    } catch (const std::exception& e) {
        // The run log is a help, not a need: a project that cannot hold one (a read-only disk) still answers, and
        // a command that must write there meets the refusal at its own write.
        std::fprintf(stderr, "sin registro de la corrida: %s\n", e.what());
    }
    try {
        eventos::Campos inicio = {{"comando", args.comando}, {"motor", MOTOR}};
        if (proyecto_dado && !proyecto_dado->empty()) inicio.push_back({"proyecto", *proyecto_dado});
        eventos::emitir("inicio", inicio);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        terminar(1);
    }

    _hilo_senales(senales, [](int) { interrumpir(); }, [](const std::exception& e) { fallo_del_manejador(e); });

    int codigo = 0;
    auto cerrar = [&](int c) {
        g_fin.lock();
        codigo = c;
    };
    try {
        _escuchar_stdin();
        if (enlace_registros) std::rethrow_exception(enlace_registros);
        FuncionComando f;
        for (const auto& [nombre, fn] : COMANDO())
            if (nombre == args.comando) f = fn;
        // Every command of the grammar has its body in the command table: a miss is a fault of this build.
        if (!f) throw std::logic_error("la orden " + args.comando + " no tiene cuerpo en la tabla de órdenes");
        f(args);
        cerrar(0);
        eventos::fin("ok");
    } catch (const proyecto::Ocupado&) {
        cerrar(3);
        fallar("proyecto_ocupado");
        eventos::fin("error");
    } catch (const eventos::ErrorMotor& e) {
        cerrar(1);
        fallar(eventos::en_catalogo(e.codigo) ? e.codigo : "interno", e.datos);
        eventos::fin("error");
    } catch (const herramientas::SalidaPedida& e) {
        std::string que = e.what();
        if (que.empty() && e.codigo() == 0) {
            cerrar(0);
            eventos::fin("ok");
        } else {
            cerrar(1);
            std::string detalle = "el motor terminó con código " + (que.empty() ? std::to_string(e.codigo()) : que);
            fallar("interno", eventos::Campos{{"detalle", detalle}});
            eventos::fin("error");
        }
    } catch (const std::exception& e) {
        std::string ruta;
        if (trabajo::es_permiso(e, &ruta)) {
            cerrar(1);
            fallar("sin_permiso", trabajo::datos_de_permiso(e, ruta));
            eventos::fin("error");
        } else if (trabajo::es_ruta_larga(e, &ruta)) {
            cerrar(1);
            fallar("ruta_larga", eventos::Campos{{"ruta", ruta}});
            eventos::fin("error");
        } else {
            std::fprintf(stderr, "Fallo sin traducir (%s): %s\n", trabajo::nombre_de_tipo(e).c_str(),
                         herramientas::para_registro(e.what()).c_str());
            std::optional<eventos::ErrorMotor> traducido;
            try {
                traducido = trabajo::_a_mitad(e, dir_proyecto, Valor(), en_largos(args.comando), args.comando == "analizar");
            } catch (const std::exception& e2) {
                std::fprintf(stderr, "al traducir: %s\n", e2.what());
            }
            cerrar(1);
            if (traducido)
                fallar(traducido->codigo, traducido->datos);
            else
                fallar("interno", eventos::Campos{
                                              {"detalle", trabajo::nombre_de_tipo(e) + ": " + e.what()}});
            eventos::fin("error");
        }
    } catch (...) {
        cerrar(1);
        fallar("interno", eventos::Campos{{"detalle", "fallo desconocido"}});
        eventos::fin("error");
    }
    terminar(codigo);
}

}  // namespace vion::mando
