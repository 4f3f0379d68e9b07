// The pair verdict on the generated 10-minute far camera against its 50 ppm slow recorder: `sincronizar` over the
// bare `pcm` decode of both files; one window's correlation; and the transform of a prime length near a million
// (Bluestein's road) over the next fast length (ratios).
#include <cstdio>
#include <random>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "comun.h"
#include "layers/fft.h"
#include "layers/sync_medios.h"

using namespace vion;

// Takes three timings in turn: aligning two decoded recordings from a deliberately wrong starting
// offset, correlating two buffers of random noise, and transforming one random signal at two
// lengths. The decoded audio feeds only the first, which also prints its error against the known
// offset. The other two draw from one generator with a fixed seed and report time alone.
int main() {
    const auto& g = sync_medios::grabadora();
    std::optional<std::vector<float>> cam, pro;
    const double decode = banco::segundos([&] {
        cam = soundbench::pcm(g.camara);
        pro = soundbench::pcm(g.grabadora);
    });
    // Both optionals are dereferenced below, so a failed decode of either file ends the run with
    // exit code 1.
    if (!cam || !pro) return 1;
    herramientas::Valor r;
    // The guess is 1.3 s past the true place, so a perfect correction is -1.3. The printed error
    // is guess plus correction minus truth: a desfase_s of -1.298 gives 2 ms.
    const double off0 = sync_medios::en_grabadora(0.0) + 1.3;
    const double medir = banco::segundos([&] { r = soundbench::sincronizar(*cam, *pro, off0); });
    std::printf("bare pcm decode of the camera (600 s) and the recorder (870 s): %.3f s\n", decode);
    std::printf("sincronizar: %.3f s, ratio %.2f over the decode (%s, %lld windows, error %.3f ms, %.1f ppm)\n", medir,
                medir / decode, r["estado"].como_texto().c_str(), static_cast<long long>(r["ventanas"].como_entero()),
                (off0 + r["desfase_s"].numero_o(0.0) - sync_medios::en_grabadora(0.0)) * 1000.0,
                r["deriva_ppm"].numero_o(0.0));

    std::mt19937 gen(1);
    std::normal_distribution<float> nd;
    std::vector<float> a(20 * 16000), b(30 * 16000);
    for (auto& x : a) x = nd(gen);
    for (auto& x : b) x = nd(gen);
    // Mean of ten calls. The buffers hold 320,000 and 480,000 samples; their sum, 800,000, exceeds
    // 2^19 but fits in 2^20.
    const double una = banco::segundos([&] {
                           for (int i = 0; i < 10; ++i) soundbench::gcc_phat(a, b, 16000, 10.0);
                       }) /
                       10.0;
    std::printf("one 20 s window against 30 s (2^20 transform): %.1f ms\n", una * 1000.0);

    const std::size_t primo = 999983, rapido = fft::largo_rapido(primo);
    std::vector<double> x(primo);
    for (auto& v : x) v = nd(gen);
    const double t_primo = banco::segundos([&] {
                               for (int i = 0; i < 5; ++i) fft::directa(std::span<const double>(x), primo);
                           }) /
                           5.0;
    // Passes the same 999,983 values as the prime run; only the requested length differs.
    const double t_rapido = banco::segundos([&] {
                                for (int i = 0; i < 5; ++i) fft::directa(std::span<const double>(x), rapido);
                            }) /
                            5.0;
    std::printf("real transform of %zu (prime): %.1f ms; of %zu (5-smooth): %.1f ms; ratio %.2f\n", primo,
                t_primo * 1000.0, rapido, t_rapido * 1000.0, t_primo / t_rapido);
    return 0;
}
