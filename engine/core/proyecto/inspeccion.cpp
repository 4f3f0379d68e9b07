// The quick look at dropped camera folders: a card of each folder's first video, its minutes, its photos, the
// warnings the application shows, and the analysis estimate with the default options.
#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "core/config.h"
#include "core/escaneo.h"
#include "core/proyecto/interno.h"

namespace vion::proyecto {

namespace fs = std::filesystem;
using herramientas::redondear;

namespace {

struct Cerrar {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Contenedor = std::unique_ptr<AVFormatContext, Cerrar>;

// The container's header, opened by URL so that a name with a colon is never taken for a protocol, and only when it
// is a regular file, through the descriptor opened here: a FIFO or a link to one of the kernel's files among the
// footage would hold the demuxer's open or read for good.
Contenedor abrir(const Ruta& video) {
    const int fd = plataforma::abrir_metraje(video);
    if (fd < 0) throw std::runtime_error(video.string() + ": no es un archivo de video");
    const std::string url = "file:/proc/self/fd/" + std::to_string(fd);
    AVFormatContext* c = nullptr;
    const int r = avformat_open_input(&c, url.c_str(), nullptr, nullptr);
    // The demuxer holds its own open of the file by now.
    ::close(fd);
    if (r < 0) {
        char texto[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(r, texto, sizeof texto);
        throw std::runtime_error(video.string() + ": " + texto);
    }
    return Contenedor(c);
}

}  // namespace

Valor _ficha(const Ruta& video) {
    Contenedor c = abrir(video);
    const AVStream* st = nullptr;
    for (unsigned i = 0; i < c->nb_streams && !st; ++i)
        if (c->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(c->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            st = c->streams[i];
    if (!st) throw std::runtime_error(video.string() + ": sin video");
    const auto* par = st->codecpar;
    const auto& v = vecinos();
    std::optional<Valor> tags = v.leer_tags ? v.leer_tags(video) : std::nullopt;
    const std::string modelo = v.modelo_camara ? v.modelo_camara(tags ? *tags : Valor::mapa()) : "";
    const double fps = st->avg_frame_rate.den == 0 ? 0.0 : redondear(av_q2d(st->avg_frame_rate), 3);
    const AVCodec* dec = avcodec_find_decoder(par->codec_id);
    return Valor::mapa({{"modelo", modelo},
                        {"resolucion", std::to_string(par->width) + "x" + std::to_string(par->height)},
                        {"fps", fps},
                        {"mp", static_cast<double>(par->width) * par->height / 1000000.0},
                        {"codec", dec ? dec->name : avcodec_get_name(par->codec_id)},
                        {"cuadros_b", par->video_delay > 0}});
}

double _duracion(const Ruta& video) {
    try {
        Contenedor c = abrir(video);
        if (c->duration != AV_NOPTS_VALUE && c->duration > 0) return static_cast<double>(c->duration) / 1000000.0;
        // Some headers (WAV among them) give only their streams' lengths until the streams are probed.
        double mayor = 0.0;
        for (unsigned i = 0; i < c->nb_streams; ++i) {
            const AVStream* st = c->streams[i];
            if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
                mayor = std::max(mayor, static_cast<double>(st->duration) * av_q2d(st->time_base));
        }
        return mayor;
    } catch (const std::exception&) {
        return 0.0;
    }
}

namespace {

// Whether the system refuses to list the folder for lack of permission.
bool sin_permiso(const std::string& carpeta) {
    DIR* d = ::opendir(carpeta.c_str());
    if (d) {
        ::closedir(d);
        return false;
    }
    return errno == EACCES || errno == EPERM;
}

// A container that opens and holds sound but no picture.
bool solo_sonido(const Ruta& archivo) {
    try {
        Contenedor c = abrir(archivo);
        if (avformat_find_stream_info(c.get(), nullptr) < 0) return false;
        bool sonido = false;
        for (unsigned i = 0; i < c->nb_streams; ++i) {
            const AVMediaType t = c->streams[i]->codecpar->codec_type;
            if (t == AVMEDIA_TYPE_VIDEO && !(c->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) return false;
            sonido = sonido || t == AVMEDIA_TYPE_AUDIO;
        }
        return sonido;
    } catch (const std::exception&) {
        return false;
    }
}

Valor par_enteros(double a, double b) {
    return Valor::lista({static_cast<std::int64_t>(std::floor(a)), static_cast<std::int64_t>(std::ceil(b))});
}

}  // namespace

Valor inspeccionar(const std::vector<std::string>& carpetas, const std::function<void(int, int)>& al_avanzar) {
    Valor lista = Valor::lista();
    Valor camaras = Valor::lista();
    double total = 0.0;
    const int n = static_cast<int>(carpetas.size());
    for (int i = 0; i < n; ++i) {
        if (al_avanzar) al_avanzar(i, n);
        const std::string& c = carpetas[i];
        if (sin_permiso(c)) {
            lista.agregar(Valor::mapa({{"carpeta", c}, {"advertencia", "sin_permiso"}}));
            continue;
        }
        // A folder that is not there (its drive unplugged) is not one without videos.
        if (std::error_code ec; !fs::exists(c, ec)) {
            lista.agregar(Valor::mapa({{"carpeta", c}, {"archivos", 0}, {"advertencia", "disco_desconectado"}}));
            continue;
        }
        const auto videos = _videos(c);
        const auto archivos = static_cast<std::int64_t>(videos.size());
        if (videos.empty()) {
            const auto fotos = static_cast<std::int64_t>(escaneo::get_image_files(c).size());
            Valor e = Valor::mapa({{"carpeta", c}, {"archivos", 0}});
            if (fotos > 0)
                e.poner("fotos", fotos);
            else
                // The engine's output folder is refused by name, and said so: it may well hold videos.
                e.poner("advertencia", escaneo::_dentro_de_salida(c) ? "carpeta_salida" : "sin_videos");
            lista.agregar(e);
            continue;
        }
        // The card of the first video; a sound file under a video's name (a phone's voice memo) is whole and is
        // passed over, not taken for an unreadable camera.
        Valor ficha;
        for (const auto& v : videos) {
            try {
                ficha = _ficha(v);
                break;
            } catch (const std::exception&) {
                if (!solo_sonido(v)) break;
            }
        }
        if (ficha.es_nulo()) {
            lista.agregar(Valor::mapa({{"carpeta", c}, {"archivos", archivos}, {"advertencia", "archivo_ilegible"}}));
            continue;
        }
        double segundos = 0.0;
        for (const auto& v : videos) segundos += _duracion(v);
        const double minutos = segundos / 60.0;
        total += minutos;
        camaras.agregar(Valor::mapa({{"minutos", minutos},
                                     {"mp", ficha["mp"]},
                                     {"codec", ficha["codec"]},
                                     {"cuadros_b", ficha["cuadros_b"]},
                                     {"fps", ficha["fps"]}}));
        lista.agregar(Valor::mapa({{"carpeta", c},
                                   {"archivos", archivos},
                                   {"minutos", redondear(minutos, 2)},
                                   {"modelo", ficha["modelo"]},
                                   {"resolucion", ficha["resolucion"]},
                                   {"fps", ficha["fps"]}}));
    }
    const std::string motor = config::whisper_motor();
    const int nucleos = config::procesadores_logicos().value_or(4);
    const auto& E = config::ESTIMADO;

    OpcionesEstimar simple;
    simple.motor = motor;
    simple.rango = false;
    const Valor s = estimar(camaras, nucleos, simple);
    const double m = (s["lectura_s"].como_real() + s["transcripcion_s"].como_real() + s["discursos_s"].como_real()) / 60.0;

    OpcionesEstimar partes;
    partes.motor = motor;
    partes.foco = true;
    const Valor r = estimar(camaras, nucleos, partes);
    Valor precision = Valor::mapa();
    for (const auto& [k, f] : E.precision) precision.poner(k, f);
    Valor estimado = Valor::mapa({{"lectura_s", r["lectura_s"]},
                                  {"transcripcion_s", r["transcripcion_s"]},
                                  {"discursos_s", r["discursos_s"]},
                                  {"foco_s", r["foco_s"]},
                                  {"microfonos_s_por_min", Valor::lista({E.microfonos_s_por_min * E.rango.bajo,
                                                                         E.microfonos_s_por_min * E.rango.alto})},
                                  {"precision", precision}});
    return Valor::mapa({{"carpetas", lista},
                        {"minutos", redondear(total, 2)},
                        {"estimado", estimado},
                        {"estimado_min", par_enteros(m * E.rango.bajo, m * E.rango.alto)}});
}

}  // namespace vion::proyecto
