// The language catalogue: typed lists, the correction of a detected language, the project file, the command line.
#include "speech/idiomas.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fixtures/fixtures.h"
#include "core/plataforma.h"

using namespace vion;
using idiomas::Lectura;

namespace {

using Pares = std::vector<std::pair<std::string, double>>;

// Reads bytes untranslated, so the layout checks below compare exactly what was written. A file
// that can't be opened yields an empty string.
std::string leer(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// read. Earlier content is replaced.
void escribir(const std::filesystem::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }

}  // namespace

TEST(Idiomas, LecturaDeLoQueEscribeElUsuario) {
    struct Caso {
        const char* texto;
        const char* ui;
        Lectura esperado;
    };
    // The first expected list holds recognised codes, the second the words left over. Codes are
    // deduplicated ("Hebreo, he; HEBREO" gives one "he"), leftovers are not ("xx, xx" stays
    // twice). Two-letter codes match anywhere, so the Spanish preposition in "hebreo de israel"
    // reads as German. Names depend on the interface language: "german" is found under "en" but
    // left over under "es".
    const std::vector<Caso> casos = {
        {"hebreo, inglés y francés", "es", {{"he", "en", "fr"}, {"y"}}},
        {"Español/English; עברית", "es", {{"es", "en", "he"}, {}}},
        {"ES", "es", {{"es"}, {}}},
        {"german", "es", {{}, {"german"}}},
        {"german", "en", {{"de"}, {}}},
        {"hebreo de israel", "es", {{"he", "de"}, {"israel"}}},
        {"lengua de señas", "es", {{"de"}, {"lengua", "señas"}}},
        {"klingon", "es", {{}, {"klingon"}}},
        {"xx, xx", "es", {{}, {"xx", "xx"}}},
        {"Hebreo, he; HEBREO", "es", {{"he"}, {}}},
        {"chinese mandarin", "en", {{"zh"}, {}}},
        {"", "es", {{}, {}}},
        {" , ;\t| / \n ", "es", {{}, {}}},
        {"ייִדיש", "es", {{"yi"}, {}}},
        {"יידיש", "es", {{"yi"}, {}}},
        {"Ídish", "fr", {{"yi"}, {}}},
        {"  INGLES ", "es", {{"en"}, {}}},
    };
    for (const auto& c : casos) EXPECT_EQ(idiomas::interpretar(c.texto, c.ui), c.esperado) << c.texto << " / " << c.ui;
    // An absent text reads like an empty one: both lists empty, no failure.
    EXPECT_EQ(idiomas::interpretar(std::nullopt), (Lectura{}));
}

TEST(Idiomas, IndiceYCatalogo) {
    // The index is built per interface language, so each size is pinned separately.
    EXPECT_EQ(idiomas::_indice("es").size(), 50u);
    EXPECT_EQ(idiomas::_indice("en").size(), 48u);
    EXPECT_EQ(idiomas::_plano(" Inglés "), "ingles");
    std::vector<std::string> es, en;
    for (const auto& [c, n] : idiomas::catalogo("es")) es.push_back(c);
    for (const auto& [c, n] : idiomas::catalogo("en")) en.push_back(c);
    // The order follows the names in the interface language, not the codes: "zh" comes early as
    // "chino". Names starting with an accented letter sort after the plain ones, which puts
    // "ídish" last.
    EXPECT_EQ(es, (std::vector<std::string>{"de", "zh", "ko", "es", "fr", "he", "en", "it", "ja", "nl", "pl", "pt",
                                            "ru", "uk", "ar", "yi"}));
    EXPECT_EQ(en, (std::vector<std::string>{"ar", "zh", "nl", "en", "fr", "de", "he", "it", "ja", "ko", "pl", "pt",
                                            "ru", "es", "uk", "yi"}));
    EXPECT_EQ(idiomas::catalogo("es").back().second, "ídish");
    // An unknown code comes back as its own name, and an interface language without names of its
    // own, here "fr", falls back to Spanish.
    EXPECT_EQ(idiomas::nombre("xx"), "xx");
    EXPECT_EQ(idiomas::nombre("zh", "en"), "chinese");
    EXPECT_EQ(idiomas::nombre("zh", "fr"), "chino");
}

TEST(Idiomas, CorreccionDelIdiomaDetectado) {
    using R = std::pair<std::optional<std::string>, std::string>;
    const std::vector<std::string> he_es = {"he", "es"};
    // "ar" is outside the list and its 0.28 is too low to keep, so the listed language with the
    // highest probability wins: "he" at 0.2 over "es" at 0.1.
    EXPECT_EQ(idiomas::elegir_idioma("ar", 0.28, Pares{{"ar", 0.28}, {"he", 0.2}, {"es", 0.1}}, he_es),
              (R{"he", "de tu lista"}));
    // With no listed language among the candidates, the first of the list is taken.
    EXPECT_EQ(idiomas::elegir_idioma("ar", 0.28, Pares{{"ar", 0.28}}, he_es), (R{"he", "de tu lista"}));
    // On a tie the order of the candidates decides, not that of the list.
    EXPECT_EQ(idiomas::elegir_idioma("ar", 0.28, Pares{{"es", 0.1}, {"he", 0.1}}, he_es), (R{"es", "de tu lista"}));
    // The threshold includes 0.85 itself; 0.84 below falls back to the list, as does a missing
    // confidence.
    EXPECT_EQ(idiomas::elegir_idioma("ar", 0.85, std::nullopt, he_es), (R{"ar", "detectado con confianza 0.85"}));
    EXPECT_EQ(idiomas::elegir_idioma("ar", 0.912, std::nullopt, he_es), (R{"ar", "detectado con confianza 0.91"}));
    EXPECT_EQ(idiomas::elegir_idioma("ar", 0.84, std::nullopt, he_es), (R{"he", "de tu lista"}));
    EXPECT_EQ(idiomas::elegir_idioma("ar", std::nullopt, std::nullopt, he_es), (R{"he", "de tu lista"}));
    // Confidence is ignored when there is no list to correct against, or when the detected
    // language is already in it.
    EXPECT_EQ(idiomas::elegir_idioma("ar", 0.01, std::nullopt, {}), (R{"ar", "detectado"}));
    EXPECT_EQ(idiomas::elegir_idioma("es", 0.01, std::nullopt, he_es), (R{"es", "detectado"}));
}

TEST(Idiomas, ArchivoDelProyecto) {
    const std::filesystem::path d = fixtures::carpeta_temporal("idiomas.archivo");
    EXPECT_TRUE(idiomas::leer_idiomas_del_proyecto(d).empty());
    // Saving creates the missing parent folders.
    idiomas::guardar_idiomas_del_proyecto(d / "nueva" / "sub", {"es", "he"}, "es");
    EXPECT_EQ(leer(d / "nueva" / "sub" / "idiomas.json"),
              "{\n  \"idiomas\": [\n    \"es\",\n    \"he\"\n  ],\n  \"ui\": \"es\"\n}");
    idiomas::guardar_idiomas_del_proyecto(d, {}, "fr");
    EXPECT_EQ(leer(d / "idiomas.json"), "{\n  \"idiomas\": [],\n  \"ui\": \"fr\"\n}");
    EXPECT_TRUE(idiomas::leer_idiomas_del_proyecto(d).empty());
    struct Caso {
        const char* texto;
        std::vector<std::string> esperado;
    };
    // Malformed content reads as no languages instead of throwing. Inside a valid list, unusable
    // entries are dropped one by one, while duplicates stay.
    for (const Caso& c : std::vector<Caso>{
             {"no es json", {}},
             {"{\"idiomas\": null}", {}},
             {"[\"he\"]", {}},
             {"{\"idiomas\": [\"he\", \"xx\", \"he\"]}", {"he", "he"}},
             {"{\"idiomas\": [\"sw\", 3, \"klingon\"]}", {"sw"}},  // known to the recogniser, outside the catalogue
         }) {
        escribir(d / "idiomas.json", c.texto);
        EXPECT_EQ(idiomas::leer_idiomas_del_proyecto(d), c.esperado) << c.texto;
    }
    // This check accepts more than the catalogue, which has no "yue".
    EXPECT_TRUE(idiomas::_whisper_conoce("yue"));
    EXPECT_FALSE(idiomas::_whisper_conoce("xx"));
}

TEST(Idiomas, LineaDeComandos) {
    const std::string prog = std::string(VION_BUILD_DIR) + "/idiomas";
    // Without --ui the names come out in Spanish.
    auto r = plataforma::ejecutar({prog, "--interpretar", "hebreo, inglés y francés"}, 30.0);
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.salida,
              "{\"codigos\": [\"he\", \"en\", \"fr\"], \"nombres\": [\"hebreo\", \"inglés\", \"francés\"], "
              "\"raros\": [\"y\"]}\n");
    // The catalogue is printed even though --interpretar is also given.
    r = plataforma::ejecutar({prog, "--ui", "en", "--interpretar", "x", "--catalogo"}, 30.0);
    EXPECT_EQ(r.codigo, 0);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the rest of the output free.
    EXPECT_EQ(r.salida.rfind("{\"catalogo\": [[\"ar\", \"arabic\"], [\"zh\", \"chinese\"]", 0), 0u) << r.salida;
    // Usage errors exit with 2: no action, an option without its value, an unknown option.
    EXPECT_EQ(plataforma::ejecutar({prog}, 30.0).codigo, 2);
    EXPECT_EQ(plataforma::ejecutar({prog, "--interpretar"}, 30.0).codigo, 2);
    EXPECT_EQ(plataforma::ejecutar({prog, "--otra"}, 30.0).codigo, 2);
}
