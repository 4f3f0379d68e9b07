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
#include "core/npz.h"
#include "core/plataforma.h"
#include "fixtures/onnx.h"
#include "layers/imagen_texto.h"
#include "music/likevault.h"
#include "music/wordvectors.h"

namespace fs = std::filesystem;
namespace ox = vion::fixtures::onnx;
using vion::herramientas::Valor;

namespace {

constexpr int D = 384, E = 8;

fs::path carpeta() {
    static const fs::path p = [] {
        fs::path d = fs::temp_directory_path() / ("vion_bench_likevault_" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return p;
}

void preparar_modelo() {
    const fs::path d = carpeta();
    {
        std::ofstream c(d / "corpus.txt");
        const char* frases[] = {"la canción de amor es para siempre", "música para bailar toda la noche",
                                "fiesta de cumpleaños con amigos", "una boda con música y baile"};
        for (int i = 0; i < 40; ++i) c << frases[i % 4] << " " << i << "\n";
    }
    const auto r = vion::plataforma::ejecutar(
        {"spm_train", "--input=" + (d / "corpus.txt").string(), "--model_prefix=" + (d / "m").string(),
         "--vocab_size=100", "--hard_vocab_limit=false", "--num_threads=1"},
        120.0);
    if (!r.ok()) {
        std::cerr << r.errores;
        std::exit(1);
    }
    std::ifstream f(d / "m.model", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), {});
    const std::size_t V = vion::imagen_texto::Tokenizador::de_modelo(bytes).piezas().size() + 1;
    const fs::path m = d / "hf" / std::string(vion::wordvectors::MODEL_ID);
    fs::create_directories(m / "onnx");
    fs::copy_file(d / "m.model", m / "sentencepiece.bpe.model", fs::copy_options::overwrite_existing);
    std::mt19937 g(7);
    std::normal_distribution<float> n;
    std::vector<float> tabla(V * E), w(E * D);
    for (float& x : tabla) x = n(g);
    for (float& x : w) x = n(g);
    vion::npz::escribir_npy((m / "embeddings.npy").string(), vion::npz::Arreglo::matriz(std::move(tabla), V, E));
    ox::escribir((m / "onnx" / "encoder.onnx").string(),
                 ox::modelo({{"inputs_embeds", ox::FLOAT, {-1, 128, E}}, {"attention_mask", ox::FLOAT, {-1, 128}}},
                            {{"last_hidden_state", ox::FLOAT, {-1, 128, D}}, {"mascara", ox::FLOAT, {-1, 128}}},
                            {{"MatMul", {"inputs_embeds", "w"}, {"last_hidden_state"}, {}},
                             // The mask leaves as a second output: OpenCV wants every net input consumed.
                             {"Identity", {"attention_mask"}, {"mascara"}, {}}},
                            {{"w", {E, D}, w}}));
    ::setenv("HF_HOME", (d / "hf").c_str(), 1);
}

const fs::path& perfil() {
    static const fs::path p = [] {
        std::mt19937 g(11);
        std::normal_distribution<double> n;
        Valor d = Valor::mapa({{"version", 1}, {"events", Valor::lista()}, {"votes", Valor::mapa()}});
        for (int i = 0; i < 2000; ++i) {
            Valor ev = Valor::mapa({{"kind", i % 3 ? "analyzed" : "shown"}, {"weight", i % 3 ? 1.0 : 0.0},
                                    {"id", "v" + std::to_string(i)}, {"title", "Canción " + std::to_string(i)},
                                    {"channel", "Canal " + std::to_string(i % 40)}, {"event_type", "boda"},
                                    {"language", i % 2 ? "español" : "castellano"},
                                    {"genres", Valor::lista({"salsa"})}, {"wants", "fiesta baile"},
                                    {"ts", 1700000000 + i}});
            Valor emb = Valor::lista();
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

double t_lectura = 0, t_puntaje = 0;

void BM_leer_json(benchmark::State& s) {
    const fs::path& p = perfil();
    for (auto _ : s) benchmark::DoNotOptimize(vion::herramientas::leer_json(p));
}
BENCHMARK(BM_leer_json)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_score_links(benchmark::State& s) {
    const fs::path& p = perfil();
    vion::wordvectors::embed({"calentar"});  // the model loads once per process, outside the measure
    for (auto _ : s) benchmark::DoNotOptimize(vion::likevault::score_links(enlaces(), BRIEF, p));
}
BENCHMARK(BM_score_links)->Unit(benchmark::kMillisecond)->Iterations(10);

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
    if (t_lectura > 0) std::cout << "score_links / leer_json: " << t_puntaje / t_lectura << "\n";
    fs::remove_all(carpeta());
    return 0;
}
