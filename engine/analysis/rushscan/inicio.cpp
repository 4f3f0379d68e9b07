// Recording start times, container tags and the camera-model patch of stored analyses.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cmath>
#include <system_error>

#include "analysis/relojes.h"
#include "analysis/rushscan/interno.h"
#include "core/plataforma.h"
#include "analysis/contexto.h"

namespace vion::rushscan {
namespace {

namespace fs = std::filesystem;

std::string absoluta(const Ruta& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return (ec ? p : a).string();
}

// Python's float() of a text: blanks around, the whole text a number.
double como_numero(const Valor& v) {
    if (v.es_numero()) return v.como_real();
    const std::string t = detail::recortar(v.texto_o(""));
    size_t usado = 0;
    const double d = std::stod(t, &usado);
    if (usado != t.size()) throw std::invalid_argument("duración no numérica: " + t);
    return d;
}

std::string texto_de(const Valor& v) { return v.es_texto() ? v.como_texto() : (v.es_nulo() ? "" : herramientas::str(v)); }

// The creation-time text: the format's, then each video stream's, then any stream's.
std::string texto_creacion(const Valor& doc) {
    auto de = [](const Valor& seccion) {
        return seccion.es_mapa() ? texto_de(seccion.obtener("tags").obtener("creation_time")) : std::string();
    };
    std::string t = de(doc.obtener("format"));
    if (!t.empty()) return t;
    const Valor streams = doc.obtener("streams");
    if (!streams.es_lista()) return "";
    for (const auto& s : streams.elementos())
        if (s.es_mapa() && s.obtener("codec_type") == Valor("video") && !(t = de(s)).empty()) return t;
    for (const auto& s : streams.elementos())
        if (!(t = de(s)).empty()) return t;
    return "";
}

Valor registro(double ts, std::string_view fuente, std::string_view raw, const std::vector<std::string>& avisos,
               const Valor& tags) {
    return Valor::mapa({{"timestamp", ts},
                        {"source", fuente},
                        {"raw", raw},
                        {"warnings", Valor::lista_de(avisos)},
                        {"tags", tags}});
}

}  // namespace

Valor _extract_recording_start_time(const Ruta& path, double fallback_mtime,
                                    const std::optional<std::string>& assume_tz) {
    std::vector<std::string> avisos;
    double duracion = 0.0;
    Valor tags = Valor::mapa();
    try {
        const auto r = plataforma::ejecutar({herramientas::ruta("ffprobe"), "-v", "quiet", "-print_format", "json",
                                             "-show_format", "-show_streams", "file:" + absoluta(path)},
                                            10.0);
        if (r.agotado) throw std::runtime_error("ffprobe: más de 10 s");
        const Valor doc = herramientas::json_leer(r.salida);
        tags = relojes::tags_de(doc);
        const Valor d = doc.obtener("format").obtener("duration");
        if (d.verdad()) duracion = como_numero(d);
        const std::string raw = texto_creacion(doc);
        if (!raw.empty()) {
            std::string t;
            for (char c : raw) {
                if (c == 'Z') t += "+00:00";
                else t += c;
            }
            const auto f = leer_iso8601(t);
            if (!f) throw std::invalid_argument("creation_time ilegible: " + raw);
            if (f->offset_s) return registro(instante(*f), "creation_time_utc", raw, {}, tags);
            if (assume_tz && !assume_tz->empty()) {
                const auto ts = instante_en_zona(f->local_us, *assume_tz);
                if (!ts) {
                    avisos.push_back("unknown tz " + *assume_tz + " — using mtime");
                } else {
                    avisos.push_back("naive datetime, assumed tz " + *assume_tz);
                    return registro(*ts, "creation_time_naive_local", raw, avisos, tags);
                }
            } else {
                avisos.push_back("naive creation_time (no TZ info) — using mtime; pass --assume-tz to fix");
            }
        }
    } catch (const std::exception& e) {
        detail::depurar(std::string("hora de inicio de ") + path.string() + ": " + e.what());
    }
    return registro(fallback_mtime - duracion, "mtime", "", avisos, tags);
}

std::optional<Valor> leer_tags(const Ruta& ruta) {
    AVFormatContext* c = nullptr;
    AVDictionary* op = nullptr;
    av_dict_set(&op, "protocol_whitelist", "file", 0);
    const int r = avformat_open_input(&c, ("file:" + absoluta(ruta)).c_str(), nullptr, &op);
    av_dict_free(&op);
    if (r < 0) return std::nullopt;
    if (avformat_find_stream_info(c, nullptr) < 0) {
        avformat_close_input(&c);
        return std::nullopt;
    }
    Valor tags = Valor::mapa();
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(c->metadata, "", e, AV_DICT_IGNORE_SUFFIX))) tags.poner(e->key, std::string(e->value));
    for (unsigned i = 0; i < c->nb_streams; ++i) {
        const AVStream* s = c->streams[i];
        if (s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        e = nullptr;
        while ((e = av_dict_get(s->metadata, "", e, AV_DICT_IGNORE_SUFFIX)))
            if (!tags.contiene(e->key)) tags.poner(e->key, std::string(e->value));
        break;
    }
    avformat_close_input(&c);
    return tags;
}

std::int64_t ensure_modelo_camara(const Ruta& data_folder) {
    const fs::path archivo = data_folder / "footage_analysis.json";
    std::error_code ec;
    if (!fs::exists(archivo, ec)) return 0;
    Valor fa = herramientas::json_leer(plataforma::leer_texto(archivo));
    if (!fa.es_mapa()) throw std::invalid_argument("footage_analysis.json no es un objeto");
    std::vector<std::pair<std::string, Valor>> pendientes;
    for (auto& [ruta, e] : fa.entradas()) {
        if (!e.es_mapa()) throw std::invalid_argument("entrada que no es un objeto: " + ruta);
        const Valor md = e.obtener("metadata");
        if (!md.es_nulo() && !md.es_mapa()) throw std::invalid_argument("metadata que no es un objeto: " + ruta);
        if (md.es_mapa() && md.contiene("modelo_camara")) continue;
        std::error_code e2;
        if (fs::exists(ruta, e2)) pendientes.emplace_back(ruta, e);
    }
    std::int64_t n = 0;
    for (auto& [ruta, e] : pendientes) {
        const auto tags = leer_tags(ruta);
        if (!tags) continue;
        if (!e.obtener("metadata").es_mapa()) e.poner("metadata", Valor::mapa());
        e["metadata"].poner("modelo_camara", contexto::modelo_camara(*tags));
        ++n;
    }
    if (n > 0) {
        herramientas::OpcionesJson op;
        op.indent = 2;
        herramientas::escribir_json(archivo, fa, op);
    }
    return n;
}

}  // namespace vion::rushscan
