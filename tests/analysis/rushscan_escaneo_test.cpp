// The footage scan over one generated tree: extensions, ghosts, output and proxy folders, saved projects, order,
// links, things named like clips that are no files, loose-file cameras and unreadable folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/rushscan/interno.h"
#include "core/escaneo.h"
#include "core/plataforma.h"
#include "core/solo.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace vion;

void tocar(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

std::vector<std::string> relativos(const std::vector<fs::path>& ps, const fs::path& base) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.lexically_relative(base).generic_string());
    return out;
}

class Escaneo : public ::testing::Test {
protected:
    void SetUp() override {
        raiz = fixtures::carpeta_temporal("rushscan.escaneo." +
                                          std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        cam = raiz / "cam";
        for (const char* n :
             {"clip.MP4", "clip.Mp4", "clip.mp4", "clip.mp4.part", "mp4", "._clip.mp4", ".clip.mp4", ".cache/clip.mp4",
              "Proxies/clip.mp4", "PROXIES/clip.mp4", "clip_Proxy.mov", "clip_proxy2.mov", "Vionworks/a.mp4",
              "vionworks/a.mp4", "A.mp4", "a.mp4", "d/z.mp4", "d-2/a.mp4", "P/curvas/p.mp4", "P/miniaturas/t.jpg",
              "P/own.mp4", "P/otra/v.mp4", "P/proyecto.json", "Q/miniaturas/q.mp4", "foto.JPG", "nota.txt"})
            tocar(cam / n);
        // Named like clips and none: a folder (what it holds is walked), a FIFO, a link to a device.
        tocar(cam / "carpeta.mp4" / "dentro.mp4");
        ASSERT_EQ(::mkfifo((cam / "tubo.mp4").c_str(), 0600), 0);
        fs::create_symlink("/dev/zero", cam / "cero.mp4");
        tocar(raiz / "fuera" / "e.mp4");
        fs::create_directory_symlink(raiz / "fuera", cam / "enlace");
    }
    void TearDown() override { solo::olvidar(); }

    fs::path raiz, cam;
};

TEST_F(Escaneo, ListaLosVideosConSusExclusionesEnOrdenDeComponentes) {
    const auto v = rushscan::get_video_files(cam);
    EXPECT_EQ(relativos(v, cam),
              (std::vector<std::string>{".cache/clip.mp4", "A.mp4", "P/otra/v.mp4", "P/own.mp4", "Q/miniaturas/q.mp4",
                                        "a.mp4", "carpeta.mp4/dentro.mp4", "clip.MP4", "clip.Mp4", "clip.mp4", "clip_proxy2.mov",
                                        "d/z.mp4", "d-2/a.mp4", "vionworks/a.mp4"}));
    // Paths keep the folder exactly as given.
    for (const auto& p : v) EXPECT_EQ(p.string().rfind(cam.string() + "/", 0), 0u) << p;
    // Photos: the program folders of the saved project are left out.
    EXPECT_EQ(relativos(rushscan::get_image_files(cam), cam), std::vector<std::string>{"foto.JPG"});
}

// A link is taken by what it leads to: under a clip's name, a file outside named as no clip and holding no container
// (a text, a system file) is no clip, as that file in the folder would not be one; a file named as a clip, one whose
// first bytes are a container's, and a link that leads nowhere (unreadable to the readers) stay.
TEST_F(Escaneo, UnEnlaceSeTomaPorLoQueApunta) {
    const fs::path fuera = raiz / "fuera", c = raiz / "enlaces";
    fs::create_directories(c);
    std::ofstream(fuera / "hostname") << "maquina\n";
    std::ofstream(fuera / "A001.MP4") << "x";
    std::ofstream(fuera / "objeto", std::ios::binary) << std::string("\0\0\0\x18" "ftypmp42\0\0\0\0", 16);
    std::ofstream(fuera / "foto", std::ios::binary) << "\xff\xd8\xff\xe0";
    fs::create_symlink(fuera / "hostname", c / "C0009.MP4");
    fs::create_symlink(fuera / "hostname", c / "foto.jpg");
    fs::create_symlink(fuera / "A001.MP4", c / "nombrado.mp4");
    fs::create_symlink(fuera / "objeto", c / "contenido.mp4");
    fs::create_symlink(fuera / "foto", c / "imagen.jpg");
    fs::create_symlink(fuera / "no_esta.mp4", c / "roto.mp4");
    if (fs::exists("/etc/hostname")) fs::create_symlink("/etc/hostname", c / "sistema.mov");
    EXPECT_EQ(relativos(rushscan::get_video_files(c), c), (std::vector<std::string>{"contenido.mp4", "nombrado.mp4", "roto.mp4"}));
    EXPECT_EQ(relativos(rushscan::get_image_files(c), c), std::vector<std::string>{"imagen.jpg"});
}

TEST_F(Escaneo, CarpetaElegidaBajoProxies) {
    // The chosen folder and its parents are the user's: a card copied under a folder named Proxies is footage,
    // while the proxy folders of other programs inside it are still left out.
    for (const char* n : {"Proxies/camA/a.mp4", "Proxies/camA/sub/b.mp4", "Proxies/camA/proxies/a.mp4",
                          "Proxies/camA/Vionworks/c.mp4"})
        tocar(raiz / n);
    EXPECT_EQ(relativos(rushscan::get_video_files(raiz / "Proxies" / "camA"), raiz / "Proxies" / "camA"),
              (std::vector<std::string>{"a.mp4", "sub/b.mp4"}));
    EXPECT_EQ(relativos(rushscan::get_video_files(cam / "PROXIES"), cam / "PROXIES"), std::vector<std::string>{"clip.mp4"});
    EXPECT_FALSE(rushscan::_dentro_de_salida(raiz / "Proxies" / "camA"));
    EXPECT_TRUE(rushscan::_dentro_de_salida(cam / "Vionworks"));
}

// A video whose path is longer than the system allows, and one in a folder too deep to open, are left out and
// said so, each once per process; the rest of the camera is read.
TEST_F(Escaneo, RutaDemasiadoLargaSeDice) {
    const fs::path cam2 = raiz / "larga";
    tocar(cam2 / "a.mp4");
    // Built one folder at a time from inside: no call takes the whole path.
    const auto previo = fs::current_path();
    fs::current_path(cam2);
    const std::string tramo(200, 'd');
    fs::path hondo = cam2;
    auto bajar = [&](const std::string& n) {
        fs::create_directory(n);
        fs::current_path(n);
        hondo /= n;
    };
    while (hondo.native().size() + 1 + tramo.size() < 3850) bajar(tramo);
    bajar(std::string(3900 - hondo.native().size() - 1, 'e'));
    ASSERT_EQ(hondo.native().size(), 3900u);
    // 4111 bytes in all; the folder below it, 4101.
    const std::string largo(std::string(206, 'v') + ".mp4");
    std::ofstream(largo) << "x";
    fs::create_directory(tramo);
    fs::current_path(tramo);
    std::ofstream("b.mp4") << "x";
    fs::current_path(previo);
    testing::internal::CaptureStderr();
    EXPECT_EQ(relativos(rushscan::get_video_files(cam2), cam2), std::vector<std::string>{"a.mp4"});
    EXPECT_EQ(rushscan::get_video_files(cam2).size(), 1u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find((hondo / largo).string()), std::string::npos);
    EXPECT_NE(err.find((hondo / tramo).string()), std::string::npos);
    size_t veces = 0;
    for (size_t i = err.find("ruta demasiado larga"); i != std::string::npos; i = err.find("ruta demasiado larga", i + 1)) ++veces;
    EXPECT_EQ(veces, 2u) << err;
    // rm walks a tree below any depth; the test folder's own removal would not.
    EXPECT_TRUE(plataforma::ejecutar({"rm", "-rf", cam2.string()}, 60.0).ok());
}

TEST_F(Escaneo, CarpetasQueNoDanNada) {
    EXPECT_TRUE(rushscan::get_video_files(cam / "Vionworks").empty());
    EXPECT_TRUE(rushscan::get_video_files(raiz / "no-existe").empty());
    // The camera folder is itself a project folder.
    EXPECT_EQ(relativos(rushscan::get_video_files(cam / "P"), cam / "P"),
              (std::vector<std::string>{"otra/v.mp4", "own.mp4"}));
    // A relative folder is kept relative.
    const auto previo = fs::current_path();
    fs::current_path(raiz);
    const auto v = rushscan::get_video_files("cam/d");
    fs::current_path(previo);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].string(), "cam/d/z.mp4");
}

TEST_F(Escaneo, ReglasSueltas) {
    EXPECT_TRUE(rushscan::_es_fantasma("x/._a.mp4"));
    EXPECT_FALSE(rushscan::_es_fantasma(".cache/a.mp4"));
    EXPECT_TRUE(rushscan::_es_salida("/m/Vionworks/cam/a.mp4"));
    EXPECT_FALSE(rushscan::_es_salida("/m/VIONWORKS/a.mp4"));
    EXPECT_TRUE(rushscan::_es_proxy_ajeno("/m/proxies/a.mp4"));
    EXPECT_TRUE(rushscan::_es_proxy_ajeno("/m/a_PROXY.mov"));
    EXPECT_FALSE(rushscan::_es_proxy_ajeno("/m/a_proxy2.mov"));
    EXPECT_FALSE(rushscan::_es_proxy_ajeno("/m/a.proxy"));
    auto pred = rushscan::_de_un_proyecto(cam);
    EXPECT_TRUE(pred(cam / "P" / "curvas" / "p.mp4"));
    EXPECT_FALSE(pred(cam / "P" / "own.mp4"));
    EXPECT_FALSE(pred(cam / "Q" / "miniaturas" / "q.mp4"));
}

TEST_F(Escaneo, CamaraDeArchivosSueltos) {
    solo::registrar(herramientas::json_leer(
        R"([{"carpeta": ")" + cam.string() + R"(", "nombre": "A", "archivos": [")" + (cam / "d/z.mp4").string() +
        R"(", ")" + (cam / "A.mp4").string() + R"(", ")" + (cam / "no.mp4").string() + R"("]}])"));
    EXPECT_EQ(relativos(rushscan::get_video_files(cam), cam), (std::vector<std::string>{"A.mp4", "d/z.mp4"}));
    EXPECT_EQ(relativos(rushscan::get_video_files(cam / "d"), cam), std::vector<std::string>{"d/z.mp4"});
    EXPECT_TRUE(rushscan::get_video_files(cam / "d-2").empty());
}

// As root every folder is readable, so the scan runs in a child that gave up root.
TEST_F(Escaneo, CarpetaIlegibleNoDaNadaNiFalla) {
    tocar(cam / "cerrada" / "x.mp4");
    fs::permissions(cam / "cerrada", fs::perms::none);
    int tubo[2];
    ASSERT_EQ(pipe(tubo), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(tubo[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        std::string t;
        for (const auto& p : rushscan::get_video_files(cam)) t += p.lexically_relative(cam).generic_string() + "\n";
        if (write(tubo[1], t.data(), t.size()) != static_cast<ssize_t>(t.size())) _exit(3);
        _exit(0);
    }
    close(tubo[1]);
    std::string salida;
    char buf[4096];
    for (ssize_t n; (n = read(tubo[0], buf, sizeof buf)) > 0;) salida.append(buf, static_cast<size_t>(n));
    close(tubo[0]);
    int estado = 0;
    waitpid(pid, &estado, 0);
    fs::permissions(cam / "cerrada", fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << estado;
    EXPECT_EQ(salida.find("cerrada"), std::string::npos);
    EXPECT_NE(salida.find("d/z.mp4\n"), std::string::npos);
    EXPECT_NE(salida.find("vionworks/a.mp4\n"), std::string::npos);
}

// A clip is the one that was read while its size, time (within a second) and first and last bytes stand; an older
// entry without a size or mark is judged by what it keeps.
TEST(Firma, LoQueSeLeyoContraElDisco) {
    const fs::path d = fixtures::carpeta_temporal("rushscan.escaneo.firma");
    const fs::path v = d / "C0001.MP4";
    const std::string bytes(3 * escaneo::HUELLA_BYTES, 'a');
    std::ofstream(v, std::ios::binary) << bytes;
    const auto leida = escaneo::firma(v);
    ASSERT_TRUE(leida);
    EXPECT_EQ(leida->bytes, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(leida->huella.size(), 16u);
    herramientas::Valor e = herramientas::Valor::mapa();
    escaneo::poner_firma(e, *leida);

    auto con = [&](double mtime, std::int64_t tam, const std::string& huella) {
        return escaneo::Firma{tam, leida->mtime + mtime, huella};
    };
    EXPECT_TRUE(escaneo::misma(e, con(0.5, leida->bytes, leida->huella)));
    EXPECT_FALSE(escaneo::misma(e, con(2.0, leida->bytes, leida->huella)));
    EXPECT_FALSE(escaneo::misma(e, con(0, leida->bytes + 1, leida->huella)));
    EXPECT_TRUE(escaneo::misma(e, con(0, leida->bytes, "")));  // not taken: judged by size and time

    // Another clip of the same size and time: its head differs; one differing only in its middle is the same file.
    std::string otra = bytes;
    otra[10] = 'b';
    std::ofstream(v, std::ios::binary) << otra;
    EXPECT_FALSE(escaneo::misma(e, con(0, leida->bytes, escaneo::firma(v)->huella)));
    otra = bytes;
    otra[bytes.size() / 2] = 'b';
    std::ofstream(v, std::ios::binary) << otra;
    EXPECT_EQ(escaneo::firma(v)->huella, leida->huella);

    // An older entry: its row stamp's size counts; without either, the time alone.
    const herramientas::Valor vieja = herramientas::Valor::mapa(
        {{"file_mtime", leida->mtime}, {"sello", herramientas::Valor::mapa({{"bytes", leida->bytes - 5}})}});
    EXPECT_FALSE(escaneo::misma(vieja, *leida));
    EXPECT_TRUE(escaneo::misma(herramientas::Valor::mapa({{"file_mtime", leida->mtime}}), *leida));
    EXPECT_FALSE(escaneo::firma(d / "no_hay.MP4"));
}

TEST(Tprint, UneConSeparadorYFin) {
    ::testing::internal::CaptureStdout();
    rushscan::tprint({"a", "b", "c"});
    rushscan::tprint({"x", "y"}, rushscan::Impresion{.sep = "-", .end = "!\n"});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "a b c\nx-y!\n");
}

}  // namespace
