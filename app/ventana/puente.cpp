// The bridge: the page and the shell's commands over the loopback listener, without GTK, so that any browser runs
// the front end. Main-thread commands run on one serial thread (the bridge's main thread); events go out as
// Server-Sent Events; the facilities answer from a script the tests give (/__prueba/), which exists only here and
// only in the tests' build of the program (CORVELLE_GANCHOS_DE_PRUEBA): the installed one has no such routes.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <filesystem>
#include <set>
#include <system_error>
#include <unistd.h>

#include "app/servidor.h"
#include "app/ventana/puertas.h"
#include "core/plataforma.h"

#ifndef CORVELLE_GANCHOS_DE_PRUEBA
#define CORVELLE_GANCHOS_DE_PRUEBA 0
#endif

namespace corvelle::puertas {

namespace {

// The tests' script, record and events; a release build answers none of their routes and records nothing.
constexpr bool GANCHOS = CORVELLE_GANCHOS_DE_PRUEBA != 0;

namespace hm = vion::herramientas;
using namespace std::chrono_literals;

// The bridge's main thread: tasks one at a time, until the loop is asked to end.
class Serie {
public:
    void poner(std::function<void()> f) {
        std::lock_guard l(m_);
        cola_.push_back(std::move(f));
        cv_.notify_one();
    }
    bool terminar(int codigo) {
        std::lock_guard l(m_);
        if (!fin_) codigo_ = codigo;
        fin_ = true;
        cv_.notify_one();
        return true;
    }
    int correr() {
        std::unique_lock l(m_);
        for (;;) {
            cv_.wait(l, [&] { return fin_ || !cola_.empty(); });
            if (fin_) return codigo_;
            auto f = std::move(cola_.front());
            cola_.pop_front();
            l.unlock();
            f();
            l.lock();
        }
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> cola_;
    bool fin_ = false;
    int codigo_ = 0;
};

// One event stream: its own queue, so that no emitter ever waits for a client.
struct Flujo {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> cola;
    bool cerrado = false;
    // The bridge is ending: what is queued goes out, then the stream closes.
    bool fin = false;
};

// What a restart hands the new program: "<port>:<token>".
constexpr const char* REINICIO = "CORVELLE_PUENTE_REINICIO";

// The port and token of the program this one restarted, taken out of the environment; nothing when not a restart
// (or not one of ours).
std::optional<std::pair<std::uint16_t, std::string>> reinicio_heredado() {
    const char* v = std::getenv(REINICIO);
    if (v == nullptr) return std::nullopt;
    const std::string t = v;
    ::unsetenv(REINICIO);
    const std::size_t dos = t.find(':');
    if (dos == std::string::npos || dos == 0 || dos > 5) return std::nullopt;
    const std::string puerto = t.substr(0, dos), token = t.substr(dos + 1);
    if (puerto.find_first_not_of("0123456789") != std::string::npos || std::stoul(puerto) == 0 ||
        std::stoul(puerto) > 65535)
        return std::nullopt;
    if (token.size() != 32 || token.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    return std::pair{static_cast<std::uint16_t>(std::stoul(puerto)), token};
}

// A stream this far behind has stalled: it is closed rather than held.
constexpr std::size_t COLA_MAX = 10000;
// Bodies: a command's arguments, a facility's or a test's object.
constexpr std::size_t CUERPO_COMANDO = 64u * 1024 * 1024;
constexpr std::size_t CUERPO_PEQUENO = 1024 * 1024;
// What the test record keeps: its last entries up to this many, and up to this many bytes of their JSON text
// (an entry carries a call's arguments, up to a command body each).
constexpr std::size_t REGISTRO_MAX = 4000;
constexpr std::size_t REGISTRO_BYTES = 16u * 1024 * 1024;

class Puente : public shell::Puerta {
public:
    explicit Puente(shell::Aplicacion& app) : app_(app), comandos_(app) {}

    bool emitir(const std::string& nombre, const Valor& carga) override {
        if (!shell::nombre_de_evento_valido(nombre)) return false;
        const std::string linea =
            "data: " + shell::texto_para_pagina(Valor::mapa({{"evento", Valor(nombre)}, {"carga", carga}})) + "\n\n";
        std::lock_guard l(flujos_m_);
        for (const auto& f : flujos_) {
            std::lock_guard lf(f->m);
            if (f->cerrado) continue;
            if (f->cola.size() >= COLA_MAX) {
                f->cerrado = true;
            } else {
                f->cola.push_back(linea);
            }
            f->cv.notify_one();
        }
        return true;
    }
    // Every open page hears that Corvelle was closed, not that its connection was lost.
    bool terminar(int codigo) override {
        (void)emitir("app:cerrada", Valor::mapa());
        return serie_.terminar(codigo);
    }

    // The streams send what they hold and close; the exit waits for them a moment, not for a stalled client.
    void cerrar_flujos() {
        {
            std::lock_guard l(flujos_m_);
            for (const auto& f : flujos_) {
                std::lock_guard lf(f->m);
                f->fin = true;
                f->cv.notify_one();
            }
        }
        for (int i = 0; i < 100; ++i) {
            {
                std::lock_guard l(flujos_m_);
                if (flujos_.empty()) return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    void reiniciar() override {
        esperar_respuestas();
        // The open page carries on with the new program: the same port and token, handed over in the environment.
        const std::string sigue = std::to_string(puerto_) + ":" + token_;
        ::setenv(REINICIO, sigue.c_str(), 1);
        reejecutar();
    }

    Serie& serie() { return serie_; }

    // The listener's routes of the bridge.
    bool atender(const shell::Peticion& p, int fd, const std::string& token) {
        if (p.metodo == "GET" && (p.ruta == "/index.html" || p.ruta.rfind("/assets/", 0) == 0)) {
            auto a = archivo_de_pagina(p.ruta);
            if (!a) return false;
            std::vector<std::pair<std::string, std::string>> h = {{"Content-Type", a->tipo},
                                                                  {"Cache-Control", "no-cache"}};
            if (a->tipo.rfind("text/html", 0) == 0) h.emplace_back("Content-Security-Policy", politica());
            (void)shell::responder_http(fd, 200, "OK", h, p.metodo == "HEAD" ? std::string() : a->cuerpo);
            return true;
        }
        // What a browser asks of every page: the application's icon (nothing, rather than a failure, without one).
        if (p.metodo == "GET" && p.ruta == "/favicon.ico") {
            std::string icono;
            if (const auto ruta = icono_instalado(32)) {
                try {
                    icono = vion::plataforma::leer_bytes(*ruta);
                } catch (const std::exception&) {
                }
            }
            if (icono.empty()) return shell::responder_http(fd, 204, "No Content", {{"Cache-Control", "no-cache"}}, ""), true;
            (void)shell::responder_http(fd, 200, "OK", {{"Content-Type", "image/png"}, {"Cache-Control", "no-cache"}}, icono);
            return true;
        }
        // "/<token>/__puente/..." or "/<token>/__prueba/...": the token is compared in constant time.
        if (p.ruta.size() < 2 || p.ruta[0] != '/') return false;
        const std::size_t barra = p.ruta.find('/', 1);
        if (barra == std::string::npos) return false;
        if (!shell::iguales_en_tiempo_constante(std::string_view(p.ruta).substr(1, barra - 1), token)) return false;
        const std::string resto = p.ruta.substr(barra + 1);
        // A browser names the page that calls: only the bridge's own page may give orders (a caller without a
        // browser sends no Origin).
        if (const std::string* o = p.cabecera("origin"); o != nullptr && !origen_propio(*o) &&
                                                         (resto.rfind("__puente/", 0) == 0 || resto.rfind("__prueba/", 0) == 0))
            return shell::responder_http(fd, 403, "Forbidden", {}, ""), true;
        if (resto.rfind("__puente/", 0) == 0) return puente(p, fd, resto.substr(9));
        if (GANCHOS && resto.rfind("__prueba/", 0) == 0) return prueba(p, fd, resto.substr(9));
        return false;
    }

    // The page's origin under either loopback name.
    void poner_puerto(std::uint16_t puerto, const std::string& token) {
        puerto_ = puerto;
        token_ = token;
    }
    bool origen_propio(const std::string& o) const {
        const std::string p = ":" + std::to_string(puerto_);
        return o == "http://127.0.0.1" + p || o == "http://localhost" + p;
    }

    // The body a route under the token takes: the commands' JSON arguments (long engine arguments go on to the
    // engine as files), a facility's or a test's small object; nothing elsewhere.
    static std::size_t cuerpo_max(const shell::Peticion& p) {
        const std::size_t barra = p.ruta.find('/', 1);
        if (barra == std::string::npos || p.metodo != "POST") return 0;
        const std::string_view resto = std::string_view(p.ruta).substr(barra + 1);
        if (resto.rfind("__puente/shell/", 0) == 0 || (GANCHOS && resto.rfind("__prueba/", 0) == 0)) return CUERPO_PEQUENO;
        if (resto.rfind("__puente/", 0) == 0) return CUERPO_COMANDO;
        return 0;
    }

    void esperar_respuestas() {
        for (int i = 0; i < 200 && en_vuelo_.load() > 0; ++i) std::this_thread::sleep_for(10ms);
    }

    // The test record keeps its last entries within REGISTRO_MAX and REGISTRO_BYTES (the newest one always);
    // positions stay those of the whole run.
    void registrar(Valor entrada) {
        if constexpr (!GANCHOS) return;
        const std::size_t tam = hm::json_texto(entrada).size();
        std::lock_guard l(registro_m_);
        registro_.emplace_back(std::move(entrada), tam);
        bytes_registro_ += tam;
        while (registro_.size() > 1 && (registro_.size() > REGISTRO_MAX || bytes_registro_ > REGISTRO_BYTES)) {
            bytes_registro_ -= registro_.front().second;
            registro_.pop_front();
            ++olvidados_;
        }
    }

private:
    static bool json(int fd, const Valor& v) {
        return shell::responder_http(fd, 200, "OK",
                                     {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}},
                                     shell::texto_para_pagina(v));
    }

    static std::optional<Valor> cuerpo_json(const shell::Peticion& p) {
        if (p.cuerpo.empty()) return Valor::mapa();
        try {
            return hm::json_leer(p.cuerpo, hm::OpcionesLectura{true});
        } catch (const hm::ErrorJson&) {
            return std::nullopt;
        }
    }

    // Runs `f` on the serial thread and waits for its answer there.
    Respuesta en_serie(std::function<void(shell::Responder)> f) {
        auto estado = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
        auto r = std::make_shared<std::optional<Respuesta>>();
        serie_.poner([f, estado, r] {
            f([estado, r](Respuesta x) {
                std::lock_guard l(estado->first);
                *r = std::move(x);
                estado->second.notify_all();
            });
        });
        std::unique_lock l(estado->first);
        estado->second.wait(l, [&] { return r->has_value(); });
        return std::move(**r);
    }

    bool puente(const shell::Peticion& p, int fd, const std::string& que) {
        if (que == "eventos" && p.metodo == "GET") {
            eventos(fd);
            return true;
        }
        if (p.metodo != "POST") return false;
        ++en_vuelo_;
        std::optional<Valor> args = cuerpo_json(p);
        Respuesta r = Respuesta::mal("los argumentos no son JSON");
        if (args && que.rfind("shell/", 0) == 0) {
            const std::string nombre = que.substr(6);
            const std::size_t b = nombre.find('/');
            const std::string f = nombre.substr(0, b), op = b == std::string::npos ? "" : nombre.substr(b + 1);
            r = en_serie([this, f, op, a = *args](shell::Responder responder) {
                if (f == "actualizador" && !guionado_hay(f + "/" + op)) {
                    if (facilidad_actualizador(op, app_.ajustes_actualizacion, *this, responder)) {
                        registrar(Valor::mapa({{"tipo", Valor("facilidad")}, {"nombre", Valor(f + "/" + op)}, {"args", a}}));
                        return;
                    }
                }
                responder(facilidad(f, op, a));
            });
        } else if (args) {
            // Job controls are recorded too, so the tests can see which job a screen paused or cancelled; a control
            // the bridge refuses for its arguments is not one.
            if (que == "motor_control" && args->es_mapa() && args->obtener("id").es_texto() &&
                args->obtener("orden").es_texto())
                registrar(Valor::mapa({{"tipo", Valor("control")},
                                       {"id", args->obtener("id")},
                                       {"orden", args->obtener("orden")}}));
            r = en_serie([this, que, a = *args](shell::Responder responder) {
                if (!comandos_.despachar(que, a, responder)) responder(Respuesta::mal("comando desconocido: " + que));
            });
        }
        (void)json(fd, sobre(r));
        --en_vuelo_;
        return true;
    }

    void eventos(int fd) {
        auto f = std::make_shared<Flujo>();
        {
            std::lock_guard l(flujos_m_);
            flujos_.insert(f);
        }
        const std::string cabeza =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
            ": abierto\n\n";
        bool ok = vion::plataforma::escribir_todo(fd, cabeza);
        bool ultimo = false;
        while (ok && !ultimo) {
            std::deque<std::string> salen;
            {
                std::unique_lock l(f->m);
                f->cv.wait_for(l, 15s, [&] { return f->cerrado || f->fin || !f->cola.empty(); });
                if (f->cerrado) break;
                salen.swap(f->cola);
                ultimo = f->fin;
            }
            if (ultimo && salen.empty()) break;
            if (salen.empty()) {
                ok = vion::plataforma::escribir_todo(fd, ": sigue\n\n");  // finds a client that went away
                continue;
            }
            for (const auto& s : salen)
                if (!(ok = vion::plataforma::escribir_todo(fd, s))) break;
        }
        std::lock_guard l(flujos_m_);
        flujos_.erase(f);
    }

    bool guionado_hay(const std::string& nombre) {
        std::lock_guard l(guion_m_);
        auto it = guion_.find(nombre);
        return it != guion_.end() && !it->second.empty();
    }

    // The next scripted answer of a facility, if the tests gave one.
    std::optional<Respuesta> guionado(const std::string& nombre) {
        std::lock_guard l(guion_m_);
        auto it = guion_.find(nombre);
        if (it == guion_.end() || it->second.empty()) return std::nullopt;
        Valor v = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();  // the last answer repeats
        if (v.es_mapa() && v.tamano() == 1 && v.obtener("error").es_texto()) return Respuesta::mal(v["error"].como_texto());
        // A refusal in both languages, as the updater gives it.
        if (v.es_mapa() && v.tamano() == 2 && v.obtener("error").es_texto() && v.obtener("en").es_texto())
            return Respuesta::mal(v["error"].como_texto(), v["en"].como_texto());
        return Respuesta::bien(v);
    }

    // A facility call: the common refusals, then the script of the tests, then the bridge's defaults.
    Respuesta facilidad(const std::string& f, const std::string& op, const Valor& args) {
        const std::string nombre = f + "/" + op;
        registrar(Valor::mapa({{"tipo", Valor("facilidad")}, {"nombre", Valor(nombre)}, {"args", args}}));
        // Linux has no update channel: only a test's script can play one, ahead of the common refusal.
        if (f == "actualizador")
            if (auto r = guionado(nombre)) return *r;
        if (auto r = facilidad_comun(f, op, args)) return *r;
        if (auto r = guionado(nombre)) return *r;
        // The same native pickers as the window where there is a display; without one the page says where
        // folders are chosen.
        if (nombre == "dialogo/abrir" || nombre == "dialogo/guardar") {
            if (!pantalla_para_dialogos())
                return Respuesta::mal("sin pantalla: las carpetas y los archivos se eligen en la ventana de la aplicación");
            return Respuesta::bien(elegir_archivos(nullptr, op, args));
        }
        // The file manager shows the item's folder, and an address opens in the system's browser or mail, where
        // there is a display; without one the page is told, and shows the path or the address itself: nothing
        // opened is never answered as shown.
        if (nombre == "abrir/revelar" || nombre == "abrir/url") {
            const bool url = op == "url";
            if (!pantalla_para_dialogos())
                return Respuesta::mal(url ? "sin pantalla: no hay navegador ni correo que abrir aquí"
                                          : "sin pantalla: no hay gestor de archivos que abrir aquí");
            const std::string destino =
                url ? args.obtener("url").texto_o("")
                    : std::filesystem::path(args.obtener("ruta").texto_o("")).parent_path().string();
            try {
                vion::plataforma::iniciar_suelto({"xdg-open", destino});
            } catch (const std::system_error& e) {
                return Respuesta::mal(shell::texto_sistema(e.code().value()));
            }
            return Respuesta::bien(Valor());
        }
        // A browser has no native menus and no zoom the bridge could set: the page, told so, shows its own menus
        // and applies the interface size to itself.
        if (f == "menu" || nombre == "vista/zoom")
            return Respuesta::mal(std::string(NO_DISPONIBLE) + ": " + nombre + " es de la ventana de la aplicación");
        if (nombre == "dialogo/confirmar" || nombre == "dialogo/preguntar") return Respuesta::bien(Valor(false));
        if (nombre == "ventana/foco") return Respuesta::bien(Valor(true));
        if (nombre == "avisos/permiso" || nombre == "avisos/pedir_permiso") return Respuesta::bien(Valor("granted"));
        if (nombre == "proceso/reiniciar") {
            shell::espera_salida(app_, 0, true);
            return Respuesta::bien(Valor());
        }
        return Respuesta::bien(Valor());
    }

    bool prueba(const shell::Peticion& p, int fd, const std::string& que) {
        if (que == "registro" && p.metodo == "GET") {
            std::size_t desde = 0;
            if (p.consulta.rfind("desde=", 0) == 0) desde = std::strtoull(p.consulta.c_str() + 6, nullptr, 10);
            Valor lista = Valor::lista();
            {
                std::lock_guard l(registro_m_);
                for (std::size_t i = std::max(desde, olvidados_); i < olvidados_ + registro_.size(); ++i)
                    lista.push_back(registro_[i - olvidados_].first);
            }
            return json(fd, lista);
        }
        if (p.metodo != "POST") return false;
        std::optional<Valor> cuerpo = cuerpo_json(p);
        if (!cuerpo || !cuerpo->es_mapa()) return json(fd, sobre(Respuesta::mal("se esperaba un objeto JSON")));
        if (que == "guion") {
            std::lock_guard l(guion_m_);
            for (const auto& [k, v] : cuerpo->como_mapa()) {
                std::deque<Valor> respuestas;
                if (v.es_lista())
                    for (const Valor& x : v.como_lista()) respuestas.push_back(x);
                guion_[k] = std::move(respuestas);
            }
            return json(fd, sobre(Respuesta::bien(Valor())));
        }
        if (que == "evento") {
            // What the window reports of the user: a menu click, a drag or drop, a change of focus.
            const std::string nombre = cuerpo->obtener("evento").texto_o("");
            if (nombre != "menu:elegido" && nombre != "ventana:soltar" && nombre != "ventana:foco")
                return json(fd, sobre(Respuesta::mal("evento desconocido: " + nombre)));
            emitir(nombre, cuerpo->obtener("carga"));
            return json(fd, sobre(Respuesta::bien(Valor())));
        }
        return false;
    }

    shell::Aplicacion& app_;
    shell::Comandos comandos_;
    Serie serie_;
    std::mutex flujos_m_;
    std::set<std::shared_ptr<Flujo>> flujos_;
    std::mutex guion_m_;
    std::map<std::string, std::deque<Valor>> guion_;
    std::mutex registro_m_;
    std::deque<std::pair<Valor, std::size_t>> registro_;  // each entry with the size of its text
    std::size_t bytes_registro_ = 0;
    std::size_t olvidados_ = 0;
    std::uint16_t puerto_ = 0;
    std::string token_;
    std::atomic<int> en_vuelo_{0};
};

}  // namespace

// The user's own port: the page's stored state (language, recent projects, folders) belongs to its origin, so a
// start without --puerto takes the same one again. From the user's data folder, in 20000-31999, below the
// system's range for outgoing connections.
std::uint16_t puerto_de_usuario(const std::filesystem::path& datos) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : datos.string()) h = (h ^ c) * 16777619u;
    return static_cast<std::uint16_t>(20000 + h % 12000);
}

std::string uso() {
    return "uso: corvelle\n"
           "       abre Corvelle en su ventana\n"
           "     corvelle --sin-ventana [--puerto N] [--motor CARPETA] [--base-url URL] [--base-clave CLAVE]"
           " [--base-digesto DIGESTO] [--actualizaciones-url URL] [--actualizaciones-clave CLAVE]\n"
           "       sin ventana: sirve Corvelle a un navegador en 127.0.0.1\n"
           "\n"
           "opciones:\n"
           "  -h, --help                    muestra esta ayuda y termina\n"
           "  --version                     muestra la versión y termina\n"
           "  --sin-ventana                 no abre la ventana: imprime la dirección de la página para un navegador\n"
           "  --puerto N                    puerto de la página (0: uno libre); sin él, el del usuario, que conserva\n"
           "                                lo que la página guardó\n"
           "  --motor CARPETA               carpeta del motor que se usa en vez del de la aplicación (con bin/vion)\n"
           "  --base-url URL                dirección de donde se descarga la base del motor\n"
           "  --base-clave CLAVE            clave pública (Ed25519, base64) con la que se verifica la base\n"
           "  --base-digesto DIGESTO        digesto de la base para la que se hizo esta versión\n"
           "  --actualizaciones-url URL     dirección del manifiesto de actualizaciones de la aplicación\n"
           "  --actualizaciones-clave CLAVE clave pública (Ed25519, base64) con la que se verifican las "
           "actualizaciones\n";
}

int correr_puente(int argc, char** argv) {
    std::optional<std::uint16_t> puerto;
    std::optional<std::filesystem::path> motor;
    base::Ajustes ajustes = base::ajustes_de_version();
    // The channel compiled in, as the window has it; the options below replace it.
    actualizar::Ajustes actualizacion = ajustes_compilados();
    const auto heredado = reinicio_heredado();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sin-ventana") continue;
        if (a == "--puerto" && i + 1 < argc) {
            char* fin = nullptr;
            unsigned long n = std::strtoul(argv[++i], &fin, 10);
            if (fin == argv[i] || *fin != '\0' || n > 65535) {
                std::cerr << "corvelle: --puerto espera un número de 0 a 65535\n";
                return 2;
            }
            puerto = static_cast<std::uint16_t>(n);
        } else if (a == "--motor" && i + 1 < argc) {
            motor = std::filesystem::absolute(argv[++i]);
        } else if (a == "--base-url" && i + 1 < argc) {
            ajustes.url = argv[++i];
        } else if (a == "--base-clave" && i + 1 < argc) {
            ajustes.clave = argv[++i];
        } else if (a == "--base-digesto" && i + 1 < argc) {
            ajustes.digesto = argv[++i];
        } else if (a == "--actualizaciones-url" && i + 1 < argc) {
            actualizacion.url = argv[++i];
        } else if (a == "--actualizaciones-clave" && i + 1 < argc) {
            actualizacion.clave = argv[++i];
        } else {
            std::cerr << "corvelle: argumento desconocido: " << a << "\n" << uso();
            return 2;
        }
    }


    limpiar_restos_al_empezar();
    static shell::Aplicacion app;
    app.carpetas = shell::carpetas_de_app();
    app.motor = motor;
    app.ajustes_base = ajustes;
    app.ajustes_actualizacion = actualizacion;
    static Puente puente(app);
    app.puerta = &puente;
    app.al_iniciar_motor = [](const std::vector<std::string>& args, bool trabajo) {
        puente.registrar(Valor::mapa({{"tipo", Valor("motor")}, {"args", Valor::lista_de(args)}, {"trabajo", Valor(trabajo)}}));
    };

    // A given port or nothing; the user's own, else one of the next few, else any free one (said on the
    // standard error: the page's stored state then stays with the earlier address).
    std::variant<shell::Escucha, int> escucha = EADDRINUSE;
    if (heredado) {
        escucha = shell::abrir_escucha(heredado->first);
        if (auto* e = std::get_if<shell::Escucha>(&escucha)) {
            e->token = heredado->second;
            e->base_url = "http://127.0.0.1:" + std::to_string(e->puerto) + "/" + e->token;
        }
    }
    const std::uint16_t propio = puerto.value_or(puerto_de_usuario(app.carpetas.datos_locales));
    for (int i = 0; i < (puerto ? 1 : 10) && !std::holds_alternative<shell::Escucha>(escucha); ++i) {
        escucha = shell::abrir_escucha(static_cast<std::uint16_t>(propio + i));
        if (std::holds_alternative<shell::Escucha>(escucha)) break;
    }
    if (!puerto && std::holds_alternative<int>(escucha)) {
        std::cerr << "corvelle: los puertos " << propio << " a " << propio + 9
                  << " están ocupados; la página de otro puerto no conserva lo guardado\n";
        escucha = shell::abrir_escucha(0);
    }
    if (auto* e = std::get_if<int>(&escucha)) {
        std::cerr << "no se pudo iniciar la app: no se pudo escuchar en 127.0.0.1:" << propio << ": "
                  << shell::texto_sistema(*e) << "\n";
        return 1;
    }
    shell::Escucha es = std::get<shell::Escucha>(escucha);
    app.servidor_videos = es.base_url;
    const std::string token = es.token;
    const std::string origen = "http://127.0.0.1:" + std::to_string(es.puerto);
    servidor::Opciones opciones;
    opciones.origen = origen;
    opciones.rutas = [token](const shell::Peticion& p, int fd) { return puente.atender(p, fd, token); };
    opciones.cuerpo_max = &Puente::cuerpo_max;
    puente.poner_puerto(es.puerto, token);
    if (!servidor::servir(es, std::move(opciones))) {
        std::cerr << "no se pudo iniciar la app: no se pudo iniciar el servidor\n";
        return 1;
    }
    // SIGINT, SIGTERM and SIGHUP go the way of every exit. Libraries may start threads of their own before
    // main, so the signals are not blocked and waited for: a handler on whichever thread passes them on by a pipe.
    static int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) {
        std::cerr << "corvelle: " << shell::texto_sistema(errno) << "\n";
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = [](int s) {
        const unsigned char b = static_cast<unsigned char>(s);
        (void)!::write(tubo[1], &b, 1);
    };
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
    std::thread([] {
        for (;;) {
            unsigned char b = 0;
            ssize_t n = ::read(tubo[0], &b, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n != 1) return;
            const int s = b;
            puente.serie().poner([s] { shell::pedir_salida(app, 128 + s); });
        }
    }).detach();
    // The one line a test or a user needs: where the page is (its token after "#"), and the media base.
    std::cout << shell::texto_para_pagina(Valor::mapa({{"origen", Valor(origen)},
                                                        {"pagina", Valor(origen + "/index.html#" + token)},
                                                        {"medios", Valor(es.base_url)}}))
              << std::endl;
    int codigo = puente.serie().correr();
    puente.esperar_respuestas();
    puente.cerrar_flujos();
    std::fflush(nullptr);
    ::_exit(codigo);
}

}  // namespace corvelle::puertas
