// Listing the clips of a project's video tracks, choosing V1 and V2, and matching a clip to a footage file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/fixtures.h"
#include "plan/likejournal.h"
#include "plan/premiere_prueba.h"

namespace fs = std::filesystem;
namespace lj = vion::likejournal;
using vion::herramientas::json_leer;
using vion::herramientas::Valor;

namespace {

// Named after the running test, so tests in this file do not share project files.
fs::path carpeta() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return vion::fixtures::carpeta_temporal(std::string("likejournal.pistas.") + info->name());
}

// Each track gets its own brackets even when empty, so `[][]` shows that a track without usable
// clips keeps its place in the list. Choosing V2 depends on those positions.
std::string pistas_texto(const std::vector<lj::Pista>& pistas) {
    std::string out;
    for (const auto& p : pistas) {
        out += "[";
        for (const auto& it : p) out += it.nombre + " " + vion::herramientas::repr_real(it.in) + "-" +
                                        vion::herramientas::repr_real(it.out) + ";";
        out += "]";
    }
    return out;
}

std::string ref(const char* elemento, int id) {
    return std::string("<") + elemento + " ObjectRef=\"" + std::to_string(id) + "\"/>";
}

// A clip object with the in and out points (ticks) given as texts; an empty text leaves the element out.
std::string clip(int id, const std::string& in, const std::string& out) {
    // InPoint sits directly under Clip while OutPoint lies one level deeper, inside Media, so a
    // reader that looks only at direct children would miss it.
    std::string s = "<VideoClip ObjectID=\"" + std::to_string(id) + "\"><Clip>";
    if (!in.empty()) s += "<InPoint>" + in + "</InPoint>";
    if (!out.empty()) s += "<Media><OutPoint>" + out + "</OutPoint></Media>";
    return s + "</Clip></VideoClip>";
}

std::string item(int id, int sub) {
    return "<VideoClipTrackItem ObjectID=\"" + std::to_string(id) + "\"><ClipTrackItem>" + ref("SubClip", sub) +
           "</ClipTrackItem></VideoClipTrackItem>";
}

// The name goes in without escaping, which lets tests pass a raw invalid byte or an entity
// reference.
std::string subclip(int id, const std::string& nombre, int clip_id) {
    return "<SubClip ObjectID=\"" + std::to_string(id) + "\"><Name>" + nombre + "</Name>" + ref("Clip", clip_id) +
           "</SubClip>";
}

lj::Pista pista(std::initializer_list<lj::Item> items) { return lj::Pista(items); }

Valor toma(const char* vf, double s, double e) {
    return Valor::mapa({{"video_file", vf}, {"start", s}, {"end", e}});
}

}  // namespace

TEST(LikejournalPistas, CadenaDeObjetos) {
    using prueba::ticks;
    // Of the first track's items, 10, 11, 12 and 17 survive. Item 17 leads to sub-clip 27, whose
    // later object points to clip 30, hence `G007 bis` at 1.0-2.5 and not 9.0-9.5. On the third
    // track item 18 is dropped, and item 10 is used again, as an object may be referenced from
    // several tracks. The literal after \xff is split because the hex escape would otherwise
    // swallow the digits 02.
    const std::string xml =
        "<?xml version=\"1.0\"?><PremiereData>"
        // Track 1: good clips, a name with a byte that is not UTF-8, surrounding blanks, a repeated id (the later
        // object wins), and items dropped by a dangling or missing link.
        "<VideoClipTrack ObjectID=\"1\"><TrackItems>" +
        ref("TrackItem", 10) + ref("TrackItem", 11) + ref("TrackItem", 12) + ref("TrackItem", 99) +
        "<TrackItem ObjectRef=\"\"/><TrackItem/>" + ref("TrackItem", 13) + ref("TrackItem", 14) +
        ref("TrackItem", 15) + ref("TrackItem", 16) + ref("TrackItem", 17) +
        "</TrackItems></VideoClipTrack>"
        // Track 2: only unusable items.
        "<VideoClipTrack ObjectID=\"2\"><TrackItems>" +
        ref("TrackItem", 13) + ref("TrackItem", 98) +
        "</TrackItems></VideoClipTrack>"
        // Track 3: the object is reached through an item; its later ClipTrackItem with a dangling sub-clip wins.
        "<VideoClipTrack ObjectID=\"3\"><TrackItems>" +
        ref("TrackItem", 18) + ref("TrackItem", 10) +
        "</TrackItems></VideoClipTrack>" +
        item(10, 20) + item(11, 21) + item(12, 22) + item(13, 23) + item(14, 24) + item(15, 25) + item(16, 26) +
        item(17, 27) +
        "<VideoClipTrackItem ObjectID=\"18\"><ClipTrackItem>" + ref("SubClip", 20) +
        "</ClipTrackItem><ClipTrackItem>" + ref("SubClip", 97) + "</ClipTrackItem></VideoClipTrackItem>" +
        subclip(20, "A001 [cam_1]", 30) + subclip(21, "B\xff" "02 [cam_2]", 31) + subclip(22, "  C003.MP4 \n", 32) +
        "<SubClip ObjectID=\"23\"><Clip ObjectRef=\"30\"/></SubClip>" +  // no name
        subclip(24, "D004", 34) +                                          // no out point
        subclip(25, "E005", 96) +                                          // dangling clip
        "<SubClip ObjectID=\"26\"><Name>F006</Name><Clip/></SubClip>" +     // no clip reference
        subclip(27, "G007", 37) + subclip(27, "G007 bis", 30) +            // repeated id: the later wins
        clip(30, ticks(1.0), ticks(2.5)) + clip(31, ticks(3.25), ticks(4.0)) + clip(32, "0", ticks(0.5)) +
        clip(34, ticks(1.0), "") + clip(37, ticks(9.0), ticks(9.5)) + "</PremiereData>";
    const fs::path d = carpeta();
    // The same text as one gzip member and as two; stopping after the first member would leave
    // half a document.
    for (bool dos : {false, true}) {
        SCOPED_TRACE(dos);
        prueba::escribir_gz(d / "cut.prproj", xml, dos);
        // The invalid byte comes back as U+FFFD, the bytes EF BF BD, and the blanks around
        // C003.MP4 are trimmed. The second track stays in the result as an empty one.
        EXPECT_EQ(pistas_texto(lj::_sequence_tracks(d / "cut.prproj")),
                  "[A001 [cam_1] 1.0-2.5;B\xef\xbf\xbd" "02 [cam_2] 3.25-4.0;C003.MP4 0.0-0.5;"
                  "G007 bis 1.0-2.5;][][A001 [cam_1] 1.0-2.5;]");
    }
}

TEST(LikejournalPistas, FallosDelArchivo) {
    const fs::path d = carpeta();
    // The links are complete, so the in and out texts are really read. A point that is not a whole
    // number raises an error, whereas a missing one merely drops the clip.
    prueba::escribir_gz(d / "letras.prproj", "<P>" + ref("VideoClipTrack", 1) +
                                                 "<VideoClipTrack><TrackItem ObjectRef=\"10\"/></VideoClipTrack>" +
                                                 item(10, 20) + subclip(20, "A001", 30) + clip(30, "1e9", "doce") +
                                                 "</P>");
    EXPECT_THROW(lj::_sequence_tracks(d / "letras.prproj"), std::invalid_argument);
    prueba::escribir_gz(d / "roto.prproj", "<P><VideoClipTrack></P>");
    EXPECT_THROW(lj::_sequence_tracks(d / "roto.prproj"), std::runtime_error);
    // Well-formed XML, but not gzipped: plain text is refused.
    prueba::escribir(d / "plano.prproj", "<P/>");
    EXPECT_THROW(lj::_sequence_tracks(d / "plano.prproj"), std::runtime_error);
    // std::system_error derives from std::runtime_error, so this check is narrower than the ones
    // above and tells a file that cannot be opened from one with bad content.
    EXPECT_THROW(lj::_sequence_tracks(d / "no_existe.prproj"), std::system_error);
    // A document type with its own entity is neither read nor expanded.
    prueba::escribir_gz(d / "dtd.prproj",
                        "<!DOCTYPE P [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><P><VideoClipTrack>"
                        "<TrackItem ObjectRef=\"10\"/></VideoClipTrack>" +
                            item(10, 20) + subclip(20, "A&e;", 30) + clip(30, "0", "254016000000") + "</P>");
    // The rest of the document is still read and the reference stays in the name as literal text.
    // The out point of 254016000000 ticks is exactly 1.0 second.
    EXPECT_EQ(pistas_texto(lj::_sequence_tracks(d / "dtd.prproj")), "[A&e; 0.0-1.0;]");
}

TEST(LikejournalPistas, MismoArchivo) {
    struct Caso {
        const char* nombre;
        const char* video_file;
        bool esperado;
    };
    // The clip name is cut at its first " [", so `take [2] [cam_1]` becomes `take` and cannot
    // match the stem `take [2]`. Without the blank there is no label to cut, as in `A001[cam_1]`.
    // Case is ignored beyond ASCII too (É and é). Just the last extension is dropped from the
    // file, so `clip.tar` matches `clip.tar.gz`, and a leading dot starts no extension: `.mp4` has
    // no empty stem for an empty name to match.
    const Caso casos[] = {
        {"A001 [cam_1]", "/media/cam1/A001.MP4", true},
        {"a001.mp4", "/otra/carpeta/A001.MP4", true},
        {"A0012 [cam_1]", "/media/cam1/A001.MP4", false},
        {"  A001  [cam_1]", "A001.MP4", true},
        {"take [2] [cam_1]", "/m/take [2].mp4", false},
        {"take [2].mp4", "/m/take [2].mp4", false},
        {"take", "/m/take [2].mp4", false},
        {"ÉCOLE [cam_1]", "/m/école.mov", true},
        {"A001 [cam_1]", "/m/A001.MP4/", true},
        {"clip.tar", "/m/clip.tar.gz", true},
        {".bashrc", "/m/.bashrc", true},
        {"", "/m/.mp4", false},
        {"A001[cam_1]", "/m/A001.MP4", false},
    };
    for (const Caso& c : casos) EXPECT_EQ(lj::mismo_archivo(c.nombre, c.video_file), c.esperado) << c.nombre;
    // Two cameras that both recorded A001.MP4 cannot be told apart.
    EXPECT_TRUE(lj::mismo_archivo("A001 [cam_2]", "/cam1/A001.MP4"));
    // Neither the camera label nor the folder takes part in the comparison, so both calls give
    // true.
    EXPECT_TRUE(lj::mismo_archivo("A001 [cam_2]", "/cam2/A001.MP4"));

    EXPECT_EQ(lj::_overlap(0, 2, 1, 5), 1.0);
    EXPECT_EQ(lj::_overlap(0, 1, 1, 2), 0.0);
    // The result is the smaller end minus the larger start, not clamped at zero: 1 - 3 = -2 is the
    // gap between the ranges. Callers therefore have to test for a positive value.
    EXPECT_EQ(lj::_overlap(0, 1, 3, 4), -2.0);
}

TEST(LikejournalPistas, EleccionDePistas) {
    const Valor plan = Valor::lista({toma("/c/A001.MP4", 1.0, 3.0), toma("/c/B002.MP4", 5.0, 8.0)});
    // Both shots match with edges 0.1 off, so this track scores 2, as does `exacta_b`, which has
    // the exact times and lower-case file names.
    const lj::Pista exacta = pista({{"A001 [cam_1]", 1.1, 2.9}, {"B002 [cam_1]", 5.1, 7.9}});
    const lj::Pista exacta_b = pista({{"a001.mp4", 1.0, 3.0}, {"b002.mp4", 5.0, 8.0}});
    const lj::Pista exacta_1 = pista({{"A001 [cam_1]", 1.1, 2.9}});
    const lj::Pista una = pista({{"A001 [cam_1]", 1.0, 3.0}});
    const lj::Pista doble = pista({{"A001 [cam_1]", 1.0, 3.0}, {"a001.mp4", 0.9, 3.1}});
    // Scores 0: A001 starts 0.2 late, B002 ends 0.16 late, and C003 has the exact edges of a shot
    // but another name.
    const lj::Pista fuera = pista({{"A001 [cam_1]", 1.2, 3.0}, {"B002", 5.0, 8.16}, {"C003 [x]", 5.0, 8.0}});
    const lj::Pista rechazos = pista({{"B002 [descartado]", 8.0, 9.0}});
    struct Caso {
        const char* nombre;
        std::vector<lj::Pista> pistas;
        // Left empty where no track is expected to be chosen.
        lj::Pista v1, v2;
    };
    // V1 is the track with the highest score, and the last one on a tie; V2 is whichever track
    // follows it. Scores of 0, 2, 0, 1 pick the second track and the third as V2. With 2, 0, 2 the
    // last wins and V2 is empty, since nothing follows. If every score is 0, both stay empty.
    const Caso casos[] = {
        {"sin_pistas", {}, {}, {}},
        {"ninguna_en_el_borde", {fuera, rechazos}, {}, {}},
        {"la_de_mas_bordes", {rechazos, exacta, rechazos, una}, exacta, rechazos},
        // A shot matching two items of one track counts twice.
        {"cada_par_cuenta", {doble, exacta_1}, doble, exacta_1},
        {"empate_la_ultima", {exacta, rechazos, exacta_b}, exacta_b, {}},
        {"empate_con_siguiente", {doble, una, exacta, fuera}, exacta, fuera},
        {"pista_vacia_en_su_lugar", {{}, una, {}}, una, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto [v1, v2] = lj::_pick_tracks(c.pistas, plan);
        EXPECT_EQ(v1, c.v1);
        EXPECT_EQ(v2, c.v2);
    }
    // A shot without `end` raises an error here as well, instead of counting as a shot that
    // matches nothing.
    EXPECT_THROW(lj::_pick_tracks({una}, json_leer(R"([{"video_file": "/c/A001.MP4", "start": 1}])")),
                 std::out_of_range);
}
