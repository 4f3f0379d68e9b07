// The camera rotation vote, the builder's prediction of it, and the rotation patch of stored analyses.
#include <cmath>
#include <filesystem>

#include "analysis/rushscan/interno.h"
#include "core/plataforma.h"

namespace vion::rushscan {

namespace {

namespace fs = std::filesystem;

std::int64_t entero(const Valor& v, std::int64_t defecto) {
    if (v.es_numero() || v.es_bool()) return v.entero_o(defecto);
    return defecto;
}

double puntaje(const Valor& scores, const std::string& clave) { return scores.obtener(clave).numero_o(0.0); }

// A clip's own evidence that stands against the rest of its camera: its turn scores far over the camera's.
bool abrumadora(const Valor& scores, std::int64_t propio, std::int64_t del_resto) {
    const double a = puntaje(scores, std::to_string(propio)), b = puntaje(scores, std::to_string(del_resto));
    return a >= 2 * MIN_SCORE_ORIENTACION && a >= 3 * b + MIN_SCORE_ORIENTACION;
}

// The clips whose containers carry no rotation follow the rest of their camera: the turn that more than half of
// the others (two at least) hold, unless a clip's own evidence is overwhelming. The turns are those before the
// step, so no clip's change sways another's.
void seguir_a_la_camara(const std::vector<std::pair<std::string, Valor>>& clips, std::vector<CambioGiro>& cambios) {
    std::vector<std::pair<const std::string*, Valor>> sin_marca;
    std::vector<std::int64_t> giros;
    for (const auto& [archivo, rec] : clips) {
        if (entero(rec.obtener("rot_flag"), 0) != 0) continue;
        sin_marca.emplace_back(&archivo, rec);
        giros.push_back(entero(rec.obtener("video_rotation"), 0));
    }
    for (std::size_t i = 0; i < sin_marca.size(); ++i) {
        const std::size_t otros = sin_marca.size() - 1;
        if (otros < 2) break;
        std::int64_t del_resto = 0;
        std::size_t votos = 0;
        for (std::int64_t g : {0, 90, -90, 180}) {
            std::size_t n = 0;
            for (std::size_t j = 0; j < giros.size(); ++j) n += j != i && giros[j] == g;
            if (n > votos) {
                votos = n;
                del_resto = g;
            }
        }
        const std::int64_t propio = giros[i];
        if (2 * votos <= otros || propio == del_resto) continue;
        Valor& r = sin_marca[i].second;
        if (abrumadora(r.obtener("rot_scores"), propio, del_resto)) continue;
        r.poner("video_rotation", del_resto);
        // A clip the earlier step turned is listed once, with where it ends.
        auto it = std::find_if(cambios.begin(), cambios.end(), [&](const CambioGiro& c) { return c.archivo == *sin_marca[i].first; });
        if (it == cambios.end()) {
            cambios.push_back({*sin_marca[i].first, propio, del_resto});
        } else if (it->antes == del_resto) {
            cambios.erase(it);
        } else {
            it->despues = del_resto;
        }
    }
}

}  // namespace

std::vector<CambioGiro> rotar_por_camara(const Valor& metas) {
    std::vector<CambioGiro> cambios;
    if (!metas.es_mapa()) return cambios;
    // Camera groups: the folder of each file, in the order folders first appear; only clips with scores count.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, Valor>>>> grupos;
    for (const auto& [archivo, rec] : metas.entradas()) {
        if (!rec.es_mapa()) continue;
        const Valor scores = rec.obtener("rot_scores");
        if (!scores.verdad()) continue;
        const std::string carpeta = fs::path(archivo).parent_path().string();
        auto it = std::find_if(grupos.begin(), grupos.end(), [&](const auto& g) { return g.first == carpeta; });
        if (it == grupos.end()) {
            grupos.push_back({carpeta, {}});
            it = grupos.end() - 1;
        }
        it->second.emplace_back(archivo, rec);
    }
    for (auto& [carpeta, clips] : grupos) {
        std::vector<const Valor*> marcados;
        for (const auto& [archivo, rec] : clips) {
            if (std::llabs(entero(rec.obtener("rot_flag"), 0)) == 90) marcados.push_back(&rec);
        }
        if (marcados.size() < 3) continue;
        std::size_t confirmados = 0;
        for (const Valor* r : marcados) {
            if ((*r)["video_rotation"].como_entero() == 0) ++confirmados;
        }
        if (static_cast<double>(confirmados) < 0.8 * static_cast<double>(marcados.size())) continue;
        // The most frequent flag (the first met on equal counts), undone.
        std::vector<std::pair<std::int64_t, std::size_t>> cuentas;
        for (const Valor* r : marcados) {
            const std::int64_t f = entero(r->obtener("rot_flag"), 0);
            auto it = std::find_if(cuentas.begin(), cuentas.end(), [&](const auto& c) { return c.first == f; });
            if (it == cuentas.end()) {
                cuentas.emplace_back(f, 1);
            } else {
                ++it->second;
            }
        }
        auto mayor = cuentas.begin();
        for (auto it = cuentas.begin(); it != cuentas.end(); ++it) {
            if (it->second > mayor->second) mayor = it;
        }
        const std::int64_t giro = -mayor->first;
        const bool vertical = static_cast<double>(marcados.size()) >= static_cast<double>(clips.size()) / 2.0;
        const std::string clave_giro = std::to_string(giro);
        for (auto& [archivo, rec] : clips) {
            const std::int64_t flag = entero(rec.obtener("rot_flag"), 0);
            const Valor scores = rec.obtener("rot_scores");
            const std::int64_t antes = rec["video_rotation"].como_entero();
            Valor r = rec;  // shares the record: the vote turns it in place
            if (flag == 0 && antes == 0 && vertical && puntaje(scores, clave_giro) >= puntaje(scores, "0")) {
                r.poner("video_rotation", giro);
            }
            const std::int64_t despues = r["video_rotation"].como_entero();
            if (despues != antes) cambios.push_back({archivo, antes, despues});
        }
    }
    for (const auto& [carpeta, clips] : grupos) seguir_a_la_camara(clips, cambios);
    return cambios;
}

std::vector<std::pair<std::string, std::int64_t>> rotaciones_del_armado(const Valor& metas) {
    Valor copia = Valor::mapa();
    if (metas.es_mapa()) {
        for (const auto& [archivo, rec] : metas.entradas()) copia.poner(archivo, rec.copia());
    }
    rotar_por_camara(copia);
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& [archivo, rec] : copia.entradas()) {
        out.emplace_back(archivo, rec.es_mapa() ? entero(rec.obtener("video_rotation"), 0) : 0);
    }
    return out;
}

bool rotacion_vigente(std::int64_t v, std::int64_t rot_flag) {
    return v == ROTATION_V || (ROTATION_V == 8 && v == 7 && std::llabs(rot_flag) != 90);
}

std::int64_t ensure_rotation(const Ruta& data_folder) {
    const Ruta archivo = data_folder / "footage_analysis.json";
    std::error_code ec;
    if (!fs::exists(archivo, ec)) return 0;
    Valor data = herramientas::json_leer(plataforma::leer_texto(archivo));
    if (!data.es_mapa()) throw std::invalid_argument("footage_analysis.json no es un registro");

    auto meta_de = [](const Valor& entrada) -> Valor {
        if (!entrada.es_mapa()) return Valor();
        const Valor m = entrada.obtener("metadata");
        return m.es_mapa() ? m : Valor();
    };
    auto version = [](const Valor& meta) -> std::optional<std::int64_t> {
        if (!meta.es_mapa()) return std::nullopt;
        const Valor v = meta.obtener("rotation_v");
        if (!v.es_numero()) return std::nullopt;
        return v.entero_o(0);
    };

    // A version-4 result other than 180 stands as a version-5 one: only the 180 check changed.
    bool reestampado = false;
    for (auto& [clave, entrada] : data.entradas()) {
        Valor meta = meta_de(entrada);
        const auto v = version(meta);
        if (v && *v != ROTATION_V && rotacion_vigente(*v, entero(meta.obtener("rot_flag"), 0))) {
            meta.poner("rotation_v", ROTATION_V);
            reestampado = true;
        }
    }
    if (ROTATION_V == 5) {
        for (auto& [clave, entrada] : data.entradas()) {
            Valor meta = meta_de(entrada);
            if (version(meta) == 4 && entero(meta.obtener("video_rotation"), 0) != 180) {
                meta.poner("rotation_v", ROTATION_V);
                reestampado = true;
            }
        }
    }
    std::vector<std::string> pendientes;
    std::vector<std::pair<std::string, std::int64_t>> antes;
    for (auto& [clave, entrada] : data.entradas()) {
        const Valor meta = meta_de(entrada);
        if (version(meta) != ROTATION_V && !_ilegible(meta) && fs::exists(fs::path(clave), ec)) pendientes.push_back(clave);
        antes.emplace_back(clave, meta.es_mapa() ? entero(meta.obtener("video_rotation"), 0) : 0);
    }
    if (!pendientes.empty()) {
        Impresion inmediata;
        inmediata.flush = true;
        tprint("  [Rotation] revisando la orientación de " + std::to_string(pendientes.size()) + " archivo(s)\u2026",
               inmediata);
    }
    for (const std::string& clave : pendientes) {
        Valor entrada = data[clave];
        Valor meta = entrada.obtener("metadata");
        if (!meta.es_mapa()) {
            meta = Valor::mapa();
            entrada.poner("metadata", meta);
        }
        const Valor fc = meta.obtener("frame_count");
        const std::int64_t frames = fc.es_numero() ? fc.entero_o(300) : 300;
        auto [rot, scores] = detect_clip_orientation(fs::path(clave), frames);
        meta.poner("video_rotation", rot);
        meta.poner("rot_scores", scores);
        meta.poner("rot_propio", rot);
        meta.poner("rot_flag", rotacion_contenedor(fs::path(clave)));
        meta.poner("rotation_v", ROTATION_V);
    }
    Valor metas = Valor::mapa();
    for (auto& [clave, entrada] : data.entradas()) {
        if (entrada.es_mapa() && entrada.contiene("metadata")) metas.poner(clave, entrada["metadata"]);
    }
    rotar_por_camara(metas);
    std::int64_t cuenta = 0;
    for (const auto& [clave, previo] : antes) {
        const Valor meta = meta_de(data[clave]);
        const std::int64_t ahora = meta.es_mapa() ? entero(meta.obtener("video_rotation"), 0) : 0;
        if (ahora != previo) {
            ++cuenta;
            tprint("  [Rotation] " + fs::path(clave).filename().string() + ": " + std::to_string(previo) +
                   "\u00b0 \u2192 " + std::to_string(ahora) + "\u00b0");
        }
    }
    if (!pendientes.empty() || cuenta > 0 || reestampado) {
        herramientas::OpcionesJson op;
        op.indent = 2;
        herramientas::escribir_json(archivo, data, op);
    }
    return cuenta;
}

}  // namespace vion::rushscan
