// The merge of the pass's findings into `soundbench.json` as it is on disk now: only adding.
#include <map>

#include "analysis/roomtone.h"
#include "analysis/roomtone/interno.h"
#include "audio/enlaces.h"
#include "audio/soundbench.h"

namespace vion::roomtone {

namespace sb = soundbench;

namespace {

// A re-read document that is no longer the analysis the pass started from, or that cannot take a merge.
bool rendirse(const Valor& doc, const Valor& ahora) {
    if (ahora.obtener("version") != doc.obtener("version")) return true;
    if (ahora.obtener("carpeta_audio") != doc.obtener("carpeta_audio")) return true;
    if (ahora.obtener("parcial").verdad()) return true;
    const Valor a = ahora.obtener("archivos");
    return !a.es_mapa() || a.vacio();
}

// Steps 3 to 5 over `fichas` (changed in place): the closing measurements stored.
std::int64_t sumar(const Ruta& d, Valor& fichas, const std::vector<Hallazgo>& nuevos) {
    Textos enlazados;
    const Valor enl = enlaces::leer(d);
    if (enl.es_lista())
        for (const auto& e : enl.elementos())
            if (e.es_mapa() && e.obtener("clip").es_texto()) enlazados.insert(e.obtener("clip").como_texto());
    std::int64_t cuenta = 0;
    for (const auto& [ruta, clip, m] : nuevos) {
        Valor* f = fichas.buscar(ruta);
        if (!f || !f->es_mapa() || enlazados.count(clip)) continue;
        Valor* s = f->buscar("sincronia");
        if (!s || !s->es_mapa()) s = &f->poner("sincronia", Valor::mapa({{"estado", "aproximado"}, {"epoch", nullptr}}));
        Valor* pc = s->buscar("por_clip");
        if (!pc || !pc->es_mapa()) pc = &s->poner("por_clip", Valor::mapa());
        const Valor previo = detail::mapa_de(*pc, clip);
        const bool nuevo_ok = m.obtener("ok") == Valor(true);
        if (previo.obtener("ok") == Valor(true) || previo.obtener("pendiente") == Valor(true) ||
            (!previo.vacio() && !nuevo_ok))
            continue;
        pc->poner(clip, m);
        if (nuevo_ok) ++cuenta;
    }
    return cuenta;
}

// The records with a background placement and no corrected copy yet.
Valor sin_copia(const Valor& fichas) {
    Valor out = Valor::mapa();
    for (const auto& [ruta, f] : fichas.entradas()) {
        if (!f.es_mapa() || f.contiene("audio_corregido") || f.contiene("copia_fallo")) continue;
        const Valor pc = detail::mapa_de(detail::mapa_de(f, "sincronia"), "por_clip");
        for (const auto& [clip, m] : pc.entradas()) {
            if (m.es_mapa() && m.obtener("ok") == Valor(true) && m.obtener("de_fondo") == Valor(true)) {
                out.poner(ruta, f);
                break;
            }
        }
    }
    return out;
}

std::optional<std::string> texto_o_nada(const Valor& v) {
    if (v.es_texto() && !v.como_texto().empty()) return v.como_texto();
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> _fusionar(const Ruta& d, const Valor& doc, const std::vector<Hallazgo>& nuevos,
                                      bool copiar) {
    const std::string nombre(sb::ARCHIVO_RESULTADOS);
    // The copies are the slow part: they are prepared first, outside the results lock, from the file as it is now;
    // the merge itself then reads the file again under the lock, so no other writer's save falls in between.
    std::map<std::string, Valor> copias;  // recording -> its record after preparing its copy
    if (copiar) {
        const Valor primero = _leer(d, nombre, Valor::mapa());
        if (rendirse(doc, primero)) return std::nullopt;
        Valor fichas = primero.obtener("archivos").profunda();
        sumar(d, fichas, nuevos);
        Valor faltan = sin_copia(fichas);
        if (!faltan.vacio()) {
            sb::preparar_copias(faltan, d / std::string(sb::CARPETA_SALIDA), std::nullopt, fichas);
            for (const auto& [ruta, f] : faltan.entradas()) copias.emplace(ruta, f);
        }
    }
    sb::BloqueoResultados bloqueo(d);
    const Valor ahora = _leer(d, nombre, Valor::mapa());
    if (rendirse(doc, ahora)) return std::nullopt;
    Valor fichas = ahora.obtener("archivos");
    const std::int64_t cuenta = sumar(d, fichas, nuevos);
    bool con_copias = false;
    for (const auto& [ruta, hecha] : copias) {
        Valor* f = fichas.buscar(ruta);
        if (!f || !f->es_mapa() || f->contiene("audio_corregido")) continue;
        for (const char* k : {"audio_corregido", "factor_copia", "cabeza_copia_s", "tramo_copia_s", "copia_fallo"}) {
            if (const Valor* v = hecha.buscar(k)) f->poner(k, *v);
            else f->borrar(k);
        }
        con_copias = true;
    }
    if (cuenta == 0 && !con_copias) return 0;
    sb::guardar_soundbench(d, fichas, texto_o_nada(ahora.obtener("carpeta_audio")),
                           ahora.obtener("version").entero_o(sb::VERSION_RESULTADOS));
    return cuenta;
}

}  // namespace vion::roomtone
