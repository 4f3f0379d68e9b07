// The frame-accurate sync on synthetic sounds and hand-made series and records: the whitened delay, the robust
// line, the window ladder, the pair verdict, the join across cameras and the two second opinions.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "layers/fft.h"
#include "layers/sala.h"

using namespace vion;
using herramientas::Valor;
namespace sb = vion::soundbench;

namespace {

std::string texto(const Valor& v) {
    herramientas::OpcionesJson o;
    o.ensure_ascii = false;
    return herramientas::json_texto(v, o);
}

std::vector<float> ruido(std::size_t n, unsigned semilla, float amplitud = 0.1f) {
    std::mt19937 g(semilla);
    std::normal_distribution<float> d(0.0f, amplitud);
    std::vector<float> x(n);
    for (auto& v : x) v = d(g);
    return x;
}

// `x` delayed by `d` samples (zeros first), same length.
std::vector<float> retrasar(const std::vector<float>& x, std::size_t d) {
    std::vector<float> y(x.size(), 0.0f);
    for (std::size_t i = d; i < x.size(); ++i) y[i] = x[i - d];
    return y;
}

std::span<const float> tramo(const std::vector<float>& x, double desde_s, double dur_s, int fs) {
    return std::span<const float>(x).subspan(static_cast<std::size_t>(desde_s * fs),
                                             static_cast<std::size_t>(dur_s * fs));
}

}  // namespace

TEST(SoundbenchGcc, SignoSilencioYBanda) {
    const auto a = ruido(48000, 1);
    const auto b = retrasar(a, 1600);
    EXPECT_NEAR(sb::gcc_phat_unico(a, b).retardo_s, 0.1, 1e-12);
    EXPECT_NEAR(sb::gcc_phat_unico(b, a).retardo_s, -0.1, 1e-12);
    const auto mismo = sb::gcc_phat_unico(a, a);
    EXPECT_EQ(mismo.retardo_s, 0.0);
    EXPECT_GT(mismo.nitidez, 15.0);
    const auto [tau, nit] = sb::gcc_phat(a, b);
    EXPECT_NEAR(tau, 0.1, 1e-12);
    EXPECT_GT(nit, 15.0);

    // Silence on either side: the search radius, no sharpness, no rival.
    const std::vector<float> cero(48000, 0.0f);
    for (const auto& [x, y] : {std::pair{&cero, &a}, std::pair{&a, &cero}}) {
        const auto p = sb::gcc_phat_unico(*x, *y, 16000, 0.05);
        EXPECT_EQ(p.retardo_s, 800.0 / 16000);
        EXPECT_EQ(p.nitidez, 0.0);
        EXPECT_EQ(p.rival, 0.0);
    }

    // A band edge on a bin keeps it: 64 samples at 1 kHz put the bins 15.625 Hz apart; a band of exactly one bin
    // leaves a cosine of that bin, a band strictly between bins leaves nothing.
    const auto c = ruido(32, 2), d = ruido(32, 3);
    const auto uno = sb::gcc_phat_unico(c, d, 1000, 0.031, 0.7, sb::Banda{15.625, 15.625});
    const auto nada = sb::gcc_phat_unico(c, d, 1000, 0.031, 0.7, sb::Banda{15.7, 31.2});
    EXPECT_GT(uno.nitidez, 0.0);
    EXPECT_EQ(nada.nitidez, 0.0);
    // No band at all still finds the delay.
    EXPECT_NEAR(sb::gcc_phat_unico(a, b, 16000, 5.0, 0.7, std::nullopt).retardo_s, 0.1, 1e-12);
}

TEST(SoundbenchGcc, RivalCercaDeLosBordes) {
    // A peak within 150 ms of one end of the lag window takes its far values from the other side only; within
    // 150 ms of both ends there are none.
    const auto a = ruido(32000, 4);
    const auto b = retrasar(a, 1500);  // +93.75 ms, 6.25 ms from the end of a ±100 ms window
    const auto lejos = sb::gcc_phat_unico(a, b, 16000, 0.1);
    EXPECT_NEAR(lejos.retardo_s, 0.09375, 1e-12);
    EXPECT_GT(lejos.rival, 0.0);
    EXPECT_LT(lejos.rival, 0.6);
    const auto ninguno = sb::gcc_phat_unico(a, a, 16000, 0.1);
    EXPECT_EQ(ninguno.retardo_s, 0.0);
    EXPECT_EQ(ninguno.rival, 0.0);
}

TEST(SoundbenchGcc, LargoRapidoConLosMismosRetardos) {
    // A window's pair scaled down (2 s of the camera found 0.8 s into 3 s of the recording, searched ±1 s): at the
    // fast length of both together the same peak as at the power of two, the parabola a hair apart.
    const auto b = ruido(48000, 5);
    const std::vector<float> a(b.begin() + 12800, b.begin() + 12800 + 32000);
    const std::size_t n = sb::largo_gcc(a.size(), b.size(), 16000, 1.0);
    EXPECT_EQ(n, 80000u);
    const auto en = [&](std::size_t largo) {
        return sb::gcc_phat_con_espectro(a, sb::espectro_gcc(b, largo), largo, 16000, 1.0, 0.7, sb::BANDA_VOZ, true);
    };
    const sb::PicoGcc rapido = en(n), potencia = en(131072), unico = sb::gcc_phat_unico(a, b, 16000, 1.0);
    EXPECT_NEAR(rapido.retardo_s, 0.8, 1e-12);
    EXPECT_EQ(rapido.retardo_s, potencia.retardo_s);
    EXPECT_NEAR(rapido.fraccion_s, potencia.fraccion_s, 1e-7);
    EXPECT_NEAR(rapido.nitidez / potencia.nitidez, 1.0, 0.02);
    EXPECT_EQ(unico.retardo_s, rapido.retardo_s);
    EXPECT_EQ(unico.nitidez, rapido.nitidez);
    // A search past half the fast length, or past where the circle wraps the longer piece's end onto the lags
    // read, keeps the power of two.
    EXPECT_EQ(sb::largo_gcc(16000, 48000, 16000, 2.5), 65536u);
    EXPECT_EQ(sb::largo_gcc(16000, 16000, 16000, 1.5), 32768u);
}

TEST(SoundbenchRecta, Casos) {
    const auto r = [](std::vector<double> t, std::vector<double> d, double tol = sb::CUADRO_S) {
        return sb::recta_robusta(t, d, tol);
    };
    EXPECT_FALSE(r({0, 1}, {0, 0}));
    EXPECT_FALSE(r({}, {}));
    EXPECT_FALSE(r({2, 2, 2 + 1e-10}, {0, 1, 2}));

    std::vector<double> t, d;
    for (int i = 0; i < 10; ++i) t.push_back(10.0 * i), d.push_back(0.2 + 5e-5 * 10.0 * i);
    auto l = r(t, d);
    ASSERT_TRUE(l);
    EXPECT_NEAR(l->desfase, 0.2, 1e-12);
    EXPECT_NEAR(l->deriva, 5e-5, 1e-14);
    EXPECT_EQ(std::count(l->inliers.begin(), l->inliers.end(), true), 10);
    EXPECT_NEAR(*l->residuo_rms, 0.0, 1e-12);
    // One point 5 s off: the line of the ten, the far point out, the residual over the ten.
    t.push_back(45.0), d.push_back(5.2);
    l = r(t, d);
    ASSERT_TRUE(l);
    EXPECT_NEAR(l->desfase, 0.2, 1e-12);
    EXPECT_NEAR(l->deriva, 5e-5, 1e-14);
    EXPECT_FALSE(l->inliers.back());
    EXPECT_NEAR(*l->residuo_rms, 0.0, 1e-12);

    // A point exactly `tol` away is an inlier, a hair farther is not.
    l = r({0, 1, 2, 3, 4}, {0, 0, 0.25, 0, 0}, 0.25);
    EXPECT_EQ(std::count(l->inliers.begin(), l->inliers.end(), true), 5);
    l = r({0, 1, 2, 3, 4}, {0, 0, 0.25 + 1e-9, 0, 0}, 0.25);
    EXPECT_EQ(std::count(l->inliers.begin(), l->inliers.end(), true), 4);
    EXPECT_EQ(l->desfase, 0.0);

    // Three inliers are refitted by least squares; two keep the median line.
    l = r({0, 1, 2}, {0, 0.02, 0.01});
    EXPECT_NEAR(l->desfase, 0.005, 1e-12);
    EXPECT_NEAR(l->deriva, 0.005, 1e-12);
    l = r({0, 1, 2}, {0, 0.02, 0.01}, 0.006);
    EXPECT_NEAR(l->desfase, 0.0, 1e-12);
    EXPECT_NEAR(l->deriva, 0.005, 1e-12);
    EXPECT_EQ(l->inliers, (std::vector<bool>{true, false, true}));
    EXPECT_NEAR(*l->residuo_rms, 0.0, 1e-12);
    // No inlier at all: all false, no residual.
    l = r({0, 1, 2, 3}, {0, 1, 0, 1}, 0.01);
    ASSERT_TRUE(l);
    EXPECT_EQ(std::count(l->inliers.begin(), l->inliers.end(), true), 0);
    EXPECT_FALSE(l->residuo_rms);
}

// The windows read at several drifts at once are, drift by drift, those read one drift at a time, also where some of
// them were read before and kept.
TEST(SoundbenchVentanas, VariasDerivasComoUnaAUna) {
    const int fs = 2000;
    const auto pro = ruido(200 * fs, 7);
    const auto cam = sb::estirar(tramo(pro, 30.0, 60.0, fs), -80e-6);
    const double derivas[] = {0.0, 80e-6};
    const auto igual = [](const sb::Serie& a, const sb::Serie& b) {
        return a.tiempos == b.tiempos && a.retardos == b.retardos && a.nitideces == b.nitideces &&
               a.altos == b.altos && a.niveles == b.niveles && a.ventana_s == b.ventana_s;
    };
    const auto juntas = sb::medir_retardos_a(cam, pro, 30.0, fs, 10.0, 5.0, true, derivas);
    ASSERT_EQ(juntas.size(), 2u);
    ASSERT_FALSE(juntas[1].tiempos.empty());
    for (std::size_t d = 0; d < 2; ++d)
        EXPECT_TRUE(igual(juntas[d], sb::medir_retardos(cam, pro, 30.0, fs, 10.0, 5.0, true, derivas[d]))) << d;
    const sb::VentanasGuardadas guardadas;
    const auto antes = sb::medir_retardos(cam, pro, 30.0, fs, 10.0, 5.0, true, derivas[1]);
    const auto otra_vez = sb::medir_retardos_a(cam, pro, 30.0, fs, 10.0, 5.0, true, derivas);
    EXPECT_TRUE(igual(otra_vez[0], juntas[0]));
    EXPECT_TRUE(igual(otra_vez[1], antes));
    EXPECT_TRUE(igual(otra_vez[1], juntas[1]));
}

TEST(SoundbenchVentanas, Escalera) {
    // At 2 kHz the windows cost little; their starts do not depend on the rate.
    const int fs = 2000;
    const auto pro = ruido(200 * fs, 5);
    const auto inicios = [&](double off0, double largo, double pro_s = 200.0) {
        const auto cam = tramo(pro, off0, largo, fs);
        return sb::medir_retardos(cam, std::span<const float>(pro).first(static_cast<std::size_t>(pro_s * fs)),
                                  off0, fs);
    };
    const struct {
        double off0, largo;
        std::vector<double> tiempos;
    } casos[] = {
        {20.0, 30.0, {0, 5, 10, 15, 20}},
        {20.0, 12.0, {0, 0.5, 1.0, 1.5, 2.0}},
        {20.0, 20.0, {0, 3.75, 7.5, 11.25, 15}},
        {20.0, 5.0, {}},
        // The recorder stretch must not begin before the file: first start busq - off0.
        {2.0, 60.0, {3.0, 13.5, 24.0, 34.5, 45.0}},
    };
    for (const auto& c : casos) {
        const auto s = inicios(c.off0, c.largo);
        ASSERT_EQ(s.tiempos.size(), c.tiempos.size()) << c.off0 << " " << c.largo;
        for (std::size_t i = 0; i < s.tiempos.size(); ++i) {
            EXPECT_NEAR(s.tiempos[i], c.tiempos[i], 1e-9) << c.largo;
            // The recorder holds the camera's very samples: every delay is 0, to a fiftieth of a sample (the
            // parabola through a peak's neighbours, which a window's edges leave a hair uneven).
            EXPECT_NEAR(s.retardos[i], 0.0, 1.0 / 16000 / 50) << c.largo << " " << i;
            EXPECT_GT(s.nitideces[i], 15.0);
        }
    }
    // A clip that ends after the recording: the last start is limited by the file (15 s windows: 200 - 150 - 15 - 5).
    const auto cam = tramo(pro, 150.0, 50.0, fs);
    const auto s = sb::medir_retardos(cam, pro, 150.0, fs);
    ASSERT_FALSE(s.tiempos.empty());
    EXPECT_NEAR(s.tiempos.back(), 30.0, 1e-9);
    // Silent windows leave gaps.
    std::vector<float> hueco(cam.begin(), cam.end());
    std::fill(hueco.begin() + 10 * fs, hueco.begin() + 32 * fs, 0.0f);
    const auto g = sb::medir_retardos(hueco, pro, 150.0, fs);
    EXPECT_LT(g.tiempos.size(), s.tiempos.size());
    EXPECT_THROW(sb::sincronizar(cam, pro, std::nan("")), std::invalid_argument);
}

namespace {

// A series of `n` windows every 10 s on the line d = a + p·t plus `dev`, with sharpness `nit` (or 20).
sb::Serie serie(std::size_t n, double a, double p, std::vector<double> dev = {}, std::vector<double> nit = {}) {
    sb::Serie s;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 10.0 * static_cast<double>(i);
        s.tiempos.push_back(t);
        s.retardos.push_back(a + p * t + (i < dev.size() ? dev[i] : 0.0));
        s.nitideces.push_back(i < nit.size() ? nit[i] : 20.0);
    }
    return s;
}

// Deviations of RMS `rms` over 12 points that leave the least-squares line where it is and no spread about it.
std::vector<double> desvios12(double rms) {
    const double x = rms * std::sqrt(3.0);
    return {x, 0, 0, 0, 0, -x, -x, 0, 0, 0, 0, x};
}

}  // namespace

TEST(SoundbenchVeredicto, Tabla) {
    const Valor pocas = sb::veredicto_de_serie(serie(4, 0.1, 0));
    EXPECT_EQ(texto(pocas),
              R"({"estado": "sin_medir", "desfase_s": null, "deriva_ppm": null, "residuo_s": null, "ventanas": 4, )"
              R"("inliers": 0, "dispersion_s": null, "motivo": "sólo 4 ventanas con voz, hacen falta 5"})");
    const Valor flojas = sb::veredicto_de_serie(serie(10, 0.1, 0, {}, std::vector<double>(10, 7.99)));
    EXPECT_EQ(flojas["motivo"].como_texto(),
              "ninguna ventana tiene un pico de correlación: el audio no tiene voz en común con la cámara");
    EXPECT_EQ(flojas["ventanas"].como_entero(), 10);
    std::vector<double> dos(10, 3.0);
    dos[2] = 8.0, dos[7] = 30.0;
    EXPECT_EQ(sb::veredicto_de_serie(serie(10, 0.1, 0, {}, dos))["motivo"].como_texto(), "no se pudo ajustar una recta");

    const Valor cuatro = sb::veredicto_de_serie(serie(6, 0.1, 0, {}, {20, 20, 3, 20, 3, 20}));
    EXPECT_EQ(cuatro["estado"].como_texto(), "aproximado");
    EXPECT_EQ(cuatro["motivo"].como_texto(), "sólo 4 ventanas con pico claro, hacen falta 5");
    EXPECT_FALSE(cuatro["confirmable"].como_bool());
    EXPECT_FALSE(cuatro.contiene("t_medio_s"));

    const struct {
        double rms, ppm;
        const char* estado;
        const char* motivo;
        bool confirmable;
    } casos[] = {
        {0.0008, 40, "fino", "", false},
        {0.00099, 40, "fino", "", false},
        {0.003, 40, "aproximado", "residuo 3.0 ms, el máximo es 1", true},
        {0.0073, 40, "aproximado", "residuo 7.3 ms, el máximo es 1", true},
        {0.012, 40, "aproximado", "residuo 12.0 ms, el máximo es 1", false},
        // Past a crystal's, a clock far off: the residual alone decides up to 1,000 ppm; past it the line says so.
        {0.0073, 250, "aproximado", "residuo 7.3 ms, el máximo es 1", true},
        {0.0005, -310, "fino", "", false},
        {0.0005, 1200, "aproximado",
         "el reloj del aparato corre +1200 ppm, más de 1000: su reloj o su frecuencia de muestreo está mal; se coloca a "
         "mano con enlazar-audio",
         false},
    };
    for (const auto& c : casos) {
        const Valor v = sb::veredicto_de_serie(serie(12, 0.25, c.ppm * 1e-6, desvios12(c.rms)));
        EXPECT_EQ(v["estado"].como_texto(), c.estado) << c.rms;
        EXPECT_EQ(v["motivo"].como_texto(), c.motivo) << c.rms;
        EXPECT_EQ(v["confirmable"].como_bool(), c.confirmable) << c.rms;
        EXPECT_NEAR(v["residuo_s"].como_real(), c.rms, 1e-12);
        EXPECT_NEAR(v["deriva_ppm"].como_real(), c.ppm, 1e-6);
        EXPECT_NEAR(v["desfase_s"].como_real(), 0.25, 1e-12);
        EXPECT_EQ(v["de"].como_entero(), 12);
        std::vector<std::string> claves = {"desfase_s", "deriva_ppm", "residuo_s", "ventanas", "inliers",
                                           "de", "dispersion_s", "estado", "motivo", "confirmable"};
        if (std::abs(c.ppm) > sb::MAX_DERIVA_SONIDO_PPM) claves.insert(claves.begin() + 7, "reloj_desviado");
        EXPECT_EQ(v.claves(), claves);
    }
    // Spread delays: the dispersion is written with 3 decimals.
    std::vector<double> dev(12);
    for (std::size_t i = 0; i < 12; ++i) dev[i] = (i % 2 ? 1 : -1) * 0.016 * (i % 3 ? 1.0 : 0.5);
    const Valor disperso = sb::veredicto_de_serie(serie(12, 0.0, 0, dev));
    EXPECT_NE(disperso["motivo"].como_texto().find("los retardos se dispersan 0.0"), std::string::npos)
        << disperso["motivo"].como_texto();

    // Six strong windows none of which lies within a frame of the line.
    const Valor lejos = sb::veredicto_de_serie(serie(6, 0, 0, {0.0, 2.0, -2.0, 4.0, -4.0, 1.0}));
    EXPECT_TRUE(lejos["residuo_s"].es_nulo());
    EXPECT_EQ(lejos["inliers"].como_entero(), 0);
    EXPECT_NE(lejos["motivo"].como_texto().find("sólo 0 de 6 ventanas caen en la recta"), std::string::npos);
    EXPECT_NE(lejos["motivo"].como_texto().find("residuo 0.0 ms, el máximo es 1"), std::string::npos);
    EXPECT_FALSE(lejos["confirmable"].como_bool());

    // Halves: from 20 strong windows on; a drift of 50 ms over 1000 s is +50 ppm and the halves agree.
    EXPECT_FALSE(sb::veredicto_de_serie(serie(19, 0.1, 5e-5)).contiene("t_medio_s"));
    const Valor veinte = sb::veredicto_de_serie(serie(101, 0.1, 5e-5));
    EXPECT_NEAR(veinte["deriva_ppm"].como_real(), 50.0, 1e-6);
    EXPECT_EQ(veinte["t_medio_s"].como_real(), 500.0);
    EXPECT_NEAR(veinte["dif_mitades_s"].como_real(), 0.0, 1e-12);
    EXPECT_EQ(veinte["estado"].como_texto(), "fino");
    // One half whose own line holds 8 of its 10 windows: no difference, the middle still given.
    std::vector<double> mitad(20, 0.0);
    mitad[12] = 0.5, mitad[15] = -0.7;
    const Valor partida = sb::veredicto_de_serie(serie(20, 0.1, 0, mitad));
    EXPECT_EQ(partida["t_medio_s"].como_real(), 95.0);
    EXPECT_TRUE(partida["dif_mitades_s"].es_nulo());
}

// Two talkers: a lavalier hears its own speaker loud and the other 30 dB down, 9 ms further, each in about half the
// windows. One line through both fits neither; the windows of the quiet voice are set aside and the line is its own
// voice's, to the microsecond. Without the recorder's levels, or with both voices as loud, nothing tells them apart.
TEST(SoundbenchVeredicto, DosVoces) {
    const auto dos = [](double otra_db, bool con_niveles) {
        sb::Serie s = serie(24, 0.25, 30e-6);
        for (std::size_t i = 0; i < s.tiempos.size(); ++i) {
            const bool ajena = i >= 13;
            if (ajena) s.retardos[i] += 0.009;
            if (con_niveles) s.niveles.push_back(ajena ? -20.0 + otra_db : -20.0);
        }
        return s;
    };
    const Valor v = sb::veredicto_de_serie(dos(-30.0, true));
    EXPECT_EQ(v["estado"].como_texto(), "fino") << texto(v);
    EXPECT_NEAR(v["desfase_s"].como_real(), 0.25, 1e-9);
    EXPECT_NEAR(v["deriva_ppm"].como_real(), 30.0, 1e-6);
    EXPECT_EQ(v["otra_voz"].como_entero(), 11);
    EXPECT_EQ(v["de"].como_entero(), 13);
    EXPECT_EQ(texto(v["voz_propia_s"]), "[0.0, 120.0]");
    for (const auto& [otra_db, con_niveles] : {std::pair{-30.0, false}, std::pair{-3.0, true}}) {
        const Valor x = sb::veredicto_de_serie(dos(otra_db, con_niveles));
        EXPECT_EQ(x["estado"].como_texto(), "aproximado") << texto(x);
        EXPECT_FALSE(x.contiene("otra_voz")) << texto(x);
    }
    // The quiet voice as the longer part still yields to the loud one.
    sb::Serie s = dos(-30.0, true);
    for (std::size_t i = 0; i < s.tiempos.size(); ++i)
        if (i >= 6 && i < 13) s.retardos[i] += 0.009, s.niveles[i] = -50.0;
    EXPECT_NEAR(sb::veredicto_de_serie(s)["desfase_s"].como_real(), 0.25, 1e-9);
}

// Two closed lines of one recording whose drifts differ by more than a clock's: the one with the larger residual is
// not fine; lines within it, or one that did not close, are left as they are.
TEST(SoundbenchConsolidar, LineasQueSeContradicen) {
    const auto linea = [](const char* estado, double ppm, double residuo) {
        return Valor::mapa({{"estado", estado}, {"deriva_ppm", ppm}, {"residuo_s", residuo}, {"motivo", ""},
                            {"confirmable", false}});
    };
    std::vector<sb::MedidaCamara> med = {{"A001", linea("fino", -127.1, 0.0009), 1.0},
                                         {"B001", linea("fino", -29.4, 0.000004), 1.0}};
    sb::contradichas(med);
    EXPECT_EQ(med[0].r["estado"].como_texto(), "aproximado");
    EXPECT_EQ(med[0].r["motivo"].como_texto(), "la recta con B001 da una deriva de -29.4 ppm, ésta -127.1 ppm");
    EXPECT_EQ(med[1].r["estado"].como_texto(), "fino");
    for (const auto& otra : {linea("fino", -60.0, 0.0001), linea("aproximado", 80.0, 0.0001)}) {
        std::vector<sb::MedidaCamara> m = {{"A001", linea("fino", -29.4, 0.0002), 1.0}, {"B001", otra, 1.0}};
        sb::contradichas(m);
        EXPECT_EQ(m[0].r["estado"].como_texto(), "fino");
        EXPECT_EQ(m[1].r["estado"], otra["estado"]);
    }
}

TEST(SoundbenchConsolidar, Tabla) {
    const auto fino = [](double de = 25, Valor residuo = 0.0015, Valor extra = Valor::mapa()) {
        Valor r = Valor::mapa({{"estado", "fino"}, {"desfase_s", 0.1}, {"inliers", 25}, {"de", de},
                               {"dispersion_s", 0.001}, {"residuo_s", residuo}});
        r.actualizar(extra);
        return r;
    };
    EXPECT_EQ(texto(sb::consolidar({})), R"({"estado": "sin_anclar", "epoch": null, "camaras": [], )"
                                         R"("desacuerdo_s": null, "motivo": "ninguna cámara cerró la recta"})");
    const double t = 1000.0;
    Valor v = sb::consolidar({{"A", fino(), t}, {"B", fino(), t + 0.020}});
    EXPECT_EQ(v["estado"].como_texto(), "fino");
    EXPECT_NEAR(v["epoch"].como_real(), t + 0.010, 1e-9);
    EXPECT_NEAR(v["desacuerdo_s"].como_real(), 0.02, 1e-9);
    EXPECT_EQ(texto(v["camaras"]), R"(["A", "B"])");
    EXPECT_EQ(sb::consolidar({{"A", fino(), 0.0}, {"B", fino(), sb::CUADRO_S}})["estado"].como_texto(), "fino");
    v = sb::consolidar({{"B", fino(), t + 0.231}, {"A", fino(), t}});
    EXPECT_EQ(v["estado"].como_texto(), "aproximado");
    EXPECT_EQ(v["epoch"].como_real(), t);
    EXPECT_EQ(v["motivo"].como_texto(), "las cámaras no coinciden: 231 ms (6.9 cuadros) entre A y B");
    EXPECT_EQ(sb::consolidar({{"A", fino(), t}, {"B", fino(), t + 0.02}, {"C", fino(), t + 0.04}})["estado"]
                  .como_texto(),
              "aproximado");
    // Only the good cameras count.
    const Valor aprox = Valor::mapa({{"estado", "aproximado"}, {"desfase_s", 0.3}, {"inliers", 40},
                                     {"dispersion_s", 0.05}});
    v = sb::consolidar({{"A", fino(), t}, {"X", aprox, t + 5}, {"B", fino(), t + 0.01}});
    EXPECT_EQ(v["estado"].como_texto(), "fino");
    EXPECT_EQ(texto(v["camaras"]), R"(["A", "B"])");
    // A fine camera without an epoch is not good: near result without an epoch.
    v = sb::consolidar({{"A", fino(), std::nullopt}});
    EXPECT_EQ(v["estado"].como_texto(), "aproximado");
    EXPECT_TRUE(v["epoch"].es_nulo());
    // No good camera: the near result by inliers and dispersion.
    const auto cerca = [](std::int64_t inl, double disp) {
        return Valor::mapa({{"estado", "aproximado"}, {"desfase_s", 0.2}, {"inliers", inl}, {"dispersion_s", disp}});
    };
    const struct {
        std::int64_t inliers;
        double dispersion;
        const char* estado;
    } cercanos[] = {{3, 0.08, "aproximado"}, {3, 0.1, "aproximado"}, {3, 0.12, "sin_anclar"}, {2, 0.08, "sin_anclar"},
                    {3, 0.0, "sin_anclar"}};
    for (const auto& c : cercanos) {
        v = sb::consolidar({{"A", cerca(1, 0.01), t + 9}, {"B", cerca(c.inliers, c.dispersion), t}});
        EXPECT_EQ(v["estado"].como_texto(), c.estado) << c.inliers << " " << c.dispersion;
        EXPECT_EQ(v["epoch"], std::string(c.estado) == "aproximado" ? Valor(t) : Valor());
        EXPECT_EQ(texto(v["camaras"]), R"(["A", "B"])");
    }
    // A tie on inliers takes the first.
    EXPECT_EQ(sb::consolidar({{"A", cerca(3, 0.05), t}, {"B", cerca(3, 0.05), t + 1}})["epoch"].como_real(), t);

    // One camera.
    EXPECT_FALSE(sb::consolidar({{"A", fino(), t}}).contiene("modo"));
    EXPECT_EQ(sb::consolidar({{"A", fino(), t}})["estado"].como_texto(), "fino");
    EXPECT_EQ(sb::consolidar({{"A", fino(25, 0.003), t}})["motivo"].como_texto(),
              "una sola cámara: residuo 3.0 ms, sin otra con qué cruzar el máximo es 2");
    EXPECT_EQ(sb::consolidar({{"A", fino(25, 0.0), t}})["estado"].como_texto(), "aproximado");
    EXPECT_EQ(sb::consolidar({{"A", fino(12), t}})["motivo"].como_texto(),
              "una sola cámara con 12 ventanas: sin otra con qué cruzar hacen falta 20");
    v = sb::consolidar(
        {{"A", fino(12, 0.0015, Valor::mapa({{"confirmacion", Valor::mapa({{"ok", true}, {"entrevista", false}})}})), t}});
    EXPECT_EQ(v["estado"].como_texto(), "fino");
    EXPECT_EQ(v["modo"].como_texto(), "confirmado");
    v = sb::consolidar({{"A", fino(12, 0.0015, Valor::mapa({{"confirmacion", Valor::mapa({{"ok", true}})}})), t}});
    EXPECT_EQ(v["modo"].como_texto(), "entrevista");
    v = sb::consolidar({{"A", fino(25, 0.004, Valor::mapa({{"confirmacion", Valor::mapa({{"ok", false},
                                                                                         {"motivo", "propio"}})}})),
                         t}});
    EXPECT_EQ(v["estado"].como_texto(), "aproximado");
    EXPECT_EQ(v["motivo"].como_texto(), "propio");
}

TEST(SoundbenchConsistencia, Tabla) {
    const auto r = [](Valor extra = Valor::mapa()) {
        Valor v = Valor::mapa({{"estado", "fino"}, {"de", 20}, {"inliers", 20}, {"dif_mitades_s", 0.001},
                               {"t_medio_s", 100.0}, {"deriva_ppm", 50.0}});
        v.actualizar(extra);
        return v;
    };
    const Valor medido = Valor::mapa({{"ok", true}, {"pos_s", 10.0}, {"deriva_ppm", 50.0}});
    Valor v = sb::confirmar_por_consistencia(r(), 10.0, medido);
    EXPECT_TRUE(v["ok"].como_bool());
    EXPECT_NEAR(v["dif_clip_s"].como_real(), 0.0, 1e-12);
    EXPECT_EQ(v.claves(), (std::vector<std::string>{"ok", "motivo", "dif_mitades_s", "dif_clip_s"}));

    v = sb::confirmar_por_consistencia(r(Valor::mapa({{"estado", "aproximado"}})), 10.0, medido);
    EXPECT_EQ(texto(v),
              R"({"ok": false, "motivo": "", "dif_mitades_s": 0.001, "dif_clip_s": null})");
    EXPECT_EQ(sb::confirmar_por_consistencia(r(Valor::mapa({{"de", 19}})), 10.0, medido)["motivo"].como_texto(),
              "19 ventanas: sin otra cámara con qué cruzar hacen falta 20");
    EXPECT_EQ(sb::confirmar_por_consistencia(r(Valor::mapa({{"inliers", 17}})), 10.0, medido)["motivo"].como_texto(),
              "sólo 17 de 20 ventanas caen en la recta");
    EXPECT_EQ(sb::confirmar_por_consistencia(r(Valor::mapa({{"dif_mitades_s", Valor()}})), 10.0, medido)["motivo"]
                  .como_texto(),
              "las dos mitades del clip no cierran por separado");
    EXPECT_EQ(sb::confirmar_por_consistencia(r(Valor::mapa({{"dif_mitades_s", -0.012}})), 10.0, medido)["motivo"]
                  .como_texto(),
              "las dos mitades del clip difieren 12 ms");
    v = sb::confirmar_por_consistencia(r(), 10.0, Valor());
    EXPECT_EQ(v["motivo"].como_texto(), "el clip no se pudo medir aparte");
    EXPECT_TRUE(v["dif_clip_s"].es_nulo());
    Valor con_tramos = medido.profunda();
    con_tramos.poner("tramos", Valor::lista({Valor::lista({0.0, 10.0, 10.0})}));
    EXPECT_EQ(sb::confirmar_por_consistencia(r(), 10.0, con_tramos)["motivo"].como_texto(),
              "el aparato perdió audio dentro del clip");
    EXPECT_EQ(sb::confirmar_por_consistencia(r(), 10.013, medido)["motivo"].como_texto(),
              "la recta y la medición del clip difieren 13 ms");
    // A clear whole take far from the line vetoes; a weak one never does.
    const auto conf = [&](double nit, double dif) {
        return r(Valor::mapa({{"confirmacion", Valor::mapa({{"nitidez", nit}, {"dif_recta_s", dif}})}}));
    };
    EXPECT_EQ(sb::confirmar_por_consistencia(conf(15.0, 0.02), 10.0, medido)["motivo"].como_texto(),
              "la toma entera cae a 20 ms de la recta");
    EXPECT_TRUE(sb::confirmar_por_consistencia(conf(14.9, 0.5), 10.0, medido)["ok"].como_bool());
    // Several failures in order.
    EXPECT_EQ(sb::confirmar_por_consistencia(r(Valor::mapa({{"inliers", 17}, {"dif_mitades_s", Valor()}})), 10.0,
                                             Valor())["motivo"]
                  .como_texto(),
              "sólo 17 de 20 ventanas caen en la recta; las dos mitades del clip no cierran por separado; "
              "el clip no se pudo medir aparte");
}

TEST(SoundbenchUnaCamara, TomaYEnvolvente) {
    const int fs = 4000;
    const auto pro = ruido(500 * fs, 6);
    const Valor r = Valor::mapa({{"desfase_s", 0.0}, {"deriva_ppm", 0.0}});
    // 9.99 s of take: too short, printed without decimals.
    const Valor corta = sb::confirmar_una_camara(tramo(pro, 20.0, 9.99, fs), pro, 20.0, r, fs);
    EXPECT_EQ(texto(corta),
              R"({"ok": false, "motivo": "la toma común dura 10 s, hacen falta 10"})");
    // 400 s of common take: its middle 180 s; the camera's very samples agree with the line.
    const Valor larga = sb::confirmar_una_camara(tramo(pro, 50.0, 400.0, fs), pro, 50.0, r, fs);
    EXPECT_EQ(larga["toma_s"].como_real(), 180.0);
    EXPECT_TRUE(larga["ok"].como_bool()) << larga["motivo"].como_texto();
    EXPECT_EQ(larga["dif_recta_s"].como_real(), 0.0);
    EXPECT_EQ(larga.claves(),
              (std::vector<std::string>{"nitidez", "dif_recta_s", "dif_metodos_s", "toma_s", "ok", "motivo"}));
    // A clip at the recorder's very start: the take starts where the margin fits.
    const Valor pronto = sb::confirmar_una_camara(tramo(pro, 0.2, 30.0, fs), pro, 0.2, r, fs);
    EXPECT_NEAR(pronto["toma_s"].como_real(), 29.7, 1e-9);
    EXPECT_TRUE(pronto["ok"].como_bool());
    // The line 3 ms off (both whole-take methods agree on it): corrected.
    Valor corrida = r.profunda();
    corrida.poner("desfase_s", -0.003);
    const Valor c = sb::confirmar_una_camara(tramo(pro, 50.0, 60.0, fs), pro, 50.0, corrida, fs);
    EXPECT_TRUE(c["ok"].como_bool()) << c["motivo"].como_texto();
    EXPECT_NEAR(c["correccion_s"].como_real(), 0.003, 0.0005);
    // 12 ms off: refused with the measured difference.
    corrida.poner("desfase_s", -0.012);
    const Valor lejos = sb::confirmar_una_camara(tramo(pro, 50.0, 60.0, fs), pro, 50.0, corrida, fs);
    EXPECT_FALSE(lejos["ok"].como_bool());
    EXPECT_EQ(lejos["motivo"].como_texto(), "la toma entera y las ventanas difieren 12.0 ms");
}

// A recorder 80 ppm slow or fast under one camera's 75 s take: 6 ms over the take. Read on the recorder's clock by
// the line's drift, the take confirms the line; a line 40 ms off, or one that missed the drift, does not.
TEST(SoundbenchUnaCamara, TomaConDeriva) {
    const int fs = 8000;
    auto pro = ruido(200 * fs, 9);
    // Bursts, as a voice's syllables: an envelope with a shape for the second method.
    for (std::size_t i = 0; i < pro.size(); ++i) pro[i] *= 0.2f + std::abs(std::sin(static_cast<float>(i) * 4.6e-4f));
    const double off0 = 40.0;
    struct Caso {
        double ppm, desfase_s, deriva_ppm;
        bool ok;
        const char* motivo;
    };
    for (const Caso& c : {Caso{-80.0, 0.0, -80.0, true, ""}, Caso{80.0, 0.0, 80.0, true, ""},
                          Caso{-80.0, 0.0, -77.0, true, ""}, Caso{80.0, 0.04, 80.0, false, "difieren 40.0 ms"},
                          Caso{-80.0, -0.04, -80.0, false, "difieren 40.0 ms"}, Caso{80.0, 0.0, 0.0, false, "pico flojo"}}) {
        SCOPED_TRACE(std::to_string(c.ppm) + " ppm, line " + std::to_string(c.desfase_s) + " s " +
                     std::to_string(c.deriva_ppm) + " ppm");
        // Camera second t sounds at recorder second off0 + t × (1 + ppm).
        std::vector<float> cam(75 * fs);
        for (std::size_t i = 0; i < cam.size(); ++i) {
            const double x = off0 * fs + static_cast<double>(i) * (1.0 + c.ppm * 1e-6);
            const auto j = static_cast<std::size_t>(x);
            const double f = x - static_cast<double>(j);
            cam[i] = static_cast<float>(pro[j] + (pro[j + 1] - pro[j]) * f);
        }
        const Valor r = Valor::mapa({{"desfase_s", c.desfase_s}, {"deriva_ppm", c.deriva_ppm}});
        const Valor v = sb::confirmar_una_camara(cam, pro, off0, r, fs);
        EXPECT_EQ(v["ok"].como_bool(), c.ok) << texto(v);
        if (c.ok) {
            EXPECT_GE(v["nitidez"].como_real(), sb::MIN_NITIDEZ_TOMA) << texto(v);
            EXPECT_LT(std::abs(v["dif_recta_s"].como_real()), 0.0005) << texto(v);
            EXPECT_LT(std::abs(v["dif_metodos_s"].como_real()), 0.001) << texto(v);
        } else {
            EXPECT_NE(v["motivo"].como_texto().find(c.motivo), std::string::npos) << texto(v);
        }
    }
}

// The only camera at the back of a hall whose tail lasts 1.6 s with 12 dB more energy than the direct sound: its
// voice envelope lags the lavalier's by tens of milliseconds at the right place, and the whole take's peak is weak
// but on the line. That confirms the line; a line 12 ms off still is not, nor one the take's peak is off by 40 ms.
TEST(SoundbenchUnaCamara, SalaReverberante) {
    const int fs = 8000;
    auto voz = ruido(120 * fs, 11);
    for (std::size_t i = 0; i < voz.size(); ++i) voz[i] *= 0.1f + std::abs(std::sin(static_cast<float>(i) * 9.2e-4f));
    const auto lejos = sala::camara_lejana(voz, 1.6, fs, 5, -12.0, -30.0, 0.0);
    const auto pro = [&] {
        auto p = ruido(voz.size(), 12, 0.002f);
        for (std::size_t i = 0; i < p.size(); ++i) p[i] += voz[i];
        return p;
    }();
    const double off0 = 20.0;
    const auto cam = tramo(lejos, off0, 70.0, fs);
    Valor r = Valor::mapa({{"desfase_s", 0.0}, {"deriva_ppm", 0.0}});
    const Valor v = sb::confirmar_una_camara(cam, pro, off0, r, fs);
    EXPECT_TRUE(v["ok"].como_bool()) << texto(v);
    EXPECT_LT(v["dif_metodos_s"].como_real(), -0.01) << texto(v);  // the envelope lags, as reverberation makes it
    EXPECT_LT(std::abs(v["dif_recta_s"].como_real()), 0.0005) << texto(v);
    for (const double d : {-0.012, 0.04}) {
        r.poner("desfase_s", d);
        const Valor no = sb::confirmar_una_camara(cam, pro, off0, r, fs);
        EXPECT_FALSE(no["ok"].como_bool()) << texto(no);
        EXPECT_NE(no["motivo"].como_texto().find("la toma entera y las ventanas difieren"), std::string::npos)
            << texto(no);
    }
}

// A recorder 88 ppm fast over the last 30 s of a 60 s clip, the voice they share 14 s of it: windows of the default
// length hold too little of it to close a line, windows cut to the voice close it, at the recorder's drift.
TEST(SoundbenchVeredicto, LineaSobrePocaVoz) {
    const int fs = sb::FS;
    constexpr double K = 1.0 + 88e-6, DESDE = 30.0;
    auto voz = ruido(60 * fs, 21);
    for (std::size_t i = 0; i < voz.size(); ++i) {
        const double t = static_cast<double>(i) / fs;
        voz[i] *= t >= 30.0 && t < 44.0 ? 0.2f + std::abs(std::sin(static_cast<float>(i) * 3.1e-4f)) : 0.0f;
    }
    auto cam = ruido(voz.size(), 22, 0.01f);
    for (std::size_t i = 0; i < cam.size(); ++i) cam[i] += voz[i];
    // The recorder's sample j is the voice at clip second DESDE + j / (fs K), with its own hiss.
    auto pro = ruido(static_cast<std::size_t>(30.0 * K * fs), 23, 0.01f);
    for (std::size_t j = 0; j < pro.size(); ++j) {
        const double x = (DESDE + static_cast<double>(j) / (fs * K)) * fs;
        const auto i = static_cast<std::size_t>(x);
        if (i + 1 < voz.size()) pro[j] += static_cast<float>(voz[i] + (voz[i + 1] - voz[i]) * (x - static_cast<double>(i)));
    }
    const double off0 = -DESDE * K;
    const Valor corta = sb::veredicto_de_par(cam, pro, off0, fs, true);
    EXPECT_NE(corta["estado"], Valor("fino")) << texto(corta);
    const Valor v = sb::veredicto_de_grabadora(cam, pro, off0, fs);
    ASSERT_EQ(v["estado"], Valor("fino")) << texto(v);
    EXPECT_LT(std::abs(v["desfase_s"].como_real()), 0.0005) << texto(v);
    EXPECT_NEAR(v["deriva_ppm"].como_real(), 88.0, 15.0) << texto(v);
}

TEST(SoundbenchEnvolvente, LargoYRetardo) {
    EXPECT_EQ(sb::envolvente_voz(std::vector<float>(16000 * 10 + 5, 0.01f)).size(), 10000u);
    // Bursts of noise: an envelope with a shape.
    auto x = ruido(16000 * 12, 7);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] *= 0.2f + std::abs(std::sin(static_cast<float>(i) * 2.3e-4f));
    EXPECT_NEAR(sb::retardo_por_envolvente(x, x), 0.0, 1e-9);
    const auto a = tramo(x, 1.0, 10.0, 16000);
    const auto b = tramo(x, 0.75, 10.0, 16000);  // b starts 250 ms earlier: the sound lies 0.25 s later in b
    EXPECT_NEAR(sb::retardo_por_envolvente(a, b), 0.25, 0.001);
    EXPECT_NEAR(sb::retardo_por_envolvente(b, a), -0.25, 0.001);
    // 198 samples (12.375 ms): the parabola places it between envelope samples.
    const auto c = tramo(x, 1.0 - 198.0 / 16000, 10.0, 16000);
    EXPECT_NEAR(sb::retardo_por_envolvente(a, c), 0.012375, 0.0003);
}

// A sound longer than one block is filtered block by block: the envelope is that of the whole sound's one transform,
// and the delay between two long sounds is found as between short ones.
TEST(SoundbenchEnvolvente, LargaPorBloques) {
    const int fs = 16000;
    auto x = ruido(static_cast<std::size_t>(150 * fs), 31);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] *= 0.2f + std::abs(std::sin(static_cast<float>(i) * 2.3e-4f));
    const auto a = tramo(x, 1.0, 140.0, fs);
    ASSERT_GT(a.size(), sb::BLOQUE_ENVOLVENTE + sb::BLOQUE_ENVOLVENTE / 2);
    const auto env = sb::envolvente_voz(a, fs);
    ASSERT_EQ(env.size(), a.size() / 16);
    // The whole sound's band by one transform, as a short sound's is made.
    const std::vector<double> d(a.begin(), a.end());
    auto e = vion::fft::directa(std::span<const double>(d), a.size());
    for (std::size_t i = 0; i < e.size(); ++i) {
        const double f = static_cast<double>(i) * fs / static_cast<double>(a.size());
        if (f < 300.0 || f > 3400.0) e[i] = 0.0;
    }
    const auto y = vion::fft::inversa(std::span<const std::complex<double>>(e), a.size());
    std::vector<double> entera(env.size());
    double media = 0.0;
    for (std::size_t j = 0; j < entera.size(); ++j) {
        double s = 0.0;
        for (std::size_t i = j * 16; i < (j + 1) * 16; ++i) s += std::abs(y[i]);
        entera[j] = std::log(s / 16.0 + 0.00001);
        media += entera[j];
    }
    media /= static_cast<double>(entera.size());
    // Within a few hundredths of it: the band's ringing past a block's margins is left out. The first and last
    // half second differ more, the whole transform wrapping each end's sound onto the other.
    double peor = 0.0;
    for (std::size_t j = 500; j + 500 < entera.size(); ++j) peor = std::max(peor, std::abs(env[j] - (entera[j] - media)));
    EXPECT_LT(peor, 0.05);
    const auto b = tramo(x, 0.75, 140.0, fs);
    EXPECT_NEAR(sb::retardo_por_envolvente(a, b, fs, 0.5), 0.25, 0.001);
    const auto c = tramo(x, 1.0 - 198.0 / fs, 140.0, fs);
    EXPECT_NEAR(sb::retardo_por_envolvente(a, c, fs, 0.5), 0.012375, 0.0003);
}
