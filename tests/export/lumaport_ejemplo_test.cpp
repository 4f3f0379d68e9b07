// Whole requests from sends whose media ffmpeg makes: every document is checked from outside (xmllint, the DTD
// kept beside the tests, the pugixml reader), then the source timecodes, trims and starts are looked at. The
// Premiere XML is hand-written in the sequencer's form here, and written by build_xml in the last test.
#include "export/lumaport_prueba.h"

#include "core/plataforma.h"
#include "export/revisor_xmeml.h"
#include "export/sequencer.h"

namespace {

namespace fs = std::filesystem;
namespace lp = vion::lumaport;
namespace sq = vion::sequencer;
using vion::herramientas::Valor;
using vion::prueba::Doc;
using vion::prueba::leer;

// Makes a short clip with a test picture and a 440 Hz tone. One encoding thread and -bitexact keep
// the output repeatable, and -shortest ends the file with its shorter stream.
std::string video(const std::string& nombre, const std::string& rate, const std::string& segundos,
                  const std::string& timecode = "") {
    std::vector<std::string> a = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=" + rate,
                                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", segundos,
                                  "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1", "-bitexact", "-c:a", "aac",
                                  "-shortest"};
    // ffmpeg applies output options to the next output named, so the timecode has to go in before
    // the output placeholder, which is therefore added last.
    if (!timecode.empty()) a.insert(a.end(), {"-timecode", timecode});
    a.push_back("{salida}");
    return vion::fixtures::hacer(nombre, a);
}

// Makes silent mono sound at 48000 samples per second. referencia is the broadcast WAV start,
// counted in samples since midnight: 172800000 / 48000 = 3600 seconds, or 01:00:00:00. When it is
// empty, no start time is written.
std::string sonido(const std::string& nombre, const std::string& segundos, const std::string& referencia = "") {
    std::vector<std::string> a = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t",
                                  segundos, "-c:a", "pcm_s16le"};
    if (!referencia.empty()) a.insert(a.end(), {"-write_bext", "1", "-metadata", "time_reference=" + referencia});
    a.push_back("{salida}");
    return vion::fixtures::hacer(nombre, a);
}

// One media file as the send describes it. duracion counts frames at tb and ntsc, not seconds: 480
// frames at 24 with ntsc last 480 × 1001/24000 = 20.02 seconds. con_video also decides which bin
// envio puts the file in.
struct Medio {
    std::string id, ruta;
    std::int64_t duracion;
    int tb;
    bool ntsc, con_video;
};

std::string rate(int tb, bool ntsc) {
    return "<rate><timebase>" + std::to_string(tb) + "</timebase><ntsc>" + (ntsc ? "TRUE" : "FALSE") + "</ntsc></rate>";
}

std::string definicion(const Medio& m) {
    return "<file id=\"" + m.id + "\">\n              <name>" + fs::path(m.ruta).filename().string() +
           "</name>\n              <pathurl>file://" + m.ruta + "</pathurl>\n              <duration>" +
           std::to_string(m.duracion) + "</duration>\n              " + rate(m.tb, m.ntsc) + "\n              <media>" +
           (m.con_video ? "<video><samplecharacteristics><width>1920</width><height>1080</height></samplecharacteristics></video>"
                        : "") +
           "<audio><samplecharacteristics><samplerate>48000</samplerate></samplecharacteristics><channelcount>1</channelcount></audio></media>\n            </file>";
}

// The four positions are frames at the sequence's rate, even when the file has another one.
// enlaces is ready-made link XML, empty for an item that stands alone.
struct Item {
    std::string id, archivo;
    std::int64_t in, out, start, end;
    std::string enlaces;
};

// Only a reference by id is written here. The definition stands in the master clip, so paquete has
// to bring it into the single document.
std::string item(const Item& i, int tb, bool ntsc) {
    return "<clipitem id=\"" + i.id + "\"><name>" + i.id + "</name><duration>" + std::to_string(i.out - i.in) +
           "</duration>" + rate(tb, ntsc) + "<in>" + std::to_string(i.in) + "</in><out>" + std::to_string(i.out) +
           "</out><start>" + std::to_string(i.start) + "</start><end>" + std::to_string(i.end) + "</end><file id=\"" +
           i.archivo + "\"/>" + i.enlaces + "</clipitem>\n";
}

// Both indices count from 1, so the second item of the first track is 1, 2. Linked items each
// carry the full list, with the link to themselves included.
std::string enlace(const std::string& ref, const char* tipo, int pista, int indice) {
    return "<link><linkclipref>" + ref + "</linkclipref><mediatype>" + tipo + "</mediatype><trackindex>" +
           std::to_string(pista) + "</trackindex><clipindex>" + std::to_string(indice) + "</clipindex></link>";
}

// A send in the sequencer's form: the files defined in master clips of two bins, one sequence in a third.
std::string envio(const std::vector<Medio>& medios, const std::vector<std::vector<Item>>& v,
                  const std::vector<std::vector<Item>>& a, int tb, bool ntsc, std::int64_t duracion) {
    // k runs across both bins, so clip ids stay unique whichever bin a file goes to.
    std::string videos, micros;
    int k = 0;
    for (const Medio& m : medios) {
        ++k;
        const std::string c = "        <clip id=\"clip-" + std::to_string(k) + "\"><name>" + m.id +
                              "</name><media><video><track><clipitem id=\"mc-" + std::to_string(k) + "\"><name>" + m.id +
                              "</name>\n            " + definicion(m) + "\n          </clipitem></track></video></media></clip>\n";
        (m.con_video ? videos : micros) += c;
    }
    // Each inner vector becomes one track, and its order gives the clip indices that enlace refers
    // to.
    auto pistas = [&](const std::vector<std::vector<Item>>& ps) {
        std::string s;
        for (const auto& p : ps) {
            s += "<track>\n";
            for (const Item& i : p) s += "              " + item(i, tb, ntsc);
            s += "            </track>";
        }
        return s;
    };
    // The sequence is written without a timecode, so one found in the request's document was added
    // by paquete.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"5\">\n  <project>\n"
           "    <name>Seleccionados 01</name>\n    <children>\n"
           "      <bin><name>Videos</name><children>\n" + videos + "      </children></bin>\n"
           "      <bin><name>Audio de micrófonos</name><children>\n" + micros + "      </children></bin>\n"
           "      <bin><name>Secuencias</name><children>\n        <sequence>\n          <name>Seleccionados 01</name>\n"
           "          <duration>" + std::to_string(duracion) + "</duration>\n          " + rate(tb, ntsc) +
           "\n          <in>-1</in><out>-1</out>\n          <media>\n            <video><format><samplecharacteristics>"
           "<width>1920</width><height>1080</height></samplecharacteristics></format>" + pistas(v) +
           "</video>\n            <audio>" + pistas(a) + "</audio>\n          </media>\n        </sequence>\n"
           "      </children></bin>\n    </children>\n  </project>\n</xmeml>\n";
}

// Builds a real request for each test in a folder named after it. Unlike the tests on hand-written
// paths, PATH is left alone here, because ffmpeg has to run.
class Ejemplo : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = vion::fixtures::carpeta_temporal(std::string("lumaport.ejemplo.") +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // Writes the send, builds the request and checks every document from outside.
    Valor construir(const std::string& texto, const std::string& abrir = "Seleccionados 01") {
        vion::prueba::escribir(dir / "timeline.xml", texto);
        const Valor m = lp::paquete(dir / "timeline.xml", dir / "pedido", "0123456789abcdef0123456789abcdef",
                                    "Corvelle · Boda", abrir);
        // paquete may only read the send, so the file on disk has to hold the same text
        // afterwards.
        EXPECT_EQ(leer(dir / "timeline.xml"), texto);
        // The request's documents have the sequence directly under the root, with no project
        // around it, and the rules are set for that form.
        vion::prueba::ReglasXmeml reglas;
        reglas.secuencia_sola = true;
        for (const auto& e : fs::directory_iterator(dir / "pedido"))
            for (const std::string& f : vion::prueba::fallas_del_documento(e.path(), reglas))
                ADD_FAILURE() << e.path().filename() << ": " << f;
        return m;
    }
    // The request's file records by path.
    static std::map<std::string, Valor> registros(const Valor& carpetas) {
        // Folders nest, so the records are gathered by recursion. merge keeps an entry that is
        // already there, so a path listed in two folders counts once.
        std::map<std::string, Valor> r;
        for (const Valor& c : carpetas.elementos()) {
            for (const Valor& a : c.obtener("archivos").elementos()) r[a.obtener("ruta").texto_o("")] = a;
            r.merge(registros(c.obtener("carpetas")));
        }
        return r;
    }
};

TEST_F(Ejemplo, EnvioA25) {
    const std::string cam1 = video("lumaport_cam1.mov", "25", "4", "10:00:00:00");
    const std::string cam2 = video("lumaport_cam2.mp4", "24000/1001", "20.02");
    const std::string cam3 = video("lumaport_cam3.mov", "100", "1", "00:10:00:00");
    const std::string rec = sonido("lumaport_rec.wav", "10.02", "172800000");
    const std::string copia = sonido("lumaport_copia_corregido.wav", "30");
    // mic-1 is declared one frame too long: 10.02 seconds at 25 are 250.5 frames and the send says
    // 251. Only 250 whole frames exist, and that is the duration the request must give.
    const std::vector<Medio> medios = {{"file-1", cam1, 100, 25, false, true},  {"file-2", cam2, 480, 24, true, true},
                                       {"file-3", cam3, 100, 100, false, true}, {"mic-1", rec, 251, 25, false, false},
                                       {"mic-2", copia, 750, 25, false, false}};
    // The cut of file-2 takes 500 frames although the file has 480 of its own, because items count
    // at the sequence's rate: 20.02 × 25 = 500.5.
    const Valor m = construir(envio(
        medios,
        {{{"v1", "file-1", 0, 100, 0, 100, ""},
          {"v2", "file-2", 0, 500, 100, 600, enlace("v2", "video", 1, 2) + enlace("a2", "audio", 1, 2)},
          {"v3", "file-3", 0, 25, 600, 625, ""}}},
        {{{"a1", "file-1", 0, 100, 0, 100, ""},
          {"a2", "file-2", 0, 500, 100, 600, enlace("v2", "video", 1, 2) + enlace("a2", "audio", 1, 2)}},
         {{"r1", "mic-1", 0, 251, 0, 251, ""}},
         {{"c1", "mic-2", 0, 750, 0, 750, ""}}},
        25, false, 750));
    ASSERT_TRUE(fs::exists(dir / "pedido" / "01.xml"));
    Doc d(leer(dir / "pedido" / "01.xml"));
    auto tc = [&](const char* id) {
        const std::string b = std::string("//file[@id='") + id + "']/timecode/";
        return d.txt((b + "string").c_str()) + "/" + d.txt((b + "frame").c_str()) + "/" + d.txt((b + "displayformat").c_str());
    };
    // The frame number is the start in seconds times the file's rate: 36000 × 25 = 900000 here,
    // 3600 × 25 = 90000 for mic-1 and 600 × 100 = 60000 for file-3, which keeps its own 100.
    EXPECT_EQ(tc("file-1"), "10:00:00:00/900000/NDF");
    EXPECT_EQ(d.cuantos("//file[@id='file-2']/timecode"), 0u);
    EXPECT_EQ(tc("mic-1"), "01:00:00:00/90000/NDF");
    EXPECT_EQ(d.txt("//file[@id='mic-1']/duration"), "250");
    // mic-2 has no start time in its file and is still given one: 4200 seconds × 25 = 105000. In
    // this send mic-1 already begins at 01:00:00:00; in the drop-frame test, which has no other
    // microphone, the copy starts at 01:00:00;00.
    EXPECT_EQ(tc("mic-2"), "01:10:00:00/105000/NDF");
    EXPECT_EQ(tc("file-3"), "00:10:00:00/60000/NDF");
    // The camera sound loses one frame. out goes from 500 to 499 and end from 600 to 599 together,
    // so the length taken from the file still equals the room on the track. The linked picture
    // keeps its 500.
    EXPECT_EQ(d.txt("//clipitem[@id='a2']/out"), "499");
    EXPECT_EQ(d.txt("//clipitem[@id='a2']/end"), "599");
    EXPECT_EQ(d.txt("//clipitem[@id='v2']/out"), "500");
    EXPECT_EQ(d.txt("//clipitem[@id='r1']/out"), "250");
    EXPECT_EQ(d.txt("//clipitem[@id='r1']/end"), "250");
    EXPECT_EQ(d.cuantos("/xmeml/sequence/timecode"), 0u);
    EXPECT_EQ(d.txt("//file[@id='file-1']/pathurl"), "file://localhost" + cam1);

    const auto r = registros(m["carpetas"]);
    ASSERT_EQ(r.size(), 5u);
    for (const auto& [ruta, a] : r) {
        // Only the copy and the 100 fps camera carry tc in their records. file-1 and mic-1 have a
        // timecode in the document but none here, and texto_o turns the absent key into empty
        // text.
        const std::string esperado = ruta == copia ? "01:10:00:00" : ruta == cam3 ? "00:10:00:00" : "";
        EXPECT_EQ(a.obtener("tc").texto_o(""), esperado) << ruta;
    }
    EXPECT_EQ(m["fps"], Valor("25"));
    EXPECT_EQ(m["df"], Valor(false));
}

TEST_F(Ejemplo, EnvioA2997ConDropFrame) {
    const std::string cam = video("lumaport_cam_2997.mov", "30000/1001", "4", "10:00:00;00");
    const std::string copia = sonido("lumaport_copia_corregido.wav", "30");
    // Frame counts at 30000/1001: 4 seconds are 119.88, declared as 120, and 30 seconds are 899.1,
    // declared as 899.
    const Valor m = construir(envio({{"file-1", cam, 120, 30, true, true}, {"mic-1", copia, 899, 30, true, false}},
                                    {{{"v1", "file-1", 0, 120, 0, 120, ""}}},
                                    {{{"a1", "file-1", 0, 120, 0, 120, ""}}, {{"c1", "mic-1", 0, 899, 0, 899, ""}}}, 30,
                                    true, 899));
    Doc d(leer(dir / "pedido" / "01.xml"));
    // The camera's drop-frame start makes the whole request drop frame, which then shows in the
    // sequence's zero timecode and in the start given to the copy.
    EXPECT_EQ(m["df"], Valor(true));
    EXPECT_EQ(m["fps"], Valor("29.97"));
    EXPECT_EQ(d.txt("/xmeml/sequence/timecode/string"), "00:00:00;00");
    EXPECT_EQ(d.txt("/xmeml/sequence/timecode/displayformat"), "DF");
    EXPECT_STREQ(d.sel("/xmeml/sequence/timecode").next_sibling().name(), "media");
    EXPECT_EQ(d.txt("//file[@id='file-1']/timecode/string"), "10:00:00;00");
    EXPECT_EQ(d.txt("//file[@id='mic-1']/timecode/string"), "01:00:00;00");
    // 3600 × 30 = 108000, less the 108 numbers that drop frame skips in an hour.
    EXPECT_EQ(d.txt("//file[@id='mic-1']/timecode/frame"), "107892");
    EXPECT_EQ(d.txt("//file[@id='mic-1']/timecode/displayformat"), "DF");
    EXPECT_EQ(registros(m["carpetas"]).at(copia).obtener("tc"), Valor("01:00:00;00"));
}

TEST_F(Ejemplo, DesdeBuildXml) {
    ::setenv("VION_CONECTOR_DIR", "/nonexistent/corvelle-conector", 1);
    const std::string cam = video("lumaport_cam2.mp4", "24000/1001", "20.02");
    const std::string descarte = video("lumaport_cam1.mov", "25", "4", "10:00:00:00");
    // Times are in seconds. The stated 1920 by 1080 is not the size of the generated file, and the
    // scale values checked below rest on the stated one.
    auto clip = [](const std::string& vf, double s, double e) {
        return Valor::mapa({{"video_file", vf}, {"start", s}, {"end", e}, {"camera_id", "cam_a"},
                            {"clip_width", 1920}, {"clip_height", 1080}});
    };
    // The discard has a reason but no camera, so paquete can learn its camera only from
    // footage_analysis.json.
    Valor rechazado = clip(descarte, 0, 2);
    rechazado.borrar("camera_id");
    rechazado.poner("reason", "quality_or_motion");
    // The sequence is vertical, 1080 by 1920, with scaling on, so the horizontal picture has to be
    // enlarged to fill it.
    sq::OpcionesXml o;
    o.seq_w = 1080;
    o.seq_h = 1920;
    o.escalar = true;
    o.info_archivos = vion::herramientas::json_leer("{}");
    o.info_archivos->poner(cam, Valor::lista({480, 24000.0 / 1001.0}));
    o.info_archivos->poner(descarte, Valor::lista({100, 25.0}));
    o.rejected_clips = Valor::lista({rechazado});
    o.fps = 25.0;
    // Keeps what build_xml prints out of the test output; the captured text is dropped.
    testing::internal::CaptureStdout();
    const auto nombres = sq::build_xml(Valor::lista({clip(cam, 0, 20.02)}), dir / "timeline.xml", o);
    testing::internal::GetCapturedStdout();
    // Has to be in place before paquete runs, which looks for it beside the send.
    vion::prueba::escribir(dir / "footage_analysis.json",
                           "{\"" + cam + "\": {\"camera_id\": \"cam_a\"}, \"" + descarte + "\": {\"camera_id\": \"cam_a\"}}");
    const std::string antes = leer(dir / "timeline.xml");
    Doc original(antes);
    const Valor m = lp::paquete(dir / "timeline.xml", dir / "pedido", "0123456789abcdef0123456789abcdef", "Boda",
                                nombres.front());
    EXPECT_EQ(leer(dir / "timeline.xml"), antes);
    vion::prueba::ReglasXmeml reglas;
    reglas.secuencia_sola = true;
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir / "pedido")) {
        ++n;
        for (const std::string& f : vion::prueba::fallas_del_documento(e.path(), reglas))
            ADD_FAILURE() << e.path().filename() << ": " << f;
        Doc d(leer(e.path()));
        // rfind from position 0 can match only at the very start, so this is a prefix test.
        for (const auto& x : d.doc.select_nodes("//pathurl"))
            EXPECT_EQ(std::string(x.node().text().get()).rfind("file://localhost/", 0), 0u);
    }
    // One document for each sequence name that build_xml returns, no more and no fewer.
    EXPECT_EQ(n, nombres.size());
    Doc sel(leer(dir / "pedido" / "01.xml"));
    // The cut's camera audio ends before Resolve's nominal end, its picture does not; the fill scale is divided
    // by the fit of the whole file into the vertical frame.
    const std::string a_orig = original.txt("//sequence[name='Seleccionados 01']/media/audio/track/clipitem/out");
    // 20.02 × 25 = 500.5, which build_xml writes as 500.
    EXPECT_EQ(a_orig, "500");
    EXPECT_EQ(sel.txt("/xmeml/sequence/media/audio/track/clipitem/out"), "499");
    EXPECT_EQ(sel.txt("/xmeml/sequence/media/video/track/clipitem/out"), "500");
    // Filling 1920 lines from 1080 takes 1920 / 1080 = 177.7778 %. Fitting a width of 1920 into
    // 1080 is a factor of 0.5625, and 177.7778 / 0.5625 = 316.0494.
    EXPECT_EQ(original.txt("//sequence[name='Seleccionados 01']//parameter[parameterid='scale']/value"), "177.7778");
    EXPECT_EQ(sel.txt("//parameter[parameterid='scale']/value"), "316.0494");
    // The discard's file, filed by the XML in "Videos" inside "Videos", goes to its camera's folder.
    const Valor videos = m["carpetas"][0];
    EXPECT_EQ(videos["nombre"], Valor("Videos"));
    std::vector<std::string> rutas_cam;
    for (const Valor& c : videos["carpetas"].elementos()) {
        // Once its file has moved, the inner Videos has to disappear and not stay behind as an
        // empty folder.
        EXPECT_NE(c["nombre"], Valor("Videos"));
        for (const Valor& a : c["archivos"].elementos()) rutas_cam.push_back(a["ruta"].texto_o(""));
    }
    // The order counts: the cut's file was in the camera's folder first, and the discard is added
    // at its end.
    EXPECT_EQ(rutas_cam, (std::vector<std::string>{cam, descarte}));
}

}  // namespace
