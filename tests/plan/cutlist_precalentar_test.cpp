// Quality and people measured ahead of time, the pre-warm run and the live view of a decision.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analysis/shotsense.h"
#include "core/eventos.h"
#include "core/eventos_captura.h"
#include "core/vista.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"
#include "plan/cutlist/interno.h"
#include "plan/cutlist_perfiles.h"

namespace cl = vion::cutlist;
namespace ss = vion::shotsense;
using vion::herramientas::Valor;
using vion::pruebas::limpio;
using vion::pruebas::Perfiles;

namespace {

// cl::estado(), the source set by poner_fuente and the two shotsense caches are shared by the
// whole process, so each test begins from a blank state and hands a blank one on, and the order in
// which tests run doesn't matter.
class Precalentar : public ::testing::Test {
protected:
    void SetUp() override { cl::estado() = cl::Estado{}; }
    void TearDown() override {
        cl::estado() = cl::Estado{};
        // Drops the source a test installed. Otherwise its made-up profiles would answer for the
        // tests that follow, and so would the profiles still held in the two caches emptied below.
        cl::poner_fuente({});
        ss::_wp_cache.vaciar();
        ss::_pb_cache.vaciar();
    }
};

using vion::pruebas::seg;

// A clip with no flags; a test adds is_photo or is_speech afterwards with poner. An empty segs
// still leaves a "segments" list to which a loop can append.
Valor clip(const std::string& vf, std::initializer_list<Valor> segs) {
    return Valor::mapa({{"video_file", vf}, {"segments", Valor::lista(segs)}});
}

// Only text closed by a newline counts as a line: "a\nb" gives just "a". A message printed without
// its final newline would therefore be missing from the result.
std::vector<std::string> lineas(const std::string& texto) {
    std::vector<std::string> r;
    std::size_t i = 0, j;
    while ((j = texto.find('\n', i)) != std::string::npos) {
        r.push_back(texto.substr(i, j - i));
        i = j + 1;
    }
    return r;
}

// Only the pre-warm's own lines (the profile pool writes its own).
std::vector<std::string> precalentado(const std::string& texto) {
    std::vector<std::string> r;
    for (auto& l : lineas(texto))
        if (l.rfind("  [Precalentado]", 0) == 0) r.push_back(l);
    return r;
}

}  // namespace

TEST_F(Precalentar, StretchesAndBatches) {
    // A photo with a 3 s segment yields no stretch, so all three counts are 0, yet the closing
    // summary line is still printed.
    Valor foto = clip("foto.jpg", {seg(0, 3)});
    foto.poner("is_photo", true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(cl::_precalentar_calidad(Valor::lista({foto})),
              Valor::mapa({{"precalentado", 0}, {"tramos", 0}, {"personas", 0}}));
    EXPECT_EQ(lineas(testing::internal::GetCapturedStdout()),
              std::vector<std::string>{"  [Precalentado] 0 tramo(s) medidos y guardados"});

    // 151 stretches already cached, in one clip and a speech clip: two batches, nothing measured.
    Perfiles pf("CutlistPrecalentarLotes");
    Valor uno = clip(pf.clip, {}), habla = clip(pf.clip, {seg(0, 2.5)});
    habla.poner("is_speech", true);
    pf.poner(0, 2.5, limpio());
    // The windows are 1 s long and shifted by 0.01 s, from 0.00-1.00 to 1.49-2.49, so no two share
    // both ends. With the speech stretch 0-2.5 that makes 151, one more than a batch of 150.
    for (int i = 0; i < 150; ++i) {
        uno["segments"].agregar(seg(i * 0.01, 1 + i * 0.01));
        pf.poner(i * 0.01, 1 + i * 0.01, limpio());
    }
    pf.cargar();
    // The photo goes first on purpose: pedidos[1] is still the second window of uno, which shows
    // that a photo takes up no place in the list.
    const Valor todos = Valor::lista({foto, uno, habla});
    const auto pedidos = cl::_tramos_a_perfilar(todos);
    ASSERT_EQ(pedidos.size(), 151u);
    EXPECT_EQ(pedidos[1], (cl::PedidoTramo{pf.clip, 0.01, 1.01}));
    EXPECT_EQ(pedidos[150], (cl::PedidoTramo{pf.clip, 0.0, 2.5}));  // speech is measured ahead too
    testing::internal::CaptureStdout();
    // "tramos" counts the stretches asked for and "precalentado" those newly measured, so a full
    // cache gives 151 and 0. Progress is printed after each batch and counts cached stretches too:
    // 150, then 150 + 1.
    EXPECT_EQ(cl::_precalentar_calidad(todos), Valor::mapa({{"precalentado", 0}, {"tramos", 151}, {"personas", 0}}));
    EXPECT_EQ(lineas(testing::internal::GetCapturedStdout()),
              (std::vector<std::string>{"  [Precalentado] 150/151", "  [Precalentado] 151/151",
                                        "  [Precalentado] 0 tramo(s) medidos y guardados"}));
}

TEST_F(Precalentar, ASecondRunFindsEverythingSaved) {
    const std::string dir = vion::fixtures::carpeta_temporal("CutlistPrecalentarDisco");
    const std::string vf = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
    ss::_wp_cache.vaciar();
    ss::load_profile_cache(dir);
    Valor c = clip(vf, {});
    // Fourteen overlapping windows of 0.8 s, the last from 2.6 to 3.4. With the batch size of 12
    // passed below they split into 12 + 2.
    for (int i = 0; i < 14; ++i) c["segments"].agregar(seg(i * 0.2, i * 0.2 + 0.8));
    testing::internal::CaptureStdout();
    // The result counts profiles gained, not windows requested: 12 here, although the progress
    // lines run up to 14/14.
    EXPECT_EQ(cl::_precalentar_calidad(Valor::lista({c}), 12)["precalentado"], Valor(12));
    EXPECT_EQ(precalentado(testing::internal::GetCapturedStdout()),
              (std::vector<std::string>{"  [Precalentado] 12/14", "  [Precalentado] 14/14",
                                        "  [Precalentado] 12 tramo(s) medidos y guardados"}));
    // A new process: the folder loaded afresh has the first batch.
    ss::_wp_cache.vaciar();
    ss::load_profile_cache(dir);
    testing::internal::CaptureStdout();
    EXPECT_EQ(cl::_precalentar_calidad(Valor::lista({c}), 12)["precalentado"], Valor(0));
    // Ends the capture; its text isn't needed. GoogleTest allows one stdout capture at a time, so
    // leaving it open would abort the next test that starts one.
    testing::internal::GetCapturedStdout();
    // The keys are built with the same arithmetic as the segments above, so both sides hold the
    // same doubles.
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(ss::_wp_cache.contiene(ss::_wp_clave(vf, i * 0.2, i * 0.2 + 0.8)));
}

TEST_F(Precalentar, WhoIsAskedForPeople) {
    auto& e = cl::estado();
    // dron.mp4 has the same 20-24 stretch as a.mp4, with the same profile, so only its place in
    // this set keeps it out of the requests.
    e.sin_gente = {"dron.mp4"};
    // The start time alone picks the case. 0-4 gets shake 4.0 and isn't asked about; 20-24 and
    // 30-34 get 4.01 and are, so the limit itself is still outside. 100-104 gets an empty profile
    // and adds no request.
    cl::poner_fuente({[](const std::string&, double a, double) {
                          if (a >= 100) return Valor::mapa();
                          return limpio({{"shake", a < 10 ? 4.0 : 4.01}});
                      },
                      nullptr});
    // Both repeat the a.mp4 stretch 20-24. The expected list holds its instants once, so neither
    // the speech clip nor the photo may add its own.
    Valor habla = clip("a.mp4", {seg(20, 24)}), foto = clip("a.mp4", {seg(20, 24)});
    habla.poner("is_speech", true);
    foto.poner("is_photo", true);
    const Valor todos = Valor::lista({clip("a.mp4", {seg(0, 4), seg(20, 24), seg(100, 104)}), habla, foto,
                                      clip("dron.mp4", {seg(20, 24)}), clip("b.mp4", {seg(30, 34)})});
    std::vector<std::pair<std::string, double>> esperado;
    // The instants come from _tiempos_persona instead of fixed numbers, so the test holds with the
    // person switch on or off. Order matters: by clip, then by instant.
    for (const auto& [vf, s] : {std::pair{"a.mp4", seg(20, 24)}, std::pair{"b.mp4", seg(30, 34)}})
        for (double t : cl::_tiempos_persona(s)) esperado.emplace_back(vf, t);
    EXPECT_EQ(cl::detail::pedidos_personas(todos), esperado);

    // A people pass that fails is logged and counts 0; the batches stay.
    cl::poner_fuente({[](const std::string&, double, double) -> Valor { throw std::runtime_error("sin perfil"); },
                      nullptr});
    Valor uno = clip("a.mp4", {seg(0, 1)});
    testing::internal::CaptureStdout();
    EXPECT_EQ(cl::_precalentar_calidad(Valor::lista({uno}), 150)["personas"], Valor(0));
    const auto ls = lineas(testing::internal::GetCapturedStdout());
    // Stops here when nothing was printed, since back() on an empty vector is undefined.
    ASSERT_FALSE(ls.empty());
    EXPECT_EQ(ls.back(), "  [Precalentado] personas no medidas (sin perfil)");
}

TEST_F(Precalentar, TheLiveViewOfADecision) {
    double reloj_t = 9000.0;
    // The clock must be a plain function pointer, so its lambda can't capture reloj_t and reaches
    // it through this static. The assignment is a separate statement because a static initialiser
    // would run only once, and a repeated run needs its own local.
    static double* t = nullptr;
    t = &reloj_t;
    vion::eventos::detail::fijar_reloj(+[] { return *t; });
    vion::vista::preparar_vista(vion::fixtures::carpeta_temporal("CutlistVistaDecision"));
    const std::string vtest = "/usr/share/doc/opencv-doc/examples/data/vtest.avi";
    ASSERT_TRUE(std::filesystem::exists(vtest));
    // Waits up to about 10 s (1000 x 10 ms) and returns in the same way when time runs out; a late
    // event then shows up as a wrong count below.
    const auto esperar = [] {
        for (int i = 0; i < 1000 && vion::vista::ocupado(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    // The first discard has no times and can't be placed in the clip. The others are rounded to
    // two decimals: 3.004 becomes 3.0, and 19.125, an exact tie, becomes 19.12.
    const Valor descartes = Valor::lista({Valor::mapa({{"reason", "sin_tiempo"}}),
                                          Valor::mapa({{"start", 3.004}, {"end", 5.0}, {"reason", "ventana_mala"},
                                                       {"detail", ""}}),
                                          Valor::mapa({{"start", 18.0}, {"end", 19.125}, {"detail", "desenfocado"}})});
    vion::pruebas::Captura cap;
    cl::_vista_decision(clip(vtest, {seg(12.0, 16.0), seg(17, 18)}), descartes, false);
    esperar();
    reloj_t += 2;
    Valor fuera = clip(vtest, {seg(3, 9)});
    fuera.poner("scene_start", 1.005);
    fuera.poner("scene_end", 20.0);
    // The last argument marks the clip as out of the cut even though it still has a segment, so
    // the event says "afuera" and leaves out "entra".
    cl::_vista_decision(fuera, descartes, true);
    esperar();
    // Nothing to show: a photo, and a clip out of the cut without a timed discard.
    reloj_t += 2;
    Valor foto = clip(vtest, {seg(1, 2)});
    foto.poner("is_photo", true);
    cl::_vista_decision(foto, descartes, false);
    cl::_vista_decision(clip(vtest, {}), Valor::lista({descartes[0]}), false);
    cl::_vista_decision(clip("", {seg(1, 2)}), descartes, false);
    esperar();
    std::vector<Valor> ev;
    for (const auto& x : vion::pruebas::Captura::leer(cap.cerrar()))
        if (x["tipo"].como_texto() == "vista") ev.push_back(x);
    // Removed before the ASSERT below, which can leave the test early, because the clock reads a
    // local variable that dies with it.
    vion::eventos::detail::fijar_reloj(nullptr);
    ASSERT_EQ(ev.size(), 2u);
    const Valor afuera = Valor::lista({Valor::lista({3.0, 5.0}), Valor::lista({18.0, 19.12})});
    // The middle of the first segment: (12 + 16) / 2.
    EXPECT_EQ(ev[0]["t"], Valor(14.0));
    EXPECT_EQ(ev[0]["decision"], Valor("elegido"));
    EXPECT_EQ(ev[0]["entra"], Valor(12.0));
    EXPECT_EQ(ev[0]["sale"], Valor(16.0));
    // Without scene bounds the range runs from the start of the first segment to the end of the
    // last, 12 to 18. The discards at 3-5 and 18-19.12 lie outside it and don't widen it.
    EXPECT_EQ(ev[0]["desde"], Valor(12.0));
    EXPECT_EQ(ev[0]["hasta"], Valor(18.0));
    EXPECT_EQ(ev[0]["afuera"], afuera);
    EXPECT_FALSE(ev[0].contiene("motivo"));
    EXPECT_EQ(ev[1]["decision"], Valor("afuera"));
    EXPECT_EQ(ev[1]["motivo"], Valor("ventana_mala"));  // an empty detail gives the reason
    // The scene bounds replace the segment's 3-9. The double nearest to 1.005 lies just below it,
    // so two decimals give 1.0, not 1.01.
    EXPECT_EQ(ev[1]["desde"], Valor(1.0));
    EXPECT_EQ(ev[1]["hasta"], Valor(20.0));
    EXPECT_FALSE(ev[1].contiene("entra"));
    // Kept in a variable so that both iterators below belong to the same vector.
    const auto claves = ev[1].claves();
    EXPECT_EQ(std::vector<std::string>(claves.end() - 5, claves.end()),
              (std::vector<std::string>{"decision", "motivo", "desde", "hasta", "afuera"}));
}
