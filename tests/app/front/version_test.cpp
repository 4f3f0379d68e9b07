// One version everywhere: the page's package, the application's identity, the engine's `version` and the stamps
// (which the trust report prints) all say the build's.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "analysis/sellos.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/version.h"
#include "fixtures/fixtures.h"
#include "front/configuracion.h"

namespace hm = vion::herramientas;

TEST(Version, TodosDicenLaDeLaCompilacion) {
    std::ifstream f(std::string(VION_SOURCE_DIR) + "/app/front/package.json");
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string pagina = hm::json_leer(ss.str())["version"].como_texto();
    EXPECT_EQ(pagina, vion::VERSION_CORVELLE);
    EXPECT_EQ(corvelle::configuracion::VERSION, pagina);
    EXPECT_EQ(vion::sellos::version_app(), pagina);
    // The numbers the window gives its automation sessions are the same version's.
    const auto& n = vion::VERSION_CORVELLE_NUMEROS;
    EXPECT_EQ(std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]), pagina);

    const auto r = vion::plataforma::ejecutar({std::string(VION_BUILD_DIR) + "/vion", "version"}, 60.0);
    ASSERT_TRUE(r.ok()) << r.errores;
    std::istringstream lineas(r.salida);
    std::string linea;
    int vistas = 0;
    while (std::getline(lineas, linea)) {
        const hm::Valor e = hm::json_leer(linea);
        if (e.contiene("motor")) {
            EXPECT_EQ(e["motor"].como_texto(), pagina) << linea;
            ++vistas;
        }
    }
    EXPECT_EQ(vistas, 2);  // the start and the result
}
