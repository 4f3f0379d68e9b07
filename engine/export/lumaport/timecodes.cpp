// Source timecodes written into the Resolve copy, and starts of their own for audio that has none: Resolve links a
// clip to its file by timecode, reads a file without one as starting at 00:00:00:00, and may link a clip to the
// wrong one of several files that all start there.
#include <algorithm>
#include <system_error>

#include "core/pool.h"
#include "export/lumaport/interno.h"
#include "core/numeros.h"

namespace vion::lumaport {

namespace fs = std::filesystem;

namespace {

bool es_ntsc(Nodo f) { return herramientas::mayusculas(xml::texto(f, "rate/ntsc").value_or("")) == "TRUE"; }

bool tiene_hijo(Nodo n, const char* tag) { return static_cast<bool>(n.child(tag)); }

}  // namespace

// A file element can also be a bare reference by id; having a path is what marks the full
// description.
bool es_definicion(Nodo f) { return tiene_hijo(f, "pathurl"); }

std::string ruta_de(Nodo f) { return _ruta(xml::texto(f, "pathurl").value_or("")); }

// Fills in timecodes from the media for definitions that lack one, and returns the probes by path.
// A file whose probe yields none is left as it was, for _inicios_propios to consider.
std::map<std::string, Valor> _timecodes(Nodo raiz) {
    std::vector<Nodo> archivos;
    for (Nodo f : xml::todos(raiz, "file"))
        if (es_definicion(f) && !tiene_hijo(f, "timecode")) archivos.push_back(f);
    std::vector<std::string> rutas;
    for (Nodo f : archivos) rutas.push_back(ruta_de(f));
    // Several definitions may share a path; sorting and dropping repeats gives one probe per path.
    std::sort(rutas.begin(), rutas.end());
    rutas.erase(std::unique(rutas.begin(), rutas.end()), rutas.end());

    // Only the probes run in parallel; the tree is touched on this thread once they have all finished.
    pool::Opciones op;
    op.trabajadores = 8;
    op.detener = [] { return false; };
    const std::vector<Valor> probadas = pool::mapear(rutas, [](const std::string& r) { return _sonda(r); }, op);
    std::map<std::string, Valor> sondas;
    for (std::size_t i = 0; i < rutas.size(); ++i) sondas.emplace(rutas[i], probadas[i]);

    for (Nodo f : archivos) {
        const std::int64_t tb = xml::entero(f, "rate/timebase");
        if (tb == 0) continue;
        const std::optional<Timecode> tc = _tc(sondas.at(ruta_de(f)), tb, es_ntsc(f));
        if (tc) _poner_tc(f, *tc);
    }
    return sondas;
}

// Goes in front of media, or at the end when there is no media. It does not look for an existing
// timecode, so callers pass just files without one. The file's rate is copied in because the frame
// number counts at that rate.
void _poner_tc(Nodo f, const Timecode& tc) {
    Nodo tcn = xml::nuevo(f, f.child("media"), "timecode");
    if (Nodo rate = f.child("rate")) xml::copiar_antes(tcn, Nodo(), rate);
    xml::nuevo(tcn, Nodo(), "string", tc.texto);
    xml::nuevo(tcn, Nodo(), "frame", std::to_string(tc.cuadro));
    xml::nuevo(tcn, Nodo(), "displayformat", tc.df ? "DF" : "NDF");
}

// Seconds let files of different rates be compared: frame 107892 at 30 NTSC is about 3599.996 s. A
// missing timecode reads as 0, so such a file spans from 0 to its duration.
std::optional<std::pair<double, double>> _segundos(Nodo f) {
    const std::int64_t tb = xml::entero(f, "rate/timebase");
    if (tb == 0) return std::nullopt;
    const double fps = es_ntsc(f) ? static_cast<double>(tb) * 1000.0 / 1001.0 : static_cast<double>(tb);
    const double inicio = static_cast<double>(xml::entero(f, "timecode/frame")) / fps;
    return std::make_pair(inicio, inicio + static_cast<double>(xml::entero(f, "duration")) / fps);
}

// Gives audio without a timecode a start clear of the spans in ocupado, writes it into the tree
// and returns it by path. Each start given joins ocupado, so the next file avoids it too.
std::map<std::string, std::string> _inicios_propios(Nodo raiz, bool df) {
    std::vector<Nodo> archivos;
    for (Nodo f : xml::todos(raiz, "file"))
        if (es_definicion(f)) archivos.push_back(f);
    std::map<std::string, std::vector<Nodo>> sin;
    for (Nodo f : archivos) {
        if (tiene_hijo(f, "timecode") || xml::en(f, "media/video")) continue;
        const std::string r = ruta_de(f);
        std::error_code ec;
        if (!fs::exists(r, ec)) continue;
        sin[r].push_back(f);
    }
    std::vector<std::pair<double, double>> ocupado;
    for (Nodo f : archivos) {
        // Files about to get a start must not block their own places; the rest do, including those
        // that have no timecode and count from 0.
        if (sin.count(ruta_de(f))) continue;
        if (auto x = _segundos(f)) ocupado.push_back(*x);
    }
    std::map<std::string, std::string> inicios;
    for (const auto& [ruta, defs] : sin) {
        const Nodo primera = defs.front();
        const auto x = _segundos(primera);
        if (!x) continue;
        const double dur = x->second;
        const std::int64_t tb = xml::entero(primera, "rate/timebase");
        const bool d = df && es_ntsc(primera) && (tb == 30 || tb == 60);
        std::optional<std::int64_t> ini;
        // Candidates lie ten minutes apart, from 01:00:00 (k = 6, 3600 s) to 23:50:00 (k = 143,
        // 85800 s). Drop-frame skips no labels at those minutes, so frame 00 exists there. With
        // 3600 to 4500 s taken, 01:00:00 and 01:10:00 clash and 01:20:00 is tried next.
        for (std::int64_t k = 6; k <= 143 && !ini; ++k) {
            const double c = static_cast<double>(k * 600);
            // The file has to end before midnight, where timecode starts again from zero.
            if (c + dur + MARGEN > 86400.0) continue;
            bool libre = true;
            for (const auto& [a, b] : ocupado)
                if (!(c + dur + MARGEN <= a || c >= b + MARGEN)) {
                    libre = false;
                    break;
                }
            if (libre) ini = k * 600;
        }
        // With no free place the file stays without a timecode and out of the result.
        if (!ini) continue;
        const std::int64_t hh = *ini / 3600, mm = (*ini / 60) % 60;
        Timecode tc;
        tc.texto = herramientas::dos_cifras(hh) + ":" + herramientas::dos_cifras(mm) + ":00" + (d ? ";" : ":") + "00";
        tc.cuadro = _cuadros(hh, mm, 0, 0, tb, d);
        tc.df = d;
        for (Nodo f : defs) _poner_tc(f, tc);
        inicios[ruta] = tc.texto;
        ocupado.emplace_back(static_cast<double>(*ini), static_cast<double>(*ini) + dur);
    }
    return inicios;
}

// Lists video with a timebase above 60, so a file at 120 is in and one at 60 is not. It reads
// timecodes from the tree, so it has to run after _timecodes has added those found by probing.
std::map<std::string, std::string> _altos(Nodo raiz) {
    std::map<std::string, std::string> r;
    for (Nodo f : xml::todos(raiz, "file")) {
        if (!es_definicion(f) || !xml::en(f, "media/video")) continue;
        const std::string t = xml::texto(f, "timecode/string").value_or("");
        if (t.empty() || xml::entero(f, "rate/timebase") <= 60) continue;
        r[ruta_de(f)] = t;
    }
    return r;
}

}  // namespace vion::lumaport
