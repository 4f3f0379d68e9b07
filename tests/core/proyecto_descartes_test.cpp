// The listed discards of a plan and the review control group of a discard.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/proyecto.h"

namespace pr = vion::proyecto;
using vion::herramientas::Valor;

namespace {

// Builds the shape shared by shots and discards here, so a log entry and a timeline shot can be
// compared by file and by their start and end in seconds.
Valor tramo(const char* vf, double s, double e) { return Valor::mapa({{"video_file", vf}, {"start", s}, {"end", e}}); }

}  // namespace

TEST(ProyectoDescartes, ListedWhenNoShotOfTheSameFileCoversMoreThanHalf) {
    const Valor d[] = {
        tramo("a", 0, 10),                              // covered exactly 5 s: listed
        tramo("a", 20, 30),                             // covered 5.01 s: not listed
        tramo("a", 40, 50),                             // two shots of 4 s each: listed
        tramo("b", 0, 10),                              // a shot of another file covers it: listed
        Valor::mapa({{"video_file", "a"}, {"start", 60.0}}),  // no end: never listed
        tramo("a", 3, 3),                               // zero length: listed
    };
    // Filled from d itself, because the checks below use mismo against d's elements rather than
    // comparing fresh entries with equal contents.
    Valor log = Valor::lista();
    for (const auto& x : d) log.agregar(x);
    // Against d[2], 40 to 50, the shots 40-44 and 46-50 cover 8 s of 10 together, yet it stays
    // listed: overlaps are not added up, and one shot alone has to pass 5 s.
    const Valor plan = Valor::mapa({{"timeline", Valor::lista({tramo("a", 5, 12), tramo("a", 24.99, 31),
                                                                tramo("a", 40, 44), tramo("a", 46, 50),
                                                                tramo("c", 0, 10)})},
                                    {"discard_log", log}});
    // Entries 1 and 4 of d drop out, which leaves 0, 2, 3 and 5.
    const Valor l = pr::descartes_listados(plan);
    ASSERT_EQ(l.tamano(), 4u);
    EXPECT_TRUE(l[0].mismo(d[0]));  // the plan's own entries, in log order
    EXPECT_TRUE(l[1].mismo(d[2]));
    EXPECT_TRUE(l[2].mismo(d[3]));
    EXPECT_TRUE(l[3].mismo(d[5]));
    // A plan with neither a timeline nor a discard_log gives an empty list instead of an error.
    EXPECT_EQ(pr::descartes_listados(Valor::mapa()).tamano(), 0u);
}

TEST(ProyectoDescartes, ControlGroups) {
    // The reason decides first: low_score stays menos_interesante although its quality is
    // slightly_blurry. For ventana_mala the detail text picks the group and the quality is
    // ignored, so too_dark gives movido there but luz under quality_or_motion. Whatever matches
    // nothing ends in movido.
    struct Caso {
        Valor d;
        const char* grupo;
    } casos[] = {
        {Valor::mapa({{"reason", "low_score"}, {"quality", "slightly_blurry"}}), "menos_interesante"},
        {Valor::mapa({{"reason", "speech_file_broll"}}), "menos_interesante"},
        {Valor::mapa({{"reason", "sin_cobertura"}}), "sin_candidatos"},
        {Valor::mapa({{"reason", "limite_por_clip"}}), "limite_por_clip"},
        {Valor::mapa({{"reason", "quitado_usuario"}}), "quitado"},
        {Valor::mapa({{"reason", "ventana_mala"}, {"detail", "quemado"}}), "luz"},
        {Valor::mapa({{"reason", "ventana_mala"}, {"detail", "cámara apoyada y desenfocada, no muestra nada"}}),
         "desenfocado"},
        {Valor::mapa({{"reason", "ventana_mala"}, {"detail", "nadie en cuadro y la cámara viajando"}}), "sin_gente"},
        {Valor::mapa({{"reason", "ventana_mala"}, {"detail", "otra cosa"}}), "movido"},
        {Valor::mapa({{"reason", "ventana_mala"}, {"quality", "too_dark"}}), "movido"},
        {Valor::mapa({{"reason", "quality_or_motion"}, {"quality", "too_dark"}}), "luz"},
        {Valor::mapa({{"reason", "quality_or_motion"}, {"quality", "too_short"}}), "movido"},
        {Valor::mapa({{"reason", "corto_tras_unir"}, {"quality", "blurry"}}), "desenfocado"},
        {Valor::mapa(), "movido"},
    };
    for (const auto& c : casos) EXPECT_EQ(pr::_grupo_control(c.d), c.grupo) << vion::herramientas::json_texto(c.d);
    // The same words that gave luz as a ventana_mala detail in the table, passed directly.
    EXPECT_EQ(pr::grupo_motivo("quemado", std::nullopt), "luz");
    // With both arguments absent the result is the fallback that the empty discard gets above.
    EXPECT_EQ(pr::grupo_motivo(std::nullopt, std::nullopt), "movido");
}
