// The alignment layer on generated camera sound: one fine alignment of 30 s and the envelope of a 10-minute clip,
// each against a bare in-process decode of the same audio (ratios), then the errors on a two-camera event whose
// second camera's clock is an hour fast and whose sound runs 40 ppm fast: the coarse offset (ms) and the drift
// between fine windows at 1 and 9 minutes (ppm).
#include <cmath>
#include <cstdio>

#include "comun.h"
#include "layers/reconocedor.h"
#include "layers/sync.h"
#include "layers/sync_medios.h"

using namespace vion;
namespace sm = sync_medios;

int main() {
    const sm::Evento& ev = sm::evento();
    // The cameras' own form: AAC in MP4 (what the decode costs on real footage).
    const auto m4a = [](const std::string& nombre, const std::string& wav) {
        return fixtures::hacer(nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", wav, "-c:a", "aac", "-b:a",
                                        "128k", "-ar", "48000", "-fflags", "+bitexact", "{salida}"});
    };
    const std::string a = m4a("bench_sync_a600.m4a", ev.a_entera);
    const std::string a0 = m4a("bench_sync_a600_0.m4a", ev.a[0].first);
    const std::string b0 = m4a("bench_sync_b600_0.m4a", ev.b[0].first);

    // 30 s of the near camera against 40 s of the far one (the window and its ±5 s).
    const double t_ref = 60.0, t_otro = 60.0 - sm::B_ENTRA_S;
    sync::Fina f;
    const auto veces = 5;
    const double fina = banco::segundos([&] {
        for (int i = 0; i < veces; ++i) f = sync::sincronia_fina(a0, t_ref, b0, t_otro, 30.0);
    });
    const double fina_dec = banco::segundos([&] {
        for (int i = 0; i < veces; ++i) {
            reconocedor::decodificar(a0, t_ref, t_ref + 30.0);
            reconocedor::decodificar(b0, t_otro - 5.0, t_otro + 35.0);
        }
    });
    std::printf("sincronia_fina, 30 s: %.3f s against %.3f s of bare decode: ratio %.2f (confianza %.2f)\n",
                fina / veces, fina_dec / veces, fina / fina_dec, f.confianza);

    sync::Envolvente e;
    const double env = banco::segundos([&] { e = sync::_envolvente_clip(a); });
    const double env_dec = banco::segundos([&] { reconocedor::decodificar(a); });
    std::printf("_envolvente_clip, 10 min: %.3f s against %.3f s of bare decode: ratio %.2f (%zu values)\n", env,
                env_dec, env / env_dec, e.size());

    // The errors of the event.
    const auto env_a = sync::envolvente_evento(ev.a), env_b = sync::envolvente_evento(ev.b);
    const sync::Desfase d = sync::desfase_evento(env_a, env_b);
    std::printf("coarse offset: %s %.4f s, error %.1f ms\n", d.ok ? "ok" : d.motivo.c_str(), d.offset,
                (d.offset + sm::RELOJ_B_S) * 1000.0);
    const double dur = 30.0;
    double medido[2], esperado[2];
    const struct {
        int clip;
        double t;
    } ventanas[] = {{0, 60.0}, {2, 540.0}};
    for (int i = 0; i < 2; ++i) {
        const auto& v = ventanas[i];
        const double tr = v.t - sm::A_CLIPS[v.clip][0];
        const double to = (sm::T0 + v.t) - (ev.b[v.clip].second + d.offset);
        medido[i] = sync::sincronia_fina(ev.a[v.clip].first, tr, ev.b[v.clip].first, to, dur).offset;
        esperado[i] = (v.t + dur / 2 - sm::B_ENTRA_S) / sm::K - sm::B_CLIPS[v.clip][0] - (to + dur / 2);
        std::printf("fine window at %.0f min: offset %.6f s, error %.3f ms\n", v.t / 60, medido[i],
                    (medido[i] - esperado[i]) * 1000.0);
    }
    const double deriva = (medido[1] - medido[0]) / 480.0, real = (esperado[1] - esperado[0]) / 480.0;
    std::printf("drift: %.2f ppm measured, %.2f ppm true, error %.2f ppm\n", deriva * 1e6, real * 1e6,
                (deriva - real) * 1e6);
    return 0;
}
