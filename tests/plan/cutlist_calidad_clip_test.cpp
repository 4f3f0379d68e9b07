// Trimming one chosen clip against scripted window profiles: exemptions, passing windows and their ratios, useful
// parts, window discards (drone and unmeasurable), growth into clean material and the result rule.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "plan/cutlist.h"
#include "plan/cutlist_perfiles.h"

namespace cl = vion::cutlist;
using vion::herramientas::Valor;
using vion::pruebas::borroso;
using vion::pruebas::limpio;
using vion::pruebas::movido;

namespace {

Valor seg(double a, double b, std::initializer_list<std::pair<std::string, Valor>> mas = {}) {
    Valor s = Valor::mapa({{"start", a}, {"end", b}, {"score", Valor()}, {"reason", "full_clip"}});
    for (const auto& [k, v] : mas) s.poner(k, v);
    return s;
}

Valor clip(Valor segs, double scene_start, double scene_end, std::initializer_list<std::pair<std::string, Valor>> mas = {}) {
    const double in = segs[0]["start"].como_real(), out = segs[-1]["end"].como_real();
    Valor c = Valor::mapa({{"video_file", "/m/a.mp4"}, {"scene_index", 2}, {"scene_start", scene_start},
                           {"scene_end", scene_end}, {"scene_type", "party"}, {"is_photo", false},
                           {"in_point", in}, {"out_point", out}, {"estimated_duration", out - in},
                           {"segments", segs}, {"score", 61}, {"is_speech", false}});
    for (const auto& [k, v] : mas) c.poner(k, v);
    return c;
}

class CalidadClip : public ::testing::Test {
protected:
    void SetUp() override { cl::estado() = cl::Estado{}; }
    void TearDown() override {
        cl::estado() = cl::Estado{};
        cl::poner_fuente({});
    }
    // Every window profiled through `f`, counted.
    void perfiles(std::function<Valor(double, double)> f) {
        cl::poner_fuente({[this, f](const std::string&, double a, double b) {
                              llamadas.fetch_add(1);
                              return f(a, b);
                          },
                          [](const std::string&, const Valor&) { return 0.0; }});
    }
    std::atomic<int> llamadas{0};
};

TEST_F(CalidadClip, PhotosAndSpeechesAreLeftAloneUnmeasured) {
    perfiles([](double, double) { return movido(); });
    for (const char* clave : {"is_photo", "is_speech"}) {
        SCOPED_TRACE(clave);
        Valor c = clip(Valor::lista({seg(0, 4)}), 0, 4, {{clave, true}});
        const Valor antes = c.profunda();
        const auto [d, cae] = cl::_calidad_clip(c, 2.0);
        EXPECT_TRUE(d.vacio());
        EXPECT_FALSE(cae);
        EXPECT_EQ(c, antes);
    }
    EXPECT_EQ(llamadas.load(), 0);
}

TEST_F(CalidadClip, PassingSegmentsKeepTheirSpanAndGetTheirRatios) {
    perfiles([](double, double) { return limpio(); });
    // The scene ends where the segments do: nothing to grow into.
    Valor c = clip(Valor::lista({seg(0, 4.6), seg(6, 10, {{"drone", true}})}), 0, 10);
    const Valor segs = c["segments"];
    const auto [d, cae] = cl::_calidad_clip(c, 2.0);
    EXPECT_TRUE(d.vacio());
    EXPECT_FALSE(cae);
    EXPECT_TRUE(c["segments"].mismo(segs)) << "nothing reshaped: the list stays";
    EXPECT_EQ(c["in_point"], Valor(0.0));
    EXPECT_EQ(c["out_point"], Valor(10.0));
    for (const auto& s : c["segments"].elementos()) {
        ASSERT_TRUE(s.contiene("r_ventana"));
        EXPECT_EQ(s["r_ventana"].claves(), (std::vector<std::string>{"mov", "foc", "luz"}));
    }
    EXPECT_EQ(c["segments"][1]["r_ventana"]["mov"], Valor(0.0)) << "a drone shot's motion is no fault";
    EXPECT_GT(c["segments"][0]["r_ventana"]["mov"].como_real(), 0.0);
}

TEST_F(CalidadClip, ACleanSegmentGrowsIntoTheScene) {
    perfiles([](double, double) { return limpio(); });
    Valor c = clip(Valor::lista({seg(3, 5)}), 0, 8);
    const auto [d, cae] = cl::_calidad_clip(c, 2.0);
    EXPECT_FALSE(cae);
    EXPECT_EQ(c["segments"][0]["start"], Valor(0.0));
    EXPECT_EQ(c["segments"][0]["end"], Valor(8.0));
    EXPECT_EQ(c["in_point"], Valor(0.0));
    EXPECT_EQ(c["out_point"], Valor(8.0));
    EXPECT_EQ(c["estimated_duration"], Valor(8.0));
}

TEST_F(CalidadClip, ShakyStretchLeavesUsefulParts) {
    // Shaky over [2, 3] only: the whole window fails "cámara en movimiento", which no rescue is offered for; the
    // one-second slices keep [0, 2] and [3, 6].
    perfiles([](double a, double b) { return (a < 3.0 && b > 2.0) ? movido() : limpio(); });
    Valor c = clip(Valor::lista({seg(0, 6)}), 0, 6);
    const auto [d, cae] = cl::_calidad_clip(c, 2.0);
    EXPECT_FALSE(cae);
    ASSERT_EQ(c["segments"].tamano(), 2u);
    for (const auto& s : c["segments"].elementos()) {
        EXPECT_EQ(s["reason"], Valor("parte útil"));
        EXPECT_EQ(s["rescatado"], Valor(false));
        EXPECT_TRUE(s.contiene("r_ventana"));
    }
    EXPECT_EQ(c["segments"][0]["end"], Valor(2.0));
    EXPECT_EQ(c["segments"][1]["start"], Valor(3.0));
    EXPECT_EQ(c["in_point"], Valor(0.0));
    EXPECT_EQ(c["out_point"], Valor(6.0));
    ASSERT_EQ(d.tamano(), 1u);
    EXPECT_EQ(d[0]["reason"], Valor("ventana_mala"));
    EXPECT_EQ(d[0]["detail"], Valor("cámara en movimiento"));
    EXPECT_EQ(d[0]["start"], Valor(2.0));
    EXPECT_EQ(d[0]["end"], Valor(3.0));
    EXPECT_EQ(d[0]["section"], Valor("party"));
    EXPECT_EQ(d[0]["score"], Valor(61));
}

TEST_F(CalidadClip, FailingDroneAndUnmeasurableSegmentsAreWindowDiscards) {
    // A blurred drone shot and a window with no profile at all: one discard each, the clip falls with its list
    // left in place.
    perfiles([](double a, double) { return a < 5.0 ? borroso() : Valor(); });
    Valor c = clip(Valor::lista({seg(0, 4, {{"drone", true}}), seg(6, 9)}), 0, 9);
    const Valor segs = c["segments"];
    const auto [d, cae] = cl::_calidad_clip(c, 2.0);
    EXPECT_TRUE(cae);
    EXPECT_TRUE(c["segments"].mismo(segs));
    EXPECT_EQ(c["out_point"], Valor(9.0));
    ASSERT_EQ(d.tamano(), 2u);
    EXPECT_EQ(d[0].claves(), (std::vector<std::string>{"video_file", "scene_index", "section", "reason", "detail",
                                                        "exceso", "start", "end", "drone", "score", "duration",
                                                        "shake", "exposure_bad", "zoom_max", "bright_std",
                                                        "motion_med"}));
    EXPECT_EQ(d[0]["detail"], Valor("desenfocado"));
    EXPECT_EQ(d[0]["shake"], Valor(2.0));
    EXPECT_TRUE(d[0]["exposure_bad"].es_nulo()) << "not in the profile";
    EXPECT_FALSE(d[1].contiene("drone"));
    EXPECT_EQ(d[1]["detail"], Valor("no se pudo medir el tramo"));
    EXPECT_TRUE(d[1]["exceso"].es_nulo());
    for (const char* k : {"shake", "exposure_bad", "zoom_max", "bright_std", "motion_med"})
        EXPECT_TRUE(d[1][k].es_nulo()) << k;
    EXPECT_EQ(d[1]["duration"], Valor(3.0));
}

TEST_F(CalidadClip, AClipWithoutSegmentsFalls) {
    perfiles([](double, double) { return limpio(); });
    Valor c = clip(Valor::lista({seg(0, 4)}), 0, 4);
    c.poner("segments", Valor::lista());
    const auto [d, cae] = cl::_calidad_clip(c, 2.0);
    EXPECT_TRUE(cae);
    EXPECT_TRUE(d.vacio());
}

TEST_F(CalidadClip, ASegmentWithoutItsSpanIsAnError) {
    perfiles([](double, double) { return limpio(); });
    Valor c = clip(Valor::lista({seg(0, 4)}), 0, 4);
    c["segments"][0].borrar("end");
    EXPECT_THROW(cl::_calidad_clip(c, 2.0), std::out_of_range);
}

TEST_F(CalidadClip, MovementRescues) {
    // One segment [0, 6] in a scene [0, 20]. The segment's own window fails with the case's profile; the free span
    // comes with curves (so a window is always picked), every other window is the case's `resto`; a person is
    // always prominent. A rescue by a clean window is "reencuadrado" and may grow; the lax rescue (physical gate
    // and a prominent person) is "rescatado", only for a sudden movement, and keeps its span.
    const Valor brusco = limpio({{"zoom_max", 1.0}});
    const Valor viaja = limpio({{"motion_med", 2.0}});
    struct Caso {
        const char* nombre;
        Valor propio, resto;
        const char* reason;  // of the one kept segment; nullptr: the clip falls
        bool rescatado;
        const char* detail;  // of the discard when it falls
    };
    const std::vector<Caso> casos = {
        {"sudden movement, lax rescue", brusco, movido(), "rescatado", true, nullptr},
        {"travelling camera: no lax rescue", viaja, movido(), nullptr, false, "plano de transición (la cámara viaja)"},
        {"travelling camera, a clean window", viaja, limpio(), "reencuadrado", false, nullptr},
        {"shaking camera: no rescue, useful parts", movido(), limpio(), "parte útil", false, nullptr},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        cl::poner_fuente({[&](const std::string&, double a, double b) {
                              if (a == 0.0 && b == 6.0) return c.propio;
                              if (b - a > 6.1) {
                                  const std::size_t n = static_cast<std::size_t>((b - a) / 0.5);
                                  Valor p = limpio({{"sample_step", 0.5}});
                                  p.poner("motion", Valor::lista_de(std::vector<double>(n, 0.5)));
                                  p.poner("sharp_curve", Valor::lista_de(std::vector<double>(n, 800.0)));
                                  p.poner("shake_curve",
                                          Valor::lista_de(std::vector<double>(n, c.resto == limpio() ? 2.0 : 40.0)));
                                  p.poner("zoom", Valor::lista_de(std::vector<double>(n, 0.0)));
                                  return p;
                              }
                              return c.resto;
                          },
                          [](const std::string&, const Valor&) { return 1.0; }});
        Valor cl_ = clip(Valor::lista({seg(0, 6)}), 0, 20);
        const Valor propio = cl_["segments"][0];
        const auto [d, cae] = cl::_calidad_clip(cl_, 2.0);
        if (!c.reason) {
            EXPECT_TRUE(cae);
            ASSERT_EQ(d.tamano(), 1u);
            EXPECT_EQ(d[0]["detail"], Valor(c.detail));
            continue;
        }
        EXPECT_FALSE(cae);
        ASSERT_EQ(cl_["segments"].tamano(), 1u);
        const Valor& s = cl_["segments"][0];
        EXPECT_EQ(s["reason"], Valor(c.reason));
        EXPECT_EQ(s["rescatado"], Valor(c.rescatado));
        if (c.rescatado) {
            EXPECT_TRUE(s.mismo(propio)) << "changed in place";
            EXPECT_EQ(s["r_ventana"]["mov"], Valor(0.0));
            EXPECT_LT(s["end"].como_real() - s["start"].como_real(), 6.0) << "shortened";
            // A rescue alone is no reshaping: the clip's points stay.
            EXPECT_EQ(cl_["in_point"], Valor(0.0));
            EXPECT_EQ(cl_["out_point"], Valor(6.0));
        }
    }
}

TEST_F(CalidadClip, DirtyEdgesAreTrimmedExceptOnAWholeTake) {
    // [0, 6] sampled every 0.5 s: blurred at the head, two whips at the tail; the scalar measures pass the gate.
    std::vector<double> nitidez(12, 800.0), temblor(12, 2.0);
    for (int k = 0; k < 4; ++k) nitidez[k] = 100.0;
    temblor[10] = temblor[11] = 40.0;
    Valor curvas = limpio({{"sample_step", 0.5}});
    curvas.poner("motion", Valor::lista_de(std::vector<double>(12, 0.5)));
    curvas.poner("sharp_curve", Valor::lista_de(nitidez));
    curvas.poner("shake_curve", Valor::lista_de(temblor));
    curvas.poner("zoom", Valor::lista_de(std::vector<double>(12, 0.0)));
    perfiles([&](double a, double b) { return a == 0.0 && b == 6.0 ? curvas : limpio(); });
    for (const bool entera : {false, true}) {
        SCOPED_TRACE(entera ? "whole take" : "ordinary");
        Valor c = clip(Valor::lista({seg(0, 6, {{"entera", entera}})}), 0, 6);
        cl::_calidad_clip(c, 2.0);
        EXPECT_EQ(c["segments"][0]["start"], Valor(entera ? 0.0 : 1.5));
        EXPECT_EQ(c["segments"][0]["end"], Valor(entera ? 6.0 : 5.5));
        EXPECT_EQ(c["in_point"], Valor(entera ? 0.0 : 1.5));
        EXPECT_EQ(c["estimated_duration"], Valor(entera ? 6.0 : 4.0));
    }
}

}  // namespace
