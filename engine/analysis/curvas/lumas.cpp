// Grey frames for the focus measures: the decoder's own luma plane where nothing is in doubt, the exact reader
// with a grey conversion for everything else.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "analysis/curvas.h"
#include "analysis/shotsense.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "core/metraje.h"

namespace fs = std::filesystem;

namespace vion::curvas {

namespace {

const std::array<std::uint8_t, 256>& tabla_rango() {
    static const std::array<std::uint8_t, 256> t = lut_rango();
    return t;
}

std::string error_av(int e) {
    char b[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(e, b, sizeof b);
    return b;
}

bool girado(const std::uint8_t* m) {
    if (m == nullptr) return false;
    double a = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(m));
    return std::isfinite(a) && std::lround(a) % 360 != 0;
}

class Lumas final : public Grises {
public:
    Lumas(std::string v, Indices idx, double fps) : v_(std::move(v)), idx_(std::move(idx)), fps_(fps) {}
    ~Lumas() override { cerrar(); }

    std::optional<cv::Mat> siguiente() override {
        if (i_ >= idx_.size()) {
            cerrar();
            return std::nullopt;
        }
        if (!abierto_) abrir();
        cv::Mat r = leer(idx_[i_]);
        ++i_;
        return r;
    }

private:
    void cerrar() {
        if (pkt_ != nullptr) av_packet_free(&pkt_);
        if (frm_ != nullptr) av_frame_free(&frm_);
        if (ctx_ != nullptr) avcodec_free_context(&ctx_);
        if (fmt_ != nullptr) avformat_close_input(&fmt_);
    }

    void abrir() {
        abierto_ = true;
        config::contar_apertura();
        // The footage held open and opened by the open file ("file:": no other protocol): what took its name since
        // the probe is not read.
        const plataforma::Metraje metraje(v_);
        if (!metraje) throw std::runtime_error("no se abre " + v_ + ": no es un archivo de video legible");
        int e = avformat_open_input(&fmt_, metraje.url().c_str(), metraje.formato(), nullptr);
        if (e < 0) throw std::runtime_error("no se abre " + v_ + ": " + error_av(e));
        e = avformat_find_stream_info(fmt_, nullptr);
        if (e < 0) throw std::runtime_error(error_av(e));
        si_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (si_ < 0) throw std::runtime_error("sin vídeo");
        st_ = fmt_->streams[si_];
        const AVCodec* cod = avcodec_find_decoder(st_->codecpar->codec_id);
        if (cod == nullptr) throw std::runtime_error("sin decodificador");
        ctx_ = avcodec_alloc_context3(cod);
        if (ctx_ == nullptr) throw std::bad_alloc();
        e = avcodec_parameters_to_context(ctx_, st_->codecpar);
        if (e < 0) throw std::runtime_error(error_av(e));
        ctx_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        ctx_->thread_count = config::hilos(FOCO_HILOS);
        e = avcodec_open2(ctx_, cod, nullptr);
        if (e < 0) throw std::runtime_error(error_av(e));
        tb_ = av_q2d(st_->time_base);
        f0_ = st_->avg_frame_rate.den != 0 ? av_q2d(st_->avg_frame_rate) : 0.0;
        t0_ = st_->start_time != AV_NOPTS_VALUE ? static_cast<double>(st_->start_time) * tb_ : 0.0;
        const char* nombre = av_get_pix_fmt_name(ctx_->pix_fmt);
        std::string pf = nombre != nullptr ? nombre : "";
        bits_ = 0;
        for (const auto& [k, b] : BITS_LUMA)
            if (k == pf) bits_ = b;
        if (bits_ == 0) throw std::out_of_range(pf);
        if (std::abs(f0_ - fps_) > 0.001) throw std::runtime_error("otro fps");
        limitado_ = pf.rfind("yuvj", 0) != 0;
        // FFmpeg 5.1 leaves the display matrix on the stream, not on the frames.
        std::size_t tam = 0;
        giro_ = girado(av_stream_get_side_data(st_, AV_PKT_DATA_DISPLAYMATRIX, &tam));
        pkt_ = av_packet_alloc();
        frm_ = av_frame_alloc();
        if (pkt_ == nullptr || frm_ == nullptr) throw std::bad_alloc();
    }

    // The frame's own index, or none when it is not yet the target.
    std::optional<cv::Mat> mirar(std::int64_t t) {
        if (giro_) throw std::runtime_error("giro en el archivo");
        if (const AVFrameSideData* sd = av_frame_get_side_data(frm_, AV_FRAME_DATA_DISPLAYMATRIX))
            if (girado(sd->data)) throw std::runtime_error("giro en el archivo");
        std::int64_t ts = frm_->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = frm_->pts;
        if (ts == AV_NOPTS_VALUE) throw std::runtime_error("cuadro sin tiempo");
        std::int64_t k = herramientas::redondear((static_cast<double>(ts) * tb_ - t0_) * f0_);
        if (k > t) throw std::runtime_error("cuadro salteado");
        if (k < t) return std::nullopt;
        cv::Mat g = _luma_de_plano(frm_->data[0], frm_->linesize[0], frm_->width, frm_->height, bits_, limitado_);
        return shotsense::_straighten(v_, g);
    }

    cv::Mat leer(std::int64_t t) {
        double tiempo = static_cast<double>(t) / f0_ + t0_;
        int e = av_seek_frame(fmt_, si_, static_cast<std::int64_t>(tiempo / tb_), AVSEEK_FLAG_BACKWARD);
        if (e < 0) throw std::runtime_error(error_av(e));
        avcodec_flush_buffers(ctx_);
        bool visto = false;
        const double umbral = tiempo - static_cast<double>(FOCO_MARGEN) / f0_;
        bool fin = false;
        while (!fin) {
            e = av_read_frame(fmt_, pkt_);
            if (e < 0) {
                fin = true;
                ctx_->skip_frame = AVDISCARD_DEFAULT;
                e = avcodec_send_packet(ctx_, nullptr);
            } else {
                if (pkt_->stream_index != si_) {
                    av_packet_unref(pkt_);
                    continue;
                }
                bool temprano = pkt_->pts != AV_NOPTS_VALUE && static_cast<double>(pkt_->pts) * tb_ < umbral;
                ctx_->skip_frame = temprano ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
                e = avcodec_send_packet(ctx_, pkt_);
                av_packet_unref(pkt_);
            }
            if (e < 0 && e != AVERROR_EOF) {
                if (!visto) continue;
                throw std::runtime_error(error_av(e));
            }
            for (;;) {
                e = avcodec_receive_frame(ctx_, frm_);
                if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) break;
                if (e < 0) {
                    if (!visto) break;
                    throw std::runtime_error(error_av(e));
                }
                visto = true;
                std::optional<cv::Mat> r = mirar(t);
                av_frame_unref(frm_);
                if (r) return *r;
            }
        }
        throw std::runtime_error("cuadro que no apareció");
    }

    std::string v_;
    Indices idx_;
    double fps_;
    std::size_t i_ = 0;
    bool abierto_ = false;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* ctx_ = nullptr;
    AVStream* st_ = nullptr;
    AVPacket* pkt_ = nullptr;
    AVFrame* frm_ = nullptr;
    int si_ = -1;
    double tb_ = 0.0, f0_ = 0.0, t0_ = 0.0;
    int bits_ = 8;
    bool limitado_ = true;
    bool giro_ = false;
};

class GrisesImpl final : public Grises {
public:
    GrisesImpl(std::string v, Indices idx, double fps, std::unique_ptr<Grises> rapido)
        : v_(std::move(v)), idx_(std::move(idx)), fps_(fps), rapido_(std::move(rapido)) {}
    ~GrisesImpl() override { cap_.release(); }

    std::optional<cv::Mat> siguiente() override {
        if (rapido_) {
            try {
                if (hechos_ < idx_.size()) {
                    std::optional<cv::Mat> g = rapido_->siguiente();
                    if (g) {
                        ++hechos_;
                        return g;
                    }
                }
            } catch (const std::exception&) {
                // Any doubt of the fast reader: the exact path goes on from the first frame not delivered.
            }
            rapido_.reset();
        }
        if (tanda_.empty()) {
            if (fin_ || hechos_ >= idx_.size()) return terminar();
            if (!cap_.isOpened()) cap_ = config::abrir_video(v_);
            std::size_t hasta = std::min(idx_.size(), hechos_ + TANDA);
            Indices pedidos(idx_.begin() + static_cast<std::ptrdiff_t>(hechos_),
                            idx_.begin() + static_cast<std::ptrdiff_t>(hasta));
            try {
                std::vector<cv::Mat> fs_ = shotsense::frames_en_indices(v_, pedidos, fps_, &cap_);
                if (fs_.size() < pedidos.size()) fin_ = true;
                for (auto& f : fs_) tanda_.push_back(std::move(f));
            } catch (...) {
                cap_.release();
                throw;
            }
            if (tanda_.empty()) return terminar();
        }
        cv::Mat f = std::move(tanda_.front());
        tanda_.pop_front();
        ++hechos_;
        cv::Mat g;
        if (f.channels() == 3)
            cv::cvtColor(f, g, cv::COLOR_BGR2GRAY);
        else
            g = f;
        return g;
    }

private:
    std::optional<cv::Mat> terminar() {
        cap_.release();
        return std::nullopt;
    }
    std::string v_;
    Indices idx_;
    double fps_;
    std::unique_ptr<Grises> rapido_;
    std::size_t hechos_ = 0;
    bool fin_ = false;
    cv::VideoCapture cap_;
    std::deque<cv::Mat> tanda_;
};

}  // namespace

cv::Mat _luma_de_plano(const std::uint8_t* plano, int line_size, int ancho, int alto, int bits, bool rango_lim) {
    cv::Mat g(alto, ancho, CV_8UC1);
    if (bits > 8) {
        int sh = bits - 8;
        for (int y = 0; y < alto; ++y) {
            const std::uint8_t* fila = plano + static_cast<std::ptrdiff_t>(y) * line_size;
            std::uint8_t* d = g.ptr<std::uint8_t>(y);
            for (int x = 0; x < ancho; ++x) {
                unsigned v = static_cast<unsigned>(fila[2 * x]) | (static_cast<unsigned>(fila[2 * x + 1]) << 8);
                d[x] = static_cast<std::uint8_t>(std::min(255u, v >> sh));
            }
        }
    } else {
        for (int y = 0; y < alto; ++y)
            std::memcpy(g.ptr<std::uint8_t>(y), plano + static_cast<std::ptrdiff_t>(y) * line_size,
                        static_cast<std::size_t>(ancho));
    }
    if (rango_lim) {
        const auto& t = tabla_rango();
        cv::Mat lut(1, 256, CV_8UC1, const_cast<std::uint8_t*>(t.data()));
        cv::LUT(g, lut, g);
    }
    return g;
}

std::unique_ptr<Grises> _lumas(const std::string& video_file, const Indices& idx, double fps) {
    return std::make_unique<Lumas>(video_file, idx, fps);
}

std::unique_ptr<Grises> _grises_con(const std::string& video_file, const Indices& idx, double fps,
                                    std::unique_ptr<Grises> rapido) {
    return std::make_unique<GrisesImpl>(video_file, idx, fps, std::move(rapido));
}

std::unique_ptr<Grises> _grises(const std::string& video_file, const Indices& idx, double fps) {
    return _grises_con(video_file, idx, fps, _lumas(video_file, idx, fps));
}

}  // namespace vion::curvas
