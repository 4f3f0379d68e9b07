// The single read pass reader: one ffmpeg decode per video, the stacked raw picture cut into four small frames,
// and the viewer proxy from the same decode.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <opencv2/core.hpp>

#include "analysis/pasada.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "analysis/medios.h"
#include "speech/voicestand.h"

namespace vion::pasada {

namespace fs = std::filesystem;

namespace {

std::string n(long long v) { return std::to_string(v); }
long long cerca(double x) { return static_cast<long long>(std::nearbyint(x)); }

std::string entorno(const char* nombre, const char* defecto) {
    const char* v = std::getenv(nombre);
    return v ? v : defecto;
}

// FFmpeg before 6.1 refuses "-enc_time_base demux"; "-1" means the same there. Asked once per process.
std::string base_de_tiempo() {
    static std::once_flag una;
    static std::string valor = "demux";
    std::call_once(una, [] {
        try {
            auto r = plataforma::ejecutar({herramientas::ruta("ffmpeg"), "-hide_banner", "-version"}, 15.0);
            int mayor = 0, menor = 0;
            if (std::sscanf(r.salida.c_str(), "ffmpeg version %d.%d", &mayor, &menor) == 2 &&
                (mayor < 6 || (mayor == 6 && menor < 1)))
                valor = "-1";
        } catch (const std::exception&) {
        }
    });
    return valor;
}

int tope_de_tubo() {
    std::ifstream f("/proc/sys/fs/pipe-max-size");
    int v = 1048576;
    f >> v;
    return v;
}

}  // namespace

LecturaChica::LecturaChica(const std::string& video_file, double fps, std::int64_t frame_count, int rotacion, Hw hw_,
                           const std::optional<std::string>& proxy_, std::optional<int> hilos)
    : hilos_(hilos), path_(video_file), fps_(fps), total_(frame_count) {
    if (proxy_ && !proxy_->empty()) proxy = proxy_;
    auto d = _dims_crudas(video_file);
    if (!d) throw std::runtime_error("ffprobe sin dimensiones");
    wd_ = d->ancho;
    hd_ = d->alto;
    // No hardware decoder serves this system: the reader decodes in software unless told "gpu".
    gpu = hw_ == Hw::gpu;
    hw = hw_ == Hw::si;
    noref_hw_ = hw && d->pix_fmt == "yuv422p10le";
    rot_ = rotacion;
    audio_ = d->audio;

    const int w = wd_, h = hd_;
    dw_ = std::min(DETECTOR, w);
    dh_ = std::max(1, static_cast<int>(cerca(static_cast<double>(h) * dw_ / w)));
    w_ = std::max({dw_, MINIATURA + CALIDAD_ANCHO, std::min(ANCHO, w / 2)});
    h_ = std::max(2, static_cast<int>(2 * cerca(static_cast<double>(h) * w_ / w / 2)));
    const bool girado = std::abs(rot_) == 90;
    const int gw = girado ? h : w, gh = girado ? w : h;
    mh_ = static_cast<int>(static_cast<long long>(gh) * MINIATURA / gw);
    bh_ = std::max(mh_, CALIDAD_ALTO);
    try {
        _abrir();
    } catch (...) {
        _soltar_cupo();
        throw;
    }
}

LecturaChica::~LecturaChica() {
    cerrar();
    if (parcial_) {
        std::error_code ec;
        fs::remove(*parcial_, ec);
    }
}

std::string LecturaChica::name() const { return fs::path(path_).filename().string(); }

void LecturaChica::seek(std::int64_t) { throw std::logic_error("la lectura única no salta"); }

std::vector<std::string> LecturaChica::orden() const { return _orden(nullptr); }

std::vector<std::string> LecturaChica::_orden(std::string* grafo_salida) const {
    const int w = wd_, h = hd_;
    const bool con_proxy = proxy.has_value();
    const bool rough = entorno("VION_BORRADOR", "") == "1" && !gpu;
    const bool fast = (entorno("VION_RAPIDA", "1") == "1" || rough) && !gpu;
    const bool halved = (gpu || fast) && w / 2 >= MINIATURA + CALIDAD_ANCHO;

    std::vector<std::string> hwopts;
    int sw = w, sh = h;
    std::string entrada;
    if (!gpu) {
        entrada = "[0:v]";
        if (fast && halved) {
            int paso = 1;
            try {
                paso = std::max(1, config::entero_python(entorno("VION_RAPIDA_PASO", "1")));
            } catch (const std::invalid_argument&) {
                paso = 1;
            }
            sw = w / 4 * 2;
            sh = h / 4 * 2;
            if (paso > 1) entrada += "select=not(mod(n\\," + n(paso) + ")),";
            entrada += "scale=" + n(sw) + ":" + n(sh) + ":flags=area[v];[v]";
        }
    } else {
        hwopts = {"-hwaccel", "videotoolbox", "-hwaccel_output_format", "videotoolbox_vld"};
        if (halved) {
            sw = w / 4 * 2;
            sh = h / 4 * 2;
        }
        entrada = "[0:v]";
        if (halved) entrada += "scale_vt=w=" + n(sw) + ":h=" + n(sh) + ",";
        entrada += "hwdownload,format=nv12[v];[v]";
    }

    const auto giro = _TRANSPONER(rot_);
    const bool girado = std::abs(rot_) == 90;
    const int gw = girado ? h : w, gh = girado ? w : h;
    const double fx = static_cast<double>(w) / MINIATURA, fy = static_cast<double>(h) / mh_;
    const int px = (!giro && _entero(fx) && _entero(fy) && cerca(fx) % 4 == 0 && cerca(fy) % 4 == 0) ? 1 : 0;
    std::string previo;
    if (!(w / 2 < MINIATURA + CALIDAD_ANCHO || halved)) {
        if (px) previo = "crop=iw-2:ih-2:1:1,";
        previo += "scale=iw/2:ih/2:flags=area,";
    }

    std::string g = entrada;
    if (con_proxy) g += "split[v0][p];[v0]";
    g += "split=3[y][d][x];[y]scale=" + n(CALIDAD_ANCHO) + ":" + n(CALIDAD_ALTO) +
         ",format=gray,format=bgr24,pad=" + n(CALIDAD_ANCHO) + ":" + n(bh_) + "[q];[d]";
    g += _detector_yuv(sw, sh, dw_, dh_);
    g += ",pad=" + n(w_) + ":" + n(dh_) + "[d];[x]";
    g += previo;
    g += "format=bgr24,split[a][b];[a]scale=" + n(w_) + ":" + n(h_) + "[a];[b]format=gray,";
    if (giro) g += *giro + ",";
    if (!previo.empty() || halved)
        g += "scale=" + n(MINIATURA) + ":" + n(mh_) + ":flags=neighbor";
    else
        g += achicar_como_opencv(gw, gh, MINIATURA, mh_);
    g += ",format=bgr24,pad=" + n(MINIATURA) + ":" + n(bh_) + "[b];[b][q]hstack=2,pad=" + n(w_) + ":" + n(bh_) +
         "[b];[a][d][b]vstack=3[s]";
    if (con_proxy) {
        g += ";[p]scale='if(gte(iw,ih),-2,min(" + n(medios::ALTO_PROXY) + ",iw))':'if(gte(iw,ih),min(" +
             n(medios::ALTO_PROXY) + ",ih),-2)'";
        if (giro) g += "," + *giro;
        g += "[p]";
    }
    if (grafo_salida) *grafo_salida = g;

    // A proxy needs every picture: no-reference decoding would leave it only the decoded ones (a jerky copy).
    const bool noref = (entorno("VION_LECTURA_NOREF", "") == "1" || fast) && (!hw || noref_hw_) && !con_proxy;
    const int t = hilos_ && *hilos_ != 0 ? *hilos_ : config::hilos(config::HILOS.load());
    const int f = hilos_ && *hilos_ != 0 ? *hilos_ : 2;

    std::vector<std::string> c = {herramientas::ruta("ffmpeg"), "-v", "error", "-nostdin", "-y"};
    c.insert(c.end(), hwopts.begin(), hwopts.end());
    if (noref) {
        c.push_back("-skip_frame");
        c.push_back(rough ? "nokey" : "noref");
    }
    for (const std::string& x : {std::string("-threads"), n(t), std::string("-filter_complex_threads"), n(f),
                                 std::string("-noautorotate"), std::string("-i"), entrada_ffmpeg(path_),
                                 std::string("-sn"), std::string("-dn"), std::string("-filter_complex"), g,
                                 std::string("-map"), std::string("[s]"), std::string("-an"), std::string("-fps_mode"),
                                 std::string(noref ? "cfr" : "passthrough"), std::string("-f"), std::string("rawvideo"),
                                 std::string("-pix_fmt"), std::string("bgr24"), std::string("pipe:1")})
        c.push_back(x);
    if (con_proxy) {
        c.insert(c.end(), {"-map", "[p]"});
        if (audio_)
            c.insert(c.end(), {"-map", "0:a:0", "-c:a", "aac", "-b:a", "96k", "-ac", "2"});
        else
            c.push_back("-an");
        for (const auto& e : plataforma::codificador_h264(medios::BITRATE, voicestand::CRF)) c.push_back(e);
        char clave[64];
        std::snprintf(clave, sizeof clave, "expr:gte(t,n_forced*%s)", herramientas::repr_real(medios::CLAVE_CADA_S).c_str());
        c.insert(c.end(), {"-bf", "0", "-g", "600", "-force_key_frames", clave, "-fps_mode", "passthrough",
                           "-enc_time_base", base_de_tiempo(), "-movflags", "+faststart"});
        c.push_back(entrada_ffmpeg(parcial_ ? *parcial_ : *proxy));
    }
    return c;
}

void LecturaChica::_abrir() {
    if (proxy) {
        fs::path p = *proxy;
        std::string base = (p.parent_path() / p.stem()).string();
        parcial_ = base + "." + std::to_string(::getpid()) + "-" + std::to_string(::syscall(SYS_gettid)) +
                   ".parcial.mp4";
        std::error_code ec;
        if (!p.parent_path().empty() && !fs::is_directory(p.parent_path())) {
            fs::create_directory(p.parent_path(), ec);
            if (ec) throw fs::filesystem_error("crear la carpeta del proxy", p.parent_path(), ec);
        }
    }
    std::string grafo;
    auto orden = _orden(&grafo);
    const bool con_proxy = proxy.has_value();
    const bool rough = entorno("VION_BORRADOR", "") == "1" && !gpu;
    const bool fast = (entorno("VION_RAPIDA", "1") == "1" || rough) && !gpu;
    noref_ = (entorno("VION_LECTURA_NOREF", "") == "1" || fast) && (!hw || noref_hw_) && !con_proxy;
    hay_previo_ = false;
    tam_ = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_ + dh_ + bh_) * 3;

    const char* tmp = std::getenv("TMPDIR");
    int e = ::open(tmp && *tmp ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (e < 0) throw std::system_error(errno, std::generic_category(), "archivo temporal");
    if (err_ >= 0) ::close(err_);
    err_ = e;
    proc_.emplace(plataforma::iniciar(orden, err_));
    // A whole picture in as few reads as the pipe allows.
    ::fcntl(proc_->salida(), F_SETPIPE_SZ, tope_de_tubo());
}

bool LecturaChica::_leer_exacto(std::vector<unsigned char>& destino) {
    destino.resize(tam_);
    std::size_t hecho = 0;
    while (hecho < tam_) {
        ssize_t k = ::read(proc_->salida(), destino.data() + hecho, tam_ - hecho);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;  // a partial picture is dropped
        hecho += static_cast<std::size_t>(k);
    }
    return true;
}

cv::Mat LecturaChica::read(bool decode, bool) {
    consumido_ = false;
    if (!proc_) return cv::Mat();
    bool hay;
    if (noref_) {
        if (n_ >= total_) {
            cerrar();
            return cv::Mat();
        }
        static thread_local std::vector<unsigned char> entrante;
        bool ok = _leer_exacto(entrante);
        if (hay_previo_) {
            std::swap(buf_, previo_);  // the held-back picture goes out
            hay = true;
        } else if (ok) {
            buf_ = entrante;
            hay = true;
        } else {
            hay = false;
        }
        if (ok) std::swap(previo_, entrante);
        hay_previo_ = ok;
    } else {
        hay = _leer_exacto(buf_);
    }
    if (!hay) {
        incompleta = n_ < total_ - 3;
        cerrar();
        return cv::Mat();
    }
    ++n_;
    consumido_ = true;
    if (!decode) return cv::Mat();
    cv::Mat crudo(h_ + dh_ + bh_, w_, CV_8UC3, buf_.data());
    vista = crudo.rowRange(0, h_);
    cv::Mat banda = crudo.rowRange(h_ + dh_, h_ + dh_ + bh_);
    cv::extractChannel(banda(cv::Rect(0, 0, MINIATURA, mh_)), miniatura, 0);
    cv::extractChannel(banda(cv::Rect(MINIATURA, 0, CALIDAD_ANCHO, CALIDAD_ALTO)), calidad, 0);
    return crudo(cv::Rect(0, h_, dw_, dh_)).clone();
}

void LecturaChica::reset() {
    cerrar();
    n_ = 0;
    _abrir();
}

void LecturaChica::_soltar_cupo() {
    if (cupo_) cupo_->devolver();
    cupo_ = nullptr;
}

std::string LecturaChica::_ultimo_error() const {
    try {
        struct stat st{};
        if (err_ < 0 || ::fstat(err_, &st) != 0) return "";
        off_t desde = std::max<off_t>(0, st.st_size - 400);
        std::string b(static_cast<std::size_t>(st.st_size - desde), '\0');
        ssize_t k = ::pread(err_, b.data(), b.size(), desde);
        if (k <= 0) return "";
        b.resize(static_cast<std::size_t>(k));
        std::string t = plataforma::utf8_con_reemplazo(b);
        auto fin = t.find_last_not_of(" \t\r\n\v\f");
        if (fin == std::string::npos) return "";
        t.resize(fin + 1);
        auto ini = t.rfind('\n');
        std::string linea = ini == std::string::npos ? t : t.substr(ini + 1);
        auto a = linea.find_first_not_of(" \t\r\v\f");
        linea = a == std::string::npos ? "" : linea.substr(a);
        // At most 200 characters, never a split one.
        std::size_t i = 0, cuenta = 0;
        while (i < linea.size() && cuenta < 200) {
            unsigned char c = static_cast<unsigned char>(linea[i]);
            i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
            ++cuenta;
        }
        return linea.substr(0, std::min(i, linea.size()));
    } catch (...) {
        return "";
    }
}

void LecturaChica::cerrar() {
    if (!proc_) return;
    plataforma::Proceso p = std::move(*proc_);
    proc_.reset();
    _soltar_cupo();
    p.cerrar_salida();
    if (!p.esperar(parcial_ ? 60.0 : 5.0)) p.matar();
    if (err_ >= 0) {
        if (incompleta) error = _ultimo_error();
        ::close(err_);
        err_ = -1;
    }
}

bool LecturaChica::terminar_proxy() {
    if (!parcial_) return false;
    cerrar();
    bool ok = false;
    std::error_code ec;
    try {
        ok = !incompleta && n_ > 0 && fs::is_regular_file(*parcial_, ec) && fs::file_size(*parcial_, ec) > 0;
        if (ok)
            plataforma::reemplazar(*parcial_, *proxy);
        else
            fs::remove(*parcial_, ec);
    } catch (const std::exception&) {
        ok = false;
    }
    parcial_.reset();
    return ok;
}

}  // namespace vion::pasada
