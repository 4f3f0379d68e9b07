// The single read pass reader: one libav decode per video on a thread of its own, the small frames of every picture
// made on the shared workers and handed out in frame order, and the viewer copy encoded from the same decode.
#include <sys/syscall.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <system_error>

extern "C" {
#include <libavutil/display.h>
}

#include <opencv2/core.hpp>

#include "analysis/medios.h"
#include "analysis/pasada.h"
#include "analysis/pasada/interno.h"
#include "core/config.h"
#include "core/metraje.h"
#include "core/plataforma.h"

namespace vion::pasada {

namespace fs = std::filesystem;
using namespace detail;

namespace {

using Reloj = std::chrono::steady_clock;

long long cerca(double x) { return static_cast<long long>(std::nearbyint(x)); }

std::string entorno(const char* nombre, const char* defecto) {
    const char* v = std::getenv(nombre);
    return v ? v : defecto;
}

// Bytes of decoded pictures and finished small frames one reader may hold: 4K pictures get fewer in flight than
// 1080p ones, never more memory.
constexpr std::size_t EN_VUELO = 64u << 20;
// What all the open readers may hold together: three 1080p cameras keep their full share, while the many readers
// of a big event of small clips (one per core) split it instead of each holding 64 MB of pictures it does not need
// to keep the workers busy. It counts every reader still holding pictures, also those whose decode is done and
// whose caller or copy has not caught up: counting only those decoding let the tail of a big event hold three
// times the budget.
constexpr std::size_t EN_VUELO_TODOS = 3 * EN_VUELO;
std::atomic<std::size_t> g_en_vuelo{0};  // bytes every open reader holds
std::atomic<int> g_abiertas{0};           // readers open

// Pictures all the open readers may hold together, per worker: every worker has one to make and each reader a few
// made ahead of its caller. Bytes alone let fifteen readers of small pictures hold ten or more each, and every
// picture a reader once held stays in its decoder's frame pool until the decoder closes.
constexpr std::size_t CUADROS_POR_HILO = 4;
// Pictures any reader may hold, however many are open.
constexpr std::size_t CUADROS_MINIMO = 4;

// Whether a reader holding `propio` bytes in `cuadros` pictures may take one more: within its own caps, and within
// its even part of the shared budget or while the budget has room.
bool cabe(std::size_t propio, std::size_t cuadros) {
    if (propio >= EN_VUELO) return false;
    const auto n = static_cast<std::size_t>(std::max(1, g_abiertas.load()));
    const auto hilos = static_cast<std::size_t>(std::max(1, Taller::uno().hilos()));
    if (cuadros >= std::max(CUADROS_MINIMO, CUADROS_POR_HILO * hilos / n)) return false;
    return propio < EN_VUELO_TODOS / n || g_en_vuelo.load() < EN_VUELO_TODOS;
}
// How often a reader waiting on the others' pictures looks again (their releases wake only their own readers).
constexpr auto MIRAR_OTRAS = std::chrono::milliseconds(10);
// A read that makes no progress for this long gives up (a stalled disk or network share).
constexpr double SIN_AVANCE_S = 60.0;
// Frames a viewer copy's encoder looks ahead when many readers run side by side (the preset's is 10).
constexpr int ADELANTO_MUCHAS = 5;
// The largest picture a reader among many decodes on one thread.
constexpr long long CHICA_PIXELES = 1280LL * 720;
// Frame threads at least of the viewer copy of a picture no larger than that, when few readers run.
constexpr int HILOS_COPIA_CHICA = 8;
// How long closing waits for the viewer copy to be finished.
constexpr double ESPERA_COPIA_S = 60.0;

// OpenCV 4.6's FFmpeg capture: its rate is the stream's average rate, else the inverse of its time base; its
// frame count the stream's, else the duration (the file's, else the stream's) times that rate, rounded; its turn
// the display matrix's angle rounded, in [0, 360).
ComoCaptura como_captura_de(const AVFormatContext* fmt, const AVStream* st) {
    constexpr double CASI_CERO = 0.000025;
    auto r2d = [](AVRational r) { return r.num == 0 || r.den == 0 ? 0.0 : static_cast<double>(r.num) / r.den; };
    ComoCaptura c;
    c.fps = r2d(st->avg_frame_rate);
    if (c.fps < CASI_CERO) c.fps = 1.0 / r2d(st->time_base);
    double s = static_cast<double>(fmt->duration) / static_cast<double>(AV_TIME_BASE);
    if (s < CASI_CERO) s = static_cast<double>(st->duration) * r2d(st->time_base);
    c.cuadros = st->nb_frames;
    if (c.cuadros == 0) c.cuadros = static_cast<std::int64_t>(std::floor(s * c.fps + 0.5));
    if (const std::uint8_t* m = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        int giro = cvRound(av_display_rotation_get(reinterpret_cast<const std::int32_t*>(m)));
        if (giro < 0) giro += 360;
        c.orientacion = giro;
    }
    return c;
}

// The dimension a "-2" of the scale filter gives: the other side rescaled, rounded, even.
int par_de(int lado, int a, int b) {
    return static_cast<int>(av_rescale(lado, a, static_cast<std::int64_t>(b) * 2)) * 2;
}

}  // namespace

namespace detail {

Plan plan_de(int w, int h, int rot, bool halved, bool rapido) {
    Plan p;
    p.w = w;
    p.h = h;
    p.dw = std::min(DETECTOR, w);
    p.dh = std::max(1, static_cast<int>(cerca(static_cast<double>(h) * p.dw / w)));
    p.vw = std::max({p.dw, MINIATURA + CALIDAD_ANCHO, std::min(ANCHO, w / 2)});
    p.vh = std::max(2, static_cast<int>(2 * cerca(static_cast<double>(h) * p.vw / w / 2)));
    const bool girado = std::abs(rot) == 90;
    const int gw = girado ? h : w, gh = girado ? w : h;
    p.mh = static_cast<int>(static_cast<long long>(gh) * MINIATURA / gw);
    p.bh = std::max(p.mh, CALIDAD_ALTO);
    p.rot = (rot == 90 || rot == -90 || rot == 180) ? rot : 0;
    p.halved = halved;
    p.rapido = rapido;
    p.sw = halved ? w / 4 * 2 : w;
    p.sh = halved ? h / 4 * 2 : h;
    p.previo = !(w / 2 < MINIATURA + CALIDAD_ANCHO || halved);
    {
        const double fx = static_cast<double>(w) / MINIATURA, fy = static_cast<double>(h) / p.mh;
        p.px = (p.rot == 0 && _entero(fx) && _entero(fy) && cerca(fx) % 4 == 0 && cerca(fy) % 4 == 0) ? 1 : 0;
    }
    // The viewer copy: its short side at most ALTO_PROXY, the other following the picture, even; then turned.
    if (p.sw >= p.sh) {
        p.ph = std::min(medios::ALTO_PROXY, p.sh);
        p.pw = par_de(p.ph, p.sw, p.sh);
    } else {
        p.pw = std::min(medios::ALTO_PROXY, p.sw);
        p.ph = par_de(p.pw, p.sh, p.sw);
    }
    return p;
}

}  // namespace detail

// One slot of the output sequence: the decoded picture that fills it, and whether it is that frame's own picture
// (not a neighbour standing in for a skipped or missing one).
struct Hueco {
    std::int64_t idx = 0;
    bool propio = true;
};

// Everything one opening shares between the reading thread, the workers, the encoder thread and the caller.
struct LecturaChica::Motor {
    struct Entrada {
        std::shared_ptr<const Chicos> chicos;
        bool hecha = false;
        std::size_t bytes = 0;
    };

    // Settings, fixed at opening.
    std::string ruta;
    Plan plan;
    bool noref = false, rough = false, con_copia = false, gpu = false;
    int paso = 1;
    int hilos = 2;
    std::string parcial;
    int rot = 0;

    // libav, owned by the reading thread once it runs.
    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    int vi = -1, ai = -1;
    Bitacora bitacora;
    Reloj::time_point ultimo_avance = Reloj::now();

    std::mutex m;
    std::condition_variable cv;
    std::atomic<bool> detener{false};
    bool fin = false;  // the reading thread is done: every slot is listed
    bool eof = false;  // it reached the end of the file (not stopped)
    std::string fallo;
    std::map<std::int64_t, Entrada> entradas;  // decoded picture -> its small frames
    std::deque<Hueco> salidas;                 // the output pictures, in order, by decoded index
    std::int64_t leidos = 0;                   // pictures the caller took out of `salidas`
    std::int64_t decodificados = 0;
    std::int64_t paquetes = 0;  // video packets with a picture the demuxer gave
    std::int64_t indice = 0;    // entries of the video stream's index at the end of the file
    std::size_t en_vuelo = 0;
    std::int64_t usado_lector = -1;  // the caller is done with every picture before this one
    std::int64_t usado_copia = -1;   // so is the encoder

    // The viewer copy, fed on its own thread.
    std::unique_ptr<Copia> copia;
    std::deque<AVPacket*> audio;
    std::int64_t sig_copia = 0;
    bool copia_hecha = false, copia_ok = false;
    std::string copia_error;

    std::thread lector, codificador;

    // Whole frames someone else wants from this read.
    std::shared_ptr<Capturas> capturas;

    Motor() { g_abiertas.fetch_add(1); }
    ~Motor() {
        g_en_vuelo.fetch_sub(en_vuelo);
        g_abiertas.fetch_sub(1);
        for (AVPacket* p : audio) av_packet_free(&p);
        if (dec) {
            avcodec_free_context(&dec);
        }
        if (fmt) {
            avformat_close_input(&fmt);
        }
    }

    static int interrumpir(void* p) {
        auto* m = static_cast<Motor*>(p);
        if (m->detener) return 1;
        return Reloj::now() - m->ultimo_avance > std::chrono::duration<double>(SIN_AVANCE_S) ? 1 : 0;
    }

    // Drops what neither the caller nor the encoder needs any more.
    void soltar() {
        const std::int64_t hasta = con_copia ? std::min(usado_lector, usado_copia) : usado_lector;
        while (!entradas.empty() && entradas.begin()->first < hasta) {
            en_vuelo -= entradas.begin()->second.bytes;
            g_en_vuelo.fetch_sub(entradas.begin()->second.bytes);
            entradas.erase(entradas.begin());
        }
        cv.notify_all();
    }

    void terminar_lectura(bool llego, const std::string& error) {
        std::lock_guard g(m);
        fin = true;
        eof = llego;
        if (!error.empty() && fallo.empty()) fallo = error;
        cv.notify_all();
    }

    // One decoded picture: its small frames go to the workers, its output slots to the list.
    void encargar(Cuadro c, std::int64_t idx, const std::vector<Hueco>& slots) {
        const std::size_t bytes = bytes_de(c.get());
        {
            std::unique_lock g(m);
            // With nothing left for the caller to take (the constant rate dropped the pictures held, and only a
            // later one can fill its next slot), waiting would never end.
            const auto puede = [&] {
                return detener || entradas.empty() || (!con_copia && salidas.empty()) || cabe(en_vuelo, entradas.size());
            };
            while (!puede()) cv.wait_for(g, MIRAR_OTRAS);
            if (detener) return;
            en_vuelo += bytes;
            g_en_vuelo.fetch_add(bytes);
            entradas[idx].bytes = bytes;
        }
        auto self = compartido.lock();
        std::shared_ptr<AVFrame> cuadro(c.release(), [](AVFrame* f) { av_frame_free(&f); });
        Taller::uno().encargar([self, cuadro, idx, bytes] {
            auto ch = std::make_shared<Chicos>();
            std::string error;
            try {
                hacer_chicos(self->plan, cuadro.get(), self->con_copia, *ch);

            } catch (const std::exception& e) {
                error = e.what();
            }
            std::lock_guard g(self->m);
            auto it = self->entradas.find(idx);
            if (it == self->entradas.end()) return;
            if (!error.empty()) {
                if (self->fallo.empty()) self->fallo = error;
                self->detener = true;
            }
            self->en_vuelo -= bytes;
            it->second.bytes = ch->bytes();
            self->en_vuelo += it->second.bytes;
            g_en_vuelo.fetch_add(it->second.bytes);
            g_en_vuelo.fetch_sub(bytes);
            it->second.chicos = std::move(ch);
            it->second.hecha = true;
            self->cv.notify_all();
        }, Taller::Turno::urgente, this);
        std::lock_guard g(m);
        for (const Hueco& s : slots) salidas.push_back(s);
        // The caller has taken every slot so far: the pictures before this one fill none still to come (only the
        // last picture can fill a later slot), and a viewer copy's reader would otherwise hold those the constant
        // rate dropped until its budget ran out and the decode waited forever.
        if (salidas.empty() && usado_lector < idx) {
            usado_lector = idx;
            soltar();
        }
        cv.notify_all();
    }

    std::weak_ptr<Motor> compartido;

    void leer();
    void codificar();
};

// --- The reading thread -----------------------------------------------------------------------------------------

namespace {

// "-fps_mode cfr" of ffmpeg's raw output: which picture fills each slot of the constant rate, the way ffmpeg's
// output picks them (a late picture also fills the slots before it; a picture too early is dropped).
class Ritmo {
public:
    Ritmo(AVRational base_filtro, AVRational ritmo) : base_(base_filtro) {
        if (ritmo.num <= 0 || ritmo.den <= 0) ritmo = {25, 1};
        enc_ = av_inv_q(ritmo);
    }
    void cuadro(std::int64_t pts, std::int64_t idx, std::vector<Hueco>& out) {
        double sync_ipts = AV_NOPTS_VALUE;
        if (pts != AV_NOPTS_VALUE) {
            AVRational tb = enc_;
            const int extra = av_clip(29 - av_log2(static_cast<unsigned>(tb.den)), 0, 16);
            tb.den <<= extra;
            sync_ipts = static_cast<double>(av_rescale_q(pts, base_, tb));
            sync_ipts /= static_cast<double>(1 << extra);
            sync_ipts += (sync_ipts > 0 ? 1.0 : sync_ipts < 0 ? -1.0 : 0.0) * 1.0 / (1 << 17);
        }
        double duracion = 1.0;
        double delta0 = sync_ipts - static_cast<double>(sync_opts_);
        double delta = delta0 + duracion;
        std::int64_t nb = 1, nb0 = 0;
        if (delta0 < 0 && delta > 0) {
            duracion += delta0;
            delta0 = 0;
            delta = delta0 + duracion;
        }
        if (delta < -1.1) {
            nb = 0;
        } else if (delta > 1.1) {
            nb = lrintf(static_cast<float>(delta));
            if (delta0 > 1.1) nb0 = llrintf(static_cast<float>(delta0 - 0.6));
        }
        nb0 = std::min(nb0, nb);
        previos_[2] = previos_[1];
        previos_[1] = previos_[0];
        previos_[0] = nb0;
        for (std::int64_t i = 0; i < nb; ++i) {
            // Only the last slot is the picture's own time; the others fill skipped or missing pictures.
            if (i < nb0 && ultimo_ >= 0)
                out.push_back({ultimo_, false});
            else
                out.push_back({idx, i == nb - 1});
            ++sync_opts_;
        }
        ultimo_ = idx;
    }
    void sin_hora(std::int64_t idx, std::vector<Hueco>& out) {
        previos_[2] = previos_[1];
        previos_[1] = previos_[0];
        previos_[0] = 0;
        out.push_back({idx, true});
        ++sync_opts_;
        ultimo_ = idx;
    }
    void fin(std::vector<Hueco>& out) {
        const std::int64_t a = previos_[0], b = previos_[1], c = previos_[2];
        const std::int64_t n = std::max(std::min(a, b), std::min(std::max(a, b), c));  // the median
        for (std::int64_t i = 0; i < n && ultimo_ >= 0; ++i) out.push_back({ultimo_, false});
    }

private:
    AVRational base_, enc_{1, 25};
    std::int64_t sync_opts_ = 0;
    std::int64_t previos_[3] = {0, 0, 0};
    std::int64_t ultimo_ = -1;
};

}  // namespace

void LecturaChica::Motor::leer() {
    std::string error;
    bool llego = false;
    try {
        if (gpu) throw std::runtime_error("no hay decodificación por hardware en este sistema");
        const AVStream* st = fmt->streams[vi];
        // Time stamps start at the file's start, as ffmpeg's output counts them.
        const std::int64_t desfase =
            fmt->start_time != AV_NOPTS_VALUE ? av_rescale_q(fmt->start_time, AV_TIME_BASE_Q, st->time_base) : 0;
        Ritmo ritmo(st->time_base, av_guess_frame_rate(fmt, const_cast<AVStream*>(st), nullptr));
        AVPacket* pkt = av_packet_alloc();
        Cuadro f = nuevo_cuadro();
        std::int64_t entrados = 0;  // pictures that reached the selection
        std::vector<Hueco> slots;
        std::int64_t primero = AV_NOPTS_VALUE;  // the first picture's time, where every picture is kept
        // Pictures drained at the end without a time stamp take the times after the last packet, one frame
        // apart, as ffmpeg's decoding loop gives them.
        bool drenando = false;
        std::int64_t sig_dts = AV_NOPTS_VALUE, paso_dts = 0;
        const AVRational fr = av_guess_frame_rate(fmt, const_cast<AVStream*>(st), nullptr);
        if (fr.num > 0 && fr.den > 0) paso_dts = av_rescale_q(1, av_inv_q(fr), st->time_base);
        auto recibir = [&]() {
            for (;;) {
                const int r = avcodec_receive_frame(dec, f.get());
                if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
                if (r < 0) throw std::runtime_error(error_av(r));
                ultimo_avance = Reloj::now();
                if (capturas) capturas->ofrecer(f.get());
                const bool tomar = paso <= 1 || entrados % paso == 0;
                ++entrados;
                if (!tomar) {
                    av_frame_unref(f.get());
                    continue;
                }
                std::int64_t pts = f->best_effort_timestamp;
                if (pts == AV_NOPTS_VALUE && drenando && sig_dts != AV_NOPTS_VALUE) {
                    pts = sig_dts;
                    sig_dts += paso_dts;
                }
                if (pts != AV_NOPTS_VALUE) pts -= desfase;
                f->pts = pts;
                const std::int64_t idx = decodificados++;
                slots.clear();
                // Every picture sits at its own time, with or without a viewer copy: counted one after another, a
                // stream with dropped or repeated pictures (an AVI's empty chunks) would end early. Where every
                // picture is kept, one without a time stamp takes the next slot as it always did, and so does each
                // one a step takes (that read hands out the taken pictures, not the clip's rate); and times count
                // from the first picture, skipped pictures or not, so a clip whose first picture comes a frame
                // after the file's start keeps the frame numbers it always had, the same both ways.
                if (!noref && (pts == AV_NOPTS_VALUE || paso > 1)) {
                    ritmo.sin_hora(idx, slots);
                } else {
                    if (primero == AV_NOPTS_VALUE) primero = pts;
                    ritmo.cuadro(pts == AV_NOPTS_VALUE || primero == AV_NOPTS_VALUE ? pts : pts - primero, idx, slots);
                }
                Cuadro c = nuevo_cuadro();
                av_frame_move_ref(c.get(), f.get());
                encargar(std::move(c), idx, slots);
                if (detener) return;
            }
        };
        bool fin_archivo = false;
        while (!detener && !fin_archivo) {
            int r = av_read_frame(fmt, pkt);
            if (r == AVERROR_EOF) {
                fin_archivo = true;
                indice = avformat_index_get_entries_count(st);
                drenando = true;
                avcodec_send_packet(dec, nullptr);
                recibir();
                break;
            }
            if (r < 0) {
                // A read error ends the file where it stands, as ffmpeg ends its input.
                if (!detener) error = bitacora.ultima().empty() ? error_av(r) : bitacora.ultima();
                avcodec_send_packet(dec, nullptr);
                recibir();
                break;
            }
            ultimo_avance = Reloj::now();
            if (pkt->stream_index == vi) {
                if (pkt->size > 0) ++paquetes;
                if (pkt->dts != AV_NOPTS_VALUE) sig_dts = pkt->dts + (pkt->duration > 0 ? pkt->duration : paso_dts);
                r = avcodec_send_packet(dec, pkt);
                av_packet_unref(pkt);
                if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
                    // A damaged packet is skipped, as ffmpeg skips it; its message stays as the last error.
                    continue;
                }
                recibir();
            } else if (pkt->stream_index == ai && con_copia) {
                AVPacket* copia_p = av_packet_clone(pkt);
                av_packet_unref(pkt);
                if (copia_p) {
                    std::lock_guard g(m);
                    audio.push_back(copia_p);
                    cv.notify_all();
                }
            } else {
                av_packet_unref(pkt);
            }
        }
        av_packet_free(&pkt);
        if (!detener) {
            slots.clear();
            ritmo.fin(slots);
            std::lock_guard g(m);
            for (const Hueco& s : slots) salidas.push_back(s);
            llego = fin_archivo;
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    terminar_lectura(llego, error);
    if (capturas) capturas->terminar();
}

void LecturaChica::Motor::codificar() {
    bool ok = true;
    std::string error;
    try {
        for (;;) {
            std::deque<AVPacket*> paquetes;
            std::shared_ptr<const Chicos> ch;
            bool acabar = false;
            {
                std::unique_lock g(m);
                cv.wait(g, [&] {
                    if (detener || !audio.empty()) return true;
                    auto it = entradas.find(sig_copia);
                    if (it != entradas.end() && it->second.hecha) return true;
                    return fin && sig_copia >= decodificados;
                });
                if (detener) return;
                paquetes.swap(audio);
                auto it = entradas.find(sig_copia);
                if (it != entradas.end() && it->second.hecha) ch = it->second.chicos;
                else if (paquetes.empty() && fin && sig_copia >= decodificados) acabar = true;
            }
            for (AVPacket* p : paquetes) {
                copia->audio(p);
                av_packet_free(&p);
            }
            if (ch) {
                copia->video(otra_ref(ch->copia.get()));
                std::lock_guard g(m);
                usado_copia = ++sig_copia;
                soltar();
            }
            if (acabar) {
                std::lock_guard g(m);
                if (!eof) {
                    ok = false;
                    break;
                }
                break;
            }
        }
        if (ok) ok = copia->terminar();
        if (!ok) error = copia->error();
    } catch (const std::exception& e) {
        ok = false;
        error = e.what();
    }
    if (!ok) copia->abandonar();
    std::lock_guard g(m);
    copia_hecha = true;
    copia_ok = ok;
    copia_error = error;
    cv.notify_all();
}

// --- The reader -------------------------------------------------------------------------------------------------

LecturaChica::LecturaChica(const std::string& video_file, double fps, std::int64_t frame_count, int rotacion, Hw hw_,
                           const std::optional<std::string>& proxy_, std::optional<int> hilos,
                           std::shared_ptr<Capturas> capturas)
    : hilos_(hilos), path_(video_file), fps_(fps), total_(frame_count), capturas_(std::move(capturas)) {
    if (proxy_ && !proxy_->empty()) proxy = proxy_;
    auto d = _dims_crudas(video_file);
    if (!d) {
        if (capturas_) capturas_->terminar();
        throw std::runtime_error("ffprobe sin dimensiones");
    }
    if (config::demasiado_grande(d->ancho, d->alto)) {
        if (capturas_) capturas_->terminar();
        throw std::runtime_error("imagen de " + std::to_string(d->ancho) + "x" + std::to_string(d->alto) +
                                 " píxeles: más grande que la de cualquier cámara");
    }
    wd_ = d->ancho;
    hd_ = d->alto;
    // No hardware decoder serves this system: the reader decodes in software unless told "gpu".
    gpu = hw_ == Hw::gpu;
    hw = hw_ == Hw::si;
    noref_hw_ = hw && d->pix_fmt == "yuv422p10le";
    rot_ = rotacion;
    audio_ = d->audio;

    const Plan tam = plan_de(wd_, hd_, rot_, false, false);
    dw_ = tam.dw;
    dh_ = tam.dh;
    w_ = tam.vw;
    h_ = tam.vh;
    mh_ = tam.mh;
    bh_ = tam.bh;
    tam_ = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_ + dh_ + bh_) * 3;
    try {
        _abrir();
    } catch (...) {
        _soltar_cupo();
        if (capturas_) capturas_->terminar();
        throw;
    }
}

LecturaChica::~LecturaChica() {
    cerrar();
    if (parcial_fd_ >= 0) ::close(parcial_fd_);
    if (parcial_) {
        try {
            plataforma::quitar_archivo(*parcial_);
        } catch (const std::exception&) {
        }
    }
}

std::string LecturaChica::name() const { return fs::path(path_).filename().string(); }

void LecturaChica::seek(std::int64_t) { throw std::logic_error("la lectura única no salta"); }

void LecturaChica::_abrir() {
    if (proxy) {
        fs::path p = *proxy;
        std::string base = (p.parent_path() / p.stem()).string();
        if (!p.parent_path().empty()) plataforma::crear_carpeta(p.parent_path());
        // The muxer opens the copy by name and follows links: it is given the file made new here (under a name no
        // one can plant ahead), by the name that reopens this very file.
        if (parcial_fd_ >= 0) ::close(parcial_fd_);
        parcial_fd_ = -1;
        if (parcial_) {
            // An earlier open's copy: each open makes its own.
            try {
                plataforma::quitar_archivo(*parcial_);
            } catch (const std::exception&) {
            }
            parcial_.reset();
        }
        auto nuevo = plataforma::crear_nuevo(
            [&](const std::string& sello) { return fs::path(base + "." + sello + ".parcial.mp4"); }, O_WRONLY);
        parcial_fd_ = nuevo.fd;
        parcial_ = nuevo.ruta.string();
    }
    const bool con_proxy = proxy.has_value();
    const bool rough = entorno("VION_BORRADOR", "") == "1" && !gpu;
    const bool fast = (entorno("VION_RAPIDA", "1") == "1" || rough) && !gpu;
    const bool halved = (gpu || fast) && wd_ / 2 >= MINIATURA + CALIDAD_ANCHO;
    // A proxy needs every picture: no-reference decoding would leave it only the decoded ones (a jerky copy).
    noref_ = (entorno("VION_LECTURA_NOREF", "") == "1" || fast) && (!hw || noref_hw_) && !con_proxy;

    auto m = std::make_shared<Motor>();
    m->compartido = m;
    m->ruta = path_;
    m->noref = noref_;
    m->rough = rough;
    m->gpu = gpu;
    m->con_copia = con_proxy;
    m->rot = rot_;
    m->hilos = hilos_ && *hilos_ != 0 ? *hilos_ : config::hilos(config::HILOS.load());
    if (fast && halved) {
        try {
            m->paso = std::max(1, config::entero_python(entorno("VION_RAPIDA_PASO", "1")));
        } catch (const std::invalid_argument&) {
            m->paso = 1;
        }
    }
    m->plan = plan_de(wd_, hd_, rot_, halved, fast && halved);
    const Plan& p = m->plan;

    // The container and the decoder.
    std::string error;
    try {
        m->fmt = avformat_alloc_context();
        if (!m->fmt) throw std::bad_alloc();
        m->fmt->interrupt_callback = {Motor::interrumpir, m.get()};
        m->fmt->opaque = &m->bitacora;
        // The footage held open and opened by the open file: what took its name since the probe is not read.
        const plataforma::Metraje metraje(path_);
        if (!metraje) {
            avformat_free_context(m->fmt);
            m->fmt = nullptr;
            throw std::runtime_error(path_ + ": no es un archivo de video legible");
        }
        int r = avformat_open_input(&m->fmt, metraje.url().c_str(), metraje.formato(), nullptr);
        if (r < 0) {
            m->fmt = nullptr;
            throw std::runtime_error(path_ + ": " + error_av(r));
        }
        r = avformat_find_stream_info(m->fmt, nullptr);
        if (r < 0) throw std::runtime_error(error_av(r));
        for (unsigned i = 0; i < m->fmt->nb_streams; ++i) {
            const auto tipo = m->fmt->streams[i]->codecpar->codec_type;
            if (tipo == AVMEDIA_TYPE_VIDEO && m->vi < 0) m->vi = static_cast<int>(i);
            if (tipo == AVMEDIA_TYPE_AUDIO && m->ai < 0) m->ai = static_cast<int>(i);
        }
        if (m->vi < 0) throw std::runtime_error("sin pista de video");
        AVStream* st = m->fmt->streams[m->vi];
        como_captura_ = como_captura_de(m->fmt, st);
        // Without every picture decoded, the picture after a wanted number may not be the one a seek gives.
        if (capturas_ && !noref_) {
            capturas_->abrir(st);
            m->capturas = capturas_;
        } else if (capturas_) {
            capturas_->terminar();
        }
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) throw std::runtime_error("sin decodificador para " + std::string(avcodec_get_name(st->codecpar->codec_id)));
        m->dec = avcodec_alloc_context3(codec);
        if (!m->dec) throw std::bad_alloc();
        m->dec->opaque = &m->bitacora;
        r = avcodec_parameters_to_context(m->dec, st->codecpar);
        if (r < 0) throw std::runtime_error(error_av(r));
        m->dec->pkt_timebase = st->time_base;
        // Where the readers fill the cores between them (each has the least share, two threads), a small
        // picture decodes many times faster on one thread than its reader takes it, and a second frame thread
        // would only keep a context and pictures of its own.
        const bool muchas = m->hilos <= 2;
        m->dec->thread_count = muchas && static_cast<long long>(wd_) * hd_ <= CHICA_PIXELES ? 1 : std::max(1, m->hilos);
        m->dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (noref_) m->dec->skip_frame = rough ? AVDISCARD_NONKEY : AVDISCARD_NONREF;
        r = avcodec_open2(m->dec, codec, nullptr);
        if (r < 0) throw std::runtime_error("decodificador: " + error_av(r));
        if (con_proxy) {
            Copia::Datos d;
            d.destino = "/proc/self/fd/" + std::to_string(parcial_fd_);
            const bool lado = p.rot == 90 || p.rot == -90;
            d.ancho = lado ? p.ph : p.pw;
            d.alto = lado ? p.pw : p.ph;
            d.base_video = st->time_base;
            d.ritmo = av_guess_frame_rate(m->fmt, st, nullptr);
            d.audio = audio_ && m->ai >= 0 ? m->fmt->streams[m->ai] : nullptr;
            int pistas_audio = 0;
            for (unsigned i = 0; i < m->fmt->nb_streams; ++i)
                pistas_audio += m->fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
            // No track at all: the decoder's command gives no samples, and neither does the copy.
            if ((d.audio && pistas_audio == 1) || pistas_audio == 0) d.escuchar = path_;
            d.inicio = m->fmt->start_time != AV_NOPTS_VALUE ? m->fmt->start_time : 0;
            if (st->start_time != AV_NOPTS_VALUE)
                d.imagen = std::max<std::int64_t>(0, st->start_time - av_rescale_q(d.inicio, AV_TIME_BASE_Q, st->time_base));
            // A length guessed from the bit rate is no bound on the pictures.
            if (m->fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
                d.largo = 0;
            else if (m->fmt->duration > 0)
                d.largo = std::max<std::int64_t>(1, av_rescale_q(m->fmt->duration, AV_TIME_BASE_Q, st->time_base) - d.imagen);
            else if (st->duration > 0)
                d.largo = st->duration;
            // x264 keeps a picture of its own for each frame thread and each frame it looks ahead. Where the
            // readers fill the cores between them (each has the least share, two threads) every one holds an
            // encoder: one thread keeps up with its reader, and half the preset's lookahead costs a small copy
            // 1.7 % of its bits; a 640x360 encoder holds about 10 MB instead of 17. Few readers keep the preset's.
            // A few readers of small pictures give their copies more frame threads than their share of the cores:
            // x264's frame threads wait on each other's rows, and with five the copy of a long SD camera was what
            // its read waited for (opencv event: 1.79 -> 1.62 s); a 720x540 encoder's extra threads cost little.
            const bool chica = static_cast<long long>(wd_) * hd_ <= CHICA_PIXELES;
            d.hilos = muchas ? 1 : chica ? std::max(m->hilos, HILOS_COPIA_CHICA) : m->hilos;
            d.adelanto = muchas ? ADELANTO_MUCHAS : 0;
            d.bitacora = &m->bitacora;
            AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : st->codecpar->sample_aspect_ratio;
            if (sar.num > 0 && sar.den > 0) {
                av_reduce(&sar.num, &sar.den, static_cast<std::int64_t>(sar.num) * p.ph * p.sw,
                          static_cast<std::int64_t>(sar.den) * p.pw * p.sh, INT32_MAX);
                if (lado) std::swap(sar.num, sar.den);
            } else {
                sar = {0, 1};
            }
            d.aspecto = sar;
            m->copia = std::make_unique<Copia>(d);
        }
    } catch (const std::exception& e) {
        error = e.what();
        if (m->bitacora.ultima().empty()) m->bitacora.anotar(error);
    }
    motor_ = m;
    if (!error.empty()) {
        // Like a decoder that could not start: nothing to hand out, the read ends short with the reason.
        m->fin = true;
        m->fallo = m->bitacora.ultima();
        if (capturas_) capturas_->terminar();
        return;
    }
    m->lector = std::thread([m] { m->leer(); });
    if (m->copia) m->codificador = std::thread([m] { m->codificar(); });
}

cv::Mat LecturaChica::read(bool decode, bool) {
    consumido_ = false;
    if (!motor_) return cv::Mat();
    Motor& m = *motor_;
    if (noref_ && n_ >= total_) {
        cerrar();
        return cv::Mat();
    }
    // The next picture in frame order, once its small frames are made.
    std::shared_ptr<const Motor::Entrada> sin_uso;
    std::shared_ptr<const Chicos> nuevo;
    bool propio = false;
    {
        std::unique_lock g(m.m);
        m.cv.wait(g, [&] { return !m.salidas.empty() || m.fin || m.detener; });
        if (!m.salidas.empty()) {
            const std::int64_t idx = m.salidas.front().idx;
            propio = m.salidas.front().propio;
            m.cv.wait(g, [&] {
                auto it = m.entradas.find(idx);
                return m.detener || (it != m.entradas.end() && it->second.hecha);
            });
            auto it = m.entradas.find(idx);
            if (it != m.entradas.end() && it->second.hecha) {
                nuevo = it->second.chicos;
                m.salidas.pop_front();
                m.usado_lector = m.salidas.empty() ? idx : std::min(idx, m.salidas.front().idx);
                m.soltar();
            }
        }
    }
    // Every slot's picture comes out at its own read, with or without the skipped pictures: holding one back
    // put a cut a frame late whenever the viewer copy was already made.
    const std::shared_ptr<const Chicos> sale = std::move(nuevo);
    if (!sale) {
        // A read that reached the end of the file with no error is short only against what the file holds: a
        // container's count can be larger than its pictures (an AVI whose header counts empty repeat chunks), and
        // reading such a file again gives no more. The stream's index still counts the pictures a cut-off file
        // lacks (and a cut-off file logs its damage), so those are read again as before.
        std::int64_t esperado = total_;
        {
            std::lock_guard g(m.m);
            if (m.fin && m.eof && m.fallo.empty() && m.bitacora.ultima().empty()) {
                const std::int64_t hay_en_archivo = std::max(m.paquetes, m.indice);
                esperado = std::min(total_, (hay_en_archivo + m.paso - 1) / std::max(1, m.paso));
            }
        }
        incompleta = n_ < esperado - 3;
        completa_ = !incompleta && m.fin && m.eof;
        cerrar();
        return cv::Mat();
    }
    ++n_;
    consumido_ = true;
    propio_ = propio;
    if (!decode) return cv::Mat();
    actual_ = sale;
    miniatura = sale->miniatura;
    calidad = sale->calidad;
    return sale->detector.clone();
}

const cv::Mat& LecturaChica::vista() const {
    static const cv::Mat nada;
    return actual_ ? actual_->vista() : nada;
}

cv::Mat LecturaChica::vista_personas() const {
    if (actual_ && actual_->hacer_vista_personas) return actual_->hacer_vista_personas();
    return vista();
}

std::function<cv::Mat()> LecturaChica::vista_personas_luego() const {
    if (!actual_) return [] { return cv::Mat(); };
    // A view of its own is made from the decoded picture alone: only that picture is kept, not the other frames.
    if (actual_->hacer_vista_personas) return actual_->hacer_vista_personas;
    return [c = actual_]() -> cv::Mat { return c->vista(); };
}

void LecturaChica::reset() {
    cerrar();
    n_ = 0;
    completa_ = false;
    _abrir();
}

void LecturaChica::_soltar_cupo() {
    if (cupo_) cupo_->devolver();
    cupo_ = nullptr;
}

void LecturaChica::cerrar() {
    if (!motor_) return;
    std::shared_ptr<Motor> m = std::move(motor_);
    motor_.reset();
    _soltar_cupo();
    {
        // A copy whose read reached the end of the file is given time to be finished; any other stops now.
        std::unique_lock g(m->m);
        if (m->copia && m->fin && m->eof && !m->copia_hecha)
            m->cv.wait_for(g, std::chrono::duration<double>(ESPERA_COPIA_S), [&] { return m->copia_hecha; });
        m->detener = true;
        m->cv.notify_all();
    }
    if (m->lector.joinable()) m->lector.join();
    if (m->codificador.joinable()) m->codificador.join();
    // The pictures decoded ahead that no one will take: their small frames are not made.
    Taller::uno().retirar(m.get());
    if (m->copia && !m->copia_hecha) m->copia->abandonar();
    copia_ok_ = m->copia && m->copia_hecha && m->copia_ok;
    if (incompleta) {
        std::string e = m->fallo.empty() ? m->bitacora.ultima() : m->fallo;
        if (e.empty() && !m->copia_error.empty()) e = m->copia_error;
        // At most 200 characters, never a split one.
        std::size_t i = 0, cuenta = 0;
        while (i < e.size() && cuenta < 200) {
            const unsigned char c = static_cast<unsigned char>(e[i]);
            i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
            ++cuenta;
        }
        error = plataforma::utf8_con_reemplazo(e.substr(0, std::min(i, e.size())));
    }
}

bool LecturaChica::terminar_proxy() {
    if (!parcial_) return false;
    cerrar();
    bool ok = false;
    std::error_code ec;
    try {
        struct stat st{};
        ok = !incompleta && n_ > 0 && copia_ok_ && parcial_fd_ >= 0 && ::fstat(parcial_fd_, &st) == 0 &&
             st.st_size > 0;
        if (ok)
            plataforma::reemplazar(*parcial_, *proxy);
        else
            plataforma::quitar_archivo(*parcial_);
    } catch (const std::exception&) {
        ok = false;
    }
    if (parcial_fd_ >= 0) ::close(parcial_fd_);
    parcial_fd_ = -1;
    parcial_.reset();
    return ok;
}

}  // namespace vion::pasada
