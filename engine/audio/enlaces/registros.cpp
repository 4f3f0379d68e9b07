// The link records: reading, checking, writing, and the duration probe.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <system_error>

#include "audio/enlaces.h"
#include "core/plataforma.h"

namespace vion::enlaces {

namespace fs = std::filesystem;

namespace {

// The file's links list, or nothing when the file is missing or cannot be used (unreadable, not JSON, not an
// object, another version, `enlaces` neither empty nor a list); `existe` says whether there was a file.
std::optional<Valor> lista_guardada(const fs::path& d, bool& existe) {
    const fs::path ruta = d / ARCHIVO;
    std::error_code ec;
    existe = fs::exists(ruta, ec) || ec;
    if (!existe) return std::nullopt;
    Valor v;
    try {
        v = herramientas::json_leer(plataforma::leer_texto(ruta));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!v.es_mapa()) return std::nullopt;
    const Valor version = v.obtener("version");
    if (!version.es_numero() || version.como_real() != static_cast<double>(VERSION)) return std::nullopt;
    const Valor enlaces = v.obtener("enlaces");
    if (!enlaces.verdad()) return Valor::lista();
    if (!enlaces.es_lista()) return std::nullopt;
    return enlaces;
}

}  // namespace

bool _valido(const Valor& e) {
    if (!e.es_mapa()) return false;
    if (!e.obtener("clip").es_texto() || !e.obtener("audio").es_texto()) return false;
    const Valor pos = e.obtener("pos_s");
    if (!pos.es_numero() || !std::isfinite(pos.como_real())) return false;
    const Valor modo = e.obtener("modo", Valor("auto"));
    return modo.es_texto() && std::find(MODOS.begin(), MODOS.end(), modo.como_texto()) != MODOS.end();
}

Valor leer(const fs::path& d) {
    Valor r = Valor::lista();
    bool existe = false;
    if (const auto l = lista_guardada(d, existe))
        for (const Valor& e : l->elementos())
            if (_valido(e)) r.agregar(e);
    return r;
}

bool ilegible(const fs::path& d) {
    bool existe = false;
    return !lista_guardada(d, existe) && existe;
}

Valor poner(const fs::path& d, const Valor& entradas, const std::set<std::string>& quitar) {
    const auto ahora = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count()) /
                       1000.0;
    Valor nuevos = Valor::mapa();  // clip -> link, in the place of the clip's first entry
    for (const Valor& e : entradas.elementos()) {
        const Valor ts = e.obtener("ts");
        const bool ts_propio = ts.verdad();
        Valor enlace = Valor::mapa({{"clip", e["clip"]},
                                    {"audio", e["audio"]},
                                    {"pos_s", herramientas::redondear(e["pos_s"].como_real(), 6)},
                                    {"por", "usuario"},
                                    {"modo", e.obtener("modo", Valor("auto"))},
                                    {"ts", ts_propio ? ts : Valor(herramientas::redondear(ahora))}});
        if (e.obtener("dur_s").es_numero()) enlace.poner("dur_s", e["dur_s"]);
        nuevos.poner(e["clip"].como_texto(), enlace);
    }

    // Two runs beside each other (the command and the application) would otherwise store one list over the other.
    fs::create_directories(d);
    const plataforma::Bloqueo cerrojo = plataforma::bloquear_archivo(d / (std::string(ARCHIVO) + ".lock"));
    bool existe = false;
    const auto guardada = lista_guardada(d, existe);
    // A file this reader cannot use may still hold the user's hand links (a newer version): it is kept aside.
    if (existe && !guardada) herramientas::apartar_ilegible(d / ARCHIVO);
    Valor lista = Valor::lista();
    if (guardada)
        for (const Valor& e : guardada->elementos()) {
            if (!_valido(e)) continue;
            const std::string& clip = e["clip"].como_texto();
            if (!nuevos.contiene(clip) && !quitar.count(clip)) lista.agregar(e);
        }
    for (const auto& [clip, enlace] : nuevos.entradas()) lista.agregar(enlace);

    herramientas::OpcionesJson op;
    op.indent = 1;
    op.ensure_ascii = false;
    herramientas::escribir_json(d / ARCHIVO, Valor::mapa({{"version", VERSION}, {"enlaces", lista}}), op);
    return lista;
}

std::int64_t renombrar(const fs::path& d, const std::map<std::string, std::string>& clips,
                       const std::map<std::string, std::string>& audios) {
    const plataforma::Bloqueo cerrojo = plataforma::bloquear_archivo(d / (std::string(ARCHIVO) + ".lock"));
    bool existe = false;
    auto guardada = lista_guardada(d, existe);
    // A file this reader cannot use is not rewritten: the hand links in it stay the user's.
    if (!guardada) return 0;
    std::int64_t n = 0;
    for (Valor& e : guardada->elementos()) {
        if (!_valido(e)) continue;
        bool cambia = false;
        for (const auto& [campo, mapa] : {std::pair{"clip", &clips}, std::pair{"audio", &audios}}) {
            const auto it = mapa->find(e[campo].como_texto());
            if (it == mapa->end()) continue;
            e.poner(campo, it->second);
            cambia = true;
        }
        n += cambia ? 1 : 0;
    }
    if (n == 0) return 0;
    herramientas::OpcionesJson op;
    op.indent = 1;
    op.ensure_ascii = false;
    herramientas::escribir_json(d / ARCHIVO, Valor::mapa({{"version", VERSION}, {"enlaces", *guardada}}), op);
    return n;
}

double _duracion(const std::string& archivo) {
    try {
        // An absolute `file:` input, so that no path is read as an option or another protocol.
        const std::string entrada = "file:" + fs::absolute(archivo).string();
        const auto r = plataforma::ejecutar({herramientas::ruta("ffprobe"), "-v", "error", "-show_entries",
                                             "format=duration", "-of", "csv=p=0", entrada},
                                            60.0);
        if (r.agotado) return 0.0;
        const std::string& s = r.salida;
        const auto a = s.find_first_not_of(" \t\r\n\f\v");
        if (a == std::string::npos) return 0.0;
        const auto b = s.find_last_not_of(" \t\r\n\f\v");
        const auto x = herramientas::a_real(std::string_view(s).substr(a, b - a + 1));
        return x && std::isfinite(*x) ? *x : 0.0;
    } catch (const std::exception&) {
        return 0.0;
    }
}

}  // namespace vion::enlaces
