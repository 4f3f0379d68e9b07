// The rescues store: strict and tolerant reading, setting, clearing, what the last send did not carry, and two
// processes changing one store.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "plan/rescates.h"
#include "plan/rescates/interno.h"

namespace fs = std::filesystem;
namespace rs = vion::rescates;
using vion::herramientas::json_leer;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;

namespace {

fs::path proyecto() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return vion::fixtures::carpeta_temporal(std::string("rescates.") + info->test_suite_name() + "." + info->name());
}

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void escribir(const fs::path& p, const std::string& t) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << t;
}

vion::plataforma::Resultado correr(const std::vector<std::string>& args) {
    return vion::plataforma::ejecutar(args, 60.0);
}

// The (video_file, start, end, estado) of each entry, for comparing lists briefly.
std::string tramos(const Valor& lista) {
    std::string out;
    for (const Valor& r : lista.elementos()) {
        if (!out.empty()) out += " ";
        out += r["video_file"].como_texto() + ":" + json_texto(r["start"]) + "-" + json_texto(r["end"]);
        if (const Valor* e = r.buscar("estado")) out += ":" + e->como_texto();
    }
    return out;
}

Valor entrada(const std::string& vf, double s, double e, const char* estado = "dentro") {
    return Valor::mapa({{"video_file", vf}, {"start", s}, {"end", e}, {"estado", estado}, {"ts", 1700000000}});
}

}  // namespace

TEST(RescatesAlmacen, SinArchivo) {
    const fs::path d = proyecto();
    EXPECT_EQ(rs::leer(d).tamano(), 0u);
    EXPECT_EQ(rs::sin_enviar(d).tamano(), 0u);
    EXPECT_EQ(rs::leer(d / "no_existe").tamano(), 0u);

    const auto antes = std::time(nullptr);
    const Valor l = rs::fijar(d, "/m/v.mp4", 12.0, 15.5, "dentro");
    ASSERT_EQ(l.tamano(), 1u);
    EXPECT_EQ(json_texto(rs::leer(d)), json_texto(l));
    EXPECT_TRUE(l[0]["ts"].es_entero());
    EXPECT_GE(l[0]["ts"].como_entero(), antes);
    EXPECT_EQ(leer(d / "rescates.json"),
              "[\n  {\n    \"video_file\": \"/m/v.mp4\",\n    \"start\": 12.0,\n"
              "    \"end\": 15.5,\n    \"estado\": \"dentro\",\n    \"ts\": " +
                  std::to_string(l[0]["ts"].como_entero()) + "\n  }\n]");

    const fs::path otro = d / "otro";
    fs::create_directories(otro);
    EXPECT_EQ(rs::quitar(otro, "/m/v.mp4", 0.0, 1.0).tamano(), 0u);
    EXPECT_EQ(leer(otro / "rescates.json"), "[]");
    // "libre" is a clearing too.
    fs::remove(otro / "rescates.json");
    EXPECT_EQ(rs::fijar(otro, "/m/v.mp4", 0.0, 1.0, "libre").tamano(), 0u);
    EXPECT_EQ(leer(otro / "rescates.json"), "[]");
}

// A file that is there but cannot be read is never rewritten: the readers see no rescues, the changes refuse.
TEST(RescatesAlmacen, IlegibleNoSeToca) {
    struct Caso {
        const char* nombre;
        std::string bytes;
        bool con_causa;
    };
    const Caso casos[] = {
        {"objeto", "{\"video_file\": \"v\", \"start\": 1, \"end\": 2}", false},
        {"numero", "5", false},
        {"texto", "\"[]\"", false},
        {"vacio", "", true},
        {"no_utf8", "[{\"video_file\": \"v\xff\", \"start\": 1, \"end\": 2}]", true},
        {"no_json", "[{\"video_file\": \"v\", \"start\": 1,", true},
    };
    const fs::path raiz = proyecto();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const fs::path d = raiz / c.nombre;
        fs::create_directories(d);
        const fs::path f = d / "rescates.json";
        escribir(f, c.bytes);
        escribir(d / "copia", c.bytes);
        EXPECT_EQ(rs::leer(d).tamano(), 0u);
        try {
            rs::fijar(d, "v", 1.0, 2.0, "dentro");
            ADD_FAILURE() << "no Ilegible";
        } catch (const rs::Ilegible& e) {
            EXPECT_EQ(std::string(e.what()), f.string());
            EXPECT_EQ(e.ruta(), f);
            EXPECT_EQ(e.causa() != nullptr, c.con_causa);
        }
        EXPECT_THROW(rs::sumar(d, "v", 1.0, 2.0), rs::Ilegible);
        EXPECT_THROW(rs::quitar(d, "v", 1.0, 2.0), rs::Ilegible);
        EXPECT_THROW(rs::fijar(d, "v", 1.0, 2.0, "libre"), rs::Ilegible);
        EXPECT_TRUE(correr({"cmp", f.string(), (d / "copia").string()}).ok());
    }

    // A byte-order mark as a text editor leaves it, before an otherwise good array: its entry is read, and kept by
    // the next change.
    const fs::path d = raiz / "bom";
    fs::create_directories(d);
    const fs::path f = d / "rescates.json";
    ASSERT_TRUE(correr({"sh", "-c", "printf '\\357\\273\\277[{\"video_file\": \"v\", \"start\": 1, \"end\": 2}]' > \"$1\"",
                        "sh", f.string()})
                    .ok());
    EXPECT_EQ(rs::leer(d).tamano(), 1u);
    EXPECT_EQ(rs::sin_enviar(d).tamano(), 1u);
    EXPECT_EQ(rs::fijar(d, "v", 3.0, 4.0, "fuera").tamano(), 2u);

    // A folder in the file's place.
    const fs::path dc = raiz / "carpeta";
    fs::create_directories(dc / "rescates.json");
    EXPECT_EQ(rs::leer(dc).tamano(), 0u);
    try {
        rs::fijar(dc, "v", 1.0, 2.0, "dentro");
        ADD_FAILURE() << "no Ilegible";
    } catch (const rs::Ilegible& e) {
        ASSERT_NE(e.causa(), nullptr);
        EXPECT_THROW(std::rethrow_exception(e.causa()), std::system_error);
    }
    EXPECT_TRUE(fs::is_directory(dc / "rescates.json"));
}

TEST(RescatesAlmacen, EstadoDesconocidoAntesDeLeer) {
    const fs::path d = proyecto();
    escribir(d / "rescates.json", "{}");
    try {
        rs::fijar(d, "v", 1.0, 2.0, "Dentro");
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Dentro");
    }
    EXPECT_FALSE(fs::exists(d / "rescates.json.lock"));
    EXPECT_EQ(leer(d / "rescates.json"), "{}");
}

TEST(RescatesAlmacen, EntradasInvalidasSeSaltanYSeVan) {
    const fs::path d = proyecto();
    escribir(d / "rescates.json",
             R"([{"video_file": "v", "start": true, "end": 3.0},
                 {"video_file": "v", "start": 3.0, "end": 3.0},
                 {"video_file": "", "start": 1.0, "end": 3.0},
                 {"video_file": "v", "start": 1.0},
                 {"video_file": 7, "start": 1.0, "end": 3.0},
                 {"video_file": "v", "start": "1", "end": 3.0},
                 ["v", 1.0, 3.0],
                 {"video_file": "v", "start": 5, "end": 7, "nota": "a mano", "estado": "otro"},
                 {"video_file": "w", "start": 1.0, "end": 2.0}])");
    const Valor l = rs::leer(d);
    EXPECT_EQ(tramos(l), "v:5-7:otro w:1.0-2.0");
    EXPECT_TRUE(l[0]["start"].es_entero());

    rs::fijar(d, "w", 1.01, 2.02, "fuera");
    const std::string texto = leer(d / "rescates.json");
    const Valor escrito = json_leer(texto);
    EXPECT_EQ(tramos(escrito), "v:5-7:otro w:1.01-2.02:fuera");
    // Integers stay integers and the extra key keeps its place.
    EXPECT_NE(texto.find("\"start\": 5,\n    \"end\": 7,\n    \"nota\": \"a mano\",\n    \"estado\": \"otro\""),
              std::string::npos);
    // A state other than "dentro" is never unsent.
    EXPECT_EQ(rs::sin_enviar(d).tamano(), 0u);
}

TEST(RescatesAlmacen, FijarMismoTramo) {
    const fs::path d = proyecto();
    Valor previas =
        Valor::lista({entrada("v", 10.03, 11.96, "fuera"), entrada("w", 10.0, 12.0), entrada("v", 1.0, 2.0)});
    previas[1]["extra"] = Valor::lista({1, 2});
    rs::_guardar(d, previas);

    Valor l = rs::fijar(d, "v", 10.0, 12.0, "dentro");
    EXPECT_EQ(tramos(l), "w:10.0-12.0:dentro v:1.0-2.0:dentro v:10.0-12.0:dentro");
    EXPECT_GT(l[2]["ts"].como_entero(), 1700000000);
    EXPECT_EQ(json_texto(l[0]["extra"]), "[1, 2]");
    // 0.06 s off at the end is another stretch.
    l = rs::fijar(d, "v", 10.0, 12.06, "dentro");
    EXPECT_EQ(tramos(l), "w:10.0-12.0:dentro v:1.0-2.0:dentro v:10.0-12.0:dentro v:10.0-12.06:dentro");
    // Re-setting moves the entry to the end; the file name is compared exactly.
    l = rs::sumar(d, "v", 1.04, 1.96);
    EXPECT_EQ(tramos(l), "w:10.0-12.0:dentro v:10.0-12.0:dentro v:10.0-12.06:dentro v:1.04-1.96:dentro");
    l = rs::fijar(d, "V", 10.0, 12.0, "fuera");
    EXPECT_EQ(l.tamano(), 5u);
    EXPECT_EQ(json_texto(rs::leer(d)), json_texto(l));
}

TEST(RescatesAlmacen, QuitarPorSolape) {
    const fs::path d = proyecto();
    rs::_guardar(d, Valor::lista({entrada("v", 4.0, 5.0), entrada("v", 7.0, 9.0, "fuera"), entrada("v", 8.0, 9.0),
                                  entrada("v", 4.5, 5.5), entrada("w", 6.0, 7.0)}));
    const Valor l = rs::fijar(d, "v", 5.0, 8.0, "libre");
    EXPECT_EQ(tramos(l), "v:4.0-5.0:dentro v:8.0-9.0:dentro w:6.0-7.0:dentro");
    EXPECT_EQ(tramos(rs::leer(d)), tramos(l));

    // A stretch set as such is released alone: the older removal of the whole shot under it holds again.
    rs::_guardar(d, Valor::lista({entrada("v", 0.0, 19.84, "fuera"), entrada("v", 6.0, 19.84), entrada("v", 2.0, 3.0)}));
    EXPECT_EQ(tramos(rs::fijar(d, "v", 6.02, 19.84, "libre")), "v:0.0-19.84:fuera v:2.0-3.0:dentro");
}

TEST(RescatesAlmacen, VueltoALoQueDiceUnaEntradaMasAnchaNoSeGuarda) {
    const fs::path d = proyecto();
    struct Caso {
        const char* que;
        std::vector<Valor> previas;
        double s, e;
        const char* estado;
        std::string queda;
    };
    const std::vector<Caso> casos = {
        {"the add over part of a removal undone: the removal alone is left",
         {entrada("v", 0.0, 20.0, "fuera"), entrada("v", 6.0, 9.0)}, 6.0, 9.0, "fuera", "v:0.0-20.0:fuera"},
        {"the same for a removal inside an add", {entrada("v", 0.0, 20.0), entrada("v", 6.0, 9.0, "fuera")}, 6.02, 8.97,
         "dentro", "v:0.0-20.0:dentro"},
        {"a later entry of the other state over part of it: the stretch is set",
         {entrada("v", 0.0, 20.0, "fuera"), entrada("v", 6.0, 9.0), entrada("v", 8.0, 12.0)}, 6.0, 9.0, "fuera",
         "v:0.0-20.0:fuera v:8.0-12.0:dentro v:6.0-9.0:fuera"},
        {"the wider entry covers only part of the stretch", {entrada("v", 0.0, 8.0, "fuera"), entrada("v", 6.0, 9.0)},
         6.0, 9.0, "fuera", "v:0.0-8.0:fuera v:6.0-9.0:fuera"},
        {"the wider entry says otherwise", {entrada("v", 0.0, 20.0, "fuera"), entrada("v", 6.0, 9.0, "fuera")}, 6.0,
         9.0, "dentro", "v:0.0-20.0:fuera v:6.0-9.0:dentro"},
        {"another file's entry covers nothing here", {entrada("w", 0.0, 20.0, "fuera"), entrada("v", 6.0, 9.0)}, 6.0,
         9.0, "fuera", "w:0.0-20.0:fuera v:6.0-9.0:fuera"},
        {"a stretch set for the first time inside a wider entry keeps its own", {entrada("v", 0.0, 20.0, "fuera")}, 6.0,
         9.0, "fuera", "v:0.0-20.0:fuera v:6.0-9.0:fuera"},
    };
    for (const Caso& c : casos) {
        rs::_guardar(d, Valor::lista_de(c.previas));
        EXPECT_EQ(tramos(rs::fijar(d, "v", c.s, c.e, c.estado)), c.queda) << c.que;
        EXPECT_EQ(tramos(rs::leer(d)), c.queda) << c.que;
    }
    // Then releasing the removal frees the whole shot, the part once added back included.
    rs::_guardar(d, Valor::lista({entrada("v", 0.0, 20.0, "fuera"), entrada("v", 6.0, 9.0)}));
    rs::fijar(d, "v", 6.0, 9.0, "fuera");
    EXPECT_EQ(rs::fijar(d, "v", 0.0, 20.0, "libre").tamano(), 0u);
}

TEST(RescatesAlmacen, IgualConTolerancia) {
    const Valor r = entrada("v", 10.0, 12.0);
    EXPECT_TRUE(rs::_igual(r, "v", 10.04, 11.96));
    EXPECT_TRUE(rs::_igual(r, "v", 9.96, 12.04));
    EXPECT_FALSE(rs::_igual(r, "v", 10.0, 12.06));
    EXPECT_FALSE(rs::_igual(r, "v", 9.94, 12.0));
    // Both bounds count: 0.05 apart exactly.
    EXPECT_TRUE(rs::_igual(entrada("v", 0.0, 2.0), "v", 0.05, 2.0));
    EXPECT_TRUE(rs::_igual(entrada("v", 0.0, 2.0), "v", -0.05, 2.0));
    EXPECT_FALSE(rs::_igual(r, "V", 10.0, 12.0));
    EXPECT_TRUE(rs::_igual(Valor::mapa({{"video_file", "v"}, {"start", 10}, {"end", 12}}), "v", 10.0, 12.0));
}

TEST(RescatesAlmacen, NuevosYSinEnviar) {
    const Valor t1 = Valor::lista({"v", 10.0, 12.0});
    const Valor t2 = Valor::lista({"w", 1.0, 2.0});
    EXPECT_EQ(rs::nuevos(Valor::lista(), Valor::lista({t1})).tamano(), 0u);
    EXPECT_EQ(json_texto(rs::nuevos(Valor::lista({t1, t2, t1}), Valor::lista())),
              json_texto(Valor::lista({t1, t2, t1})));
    // Duplicates all stay; the first match ends the scan; a malformed triple matches nothing.
    EXPECT_EQ(json_texto(rs::nuevos(Valor::lista({t1, t2, t2}),
                                    Valor::lista({Valor::lista({"v", 10.04, 11.97}), Valor::lista({"w", "1", 2.0}),
                                                  Valor::lista({"w"}), 5}))),
              json_texto(Valor::lista({t2, t2})));

    const fs::path d = proyecto();
    rs::_guardar(d, Valor::lista({entrada("v", 10.02, 12.01), entrada("w", 3.0, 4.0, "fuera"),
                                  Valor::mapa({{"video_file", "x"}, {"start", 1}, {"end", 2}})}));
    // Never sent: every rescue in force.
    EXPECT_EQ(json_texto(rs::sin_enviar(d)), "[[\"v\", 10.02, 12.01], [\"x\", 1, 2]]");
    EXPECT_EQ(json_texto(rs::sin_enviar(d, std::set<std::string>{"v", "w"})), "[[\"v\", 10.02, 12.01]]");
    EXPECT_EQ(rs::sin_enviar(d, std::set<std::string>{"w"}).tamano(), 0u);

    auto envio = [](const Valor& rescates) {
        return Valor::mapa({{"run", 1}, {"ts", "2024-05-01T10:00:00"}, {"rescates", rescates}, {"pedido", "a"}});
    };
    // Only the last send counts.
    escribir(d / "envios.json", json_texto(Valor::lista({envio(Valor::lista({Valor::lista({"x", 1.0, 2.0})})),
                                                         envio(Valor::lista({Valor::lista({"v", 10.0, 12.0})}))})));
    EXPECT_EQ(json_texto(rs::sin_enviar(d)), "[[\"x\", 1, 2]]");
    EXPECT_EQ(rs::sin_enviar(d, std::set<std::string>{"v"}).tamano(), 0u);

    // What counts as never sent.
    for (const char* t : {"", "{}", "[]", "[5]", "[{\"run\": 1}]", "[{\"rescates\": 3}]",
                          "[{\"rescates\": [[\"v\", 10.0, 12.0]]}, 7]"}) {
        SCOPED_TRACE(t);
        escribir(d / "envios.json", t);
        EXPECT_EQ(rs::sin_enviar(d).tamano(), 2u);
    }
}

// Two processes changing one store at once: the lock keeps every change.
TEST(RescatesAlmacen, DosProcesosNoPierdenNada) {
    const fs::path d = proyecto();
    pid_t hijos[2];
    for (int h = 0; h < 2; ++h) {
        hijos[h] = ::fork();
        ASSERT_GE(hijos[h], 0);
        if (hijos[h] == 0) {
            int codigo = 0;
            try {
                for (int i = 0; i < 50; ++i) rs::sumar(d, "cam" + std::to_string(h) + ".mp4", i, i + 0.5);
            } catch (...) {
                codigo = 1;
            }
            ::_exit(codigo);
        }
    }
    for (pid_t p : hijos) {
        int st = 0;
        ASSERT_EQ(::waitpid(p, &st, 0), p);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    const Valor l = rs::leer(d);
    ASSERT_EQ(l.tamano(), 100u);
    for (int h = 0; h < 2; ++h) {
        int n = 0;
        for (const Valor& r : l.elementos()) n += r["video_file"].como_texto() == "cam" + std::to_string(h) + ".mp4";
        EXPECT_EQ(n, 50);
    }
}

// The file is plain JSON other programs read, non-ASCII names as they are.
TEST(RescatesAlmacen, PythonLoLee) {
    const fs::path d = proyecto();
    rs::sumar(d, "/media/ana/Cámara 1/C0001.MP4", 3.0, 7.25);
    rs::fijar(d, "/media/ana/Cámara 1/C0002.MP4", 0.0, 1.0, "fuera");
    EXPECT_NE(leer(d / "rescates.json").find("Cámara 1"), std::string::npos);
    const auto r = correr({"/usr/bin/python3", "-c",
                           "import json, sys\n"
                           "l = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                           "for e in l: print(e['video_file'], repr(e['start']), repr(e['end']), e['estado'], "
                           "type(e['ts']).__name__)\n",
                           (d / "rescates.json").string()});
    ASSERT_TRUE(r.ok()) << r.errores;
    EXPECT_EQ(r.salida,
              "/media/ana/Cámara 1/C0001.MP4 3.0 7.25 dentro int\n"
              "/media/ana/Cámara 1/C0002.MP4 0.0 1.0 fuera int\n");
}
