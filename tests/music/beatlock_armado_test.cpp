// Music on the edit-plan step end to end: the pipeline's analysed project with two generated songs approved writes
// story_plan.json with the shipped template and an edit_plan_music.json that keeps the cut, a beat-synced one
// (snapped ends, duck ranges over speech) when the template cannot be used, and a valid timeline_music.xml either
// way; a selected song whose file is gone leaves no music files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "export/revisor_xmeml.h"
#include "fixtures/fixtures.h"
#include "mando/mando.h"
#include "music/arcmaker.h"
#include "plan/cutlist.h"
#include "plan/proyecto_cutlist.h"

namespace vion::beatlock {
namespace {

namespace fs = std::filesystem;
using fixtures::Entorno;
using herramientas::Valor;

std::string cancion(const std::string& nombre, int hz) {
    return fixtures::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "aevalsrc='0.6*lt(mod(t\\,0.5)\\,0.015)*sin(2*PI*1500*t) + 0.2*sin(2*PI*" +
                                        std::to_string(hz) + "*t)':s=22050:d=60",
                                    "-ac", "1", "{salida}"});
}

class Armado : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mando::conectar(); }
    void SetUp() override {
        base_ = fs::path(fixtures::carpeta_temporal(std::string("beatlock_armado.") +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        xdg_ = std::make_unique<Entorno>("XDG_DATA_HOME", (base_ / "datos").c_str());
        musica_ = std::make_unique<Entorno>("VION_MUSICA", "1");
        hf_ = std::make_unique<Entorno>("HF_HOME", (base_ / "hf").c_str());
        dir_ = base_ / "proyecto";
        fs::copy(pruebas::proyecto_cutlist().proyecto, dir_, fs::copy_options::recursive);
        estilo_ = base_ / "estilo.txt";
        std::ofstream(estilo_) << "pacing: slow\n";
        a_ = base_ / "calma.wav";
        b_ = base_ / "fiesta.wav";
        fs::copy_file(cancion("armado_calma.wav", 220), a_);
        fs::copy_file(cancion("armado_fiesta.wav", 330), b_);
        std::ofstream(dir_ / "music_selection.json") << R"({"approved": ["a", "b"]})";
        std::ofstream(dir_ / "music_candidates.json")
            << "{\"candidates\": [{\"id\": \"a\", \"title\": \"Calma\", \"file\": \"" << a_.string()
            << "\", \"slot_fit\": {\"emotional\": 0.9, \"party\": 0.1}}, {\"id\": \"b\", \"title\": \"Fiesta\", "
               "\"file\": \""
            << b_.string() << "\", \"slot_fit\": {\"emotional\": 0.1, \"party\": 0.9}}]}";
    }
    void TearDown() override { arcmaker::_set_template_path(std::nullopt); }
    std::string correr() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            cutlist::main({"cutlist", dir_.string(), "--style", estilo_.string(), "--rapido"});
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }
    fs::path base_, dir_, estilo_, a_, b_;
    std::unique_ptr<Entorno> xdg_, musica_, hf_;
};

// The director re-cuts the film to the songs; its cut is the music timeline only when it keeps the cut. Either way
// the music timeline holds every clip of the plan, in order from the same start, each within a beat of its length.
TEST_F(Armado, ConLaPlantillaEntregadaElCorteSeGuarda) {
    arcmaker::_set_template_path(fs::path(VION_BUILD_DIR) / "style_template.json");
    const std::string out = correr();
    ASSERT_TRUE(fs::exists(dir_ / "edit_plan_music.json")) << out;
    EXPECT_TRUE(fs::exists(dir_ / "story_plan.json")) << out;
    EXPECT_NE(out.find("  [Director] "), std::string::npos) << out;
    EXPECT_NE(out.find("\nMusic: the approved songs of music_selection.json → timeline_music.xml"), std::string::npos)
        << out;
    const Valor plan = herramientas::json_leer(plataforma::leer_texto(dir_ / "edit_plan.json"));
    const Valor musica = herramientas::json_leer(plataforma::leer_texto(dir_ / "edit_plan_music.json"));
    const Valor& corte = plan["timeline"];
    const Valor& con = musica["timeline"];
    ASSERT_EQ(con.tamano(), corte.tamano()) << out;
    double pulso = 0.5;
    for (const Valor& e : musica["music"]["songs"].elementos())
        if (e.obtener("bpm").numero_o(0.0) > 0) pulso = 60.0 / e["bpm"].como_real();
    double largo = 0, largo_con = 0;
    for (std::size_t i = 0; i < corte.tamano(); ++i) {
        EXPECT_EQ(con[i]["video_file"], corte[i]["video_file"]) << i;
        EXPECT_EQ(con[i]["start"], corte[i]["start"]) << i;
        EXPECT_LE(std::fabs(con[i]["duration"].como_real() - corte[i]["duration"].como_real()), pulso + 1e-6) << i;
        largo += corte[i]["duration"].como_real();
        largo_con += con[i]["duration"].como_real();
    }
    EXPECT_LE(std::fabs(largo - largo_con), pulso * static_cast<double>(corte.tamano()) + 1e-6);
    ASSERT_TRUE(fs::exists(dir_ / "timeline_music.xml")) << out;
    const auto fallas = prueba::fallas_del_documento(dir_ / "timeline_music.xml");
    EXPECT_TRUE(fallas.empty()) << fallas.front();
}

TEST_F(Armado, PlantillaSinVariedadVuelveAlRitmo) {
    std::ofstream(base_ / "plantilla.json") << R"({"name": "x", "phase_tags": {}, "breather_tags": [],
                                                   "shot_seconds": {}})";
    arcmaker::_set_template_path(base_ / "plantilla.json");
    const std::string out = correr();
    EXPECT_NE(out.find("  [Música] director no disponible ("), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(dir_ / "story_plan.json"));
    ASSERT_TRUE(fs::exists(dir_ / "edit_plan_music.json")) << out;
    const Valor plan = herramientas::json_leer(plataforma::leer_texto(dir_ / "edit_plan_music.json"));
    const Valor& m = plan["music"];
    EXPECT_EQ(m["mode"], Valor("beat_synced"));
    ASSERT_GE(m["songs"].tamano(), 1u);
    EXPECT_EQ(m["snap_stats"]["total"], Valor(plan["timeline"].tamano()));
    bool habla = false;
    for (const Valor& c : plan["timeline"].elementos()) habla = habla || c.obtener("is_speech").verdad();
    EXPECT_EQ(m["duck_ranges"].vacio(), !habla);
    EXPECT_NE(out.find(" cortes ajustados al ritmo | "), std::string::npos) << out;
    ASSERT_TRUE(fs::exists(dir_ / "timeline_music.xml")) << out;
    const auto fallas = prueba::fallas_del_documento(dir_ / "timeline_music.xml");
    EXPECT_TRUE(fallas.empty()) << fallas.front();
}

TEST_F(Armado, CancionBorradaSinArchivosDeMusica) {
    fs::remove(a_);
    fs::remove(b_);
    const std::string out = correr();
    EXPECT_TRUE(fs::exists(dir_ / "edit_plan.json")) << out;
    EXPECT_FALSE(fs::exists(dir_ / "edit_plan_music.json"));
    EXPECT_FALSE(fs::exists(dir_ / "timeline_music.xml"));
    EXPECT_NE(out.find("\nMusic: NOT SET — add a song with `tunecut --local <project> <song>`"), std::string::npos) << out;
}

}  // namespace
}  // namespace vion::beatlock
