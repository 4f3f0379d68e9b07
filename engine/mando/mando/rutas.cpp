// Paths typed on the command line made absolute as they are read, and the records an older build wrote with the
// project's relative spelling read back against the project.
#include <filesystem>
#include <iostream>
#include <set>

#include "audio/soundbench.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "mando/mando/interno.h"

namespace vion::mando {

namespace fs = std::filesystem;

namespace {

// The options that name a place on disk, by field; `quitar` is a path only where it is a list (enlazar-audio).
const std::set<std::string>& de_ruta() {
    static const std::set<std::string> s = {"proyecto", "destino", "carpeta", "carpetas", "entera", "video",
                                            "archivo",  "marcar",  "clip",    "quitar",   "dias",   "audio"};
    return s;
}

bool relativa(const Valor& v) { return v.es_texto() && !v.como_texto().empty() && v.como_texto().front() != '/'; }

// The path `v` read back for the project `d`: itself when absolute or no text, the resolved one, or nothing.
std::optional<Valor> leida(const Valor& v, const std::string& d) {
    if (!relativa(v)) return v;
    if (auto r = proyecto::guardada_en(v.como_texto(), d)) return Valor(*r);
    return std::nullopt;
}

// soundbench.json: the recordings' keys, their corrected copies and the measured folder.
// With `soltar`, a corrected copy whose path cannot be read back is dropped from its record as a copy that could
// not be made: the analysis about to run prepares it again.
Reparacion reparar_soundbench(const std::string& d, bool soltar, bool escribir) {
    Reparacion r;
    const fs::path f = fs::path(d) / soundbench::ARCHIVO_RESULTADOS;
    std::optional<Valor> doc;
    try {
        doc = herramientas::leer_json(f);
    } catch (const std::exception&) {
        return r;  // its readers answer an unreadable file
    }
    if (!doc || !doc->es_mapa() || !doc->obtener("archivos").es_mapa()) return r;
    bool cambia = false;
    Valor archivos = Valor::mapa();
    for (const auto& [clave, ficha] : doc->obtener("archivos").entradas()) {
        std::string k = clave;
        if (relativa(Valor(clave))) {
            if (auto a = proyecto::guardada_en(clave, d)) {
                k = *a;
                cambia = true;
            } else {
                r.sin_resolver = true;
            }
        }
        Valor fi = ficha;
        if (ficha.es_mapa() && relativa(ficha.obtener("audio_corregido"))) {
            fi = ficha.copia();
            if (auto a = leida(ficha.obtener("audio_corregido"), d)) {
                fi.poner("audio_corregido", *a);
                cambia = true;
            } else if (soltar) {
                fi.borrar("audio_corregido");
                fi.borrar("factor_copia");
                fi.borrar("cabeza_copia_s");
                fi.borrar("tramo_copia_s");
                fi.poner("copia_fallo", soundbench::FALLO_LECTURA);
                cambia = true;
            } else {
                r.sin_resolver = true;
            }
        }
        archivos.poner(k, fi);
    }
    std::optional<std::string> carpeta;
    if (const Valor c = doc->obtener("carpeta_audio"); c.es_texto() && !c.como_texto().empty()) {
        carpeta = c.como_texto();
        if (relativa(c)) {
            if (auto a = proyecto::guardada_en(c.como_texto(), d)) {
                carpeta = *a;
                cambia = true;
            }
        }
    }
    if (!cambia) return r;
    if (!escribir) {
        // Read again and written under the records' lock: another process may be saving its own measures.
        soundbench::BloqueoResultados b(d);
        return reparar_soundbench(d, soltar, true);
    }
    soundbench::guardar_soundbench(d, archivos, carpeta, soundbench::_version_medida(d), doc->obtener("parcial").verdad());
    r.reescrito = true;
    return r;
}

// music_candidates.json: each candidate's normalised `file`.
Reparacion reparar_candidatas(const std::string& d) {
    Reparacion r;
    const fs::path f = fs::path(d) / "music_candidates.json";
    std::optional<Valor> doc;
    try {
        doc = herramientas::leer_json(f);
    } catch (const std::exception&) {
        return r;
    }
    if (!doc || !doc->es_mapa() || !doc->obtener("candidates").es_lista()) return r;
    bool cambia = false;
    Valor lista = Valor::lista();
    for (const Valor& c : doc->obtener("candidates").elementos()) {
        Valor n = c;
        if (c.es_mapa() && relativa(c.obtener("file"))) {
            if (auto a = leida(c.obtener("file"), d)) {
                n = c.copia();
                n.poner("file", *a);
                cambia = true;
            } else {
                r.sin_resolver = true;
            }
        }
        lista.agregar(n);
    }
    if (!cambia) return r;
    Valor nuevo = doc->copia();
    nuevo.poner("candidates", lista);
    herramientas::OpcionesJson o;
    o.indent = 2;
    o.ensure_ascii = false;
    herramientas::escribir_json(f, nuevo, o);
    r.reescrito = true;
    return r;
}

}  // namespace

void _rutas_absolutas(Linea& args) {
    for (Campo& c : args.campos) {
        if (!de_ruta().count(c.nombre)) continue;
        if (auto* t = std::get_if<std::string>(&c.valor)) *t = proyecto::absoluta(*t);
        if (auto* l = std::get_if<std::vector<std::string>>(&c.valor))
            for (std::string& t : *l) t = proyecto::absoluta(t);
    }
}

Reparaciones _reparar_rutas(const std::string& d, bool soltar) {
    Reparaciones r;
    try {
        r.soundbench = reparar_soundbench(d, soltar, false);
        r.candidatas = reparar_candidatas(d);
    } catch (const std::exception& e) {
        // A project that cannot be written (a read-only disk) keeps its records; the commands that need those
        // paths answer for them.
        std::cout << "no se pudieron reescribir las rutas relativas del proyecto: " << e.what() << std::endl;
    }
    if (r.soundbench.reescrito || r.candidatas.reescrito)
        std::cout << "rutas relativas de una versión anterior leídas desde el proyecto" << std::endl;
    return r;
}

void _rutas_o_danado(const std::string& d) {
    const Reparaciones r = _reparar_rutas(d, false);
    if (r.soundbench.sin_resolver)
        throw eventos::ErrorMotor("proyecto_danado", Valor::mapa({{"archivo", std::string(soundbench::ARCHIVO_RESULTADOS)},
                                                                  {"ejecutar", "vion analizar --proyecto " + d}}));
}

}  // namespace vion::mando
