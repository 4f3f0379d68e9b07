// Music on the edit-plan step end to end: the pipeline's analysed project with two generated songs approved writes
// story_plan.json with the shipped template and an edit_plan_music.json that keeps the cut, a beat-synced one
// (snapped ends, duck ranges over speech) when the template cannot be used, and a valid timeline_music.xml either
// way; a selected song whose file is gone leaves no music files; a clip's linked recording sits under its picture in
// the music timeline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <pugixml.hpp>

#include "audio/enlaces.h"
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

// A 60 s song: a click every `pulso` seconds (0.5: 120 BPM) over a tone of `hz`.
std::string cancion(const std::string& nombre, int hz, const std::string& pulso = "0.5") {
    const std::string clic = "0.6*lt(mod(t\\," + pulso + ")\\,0.015)*sin(2*PI*1500*t)";
    return fixtures::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "aevalsrc='" + clic + " + 0.2*sin(2*PI*" + std::to_string(hz) + "*t)':s=22050:d=60",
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
        // The project's own copies, where every song the user added lives.
        fs::create_directories(dir_ / "music_candidates");
        a_ = dir_ / "music_candidates" / "calma.wav";
        b_ = dir_ / "music_candidates" / "fiesta.wav";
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

// The camera files whose sound a document's first sequence plays, by path.
std::set<std::string> con_sonido(const fs::path& xml, std::string* nombre) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(xml.c_str())) << xml;
    std::map<std::string, std::string> rutas;
    for (const pugi::xpath_node& f : doc.select_nodes("//file[pathurl]"))
        rutas[f.node().attribute("id").value()] = f.node().child_value("pathurl");
    const pugi::xml_node s = doc.select_node("//sequence").node();
    *nombre = s.child_value("name");
    std::set<std::string> r;
    for (const pugi::xpath_node& f : s.select_nodes("media/audio/track/clipitem/file")) {
        const std::string id = f.node().attribute("id").value();
        if (id.rfind("file-", 0) == 0) r.insert(rutas[id]);
    }
    return r;
}

TEST_F(Armado, PlantillaSinVariedadVuelveAlRitmo) {
    std::ofstream(base_ / "plantilla.json") << R"({"name": "x", "phase_tags": {}, "breather_tags": [],
                                                   "shot_seconds": {}})";
    arcmaker::_set_template_path(base_ / "plantilla.json");
    // The project's seventh build.
    std::ofstream(dir_ / "run_number.json") << R"({"n": 6})";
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
    // The music timeline knows the run and the silent files as timeline.xml does: its sequence is this build's,
    // and the photo and the clip without a sound track get no audio item there either.
    std::string corte, musica;
    const std::set<std::string> oidos = con_sonido(dir_ / "timeline.xml", &corte);
    EXPECT_EQ(con_sonido(dir_ / "timeline_music.xml", &musica), oidos);
    EXPECT_EQ(musica, "Music 07");
    EXPECT_EQ(corte.substr(corte.size() - 3), " 07") << corte;
    const auto& p = pruebas::proyecto_cutlist();
    for (const std::string& mudo : {p.foto, p.movida})
        for (const std::string& url : oidos)
            EXPECT_EQ(url.find(fs::path(mudo).filename().string()), std::string::npos) << url;
    EXPECT_FALSE(oidos.empty());
}

// A recording linked by hand to a clip (the clip's 0 s is the recording's 5 s): in the music timeline, whose cut
// points the beats moved, every item of it lies under an item of that clip's picture, the same place on the
// sequence and the same moment of the clip.
TEST_F(Armado, ElAudioEnlazadoQuedaBajoSuImagenEnLaMusica) {
    const auto& p = pruebas::proyecto_cutlist();
    const std::string audio =
        fixtures::hacer("armado_enlace.wav", {"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", "{salida}", "synth",
                                              "120", "sine", "440", "vol", "0.1"});
    const Valor enlace = Valor::mapa({{"clip", p.limpia}, {"audio", audio}, {"pos_s", 5.0}, {"modo", "a mano"}});
    enlaces::poner(dir_, Valor::lista({enlace}));
    // Beats 0.75 s apart, off some of the plan's whole-second cuts: the linked clip's end moves a quarter second.
    for (const fs::path& c : {a_, b_}) {
        fs::remove(c);
        fs::copy_file(cancion("armado_lento_" + c.filename().string(), c == a_ ? 220 : 330, "0.75"), c);
    }
    std::ofstream(base_ / "plantilla.json") << R"({"name": "x", "phase_tags": {}, "breather_tags": [],
                                                   "shot_seconds": {}})";
    arcmaker::_set_template_path(base_ / "plantilla.json");
    const std::string out = correr();
    ASSERT_TRUE(fs::exists(dir_ / "timeline_music.xml")) << out;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((dir_ / "timeline_music.xml").c_str()));
    std::map<std::string, std::string> rutas;  // file id → its path url
    for (const pugi::xpath_node& f : doc.select_nodes("//file[pathurl]"))
        rutas[f.node().attribute("id").value()] = f.node().child_value("pathurl");
    const auto de = [&](const pugi::xml_node& item, const std::string& archivo) {
        const std::string url = rutas[item.child("file").attribute("id").value()];
        return url.size() >= archivo.size() && url.compare(url.size() - archivo.size(), archivo.size(), archivo) == 0;
    };
    const std::string clip = fs::path(p.limpia).filename().string();
    const std::string grabacion = fs::path(audio).filename().string();
    const auto n = [](const pugi::xml_node& i, const char* k) { return std::stoll(i.child_value(k)); };
    std::size_t bajo = 0;
    for (const pugi::xpath_node& s : doc.select_nodes("//sequence")) {
        const pugi::xml_node media = s.node().child("media");
        const long long base = std::stoll(s.node().child("rate").child_value("timebase"));
        for (const pugi::xml_node& pista : media.child("audio").children("track"))
            for (const pugi::xml_node& a : pista.children("clipitem")) {
                if (!de(a, grabacion)) continue;
                bool encima = false;
                for (const pugi::xml_node& pv : media.child("video").children("track"))
                    for (const pugi::xml_node& v : pv.children("clipitem"))
                        encima = encima || (de(v, clip) && n(v, "start") == n(a, "start") &&
                                            n(v, "end") == n(a, "end") && n(a, "in") == n(v, "in") + 5 * base);
                EXPECT_TRUE(encima) << s.node().child_value("name") << ": " << a.attribute("id").value() << " at "
                                    << n(a, "start") << "–" << n(a, "end");
                ++bajo;
            }
    }
    EXPECT_GT(bajo, 0u) << out;
}

TEST_F(Armado, CancionBorradaSinArchivosDeMusica) {
    fs::remove(a_);
    fs::remove(b_);
    const std::string out = correr();
    EXPECT_TRUE(fs::exists(dir_ / "edit_plan.json")) << out;
    EXPECT_FALSE(fs::exists(dir_ / "edit_plan_music.json"));
    EXPECT_FALSE(fs::exists(dir_ / "timeline_music.xml"));
    // The user added and approved a song: told it lost its file, not to add one.
    EXPECT_NE(out.find("\nMusic: NOT APPLIED — no approved song of music_selection.json has its file"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("NOT SET"), std::string::npos) << out;
}

}  // namespace
}  // namespace vion::beatlock
