// The connector's mailbox, the Premiere generation the timeline is for, and clips as the editor shows them.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "core/plataforma.h"
#include "export/sequencer.h"

namespace vion::sequencer {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

// A whole number written the way the version texts carry it: blanks around, an optional sign, digits (single
// underscores between them allowed).
std::optional<long long> entero_de_texto(std::string_view s) {
    constexpr std::string_view blancos = " \t\r\n\v\f";
    const std::size_t a = s.find_first_not_of(blancos);
    if (a == std::string_view::npos) return std::nullopt;
    // A non-blank character was found above, so the trimmed text has at least one character and
    // front() is valid.
    s = s.substr(a, s.find_last_not_of(blancos) - a + 1);
    bool negativo = false;
    if (s.front() == '+' || s.front() == '-') {
        negativo = s.front() == '-';
        s.remove_prefix(1);
    }
    // Checked after the sign is removed, so "-" and "-_5" are refused as well as "_5" and "5_".
    if (s.empty() || s.front() == '_' || s.back() == '_') return std::nullopt;
    long long n = 0;
    char previo = 0;
    for (char c : s) {
        if (c == '_') {
            if (previo == '_') return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            // Tests before multiplying, because signed overflow is undefined in C++. If n passes,
            // n * 10 plus the digit is at most the maximum. The value is built positive and
            // negated at the end, so the lowest long long is refused too.
            if (n > (std::numeric_limits<long long>::max() - (c - '0')) / 10) return std::nullopt;
            n = n * 10 + (c - '0');
        } else {
            return std::nullopt;
        }
        previo = c;
    }
    return negativo ? -n : n;
}

// The major version the plug-in left in the mailbox, or nothing for any failure on the way.
std::optional<long long> version_del_buzon(const std::optional<fs::path>& carpeta) {
    try {
        const fs::path buzon = carpeta ? *carpeta : _buzon_conector();
        const std::optional<Valor> etiquetas = herramientas::leer_json(buzon / "etiquetas.json");
        if (!etiquetas || !etiquetas->es_mapa()) return std::nullopt;
        const Valor version = etiquetas->obtener("version");
        // The version may be stored as text or as another JSON value; the latter is turned into
        // text first.
        const std::string texto = version.es_texto() ? version.como_texto() : herramientas::str(version);
        // Keeps what precedes the first dot: "26.3.1" gives 26. With no dot, find returns npos and
        // the whole text is parsed.
        return entero_de_texto(std::string_view(texto).substr(0, texto.find('.')));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The newest "Adobe Premiere Pro 20YY" folder in the application folders, as YY.
std::optional<long long> version_instalada(const std::vector<fs::path>& raices) {
    constexpr std::string_view prefijo = "Adobe Premiere Pro 20";
    std::optional<long long> mayor;
    for (const fs::path& raiz : raices) {
        std::error_code ec;
        // With the error_code forms, a root that does not exist or cannot be read is passed over
        // and the next one is tried.
        fs::directory_iterator it(raiz, ec), fin;
        for (; !ec && it != fin; it.increment(ec)) {
            const std::string nombre = it->path().filename().string();
            // Searching backwards from position 0 can match just at the start, so this is a prefix
            // test.
            if (nombre.rfind(prefijo, 0) != 0) continue;
            // The first "Pro 20" followed by two digits names the year.
            for (std::size_t p = nombre.find("Pro 20"); p != std::string::npos; p = nombre.find("Pro 20", p + 1)) {
                // Two characters must follow the six of "Pro 20". In "Adobe Premiere Pro 2025" the
                // match is at 15 and the digits at 21 and 22 give 25; a name ending in "Pro 20"
                // stops here.
                if (p + 8 > nombre.size()) break;
                const char d1 = nombre[p + 6], d2 = nombre[p + 7];
                if (d1 >= '0' && d1 <= '9' && d2 >= '0' && d2 <= '9') {
                    const long long v = (d1 - '0') * 10 + (d2 - '0');
                    if (!mayor || v > *mayor) mayor = v;
                    break;
                }
            }
        }
    }
    return mayor;
}

std::int64_t entero_de(const Valor& c, std::string_view clave, std::int64_t defecto) {
    const Valor* v = c.buscar(clave);
    return v ? v->entero_o(defecto) : defecto;
}

// The text begins with a line break and ends without one, so parameters can be appended one after
// another. The value arrives as text because scale is a real number and rotation an integer.
std::string parametro(std::string_view id, std::string_view nombre, const std::string& valor, std::int64_t minimo,
                      std::int64_t maximo) {
    const std::string i26 = "\n" + std::string(26, ' '), i28 = "\n" + std::string(28, ' ');
    return i26 + "<parameter authoringApp=\"PremierePro\">" + i28 + "<parameterid>" + std::string(id) +
           "</parameterid><name>" + std::string(nombre) + "</name>" + i28 + "<valuemin>" + std::to_string(minimo) +
           "</valuemin><valuemax>" + std::to_string(maximo) + "</valuemax><value>" + valor + "</value>" + i26 +
           "</parameter>";
}

}  // namespace

fs::path _buzon_conector() {
    // An environment variable set to an empty text counts as not set.
    const char* dir = std::getenv("VION_CONECTOR_DIR");
    // Absolute: the request names the XML copy by this folder's path, and its reader does not share our cwd.
    if (dir && *dir) return fs::absolute(fs::path(dir));
    return plataforma::carpeta_datos() / "Corvelle" / "conector";
}

// The mailbox answer takes precedence and the application folders are searched just when it gives
// none. Versions below 27 give "premiere26", so 25 does too; with no version found, 27 is assumed
// and the result is "premiere".
std::string editor_premiere(const std::optional<fs::path>& carpeta, const std::vector<fs::path>& raices) {
    std::optional<long long> mayor = version_del_buzon(carpeta);
    if (!mayor) mayor = version_instalada(raices);
    return mayor.value_or(27) < 27 ? "premiere26" : "premiere";
}

// Works out size and rotation for an editor that may not apply the file's rotation mark. If it
// does apply it, falta is 0 and the size stays. If not, the mark is subtracted from the rotation
// and a quarter turn swaps the sides: 1080x1920 with rotation 0 and mark 90 becomes 1920x1080 with
// rotation -90.
Visto como_lo_ve(std::int64_t ancho, std::int64_t alto, std::int64_t rotacion, std::int64_t marca,
                 std::string_view editor) {
    const std::int64_t falta = marcas_aplicadas(editor).aplica(std::abs(marca)) ? 0 : marca;
    // The remainder of a negative number is negative in C++, hence the added 360 and second
    // remainder. Together with the next line this brings the angle into the range above -180 up to
    // 180: -90 becomes 270 and then -90 again, while 180 stays.
    std::int64_t rot = ((rotacion - falta) % 360 + 360) % 360;
    if (rot > 180) rot -= 360;
    if (std::abs(falta) == 90) return {alto, ancho, rot};
    return {ancho, alto, rot};
}

// A clip without size or rotation is taken as 1920x1080 and unrotated. The rotation mark is read
// from m, the analysis metadata, not from the clip.
Valor _visto(const Valor& c, const Valor& m, std::string_view editor) {
    const Visto v = como_lo_ve(entero_de(c, "clip_width", 1920), entero_de(c, "clip_height", 1080),
                               entero_de(c, "video_rotation", 0), entero_de(m, "rot_flag", 0), editor);
    return Valor::mapa({{"clip_width", v.ancho}, {"clip_height", v.alto}, {"video_rotation", v.rotacion}});
}

// Returns one map per clip, in the same order, with size and rotation as the editor shows them. A
// clips value that is not a list gives an empty list.
Valor girar_para_premiere(const Valor& clips, const Valor& footage_analysis, std::string_view editor) {
    // The editor is detected once, before the loop, because detection may read the mailbox and
    // scan folders.
    const std::string ed = editor.empty() ? editor_premiere() : std::string(editor);
    Valor out = Valor::lista();
    if (!clips.es_lista()) return out;
    for (const Valor& c : clips.elementos()) {
        Valor meta = Valor::mapa();
        const Valor vf = c.obtener("video_file");
        if (vf.es_texto()) {
            const Valor md = footage_analysis.obtener(vf.como_texto()).obtener("metadata");
            if (md.es_mapa() && md.verdad()) meta = md;
        }
        Valor base = Valor::mapa();
        // The analysis size is used when both sides are set, and rotation comes along with them; a
        // half-known size would mix measured and default values.
        if (meta.obtener("width").verdad() && meta.obtener("height").verdad()) {
            base.poner("clip_width", meta.obtener("width"));
            base.poner("clip_height", meta.obtener("height"));
            base.poner("video_rotation", meta.obtener("video_rotation", Valor(0)));
        }
        // A key the entry has wins over the analysis, whatever its value.
        if (c.es_mapa())
            for (const auto& [k, v] : c.entradas()) base.poner(k, v);
        const Valor visto = _visto(base, meta, ed);
        // base served the calculation alone. The result starts from the clip itself, so analysis
        // values reach it through the three computed keys; an entry that is not a map yields a map
        // with just those keys.
        Valor copia = c.es_mapa() ? c.copia() : Valor::mapa();
        for (const auto& [k, v] : visto.entradas()) copia.poner(k, v);
        out.agregar(copia);
    }
    return out;
}

// Returns the Basic Motion filter that scales and rotates a clip, starting with a line break so it
// can be appended to an item.
std::string motion_block(std::int64_t rotation, std::int64_t clip_w, std::int64_t clip_h, std::int64_t seq_w,
                         std::int64_t seq_h, bool escalar) {
    const bool girado = std::abs(rotation) == 90;
    // The size as it stands after rotation: a quarter turn in either direction swaps the sides.
    const std::int64_t w = girado ? clip_h : clip_w;
    const std::int64_t h = girado ? clip_w : clip_h;
    // For a 1920x1080 clip turned 90 degrees in a 1920x1080 sequence, w is 1080 and h is 1920.
    // With escalar the factor is the larger of 1.7778 and 0.5625, so the frame is covered. Without
    // it, the turned clip gets 1080 / 1920 = 0.5625, which fits its height to the sequence.
    double factor = 1.0;
    if (escalar && w > 0 && h > 0)
        // Cover the whole frame; the overflow is cropped.
        factor = std::max(static_cast<double>(seq_w) / static_cast<double>(w),
                          static_cast<double>(seq_h) / static_cast<double>(h));
    else if (girado && clip_w > 0)
        factor = static_cast<double>(seq_h) / static_cast<double>(clip_w);
    // No filter is needed when nothing would change. The tolerance absorbs floating-point error in
    // the ratio. A 180 degree turn at factor 1 still gets a filter, with a scale of 100.
    if (rotation == 0 && std::fabs(factor - 1.0) < 1e-06) return "";
    auto linea = [](int sangria, std::string_view texto) { return "\n" + std::string(sangria, ' ') + std::string(texto); };
    std::string r = linea(20, "<filter>") + linea(22, "<effect>") +
                    linea(24, "<name>Basic Motion</name><effectid>basic</effectid>") +
                    linea(24, "<effectcategory>motion</effectcategory><effecttype>motion</effecttype>") +
                    linea(24, "<mediatype>video</mediatype>");
    // The scale is a percentage rounded to four decimals, so the factor 1.77777... is written as
    // 177.7778.
    r += parametro("scale", "Scale", herramientas::repr_real(herramientas::redondear(factor * 100, 4)), 0, 1000);
    if (rotation != 0) r += parametro("rotation", "Rotation", std::to_string(rotation), -8640, 8640);
    r += linea(22, "</effect>") + linea(20, "</filter>");
    return r;
}

}  // namespace vion::sequencer
