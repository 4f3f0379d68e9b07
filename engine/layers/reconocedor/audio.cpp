// In-process audio decoding to 16 kHz mono float with libavformat, libavcodec and libswresample.
#include "layers/reconocedor.h"

#include "core/metraje.h"

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace vion::reconocedor {
namespace {

std::string texto_error(int e) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(e, buf, sizeof buf);
    return buf;
}

struct CierraFormato {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CierraCodec {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct CierraSwr {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct CierraPaquete {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CierraCuadro {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

}  // namespace

void decodificar_bloques(const std::filesystem::path& ruta, const Bloque& bloque, double desde_s,
                         std::optional<double> hasta_s) {
    if (!(desde_s >= 0.0)) throw std::invalid_argument("inicio de audio negativo");
    if (hasta_s && !(*hasta_s >= desde_s)) throw std::invalid_argument("fin de audio antes del inicio");
    const std::string nombre = ruta.string();
    // The file held open and opened by the open file ("file:": no other protocol such as "concat:" or "http:"):
    // what took its name since it was looked at (a FIFO, a link to a device) is not read.
    const plataforma::Metraje metraje(ruta);
    if (!metraje) throw std::runtime_error("no se pudo abrir " + nombre + ": no es un archivo de audio legible");

    AVFormatContext* crudo = nullptr;
    int e = avformat_open_input(&crudo, metraje.url().c_str(), nullptr, nullptr);
    if (e < 0) throw std::runtime_error("no se pudo abrir " + nombre + ": " + texto_error(e));
    std::unique_ptr<AVFormatContext, CierraFormato> fmt(crudo);
    if ((e = avformat_find_stream_info(fmt.get(), nullptr)) < 0)
        throw std::runtime_error("no se pudo leer " + nombre + ": " + texto_error(e));

    const AVCodec* codec = nullptr;
    const int s = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (s == AVERROR_STREAM_NOT_FOUND) throw SinAudio("el archivo no tiene audio: " + nombre);
    if (s < 0 || !codec) throw std::runtime_error("sin decodificador de audio para " + nombre + ": " + texto_error(s));
    AVStream* st = fmt->streams[s];
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (static_cast<int>(i) != s) fmt->streams[i]->discard = AVDISCARD_ALL;

    std::unique_ptr<AVCodecContext, CierraCodec> dec(avcodec_alloc_context3(codec));
    if (!dec) throw std::bad_alloc();
    if ((e = avcodec_parameters_to_context(dec.get(), st->codecpar)) < 0 ||
        (e = avcodec_open2(dec.get(), codec, nullptr)) < 0)
        throw std::runtime_error("no se pudo abrir el audio de " + nombre + ": " + texto_error(e));

    const double tb = av_q2d(st->time_base);
    // A camera's second 0 is its first picture, as its frames count it: the sound before a picture delayed by an
    // empty edit is dropped, and a sound that starts after the picture starts after silence.
    const auto comienzos = metraje.comienzos();
    const double desfase_s = comienzos.imagen && comienzos.sonido && std::abs(*comienzos.imagen - *comienzos.sonido) > 0.0005
                                 ? *comienzos.imagen - *comienzos.sonido
                                 : 0.0;
    const int64_t origen = (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0) +
                           static_cast<int64_t>(std::llround(desfase_s / tb));
    if (desde_s > 0.0) {
        const auto ts = origen + static_cast<int64_t>(std::floor(desde_s / tb));
        // A failed seek leaves the reader at the start; the samples before desde_s are dropped below anyway.
        if (av_seek_frame(fmt.get(), s, ts, AVSEEK_FLAG_BACKWARD) >= 0) avcodec_flush_buffers(dec.get());
    }

    std::unique_ptr<SwrContext, CierraSwr> swr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    int sr_entrada = 0;
    AVChannelLayout disposicion{};
    AVSampleFormat formato = AV_SAMPLE_FMT_NONE;

    const int64_t primera = static_cast<int64_t>(std::llround(desde_s * SR));
    const int64_t ultima = hasta_s ? static_cast<int64_t>(std::llround(*hasta_s * SR)) : INT64_MAX;
    int64_t reloj = 0;  // position (16 kHz samples from the first picture) of the next resampled sample
    bool empezado = false;
    bool terminado = false;
    std::vector<float> tmp;

    // Hands on the part of each resampled run that lies inside [primera, ultima).
    auto agregar = [&](const float* datos, int n) {
        const int64_t desde = std::max<int64_t>(0, primera - reloj);
        // Compared as reloj > ultima - n: ultima - reloj overflows when there is no end (INT64_MAX) and the sound
        // starts before the picture (reloj below 0).
        const int64_t hasta = reloj > ultima - n ? ultima - reloj : n;
        if (hasta > desde) bloque(datos + desde, static_cast<std::size_t>(hasta - desde));
        reloj += n;
        if (reloj >= ultima) terminado = true;
    };

    auto convertir = [&](AVFrame* f) {
        if (!swr || f->sample_rate != sr_entrada || f->format != formato ||
            av_channel_layout_compare(&f->ch_layout, &disposicion) != 0) {
            SwrContext* nuevo = nullptr;
            AVChannelLayout entrada = f->ch_layout;
            if (entrada.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&entrada, f->ch_layout.nb_channels);
            if (swr_alloc_set_opts2(&nuevo, &mono, AV_SAMPLE_FMT_FLT, SR, &entrada,
                                    static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
                swr_init(nuevo) < 0) {
                swr_free(&nuevo);
                throw std::runtime_error("no se pudo convertir el audio de " + nombre);
            }
            swr.reset(nuevo);
            sr_entrada = f->sample_rate;
            formato = static_cast<AVSampleFormat>(f->format);
            av_channel_layout_uninit(&disposicion);
            av_channel_layout_copy(&disposicion, &f->ch_layout);
        }
        if (!empezado) {
            empezado = true;
            const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : origen;
            reloj = static_cast<int64_t>(std::llround((pts - origen) * tb * SR));
            // Before the picture: dropped by agregar. A file whose picture and sound start together keeps its
            // first sample at 0 as it always did.
            if (desfase_s == 0.0) reloj = std::max<int64_t>(0, reloj);
            if (reloj > primera) {
                const std::vector<float> silencio(static_cast<std::size_t>(std::min(reloj, ultima) - primera), 0.0f);
                if (!silencio.empty()) bloque(silencio.data(), silencio.size());
                if (reloj >= ultima) terminado = true;
            }
        }
        const int cabe = swr_get_out_samples(swr.get(), f->nb_samples);
        tmp.resize(static_cast<std::size_t>(std::max(cabe, 0)) + 32);
        auto* dst = reinterpret_cast<uint8_t*>(tmp.data());
        const int n = swr_convert(swr.get(), &dst, static_cast<int>(tmp.size()),
                                  const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (n < 0) throw std::runtime_error("no se pudo convertir el audio de " + nombre);
        agregar(tmp.data(), n);
    };

    std::unique_ptr<AVPacket, CierraPaquete> pkt(av_packet_alloc());
    std::unique_ptr<AVFrame, CierraCuadro> cuadro(av_frame_alloc());
    auto recibir = [&]() {
        while (!terminado) {
            int r = avcodec_receive_frame(dec.get(), cuadro.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) throw std::runtime_error("no se pudo decodificar el audio de " + nombre + ": " + texto_error(r));
            convertir(cuadro.get());
            av_frame_unref(cuadro.get());
        }
    };

    while (!terminado) {
        e = av_read_frame(fmt.get(), pkt.get());
        if (e == AVERROR_EOF) break;
        if (e < 0) throw std::runtime_error("no se pudo leer el audio de " + nombre + ": " + texto_error(e));
        if (pkt->stream_index == s) {
            // A damaged packet is skipped, as players do; the rest of the audio still counts.
            if (avcodec_send_packet(dec.get(), pkt.get()) >= 0) recibir();
        }
        av_packet_unref(pkt.get());
    }
    if (!terminado) {
        avcodec_send_packet(dec.get(), nullptr);
        recibir();
        if (swr && !terminado) {
            tmp.resize(4096);
            auto* dst = reinterpret_cast<uint8_t*>(tmp.data());
            int n;
            while (!terminado && (n = swr_convert(swr.get(), &dst, static_cast<int>(tmp.size()), nullptr, 0)) > 0)
                agregar(tmp.data(), n);
        }
    }
    av_channel_layout_uninit(&disposicion);
}

std::vector<float> decodificar(const std::filesystem::path& ruta, double desde_s, std::optional<double> hasta_s) {
    std::vector<float> out;
    decodificar_bloques(
        ruta, [&](const float* a, std::size_t n) { out.insert(out.end(), a, a + n); }, desde_s, hasta_s);
    return out;
}

}  // namespace vion::reconocedor
