// A generated event for the build's benchmarks: N small clips (320x180) in three cameras and two recording
// sessions, their analysis record (scenes with stable segments and highlight regions, a few transcribed speeches),
// the transcripts, and the clip curves. Each file's metadata is what the analyzer stores (the frame count included,
// so the timeline takes it from the record as on an analysed project). The media and the curves are made once and
// kept; the records are written afresh on every call.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/curvas.h"
#include "comun.h"
#include "core/herramientas.h"

namespace vion::banco {

struct Evento {
    std::filesystem::path proyecto;  // the project folder: records, curves
    std::filesystem::path analisis, transcripciones;  // footage_analysis.json, transcripts.json
    std::vector<std::string> archivos;
    herramientas::Valor fa, tr;
};

// Every 25th clip holds a speech; camera 2's clips are short takes (5 s), the others 10 s.
inline Evento evento_cutlist(int n, const std::filesystem::path& base = std::filesystem::temp_directory_path() /
                                                                       "corvelle-bench") {
    namespace fs = std::filesystem;
    using herramientas::Valor;
    fs::create_directories(base);
    const char* fuentes[3] = {"testsrc2", "smptebars", "mandelbrot"};
    const double largos[3] = {10.0, 10.0, 5.0};
    std::string clips[3];
    for (int k = 0; k < 3; ++k) {
        clips[k] = (base / ("evento_cam" + std::to_string(k) + "_320x180.mp4")).string();
        char d[16];
        std::snprintf(d, sizeof d, "%g", largos[k]);
        if (!clip_generado(clips[k], {"-f", "lavfi", "-i", std::string(fuentes[k]) + "=size=320x180:rate=25", "-t", d,
                                      "-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p",
                                      "-an"}))
            throw std::runtime_error("no se pudo generar " + clips[k]);
    }
    Evento e;
    e.proyecto = base / ("evento_" + std::to_string(n));
    e.fa = Valor::mapa();
    e.tr = Valor::mapa();
    const char* tipos[6] = {"preparation", "ceremony", "couple", "detail", "speech", "dance"};
    std::string habla;
    for (int w = 0; w < 40; ++w) habla += w ? " words" : "words";
    for (int i = 0; i < n; ++i) {
        const int cam = i % 3, sesion = i < n / 2 ? 0 : 1;
        const fs::path v = e.proyecto / ("cam" + std::to_string(cam)) / ("C" + std::to_string(10000 + i) + ".MP4");
        if (!fs::exists(v)) {
            fs::create_directories(v.parent_path());
            fs::create_symlink(clips[cam], v);
        }
        e.archivos.push_back(v.string());
        const double largo = largos[cam];
        const double corte = largo * 0.6;
        const auto escena = [&](int idx, double a, double b) {
            return Valor::mapa(
                {{"scene_index", idx},
                 {"start_time", a},
                 {"end_time", b},
                 {"duration", b - a},
                 {"scene_type", tipos[(i + idx) % 6]},
                 {"quality", i % 17 == 0 ? "blurry" : "good"},
                 {"motion_score", 4.0 + (i % 9)},
                 {"blur_score", 300.0},
                 {"face_count", i % 5 ? 1 : 0},
                 {"stable_segments", Valor::lista({Valor::mapa({{"start", a}, {"end", a + (b - a) * 0.45}, {"avg_motion", 3.0}}),
                                                   Valor::mapa({{"start", a + (b - a) * 0.5}, {"end", b}, {"avg_motion", 5.0}})})},
                 {"highlight_regions", Valor::lista({Valor::mapa({{"start", a + 0.5}, {"end", a + 2.0}, {"score", 0.8}})})}});
        };
        e.fa.poner(v.string(),
                   Valor::mapa({{"type", "video"},
                                {"transcribed", true},
                                {"camera_id", "cam_" + std::to_string(cam)},
                                {"session_index", sesion},
                                {"recording_start_time", 1.7e9 + sesion * 86400.0 + (i / 3) * 12.0 + cam * 0.5},
                                {"time_source", "metadata"},
                                {"metadata", Valor::mapa({{"width", 320}, {"height", 180}, {"duration_seconds", largo},
                                                          {"fps", 25.0}, {"video_rotation", 0},
                                                          {"frame_count", static_cast<std::int64_t>(largo * 25)}})},
                                {"scenes", Valor::lista({escena(0, 0.0, corte), escena(1, corte, largo)})}}));
        Valor segs = Valor::lista();
        if (i % 25 == 0) segs.agregar(Valor::mapa({{"start", 0.5}, {"end", largo - 0.5}, {"text", habla}}));
        e.tr.poner(v.string(), Valor::mapa({{"language", "en"}, {"segments", segs}}));
    }
    e.analisis = e.proyecto / "footage_analysis.json";
    e.transcripciones = e.proyecto / "transcripts.json";
    herramientas::escribir_json(e.analisis, e.fa);
    herramientas::escribir_json(e.transcripciones, e.tr);
    curvas::ensure_curvas(e.proyecto.string(), e.archivos);
    return e;
}

}  // namespace vion::banco
