// Recording start times, container tags and the camera-model patch of stored analyses.
#include <cmath>
#include <system_error>

#include "analysis/medios.h"
#include "analysis/relojes.h"
#include "analysis/rushscan/interno.h"
#include "core/plataforma.h"
#include "analysis/contexto.h"

namespace vion::rushscan {
namespace {

namespace fs = std::filesystem;

// If the absolute form can't be worked out, the path goes on as given instead of throwing.
std::string absoluta(const Ruta& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return (ec ? p : a).string();
}

// Python's float() of a text: blanks around, the whole text a number.
double como_numero(const Valor& v) {
    if (v.es_numero()) return v.como_real();
    // An empty or blank text makes std::stod throw, and so does a text that starts with no number.
    const std::string t = detail::recortar(v.texto_o(""));
    size_t usado = 0;
    const double d = std::stod(t, &usado);
    // std::stod stops at the first character it can't use, so the count is checked: "12.5s" uses 4
    // of 5 characters and is refused, not read as 12.5.
    if (usado != t.size()) throw std::invalid_argument("duración no numérica: " + t);
    return d;
}

// A null gives an empty text, which texto_creacion takes as no time found and moves on to the next
// place.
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
    // The condition also assigns t, so the text that passes the test is the one returned.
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

// A container that won't open is logged here and handed on as nullopt, which ends in the mtime
// record.
Valor _extract_recording_start_time(const Ruta& path, double fallback_mtime,
                                    const std::optional<std::string>& assume_tz) {
    const auto sonda = medios::sondear(absoluta(path));
    if (!sonda->abierta) detail::depurar("hora de inicio de " + path.string() + ": no se pudo abrir el contenedor");
    return _inicio_de_sonda(sonda->abierta ? std::optional<Valor>(sonda->doc) : std::nullopt, fallback_mtime,
                            assume_tz, path.string());
}

// Tries the creation time first and falls back to the mtime. Tags and duration are read before the
// time text, so a failure on that text still leaves both for the fallback record.
Valor _inicio_de_sonda(const std::optional<Valor>& sonda, double fallback_mtime,
                       const std::optional<std::string>& assume_tz, const std::string& nombre) {
    std::vector<std::string> avisos;
    double duracion = 0.0;
    Valor tags = Valor::mapa();
    try {
        if (!sonda) throw std::runtime_error("sin sonda");
        const Valor& doc = *sonda;
        tags = relojes::tags_de(doc);
        const Valor d = doc.obtener("format").obtener("duration");
        // A duration that isn't a number throws to the catch below: the fallback then subtracts 0
        // and the creation time is not looked at.
        if (d.verdad()) duracion = como_numero(d);
        const std::string raw = texto_creacion(doc);
        if (!raw.empty()) {
            std::string t;
            for (char c : raw) {
                // A trailing Z is spelled as an offset before parsing: 10:00:00Z becomes
                // 10:00:00+00:00.
                if (c == 'Z') t += "+00:00";
                else t += c;
            }
            const auto f = leer_iso8601(t);
            if (!f) throw std::invalid_argument("creation_time ilegible: " + raw);
            // With an offset the instant is certain, so assume_tz is not consulted and no warning
            // is attached.
            if (f->offset_s) return registro(instante(*f), "creation_time_utc", raw, {}, tags);
            if (assume_tz && !assume_tz->empty()) {
                // A time without offset is local to some zone: it counts only if the caller named
                // one that resolves, else control drops to the mtime record with a warning.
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
        // Without a probe nothing is logged here, as _extract_recording_start_time has already
        // done it.
        if (sonda) detail::depurar(std::string("hora de inicio de ") + nombre + ": " + e.what());
    }
    // The mtime is taken as the end of the recording: an mtime of 1000 and a duration of 40 give a
    // start of 960.
    return registro(fallback_mtime - duracion, "mtime", "", avisos, tags);
}

// The container's tags win; those of the first video stream only fill in missing keys. Returns
// nullopt when the container doesn't open, but an empty map when it opens without tags.
std::optional<Valor> leer_tags(const Ruta& ruta) {
    const auto sonda = medios::sondear(absoluta(ruta));
    if (!sonda->abierta) return std::nullopt;
    Valor tags = Valor::mapa();
    const Valor formato = sonda->doc.obtener("format").obtener("tags");
    if (formato.es_mapa())
        for (const auto& [k, v] : formato.entradas()) tags.poner(k, v);
    for (const auto& s : sonda->doc.obtener("streams").elementos()) {
        if (s.obtener("codec_type") != Valor("video")) continue;
        const Valor propias = s.obtener("tags");
        if (propias.es_mapa())
            for (const auto& [k, v] : propias.entradas())
                if (!tags.contiene(k)) tags.poner(k, v);
        break;
    }
    return tags;
}

std::int64_t ensure_modelo_camara(const Ruta& data_folder) {
    const fs::path archivo = data_folder / "footage_analysis.json";
    std::error_code ec;
    if (!fs::exists(archivo, ec)) return 0;
    Valor fa = herramientas::json_leer(plataforma::leer_texto(archivo));
    if (!fa.es_mapa()) throw std::invalid_argument("footage_analysis.json no es un objeto");
    // Entries are checked and gathered before any container is probed, so a malformed one throws
    // with the file on disk still untouched.
    std::vector<std::pair<std::string, Valor>> pendientes;
    for (auto& [ruta, e] : fa.entradas()) {
        if (!e.es_mapa()) throw std::invalid_argument("entrada que no es un objeto: " + ruta);
        const Valor md = e.obtener("metadata");
        if (!md.es_nulo() && !md.es_mapa()) throw std::invalid_argument("metadata que no es un objeto: " + ruta);
        // The key's presence is enough, whatever its value.
        if (md.es_mapa() && md.contiene("modelo_camara")) continue;
        if (_ilegible(md)) continue;  // the analysis could not read it as video: no tags to find
        std::error_code e2;
        // Footage that isn't on disk now is passed over without an error.
        if (fs::exists(ruta, e2)) pendientes.emplace_back(ruta, e);
    }
    std::int64_t n = 0;
    for (auto& [ruta, e] : pendientes) {
        const auto tags = leer_tags(ruta);
        // A container that doesn't open is neither patched nor counted.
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
