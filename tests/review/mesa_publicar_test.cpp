// The provisional pieces of a clip and the shot key of the table's rows.
#include <gtest/gtest.h>

#include "analysis/curvas.h"
#include "analysis/trimming.h"
#include "core/npz.h"
#include "review/hoja.h"
#include "review/mesa.h"

using vion::herramientas::Valor;

namespace {

Valor escena(double a, double b) { return Valor::mapa({{"start_time", a}, {"end_time", b}}); }

// A curve with no samples: every stretch has an empty profile, so nothing is outside a limit.
vion::curvas::Curva sin_muestras() {
    vion::curvas::Curva c;
    c.poner("idx", vion::npz::Arreglo::vector(std::vector<double>{}));
    c.poner("fps", vion::npz::Arreglo::escalar(25.0));
    c.poner("dx4", vion::npz::Arreglo::vector(std::vector<double>{}));
    return c;
}

}  // namespace

TEST(MesaProvisorios, PiezasDeCadaEscena) {
    struct Caso {
        double ini, fin;
        std::vector<std::pair<double, double>> piezas;
    };
    const std::vector<Caso> casos = {
        {0.0, 10.0, {{0, 5}, {5, 10}}},
        {0.0, 12.0, {{0, 5}, {5, 10}, {10, 12}}},
        {0.0, 11.9, {{0, 5}, {5, 10}}},
        {0.0, 3.0, {{0, 3}}},
        {3.0, 4.5, {}},
        {0.0, 9.999999999, {{0, 5}, {5, 10}}},  // a whole span short only by rounding noise
        {10.0, 17.0000000001, {{10, 15}, {15, 17}}},
    };
    const auto curva = sin_muestras();
    for (const auto& c : casos) {
        Valor r = vion::mesa::provisorios(curva, "/cam/a.mp4", Valor::lista({escena(c.ini, c.fin)}),
                                          vion::trimming::DEFAULT_SKILL());
        ASSERT_EQ(r.tamano(), c.piezas.size()) << c.fin;
        for (std::size_t i = 0; i < c.piezas.size(); ++i) {
            const Valor& p = r[i];
            EXPECT_DOUBLE_EQ(p["i"].como_real(), c.piezas[i].first);
            EXPECT_DOUBLE_EQ(p["f"].como_real(), std::round(c.piezas[i].second * 1000) / 1000);
            EXPECT_TRUE(p["provisorio"].como_bool());
            EXPECT_EQ(p["r"]["exi"], Valor(1.0));
            EXPECT_TRUE(p["e"].como_bool());
        }
    }
    // Keys in the table's order; the id is taken from the unrounded span.
    Valor r = vion::mesa::provisorios(curva, "/x.mp4", Valor::lista({escena(0, 9.999999999)}),
                                      vion::trimming::DEFAULT_SKILL());
    EXPECT_EQ(r[0].claves(), (std::vector<std::string>{"id", "i", "f", "e", "o", "h", "prot", "g", "mot", "ex", "r",
                                                       "corto", "exento", "sc", "m", "provisorio"}));
    EXPECT_EQ(r[0]["r"].claves(), (std::vector<std::string>{"mov", "foc", "luz", "exi"}));
    EXPECT_EQ(r[1]["id"].como_texto(), vion::hoja::clave("/x.mp4", 5.0, 10.0));
    EXPECT_TRUE(vion::mesa::provisorios(curva, "/x.mp4", Valor::lista(), vion::trimming::DEFAULT_SKILL()).vacio());
}

TEST(MesaHoja, ClaveConDosDecimales) {
    const std::string a = vion::hoja::clave("/v/C0001.MP4", 10.004, 15.001);
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(a, vion::hoja::clave("/v/C0001.MP4", 10.001, 14.996));
    EXPECT_NE(a, vion::hoja::clave("/v/C0001.MP4", 10.01, 15.0));
    EXPECT_NE(a, vion::hoja::clave("/w/C0001.MP4", 10.0, 15.0));
}
