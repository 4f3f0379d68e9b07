// Python's float() of a text, as the command line's options and the editor's tick texts are read.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "core/herramientas.h"

namespace h = vion::herramientas;

// Holds a_real to the texts Python's float() takes, with one table of accepted texts and their
// values and one of texts that must give an empty result.
TEST(HerramientasReal, ComoFloatDePython) {
    const double INF = std::numeric_limits<double>::infinity();
    // Underscores may stand only between digits. Numbers out of range are accepted: "1e400" gives
    // infinity and "1e-400" gives 0.
    const std::pair<const char*, double> validos[] = {
        {"1.5", 1.5},         {" \t2\n", 2.0},    {"+3", 3.0},          {"-0.5", -0.5},     {"1e3", 1000.0},
        {"1E-2", 0.01},       {"1_000.5", 1000.5}, {"1e1_0", 1e10},      {".5", 0.5},        {"5.", 5.0},
        {"inf", INF},         {"-Infinity", -INF}, {"INF", INF},         {"1e400", INF},     {"-1e400", -INF},
        {"1e-400", 0.0},      {"0012", 12.0},      {"3175200000000", 3175200000000.0},
    };
    for (const auto& [texto, esperado] : validos) {
        const auto v = h::a_real(texto);
        ASSERT_TRUE(v) << texto;
        EXPECT_EQ(*v, esperado) << texto;
    }
    EXPECT_TRUE(std::isnan(*h::a_real("nan")));
    EXPECT_TRUE(std::isnan(*h::a_real(" -NaN ")));
    // -0.0 equals 0.0, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(*h::a_real("-0")));
    for (const char* texto : {"", " ", "abc", "0x1p3", "0x10", "nan(1)", "1__0", "_1", "1_", "1._5", "1_.5", "1e",
                              "1e+", "--1", "+-1", "1.2.3", "infinit", "1 2", ".", "e5", "1,5", "1.5f"})
        EXPECT_FALSE(h::a_real(texto)) << texto;
    // The decimal point is a point whatever the locale.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        EXPECT_EQ(*h::a_real("2.25"), 2.25);
        EXPECT_FALSE(h::a_real("2,25"));
        // The locale belongs to the whole process; later tests need it back.
        std::setlocale(LC_NUMERIC, "C");
    }
}
