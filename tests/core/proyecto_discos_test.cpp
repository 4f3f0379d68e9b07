// Disk facts of a project: the space a job needs and the figures a full disk reports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/plataforma.h"
#include "core/proyecto.h"
#include "proyecto_util.h"

using namespace proyecto_prueba;
namespace py = vion::proyecto;

TEST(ProyectoDiscos, EspacioNecesario) {
    const fs::path d = carpeta("discos_necesario");
    const fs::path cam = d / "cam";
    fs::create_directories(cam);
    // Sparse files: the sizes count, not the blocks.
    for (const char* n : {"a.mp4", "b.mp4", "c.mp4"}) {
        std::ofstream(cam / n).close();
        fs::resize_file(cam / n, 45'000'000'000ull);
    }
    const fs::path dir = d / "p";
    Valor p = py::crear(dir, "P", {{"A", cam.string()}});
    ASSERT_EQ(p["videos_total"], Valor(3));
    struct stat st{};
    ASSERT_EQ(::stat((dir / "proyecto.json").c_str(), &st), 0);
    const double bloque = std::max(4096.0, static_cast<double>(st.st_blksize));
    const double base = 0.2 + bloque * (4 * 3 + 200) / vion::plataforma::GB;
    EXPECT_DOUBLE_EQ(py::espacio_necesario_gb(dir, p, false), base);
    EXPECT_DOUBLE_EQ(py::espacio_necesario_gb(dir, p), base + 3 * 0.75);
    // The analysis' duration where it has one; a viewer copy already made is not counted again.
    poner_json(dir / "footage_analysis.json",
               Valor::mapa({{(cam / "a.mp4").string(), Valor::mapa({{"metadata", Valor::mapa({{"duration_seconds", 1800}})}})}}));
    poner_json(dir / "medios.json",
               Valor::mapa({{"archivos", Valor::mapa({{(cam / "b.mp4").string(), Valor::mapa({{"proxy", "proxies/b.mp4"}})}})}}));
    EXPECT_DOUBLE_EQ(py::espacio_necesario_gb(dir, p), base + 0.5 * 0.75 + 0.75);
}

TEST(ProyectoDiscos, DatosDeUnDiscoLleno) {
    const fs::path dir = carpeta("discos_datos");
    const Valor e = py::datos_espacio(dir, 1.21);
    EXPECT_EQ(e.claves(), (std::vector<std::string>{"necesario_gb", "disco", "libre_gb", "del_proyecto"}));
    EXPECT_EQ(e["necesario_gb"], Valor(1.3));
    EXPECT_EQ(py::datos_espacio(dir, 1.2)["necesario_gb"], Valor(1.2));
    EXPECT_EQ(e["del_proyecto"], Valor(true));
    const double libre = static_cast<double>(vion::plataforma::espacio_libre_bytes(py::montaje(dir))) / vion::plataforma::GB;
    EXPECT_LE(e["libre_gb"].como_real(), libre);
    EXPECT_GT(e["libre_gb"].como_real(), libre - 0.2);
    // A path that does not exist yet lies on the disk of its nearest existing folder.
    EXPECT_EQ(py::montaje(dir / "no" / "hay"), py::montaje(dir));
    EXPECT_EQ(py::volumen(dir), std::nullopt);
    EXPECT_EQ(py::volumen("/media/ana/BODA/clips"), std::optional<std::string>("BODA"));
    EXPECT_EQ(py::volumen("/run/media/ana/SD 1/DCIM"), std::optional<std::string>("SD 1"));
    EXPECT_EQ(py::volumen("/mnt/usb"), std::optional<std::string>("usb"));
    EXPECT_EQ(py::volumen("/media/ana"), std::nullopt);
}
