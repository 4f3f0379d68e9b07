// Loose thumbnails of the older layout move into the pack byte for byte (real JPEGs), the migration's cases, a full
// disk, and an append after a pack cut short that never shows another picture under an old key.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "review/hoja.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
namespace hoja = vion::hoja;

namespace {

// A file that cannot be opened reads as an empty string, so a missing pack shows up as a failed
// comparison and not as an exception.
std::string leer(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void escribir(const fs::path& p, const std::string& datos) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << datos;
}

// Each n takes the frame at n * 0.2 seconds of a one-second source, so 1, 2 and 3 give different
// pictures and a swap inside the pack is noticed. From n = 5 on, the seek reaches the end of the
// source.
std::string jpeg(int n) {
    return leer(vion::fixtures::hacer("hoja_vieja_" + std::to_string(n) + ".jpg",
                                      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc2=size=640x360:rate=25:d=1", "-ss", std::to_string(n * 0.2), "-frames:v",
                                       "1", "-q:v", "5", "{salida}"}));
}

// Loose names are the 16-digit key plus "-360.jpg"; the index and the references use the key
// alone.
const char* A = "00000000000000aa-360.jpg";
const char* B = "00000000000000bb-360.jpg";
const char* C = "00000000000000cc-360.jpg";

}  // namespace

// B is written first, but A is made three hours older and also sorts first by name, so the pack
// must hold a and then b. With no earlier pack the first one is hoja-1. A reference reads
// "#offset-length", hence b starts at a.size().
TEST(HojaMigrar, JpegsRealesByteAByte) {
    const fs::path d = vion::fixtures::carpeta_temporal("HojaMigrar.jpeg");
    const fs::path m = d / "miniaturas";
    const std::string a = jpeg(1), b = jpeg(2);
    escribir(m / B, b);
    escribir(m / A, a);
    fs::last_write_time(m / A, fs::file_time_type::clock::now() - std::chrono::hours(3));
    EXPECT_EQ(hoja::migrar(d), 2);
    EXPECT_EQ(leer(m / "hoja-1.mjpeg"), a + b);
    const auto r = hoja::refs(d);
    EXPECT_EQ(r("00000000000000aa"), Valor("miniaturas/hoja-1.mjpeg#0-" + std::to_string(a.size())));
    EXPECT_EQ(r("00000000000000bb"),
              Valor("miniaturas/hoja-1.mjpeg#" + std::to_string(a.size()) + "-" + std::to_string(b.size())));
    EXPECT_FALSE(fs::exists(m / A));
    // The marker that stops later migrations must not appear after a run that moved everything.
    EXPECT_FALSE(fs::exists(m / hoja::SIN_MIGRAR));
}

// Each case fills a fresh thumbnails folder, runs one migration, compares the returned count and
// then inspects the result. The count covers loose thumbnails that were dealt with, including some
// that add no bytes to the pack.
TEST(HojaMigrar, Casos) {
    struct Caso {
        const char* nombre;
        std::function<void(const fs::path& m)> preparar;
        std::int64_t movidas;
        std::function<void(const fs::path& m)> comprobar;
    };
    const std::string a = jpeg(1), c = jpeg(3);
    const Caso casos[] = {
        {"marca", [&](const fs::path& m) { escribir(m / hoja::SIN_MIGRAR, ""); escribir(m / A, a); }, 0,
         [&](const fs::path& m) {
             // With the marker present the migration returns 0 before touching anything: the loose
             // file stays and no index is written.
             EXPECT_TRUE(fs::exists(m / A));
             EXPECT_FALSE(fs::exists(m / "hoja.json"));
         }},
        {"ya_en_el_paquete",
         [&](const fs::path& m) {
             // The key already has a valid item covering all 3 bytes of the pack. The loose copy
             // and its companion are deleted and counted as one, but its bytes are not appended,
             // so the item keeps length 3.
             escribir(m / "hoja-1.mjpeg", "XYZ");
             escribir(m / "hoja.json", R"({"v": 1, "paquete": "hoja-1.mjpeg", "items": {"00000000000000aa": [0, 3, 5.0]}})");
             escribir(m / A, a);
             escribir(m / ("._" + std::string(A)), "c");
         },
         1,
         [&](const fs::path& m) {
             EXPECT_FALSE(fs::exists(m / A));
             EXPECT_FALSE(fs::exists(m / ("._" + std::string(A))));
             EXPECT_EQ(leer(m / "hoja-1.mjpeg"), "XYZ");
             EXPECT_EQ(hoja::indice(m.parent_path())["items"]["00000000000000aa"][1], Valor(3));
         }},
        {"vacia",
         [&](const fs::path& m) { escribir(m / A, ""); escribir(m / C, c); }, 2,
         [&](const fs::path& m) {
             // An empty loose file is deleted and counted but gets no item. It takes no room
             // either, so the next thumbnail starts at offset 0.
             EXPECT_FALSE(fs::exists(m / A));
             const Valor items = hoja::indice(m.parent_path())["items"];
             EXPECT_FALSE(items.contiene("00000000000000aa"));
             EXPECT_EQ(items["00000000000000cc"][0], Valor(0));
         }},
        // A loose name that is a link to another file: that file never enters the pack, and stays.
        {"enlace",
         [&](const fs::path& m) {
             escribir(m.parent_path() / "secreto", "SECRETO");
             escribir(m / C, c);
             fs::create_symlink(m.parent_path() / "secreto", m / A);
         },
         2,
         [&](const fs::path& m) {
             EXPECT_EQ(leer(m / "hoja-1.mjpeg"), c);
             const Valor items = hoja::indice(m.parent_path())["items"];
             EXPECT_FALSE(items.contiene("00000000000000aa"));
             // symlink_status looks at the link itself. A plain exists would follow it and report
             // on the target, so a dangling link would pass as removed.
             EXPECT_FALSE(fs::exists(fs::symlink_status(m / A)));
             EXPECT_EQ(leer(m.parent_path() / "secreto"), "SECRETO");
         }},
        {"paquete_cortado",
         [&](const fs::path& m) {
             // The item claims 50 bytes of a pack that holds 2, so it must be dropped. The new
             // thumbnail then goes at offset 2, the real end of the file, and not at 50.
             escribir(m / "hoja-1.mjpeg", "XY");
             escribir(m / "hoja.json", R"({"v": 1, "paquete": "hoja-1.mjpeg", "items": {"00000000000000bb": [0, 50, 5.0]}})");
             escribir(m / C, c);
         },
         1,
         [&](const fs::path& m) {
             const Valor items = hoja::indice(m.parent_path())["items"];
             EXPECT_FALSE(items.contiene("00000000000000bb"));
             EXPECT_EQ(items["00000000000000cc"][0], Valor(2));
         }},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // A folder per case keeps the pack, index or marker of one from changing the next.
        const fs::path d = vion::fixtures::carpeta_temporal(std::string("HojaMigrar.") + k.nombre);
        k.preparar(d / "miniaturas");
        EXPECT_EQ(hoja::migrar(d), k.movidas);
        k.comprobar(d / "miniaturas");
    }
}

// A disk that takes no more bytes (a child whose file size limit is below the pack): the marker, 0, every loose
// thumbnail kept.
TEST(HojaMigrar, DiscoLleno) {
    const fs::path d = vion::fixtures::carpeta_temporal("HojaMigrar.lleno");
    const fs::path m = d / "miniaturas";
    escribir(m / A, jpeg(1));
    escribir(m / B, jpeg(2));
    // The size limit applies to the whole process, and an unprivileged one cannot raise its hard
    // limit again, so the migration runs in a child. The child leaves through _exit, which skips
    // the exit handlers and buffered output inherited from the test runner, and hands back the
    // count as its exit status.
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
        // Writing past the limit raises SIGXFSZ, which kills the process by default. Once it is
        // ignored, the write fails with an error instead, as on a full disk, and the migration
        // gets to handle it.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &r);
        ::_exit(static_cast<int>(hoja::migrar(d)));
    }
    int estado = 0;
    ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
    // The exit status means something only after a normal exit, so a child killed by a signal must
    // fail here first.
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 0);
    EXPECT_TRUE(fs::exists(m / hoja::SIN_MIGRAR));
    EXPECT_TRUE(fs::exists(m / A));
    EXPECT_TRUE(fs::exists(m / B));
    // Both loose files are still there, yet the answer is false: the marker keeps the migration
    // from being tried again.
    EXPECT_FALSE(hoja::hay_viejas(d));
}

// An index item past the end of a pack cut short: appending never makes its key show the new bytes, neither before
// nor after the index is written.
TEST(HojaMigrar, AgregarTrasUnPaqueteCortado) {
    const fs::path d = vion::fixtures::carpeta_temporal("HojaMigrar.cortado");
    const fs::path m = d / "miniaturas";
    // The pack ends at byte 10 and the stale item claims bytes 10 to 15. The five bytes of "NUEVO"
    // land exactly there, so an item left in place would match them perfectly and show the wrong
    // picture.
    escribir(m / "hoja-1.mjpeg", "0123456789");
    escribir(m / "hoja.json", R"({"v": 1, "paquete": "hoja-1.mjpeg", "items": {"00000000000000aa": [10, 5, 5.0]}})");
    hoja::Paquete p(d);
    p.agregar("00000000000000bb", "NUEVO");
    // Checked while the pack is still open: the bytes have been handed over, and the old key must
    // already give the null value.
    EXPECT_EQ(hoja::refs(d)("00000000000000aa"), Valor());
    p.cerrar();
    EXPECT_EQ(hoja::refs(d)("00000000000000aa"), Valor());
    EXPECT_EQ(hoja::refs(d)("00000000000000bb"), Valor("miniaturas/hoja-1.mjpeg#10-5"));
}
