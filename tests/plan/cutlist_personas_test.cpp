// Person prominence of a window from the person boxes stored for a generated clip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/shotsense.h"
#include "analysis/voicevet.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"

namespace cl = vion::cutlist;
namespace ss = vion::shotsense;
using vion::herramientas::Valor;

namespace {

// A box of `parte` of a 640x360 frame, 160 px wide, its centre at `cx` of the width.
Valor caja(double parte, double cx) {
    // The height follows from the area asked for: a `parte` of 0.10 is 23040 px, so at 160 px wide
    // the box is 144 px high and, centred at 0.5, comes out as {240, 100, 400, 244}.
    const double w = 160.0, h = parte * 640.0 * 360.0 / w, x = cx * 640.0;
    return Valor::lista({x - w / 2, 100.0, x + w / 2, 100.0 + h});
}

Valor ventana(double a) { return Valor::mapa({{"start", a}, {"end", a + 4.0}}); }

}  // namespace

TEST(CutlistPersonas, TheBestInstantOfTheStoredBoxesDecides) {
    const std::string dir = vion::fixtures::carpeta_temporal("CutlistPersonas");
    const std::string clip = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
    const std::string k = ss::_wp_file_key(clip);
    // One stored instant: "b" holds its boxes as corner coordinates and "s" the frame size with
    // the height first.
    auto entrada = [](std::initializer_list<Valor> cajas) {
        Valor b = Valor::lista();
        for (const auto& c : cajas) b.agregar(c);
        return Valor::mapa({{"b", b}, {"s", Valor::lista({360, 640})}});
    };
    // Keys are the clip's key plus the second of the instant. The groups lie 20 seconds apart so
    // that a 4-second window meets only its own, and nothing is stored around second 80, which
    // must score 0.
    const Valor cajas = Valor::mapa({
        {k + "@0.2", entrada({caja(0.10, 0.5)})},
        {k + "@20.2", entrada({caja(0.05, 0.5)})},
        {k + "@40.2", entrada({caja(0.10, 0.15)})},
        {k + "@60.2", entrada({caja(0.05, 0.5)})},  // 0.5
        {k + "@61.0", entrada({caja(0.10, 0.535)})},  // 0.9
        {k + "@62.0", entrada({})},
        {k + "@100.2", entrada({caja(0.10, 0.15), caja(0.10, 0.5)})},  // equal areas: the first
    });
    vion::herramientas::escribir_json(std::filesystem::path(dir) / "person_boxes.json",
                                      Valor::mapa({{"umbral", 0.5}, {"cajas", cajas}}));
    // Emptied before the load so that the boxes come from the file just written, and again at the
    // end so that they don't reach another test.
    ss::_pb_cache.vaciar();
    ss::load_profile_cache(dir);

    EXPECT_DOUBLE_EQ(cl::_person_prominence(clip, ventana(0)), 1.0);
    EXPECT_DOUBLE_EQ(cl::_person_prominence(clip, ventana(20)), 0.5);
    EXPECT_NEAR(cl::_person_prominence(clip, ventana(40)), 0.0, 1e-12);
    // Three instants fall in this window, scoring 0.5, 0.9 and nothing; the highest is kept,
    // neither the first nor an average.
    EXPECT_NEAR(cl::_person_prominence(clip, ventana(60)), 0.9, 1e-9);
    EXPECT_DOUBLE_EQ(cl::_person_prominence(clip, ventana(80)), 0.0);
    // The off-centre box comes first and scores 0. Had the tie gone to the centred one, this would
    // be 1.0.
    EXPECT_NEAR(cl::_person_prominence(clip, ventana(100)), 0.0, 1e-12);
    ss::_pb_cache.vaciar();
}

TEST(CutlistPersonas, SpeakerScoreWithoutBoxesOrFrame) {
    using vion::voicevet::frame_speaker_score;
    EXPECT_EQ(frame_speaker_score({}, 640, 360), 0.0);
    // The same box scores 1.0 below with a real frame size, so the zero here comes from the width
    // alone.
    EXPECT_EQ(frame_speaker_score({{240, 100, 400, 244}}, 0, 360), 0.0);
    EXPECT_EQ(frame_speaker_score({{240, 100, 400, 244}}, 640, -1), 0.0);
    EXPECT_DOUBLE_EQ(frame_speaker_score({{240, 100, 400, 244}}, 640, 360), 1.0);
}
