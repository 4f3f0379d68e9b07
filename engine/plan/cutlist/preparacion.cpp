// Whether the person detector is loaded before the build: only when something in this run will look through it.
#include <cmath>
#include <exception>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "analysis/curvas.h"
#include "analysis/rushscan.h"
#include "analysis/shotsense.h"
#include "analysis/voicevet.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "plan/cutlist.h"
#include "plan/cutlist/interno.h"

namespace vion::cutlist {

namespace fs = std::filesystem;

namespace {

bool existe(const std::string& ruta) {
    std::error_code ec;
    return fs::exists(ruta, ec);
}

// Read without a word: a file that is missing or does not parse raises, and the answer is then "load it".
Valor leer(const fs::path& ruta) { return herramientas::json_leer(plataforma::leer_texto(ruta)); }

// The answer from the analysis files on; any failure here means "load it".
bool carga_por_analisis(const fs::path& data_folder) {
    Valor fa = leer(data_folder / "footage_analysis.json");
    if (!fa.es_mapa() || fa.vacio()) return true;
    if (!_rotacion_sin_detector(fa)) return true;

    const fs::path tr = data_folder / "transcripts.json";
    if (existe(tr.string())) {
        const Valor transcripts = leer(tr);
        for (const auto& [video_file, scene] : voicevet::find_candidates(fa, transcripts)) {
            if (!scene.contiene("speaker_presence") && existe(video_file)) return true;
        }
    }

    // faltan_v2 sets the frame reader's rotation map from the copy: the step's map comes back whatever happens.
    std::vector<std::pair<std::string, int>> antes;
    {
        std::shared_lock<std::shared_mutex> l(shotsense::ROTATIONS_CERROJO);
        antes.assign(shotsense::ROTATIONS.begin(), shotsense::ROTATIONS.end());
    }
    int faltan = 0;
    try {
        faltan = curvas::faltan_v2(data_folder.string(), fa, true);
    } catch (...) {
        shotsense::set_rotations(antes);
        throw;
    }
    shotsense::set_rotations(antes);
    return faltan > 0;
}

}  // namespace

bool _rotacion_sin_detector(Valor& footage_analysis) {
    constexpr std::int64_t VIEJA = 4;
    // Restamp what the current detector would not change (as the rotation check does).
    for (auto& [video_file, entry] : footage_analysis.entradas()) {
        Valor meta = entry.obtener("metadata");
        if (!meta.es_mapa()) continue;
        const Valor v = meta.obtener("rotation_v");
        const Valor giro = meta.obtener("video_rotation");
        const bool es_180 = giro.es_numero() && giro.como_real() == 180.0;
        if (v.es_numero() && v.como_real() == VIEJA && rushscan::ROTATION_V == 5 && !es_180)
            meta.poner("rotation_v", rushscan::ROTATION_V);
        const Valor flag = meta.obtener("rot_flag");
        if (v.es_numero() && !v.es_bool() && v.como_real() == std::trunc(v.como_real()) &&
            v.como_real() != static_cast<double>(rushscan::ROTATION_V) &&
            rushscan::rotacion_vigente(static_cast<std::int64_t>(v.como_real()),
                                       flag.es_numero() ? flag.entero_o(0) : 0))
            meta.poner("rotation_v", rushscan::ROTATION_V);
    }
    for (const auto& [video_file, entry] : footage_analysis.entradas()) {
        const Valor v = entry.obtener("metadata").obtener("rotation_v");
        const bool al_dia = v.es_numero() && !v.es_bool() && v.como_real() == static_cast<double>(rushscan::ROTATION_V);
        if (!al_dia && existe(video_file)) return false;
    }
    Valor metas = Valor::mapa();
    for (const auto& [video_file, entry] : footage_analysis.entradas()) {
        if (const Valor* m = entry.buscar("metadata")) metas.poner(video_file, *m);
    }
    rushscan::rotar_por_camara(metas);
    return true;
}

bool _carga_detector(const fs::path& data_folder, const Argumentos& args) {
    if (args.rapido) return false;
    if (args.speech_candidates || args.precalentar) return true;
    if (!config::armado_curvas() || !config::personas_analisis()) return true;
    if (musica_habilitada(data_folder)) return true;
    try {
        return carga_por_analisis(data_folder);
    } catch (const std::exception& e) {
        if (detail::es_parada(e)) throw;
        return true;
    }
}

}  // namespace vion::cutlist
