// The JSON writer and reader, Python's round and repr, checked against Debian's own Python.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/herramientas_prueba.h"

namespace fs = std::filesystem;
using namespace vion::herramientas;
using herramientas_prueba::escribir;
using herramientas_prueba::leer;

namespace {

// Runs Debian's Python on a script with an input file; returns its output file's content split at NUL.
std::vector<std::string> python(const std::string& script, const std::string& entrada, const fs::path& dir) {
    // The script finds its input in sys.argv[1] and its output path in sys.argv[2], so each script
    // given here must read and write through those two.
    escribir(dir / "script.py", script);
    escribir(dir / "entrada.txt", entrada);
    const auto r = vion::plataforma::ejecutar(
        {"/usr/bin/python3", (dir / "script.py").string(), (dir / "entrada.txt").string(), (dir / "salida.bin").string()},
        120.0);
    // A non-fatal check, because gtest's ASSERT macros need a function returning void. After a
    // failed run the caller's own count of the pieces stops the test.
    EXPECT_TRUE(r.ok()) << r.errores;
    std::string s = leer(dir / "salida.bin");
    std::vector<std::string> partes;
    std::size_t i = 0;
    // A piece counts only once its closing NUL is found: "a\0b\0" gives {"a", "b"}, while text
    // after the last NUL is dropped. Scripts must therefore end each result with NUL, the last one
    // too. NUL is usable as a mark because JSON text and repr both escape it.
    for (std::size_t k; (k = s.find('\0', i)) != std::string::npos; i = k + 1) partes.push_back(s.substr(i, k - i));
    return partes;
}

// Ten option sets, matched by position with the dictionaries in OPCIONES_PY; entry 0 keeps the
// defaults. Adding or moving an entry here means doing the same there, or results are compared
// across different options. The table is built once and lives until the process ends, so the
// returned reference stays valid.
const std::vector<OpcionesJson>& opciones_tabla() {
    static const std::vector<OpcionesJson> t = [] {
        std::vector<OpcionesJson> v(10);
        v[1].ensure_ascii = false;
        v[2].indent = 2;
        v[3].indent = 2;
        v[3].ensure_ascii = false;
        v[4].ensure_ascii = false;
        v[4].indent = 1;
        v[5].separators = std::make_pair(",", ":");
        v[6].sort_keys = true;
        v[7].indent = 0;
        v[8].indent = 3;
        v[8].separators = std::make_pair(", ", " = ");
        v[9].sort_keys = true;
        v[9].indent = 2;
        return v;
    }();
    return t;
}

// Python source, pasted into the script as a list literal; each dictionary is spread into
// json.dumps as keyword arguments.
const char* const OPCIONES_PY =
    "[{}, {'ensure_ascii': False}, {'indent': 2}, {'indent': 2, 'ensure_ascii': False},"
    " {'ensure_ascii': False, 'indent': 1}, {'separators': (',', ':')}, {'sort_keys': True}, {'indent': 0},"
    " {'indent': 3, 'separators': (', ', ' = ')}, {'sort_keys': True, 'indent': 2}]";

// Builds the values that both writers must render alike. The hand-picked ones sit at the limits
// where the format changes, and one long list of random doubles comes last. Each value must
// survive a trip through JSON text, since Python receives it that way and the reader is later
// asked to give back an equal one.
std::vector<Valor> tabla_valores() {
    std::vector<Valor> t;
    // Covers the smallest subnormal and normal doubles, the largest finite one, and both sides of
    // the switch to exponent form: 0.0001 stays decimal but 1e-05 does not, and 1e15 stays decimal
    // but 1e16 does not. 9007199254740993 is 2^53 + 1, which no double holds, so it is stored as
    // the even neighbour ending in 992.
    for (double d : {5e-324, 2.2250738585072014e-308, 1e-300, 1.5e-10, 1e-05, 0.0001, 0.1, 1.0 / 3, 2.5, 123.0,
                     1e15, 123456789012345.6, 9007199254740993.0, 1e16, 1.5e20, 1e22, 1e23, 1.7e308,
                     1.7976931348623157e308, -0.0, 0.0, -1.25, 100.0, 0.3, 2.675})
        t.emplace_back(d);
    for (long long i : {0LL, -1LL, 7LL, std::numeric_limits<long long>::max(), std::numeric_limits<long long>::min()})
        t.emplace_back(i);
    t.emplace_back(true);
    t.emplace_back(false);
    t.emplace_back(nullptr);
    t.emplace_back("");
    t.emplace_back("del \x7f, tab\t, nl\n, cr\r, bs\b, ff\f, \x01\x1f, \"comillas\" y \\barra/ ");
    // Characters past U+FFFF need a surrogate pair when escaped, so U+FFFF and U+10000 stand on
    // the two sides of that limit.
    t.emplace_back("é ñ 中文 \xF0\x9F\x98\x80 astral \xF0\x90\x80\x80 \xEF\xBF\xBF \xC2\x80");
    // "b" comes before "a" so that insertion order and sort_keys give different texts.
    t.push_back(Valor::mapa({{"b", 1}, {"a", Valor::lista({1, 2.5, "é"})}}));
    // Empty containers stay as [] and {} even with an indent, at the top of a map as well as
    // nested. Under sort_keys the empty key comes first and "Ä" last, after "zeta", because keys
    // go by code point.
    t.push_back(Valor::mapa({{"vacio_m", Valor::mapa()},
                             {"vacio_l", Valor::lista()},
                             {"anidado", Valor::lista({Valor::lista(), Valor::mapa(), Valor::lista({Valor::mapa()})})},
                             {"zeta", Valor::mapa({{"y", nullptr}, {"x", Valor::lista({true, false})}})},
                             {"Ä", "clave no ASCII"},
                             {"", "clave vacía"}}));
    t.push_back(Valor::lista({Valor::lista({Valor::lista({Valor::lista({1})})}), "fin"}));
    // Random doubles over the whole range (finite bit patterns) and decimal-looking ones.
    std::mt19937_64 rng(12345);
    Valor aleatorios = Valor::lista();
    for (int i = 0; i < 3000; ++i) {
        std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // Bit patterns for NaN and the infinities are left out: this writer turns them into null,
        // where json.dumps would write NaN or Infinity, and null does not read back as the same
        // number.
        if (std::isfinite(d)) aleatorios.agregar(d);
        // Gives -1000.0 to 1000.0 in steps of 0.001. The cast to a signed type comes before the
        // subtraction, because the generator's unsigned result would wrap below zero.
        aleatorios.agregar(static_cast<double>(static_cast<std::int64_t>(rng() % 2000001) - 1000000) / 1000.0);
        // A whole number from 0 to 999 times a power of two from 2^-100 to 2^99.
        aleatorios.agregar(std::ldexp(static_cast<double>(rng() % 1000), static_cast<int>(rng() % 200) - 100));
    }
    t.push_back(aleatorios);
    return t;
}

}  // namespace

// Each value goes to Python as one line of compact JSON, and Python sends back its text under each
// option set followed by its repr. The results are then walked in that same order with one running
// index.
TEST(HerramientasJson, EscrituraIgualAPythonEnCadaJuegoDeOpciones) {
    fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_json");
    auto valores = tabla_valores();
    OpcionesJson compacto;
    compacto.separators = std::make_pair(",", ":");
    std::string entrada;
    // One value per line works because the writer escapes a newline inside a string and the
    // compact form adds none.
    for (const auto& v : valores) entrada += json_texto(v, compacto) + "\n";
    std::string script = std::string("import json, sys\nOPC = ") + OPCIONES_PY +
                         "\nvals = [json.loads(l) for l in open(sys.argv[1], encoding='utf-8')]\n"
                         "out = open(sys.argv[2], 'w', encoding='utf-8', newline='')\n"
                         "for v in vals:\n"
                         "    for o in OPC:\n"
                         "        out.write(json.dumps(v, **o) + '\\0')\n"
                         "    out.write(repr(v) + '\\0')\n";
    auto esperado = python(script, entrada, dir);
    const auto& opciones = opciones_tabla();
    // Ten texts and one repr make 11 pieces per value. Checked first, because the loops below
    // index `esperado` without looking at its size.
    ASSERT_EQ(esperado.size(), valores.size() * (opciones.size() + 1));
    std::size_t k = 0;
    for (std::size_t i = 0; i < valores.size(); ++i) {
        for (std::size_t j = 0; j < opciones.size(); ++j, ++k) {
            ASSERT_EQ(json_texto(valores[i], opciones[j]), esperado[k]) << "valor " << i << ", opciones " << j;
            // The stream form and the file writer give the same bytes.
            std::ostringstream s;
            json_escribir(s, valores[i], opciones[j]);
            ASSERT_EQ(s.str(), esperado[k]);
        }
        // The increment steps past the repr, so k is then 11 beyond this value's first piece, and
        // k - 1 - 10 leads back to the default-options text for the reader. For the second value:
        // its pieces start at 11, the repr is at 21, k becomes 22, and 22 - 11 = 11.
        ASSERT_EQ(repr(valores[i]), esperado[k++]) << "repr del valor " << i;
        // And the reader reads the text back to an equal value.
        ASSERT_EQ(json_leer(esperado[k - 1 - opciones.size()]), valores[i]);
    }
    // Piece 2 belongs to the first value under option set 2, so value, options and expected text
    // must be picked together.
    escribir_json(dir / "x.json", valores[0], opciones[2]);
    EXPECT_EQ(leer(dir / "x.json"), esperado[2]);
    fs::remove_all(dir);
}

TEST(HerramientasJson, CasosDelRegistro) {
    Valor m = Valor::mapa({{"b", 1}, {"a", Valor::lista({1, 2.5, "é"})}});
    EXPECT_EQ(json_texto(m), R"({"b": 1, "a": [1, 2.5, "\u00e9"]})");
    OpcionesJson utf8;
    utf8.ensure_ascii = false;
    EXPECT_EQ(json_texto(m, utf8), "{\"b\": 1, \"a\": [1, 2.5, \"\xC3\xA9\"]}");
    OpcionesJson i2;
    i2.indent = 2;
    EXPECT_EQ(json_texto(m, i2), "{\n  \"b\": 1,\n  \"a\": [\n    1,\n    2.5,\n    \"\\u00e9\"\n  ]\n}");
    Valor k;
    // Indexing turns a null value into a map, and the integer key is stored as the text "7", since
    // JSON keys are strings.
    k[7] = "siete";
    // A key from a non-string value takes its JSON spelling, not Python's str: true and null
    // rather than True and None.
    k[clave_de(Valor(2.5))] = 1;
    EXPECT_EQ(clave_de(Valor(2.5)), "2.5");
    EXPECT_EQ(clave_de(Valor(true)), "true");
    EXPECT_EQ(clave_de(Valor()), "null");
    EXPECT_EQ(json_texto(k), R"({"7": "siete", "2.5": 1})");
    EXPECT_EQ(json_texto(Valor(1e16)), "1e+16");
    EXPECT_EQ(json_texto(Valor(123.0)), "123.0");
    EXPECT_EQ(json_texto(Valor(0.0001)), "0.0001");
    EXPECT_EQ(json_texto(Valor(1e-5)), "1e-05");
    // Non-finite numbers are never written.
    Valor nf = Valor::lista({std::nan(""), INFINITY, -INFINITY});
    EXPECT_EQ(json_texto(nf), "[null, null, null]");
}

TEST(HerramientasJson, FallosDeEscritura) {
    Valor ciclo = Valor::lista({1});
    // Adding the list to itself makes a real cycle, because a copy of a container value refers to
    // the same contents.
    ciclo.agregar(ciclo);
    EXPECT_THROW(json_texto(ciclo), std::invalid_argument);
    Valor m = Valor::mapa();
    // Here the cycle passes through a second container, so comparing a container with its direct
    // parent would not find it.
    m["yo"] = Valor::lista({m});
    EXPECT_THROW(json_texto(m), std::invalid_argument);
    // Containers holding themselves are never freed otherwise.
    ciclo.limpiar();
    m.limpiar();
    // The same list twice is no cycle.
    Valor l = Valor::lista({1});
    // Only a container still open above the current one counts as a cycle. A check that remembered
    // each container already written would wrongly refuse this value.
    EXPECT_EQ(json_texto(Valor::lista({l, l})), "[[1], [1]]");

    // A byte that is not UTF-8 (a Linux file name) goes as its escaped surrogate, and comes back as the byte.
    Valor nombre("clip\xff.mp4");
    // The stray byte is added to U+DC00, as in Python's surrogateescape: 0xff becomes U+DCFF. The
    // reader undoes it, so a file name keeps its exact bytes.
    EXPECT_EQ(json_texto(nombre), "\"clip\\udcff.mp4\"");
    EXPECT_EQ(json_leer("\"clip\\udcff.mp4\""), nombre);
    // The same with UTF-8 written as itself: only the stray byte is escaped.
    OpcionesJson utf8;
    utf8.ensure_ascii = false;
    // 0xc3 also begins the valid "á" in the same text; only the one at the end, with no
    // continuation byte after it, is stray. Keys get the same treatment as values.
    Valor mezcla = Valor::mapa({{"c\xe1mara/clip\xe9.mp4", "Cámara\xff\xc3"}});
    EXPECT_EQ(json_texto(mezcla, utf8), "{\"c\\udce1mara/clip\\udce9.mp4\": \"Cámara\\udcff\\udcc3\"}");
    EXPECT_EQ(json_leer(json_texto(mezcla, utf8)), mezcla);
    EXPECT_EQ(json_leer(json_texto(mezcla, utf8)).claves(), mezcla.claves());
}

TEST(HerramientasJson, Lectura) {
    Valor v = json_leer(R"( {"z": NaN, "a": [Infinity, -Infinity, 1.5e3, -0.0, 12345678901234567890, 3],
                             "z2": "\ud83d\ude00\u00e9\n\/", "a": {"dup": true}} )");
    ASSERT_TRUE(v.es_mapa());
    // A repeated key keeps its first place and its last value.
    EXPECT_EQ(v.claves(), (std::vector<std::string>{"z", "a", "z2"}));
    EXPECT_TRUE(std::isnan(v["z"].como_real()));
    EXPECT_EQ(v["a"], Valor::mapa({{"dup", true}}));
    EXPECT_EQ(v["z2"].como_texto(), "\xF0\x9F\x98\x80\xC3\xA9\n/");
    // 12345678901234567890 is above the 64-bit limit of 9223372036854775807, so it becomes a real,
    // while 3 stays an integer. 1E400 overflows to infinity and -1e-400 underflows to zero;
    // neither is an error.
    Valor l = json_leer("[Infinity, -Infinity, 1.5e3, -0.0, 12345678901234567890, 3, 1E400, -1e-400]");
    EXPECT_EQ(l[0].como_real(), INFINITY);
    EXPECT_EQ(l[1].como_real(), -INFINITY);
    EXPECT_TRUE(l[2].es_real());
    // The sign bit is looked at directly because -0.0 == 0.0 would hide a lost sign.
    EXPECT_TRUE(std::signbit(l[3].como_real()));
    EXPECT_TRUE(l[4].es_real());
    EXPECT_EQ(l[4].como_real(), 12345678901234567890.0);
    EXPECT_TRUE(l[5].es_entero());
    EXPECT_EQ(l[6].como_real(), INFINITY);
    EXPECT_EQ(l[7].como_real(), 0.0);

    // Each text breaks one rule of the grammar: trailing commas, leading zeros, bare points, raw
    // control characters, unknown escapes, cut-off words, text after the value. A byte-order mark
    // is refused when nothing follows it, when it is doubled and when a space precedes it.
    for (const char* malo : {"", " ", "[1,]", "{\"a\":1,}", "{'a': 1}", "01", "1.", ".5", "-", "+1", "[1] 2",
                             "\"a\tb\"", "\"\\x41\"", "\"\\u12\"", "nul", "nan", "\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF[]",
                             " \xEF\xBB\xBF[]", "[\"\xff\"]",
                             "{\"a\" 1}", "[1 2]", "\"abc", "tru", "{1: 2}", "1e", "[-]"}) {
        EXPECT_THROW(json_leer(malo), ErrorJson) << malo;
    }
    // The byte-order mark an editor may save at the very start of a file is read past; a peer's plain JSON has none.
    EXPECT_EQ(json_leer("\xEF\xBB\xBF [1]"), Valor::lista({1}));
    EXPECT_THROW(json_leer("\xEF\xBB\xBF[1]", OpcionesLectura{true}), ErrorJson);
    // The brackets balance, so depth alone is the reason for refusal. The limit turns very deep
    // input into an ErrorJson instead of letting recursion use up the stack.
    std::string hondo(5000, '[');
    EXPECT_THROW(json_leer(hondo + std::string(5000, ']')), ErrorJson);
}

TEST(HerramientasJson, LecturaDeAlgunosMiembros) {
    const std::string doc = R"({"archivos": [{"ruta": "/a", "x": [1, {"y": "\u00e9"}]}], "rev": 7,
                                "discursos": [{"id": "d1"}], "nada": null})";
    // Only the members asked for, as the whole reader builds them; a missing one is simply absent.
    EXPECT_EQ(json_leer_miembros(doc, {"discursos", "falta"}), Valor::mapa({{"discursos", json_leer(doc)["discursos"]}}));
    EXPECT_EQ(json_leer_miembros(doc, {}), Valor::mapa());
    // A top level that is not an object gives null, which a caller can tell apart from the empty
    // map of an object without the members.
    EXPECT_TRUE(json_leer_miembros("[1, 2]", {"a"}).es_nulo());
    // Of every record its members asked for; a record that is no object stays whole.
    const std::string cada = R"({"/a": {"scenes": [{"s": 0}], "meta": {"fps": 25}}, "/b": {"scenes": []}, "/c": 3})";
    // "/b" has no "meta" and still appears, as an empty map: filtering takes members away, never
    // records.
    EXPECT_EQ(json_leer_de_cada(cada, {"meta"}),
              Valor::mapa({{"/a", Valor::mapa({{"meta", Valor::mapa({{"fps", 25}})}})}, {"/b", Valor::mapa()}, {"/c", 3}}));
    // Or every member but those named.
    EXPECT_EQ(json_leer_de_cada_sin(cada, {"scenes"}),
              Valor::mapa({{"/a", Valor::mapa({{"meta", Valor::mapa({{"fps", 25}})}})}, {"/b", Valor::mapa()}, {"/c", 3}}));
    EXPECT_EQ(json_leer_de_cada_sin(cada, {}), json_leer(cada));
    // One member read so, every other whole (a repeated key: its first place, its last value, as the whole reader).
    const std::string indice = std::string(R"({"version": 1, "archivos": )") + cada + R"(, "otro": {"x": [1]}})";
    EXPECT_EQ(json_leer_con_de_cada(indice, "archivos", {"meta"}),
              Valor::mapa({{"version", 1}, {"archivos", json_leer_de_cada(cada, {"meta"})}, {"otro", json_leer(indice)["otro"]}}));
    // The last "archivos" wins and is a list, not an object of records, so the member filter
    // leaves it whole.
    EXPECT_EQ(json_leer_con_de_cada(R"({"archivos": 3, "version": 1, "archivos": [1]})", "archivos", {"meta"}),
              json_leer(R"({"archivos": 3, "version": 1, "archivos": [1]})"));
    EXPECT_EQ(json_leer_con_de_cada(indice, "falta", {}), json_leer(indice));
    EXPECT_TRUE(json_leer_con_de_cada("[1, 2]", "archivos", {"a"}).es_nulo());
    // Or each record handed as it is read, the same records in the text's order.
    Valor recorridos = Valor::lista();
    // `k` and `v` have names and so act as lvalues here: they are copied, not moved. Storing pairs
    // in a list makes the later comparison depend on order.
    auto anotar = [&](std::string&& k, Valor&& v) { recorridos.agregar(Valor::lista({Valor(k), v})); };
    EXPECT_TRUE(json_recorrer_de_cada(cada, {"meta"}, anotar));
    Valor esperados = Valor::lista();
    const Valor de_cada = json_leer_de_cada(cada, {"meta"});
    for (const auto& [k, v] : de_cada.entradas()) esperados.agregar(Valor::lista({Valor(k), v}));
    EXPECT_EQ(recorridos, esperados);
    recorridos = Valor::lista();
    // False means the top level was no object; an empty object is true with no calls. The list is
    // emptied before both, so one check afterwards shows that neither reached the callback.
    EXPECT_FALSE(json_recorrer_de_cada("[1, 2]", {"meta"}, anotar));
    EXPECT_TRUE(json_recorrer_de_cada("{}", {"meta"}, anotar));
    EXPECT_EQ(recorridos, Valor::lista());
    // What is read through is checked as strictly as what is built: a damaged record is no record.
    for (const char* malo : {R"({"a": [1,], "discursos": []})", R"({"a": "sin cerrar, "discursos": []})",
                             R"({"a": {"b" 1}, "discursos": []})", R"({"a": "\x41", "discursos": []})",
                             R"({"a": [1], "discursos": []} sobra)", R"({"a": [1)"}) {
        EXPECT_THROW(json_leer_miembros(malo, {"discursos"}), ErrorJson) << malo;
        EXPECT_THROW(json_leer_de_cada(malo, {"discursos"}), ErrorJson) << malo;
        EXPECT_THROW(json_leer_de_cada_sin(malo, {"discursos"}), ErrorJson) << malo;
        EXPECT_THROW(json_leer_con_de_cada(std::string(R"({"archivos": )") + malo + "}", "archivos", {"discursos"}),
                     ErrorJson)
            << malo;
        EXPECT_THROW(json_recorrer_de_cada(malo, {"discursos"}, [](std::string&&, Valor&&) {}), ErrorJson) << malo;
    }
    std::string hondo(5000, '[');
    // The depth limit holds in a skipped member too: "a" is too deep although only "b" is wanted.
    EXPECT_THROW(json_leer_miembros("{\"a\": " + hondo + std::string(5000, ']') + "}", {"b"}), ErrorJson);
    // The file reader's default for a missing or damaged file, as leer_json_o.
    fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_json_miembros");
    escribir(dir / "roto.json", "{\"a\": ");
    EXPECT_EQ(leer_json_miembros_o(dir / "roto.json", {"a"}, Valor::mapa()), Valor::mapa());
    EXPECT_EQ(leer_json_miembros_o(dir / "falta.json", {"a"}), Valor());
    escribir(dir / "bien.json", cada);
    // The last argument applies the member list to each record instead of to the top level.
    EXPECT_EQ(leer_json_miembros_o(dir / "bien.json", {"meta"}, Valor(), true), json_leer_de_cada(cada, {"meta"}));
    fs::remove_all(dir);
}

TEST(HerramientasJson, LeerArchivoYApartarIlegible) {
    fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_json");
    // Starts true so that the first call has to clear it: a missing file is not an unreadable one.
    // The two cases both return no value, and only this flag separates them.
    bool ilegible = true;
    EXPECT_FALSE(leer_json(dir / "falta.json", &ilegible));
    EXPECT_FALSE(ilegible);
    escribir(dir / "roto.json", "{\"a\": ");
    EXPECT_FALSE(leer_json(dir / "roto.json", &ilegible));
    EXPECT_TRUE(ilegible);
    escribir(dir / "bien.json", "{\"a\": 1}");
    EXPECT_EQ(*leer_json(dir / "bien.json"), Valor::mapa({{"a", 1}}));

    EXPECT_TRUE(apartar_ilegible(dir / "roto.json"));
    escribir_json(dir / "roto.json", Valor::mapa({{"nuevo", true}}));
    // One copy a day: the next unreadable version is not kept again.
    escribir(dir / "roto.json", "otra basura");
    EXPECT_FALSE(apartar_ilegible(dir / "roto.json"));
    EXPECT_FALSE(apartar_ilegible(dir / "no_existe.json"));
    int copias = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n.rfind("roto.json.ilegible-", 0) == 0) {
            ++copias;
            // The kept copy must hold the first damaged text. Finding "otra basura" here would
            // mean the second call had overwritten the evidence of the first.
            EXPECT_EQ(leer(e.path()), "{\"a\": ");
        }
    }
    EXPECT_EQ(copias, 1);
    fs::remove_all(dir);
}

TEST(HerramientasJson, RedondearComoPython) {
    fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_json");
    // 0.125 and 4.25 are exact in binary, so they are true ties and go to the even digit. 2.675 is
    // stored slightly below its decimal form, so it goes down to 2.67 without being a tie. Scaling
    // by 100 and rounding could get that one wrong.
    EXPECT_EQ(redondear(0.125, 2), 0.12);
    EXPECT_EQ(redondear(2.675, 2), 2.67);
    EXPECT_EQ(redondear(4.25, 1), 4.2);
    EXPECT_EQ(redondear(0.456, 2), 0.46);
    EXPECT_EQ(redondear(2.5), 2);
    EXPECT_EQ(redondear(3.5), 4);
    EXPECT_EQ(redondear(-0.5), 0);
    // Negative digits round to the left of the point: 1250 at -2 is a tie that gives 1200, and
    // 1350 gives 1400. The extreme exponents are there because a plain multiplication by a power
    // of ten would overflow or lose the value.
    std::vector<std::pair<double, int>> casos = {{0.125, 2}, {2.675, 2}, {4.25, 1}, {0.456, 2}, {0.5, 0},
                                                 {1.5, 0},   {2.5, 0},   {-2.5, 0}, {1250.0, -2}, {1350.0, -2},
                                                 {50.0, -2}, {-0.4, 0},  {5e-324, 320}, {1.7e308, -300},
                                                 {123.456, 10}, {0.0, 3}, {-0.0, 1}, {9.995, 2}, {1e300, 5}};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // A whole number scaled by 2^-30 to 2^9, so many cases have short binary fractions and
        // land on exact ties. The digits asked for run from -3 to 8.
        double x = std::ldexp(static_cast<double>(rng() % 100000000) - 5e7, static_cast<int>(rng() % 40) - 30);
        casos.emplace_back(x, static_cast<int>(rng() % 12) - 3);
    }
    std::string entrada;
    // repr_real writes the shortest text that reads back as the same double, so Python rounds
    // exactly the number under test. Results are compared as text too, which also tells -0.0 from
    // 0.0, for instance for -0.4 at 0 digits.
    for (auto [x, n] : casos) entrada += repr_real(x) + " " + std::to_string(n) + "\n";
    auto esperado = python(
        "import sys\nout = open(sys.argv[2], 'w')\n"
        "for l in open(sys.argv[1]):\n"
        "    x, n = l.split()\n"
        "    out.write(repr(round(float(x), int(n))) + '\\0')\n",
        entrada, dir);
    ASSERT_EQ(esperado.size(), casos.size());
    for (std::size_t i = 0; i < casos.size(); ++i)
        EXPECT_EQ(repr_real(redondear(casos[i].first, casos[i].second)), esperado[i])
            << repr_real(casos[i].first) << ", " << casos[i].second;
    fs::remove_all(dir);
}

TEST(HerramientasJson, TextosDePython) {
    EXPECT_EQ(repr(Valor::lista({"a", "b"})), "['a', 'b']");
    EXPECT_EQ(repr_conjunto({"xyz"}), "{'xyz'}");
    // The empty set has its own spelling, because {} is an empty dictionary in Python.
    EXPECT_EQ(repr_conjunto({}), "set()");
    EXPECT_EQ(repr(Valor(true)), "True");
    EXPECT_EQ(repr(Valor()), "None");
    EXPECT_EQ(repr(Valor(2.0)), "2.0");
    EXPECT_EQ(str(Valor("it's")), "it's");
    EXPECT_EQ(repr(Valor("it's")), "\"it's\"");
    // Single quotes are the rule. Double quotes are used only when the text has a ' and no ", and
    // with both present the ' is escaped.
    EXPECT_EQ(repr(Valor("a'b\"c")), "'a\\'b\"c'");
    EXPECT_EQ(repr(Valor("\x7f\xc2\xa0\xe2\x80\xa8")), "'\\x7f\\xa0\\u2028'");
    EXPECT_EQ(repr(Valor("x\xff")), "'x\\udcff'");
    EXPECT_EQ(repr_real(NAN), "nan");
    EXPECT_EQ(repr_real(-INFINITY), "-inf");
    Valor c = Valor::lista();
    c.agregar(c);
    // Unlike json_texto, which throws on a cycle, repr marks the inner appearance with [...] and
    // finishes.
    EXPECT_EQ(repr(c), "[[...]]");
    c.limpiar();  // a list holding itself is never freed otherwise
}

// Case mapping as Python's str.lower and str.upper, over texts where a byte-wise mapping goes wrong.
TEST(HerramientasJson, MayusculasYMinusculasComoPython) {
    // "straße" and the "ﬁ" ligature grow to several letters in upper case, "İ" becomes two code
    // points in lower case, "ǅ" changes in both directions, and the last "Σ" must become "ς" while
    // the first becomes "σ".
    const std::vector<std::string> textos = {"C0001.MP4", "ÉCOLE Ñandú", "straße", "İstanbul", "ǅemal", "ΣΟΦΟΣ", "ﬁn"};
    std::string entrada;
    // Appends a real NUL character after each text; the script's [:-1] drops the empty piece
    // behind the last one.
    for (const auto& t : textos) entrada += t + '\0';
    const fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_mayusculas");
    const auto esperado = python(
        "import sys\n"
        "ts = open(sys.argv[1], encoding='utf-8').read().split('\\0')[:-1]\n"
        "open(sys.argv[2], 'wb').write(b''.join((f(t)).encode() + b'\\0' for t in ts for f in (str.lower, str.upper)))\n",
        entrada, dir);
    ASSERT_EQ(esperado.size(), textos.size() * 2);
    // Python writes lower then upper for each text, so text i owns pieces 2i and 2i + 1: "straße",
    // at 2, has 4 and 5.
    for (std::size_t i = 0; i < textos.size(); ++i) {
        EXPECT_EQ(minusculas(textos[i]), esperado[2 * i]) << textos[i];
        EXPECT_EQ(mayusculas(textos[i]), esperado[2 * i + 1]) << textos[i];
    }
}
