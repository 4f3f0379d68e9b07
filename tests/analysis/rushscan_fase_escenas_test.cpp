// The scene detection phase end to end on two generated clips: detection, the scene cache, and a second run that
// takes the scenes and the single read's products back instead of reading the clips again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "analysis/curvas.h"
#include "analysis/rushscan/interno.h"
#include "analysis/rushscan/deteccion_interno.h"
#include "core/herramientas.h"
#include "core/npz.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace vion;
using herramientas::Valor;

TEST(FaseEscenas, DetectaGuardaYReusa) {
    setenv("VION_PERSONAS_ANALISIS", "0", 1);
    const fs::path base = fixtures::carpeta_temporal("rushscan.fase_escenas");
    fs::create_directories(base / "cam");
    const fs::path a = base / "cam" / "a.mp4", b = base / "cam" / "b.mp4";
    fs::copy_file(fixtures::ruta("corte_duro.mp4"), a);
    fs::copy_file(fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), b);
    const fs::path salida = base / "salida";
    fs::create_directories(salida);

    rushscan::Corrida c;
    c.output_dir = salida;
    // Listed against their paths' order: the records keep the paths' order, not the listing's nor the order the
    // reads happen to finish in.
    c.videos = {b, a};
    c.recetas = Valor::mapa({{"lectura", "r1"}});
    testing::internal::CaptureStdout();
    auto t = rushscan::detail::_fase_deteccion(c);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("PHASE 1 \u2014 Scene detection: 2 videos \u00d7 "), std::string::npos) << log;
    EXPECT_NE(log.find("  \u2192 3 escenas detectadas en 2 videos nuevos"), std::string::npos) << log;
    ASSERT_EQ(t.scene_map.tamano(), 2u);
    const auto claves = [](const Valor& m) {
        std::vector<std::string> k;
        for (const auto& [x, _] : m.entradas()) k.push_back(x);
        return k;
    };
    EXPECT_EQ(claves(t.scene_map), (std::vector<std::string>{a.string(), b.string()}));
    EXPECT_EQ(claves(t.meta_map), (std::vector<std::string>{a.string(), b.string()}));
    EXPECT_EQ(t.scene_map[a.string()].tamano(), 2u);
    EXPECT_DOUBLE_EQ(t.scene_map[a.string()][1]["start_sec"].como_real(), 2.0);
    auto cache = herramientas::leer_json(salida / rushscan::ARCHIVO_CACHE_ESCENAS);
    ASSERT_TRUE(cache);
    EXPECT_EQ((*cache)[a.string()]["receta"].como_texto(), "r1");
    // The single read's quality series was saved for a pause.
    EXPECT_TRUE(fs::exists(rushscan::_pasada_ruta(salida, a.string())));
    npz::Entradas medida, curva;
    {
        auto c1 = rushscan::curva_pasada(a.string());
        ASSERT_TRUE(c1);
        curva = c1->volcado();
    }
    {
        std::lock_guard g(rushscan::_cuadros_pasada_lock());
        ASSERT_TRUE(rushscan::_CUADROS_PASADA().count(a.string()));
        medida = rushscan::_CUADROS_PASADA()[a.string()]->volcado();
        rushscan::_CUADROS_PASADA().clear();
    }
    rushscan::_limpiar_pasada();

    // The next run (a pause before the analysis record was written): no clip is read again.
    testing::internal::CaptureStdout();
    auto t2 = rushscan::detail::_fase_deteccion(c);
    log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[cache] 2 video(s) con escenas ya detectadas \u2014 no se repiten"), std::string::npos)
        << log;
    EXPECT_NE(log.find("PHASE 1 \u2014 nada nuevo que detectar."), std::string::npos);
    EXPECT_EQ(log.find("[Detecting]"), std::string::npos);
    ASSERT_EQ(t2.scene_map.tamano(), 2u);
    for (const auto& v : {a, b}) EXPECT_EQ(t2.scene_map[v.string()], t.scene_map[v.string()]);
    {
        std::lock_guard g(rushscan::_cuadros_pasada_lock());
        ASSERT_TRUE(rushscan::_CUADROS_PASADA().count(a.string()));
        EXPECT_EQ(rushscan::_CUADROS_PASADA()[a.string()]->volcado(), medida);
        rushscan::_CUADROS_PASADA().clear();
    }
    auto c2 = rushscan::curva_pasada(a.string());
    ASSERT_TRUE(c2);
    EXPECT_EQ(c2->volcado(), curva);
    rushscan::_limpiar_pasada();

    // Unchanged in the analysis record: counted as analysed.
    c.footage_analysis = Valor::mapa();
    for (const auto& v : {a, b})
        c.footage_analysis.poner(v.string(), Valor::mapa({{"file_mtime", *rushscan::_mtime(v) + 0.9}}));
    testing::internal::CaptureStdout();
    rushscan::detail::_fase_deteccion(c);
    log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[cache] 2 video(s) already analyzed \u2014 skipping. 0 new/changed."), std::string::npos)
        << log;
    EXPECT_NE(log.find("PHASE 1 \u2014 All videos cached, nothing to detect."), std::string::npos);
    unsetenv("VION_PERSONAS_ANALISIS");
}

}  // namespace
