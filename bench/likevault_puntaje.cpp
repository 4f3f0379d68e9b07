// Taste scores of 300 links on a 2,000-event profile (500 events embedded) against a bare read of that profile,
// with a small sentence encoder (SentencePiece model trained here, 384 columns out) so that the scoring embeds
// and multiplies as it does with the real model. Prints the ratio of the two wall times.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "music/likevault.h"
#include "modelo_texto.h"
#include "music/wordvectors.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

// Two benchmark cases share one saved profile: the first only reads it, the second scores 300
// links with it. The model and the stored vectors both take their width from this constant, so
// they stay comparable. Inputs are built once, on first use, and the files go under `carpeta`.
// `Reporte` picks up both times as they are reported, and `main` divides them after the run,
// having prepared the model beforehand.
constexpr int D = 384;

fs::path carpeta() {
    static const fs::path p = [] {
        fs::path d = fs::temp_directory_path() / ("vion_bench_likevault_" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return p;
}

void preparar_modelo() { vion::bench::preparar_modelo_texto(carpeta(), D); }

// Generates and saves the profile on the first call, then returns the same path. Both cases call
// it before their timed loop, so the generation is not measured.
const fs::path& perfil() {
    static const fs::path p = [] {
        std::mt19937 g(11);
        std::normal_distribution<double> n;
        Valor d = Valor::mapa({{"version", 1}, {"events", Valor::lista()}, {"votes", Valor::mapa()}});
        // Every third event is "shown" with weight 0 and the rest "analyzed" with weight 1: 667
        // and 1,333 of the 2,000. `ts` grows by one per event, so later events are newer.
        for (int i = 0; i < 2000; ++i) {
            Valor ev = Valor::mapa({{"kind", i % 3 ? "analyzed" : "shown"}, {"weight", i % 3 ? 1.0 : 0.0},
                                    {"id", "v" + std::to_string(i)}, {"title", "Canción " + std::to_string(i)},
                                    {"channel", "Canal " + std::to_string(i % 40)}, {"event_type", "boda"},
                                    {"language", i % 2 ? "español" : "castellano"},
                                    {"genres", Valor::lista({"salsa"})}, {"wants", "fiesta baile"},
                                    {"ts", 1700000000 + i}});
            Valor emb = Valor::lista();
            // Dividing by 20 gives a spread of 0.05, so a vector of 384 values has a length near
            // the square root of 384 x 0.0025, about 0.98, close to a unit vector.
            for (int k = 0; k < D; ++k) emb.agregar(vion::herramientas::redondear(n(g) / 20.0, 5));
            ev["emb"] = emb;
            d["events"].agregar(ev);
        }
        const fs::path r = carpeta() / "taste_profile.json";
        vion::likevault::_save(d, r);  // keeps the newest 500 embedded
        return r;
    }();
    return p;
}

// Channels run from 0 to 49 but the profile knows only 0 to 39, so 240 links have a familiar
// channel and 60 do not. The "n" ids never match the "v" ids of the events.
const std::vector<Valor>& enlaces() {
    static const std::vector<Valor> e = [] {
        std::vector<Valor> r;
        for (int i = 0; i < 300; ++i)
            r.push_back(Valor::mapa({{"id", "n" + std::to_string(i)}, {"title", "música para bailar " + std::to_string(i)},
                                     {"channel", "Canal " + std::to_string(i % 50)}}));
        return r;
    }();
    return e;
}

const Valor BRIEF = Valor::mapa({{"event_type", "boda"}, {"language", "Español"},
                                 {"wants", Valor::lista({"salsa para la fiesta"})}});

// Filled by `Reporte`; a case that was filtered out on the command line leaves its time at 0.
double t_lectura = 0, t_puntaje = 0;

void BM_leer_json(benchmark::State& s) {
    const fs::path& p = perfil();
    for (auto _ : s) benchmark::DoNotOptimize(vion::herramientas::leer_json(p));
}
// Both cases fix ten iterations and use the same unit, so their times can be divided directly.
BENCHMARK(BM_leer_json)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_score_links(benchmark::State& s) {
    const fs::path& p = perfil();
    vion::wordvectors::embed({"calentar"});  // the model loads once per process, outside the measure
    for (auto _ : s) benchmark::DoNotOptimize(vion::likevault::score_links(enlaces(), BRIEF, p));
}
BENCHMARK(BM_score_links)->Unit(benchmark::kMillisecond)->Iterations(10);

// Keeps the time of each case by looking for its name, then hands the runs to the base class,
// which prints the usual table. If several runs match, the last one stays.
class Reporte : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.benchmark_name().find("leer_json") != std::string::npos) t_lectura = r.GetAdjustedRealTime();
            if (r.benchmark_name().find("score_links") != std::string::npos) t_puntaje = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    preparar_modelo();
    benchmark::Initialize(&argc, argv);
    Reporte rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // Without a read time there is nothing to divide by, so no ratio is printed.
    if (t_lectura > 0) std::cout << "score_links / leer_json: " << t_puntaje / t_lectura << "\n";
    fs::remove_all(carpeta());
    return 0;
}
