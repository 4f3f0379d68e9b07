// What the command line connects at start-up reaches the areas below it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "analysis/rushscan.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "mando/mando.h"

namespace fs = std::filesystem;

TEST(MandoConectar, LowerAreasReachTheServicesAbove) {
    // Before: nothing to publish with, and the publication is reported as failed, never thrown.
    const fs::path d = vion::fixtures::carpeta_temporal("conectar");
    std::ofstream(d / "proyecto.json") << R"({"contrato": 1, "nombre": "P", "camaras": []})";
    vion::rushscan::poner_mesa({});
    EXPECT_NO_THROW(vion::rushscan::_publicar_mesa(d));
    EXPECT_FALSE(fs::exists(d / "mesa.json"));

    vion::mando::conectar();
    vion::mando::conectar();  // a second call changes nothing
    vion::rushscan::_publicar_mesa(d);
    EXPECT_TRUE(fs::exists(d / "mesa.json"));
    // The model check now loads the recogniser this machine runs.
    EXPECT_NO_THROW(vion::herramientas::verificar_modelos("small", false));
    fs::remove_all(d);
}
