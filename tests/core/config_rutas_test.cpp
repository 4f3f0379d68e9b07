// The shared "vionworks" paths come from the user data folder at first use; nothing is created.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/config.h"
#include "fixtures/fixtures.h"

namespace {

TEST(ConfigRutas, BajoVionworksDeLaCarpetaDeDatos) {
    const std::filesystem::path base = vion::fixtures::carpeta_temporal("config_rutas.datos");
    ::setenv("XDG_DATA_HOME", base.c_str(), 1);
    EXPECT_EQ(vion::config::SUGERENCIA_DURACION.indice(), (base / "vionworks" / "proyectos.json").string());
    EXPECT_EQ(vion::config::KNOWLEDGE.cache_path(), (base / "vionworks" / "tunelore.json").string());
    EXPECT_EQ(vion::config::TASTE.path(), (base / "vionworks" / "taste_profile.json").string());
    EXPECT_FALSE(std::filesystem::exists(base / "vionworks"));
    // Fixed for the process once computed.
    ::setenv("XDG_DATA_HOME", "/otro", 1);
    EXPECT_EQ(vion::config::TASTE.path(), (base / "vionworks" / "taste_profile.json").string());
    EXPECT_EQ(vion::config::tabla("TASTE")["path"].como_texto(), vion::config::TASTE.path());
}

}  // namespace
