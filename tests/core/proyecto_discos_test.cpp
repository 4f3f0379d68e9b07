// Disk facts of a project: the disk a path lies on, the space a job needs and the figures a full disk reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/plataforma.h"
#include "core/proyecto.h"
#include "mando/mando.h"
#include "proyecto_util.h"

using namespace proyecto_prueba;
namespace py = vion::proyecto;

namespace {

// A project folder on /dev/shm (a tmpfs of 4096-byte blocks, mounted there), removed at the end.
struct EnShm {
    fs::path dir;
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folders, and remove_all clears what a killed run with the same id may have left.
    explicit EnShm(const std::string& etiqueta) {
        vion::mando::conectar();
        dir = fs::path("/dev/shm") / ("vion-discos-" + etiqueta + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A record far smaller than a block, so the space it takes on the disk is one block of
        // 4096 bytes.
        escribir(dir / "proyecto.json", R"({"contrato": 1, "camaras": []})");
    }
    // Runs on a failed ASSERT too, since that only returns from the test body.
    ~EnShm() { fs::remove_all(dir); }
};

Valor video(double duracion) {
    return Valor::mapa({{"type", "video"}, {"metadata", Valor::mapa({{"duration_seconds", duracion}})}});
}

// Replaces the whole catalogue, so each call leaves just the entries it was given.
void catalogo(const fs::path& dir, const Valor& archivos) {
    poner_json(dir / "medios.json", Valor::mapa({{"version", 1}, {"archivos", archivos}}));
}

}  // namespace

TEST(ProyectoDiscos, VolumenNombraElDiscoPorElTextoDeLaRuta) {
    // Only the text counts, so none of these paths has to exist. A drive letter needs a separator
    // after the colon and comes out in upper case; a network path needs both server and share and
    // comes out with backslashes whichever way it was written. Under /media the user's folder
    // comes before the disk's name, so /media/ana names no disk, while /mnt/usb does.
    const std::vector<std::pair<std::string, std::optional<std::string>>> casos = {
        {"/Volumes/Untitled/DCIM/a.mp4", "Untitled"},
        {"/Volumes/", std::nullopt},
        {"/Users/ana/clips", std::nullopt},
        {R"(e:\clips)", "E:"},
        {"E:/clips", "E:"},
        {"E:", std::nullopt},
        {"E:clips", std::nullopt},
        {R"(\\?\E:\clips)", "E:"},
        {R"(\\?\unc\nas\fotos\x)", R"(\\nas\fotos)"},
        {R"(\\nas/fotos/x)", R"(\\nas\fotos)"},
        {R"(\\nas)", std::nullopt},
        {"/media/ana/BODA/clips", "BODA"},
        {"/run/media/ana/SD 1/DCIM", "SD 1"},
        {"/mnt/usb", "usb"},
        {"/media/ana", std::nullopt},
    };
    for (const auto& [ruta, esperado] : casos) EXPECT_EQ(py::volumen(ruta), esperado) << ruta;
}

TEST(ProyectoDiscos, ElDiscoDeUnaCarpetaQueNoExisteTodavia) {
    EnShm p("montaje");
    // Two missing levels, so the answer has to come from the nearest parent that exists, here the
    // project folder on /dev/shm.
    const fs::path falta = p.dir / "no" / "hay";
    EXPECT_EQ(py::montaje(falta), fs::path("/dev/shm"));
    EXPECT_EQ(py::nombre_disco(falta), "shm");
    // The root has no last component to use as a name, so it gets a fixed one.
    EXPECT_EQ(py::nombre_disco("/"), "Linux");
    EXPECT_EQ(py::datos_disco(falta, false)["disco"], Valor("shm"));
}

TEST(ProyectoDiscos, LaBaseCuentaUnBloquePorArchivoPequeno) {
    EnShm p("base");
    // The block size is read from the space proyecto.json takes on the disk, which is why the next
    // step can imitate a disk of large clusters just by making the record longer.
    EXPECT_EQ(py::bloque_disco(p.dir), 4096);
    // Works out as 0.2 GB plus 200 blocks of 4096 bytes: 200 * 4096 / 1073741824 is about 0.00076.
    EXPECT_NEAR(py::espacio_necesario_gb(p.dir, Valor::mapa(), false), 0.20076, 5e-6);
    // A disk of 512 KB clusters: the record takes one whole cluster.
    escribir(p.dir / "proyecto.json", std::string(524288, ' '));
    EXPECT_EQ(py::bloque_disco(p.dir), 524288);
    // With 100 videos the figure fits 600 blocks: 600 * 524288 / 1073741824 = 0.29296875, on top
    // of 0.2.
    EXPECT_DOUBLE_EQ(py::espacio_necesario_gb(p.dir, Valor::mapa({{"videos_total", 100}}), false), 0.49296875);
    // Without a record to measure, the block falls back to 4096 bytes.
    EXPECT_EQ(py::bloque_disco(p.dir / "no_hay"), 4096);
}

TEST(ProyectoDiscos, LasCopiasDelVisorQueFaltanHacer) {
    EnShm p("visor");
    // Passing false leaves the viewer's copies out, so subtracting this figure isolates what they
    // add.
    const double base = py::espacio_necesario_gb(p.dir, Valor::mapa(), false);
    auto extra = [&] { return py::espacio_necesario_gb(p.dir, Valor::mapa()) - base; };
    poner_json(p.dir / "footage_analysis.json", Valor::mapa({{"/x/a.mp4", video(7200)}}));
    // 7200 s at 0.75 GB per hour of video.
    EXPECT_NEAR(extra(), 1.5, 1e-12);
    // Any one of these marks in the catalogue means there is no copy left to make for that video,
    // a failed one included.
    for (const char* hecho : {"proxy", "directo", "fallo"}) {
        catalogo(p.dir, Valor::mapa({{"/x/a.mp4", Valor::mapa({{"clave", "k"}, {hecho, hecho == std::string("proxy")
                                                                                          ? Valor("proxies/a.mp4")
                                                                                          : Valor(true)}})}}));
        EXPECT_NEAR(extra(), 0.0, 1e-12) << hecho;
    }
    // The catalogue's duration comes first; one that is not a number leaves the base alone.
    catalogo(p.dir, Valor::mapa({{"/x/a.mp4", Valor::mapa({{"tec", Valor::mapa({{"dur", 3600}})}})}}));
    // 3600 s from the catalogue gives 0.75; the 7200 s still in the analysis would have given 1.5.
    EXPECT_NEAR(extra(), 0.75, 1e-12);
    catalogo(p.dir, Valor::mapa({{"/x/a.mp4", Valor::mapa({{"tec", Valor::mapa({{"dur", "una hora"}})}})}}));
    // Exact equality holds because the estimate then gives the very same base figure, with no
    // fallback to the analysis's 7200 s.
    EXPECT_EQ(extra(), 0.0);

    // Without a duration the file's size tells (a sparse file: its size, not its blocks); a gone file adds nothing.
    fs::remove(p.dir / "medios.json");
    const fs::path grande = p.dir / "cam" / "b.mp4";
    escribir(grande, "");
    fs::resize_file(grande, 4'500'000'000ull);
    poner_json(p.dir / "footage_analysis.json",
               Valor::mapa({{grande.string(), Valor::mapa({{"type", "video"}})}, {"/x/gone.mp4", video(0)}}));
    // 4.5e9 bytes count as 360 s at 12.5 MB per second, a tenth of an hour, hence 0.075 GB.
    EXPECT_NEAR(extra(), 0.075, 1e-12);
}

TEST(ProyectoDiscos, SinAnalisisLosVideosSonLosDeLasCamaras) {
    EnShm p("camaras");
    const fs::path cam = p.dir / "cam";
    for (const char* n : {"a.mp4", "b.mp4"}) {
        escribir(cam / n, "");
        // Each file counts as one hour by its size, so the two in cam need 1.5 GB; taking in c.mp4
        // from cam10 would make it 2.25.
        fs::resize_file(cam / n, 45'000'000'000ull);
    }
    // A camera folder that is a prefix of another's text does not take its videos.
    escribir(p.dir / "cam10" / "c.mp4", "");
    fs::resize_file(p.dir / "cam10" / "c.mp4", 45'000'000'000ull);
    // Only cam is registered as a camera, and no footage_analysis.json is written, so the videos
    // have to be found by looking in that folder.
    poner_json(p.dir / "proyecto.json", Valor::mapa({{"contrato", 1},
                                                     {"camaras", Valor::lista({Valor::mapa({{"nombre", "A"},
                                                                                            {"carpeta", cam.string()}})})}}));
    const Valor reg = py::leer(p.dir);
    EXPECT_NEAR(py::espacio_necesario_gb(p.dir, reg) - py::espacio_necesario_gb(p.dir, reg, false), 1.5, 1e-12);
}

TEST(ProyectoDiscos, RedondeosDelDiscoLlenoHaciaLadosOpuestos) {
    EnShm p("redondeo");
    // The replacement holds for the whole process until it is set back to nullptr, which the end
    // of this test does so that later tests see the real disk.
    py::prueba::fijar_espacio_libre([](const py::Ruta&) { return static_cast<std::uint64_t>(0.96 * 1073741824.0); });
    const Valor d = py::datos_disco(p.dir, false);
    EXPECT_EQ(d.claves(), (std::vector<std::string>{"disco", "libre_gb", "del_proyecto"}));
    // Free space is rounded down to a tenth, 0.96 to 0.9, so the message does not promise room
    // that is not there.
    EXPECT_EQ(d["libre_gb"], Valor(0.9));
    const Valor e = py::datos_espacio(p.dir, 1.01);
    EXPECT_EQ(e.claves(), (std::vector<std::string>{"necesario_gb", "disco", "libre_gb", "del_proyecto"}));
    // Needed space is rounded up, 1.01 to 1.1, so freeing the amount shown is enough.
    EXPECT_EQ(e["necesario_gb"], Valor(1.1));
    EXPECT_EQ(e["del_proyecto"], Valor(true));
    EXPECT_EQ(py::datos_espacio(p.dir, 0.49296875)["necesario_gb"], Valor(0.5));
    // A figure already at a whole tenth stays as it is; rounding up must not push 1.2 to 1.3
    // through floating-point error.
    EXPECT_EQ(py::datos_espacio(p.dir, 1.2)["necesario_gb"], Valor(1.2));
    py::prueba::fijar_espacio_libre(nullptr);
}
