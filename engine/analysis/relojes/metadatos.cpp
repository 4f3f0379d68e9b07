// The recording time a file's metadata gives, and the merged tag map of an ffprobe answer.
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <system_error>

#include "analysis/medios.h"
#include "analysis/relojes.h"
#include "analysis/rushscan.h"
#include "core/plataforma.h"
#include "speech/voicekit.h"

namespace vion::relojes {

using herramientas::minusculas;
namespace {

namespace fs = std::filesystem;

// UTF-8 text with the bytes that do not decode dropped.
std::string sin_bytes_malos(std::string_view s) {
    const auto* b = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    std::string out;
    out.reserve(s.size());
    // U8_NEXT moves i past at least one byte and sets c negative on an ill-formed sequence, so the
    // loop ends on any input and a valid character is copied whole, from a to the new i.
    for (int32_t i = 0; i < n;) {
        const int32_t a = i;
        UChar32 c;
        U8_NEXT(b, i, n, c);
        if (c >= 0) out.append(s.substr(static_cast<size_t>(a), static_cast<size_t>(i - a)));
    }
    return out;
}

// A section or tag map that is absent or empty is passed over, while one of another type throws.
// Keys already in `out` are overwritten, so the order of the calls decides which value stays.
void copiar_tags(Valor& out, const Valor& seccion) {
    if (!seccion.verdad()) return;
    if (!seccion.es_mapa()) throw std::invalid_argument("tags_de: una sección no es un objeto");
    const Valor tags = seccion.obtener("tags");
    if (!tags.verdad()) return;
    if (!tags.es_mapa()) throw std::invalid_argument("tags_de: tags no es un objeto");
    for (const auto& [k, v] : tags.entradas()) out.poner(k, v);
}

}  // namespace

// Seconds for a date text that states its own zone, else nothing. The whole text must match:
// "2024-05-01T10:00:00+0200" fills groups 1 to 3 and is rebuilt with "+02:00", and a final Z fills
// group 4 and becomes "+00:00". A local time without a zone is refused, since it fixes no instant.
std::optional<double> _epoch(const Valor& s) {
    if (!s.es_texto()) return std::nullopt;
    const std::string t = voicekit::quitar_blancos(s.como_texto());
    static const std::regex forma(R"((.+?)([+-]\d\d):?(\d\d)|(.+?)Z)");
    std::smatch m;
    if (!std::regex_match(t, m, forma)) return std::nullopt;
    const std::string texto =
        m[4].matched ? m[4].str() + "+00:00" : m[1].str() + m[2].str() + ":" + m[3].str();
    const auto f = rushscan::leer_iso8601(texto);
    if (!f || !f->offset_s) return std::nullopt;
    return rushscan::instante(*f);
}

// The container's tags go in first and each stream's after them, so on a repeated key the last
// stream wins. A malformed document throws invalid_argument, which `_tags` turns into an empty
// map.
Valor tags_de(const Valor& j) {
    if (!j.es_mapa()) throw std::invalid_argument("tags_de: el documento no es un objeto");
    Valor out = Valor::mapa();
    copiar_tags(out, j.obtener("format"));
    const Valor streams = j.obtener("streams");
    if (streams.verdad()) {
        if (!streams.es_lista()) throw std::invalid_argument("tags_de: streams no es una lista");
        for (const auto& s : streams.elementos()) {
            if (!s.es_mapa()) throw std::invalid_argument("tags_de: un stream no es un objeto");
            copiar_tags(out, s);
        }
    }
    return out;
}

Valor _tags(const Ruta& video_path) {
    try {
        const auto sonda = medios::sondear(video_path.string());
        if (!sonda->abierta) return Valor::mapa();
        return tags_de(sonda->doc);
    } catch (const std::exception&) {
        return Valor::mapa();
    }
}

// The sidecar lies beside the video: C0001.MP4 is looked up as C0001M01.XML. The answer is an
// empty map when it cannot be read, and a map with a null `creacion` when it was read but gave no
// usable date.
Valor leer_xml_sony(const Ruta& video_path) {
    const fs::path nombre = video_path.filename();
    std::string tallo = nombre.string();
    const auto punto = tallo.rfind('.');
    // A dot in first place is part of the name, not the start of an extension, so such a name is
    // kept whole.
    if (punto != std::string::npos && punto > 0) tallo.resize(punto);
    const fs::path sidecar = video_path.parent_path() / (tallo + "M01.XML");
    std::string bytes;
    try {
        std::error_code ec;
        if (!fs::is_regular_file(sidecar, ec)) return Valor::mapa();
        std::ifstream in(sidecar, std::ios::binary);
        if (!in) return Valor::mapa();
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return Valor::mapa();
    } catch (const std::exception&) {
        return Valor::mapa();
    }
    const std::string texto = sin_bytes_malos(bytes);
    Valor creacion;
    for (size_t i = texto.find("<CreationDate"); i != std::string::npos; i = texto.find("<CreationDate", i + 1)) {
        const size_t cierre = texto.find('>', i);
        const size_t v = texto.find("value=\"", i);
        // A value found past the closing '>' belongs to another element, so the search goes on to
        // the next CreationDate.
        if (v == std::string::npos || (cierre != std::string::npos && v > cierre)) continue;
        const size_t a = v + 7;
        const size_t z = texto.find('"', a);
        if (z == std::string::npos || z == a) continue;
        // The first non-empty value settles it: if it does not parse, `creacion` stays null and no
        // later tag is tried.
        if (auto e = _epoch(Valor(texto.substr(a, z - a)))) creacion = *e;
        break;
    }
    return Valor::mapa({{"creacion", creacion}});
}

// A null `tags` makes the file be probed, while an empty map counts as an answer and does not.
// Keys are lowercased first, so the lookups below hold whatever case the file uses.
Valor hora_por_metadatos(const Ruta& video_path, const Valor& tags) {
    const Valor dados = tags.es_nulo() ? _tags(video_path) : tags;
    Valor t = Valor::mapa();
    if (dados.es_mapa())
        for (const auto& [k, v] : dados.entradas()) t.poner(minusculas(k), v);
    std::optional<double> e = _epoch(t.obtener("com.apple.quicktime.creationdate"));
    // `creation_time` counts only beside the Android tag; without it the search falls through to
    // the sidecar.
    if (!e && t.contiene("com.android.version")) e = _epoch(t.obtener("creation_time"));
    if (e) return Valor::mapa({{"epoch", *e}, {"fuente", "red"}});
    const Valor sidecar = leer_xml_sony(video_path);
    const Valor c = sidecar.obtener("creacion");
    if (c.es_numero()) return Valor::mapa({{"epoch", c}, {"fuente", "zona"}});
    return Valor::mapa({{"epoch", Valor()}, {"fuente", Valor()}});
}

// A choice that names an existing camera wins, then the source of the hours, then the longest
// filmer. With no cameras both values are null.
std::pair<Valor, Valor> elegir_camara_hora(const Valor& camaras, const Valor& elegida) {
    if (!camaras.es_mapa() || camaras.vacio()) return {Valor(), Valor()};
    if (elegida.es_texto() && camaras.contiene(elegida.como_texto())) return {elegida, Valor("elegida")};
    // The longest filmer among `ids`; equal durations go to the smaller id in byte order (cam_10 before cam_2).
    const auto mas_filmo = [&](const std::vector<std::string>& ids) {
        const std::string* mejor = nullptr;
        double dur = 0.0;
        for (const auto& id : ids) {
            const double d = camaras[id]["duracion_s"].como_real();
            if (!mejor || d > dur || (d == dur && id < *mejor)) {
                mejor = &id;
                dur = d;
            }
        }
        // `ids` must not be empty, or `mejor` would be null here; both callers make sure of it.
        return Valor(*mejor);
    };
    // The order ranks the sources: one camera that qualifies for "red" is taken even if a "zona"
    // camera filmed longer.
    for (const char* tipo : {"red", "zona"}) {
        std::vector<std::string> califican;
        for (const auto& [id, c] : camaras.entradas()) {
            std::size_t conocidas = 0, iguales = 0;
            for (const auto& f : c["fuentes"].elementos()) {
                if (!f.verdad()) continue;  // clips without a metadata hour count neither way
                ++conocidas;
                if (f == Valor(tipo)) ++iguales;
            }
            // Half of the known hours is enough: red, red, zona and one unknown give 2 * 2 >= 3.
            // The check on `conocidas` keeps out a camera with no known hour, for which 0 >= 0
            // would hold.
            if (conocidas > 0 && 2 * iguales >= conocidas) califican.push_back(id);
        }
        if (!califican.empty()) return {mas_filmo(califican), Valor(tipo)};
    }
    return {mas_filmo(camaras.claves()), Valor("mas_filmo")};
}

}  // namespace vion::relojes
