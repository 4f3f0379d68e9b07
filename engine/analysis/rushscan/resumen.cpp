// The closing steps of an analysis run: photos, calibration and the clock step, recording sessions and the
// summary; and `_main`, which runs the whole analysis.
#include <algorithm>
#include <iostream>
#include <set>
#include <system_error>

#include "analysis/datesplit.h"
#include "analysis/rushscan/interno.h"
#include "speech/idiomas.h"
#include "speech/voicekit.h"
#include "core/escaneo.h"
#include "core/eventos.h"
#include "core/proyecto.h"

namespace vion::rushscan {
namespace {

namespace fs = std::filesystem;

std::string texto(const Valor& v) { return v.es_texto() ? v.como_texto() : herramientas::str(v); }

// A stored measure as Python prints it: 85.3, 0.0, 12.
std::string numero(const Valor& v) {
    if (v.es_real()) return herramientas::repr_real(v.como_real());
    return herramientas::str(v);
}

void inventario(Corrida& c) {
    c.videos.clear();
    c.images.clear();
    for (const auto& f : c.folder_paths) {
        for (auto& v : get_video_files(f)) c.videos.push_back(v);
        for (auto& i : get_image_files(f)) c.images.push_back(i);
    }
}

// The clips that left their folders during the run: out of the inventory and the records, each named once.
void soltar_desaparecidos(Corrida& c) {
    std::vector<Ruta> idos;
    for (const auto& v : c.videos)
        if (falta_del_todo(v.string(), c.folder_paths)) idos.push_back(v);
    if (idos.empty()) return;
    {
        auto g = bloquear_registros();
        for (const auto& v : idos) {
            std::erase(c.videos, v);
            c.footage_analysis.borrar(v.string());
            c.transcripts.borrar(v.string());
        }
    }
    _flush_json(c.footage_analysis, c.analysis_path);
}

// The record of the project in `d`, for the names the user gave its cameras and the language the user works in,
// which the log speaks as the clock warning does; a folder of no project, or a record that cannot be read (its
// readers name that damage), leaves the identifiers and Spanish.
Valor proyecto_de(const fs::path& d) {
    std::error_code ec;
    if (!fs::exists(d / proyecto::ARCHIVO, ec)) return Valor::mapa();
    try {
        return proyecto::leer(d);
    } catch (const std::exception&) {
        return Valor::mapa();
    }
}

std::map<std::string, std::string> nombres_camaras(const fs::path& d) {
    try {
        return proyecto::nombres_camaras(proyecto_de(d));
    } catch (const std::exception&) {
        return {};
    }
}

// The copies' files stay out of the inventory and the records (the cut would play the same moment twice, stacked
// as angles and reviewed twice), and each camera holding them is named once with the camera it repeats.
void apartar_copias(Corrida& c) {
    std::vector<Ruta> inventario = c.videos;
    inventario.insert(inventario.end(), c.images.begin(), c.images.end());
    const auto repetidas = camaras_repetidas(inventario, c.camera_id_map);
    if (repetidas.empty()) return;
    std::set<std::string> copias;
    for (const auto& r : repetidas) copias.insert(r.archivos.begin(), r.archivos.end());
    {
        auto g = bloquear_registros();
        for (auto* lista : {&c.videos, &c.images})
            std::erase_if(*lista, [&](const Ruta& r) { return copias.count(r.string()) > 0; });
        for (const auto& r : copias) {
            c.footage_analysis.borrar(r);
            c.transcripts.borrar(r);
        }
    }
    const auto nombres = nombres_camaras(c.output_dir);
    const auto nombre = [&](const std::string& id) {
        const auto it = nombres.find(id);
        return it != nombres.end() ? it->second : id;
    };
    for (const auto& r : repetidas) {
        const Valor mensaje = aviso_camara_repetida(r, nombre(r.camara), nombre(r.de));
        tprint("  [Cámaras] " + mensaje["es"].como_texto());
        eventos::aviso("camara_repetida", {{"camara", Valor(nombre(r.camara))},
                                           {"de", Valor(nombre(r.de))},
                                           {"repetidos", Valor(static_cast<std::int64_t>(r.archivos.size()))},
                                           {"archivos", Valor(r.total)},
                                           {"mensaje", mensaje}});
    }
}

}  // namespace

std::vector<CamaraRepetida> camaras_repetidas(const std::vector<Ruta>& inventario,
                                              const std::map<std::string, std::string>& camara_de) {
    struct Archivo {
        std::string ruta, camara;
        std::int64_t bytes = -1;
    };
    std::vector<Archivo> todos;
    std::map<std::int64_t, std::set<std::string>> camaras_por_tamano;
    std::map<std::string, std::int64_t> archivos_de;
    for (const auto& r : inventario) {
        const auto it = camara_de.find(r.string());
        std::error_code ec;
        const auto bytes = fs::file_size(r, ec);
        if (it == camara_de.end() || ec) continue;
        ++archivos_de[it->second];
        if (bytes == 0) continue;
        todos.push_back({r.string(), it->second, static_cast<std::int64_t>(bytes)});
        camaras_por_tamano[static_cast<std::int64_t>(bytes)].insert(it->second);
    }
    // Only a size that two cameras share is read for its fingerprint; the first camera holding a file keeps it.
    std::map<std::pair<std::int64_t, std::string>, const Archivo*> primero;
    std::vector<CamaraRepetida> out;
    for (const auto& a : todos) {
        if (camaras_por_tamano[a.bytes].size() < 2) continue;
        const auto f = escaneo::firma(a.ruta, true);
        if (!f || f->huella.empty() || f->bytes != a.bytes) continue;
        const auto [it, nuevo] = primero.try_emplace({a.bytes, f->huella}, &a);
        if (nuevo || it->second->camara == a.camara) continue;
        const std::string& de = it->second->camara;
        auto r = std::find_if(out.begin(), out.end(),
                              [&](const CamaraRepetida& x) { return x.camara == a.camara && x.de == de; });
        if (r == out.end()) r = out.insert(out.end(), CamaraRepetida{a.camara, de, {}, archivos_de[a.camara]});
        r->archivos.push_back(a.ruta);
    }
    return out;
}

Valor aviso_camara_repetida(const CamaraRepetida& r, const std::string& copia, const std::string& de) {
    const std::int64_t n = static_cast<std::int64_t>(r.archivos.size());
    const std::string cifra = std::to_string(n), total = std::to_string(r.total);
    if (n >= r.total)
        return Valor::mapa({{"es", "«" + copia + "» repite los archivos de «" + de + "» (" + cifra +
                                       "): es una copia de la misma tarjeta y queda fuera del corte."},
                            {"en", "“" + copia + "” repeats the files of “" + de + "” (" + cifra +
                                       "): it is a copy of the same card and stays out of the cut."}});
    return Valor::mapa({{"es", cifra + " de los " + total + " archivos de «" + copia + "» repiten los de «" + de +
                                   "»: esas copias quedan fuera del corte."},
                        {"en", cifra + " of the " + total + " files of “" + copia + "” repeat those of “" + de +
                                   "”: those copies stay out of the cut."}});
}

std::vector<CamaraRepetida> camaras_repetidas_del_proyecto(const Ruta& dir, const Valor& p) {
    std::vector<Ruta> carpetas, inventario;
    const Valor camaras = p.obtener("camaras");
    if (!camaras.es_lista() || p.obtener("dias").verdad()) return {};
    for (const Valor& cam : camaras.elementos()) {
        const Ruta carpeta = cam.obtener("carpeta").texto_o("");
        std::error_code ec;
        if (carpeta.empty() || !fs::is_directory(carpeta, ec)) continue;
        carpetas.push_back(carpeta);
        for (auto& v : get_video_files(carpeta)) inventario.push_back(std::move(v));
        for (auto& i : get_image_files(carpeta)) inventario.push_back(std::move(i));
    }
    if (carpetas.size() < 2) return {};
    return camaras_repetidas(inventario, assign_camera_ids(carpetas, dir));
}

void _fotos(Corrida& c) {
    // 1. Photos.
    if (c.images.empty()) return;
    const auto medir = fases().medir_foto ? fases().medir_foto : analyze_photo;
    tprint("Photos — Quality Analysis");
    tprint(std::string(50, '-'));
    std::int64_t discarded_photos = 0;
    for (const auto& img : c.images) {
        tprint("  Photo: " + img.filename().string(), Impresion{.end = ""});
        auto [escena, meta] = medir(img);
        const std::string q = escena.obtener("quality").texto_o("error");
        if (q == "blurry" || q == "too_dark" || q == "error") {
            tprint(" → SKIPPED (" + q + ", blur=" + numero(escena.obtener("blur_score")) + ")");
            ++discarded_photos;
            continue;
        }
        std::string fin = " → " + q + " (blur=" + numero(escena.obtener("blur_score")) + ")";
        const std::int64_t caras = escena.obtener("face_count").entero_o(0);
        if (caras > 0) fin += ", faces=" + std::to_string(caras);
        tprint(fin);
        const Valor entrada = _entrada_foto(img.string(), escena, meta, c.camera_id_map, c.recetas);
        auto g = bloquear_registros();
        c.footage_analysis.poner(img.string(), entrada);
    }
    if (discarded_photos > 0) tprint("  Discarded " + std::to_string(discarded_photos) + " blurry/dark photo(s)");
    // 2. Saved even when every photo was discarded.
    _flush_json(c.footage_analysis, c.analysis_path);
}

void _calibrar_y_sincronizar(Corrida& c) {
    // 3. Manual offsets and calibration.
    bool manual = c.opciones.cam_offsets && !c.opciones.cam_offsets->empty();
    const Ruta cal = c.opciones.calibration ? Ruta(*c.opciones.calibration) : c.output_dir / "calibration.json";
    std::error_code ec;
    if (fs::exists(cal, ec)) {
        const Desfases cal_offsets = load_calibration(cal, c.footage_analysis);
        if (!cal_offsets.empty()) {
            manual = true;
            for (const auto& [k, v] : cal_offsets) c.cam_offsets_dict[k] = v;
            {
                auto g = bloquear_registros();
                detail::reaplicar_desfases(c.footage_analysis, c.cam_offsets_dict, false);
            }
            _flush_json(c.footage_analysis, c.analysis_path);
        }
    }
    // 4. The automatic clock step.
    if (!manual && !c.opciones.no_auto_sync)
        _sincronizar_relojes(c.footage_analysis, c.output_dir, nombres_camaras(c.output_dir));
}

std::string linea_sin_reconocedor(const std::vector<std::string>& codigos, std::string_view interfaz, bool sin_discursos) {
    const bool en = interfaz == "en";
    std::string idioma = codigos.empty() ? std::string(en ? "the project's language" : "el idioma del proyecto")
                                         : idiomas::nombre(codigos.front(), en ? "en" : "es");
    // The catalogue's names are lower case; in English a language takes a capital.
    if (en && !codigos.empty() && !idioma.empty() && idioma[0] >= 'a' && idioma[0] <= 'z') idioma[0] -= 'a' - 'A';
    if (en)
        return sin_discursos ? "Speeches: none was found, and nothing could be transcribed in " + idioma +
                                   " on this computer (no speech recognition for it). Mark the speech by hand: "
                                   "choose \"Change to speech clip\" on its clip."
                             : "Speeches: nothing could be transcribed in " + idioma +
                                   " on this computer (no speech recognition for it).";
    return sin_discursos ? "Discursos: no se encontró ninguno, y en este equipo no se pudo transcribir nada en " + idioma +
                               " (no hay reconocimiento de voz para ese idioma). Marca el discurso a mano: elige "
                               "«Cambiar a clip de discurso» en su clip."
                         : "Discursos: en este equipo no se pudo transcribir nada en " + idioma +
                               " (no hay reconocimiento de voz para ese idioma).";
}

void _resumen(Corrida& c) {
    tprint("");
    tprint(std::string(60, '='));
    tprint("ANALYSIS SUMMARY");
    tprint(std::string(60, '='));
    std::int64_t total_scenes = 0, highlight_count = 0;
    std::vector<std::pair<std::string, std::int64_t>> quality_counts;
    for (const auto& [k, e] : c.footage_analysis.entradas()) {
        total_scenes += e.obtener("scene_count").entero_o(0);
        const Valor escenas = e.obtener("scenes");
        if (!escenas.es_lista()) continue;
        for (const auto& s : escenas.elementos()) {
            const Valor q = s.obtener("quality", "unknown");
            const std::string clase = texto(q);
            auto it = std::find_if(quality_counts.begin(), quality_counts.end(),
                                   [&](const auto& p) { return p.first == clase; });
            if (it == quality_counts.end()) quality_counts.emplace_back(clase, 1);
            else ++it->second;
            highlight_count += static_cast<std::int64_t>(s.obtener("highlight_regions").tamano());
        }
    }
    tprint("Files processed: " + std::to_string(c.footage_analysis.tamano()));
    tprint("Total scenes:    " + std::to_string(total_scenes));
    tprint("Highlight regions detected: " + std::to_string(highlight_count));
    tprint("");
    tprint("Quality breakdown:");
    std::stable_sort(quality_counts.begin(), quality_counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [clase, n] : quality_counts)
        tprint("  " + detail::a_la_izquierda(clase, 20) + " " + std::to_string(n));
    // Only what holds here: the speech search comes later, and a recorder's words may still find a speech then.
    const std::string interfaz = proyecto_de(c.output_dir).obtener("interfaz").texto_o("es");
    if (voicekit::sin_reconocedor(c.transcripts)) {
        tprint("");
        tprint(linea_sin_reconocedor(c._idiomas, interfaz, false));
    }
    _print_timestamp_diagnostics(c.footage_analysis, c.opciones.verbose_timestamps, nombres_camaras(c.output_dir),
                                 interfaz);
    tprint(std::string(60, '='));
    tprint("");
}

void _main(const std::vector<std::string>& argv) {
    Corrida c = _preparar(argv);
    // The footage and this run's recipes, before any video is examined.
    inventario(c);
    apartar_copias(c);
    c.recetas = _recetas(c.output_dir, c.opciones.model, c._idiomas);
    if (fases().escenas_y_calidad)
        fases().escenas_y_calidad(c);
    else
        _escenas_y_calidad(c);
    soltar_desaparecidos(c);
    cerrar_etapas({"escenas", "curvas", "audio", "calidad"});
    _fotos(c);
    // The quality stage's bar goes on through the clocks (when that is still the stage).
    if (eventos::_etapa() == std::optional<std::string>("calidad")) eventos::tramo(1.0 - _parte_relojes(c), 1.0);
    _calibrar_y_sincronizar(c);
    cerrar_etapas({"relojes"});
    if (fases().transcribir) fases().transcribir(c);
    else _transcribir(c);
    soltar_desaparecidos(c);
    cerrar_etapas({"transcripcion"});
    // 6. Sessions. They change the live record that a pause saves; the sound of doubtful clips may take a while.
    {
        auto g = bloquear_registros();
        datesplit::asignar_sesiones(c.footage_analysis, c.output_dir, c._days_manifest);
    }
    _flush_json(c.footage_analysis, c.analysis_path);
    // 7.
    _resumen(c);
    std::cout.flush();
    // From here on the records belong to whatever the caller runs next.
    auto g = bloquear_registros();
    auto& st = _save_state();
    st.fin_main = true;
    // No pause writes them from now on: every clip's entry and cached read need not stay to the process's end
    // (the steps after the analysis read the records from their files).
    st.footage_analysis.reset();
    st.transcripts.reset();
    st.cache_escenas.reset();
    st.calidad.reset();
}

}  // namespace vion::rushscan
