// File operations, locks and machine readings of plataforma.
#include "core/plataforma.h"
#include "core/plataforma_prueba.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <fcntl.h>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/objdetect.hpp>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace pl = vion::plataforma;
using vion::prueba::CarpetaTemporal;
using vion::prueba::en_hijo;
using vion::prueba::errno_de;

namespace {

void escribir(const fs::path& p, const std::string& datos) {
    std::ofstream f(p, std::ios::binary);
    f << datos;
}

std::string contenido(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Runs `f` in a forked child; its exit status (0 when f returns true).
}  // namespace

TEST(PlataformaArchivos, ReemplazarInstalaElOrigenYFallaSinOrigen) {
    CarpetaTemporal t;
    escribir(t.ruta / "a.tmp", "nuevo");
    escribir(t.ruta / "a.json", "viejo");
    pl::reemplazar(t.ruta / "a.tmp", t.ruta / "a.json");
    EXPECT_EQ(contenido(t.ruta / "a.json"), "nuevo");
    EXPECT_FALSE(fs::exists(t.ruta / "a.tmp"));
    EXPECT_EQ(errno_de([&] { pl::reemplazar(t.ruta / "falta", t.ruta / "a.json"); }), ENOENT);
    EXPECT_EQ(contenido(t.ruta / "a.json"), "nuevo");
    pl::sincronizar_carpeta(t.ruta);
    EXPECT_EQ(errno_de([&] { pl::sincronizar_carpeta(t.ruta / "falta"); }), ENOENT);
}

TEST(PlataformaArchivos, TextoDeRuta) {
    const struct {
        const char* ruta;
        const char* texto;
    } casos[] = {
        {"/a//b/./c/", "/a/b/c"}, {"a/../b", "a/../b"}, {"./a/./", "a"},   {"//srv///x", "/srv/x"},
        {"/", "/"},               {"", "."},            {"./.", "."},      {"rel/dir/x.wav", "rel/dir/x.wav"},
        {"/r/../../x", "/r/../../x"}, {"/Mic \xFF/a b.wav", "/Mic \xFF/a b.wav"},
    };
    for (const auto& c : casos) EXPECT_EQ(vion::plataforma::texto_de_ruta(c.ruta), c.texto) << c.ruta;
}

TEST(PlataformaArchivos, LeerTextoUnificaFinesDeLinea) {
    CarpetaTemporal t;
    escribir(t.ruta / "t.txt", "uno\r\ndos\rtres\n\xc3\xb1\r");
    EXPECT_EQ(pl::leer_texto(t.ruta / "t.txt"), "uno\ndos\ntres\n\xc3\xb1\n");
    escribir(t.ruta / "vacio.txt", "");
    EXPECT_EQ(pl::leer_texto(t.ruta / "vacio.txt"), "");
    escribir(t.ruta / "malo.txt", "a\xff");
    EXPECT_THROW(pl::leer_texto(t.ruta / "malo.txt"), std::invalid_argument);
    EXPECT_EQ(errno_de([&] { pl::leer_texto(t.ruta / "falta.txt"); }), ENOENT);
    EXPECT_EQ(errno_de([&] { pl::leer_texto(t.ruta); }), EISDIR);
}

TEST(PlataformaArchivos, BloqueoDeOtroProceso) {
    CarpetaTemporal t;
    const fs::path lock = t.ruta / "trabajo.lock";
    int listo[2], soltar[2];
    ASSERT_EQ(pipe(listo), 0);
    ASSERT_EQ(pipe(soltar), 0);
    pid_t hijo = fork();
    if (hijo == 0) {
        pl::Bloqueo b = pl::bloquear_archivo(lock, false);
        char c = 'x';
        (void)!write(listo[1], &c, 1);
        (void)!read(soltar[0], &c, 1);  // holds the lock until told
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(listo[0], &c, 1), 1);

    // Held elsewhere: refused at once with the would-block failure.
    try {
        pl::bloquear_archivo(lock, false);
        ADD_FAILURE() << "el bloqueo debía fallar";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EWOULDBLOCK);
        EXPECT_NE(std::string(e.what()).find("lo tiene otro proceso"), std::string::npos);
    }
    // Waiting: granted once the other process lets go.
    auto antes = std::chrono::steady_clock::now();
    std::thread soltador([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (void)!write(soltar[1], "x", 1);
    });
    pl::Bloqueo b = pl::bloquear_archivo(lock, true);
    soltador.join();
    EXPECT_TRUE(b.activo());
    EXPECT_GE(std::chrono::steady_clock::now() - antes, std::chrono::milliseconds(150));
    waitpid(hijo, nullptr, 0);

    // A second open in this process is refused too; releasing lets it in.
    EXPECT_EQ(errno_de([&] { pl::bloquear_archivo(lock, false); }), EWOULDBLOCK);
    pl::Bloqueo movido = std::move(b);
    EXPECT_FALSE(b.activo());
    movido.soltar();
    EXPECT_NO_THROW(pl::bloquear_archivo(lock, false));
    EXPECT_EQ(errno_de([] { pl::bloquear(-1, false); }), EBADF);
    for (int fd : {listo[0], listo[1], soltar[0], soltar[1]}) close(fd);
}

TEST(PlataformaArchivos, ImagenesYCascadas) {
    CarpetaTemporal t;
    cv::Mat img(8, 12, CV_8UC3, cv::Scalar(10, 20, 30));
    ASSERT_TRUE(pl::escribir_imagen(t.ruta / "fiesta ñ.png", img));
    cv::Mat leida = pl::leer_imagen(t.ruta / "fiesta ñ.png");
    ASSERT_FALSE(leida.empty());
    EXPECT_EQ(leida.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(leida, img, cv::NORM_INF), 0.0);
    EXPECT_TRUE(pl::escribir_imagen(t.ruta / "q.jpg", img, {cv::IMWRITE_JPEG_QUALITY, 90}));

    EXPECT_TRUE(pl::leer_imagen(t.ruta / "falta.png").empty());
    escribir(t.ruta / "vacía ñ.jpg", "");
    EXPECT_TRUE(pl::leer_imagen(t.ruta / "vacía ñ.jpg").empty());
    escribir(t.ruta / "rota.jpg", "no es una imagen");
    EXPECT_TRUE(pl::leer_imagen(t.ruta / "rota.jpg").empty());
    EXPECT_THROW(pl::escribir_imagen(t.ruta / "sin_extension", img), cv::Exception);

    const fs::path haar = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
    if (fs::exists(haar)) {
        EXPECT_FALSE(pl::cascada(haar).empty());
    }
    EXPECT_TRUE(pl::cascada(t.ruta / "falta.xml").empty());

    EXPECT_FALSE(pl::ruta_angosta("/medios/fiesta/cámara ñ.jpg"));

    // A full disk: the write reports false and leaves the earlier image whole, with no partial file beside it.
    if (::geteuid() == 0) {
        const fs::path disco = t.ruta / "disco";
        fs::create_directories(disco);
        if (::mount("tmpfs", disco.c_str(), "tmpfs", 0, "size=64k") == 0) {
            ASSERT_TRUE(pl::escribir_imagen(disco / "vista.png", img));
            const std::string antes = contenido(disco / "vista.png");
            cv::Mat ruido(300, 400, CV_8UC3);  // noise does not compress: far beyond 64 KiB
            cv::randu(ruido, 0, 255);
            EXPECT_FALSE(pl::escribir_imagen(disco / "vista.png", ruido));
            EXPECT_EQ(contenido(disco / "vista.png"), antes);
            EXPECT_FALSE(pl::escribir_imagen(disco / "nueva.png", ruido));
            std::vector<std::string> quedan;
            for (const auto& e : fs::directory_iterator(disco)) quedan.push_back(e.path().filename().string());
            EXPECT_EQ(quedan, std::vector<std::string>{"vista.png"});
            ::umount2(disco.c_str(), MNT_DETACH);
        }
    }
    EXPECT_EQ(pl::orden_ruta("a\\b/c.mp4"), "a\\b/c.mp4");
}

TEST(PlataformaSistema, CarpetaDatos) {
    // Environment changes stay inside a child.
    struct Caso {
        const char* xdg;
        const char* home;
        std::string esperado;
    };
    const std::vector<Caso> casos = {
        {"/datos/xdg", "/home/ana", "/datos/xdg"},
        {"relativa/xdg", "/home/ana", "/home/ana/.local/share"},
        {"", "/home/ana", "/home/ana/.local/share"},
        {nullptr, "/home/ana", "/home/ana/.local/share"},
        {nullptr, nullptr, "/root/.local/share"},  // from the password database (tests run as root)
    };
    for (const Caso& c : casos) {
        int r = en_hijo([&] {
            c.xdg ? setenv("XDG_DATA_HOME", c.xdg, 1) : unsetenv("XDG_DATA_HOME");
            c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
            if (!c.home && getuid() != 0) return true;
            return pl::carpeta_datos() == fs::path(c.esperado);
        });
        EXPECT_EQ(r, 0) << (c.xdg ? c.xdg : "(sin XDG)") << " " << (c.home ? c.home : "(sin HOME)");
    }
}

TEST(PlataformaSistema, HechosDeLaMaquina) {
    EXPECT_FALSE(pl::windows());
    EXPECT_EQ(pl::disco_sistema(), "/");
    EXPECT_EQ(pl::tope_procesos(100), 100);
    EXPECT_EQ(pl::tope_procesos(8), 8);
    EXPECT_EQ(pl::codificador_h264("6M", 23),
              (std::vector<std::string>{"-c:v", "h264", "-preset", "veryfast", "-crf", "23"}));
    double ram = pl::ram_total_gb();
    EXPECT_GT(ram, 0.1);

    auto mem = pl::leer_meminfo();
    ASSERT_TRUE(mem.has_value());
    EXPECT_GT(mem->total, 0u);
    EXPECT_LE(mem->disponible, mem->total);
    EXPECT_NEAR(static_cast<double>(mem->total) / pl::GB, ram, 0.1 * ram);

    EXPECT_GT(pl::espacio_libre_bytes("/"), 0u);
    EXPECT_EQ(errno_de([] { pl::espacio_libre_bytes("/no/existe"); }), ENOENT);
}

TEST(PlataformaSistema, ProcesosYPadres) {
    // A child whose name holds ") " must not confuse the parent field.
    CarpetaTemporal t;
    fs::path raro = t.ruta / "a) b";
    fs::copy_file("/bin/sleep", raro);
    pid_t hijo = fork();
    if (hijo == 0) {
        execl(raro.c_str(), "a) b", "5", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait for the exec, so that the name is the odd one.
    for (int i = 0; i < 200; ++i) {
        std::ifstream f("/proc/" + std::to_string(hijo) + "/comm");
        std::string comm;
        std::getline(f, comm);
        if (comm == "a) b") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto lista = pl::procesos_y_padres();
    bool yo = false, el_hijo = false;
    for (const auto& p : lista) {
        if (p.pid == getpid()) yo = p.ppid == getppid();
        if (p.pid == hijo) el_hijo = p.ppid == getpid();
    }
    EXPECT_TRUE(yo);
    EXPECT_TRUE(el_hijo);
    kill(hijo, SIGKILL);
    waitpid(hijo, nullptr, 0);
}

TEST(PlataformaSistema, ReabreEstandarCerradosEnDevNull) {
    int r = en_hijo([] {
        close(0);
        close(1);
        close(2);
        pl::reabrir_estandar_cerrados();
        // The next file opened must not land on a standard descriptor.
        int fd = open("/proc/self/status", O_RDONLY);
        if (fd <= 2) return false;
        for (int i = 0; i <= 2; ++i) {
            char destino[64] = {0};
            std::string enlace = "/proc/self/fd/" + std::to_string(i);
            if (readlink(enlace.c_str(), destino, sizeof destino - 1) <= 0) return false;
            if (std::string(destino) != "/dev/null") return false;
        }
        return true;
    });
    EXPECT_EQ(r, 0);
    // Open descriptors are left alone.
    int r2 = en_hijo([] {
        int antes = fcntl(1, F_GETFL);
        pl::reabrir_estandar_cerrados();
        return fcntl(1, F_GETFL) == antes;
    });
    EXPECT_EQ(r2, 0);
}
