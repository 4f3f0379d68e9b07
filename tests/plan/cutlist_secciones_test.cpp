// Sections of the cut and their clean-up: grouping, duplicates, stray footage of speech files, whole speeches
// joined into one clip, and the final order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/herramientas.h"
#include "plan/cutlist.h"

namespace vion::cutlist {
namespace {

using herramientas::json_leer;
using herramientas::json_texto;

// Holds what one run of limpiar leaves behind. The sections and both totals are filled when the
// sections are built and then adjusted in place by the clean-up, discards collects the clips that
// are dropped with a log entry, all_selected is the final ordered list, and lineas is what the
// clean-up printed. A test can therefore check that all of these agree after a removal.
struct Limpieza {
    Valor sections, all_selected, discards = Valor::lista();
    std::int64_t total_clips = 0;
    double total_duration = 0.0;
    std::vector<std::string> lineas;
};

// Splits on line breaks. A final break adds no empty item, so "a\nb\n" gives two lines and an
// empty text gives none, but an empty line in the middle is kept.
std::vector<std::string> lineas(const std::string& s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto j = s.find('\n', i);
        out.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
        // The last line may have no break. Without this exit, npos + 1 would wrap to 0 and the
        // loop would start over forever.
        if (j == std::string::npos) break;
        i = j + 1;
    }
    return out;
}

// Runs the two steps in the order they depend on: _armar_secciones groups the clips and sets the
// totals, and _limpiar_secciones then corrects those same sections and totals. No targets are
// passed. Without fa the files carry no recording information.
Limpieza limpiar(const std::string& clips, const Valor& fa = Valor::mapa()) {
    Limpieza l;
    const Valor selected = json_leer(clips);
    l.sections = _armar_secciones(selected, Valor::mapa(), l.total_clips, l.total_duration);
    // The capture starts after the sections are built, so lineas holds the output of the clean-up
    // alone.
    testing::internal::CaptureStdout();
    l.all_selected = _limpiar_secciones(l.sections, l.discards, l.total_clips, l.total_duration, fa);
    l.lineas = lineas(testing::internal::GetCapturedStdout());
    return l;
}

// (in, out) of every clip of a list.
std::string tramos(const Valor& clips) {
    // Every clip adds a trailing space, so expected strings end in one and a section without clips
    // gives "". Numbers go through json_texto, which keeps 1.0001 distinct from 1.0.
    std::string s;
    for (const Valor& c : clips.elementos()) s += json_texto(c["in_point"]) + "-" + json_texto(c["out_point"]) + " ";
    return s;
}

// Clips a and c share a section although b stands between them in the input.
TEST(Secciones, GroupedByTypeWithTheVeryRecords) {
    const Valor selected = json_leer(R"([
        {"video_file": "a.mp4", "scene_type": "ceremony", "estimated_duration": 1.114},
        {"video_file": "b.mp4", "scene_type": "dance", "estimated_duration": 2.0},
        {"video_file": "c.mp4", "scene_type": "ceremony", "estimated_duration": 1.0}])");
    std::int64_t n = 0;
    double total = 0.0;
    const Valor s = _armar_secciones(selected, json_leer(R"({"ceremony": 90.5})"), n, total);
    ASSERT_EQ(s.tamano(), 2u);
    EXPECT_EQ(json_texto(s[0]["section"]), "\"ceremony\"");
    EXPECT_EQ(s[0]["clip_count"], Valor(2));
    EXPECT_EQ(s[0]["estimated_duration"], Valor(2.11));  // 2.114 rounded; the total keeps every digit
    EXPECT_EQ(s[0]["target_duration"], Valor(90.5));
    EXPECT_EQ(s[1]["target_duration"], Valor(30));  // a type without a target
    // Identity, not equality: the section holds the same record as the input list, so a change
    // made through one is seen through the other.
    EXPECT_TRUE(s[0]["clips"][0].mismo(selected[0]));
    EXPECT_TRUE(s[0]["clips"][1].mismo(selected[2]));
    EXPECT_EQ(n, 3);
    EXPECT_DOUBLE_EQ(total, 4.114);
    // The keys in their order.
    EXPECT_EQ(s[1].claves(), (std::vector<std::string>{"section", "clip_count", "estimated_duration", "target_duration",
                                                       "clips"}));

    // An empty selection gives an empty list of sections and leaves the clip counter at 0.
    std::int64_t n0 = 0;
    double t0 = 0.0;
    EXPECT_TRUE(_armar_secciones(Valor::lista(), Valor::mapa(), n0, t0).vacio());
    EXPECT_EQ(n0, 0);
    // A clip without its scene type stops the build.
    EXPECT_THROW(_armar_secciones(json_leer(R"([{"video_file": "a.mp4", "estimated_duration": 1.0}])"), Valor::mapa(),
                                  n0, t0),
                 std::out_of_range);
}

// Runs each case through limpiar and checks the console, the totals, the sections and the segments
// together, because a removal has to show in all of them.
TEST(Secciones, Duplicates) {
    // tramos_por_seccion has one string per section, with "" for a section that lost all its clips
    // but stays in the list.
    struct Caso {
        const char* nombre;
        const char* clips;
        std::vector<std::string> lineas;
        std::int64_t total_clips;
        std::vector<std::string> tramos_por_seccion;
        std::vector<std::size_t> segmentos;  // segments of each clip left, in final order
    };
    // The two comparisons differ in precision. Clips starting at 1.0 and 1.0001 count as different
    // and both stay, while segments 1.0-3.0 and 1.0004-2.9996 count as the same and one goes.
    // Segments are compared within their own clip only. Removing one prints nothing and does not
    // change the clip count.
    const std::vector<Caso> casos = {
        {"the same shot in a later section goes, silently",
         R"([{"video_file": "a.mp4", "scene_type": "x", "in_point": 1.0, "out_point": 5.0, "estimated_duration": 4.0,
              "segments": [{"start": 1.0, "end": 5.0}]},
             {"video_file": "a.mp4", "scene_type": "y", "in_point": 1.0, "out_point": 5.0, "estimated_duration": 4.0,
              "segments": [{"start": 1.0, "end": 5.0}]}])",
         {"  [Plan] Dedup: removed 1 duplicate clip(s) across sections"}, 1, {"1.0-5.0 ", ""}, {1}},
        {"a difference in the fourth decimal stays",
         R"([{"video_file": "a.mp4", "scene_type": "x", "in_point": 1.0, "out_point": 5.0, "estimated_duration": 4.0},
             {"video_file": "a.mp4", "scene_type": "y", "in_point": 1.0001, "out_point": 5.0,
              "estimated_duration": 3.9999}])",
         {}, 2, {"1.0-5.0 ", "1.0001-5.0 "}, {0, 0}},
        {"repeated segments of one clip keep the first; the same times in another clip stay",
         R"([{"video_file": "a.mp4", "scene_type": "x", "in_point": 1.0, "out_point": 9.0, "estimated_duration": 8.0,
              "segments": [{"start": 1.0, "end": 3.0, "reason": "uno"}, {"start": 1.0004, "end": 2.9996},
                           {"start": 4.0, "end": 9.0}]},
             {"video_file": "b.mp4", "scene_type": "x", "in_point": 1.0, "out_point": 9.0, "estimated_duration": 8.0,
              "segments": [{"start": 1.0, "end": 3.0}]}])",
         {}, 2, {"1.0-9.0 1.0-9.0 "}, {2, 1}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        const Limpieza l = limpiar(k.clips);
        EXPECT_EQ(l.lineas, k.lineas);
        EXPECT_EQ(l.total_clips, k.total_clips);
        std::vector<std::string> t;
        for (const Valor& s : l.sections.elementos()) t.push_back(tramos(s["clips"]));
        EXPECT_EQ(t, k.tramos_por_seccion);
        std::vector<std::size_t> segs;
        // Clips given without segments count 0 here, as in the second case, because the clean-up
        // adds an empty list to them.
        for (const Valor& c : l.all_selected.elementos()) segs.push_back(c["segments"].tamano());
        EXPECT_EQ(segs, k.segmentos);
        // Removed duplicates appear in the printed line only and are never written to discards.
        EXPECT_TRUE(l.discards.vacio());
    }
    // The first of two equal segments is the one kept, and the section sums follow the removal.
    const Limpieza l = limpiar(casos[2].clips);
    EXPECT_EQ(l.all_selected[0]["segments"][0]["reason"], Valor("uno"));
    const Limpieza d = limpiar(casos[0].clips);
    // The emptied section's sum is the integer 0, not 0.0, which only the text form can tell
    // apart. The total drops from 8.0 to 4.0.
    EXPECT_EQ(json_texto(d.sections[1]["estimated_duration"]), "0");
    EXPECT_EQ(d.sections[1]["clip_count"], Valor(0));
    EXPECT_DOUBLE_EQ(d.total_duration, 4.0);
}

// 1.006 + 1.0 shows as 2.01 in the section, while the running total keeps 2.006, so rounding in
// the sections does not build up in the total.
TEST(Secciones, NothingToRemoveStillRoundsTheSections) {
    const Limpieza l = limpiar(R"([
        {"video_file": "a.mp4", "scene_type": "x", "in_point": 0.0, "out_point": 1.0, "estimated_duration": 1.006},
        {"video_file": "b.mp4", "scene_type": "x", "in_point": 0.0, "out_point": 1.0, "estimated_duration": 1.0}])");
    EXPECT_TRUE(l.lineas.empty());
    EXPECT_EQ(l.total_clips, 2);
    EXPECT_DOUBLE_EQ(l.total_duration, 2.006);
    EXPECT_EQ(l.sections[0]["estimated_duration"], Valor(2.01));
    // A clip without segments leaves with an empty list.
    EXPECT_TRUE(l.all_selected[0]["segments"].es_lista());
    // The key must exist as a list, so code that walks the segments needs no check for a missing
    // one.
    EXPECT_TRUE(l.all_selected[0]["segments"].vacio());
}

// d.mp4 holds a whole speech, marked by the reason of its segment, so its two detail clips go. The
// detail clip of e.mp4 stays because that file has no speech. The total goes from 69.5 to 62.0,
// which is 4.0 and 3.5 less.
TEST(Secciones, StrayFootageOfASpeechFile) {
    const Limpieza l = limpiar(R"([
        {"video_file": "d.mp4", "scene_type": "speech", "in_point": 0.0, "out_point": 60.0, "estimated_duration": 60.0,
         "segments": [{"start": 0.0, "end": 60.0, "reason": "full_speech_enforced"}]},
        {"video_file": "d.mp4", "scene_type": "detail", "scene_index": 4, "in_point": 70.0, "out_point": 74.0,
         "estimated_duration": 4.0, "score": 61.25, "segments": [{"start": 70.0, "end": 74.0}]},
        {"video_file": "d.mp4", "in_point": 80.0, "scene_type": "detail", "out_point": 83.5, "estimated_duration": 3.5,
         "segments": [{"start": 80.0, "end": 83.5}]},
        {"video_file": "e.mp4", "scene_type": "detail", "in_point": 1.0, "out_point": 3.0, "estimated_duration": 2.0,
         "segments": [{"start": 1.0, "end": 3.0}]}])");
    EXPECT_EQ(l.lineas, (std::vector<std::string>{
                            "  [Plan] Speech-file filter: removed 2 b-roll clip(s) from speech source files"}));
    // Unlike duplicates, these clips are logged. The score is rounded to one decimal, 61.25 to
    // 61.2 with the half going to the even digit, and a missing score or scene_index is written as
    // 0. The third clip has its keys in another order, yet its entry follows the same fixed order.
    EXPECT_EQ(json_texto(l.discards),
              R"([{"video_file": "d.mp4", "scene_index": 4, "section": "detail", "reason": "speech_file_broll", )"
              R"("start": 70.0, "end": 74.0, "score": 61.2, "duration": 4.0}, )"
              R"({"video_file": "d.mp4", "scene_index": 0, "section": "detail", "reason": "speech_file_broll", )"
              R"("start": 80.0, "end": 83.5, "score": 0, "duration": 3.5}])");
    EXPECT_EQ(l.total_clips, 2);
    EXPECT_DOUBLE_EQ(l.total_duration, 62.0);
    EXPECT_EQ(l.sections[1]["clip_count"], Valor(1));
    EXPECT_EQ(l.sections[1]["estimated_duration"], Valor(2.0));
}

// The two pieces lie in different sections and overlap from 15 to 20. The merged clip runs from
// the earliest start to the latest end, so it lasts 30.5 seconds and not the 35.5 of both
// durations added.
TEST(Secciones, PiecesOfOneSpeechBecomeOneClip) {
    const Limpieza l = limpiar(R"([
        {"video_file": "/c/cam/Brindis.final.mp4", "scene_type": "speech", "in_point": 10.0, "out_point": 20.0,
         "estimated_duration": 10.0, "reason": "r", "segments": [{"start": 10.0, "end": 20.0, "reason": "full_speech"}]},
        {"video_file": "/c/cam/Brindis.final.mp4", "scene_type": "ceremony", "in_point": 15.0, "out_point": 40.5,
         "estimated_duration": 25.5, "segments": [{"start": 15.0, "end": 40.5, "reason": "full_speech"}]},
        {"video_file": "solo.mp4", "scene_type": "ceremony", "in_point": 0.0, "out_point": 5.0,
         "estimated_duration": 5.0, "segments": [{"start": 0.0, "end": 5.0, "reason": "full_speech"}]}])");
    EXPECT_EQ(l.lineas, (std::vector<std::string>{"  [Speech-merge] Brindis: 2 scenes → 1 clip (10.0s–40.5s)"}));
    ASSERT_EQ(l.sections[0]["clips"].tamano(), 1u);
    const Valor& m = l.sections[0]["clips"][0];
    // The merged clip stays in the place of the first piece and keeps its other fields, such as
    // reason "r". Its segments are replaced by a single one covering the whole span, with a null
    // score because no single piece's score applies to it.
    EXPECT_EQ(json_texto(m), R"({"video_file": "/c/cam/Brindis.final.mp4", "scene_type": "speech", "in_point": 10.0, )"
                             R"("out_point": 40.5, "estimated_duration": 30.5, "reason": "r", "segments": )"
                             R"([{"start": 10.0, "end": 40.5, "score": null, "reason": "full_speech"}]})");
    EXPECT_EQ(tramos(l.sections[1]["clips"]), "0.0-5.0 ");  // a file with one whole-speech clip is left alone
    EXPECT_EQ(l.total_clips, 2);
    // 30.5 for the merged speech plus 5.0 for solo.mp4. Before the merge the total was 40.5.
    EXPECT_DOUBLE_EQ(l.total_duration, 35.5);
    EXPECT_EQ(l.sections[1]["estimated_duration"], Valor(5.0));
    EXPECT_TRUE(l.discards.vacio());  // the merged-away piece leaves no trace
    // The folder is removed first and the name is then cut at its first dot, so
    // "Brindis.final.mp4" loses both endings and the dot in folder "b.c" does not matter.
    EXPECT_EQ(_nombre_corto("Brindis.final.mp4"), "Brindis");
    EXPECT_EQ(_nombre_corto("a/b.c/d"), "d");
}

TEST(Secciones, FinalOrderIsChronologicalAndStable) {
    // Trusted clocks order the clips across cameras; equal keys keep the section-then-clip order.
    const Valor fa = json_leer(R"({
        "a.mp4": {"recording_start_time": 100.0, "time_source": "metadata"},
        "b.mp4": {"recording_start_time": 50.0, "time_source": "metadata"}})");
    // Recording start plus in point gives 100 + 0 = 100, 50 + 50 = 100 and 50 + 10 = 60. The last
    // clip therefore comes first, and the two at 100 keep their section order, x before y.
    const Limpieza l = limpiar(R"([
        {"video_file": "a.mp4", "scene_type": "x", "in_point": 0.0, "out_point": 2.0, "estimated_duration": 2.0},
        {"video_file": "b.mp4", "scene_type": "y", "in_point": 50.0, "out_point": 52.0, "estimated_duration": 2.0},
        {"video_file": "b.mp4", "scene_type": "x", "in_point": 10.0, "out_point": 12.0, "estimated_duration": 2.0}])",
                               fa);
    EXPECT_EQ(tramos(l.all_selected), "10.0-12.0 0.0-2.0 50.0-52.0 ");
}

}  // namespace
}  // namespace vion::cutlist
