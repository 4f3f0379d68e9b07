// The build command: the builder's argument list, the quick-rebuild rule and the curve stages it leaves out, then
// real engine processes on copies of an analysed project: a full build, a quick one, the interface language kept,
// the export failure and the empty cut (an error that says why), the early exit of the builder, and a pause in the
// builder.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "export/revisor_xmeml.h"
#include "fixtures/fixtures.h"
#include "mando/mando.h"
#include "mando/mando/interno.h"
#include "plan/proyecto_cutlist.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

using vion::fixtures::Entorno;

// The value of an optional setting for Entorno: null unsets it.
const char* o_nulo(const std::optional<std::string>& v) { return v ? v->c_str() : nullptr; }

using vion::prueba::eventos_de;

std::vector<Valor> de_tipo(const std::vector<Valor>& evs, const std::string& tipo) {
    std::vector<Valor> r;
    for (const Valor& e : evs)
        if (e.obtener("tipo") == Valor(tipo)) r.push_back(e);
    return r;
}

bool con_aviso(const std::vector<Valor>& evs, const std::string& codigo) {
    for (const Valor& e : de_tipo(evs, "aviso"))
        if (e.obtener("codigo") == Valor(codigo)) return true;
    return false;
}

Valor leer(const fs::path& f) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(f)); }

// The path a file URL of the timeline names.
std::string ruta_de_url(const std::string& url) {
    if (url.rfind("file://", 0) != 0) return "";
    std::string r;
    for (std::size_t i = 7; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size()) {
            r.push_back(static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            r.push_back(url[i]);
        }
    }
    return r;
}

}  // namespace

TEST(VionArmar, LineaDelArmadorYRapidoValido) {
    const std::string estilo = vion::mando::_estilo();
    EXPECT_EQ(fs::path(estilo).filename(), "mi-estilo.txt");
    struct Caso {
        Valor p;
        bool rapido;
        std::vector<std::string> mas;  // after "--interfaz X"
        std::string secuencia = "1920x1080", interfaz = "es";
    };
    const std::vector<Caso> casos = {
        {Valor::mapa(), false, {}},
        {Valor::mapa({{"secuencia", "auto"}, {"interfaz", "en"}, {"escalar", true}, {"audio_camara", true}}),
         true,
         {"--escalar", "--audio-camara", "--rapido"},
         "auto",
         "en"},
        {Valor::mapa({{"transcribir", false}, {"discursos", true}}), false, {"--no-speech"}},
        {Valor::mapa({{"discursos", false}}), false, {"--no-speech"}},
        {Valor::mapa({{"transcribir", true}, {"escalar", false}, {"audio_camara", false}}), false, {}},
    };
    for (const auto& c : casos) {
        std::vector<std::string> esperado = {"cutlist", "/p", "--style", estilo, "--sequence", c.secuencia,
                                             "--interfaz", c.interfaz};
        esperado.insert(esperado.end(), c.mas.begin(), c.mas.end());
        EXPECT_EQ(vion::mando::_argv_armar("/p", c.p, c.rapido), esperado);
    }
    // A quick rebuild only when asked for and the last build completed.
    struct CasoRapido {
        Valor armado_ok;
        bool pedido, valido;
    };
    for (const auto& c : std::vector<CasoRapido>{{Valor(true), true, true},
                                                 {Valor(true), false, false},
                                                 {Valor(false), true, false},
                                                 {Valor(), true, false}}) {
        Valor p = Valor::mapa();
        if (!c.armado_ok.es_nulo()) p.poner("armado_ok", c.armado_ok);
        EXPECT_EQ(vion::mando::_rapido_valido(p, c.pedido), c.valido) << p.obtener("armado_ok").verdad();
    }
}

namespace {

class ArmarProyecto : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        base = vion::fixtures::carpeta_temporal(std::string("vion_armar.") + info->name());
        // The build registers its project in the user's cross-project index: a private one.
        datos.emplace("XDG_DATA_HOME", (base / "datos").c_str());
        p = &vion::pruebas::proyecto_cutlist();
        dir = base / "proyecto";
        fs::copy(p->proyecto, dir, fs::copy_options::recursive);
        for (const char* f : {"timeline.xml", "edit_plan.json", "mesa.json", ".vion.lock"}) fs::remove_all(dir / f);
    }

    // One engine run of `armar`; its events and exit code.
    struct Corrida {
        int codigo;
        std::string salida;
        std::vector<Valor> evs;
    };
    Corrida armar(std::vector<std::string> mas = {}) const {
        std::vector<std::string> a = {"armar", "--proyecto", dir.string()};
        a.insert(a.end(), mas.begin(), mas.end());
        vion::prueba::Motor m(a);
        Corrida c;
        c.codigo = m.terminar();
        c.salida = m.leido;
        c.evs = eventos_de(m.leido);
        return c;
    }
    Valor registro() const { return leer(dir / "proyecto.json"); }
    // Keeps only the named files in the copy's analysis.
    void solo(const std::vector<std::string>& archivos, const fs::path& en = {}) const {
        const Valor fa = p->analisis();
        Valor r = Valor::mapa();
        for (const auto& a : archivos)
            if (fa.contiene(a)) r.poner(a, fa[a]);
        vion::herramientas::escribir_json((en.empty() ? dir : en) / "footage_analysis.json", r);
    }
    // Without the files no curve can be measured for (cut short, gone from disk): every curve is stored.
    void solo_medibles() const { solo_medibles_en(dir); }
    void solo_medibles_en(const fs::path& en) const {
        solo({p->limpia, (p->medios / "CamA" / "A002.mp4").string(), p->movida, p->foto, p->corte,
              (p->medios / "CamB" / "B002.mp4").string(), p->gente, p->habla},
             en);
    }

    const vion::pruebas::ProyectoCutlist* p = nullptr;
    fs::path base, dir;
    std::optional<Entorno> datos;
};

TEST_F(ArmarProyecto, EtapasDeCurvasQueSeSaltean) {
    using V = std::vector<std::string>;
    const std::string d = dir.string();
    const Valor hecho = Valor::mapa({{"armado_ok", true}});
    const Valor nuevo = Valor::mapa();
    solo_medibles();
    EXPECT_EQ(vion::mando::_sin_armar(d, nuevo, false), (V{"curvas", "gente"}));
    EXPECT_EQ(vion::mando::_sin_armar(d, hecho, true), (V{"curvas", "gente"}));
    {
        Entorno sin_curvas("VION_ARMADO_CURVAS", "0");
        EXPECT_EQ(vion::mando::_sin_armar(d, nuevo, false), (V{"curvas", "gente"}));
    }
    // Analysed before the builds used curves (or a file the curves could not measure): what is missing is measured
    // first, people too unless the analysis measures them.
    for (const char* f : {"curvas.npz", "curvas"}) fs::remove_all(dir / f);
    struct Caso {
        std::optional<std::string> armado_curvas, personas;
        Valor p;
        bool rapido;
        V sin;
    };
    const std::vector<Caso> casos = {
        {std::nullopt, std::nullopt, nuevo, false, {}},
        {"1", "1", nuevo, true, {}},  // asked for quick, never built: a full build
        {std::nullopt, "0", nuevo, false, {"gente"}},
        {std::nullopt, std::nullopt, hecho, true, {"curvas", "gente"}},
        {"0", std::nullopt, nuevo, false, {"curvas", "gente"}},
        {"0", "0", hecho, false, {"curvas", "gente"}},
    };
    for (const auto& c : casos) {
        Entorno a("VION_ARMADO_CURVAS", o_nulo(c.armado_curvas));
        Entorno b("VION_PERSONAS_ANALISIS", o_nulo(c.personas));
        EXPECT_EQ(vion::mando::_sin_armar(d, c.p, c.rapido), c.sin)
            << c.armado_curvas.value_or("-") << " " << c.personas.value_or("-") << " " << c.rapido;
    }
    // Deciding fails (an analysis record that does not read): both are left out, the build goes on.
    std::ofstream(dir / "footage_analysis.json") << "{roto";
    EXPECT_EQ(vion::mando::_sin_armar(d, nuevo, false), (V{"curvas", "gente"}));
}

TEST_F(ArmarProyecto, CompletoLuegoRapidoConElIdiomaGuardado) {
    solo_medibles();
    // Asked for quick before any completed build: said so, and built in full.
    const Corrida c = armar({"--rapido", "--interfaz", "en"});
    ASSERT_EQ(c.codigo, 0) << c.salida;
    EXPECT_TRUE(con_aviso(c.evs, "armado_completo")) << c.salida;
    const auto res = de_tipo(c.evs, "resultado");
    ASSERT_EQ(res.size(), 1u) << c.salida;
    EXPECT_EQ(res[0].obtener("xml"), Valor((dir / "timeline.xml").string()));
    const Valor plan = leer(dir / "edit_plan.json");
    ASSERT_GT(plan.obtener("timeline").tamano(), 0u);
    EXPECT_EQ(res[0].obtener("planos"), Valor(static_cast<std::int64_t>(plan.obtener("timeline").tamano())));
    // One clip event per file of the table, in its order, with its state.
    const Valor archivos = leer(dir / "mesa.json").obtener("archivos");
    const auto clips = de_tipo(c.evs, "clip");
    ASSERT_EQ(clips.size(), archivos.tamano());
    ASSERT_GT(clips.size(), 0u);
    std::set<std::string> estados;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        EXPECT_EQ(clips[i].obtener("a"), Valor(static_cast<std::int64_t>(i)));
        EXPECT_EQ(clips[i].obtener("estado"), archivos.elementos()[i].obtener("estado"));
        estados.insert(clips[i].obtener("estado").texto_o(""));
    }
    EXPECT_EQ(estados, std::set<std::string>{"listo"});
    EXPECT_EQ(de_tipo(c.evs, "fin").back().obtener("estado"), Valor("ok"));
    Valor r = registro();
    EXPECT_EQ(r.obtener("armado_ok"), Valor(true));
    EXPECT_EQ(r.obtener("interfaz"), Valor("en"));
    EXPECT_EQ(r.obtener("trabajo").obtener("rapido"), Valor(true));  // as asked, not as accepted

    // The timeline as Premiere takes it, every media path one of the event's files.
    const fs::path xml = dir / "timeline.xml";
    const auto fallas = vion::prueba::fallas_del_documento(xml);
    for (const auto& f : fallas) ADD_FAILURE() << f;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(xml.c_str()));
    const Valor fa = p->analisis();
    int urls = 0;
    for (const pugi::xpath_node& n : doc.select_nodes("//pathurl")) {
        const std::string ruta = ruta_de_url(n.node().text().get());
        EXPECT_TRUE(fa.contiene(ruta) && fs::is_regular_file(ruta)) << n.node().text().get();
        ++urls;
    }
    EXPECT_GT(urls, 0);

    // Now a quick rebuild is accepted: no curve stage, no notice, and the language kept without the option. It
    // outlives a hang-up of the terminal that started it.
    fs::remove(xml);
    Corrida q;
    {
        vion::prueba::Motor m({"armar", "--proyecto", dir.string(), "--rapido"});
        ASSERT_TRUE(m.esperar("\"tipo\": \"etapas\"")) << m.leido;
        ::kill(m.pid, SIGHUP);
        q.codigo = m.terminar();
        q.salida = m.leido;
        q.evs = eventos_de(m.leido);
    }
    ASSERT_EQ(q.codigo, 0) << q.salida;
    EXPECT_FALSE(con_aviso(q.evs, "armado_completo")) << q.salida;
    const auto etapas = de_tipo(q.evs, "etapas");
    ASSERT_EQ(etapas.size(), 1u);
    for (const Valor& e : etapas[0].obtener("lista").elementos()) {
        EXPECT_NE(e.obtener("id"), Valor("curvas"));
        EXPECT_NE(e.obtener("id"), Valor("gente"));
    }
    r = registro();
    EXPECT_EQ(r.obtener("trabajo").obtener("rapido"), Valor(true));
    EXPECT_EQ(r.obtener("trabajo").obtener("estado"), Valor("ok"));
    EXPECT_EQ(r.obtener("interfaz"), Valor("en"));
    EXPECT_EQ(r.obtener("armado_ok"), Valor(true));
    EXPECT_NE(vion::plataforma::leer_texto(xml).find("<name>Sequences</name>"), std::string::npos);
}

TEST_F(ArmarProyecto, FallosDelArmadorDejanElArmadoSinMarcar) {
    // An earlier completed build: a failure must take the mark away, so no quick rebuild trusts it.
    vion::proyecto::anotar(dir.string(), Valor::mapa({{"armado_ok", true}}));
    // A folder where timeline.xml goes: the export fails, as that file's damage.
    fs::create_directory(dir / "timeline.xml");
    Corrida c = armar();
    EXPECT_EQ(c.codigo, 1) << c.salida;
    auto errores = de_tipo(c.evs, "error");
    ASSERT_EQ(errores.size(), 1u) << c.salida;
    EXPECT_EQ(errores[0].obtener("codigo"), Valor("proyecto_danado"));
    EXPECT_EQ(errores[0].obtener("archivo"), Valor("timeline.xml"));
    EXPECT_TRUE(de_tipo(c.evs, "resultado").empty());
    EXPECT_EQ(de_tipo(c.evs, "fin").back().obtener("estado"), Valor("error"));
    EXPECT_EQ(registro().obtener("armado_ok"), Valor(false));
    EXPECT_EQ(registro().obtener("trabajo").obtener("estado"), Valor("error"));
    fs::remove(dir / "timeline.xml");

    // No analysis: the command asks for one, and the mark stays off.
    fs::remove(dir / "footage_analysis.json");
    c = armar();
    EXPECT_EQ(c.codigo, 1) << c.salida;
    errores = de_tipo(c.evs, "error");
    ASSERT_EQ(errores.size(), 1u) << c.salida;
    EXPECT_EQ(errores[0].obtener("codigo"), Valor("sin_analisis"));
    EXPECT_EQ(registro().obtener("armado_ok"), Valor(false));
}

TEST_F(ArmarProyecto, CorteSinPlanosLoDiceYQuitaElTimelineAnterior) {
    // Only files nothing can be cut from; an older cut's timeline stands in the folder.
    solo({p->truncado, p->borrado});
    std::ofstream(dir / "timeline.xml") << "<xmeml/>\n";
    const Corrida c = armar();
    // No shot is no success: the build says why, and leaves no timeline to send.
    EXPECT_EQ(c.codigo, 1) << c.salida;
    const auto errores = de_tipo(c.evs, "error");
    ASSERT_EQ(errores.size(), 1u) << c.salida;
    EXPECT_EQ(errores[0].obtener("codigo"), Valor("corte_vacio"));
    EXPECT_EQ(errores[0]["mensaje"]["en"], Valor("No clip could be used, not even its best stretch: the edit has no shots."));
    EXPECT_TRUE(de_tipo(c.evs, "resultado").empty());
    EXPECT_FALSE(fs::exists(dir / "timeline.xml"));
    // The build itself completed: a quick rebuild may stand on it.
    EXPECT_EQ(registro().obtener("armado_ok"), Valor(true));
}

// A pause while the builder measures: what it measured is on disk, the people views are gone, the job paused.
TEST_F(ArmarProyecto, PausaEnElArmador) {
    struct Caso {
        const char* nombre;
        std::optional<std::string> armado_curvas;
        const char* etapa;        // the pause comes once this stage starts
        bool sin_curvas;          // the copy's curves removed: the build measures them first
        const char* guardado;     // a file the pause must leave written
    };
    // From the curves: the missing curves are measured with their people views, and the pause comes while people
    // are looked for in them. The exact path reads the video for every window and looks for people in it.
    const std::vector<Caso> casos = {
        {"curvas", std::nullopt, "gente", true, "curvas.npz"},
        {"exacto", "0", "personas", false, "window_profiles.json"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The pause is sent once the stage's event is read; on a loaded machine the builder can finish the stage and
        // the build before the line reaches it (the build is then complete and marked so). Such a late pause says
        // nothing of the pause in the builder: the case is run again, a few times at most.
        bool a_tiempo = false;
        for (int intento = 0; intento < 4 && !a_tiempo; ++intento) {
            const fs::path d = base / (std::string(c.nombre) + "-" + std::to_string(intento));
            fs::copy(dir, d, fs::copy_options::recursive);
            solo_medibles_en(d);
            if (c.sin_curvas)
                for (const char* f : {"curvas.npz", "curvas"}) fs::remove_all(d / f);
            for (const char* f : {"window_profiles.json", "person_boxes.json"}) fs::remove(d / f);
            Entorno armado("VION_ARMADO_CURVAS", o_nulo(c.armado_curvas));
            const fs::path tmp = base / (std::string("tmp-") + c.nombre + "-" + std::to_string(intento));
            fs::create_directories(tmp);
            Entorno temporal("TMPDIR", tmp.c_str());
            vion::prueba::Motor m({"armar", "--proyecto", d.string()});
            ASSERT_TRUE(m.esperar(std::string("\"tipo\": \"etapa\", \"id\": \"") + c.etapa + "\"", 120)) << m.leido;
            m.escribir("pausar\n");
            EXPECT_EQ(m.terminar(), 0) << m.leido;
            const Valor r = leer(d / "proyecto.json");
            if (r.obtener("armado_ok") == Valor(true)) continue;
            a_tiempo = true;
            const auto evs = eventos_de(m.leido);
            EXPECT_TRUE(de_tipo(evs, "resultado").empty()) << m.leido;
            EXPECT_EQ(de_tipo(evs, "fin").back().obtener("estado"), Valor("pausado"));
            EXPECT_EQ(r.obtener("armado_ok"), Valor(false));
            EXPECT_EQ(r.obtener("trabajo").obtener("estado"), Valor("pausado"));
            EXPECT_TRUE(fs::is_regular_file(d / c.guardado)) << c.guardado;
            EXPECT_FALSE(fs::exists(d / ".vion.lock"));
            for (const auto& e : fs::directory_iterator(tmp))
                EXPECT_NE(e.path().filename().string().rfind("vion-personas-", 0), 0u) << e.path();
        }
        EXPECT_TRUE(a_tiempo) << "every pause reached the builder after the build";
    }
}

}  // namespace
