// The learned minimum duration and the cross-project index: the worked example and its thresholds, which lines and
// rescues are examples, registering, broken indexes, temporary folders, two processes at once, the switch off.
#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/config.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "plan/premiere_prueba.h"
#include "plan/sugerencias.h"

namespace fs = std::filesystem;
namespace sg = vion::sugerencias;
using vion::herramientas::json_leer;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;

namespace {

// The folders made outside the build tree, removed when the test program ends.
struct Hechas {
    std::set<fs::path> raices;
    ~Hechas() {
        for (const fs::path& r : raices) {
            // The error_code form reports a failed removal in ec instead of throwing out of a
            // destructor, which would end the program.
            std::error_code ec;
            fs::remove_all(r, ec);
        }
    }
};
Hechas hechas;

// The index skips projects in temporary folders, so the tests' projects must lie outside them wherever the
// checkout is (a clone under /tmp puts the build's own folder there): the first base that is not temporary.
fs::path carpeta() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string nombre = std::string("sugerencias.") + info->name();
    fs::path d = vion::fixtures::carpeta_temporal(nombre);
    if (!sg::_temporal(d.string())) return d;
    fs::remove_all(d);
    std::vector<fs::path> bases = {"/var/tmp", "/var/lib/corvelle-pruebas"};
    if (const char* h = std::getenv("HOME"); h && *h) bases.insert(bases.begin(), fs::path(h) / ".cache");
    for (const fs::path& b : bases) {
        const fs::path raiz = b / ("corvelle-pruebas-" + std::to_string(::getpid()));
        const fs::path c = raiz / nombre;
        // Tested on the full path before anything is created, so a base that is itself temporary
        // leaves no folder behind.
        if (sg::_temporal(c.string())) continue;
        std::error_code ec;
        fs::remove_all(c, ec);
        fs::create_directories(c, ec);
        // A successful create_directories clears ec, so this looks at the creation and not at the
        // removal before it.
        if (ec) continue;
        hechas.raices.insert(raiz);
        return c;
    }
    return d;
}

// A project folder whose rescues ("dentro") and journal lines ("agregado") last these seconds.
fs::path proyecto(const fs::path& d, const std::string& nombre, const std::vector<double>& rescates,
                  const std::vector<double>& editor = {}) {
    const fs::path p = d / nombre;
    // The folder is made even when both lists are empty, because registrar drops indexed projects
    // whose folder is gone. The two files are written only when there is something to put in them,
    // so {} gives a project with no examples.
    fs::create_directories(p);
    Valor r = Valor::lista();
    for (double x : rescates)
        r.agregar(Valor::mapa({{"video_file", "/m/A.MP4"}, {"start", 10.0}, {"end", 10.0 + x}, {"estado", "dentro"}}));
    if (!rescates.empty()) prueba::escribir(p / "rescates.json", json_texto(r));
    // One JSON object per line, each ended by a newline; a last line without one gives no example,
    // as the end of the journal in QueEsEjemplo shows.
    std::string diario;
    for (double x : editor)
        diario += json_texto(Valor::mapa({{"accion", "agregado"}, {"video_file", "B [cam_1]"}, {"plan", Valor()},
                                          {"usuario", Valor::lista({5.0, 5.0 + x})}})) + "\n";
    if (!editor.empty()) prueba::escribir(p / "likejournal.jsonl", diario);
    return p;
}

// Turns an absent suggestion into a text, so a table can hold both outcomes in one expected
// string.
std::string registro(const std::optional<Valor>& r) { return r ? json_texto(*r) : "(nada)"; }

// Reads the file with json_leer and not with _leer_indice, so the checks on registrar do not lean
// on the reader under test.
std::vector<std::string> indice(const fs::path& f) {
    std::vector<std::string> out;
    const Valor lista = json_leer(prueba::leer(f));
    for (const Valor& v : lista.elementos()) out.push_back(v.como_texto());
    return out;
}

}  // namespace

TEST(Sugerencias, EjemploYUmbrales) {
    const fs::path d = carpeta();
    // The worked example: A counts 3 of its 4 (2.4 is not below 2.0), B its 5, C only 2 and so nothing.
    const fs::path a = proyecto(d, "A", {0.8, 1.2}, {1.5, 2.4});
    const fs::path b = proyecto(d, "B", {1.1}, {1.3, 1.4, 1.6, 1.9});
    const fs::path c = proyecto(d, "C", {0.9, 1.0});
    // Together the eight counted durations sort as 0.8, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.9, and the
    // answer is the second, a quarter of the way up. The sources are 2 + 1 rescues and 1 + 4
    // journal lines. A is passed twice and still counts once; twice would give 11 examples.
    EXPECT_EQ(registro(sg::duracion_minima({a.string(), b.string(), c.string(), a.string()}, 2.0)),
              R"({"segundos": 1.1, "ejemplos": 8, "proyectos": 2, "actual": 2.0, )"
              R"("fuentes": {"rescate": 3, "premiere": 5}})");

    struct Caso {
        const char* nombre;
        std::vector<std::vector<double>> proyectos;
        double min_actual;
        const char* esperado;
    };
    // Eight examples are enough and seven are not. Eight give the second shortest (1.2, 1.3: 1.3)
    // and twelve the third (1.05, 1.1, 1.15: 1.15). In "piso" the second is 0.3 and is raised to
    // 1.0; with a minimum of 1.0 that is no reduction, so nothing is suggested. In
    // "tres_proyectos_uno_corto" the project with two examples is left out whole, so 3 + 4 stay at
    // seven. In the last case 1.9996 passes as an example but rounds to 2.0, the minimum itself.
    const Caso casos[] = {
        {"cuatro_y_cuatro", {{1.5, 1.2, 1.8, 1.7}, {1.3, 1.9, 1.6, 1.4}}, 2.0,
         R"({"segundos": 1.3, "ejemplos": 8, "proyectos": 2, "actual": 2.0, )"
         R"("fuentes": {"rescate": 8, "premiere": 0}})"},
        {"tres_y_cuatro", {{1.5, 1.2, 1.8}, {1.3, 1.9, 1.6, 1.4}}, 2.0, "(nada)"},
        {"doce", {{1.1, 1.2, 1.3, 1.4, 1.5, 1.6}, {1.05, 1.15, 1.25, 1.35, 1.45, 1.55}}, 2.0,
         R"({"segundos": 1.15, "ejemplos": 12, "proyectos": 2, "actual": 2.0, )"
         R"("fuentes": {"rescate": 12, "premiere": 0}})"},
        {"piso", {{0.5, 0.6, 0.7, 0.8}, {0.2, 0.3, 0.4, 0.9}}, 2.0,
         R"({"segundos": 1.0, "ejemplos": 8, "proyectos": 2, "actual": 2.0, )"
         R"("fuentes": {"rescate": 8, "premiere": 0}})"},
        {"minimo_uno", {{0.5, 0.6, 0.7, 0.8}, {0.2, 0.3, 0.4, 0.9}}, 1.0, "(nada)"},
        {"tres_proyectos_uno_corto", {{1.5, 1.2, 1.8}, {1.3, 1.9, 1.6, 1.4}, {1.0, 1.1}}, 2.0, "(nada)"},
        // A rescue as long as the minimum is no example; one a hundredth shorter is.
        {"igual_al_minimo", {{1.5, 1.2, 1.8, 2.0}, {1.3, 1.9, 1.6, 1.4}}, 2.0, "(nada)"},
        {"una_centesima_menos", {{1.5, 1.2, 1.8, 1.99}, {1.3, 1.9, 1.6, 1.4}}, 2.0,
         R"({"segundos": 1.3, "ejemplos": 8, "proyectos": 2, "actual": 2.0, )"
         R"("fuentes": {"rescate": 8, "premiere": 0}})"},
        {"redondeo_llega_al_minimo", {{1.9996, 1.9997, 1.9998}, {1.9996, 1.9997, 1.9998, 1.9999, 1.9999}}, 2.0,
         "(nada)"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // A folder per case: the projects are named p0, p1 and so on in all of them, and files
        // from another case would add examples.
        const fs::path dd = d / k.nombre;
        std::vector<std::string> carpetas;
        for (std::size_t i = 0; i < k.proyectos.size(); ++i)
            carpetas.push_back(proyecto(dd, "p" + std::to_string(i), k.proyectos[i]).string());
        EXPECT_EQ(registro(sg::duracion_minima(carpetas, k.min_actual)), k.esperado);
    }
    EXPECT_EQ(registro(sg::duracion_minima({(d / "no_existe").string()}, 2.0)), "(nada)");
}

TEST(Sugerencias, QueEsEjemplo) {
    const fs::path p = carpeta();
    // The entry without estado counts as a rescue and gives 1.5; the removal gives nothing, and
    // neither does the span that ends before it starts.
    prueba::escribir(p / "rescates.json",
                     R"([{"video_file": "v", "start": 1, "end": 2.5},
                         {"video_file": "v", "start": 3, "end": 4, "estado": "fuera"},
                         {"video_file": "v", "start": 5, "end": 5.5, "estado": "dentro"},
                         {"video_file": "v", "start": 5, "end": 4}])");
    // Two of these thirteen lines count: "acortado" gives 0.75, and integer times with a CRLF
    // ending give 1.0. The rest give nothing: another action, even with "agregado" as the file
    // name; a usuario that is null, of the wrong length or not two numbers, true included; a line
    // that is an array; a byte that is not valid UTF-8; and a last line with no newline.
    prueba::escribir(p / "likejournal.jsonl",
                     "{\"accion\": \"acortado\", \"usuario\": [1.0, 1.75], \"ts\": \"t\"}\n"
                     "{\"accion\": \"extendido\", \"usuario\": [1.0, 1.5]}\n"
                     "{\"accion\": \"rescatado\", \"video_file\": \"agregado\", \"usuario\": [1.0, 1.5]}\n"
                     "{\"accion\": \"fijado\", \"usuario\": [1.0, 1.5]}\n"
                     "{\"accion\": \"agregado\", \"usuario\": null}\n"
                     "{\"accion\": \"agregado\", \"usuario\": [1.0]}\n"
                     "{\"accion\": \"agregado\", \"usuario\": [1.0, 2.0, 3.0]}\n"
                     "{\"accion\": \"agregado\", \"usuario\": [true, 1.5]}\n"
                     "{\"accion\": \"agregado\", \"usuario\": [\"1\", 1.5]}\n"
                     "[\"agregado\", [1.0, 1.5]]\n"
                     "{\"accion\": \"agregado\", \"video_file\": \"\xff\", \"usuario\": [1.0, 1.5]}\n"
                     "{\"accion\": \"agregado\", \"usuario\": [2, 3]}\r\n"
                     "{\"accion\": \"agregado\", \"usuario\": [4.0, 4.25]");
    std::string t;
    for (const auto& [dur, fuente] : sg::_duraciones(p)) t += vion::herramientas::repr_real(dur) + " " + fuente + "; ";
    EXPECT_EQ(t, "1.5 rescate; 0.5 rescate; 0.75 premiere; 1.0 premiere; ");
}

TEST(Sugerencias, Registrar) {
    const fs::path d = carpeta();
    // The vionworks folder does not exist yet; the first registration has to make it.
    const std::string idx = (d / "vionworks" / "proyectos.json").string();
    const fs::path a = proyecto(d, "a", {}), b = proyecto(d, "b", {}), c = proyecto(d, "c", {});
    sg::registrar(a, idx);
    EXPECT_EQ(indice(idx), (std::vector<std::string>{a.string()}));
    EXPECT_EQ(prueba::leer(idx), "[\n  \"" + a.string() + "\"\n]");
    sg::registrar(b, idx);
    sg::registrar(c.string() + "/", idx);
    sg::registrar(c, idx);
    EXPECT_EQ(indice(idx), (std::vector<std::string>{a.string(), b.string(), c.string()}));
    // From the middle to the end, through a relative path and a link.
    const fs::path antes = fs::current_path();
    fs::current_path(d);
    sg::registrar("a/../b", idx);
    fs::current_path(antes);
    fs::create_directory_symlink(a, d / "enlace_a");
    sg::registrar(d / "enlace_a", idx);
    // From a, b, c the first call moves b to the end (a, c, b) and the second moves a (c, b, a);
    // the link is stored as its target.
    EXPECT_EQ(indice(idx), (std::vector<std::string>{c.string(), b.string(), a.string()}));
    // A deleted folder goes at the next registration of any project; non-texts vanish without a backup.
    fs::remove_all(c);
    prueba::escribir(idx, "[\"" + c.string() + "\", 7, null, \"" + b.string() + "\", \"" + a.string() + "\"]");
    // Reading drops the non-texts but keeps the deleted folder; removing that is registrar's work.
    EXPECT_EQ(sg::_leer_indice(idx), (std::vector<std::string>{c.string(), b.string(), a.string()}));
    sg::registrar(a, idx);
    EXPECT_EQ(indice(idx), (std::vector<std::string>{b.string(), a.string()}));
    EXPECT_FALSE(fs::exists(idx + ".bak"));

    // 200 entries and a new project: the first goes.
    Valor lleno = Valor::lista();
    std::vector<std::string> esperado;
    // The folders have to exist, or they would be dropped as deleted and the limit would not be
    // what removes p0.
    for (int i = 0; i < 200; ++i) {
        const std::string p = proyecto(d / "muchos", "p" + std::to_string(i), {}).string();
        lleno.agregar(p);
        if (i > 0) esperado.push_back(p);
    }
    prueba::escribir(idx, json_texto(lleno));
    // parent_path works on the text alone, so it gives d although c was deleted. The test makes no
    // folder for "nuevo", and it is still entered.
    sg::registrar(c.parent_path() / "nuevo", idx);
    esperado.push_back((c.parent_path() / "nuevo").string());
    EXPECT_EQ(indice(idx), esperado);
}

TEST(Sugerencias, CarpetasTemporales) {
    const fs::path d = carpeta();
    const std::string idx = (d / "proyectos.json").string();
    const std::vector<fs::path> raices = {d / "tmp", "/tmp"};
    prueba::escribir(idx, "[]");
    // A known old time on the file shows a rewrite that puts the same bytes back, which the text
    // comparison would miss.
    prueba::fijar_mtime(idx, 1700000000.0);
    for (const fs::path& p : {d / "tmp", d / "tmp" / "x" / "y", fs::path("/tmp/proyecto"), d / "scratchpad" / "p",
                              d / "a" / "verif-3"}) {
        SCOPED_TRACE(p.string());
        EXPECT_TRUE(sg::_temporal(p.string(), raices));
        sg::registrar(p, idx, raices);
        EXPECT_EQ(prueba::leer(idx), "[]");
    }
    struct stat s;
    ASSERT_EQ(::stat(idx.c_str(), &s), 0);
    EXPECT_EQ(s.st_mtim.tv_sec, 1700000000);
    // Whole folder names are compared, with case: a longer name than the root's, a capital, or
    // extra letters before or after do not match.
    for (const fs::path& p : {d / "tmpx", d / "Scratchpad", d / "xverif-3", d / "scratchpads"}) {
        SCOPED_TRACE(p.string());
        EXPECT_FALSE(sg::_temporal(p.string(), raices));
    }
    // The default roots: the system's temporary folder.
    EXPECT_TRUE(sg::_temporal("/tmp"));
    EXPECT_TRUE(sg::_temporal("/private/var/folders/x"));
    EXPECT_FALSE(sg::_temporal(d.string()));
    // TMPDIR is taken as a root when it names an existing folder, so this one has to be made
    // first; the second value names nothing and is ignored.
    fs::create_directories(d / "tmp");
    const char* previo = std::getenv("TMPDIR");
    ::setenv("TMPDIR", (d / "tmp").c_str(), 1);
    EXPECT_TRUE(sg::_temporal((d / "tmp" / "p").string()));
    ::setenv("TMPDIR", (d / "no_es_carpeta").c_str(), 1);
    EXPECT_FALSE(sg::_temporal((d / "no_es_carpeta" / "p").string()));
    if (previo) ::setenv("TMPDIR", previo, 1); else ::unsetenv("TMPDIR");
}

TEST(Sugerencias, IndiceRoto) {
    const fs::path d = carpeta();
    const fs::path p = proyecto(d, "p", {});
    for (const char* roto : {"{\"a\": 1}", "5", "null", "no es json", "[\"a\",", "[\"\xff\"]"}) {
        SCOPED_TRACE(roto);
        const std::string idx = (d / "vionworks" / "proyectos.json").string();
        prueba::escribir(idx, roto);
        // Without this the copy left by the previous text could pass for this one's.
        fs::remove(idx + ".bak");
        ::testing::internal::CaptureStdout();
        // Reading a broken index saves a copy and leaves the file as it is; the registrar call
        // further down is what replaces it.
        EXPECT_EQ(sg::calcular(2.0, idx), Valor::mapa());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "  [Sugerencias] índice de proyectos ilegible: copia en proyectos.json.bak, se arma uno nuevo\n");
        EXPECT_EQ(prueba::leer(idx + ".bak"), roto);
        EXPECT_EQ(prueba::leer(idx), roto);
        ::testing::internal::CaptureStdout();
        sg::registrar(p, idx);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(indice(idx), std::vector<std::string>{p.string()});
        EXPECT_EQ(prueba::leer(idx + ".bak"), roto);
    }
    // A folder where the index should be: broken, but no copy can be made, so no line.
    fs::create_directories(d / "carpeta.json");
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(sg::_leer_indice((d / "carpeta.json").string()).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // No index at all: an empty block, and no file made.
    EXPECT_EQ(sg::calcular(2.0, (d / "nada" / "proyectos.json").string()), Valor::mapa());
    EXPECT_FALSE(fs::exists(d / "nada"));
}

TEST(Sugerencias, CalcularSobreElIndice) {
    const fs::path d = carpeta();
    const std::string idx = (d / "proyectos.json").string();
    sg::registrar(proyecto(d, "a", {1.2, 1.3}, {1.4, 1.5}), idx);
    sg::registrar(proyecto(d, "b", {1.1, 1.6, 1.7, 1.8}), idx);
    // Sorted, 1.1 and 1.2 lead the eight, so the second, 1.2, is suggested. With a minimum of 1.0
    // no duration is below it and the block is empty.
    EXPECT_EQ(json_texto(sg::calcular(2.0, idx)),
              R"({"duracion_minima": {"segundos": 1.2, "ejemplos": 8, "proyectos": 2, "actual": 2.0, )"
              R"("fuentes": {"rescate": 6, "premiere": 2}}})");
    EXPECT_EQ(sg::calcular(1.0, idx), Valor::mapa());
}

// Registrations of several processes are serialised: none is lost.
TEST(Sugerencias, DosProcesosRegistran) {
    const fs::path d = carpeta();
    const std::string idx = (d / "vionworks" / "proyectos.json").string();
    std::vector<fs::path> todos;
    // All folders are made before the fork, so neither child can drop the other's project as
    // missing, and 100 entries stay below the limit of 200.
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 50; ++i)
            todos.push_back(proyecto(d, "p" + std::to_string(k) + "_" + std::to_string(i), {}));
    std::vector<pid_t> hijos;
    for (int k = 0; k < 2; ++k) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < 50; ++i) sg::registrar(todos[static_cast<std::size_t>(k * 50 + i)], idx);
            // _exit skips static destructors; a normal exit would run the child's copy of hechas
            // and delete folders that the parent and the other child still use.
            _exit(0);
        }
        hijos.push_back(pid);
    }
    for (pid_t h : hijos) {
        int estado = 0;
        waitpid(h, &estado, 0);
        EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    }
    auto l = indice(idx);
    // The order depends on how the two processes interleave, so both lists are sorted before they
    // are compared.
    std::sort(l.begin(), l.end());
    std::vector<std::string> esperado;
    for (const auto& p : todos) esperado.push_back(p.string());
    std::sort(esperado.begin(), esperado.end());
    EXPECT_EQ(l, esperado);
}

// The switch is read when the engine loads: a process started with it off leaves the index alone and suggests
// nothing; the same with it on registers and suggests.
TEST(Sugerencias, InterruptorApagado) {
    const fs::path d = carpeta();
    const std::string idx = (d / "proyectos.json").string();
    sg::registrar(proyecto(d, "a", {1.2, 1.3, 1.4, 1.5}), idx);
    sg::registrar(proyecto(d, "b", {1.1, 1.6, 1.7, 1.8}), idx);
    const std::string antes = prueba::leer(idx);
    // c has no examples, so registering it leaves the suggestion as it was and shows in the index
    // alone.
    const fs::path c = proyecto(d, "c", {});
    const std::string hijo = VION_BUILD_DIR "/tests/sugerencias_hijo";
    // env sets the variable for the child alone. Setting it in this process would be no use, since
    // the switch has been read by then.
    auto r = vion::plataforma::ejecutar({"env", "VION_CRITERIO_DURACION=0", hijo, idx, c.string()}, 60.0);
    EXPECT_EQ(r.codigo, 0) << r.errores;
    EXPECT_EQ(r.salida, "duracion_aprendida no\n{}\n");
    EXPECT_EQ(prueba::leer(idx), antes);
    r = vion::plataforma::ejecutar({"env", "VION_CRITERIO_DURACION=1", hijo, idx, c.string()}, 60.0);
    EXPECT_EQ(r.codigo, 0) << r.errores;
    EXPECT_EQ(r.salida.substr(0, r.salida.find('\n')), "duracion_aprendida si");
    EXPECT_NE(r.salida.find("\"segundos\": 1.2"), std::string::npos) << r.salida;
    EXPECT_EQ(indice(idx).back(), c.string());
}
