// The closed table of the page's commands: names, argument decoding, where each runs, and the pools.
#include "app/shell.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>

#include "app/medios.h"

namespace corvelle::shell {

// ---------------------------------------------------------------------------------------------------------------
// Pool
// ---------------------------------------------------------------------------------------------------------------

struct Pool::Estado {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> cola;
    std::size_t libres = 0;
    bool cerrando = false;
};

namespace {

void hilo_de_pool(std::shared_ptr<Pool::Estado> e);

}  // namespace

Pool::Pool() : e_(std::make_shared<Estado>()) {}

Pool::~Pool() {
    {
        std::lock_guard l(e_->m);
        e_->cerrando = true;
    }
    e_->cv.notify_all();
}

bool Pool::lanzar(std::function<void()> tarea) {
    std::unique_lock l(e_->m);
    e_->cola.push_back(std::move(tarea));
    if (e_->libres >= e_->cola.size()) {
        l.unlock();
        e_->cv.notify_one();
        return true;
    }
    l.unlock();
    try {
        std::thread(hilo_de_pool, e_).detach();
    } catch (const std::system_error&) {
        std::lock_guard l2(e_->m);
        // An idle thread may still take it; only a task nobody can run is refused.
        if (e_->libres == 0) {
            e_->cola.pop_back();
            return false;
        }
    }
    return true;
}

namespace {

void hilo_de_pool(std::shared_ptr<Pool::Estado> e) {
    std::unique_lock l(e->m);
    for (;;) {
        while (e->cola.empty() && !e->cerrando) {
            ++e->libres;
            e->cv.wait(l);
            --e->libres;
        }
        if (e->cola.empty()) return;
        auto tarea = std::move(e->cola.front());
        e->cola.pop_front();
        l.unlock();
        tarea();
        l.lock();
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------------------------------------------

std::string argumento_invalido(std::string_view comando, std::string_view clave, std::string_view motivo) {
    return "argumento inválido en " + std::string(comando) + ": " + std::string(clave) + ": " + std::string(motivo);
}

namespace {

// A decoding failure: the rejection text.
struct Invalido {
    std::string texto;
};

class Argumentos {
public:
    Argumentos(std::string_view comando, const Valor& v) : comando_(comando), v_(v) {}

    std::string texto(std::string_view clave) const {
        const Valor& x = requerido(clave);
        if (!x.es_texto()) fallar(clave, "se esperaba un texto");
        return x.como_texto();
    }
    std::optional<std::string> texto_opcional(std::string_view clave) const {
        const Valor* x = v_.buscar(clave);
        if (x == nullptr || x->es_nulo()) return std::nullopt;
        if (!x->es_texto()) fallar(clave, "se esperaba un texto o null");
        return x->como_texto();
    }
    std::vector<std::string> textos(std::string_view clave) const {
        const Valor& x = requerido(clave);
        if (!x.es_lista()) fallar(clave, "se esperaba una lista de textos");
        std::vector<std::string> r;
        r.reserve(x.como_lista().size());
        for (const Valor& e : x.como_lista()) {
            if (!e.es_texto()) fallar(clave, "se esperaba una lista de textos");
            r.push_back(e.como_texto());
        }
        return r;
    }
    std::uint64_t sin_signo(std::string_view clave) const {
        const Valor& x = requerido(clave);
        if (!x.es_entero() || x.como_entero() < 0) fallar(clave, "se esperaba un entero sin signo");
        return static_cast<std::uint64_t>(x.como_entero());
    }

private:
    const Valor& requerido(std::string_view clave) const {
        const Valor* x = v_.buscar(clave);
        if (x == nullptr) fallar(clave, "falta");
        return *x;
    }
    [[noreturn]] void fallar(std::string_view clave, std::string_view motivo) const {
        throw Invalido{argumento_invalido(comando_, clave, motivo)};
    }
    std::string_view comando_;
    const Valor& v_;
};

// Whether a connector marker of any version ("conector-" and anything) is in the roaming folder. Nothing here
// writes one: Premiere does not run on Linux.
bool conector_instalado(const Aplicacion& app) {
    if (app.carpetas.datos_itinerantes.empty()) return false;
    DIR* d = ::opendir(app.carpetas.datos_itinerantes.c_str());
    if (d == nullptr) return false;
    bool visto = false;
    while (const dirent* e = ::readdir(d)) {
        if (std::string_view(e->d_name).rfind("conector-", 0) == 0) {
            visto = true;
            break;
        }
    }
    ::closedir(d);
    return visto;
}

Respuesta nulo_o(const std::optional<std::string>& fallo) {
    return fallo ? Respuesta::mal(*fallo) : Respuesta::bien(Valor());
}

// Each path's real form (links resolved), or null where it cannot be resolved: one folder reached by two paths
// is one entry in the page's lists.
Valor rutas_reales(const std::vector<std::string>& rutas) {
    Valor r = Valor::lista();
    for (const auto& ruta : rutas) {
        char buf[PATH_MAX];
        const bool ok = !ruta.empty() && ruta.front() == '/' && ruta.find('\0') == std::string::npos &&
                        ::realpath(ruta.c_str(), buf) != nullptr;
        r.push_back(ok ? Valor(std::string(buf)) : Valor());
    }
    return r;
}

// A folder the user typed that is not there yet, made with the folders above it.
Respuesta crear_carpeta(const std::string& ruta) {
    if (ruta.empty() || ruta.front() != '/' || ruta.find('\0') != std::string::npos)
        return Respuesta::mal("la ruta debe ser absoluta: " + ruta, "the path must be absolute: " + ruta);
    std::error_code ec;
    std::filesystem::create_directories(ruta, ec);
    if (!ec && std::filesystem::is_directory(ruta, ec)) return Respuesta::bien(Valor());
    const std::string por = ec ? texto_sistema(ec.value()) : std::string("hay un archivo con ese nombre");
    const std::string because = ec ? std::generic_category().message(ec.value()) : std::string("a file has that name");
    return Respuesta::mal("no se pudo crear " + ruta + ": " + por, "could not create " + ruta + ": " + because);
}

struct Entrada {
    std::string_view nombre;
    Lugar lugar;
    Respuesta (*hacer)(Aplicacion&, const Argumentos&);
};

const std::array<Entrada, 16>& tabla() {
    static const std::array<Entrada, 16> t = {{
        {"motor_iniciar", Lugar::trabajador,
         [](Aplicacion& app, const Argumentos& a) {
             std::string id = a.texto("id");
             std::vector<std::string> args = a.textos("args");
             std::optional<std::string> potencia = a.texto_opcional("potencia");
             std::string en;
             const std::optional<std::string> fallo = motor_iniciar(app, id, args, potencia, &en);
             if (fallo && !en.empty()) return Respuesta::mal(*fallo, en);
             return nulo_o(fallo);
         }},
        {"motor_control", Lugar::principal,
         [](Aplicacion& app, const Argumentos& a) {
             std::string id = a.texto("id");
             std::string orden = a.texto("orden");
             return nulo_o(motor_control(app, id, orden));
         }},
        {"motor_consultar", Lugar::trabajador,
         [](Aplicacion& app, const Argumentos& a) { return motor_consultar(app, a.textos("args")); }},
        {"salir", Lugar::principal,
         // The exit is asked for once the call is answered (Comandos::despachar).
         [](Aplicacion&, const Argumentos&) { return Respuesta::bien(Valor()); }},
        {"videos_base", Lugar::principal,
         [](Aplicacion& app, const Argumentos&) { return Respuesta::bien(Valor(app.servidor_videos)); }},
        {"existen", Lugar::bloqueante,
         [](Aplicacion&, const Argumentos& a) {
             std::vector<std::string> rutas = a.textos("rutas");
             try {
                 return Respuesta::bien(medios::existen(rutas));
             } catch (const std::exception&) {
                 return Respuesta::bien(Valor::lista());
             }
         }},
        {"rutas_reales", Lugar::bloqueante,
         [](Aplicacion&, const Argumentos& a) { return Respuesta::bien(rutas_reales(a.textos("rutas"))); }},
        {"carpeta_personal", Lugar::principal,
         [](Aplicacion&, const Argumentos&) {
             const char* h = std::getenv("HOME");
             return Respuesta::bien(h != nullptr && h[0] == '/' ? Valor(std::string(h)) : Valor());
         }},
        {"crear_carpeta", Lugar::bloqueante,
         [](Aplicacion&, const Argumentos& a) { return crear_carpeta(a.texto("ruta")); }},
        {"duraciones", Lugar::bloqueante,
         [](Aplicacion& app, const Argumentos& a) {
             std::vector<std::string> rutas = a.textos("rutas");
             std::uint64_t token = a.sin_signo("token");
             try {
                 return Respuesta::bien(medios::duraciones(app.lugares(), rutas, token));
             } catch (const std::exception&) {
                 return Respuesta::bien(Valor::lista());
             }
         }},
        {"listar_soltado", Lugar::bloqueante,
         [](Aplicacion&, const Argumentos& a) {
             std::vector<std::string> rutas = a.textos("rutas");
             std::vector<std::string> exts = a.textos("exts");
             std::vector<std::string> fotos = a.textos("fotos");
             std::uint64_t token = a.sin_signo("token");
             try {
                 return Respuesta::bien(medios::listar_soltado(rutas, exts, fotos, token));
             } catch (const std::exception& e) {
                 return Respuesta::mal(e.what());
             }
         }},
        {"cancelar_medios", Lugar::principal,
         [](Aplicacion&, const Argumentos& a) {
             medios::cancelar_medios(a.sin_signo("token"));
             return Respuesta::bien(Valor());
         }},
        {"conector_instalado", Lugar::principal,
         [](Aplicacion& app, const Argumentos&) { return Respuesta::bien(Valor(conector_instalado(app))); }},
        {"conector_abrir", Lugar::principal,
         [](Aplicacion&, const Argumentos&) {
             return Respuesta::mal("Premiere Pro no funciona en Linux: el conector no se instala aquí.");
         }},
        {"base_estado", Lugar::bloqueante,
         [](Aplicacion& app, const Argumentos&) { return Respuesta::bien(Valor(base::base_estado(app.lugares()))); }},
        {"base_instalar", Lugar::bloqueante,
         [](Aplicacion& app, const Argumentos&) {
             return nulo_o(base::base_instalar(app.lugares(), [&app](std::uint64_t hecho, std::uint64_t total) {
                 app.emitir("base:avance", Valor::mapa({{"hecho", Valor(hecho)}, {"total", Valor(total)}}));
             }));
         }},
    }};
    return t;
}

const Entrada* buscar(std::string_view nombre) {
    // Settled by the length first: no command is shorter than 5 or longer than 19 bytes.
    if (nombre.size() < 5 || nombre.size() > 19) return nullptr;
    for (const auto& e : tabla())
        if (e.nombre.size() == nombre.size() && e.nombre == nombre) return &e;
    return nullptr;
}

Respuesta correr(const Entrada& e, Aplicacion& app, const Valor& argumentos) {
    static const Valor vacio = Valor::mapa();
    if (!argumentos.es_nulo() && !argumentos.es_mapa())
        return Respuesta::mal(argumento_invalido(e.nombre, "argumentos", "se esperaba un objeto"));
    try {
        return e.hacer(app, Argumentos(e.nombre, argumentos.es_mapa() ? argumentos : vacio));
    } catch (const Invalido& i) {
        return Respuesta::mal(i.texto);
    }
}

}  // namespace

std::optional<Lugar> Comandos::lugar_de(std::string_view nombre) {
    const Entrada* e = buscar(nombre);
    if (e == nullptr) return std::nullopt;
    return e->lugar;
}

bool Comandos::despachar(const std::string& nombre, const Valor& argumentos, Responder responder) {
    const Entrada* e = buscar(nombre);
    if (e == nullptr) return false;
    if (e->lugar == Lugar::principal) {
        responder(correr(*e, app_, argumentos));
        if (e->nombre == "salir") pedir_salida(app_, 0);
        return true;
    }
    Pool& pool = e->lugar == Lugar::trabajador ? trabajadores_ : bloqueantes_;
    Aplicacion* app = &app_;
    Valor args = argumentos;
    auto r = std::make_shared<Responder>(std::move(responder));
    if (!pool.lanzar([e, app, args, r] { (*r)(correr(*e, *app, args)); }))
        (*r)(Respuesta::mal(texto_sistema(EAGAIN)));
    return true;
}

}  // namespace corvelle::shell
