// The engine process's command and environment, the reading of its lines, and one-shot queries.
#include "app/shell.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "core/plataforma.h"

namespace corvelle::shell {

namespace fs = std::filesystem;
namespace hm = vion::herramientas;
namespace pl = vion::plataforma;

namespace {

// stat follows symbolic links, so a link to a regular file counts; a missing path or a folder
// answers false.
bool archivo_regular(const fs::path& p) {
    struct stat s {};
    return ::stat(p.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// Writes `texto` into a new private temporary file and answers its path; the failure's system text otherwise.
std::variant<fs::path, std::string> archivo_de_argumento(std::string_view texto) {
    // A relative or empty TMPDIR is passed over for /tmp, so the path handed to the engine is
    // absolute whatever its working folder.
    const char* tmp = std::getenv("TMPDIR");
    std::string plantilla = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/corvelle-arg-XXXXXX";
    // mkostemp writes the final name over the X's, so it needs a writable buffer ending in NUL.
    std::vector<char> buf(plantilla.begin(), plantilla.end());
    buf.push_back('\0');
    // mkstemp makes the file 0600: other users never read a project's lists.
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return texto_sistema(errno);
    fs::path ruta(buf.data());
    bool ok = pl::escribir_todo(fd, texto);
    // The first error is the one reported: a failed write keeps its errno here, and a failing
    // close counts only when the write went well.
    int e = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(ruta.c_str());
        return texto_sistema(e);
    }
    return ruta;
}

}  // namespace

// Deletes the files it already owns before taking the other's. Assigning an empty Temporales is
// therefore how `lector_motor` removes a job's files early.
Temporales& Temporales::operator=(Temporales&& o) noexcept {
    if (this != &o) {
        for (const auto& p : rutas_) ::unlink(p.c_str());
        rutas_ = std::move(o.rutas_);
        // A moved-from container has no promised content; without this the source's destructor
        // could unlink files that now belong here.
        o.rutas_.clear();
    }
    return *this;
}

Temporales::~Temporales() {
    for (const auto& p : rutas_) ::unlink(p.c_str());
}

// Callers must look at `fallo` before starting anything. The result also owns the temporary files
// named in its arguments, so `temporales` has to outlive the engine process.
ComandoMotor comando_motor(const Aplicacion& app, const std::vector<std::string>& args) {
    ComandoMotor c;
    // The system's argument vector ends every argument at its first NUL: "…/proy\0/x" would reach the engine as
    // "…/proy". Such a command is refused as the engine refuses a bad command line, and nothing starts.
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i].find('\0') != std::string::npos) {
            c.argumentos = {MOTOR_AUSENTE};
            // The name is itself cut at its first NUL, and positions count from 1: {"a", "b\0c"}
            // reports argument 2 of "vion a".
            c.fallo = "vion " + (args.empty() ? std::string() : pl::utf8_con_reemplazo(args[0].substr(0, args[0].find('\0')))) +
                      ": error: el argumento " + std::to_string(i + 1) + " contiene un carácter NUL";
            return c;
        }
    std::optional<fs::path> base = base::carpeta_base(app.lugares());
    if (!base) {
        c.argumentos = {MOTOR_AUSENTE};
        // The folder this program ran from is gone (removed under a running copy): only a restart, into the
        // version installed now, brings an engine back.
        std::error_code ec;
        // Linux adds " (deleted)" to this link's target once the running program's file is
        // removed. When the test below does not hold, `fallo` stays empty and a caller that checks
        // only it goes on to start MOTOR_AUSENTE.
        const std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
        const std::string borrado = " (deleted)";
        if (!ec && !app.motor && exe.size() > borrado.size() &&
            exe.compare(exe.size() - borrado.size(), borrado.size(), borrado) == 0) {
            c.fallo = "la versión de Corvelle que corre ya no está instalada: reinicia Corvelle";
            c.fallo_en = "the version of Corvelle that runs is no longer installed: restart Corvelle";
        }
        return c;
    }
    c.argumentos.push_back(base::programa_motor(*base).string());
    for (const auto& a : args) {
        // A long list or record (a batch of pins) would overflow the system's limit on one argument.
        std::size_t igual = 0;
        // Only a `--name=value` whose value opens a list or record is moved to a file; the length
        // tested includes the name. A long "--pins=[1,2…]" has `igual` 6, so the first 7
        // characters stay and the engine gets "--pins=@" plus the path.
        if (a.size() > LARGO_ARGUMENTO_MAX && a.rfind("--", 0) == 0 && (igual = a.find('=')) != std::string::npos &&
            igual + 1 < a.size() && (a[igual + 1] == '[' || a[igual + 1] == '{')) {
            auto r = archivo_de_argumento(std::string_view(a).substr(igual + 1));
            if (auto* p = std::get_if<fs::path>(&r)) {
                c.argumentos.push_back(a.substr(0, igual + 1) + "@" + p->string());
                c.temporales.agregar(*p);
                continue;
            }
            c.fallo = std::get<std::string>(r);
        } else if (a.size() > LARGO_ARGUMENTO_MAX && (a[0] == '[' || a[0] == '{')) {
            // The same for an argument without a name: the whole text goes to the file and "@path"
            // takes its place.
            auto r = archivo_de_argumento(a);
            if (auto* p = std::get_if<fs::path>(&r)) {
                c.argumentos.push_back("@" + p->string());
                c.temporales.agregar(*p);
                continue;
            }
            c.fallo = std::get<std::string>(r);
        }
        // Also reached after a file could not be written: the long argument is kept as it was, but
        // `fallo` is set and the callers stop before using it.
        c.argumentos.push_back(a);
    }
    const fs::path modelos = *base / "modelos";
    const fs::path rfdetr = modelos / "rf-detr-base.onnx";
    // Without the model file the variable is still set, to "hog".
    c.entorno.emplace_back("VION_RFDETR", archivo_regular(rfdetr) ? rfdetr.string() : std::string("hog"));
    c.entorno.emplace_back("HF_HOME", (modelos / "hf").string());
    c.entorno.emplace_back("HF_HUB_OFFLINE", "1");
    if (archivo_regular(*base / "ffmpeg" / "ffmpeg")) c.entorno.emplace_back("VION_FFMPEG_DIR", (*base / "ffmpeg").string());
    c.entorno.emplace_back("CORVELLE_BASE", base->string());
    return c;
}

// ---------------------------------------------------------------------------------------------------------------

std::string texto_para_pagina(const Valor& v) {
    hm::OpcionesJson o;
    o.sort_keys = true;
    o.ensure_ascii = false;
    o.separators = std::make_pair(std::string(","), std::string(":"));
    return hm::json_texto(v, o);
}

// An empty optional means the line is not JSON; a JSON null is still a value.
std::optional<Valor> valor_de_linea(std::string_view linea) {
    try {
        return hm::json_leer(linea, hm::OpcionesLectura{true});
    } catch (const hm::ErrorJson&) {
        return std::nullopt;
    }
}

// Carries the same "tipo":"fin" that `LectorEventos::linea` looks for, so the page gets an end
// even when the engine died without printing one.
Valor fin_interrumpido() {
    return Valor::mapa({{"v", Valor(1)}, {"tipo", Valor("fin")}, {"estado", Valor("interrumpido")}});
}

void LectorEventos::linea(std::string_view l) {
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    // Pure ASCII is already valid UTF-8, so such a line is parsed in place, without the repaired
    // copy that others need.
    bool ascii = true;
    for (char ch : l)
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    // A stray byte never stops the stream: it becomes U+FFFD and the line is read like any other.
    std::optional<Valor> v = ascii ? valor_de_linea(l) : valor_de_linea(pl::utf8_con_reemplazo(l));
    // Blank lines and stray text that is not JSON are dropped without a word; the stream goes on.
    if (!v) return;
    if (v->es_mapa()) {
        const Valor* t = v->buscar("tipo");
        if (t != nullptr && t->es_texto() && t->como_texto() == "fin") fin_visto_ = true;
    }
    al_valor_(std::move(*v));
}

// Chunks may break anywhere, even inside a character, so nothing is decoded before its newline
// arrives. Given `{"a"` and then `:1}\n[2]`, the second call delivers {"a":1} and keeps `[2]` in
// `resto_` until a newline or `terminar`.
void LectorEventos::agregar(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t nl = bytes.find('\n');
        if (nl == std::string_view::npos) {
            resto_.append(bytes);
            return;
        }
        if (resto_.empty()) {
            linea(bytes.substr(0, nl));
        } else {
            resto_.append(bytes.substr(0, nl));
            std::string l = std::move(resto_);
            resto_.clear();
            linea(l);
        }
        bytes.remove_prefix(nl + 1);
    }
}

// Delivers a last line that had no newline. Call it once the output has ended; a second call finds
// nothing left.
void LectorEventos::terminar() {
    if (resto_.empty()) return;
    std::string l = std::move(resto_);
    resto_.clear();
    linea(l);
}

// ---------------------------------------------------------------------------------------------------------------

Respuesta motor_consultar(Aplicacion& app, const std::vector<std::string>& args) {
    if (auto f = base::comprobar_base(app.lugares(), false)) return Respuesta::mal(*f);
    ComandoMotor c = comando_motor(app, args);
    if (!c.fallo.empty()) return c.fallo_en.empty() ? Respuesta::mal(c.fallo) : Respuesta::mal(c.fallo, c.fallo_en);
    // The hook sees the caller's arguments, not the "@path" forms; false marks a query, where
    // `motor_iniciar` passes true.
    if (app.al_iniciar_motor) app.al_iniciar_motor(args, false);
    pl::Orden o;
    o.argumentos = c.argumentos;
    o.entorno = c.entorno;
    o.salida = pl::Flujo::capturar;
    o.errores = pl::Flujo::capturar;
    pl::Resultado r;
    try {
        // Blocks until the result is in. `c` lives to the end of this function, so its temporary
        // files are still there while the engine reads them.
        r = pl::ejecutar(o);
    } catch (const std::system_error& e) {
        return Respuesta::mal(texto_sistema(e.code().value()));
    }
    Valor lista = Valor::lista();
    LectorEventos lector([&](Valor&& v) { lista.push_back(std::move(v)); });
    lector.agregar(r.salida);
    lector.terminar();
    // Exit code 2 with no value printed is taken as a refused command line. If the engine did
    // print values, they are returned as they are, and other exit codes are not looked at here.
    if (r.codigo == 2 && lista.como_lista().empty()) lista.push_back(error_de_orden_rechazada(r.errores));
    return Respuesta::bien(lista);
}

// Keeps only the last line, once trailing line ends are gone: "usage: x\nvion: error: y\n" gives
// "vion: error: y". With nothing written, the messages end without the colon.
Valor error_de_orden_rechazada(std::string_view errores) {
    while (!errores.empty() && (errores.back() == '\n' || errores.back() == '\r')) errores.remove_suffix(1);
    const std::size_t nl = errores.rfind('\n');
    const std::string linea = pl::utf8_con_reemplazo(nl == std::string_view::npos ? errores : errores.substr(nl + 1));
    const std::string dicho = linea.empty() ? std::string() : ": " + linea;
    return Valor::mapa({{"v", Valor(1)},
                        {"tipo", Valor("error")},
                        {"codigo", Valor("orden_rechazada")},
                        {"mensaje", Valor::mapa({{"es", Valor("El motor rechazó la orden" + dicho)},
                                                 {"en", Valor("The engine refused the command" + dicho)}})},
                        {"accion", Valor::mapa({{"es", Valor("Envíanos el registro desde Ayuda.")},
                                                {"en", Valor("Send us the log from Help.")}})}});
}

}  // namespace corvelle::shell
