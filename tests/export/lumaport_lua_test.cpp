// The menu script: the request as a Lua literal, the script run by LuaJIT against a recording stand-in of
// Resolve's scripting interface, its installation, and the import marks read back from Resolve's preferences.
#include "export/lumaport_prueba.h"

#include <fcntl.h>
#include <cmath>
#include <sys/stat.h>

#include "core/plataforma.h"

namespace {

namespace fs = std::filesystem;
namespace lp = vion::lumaport;
using vion::herramientas::Valor;
using vion::herramientas::json_leer;

// Both tables of the test compare exact text, so spacing, key order and the form of each number
// are part of what is fixed: 25.0 keeps its decimal and 1e-06 its exponent.
TEST(LumaportLua, Literales) {
    struct Caso {
        Valor v;
        std::string lua;
    };
    // Control bytes and bytes that are not valid UTF-8 come out as three-digit decimal escapes, so
    // a digit that follows cannot be read as part of the escape: a tab gives \009 and a lone 0xE9
    // gives \233, while a well-formed "í" passes unchanged. A key stays bare only if it is a plain
    // ASCII identifier and not a Lua keyword; "end", "ñ" and "1a" need the bracketed form.
    for (const Caso& c : std::vector<Caso>{
             {json_leer(R"({"fps": "25", "df": false, "ancho": 1920})"), R"({ fps = "25", df = false, ancho = 1920 })"},
             {Valor(std::string("a\t\"b\\")), "\"a\\009\\\"b\\\\\""},
             {Valor("línea\nretorno\r\x1b\x7f"), "\"línea\\nretorno\\r\\027\x7f\""},
             {Valor(std::string("\xE9t\xC3", 3)), "\"\\233t\\195\""},
             {Valor(std::string("a\0b", 3)), "\"a\\000b\""},
             {Valor::lista(), "{  }"},
             {Valor::mapa(), "{  }"},
             {json_leer(R"({"a b": 1, "end": 2, "_x1": 3, "ñ": 4, "1a": 5})"),
              R"({ ["a b"] = 1, ["end"] = 2, _x1 = 3, ["ñ"] = 4, ["1a"] = 5 })"},
             {json_leer("[1, [2], -3, 25.0, 23.976, 1e-06, true]"), "{ 1, { 2 }, -3, 25.0, 23.976, 1e-06, true }"},
         })
        EXPECT_EQ(lp::_lua(c.v), c.lua);
    // A null value and a NaN have no literal and throw, also when nested inside a list, so no
    // half-usable script text is returned.
    EXPECT_THROW(lp::_lua(Valor()), std::invalid_argument);
    EXPECT_THROW(lp::_lua(Valor::lista({Valor(1), Valor(std::nan(""))})), std::invalid_argument);
}

TEST(LumaportLua, CabeceraDelScript) {
    const std::string s = lp::script_lua(json_leer(R"({"v": 1})"));
    // Everything before the request is compared whole, so a line added to or removed from the
    // header fails here.
    EXPECT_EQ(s.substr(0, s.find("local PEDIDO")),
              "-- Corvelle para DaVinci Resolve (conector v1).\n"
              "-- Importa el último corte que mandaste desde Corvelle, con sus carpetas. Corvelle reescribe este\n"
              "-- archivo en cada envío: no hace falta tocarlo.\n");
    // The two names fixed here come back in the recorded calls below: the first as the preference
    // key given to SetPrefs, the second as the key in SetThirdPartyMetadata.
    EXPECT_NE(s.find("local PEDIDO = { v = 1 }\n\nlocal LLAVE = \"Global.Corvelle.Importados\"\nlocal CLAVE = \"CorvellePedido\"\n"),
              std::string::npos);
}

// One recorded call: its name and decoded arguments.
struct Llamada {
    std::string nombre;
    std::vector<std::string> args;
};

// Turns each \xHH back into its byte and copies the rest as it is. It has to run after the line is
// split at the bars: "a\x7cb" then becomes the single argument "a|b" instead of two.
std::string decodificar(const std::string& s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The bound makes sure both hex digits exist before they are read; a cut-off escape at the
        // end of the text is copied literally.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            r.push_back(static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
            // Three here and one from the loop header skip the four characters of the escape.
            i += 3;
        } else {
            r.push_back(s[i]);
        }
    }
    return r;
}

// Each test builds a request with pedido, runs it through correr, which writes the script and
// scenario and parses the printed calls, and then picks calls by name with de to compare their
// arguments in order.
class Importador : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // The folder carries the name of the running test, so the script and scenario files of one
        // test do not overwrite those of another.
        dir = vion::fixtures::carpeta_temporal(std::string("lumaport.lua.") +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // A request of one folder "Videos" with one file and two sequences ("Ceremonia", the one to open, and "Baile").
    static Valor pedido(const std::string& fps = "25", bool df = false, const std::string& idioma = "es") {
        // The warning texts come from the same table the program uses, chosen by language, so the
        // tests on refusals check the real wording.
        const lp::Avisos& a = lp::avisos(idioma);
        return Valor::mapa({
            {"v", 1},
            {"id", "0123456789abcdef0123456789abcdef"},
            {"carpeta", "Boda"},
            {"abrir", "Ceremonia"},
            {"aviso", Valor::mapa({{"distinto", a.distinto}, {"fijar", a.fijar}, {"con_df", a.con_df},
                                   {"sin_df", a.sin_df}, {"coma", a.coma}})},
            {"fps", fps},
            {"df", df},
            {"ancho", 1920},
            {"alto", 1080},
            {"carpetas", json_leer(R"([{"nombre": "Videos", "archivos": [{"ruta": "/m/a.mov", "color": "Orange", "tc": "01:00:00:00"}],
                 "carpetas": [], "lineas": [{"nombre": "Ceremonia", "xml": "/p/01.xml"}, {"nombre": "Baile", "xml": "/p/02.xml"}]}])")},
        });
    }
    // Runs the script of `m` against the stand-in in the scenario `escenario` (a Lua table's fields).
    std::vector<Llamada> correr(const Valor& m, const std::string& escenario) {
        vion::herramientas::escribir_texto(dir / "Corvelle.lua", lp::script_lua(m));
        // The scenario is given as bare fields, such as "veces = 1", and becomes a Lua file that
        // returns a table of them.
        vion::prueba::escribir(dir / "escenario.lua", "return { " + escenario + " }\n");
        const auto r = vion::plataforma::ejecutar(
            {"luajit", std::string(VION_SOURCE_DIR) + "/tests/export/resolve_falso.lua", (dir / "escenario.lua").string(),
             (dir / "Corvelle.lua").string()},
            60.0);
        // An ASSERT cannot be used in a function that returns a value, so after a failed run the
        // parsing goes on with whatever was printed.
        EXPECT_TRUE(r.ok()) << r.errores;
        std::vector<Llamada> out;
        std::istringstream in(r.salida);
        for (std::string linea; std::getline(in, linea);) {
            Llamada l;
            std::size_t i = 0;
            bool primero = true;
            while (true) {
                // One line is one call, "name|arg|arg". The part after the last bar is stored
                // before the loop ends, so "A|b|" gives the name A with the arguments "b" and an
                // empty one.
                const std::size_t j = linea.find('|', i);
                const std::string parte = decodificar(linea.substr(i, j == std::string::npos ? std::string::npos : j - i));
                if (primero) l.nombre = parte; else l.args.push_back(parte);
                primero = false;
                if (j == std::string::npos) break;
                i = j + 1;
            }
            out.push_back(std::move(l));
        }
        return out;
    }
    static std::vector<std::string> de(const std::vector<Llamada>& ls, const std::string& nombre) {
        std::vector<std::string> r;
        for (const auto& l : ls)
            if (l.nombre == nombre) {
                std::string s;
                // The separator depends on the joined text so far, so an empty first argument
                // leaves no trace: "" and "x" join to "x", while "x" and "" join to "x | ".
                for (const auto& a : l.args) s += (s.empty() ? "" : " | ") + a;
                r.push_back(s);
            }
        return r;
    }
};

TEST_F(Importador, ElPedidoSeLeeIgualDentroDeResolve) {
    // Each name would break a careless literal in its own way: quotes, a trailing backslash, line
    // ends, a long-bracket close, or text that would end the string and run as code. The one with
    // a NUL needs its explicit length of 5, or it would stop after "n".
    for (const std::string& nombre : {std::string("a\"b"), std::string("c:\\x\\"), std::string("l\nf\rc"),
                                     std::string("n\0l\tt", 5), std::string("caf\xE9"), std::string("]]x[["),
                                     std::string("\"); os.exit(1) --"), std::string("Boda · 12/05")}) {
        Valor m = pedido();
        m.poner("carpeta", nombre);
        m["carpetas"][0].poner("nombre", nombre);
        m["carpetas"][0]["archivos"][0].poner("ruta", "/m/" + nombre);
        const auto ls = correr(m, "veces = 1");
        EXPECT_EQ(de(ls, "CreateProject"), std::vector<std::string>{nombre});
        // The first argument is the parent's path and the second the new name, so the outer folder
        // is made in the root and the inner one inside it.
        EXPECT_EQ(de(ls, "AddSubFolder"), (std::vector<std::string>{"/ | " + nombre, "/" + nombre + " | " + nombre}));
        EXPECT_EQ(de(ls, "ImportMedia"), std::vector<std::string>{"{1=/m/" + nombre + "}"});
    }
}

TEST_F(Importador, ProyectoVacioAjustesEnOrdenEImporta) {
    const auto ls = correr(pedido("29.97", true), R"(proyecto = { nombre = "P" }, marcas = "")");
    // Comparing the whole list fixes order and repeats: the rate goes first, and drop frame is set
    // right after it and once more after the resolution.
    EXPECT_EQ(de(ls, "SetSetting"), (std::vector<std::string>{
                                        "timelineFrameRate | 29.97", "timelineDropFrameTimecode | 1",
                                        "timelineResolutionWidth | 1920", "timelineResolutionHeight | 1080",
                                        "timelineDropFrameTimecode | 1"}));
    EXPECT_EQ(de(ls, "SetClipColor"), std::vector<std::string>{"/m/a.mov | Orange"});
    EXPECT_EQ(de(ls, "SetClipProperty"), std::vector<std::string>{"/m/a.mov | Start TC | 01:00:00:00"});
    // An ASSERT, because the next check indexes the first element.
    ASSERT_EQ(de(ls, "ImportTimelineFromFile").size(), 2u);
    EXPECT_EQ(de(ls, "ImportTimelineFromFile")[0],
              "/p/01.xml | {importSourceClips=false,sourceClipsFolders={1=/Boda,2=/Boda/Videos},timelineName=Ceremonia}");
    EXPECT_EQ(de(ls, "SetCurrentTimeline"), std::vector<std::string>{"<Ceremonia>"});
    // A mark is the request id, "@", the project's name and ";". The name is that of the open
    // project, P, not that of the request's folder, Boda.
    EXPECT_EQ(de(ls, "SetPrefs"),
              std::vector<std::string>{"Global.Corvelle.Importados | 0123456789abcdef0123456789abcdef@P;"});
    EXPECT_EQ(de(ls, "SetThirdPartyMetadata"),
              (std::vector<std::string>{"Ceremonia | {CorvellePedido=0123456789abcdef0123456789abcdef} | nil",
                                        "Baile | {CorvellePedido=0123456789abcdef0123456789abcdef} | nil"}));
}

TEST_F(Importador, NombresLibresYLaQueSeAbre) {
    // The project already holds a timeline "Ceremonia" and a root folder "Boda", so both get the
    // suffix v2. It has a timeline and its rate matches the request, so no setting is touched.
    const auto ls = correr(pedido(), R"(proyecto = { nombre = "P", ajustes = { timelineFrameRate = "25" },
        timelines = { { nombre = "Ceremonia" } } }, carpetas_raiz = { "Boda" }, importar_falla = 1)");
    EXPECT_EQ(de(ls, "AddSubFolder")[0], "/ | Boda v2");
    const auto imp = de(ls, "ImportTimelineFromFile");
    // Three calls: Ceremonia refused, Ceremonia again, then Baile.
    ASSERT_EQ(imp.size(), 3u);  // the first refused: once more with the name alone
    EXPECT_EQ(imp[1], "/p/01.xml | {timelineName=Ceremonia v2}");
    // The timeline to open is followed under its new name; the older "Ceremonia" of the project is
    // not the one selected.
    EXPECT_EQ(de(ls, "SetCurrentTimeline"), std::vector<std::string>{"<Ceremonia v2>"});
    EXPECT_TRUE(de(ls, "SetSetting").empty());
}

TEST_F(Importador, RechazoDeRateUnaSolaCarpetaDeAviso) {
    // The script runs twice, yet one warning folder is expected: the second run must not add
    // another with the same text.
    const auto ls = correr(pedido("23.976", false, "en"), R"(veces = 2, proyecto = { nombre = "P",
        ajustes = { timelineFrameRate = "25" }, timelines = { { nombre = "Otra", ajustes = { timelineFrameRate = "25" } } } })");
    EXPECT_EQ(de(ls, "AddSubFolder"),
              std::vector<std::string>{
                  "/ | Corvelle created nothing. Your project is at 25 and the cut at 23.976. Use a new project."});
    // A refused request imports nothing and leaves no mark, so the preference does not count it as
    // already imported.
    EXPECT_TRUE(de(ls, "ImportMedia").empty());
    EXPECT_TRUE(de(ls, "SetPrefs").empty());

    // An empty project that refuses the rate: the fijar text, nothing else.
    const auto ls2 = correr(pedido("23.976"), R"(proyecto = { nombre = "P", rechaza = { timelineFrameRate = true } })");
    // The Spanish text writes the rate with a decimal comma, 23,976, where the English one above
    // keeps the point.
    EXPECT_EQ(de(ls2, "AddSubFolder"),
              std::vector<std::string>{"/ | Corvelle no creó nada. No se pudo poner tu proyecto a 23,976. Usa un proyecto nuevo."});
    // A project at 29.97 whose drop frame cannot be read takes a 29.97 drop-frame request; one at 100 fps (read as
    // 16) is undetermined and stops nothing.
    EXPECT_FALSE(de(correr(pedido("29.97", true), R"(proyecto = { nombre = "P", ajustes = { timelineFrameRate = "29.97" },
        timelines = { { nombre = "T" } } })"), "ImportMedia").empty());
    EXPECT_FALSE(de(correr(pedido("25"), R"(proyecto = { nombre = "P", ajustes = { timelineFrameRate = "16" },
        timelines = { { nombre = "T" } } })"), "ImportMedia").empty());
}

TEST_F(Importador, SegundoClicNoImportaNada) {
    // Two clicks: the first imports and marks; the second stops at the preference, or, with no Fusion object,
    // at the marked timelines.
    for (const std::string& fusion : {std::string(), std::string("sin_fusion = true, ")}) {
        const auto ls = correr(pedido(), fusion + R"(veces = 2, proyecto = { nombre = "P" })");
        // The counts cover both clicks together. A second import would raise them to 2 media calls
        // and 4 timelines.
        EXPECT_EQ(de(ls, "ImportMedia").size(), 1u) << fusion;
        EXPECT_EQ(de(ls, "ImportTimelineFromFile").size(), 2u) << fusion;
    }
    // Marks are whole entries: "Bod" is not "Boda"; a project name with pattern characters is found.
    const std::string id = "0123456789abcdef0123456789abcdef";
    // The stored entry begins with the text of id@Bod, so a search without the closing ";" would
    // wrongly stop this import.
    EXPECT_EQ(de(correr(pedido(), "marcas = \"" + id + "@Boda;\", proyecto = { nombre = \"Bod\" }"), "ImportMedia").size(), 1u);
    // Parentheses are special in Lua patterns, so the name has to be matched as plain text to be
    // found.
    EXPECT_TRUE(de(correr(pedido(), "marcas = \"x@y;" + id + "@Boda (civil);\", proyecto = { nombre = \"Boda (civil)\" }"),
                   "ImportMedia")
                    .empty());
}

TEST_F(Importador, MarcasCortadasEnEntradasEnteras) {
    std::string viejas;
    // Entries of 44 or 45 bytes are added until the text reaches 4100, so the old marks alone
    // already exceed the limit of 4000.
    for (int i = 0; viejas.size() < 4100; ++i) viejas += "fedcba9876543210fedcba9876543210@Proyecto " + std::to_string(i) + ";";
    const auto ls = correr(pedido(), "marcas = \"" + viejas + "\", proyecto = { nombre = \"P\" }");
    ASSERT_EQ(de(ls, "SetPrefs").size(), 1u);
    const std::string puestas = de(ls, "SetPrefs")[0].substr(std::string("Global.Corvelle.Importados | ").size());
    EXPECT_LE(puestas.size(), 4000u);
    EXPECT_EQ(puestas.back(), ';');
    // The new mark goes first, so the cut falls on the far end of the old ones and cannot drop it.
    EXPECT_EQ(puestas.rfind("0123456789abcdef0123456789abcdef@P;", 0), 0u);
    // The new mark takes 35 bytes: 32 of id, then "@", "P" and ";". What follows must be an
    // unbroken start of the old list, and with the final ";" checked above no entry is left half
    // cut.
    EXPECT_EQ(viejas.rfind(puestas.substr(35), 0), 0u);
}

TEST_F(Importador, InstalarYMarcasImportadas) {
    ::setenv("VION_RESOLVE_SOPORTE", (dir / "soporte").c_str(), 1);
    const fs::path ruta = lp::instalar(pedido());
    EXPECT_EQ(ruta, dir / "soporte" / "Fusion" / "Scripts" / "Utility" / "Corvelle.lua");
    EXPECT_EQ(vion::prueba::leer(ruta), lp::script_lua(pedido()));
    // An old modification time makes a rewrite visible: it survives when the same request is
    // installed again and changes when the rate does.
    timespec antes[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, ruta.c_str(), antes, 0);
    lp::instalar(pedido());
    struct stat st {};
    ::stat(ruta.c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000);
    lp::instalar(pedido("24"));
    ::stat(ruta.c_str(), &st);
    EXPECT_NE(st.st_mtim.tv_sec, 1000);
    // An existing script that cannot be read as UTF-8 is replaced and does not stop the
    // installation.
    vion::prueba::escribir(ruta, "\xff\xfe no es UTF-8");
    lp::instalar(pedido());
    EXPECT_EQ(vion::prueba::leer(ruta), lp::script_lua(pedido()));

    // Marks: none without profiles or without the key; the newest profile's file only.
    EXPECT_EQ(lp::importados(), "");
    const fs::path perfiles = dir / "soporte" / "Fusion" / "Profiles";
    vion::prueba::escribir(perfiles / "Default" / "Fusion.prefs", "{ Global = { Otra = \"x\" } }");
    EXPECT_EQ(lp::importados(), "");
    vion::prueba::escribir(perfiles / "Viejo" / "Fusion.prefs", "Importados = \"viejo@P;\"");
    // The value sits on the line after its key, and holds a byte that is not UTF-8, which is read
    // back as the replacement character U+FFFD.
    vion::prueba::escribir(perfiles / "Nuevo" / "Fusion.prefs", "{ Corvelle = { Importados =\n \"id@Boda;x@\xE9;\" } }");
    // Explicit times decide which profile is newest, whatever order the files were written in.
    timespec viejo[2] = {{2000, 0}, {2000, 0}}, nuevo[2] = {{3000, 0}, {3000, 0}};
    ::utimensat(AT_FDCWD, (perfiles / "Default" / "Fusion.prefs").c_str(), viejo, 0);
    ::utimensat(AT_FDCWD, (perfiles / "Viejo" / "Fusion.prefs").c_str(), viejo, 0);
    ::utimensat(AT_FDCWD, (perfiles / "Nuevo" / "Fusion.prefs").c_str(), nuevo, 0);
    EXPECT_EQ(lp::importados(), "id@Boda;x@\xEF\xBF\xBD;");
    EXPECT_TRUE(lp::entre_marcas("id@Boda;x@y;", "x@y"));
    EXPECT_FALSE(lp::entre_marcas("id@Boda;", "id@Bod"));
    EXPECT_TRUE(lp::marca_empieza("a@P;id@Boda;", "id@"));
    // The prefix has to start an entry. Here "id@" appears only after "a@", inside one, so it does
    // not count.
    EXPECT_FALSE(lp::marca_empieza("a@id@;", "id@"));
    ::unsetenv("VION_RESOLVE_SOPORTE");
}

}  // namespace
