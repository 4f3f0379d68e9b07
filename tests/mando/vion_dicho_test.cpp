// The transcript search index through the engine command on the analysed test project (made in English): the
// cameras are transcribed and the clip with speech brings its phrases.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/herramientas.h"
#include "mando/vion_motor.h"
#include "plan/proyecto_cutlist.h"

using vion::herramientas::Valor;

TEST(VionDicho, ProyectoAnalizado) {
    const auto& p = vion::pruebas::proyecto_cutlist();
    vion::prueba::Motor m({"dicho", "--proyecto", p.proyecto.string()});
    ASSERT_EQ(m.terminar(), 0) << m.leido;
    Valor r;
    for (const Valor& e : vion::prueba::eventos_de(m.leido))
        if (e.obtener("tipo") == Valor("resultado")) r = e;
    ASSERT_TRUE(r.es_mapa()) << m.leido;
    EXPECT_EQ(r["camaras"], Valor("si"));
    EXPECT_FALSE(r.contiene("incompleto"));
    std::int64_t habla = -1;
    for (std::size_t i = 0; i < r["fuentes"].tamano(); ++i)
        if (r["fuentes"][i]["ruta"] == Valor(p.habla)) habla = static_cast<std::int64_t>(i);
    ASSERT_GE(habla, 0) << vion::herramientas::json_texto(r["fuentes"]);
    EXPECT_EQ(r["fuentes"][habla]["k"], Valor("cam"));
    std::size_t frases = 0;
    for (const Valor& f : r["frases"].elementos())
        if (f[0] == Valor(habla)) {
            ++frases;
            EXPECT_FALSE(f[3].como_texto().empty());
            EXPECT_LE(f[1].como_real(), f[2].como_real());
        }
    EXPECT_GE(frases, 1u);
}
