// The four-factor scene score: the worked example, the bounds of every factor, penalties, the highlight bonus and
// the keyword rules.
#include <gtest/gtest.h>

#include "analysis/scoring.h"

namespace sc = vion::scoring;
using vion::herramientas::json_leer;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;

namespace {

Valor desglose(const char* escena, const char* texto = "", const char* tipo = "general") {
    const auto [total, d] = sc::score_scene_quadrix(json_leer(escena), texto, tipo);
    EXPECT_EQ(Valor(total), d["total"]);
    return d;
}

std::int64_t factor(const char* clave, const char* escena, const char* texto = "", const char* tipo = "general") {
    return desglose(escena, texto, tipo)[clave].como_entero();
}

}  // namespace

TEST(Scoring, EjemploDeCeremonia) {
    const auto [total, d] = sc::score_scene_quadrix(
        json_leer(R"({"duration": 8.0, "face_count": 2, "motion_score": 12.0, "quality": "good",
                      "highlight_regions": [{"score": 0.72}]})"),
        "I do, I promise to love you forever", "ceremony");
    EXPECT_EQ(total, 100);
    EXPECT_EQ(json_texto(d), R"({"hook": 25, "flow": 25, "value": 35, "engagement": 15, "total": 100})");
}

TEST(Scoring, LimitesDeLosFactores) {
    struct Caso {
        const char* clave;
        const char* escena;
        std::int64_t esperado;
    };
    const std::vector<Caso> casos{
        {"flow", R"({"duration": 1.5})", 25},         {"flow", R"({"duration": 12})", 25},
        {"flow", R"({"duration": 12.01})", 20},       {"flow", R"({"duration": 30})", 20},
        {"flow", R"({"duration": 60})", 14},          {"flow", R"({"duration": 120})", 9},
        {"flow", R"({"duration": 0.8})", 8},          {"flow", R"({"duration": 0.79})", 3},
        {"flow", R"({"duration": 121})", 3},          {"flow", R"({"duration": 500, "is_photo": true})", 18},
        {"engagement", R"({"motion_score": 5.0})", 15}, {"engagement", R"({"motion_score": 30.0})", 15},
        {"engagement", R"({"motion_score": 55.0})", 12}, {"engagement", R"({"motion_score": 55.1})", 5},
        {"engagement", R"({"motion_score": 0.5})", 4},   {"engagement", R"({"motion_score": 1.0})", 8},
        {"engagement", R"({"motion_score": 12, "is_photo": true})", 7},
        // Hook: +3 for motion within [3, 60]; one face +10, two +15.
        {"hook", R"({"motion_score": 3.0})", 3},   {"hook", R"({"motion_score": 60.0})", 3},
        {"hook", R"({"motion_score": 60.1})", 0},  {"hook", R"({"face_count": 1})", 10},
        {"hook", R"({"face_count": 2})", 15},      {"hook", R"({"face_count": 5})", 15},
        // A slightly blurry scene loses 15 of flow (never below 0).
        {"flow", R"({"duration": 20, "quality": "slightly_blurry"})", 5},
        {"flow", R"({"duration": 0.5, "quality": "slightly_blurry"})", 0},
    };
    for (const auto& c : casos) EXPECT_EQ(factor(c.clave, c.escena), c.esperado) << c.clave << " " << c.escena;
    // Only ceremony, couple and speech earn a hook bonus; a type outside the table is worth 8.
    const std::vector<std::tuple<const char*, std::int64_t, std::int64_t>> tipos{
        {"ceremony", 6, 28}, {"couple", 4, 22}, {"speech", 2, 18}, {"dance", 0, 14}, {"preparation", 0, 10},
        {"detail", 0, 6},    {"general", 0, 14}, {"fiesta", 0, 8}};
    for (const auto& [tipo, hook, value] : tipos) {
        EXPECT_EQ(factor("hook", "{}", "", tipo), hook) << tipo;
        EXPECT_EQ(factor("value", "{}", "", tipo), value) << tipo;
    }
}

TEST(Scoring, TotalPenalizacionesYBono) {
    // 20 s (flow 20 - 15 = 5), motion 10 (hook 3, engagement 15), general 14: 37, then -15 on the total.
    EXPECT_EQ(json_texto(desglose(R"({"duration": 20, "motion_score": 10, "quality": "slightly_blurry"})")),
              R"({"hook": 3, "flow": 5, "value": 14, "engagement": 15, "total": 22})");
    // 0 + 3 + 6 + 4 = 13, minus 20: never below 0.
    EXPECT_EQ(json_texto(desglose(R"({"duration": 0, "motion_score": 0.0, "error": true})", "", "detail")),
              R"({"hook": 0, "flow": 3, "value": 6, "engagement": 4, "total": 0})");
    const std::vector<std::pair<const char*, std::int64_t>> bonos{
        {R"([{"score": 0.7}])", 5},   {R"([{"score": 0.3}, {"score": 0.55}])", 3}, {R"([{"score": 0.549}])", 0},
        {"[]", 0},                    {R"([{"start": 1}])", 0}};
    for (const auto& [regiones, bono] : bonos) {
        const std::string e = std::string(R"({"duration": 5, "motion_score": 10, "highlight_regions": )") + regiones + "}";
        // hook 3 + flow 25 + value 14 + engagement 15 = 57.
        EXPECT_EQ(desglose(e.c_str())["total"].como_entero(), 57 + bono) << regiones;
    }
}

TEST(Scoring, PalabrasClave) {
    // Plain substrings of the full lower case, each keyword once: "emocionado" finds "emocion" too, "emoción" neither.
    EXPECT_EQ(factor("value", "{}", "estoy emocionado, muy emocionado"), 14 + 4);
    EXPECT_EQ(factor("value", "{}", "qué emoción"), 14);
    EXPECT_EQ(factor("value", "{}", "FELIZ CUMPLEAÑOS"), 14 + 2 + 3);  // "feliz" and "feliz cumpleaños"
    EXPECT_EQ(factor("value", "{}", "vamos"), 14 + 2);                 // "amo" inside "vamos"
    EXPECT_EQ(factor("value", "{}", "you may kiss the bride"), 14 + 2 + 6);
    EXPECT_EQ(factor("value", "{}", "CELEBRACIÓN"), 14 + 3);
    // Emotional hits stop at 10, key moments at 7, the value at 35.
    EXPECT_EQ(factor("value", "{}", "love beautiful forever always happy joy"), 14 + 10 + 3);
    EXPECT_EQ(factor("value", "{}", "rings bouquet votos", "ceremony"), 35);
    EXPECT_EQ(factor("hook", "{}", "I KNOW"), 6);  // "now" inside "know"
    EXPECT_EQ(factor("hook", "{}", ""), 0);
}
