// The module programs' command-line reader: argparse's rules for options, values and positionals, and its errors.
#include <gtest/gtest.h>

#include "core/herramientas.h"

namespace {

namespace h = vion::herramientas;
using h::Argumento;
using h::ClaseArgumento;
using h::Valor;

// Checks leer_argumentos and uso_de against one shared table of options. leer runs the parser and
// hands back its map, while error_de turns a SalidaPedida into a status and the text written to
// standard error. The order of the entries matters: it fixes the order of the keys in the JSON, of
// the usage text and of the candidates in the ambiguity message, so a change here changes the
// expected strings of both tests.
const h::LineaDeOrdenes LINEA{"prog",
                              "",
                              {
                                  Argumento{"carpeta", ClaseArgumento::posicional_opcional, "Una carpeta", "", ""},
                                  Argumento{"--edit-plan", ClaseArgumento::valor, "El plan", "", ""},
                                  Argumento{"--edad", ClaseArgumento::valor, "", "", "N"},
                                  Argumento{"--ya", ClaseArgumento::bandera, "Sin preguntar", "", ""},
                                  Argumento{"--desfase", ClaseArgumento::lista, "Segundos", "desfases", "S"},
                              },
                              ""};

// The program's path goes in front, as in argv, so the tests list just what follows it.
// SalidaPedida passes through to the caller.
Valor leer(std::vector<std::string> args) {
    args.insert(args.begin(), "/ruta/prog");
    return h::leer_argumentos(LINEA, args);
}

// The status and standard error of a usage error.
std::pair<int, std::string> error_de(std::vector<std::string> args) {
    testing::internal::CaptureStderr();
    // Stays -1 if nothing is thrown, so a line accepted by mistake fails the comparison with 2.
    int codigo = -1;
    try {
        leer(std::move(args));
    } catch (const h::SalidaPedida& e) {
        codigo = e.codigo();
    }
    return {codigo, testing::internal::GetCapturedStderr()};
}

TEST(Linea, ValoresYPosicionales) {
    // "-1.5" and "-3" are taken as values, not as unknown options like "-x" below. The list ends
    // at "--edad", and the keys come out in declared order: edad before ya, though typed after it.
    const Valor r = leer({"F", "--edit-plan=/p.json", "--ya", "--desfase", "-1.5", "2", "--edad", "-3"});
    EXPECT_EQ(h::json_texto(r), R"({"carpeta": "F", "edit_plan": "/p.json", "edad": "-3", "ya": true, )"
                                R"("desfases": ["-1.5", "2"]})");
    // Defaults, the last value winning, a unique prefix, "--" ending the options.
    EXPECT_EQ(h::json_texto(leer({})), R"({"carpeta": null, "edit_plan": null, "edad": null, "ya": false, )"
                                       R"("desfases": null})");
    // "--edit" fits only --edit-plan, since --edad differs at its second letter; "--ed" would fit
    // both.
    EXPECT_EQ(leer({"--edit", "a", "--edit-plan", "b"})["edit_plan"], Valor("b"));
    EXPECT_EQ(leer({"--", "--ya"})["carpeta"], Valor("--ya"));
    // Nothing after "=" is an explicit empty value, whereas "--edit-plan" alone is an error.
    EXPECT_EQ(leer({"--edit-plan="})["edit_plan"], Valor(""));
}

TEST(Linea, Errores) {
    const std::pair<std::vector<std::string>, std::string> casos[] = {
        {{"--nada"}, "prog: error: unrecognized arguments: --nada\n"},
        {{"a", "b"}, "prog: error: unrecognized arguments: b\n"},
        {{"--edit-plan"}, "prog: error: argument --edit-plan: expected one argument\n"},
        {{"--edit-plan", "--ya"}, "prog: error: argument --edit-plan: expected one argument\n"},
        {{"--ed", "x"}, "prog: error: ambiguous option: --ed could match --edit-plan, --edad\n"},
        {{"--ya=1"}, "prog: error: argument --ya: ignored explicit argument '1'\n"},
        {{"-x"}, "prog: error: unrecognized arguments: -x\n"},
    };
    for (const auto& [args, fin] : casos) {
        const auto [codigo, err] = error_de(args);
        EXPECT_EQ(codigo, 2) << args[0];
        // rfind from position 0 can match only at the start, so this asks that the text begins
        // with the usage.
        EXPECT_EQ(err.rfind("usage: prog [-h] [--edit-plan EDIT_PLAN] [--edad N] [--ya] [--desfase [S ...]]\n", 0),
                  0u)
            << err;
        EXPECT_EQ(err.substr(err.size() - fin.size()), fin) << err;
    }
    // A long usage is wrapped under the program's name, the positionals on a line of their own.
    EXPECT_EQ(h::uso_de(LINEA, "programa-de-nombre-largo"),
              "usage: programa-de-nombre-largo [-h] [--edit-plan EDIT_PLAN] [--edad N] [--ya]\n"
              "                                [--desfase [S ...]]\n"
              "                                [carpeta]\n");

    // Help goes to standard output with status 0, unlike the errors above.
    testing::internal::CaptureStdout();
    int codigo = -1;
    try {
        leer({"-h"});
    } catch (const h::SalidaPedida& e) {
        codigo = e.codigo();
    }
    const std::string ayuda = testing::internal::GetCapturedStdout();
    EXPECT_EQ(codigo, 0);
    EXPECT_NE(ayuda.find("positional arguments:\n  carpeta               Una carpeta\n"), std::string::npos) << ayuda;
    EXPECT_NE(ayuda.find("  -h, --help            show this help message and exit\n"), std::string::npos);
    // The help column starts after 24 characters. This option with its indent takes 23, too many
    // to leave a gap, so its text drops to the next line.
    EXPECT_NE(ayuda.find("  --edit-plan EDIT_PLAN\n                        El plan\n"), std::string::npos);
    EXPECT_EQ(ayuda.find("--edad"), ayuda.find("--edad N]"));  // no help text: only in the usage
}

}  // namespace
