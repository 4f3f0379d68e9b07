// The curves stage: why the curves of the single read are taken or not, the closing count, and a project with an
// edit plan (curves measured, nothing published).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "analysis/curvas.h"
#include "analysis/rushscan/interno.h"
#include "analysis/shotsense.h"
#include "fixtures/fixtures.h"
#include "mando/mando.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
namespace rs = vion::rushscan;

namespace {

// A pass curve of a clip, its fields set by hand.
std::shared_ptr<vion::curvas::EnLaPasada> pasada(const std::string& v, double paso, int rot, bool ok,
                                                 std::int64_t sig, std::int64_t n, bool confiar) {
    // The constructor gets the same step and rotation that are assigned again below, while
    // `confiar` enters only through it. Everything else a check could look at is overwritten by
    // hand, so a case can break one condition and leave the others good.
    auto c = std::make_shared<vion::curvas::EnLaPasada>(v, paso, rot, confiar);
    c->ok = ok;
    // Only the length of `idx` carries meaning here: `sig` against that length is the "cuadros"
    // pair in the log, so sig 56 with n 60 prints as 56/60.
    c->idx.assign(static_cast<std::size_t>(n), 0);
    c->sig = sig;
    c->paso = paso;
    c->rot = rot;
    return c;
}

}  // namespace

TEST(RushscanEtapaCurvas, RazonesDeLaPasadaYProyectoConPlan) {
    // The clips go into a temporary project folder whose `edit_plan.json` is what sets this case
    // apart from the live project below; the plan's timeline is empty, so its presence alone
    // matters.
    const fs::path d = vion::fixtures::carpeta_temporal("etapa_curvas.plan");
    std::ofstream(d / "proyecto.json") << R"({"contrato": 1, "nombre": "P", "camaras": []})";
    std::ofstream(d / "edit_plan.json") << R"({"timeline": []})";
    const std::string a = (d / "a.mp4").string();
    fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), a);
    // Clip and scene come from the finished-analysis value, and the two maps passed after it stay
    // empty. The live project test feeds the stage the other way round.
    const Valor fa = Valor::mapa(
        {{a, Valor::mapa({{"type", "video"},
                          {"scenes", Valor::lista({Valor::mapa({{"start_time", 0.0}, {"end_time", 4.0}})})},
                          {"metadata", Valor::mapa({{"duration_seconds", 4.0}})}})}});
    // The step belongs to the folder, so it is asked for here instead of written as a number; the
    // hand-made curves are right or wrong relative to it.
    const double paso = vion::curvas::paso_carpeta(d.string());
    {
        // This context is shared by the whole process, so entries left by an earlier test are
        // cleared first. The inner block releases the lock before the stage is called.
        auto& ctx = rs::_EN_LA_PASADA();
        std::lock_guard<std::mutex> g(ctx.mutex);
        ctx.curvas.clear();
        // Each entry fails one check at most: double step, rotation 90, then two frame counts
        // around the limit. Clip 3 has 57 of 60 frames (0.95) and is accepted, while clip 4 has 56
        // of 60 (about 0.933) and is refused.
        ctx.curvas["/x/1.mp4"] = pasada("/x/1.mp4", paso * 2, 0, true, 60, 60, true);
        ctx.curvas["/x/2.mp4"] = pasada("/x/2.mp4", paso, 90, true, 60, 60, true);
        ctx.curvas["/x/3.mp4"] = pasada("/x/3.mp4", paso, 0, true, 57, 60, true);
        ctx.curvas["/x/4.mp4"] = pasada("/x/4.mp4", paso, 0, true, 56, 60, true);
        ctx.curvas["/x/5.mp4"] = pasada("/x/5.mp4", paso, 0, false, 60, 60, false);
    }
    testing::internal::CaptureStdout();
    auto vids = rs::_etapa_curvas(d, fa, Valor::mapa(), Valor::mapa());
    std::string log = testing::internal::GetCapturedStdout();
    // The five invented paths have no place in the result: only the clip named in the analysis
    // value comes back.
    EXPECT_EQ(vids, std::vector<std::string>{a});
    EXPECT_NE(log.find("1.mp4: la de la pasada no sirve (paso)"), std::string::npos) << log;
    EXPECT_NE(log.find("2.mp4: la de la pasada no sirve (rotación 90≠0)"), std::string::npos);
    // Acceptance is silent, so the proof for clip 3 is that no refusal line names it; it shows up
    // only under 'sirve' in the closing count.
    EXPECT_EQ(log.find("3.mp4: la de la pasada"), std::string::npos);
    EXPECT_NE(log.find("4.mp4: la de la pasada no sirve (cuadros 56/60)"), std::string::npos);
    EXPECT_NE(log.find("5.mp4: la de la pasada no sirve (ok=False)"), std::string::npos);
    // The summary adds one per reason, five entries in all, and the match is on exact text, so the
    // order of the reasons and the quoting are fixed by this line too.
    EXPECT_NE(log.find("  [Curvas] de la pasada: {'paso': 1, 'rotación': 1, 'sirve': 1, 'cuadros': 1, 'ok=False': 1}"),
              std::string::npos);
    // `a.mp4` had no curve in the context, so the stage had to measure it. Clip 3's usable curve
    // does not raise this number.
    EXPECT_NE(log.find("  → 1 curvas medidas, 0 ya estaban"), std::string::npos);
    // No live workbench with an edit plan, but the curve is stored.
    EXPECT_FALSE(fs::exists(d / "provisorios.json"));
    EXPECT_FALSE(fs::exists(d / "mesa.json"));
    EXPECT_TRUE(vion::curvas::cargar_curva(d.string(), a, paso).has_value());

    // Nothing missing the second time.
    rs::_limpiar_pasada();
    {
        // With the context empty again, the second run can only find the curve through what the
        // first run stored, and the summary of pass curves must then be missing from the log.
        auto& ctx = rs::_EN_LA_PASADA();
        std::lock_guard<std::mutex> g(ctx.mutex);
        ctx.curvas.clear();
    }
    testing::internal::CaptureStdout();
    rs::_etapa_curvas(d, fa, Valor::mapa(), Valor::mapa());
    log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("  → 0 curvas medidas, 1 ya estaban"), std::string::npos) << log;
    EXPECT_EQ(log.find("de la pasada:"), std::string::npos);
}

TEST(RushscanEtapaCurvas, ProvisoriosEnProyectoVivo) {
    vion::mando::conectar();  // the review table the analysis publishes
    const fs::path d = vion::fixtures::carpeta_temporal("etapa_curvas.vivo");
    std::ofstream(d / "proyecto.json") << R"({"contrato": 1, "nombre": "P", "camaras": []})";
    const std::string a = (d / "a.mp4").string(), b = (d / "b.mp4").string();
    fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), a);
    fs::copy_file(vion::fixtures::ruta("corte_duro.mp4"), b);
    // The second clip is present with an empty scene list, which is a different case from a clip
    // that is absent from the map.
    const Valor scene_map = Valor::mapa(
        {{a, Valor::lista({Valor::mapa({{"start_sec", 0.0}, {"end_sec", 4.0}})})}, {b, Valor::lista()}});
    const Valor meta = Valor::mapa({{a, Valor::mapa({{"duration_seconds", 4.0}})},
                                    {b, Valor::mapa({{"duration_seconds", 4.0}})}});
    {
        auto& ctx = rs::_EN_LA_PASADA();
        std::lock_guard<std::mutex> g(ctx.mutex);
        ctx.curvas.clear();
    }
    testing::internal::CaptureStdout();
    auto vids = rs::_etapa_curvas(d, Valor::mapa(), scene_map, meta);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(vids.size(), 2u);
    // Pieces are read back from disk by clip path, since the file is what the stage publishes, not
    // its return value.
    Valor prov = vion::herramientas::json_leer(vion::plataforma::leer_texto(d / "provisorios.json"));
    ASSERT_TRUE(prov[a].es_lista());
    EXPECT_EQ(prov[a].tamano(), 1u);  // one 4 s piece
    EXPECT_TRUE(prov[b].es_lista());  // no scenes: an empty list, not null
    EXPECT_EQ(prov[b].tamano(), 0u);
    Valor m = vion::herramientas::json_leer(vion::plataforma::leer_texto(d / "mesa.json"));
    EXPECT_EQ(m["archivos"].tamano(), 2u);
}
