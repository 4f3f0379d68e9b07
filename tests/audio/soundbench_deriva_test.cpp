// A recorder's clock drift as the pair verdict reads it, over recorders of 20 to 120 s that drift 0, ±40 or
// ±120 ppm, heard by a near camera and by a far one in a reverberant room, with speech over all or part of the
// take. A short take cannot show every drift, so it must never make one up: each reading lands within 5 ppm and
// 0.5 ms where the windows span enough to tell, and elsewhere within 0.5 ms plus the drift its span hides.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "layers/sala.h"
#include "layers/sync_medios.h"

using namespace vion;
using herramientas::Valor;
namespace sb = vion::soundbench;

namespace {

constexpr int FS = sb::FS;

// 150 s of speech at 16 kHz, decoded once.
const std::vector<float>& habla() {
    static const std::vector<float> x = [] {
        const auto v = sb::pcm(sync_medios::voz("deriva_voz150.wav", sync_medios::frases(46, 31), "en", 155, 150));
        return v ? *v : std::vector<float>{};
    }();
    return x;
}

// The source with speech only over `voz` of every 10 s (the rest the room's quiet).
std::vector<float> con_pausas(const std::vector<float>& x, double voz) {
    std::vector<float> y(x);
    for (std::size_t i = 0; i < y.size(); ++i)
        if (std::fmod(static_cast<double>(i) / FS, 10.0) >= 10.0 * voz) y[i] = 0.0f;
    return y;
}

// What a recorder of `dur` s that starts at source second `desde` and runs `ppm` fast records: its sample j is
// the source at second desde + j / (FS (1 + ppm)), interpolated, with its own faint noise.
std::vector<float> grabadora(const std::vector<float>& x, double desde, double dur, double ppm) {
    const double k = 1.0 + ppm * 1e-6;
    const auto n = static_cast<std::size_t>(dur * FS);
    std::vector<float> y(n);
    std::uint32_t r = 7;
    for (std::size_t j = 0; j < n; ++j) {
        const double s = (desde + static_cast<double>(j) / (FS * k)) * FS;
        const auto i = static_cast<std::size_t>(s);
        const double f = s - static_cast<double>(i);
        const double v = i + 1 < x.size() ? x[i] * (1.0 - f) + x[i + 1] * f : 0.0;
        r = r * 1664525u + 1013904223u;
        y[j] = static_cast<float>(v + 0.001 * (static_cast<double>(r >> 8) / 16777216.0 - 0.5));
    }
    return y;
}

std::vector<float> trozo(const std::vector<float>& x, double desde, double dur) {
    const auto a = static_cast<std::size_t>(desde * FS), b = std::min(x.size(), a + static_cast<std::size_t>(dur * FS));
    return {x.begin() + static_cast<std::ptrdiff_t>(a), x.begin() + static_cast<std::ptrdiff_t>(b)};
}

}  // namespace

TEST(SoundbenchDeriva, TablaDeLargosDerivasYVoz) {
    const auto& x = habla();
    ASSERT_GT(x.size(), static_cast<std::size_t>(140 * FS));
    struct Caso {
        bool cerca;
        double voz, largo, ppm;
        Valor r;
        double error_s = 0.0, span_s = 0.0;
    };
    const std::vector<double> voces = {1.0, 0.5, 0.3}, derivas = {0.0, 40.0, -40.0, 120.0, -120.0};
    std::vector<Caso> casos;
    for (double ppm : derivas) {
        // The near camera films the recorder's own take; the long take once, with half its time voiced.
        for (double voz : voces)
            for (double largo : {20.0, 28.0, 60.0}) casos.push_back({true, voz, largo, ppm, {}});
        casos.push_back({true, 0.5, 120.0, ppm, {}});
        // The far camera hears the room; at 60 s and +120 ppm its few windows once read -895 ppm.
        for (double largo : {28.0, 60.0}) casos.push_back({false, 1.0, largo, ppm, {}});
    }
    std::vector<std::vector<float>> fuentes, lejanas;
    for (double voz : voces) {
        fuentes.push_back(voz < 1.0 ? con_pausas(x, voz) : x);
        lejanas.push_back(sala::camara_lejana(fuentes.back(), 0.9, FS, 5, -12.0, -26.0));
    }
    std::atomic<std::size_t> siguiente{0};
    const auto medir = [&] {
        for (std::size_t i; (i = siguiente++) < casos.size();) {
            Caso& c = casos[i];
            const auto v = static_cast<std::size_t>(std::find(voces.begin(), voces.end(), c.voz) - voces.begin());
            // The recorder starts at source second 12; the far camera's clip started 10 s before it.
            const double r0 = 12.0, c0 = c.cerca ? r0 : 2.0;
            const std::vector<float> pro = grabadora(fuentes[v], r0, c.largo, c.ppm);
            const std::vector<float> cam =
                c.cerca ? trozo(fuentes[v], c0, c.largo) : trozo(lejanas[v], c0, c.largo + 25.0);
            const double off0 = c0 - r0;
            // The same call the recorders' sync makes for each camera.
            c.r = sb::veredicto_de_par(cam, pro, off0, FS, true);
            if (!c.r["desfase_s"].es_numero()) continue;
            // Camera second t is heard at recorder second (off0 + t)(1 + ppm): the line's error over the take.
            const double k = c.ppm * 1e-6, des = c.r["desfase_s"].como_real(), der = c.r["deriva_ppm"].como_real() * 1e-6;
            const double t0 = std::max(0.0, -off0), t1 = std::min(static_cast<double>(cam.size()) / FS, c.largo - off0);
            c.span_s = t1 - t0;
            for (double t = t0; t <= t1; t += 0.5)
                c.error_s = std::max(c.error_s, std::abs((des + der * t) - (off0 + t) * k));
        }
    };
    std::vector<std::thread> hilos;
    for (unsigned h = 0; h < std::max(2u, std::min(4u, std::thread::hardware_concurrency())); ++h) hilos.emplace_back(medir);
    for (auto& h : hilos) h.join();

    for (const Caso& c : casos) {
        const std::string caso = std::string(c.cerca ? "cerca " : "lejos ") + std::to_string(static_cast<int>(c.largo)) +
                                 " s, " + std::to_string(static_cast<int>(c.ppm)) + " ppm, voz " +
                                 std::to_string(c.voz) + ": " + herramientas::json_texto(c.r);
        // A real recorder's drift is never called impossible.
        EXPECT_EQ(c.r.obtener("motivo").texto_o("").find("deriva imposible"), std::string::npos) << caso;
        const bool fino = c.r.obtener("estado") == Valor("fino");
        // A closed line is right wherever the take has sound, up to the drift its span is too short to show.
        if (fino) {
            EXPECT_LE(c.error_s, 0.0005 + std::abs(c.ppm) * 1e-6 * c.span_s) << caso;
        }
        if (!c.cerca) continue;
        // The recorder's own sound closes its line whenever there are windows enough to fit one...
        if (c.r.obtener("ventanas").entero_o(0) >= sb::MIN_VENTANAS) {
            EXPECT_TRUE(fino) << caso;
        }
        // ...and from 28 s with voice over half of it, reads the drift within 5 ppm and the take within 0.5 ms.
        if (c.largo >= 28.0 && c.voz >= 0.5) {
            EXPECT_TRUE(fino) << caso;
            EXPECT_NEAR(c.r.obtener("deriva_ppm").numero_o(1e9), c.ppm, 5.0) << caso;
            EXPECT_LE(c.error_s, 0.0005) << caso;
        }
    }
}

// Five windows of a short take over 3 s whose delays scatter by a few tenths of a millisecond: their line's
// slope is hundreds of ppm that the scatter cannot hold up, so the take is read at its level, not rejected. A
// clean line as steep over a long take still is.
TEST(SoundbenchDeriva, PocasVentanasNoInventanDeriva) {
    const auto serie = [](std::vector<double> t, std::vector<double> d) {
        sb::Serie s;
        s.tiempos = t;
        s.retardos = d;
        s.altos = d;
        s.nitideces.assign(t.size(), 20.0);
        s.ventana_s = 10.0;
        return s;
    };
    const Valor corta = sb::veredicto_de_serie(
        serie({5.0, 5.75, 6.5, 7.25, 8.0}, {0.0101, 0.0109, 0.0098, 0.0112, 0.0115}));
    EXPECT_EQ(corta["estado"].texto_o(""), "fino") << herramientas::json_texto(corta);
    EXPECT_EQ(corta["deriva_ppm"].como_real(), 0.0);
    EXPECT_NEAR(corta["desfase_s"].como_real(), 0.0109, 1e-9);
    // A slope past a crystal's that the windows hold up over 110 s stands up to 1,000 ppm (a recorder's clock far
    // off); past that the line still closes, and says the clock or the sample rate is wrong.
    const struct {
        double ppm;
        const char* estado;
        bool desviado;
    } largas[] = {{300.0, "fino", false}, {-900.0, "fino", false}, {1500.0, "aproximado", true}};
    for (const auto& l : largas) {
        std::vector<double> t, d;
        for (int i = 0; i < 12; ++i) t.push_back(10.0 * i), d.push_back(0.01 + l.ppm * 1e-6 * 10.0 * i + (i % 2 ? 2e-4 : -2e-4));
        const Valor larga = sb::veredicto_de_serie(serie(t, d));
        const std::string texto = herramientas::json_texto(larga);
        EXPECT_EQ(larga["estado"].texto_o(""), l.estado) << texto;
        EXPECT_NEAR(larga["deriva_ppm"].numero_o(0.0), l.ppm, 2.0) << texto;
        EXPECT_EQ(larga.obtener(sb::CLAVE_RELOJ_DESVIADO).verdad(), l.desviado) << texto;
        if (l.desviado) {
            EXPECT_EQ(larga["motivo"].texto_o(""), sb::motivo_reloj_desviado(larga["deriva_ppm"].como_real())) << texto;
        }
    }
}

// A lavalier 40 ppm fast under the last 6 s of a toast that a camera hears, 3 s windows over its 22 s: four voiced
// windows on the drift's line and, past the voice, two chance peaks in room tone seconds away that still pass as
// clear. The median of the pairs' slopes is then far past a crystal's, yet the voiced windows' own spread holds
// their slope up: the line is theirs, not a level one.
TEST(SoundbenchDeriva, PicosAlAzarNoBorranLaDeriva) {
    sb::Serie s;
    s.ventana_s = 3.0;
    s.tiempos = {0.0, 1.5, 3.0, 4.5, 6.0, 7.5, 9.0, 10.5, 12.0};
    s.retardos = {0.0016 + 1.5 * 40e-6 + 4e-6, 0.0016 + 3.0 * 40e-6 - 3e-6, 0.0016 + 4.5 * 40e-6 + 2e-6,
                  0.0016 + 6.0 * 40e-6 - 5e-6, -4.842, -5.687, -5.847, -7.671, -3.267};
    s.altos = s.retardos;
    s.nitideces = {150.9, 163.7, 156.7, 99.7, 7.6, 9.3, 8.5, 7.1, 5.2};
    const Valor v = sb::veredicto_de_serie(s);
    EXPECT_EQ(v["estado"].texto_o(""), "fino") << herramientas::json_texto(v);
    EXPECT_NEAR(v["deriva_ppm"].numero_o(0.0), 40.0, 5.0) << herramientas::json_texto(v);
    EXPECT_EQ(v["inliers"], Valor(4)) << herramientas::json_texto(v);
    EXPECT_NEAR(v["desfase_s"].numero_o(0.0), 0.0016, 2e-5) << herramientas::json_texto(v);
}
