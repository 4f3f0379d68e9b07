// Single frames of a file by number, decoded with libav: the frames an OpenCV capture gives after a seek to that
// frame number, upright by the stream's display matrix as players show it, and in BGR.
extern "C" {
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include <opencv2/core.hpp>

#include "analysis/pasada.h"
#include "analysis/pasada/interno.h"
#include "core/config.h"
#include "core/metraje.h"

namespace vion::pasada {

using namespace detail;

namespace {
using Reloj = std::chrono::steady_clock;
constexpr double LIMITE_S = 30.0;
// libav polls this during blocking I/O, and a non-zero result makes it abandon the call with an
// error. `p` must point to a deadline that outlives the format context.
int vencido(void* p) { return Reloj::now() > *static_cast<Reloj::time_point*>(p) ? 1 : 0; }
}  // namespace

namespace detail {

Numeracion Numeracion::de(const AVStream* st) {
    Numeracion n;
    n.base = st->time_base;
    n.fps = av_q2d(st->avg_frame_rate);
    // The negated comparison also catches NaN, which an unknown average rate of 0/0 gives. The
    // fallback counts one frame per tick: a time base of 1/90000 gives 90000 per second.
    if (!(n.fps >= 1e-6)) n.fps = 1.0 / av_q2d(st->time_base);
    n.inicio = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    for (int i = 0; i < st->nb_side_data; ++i) {
        const AVPacketSideData& sd = st->side_data[i];
        if (sd.type == AV_PKT_DATA_DISPLAYMATRIX && sd.size >= 9 * 4) {
            // The matrix's angle turns anticlockwise (ffprobe's "rotation -90" of a phone held upright asks for a
            // quarter turn clockwise), as ffmpeg and every player apply it.
            const double a = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(sd.data));
            // Turns the anticlockwise angle into clockwise degrees in 0..359: -90 becomes 90, and
            // 90 becomes -90, then 270. A matrix with no usable angle gives NaN and leaves `giro`
            // as it was.
            if (std::isfinite(a)) n.giro = static_cast<int>(((-std::lround(a)) % 360 + 360) % 360);
        }
    }
    return n;
}

// Rounds to the nearest frame: at 30000/1001 fps and a 1/90000 base, 3003 ticks after the start is
// number 1. `floor` rather than a plain cast keeps the rounding even for times before `inicio`,
// where numbers go negative.
std::int64_t Numeracion::numero(std::int64_t pts) const {
    return static_cast<std::int64_t>(std::floor(fps * (static_cast<double>(pts - inicio) * av_q2d(base)) + 0.5));
}

}  // namespace detail

cv::Mat bgr_del_cuadro(const AVFrame* f, SwsContext* sws) {
    // A spare row takes what the vector code writes past the last pixel of the last row.
    cv::Mat ancho(f->height + 1, (f->width + 7) / 8 * 8, CV_8UC3);
    std::uint8_t* d[4] = {ancho.data, nullptr, nullptr, nullptr};
    int l[4] = {static_cast<int>(ancho.step[0]), 0, 0, 0};
    sws_scale(sws, f->data, f->linesize, 0, f->height, d, l);
    const cv::Mat m = ancho(cv::Rect(0, 0, f->width, f->height));
    // The width was rounded up to a multiple of 8, so 1918 gets a 1920-pixel row. In that case the
    // view is cloned to give contiguous rows of the true width; otherwise the view is returned and
    // shares the buffer, spare row included.
    return ancho.cols == f->width ? m : m.clone();
}

namespace detail {

// The caller owns `*sws` and must free it. The context is reused while size and format stay the
// same and is replaced when they change, so one pointer can serve a whole run of frames.
cv::Mat bgr_derecho(const AVFrame* f, int giro, SwsContext** sws) {
    *sws = sws_getCachedContext(*sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                f->height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!*sws) throw std::runtime_error("libswscale no acepta el cuadro");
    cv::Mat m = bgr_del_cuadro(f, *sws);
    cv::Mat out;
    switch (giro) {
        case 90: cv::rotate(m, out, cv::ROTATE_90_CLOCKWISE); return out;
        case 270: cv::rotate(m, out, cv::ROTATE_90_COUNTERCLOCKWISE); return out;
        case 180: cv::rotate(m, out, cv::ROTATE_180); return out;
        // Angles that are not a quarter turn, such as 45, also end here and the picture is
        // returned unturned.
        default: return m;
    }
}

}  // namespace detail

struct Saltos::Impl {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    const AVStream* st = nullptr;
    SwsContext* sws = nullptr;
    Numeracion num;
    Reloj::time_point limite;
    Bitacora bitacora;

    // The contexts hold pointers to `limite` and `bitacora`. This body runs before those members
    // are destroyed, so closing can still use them. It also cleans up when the `Saltos`
    // constructor throws, since `impl_` is complete by then.
    ~Impl() {
        if (sws) sws_freeContext(sws);
        if (dec) {
            avcodec_free_context(&dec);
        }
        if (fmt) {
            avformat_close_input(&fmt);
        }
    }
};

Saltos::Saltos(const std::string& ruta) : impl_(std::make_unique<Impl>()) {
    Impl& x = *impl_;
    config::contar_apertura();
    x.limite = Reloj::now() + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(LIMITE_S));
    // Allocated by hand, so that the deadline and the log are already in place while the file is
    // being opened.
    x.fmt = avformat_alloc_context();
    if (!x.fmt) throw std::bad_alloc();
    x.fmt->interrupt_callback = {vencido, &x.limite};
    x.fmt->opaque = &x.bitacora;
    // The footage held open and opened by the open file: what took its name since the probe is not read.
    const plataforma::Metraje metraje(ruta);
    if (!metraje) {
        avformat_free_context(x.fmt);
        x.fmt = nullptr;
        throw std::runtime_error("no se pudo abrir " + ruta + ": no es un archivo de video legible");
    }
    int r = avformat_open_input(&x.fmt, metraje.url().c_str(), metraje.formato(), nullptr);
    if (r < 0) {
        // A failed open has already freed the context; null keeps `~Impl` from closing it again.
        x.fmt = nullptr;
        throw std::runtime_error("no se pudo abrir " + ruta + ": " + error_av(r));
    }
    if ((r = avformat_find_stream_info(x.fmt, nullptr)) < 0) throw std::runtime_error(error_av(r));
    for (unsigned i = 0; i < x.fmt->nb_streams && !x.st; ++i)
        if (x.fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) x.st = x.fmt->streams[i];
    if (!x.st) throw std::runtime_error("sin pista de video: " + ruta);
    const AVCodec* c = avcodec_find_decoder(x.st->codecpar->codec_id);
    if (!c) throw std::runtime_error("sin decodificador para " + ruta);
    x.dec = avcodec_alloc_context3(c);
    if (!x.dec) throw std::bad_alloc();
    // Set before the decoder opens, so that messages from opening it, and from the copies made for
    // its threads, can be traced to this log.
    x.dec->opaque = &x.bitacora;
    avcodec_parameters_to_context(x.dec, x.st->codecpar);
    x.dec->pkt_timebase = x.st->time_base;
    x.dec->thread_count = config::hilos(config::HILOS.load());
    if ((r = avcodec_open2(x.dec, c, nullptr)) < 0) throw std::runtime_error("decodificador: " + error_av(r));
    // The capture's rate and numbering: the average rate, frames counted from the stream's start.
    x.num = Numeracion::de(x.st);
}

Saltos::~Saltos() = default;

// Seeks to the keyframe at or before the target, then decodes forward and drops pictures until one
// reaches `cuadro`. Returns an empty matrix if the stream ends first.
cv::Mat Saltos::en(std::int64_t cuadro) {
    Impl& x = *impl_;
    // Inverse of `numero`: frame 100 at 25 fps with a 1/12800 base is 51200 ticks past `inicio`.
    const std::int64_t objetivo =
        x.num.inicio + static_cast<std::int64_t>(static_cast<double>(std::max<std::int64_t>(0, cuadro)) / x.num.fps /
                                                     av_q2d(x.st->time_base) + 0.5);
    if (av_seek_frame(x.fmt, x.st->index, objetivo, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(x.fmt, x.st->index, x.num.inicio, AVSEEK_FLAG_BACKWARD);
    // Discards pictures left from an earlier call and takes the decoder out of the drained state
    // that a null packet puts it in; without this it would refuse new packets.
    avcodec_flush_buffers(x.dec);
    AVPacket* pkt = av_packet_alloc();
    Cuadro f = nuevo_cuadro();
    cv::Mat out;
    bool fin = false;
    while (out.empty()) {
        const int r = fin ? 0 : av_read_frame(x.fmt, pkt);
        // Any read error counts as the end, not just end of file. The null packet makes the
        // decoder hand over the pictures it still holds back.
        if (!fin && r < 0) {
            fin = true;
            avcodec_send_packet(x.dec, nullptr);
        } else if (!fin) {
            if (pkt->stream_index == x.st->index) avcodec_send_packet(x.dec, pkt);
            av_packet_unref(pkt);
        }
        bool mas = false;
        while (out.empty()) {
            const int k = avcodec_receive_frame(x.dec, f.get());
            if (k < 0) break;
            mas = true;
            const std::int64_t pts = f->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE && x.num.numero(pts) >= cuadro) out = bgr_derecho(f.get(), x.num.giro, &x.sws);
            av_frame_unref(f.get());
        }
        // After the end, a round that yields no picture means the decoder is empty.
        if (fin && !mas) break;
    }
    av_packet_free(&pkt);
    return out;
}

// Covers `desde` to `hasta`, both included, with a single seek, so element i is number `desde` +
// i. The result is shorter if the stream ends early and empty if the range is.
std::vector<cv::Mat> Saltos::tramo(std::int64_t desde, std::int64_t hasta) {
    Impl& x = *impl_;
    std::vector<cv::Mat> out;
    desde = std::max<std::int64_t>(0, desde);
    if (hasta < desde) return out;
    const std::int64_t objetivo =
        x.num.inicio +
        static_cast<std::int64_t>(static_cast<double>(desde) / x.num.fps / av_q2d(x.st->time_base) + 0.5);
    if (av_seek_frame(x.fmt, x.st->index, objetivo, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(x.fmt, x.st->index, x.num.inicio, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(x.dec);
    AVPacket* pkt = av_packet_alloc();
    Cuadro f = nuevo_cuadro();
    // Each number takes the first picture at or after it, as a seek to it would.
    std::int64_t sig = desde;
    bool fin = false;
    while (sig <= hasta) {
        const int r = fin ? 0 : av_read_frame(x.fmt, pkt);
        if (!fin && r < 0) {
            fin = true;
            avcodec_send_packet(x.dec, nullptr);
        } else if (!fin) {
            if (pkt->stream_index == x.st->index) avcodec_send_packet(x.dec, pkt);
            av_packet_unref(pkt);
        }
        bool mas = false;
        while (sig <= hasta) {
            const int k = avcodec_receive_frame(x.dec, f.get());
            if (k < 0) break;
            mas = true;
            const std::int64_t pts = f->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE) {
                const std::int64_t n = x.num.numero(pts);
                if (n >= sig) {
                    cv::Mat bgr = bgr_derecho(f.get(), x.num.giro, &x.sws);
                    // A picture fills every pending number up to its own. For 10..14 with pictures
                    // 10, 13 and 20, the second serves 11, 12 and 13, and the third only 14.
                    // Repeated entries share the same pixels, so writing to one changes the
                    // others.
                    for (; sig <= std::min(n, hasta); ++sig) out.push_back(bgr);
                }
            }
            av_frame_unref(f.get());
        }
        if (fin && !mas) break;
    }
    av_packet_free(&pkt);
    return out;
}

// --- Frames handed over by a read ---------------------------------------------------------------------------------

struct Capturas::Impl {
    // Guards every other field here; `cv` waits on it.
    std::mutex m;
    std::condition_variable cv;
    std::set<std::int64_t> faltan;            // wanted, not decoded yet
    std::map<std::int64_t, Cuadro> hechos;    // wanted and decoded, not taken yet
    std::set<std::int64_t> pedidos;           // every number asked for
    // Empty until `abrir`; pictures offered before that are ignored.
    std::optional<Numeracion> num;
    bool terminada = false;
};

Capturas::Capturas(std::vector<std::int64_t> numeros) : impl_(std::make_unique<Impl>()) {
    // The set drops duplicates and keeps the numbers ascending, which lets `ofrecer` look only at
    // the smallest.
    impl_->faltan.insert(numeros.begin(), numeros.end());
    impl_->pedidos = impl_->faltan;
}

Capturas::~Capturas() = default;

// Blocks until `ofrecer` delivers `n` or `terminar` is called, so the reading thread must end with
// one of them. Gives nothing if the read finished without reaching `n`.
std::optional<cv::Mat> Capturas::en(std::int64_t n) {
    Impl& x = *impl_;
    Cuadro c;
    int giro = 0;
    {
        std::unique_lock g(x.m);
        // A number never asked for would otherwise wait until the whole read ends.
        if (!x.pedidos.count(n)) return std::nullopt;
        x.cv.wait(g, [&] { return x.terminada || x.hechos.count(n); });
        auto it = x.hechos.find(n);
        if (it == x.hechos.end()) return std::nullopt;
        // The vote may ask for a frame twice: the picture stays until the capture is closed.
        c = otra_ref(it->second.get());
        giro = x.num->giro;
    }
    // The conversion runs outside the lock, so it does not hold up the thread calling `ofrecer`. A
    // context of its own lets several callers convert at once.
    SwsContext* sws = nullptr;
    try {
        cv::Mat m = bgr_derecho(c.get(), giro, &sws);
        sws_freeContext(sws);
        return m;
    } catch (...) {
        sws_freeContext(sws);
        throw;
    }
}

void Capturas::cerrar() {
    // Must come before the lock below: `terminar` takes the same mutex, which is not recursive.
    terminar();
    std::lock_guard g(impl_->m);
    impl_->hechos.clear();
}

void Capturas::abrir(const AVStream* st) {
    Impl& x = *impl_;
    std::lock_guard g(x.m);
    // Only the first stream given sets the numbering; later calls change nothing.
    if (!x.num) x.num = Numeracion::de(st);
}

// Keeps references to the decoded picture, leaving the conversion to BGR to whoever calls `en`.
// Pictures must arrive in presentation order, because a number is settled by the first one that
// reaches it.
void Capturas::ofrecer(const AVFrame* f) {
    Impl& x = *impl_;
    std::lock_guard g(x.m);
    if (x.terminada || x.faltan.empty() || !x.num || f->best_effort_timestamp == AV_NOPTS_VALUE) return;
    // The first picture at or after a wanted number is the one a seek to that number gives.
    const std::int64_t n = x.num->numero(f->best_effort_timestamp);
    bool alguno = false;
    // With 5, 6 and 9 wanted, a picture numbered 7 is stored for 5 and 6, and 9 keeps waiting.
    while (!x.faltan.empty() && *x.faltan.begin() <= n) {
        x.hechos[*x.faltan.begin()] = otra_ref(f);
        x.faltan.erase(x.faltan.begin());
        alguno = true;
    }
    if (alguno) x.cv.notify_all();
}

// Wakes the waiters for numbers that will not come. Pictures already in `hechos` can still be
// taken until `cerrar`, and calling this twice is harmless.
void Capturas::terminar() {
    Impl& x = *impl_;
    std::lock_guard g(x.m);
    x.terminada = true;
    x.faltan.clear();
    x.cv.notify_all();
}

}  // namespace vion::pasada
