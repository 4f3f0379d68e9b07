// Paths typed on a command line made absolute, and relative paths of older records read back against the project.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/proyecto.h"
#include "proyecto_util.h"

using namespace proyecto_prueba;
namespace py = vion::proyecto;

namespace {

// Runs `f` with the working folder `aqui` and PWD `pwd` (unset when empty), then puts both back.
template <typename F>
void desde(const fs::path& aqui, const std::string& pwd, F f) {
    const fs::path antes = fs::current_path();
    const char* p = std::getenv("PWD");
    const std::string pwd_antes = p ? p : "";
    fs::current_path(aqui);
    if (pwd.empty())
        ::unsetenv("PWD");
    else
        ::setenv("PWD", pwd.c_str(), 1);
    f();
    fs::current_path(antes);
    if (p)
        ::setenv("PWD", pwd_antes.c_str(), 1);
    else
        ::unsetenv("PWD");
}

}  // namespace

// Lexical: "." and ".." by their spelling, no trailing separator, links kept as the user went through them (PWD,
// while it still names the working folder; a stale one is not believed).
TEST(ProyectoRutas, AbsolutaComoLaEscribeElUsuario) {
    const fs::path base = fs::canonical(carpeta("rutas.absoluta"));
    fs::create_directories(base / "real" / "sub");
    fs::create_directory_symlink(base / "real", base / "enlace");
    desde(base / "real", "", [&] {
        const std::pair<const char*, std::string> casos[] = {
            {"p/boda", (base / "real" / "p" / "boda").string()},
            {"./p/boda/", (base / "real" / "p" / "boda").string()},
            {"../otra/./p", (base / "otra" / "p").string()},
            {".", (base / "real").string()},
            {"/ya/absoluta/", "/ya/absoluta/"},
            {"", ""},
        };
        for (const auto& [dada, esperada] : casos) EXPECT_EQ(py::absoluta(dada), esperada) << dada;
    });
    desde(base / "enlace", (base / "enlace").string(),
          [&] { EXPECT_EQ(py::absoluta("sub/../p"), (base / "enlace" / "p").string()); });
    desde(base / "real" / "sub", (base / "enlace").string(),
          [&] { EXPECT_EQ(py::absoluta("p"), (base / "real" / "sub" / "p").string()); });
}

// What an older build stored, relative to the folder it ran from, for the project /…/p/boda.
TEST(ProyectoRutas, GuardadaEnElProyecto) {
    const fs::path base = fs::canonical(carpeta("rutas.guardada"));
    const fs::path dir = base / "p" / "boda";
    escribir(dir / "soundbench" / "a.wav", "x");
    const std::string a = (dir / "soundbench" / "a.wav").string();
    const std::pair<const char*, std::optional<std::string>> casos[] = {
        {"p/boda/soundbench/a.wav", a},             // run from the project's parent
        {"boda/soundbench/a.wav", a},               // from the folder holding it
        {"../p/boda/soundbench/a.wav", a},          // from a folder beside it
        {"./p/boda/./soundbench/a.wav", a},         //
        {"soundbench/a.wav", a},                    // from inside it (--proyecto .), the file there
        {"soundbench/b.wav", std::nullopt},         // the same, of no file: nothing to go by
        {"otro/sitio/a.wav", std::nullopt},         // nothing of the project's spelling
        {"../..", std::nullopt},                    //
        {"", std::nullopt},                         //
        {"/fuera/a.wav", std::string("/fuera/a.wav")},
    };
    for (const auto& [guardada, esperada] : casos) EXPECT_EQ(py::guardada_en(guardada, dir.string()), esperada) << guardada;
}
