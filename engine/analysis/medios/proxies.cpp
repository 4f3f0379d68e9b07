// Viewer copies: the encoder run with its stop and time limit, the complete-copy test and the sweep of partials.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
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
                           double limite_s, int archivo) {
    registrar_corte();
    const int nulo = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nulo < 0) throw std::system_error(errno, std::generic_category(), "/dev/null");
    plataforma::Proceso p;
    {
        std::lock_guard<std::mutex> l(g_vivos_m);
        if (g_cortado) {
            ::close(nulo);
            return std::nullopt;
        }
        try {
            p = plataforma::iniciar(cmd, nulo, archivo);
        } catch (...) {
            ::close(nulo);
            throw;
        }
        g_vivos.insert(p.pid());
    }
    ::close(nulo);
    // The encoder writes nothing on its standard output: nobody reads it.
    p.cerrar_salida();
    const pid_t pid = p.pid();
    auto soltar = [&] {
        std::lock_guard<std::mutex> l(g_vivos_m);
        g_vivos.erase(pid);
    };
    const auto inicio = std::chrono::steady_clock::now();
    for (;;) {
        if (auto c = p.esperar(0.5)) {
            soltar();
            return *c;
        }
        if (seguir && !seguir()) {
            p.matar();
            soltar();
            return std::nullopt;
        }
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count() > limite_s) {
            p.matar();
            soltar();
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

bool generar_proxy(const std::string& ruta, const fs::path& destino, int giro, const std::function<bool()>& seguir) {
    fs::path parcial;
    try {
        const Valor j = _sonda(ruta);
        if (_video_de(j).vacio()) return false;
        // The encoder reads the footage held open here, not its name: what took the name since is not read.
        const plataforma::Metraje metraje(ruta);
        if (!metraje) return false;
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
        // An encode that never ends is a failure: four times the video, an hour at least.
        std::optional<int> c;
        try {
            c = _ffmpeg(cmd, seguir, std::max(3600.0, 4.0 * fuente), fd);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        if (c && *c == 0 && fs::exists(parcial, ec) && _dur_video(_sonda(parcial.string())) >= 0.95 * fuente) {
            plataforma::reemplazar(parcial, destino);
            return true;
        }
    } catch (const plataforma::EnlaceEnProyecto&) {
        throw;  // the project's damage, not this copy's failure; what the link names is left alone
    } catch (const std::exception&) {
    }
    try {
        if (!parcial.empty()) plataforma::quitar_archivo(parcial);
    } catch (const std::exception&) {
    }
    return false;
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
