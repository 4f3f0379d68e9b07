// Viewer copies: the encoder run with its stop and time limit, the complete-copy test and the sweep of partials.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>

#include "analysis/medios.h"
#include "analysis/medios/interno.h"
#include "analysis/pasada.h"
#include "core/config.h"
#include "core/metraje.h"
#include "core/plataforma.h"
#include "core/trabajo.h"
#include "speech/voicestand.h"

namespace vion::medios {

namespace fs = std::filesystem;

namespace {

// The live encoders of this process, and whether the command's stop has cut them: an encoder is started under the
// lock the stop takes, so it is either killed by the stop or never started.
std::mutex g_vivos_m;
std::set<pid_t> g_vivos;
bool g_cortado = false;

void cortar_encoders() {
    std::lock_guard<std::mutex> l(g_vivos_m);
    g_cortado = true;
    for (pid_t pid : g_vivos) ::killpg(pid, SIGKILL);
}

// The command's cleanup that kills the live encoders, registered once per process.
void registrar_corte() {
    static std::once_flag una;
    std::call_once(una, [] { trabajo::registrar_limpieza([] { cortar_encoders(); }); });
}

std::string seis_decimales(double x) {
    char b[64];
    std::snprintf(b, sizeof b, "%.6f", x);
    return b;
}

std::string corto(double x) { return herramientas::repr_real(x); }

std::string ultima_linea(std::string t) {
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    const auto i = t.rfind('\n');
    return i == std::string::npos ? t : t.substr(i + 1);
}

}  // namespace

double _dur_video(const Valor& doc) {
    const double v = _f(_video_de(doc).obtener("duration"));
    if (v != 0.0) return v;
    return _f(doc.obtener("format").obtener("duration"));
}

bool _proxy_hecho(const fs::path& destino, const std::string& ruta, std::optional<double> dur_original) {
    try {
        std::error_code ec;
        if (!fs::exists(destino, ec)) return false;
        const double hecho = _dur_video(_sonda(destino.string()));
        return hecho >= 0.95 * (dur_original ? *dur_original : _dur_video(_sonda(ruta)));
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<int> _ffmpeg(const std::vector<std::string>& cmd, const std::function<bool()>& seguir,
                           double limite_s, int archivo, std::string* errores, bool* agotado) {
    registrar_corte();
    if (agotado) *agotado = false;
    // The encoder's standard error: on a pipe whose last bytes are kept when the caller asks for them (why a copy
    // failed), else on /dev/null.
    int tubo[2] = {-1, -1};
    if (errores) {
        errores->clear();
        if (::pipe2(tubo, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        ::fcntl(tubo[0], F_SETFL, ::fcntl(tubo[0], F_GETFL) | O_NONBLOCK);
    } else {
        tubo[1] = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (tubo[1] < 0) throw std::system_error(errno, std::generic_category(), "/dev/null");
    }
    struct Cerrar {
        int& fd;
        ~Cerrar() {
            if (fd >= 0) ::close(fd);
        }
    } cerrar_lectura{tubo[0]};
    plataforma::Proceso p;
    {
        std::lock_guard<std::mutex> l(g_vivos_m);
        if (g_cortado) {
            ::close(tubo[1]);
            return std::nullopt;
        }
        try {
            p = plataforma::iniciar(cmd, tubo[1], archivo);
        } catch (...) {
            ::close(tubo[1]);
            throw;
        }
        g_vivos.insert(p.pid());
    }
    ::close(tubo[1]);
    // The encoder writes nothing on its standard output: nobody reads it.
    p.cerrar_salida();
    const pid_t pid = p.pid();
    auto soltar = [&] {
        std::lock_guard<std::mutex> l(g_vivos_m);
        g_vivos.erase(pid);
    };
    auto leer_errores = [&] {
        if (tubo[0] < 0) return;
        char b[4096];
        for (ssize_t n; (n = ::read(tubo[0], b, sizeof b)) > 0;) {
            errores->append(b, static_cast<std::size_t>(n));
            if (errores->size() > 8192) errores->erase(0, errores->size() - 4096);
        }
    };
    const auto inicio = std::chrono::steady_clock::now();
    for (;;) {
        if (auto c = p.esperar(0.5)) {
            soltar();
            leer_errores();
            return *c;
        }
        leer_errores();
        if (seguir && !seguir()) {
            p.matar();
            soltar();
            return std::nullopt;
        }
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count() > limite_s) {
            p.matar();
            soltar();
            if (agotado) *agotado = true;
            return -9;
        }
    }
}

std::vector<std::string> _args_proxy(const std::string& entrada, const Valor& doc, int giro) {
    std::vector<std::string> a = {herramientas::ruta("ffmpeg"), "-nostdin", "-v", "error", "-y"};
    for (const std::string& h : config::hilos_ffmpeg()) a.push_back(h);
    // Second 0 of the copy is the first picture, however much later than the container it starts.
    if (const double ini = _inicio_video(doc); ini > 0.001) {
        a.push_back("-ss");
        a.push_back(seis_decimales(ini - 0.00001));
    }
    a.push_back("-i");
    a.push_back(entrada);
    const std::string alto = std::to_string(ALTO_PROXY);
    std::string filtro = "scale='if(gte(iw,ih),-2,min(" + alto + ",iw))':'if(gte(iw,ih),min(" + alto + ",ih),-2)'";
    if (const auto g = filtro_giro(giro); !g.empty()) filtro += "," + std::string(g);
    a.push_back("-vf");
    a.push_back(filtro);
    for (const std::string& x : plataforma::codificador_h264(BITRATE, voicestand::CRF)) a.push_back(x);
    // The encoder's time base is the demuxer's ("-1"): this FFmpeg does not know the name "demux".
    for (const std::string& x :
         {std::string("-bf"), std::string("0"), std::string("-g"), std::string("600"), std::string("-force_key_frames"),
          "expr:gte(t,n_forced*" + corto(CLAVE_CADA_S) + ")", std::string("-fps_mode"), std::string("passthrough"),
          std::string("-enc_time_base"), std::string("-1")})
        a.push_back(x);
    bool sonido = false;
    if (Valor s = doc.obtener("streams"); s.es_lista())
        for (const Valor& x : s.elementos())
            if (x.es_mapa() && x.obtener("codec_type") == Valor("audio")) sonido = true;
    if (sonido)
        for (const char* x : {"-c:a", "aac", "-b:a", "96k", "-ac", "2"}) a.push_back(x);
    else
        a.push_back("-an");
    a.push_back("-movflags");
    a.push_back("+faststart");
    // The encoder opens its output by name and follows links: it is handed the file opened here, where a link in
    // its place is refused, never its name.
    a.push_back("-f");
    a.push_back("mp4");
    a.push_back(std::string("file:") + plataforma::ARCHIVO_HEREDADO);
    return a;
}

Copia _copia_por_errores(int codigo, const std::string& errores) {
    // A death by a signal (killed from outside, the memory killer) says nothing of the file.
    if (codigo < 0) return Copia::pasajera;
    // What the encoder says of its own writes and reads, as the system words its errors.
    for (const char* lleno : {"No space left on device", "Disk quota exceeded"})
        if (errores.find(lleno) != std::string::npos) return Copia::sin_espacio;
    if (errores.find("Input/output error") != std::string::npos) return Copia::pasajera;
    return Copia::del_archivo;
}

namespace {

// A failure raised here with the system's error, as a copy's failure.
Copia copia_por_errno(int e) {
    if (e == ENOSPC || e == EDQUOT) return Copia::sin_espacio;
    return Copia::pasajera;
}

}  // namespace

bool generar_proxy(const std::string& ruta, const fs::path& destino, int giro, const std::function<bool()>& seguir) {
    return _generar_proxy(ruta, destino, giro, seguir) == Copia::hecha;
}

Copia _generar_proxy(const std::string& ruta, const fs::path& destino, int giro, const std::function<bool()>& seguir) {
    fs::path parcial;
    Copia r = Copia::pasajera;
    try {
        Valor j;
        try {
            j = _sonda(ruta);
        } catch (const std::runtime_error&) {
            return Copia::del_archivo;  // it does not open as media at all
        }
        if (_video_de(j).vacio()) return Copia::del_archivo;
        // A picture past the size any camera writes is the file's damage: never decoded.
        if (sondear(ruta)->enorme) return Copia::del_archivo;
        // The encoder reads the footage held open here, not its name: what took the name since is not read.
        const plataforma::Metraje metraje(ruta);
        if (!metraje) return Copia::pasajera;
        const std::vector<std::string> cmd = _args_proxy(metraje.url_hijo(), j, giro);
        std::error_code ec;
        plataforma::crear_carpeta(destino.parent_path());
        // Made new under a name no one can plant ahead.
        auto nuevo = plataforma::crear_nuevo(
            [&](const std::string& sello) {
                return destino.parent_path() / (destino.stem().string() + "." + sello + ".parcial.mp4");
            },
            O_WRONLY);
        const int fd = nuevo.fd;
        parcial = std::move(nuevo.ruta);
        const double fuente = _dur_video(j);
        // An encode that never ends is a failure of the file: four times the video, an hour at least.
        std::optional<int> c;
        std::string errores;
        bool agotado = false;
        try {
            c = _ffmpeg(cmd, seguir, std::max(3600.0, 4.0 * fuente), fd, &errores, &agotado);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        if (!c) {
            r = Copia::parada;
        } else if (agotado) {
            r = Copia::del_archivo;
        } else if (*c != 0) {
            r = _copia_por_errores(*c, errores);
            std::fprintf(stderr, "copia del visor de %s: el codificador terminó con %d: %s\n", ruta.c_str(), *c,
                         ultima_linea(errores).c_str());
        } else if (fs::exists(parcial, ec) && _dur_video(_sonda(parcial.string())) >= 0.95 * fuente) {
            plataforma::reemplazar(parcial, destino);
            return Copia::hecha;
        } else {
            // The encoder ended well with less than the video: what the file holds decodes no further.
            r = Copia::del_archivo;
        }
    } catch (const plataforma::EnlaceEnProyecto&) {
        throw;  // the project's damage, not this copy's failure; what the link names is left alone
    } catch (const std::system_error& e) {
        r = e.code().category() == std::generic_category() || e.code().category() == std::system_category()
                ? copia_por_errno(e.code().value())
                : Copia::pasajera;
    } catch (const std::exception&) {
        r = Copia::pasajera;
    }
    try {
        if (!parcial.empty()) plataforma::quitar_archivo(parcial);
    } catch (const std::exception&) {
    }
    return r;
}

void _barrer_parciales(const fs::path& d) {
    std::vector<fs::path> lista;
    for (const char* c : {"proxies", "ondas"}) {
        std::error_code ec;
        for (fs::directory_iterator it(d / c, ec), fin; !ec && it != fin; it.increment(ec))
            if (it->path().filename().string().find(".parcial") != std::string::npos) lista.push_back(it->path());
    }
    herramientas::barrer_parciales(lista);
}

}  // namespace vion::medios
