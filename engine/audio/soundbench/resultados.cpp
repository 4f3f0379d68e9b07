// The audio results as the rest of the engine reads them.
#include <system_error>

#include "audio/soundbench/interno.h"
#include "core/plataforma.h"
#include "core/sha1.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

// A missing or wrongly typed record becomes an empty map, so nested reads need no checks of their
// own.
Valor mapa_de(const Valor& v, std::string_view k) {
    const Valor x = v.obtener(k);
    return x.es_mapa() ? x : Valor::mapa();
}

}  // namespace

// Returns the records by recording path. Every failure ends in an empty map, so callers see the
// same as when nothing was measured.
Valor leer_soundbench(const std::filesystem::path& d) {
    const auto ruta = d / ARCHIVO_RESULTADOS;
    std::error_code ec;
    // With the error code, a path that cannot be queried counts as absent instead of throwing.
    if (!std::filesystem::exists(ruta, ec)) return Valor::mapa();
    Valor doc;
    try {
        doc = herramientas::json_leer(plataforma::leer_texto(ruta));
    } catch (const std::exception& e) {
        _log_aviso(std::string(ARCHIVO_RESULTADOS) + " ilegible: " + e.what());
        return Valor::mapa();
    }
    // No writer of this file makes another top level: it counts as unreadable.
    if (!doc.es_mapa()) {
        _log_aviso(std::string(ARCHIVO_RESULTADOS) + " ilegible: no es un objeto JSON");
        return Valor::mapa();
    }
    // A version that is not accepted empties the result without logging a notice here.
    if (!dicho::leible(doc.obtener("version"))) return Valor::mapa();
    const Valor archivos = doc.obtener("archivos");
    return archivos.es_mapa() ? archivos : Valor::mapa();
}

std::int64_t _version_medida(const std::filesystem::path& d) {
    const Valor doc = herramientas::leer_json_o(d / ARCHIVO_RESULTADOS, Valor(false));
    // The false default stands for a document that could not be had, which counts as current. A
    // map without a usable version gives 0 instead.
    if (doc == Valor(false)) return VERSION_RESULTADOS;
    if (!doc.es_mapa()) return VERSION_RESULTADOS;
    const Valor v = doc.obtener("version");
    if (v.es_entero()) return v.como_entero();
    // A version kept as text is cut to its whole part: "2.9" gives 2.
    if (v.es_texto())
        if (auto x = herramientas::a_real(v.como_texto())) return static_cast<std::int64_t>(*x);
    return 0;
}

// Stricter than veredicto_de_archivo: a record with no anclaje map is left out here, while there
// it can still be "al_cuadro".
std::vector<std::string> para_reemplazar(const Valor& fichas) {
    std::vector<std::string> out;
    if (!fichas.es_mapa()) return out;
    for (const auto& [ruta, f] : fichas.entradas())
        if (f.obtener("clase") == Valor(CLASE_VOZ) && mapa_de(f, "anclaje").obtener("estado") == Valor("anclado") &&
            mapa_de(f, "sincronia").obtener("estado") == Valor("fino"))
            out.push_back(ruta);
    return out;
}

std::string veredicto_de_archivo(const Valor& ficha) {
    if (!ficha.es_mapa() || ficha.obtener("clase") != Valor(CLASE_VOZ)) return "sin_voz";
    // A sync the day's placement no longer stands behind (a later run lost the anchoring) places nothing.
    const Valor anclaje = ficha.obtener("anclaje");
    // Only an anclaje map with another estado withdraws the sync; a record without that map keeps
    // it. A withdrawn recording can still come out as "por_clip" below.
    const bool anclada = !anclaje.es_mapa() || anclaje.obtener("estado") == Valor("anclado");
    if (anclada && mapa_de(ficha, "sincronia").obtener("estado") == Valor("fino")) return "al_cuadro";
    return clips_sincronizados(ficha).vacio() ? "no" : "por_clip";
}

// Maps each clip whose ok holds to its pos_s, whatever the state of the recording as a whole.
Valor clips_sincronizados(const Valor& ficha) {
    Valor out = Valor::mapa();
    const Valor por_clip = mapa_de(mapa_de(ficha, "sincronia"), "por_clip");
    for (const auto& [clip, e] : por_clip.entradas())
        if (e.obtener("ok").verdad()) out.poner(clip, e.obtener("pos_s"));
    return out;
}

// Gathers the clips marked "usuario" across all recordings, whether or not their ok holds.
std::set<std::string> enlazados(const Valor& fichas) {
    std::set<std::string> out;
    if (!fichas.es_mapa()) return out;
    for (const auto& [ruta, f] : fichas.entradas()) {
        const Valor por_clip = mapa_de(mapa_de(f, "sincronia"), "por_clip");
        for (const auto& [clip, e] : por_clip.entradas())
            if (e.es_mapa() && e.obtener("por") == Valor("usuario")) out.insert(clip);
    }
    return out;
}

namespace {
// Drops the folder and the last extension: "A/C0001.MP4" gives "C0001".
std::string tallo_de(const std::string& clip) { return fs::path(clip).stem().string(); }
std::string clave_unica(const std::string& clip) {
    // The hash covers the whole path as written, so equal names in different folders get different
    // keys, and another spelling of the same path changes the key.
    return tallo_de(clip) + "@" + herramientas::sha1_hex(clip).substr(0, 6);
}
}  // namespace

// repetidos must come from tallos_repetidos over the full list of clips, or two clips could share
// a plain stem as key.
std::string clave_de_clip(const std::string& clip, const std::set<std::string>& repetidos) {
    const std::string t = tallo_de(clip);
    return repetidos.count(t) ? clave_unica(clip) : t;
}

// "A/C1.MP4" and "B/C1.MOV" both reduce to "C1", so the second insert fails and "C1" is returned
// once. Both clips then take the hashed key.
std::set<std::string> tallos_repetidos(const std::vector<std::string>& clips) {
    std::set<std::string> vistos, repetidos;
    for (const std::string& c : clips)
        if (!vistos.insert(tallo_de(c)).second) repetidos.insert(tallo_de(c));
    return repetidos;
}

// Accepts either form of key, so one written while the stem was still unique keeps matching. A
// plain stem names every clip that shares it.
bool clave_nombra(const std::set<std::string>& claves, const std::string& clip) {
    return claves.count(tallo_de(clip)) > 0 || claves.count(clave_unica(clip)) > 0;
}

std::string codigo_revisar(const Valor& ficha) {
    const Valor anclaje = mapa_de(ficha, "anclaje"), sincronia = mapa_de(ficha, "sincronia");
    // Tested first because a recording placed by its clips may lack the anchoring, and would
    // otherwise read as "mic_sin_ubicar".
    if (veredicto_de_archivo(ficha) == "por_clip") return "mic_por_clip";
    if (anclaje.obtener("estado") != Valor("anclado")) return "mic_sin_ubicar";
    // A measured drift decides before the video test, and resumen reads this same number to word
    // its reason.
    if (sincronia.obtener("deriva_medida_ppm").es_numero()) return "mic_reloj_desviado";
    // No camera was recording while it played only when no camera's span meets it: one that overlaps it too little
    // for a line was recording all the same.
    if (sincronia.obtener("estado") == Valor("sin_medir") && !sincronia.obtener("camaras").verdad() &&
        !(sincronia.obtener("pisada_s").numero_o(0.0) >= 1.0))
        return "mic_sin_video";
    return "mic_sin_confirmar";
}

// Both this and es_ilegible apply to CLASE_VACIO, which the verdict calls "sin_voz", so resumen
// asks them first. Duplicates are left out.
bool es_muy_corta(const Valor& ficha) {
    if (!ficha.es_mapa() || ficha.obtener("clase") != Valor(CLASE_VACIO) || ficha.obtener("duplicado_de").verdad())
        return false;
    const Valor dur = ficha.obtener("duracion_s");
    // Both limits are strict: a length of zero, or exactly MIN_DURACION_S, is not called too
    // short.
    return dur.es_numero() && dur.como_real() > 0.0 && dur.como_real() < MIN_DURACION_S;
}

bool es_ilegible(const Valor& ficha) {
    return ficha.es_mapa() && ficha.obtener("clase") == Valor(CLASE_VACIO) &&
           ficha.obtener("motivo") == Valor(MOTIVO_ILEGIBLE) && !ficha.obtener("duplicado_de").verdad();
}

// True for a fine sync with voice, no saltos and a modo outside UNA_TOMA; a record without modo
// passes too.
bool por_posicion(const Valor& ficha) {
    const Valor s = mapa_de(ficha, "sincronia");
    if (ficha.obtener("clase") != Valor(CLASE_VOZ)) return false;
    if (s.obtener("estado") != Valor("fino")) return false;
    if (s.obtener("saltos").verdad()) return false;
    const Valor modo = s.obtener("modo");
    for (auto m : UNA_TOMA)
        if (modo == Valor(m)) return false;
    return true;
}

}  // namespace vion::soundbench
