// Camera identifiers: the slug rule and the camera map with and without a project.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "analysis/rushscan/interno.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace vion;

// Parent folders are made first because an ofstream does not create them and would fail without a
// message. The default one-byte text serves where just the file's name and extension matter.
void tocar(const fs::path& p, const std::string& t = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << t;
}

TEST(Slug, Tabla) {
    // Each replaced character gives its own underscore and the ends are trimmed: in "Cam 1 (Sony)"
    // the space and the parenthesis become two, and the closing one disappears. A name with
    // nothing left, such as "---", falls back to "1". The composed and the decomposed é give
    // different identifiers, since the combining mark is not kept.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"/media/Boda/Cámara A", "cam_cámara_a"},
        {"Cam 1 (Sony)", "cam_cam_1__sony"},
        {"/x/  B-Roll  ", "cam_b_roll"},
        {"/x/1", "cam_1"},
        {"/x/---", "cam_1"},
        {"/", "cam_1"},
        {".", "cam_1"},
        {"/x/Caf\xc3\xa9", "cam_caf\xc3\xa9"},
        {"/x/Cafe\xcc\x81", "cam_cafe"},
        {"/x/\xc4\xb0stanbul", "cam_i_stanbul"},
        {"/x/Cam\xc2\xb2/", "cam_cam\xc2\xb2"},
    };
    for (const auto& [carpeta, id] : casos) EXPECT_EQ(rushscan::_slug_camara(carpeta), id) << carpeta;
}

class Camaras : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name is part of the folder's, so tests of this fixture do not share a
        // tree.
        raiz = fixtures::carpeta_temporal("rushscan.camaras." +
                                          std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Two folders are both called "Cam A", so the name alone cannot tell them apart; the
        // nested ones test which ancestor decides.
        for (const char* n : {"d1/Cam A/a.mp4", "d1/Cam A/foto.jpg", "d2/Cam A/b.mp4", "d2/Cam A/dia2/c.mp4",
                              "d2/Cam A/dia2/int/e.mp4", "otra/o.mp4", "solo_fotos/f.JPG"})
            tocar(raiz / n);
        fs::create_directories(raiz / "vacia");
        proyecto = raiz / "proyecto";
        fs::create_directories(proyecto);
    }
    // Replaces the whole file, so each call drops the cameras of the one before. The argument must
    // be the text of a JSON array.
    void registro(const std::string& camaras) { tocar(proyecto / "proyecto.json", R"({"camaras": )" + camaras + "}"); }
    // Every camera gets the same "nombre", so differing identifiers can come from the folder
    // alone.
    std::string cam(const std::string& n) { return R"({"nombre": "x", "carpeta": ")" + (raiz / n).string() + R"("})"; }

    fs::path raiz, proyecto;
};

TEST_F(Camaras, SinProyectoPorElNombre) {
    const auto m = rushscan::assign_camera_ids({raiz / "d1/Cam A", raiz / "d2/Cam A", raiz / "vacia"}, proyecto);
    // Two files under d1/Cam A, three under d2/Cam A at any depth, and none from the empty folder:
    // 2 + 0 + 3 = 5.
    EXPECT_EQ(m.size(), 5u);
    EXPECT_EQ(m.at((raiz / "d1/Cam A/a.mp4").string()), "cam_cam_a");
    EXPECT_EQ(m.at((raiz / "d2/Cam A/dia2/c.mp4").string()), "cam_cam_a");
    // A photo belongs to the camera of its folder.
    EXPECT_EQ(m.at((raiz / "d1/Cam A/foto.jpg").string()), "cam_cam_a");
}

TEST_F(Camaras, ConProyectoLaCarpetaMasHonda) {
    registro("[" + cam("d1/Cam A") + ", " + cam("d2/Cam A") + ", " + cam("d2/Cam A/dia2/int") + "]");
    const auto m = rushscan::assign_camera_ids({raiz / "d1/Cam A", raiz / "d2/Cam A/dia2", raiz / "otra", raiz / "d2"},
                                               proyecto);
    EXPECT_EQ(m.at((raiz / "d1/Cam A/a.mp4").string()), "cam_cam_a");
    // A parent of a project folder gets its own name; the later folder's identifier wins for a video seen twice.
    EXPECT_EQ(m.at((raiz / "d2/Cam A/b.mp4").string()), "cam_d2");
    EXPECT_EQ(m.at((raiz / "otra/o.mp4").string()), "cam_otra");
    EXPECT_EQ(m.at((raiz / "d1/Cam A/foto.jpg").string()), "cam_cam_a");
    // A folder of photos only is a camera folder too.
    registro("[" + cam("d1/Cam A") + ", " + cam("solo_fotos") + "]");
    EXPECT_EQ(rushscan::assign_camera_ids({raiz / "solo_fotos"}, proyecto).at((raiz / "solo_fotos/f.JPG").string()),
              "cam_solo_fotos");
    // Puts the first record back, since the photo check above replaced it.
    registro("[" + cam("d1/Cam A") + ", " + cam("d2/Cam A") + ", " + cam("d2/Cam A/dia2/int") + "]");
    const auto m2 = rushscan::assign_camera_ids({raiz / "d2/Cam A/dia2"}, proyecto);
    // dia2 is not registered, so its nearest registered ancestor, d2/Cam A, decides. That one
    // carries "_2" because d1/Cam A, listed earlier, already holds "cam_cam_a".
    EXPECT_EQ(m2.at((raiz / "d2/Cam A/dia2/c.mp4").string()), "cam_cam_a_2");
    EXPECT_EQ(m2.at((raiz / "d2/Cam A/dia2/int/e.mp4").string()), "cam_cam_a_2");  // the run folder's identifier
    const auto m3 = rushscan::assign_camera_ids({raiz / "d2/Cam A/dia2/int"}, proyecto);
    EXPECT_EQ(m3.at((raiz / "d2/Cam A/dia2/int/e.mp4").string()), "cam_int");
}

TEST_F(Camaras, ProyectoRotoImprimeYSigue) {
    // One text is not JSON at all; the other parses but its camera has no "carpeta".
    for (const std::string& malo : {std::string("{roto"), std::string(R"({"camaras": [{"nombre": "x"}]})")}) {
        tocar(proyecto / "proyecto.json", malo);
        ::testing::internal::CaptureStdout();
        const auto m = rushscan::assign_camera_ids({raiz / "d1/Cam A"}, proyecto);
        const std::string salida = ::testing::internal::GetCapturedStdout();
        // rfind from position 0 tests for a prefix. The reason inside the parentheses is left
        // open.
        EXPECT_EQ(salida.rfind("  [Cámaras] sin los ids del proyecto (", 0), 0u) << salida;
        EXPECT_NE(salida.find("): salen del nombre de la carpeta\n"), std::string::npos) << salida;
        EXPECT_EQ(m.at((raiz / "d1/Cam A/a.mp4").string()), "cam_cam_a");
    }
}

}  // namespace
