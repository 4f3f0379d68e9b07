// What the pool costs per item against a bare loop over the same CPU-bound work, and the cost of counting an
// opening. The pool's ratio is its speed-up over the loop (above 1 once an item is worth a thread hand-off).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/config.h"
#include "core/pool.h"

namespace {

double trabajo(std::size_t i, int pasos) {
    double x = static_cast<double>(i);
    for (int k = 0; k < pasos; ++k) x = std::sqrt(x + k);
    return x;
}

void BM_bucle(benchmark::State& st) {
    const int pasos = static_cast<int>(st.range(0));
    std::vector<double> r(256);
    for (auto _ : st) {
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = trabajo(i, pasos);
        benchmark::DoNotOptimize(r.data());
    }
    st.SetItemsProcessed(st.iterations() * 256);
}

void BM_pool(benchmark::State& st) {
    const int pasos = static_cast<int>(st.range(0));
    std::vector<double> r(256);
    vion::pool::Opciones op;
    op.trabajadores = 4;
    op.detener = [] { return false; };
    for (auto _ : st) {
        vion::pool::correr(r.size(), [&](std::size_t i) { r[i] = trabajo(i, pasos); }, op);
        benchmark::DoNotOptimize(r.data());
    }
    st.SetItemsProcessed(st.iterations() * 256);
}

void BM_contar_apertura(benchmark::State& st) {
    for (auto _ : st) vion::config::contar_apertura("personas");
}

}  // namespace

BENCHMARK(BM_bucle)->Arg(100)->Arg(10000);
BENCHMARK(BM_pool)->Arg(100)->Arg(10000)->UseRealTime();
BENCHMARK(BM_contar_apertura);
BENCHMARK_MAIN();
