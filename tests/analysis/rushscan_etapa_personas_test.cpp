// The analyzer's side of the background people stage: the wait with and without a stage, a stage that never got
// its thread, and no stage for clips whose curves need no people.
#include <gtest/gtest.h>

#include <filesystem>

#include "analysis/curvas.h"
#include "analysis/rushscan/interno.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
namespace rs = vion::rushscan;

TEST(RushscanEtapaPersonas, EsperaSinEtapaYEtapaSinHilo) {
    EXPECT_FALSE(rs::personas_pendientes());
    int llamadas = 0;
    rs::esperar_personas([&](std::int64_t, std::int64_t) { ++llamadas; });
    EXPECT_EQ(llamadas, 0);

    // A stage of the read pass that never got its thread (the analysis failed before the curves stage): closed.
    const std::string carpeta = vion::fixtures::carpeta_temporal("etapa_personas.sin_hilo");
    auto fondo = std::make_shared<vion::curvas::PersonasDeFondo>(carpeta, 1, 1);
    rs::_PERSONAS().fondo = fondo;
    EXPECT_TRUE(rs::personas_pendientes());
    rs::esperar_personas([&](std::int64_t, std::int64_t) { ++llamadas; });
    EXPECT_TRUE(fondo->cerrado.load());
    EXPECT_FALSE(rs::personas_pendientes());
    EXPECT_EQ(llamadas, 0);  // no thread, no frames: no progress
    rs::esperar_personas();  // a second call does nothing
}

TEST(RushscanEtapaPersonas, SinCurvasQueCompletarNoHayEtapa) {
    const fs::path d = vion::fixtures::carpeta_temporal("etapa_personas.nada");
    // Clips without any stored curve: nothing for the stage to complete.
    rs::_personas_de_fondo(d, {(d / "a.mp4").string()});
    EXPECT_FALSE(rs::personas_pendientes());
    EXPECT_EQ(rs::_PERSONAS().hilo, nullptr);
}
