// The three corrections of the Resolve copy: sound clips trimmed to complete frames, audio of slower files ended
// before the nominal end, and the scale over the fit; on hand-written documents.
#include "export/lumaport_prueba.h"

namespace {

namespace lp = vion::lumaport;
using vion::herramientas::Valor;
using vion::herramientas::json_leer;
using vion::prueba::def_archivo;
using vion::prueba::Doc;
using vion::prueba::SOLO_AUDIO;
using vion::prueba::VIDEO_1080;

// One link of a clip item: the id it points to, the media type, and the track and the place in
// that track, both counted from 1. The place has to be renumbered when an item before it is
// removed.
struct Enlace {
    std::string ref, tipo;
    int pista, indice;
};

// Writes a clip item whose `in` and `out` are frames of the source and whose `start` and `end` are
// places on the timeline. The duration is always out - in, so a correction that moves one must
// move the other. `filtro` goes in as raw XML at the end, and the file is a bare reference by id.
std::string item(const std::string& id, const std::string& archivo, int tb, std::int64_t in, std::int64_t out,
                 std::int64_t start, std::int64_t end, const std::vector<Enlace>& enlaces = {},
                 const std::string& filtro = "") {
    std::string s = "<clipitem id=\"" + id + "\"><name>" + id + "</name><duration>" + std::to_string(out - in) +
                    "</duration><rate><timebase>" + std::to_string(tb) + "</timebase><ntsc>FALSE</ntsc></rate><in>" +
                    std::to_string(in) + "</in><out>" + std::to_string(out) + "</out><start>" + std::to_string(start) +
                    "</start><end>" + std::to_string(end) + "</end><file id=\"" + archivo + "\"/>";
    for (const Enlace& e : enlaces)
        s += "<link><linkclipref>" + e.ref + "</linkclipref><mediatype>" + e.tipo + "</mediatype><trackindex>" +
             std::to_string(e.pista) + "</trackindex><clipindex>" + std::to_string(e.indice) + "</clipindex></link>";
    return s + filtro + "</clipitem>";
}

// Joins the items in their given order, which is the order that clip indexes count.
std::string pista(const std::vector<std::string>& items) {
    std::string s = "<track>";
    for (const auto& i : items) s += i;
    return s + "</track>";
}

// A project whose bin defines the files and holds one 25 fps sequence (or `tb`) with the given tracks.
std::string proyecto(const std::string& defs, const std::string& video, const std::string& audio, int tb = 25,
                     const std::string& formato = "") {
    // The file definitions sit in a master clip of the bin, so the sequence's items can refer to
    // them by id alone. `video` and `audio` are whole tracks and may hold several in a row.
    return "<xmeml version=\"5\"><project><name>p</name><children><bin><name>Videos</name><children>"
           "<clip id=\"c\"><name>c</name><media><video><track><clipitem id=\"m\"><name>m</name>" +
           defs + "</clipitem></track></video></media></clip>"
                  "<sequence><name>S</name><duration>0</duration><rate><timebase>" +
           std::to_string(tb) + "</timebase><ntsc>FALSE</ntsc></rate><media><video>" + formato + video +
           "</video><audio>" + audio + "</audio></media></sequence></children></bin></children></project></xmeml>";
}

// Text of one child of the clip item with that id; `que` may be a path, as in link/clipindex.
std::string n(Doc& d, const std::string& id, const char* que) {
    return d.txt(("//clipitem[@id='" + id + "']/" + que).c_str());
}

TEST(LumaportRecortar, SonidoACuadrosCompletos) {
    // Measured durations by path, as text or as a number, since both forms must be read. One audio
    // file is left out on purpose and has only its declared length to go by.
    const std::map<std::string, Valor> sondas = {
        {"/m/rec.wav", json_leer(R"({"format": {"duration": "563.224"}})")},
        {"/m/largo.wav", json_leer(R"({"format": {"duration": 20.5}})")},
        {"/m/ntsc24.wav", json_leer(R"({"format": {"duration": "100.1"}})")},
        {"/m/ntsc30.wav", json_leer(R"({"format": {"duration": "1.001"}})")},
        {"/m/cam.mov", json_leer(R"({"format": {"duration": "1.0"}})")},
    };
    // The cap for a sound file is the lower of its declared length and its complete measured
    // frames: 563.224 s x 25 = 14080.6 gives 14080, while 20.5 s gives 512 and leaves the declared
    // 500. The camera file has video, so neither its length nor a6 is touched, although its probe
    // says 1 s.
    Doc d(proyecto(def_archivo("rec", "/m/rec.wav", 14081, 25, false, SOLO_AUDIO) +
                       def_archivo("largo", "/m/largo.wav", 500, 25, false, SOLO_AUDIO) +
                       def_archivo("sin", "/m/sin_sonda.wav", 500, 25, false, SOLO_AUDIO) +
                       def_archivo("n24", "/m/ntsc24.wav", 2401, 24, true, SOLO_AUDIO) +
                       def_archivo("n30", "/m/ntsc30.wav", 31, 30, true, SOLO_AUDIO) +
                       def_archivo("cam", "/m/cam.mov", 100, 25, false, VIDEO_1080),
                   "", pista({item("a1", "rec", 25, 0, 14081, 0, 14081), item("a2", "rec", 25, 0, 14000, 0, 14000),
                              item("a3", "largo", 25, 0, 501, 0, 501), item("a4", "sin", 25, 0, 502, 10, 512),
                              item("a5", "sin", 25, 0, 502, 0, -1), item("a6", "cam", 25, 0, 200, 0, 200)})));
    lp::_recortar(d.raiz(), sondas);
    EXPECT_EQ(d.txt("//file[@id='rec']/duration"), "14080");
    EXPECT_EQ(d.txt("//file[@id='largo']/duration"), "500");
    EXPECT_EQ(d.txt("//file[@id='sin']/duration"), "500");
    // 100.1 s at 24000/1001 frames a second is exactly 2400 frames, but floating point lands just
    // under it. Without the small addition before cutting, a whole frame would be lost.
    EXPECT_EQ(d.txt("//file[@id='n24']/duration"), "2400");  // 2399.9999999999995 before the addition
    EXPECT_EQ(d.txt("//file[@id='n30']/duration"), "30");
    EXPECT_EQ(d.txt("//file[@id='cam']/duration"), "100");
    struct Caso {
        const char* id;
        const char *out, *dur, *end;
    };
    // The end moves back by as many frames as the out: a4 loses 2, so 512 becomes 510. An end of
    // -1 is a mark and not a place, so a5 keeps it while its out is trimmed.
    for (const Caso& c : std::vector<Caso>{{"a1", "14080", "14080", "14080"},
                                           {"a2", "14000", "14000", "14000"},
                                           {"a3", "500", "500", "500"},
                                           {"a4", "500", "500", "510"},
                                           {"a5", "500", "500", "-1"},
                                           {"a6", "200", "200", "200"}}) {
        EXPECT_EQ(n(d, c.id, "out"), c.out) << c.id;
        EXPECT_EQ(n(d, c.id, "duration"), c.dur) << c.id;
        EXPECT_EQ(n(d, c.id, "end"), c.end) << c.id;
    }
}

TEST(LumaportRecortar, ClipSinCuadroQueQuedaSeQuitaConSusEnlaces) {
    // Resolve refuses an out at or before the in: a sound clip that starts at the file's cap goes, with its links.
    Doc d(proyecto(def_archivo("rec", "/m/rec.wav", 500, 25, false, SOLO_AUDIO) +
                       def_archivo("cam", "/m/cam.mov", 1000, 25, false, VIDEO_1080),
                   pista({item("v1", "cam", 25, 0, 100, 0, 100, {{"a2", "audio", 1, 2}, {"a3", "audio", 1, 3}})}),
                   pista({item("a1", "rec", 25, 0, 100, 0, 100), item("a2", "rec", 25, 500, 502, 100, 102),
                          item("a3", "rec", 25, 0, 10, 102, 112)})));
    // With no probes the declared 500 frames are the cap. a2 would run from 500 to 500, so it is
    // removed, and the link to a3 moves from place 3 to 2.
    lp::_recortar(d.raiz(), {});
    EXPECT_EQ(d.cuantos("//clipitem[@id='a2']"), 0u);
    EXPECT_EQ(d.cuantos("//clipitem[@id='v1']/link"), 1u);
    EXPECT_EQ(n(d, "v1", "link/clipindex"), "2");
}

// A microphone piece that Resolve ends a frame early (its file lacks a whole last frame): the camera's sound that
// takes over at its end starts there instead, so that frame is not silent; a muted camera item stays.
TEST(LumaportRecortar, LaCamaraQueSigueCubreElCuadroQueFalta) {
    // 3.99 s x 25 = 99.75, so the piece has 99 complete frames and its end moves from 100 to 99.
    const std::map<std::string, Valor> sondas = {{"/m/z1.wav", json_leer(R"({"format": {"duration": "3.99"}})")}};
    Doc d(proyecto(def_archivo("z1", "/m/z1.wav", 100, 25, false, SOLO_AUDIO) +
                       def_archivo("cam", "/m/cam.mov", 1000, 25, false, VIDEO_1080),
                   pista({item("v1", "cam", 25, 10, 300, 0, 290)}),
                   pista({item("seq-a1-c0", "cam", 25, 110, 118, 100, 108)}) +
                       pista({item("soundbench-1", "z1", 25, 0, 100, 0, 100)}) +
                       pista({item("seq-a1-c1", "cam", 25, 110, 118, 100, 108)})));
    // The second camera item is muted: only the one that sounds takes over.
    auto x = d.raiz().select_node("//clipitem[@id='seq-a1-c1']").node();
    // The mark goes in before the correction runs, as that is when the takeover is decided.
    x.insert_child_after("enabled", x.child("name")).text().set("FALSE");
    lp::_recortar(d.raiz(), sondas);
    EXPECT_EQ(n(d, "soundbench-1", "end"), "99");
    EXPECT_EQ(n(d, "seq-a1-c0", "start"), "99");
    // Start and in move back together, 100 to 99 and 110 to 109, so the sound stays in step with
    // the picture. The end stays, and the item is one frame longer.
    EXPECT_EQ(n(d, "seq-a1-c0", "in"), "109");
    EXPECT_EQ(n(d, "seq-a1-c0", "end"), "108");
    EXPECT_EQ(n(d, "seq-a1-c1", "start"), "100");
}

TEST(LumaportAudioLento, TopeDeArchivosMasLentos) {
    // Three files of 480 frames against a 25 fps sequence: one slower, one faster and one equal.
    const std::string defs = def_archivo("f24", "/m/c24.mp4", 480, 24, true, VIDEO_1080) +
                             def_archivo("f30", "/m/c30.mp4", 480, 30, false, VIDEO_1080) +
                             def_archivo("f25", "/m/c25.mp4", 480, 25, false, VIDEO_1080);
    // The slower file lasts 480 x 25 / 24 = 500 sequence frames, and its sound must end one before
    // that, at 499. The video item on the same file keeps its 500. At 30 the file gives 480 x 25 /
    // 30 = 400 frames and is left alone.
    Doc d(proyecto(defs, pista({item("v", "f24", 25, 0, 500, 0, 500)}),
                   pista({item("a", "f24", 25, 0, 500, 0, 500), item("b", "f30", 25, 0, 400, 500, 900),
                          item("c", "f25", 25, 0, 480, 900, 1380)})));
    lp::_audio_lento(d.raiz());
    EXPECT_EQ(n(d, "a", "out"), "499");
    EXPECT_EQ(n(d, "a", "end"), "499");
    EXPECT_EQ(n(d, "a", "duration"), "499");
    EXPECT_EQ(n(d, "v", "out"), "500");
    EXPECT_EQ(n(d, "b", "out"), "400");
    EXPECT_EQ(n(d, "c", "out"), "480");

    // 24 NTSC in a 24 sequence: only the integer timebases count.
    Doc d24(proyecto(def_archivo("f", "/m/c.mp4", 480, 24, true, VIDEO_1080), "",
                     pista({item("a", "f", 24, 0, 480, 0, 480)}), 24));
    lp::_audio_lento(d24.raiz());
    EXPECT_EQ(n(d24, "a", "out"), "480");
}

TEST(LumaportAudioLento, SinCuadroQueQuedaSeQuitaYSeRenumeran) {
    // Track 1: x (kept), r1 (no frame left), y, r2 (no frame left), z. Track 2: w, r3 (no frame left), u.
    const std::string defs = def_archivo("f", "/m/c24.mp4", 480, 24, false, VIDEO_1080) +
                             def_archivo("g", "/m/c25.mp4", 1000, 25, false, VIDEO_1080);
    // The file at 24 ends its sound at 499, so r1, r2 and r3, which run from 499 to 500, have no
    // frame left. The other sound items use the 25 fps file and are not trimmed. r1 and r3 also
    // link to each other, so a removal has to cope with links held by items that are themselves
    // going.
    Doc d(proyecto(defs,
                   pista({item("v", "f", 25, 499, 500, 0, 1,
                               {{"r1", "audio", 1, 2}, {"y", "audio", 1, 3}, {"z", "audio", 1, 5}, {"u", "audio", 2, 3},
                                {"r3", "audio", 2, 2}})}),
                   pista({item("x", "g", 25, 0, 10, 0, 10), item("r1", "f", 25, 499, 500, 10, 11),
                          item("y", "g", 25, 0, 10, 11, 21), item("r2", "f", 25, 499, 500, 21, 22),
                          item("z", "g", 25, 0, 10, 22, 32, {{"r3", "audio", 2, 2}})}) +
                       pista({item("w", "g", 25, 0, 10, 0, 10), item("r3", "f", 25, 499, 500, 10, 11,
                                                                     {{"r1", "audio", 1, 2}}),
                              item("u", "g", 25, 0, 10, 11, 21)})));
    lp::_audio_lento(d.raiz());
    for (const char* id : {"r1", "r2", "r3"}) EXPECT_EQ(d.cuantos(("//clipitem[@id='" + std::string(id) + "']").c_str()), 0u);
    // The video item covers the same single frame of the same file and still stays: the limit is
    // for sound.
    EXPECT_EQ(n(d, "v", "out"), "500");
    // v's links to r1 and r3 are gone; y moved from 3 to 2 (r1 removed before it), z from 5 to 3 (r1 and r2),
    // u from 3 to 2 on its own track.
    std::vector<std::string> quedan;
    for (const auto& x : d.doc.select_nodes("//clipitem[@id='v']/link"))
        quedan.push_back(std::string(x.node().child("linkclipref").text().get()) + "@" +
                         x.node().child("trackindex").text().get() + "." + x.node().child("clipindex").text().get());
    EXPECT_EQ(quedan, (std::vector<std::string>{"y@1.2", "z@1.3", "u@2.2"}));
    // Its one link pointed to r3, which is gone.
    EXPECT_EQ(d.cuantos("//clipitem[@id='z']/link"), 0u);
}

// The parameter id is given by the caller because its case matters: `scale` is corrected and
// `Scale` is not.
std::string escala(const std::string& id, const std::string& valor) {
    return "<filter><effect><name>Basic Motion</name><parameter><parameterid>" + id + "</parameterid><value>" + valor +
           "</value></parameter></effect></filter>";
}

// Frame size of the sequence. Without this block the correction has no size to compare the file
// with.
std::string formato(int w, int h) {
    return "<format><samplecharacteristics><width>" + std::to_string(w) + "</width><height>" + std::to_string(h) +
           "</height></samplecharacteristics></format>";
}

TEST(LumaportEscala, DivididaPorElAjuste) {
    const std::string defs = def_archivo("f", "/m/c.mp4", 100, 25, false, VIDEO_1080) +
                             def_archivo("s", "/m/s.wav", 100, 25, false, SOLO_AUDIO);
    // v1 carries both spellings on a file with video, and v2 a scale on a file that has sound only
    // and so no frame size.
    const std::string clips = pista({item("v1", "f", 25, 0, 10, 0, 10, {}, escala("scale", "177.78") + escala("Scale", "50")),
                                     item("v2", "s", 25, 0, 10, 10, 20, {}, escala("scale", "80"))});
    struct Caso {
        std::string formato;
        const char *v1, *v2;
    };
    // A 1920x1080 picture fits into 1080x1920 at 1080/1920 = 0.5625, and 177.78 / 0.5625 =
    // 316.0533 when rounded to four decimals. With equal sizes, or with no sequence format, the
    // value stays as it was.
    for (const Caso& c : std::vector<Caso>{{formato(1080, 1920), "316.0533", "80"},
                                           {formato(1920, 1080), "177.78", "80"},
                                           {"", "177.78", "80"}}) {
        // The document is built again for each case, since the correction changes it in place and
        // a second pass would divide twice.
        Doc d(proyecto(defs, clips, "", 25, c.formato));
        lp::_escala_sobre_ajuste(d.sel("//sequence"), lp::definiciones(d.raiz()));
        EXPECT_EQ(d.txt("//clipitem[@id='v1']/filter/effect/parameter[parameterid='scale']/value"), c.v1) << c.formato;
        EXPECT_EQ(d.txt("//clipitem[@id='v1']/filter/effect/parameter[parameterid='Scale']/value"), "50");
        EXPECT_EQ(d.txt("//clipitem[@id='v2']/filter/effect/parameter/value"), c.v2);
    }
    Doc d(proyecto(defs, pista({item("v1", "f", 25, 0, 10, 0, 10, {}, escala("scale", "100"))}), "", 25,
                   formato(1920, 1080)));
    lp::_escala_sobre_ajuste(d.sel("//sequence"), lp::definiciones(d.raiz()));
    // With a fit of 1 the amount does not change, but the value is written back as a real number:
    // "100" becomes "100.0".
    EXPECT_EQ(d.txt("//clipitem[@id='v1']/filter/effect/parameter/value"), "100.0");
    Doc sin(proyecto(defs, pista({item("v1", "f", 25, 0, 10, 0, 10, {}, escala("scale", ""))}), "", 25,
                     formato(1920, 1080)));
    // An empty scale is an error that reaches the caller; it is not taken as 0 or skipped.
    EXPECT_THROW(lp::_escala_sobre_ajuste(sin.sel("//sequence"), lp::definiciones(sin.raiz())), std::invalid_argument);
}

}  // namespace
