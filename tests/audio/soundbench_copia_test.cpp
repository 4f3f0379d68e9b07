// Positions in a recording's clock-corrected copy.
#include <gtest/gtest.h>

#include "audio/soundbench.h"

namespace {

namespace sb = vion::soundbench;
using vion::herramientas::json_leer;

TEST(SoundbenchCopia, SegundoEnCopia) {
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
    for (const auto& c : casos) EXPECT_DOUBLE_EQ(sb::segundo_en_copia(ficha, c.t), c.copia) << c.t;

    for (const char* sin_copia : {"{}", R"({"sincronia": null, "factor_copia": null})", R"({"sincronia": {}})",
                                  R"({"sincronia": {"saltos": []}, "factor_copia": 0})"})
        EXPECT_EQ(sb::segundo_en_copia(json_leer(sin_copia), 12.25), 12.25) << sin_copia;
    EXPECT_DOUBLE_EQ(sb::segundo_en_copia(json_leer(R"({"factor_copia": 0.5})"), 3.0), 6.0);
    EXPECT_ANY_THROW(sb::segundo_en_copia(json_leer(R"({"sincronia": {"saltos": [[1.0]]}})"), 3.0));
    EXPECT_ANY_THROW(sb::segundo_en_copia(json_leer(R"({"sincronia": {"saltos": [["a", 1.0]]}})"), 3.0));
    EXPECT_EQ(sb::MAX_HUECO_S, 1.0);

    // The plain shift counts a removed repeat in full, and the order of the jumps changes nothing.
    const auto saltos = ficha["sincronia"]["saltos"];
    const auto al_reves = json_leer("[[10.0, 0.5], [20.0, -1.0]]");
    for (const auto& s : {saltos, al_reves}) {
        EXPECT_EQ(sb::corrido_por_saltos(s, 5.0), 0.0);
        EXPECT_EQ(sb::corrido_por_saltos(s, 10.0), 0.5);
        EXPECT_EQ(sb::corrido_por_saltos(s, 20.4), -0.5);
    }
    EXPECT_EQ(sb::corrido_por_saltos(vion::herramientas::Valor(), 3.0), 0.0);
}

}  // namespace
