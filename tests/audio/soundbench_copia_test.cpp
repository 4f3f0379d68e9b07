// Positions in a recording's clock-corrected copy.
#include <gtest/gtest.h>

#include "audio/soundbench.h"
#include "core/sha1.h"

namespace {

namespace sb = vion::soundbench;
using vion::herramientas::json_leer;

// Feeds small JSON records to the soundbench helpers and checks the second, shift, file name or
// drift they return. A record holds a clock factor and a list of jumps, each a second and a signed
// length. A second of the recording reaches the copy by adding the jumps up to it and dividing by
// the factor; clip positions follow the same arithmetic but count a removed repeat in full. Each
// test builds its own input, so they can run in any order.
TEST(SoundbenchCopia, SegundoEnCopia) {
    // The jumps are listed out of time order on purpose, so the sum can't rely on a sorted list.
    const auto ficha = json_leer(R"({"factor_copia": 1.0001, "sincronia": {"saltos": [[20.0, -1.0], [10.0, 0.5]]}})");
    const struct {
        double t, copia;
    } casos[] = {
        {5.0, 5.0 / 1.0001},    // before every jump
        {10.0, 10.5 / 1.0001},  // at a lost-audio jump: after the inserted silence
        {20.4, 20.5 / 1.0001},  // inside the removed repeat: on the edge of the cut
        {21.0, 20.5 / 1.0001},  // at the repeat's end
        {21.5, 21.0 / 1.0001},  // past it: the full length
    };
    // A removal counts only as far as t has gone into it: at 20.4 that is 0.4 of the 1.0, so 20.4
    // + 0.5 - 0.4 = 20.5, the same second that 21.0 reaches.
    for (const auto& c : casos) EXPECT_DOUBLE_EQ(sb::segundo_en_copia(ficha, c.t), c.copia) << c.t;

    // A missing, null or zero factor counts as 1 and missing or empty jumps as none, so the second
    // must come back exactly, with no rounding.
    for (const char* sin_copia : {"{}", R"({"sincronia": null, "factor_copia": null})", R"({"sincronia": {}})",
                                  R"({"sincronia": {"saltos": []}, "factor_copia": 0})"})
        EXPECT_EQ(sb::segundo_en_copia(json_leer(sin_copia), 12.25), 12.25) << sin_copia;
    EXPECT_DOUBLE_EQ(sb::segundo_en_copia(json_leer(R"({"factor_copia": 0.5})"), 3.0), 6.0);
    // A malformed jump, short of its length or with text for its second, must throw rather than be
    // skipped, or positions would shift silently.
    EXPECT_ANY_THROW(sb::segundo_en_copia(json_leer(R"({"sincronia": {"saltos": [[1.0]]}})"), 3.0));
    EXPECT_ANY_THROW(sb::segundo_en_copia(json_leer(R"({"sincronia": {"saltos": [["a", 1.0]]}})"), 3.0));
    EXPECT_EQ(sb::MAX_HUECO_S, 1.0);

    // The plain shift counts a removed repeat in full, and the order of the jumps changes nothing.
    const auto saltos = ficha["sincronia"]["saltos"];
    const auto al_reves = json_leer("[[10.0, 0.5], [20.0, -1.0]]");
    for (const auto& s : {saltos, al_reves}) {
        EXPECT_EQ(sb::corrido_por_saltos(s, 5.0), 0.0);
        EXPECT_EQ(sb::corrido_por_saltos(s, 10.0), 0.5);
        // Here the whole 1.0 is taken off though only 0.4 of it has passed: 0.5 - 1.0 = -0.5,
        // where segundo_en_copia would shift by +0.1.
        EXPECT_EQ(sb::corrido_por_saltos(s, 20.4), -0.5);
    }
    EXPECT_EQ(sb::corrido_por_saltos(vion::herramientas::Valor(), 3.0), 0.0);
}

TEST(SoundbenchCopia, PosicionesEnCopia) {
    // Four clips survive: a, e, f and g. Those without "tramos" use pos_s itself as the reference
    // for choosing jumps.
    const auto ficha = json_leer(R"({"factor_copia": 1.0002, "sincronia": {"saltos": [[50.0, 1.5], [108.2, 0.6]],
        "por_clip": {
            "a.mp4": {"ok": true, "pos_s": 100.0, "tramos": [[0.0, 8.0, 100.0], [8.0, 20.0, 108.6]]},
            "b.mp4": {"ok": false, "pos_s": 10.0},
            "c.mp4": {"ok": true},
            "d.mp4": {"ok": true, "pos_s": null},
            "e.mp4": {"ok": true, "pos_s": 0},
            "f.mp4": {"ok": true, "pos_s": 108.2},
            "g.mp4": {"ok": true, "pos_s": 108.1}}}})");
    const auto r = sb::posiciones_en_copia(ficha);
    // The reference is the middle of the first segment (104.0): only the first jump counts.
    ASSERT_EQ(r.tamano(), 4u);
    // The shift chosen at 104.0 is applied to pos_s: (100.0 + 1.5) / 1.0002 = 101.4797.
    EXPECT_NEAR(r["a.mp4"].como_real(), 101.4797, 5e-5);
    // Position 0 is a real placement and must not be dropped like a null one.
    EXPECT_EQ(r["e.mp4"].como_real(), 0.0);
    EXPECT_DOUBLE_EQ(r["f.mp4"].como_real(), (108.2 + 2.1) / 1.0002);  // a jump at the reference counts
    EXPECT_DOUBLE_EQ(r["g.mp4"].como_real(), (108.1 + 1.5) / 1.0002);
    EXPECT_FALSE(r.contiene("b.mp4") || r.contiene("c.mp4") || r.contiene("d.mp4"));

    EXPECT_EQ(sb::posiciones_en_copia(json_leer(R"({"sincronia": {"por_clip": {"a": {"ok": true, "pos_s": 12.5}}}})"))["a"],
              vion::herramientas::Valor(12.5));
    const auto quitado = json_leer(R"({"sincronia": {"saltos": [[3.0, -2.0]], "por_clip": {"a": {"ok": true, "pos_s": 12.5}}}})");
    EXPECT_EQ(sb::posiciones_en_copia(quitado)["a"], vion::herramientas::Valor(10.5));
    for (const char* vacio : {"{}", R"({"sincronia": {}})", R"({"sincronia": {"por_clip": null}})"})
        EXPECT_TRUE(sb::posiciones_en_copia(json_leer(vacio)).vacio()) << vacio;
}

TEST(SoundbenchCopia, NombreCopia) {
    // The first two stems differ only in case, yet count as the same name.
    const auto todas = json_leer(R"({"A/REC0002.WAV": {}, "B/rec0002.wav": {}, "A/REC0003.WAV": {}})");
    const std::string a = sb::nombre_copia("A/REC0002.WAV", todas), b = sb::nombre_copia("B/rec0002.wav", todas);
    EXPECT_EQ(a, "REC0002_" + vion::herramientas::sha1_hex("A/REC0002.WAV").substr(0, 6) + "_corregido.wav");
    EXPECT_EQ(b, "rec0002_" + vion::herramientas::sha1_hex("B/rec0002.wav").substr(0, 6) + "_corregido.wav");
    EXPECT_NE(a, b);
    EXPECT_EQ(sb::nombre_copia("A/REC0003.WAV", todas), "REC0003_corregido.wav");
    // A path outside the list needs two others of its stem; the last extension only goes.
    EXPECT_EQ(sb::nombre_copia("C/REC0003.wav", todas), "REC0003_corregido.wav");
    // Only the length is compared, which is enough to show that six hash digits were added.
    EXPECT_EQ(sb::nombre_copia("C/Rec0002.Wav", todas).size(), std::string("Rec0002_123456_corregido.wav").size());
    EXPECT_EQ(sb::nombre_copia("C/toma.1.wav", json_leer("[]")), "toma.1_corregido.wav");
    // The list may be an array of paths as well as a map, and stems clash across extensions
    // because each copy ends in .wav.
    EXPECT_EQ(sb::nombre_copia("C/toma.1.wav", json_leer(R"(["x/toma.1.flac", "C/toma.1.wav"])")),
              "toma.1_" + vion::herramientas::sha1_hex("C/toma.1.wav").substr(0, 6) + "_corregido.wav");
}

TEST(SoundbenchCopia, DerivaDe) {
    const struct {
        const char* ficha;
        double deriva;
    } casos[] = {
        {R"({"sincronia": {"estado": "fino", "deriva_ppm": 0.0, "detalle": {"a": {"estado": "fino", "deriva_ppm": 9}}}})", 0.0},
        {R"({"sincronia": {"estado": "aproximado", "deriva_ppm": 7.0,
             "detalle": {"a": {"estado": "aproximado", "deriva_ppm": 1}, "b": {"estado": "fino", "deriva_ppm": 2.5},
                         "c": {"estado": "fino", "deriva_ppm": 3}}}})", 2.5},
        {R"({"sincronia": {"por_clip": {"a": {"ok": true, "deriva_ppm": 3.0}, "b": {"ok": true, "deriva_ppm": 5.0},
             "c": {"ok": true, "deriva_ppm": 0.0}, "d": {"ok": false, "deriva_ppm": 100.0}}}})", 4.0},
        {R"({"sincronia": {"deriva_heredada_ppm": -12.5}})", -12.5},
        {R"({"sincronia": {"estado": "fino", "deriva_ppm": null, "deriva_heredada_ppm": 0}})", 0.0},
        {"{}", 0.0},
        {R"({"sincronia": null})", 0.0},
    };
    // The cases fix the precedence: a "fino" overall drift, even 0.0, beats the details; failing
    // that, a "fino" detail; then the clips, leaving out failed and zero ones, so 3.0 and 5.0 give
    // 4.0; then the inherited drift; and 0.0 when there is nothing.
    for (const auto& c : casos) EXPECT_EQ(sb::deriva_de(json_leer(c.ficha)), c.deriva) << c.ficha;
}

}  // namespace
