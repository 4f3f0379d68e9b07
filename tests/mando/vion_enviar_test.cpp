// The send command through the engine program: its refusals (each before anything is written), the other editor,
// the Premiere mailbox with a stand-in plug-in answering from its own process, the cut sent as the build wrote it,
// the added pieces alone, and the Resolve hand-off with a stand-in Resolve.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>
#include <sstream>

#include "core/plataforma.h"
#include "mando/envio_prueba.h"
#include "mando/vion_motor.h"

namespace {

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::herramientas::json_leer;
using vion::prueba::escribir;
using vion::prueba::leer;

struct Corrida {
    int codigo = -1;
    std::vector<Valor> eventos;
    std::string salida;
    const Valor* de_tipo(const std::string& tipo) const {
        for (const Valor& e : eventos)
            if (e.obtener("tipo") == Valor(tipo)) return &e;
        return nullptr;
    }
};

Corrida vion(std::vector<std::string> args) {
    args.insert(args.begin(), VION_BUILD_DIR "/vion");
    const auto r = vion::plataforma::ejecutar(args, 120.0);
    Corrida c;
    c.codigo = r.codigo;
    c.salida = r.salida;
    std::istringstream in(r.salida);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) c.eventos.push_back(json_leer(l));
    return c;
}

std::string utf8(const Valor& v) {
    vion::herramientas::OpcionesJson o;
    o.ensure_ascii = false;
    return vion::herramientas::json_texto(v, o);
}

// Every file under `d` with its bytes, run logs left out (every command writes its own).
std::map<std::string, std::string> contenido(const fs::path& d) {
    std::map<std::string, std::string> r;
    if (!fs::exists(d)) return r;
    for (const auto& e : fs::recursive_directory_iterator(d)) {
        const std::string rel = fs::relative(e.path(), d).string();
        if (rel.rfind("registros", 0) == 0 || !e.is_regular_file()) continue;
        r[rel] = leer(e.path());
    }
    return r;
}

class Enviar : public ::testing::Test {
protected:
    vion::prueba::ProyectoEnvio pr;
    vion::prueba::Entorno entorno;
    fs::path base, soporte;
    void SetUp() override { preparar(""); }
    void preparar(const std::string& caso) {
        pr = vion::prueba::proyecto_envio(std::string("mando.vion_enviar.") +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + caso);
        base = pr.raiz / "pedidos";
        soporte = pr.raiz / "soporte";
        entorno.poner("VION_CONECTOR_DIR", pr.buzon().string());
        entorno.poner("HOME", pr.raiz.string());
        entorno.poner("VION_RESOLVE_DIR", base.string());
        entorno.poner("VION_RESOLVE_SOPORTE", soporte.string());
        entorno.poner("VION_RESOLVE_ABIERTO", "0");
        escribir(pr.raiz / "resolve", "#!/bin/sh\nexit 0\n");
        fs::permissions(pr.raiz / "resolve", fs::perms::owner_all);
        entorno.poner("VION_RESOLVE_APP", (pr.raiz / "resolve").string());
    }
    std::vector<std::string> enviar(const std::vector<std::string>& mas) const {
        std::vector<std::string> a = {"enviar", "--proyecto", pr.d.string()};
        a.insert(a.end(), mas.begin(), mas.end());
        return a;
    }
    std::string xml(const std::string& archivo) const { return (pr.d / archivo).string(); }
};

TEST_F(Enviar, NegativasAntesDeEscribir) {
    struct Caso {
        std::string nombre;
        std::function<void(const vion::prueba::ProyectoEnvio&)> preparar;
        std::vector<std::string> args;
        int codigo;
        std::string error;
    };
    const auto sin_corte = [](const vion::prueba::ProyectoEnvio& p) { fs::remove(p.d / "timeline.xml"); };
    const auto nada = [](const vion::prueba::ProyectoEnvio&) {};
    for (const Caso& c : std::vector<Caso>{
             {"opcion_antes_que_el_corte", sin_corte, {"--secuencias", "seleccionados,"}, 1, "secuencias_invalidas"},
             {"fps_antes_que_el_corte", sin_corte, {"--fps", "29,97"}, 1, "fps_invalido"},
             {"otro_sin_corte", sin_corte, {"--editor", "otro"}, 1, "sin_corte"},
             {"espera_no_numerica", nada, {"--espera", "abc"}, 2, ""},
             {"plan_a_medias",
              [](const vion::prueba::ProyectoEnvio& p) { escribir(p.d / "edit_plan.json", "{\"run\": 3, \"timeline\": [{"); },
              {},
              1,
              "sin_corte"},
             {"tamano_ilegible",
              [](const vion::prueba::ProyectoEnvio& p) {
                  Valor r = p.leer_json("proyecto.json");
                  r.poner("secuencia", "1280x720x2");
                  p.json("proyecto.json", r);
              },
              {},
              1,
              "interno"},
             {"mis_cambios_sin_nada", [](const vion::prueba::ProyectoEnvio& p) { fs::remove(p.d / "rescates.json"); },
              {"--secuencias", "cambios"},
              1,
              "sin_cambios"},
             {"resolve_no_instalado", [this](const vion::prueba::ProyectoEnvio&) { entorno.poner("VION_RESOLVE_APP", ""); },
              {"--editor", "resolve"},
              1,
              "resolve_no_instalado"},
         }) {
        preparar("." + c.nombre);
        c.preparar(pr);
        const auto antes = contenido(pr.d);
        const Corrida r = vion(enviar(c.args));
        EXPECT_EQ(r.codigo, c.codigo) << c.nombre << "\n" << r.salida;
        if (!c.error.empty()) {
            ASSERT_NE(r.de_tipo("error"), nullptr) << c.nombre << "\n" << r.salida;
            EXPECT_EQ(r.de_tipo("error")->obtener("codigo"), Valor(c.error)) << c.nombre;
        }
        EXPECT_EQ(r.de_tipo("resultado"), nullptr) << c.nombre;
        EXPECT_EQ(contenido(pr.d), antes) << c.nombre;
        EXPECT_FALSE(fs::exists(pr.buzon())) << c.nombre;
        EXPECT_FALSE(fs::exists(base)) << c.nombre;
    }
}

TEST_F(Enviar, OtroEditorSoloNombraElCorte) {
    const auto antes = contenido(pr.d);
    const Corrida r = vion(enviar({"--editor", "otro", "--secuencias", "completa"}));
    EXPECT_EQ(r.codigo, 0) << r.salida;
    ASSERT_NE(r.de_tipo("resultado"), nullptr) << r.salida;
    EXPECT_EQ(utf8(*r.de_tipo("resultado")), "{\"v\": 1, \"tipo\": \"resultado\", \"xml\": \"" + xml("timeline.xml") +
                                                 "\", \"editor\": \"otro\", \"importado\": false}");
    EXPECT_EQ(contenido(pr.d), antes);
    EXPECT_FALSE(fs::exists(pr.buzon()));
}

// The send timeline into the mailbox, answered by a stand-in plug-in in its own process, scenario by scenario.
// The preview answers the sequences of the send's timeline and writes nothing, even for a Resolve not installed.
TEST_F(Enviar, PrevistoSinEscribir) {
    entorno.poner("VION_RESOLVE_APP", "");
    const auto antes = contenido(pr.d);
    const Corrida r = vion(enviar({"--previsto", "--editor", "resolve", "--secuencias", "rechazados,seleccionados"}));
    EXPECT_EQ(r.codigo, 0) << r.salida;
    ASSERT_NE(r.de_tipo("resultado"), nullptr) << r.salida;
    const Valor previstas = r.de_tipo("resultado")->obtener("previstas");
    std::vector<std::string> nombres;
    for (const Valor& s : previstas.elementos()) {
        nombres.push_back(s.obtener("nombre").texto_o("") + " " + s.obtener("eleccion").texto_o(""));
        EXPECT_GT(s.obtener("segundos").numero_o(0.0), 0.0) << utf8(s);
    }
    EXPECT_EQ(nombres, (std::vector<std::string>{"Seleccionados 03 seleccionados", "Rechazados 03 rechazados",
                                                 "Sin usar 03 rechazados"}));
    EXPECT_EQ(contenido(pr.d), antes);
    EXPECT_FALSE(fs::exists(pr.buzon()));
    EXPECT_FALSE(fs::exists(base));
}

TEST_F(Enviar, ConectorDePremiere) {
    struct Caso {
        std::string escenario;  // "nadie": no plug-in runs
        double espera;
        bool importado, registrado, aviso;
        std::string extra;  // the result's keys after `secuencias`
    };
    const fs::path copia = pr.buzon() / "Corvelle · Boda 12-05- tarde.xml";
    std::size_t envios = 0;
    for (const Caso& c : std::vector<Caso>{
             {"ok", 20, true, true, false, R"("secuencia": "Seleccionados 03")"},
             {"ok_sin_secuencia", 20, true, true, false, R"("secuencia": null)"},
             {"rechazo_vacio", 20, false, false, false, R"("detalle": "rechazado")"},
             {"rechazo", 20, false, false, false, R"("detalle": "No hay un proyecto abierto en Premiere")"},
             {"otro_id", 1, false, true, true, ""},
             {"lista", 1, false, true, true, ""},
             {"mitades", 20, true, true, false, R"("secuencia": null)"},
             {"nadie", 0, false, true, true, ""},
         }) {
        fs::remove_all(pr.buzon());
        std::optional<vion::plataforma::Proceso> conector;
        if (c.escenario != "nadie") conector = vion::plataforma::iniciar({VION_BUILD_DIR "/tests/conector", c.escenario});
        std::ostringstream espera;
        espera << c.espera;
        const Corrida r = vion(enviar({"--espera", espera.str()}));
        if (conector) {
            EXPECT_EQ(conector->esperar(30), 0) << c.escenario;
        }
        EXPECT_EQ(r.codigo, 0) << c.escenario << "\n" << r.salida;
        ASSERT_NE(r.de_tipo("resultado"), nullptr) << c.escenario << "\n" << r.salida;
        EXPECT_EQ(utf8(*r.de_tipo("resultado")),
                  "{\"v\": 1, \"tipo\": \"resultado\", \"xml\": \"" + xml("timeline_envio.xml") +
                      "\", \"editor\": \"premiere\", \"importado\": " + (c.importado ? "true" : "false") +
                      ", \"secuencias\": [\"Seleccionados 03\", \"Rechazados 03\", \"Sin usar 03\"]" + (c.extra.empty() ? "" : ", " + c.extra) +
                      "}")
            << c.escenario;
        const Valor* aviso = r.de_tipo("advertencia");
        EXPECT_EQ(aviso != nullptr, c.aviso) << c.escenario;
        if (aviso) {
            EXPECT_EQ(aviso->obtener("codigo"), Valor("premiere_cerrado"));
            EXPECT_NE(utf8(*aviso).find("Premiere no funciona en Linux: tu corte quedó en el XML"), std::string::npos)
                << utf8(*aviso);
            // What must travel with the XML, in both languages: the footage and the microphones' copies.
            for (const char* parte : {"junto con las carpetas del material y la carpeta soundbench/ del proyecto",
                                      "together with the footage folders and the project's soundbench/ folder"})
                EXPECT_NE(utf8(*aviso).find(parte), std::string::npos) << utf8(*aviso);
        }
        // The copy under the send label is the send's own timeline, and the request names it.
        EXPECT_EQ(leer(copia), leer(xml("timeline_envio.xml"))) << c.escenario;
        const Valor pedido = json_leer(leer(pr.buzon() / "pedido.json"));
        EXPECT_EQ(pedido["xml"], Valor(copia.string()));
        EXPECT_EQ(pedido["nombre"], Valor(pr.nombre));
        EXPECT_EQ(pedido["secuencia"], Valor("Seleccionados 03"));
        EXPECT_TRUE(std::regex_match(pedido["id"].como_texto(), std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")));

        if (c.registrado) ++envios;
        const Valor registro = fs::exists(pr.d / "envios.json") ? pr.leer_json("envios.json") : Valor::lista();
        ASSERT_EQ(registro.tamano(), envios) << c.escenario;
        if (c.registrado) {
            const Valor& e = registro.elementos().back();
            EXPECT_EQ(e.claves(), (std::vector<std::string>{"run", "ts", "rescates", "pedido", "al_cuadro"}));
            // The sent timeline lays no microphone: it plays no frame-aligned copy a later build must keep.
            EXPECT_EQ(e["al_cuadro"], Valor::lista());
            EXPECT_EQ(e["pedido"], pedido["id"]);
            EXPECT_EQ(e["run"], Valor(3));
            // Only the rescue set "dentro" is in the cut.
            EXPECT_EQ(utf8(e["rescates"]), "[[\"" + pr.a1 + "\", 0.0, 2.0]]");
            EXPECT_TRUE(std::regex_match(e["ts"].como_texto(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
        }
    }
}

// No plan beside the build's timeline and nothing asked: that file goes as it is, named by the run's default
// sequence, its sequences read from it.
TEST_F(Enviar, SinPlanElCorteTalCual) {
    fs::remove(pr.d / "edit_plan.json");
    escribir(pr.d / "timeline.xml", vion::prueba::xml_de_corte(1));
    const Corrida r = vion(enviar({"--espera", "0"}));
    ASSERT_EQ(r.codigo, 0) << r.salida;
    const Valor res = *r.de_tipo("resultado");
    EXPECT_EQ(res["xml"], Valor(xml("timeline.xml")));
    EXPECT_EQ(utf8(res["secuencias"]), R"(["Seleccionados 01", "Rechazados 01"])");
    EXPECT_FALSE(fs::exists(pr.d / "timeline_envio.xml"));
    EXPECT_EQ(leer(pr.buzon() / "Corvelle · Boda 12-05- tarde.xml"), vion::prueba::xml_de_corte(1));
    EXPECT_EQ(json_leer(leer(pr.buzon() / "pedido.json"))["secuencia"], Valor("Seleccionados 01"));
    EXPECT_EQ(pr.leer_json("envios.json")[0]["run"], Valor(1));
}

// The added pieces alone: the first send (its record unreadable, so nothing counts as sent) carries the rescued
// shot; the next one finds nothing new and touches neither the mailbox nor the record.
TEST_F(Enviar, SoloSumados) {
    escribir(pr.d / "envios.json", "[{\"run\": 2, ");
    Corrida r = vion(enviar({"--solo-sumados", "--espera", "0"}));
    ASSERT_EQ(r.codigo, 0) << r.salida;
    Valor res = *r.de_tipo("resultado");
    EXPECT_EQ(res["xml"], Valor(xml("timeline_sumados.xml")));
    EXPECT_EQ(utf8(res["secuencias"]), R"(["Sumados 03"])");
    EXPECT_EQ(leer(pr.buzon() / "Corvelle · Boda 12-05- tarde · sumados.xml"), leer(xml("timeline_sumados.xml")));
    EXPECT_EQ(json_leer(leer(pr.buzon() / "pedido.json"))["secuencia"], Valor("Sumados 03"));
    EXPECT_EQ(pr.leer_json("envios.json").tamano(), 1u);
    bool apartado = false;
    for (const auto& e : fs::directory_iterator(pr.d))
        apartado = apartado || (e.path().filename().string().rfind("envios.json.ilegible-", 0) == 0 &&
                                leer(e.path()) == "[{\"run\": 2, ");
    EXPECT_TRUE(apartado);

    const auto buzon = contenido(pr.buzon());
    const auto proyecto = contenido(pr.d);
    r = vion(enviar({"--solo-sumados", "--espera", "0"}));
    ASSERT_EQ(r.codigo, 0) << r.salida;
    EXPECT_EQ(utf8(*r.de_tipo("resultado")), "{\"v\": 1, \"tipo\": \"resultado\", \"xml\": \"" + xml("timeline.xml") +
                                                 "\", \"editor\": \"premiere\", \"importado\": false, \"detalle\": "
                                                 "\"nada_nuevo\"}");
    EXPECT_EQ(contenido(pr.buzon()), buzon);
    EXPECT_EQ(contenido(pr.d), proyecto);
}

TEST_F(Enviar, AResolve) {
    const Corrida r = vion(enviar({"--editor", "resolve", "--secuencias", "seleccionados", "--fps", "25"}));
    ASSERT_EQ(r.codigo, 0) << r.salida;
    const Valor res = *r.de_tipo("resultado");
    EXPECT_EQ(res["xml"], Valor(xml("timeline_envio.xml")));
    EXPECT_EQ(res["editor"], Valor("resolve"));
    EXPECT_EQ(res["espera"], Valor("menu"));
    EXPECT_EQ(res["abierto"], Valor(false));
    EXPECT_EQ(utf8(res["secuencias"]), R"(["Seleccionados 03"])");
    const Valor registro = pr.leer_json("envios.json");
    ASSERT_EQ(registro.tamano(), 1u);
    const std::string pid = registro[0]["pedido"].como_texto();
    EXPECT_TRUE(fs::is_directory(base / pid));
    EXPECT_EQ(json_leer(leer(base / "pedido.json"))["nombre"], Valor("Corvelle · Boda 12-05- tarde"));
    EXPECT_TRUE(fs::exists(soporte / "Fusion" / "Scripts" / "Utility" / "Corvelle.lua"));
    EXPECT_FALSE(fs::exists(pr.buzon()));
}

// The names the editor gets are in the language the application shows now, even when the cut was built in the
// other one: the preview names them so without writing anything, the send names them so and records the language.
TEST_F(Enviar, EnElIdiomaDeLaAplicacion) {
    const auto antes = contenido(pr.d);
    const Corrida v = vion(enviar({"--previsto", "--editor", "resolve", "--secuencias", "seleccionados", "--interfaz", "en"}));
    ASSERT_EQ(v.codigo, 0) << v.salida;
    EXPECT_EQ(v.de_tipo("resultado")->obtener("previstas")[0]["nombre"], Valor("Selects 03"));
    EXPECT_EQ(contenido(pr.d), antes);
    const Corrida r = vion(enviar({"--editor", "resolve", "--secuencias", "seleccionados,rechazados", "--interfaz", "en"}));
    ASSERT_EQ(r.codigo, 0) << r.salida;
    EXPECT_EQ(utf8(r.de_tipo("resultado")->obtener("secuencias")), R"(["Selects 03", "Rejected 03", "Unused 03"])");
    EXPECT_EQ(pr.leer_json("proyecto.json")["interfaz"], Valor("en"));
    // The unused pieces carry their reasons in that language too, and the project bin is the project's.
    const std::string x = leer(pr.d / "timeline_envio.xml");
    EXPECT_EQ(x.find("Sin usar"), std::string::npos);
    EXPECT_NE(x.find("<name>" + pr.leer_json("proyecto.json")["nombre"].como_texto()), std::string::npos);
}

// The footage folder moved away (a drive unplugged, mounted elsewhere) and the cut sent all the same (the page's
// "Export anyway"): it goes, and says which camera's footage it went without, on the channel and in the log, with what
// the editor gets of it (offline clips, its pieces out of the cut not in the rejected sequences); the status names the
// folder. With the folder back the send goes out whole, without a word.
TEST_F(Enviar, SinElMaterialSeEnviaDiciendolo) {
    const fs::path cam = pr.raiz / "Cam A", movida = pr.raiz / "Cam A movida";
    fs::rename(cam, movida);
    const std::string aviso_en = "Sent without the footage of camera “Cam A”: its folder " + cam.string() +
                                 " is missing. In the editor its clips show as offline, and its pieces left out of the "
                                 "edit are not in “Rejected” or “Unused”.";
    for (const char* editor : {"premiere", "resolve"}) {
        const Corrida r = vion(enviar({"--editor", editor, "--espera", "0"}));
        ASSERT_EQ(r.codigo, 0) << r.salida;
        ASSERT_NE(r.de_tipo("aviso"), nullptr) << r.salida;
        const Valor& a = *r.de_tipo("aviso");
        EXPECT_EQ(a["codigo"], Valor("envio_sin_material"));
        EXPECT_EQ(a["camara"], Valor("Cam A"));
        EXPECT_EQ(a["carpetas"], Valor::lista({cam.string()}));
        EXPECT_EQ(a["mensaje"]["en"], Valor(aviso_en));
        EXPECT_NE(r.de_tipo("resultado"), nullptr);
    }
    std::string log;
    for (const auto& e : fs::directory_iterator(pr.d / "registros"))
        if (e.path().string().ends_with("-enviar.log")) log += leer(e.path());
    EXPECT_NE(log.find("  [Envío] Se envió sin el material de la cámara «Cam A»"), std::string::npos) << log;
    const Corrida estado = vion({"estado", "--proyecto", pr.d.string()});
    ASSERT_NE(estado.de_tipo("resultado"), nullptr) << estado.salida;
    EXPECT_EQ((*estado.de_tipo("resultado"))["carpetas_faltantes"], Valor::lista({cam.string()}));
    EXPECT_EQ((*estado.de_tipo("resultado"))["camaras"][0]["esta"], Valor(false));
    EXPECT_EQ((*estado.de_tipo("resultado"))["camaras"][1]["esta"], Valor(true));

    fs::rename(movida, cam);
    const Corrida r = vion(enviar({"--espera", "0"}));
    ASSERT_EQ(r.codigo, 0) << r.salida;
    EXPECT_EQ(r.de_tipo("aviso"), nullptr) << r.salida;
    EXPECT_EQ(utf8(r.de_tipo("resultado")->obtener("secuencias")), R"(["Seleccionados 03", "Rechazados 03", "Sin usar 03"])");
    EXPECT_FALSE((*vion({"estado", "--proyecto", pr.d.string()}).de_tipo("resultado")).contiene("carpetas_faltantes"));
}

// Two projects sent to Premiere at the same moment, again and again: the mailbox holds the request of one of them,
// which tells that it took the other's place; the other one never counts as sent (its record holds no send, or it
// says that its cut did not reach Premiere). Whatever order the two engines run in.
// A send stopped while it waits for Premiere: cancelled (SIGTERM, as the page cancels), its request leaves the
// mailbox and the project stays unsent; killed, the request stays for the plug-in and the send is recorded, so the
// project never says unsent of a cut the editor will import.
TEST_F(Enviar, CanceladoOMatadoEnLaEspera) {
    for (const bool matar : {false, true}) {
        SCOPED_TRACE(matar ? "matado" : "cancelado");
        fs::remove_all(pr.buzon());
        fs::remove(pr.d / "envios.json");
        vion::prueba::Motor m(enviar({"--espera", "60"}));
        // The request in the mailbox and the send on record: it waits from then on.
        const auto esperando = [&] { return fs::exists(pr.buzon() / "pedido.json") && fs::exists(pr.d / "envios.json"); };
        for (int i = 0; i < 400 && !esperando(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(esperando());
        const Valor pedido = json_leer(leer(pr.buzon() / "pedido.json"));
        ASSERT_TRUE(m.esperar("\"tipo\": \"inicio\""));
        ::kill(m.pid, matar ? SIGKILL : SIGTERM);
        const int codigo = m.terminar();
        const Valor envios = fs::exists(pr.d / "envios.json") ? pr.leer_json("envios.json") : Valor::lista();
        if (matar) {
            EXPECT_EQ(codigo, -SIGKILL);
            EXPECT_EQ(json_leer(leer(pr.buzon() / "pedido.json")), pedido);
            ASSERT_EQ(envios.tamano(), 1u);
            EXPECT_EQ(envios[0]["pedido"], pedido["id"]);
        } else {
            EXPECT_EQ(m.ultimo()["estado"], Valor("cancelado")) << m.leido;
            EXPECT_FALSE(fs::exists(pr.buzon() / "pedido.json"));
            EXPECT_FALSE(fs::exists(pedido["xml"].como_texto()));
            EXPECT_EQ(envios.tamano(), 0u);
        }
    }
}

TEST_F(Enviar, DosProyectosALaVezEnUnBuzon) {
    vion::prueba::ProyectoEnvio otro = vion::prueba::proyecto_envio(
        std::string("mando.vion_enviar.DosProyectosALaVezEnUnBuzon.otro"));
    Valor registro = otro.leer_json("proyecto.json");
    registro.poner("nombre", "Otra boda");
    otro.json("proyecto.json", registro);
    const std::string real_a = fs::canonical(pr.d).string(), real_b = fs::canonical(otro.d).string();
    for (int vuelta = 0; vuelta < 8; ++vuelta) {
        SCOPED_TRACE(vuelta);
        fs::remove_all(pr.buzon());
        for (const auto* p : {&pr, &otro}) fs::remove(p->d / "envios.json");
        Corrida a, b;
        std::thread hilo([&] { b = vion({"enviar", "--proyecto", otro.d.string(), "--espera", "0"}); });
        a = vion(enviar({"--espera", "0"}));
        hilo.join();
        const Valor pedido = json_leer(leer(pr.buzon() / "pedido.json"));
        const bool gana_a = pedido["proyecto"] == Valor(real_a);
        ASSERT_TRUE(gana_a || pedido["proyecto"] == Valor(real_b)) << utf8(pedido);
        const Corrida& gana = gana_a ? a : b;
        const Corrida& pierde = gana_a ? b : a;
        const fs::path d_gana = gana_a ? pr.d : otro.d, d_pierde = gana_a ? otro.d : pr.d;
        ASSERT_EQ(gana.codigo, 0) << gana.salida;
        EXPECT_EQ(gana.de_tipo("resultado")->obtener("reemplazado"), Valor(gana_a ? "Otra boda" : pr.nombre)) << gana.salida;
        EXPECT_EQ(json_leer(leer(d_gana / "envios.json")).tamano(), 1u);
        const Valor envios = fs::exists(d_pierde / "envios.json") ? json_leer(leer(d_pierde / "envios.json")) : Valor::lista();
        EXPECT_EQ(envios.tamano(), 0u) << pierde.salida;
        if (pierde.codigo != 0) {
            ASSERT_NE(pierde.de_tipo("error"), nullptr) << pierde.salida;
            EXPECT_EQ(pierde.de_tipo("error")->obtener("codigo"), Valor("envio_reemplazado")) << pierde.salida;
            EXPECT_EQ(pierde.de_tipo("error")->obtener("proyecto"), Valor(gana_a ? pr.nombre : "Otra boda"));
        }
    }
}

}  // namespace
