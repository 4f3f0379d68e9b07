// build/sequencer, run as the user runs it: the plan it finds, the sequence size it takes, its errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/plataforma.h"
#include "export/lumaport_prueba.h"
#include "export/revisor_xmeml.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
using vion::plataforma::Resultado;

// The sequencer binary must be built before these tests run. VION_BUILD_DIR has to be a string
// literal macro, because the path joins two adjacent literals.
const std::string SEQUENCER = VION_BUILD_DIR "/sequencer";

// Runs the lambda during static initialisation, before a test can start the program; the bool
// merely gives it a place to run. The final 1 replaces a value already set in the user's
// environment.
const bool sin_buzon = [] {
    ::setenv("VION_CONECTOR_DIR", "/nonexistent/corvelle-conector", 1);
    return true;
}();

// A file that can't be opened yields an empty string, not an error. A check that some text is
// absent would then pass, so such checks need the file proven to exist first.
std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

Resultado correr(std::vector<std::string> args) {
    args.insert(args.begin(), SEQUENCER);
    return vion::plataforma::ejecutar(args, 120.0);
}

class Programa : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // SetUp runs again for each test and the test's name goes into the folder name, so tests
        // don't share a timeline.xml. Errores counts on that when it checks that none exists.
        raiz = vion::fixtures::carpeta_temporal(std::string("sequencer.programa.") + info->name());
        fs::create_directories(raiz / "F" / "Vionworks");
        plan = raiz / "F" / "Vionworks" / "edit_plan.json";
        // A clip with sound and one of a file without: the camera-audio facts are measured on the spot.
        const std::string con = vion::fixtures::ruta("testsrc2_640x360_25.mp4");
        mudo = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
        // The temporary stream closes at the end of this statement, so the plan is complete on
        // disk before the program starts. Paths are pasted in without JSON escaping and must hold
        // no quote or backslash. The first discard starts at 2.0, exactly where the first shot
        // ends, so it still counts as rejected.
        std::ofstream(plan) << R"({"run": 4, "timeline": [)"
                            << R"({"video_file": ")" << con << R"(", "start": 0.5, "end": 2.0, "camera_id": "cam_a"},)"
                            << R"({"video_file": ")" << mudo << R"(", "start": 1.0, "end": 3.5, "camera_id": "cam_b"}],)"
                            << R"("discard_log": [{"video_file": ")" << con
                            << R"(", "start": 2.0, "end": 3.0, "reason": "low_score"},)"
                            // a slice the joiner fused into the first shot: in the cut, so never rejected
                            << R"({"video_file": ")" << con << R"(", "start": 1.0, "end": 1.4, "reason": "low_score"}]})";
    }
    fs::path raiz, plan;
    std::string mudo;
};

TEST_F(Programa, ElPlanDeLaCarpeta) {
    const Resultado r = correr({(raiz / "F").string(), "--sequence", "3"});
    ASSERT_EQ(r.codigo, 0) << r.salida << r.errores;
    const fs::path xml = raiz / "F" / "Vionworks" / "timeline.xml";
    ASSERT_TRUE(fs::exists(xml));
    for (const std::string& f : vion::prueba::fallas_del_documento(xml)) ADD_FAILURE() << f;
    const std::string doc = leer(xml);
    EXPECT_NE(doc.find("<width>1080</width><height>1080</height>"), std::string::npos);
    // The plan's run, 4, becomes the two-digit suffix of both sequence names.
    EXPECT_NE(doc.find("<name>Seleccionados 04</name>"), std::string::npos);
    EXPECT_NE(doc.find("<name>Rechazados 04</name>"), std::string::npos);
    vion::prueba::Doc leido(doc);
    EXPECT_EQ(leido.cuantos("//sequence[name='Rechazados 04']/media/video/track/clipitem"), 1u);
    // 2.0 s at 25 frames per second is frame 50, so the one clip left is the discard that starts
    // at 2.0; the one at 1.0 would give 25.
    EXPECT_EQ(leido.txt("//sequence[name='Rechazados 04']/media/video/track/clipitem/in"), "50");
    // The mute file is described without audio, and no sequence names its sound.
    EXPECT_EQ(doc.find("<clipitem id=\"seq-a2\">"), std::string::npos);
    // Shows that ids of this form are in use, so the missing seq-a2 means a shot without sound and
    // not a changed spelling.
    EXPECT_NE(doc.find("<clipitem id=\"seq-a1\">"), std::string::npos);
    EXPECT_EQ(r.salida.find("Opción"), std::string::npos);
    EXPECT_NE(r.salida.find("  [XML] 2 clips → " + xml.string()), std::string::npos) << r.salida;

    // --edit-plan wins over the folder; --output names the file.
    const fs::path otro = raiz / "otro.xml";
    // The folder no_hay is never created, so success requires the plan to come from --edit-plan.
    // The size also shows that a capital X is accepted.
    const Resultado r2 = correr({(raiz / "no_hay").string(), "--edit-plan", plan.string(), "--output", otro.string(),
                                 "--sequence", "1920X1080"});
    ASSERT_EQ(r2.codigo, 0) << r2.salida << r2.errores;
    EXPECT_NE(leer(otro).find("<width>1920</width><height>1080</height>"), std::string::npos);
    // Writes to the same path as the run before, so finding 1280 proves the file was replaced. It
    // also shows that --seq stands for --sequence and that a third part of the size is ignored.
    const Resultado r3 = correr({"--edit-plan", plan.string(), "--output", otro.string(), "--seq", "1280x720x2"});
    ASSERT_EQ(r3.codigo, 0) << r3.salida << r3.errores;
    EXPECT_NE(leer(otro).find("<width>1280</width><height>720</height>"), std::string::npos);
}

TEST_F(Programa, TamanoPreguntado) {
    // No size, or an empty one: the menu asks, and the end of input takes the default.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--sequence="}}) {
        std::vector<std::string> args = {"--edit-plan", plan.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const Resultado r = correr(args);
        ASSERT_EQ(r.codigo, 0) << r.salida << r.errores;
        EXPECT_NE(r.salida.find("Opción [1]: "), std::string::npos);
        EXPECT_NE(leer(raiz / "F" / "Vionworks" / "timeline.xml").find("<width>1920</width><height>1080</height>"),
                  std::string::npos);
    }
}

TEST_F(Programa, Errores) {
    struct Caso {
        std::vector<std::string> args;
        int codigo;
        std::string linea;  // the start of what it prints
    };
    // Three plans that exist but can't be used: an empty timeline, JSON cut off midway, and valid
    // JSON whose top level is a list instead of an object.
    const fs::path vacio = raiz / "vacio.json", roto = raiz / "roto.json", lista = raiz / "lista.json";
    std::ofstream(vacio) << R"({"timeline": []})";
    std::ofstream(roto) << R"({"timeline": [)";
    std::ofstream(lista) << R"([1, 2])";
    // Entries ending in \n pin the whole first line, the others just its beginning. The sizes fail
    // for different reasons: axb has no numbers, 1280 has no height, 6 lies outside 1-5. The raiz
    // case fails because the plan sits one level down, under F.
    const Caso casos[] = {
        {{"--edit-plan", plan.string(), "--sequence", "axb"}, 1,
         "ERROR: invalid --sequence value 'axb'. Use 1-5 or WxH (e.g. 1920x1080)\n"},
        {{"--edit-plan", plan.string(), "--sequence", "1280"}, 1, "ERROR: invalid --sequence value '1280'."},
        {{"--edit-plan", plan.string(), "--sequence", "6"}, 1, "ERROR: invalid --sequence value '6'."},
        {{"--edit-plan", vacio.string()}, 1, "ERROR: timeline is empty in edit_plan.json — run cutlist first\n"},
        {{"--edit-plan", (raiz / "nada.json").string()}, 1,
         "ERROR: edit_plan.json not found at " + (raiz / "nada.json").string() + "\n"},
        {{raiz.string()}, 1,
         "ERROR: edit_plan.json not found at " + (raiz / "Vionworks" / "edit_plan.json").string() + "\n"},
        {{"--edit-plan", roto.string()}, 1, "ERROR: " + roto.string()},
        {{"--edit-plan", lista.string()}, 1, "ERROR: " + lista.string()},
        {{}, 1, "ERROR: give the footage folder or --edit-plan"},
    };
    for (const Caso& c : casos) {
        // Calling back() on an empty vector is undefined, so the case without arguments needs its
        // own label.
        SCOPED_TRACE(c.args.empty() ? std::string("(nada)") : c.args.back());
        const Resultado r = correr(c.args);
        EXPECT_EQ(r.codigo, c.codigo) << r.salida << r.errores;
        EXPECT_EQ(r.salida.rfind(c.linea, 0), 0u) << r.salida;
        // A bad plan never asks for the size.
        EXPECT_EQ(r.salida.find("Opción"), std::string::npos);
    }
    // Usage errors belong to the option reader: status 2, on standard error, before anything else.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--edit-plan", plan.string(), "--nada", "1"},
                                                 std::vector<std::string>{"--edit-plan"},
                                                 std::vector<std::string>{"a", "b"}}) {
        const Resultado r = correr(args);
        EXPECT_EQ(r.codigo, 2) << r.salida << r.errores;
        EXPECT_EQ(r.salida, "");
        EXPECT_EQ(r.errores.rfind("usage: sequencer [-h] [--edit-plan EDIT_PLAN]", 0), 0u) << r.errores;
        EXPECT_NE(r.errores.find("sequencer: error: "), std::string::npos);
    }
    const Resultado ayuda = correr({"--help"});
    EXPECT_EQ(ayuda.codigo, 0);
    EXPECT_NE(ayuda.salida.find("  --sequence SEQUENCE   Sequence preset (1-5) or WxH"), std::string::npos)
        << ayuda.salida;
    // The bad --sequence cases use the good plan, whose default output is this path, so its
    // absence shows that a rejected size stops the program before it writes.
    EXPECT_FALSE(fs::exists(raiz / "F" / "Vionworks" / "timeline.xml"));
}

}  // namespace
