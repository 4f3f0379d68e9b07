// Writing a curves-sized .npz archive (100 clips, about 200 MB) against a plain write of the same bytes.
// Prints the ratio of the two wall times (both sides fsync their file, as every atomic write does) and of
// their CPU times.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "core/npz.h"

namespace npz = vion::npz;
namespace fs = std::filesystem;

namespace {

constexpr int CLIPS = 100;
// At 8 bytes a sample the twelve series take 1.92 MB and the 4-byte index 0.08 MB, so each clip
// holds 2 MB and 100 clips the 200 MB.
constexpr std::size_t MUESTRAS = 20000;  // per clip: 12 float64 series and one int32 index of this length

const char* SERIES[] = {"sharp", "quemado", "aplastado", "exposure", "bright", "dx1",
                        "dy1",   "dx4",     "dy4",       "motion4",  "zoom4", "vad_voz"};

// Built on the first call and shared by reference afterwards, so both benchmarks write the same
// arrays. Each clip adds 17 members, five of its own and the twelve series: 1,700 in all.
const npz::Entradas& archivo() {
  static const npz::Entradas e = [] {
    npz::Entradas r;
    for (int c = 0; c < CLIPS; ++c) {
      char h[17];
      // The product wraps at 32 bits, but an odd multiplier keeps it different for every clip, so
      // no two clips share a prefix. Clip 0 gives 000000009e3779b9, zero-padded to the 16 digits
      // that h holds with its terminator.
      std::snprintf(h, sizeof h, "%016x", 0x9e3779b9u * static_cast<unsigned>(c + 1));
      std::string base = std::string(h) + "/";
      std::vector<std::int32_t> idx(MUESTRAS);
      for (std::size_t i = 0; i < MUESTRAS; ++i) idx[i] = static_cast<std::int32_t>(i * 3);
      r.emplace_back(base + "idx", npz::Arreglo::vector(std::move(idx)));
      r.emplace_back(base + "version", npz::Arreglo::escalar<std::int64_t>(2));
      r.emplace_back(base + "clave", npz::Arreglo::texto("C" + std::to_string(c) + ".MP4|1700000000|123456789|0"));
      r.emplace_back(base + "paso", npz::Arreglo::escalar(0.1));
      r.emplace_back(base + "fps", npz::Arreglo::escalar(25.0));
      for (const char* s : SERIES) {
        std::vector<double> v(MUESTRAS);
        for (std::size_t i = 0; i < MUESTRAS; ++i) v[i] = static_cast<double>(i % 977) * 0.013 + c;
        r.emplace_back(base + s, npz::Arreglo::vector(std::move(v)));
      }
    }
    return r;
  }();
  return e;
}

fs::path carpeta() {
  static const fs::path p = [] {
    fs::path d = fs::temp_directory_path() / ("vion_bench_npz_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return p;
}

// The baseline: the same bytes (every member's header and data) in one file, written and synced, as the
// archive is.
void BM_escritura_plana(benchmark::State& st) {
  const auto& e = archivo();
  std::size_t bytes = 0;
  for (auto _ : st) {
    std::FILE* f = std::fopen((carpeta() / "plano.bin").c_str(), "wb");
    // setvbuf must come before any other operation on the stream. The 4 MiB buffer gathers the
    // small headers and scalars into large writes.
    std::setvbuf(f, nullptr, _IOFBF, 4 << 20);
    bytes = 0;
    for (const auto& [n, a] : e) {
      std::string c = npz::cabecera_npy(a);
      std::fwrite(c.data(), 1, c.size(), f);
      auto b = a.bytes();
      std::fwrite(b.data(), 1, b.size(), f);
      bytes += c.size() + b.size();
    }
    // fsync reaches only what the kernel already holds, so the stdio buffer has to be flushed
    // first or its tail would miss the timed sync.
    std::fflush(f);
    fsync(fileno(f));
    std::fclose(f);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(bytes) * st.iterations());
}

void BM_escritura_npz(benchmark::State& st) {
  const auto& e = archivo();
  for (auto _ : st) npz::escribir_npz((carpeta() / "curvas.npz").string(), e);
  st.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(carpeta() / "curvas.npz")) * st.iterations());
}

// Fixed iterations and real time become part of the registered names, as in
// BM_escritura_plana/iterations:3/real_time. main finds the results by those exact strings, so a
// change here needs the same change there.
BENCHMARK(BM_escritura_plana)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_escritura_npz)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Keeps each benchmark's wall time per iteration for the ratio line.
class Registro : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> tiempos, cpu;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      tiempos[r.benchmark_name()] = r.GetAdjustedRealTime();
      cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Building the data here keeps it out of the first benchmark and puts it before the first memory
  // reading.
  archivo();
  auto pico_mb = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives ru_maxrss in KiB. It is a high-water mark that never falls, so the second
    // reading is higher only if the writes pushed memory past the first.
    return static_cast<double>(u.ru_maxrss) / 1024.0;
  };
  const double pico_datos = pico_mb();
  Registro rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  double tam = static_cast<double>(fs::file_size(carpeta() / "curvas.npz")) / 1e6;
  fs::remove_all(carpeta());
  auto plano = rep.tiempos.find("BM_escritura_plana/iterations:3/real_time");
  auto arch = rep.tiempos.find("BM_escritura_npz/iterations:3/real_time");
  if (plano == rep.tiempos.end() || arch == rep.tiempos.end()) return 0;
  std::cout << "npz archive: " << CLIPS << " clips, " << tam << " MB, " << archivo().size() << " members\n";
  std::cout << "peak memory: " << pico_datos << " MB with the arrays built, " << pico_mb()
            << " MB after the writes\n";
  std::cout << "ratio npz write / plain write (wall, both synced to disk): " << arch->second / plano->second << "\n";
  // ReportRuns fills both maps under the same name, so a key found in tiempos is also in cpu.
  const std::string np = plano->first, na = arch->first;
  std::cout << "ratio npz write / plain write (CPU): " << rep.cpu[na] / rep.cpu[np] << "\n";
  benchmark::Shutdown();
  return 0;
}
