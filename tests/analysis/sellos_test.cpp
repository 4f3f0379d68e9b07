// Analysis stamps: recipe hashes, the stamps file and its concurrent writers, row stamps and run records.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "analysis/sellos.h"
#include "core/version.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace vion;
using herramientas::Valor;
using herramientas::json_leer;

std::string leer(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Sellos : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("CORVELLE_BASE");
        dir = fixtures::carpeta_temporal("sellos." +
                                         std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    void TearDown() override { unsetenv("CORVELLE_BASE"); }
    fs::path dir;
};

TEST_F(Sellos, HashesConocidos) {
    const Valor rs = sellos::recetas(dir, {{"lectura", json_leer(R"({"fps": 3.0, "ancho": 640})")}});
    EXPECT_EQ(rs["lectura"].como_texto(), "7d5eacdebad7");
    EXPECT_EQ(sellos::sha1_hex(R"({"analisis_v": 1, "ancho": 640, "base": "", "fps": 3.0})").substr(0, 12),
              "7d5eacdebad7");
    setenv("CORVELLE_BASE", (dir / "base-2026").c_str(), 1);
    const Valor r2 = sellos::recetas(
        dir, {{"transcripcion",
               json_leer(R"({"modelo": "pocketsphinx", "idioma": "es", "umbral": 1e-05, "nombre": "cámara"})")}});
    EXPECT_EQ(r2["transcripcion"].como_texto(), "f89ed7b0e9b9");
    // Member order does not change a hash; the base folder does.
    const Valor r3 = sellos::recetas(dir, {{"otra", json_leer(R"({"ancho": 640, "fps": 3.0})")}});
    EXPECT_NE(r3["otra"].como_texto(), "7d5eacdebad7");
    unsetenv("CORVELLE_BASE");
    EXPECT_EQ(sellos::recetas(dir, {{"x", json_leer(R"({"ancho": 640, "fps": 3.0})")}})["x"].como_texto(),
              "7d5eacdebad7");
    // Non-finite parameters are named in the hashed text.
    EXPECT_EQ(sellos::hash_receta(json_leer(R"({"a": NaN, "b": [Infinity, -Infinity]})")),
              sellos::sha1_hex(R"({"a": NaN, "b": [Infinity, -Infinity]})").substr(0, 12));
}

TEST_F(Sellos, ArchivoDeRecetas) {
    EXPECT_TRUE(sellos::recetas(dir, {}).vacio());
    EXPECT_FALSE(fs::exists(dir / "sellos.json"));
    const Valor rs = sellos::recetas(dir, {{"lectura", json_leer(R"({"fps": 3.0, "ancho": 640, "base": "b"})")},
                                           {"audio", json_leer(R"({"sr": 16000})")}});
    const Valor s = json_leer(leer(dir / "sellos.json"));
    const Valor r = s["recetas"][rs["lectura"].como_texto()];
    // The caller's order, dato first, a parameter named like a common member in that member's place.
    EXPECT_EQ(r.claves(), (std::vector<std::string>{"dato", "analisis_v", "base", "fps", "ancho"}));
    EXPECT_EQ(r["base"].como_texto(), "b");
    EXPECT_EQ(s["recetas"].tamano(), 2u);
    // Written with an indent of 2, non-ASCII as it is.
    sellos::recetas(dir, {{"t", json_leer(R"({"nombre": "cámara"})")}});
    EXPECT_NE(leer(dir / "sellos.json").find("\n  \"recetas\": {"), std::string::npos);
    EXPECT_NE(leer(dir / "sellos.json").find("cámara"), std::string::npos);
    // The same recipes again: the file is not rewritten.
    const auto antes = leer(dir / "sellos.json");
    const auto t = fs::last_write_time(dir / "sellos.json");
    sellos::recetas(dir, {{"audio", json_leer(R"({"sr": 16000})")}});
    EXPECT_EQ(fs::last_write_time(dir / "sellos.json"), t);
    EXPECT_EQ(leer(dir / "sellos.json"), antes);
}

TEST_F(Sellos, ArchivoIlegibleQuedaIntacto) {
    for (const char* malo : {"{no es json", "[1, 2]", R"({"recetas": []})", R"({"corridas": {}})"}) {
        std::ofstream(dir / "sellos.json") << malo;
        const Valor rs = sellos::recetas(dir, {{"lectura", json_leer(R"({"fps": 3.0, "ancho": 640})")}});
        EXPECT_EQ(rs["lectura"].como_texto(), "7d5eacdebad7");
        sellos::corrida(dir, {"discursos"});
        EXPECT_EQ(leer(dir / "sellos.json"), malo);
    }
    // A missing project folder: logged, hashes still returned.
    EXPECT_EQ(sellos::recetas(dir / "no" / "existe", {{"l", json_leer(R"({"fps": 3.0, "ancho": 640})")}})["l"]
                  .como_texto(),
              "7d5eacdebad7");
}

TEST_F(Sellos, FilaTranscripcionYCorridas) {
    const Valor rs = json_leer(R"({"lectura": "aaaaaaaaaaaa", "audio": "bbbbbbbbbbbb"})");
    const Valor f = sellos::fila(rs, 1234, {"audio", "lectura"});
    EXPECT_EQ(herramientas::json_texto(f), R"({"motor": ")" + sellos::version_app() +
                                               R"(", "bytes": 1234, "audio": "bbbbbbbbbbbb", "lectura": "aaaaaaaaaaaa"})");
    EXPECT_THROW(sellos::fila(rs, 1, {"personas"}), std::out_of_range);
    EXPECT_EQ(sellos::version_app(), VERSION_CORVELLE);

    Valor fila = Valor::mapa({{"sello", f}});
    sellos::transcripcion(fila, json_leer(R"({"error": "sin audio"})"), "cccccccccccc");
    EXPECT_FALSE(fila["sello"].contiene("transcripcion"));
    sellos::transcripcion(fila, json_leer(R"({"error": ""})"), "cccccccccccc");
    EXPECT_EQ(fila["sello"]["transcripcion"].como_texto(), "cccccccccccc");
    Valor sin = Valor::mapa();
    sellos::transcripcion(sin, json_leer(R"({"error": "x"})"), "c");
    EXPECT_FALSE(sin.contiene("sello"));
    sellos::transcripcion(sin, Valor::mapa(), "c");
    EXPECT_EQ(herramientas::json_texto(sin["sello"]),
              R"({"motor": ")" + sellos::version_app() + R"(", "transcripcion": "c"})");

    sellos::corrida(dir, {});
    sellos::corrida(dir, {"transcripcion", "discursos"});
    const Valor c = json_leer(leer(dir / "sellos.json"))["corridas"];
    ASSERT_EQ(c.tamano(), 2u);
    EXPECT_EQ(c[0].claves(), (std::vector<std::string>{"fin", "motor", "salteadas"}));
    EXPECT_TRUE(c[0]["salteadas"].es_lista() && c[0]["salteadas"].vacio());
    EXPECT_EQ(c[1]["salteadas"][1].como_texto(), "discursos");
    EXPECT_EQ(c[0]["fin"].como_texto().size(), 19u);
}

// Two processes stamping one project at once lose nothing: the update holds the file's lock.
TEST_F(Sellos, DosProcesosNoPierdenRecetas) {
    constexpr int N = 40;
    std::vector<pid_t> hijos;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < N; ++i) {
                sellos::recetas(dir, {{"d", Valor::mapa({{"p", p}, {"i", i}})}});
                sellos::corrida(dir, {std::to_string(p)});
            }
            _exit(0);
        }
        hijos.push_back(pid);
    }
    for (pid_t h : hijos) {
        int estado = 0;
        waitpid(h, &estado, 0);
        EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    }
    const Valor s = json_leer(leer(dir / "sellos.json"));
    EXPECT_EQ(s["recetas"].tamano(), static_cast<size_t>(2 * N));
    EXPECT_EQ(s["corridas"].tamano(), static_cast<size_t>(2 * N));
}

}  // namespace
