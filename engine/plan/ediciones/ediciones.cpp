// The hand edits by the files they name: their fingerprints, the files found again at a new folder, the edits
// that follow them, and those left with no file of the project.
#include "plan/ediciones.h"

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/relojes.h"
#include "analysis/rushscan.h"
#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "plan/rescates.h"
#include "speech/speechpins.h"

namespace vion::ediciones {

namespace fs = std::filesystem;

namespace {

constexpr const char* RESPUESTAS = "speech_overrides.json";
// Seconds: two lengths of one recording, as two probes give them.
constexpr double TOL_DURACION_S = 0.05;

std::string nombre_de(const std::string& ruta) { return fs::path(ruta).filename().string(); }

// The folders a project reads, in both spellings: the analysis names its media through the links resolved.
class Carpetas {
public:
    void sumar(const std::string& c) {
        if (c.empty()) return;
        lista_.insert(fs::path(proyecto::absoluta(c)));
        std::error_code ec;
        if (const fs::path r = fs::weakly_canonical(c, ec); !ec)
            lista_.insert(fs::path(proyecto::absoluta(r.string())));
    }
    bool contiene(const std::string& media) const {
        if (media.empty() || lista_.empty()) return false;
        fs::path a(proyecto::absoluta(media));
        while (a.has_relative_path()) {
            a = a.parent_path();
            if (lista_.count(a)) return true;
        }
        return false;
    }

private:
    std::set<fs::path> lista_;
};

// The camera folders of the record (and a project of days' own folders).
Carpetas de_camaras(const Valor& p) {
    Carpetas c;
    if (const Valor l = p.obtener("camaras"); l.es_lista())
        for (const Valor& x : l.elementos()) c.sumar(x.obtener("carpeta").texto_o(""));
    if (const Valor dias = p.obtener("dias"); dias.es_mapa() && dias.obtener("days").es_lista())
        for (const Valor& x : dias["days"].elementos())
            if (const Valor f = x.es_mapa() ? x.obtener("folders") : Valor(); f.es_lista())
                for (const Valor& y : f.elementos()) c.sumar(y.texto_o(""));
    return c;
}

// What the hand edits name: one entry per edit.
struct Ediciones {
    std::vector<std::string> videos;                           // a pin, a speech piece, a speech answer
    std::vector<std::pair<std::string, std::string>> enlaces;  // (clip, recording) of each link
    std::vector<std::string> relojes;                          // the camera of each clock fix
    std::map<std::string, double> duracion;                    // recording -> the length its link keeps
};

Valor respuestas(const fs::path& d) {
    try {
        const auto o = proyecto::leer_registro(d, RESPUESTAS);
        const Valor files = o ? o->obtener("files") : Valor();
        return files.es_mapa() ? files : Valor::mapa();
    } catch (const std::exception&) {
        return Valor::mapa();  // a damaged record is the readers' to answer; it names nothing here
    }
}

Ediciones leer_ediciones(const fs::path& d) {
    Ediciones e;
    const Valor pines = rescates::leer(d), marcados = speechpins::leer(d), dichas = respuestas(d),
                enlazados = enlaces::leer(d);
    for (const Valor& r : pines.elementos()) e.videos.push_back(r["video_file"].como_texto());
    for (const Valor& r : marcados.elementos())
        for (const Valor& p : r["piezas"].elementos()) e.videos.push_back(p["video_file"].como_texto());
    for (const auto& k : dichas.claves()) e.videos.push_back(k);
    for (const Valor& x : enlazados.elementos()) {
        e.enlaces.emplace_back(x["clip"].como_texto(), x["audio"].como_texto());
        if (const Valor dur = x.obtener("dur_s"); dur.es_numero() && dur.como_real() > 0)
            e.duracion[x["audio"].como_texto()] = dur.como_real();
    }
    try {
        const Valor manual = relojes::leer_usuario(d).obtener("manual");
        for (const auto& k : manual.claves()) e.relojes.push_back(k);
    } catch (const std::exception&) {
    }
    return e;
}

std::optional<std::int64_t> tamano(const std::string& ruta) {
    std::error_code ec;
    if (!fs::is_regular_file(ruta, ec)) return std::nullopt;
    const auto n = fs::file_size(ruta, ec);
    if (ec) return std::nullopt;
    return static_cast<std::int64_t>(n);
}

// The creation time the container says, as its tag reads: null when it says none.
Valor hora_de(const std::string& ruta) {
    const auto tags = rushscan::leer_tags(ruta);
    const Valor t = tags ? tags->obtener("creation_time") : Valor();
    return t.es_texto() && !t.como_texto().empty() ? t : Valor();
}

// A video's fingerprint from its analysis record.
Valor de_analisis(const std::string& ruta, const Valor& e) {
    const Valor fuente = e.obtener("time_source"), raw = e.obtener("time_source_raw");
    const bool propia = fuente.es_texto() && fuente.como_texto().rfind("creation_time", 0) == 0 && raw.es_texto() &&
                        !raw.como_texto().empty();
    const Valor bytes = e.obtener("file_size");
    const Valor camara = e.obtener("camera_id");
    return Valor::mapa({{"nombre", nombre_de(ruta)},
                        {"bytes", bytes.es_numero() ? Valor(bytes.entero_o(0)) : Valor()},
                        {"hora", propia ? raw : Valor()},
                        {"camara", camara.es_texto() ? camara : Valor()}});
}

// The project record's kept fingerprints.
Valor guardadas(const fs::path& d) {
    try {
        const Valor h = proyecto::leer(d).obtener(std::string(HUELLAS));
        return h.es_mapa() ? h : Valor::mapa();
    } catch (const std::exception&) {
        return Valor::mapa();
    }
}

// Writes the kept fingerprints back when they changed.
void guardar_huellas(const fs::path& d, const Valor& antes, const Valor& ahora) {
    if (ahora == antes) return;
    if (ahora.vacio())
        proyecto::olvidar(d, HUELLAS);
    else
        proyecto::anotar(d, Valor::mapa({{std::string(HUELLAS), ahora}}));
}

// The one file among `candidatos` that `es` takes for the fingerprint's; none when none is, or more than one.
std::optional<std::string> unico(const std::vector<std::string>& candidatos,
                                 const std::function<bool(const std::string&)>& es) {
    std::optional<std::string> hallado;
    for (const auto& c : candidatos) {
        if (!es(c)) continue;
        if (hallado && *hallado != c) return std::nullopt;  // two files are it: neither is sure
        hallado = c;
    }
    return hallado;
}

// The record's fingerprints once `rutas` are settled: those of `sueltas` (not found) kept from `h`, the others of
// `rutas` gone, and any of a file no hand edit names any longer gone.
Valor quedan(const Valor& previas, const std::set<std::string>& rutas, const std::set<std::string>& sueltas,
             const Valor& h, const std::set<std::string>& nombradas) {
    Valor out = Valor::mapa();
    for (const auto& [k, x] : previas.entradas())
        if (nombradas.count(k) && !rutas.count(k)) out.poner(k, x);
    for (const auto& k : rutas)
        if (sueltas.count(k) && h.obtener(k).es_mapa()) out.poner(k, h.obtener(k));
    return out;
}

std::set<std::string> nombradas(const Ediciones& e) {
    std::set<std::string> out(e.videos.begin(), e.videos.end());
    for (const auto& [clip, audio] : e.enlaces) {
        out.insert(clip);
        out.insert(audio);
    }
    return out;
}

bool mismo_tamano(const std::string& c, const Valor& h) {
    const Valor b = h.obtener("bytes");
    const auto t = tamano(c);
    return b.es_numero() && t && *t == b.entero_o(-1);
}

// Every file of `carpetas` (as `listar` lists each) by its name.
std::map<std::string, std::vector<std::string>> por_nombre(
    const std::vector<std::string>& carpetas, const std::function<std::vector<fs::path>(const std::string&)>& listar) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& c : carpetas) {
        std::error_code ec;
        if (c.empty() || !fs::is_directory(c, ec)) continue;
        for (const fs::path& f : listar(c)) out[f.filename().string()].push_back(f.string());
    }
    return out;
}

// Renames the keys of the speech answers under their lock; how many moved. A damaged record stays as it is.
std::int64_t renombrar_respuestas(const fs::path& d, const std::map<std::string, std::string>& nuevo_de) {
    std::error_code ec;
    if (!fs::exists(d / RESPUESTAS, ec)) return 0;
    auto cerrojo = plataforma::bloquear_archivo(d / (std::string(RESPUESTAS) + ".lock"));
    std::optional<Valor> doc;
    try {
        doc = proyecto::leer_registro(d, RESPUESTAS);
    } catch (const std::exception&) {
        return 0;
    }
    if (!doc || !doc->obtener("files").es_mapa()) return 0;
    const Valor& viejas = (*doc)["files"];
    Valor files = Valor::mapa();
    std::int64_t n = 0;
    for (const auto& [k, v] : viejas.entradas()) {
        const auto it = nuevo_de.find(k);
        if (it == nuevo_de.end()) {
            if (!files.contiene(k)) files.poner(k, v);
            continue;
        }
        ++n;
        // An answer the user gave the file at its new place is the later one: it stands.
        if (!viejas.contiene(it->second)) files.poner(it->second, v);
    }
    if (n == 0) return 0;
    Valor nuevo = doc->copia();
    nuevo.poner("files", files);
    herramientas::OpcionesJson op;
    op.indent = 2;
    herramientas::escribir_json(d / RESPUESTAS, nuevo, op);
    return n;
}

// Moves the clock fixes of cameras the project no longer has to the cameras that hold their clips now (a fix the
// user set on that camera since is the later one and stands); their references and the time camera's choice follow
// too. How many fixes moved.
std::int64_t mover_relojes(const fs::path& d, const std::map<std::string, std::string>& camara_nueva) {
    if (camara_nueva.empty()) return 0;
    std::error_code ec;
    const fs::path ruta = d / relojes::USUARIO;
    if (!fs::exists(ruta, ec)) return 0;
    Valor doc = herramientas::leer_json_o(ruta);
    if (!doc.es_mapa() || !doc.obtener("manual").es_mapa()) return 0;
    auto traducir = [&](const Valor& x) {
        if (!x.es_texto()) return x;
        const auto it = camara_nueva.find(x.como_texto());
        return it == camara_nueva.end() ? x : Valor(it->second);
    };
    const Valor viejo = doc["manual"];
    Valor manual = Valor::mapa();
    std::int64_t n = 0;
    for (const auto& [k, v] : viejo.entradas()) {
        const std::string nueva = traducir(Valor(k)).como_texto();
        if (nueva != k && viejo.contiene(nueva)) {
            ++n;
            continue;
        }
        Valor x = v.copia();
        if (x.es_mapa() && x.contiene("ref")) x.poner("ref", traducir(x["ref"]));
        if (nueva != k || !(x == v)) ++n;
        manual.poner(nueva, x);
    }
    const Valor elegida = doc.obtener("elegida");
    if (n == 0 && traducir(elegida) == elegida) return 0;
    doc.poner("manual", manual);
    if (elegida.es_texto()) doc.poner("elegida", traducir(elegida));
    relojes::guardar_usuario(d, doc);
    return n;
}

std::int64_t contar_sin_clip(const fs::path& d, const Valor& p, const Ediciones& e) {
    const Carpetas carpetas = de_camaras(p);
    Carpetas microfonos;
    microfonos.sumar(p.obtener("audio").texto_o(""));
    std::set<std::string> ids;
    for (const auto& id : proyecto::ids_camaras(p)) ids.insert(id);
    std::int64_t n = 0;
    for (const auto& v : e.videos) n += carpetas.contiene(v) ? 0 : 1;
    for (const auto& [clip, audio] : e.enlaces) {
        std::error_code ec;
        const bool sonido = fs::exists(audio, ec) || microfonos.contiene(audio);
        n += carpetas.contiene(clip) && sonido ? 0 : 1;
    }
    for (const auto& c : e.relojes) n += ids.count(c) ? 0 : 1;
    (void)d;
    return n;
}

std::string plural(std::int64_t n, const char* uno, const char* varios) {
    return std::to_string(n) + " " + (n == 1 ? uno : varios);
}

}  // namespace

Valor huellas(const fs::path& d) {
    const Ediciones e = leer_ediciones(d);
    std::set<std::string> videos(e.videos.begin(), e.videos.end()), audios;
    for (const auto& [clip, audio] : e.enlaces) {
        videos.insert(clip);
        audios.insert(audio);
    }
    const Valor fa = proyecto::leer_registro_o(d, "footage_analysis.json").value_or(Valor::mapa());
    const Valor previas = guardadas(d);
    Valor out = Valor::mapa();
    for (const auto& v : videos) {
        if (const Valor x = fa.obtener(v); x.es_mapa() && x.obtener("file_size").es_numero()) {
            out.poner(v, de_analisis(v, x));
        } else if (const Valor h = previas.obtener(v); h.es_mapa()) {
            out.poner(v, h);
        } else if (const auto t = tamano(v)) {
            out.poner(v, Valor::mapa(
                             {{"nombre", nombre_de(v)}, {"bytes", *t}, {"hora", hora_de(v)}, {"camara", Valor()}}));
        }
    }
    for (const auto& a : audios) {
        Valor h = previas.obtener(a).es_mapa() ? previas.obtener(a).copia() : Valor::mapa({{"nombre", nombre_de(a)}});
        if (const auto t = tamano(a)) h.poner("bytes", *t);
        if (const auto it = e.duracion.find(a); it != e.duracion.end() && !h.contiene("dur"))
            h.poner("dur", it->second);
        if (h.obtener("bytes").es_numero() || h.obtener("dur").es_numero()) out.poner(a, h);
    }
    return out;
}

Seguimiento seguir_videos(const fs::path& d, const Valor& h) {
    const Valor p = proyecto::leer(d);
    const Carpetas carpetas = de_camaras(p);
    const Ediciones e = leer_ediciones(d);
    std::set<std::string> sueltos;
    for (const auto& v : e.videos)
        if (!carpetas.contiene(v)) sueltos.insert(v);
    for (const auto& [clip, audio] : e.enlaces)
        if (!carpetas.contiene(clip)) sueltos.insert(clip);

    // The camera folders, each file by its name, and which camera each file is of.
    const auto ids = proyecto::ids_camaras(p);
    std::vector<std::string> folders;
    const Valor lista_camaras = p.obtener("camaras");
    if (lista_camaras.es_lista())
        for (const Valor& c : lista_camaras.elementos()) folders.push_back(c.obtener("carpeta").texto_o(""));
    std::map<std::string, std::vector<std::string>> archivos;
    if (!sueltos.empty())
        archivos = por_nombre(folders, [](const std::string& c) { return proyecto::_videos(c); });
    auto camara_de = [&](const std::string& ruta) -> std::optional<std::string> {
        for (std::size_t i = 0; i < folders.size() && i < ids.size(); ++i) {
            Carpetas una;
            una.sumar(folders[i]);
            if (una.contiene(ruta)) return ids[i];
        }
        return std::nullopt;
    };

    std::map<std::string, std::string> nuevo_de;
    std::map<std::string, std::optional<std::string>> camara_nueva;  // old camera -> new one (none: not one only)
    const std::set<std::string> presentes(ids.begin(), ids.end());
    for (const auto& v : sueltos) {
        const Valor huella = h.obtener(v);
        if (!huella.es_mapa()) continue;
        const auto it = archivos.find(huella.obtener("nombre").texto_o(""));
        if (it == archivos.end()) continue;
        const Valor hora = huella.obtener("hora");
        const auto hallado = unico(it->second, [&](const std::string& c) {
            return mismo_tamano(c, huella) && (!hora.es_texto() || hora_de(c) == hora);
        });
        if (!hallado) continue;
        nuevo_de[v] = *hallado;
        const Valor vieja = huella.obtener("camara");
        const auto nueva = camara_de(*hallado);
        if (vieja.es_texto() && nueva && !presentes.count(vieja.como_texto())) {
            auto [c, puesta] = camara_nueva.emplace(vieja.como_texto(), nueva);
            if (!puesta && c->second != nueva) c->second = std::nullopt;
        }
    }

    Seguimiento s;
    if (!nuevo_de.empty()) {
        try {
            s.seguidas += rescates::renombrar(d, nuevo_de);
        } catch (const rescates::Ilegible&) {
        }
        try {
            s.seguidas += speechpins::renombrar(d, nuevo_de);
        } catch (const speechpins::Ilegible&) {
        }
        s.seguidas += renombrar_respuestas(d, nuevo_de);
        s.seguidas += enlaces::renombrar(d, nuevo_de, {});
    }
    std::map<std::string, std::string> mover;
    for (const auto& [vieja, nueva] : camara_nueva)
        if (nueva) mover[vieja] = *nueva;
    s.seguidas += mover_relojes(d, mover);

    // The fingerprints of the videos still not found stay with the record; those found or back in a folder go.
    std::set<std::string> videos(e.videos.begin(), e.videos.end()), no_hallados;
    for (const auto& [clip, audio] : e.enlaces) videos.insert(clip);
    for (const auto& v : sueltos)
        if (!nuevo_de.count(v)) no_hallados.insert(v);
    const Valor previas = guardadas(d);
    guardar_huellas(d, previas, quedan(previas, videos, no_hallados, h, nombradas(leer_ediciones(d))));
    s.sin_clip = sin_clip(d);
    return s;
}

Seguimiento seguir_audios(const fs::path& d, const std::string& antes, const Valor& h) {
    const Valor p = proyecto::leer(d);
    const std::string carpeta = p.obtener("audio").texto_o("");
    Carpetas nueva, vieja;
    nueva.sumar(carpeta);
    vieja.sumar(antes);
    const Ediciones e = leer_ediciones(d);
    std::set<std::string> sueltos;
    for (const auto& [clip, audio] : e.enlaces) {
        std::error_code ec;
        if (nueva.contiene(audio)) continue;
        if (vieja.contiene(audio) || !fs::exists(audio, ec)) sueltos.insert(audio);
    }
    std::map<std::string, std::string> nuevo_de;
    if (!sueltos.empty() && !carpeta.empty()) {
        const auto archivos =
            por_nombre({carpeta}, [](const std::string& c) { return soundbench::archivos_de_audio(c); });
        for (const auto& a : sueltos) {
            const Valor huella = h.obtener(a);
            if (!huella.es_mapa()) continue;
            const auto it = archivos.find(huella.obtener("nombre").texto_o(""));
            if (it == archivos.end()) continue;
            const auto hallado = unico(it->second, [&](const std::string& c) {
                if (huella.obtener("bytes").es_numero()) return mismo_tamano(c, huella);
                const Valor dur = huella.obtener("dur");
                return dur.es_numero() && std::fabs(enlaces::_duracion(c) - dur.como_real()) <= TOL_DURACION_S;
            });
            if (hallado) nuevo_de[a] = *hallado;
        }
    }
    Seguimiento s;
    if (!nuevo_de.empty()) s.seguidas = enlaces::renombrar(d, {}, nuevo_de);
    std::set<std::string> audios, no_hallados;
    for (const auto& [clip, audio] : e.enlaces) audios.insert(audio);
    for (const auto& a : sueltos)
        if (!nuevo_de.count(a)) no_hallados.insert(a);
    const Valor previas = guardadas(d);
    guardar_huellas(d, previas, quedan(previas, audios, no_hallados, h, nombradas(leer_ediciones(d))));
    s.sin_clip = sin_clip(d);
    return s;
}

std::int64_t sin_clip(const fs::path& d) {
    try {
        return contar_sin_clip(d, proyecto::leer(d), leer_ediciones(d));
    } catch (const std::exception&) {
        return 0;
    }
}

Valor texto_sin_clip(std::int64_t n) {
    if (n == 1)
        return Valor::mapa({{"es",
                             "1 cambio que hiciste a mano es de un clip que ya no está en el proyecto: quedó "
                             "guardado, y vuelve a valer si agregas la carpeta donde está ahora."},
                            {"en",
                             "1 change you made by hand is for a clip that is no longer in the project: it was "
                             "kept, and applies again once you add the folder that holds it now."}});
    const std::string cuantos = std::to_string(n);
    return Valor::mapa({{"es", cuantos + " cambios que hiciste a mano son de clips que ya no están en el proyecto: "
                                         "quedaron guardados, y vuelven a valer si agregas la carpeta donde están "
                                         "ahora."},
                        {"en", cuantos + " changes you made by hand are for clips that are no longer in the project: "
                                         "they were kept, and apply again once you add the folder that holds them "
                                         "now."}});
}

void avisar(const Seguimiento& s, const std::function<void(std::string_view, const eventos::Campos&)>& aviso) {
    if (!aviso) return;
    if (s.seguidas > 0)
        aviso("ediciones_seguidas",
              {{"n", s.seguidas},
               {"mensaje",
                Valor::mapa({{"es", plural(s.seguidas, "cambio que hiciste a mano siguió a su clip",
                                           "cambios que hiciste a mano siguieron a sus clips") +
                                        " a la carpeta nueva."},
                             {"en", plural(s.seguidas, "change you made by hand followed its clip",
                                           "changes you made by hand followed their clips") +
                                        " to the new folder."}})}});
    if (s.sin_clip > 0) aviso("ediciones_sin_clip", {{"n", s.sin_clip}, {"mensaje", texto_sin_clip(s.sin_clip)}});
}

}  // namespace vion::ediciones
