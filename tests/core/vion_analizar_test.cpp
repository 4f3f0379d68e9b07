// The analysis command: its skipped stages and the analyzer's command line from the project record, and one
// whole run on a small project (then a second run over the unchanged footage).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/plataforma.h"
#include "core/vion/analizar_interno.h"
#include "fixtures/fixtures.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

// Both functions under test work from the project record alone, so nothing here is run or read
// from disk. One record feeds both checks, which keeps the skipped stages and the command line in
// step.
TEST(VionAnalizar, EtapasSalteadasYLineaDelAnalizador) {
    const Valor camaras = Valor::lista({Valor::mapa({{"carpeta", "/m/A"}}), Valor::mapa({{"carpeta", "/m/B"}})});
    struct Caso {
        Valor p;
        std::vector<std::string> sin;
        std::vector<std::string> argv;
    };
    // The first record lacks `audio`, so only the microphones are skipped: an absent `transcribir`
    // or `discursos` counts as on. In the second, the false flags skip two stages, but only
    // `transcribir` adds an option. In the third, an empty `audio` counts as no microphones, and a
    // non-empty `dias` replaces the camera folders with the manifest inside the project.
    const std::vector<Caso> casos = {
        {Valor::mapa({{"camaras", camaras}}), {"microfonos"}, {"rushscan", "/m/A", "/m/B", "--output", "/p"}},
        {Valor::mapa({{"camaras", camaras}, {"transcribir", false}, {"discursos", false}, {"audio", "/m/mic"},
                      {"idioma", "español"}}),
         {"transcripcion", "discursos"},
         {"rushscan", "/m/A", "/m/B", "--output", "/p", "--no-transcribe", "--idiomas", "español"}},
        {Valor::mapa({{"camaras", camaras}, {"discursos", false}, {"audio", ""}, {"dias", Valor::lista({1})}}),
         {"discursos", "microfonos"},
         {"rushscan", "--manifest", "/p/dias.json", "--output", "/p"}},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(vion::vion::_etapas_salteadas(c.p), c.sin);
        EXPECT_EQ(vion::vion::_argv_analizar("/p", c.p), c.argv);
    }
}

namespace {

// Splits the engine's output at line ends and keeps the lines that parse as JSON, in their order.
// Plain text mixed into the output is passed over instead of failing the test.
std::vector<Valor> eventos_de(const std::string& texto) {
    std::vector<Valor> r;
    size_t i = 0;
    while (i < texto.size()) {
        size_t j = texto.find('\n', i);
        // A last line without a line end still counts: j becomes the text's length, and i = j + 1
        // then ends the loop.
        if (j == std::string::npos) j = texto.size();
        try {
            r.push_back(vion::herramientas::json_leer(texto.substr(i, j - i)));
        } catch (const std::exception&) {
        }
        i = j + 1;
    }
    return r;
}

// Picks the analysis log whose file name sorts last, so it relies on later runs getting greater
// names. It gives an empty text when no log matches, and throws if the project has no `registros`
// folder.
std::string ultimo_log(const fs::path& p) {
    fs::path mejor;
    for (const auto& e : fs::directory_iterator(p / "registros"))
        if (e.path().extension() == ".log" && e.path().filename().string().find("analizar") != std::string::npos &&
            (mejor.empty() || e.path().filename() > mejor.filename()))
            mejor = e.path();
    return mejor.empty() ? "" : vion::plataforma::leer_texto(mejor);
}

}  // namespace

TEST(VionAnalizar, CorridaCompletaYSegunda) {
    const fs::path d = vion::fixtures::carpeta_temporal("vion_analizar.corrida");
    fs::create_directories(d / "Cam");
    fs::copy_file(vion::fixtures::ruta("corte_duro.mp4"), d / "Cam" / "C0001.MP4");
    const fs::path p = d / "proyecto";
    {
        // The block ends this engine object before the analysis starts on the same project.
        vion::prueba::Motor m({"crear", "--proyecto", p.string(), "--nombre", "Prueba", "--camara",
                               "Cam=" + (d / "Cam").string()});
        ASSERT_EQ(m.terminar(), 0);
    }
    vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(m.terminar(), 0) << m.leido;
    const auto evs = eventos_de(m.leido);
    std::vector<std::string> tipos;
    // An event without a type becomes an empty string rather than being left out, so tipos[i] and
    // evs[i] stay the same event.
    for (const auto& e : evs) tipos.push_back(e.obtener("tipo").texto_o(""));
    // Gives the index of the first event of a type, or the length of the list when there is none.
    auto primero = [&](const std::string& t) {
        return std::find(tipos.begin(), tipos.end(), t) - tipos.begin();
    };
    // The plan leaves out what does not run.
    const Valor& plan = evs[primero("etapas")];
    std::vector<std::string> ids;
    for (const auto& e : plan["lista"].elementos()) ids.push_back(e["id"].como_texto());
    for (const char* fuera : {"microfonos", "discursos", "foco"})
        EXPECT_EQ(std::find(ids.begin(), ids.end(), fuera), ids.end()) << fuera;
    // The early table comes before the analyzer's first stage; the clip goes through its states.
    std::ptrdiff_t etapa_escenas = -1;
    std::vector<std::string> estados;
    for (std::size_t i = 0; i < evs.size(); ++i) {
        if (tipos[i] == "etapa" && evs[i]["id"] == Valor("escenas") && etapa_escenas < 0)
            etapa_escenas = static_cast<std::ptrdiff_t>(i);
        // Repeated reports of one state are folded, so a clip that reports its progress many times
        // adds that state once per stretch.
        if (tipos[i] == "clip") {
            const std::string s = evs[i]["estado"].como_texto();
            if (estados.empty() || estados.back() != s) estados.push_back(s);
        }
    }
    // This also fails when either event is missing: without the scenes stage the right side stays
    // -1, and without a table the left side is the list's length.
    EXPECT_LT(primero("mesa"), etapa_escenas);
    for (const char* s : {"cola", "analizando", "provisorio"})
        EXPECT_NE(std::find(estados.begin(), estados.end(), s), estados.end()) << s;
    EXPECT_LT(primero("resultado"), primero("fin"));
    EXPECT_EQ(evs.back()["estado"].como_texto(), "ok");
    Valor fa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "footage_analysis.json"));
    // The analysis holds one entry per clip, keyed by the clip's full path as a string.
    ASSERT_EQ(fa.tamano(), 1u);
    EXPECT_GE(fa[(d / "Cam" / "C0001.MP4").string()]["scenes"].tamano(), 1u);
    EXPECT_TRUE(fs::exists(p / "provisorios.json"));
    EXPECT_TRUE(fs::exists(p / "cola_meta.json"));
    EXPECT_TRUE(fs::exists(p / "mesa.json"));

    // Unchanged footage: no reaction or quality phase.
    vion::prueba::Motor m2({"analizar", "--proyecto", p.string()});
    ASSERT_EQ(m2.terminar(), 0);
    // Two analysis logs may exist by now; the greater name is taken as the second run's.
    const std::string log = ultimo_log(p);
    // This phase must appear, which shows that the log is a real analysis; without it the two
    // absences below would also pass on an empty text.
    EXPECT_NE(log.find("PHASE 1.2"), std::string::npos) << log;
    EXPECT_EQ(log.find("PHASE 1.5"), std::string::npos);
    EXPECT_EQ(log.find("PHASE 2"), std::string::npos);
    // The one clip's curves are counted as already there and none is measured again.
    EXPECT_NE(log.find("0 curvas medidas, 1 ya estaban"), std::string::npos);
}
