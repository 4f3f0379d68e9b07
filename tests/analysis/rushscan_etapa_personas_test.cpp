// The analyzer's side of the background people stage: the wait with and without a stage, a stage that never got
// its thread, no stage for clips whose curves need no people, and a link refusal met on the stage's thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "analysis/curvas.h"
#include "analysis/rushscan/interno.h"
#include "core/plataforma.h"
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

TEST(RushscanEtapaPersonas, UnEnlaceQueLaEtapaEncuentraLoRespondeLaEspera) {
    // The stage ends by emptying the partial read's folder; with a link standing as that folder it is the
    // project's damage, answered by the wait (after the thread is done), and the folder it points at keeps its file.
    const fs::path t = vion::fixtures::carpeta_temporal("etapa_personas.enlace");
    const fs::path d = t / "proyecto", afuera = t / "afuera";
    fs::create_directories(d);
    fs::create_directories(afuera);
    std::ofstream(afuera / "mio.txt") << "mio";
    fs::create_directory_symlink(afuera, d / rs::CARPETA_PASADA);
    vion::plataforma::poner_proyecto(d);
    struct Quitar {
        ~Quitar() { vion::plataforma::poner_proyecto({}); }
    } quitar;

    for (bool abandonar : {false, true}) {
        rs::_PERSONAS().fondo =
            std::make_shared<vion::curvas::PersonasDeFondo>((t / ("vistas" + std::to_string(abandonar))).string(), 1, 1);
        rs::_personas_de_fondo(d, {});
        ASSERT_NE(rs::_PERSONAS().hilo, nullptr);
        if (!abandonar) {
            EXPECT_THROW(rs::esperar_personas(), vion::plataforma::EnlaceEnProyecto);
        } else {
            // A stage cut short leaves the answer to the failure that cut it.
            EXPECT_NO_THROW(rs::esperar_personas({}, true));
        }
        EXPECT_FALSE(rs::personas_pendientes());
        EXPECT_TRUE(fs::exists(afuera / "mio.txt"));
    }
}
