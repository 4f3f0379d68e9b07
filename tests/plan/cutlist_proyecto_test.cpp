// The first steps of a build over a project the engine analysed itself: the cameras with and without people, the
// unreadable and missing files, whole short takes, and the speech probe's exit at the gate.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/shotsense.h"
#include "core/eventos.h"
#include "core/eventos_captura.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"
#include "plan/cutlist/corrida.h"
#include "proyecto_cutlist.h"

namespace cl = vion::cutlist;
namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {
bool tiene(const std::string& texto, const std::string& parte) { return texto.find(parte) != std::string::npos; }
}  // namespace

TEST(CutlistProyecto, CamarasTomasYArchivosSaltados) {
    const auto& p = vion::pruebas::proyecto_cutlist();
    Valor fa = p.analisis();
    const Valor style = Valor::mapa();
    const fs::path dir = vion::fixtures::carpeta_temporal("CutlistProyecto.CamarasTomasYArchivosSaltados");
    cl::Corrida c(fa, p.transcripciones(), style, dir / "edit_plan.json", {});
    // The people the analysis found come from the project's curves, as in a build.
    vion::shotsense::armado_desde_curvas(p.proyecto.string());
    testing::internal::CaptureStdout();
    cl::correr_pasos(c, 0, 5);
    const std::string out = testing::internal::GetCapturedStdout() + vion::herramientas::json_texto(c.cam_grupo);
    vion::shotsense::armado_desde_curvas(std::nullopt);

    // Each camera has its line; the person detector's measures decide the camera it covered.
    ASSERT_TRUE(c.cam_grupo.contiene(p.gente)) << out;
    const std::string grupo_gente = c.cam_grupo[p.gente].como_texto(), grupo_limpia = c.cam_grupo[p.limpia].como_texto();
    EXPECT_NE(grupo_gente, grupo_limpia);
    EXPECT_TRUE(tiene(out, "  [Cámara] " + grupo_gente + ": ")) << out;
    EXPECT_TRUE(tiene(out, "  [Cámara] " + grupo_limpia + ": sin gente según HOG + Haar\n")) << out;
    EXPECT_TRUE(cl::estado().sin_gente.count(p.limpia)) << out;
    EXPECT_TRUE(tiene(out, "  [Cámara] " + std::to_string(cl::estado().sin_gente.size()) +
                               " archivo(s) de cámaras sin gente (drone/paisaje): no se descartan por 'nadie en "
                               "cuadro'\n"))
        << out;

    EXPECT_TRUE(tiene(out, "[ILEGIBLES] 1 archivo(s) no se pueden leer — revisa la copia o la tarjeta: B008.mp4\n"))
        << out;
    EXPECT_TRUE(tiene(out, "  [Plan] Skipped 1 missing file(s) — re-run rushscan to clear cache: B009.mp4\n")) << out;
    EXPECT_EQ(c.photo_count, 1);

    // The clean 4 s take goes whole; the jittered one does not.
    std::optional<bool> limpia, movida;
    for (const auto& [vf, s, t] : c.scenes_pool) {
        if (vf == p.limpia) limpia = s.obtener("_toma_entera").verdad();
        if (vf == p.movida) movida = s.obtener("_toma_entera").verdad();
    }
    EXPECT_EQ(limpia, std::optional<bool>(true)) << out;
    EXPECT_EQ(movida, std::optional<bool>(false)) << out;
    EXPECT_TRUE(tiene(out, "  [Plan] Tomas cortas enteras: ")) << out;
    // Every scene carries its picture size.
    EXPECT_EQ(fa[p.limpia]["scenes"][0]["clip_width"], Valor(1280));
}

// With English speech transcribed, the probe ends the build at the gate: the candidates record, one stage
// announced, no plan and no run number.
TEST(CutlistProyecto, SondaTerminaEnLaPuerta) {
    const auto& p = vion::pruebas::proyecto_cutlist();
    Valor fa = p.analisis();
    const fs::path dir = vion::fixtures::carpeta_temporal("CutlistProyecto.SondaTerminaEnLaPuerta");
    cl::Opciones op;
    op.speech_probe = dir;
    vion::eventos::configurar("armar");
    vion::pruebas::Captura cap;
    testing::internal::CaptureStdout();
    const Valor r = cl::cutlist(fa, p.transcripciones(), Valor::mapa(), dir / "edit_plan.json", op);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> etapas;
    for (const Valor& e : vion::pruebas::Captura::leer(cap.cerrar()))
        if (e.obtener("tipo") == Valor("etapa")) etapas.push_back(e["id"].como_texto());
    EXPECT_EQ(etapas, std::vector<std::string>{"candidatos"});
    EXPECT_EQ(r["version"], Valor(1)) << out;
    ASSERT_TRUE(r["candidates"].es_lista());
    EXPECT_EQ(vion::herramientas::leer_json(dir / "speech_candidates.json"), std::optional<Valor>(r));
    for (const fs::path& d : {dir, p.proyecto}) {
        EXPECT_FALSE(fs::exists(d / "edit_plan.json")) << d;
        EXPECT_FALSE(fs::exists(d / "run_number.json")) << d;
    }
}

// A whole build on the analysed project writes the plan and the run number and returns the very record written;
// the next build is run 2, and every stage of the build is announced once, in order.
TEST(CutlistProyecto, ArmadoCompletoYSegundaCorrida) {
    const auto& p = vion::pruebas::proyecto_cutlist();
    const fs::path dir = vion::fixtures::carpeta_temporal("CutlistProyecto.ArmadoCompletoYSegundaCorrida");
    vion::eventos::configurar("armar");
    for (int corrida = 1; corrida <= 2; ++corrida) {
        Valor fa = p.analisis();
        vion::pruebas::Captura cap;
        testing::internal::CaptureStdout();
        const Valor plan = cl::cutlist(fa, p.transcripciones(), Valor::mapa(), dir / "edit_plan.json", {});
        const std::string out = testing::internal::GetCapturedStdout();
        std::vector<std::string> etapas;
        for (const Valor& e : vion::pruebas::Captura::leer(cap.cerrar()))
            if (e.obtener("tipo") == Valor("etapa")) etapas.push_back(e["id"].como_texto());
        EXPECT_EQ(etapas, (std::vector<std::string>{"candidatos", "medicion", "personas", "recorte", "cortes"}))
            << out;
        EXPECT_EQ(vion::herramientas::leer_json(dir / "edit_plan.json"), std::optional<Valor>(plan)) << out;
        EXPECT_EQ(vion::herramientas::leer_json(dir / "run_number.json"),
                  std::optional<Valor>(Valor::mapa({{"n", corrida}})));
        ASSERT_TRUE(plan["sections"].es_lista()) << out;
        ASSERT_TRUE(plan["timeline"].es_lista()) << out;
        EXPECT_FALSE(plan["timeline"].elementos().empty()) << out;
        EXPECT_TRUE(tiene(out, "[Corrida]")) << out;
    }
    EXPECT_FALSE(fs::exists(p.proyecto / "edit_plan.json"));
}
