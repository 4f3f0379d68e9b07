// config: the engine's tunable numbers and word lists, the environment switches and judgement criteria, the
// opening of video captures, the power level with worker and thread counts, and the memory watchdog.
//
// Every table exists twice over one definition: as a typed `inline constexpr` value for the code that reads it
// (`config::CLIPINT.level1_max_shake`, `config::MUSIC.origin_weights["mix"]`), and as a `Valor` in its listed key
// order with its written kinds (`config::tabla("AUDIO")`) for the records that copy a table whole (the analysis
// stamps record `AUDIO`). Both come from the same lists below, so they cannot drift apart.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace cv {
class Mat;
class VideoCapture;
}

namespace vion::config {

using herramientas::Valor;

// The most pixels a video picture may have to be decoded: a square of 8,192, nearly twice the 8K frame, the largest
// any camera writes in a format FFmpeg decodes. A larger one (a crafted or damaged file: one 16000x16000 picture in
// 1.5 MB) takes gigabytes to decode, so no reader opens it and its clip is named unreadable.
inline constexpr std::int64_t PIXELES_MAX = 8192LL * 8192;
constexpr bool demasiado_grande(std::int64_t ancho, std::int64_t alto) {
    return ancho > 0 && alto > 0 && ancho * alto > PIXELES_MAX;
}

// ---------------------------------------------------------------------------------------------------------------
// Shapes of the table entries
// ---------------------------------------------------------------------------------------------------------------

// A fixed list of texts; `contiene` is exact membership (no case folding).
template <std::size_t N>
struct Textos {
    std::array<std::string_view, N> v;
    constexpr bool contiene(std::string_view x) const {
        for (auto t : v)
            if (t == x) return true;
        return false;
    }
    constexpr auto begin() const { return v.begin(); }
    constexpr auto end() const { return v.end(); }
    constexpr std::size_t size() const { return N; }
};

// A fixed map from text keys to values, in its listed order. `buscar` gives nullptr for a missing key;
// `operator[]` throws std::out_of_range.
template <class T, std::size_t N>
struct Tabla {
    std::array<std::pair<std::string_view, T>, N> v;
    constexpr const T* buscar(std::string_view clave) const {
        for (const auto& [k, x] : v)
            if (k == clave) return &x;
        return nullptr;
    }
    constexpr const T& operator[](std::string_view clave) const {
        if (const T* x = buscar(clave)) return *x;
        throw std::out_of_range("clave desconocida: " + std::string(clave));
    }
    constexpr bool contiene(std::string_view clave) const { return buscar(clave) != nullptr; }
    constexpr auto begin() const { return v.begin(); }
    constexpr auto end() const { return v.end(); }
    constexpr std::size_t size() const { return N; }
};

// A pair low, high.
struct ParEntero {
    int bajo;
    int alto;
};
struct ParReal {
    double bajo;
    double alto;
};

using Palabras = std::span<const std::string_view>;

// ---------------------------------------------------------------------------------------------------------------
// Analysis and build tables
// ---------------------------------------------------------------------------------------------------------------

inline constexpr double MOTION_REJECT_REL = 1.25;

// Quality verdicts of a scene that the plan builder drops before scoring (only membership matters).
inline constexpr Textos<6> QUALITY_DISCARD{{"no_frames", "overexposed", "too_short", "too_dark", "blurry", "error"}};

namespace detail {
inline constexpr std::string_view SEC_CEREMONY[] = {"ceremon", "church", "chapel", "altar", "vow"};
inline constexpr std::string_view SEC_PREPARATION[] = {"prep", "dress", "makeup", "groom", "bride_ready",
                                                        "getting_ready"};
inline constexpr std::string_view SEC_DANCE[] = {"danc", "party", "reception", "floor"};
inline constexpr std::string_view SEC_SPEECH[] = {"speech", "toast", "speak", "mic"};
inline constexpr std::string_view SEC_DETAIL[] = {"detail", "ring", "flower", "decor", "table", "cake"};
inline constexpr std::string_view SEC_COUPLE[] = {"couple", "portrait", "kiss", "walk"};
}  // namespace detail

// Section of the event and the keywords of a file name that suggest it; the order decides ties.
inline constexpr std::array<std::pair<std::string_view, Palabras>, 6> SECCION_POR_NOMBRE{{
    {"ceremony", detail::SEC_CEREMONY},
    {"preparation", detail::SEC_PREPARATION},
    {"dance", detail::SEC_DANCE},
    {"speech", detail::SEC_SPEECH},
    {"detail", detail::SEC_DETAIL},
    {"couple", detail::SEC_COUPLE},
}};

// The event section a lower-case file name suggests (the first section with a keyword contained in it), or
// nothing.
std::optional<std::string> seccion_por_nombre(std::string_view filename_lower);

using Tags = Tabla<std::string_view, 13>;
using Pesos2 = Tabla<double, 2>;
using Pesos3 = Tabla<double, 3>;
using Pesos4 = Tabla<double, 4>;

// The table lists: X(type, key, default). Types with a comma go through the aliases above.
#define VION_CONFIG_TIMELINE(X) X(double, min_clip_duration, 2.0)

#define VION_CONFIG_SPEAKER(X)                  \
    X(int, min_words, 15)                       \
    X(int, voice_min_seconds, 30)               \
    X(int, voice_strong_seconds, 70)            \
    X(double, voice_min_words_per_sec, 1.0)     \
    X(double, operativa_min_preguntas, 0.15)    \
    X(double, operativa_min_ordenes_100, 2.5)   \
    X(int, n_frames, 8)                         \
    X(double, min_size_frac, 0.1)               \
    X(double, center_tol, 0.35)                 \
    X(double, frame_pass, 0.5)                  \
    X(double, min_presence, 0.6)                \
    X(double, detr_threshold, 0.5)              \
    X(int, sustained_min_words, 100)            \
    X(int, sustained_min_duration, 60)          \
    X(double, sustained_min_presence, 0.25)     \
    X(int, session_gap_s, 300)                  \
    X(int, session_min_words, 30)

#define VION_CONFIG_CLIPINT(X)                                                                                   \
    X(int, max_frames, 12)                                                                                       \
    X(double, min_sharpness, 40.0)                                                                               \
    X(double, max_quemado, 0.5)                                                                                  \
    X(double, max_aplastado, 0.6)                                                                                \
    X(double, max_shake, 6.0)                                                                                    \
    X(double, max_zoom_rate, 0.04)                                                                               \
    X(double, level1_max_shake, 12.0)                                                                            \
    X(double, level1_max_zoom_burst, 0.7)                                                                        \
    X(double, level1_still_max_shake, 0.5)                                                                       \
    X(double, level1_still_min_sharpness, 700.0)                                                                 \
    X(double, level1_min_sharpness, 380.0)                                                                       \
    X(double, level1_min_foco_persona, 0.11)                                                                     \
    X(double, level1_min_rectitud, 0.9)                                                                          \
    X(double, level1_shake_dirigido_x, 3.0)                                                                      \
    X(double, level1_max_fusion, 25.0)                                                                           \
    X(double, level1_toma_entera_max, 6.0)                                                                       \
    /* a longer take is a long take: with no length cap its shots are still cut to the clip limit */              \
    X(double, level1_toma_larga, 120.0)                                                                          \
    X(double, rescate_min_sharpness, 550.0)                                                                      \
    X(double, rescate_max_shake, 20.0)                                                                           \
    X(double, level1_max_motion, 0.83)                                                                           \
    X(double, level1_motion_rel, 1.25)                                                                           \
    X(double, level1_rescue_min_person, 0.35)                                                                    \
    X(double, level1_max_bright_std, 45.0)                                                                       \
    X(double, level1_no_person_max_shake, 4.0)                                                                   \
    X(double, level1_settle_sharp_ratio, 0.6)                                                                    \
    X(double, level1_settle_shake_ratio, 2.5)                                                                    \
    X(double, level1_settle_max_trim, 2.5)                                                                       \
    X(double, level1_settle_max_frac, 0.3)                                                                       \
    X(double, level1_tail_shake_ratio, 3.0)                                                                      \
    X(double, level1_tail_max_trim, 0.8)                                                                         \
    X(double, level1_jerk_ratio, 3.0)                                                                            \
    X(double, level1_extend_step, 1.5)                                                                           \
    X(double, level1_extend_max_dur, 25.0)                                                                       \
    /* nothing means no cap, never 0 */                                                                          \
    X(std::optional<double>, level1_continuidad_max_dur, std::nullopt)                                           \
    X(double, level1_cut_zoom_rate, 0.7)                                                                         \
    X(double, level1_cut_shake, 20.0)                                                                            \
    X(int, profile_version, 6)                                                                                   \
    X(std::string_view, siglip_model, "google/siglip-base-patch16-224")                                          \
    X(Tags, tags, (Tags{{{                                                                                       \
        {"portrait", "a posed portrait of people smiling at the camera"},                                        \
        {"hug", "people hugging each other emotionally"},                                                        \
        {"dance_group", "a crowd of people dancing at a party with colorful lights"},                            \
        {"dance_chair", "a person lifted high on a chair by a dancing crowd at a party"},                        \
        {"detail_food", "a close-up of food or drinks on a decorated table"},                                    \
        {"detail_decor", "flowers, decoration or table setting details, no people"},                             \
        {"cake_candles", "a celebration cake or lit candles"},                                                   \
        {"podium_speech", "a person giving a speech or reading aloud to an audience"},                           \
        {"prayer_ritual", "people praying at a religious ceremony wearing prayer shawls"},                       \
        {"laugh_reaction", "people laughing, clapping or reacting with joy"},                                    \
        {"kids", "children playing or dancing"},                                                                 \
        {"walk_arrival", "people walking, arriving or greeting at a venue"},                                     \
        {"table_social", "guests sitting and talking at tables"},                                                \
    }}}))

#define VION_CONFIG_AUDIO(X)               \
    X(int, sr, 16000)                      \
    X(double, hop, 0.05)                   \
    X(double, win, 0.1)                    \
    X(double, smooth, 0.4)                 \
    X(double, flat_ratio, 3.0)             \
    X(double, flat_floor, 0.05)            \
    X(double, strength_full_ratio, 6.0)    \
    X(double, silence_db, 30.0)            \
    X(double, min_duration, 0.6)           \
    X(double, max_duration, 15.0)          \
    X(double, merge_gap, 0.3)              \
    X(double, min_flat_share, 0.75)        \
    X(double, above_floor_db, 6.0)         \
    X(double, preroll, 0.8)                \
    X(double, highlight_bonus, 0.25)       \
    X(int, version, 2)

#define VION_CONFIG_SAMPLING(X) \
    X(double, fps, 3.0)         \
    X(int, max_frames, 6000)

#define VION_CONFIG_POTENTE(X) \
    X(int, min_s, 20)          \
    X(int, max_s, 45)

#define VION_CONFIG_PERSONAS_DISCURSO(X) \
    X(int, min_duracion_s, 180)          \
    X(double, min_voz, 0.8)              \
    X(int, cada_s, 20)

// `indice` (the cross-project index "proyectos.json") follows these keys.
#define VION_CONFIG_SUGERENCIA_DURACION(X) \
    X(int, min_ejemplos, 8)                \
    X(int, min_proyectos, 2)               \
    X(int, min_por_proyecto, 3)            \
    X(double, percentil, 0.25)             \
    X(double, piso, 1.0)

// One measured class of the cost model: (megapixel class, B-frames, codec), its milliseconds per frame and the
// exact megapixels it was measured on.
struct ClaseMedida {
    double mp;
    bool cuadros_b;
    std::string_view codec;
    double ms_cuadro;
    double mp_medidos;
};
using ClasesMedidas = std::array<ClaseMedida, 2>;

// `ms_cuadro` and `mp_medidos` (maps keyed by the class) are both held in `clases`, between `audio_s` and
// `transcripcion_s_por_min`. The "fw" transcription is this build's recogniser, measured on events of three
// cameras with a speech at 1.4 to 1.9 s per minute of footage (15 cores): it weighs the stage as the bar meets it.
// The camera clocks, set at the end of the quality stage, take `relojes_s_por_ventana` for each window of shared
// sound measured (a minute of two cameras decoded and correlated) and `relojes_s_por_min` for each minute of footage
// whose sound envelope is made (measured on 1080p cameras).
#define VION_CONFIG_ESTIMADO_A(X) \
    X(double, antes_s, 10.8)      \
    X(double, audio_s, 1.6)
#define VION_CONFIG_ESTIMADO_B(X)                                                                                 \
    X(Pesos2, transcripcion_s_por_min, (Pesos2{{{{"fw", 2.0}, {"mlx", 4.61}}}}))                              \
    X(double, microfonos_s_por_min, 9.05)                                                                        \
    X(double, discursos_s_por_min, 0.986)                                                                        \
    X(double, foco_s_por_min, 0.58)                                                                              \
    X(double, relojes_s_por_ventana, 0.35)                                                                       \
    X(double, relojes_s_por_min, 0.03)                                                                           \
    X(Pesos4, reparto_lectura,                                                                                   \
      (Pesos4{{{{"escenas", 0.947}, {"curvas", 0.0001}, {"calidad", 0.0123}, {"personas", 0.0408}}}}))          \
    X(Pesos3, precision, (Pesos3{{{{"rapida", 1.0}, {"normal", 1.0}, {"fina", 1.083}}}}))                       \
    X(ParReal, rango, (ParReal{0.75, 1.35}))

// ---------------------------------------------------------------------------------------------------------------
// Music, song knowledge and taste tables
// ---------------------------------------------------------------------------------------------------------------

struct Slot {
    ParEntero bpm;
};
using Slots = Tabla<Slot, 2>;
using Textos2 = Textos<2>;
using Textos4 = Textos<4>;

#define VION_CONFIG_MUSIC(X)                                                                                     \
    X(int, per_query, 2)                                                                                         \
    X(int, min_song_duration, 90)                                                                                \
    X(int, max_song_duration, 480)                                                                               \
    X(int, metadata_per_query, 30)                                                                               \
    X(double, min_tempo_stability, 0.6)                                                                          \
    X(int, links_page, 20)                                                                                       \
    X(int, mix_per_reference, 25)                                                                                \
    X(Pesos3, origin_weights, (Pesos3{{{{"reference", 1.0}, {"mix", 0.7}, {"search", 0.3}}}}))                  \
    X(double, lang_sim_threshold, 0.45)                                                                          \
    X(double, lang_margin, 0.03)                                                                                 \
    X(double, avoid_sim_threshold, 0.75)                                                                         \
    X(int, min_links_warn, 8)                                                                                    \
    X(double, taste_weight, 0.1)                                                                                 \
    X(double, taste_weight_confident, 0.2)                                                                       \
    X(int, hits_min_views, 500000)                                                                               \
    X(Slots, slots, (Slots{{{{"emotional", Slot{ParEntero{60, 100}}}, {"party", Slot{ParEntero{100, 135}}}}}}))   \
    X(Textos2, party_sections, (Textos2{{"speech", "dance"}}))                                                  \
    X(double, snap_tolerance_s, 0.5)                                                                             \
    X(double, snap_tolerance_chorus_s, 0.35)                                                                     \
    X(double, snap_tolerance_calm_s, 0.8)                                                                        \
    X(double, duck_db, -18.0)                                                                                    \
    X(double, duck_ramp_s, 0.5)                                                                                  \
    X(double, fade_in_s, 1.5)                                                                                    \
    X(double, fade_out_s, 3.0)                                                                                   \
    X(double, crossfade_s, 2.0)                                                                                  \
    X(double, min_music_clip_s, 0.8)

// `cache_path` ("tunelore.json" under the shared folder) comes first, before these keys.
#define VION_CONFIG_KNOWLEDGE(X)                                                                                 \
    X(double, mb_rate_s, 1.1)                                                                                    \
    X(int, accept_score, 95)                                                                                     \
    X(int, lyrics_timeout_s, 8)                                                                                  \
    X(int, lyrics_max_chars, 800)                                                                                \
    X(double, theme_weight, 0.15)                                                                                \
    X(double, avoid_lyrics_threshold, 0.45)                                                                      \
    X(std::string_view, clap_model, "laion/larger_clap_music_and_speech")                                        \
    X(int, gender_win_s, 10)                                                                                     \
    X(int, gender_min_windows, 2)                                                                                \
    X(double, gender_margin, 2.0)                                                                                \
    X(double, genre_margin, 1.5)                                                                                 \
    X(Textos4, genre_decoys,                                                                                     \
      (Textos4{{"pop music", "rock music", "electronic dance music", "reggaeton music"}}))

// `path` ("taste_profile.json" under the shared folder) comes first, before these keys.
#define VION_CONFIG_TASTE(X)                                                                                     \
    X(double, channel_boost, 0.1)                                                                                \
    X(int, max_embedded, 500)                                                                                    \
    X(Pesos4, event_weights, (Pesos4{{{{"shown", 0.0}, {"analyzed", 1.0}, {"applied", 3.0}, {"liked", 2.0}}}}))  \
    X(int, confident_likes, 5)                                                                                   \
    X(double, context_other_weight, 0.4)                                                                         \
    X(double, audio_boost, 0.15)

#define VION_CONFIG_CAMPO(tipo, clave, valor) tipo clave = valor;

struct Timeline {
    VION_CONFIG_TIMELINE(VION_CONFIG_CAMPO)
};
struct Speaker {
    VION_CONFIG_SPEAKER(VION_CONFIG_CAMPO)
};
struct Clipint {
    VION_CONFIG_CLIPINT(VION_CONFIG_CAMPO)
};
struct Audio {
    VION_CONFIG_AUDIO(VION_CONFIG_CAMPO)
};
struct Sampling {
    VION_CONFIG_SAMPLING(VION_CONFIG_CAMPO)
};
struct Potente {
    VION_CONFIG_POTENTE(VION_CONFIG_CAMPO)
};
struct PersonasDiscurso {
    VION_CONFIG_PERSONAS_DISCURSO(VION_CONFIG_CAMPO)
};
struct SugerenciaDuracion {
    VION_CONFIG_SUGERENCIA_DURACION(VION_CONFIG_CAMPO)
    // The cross-project index, computed at first use from the user data folder (nothing is created).
    const std::string& indice() const;
};
struct Estimado {
    VION_CONFIG_ESTIMADO_A(VION_CONFIG_CAMPO)
    ClasesMedidas clases{{{2.1, false, "h264", 4.829, 2.0736}, {8.3, true, "h264", 8.456, 8.2944}}};
    VION_CONFIG_ESTIMADO_B(VION_CONFIG_CAMPO)
    // The measured class (mp, B-frames, codec), or nullptr when that class was not measured.
    constexpr const ClaseMedida* clase(double mp, bool cuadros_b, std::string_view codec) const {
        for (const auto& c : clases)
            if (c.mp == mp && c.cuadros_b == cuadros_b && c.codec == codec) return &c;
        return nullptr;
    }
};
struct Music {
    VION_CONFIG_MUSIC(VION_CONFIG_CAMPO)
};
struct Knowledge {
    // The song-knowledge cache shared by all projects, computed at first use.
    const std::string& cache_path() const;
    VION_CONFIG_KNOWLEDGE(VION_CONFIG_CAMPO)
};
struct Taste {
    // The taste profile shared by all projects, computed at first use.
    const std::string& path() const;
    VION_CONFIG_TASTE(VION_CONFIG_CAMPO)
};

#undef VION_CONFIG_CAMPO

inline constexpr Timeline TIMELINE{};
inline constexpr Speaker SPEAKER{};
inline constexpr Clipint CLIPINT{};
inline constexpr Audio AUDIO{};
inline constexpr Sampling SAMPLING{};
inline constexpr Potente POTENTE{};
inline constexpr PersonasDiscurso PERSONAS_DISCURSO{};
inline constexpr SugerenciaDuracion SUGERENCIA_DURACION{};
inline constexpr Estimado ESTIMADO{};
inline constexpr Music MUSIC{};
inline constexpr Knowledge KNOWLEDGE{};
inline constexpr Taste TASTE{};

// Whether the strongest stretch of a speech is shown (review table, XML document).
inline constexpr bool MOSTRAR_POTENTE = false;
// The camera-audio feature, consulted with the project's `audio_camara` option.
inline constexpr bool INTERRUPTOR_AUDIO_CAMARA = false;

// Brief word (lower case, no accents) to English search term; the empty term drops the word.
inline constexpr Tabla<std::string_view, 69> MOOD_LEXICON{{{
    {"emotiva", "emotional"},     {"emotivo", "emotional"},     {"emocional", "emotional"},
    {"emocionante", "emotional"}, {"romantica", "romantic"},    {"romantico", "romantic"},
    {"amor", "love"},             {"fiesta", "party"},          {"fiestera", "party"},
    {"fiestero", "party"},        {"bailable", "dance"},        {"bailar", "dance"},
    {"baile", "dance"},           {"movida", "upbeat"},         {"movido", "upbeat"},
    {"animada", "upbeat"},        {"animado", "upbeat"},        {"alegre", "happy"},
    {"energetica", "energetic"},  {"energetico", "energetic"},  {"energia", "energetic"},
    {"tranquila", "calm"},        {"tranquilo", "calm"},        {"calma", "calm"},
    {"calmada", "calm"},          {"suave", "soft"},            {"lenta", "slow"},
    {"lento", "slow"},            {"triste", "sad"},            {"nostalgica", "nostalgic"},
    {"nostalgico", "nostalgic"},  {"nostalgia", "nostalgic"},   {"epica", "epic"},
    {"epico", "epic"},            {"cinematografica", "cinematic"}, {"cinematica", "cinematic"},
    {"espiritual", "spiritual"},  {"religiosa", "religious"},   {"religioso", "religious"},
    {"profunda", "deep"},         {"profundo", "deep"},         {"orquesta", "orchestral"},
    {"orquestal", "orchestral"},  {"guitarra", "guitar"},       {"acustica", "acoustic"},
    {"acustico", "acoustic"},     {"clasica", "classical"},     {"clasico", "classic"},
    {"moderna", "modern"},        {"moderno", "modern"},        {"antigua", "oldies"},
    {"vieja", "oldies"},          {"viejo", "oldies"},          {"profundamente", ""},
    {"muy", ""},                  {"super", ""},                {"bastante", ""},
    {"realmente", ""},            {"tipo", ""},                 {"estilo", ""},
    {"parte", ""},                {"partes", ""},               {"algo", ""},
    {"bien", ""},                 {"sin", ""},                  {"mas", ""},
    {"cancion", ""},              {"canciones", ""},            {"musica", ""},
}}};

// Genre names recognised as words in a brief and in song tags.
inline constexpr Textos<35> GENRE_LEXICON{{
    "salsa", "bachata", "merengue", "cumbia", "reggaeton", "vallenato", "banda", "corrido", "mariachi",
    "ranchera", "bolero", "flamenco", "tango", "trap", "hip hop", "rap", "rock", "pop", "jazz", "blues",
    "soul", "funk", "disco", "house", "techno", "edm", "reggae", "ska", "country", "folk", "metal", "punk",
    "indie", "kpop", "mizrahit",
}};

namespace detail {
inline constexpr std::string_view FAM_TROPICAL[] = {"salsa", "bachata", "merengue", "cumbia", "vallenato"};
inline constexpr std::string_view FAM_REGIONAL_MEXICANO[] = {"banda", "corrido", "mariachi", "ranchera"};
inline constexpr std::string_view FAM_LATINO_TRADICIONAL[] = {"bolero", "flamenco", "tango"};
inline constexpr std::string_view FAM_URBANO[] = {"reggaeton", "trap", "hip hop", "rap"};
inline constexpr std::string_view FAM_ROCK[] = {"rock", "metal", "punk", "indie"};
inline constexpr std::string_view FAM_POP[] = {"pop", "kpop"};
inline constexpr std::string_view FAM_ELECTRONICA[] = {"house", "techno", "edm", "disco"};
inline constexpr std::string_view FAM_GROOVE[] = {"jazz", "blues", "soul", "funk"};
inline constexpr std::string_view FAM_REGGAE[] = {"reggae", "ska"};
inline constexpr std::string_view FAM_FOLK_COUNTRY[] = {"country", "folk"};
inline constexpr std::string_view FAM_MIZRAHIT[] = {"mizrahit"};

inline constexpr std::string_view CTX_ESPIRITUAL[] = {
    "espiritual", "spiritual", "rezo", "rezos", "oracion", "plegaria", "prayer", "religioso", "religiosa",
    "religious", "jupa", "chuppah", "kabalat", "shabat", "shabbat", "worship", "ceremonia", "ceremony",
    "sinagoga", "synagogue", "tefila"};
inline constexpr std::string_view CTX_FIESTA[] = {
    "fiesta", "fiestas", "party", "fiestera", "fiestero", "baile", "bailar", "bailable", "dance", "neon",
    "club", "antro", "boliche", "reventon", "joda", "perreo", "rumba", "movida", "movido", "upbeat",
    "energetica", "energetico", "energetic"};
inline constexpr std::string_view CTX_EMOTIVO[] = {
    "emotiva", "emotivo", "emocional", "emotional", "romantica", "romantico", "romantic", "balada", "baladas",
    "ballad", "lenta", "lento", "slow", "sentimental", "triste", "sad", "nostalgica", "nostalgico", "nostalgic",
    "amor", "love"};
inline constexpr std::string_view CTX_AMBIENTE[] = {
    "entrada", "recepcion", "reception", "cocktail", "coctel", "ambiente", "background", "ambiental", "chill",
    "lounge", "welcome"};
}  // namespace detail

// Genre family and its genres.
inline constexpr Tabla<Palabras, 11> GENRE_FAMILIES{{{
    {"tropical", detail::FAM_TROPICAL},
    {"regional_mexicano", detail::FAM_REGIONAL_MEXICANO},
    {"latino_tradicional", detail::FAM_LATINO_TRADICIONAL},
    {"urbano", detail::FAM_URBANO},
    {"rock", detail::FAM_ROCK},
    {"pop", detail::FAM_POP},
    {"electronica", detail::FAM_ELECTRONICA},
    {"groove", detail::FAM_GROOVE},
    {"reggae", detail::FAM_REGGAE},
    {"folk_country", detail::FAM_FOLK_COUNTRY},
    {"mizrahit", detail::FAM_MIZRAHIT},
}}};

// The contexts of a music wish and the words that reveal each.
inline constexpr Tabla<Palabras, 4> CONTEXT_LEXICON{{{
    {"espiritual", detail::CTX_ESPIRITUAL},
    {"fiesta", detail::CTX_FIESTA},
    {"emotivo", detail::CTX_EMOTIVO},
    {"ambiente", detail::CTX_AMBIENTE},
}}};

// Event type key (lower case, no accents) and the Spanish theme words of its songs; the first key contained in
// the event type wins ("cumpleaño" also matches "cumpleaños").
inline constexpr Tabla<std::string_view, 7> EVENT_THEMES{{{
    {"bar mitzva", "espiritual religioso judío tradición bendición familia orgullo"},
    {"bat mitzva", "espiritual religioso judío tradición bendición familia alegría"},
    {"boda", "amor compromiso unión romántico para siempre"},
    {"wedding", "amor compromiso unión romántico para siempre"},
    {"casamiento", "amor compromiso unión romántico para siempre"},
    {"cumpleaño", "celebración alegría amigos fiesta feliz"},
    {"quinceañera", "celebración juventud familia alegría fiesta"},
}}};

// A table by its name ("AUDIO", "CLIPINT", "MUSIC", "CRITERIO", "POTENCIAS", ...) as a new Valor: keys in their
// listed order, integers as integers, reals as reals, nothing as null, paths as texts. Each call builds a fresh
// value, so a record may keep and change it. Tables keyed by a class triple (`ESTIMADO` `ms_cuadro` and
// `mp_medidos`) become lists of [[mp, B-frames, codec], value]. std::invalid_argument for an unknown name.
Valor tabla(std::string_view nombre);
// The names tabla() knows, in module order.
std::vector<std::string_view> nombres_tablas();

// ---------------------------------------------------------------------------------------------------------------
// Environment switches and judgement criteria
// ---------------------------------------------------------------------------------------------------------------

// A judgement criterion: VION_CRITERIO_<x> (x in upper case); on unless the variable is exactly "0".
bool _criterio(std::string_view x);

struct Criterio {
    bool personas;            // VION_CRITERIO_PERSONAS
    bool luz;                 // VION_CRITERIO_LUZ
    bool discurso_oscuro;     // VION_CRITERIO_DISCURSO_OSCURO
    bool duracion_aprendida;  // VION_CRITERIO_DURACION
    // By key name; std::out_of_range for an unknown key.
    bool operator[](std::string_view clave) const;
};
// Read once when the engine loads; later changes of the environment do not reach it.
extern const Criterio CRITERIO;

// Method switches: read at every call, on only when the variable is exactly "1".
bool armado_curvas();      // VION_ARMADO_CURVAS, default "1"
bool mic_solo_voz();       // VION_MIC_SOLO_VOZ, default "1"
bool personas_analisis();  // VION_PERSONAS_ANALISIS, default "1"
bool splicer();            // VION_SPLICER, default "0"
bool voz_del_microfono();  // VION_VOZ_DEL_MICROFONO, default "0"
bool proxy_liviano();      // VION_PROXY_LIVIANO, default "0"
bool personas_sola();      // VION_PERSONAS_SOLA, default "0"
bool personas_discurso();  // VION_PERSONAS_DISCURSO, default "1"

// ---------------------------------------------------------------------------------------------------------------
// Machine readings the sizing rules stand on. Each rule has a form that takes injected readings, so that the
// rules can be checked for machines other than this one.
// ---------------------------------------------------------------------------------------------------------------

// Logical processors this process may use (its affinity and CPU quota, not the whole machine's), or nothing
// when the system cannot tell.
std::optional<int> procesadores_logicos();

struct Lecturas {
    std::function<std::optional<int>()> procesadores = procesadores_logicos;
    std::function<double()> ram_total_gb;                          // default: the platform's reading
    std::function<std::optional<double>()> memoria_disponible_gb;  // default: memoria_disponible_gb()
};
// The machine's own readings.
const Lecturas& lecturas_reales();

// ---------------------------------------------------------------------------------------------------------------
// Power level, worker counts and thread settings
// ---------------------------------------------------------------------------------------------------------------

// Level name to (core divisor, niceness increment); nothing at the full level.
struct Reduccion {
    int divisor;
    int nice;
};
inline constexpr Tabla<std::optional<Reduccion>, 3> POTENCIAS{{{
    {"toda", std::nullopt},
    {"equilibrada", Reduccion{2, 5}},
    {"liviana", Reduccion{4, 10}},
}}};

inline constexpr double RAM_RESERVADA_GB = 8.0;
inline constexpr double MARGEN_LIBRE_GB = 1.5;

// The project's largest frame, megapixels; 2.1 until fijar_resolucion sets it.
extern std::atomic<double> MP_PROYECTO;

// CORVELLE_POTENCIA when it is exactly "toda", "equilibrada" or "liviana", else "toda".
std::string potencia();
// Cores the engine may use: nothing at "toda", else max(1, processors / divisor) (4 processors when unknown).
std::optional<int> tope_nucleos();
std::optional<int> tope_nucleos(std::optional<int> procesadores);
// `defecto` at "toda", 1 at a reduced level.
int hilos(int defecto);
// FFmpeg input options: empty at "toda", else "-threads", "1".
std::vector<std::string> hilos_ffmpeg();
// CPU recogniser threads: 0 at "toda" (its own default), else min(4, core cap).
int hilos_whisper();
int hilos_whisper(std::optional<int> procesadores);
// At a reduced level: the four thread variables of the numeric libraries set to "1" where unset, and the
// niceness raised. Call before any thread starts.
void aplicar_potencia();

// Workers for a stage: VION_WORKERS when it holds a non-zero whole number (a negative one is automatic like 0),
// else processors - reserva, capped by the power level and, when each worker needs `gb_por_proceso`, by the total
// and the available memory. std::invalid_argument when VION_WORKERS is not a whole number.
int trabajadores(double gb_por_proceso = 0.0, int reserva = 1);
int trabajadores(double gb_por_proceso, int reserva, const Lecturas& lecturas);

// Sets MP_PROYECTO from the analysis map (file to record): the largest metadata width x height / 1e6, or 2.1.
// A width or height that is absent or not a number counts as 0.
void fijar_resolucion(const Valor& footage_analysis);
// GB one video window needs: 0.3 + 0.18 x MP_PROYECTO.
double gb_por_ventana();
// Video windows measured at once: trabajadores(gb_por_ventana()).
int trabajadores_video();
int trabajadores_video(const Lecturas& lecturas);

// "fw" (the CPU recogniser). VION_WHISPER exactly "mlx" asks for the Apple-GPU one, which this system cannot run:
// a warning on standard error and "fw".
std::string whisper_motor();
// VION_WHISPER_MLX_MODELO when it names a folder with a regular "config.json" and a "weights.*" entry.
std::optional<std::string> modelo_mlx();
// max(1, VION_WHISPER_MLX_PROCESOS), 1 when unset or empty; std::invalid_argument when not a whole number.
int procesos_whisper_mlx();

// Python's int() of a text in base 10: blanks around, an optional sign, digits with single underscores between
// them. std::invalid_argument otherwise (also beyond the int range).
int entero_python(std::string_view texto);

// ---------------------------------------------------------------------------------------------------------------
// Opening videos: decoder threads and opening counters
// ---------------------------------------------------------------------------------------------------------------

// Decoder threads for the captures opened now (one value for the process, 2 at start).
extern std::atomic<int> HILOS;

// Threads per decoder with `lecturas` decoders at once: max(2, processors / max(1, lecturas)).
int hilos_para(int lecturas);
int hilos_para(int lecturas, std::optional<int> procesadores);

// The decoder thread count abrir_video asks for now: hilos(HILOS).
int hilos_pedidos();

// Counts one opening and opens `ruta` with the FFmpeg back end (frames turned by the stream's rotation; read them
// with `leer` so that they stand as shown). The capture is not checked: isOpened is the caller's test. OpenCV 4.6
// takes no decoder thread count for a capture; the count of hilos_pedidos() is what the engine asks for and what
// the logs report.
cv::VideoCapture abrir_video(const std::string& ruta);
// OpenCV 4.6 turns a picture whose display matrix holds a quarter turn the wrong way round: a phone clip that every
// player shows upright comes upside down. `enderezar` gives a frame of such a capture the half turn it misses, so
// that it stands as players, ffmpeg and the viewer copies show it (nothing for any other capture, or one whose
// automatic orientation was switched off); `leer` reads the next frame and straightens it. Every read of footage
// through OpenCV goes through them.
void enderezar(const cv::VideoCapture& cap, cv::Mat& cuadro);
bool leer(cv::VideoCapture& cap, cv::Mat& cuadro);

// While alive, abrir_video shares the cores among `lecturas` decoders; the previous HILOS comes back at its end.
class [[nodiscard]] Decodificando {
public:
    explicit Decodificando(int lecturas);
    ~Decodificando();
    Decodificando(const Decodificando&) = delete;
    Decodificando& operator=(const Decodificando&) = delete;

private:
    int antes_;
};
inline Decodificando decodificando(int lecturas) { return Decodificando(lecturas); }

// Adds `n` openings to `tipo` when it is a non-empty text, else to the calling thread's category, else "otras".
void contar_apertura(std::optional<std::string_view> tipo = std::nullopt, std::int64_t n = 1);

// While alive, the calling thread's openings count as `tipo`; blocks nest.
class [[nodiscard]] AperturasComo {
public:
    explicit AperturasComo(std::string tipo);
    ~AperturasComo();
    AperturasComo(const AperturasComo&) = delete;
    AperturasComo& operator=(const AperturasComo&) = delete;

private:
    std::optional<std::string> antes_;
};
inline AperturasComo aperturas_como(std::string tipo) { return AperturasComo(std::move(tipo)); }

void reiniciar_aperturas();
// "[Aperturas] video: T (personas: a, pasada fina: b, otras: c)".
std::string aperturas_texto();

// ---------------------------------------------------------------------------------------------------------------
// Memory and system-disk watchdog
// ---------------------------------------------------------------------------------------------------------------

inline constexpr int PRESION_CRITICA = 4;
inline constexpr double MIN_DISCO_SISTEMA_GB = 1.5;
inline constexpr double REANUDAR_DISCO_SISTEMA_GB = 2.5;

// MemAvailable in GB, read at every call; nothing when it cannot be read.
std::optional<double> memoria_disponible_gb();
// Pressure level 1 (normal) to 4 (critical): 4 when the available memory is below max(1 GB, 5% of the total),
// else 1; 1 when unreadable.
int _presion();
int presion_de(std::optional<double> disponible_gb, std::optional<double> total_gb);
// Every descendant of `pid` (children, grandchildren...), without `pid`; empty when the processes cannot be listed.
std::vector<std::int64_t> _descendientes(std::int64_t pid);
// The same over a given listing of (pid, parent) pairs, children in listing order.
std::vector<std::int64_t> descendientes_en(std::int64_t pid,
                                           const std::vector<std::pair<std::int64_t, std::int64_t>>& padres);
// Free GB of the system disk; a failed reading throws.
double _disco_sistema_gb();
// Stops `pid` (plataforma::pausar) only while it still names the process that started at `inicio` (clock ticks
// after boot, as the listing read it): a listed child that ended, its id reused by another process, is never
// stopped. Returns whether it stopped it; ESRCH / EPERM as pausar.
bool _pausar_si_es(std::int64_t pid, std::uint64_t inicio);

// Starts a watchdog thread: every `cada_s` it reads the pressure and the free system disk; at pressure 4 or under
// MIN_DISCO_SISTEMA_GB it stops (SIGSTOP) the engine's descendants and holds the work gate, and calls
// `al_cambiar(true)` when the first ones stop; once pressure is below 4 and the disk has REANUDAR_DISCO_SISTEMA_GB
// again it resumes them, opens the gate and calls `al_cambiar(false)`. Returns the release function: it ends the
// watchdog, resumes everything it stopped and opens the gate, without a callback; no process a tick stops stays
// stopped once it has returned. Calling it again does nothing.
std::function<void()> vigilar_memoria(std::function<void(bool)> al_cambiar, double cada_s = 2.0,
                                      std::function<int()> presion = {},
                                      std::function<double()> disco_libre_gb = {});

// The work gate: the pool's workers wait here between items while a watchdog holds it (the engine's recognisers
// and detector are threads, which SIGSTOP to children would not reach).
void compuerta_cerrar();
void compuerta_abrir();
bool compuerta_cerrada();
// Waits while the gate is closed; returns early (false) once `detener` answers true. True when open.
bool compuerta_esperar(const std::function<bool()>& detener = {});

}  // namespace vion::config
