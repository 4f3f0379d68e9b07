#include "review/cuadros.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "analysis/pasada.h"
#include "analysis/sellos.h"
#include "core/eventos.h"
#include "core/metraje.h"
#include "core/plataforma.h"
#include "core/trabajo.h"
#include "review/hoja.h"

namespace vion::cuadros {

namespace fs = std::filesystem;

namespace {

// Set by a stop, cleared by every run before its workers start.
std::atomic<bool> corte{false};
// The extraction processes running now (their group ids), so that a stop can kill them.
std::mutex cerrojo;
std::set<pid_t> vivos;
// Seconds a strip's extraction may take beyond its own length before it is killed.
std::atomic<double> limite_base{60.0};

// A number as Python's float() reads it (surrounding blanks allowed); none otherwise.
std::optional<double> numero(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double x = 0.0;
    const auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    if (s.empty() || ec != std::errc() || fin != s.data() + s.size()) return std::nullopt;
    return x;
}

std::string bytes_de(const fs::path& f) { return plataforma::leer_bytes(f); }

std::string tres_decimales(double x) {
    char b[64];
    std::snprintf(b, sizeof b, "%.3f", x);
    return b;
}

double segundos_mtime(const fs::path& p) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), p.string());
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

double ahora_s() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Deletes the temporary strips older than a minute: those a killed process left. Younger ones may be another
// process's strips being written.
void barrer(const fs::path& c) {
    std::error_code ec;
    const double limite = ahora_s() - 60.0;
    for (fs::directory_iterator it(c, ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.size() < 3 || n[0] != '.' || n[1] != 't' || !std::isdigit(static_cast<unsigned char>(n[2]))) continue;
        try {
            if (segundos_mtime(it->path()) < limite) plataforma::quitar_archivo(it->path());
        } catch (const std::system_error&) {
            // Gone already: another process swept it.
        }
    }
}

std::int64_t tamano_de(const fs::path& carpeta) {
    std::int64_t t = 0;
    std::error_code ec;
    for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
        std::error_code e2;
        if (it->is_regular_file(e2)) {
            const auto n = it->file_size(e2);
            if (!e2) t += static_cast<std::int64_t>(n);
        }
    }
    return t;
}

struct Hecho {
    bool ok = false;
    std::int64_t k = 0, n = 0;
};

}  // namespace

double fps_para(double dur, double fps_src) {
    const double fuente = fps_src == 0.0 ? 24.0 : fps_src;
    const double r = std::min({24.0, fuente, std::max(4.0, MAX_CUADROS / std::max(dur, 1.0))});
    return std::floor(1000.0 * r) / 1000.0;
}

std::pair<double, double> _medir(const std::string& video) {
    // The prober reads the footage held open here, not its name: a FIFO or one of the kernel's files is refused
    // by the opener at once, never waited on.
    const plataforma::Metraje metraje(video);
    if (!metraje) return {0.0, 0.0};
    plataforma::Orden o;
    o.argumentos = {herramientas::ruta("ffprobe"), "-v", "error", "-select_streams", "v:0", "-show_entries",
                    "stream=avg_frame_rate:format=duration", "-of", "default=nw=1", metraje.url_hijo()};
    o.limite_s = 30.0;
    const auto r = plataforma::ejecutar(o);
    if (r.agotado) return {0.0, 0.0};
    std::string tasa = "0/1", duracion = "0";
    std::istringstream in(r.salida);
    for (std::string pieza; in >> pieza;) {
        const auto igual = pieza.find('=');
        if (igual == std::string::npos) continue;
        const std::string clave = pieza.substr(0, igual);
        if (clave == "avg_frame_rate") tasa = pieza.substr(igual + 1);
        if (clave == "duration") duracion = pieza.substr(igual + 1);
    }
    double fps = 0.0;
    const auto barra = tasa.find('/');
    const auto num = numero(tasa.substr(0, barra));
    const auto den = barra == std::string::npos || barra + 1 == tasa.size() ? std::optional<double>(1.0)
                                                                               : numero(tasa.substr(barra + 1));
    if (num && den && *den != 0.0) fps = *num / *den;
    return {numero(duracion).value_or(0.0), fps};
}

fs::path carpeta(const fs::path& d, const std::string& video, double fps, int giro) {
    const std::string clave = sellos::sha1_hex(video + "|" + std::to_string(giro)).substr(0, 16);
    // nearbyint under the default rounding mode rounds halves to even.
    const long long codigo = static_cast<long long>(std::nearbyint(fps * 100.0));
    return d / hoja::CARPETA / CARPETA / (clave + "-" + std::to_string(codigo));
}

std::int64_t _contar(std::string_view jpegs) {
    static constexpr std::string_view INICIO = "\xFF\xD8\xFF";
    std::int64_t n = 0;
    for (size_t i = jpegs.find(INICIO); i != std::string_view::npos; i = jpegs.find(INICIO, i + INICIO.size())) ++n;
    return n;
}

std::string _filtro(double fps, int giro) {
    std::string f = "fps=" + herramientas::json_texto(Valor(fps)) + ",scale=" + std::to_string(LADO) + ":" +
                    std::to_string(LADO) + ":force_original_aspect_ratio=decrease";
    for (const auto& [grados, filtro] : hoja::_GIRO)
        if (grados == giro) f += "," + std::string(filtro);
    return f;
}

Plan _plan(double dur, double fps_src, double centro) {
    Plan p;
    p.fps = fps_para(dur, fps_src);
    if (!(p.fps > 0.0) || !(dur > 0.0)) return p;
    p.por_tramo =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(std::nearbyint(std::max(4.0, dur / 30.0) * p.fps)));
    p.largo = static_cast<double>(p.por_tramo) / p.fps;
    p.total = static_cast<std::int64_t>(std::ceil(dur * p.fps));
    p.tramos = (p.total + p.por_tramo - 1) / p.por_tramo;
    for (std::int64_t k = 0; k < p.tramos; ++k) p.orden.push_back(k);
    const double largo = p.largo;
    std::stable_sort(p.orden.begin(), p.orden.end(), [&](std::int64_t a, std::int64_t b) {
        return std::abs((static_cast<double>(a) + 0.5) * largo - centro) <
               std::abs((static_cast<double>(b) + 0.5) * largo - centro);
    });
    return p;
}

void _limite_tramo(double base_s) { limite_base = base_s; }

std::int64_t _esperados(double largo_s, double fps) {
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(largo_s * fps)));
}

std::int64_t _tramo(const std::string& video, double a, double largo, double fps, int giro, const fs::path& destino) {
    const std::string filtro = _filtro(fps, giro);
    const std::int64_t esperados = _esperados(largo, fps);
    std::int64_t cuadros = 0;
    // The decoder reads the footage held open here, not its name: what took the name since is not read.
    const plataforma::Metraje metraje(video);
    if (!metraje) return 0;
    // One attempt, with no extra options.
    const std::vector<std::vector<std::string>> intentos = {{}};
    for (const auto& extra : intentos) {
        std::vector<std::string> args = {herramientas::ruta("ffmpeg"), "-nostdin", "-v", "error", "-y"};
        args.insert(args.end(), extra.begin(), extra.end());
        for (const std::string& s : {std::string("-ss"), tres_decimales(a), std::string("-t"), tres_decimales(largo),
                                     std::string("-i"), metraje.url_hijo(), std::string("-an"),
                                     std::string("-vf"), filtro, std::string("-frames:v"), std::to_string(esperados),
                                     std::string("-pix_fmt"), std::string("yuvj420p"), std::string("-q:v"),
                                     std::string("6"), std::string("-f"), std::string("mjpeg"),
                                     std::string("file:") + plataforma::ARCHIVO_HEREDADO})
            args.push_back(s);
        // The decoder opens its output by name and follows links: it is handed the file opened here, where a link
        // is refused, never its name; what it wrote is counted from the same file.
        // A strip that yields nothing leaves no file behind.
        struct Archivo {
            int fd;
            const fs::path& ruta;
            bool conservar = false;
            ~Archivo() {
                ::close(fd);
                if (!conservar) {
                    try {
                        plataforma::quitar_archivo(ruta);
                    } catch (const std::exception&) {
                    }
                }
            }
        };
        // Made new: whatever has the name is taken away first (a hard link planted there loses only its name here),
        // never written through.
        plataforma::quitar_archivo(destino);
        Archivo salida{plataforma::abrir_escritura(destino, O_RDWR | O_CREAT | O_EXCL, 0644), destino};
        const int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        plataforma::Proceso p;
        {
            // Started under the lock a stop takes: a process is either killed by the stop or never started, even
            // when the engine ends right after the stop.
            std::lock_guard<std::mutex> l(cerrojo);
            if (corte) {
                if (nulo >= 0) ::close(nulo);
                return 0;
            }
            try {
                p = plataforma::iniciar(args, nulo, salida.fd);
            } catch (const std::system_error&) {
                if (nulo >= 0) ::close(nulo);
                return 0;
            }
            vivos.insert(p.pid());
        }
        if (nulo >= 0) ::close(nulo);
        p.cerrar_salida();
        // A strip that outlasts its limit is killed and yields nothing; its output is never put in place.
        const bool acabo = p.esperar(limite_base.load() + largo).has_value();
        if (!acabo) p.matar();
        {
            std::lock_guard<std::mutex> l(cerrojo);
            vivos.erase(p.pid());
        }
        if (corte || !acabo) return 0;
        std::string hecho;
        char buf[1 << 16];
        for (off_t k = 0;;) {
            const ssize_t n = ::pread(salida.fd, buf, sizeof buf, k);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            hecho.append(buf, static_cast<std::size_t>(n));
            k += n;
        }
        cuadros = _contar(hecho);
        salida.conservar = cuadros > 0;
        if (static_cast<double>(cuadros) >= 0.9 * static_cast<double>(esperados)) break;
    }
    return cuadros;
}

void _cortar() {
    corte = true;
    std::lock_guard<std::mutex> l(cerrojo);
    for (pid_t pid : vivos) ::killpg(pid, SIGKILL);
}

void _recortar(const fs::path& raiz, const fs::path& actual, double limite) {
    std::vector<std::pair<fs::path, double>> otras;
    std::error_code ec;
    for (fs::directory_iterator it(raiz, ec), fin; !ec && it != fin; it.increment(ec)) {
        std::error_code e2;
        if (!it->is_directory(e2) || it->path().filename() == actual.filename()) continue;
        try {
            otras.emplace_back(it->path(), segundos_mtime(it->path()));
        } catch (const std::system_error&) {
            // Trimmed by another process meanwhile.
        }
    }
    std::stable_sort(otras.begin(), otras.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<std::int64_t> tamanos;
    double total = static_cast<double>(tamano_de(actual));
    for (const auto& o : otras) {
        tamanos.push_back(tamano_de(o.first));
        total += static_cast<double>(tamanos.back());
    }
    for (size_t i = 0; i < otras.size(); ++i) {
        if (total <= limite) break;
        plataforma::borrar_arbol(otras[i].first);
        total -= static_cast<double>(tamanos[i]);
    }
}

Valor generar(const fs::path& d, const std::string& video, int giro, double centro) {
    {
        // What is there but is no footage on a disk (a FIFO, a device, a link to one of the kernel's files, an
        // empty file) is refused at once, as the analysis leaves it out; a missing clip has no strips.
        const int fd = plataforma::abrir_metraje(video);
        const int e = errno;
        if (fd >= 0)
            ::close(fd);
        else if (e != ENOENT && e != ENOTDIR)
            throw eventos::ErrorMotor("archivo_ilegible", Valor::mapa({{"archivo", video}}));
    }
    const auto [dur, fps_src] = _medir(video);
    if (!(dur > 0.0)) return Valor::mapa();
    const Plan plan = _plan(dur, fps_src, centro);
    // A source rate under a thousandth of a frame per second leaves no strip rate: nothing to extract.
    if (plan.tramos == 0) return Valor::mapa();
    const fs::path c = carpeta(d, video, plan.fps, giro);
    plataforma::crear_carpetas(c);
    // A run marks its folder as just used, so that trimming keeps it longest.
    if (::utimes(c.c_str(), nullptr) != 0) throw std::system_error(errno, std::generic_category(), c.string());
    const Valor r = Valor::mapa({{"carpeta", c.string()}, {"fps", plan.fps}, {"total", plan.total}, {"duracion", dur}});
    barrer(c);

    corte = false;
    auto uno = [&, dur = dur](std::int64_t k) -> Hecho {
        const fs::path final = c / ("tramo-" + std::to_string(k) + ".mjpeg");
        std::error_code ec;
        if (fs::exists(final, ec)) return {true, k, _contar(bytes_de(final))};
        // A name no one can plant ahead: a killed run's strips are swept by their ".t<k>-" start and age.
        const fs::path temporal = c / (".t" + std::to_string(k) + "-" + plataforma::sello_nuevo() + ".mjpeg");
        const double a = static_cast<double>(k) * plan.largo;
        const std::int64_t n = _tramo(video, a, std::min(plan.largo, dur - a), plan.fps, giro, temporal);
        if (n > 0 && !corte) plataforma::reemplazar(temporal, final);
        plataforma::quitar_archivo(temporal);
        return {true, k, n};
    };

    std::mutex m;
    std::condition_variable cv;
    std::deque<Hecho> hechos;
    std::atomic<size_t> siguiente{0};
    std::atomic<bool> parar{false};
    auto trabajador = [&] {
        for (;;) {
            const size_t i = siguiente.fetch_add(1);
            if (i >= plan.orden.size() || parar) return;
            Hecho h;
            try {
                h = uno(plan.orden[i]);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "tramo %lld de %s: %s\n", static_cast<long long>(plan.orden[i]), video.c_str(),
                             e.what());
                h = {false, plan.orden[i], 0};
            }
            std::lock_guard<std::mutex> l(m);
            hechos.push_back(h);
            cv.notify_one();
        }
    };
    // An interrupt of the command ends the process from the signal thread: the running ffmpeg processes go first.
    const int limpieza = trabajo::registrar_limpieza([] { _cortar(); });
    std::vector<std::thread> hilos;
    try {
        for (int i = 0; i < std::min<std::int64_t>(HILOS, plan.tramos); ++i) hilos.emplace_back(trabajador);
        for (std::int64_t hecho = 1; hecho <= plan.tramos; ++hecho) {
            Hecho h;
            {
                std::unique_lock<std::mutex> l(m);
                cv.wait(l, [&] { return !hechos.empty(); });
                h = hechos.front();
                hechos.pop_front();
            }
            if (!h.ok) continue;
            if (h.n > 0) {
                const std::int64_t desde = h.k * plan.por_tramo;
                eventos::emitir("cuadros",
                                eventos::Campos{{"carpeta", r["carpeta"]},
                                                {"fps", r["fps"]},
                                                {"total", r["total"]},
                                                {"duracion", r["duracion"]},
                                                {"archivo", (c / ("tramo-" + std::to_string(h.k) + ".mjpeg")).string()},
                                                {"desde", desde},
                                                {"hasta", desde + h.n}});
            }
            const double global = static_cast<double>(hecho) / static_cast<double>(plan.tramos);
            eventos::emitir("progreso", eventos::Campos{{"etapa", "cuadros"},
                                                        {"hecho", hecho},
                                                        {"total", plan.tramos},
                                                        {"unidad", "tramos"},
                                                        {"global", herramientas::redondear(global, 4)},
                                                        {"restante_s", Valor()}});
        }
    } catch (...) {
        _cortar();
        parar = true;
        for (auto& h : hilos) h.join();
        trabajo::quitar_limpieza(limpieza);
        throw;
    }
    for (auto& h : hilos) h.join();
    trabajo::quitar_limpieza(limpieza);
    _recortar(c.parent_path(), c);
    return r;
}

}  // namespace vion::cuadros
