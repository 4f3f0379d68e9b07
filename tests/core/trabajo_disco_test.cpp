// Disk failures turned into the catalogue errors the application explains.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/herramientas.h"
#include "core/proyecto.h"
#include "core/trabajo.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

std::string proyecto(const std::string& etiqueta) {
    std::string dir = vion::fixtures::carpeta_temporal(etiqueta);
    std::ofstream(dir + "/proyecto.json") << R"({"contrato": 1, "nombre": "P", "camaras": []})";
    return dir;
}

fs::filesystem_error lleno(const std::string& ruta) {
    return fs::filesystem_error("write", ruta, std::error_code(ENOSPC, std::generic_category()));
}

struct Libre {
    explicit Libre(double bytes) {
        vion::trabajo::fijar_libre([bytes](const std::string&) { return bytes; });
    }
    ~Libre() { vion::trabajo::fijar_libre(nullptr); }
};

}  // namespace

TEST(TrabajoDisco, AFullDiskIsNamed) {
    std::string dir = proyecto("VionDisco.lleno");
    auto r = vion::trabajo::_a_mitad(lleno(dir + "/curvas.npz"), dir, Valor(), true, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->codigo, "sin_espacio");
    EXPECT_EQ(r->datos["del_proyecto"], Valor(true));
    EXPECT_TRUE(r->datos.contiene("disco"));
    EXPECT_TRUE(r->datos.contiene("libre_gb"));
    EXPECT_TRUE(r->datos.contiene("necesario_gb"));
    EXPECT_EQ(r->datos["mitad"], Valor(true));

    // A real write to a full device: another disk, not the project's.
    int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    errno = 0;
    ASSERT_LT(::write(fd, "x", 1), 0);
    int err = errno;
    ::close(fd);
    auto otro = vion::trabajo::_a_mitad(
        fs::filesystem_error("write", "/dev/full", std::error_code(err, std::generic_category())), dir);
    ASSERT_TRUE(otro);
    EXPECT_EQ(otro->datos["del_proyecto"], Valor(false));
    EXPECT_FALSE(otro->datos.contiene("mitad"));

    // No project and no file named: no disk data at all.
    auto nada = vion::trabajo::_a_mitad(std::system_error(ENOSPC, std::generic_category()), std::nullopt);
    ASSERT_TRUE(nada);
    EXPECT_EQ(nada->datos, Valor::mapa());
}

TEST(TrabajoDisco, TheCopyMarkerPointsAtTheItem) {
    using vion::proyecto::ErrorCopia;
    ErrorCopia tres({{"a", "/x/a", "[Errno 5] Input/output error"},
                     {"b", "/x/b", "[Errno 28] No space left on device"},
                     {"c", "/x/c", "[Errno 28] No space left on device"}});
    EXPECT_EQ(vion::trabajo::_lleno_en(tres), std::optional<std::string>("/x/b"));
    ErrorCopia otros({{"a", "/x/a", "[Errno 5] Input/output error"}});
    EXPECT_EQ(vion::trabajo::_lleno_en(otros), std::nullopt);
}

TEST(TrabajoDisco, AnAlmostFullProjectDiskIsTheCause) {
    std::string dir = proyecto("VionDisco.casi");
    std::runtime_error cualquiera("algo");
    {
        Libre l(52428800.0);
        EXPECT_FALSE(vion::trabajo::_a_mitad(cualquiera, dir));
    }
    {
        Libre l(52428799.0);
        auto r = vion::trabajo::_a_mitad(cualquiera, dir);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->codigo, "sin_espacio");
        EXPECT_EQ(r->datos["del_proyecto"], Valor(true));
    }
    EXPECT_FALSE(vion::trabajo::_a_mitad(vion::eventos::ErrorMotor("interno"), dir));
    EXPECT_FALSE(vion::trabajo::_a_mitad(vion::herramientas::SalidaPedida("", 0), dir));
}

TEST(TrabajoDisco, ACameraDiskThatWentAway) {
    std::string base = vion::fixtures::carpeta_temporal("VionDisco.camaras");
    fs::create_directories(base + "/A/interior");
    std::string dir = proyecto("VionDisco.camaras.p");
    Valor p = Valor::mapa({{"camaras", Valor::lista({Valor::mapa({{"nombre", "A"}, {"carpeta", base + "/A"}}),
                                                     Valor::mapa({{"nombre", "In"}, {"carpeta", base + "/A/interior"}}),
                                                     Valor::mapa({{"nombre", "B"}, {"carpeta", base + "/B"}})})}});
    auto leer = [&](const std::string& ruta) {
        return fs::filesystem_error("read", ruta, std::error_code(EIO, std::generic_category()));
    };
    Libre l(1e12);
    // A present camera's file: no disconnection even though B is gone.
    EXPECT_FALSE(vion::trabajo::_a_mitad(leer(base + "/A/x.mp4"), dir, p, true));
    // No file named: the first missing camera is the suspect; an internal disk has no volume name.
    auto r = vion::trabajo::_a_mitad(vion::herramientas::SalidaPedida("no encontrada", 1), dir, p, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->codigo, "disco_desconectado");
    EXPECT_EQ(r->datos, Valor::mapa({{"camara", "B"}, {"mitad", true}}));
    // A nested camera's own folder gone: its file belongs to it, the longer folder.
    fs::remove(base + "/A/interior");
    auto n = vion::trabajo::_a_mitad(leer(base + "/A/interior/c.mp4"), dir, p, true);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->datos["camara"], Valor("In"));
}

TEST(TrabajoDisco, VolumeNames) {
    Valor v = vion::trabajo::_volumen({"/media/u/X/a", "/media/u/Y/b", "/mnt/X/c"});
    EXPECT_EQ(v, Valor::mapa({{"volumen", "X"}, {"volumenes", Valor::lista({"X", "Y"})}}));
    EXPECT_EQ(vion::trabajo::_volumen({"/home/u/a", "/srv/b"}), Valor::mapa());
}

// A write of the atomic writers that failed, said as what it was: a quota that ran out is a full drive that names no
// free figure; an input/output error or a file-size limit names the file and the cause; a refusal, a path too long
// and a folder in the file's place keep their own errors; a record that cannot be read stays the record's damage.
TEST(TrabajoDisco, UnaEscrituraFallidaDiceSuCausa) {
    std::string dir = proyecto("VionDisco.escritura");
    const fs::path xml = fs::path(dir) / "timeline.xml";
    const fs::path tmp = fs::path(dir) / "timeline.xml.4242-7.tmp";
    auto escritura = [&](int e, const fs::path& ruta) {
        return vion::herramientas::FalloEscritura("no se pudo escribir", ruta, xml, std::error_code(e, std::generic_category()));
    };
    struct Caso {
        int e;
        fs::path ruta;
        std::optional<std::string> codigo;
        Valor datos;
    };
    Libre l(1e12);
    const Valor archivo = Valor::mapa({{"archivo", "timeline.xml"}});
    for (const Caso& c : std::vector<Caso>{
             {EIO, tmp, "escritura_fallida",
              Valor::mapa({{"archivo", "timeline.xml"}, {"error", "EIO"}, {"detalle", "Input/output error"}})},
             {EFBIG, tmp, "escritura_fallida",
              Valor::mapa({{"archivo", "timeline.xml"}, {"error", "EFBIG"}, {"detalle", "File too large"}})},
             {EDQUOT, tmp, "sin_espacio", Valor()},
             {EACCES, tmp, std::nullopt, Valor()},        // the command line's sin_permiso
             {ENAMETOOLONG, tmp, std::nullopt, Valor()},  // its ruta_larga
             {EISDIR, xml, "proyecto_danado", Valor()},   // a folder where timeline.xml goes
         }) {
        const auto r = vion::trabajo::_a_mitad(escritura(c.e, c.ruta), dir);
        ASSERT_EQ(r.has_value(), c.codigo.has_value()) << c.e;
        if (!r) continue;
        EXPECT_EQ(r->codigo, *c.codigo) << c.e;
        if (!c.datos.es_nulo()) {
            EXPECT_EQ(r->datos, c.datos) << c.e;
        }
    }
    // Over its quota: the drive named, no gigabytes that would contradict the message.
    const auto cuota = vion::trabajo::_a_mitad(escritura(EDQUOT, tmp), dir, Valor(), true);
    ASSERT_TRUE(cuota);
    EXPECT_EQ(cuota->datos["cuota"], Valor(true));
    EXPECT_EQ(cuota->datos["del_proyecto"], Valor(true));
    EXPECT_TRUE(cuota->datos.contiene("disco"));
    EXPECT_FALSE(cuota->datos.contiene("libre_gb") || cuota->datos.contiene("necesario_gb"));
    EXPECT_EQ(cuota->datos["mitad"], Valor(true));
    // A write outside the project is named whole; the same error read from a record is no write's.
    const auto fuera = vion::trabajo::_a_mitad(
        vion::herramientas::FalloEscritura("x", "/buzon/p.json.1-2.tmp", "/buzon/p.json",
                                           std::error_code(EIO, std::generic_category())),
        dir);
    ASSERT_TRUE(fuera);
    EXPECT_EQ(fuera->datos["archivo"], Valor("/buzon/p.json"));
    const auto leido = vion::trabajo::_a_mitad(
        fs::filesystem_error("leer", fs::path(dir) / "mesa.json", std::error_code(EFBIG, std::generic_category())), dir);
    ASSERT_TRUE(leido);
    EXPECT_EQ(leido->codigo, "proyecto_danado");
    EXPECT_FALSE(vion::trabajo::_a_mitad(fs::filesystem_error("leer", xml, std::error_code(EIO, std::generic_category())), dir));
}
