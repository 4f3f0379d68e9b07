// The event channel: one JSON object per line on the saved standard output, whole lines under one
// lock, the switch to the null device when the application is gone, and the end of a run.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "core/eventos.h"
#include "core/eventos/estado.h"
#include "core/plataforma.h"

namespace vion::eventos {

std::function<void(const std::string&)> al_terminar;
std::function<void()> al_salir;
std::function<void()> al_latir;
std::function<ErrorMotor(const std::exception&)> al_fallar;

namespace detail {

std::atomic<int> salida{-1};

namespace {
std::atomic<double (*)()> reloj_fijado{nullptr};
std::atomic<double> t0{0.0};
std::atomic<double> ultimo{0.0};
// 0 nothing, 1 "cancelado", 2 "pausado": the listener thread sets it without the lock.
std::atomic<int> pedido{0};
}  // namespace

std::recursive_mutex& cerrojo() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

double ahora() {
    if (auto* f = reloj_fijado.load(std::memory_order_relaxed)) return f();
    return plataforma::ahora();
}

void fijar_reloj(double (*reloj)()) { reloj_fijado.store(reloj); }

}  // namespace detail

using detail::cerrojo;
using detail::salida;

namespace {

const herramientas::OpcionesJson& opciones_linea() {
    static const herramientas::OpcionesJson o = [] {
        herramientas::OpcionesJson x;
        x.ensure_ascii = false;
        return x;
    }();
    return o;
}

bool nombre_fijo(std::string_view nombre) { return nombre == "v" || nombre == "tipo"; }

std::string linea(std::string_view tipo, const Campos& campos) {
    Valor obj = Valor::mapa();
    obj.poner("v", Valor(VERSION_CONTRATO));
    obj.poner("tipo", Valor(std::string(tipo)));
    for (const auto& [k, v] : campos) {
        if (nombre_fijo(k)) throw std::invalid_argument("campo reservado en un evento: " + k);
        obj.poner(k, v);
    }
    // A text that is not UTF-8 (a file name from the disk) goes out as the records keep it, each bad byte as its
    // escaped surrogate \udcXX: the application reads the name back byte for byte and can send it back to a
    // command. A value with no JSON form (a cycle) fails here and reaches the caller.
    std::string texto = herramientas::json_texto(obj, opciones_linea());
    texto.push_back('\n');
    return texto;
}

std::mutex g_fallidas_mutex;
Valor g_fallidas = Valor::lista();  // the stages that failed and let the run go on, in order

}  // namespace

void activar(int fd) {
    std::lock_guard<std::recursive_mutex> l(cerrojo());
    double t = detail::ahora();
    detail::t0 = t;
    detail::ultimo = t;
    detail::pedido = 0;
    detail::reiniciar_progreso();
    {
        std::lock_guard<std::mutex> g(g_fallidas_mutex);
        g_fallidas = Valor::lista();
    }
    salida = fd;
}

bool activo() { return salida.load() >= 0; }

double _t0() { return detail::t0.load(); }
double _ultimo() { return detail::ultimo.load(); }

std::optional<std::string> _pedido() {
    switch (detail::pedido.load()) {
        case 1: return std::string("cancelado");
        case 2: return std::string("pausado");
        default: return std::nullopt;
    }
}

void _sin_app() {
    int fd = salida.load();
    if (fd < 0) return;
    int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nulo < 0) return;  // the next write fails again and retries the switch
    // Put the null device on the same descriptor: the old pipe end is closed and the number stays
    // valid for its owner.
    int banderas = ::fcntl(fd, F_GETFD);
    int r;
    do {
        r = ::dup3(nulo, fd, (banderas >= 0 && (banderas & FD_CLOEXEC)) ? O_CLOEXEC : 0);
    } while (r < 0 && errno == EINTR);
    ::close(nulo);
}

void etapa_fallida(std::string_view id, std::string_view detalle) {
    std::lock_guard<std::mutex> g(g_fallidas_mutex);
    g_fallidas.agregar(Valor::mapa({{"etapa", std::string(id)}, {"detalle", std::string(detalle)}}));
}

Valor _etapas_fallidas() {
    std::lock_guard<std::mutex> g(g_fallidas_mutex);
    return g_fallidas.profunda();
}

void emitir(std::string_view tipo, const Campos& campos) {
    if (salida.load() < 0) return;
    std::string texto;
    if (tipo == "resultado") {
        // A stage that failed and let the run go on is part of the run's answer.
        Valor fallidas = _etapas_fallidas();
        if (!fallidas.vacio()) {
            Campos con = campos;
            con.emplace_back("etapas_fallidas", fallidas);
            texto = linea(tipo, con);
        }
    }
    if (texto.empty()) texto = linea(tipo, campos);
    std::lock_guard<std::recursive_mutex> l(cerrojo());
    int fd = salida.load();
    if (fd < 0) return;
    if (!plataforma::escribir_todo(fd, texto)) {
        _sin_app();
    }
    detail::ultimo = detail::ahora();
}

void emitir(std::string_view tipo, const Valor& campos) {
    Campos c;
    if (!campos.es_nulo()) {
        for (const auto& [k, v] : campos.entradas()) c.emplace_back(k, v);
    }
    emitir(tipo, c);
}

void camara(std::string_view nombre, int64_t hecho, int64_t total) {
    emitir("camara", Campos{{"nombre", Valor(std::string(nombre))}, {"hecho", Valor(hecho)}, {"total", Valor(total)}});
}

void mesa(int64_t rev) { emitir("mesa", Campos{{"rev", Valor(rev)}}); }

void clip(int64_t a, std::string_view estado, std::optional<double> pct) {
    if (estado != "cola" && estado != "analizando" && estado != "provisorio" && estado != "listo" &&
        estado != "falta")
        throw std::invalid_argument("estado de clip inválido: " + std::string(estado));
    Campos c{{"a", Valor(a)}, {"estado", Valor(estado)}};
    if (pct) c.push_back(Campos::value_type("pct", herramientas::redondear(*pct, 2)));
    emitir("clip", c);
}

void aviso(std::string_view codigo, const Campos& datos) {
    Campos c{{"codigo", Valor(std::string(codigo))}};
    for (const auto& [k, v] : datos) {
        if (k == "codigo" || nombre_fijo(k)) throw std::invalid_argument("dato reservado en aviso: " + k);
        c.emplace_back(k, v);
    }
    emitir("aviso", c);
}

namespace {
Valor par(const Par& p) {
    Valor m = Valor::mapa();
    m.poner("es", Valor(std::string(p.es)));
    m.poner("en", Valor(std::string(p.en)));
    return m;
}
}  // namespace

void advertencia(std::string_view codigo, std::optional<std::string> archivo) {
    const EntradaCatalogo* e = en_catalogo(codigo);
    if (!e) throw std::out_of_range("código fuera del catálogo: " + std::string(codigo));
    Campos c{{"codigo", Valor(std::string(codigo))}};
    if (archivo && !archivo->empty()) c.emplace_back("archivo", Valor(*archivo));
    c.emplace_back("mensaje", par(e->mensaje));
    emitir("advertencia", c);
}

void error(std::string_view codigo, const Campos& datos) {
    for (const auto& [k, v] : datos)
        if (k == "codigo" || k == "mensaje" || k == "accion" || nombre_fijo(k))
            throw std::invalid_argument("dato reservado en error: " + k);
    if (salida.load() < 0) return;
    Valor m = Valor::mapa();
    for (const auto& [k, v] : datos) m.poner(k, v);
    Campos c{{"codigo", Valor(std::string(codigo))},
             {"mensaje", _mensaje(codigo, m)},
             {"accion", _accion(codigo, m)}};
    c.insert(c.end(), datos.begin(), datos.end());
    emitir("error", c);
}

void error(std::string_view codigo, const Valor& datos) {
    Campos c;
    if (!datos.es_nulo())
        for (const auto& [k, v] : datos.entradas()) c.emplace_back(k, v);
    error(codigo, c);
}

void resultado(const Campos& datos) { emitir("resultado", datos); }

void fin(std::string_view estado) {
    std::lock_guard<std::recursive_mutex> l(cerrojo());
    emitir("fin", Campos{{"estado", Valor(std::string(estado))}});
    salida = -1;
}

void pedir(std::optional<std::string_view> estado) {
    int v = 0;
    if (estado && *estado == "cancelado") v = 1;
    else if (estado && *estado == "pausado") v = 2;
    else if (estado && !estado->empty())
        throw std::invalid_argument("pedido inválido: " + std::string(*estado));
    detail::pedido = v;
}

int fin_por_senal() {
    std::string estado = _pedido().value_or("pausado");
    if (al_terminar) {
        try {
            al_terminar(estado);
        } catch (const std::exception& e) {
            return fin_por_fallo(e);
        }
    }
    fin(estado);
    if (al_salir) al_salir();
    return 0;
}

int fin_por_fallo(const std::exception& e) {
    std::optional<ErrorMotor> motivo;
    std::string fallo_propio;
    if (al_fallar) {
        try {
            motivo = al_fallar(e);
        } catch (const std::exception& e2) {
            fallo_propio = e2.what();
        }
    }
    // Logged once the failure is recorded: on a full disk the log's own write could take the room it needs.
    std::fprintf(stderr, "Fallo al terminar el trabajo: %s\n", e.what());
    if (!fallo_propio.empty()) std::fprintf(stderr, "al registrar el fallo: %s\n", fallo_propio.c_str());
    if (!motivo) {
        if (const auto* m = dynamic_cast<const ErrorMotor*>(&e); m && en_catalogo(m->codigo))
            motivo = *m;
        else
            motivo = ErrorMotor("interno", Valor::mapa({{"detalle", std::string(e.what())}}));
    }
    error(en_catalogo(motivo->codigo) ? motivo->codigo : "interno", motivo->datos);
    fin("error");
    if (al_salir) {
        try {
            al_salir();
        } catch (const std::exception& e2) {
            std::fprintf(stderr, "al salir: %s\n", e2.what());
        }
    }
    return 1;
}

}  // namespace vion::eventos
