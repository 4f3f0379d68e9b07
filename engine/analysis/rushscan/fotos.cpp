// The phase-2 scene worker, photos as one-scene entries, and the videos with nothing worth transcribing.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "analysis/rushscan/interno.h"
#include "core/config.h"

namespace vion::rushscan {

using herramientas::minusculas;

using herramientas::redondear;

namespace {

// Every outcome of analyze_one_scene (too short, failed, measured) is built here, so whoever reads
// the record finds the same six keys each time. The two lists are taken by value and moved in.
Valor registro_calidad(double blur, const std::string& quality, double motion, std::int64_t faces, Valor stable,
                       Valor regiones) {
    return Valor::mapa({{"blur_score", blur},
                        {"quality", quality},
                        {"motion_score", motion},
                        {"face_count", faces},
                        {"stable_segments", std::move(stable)},
                        {"highlight_regions", std::move(regiones)}});
}

// A plain substring search that minds case. The keys are written in lower case, so the caller
// lowers the name first; a key also matches inside a longer word.
bool contiene_alguna(std::string_view nombre, std::initializer_list<std::string_view> claves) {
    return std::any_of(claves.begin(), claves.end(),
                       [&](std::string_view k) { return nombre.find(k) != std::string_view::npos; });
}

}  // namespace

// Measures one scene and returns the result with its path and scene index, which tie it back to
// its scene. The reads of the scene's fields stand outside the try, so an exception from them
// would reach the caller, while one from the measuring becomes a record of quality "error".
ResultadoTarea analyze_one_scene(const TareaEscena& task) {
    const Valor& scene = task.scene;
    const double start_sec = scene["start_sec"].como_real();
    const double end_sec = scene["end_sec"].como_real();
    const double duration = scene["duration"].como_real();
    const std::int64_t scene_index = scene["scene_index"].como_entero();
    // A scene of 0.4 s returns here with zeros and empty lists, before the series or any frame is
    // asked for; one of exactly 0.5 s is measured.
    if (duration < 0.5) {
        return {task.vp_str, scene_index,
                registro_calidad(0.0, "too_short", 0.0, 0, Valor::lista(), Valor::lista())};
    }
    Valor serie_hl = Valor::lista();
    ResultadoEscena r;
    try {
        // The shared pointer is held in this scope because the call below gets only the raw one:
        // the series must outlive it.
        const std::shared_ptr<const SerieCalidad> serie = serie_de(task.vp_str);
        const Valor* eventos = task.audio_events.es_nulo() ? nullptr : &task.audio_events;
        r = analyze_scene_frames(Ruta(task.vp_str), start_sec, end_sec, 4, std::nullopt, std::nullopt, eventos,
                                 serie.get(), &serie_hl);
    } catch (const std::exception& e) {
        detail::depurar(std::string("rushscan: ") + e.what());
        r = ResultadoEscena{};
        r.quality = "error";
    }
    Valor calidad = registro_calidad(r.blur_score, r.quality, r.motion_score, r.face_count, r.stable_segments,
                                     r.highlight_regions);
    // An optional key, present only when there are both regions and a series, so readers must
    // allow for its absence.
    if (!r.highlight_regions.vacio() && !serie_hl.vacio()) calidad.poner("highlight_series", serie_hl);
    return {task.vp_str, scene_index, calidad};
}

// Returns the photo's single scene first and its file metadata second.
std::pair<Valor, Valor> analyze_photo(const Ruta& image_path) {
    const auto bytes = std::filesystem::file_size(image_path);  // a file that cannot be sized reaches the caller
    // Size in units of 1048576 bytes: a file of 3500000 bytes gives 3.34.
    Valor meta = Valor::mapa({{"file_size_mb", redondear(static_cast<double>(bytes) / 1048576.0, 2)}});
    const CalidadImagen q = analyze_image_quality(image_path);
    try {
        // An image that comes back empty or throws a standard exception here only leaves width and
        // height out of the metadata; the scene is still returned.
        const cv::Mat img = plataforma::leer_imagen(image_path);
        if (!img.empty()) {
            meta.poner("width", img.cols);
            meta.poner("height", img.rows);
        }
    } catch (const std::exception& e) {
        detail::depurar(std::string("rushscan: ") + e.what());
    }
    const std::string nombre = minusculas(image_path.filename().string());
    std::string tipo = "detail";
    // The first group that matches wins: "bride_bouquet.jpg" is "detail" although "bride" is in
    // the next group, and "couple_altar.jpg" is "couple". A name that matches nothing stays
    // "detail".
    if (contiene_alguna(nombre, {"ring", "flower", "decor", "detail", "table", "cake", "bouquet"})) {
        tipo = "detail";
    } else if (contiene_alguna(nombre, {"couple", "portrait", "kiss", "bride", "groom"})) {
        tipo = "couple";
    } else if (contiene_alguna(nombre, {"ceremon", "church", "altar", "vow"})) {
        tipo = "ceremony";
    }
    // A photo stands as a still scene of four seconds. The end, the duration and the closing
    // timecode state the same length and must change together.
    Valor escena = Valor::mapa({{"scene_index", 0},
                                {"start_time", 0.0},
                                {"end_time", 4.0},
                                {"duration", 4.0},
                                {"timecode_start", "00:00:00.000"},
                                {"timecode_end", "00:00:04.000"},
                                {"scene_type", tipo},
                                {"position_ratio", 0.5},
                                {"blur_score", q.blur},
                                {"quality", q.quality},
                                {"motion_score", 0.0},
                                {"face_count", q.face_count},
                                {"stable_segments", Valor::lista()},
                                {"highlight_regions", Valor::lista()},
                                {"is_photo", true}});
    return {escena, meta};
}

// Marks, in place, the videos whose scenes are all unusable for speech; one usable scene is enough
// to leave a video as it was.
void _mark_unusable_videos(Valor& footage_analysis) {
    const bool oscuro = config::CRITERIO.discurso_oscuro;
    // The setting chooses which list of qualities rules a scene out; the rest of the test is the
    // same for both.
    auto descartable = [&](const std::string& q) {
        if (oscuro) return std::find(_SIN_DISCURSO_POSIBLE.begin(), _SIN_DISCURSO_POSIBLE.end(), q) !=
                           _SIN_DISCURSO_POSIBLE.end();
        return std::find(_QUALITY_DISCARD.begin(), _QUALITY_DISCARD.end(), q) != _QUALITY_DISCARD.end();
    };
    std::int64_t n = 0;
    if (!footage_analysis.es_mapa()) return;
    for (auto& [clave, entrada] : footage_analysis.entradas()) {
        if (!entrada.es_mapa()) continue;
        if (entrada.obtener("type") != Valor("video") || entrada.obtener("transcribed").verdad()) continue;
        const Valor scenes = entrada.obtener("scenes", Valor::lista());
        // Without this check a video with no scenes would pass the loop below with `todas` still
        // true and be marked.
        if (!scenes.es_lista() || scenes.vacio()) continue;
        bool todas = true;
        for (const Valor& s : scenes.elementos()) {
            const Valor q = s.obtener("quality");
            const bool mala = q.es_texto() && descartable(q.como_texto());
            // A scene is unusable by its quality or by its motion alone: with an acceptable
            // quality, motion 64.9 keeps the video and 65 does not. A missing motion score counts
            // as 0, and a quality that is not text never rules a scene out.
            if (!mala && s.obtener("motion_score").numero_o(0.0) < 65) {
                todas = false;
                break;
            }
        }
        if (todas) {
            entrada.poner("transcribed", "skipped_low_quality");
            ++n;
        }
    }
    if (n > 0) {
        tprint("[transcription] " + std::to_string(n) + " video(s) 100% descartables \u2014 " + reconocedor::NOMBRE +
               " omitido");
    }
}

}  // namespace vion::rushscan
