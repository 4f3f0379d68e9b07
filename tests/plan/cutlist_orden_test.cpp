// Plan order and review controls: the chronological key and its sorts, frame snapping, the duration control, the
// fragments cap, the clip reason and the coverage report.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/shotsense.h"
#include "analysis/trimming.h"
#include "core/ajustes.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"

namespace cl = vion::cutlist;
namespace fs = std::filesystem;
namespace fixtures = vion::fixtures;
namespace herramientas = vion::herramientas;
using herramientas::json_leer;
using herramientas::json_texto;
using herramientas::Valor;

namespace {

// The camera key is added only when given, so a clip without one really lacks the key and the
// sorts are tried on that form too.
Valor clip(const std::string& vf, double in, std::optional<std::string> cam = std::nullopt) {
    Valor c = Valor::mapa({{"video_file", vf}, {"in_point", in}});
    if (cam) c.poner("camera_id", *cam);
    return c;
}

// Names each clip by file and in point, cut to whole seconds, so two clips of the same file can be
// told apart in an expected order.
std::vector<std::string> archivos_de(const Valor& clips) {
    std::vector<std::string> r;
    for (const Valor& c : clips.elementos())
        r.push_back(c["video_file"].como_texto() + "@" + std::to_string(static_cast<int>(c["in_point"].como_real())));
    return r;
}

// A row pairs a clip with one of its segments. Extra keys go on the segment, not on the clip,
// which matters below where a score or an exemption may sit on either.
cl::Fila fila(const Valor& c, double a, double b, std::initializer_list<std::pair<std::string, Valor>> mas = {}) {
    Valor s = Valor::mapa({{"start", a}, {"end", b}});
    for (const auto& [k, v] : mas) s.poner(k, v);
    return {c, s};
}

}  // namespace

// The number is the last run of digits in the file name without its folders and extension:
// CAM1_003.mp4 gives 3, not 1, and the 4 of mp4 or a folder called 2024 does not count. Both path
// separators are understood, leading zeros go, digits of other scripts count, and a name without
// digits gives 0.
TEST(Orden, SequenceNumbers) {
    struct Caso {
        const char* ruta;
        const char* esperado;
    } casos[] = {
        {"CAM1_003.mp4", "3"},
        {"C0012.MP4", "12"},
        {"1902-0002.mp4", "2"},
        {"clip.mp4", "0"},
        {"cam/2024/clip.mp4", "0"},
        {"cam\\2024\\clip.mp4", "0"},
        {"a12.b.mp4", "12"},
        {"take2.mp4", "2"},
        {"/d/20240501123059123456789012.mov", "20240501123059123456789012"},
        {"clip_\u0660\u0661\u0662.mp4", "12"},
        {"clip_0000.mp4", "0"},
    };
    for (const auto& c : casos) EXPECT_EQ(cl::_clip_seq_num(c.ruta).texto(), c.esperado) << c.ruta;
    // The order is by value, not by text, where "010" would come before "002" only by chance of
    // padding. The next pair has too many digits for a 64-bit integer, so the number must not be
    // squeezed into one.
    EXPECT_LT(cl::_clip_seq_num("A002.mp4"), cl::_clip_seq_num("A010.mp4"));
    EXPECT_LT(cl::_clip_seq_num("x999999999999999999999999.mp4"), cl::_clip_seq_num("x1000000000000000000000000.mp4"));
}

TEST(Orden, ChronologicalSort) {
    // The set pits the keys against each other: session 1 holds an earlier time than one in
    // session 0, a file date and a fallback sync carry very low times that must not win, and one
    // trusted clock starts at 0, which is a real time and not a missing one.
    const Valor fa = json_leer(R"({
        "s1_temprano.mp4": {"session_index": 1, "recording_start_time": 1000, "time_source": "exif"},
        "s0_tarde.mp4": {"session_index": 0, "recording_start_time": 5000, "time_source": "exif"},
        "s0_mtime.mp4": {"session_index": 0, "recording_start_time": 10, "time_source": "mtime"},
        "s0_secuencia.mp4": {"session_index": 0, "recording_start_time": 20, "time_source": "exif",
                             "sync_method": "sequence_fallback"},
        "s0_cero.mp4": {"session_index": 0.0, "recording_start_time": 0, "time_source": "exif"},
        "foto_0001.jpg": {"type": "photo", "recording_start_time": 1}
    })");
    Valor clips = Valor::lista({clip("s1_temprano.mp4", 0), clip("s0_mtime.mp4", 0), clip("s0_secuencia.mp4", 0),
                                clip("s0_tarde.mp4", 3), clip("foto_0001.jpg", 0), clip("s0_cero.mp4", 7)});
    // Session comes first, so the clip at 1000 in session 1 ends last. Within session 0 the
    // trusted clocks lead by recording time plus in point, 0 + 7 before 5000 + 3, and the clips
    // without a trusted clock follow whatever times they carry.
    cl::_ordenar_clips(clips, fa);
    EXPECT_EQ(archivos_de(clips),
              (std::vector<std::string>{"s0_cero.mp4@7", "s0_tarde.mp4@3", "s0_mtime.mp4@0", "s0_secuencia.mp4@0",
                                        "foto_0001.jpg@0", "s1_temprano.mp4@0"}));
    const auto k = cl::_timeline_sort_key(clip("s0_cero.mp4", 7), fa);
    // Class 0 is the one trusted clocks get. The clock value adds the in point to the start of the
    // recording, 0 + 7 = 7, and a clip without an in point counts as starting at 0.
    EXPECT_EQ(k.clase, 0);
    EXPECT_DOUBLE_EQ(k.reloj, 7.0);
    EXPECT_EQ(cl::_timeline_sort_key(Valor::mapa({{"video_file", "s0_cero.mp4"}}), fa).reloj, 0.0);

    // Sequence keys: file number, then camera number, then in point; the camera is read from the clip.
    Valor seq = Valor::lista({clip("b/CAM1_004.mp4", 0, "cam_1"), clip("b/CAM1_003.mp4", 5, "cam_2"),
                              clip("a/CAM1_003.mp4", 5, "cam_1"), clip("a/CAM1_003.mp4", 1, "cam_1"),
                              clip("A010.mp4", 0), clip("A002.mp4", 0, "cam_9"), clip("clip.mp4", 9)});
    // With an empty analysis no file has a clock, so the sequence keys decide alone. The four
    // clips numbered 3 and 4 show the levels: at number 3, cam_1 comes before cam_2 although both
    // names say CAM1, and within cam_1 second 1 comes before second 5.
    cl::_ordenar_clips(seq, Valor::mapa());
    EXPECT_EQ(archivos_de(seq),
              (std::vector<std::string>{"clip.mp4@9", "A002.mp4@0", "a/CAM1_003.mp4@1", "a/CAM1_003.mp4@5",
                                        "b/CAM1_003.mp4@5", "b/CAM1_004.mp4@0", "A010.mp4@0"}));

    // Rows: an untrusted clip's segments keep their order; a trusted one's follow their starts.
    const Valor fiable = clip("s0_tarde.mp4", 0), sin_reloj = clip("CAM1_003.mp4", 0);
    // Both clips have their rows given in falling order of start, so the result shows which clip
    // was sorted and which was left alone.
    std::vector<cl::Fila> filas = {fila(sin_reloj, 50, 60), fila(sin_reloj, 10, 20), fila(fiable, 40, 45),
                                   fila(fiable, 20, 25)};
    cl::_ordenar_filas(filas, fa);
    std::vector<double> inicios;
    for (const auto& f : filas) inicios.push_back(f.second["start"].como_real());
    // The trusted clip moves to the front with its starts in order, 20 then 40. The other keeps 50
    // before 10, the order in which its rows came.
    EXPECT_EQ(inicios, (std::vector<double>{20, 40, 50, 10}));
}

// A cut is placed on whole frames and given back in seconds with three decimals. For 10.02 s at
// 23.976 fps the start is frame 240, or 10.01 s; the length of 10 s is 239.76 frames, taken as
// 240, so the end is frame 480, or 20.02 s. The start may thus land slightly before the one asked
// for.
TEST(Orden, FrameSnapping) {
    struct Caso {
        double inicio, fin, largo, fps, a, b;
    } casos[] = {
        {10.02, 30.0, 10, 23.976, 10.01, 20.02},   // n = 240, k = 240
        {20.02, 30.0, 10, 29.97, 19.987, 29.997},  // k = 600 would end past the end: 599
        {4.05, 14.1, 10, 29.97, 4.037, 14.047},
        {0, 30, 10, 0, 0.0, 10.0},
        {0.01, 5, 0.001, 25, 0.0, 0.04},  // at least one frame
    };
    for (const auto& c : casos) {
        // A frame rate of 0 means it is unknown, and the span comes back unsnapped. The last case
        // asks for 0.001 s, which is no frame at all at 25 fps, and gets one frame, 0.04 s.
        const auto [a, b] = cl::_en_cuadros(c.inicio, c.fin, c.largo, c.fps);
        EXPECT_DOUBLE_EQ(a, c.a) << c.inicio << " " << c.fps;
        EXPECT_DOUBLE_EQ(b, c.b) << c.inicio << " " << c.fps;
    }
}

TEST(Orden, DurationControl) {
    const Valor fa = json_leer(R"({"f24.mp4": {"metadata": {"fps": 23.976}}, "f30.mp4": {"metadata": {"fps": 29.97}},
                                   "f25.mp4": {"metadata": {"fps": 25}}, "sin.mp4": {"metadata": {}}})");
    // A chooser that puts its window at the motion peak (no curves).
    auto pico = [](double t) {
        // The returned function ignores the file and the range it is asked about and reports a
        // peak at t. With a peak at 15.02 and a cap of 10 s the window starts at 10.02, while a
        // centred one would start near 15.
        return [t](const std::string&, double, double) { return Valor::mapa({{"motion_peak_t", t}}); };
    };
    // A profile that cannot be read must not stop the plan: the error is absorbed and the window
    // is centred. For 4.0 to 14.1 with a cap of 10 that means a start at 4.05, then snapped to
    // 4.037.
    const cl::FuncionPerfil falla = [](const std::string&, double, double) -> Valor {
        throw std::runtime_error("sin perfil");
    };
    // The 25 fps clip carries a scene index, type and score because a discard entry copies them
    // from the clip; the scene type shows up there as the section.
    const Valor c24 = clip("f24.mp4", 0), c30 = clip("f30.mp4", 0), c25 = Valor::mapa({{"video_file", "f25.mp4"},
                                                                                          {"scene_index", 4},
                                                                                          {"scene_type", "dance"},
                                                                                          {"score", 61}});
    struct Caso {
        const char* que;
        cl::Fila fila;
        // Either control may be absent, and nullopt switches it off. When both are set the cap
        // acts first and the minimum judges what is left: 12 s cut to 3 s then fails a minimum of
        // 4 s.
        std::optional<double> minimo, tope;
        cl::FuncionPerfil perfil;
        // Compared as JSON text, so key order and number form count too. A trimmed segment notes
        // the cap in recortado_a, and a discard keeps r_ventana when it is 0.3 but leaves it out
        // when it is 0.
        std::string esperado;  // the row's segment, or the discard entry
        bool descartado;
    } casos[] = {
        {"23.976 fps window", fila(c24, 10.02, 30.0), std::nullopt, 10.0, pico(15.02),
         R"({"start": 10.01, "end": 20.02, "recortado_a": 10.0})", false},
        {"within half a frame", fila(c30, 4.0, 14.0), std::nullopt, 10.0, falla, R"({"start": 4.0, "end": 14.0})",
         false},
        {"centred without window", fila(c30, 4.0, 14.1), std::nullopt, 10.0, falla,
         R"({"start": 4.037, "end": 14.047, "recortado_a": 10.0})", false},
        {"no frame rate", fila(clip("sin.mp4", 0), 0, 30), std::nullopt, 10.0, falla,
         R"({"start": 10.0, "end": 20.0, "recortado_a": 10.0})", false},
        {"3.9 s under 4", fila(c25, 1.0, 4.9, {{"r_ventana", 0}}), 4.0, std::nullopt, falla,
         R"({"video_file": "f25.mp4", "scene_index": 4, "section": "dance", "reason": "corto_tras_unir", )"
         R"("start": 1.0, "end": 4.9, "score": 61, "duration": 3.9})",
         true},
        {"3.985 s stays", fila(c25, 1.0, 4.985), 4.0, std::nullopt, falla, R"({"start": 1.0, "end": 4.985})", false},
        {"cap then minimum", fila(c25, 0, 12, {{"r_ventana", 0.3}}), 4.0, 3.0, falla,
         R"({"video_file": "f25.mp4", "scene_index": 4, "section": "dance", "reason": "corto_tras_unir", )"
         R"("start": 4.48, "end": 7.48, "score": 61, "r_ventana": 0.3, "duration": 3.0})",
         true},
    };
    for (const auto& c : casos) {
        // The minimum allows half a frame of slack. At 25 fps that is 0.02 s, so 3.985 s stays
        // under a minimum of 4 s, since 3.985 is above 3.98, while 3.9 s is dropped.
        const auto [quedan, descartes] = cl::_duracion_elegida({c.fila}, c.minimo, c.tope, fa, c.perfil);
        // A row ends up in one list or the other, so both are checked: a dropped row must not stay
        // in the plan, and a kept one must leave no discard entry.
        if (c.descartado) {
            EXPECT_TRUE(quedan.empty()) << c.que;
            ASSERT_EQ(descartes.tamano(), 1u) << c.que;
            EXPECT_EQ(json_texto(descartes[0]), c.esperado) << c.que;
        } else {
            ASSERT_EQ(quedan.size(), 1u) << c.que;
            EXPECT_EQ(json_texto(quedan[0].second), c.esperado) << c.que;
            EXPECT_TRUE(descartes.vacio()) << c.que;
        }
    }

    // Untouched rows are the same objects; trimming never changes the segment that came in.
    const cl::Fila largo = fila(c25, 0, 600);
    const auto [iguales, nada] = cl::_duracion_elegida({largo}, std::nullopt, std::nullopt, fa, falla);
    // This compares identity, not content: with no control set the segment is handed back, not
    // copied.
    EXPECT_TRUE(iguales[0].second.mismo(largo.second));
    EXPECT_TRUE(nada.vacio());
    const auto [recortado, d2] = cl::_duracion_elegida({largo}, std::nullopt, 10.0, fa, falla);
    EXPECT_FALSE(recortado[0].second.mismo(largo.second));
    // The caller's segment still ends at 600 after the trim. Trimming works on a new object, so
    // the same rows can be run again with other controls.
    EXPECT_EQ(largo.second["end"], Valor(600.0));

    // Every exemption, and photos: neither trimmed nor dropped.
    const Valor foto = Valor::mapa({{"video_file", "f25.mp4"}, {"is_photo", true}});
    // An exemption can come from the clip, as speech, photo or a user rescue, or from the segment,
    // as a full_speech_enforced reason or a rescue flag. The rows below put both kinds against a
    // minimum of 4 s and a cap of 10 s.
    const Valor habla = Valor::mapa({{"video_file", "f25.mp4"}, {"is_speech", true}});
    const Valor rescatado = Valor::mapa({{"video_file", "f25.mp4"}, {"rescatado_usuario", true}});
    const std::vector<cl::Fila> exentas = {fila(foto, 0, 1), fila(habla, 0, 60),
                                           fila(c25, 0, 60, {{"reason", "full_speech_enforced"}}),
                                           fila(c25, 0, 1, {{"rescatado_usuario", 1}}), fila(rescatado, 0, 60)};
    const auto [todas, ninguno] = cl::_duracion_elegida(exentas, 4.0, 10.0, fa, falla);
    ASSERT_EQ(todas.size(), exentas.size());
    // With lengths of 1 s and 60 s each row would break one of the limits, so getting the same
    // object back shows that the exemption held and not that the row happened to fit.
    for (std::size_t i = 0; i < todas.size(); ++i) EXPECT_TRUE(todas[i].second.mismo(exentas[i].second)) << i;
    EXPECT_TRUE(ninguno.vacio());
}

TEST(Orden, FragmentsCap) {
    // This clip has a score of its own and the next has none, which gives the score lookup its two
    // endings: the clip's value and 0.
    const Valor a = Valor::mapa({{"video_file", "a.mp4"}, {"score", 0.5}});
    const Valor b = Valor::mapa({{"video_file", "b.mp4"}});
    const Valor habla = Valor::mapa({{"video_file", "a.mp4"}, {"is_speech", true}});
    const Valor foto = Valor::mapa({{"video_file", "b.mp4"}, {"is_photo", true}, {"score", 0.9}});
    const std::vector<cl::Fila> filas = {
        fila(habla, 0, 5),
        fila(a, 5, 6, {{"score", 0.4}, {"r_ventana", 0}}),
        fila(a, 6, 7, {{"score", 0.7}}),
        fila(habla, 7, 9),
        fila(a, 9, 10.5, {{"score", 0.7}, {"r_ventana", 0.3}}),
        fila(b, 0, 1, {{"score", nullptr}}),
        fila(foto, 0, 0),
        fila(a, 20, 21, {{"score", nullptr}}),
    };
    // No cap: every counted row gets its score; exempt rows come back as they were.
    const auto [todas, nada] = cl::_limitar_fragmentos(filas, std::nullopt);
    ASSERT_EQ(todas.size(), filas.size());
    EXPECT_TRUE(nada.vacio());
    EXPECT_TRUE(todas[0].second.mismo(filas[0].second));
    EXPECT_FALSE(todas[1].second.mismo(filas[1].second));
    EXPECT_EQ(todas[1].second["puntaje"], Valor(0.4));
    EXPECT_EQ(todas[5].second["puntaje"], Valor(0));    // neither the segment nor the clip has a score
    EXPECT_EQ(todas[7].second["puntaje"], Valor(0.5));  // a null segment score falls back to the clip's
    // The rows passed in do not gain the new key; it is written to copies.
    EXPECT_FALSE(filas[1].second.contiene("puntaje"));

    // Cap 1: per file the best counted row stays (the earlier of equals); the photo is ranked in its file.
    const auto [quedan, fuera] = cl::_limitar_fragmentos(filas, 1);
    std::vector<std::string> q;
    for (const auto& f : quedan)
        q.push_back(f.first["video_file"].como_texto() + ":" + herramientas::str(f.second["start"]));
    // The rows that stay keep their order in the plan; they are not put in order of score.
    EXPECT_EQ(q, (std::vector<std::string>{"a.mp4:0.0", "a.mp4:6.0", "a.mp4:7.0", "b.mp4:0.0"}));
    // In each entry score is the clip's and puntaje is the one it was ranked by, so the first row
    // reads 0.5 and 0.4. The entries follow the order of the rows, not the files.
    EXPECT_EQ(json_texto(fuera),
              R"([{"video_file": "a.mp4", "scene_index": 0, "section": "", "reason": "limite_por_clip", "start": 5.0, )"
              R"("end": 6.0, "score": 0.5, "puntaje": 0.4, "duration": 1.0}, )"
              R"({"video_file": "a.mp4", "scene_index": 0, "section": "", "reason": "limite_por_clip", "start": 9.0, )"
              R"("end": 10.5, "score": 0.5, "puntaje": 0.7, "r_ventana": 0.3, "duration": 1.5}, )"
              R"({"video_file": "b.mp4", "scene_index": 0, "section": "", "reason": "limite_por_clip", "start": 0.0, )"
              R"("end": 1.0, "score": 0, "puntaje": 0, "duration": 1.0}, )"
              R"({"video_file": "a.mp4", "scene_index": 0, "section": "", "reason": "limite_por_clip", "start": 20.0, )"
              R"("end": 21.0, "score": 0.5, "puntaje": 0.5, "duration": 1.0}])");

    // Caps act per file.
    std::vector<cl::Fila> dos;
    // Three rows in each of two files with a cap of 2 leave four rows and drop two. A cap counted
    // over the whole plan would leave two.
    for (const char* vf : {"x.mp4", "y.mp4"})
        for (double s : {0.1, 0.2, 0.3})
            dos.push_back(fila(Valor::mapa({{"video_file", vf}}), s, s + 1, {{"score", s}}));
    const auto [q2, f2] = cl::_limitar_fragmentos(dos, 2);
    EXPECT_EQ(q2.size(), 4u);
    EXPECT_EQ(f2.tamano(), 2u);
}

// Follows the controls from the saved review file through to the rows: they are written, read
// back, turned into skill values and then into the optional arguments that the two steps take.
TEST(Orden, ControlsFromAReviewFile) {
    const fs::path d = fixtures::carpeta_temporal("cutlist_orden.ajustes");
    vion::ajustes::guardar(d, Valor::mapa({{"mov", 0.5}, {"foc", 0.5}, {"luz", 0.5}, {"exi", 0.5}, {"dur", 0},
                                           {"frag", 0}, {"cont", 2}}));
    const Valor skill = vion::ajustes::a_skill(vion::trimming::DEFAULT_SKILL(), vion::ajustes::leer(d)["controles"]);
    const double base = vion::trimming::DEFAULT_SKILL()["min_clip_duration"].como_real();
    const double md = skill["min_clip_duration"].como_real();
    // The minimum acts only when the control raised it above the default. The small margin keeps a
    // value that merely differs by rounding from switching it on.
    const std::optional<double> minimo = md > base + 1e-6 ? std::optional<double>(md) : std::nullopt;
    // The cap is read only while continuity is on; otherwise it stays empty and nothing is
    // trimmed.
    const std::optional<double> tope =
        skill["continuidad"].verdad() ? std::optional<double>(skill["tope_continuidad"].como_real()) : std::nullopt;
    const Valor frag = skill["fragmentos_por_clip"];
    // Both controls must have come through as set, or the checks below would pass or fail for
    // another reason.
    ASSERT_TRUE(minimo && tope);

    const Valor c = Valor::mapa({{"video_file", "a.mp4"}, {"score", 50}});
    const std::vector<cl::Fila> filas = {fila(c, 0, 30, {{"score", 0.2}}), fila(c, 40, 43),
                                         fila(c, 50, 58, {{"score", 0.9}})};
    const cl::FuncionPerfil falla = [](const std::string&, double, double) -> Valor { throw std::runtime_error("x"); };
    // The order matters. The 3 s row has no score of its own and would rank with the clip's 50,
    // above 0.9. Length is judged first, so that row is gone before the ranking. The other way
    // round it would take the file's one place and then be dropped as too short, leaving nothing.
    auto [filas2, d1] = cl::_duracion_elegida(filas, minimo, tope, Valor::mapa(), falla);
    // A null fragments value means no cap and has to become nullopt; it must not be read as a
    // number.
    auto [filas3, d2] =
        cl::_limitar_fragmentos(filas2, frag.es_nulo() ? std::nullopt : std::optional(frag.como_entero()));
    // The 0 to 30 row was trimmed to 10 to 20 and then lost to the 0.9 row. Its discard entry
    // below shows the trimmed times, not the ones it came in with. The analysis is empty, so no
    // frame rate moves them.
    ASSERT_EQ(filas3.size(), 1u);
    EXPECT_EQ(json_texto(filas3[0].second), R"({"start": 50.0, "end": 58.0, "score": 0.9, "puntaje": 0.9})");
    ASSERT_EQ(d1.tamano(), 1u);
    EXPECT_EQ(d1[0]["reason"], Valor("corto_tras_unir"));
    ASSERT_EQ(d2.tamano(), 1u);
    EXPECT_EQ(d2[0]["reason"], Valor("limite_por_clip"));
    EXPECT_EQ(json_texto(d2[0]["start"]), "10.0");
    EXPECT_EQ(json_texto(d2[0]["end"]), "20.0");
}

TEST(Orden, WindowOfTheRealChooser) {
    // The crop window drifts over a larger test pattern by sines of different periods, so motion
    // changes along the clip and the chooser has something to choose by. Its offsets stay inside
    // the spare 320 by 180 pixels: 10 to 310 across and 10 to 170 down. One thread and bitexact
    // keep the encode repeatable.
    const std::string video = fixtures::hacer(
        "orden_ventana_2997.mp4",
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1600x900:rate=30000/1001", "-t", "20",
         "-vf", "crop=1280:720:'160+150*sin(t/2)':'90+80*sin(t/3)',format=yuv420p", "-c:v", "libx264", "-threads",
         "1", "-bitexact", "-an", "{salida}"});
    const Valor fa = Valor::mapa({{video, Valor::mapa({{"metadata", Valor::mapa({{"fps", 30000.0 / 1001.0}})}})}});
    const Valor c = Valor::mapa({{"video_file", video}});
    // No profile function is passed here, so the default source measures the real video.
    const auto [filas, d] = cl::_duracion_elegida({fila(c, 1.0, 19.0)}, std::nullopt, 6.0, fa);
    ASSERT_EQ(filas.size(), 1u);
    // Repeats the measuring and choosing by hand on the same span, to have the window as it was
    // before snapping and compare the plan with it.
    const Valor prof = vion::shotsense::window_profile(video, 1.0, 19.0);
    const auto w = vion::shotsense::pick_window(Valor::mapa({{"start", 1.0}, {"end", 19.0}}), prof, 6.0, true);
    ASSERT_TRUE(w);
    const double fps = 30000.0 / 1001.0;
    const double inicio = filas[0].second["start"].como_real(), fin = filas[0].second["end"].como_real();
    const double k = inicio * fps;
    // Three decimals can be off by 0.0005 s, which is about 0.015 of a frame at this rate, so 0.02
    // accepts the rounding and still rejects a start between frames.
    EXPECT_NEAR(k, std::round(k), 0.02);  // on a frame (3 decimals)
    // Snapping may move the chosen start by up to half a frame; the extra 0.001 covers the
    // rounding to three decimals.
    EXPECT_NEAR(inicio, w->ini, 0.5 / fps + 0.001);
    // Six seconds are 179.8 frames at this rate, so the shot gets 180 and lasts 6.006 s, a little
    // over the cap.
    EXPECT_NEAR(fin - inicio, 180 / fps, 0.002);

    // A profile source that fails: the centred span.
    cl::poner_fuente({[](const std::string&, double, double) -> Valor { throw std::runtime_error("x"); }, nullptr});
    const auto [centrada, d2] = cl::_duracion_elegida({fila(c, 1.0, 19.0)}, std::nullopt, 6.0, fa);
    // The source is shared by the whole process. An empty one brings the default back, and without
    // this line later cases would go on getting the throwing one.
    cl::poner_fuente({});
    // The middle of 1 to 19 is 10, so a centred span of 6 s starts at 7.
    EXPECT_NEAR(centrada[0].second["start"].como_real(), 7.0, 0.5 / fps + 0.001);
}

TEST(Orden, ClipReason) {
    struct Caso {
        Valor escena;
        Valor desglose;
        const char* texto;
        const char* esperado;
    } casos[] = {
        {Valor::mapa(), Valor::mapa(), "", "score=0"},
        {json_leer(R"({"face_count": 2, "motion_score": 12, "highlight_regions": [{"score": 0.5}, {"score": 0.82}]})"),
         json_leer(R"({"total": 64})"), "hola",
         "caras visibles, movimiento suave, highlight de alta calidad, audio relevante, score=64"},
        {json_leer(R"({"motion_score": 30})"), json_leer(R"({"total": 72.5})"), "", "movimiento suave, score=72.5"},
        {json_leer(R"({"motion_score": 30.5})"), json_leer(R"({"total": 72.0})"), "", "movimiento activo, score=72.0"},
        {json_leer(R"({"motion_score": 4.9, "highlight_regions": []})"), json_leer(R"({"total": 72})"), "", "score=72"},
        {json_leer(R"({"highlight_regions": [{"score": 0.7}]})"), Valor::mapa(), "",
         "highlight de alta calidad, score=0"},
        {json_leer(R"({"highlight_regions": [{"score": 0.69}, {}]})"), Valor::mapa(), "", "score=0"},
    };
    // The total is written in the form it had, so 72, 72.0 and 72.5 stay distinct, and a missing
    // total reads as 0.
    for (const auto& c : casos) EXPECT_EQ(cl::build_clip_reason(c.escena, c.desglose, c.texto), c.esperado);
}

TEST(Orden, CoverageReport) {
    // The files cover the ways in and out of the report. A photo and a video with no scenes are
    // left out. A scene without an end time still counts as footage, with a length of 0.0.
    const Valor fa = json_leer(R"({
        "cam/a.mp4": {"scenes": [{"end_time": 10.04}, {"end_time": 181.46}]},
        "cam/cubierto.mp4": {"scenes": [{"end_time": 5}]},
        "cam/vacio.mp4": {"scenes": [{"end_time": 8}]},
        "cam/foto.jpg": {"type": "photo", "scenes": [{"end_time": 0}]},
        "cam/sin_escenas.mp4": {"scenes": []},
        "cam/sin_descartes.mp4": {"scenes": [{}]},
        "cam/roto.mp4": {"scenes": [{"end_time": 3}]}
    })");
    // Being in the selection is not enough to be covered: the second clip has an empty list of
    // segments and is still reported.
    const Valor sel = json_leer(R"([{"video_file": "cam/cubierto.mp4", "segments": [{"start": 0, "end": 1}]},
                                   {"video_file": "cam/vacio.mp4", "segments": []}])");
    // The discards of a.mp4 are built to tie. Its motives are A, B, B and A, the last taken from
    // reason because detail is empty, and two of its stretches last 4 s. A null duration and a
    // missing end test the gaps.
    const Valor desc = json_leer(R"([
        {"video_file": "cam/a.mp4", "detail": "A", "reason": "x", "duration": 2, "start": 1, "end": 3},
        {"video_file": "cam/vacio.mp4", "reason": "corto", "duration": 1.5, "start": 0, "end": 1.5},
        {"video_file": "cam/a.mp4", "detail": "B", "duration": 4, "start": 10, "end": 14},
        {"video_file": "cam/a.mp4", "detail": "B", "duration": 4, "start": 20, "end": 24},
        {"video_file": "cam/a.mp4", "detail": "", "reason": "A", "duration": null, "start": 30, "end": 31},
        {"video_file": "cam/roto.mp4", "reason": "r", "duration": 1, "start": 2}
    ])");
    // The motive is the most frequent one and the stretch the longest, and in both ties the first
    // met wins: A, and 10 to 14. The 181.46 s end is given as 181.5. A missing end comes through
    // as null, and a file without discards says "sin candidatos" with no stretch.
    const Valor r = cl::_tomas_sin_cobertura(fa, sel, desc);
    EXPECT_EQ(json_texto(r),
              R"([{"video_file": "cam/a.mp4", "duracion_filmada": 181.5, "descartes": 4, "motivo": "A", )"
              R"("mejor_tramo": [10, 14]}, )"
              R"({"video_file": "cam/vacio.mp4", "duracion_filmada": 8.0, "descartes": 1, "motivo": "corto", )"
              R"("mejor_tramo": [0, 1.5]}, )"
              R"({"video_file": "cam/sin_descartes.mp4", "duracion_filmada": 0.0, "descartes": 0, )"
              R"("motivo": "sin candidatos", "mejor_tramo": null}, )"
              R"({"video_file": "cam/roto.mp4", "duracion_filmada": 3.0, "descartes": 1, "motivo": "r", )"
              R"("mejor_tramo": [2, null]}])");

    ::testing::internal::CaptureStderr();
    // The log shows the file name without its folder, whole seconds, so 181.5 reads 182s, and a
    // question mark for an unknown end. It goes to stderr, which is why that stream is captured.
    cl::_log_cobertura(r);
    // An empty report prints its own line saying that all the takes gave a shot, so silence is not
    // mistaken for full coverage.
    cl::_log_cobertura(Valor::lista());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "\n  [Cobertura] 4 toma(s) NO aportaron ningún plano — revisalas:\n"
              "      a.mp4  (182s filmados)  motivo: A  ·  mejor tramo: 10.0-14.0s\n"
              "      vacio.mp4  (8s filmados)  motivo: corto  ·  mejor tramo: 0.0-1.5s\n"
              "      sin_descartes.mp4  (0s filmados)  motivo: sin candidatos  ·  mejor tramo: sin candidatos\n"
              "      roto.mp4  (3s filmados)  motivo: r  ·  mejor tramo: 2.0-?s\n"
              "\n  [Cobertura] todas las tomas aportaron al menos un plano\n");
}

// Shots are compared on the event clock, recording start plus the time in the file. Second 10 of
// a.mp4 is 1010, and b.mp4, which began 2 s later, reaches 1010 at its second 8. What an earlier
// row has shown is taken out of later ones, apart from protected rows.
TEST(Orden, EachMomentPlaysOnce) {
    // Close-up a and far camera b on trusted clocks; c a camera without a recording time placed by the event's
    // sound, at a start between frames; d a camera on its file date only; p one that kept its own clock, which agrees
    // with the others' and nothing measured (no sound), to the second; q one whose clock disagrees with the others;
    // e another session.
    const Valor fa = json_leer(R"({
        "a.mp4": {"camera_id": "cam_a", "recording_start_time": 1000.0, "time_source": "creation_time_utc",
                  "sync_method": "referencia",
                  "metadata": {"fps": 25}},
        "b.mp4": {"camera_id": "cam_b", "recording_start_time": 1002.0, "time_source": "creation_time_utc",
                  "sync_method": "audio_evento",
                  "metadata": {"fps": 25}},
        "c.mp4": {"camera_id": "cam_c", "recording_start_time": 1001.01, "time_source": "mtime",
                  "sync_method": "audio_evento", "metadata": {"fps": 25}},
        "d.mp4": {"camera_id": "cam_d", "recording_start_time": 1000.0, "time_source": "mtime"},
        "p.mp4": {"camera_id": "cam_p", "recording_start_time": 1002.0, "time_source": "creation_time_utc",
                  "sync_method": "propio", "sync_precision": "ninguna"},
        "q.mp4": {"camera_id": "cam_q", "recording_start_time": 1002.0, "time_source": "creation_time_utc",
                  "sync_method": "sequence_fallback"},
        "e.mp4": {"camera_id": "cam_e", "recording_start_time": 1000.0, "time_source": "creation_time_utc",
                  "sync_method": "referencia",
                  "session_index": 1},
        "g.mp4": {"camera_id": "cam_g", "recording_start_time": 1782579608.0, "time_source": "creation_time_utc",
                  "sync_method": "referencia",
                  "metadata": {"fps": 25}},
        "h.mp4": {"camera_id": "cam_h", "recording_start_time": 1782579609.9999, "time_source": "creation_time_utc",
                  "sync_method": "manual",
                  "metadata": {"fps": 25}}})");
    const Valor habla = Valor::mapa({{"is_speech", true}});
    // Builds a row from copies of the two extra maps. Writing straight into them would change the
    // shared habla map used by several cases.
    const auto f = [](const std::string& vf, double a, double b, const Valor& mas = Valor::mapa(),
                      const Valor& seg = Valor::mapa()) {
        Valor c = mas.copia();
        c.poner("video_file", vf);
        Valor s = seg.copia();
        s.poner("start", a);
        s.poner("end", b);
        return cl::Fila{c, s};
    };
    struct Caso {
        const char* que;
        std::vector<cl::Fila> filas;
        std::vector<std::string> quedan;
        // Counts of the rows that were shortened and of those that left altogether. A row
        // untouched adds to neither.
        std::int64_t recortados, fuera;
    };
    // In the first case b covers 1016 to 1026 and a has played up to 1020, so b starts at second
    // 18. In the third, b would keep 1020 to 1021, 1 s against a minimum of 2 s, so it leaves.
    const std::vector<Caso> casos = {
        {"the later shot starts where the earlier ended",
         {f("a.mp4", 10, 20), f("b.mp4", 14, 24)}, {"a.mp4 10-20", "b.mp4 18-24"}, 1, 0},
        {"a shot wholly played already leaves",
         {f("a.mp4", 10, 20), f("b.mp4", 10, 14)}, {"a.mp4 10-20"}, 0, 1},
        {"what is new is too short for a shot",
         {f("a.mp4", 10, 20), f("b.mp4", 16.5, 19)}, {"a.mp4 10-20"}, 0, 1},
        {"shots that meet, or share under half a frame, stay",
         {f("a.mp4", 10, 20), f("b.mp4", 18, 22), f("a.mp4", 23.99, 30)},
         {"a.mp4 10-20", "b.mp4 18-22", "a.mp4 23.99-30"}, 0, 0},
        {"a camera placed by sound is compared, its new start on its own frames",
         {f("a.mp4", 10, 20), f("c.mp4", 15, 25)}, {"a.mp4 10-20", "c.mp4 19-25"}, 1, 0},
        {"a start under a millisecond into what was played stays on its frame",
         {f("g.mp4", 7.62, 10.88), f("h.mp4", 8.4, 14)}, {"g.mp4 7.62-10.88", "h.mp4 8.88-14"}, 1, 0},
        {"out of event order: the shot placed later in the cut gives way",
         {f("a.mp4", 10, 20), f("a.mp4", 30, 40), f("c.mp4", 9, 30)},
         {"a.mp4 10-20", "a.mp4 30-40", "c.mp4 19-28.96"}, 1, 0},
        {"a clock on the file date, one that disagrees with the others, or another session, is not compared",
         {f("a.mp4", 10, 20), f("d.mp4", 10, 20), f("q.mp4", 8, 18), f("e.mp4", 10, 20)},
         {"a.mp4 10-20", "d.mp4 10-20", "q.mp4 8-18", "e.mp4 10-20"}, 0, 0},
        {"a clock placed only to the second is compared a second wider against another camera, either way",
         {f("a.mp4", 10, 20), f("p.mp4", 8, 18), f("p.mp4", 14, 26), f("p.mp4", 26, 30), f("b.mp4", 25, 33)},
         {"a.mp4 10-20", "p.mp4 19-26", "p.mp4 26-30", "b.mp4 31-33"}, 2, 1},
        {"the longest new stretch is kept",
         {f("a.mp4", 14, 16), f("b.mp4", 8, 20)}, {"a.mp4 14-16", "b.mp4 14-20"}, 1, 0},
        {"a speech is never trimmed: the plain shot before it gives up its tail",
         {f("a.mp4", 10, 20), f("b.mp4", 12, 30, habla)}, {"a.mp4 10-14", "b.mp4 12-30"}, 1, 0},
        {"a plain shot inside another camera's speech is left to the stacking",
         {f("b.mp4", 0, 40, habla), f("a.mp4", 10, 20)}, {"b.mp4 0-40", "a.mp4 10-20"}, 0, 0},
        {"a shot the user put in stays whole, as a speech does",
         {f("a.mp4", 10, 20), f("b.mp4", 14, 24, Valor::mapa(), Valor::mapa({{"rescatado_usuario", true}}))},
         {"a.mp4 10-16", "b.mp4 14-24"}, 1, 0},
    };
    // New edges round inward to the clip's own frames. For c.mp4 the free gap from 1020 to 1030 is
    // 18.99 to 28.99 in its file, which at 25 fps becomes 19 to 28.96. Rounding outward would show
    // again a frame's worth of what was already played.
    for (const auto& k : casos) {
        // The 2.0 is the shortest shot that may remain. For p.mp4, placed to the second, the
        // stretch a played is widened to 1021, so it starts at 19; b must then wait until 1033 and
        // keeps 31 to 33, exactly 2 s, which is enough.
        const cl::UnaVez r = cl::_una_vez(k.filas, fa, 2.0);
        std::vector<std::string> quedan;
        for (const auto& [c, s] : r.filas) {
            char buf[96];
            // The %g form drops trailing zeros, so 14.0 prints as 14 and 28.96 stays as it is,
            // matching the short text in the table.
            std::snprintf(buf, sizeof buf, "%s %g-%g", c["video_file"].como_texto().c_str(), s["start"].como_real(),
                          s["end"].como_real());
            quedan.push_back(buf);
        }
        // A protected row, speech or one the user put in, keeps its length, and the plain shot
        // before it yields: b's speech begins at 1014, so a ends at its second 14.
        EXPECT_EQ(quedan, k.quedan) << k.que;
        EXPECT_EQ(r.recortados, k.recortados) << k.que;
        EXPECT_EQ(r.fuera, k.fuera) << k.que;
    }
    // The rows passed in are not changed.
    const std::vector<cl::Fila> dadas = {f("a.mp4", 10, 20), f("b.mp4", 14, 24)};
    (void)cl::_una_vez(dadas, fa, 2.0);
    // In the plan this row starts at 18. The caller's segment still says 14, so the trim was made
    // on a copy.
    EXPECT_EQ(dadas[1].second["start"].como_real(), 14.0);
}
