// Stages, weights, the global progress figure, its throttle and the time left.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/eventos.h"
#include "eventos_captura.h"

using namespace vion;
using herramientas::Valor;
using pruebas::Captura;

namespace {

std::atomic<double> T{1000.0};
double reloj() { return T.load(); }

class EventosEtapas : public ::testing::Test {
protected:
    void SetUp() override {
        T = 1000.0;
        eventos::detail::fijar_reloj(&reloj);
    }
    void TearDown() override { eventos::detail::fijar_reloj(nullptr); }
};

std::vector<double> pesos_de(const Valor& etapas) {
    std::vector<double> r;
    for (const auto& e : etapas["lista"].elementos()) r.push_back(e["peso"].como_real());
    return r;
}

}  // namespace

TEST_F(EventosEtapas, PesosAnunciados) {
    Captura cap;
    eventos::configurar("analizar");
    eventos::configurar("analizar", {"transcripcion"}, 0.0,
                        Valor::mapa({{"escenas", 120}, {"calidad", 60}, {"foco", 0}}));
    eventos::configurar("otro");  // a command without stages announces nothing
    auto ev = Captura::leer(cap.cerrar());
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0]["tipo"].como_texto(), "etapas");
    EXPECT_EQ(ev[0]["comando"].como_texto(), "analizar");
    EXPECT_EQ(pesos_de(ev[0]), (std::vector<double>{0.2459, 0.1721, 0.0164, 0.1557, 0.1885, 0.082, 0.0164, 0.082,
                                                    0.041}));
    EXPECT_EQ(ev[0]["lista"][0].claves(), (std::vector<std::string>{"id", "nombre", "peso"}));
    EXPECT_EQ(ev[0]["lista"][1]["nombre"]["es"].como_texto(), "Midiendo cada clip");
    EXPECT_EQ(pesos_de(ev[1]),
              (std::vector<double>{0.4444, 0.14, 0.0133, 0.2222, 0.0667, 0.0133, 0.0667, 0.0333}));
    EXPECT_EQ(ev[1]["lista"][4]["id"].como_texto(), "microfonos");
}

TEST_F(EventosEtapas, GlobalDelEjemplo) {
    Captura cap;
    eventos::configurar("analizar");
    eventos::etapa("analizar", "curvas");
    eventos::progreso(5, 20, "clips", 0.0, 0.5);
    EXPECT_NEAR(eventos::_global(), 0.2932, 5e-5);
    T = T + 1.0;
    eventos::progreso(5, 20, "clips", 0.4, 0.5);
    auto ev = Captura::leer(cap.cerrar());
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(herramientas::json_texto(ev[1]),
              "{\"v\": 1, \"tipo\": \"etapa\", \"id\": \"curvas\", \"nombre\": {\"es\": \"Midiendo cada clip\", "
              "\"en\": \"Measuring each clip\"}, \"indice\": 2, \"total\": 9}");
    EXPECT_EQ(herramientas::json_texto(ev[2]),
              "{\"v\": 1, \"tipo\": \"progreso\", \"etapa\": \"curvas\", \"hecho\": 5, \"total\": 20, \"unidad\": "
              "\"clips\", \"global\": 0.2932, \"restante_s\": null}");
    EXPECT_EQ(ev[3]["global"].como_real(), 0.3432);
}

TEST_F(EventosEtapas, PisoSeSostiene) {
    Captura cap;
    eventos::configurar("analizar", {}, 0.4);
    EXPECT_EQ(eventos::_global(), 0.4);
    eventos::etapa("analizar", "escenas");
    eventos::progreso(1, 10, "videos");
    EXPECT_EQ(eventos::_global(), 0.4);
    eventos::configurar("analizar", {}, 0.1);  // never lowered
    EXPECT_EQ(eventos::_global(), 0.4);
    auto ev = Captura::leer(cap.cerrar());
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[2]["tipo"].como_texto(), "progreso");
    EXPECT_EQ(ev[2]["global"].como_real(), 0.4);
}

TEST_F(EventosEtapas, RitmoDeLineas) {
    Captura cap;
    eventos::configurar("reloj");
    eventos::etapa("reloj", "relojes");
    eventos::progreso(1, 10, "pasos");
    T = T + 0.1;
    eventos::progreso(2, 10, "pasos");
    EXPECT_NEAR(eventos::_global(), 0.2, 1e-12);  // held back, yet counted
    eventos::progreso(10, 10, "pasos");           // the end of a stage is never held back
    eventos::progreso(12, 10, "pasos");           // beyond the total: complete, not past it
    EXPECT_EQ(eventos::_global(), 1.0);
    T = T + 0.1;
    eventos::etapa("reloj", "no_existe");  // ignored, but resets the throttle
    eventos::progreso(3, 10, "pasos");
    T = T + 0.1;
    eventos::progreso(0, 0, "pasos");  // no total: ignored
    auto ev = Captura::leer(cap.cerrar());
    std::vector<std::string> tipos;
    for (const auto& e : ev) tipos.push_back(e["tipo"].como_texto() + ":" + std::to_string(e.obtener("hecho").entero_o(-1)));
    EXPECT_EQ(tipos, (std::vector<std::string>{"etapas:-1", "etapa:-1", "progreso:1", "progreso:10", "progreso:12",
                                               "progreso:3"}));
}

// A stage of several steps gives each its part: each step reports its own work from 0 to 1 into that part, the
// bar never goes back when a step starts below where the last one left it, and a new stage is whole again.
TEST_F(EventosEtapas, TramosDeUnaEtapa) {
    Captura cap;
    eventos::configurar("reloj");
    eventos::etapa("reloj", "relojes");
    struct Paso {
        double desde, hasta, fraccion, global;
    };
    for (const Paso& p : std::vector<Paso>{{0.0, 0.6, 0.5, 0.3},
                                            {0.0, 0.6, 1.0, 0.6},
                                            {0.6, 1.0, 0.0, 0.6},
                                            {0.6, 1.0, 0.5, 0.8},
                                            {0.9, 0.5, 0.5, 0.9},  // an end before its start is the start
                                            {-1.0, 2.0, 0.0, 0.9}}) {
        eventos::tramo(p.desde, p.hasta);
        eventos::progreso_por(p.fraccion, 1, 2, "pasos");
        EXPECT_NEAR(eventos::_global(), p.global, 1e-12) << p.desde << "-" << p.hasta << " at " << p.fraccion;
    }
    eventos::tramo(0.0, 0.1);
    eventos::etapa("reloj", "relojes");
    eventos::progreso(1, 1, "pasos");
    EXPECT_EQ(eventos::_global(), 1.0);
    cap.cerrar();
}

TEST_F(EventosEtapas, EtapasIgnoradasYListaFija) {
    Captura cap;
    eventos::progreso(1, 2, "x");  // before any stage: the slice is empty
    EXPECT_EQ(eventos::_global(), 0.0);
    eventos::etapa("reloj", "relojes");  // no configuration: the fixed list
    eventos::progreso(1, 2, "x");
    EXPECT_EQ(eventos::_global(), 0.5);
    eventos::configurar("armar");
    eventos::etapa("analizar", "escenas");  // another command is configured: ignored
    EXPECT_EQ(eventos::_etapa(), std::optional<std::string>("relojes"));
    EXPECT_THROW(
        {
            eventos::activar(-1);
            eventos::etapa("sin_tabla", "x");
        },
        std::out_of_range);
    auto ev = Captura::leer(cap.cerrar());
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_TRUE(ev[0]["etapa"].es_nulo());
    EXPECT_EQ(ev[1]["indice"].como_entero(), 1);
    EXPECT_EQ(ev[1]["total"].como_entero(), 1);
    EXPECT_EQ(ev[2]["global"].como_real(), 0.5);
    EXPECT_EQ(ev[3]["tipo"].como_texto(), "etapas");  // and nothing of the ignored stage
}

TEST_F(EventosEtapas, Repesar) {
    Captura cap;
    eventos::configurar("analizar", {"transcripcion"});
    eventos::repesar("analizar", Valor::mapa());                           // empty: nothing
    eventos::repesar("armar", Valor::mapa({{"curvas", 10}}));              // not configured: nothing
    eventos::repesar("analizar", Valor::mapa({{"escenas", 0}, {"foco", -3}}));  // all dropped: fixed weights again
    eventos::repesar("analizar", Valor::mapa({{"escenas", 100}}));
    eventos::etapa("analizar", "escenas");
    eventos::repesar("analizar", Valor::mapa({{"escenas", 5}}));  // after the first stage: nothing
    auto ev = Captura::leer(cap.cerrar());
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(pesos_de(ev[0]), pesos_de(ev[1]));
    EXPECT_EQ(ev[1]["lista"].tamano(), 8u);
    EXPECT_EQ(ev[2]["lista"].tamano(), 8u);  // what configurar left out stays out
    EXPECT_EQ(ev[2]["lista"][0]["peso"].como_real(), 0.5917);  // 100 s of 169: the others keep their share times 100 s
    EXPECT_EQ(ev[3]["tipo"].como_texto(), "etapa");
    EXPECT_EQ(ev[3]["total"].como_entero(), 8);
}

// Mid-run, the stages after the current one take the weights the run has found: one found lighter raises the bar
// at the next line, one found heavier holds it where it stood until the work catches up; the stage under way and
// those before it keep theirs, and the next stage starts from the new weights.
TEST_F(EventosEtapas, RepesarLoQueFalta) {
    Captura cap;
    eventos::configurar("analizar", {"curvas", "audio", "calidad", "microfonos", "personas", "foco"}, 0.0,
                        Valor::mapa({{"escenas", 60}, {"transcripcion", 30}, {"discursos", 10}}));
    eventos::etapa("analizar", "escenas");
    T = T + 1;
    eventos::progreso(1, 2, "videos");
    eventos::repesar_lo_que_falta("analizar", Valor::mapa({{"escenas", 999}, {"transcripcion", 3}, {"discursos", 1}}));
    T = T + 1;
    eventos::progreso(1, 2, "videos");
    eventos::repesar_lo_que_falta("analizar", Valor::mapa({{"transcripcion", 3}}));  // nothing changes: no line
    eventos::repesar_lo_que_falta("analizar", Valor::mapa({{"transcripcion", 90}}));
    T = T + 1;
    eventos::progreso(2, 2, "videos");
    eventos::etapa("analizar", "transcripcion");
    T = T + 1;
    eventos::progreso(1, 2, "videos");
    auto ev = Captura::leer(cap.cerrar());
    std::vector<Valor> etapas, lineas;
    for (const auto& e : ev) {
        if (e["tipo"] == Valor("etapas")) etapas.push_back(e);
        if (e["tipo"] == Valor("progreso")) lineas.push_back(e);
    }
    ASSERT_EQ(etapas.size(), 3u);
    EXPECT_EQ(pesos_de(etapas[1]), (std::vector<double>{0.9375, 0.0469, 0.0156}));  // 60, 3 and 1 of 64 s
    EXPECT_EQ(pesos_de(etapas[2]), (std::vector<double>{0.3974, 0.596, 0.0066}));   // 60, 90 and 1 of 151 s
    ASSERT_EQ(lineas.size(), 4u);
    EXPECT_DOUBLE_EQ(lineas[0]["global"].como_real(), 0.3);
    EXPECT_DOUBLE_EQ(lineas[1]["global"].como_real(), 0.4688);  // half of 60 s of 64
    EXPECT_DOUBLE_EQ(lineas[2]["global"].como_real(), 0.4688);  // 60 s of 151 would be 0.3974: the bar holds
    EXPECT_DOUBLE_EQ(lineas[3]["global"].como_real(), 0.6954);  // (60 + 45) s of 151
}

TEST_F(EventosEtapas, DetalleYRestante) {
    Captura cap;
    eventos::configurar("reloj");
    eventos::etapa("reloj", "relojes");
    eventos::detalle("cámara 1");
    eventos::progreso(0, 100, "pasos");  // the run starts at 0
    T = T + 19.9;
    eventos::progreso(40, 100, "pasos");  // not 20 s yet: no estimate
    T = T + 30.1;
    eventos::progreso(50, 100, "pasos");  // 50 s for half the bar
    eventos::detalle("");
    T = T + 1;
    eventos::progreso(60, 100, "pasos");
    eventos::detalle("otra");
    eventos::etapa("reloj", "relojes");
    eventos::progreso(61, 100, "pasos");
    auto ev = Captura::leer(cap.cerrar());
    ASSERT_EQ(ev.size(), 8u);
    EXPECT_EQ(ev[2]["detalle"].como_texto(), "cámara 1");
    EXPECT_TRUE(ev[2]["restante_s"].es_nulo());
    EXPECT_TRUE(ev[3]["restante_s"].es_nulo());
    EXPECT_EQ(herramientas::json_texto(ev[4]["restante_s"]), "[42, 62]");
    EXPECT_EQ(ev[4].claves().back(), "detalle");
    EXPECT_FALSE(ev[5].contiene("detalle"));
    EXPECT_FALSE(ev[7].contiene("detalle"));
    EXPECT_EQ(eventos::_detalle(), "");
}

TEST(EventosRestante, Ejemplos) {
    using R = std::optional<std::array<int64_t, 2>>;
    EXPECT_EQ(eventos::restante(0.5, 50, 0.0), (R{{42, 62}}));
    EXPECT_EQ(eventos::restante(0.5, 120, 0.1), (R{{128, 188}}));
    EXPECT_EQ(eventos::restante(1.0, 120, 0.0), (R{{0, 0}}));
    EXPECT_EQ(eventos::restante(0.5, 19.9, 0.0), R{});
    EXPECT_EQ(eventos::restante(0.5, 50, std::nullopt), (R{{42, 62}}));
    EXPECT_EQ(eventos::restante(0.129, 50, 0.1), R{});  // less than 0.03 of progress
}

TEST(EventosEtapasInactivo, ProgresoNoCambiaNada) {
    eventos::activar(-1);
    eventos::etapa("reloj", "relojes");
    eventos::progreso(1, 2, "x");
    EXPECT_EQ(eventos::_global(), 0.0);
}
