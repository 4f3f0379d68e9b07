// Trimming real footage: a 1280x720 take with a fast pan in its middle loses the pan and keeps steady material
// on both sides; a steady take passes whole with its ratios; the trimming run gives the same records with one
// worker and with four.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "analysis/shotsense.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"
#include "plan/cutlist/corrida.h"

namespace cl = vion::cutlist;
namespace fx = vion::fixtures;
using vion::herramientas::Valor;

namespace {

// 12 s of testsrc2 seen through a 1280x720 window that sits still, pans 320 px in 0.6 s from 5.0 s, then sits
// still again.
std::string paneo() {
    return fx::hacer("recorte_paneo_1280x720.mp4",
                     {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-t", "12", "-i",
                      "testsrc2=size=1600x720:rate=25", "-vf",
                      "crop=1280:720:x='if(lt(t,5),0,if(lt(t,5.6),(t-5)*533,320))':y=0,format=yuv420p", "-c:v",
                      "libx264", "-threads", "1", "-bitexact", "-an", "{salida}"});
}

Valor clip(const std::string& vf, double a, double b) {
    Valor seg = Valor::mapa({{"start", a}, {"end", b}, {"score", Valor()}, {"reason", "full_clip"}});
    return Valor::mapa({{"video_file", vf}, {"scene_index", 0}, {"scene_start", a}, {"scene_end", b},
                        {"scene_type", "party"}, {"is_photo", false}, {"in_point", a}, {"out_point", b},
                        {"estimated_duration", b - a}, {"segments", Valor::lista({seg})}, {"score", 50},
                        {"is_speech", false}});
}

class RecorteMedios : public ::testing::Test {
protected:
    void SetUp() override {
        cl::estado() = cl::Estado{};
        cl::poner_fuente({});
        vion::shotsense::_wp_cache.vaciar();
        if (const char* w = std::getenv("VION_WORKERS")) workers_ = w;
    }
    void TearDown() override {
        cl::estado() = cl::Estado{};
        vion::shotsense::_wp_cache.vaciar();
        if (workers_)
            setenv("VION_WORKERS", workers_->c_str(), 1);
        else
            unsetenv("VION_WORKERS");
    }
    std::optional<std::string> workers_;
};

TEST_F(RecorteMedios, AFastPanIsCutOut) {
    // The take passes the gate as a whole; the jerk splits it, the pan itself left out.
    Valor c = clip(paneo(), 0.0, 12.0);
    const auto [d, cae] = cl::_calidad_clip(c, 2.0);
    ASSERT_FALSE(cae);
    EXPECT_TRUE(d.vacio());
    ASSERT_EQ(c["segments"].tamano(), 2u);
    const Valor& a = c["segments"][0];
    const Valor& b = c["segments"][1];
    EXPECT_EQ(a["reason"], Valor("full_clip"));
    EXPECT_EQ(b["reason"], Valor("partido en el tirón"));
    EXPECT_LE(a["end"].como_real(), 5.5);
    EXPECT_GE(b["start"].como_real(), 5.6);
    EXPECT_EQ(a["r_ventana"], b["r_ventana"]) << "the pieces copy their segment";
    EXPECT_EQ(c["in_point"], a["start"]);
    EXPECT_EQ(c["out_point"], b["end"]);
}

TEST_F(RecorteMedios, ASteadyTakePassesWhole) {
    Valor c = clip(fx::ruta("testsrc2_1280x720_25_mudo.mp4"), 0.0, 4.0);
    const auto [d, cae] = cl::_calidad_clip(c, 2.0);
    EXPECT_FALSE(cae);
    EXPECT_TRUE(d.vacio());
    ASSERT_EQ(c["segments"].tamano(), 1u);
    EXPECT_EQ(c["segments"][0]["end"], Valor(4.0));
    EXPECT_TRUE(c["segments"][0].contiene("r_ventana"));
}

TEST_F(RecorteMedios, SameRecordsWithOneWorkerAndFour) {
    // Scoring, measuring and trimming three real takes: the chosen clips and the discards do not depend on how
    // many workers ran them.
    const std::vector<std::string> tomas = {paneo(), fx::ruta("testsrc2_1280x720_25_mudo.mp4"),
                                            fx::ruta("corte_duro.mp4")};
    auto correr = [&](const char* w) {
        setenv("VION_WORKERS", w, 1);
        cl::estado() = cl::Estado{};
        vion::shotsense::_wp_cache.vaciar();
        Valor fa = Valor::mapa(), style = Valor::mapa();
        cl::Corrida c(fa, Valor::mapa(), style, fx::carpeta_temporal("RecorteMedios.Trabajadores") + "/edit_plan.json",
                      {});
        c.min_dur = 2.0;
        c.motion_reject = c.mr_base = 50.0;
        c.speech_reject = 80.0;
        c.transcription_ran = true;
        c.skill = Valor::mapa({{"max_clip_duration", 5.0}});
        for (const auto& t : tomas) {
            const double fin = t == tomas[0] ? 12.0 : 4.0;
            cl::estado().file_dur[t] = fin;
            fa.poner(t, Valor::mapa({{"scenes", Valor::lista({Valor::mapa({{"end_time", fin}})})}}));
            c.expanded_pool.emplace_back(t,
                                         Valor::mapa({{"start_time", 0.0}, {"end_time", fin}, {"duration", fin},
                                                      {"scene_type", "party"}, {"quality", "good"},
                                                      {"motion_score", 5.0}}),
                                         Valor::mapa());
        }
        testing::internal::CaptureStdout();
        cl::correr_pasos(c, 5, 9);  // scoring to joining
        testing::internal::GetCapturedStdout();
        return Valor::lista({c.all_selected, c.all_discards});
    };
    const Valor uno = correr("1");
    const Valor cuatro = correr("4");
    EXPECT_EQ(uno[0].tamano(), 3u);
    EXPECT_EQ(vion::herramientas::repr(uno), vion::herramientas::repr(cuatro));
}

}  // namespace
