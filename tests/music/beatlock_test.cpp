// The approved selection and the slots, the song's in-point and the beat snapping of clip ends.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "fixtures/fixtures.h"
#include "music/beatlock.h"

namespace vion::beatlock {
namespace {

namespace fs = std::filesystem;

Valor json(const std::string& s) { return herramientas::json_leer(s); }

std::map<std::string, std::string> ids(const std::optional<Asignacion>& a) {
    std::map<std::string, std::string> r;
    if (a)
        for (const auto& [slot, c] : *a) r[slot] = c["id"].como_texto();
    return r;
}

TEST(Beatlock, SeleccionAprobada) {
    const fs::path d = fixtures::carpeta_temporal("beatlock.seleccion");
    const fs::path m = d / "music_candidates";
    fs::create_directories(m);
    std::ofstream(m / "a.m4a") << "a";
    std::ofstream(m / "b.m4a") << "b";
    // A song beside the project, not one the user added: never taken (its analysis would be written beside it).
    std::ofstream(d / "fuera.m4a") << "f";
    auto escribir = [&](const std::string& nombre, const std::string& texto) { std::ofstream(d / nombre) << texto; };
    const std::string a = (m / "a.m4a").string(), b = (m / "b.m4a").string(), ido = (m / "ido.m4a").string(),
                      fuera = (d / "fuera.m4a").string();
    escribir("music_candidates.json", "{\"candidates\": [{\"id\": \"A\", \"file\": \"" + a + "\", \"v\": 1}, {\"id\": \"B\", \"file\": \"" +
                                          b + "\"}, {\"id\": \"X\", \"file\": \"" + ido + "\"}, {\"id\": \"A\", \"file\": \"" +
                                          a + "\", \"v\": 2}, {\"id\": \"F\", \"file\": \"" + fuera + "\"}]}");
    EXPECT_FALSE(_load_selection(d));  // no selection file
    auto cargar = [&](const std::string& sel) {
        escribir("music_selection.json", sel);
        std::vector<std::string> r;
        if (const auto s = _load_selection(d))
            for (const Valor& c : *s) r.push_back(c["id"].como_texto());
        return r;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(cargar(R"({"approved": ["B", "A", "Z", "X"]})"), (V{"B", "A"}));
    EXPECT_EQ((*_load_selection(d))[1]["v"], Valor(2));  // the later record of an id wins
    EXPECT_EQ(cargar(R"({"approved": [], "party": "A", "emotional": "B"})"), (V{"B", "A"}));
    EXPECT_EQ(cargar(R"({"approved": null, "party": "", "emotional": null})"), V{});
    EXPECT_EQ(cargar(R"({"approved": ["X", "Z"]})"), V{});
    EXPECT_EQ(cargar(R"({"approved": ["A", "A"]})"), (V{"A", "A"}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(cargar(R"({"approved": ["F", "B"]})"), V{"B"});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("fuera.m4a no está en music_candidates"), std::string::npos);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(cargar("{\"approved\": [").empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("  [Música] selección ilegible (", 0), 0u);
}

TEST(Beatlock, ProyectoMovidoConservaSuCancion) {
    const fs::path raiz = fixtures::carpeta_temporal("beatlock.movido");
    const fs::path viejo = raiz / "Boda", nuevo = raiz / "Boda movida";
    fs::create_directories(viejo / "music_candidates");
    std::ofstream(viejo / "music_candidates" / "local_a.m4a") << "a";
    // Another project's song of the same name is not this one's: only the name is looked up, here.
    fs::create_directories(raiz / "otro" / "canciones");
    std::ofstream(raiz / "otro" / "canciones" / "local_b.m4a") << "b";
    std::ofstream(viejo / "music_candidates.json")
        << "{\"candidates\": [{\"id\": \"A\", \"file\": \"" + (viejo / "music_candidates" / "local_a.m4a").string() +
               "\"}, {\"id\": \"B\", \"file\": \"" + (raiz / "otro" / "canciones" / "local_b.m4a").string() +
               "\"}, {\"id\": \"C\", \"file\": \"" + (raiz / "otro" / "music_candidates" / "local_c.m4a").string() + "\"}]}";
    std::ofstream(viejo / "music_selection.json") << R"({"approved": ["A", "B", "C"]})";
    fs::rename(viejo, nuevo);
    std::ofstream(nuevo / "music_candidates" / "local_b.m4a") << "b";
    testing::internal::CaptureStdout();
    const auto s = _load_selection(nuevo);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 1u);
    EXPECT_EQ((*s)[0]["id"], Valor("A"));
    EXPECT_EQ((*s)[0]["file"], Valor((nuevo / "music_candidates" / "local_a.m4a").string()));
}

TEST(Beatlock, Ranuras) {
    const Valor A = json(R"({"id": "A", "slot_fit": {"emotional": 0.9, "party": 0.2}})");
    const Valor B = json(R"({"id": "B", "slot_fit": {"emotional": 0.5, "party": 0.8}})");
    const Valor C = json(R"({"id": "C", "slot_fit": {"emotional": 0.95}, "score": 0.85})");
    const Valor D = json(R"({"id": "D", "slot_fit": {"emotional": 0.5}})");
    using M = std::map<std::string, std::string>;
    const std::map<std::string, double> cero{{"party", 0}, {"emotional", 0}}, calma{{"party", 10}, {"emotional", 20}};
    EXPECT_EQ(ids(_assign_slots({A}, cero)), (M{{"party", "A"}}));
    EXPECT_EQ(ids(_assign_slots({A}, calma)), (M{{"emotional", "A"}}));
    EXPECT_EQ(ids(_assign_slots({A, B}, cero)), (M{{"emotional", "A"}, {"party", "B"}}));
    EXPECT_EQ(ids(_assign_slots({B, A}, cero)), (M{{"emotional", "A"}, {"party", "B"}}));
    // C's party fit is its score (0.85): A + C (1.75) beats C + B (1.75, reached later) and A + B (1.7).
    EXPECT_EQ(ids(_assign_slots({A, B, C}, cero)), (M{{"emotional", "A"}, {"party", "C"}}));
    // Equal sums: the first song of the selection takes the calm slot.
    EXPECT_EQ(ids(_assign_slots({D, json(R"({"id": "E", "slot_fit": {"emotional": 0.5}})")}, cero)),
              (M{{"emotional", "D"}, {"party", "E"}}));
    // One song approved twice keeps its music: the one-song rule, not a failed pair.
    EXPECT_EQ(ids(_assign_slots({A, A}, calma)), (M{{"emotional", "A"}}));
}

TEST(Beatlock, EntradaDeLaCancion) {
    const Valor coros = json(R"({"duration": 200, "phrases": [82.0, 86.3], "sections": [
        {"start": 0, "label": "intro"}, {"start": 60, "label": "chorus", "chorus_confidence": 0.7},
        {"start": 120, "label": "chorus", "chorus_confidence": 0.7}, {"start": 150, "label": "chorus"}]})");
    EXPECT_EQ(_best_chorus_start(coros), 60.0);
    EXPECT_FALSE(_best_chorus_start(json(R"({"sections": [{"start": 3, "label": "verse"}]})")));
    EXPECT_FALSE(_best_chorus_start(json("{}")));
    EXPECT_EQ(_best_chorus_start(json(R"({"sections": [{"start": 5, "label": "chorus"},
        {"start": 9, "label": "chorus", "chorus_confidence": 0.1}]})")), 9.0);
    EXPECT_EQ(_pick_song_in(coros, 20, 50, 45), 41.5);
    Valor una = coros.profunda();
    una["phrases"] = Valor::lista({84.75});
    EXPECT_EQ(_pick_song_in(una, 20, 50, 45), 39.5);  // equal distances: the earliest in-point
    const Valor corta = json(R"({"duration": 100, "phrases": [96], "sections": [{"start": 80, "label": "chorus"}]})");
    EXPECT_EQ(_pick_song_in(corta, 20, 50, 45), 50.0);
    const Valor temprano = json(R"({"duration": 100, "phrases": [46.6], "sections": [{"start": 10, "label": "chorus"}]})");
    EXPECT_EQ(_pick_song_in(temprano, 20, 50, 45), 1.5);
    EXPECT_EQ(_pick_song_in(json(R"({"duration": 30, "phrases": [10]})"), 0, 50, 45), 0.0);  // shorter than the slot
    EXPECT_EQ(_pick_song_in(json(R"({"duration": 200, "sections": [{"start": 61.2345, "label": "chorus"}]})"), 20, 50, 45),
              41.2345);  // no phrases: the base, unrounded
    EXPECT_EQ(_pick_song_in(coros, 60, 50, 0), 0.0);  // the chorus at the climax offset: from the start
}

Valor clip(double end, double dur, const char* archivo = "a.mp4", bool habla = false) {
    Valor c = Valor::mapa({{"start", end - dur}, {"end", end}, {"duration", dur}, {"video_file", archivo}});
    if (habla) c["is_speech"] = true;
    return c;
}

TEST(Beatlock, AjusteAlRitmo) {
    int preguntas = 0;
    double tol = 0.5;
    const Rejilla rejilla = [&](double) {
        ++preguntas;
        return std::pair{std::vector<double>{2.0, 4.0, 6.0, 8.0, 10.0}, tol};
    };
    std::vector<Valor> vacio;
    EXPECT_EQ(_snap_timeline(vacio, rejilla, 1.0, {}), 0);
    std::vector<Valor> habla{clip(10, 3.7, "a.mp4", true), clip(20, 2.2, "a.mp4", true)};
    EXPECT_EQ(_snap_timeline(habla, rejilla, 1.0, {}), 0);
    EXPECT_EQ(preguntas, 0);
    // 3.6 -> 4.0 (longer by 0.4); then 6.9 and 8.9 are 0.9 from their nearest points: refused; 10.4 -> 10.0
    // would leave 1.1 of a clip, below 1.2: refused.
    std::vector<Valor> cs{clip(13.6, 3.6), clip(30.0, 2.9), clip(50.0, 2.0), clip(60.0, 1.5, "b.mp4")};
    EXPECT_EQ(_snap_timeline(cs, rejilla, 1.2, {{"a.mp4", 100.0}}), 1);
    EXPECT_EQ(cs[0]["end"], Valor(14.0));
    EXPECT_EQ(cs[0]["duration"], Valor(4.0));
    EXPECT_EQ(cs[1]["duration"], Valor(2.9));
    EXPECT_EQ(cs[3]["duration"], Valor(1.5));
    // Exactly one tolerance away, exactly min_dur left, exactly the source's end: all allowed. The next cut is
    // measured from the point the first moved to (2.0 + 2.5 = 4.5, to 4.0).
    std::vector<Valor> borde{clip(9.5, 1.5), clip(20.5, 2.5, "b.mp4")};
    EXPECT_EQ(_snap_timeline(borde, rejilla, 2.0, {{"a.mp4", 10.0}, {"b.mp4", 21.0}}), 2);
    EXPECT_EQ(borde[0]["end"], Valor(10.0));
    EXPECT_EQ(borde[1]["end"], Valor(20.0));
    EXPECT_EQ(borde[1]["duration"], Valor(2.0));
    // Halfway between two points: the earlier one.
    tol = 2.0;
    std::vector<Valor> medio{clip(8.0, 3.0)};
    EXPECT_EQ(_snap_timeline(medio, rejilla, 1.0, {}), 1);
    EXPECT_EQ(medio[0]["end"], Valor(7.0));
    // Lengthening past the source's end is refused, even when the point on the other side is within reach.
    std::vector<Valor> fin{clip(9.1, 3.1)};
    EXPECT_EQ(_snap_timeline(fin, rejilla, 1.0, {{"a.mp4", 9.8}}), 0);
    EXPECT_EQ(fin[0]["end"], Valor(9.1));
    EXPECT_EQ(_snap_timeline(fin, rejilla, 1.0, {}), 1);  // a file with no known end: no limit
    EXPECT_EQ(fin[0]["end"], Valor(10.0));
    // A cut already on the grid counts as moved, unless the clip is shorter than min_dur.
    std::vector<Valor> justo{clip(7.0, 2.0)};
    EXPECT_EQ(_snap_timeline(justo, rejilla, 2.0, {}), 1);
    EXPECT_EQ(_snap_timeline(justo, rejilla, 2.5, {}), 0);
}

}  // namespace
}  // namespace vion::beatlock
