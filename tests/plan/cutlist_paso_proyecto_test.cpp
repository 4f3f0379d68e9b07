// The edit-plan step through its entry on a project the engine analysed itself, each test on its own copy of the
// project's records: what a finished plan leaves in the data folder, the step's other modes, the speech answers.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/shotsense.h"
#include "audio/soundbench.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "export/sequencer/interno.h"
#include "fixtures/fixtures.h"
#include "mando/mando.h"
#include "plan/cutlist.h"
#include "proyecto_cutlist.h"

namespace cl = vion::cutlist;
namespace fs = std::filesystem;
using vion::herramientas::SalidaPedida;
using vion::herramientas::Valor;

namespace {

struct Salida {
    std::string out;
    bool escrito = false;       // main's answer: this run wrote timeline.xml
    std::optional<int> estado;  // an exit request's status
    bool fallo = false;         // ended by a failure that is no exit request
    std::string mensaje;
};

bool contiene(const std::string& t, const std::string& p) { return t.find(p) != std::string::npos; }

std::string leer(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PasoProyecto : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vion::mando::conectar(); }
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        base = vion::fixtures::carpeta_temporal(std::string("cutlist_paso_proyecto.") + info->name());
        if (const char* v = std::getenv("XDG_DATA_HOME")) datos_antes = v;
        ::setenv("XDG_DATA_HOME", (base / "datos").c_str(), 1);
        p = &vion::pruebas::proyecto_cutlist();
        dir = base / "proyecto";
        fs::copy(p->proyecto, dir, fs::copy_options::recursive);
        estilo = base / "estilo.txt";
        std::ofstream(estilo) << "pacing: slow\n";
    }
    void TearDown() override {
        if (datos_antes)
            ::setenv("XDG_DATA_HOME", datos_antes->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        EXPECT_FALSE(vion::shotsense::_curvas_dir().has_value());
        EXPECT_FALSE(vion::shotsense::_armado_dir().has_value());
    }
    Salida correr(std::vector<std::string> mas = {}) const {
        std::vector<std::string> argv = {"cutlist", dir.string(), "--style", estilo.string(), "--rapido"};
        argv.insert(argv.end(), mas.begin(), mas.end());
        Salida s;
        testing::internal::CaptureStdout();
        try {
            s.escrito = cl::main(argv);
        } catch (const SalidaPedida& e) {
            s.estado = e.codigo();
            s.mensaje = e.what();
        } catch (const std::exception& e) {
            s.fallo = true;
            s.mensaje = e.what();
        }
        s.out = testing::internal::GetCapturedStdout();
        return s;
    }
    // Keeps only the named files in the copy's analysis.
    void solo(const std::vector<std::string>& archivos) const {
        const Valor fa = p->analisis();
        Valor r = Valor::mapa();
        for (const auto& a : archivos)
            if (fa.contiene(a)) r.poner(a, fa[a]);
        vion::herramientas::escribir_json(dir / "footage_analysis.json", r);
    }

    const vion::pruebas::ProyectoCutlist* p = nullptr;
    fs::path base, dir, estilo;
    std::optional<std::string> datos_antes;
};

TEST_F(PasoProyecto, TimelineEscritoYLuegoQuitadoPorUnCorteVacio) {
    const Salida s = correr();
    ASSERT_TRUE(s.escrito) << s.out << s.mensaje;
    ASSERT_TRUE(fs::is_regular_file(dir / "timeline.xml")) << s.out;
    // Only files nothing can be cut from: the previous cut's timeline must not stay to be sent as this one's.
    solo({p->truncado, p->borrado});
    const Salida t = correr();
    EXPECT_FALSE(t.escrito) << t.out << t.mensaje;
    EXPECT_FALSE(t.fallo || t.estado) << t.mensaje;
    EXPECT_TRUE(contiene(t.out, "[WARN] timeline empty — timeline.xml not written\n")) << t.out;
    EXPECT_FALSE(fs::exists(dir / "timeline.xml"));
    EXPECT_TRUE(fs::exists(dir / "edit_plan.json"));
}

// The closing lines and the order list tell what timeline.xml holds: the cut's sequence by the name and in the bin
// the file gives it, and the base track's clips in the file's order.
// Each build wrote the frame-aligned copies of its cut beside those of every earlier one (40 MB on a small
// event). A build that writes its timeline removes the copies no timeline of the project plays: kept are those a
// timeline on disk names (a send's own file) and those the last send recorded; a send recorded before it kept that
// list keeps every copy older than its record. Another file in the folder, or a link, is never the build's.
TEST_F(PasoProyecto, LasCopiasAlCuadroQueNadieTocaSeQuitan) {
    namespace sb = vion::soundbench;
    const fs::path grab = dir / "Lav 1 (best man)" / "REC 01.wav";
    fs::create_directories(grab.parent_path());
    fs::copy_file(vion::fixtures::hacer("paso_al_cuadro.wav", {"sox", "-R", "-n", "-r", "48000", "-c", "1", "-b", "16",
                                                                "{salida}", "synth", "20", "pinknoise", "vol", "0.3"}),
                  grab);
    const fs::path carpeta = dir / sb::CARPETA_SALIDA / sb::CARPETA_AL_CUADRO;
    const auto copia = [&](double segundo) {
        const auto c = sb::copia_al_cuadro(grab, carpeta, segundo, 25.0, segundo - 2.0, segundo + 4.0, "C0001");
        EXPECT_TRUE(c.has_value());
        return c ? c->archivo.filename().string() : std::string();
    };
    const std::string vieja = copia(3.013), enviada = copia(6.013), del_envio = copia(9.013);
    copia(12.013);  // an earlier cut's, that nothing names
    std::ofstream(carpeta / "mis notas.wav") << "del usuario";
    fs::create_symlink(grab, carpeta / "enlace_abcdef.wav");
    // A send's own timeline plays one copy (its path as the writer gives it); the last send recorded another.
    std::ofstream(dir / "timeline_envio.xml")
        << "<xmeml><pathurl>" << vion::sequencer::url_de_archivo((carpeta / del_envio).string()) << "</pathurl></xmeml>";
    vion::herramientas::escribir_json(
        dir / "envios.json",
        Valor::lista({Valor::mapa({{"run", 1}, {"al_cuadro", Valor::lista({vieja})}}),
                      Valor::mapa({{"run", 2}, {"pedido", "b"}, {"al_cuadro", Valor::lista({enviada})}})}));
    const auto hay = [&] {
        std::vector<std::string> r;
        for (const auto& e : fs::directory_iterator(carpeta)) r.push_back(e.path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    };
    const Salida s = correr();
    ASSERT_TRUE(s.escrito) << s.out << s.mensaje;
    std::vector<std::string> quedan = {enviada, del_envio, "mis notas.wav", "enlace_abcdef.wav"};
    std::sort(quedan.begin(), quedan.end());
    EXPECT_EQ(hay(), quedan) << s.out;
    EXPECT_TRUE(contiene(s.out, "2 copia(s) al cuadro que ningún corte toca, quitadas")) << s.out;

    // A last send recorded without its copies: those older than the record stay, a newer one goes.
    fs::remove(dir / "timeline_envio.xml");
    vion::herramientas::escribir_json(dir / "envios.json", Valor::lista({Valor::mapa({{"run", 2}, {"pedido", "b"}})}));
    const std::string nueva = copia(15.013);
    const auto ahora = fs::last_write_time(dir / "envios.json");
    fs::last_write_time(carpeta / enviada, ahora - std::chrono::hours(1));
    fs::last_write_time(carpeta / nueva, ahora + std::chrono::hours(1));
    ASSERT_TRUE(correr().escrito);
    quedan = {enviada, del_envio, "mis notas.wav", "enlace_abcdef.wav"};
    std::sort(quedan.begin(), quedan.end());
    EXPECT_EQ(hay(), quedan);

    // A record that does not read removes nothing.
    const std::string otra = copia(4.013);
    std::ofstream(dir / "envios.json") << "{roto";
    ASSERT_TRUE(correr().escrito);
    EXPECT_TRUE(fs::exists(carpeta / otra));
}

TEST_F(PasoProyecto, ElCierreYElOrdenDicenLoQueTieneElTimeline) {
    const Salida s = correr();
    ASSERT_TRUE(s.escrito) << s.out << s.mensaje;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((dir / "timeline.xml").c_str()));
    const pugi::xml_node bin = doc.select_node("/xmeml/project/children/bin[children/sequence]").node();
    ASSERT_TRUE(bin);
    const pugi::xml_node secuencia = bin.child("children").child("sequence");
    const std::string carpeta = bin.child_value("name"), nombre = secuencia.child_value("name");
    EXPECT_TRUE(contiene(s.out, "  → Busca '" + nombre + "' en la carpeta '" + carpeta + "' (raíz del proyecto).\n"))
        << nombre << " / " << carpeta << "\n" << s.out;
    EXPECT_FALSE(contiene(s.out, "Level 1 Cut")) << s.out;

    // The file names of the base video track, by the files the clip items name.
    std::map<std::string, std::string> archivos;
    for (const pugi::xpath_node& f : doc.select_nodes("//file[pathurl]"))
        archivos[f.node().attribute("id").value()] = f.node().child_value("name");
    std::vector<std::string> en_xml;
    for (const pugi::xml_node& item : secuencia.child("media").child("video").child("track").children("clipitem"))
        en_xml.push_back(archivos[item.child("file").attribute("id").value()]);
    ASSERT_GT(en_xml.size(), 1u) << s.out;

    // The listing's lines: "    001  CAM       ts=…  src=…  name.mp4", up to the first line that is not one.
    std::vector<std::string> listados;
    std::istringstream lineas(s.out.substr(s.out.find("[TIMELINE ORDER]\n") + 17));
    for (std::string l; std::getline(lineas, l) && l.rfind("    ", 0) == 0 && l.size() > 4 && std::isdigit(static_cast<unsigned char>(l[4]));)
        listados.push_back(l.substr(l.rfind("  ") + 2));
    EXPECT_EQ(listados, en_xml) << s.out;
}

// A timeline that cannot be written ends the build there: the failure reaches the caller, and the plan of the cut
// before is left as it was (a new plan beside no timeline of its own would be a cut the user never got).
TEST_F(PasoProyecto, ExportacionFallidaDejaElPlanAnterior) {
    ASSERT_TRUE(correr().escrito);
    const std::string plan = leer(dir / "edit_plan.json");
    fs::remove(dir / "timeline.xml");
    fs::create_directory(dir / "timeline.xml");
    const Salida s = correr({"--sequence", "1280x720"});
    EXPECT_TRUE(s.fallo) << s.out;
    EXPECT_FALSE(s.escrito);
    EXPECT_TRUE(contiene(s.out, "[ERROR] Could not export timeline.xml: ")) << s.out;
    EXPECT_FALSE(contiene(s.out, "[OK] edit_plan.json")) << s.out;
    EXPECT_FALSE(contiene(s.out, "PREMIERE: abre panel")) << s.out;
    EXPECT_EQ(leer(dir / "edit_plan.json"), plan);
    EXPECT_TRUE(fs::is_directory(dir / "timeline.xml"));
}

TEST_F(PasoProyecto, OutputEnOtroLugar) {
    const fs::path otro = base / "otro" / "plan.json";
    fs::create_directories(otro.parent_path());
    const Salida s = correr({"--output", otro.string()});
    ASSERT_TRUE(s.escrito) << s.out << s.mensaje;
    EXPECT_TRUE(fs::exists(otro));
    EXPECT_FALSE(fs::exists(dir / "edit_plan.json"));
    EXPECT_TRUE(fs::exists(dir / "timeline.xml"));
    EXPECT_FALSE(fs::exists(otro.parent_path() / "timeline.xml"));
    EXPECT_TRUE(contiene(s.out, "\n[OK] edit_plan.json → " + otro.string() + "\n")) << s.out;
}

TEST_F(PasoProyecto, SoloCandidatosDeDiscurso) {
    const Salida s = correr({"--speech-candidates"});
    EXPECT_FALSE(s.escrito);
    EXPECT_FALSE(s.fallo || s.estado) << s.mensaje;
    const auto r = vion::herramientas::leer_json(dir / "speech_candidates.json");
    ASSERT_TRUE(r.has_value()) << s.out;
    EXPECT_TRUE((*r)["candidates"].es_lista());
    for (const char* f : {"edit_plan.json", "timeline.xml", "run_number.json"}) EXPECT_FALSE(fs::exists(dir / f)) << f;
    EXPECT_FALSE(contiene(s.out, "Building edit plan"));
}

TEST_F(PasoProyecto, PrecalentarNoPreparaCurvas) {
    for (const char* f : {"curvas.npz", "curvas"}) fs::remove_all(dir / f);
    const Salida s = correr({"--precalentar"});
    EXPECT_FALSE(s.escrito);
    EXPECT_FALSE(s.fallo || s.estado) << s.mensaje << s.out;
    EXPECT_FALSE(fs::exists(dir / "curvas.npz"));
    EXPECT_FALSE(contiene(s.out, "[Curvas]")) << s.out;
    for (const char* f : {"edit_plan.json", "timeline.xml", "run_number.json"}) EXPECT_FALSE(fs::exists(dir / f)) << f;
}

TEST_F(PasoProyecto, RespuestasDeDiscurso) {
    // The speech file said no, the people's camera said yes, and an answer that is no yes or no.
    vion::herramientas::escribir_json(
        dir / "speech_overrides.json",
        Valor::mapa({{"files", Valor::mapa({{p->habla, false}, {p->gente, true}, {p->limpia, "sí"}})}}));
    const Salida s = correr();
    ASSERT_FALSE(s.fallo || s.estado) << s.mensaje << s.out;
    EXPECT_TRUE(contiene(s.out, "  [SpeechGate] 1 archivo(s) desmentidos como discurso → se cortan como b-roll "
                                "normal\n"))
        << s.out;
    const auto plan = vion::herramientas::leer_json(dir / "edit_plan.json");
    ASSERT_TRUE(plan.has_value());
    bool habla_discurso = false, gente_discurso = false;
    for (const Valor& c : (*plan)["timeline"].elementos()) {
        const bool discurso = c.obtener("is_speech").verdad();
        if (c.obtener("video_file") == Valor(p->habla)) habla_discurso = habla_discurso || discurso;
        if (c.obtener("video_file") == Valor(p->gente)) gente_discurso = gente_discurso || discurso;
    }
    EXPECT_FALSE(habla_discurso) << s.out;
    EXPECT_TRUE(gente_discurso) << s.out;
}

}  // namespace
