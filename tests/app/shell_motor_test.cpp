// Engine processes of the shell: the lines of jobs and queries, the environment, the missing engine, long
// arguments, the job table's orders and two jobs under one id.
#include "apoyo.h"

#include <algorithm>
#include <csignal>
#include <sstream>
#include <sys/stat.h>

namespace corvelle::prueba {
namespace {

using shell::Valor;

// Runs a job to its end and answers its events.
std::vector<std::string> correr_trabajo(shell::Aplicacion& app, PuertaPrueba& puerta, const std::string& id,
                                        const std::vector<std::string>& args) {
    auto f = shell::motor_iniciar(app, id, args, std::nullopt);
    EXPECT_FALSE(f) << *f;
    auto r = puerta.hasta_fin("motor:" + id);
    // The job leaves the table once its reader has removed it.
    for (int i = 0; i < 500 && !app.trabajos.vacia(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return r;
}

std::vector<std::string> textos(const Valor& lista) {
    std::vector<std::string> r;
    for (const Valor& v : lista.como_lista()) r.push_back(shell::texto_para_pagina(v));
    return r;
}

const char* FIN_INT = R"({"estado":"interrumpido","tipo":"fin","v":1})";

TEST(ShellMotor, LinesOfJobsAndQueries) {
    struct Caso {
        const char* que;
        std::string bytes;
        std::vector<std::string> valores;  // what a query answers
        bool fin_propio;                   // the job needs no substitute end
    };
    const std::string largo(100000, 'x');
    const std::vector<Caso> casos = {
        {"nothing", "", {}, false},
        {"own end, lines after it still come",
         "{\"tipo\": \"fin\", \"v\": 1, \"estado\": \"ok\"}\n{\"tipo\": \"tarde\"}\n",
         {R"({"estado":"ok","tipo":"fin","v":1})", R"({"tipo":"tarde"})"},
         true},
        {"capital or nested fin is no end", "{\"tipo\": \"FIN\"}\n{\"x\": {\"tipo\": \"fin\"}}\n",
         {R"({"tipo":"FIN"})", R"({"x":{"tipo":"fin"}})"},
         false},
        {"CR LF, a log line, a last line without LF", "{\"a\": 1}\r\nregistro: algo\n\n  [1, 2]  \r\n5",
         {R"({"a":1})", "[1,2]", "5"},
         false},
        {"a bad byte becomes U+FFFD and reading goes on", "{\"t\": \"a\xff" "b\"}\n{\"luego\": true}\n",
         {"{\"t\":\"a\xef\xbf\xbd" "b\"}", R"({"luego":true})"},
         false},
        {"NaN, infinities and 1e400 are no JSON", "{\"x\": NaN}\n[Infinity]\n-Infinity\n1e400\n{\"y\": 1e300}\n",
         {R"({"y":1e+300})"},
         false},
        {"keys sorted, a repeated key keeps its last value", "{\"b\": 1, \"a\": 2, \"b\": 3}\n",
         {R"({"a":2,"b":3})"},
         false},
        {"a 100,000-byte line whole", "{\"l\": \"" + largo + "\"}\n", {"{\"l\":\"" + largo + "\"}"}, false},
    };
    const fs::path base = base_falsa("ShellMotor.lineas");
    int i = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        const fs::path archivo = base / ("lineas-" + std::to_string(i) + ".txt");
        escribir(archivo, c.bytes);
        shell::Aplicacion app;
        PuertaPrueba puerta;
        preparar(app, puerta, base);
        shell::Respuesta q = shell::motor_consultar(app, {"bytes", archivo.string()});
        ASSERT_TRUE(q.ok());
        EXPECT_EQ(textos(std::get<Valor>(q.valor)), c.valores);

        std::vector<std::string> esperado = c.valores;
        if (!c.fin_propio) esperado.push_back(FIN_INT);
        const std::string id = "t" + std::to_string(++i);
        if (c.fin_propio) {
            // Lines after the engine's own end are forwarded too: wait for them all.
            ASSERT_FALSE(shell::motor_iniciar(app, id, {"bytes", archivo.string()}, std::nullopt));
            EXPECT_EQ(puerta.de("motor:" + id, esperado.size()), esperado);
        } else {
            EXPECT_EQ(correr_trabajo(app, puerta, id, {"bytes", archivo.string()}), esperado);
        }
        for (int k = 0; k < 500 && !app.trabajos.vacia(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(app.trabajos.vacia());
    }
}

Valor entorno_de(const Valor& lista) {
    for (const Valor& v : lista.como_lista())
        if (v.es_mapa() && v.obtener("tipo").texto_o("") == "resultado") return v;
    return Valor();
}

TEST(ShellMotor, EnvironmentAndPower) {
    const fs::path base = base_falsa("ShellMotor.entorno");
    vion::fixtures::Entorno base_propia("CORVELLE_BASE", "/otra");
    vion::fixtures::Entorno otra("CORVELLE_PRUEBA", "queda");
    vion::fixtures::Entorno potencia_propia("CORVELLE_POTENCIA", nullptr);
    shell::Aplicacion app;
    PuertaPrueba puerta;
    preparar(app, puerta, base);

    // No model, an ffmpeg folder where the program should be: the detector is HOG and no FFmpeg folder is named.
    fs::create_directories(base / "ffmpeg/ffmpeg");
    Valor r = entorno_de(std::get<Valor>(shell::motor_consultar(app, {"entorno", "con espacio \"y\" comillas\\"}).valor));
    ASSERT_TRUE(r.es_mapa());
    EXPECT_EQ(shell::texto_para_pagina(r["args"]), R"(["entorno","con espacio \"y\" comillas\\"])");
    const Valor& e = r["entorno"];
    EXPECT_EQ(e["VION_RFDETR"].como_texto(), "hog");
    EXPECT_EQ(e["HF_HOME"].como_texto(), (base / "modelos/hf").string());
    EXPECT_EQ(e["HF_HUB_OFFLINE"].como_texto(), "1");
    EXPECT_EQ(e["CORVELLE_BASE"].como_texto(), base.string());
    EXPECT_EQ(e["CORVELLE_PRUEBA"].como_texto(), "queda");
    EXPECT_FALSE(e.contiene("VION_FFMPEG_DIR"));
    EXPECT_FALSE(e.contiene("CORVELLE_POTENCIA"));

    // With the model and the program as files both are named.
    fs::remove_all(base / "ffmpeg");
    escribir(base / "ffmpeg/ffmpeg", "");
    escribir(base / "modelos/rf-detr-base.onnx", "");
    r = entorno_de(std::get<Valor>(shell::motor_consultar(app, {"entorno"}).valor));
    EXPECT_EQ(r["entorno"]["VION_RFDETR"].como_texto(), (base / "modelos/rf-detr-base.onnx").string());
    EXPECT_EQ(r["entorno"]["VION_FFMPEG_DIR"].como_texto(), (base / "ffmpeg").string());

    // Two power levels reach a job; the third, another spelling or none leave the variable unset.
    const std::vector<std::pair<std::optional<std::string>, std::string>> potencias = {
        {"liviana", "liviana"}, {"equilibrada", "equilibrada"}, {"toda", ""}, {"Liviana", ""}, {std::nullopt, ""}};
    int i = 0;
    for (const auto& [p, esperado] : potencias) {
        const std::string id = "p" + std::to_string(++i);
        ASSERT_FALSE(shell::motor_iniciar(app, id, {"entorno"}, p));
        auto ev = puerta.hasta_fin("motor:" + id);
        esperar_vacia(app);
        ASSERT_FALSE(ev.empty());
        Valor v = vion::herramientas::json_leer(ev[0]);
        EXPECT_EQ(v["entorno"].obtener("CORVELLE_POTENCIA").texto_o(""), esperado) << p.value_or("null");
    }
}

TEST(ShellMotor, MissingEngineStartsNothing) {
    const fs::path vacia = vion::fixtures::carpeta_temporal("ShellMotor.ausente");
    shell::Aplicacion app;
    PuertaPrueba puerta;
    preparar(app, puerta, vacia);
    const std::string texto = "No such file or directory (os error 2)";
    EXPECT_EQ(shell::comando_motor(app, {"version"}).argumentos, std::vector<std::string>{shell::MOTOR_AUSENTE});
    shell::Respuesta q = shell::motor_consultar(app, {"version"});
    ASSERT_FALSE(q.ok());
    EXPECT_EQ(std::get<std::string>(q.valor), texto);
    EXPECT_EQ(shell::motor_iniciar(app, "t1", {"version"}, std::nullopt), texto);
    EXPECT_TRUE(app.trabajos.vacia());
}

TEST(ShellMotor, QueryInputIsClosedAtOnce) {
    const fs::path base = base_falsa("ShellMotor.entrada");
    shell::Aplicacion app;
    PuertaPrueba puerta;
    preparar(app, puerta, base);
    Valor r = std::get<Valor>(shell::motor_consultar(app, {"entrada"}).valor);
    EXPECT_EQ(shell::texto_para_pagina(r), R"([{"fin_de_entrada":true,"tipo":"resultado"}])");
}

TEST(ShellMotor, LongJsonArgumentGoesByAPrivateFile) {
    const fs::path base = base_falsa("ShellMotor.largo");
    shell::Aplicacion app;
    PuertaPrueba puerta;
    preparar(app, puerta, base);
    const std::string lista = "[" + std::string(300000, ' ') + "]";
    std::string corto = "[1]";
    std::string texto_largo(300000, 'a');  // not JSON: passed as it is
    for (const std::string& forma : {std::string("--cambios="), std::string()}) {
        SCOPED_TRACE(forma);
        const std::string id = "l" + std::to_string(forma.size());
        ASSERT_FALSE(shell::motor_iniciar(app, id, {"entorno", forma + lista, corto}, std::nullopt));
        auto ev = puerta.hasta_fin("motor:" + id);
        ASSERT_FALSE(ev.empty());
        Valor args = vion::herramientas::json_leer(ev[0])["args"];
        const std::string a = args[1].como_texto();
        ASSERT_EQ(a.rfind(forma + "@", 0), 0u) << a.substr(0, 80);
        EXPECT_EQ(args[2].como_texto(), corto);
        // Private while it lives, gone once the engine has ended.
        for (int k = 0; k < 500 && !app.trabajos.vacia(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(fs::exists(a.substr(forma.size() + 1)));
    }
    // A long text that is not a list or record is passed as it is.
    shell::ComandoMotor c = shell::comando_motor(app, {"entorno", texto_largo});
    EXPECT_EQ(c.argumentos.back(), texto_largo);
    EXPECT_TRUE(c.temporales.rutas().empty());
    c = shell::comando_motor(app, {"entorno", lista});
    ASSERT_EQ(c.temporales.rutas().size(), 1u);
    struct stat s {};
    ASSERT_EQ(::stat(c.temporales.rutas()[0].c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);
}

TEST(ShellMotor, OrdersAndTwoJobsUnderOneId) {
    const fs::path base = base_falsa("ShellMotor.ordenes");
    shell::Aplicacion app;
    PuertaPrueba puerta;
    preparar(app, puerta, base);
    // An order outside the two is refused before the table is looked at.
    for (const std::string o : {"Pausar", "pause", ""})
        EXPECT_EQ(shell::motor_control(app, "nadie", o), "orden desconocida: " + o);
    EXPECT_EQ(shell::motor_control(app, "nadie", "pausar"), "no hay un trabajo con ese id");

    // The second job of "t1" replaces the first in the table: the first sees its input close and ends without
    // an end of its own; its end does not unlist the second, which still takes its order.
    ASSERT_FALSE(shell::motor_iniciar(app, "t1", {"pausable", "0"}, std::nullopt));
    ASSERT_EQ(puerta.de("motor:t1", 1).size(), 1u);
    ASSERT_FALSE(shell::motor_iniciar(app, "t1", {"pausable", "0"}, std::nullopt));
    auto ev = puerta.de("motor:t1", 3);  // two starts and the first job's substitute end, in either order
    ASSERT_EQ(ev.size(), 3u);
    std::sort(ev.begin(), ev.end());
    EXPECT_EQ(ev, (std::vector<std::string>{FIN_INT, R"({"tipo":"inicio","v":1})", R"({"tipo":"inicio","v":1})"}));
    for (int k = 0; k < 100; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(app.trabajos.vacia());
    EXPECT_FALSE(shell::motor_control(app, "t1", "pausar"));
    ev = puerta.de("motor:t1", 4);
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[3], R"({"estado":"pausado","tipo":"fin","v":1})");
    for (int k = 0; k < 500 && !app.trabajos.vacia(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(shell::motor_control(app, "t1", "pausar"), "no hay un trabajo con ese id");
}

TEST(ShellMotor, AnIdEventNamesRefuseRunsToItsEnd) {
    const fs::path base = base_falsa("ShellMotor.nombre");
    shell::Aplicacion app;
    PuertaPrueba puerta;
    preparar(app, puerta, base);
    ASSERT_FALSE(shell::motor_iniciar(app, "t 1.x", {"entorno"}, std::nullopt));
    for (int k = 0; k < 500 && !app.trabajos.vacia(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(app.trabajos.vacia());
    EXPECT_TRUE(puerta.de("motor:t 1.x", 0).empty());
}

}  // namespace
}  // namespace corvelle::prueba

namespace corvelle::prueba {
namespace {

// The engine reads a list too long for one argument from the file the shell wrote, which is gone afterwards.
TEST(ShellMotor, LongSoloReachesTheRealEngine) {
    const fs::path base = base_falsa("ShellMotor.solo", true);
    const fs::path camara = base / "camara";
    fs::create_directories(camara);
    const fs::path dir = base / "proyecto";
    std::string solo = "{\"" + camara.string() + "\": [";
    int n = 0;
    while (solo.size() < 300000) {
        solo += (n ? ", \"clip_" : "\"clip_") + std::to_string(n) + ".mp4\"";
        ++n;
    }
    solo += "]}";
    shell::Aplicacion app;
    PuertaPrueba puerta;
    preparar(app, puerta, base);
    shell::Respuesta r = shell::motor_consultar(
        app, {"crear", "--proyecto", dir.string(), "--nombre", "Largo", "--camara", "A=" + camara.string(), "--solo=" + solo});
    ASSERT_TRUE(r.ok());
    const std::string respuesta = shell::texto_para_pagina(std::get<Valor>(r.valor));
    EXPECT_NE(respuesta.find("\"tipo\":\"resultado\""), std::string::npos) << respuesta.substr(0, 2000);
    std::ifstream f(dir / "proyecto.json");
    std::stringstream texto;
    texto << f.rdbuf();
    EXPECT_NE(texto.str().find("clip_" + std::to_string(n - 1) + ".mp4"), std::string::npos);
    std::vector<std::string> restos;
    const char* tmp = std::getenv("TMPDIR");
    for (const auto& e : fs::directory_iterator(tmp && tmp[0] == '/' ? tmp : "/tmp"))
        if (e.path().filename().string().rfind("corvelle-arg-", 0) == 0) restos.push_back(e.path().string());
    // An unreadable "@" file, or a value that reads as an option, is a usage error: the engine prints no event and
    // makes nothing, and the answer is one error whose texts carry the engine's line, naming the option.
    const fs::path otro = base / "otro";
    const std::vector<std::pair<std::vector<std::string>, std::string>> rechazadas = {
        {{"crear", "--proyecto", otro.string(), "--nombre", "X", "--camara", "A=" + camara.string(),
          "--solo=@" + (base / "no-hay").string()},
         "vion crear: error: argumento --solo: no se pudo leer el archivo '" + (base / "no-hay").string() + "'"},
        {{"crear", "--proyecto", otro.string(), "--nombre", "-Boda-", "--camara", "A=" + camara.string()},
         "vion crear: error: argumento --nombre: se esperaba un valor"},
    };
    for (const auto& [args, linea] : rechazadas) {
        r = shell::motor_consultar(app, args);
        ASSERT_TRUE(r.ok());
        const Valor& lista = std::get<Valor>(r.valor);
        ASSERT_EQ(lista.como_lista().size(), 1u) << shell::texto_para_pagina(lista);
        const Valor& e = lista.como_lista()[0];
        EXPECT_EQ(e.buscar("tipo")->como_texto(), "error");
        EXPECT_EQ(e.buscar("codigo")->como_texto(), "orden_rechazada");
        EXPECT_EQ(e.buscar("mensaje")->buscar("en")->como_texto(), "The engine refused the command: " + linea);
        EXPECT_EQ(e.buscar("mensaje")->buscar("es")->como_texto(), "El motor rechazó la orden: " + linea);
        EXPECT_FALSE(fs::exists(otro / "proyecto.json"));
    }
    // The same name glued to its option, as the page sends it, is the project's name.
    r = shell::motor_consultar(app, {"crear", "--proyecto", otro.string(), "--nombre=-Boda-", "--camara=- A -=" + camara.string()});
    ASSERT_TRUE(r.ok());
    EXPECT_NE(shell::texto_para_pagina(std::get<Valor>(r.valor)).find("\"tipo\":\"resultado\""), std::string::npos);
    std::ifstream registro(otro / "proyecto.json");
    std::stringstream nombre;
    nombre << registro.rdbuf();
    EXPECT_NE(nombre.str().find("\"-Boda-\""), std::string::npos) << nombre.str();
    // Other tests may hold files of their own right now: only ours must be gone, and it was removed at the end.
    for (const auto& p : restos) {
        std::ifstream g(p);
        std::stringstream t;
        t << g.rdbuf();
        EXPECT_NE(t.str(), solo) << p;
    }
}

}  // namespace
}  // namespace corvelle::prueba
