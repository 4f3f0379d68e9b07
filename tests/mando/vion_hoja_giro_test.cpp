// The contact sheet of a clip turned a quarter by its container's display matrix, as a phone held upright records
// it: the analysis keeps the container's turn apart (`rot_flag`) and measures the picture as displayed, so the
// sheet's `giro` is the correction on top of the display matrix, 0 here. Players and ffmpeg already apply the
// matrix; a `giro` that repeated it would turn the thumbnails, the strips and the viewer twice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "mando/vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::Motor;

TEST(VionHojaGiro, GiroSobreLaMatrizDelContenedor) {
    const fs::path base = vion::fixtures::carpeta_temporal("VionHojaGiro.GiroSobreLaMatrizDelContenedor");
    fs::create_directories(base / "B");
    const std::string clip = (base / "B" / "B001.mp4").string();
    fs::copy_file(vion::fixtures::ruta("rotado_90.mp4"), clip);
    const std::string p = (base / "p").string();
    for (const std::vector<std::string>& orden :
         {std::vector<std::string>{"crear", "--proyecto", p, "--nombre", "G", "--idioma", "en", "--camara",
                                   "B=" + (base / "B").string(), "--sin-transcribir"},
          std::vector<std::string>{"analizar", "--proyecto", p}, std::vector<std::string>{"armar", "--proyecto", p}}) {
        Motor m(orden);
        ASSERT_EQ(m.terminar(), 0) << orden[0] << ": " << m.leido;
    }
    const Valor meta = vion::herramientas::json_leer(vion::plataforma::leer_texto(fs::path(p) / "footage_analysis.json"))[clip]["metadata"];
    EXPECT_EQ(std::abs(meta["rot_flag"].como_entero()), 90) << vion::herramientas::json_texto(meta);
    EXPECT_EQ(meta["width"], Valor(360));
    EXPECT_EQ(meta["height"], Valor(640));

    Motor hoja({"hoja", "--proyecto", p});
    ASSERT_EQ(hoja.terminar(), 0) << hoja.leido;
    Valor planos;
    for (const Valor& e : vion::prueba::eventos_de(hoja.leido))
        if (e.obtener("tipo") == Valor("resultado")) planos = e["planos"];
    ASSERT_GT(planos.tamano(), 0u) << hoja.leido;
    for (const Valor& it : planos.elementos()) {
        EXPECT_EQ(it["ruta"], Valor(clip));
        EXPECT_EQ(it["giro"], Valor(0)) << vion::herramientas::json_texto(it);
    }
}
