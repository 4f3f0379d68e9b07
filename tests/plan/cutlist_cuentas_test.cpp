// The useful parts of a failing shot, what the cut left out and the summing of every good second, over window
// profiles stored for a generated clip.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "plan/cutlist.h"
#include "plan/cutlist_perfiles.h"
#include "plan/rechazos.h"

namespace cl = vion::cutlist;
using vion::herramientas::Valor;
using vion::pruebas::borroso;
using vion::pruebas::limpio;
using vion::pruebas::movido;
using vion::pruebas::Perfiles;
using V = std::vector<cl::Ventana>;

namespace {

using Cuentas = vion::pruebas::EstadoLimpio;
using vion::pruebas::seg;

// The measure expected from movido(): a value of 30 against a limit of 12, where "mayor" means the
// fault lies in going over. It is compared whole with the exceso of a part and of its discard
// record, so the two must carry the same four keys.
Valor temblor() { return Valor::mapa({{"medida", "temblor"}, {"valor", 30.0}, {"limite", 12.0}, {"sentido", "mayor"}}); }

// Reads both edges as doubles and keeps the list's order, so a comparison with it checks the
// sequence of the pieces as well as their limits.
std::vector<std::pair<double, double>> bordes(const Valor& lista) {
    std::vector<std::pair<double, double>> out;
    for (const auto& x : lista.elementos()) out.emplace_back(x["start"].como_real(), x["end"].como_real());
    return out;
}

}  // namespace

// Windows are compared exactly, so the expected edges must be the very numbers passed in. In the
// first row the cuts 2-5 and 4-8 overlap and no piece may appear between them, which leaves 0-2
// and 8-10. The two rows for 3-3 show that an empty window survives without cuts but is dropped
// once there is a cut, even one that lies elsewhere.
TEST(CutlistRestar, Cases) {
    struct Caso {
        double a, b;
        V cortes, esperado;
    } casos[] = {
        {0, 10, {{2, 5}, {4, 8}}, {{0, 2}, {8, 10}}},
        {0, 10, {{10, 12}}, {{0, 10}}},           // touching removes nothing
        {0, 10, {{5, 5}}, {{0, 5}, {5, 10}}},     // a zero-length cut splits
        {0, 10, {{-1, 11}}, {}},
        {3, 3, {}, {{3, 3}}},                     // no cuts: as passed, no length test
        {3, 3, {{7, 8}}, {}},
        {0, 10, {{0.0000005, 10}}, {}},           // the left piece is too short to keep
        {0, 10, {{6, 7}, {1, 2}}, {{0, 1}, {2, 6}, {7, 10}}},  // unsorted cuts
    };
    for (const auto& c : casos) EXPECT_EQ(cl::_restar(c.a, c.b, c.cortes), c.esperado) << c.a << " " << c.b;
}

// The number of slices is the length in seconds rounded to a whole number, with halves going to
// the even one and a minimum of one: 2.5 gives 2, 3.5 gives 4, 3.4 gives 3 and 0.4 gives 1. The
// slices share the length equally, so 3.4 s makes three of about 1.133 s.
TEST_F(Cuentas, SlicesAreEqualAndCoverTheSegment) {
    std::vector<std::pair<double, double>> pedidas;
    // This source answers from memory and notes the windows asked for. It captures pedidas by
    // reference, so it must not be called once this test has ended.
    cl::poner_fuente({[&](const std::string&, double a, double b) {
                          pedidas.emplace_back(a, b);
                          return limpio();
                      },
                      nullptr});
    struct Caso {
        double largo;
        std::size_t n;
    } casos[] = {{0.4, 1}, {2.5, 2}, {3.5, 4}, {3.4, 3}};
    for (const auto& c : casos) {
        pedidas.clear();
        // The minimum of 0.1 s lies below the shortest case, so the 0.4 s segment counts as a good
        // part instead of being set aside as too short.
        const auto p = cl::_partes_utiles("x.mp4", seg(10, 10 + c.largo), 0.1);
        ASSERT_EQ(pedidas.size(), c.n) << c.largo;
        // The outer edges must be those of the segment, without drift from adding up slice
        // lengths, while the inner width is a division and gets a small tolerance.
        EXPECT_DOUBLE_EQ(pedidas.front().first, 10.0);
        EXPECT_DOUBLE_EQ(pedidas.back().second, 10 + c.largo);
        EXPECT_NEAR(pedidas[0].second - pedidas[0].first, c.largo / c.n, 1e-12);
        // Every slice passes, so they join into a single window, whose edges come out rounded to
        // three decimals.
        EXPECT_EQ(p.buenos, (V{{10.0, vion::herramientas::redondear(10 + c.largo, 3)}}));
        EXPECT_TRUE(p.resto.empty());
    }
}

TEST_F(Cuentas, UsefulPartsOfAFailingSegment) {
    // Profiles are stored by window, so the edges written here have to match the slices that
    // _partes_utiles will ask for: one-second steps for whole lengths, 0.875 s for the 3.5 s
    // segment. Changing a segment's length changes its slices and calls for new stored windows.
    Perfiles pf("CutlistPartes");
    // [10, 20]: the last two slices shake.
    pf.rebanadas(10, 18, 1, limpio()).rebanadas(18, 20, 1, movido());
    // [30, 38]: good, good, X, Y, X, good (1 s: too short), an unmeasurable slice, good.
    pf.rebanadas(30, 32, 1, limpio()).poner(32, 33, movido()).poner(33, 34, borroso()).poner(34, 35, movido());
    // The empty map stands for a window without measurements. It separates two good slices that
    // last 1 s each, so neither can reach the 1.5 s minimum by joining the other.
    pf.poner(35, 36, limpio()).poner(36, 37, Valor::mapa()).poner(37, 38, limpio());
    // [50, 53.5]: four slices of 0.875 s, the first blurred; the good run is 2.625 s.
    pf.poner(50, 50.875, borroso()).rebanadas(50.875, 53.5, 0.875, limpio());
    // The stored windows have to be loaded before the first query, which is why the profiles of
    // all the segments are set up together.
    pf.cargar();

    auto p = cl::_partes_utiles(pf.clip, seg(10, 20), 1.5);
    EXPECT_EQ(p.buenos, (V{{10, 18}}));
    ASSERT_EQ(p.resto.size(), 1u);
    EXPECT_EQ(p.resto[0].start, 18);
    EXPECT_EQ(p.resto[0].end, 20);
    EXPECT_EQ(p.resto[0].motivo, "cámara en movimiento");
    EXPECT_EQ(p.resto[0].exceso, temblor());

    // The parts come out in time order. Failing slices in a row merge even when their reasons
    // differ, giving 32-35, but a good run that is too short and an unmeasured slice stay as parts
    // of their own: 35-36, 36-37 and 37-38.
    p = cl::_partes_utiles(pf.clip, seg(30, 38), 1.5);
    EXPECT_EQ(p.buenos, (V{{30, 32}}));
    ASSERT_EQ(p.resto.size(), 4u);
    EXPECT_EQ(std::make_pair(p.resto[0].start, p.resto[0].end), std::make_pair(32.0, 35.0));
    EXPECT_EQ(p.resto[0].motivo, "cámara en movimiento");  // X, Y, X: one part with the first reason
    EXPECT_EQ(p.resto[1].motivo, "muy corto");
    // A run rejected for its length broke no quality limit, so there is no measure to report.
    EXPECT_TRUE(p.resto[1].exceso.es_nulo());
    EXPECT_EQ(p.resto[2].motivo, vion::rechazos::NO_MEDIDO);
    EXPECT_TRUE(p.resto[2].exceso.es_nulo());
    EXPECT_EQ(p.resto[3].motivo, "muy corto");

    // Turns the leftover parts into discard records, one for one and in the same order. The scene
    // index, section and score are passed in because a part holds just its edges and its reason.
    const Valor d = cl::_descartes_de_partes(pf.clip, p.resto, 4, "baile", 61.5);
    ASSERT_EQ(d.tamano(), 4u);
    // The order of the keys is part of what is checked, not only their presence, so a new key or a
    // change in the order of writing breaks this test.
    EXPECT_EQ(d[0].claves(), (std::vector<std::string>{"video_file", "scene_index", "section", "score", "start", "end",
                                                        "duration", "reason", "detail", "exceso"}));
    EXPECT_EQ(d[0]["reason"], Valor("ventana_mala"));
    EXPECT_EQ(d[0]["detail"], Valor("cámara en movimiento"));
    EXPECT_EQ(d[0]["exceso"], temblor());
    EXPECT_EQ(d[0]["duration"], Valor(3.0));
    // A part that is merely too short takes another form: quality replaces detail and exceso, and
    // the reason is quality_or_motion. Code that reads these records has to look at reason before
    // it looks for a measure.
    EXPECT_EQ(d[1].claves(), (std::vector<std::string>{"video_file", "scene_index", "section", "score", "start", "end",
                                                        "duration", "reason", "quality"}));
    EXPECT_EQ(d[1]["reason"], Valor("quality_or_motion"));
    EXPECT_EQ(d[1]["quality"], Valor("too_short"));
    EXPECT_TRUE(d[2]["exceso"].es_nulo());

    // A passing run whose rounded length equals the minimum stays.
    p = cl::_partes_utiles(pf.clip, seg(50, 53.5), 2.625);
    // The run is 53.5 - 50.875 = 2.625 s, the same as the minimum passed, so the comparison must
    // let equality through. The blurred first slice is the one part left over.
    EXPECT_EQ(p.buenos, (V{{50.875, 53.5}}));
    EXPECT_EQ(p.resto.size(), 1u);

    // Every slice failing: no good part, the whole segment with the first slice's reason.
    p = cl::_partes_utiles(pf.clip, seg(18, 20), 1.5);
    EXPECT_TRUE(p.buenos.empty());
    ASSERT_EQ(p.resto.size(), 1u);
    EXPECT_EQ(std::make_pair(p.resto[0].start, p.resto[0].end), std::make_pair(18.0, 20.0));

    // A segment without its end is an error of the caller and must surface as an exception, not as
    // an empty result.
    EXPECT_THROW(cl::_partes_utiles(pf.clip, Valor::mapa({{"start", 1.0}}), 1.5), std::out_of_range);
}

TEST_F(Cuentas, PiecesLeftShortAfterJoining) {
    Valor c = Valor::mapa({{"video_file", "a.mp4"}, {"scene_index", 2}, {"scene_type", "brindis"},
                           {"segments", Valor::lista({seg(0, 1.0), seg(3, 5.5), seg(7, 8.4)})}});
    const Valor d = cl::_cortos_tras_unir(c, 1.5);
    EXPECT_EQ(bordes(c["segments"]), (std::vector<std::pair<double, double>>{{3, 5.5}}));
    ASSERT_EQ(d.tamano(), 2u);
    EXPECT_EQ(d[0].claves(), (std::vector<std::string>{"video_file", "scene_index", "section", "reason", "start", "end",
                                                        "duration", "falla"}));
    EXPECT_EQ(d[1]["section"], Valor("brindis"));
    EXPECT_EQ(d[1]["duration"], Valor(1.4));
    // The reason for the removal is kept as a measure of the same shape as the one for shake, with
    // "menor" because here the fault is falling below the limit.
    EXPECT_EQ(d[1]["falla"],
              Valor::mapa({{"medida", "duracion"}, {"valor", 1.4}, {"limite", 1.5}, {"sentido", "menor"}}));
    // All long enough (one exactly at the minimum), and a clip without the key.
    Valor e = Valor::mapa({{"video_file", "a.mp4"}, {"segments", Valor::lista({seg(0, 1.5)})}});
    EXPECT_TRUE(cl::_cortos_tras_unir(e, 1.5).vacio());
    EXPECT_EQ(e["segments"].tamano(), 1u);
    Valor sin = Valor::mapa({{"video_file", "a.mp4"}});
    EXPECT_TRUE(cl::_cortos_tras_unir(sin, 1.5).vacio());
    // A clip that came without segments has a list there afterwards, so later steps can walk it
    // without a separate check.
    EXPECT_TRUE(sin["segments"].es_lista());
}

TEST_F(Cuentas, WhatTheCutLeftOut) {
    auto escena = [](double a, double b) {
        return Valor::mapa({{"scene_index", 3}, {"start_time", a}, {"end_time", b}, {"scene_type", "ceremonia"},
                            {"quality", "soft"}});
    };
    auto entrada = [](Valor escenas) { return Valor::mapa({{"type", "video"}, {"scenes", escenas}}); };
    // The entries after c.mp4 must yield no record, each for its own reason: a photo, a file named
    // in the last argument of the call, a scene without times and a value that is not a map. The
    // scene of c.mp4 has times but no index, type or quality, which brings out the default values.
    const Valor fa = Valor::mapa({
        {"a.mp4", entrada(Valor::lista({escena(0, 20)}))},
        {"b.mp4", entrada(Valor::lista({escena(5, 15)}))},
        {"c.mp4", entrada(Valor::lista({Valor::mapa({{"start_time", 0}, {"end_time", 10}})}))},
        {"foto.jpg", Valor::mapa({{"type", "photo"}, {"scenes", Valor::lista({escena(0, 5)})}})},
        {"sin.mp4", entrada(Valor::lista({escena(0, 5)}))},
        {"vacio.mp4", entrada(Valor::lista({Valor::mapa()}))},
        {"raro", 5},
    });
    auto clip = [](const char* vf) { return Valor::mapa({{"video_file", vf}}); };
    Valor c_sep = seg(0, 3);
    // Marks the end of 0-3 as a side that was moved on purpose, which gives the gap 3-3.6 its own
    // reason instead of the general one.
    c_sep.poner("separado", Valor::lista({"end"}));
    Valor b_resc = seg(8, 12);
    b_resc.poner("rescatado", true);
    const std::vector<cl::Fila> filas = {
        {clip("a.mp4"), seg(2, 6)}, {clip("a.mp4"), seg(10, 12)}, {clip("b.mp4"), b_resc},
        {clip("c.mp4"), c_sep},     {clip("c.mp4"), seg(3.6, 5)}, {clip("c.mp4"), seg(5.4, 8)},
        {clip("c.mp4"), seg(8.5, 10)},
    };
    Valor a_desc = Valor::mapa({{"video_file", "a.mp4"}, {"start", 12.0}, {"end", 14.3}, {"reason", "ventana_mala"}});
    // The keys are deliberately out of the usual order and there is no duration, so the pieces cut
    // from this record show whether its layout survives.
    Valor b_desc = Valor::mapa({{"video_file", "b.mp4"}, {"reason", "ventana_mala"}, {"start", 5}, {"end", 15},
                                {"detail", "x"}});
    Valor sin_bordes = Valor::mapa({{"video_file", "b.mp4"}, {"reason", "otro"}});
    Valor all = Valor::lista({a_desc, b_desc, Valor::mapa({{"video_file", "b.mp4"}, {"start", 8.5}, {"end", 11}}),
                              Valor::mapa({{"video_file", "b.mp4"}, {"start", 9}, {"end", 9}, {"duration", 0}}),
                              sin_bordes});
    // A second handle to the same list. If the function built a new list and assigned it, this one
    // would still point to the old one and the check after the call would fail.
    const Valor otro_holder = all;
    cl::_fuera_de_tramo(fa, filas, all, Valor::lista({clip("sin.mp4")}));

    EXPECT_TRUE(otro_holder.mismo(all));
    ASSERT_EQ(all.tamano(), 9u);
    EXPECT_TRUE(all[0].mismo(a_desc));  // a file without rescues: not copied, not rounded
    // The rescued [8, 12] splits [5, 15]: every key kept in place, duration appended; [8.5, 11] and [9, 9] go.
    for (int i : {1, 2}) {
        EXPECT_EQ(all[i].claves(), (std::vector<std::string>{"video_file", "reason", "start", "end", "detail",
                                                              "duration"}));
        EXPECT_EQ(all[i]["duration"], Valor(3.0));
        // The pieces must be new maps. Editing the original in place would change it for whoever
        // else holds it.
        EXPECT_FALSE(all[i].mismo(b_desc));
    }
    EXPECT_EQ(bordes(Valor::lista({all[1], all[2]})), (std::vector<std::pair<double, double>>{{5, 8}, {12, 15}}));
    // A record without edges cannot be compared with the rescued stretch, so it stays as it was
    // although its file has a rescue.
    EXPECT_TRUE(all[3].mismo(sin_bordes));
    // The gap records, in the analysis' order.
    struct Hueco {
        const char* vf;
        double a, b;
        const char* reason;
    } huecos[] = {{"a.mp4", 0, 2, "fuera_de_tramo"},   {"a.mp4", 6, 10, "fuera_de_tramo"},
                  {"a.mp4", 14.3, 20, "fuera_de_tramo"}, {"c.mp4", 3, 3.6, "separado_del_plano"},
                  {"c.mp4", 8, 8.5, "fuera_de_tramo"}};  // [5, 5.4] is under 0.5 s
    // The first four places hold the surviving discards, so the gaps start at index 4. A gap is
    // what neither a segment nor a discard covers: in a.mp4 the segments 2-6 and 10-12 and the
    // discard 12-14.3 leave 0-2, 6-10 and 14.3-20. The gap 8-8.5 lasts exactly 0.5 s and is kept.
    for (int i = 0; i < 5; ++i) {
        const Valor& r = all[4 + i];
        const auto& h = huecos[i];
        EXPECT_EQ(r["video_file"], Valor(h.vf)) << i;
        EXPECT_EQ(r["reason"], Valor(h.reason)) << i;
        EXPECT_EQ(r["start"], Valor(h.a)) << i;
        EXPECT_EQ(r["end"], Valor(h.b)) << i;
    }
    EXPECT_EQ(all[6], Valor::mapa({{"video_file", "a.mp4"}, {"scene_index", 3}, {"section", "ceremonia"},
                                   {"reason", "fuera_de_tramo"}, {"start", 14.3}, {"end", 20.0}, {"duration", 5.7},
                                   {"quality", "soft"}}));
    EXPECT_EQ(all[7]["scene_index"], Valor(0));
    EXPECT_EQ(all[7]["section"], Valor(""));
    EXPECT_EQ(all[7]["quality"], Valor("good"));
    EXPECT_EQ(all[7].claves(), all[6].claves());

    // A caller's error reaches the caller.
    Valor vacia = Valor::lista();
    // The clip of this row has no video_file, so its segment cannot be matched to a file.
    EXPECT_THROW(cl::_fuera_de_tramo(fa, {{Valor::mapa(), seg(0, 1)}}, vacia, Valor::lista()), std::out_of_range);
}

// Whatever the scene has left uncovered is judged again: the good parts are added to a clip of the
// same file and the bad ones become discards. Here 0-2, 4-12 and 15-17 are free, and just 10-12 is
// good and long enough.
TEST_F(Cuentas, EveryGoodSecondOfAFileInTheCut) {
    Perfiles pf("CutlistSumar");
    // Scene [0, 20] of the clip: covered 2-4 (a clip), 12-15 (a discard) and 17-20 (a clip that fell out).
    pf.rebanadas(0, 2, 1, borroso()).rebanadas(4, 10, 1, movido()).rebanadas(10, 12, 1, limpio());
    // The window 10-12 is stored a second time as a whole, with a shake of its own, so that the
    // ratios of the new segment can be told apart from those of its one-second slices.
    pf.rebanadas(15, 17, 1, movido()).poner(10, 12, limpio({{"shake", 3.0}}));
    pf.cargar();
    auto& e = cl::estado();
    e.habla = {"habla.mp4"};

    // Carries marks that belong to this piece alone, such as momento and pieza, next to cam, which
    // holds for the whole clip. The new segment must take over cam and leave the marks behind.
    Valor primero = Valor::mapa({{"start", 2}, {"end", 4}, {"momento", true}, {"rescatado", true}, {"pieza", 1},
                                 {"entera", true}, {"cam", "B"}, {"reason", "highlight"}});
    // The value 99 in both points matches no edge in the test, so it reveals whether the function
    // rewrote a clip.
    auto clip = [](const std::string& vf, double ss, Valor segs) {
        return Valor::mapa({{"video_file", vf}, {"scene_start", ss}, {"score", 70}, {"segments", segs},
                            {"in_point", 99}, {"out_point", 99}});
    };
    Valor a = clip(pf.clip, 10, Valor::lista({primero}));
    Valor b = clip(pf.clip, -10, Valor::lista({seg(40, 42)}));  // as near the scene as a: the first wins
    // Its scene_start of 0 is nearer to the scene than the 10 of a, so it would be the natural
    // receiver if _cae did not rule it out.
    Valor cae = clip(pf.clip, 0, Valor::lista({seg(17, 20)}));
    cae.poner("_cae", true);
    Valor drone_seg = seg(1, 3);
    drone_seg.poner("drone", true);
    Valor habla = clip("habla.mp4", 0, Valor::lista({seg(1, 3)}));
    Valor dron = clip("dron.mp4", 0, Valor::lista({drone_seg}));
    Valor foto = clip("foto.mp4", 0, Valor::lista({seg(1, 3)}));
    foto.poner("is_photo", true);
    Valor clips = Valor::lista({a, b, cae, habla, dron, foto});
    auto escenas = [] {
        return Valor::mapa({{"scenes", Valor::lista({Valor::mapa({{"scene_index", 5}, {"start_time", 0},
                                                                  {"end_time", 20}, {"scene_type", "baile"}})})}});
    };
    const Valor fa = Valor::mapa({{pf.clip, escenas()}, {"habla.mp4", escenas()}, {"dron.mp4", escenas()},
                                  {"foto.mp4", escenas()}});
    Valor all = Valor::lista({Valor::mapa({{"video_file", pf.clip}, {"start", 12}, {"end", 15}})});

    cl::_sumar_lo_bueno(clips, all, fa, 1.5);

    ASSERT_EQ(a["segments"].tamano(), 2u);
    EXPECT_TRUE(a["segments"][0].mismo(primero));
    const Valor& nuevo = a["segments"][1];
    EXPECT_EQ(nuevo.claves(), (std::vector<std::string>{"start", "end", "cam", "reason", "r_ventana"}));
    EXPECT_EQ(nuevo["start"], Valor(10.0));
    EXPECT_EQ(nuevo["end"], Valor(12.0));
    EXPECT_EQ(nuevo["reason"], Valor("parte útil"));
    const Valor raz = cl::_razones(limpio({{"shake", 3.0}}), pf.clip);  // the part's own window
    EXPECT_EQ(nuevo["r_ventana"], Valor::mapa({{"mov", raz["mov"]}, {"foc", raz["foc"]}, {"luz", raz["luz"]}}));
    EXPECT_EQ(a["in_point"], Valor(2));
    EXPECT_EQ(a["out_point"], Valor(12.0));
    // The duration is the span from the first start to the last end, 12 - 2 = 10, not the 4 s that
    // the two segments add up to.
    EXPECT_EQ(a["estimated_duration"], Valor(10.0));
    EXPECT_EQ(b["segments"].tamano(), 1u);  // receives nothing, still rewritten
    EXPECT_EQ(b["in_point"], Valor(40));
    EXPECT_EQ(cae["segments"].tamano(), 1u);  // covers, never receives, never rewritten
    EXPECT_EQ(cae["in_point"], Valor(99));
    for (const Valor* c : {&habla, &dron, &foto}) {
        EXPECT_EQ((*c)["segments"].tamano(), 1u);
        EXPECT_EQ((*c)["in_point"], Valor(99));
    }
    // The bad stretches in judging order, scored by the receiving clip; the piece [15, 17] between the discard
    // and the clip that fell out is judged too.
    ASSERT_EQ(all.tamano(), 4u);
    // New discards are appended after the one already there. The size of 4 also shows that the
    // speech, drone and photo files add none, although their scenes have uncovered time too.
    EXPECT_EQ(bordes(all), (std::vector<std::pair<double, double>>{{12, 15}, {0, 2}, {4, 10}, {15, 17}}));
    EXPECT_EQ(all[1]["detail"], Valor("desenfocado"));
    EXPECT_EQ(all[2]["detail"], Valor("cámara en movimiento"));
    EXPECT_EQ(all[2]["scene_index"], Valor(5));
    EXPECT_EQ(all[2]["section"], Valor("baile"));
    EXPECT_EQ(all[2]["score"], Valor(70));
}
