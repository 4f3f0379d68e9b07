// Editing the camera list of a project, keeping the clock settings with their cameras, and the per-camera view.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "core/solo.h"
#include "core/proyecto/interno.h"

namespace vion::proyecto {

namespace fs = std::filesystem;

namespace {

// Guards g_marcados, which poner_discursos_marcados replaces and camaras_y_enteros copies. Take it
// for any other use of that function object.
std::mutex g_marcados_mutex;
std::function<std::set<std::string>(const Ruta&)> g_marcados;

// Gives the text items of a list in their order, duplicates kept. Anything that is not a list
// gives an empty vector, and items of another type are skipped without an error.
std::vector<std::string> textos(const Valor& l) {
    std::vector<std::string> out;
    if (l.es_lista())
        for (const auto& x : l.elementos())
            if (x.es_texto()) out.push_back(x.como_texto());
    return out;
}

// An analysis record: a JSON object, or the failure that stops the edit before anything is rewritten.
Valor leer_objeto(const fs::path& ruta) {
    // A parse error leaves here as well as the wrong type. editar_camaras lets either one stop the
    // edit, while soltar_ajenos catches it and leaves that record as it was.
    Valor v = herramientas::json_leer(detail::leer_bytes(ruta));
    if (!v.es_mapa()) throw std::runtime_error(ruta.string() + ": no es un objeto JSON");
    return v;
}

void escribir_analisis(const fs::path& ruta, const Valor& v) {
    herramientas::OpcionesJson op;
    op.indent = 2;
    op.ensure_ascii = true;
    herramientas::escribir_json(ruta, v, op);
}

}  // namespace

// Removes from the analysis records the media that lie under none of the folders of project `p`,
// and returns the names of the records it rewrote. It collects the folders first, and an early
// return of an empty list means that they could not be established, so no record was touched.
std::vector<std::string> soltar_ajenos(const Ruta& dir_, const Valor& p) {
    const fs::path dir(dir_);
    std::set<fs::path> carpetas;
    // Both spellings of a folder: the analysis names its media through the links resolved.
    auto tomar = [&](const std::string& f) {
        // The folder as written goes in first, so it still counts when resolving its links fails.
        // A media path under either spelling is then recognised.
        carpetas.insert(detail::absoluta(f));
        std::error_code ec;
        if (const fs::path c = fs::weakly_canonical(f, ec); !ec) carpetas.insert(detail::absoluta(c));
    };
    const Valor camaras = p.obtener("camaras");
    if (camaras.es_lista())
        for (const Valor& c : camaras.elementos())
            if (const std::string f = c.obtener("carpeta").texto_o(""); !f.empty()) tomar(f);
    // A project of days reads its footage from the days' folders, which need not be the cameras'; a manifest
    // whose folders cannot be read leaves the records alone.
    if (const Valor dias = p.obtener("dias"); dias.verdad()) {
        // Days are present but not in the expected shape: the set of folders would be incomplete,
        // and pruning by it would drop media still in use.
        if (!dias.es_mapa() || !dias.obtener("days").es_lista()) return {};
        for (const Valor& d : dias.obtener("days").elementos())
            if (const Valor f = d.es_mapa() ? d.obtener("folders") : Valor(); f.es_lista())
                for (const Valor& c : f.elementos()) {
                    // Relative to a folder no one recorded: nothing safe to prune by.
                    if (!c.es_texto() || c.como_texto().empty() || c.como_texto().front() != '/') return {};
                    tomar(c.como_texto());
                }
    }
    // Only full paths are media; any other key of a record is its own.
    auto ajeno = [&](const std::string& media) {
        if (media.empty() || media.front() != '/') return false;
        fs::path a = detail::absoluta(media);
        // Climbs from the file to the root and stops at the first known folder. With /v/cam1
        // known, /v/cam1/DCIM/a.mp4 tries /v/cam1/DCIM, then /v/cam1, and is kept. Comparing whole
        // paths keeps /v/cam10 from passing for /v/cam1, as a comparison of text prefixes would.
        while (a.has_relative_path()) {
            a = a.parent_path();
            if (carpetas.count(a)) return false;
        }
        return true;
    };
    std::vector<std::string> escritos;
    // Held until the return, so each record is read and rewritten under the same lock.
    auto cerrojo = detail::cerrojo_registro(dir);
    std::error_code ec;
    for (const char* n : {"footage_analysis.json", "transcripts.json", "escenas_cache.json", "calidad_parcial.json"}) {
        if (!fs::exists(dir / n, ec)) continue;
        Valor v;
        try {
            v = leer_objeto(dir / n);
        } catch (const std::exception&) {
            // A damaged record is left as it is, and the remaining ones are still pruned.
            continue;
        }
        Valor nuevo = Valor::mapa();
        bool quitado = false;
        for (const auto& [k, e] : v.entradas()) {
            if (ajeno(k))
                quitado = true;
            else
                nuevo.poner(k, e);
        }
        // With nothing removed the file is not rewritten, so the returned list names only records
        // whose content changed.
        if (!quitado) continue;
        escribir_analisis(dir / n, nuevo);
        escritos.emplace_back(n);
    }
    // This record keeps its media in the `video_file` of each item of a list, not in its keys, so
    // it is filtered apart. An item without that text gives "", which is not foreign, and stays.
    if (fs::exists(dir / "speech_candidates.json", ec)) {
        try {
            Valor candidatos = leer_objeto(dir / "speech_candidates.json");
            const Valor viejos = candidatos.obtener("candidates");
            if (viejos.es_lista()) {
                Valor lista = Valor::lista();
                for (const auto& c : viejos.elementos())
                    if (!ajeno(c.obtener("video_file").texto_o(""))) lista.agregar(c);
                // `lista` is `viejos` less the foreign items, so an equal size means that nothing
                // was removed.
                if (lista.tamano() != viejos.tamano()) {
                    candidatos.poner("candidates", lista);
                    escribir_analisis(dir / "speech_candidates.json", candidatos);
                    escritos.emplace_back("speech_candidates.json");
                }
            }
        } catch (const std::exception&) {
        }
    }
    return escritos;
}

// Replaces the camera list and brings everything that depends on it into step: analysis records,
// timeline, loose files and clock settings. The project record is written last, so an exception in
// an earlier step leaves the old camera list in it. `enteras` names folders to use whole, and
// `solo_` adds single files to a folder.
Valor editar_camaras(const Ruta& dir_, const std::vector<ParCamara>& camaras, const std::vector<std::string>& enteras,
                     const std::optional<ListaSolo>& solo_) {
    const fs::path dir(dir_);
    // One read-modify-write of the record from the first read to the last write.
    auto cerrojo = detail::cerrojo_registro(dir);
    Valor p = leer(dir);
    // A copy, because the list inside `p` is replaced further down while the old one is still
    // needed for the loose files and the clocks.
    const Valor antes = p["camaras"].copia();
    std::vector<std::string> viejas;
    for (const auto& c : antes.elementos()) viejas.push_back(c["carpeta"].como_texto());
    std::vector<std::string> guardadas;
    for (const auto& [n, c] : camaras) guardadas.push_back(c);
    auto esta = [](const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };

    // Runs before the first write, so an exception from it leaves the records as they were.
    detail::solo_de_camaras(solo_, guardadas);

    // A media path belongs to the camera whose folder is its nearest ancestor among the old list's folders (cards
    // keep clips in sub-folders); it leaves with that camera. Folders compare as paths.
    std::set<fs::path> guardadas_norm;
    for (const auto& c : guardadas) guardadas_norm.insert(detail::absoluta(c));
    std::map<fs::path, bool> quitada;  // old folder -> removed
    bool hay_quitadas = false;
    for (const auto& c : viejas) {
        const fs::path n = detail::absoluta(c);
        // A camera counts as removed when its folder is missing from the new list. A new name or
        // position for the same folder removes nothing.
        const bool q = !guardadas_norm.count(n);
        quitada[n] = q;
        hay_quitadas = hay_quitadas || q;
    }
    auto de_quitada = [&](const std::string& media) {
        if (media.empty()) return false;
        fs::path a = detail::absoluta(media);
        // The nearest old folder decides, even when one further up says otherwise. With old
        // folders /v/a and /v/a/b and only /v/a kept, /v/a/b/x.mp4 meets /v/a/b first and leaves,
        // while /v/a/x.mp4 stays.
        while (a.has_relative_path()) {
            a = a.parent_path();
            auto it = quitada.find(a);
            if (it != quitada.end()) return it->second;
        }
        // Media under none of the old folders belong to no removed camera, so they stay.
        return false;
    };

    if (hay_quitadas) {
        static constexpr std::array<const char*, 4> ANALISIS = {"footage_analysis.json", "transcripts.json",
                                                                "escenas_cache.json", "calidad_parcial.json"};
        // Holds the parsed records until all of them have been read. Here a damaged one throws and
        // stops the edit, unlike in soltar_ajenos.
        std::vector<std::pair<fs::path, Valor>> leidos;
        std::error_code ec;
        for (const char* n : ANALISIS)
            if (fs::exists(dir / n, ec)) leidos.emplace_back(dir / n, leer_objeto(dir / n));
        std::optional<Valor> candidatos;
        if (fs::exists(dir / "speech_candidates.json", ec)) candidatos = leer_objeto(dir / "speech_candidates.json");
        // Everything is read and checked before anything is rewritten.
        for (auto& [ruta, v] : leidos) {
            Valor nuevo = Valor::mapa();
            for (const auto& [k, e] : v.entradas())
                if (!de_quitada(k)) nuevo.poner(k, e);
            escribir_analisis(ruta, nuevo);
        }
        if (candidatos) {
            Valor lista = Valor::lista();
            // When `candidates` is missing or is not a list, the record is written back with an
            // empty one.
            const Valor viejos = candidatos->obtener("candidates");
            if (viejos.es_lista())
                for (const auto& c : viejos.elementos())
                    if (!de_quitada(c.obtener("video_file").texto_o(""))) lista.agregar(c);
            candidatos->poner("candidates", lista);
            escribir_analisis(dir / "speech_candidates.json", *candidatos);
        }
    }

    // Compared as sets of the folders as written, so reordering or renaming cameras keeps
    // timeline.xml, and adding or removing a folder deletes it. A timeline that does not exist is
    // no error for fs::remove.
    if (std::set<std::string>(guardadas.begin(), guardadas.end()) != std::set<std::string>(viejas.begin(), viejas.end())) {
        std::error_code ec;
        fs::remove(dir / "timeline.xml", ec);
        if (ec) throw fs::filesystem_error("borrar timeline.xml", dir / "timeline.xml", ec);
    }

    // The files chosen one by one for each folder, at most one entry per folder. A folder without
    // an entry is used whole.
    ListaSolo sueltos;
    auto poner_sueltos = [&](const std::string& c, std::vector<std::string> a) {
        for (auto& [k, v] : sueltos)
            if (k == c) {
                v = std::move(a);
                return;
            }
        sueltos.emplace_back(c, std::move(a));
    };
    auto sueltos_de = [&](const std::string& c) {
        for (const auto& [k, v] : sueltos)
            if (k == c) return v;
        return std::vector<std::string>();
    };
    // Earlier choices of single files carry over, except for the folders that now become whole.
    for (const auto& c : antes.elementos()) {
        auto a = textos(c.obtener("archivos"));
        const std::string carpeta = c["carpeta"].como_texto();
        if (!a.empty() && !esta(enteras, carpeta)) poner_sueltos(carpeta, std::move(a));
    }
    if (solo_) {
        for (const auto& [c, nuevos] : *solo_) {
            // `enteras` wins over `solo_` for the same folder, and an empty list of files changes
            // nothing.
            if (nuevos.empty() || esta(enteras, c)) continue;
            auto a = sueltos_de(c);
            // New files join the earlier ones without repeats: a.mp4 and b.mp4 plus b.mp4 and
            // c.mp4 give a.mp4, b.mp4, c.mp4. A folder that had no single files starts with just
            // the new ones.
            for (const auto& f : nuevos)
                if (!esta(a, f)) a.push_back(f);
            poner_sueltos(c, std::move(a));
        }
    }
    if (!enteras.empty() || (solo_ && !solo_->empty())) {
        if (!enteras.empty()) solo::olvidar();
        Valor entradas = Valor::lista();
        // The complete list goes to registrar, with the carried-over folders in it, not just what
        // this call changed.
        for (const auto& [c, a] : sueltos) entradas.agregar(Valor::mapa({{"carpeta", c}, {"archivos", detail::lista_textos(a)}}));
        solo::registrar(entradas);
    }

    Valor nueva = _nombres_unicos(camaras);
    for (auto& e : nueva.elementos()) {
        auto a = sueltos_de(e["carpeta"].como_texto());
        // `archivos` is written only when there are single files, since its absence is what marks
        // a whole folder.
        if (!a.empty()) e.poner("archivos", detail::lista_textos(a));
    }
    p.poner("camaras", nueva);
    // Needs the old and the new list together, because the folder is what links a camera's old
    // identifier to its new one.
    _seguir_relojes(dir, Valor::mapa({{"camaras", antes}}), Valor::mapa({{"camaras", nueva}}));
    p.poner("videos_total", detail::contar_videos(guardadas));
    detail::escribir_registro(dir / ARCHIVO, p);
    return p;
}

// Moves the clock settings in relojes_usuario.json to the cameras' new identifiers, matching
// cameras by folder. Suppose /v/a was A and /v/b was B, and now only /v/b remains, as A. The
// settings under B move to A, and the old ones under A are dropped, since they would otherwise
// pass to /v/b.
void _seguir_relojes(const Ruta& dir, const Valor& antes, const Valor& despues) {
    std::map<std::string, std::string> nuevo_de_carpeta;
    std::set<std::string> nuevos_ids;
    {
        const auto ids = ids_camaras(despues);
        const Valor& l = despues["camaras"];
        // ids[i] must be the identifier of the camera at l[i]; the whole translation rests on that
        // order.
        for (size_t i = 0; i < ids.size(); ++i) nuevo_de_carpeta[l[i].obtener("carpeta").texto_o("")] = ids[i];
        nuevos_ids.insert(ids.begin(), ids.end());
    }
    std::map<std::string, std::optional<std::string>> traduccion;
    bool cambia = false;
    {
        const auto ids = ids_camaras(antes);
        const Valor& l = antes["camaras"];
        for (size_t i = 0; i < ids.size(); ++i) {
            auto it = nuevo_de_carpeta.find(l[i].obtener("carpeta").texto_o(""));
            std::optional<std::string> nuevo;
            if (it != nuevo_de_carpeta.end()) nuevo = it->second;
            traduccion[ids[i]] = nuevo;
            // Only a remaining camera with a different identifier calls for a rewrite. Removals
            // alone leave the file untouched.
            if (nuevo && !nuevo->empty() && *nuevo != ids[i]) cambia = true;
        }
    }
    const fs::path ruta = fs::path(dir) / "relojes_usuario.json";
    std::error_code ec;
    if (!cambia || !fs::exists(ruta, ec)) return;
    const std::string bytes = detail::leer_bytes(ruta);
    // From here on, a file that is not UTF-8, not JSON or not an object is left as it is, without
    // stopping the edit.
    if (!plataforma::es_utf8(bytes)) return;
    Valor d;
    try {
        d = herramientas::json_leer(bytes);
    } catch (const herramientas::ErrorJson&) {
        return;
    }
    if (!d.es_mapa()) return;

    // An old identifier becomes its new one; any other value stays itself. A removed camera's setting stays under
    // its own identifier, as when no other camera's changes, for the camera found again at another folder to take
    // back; only when a remaining camera now has that identifier does it become nothing.
    auto traducir = [&](const Valor& x) -> Valor {
        if (!x.es_texto()) return x;
        auto it = traduccion.find(x.como_texto());
        if (it == traduccion.end()) return x;
        if (it->second) return Valor(*it->second);
        return nuevos_ids.count(x.como_texto()) ? Valor() : x;
    };
    auto no_vacio = [](const Valor& x) { return x.verdad(); };

    Valor manual = Valor::mapa();
    const Valor viejo = d.obtener("manual");
    if (viejo.es_mapa()) {
        for (const auto& [k, v] : viejo.entradas()) {
            const Valor tk = traducir(Valor(k));
            const Valor ref = v.es_mapa() ? v.obtener("ref") : Valor();
            // The identifier now belongs to another camera, so this setting is dropped instead of
            // being handed to it.
            if (!no_vacio(tk)) continue;
            if (ref.es_nulo()) {
                manual.poner(herramientas::clave_de(tk), v);
                continue;
            }
            const Valor tref = traducir(ref);
            // A setting measured against a camera whose identifier has been taken over is dropped
            // whole, not kept without its `ref`.
            if (!no_vacio(tref)) continue;
            // Copied so that the new `ref` goes into the new entry and not into the one that was
            // read.
            Valor copia = v.copia();
            copia.poner("ref", tref);
            manual.poner(herramientas::clave_de(tk), copia);
        }
    }
    d.poner("manual", manual);
    // The time camera is a choice among the cameras there are: a removed one is no longer chosen.
    if (const Valor e = d.obtener("elegida"); e.es_texto()) {
        // An identifier that was not in the old list stays as it is, a renamed one is translated,
        // and a removed one leaves the key with a null.
        const auto it = traduccion.find(e.como_texto());
        d.poner("elegida", it == traduccion.end() ? e : it->second ? Valor(*it->second) : Valor());
    }
    detail::escribir_registro(ruta, d);
}

void poner_discursos_marcados(std::function<std::set<std::string>(const Ruta&)> f) {
    std::lock_guard<std::mutex> g(g_marcados_mutex);
    g_marcados = std::move(f);
}

// Keeps one file of each speech filmed from several angles. A candidate leaves `enteros` when its
// `grupo` names another file that is also there: {a, b} with b in group a gives {a}. If a is not
// in the set, b stays. Without a readable list of candidates the set comes back unchanged.
std::set<std::string> uno_por_discurso(const Ruta& dir, std::set<std::string> enteros) {
    const auto sc = leer_registro_o(dir, "speech_candidates.json");
    const Valor cands = sc ? sc->obtener("candidates") : Valor();
    if (!cands.es_lista()) return enteros;
    std::set<std::string> angulos;
    for (const Valor& c : cands.elementos()) {
        const Valor vf = c.obtener("video_file"), g = c.obtener("grupo");
        if (vf.es_texto() && g.es_texto() && g != vf && enteros.count(g.como_texto())) angulos.insert(vf.como_texto());
    }
    // Erased only after the loop, so the result does not depend on the order of the candidates.
    // With c in group b and b in group a, erasing b at once would make c stay.
    for (const auto& a : angulos) enteros.erase(a);
    return enteros;
}

// Returns the camera names by identifier, and the files marked by the user's answers together with
// those given by the registered function.
std::pair<Valor, std::set<std::string>> camaras_y_enteros(const Ruta& dir) {
    Valor p = leer(dir);
    std::set<std::string> enteros;
    // The user's answers: a damaged file is ignored, as the build ignores it.
    if (const auto o = leer_registro_o(dir, "speech_overrides.json")) {
        const Valor files = o->obtener("files", Valor::mapa());
        if (files.es_mapa())
            for (const auto& [k, v] : files.entradas())
                if (v.verdad()) enteros.insert(k);
    }
    std::function<std::set<std::string>(const Ruta&)> marcados;
    {
        std::lock_guard<std::mutex> g(g_marcados_mutex);
        // Copied under the mutex and called after its release, so the function may take long, or
        // call poner_discursos_marcados itself, without a deadlock.
        marcados = g_marcados;
    }
    if (marcados)
        for (const auto& f : marcados(dir)) enteros.insert(f);
    Valor nombres = Valor::mapa();
    const auto ids = ids_camaras(p);
    const Valor& l = p["camaras"];
    for (size_t i = 0; i < ids.size(); ++i) nombres.poner(ids[i], l[i]["nombre"]);
    return {nombres, enteros};
}

}  // namespace vion::proyecto
