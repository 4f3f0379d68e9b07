// The viewer copy written from the read pass's own decode: H.264 (x264, very fast, CRF, no B-frames, a key frame
// every half second) and the first audio stream as stereo AAC at 96 kbit/s, in an MP4 whose index goes in front.
extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "analysis/cheerdetect.h"
#include "analysis/medios.h"
#include "analysis/pasada/interno.h"
#include "speech/voicestand.h"

namespace vion::pasada::detail {

namespace {

void exigir(int r, const char* que) {
    if (r < 0) throw std::runtime_error(std::string(que) + ": " + error_av(r));
}

struct LiberarPaquete {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Paquete = std::unique_ptr<AVPacket, LiberarPaquete>;

}  // namespace

struct Copia::Impl {
    Datos d;
    AVFormatContext* oc = nullptr;
    AVCodecContext* venc = nullptr;
    AVStream* vst = nullptr;
    // Audio: the source's decoder, the resampler to the encoder's format and a FIFO of whole encoder frames.
    AVCodecContext* adec = nullptr;
    AVCodecContext* aenc = nullptr;
    AVStream* ast = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    // The reactions' measure of the same decode: the samples the decoder's own command for them gives (mono float
    // at their rate, one resampler from the decoded frames), or nothing once anything is off that path.
    std::unique_ptr<cheerdetect::Escucha> oir;
    SwrContext* swr_oir = nullptr;
    AVChannelLayout oir_capas{};
    int oir_formato = -1, oir_tasa = 0;
    std::vector<float> oidas;
    std::int64_t muestras = 0;                  // samples handed to the encoder
    std::optional<std::int64_t> audio_inicio;   // first audio time from the first picture, in samples
    std::int64_t antes_de_imagen = 0;           // samples still to drop: the sound before the first picture
    bool cabecera = false;
    // Key frames: the first picture's time is 0; a picture at or past n_forced x 0.5 s is forced to be one.
    std::optional<std::int64_t> ref_pts;
    std::int64_t forzados = 0;
    Paquete pkt{av_packet_alloc()};
    Cuadro afr = nuevo_cuadro();

    // The encoders' and the muxer's messages go to the reader's log (through their `opaque`).
    void callar(AVCodecContext* c) {
        if (c) c->opaque = d.bitacora;
    }
    void callar(AVFormatContext* c) {
        if (c) c->opaque = d.bitacora;
    }

    ~Impl() {
        if (fifo) av_audio_fifo_free(fifo);
        if (swr) swr_free(&swr);
        if (swr_oir) swr_free(&swr_oir);
        av_channel_layout_uninit(&oir_capas);
        if (adec) avcodec_free_context(&adec);
        if (aenc) avcodec_free_context(&aenc);
        if (venc) avcodec_free_context(&venc);
        if (oc) {
            if (oc->pb) avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
    }

    void escribir(AVCodecContext* enc, AVStream* st) {
        for (;;) {
            const int r = avcodec_receive_packet(enc, pkt.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            exigir(r, "codificación");
            // A picture lasts a frame of the source's rate: without it the last one would end the file at its
            // own start and players would drop it.
            if (pkt->duration <= 0 && enc->codec_type == AVMEDIA_TYPE_VIDEO && enc->framerate.num > 0)
                pkt->duration = av_rescale_q(1, av_inv_q(enc->framerate), enc->time_base);
            // ...but no longer than the clip: the rate of a clip of a few pictures hours apart is one picture an
            // hour, and a whole "frame" of it would hold the last picture for an hour past the clip's end.
            if (enc == venc && d.largo > 0 && pkt->pts != AV_NOPTS_VALUE && pkt->pts < d.largo && pkt->duration > 0)
                pkt->duration = std::min(pkt->duration, d.largo - pkt->pts);
            av_packet_rescale_ts(pkt.get(), enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            exigir(av_interleaved_write_frame(oc, pkt.get()), "escritura de la copia");
        }
    }

    void abrir_audio(const AVStream* fuente) {
        const AVCodec* dc = avcodec_find_decoder(fuente->codecpar->codec_id);
        const AVCodec* ec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!dc || !ec) throw std::runtime_error("sin códec para el audio de la copia");
        adec = avcodec_alloc_context3(dc);
        callar(adec);
        exigir(avcodec_parameters_to_context(adec, fuente->codecpar), "audio");
        adec->pkt_timebase = fuente->time_base;
        exigir(avcodec_open2(adec, dc, nullptr), "decodificador de audio");

        aenc = avcodec_alloc_context3(ec);
        callar(aenc);
        int tasa = adec->sample_rate > 0 ? adec->sample_rate : 48000;
        if (ec->supported_samplerates) {
            int mejor = ec->supported_samplerates[0];
            for (const int* s = ec->supported_samplerates; *s; ++s)
                if (std::abs(*s - tasa) < std::abs(mejor - tasa)) mejor = *s;
            tasa = mejor;
        }
        aenc->sample_rate = tasa;
        aenc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&aenc->ch_layout, 2);
        aenc->bit_rate = 96000;
        aenc->time_base = {1, tasa};
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        exigir(avcodec_open2(aenc, ec, nullptr), "codificador AAC");
        ast = avformat_new_stream(oc, nullptr);
        if (!ast) throw std::bad_alloc();
        ast->time_base = aenc->time_base;
        exigir(avcodec_parameters_from_context(ast->codecpar, aenc), "audio");

        AVChannelLayout entrada{};
        if (adec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || adec->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&entrada, std::max(1, adec->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&entrada, &adec->ch_layout);
        exigir(swr_alloc_set_opts2(&swr, &aenc->ch_layout, aenc->sample_fmt, aenc->sample_rate, &entrada,
                                   adec->sample_fmt, adec->sample_rate, 0, nullptr),
               "remuestreo");
        av_channel_layout_uninit(&entrada);
        exigir(swr_init(swr), "remuestreo");
        fifo = av_audio_fifo_alloc(aenc->sample_fmt, aenc->ch_layout.nb_channels, aenc->frame_size * 4);
        if (!fifo) throw std::bad_alloc();
    }

    void a_fifo(const AVFrame* f) {
        const int salida = swr_get_out_samples(swr, f ? f->nb_samples : 0);
        if (salida <= 0) return;
        std::uint8_t** datos = nullptr;
        exigir(av_samples_alloc_array_and_samples(&datos, nullptr, aenc->ch_layout.nb_channels, salida,
                                                  aenc->sample_fmt, 0),
               "audio");
        const int n = swr_convert(swr, datos, salida, f ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr,
                                  f ? f->nb_samples : 0);
        if (n > 0) av_audio_fifo_write(fifo, reinterpret_cast<void**>(datos), n);
        av_freep(&datos[0]);
        av_freep(&datos);
        exigir(n, "remuestreo");
        if (antes_de_imagen > 0) {
            const int fuera = static_cast<int>(std::min<std::int64_t>(antes_de_imagen, av_audio_fifo_size(fifo)));
            av_audio_fifo_drain(fifo, fuera);
            antes_de_imagen -= fuera;
        }
    }

    void no_oir() {
        oir.reset();
        if (swr_oir) swr_free(&swr_oir);
    }

    // A decoded frame (none: the end) into the reactions' measure. A frame whose layout is not named, or whose
    // format changed on the way, leaves the reactions to their own decode.
    void escuchar(const AVFrame* f) {
        if (!oir) return;
        if (f && !swr_oir) {
            if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->sample_rate <= 0) return no_oir();
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            if (swr_alloc_set_opts2(&swr_oir, &mono, AV_SAMPLE_FMT_FLT, config::AUDIO.sr,
                                    const_cast<AVChannelLayout*>(&f->ch_layout),
                                    static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
                swr_init(swr_oir) < 0 || av_channel_layout_copy(&oir_capas, &f->ch_layout) < 0)
                return no_oir();
            oir_formato = f->format;
            oir_tasa = f->sample_rate;
        } else if (f && (f->format != oir_formato || f->sample_rate != oir_tasa ||
                         av_channel_layout_compare(&f->ch_layout, &oir_capas) != 0)) {
            return no_oir();
        }
        if (!swr_oir) return;
        const int n = swr_get_out_samples(swr_oir, f ? f->nb_samples : 0);
        if (n <= 0) return;
        oidas.resize(static_cast<std::size_t>(n));
        auto* salida = reinterpret_cast<std::uint8_t*>(oidas.data());
        const int k = swr_convert(swr_oir, &salida, n, f ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr,
                                  f ? f->nb_samples : 0);
        if (k < 0) return no_oir();
        oir->agregar(std::span<const float>(oidas.data(), static_cast<std::size_t>(k)));
    }

    void codificar_audio(bool todo) {
        const int tam = aenc->frame_size > 0 ? aenc->frame_size : 1024;
        while (av_audio_fifo_size(fifo) >= tam || (todo && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(tam, av_audio_fifo_size(fifo));
            Cuadro f = nuevo_cuadro();
            f->nb_samples = n;
            f->format = aenc->sample_fmt;
            f->sample_rate = aenc->sample_rate;
            exigir(av_channel_layout_copy(&f->ch_layout, &aenc->ch_layout), "audio");
            exigir(av_frame_get_buffer(f.get(), 0), "audio");
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(f->data), n);
            f->pts = audio_inicio.value_or(0) + muestras;
            muestras += n;
            exigir(avcodec_send_frame(aenc, f.get()), "codificación de audio");
            escribir(aenc, ast);
        }
    }

    void recibir_audio() {
        for (;;) {
            const int r = avcodec_receive_frame(adec, afr.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            // A damaged frame is skipped, by the copy and by the reactions' measure, as ffmpeg's decode skips it
            // (the rest of the packet's frames come with the next one).
            if (r < 0) return;
            if (!audio_inicio && afr->best_effort_timestamp != AV_NOPTS_VALUE) {
                const AVRational tasa{1, aenc->sample_rate};
                const std::int64_t t = av_rescale_q(afr->best_effort_timestamp, adec->pkt_timebase, tasa) -
                                       av_rescale_q(d.inicio, AV_TIME_BASE_Q, tasa) -
                                       av_rescale_q(d.imagen, d.base_video, tasa);
                audio_inicio = std::max<std::int64_t>(0, t);
                antes_de_imagen = std::max<std::int64_t>(0, -t);
            }
            a_fifo(afr.get());
            escuchar(afr.get());
            av_frame_unref(afr.get());
            codificar_audio(false);
        }
    }
};

Copia::Copia(const Datos& d) : impl_(std::make_unique<Impl>()) {
    Impl& x = *impl_;
    x.d = d;
    exigir(avformat_alloc_output_context2(&x.oc, nullptr, "mp4", d.destino.c_str()), "copia");
    x.callar(x.oc);
    const AVCodec* vc = avcodec_find_encoder_by_name("libx264");
    if (!vc) vc = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!vc) throw std::runtime_error("sin codificador H.264");
    x.venc = avcodec_alloc_context3(vc);
    x.callar(x.venc);
    x.venc->width = d.ancho;
    x.venc->height = d.alto;
    x.venc->pix_fmt = AV_PIX_FMT_YUV420P;
    x.venc->time_base = d.base_video;
    x.venc->framerate = d.ritmo;
    x.venc->sample_aspect_ratio = d.aspecto;
    x.venc->gop_size = 600;
    x.venc->max_b_frames = 0;
    x.venc->thread_count = std::max(1, d.hilos);
    if (x.oc->oformat->flags & AVFMT_GLOBALHEADER) x.venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* op = nullptr;
    av_dict_set(&op, "preset", "veryfast", 0);
    av_dict_set(&op, "crf", std::to_string(voicestand::CRF).c_str(), 0);
    if (d.adelanto > 0) av_dict_set(&op, "rc-lookahead", std::to_string(d.adelanto).c_str(), 0);
    const int r = avcodec_open2(x.venc, vc, &op);
    av_dict_free(&op);
    exigir(r, "codificador H.264");
    x.vst = avformat_new_stream(x.oc, nullptr);
    if (!x.vst) throw std::bad_alloc();
    x.vst->time_base = d.base_video;
    x.vst->sample_aspect_ratio = d.aspecto;
    exigir(avcodec_parameters_from_context(x.vst->codecpar, x.venc), "copia");
    if (d.audio) x.abrir_audio(d.audio);
    if (!d.escuchar.empty()) x.oir = std::make_unique<cheerdetect::Escucha>(std::filesystem::path(d.escuchar));
    exigir(avio_open(&x.oc->pb, d.destino.c_str(), AVIO_FLAG_WRITE), "abrir la copia");
    AVDictionary* mux = nullptr;
    av_dict_set(&mux, "movflags", "+faststart", 0);
    const int h = avformat_write_header(x.oc, &mux);
    av_dict_free(&mux);
    exigir(h, "cabecera de la copia");
    x.cabecera = true;
}

Copia::~Copia() = default;

void Copia::video(Cuadro c) {
    Impl& x = *impl_;
    if (c->pts != AV_NOPTS_VALUE) {
        c->pts -= x.d.imagen;
        if (!x.ref_pts) x.ref_pts = c->pts;
        const double t = static_cast<double>(c->pts - *x.ref_pts) * av_q2d(x.venc->time_base);
        if (t >= static_cast<double>(x.forzados) * medios::CLAVE_CADA_S) {
            c->pict_type = AV_PICTURE_TYPE_I;
            ++x.forzados;
        } else {
            c->pict_type = AV_PICTURE_TYPE_NONE;
        }
    }
    exigir(avcodec_send_frame(x.venc, c.get()), "codificación");
    x.escribir(x.venc, x.vst);
}

void Copia::audio(const AVPacket* p) {
    Impl& x = *impl_;
    if (!x.adec) return;
    // A damaged packet is skipped, as ffmpeg's decode skips it: its frames never reach the copy or the measure.
    if (avcodec_send_packet(x.adec, p) < 0) return;
    x.recibir_audio();
}

bool Copia::terminar() {
    Impl& x = *impl_;
    try {
        if (x.adec) {
            avcodec_send_packet(x.adec, nullptr);
            x.recibir_audio();
            x.a_fifo(nullptr);
            x.codificar_audio(true);
            exigir(avcodec_send_frame(x.aenc, nullptr), "codificación de audio");
            x.escribir(x.aenc, x.ast);
        }
        // The read reached the end of the file: the sound, if any, is whole.
        x.escuchar(nullptr);
        if (x.oir) x.oir->dejar(x.d.escuchar);
        x.no_oir();
        exigir(avcodec_send_frame(x.venc, nullptr), "codificación");
        x.escribir(x.venc, x.vst);
        exigir(av_write_trailer(x.oc), "índice de la copia");
        exigir(avio_closep(&x.oc->pb), "cerrar la copia");
        return true;
    } catch (const std::exception& e) {
        error_ = e.what();
        return false;
    }
}

void Copia::abandonar() {
    Impl& x = *impl_;
    if (x.oc && x.oc->pb) avio_closep(&x.oc->pb);
}

}  // namespace vion::pasada::detail
