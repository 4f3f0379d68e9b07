// Candidate gathering against the stand-in yt-dlp: the sizes asked (read from its argument log), the warnings and
// the merge by origin.
#include <gtest/gtest.h>

#include "music/tunescout.h"
#include "music/ytdlp_falso.h"

namespace vion::tunescout {
namespace {

class Reunir : public pruebas::SitioFalso {
protected:
    // The yt-dlp target of every listing run.
    std::vector<std::string> objetivos() {
        std::vector<std::string> r;
        for (const auto& c : corridas()) r.push_back(c.back());
        // The listings run in parallel, so the log's order changes from run to run; sorting makes
        // the targets comparable.
        std::sort(r.begin(), r.end());
        return r;
    }
    std::string items_del_mix() {
        // Gives the value after the first --playlist-items in the log, or an empty text if no run
        // had one; stopping one short keeps c[i + 1] in range.
        for (const auto& c : corridas())
            for (std::size_t i = 0; i + 1 < c.size(); ++i)
                if (c[i] == "--playlist-items") return c[i + 1];
        return "";
    }
};

Valor textos(std::initializer_list<const char*> xs) {
    Valor l = Valor::lista();
    for (const char* x : xs) l.agregar(x);
    return l;
}

// The texts go into the JSON unescaped, so a title with a quote or a backslash would break the
// listing.
std::string entrada(const std::string& id, const std::string& title, int dur = 200) {
    return "{\"id\": \"" + id + "\", \"title\": \"" + title + "\", \"channel\": \"c\", \"duration\": " +
           std::to_string(dur) + "}";
}

TEST_F(Reunir, SinReferencias) {
    lista("wedding song", "{\"entries\": [" + entrada("s1", "Uno") + ", " + entrada("s2", "Dos") + "]}");
    lista("wedding official video", "{\"entries\": [" + entrada("s2", "Dos bis") + "]}");
    tunequery::YouTubeSource fuente;
    std::vector<std::string> avisos;
    testing::internal::CaptureStdout();
    // Blank references count as none: no reference search is announced and the warning appears.
    const auto r = _gather(Valor::mapa({{"references", textos({"  ", ""})}}), fuente, avisos, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Buscando (metadata): 2 queries en paralelo…\n");
    EXPECT_EQ(avisos, (std::vector<std::string>{"sin referencias — agrega una canción o artista para mejores resultados"}));
    // Three entries come back but s2 is in both listings, so two candidates remain.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]["origin"], Valor("search"));
    EXPECT_EQ(r[1]["title"], Valor("Dos"));  // the first query's entry
    EXPECT_EQ(objetivos(), (std::vector<std::string>{"ytsearch120:wedding official video", "ytsearch120:wedding song"}));
    // Without this the second gather's targets would be added to the first's two and the
    // comparison below would see four.
    std::filesystem::remove(std::filesystem::path(dir_) / "log");
    _gather(Valor::mapa(), fuente, avisos, 2);
    EXPECT_EQ(objetivos(), (std::vector<std::string>{"ytsearch240:wedding official video", "ytsearch240:wedding song"}));
}

TEST_F(Reunir, ReferenciasMixesYFusion) {
    // The first reference: a live upload (a bad version), then the studio one; the second finds only a short clip.
    lista("Some Song song", "{\"entries\": [" + entrada("vivo", "Some Song (Live)") + ", " + entrada("ref1", "Some Song") + "]}");
    lista("Otra song", "{\"entries\": [" + entrada("corto", "Otra", 30) + "]}");
    lista("ref1", R"({"entries": [{"id": "ref1"}, {"id": "m1", "title": "M1"}, {"id": "m2", "title": "M2"}]})", "mix");
    lista("wedding song", "{\"entries\": [" + entrada("m2", "M2 busqueda") + ", " + entrada("ref1", "Some Song") + ", " +
                              entrada("s9", "Nueve") + "]}");
    tunequery::YouTubeSource fuente;
    std::vector<std::string> avisos;
    testing::internal::CaptureStdout();
    const auto r = _gather(Valor::mapa({{"references", textos({"  Some Song  ", "Otra"})}, {"avoid", textos({"karaoke"})}}),
                           fuente, avisos, 2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Buscando 2 referencia(s)…\n", 0), 0u) << out;
    EXPECT_EQ(avisos, (std::vector<std::string>{"referencia sin resultados: Otra"}));
    std::vector<std::string> ids, origenes;
    for (const Valor& e : r) {
        ids.push_back(e["id"].como_texto());
        origenes.push_back(e["origin"].como_texto());
    }
    // References come first, then the mix, then the search; an id already taken is not added
    // again, so ref1 stays a reference and m2 a mix entry although the search lists both.
    EXPECT_EQ(ids, (std::vector<std::string>{"ref1", "m1", "m2", "s9"}));
    EXPECT_EQ(origenes, (std::vector<std::string>{"reference", "mix", "mix", "search"}));
    EXPECT_EQ(r[2]["query"], Valor("mix:ref1"));
    EXPECT_EQ(items_del_mix(), "1-51");
    const auto o = objetivos();
    EXPECT_NE(std::find(o.begin(), o.end(), "ytsearch5:Some Song song"), o.end());
    EXPECT_NE(std::find(o.begin(), o.end(), "ytsearch240:wedding song"), o.end());
}

}  // namespace
}  // namespace vion::tunescout
