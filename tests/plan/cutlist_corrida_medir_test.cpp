// The scoring, measuring and trimming steps of a run over scripted window profiles: results in pool order with
// their progress, a failure reaching the caller, the chronological listing, the measured tables of the run and
// the trimming run's progress lines and reports.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/eventos.h"
#include "core/eventos_captura.h"
#include "plan/cutlist.h"
#include "plan/cutlist/corrida.h"
#include "plan/cutlist_perfiles.h"

namespace cl = vion::cutlist;
using vion::herramientas::Valor;
using vion::pruebas::limpio;

namespace {

// Splitting drops the newlines, and a newline at the end adds no empty last entry. A message
// printed with a leading newline gives an empty entry before its text.
std::vector<std::string> lineas(const std::string& s) {
    std::vector<std::string> r;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) r.push_back(l);
    return r;
}

// The match is of a whole line, leading spaces included: a longer line that merely contains the
// text does not count.
bool tiene(const std::vector<std::string>& ls, const std::string& l) {
    return std::find(ls.begin(), ls.end(), l) != ls.end();
}

// The counter is static and keeps growing from one test to the next in the same process, so a test
// can rely on the step between two readings but not on the value itself.
double reloj_fijo() {
    static double t = 0.0;
    return t += 1.0;  // a second per reading: every progress line goes out
}

// `segs` must hold at least one pair, because the scene limits and the in and out points come from
// its first start and its last end. With {{0, 1}, {2, 6}} the clip runs from 0 to 6 and has two
// segments.
Valor clip(const std::string& vf, std::vector<std::pair<double, double>> segs,
           std::initializer_list<std::pair<std::string, Valor>> mas = {}) {
    Valor l = Valor::lista();
    for (const auto& [a, b] : segs)
        l.agregar(Valor::mapa({{"start", a}, {"end", b}, {"score", Valor()}, {"reason", "full_clip"}}));
    Valor c = Valor::mapa({{"video_file", vf}, {"scene_index", 0}, {"scene_start", segs.front().first},
                           {"scene_end", segs.back().second}, {"scene_type", "party"}, {"is_photo", false},
                           {"in_point", segs.front().first}, {"out_point", segs.back().second},
                           {"segments", l}, {"score", 50}, {"is_speech", false}});
    // These go in last so that a caller can replace a default, as the photo and speech clips do.
    for (const auto& [k, v] : mas) c.poner(k, v);
    return c;
}

// The steps work on state shared by the whole process: `estado()`, the profile source, the event
// clock and VION_WORKERS. The fixture empties the state before a test and restores all four after
// it, so that one test does not see the scripted profiles or tables of another.
class CorridaMedir : public ::testing::Test {
protected:
    void SetUp() override {
        cl::estado() = cl::Estado{};
        if (const char* w = std::getenv("VION_WORKERS")) workers_ = w;
    }
    void TearDown() override {
        cl::estado() = cl::Estado{};
        cl::poner_fuente({});
        vion::eventos::detail::fijar_reloj(nullptr);
        // A variable that was absent is removed and not set to an empty text, which would be a
        // different environment for the tests that follow.
        if (workers_)
            setenv("VION_WORKERS", workers_->c_str(), 1);
        else
            unsetenv("VION_WORKERS");
    }
    Valor fa = Valor::mapa();
    Valor style = Valor::mapa();
    std::optional<std::string> workers_;
};

// Results must follow the position in the pool and not the moment they finish. The 80 ms sleep
// makes the first candidate the likely last to end with four workers, so an order taken from
// completion would put `uno.mp4` after the others.
TEST_F(CorridaMedir, ScoringTakesResultsInPoolOrder) {
    // Three whole takes; the first is the slowest to measure.
    cl::poner_fuente({[](const std::string& vf, double, double) {
                          if (vf == "/m/uno.mp4") std::this_thread::sleep_for(std::chrono::milliseconds(80));
                          return limpio();
                      },
                      nullptr});
    cl::Corrida c(fa, Valor::mapa(), style, "/tmp/no/edit_plan.json", {});
    // The step is called directly, so the limits are filled in by hand. The 4.0 s takes fit
    // between the 2.0 s minimum and the 5.0 s maximum.
    c.min_dur = 2.0;
    c.motion_reject = c.mr_base = 50.0;
    c.speech_reject = 80.0;
    c.skill = Valor::mapa({{"max_clip_duration", 5.0}});
    const Valor toma = Valor::mapa({{"start_time", 0.0}, {"end_time", 4.0}, {"duration", 4.0}, {"_toma_entera", true},
                                    {"quality", "good"}});
    for (const char* vf : {"/m/uno.mp4", "/m/dos.mp4", "/m/tres.mp4"}) {
        cl::estado().file_dur[vf] = 4.0;
        c.expanded_pool.emplace_back(vf, toma, Valor::mapa());
    }
    // This candidate carries a quality and no times. It ends in the discards, yet it takes a place
    // in the progress count, which is why four steps are expected for three selected clips.
    c.expanded_pool.emplace_back("/m/cuatro.mp4", Valor::mapa({{"quality", "blurry"}}), Valor::mapa());
    setenv("VION_WORKERS", "4", 1);
    vion::eventos::detail::fijar_reloj(&reloj_fijo);
    vion::pruebas::Captura cap;
    testing::internal::CaptureStdout();
    cl::paso_puntuar(c);
    const auto salida = lineas(testing::internal::GetCapturedStdout());
    std::vector<std::pair<std::int64_t, std::string>> vistos;
    for (const auto& x : vion::pruebas::Captura::leer(cap.cerrar()))
        if (x["tipo"] == Valor("progreso")) vistos.emplace_back(x["hecho"].como_entero(), x["detalle"].como_texto());
    // The bar counts each take as its measure ends, whichever ends first; the results still go in pool order.
    ASSERT_EQ(vistos.size(), 4u);
    // Names arrive in order of completion, which can change from run to run, so they are compared
    // as a set, while the counts must read exactly 1, 2, 3, 4.
    std::set<std::string> nombrados;
    for (std::size_t i = 0; i < vistos.size(); ++i) {
        EXPECT_EQ(vistos[i].first, static_cast<std::int64_t>(i + 1));
        nombrados.insert(vistos[i].second);
    }
    EXPECT_EQ(nombrados, (std::set<std::string>{"uno.mp4", "dos.mp4", "tres.mp4", "cuatro.mp4"}));
    ASSERT_EQ(c.all_selected.tamano(), 3u);
    EXPECT_EQ(c.all_selected[0]["video_file"], Valor("/m/uno.mp4")) << "equal keys keep pool order";
    ASSERT_EQ(c.all_discards.tamano(), 1u);
    EXPECT_EQ(c.all_discards[0]["video_file"], Valor("/m/cuatro.mp4"));
    EXPECT_TRUE(tiene(salida, "  [Plan] Selected 3 clips — sorted chronologically by recording time"));
    // The order is listed once the cut is final, as timeline.xml holds it, not from the candidates.
    EXPECT_FALSE(tiene(salida, "  [TIMELINE ORDER]"));
}

// The bad profile sits between two good ones, and its error has to reach the caller with its type
// and text intact.
TEST_F(CorridaMedir, AFailingCandidateEndsTheRun) {
    cl::poner_fuente({[](const std::string& vf, double, double) -> Valor {
                          if (vf == "/m/malo.mp4") throw std::runtime_error("perfil roto");
                          return limpio();
                      },
                      nullptr});
    cl::Corrida c(fa, Valor::mapa(), style, "/tmp/no/edit_plan.json", {});
    c.min_dur = 2.0;
    c.motion_reject = c.mr_base = 50.0;
    const Valor toma = Valor::mapa({{"start_time", 0.0}, {"end_time", 4.0}, {"duration", 4.0}, {"_toma_entera", true}});
    for (const char* vf : {"/m/a.mp4", "/m/malo.mp4", "/m/b.mp4"}) {
        cl::estado().file_dur[vf] = 4.0;
        c.expanded_pool.emplace_back(vf, toma, Valor::mapa());
    }
    testing::internal::CaptureStdout();
    // EXPECT_THROW checks the type alone. The inner try compares the message and throws again so
    // that the macro still sees the exception; the macro absorbs it, which lets the captured
    // output be closed below.
    EXPECT_THROW(
        {
            try {
                cl::paso_puntuar(c);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "perfil roto");
                throw;
            }
        },
        std::runtime_error);
    const auto salida = testing::internal::GetCapturedStdout();
    EXPECT_EQ(salida.find("[TIMELINE ORDER]"), std::string::npos);
}

TEST_F(CorridaMedir, TheTimelineListing) {
    fa = Valor::mapa({{"/m/larga.mp4", Valor::mapa({{"camera_id", "CAMARA_ÑX1"}, {"recording_start_time", 1700.5},
                                                   {"time_source", "mtime"}})},
                      {"/m/b.mp4", Valor::mapa({{"camera_id", "B"}, {"recording_start_time", 1701.5},
                                               {"time_source", "exif"}})}});
    Valor sel = Valor::lista({clip("/m/larga.mp4", {{0, 4}}), clip("/m/b.mp4", {{0, 4}})});
    // The extra clips carry the list to 1000 entries, where the number outgrows its three-digit
    // padding. Their file has no entry in `fa`, so camera and source come out as "?" and the time
    // as 0.
    for (int i = 0; i < 998; ++i) sel.agregar(clip("/m/c.mp4", {{0, 4}}));
    const auto ls = cl::_lineas_orden(sel, fa);
    ASSERT_EQ(ls.size(), 1000u);
    // Times are rounded half to even: 1700.5 prints 1700 and 1701.5 prints 1702. A source of
    // `mtime` gets an extra mark. A short camera id is padded, while this long one is printed
    // whole and pushes the rest of the line along.
    EXPECT_EQ(ls[0], "    001  CAMARA_ÑX1  ts=1700  src=mtime [!mtime]  larga.mp4");
    EXPECT_EQ(ls[1], "    002  B         ts=1702  src=exif  b.mp4");
    EXPECT_EQ(ls[999], "    1000  ?         ts=0  src=?  c.mp4");
}

// Windows are pooled by file across clips. The starts 0, 3, 1 and 2 of `a.mp4` measure 1, 4, 2 and
// 3; sorted, the upper of the two middle values is 3.0, where a plain median would give 2.5. The
// photo, the speech and the file without a profile get no entry at all.
TEST_F(CorridaMedir, FileMotionIsTheUpperMedianOfItsWindows) {
    cl::poner_fuente({[](const std::string& vf, double a, double) {
                          if (vf == "/m/vacio.mp4") return Valor();
                          return limpio({{"motion_med", a + 1.0}});  // the window's start + 1
                      },
                      nullptr});
    const Valor sel = Valor::lista({clip("/m/a.mp4", {{0, 1}, {3, 4}}), clip("/m/a.mp4", {{1, 2}, {2, 3}}),
                                    clip("/m/b.mp4", {{6, 7}}), clip("/m/foto.jpg", {{0, 1}}, {{"is_photo", true}}),
                                    clip("/m/habla.mp4", {{0, 1}}, {{"is_speech", true}}),
                                    clip("/m/vacio.mp4", {{0, 1}})});
    const auto m = cl::_movimiento_por_archivo(sel);
    EXPECT_EQ(m, (cl::PorTexto<double>{{"/m/a.mp4", 3.0}, {"/m/b.mp4", 7.0}}));
}

TEST_F(CorridaMedir, ContextLimitsLoosenedWithinTheirCaps) {
    // One file per context, far apart (no pooling), one window each: (shake, brightness variation).
    struct Caso {
        const char* vf;
        std::int64_t ctx;
        // A negative `motion` means that the context gets no entry in `mov`.
        double shake, bright, motion;
        double temblor, luz;
    };
    // Each limit is the measured value held between a base and a cap: 12.0 and 25.0 for shake,
    // 45.0 and 67.5 for brightness. Shakes of 9.0, 18.4 and 31.0 give 12.0, 18.4 and 25.0.
    // Brightness also needs motion in the context: 80.0 gives 67.5 at motion 15.0 but stays at
    // 45.0 at motion 11.0.
    const std::vector<Caso> casos = {
        {"/m/a.mp4", 0, 9.0, 52.0, 15.0, 12.0, 52.0},     {"/m/b.mp4", 10, 18.4, 80.0, 15.0, 18.4, 67.5},
        {"/m/c.mp4", 20, 31.0, 30.0, 15.0, 25.0, 45.0},   {"/m/d.mp4", 30, 12.005, 80.0, 11.0, 12.005, 45.0},
        {"/m/e.mp4", 40, 2.0, 80.0, -1.0, 12.0, 45.0},  // no context motion: calm
    };
    std::map<std::int64_t, double> mov;
    Valor sel = Valor::lista();
    for (const auto& c : casos) {
        cl::estado().ctx_grupo[c.vf] = c.ctx;
        if (c.motion >= 0) mov[c.ctx] = c.motion;
        sel.agregar(clip(c.vf, {{0, 2}}));
    }
    // The list is captured by copy because a source stays installed until it is replaced or
    // `TearDown` runs, when the locals of this test are gone.
    cl::poner_fuente({[casos](const std::string& vf, double, double) {
                          for (const auto& c : casos)
                              if (vf == c.vf) return limpio({{"shake", c.shake}, {"bright_std", c.bright}});
                          return Valor();
                      },
                      nullptr});
    // The light line comes before the shake line, and each gives the range over the files whose
    // limit visibly rose: `a` and `b` for light, `b` and `c` for shake. For `d`, 12.005 would
    // print as 12.0, the same as the base.
    const auto [umbral, reportes] = cl::_umbrales_contexto(sel, mov);
    ASSERT_EQ(umbral.size(), casos.size());
    for (const auto& c : casos) {
        SCOPED_TRACE(c.vf);
        EXPECT_DOUBLE_EQ(umbral.at(c.ctx).at("level1_max_shake"), c.temblor);
        EXPECT_DOUBLE_EQ(umbral.at(c.ctx).at("level1_max_bright_std"), c.luz);
    }
    // 12.005 is used but not reported.
    EXPECT_EQ(reportes, (std::vector<std::string>{"  [Contexto] luz variable tolerada 45.0 → 52.0-67.5 en 2 de 5 archivos",
                                                  "  [Contexto] temblor tolerado 12.0 → 18.4-25.0 en 2 de 5 archivos"}));

    // Neighbours up to three ids apart pool their series; the percentile of [9, 31] is 9 (no interpolation).
    cl::estado().ctx_grupo["/m/c.mp4"] = 3;
    // With `c` moved next to `a`, the pooled value 9 falls under the 12.0 base, so the limit of
    // `c` drops from 25.0 to 12.0. `b`, seven ids away, stays out of the pool.
    const auto vecinos = cl::_umbrales_contexto(sel, mov).first;
    EXPECT_DOUBLE_EQ(vecinos.at(3).at("level1_max_shake"), 12.0);
    // Nothing measured: no entries, no lines.
    cl::poner_fuente({[](const std::string&, double, double) { return Valor(); }, nullptr});
    const auto nada = cl::_umbrales_contexto(sel, mov);
    EXPECT_TRUE(nada.first.empty());
    EXPECT_TRUE(nada.second.empty());
}

TEST_F(CorridaMedir, MeasuringStepRefillsTheTables) {
    cl::poner_fuente({[](const std::string&, double, double) { return limpio({{"shake", 18.4}}); }, nullptr});
    cl::Corrida c(fa, Valor::mapa(), style, "/tmp/no/edit_plan.json", {});
    c.all_selected = Valor::lista({clip("/m/no_existe.mp4", {{0, 2}})});
    cl::estado().ctx_grupo["/m/no_existe.mp4"] = 0;
    cl::estado().sin_gente = {"/m/no_existe.mp4"};  // no people to look for
    cl::estado().file_motion["/m/viejo.mp4"] = 1.0;
    testing::internal::CaptureStdout();
    cl::paso_medir(c);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cl::estado().file_motion, (cl::PorTexto<double>{{"/m/no_existe.mp4", 0.2}})) << "emptied, then filled";
    // 18.4 lies between the shake base of 12.0 and its cap of 25.0, so it is taken as measured.
    EXPECT_DOUBLE_EQ(cl::estado().ctx_umbral.at(0).at("level1_max_shake"), 18.4);
}

TEST_F(CorridaMedir, WarmUpReturnsBeforeAnyMeasuring) {
    cl::Opciones op;
    op.precalentar = true;
    cl::Corrida c(fa, Valor::mapa(), style, "/tmp/no/edit_plan.json", op);
    // This old entry is the proof that measuring did not run: the measuring step would have
    // emptied the table. The warm-up sets `resultado`, and the later steps in the range are then
    // skipped.
    cl::estado().file_motion["/m/viejo.mp4"] = 1.0;
    testing::internal::CaptureStdout();
    cl::correr_pasos(c, 6, 8);  // the warm-up and the measuring steps
    const auto salida = lineas(testing::internal::GetCapturedStdout());
    ASSERT_TRUE(c.resultado);
    EXPECT_TRUE(c.resultado->contiene("precalentado"));
    EXPECT_TRUE(tiene(salida, "  [Plan] Revisando la calidad de 0 plano(s)… (~1s por cada 4s de video)"));
    EXPECT_EQ(cl::estado().file_motion.size(), 1u) << "the previous build's table stays";
    EXPECT_TRUE(cl::estado().ctx_umbral.empty());
}

// Progress goes out at the fifth clip and at the last, 5/7 and 7/7. With three workers the clips
// may end in a different order, so the lines carry a count and no name.
TEST_F(CorridaMedir, TrimmingRunReportsEveryFifthClipAndTheWindowQuality) {
    // Seven clips; the fourth fails whole (nothing measurable), the others pass.
    cl::poner_fuente({[](const std::string& vf, double, double) { return vf == "/m/c4.mp4" ? Valor() : limpio(); },
                      [](const std::string&, const Valor&) { return 0.0; }});
    cl::Corrida c(fa, Valor::mapa(), style, "/tmp/no/edit_plan.json", {});
    c.min_dur = 2.0;
    c.transcription_ran = true;
    for (int i = 1; i <= 7; ++i) c.all_selected.agregar(clip("/m/c" + std::to_string(i) + ".mp4", {{0, 4}}));
    // Copies of a `Valor` map share their content. This one keeps the fourth clip at hand after
    // the step takes it out of the list, and shows the `_cae` mark set during the step.
    const Valor cuarto = c.all_selected[3];
    setenv("VION_WORKERS", "3", 1);
    testing::internal::CaptureStdout();
    cl::paso_recortar(c);
    const auto salida = lineas(testing::internal::GetCapturedStdout());
    std::vector<std::string> progreso;
    for (const auto& l : salida)
        if (l.rfind("    [Calidad] ", 0) == 0) progreso.push_back(l);
    EXPECT_EQ(progreso, (std::vector<std::string>{"    [Calidad] 5/7", "    [Calidad] 7/7"}));
    EXPECT_TRUE(tiene(salida, "  [Plan] Uniendo los pedazos de una misma toma…"));
    EXPECT_TRUE(tiene(salida, "  [Plan] Calidad de ventana: 1 segmento(s) fuera, 1 clip(s) vacíos "
                              "(no se pudo medir el tramo: 1)"));
    EXPECT_EQ(cuarto["_cae"], Valor(true));
    for (const auto& x : c.all_selected.elementos()) EXPECT_FALSE(x.mismo(cuarto)) << "the fallen clip left";
    ASSERT_EQ(c.q_discards.tamano(), 1u);
}

TEST_F(CorridaMedir, ShortPiecesAfterJoiningAndEmptiedClips) {
    cl::poner_fuente({[](const std::string&, double, double) { return limpio(); }, nullptr});
    cl::Corrida c(fa, Valor::mapa(), style, "/tmp/no/edit_plan.json", {});
    // Pieces under these 2.0 s are dropped after the joining. `corta` loses its one piece and
    // falls; `mixta` loses [0, 1] and its in and out points close on [2, 6]. A clip falls because
    // a piece was removed and none remained, not because its list is empty, so `vacia` stays.
    c.min_dur = 2.0;
    c.transcription_ran = true;
    const Valor normal = clip("/m/a.mp4", {{0, 4}});
    const Valor corta = clip("/m/b.jpg", {{0, 1}}, {{"is_photo", true}});           // its only piece goes
    Valor vacia = clip("/m/c.mp4", {{0, 4}}, {{"is_speech", true}});
    vacia.poner("segments", Valor::lista());                                         // nothing to remove: stays
    const Valor mixta = clip("/m/d.jpg", {{0, 1}, {2, 6}}, {{"is_photo", true}});   // keeps [2, 6]
    c.all_selected = Valor::lista({normal, corta, vacia, mixta});
    testing::internal::CaptureStdout();
    cl::paso_recortar(c);
    const auto salida = testing::internal::GetCapturedStdout();
    ASSERT_EQ(c.all_selected.tamano(), 3u);
    EXPECT_TRUE(c.all_selected[0].mismo(normal));
    EXPECT_TRUE(c.all_selected[1].mismo(vacia));
    EXPECT_TRUE(c.all_selected[2].mismo(mixta));
    EXPECT_EQ(mixta["in_point"], Valor(2.0));
    EXPECT_EQ(mixta["out_point"], Valor(6.0));
    EXPECT_EQ(mixta["estimated_duration"], Valor(4.0));
    // `q_discards` takes a clip that has lost all its pieces, while `all_discards` records each
    // short piece even when its clip goes on. Hence one fallen clip here but two `corto_tras_unir`
    // entries below.
    ASSERT_EQ(c.q_discards.tamano(), 1u);
    EXPECT_TRUE(c.q_discards[0].mismo(corta));
    std::vector<std::string> cortos;
    for (const auto& d : c.all_discards.elementos())
        if (d["reason"] == Valor("corto_tras_unir")) cortos.push_back(d["video_file"].como_texto());
    EXPECT_EQ(cortos, (std::vector<std::string>{"/m/b.jpg", "/m/d.jpg"}));
    EXPECT_EQ(salida.find("Calidad de ventana"), std::string::npos) << "no window discards, nothing reported";
}

TEST_F(CorridaMedir, WholeSpeechesWithoutTranscriptionAreNamed) {
    cl::poner_fuente({[](const std::string&, double, double) { return limpio(); }, nullptr});
    // The two runs differ in `transcription_ran` alone: the notice must appear in the first and be
    // missing in the second.
    for (const bool transcribio : {false, true}) {
        SCOPED_TRACE(transcribio ? "transcribed" : "no transcription");
        cl::Corrida c(fa, Valor::mapa(), style, "/tmp/no/edit_plan.json", {});
        c.min_dur = 2.0;
        c.transcription_ran = transcribio;
        Valor discurso = clip("/m/d.mp4", {{0, 30}}, {{"is_speech", true}});
        // Replaces the "full_clip" reason that `clip` writes, so that the segment counts as a
        // speech taken whole.
        discurso["segments"][0].poner("reason", "full_speech");
        c.all_selected = Valor::lista({discurso});
        testing::internal::CaptureStdout();
        cl::paso_recortar(c);
        const auto salida = lineas(testing::internal::GetCapturedStdout());
        EXPECT_EQ(tiene(salida, "  [AVISO] Sin transcripción: 1 clip(s) de ceremonia/discurso van ENTEROS, sin recorte. "
                                "Si en este material no hay discursos, activa 'Skip transcription'."),
                  !transcribio);
        EXPECT_EQ(c.all_selected.tamano(), 1u) << "a speech goes untrimmed";
    }
}

TEST_F(CorridaMedir, TheProbeAfterTrimmingWritesTheCandidates) {
    const std::string dir = vion::fixtures::carpeta_temporal("CorridaMedir.ProbeAfterTrimming");
    cl::Opciones op;
    // A probe folder ends the run at this step: the candidates are written, `resultado` is set and
    // no plan is saved, although the plan's path lies in the same folder.
    op.speech_probe = dir;
    cl::Corrida con(fa, Valor::mapa(), style, dir + "/edit_plan.json", op);
    testing::internal::CaptureStderr();  // the candidates' own line
    cl::paso_sonda(con);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(con.resultado);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "speech_candidates.json"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir) / "edit_plan.json"));
    // Without a probe the run goes on.
    cl::Corrida sin(fa, Valor::mapa(), style, dir + "/edit_plan.json", {});
    cl::paso_sonda(sin);
    EXPECT_FALSE(sin.resultado);
}

// `b` and `a` both count 2, and `b` goes first because it appears first; ties sorted by name would
// put `a` ahead. An empty list gives an empty text.
TEST(CutlistRecuento, MostFrequentFirstTiesInOrderOfAppearance) {
    EXPECT_EQ(cl::_recuento({"b", "a", "a", "c", "b", "d"}), "b: 2, a: 2, c: 1, d: 1");
    EXPECT_EQ(cl::_recuento({}), "");
}

}  // namespace
