// Run-log pruning over folders of files with set sizes and times.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "mando/mando.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr double AHORA = 1'800'000'000.0;
constexpr double DIA = 86400.0;

void archivo(const std::string& dir, const std::string& nombre, size_t tam, double mtime) {
    std::string p = dir + "/" + nombre;
    std::ofstream(p) << std::string(tam, 'x');
    timespec t[2];
    t[0].tv_sec = t[1].tv_sec = static_cast<time_t>(mtime);
    t[0].tv_nsec = t[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

// A run file name: minutes after a base date, newest highest.
std::string nombre(int i, const std::string& cmd, const std::string& ext = ".log") {
    char b[64];
    std::snprintf(b, sizeof b, "20240101-%06d-%s%s", i, cmd.c_str(), ext.c_str());
    return b;
}

std::set<std::string> quedan(const std::string& dir) {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(dir)) s.insert(e.path().filename().string());
    return s;
}

}  // namespace

TEST(VionRegistros, CommandOfAName) {
    EXPECT_EQ(vion::mando::comando_de_registro("20240101-120000-decidir-discursos.log"), "decidir-discursos");
    EXPECT_EQ(vion::mando::comando_de_registro("20240101-120000-armar.tiempos.json"), "armar");
    EXPECT_EQ(vion::mando::comando_de_registro("copia.log"), "copia");
    EXPECT_EQ(vion::mando::comando_de_registro("mi-copia.log"), "copia");
}

TEST(VionRegistros, TwoRunsInOneSecondKeepAFileEach) {
    // A job paused at once and started again within the same second: the second run takes the next free second,
    // not the first run's log and timing file.
    const std::string dir = vion::fixtures::carpeta_temporal("VionRegistros.mismo_segundo");
    const std::time_t t = 1'800'000'000;
    const std::string a = vion::mando::_base_libre(dir, t, "analizar");
    EXPECT_EQ(vion::mando::_base_libre(dir, t, "analizar"), a);  // nothing written yet: the same second
    std::ofstream(a + ".tiempos.json") << "{}";  // a quiet run leaves only its timing file
    const std::string b = vion::mando::_base_libre(dir, t, "analizar");
    EXPECT_EQ(b, vion::mando::_base_libre(dir, t + 1, "analizar"));
    std::ofstream(b + ".log") << "x";
    const std::string c = vion::mando::_base_libre(dir, t, "analizar");
    EXPECT_EQ(c, vion::mando::_base_libre(dir, t + 2, "analizar"));
    EXPECT_EQ(std::set<std::string>({a, b, c}).size(), 3u);
    EXPECT_LT(a, b);  // newest run highest, as the pruning reads them
    EXPECT_LT(b, c);
    EXPECT_EQ(vion::mando::comando_de_registro(fs::path(c).filename().string() + ".log"), "analizar");
    // Another command's files in that second take nothing from this one.
    EXPECT_EQ(vion::mando::_base_libre(dir, t, "armar"), dir + "/" + fs::path(a).filename().string().substr(0, 16) + "armar");
}

TEST(VionRegistros, CountsAgesAndBytes) {
    struct Caso {
        const char* nombre;
        double edad;  // seconds before now of every file
        size_t quedan;
    };
    const Caso casos[] = {{"viejos", 20 * DIA, 30}, {"recientes", 2 * DIA, 40}};
    for (const auto& c : casos) {
        std::string dir = vion::fixtures::carpeta_temporal(std::string("VionRegistros.") + c.nombre);
        for (int i = 0; i < 45; ++i) archivo(dir, nombre(i, "estado"), 1024, AHORA - c.edad);
        vion::mando::_podar_registros(dir, AHORA);
        auto q = quedan(dir);
        EXPECT_EQ(q.size(), c.quedan) << c.nombre;
        EXPECT_TRUE(q.count(nombre(44, "estado"))) << "the newest stay";
        EXPECT_FALSE(q.count(nombre(0, "estado")));
    }
}

TEST(VionRegistros, ProtectionsAndEdges) {
    std::string dir = vion::fixtures::carpeta_temporal("VionRegistros.protecciones");
    // Oldest: an `armar` log with content beyond every limit, and an empty `analizar` log before it.
    archivo(dir, nombre(0, "armar"), 10, AHORA - 30 * DIA);
    archivo(dir, nombre(1, "analizar"), 10, AHORA - 30 * DIA);
    archivo(dir, nombre(2, "analizar"), 0, AHORA - 30 * DIA);
    for (int i = 10; i < 60; ++i) archivo(dir, nombre(i, "estado"), 10, AHORA - 20 * DIA);
    archivo(dir, nombre(60, "estado", ".tiempos.json"), 0, AHORA - 120);
    archivo(dir, nombre(61, "estado"), 0, AHORA - 60);   // exactly a minute: not protected
    archivo(dir, nombre(62, "estado"), 0, AHORA - 59);   // within the minute: stays
    archivo(dir, ".oculto.log", 0, AHORA - 30 * DIA);
    vion::mando::_podar_registros(dir, AHORA);
    auto q = quedan(dir);
    EXPECT_TRUE(q.count(nombre(0, "armar")));
    EXPECT_TRUE(q.count(nombre(1, "analizar")));
    EXPECT_FALSE(q.count(nombre(2, "analizar")));
    EXPECT_FALSE(q.count(nombre(60, "estado", ".tiempos.json")));
    EXPECT_FALSE(q.count(nombre(61, "estado")));
    EXPECT_TRUE(q.count(nombre(62, "estado")));
    EXPECT_TRUE(q.count(".oculto.log"));
}

TEST(VionRegistros, TheByteBudgetIsExact) {
    for (int extra : {0, 1}) {
        std::string dir = vion::fixtures::carpeta_temporal("VionRegistros.bytes" + std::to_string(extra));
        // Two newest logs are protected whatever their size; the third fills the budget to the byte.
        archivo(dir, nombre(3, "estado"), 1000, AHORA - DIA);
        archivo(dir, nombre(2, "estado"), 1000, AHORA - DIA);
        archivo(dir, nombre(1, "estado"), 5242880 - 2000 + extra, AHORA - DIA);
        vion::mando::_podar_registros(dir, AHORA);
        EXPECT_EQ(quedan(dir).count(nombre(1, "estado")), extra ? 0u : 1u);
    }
}
