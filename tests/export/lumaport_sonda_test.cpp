// The source timecode a media file states: the timecode arithmetic, the probe read, Sony's rtmd drop-frame flag
// from a stand-in ffprobe, and real files that ffmpeg stamps.
#include "export/lumaport_prueba.h"

namespace {

namespace fs = std::filesystem;
namespace lp = vion::lumaport;
using vion::herramientas::Valor;
using vion::herramientas::json_leer;
using vion::prueba::FfprobeFalso;

// Drop-frame skips frame numbers, not pictures: at timebase 30 two numbers go at the start of each
// minute except the tenth ones. One hour is 108000 numbers less 2 x 54 = 107892. The skip grows
// with the timebase, 4 per minute at 60 and 8 at 120, which gives 216000 - 216 = 215784 and 432000
// - 432 = 431568.
TEST(LumaportSonda, CuadrosCuentaElDropFrame) {
    struct Caso {
        int hh, mm, ss, ff, tb;
        bool df;
        std::int64_t esperado;
    };
    // The minute edges matter most. 00:01:00;02 is the first number that exists in its minute, so
    // 1802 - 2 = 1800, while minute ten skips nothing of its own and only loses the 18 of the nine
    // minutes before it. Without drop-frame the count is plain: 01:02:03:04 at 25 is 3723 x 25 + 4
    // = 93079.
    for (const Caso& c : std::vector<Caso>{
             {1, 0, 0, 0, 30, true, 107892},
             {1, 0, 0, 0, 25, false, 90000},
             {0, 1, 0, 2, 30, true, 1800},
             {0, 10, 0, 0, 30, true, 17982},
             {1, 0, 0, 0, 60, true, 215784},
             {1, 0, 0, 0, 120, true, 431568},
             {1, 2, 3, 4, 25, false, 93079},
         })
        EXPECT_EQ(lp::_cuadros(c.hh, c.mm, c.ss, c.ff, c.tb, c.df), c.esperado) << c.hh << ":" << c.mm << " tb " << c.tb;
}

TEST(LumaportSonda, TimecodeDeLaSonda) {
    struct Caso {
        const char* sonda;
        int tb;
        bool ntsc;
        std::optional<lp::Timecode> esperado;
    };
    const char* wav = R"({"streams": [{"codec_type": "audio", "sample_rate": "48000"}],
                          "format": {"tags": {"time_reference": "%s"}}})";
    // The reference goes in by replacing the two characters "%s" in the JSON text, so it stays a
    // JSON string, the form in which ffprobe prints tags.
    auto con_ref = [&](const char* ref) {
        std::string s = wav;
        s.replace(s.find("%s"), 2, ref);
        return s;
    };
    // These texts need names because the cases below hold bare char pointers into them; a
    // temporary would be gone before the loop body read it. At 48000 Hz, 172800000 samples are
    // 3600 s, and 1919 and 1920 lie on either side of the first frame edge at 25 fps (48000 / 25 =
    // 1920).
    const std::string r_hora = con_ref("172800000"), r_1919 = con_ref("1919"), r_1920 = con_ref("1920"),
                      r_0 = con_ref("0");
    // A ";" counts as drop-frame at 30 NTSC but not at 25 or at 24 NTSC, where the text is
    // rewritten with ":" and counted plainly. A "," before the frames also means drop-frame, and a
    // "." does not. For the sample reference at 30 NTSC, 3600 s x 30000/1001 gives 107892 whole
    // frames, written without drop-frame as 00:59:56:12. A reference of 0 yields no timecode.
    for (const Caso& c : std::vector<Caso>{
             {R"({"format": {"tags": {"timecode": "01:00:00;00"}}})", 30, true, lp::Timecode{"01:00:00;00", 107892, true}},
             {R"({"format": {"tags": {"timecode": "01:00:00;00"}}})", 25, false, lp::Timecode{"01:00:00:00", 90000, false}},
             {R"({"format": {"tags": {"timecode": "01:00:00;00"}}})", 24, true, lp::Timecode{"01:00:00:00", 86400, false}},
             {R"({"streams": [{"tags": {"timecode": "00:00:10,15"}}]})", 30, true, lp::Timecode{"00:00:10;15", 315, true}},
             {R"({"streams": [{"tags": {"timecode": "10:00:00.00"}}]})", 25, false, lp::Timecode{"10:00:00:00", 900000, false}},
             {R"({"streams": [{"tags": {"timecode": "1:2:3:4"}}]})", 25, false, lp::Timecode{"1:2:3:4", 93079, false}},
             // The rtmd flag makes a ":" timecode drop frame; false, null or absent do not.
             {R"({"streams": [{"tags": {"timecode": "01:00:00:00"}}], "df_rtmd": true})", 30, true, lp::Timecode{"01:00:00;00", 107892, true}},
             {R"({"streams": [{"tags": {"timecode": "01:00:00:00"}}], "df_rtmd": false})", 30, true, lp::Timecode{"01:00:00:00", 108000, false}},
             {R"({"streams": [{"tags": {"timecode": "01:00:00:00"}}], "df_rtmd": null})", 30, true, lp::Timecode{"01:00:00:00", 108000, false}},
             // Frames at the timebase, or a text not of the form: none, and no fall-back to the BWF reference.
             {R"({"format": {"tags": {"timecode": "00:00:00:30"}}})", 30, false, std::nullopt},
             {R"({"format": {"tags": {"timecode": "01:00:00", "time_reference": "48000"}},
                 "streams": [{"codec_type": "audio", "sample_rate": "48000"}]})", 25, false, std::nullopt},
             // The container's timecode first; then the first stream with one.
             {R"({"format": {"tags": {"timecode": "02:00:00:00"}}, "streams": [{"tags": {"timecode": "03:00:00:00"}}]})",
              25, false, lp::Timecode{"02:00:00:00", 180000, false}},
             {R"({"streams": [{"tags": {"timecode": ""}}, {"tags": {}}, {"tags": {"timecode": "00:00:01:00"}}]})",
              25, false, lp::Timecode{"00:00:01:00", 25, false}},
             // The BWF reference: the frame in which the first sample falls.
             {r_hora.c_str(), 25, false, lp::Timecode{"01:00:00:00", 90000, false}},
             {r_hora.c_str(), 30, true, lp::Timecode{"00:59:56:12", 107892, false}},
             {r_1919.c_str(), 25, false, lp::Timecode{"00:00:00:00", 0, false}},
             {r_1920.c_str(), 25, false, lp::Timecode{"00:00:00:01", 1, false}},
             {r_0.c_str(), 25, false, std::nullopt},
             {R"({"format": {"tags": {"time_reference": "48000"}}, "streams": [{"codec_type": "video"}]})", 25, false,
              std::nullopt},
             {"{}", 25, false, std::nullopt},
         }) {
        EXPECT_EQ(lp::_tc(json_leer(c.sonda), c.tb, c.ntsc), c.esperado) << c.sonda << " tb " << c.tb;
    }
}

// The hexadecimal dump ffprobe prints for a packet.
std::string paquete(const std::string& bytes_hex) {
    // Inside the raw string the "\n" stays a backslash and a letter, which the JSON reader turns
    // into the line break. The offset before the bytes and the text column after the wide gap
    // imitate the dump, so the reader has to take the hexadecimal groups alone.
    return R"({"packets": [{"data": "\n00000000: )" + bytes_hex + R"(                    ..V0 .\n"}]})";
}

// The tag 10:20:30 is looked for as the bytes 30 20 10, seconds first, and the byte before them
// holds the frames in decimal digits plus the flag 0x40. For example 0x56 is 0x40 + 16, so frame
// 16 with drop-frame, while 0x16 is the same frame without it. A frames byte that does not agree
// with the tag gives no answer, which differs from false.
TEST(LumaportSonda, BanderaDropFrameDelRtmd) {
    FfprobeFalso ff("lumaport.sonda.rtmd");
    struct Caso {
        const char* tag;
        std::string datos;
        std::optional<bool> esperado;
    };
    for (const Caso& c : std::vector<Caso>{
             {"10:20:30:16", paquete("0056 3020 10ff"), true},
             {"10:20:30:16", paquete("0016 3020 10ff"), false},
             {"10:20:30:48", paquete("0012 3020 10ff"), false},  // 12 = 48 / 4
             {"10:20:30:48", paquete("0064 3020 1000"), true},   // 24 = 48 / 2, with the flag
             {"10:20:30:16", paquete("3020 1000 0000"), std::nullopt},  // at offset 0: no frames byte before it
             {"10:20:30:16", paquete("001a 3020 10ff"), std::nullopt},  // units above 9
             {"10:20:30:16", paquete("0016 3020 1056 3020 10ff"), true},  // one of two occurrences flagged
             {"10:20:30:16", paquete("00zz 3020 10ff"), std::nullopt},
             {"10:20:30:16", R"({"packets": []})", std::nullopt},
             {"10:20:30", paquete("0056 3020 10ff"), std::nullopt},
         }) {
        ff.paquete(c.datos);
        // The index is ffprobe's own stream number and ends up after -select_streams, so it must
        // come from the stream and not from its position in some filtered list.
        const Valor stream = Valor::mapa({{"index", 2}, {"tags", Valor::mapa({{"timecode", c.tag}})}});
        EXPECT_EQ(lp::_df_rtmd("/clip/C0001.MP4", stream), c.esperado) << c.tag << " " << c.datos;
    }
    // The interval limits the read to the first packet, so the cost does not grow with the clip.
    // The path carries the "file:" prefix, which keeps a name with a colon from being read as a
    // protocol.
    EXPECT_NE(ff.argumentos().find("-select_streams 2 -show_packets -show_data -read_intervals %+#1 file:/clip/C0001.MP4"),
              std::string::npos);
}

// Stream 1 is rtmd too, but its timecode is empty, so the read must pass over it and ask for
// stream 2. The flag found there is stored at the top of the probe under df_rtmd, the key that _tc
// consults.
TEST(LumaportSonda, SondaLeeElRtmdSoloConTimecode) {
    FfprobeFalso ff("lumaport.sonda.sonda");
    ff.paquete(paquete("0056 3020 10ff"));
    ff.sonda(R"({"streams": [{"index": 0, "codec_type": "video"},
                              {"index": 1, "codec_type": "data", "codec_tag_string": "rtmd", "tags": {"timecode": ""}},
                              {"index": 2, "codec_type": "data", "codec_tag_string": "rtmd", "tags": {"timecode": "10:20:30:16"}}]})");
    const Valor s = lp::_sonda("/clip/C0001.MP4");
    EXPECT_EQ(s.obtener("df_rtmd"), Valor(true));
    EXPECT_NE(ff.argumentos().find("-select_streams 2 "), std::string::npos);

    // With no timecode to compare against, the key is absent altogether and not null.
    ff.sonda(R"({"streams": [{"index": 1, "codec_type": "data", "codec_tag_string": "rtmd", "tags": {"timecode": ""}}]})");
    EXPECT_FALSE(lp::_sonda("/clip/C0002.MP4").contiene("df_rtmd"));

    // A probe that outlasts its limit is an empty probe.
    ::setenv("FAKE_DORMIR", "3", 1);
    EXPECT_EQ(lp::_sonda("/clip/C0003.MP4", 1.0), Valor::mapa());
    ::unsetenv("FAKE_DORMIR");
    // The delay is switched off first, so this case fails on the text alone and not on the time
    // limit.
    ff.sonda("no es json");
    EXPECT_EQ(lp::_sonda("/clip/C0004.MP4"), Valor::mapa());
}

// The short probe options apply to the .MOV file, matched in spite of its capitals, and not to the
// .mxf one. Both calls are looked up in a single log, so the expected texts start at "-v error"
// and run through to the path to tell them apart.
TEST(LumaportSonda, ArgumentosDeSondaCorta) {
    FfprobeFalso ff("lumaport.sonda.corta");
    lp::_ffprobe({"-show_entries", "format=duration", "/x/CLIP.MOV"});
    lp::_ffprobe({"-show_entries", "format=duration", "/x/clip.mxf"});
    const std::string a = ff.argumentos();
    EXPECT_NE(a.find("-v error -probesize 32 -analyzeduration 0 -of json -show_entries format=duration file:/x/CLIP.MOV"),
              std::string::npos)
        << a;
    EXPECT_NE(a.find("-v error -of json -show_entries format=duration file:/x/clip.mxf"), std::string::npos) << a;
}

TEST(LumaportSonda, ArchivosReales) {
    // The ";" in -timecode makes ffmpeg mark the track as drop-frame, which is valid here because
    // the rate is 30000/1001.
    const std::string mov2997 = vion::fixtures::hacer(
        "lumaport_tc_2997.mov", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30000/1001",
                                 "-t", "1", "-c:v", "libx264", "-threads", "1", "-bitexact", "-timecode", "01:00:00;00",
                                 "{salida}"});
    const std::string mov25 = vion::fixtures::hacer(
        "lumaport_tc_25.mov", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t",
                               "1", "-c:v", "libx264", "-threads", "1", "-bitexact", "-timecode", "10:00:00:00", "{salida}"});
    // -write_bext adds the broadcast chunk that carries time_reference; this file has no timecode
    // tag, so it exercises the sample reference path on a real probe.
    const std::string wav = vion::fixtures::hacer(
        "lumaport_bwf.wav", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "1",
                             "-c:a", "pcm_s16le", "-write_bext", "1", "-metadata", "time_reference=172800000", "{salida}"});
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the expected value at its commas.
    EXPECT_EQ(lp::_tc(lp::_sonda(mov2997), 30, true), (lp::Timecode{"01:00:00;00", 107892, true}));
    EXPECT_EQ(lp::_tc(lp::_sonda(mov25), 25, false), (lp::Timecode{"10:00:00:00", 900000, false}));
    EXPECT_EQ(lp::_tc(lp::_sonda(wav), 25, false), (lp::Timecode{"01:00:00:00", 90000, false}));
}

}  // namespace
