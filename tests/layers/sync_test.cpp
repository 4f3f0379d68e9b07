// The audio-alignment layer on generated events: fine offsets of a distant camera (noisy, band-passed, 6 dB
// quieter) early and late, unrelated talk and silence; the consensus of windows; the session likeness; clip and
// event envelopes; the coarse offset of two cameras whose clocks are an hour apart and whose sound drifts 40 ppm.
#include "layers/sync.h"

#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/fixtures.h"
#include "layers/reconocedor.h"
#include "layers/sync/interno.h"
#include "sync_medios.h"

using namespace vion;
namespace sm = sync_medios;
using namespace sync_medios;

namespace {

TEST(SyncFina, CamaraLejanaTardeYPronto) {
    const Sala& s = sala40();
    struct Caso {
        std::string otro;
        double t_ref, t_otro, esperado;
    } casos[] = {
        {s.b_tarde, 5.0, 5.0, DESFASE_S},    // B hears 0.569 s later than its clock says
        {s.b_pronto, 5.0, 5.0, -DESFASE_S},  // and earlier
        {s.b_pronto, 2.0, 2.0, -DESFASE_S},  // the search reaches before the clip's start
        {s.b_tarde, 10.0, 10.569, 0.0},      // already in place
    };
    for (const auto& c : casos) {
        const sync::Fina f = sync::sincronia_fina(s.a, c.t_ref, c.otro, c.t_otro, 20.0);
        EXPECT_GE(f.confianza, 0.5) << c.otro << " " << c.t_ref;
        EXPECT_NEAR(f.offset, c.esperado, 0.001) << c.otro << " " << c.t_ref;
        EXPECT_EQ(f.metodo, "audio_fino");
    }
}

TEST(SyncFina, SinCoincidenciaNiSonido) {
    const Sala& s = sala40();
    const std::string mudo = fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
    EXPECT_LT(sync::sincronia_fina(s.a, 5.0, s.otra, 5.0, 20.0).confianza, 0.5);
    EXPECT_EQ(sync::sincronia_fina(s.a, 5.0, s.silencio, 5.0, 20.0).confianza, 0.0);
    EXPECT_EQ(sync::sincronia_fina(s.silencio, 5.0, s.a, 5.0, 20.0).confianza, 0.0);
    EXPECT_EQ(sync::sincronia_fina(s.a, 5.0, "/no/existe.wav", 5.0, 20.0).confianza, 0.0);
    EXPECT_EQ(sync::sincronia_fina(s.a, 0.0, mudo, 0.0, 3.0).confianza, 0.0);
    EXPECT_EQ(sync::sincronia_fina(s.a, 100.0, s.b_tarde, 100.0, 20.0).confianza, 0.0);  // past the end
}

TEST(SyncVentanas, TresMinutosConcuerdan) {
    const std::string voz = sm::voz("sync_voz180.wav", sm::frases(42, 3), "es", 150, 181);
    const std::string mus = sm::musica("sync_musica180.wav", 181);
    const std::string sala = sm::ffmpeg("sync_sala180.wav", {"-i", voz, "-i", mus},
                                        "[0:a][1:a]amix=inputs=2:duration=first:normalize=0,atrim=0:180[s]");
    const std::string a = sm::ffmpeg("sync_a180.wav", {"-i", sala},
                                     "[0:a]anull[x];" + sm::ruido("pink", 5, 0.003, 181) +
                                         "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]");
    const std::string b = sm::ffmpeg("sync_b180.wav", {"-i", sala},
                                     "[0:a]adelay=delays=569:all=1," + sm::camara_lejana(6, 181) + ",atrim=0:180[s]");
    const sync::Fina f = sync::sincronia_por_ventanas(a, 2.0, b, 2.0, 170.0);
    EXPECT_GE(f.confianza, 0.5);
    EXPECT_NEAR(f.offset, DESFASE_S, 0.001);
    EXPECT_EQ(f.metodo, "audio_fino");
    const sync::Fina g = sync::sincronia_fina(a, 2.0, b, 2.0, 30.0);
    EXPECT_NEAR(g.offset, f.offset, 0.001);
    EXPECT_LT(sync::sincronia_por_ventanas(a, 2.0, sala40().otra, 2.0, 36.0).confianza, 0.5);
    EXPECT_EQ(sync::sincronia_por_ventanas(a, 0.0, "/no/existe.wav", 0.0, 100.0).confianza, 0.0);
}

TEST(SyncSesiones, DosTomasDeUnaSalaPrimero) {
    const Sala& s = sala40();
    const auto ancla = sync::_extract_audio(s.a, 60.0);
    ASSERT_EQ(ancla.size(), 40u * sync::SR);
    EXPECT_EQ(sync::_extract_audio(s.a, 10.0).size(), 10u * sync::SR);
    EXPECT_TRUE(sync::_extract_audio(fixtures::ruta("testsrc2_640x360_25_mudo.mp4")).empty());
    EXPECT_TRUE(sync::_extract_audio("/no/existe.wav").empty());
    const auto [lag, misma] = sync::_rms_correlate(ancla, sync::_extract_audio(s.b_tarde), sync::SR);
    const auto [lag_otra, otra] = sync::_rms_correlate(ancla, sync::_extract_audio(s.otra), sync::SR);
    EXPECT_GT(misma, otra);
    EXPECT_GE(misma, 0.15);
    EXPECT_LT(otra, 0.15);
    EXPECT_NEAR(lag, DESFASE_S, 0.05);
    EXPECT_EQ(sync::_rms_correlate(ancla, sync::_extract_audio(s.silencio), sync::SR).second, 0.0);
    EXPECT_EQ(sync::_rms_correlate(ancla, {}, sync::SR).second, 0.0);
}

TEST(SyncEnvolventes, DeClipYDeEvento) {
    const Sala& s = sala40();
    const sync::Envolvente e = sync::_envolvente_clip(s.a);
    ASSERT_EQ(e.size(), 400u);  // ten values per second
    // Streamed or whole, the same values.
    EXPECT_EQ(e, sync::detail::envolvente_de(reconocedor::decodificar(s.a)));
    EXPECT_TRUE(sync::_envolvente_clip(fixtures::ruta("testsrc2_640x360_25_mudo.mp4")).empty());
    EXPECT_TRUE(sync::_envolvente_clip("/no/existe.mp4").empty());
    EXPECT_EQ(sync::_envolvente_clip(s.silencio), sync::Envolvente(400, sync::detail::PISO_DB));

    // Clips laid at their own-clock starts, a fraction of a step kept by interpolation, gaps masked; the clip
    // function asked once per clip, in order.
    std::vector<std::string> pedidos;
    const auto clip = [&](const std::string& p) {
        pedidos.push_back(p);
        if (p == "mudo") return sync::Envolvente{};
        return p == "x" ? sync::Envolvente{0.f, 10.f, 20.f} : sync::Envolvente{-5.f, -5.f};
    };
    const sync::EnvolventeEvento ev = sync::envolvente_evento({{"x", 1000.0}, {"mudo", 1000.2}, {"y", 1000.55}}, clip);
    EXPECT_EQ(pedidos, (std::vector<std::string>{"x", "mudo", "y"}));
    EXPECT_EQ(ev.t0, 1000.0);
    ASSERT_GE(ev.valores.size(), 7u);
    EXPECT_EQ(std::vector<float>(ev.valores.begin(), ev.valores.begin() + 3), (std::vector<float>{0.f, 10.f, 20.f}));
    EXPECT_EQ(std::vector<std::uint8_t>(ev.mascara.begin(), ev.mascara.begin() + 8),
              (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(ev.valores[6], -5.f);  // 1000.6 is half a step into y's two values
    EXPECT_TRUE(sync::envolvente_evento({}, clip).valores.empty());
    // A clip dated years away (a broken clock) does not stretch the grid.
    const auto lejos = sync::envolvente_evento({{"x", 1000.0}, {"y", 1000.0 + 86400.0 * 365}, {"x", 1010.0}}, clip);
    EXPECT_EQ(lejos.t0, 1000.0);
    EXPECT_LT(lejos.valores.size(), 200u);
}

// Why two cameras cannot be compared: a camera given no clip with a start time is told apart from one whose clips
// hold no audio, for the time camera and for the other one.
TEST(SyncEnvolventes, SinClipsNoEsSinSonido) {
    const auto clip = [](const std::string& p) {
        sync::Envolvente e;
        if (p == "mudo") return e;
        for (int i = 0; i < 600; ++i) e.push_back(i % 20 < 10 ? -60.f : -25.f);
        return e;
    };
    const double nan = std::nan("");
    const sync::Pares voz = {{"voz", 1000.0}}, mudo = {{"mudo", 1000.0}};
    struct Caso {
        sync::Pares ref, otro;
        const char* motivo;
    } casos[] = {
        {{}, voz, "ningún clip de la cámara de hora tiene hora de grabación"},
        {{{"voz", nan}}, voz, "ningún clip de la cámara de hora tiene hora de grabación"},
        {mudo, voz, "la cámara de hora no tiene sonido"},
        {{}, {}, "ningún clip de la cámara de hora tiene hora de grabación"},
        {voz, {}, "ningún clip de la cámara tiene hora de grabación"},
        {voz, mudo, "la cámara no tiene sonido"},
        {voz, {{"mudo", 1000.0}, {"voz", nan}}, "la cámara no tiene sonido"},
    };
    for (const auto& c : casos) {
        const sync::Desfase d =
            sync::desfase_evento(sync::envolvente_evento(c.ref, clip), sync::envolvente_evento(c.otro, clip));
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.motivo, c.motivo) << c.ref.size() << " " << c.otro.size();
    }
}

TEST(SyncEnvolventes, RelojesQueCoinciden) {
    using herramientas::Valor;
    const auto fiable = [](std::initializer_list<std::tuple<const char*, const char*, Valor>> clips) {
        Valor m = Valor::mapa();
        for (const auto& [ruta, cam, t] : clips)
            m.poner(ruta, Valor::mapa({{"type", "video"}, {"camera_id", cam}, {"time_source", "reloj"},
                                       {"recording_start_time", t}}));
        return sync::check_timestamp_reliability(m).reliable;
    };
    EXPECT_TRUE(fiable({{"a", "ref", 1000.0}, {"b", "ref", 3000.0}, {"c", "cam", 2000.0}}));  // ranges overlap
    EXPECT_TRUE(fiable({{"a", "ref", 1000.0}, {"c", "cam", 1900.0}}));                       // exactly 900 s apart
    EXPECT_FALSE(fiable({{"a", "ref", 1000.0}, {"c", "cam", 1900.5}}));
    EXPECT_FALSE(fiable({{"a", "ref", 1000.0}, {"c", "cam", 4600.0}, {"d", "cam", 8000.0}}));
    EXPECT_FALSE(fiable({{"a", "ref", 1000.0}, {"b", "ref", 1001.0}}));  // one camera only
    EXPECT_FALSE(fiable({{"a", "ref", 1000.0}, {"c", "cam", Valor()}}));
    EXPECT_FALSE(sync::check_timestamp_reliability(Valor::lista()).reliable);
}

TEST(SyncEvento, DesfaseGruesoYDerivaFina) {
    const Evento& ev = evento();
    const auto env_a = sync::envolvente_evento(ev.a);
    const auto env_b = sync::envolvente_evento(ev.b);
    const sync::Desfase d = sync::desfase_evento(env_a, env_b);
    ASSERT_TRUE(d.ok) << d.motivo;
    EXPECT_NEAR(d.offset, -RELOJ_B_S, 0.1);
    // With the search held within 900 s the hour is out of reach.
    const sync::Desfase cerca = sync::desfase_evento(env_a, env_b, 900.0);
    EXPECT_FALSE(cerca.ok);
    EXPECT_FALSE(cerca.motivo.empty());
    // Unrelated talk at the same hour does not match.
    const sync::Desfase otra = sync::desfase_evento(env_a, sync::envolvente_evento({{ev.otra, T0 + 30.0}}));
    EXPECT_FALSE(otra.ok);
    EXPECT_FALSE(otra.motivo.empty());
    EXPECT_FALSE(sync::desfase_evento(env_a, sync::EnvolventeEvento{}).ok);

    // Fine windows at 1 and 9 minutes, placed by the coarse offset: each gives the offset at its middle.
    const double dur = 30.0;
    struct Ventana {
        int clip_a, clip_b;
        double t_sala;
    } ventanas[] = {{0, 0, 60.0}, {2, 2, 540.0}};
    double medidos[2], esperados[2];
    for (int i = 0; i < 2; ++i) {
        const auto& v = ventanas[i];
        const double t_ref = v.t_sala - A_CLIPS[v.clip_a][0];
        const double t_otro = (T0 + v.t_sala) - (ev.b[v.clip_b].second + d.offset);
        const sync::Fina f = sync::sincronia_fina(ev.a[v.clip_a].first, t_ref, ev.b[v.clip_b].first, t_otro, dur);
        const double medio = (v.t_sala + dur / 2 - B_ENTRA_S) / K - B_CLIPS[v.clip_b][0];
        esperados[i] = medio - (t_otro + dur / 2);
        medidos[i] = f.offset;
        EXPECT_GE(f.confianza, 0.5) << v.t_sala;
        EXPECT_NEAR(f.offset, esperados[i], 0.001) << v.t_sala;
    }
    const double deriva = (medidos[1] - medidos[0]) / 480.0, real = (esperados[1] - esperados[0]) / 480.0;
    EXPECT_NEAR(deriva * 1e6, real * 1e6, 5.0);
    EXPECT_NEAR(real * 1e6, -40.0, 0.5);
}

}  // namespace
