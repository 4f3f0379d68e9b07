// The trust report of a real analysed and built project, through the engine command: every section the files
// support, from the footage to the limits, and a saved English page that an HTML parser reads row for row and that
// headless Chromium shows whole, even when the project is named after a folder whose name is not UTF-8.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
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
    // A Latin-1 folder name, and no name of its own in the record: the page is titled after the folder.
    const fs::path dir = base / "fiesta_ni\xf1o";
    fs::copy(p.proyecto, dir, fs::copy_options::recursive);
    for (const char* f : {"timeline.xml", "edit_plan.json", "mesa.json", ".vion.lock"}) fs::remove_all(dir / f);
    Valor registro = *vion::herramientas::leer_json(dir / "proyecto.json");
    registro.borrar("nombre");
    vion::herramientas::OpcionesJson sangrado;
    sangrado.indent = 2;
    vion::herramientas::escribir_json(dir / "proyecto.json", registro, sangrado);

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

    // The event channel carries the folder's name byte for byte: the page lies in the folder itself.
    EXPECT_EQ(inf["archivo"].como_texto(), (dir / "informe-confianza.html").string());
    const std::string pagina = (dir / "informe-confianza.html").string();
    EXPECT_NE(vion::plataforma::leer_texto(pagina).find("<html lang=\"en\">"), std::string::npos);
    EXPECT_TRUE(vion::plataforma::ejecutar({"xmllint", "--html", "--noout", pagina}, 60.0).ok());
    const auto contadas = vion::plataforma::ejecutar(
        {"xmllint", "--html", "--xpath", "count(//div[starts-with(@class,'fila ')])", pagina}, 60.0);
    ASSERT_TRUE(contadas.ok()) << contadas.errores;
    EXPECT_EQ(std::stoul(contadas.salida), filas);

    // The page as Chromium builds it: the title after the folder, with U+FFFD for the byte, every section's
    // heading and every row.
    std::string url = "file://";
    for (unsigned char c : pagina) {
        static const char hex[] = "0123456789ABCDEF";
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') url += static_cast<char>(c);
        else url += {'%', hex[c >> 4], hex[c & 15]};
    }
    // Chromium keeps its singleton socket under TMPDIR, and a socket path holds at most 107 bytes: the browser gets
    // a short folder of its own, whatever the path of the tree the tests run in.
    char plantilla[] = "/tmp/corvelle-cr-XXXXXX";
    const char* corto = mkdtemp(plantilla);
    ASSERT_NE(corto, nullptr);
    const auto dom = vion::plataforma::ejecutar({"env", std::string("TMPDIR=") + corto, "/usr/bin/chromium", "--headless",
                                                 "--no-sandbox", "--disable-gpu",
                                                 "--user-data-dir=" + (fs::path(corto) / "perfil").string(),
                                                 "--dump-dom", url},
                                                120.0);
    std::error_code sin_error;
    fs::remove_all(corto, sin_error);
    ASSERT_TRUE(dom.ok()) << dom.errores;
    EXPECT_NE(dom.salida.find("<title>Trust report: fiesta_ni\xef\xbf\xbdo</title>"), std::string::npos) << dom.salida;
    for (const Valor& s : secciones.elementos()) {
        const std::string h2 = "<h2>" + s["titulo"]["en"].como_texto() + "</h2>";
        EXPECT_NE(dom.salida.find(h2), std::string::npos) << h2;
    }
    std::size_t vistas = 0;
    for (std::size_t i = dom.salida.find("<div class=\"fila "); i != std::string::npos;
         i = dom.salida.find("<div class=\"fila ", i + 1))
        ++vistas;
    EXPECT_EQ(vistas, filas);
    EXPECT_NE(dom.salida.find("<footer>"), std::string::npos);
}
