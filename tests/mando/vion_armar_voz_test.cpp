// The build's measurement of voice shots the analysis did not measure, through real engine processes: a confirmed
// speech of 14 s whose microphone results lack it is measured against that microphone when the cut is built, once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "mando/proyecto_fondo.h"
#include "mando/vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::Motor;

namespace {

// The text of the build's logs, which are then removed (two runs in one second would share a name).
std::string logs_de_armar(const fs::path& proyecto) {
    std::string r;
    for (const auto& e : fs::directory_iterator(proyecto / "registros")) {
        const std::string n = e.path().filename().string();
        if (n.size() < 10 || n.substr(n.size() - 10) != "-armar.log") continue;
        r += vion::plataforma::leer_texto(e.path());
        fs::remove(e.path());
    }
    return r;
}

}  // namespace

TEST(VionArmarVoz, PlanoDeVozMedidoAlArmar) {
    const auto p = vion::pruebas::proyecto_fondo("VionArmarVoz.PlanoDeVozMedidoAlArmar");
    // The analysis measured the clip; the build must do it when the results lack it.
    const Valor de_analisis = vion::pruebas::medida(p, p.mic, p.c1);
    ASSERT_TRUE(de_analisis["ok"].verdad()) << vion::herramientas::json_texto(p.leer("soundbench.json"));
    vion::pruebas::olvidar(p, {p.c1});
    ASSERT_TRUE(vion::pruebas::medida(p, p.mic, p.c1).es_nulo());

    Motor armar({"armar", "--proyecto", p.proyecto.string()});
    ASSERT_EQ(armar.terminar(), 0) << armar.leido;
    const std::string log = logs_de_armar(p.proyecto);
    EXPECT_NE(log.find("[audio] 1 plano(s) de voz medidos contra su micrófono al armar"), std::string::npos) << log;
    const Valor m = vion::pruebas::medida(p, p.mic, p.c1);
    EXPECT_TRUE(m["ok"].verdad()) << vion::herramientas::json_texto(m);
    EXPECT_NEAR(m["pos_s"].como_real(), de_analisis["pos_s"].como_real(), 0.01);
    EXPECT_NEAR(m["pos_s"].como_real(), 10.0, 0.1);
    EXPECT_FALSE(m.contiene("de_fondo"));

    // The speech shot of the cut takes the microphone it was just measured in.
    bool visto = false;
    const Valor plan = p.leer("edit_plan.json");
    for (const Valor& e : plan["timeline"].elementos()) {
        if (e.obtener("video_file") != Valor(p.c1)) continue;
        visto = true;
        EXPECT_TRUE(e["is_speech"].verdad());
        const Valor sb = e.obtener("soundbench");
        EXPECT_EQ(sb.obtener("pista"), Valor("audio/mic")) << vion::herramientas::json_texto(e);
        EXPECT_NEAR(sb.obtener("inicio_en_archivo").numero_o(0.0), 10.0, 0.1) << vion::herramientas::json_texto(e);
    }
    EXPECT_TRUE(visto);

    // Built again: the pair has its entry, nothing is measured.
    Motor otra({"armar", "--proyecto", p.proyecto.string()});
    ASSERT_EQ(otra.terminar(), 0) << otra.leido;
    const std::string log2 = logs_de_armar(p.proyecto);
    EXPECT_EQ(log2.find("al armar"), std::string::npos) << log2;
    EXPECT_EQ(vion::pruebas::medida(p, p.mic, p.c1), m);
}
