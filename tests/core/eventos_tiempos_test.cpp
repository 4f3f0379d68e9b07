// Run timings and the heartbeat.
#include <gtest/gtest.h>

#include <atomic>

#include "core/eventos.h"
#include "eventos_captura.h"

using namespace vion;
using herramientas::Valor;
using pruebas::Captura;

namespace {
// Checks two time-dependent parts of eventos: the sums that `tiempos` reports and the heartbeat
// lines written when the channel falls silent. The timing test puts `reloj` in place of the
// module's clock, so moving T sets each moment exactly and no wait is needed. The heartbeat tests
// run on real time: they start the loop, leave a silence, call `fin`, and only then close the
// capture and read its lines. The clock and `al_latir` are set process-wide, so the test that sets
// one also clears it.
std::atomic<double> T{0.0};
double reloj() { return T.load(); }
}  // namespace

TEST(EventosTiempos, EjemploYSumas) {
    eventos::detail::fijar_reloj(&reloj);
    Captura cap;
    T = 100.0;
    eventos::configurar("analizar");
    T = 102.0;
    eventos::etapa("analizar", "escenas");
    T = 130.5;
    eventos::etapa("analizar", "curvas");
    T = 140.0;
    eventos::etapa("analizar", "escenas");
    eventos::fondo("medios_ondas", 1.5);
    eventos::fondo("medios_ondas", 2.0);
    eventos::parte("microfonos", "ubicar", 3.0);
    eventos::parte("b", "x", 4.25);
    eventos::parte("microfonos", "ubicar", 3.0);
    // `escenas` ran twice, from 102 to 130.5 and from 140 to the 150 asked about: 28.5 + 10 =
    // 38.5, listed once at its first place. `antes` is 102 - 100, and 4.25 shows as 4.2 because an
    // exact tie goes to the even digit.
    Valor r = eventos::tiempos(150.0);
    EXPECT_EQ(herramientas::json_texto(r),
              "{\"antes\": 2.0, \"etapas\": [{\"id\": \"escenas\", \"s\": 38.5}, {\"id\": \"curvas\", \"s\": 9.5}], "
              "\"fondo\": {\"medios_ondas\": 3.5}, \"microfonos_partes\": {\"ubicar\": 6.0}, \"b_partes\": {\"x\": "
              "4.2}}");
    EXPECT_EQ(eventos::tiempos(150.0), r);  // reading changes nothing
    // Without an argument the end comes from the clock: 28.5 + (200 - 140) = 88.5.
    T = 200.0;
    EXPECT_EQ(eventos::tiempos()["etapas"][0]["s"].como_real(), 88.5);  // the last stage runs to now

    // configurar starts again: nothing started, `antes` runs to the end.
    T = 300.0;
    eventos::configurar("reloj");
    Valor v = eventos::tiempos(312.34);
    EXPECT_EQ(herramientas::json_texto(v), "{\"antes\": 12.3, \"etapas\": [], \"fondo\": {}}");
    T = 313.0;
    eventos::etapa("reloj", "relojes");
    EXPECT_EQ(eventos::tiempos(320.0)["etapas"][0]["s"].como_real(), 7.0);
    cap.cerrar();
    eventos::detail::fijar_reloj(nullptr);
}

TEST(EventosLatido, SoloTrasElSilencio) {
    Captura cap;
    std::atomic<int> latidos_hook{0};
    eventos::al_latir = [&] {
        ++latidos_hook;
        // The hook throws on each call, so the count of at least 8 checked below also shows that
        // the loop survives a failing hook.
        throw std::runtime_error("el gancho siempre falla");
    };
    eventos::iniciar_latido(0.05, 0.2);
    // Lines written every 0.02 s keep the channel busy: no heartbeat line.
    for (int i = 0; i < 25; ++i) {
        eventos::emitir("trabajo");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Then 0.7 s of silence: a latido every 0.2 to 0.25 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    eventos::fin("ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    auto antes_del_fin = cap.lineas_ahora().size();
    int hooks_al_fin = latidos_hook.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_LE(latidos_hook.load(), hooks_al_fin);  // the loop has ended: no more calls
    // The hook holds `latidos_hook` by reference and must be gone before that local is.
    eventos::al_latir = nullptr;
    auto ev = Captura::leer(cap.cerrar());
    EXPECT_EQ(ev.size(), antes_del_fin);  // nothing after fin
    std::vector<std::size_t> latidos;
    for (std::size_t i = 0; i < ev.size(); ++i)
        if (ev[i]["tipo"].como_texto() == "latido") latidos.push_back(i);
    // 0.7 s of silence has room for two gaps of 0.25 s or three of 0.2 s; the upper bound leaves
    // one to spare.
    EXPECT_GE(latidos.size(), 2u);
    EXPECT_LE(latidos.size(), 4u);
    ASSERT_FALSE(latidos.empty());
    EXPECT_EQ(latidos.front(), 25u);  // none among the work lines
    EXPECT_EQ(herramientas::json_texto(ev[latidos.front()]),
              "{\"v\": 1, \"tipo\": \"latido\", \"etapa\": null, \"detalle\": \"\"}");
    EXPECT_EQ(ev.back()["tipo"].como_texto(), "fin");
    EXPECT_GE(latidos_hook.load(), 8);  // about one call every 0.05 s
}

TEST(EventosLatido, LlevaEtapaYDetalle) {
    Captura cap;
    eventos::etapa("analizar", "transcripcion");
    eventos::detalle("clip 3");
    eventos::iniciar_latido(0.02, 0.05);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    eventos::fin("ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto ev = Captura::leer(cap.cerrar());
    // Three lines at least: the stage, one heartbeat or more, and `fin`. `detalle` adds no line of
    // its own, so the first heartbeat is at index 1.
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(herramientas::json_texto(ev[1]),
              "{\"v\": 1, \"tipo\": \"latido\", \"etapa\": \"transcripcion\", \"detalle\": \"clip 3\"}");
}
