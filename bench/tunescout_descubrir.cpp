// One search page (discover) over 2,000 gathered candidates from an in-memory song source, every lyrics look-up
// answered from the song-knowledge cache and a small sentence encoder (SentencePiece model trained here, 384
// columns out), against reading the brief and writing the same music_links.json alone. Prints the ratio of the two
// wall times: the phase's own work beside what a page costs to read and write.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "music/tunescout.h"
#include "modelo_texto.h"
#include "music/wordvectors.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

constexpr int D = 384, N = 2000;

fs::path carpeta() {
    static const fs::path p = [] {
        fs::path d = fs::temp_directory_path() / ("vion_bench_tunescout_" + std::to_string(getpid()));
        fs::create_directories(d / "proyecto");
        return d;
    }();
    return p;
}

void preparar_modelo() { vion::bench::preparar_modelo_texto(carpeta(), D); }

// The site's answers, already in memory: 2,000 candidates over the brief's searches, none for a mix.
class FuenteFija : public vion::tunequery::MusicSource {
public:
    std::vector<Valor> search_metadata(const std::vector<std::string>& queries, int) override {
        std::vector<Valor> r;
        for (int i = 0; i < N; ++i) {
            const std::string id = "v" + std::to_string(i);
            r.push_back(Valor::mapa({{"id", id},
                                     {"title", "Artista " + std::to_string(i % 300) + " - Canción de boda " + id},
                                     {"uploader", "Canal " + std::to_string(i % 300)},
                                     {"channel", "Canal " + std::to_string(i % 300)},
                                     {"url", "https://www.youtube.com/watch?v=" + id},
                                     {"duration", 120.0 + (i * 7) % 300},
                                     {"view_count", static_cast<std::int64_t>(1000) * (i % 997 + 1)},
                                     {"query", queries[static_cast<std::size_t>(i) % queries.size()]}}));
        }
        return r;
    }
    std::vector<Valor> mix_entries(const std::string&, int) override { return {}; }
};

const Valor BRIEF = Valor::mapa({{"event_type", "boda"}, {"wants", Valor::lista({"música para bailar", "romántica"})},
                                 {"language", "español"}, {"avoid", Valor::lista({"karaoke"})}});

// Every candidate's lyrics in the shared cache, so that no request is made.
void preparar_cache() {
    const fs::path datos = carpeta() / "datos";
    ::setenv("XDG_DATA_HOME", datos.c_str(), 1);
    Valor letras = Valor::mapa();
    for (int i = 0; i < N; ++i)
        letras["artista " + std::to_string(i % 300) + "|canción de boda v" + std::to_string(i)] =
            "la canción de amor es para siempre y el corazón late en la noche " + std::to_string(i);
    fs::create_directories(datos / "vionworks");
    vion::herramientas::escribir_json(datos / "vionworks" / "tunelore.json",
                                      Valor::mapa({{"artists", Valor::mapa()}, {"lyrics", letras}}));
    std::ofstream(carpeta() / "proyecto" / "music_brief.json") << vion::herramientas::json_texto(BRIEF);
}

double t_base = 0, t_discover = 0;
Valor ultimo;

void BM_discover(benchmark::State& s) {
    FuenteFija fuente;
    vion::wordvectors::embed({"calentar"});  // the model loads once per process, outside the measure
    std::cout.setstate(std::ios::failbit);   // the phase's progress lines
    for (auto _ : s) {
        // Each page starts from an empty taste profile, as the first search of a user does.
        fs::remove(carpeta() / "datos" / "vionworks" / "taste_profile.json");
        ultimo = vion::tunescout::discover(BRIEF, carpeta() / "proyecto", fuente);
    }
    std::cout.clear();
}
BENCHMARK(BM_discover)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_leer_y_escribir(benchmark::State& s) {
    vion::herramientas::OpcionesJson o;
    o.indent = 2;
    o.ensure_ascii = false;
    for (auto _ : s) {
        const Valor b = vion::herramientas::json_leer(vion::plataforma::leer_texto(carpeta() / "proyecto" / "music_brief.json"));
        benchmark::DoNotOptimize(b);
        vion::herramientas::escribir_json(carpeta() / "proyecto" / "music_links.json", ultimo, o);
    }
}
BENCHMARK(BM_leer_y_escribir)->Unit(benchmark::kMillisecond)->Iterations(20);

class Reporte : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.benchmark_name().find("leer_y_escribir") != std::string::npos) t_base = r.GetAdjustedRealTime();
            if (r.benchmark_name().find("discover") != std::string::npos) t_discover = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    preparar_modelo();
    preparar_cache();
    benchmark::Initialize(&argc, argv);
    Reporte rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    if (t_base > 0)
        std::cout << "discover / read brief + write links: " << t_discover / t_base << " (discover " << t_discover
                  << " ms)\n";
    fs::remove_all(carpeta());
    return 0;
}
