// The settings a send's timelines share with the build, and the timeline of the pieces added since the last send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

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

// What the count of the added pieces says is what their send lays: the cut's shots, so that two pieces added side by
// side that the build joined into one shot count one, and a rescue whose shot left the cut counts none.
TEST(XmlSumados, PlanosQueCuentan) {
    const Valor plan = json_leer(R"({"timeline": [
        {"video_file": "/m/a.mp4", "start": 10, "end": 20, "rescatado_usuario": true},
        {"video_file": "/m/a.mp4", "start": 30, "end": 34},
        {"video_file": "/m/b.mp4", "start": 0, "end": 5, "rescatado_usuario": true}]})");
    const auto n = [&](const char* nuevos) { return vion::mando::_planos_sumados(plan, json_leer(nuevos)).tamano(); };
    EXPECT_EQ(n(R"([["/m/a.mp4", 10.0, 14.0], ["/m/a.mp4", 14.0, 20.0]])"), 1u);
    EXPECT_EQ(n(R"([["/m/a.mp4", 10.0, 14.0], ["/m/b.mp4", 1.0, 2.0]])"), 2u);
    EXPECT_EQ(n(R"([["/m/a.mp4", 40.0, 44.0], ["/m/a.mp4", 30.0, 34.0], "roto"])"), 0u);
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

// The preview of a send names and times every sequence the send then writes, Soundbites and Unused included, as
// the file holds them, and writes nothing itself.
TEST(XmlEnvio, PrevistoEsLoQueSeEscribe) {
    const vion::prueba::ProyectoEnvio pr = vion::prueba::proyecto_envio("mando.lineas.envio.previsto");
    vion::prueba::Entorno entorno;
    entorno.poner("VION_CONECTOR_DIR", pr.buzon().string());
    pr.json("soundbench.json", json_leer(R"({"version": 5, "archivos": {")" + (pr.raiz / "ZOOM0001.WAV").string() +
                                         R"(": {"duracion_s": 20.0, "soundbites": [{"inicio": 1, "fin": 3, "que": "risa"},
                                         {"inicio": 5, "fin": 5.5, "que": "aplauso"}]}}})"));
    const Valor p = vion::proyecto::leer(pr.d);
    const Valor plan = vion::proyecto::plan_valido(pr.d);
    const std::set<std::string> todas = {"seleccionados", "rechazados", "completa", "cambios"};
    for (const std::optional<double> fps : {std::optional<double>(29.97), std::optional<double>()}) {
        const auto previstas = vion::mando::_envio_previsto(pr.d.string(), p, plan, todas, fps, "");
        EXPECT_FALSE(fs::exists(pr.d / "timeline_envio.xml"));
        testing::internal::CaptureStdout();
        const auto [ruta, nombres] = vion::mando::_xml_envio(pr.d.string(), p, plan, todas, fps, "");
        testing::internal::GetCapturedStdout();
        vion::prueba::Doc doc(vion::prueba::leer(ruta));
        std::vector<std::tuple<std::string, std::int64_t, std::string, std::string>> en_archivo, en_previsto;
        for (const auto& x : doc.doc.select_nodes("//sequence"))
            en_archivo.emplace_back(x.node().child("name").text().get(), x.node().child("duration").text().as_llong(),
                                    x.node().child("rate").child("timebase").text().get(),
                                    x.node().child("rate").child("ntsc").text().get());
        std::map<std::string, std::string> eleccion;
        for (const auto& s : previstas) {
            const bool ntsc = std::abs(s.fps - std::round(s.fps)) > 0.001;
            en_previsto.emplace_back(s.nombre, s.cuadros, std::to_string(static_cast<int>(std::round(ntsc ? s.fps * 1001 / 1000 : s.fps))),
                                     ntsc ? "TRUE" : "FALSE");
            eleccion[s.nombre] = s.eleccion;
            EXPECT_GT(s.cuadros, 0) << s.nombre;
        }
        EXPECT_EQ(en_previsto, en_archivo);
        EXPECT_EQ(eleccion, (std::map<std::string, std::string>{{"Seleccionados 03", "seleccionados"},
                                                                 {"Soundbites 03 (2 momentos)", "seleccionados"},
                                                                 {"Completa 03", "completa"},
                                                                 {"Mis cambios 03", "cambios"},
                                                                 {"Rechazados 03", "rechazados"},
                                                                 {"Sin usar 03", "rechazados"}}));
        // The cut's three shots, 7 s, at the chosen rate or the sources' 25.
        const auto sel = std::find_if(previstas.begin(), previstas.end(), [](const auto& s) { return s.nombre == "Seleccionados 03"; });
        ASSERT_NE(sel, previstas.end());
        EXPECT_NEAR(sel->segundos(), 7.0, 0.05);
        EXPECT_NEAR(sel->fps, fps.value_or(25.0), 0.001);
        fs::remove(ruta);
    }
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
