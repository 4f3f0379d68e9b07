// The technical record of generated clips (codec, depth, sound, rates, rotation, start offset, phone tags, the Sony
// sidecar) and the readers it is made of.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "analysis/medios.h"
#include "analysis/medios/interno.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
namespace medios = vion::medios;

namespace {

// The output placeholder is added last, so `args` must hold the inputs and then the output
// options, in ffmpeg's order.
std::string clip(const std::string& nombre, const std::vector<std::string>& args) {
    std::vector<std::string> a = {"ffmpeg", "-v", "error", "-y"};
    a.insert(a.end(), args.begin(), args.end());
    a.push_back("{salida}");
    return vion::fixtures::hacer(nombre, a);
}

const std::vector<std::string> X264 = {"-c:v", "libx264", "-preset", "ultrafast", "-threads", "1", "-pix_fmt", "yuv420p"};

// `a` is taken by value, so joining onto a shared list such as `X264` leaves that list unchanged.
std::vector<std::string> mas(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A missing record is reported here and becomes an empty map, so the caller's checks fail one by
// one instead of reading an empty optional.
Valor tec_de(const std::string& ruta) {
    auto t = medios::tec(ruta);
    EXPECT_TRUE(t.has_value()) << ruta;
    return t ? *t : Valor::mapa();
}

}  // namespace

TEST(MediosTecnico, ClipsGenerados) {
    const std::string hd = clip("tec_1080_aac.mp4", mas({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:d=1",
                                                         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:d=1",
                                                         "-ac", "2"},
                                                        mas(X264, {"-c:a", "aac", "-shortest"})));
    Valor t = tec_de(hd);
    // Pins the number of fields in the record: adding or dropping one must change this count too.
    EXPECT_EQ(t.claves().size(), 20u);
    EXPECT_EQ(t["codec"], Valor("H.264"));
    EXPECT_EQ(t["w"], Valor(1920));
    EXPECT_EQ(t["h"], Valor(1080));
    EXPECT_EQ(t["bits"], Valor(8));
    // The bytes are the UTF-8 middle dot between codec, rate and channels; the space after each
    // one also ends the hex escape before the digits.
    EXPECT_EQ(t["audio"], Valor("AAC \xc2\xb7 48 kHz \xc2\xb7 2 can."));
    EXPECT_EQ(t["canales"], Valor(2));
    EXPECT_EQ(t["cont"], Valor("MP4"));
    EXPECT_EQ(t["fps"], Valor(25.0));
    EXPECT_EQ(t["vfr"], Valor(false));
    EXPECT_EQ(t["modelo"], Valor());
    EXPECT_EQ(t["hora_red"], Valor(false));

    // Ten bits have to come from the pixel format, and a clip without sound still gets a text and
    // a channel count of 0.
    const std::string hevc = clip("tec_hevc10.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:d=0.5", "-c:v",
                                                     "libx265", "-x265-params", "log-level=none:pools=1", "-pix_fmt",
                                                     "yuv420p10le"});
    t = tec_de(hevc);
    EXPECT_EQ(t["codec"], Valor("H.265"));
    EXPECT_EQ(t["bits"], Valor(10));
    EXPECT_EQ(t["pix"], Valor("yuv420p10le"));
    EXPECT_EQ(t["audio"], Valor("Sin audio"));
    EXPECT_EQ(t["canales"], Valor(0));

    // One second at 30 fps followed by one at 25: `passthrough` keeps the original times, so the
    // gap between frames goes from 1/30 to 1/25 s. A constant output rate would even them out and
    // the clip would no longer be variable.
    const std::string vfr = clip("tec_vfr.mp4", mas({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:d=1", "-f",
                                                     "lavfi", "-i", "testsrc2=size=320x240:rate=25:d=1",
                                                     "-filter_complex", "[0:v][1:v]concat=n=2:v=1:a=0", "-fps_mode",
                                                     "passthrough"},
                                                    X264));
    EXPECT_EQ(tec_de(vfr)["vfr"], Valor(true));

    // The frames are stored as 640x360; the record gives the size as seen after the turn, so width
    // and height are swapped.
    t = tec_de(vion::fixtures::ruta("rotado_90.mp4"));
    EXPECT_EQ(t["rot"], Valor(90));
    EXPECT_EQ(t["w"], Valor(360));
    EXPECT_EQ(t["h"], Valor(640));

    // `-itsoffset` applies only to the input after it. The picture is taken from that delayed
    // input and the sound from the second, undelayed one, so the picture starts 0.25 s after the
    // sound.
    const std::string tarde = clip("tec_itsoffset.mp4", {"-itsoffset", "0.25", "-i",
                                                         "file:" + vion::fixtures::ruta("testsrc2_640x360_25.mp4"),
                                                         "-i", "file:" + vion::fixtures::ruta("testsrc2_640x360_25.mp4"),
                                                         "-map", "0:v", "-map", "1:a", "-c", "copy"});
    EXPECT_NEAR(tec_de(tarde)["ini"].como_real(), 0.25, 0.02);

    // Without `use_metadata_tags` the MOV muxer drops keys it does not know, and the phone tags
    // would never reach the file.
    const std::string mov = clip("tec_iphone.mov",
                                 {"-i", "file:" + vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), "-c", "copy",
                                  "-movflags", "use_metadata_tags", "-metadata", "com.apple.quicktime.make=Apple",
                                  "-metadata", "com.apple.quicktime.model=iPhone 13", "-metadata",
                                  "com.apple.quicktime.creationdate=2024-05-01T10:00:00+0200"});
    t = tec_de(mov);
    EXPECT_EQ(t["cont"], Valor("MOV"));
    // Maker and model are joined with a space, the zone gains its colon (+0200 becomes +02:00),
    // and phone tags mark the time as network time.
    EXPECT_EQ(t["modelo"], Valor("Apple iPhone 13"));
    EXPECT_EQ(t["tz"], Valor("+02:00"));
    EXPECT_EQ(t["hora_red"], Valor(true));
}

// The Sony sidecar beside a clip, over the phone tags; a rate that is no number makes the record absent. A file
// named like a protocol, in a folder whose name holds "#", is read as the file it is.
TEST(MediosTecnico, SidecarSonyYNombresRaros) {
    const fs::path d = vion::fixtures::carpeta_temporal("MediosTecnico.sony");
    fs::create_directories(d / "a#b");
    const fs::path v = d / "C0001.MP4";
    fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25.mp4"), v);
    // Each call overwrites the sidecar, and the temporary stream closes at the end of the
    // statement, so the next read finds the whole text. The name is the clip's stem plus
    // `M01.XML`.
    auto xml = [&](const std::string& captura) {
        std::ofstream(d / "C0001M01.XML")
            << "<?xml version=\"1.0\"?>\n<NonRealTimeMeta><CreationDate value=\"2024-03-02T11:22:33+09:00\"/>"
               "<VideoFrame captureFps=\""
            << captura << "\" formatFps=\"23.98p\"/><Device manufacturer=\"Sony\" modelName=\"ILCE-7SM3\"/>"
                          "</NonRealTimeMeta>";
    };
    xml("119.88p");
    Valor t = tec_de(v.string());
    EXPECT_EQ(t["modelo"], Valor("Sony A7S III"));
    // Capture rate over playback rate: 119.88 / 23.98 is about 4.999, reported as 5.0.
    EXPECT_EQ(t["lenta"], Valor(5.0));
    EXPECT_EQ(t["tz"], Valor("+09:00"));
    // The sidecar gives a zone, but a camera's clock does not count as network time, unlike a
    // phone's.
    EXPECT_EQ(t["hora_red"], Valor(false));
    // The clip itself is unchanged since the last call, so the result must follow the sidecar and
    // not only the video file.
    xml("1.2.3");
    EXPECT_FALSE(medios::tec(v.string()).has_value());
    fs::remove(d / "C0001M01.XML");

    const fs::path raro = d / "a#b" / "pipe:1";
    fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25.mp4"), raro);
    EXPECT_EQ(tec_de(raro.string())["w"], Valor(640));
    // A missing file and one with sound but no picture both give no record, rather than one with
    // blank fields.
    EXPECT_FALSE(medios::tec((d / "no_existe.mp4").string()).has_value());
    EXPECT_FALSE(medios::tec(vion::fixtures::ruta("habla_en.wav")).has_value());
}

TEST(MediosTecnico, Lectores) {
    using medios::_tz;
    // Offsets with or without a colon come out in the same form; a time in Z or a null value gives
    // no zone.
    EXPECT_EQ(_tz(Valor("2024-01-01T10:00:00+0530")), std::optional<std::string>("+05:30"));
    EXPECT_EQ(_tz(Valor("2024-01-01T10:00:00-03:00")), std::optional<std::string>("-03:00"));
    EXPECT_FALSE(_tz(Valor("2024-01-01T10:00:00Z")));
    EXPECT_FALSE(_tz(Valor()));

    // Tag names match whatever their case. Without a creation date the zone stays null, while the
    // time still counts as network time.
    Valor c = medios::_celular(Valor::mapa({{"COM.ANDROID.MANUFACTURER", "Google"}, {"com.android.model", "Pixel 7"}}));
    EXPECT_EQ(c["modelo"], Valor("Google Pixel 7"));
    EXPECT_EQ(c["hora_red"], Valor(true));
    EXPECT_EQ(c["tz"], Valor());
    // With no maker the model stands alone, without a leading space; tags that name no phone give
    // an empty result.
    EXPECT_EQ(medios::_celular(Valor::mapa({{"com.apple.quicktime.model", "iPhone 15"}}))["modelo"], Valor("iPhone 15"));
    EXPECT_TRUE(medios::_celular(Valor::mapa({{"encoder", "x"}})).vacio());

    // Decimal text is cut, not rounded: "2.9" gives 2. Text that is no number reads as 0.
    EXPECT_EQ(medios::_n(Valor("2.9")), 2);
    EXPECT_EQ(medios::_n(Valor(-90)), -90);
    EXPECT_EQ(medios::_f(Valor("x")), 0.0);
    // When both are present the `rotate` tag wins over the side data, here 90 against -90; side
    // data alone keeps its sign.
    EXPECT_EQ(medios::_giro(Valor::mapa({{"tags", Valor::mapa({{"rotate", "90"}})},
                                         {"side_data_list", Valor::lista({Valor::mapa({{"rotation", -90}})})}})),
              90);
    EXPECT_EQ(medios::_giro(Valor::mapa({{"side_data_list", Valor::lista({Valor::mapa({{"rotation", -90}})})}})), -90);
    Valor doc = Valor::mapa({{"streams", Valor::lista({Valor::mapa({{"codec_type", "video"}, {"start_time", "0.066667"}})})},
                             {"format", Valor::mapa({{"start_time", "0.000000"}})}});
    // The container starts at 0, so the stream's start comes through as it is; an empty record
    // gives 0.
    EXPECT_DOUBLE_EQ(medios::_inicio_video(doc), 0.066667);
    EXPECT_EQ(medios::_inicio_video(Valor::mapa()), 0.0);
}

// The index read without the copies' technical data (for the status's count) is the whole reader's catalogue less
// `tec`, for a good index and for each one the whole reader takes as empty.
TEST(MediosTecnico, IndiceSinDatosTecnicos) {
    const fs::path d = vion::fixtures::carpeta_temporal("medios.indice_sin_tec");
    // Entries with a full, a null and no `tec`, plus a key the catalogue does not define: both
    // readers have to agree on all of them.
    const std::string bueno = R"({"version": 1, "archivos": {
        "/c/a.mp4": {"clave": "k1", "proxy": "proxies/a.mp4", "onda": null, "tec": {"dur": 1.5, "codec": "H.264"}},
        "/c/b.mp4": {"clave": "k2", "directo": true, "fallo": 0, "tec": null, "otro": [1]},
        "/c/c.mp4": {}}})";
    // After the good index come another version, an entry that is no map, a list in place of the
    // files, a list as the root, JSON cut short, and no file.
    for (const std::string& texto :
         {bueno, std::string(R"({"version": 2, "archivos": {"/c/a.mp4": {"clave": "k1"}}})"),
          std::string(R"({"version": 1, "archivos": {"/c/a.mp4": {"clave": "k1"}, "/c/b.mp4": 3}})"),
          std::string(R"({"version": 1, "archivos": []})"), std::string("[1]"), std::string(R"({"version": 1, "archivos": {)"),
          std::string()}) {
        // Empty text stands for a missing index, so the file written by the round before is
        // removed; otherwise each round overwrites it.
        if (texto.empty())
            fs::remove(d / medios::INDICE);
        else
            std::ofstream(d / medios::INDICE) << texto;
        // The expected value is built from the whole reader's own answer, so the two readers
        // cannot drift apart unnoticed. For a refused index it has no entries and the loop does
        // nothing.
        Valor esperado = medios::leer(d);
        for (auto& [ruta, e] : esperado.entradas()) e.borrar("tec");
        EXPECT_EQ(medios::leer_sin_tec(d), esperado) << texto;
        // Keeps the comparison from passing on the good index because both readers returned
        // nothing.
        if (texto == bueno) {
            EXPECT_EQ(esperado.tamano(), 3u);
        }
    }
}
