// Whether the person detector loads before the build, the rotation check it foresees, and the rotation map it
// must leave as it found it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "analysis/shotsense.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"

namespace cl = vion::cutlist;
namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::herramientas::json_leer;
using vion::herramientas::json_texto;

namespace {

void escribir(const fs::path& p, const std::string& texto) {
    std::ofstream f(p, std::ios::binary);
    f << texto;
}

using vion::fixtures::Entorno;

std::map<std::string, int> rotaciones() {
    std::shared_lock<std::shared_mutex> l(vion::shotsense::ROTATIONS_CERROJO);
    return vion::shotsense::ROTATIONS;
}

TEST(RotacionSinDetector, SelloPendientesYVotoPorCamara) {
    const fs::path dir = vion::fixtures::carpeta_temporal("cutlist_preparacion.RotacionSinDetector.Sello");
    const std::string esta = (dir / "C0001.MP4").string();
    escribir(esta, "");
    struct Caso {
        const char* nombre;
        std::string entrada;  // the metadata of the file that exists, as JSON ("" : no metadata)
        bool respuesta;
        const char* rotation_v;  // what it holds afterwards, as JSON
    };
    const std::vector<Caso> casos = {
        {"v4 turned 90 is pending", R"({"rotation_v": 4, "video_rotation": 90})", false, "4"},
        {"v5 is pending", R"({"rotation_v": 5, "video_rotation": 90})", false, "5"},
        {"v4 turned 180 is pending", R"({"rotation_v": 4, "video_rotation": 180})", false, "4"},
        {"v4.0 turned 180.0 is pending", R"({"rotation_v": 4.0, "video_rotation": 180.0})", false, "4.0"},
        {"v3 is pending", R"({"rotation_v": 3, "video_rotation": 0})", false, "3"},
        {"no version is pending", R"({"video_rotation": 0})", false, "null"},
        {"v6 is pending", R"({"rotation_v": 6, "video_rotation": 90})", false, "6"},
        {"v7 with a quarter-turn matrix is pending", R"({"rotation_v": 7, "rot_flag": -90})", false, "7"},
        {"v7 without one stands as current", R"({"rotation_v": 7, "rot_flag": 180})", true, "8"},
        {"current", R"({"rotation_v": 8})", true, "8"},
    };
    // A camera folder whose flagged clips make the vote turn its unflagged one; their files are gone, so they
    // are never pending whatever their version.
    const char* camara = R"({
        "/nada/cam1/A1.MP4": {"metadata": {"rotation_v": 5, "rot_flag": 90, "video_rotation": 0, "rot_scores": {"0": 1}}},
        "/nada/cam1/A2.MP4": {"metadata": {"rotation_v": 5, "rot_flag": 90, "video_rotation": 0, "rot_scores": {"0": 1}}},
        "/nada/cam1/A3.MP4": {"metadata": {"rotation_v": 2, "rot_flag": 90, "video_rotation": 0, "rot_scores": {"0": 1}}},
        "/nada/cam1/A4.MP4": {"metadata": {"rotation_v": 5, "rot_flag": 0, "video_rotation": 0,
                                           "rot_scores": {"0": 1, "-90": 5}}},
        "/nada/sin_meta.MP4": {}})";
    for (const Caso& c : casos) {
        Valor fa = json_leer(camara);
        fa.poner(esta, Valor::mapa({{"metadata", json_leer(c.entrada)}}));
        EXPECT_EQ(cl::_rotacion_sin_detector(fa), c.respuesta) << c.nombre;
        EXPECT_EQ(json_texto(fa[esta]["metadata"].obtener("rotation_v")), c.rotation_v) << c.nombre;
        // The vote runs only when nothing is pending.
        EXPECT_EQ(json_texto(fa["/nada/cam1/A4.MP4"]["metadata"]["video_rotation"]), c.respuesta ? "-90" : "0")
            << c.nombre;
    }
    // A file without metadata that exists is pending too.
    Valor fa = Valor::mapa({{esta, Valor::mapa()}});
    EXPECT_FALSE(cl::_rotacion_sin_detector(fa));
}

class CargaDetector : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = vion::fixtures::carpeta_temporal(std::string("cutlist_preparacion.CargaDetector.") + info->name());
        vion::shotsense::set_rotations(std::vector<std::pair<std::string, int>>{{"/antes.MP4", 90}});
    }
    void TearDown() override { vion::shotsense::set_rotations(std::vector<std::pair<std::string, int>>{}); }

    // An analysis of one photo whose file is gone: nothing pending, no video to measure.
    void solo_fotos() {
        escribir(dir / "footage_analysis.json",
                 R"({"/nada/IMG_1.JPG": {"type": "photo", "metadata": {"video_rotation": 90}}})");
    }
    bool carga(const cl::Argumentos& a = {}) {
        testing::internal::CaptureStdout();
        const bool r = cl::_carga_detector(dir, a);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the answer says nothing
        return r;
    }

    fs::path dir;
    Entorno armado{"VION_ARMADO_CURVAS", nullptr};
    Entorno personas{"VION_PERSONAS_ANALISIS", nullptr};
    Entorno musica{"VION_MUSICA", nullptr};
};

TEST_F(CargaDetector, OpcionesYInterruptores) {
    solo_fotos();
    EXPECT_FALSE(carga());
    cl::Argumentos a;
    a.speech_candidates = true;
    EXPECT_TRUE(carga(a));
    a = {};
    a.precalentar = true;
    EXPECT_TRUE(carga(a));
    {
        Entorno e("VION_ARMADO_CURVAS", "0");
        EXPECT_TRUE(carga());
    }
    {
        Entorno e("VION_PERSONAS_ANALISIS", "no");
        EXPECT_TRUE(carga());
    }
    escribir(dir / "music_selection.json", "{}");
    Entorno m("VION_MUSICA", "1");
    EXPECT_TRUE(carga());
    // A quick rebuild never loads it, even with music on and no analysis at all.
    fs::remove(dir / "footage_analysis.json");
    a = {};
    a.rapido = true;
    a.precalentar = true;
    EXPECT_FALSE(carga(a));
}

TEST_F(CargaDetector, LoQueFaltaEnElAnalisis) {
    EXPECT_TRUE(carga());  // no footage_analysis.json
    escribir(dir / "footage_analysis.json", "{\"a\": ");
    EXPECT_TRUE(carga());
    escribir(dir / "footage_analysis.json", "[]");
    EXPECT_TRUE(carga());

    solo_fotos();
    EXPECT_FALSE(carga());  // no transcripts.json: the speaker check is skipped, not failed
    escribir(dir / "transcripts.json", "{\"roto\": ");
    EXPECT_TRUE(carga());
    escribir(dir / "transcripts.json", "{}");
    EXPECT_FALSE(carga());

    // A video entry of the current version whose file exists still lacks its curves: they are measured with it.
    const fs::path video = dir / "C0001.MP4";
    escribir(video, "");
    escribir(dir / "footage_analysis.json",
             "{\"" + video.string() + "\": {\"metadata\": {\"rotation_v\": 8, \"video_rotation\": 180}}}");
    EXPECT_TRUE(carga());
    // A file of an older version that is gone is not pending and makes nothing load.
    escribir(dir / "footage_analysis.json",
             R"({"/nada/IMG_1.JPG": {"type": "photo", "metadata": {"rotation_v": 3}}})");
    EXPECT_FALSE(carga());
    // The same of a file that exists is pending: its orientation is measured with the detector.
    escribir(dir / "footage_analysis.json",
             "{\"" + video.string() + "\": {\"type\": \"photo\", \"metadata\": {\"rotation_v\": 4, \"video_rotation\": 180}}}");
    EXPECT_TRUE(carga());
}

TEST_F(CargaDetector, ElMapaDeRotacionesQuedaComoEstaba) {
    const fs::path video = dir / "C0001.MP4";
    escribir(video, "");
    escribir(dir / "footage_analysis.json",
             "{\"" + video.string() + "\": {\"metadata\": {\"rotation_v\": 8, \"video_rotation\": -90}}}");
    const auto antes = rotaciones();
    EXPECT_TRUE(carga());
    EXPECT_EQ(rotaciones(), antes);
    solo_fotos();
    EXPECT_FALSE(carga());
    EXPECT_EQ(rotaciones(), antes);
    // The file on disk is not changed by the decision.
    escribir(dir / "footage_analysis.json", R"({"/nada/A.MP4": {"metadata": {"rotation_v": 4, "video_rotation": 90}}})");
    carga();
    EXPECT_EQ(json_texto(json_leer(vion::plataforma::leer_texto(dir / "footage_analysis.json"))),
              R"({"/nada/A.MP4": {"metadata": {"rotation_v": 4, "video_rotation": 90}}})");
}

}  // namespace
