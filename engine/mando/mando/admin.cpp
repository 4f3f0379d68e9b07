// Administration commands: machine check, support report, status, stopping a job left running, cancelling,
// duplicating, the notices file and the classification lists.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "analysis/medios.h"
#include "analysis/rushscan.h"
#include "audio/soundbench.h"
#include "core/config.h"
#include "core/trabajo.h"
#include "layers/detector.h"
#include "layers/reconocedor.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "mando/mando/interno.h"

namespace vion::mando {

namespace fs = std::filesystem;
using herramientas::redondear;

namespace {

std::string entorno(const char* nombre) {
    const char* v = std::getenv(nombre);
    return v ? v : "";
}

// The person detector's model check, the detector layer's own: the built-in detector, or a model file it loads.
bool detector_presente() {
    std::string m = entorno("VION_RFDETR");
    try {
        detector::crear(m.empty() ? std::nullopt : std::optional<std::string>(m), "cpu");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string linea_sistema() {
    utsname u{};
    ::uname(&u);
    std::string bonito;
    std::ifstream os("/etc/os-release");
    for (std::string l; std::getline(os, l);)
        if (l.rfind("PRETTY_NAME=", 0) == 0) {
            bonito = l.substr(12);
            if (bonito.size() >= 2 && bonito.front() == '"' && bonito.back() == '"')
                bonito = bonito.substr(1, bonito.size() - 2);
        }
    std::string cpu;
    std::ifstream ci("/proc/cpuinfo");
    for (std::string l; std::getline(ci, l);)
        if (l.rfind("model name", 0) == 0) {
            auto c = l.find(':');
            if (c != std::string::npos) cpu = herramientas::recortar(l.substr(c + 1));
            break;
        }
    if (cpu.empty()) cpu = u.machine;
    return std::string("Linux ") + u.release + " (" + bonito + ") · " + cpu;
}

void responder(const Valor& m) { eventos::emitir("resultado", m); }

// Removes the lock a killed job left, only while it still names that job: under the lock file's flock and
// while the path still names the very file read.
void quitar_bloqueo_de(const std::string& dir, std::int64_t pid) {
    fs::path ruta = fs::path(dir) / ".vion.lock";
    // O_NONBLOCK: a FIFO in the lock's place must not hold the command (its read then finds no process id).
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    auto primero = [fd] {
        std::string texto(256, '\0');
        ssize_t n = ::pread(fd, texto.data(), texto.size(), 0);
        texto.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return texto.substr(0, texto.find_first_of(" \t\r\n"));
    };
    if (primero() == std::to_string(pid)) {
        // The killed holder lets go of its flock once its exit completes, a moment after the kill returned.
        bool tomado = false;
        for (int i = 0; i < 500 && !tomado; ++i) {
            tomado = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (!tomado) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        struct stat mio{}, en_ruta{};
        if (tomado && primero() == std::to_string(pid) && ::fstat(fd, &mio) == 0 &&
            ::lstat(ruta.c_str(), &en_ruta) == 0 && mio.st_dev == en_ruta.st_dev && mio.st_ino == en_ruta.st_ino)
            ::unlink(ruta.c_str());
    }
    ::close(fd);
}

template <size_t N>
Valor lista_de(const std::array<std::string_view, N>& a, bool ordenar) {
    std::vector<std::string> v(a.begin(), a.end());
    if (ordenar) std::sort(v.begin(), v.end());
    Valor l = Valor::lista();
    for (const auto& x : v) l.agregar(x);
    return l;
}

}  // namespace

ConBloqueo::ConBloqueo(const std::string& dir) : b_(std::make_shared<proyecto::Bloqueo>(dir)) {
    // The release is in place before the taking: an interrupt in between would leave the lock file behind.
    auto b = b_;
    id_ = trabajo::registrar_limpieza([b] { b->cerrar(); });
    try {
        b_->tomar();
    } catch (...) {
        trabajo::quitar_limpieza(id_);
        throw;
    }
}

ConBloqueo::~ConBloqueo() {
    b_->liberar();
    trabajo::quitar_limpieza(id_);
}

Valor _diagnostico(const std::string& carpeta) {
    bool ffmpeg = false;
    try {
        ffmpeg = herramientas::binario("ffmpeg").has_value();
    } catch (const std::exception&) {
    }
    // A projects folder not made yet lands on the nearest folder that exists: its disk is the one that will hold it.
    fs::path d = fs::absolute(carpeta.empty() ? fs::path(".") : fs::path(carpeta));
    std::error_code ec;
    while (!fs::exists(d, ec) && d.has_relative_path()) d = d.parent_path();
    double libre = static_cast<double>(plataforma::espacio_libre_bytes(d)) / 1073741824.0;
    auto n = config::procesadores_logicos();
    std::string propia = entorno("CORVELLE_FFMPEG_EN_USO");
    // The libraries the engine opens on first use, opened here as a job would: each one missing, with its package.
    Valor faltan = Valor::lista();
    for (const auto& b : plataforma::bibliotecas_faltantes())
        faltan.agregar(Valor::mapa({{"biblioteca", b.biblioteca}, {"paquete", b.paquete}, {"detalle", b.detalle}}));
    return Valor::mapa({{"ffmpeg", ffmpeg},
                        {"bibliotecas_faltantes", faltan},
                        {"rf_detr", detector_presente()},
                        {"disco_libre_gb", redondear(libre, 1)},
                        {"ram_gb", redondear(plataforma::ram_total_gb(), 1)},
                        {"nucleos", n ? Valor(*n) : Valor()},
                        {"plataforma", "linux"},
                        {"ffmpeg_propia", std::getenv("CORVELLE_FFMPEG_EN_USO") ? Valor(propia) : Valor()},
                        // The languages speech is recognised in here: the new-project wizard says beforehand when
                        // the speeches' language is not among them.
                        {"reconocimiento", Valor::lista_de(reconocedor::idiomas_instalados())}});
}

std::optional<std::string> archivo_licencias() {
    std::error_code ec;
    fs::path uno = plataforma::raiz_motor() / "THIRD_PARTY_NOTICES.txt";
    if (fs::is_regular_file(uno, ec)) return uno.string();
    std::string base = entorno("CORVELLE_BASE");
    fs::path dos = fs::path(base.empty() ? "/var/empty" : base) / "licencias" / "THIRD_PARTY_NOTICES.txt";
    if (fs::is_regular_file(dos, ec)) return dos.string();
    return std::nullopt;
}

bool _en_pausa(const std::string& d, const Linea& args) {
    Valor p = proyecto::leer(d);
    if (args.bandera("reanudar")) {
        if (p.obtener("visor_en_pausa").verdad()) {
            proyecto::olvidar(d, "visor_en_pausa");
            medios::_avisar_mesa(d);
        }
        return false;
    }
    return p.obtener("visor_en_pausa").verdad();
}

std::optional<bool> _escribible(const std::string& carpeta) {
    // The folder, or (not made yet) the nearest one above it that is there: what `crear` would write into.
    std::error_code ec;
    fs::path f = fs::absolute(carpeta, ec);
    if (ec) return std::nullopt;
    while (!fs::exists(f, ec) && f.has_relative_path()) f = f.parent_path();
    // A file in the way is another failure, not a read-only folder: nothing is said.
    if (!fs::is_directory(f, ec)) return std::nullopt;
    // Only a real try tells: a read-only mount, an immutable folder, or rights that root alone overrides.
    std::string plantilla = (f / ".corvelle-escribible-XXXXXX").string();
    std::vector<char> buf(plantilla.begin(), plantilla.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return false;
    ::rmdir(buf.data());
    return true;
}

void cmd_diagnostico(const Linea& args) {
    std::string d = args.texto("proyecto").value_or("");
    const bool dada = !d.empty();
    if (d.empty()) d = entorno("HOME").empty() ? "/" : entorno("HOME");
    Valor r = _diagnostico(d);
    // Whether projects can be made in the given folder (the settings check a chosen projects folder with it).
    if (const auto e = dada ? _escribible(d) : std::nullopt) r.poner("escribible", *e);
    responder(r);
}

void cmd_informe(const Linea& args) {
    std::vector<std::string> partes;
    std::optional<std::string> d = args.texto("proyecto");
    if (d && d->empty()) d.reset();
    partes.push_back(std::string("Motor: ") + MOTOR);
    partes.push_back(linea_sistema());
    herramientas::OpcionesJson linea;
    linea.ensure_ascii = false;
    std::string casa = entorno("HOME").empty() ? "/" : entorno("HOME");
    partes.push_back(herramientas::json_texto(_diagnostico(d ? *d : casa), linea));
    std::error_code ec;
    if (d && fs::is_directory(*d, ec)) {
        partes.push_back("");
        partes.push_back("Proyecto: " + *d);
        try {
            herramientas::OpcionesJson op;
            op.indent = 1;
            op.ensure_ascii = false;
            std::string estado = herramientas::json_texto(proyecto::estado(*d), op);
            // Cut at 20,000 characters, not bytes, so no character is split.
            size_t i = 0, n = 0;
            while (i < estado.size() && n < 20000) {
                unsigned char c = static_cast<unsigned char>(estado[i]);
                i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
                ++n;
            }
            partes.push_back(estado.substr(0, std::min(i, estado.size())));
        } catch (const eventos::ErrorMotor& e) {
            partes.push_back(std::string("(sin estado: ErrorMotor: ") + e.what() + ")");
        } catch (const std::exception& e) {
            partes.push_back(std::string("(sin estado: error: ") + e.what() + ")");
        }
        // The report goes to support: only the project's own logs, never a file a link in registros/ (or
        // registros/ itself a link) leads to. A linked registros/ is the project's damage, as for every command.
        const fs::path regs = fs::path(*d) / "registros";
        plataforma::revisar_carpeta(regs);
        std::vector<std::string> logs;
        if (const int dfd = plataforma::abrir_carpeta(regs); dfd >= 0) {
            for (const std::string& n : plataforma::nombres_en(dfd)) {
                struct stat st{};
                if (n.ends_with(".log") && ::fstatat(dfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(st.st_mode) && st.st_size > 0)
                    logs.push_back(n);
            }
            ::close(dfd);
        }
        std::sort(logs.begin(), logs.end());
        if (logs.size() > static_cast<size_t>(INFORME_REGISTROS))
            logs.erase(logs.begin(), logs.end() - INFORME_REGISTROS);
        for (const auto& n : logs) {
            // Opened without following a link swapped in since the listing, and never waiting on a FIFO.
            int fd = -1;
            try {
                fd = plataforma::abrir_lectura_propia(*d, fs::path("registros") / n);
            } catch (const std::system_error&) {
                continue;
            }
            struct stat st{};
            if (::fstat(fd, &st) != 0) {
                ::close(fd);
                continue;
            }
            const auto tam = static_cast<std::int64_t>(st.st_size);
            const std::int64_t desde = std::max<std::int64_t>(0, tam - INFORME_BYTES);
            std::string cola(static_cast<size_t>(tam - desde), '\0');
            size_t leidos = 0;
            while (leidos < cola.size()) {
                const ssize_t r = ::pread(fd, cola.data() + leidos, cola.size() - leidos,
                                          static_cast<off_t>(desde + static_cast<std::int64_t>(leidos)));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;
                leidos += static_cast<size_t>(r);
            }
            ::close(fd);
            cola.resize(leidos);
            partes.push_back("");
            partes.push_back("--- " + n + " (" + std::to_string(tam) + " bytes, se muestra el final) ---");
            partes.push_back(plataforma::utf8_con_reemplazo(cola));
        }
    }
    std::string texto;
    for (size_t i = 0; i < partes.size(); ++i) texto += (i ? "\n" : "") + partes[i];
    responder(Valor::mapa({{"texto", texto}}));
}

void cmd_estado(const Linea& args) { responder(proyecto::estado(_proyecto(args))); }

void cmd_espacio(const Linea& args) { responder(proyecto::espacio(_proyecto(args))); }

void cmd_liberar(const Linea& args) {
    std::string d = _proyecto(args);
    // The answer goes out before the lock is released.
    ConBloqueo b(d);
    responder(proyecto::liberar(d, args.bandera("huerfanos")));
}

void cmd_detener(const Linea& args) {
    std::string d = _proyecto(args);
    Valor p = proyecto::leer(d);
    Valor t = p.obtener("trabajo");
    if (!t.es_mapa()) t = Valor::mapa();
    const bool corriendo = t.obtener("estado") == Valor("corriendo");
    // The engine writes its own process id as a number: anything else there is the record's damage.
    if (corriendo && t.contiene("pid") && !t["pid"].es_entero()) throw proyecto::registro_danado("proyecto.json");
    // The record only says whom to look at: anyone can read a process's identity and copy it into a record. Only
    // the very process that wrote it (not an older one, nor one after a reboot with the same number), holding the
    // project's lock right now and running this engine, is signalled.
    const std::int64_t pid = corriendo && t.contiene("pid") ? t["pid"].como_entero() : 0;
    std::string motivo;
    if (!corriendo) motivo = "sin_trabajo";
    else if (!proyecto::trabajo_vivo(t, true)) motivo = "termino";
    else if (!proyecto::tiene_el_bloqueo(d, pid)) motivo = "sin_bloqueo";
    else if (!plataforma::mismo_programa(pid)) motivo = "no_es_motor";
    if (!motivo.empty()) {
        responder(Valor::mapa({{"detenido", false}, {"motivo", motivo}}));
        return;
    }
    if (!args.bandera("forzar")) {
        plataforma::pedir_pausa(pid);
    } else {
        auto avance = proyecto::avance_guardado(d);
        try {
            plataforma::matar_arbol(pid);
        } catch (const std::system_error& e) {
            if (e.code().value() != ESRCH) throw;
            responder(Valor::mapa({{"detenido", false}, {"ya_termino", true}}));
            return;
        }
        proyecto::marcar_trabajo(d, t.obtener("comando").texto_o(""), "interrumpido", avance, Valor(),
                                 t.obtener("rapido").verdad());
        quitar_bloqueo_de(d, pid);
    }
    responder(Valor::mapa({{"detenido", true}}));
}

void cmd_descartar(const Linea& args) {
    std::string d = _proyecto(args);
    // Held across the deletion, so that no job can start on files about to go.
    ConBloqueo b(d);
    responder(proyecto::descartar(d, &b.bloqueo()));
}

void cmd_duplicar(const Linea& args) {
    std::string d = _proyecto(args);
    std::string destino = args.texto("destino").value_or("");
    ConBloqueo b(d);
    // An interrupt stops the copy and removes its half-made destination before `fin`.
    int id = trabajo::registrar_limpieza([] { proyecto::detener_duplicados(); });
    Valor r;
    try {
        r = proyecto::duplicar(d, destino, args.texto("nombre").value_or(""));
    } catch (const fs::filesystem_error& e) {
        trabajo::quitar_limpieza(id);
        if (e.code() == std::errc::file_exists) throw eventos::ErrorMotor("proyecto_existe", Valor::mapa({{"destino", destino}}));
        throw;
    } catch (const proyecto::SinEspacio& e) {
        trabajo::quitar_limpieza(id);
        fs::path padre = fs::absolute(destino).parent_path();
        Valor datos = Valor::mapa({{"necesario_gb", std::ceil(e.necesario / 1073741824.0 * 10.0 - 1e-9) / 10.0}});
        Valor disco = proyecto::datos_disco(padre, proyecto::montaje(padre) == proyecto::montaje(d));
        for (const auto& [k, v] : disco.entradas()) datos.poner(k, v);
        throw eventos::ErrorMotor("sin_espacio", datos);
    } catch (const proyecto::SinArchivos& e) {
        trabajo::quitar_limpieza(id);
        // Told as a job that meets a disk out of files is: no gigabytes to free, which would not help.
        fs::path padre = fs::absolute(destino).parent_path();
        Valor datos = proyecto::datos_disco(padre, proyecto::montaje(padre) == proyecto::montaje(d));
        datos.poner("sin_archivos", true);
        datos.poner("archivos_necesarios", e.necesarios);
        datos.poner("archivos_libres", e.libres);
        throw eventos::ErrorMotor("sin_espacio", datos);
    } catch (...) {
        trabajo::quitar_limpieza(id);
        throw;
    }
    trabajo::quitar_limpieza(id);
    responder(r);
}

void cmd_licencias(const Linea& args) {
    auto archivo = archivo_licencias();
    if (archivo && !args.bandera("sin_abrir")) {
        // xdg-open hands the file to the desktop's viewer and returns; the viewer itself is not waited for.
        plataforma::Orden o;
        o.argumentos = {"xdg-open", *archivo};
        o.limite_s = 15;
        o.salida = plataforma::Flujo::descartar;
        o.errores = plataforma::Flujo::descartar;
        plataforma::ejecutar(o);
    }
    responder(Valor::mapa({{"archivo", archivo ? Valor(*archivo) : Valor()}}));
}

void cmd_extensiones(const Linea&) {
    responder(Valor::mapa({{"video", lista_de(rushscan::VIDEO_EXTENSIONS, true)},
                           {"foto", lista_de(rushscan::IMAGE_EXTENSIONS, true)},
                           {"audio", lista_de(soundbench::EXTENSIONES, false)},
                           {"salida", std::string(rushscan::CARPETA_SALIDA)},
                           {"carpetas_programa", lista_de(soundbench::CARPETAS_DEL_PROGRAMA, true)},
                           {"carpetas_ajenas", lista_de(rushscan::CARPETAS_AJENAS, false)}}));
}

}  // namespace vion::mando
