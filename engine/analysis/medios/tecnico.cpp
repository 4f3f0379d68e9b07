// The technical record of a video, the light-video rule and the file key.
#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <system_error>

#include "analysis/sellos.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "analysis/medios.h"
#include "analysis/medios/interno.h"

namespace vion::medios {

namespace fs = std::filesystem;

using herramientas::mayusculas;

namespace {

// A JSON number, or a text holding a decimal number, as a double; nothing otherwise.
std::optional<double> numero(const Valor& v) {
    // Callers rely on one reader for both forms, so the number 48000 and the text "48000" give the
    // same value.
    if (v.es_numero()) return v.como_real();
    if (!v.es_texto()) return std::nullopt;
    // Trailing blanks have to go because the check after strtod wants the number to end exactly
    // where the text ends.
    std::string s = v.como_texto();
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    // Empty or all-blank text is no number, which keeps it distinct from a real zero.
    if (i == s.size()) return std::nullopt;
    const char* ini = s.c_str() + i;
    char* fin = nullptr;
    double d = std::strtod(ini, &fin);
    // The whole text must be used up: "29.97" passes, while "30 fps" stops at the blank and gives
    // nothing instead of 30.
    if (fin == ini || *fin != '\0') return std::nullopt;
    return d;
}
// Gives the first stream of that type in file order, as a copy. Without one the result is a null
// value, not an empty map, so callers test es_mapa() before reading fields.
Valor primero(const Valor& streams, std::string_view tipo) {
    if (streams.es_lista())
        for (const auto& s : streams.elementos())
            if (s.es_mapa() && s.obtener("codec_type") == Valor(std::string(tipo))) return s;
    return Valor();
}

std::string texto_de(const Valor& v) { return v.es_texto() ? v.como_texto() : std::string(); }

// The map `m` with every key lower-cased (values unchanged).
Valor minusculas_de(const Valor& m) {
    Valor r = Valor::mapa();
    if (m.es_mapa())
        for (const auto& [k, v] : m.entradas()) r.poner(herramientas::minusculas(k), v);
    return r;
}

}  // namespace

// A missing or unreadable field becomes 0.0, so a caller cannot tell it from a true zero.
double _f(const Valor& v) { return numero(v).value_or(0.0); }

std::int64_t _n(const Valor& v) {
    auto d = numero(v);
    // strtod also reads "inf" and "nan", and converting those to an integer is undefined, so they
    // count as 0 like a missing field.
    if (!d || !std::isfinite(*d)) return 0;
    return static_cast<std::int64_t>(std::trunc(*d));
}

// The turn in degrees with the sign the file gives: 270 and -90 are not folded together. The
// "rotate" tag wins over the side data, and a zero counts as absent, so a tag of "0" still lets a
// later non-zero rotation through.
int _giro(const Valor& stream) {
    if (auto r = _n(stream.obtener("tags").obtener("rotate")); r != 0) return static_cast<int>(r);
    Valor lista = stream.obtener("side_data_list");
    if (lista.es_lista())
        for (const auto& sd : lista.elementos())
            if (auto r = _n(sd.obtener("rotation")); r != 0) return static_cast<int>(r);
    return 0;
}

// Unlike tec, which answers nothing for a file that does not open, this throws and leaves the
// failure to the caller.
Valor _sonda(const std::string& ruta) {
    const auto s = sondear(ruta);
    if (!s->abierta) throw std::runtime_error("no se pudo sondear " + ruta);
    return s->doc;
}

// With no video stream this gives an empty map, so the result is always a map.
Valor _video_de(const Valor& doc) {
    Valor v = primero(doc.obtener("streams"), "video");
    return v.es_mapa() ? v : Valor::mapa();
}

// Seconds from the container's start to the first video picture; a missing start time counts as 0.
// A stream starting at 0.083 in a container starting at 0 gives 0.083, which liviano turns down.
double _inicio_video(const Valor& doc) {
    Valor formato = doc.obtener("format");
    return _f(_video_de(doc).obtener("start_time")) - _f(formato.obtener("start_time"));
}

// Takes the UTC offset from the very end of a date text and writes it with a colon:
// "T10:00:00-0500" and "T10:00:00-05:00" both give "-05:00". A date ending in "Z" or without an
// offset gives nothing.
std::optional<std::string> _tz(const Valor& texto) {
    static const std::regex re(R"(([+-])(\d\d):?(\d\d)$)");
    const std::string t = texto_de(texto);
    std::smatch m;
    if (!std::regex_search(t, m, re)) return std::nullopt;
    return m[1].str() + m[2].str() + ":" + m[3].str();
}

Valor _celular(const Valor& tags) {
    // Keys are compared in lower case, so the names asked for below must be written in lower case
    // too.
    const Valor t = minusculas_de(tags);
    auto dos = [&](const char* a, const char* b) {
        return std::pair{texto_de(t.obtener(a)), texto_de(t.obtener(b))};
    };
    auto [marca, modelo] = dos("com.apple.quicktime.make", "com.apple.quicktime.model");
    // The Android pair is read only when both Apple tags are empty, so make and model never come
    // from different families.
    if (marca.empty() && modelo.empty()) std::tie(marca, modelo) = dos("com.android.manufacturer", "com.android.model");
    // The empty map means "no phone": merged in tec, it changes no field.
    if (marca.empty() && modelo.empty()) return Valor::mapa();
    std::string nombre = marca;
    // The space goes in only between two parts: a model without a make does not start with a
    // blank.
    if (!modelo.empty()) nombre += (nombre.empty() ? "" : " ") + modelo;
    const auto tz = _tz(t.obtener("com.apple.quicktime.creationdate"));
    // These keys overwrite the defaults of the same name in tec's record, so they must match them.
    // A null "tz" means the zone is unknown.
    return Valor::mapa({{"modelo", nombre}, {"hora_red", true}, {"tz", tz ? Valor(*tz) : Valor()}});
}

Valor _sony(const std::string& ruta) {
    const fs::path v(ruta);
    // The sidecar lies in the video's own folder under its stem: C0001.MP4 looks for C0001M01.XML.
    // Without it the empty map leaves the record as it was.
    const fs::path xml = v.parent_path() / (v.stem().string() + "M01.XML");
    std::string texto;
    {
        std::ifstream in(xml, std::ios::binary);
        if (!in) return Valor::mapa();
        std::ostringstream o;
        o << in.rdbuf();
        if (in.bad()) return Valor::mapa();
        // Bytes that do not decode are dropped: the patterns are ASCII.
        texto = plataforma::utf8_con_reemplazo(o.str());
    }
    // Gives the first capture group of the first match, so each pattern below needs exactly the
    // wanted value in group 1.
    auto buscar = [&](const std::regex& re) -> std::optional<std::string> {
        std::smatch m;
        if (!std::regex_search(texto, m, re)) return std::nullopt;
        return m[1].str();
    };
    static const std::regex re_modelo(R"re(modelName="([^"]+)")re");
    static const std::regex re_captura(R"re(captureFps="([\d.]+)p?")re");
    static const std::regex re_formato(R"re(formatFps="([\d.]+)p?")re");
    static const std::regex re_fecha(R"re(<CreationDate[^>]*value="([^"]+)")re");
    Valor r = Valor::mapa();
    if (auto codigo = buscar(re_modelo)) {
        // A code that MODELOS does not list keeps this plain name; a listed one takes the table's
        // name.
        std::string nombre = "Sony " + *codigo;
        for (const auto& [c, n] : MODELOS)
            if (c == *codigo) nombre = std::string(n);
        r.poner("modelo", nombre);
    }
    const auto captura = buscar(re_captura), formato = buscar(re_formato);
    if (captura && formato) {
        auto a = herramientas::a_real(*captura), b = herramientas::a_real(*formato);
        // The pattern also lets through texts such as "1.2.3", which are no number. The exception
        // reaches tec's catch, so the whole record then comes back as nothing.
        if (!a || !b) throw std::invalid_argument("cuadros por segundo ilegibles en " + xml.string());
        // Slow motion means capturing at more than 1.5 times the playback rate: 120 over 25 stores
        // 4.8, while 30 over 25 is 1.2 and stores nothing. The zero test comes first to keep the
        // division defined.
        if (*b != 0.0 && *a > 1.5 * *b) r.poner("lenta", herramientas::redondear(*a / *b, 1));
    }
    if (auto fecha = buscar(re_fecha)) {
        const auto tz = _tz(Valor(*fecha));
        // Written even when the date has no offset; the null then replaces a zone found in the
        // phone tags.
        r.poner("tz", tz ? Valor(*tz) : Valor());
    }
    return r;
}

// Reads a rate written as a fraction: "30000/1001" gives about 29.97 and a bare "25" is divided by
// 1. Unreadable text and a zero denominator, as in "0/0", give 0, which tec takes as unknown.
double _fr(const Valor& texto) {
    std::string t = texto.es_texto() ? texto.como_texto() : "";
    if (t.empty()) t = "0/1";
    auto barra = t.find('/');
    std::string num = t.substr(0, barra);
    std::string den = barra == std::string::npos ? "" : t.substr(barra + 1);
    auto n = numero(Valor(num));
    std::optional<double> d = den.empty() ? std::optional<double>(1.0) : numero(Valor(den));
    if (!n || !d) return 0.0;
    if (*d == 0.0) return 0.0;
    return *n / *d;
}

// Builds the record from one probe. Nothing comes back when the file does not open, has no video
// stream or lacks a numeric size, or when any step throws a standard exception.
std::optional<Valor> tec(const std::string& ruta) {
    try {
        const auto sonda = sondear(ruta);
        if (!sonda->abierta) return std::nullopt;
        const Valor& doc = sonda->doc;
        Valor streams = doc.obtener("streams");
        Valor formato = doc.obtener("format");
        if (!formato.es_mapa()) formato = Valor::mapa();
        Valor video = primero(streams, "video");
        if (!video.es_mapa()) return std::nullopt;
        Valor audio = primero(streams, "audio");
        const int rot = _giro(video);
        const Valor& ancho = video["width"];
        const Valor& alto = video["height"];
        if (!ancho.es_numero() || !alto.es_numero()) return std::nullopt;
        // A quarter turn swaps the sides, so "w" and "h" are those of the upright picture: 1920 x
        // 1080 with a turn of -90 is recorded as 1080 x 1920.
        const bool de_lado = std::abs(rot) == 90 || std::abs(rot) == 270;
        const std::int64_t w = (de_lado ? alto : ancho).como_entero();
        const std::int64_t h = (de_lado ? ancho : alto).como_entero();
        const double nominal = _fr(video.obtener("r_frame_rate"));
        const double promedio = _fr(video.obtener("avg_frame_rate"));
        const std::string pix = video.obtener("pix_fmt").texto_o("");
        std::string codec = video.obtener("codec_name").texto_o("");
        if (codec == "h264") codec = "H.264";
        else if (codec == "hevc") codec = "H.265";
        else if (codec == "prores") codec = "ProRes";
        else codec = mayusculas(codec);
        const int bits = pix.find("10") != std::string::npos ? 10 : pix.find("12") != std::string::npos ? 12 : 8;
        std::string cont;
        const auto nombre = std::filesystem::path(ruta).filename().string();
        if (auto p = nombre.rfind('.'); p != std::string::npos) cont = mayusculas(nombre.substr(p + 1));
        std::string resumen = "Sin audio";
        // Zero channels means there is no audio stream; a stream that does not tell its channel
        // count gets null instead.
        Valor canales = Valor(std::int64_t{0});
        if (audio.es_mapa()) {
            std::vector<std::string> partes;
            std::string c = mayusculas(audio.obtener("codec_name").texto_o(""));
            if (!c.empty()) partes.push_back(c);
            partes.push_back(std::to_string(_n(audio.obtener("sample_rate")) / 1000) + " kHz");
            const auto ch = _n(audio.obtener("channels"));
            if (ch != 0) partes.push_back(std::to_string(ch) + " can.");
            resumen.clear();
            // Joins the parts with a middle dot in UTF-8, for example "AAC · 48 kHz · 2 can.".
            for (std::size_t i = 0; i < partes.size(); ++i) resumen += (i ? " \xc2\xb7 " : "") + partes[i];
            canales = ch != 0 ? Valor(ch) : Valor();
        }
        // The average rate is preferred, and the nominal one stands in when the average is
        // unknown.
        const double fps = promedio != 0.0 ? promedio : nominal;
        // When the probe worked out a content length, it replaces the header's duration, and the
        // record is marked "incompleto" further down.
        const Valor dur = sonda->contenido_s ? Valor(herramientas::redondear(*sonda->contenido_s, 3))
                                             : Valor(_f(formato.obtener("duration")));
        // The rate counts as variable when the two differ by more than 2 %: 30 against 29 does
        // (3.3 %), 30 against 29.97 does not. With either one unknown the answer is false.
        const bool vfr = nominal != 0.0 && promedio != 0.0 && std::abs(nominal - promedio) / nominal > 0.02;
        Valor r = Valor::mapa({
            {"dur", dur},
            {"fps", fps != 0.0 ? Valor(herramientas::redondear(fps, 3)) : Valor(std::int64_t{0})},
            {"vfr", vfr},
            {"w", w},
            {"h", h},
            {"codec", codec},
            {"perfil", video.obtener("profile").texto_o("")},
            {"bits", bits},
            {"mbps", herramientas::redondear(static_cast<double>(_n(formato.obtener("bit_rate"))) / 1e6)},
            {"mb", herramientas::redondear(static_cast<double>(_n(formato.obtener("size"))) / 1e6)},
            {"cont", cont},
            {"audio", resumen},
            {"canales", canales},
            {"modelo", Valor()},
            {"lenta", Valor()},
            {"tz", Valor()},
            {"hora_red", false},
            {"pix", pix},
            {"rot", rot},
            {"ini", _inicio_video(doc)},
        });
        // Phone tags: the container's, with the video stream's over them; then the Sony sidecar over both.
        Valor tags = Valor::mapa();
        if (Valor t = formato.obtener("tags"); t.es_mapa()) tags.actualizar(t);
        if (Valor t = video.obtener("tags"); t.es_mapa()) tags.actualizar(t);
        for (const Valor& parte : {_celular(tags), _sony(ruta)})
            for (const auto& [k, v] : parte.entradas()) r.poner(k, v);
        if (sonda->contenido_s) r.poner("incompleto", true);
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Every test must pass, and a field that is missing or of the wrong type fails its test, so an
// incomplete record is never taken as light.
bool liviano(const std::optional<Valor>& t, int giro) {
    if (!config::proxy_liviano()) return false;
    if (!t || !t->es_mapa() || t->vacio()) return false;
    const Valor& r = *t;
    auto num = [&](const char* k) -> std::optional<double> {
        const Valor* v = r.buscar(k);
        if (!v || !v->es_numero()) return std::nullopt;
        return v->como_real();
    };
    if (r.obtener("codec") != Valor("H.264")) return false;
    if (auto b = num("bits"); !b || *b != 8) return false;
    const Valor pix = r.obtener("pix");
    if (pix != Valor("yuv420p") && pix != Valor("yuvj420p")) return false;
    auto w = num("w"), h = num("h");
    // Compares the short and the long side, so upright and lying pictures are treated alike: 1080
    // x 1920 passes, 1200 x 1200 does not.
    if (!w || !h || std::min(*w, *h) > 1080 || std::max(*w, *h) > 1920) return false;
    // Written as a negated range so that NaN fails too; exactly 60 passes, and tec's 0 for an
    // unknown rate fails.
    if (auto f = num("fps"); !f || !(*f > 0 && *f <= 60)) return false;
    if (const Valor* v = r.buscar("vfr"); !v || !v->es_bool() || v->como_bool()) return false;
    if (auto m = num("mbps"); !m || *m > 60) return false;
    // `giro` is the turn the caller asks for, while "rot" below is the one the file carries; both
    // have to be zero.
    if (giro != 0) return false;
    if (auto rot = num("rot"); !rot || *rot != 0) return false;
    if (auto ini = num("ini"); !ini || std::abs(*ini) > 0.001) return false;
    return true;
}

// The key changes with the path, size, modification time or turn, so an edited file gets a new
// one. The path is used as spelled: a relative and an absolute name of one file give different
// keys.
std::string clave(const std::string& ruta, int giro) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0)
        throw std::filesystem::filesystem_error("no se puede examinar", std::filesystem::path(ruta),
                                                std::error_code(errno, std::generic_category()));
    const long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    // The bars keep neighbouring numbers apart; without them size 12 with time 3 would read like
    // size 1 with time 23.
    const std::string texto = ruta + "|" + std::to_string(static_cast<long long>(st.st_size)) + "|" +
                              std::to_string(ns) + "|" + std::to_string(giro);
    // Sixteen hex digits keep 64 bits of the hash.
    return sellos::sha1_hex(texto).substr(0, 16);
}

}  // namespace vion::medios
