// Duplicating a project: what goes along, what is rewritten, times and modes, space, failures and a stop.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <thread>

#include "core/plataforma.h"
#include "core/proyecto.h"
#include "mando/vion_motor.h"
#include "proyecto_util.h"

using namespace proyecto_prueba;
namespace py = vion::proyecto;

namespace {

void fijar_tiempo(const fs::path& p, long nsec) {
    struct timespec t[2] = {{1600000000, nsec}, {1650000000, nsec + 1}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

struct Fuente {
    fs::path d, src, cam;
    std::string O;
};

Fuente hacer_fuente(const std::string& etiqueta) {
    Fuente f;
    f.d = carpeta(etiqueta);
    f.src = f.d / "Bodá ñ";
    f.cam = f.d / "cam";
    escribir(f.cam / "C0001.MP4", "x");
    escribir(f.src / "viejo.txt", "de antes");
    escribir(f.src / "tomas" / "cam1" / "C0002.MP4", "x");
    py::crear(f.src, "Boda", {{"A", f.cam.string()}, {"B", (f.src / "tomas" / "cam1").string()}});
    py::marcar_trabajo(f.src, "analizar", "ok", 0.5);
    f.O = f.src.string();
    return f;
}

}  // namespace

TEST(ProyectoDuplicar, CopiaReescribeYGuardaTiemposYModos) {
    Fuente f = hacer_fuente("dup_copia");
    const std::string& O = f.O;
    const std::string JO = vion::herramientas::json_texto(Valor(O)).substr(1, vion::herramientas::json_texto(Valor(O)).size() - 2);
    ASSERT_NE(JO, O);  // the escaped form differs: the path is not ASCII
    escribir(f.src / "mesa.json", "{\"a\": \"" + O + "/miniaturas/1.jpg\", \"b\": \"" + O + "\", \"c\": \"" + JO +
                                      "/x\", \"d\": \"" + JO + "\", \"e\": \"" + O + "\\\\win\", \"f\": \"" + O +
                                      "extra/y\"}");
    escribir(f.src / "registros" / "notas.txt", "ruta " + O + "/registros/a.log \xff fin\r\n");
    escribir(f.src / "registros" / "bin.dat", O + "/no");
    escribir(f.src / "registros" / "parcial.tmp", "dentro se copia");
    escribir(f.src / "registros" / "proxies" / "p.mp4", "dentro se copia");
    escribir(f.src / "DATOS.JSON", O + "/x");
    escribir(f.src / "edit_plan.json.tmp", "x");
    escribir(f.src / "proxies" / "a.mp4", "x");
    escribir(f.src / "ondas" / "p.bin", "x");
    escribir(f.src / ".vion.lock", "1 2");
    fs::create_symlink("mesa.json", f.src / "x.json");
    poner_json(f.src / "medios.json",
               Valor::mapa({{"archivos", Valor::mapa({{"/v/a.mp4", Valor::mapa({{"tec", Valor::mapa({{"codec", "h264"}})},
                                                                              {"proxy", "proxies/a.mp4"},
                                                                              {"onda", "ondas/p.bin#0-10"}})}})},
                            {"otro", O + "/x"}}));
    ::chmod((f.src / "registros" / "bin.dat").c_str(), 0640);
    ::chmod((f.src / "registros").c_str(), 0750);
    long n = 123456789;
    for (const auto& e : fs::recursive_directory_iterator(f.src)) fijar_tiempo(e.path(), n++ % 999999999);

    // Reading a file moves its access time: the copy keeps the times the source had before it was read.
    std::map<fs::path, struct stat> antes;
    for (const auto& e : fs::recursive_directory_iterator(f.src)) {
        struct stat a{};
        ::lstat(e.path().c_str(), &a);
        antes[e.path().lexically_relative(f.src)] = a;
    }
    const fs::path dst = f.d / "copias" / "Copia é";
    const Valor q = py::duplicar(f.src, dst, "Copia");
    // Times to the nanosecond and modes, of files, folders and links alike; rewritten files included (looked at before
    // anything below reads the copy).
    for (const auto& e : fs::recursive_directory_iterator(dst)) {
        const fs::path rel = e.path().lexically_relative(dst);
        if (rel == "medios.json" || rel == "proyecto.json") continue;
        ASSERT_TRUE(antes.count(rel)) << rel;
        const struct stat& a = antes[rel];
        struct stat b{};
        ASSERT_EQ(::lstat(e.path().c_str(), &b), 0) << rel;
        EXPECT_EQ(a.st_mode, b.st_mode) << rel;
        EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec) << rel;
        EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec) << rel;
        // Following a link while listing moves the link's own access time; files keep theirs.
        if (!S_ISLNK(a.st_mode)) {
            EXPECT_EQ(a.st_atim.tv_nsec, b.st_atim.tv_nsec) << rel;
        }
    }

    const std::string D = dst.string();
    const std::string JD = vion::herramientas::json_texto(Valor(D)).substr(1, vion::herramientas::json_texto(Valor(D)).size() - 2);

    std::vector<std::string> arriba;
    for (const auto& e : fs::directory_iterator(dst)) arriba.push_back(e.path().filename().string());
    std::sort(arriba.begin(), arriba.end());
    EXPECT_EQ(arriba, (std::vector<std::string>{"DATOS.JSON", "medios.json", "mesa.json", "proyecto.json",
                                                "proyecto.json.lock", "registros", "x.json"}));
    EXPECT_EQ(leer(dst / "mesa.json"), "{\"a\": \"" + D + "/miniaturas/1.jpg\", \"b\": \"" + D + "\", \"c\": \"" + JD +
                                           "/x\", \"d\": \"" + JD + "\", \"e\": \"" + O + "\\\\win\", \"f\": \"" + O +
                                           "extra/y\"}");
    EXPECT_EQ(leer(dst / "registros" / "notas.txt"), "ruta " + D + "/registros/a.log \xff fin\r\n");
    EXPECT_EQ(leer(dst / "registros" / "bin.dat"), O + "/no");
    EXPECT_EQ(leer(dst / "DATOS.JSON"), O + "/x");
    EXPECT_TRUE(fs::exists(dst / "registros" / "parcial.tmp"));
    EXPECT_TRUE(fs::exists(dst / "registros" / "proxies" / "p.mp4"));
    ASSERT_TRUE(fs::is_symlink(dst / "x.json"));
    EXPECT_EQ(fs::read_symlink(dst / "x.json"), "mesa.json");

    const Valor m = json(dst / "medios.json");
    EXPECT_EQ(m["archivos"]["/v/a.mp4"],
              Valor::mapa({{"tec", Valor::mapa({{"codec", "h264"}})}, {"proxy", Valor()}, {"onda", Valor()}}));
    EXPECT_EQ(m["otro"], Valor(O + "/x"));  // the catalogue is carried over, not rewritten

    EXPECT_EQ(json(dst / "proyecto.json"), q);
    EXPECT_EQ(q["nombre"], Valor("Copia"));
    EXPECT_EQ(q["contenido_previo"], Valor::lista());
    EXPECT_EQ(q["duplicado_de"], Valor(O));
    EXPECT_EQ(q["trabajo"], py::leer(f.src)["trabajo"]);
    EXPECT_EQ(q["camaras"][1]["carpeta"], Valor(D + "/tomas/cam1"));  // stored paths into the project follow it
    EXPECT_EQ(q.claves().back(), "duplicado_de");
}

TEST(ProyectoDuplicar, RutasRelativasSeHacenAbsolutas) {
    Fuente f = hacer_fuente("dup_relativa");
    escribir(f.src / "mesa.json", "\"" + f.O + "/a\"");
    const fs::path antes = fs::current_path();
    fs::current_path(f.d);
    Valor q;
    try {
        q = py::duplicar("Bodá ñ/", "copia", "C");
    } catch (...) {
        fs::current_path(antes);
        throw;
    }
    fs::current_path(antes);
    EXPECT_EQ(leer(f.d / "copia" / "mesa.json"), "\"" + (f.d / "copia").string() + "/a\"");
    EXPECT_EQ(q["duplicado_de"], Valor(f.O));
}

TEST(ProyectoDuplicar, DestinoExistenteYEspacio) {
    Fuente f = hacer_fuente("dup_espacio");
    const fs::path existe = f.d / "existe";
    fs::create_directory(existe);
    try {
        py::duplicar(f.src, existe, "X");
        FAIL();
    } catch (const fs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists);
        EXPECT_EQ(e.path1(), existe);
    }
    EXPECT_TRUE(fs::is_empty(existe));

    struct stat st{};
    ::stat((f.src / "proyecto.json").c_str(), &st);
    const double esperado = static_cast<double>(st.st_size + 0) * 1.1 + 50'000'000.0;  // the record only
    double necesario = -1;
    py::prueba::fijar_espacio_libre([](const fs::path&) { return std::uint64_t(0); });
    try {
        py::duplicar(f.src, f.d / "a" / "b", "X");
        FAIL();
    } catch (const py::SinEspacio& e) {
        necesario = e.necesario;
    }
    EXPECT_FALSE(fs::exists(f.d / "a" / "b"));
    // proyecto.json.lock (empty) goes along with the record.
    EXPECT_DOUBLE_EQ(necesario, esperado);
    const auto justo = static_cast<std::uint64_t>(std::ceil(necesario));
    py::prueba::fijar_espacio_libre([&](const fs::path&) { return justo - 1; });
    EXPECT_THROW(py::duplicar(f.src, f.d / "a" / "b", "X"), py::SinEspacio);
    py::prueba::fijar_espacio_libre([&](const fs::path&) { return justo; });
    EXPECT_NO_THROW(py::duplicar(f.src, f.d / "a" / "b", "X"));
    py::prueba::fijar_espacio_libre(nullptr);
}

TEST(ProyectoDuplicar, FallosDeVariosElementosVanJuntosYNoQuedaCopia) {
    Fuente f = hacer_fuente("dup_fallos");
    ASSERT_EQ(::mkfifo((f.src / "registros_tubo").c_str(), 0600), 0);
    escribir(f.src / "z" / "bien.txt", "x");
    ASSERT_EQ(::mkfifo((f.src / "z" / "tubo").c_str(), 0600), 0);
    const fs::path dst = f.d / "copia";
    try {
        py::duplicar(f.src, dst, "C");
        FAIL();
    } catch (const py::ErrorCopia& e) {
        ASSERT_EQ(e.fallos.size(), 2u);
        EXPECT_EQ(e.fallos[0].destino, (dst / "registros_tubo").string());
        EXPECT_EQ(e.fallos[1].origen, (f.src / "z" / "tubo").string());
        EXPECT_EQ(e.fallos[1].motivo.rfind("[Errno " + std::to_string(ENOTSUP) + "] ", 0), 0u) << e.fallos[1].motivo;
    }
    EXPECT_FALSE(fs::exists(dst));
}

TEST(ProyectoDuplicar, UnaParadaAMitadNoDejaDestino) {
    Fuente f = hacer_fuente("dup_parada");
    for (int i = 0; i < 5; ++i) escribir(f.src / ("r" + std::to_string(i) + ".json"), "x");
    const fs::path dst = f.d / "copia";
    // In a child: the stop is for good in the process that asked for it.
    EXPECT_EXIT(
        {
            std::thread senal;
            py::prueba::fijar_al_copiar([&](const fs::path&) {
                if (senal.joinable()) return;
                senal = std::thread([] { py::detener_duplicados(); });
                while (!py::prueba::parada_pedida()) std::this_thread::yield();
            });
            bool fallo = false;
            try {
                py::duplicar(f.src, dst, "C");
            } catch (...) {
                fallo = true;
            }
            senal.join();
            ::_exit(fallo && !fs::exists(dst) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(dst));
}

// A copy inside its own source: the listing is taken first, and a path is rewritten once, not again inside the
// destination's own path.
TEST(ProyectoDuplicar, DestinoDentroDelOrigen) {
    const fs::path d = carpeta("dup_dentro");
    const fs::path src = d / "p";
    py::crear(src, "P", {});
    escribir(src / "mesa.json", "\"" + src.string() + "/a\"");
    const fs::path dst = src / "copia";
    py::duplicar(src, dst, "C");
    EXPECT_EQ(leer(dst / "mesa.json"), "\"" + dst.string() + "/a\"");
    EXPECT_FALSE(fs::exists(dst / "copia"));
}

// The paths rewritten into the copy's records change what they hold: a cut that was up to date with its source's
// records stays so in the copy, and the copy of a stale one stays stale.
TEST(ProyectoDuplicar, ElCorteAlDiaLoSigueEnLaCopia) {
    Fuente f = hacer_fuente("dup_marcas");
    escribir(f.src / "rescates.json", "[{\"video_file\": \"" + f.O + "/tomas/cam1/C0002.MP4\", \"start\": 0, \"end\": 1}]");
    escribir(f.src / "timeline.xml", "<xmeml/>");
    Valor m = py::marcas(f.src, py::DECISIONES);
    m.actualizar(py::marcas(f.src, py::CORTES));
    poner_json(f.src / "edit_plan.json", Valor::mapa({{"timeline", Valor::lista()}, {std::string(py::MARCAS), m}}));
    ASSERT_TRUE(py::decisiones_sin_armar(f.src).empty());

    py::duplicar(f.src, f.d / "copia", "Copia");
    EXPECT_NE(leer(f.d / "copia" / "rescates.json"), leer(f.src / "rescates.json"));
    EXPECT_TRUE(py::decisiones_sin_armar(f.d / "copia").empty());

    escribir(f.src / "ajustes.json", "{}");
    py::duplicar(f.src, f.d / "copia 2", "Copia 2");
    EXPECT_EQ(py::decisiones_sin_armar(f.d / "copia 2"), (std::vector<std::string>{"rescates.json", "ajustes.json"}));
}

// A copy killed (kill -9) after each of its items: the destination is never a folder that passes for a project,
// the same copy run again is made whole, and what the killed one left beside it is gone.
TEST(ProyectoDuplicar, UnaCopiaMatadaNoDejaProyectoEnElDestino) {
    Fuente f = hacer_fuente("dup_matada");
    for (int i = 0; i < 4; ++i) escribir(f.src / ("r" + std::to_string(i) + ".json"), "\"" + f.O + "/x\"");
    escribir(f.src / "medios.json", "{\"archivos\": {}}");
    std::size_t muertes = 0;
    for (std::size_t k = 0;; ++k) {
        const fs::path dst = f.d / ("copia " + std::to_string(k));
        const pid_t hijo = ::fork();
        ASSERT_GE(hijo, 0);
        if (hijo == 0) {
            std::size_t n = 0;
            py::prueba::fijar_al_copiar([&](const fs::path&) {
                if (n++ == k) ::kill(::getpid(), SIGKILL);
            });
            try {
                py::duplicar(f.src, dst, "C");
            } catch (...) {
            }
            ::_exit(0);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(hijo, &st, 0), hijo);
        if (!WIFSIGNALED(st)) {  // no item left to be killed after: the copy was made whole
            EXPECT_EQ(py::leer(dst)["nombre"], Valor("C"));
            break;
        }
        ++muertes;
        EXPECT_FALSE(fs::exists(dst)) << "after item " << k;
        const Valor q = py::duplicar(f.src, dst, "C");
        EXPECT_EQ(q["nombre"], Valor("C"));
        EXPECT_EQ(py::leer(dst)["duplicado_de"], Valor(f.O));
        EXPECT_TRUE(fs::exists(dst / "medios.json"));
        EXPECT_EQ(leer(dst / "r3.json"), "\"" + dst.string() + "/x\"");
        for (const auto& e : fs::directory_iterator(f.d))
            EXPECT_EQ(e.path().filename().string().find(".duplicando-"), std::string::npos) << e.path();
    }
    EXPECT_GE(muertes, 6u);
}

namespace {

// A tmpfs of this test's own with room for `inodos` files and bytes to spare, unmounted at the end. Mounting needs
// root: elsewhere `montado` is false.
struct Tmpfs {
    fs::path punto;
    bool montado = false;
    Tmpfs(const std::string& etiqueta, long inodos) : punto(carpeta(etiqueta) / "disco") {
        fs::create_directories(punto);
        const std::string op = "size=200m,nr_inodes=" + std::to_string(inodos);
        montado = ::geteuid() == 0 && ::mount("tmpfs", punto.c_str(), "tmpfs", 0, op.c_str()) == 0;
    }
    ~Tmpfs() {
        if (montado) ::umount2(punto.c_str(), MNT_DETACH);
    }
};

}  // namespace

// A destination drive with bytes to spare and too few inodes for the copy's files: the copy is refused before it
// starts, with nothing left there, and `vion duplicar` says the drive has run out of room for new files, as a job
// does, in both languages and without gigabytes to free; the same copy fits a drive with just the files it makes.
TEST(ProyectoDuplicar, SinLugarParaArchivosNuevos) {
    Fuente f = hacer_fuente("dup_inodos");
    for (int i = 0; i < 40; ++i) escribir(f.src / "registros" / ("r" + std::to_string(i) + ".json"), "{}");
    Tmpfs disco("dup_inodos_pocos", 30);
    if (!disco.montado) GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path dst = disco.punto / "copia";
    std::int64_t necesarios = 0;
    try {
        py::duplicar(f.src, dst, "C");
        FAIL() << "the copy was made";
    } catch (const py::SinArchivos& e) {
        necesarios = e.necesarios;
        EXPECT_GT(e.necesarios, 40);
        EXPECT_LT(e.libres, 30);
        EXPECT_EQ(static_cast<std::uint64_t>(e.libres), vion::plataforma::archivos_libres(disco.punto).value_or(0));
    }
    EXPECT_TRUE(fs::is_empty(disco.punto));
    {
        // Left with room for exactly the files the copy makes, it is made.
        Tmpfs justo("dup_inodos_justo", static_cast<long>(necesarios) + 10);
        ASSERT_TRUE(justo.montado);
        for (int i = 0; vion::plataforma::archivos_libres(justo.punto).value_or(0) > static_cast<std::uint64_t>(necesarios); ++i)
            escribir(justo.punto / ("f" + std::to_string(i)), "");
        ASSERT_EQ(vion::plataforma::archivos_libres(justo.punto), static_cast<std::uint64_t>(necesarios));
        const Valor q = py::duplicar(f.src, justo.punto / "copia", "C");
        EXPECT_EQ(q["nombre"], Valor("C"));
        EXPECT_TRUE(fs::exists(justo.punto / "copia" / "registros" / "r39.json"));
    }

    vion::prueba::Motor m({"duplicar", "--proyecto", f.O, "--destino", dst.string(), "--nombre", "C"});
    EXPECT_EQ(m.terminar(), 1) << m.leido;
    Valor error;
    for (const Valor& e : vion::prueba::eventos_de(m.leido))
        if (e.obtener("tipo") == Valor("error")) error = e;
    ASSERT_TRUE(error.es_mapa()) << m.leido;
    EXPECT_EQ(error["codigo"], Valor("sin_espacio"));
    EXPECT_EQ(error["sin_archivos"], Valor(true));
    EXPECT_GE(error["archivos_necesarios"].como_entero(), necesarios);  // the command's own log goes along too
    EXPECT_EQ(error["del_proyecto"], Valor(false));
    EXPECT_NE(error["mensaje"]["en"].como_texto().find("The drive disco has run out of room for new files"),
              std::string::npos)
        << error["mensaje"]["en"].como_texto();
    EXPECT_NE(error["mensaje"]["es"].como_texto().find("El disco disco se quedó sin lugar para archivos nuevos"),
              std::string::npos)
        << error["mensaje"]["es"].como_texto();
    for (const char* idioma : {"es", "en"}) {
        const std::string texto = error["mensaje"][idioma].como_texto() + " " + error["accion"][idioma].como_texto();
        EXPECT_EQ(texto.find("GB"), std::string::npos) << texto;
    }
    EXPECT_TRUE(fs::is_empty(disco.punto));
}
