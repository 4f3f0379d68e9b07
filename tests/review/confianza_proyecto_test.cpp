// The trust report of a real analysed and built project, through the engine command: every section the files
// support, from the footage to the limits, and a saved English page that an HTML parser reads row for row.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "mando/vion_motor.h"
#include "plan/proyecto_cutlist.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

TEST(ConfianzaProyecto, ArmadoYGuardadoEnIngles) {
    const fs::path base = vion::fixtures::carpeta_temporal("confianza_proyecto.armado");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (base / "datos").c_str());
    const auto& p = vion::pruebas::proyecto_cutlist();
    const fs::path dir = base / "proyecto";
    fs::copy(p.proyecto, dir, fs::copy_options::recursive);
    for (const char* f : {"timeline.xml", "edit_plan.json", "mesa.json", ".vion.lock"}) fs::remove_all(dir / f);

    {
        vion::prueba::Motor m({"confianza", "--proyecto", dir.string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    {
        vion::prueba::Motor m({"armar", "--proyecto", dir.string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    vion::prueba::Motor m({"confianza", "--proyecto", dir.string(), "--guardar", "--idioma", "en"});
    ASSERT_EQ(m.terminar(), 0) << m.leido;
    Valor inf;
    for (const Valor& e : vion::prueba::eventos_de(m.leido))
        if (e.obtener("tipo") == Valor("resultado")) inf = e;
    ASSERT_TRUE(inf.es_mapa()) << m.leido;
    ASSERT_FALSE(inf.contiene("sin_corte")) << m.leido;
    EXPECT_EQ(inf.claves().back(), "archivo");
    const Valor& secciones = inf["secciones"];
    ASSERT_GE(secciones.tamano(), 4u);
    EXPECT_EQ(secciones[0]["id"], Valor("material"));
    EXPECT_EQ(secciones[-1]["id"], Valor("limites"));
    bool hay_afuera = false, hay_transcripcion = false;
    std::size_t filas = inf["titular"].tamano();
    for (const Valor& s : secciones.elementos()) {
        hay_afuera |= s["id"] == Valor("afuera");
        hay_transcripcion |= s["id"] == Valor("transcripcion");
        filas += s["filas"].tamano();
    }
    EXPECT_TRUE(hay_afuera);
    EXPECT_TRUE(hay_transcripcion);
    // The project was made in English and its clip with speech was transcribed.
    EXPECT_GE(inf["datos"]["transcripcion"]["transcritos"].como_entero(), 1);

    const std::string pagina = inf["archivo"].como_texto();
    EXPECT_EQ(fs::path(pagina), dir / "informe-confianza.html");
    EXPECT_NE(vion::plataforma::leer_texto(pagina).find("<html lang=\"en\">"), std::string::npos);
    EXPECT_EQ(std::system(("xmllint --html --noout " + pagina + " 2>/dev/null").c_str()), 0);
    FILE* f = popen(("xmllint --html --xpath \"count(//div[starts-with(@class,'fila ')])\" " + pagina + " 2>/dev/null").c_str(),
                    "r");
    ASSERT_NE(f, nullptr);
    char buf[64] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
    pclose(f);
    EXPECT_EQ(std::stoul(buf), filas);
}
