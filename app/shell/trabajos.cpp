// Engine jobs: the job table, their start, the reader that streams their lines to the page, and their orders.
#include "app/shell.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

#include "core/plataforma.h"

namespace corvelle::shell {

namespace pl = vion::plataforma;

Trabajos::~Trabajos() { vaciar(); }

std::uint64_t Trabajos::poner(const std::string& id, int fd) {
    int viejo = -1;
    std::uint64_t serie;
    {
        std::lock_guard l(m_);
        serie = ++serie_;
        auto [it, nuevo] = tabla_.try_emplace(id);
        if (!nuevo) viejo = it->second.fd;
        it->second = {fd, serie};
    }
    if (viejo >= 0) ::close(viejo);
    return serie;
}

void Trabajos::quitar(const std::string& id, std::uint64_t serie) {
    int fd = -1;
    {
        std::lock_guard l(m_);
        auto it = tabla_.find(id);
        if (it == tabla_.end() || it->second.serie != serie) return;
        fd = it->second.fd;
        tabla_.erase(it);
    }
    if (fd >= 0) ::close(fd);
}

bool Trabajos::vacia() {
    std::lock_guard l(m_);
    return tabla_.empty();
}

std::size_t Trabajos::cuantos() {
    std::lock_guard l(m_);
    return tabla_.size();
}

std::optional<std::string> Trabajos::escribir(const std::string& id, std::string_view texto) {
    std::lock_guard l(m_);
    auto it = tabla_.find(id);
    if (it == tabla_.end()) return std::string("no hay un trabajo con ese id");
    if (!pl::escribir_todo(it->second.fd, texto)) return texto_sistema(errno);
    return std::nullopt;
}

void Trabajos::escribir_a_todos(std::string_view texto) {
    std::lock_guard l(m_);
    for (auto& [id, e] : tabla_) (void)pl::escribir_todo(e.fd, texto);
}

void Trabajos::vaciar() {
    std::map<std::string, Entrada> fuera;
    {
        std::lock_guard l(m_);
        fuera.swap(tabla_);
    }
    for (auto& [id, e] : fuera)
        if (e.fd >= 0) ::close(e.fd);
}

// ---------------------------------------------------------------------------------------------------------------

namespace {

// Reads the job's output to its end, sending every value as the event; then waits for the engine, sends the
// substitute end when the engine printed none and removes the job's own entry.
void lector_motor(Aplicacion* app, pl::Proceso proceso, std::string nombre, std::string id, std::uint64_t serie,
                  Temporales temporales) {
    LectorEventos lector([&](Valor&& v) { (void)app->emitir(nombre, v); });
    std::string buf(8192, '\0');
    const int fd = proceso.salida();
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n > 0) {
            lector.agregar(std::string_view(buf.data(), static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // the end of the output, or a read error, which ends it the same way
    }
    lector.terminar();
    proceso.cerrar_salida();
    (void)proceso.esperar();
    if (!lector.fin_visto()) (void)app->emitir(nombre, fin_interrumpido());
    // The long arguments' files go once the engine has ended, before the job leaves the table.
    temporales = Temporales();
    app->trabajos.quitar(id, serie);
}

}  // namespace

std::optional<std::string> motor_iniciar(Aplicacion& app, const std::string& id, const std::vector<std::string>& args,
                                         const std::optional<std::string>& potencia, std::string* en) {
    if (auto f = base::comprobar_base(app.lugares(), true)) return *f;
    ComandoMotor c = comando_motor(app, args);
    if (!c.fallo.empty()) {
        if (en != nullptr) *en = c.fallo_en;
        return c.fallo;
    }
    if (potencia && (*potencia == "liviana" || *potencia == "equilibrada"))
        c.entorno.emplace_back("CORVELLE_POTENCIA", *potencia);
    if (app.al_iniciar_motor) app.al_iniciar_motor(args, true);
    pl::Arranque a;
    a.argumentos = c.argumentos;
    a.entorno = c.entorno;
    a.entrada = true;
    a.errores = pl::Flujo::descartar;
    a.soltar_sin_matar = true;
    pl::Proceso p;
    try {
        p = pl::iniciar(a);
    } catch (const std::system_error& e) {
        return texto_sistema(e.code().value());
    }
    if (p.entrada() < 0) return std::string("sin entrada");
    if (p.salida() < 0) return std::string("sin salida");
    const int entrada = p.tomar_entrada();
    const std::uint64_t serie = app.trabajos.poner(id, entrada);
    try {
        std::thread(lector_motor, &app, std::move(p), "motor:" + id, id, serie, std::move(c.temporales)).detach();
    } catch (const std::system_error& e) {
        // Without its reader nobody would ever unlist the job: its pipes close and the engine ends on its own.
        app.trabajos.quitar(id, serie);
        return texto_sistema(e.code().value());
    }
    return std::nullopt;
}

std::optional<std::string> motor_control(Aplicacion& app, const std::string& id, const std::string& orden) {
    if (orden != "pausar" && orden != "cancelar") return "orden desconocida: " + orden;
    return app.trabajos.escribir(id, orden + "\n");
}

}  // namespace corvelle::shell
