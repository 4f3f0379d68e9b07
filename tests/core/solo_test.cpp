// The loose-file registry's filter rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/solo.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace vion;
using herramientas::Valor;

class Solo : public ::testing::Test {
protected:
    void SetUp() override {
        solo::olvidar();
        d = fixtures::carpeta_temporal("solo." +
                                       std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(d / "day2");
        fs::create_directories(d / "cam");
    }
    void TearDown() override { solo::olvidar(); }
    static Valor camara(const fs::path& carpeta, std::vector<std::string> archivos) {
        Valor c = Valor::mapa({{"carpeta", carpeta.string()}, {"nombre", "x"}});
        if (!archivos.empty()) c.poner("archivos", Valor::lista_de(archivos));
        return Valor::lista({c});
    }
    fs::path d;
};

TEST_F(Solo, SinRegistroDevuelveLaLista) {
    const std::vector<fs::path> l = {d / "a.mp4", d / "b.mp4"};
    EXPECT_EQ(solo::filtrar(d, l), l);
    solo::registrar(camara(d, {}));  // no files: not restricted
    EXPECT_EQ(solo::filtrar(d, l), l);
    EXPECT_FALSE(solo::archivos_camara(d));
}

TEST_F(Solo, CarpetaRegistradaYSusSubcarpetas) {
    solo::registrar(camara(d, {(d / "a.mp4").string(), (d / "day2/b.mp4").string()}));
    EXPECT_EQ(solo::filtrar(d / "day2", {d / "day2/b.mp4", d / "day2/c.mp4"}),
              std::vector<fs::path>{d / "day2/b.mp4"});
    // Two spellings of one file match; the found path comes back unchanged.
    const fs::path rodeo = d / "day2" / ".." / "a.mp4";
    EXPECT_EQ(solo::filtrar(d, {rodeo, d / "z.mp4"}), std::vector<fs::path>{rodeo});
    // A registered folder below the scanned one does not restrict it.
    solo::olvidar();
    solo::registrar(camara(d / "cam", {(d / "cam/x.mp4").string()}));
    const std::vector<fs::path> todo = {d / "a.mp4", d / "cam/y.mp4"};
    EXPECT_EQ(solo::filtrar(d, todo), todo);
    EXPECT_TRUE(solo::filtrar(d / "cam", {d / "cam/y.mp4"}).empty());
}

TEST_F(Solo, DosCarpetasQueContienenLaEscaneada) {
    Valor cams = camara(d, {(d / "day2/a.mp4").string()});
    cams.agregar(camara(d / "day2", {(d / "day2/b.mp4").string()})[0]);
    solo::registrar(cams);
    EXPECT_EQ(solo::filtrar(d / "day2", {d / "day2/a.mp4", d / "day2/b.mp4", d / "day2/c.mp4"}),
              (std::vector<fs::path>{d / "day2/a.mp4", d / "day2/b.mp4"}));
    // A later record of the same folder replaces the earlier set.
    solo::registrar(camara(d, {(d / "day2/c.mp4").string()}));
    EXPECT_EQ(solo::filtrar(d / "day2", {d / "day2/a.mp4", d / "day2/b.mp4", d / "day2/c.mp4"}),
              (std::vector<fs::path>{d / "day2/b.mp4", d / "day2/c.mp4"}));
}

// A camera read whole inside a loose-file camera's folder is a camera of its own: the outer selection narrows the
// outer folder's scan, not the inner camera's (nor its subfolders).
TEST_F(Solo, CamaraEnteraDentroDeUnaDeSueltos) {
    Valor cams = camara(d, {(d / "suelto.mp4").string()});
    cams.agregar(camara(d / "cam", {})[0]);
    solo::registrar(cams);
    EXPECT_EQ(solo::filtrar(d, {d / "suelto.mp4", d / "cam/x.mp4", d / "otro.mp4"}),
              std::vector<fs::path>{d / "suelto.mp4"});
    const std::vector<fs::path> propios = {d / "cam/x.mp4", d / "cam/dia2/y.mp4"};
    EXPECT_EQ(solo::filtrar(d / "cam", propios), propios);
    EXPECT_EQ(solo::filtrar(d / "cam/dia2", {d / "cam/dia2/y.mp4"}), std::vector<fs::path>{d / "cam/dia2/y.mp4"});
    // A folder that is no camera stays narrowed; a later selection of the inner camera narrows it again.
    EXPECT_TRUE(solo::filtrar(d / "day2", {d / "day2/z.mp4"}).empty());
    solo::registrar(camara(d / "cam", {(d / "cam/x.mp4").string()}));
    EXPECT_EQ(solo::filtrar(d / "cam", propios), std::vector<fs::path>{d / "cam/x.mp4"});
    solo::olvidar();
    EXPECT_EQ(solo::filtrar(d / "cam", propios), propios);
}

TEST_F(Solo, AudioYOlvidar) {
    solo::registrar_audio(d, {(d / "m1.wav").string()});
    solo::registrar_audio(d, {});  // an empty list leaves the earlier entry
    EXPECT_EQ(solo::filtrar_audio(d, {d / "m1.wav", d / "m2.wav"}), std::vector<fs::path>{d / "m1.wav"});
    // The camera registry is another one.
    EXPECT_EQ(solo::filtrar(d, {d / "m2.wav"}), std::vector<fs::path>{d / "m2.wav"});
    solo::olvidar();
    EXPECT_EQ(solo::filtrar_audio(d, {d / "m2.wav"}), std::vector<fs::path>{d / "m2.wav"});
}

}  // namespace
