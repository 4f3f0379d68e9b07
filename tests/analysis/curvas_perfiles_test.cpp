/*
 * Works out profiles, drone samples and people focus from one synthetic curve whose values can be
 * checked by hand. curva50 fills the series with constants or simple functions of the index, so an
 * expected number shows which grid points were read. The tests go from choosing the points of a
 * window to the v6 and v5 profiles over such windows, then to the focus value that adds one more
 * key. Each test builds its own curves, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/curvas.h"

namespace cv_ = vion::curvas;
using vion::herramientas::Valor;
using vion::npz::Arreglo;

namespace {

// A curve of n grid points at 50 fps on the 0.1 s grid (frames 0, 5, 10 ...).
cv_::Curva curva50(int n, bool v1 = false) {
    cv_::Curva c;
    c.poner("version", Arreglo::escalar<std::int64_t>(v1 ? 1 : 2));
    c.poner("clave", Arreglo::texto("x|1|1|r0"));
    c.poner("paso", Arreglo::escalar<double>(0.1));
    c.poner("fps", Arreglo::escalar<double>(50.0));
    std::vector<std::int32_t> idx;
    std::vector<double> sharp, expo, quem, apl, bri;
    for (int k = 0; k < n; ++k) {
        idx.push_back(5 * k);
        sharp.push_back(100.0 + k);
        quem.push_back(0.01);
        apl.push_back(0.02);
        expo.push_back(0.03);
        bri.push_back(k % 2 ? 120.0 : 100.0);
    }
    c.poner("idx", Arreglo::vector(idx));
    c.poner("sharp", Arreglo::vector(sharp));
    c.poner("quemado", Arreglo::vector(quem));
    c.poner("aplastado", Arreglo::vector(apl));
    c.poner("exposure", Arreglo::vector(expo));
    c.poner("bright", Arreglo::vector(bri));
    c.poner("dx1", Arreglo::vector(std::vector<double>(static_cast<std::size_t>(n - 1), 0.5)));
    c.poner("dy1", Arreglo::vector(std::vector<double>(static_cast<std::size_t>(n - 1), -0.25)));
    // Entry j of a dx4-like series joins points j and j + 4, so 130 points give 126 entries. The
    // clamp works on the signed value, as a negative size would wrap to a huge unsigned one.
    std::size_t p = static_cast<std::size_t>(std::max(0, n - 4));
    std::vector<double> m4;
    for (std::size_t j = 0; j < p; ++j) m4.push_back(0.001 * static_cast<double>(j));
    c.poner("dx4", Arreglo::vector(std::vector<double>(p, 2.0)));
    c.poner("dy4", Arreglo::vector(std::vector<double>(p, -1.0)));
    c.poner("motion4", Arreglo::vector(m4));
    // Both versions hold a zoom of the same size, 0.008, with opposite signs, and only version 2
    // goes through con_zoomlog; the equality check between their profiles rests on this.
    if (v1)
        c.poner("zoomlog4", Arreglo::vector(std::vector<double>(p, 0.008)));
    else
        c = cv_::con_zoomlog([&] {
            cv_::Curva d = c;
            d.poner("zoom4", Arreglo::vector(std::vector<double>(p, -0.008)));
            return d;
        }());
    return c;
}

std::vector<double> idx_de(const cv_::Curva& c) { return c.reales("idx"); }

}  // namespace

TEST(CurvasPerfiles, PuntosDeUnaVentana) {
    cv_::Curva c = curva50(130);
    auto idx = idx_de(c);
    // Points go four apart, or 0.4 s: 100, 104 and 108 span 10.0 to 10.8 exactly. A window ending
    // at 10.35 still takes point 104, at 10.4 s; one ending at 10.15 gets no second point, and so
    // none at all.
    EXPECT_EQ(cv_::puntos_v6(idx, 50, 10.0, 10.8), (std::vector<std::int64_t>{100, 104, 108}));
    EXPECT_EQ(cv_::puntos_v6(idx, 50, 10.0, 10.35), (std::vector<std::int64_t>{100, 104}));
    EXPECT_TRUE(cv_::puntos_v6(idx, 50, 10.0, 10.15).empty());
    // The start falls at frame 500.25 and point 100 (frame 500) still counts; 10.02 s is frame
    // 501, so the list begins at the next point.
    EXPECT_EQ(cv_::puntos_v6(idx, 50, 10.005, 10.8).front(), 100);
    EXPECT_EQ(cv_::puntos_v6(idx, 50, 10.02, 10.8).front(), 101);
    // At the end of a clip whose last grid point is at 10.3 s there is no point LAG after the first.
    EXPECT_TRUE(cv_::puntos_v6(idx_de(curva50(104)), 50, 10.0, 10.35).empty());
}

TEST(CurvasPerfiles, PerfilV6YMuestrasDrone) {
    cv_::Curva c = curva50(130);
    Valor p = cv_::perfil_desde_curva(c, 10.0, 10.8);
    ASSERT_EQ(p.tamano(), 15u);
    EXPECT_EQ(p.claves(), (std::vector<std::string>{"motion", "motion_peak_t", "zoom", "shake_curve", "sample_step",
                                                     "rectitud", "sharpness", "sharp_curve", "exposure_bad",
                                                     "quemado", "aplastado", "shake", "zoom_max", "bright_std",
                                                     "motion_med"}));
    EXPECT_EQ(p["sample_step"].como_real(), 0.4);
    // Motion is 0.100 for the pair 100-104 and 0.104 for 104-108; the peak time is the middle of
    // the stronger pair, between 10.4 and 10.8.
    EXPECT_EQ(p["motion_peak_t"].como_real(), 10.6);
    EXPECT_EQ(p["motion"].tamano(), 2u);
    // Zoom is a rate, 0.008 / 0.4 s, while shake is the length of the shift: hypot(2, -1) = 2.236,
    // rounded to two decimals.
    EXPECT_EQ(p["zoom"][0].como_real(), 0.02);
    EXPECT_EQ(p["shake_curve"][0].como_real(), 2.24);
    EXPECT_EQ(p["rectitud"].como_real(), 1.0);
    EXPECT_EQ(p["sharpness"].como_real(), 204.0);
    EXPECT_EQ(p["sharp_curve"].tamano(), 3u);
    EXPECT_EQ(p["bright_std"].como_real(), 0.0);  // points 100, 104, 108 are all even
    EXPECT_EQ(p["motion_med"].como_real(), 0.102);

    // Version 1 with the same magnitudes gives the same profile.
    EXPECT_EQ(cv_::perfil_desde_curva(curva50(130, true), 10.0, 10.8), p);
    EXPECT_EQ(cv_::perfil_desde_curva(c, 10.0, 10.35)["motion"].tamano(), 1u);
    EXPECT_TRUE(cv_::perfil_desde_curva(c, 10.0, 10.15).vacio());
    // The last pair of the window not stored: empty.
    cv_::Curva corta = c;
    // With 104 entries the last index is 103, so the pair 104-108 is missing though 100-104 is
    // stored. A partly covered window gives no profile, not a shorter one.
    corta.poner("dx4", Arreglo::vector(std::vector<double>(104, 2.0)));
    EXPECT_TRUE(cv_::perfil_desde_curva(corta, 10.0, 10.8).vacio());

    auto d = cv_::muestras_drone(c, 10.0, 10.8);
    ASSERT_EQ(d.muestras.size(), 2u);
    c.poner("zoom4", Arreglo::vector(std::vector<double>(126, 0.008)));
    // The window opens at 9.99, but t0 is the time of the first point taken, 10.0.
    d = cv_::muestras_drone(c, 9.99, 10.8);
    EXPECT_NEAR(d.muestras[0][0], 7.5, 1e-12);
    EXPECT_NEAR(d.muestras[0][1], -3.75, 1e-12);
    EXPECT_NEAR(d.muestras[0][2], 1.0, 1e-12);
    EXPECT_EQ(d.t0, 10.0);
    EXPECT_EQ(d.paso, 0.4);
    auto vacia = cv_::muestras_drone(c, 10.0, 10.15);
    EXPECT_TRUE(vacia.muestras.empty());
    EXPECT_EQ(vacia.t0, 10.0);
    EXPECT_EQ(vacia.paso, 0.4);
}

TEST(CurvasPerfiles, PerfilV5) {
    cv_::Curva c = curva50(130);
    Valor p = cv_::perfil_desde_curva_v5(c, 10.0, 11.2);
    ASSERT_EQ(p.tamano(), 15u);
    EXPECT_EQ(p["sample_step"].como_real(), 0.4);
    ASSERT_EQ(p["shake_curve"].tamano(), 3u);
    // (10.0, 10.4) and (10.7, 11.1) are stored LAG pairs; (10.4, 10.7) chains three one-step shifts.
    EXPECT_EQ(p["shake_curve"][0].como_real(), 2.24);
    // Three shifts of (0.5, -0.25) add up to (1.5, -0.75). The sum is not stretched to 0.4 s, so
    // the value is 1.68.
    EXPECT_EQ(p["shake_curve"][1].como_real(), std::round(std::hypot(1.5, 0.75) * 100) / 100);
    EXPECT_EQ(p["motion"][1].como_real(), 0.104);
    EXPECT_EQ(p["zoom"][1].como_real(), 0.02);
    EXPECT_EQ(p["sharp_curve"][2].como_real(), 207.0);

    // A window shorter than four grid steps becomes a single 0.3 s pair, with its peak time in the
    // middle.
    Valor q = cv_::perfil_desde_curva_v5(c, 10.0, 10.3);
    EXPECT_EQ(q["sample_step"].como_real(), 0.3);
    EXPECT_EQ(q["motion_peak_t"].como_real(), 10.15);
    EXPECT_EQ(q["motion"][0].como_real(), 0.1);
    EXPECT_TRUE(cv_::perfil_desde_curva_v5(c, 10.0, 10.05).vacio());
    // The last of the 130 points is at 12.9 s, so this window holds one point and no pair.
    EXPECT_TRUE(cv_::perfil_desde_curva_v5(c, 12.85, 14.85).vacio());
}

TEST(CurvasPerfiles, FocoPersona) {
    cv_::Curva c = curva50(130);
    EXPECT_FALSE(cv_::foco_persona(c, 0, 10));
    c.poner("pers_t", Arreglo::vector(std::vector<double>{10, 11, 12, 13}));
    c.poner("pers_foco", Arreglo::vector(std::vector<float>{10, 20, 30, 40}));
    c.poner("pers_foco_ref", Arreglo::escalar<float>(0));
    EXPECT_FALSE(cv_::foco_persona(c, 11, 12));
    c.poner("pers_foco_ref", Arreglo::escalar<float>(40));
    // 10.5 <= t < 12.5: the entries at 11 and 12 (20 and 30); lower quartile 20.
    EXPECT_EQ(cv_::foco_persona(c, 11, 12), 0.5);
    EXPECT_EQ(cv_::foco_persona(c, 9, 14), 0.25);
    // A whole frame at 0.5 of its reference lifts the people value to the reference; at 0.2 it does not.
    c.poner("pers_entera", Arreglo::vector(std::vector<float>{0.5f, 0.2f, 0.2f, NAN}));
    c.poner("pers_entera_ref", Arreglo::escalar<float>(1));
    // The first entry rises from 10 to 40, which leaves 20 as the lower quartile: 20 / 40 = 0.5.
    EXPECT_EQ(cv_::foco_persona(c, 9, 14), 0.5);
    c.poner("pers_foco", Arreglo::vector(std::vector<float>{NAN, NAN, NAN, NAN}));
    EXPECT_FALSE(cv_::foco_persona(c, 9, 14));
    c.poner("pers_foco", Arreglo::vector(std::vector<float>{10, 20, 30, 40}));
    Valor p = cv_::perfil_desde_curva(c, 10.0, 10.8);
    // The same window gives 15 keys without people data; the extra key goes last.
    ASSERT_EQ(p.tamano(), 16u);
    EXPECT_EQ(p.claves().back(), "foco_persona");
}
