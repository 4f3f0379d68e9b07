// The engine's areas depend one way and a module's internal header is its own: the check passes on this tree and
// names a planted upward include or another module's internal header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;

namespace {

struct Salida {
    int codigo;
    std::string texto;
};

Salida correr(const std::string& motor) {
    const auto r = vion::plataforma::ejecutar({std::string(VION_SOURCE_DIR) + "/scripts/capas", motor}, 120.0);
    return {r.codigo, r.salida + r.errores};
}

void escribir(const fs::path& ruta, const std::string& texto) {
    fs::create_directories(ruta.parent_path());
    std::ofstream(ruta) << texto;
}

}  // namespace

TEST(Capas, ThisTreeHasNoUpwardInclude) {
    const Salida s = correr(std::string(VION_SOURCE_DIR) + "/engine");
    EXPECT_EQ(s.codigo, 0) << s.texto;
}

TEST(Capas, APlantedUpwardIncludeFails) {
    const fs::path motor = fs::path(vion::fixtures::carpeta_temporal("capas")) / "engine";
    // Downward and same-area includes are fine; the command line may include anything.
    escribir(motor / "analysis/curvas.h", "#pragma once\n#include \"core/config.h\"\n#include <vector>\n");
    escribir(motor / "analysis/curvas/a.cpp", "#include \"analysis/curvas.h\"\n#include \"speech/idiomas.h\"\n");
    escribir(motor / "mando/mando/b.cpp", "#include \"review/mesa.h\"\n#include \"core/config.h\"\n");
    Salida s = correr(motor.string());
    EXPECT_EQ(s.codigo, 0) << s.texto;

    // One core file reaching up into the analysis, one analysis file reaching the review table.
    escribir(motor / "core/proyecto/registro.cpp", "// the record\n#include \"core/proyecto.h\"\n#  include \"analysis/curvas.h\"\n");
    escribir(motor / "analysis/rushscan/mesa.cpp", "#include \"review/mesa.h\"\n");
    // In angle brackets the compiler finds it all the same.
    escribir(motor / "speech/dicho/a.cpp", "#include <vector>\n#include <plan/cutlist.h>\n");
    s = correr(motor.string());
    EXPECT_EQ(s.codigo, 1) << s.texto;
    EXPECT_NE(s.texto.find("core/proyecto/registro.cpp:3: core incluye analysis"), std::string::npos) << s.texto;
    EXPECT_NE(s.texto.find("analysis/rushscan/mesa.cpp:1: analysis incluye review"), std::string::npos) << s.texto;
    EXPECT_NE(s.texto.find("speech/dicho/a.cpp:2: speech incluye plan"), std::string::npos) << s.texto;
    fs::remove(motor / "speech/dicho/a.cpp");
    EXPECT_EQ(s.texto.find("curvas/a.cpp"), std::string::npos) << s.texto;

    fs::remove(motor / "core/proyecto/registro.cpp");
    fs::remove(motor / "analysis/rushscan/mesa.cpp");

    // The application beside the engine includes its own headers and the engine's core, nothing else of it.
    escribir(motor.parent_path() / "app/shell/a.cpp", "#include \"app/shell.h\"\n#include \"core/plataforma.h\"\n");
    s = correr(motor.string());
    EXPECT_EQ(s.codigo, 0) << s.texto;
    escribir(motor.parent_path() / "app/shell/b.cpp", "#include \"review/mesa.h\"\n");
    s = correr(motor.string());
    EXPECT_EQ(s.codigo, 1) << s.texto;
    EXPECT_NE(s.texto.find("app/shell/b.cpp:1: app incluye review"), std::string::npos) << s.texto;
    fs::remove_all(motor.parent_path() / "app");

    // A folder that is no known area is named too, so that a new area must take its place in the order.
    escribir(motor / "misc/x.cpp", "int x;\n");
    s = correr(motor.string());
    EXPECT_EQ(s.codigo, 1) << s.texto;
    EXPECT_NE(s.texto.find("misc"), std::string::npos) << s.texto;
    fs::remove_all(motor.parent_path());
}

TEST(Capas, AnotherModulesInternalHeaderFails) {
    const fs::path motor = fs::path(vion::fixtures::carpeta_temporal("capas_interno")) / "engine";
    // A module's own files, also in a subfolder of it, read its internal headers.
    escribir(motor / "analysis/curvas.h", "#pragma once\n#include \"core/config.h\"\n");
    escribir(motor / "analysis/curvas/interno.h", "#pragma once\n#include \"analysis/curvas.h\"\n");
    escribir(motor / "analysis/curvas/a.cpp", "#include \"analysis/curvas/interno.h\"\n#include \"analysis/curvas/vivo_interno.h\"\n");
    escribir(motor / "analysis/curvas/sub/b.cpp", "#include \"analysis/curvas/interno.h\"\n");
    escribir(motor / "core/plataforma/hijos.cpp", "#include \"core/plataforma/interno.h\"\n");
    escribir(motor.parent_path() / "app/base/json.cpp", "#include \"app/base/interno.h\"\n");
    Salida s = correr(motor.string());
    EXPECT_EQ(s.codigo, 0) << s.texto;

    // Another module's, in the same area, from an area above, with spaces after the hash, or a *_interno.h: each
    // fails, named by file and line. The application is held to the same between its own modules.
    escribir(motor / "analysis/cheerdetect/cache.cpp", "// the cache\n#include \"analysis/curvas/interno.h\"\n");
    escribir(motor / "mando/mando/conectar.cpp", "#include \"analysis/curvas.h\"\n#  include \"analysis/curvas/vivo_interno.h\"\n");
    escribir(motor / "analysis/curvas2/c.cpp", "#include \"analysis/curvas/interno.h\"\n");
    escribir(motor / "analysis/curvas3/d.cpp", "#include <analysis/curvas/interno.h>\n");
    escribir(motor.parent_path() / "app/actualizar/actualizar.cpp", "#include \"app/base.h\"\n#include \"app/base/interno.h\"\n");
    s = correr(motor.string());
    EXPECT_EQ(s.codigo, 1) << s.texto;
    for (const char* falta : {"analysis/cheerdetect/cache.cpp:2: incluye analysis/curvas/interno.h",
                              "mando/mando/conectar.cpp:2: incluye analysis/curvas/vivo_interno.h",
                              "analysis/curvas2/c.cpp:1: incluye analysis/curvas/interno.h",
                              "analysis/curvas3/d.cpp:1: incluye analysis/curvas/interno.h",
                              "app/actualizar/actualizar.cpp:2: incluye app/base/interno.h"})
        EXPECT_NE(s.texto.find(falta), std::string::npos) << falta << "\n" << s.texto;
    EXPECT_EQ(s.texto.find("curvas/a.cpp"), std::string::npos) << s.texto;
    EXPECT_EQ(s.texto.find("hijos.cpp"), std::string::npos) << s.texto;
    EXPECT_EQ(s.texto.find("app/base/json.cpp"), std::string::npos) << s.texto;
    fs::remove_all(motor.parent_path());
}
