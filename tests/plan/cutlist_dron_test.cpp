// Drone spans measured from generated pans (no stored curve: the video every 0.5 s from the scene start).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/shotsense.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"

namespace cl = vion::cutlist;
using vion::herramientas::Valor;
using V = std::vector<cl::Ventana>;

namespace {

// A 640x360 crop of the still picture whose left edge follows `x` (an ffmpeg expression of t), 10 s at 25 fps.
std::string pan(const std::string& nombre, const std::string& x) {
    return vion::fixtures::hacer(
        nombre, {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-loop", "1", "-framerate", "25",
                 "-i", "{fixture:foto.jpg}", "-t", "10", "-vf", "crop=640:360:x='" + x + "':y=180", "-c:v",
                 "libx264", "-pix_fmt", "yuv420p", "-threads", "1", "-fflags", "+bitexact", "{salida}"});
}

Valor escena(double a, double b) { return Valor::mapa({{"start_time", a}, {"end_time", b}}); }

}  // namespace

TEST(CutlistDron, SpansOfSustainedMovement) {
    // Half a second still at 5 s does not end the pan.
    const std::string medio = pan("cutlist_dron_medio.mp4", "if(lt(t,5),40*t,if(lt(t,5.5),200,40*(t-0.5)))");
    // Stillness from 4.5 to 6 s (two still samples in a row, whatever the frame grid) ends it.
    const std::string dos = pan("cutlist_dron_dos.mp4", "if(lt(t,4.5),40*t,if(lt(t,6),180,180+40*(t-6)))");
    const auto uno = cl::_tramos_drone(medio, escena(0.3, 9.8));
    ASSERT_EQ(uno.size(), 1u);
    EXPECT_GT(uno[0].second - uno[0].first, 8.0);
    for (double t : {uno[0].first, uno[0].second}) {
        const double k = (t - 0.3) / 0.5;  // on the 0.5 s grid from the scene start
        EXPECT_NEAR(k, std::round(k), 1e-6) << t;
    }
    const auto otro = cl::_tramos_drone(dos, escena(0, 9.5));
    ASSERT_EQ(otro.size(), 2u);
    EXPECT_EQ(otro[0].first, 0.0);
    EXPECT_NEAR(otro[0].second, 4.5, 0.5);
    EXPECT_NEAR(otro[1].first, 6.0, 0.5);
    EXPECT_TRUE(cl::_tramos_drone(dos, escena(7.5, 10)).empty());  // 2.5 s of movement: under the 3 s minimum
    EXPECT_TRUE(cl::_tramos_drone(dos, Valor::mapa()).empty());  // no times: [0, 0]
}
