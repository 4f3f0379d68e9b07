// The key-phrase file as the stage reads it: what each hand-written `frases` value gives.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "audio/soundbench.h"
#include "fixtures/fixtures.h"

namespace sb = vion::soundbench;
namespace fs = std::filesystem;

// An unusable `frases` falls in one of two groups. Null, false, 0, "" or a missing key mean no
// phrases, while a non-empty string, a non-zero number, a top level that is not an object, or
// broken JSON bring back the default list.
TEST(SoundbenchFrases, LecturaDelArchivo) {
    const fs::path d = vion::fixtures::carpeta_temporal("SoundbenchFrases.lectura");
    const std::vector<std::string> siempre(sb::FRASES_POR_DEFECTO.begin(), sb::FRASES_POR_DEFECTO.end());
    EXPECT_EQ(sb::leer_frases_clave(d), siempre);  // no file
    const struct {
        const char* texto;
        std::vector<std::string> frases;
    } casos[] = {
        {R"({"frases": [" salud ", "", "  ", 3, 2.5, "mazal tov"]})", {"salud", "3", "2.5", "mazal tov"}},
        {R"({"frases": []})", {}},
        {R"({"frases": null})", {}},
        {R"({"frases": false})", {}},
        {R"({"frases": 0})", {}},
        {R"({"frases": ""})", {}},
        {R"({"otra": 1})", {}},
        {R"({"frases": "salud"})", siempre},
        {R"({"frases": 7})", siempre},
        {R"(["salud"])", siempre},
        {"{no es json", siempre},
    };
    for (const auto& c : casos) {
        // The temporary stream truncates the file and closes it at the end of the statement, so
        // the read below sees this case alone.
        std::ofstream(d / sb::ARCHIVO_FRASES) << c.texto;
        EXPECT_EQ(sb::leer_frases_clave(d), c.frases) << c.texto;
    }
    // What the user types, and the written list read back.
    EXPECT_EQ(sb::_partir_frases("salud; un brindis\nmazal tov,,"),
              (std::vector<std::string>{"salud", "un brindis", "mazal tov"}));
    // Separators and blanks alone save an empty list, which must read back as empty, not as the
    // defaults.
    sb::guardar_frases_clave(d, sb::_partir_frases(" ,; \n"));
    EXPECT_EQ(sb::leer_frases_clave(d), std::vector<std::string>{});
}
