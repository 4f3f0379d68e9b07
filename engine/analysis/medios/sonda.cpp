// One libavformat open per file: the record ffprobe -show_format -show_streams would print, and the figures an
// OpenCV capture reports, kept for the life of the process while the file stays the same.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>
#include <mutex>
#include <tuple>

#include "analysis/medios.h"
#include "analysis/pasada.h"
#include "core/config.h"
#include "core/json.h"
#include "core/plataforma.h"

namespace vion::medios {

namespace {

using Reloj = std::chrono::steady_clock;

// Seconds an open may take before it gives up (ffprobe ran under the same limit).
constexpr double LIMITE_S = 30.0;

int interrumpir(void* p) { return Reloj::now() > *static_cast<Reloj::time_point*>(p) ? 1 : 0; }

std::string fijo(double x) {
    char b[64];
    std::snprintf(b, sizeof b, "%f", x);
    return b;
}
std::string entero(std::int64_t x) { return std::to_string(x); }
std::string racional(AVRational q) { return std::to_string(q.num) + "/" + std::to_string(q.den); }

Valor etiquetas(const AVDictionary* d) {
    Valor t = Valor::mapa();
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(d, "", e, AV_DICT_IGNORE_SUFFIX))) t.poner(e->key, std::string(e->value));
    return t;
}

// A time of a stream as ffprobe prints it ("%f" seconds); nothing for an unknown time.
void tiempo(Valor& m, const char* k, std::int64_t ts, AVRational tb) {
    if (ts == AV_NOPTS_VALUE) return;
    m.poner(k, fijo(static_cast<double>(ts) * av_q2d(tb)));
}

Valor pista(const AVStream* s) {
    const AVCodecParameters* par = s->codecpar;
    Valor m = Valor::mapa();
    m.poner("index", static_cast<std::int64_t>(s->index));
    if (const AVCodecDescriptor* cd = avcodec_descriptor_get(par->codec_id)) m.poner("codec_name", std::string(cd->name));
    if (const char* p = avcodec_profile_name(par->codec_id, par->profile)) m.poner("profile", std::string(p));
    else if (par->profile != FF_PROFILE_UNKNOWN) m.poner("profile", std::to_string(par->profile));
    if (const char* t = av_get_media_type_string(par->codec_type)) m.poner("codec_type", std::string(t));
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        m.poner("width", static_cast<std::int64_t>(par->width));
        m.poner("height", static_cast<std::int64_t>(par->height));
        if (const char* f = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format))) m.poner("pix_fmt", std::string(f));
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        m.poner("sample_rate", entero(par->sample_rate));
        m.poner("channels", static_cast<std::int64_t>(par->ch_layout.nb_channels));
    }
    m.poner("r_frame_rate", racional(s->r_frame_rate));
    m.poner("avg_frame_rate", racional(s->avg_frame_rate));
    m.poner("time_base", racional(s->time_base));
    tiempo(m, "start_time", s->start_time, s->time_base);
    tiempo(m, "duration", s->duration, s->time_base);
    if (par->bit_rate > 0) m.poner("bit_rate", entero(par->bit_rate));
    if (s->nb_frames) m.poner("nb_frames", entero(s->nb_frames));
    Valor t = etiquetas(s->metadata);
    if (!t.vacio()) m.poner("tags", t);
    Valor lados = Valor::lista();
    for (int i = 0; i < s->nb_side_data; ++i) {
        const AVPacketSideData& sd = s->side_data[i];
        Valor x = Valor::mapa();
        if (const char* n = av_packet_side_data_name(sd.type)) x.poner("side_data_type", std::string(n));
        if (sd.type == AV_PKT_DATA_DISPLAYMATRIX && sd.size >= 9 * 4)
            x.poner("rotation", static_cast<std::int64_t>(
                                    av_display_rotation_get(reinterpret_cast<const std::int32_t*>(sd.data))));
        lados.agregar(x);
    }
    if (!lados.vacio()) m.poner("side_data_list", lados);
    return m;
}

struct Clave {
    std::string ruta;
    std::int64_t tam;
    std::int64_t ns;
    bool operator<(const Clave& o) const { return std::tie(ruta, tam, ns) < std::tie(o.ruta, o.tam, o.ns); }
};

std::mutex& cerrojo() {
    static std::mutex m;
    return m;
}
// A probe kept for the rest of the run: its record as compact JSON text (a tenth of the record's tree in
// memory: a card of thousands of clips keeps every probe), read back for each caller; the record itself only when
// the text would not give it back the same (a figure JSON cannot write).
struct Guardada {
    std::shared_ptr<const Sonda> sonda;  // its `doc` left empty when `texto` holds it
    std::string texto;
};
std::map<Clave, Guardada>& guardadas() {
    static std::map<Clave, Guardada> m;
    return m;
}

Guardada guardar(std::shared_ptr<const Sonda> s) {
    std::string texto;
    try {
        herramientas::OpcionesJson op;
        op.ensure_ascii = false;
        op.separators = std::make_pair(std::string(","), std::string(":"));
        texto = herramientas::json_texto(s->doc, op);
        if (!(herramientas::json_leer(texto) == s->doc)) return {std::move(s), {}};
    } catch (const std::exception&) {
        return {std::move(s), {}};
    }
    auto sin_doc = std::make_shared<Sonda>(*s);
    sin_doc->doc = Valor();
    return {std::move(sin_doc), std::move(texto)};
}

std::shared_ptr<const Sonda> recuperar(const Guardada& g) {
    if (g.texto.empty()) return g.sonda;
    auto s = std::make_shared<Sonda>(*g.sonda);
    s->doc = herramientas::json_leer(g.texto);
    return s;
}

// An ISO base media file (MP4, MOV) whose boxes stop short: a box runs past the last byte, or the boxes end
// without the index (moov) that cameras write last. Such a copy was cut short; junk that is no such file is not.
bool cajas_cortadas(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    const std::int64_t tam = st.st_size;
    std::int64_t pos = 0;
    bool primera = true, indice = false;
    while (pos + 8 <= tam) {
        unsigned char h[16];
        if (::pread(fd, h, 8, pos) != 8) return false;
        std::int64_t largo = (std::int64_t{h[0]} << 24) | (std::int64_t{h[1]} << 16) | (std::int64_t{h[2]} << 8) | h[3];
        const std::string tipo(reinterpret_cast<const char*>(h + 4), 4);
        if (primera && tipo != "ftyp") return false;
        primera = false;
        if (tipo == "moov") indice = true;
        if (largo == 1) {
            if (pos + 16 > tam) return true;
            if (::pread(fd, h + 8, 8, pos + 8) != 8) return false;
            largo = 0;
            for (int i = 8; i < 16; ++i) largo = (largo << 8) | h[i];
        } else if (largo == 0) {
            largo = tam - pos;  // to the end of the file: a recording never closed
        }
        if (largo < 8) return false;
        if (largo > tam - pos) return true;
        pos += largo;
    }
    return !primera && !indice;
}

// An AVI whose RIFF chunk names more bytes than the file holds: its index comes after the frames, and went with the
// cut (the header still counts every frame).
bool riff_cortado(int fd) {
    struct stat st {};
    unsigned char h[12];
    if (::fstat(fd, &st) != 0 || ::pread(fd, h, 12, 0) != 12) return false;
    if (std::string_view(reinterpret_cast<const char*>(h), 4) != "RIFF") return false;
    const std::int64_t largo = std::int64_t{h[4]} | (std::int64_t{h[5]} << 8) | (std::int64_t{h[6]} << 16) |
                               (std::int64_t{h[7]} << 24);
    return largo + 8 > st.st_size;
}

// A Matroska file whose Segment, or one of its top-level elements, names more bytes than the file holds: the muxer
// writes those sizes as it closes the file, so a copy cut short still claims the whole clip. A size left unknown (a
// recording never closed) tells nothing.
bool ebml_cortado(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    const std::int64_t tam = st.st_size;
    // An element's id and size as EBML codes them (a leading-ones length); false past the end or on a bad code.
    auto leer = [&](std::int64_t pos, std::uint32_t& id, std::int64_t& largo, std::int64_t& cabecera) {
        unsigned char h[12];
        const ssize_t n = ::pread(fd, h, sizeof h, pos);
        if (n < 2) return false;
        int i = 0;
        const int li = h[0] >= 0x80 ? 1 : h[0] >= 0x40 ? 2 : h[0] >= 0x20 ? 3 : h[0] >= 0x10 ? 4 : 0;
        if (li == 0 || li >= n) return false;
        id = 0;
        for (; i < li; ++i) id = (id << 8) | h[i];
        int ls = 1;
        while (ls <= 8 && !(h[i] & (0x80 >> (ls - 1)))) ++ls;
        if (ls > 8 || i + ls > n) return false;
        std::uint64_t v = h[i] & (0xFF >> ls);
        bool desconocido = v == (0xFFu >> ls);
        for (int k = 1; k < ls; ++k) {
            v = (v << 8) | h[i + k];
            desconocido = desconocido && h[i + k] == 0xFF;
        }
        cabecera = i + ls;
        largo = desconocido ? -1 : static_cast<std::int64_t>(std::min<std::uint64_t>(v, INT64_MAX / 2));
        return true;
    };
    std::uint32_t id = 0;
    std::int64_t largo = 0, cab = 0;
    if (!leer(0, id, largo, cab) || id != 0x1A45DFA3 || largo < 0) return false;
    std::int64_t pos = cab + largo;
    if (!leer(pos, id, largo, cab) || id != 0x18538067) return false;
    const std::int64_t fin_segmento = largo < 0 ? -1 : pos + cab + largo;
    if (fin_segmento > tam) return true;
    for (pos += cab; pos < tam;) {
        if (!leer(pos, id, largo, cab) || largo < 0) return false;
        if (pos + cab + largo > tam) return true;
        pos += cab + largo;
    }
    return false;
}

// An MPEG transport stream whose size is no whole number of its packets (188 bytes, 192 in the timecoded form
// AVCHD cards write): a muxer writes only whole packets, so the tail is a copy cut short.
bool ts_cortado(int fd) {
    struct stat st {};
    unsigned char h[200];
    if (::fstat(fd, &st) != 0 || ::pread(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return false;
    for (const int paquete : {188, 192}) {
        const int sync = paquete - 188;
        if (h[sync] == 0x47 && h[sync + paquete] == 0x47) return st.st_size % paquete != 0;
    }
    return false;
}

// The end of the last frame of `video` a fresh sequential read of the file finds, from its start: for a
// container whose frames cannot be reached by a byte seek near the end (a Matroska cluster of many seconds). Only a
// read that reached the file's end counts.
std::optional<double> fin_leyendo_todo(const std::string& url, const AVStream* video, Reloj::time_point* limite,
                                       void* bitacora) {
    AVFormatContext* c = avformat_alloc_context();
    if (!c) return std::nullopt;
    c->interrupt_callback = {interrumpir, limite};
    c->opaque = bitacora;
    if (avformat_open_input(&c, url.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    std::optional<double> fin;
    if (static_cast<unsigned>(video->index) < c->nb_streams) {
        const AVStream* v = c->streams[video->index];
        const double tb = av_q2d(v->time_base);
        const std::int64_t inicio = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
        AVPacket* pk = av_packet_alloc();
        int r = pk ? 0 : AVERROR(ENOMEM);
        while (pk && (r = av_read_frame(c, pk)) >= 0) {
            if (pk->stream_index == v->index) {
                const std::int64_t t = pk->pts != AV_NOPTS_VALUE ? pk->pts : pk->dts;
                if (t != AV_NOPTS_VALUE) {
                    const double f = static_cast<double>(t - inicio + std::max<std::int64_t>(0, pk->duration)) * tb;
                    if (!fin || f > *fin) fin = f;
                }
            }
            av_packet_unref(pk);
        }
        av_packet_free(&pk);
        if (r != AVERROR_EOF) fin.reset();
    }
    avformat_close_input(&c);
    return fin;
}

// The frames of `video` a file holds, counted from its start (demuxed, not decoded): an AVI gives its frames no
// times of their own, so only the count from the first one tells where they end.
std::int64_t contar_cuadros(AVFormatContext* c, const AVStream* video) {
    AVPacket* pk = av_packet_alloc();
    if (!pk) return 0;
    std::int64_t n = 0;
    if (av_seek_frame(c, video->index, 0, AVSEEK_FLAG_BACKWARD) >= 0 || avio_seek(c->pb, 0, SEEK_SET) >= 0)
        while (av_read_frame(c, pk) >= 0) {
            if (pk->stream_index == video->index) ++n;
            av_packet_unref(pk);
        }
    av_packet_free(&pk);
    return n;
}

// The end, in seconds from the stream's start, of the last frame of `video` found in the file's last bytes: from a
// byte seek near the end (1 MB, then 8 MB, then 32 MB back until a frame turns up). Nothing when the container
// cannot seek by bytes or gives its frames no times there.
std::optional<double> fin_de_los_cuadros(AVFormatContext* c, const AVStream* video, std::int64_t tam) {
    const double tb = av_q2d(video->time_base);
    const std::int64_t inicio = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
    AVPacket* pk = av_packet_alloc();
    if (!pk) return std::nullopt;
    std::optional<double> fin;
    for (std::int64_t atras : {std::int64_t{1} << 20, std::int64_t{8} << 20, std::int64_t{32} << 20}) {
        const std::int64_t desde = std::max<std::int64_t>(0, tam - atras);
        if (av_seek_frame(c, -1, desde, AVSEEK_FLAG_BYTE) < 0) break;
        while (av_read_frame(c, pk) >= 0) {
            if (pk->stream_index == video->index) {
                const std::int64_t t = pk->pts != AV_NOPTS_VALUE ? pk->pts : pk->dts;
                if (t != AV_NOPTS_VALUE) {
                    const double f = static_cast<double>(t - inicio + std::max<std::int64_t>(0, pk->duration)) * tb;
                    if (!fin || f > *fin) fin = f;
                }
            }
            av_packet_unref(pk);
        }
        if (fin || desde == 0) break;
    }
    av_packet_free(&pk);
    return fin;
}

std::shared_ptr<const Sonda> abrir(const std::string& ruta) {
    auto s = std::make_shared<Sonda>();
    // Only a regular file is probed, through the descriptor opened here: a FIFO or a link to one of the kernel's
    // files would hold the demuxer's open for good, and one swapped in after the look is not followed.
    struct Archivo {
        int fd;
        ~Archivo() {
            if (fd >= 0) ::close(fd);
        }
    } archivo{plataforma::abrir_metraje(ruta)};
    if (archivo.fd < 0) return s;
    Reloj::time_point limite = Reloj::now() + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(LIMITE_S));
    // ffprobe ran quietly: libav's messages about this file stay off the standard error.
    pasada::Bitacora callar;
    AVFormatContext* c = avformat_alloc_context();
    if (!c) return s;
    c->interrupt_callback = {interrumpir, &limite};
    c->opaque = &callar;
    AVDictionary* op = nullptr;
    av_dict_set(&op, "scan_all_pmts", "1", 0);
    const std::string url = "file:/proc/self/fd/" + std::to_string(archivo.fd);
    int r = avformat_open_input(&c, url.c_str(), nullptr, &op);
    av_dict_free(&op);
    if (r < 0) {  // avformat_open_input frees the context on failure
        s->cortada = cajas_cortadas(archivo.fd);
        return s;
    }
    if (avformat_find_stream_info(c, nullptr) < 0) {
        avformat_close_input(&c);
        s->cortada = cajas_cortadas(archivo.fd);
        return s;
    }
    s->abierta = true;
    Valor formato = Valor::mapa();
    formato.poner("filename", ruta);
    formato.poner("nb_streams", static_cast<std::int64_t>(c->nb_streams));
    if (c->iformat && c->iformat->name) formato.poner("format_name", std::string(c->iformat->name));
    tiempo(formato, "start_time", c->start_time, AV_TIME_BASE_Q);
    tiempo(formato, "duration", c->duration, AV_TIME_BASE_Q);
    if (c->pb) {
        const std::int64_t tam = avio_size(c->pb);
        if (tam >= 0) formato.poner("size", entero(tam));
    }
    if (c->bit_rate > 0) formato.poner("bit_rate", entero(c->bit_rate));
    Valor t = etiquetas(c->metadata);
    if (!t.vacio()) formato.poner("tags", t);
    Valor pistas = Valor::lista();
    const AVStream* video = nullptr;
    for (unsigned i = 0; i < c->nb_streams; ++i) {
        const AVStream* st = c->streams[i];
        pistas.agregar(pista(st));
        // A cover picture (a sound file's artwork) is no picture track.
        if (!video && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            video = st;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) s->audio = true;
    }
    s->doc = Valor::mapa({{"streams", pistas}, {"format", formato}});
    if (video) {
        const AVCodecParameters* par = video->codecpar;
        s->video = true;
        s->decodificable = avcodec_find_decoder(par->codec_id) != nullptr;
        s->ancho = par->width;
        s->alto = par->height;
        s->enorme = config::demasiado_grande(par->width, par->height);
        if (const AVCodecDescriptor* cd = avcodec_descriptor_get(par->codec_id)) s->codec = cd->name;
        if (const char* f = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format))) s->pix_fmt = f;
        double giro = 0.0;
        for (int i = 0; i < video->nb_side_data; ++i) {
            const AVPacketSideData& sd = video->side_data[i];
            if (sd.type == AV_PKT_DATA_DISPLAYMATRIX && sd.size >= 9 * 4) {
                giro = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(sd.data));
                s->rotacion_lado = static_cast<std::int64_t>(giro);
                break;
            }
        }
        // What an OpenCV capture of the file reports: the average rate, the header's frame count (else the
        // duration times the rate), the size upright when the display matrix turns the picture.
        double fps = av_q2d(video->avg_frame_rate);
        if (!(fps >= 1e-6)) fps = 1.0 / av_q2d(video->time_base);
        double dur = static_cast<double>(c->duration) / AV_TIME_BASE;
        if (!(dur >= 1e-6)) dur = static_cast<double>(video->duration) * av_q2d(video->time_base);
        std::int64_t cuadros = video->nb_frames;
        if (cuadros == 0) cuadros = static_cast<std::int64_t>(std::floor(dur * fps + 0.5));
        int angulo = std::isfinite(giro) ? static_cast<int>(std::lround(giro)) : 0;
        if (angulo < 0) angulo += 360;
        const bool de_lado = angulo % 180 != 0;
        // A copy cut short keeps the header of the whole clip: its index names frames past the file's end. Only
        // the frames whose bytes are all there are the clip's.
        const std::int64_t tam = c->pb ? avio_size(c->pb) : -1;
        AVStream* indexado = c->streams[video->index];
        const int entradas = avformat_index_get_entries_count(indexado);
        std::int64_t ultimo_indice = AV_NOPTS_VALUE;  // the latest time the index names, in the stream's base
        if (tam > 0 && entradas > 0) {
            std::int64_t enteros = 0, mostrados = 0, ocultos = 0;
            bool falta = false;
            for (int i = 0; i < entradas; ++i) {
                const AVIndexEntry* e = avformat_index_get_entry(indexado, i);
                if (!e) continue;
                if (e->flags & AVINDEX_DISCARD_FRAME) {  // dropped by an edit list: never shown
                    ++ocultos;
                    continue;
                }
                ++mostrados;
                if (e->timestamp != AV_NOPTS_VALUE && (ultimo_indice == AV_NOPTS_VALUE || e->timestamp > ultimo_indice))
                    ultimo_indice = e->timestamp;
                if (e->pos >= 0 && e->pos + e->size <= tam) {
                    if (!falta) ++enteros;
                } else {
                    falta = true;
                }
            }
            // A clip trimmed without re-encoding keeps the packets from the keyframe before its cut, and its header
            // counts them all: only the frames its edit list shows are the clip's, as a player plays it.
            if (ocultos > 0 && mostrados > 0) cuadros = mostrados;
            if (falta && fps > 0) {
                cuadros = enteros;
                s->contenido_s = static_cast<double>(enteros) / fps;
                s->cortada = true;
            }
        }
        // The other containers state their whole length in their header (Matroska, AVI, FLV, ASF, MXF) and keep
        // their index after the frames, if at all: a copy cut short still claims it. Its last frame tells, or, in
        // an AVI, its RIFF size and the count of the frames it holds.
        const std::string_view formato = c->iformat && c->iformat->name ? c->iformat->name : "";
        const bool mp4 = formato.find("mp4") != std::string_view::npos, avi = formato == "avi";
        const double dicho = video->duration != AV_NOPTS_VALUE && video->duration > 0
                                 ? static_cast<double>(video->duration) * av_q2d(video->time_base)
                                 : dur;
        // Streams of a whole file end within a few frames of each other.
        const double holgura = std::max(0.25, 3.0 / fps);
        const std::int64_t inicio_v = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
        // An index read whole (from the file's end) reaches its last keyframe: the file is all there.
        const bool indice_entero = ultimo_indice != AV_NOPTS_VALUE &&
                                   static_cast<double>(ultimo_indice - inicio_v) * av_q2d(video->time_base) >=
                                       dicho - std::max(2.0, holgura);
        const bool buscable = tam > 0 && fps > 0 && c->pb && (c->pb->seekable & AVIO_SEEKABLE_NORMAL);
        if (!s->contenido_s && avi && buscable && riff_cortado(archivo.fd)) {
            cuadros = contar_cuadros(c, video);
            s->contenido_s = static_cast<double>(cuadros) / fps;
            s->cortada = true;
        } else if (!s->contenido_s && !mp4 && !avi && !indice_entero && buscable) {
            auto fin = fin_de_los_cuadros(c, video, tam);
            // A Matroska cluster runs from one keyframe to the next: with keyframes many seconds apart (a
            // converter's default), no byte seek near the end lands on a frame, and only a read from the start
            // tells where a copy cut short ends.
            if (!fin && dicho > 0 && formato.find("matroska") != std::string_view::npos && ebml_cortado(archivo.fd))
                fin = fin_leyendo_todo(url, video, &limite, &callar);
            if (fin && *fin > 0 && dicho > 0 && *fin < dicho - holgura) {
                cuadros = static_cast<std::int64_t>(std::floor(*fin * fps + 0.5));
                s->contenido_s = static_cast<double>(cuadros) / fps;
                s->cortada = true;
            } else if (fin && *fin > 0 && !(dicho > 0)) {
                // A header that states no length (a copy cut before its header was finished): as long as its
                // last frame.
                cuadros = static_cast<std::int64_t>(std::floor(*fin * fps + 0.5));
            }
        }
        // A transport stream states no length at all: one whose tail is a packet cut short is what it holds.
        if (!s->contenido_s && formato == "mpegts" && cuadros > 0 && ts_cortado(archivo.fd)) {
            s->contenido_s = static_cast<double>(cuadros) / fps;
            s->cortada = true;
        }
        s->cv_fps = fps;
        s->cv_cuadros = cuadros;
        s->cv_ancho = de_lado ? par->height : par->width;
        s->cv_alto = de_lado ? par->width : par->height;
    }
    avformat_close_input(&c);
    return s;
}

}  // namespace

std::shared_ptr<const Sonda> sondear(const std::string& ruta) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) return std::make_shared<Sonda>();
    Clave k{std::filesystem::absolute(ruta).lexically_normal().string(), static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    {
        std::lock_guard g(cerrojo());
        auto it = guardadas().find(k);
        if (it != guardadas().end()) return recuperar(it->second);
    }
    auto s = abrir(ruta);
    // A failed open is kept too, under the same size and time: a file that does not open is not opened again by
    // every later reader of the run (a folder of junk files), and a copy that completes changes both.
    Guardada guardada = guardar(s);
    std::lock_guard g(cerrojo());
    guardadas()[k] = std::move(guardada);
    return s;
}

}  // namespace vion::medios
