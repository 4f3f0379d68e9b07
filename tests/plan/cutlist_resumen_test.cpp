// The plan summary on the console, the duration text and the frame information handed to the XML writer.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plan/cutlist.h"

namespace cl = vion::cutlist;
using vion::herramientas::Valor;
using vion::herramientas::json_leer;
using vion::herramientas::json_texto;

namespace {

// Captures stdout around print_summary and returns the printed text, so the tests compare exactly
// what the console would show. If print_summary throws, the capture is never closed and the next
// CaptureStdout aborts the run, because gtest allows one capturer at a time. That is why the tests
// that expect a throw open and close the capture themselves.
std::string resumen(const Valor& plan) {
    testing::internal::CaptureStdout();
    cl::print_summary(plan);
    return testing::internal::GetCapturedStdout();
}

// Fractions of a second are dropped, not rounded: 75.9 is one minute and 15.9 seconds and prints
// 01:15, and 3599.999 stays at 59:59 instead of carrying over. Minutes are never folded into
// hours, so 6000 seconds give 100:00.
TEST(Duracion, Tabla) {
    struct Caso {
        double s;
        const char* texto;
    };
    for (const Caso& c : {Caso{0, "00:00"}, Caso{5, "00:05"}, Caso{59.99, "00:59"}, Caso{60, "01:00"},
                          Caso{75.9, "01:15"}, Caso{3599.999, "59:59"}, Caso{3600, "60:00"}, Caso{6000, "100:00"}}) {
        EXPECT_EQ(cl::format_duration(c.s), c.texto) << c.s;
    }
}

// Nine clips (two tied on score), a section name over 12 characters, a 100-character excerpt, no skill keys.
constexpr const char* PLAN = R"json({
 "metadata": {
  "scoring_model": "quadrix",
  "total_source_videos": 9,
  "total_source_photos": 1,
  "total_selected_clips": 9,
  "estimated_total_duration_formatted": "00:45",
  "estimated_total_duration_seconds": 45.25,
  "total_source_scenes": 12,
  "total_usable_candidates": 10
 },
 "sections": [
  {
   "section": "ceremony",
   "clip_count": 5,
   "estimated_duration": 25.5,
   "target_duration": 60,
   "clips": [
    {
     "video_file": "/f/A001.MP4",
     "scene_type": "ceremony",
     "in_point": 0,
     "out_point": 4.5,
     "score": 80,
     "transcript_excerpt": "",
     "segments": [
      {}
     ],
     "score_breakdown": {
      "hook": 20,
      "flow": 20,
      "value": 30,
      "engagement": 10
     },
     "face_count": 2,
     "motion_score": 12.5,
     "reason": "vows"
    },
    {
     "video_file": "/f/A002.MP4",
     "scene_type": "ceremony",
     "in_point": 61.2,
     "out_point": 65.9,
     "score": 70,
     "transcript_excerpt": "Queridos amigos, estamos aquí reunidos para celebrar el amor de Ana y Luis en este día tan especial!",
     "segments": [
      {},
      {}
     ],
     "face_count": 0,
     "motion_score": 3
    },
    {
     "video_file": "/f/A003.MP4",
     "scene_type": "ceremony",
     "in_point": 10,
     "out_point": 14,
     "score": 90.5,
     "transcript_excerpt": "short words",
     "segments": [
      {}
     ],
     "score_breakdown": {
      "hook": 1.5
     },
     "motion_score": 13.5,
     "reason": ""
    },
    {
     "video_file": "/f/A004.MP4",
     "scene_type": "ceremony",
     "in_point": 3599.9,
     "out_point": 3600,
     "score": 70,
     "transcript_excerpt": "",
     "segments": [
      {}
     ]
    },
    {
     "video_file": "/f/A005.MP4",
     "scene_type": "ceremony",
     "in_point": 1,
     "out_point": 2,
     "score": 40,
     "transcript_excerpt": "",
     "segments": [
      {}
     ]
    }
   ]
  },
  {
   "section": "getting_ready_long",
   "clip_count": 4,
   "estimated_duration": 20,
   "target_duration": 30.0,
   "clips": [
    {
     "video_file": "/f/B001.MP4",
     "scene_type": "preparation",
     "in_point": 5,
     "out_point": 9,
     "score": 95,
     "transcript_excerpt": "",
     "segments": [
      {},
      {},
      {}
     ],
     "face_count": 1,
     "motion_score": 0.4
    },
    {
     "video_file": "/f/B002.MP4",
     "scene_type": "preparation",
     "in_point": 5,
     "out_point": 9,
     "score": 10,
     "transcript_excerpt": "",
     "segments": [
      {}
     ]
    },
    {
     "video_file": "/f/B003.MP4",
     "scene_type": "preparation",
     "in_point": 5,
     "out_point": 9,
     "score": 20,
     "transcript_excerpt": "",
     "segments": [
      {}
     ]
    },
    {
     "video_file": "/f/B004.MP4",
     "scene_type": "preparation",
     "in_point": 5,
     "out_point": 9,
     "score": 30,
     "transcript_excerpt": "",
     "segments": [
      {}
     ]
    }
   ]
  }
 ],
 "discard_log": [
  {
   "reason": "movido"
  },
  {
   "reason": "corto"
  },
  {
   "reason": "movido"
  },
  {
   "reason": "oscuro"
  },
  {
   "reason": "corto"
  },
  {
   "reason": "x"
  }
 ]
})json";

constexpr const char* ESPERADO = R"txt(
============================================================
VIONWORKS — EDIT PLAN SUMMARY
============================================================
Scoring:       quadrix
Source videos: 9
Source photos: 1
Candidates:    12 total → 10 usable, 0 pre-filtered
Filters:       motion ≤ 30, duration ≥ 2.0s, score ≥ 25
Max clip:      5.0s (speech/ceremony up to 12.0s)
Selected:      9 clips
Duration:      00:45 (45.2s)

Sections:
  [ceremony    ] 5 clip(s), ~00:25 (target: 01:00)
  [getting_ready_long] 4 clip(s), ~00:20 (target: 00:30)

Top clips by score:
  [preparation ] B001.MP4 @ 00:05-00:09 score=95  (H=0 F=0 V=0 E=0) faces=1 motion=0 segs=3
  [ceremony    ] A003.MP4 @ 00:10-00:14 score=90.5  (H=1.5 F=0 V=0 E=0) motion=14
    "short words"
  [ceremony    ] A001.MP4 @ 00:00-00:04 score=80  (H=20 F=20 V=30 E=10) faces=2 motion=12
    reason: vows
  [ceremony    ] A002.MP4 @ 01:01-01:05 score=70  (H=0 F=0 V=0 E=0) motion=3 segs=2
    "Queridos amigos, estamos aquí reunidos para celebrar el amor de Ana y "
  [ceremony    ] A004.MP4 @ 59:59-60:00 score=70  (H=0 F=0 V=0 E=0) motion=0
  [ceremony    ] A005.MP4 @ 00:01-00:02 score=40  (H=0 F=0 V=0 E=0) motion=0
  [preparation ] B004.MP4 @ 00:05-00:09 score=30  (H=0 F=0 V=0 E=0) motion=0

Discarded (6 total):
  movido                 2
  corto                  2
  oscuro                 1
  x                      1
)txt";

// Compares the whole text, so a change of spacing, order or default shows up here. PLAN has no
// skill block, which makes the Filters and Max clip lines show the built-in limits. The tied clips
// A002 and A004 keep their plan order, and so do discard reasons with equal counts.
TEST(Resumen, Dorado) { EXPECT_EQ(resumen(json_leer(PLAN)), ESPERADO); }

// Values in the plan replace the built-in limits, and each number prints as it was typed: the
// integer 7 gives "7s", while 20.0 gives "20.0s" and 40.0 gives "40.0".
TEST(Resumen, ValoresDelPlanYBloquesVacios) {
    Valor plan = json_leer(PLAN);
    plan.poner("skill", Valor::mapa({{"min_clip_duration", 1.5}, {"min_score", 40.0}, {"max_clip_duration", 7},
                                     {"narrative_max_duration", 20.0}}));
    plan.poner("prioritization_rules", Valor::mapa({{"motion_score_reject", 45}}));
    // total_source_scenes is still 12 in this plan, so the 30 expected below proves that
    // total_clip_candidates wins when both are present.
    plan["metadata"].poner("total_clip_candidates", 30);
    plan["metadata"].poner("total_pre_filtered", 4);
    plan.poner("sections", Valor::lista());
    plan.poner("discard_log", Valor::lista());
    const std::string s = resumen(plan);
    EXPECT_NE(s.find("\nCandidates:    30 total → 10 usable, 4 pre-filtered\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\nFilters:       motion ≤ 45, duration ≥ 1.5s, score ≥ 40.0\n"), std::string::npos) << s;
    EXPECT_NE(s.find("\nMax clip:      7s (speech/ceremony up to 20.0s)\n"), std::string::npos) << s;
    // Empty sections keep both headings; an empty discard log prints no block.
    EXPECT_EQ(s.substr(s.find("\nSections:")), "\nSections:\n\nTop clips by score:\n");

    // With neither source for the count left, the total falls back to 0 instead of throwing,
    // unlike the required blocks tested further down.
    plan["metadata"].borrar("total_clip_candidates");
    plan["metadata"].borrar("total_source_scenes");
    EXPECT_NE(resumen(plan).find("\nCandidates:    0 total → "), std::string::npos);
}

// A cut far past the target of the sections it holds says so under its length, ten times being the line; a plan
// whose sections hold nothing has no target to run past. Why a cut holds nothing: no video as long as the minimum
// shot, or none that could be used.
TEST(Resumen, UnCorteDesmedidoYUnoVacio) {
    // The targets add up to 90 seconds, so the line lies at 900. Exactly 900 does not warn, and
    // 905 does, printing its ratio of 10.05 as 10.
    for (const auto& [segundos, avisa] : std::vector<std::pair<double, bool>>{{900.0, false}, {905.0, true}}) {
        Valor plan = json_leer(PLAN);  // its sections' targets: 1:00 and 0:30
        plan["metadata"].poner("estimated_total_duration_seconds", segundos);
        EXPECT_EQ(cl::_corte_desmedido(plan), avisa) << segundos;
        const std::string s = resumen(plan);
        // Comparing "was it found" with avisa checks both directions: the warning must appear at
        // 905 and must be absent at 900. The 15 leading spaces line it up with the value on the
        // Duration line.
        EXPECT_EQ(s.find("\n               WARNING: 10 times the sections' target (01:30)\n") != std::string::npos, avisa)
            << s;
    }
    Valor plan = json_leer(PLAN);
    plan["metadata"].poner("estimated_total_duration_seconds", 905.0);
    // Only clip_count changes and the clip lists stay full, so it is the count that takes a
    // section's target out of the sum. The same 905 seconds that warned above now give false.
    for (Valor& sec : plan["sections"].elementos()) sec.poner("clip_count", 0);
    EXPECT_FALSE(cl::_corte_desmedido(plan));

    // Both videos, 0.5 and 1.9 seconds, are shorter than the 2.0 minimum. One lists scenes and the
    // other does not, and the answer is the same for both.
    const Valor fa = json_leer(R"({"/a.mp4": {"metadata": {"duration_seconds": 0.5}, "scenes": [{"end_time": 0.5}]},
        "/b.mp4": {"metadata": {"duration_seconds": 1.9}}})");
    Valor vacio = json_leer(R"({"skill": {"min_clip_duration": 2.0}, "timeline": []})");
    // The minimum comes back with the code, taken from the plan's skill block, so a message can
    // name the limit.
    EXPECT_EQ(cl::por_que_vacio(vacio, fa), json_leer(R"({"codigo": "clips_cortos", "minimo": 2.0})"));
    // Works on a copy because fa must keep only its short videos for the cases below. A single
    // 12-second video is enough to change the reason.
    Valor con_largo = fa.copia();
    con_largo.poner("/c.mp4", json_leer(R"({"metadata": {"duration_seconds": 12.0}})"));
    EXPECT_EQ(cl::por_que_vacio(vacio, con_largo), json_leer(R"({"codigo": "corte_vacio"})"));
    // A photo has no duration to fall short of the minimum, so its presence alone rules out
    // clips_cortos.
    Valor con_foto = fa.copia();
    con_foto.poner("/f.jpg", json_leer(R"({"type": "photo"})"));
    EXPECT_EQ(cl::por_que_vacio(vacio, con_foto), json_leer(R"({"codigo": "corte_vacio"})"));
    // One timeline entry, even an empty map, means the cut is not empty and there is no reason to
    // give. fa still has only short videos, so the timeline alone decides this.
    Valor con_planos = json_leer(PLAN);
    con_planos.poner("timeline", Valor::lista({Valor::mapa()}));
    EXPECT_TRUE(cl::por_que_vacio(con_planos, fa).es_nulo());
}

// The summary throws on a missing required field instead of printing a gap.
TEST(Resumen, FaltaUnCampoObligatorio) {
    for (const char* quitar : {"metadata", "sections"}) {
        Valor plan = json_leer(PLAN);
        plan.borrar(quitar);
        // The capture is opened here and not through resumen: EXPECT_ANY_THROW swallows the
        // exception, so the closing call is always reached and the next round can capture again.
        // The text printed before the throw is discarded.
        testing::internal::CaptureStdout();
        EXPECT_ANY_THROW(cl::print_summary(plan)) << quitar;
        testing::internal::GetCapturedStdout();
    }
    Valor plan = json_leer(PLAN);
    // Clip 1 is A002, which is among the listed ones. An excerpt may be empty but its key must
    // exist, whereas reason may be missing, as it is in this same clip.
    plan["sections"][0]["clips"][1].borrar("transcript_excerpt");
    testing::internal::CaptureStdout();
    EXPECT_ANY_THROW(cl::print_summary(plan));
    testing::internal::GetCapturedStdout();
}

// Each file becomes a pair of frame count and fps. A count that is missing, null or 0 becomes 0,
// while a missing or null fps stays null. The two are independent: /e.mp4 has a null count and
// still keeps its 25.
TEST(InfoArchivos, Pares) {
    const Valor fa = json_leer(R"({"/a.mp4": {"metadata": {"frame_count": 300, "fps": 29.97}},
        "/b.mp4": {}, "/c.mp4": {"metadata": {}}, "/d.mp4": {"metadata": {"frame_count": 0}},
        "/e.mp4": {"metadata": {"frame_count": null, "fps": 25}}, "/f.jpg": {"type": "photo", "metadata": {"fps": null}}})");
    // Compared as JSON text so that 0 and null cannot be confused.
    EXPECT_EQ(json_texto(cl::_info_archivos(fa)),
              "{\"/a.mp4\": [300, 29.97], \"/b.mp4\": [0, null], \"/c.mp4\": [0, null], \"/d.mp4\": [0, null], "
              "\"/e.mp4\": [0, 25], \"/f.jpg\": [0, null]}");
}

}  // namespace
