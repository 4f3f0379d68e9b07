// What ffprobe tells of a media file's own timecode, and the timecode arithmetic.
#include "export/lumaport.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <system_error>

#include "core/plataforma.h"
#include "export/lumaport/interno.h"
#include "core/numeros.h"

namespace vion::lumaport {

namespace fs = std::filesystem;

namespace {

std::string minusculas_ascii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A probe member as text: texts as they are, integers in decimal (a hand-made probe may give numbers).
std::string como_texto(const Valor* v) {
    if (v == nullptr) return "";
    if (v->es_texto()) return v->como_texto();
    if (v->es_entero()) return std::to_string(v->como_entero());
    return "";
}

// Gives null for a value that is not a map, so callers can walk a probe of unexpected shape and
// test just the pointer.
const Valor* miembro(const Valor& m, std::string_view k) { return m.es_mapa() ? m.buscar(k) : nullptr; }

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// bytes.fromhex: pairs of hexadecimal digits, blanks between pairs skipped; nothing on anything else.
std::optional<std::string> desde_hex(std::string_view t) {
    std::string out;
    std::size_t i = 0;
    while (i < t.size()) {
        if (std::isspace(static_cast<unsigned char>(t[i]))) {
            ++i;
            continue;
        }
        // A digit without a partner voids the whole text.
        if (i + 1 >= t.size()) return std::nullopt;
        const int a = hex(t[i]), b = hex(t[i + 1]);
        if (a < 0 || b < 0) return std::nullopt;
        // "4f" gives 4 * 16 + 15 = 79.
        out.push_back(static_cast<char>(a * 16 + b));
        i += 2;
    }
    return out;
}

std::string_view sin_blancos(std::string_view t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    return t;
}

}  // namespace

// A time-out, empty output, output that is not a JSON map and a system error all give an empty
// map, so callers meet missing members and not an exception. The last argument has to be the media
// path, since it is rewritten below.
Valor _ffprobe(const std::vector<std::string>& argumentos, double limite_s) {
    std::vector<std::string> orden = {herramientas::ruta("ffprobe"), "-v", "error"};
    std::vector<std::string> resto = argumentos;
    if (!resto.empty()) {
        const std::string ext = minusculas_ascii(fs::path(resto.back()).extension().string());
        // These containers describe their streams in headers, so probing is cut to a minimum;
        // other extensions keep ffprobe's defaults.
        if (ext == ".mp4" || ext == ".mov" || ext == ".m4v" || ext == ".wav")
            orden.insert(orden.end(), {"-probesize", "32", "-analyzeduration", "0"});
        std::error_code ec;
        const fs::path abs = fs::absolute(resto.back(), ec);
        // The file: prefix makes ffprobe take the rest as a path, so a name with a colon is not
        // read as a protocol. If no absolute path can be formed, the given one is used.
        resto.back() = "file:" + (ec ? resto.back() : abs.string());
    }
    orden.insert(orden.end(), {"-of", "json"});
    orden.insert(orden.end(), resto.begin(), resto.end());
    try {
        const plataforma::Resultado r = plataforma::ejecutar(orden, limite_s);
        if (r.agotado) return Valor::mapa();
        const std::string_view salida = sin_blancos(r.salida);
        if (salida.empty()) return Valor::mapa();
        Valor v = herramientas::json_leer(salida);
        return v.es_mapa() ? v : Valor::mapa();
    } catch (const std::system_error&) {
        return Valor::mapa();
    } catch (const herramientas::ErrorJson&) {
        return Valor::mapa();
    }
}

// Adds df_rtmd to the probe when a stream tagged rtmd carries a timecode: true or false when
// _df_rtmd can tell, null when it cannot. Just the first such stream is examined. _tc reads the
// key later and treats null like a missing key.
Valor _sonda(const std::string& ruta, double limite_s) {
    Valor p = _ffprobe({"-show_entries",
                        "format=duration:format_tags=timecode,time_reference:stream=index,codec_type,"
                        "codec_tag_string,sample_rate:stream_tags=timecode",
                        ruta},
                       limite_s);
    const Valor* streams = miembro(p, "streams");
    if (streams == nullptr || !streams->es_lista()) return p;
    for (const Valor& s : streams->elementos()) {
        if (como_texto(miembro(s, "codec_tag_string")) != "rtmd") continue;
        const Valor* tags = miembro(s, "tags");
        if (tags == nullptr || como_texto(miembro(*tags, "timecode")).empty()) continue;
        const std::optional<bool> df = _df_rtmd(ruta, s, limite_s);
        p.poner("df_rtmd", df ? Valor(*df) : Valor());
        break;
    }
    return p;
}

// Looks for the stream's own timecode inside its first packet and reads the drop-frame flag from
// the byte in front of it. No value means that the tag has another form, the packet gave no data,
// the dump was not hexadecimal or the timecode was not found.
std::optional<bool> _df_rtmd(const std::string& ruta, const Valor& stream, double limite_s) {
    static const std::regex forma(R"((\d+):(\d+):(\d+)[:;.,](\d+))");
    const Valor* tags = miembro(stream, "tags");
    const std::string tc = tags ? como_texto(miembro(*tags, "timecode")) : "";
    std::smatch m;
    const bool casa = std::regex_match(tc, m, forma);
    const Valor* indice = miembro(stream, "index");
    const std::string idx = como_texto(indice);
    // The interval %+#1 ends the reading after one packet, so a long recording is not read
    // through.
    const Valor r = _ffprobe({"-select_streams", idx, "-show_packets", "-show_data", "-read_intervals", "%+#1", ruta},
                             limite_s);
    Valor paquete = Valor::mapa();
    if (const Valor* ps = miembro(r, "packets"); ps && ps->es_lista() && !ps->elementos().empty())
        paquete = ps->elementos().front();
    const std::string data = como_texto(miembro(paquete, "data"));
    if (!casa || data.empty()) return std::nullopt;

    // The dump: "offset: hhhh hhhh ...  text" per line; the hexadecimal column ends at the first double blank.
    std::string hexa;
    std::size_t inicio = 0;
    while (inicio <= data.size()) {
        std::size_t fin = data.find('\n', inicio);
        if (fin == std::string::npos) fin = data.size();
        const std::string_view linea(data.data() + inicio, fin - inicio);
        if (const std::size_t dos = linea.find(':'); dos != std::string_view::npos) {
            // Trimming first keeps blanks after the colon from counting as the double one. The
            // line "00000000: 0102 0304  ...." leaves "0102 0304".
            std::string_view t = sin_blancos(linea.substr(dos + 1));
            if (const std::size_t par = t.find("  "); par != std::string_view::npos) t = t.substr(0, par);
            hexa += t;
        }
        inicio = fin + 1;
    }
    const std::optional<std::string> bytes = desde_hex(hexa);
    if (!bytes) return std::nullopt;

    const std::int64_t hh = std::stoll(m[1]), mm = std::stoll(m[2]), ss = std::stoll(m[3]), ff = std::stoll(m[4]);
    // Values of 100 or more have no one-byte BCD form: no answer.
    if (hh > 99 || mm > 99 || ss > 99) return std::nullopt;
    // Each decimal digit fills half a byte: 59 becomes 5 * 16 + 9 = 89, which is 0x59.
    auto bcd = [](std::int64_t v) { return static_cast<char>((v / 10) * 16 + v % 10); };
    // For 01:02:03:04 the bytes searched are 03 02 01. Frames stay out of the pattern because
    // their byte also carries flag bits and may hold a reduced count.
    const std::string patron = {bcd(ss), bcd(mm), bcd(hh)};
    std::optional<bool> respuesta;
    // The search starts at 1 so that there is a byte in front to read.
    for (std::size_t i = bytes->find(patron, 1); i != std::string::npos; i = bytes->find(patron, i + 1)) {
        const unsigned f = static_cast<unsigned char>((*bytes)[i - 1]);
        // The low six bits hold the frame number in BCD and bit 64 the drop-frame flag. A byte of
        // 0x64 gives v = 0x24, so frame 24, with the flag set.
        const unsigned v = f & 63u;
        if ((v & 15u) > 9u) continue;
        const std::int64_t cuadros = static_cast<std::int64_t>((v >> 4) * 10 + (v & 15u));
        // Two bits for the tens reach no further than 39, so a high frame number can only match as
        // its half or quarter: frame 50 is matched by 25 or 12. One flagged match is enough for
        // true.
        if (cuadros == ff || cuadros == ff / 2 || cuadros == ff / 4)
            respuesta = (respuesta && *respuesta) || (f & 64u) != 0;
    }
    return respuesta;
}

// Drop-frame skips tb / 15 labels at each minute not divisible by ten: 2 at 30, 4 at 60. So
// 01:00:00;00 at 30 gives 108000 - 2 * (60 - 6) = 107892.
std::int64_t _cuadros(std::int64_t hh, std::int64_t mm, std::int64_t ss, std::int64_t ff, std::int64_t tb, bool df) {
    const std::int64_t m = 60 * hh + mm;
    std::int64_t n = (60 * m + ss) * tb + ff;
    if (df) n -= (tb / 15) * (m - m / 10);
    return n;
}

// Takes the first non-empty timecode tag, the container's before the streams', and turns to
// time_reference only when there is none. A tag in another form ends the search with no value and
// does not fall back.
std::optional<Timecode> _tc(const Valor& sonda, std::int64_t tb, bool ntsc) {
    static const std::regex forma(R"((\d+):(\d+):(\d+)([:;.,])(\d+))");
    std::vector<const Valor*> conjuntos;
    if (const Valor* f = miembro(sonda, "format")) conjuntos.push_back(miembro(*f, "tags"));
    const Valor* streams = miembro(sonda, "streams");
    const bool hay_streams = streams && streams->es_lista();
    if (hay_streams)
        for (const Valor& s : streams->elementos()) conjuntos.push_back(miembro(s, "tags"));
    std::string t;
    for (const Valor* c : conjuntos) {
        if (c == nullptr) continue;
        t = como_texto(miembro(*c, "timecode"));
        if (!t.empty()) break;
    }
    if (!t.empty()) {
        std::smatch m;
        if (!std::regex_match(t, m, forma)) return std::nullopt;
        const std::int64_t hh = xml::a_entero(m[1].str()), mm = xml::a_entero(m[2].str());
        const std::int64_t ss = xml::a_entero(m[3].str()), ff = xml::a_entero(m[5].str());
        // A frame number the rate cannot hold, such as 29 at timebase 25, is refused.
        if (ff >= tb) return std::nullopt;
        const std::string sep = m[4].str();
        const Valor* rtmd = miembro(sonda, "df_rtmd");
        const bool rtmd_df = rtmd && rtmd->es_bool() && rtmd->como_bool();
        // Drop-frame belongs to the NTSC rates built on 30, so a semicolon at 24 or 25 is ignored.
        // Where the text has a colon, the flag from the rtmd packet can still decide.
        const bool df = ntsc && (tb == 30 || tb == 60 || tb == 120) && (sep == ";" || sep == "," || rtmd_df);
        Timecode r;
        // The separator is rewritten to agree with df: "01:00:00,00" becomes "01:00:00;00" when
        // drop-frame applies and "01:00:00:00" when it does not.
        r.texto = m[1].str() + ":" + m[2].str() + ":" + m[3].str() + (df ? ";" : ":") + m[5].str();
        r.cuadro = _cuadros(hh, mm, ss, ff, tb, df);
        r.df = df;
        return r;
    }
    std::int64_t sr = 0;
    if (hay_streams) {
        for (const Valor& s : streams->elementos()) {
            if (como_texto(miembro(s, "codec_type")) != "audio") continue;
            const std::string t_sr = como_texto(miembro(s, "sample_rate"));
            if (t_sr.empty()) continue;
            sr = xml::a_entero(t_sr);
            break;
        }
    }
    std::int64_t ref = 0;
    if (const Valor* f = miembro(sonda, "format"))
        if (const Valor* tags = miembro(*f, "tags")) {
            const std::string t_ref = como_texto(miembro(*tags, "time_reference"));
            if (!t_ref.empty()) ref = xml::a_entero(t_ref);
        }
    // time_reference counts samples since midnight. Zero is treated like no reference.
    if (ref == 0 || sr == 0) return std::nullopt;
    // Whole numbers in 128 bits keep the products exact, and the division rounds down. At 48000
    // Hz, 172800000 samples are 3600 s; at 30 NTSC that gives 107892 frames, written non-drop as
    // 00:59:56:12.
    const __int128 num = static_cast<__int128>(ref) * tb * (ntsc ? 1000 : 1);
    const __int128 den = static_cast<__int128>(sr) * (ntsc ? 1001 : 1);
    const std::int64_t n = static_cast<std::int64_t>(num / den);
    Timecode r;
    r.texto = herramientas::dos_cifras(n / (3600 * tb)) + ":" + herramientas::dos_cifras((n / (60 * tb)) % 60) + ":" +
              herramientas::dos_cifras((n / tb) % 60) + ":" + herramientas::dos_cifras(n % tb);
    r.cuadro = n;
    r.df = false;
    return r;
}

}  // namespace vion::lumaport
