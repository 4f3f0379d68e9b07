// The confirmation rules on generated speech: uniqueness of the windows' peaks, the short, strict and general
// short-piece rules, the dropout at a clip's edge, the onset delay and the backup confirmation.
#include <cmath>

#include <gtest/gtest.h>

#include "audio/confirmar_medios.h"
#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"

using namespace vion;
namespace sb = vion::soundbench;
namespace cm = confirmar_medios;

namespace {

const std::vector<float>& mic() {
    static const auto a = cm::leer(cm::microfono());
    return a;
}

// The microphone with `perdido` seconds lost at second `en` (a recorder dropout).
const std::vector<float>& mic_cortado(double en, double perdido) {
    static std::map<std::pair<double, double>, std::vector<float>> hechos;
    auto& a = hechos[{en, perdido}];
    if (a.empty()) {
        a = mic();
        const auto i = static_cast<std::ptrdiff_t>(en * sb::FS), n = static_cast<std::ptrdiff_t>(perdido * sb::FS);
        a.erase(a.begin() + i, a.begin() + i + n);
    }
    return a;
}

}  // namespace

TEST(SoundbenchConfirmar, PicosUnicos) {
    const auto cam = cm::leer(cm::camara(60.0, 10.0));
    ASSERT_EQ(cam.size(), 160000u);
    EXPECT_TRUE(sb::picos_unicos(cam, mic(), 60.0));
    EXPECT_FALSE(sb::picos_unicos(cam, mic(), 60.4));
    // Silence has no window that counts.
    EXPECT_FALSE(sb::picos_unicos(std::vector<float>(160000, 0.0f), mic(), 60.0));

    // Music that repeats every half second finds a rival peak in every window.
    const std::string nota = fixtures::hacer(
        "conf_nota.wav", {"sox", "-R", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", "{salida}", "synth", "0.5",
                          "pluck", "C3", "pluck", "E4", "pluck", "G4", "fade", "0", "0.5", "0.05"});
    const std::string bucle =
        fixtures::hacer("conf_bucle.wav", {"sox", "-R", "-D", nota, "{salida}", "repeat", "79"});
    const auto musica = cm::leer(bucle);
    ASSERT_GT(musica.size(), 30u * sb::FS);
    const std::vector<float> trozo(musica.begin() + 10 * sb::FS, musica.begin() + 20 * sb::FS);
    EXPECT_FALSE(sb::picos_unicos(trozo, musica, 10.0));
}

TEST(SoundbenchConfirmar, ReglaCortaYEstricta) {
    const auto cam8 = cm::leer(cm::camara(70.0, 8.0));
    // Refined within the radius from a hypothesis 0.6 s off.
    const auto p = sb::confirmar_corto(cam8, mic(), 70.6);
    ASSERT_TRUE(p);
    EXPECT_NEAR(*p, 70.0, 0.002);  // the camera filters delay its sound by a millisecond
    // Bounds: less than 20 s of span before the hypothesis, or after the clip's end.
    EXPECT_FALSE(sb::confirmar_corto(cam8, std::span<const float>(mic()).subspan(55 * sb::FS), 15.0));
    EXPECT_FALSE(sb::confirmar_corto(cam8, std::span<const float>(mic()).first(97 * sb::FS), 70.0));
    EXPECT_TRUE(sb::confirmar_corto(cam8, std::span<const float>(mic()).first(99 * sb::FS), 70.0));
    EXPECT_FALSE(sb::confirmar_corto(std::vector<float>(cam8.size(), 0.0f), mic(), 70.0));

    // 9.9 s goes to the short rule; 25 s measured 1.2 s from the hypothesis is refused (too long for the short rule).
    const auto cam99 = cm::leer(cm::camara(40.0, 9.9));
    EXPECT_EQ(sb::regla_estricta(cam99, mic(), 40.5), sb::confirmar_corto(cam99, mic(), 40.5));
    const auto cam25 = cm::leer(cm::camara(90.0, 25.0));
    const auto e = sb::regla_estricta(cam25, mic(), 90.3);
    ASSERT_TRUE(e);
    EXPECT_NEAR(*e, 90.0, 0.002);
    EXPECT_FALSE(sb::regla_estricta(cam25, mic(), 91.2));

    // 15 s across a dropout: the measurement has runs, so the short rule decides.
    const auto cam15 = cm::leer(cm::camara(80.0, 15.0));
    const auto& cortado = mic_cortado(87.0, 0.8);
    const auto m = sb::medir_clip(cam15, cortado, 80.0);
    ASSERT_TRUE(m.obtener("tramos").verdad()) << herramientas::json_texto(m);
    EXPECT_EQ(sb::regla_estricta(cam15, cortado, 80.0), sb::confirmar_corto(cam15, cortado, 80.0));

    // The general short-piece rule: 2 to 60 s only, from a proposal up to 30 s off.
    const auto cam60 = cm::leer(cm::camara(50.0, 60.0));
    const auto r60 = sb::regla_corta(cam60, mic(), 62.0);
    ASSERT_TRUE(r60);
    EXPECT_NEAR(*r60, 50.0, 0.002);
    const std::vector<float> cam61(cam60.begin(), cam60.end());
    std::vector<float> mas = cam61;
    mas.insert(mas.end(), cam60.begin(), cam60.begin() + sb::FS);
    EXPECT_FALSE(sb::regla_corta(mas, mic(), 50.0));
    const std::vector<float> cam19(cam60.begin() + 10 * sb::FS, cam60.begin() + 10 * sb::FS + 19 * sb::FS / 10);
    const std::vector<float> cam2(cam60.begin() + 10 * sb::FS, cam60.begin() + 12 * sb::FS);
    EXPECT_FALSE(sb::regla_corta(cam19, mic(), 60.0));
    const auto r2 = sb::regla_corta(cam2, mic(), 60.3);
    ASSERT_TRUE(r2);
    EXPECT_NEAR(*r2, 60.0, 0.002);
}

TEST(SoundbenchConfirmar, BordeCorrido) {
    // Deviations of the sharp windows in clip order.
    const struct {
        std::vector<double> d;
        bool corrido;
    } casos[] = {
        {{-0.40, -0.41, -0.40, 0.0, 0.01, 0.0, 0.0}, true},
        {{0.0, 0.01, 0.0, 0.0, -0.40, -0.41, -0.40}, true},
        {{-0.40, -0.41, 0.0, 0.0, 0.0}, false},
        {{0.0, -0.4, -0.4, -0.4, 0.0}, false},
        {{-0.40, -0.38, -0.40, 0.0, 0.0}, false},
        {{0.016, -0.40, -0.40, -0.40, 0.0, 0.0}, false},
        {{0.3, 0.3, 0.3}, true},
        {{}, false},
    };
    for (const auto& c : casos) EXPECT_EQ(sb::_borde_en_desvios(c.d), c.corrido) << ::testing::PrintToString(c.d);

    // A 20 s clip whose first 2.5 s the microphone kept 0.4 s before the rest (it lost 0.4 s there).
    const auto cam = cm::leer(cm::camara(100.0, 20.0));
    const auto& cortado = mic_cortado(102.5, 0.4);
    EXPECT_TRUE(sb::borde_corrido(cam, cortado, 99.6));
    EXPECT_FALSE(sb::borde_corrido(cam, mic(), 100.0));
    EXPECT_FALSE(sb::regla_corta(cam, cortado, 99.6));
}

TEST(SoundbenchConfirmar, OnsetsYRespaldo) {
    const std::vector<float> a(mic().begin() + 30 * sb::FS, mic().begin() + 40 * sb::FS);
    std::vector<float> tarde(4000, 0.0f);
    tarde.insert(tarde.end(), a.begin(), a.end());
    const std::vector<float> pronto(a.begin() + 4000, a.end());
    EXPECT_NEAR(sb::retardo_onsets(a, tarde), 0.25, 0.002);
    EXPECT_NEAR(sb::retardo_onsets(a, pronto), -0.25, 0.002);
    const auto quietos = sb::_onsets(std::vector<float>(16000, 0.0f));
    EXPECT_TRUE(std::all_of(quietos.begin(), quietos.end(), [](double v) { return v == 0.0; }));

    // Window plans: 10.0 s in two 5 s windows, 9.9 s in 2 s windows a second apart, 1500 s in 24 of 300.
    std::int64_t w = 0;
    EXPECT_EQ(sb::_ventanas_respaldo(160000, sb::FS, &w), (std::vector<std::int64_t>{0, 80000}));
    EXPECT_EQ(w, 80000);
    const auto p99 = sb::_ventanas_respaldo(158400, sb::FS, &w);
    EXPECT_EQ(w, 32000);
    ASSERT_EQ(p99.size(), 8u);
    EXPECT_EQ(p99[1], 16000);
    const auto p1500 = sb::_ventanas_respaldo(1500LL * sb::FS, sb::FS);
    ASSERT_EQ(p1500.size(), 24u);
    EXPECT_EQ(p1500.front(), 0);
    EXPECT_EQ(p1500.back(), 1495LL * sb::FS);
    EXPECT_TRUE(sb::_ventanas_respaldo(12800, sb::FS).empty());

    const auto cam = cm::leer(cm::camara(110.0, 12.0));
    EXPECT_TRUE(sb::respaldo(cam, mic(), 110.0));
    EXPECT_FALSE(sb::respaldo(cam, mic(), 110.1));
    EXPECT_FALSE(sb::respaldo(cam, std::span<const float>(mic()).subspan(109 * sb::FS + 12000), 0.25));
}
