// Our own parser of the engine command line over the grammar table: exact long options (no abbreviations),
// "--opcion=valor", a negative number taken as a value, the last value of a repeated single option kept.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <pthread.h>
#include <signal.h>

#include <optional>
#include <system_error>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "mando/mando/interno.h"

#include <fstream>
#include <sstream>

namespace vion::mando {
namespace detail {

// Turns an option name into the field name that Linea looks up: "--audio-archivos" becomes
// "audio_archivos". All leading dashes go first, so only the inner ones turn into underscores.
std::string campo_de(const std::string& opcion) {
    std::string s = opcion;
    while (!s.empty() && s.front() == '-') s.erase(s.begin());
    for (char& c : s)
        if (c == '-') c = '_';
    return s;
}

namespace {

// Whole numbers as Python's int() takes them: blanks around, an optional sign, decimal digits.
bool a_entero(const std::string& texto, std::int64_t& out) {
    std::string s = herramientas::recortar(texto);
    if (s.empty()) return false;
    size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    // A lone "+" or "-" has no digits and is refused here; the loop below would have nothing to
    // check and let it pass.
    if (i == s.size()) return false;
    // strtoll stops quietly at the first character it can't use, so "12x" would read as 12.
    // Checking every character after the sign first makes the whole text count.
    for (size_t k = i; k < s.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
    // strtoll sets errno only on failure, so an older ERANGE must be cleared first. A value past
    // the 64-bit range, such as 9223372036854775808, is then refused instead of clamped; `out` is
    // written only on success.
    errno = 0;
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (errno == ERANGE) return false;
    out = v;
    return true;
}

// Decimal numbers as Python's float() takes them.
bool a_real(const std::string& texto, double& out) {
    const std::optional<double> v = herramientas::a_real(texto);
    if (!v) return false;
    out = *v;
    return true;
}

// Tells a negative number from an option, since both start with a dash: "-5" is a value, "-x" is
// not, and "-" alone is too short to be either. leer_linea relies on it both for loose arguments
// and for the value after an option.
bool parece_negativo(const std::string& s) {
    if (s.size() < 2 || s[0] != '-') return false;
    double x;
    return a_real(s, x);
}

// The type word shown in the "valor ... inválido" errors; leer_linea asks for it only with whole
// and decimal numbers.
const char* nombre_tipo(Tipo t) {
    switch (t) {
        case Tipo::entero: return "int";
        case Tipo::decimal: return "float";
        default: return "texto";
    }
}

// The placeholder shown after an option in the usage and help. A metavar from the grammar wins,
// then the list of choices as "{a,b}", and otherwise the field name in capitals:
// "--audio-archivos" gives AUDIO_ARCHIVOS.
std::string metavar_de(const Opcion& o) {
    if (!o.metavar.empty()) return o.metavar;
    if (o.tipo == Tipo::eleccion) {
        std::string s = "{";
        for (size_t i = 0; i < o.opciones.size(); ++i) s += (i ? "," : "") + o.opciones[i];
        return s + "}";
    }
    std::string m = campo_de(o.nombre);
    for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return m;
}

// The usage line of one command, in grammar order. It ends in a line break because `fallar` in
// leer_linea puts the program name and the error straight after it.
std::string uso_de(const Comando& c) {
    std::string s = "uso: vion " + c.nombre + " [-h]";
    for (const auto& o : c.opciones) {
        std::string pieza;
        if (o.tipo == Tipo::posicionales)
            pieza = o.nombre + " [" + o.nombre + " ...]";
        else if (o.tipo == Tipo::bandera)
            pieza = o.nombre;
        else
            pieza = o.nombre + " " + metavar_de(o);
        // Brackets mark what may be left out. Positionals go without them even when not flagged as
        // required, matching leer_linea, which demands at least one.
        s += (o.requerida || o.tipo == Tipo::posicionales) ? " " + pieza : " [" + pieza + "]";
    }
    return s + "\n";
}

std::string uso_general() {
    // `sep` starts empty and becomes a comma after the first command printed, so skipping an
    // internal command leaves no stray comma.
    std::string s = "uso: vion [-h] [--version] {", sep;
    for (const auto& c : gramatica()) {
        if (interna(c.nombre)) continue;
        s += sep + c.nombre;
        sep = ",";
    }
    return s + "} ...\n";
}

// `texto` in lines of at most `ancho` characters (code points) broken at spaces, each after the first indented by
// `sangria` blanks; a word longer than a line stands alone.
std::string envolver(const std::string& texto, std::size_t ancho, std::size_t sangria) {
    auto largo = [](const std::string& s) {
        std::size_t n = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so "ó", two bytes
        // long, measures one.
        for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
        return n;
    };
    std::string salida, linea, palabra;
    std::istringstream palabras(texto);
    // Reading word by word drops the original spacing: runs of blanks and line breaks in `texto`
    // come out as one space or one break.
    while (palabras >> palabra) {
        // The 1 is the space that would join the word to the line. With `ancho` 10, "uno dos tres"
        // breaks after "dos": 7 + 1 + 4 is 12. The test for an empty line keeps an overlong first
        // word from leaving a blank line before it.
        if (!linea.empty() && largo(linea) + 1 + largo(palabra) > ancho) {
            // The indent is not counted in `ancho`, so callers that indent pass the width already
            // reduced by it.
            salida += linea + "\n" + std::string(sangria, ' ');
            linea.clear();
        }
        linea += (linea.empty() ? "" : " ") + palabra;
    }
    return salida + linea;
}

// Builds the help of one command: usage, wrapped description if there is one, then a row per
// option with its help text starting at COLUMNA.
std::string ayuda_de(const Comando& c) {
    constexpr std::size_t COLUMNA = 24, ANCHO = 100;
    std::string s = uso_de(c);
    if (const std::string d = descripcion(c.nombre); !d.empty()) s += "\n" + envolver(d, ANCHO, 0) + "\n";
    // This row is padded by hand to 24 characters before its text, so it has to change along with
    // COLUMNA.
    s += "\nopciones:\n  -h, --help            muestra esta ayuda y termina\n";
    for (const auto& o : c.opciones) {
        std::string cabeza = "  " + o.nombre;
        if (o.tipo != Tipo::bandera && o.tipo != Tipo::posicionales) cabeza += " " + metavar_de(o);
        if (!o.ayuda.empty()) {
            // A head of up to 23 bytes is padded to the column, which leaves at least one blank
            // before the text. From 24 on, the text moves to the next line, indented to the same
            // column.
            if (cabeza.size() < COLUMNA)
                cabeza += std::string(COLUMNA - cabeza.size(), ' ');
            else
                cabeza += "\n" + std::string(COLUMNA, ' ');
            cabeza += envolver(o.ayuda, ANCHO - COLUMNA, COLUMNA);
        }
        s += cabeza + "\n";
    }
    return s;
}

// A mistake in the command line, thrown from any depth of the parsing. leer_linea catches it and
// turns it into exit code 2 with the command's usage in front, so throwers give only the message.
struct Fallo {
    std::string mensaje;
};

// The most an `@FILE` value may hold: the application passes a long list or record this way, and its longest
// command (the bridge's body bound) stays below it; a larger file is no argument of ours, refused before it is read.
constexpr std::uint64_t TOPE_ARCHIVO_ARGUMENTO = std::uint64_t(64) << 20;

// The text of an `@FILE` option value, read as a record is: a regular file within TOPE_ARCHIVO_ARGUMENTO (no FIFO
// that blocks, no endless device). SIGINT and SIGTERM are let through meanwhile: the signal thread does not run
// yet, and a stop asked for during the read ends the process instead of waiting behind it. Nothing on failure,
// with *grande set when the file is too large.
std::optional<std::string> leer_valor_de_archivo(const std::string& ruta, bool* grande) {
    sigset_t fin, antes;
    sigemptyset(&fin);
    sigaddset(&fin, SIGINT);
    sigaddset(&fin, SIGTERM);
    // The mask in force is saved in `antes` while the two signals are opened, and this affects the
    // calling thread only.
    pthread_sigmask(SIG_UNBLOCK, &fin, &antes);
    std::optional<std::string> r;
    try {
        // A system error leaves `r` empty. `*grande` is written only in that case, so the caller
        // must set it to false beforehand.
        r = plataforma::leer_bytes(ruta, TOPE_ARCHIVO_ARGUMENTO);
    } catch (const std::system_error& e) {
        *grande = e.code().value() == EFBIG;
    }
    // Restores the saved mask instead of blocking both signals, so a thread that already had them
    // open keeps them open. It also runs after a failed read, because the system error was caught
    // above.
    pthread_sigmask(SIG_SETMASK, &antes, nullptr);
    return r;
}

// A folder as the file system sees it: absolute, links resolved as far as it exists.
std::filesystem::path real(const std::string& carpeta) {
    // The error_code overloads keep a bad path from throwing. Each failure falls back to a weaker
    // form: the absolute path if links can't be resolved, or the text merely normalised if not
    // even that can be had.
    std::error_code ec;
    std::filesystem::path a = std::filesystem::absolute(carpeta, ec);
    if (ec) return std::filesystem::path(carpeta).lexically_normal();
    std::filesystem::path r = std::filesystem::weakly_canonical(a, ec);
    r = (ec ? a : r).lexically_normal();
    // A trailing slash leaves an empty last component, which would make dentro_de compare "" with
    // the child's next folder and miss the nesting. The root also has an empty filename, but no
    // relative path, and is left as it is.
    if (r.has_relative_path() && r.filename().empty()) r = r.parent_path();  // "a/b/" is "a/b"
    return r;
}

// Compares whole path components, not characters, so "/v/cam2" is not inside "/v/cam". Equal paths
// give false, because the child must have something left over. Both paths should come from real(),
// or links and ".." would hide a nesting.
bool dentro_de(const std::filesystem::path& hijo, const std::filesystem::path& padre) {
    auto [p, h] = std::mismatch(padre.begin(), padre.end(), hijo.begin(), hijo.end());
    return p == padre.end() && h != hijo.end();
}

// The folders of the loose-file selections (--solo) whose listed files all lie directly in them: such a camera reads
// only those files, so a folder inside it shares none of them. An unreadable selection names none.
std::set<std::filesystem::path> sueltas_llanas(const std::string& solo) {
    std::set<std::filesystem::path> r;
    Valor v;
    try {
        v = herramientas::json_leer(solo);
    } catch (const std::exception&) {
        // With no selection to go by, no folder is exempt and the overlap check applies in full.
        return r;
    }
    if (!v.es_mapa()) return r;
    for (const auto& [carpeta, lista] : v.entradas()) {
        if (!lista.es_lista()) continue;
        const std::filesystem::path base = real(carpeta);
        // Starts true, so a folder with an empty list also counts as flat.
        bool llana = true;
        for (const Valor& a : lista.elementos()) {
            const std::string n = a.texto_o("");
            // A relative name is taken from the camera's folder. An absolute one goes through
            // real(), because `base` has its links resolved too and the two parents could not
            // match otherwise.
            const std::filesystem::path f = n.empty() || n[0] != '/' ? base / n : real(n);
            // One file elsewhere is enough to drop the folder: "clips/a.mov" has base/clips as its
            // parent, not base. An empty name also drops it.
            llana = llana && !n.empty() && f.lexically_normal().parent_path() == base;
        }
        if (llana) r.insert(base);
    }
    return r;
}

// Two folders of one project that are the same, or one inside the other, would give it every file they share
// twice: refused, naming both (option and folder as given). A camera read through a loose-file selection of its own
// files shares nothing with the folders inside it.
void sin_carpetas_solapadas(const std::vector<std::pair<std::string, std::string>>& carpetas,
                            const std::set<std::filesystem::path>& sueltas = {}) {
    // Resolved once up front; reales[i] belongs to carpetas[i], and the pair loop below depends on
    // that matching order.
    std::vector<std::filesystem::path> reales;
    for (const auto& [op, c] : carpetas) reales.push_back(real(c));
    // With j below i, each pair is looked at once, and `b` is the later folder of the two, the one
    // the error is charged to.
    for (std::size_t i = 0; i < carpetas.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            const auto& a = carpetas[j];
            const auto& b = carpetas[i];
            // Checked before the nesting, so the same folder given twice is refused even when a
            // loose-file selection covers it.
            if (reales[i] == reales[j])
                throw Fallo{"argumento " + b.first + ": la carpeta '" + b.second + "' es la misma que '" + a.second +
                            "' (" + a.first + ")"};
            if (dentro_de(reales[i], reales[j]) || dentro_de(reales[j], reales[i])) {
                const bool b_dentro = dentro_de(reales[i], reales[j]);
                const auto& hijo = b_dentro ? b : a;
                const auto& padre = b_dentro ? a : b;
                // The exemption looks at the outer folder, since that is the one whose reading
                // would reach into the other. It holds only for a camera: an --audio folder that
                // contains a camera is still refused.
                if (padre.first == "--camara" && sueltas.count(b_dentro ? reales[j] : reales[i])) continue;
                throw Fallo{"argumento " + b.first + ": la carpeta '" + hijo.second + "' (" + hijo.first +
                            ") está dentro de '" + padre.second + "' (" + padre.first + ")"};
            }
        }
}

// The JSON options the line itself checks: the others answer a value that does not read with a code of their own.
bool json_en_linea(std::string_view nombre) {
    return nombre == "--solo" || nombre == "--audio-archivos" || nombre == "--archivos" || nombre == "--decisiones";
}

// Used on values that may be long JSON text instead of a path. The error_code overload makes a
// name the system rejects answer false instead of throwing.
bool es_archivo(const std::string& valor) {
    std::error_code ec;
    return std::filesystem::is_regular_file(valor, ec);
}

}  // namespace
}  // namespace detail

using namespace detail;

// Parses the whole line into one of three results. `codigo` 2 carries usage and error in
// `salida_error`; 0 with `ayuda` set carries text to print; -1 means the line is good and `linea`
// holds the command and its fields. Values are first gathered in `dados`, then checked together,
// and only then merged with the defaults.
ResultadoLinea leer_linea(const std::vector<std::string>& argumentos) {
    ResultadoLinea r;
    auto fallar = [&](const std::string& uso, const std::string& prog, const std::string& msg) {
        r.codigo = 2;
        r.salida_error = uso + prog + ": error: " + msg + "\n";
        return r;
    };
    if (argumentos.empty()) return fallar(uso_general(), "vion", "falta la orden");
    const std::string& palabra = argumentos[0];
    if (palabra == "-h" || palabra == "--help") {
        constexpr std::size_t COLUMNA = 22, ANCHO = 100;
        std::string s = uso_general() + "\nórdenes:\n";
        for (const auto& c : gramatica()) {
            if (interna(c.nombre)) continue;
            std::string fila = "  " + c.nombre;
            // Same layout rule as in ayuda_de, with a column of 22: a longer command name sends
            // its description to the next line.
            fila += fila.size() < COLUMNA ? std::string(COLUMNA - fila.size(), ' ')
                                          : "\n" + std::string(COLUMNA, ' ');
            s += fila + envolver(descripcion(c.nombre), ANCHO - COLUMNA, COLUMNA) + "\n";
        }
        s += "\nopciones:\n  -h, --help            muestra esta ayuda y termina\n"
             "  --version             muestra la versión y termina\n";
        s += "\n«vion ORDEN --help» muestra las opciones de la orden.\n";
        r.codigo = 0;
        r.ayuda = true;
        r.salida = s;
        return r;
    }
    // What packagers check after an install: one line, no event (`vion version` answers the JSON one).
    if (palabra == "--version") {
        r.codigo = 0;
        r.ayuda = true;
        r.salida = std::string("vion ") + MOTOR + "\n";
        return r;
    }
    const Comando* cmd = nullptr;
    // Internal commands are matched here like the others; they are only kept out of the usage, the
    // help and the list of choices.
    for (const auto& c : gramatica())
        if (c.nombre == palabra) cmd = &c;
    if (!cmd) {
        std::string elige;
        for (const auto& c : gramatica())
            if (!interna(c.nombre)) elige += (elige.empty() ? "'" : ", '") + c.nombre + "'";
        return fallar(uso_general(), "vion", "orden desconocida: '" + palabra + "' (elige entre " + elige + ")");
    }
    const std::string prog = "vion " + cmd->nombre;
    const std::string uso = uso_de(*cmd);

    const Opcion* posicional = nullptr;
    for (const auto& o : cmd->opciones)
        if (o.tipo == Tipo::posicionales) posicional = &o;

    // Keyed by the option as typed, dashes included ("--audio"); campo_de is applied only when the
    // fields are built at the end.
    std::map<std::string, ValorLinea> dados;
    std::vector<std::string> sueltos;
    // Group number to the option already seen from it; it serves both the exclusion check in the
    // loop and the required-group check after it.
    std::map<int, std::string> visto_en_grupo;
    // Gathered instead of refused on sight, so that a missing required argument is reported first
    // and the unknown ones then appear together in one message.
    std::vector<std::string> desconocidos;
    bool solo_posicionales = false;

    try {
        for (size_t i = 1; i < argumentos.size(); ++i) {
            const std::string& a = argumentos[i];
            // The order matters: after "--" everything is loose, even "--help" or a second "--".
            // An empty argument must be ruled out before a[0] is read.
            if (solo_posicionales || a.empty() || a[0] != '-' || a == "-" || parece_negativo(a)) {
                if (posicional)
                    sueltos.push_back(a);
                else
                    desconocidos.push_back(a);
                continue;
            }
            if (a == "--") {
                solo_posicionales = true;
                continue;
            }
            // Help answers at once, before the checks for missing or unknown arguments, so "vion
            // ORDEN --help" works without the required options. A value already refused further
            // left still wins.
            if (a == "-h" || a == "--help") {
                r.codigo = 0;
                r.ayuda = true;
                r.salida = ayuda_de(*cmd);
                return r;
            }
            std::string nombre = a, valor;
            bool con_igual = false;
            // Splits at the first "=" only, so "--camara=A=/v" gives the option "--camara" and the
            // value "A=/v". With "--audio=" the value is empty but given, and `con_igual` keeps
            // the next argument from being taken for it.
            if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
                nombre = a.substr(0, eq);
                valor = a.substr(eq + 1);
                con_igual = true;
            }
            const Opcion* op = nullptr;
            for (const auto& o : cmd->opciones)
                if (o.nombre == nombre && o.tipo != Tipo::posicionales) op = &o;
            if (!op) {
                desconocidos.push_back(a);
                continue;
            }
            // Group 0 means no group. Repeating the same option is allowed; only a different one
            // from the same group is refused.
            if (op->grupo) {
                auto it = visto_en_grupo.find(op->grupo);
                if (it != visto_en_grupo.end() && it->second != op->nombre)
                    throw Fallo{"argumento " + op->nombre + ": no se permite con el argumento " + it->second};
                visto_en_grupo[op->grupo] = op->nombre;
            }
            if (op->tipo == Tipo::bandera) {
                if (con_igual) throw Fallo{"argumento " + op->nombre + ": no lleva valor ('" + valor + "')"};
                dados[op->nombre] = true;
                continue;
            }
            if (!con_igual) {
                // The next argument can't be the value if it looks like an option. A lone "-" and
                // negative numbers pass; any other value that starts with a dash has to be written
                // as "--opcion=valor".
                if (i + 1 >= argumentos.size() ||
                    (argumentos[i + 1].size() > 1 && argumentos[i + 1][0] == '-' && !parece_negativo(argumentos[i + 1])))
                    throw Fallo{"argumento " + op->nombre + ": se esperaba un valor"};
                // Advancing `i` consumes the value, so the loop doesn't read it again as a loose
                // argument.
                valor = argumentos[++i];
            }
            // Only JSON options read "@" as a file; elsewhere it is an ordinary character. The
            // content replaces the value here so that the JSON check below sees the text and not
            // the file name.
            if (!valor.empty() && valor[0] == '@' && opcion_de_json(op->nombre)) {
                bool grande = false;
                auto contenido = leer_valor_de_archivo(valor.substr(1), &grande);
                if (!contenido)
                    throw Fallo{"argumento " + op->nombre + ": " +
                                (grande ? "el archivo '" + valor.substr(1) + "' pasa de " +
                                              std::to_string(TOPE_ARCHIVO_ARGUMENTO >> 20) + " MiB"
                                        : "no se pudo leer el archivo '" + valor.substr(1) + "'")};
                valor = std::move(*contenido);
            }
            // A selection or a set of answers that is no JSON at all is the line's fault; its meaning is the
            // command's to judge. --decisiones may also name a file of them.
            if (json_en_linea(op->nombre) && !(op->nombre == "--decisiones" && es_archivo(valor))) try {
                    // Parsed only to learn whether it reads; the result is dropped and the text
                    // itself is what gets stored.
                    herramientas::json_leer(valor);
                } catch (const herramientas::ErrorJson& e) {
                    throw Fallo{"argumento " + op->nombre + ": no es JSON válido (" + e.what() + ")"};
                }
            switch (op->tipo) {
                case Tipo::texto: dados[op->nombre] = std::move(valor); break;
                case Tipo::repetible: {
                    auto& v = dados[op->nombre];
                    // The first use of the option creates the entry, which is turned into an empty
                    // list before appending. Later uses add to it, in the order of the line.
                    if (!std::holds_alternative<std::vector<std::string>>(v)) v = std::vector<std::string>{};
                    std::get<std::vector<std::string>>(v).push_back(std::move(valor));
                    break;
                }
                case Tipo::entero: {
                    std::int64_t n;
                    if (!a_entero(valor, n))
                        throw Fallo{"argumento " + op->nombre + ": valor " + nombre_tipo(op->tipo) + " inválido: '" +
                                    valor + "'"};
                    dados[op->nombre] = n;
                    break;
                }
                case Tipo::decimal: {
                    double x;
                    if (!a_real(valor, x))
                        throw Fallo{"argumento " + op->nombre + ": valor " + nombre_tipo(op->tipo) + " inválido: '" +
                                    valor + "'"};
                    dados[op->nombre] = x;
                    break;
                }
                // The field can end up holding either the text "auto" or a whole number, so
                // whoever reads it must check which; Linea::texto gives nothing for the number.
                case Tipo::hora: {
                    std::int64_t n;
                    if (valor == "auto")
                        dados[op->nombre] = std::string("auto");
                    else if (a_entero(valor, n))
                        dados[op->nombre] = n;
                    else
                        throw Fallo{"argumento " + op->nombre + ": se espera \"auto\" o un número entero: '" + valor +
                                    "'"};
                    break;
                }
                case Tipo::eleccion: {
                    bool ok = false;
                    std::string lista;
                    for (const auto& c : op->opciones) {
                        // The match is exact, capitals included. The list of choices is built in
                        // the same pass for the error message.
                        ok = ok || c == valor;
                        lista += (lista.empty() ? "'" : ", '") + c + "'";
                    }
                    if (!ok)
                        throw Fallo{"argumento " + op->nombre + ": opción inválida: '" + valor + "' (elige entre " +
                                    lista + ")"};
                    dados[op->nombre] = valor;
                    break;
                }
                // Flags have already left through `continue` and positionals are not matched as
                // options, so neither gets here.
                default: break;
            }
        }
        // From here on the checks need the whole line read. All missing arguments are named in one
        // message.
        std::vector<std::string> faltan;
        for (const auto& o : cmd->opciones) {
            if (o.tipo == Tipo::posicionales) {
                if (sueltos.empty()) faltan.push_back(o.nombre);
            } else if (o.requerida && !dados.count(o.nombre)) {
                faltan.push_back(o.nombre);
            }
        }
        if (!faltan.empty()) {
            std::string s;
            for (const auto& f : faltan) s += (s.empty() ? "" : ", ") + f;
            throw Fallo{"faltan los argumentos requeridos: " + s};
        }
        // A required group is met by any one of its options; the error lists them all.
        for (const auto& g : cmd->grupos) {
            if (!g.requerido || visto_en_grupo.count(g.id)) continue;
            std::string s;
            for (const auto& o : cmd->opciones)
                if (o.grupo == g.id) s += (s.empty() ? "" : " ") + o.nombre;
            throw Fallo{"se requiere uno de los argumentos " + s};
        }
        if (!desconocidos.empty()) {
            std::string s;
            for (const auto& d : desconocidos) s += (s.empty() ? "" : " ") + d;
            throw Fallo{"argumentos no reconocidos: " + s};
        }
        // Only these two commands have their folders compared; paths are resolved on disk here,
        // before the command runs.
        if (cmd->nombre == "crear" || cmd->nombre == "camaras") {
            std::vector<std::pair<std::string, std::string>> carpetas;
            // NOMBRE=CARPETA: a camera without a name or a folder is no camera at all.
            if (auto it = dados.find("--camara"); it != dados.end())
                if (const auto* lista = std::get_if<std::vector<std::string>>(&it->second))
                    for (const auto& c : *lista) {
                        // The first "=" ends the name, so a folder may contain one: "A=/v/x=1"
                        // gives "/v/x=1".
                        const auto eq = c.find('=');
                        if (eq == std::string::npos || eq == 0 || eq + 1 == c.size())
                            throw Fallo{"argumento --camara: se espera NOMBRE=CARPETA, no '" + c + "'"};
                        carpetas.emplace_back("--camara", c.substr(eq + 1));
                    }
            if (auto it = dados.find("--audio"); it != dados.end())
                if (const auto* a = std::get_if<std::string>(&it->second); a && !a->empty())
                    carpetas.emplace_back("--audio", *a);
            // Stays empty without --solo, and then any nesting at all is refused.
            std::set<std::filesystem::path> sueltas;
            if (auto it = dados.find("--solo"); it != dados.end())
                if (const auto* solo = std::get_if<std::string>(&it->second); solo && !solo->empty())
                    sueltas = sueltas_llanas(*solo);
            sin_carpetas_solapadas(carpetas, sueltas);
        }
        if (cmd->nombre == "reloj") {
            bool hora = dados.count("--hora") > 0;
            bool correccion = dados.count("--corr") > 0 || dados.count("--libre") > 0;
            // Equal means both or neither: --hora together with a correction, or none of the
            // three. Exactly one side must be present.
            if (hora == correccion) throw Fallo{"--camara pide --corr o --libre; --hora va sola"};
        }
    } catch (const Fallo& f) {
        return fallar(uso, prog, f.mensaje);
    }

    r.codigo = -1;
    r.linea.comando = cmd->nombre;
    // Goes over the grammar, not over what was typed, so every option of the command gets a field,
    // in grammar order.
    for (const auto& o : cmd->opciones) {
        // Starts as monostate. An option neither given nor with a default keeps it, so a reader
        // can tell "not given" from false, zero or empty text.
        Campo campo{o.tipo == Tipo::posicionales ? o.nombre : campo_de(o.nombre), std::monostate{}};
        if (o.tipo == Tipo::posicionales) {
            campo.valor = sueltos;
        } else if (auto it = dados.find(o.nombre); it != dados.end()) {
            campo.valor = it->second;
        } else {
            switch (o.defecto.clase) {
                case Defecto::Clase::ninguno: break;
                case Defecto::Clase::falso: campo.valor = false; break;
                case Defecto::Clase::texto: campo.valor = o.defecto.texto; break;
                case Defecto::Clase::entero: campo.valor = o.defecto.entero; break;
                case Defecto::Clase::real: campo.valor = o.defecto.real; break;
            }
        }
        r.linea.campos.push_back(std::move(campo));
    }
    return r;
}

// Takes the field name, as campo_de writes it, not the option. The pointer leads into `campos`, so
// it is good only while the Linea lives and its fields are not changed; nullptr means the command
// has no such field.
const ValorLinea* Linea::campo(const std::string& nombre) const {
    for (const auto& c : campos)
        if (c.nombre == nombre) return &c.valor;
    return nullptr;
}

// Nothing for an unknown field, one left without a value, or one of another type. Empty text that
// was given does come back, as an empty string.
std::optional<std::string> Linea::texto(const std::string& nombre) const {
    const ValorLinea* v = campo(nombre);
    if (v && std::holds_alternative<std::string>(*v)) return std::get<std::string>(*v);
    return std::nullopt;
}

// False covers an unknown field and one of another type as well as a flag not given, so a misspelt
// name goes unnoticed here.
bool Linea::bandera(const std::string& nombre) const {
    const ValorLinea* v = campo(nombre);
    return v && std::holds_alternative<bool>(*v) && std::get<bool>(*v);
}

// Tells whether the command has the option, not whether the user gave it: leer_linea adds a field
// for each option of the grammar, given or not.
bool Linea::tiene_opcion(const std::string& nombre) const { return campo(nombre) != nullptr; }

}  // namespace vion::mando
