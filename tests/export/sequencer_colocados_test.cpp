// build/sequencer on a cut whose audio results place microphone pieces: generated clips, hand-written results with
// two recordings and the backup twin of one, and a recorder that split its take in two files.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "audio/soundbench.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "export/revisor_xmeml.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
using vion::herramientas::Valor;

// Namespace-scope initialisation runs this before main, so the variable is set before a test
// starts the sequencer. The bool exists only to give the lambda something to initialise.
const bool sin_buzon = [] {
    ::setenv("VION_CONECTOR_DIR", "/nonexistent/corvelle-conector", 1);
    return true;
}();

// `segundos` of a 440 Hz tone, 48 kHz mono 24-bit, as the corrected copies are.
std::string copia(const std::string& nombre, int segundos) {
    return vion::fixtures::hacer(nombre, {"sox", "-n", "-r", "48000", "-c", "1", "-b", "24", "{salida}", "synth",
                                          std::to_string(segundos), "sine", "440", "vol", "0.1"});
}

// One recording's entry in the results. `epoch` is the second of the day's clock at which the
// recording begins, so with epoch 995 a shot at 1000 starts 5 s into the copy.
Valor voz(double epoch, double largo, const std::string& copia, double nivel) {
    return Valor::mapa({{"clase", "voz"},
                        {"duracion_s", largo},
                        {"nivel_db", nivel},
                        {"audio_corregido", copia},
                        {"factor_copia", 1.0},
                        {"sincronia", Valor::mapa({{"estado", "fino"},
                                                   {"epoch", epoch},
                                                   {"camaras", Valor::lista({"A001", "B001", "A002"})}})}});
}

// Gives each test its own project folder, with the plan and the audio results side by side in `d`.
// The results are also kept in `fichas`, so a test can work out the expected placement from the
// same data the program read.
class Colocados : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        raiz = vion::fixtures::carpeta_temporal(std::string("sequencer.colocados.") + info->name());
        d = raiz / "Vionworks";
        // copy_file does not create directories, so both camera folders must exist before the
        // clips are copied.
        for (const char* c : {"CamA", "CamB"}) fs::create_directories(raiz / c);
        fs::create_directories(d);
        // Three speech shots of 4 s at 1000, 1010 and 1020 on the day's clock.
        const std::string clip = vion::fixtures::ruta("testsrc2_640x360_25.mp4");
        Valor tl = Valor::lista();
        const std::vector<std::pair<std::string, double>> tomas = {{"CamA/A001.mp4", 1000.0}, {"CamB/B001.mp4", 1010.0},
                                                                   {"CamA/A002.mp4", 1020.0}};
        // The camera id is the fourth character of the relative path: "CamB/B001.mp4" gives "B".
        // The 100 frames declared are 4 s at 25 fps.
        for (const auto& [v, t] : tomas) {
            fs::copy_file(clip, raiz / v);
            tl.agregar(Valor::mapa({{"video_file", (raiz / v).string()},
                                    {"start", 0.0},
                                    {"end", 4.0},
                                    {"fps", 25.0},
                                    {"frame_count", 100},
                                    {"absolute_start", t},
                                    {"is_speech", true},
                                    {"camera_id", v.substr(3, 1)}}));
        }
        vion::herramientas::escribir_json(d / "edit_plan.json", Valor::mapa({{"run", 1}, {"timeline", tl}}));
        lav = copia("colocados_lav.wav", 30);
        gemelo = copia("colocados_lav_d.wav", 30);
        zoom1 = copia("colocados_zoom1.wav", 7);
        zoom2 = copia("colocados_zoom2.wav", 6);
        // The lavalier and its twin cover every shot; the recorder's two files meet inside the second shot and,
        // louder, sound there as a chain.
        Valor gem = voz(995.0, 30.0, gemelo, -22.0);
        // The value has to match the lavalier's key in `fichas` below, since that is the recording
        // this one duplicates.
        gem.poner("duplicado_de", "/audio/LAV001.WAV");
        // The lavalier runs from 995 to 1025, past the last shot's end at 1024. The recorder's
        // files run 1005-1012 and 1012-1018, so the shot at 1010-1014 takes 2 s from each, and the
        // other two shots touch neither.
        fichas = Valor::mapa({{"/audio/LAV001.WAV", voz(995.0, 30.0, lav, -20.0)},
                              {"/audio/LAV001_D.WAV", gem},
                              {"/audio/ZOOM0001.WAV", voz(1005.0, 7.0, zoom1, -10.0)},
                              {"/audio/ZOOM0002.WAV", voz(1012.0, 6.0, zoom2, -10.0)}});
        vion::herramientas::escribir_json(d / "soundbench.json",
                                          Valor::mapa({{"version", 5}, {"carpeta_audio", "/audio"}, {"archivos", fichas}}));
    }

    // Only the plan is named on the command line: the results are picked up from the plan's
    // folder, where the tests also read timeline.xml.
    vion::plataforma::Resultado sequencer() const {
        return vion::plataforma::ejecutar({VION_BUILD_DIR "/sequencer", "--edit-plan", (d / "edit_plan.json").string(),
                                           "--sequence", "3"},
                                          120.0);
    }

    fs::path raiz, d;
    std::string lav, gemelo, zoom1, zoom2;
    Valor fichas;
};

}  // namespace

TEST_F(Colocados, ElXmlColocaLosMicrofonos) {
    const auto r = sequencer();
    ASSERT_EQ(r.codigo, 0) << r.salida << r.errores;
    const fs::path xml = d / "timeline.xml";
    // Each fault is a non-fatal failure, so all of them are listed and the checks below still run.
    for (const std::string& f : vion::prueba::fallas_del_documento(xml)) ADD_FAILURE() << f;
    const std::string doc = vion::plataforma::leer_texto(xml);
    pugi::xml_document x;
    ASSERT_TRUE(x.load_string(doc.c_str()));
    // Every piece of every shot is an item of a microphone track, the twin's and the alternatives' switched off.
    std::size_t piezas = 0, suenan = 0;
    std::set<std::string> archivos;
    for (const auto& n : x.select_nodes("//clipitem[starts-with(@id, 'soundbench-')]")) {
        ++piezas;
        suenan += std::string(n.node().child_value("enabled")) == "TRUE";
    }
    // Only a file element with a pathurl defines a file; the others refer to it by id. The set
    // absorbs repeated definitions.
    for (const auto& n : x.select_nodes("//file[pathurl]")) archivos.insert(n.node().child_value("pathurl"));
    const auto plan = vion::herramientas::json_leer(vion::plataforma::leer_texto(d / "edit_plan.json"));
    // Keyed by the shot's index in the timeline, from 0, so at(1) below is the second shot.
    const auto reem = vion::soundbench::reemplazos_de_audio(plan["timeline"], fichas);
    ASSERT_EQ(reem.size(), 3u);
    std::size_t esperadas = 0;
    // A shot counts its chosen piece, that piece's followers, its alternatives and their
    // followers: one follower and two alternatives without any make 1 + 2 + 1 = 4.
    for (const auto& [i, e] : reem) {
        esperadas += 1 + e["otras"].tamano() + e.obtener("siguen").tamano();
        for (const Valor& o : e["otras"].elementos()) esperadas += o.obtener("siguen").tamano();
    }
    EXPECT_EQ(piezas, esperadas);
    EXPECT_EQ(suenan, 4u);  // the lavalier on shots 1 and 3, the recorder's chain of two on shot 2
    EXPECT_EQ(reem.at(1)["archivo"], Valor(zoom1));
    EXPECT_EQ(reem.at(1)["siguen"][0]["archivo"], Valor(zoom2));
    for (const std::string& c : {lav, gemelo, zoom1, zoom2}) {
        bool nombrado = false;
        // Compared by file name alone, because pathurl holds a URL and not the plain path.
        for (const auto& a : archivos) nombrado |= a.find(fs::path(c).filename().string()) != std::string::npos;
        EXPECT_TRUE(nombrado) << c;
    }
}

TEST_F(Colocados, ResultadosIlegiblesNoColocanNada) {
    // Broken JSON, a well-formed object with another version and no recordings, and an array where
    // an object belongs.
    for (const char* texto : {"{roto", R"({"version": 1, "archivos": {}})", "[]"}) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the sequencer starts. Opening it also truncates what the previous round or SetUp wrote.
        std::ofstream(d / "soundbench.json") << texto;
        const auto r = sequencer();
        ASSERT_EQ(r.codigo, 0) << r.salida << r.errores;
        const std::string doc = vion::plataforma::leer_texto(d / "timeline.xml");
        EXPECT_EQ(doc.find("soundbench-"), std::string::npos) << texto;
        EXPECT_NE(doc.find("seq-a1"), std::string::npos) << texto;  // the camera keeps its sound
    }
}
