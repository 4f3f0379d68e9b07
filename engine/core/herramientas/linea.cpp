// The command lines of the module programs: one table-driven reader with argparse's rules and messages.
#include <charconv>
#include <filesystem>
#include <iostream>

#include "core/herramientas.h"

namespace vion::herramientas {

namespace {

// Turns a table of arguments and the words of argv into a map from destination to value, and
// writes the usage and help texts from the same table. leer_argumentos first puts a default under
// each destination, then makes one pass over the words that fills the options and sets loose words
// aside, and shares those among the positionals last. A bad command line ends in rechazar and a
// call for help prints the help; both leave by throwing SalidaPedida, with code 2 or 0, so no
// partial map is returned.
constexpr std::size_t ANCHO = 78;
constexpr std::size_t COLUMNA_AYUDA = 24;

bool es_opcion(const Argumento& a) {
    return a.clase == ClaseArgumento::valor || a.clase == ClaseArgumento::bandera || a.clase == ClaseArgumento::lista;
}

// The key in the result map: an explicit destination wins, else the name without its leading
// dashes and with the inner ones as underscores, so `--max-len` is stored as `max_len`.
std::string destino_de(const Argumento& a) {
    if (!a.destino.empty()) return a.destino;
    std::string d = a.nombre;
    while (!d.empty() && d.front() == '-') d.erase(0, 1);
    for (char& c : d)
        if (c == '-') c = '_';
    return d;
}

std::string metavar_de(const Argumento& a) {
    if (!a.metavar.empty()) return a.metavar;
    // A positional shows its name as declared, while an option shows its key in capitals:
    // `--max-len` gives `MAX_LEN`.
    if (!es_opcion(a)) return a.nombre;
    std::string m = destino_de(a);
    for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return m;
}

// A word that reads as a negative number is a value, never an option.
bool es_negativo(std::string_view s) {
    if (s.size() < 2 || s[0] != '-') return false;
    double d = 0;
    const auto r = std::from_chars(s.data() + 1, s.data() + s.size(), d);
    // The whole rest must be read: `-3.5` is a value, while `-3x` stops at the x and counts as an
    // option.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parece_opcion(std::string_view s) { return s.size() > 1 && s[0] == '-' && !es_negativo(s); }

// How an argument shows in the usage line.
std::string en_uso(const Argumento& a) {
    const std::string m = metavar_de(a);
    switch (a.clase) {
        case ClaseArgumento::valor: return "[" + a.nombre + " " + m + "]";
        case ClaseArgumento::bandera: return "[" + a.nombre + "]";
        case ClaseArgumento::lista: return "[" + a.nombre + " [" + m + " ...]]";
        case ClaseArgumento::posicional: return m;
        case ClaseArgumento::posicional_opcional: return "[" + m + "]";
        case ClaseArgumento::posicionales: return "[" + m + " ...]";
    }
    return m;
}

// Parts laid on lines of at most ANCHO columns, separated by one blank: the first line starts with `inicio`, the
// others with as many blanks.
std::vector<std::string> envolver(const std::string& inicio, const std::vector<std::string>& partes) {
    std::vector<std::string> lineas;
    std::string l = inicio;
    bool vacia = true;
    for (const std::string& p : partes) {
        // The 1 is the blank before the part. A part too long for a line is still placed, alone,
        // since an empty line takes whatever comes first.
        if (!vacia && l.size() + 1 + p.size() > ANCHO) {
            lineas.push_back(l);
            l = std::string(inicio.size(), ' ');
            vacia = true;
        }
        if (!vacia) l += ' ';
        l += p;
        vacia = false;
    }
    lineas.push_back(l);
    return lineas;
}

std::string ayuda_de(const LineaDeOrdenes& linea, const std::string& programa) {
    std::string r = uso_de(linea, programa);
    if (!linea.descripcion.empty()) r += "\n" + linea.descripcion + "\n";
    auto fila = [](const std::string& cab, const std::string& texto) {
        // A heading of up to 22 characters shares the line with its text, with at least two blanks
        // between them; a longer one pushes the text to the next line.
        if (cab.size() + 2 > COLUMNA_AYUDA) return cab + "\n" + std::string(COLUMNA_AYUDA, ' ') + texto + "\n";
        return cab + std::string(COLUMNA_AYUDA - cab.size(), ' ') + texto + "\n";
    };
    std::string pos;
    for (const Argumento& a : linea.argumentos)
        if (!es_opcion(a) && !a.ayuda.empty()) pos += fila("  " + metavar_de(a), a.ayuda);
    if (!pos.empty()) r += "\npositional arguments:\n" + pos;
    r += "\noptions:\n" + fila("  -h, --help", "show this help message and exit");
    for (const Argumento& a : linea.argumentos) {
        if (!es_opcion(a) || a.ayuda.empty()) continue;
        std::string cab = "  " + a.nombre;
        if (a.clase == ClaseArgumento::valor) cab += " " + metavar_de(a);
        if (a.clase == ClaseArgumento::lista) cab += " [" + metavar_de(a) + " ...]";
        r += fila(cab, a.ayuda);
    }
    return r;
}

// Standard output is flushed first so that what was already printed comes before the error. The
// exception carries an empty text because the message is already written here.
[[noreturn]] void rechazar(const LineaDeOrdenes& linea, const std::string& programa, const std::string& mensaje) {
    std::cout.flush();
    std::cerr << uso_de(linea, programa) << programa << ": error: " << mensaje << "\n";
    std::cerr.flush();
    throw SalidaPedida("", 2);
}

}  // namespace

std::string uso_de(const LineaDeOrdenes& linea, const std::string& programa) {
    // A usage text given by hand is returned untouched, so it has to bring its own final newline:
    // rechazar writes the program name right after it.
    if (!linea.uso.empty()) return linea.uso;
    std::vector<std::string> opciones = {"[-h]"}, posicionales;
    for (const Argumento& a : linea.argumentos) (es_opcion(a) ? opciones : posicionales).push_back(en_uso(a));
    const std::string cabeza = "usage: " + programa + " ";
    std::string largo = cabeza;
    for (const auto* grupo : {&opciones, &posicionales})
        for (const std::string& p : *grupo) largo += (largo.size() > cabeza.size() ? " " : "") + p;
    if (largo.size() <= ANCHO) return largo + "\n";
    // As argparse does: the options, then the positionals on lines of their own, under the options.
    std::vector<std::string> lineas = envolver(cabeza, opciones);
    if (!posicionales.empty())
        for (std::string& l : envolver(std::string(cabeza.size(), ' '), posicionales)) lineas.push_back(std::move(l));
    std::string out;
    for (const std::string& l : lineas) out += l + "\n";
    return out;
}

Valor leer_argumentos(const LineaDeOrdenes& linea, const std::vector<std::string>& argv) {
    const std::string programa = !linea.programa.empty() ? linea.programa
                                 : argv.empty()          ? std::string("programa")
                                                         : std::filesystem::path(argv[0]).filename().string();
    Valor r = Valor::mapa();
    std::vector<const Argumento*> posicionales;
    for (const Argumento& a : linea.argumentos) {
        const std::string d = destino_de(a);
        if (a.clase == ClaseArgumento::bandera)
            r.por_defecto(d, false);
        else if (a.clase == ClaseArgumento::posicionales)
            r.por_defecto(d, Valor::lista());
        else
            r.por_defecto(d, Valor());
        if (!es_opcion(a)) posicionales.push_back(&a);
    }

    // Loose words wait here until the options are done, because how many there are decides what
    // the optional positionals get; the second list gathers what nothing accepts, for one joint
    // error.
    std::vector<std::string> sueltos, sobrantes;
    bool solo_posicionales = false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (solo_posicionales || !parece_opcion(a)) {
            sueltos.push_back(a);
            continue;
        }
        if (a == "--") {
            solo_posicionales = true;
            continue;
        }
        // Only the first `=` splits: `--out=a=b` gives the name `--out` and the value `a=b`, and
        // `--out=` gives an empty value, which differs from having none.
        const std::size_t igual = a.find('=');
        const std::string nombre = a.substr(0, igual);
        std::optional<std::string> pegado;
        if (igual != std::string::npos) pegado = a.substr(igual + 1);
        // Help is tested before the table and accepts shortened forms such as `--he`; it wins over
        // errors in later words, which are not reached.
        if (a == "-h" || (nombre.size() > 2 && std::string("--help").rfind(nombre, 0) == 0 && !pegado)) {
            std::cout << ayuda_de(linea, programa);
            std::cout.flush();
            throw SalidaPedida("", 0);
        }
        const Argumento* op = nullptr;
        // An exact name is preferred over prefixes, so with `--out` and `--out-dir` declared,
        // `--out` is not ambiguous, `--out-` means the second and `--ou` is rejected. A word with
        // a single dash is not looked up.
        if (nombre.rfind("--", 0) == 0) {
            for (const Argumento& c : linea.argumentos)
                if (es_opcion(c) && c.nombre == nombre) op = &c;
            if (!op) {
                std::vector<const Argumento*> candidatos;
                for (const Argumento& c : linea.argumentos)
                    if (es_opcion(c) && c.nombre.rfind(nombre, 0) == 0) candidatos.push_back(&c);
                if (candidatos.size() > 1) {
                    std::string lista;
                    for (const Argumento* c : candidatos) lista += (lista.empty() ? "" : ", ") + c->nombre;
                    rechazar(linea, programa, "ambiguous option: " + nombre + " could match " + lista);
                }
                if (candidatos.size() == 1) op = candidatos[0];
            }
        }
        // An unknown option is kept for the end with its glued value; the word after it is read on
        // its own and may land among the loose ones.
        if (!op) {
            sobrantes.push_back(a);
            continue;
        }
        const std::string d = destino_de(*op);
        if (op->clase == ClaseArgumento::bandera) {
            if (pegado) rechazar(linea, programa, "argument " + op->nombre + ": ignored explicit argument '" + *pegado + "'");
            r.poner(d, true);
        } else if (op->clase == ClaseArgumento::valor) {
            // A glued value is taken as it stands, even with a leading dash; a separate one must
            // not look like an option, though `-5` is fine.
            if (pegado) {
                r.poner(d, *pegado);
            } else if (i + 1 < argv.size() && !parece_opcion(argv[i + 1])) {
                r.poner(d, argv[++i]);
            } else {
                rechazar(linea, programa, "argument " + op->nombre + ": expected one argument");
            }
        } else {
            Valor valores = Valor::lista();
            // `--l=a` makes a list of one and leaves the next words alone; `--l a b` takes words
            // up to the next option or `--`, including ones meant as positionals, and may end up
            // empty.
            if (pegado) valores.agregar(*pegado);
            while (!pegado && i + 1 < argv.size() && !parece_opcion(argv[i + 1])) valores.agregar(argv[++i]);
            r.poner(d, valores);
        }
    }

    // Positionals in declaration order: the required ones take their word first.
    std::size_t k = 0;
    // Required positionals still to be served, so that the optional ones leave enough words for
    // them.
    std::size_t obligatorios = 0;
    for (const Argumento* p : posicionales)
        if (p->clase == ClaseArgumento::posicional) ++obligatorios;
    std::vector<std::string> faltan;
    for (const Argumento* p : posicionales) {
        const std::string d = destino_de(*p);
        if (p->clase == ClaseArgumento::posicional) {
            --obligatorios;
            if (k < sueltos.size())
                r.poner(d, sueltos[k++]);
            else
                faltan.push_back(metavar_de(*p));
        } else if (p->clase == ClaseArgumento::posicional_opcional) {
            // With an optional `a` before a required `b`, one word gives 0 + 1 < 1, false, so `b`
            // gets it; with two words `a` takes the first.
            if (k + obligatorios < sueltos.size()) r.poner(d, sueltos[k++]);
        } else {
            // Takes all but the words reserved for later required positionals; a second one of
            // this kind would find none left.
            Valor valores = Valor::lista();
            while (k + obligatorios < sueltos.size()) valores.agregar(sueltos[k++]);
            r.poner(d, valores);
        }
    }
    if (!faltan.empty()) {
        std::string lista;
        for (const std::string& f : faltan) lista += (lista.empty() ? "" : ", ") + f;
        rechazar(linea, programa, "the following arguments are required: " + lista);
    }
    for (; k < sueltos.size(); ++k) sobrantes.push_back(sueltos[k]);
    if (!sobrantes.empty()) {
        std::string lista;
        for (const std::string& s : sobrantes) lista += (lista.empty() ? "" : " ") + s;
        rechazar(linea, programa, "unrecognized arguments: " + lista);
    }
    return r;
}

}  // namespace vion::herramientas
