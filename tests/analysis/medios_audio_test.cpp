// Which videos of a project carry no sound: the catalogue's index first, the videos it lacks measured on the spot.
#include <gtest/gtest.h>

#include <fstream>

#include "analysis/medios.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;

TEST(MediosAudio, SinAudio) {
    const fs::path d = vion::fixtures::carpeta_temporal("medios.audio.sin");
    EXPECT_TRUE(vion::medios::sin_audio(d, {}).empty());
    EXPECT_TRUE(vion::medios::con_audio(d).empty());

    const std::string mudo = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
    const std::string con = vion::fixtures::ruta("testsrc2_640x360_25.mp4");
    // The index knows two files that are not on disk: what it says stands, nothing is measured for them.
    std::ofstream(d / "medios.json") << R"({"version": 1, "archivos": {
        "/v/callado.mp4": {"clave": "a", "tec": {"canales": 0}},
        "/v/suena.mp4": {"clave": "b", "tec": {"canales": 2}},
        "/v/sin_medir.mp4": {"clave": "c", "tec": null}}})";
    EXPECT_EQ(vion::medios::sin_audio(d, {"/v/suena.mp4"}), (std::set<std::string>{"/v/callado.mp4"}));
    // What it lacks is measured: the mute fixture joins, the one with sound and what cannot be measured do not.
    EXPECT_EQ(vion::medios::sin_audio(d, {mudo, con, "/v/sin_medir.mp4", "/v/no_existe.mp4"}),
              (std::set<std::string>{"/v/callado.mp4", mudo}));
    EXPECT_FALSE(fs::exists(d / "medios.json.tmp"));
    EXPECT_TRUE(vion::medios::con_audio(d).empty());
}

}  // namespace
