// The decision rule over the shared table of cases (the workbench's own copy of the rule reads the same file).
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/plataforma.h"
#include "review/mesa.h"

using vion::herramientas::Valor;

TEST(MesaDecidir, TablaDeCasos) {
    const Valor doc = vion::herramientas::json_leer(
        vion::plataforma::leer_texto(std::string(VION_SOURCE_DIR) + "/tests/review/decidir_casos.json"));
    // Without this floor, a missing or emptied "casos" list could let the loop run few or no times
    // and the test still pass.
    ASSERT_GT(doc["casos"].tamano(), 20u);
    for (const Valor& c : doc["casos"].elementos()) {
        const std::string nombre = c["nombre"].como_texto();
        // Deep copy taken before the call, so the comparison at the end can reveal a change even
        // in a nested value.
        const Valor antes = c.profunda();
        if (c.contiene("error")) {
            try {
                vion::mesa::decidir(c["mesa"], c["controles"], c["fijados"]);
                ADD_FAILURE() << nombre << ": sin error";
            } catch (const std::invalid_argument& e) {
                // Matches a substring, so a case needs to give only a fragment of the message.
                EXPECT_NE(std::string(e.what()).find(c["error"].como_texto()), std::string::npos)
                    << nombre << ": " << e.what();
            }
            continue;
        }
        const auto dentro = vion::mesa::decidir(c["mesa"], c["controles"], c["fijados"]);
        std::vector<std::string> esperado;
        for (const Valor& id : c["dentro"].elementos()) esperado.push_back(id.como_texto());
        // Order counts here: a case must list its ids in the iteration order of the result.
        EXPECT_EQ(std::vector<std::string>(dentro.begin(), dentro.end()), esperado) << nombre;
        EXPECT_EQ(c, antes) << nombre << ": changed an argument";
    }
}
