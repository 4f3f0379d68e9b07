// The clip envelope cache over a counting stand-in for the envelope measurement: what is measured, kept, written
// and dropped, and that NumPy reads the archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "analysis/medios.h"
#include "analysis/relojes.h"
#include "core/npz.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace vion;

struct Cache : ::testing::Test {
    fs::path d;
    std::map<std::string, int> medidas;  // measurements by file name
    std::vector<std::int64_t> progreso;
    bool fallar = false;

    void SetUp() override {
        d = fixtures::carpeta_temporal("relojes.huellas." +
                                       std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        for (const char* n : {"a.mp4", "b.mp4", "c.mp4", "mudo.mp4"}) escribir(n, n);
    }
    void escribir(const std::string& nombre, const std::string& texto) {
        std::ofstream(d / nombre, std::ios::binary) << texto;
    }
    std::string p(const std::string& nombre) { return (d / nombre).string(); }
    std::pair<relojes::Huella, relojes::Guardar> abrir() {
        sync::Modulo m = sync::modulo();
        m._envolvente_clip = [this](const std::string& ruta) {
            if (fallar) throw std::runtime_error("medición rota");
            const std::string n = fs::path(ruta).filename().string();
            ++medidas[n];
            if (n == "mudo.mp4") return sync::Envolvente{};
            return sync::Envolvente{static_cast<float>(n[0]), -1.5f, 0.25f};
        };
        return relojes::huellas(d, [this](std::int64_t n) { progreso.push_back(n); }, m);
    }
    std::vector<std::string> guardadas() {
        std::vector<std::string> out;
        for (const auto& [k, a] : npz::leer_npz((d / "huellas_audio.npz").string())) out.push_back(k);
        return out;
    }
    fs::file_time_type hora() { return fs::last_write_time(d / "huellas_audio.npz"); }
    std::string bytes() {
        std::ifstream in(d / "huellas_audio.npz", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(Cache, MideUnaVezYGuardaLoNuevo) {
    auto [huella, guardar] = abrir();
    EXPECT_EQ(huella(p("a.mp4")), (sync::Envolvente{'a', -1.5f, 0.25f}));
    EXPECT_EQ(huella(p("a.mp4")), (sync::Envolvente{'a', -1.5f, 0.25f}));  // from memory the second time
    EXPECT_TRUE(huella(p("mudo.mp4")).empty());
    huella(p("no_existe.mp4"));
    huella(p("b.mp4"));
    EXPECT_EQ(medidas, (std::map<std::string, int>{{"a.mp4", 1}, {"b.mp4", 1}, {"mudo.mp4", 1}, {"no_existe.mp4", 1}}));
    EXPECT_EQ(progreso, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(fs::exists(d / "huellas_audio.npz"));
    guardar();
    // Only clips with a key and an envelope, under their file keys.
    EXPECT_EQ(guardadas(), (std::vector<std::string>{medios::clave(p("a.mp4")), medios::clave(p("b.mp4"))}));

    // NumPy opens it: float32 arrays of shape (N,) named by the keys.
    const std::string programa =
        "import numpy, sys\n"
        "z = numpy.load(sys.argv[1], allow_pickle=False)\n"
        "for k in z.files: print(k, z[k].dtype, z[k].shape, z[k].tolist())\n";
    const auto r = plataforma::ejecutar({"/usr/bin/python3", "-c", programa, (d / "huellas_audio.npz").string()}, 60.0);
    ASSERT_TRUE(r.ok()) << r.errores;
    EXPECT_EQ(r.salida, medios::clave(p("a.mp4")) + " float32 (3,) [97.0, -1.5, 0.25]\n" + medios::clave(p("b.mp4")) +
                            " float32 (3,) [98.0, -1.5, 0.25]\n");

    // Twice after one new envelope: written twice.
    fs::remove(d / "huellas_audio.npz");
    guardar();
    EXPECT_TRUE(fs::exists(d / "huellas_audio.npz"));
}

TEST_F(Cache, LoGuardadoNoSeMideNiSeEscribe) {
    {
        auto [huella, guardar] = abrir();
        huella(p("a.mp4"));
        huella(p("b.mp4"));
        guardar();
    }
    const auto antes = hora();
    const std::string antes_bytes = bytes();
    medidas.clear();
    {
        // Every clip found: nothing measured, the file untouched though it holds b, not looked up now.
        auto [huella, guardar] = abrir();
        EXPECT_EQ(huella(p("a.mp4")), (sync::Envolvente{'a', -1.5f, 0.25f}));
        EXPECT_TRUE(huella(p("mudo.mp4")).empty());  // an empty envelope is no reason to write
        guardar();
        EXPECT_EQ(medidas, (std::map<std::string, int>{{"mudo.mp4", 1}}));
    }
    EXPECT_EQ(hora(), antes);
    EXPECT_EQ(bytes(), antes_bytes);
    {
        // One new clip: the file then holds exactly the clips looked up in this run.
        auto [huella, guardar] = abrir();
        huella(p("c.mp4"));
        huella(p("a.mp4"));
        guardar();
    }
    EXPECT_EQ(guardadas(), (std::vector<std::string>{medios::clave(p("a.mp4")), medios::clave(p("c.mp4"))}));
    // A changed file has a new key: measured again, and its old entry goes with the save.
    const std::string vieja = medios::clave(p("a.mp4"));
    escribir("a.mp4", "otro contenido, más largo");
    medidas.clear();
    {
        auto [huella, guardar] = abrir();
        huella(p("a.mp4"));
        guardar();
    }
    EXPECT_EQ(medidas["a.mp4"], 1);
    EXPECT_NE(medios::clave(p("a.mp4")), vieja);
    EXPECT_EQ(guardadas(), (std::vector<std::string>{medios::clave(p("a.mp4"))}));
}

TEST_F(Cache, ArchivoDanadoYErrores) {
    // A text file, and an archive whose member is not a 1-D float32 array: both read as an empty cache.
    for (int caso = 0; caso < 2; ++caso) {
        if (caso == 0) {
            escribir("huellas_audio.npz", "esto no es un zip");
        } else {
            npz::escribir_npz((d / "huellas_audio.npz").string(),
                              {{medios::clave(p("a.mp4")), npz::Arreglo::vector(std::vector<float>{1.f})},
                               {medios::clave(p("b.mp4")), npz::Arreglo::vector(std::vector<double>{1.0})}});
        }
        medidas.clear();
        auto [huella, guardar] = abrir();
        huella(p("a.mp4"));
        guardar();
        EXPECT_EQ(medidas["a.mp4"], 1) << caso;
        EXPECT_EQ(guardadas(), (std::vector<std::string>{medios::clave(p("a.mp4"))})) << caso;
    }
    // An error of the measurement reaches the caller; nothing is counted.
    fallar = true;
    progreso.clear();
    auto [huella, guardar] = abrir();
    EXPECT_THROW(huella(p("b.mp4")), std::runtime_error);
    EXPECT_TRUE(progreso.empty());
}

}  // namespace
