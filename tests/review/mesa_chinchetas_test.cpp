// The pins of the table: the exact route by stretch, and the plan entries the build merged or removed.
#include <gtest/gtest.h>

#include <fstream>

#include "fixtures/fixtures.h"
#include "review/hoja.h"
#include "review/mesa/interno.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
namespace mesa = vion::mesa;
using vion::hoja::clave;

namespace {

const std::string V = "/cam/a.mp4";

Valor rescate(double s, double e, const char* estado = nullptr, const std::string& vf = V) {
    Valor r = Valor::mapa({{"video_file", vf}, {"start", s}, {"end", e}});
    if (estado) r.poner("estado", estado);
    r.poner("ts", 1);
    return r;
}

Valor entrada(double s, double e, Valor extra = Valor::mapa()) {
    Valor x = Valor::mapa({{"video_file", V}, {"start", s}, {"end", e}});
    if (extra.es_mapa()) x.actualizar(extra);
    return x;
}

Valor fila(double i, double f, const std::string& vf = V) {
    return Valor::mapa({{"id", clave(vf, i, f)}, {"a", vf == V ? 0 : 1}, {"i", i}, {"f", f}});
}

void guardar(const fs::path& d, const Valor& rescates) {
    std::ofstream(d / "rescates.json") << vion::herramientas::json_texto(rescates);
}

}  // namespace

TEST(MesaChinchetas, RutaExactaYRutaDelPlan) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.pins");
    const Valor archivos = Valor::lista({Valor::mapa({{"ruta", V}}), Valor::mapa({{"ruta", "/cam/b.mp4"}})});
    // The plan: a shot a rescue was merged into (8-20), one only touching a rescue (25-30 against 22-25), one
    // overlapped by a rescue of the other state (40-45), a shot removed by the user (50-55) and one pinned both
    // ways (60-65).
    const Valor plan = Valor::mapa(
        {{"timeline", Valor::lista({entrada(8, 20, Valor::mapa({{"rescatado_usuario", true}})),
                                    entrada(25, 30, Valor::mapa({{"rescatado_usuario", true}})),
                                    entrada(40, 45, Valor::mapa({{"rescatado_usuario", true}})),
                                    entrada(60, 65, Valor::mapa({{"rescatado_usuario", 1}}))})},
         {"discard_log", Valor::lista({entrada(50, 55, Valor::mapa({{"reason", "quitado_usuario"}}))})}});
    guardar(d, Valor::lista({
                   rescate(1.04, 4.96),               // exact within 0.04 s: dentro
                   rescate(70.0, 75.06, "dentro"),    // 0.06 s off: nothing
                   rescate(10, 12),                   // merged into 8-20, no estado: dentro
                   rescate(22, 25, "dentro"),         // touches 25-30 only
                   rescate(41, 43, "fuera"),          // disagrees with the flagged 40-45
                   rescate(49, 56, "fuera"),          // removed 50-55
                   rescate(60.01, 65.02, "fuera"),    // exact on 60-65, which the merged route gives dentro
                   rescate(61, 62, "dentro"),
                   rescate(80, 85, "dentro"),         // two exact pins of one row: the later wins
                   rescate(80.03, 84.97, "fuera"),
                   rescate(90, 95, "libre"),          // pins nothing
                   rescate(1, 5, "dentro", "/cam/b.mp4"),
               }));
    const Valor planos = Valor::lista({fila(1, 5), fila(70, 75), fila(8, 20), fila(25, 30), fila(40, 45), fila(50, 55),
                                       fila(60, 65), fila(80, 85), fila(90, 95), fila(1, 5, "/cam/b.mp4")});
    const Valor m = mesa::_chinchetas(d, plan, archivos, planos);
    const Valor esperado = Valor::mapa({{clave(V, 1, 5), "dentro"},
                                        {clave(V, 60, 65), "fuera"},
                                        {clave(V, 80, 85), "fuera"},
                                        {clave("/cam/b.mp4", 1, 5), "dentro"},
                                        {clave(V, 8, 20), "dentro"},
                                        {clave(V, 50, 55), "fuera"}});
    EXPECT_EQ(m, esperado) << vion::herramientas::json_texto(m);

    // Without a plan only the exact route pins.
    const Valor sin_plan = mesa::_chinchetas(d, Valor(), archivos, planos);
    EXPECT_EQ(sin_plan.claves(), (std::vector<std::string>{clave(V, 1, 5), clave(V, 60, 65), clave(V, 80, 85),
                                                           clave("/cam/b.mp4", 1, 5)}));

    // fijados: every pair, pin-major; a row whose `a` indexes no file is skipped.
    Valor filas = planos.profunda();
    filas.agregar(Valor::mapa({{"id", "fuera_de_rango"}, {"a", 7}, {"i", 1}, {"f", 5}}));
    const Valor f = mesa::fijados(d, Valor::mapa({{"archivos", archivos}, {"planos", filas}}));
    ASSERT_EQ(f.tamano(), 6u);
    EXPECT_EQ(f[0], Valor::mapa({{"id", clave(V, 1, 5)}, {"estado", "dentro"}}));
    EXPECT_EQ(f[3]["estado"], Valor("fuera"));
    EXPECT_EQ(f[4], Valor::mapa({{"id", clave(V, 90, 95)}, {"estado", "libre"}}));
    // No store: no pins.
    EXPECT_TRUE(mesa::_chinchetas(vion::fixtures::carpeta_temporal("mesa.pins.vacio"), plan, archivos, planos).vacio());
}

TEST(MesaChinchetas, UnidosYPisa) {
    EXPECT_TRUE(mesa::_unidos(Valor()).empty());
    EXPECT_TRUE(mesa::_unidos(Valor::mapa()).empty());
    // A removed shot that a chosen shot covers for more than half is not listed, so not paired.
    const Valor plan = Valor::mapa(
        {{"timeline", Valor::lista({entrada(0, 10, Valor::mapa({{"rescatado_usuario", true}})), entrada(20, 30)})},
         {"discard_log", Valor::lista({entrada(2, 6, Valor::mapa({{"reason", "quitado_usuario"}})),
                                       entrada(40, 45, Valor::mapa({{"reason", "quitado_usuario"}})),
                                       entrada(50, 55, Valor::mapa({{"reason", "too_short"}}))})}});
    const auto u = mesa::_unidos(plan);
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(u[0].second, "dentro");
    EXPECT_EQ(u[1].first["start"], Valor(40));
    EXPECT_EQ(u[1].second, "fuera");

    struct Caso {
        Valor r;
        std::string estado;
        bool pisa;
    };
    const Valor x = entrada(8, 12);
    for (const auto& c : std::vector<Caso>{{rescate(5, 8), "dentro", false},
                                           {rescate(12, 14), "dentro", false},
                                           {rescate(5, 8.01), "dentro", true},
                                           {rescate(9, 10), "fuera", false},
                                           {rescate(9, 10, "fuera"), "fuera", true},
                                           {rescate(9, 10, nullptr, "/cam/otro.mp4"), "dentro", false}})
        EXPECT_EQ(mesa::_pisa(c.r, x, c.estado), c.pisa) << vion::herramientas::json_texto(c.r);
}
