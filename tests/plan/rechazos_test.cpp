// Discard labels: class, distance, folder and phrase of every kind of discard, in Spanish and English.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "plan/rechazos.h"
#include "plan/rechazos/interno.h"

namespace rz = vion::rechazos;
using vion::herramientas::json_texto;
using vion::herramientas::OpcionesJson;
using vion::herramientas::Valor;

namespace {

Valor m(const char* medida, Valor valor, Valor limite, const char* sentido) {
    return Valor::mapa({{"medida", medida}, {"valor", valor}, {"limite", limite}, {"sentido", sentido}});
}

Valor d(std::initializer_list<std::pair<std::string, Valor>> campos) { return Valor::mapa(campos); }

std::string utf8(const Valor& v) {
    OpcionesJson op;
    op.ensure_ascii = false;
    return json_texto(v, op);
}

struct Caso {
    Valor d;
    const char* grupo;
    const char* es;
    const char* en;
    std::optional<double> distancia;
    const char* carpeta;
};

}  // namespace

TEST(Rechazos, FrasesYCarpetas) {
    const Caso casos[] = {
        {d({{"reason", "quality_or_motion"}, {"quality", "blurry"}, {"exceso", m("nitidez", 82, 100, "menor")}}),
         "desenfocado", "desenfocado: le faltó 18 % de foco", "out of focus: 18% short of focus", 0.18, "rechazados"},
        {d({{"reason", "quality_or_motion"}, {"quality", "blurry"}, {"exceso", m("nitidez", 75, 100, "menor")}}),
         "desenfocado", "desenfocado: le faltó 25 % de foco", "out of focus: 25% short of focus", 0.25, "rechazados"},
        {d({{"reason", "quality_or_motion"}, {"quality", "blurry"}, {"exceso", m("nitidez", 74.9, 100, "menor")}}),
         "desenfocado", "desenfocado: le faltó 25 % de foco", "out of focus: 25% short of focus", 0.251, "sin_usar"},
        // A false duration: a 49.5 s piece is not "too short".
        {d({{"reason", "quality_or_motion"}, {"quality", "too_short"}, {"falla", m("duracion", 49.5, 1.5, "menor")}}),
         "calidad", "calidad de la escena", "scene quality", std::nullopt, "rechazados"},
        {d({{"reason", "quality_or_motion"},
            {"quality", "blurry"},
            {"exceso", Valor::mapa()},
            {"falla", m("duracion", 49.5, 1.5, "menor")}}),
         "desenfocado", "desenfocado", "out of focus", std::nullopt, "rechazados"},
        {d({{"reason", "quality_or_motion"},
            {"quality", "too_short"},
            {"exceso", m("duracion", 1.2, 1.5, "menor")},
            {"falla", m("duracion", 49.5, 1.5, "menor")}}),
         "muy_corto", "muy corto: dura 1,2 s, el mínimo es 1,5 s", "too short: lasts 1.2 s, the minimum is 1.5 s", 0.2,
         "rechazados"},
        {d({{"reason", "quality_or_motion"}, {"exceso", m("movimiento", 3.0, 1.0, "mayor")}}), "movido",
         "movido: se movió el triple de lo permitido", "shaky: moved three times the allowed amount", 2.0, "sin_usar"},
        {d({{"reason", "quality_or_motion"}, {"exceso", m("nitidez", 90, 100, "menor")}}), "muy_corto",
         "muy corto: le faltó 10 % de foco", "too short: 10% short of focus", 0.1, "rechazados"},
        {d({{"reason", "corto_tras_unir"}, {"falla", m("duracion", 0.8, 1.5, "menor")}}), "muy_corto",
         "muy corto al unir: dura 0,8 s, el mínimo es 1,5 s",
         "too short after joining: lasts 0.8 s, the minimum is 1.5 s", 0.467, "sin_usar"},
        {d({{"reason", "corto_tras_unir"}, {"falla", m("duracion", 0.8, 1.0, "menor")}}), "muy_corto",
         "muy corto al unir: dura 0,8 s, el mínimo es 1 s", "too short after joining: lasts 0.8 s, the minimum is 1 s",
         0.2, "rechazados"},
        {d({{"reason", "ventana_mala"}, {"detail", "quemado"}, {"exceso", m("quemado", 0.3, 0.2, "mayor")}}), "luz",
         "quemado: 30 % de la imagen reventada, el límite es 20 %",
         "blown out: 30% of the image blown out, the limit is 20%", 0.5, "sin_usar"},
        {d({{"reason", "ventana_mala"}, {"detail", "desenfocado"}, {"exceso", m("aplastado", 0.3, 0.2, "mayor")}}),
         "desenfocado", "todo negro: 30 % de la imagen en negro, el límite es 20 %",
         "all black: 30% of the image black, the limit is 20%", 0.5, "sin_usar"},
        // A measure past its limit by less than the shown precision gets the digits that tell them apart.
        {d({{"reason", "ventana_mala"}, {"detail", "desenfocado"}, {"exceso", m("aplastado", 0.4912, 0.49, "mayor")}}),
         "desenfocado", "todo negro: 49,1 % de la imagen en negro, el límite es 49,0 %",
         "all black: 49.1% of the image black, the limit is 49.0%", 0.002, "rechazados"},
        {d({{"reason", "ventana_mala"}, {"detail", "quemado"}, {"exceso", m("quemado", 0.20004, 0.2, "mayor")}}),
         "luz", "quemado: 20,004 % de la imagen reventada, el límite es 20,000 %",
         "blown out: 20.004% of the image blown out, the limit is 20.000%", 0.0, "rechazados"},
        {d({{"reason", "corto_tras_unir"}, {"falla", m("duracion", 1.48, 1.5, "menor")}}), "muy_corto",
         "muy corto al unir: dura 1,48 s, el mínimo es 1,50 s",
         "too short after joining: lasts 1.48 s, the minimum is 1.50 s", 0.013, "rechazados"},
        {d({{"reason", "ventana_mala"},
            {"detail", "cámara en movimiento"},
            {"exceso", m("temblor", 2.0, 1.0, "mayor")}}),
         "movido", "movido: tembló el doble de lo permitido", "shaky: shook twice the allowed amount", 1.0, "sin_usar"},
        {d({{"reason", "ventana_mala"},
            {"detail", "cámara en movimiento"},
            {"exceso", m("movimiento", 14, 10, "mayor")}}),
         "movido", "movido: se movió 40 % más de lo permitido", "shaky: moved 40% over the allowed amount", 0.4,
         "sin_usar"},
        {d({{"reason", "ventana_mala"},
            {"detail", "cámara en movimiento"},
            {"exceso", m("movimiento", 24, 10, "mayor")}}),
         "movido", "movido: se movió 2,4 veces lo permitido", "shaky: moved 2.4 times the allowed amount", 1.4,
         "sin_usar"},
        {d({{"reason", "ventana_mala"},
            {"detail", "cámara en movimiento"},
            {"exceso", m("movimiento", 1.96, 1.0, "mayor")}}),
         "movido", "movido: se movió el doble de lo permitido", "shaky: moved twice the allowed amount", 0.96,
         "sin_usar"},
        {d({{"reason", "ventana_mala"},
            {"detail", "la luz cambia demasiado"},
            {"exceso", m("luz_variable", 3.02, 1.0, "mayor")}}),
         "luz", "la luz cambia: la luz varió el triple de lo permitido",
         "flickering light: the light changed three times the allowed amount", 2.02, "sin_usar"},
        {d({{"reason", "ventana_mala"}, {"detail", "movimiento brusco"}, {"exceso", m("zoom", 1.003, 1.0, "mayor")}}),
         "movido", "zoom brusco: el zoom saltó apenas sobre el límite",
         "zoom jump: the zoom jumped just over the limit", 0.003, "rechazados"},
        {d({{"reason", "ventana_mala"}, {"detail", rz::NO_MEDIDO}}), "no_se_pudo_leer", "no se pudo medir el tramo",
         "the clip could not be measured", std::nullopt, "rechazados"},
        {d({{"reason", "low_score"}, {"exceso", m("puntaje", 0.498, 0.5, "menor")}}), "menos_interesante",
         "menos interesante: quedó justo bajo el mínimo", "less interesting: just under the minimum", 0.004,
         "rechazados"},
        {d({{"reason", "low_score"}, {"exceso", m("puntaje", 0.45, 0.5, "menor")}}), "menos_interesante",
         "menos interesante: le faltó 10 % de puntaje", "less interesting: 10% short of the score", 0.1, "rechazados"},
        {d({{"reason", "low_score"}, {"quality", "slightly_blurry"}, {"exceso", m("nitidez", 120, 100, "menor")}}),
         "desenfocado", "algo desenfocado: quedó justo bajo el mínimo", "slightly out of focus: just under the minimum",
         0.0, "rechazados"},
        {d({{"reason", "quitado_usuario"}, {"video_file", "v"}, {"start", 1.0}, {"end", 2.0}}), "quitado",
         "lo quitaste tú", "you removed it", std::nullopt, "sin_usar"},
        {d({{"reason", "limite_por_clip"}, {"exceso", m("puntaje", 0.49, 0.5, "menor")}}), "limite_por_clip",
         "sobraba: límite de fragmentos por video: le faltó 2 % de puntaje",
         "over the per-video limit: 2% short of the score", 0.02, "sin_usar"},
        // Unknown motives, and measures that give no distance.
        {d({{"reason", "algo_nuevo"}}), "movido", "movido", "shaky", std::nullopt, "rechazados"},
        {d({}), "movido", "movido", "shaky", std::nullopt, "rechazados"},
        {d({{"reason", "ventana_mala"}, {"detail", "otra cosa"}, {"exceso", m("temblor", 9.0, 1.0, "mayor")}}),
         "movido", "movido: tembló 9 veces lo permitido", "shaky: shook 9 times the allowed amount", 8.0, "sin_usar"},
        {d({{"reason", "low_score"}, {"exceso", m("puntaje", 0.3, 0, "menor")}}), "menos_interesante",
         "menos interesante", "less interesting", std::nullopt, "rechazados"},
        {d({{"reason", "low_score"}, {"exceso", m("puntaje", Valor(), 0.5, "menor")}}), "menos_interesante",
         "menos interesante", "less interesting", std::nullopt, "rechazados"},
        {d({{"reason", "sin_cobertura"}, {"exceso", m("puntaje", 0.3, 0, "menor")}}), "sin_candidatos",
         "sin candidatos", "no candidates", std::nullopt, "sin_usar"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(utf8(c.d));
        const std::string antes = utf8(c.d);
        EXPECT_EQ(rz::grupo(c.d), c.grupo);
        EXPECT_EQ(rz::frase(c.d), c.es);
        EXPECT_EQ(rz::frase(c.d, "en"), c.en);
        const auto dist = rz::distancia(c.d);
        ASSERT_EQ(dist.has_value(), c.distancia.has_value());
        if (dist) {
            EXPECT_NEAR(*dist, *c.distancia, 5e-4);
        }
        EXPECT_EQ(rz::carpeta(c.d), c.carpeta);
        const Valor rot = rz::rotulo(c.d);
        EXPECT_EQ(rot.claves(),
                  (std::vector<std::string>{"grupo", "motivo", "valor", "limite", "distancia", "frase", "carpeta"}));
        EXPECT_EQ(rot["grupo"].como_texto(), c.grupo);
        EXPECT_EQ(rot["frase"].como_texto(), c.es);
        EXPECT_EQ(rot["carpeta"].como_texto(), c.carpeta);
        if (dist) {
            EXPECT_DOUBLE_EQ(rot["distancia"].como_real(), *c.distancia);
        } else {
            EXPECT_TRUE(rot["distancia"].es_nulo());
        }
        EXPECT_EQ(utf8(c.d), antes);
    }
}

TEST(Rechazos, Rotulo) {
    const Valor foco =
        d({{"reason", "quality_or_motion"}, {"quality", "blurry"}, {"exceso", m("nitidez", 82, 100, "menor")}});
    EXPECT_EQ(utf8(rz::rotulo(foco)),
              "{\"grupo\": \"desenfocado\", \"motivo\": \"desenfocado\", \"valor\": 82, \"limite\": 100, "
              "\"distancia\": 0.18, \"frase\": \"desenfocado: le faltó 18 % de foco\", \"carpeta\": \"rechazados\"}");
    const Valor falso =
        d({{"reason", "quality_or_motion"}, {"quality", "too_short"}, {"falla", m("duracion", 49.5, 1.5, "menor")}});
    EXPECT_TRUE(rz::_corto_falso(falso));
    EXPECT_TRUE(rz::medida(falso).es_nulo());
    EXPECT_EQ(utf8(rz::rotulo(falso)),
              "{\"grupo\": \"calidad\", \"motivo\": \"calidad de la escena\", \"valor\": null, \"limite\": null, "
              "\"distancia\": null, \"frase\": \"calidad de la escena\", \"carpeta\": \"rechazados\"}");
    // The measure's figures as stored; the distance at 3 decimals.
    const Valor unir = d({{"reason", "corto_tras_unir"}, {"falla", m("duracion", 0.8, 1.5, "menor")}});
    EXPECT_FALSE(rz::_corto_falso(unir));
    EXPECT_EQ(utf8(rz::rotulo(unir)),
              "{\"grupo\": \"muy_corto\", \"motivo\": \"muy corto al unir\", \"valor\": 0.8, \"limite\": 1.5, "
              "\"distancia\": 0.467, \"frase\": \"muy corto al unir: dura 0,8 s, el mínimo es 1,5 s\", "
              "\"carpeta\": \"sin_usar\"}");
    EXPECT_EQ(rz::_clase(unir), (rz::Clase{"muy_corto", "muy corto al unir"}));
    // Another language: the Spanish words with a decimal point.
    EXPECT_EQ(rz::frase(unir, "fr"), "muy corto al unir: dura 0.8 s, el mínimo es 1.5 s");
}

TEST(Rechazos, Numeros) {
    EXPECT_EQ(rz::_num(12.25), "12,2");  // an exact half goes to the even digit
    EXPECT_EQ(rz::_num(0.45), "0,5");    // the stored 0.45 lies just above the half
    EXPECT_EQ(rz::_num(2.0), "2");
    EXPECT_EQ(rz::_num(49.5, "en"), "49.5");
    EXPECT_EQ(rz::_num(0.04), "0");
    EXPECT_EQ(rz::_num(1234567.0), "1,23457e+06");
    EXPECT_EQ(rz::_num(1234567.0, "en"), "1.23457e+06");
    EXPECT_EQ(rz::_num(999999.94, "en"), "1e+06");
}

TEST(Rechazos, Orden) {
    auto con = [](const char* vf, double start, double valor) {
        Valor x = d({{"reason", "low_score"}, {"start", start}, {"exceso", m("puntaje", valor, 1.0, "menor")}});
        if (vf) x.poner("video_file", vf);
        return x;
    };
    std::vector<std::pair<std::string, Valor>> ds = {
        {"sin medida a", d({{"reason", "quitado_usuario"}, {"video_file", "a.mp4"}, {"start", 0.0}})},
        {"0.5", con("a.mp4", 0.0, 0.5)},
        {"0.2 b", con("b.mp4", 5.0, 0.8)},
        {"0.2 a 9", con("a.mp4", 9.0, 0.8)},
        {"0.2 é", con("é.mp4", 0.0, 0.8)},
        {"0.2 a 2", con("a.mp4", 2.0, 0.8)},
        {"0.2 z", con("z.mp4", 0.0, 0.8)},
        {"sin medida sin archivo", d({{"reason", "algo"}})},
        {"0.0", con("z.mp4", 0.0, 1.2)},
    };
    std::stable_sort(ds.begin(), ds.end(),
                     [](const auto& x, const auto& y) { return rz::orden(x.second) < rz::orden(y.second); });
    std::vector<std::string> nombres;
    for (const auto& [n, _] : ds) nombres.push_back(n);
    EXPECT_EQ(nombres, (std::vector<std::string>{"0.0", "0.2 a 2", "0.2 a 9", "0.2 b", "0.2 z", "0.2 é", "0.5",
                                                 "sin medida sin archivo", "sin medida a"}));
    const rz::Orden o = rz::orden(d({{"reason", "algo"}}));
    EXPECT_TRUE(o.sin_distancia);
    EXPECT_EQ(o.distancia, 0.0);
    EXPECT_EQ(o.video_file, "");
    EXPECT_EQ(o.start, 0.0);
}
