// The brief's hash and the paging state of `--more`.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "analysis/sellos.h"
#include "fixtures/fixtures.h"
#include "music/tunescout.h"

namespace fs = std::filesystem;

namespace vion::tunescout {
namespace {

// Holds the values whose JSON text is easy to get wrong: a non-ASCII letter, a real that must stay
// 1.0, a null, and a nested map with its keys out of order.
Valor brief() {
    return Valor::mapa({{"wants", Valor::lista({"canción", 1.0})},
                        {"event_type", "boda"},
                        {"n", Valor::mapa({{"b", 2}, {"a", Valor()}})}});
}

TEST(TunescoutPaginas, HashDelBrief) {
    EXPECT_EQ(sellos::md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    // Python: md5(json.dumps(b, sort_keys=True, ensure_ascii=False).encode())[:12]
    EXPECT_EQ(_brief_hash(brief()), "5414abde537b");
    // Same content with the keys reordered at both levels. The hash must not change, or --more
    // would start over after a mere reordering of the brief.
    const Valor otro_orden = Valor::mapa({{"n", Valor::mapa({{"a", Valor()}, {"b", 2}})},
                                          {"event_type", "boda"},
                                          {"wants", Valor::lista({"canción", 1.0})}});
    EXPECT_EQ(_brief_hash(otro_orden), _brief_hash(brief()));
    Valor cambiado = brief().profunda();
    cambiado["otro"] = "x";
    EXPECT_NE(_brief_hash(cambiado), _brief_hash(brief()));
}

// Walks one links file through its states; each write replaces the previous content, and the
// temporary stream closes at the end of its statement, so the text is on disk before _more_state
// reads it. Stored page 2 gives page 3, with the shown ids as exclusions.
TEST(TunescoutPaginas, EstadoDeMas) {
    const fs::path d = fixtures::carpeta_temporal("TunescoutPaginas.Mas");
    const fs::path links = d / "music_links.json";
    auto nuevo = [](const EstadoMas& e) { return e.page == 0 && e.excluded.empty() && e.raw_count == 0; };
    EXPECT_TRUE(nuevo(_more_state(links, brief())));
    std::ofstream(links) << "{\"brief_hash\": \"" << _brief_hash(brief())
                         << "\", \"page\": 2, \"shown_ids\": [\"a\", \"b\"], \"raw_count\": 40}";
    const EstadoMas e = _more_state(links, brief());
    EXPECT_EQ(e.page, 3);
    EXPECT_EQ(e.excluded, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(e.raw_count, 40);
    // Another brief no longer matches the stored hash, so paging starts again at 0 with nothing
    // excluded.
    EXPECT_TRUE(nuevo(_more_state(links, Valor::mapa({{"event_type", "boda"}}))));
    std::ofstream(links) << "{\"brief_hash\": \"" << _brief_hash(brief()) << "\"}";
    // A missing page counts as 0, so the next one is 1.
    EXPECT_EQ(_more_state(links, brief()).page, 1);
    // Truncated JSON gives a fresh state instead of an error.
    std::ofstream(links) << "{\"brief_hash\": ";
    EXPECT_TRUE(nuevo(_more_state(links, brief())));
}

}  // namespace
}  // namespace vion::tunescout
