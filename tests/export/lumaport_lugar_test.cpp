// Resolve on this machine: its folders, whether it is installed or running, starting it, and pruning the request
// folders.
#include "export/lumaport_prueba.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/plataforma.h"

namespace {

namespace fs = std::filesystem;
namespace lp = vion::lumaport;

std::string id(int n) {
    char buf[33];
    std::snprintf(buf, sizeof buf, "%032x", n);
    return buf;
}

void fechar(const fs::path& p, long segundos) {
    const timespec t[2] = {{segundos, 0}, {segundos, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

TEST(LumaportPodar, QuedanLaActualYLasNueveMasNuevas) {
    const fs::path base = vion::fixtures::carpeta_temporal("lumaport.lugar.podar");
    const fs::path fuera = vion::fixtures::carpeta_temporal("lumaport.lugar.podar_fuera");
    vion::prueba::escribir(fuera / "guardado.txt", "x");
    for (int i = 1; i <= 12; ++i) {
        vion::prueba::escribir(base / id(i) / "01.xml", "x");
        fechar(base / id(i), 1000 + i);
    }
    // The current one is the oldest of all; two others share a time and go by name.
    vion::prueba::escribir(base / id(99) / "01.xml", "x");
    fechar(base / id(99), 10);
    fechar(base / id(2), 1001);
    fs::create_directory(base / "Fotos");
    fechar(base / "Fotos", 1);
    fs::create_directory_symlink(fuera, base / id(500));
    vion::prueba::escribir(base / "pedido.json", "{}");
    lp::podar(base, id(99));
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(fs::exists(base / id(i)), i > 3) << i;
    EXPECT_TRUE(fs::exists(base / id(99)));
    EXPECT_TRUE(fs::exists(base / "Fotos"));
    EXPECT_TRUE(fs::is_symlink(base / id(500)));
    EXPECT_TRUE(fs::exists(fuera / "guardado.txt"));
    EXPECT_TRUE(fs::exists(base / "pedido.json"));
    // Nine others and the current one: nothing more goes.
    lp::podar(base, id(99));
    EXPECT_TRUE(fs::exists(base / id(4)));
    EXPECT_THROW(lp::podar(base / "no_existe", id(1)), fs::filesystem_error);
    EXPECT_TRUE(lp::es_pedido(id(7)));
    EXPECT_FALSE(lp::es_pedido("0123456789ABCDEF0123456789abcdef"));
}

TEST(LumaportLugar, CarpetasYPresencia) {
    const fs::path dir = vion::fixtures::carpeta_temporal("lumaport.lugar.presencia");
    ::setenv("HOME", dir.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("VION_RESOLVE_DIR", "", 1);
    ::unsetenv("VION_RESOLVE_SOPORTE");
    EXPECT_EQ(lp::carpeta(), dir / ".local" / "share" / "Corvelle" / "resolve");
    EXPECT_EQ(lp::soporte(), dir / ".local" / "share" / "DaVinciResolve");
    EXPECT_EQ(lp::carpeta_scripts(), dir / ".local" / "share" / "DaVinciResolve" / "Fusion" / "Scripts" / "Utility");
    ::setenv("VION_RESOLVE_DIR", "/x/pedidos", 1);
    ::setenv("VION_RESOLVE_SOPORTE", "/x/soporte", 1);
    EXPECT_EQ(lp::carpeta(), fs::path("/x/pedidos"));
    EXPECT_EQ(lp::soporte(), fs::path("/x/soporte"));

    vion::prueba::escribir(dir / "resolve", "");
    for (const auto& [valor, hay] : std::vector<std::pair<std::string, bool>>{
             {"", false}, {(dir / "no_existe").string(), false}, {(dir / "resolve").string(), true}}) {
        ::setenv("VION_RESOLVE_APP", valor.c_str(), 1);
        EXPECT_EQ(lp::app().has_value(), hay) << valor;
    }
    for (const auto& [valor, corre] : std::vector<std::pair<std::string, bool>>{
             {"1", true}, {"0", false}, {"true", false}, {"", false}}) {
        ::setenv("VION_RESOLVE_ABIERTO", valor.c_str(), 1);
        EXPECT_EQ(lp::abierto(), corre) << valor;
    }
    ::unsetenv("VION_RESOLVE_ABIERTO");
    // No Resolve runs on this machine; a stand-in of another run's checks lives two seconds.
    bool corre = true;
    for (int i = 0; i < 100 && corre; ++i) {
        corre = lp::abierto();
        if (corre) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(corre);
    for (const char* v : {"VION_RESOLVE_DIR", "VION_RESOLVE_SOPORTE", "VION_RESOLVE_APP"}) ::unsetenv(v);
}

TEST(LumaportLugar, AbrirAppLoDejaCorrerSolo) {
    // The stand-in Resolve is named "resolve" (the kernel's process name), writes its session and parent, waits
    // a moment and ends: it is found running meanwhile, and is neither in the engine's session nor its child.
    const fs::path dir = vion::fixtures::carpeta_temporal("lumaport.lugar.abrir");
    const fs::path app = dir / "resolve";
    // Read from /proc, not ps: a bare machine need not have procps. Renamed into place so it is never read half
    // written.
    vion::prueba::escribir(app,
                           "#!/bin/sh\nd=$(dirname \"$0\")\nset -- $(cat /proc/$$/stat)\n"
                           "echo \"$6 $4\" > \"$d/datos.tmp\" && mv \"$d/datos.tmp\" \"$d/datos.txt\"\nsleep 2\n");
    fs::permissions(app, fs::perms::owner_all);
    lp::abrir_app(app);
    bool visto = false;
    for (int i = 0; i < 100 && !fs::exists(dir / "datos.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 50 && !visto; ++i) {
        visto = lp::abierto();
        if (!visto) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(visto);
    std::istringstream datos(vion::prueba::leer(dir / "datos.txt"));
    long sid = 0, ppid = 0;
    datos >> sid >> ppid;
    EXPECT_GT(sid, 0);
    EXPECT_NE(sid, static_cast<long>(::getsid(0)));
    EXPECT_NE(ppid, static_cast<long>(::getpid()));
    EXPECT_THROW(lp::abrir_app(dir / "no_existe"), std::system_error);
    // The stand-in outlives this test by design: let it end, so that no later test finds a "resolve" running.
    for (int i = 0; i < 250 && lp::abierto(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace
