// A speech the user answered is no speech, seen from the other clips of its moment: none inherits speech from it,
// and a speech entry that holds it stops at its edge.
#include <gtest/gtest.h>

#include "plan/cutlist.h"

namespace cl = vion::cutlist;
using vion::herramientas::Valor;

namespace {

// A speech entry of `dur` s from second `start` of its file, whose file starts at `rst` on the event clock.
Valor entrada(const char* vf, double rst, double start, double dur, bool habla = true) {
    return Valor::mapa({{"video_file", vf}, {"is_speech", habla}, {"start", start}, {"end", start + dur},
                        {"duration", dur}, {"absolute_start", rst + start}});
}

}  // namespace

TEST(CutlistNegadas, TheAnsweredStretchOnTheEventClock) {
    const Valor fa = Valor::mapa({{"/x/B.mp4", Valor::mapa({{"recording_start_time", 1000.0}})},
                                  {"/x/C.mp4", Valor::mapa({{"recording_start_time", 2000.0}})},
                                  {"/x/D.mp4", Valor::mapa({{"recording_start_time", 3000.0}})}});
    const Valor tr = Valor::mapa(
        {{"/x/B.mp4", Valor::mapa({{"segments", Valor::lista({Valor::mapa({{"start", 12.5}, {"end", 20.0}}),
                                                              Valor::mapa({{"start", 21.0}, {"end", 41.0}})})}})},
         {"/x/C.mp4", Valor::mapa({{"segments", Valor::lista()}})}});
    const auto n = cl::_hablas_negadas(fa, tr, {"/x/B.mp4", "/x/C.mp4", "/x/D.mp4", "/x/E.mp4"});
    ASSERT_EQ(n.size(), 1u);  // no words, no transcript, no clock: nothing to answer for
    EXPECT_EQ(n[0].video_file, "/x/B.mp4");
    EXPECT_EQ(n[0].w, (cl::Ventana{1012.5, 1041.0}));

    // Another camera's clip whose words lie mostly in it says the same speech; its own file never does.
    EXPECT_TRUE(cl::_dice_lo_negado(cl::Ventana{1010.0, 1040.0}, "/x/A.mp4", n));
    EXPECT_FALSE(cl::_dice_lo_negado(cl::Ventana{1010.0, 1040.0}, "/x/B.mp4", n));
    EXPECT_FALSE(cl::_dice_lo_negado(cl::Ventana{990.0, 1020.0}, "/x/A.mp4", n));
    EXPECT_FALSE(cl::_dice_lo_negado(std::nullopt, "/x/A.mp4", n));
}

TEST(CutlistNegadas, ASpeechEntryStopsAtTheAnsweredOnesEdge) {
    const std::vector<cl::Negada> negadas = {{"/x/B.mp4", {1100.0, 1130.0}}};
    struct Caso {
        const char* que;
        Valor x;
        double start, end, abs;  // as it stays
    } casos[] = {
        {"a take from before through it: stops where it begins", entrada("/x/A.mp4", 1036.0, 0.0, 142.0), 0.0, 64.0,
         1036.0},
        {"from inside its first second, going on after it: begins where it ends",
         entrada("/x/A.mp4", 1097.5, 2.0, 60.0), 32.5, 62.0, 1130.0},
        {"its own file", entrada("/x/B.mp4", 1036.0, 0.0, 142.0), 0.0, 142.0, 1036.0},
        {"less than half of it", entrada("/x/A.mp4", 1000.0, 0.0, 114.0), 0.0, 114.0, 1000.0},
        {"an angle of it, within a second each side", entrada("/x/A.mp4", 1099.2, 0.0, 31.5), 0.0, 31.5, 1099.2},
        {"no speech", entrada("/x/A.mp4", 1036.0, 0.0, 142.0, false), 0.0, 142.0, 1036.0},
        // With its words: it keeps the side they are on.
        {"its own words after it: begins where it ends", entrada("/x/W.mp4", 1036.0, 0.0, 142.0), 94.0, 142.0,
         1130.0},
        {"the same toast answered Yes on its own card, no words of its own beside it: it stays",
         entrada("/x/Y.mp4", 1000.0, 99.0, 35.0), 99.0, 134.0, 1099.0},
        {"the same toast, not answered Yes: it stops", entrada("/x/Z.mp4", 1000.0, 99.0, 35.0), 130.0, 134.0,
         1130.0},
    };
    // W speaks from 100 s of its file (1136 on the event clock) on; Y and Z only during the answered toast.
    const auto dicho = [](double a, double b) {
        const Valor s = Valor::mapa({{"start", a}, {"end", b}, {"text", "thank you all for being here tonight"}});
        return Valor::mapa({{"segments", Valor::lista({s})}});
    };
    const Valor tr = Valor::mapa(
        {{"/x/W.mp4", dicho(100.0, 140.0)}, {"/x/Y.mp4", dicho(100.0, 130.0)}, {"/x/Z.mp4", dicho(100.0, 130.0)}});
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.que);
        const bool cortado = k.start != k.x["start"].como_real() || k.end != k.x["end"].como_real();
        Valor plan = Valor::mapa({{"timeline", Valor::lista({k.x})}});
        testing::internal::CaptureStdout();
        const auto n = cl::_parar_en_negadas(plan, negadas, tr, {"/x/Y.mp4"});
        const std::string log = testing::internal::GetCapturedStdout();
        const Valor x = plan["timeline"][0];
        EXPECT_DOUBLE_EQ(x["start"].como_real(), k.start);
        EXPECT_DOUBLE_EQ(x["end"].como_real(), k.end);
        EXPECT_DOUBLE_EQ(x["duration"].como_real(), k.end - k.start);
        EXPECT_DOUBLE_EQ(x["absolute_start"].como_real(), k.abs);
        EXPECT_EQ(n, cortado ? 1 : 0);
        EXPECT_EQ(log.find("el discurso se detiene") != std::string::npos, cortado) << log;
    }
}
