// Section names, table records and the environment switches.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/config.h"

namespace {

using vion::config::tabla;
using vion::herramientas::json_texto;

TEST(ConfigTablas, SeccionPorNombre) {
    const struct {
        const char* nombre;
        std::optional<std::string> seccion;
    } casos[] = {
        {"boda_ceremonia_prep.mp4", "ceremony"},  // the first section in the list wins
        {"microfono_2.wav", "speech"},            // "mic" is contained
        {"dancing.mov", "dance"},
        {"getting_ready_01.mp4", "preparation"},
        {"cake_cutting.mp4", "detail"},
        {"first_kiss.mov", "couple"},
        {"CHURCH.MP4", std::nullopt},  // callers lower the name: no case folding here
        {"", std::nullopt},
        {"c0001.mp4", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(vion::config::seccion_por_nombre(c.nombre), c.seccion) << c.nombre;
}

TEST(ConfigTablas, MembresiaExactaYTopeNulo) {
    EXPECT_TRUE(vion::config::QUALITY_DISCARD.contiene("blurry"));
    EXPECT_FALSE(vion::config::QUALITY_DISCARD.contiene("Blurry"));
    // Nothing means no cap: a reader must never see 0.
    EXPECT_FALSE(vion::config::CLIPINT.level1_continuidad_max_dur.has_value());
    EXPECT_TRUE(tabla("CLIPINT")["level1_continuidad_max_dur"].es_nulo());
    EXPECT_EQ(vion::config::MUSIC.origin_weights["mix"], 0.7);
    EXPECT_THROW((void)vion::config::MUSIC.origin_weights["otro"], std::out_of_range);
    EXPECT_EQ(vion::config::MOOD_LEXICON["muy"], "");  // dropped, not sent as a keyword
    EXPECT_NE(vion::config::MOOD_LEXICON["clasica"], vion::config::MOOD_LEXICON["clasico"]);
}

// The analysis stamps record AUDIO whole and hash its text: order and int-versus-float must hold.
TEST(ConfigTablas, AudioComoRegistro) {
    EXPECT_EQ(json_texto(tabla("AUDIO")),
              "{\"sr\": 16000, \"hop\": 0.05, \"win\": 0.1, \"smooth\": 0.4, \"flat_ratio\": 3.0, "
              "\"flat_floor\": 0.05, \"strength_full_ratio\": 6.0, \"silence_db\": 30.0, \"min_duration\": 0.6, "
              "\"max_duration\": 15.0, \"merge_gap\": 0.3, \"min_flat_share\": 0.75, \"above_floor_db\": 6.0, "
              "\"preroll\": 0.8, \"highlight_bonus\": 0.25, \"version\": 2}");
    // Each call is a fresh record: changing one does not reach the next.
    auto a = tabla("AUDIO");
    a["sr"] = 8000;
    EXPECT_EQ(tabla("AUDIO")["sr"].como_entero(), 16000);
}

TEST(ConfigTablas, CadaTablaSeConstruyeYCoincideConSuForma) {
    for (auto nombre : vion::config::nombres_tablas()) EXPECT_NO_THROW(tabla(nombre)) << nombre;
    EXPECT_THROW(tabla("NADA"), std::invalid_argument);
    const auto clip = tabla("CLIPINT");
    EXPECT_EQ(clip.claves().front(), "max_frames");
    EXPECT_EQ(clip.claves().back(), "tags");
    EXPECT_TRUE(clip["profile_version"].es_entero());
    EXPECT_TRUE(clip["min_sharpness"].es_real());
    EXPECT_EQ(clip["tags"].claves().size(), 13u);
    EXPECT_EQ(json_texto(tabla("MUSIC")["slots"]), "{\"emotional\": {\"bpm\": [60, 100]}, \"party\": {\"bpm\": [100, 135]}}");
    EXPECT_EQ(json_texto(tabla("POTENCIAS")), "{\"toda\": null, \"equilibrada\": [2, 5], \"liviana\": [4, 10]}");
    EXPECT_EQ(json_texto(tabla("ESTIMADO")["ms_cuadro"]),
              "[[[2.1, false, \"h264\"], 4.829], [[8.3, true, \"h264\"], 8.456]]");
    EXPECT_EQ(tabla("KNOWLEDGE").claves().front(), "cache_path");
    EXPECT_EQ(tabla("SUGERENCIA_DURACION").claves().back(), "indice");
}

TEST(ConfigInterruptores, SoloUnoEnciende) {
    const struct {
        const char* variable;
        bool (*leer)();
        bool defecto;
    } interruptores[] = {
        {"VION_ARMADO_CURVAS", vion::config::armado_curvas, true},
        {"VION_MIC_SOLO_VOZ", vion::config::mic_solo_voz, true},
        {"VION_PERSONAS_ANALISIS", vion::config::personas_analisis, true},
        {"VION_SPLICER", vion::config::splicer, false},
        {"VION_VOZ_DEL_MICROFONO", vion::config::voz_del_microfono, false},
        {"VION_PROXY_LIVIANO", vion::config::proxy_liviano, false},
        {"VION_PERSONAS_SOLA", vion::config::personas_sola, false},
        {"VION_PERSONAS_DISCURSO", vion::config::personas_discurso, true},
    };
    for (const auto& s : interruptores) {
        ::unsetenv(s.variable);
        EXPECT_EQ(s.leer(), s.defecto) << s.variable;
        // Read at every call; only the exact text "1" turns a switch on.
        for (const char* v : {"0", "true", "yes", " 1", "", "1 "}) {
            ::setenv(s.variable, v, 1);
            EXPECT_FALSE(s.leer()) << s.variable << "=" << v;
        }
        ::setenv(s.variable, "1", 1);
        EXPECT_TRUE(s.leer()) << s.variable;
        ::unsetenv(s.variable);
    }
}

TEST(ConfigInterruptores, CriterioEncendidoSalvoCero) {
    for (const char* v : {"", "no", "false", "1", " 0"}) {
        ::setenv("VION_CRITERIO_LUZ", v, 1);
        EXPECT_TRUE(vion::config::_criterio("LUZ")) << v;
    }
    ::setenv("VION_CRITERIO_LUZ", "0", 1);
    EXPECT_FALSE(vion::config::_criterio("LUZ"));
    ::unsetenv("VION_CRITERIO_LUZ");
    EXPECT_TRUE(vion::config::_criterio("LUZ"));

    // CRITERIO was fixed at load: a later change of the environment does not reach it.
    const bool antes = vion::config::CRITERIO.personas;
    ::setenv("VION_CRITERIO_PERSONAS", antes ? "0" : "1", 1);
    EXPECT_EQ(vion::config::CRITERIO["personas"], antes);
    ::unsetenv("VION_CRITERIO_PERSONAS");
    // The key duracion_aprendida follows VION_CRITERIO_DURACION, not a variable named after the key.
    ::setenv("VION_CRITERIO_DURACION_APRENDIDA", "0", 1);
    EXPECT_TRUE(vion::config::_criterio("DURACION"));
    ::unsetenv("VION_CRITERIO_DURACION_APRENDIDA");
}

}  // namespace
