// Per-sequence documents, camera folders and the request, on hand-written documents of the send's form.
#include "export/lumaport_prueba.h"

#include "core/plataforma.h"
#include "fixtures/en_json.h"

namespace {

namespace fs = std::filesystem;
namespace lp = vion::lumaport;
using vion::herramientas::Valor;
using vion::herramientas::json_leer;
using vion::herramientas::json_texto;
using vion::prueba::def_archivo;
using vion::prueba::Doc;
using vion::prueba::SOLO_AUDIO;
using vion::prueba::VIDEO_1080;

// The ntsc flag marks the 1000/1001 family of rates, so rate(30, true) stands for 29.97 and
// rate(30) for exactly 30.
std::string rate(int tb, bool ntsc = false) {
    return "<rate><timebase>" + std::to_string(tb) + "</timebase><ntsc>" + (ntsc ? "TRUE" : "FALSE") + "</ntsc></rate>";
}

// 1280 differs from the 1920 that paquete falls back to, so a width found in a result can be
// traced to the sequence's own format.
const std::string FORMATO =
    "<format><samplecharacteristics><width>1280</width><height>720</height></samplecharacteristics></format>";

// The line breaks, the indents and the four spaces after the closing tag are part of the fixture,
// because a test checks that this whitespace survives. r and extra sit between name and media; an
// empty r leaves a line holding only two spaces.
std::string secuencia(const std::string& nombre, const std::string& cuerpo, const std::string& r = rate(25),
                      const std::string& extra = "") {
    return "<sequence>\n  <name>" + nombre + "</name>\n  " + r + extra + "\n  <media>" + cuerpo +
           "</media>\n</sequence>\n    ";
}

// Every item covers frames 0 to 10, so items are told apart by id alone. archivo is raw XML: a
// full definition, a bare reference by id, or a file with no id at all.
std::string clipitem(const std::string& id, const std::string& archivo) {
    return "<clipitem id=\"" + id + "\"><name>" + id + "</name><in>0</in><out>10</out><start>0</start><end>10</end>" +
           archivo + "</clipitem>";
}

std::string bin(const std::string& nombre, const std::string& hijos) {
    return "<bin><name>" + nombre + "</name><children>" + hijos + "</children></bin>";
}

// archivos may hold several file elements in one clipitem, such as a reference followed by a
// definition. An empty label leaves the labels element out instead of writing an empty one.
std::string clip(const std::string& id, const std::string& archivos, const std::string& label = "") {
    return "<clip id=\"" + id + "\"><name>" + id + "</name>" +
           (label.empty() ? "" : "<labels><label2>" + label + "</label2></labels>") +
           "<media><video><track><clipitem id=\"m" + id + "\"><name>x</name>" + archivos +
           "</clipitem></track></video></media></clip>";
}

// What is passed here sits at the project's top level. Sequences and clips that should reach the
// request have to be wrapped in a bin first, because paquete leaves loose ones out.
std::string xmeml(const std::string& hijos) {
    return "<xmeml version=\"5\">\n<project><name>p</name><children>" + hijos + "</children></project>\n</xmeml>\n";
}

// Four sequences cover the cases of _sola: picture with a rate (A), sound only (B), a timecode
// already present (C) and no rate (D). The last argument asks for the drop-frame timecode; the one
// before it is the format given to a sequence that has no video.
TEST(LumaportSola, TimecodeDeDropFrameYVideoParaSoloAudio) {
    const std::string con_video = "<video>" + FORMATO + "<track/></video><audio><track/></audio>";
    Doc d(xmeml(bin("S", secuencia("A", con_video) + secuencia("B", "<audio><track/></audio>") +
                             secuencia("C", con_video, rate(30, true), "<timecode><string>01:00:00;00</string></timecode>") +
                             secuencia("D", con_video, ""))));
    auto seq = [&](const char* n) { return d.sel((std::string("//sequence[name='") + n + "']").c_str()); };
    const lp::Nodo formato = lp::xml::en(seq("A"), "media/video/format");
    const std::map<std::string, lp::Nodo> defs;
    // Compared again at the end: _sola must leave the send's document as it was, since further
    // sequences are still to be taken from it.
    const std::string antes = d.texto();

    // The position counts as well as the presence: the timecode has to stand directly before
    // media. Its timebase follows the sequence's rate, while the text keeps the semicolon and DF
    // even at 25 frames per second.
    Doc a(lp::_sola(seq("A"), defs, formato, true));
    EXPECT_STREQ(a.sel("/xmeml/sequence/timecode").next_sibling().name(), "media");
    EXPECT_EQ(a.txt("/xmeml/sequence/timecode/rate/timebase"), "25");
    EXPECT_EQ(a.txt("/xmeml/sequence/timecode/string"), "00:00:00;00");
    EXPECT_EQ(a.txt("/xmeml/sequence/timecode/frame"), "0");
    EXPECT_EQ(a.txt("/xmeml/sequence/timecode/displayformat"), "DF");
    EXPECT_EQ(Doc(lp::_sola(seq("A"), defs, formato, false)).cuantos("//timecode"), 0u);
    // C brings its own timecode, so the count stays at 1 instead of becoming 2. D has no rate to
    // take a timebase from, so it gets no timecode although one is asked for.
    EXPECT_EQ(Doc(lp::_sola(seq("C"), defs, formato, true)).cuantos("//timecode"), 1u);
    EXPECT_EQ(Doc(lp::_sola(seq("D"), defs, formato, true)).cuantos("//timecode"), 0u);

    // A sound-only sequence gets a video element ahead of its audio, with the format passed in and
    // a single empty track. When the format is a null node there is nothing to copy, and the
    // sequence stays without video.
    Doc b(lp::_sola(seq("B"), defs, formato, false));
    EXPECT_STREQ(b.sel("/xmeml/sequence/media").first_child().name(), "video");
    EXPECT_EQ(b.txt("/xmeml/sequence/media/video/format/samplecharacteristics/width"), "1280");
    EXPECT_EQ(b.cuantos("/xmeml/sequence/media/video/track"), 1u);
    EXPECT_EQ(b.cuantos("/xmeml/sequence/media/video/track/*"), 0u);
    EXPECT_EQ(Doc(lp::_sola(seq("B"), defs, lp::Nodo(), false)).cuantos("//video"), 0u);

    // The document's form, with the sequence's own whitespace and its tail kept.
    const std::string texto = lp::_sola(seq("D"), defs, formato, false);
    // The three header lines take 39, 17 and 20 characters with their newlines, hence 76.
    EXPECT_EQ(texto.substr(0, 76), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">\n");
    EXPECT_NE(texto.find("<sequence>\n  <name>D</name>\n  \n  <media>"), std::string::npos) << texto;
    // The four spaces are the tail that secuencia writes after its closing tag; the newline behind
    // them comes from the document around it.
    const std::string fin = "</sequence>\n    \n</xmeml>\n";
    EXPECT_EQ(texto.substr(texto.size() - fin.size()), fin);
    EXPECT_EQ(d.texto(), antes);
}

TEST(LumaportSola, DefinicionEnLaPrimeraMencion) {
    const std::string def_a = def_archivo("a", "/m/a%20b.mov", 100, 25, false, VIDEO_1080);
    const std::string def_b = def_archivo("b", "/m/b.mov", 100, 25, false, VIDEO_1080);
    const std::string ya = "<file id=\"b\"><name>propia</name></file>";
    // Items 1 to 3 share a, 4 carries its own b and 5 refers to b, 6 and 7 name an id that is
    // defined nowhere, 8 has no id and 9 an empty one. The definitions of a and b stand in master
    // clips outside the sequence, so the single document has to bring in what it needs.
    const std::string pistas = "<video><track>" + clipitem("1", "<file id=\"a\"/>") + clipitem("2", "<file id=\"a\"/>") +
                               clipitem("3", "<file id=\"a\"/>") + clipitem("4", ya) + clipitem("5", "<file id=\"b\"/>") +
                               clipitem("6", "<file id=\"x\"/>") + clipitem("7", "<file id=\"x\"/>") +
                               clipitem("8", "<file/>") + clipitem("9", "<file id=\"\"/>") + "</track></video>";
    Doc d(xmeml(bin("Videos", clip("ca", def_a) + clip("cb", def_b) + secuencia("S", pistas))));
    const auto defs = lp::definiciones(d.raiz());
    const std::string antes = d.texto();
    // The second pass uses the same defs and must give the same result. The ids already met are
    // counted anew in each call, and a definition is copied, not moved out of the send.
    for (int vez = 0; vez < 2; ++vez) {
        Doc s(lp::_sola(d.sel("//sequence"), defs, lp::Nodo(), false));
        // The percent escape passes through as %20 and is not escaped again to %2520.
        EXPECT_EQ(s.txt("//clipitem[@id='1']/file/pathurl"), "file://localhost/m/a%20b.mov");
        EXPECT_EQ(s.cuantos("//clipitem[@id='2']/file/*"), 0u);
        EXPECT_EQ(s.cuantos("//clipitem[@id='3']/file/*"), 0u);
        // The item's own content is kept although a master clip defines b too.
        EXPECT_EQ(s.txt("//clipitem[@id='4']/file/name"), "propia");
        EXPECT_EQ(s.cuantos("//clipitem[@id='5']/file/*"), 0u);  // b was already met, with children
        // An id without a definition leaves a bare reference and is not an error; the same goes
        // for an absent or empty id.
        EXPECT_EQ(s.cuantos("//clipitem[@id='6']/file/*") + s.cuantos("//clipitem[@id='7']/file/*"), 0u);
        EXPECT_EQ(s.cuantos("//clipitem[@id='8']/file/*") + s.cuantos("//clipitem[@id='9']/file/*"), 0u);
    }
    EXPECT_EQ(d.texto(), antes);
}

// Results are compared as JSON text, so the order of these four keys is part of what is checked.
Valor carpeta(const std::string& nombre, Valor archivos, Valor carpetas = Valor::lista(), Valor lineas = Valor::lista()) {
    return Valor::mapa({{"nombre", nombre}, {"archivos", archivos}, {"carpetas", carpetas}, {"lineas", lineas}});
}

// _repartir looks for a child with the same name as its parent, the catch-all, and moves its files
// to the sibling whose first file has the same camera.
TEST(LumaportRepartir, VideosSueltosASuCamara) {
    // /zz, /sin and /b0 are absent from this map. A file to be moved then counts as having an
    // empty camera, so /sin goes to the folder led by /v1. A folder led by an absent file is no
    // target, so Cam B, led by /b0, does not receive /b1.
    const std::map<std::string, std::string> camara = {
        {"/a1", "A"}, {"/a2", "A"}, {"/a3", "A"}, {"/b1", "B"}, {"/v1", ""}, {"/e1", ""}};
    auto lista = [](const std::string& json) { return json_leer(json); };
    // An empty esperado means that the tree must come out exactly as it went in.
    struct Caso {
        std::string nombre;
        Valor raiz;
        std::string esperado;
    };
    const Valor sin_camara = carpeta("Videos", lista(R"([])"),
                                     Valor::lista({carpeta("Otra", lista(R"([{"ruta": "/a1"}])"))}));
    std::vector<Caso> casos;
    // A moves to the end of A's folder with that folder's first colour and its own tc; B and the unknown stay.
    casos.push_back({"mueve", carpeta("Videos", lista("[]"), Valor::lista({
        carpeta("Videos", lista(R"([{"ruta": "/a3", "tc": "01:00:00:00"}, {"ruta": "/b1"}, {"ruta": "/zz"}])")),
        carpeta("Cam A", lista(R"([{"ruta": "/a1", "color": "Blue"}, {"ruta": "/a2"}])"))})),
        R"({"nombre": "Videos", "archivos": [], "carpetas": [{"nombre": "Videos", "archivos": [{"ruta": "/b1"}, {"ruta": "/zz"}], "carpetas": [], "lineas": []}, {"nombre": "Cam A", "archivos": [{"ruta": "/a1", "color": "Blue"}, {"ruta": "/a2"}, {"ruta": "/a3", "color": "Blue", "tc": "01:00:00:00"}], "carpetas": [], "lineas": []}], "lineas": []})"});
    // Every file moves: the catch-all folder goes; two folders of one camera: the later one receives; a folder
    // whose first file has an empty camera id takes the files without one.
    casos.push_back({"todos", carpeta("Videos", lista("[]"), Valor::lista({
        carpeta("Videos", lista(R"([{"ruta": "/a3"}, {"ruta": "/e1"}, {"ruta": "/sin"}])")),
        carpeta("A1", lista(R"([{"ruta": "/a1"}])")), carpeta("A2", lista(R"([{"ruta": "/a2"}])")),
        carpeta("Vacia", lista(R"([{"ruta": "/v1", "color": ""}])"))})),
        R"({"nombre": "Videos", "archivos": [], "carpetas": [{"nombre": "A1", "archivos": [{"ruta": "/a1"}], "carpetas": [], "lineas": []}, {"nombre": "A2", "archivos": [{"ruta": "/a2"}, {"ruta": "/a3"}], "carpetas": [], "lineas": []}, {"nombre": "Vacia", "archivos": [{"ruta": "/v1", "color": ""}, {"ruta": "/e1"}, {"ruta": "/sin"}], "carpetas": [], "lineas": []}], "lineas": []})"});
    // A sibling whose first file is not in the map never receives; the catch-all folder is never its own target.
    casos.push_back({"sin_destino", carpeta("Videos", lista("[]"), Valor::lista({
        carpeta("Videos", lista(R"([{"ruta": "/a1"}, {"ruta": "/a2"}])")),
        carpeta("X", lista(R"([{"ruta": "/zz"}, {"ruta": "/a3"}])"))})), ""});
    // The child bearing the parent's name has sequences: nothing changes.
    casos.push_back({"con_lineas", carpeta("Videos", lista("[]"), Valor::lista({
        carpeta("Videos", lista(R"([{"ruta": "/a3"}])"), Valor::lista(), lista(R"([{"nombre": "S", "xml": "/x"}])")),
        carpeta("Cam A", lista(R"([{"ruta": "/a1"}])"))})), ""});
    // Nested: the deeper catch-all is handled first.
    casos.push_back({"anidada", carpeta("R", lista("[]"), Valor::lista({
        carpeta("R", lista(R"([{"ruta": "/b1"}])")),
        carpeta("Cam B", lista(R"([{"ruta": "/b0"}])")),
        carpeta("Videos", lista("[]"), Valor::lista({carpeta("Videos", lista(R"([{"ruta": "/a2"}])")),
                                                     carpeta("Cam A", lista(R"([{"ruta": "/a1"}])"))}))})),
        R"({"nombre": "R", "archivos": [], "carpetas": [{"nombre": "R", "archivos": [{"ruta": "/b1"}], "carpetas": [], "lineas": []}, {"nombre": "Cam B", "archivos": [{"ruta": "/b0"}], "carpetas": [], "lineas": []}, {"nombre": "Videos", "archivos": [], "carpetas": [{"nombre": "Cam A", "archivos": [{"ruta": "/a1"}, {"ruta": "/a2"}], "carpetas": [], "lineas": []}], "lineas": []}], "lineas": []})"});
    for (Caso& c : casos) {
        // Taken as text before the call, because _repartir changes the tree in place.
        const std::string antes = json_texto(c.raiz);
        lp::_repartir(c.raiz, camara);
        EXPECT_EQ(json_texto(c.raiz), c.esperado.empty() ? antes : c.esperado) << c.nombre;
    }
    Valor v = sin_camara.profunda();
    lp::_repartir(v, {});
    EXPECT_EQ(json_texto(v), json_texto(sin_camara));
}

// Runs paquete on hand-written sends whose media do not have to exist. Each test has a folder
// named after it, with timeline.xml, an optional footage_analysis.json beside it and the numbered
// documents in pedido.
class Paquete : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = vion::fixtures::carpeta_temporal(std::string("lumaport.paquete.") +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ::setenv("VION_FFMPEG_DIR", "/nonexistent", 1);  // nothing is probed: every probe is empty
        ::setenv("PATH", "/nonexistent", 1);
    }
    // The environment is shared by the whole process, so later tests that start ffmpeg depend on
    // PATH being put back.
    void TearDown() override { ::setenv("PATH", camino.c_str(), 1); ::unsetenv("VION_FFMPEG_DIR"); }
    // Initialised while gtest constructs the fixture, before SetUp replaces PATH, so this holds
    // the real value.
    std::string camino = std::getenv("PATH");
    // Can be called several times in one test. timeline.xml is replaced each time, but a document
    // in pedido with a number the new send does not reach stays from the call before.
    Valor hacer(const std::string& texto, const std::string& abrir = "X", const std::string& idioma = "es") {
        vion::prueba::escribir(dir / "timeline.xml", texto);
        return lp::paquete(dir / "timeline.xml", dir / "pedido", "0123456789abcdef0123456789abcdef", "Corvelle · Boda",
                           abrir, idioma);
    }
};

TEST_F(Paquete, ArbolLineasYArchivos) {
    const std::string da = def_archivo("a", "/m/a.mov", 100, 25, false, VIDEO_1080);
    const std::string da2 = def_archivo("a2", "/m/z.mov", 100, 25, false, VIDEO_1080);
    const std::string db = def_archivo("b", "/m/b.mov", 100, 25, false, VIDEO_1080);
    const std::string dc = def_archivo("c", "/m/c.wav", 100, 25, false, SOLO_AUDIO);
    const std::string seq_video = "<video>" + FORMATO + "<track>" + clipitem("i", "<file id=\"a\"/>") + "</track></video>";
    // Files are told apart by decoded path, not by id: a3 at /m/%61.mov is /m/a.mov again, already
    // listed under Bin1, so k4 adds nothing and its label has no effect. k2 refers to a as well,
    // which leaves only b in Sub.
    const Valor m = hacer(xmeml(
        bin("Bin1", clip("k1", da, "Purple") + secuencia("X", seq_video) +
                        bin("Sub", clip("k2", "<file id=\"a\"/>" + db, "purple") + clip("k4", def_archivo("a3", "/m/%61.mov", 100, 25, false, VIDEO_1080), "Rose"))) +
        bin("Bin2", clip("k3", dc) + secuencia("", seq_video)) + secuencia("Z", seq_video) + clip("suelto", da2)));
    // The label Purple becomes Orange, while lower-case purple matches nothing and b gets no color
    // key. The sequence without a name is called Corvelle 02, with the number of its document.
    EXPECT_EQ(json_texto(m["carpetas"]),
              R"([{"nombre": "Bin1", "archivos": [{"ruta": "/m/a.mov", "color": "Orange"}], "carpetas": [{"nombre": "Sub", "archivos": [{"ruta": "/m/b.mov"}], "carpetas": [], "lineas": []}], "lineas": [{"nombre": "X", "xml": ")" +
                  vion::fixtures::en_json((dir / "pedido" / "01.xml").string()) +
                  R"("}]}, {"nombre": "Bin2", "archivos": [{"ruta": "/m/c.wav"}], "carpetas": [], "lineas": [{"nombre": "Corvelle 02", "xml": ")" +
                  vion::fixtures::en_json((dir / "pedido" / "02.xml").string()) + R"("}]}])");
    EXPECT_TRUE(fs::exists(dir / "pedido" / "01.xml"));
    EXPECT_TRUE(fs::exists(dir / "pedido" / "02.xml"));
    EXPECT_FALSE(fs::exists(dir / "pedido" / "03.xml"));  // Z stands outside every bin
    EXPECT_EQ(json_texto(m["aviso"]), json_texto(Valor::mapa({{"distinto", lp::AVISOS[0].avisos.distinto},
                                                              {"fijar", lp::AVISOS[0].avisos.fijar},
                                                              {"con_df", " con drop frame"},
                                                              {"sin_df", " sin drop frame"},
                                                              {"coma", ","}})));
    // This checks the order of the keys too, not just which ones are present.
    std::vector<std::string> claves = m.claves();
    EXPECT_EQ(claves, (std::vector<std::string>{"v", "id", "carpeta", "abrir", "aviso", "fps", "df", "ancho", "alto",
                                                 "carpetas"}));
    EXPECT_EQ(m["ancho"], Valor(1280));
    EXPECT_EQ(m["alto"], Valor(720));
    EXPECT_EQ(m["fps"], Valor("25"));
    EXPECT_EQ(m["df"], Valor(false));
}

TEST_F(Paquete, RateTamanoYDropFrame) {
    struct Caso {
        std::string rate;
        const char* fps;
    };
    // fps is text, so its digits count: with ntsc, 30 × 1000/1001 gives 29.97, 50 gives 49.950
    // with its final zero and 24 gives 23.976. The flag is read in upper or lower case, and a
    // sequence without a rate falls back to 25.
    for (const Caso& c : std::vector<Caso>{{rate(30, true), "29.97"},
                                           {"<rate><timebase>30</timebase><ntsc>true</ntsc></rate>", "29.97"},
                                           {rate(30), "30"},
                                           {rate(50, true), "49.950"},
                                           {rate(24, true), "23.976"},
                                           {"", "25"}}) {
        const Valor m = hacer(xmeml(bin("B", secuencia("X", "<audio/>", c.rate))));
        EXPECT_EQ(m["fps"], Valor(c.fps)) << c.rate;
    }
    // Two sequences named as the one to open: rate and size from the later; drop frame from the first-choice
    // sequence's first file with a timecode; an empty width keeps 1920.
    const std::string tc_df = "<timecode><string>01:00:00;00</string><frame>107892</frame><displayformat>DF</displayformat></timecode>";
    // One hour at 30 nominal frames is 3600 × 30 = 108000. Drop frame skips two numbers in 54 of
    // the 60 minutes, 108 in all, which gives the 107892 above.
    const std::string tc_ndf = "<timecode><string>01:00:00:00</string><frame>108000</frame><displayformat>NDF</displayformat></timecode>";
    const std::string da = def_archivo("a", "/m/a.mov", 100, 30, true, VIDEO_1080, tc_df);
    const std::string db = def_archivo("b", "/m/b.mov", 100, 30, true, VIDEO_1080, tc_ndf);
    const std::string tam = "<video><format><samplecharacteristics><width></width><height>1920</height></samplecharacteristics></format><track>";
    // Item 1 refers to an id without a definition, so the search has to go past it to a, which is
    // DF. The NDF file b comes too late to matter.
    const std::string s1 = "<video>" + FORMATO + "<track>" + clipitem("1", "<file id=\"n\"/>") +
                           clipitem("2", "<file id=\"a\"/>") + clipitem("3", "<file id=\"b\"/>") + "</track></video>";
    const std::string s2 = tam + clipitem("4", "<file id=\"b\"/>") + "</track></video>";
    // The two sequences named X differ in every value read: 25 and 1280 by 720 in the earlier,
    // 29.97 and an empty width by 1920 in the later. The results below therefore show which one
    // each value came from.
    const Valor m = hacer(xmeml(bin("B", clip("k", da + db) + secuencia("X", s1, rate(25)) + secuencia("X", s2, rate(30, true)))),
                          "X", "fr");
    EXPECT_EQ(m["df"], Valor(true));
    EXPECT_EQ(m["fps"], Valor("29.97"));
    EXPECT_EQ(m["ancho"], Valor(1920));
    EXPECT_EQ(m["alto"], Valor(1920));
    EXPECT_EQ(m["aviso"]["coma"], Valor(","));
    // The decimal mark of the notice follows the language: a comma for fr, a point for en.
    EXPECT_EQ(hacer(xmeml(bin("B", secuencia("X", "<audio/>"))), "X", "en")["aviso"]["coma"], Valor("."));
    // Every document carries the drop-frame zero timecode when the send is drop frame.
    EXPECT_EQ(Doc(vion::prueba::leer(dir / "pedido" / "02.xml")).cuantos("/xmeml/sequence/timecode"), 1u);
}

TEST_F(Paquete, CamarasYErrores) {
    const std::string da = def_archivo("a", "/m/a.mov", 100, 25, false, VIDEO_1080);
    const std::string db = def_archivo("b", "/m/b.mov", 100, 25, false, VIDEO_1080);
    const std::string doc = xmeml(bin("Videos", bin("Cam A", clip("k1", da)) + bin("Videos", clip("k2", db))));
    // Both files have camera A, so b.mov leaves the inner Videos, which is then dropped, and one
    // subfolder is left. The entry x is a number instead of an object and is passed over without
    // an error.
    vion::prueba::escribir(dir / "footage_analysis.json", R"({"/m/a.mov": {"camera_id": "A"}, "/m/b.mov": {"camera_id": "A"}, "x": 3})");
    EXPECT_EQ(hacer(doc)["carpetas"][0]["carpetas"].tamano(), 1u);
    // Valid JSON that is not an object yields no cameras, so nothing moves and both subfolders
    // remain.
    vion::prueba::escribir(dir / "footage_analysis.json", R"([1, 2])");
    EXPECT_EQ(hacer(doc)["carpetas"][0]["carpetas"].tamano(), 2u);

    // A send XML that does not parse: pugixml's message and offset, nothing written.
    fs::remove_all(dir / "pedido");
    // A catch is used because the message itself is examined; ADD_FAILURE is reached only if hacer
    // returns.
    try {
        hacer("<xmeml><project>");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("en el byte"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir / "pedido"));
    // A timebase that is not a number is an error, unlike an absent rate, which falls back to 25.
    EXPECT_THROW(hacer(xmeml(bin("B", secuencia("X", "<audio/>", "<rate><timebase>x</timebase></rate>")))),
                 std::invalid_argument);
}

}  // namespace
