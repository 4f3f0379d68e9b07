// The settings a send's timelines share with the build, and the timeline of the pieces added since the last send.
#include <gtest/gtest.h>

#include "core/eventos.h"
#include "core/proyecto.h"
#include "export/lumaport_prueba.h"
#include "export/revisor_xmeml.h"
#include "mando/envio_prueba.h"
#include "mando/mando.h"

namespace {

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::herramientas::json_leer;

TEST(ParametrosXml, TamanoYArchivos) {
    const std::string d = vion::fixtures::carpeta_temporal("mando.lineas.parametros");
    const Valor fa = json_leer(R"({"/m/a.mp4": {"camera_id": "A", "metadata": {"frame_count": 250, "fps": 25.0}},
                                   "/m/b.mp4": {}})");
    const Valor plan = json_leer(R"({"run": 3, "timeline": [{"video_file": "/m/a.mp4", "start": 0, "end": 4,
                                     "clip_width": 1920, "clip_height": 1080}]})");
    struct Caso {
        const char* p;
        std::int64_t w, h;
    };
    for (const Caso& c : std::vector<Caso>{{"{}", 1920, 1080},
                                           {R"({"secuencia": "3"})", 1080, 1080},
                                           {R"({"secuencia": "vertical"})", 1080, 1920},
                                           {R"({"secuencia": "1280X720"})", 1280, 720}}) {
        const auto o = vion::mando::_parametros_xml(d, json_leer(c.p), plan, fa, plan["timeline"]);
        EXPECT_EQ(o.seq_w, c.w) << c.p;
        EXPECT_EQ(o.seq_h, c.h) << c.p;
    }
    EXPECT_THROW(vion::mando::_parametros_xml(d, json_leer(R"({"secuencia": "1280x720x2"})"), plan, fa, plan["timeline"]),
                 std::invalid_argument);
    const auto o = vion::mando::_parametros_xml(d, json_leer(R"({"interfaz": "en", "escalar": 1, "audio_camara": true})"),
                                                plan, fa, plan["timeline"]);
    EXPECT_EQ(o.run, 3);
    EXPECT_EQ(o.idioma, "en");
    EXPECT_TRUE(o.escalar);
    EXPECT_FALSE(o.con_audio.has_value());  // the camera-audio switch is off as shipped
    EXPECT_EQ(o.camaras, (std::map<std::string, std::string>{{"/m/a.mp4", "A"}, {"/m/b.mp4", ""}}));
    EXPECT_EQ(vion::herramientas::json_texto(*o.info_archivos), R"({"/m/a.mp4": [250, 25.0], "/m/b.mp4": [0, null]})");
}

TEST(XmlSumados, SoloLoNuevo) {
    const std::string d = vion::fixtures::carpeta_temporal("mando.lineas.sumados");
    vion::prueba::escribir(fs::path(d) / "footage_analysis.json",
                           R"({"/m/a.mp4": {"camera_id": "A", "metadata": {"frame_count": 2500, "fps": 25.0}}})");
    const Valor plan = json_leer(R"({"run": 2, "timeline": [
        {"video_file": "/m/a.mp4", "start": 10, "end": 14, "rescatado_usuario": true},
        {"video_file": "/m/a.mp4", "start": 20, "end": 24, "rescatado_usuario": true},
        {"video_file": "/m/a.mp4", "start": 30, "end": 34}]})");
    const Valor ahora = json_leer(R"([["/m/a.mp4", 11.0, 12.0], ["/m/a.mp4", 24.0, 26.0]])");
    vion::prueba::escribir(fs::path(d) / "timeline_sumados.xml", "viejo");
    // Only a rescue equal within 0.05 s to the previous send's: nothing new, the old file stays.
    EXPECT_FALSE(vion::mando::_xml_sumados(d, Valor::mapa(), plan, json_leer(R"([["/m/a.mp4", 11.0, 12.0]])"),
                                           json_leer(R"([["/m/a.mp4", 11.04, 12.0]])"), "resolve"));
    EXPECT_EQ(vion::prueba::leer(fs::path(d) / "timeline_sumados.xml"), "viejo");
    // New: the whole shot at 10-14; the one at 20-24 only touches the rescue at 24.
    ::setenv("VION_CONECTOR_DIR", "/nonexistent/corvelle-conector", 1);
    testing::internal::CaptureStdout();
    const auto r = vion::mando::_xml_sumados(d, Valor::mapa(), plan, ahora, Valor::lista(), "resolve");
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r);
    vion::prueba::Doc doc(vion::prueba::leer(*r));
    EXPECT_EQ(doc.txt("//sequence/name"), "Sumados 02");
    EXPECT_EQ(doc.cuantos("//sequence[name='Sumados 02']/media/video/track/clipitem"), 1u);
    EXPECT_EQ(doc.txt("//sequence[name='Sumados 02']/media/video/track/clipitem/in"), "250");
}

// The send timeline of a whole project: every sequence asked for, the frame rate chosen, and a document that
// passes the outside checks; the timeline of the added pieces passes them too.
TEST(XmlEnvio, SecuenciasPedidas) {
    const vion::prueba::ProyectoEnvio pr = vion::prueba::proyecto_envio("mando.lineas.envio.secuencias");
    vion::prueba::Entorno entorno;
    entorno.poner("VION_CONECTOR_DIR", pr.buzon().string());
    const Valor p = vion::proyecto::leer(pr.d);
    const Valor plan = vion::proyecto::plan_valido(pr.d);
    // A short slice the joiner fused into the shot at 2-4 s stays in the log; it is in the cut, never rejected.
    plan.obtener("discard_log").agregar(json_leer(R"({"video_file": ")" + pr.a1 +
                                          R"(", "start": 2.5, "end": 3.0, "reason": "low_score"})"));
    testing::internal::CaptureStdout();
    const auto [ruta, nombres] = vion::mando::_xml_envio(
        pr.d.string(), p, plan, {"seleccionados", "rechazados", "completa", "cambios"}, 29.97, "");
    const auto sumados = vion::mando::_xml_sumados(pr.d.string(), p, plan, json_leer("[[\"" + pr.a1 + "\", 0.0, 2.0]]"),
                                                   Valor::lista());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ruta, (pr.d / "timeline_envio.xml").string());
    EXPECT_EQ(nombres, (std::vector<std::string>{"Seleccionados 03", "Completa 03", "Mis cambios 03", "Rechazados 03",
                                                 "Sin usar 03"}));
    EXPECT_EQ(vion::prueba::fallas_del_documento(ruta), std::vector<std::string>{});
    vion::prueba::Doc doc(vion::prueba::leer(ruta));
    EXPECT_EQ(doc.txt("//sequence[name='Seleccionados 03']/rate/timebase"), "30");
    EXPECT_EQ(doc.txt("//sequence[name='Seleccionados 03']/rate/ntsc"), "TRUE");
    EXPECT_EQ(doc.cuantos("//sequence[name='Seleccionados 03']/media/video/track/clipitem"), 3u);
    // The listed discards: the engine's among the rejected pieces, the user's removal unused, the fused slice in neither.
    EXPECT_EQ(doc.cuantos("//sequence[name='Rechazados 03']/media/video/track/clipitem"), 1u);
    EXPECT_EQ(doc.cuantos("//sequence[name='Sin usar 03']/media/video/track/clipitem"), 1u);
    // Both hand changes are in force: the shot taken in and the discard taken out.
    EXPECT_EQ(doc.cuantos("//sequence[name='Mis cambios 03']/media/video/track/clipitem"), 2u);
    ASSERT_TRUE(sumados);
    EXPECT_EQ(vion::prueba::fallas_del_documento(*sumados), std::vector<std::string>{});
}

TEST(XmlEnvio, MisCambiosSinNadaEnVigor) {
    const vion::prueba::ProyectoEnvio pr = vion::prueba::proyecto_envio("mando.lineas.envio.sin_cambios");
    vion::prueba::Entorno entorno;
    entorno.poner("VION_CONECTOR_DIR", pr.buzon().string());
    // A rescue that lands on no shot of the table is not in force.
    pr.json("rescates.json", json_leer("[{\"video_file\": \"" + pr.b1 + "\", \"start\": 1.1, \"end\": 1.7, \"estado\": \"dentro\"}]"));
    const Valor p = vion::proyecto::leer(pr.d);
    const Valor plan = vion::proyecto::plan_valido(pr.d);
    try {
        vion::mando::_xml_envio(pr.d.string(), p, plan, {"cambios"}, std::nullopt, "");
        ADD_FAILURE() << "sin error";
    } catch (const vion::eventos::ErrorMotor& e) {
        EXPECT_EQ(e.codigo, "sin_cambios");
    }
    EXPECT_FALSE(fs::exists(pr.d / "timeline_envio.xml"));
    testing::internal::CaptureStdout();
    const auto [ruta, nombres] =
        vion::mando::_xml_envio(pr.d.string(), p, plan, {"cambios", "seleccionados"}, std::nullopt, "resolve");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(nombres.front(), "Seleccionados 03");
    EXPECT_EQ(vion::prueba::fallas_del_documento(ruta), std::vector<std::string>{});
}

}  // namespace
