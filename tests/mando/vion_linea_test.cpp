// The engine's option grammar: parsed records of good lines and the rejection of bad ones.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "mando/mando.h"

using vion::mando::leer_linea;
using vion::mando::Linea;
using vion::mando::ValorLinea;

namespace {

// Splits a table row into arguments roughly as a shell would: spaces separate, a single quote
// switches grouping on or off and is itself dropped, so `a 'b c'` gives `a` and `b c`. Double
// quotes stay in the text, which lets the JSON rows be written plainly. An empty argument can't be
// expressed, since empty words are skipped.
std::vector<std::string> partir(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    bool en = false;
    for (char c : s) {
        if (c == ' ' && !en) {
            // Runs of spaces leave `cur` empty, and without this check each extra space would
            // become an empty argument.
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else if (c == '\'') {
            en = !en;
        } else {
            cur += c;
        }
    }
    // The last word has no space after it to push it out. An empty row pushes nothing, so the
    // parser gets an empty vector, which is the "falta la orden" case.
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Renders a value so that its type shows as well as its content: the text '2' and the integer 2
// come out differently, as do None, False and an empty list. The visitor needs an overload for
// each alternative of the variant.
std::string mostrar(const ValorLinea& v) {
    struct V {
        std::string operator()(std::monostate) const { return "None"; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t n) const { return std::to_string(n); }
        std::string operator()(double x) const {
            char b[32];
            // 17 significant digits tell any two doubles apart, but they also expose rounding: 0.1
            // would print as 0.10000000000000001. Table rows therefore read best with exact binary
            // fractions such as 2.5 or -1.5. The longest finite result is 24 characters, within
            // the buffer.
            std::snprintf(b, sizeof b, "%.17g", x);
            std::string s = b;
            // A whole double prints without a point, so ".0" is added to keep it distinct from an
            // integer: `centro=0.0` is a double while `giro=0` beside it is an integer.
            if (s.find_first_of(".e") == std::string::npos) s += ".0";
            return s;
        }
        // Quotes inside the text are not escaped, so JSON appears in the expected strings exactly
        // as it was given.
        std::string operator()(const std::string& s) const { return "'" + s + "'"; }
        std::string operator()(const std::vector<std::string>& l) const {
            std::string s = "[";
            for (size_t i = 0; i < l.size(); ++i) s += (i ? ", '" : "'") + l[i] + "'";
            return s + "]";
        }
    };
    return std::visit(V{}, v);
}

// Keeps the order of `campos`, so comparing the whole string checks field order, types and the
// defaults of options not given, not just the values on the line. A command without fields gives
// its name and a colon, as in `version:`.
std::string registro(const Linea& l) {
    std::string s = l.comando + ":";
    for (const auto& c : l.campos) s += " " + c.nombre + "=" + mostrar(c.valor);
    return s;
}

}  // namespace

TEST(VionLinea, GoodLinesGiveTheirRecords) {
    // Since each record is compared whole, a new option or a changed default must be reflected in
    // that command's rows. Repetition is covered both ways: a second `--proyecto` replaces the
    // first (P, then Q, gives Q), while `--camara` and `--quitar` gather their values into a list
    // in the order given.
    const std::pair<const char*, const char*> casos[] = {
        {"version", "version:"},
        {"enviar --proyecto P", "enviar: solo_sumados=False previsto=False proyecto='P' editor='premiere' secuencias=None fps=None espera=10 interfaz=None"},
        {"cuadros --proyecto P --video V", "cuadros: proyecto='P' video='V' giro=0 centro=0.0"},
        {"_espera", "_espera: proyecto=None corto=False pasos=600"},
        {"ajustes --proyecto P",
         "ajustes: proyecto='P' preset=None mov=None nit=None foc=None luz=None exi=None dur=None frag=None cont=None"},
        {"reloj --proyecto P --hora auto", "reloj: proyecto='P' hora='auto' camara=None corr=None libre=False"},
        {"reloj --proyecto P --hora 2", "reloj: proyecto='P' hora=2 camara=None corr=None libre=False"},
        {"reloj --proyecto P --camara 1 --corr -1.5", "reloj: proyecto='P' hora=None camara=1 corr=-1.5 libre=False"},
        {"reloj --proyecto P --camara 1 --libre", "reloj: proyecto='P' hora=None camara=1 corr=None libre=True"},
        {"crear --proyecto P --nombre N --camara A=/a --camara B=/b",
         "crear: proyecto='P' nombre='N' camara=['A=/a', 'B=/b'] dias=None idioma='es' secuencia='auto' "
         "sin_escalar=False editor='premiere' sin_transcribir=False sin_discursos=False foco_personas=False "
         "audio_camara=False solo=None audio_archivos=None audio=None frases=None precision='normal' previa=False"},
        {"inspeccionar /a /b --solo {}", "inspeccionar: carpetas=['/a', '/b'] solo='{}'"},
        {"enviar --proyecto=P --espera=2.5 --proyecto Q",
         "enviar: solo_sumados=False previsto=False proyecto='Q' editor='premiere' secuencias=None fps=None espera=2.5 interfaz=None"},
        {"confianza --proyecto P --idioma en", "confianza: proyecto='P' guardar=False abrir=False idioma='en'"},
        {"enlazar-audio --proyecto P --quitar a --quitar b",
         "enlazar-audio: proyecto='P' archivo=None clip=None poner=None quitar=['a', 'b'] ondas=None"},
    };
    for (const auto& [linea, esperado] : casos) {
        auto r = leer_linea(partir(linea));
        // Code -1 means the line was parsed and the command may go on; 0 and 2 are exit codes, for
        // help and for a rejected line. The test stops here on failure because the record of a
        // rejected line has nothing to compare.
        ASSERT_EQ(r.codigo, -1) << linea << "\n" << r.salida_error;
        EXPECT_EQ(registro(r.linea), esperado) << linea;
    }
    // Folders that only share the start of their names are apart.
    EXPECT_EQ(leer_linea(partir("crear --proyecto P --nombre N --camara A=/m/x --camara B=/m/xy --audio /m/x2")).codigo, -1);
    // A camera of loose clips lying directly in its folder shares nothing with the camera and recorder folders inside.
    const auto r = leer_linea({"crear", "--proyecto", "P", "--nombre", "N", "--camara", "E=/m/e", "--camara", "A=/m/e/A",
                               "--audio", "/m/e/ZOOM", "--solo", R"({"/m/e": ["s1.mp4", "/m/e/s2.mp4"]})"});
    // Accepted because both selected clips, one by bare name and one by full path, lie directly in
    // /m/e. The rejection table holds the opposite case, where the selection names `A/a.mp4`.
    EXPECT_EQ(r.codigo, -1) << r.salida_error;
}

TEST(VionLinea, BadLinesAreRejectedWithAMessage) {
    // Each row gives a line and a fragment its message must contain, so the wording around the
    // fragment may change. The nested-folder rows appear in both orders and expect the same text:
    // the inner folder is named first, whichever camera came first. The `--proy` rows keep
    // shortened option names from being accepted.
    const std::pair<const char*, const char*> casos[] = {
        {"", "falta la orden"},
        {"nada", "orden desconocida"},
        {"reloj --proyecto P --hora dos", "--hora"},
        {"reloj --proyecto P --camara 1", "--camara pide --corr o --libre; --hora va sola"},
        {"reloj --proyecto P --hora 1 --libre", "--camara pide --corr o --libre; --hora va sola"},
        {"reloj --proyecto P --camara 1 --corr 1 --libre", "no se permite"},
        {"reloj --proyecto P --hora 1 --camara 2", "no se permite"},
        {"reloj --proyecto P", "se requiere uno de"},
        {"confianza --proyecto P --idioma fr", "opción inválida"},
        {"crear --proyecto P --nombre N", "--camara"},
        {"crear --proyecto P --nombre N --camara =", "se espera NOMBRE=CARPETA, no '='"},
        {"crear --proyecto P --nombre N --camara A=/a --camara =/b", "se espera NOMBRE=CARPETA, no '=/b'"},
        {"crear --proyecto P --nombre N --camara A=", "se espera NOMBRE=CARPETA, no 'A='"},
        {"crear --proyecto P --nombre N --camara A", "se espera NOMBRE=CARPETA, no 'A'"},
        {"camaras --proyecto P --camara =", "se espera NOMBRE=CARPETA"},
        // The same folder twice, or one inside another (cameras and the recorder alike), named both ways.
        {"crear --proyecto P --nombre N --camara A=/m/x --camara B=/m/x/", "la carpeta '/m/x/' es la misma que '/m/x'"},
        {"crear --proyecto P --nombre N --camara A=/m/x/./ --camara B=/m/y/../x", "es la misma que '/m/x/./'"},
        {"crear --proyecto P --nombre N --camara A=/m/x --camara B=/m/x/b",
         "la carpeta '/m/x/b' (--camara) está dentro de '/m/x' (--camara)"},
        {"crear --proyecto P --nombre N --camara A=/m/x/b --camara B=/m/x",
         "la carpeta '/m/x/b' (--camara) está dentro de '/m/x' (--camara)"},
        {"crear --proyecto P --nombre N --camara A=/m/x --audio /m/x/sonido",
         "la carpeta '/m/x/sonido' (--audio) está dentro de '/m/x' (--camara)"},
        {"camaras --proyecto P --camara A=/m/x --camara B=/m", "la carpeta '/m/x' (--camara) está dentro de '/m'"},
        // A selection that reaches into a subfolder, or one of another folder, still overlaps.
        {R"(crear --proyecto P --nombre N --camara E=/m/e --camara A=/m/e/A --solo {"/m/e":["A/a.mp4"]})",
         "la carpeta '/m/e/A' (--camara) está dentro de '/m/e' (--camara)"},
        {R"(crear --proyecto P --nombre N --camara E=/m/e --camara A=/m/e/A --solo {"/m/f":["a.mp4"]})",
         "está dentro de '/m/e'"},
        {"decidir-discursos --proyecto P", "se requiere uno de"},
        {"estado", "--proyecto"},
        {"estado --proyecto P --otra", "no reconocidos"},
        {"estado --proy P", "faltan los argumentos requeridos: --proyecto"},
        {"estado --proyecto P --proy Q", "no reconocidos: --proy Q"},
        {"ajustes --proyecto P --frag 1.5", "inválido"},
        {"ajustes --proyecto P --mov x", "inválido"},
        {"estado --proyecto", "se esperaba un valor"},
        {"inspeccionar", "carpetas"},
        {"armar --proyecto P --rapido=1", "no lleva valor"},
        // A JSON option whose value is no JSON, named.
        {"decidir-discursos --proyecto P --decisiones {", "argumento --decisiones: no es JSON válido"},
        {"crear --proyecto P --nombre N --camara A=/m/a --solo {", "argumento --solo: no es JSON válido"},
        {"camaras --proyecto P --camara A=/m/a --solo {", "argumento --solo: no es JSON válido"},
        {"audio --proyecto P --carpeta /m/s --archivos {", "argumento --archivos: no es JSON válido"},
        {"crear --proyecto P --nombre N --camara A=/m/a --audio /m/s --audio-archivos [1,", "argumento --audio-archivos"},
    };
    for (const auto& [linea, mensaje] : casos) {
        auto r = leer_linea(partir(linea));
        EXPECT_EQ(r.codigo, 2) << linea;
        EXPECT_NE(r.salida_error.find(mensaje), std::string::npos) << linea << "\n" << r.salida_error;
        // A rejected line also shows the usage text, whatever the reason for the rejection.
        EXPECT_NE(r.salida_error.find("uso: vion"), std::string::npos) << linea;
    }
}

// Help is the answer asked for, for standard output: the program's list says what each command does and leaves the
// internal test job out; a command's help has its description above its options.
TEST(VionLinea, HelpIsNotAnError) {
    // Help must win over the checks for required options: `crear -h` gives no project, and the
    // `reloj` line lacks the choice that the rejection table demands.
    for (const char* l : {"-h", "--help", "crear -h", "reloj --proyecto P --help"}) {
        auto r = leer_linea(partir(l));
        EXPECT_EQ(r.codigo, 0) << l;
        EXPECT_TRUE(r.ayuda);
        EXPECT_NE(r.salida.find("uso: vion"), std::string::npos);
        EXPECT_EQ(r.salida_error, "") << l;
    }
    auto r = leer_linea(partir("crear -h"));
    EXPECT_NE(r.salida.find("rapida|normal|fina: paso de las curvas"), std::string::npos);
    EXPECT_NE(r.salida.find("Creates the project record in the project folder."), std::string::npos) << r.salida;
    const std::string lista = leer_linea(partir("--help")).salida;
    EXPECT_EQ(lista.find("_espera"), std::string::npos) << lista;
    // Descriptions start at a fixed column: 2 spaces of indent, then the name padded to 20, so
    // `armar` (5) takes 15 spaces and `licencias` (9) takes 11. Changing that width breaks both
    // checks.
    EXPECT_NE(lista.find("  armar" + std::string(15, ' ') + "Builds the cut.\n"), std::string::npos) << lista;
    EXPECT_NE(lista.find("  licencias" + std::string(11, ' ') + "Returns, and unless told not to opens"), std::string::npos) << lista;
    // Each command of the list on its line, with its description.
    for (const char* c : vion::mando::COMANDOS)
        EXPECT_NE(lista.find("\n  " + std::string(c) + " "), std::string::npos) << c;
    // The internal job is still a command, only not offered.
    EXPECT_EQ(leer_linea(partir("_espera --pasos 1")).codigo, -1);
    // The unknown-command message must not reveal the internal job either.
    EXPECT_EQ(leer_linea(partir("nada")).salida_error.find("_espera"), std::string::npos);
}

// An `@FILE` value is read as a record: a regular file's text, while a FIFO (which would block the read), an
// endless device and a folder are refused at once with the option's message.
TEST(VionLinea, FileValuesAreReadOnlyFromRegularFiles) {
    const std::string dir = ::testing::TempDir() + "vion_linea_arroba";
    // A FIFO left by an interrupted run would make `mkfifo` fail because the name exists, so the
    // folder is cleared before use as well as at the end.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/carpeta");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the parser opens it.
    std::ofstream(dir + "/cambios.json") << R"([{"id": 1, "estado": "fuera"}])";
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
    // Arguments are passed as a vector, not through `partir`, so a temporary path with spaces
    // stays whole.
    const auto bien = leer_linea({"fijar", "--proyecto", "P", "--cambios", "@" + dir + "/cambios.json"});
    ASSERT_EQ(bien.codigo, -1) << bien.salida_error;
    // The field holds the file's text, without the `@` or the path, and still as a string rather
    // than parsed JSON.
    EXPECT_EQ(registro(bien.linea), R"(fijar: proyecto='P' cambios='[{"id": 1, "estado": "fuera"}]')");
    // If the parser tried to read the first two to their end, the test would hang instead of
    // failing. The last path doesn't exist and must give the same message.
    for (const std::string& ruta : {std::string("/dev/zero"), dir + "/fifo", dir + "/carpeta", dir + "/falta.json"}) {
        const auto r = leer_linea({"fijar", "--proyecto", "P", "--cambios", "@" + ruta});
        EXPECT_EQ(r.codigo, 2) << ruta;
        EXPECT_NE(r.salida_error.find("argumento --cambios: no se pudo leer el archivo '" + ruta + "'"), std::string::npos)
            << r.salida_error;
    }
    // A file past what any command of the application carries is refused by its size, before it is read: a
    // sparse file of 1 GiB costs nothing here.
    {
        std::ofstream(dir + "/grande.json").close();
        // 1 << 30 bytes is 16 times the 64 MiB limit.
        std::filesystem::resize_file(dir + "/grande.json", std::uintmax_t(1) << 30);
        const auto r = leer_linea({"fijar", "--proyecto", "P", "--cambios", "@" + dir + "/grande.json"});
        EXPECT_EQ(r.codigo, 2);
        EXPECT_NE(r.salida_error.find("argumento --cambios: el archivo '" + dir + "/grande.json' pasa de 64 MiB"),
                  std::string::npos)
            << r.salida_error;
    }
    std::filesystem::remove_all(dir);
}

// Every option of every command says in its help what it takes and does: a line of the options list without a
// description (its head alone, with no wrapped text under it) is a fault.
TEST(VionLinea, EveryOptionHasItsDescription) {
    std::vector<std::string> comandos(std::begin(vion::mando::COMANDOS), std::end(vion::mando::COMANDOS));
    for (const std::string& c : comandos) {
        auto r = leer_linea({c, "--help"});
        ASSERT_TRUE(r.ayuda) << c;
        // The 10 skips the heading itself: nine characters of `opciones:` and the newline.
        std::istringstream texto(r.salida.substr(r.salida.find("opciones:\n") + 10));
        std::vector<std::string> lineas;
        for (std::string l; std::getline(texto, l);) lineas.push_back(l);
        for (std::size_t i = 0; i < lineas.size(); ++i) {
            const std::string& l = lineas[i];
            // Text from column 24 on is a wrapped description belonging to the option above, so
            // only lines that open an option are judged.
            if (l.rfind(std::string(24, ' '), 0) == 0 || l.empty()) continue;
            // Column 23 must be blank: a long option head can run past column 24, and its own
            // characters would otherwise pass for a description.
            const bool con_texto = l.size() > 24 && l.find_first_not_of(' ', 24) != std::string::npos && l[23] == ' ';
            // An option with a long head has its description on the next line, which is why the
            // lines were gathered first.
            const bool debajo = i + 1 < lineas.size() && lineas[i + 1].rfind(std::string(24, ' '), 0) == 0;
            EXPECT_TRUE(con_texto || debajo) << "vion " << c << ": «" << l << "» no dice qué hace";
        }
    }
}
