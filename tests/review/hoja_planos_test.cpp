// The contact sheet of a cut: chosen shots in cut order, then the listed discards, each item with its key, camera
// name, recording time, bounds and rotation, from the plan and the footage analysis alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "review/hoja.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::herramientas::json_leer;

namespace {

fs::path proyecto(const std::string& etiqueta, const std::string& plan, const std::string& fa = "") {
    const fs::path d = vion::fixtures::carpeta_temporal(etiqueta);
    std::ofstream(d / "edit_plan.json") << plan;
    if (!fa.empty()) std::ofstream(d / "footage_analysis.json") << fa;
    return d;
}

std::vector<std::string> claves_de(const Valor& it) {
    std::vector<std::string> r;
    for (const auto& [k, v] : it.entradas()) r.push_back(k);
    return r;
}

}  // namespace

TEST(HojaPlanos, ElegidosYDescartes) {
    const fs::path d = proyecto("HojaPlanos.lista", R"({
        "timeline": [
            {"video_file": "/c/a.mp4", "start": 12.3, "end": 15, "order": 1, "is_speech": false},
            {"video_file": "/c/b.mp4", "start": 1.004, "end": 2, "camera_id": "cam_9", "order": 2, "is_speech": true,
             "rescatado_usuario": true},
            {"video_file": "/c/b.mp4", "start": 1.004, "end": 2, "order": 3}
        ],
        "discard_log": [
            {"video_file": "/c/a.mp4", "start": 40, "end": 44, "reason": "ventana_mala", "quality": "blurry"},
            {"video_file": "/c/a.mp4", "start": 50, "end": 54, "reason": "low_score", "quality": "good",
             "exceso": {"m": 1}},
            {"video_file": "/c/z.mp4", "start": 0, "end": 4, "reason": "low_score", "quality": "too_dark"},
            {"video_file": "/c/a.mp4", "start": 12.5, "end": 14.5, "reason": "low_score", "quality": "blurry"},
            {"video_file": "/c/a.mp4", "reason": "low_score"}
        ]})",
                                R"({"/c/a.mp4": {"camera_id": "cam_1", "recording_start_time": 100.25,
                                                 "metadata": {"video_rotation": 90}},
                                    "/c/b.mp4": {"camera_id": "cam_2", "recording_start_time": "ayer",
                                                 "metadata": {"video_rotation": null}}})");
    const Valor camaras = json_leer(R"({"cam_1": "Escenario"})");
    const Valor l = vion::hoja::planos(d, camaras, {"/c/a.mp4"});
    ASSERT_EQ(l.tamano(), 6u) << vion::herramientas::json_texto(l);

    const Valor a = l[0];
    EXPECT_EQ(claves_de(a), (std::vector<std::string>{"clave", "ruta", "archivo", "camara", "cuando", "inicio", "fin",
                                                      "giro", "miniatura", "elegido", "orden", "discurso",
                                                      "rescatado_usuario"}));
    EXPECT_EQ(a["clave"], Valor(vion::hoja::clave("/c/a.mp4", 12.3, 15)));
    EXPECT_EQ(a["archivo"], Valor("a.mp4"));
    EXPECT_EQ(a["camara"], Valor("Escenario"));  // from the analysis, named by the user
    EXPECT_EQ(a["cuando"], Valor(112.55));
    EXPECT_EQ(a["inicio"], Valor(12.3));
    EXPECT_EQ(a["fin"], Valor(15.0));
    EXPECT_EQ(a["giro"], Valor(90));
    EXPECT_TRUE(a["miniatura"].es_nulo());
    EXPECT_EQ(a["discurso"], Valor(true));  // a whole speech file
    EXPECT_EQ(a["rescatado_usuario"], Valor(false));

    const Valor b = l[1];
    EXPECT_EQ(b["camara"], Valor("cam_9"));  // the plan's camera, without a name
    EXPECT_TRUE(b["cuando"].es_nulo());
    EXPECT_EQ(b["giro"], Valor(0));
    EXPECT_EQ(b["discurso"], Valor(true));
    EXPECT_EQ(b["rescatado_usuario"], Valor(true));
    EXPECT_EQ(l[2]["camara"], Valor("cam_2"));
    EXPECT_EQ(l[2]["discurso"], Valor(false));
    EXPECT_EQ(l[2]["clave"], b["clave"]);  // the same shot twice: two items, one key
    EXPECT_EQ(b["clave"], Valor(vion::hoja::clave("/c/b.mp4", 1.0, 2.0)));

    // Discards: the covered one and the one without bounds are not listed.
    const Valor x = l[3];
    EXPECT_EQ(claves_de(x), (std::vector<std::string>{"clave", "ruta", "archivo", "camara", "cuando", "inicio", "fin",
                                                      "giro", "miniatura", "elegido", "grupo", "motivo", "exceso"}));
    EXPECT_EQ(x["elegido"], Valor(false));
    EXPECT_TRUE(x["motivo"].es_nulo());  // ventana_mala without a detail
    EXPECT_TRUE(x["exceso"].es_nulo());
    EXPECT_TRUE(x["grupo"].es_texto());
    EXPECT_TRUE(l[4]["motivo"].es_nulo());  // "good"
    EXPECT_EQ(l[4]["exceso"], json_leer(R"({"m": 1})"));
    EXPECT_EQ(l[5]["motivo"], Valor("too_dark"));
    EXPECT_TRUE(l[5]["camara"].es_nulo());  // no analysis entry: no camera
    for (const Valor& it : l.elementos()) EXPECT_FALSE(it.contiene("camera_id"));
}

// A speech block's angle names the head it stacks on, so that the sheet shows the block as one shot; the head and
// a shot of its own carry no such name.
TEST(HojaPlanos, AnguloApiladoNombraSuCabeza) {
    const fs::path d = proyecto("HojaPlanos.apilado", R"({
        "timeline": [
            {"video_file": "/c/cerca.mp4", "start": 0, "end": 90, "order": 1, "is_speech": true},
            {"video_file": "/c/lejos.mp4", "start": 0, "end": 75, "order": 2, "is_speech": true, "track": 1,
             "stack_ref": "/c/cerca.mp4"},
            {"video_file": "/c/broll.mp4", "start": 0, "end": 6, "order": 3}
        ]})");
    const Valor l = vion::hoja::planos(d, Valor::mapa(), {"/c/cerca.mp4"});
    ASSERT_EQ(l.tamano(), 3u);
    EXPECT_EQ(l[1]["apilado_en"], Valor("/c/cerca.mp4"));
    EXPECT_EQ(claves_de(l[1]).back(), "apilado_en");
    EXPECT_FALSE(l[0].contiene("apilado_en"));
    EXPECT_FALSE(l[2].contiene("apilado_en"));
}

// No plan, a plan without a timeline and an empty cut give an empty sheet; a damaged analysis or a shot without
// bounds is the caller's failure.
TEST(HojaPlanos, SinCorteYFallos) {
    const struct {
        const char* etiqueta;
        const char* plan;
    } vacios[] = {{"HojaPlanos.sin_timeline", R"({"discard_log": []})"},
                  {"HojaPlanos.vacio", R"({"timeline": [], "discard_log": []})"},
                  {"HojaPlanos.roto", "{roto"}};
    for (const auto& c : vacios) EXPECT_EQ(vion::hoja::planos(proyecto(c.etiqueta, c.plan), Valor::mapa(), {}).tamano(), 0u) << c.etiqueta;
    const fs::path nada = vion::fixtures::carpeta_temporal("HojaPlanos.nada");
    EXPECT_EQ(vion::hoja::planos(nada, Valor::mapa(), {}).tamano(), 0u);

    const std::string uno = R"({"timeline": [{"video_file": "/c/a.mp4", "start": 0, "end": 2}]})";
    EXPECT_ANY_THROW(vion::hoja::planos(proyecto("HojaPlanos.fa_rota", uno, "{roto"), Valor::mapa(), {}));
    EXPECT_ANY_THROW(vion::hoja::planos(
        proyecto("HojaPlanos.sin_fin", R"({"timeline": [{"video_file": "/c/a.mp4", "start": 0}]})"), Valor::mapa(), {}));
}
