// Delimiting scenes of real footage: a camera without people that pans steadily gives drone pieces; a still one
// has no drone stretch and is cut as any other scene.
#include <gtest/gtest.h>

#include <string>

#include "analysis/shotsense.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"

namespace cl = vion::cutlist;
namespace fx = vion::fixtures;
using vion::herramientas::Valor;

namespace {

// 8 s of a still 1280x720 picture seen through a 640x360 window that pans steadily (70 px a second) the whole time.
std::string paneo_lento() {
    return fx::hacer("candidato_paneo_foto_640x360.mp4",
                     {"ffmpeg", "-v", "error", "-y", "-loop", "1", "-framerate", "25", "-t", "8", "-i",
                      "{fixture:foto.jpg}", "-vf", "crop=640:360:x='t*70':y=180,format=yuv420p", "-c:v", "libx264",
                      "-threads", "1", "-bitexact", "-an", "{salida}"});
}

class CandidatoMedios : public ::testing::Test {
protected:
    void SetUp() override {
        cl::estado() = cl::Estado{};
        cl::poner_fuente({});
        vion::shotsense::_wp_cache.vaciar();
    }
    void TearDown() override {
        cl::estado() = cl::Estado{};
        vion::shotsense::_wp_cache.vaciar();
    }
    cl::ResultadoCandidato candidato(const std::string& vf, double fin) {
        cl::estado().sin_gente = {vf};
        const Valor scene = Valor::mapa({{"start_time", 0.0}, {"end_time", fin}, {"duration", fin},
                                         {"scene_type", "party"}, {"quality", "good"}, {"motion_score", 5.0}});
        const cl::ValoresCandidato v{.footage_analysis = fa,
                                     .transcripts = tr,
                                     .skill = skill,
                                     .demoted = ninguno,
                                     .confirmed = ninguno,
                                     .narrative_ex = narrativos,
                                     .file_voice = voz,
                                     .transcription_ran = true,
                                     .min_dur = 2.0,
                                     .min_score = 0.0,
                                     .min_score_habla = 0.0,
                                     .motion_reject = 50.0,
                                     .speech_reject = 80.0,
                                     .mr_base = 50.0,
                                     .cam_grupo = fa,
                                     .motion_reject_grupo = fa,
                                     .motion_reject_base = fa,
                                     .discurso_oscuro = true};
        return cl::_candidato(v, {vf, scene, Valor::mapa()});
    }
    Valor fa = Valor::mapa(), tr = Valor::mapa(), skill = Valor::mapa({{"max_clip_duration", 5.0}});
    cl::Textos ninguno, narrativos{"speech", "ceremony"};
    cl::PorTexto<double> voz;
};

TEST_F(CandidatoMedios, ASteadyPanWithoutPeopleGivesDronePieces) {
    const auto [d, clip] = candidato(paneo_lento(), 8.0);
    ASSERT_TRUE(clip);
    const Valor& segs = (*clip)["segments"];
    ASSERT_FALSE(segs.vacio());
    for (const auto& s : segs.elementos()) {
        EXPECT_EQ(s["reason"], Valor("movimiento del drone"));
        EXPECT_EQ(s["drone"], Valor(true));
    }
    EXPECT_EQ((*clip)["in_point"], segs[0]["start"]);
    EXPECT_EQ((*clip)["out_point"], segs[-1]["end"]);
}

TEST_F(CandidatoMedios, AStillCameraWithoutPeopleIsCutAsUsual) {
    const auto [d, clip] = candidato(fx::ruta("testsrc2_640x360_25_mudo.mp4"), 4.0);
    ASSERT_TRUE(clip);
    ASSERT_FALSE((*clip)["segments"].vacio());
    for (const auto& s : (*clip)["segments"].elementos()) EXPECT_FALSE(s.contiene("drone"));
}

}  // namespace
