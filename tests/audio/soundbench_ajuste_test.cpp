// The camera's gain where it fills a shot around a microphone piece, on generated tones of known levels.
#include <cmath>

#include <gtest/gtest.h>

#include "audio/soundbench.h"
#include "fixtures/fixtures.h"

using namespace vion;
namespace sb = vion::soundbench;

namespace {

// 10 s of 440 Hz at 16 kHz: `a` for the first 5 s, then `b`, from 7.5 s `c` (amplitudes of full scale).
std::string tono(double a, double b, std::optional<double> c = std::nullopt) {
    const double z = c.value_or(b);
    char nombre[128], expr[200];
    std::snprintf(nombre, sizeof nombre, "ajuste_%.5f_%.5f_%.5f.wav", a, b, z);
    std::snprintf(expr, sizeof expr, "if(lt(t\\,5)\\,%.6f\\,if(lt(t\\,7.5)\\,%.6f\\,%.6f))*sin(2*PI*440*t)", a, b, z);
    return fixtures::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    std::string("aevalsrc=") + expr + ":s=16000:d=10", "-c:a", "pcm_s16le", "{salida}"});
}

double db(double x) { return std::pow(10.0, x / 20.0); }

}  // namespace

TEST(SoundbenchAjuste, CamaraComoElMicrofono) {
    const double c = 0.05;
    const struct {
        double mic_db;       // microphone over camera
        double pico_relleno;  // dBFS of the fill span's peak, or 1 for none
        double esperado;
    } casos[] = {{8.0, 1, 6.0},  {-15.0, 1, -12.0}, {3.04, 1, 3.0}, {4.0, -3.0, 2.0},
                 {4.0, -0.5, 0.0}, {-5.0, 0.0, -5.0}};
    for (const auto& k : casos) {
        const std::string cam = tono(c, k.pico_relleno <= 0 ? db(k.pico_relleno) : c);
        const std::string mic = tono(c * db(k.mic_db), c * db(k.mic_db));
        std::vector<std::pair<double, double>> relleno;
        if (k.pico_relleno <= 0) relleno.push_back({5.0, 5.0});
        const auto g = sb::ajuste_camara_db(cam, 0.0, mic, 0.0, 5.0, relleno);
        ASSERT_TRUE(g) << k.mic_db;
        EXPECT_EQ(*g, k.esperado) << k.mic_db << " " << k.pico_relleno;
    }
    // Two fill spans peaking at -9 and -4 dBFS against a wanted raise of 6 dB: the louder decides.
    const std::string dos = tono(c, db(-9.0), db(-4.0));
    const std::string mic6 = tono(c * db(6.0), c * db(6.0));
    EXPECT_EQ(sb::ajuste_camara_db(dos, 0.0, mic6, 0.0, 5.0, {{5.0, 2.5}, {7.5, 2.5}}), 3.0);
    EXPECT_EQ(sb::ajuste_camara_db(dos, 0.0, mic6, 0.0, 5.0, {{5.0, 2.5}}), 6.0);
    const std::string cuatro = tono(c, db(-4.0));
    // A silent camera is raised as far as allowed; an unreadable microphone gives nothing.
    const std::string mudo = tono(0.0, 0.0);
    EXPECT_EQ(sb::ajuste_camara_db(mudo, 0.0, mic6, 0.0, 5.0), 6.0);
    EXPECT_FALSE(sb::ajuste_camara_db(cuatro, 0.0, "/no/esta.wav", 0.0, 5.0));
    EXPECT_FALSE(sb::ajuste_camara_db(cuatro, 50.0, mic6, 0.0, 5.0));
}
