// Manual clock offsets, calibration from calibration.json and the timestamp report.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "analysis/rushscan/interno.h"
#include "core/plataforma.h"

namespace vion::rushscan {
namespace {

namespace fs = std::filesystem;

// Python's int() of a field: blanks around, an optional sign, decimal digits.
double entero(std::string_view campo) {
    // Digits build up in a double, so a very long field loses precision instead of overflowing;
    // "08" gives 8, since leading zeros carry no meaning here.
    const std::string t = detail::recortar(campo);
    size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    // Rejects both an empty field and a lone sign: for "-", i is 1 and so is the length. It also
    // guarantees that t[0] exists in the return below.
    if (i == t.size()) throw std::invalid_argument("campo vacío en la posición");
    double v = 0.0;
    for (size_t k = i; k < t.size(); ++k) {
        if (t[k] < '0' || t[k] > '9') throw std::invalid_argument("campo no entero: '" + t + "'");
        v = v * 10.0 + (t[k] - '0');
    }
    return t[0] == '-' ? -v : v;
}

// Python's float() of a field.
double real(std::string_view campo) {
    const std::string t = detail::recortar(campo);
    // strtod would read hexadecimal such as "0x10", which Python's float() refuses, so any x is
    // turned away before the call.
    if (t.empty() || t.find_first_of("xX") != std::string::npos)
        throw std::invalid_argument("segundos no numéricos: '" + t + "'");
    char* fin = nullptr;
    const double v = std::strtod(t.c_str(), &fin);
    // strtod stops quietly at the first character it can't use; requiring it to reach the end
    // makes "12.5s" an error instead of 12.5.
    if (fin != t.c_str() + t.size()) throw std::invalid_argument("segundos no numéricos: '" + t + "'");
    return v;
}

std::string nombre_de(const std::string& clave) {
    fs::path p(clave);
    // A path ending in a separator has no filename part, so "a/b/" steps up to "a/b" and still
    // yields "b".
    if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
    return p.filename().string();
}

// The epoch seconds of a calibration's true time; exact with an offset, else in the machine's zone.
double hora_verdadera(const Valor& wall) {
    if (!wall.es_texto()) throw std::invalid_argument("wall_clock no es un texto");
    const auto f = leer_iso8601(wall.como_texto());
    if (!f) throw std::invalid_argument("wall_clock no es ISO 8601: '" + wall.como_texto() + "'");
    return f->offset_s ? instante(*f) : instante_local(f->local_us);
}

// Text passes through as it is and other values are rendered by str, so a record with an
// unexpected type can still be named in a message or used as a grouping key.
std::string texto_de(const Valor& v) { return v.es_texto() ? v.como_texto() : herramientas::str(v); }

}  // namespace

std::string con_signo(double x) {
    char buf[64];
    // to_chars ignores the locale, so the decimal mark is a point on every machine. 12.34 becomes
    // "+12.3" and 0 becomes "+0.0"; a negative number already brings its own sign.
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 1);
    std::string t(buf, r.ptr);
    if (t.empty() || t[0] != '-') t.insert(t.begin(), '+');
    return t;
}

// A positive offset means the camera's clock runs ahead, hence the subtraction: 1000 with an
// offset of 90 gives 910. A camera without an offset keeps its time unchanged.
double _apply_single_offset(double t, const std::string& camera_id, const Desfases& offsets) {
    auto it = offsets.find(camera_id);
    return it == offsets.end() ? t : t - it->second;
}

std::map<std::string, double> apply_cam_offsets(const std::map<std::string, double>& base_times,
                                                const std::map<std::string, std::string>& camera_id_map,
                                                const Desfases& offsets) {
    std::map<std::string, double> out;
    for (const auto& [ruta, t] : base_times) {
        auto it = camera_id_map.find(ruta);
        // A path missing from the camera map is treated as belonging to "cam_1", so it takes that
        // camera's offset if there is one.
        out[ruta] = _apply_single_offset(t, it == camera_id_map.end() ? "cam_1" : it->second, offsets);
    }
    return out;
}

// Splits at each colon and keeps empty fields, so "1::2" has three fields and fails later in
// entero, while "1:2:3:" has four and fails the count. "01:02:03.5" gives 3600 + 120 + 3.5 =
// 3723.5. Fields have no upper limit: "0:90:0" is 5400.
double _parse_hhmmss(std::string_view s) {
    std::vector<std::string_view> campos;
    size_t a = 0;
    for (;;) {
        size_t b = s.find(':', a);
        campos.push_back(s.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a));
        if (b == std::string_view::npos) break;
        a = b + 1;
    }
    if (campos.size() != 3)
        throw std::invalid_argument("clip_time debe ser HH:MM:SS: '" + std::string(s) + "'");
    return entero(campos[0]) * 3600.0 + entero(campos[1]) * 60.0 + real(campos[2]);
}

// Returns one offset per camera whose clip could be matched. A clip that isn't in the record, or
// has no raw time, costs only that camera a warning; malformed data throws, and then no offsets
// are returned at all.
Desfases load_calibration(const Ruta& cal_path, const Valor& footage_analysis) {
    const Valor cal = herramientas::json_leer(plataforma::leer_texto(cal_path));
    if (!cal.es_mapa()) throw std::invalid_argument("calibration.json: se esperaba un objeto");
    Desfases out;
    for (const auto& [cam, entrada] : cal.entradas()) {
        if (!entrada.es_mapa()) throw std::invalid_argument("calibration.json: '" + cam + "' no es un objeto");
        if (!entrada.contiene("clip")) throw std::invalid_argument("calibration.json: '" + cam + "' sin 'clip'");
        const Valor clip = entrada["clip"];
        // A clip of the named camera first: cameras often share names like C0001.MP4.
        const Valor* fila = nullptr;
        if (clip.es_texto() && footage_analysis.es_mapa()) {
            // The first pass accepts a matching file name only from the camera being calibrated;
            // the second, run only if that found nothing, takes the first entry with the name
            // whatever its camera.
            for (int pasada = 0; pasada < 2 && !fila; ++pasada) {
                for (const auto& [clave, e] : footage_analysis.entradas()) {
                    if (nombre_de(clave) != clip.como_texto()) continue;
                    if (pasada == 0 && !(e.es_mapa() && e.obtener("camera_id") == Valor(cam))) continue;
                    fila = &e;
                    break;
                }
            }
        }
        const std::string nombre = texto_de(clip);
        if (!fila) {
            tprint("[calibration] Warning: '" + nombre + "' not found — run analysis first");
            continue;
        }
        // The raw time is the clock reading before any offset. Starting from the corrected time
        // would measure only what remains after the previous correction.
        const Valor raw = fila->obtener("recording_start_time_raw");
        if (raw.es_nulo()) {
            tprint("[calibration] Warning: no raw timestamp for '" + nombre + "' — run --force-rescan");
            continue;
        }
        if (!raw.es_numero()) throw std::invalid_argument("recording_start_time_raw no es un número");
        // These fields are checked only once the clip has been found with a raw time, so an
        // incomplete calibration for an absent clip ends in the warning above, not an exception.
        if (!entrada.contiene("clip_time") || !entrada["clip_time"].es_texto())
            throw std::invalid_argument("calibration.json: '" + cam + "' sin 'clip_time'");
        if (!entrada.contiene("wall_clock"))
            throw std::invalid_argument("calibration.json: '" + cam + "' sin 'wall_clock'");
        // Clock reading at the chosen moment minus the true time of that moment. With raw 1000,
        // clip_time 00:00:10 and a true time of 980, the offset is 1010 - 980 = +30, which
        // _apply_single_offset later subtracts.
        const double desfase = (raw.como_real() + _parse_hhmmss(entrada["clip_time"].como_texto())) -
                               hora_verdadera(entrada["wall_clock"]);
        tprint("[calibration] " + cam + ": " + con_signo(desfase) + "s (" +
               (desfase > 0 ? "adelantado" : "atrasado") + ")");
        out[cam] = desfase;
    }
    return out;
}

// One pass over the videos gathers totals per camera, and in verbose mode prints a line per clip
// as it goes, so those lines come before the table. A record without videos prints nothing.
void _print_timestamp_diagnostics(const Valor& footage_analysis, bool verbose,
                                  const std::map<std::string, std::string>& nombres, const std::string& interfaz) {
    auto nombre = [&](const std::string& id) {
        const auto it = nombres.find(id);
        return it == nombres.end() || it->second.empty() ? id : it->second;
    };
    struct Camara {
        int clips = 0;
        std::vector<std::pair<std::string, int>> fuentes;  // in order of first appearance
        std::int64_t avisos = 0;
    };
    std::map<std::string, Camara> camaras;  // UTF-8 byte order is code-point order
    bool alguno = false;
    if (footage_analysis.es_mapa()) {
        for (const auto& [clave, e] : footage_analysis.entradas()) {
            if (!e.es_mapa() || e.obtener("type") != Valor("video")) continue;
            alguno = true;
            const std::string cam = texto_de(e.obtener("camera_id", "cam_0"));
            const std::string fuente = texto_de(e.obtener("time_source", "unknown"));
            // Grouping is by camera id, not by shown name, so two cameras given the same name keep
            // separate rows.
            Camara& c = camaras[cam];
            ++c.clips;
            bool visto = false;
            for (auto& [f, n] : c.fuentes)
                if (f == fuente) {
                    ++n;
                    visto = true;
                }
            if (!visto) c.fuentes.emplace_back(fuente, 1);
            c.avisos += static_cast<std::int64_t>(e.obtener("time_warnings", Valor::lista()).tamano());
            if (verbose)
                tprint("  " + detail::a_la_izquierda(nombre_de(clave), 30) + " " + nombre(cam) + "  " +
                       detail::a_la_izquierda(fuente, 28) + "  offset=" +
                       con_signo(e.obtener("time_offset_applied", 0.0).numero_o(0.0)) + "s");
        }
    }
    if (!alguno) return;
    tprint("");
    tprint("[timestamp sources]");
    // The cameras in the order of their names; the first column as wide as the longest, so the others stay in line.
    std::vector<std::pair<std::string, const Camara*>> filas;
    size_t ancho = 10;
    for (const auto& [cam, c] : camaras) {
        // The pointers into camaras stay valid because nothing is inserted into the map after this
        // point.
        filas.emplace_back(nombre(cam), &c);
        ancho = std::max(ancho, detail::caracteres(filas.back().first));
    }
    // Stable, so cameras with equal names stay in the id order the map gave them.
    std::stable_sort(filas.begin(), filas.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    tprint(detail::a_la_izquierda("Cámara", ancho) + " " + detail::a_la_derecha("Clips", 6) + "  " +
           detail::a_la_izquierda("Fuente", 35) + " " + detail::a_la_derecha("Warns", 6));
    tprint(std::string(52 + ancho, '-'));
    bool con_avisos = false;
    for (const auto& [cam, pc] : filas) {
        const Camara& c = *pc;
        std::string fuentes;
        for (const auto& [f, n] : c.fuentes) {
            if (!fuentes.empty()) fuentes += " / ";
            // A lone source needs no count, as the Clips column already shows it; mixed sources
            // read like "a×3 / b×1".
            fuentes += c.fuentes.size() == 1 ? f : f + "×" + std::to_string(n);
        }
        const std::string avisos = c.avisos == 0 ? "0" : std::to_string(c.avisos) + " ⚠";
        if (c.avisos > 0) con_avisos = true;
        tprint(detail::a_la_izquierda(cam, ancho) + " " + detail::a_la_derecha(std::to_string(c.clips), 6) + "  " +
               detail::a_la_izquierda(fuentes, 35) + " " + detail::a_la_derecha(avisos, 6));
    }
    // What the user can do about it: the clocks are set on the workbench or with vion reloj.
    if (con_avisos)
        tprint(interfaz == "en"
                   ? "  ⚠ Recording times without a time zone: the chronological order may be wrong. Set the clocks "
                     "in the workbench's Camera clocks panel, or with vion reloj (--camara N --corr SECONDS)."
                   : "  ⚠ Horas de grabación sin zona horaria: el orden cronológico puede estar mal. Corrige los "
                     "relojes en el panel Relojes de cámara de la mesa de trabajo, o con vion reloj (--camara N "
                     "--corr SEGUNDOS).");
}

// Rewrites the corrected times in place and returns how many entries it wrote. Each is computed
// from the raw time, so repeated calls don't accumulate: raw 1000 with offset 30 gives 970, and
// changing the offset to 50 gives 950, not 920.
std::int64_t detail::reaplicar_desfases(Valor& footage_analysis, const Desfases& desfases, bool solo_cambios) {
    std::int64_t n = 0;
    for (auto& [k, e] : footage_analysis.entradas()) {
        if (!e.es_mapa()) continue;
        const Valor raw = e.obtener("recording_start_time_raw");
        if (raw.es_nulo()) continue;
        auto it = desfases.find(e.obtener("camera_id", "cam_0").texto_o("cam_0"));
        // A camera with no offset counts as zero, so dropping its offset brings its clips back to
        // their raw time.
        const double off = it == desfases.end() ? 0.0 : it->second;
        // An entry with no applied offset recorded compares as 0.0, so with solo_cambios and a
        // zero offset it is left untouched and uncounted.
        if (solo_cambios && e.obtener("time_offset_applied", 0.0).numero_o(0.0) == off) continue;
        e.poner("recording_start_time", raw.numero_o(0.0) - off);
        e.poner("time_offset_applied", off);
        ++n;
    }
    return n;
}

}  // namespace vion::rushscan
