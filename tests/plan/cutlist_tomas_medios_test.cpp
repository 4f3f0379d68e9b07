// Joining and rescuing on a real generated take: 20 s of testsrc2 blurred from 8 to 12 s, profiled from the video.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "analysis/shotsense.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"

namespace cl = vion::cutlist;
using vion::herramientas::Valor;

namespace {

// Makes the take with ffmpeg and returns its path. The blur is placed from 8 to 12 seconds, and
// every time used in the test below is chosen around that stretch. One encoding thread and the
// bitexact flag keep the result repeatable.
std::string toma() {
    return vion::fixtures::hacer(
        "cutlist_toma20.mp4", {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc2=size=640x360:rate=25:duration=20", "-vf",
                               "boxblur=12:enable='between(t,8,12)'", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                               "-threads", "1", "-fflags", "+bitexact", "{salida}"});
}

Valor seg(double a, double b) { return Valor::mapa({{"start", a}, {"end", b}}); }

}  // namespace

TEST(CutlistTomaReal, CleanGapsFuseBlurredOnesDoNot) {
    // The plan state and the profile cache are global, so both are reset before use and the cache
    // is emptied again at the end. Otherwise results from other tests could leak in.
    cl::estado() = cl::Estado{};
    vion::shotsense::_wp_cache.vaciar();
    const std::string vf = toma();
    // The gap from 3 to 6 is sharp throughout, while the one from 7.5 to 12.5 contains the whole
    // blur.
    const Valor clip = Valor::mapa({{"video_file", vf}, {"segments", Valor::lista({seg(1, 3), seg(6, 7.5), seg(12.5, 14)})}});
    std::vector<cl::Fila> filas;
    // Each row pairs the clip with one of its segments. The joining is read back through clip
    // below, so the rows must refer to the same records.
    for (const auto& s : clip["segments"].elementos()) filas.emplace_back(clip, s);
    const auto n = cl::_un_archivo(filas, 2.0, std::numeric_limits<double>::infinity(),
                                   [](const std::string& v, double a, double b) {
                                       return !cl::_bad_window(cl::_perfil(v, a, b), false, v);
                                   });
    EXPECT_EQ(n.fundidos, 1);
    ASSERT_EQ(clip["segments"].tamano(), 2u);
    EXPECT_EQ(clip["segments"][0], seg(1, 7.5));    // across the clean 3 s
    EXPECT_EQ(clip["segments"][1], seg(12.5, 14));  // not across the blur
    // This window lies entirely inside the blur.
    EXPECT_TRUE(cl::_medio_inaceptable(vf, 8.5, 11.5));

    // Every scene discarded: the take comes back with its sharpest stretch.
    const Valor fa = Valor::mapa({{vf, Valor::mapa({{"type", "video"},
                                                    {"scenes", Valor::lista({Valor::mapa({{"start_time", 0}, {"end_time", 20}})})}})}});
    // The first discarded scene is longer, but 4 of its 5 seconds are blurred. The shorter one,
    // from 14 to 17, is the one that must come back.
    const Valor desc = Valor::lista({Valor::mapa({{"video_file", vf}, {"start", 7.5}, {"end", 12.5}, {"duration", 5.0}}),
                                     Valor::mapa({{"video_file", vf}, {"start", 14}, {"end", 17}, {"duration", 3.0}})});
    testing::internal::CaptureStdout();
    const Valor r = cl::_ultima_oportunidad(fa, Valor::lista(), desc, 5.0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(r.tamano(), 1u);
    EXPECT_EQ(r[0]["in_point"], Valor(14.0));
    EXPECT_EQ(r[0]["out_point"], Valor(17.0));
    vion::shotsense::_wp_cache.vaciar();
}
