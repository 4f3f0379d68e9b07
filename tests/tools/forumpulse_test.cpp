/*
 * Checks how text is cut into sentences and how each is given a category, then the keyword tables
 * behind that. The first test runs a table of texts through classify_sentences and compares whole
 * results, so order and dropped sentences count too. The second pins the order of the tables,
 * because a sentence goes to the first category that matches.
 */
#include "forumpulse/forumpulse.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using vion::forumpulse::classify_sentences;
using Pares = std::vector<std::pair<std::string, std::string>>;

// One row of the table; nombre is printed when the row fails, as all rows share one check.
struct Caso {
    const char* nombre;
    std::string texto;
    Pares esperado;
};

TEST(Forumpulse, ClasificaLasFrases) {
    // Keywords match inside words, so "badge" counts as "bad" and "glove" as "love". Sentences
    // without a keyword vanish: "Dr." is cut off as a sentence of its own and dropped. Matching
    // ignores case, but the result keeps the original letters and bytes.
    const std::vector<Caso> casos = {
        {"dos frases, dos categorias",
         "Our video was amazing. The drone shots were bad.",
         {{"Our video was amazing.", "love"}, {"The drone shots were bad.", "hate"}}},
        {"solo la primera categoria", "I love it but regret the price", {{"I love it but regret the price", "love"}}},
        {"subcadena bad", "Nice badge", {{"Nice badge", "hate"}}},
        {"subcadena love", "A white glove", {{"A white glove", "love"}}},
        {"subcadena need", "A needle", {{"A needle", "wish"}}},
        {"subcadena perfect", "Todo perfecto", {{"Todo perfecto", "love"}}},
        {"mayusculas", "AMAZING", {{"AMAZING", "love"}}},
        {"sin blanco no corta", "It was great.Thanks, but bad", {{"It was great.Thanks, but bad", "hate"}}},
        {"dos cierres y dos blancos", "Really?!  Yes, we wish", {{"Yes, we wish", "wish"}}},
        {"ambas frases de ?!", "Really?! I love it.  Awful!", {{"I love it.", "love"}, {"Awful!", "hate"}}},
        {"una abreviatura corta", "Dr. Love was there", {{"Love was there", "love"}}},
        {"salto tras punto", "So happy.\nSo bad.", {{"So happy.", "love"}, {"So bad.", "hate"}}},
        {"salto sin cierre", "So happy\nso bad", {{"So happy\nso bad", "love"}}},
        {"no-break space tras punto", "Bad.\u00a0Love", {{"Bad.", "hate"}, {"Love", "love"}}},
        {"blancos alrededor", " \t Hope so. \n", {{"Hope so.", "wish"}}},
        {"wished", "She wished for more", {{"She wished for more", "wish"}}},
        {"nada coincide", "The cake. The band.", {}},
        {"vacio", "", {}},
        {"solo blancos", " \n\t\u3000 ", {}},
        {"mayusculas fuera de ASCII", "ÉTAIT PERFECT", {{"ÉTAIT PERFECT", "love"}}},
        {"bytes que no son UTF-8", "\xff\xfe bad. \xc3", {{"\xff\xfe bad.", "hate"}}},
    };
    for (const Caso& c : casos) EXPECT_EQ(classify_sentences(c.texto), c.esperado) << c.nombre;
}

TEST(Forumpulse, TablasEnSuOrden) {
    using namespace vion::forumpulse;
    // Fatal on purpose: the lines below index the table and would read past a shorter one.
    ASSERT_EQ(KEYWORDS.size(), 3u);
    // The order is behaviour: with "hate" first, a sentence holding words of both would change
    // category.
    EXPECT_EQ(KEYWORDS[0].nombre, "love");
    EXPECT_EQ(KEYWORDS[1].nombre, "hate");
    EXPECT_EQ(KEYWORDS[2].nombre, "wish");
    EXPECT_EQ(KEYWORDS[1].palabras.size(), 13u);
    EXPECT_EQ(KEYWORDS[2].palabras.back(), "future couples");
    // No bot identity and no forum address are made up: both are for a study to set.
    EXPECT_EQ(HEADERS[0].first, "User-Agent");
    EXPECT_EQ(HEADERS[0].second, "");
    EXPECT_EQ(BASE_URL, "");
    // Every keyword is stored lower case: they are compared with the lower-cased sentence as stored.
    for (const auto& cat : KEYWORDS)
        for (auto p : cat.palabras)
            for (char ch : p) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << p;
}

}  // namespace
