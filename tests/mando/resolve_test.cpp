// The Resolve leg of a send and `abrir-resolve`, with a stand-in Resolve (a script named by VION_RESOLVE_APP) and
// the request, support and home folders in temporary places.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/eventos.h"
#include "core/plataforma.h"
#include "export/lumaport_prueba.h"
#include "mando/mando.h"

namespace {

namespace fs = std::filesystem;
namespace lp = vion::lumaport;
using vion::herramientas::Valor;
using vion::herramientas::json_leer;
using vion::prueba::escribir;
using vion::prueba::leer;

// Calls the send step in this process against a temporary project, then checks the folders and
// files it leaves and the last event it wrote. The fixture's SetUp must come first: it points the
// environment at folders of the current test and directs events to a file there. A test then calls
// `enviar` and reads the outcome with `resultado`, while `nota` plants an earlier request for the
// send to find. The last test differs: it launches the built engine as a separate process and
// reads its output.
const std::string PID = "0123456789abcdef0123456789abcdef";
// Passed as the send's clock, so the `creado` text and the age of a planted note are exact
// whatever the real time is.
constexpr double AHORA = 2000000000.0;

std::string xml_con(const std::string& bins) {
    return "<xmeml version=\"5\"><project><name>p</name><children>" + bins + "</children></project></xmeml>\n";
}
// The sequence sits two bins deep (Secuencias, then Sub), so a send that accepts this file has
// looked below the top level.
const std::string CON_CORTE = xml_con(
    "<bin><name>Secuencias</name><children><bin><name>Sub</name><children><sequence><name>Seleccionados 01</name>"
    "<rate><timebase>25</timebase><ntsc>FALSE</ntsc></rate><media><audio/></media></sequence></children></bin>"
    "</children></bin>");

class Envio : public ::testing::Test {
protected:
    fs::path dir, proyecto, base, soporte;
    // Counts the calls of the callback `enviar` passes: one after a completed send, none after a
    // refused one.
    int registros = 0;
    fs::path eventos;
    void SetUp() override {
        dir = vion::fixtures::carpeta_temporal(std::string("mando.resolve.") +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        proyecto = dir / "Boda";
        base = dir / "pedidos";
        soporte = dir / "soporte";
        escribir(proyecto / "proyecto.json", R"({"contrato": 1, "nombre": "Boda", "camaras": []})");
        escribir(proyecto / "timeline.xml", CON_CORTE);
        escribir(dir / "resolve", "#!/bin/sh\ntouch \"$(dirname \"$0\")/abierto\"\n");
        // The script is written as an ordinary file; without the execute permission it could not
        // be started as a program.
        fs::permissions(dir / "resolve", fs::perms::owner_all);
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("VION_RESOLVE_APP", (dir / "resolve").c_str(), 1);
        ::setenv("VION_RESOLVE_DIR", base.c_str(), 1);
        ::setenv("VION_RESOLVE_SOPORTE", soporte.c_str(), 1);
        ::setenv("VION_RESOLVE_ABIERTO", "0", 1);
        ::setenv("VION_FFMPEG_DIR", "/nonexistent", 1);
        eventos = dir / "eventos.jsonl";
        const int fd = ::open(eventos.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        vion::eventos::activar(fd);
    }
    void enviar(double ahora = AHORA, const std::string& pid = PID) {
        vion::mando::_enviar_resolve(proyecto.string(), (proyecto / "timeline.xml").string(), "Corvelle · Boda",
                                     "Seleccionados 01", {"Seleccionados 01"}, pid, [&] { ++registros; }, ahora);
    }
    // Parses the last event only, so it needs at least one written. The search for the previous
    // line feed starts before the closing one: in "a\nb\n" (size 4) it starts at index 2, finds
    // index 1 and parses "b". With a single line nothing is found and the text is read from 0.
    Valor resultado() {
        const std::string t = leer(eventos);
        const auto b = t.find_last_of('\n', t.size() - 2);
        return json_leer(t.substr(b == std::string::npos ? 0 : b + 1));
    }
    // The cast keeps `creado` a whole number; std::to_string of a double would add six decimals.
    // The default id is the one the preferences text in the replacement test lists as imported.
    void nota(const std::string& de, double creado, const std::string& id = "fedcba9876543210fedcba9876543210") {
        fs::create_directories(base);
        escribir(base / "pedido.json", "{\"id\": \"" + id + "\", \"nombre\": \"Corvelle · Otra\", \"proyecto\": \"" + de +
                                           "\", \"creado\": " + std::to_string(static_cast<long long>(creado)) + "}");
    }
};

TEST_F(Envio, PaqueteScriptNotaYResultado) {
    enviar();
    EXPECT_TRUE(fs::exists(base / PID / "01.xml"));
    const fs::path script = soporte / "Fusion" / "Scripts" / "Utility" / "Corvelle.lua";
    EXPECT_NE(leer(script).find("local PEDIDO = { v = 1, id = \"" + PID + "\", carpeta = \"Corvelle · Boda\""),
              std::string::npos);
    // Compared as exact text, so key order and spacing count too. The project is its canonical
    // path, which still matches if the temporary folder is reached through a link.
    EXPECT_EQ(leer(base / "pedido.json"), "{\"id\": \"" + PID + "\", \"nombre\": \"Corvelle · Boda\", \"proyecto\": \"" +
                                              fs::canonical(proyecto).string() + "\", \"creado\": 2000000000}");
    EXPECT_EQ(registros, 1);
    const Valor r = resultado();
    EXPECT_EQ(r["tipo"], Valor("resultado"));
    // An ordered comparison: an added, missing or moved key fails, and `reemplazado` must be
    // absent when no earlier note existed.
    EXPECT_EQ(r.claves(), (std::vector<std::string>{"v", "tipo", "xml", "editor", "importado", "secuencias", "espera",
                                                   "abierto", "script"}));
    EXPECT_EQ(r["espera"], Valor("menu"));
    EXPECT_EQ(r["abierto"], Valor(false));
    EXPECT_EQ(r["script"], Valor(script.string()));
}

TEST_F(Envio, PodaAlPaqueteDeDiez) {
    for (int i = 0; i < 12; ++i) {
        char id[33];
        std::snprintf(id, sizeof id, "%032x", i + 1);
        fs::create_directories(base / id);
        // Modification times run from 1000 to 1011 s, so the folder the send makes is the newest.
        // With it there are 13, and three must go.
        const timespec t[2] = {{1000 + i, 0}, {1000 + i, 0}};
        ::utimensat(AT_FDCWD, (base / id).c_str(), t, 0);
    }
    enviar();
    std::size_t n = 0;
    // `pedido.json` lies in the same folder but is a file, so it adds nothing to the count.
    for (const auto& e : fs::directory_iterator(base)) n += e.is_directory();
    EXPECT_EQ(n, 10u);
    EXPECT_TRUE(fs::exists(base / PID));
}

TEST_F(Envio, ReemplazaUnPedidoAjenoSinImportar) {
    struct Caso {
        std::string de;
        double edad;
        bool marcado, reemplaza;
    };
    const std::string otro = (dir / "Otra").string();
    // The first two cases fix the limit: a note 86399 s old is replaced, one of 86400 s is not.
    // The others are recent enough, but one was already imported and the other belongs to the same
    // project.
    for (const Caso& c : std::vector<Caso>{{otro, 86399, false, true},
                                           {otro, 86400, false, false},
                                           {otro, 100, true, false},
                                           {fs::canonical(proyecto).string(), 100, false, false}}) {
        // Written again in each round, because the previous send left its own request in that
        // file.
        nota(c.de, AHORA - c.edad);
        // Clears the imported mark of the round before; otherwise the same-project case would pass
        // because of the mark and prove nothing about the project.
        fs::remove_all(soporte / "Fusion" / "Profiles");
        if (c.marcado)
            escribir(soporte / "Fusion" / "Profiles" / "Default" / "Fusion.prefs",
                     "{ Importados = \"x@y;fedcba9876543210fedcba9876543210@Otra;\" }");
        enviar();
        const Valor r = resultado();
        EXPECT_EQ(r.contiene("reemplazado"), c.reemplaza) << c.de << " " << c.edad;
        if (c.reemplaza) {
            EXPECT_EQ(r["reemplazado"], Valor("Corvelle · Otra"));
        }
    }
    // A note without its project counts as nothing replaced.
    escribir(base / "pedido.json", R"({"id": "x", "nombre": "n", "creado": 1999999999})");
    enviar();
    EXPECT_FALSE(resultado().contiene("reemplazado"));
}

TEST_F(Envio, SinCorteYSinResolve) {
    escribir(proyecto / "timeline.xml", xml_con("<bin><name>Videos</name><children/></bin>"));
    try {
        enviar();
        // Reached only when the send does not throw; without it a send that wrongly succeeded
        // would pass unnoticed.
        ADD_FAILURE();
    } catch (const vion::eventos::ErrorMotor& e) {
        EXPECT_EQ(e.codigo, "sin_corte");
    }
    EXPECT_EQ(registros, 0);
    EXPECT_FALSE(fs::exists(base / "pedido.json"));

    // Starts the second refusal from no request folder, so the check after it speaks of that send
    // alone. The timeline still has no cut, so getting `resolve_no_instalado` also shows that the
    // application is checked before the cut.
    fs::remove_all(base);
    ::setenv("VION_RESOLVE_APP", "", 1);
    try {
        enviar();
        ADD_FAILURE();
    } catch (const vion::eventos::ErrorMotor& e) {
        EXPECT_EQ(e.codigo, "resolve_no_instalado");
    }
    EXPECT_FALSE(fs::exists(base));
    // The support folder was not cleared in between, so this covers both refusals: neither
    // installed the script.
    EXPECT_FALSE(fs::exists(soporte));
}

TEST(Lineas, EnCualquierProfundidad) {
    // The only line is two folders down, with empty lists above it; the second tree has folders
    // but no line at all.
    EXPECT_TRUE(vion::mando::_lineas(json_leer(
        R"({"lineas": [], "carpetas": [{"lineas": [], "carpetas": [{"lineas": [{"nombre": "S"}], "carpetas": []}]}]})")));
    EXPECT_FALSE(vion::mando::_lineas(json_leer(R"({"lineas": [], "carpetas": [{"lineas": [], "carpetas": []}]})")));
}

// The engine program itself: `abrir-resolve` starts the stand-in and answers at once.
TEST(AbrirResolve, ArrancaOAvisa) {
    const fs::path dir = vion::fixtures::carpeta_temporal("mando.resolve.abrir");
    escribir(dir / "resolve", "#!/bin/sh\ntouch \"$(dirname \"$0\")/abierto\"\n");
    fs::permissions(dir / "resolve", fs::perms::owner_all);
    vion::plataforma::Orden o;
    o.argumentos = {VION_BUILD_DIR "/vion", "abrir-resolve"};
    o.limite_s = 60.0;
    ::setenv("VION_RESOLVE_APP", (dir / "resolve").c_str(), 1);
    auto r = vion::plataforma::ejecutar(o);
    EXPECT_EQ(r.codigo, 0) << r.errores;
    EXPECT_NE(r.salida.find("\"tipo\": \"resultado\", \"abierto\": true"), std::string::npos) << r.salida;
    // The command does not wait for the script, so its file may appear after the answer. Up to 100
    // waits of 20 ms give it about two seconds.
    for (int i = 0; i < 100 && !fs::exists(dir / "abierto"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(dir / "abierto"));
    ::setenv("VION_RESOLVE_APP", "", 1);
    // The same order runs again; only the environment the child inherits has changed.
    r = vion::plataforma::ejecutar(o);
    EXPECT_NE(r.codigo, 0);
    EXPECT_NE(r.salida.find("resolve_no_instalado"), std::string::npos) << r.salida;
    ::unsetenv("VION_RESOLVE_APP");
}

}  // namespace
