// Refinement on a real generated shot: 10 s of testsrc2 whose first second is blurred and which jolts at 4.5-5 s,
// profiled from the video.
#include <gtest/gtest.h>

#include <string>

#include "analysis/shotsense.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"

namespace cl = vion::cutlist;
using vion::herramientas::Valor;

TEST(CutlistRefinarReal, ABlurredHeadAndAJoltInside) {
    cl::estado() = cl::Estado{};
    vion::shotsense::_wp_cache.vaciar();
    const std::string vf = vion::fixtures::hacer(
        "cutlist_plano_sacudida.mp4",
        {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "testsrc2=size=800x450:rate=25:duration=10", "-vf",
         "crop=640:360:x='80+if(between(t,4.5,5),70*sin(t*90),0)':y='45+if(between(t,4.5,5),40*cos(t*77),0)',"
         "boxblur=12:enable='lt(t,1)'",
         "-c:v", "libx264", "-pix_fmt", "yuv420p", "-threads", "1", "-fflags", "+bitexact", "{salida}"});
    const Valor shot = Valor::mapa({{"start", 0.0}, {"end", 10.0}});
    const auto t = cl::_trim_edges(vf, shot, 2.0);
    ASSERT_TRUE(t);
    EXPECT_GT(t->first, 0.5);   // the blurred second goes...
    EXPECT_LE(t->first, 1.5);   // ...within the head's cap
    EXPECT_EQ(t->second, 10.0);  // no whip at the tail
    const auto piezas = cl::_split_jerks(vf, shot, 2.0);
    ASSERT_TRUE(piezas);
    ASSERT_EQ(piezas->size(), 2u);
    EXPECT_LE((*piezas)[0].second, 4.6);
    EXPECT_GE((*piezas)[1].first, 4.9);
    EXPECT_GE((*piezas)[1].first - (*piezas)[0].second, 1.5);
    // The same jolt at one end of a shot does not split it.
    EXPECT_EQ(cl::_split_jerks(vf, Valor::mapa({{"start", 4.4}, {"end", 10.0}}), 2.0), std::nullopt);
    vion::shotsense::_wp_cache.vaciar();
}
