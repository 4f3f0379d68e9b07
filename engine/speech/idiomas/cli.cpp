// The module's command line: the catalogue and the reading of a typed text, for the interface panel.
#include <cstring>
#include <iostream>

#include "core/herramientas.h"
#include "speech/idiomas.h"

namespace vion::idiomas {
namespace {

constexpr const char* USO = "uso: idiomas [-h] [--ui UI] [--catalogo] [--interpretar TEXTO]";

void ayuda(std::ostream& o) {
    o << USO << "\n\nCatálogo de idiomas del evento\n\n"
      << "opciones:\n"
      << "  -h, --help           muestra esta ayuda\n"
      << "  --ui UI              Idioma de la aplicación\n"
      << "  --catalogo           Lista para mostrar\n"
      << "  --interpretar TEXTO  Lo que escribió el usuario\n";
}

// The message goes to stderr, so stdout carries nothing but JSON or the help. Callers return this
// value directly, which makes 2 the exit code of every usage error.
int error_de_uso(const std::string& mensaje) {
    std::cerr << USO << "\nidiomas: error: " << mensaje << "\n";
    return 2;
}

std::string una_linea(const herramientas::Valor& v) {
    herramientas::OpcionesJson o;
    o.ensure_ascii = false;
    return herramientas::json_texto(v, o);
}

}  // namespace

int _cli(int argc, char** argv) {
    std::string ui(UI_POR_DEFECTO);
    bool ver_catalogo = false;
    std::optional<std::string> texto;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::optional<std::string> valor;
        // Splits at the first '=' only: "--interpretar=a=b" becomes the option "--interpretar"
        // with the value "a=b".
        if (auto p = a.find('='); a.rfind("--", 0) == 0 && p != std::string::npos) {
            valor = a.substr(p + 1);
            a = a.substr(0, p);
        }
        // An inline value wins, even an empty one; otherwise the next argument is consumed by
        // advancing the loop's own `i`, so the loop does not read it again as an option.
        auto tomar = [&]() -> std::optional<std::string> {
            if (valor) return valor;
            if (i + 1 < argc) return std::string(argv[++i]);
            return std::nullopt;
        };
        if (a == "-h" || a == "--help") {
            ayuda(std::cout);
            return 0;
        } else if (a == "--catalogo" && !valor) {
            // This option takes no value, so "--catalogo=x" falls through to the unrecognised
            // arguments.
            ver_catalogo = true;
        } else if (a == "--ui") {
            auto v = tomar();
            if (!v) return error_de_uso("argument --ui: expected one argument");
            ui = *v;
        } else if (a == "--interpretar") {
            auto v = tomar();
            if (!v) return error_de_uso("argument --interpretar: expected one argument");
            texto = *v;
        } else {
            // Quotes argv[i], because `a` has already lost whatever followed the '='.
            return error_de_uso("unrecognized arguments: " + std::string(argv[i]));
        }
    }
    using herramientas::Valor;
    // The catalogue wins when both actions are requested; the typed text is then ignored.
    if (ver_catalogo) {
        Valor lista = Valor::lista();
        for (const auto& [c, n] : catalogo(ui)) lista.agregar(Valor::lista({c, n}));
        std::cout << una_linea(Valor::mapa({{"catalogo", lista}})) << std::endl;
        return 0;
    }
    // Tests whether the option was given, not whether it has content: an empty text still prints
    // three empty lists and exits with 0.
    if (texto) {
        const Lectura r = interpretar(*texto, ui);
        Valor codigos = Valor::lista(), nombres = Valor::lista(), raros = Valor::lista();
        for (const auto& c : r.codigos) {
            codigos.agregar(c);
            // Added in step with `codigos`, so the same position in both lists is the same
            // language.
            nombres.agregar(nombre(c, ui));
        }
        for (const auto& x : r.raros) raros.agregar(x);
        std::cout << una_linea(Valor::mapa({{"codigos", codigos}, {"nombres", nombres}, {"raros", raros}})) << std::endl;
        return 0;
    }
    // With no action requested the help goes to stdout as with -h, but the exit code is 2 instead
    // of 0.
    ayuda(std::cout);
    return 2;
}

}  // namespace vion::idiomas
