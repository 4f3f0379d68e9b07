// The Premiere leg of a send: the mailbox files, a stand-in plug-in answering from a thread, the pending request of
// another project and that project's send record.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core/eventos.h"
#include "core/plataforma.h"
#include "export/lumaport_prueba.h"
#include "mando/mando.h"

namespace {

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::herramientas::json_leer;
using vion::prueba::escribir;
using vion::prueba::leer;

// Fixed clock handed to the code under test, so that ages come out exact: a request created at
// 1999913600 is 2000000000 - 1999913600 = 86400 seconds old in each run.
constexpr double AHORA = 2000000000.0;

std::string utf8(const Valor& v) {
    vion::herramientas::OpcionesJson o;
    o.ensure_ascii = false;
    return vion::herramientas::json_texto(v, o);
}

// Gives each test its own folder, named after the test, with a mailbox path, the project being
// sent and a second project. The mailbox itself is not made here: a test prepares it, or leaves
// that to the send.
class Premiere : public ::testing::Test {
protected:
    fs::path dir, buzon, proyecto, otro;
    fs::path eventos;
    // Net count of send records: registrar adds one and quitar_registro takes one away. So 1 means
    // the record stayed, and 0 means it was not made or was withdrawn.
    int registros = 0;
    void SetUp() override {
        dir = vion::fixtures::carpeta_temporal(std::string("mando.premiere.") +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        buzon = dir / "buzon";
        proyecto = dir / "Boda 12-05";
        otro = dir / "Otra";
        escribir(proyecto / "timeline.xml", "<xmeml/>");
        // This file is what makes the folder count as a project; the replaced-send test relies on
        // it and uses a folder without it as the contrary case.
        escribir(otro / "proyecto.json", "{}");
        ::setenv("VION_CONECTOR_DIR", buzon.c_str(), 1);
        eventos = dir / "eventos.jsonl";
        vion::eventos::activar(::open(eventos.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    }
    // Builds the send the tests share; espera is how many seconds it waits for the plug-in's
    // answer. The name holds a slash and a colon on purpose, as neither may reach the copy's file
    // name. The callbacks capture the fixture, so the result must not outlive the test.
    vion::mando::EnvioPremiere envio(double espera) {
        vion::mando::EnvioPremiere e;
        e.d = proyecto.string();
        e.nombre = "Boda 12/05: tarde";
        e.xml = (proyecto / "timeline.xml").string();
        e.secuencia = "Seleccionados 01";
        e.pid = "0123456789abcdef0123456789abcdef";
        e.etiqueta = vion::mando::etiqueta_envio(e.nombre, false);
        e.nombres = {"Seleccionados 01", "Rechazados 01"};
        e.espera = espera;
        e.registrar = [this] { ++registros; };
        e.quitar_registro = [this] { --registros; };
        e.ahora_s = AHORA;
        return e;
    }
    // Reads the event file afresh on each call, one JSON value per line. Call it after the send
    // has returned: the tests take the last line as the outcome.
    std::vector<Valor> lineas() {
        std::vector<Valor> r;
        std::istringstream in(leer(eventos));
        for (std::string l; std::getline(in, l);)
            if (!l.empty()) r.push_back(json_leer(l));
        return r;
    }
};

TEST_F(Premiere, RespuestasDelConector) {
    struct Caso {
        std::string nombre;
        std::vector<std::string> escritos;  // what the stand-in writes, in turn, 0.3 s apart
        double espera;
        // registrado follows from the kind of answer: a refusal withdraws the record, while no
        // valid answer leaves the request pending and so keeps it. That is why otro_id, lista and
        // nadie expect importado false with registrado true.
        bool importado, registrado, aviso;
        std::string extra;  // the result's keys after `secuencias`, as JSON
    };
    // Already carries its JSON quotes, and must equal the pid set in envio(), or the answers would
    // count as those of another request.
    const std::string id = "\"0123456789abcdef0123456789abcdef\"";
    for (const Caso& c : std::vector<Caso>{
             {"ok", {"{\"id\": " + id + ", \"ok\": true, \"secuencia\": \"Seleccionados 01\"}"}, 10, true, true, false,
              R"("secuencia": "Seleccionados 01")"},
             {"ok_sin_secuencia", {"{\"id\": " + id + ", \"ok\": true}"}, 10, true, true, false, R"("secuencia": null)"},
             {"rechazo_vacio", {"{\"id\": " + id + ", \"ok\": false, \"error\": \"\"}"}, 10, false, false, false,
              R"("detalle": "rechazado")"},
             {"rechazo", {"{\"id\": " + id + ", \"ok\": false, \"error\": \"sin proyecto\"}"}, 10, false, false, false,
              R"("detalle": "sin proyecto")"},
             {"otro_id", {R"({"id": "viejo", "ok": true})"}, 1, false, true, true, ""},
             {"lista", {R"([1, 2])"}, 1, false, true, true, ""},
             {"mitades", {"{\"id\": " + id + ", \"ok\"", "{\"id\": " + id + ", \"ok\": true}"}, 10, true, true, false,
              R"("secuencia": null)"},
             {"nadie", {}, 0, false, true, true, ""},
         }) {
        fs::remove_all(buzon);
        registros = 0;
        // Empties the event file, so that lineas() sees the events of this case alone.
        vion::eventos::activar(::open(eventos.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        // Has to be running before the send, which blocks this thread while it waits for the
        // answer.
        std::thread conector([&] {
            for (const std::string& t : c.escritos) {
                // Waits at most 200 x 10 ms = 2 s for the request, so the thread ends even if the
                // send writes none.
                for (int i = 0; i < 200 && !fs::exists(buzon / "pedido.json"); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // In mitades the broken half lands about 0.3 s after the request and the whole
                // answer about 0.3 s later, so the send must read past text that does not parse
                // yet. The 1 s wait of otro_id and lista is long enough for their answer to arrive
                // and be passed over.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                escribir(buzon / "respuesta.json", t);
            }
        });
        vion::mando::_enviar_premiere(envio(c.espera));
        conector.join();
        EXPECT_EQ(registros, c.registrado ? 1 : 0) << c.nombre;
        const auto ls = lineas();
        ASSERT_FALSE(ls.empty());
        Valor r = ls.back();
        std::string esperado = "{\"v\": 1, \"tipo\": \"resultado\", \"xml\": \"" + (proyecto / "timeline.xml").string() +
                               "\", \"editor\": \"premiere\", \"importado\": " + (c.importado ? "true" : "false") +
                               ", \"secuencias\": [\"Seleccionados 01\", \"Rechazados 01\"]" +
                               (c.extra.empty() ? "" : ", " + c.extra) + "}";
        // Compares the whole text, so key order counts and an unexpected key fails too: with an
        // empty extra, the line must end right after secuencias.
        EXPECT_EQ(utf8(r), esperado) << c.nombre;
        bool aviso = false;
        for (const Valor& l : ls)
            if (l.obtener("tipo") == Valor("advertencia"))
                aviso = utf8(l).find("Premiere no funciona en Linux") !=
                        std::string::npos;
        EXPECT_EQ(aviso, c.aviso) << c.nombre << " " << leer(eventos);
        // The copy is named by the send label and the request names it.
        const fs::path copia = buzon / "Corvelle · Boda 12-05- tarde.xml";
        EXPECT_EQ(leer(copia), "<xmeml/>");
        const Valor pedido = json_leer(leer(buzon / "pedido.json"));
        EXPECT_EQ(pedido.claves(), (std::vector<std::string>{"id", "xml", "nombre", "secuencia", "creado", "proyecto"}));
        EXPECT_EQ(pedido["xml"], Valor(copia.string()));
        // The clock is a double, but the request carries whole seconds as an integer.
        EXPECT_EQ(pedido["creado"], Valor(2000000000));
        EXPECT_EQ(pedido["proyecto"], Valor(fs::canonical(proyecto).string()));
    }
}

// A request blocks while it is at most 86400 s old, has no answer with its own id and belongs to
// another project. The folder decides whose it is, and the name serves when no folder is given:
// the row with our folder but the name "Otra" is ours. A creado that is not a number counts as not
// pending.
TEST_F(Premiere, PedidoPendienteDeOtroProyecto) {
    const std::string propio = fs::canonical(proyecto).string();
    auto pedido = [&](const std::string& campos) { escribir(buzon / "pedido.json", "{" + campos + "}"); };
    struct Caso {
        std::string pedido, respuesta;
        bool pendiente;
    };
    const std::string de_otro = "\"proyecto\": \"" + otro.string() + "\", \"nombre\": \"Otra\"";
    for (const Caso& c : std::vector<Caso>{
             {"\"id\": \"a\", \"creado\": 1999913600, " + de_otro, "", true},   // 86,400 s old
             {"\"id\": \"a\", \"creado\": 1999913599, " + de_otro, "", false},  // 86,401 s old
             {"\"id\": \"a\", \"creado\": 1999999000, " + de_otro, R"({"id": "a", "ok": true})", false},
             {"\"id\": \"a\", \"creado\": 1999999000, " + de_otro, R"({"id": "b"})", true},
             {"\"id\": \"a\", \"creado\": 1999999000, \"nombre\": \"Boda 12/05: tarde\"", "", false},
             {"\"id\": \"a\", \"creado\": 1999999000, \"nombre\": \"Otra\"", "", true},
             {"\"id\": \"a\", \"creado\": 1999999000, \"proyecto\": \"" + propio + "\", \"nombre\": \"Otra\"", "", false},
             {"\"id\": \"a\", \"creado\": \"ayer\", " + de_otro, "", false},
         }) {
        fs::create_directories(buzon);
        pedido(c.pedido);
        // The mailbox lives on from row to row, so an answer with id "a" from an earlier row would
        // settle this one.
        fs::remove(buzon / "respuesta.json");
        if (!c.respuesta.empty()) escribir(buzon / "respuesta.json", c.respuesta);
        EXPECT_EQ(vion::mando::_pendiente_de_otro(buzon.string(), proyecto.string(), "Boda 12/05: tarde", AHORA).has_value(),
                  c.pendiente)
            << c.pedido << " " << c.respuesta;
    }
}

TEST_F(Premiere, ElEnvioReemplazadoSaleDelRegistroAjeno) {
    // The replaced request "a" sits in the middle, so the check also shows that its neighbours
    // stay, in their order.
    const std::string registro = R"([{"run": 1, "pedido": "x"}, {"run": 2, "pedido": "a"}, {"run": 3, "pedido": "y"}])";
    escribir(otro / "envios.json", registro);
    escribir(buzon / "pedido.json", "{\"id\": \"a\", \"creado\": 1999999000, \"nombre\": \"Otra\", \"proyecto\": \"" +
                                        otro.string() + "\"}");
    vion::mando::_enviar_premiere(envio(0));
    EXPECT_EQ(lineas().back()["reemplazado"], Valor("Otra"));
    EXPECT_EQ(leer(otro / "envios.json"), R"([{"run": 1, "pedido": "x"}, {"run": 3, "pedido": "y"}])");

    // A request naming a folder that is no project: reported, nothing there is touched.
    const fs::path ajeno = dir / "cualquiera";
    // Holds the same entry for "a" as before, so the lack of proyecto.json is what keeps it from
    // being removed.
    escribir(ajeno / "envios.json", registro);
    escribir(buzon / "pedido.json", "{\"id\": \"a\", \"creado\": 1999999000, \"nombre\": \"X\", \"proyecto\": \"" +
                                        ajeno.string() + "\"}");
    vion::mando::_enviar_premiere(envio(0));
    EXPECT_EQ(lineas().back()["reemplazado"], Valor("X"));
    EXPECT_EQ(leer(ajeno / "envios.json"), registro);
}

// The mailbox held by another program, or unusable: the send ends at once with the error that says so (not after
// waiting in silence, nor as an internal failure), having put nothing there and recorded nothing.
TEST_F(Premiere, BuzonOcupadoOInutilizable) {
    struct Caso {
        std::string nombre;
        std::function<fs::path()> preparar;  // answers the file the error names (empty: none)
        std::string codigo;
    };
    // Declared outside the loop so that the lock taken in preparar is still held during the send;
    // it is released at the end of the round, before the mailbox is deleted.
    vion::plataforma::Bloqueo tomado;
    for (const Caso& c : std::vector<Caso>{
             {"tomado", [&] {
                  fs::create_directories(buzon);
                  // Another open of the lock holds it, as another process would.
                  tomado = vion::plataforma::bloquear_archivo(buzon / "pedido.json.lock");
                  return fs::path();
              }, "conector_ocupado"},
             {"carpeta_por_cerrojo", [&] {
                  fs::create_directories(buzon / "pedido.json.lock");
                  return buzon / "pedido.json.lock";
              }, "conector_inutilizable"},
             {"carpeta_por_pedido", [&] {
                  // The inner folder keeps pedido.json from being empty, so a plain remove cannot
                  // clear it out of the way.
                  fs::create_directories(buzon / "pedido.json" / "x");
                  return buzon / "pedido.json";
              }, "conector_inutilizable"},
             {"archivo_por_buzon", [&] {
                  escribir(buzon, "x");
                  return buzon;
              }, "conector_inutilizable"},
         }) {
        fs::remove_all(buzon);
        registros = 0;
        const fs::path nombrado = c.preparar();
        auto e = envio(10);
        // Bounds the wait for the mailbox lock. The wait for an answer stays at 10 s, so finishing
        // within the 5 s checked below shows that the send did not get as far as waiting for one.
        e.espera_buzon = 0.5;
        const auto t0 = std::chrono::steady_clock::now();
        try {
            vion::mando::_enviar_premiere(e);
            ADD_FAILURE() << c.nombre << ": sent";
        } catch (const vion::eventos::ErrorMotor& x) {
            EXPECT_EQ(x.codigo, c.codigo) << c.nombre;
            EXPECT_EQ(x.datos["carpeta"], Valor(buzon.string())) << c.nombre;
            if (!nombrado.empty()) {
                EXPECT_EQ(x.datos["archivo"], Valor(nombrado.string())) << c.nombre;
                const std::string m = utf8(vion::eventos::_mensaje(x.codigo, x.datos));
                EXPECT_NE(m.find(nombrado.string() + " no es un archivo"), std::string::npos) << m;
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << c.nombre;
        EXPECT_EQ(registros, 0) << c.nombre;
        // Asks for a regular file rather than mere existence, since one case puts a folder under
        // that very name.
        EXPECT_FALSE(fs::is_regular_file(buzon / "pedido.json")) << c.nombre;
        tomado.soltar();
        fs::remove_all(buzon);
    }
}

// A project name as long as crear accepts: the mailbox copy's name is bounded, the request keeps the whole name,
// and a relative mailbox setting still gives the request a full path.
TEST_F(Premiere, NombreLargoYBuzonRelativo) {
    // Each repeat is 14 characters but 16 bytes, and the loop stops at 18 repeats: 288 bytes, 252
    // characters.
    std::string largo;
    while (largo.size() < 279) largo += "Boda de Ñandú ";
    auto e = envio(0);
    e.nombre = largo;
    e.etiqueta = vion::mando::etiqueta_envio(largo, true);
    const fs::path antes = fs::current_path();
    // From here the relative "buzon" means the same folder as the fixture's buzon. The working
    // directory belongs to the whole process, so it is put back after the send.
    fs::current_path(dir);
    ::setenv("VION_CONECTOR_DIR", "buzon", 1);
    vion::mando::_enviar_premiere(e);
    fs::current_path(antes);
    EXPECT_EQ(lineas().back()["tipo"], Valor("resultado")) << utf8(lineas().back());
    const Valor pedido = json_leer(leer(buzon / "pedido.json"));
    EXPECT_EQ(pedido["nombre"], Valor(largo));
    const fs::path xml = pedido["xml"].como_texto();
    EXPECT_TRUE(xml.is_absolute()) << xml;
    EXPECT_EQ(xml.parent_path(), buzon);
    // size() counts bytes, which is the unit of the limit, not characters.
    EXPECT_LE(xml.filename().string().size(), vion::plataforma::NOMBRE_USUARIO_MAX);
    EXPECT_EQ(leer(xml), "<xmeml/>");
}

TEST(NombreAcotado, CortaPorCaracteresConUnaHuella) {
    namespace pl = vion::plataforma;
    EXPECT_EQ(pl::nombre_acotado("Corvelle · Boda", ".xml"), "Corvelle · Boda.xml");
    // With the four bytes of ".xml" this lands exactly on the limit and must come back unchanged;
    // one more letter, as in justo + "b" below, forces the cut.
    const std::string justo(pl::NOMBRE_USUARIO_MAX - 4, 'a');
    EXPECT_EQ(pl::nombre_acotado(justo, ".xml"), justo + ".xml");
    std::string enes;
    while (enes.size() < 400) enes += "ñ";  // two bytes each
    for (const std::string& t : {justo + "b", enes, enes + "x"}) {
        const std::string n = pl::nombre_acotado(t, ".xml");
        EXPECT_LE(n.size(), pl::NOMBRE_USUARIO_MAX) << t;
        // Replacing invalid sequences changes nothing in valid UTF-8, so equality shows that no
        // two-byte ñ was split.
        EXPECT_EQ(vion::plataforma::utf8_con_reemplazo(n), n) << "a character was cut in two";
        EXPECT_EQ(n.substr(n.size() - 4), ".xml");
    }
    // Two long labels that differ only past the cut name two files.
    EXPECT_NE(pl::nombre_acotado(enes, ".xml"), pl::nombre_acotado(enes + "x", ".xml"));
}

// A version 4 UUID written as 32 hex digits without dashes. The dashed groups have 8, 4, 4, 4 and
// 12 digits, so the version digit is at 8 + 4 = 12 and the variant digit at 12 + 4 = 16.
TEST(Pid, VersionCuatro) {
    const std::string a = vion::mando::nuevo_pid(), b = vion::mando::nuevo_pid();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(a[12], '4');
    // The variant's top two bits are 10, which leaves 8, 9, a or b as the digit.
    EXPECT_NE(std::string("89ab").find(a[16]), std::string::npos);
}

}  // namespace
