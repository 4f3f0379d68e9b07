// The status, space and inspection commands as the application runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "mando/vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::Motor;

namespace {

// Each test passes its own label so their projects don't share a folder. The temporary stream is
// destroyed at the end of its statement, so the JSON is flushed and closed before an engine
// process opens it.
std::string proyecto(const std::string& etiqueta) {
    std::string dir = vion::fixtures::carpeta_temporal(etiqueta);
    std::ofstream(dir + "/proyecto.json") << R"({"contrato": 1, "nombre": "P", "camaras": []})";
    return dir;
}

// Finds the first event whose tipo is resultado and widens the match to its whole line, since the
// engine's output holds one JSON object per line. Gives an empty Valor when no such event was
// printed.
Valor resultado(const Motor& m) {
    const auto i = m.leido.find("\"tipo\": \"resultado\"");
    if (i == std::string::npos) return Valor();
    const auto a = m.leido.rfind('\n', i);
    const auto inicio = a == std::string::npos ? 0 : a + 1;
    // On a last line with no newline, find returns npos; the count is then larger than what
    // remains and substr stops at the end of the text.
    return vion::herramientas::json_leer(m.leido.substr(inicio, m.leido.find('\n', i) - inicio));
}

}  // namespace

TEST(VionEspacio, EstadoEspacioYLiberarResponden) {
    const std::string dir = proyecto("VionEspacio.responden");
    fs::create_directories(dir + "/vista");
    // One byte is enough for both vistas and liberado to come out above zero.
    std::ofstream(dir + "/vista/vista-1.jpg") << "x";
    Motor estado({"estado", "--proyecto", dir});
    EXPECT_EQ(estado.terminar(), 0);
    EXPECT_EQ(resultado(estado)["analisis"], Valor("falta"));
    EXPECT_EQ(resultado(estado)["nombre"], Valor("P"));

    Motor espacio({"espacio", "--proyecto", dir});
    EXPECT_EQ(espacio.terminar(), 0);
    EXPECT_GT(resultado(espacio)["vistas"].como_entero(), 0);

    // Must come after espacio, because liberar deletes the vista folder that espacio measures.
    Motor liberar({"liberar", "--proyecto", dir});
    EXPECT_EQ(liberar.terminar(), 0);
    EXPECT_GT(resultado(liberar)["liberado"].como_entero(), 0);
    EXPECT_FALSE(fs::exists(dir + "/vista"));
}

TEST(VionEspacio, LiberarAlLadoDeUnTrabajoEsRechazado) {
    const std::string dir = proyecto("VionEspacio.ocupado");
    fs::create_directories(dir + "/vista");
    std::ofstream(dir + "/vista/vista-1.jpg") << "x";
    Motor trabajo({"_espera", "--proyecto", dir, "--pasos", "100"});
    // Waiting for a progress event proves the job is already running; without it liberar could
    // start first and succeed.
    ASSERT_TRUE(trabajo.esperar("\"tipo\": \"progreso\""));
    Motor liberar({"liberar", "--proyecto", dir});
    EXPECT_EQ(liberar.terminar(), 3);
    EXPECT_NE(liberar.leido.find("\"codigo\": \"proyecto_ocupado\""), std::string::npos);
    // A refused liberar must leave the project as it was: no pause mark in proyecto.json and the
    // preview still on disk.
    EXPECT_FALSE(vion::herramientas::leer_json(dir + "/proyecto.json")->contiene("visor_en_pausa"));
    EXPECT_TRUE(fs::exists(dir + "/vista/vista-1.jpg"));
    // Ends the job early instead of waiting out its 100 steps.
    trabajo.escribir("cancelar\n");
    trabajo.terminar();
}

TEST(VionEspacio, InspeccionarAnunciaSuEtapaYResponde) {
    const std::string d = vion::fixtures::carpeta_temporal("VionEspacio.inspeccionar");
    std::vector<std::string> args = {"inspeccionar"};
    // Three empty folders, hence the total of 3 in the progress line and the 3 entries in the
    // result.
    for (const char* c : {"a", "b", "c"}) {
        fs::create_directories(d + "/" + c);
        args.push_back(d + "/" + c);
    }
    Motor m(args);
    EXPECT_EQ(m.terminar(), 0);
    // Progress lines closer than half a second are merged; the first folder's always goes out.
    EXPECT_NE(m.leido.find("\"hecho\": 0, \"total\": 3, \"unidad\": \"carpetas\""), std::string::npos) << m.leido;
    EXPECT_EQ(resultado(m)["carpetas"].tamano(), 3u);
}
