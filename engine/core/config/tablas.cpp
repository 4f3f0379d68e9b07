// The tables as records (Valor), the shared paths and the section of a file name.
#include <filesystem>
#include <string>

#include "core/config.h"
#include "core/plataforma.h"

namespace vion::config {

namespace {

// This family of overloads lets the macros below convert a field without naming its type; a field
// of a new type needs an overload of its own. A bool would be promoted to int and land here,
// coming out as a number.
Valor a_valor(int x) { return Valor(x); }
Valor a_valor(double x) { return Valor(x); }
Valor a_valor(std::string_view x) { return Valor(x); }
// A missing number becomes an empty Valor, which keeps it distinct from a real 0.
Valor a_valor(const std::optional<double>& x) { return x ? Valor(*x) : Valor(); }
// Pairs become a two-element list, low end first.
Valor a_valor(const ParEntero& p) { return Valor::lista({p.bajo, p.alto}); }
Valor a_valor(const ParReal& p) { return Valor::lista({p.bajo, p.alto}); }
Valor a_valor(const Slot& s) { return Valor::mapa({{"bpm", a_valor(s.bpm)}}); }
Valor a_valor(Palabras p) {
    Valor l = Valor::lista();
    for (auto t : p) l.agregar(Valor(t));
    return l;
}
template <std::size_t N>
Valor a_valor(const Textos<N>& t) {
    Valor l = Valor::lista();
    for (auto x : t) l.agregar(Valor(x));
    return l;
}
// Stays below the overloads it uses: for element types such as double or std::string_view, the
// compiler finds only the a_valor versions declared before this template. Values that are
// themselves lists or pairs nest through the same call.
template <class T, std::size_t N>
Valor a_valor(const Tabla<T, N>& t) {
    Valor m = Valor::mapa();
    for (const auto& [k, x] : t) m.poner(k, a_valor(x));
    return m;
}

// Applied by the key lists to each field, it expects a record m and a source fuente in scope. For
// a key bpm it becomes m.poner("bpm", a_valor(fuente.bpm)), so renaming a field also renames its
// key in the record.
#define VION_CONFIG_PONER(tipo, clave, valor) m.poner(#clave, a_valor(fuente.clave));
// A table made only of its listed keys.
#define VION_CONFIG_PLANA(tabla, lista)     \
    if (nombre == #tabla) {                 \
        const auto& fuente = tabla;         \
        lista(VION_CONFIG_PONER) return m;  \
    }

// "vionworks" under the user data folder, joined with a file name; computed when first asked for, so that a
// failure to find the folder reaches the caller instead of ending the process before main.
std::string compartido(const char* nombre) {
    return (plataforma::carpeta_datos() / "vionworks" / nombre).string();
}

// ESTIMADO.clases holds two measurements per class, and the flag picks which one goes out. Each
// element is [[mp, cuadros_b, codec], value]: the class is described by three values together, so
// it is written as a list and not as a text key.
Valor clases(bool ms) {
    Valor l = Valor::lista();
    for (const auto& c : ESTIMADO.clases)
        l.agregar(Valor::lista({Valor::lista({c.mp, c.cuadros_b, c.codec}), ms ? c.ms_cuadro : c.mp_medidos}));
    return l;
}

// A table declared with more entries than it lists would hold empty keys at its end.
template <class T, std::size_t N>
constexpr bool completa(const Tabla<T, N>& t) {
    // Entries beyond those listed are value-initialised, so their key is empty. Finding one makes
    // the static_assert below fail, and the mismatch stops the build.
    for (const auto& [k, x] : t)
        if (k.empty()) return false;
    return true;
}
template <std::size_t N>
constexpr bool completa(const Textos<N>& t) {
    for (auto x : t)
        if (x.empty()) return false;
    return true;
}
// A table gets this check only by being named here, so add new ones to the chain.
static_assert(completa(QUALITY_DISCARD) && completa(GENRE_LEXICON) && completa(MOOD_LEXICON) &&
              completa(GENRE_FAMILIES) && completa(CONTEXT_LEXICON) && completa(EVENT_THEMES) &&
              completa(CLIPINT.tags) && completa(MUSIC.origin_weights) && completa(MUSIC.slots) &&
              completa(MUSIC.party_sections) && completa(KNOWLEDGE.genre_decoys) && completa(TASTE.event_weights) &&
              completa(ESTIMADO.transcripcion_s_por_min) && completa(ESTIMADO.reparto_lectura) &&
              completa(ESTIMADO.precision) && completa(POTENCIAS));

}  // namespace

// The path is worked out on the first call and kept, so the reference stays valid for the rest of
// the run. If compartido throws, the static remains uninitialised and the next call tries again.
// The two path methods below work the same way.
const std::string& SugerenciaDuracion::indice() const {
    static const std::string ruta = compartido("proyectos.json");
    return ruta;
}
const std::string& Knowledge::cache_path() const {
    static const std::string ruta = compartido("tunelore.json");
    return ruta;
}
const std::string& Taste::path() const {
    static const std::string ruta = compartido("taste_profile.json");
    return ruta;
}

// The first section in table order with a word found anywhere in the name wins, even if a later
// section also matches. Words match inside longer ones too. The search is case-sensitive, so the
// caller must lower the name first.
std::optional<std::string> seccion_por_nombre(std::string_view filename_lower) {
    for (const auto& [seccion, palabras] : SECCION_POR_NOMBRE)
        for (auto p : palabras)
            if (filename_lower.find(p) != std::string_view::npos) return std::string(seccion);
    return std::nullopt;
}

// These are the names that tabla() answers to. The two are kept in step by hand: a name listed
// here without a branch there would throw when asked for.
std::vector<std::string_view> nombres_tablas() {
    return {"MOTION_REJECT_REL", "TIMELINE", "SECCION_POR_NOMBRE", "QUALITY_DISCARD", "SPEAKER", "MUSIC",
            "MOOD_LEXICON", "KNOWLEDGE", "GENRE_LEXICON", "GENRE_FAMILIES", "CONTEXT_LEXICON", "EVENT_THEMES",
            "TASTE", "CLIPINT", "CRITERIO", "SUGERENCIA_DURACION", "MOSTRAR_POTENTE", "INTERRUPTOR_AUDIO_CAMARA",
            "POTENTE", "AUDIO", "SAMPLING", "POTENCIAS", "RAM_RESERVADA_GB", "MARGEN_LIBRE_GB", "PRESION_CRITICA",
            "MIN_DISCO_SISTEMA_GB", "REANUDAR_DISCO_SISTEMA_GB", "ESTIMADO", "PERSONAS_DISCURSO"};
}

// Builds a new record at each call. Every branch that matches returns, so m is still empty when a
// later branch starts to fill it.
Valor tabla(std::string_view nombre) {
    Valor m = Valor::mapa();
    if (nombre == "MOTION_REJECT_REL") return Valor(MOTION_REJECT_REL);
    if (nombre == "MOSTRAR_POTENTE") return Valor(MOSTRAR_POTENTE);
    if (nombre == "INTERRUPTOR_AUDIO_CAMARA") return Valor(INTERRUPTOR_AUDIO_CAMARA);
    if (nombre == "RAM_RESERVADA_GB") return Valor(RAM_RESERVADA_GB);
    if (nombre == "MARGEN_LIBRE_GB") return Valor(MARGEN_LIBRE_GB);
    if (nombre == "PRESION_CRITICA") return Valor(PRESION_CRITICA);
    if (nombre == "MIN_DISCO_SISTEMA_GB") return Valor(MIN_DISCO_SISTEMA_GB);
    if (nombre == "REANUDAR_DISCO_SISTEMA_GB") return Valor(REANUDAR_DISCO_SISTEMA_GB);
    if (nombre == "QUALITY_DISCARD") return a_valor(QUALITY_DISCARD);
    if (nombre == "GENRE_LEXICON") return a_valor(GENRE_LEXICON);
    if (nombre == "MOOD_LEXICON") return a_valor(MOOD_LEXICON);
    if (nombre == "GENRE_FAMILIES") return a_valor(GENRE_FAMILIES);
    if (nombre == "CONTEXT_LEXICON") return a_valor(CONTEXT_LEXICON);
    if (nombre == "EVENT_THEMES") return a_valor(EVENT_THEMES);
    // A list of [section, words] pairs and not a map, because seccion_por_nombre depends on the
    // order of the sections.
    if (nombre == "SECCION_POR_NOMBRE") {
        Valor l = Valor::lista();
        for (const auto& [seccion, palabras] : SECCION_POR_NOMBRE)
            l.agregar(Valor::lista({Valor(seccion), a_valor(palabras)}));
        return l;
    }
    // Reports the criteria as fixed at startup, not the present state of the environment.
    if (nombre == "CRITERIO") {
        return Valor::mapa({{"personas", CRITERIO.personas},
                            {"luz", CRITERIO.luz},
                            {"discurso_oscuro", CRITERIO.discurso_oscuro},
                            {"duracion_aprendida", CRITERIO.duracion_aprendida}});
    }
    if (nombre == "POTENCIAS") {
        // A level with a reduction gives [divisor, nice]; one without gives an empty Valor.
        for (const auto& [nivel, par] : POTENCIAS)
            m.poner(nivel, par ? Valor::lista({par->divisor, par->nice}) : Valor());
        return m;
    }
    // Each of these lines expands to a whole if block that fills m and returns it, which is why
    // none ends in a semicolon.
    VION_CONFIG_PLANA(TIMELINE, VION_CONFIG_TIMELINE)
    VION_CONFIG_PLANA(SPEAKER, VION_CONFIG_SPEAKER)
    VION_CONFIG_PLANA(CLIPINT, VION_CONFIG_CLIPINT)
    VION_CONFIG_PLANA(AUDIO, VION_CONFIG_AUDIO)
    VION_CONFIG_PLANA(SAMPLING, VION_CONFIG_SAMPLING)
    VION_CONFIG_PLANA(POTENTE, VION_CONFIG_POTENTE)
    VION_CONFIG_PLANA(PERSONAS_DISCURSO, VION_CONFIG_PERSONAS_DISCURSO)
    if (nombre == "SUGERENCIA_DURACION") {
        // The path comes from a method, not a stored field, so the key list can't supply it and it
        // is put in by hand. If the data folder can't be found, asking for this table throws.
        const auto& fuente = SUGERENCIA_DURACION;
        VION_CONFIG_SUGERENCIA_DURACION(VION_CONFIG_PONER)
        m.poner("indice", Valor(fuente.indice()));
        return m;
    }
    if (nombre == "ESTIMADO") {
        const auto& fuente = ESTIMADO;
        // The key list is split in two so that ms_cuadro and mp_medidos, both derived from the
        // classes, are put in between the halves.
        VION_CONFIG_ESTIMADO_A(VION_CONFIG_PONER)
        m.poner("ms_cuadro", clases(true));
        m.poner("mp_medidos", clases(false));
        VION_CONFIG_ESTIMADO_B(VION_CONFIG_PONER)
        return m;
    }
    VION_CONFIG_PLANA(MUSIC, VION_CONFIG_MUSIC)
    if (nombre == "KNOWLEDGE") {
        // The name fuente is required by VION_CONFIG_PONER, which reads each field through it.
        const auto& fuente = KNOWLEDGE;
        m.poner("cache_path", Valor(fuente.cache_path()));
        VION_CONFIG_KNOWLEDGE(VION_CONFIG_PONER)
        return m;
    }
    if (nombre == "TASTE") {
        const auto& fuente = TASTE;
        m.poner("path", Valor(fuente.path()));
        VION_CONFIG_TASTE(VION_CONFIG_PONER)
        return m;
    }
    // An unknown name is an error and not an empty record, so a misspelt table can't pass for one
    // without keys.
    throw std::invalid_argument("tabla desconocida: " + std::string(nombre));
}

}  // namespace vion::config
