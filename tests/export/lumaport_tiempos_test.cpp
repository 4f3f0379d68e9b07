// Source timecodes written into the copy and the starts of audio without one, on hand-written documents.
#include "export/lumaport_prueba.h"

namespace {

namespace fs = std::filesystem;
namespace lp = vion::lumaport;
using vion::prueba::def_archivo;
using vion::prueba::Doc;
using vion::prueba::SOLO_AUDIO;
using vion::prueba::VIDEO_1080;

// The file definitions all go side by side into one clip item of a single master clip. That is
// enough for these tests, which find files anywhere in the tree by path or id.
std::string proyecto(const std::string& archivos) {
    return "<xmeml version=\"5\"><project><name>p</name><children><bin><name>Videos</name><children>"
           "<clip id=\"c1\"><name>c</name><media><video><track><clipitem id=\"m1\"><name>c</name>" +
           archivos + "</clipitem></track></video></media></clip></children></bin></children></project></xmeml>";
}

// The text, the frame number and the display format are written as given and not derived from each
// other, so a caller must pass values that agree, such as 01:00:00:00 and 90000 at 25.
std::string tc(int tb, bool ntsc, const std::string& texto, std::int64_t frame, const char* fmt = "NDF") {
    return "<timecode><rate><timebase>" + std::to_string(tb) + "</timebase><ntsc>" + (ntsc ? "TRUE" : "FALSE") +
           "</ntsc></rate><string>" + texto + "</string><frame>" + std::to_string(frame) +
           "</frame><displayformat>" + fmt + "</displayformat></timecode>";
}

class Inicios : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // The folder is named after the running test, so files that one test creates cannot count
        // as present on disk in another.
        dir = vion::fixtures::carpeta_temporal(std::string("lumaport.tiempos.") +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // An audio file that exists on disk (its content is never read here).
    std::string audio(const std::string& nombre) {
        // Being on disk is what makes a file eligible for a start, so the empty file is enough; a
        // path that was not created here is treated as missing.
        vion::prueba::escribir(dir / nombre, "");
        return (dir / nombre).string();
    }
};

// The drop-frame request takes effect at 30 and 60 NTSC and is ignored at 25 and at 24 NTSC. The
// text is one hour in each case, but the frame number follows the rate: 108000 - 108 = 107892 with
// drop-frame at 30, and 3600 x 24 = 86400 at 24.
TEST_F(Inicios, ComienzoSegunRateYDropFrame) {
    struct Caso {
        int tb;
        bool ntsc, df;
        std::string texto;
        std::int64_t frame;
        const char* fmt;
    };
    for (const Caso& c : std::vector<Caso>{
             {30, true, true, "01:00:00;00", 107892, "DF"},
             {30, true, false, "01:00:00:00", 108000, "NDF"},
             {60, true, true, "01:00:00;00", 215784, "DF"},
             {25, false, true, "01:00:00:00", 90000, "NDF"},
             {24, true, true, "01:00:00:00", 86400, "NDF"},
         }) {
        Doc d(proyecto(def_archivo("a", audio("a.wav"), 100, c.tb, c.ntsc, SOLO_AUDIO)));
        // The call does two things that must agree: it writes the timecode into the document and
        // returns the same text keyed by path. Using at() makes a path without a start fail the
        // test by throwing.
        const auto ini = lp::_inicios_propios(d.raiz(), c.df);
        EXPECT_EQ(ini.at((dir / "a.wav").string()), c.texto);
        EXPECT_EQ(d.txt("//file/timecode/string"), c.texto);
        EXPECT_EQ(d.txt("//file/timecode/frame"), std::to_string(c.frame));
        EXPECT_EQ(d.txt("//file/timecode/displayformat"), c.fmt);
        // The timecode sits right before media and carries a copy of the file's rate.
        EXPECT_STREQ(d.sel("//file/timecode").next_sibling().name(), "media");
        EXPECT_EQ(d.txt("//file/timecode/rate/timebase"), std::to_string(c.tb));
    }
}

TEST_F(Inicios, HuecosLibres) {
    // A (1500 s) before B (900 s): A at 01:00, B after A's end plus the margin.
    {
        // B is defined first and still gets the later start, so document order does not decide. A
        // lasts 25 minutes and ends at 01:25:00, and B begins at the next ten-minute mark,
        // 01:30:00.
        Doc d(proyecto(def_archivo("b", audio("b.wav"), 900 * 25, 25, false, SOLO_AUDIO) +
                       def_archivo("a", audio("a.wav"), 1500 * 25, 25, false, SOLO_AUDIO)));
        const auto ini = lp::_inicios_propios(d.raiz(), false);
        EXPECT_EQ(ini.at((dir / "a.wav").string()), "01:00:00:00");
        EXPECT_EQ(ini.at((dir / "b.wav").string()), "01:30:00:00");
    }
    // An hour-long camera file stamped 01:00:00 pushes a 10-minute audio file past 02:00:00.
    {
        // The camera file is not on disk, yet its stamped span counts as taken: 01:00:00 plus 3600
        // s ends at 02:00:00. The audio does not start flush with that end but at the following
        // ten-minute mark.
        Doc d(proyecto(def_archivo("v", "/no/existe/cam.mov", 3600 * 25, 25, false, VIDEO_1080,
                                   tc(25, false, "01:00:00:00", 90000)) +
                       def_archivo("a", audio("a.wav"), 600 * 25, 25, false, SOLO_AUDIO)));
        EXPECT_EQ(lp::_inicios_propios(d.raiz(), false).at((dir / "a.wav").string()), "02:10:00:00");
    }
    // 82,740 s fit exactly at 01:00:00; one second more fits nowhere.
    for (const auto& [segundos, cabe] : std::vector<std::pair<int, bool>>{{82740, true}, {82741, false}}) {
        // 82740 s is 22:59:00, so from 01:00:00 it ends at 23:59:00, a minute short of the full
        // day. One second more leaves both the map and the document without a start, instead of
        // one that wraps past midnight.
        Doc d(proyecto(def_archivo("a", audio("a.wav"), segundos * 25LL, 25, false, SOLO_AUDIO)));
        const auto ini = lp::_inicios_propios(d.raiz(), false);
        EXPECT_EQ(ini.count((dir / "a.wav").string()), cabe ? 1u : 0u) << segundos;
        EXPECT_EQ(d.cuantos("//timecode"), cabe ? 1u : 0u);
    }
}

TEST_F(Inicios, QuienNoRecibeComienzo) {
    // Missing on disk: nothing, and its span from 0 stays occupied; a file with its own timecode is left alone;
    // two definitions of one path get the same start.
    const std::string a = audio("a.wav");
    // The missing file ends at 3700 s, or 01:01:40, which blocks the usual 01:00:00. The two
    // definitions of a.wav also have different lengths, 100 and 5000 frames.
    Doc d(proyecto(def_archivo("x", "/no/existe/falta.wav", 3700 * 25, 25, false, SOLO_AUDIO) +
                   def_archivo("t", audio("t.wav"), 100, 25, false, SOLO_AUDIO, tc(25, false, "05:00:00:00", 450000)) +
                   def_archivo("a", a, 100, 25, false, SOLO_AUDIO) + def_archivo("a2", a, 5000, 25, false, SOLO_AUDIO)));
    const auto ini = lp::_inicios_propios(d.raiz(), false);
    // The map is keyed by path, so the pair counts once; the file that came with its own timecode
    // is not reported at all.
    EXPECT_EQ(ini.size(), 1u);
    EXPECT_EQ(ini.at(a), "01:10:00:00");  // after 0-3700 s and its margin
    EXPECT_EQ(d.txt("//file[@id='a2']/timecode/string"), "01:10:00:00");
    EXPECT_EQ(d.cuantos("//file[@id='x']/timecode"), 0u);
    EXPECT_EQ(d.txt("//file[@id='t']/timecode/string"), "05:00:00:00");
    EXPECT_EQ(d.cuantos("//file[@id='t']/timecode"), 1u);
}

// Three files with the same text differ in rate and kind. At 100 with video the file is listed, at
// 50 it is not, and the audio file at 120 is left out in spite of its rate. None of the paths
// exist, so the answer comes from the document alone.
TEST_F(Inicios, AltosSoloVideoSobre60) {
    Doc d(proyecto(def_archivo("v100", "/m/c100.mov", 100, 100, false, VIDEO_1080, tc(100, false, "00:10:00:00", 60000)) +
                   def_archivo("v50", "/m/c50.mov", 100, 50, false, VIDEO_1080, tc(50, false, "00:10:00:00", 30000)) +
                   def_archivo("a", "/m/a.wav", 100, 120, false, SOLO_AUDIO, tc(120, false, "00:10:00:00", 72000))));
    const auto altos = lp::_altos(d.raiz());
    EXPECT_EQ(altos, (std::map<std::string, std::string>{{"/m/c100.mov", "00:10:00:00"}}));
}

TEST(LumaportTimecodes, SondeaUnaVezPorRutaYSellaCadaDefinicion) {
    vion::prueba::FfprobeFalso ff("lumaport.tiempos.sellos");
    ff.sonda(R"({"format": {"duration": "4.0", "tags": {"timecode": "10:00:00:00"}}})");
    Doc d(proyecto(def_archivo("v", "/m/cam.mov", 100, 25, false, VIDEO_1080) +
                   def_archivo("v2", "/m/cam.mov", 100, 50, false, VIDEO_1080) +
                   def_archivo("y", "/m/ya.mov", 100, 25, false, VIDEO_1080, tc(25, false, "01:00:00:00", 90000)) +
                   def_archivo("z", "/m/sin_tb.mov", 100, 0, false, VIDEO_1080)));
    const auto sondas = lp::_timecodes(d.raiz());
    EXPECT_EQ(sondas.size(), 2u);  // cam.mov once, sin_tb.mov; ya.mov already has one
    EXPECT_EQ(d.txt("//file[@id='v']/timecode/frame"), "900000");
    EXPECT_EQ(d.txt("//file[@id='v2']/timecode/frame"), "1800000");
    EXPECT_EQ(d.cuantos("//file[@id='y']/timecode"), 1u);
    EXPECT_EQ(d.cuantos("//file[@id='z']/timecode"), 0u);
    const std::string a = ff.argumentos();
    std::size_t n = 0;
    // Each match advances by one character and searches again, so a second probe of the same path
    // would raise the count to 2.
    for (std::size_t p = a.find("cam.mov"); p != std::string::npos; p = a.find("cam.mov", p + 1)) ++n;
    EXPECT_EQ(n, 1u);
}

TEST(LumaportRuta, UrlDeArchivo) {
    // The query and fragment are cut before the percent codes are decoded, otherwise the "#" that
    // comes from %23 would end the first path early. A decoded byte is kept even when it is not
    // UTF-8, as with %E9, and a "%" without two hexadecimal digits stays as written.
    for (const auto& [url, ruta] : std::vector<std::pair<std::string, std::string>>{
             {"file:///home/a%20b/C%C3%A1mara%231.mov", "/home/a b/Cámara#1.mov"},
             {"file://localhost/x/y.wav", "/x/y.wav"},
             {"file:///x/y.wav?v=1#f", "/x/y.wav"},
             {"file:///x/%E9.wav", "/x/\xE9.wav"},
             {"file:///x/100%.wav", "/x/100%.wav"},
         })
        EXPECT_EQ(lp::_ruta(url), ruta) << url;
    // The host is inserted without decoding anything, so %20 survives. A URL that already names
    // localhost is unchanged, and the match is case-sensitive, as the capital FILE shows.
    for (const auto& [url, sale] : std::vector<std::pair<std::string, std::string>>{
             {"file:///C:/a%20b/x.mov", "file://localhost/C:/a%20b/x.mov"},
             {"file://localhost/x", "file://localhost/x"},
             {"FILE:///x", "FILE:///x"},
             {"", ""},
         })
        EXPECT_EQ(lp::_localhost(url), sale) << url;
}

}  // namespace
