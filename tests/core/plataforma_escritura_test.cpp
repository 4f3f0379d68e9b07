// The opener of the files the engine writes: a link where a project file or folder should be carries no write out
// of the project, existing target or dangling; the project folder itself and folders outside it may be links.
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/plataforma_prueba.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace pl = vion::plataforma;
using vion::prueba::CarpetaTemporal;

namespace {

void escribir(const fs::path& p, const std::string& datos) { std::ofstream(p, std::ios::binary) << datos; }

std::string contenido(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The project of one test: <t>/proyecto with its "registros" folder, and <t>/afuera, a place outside it holding
// a file the user cares about. The project is unset again at the end.
struct Escena {
    CarpetaTemporal t;
    fs::path proyecto = t.ruta / "proyecto", afuera = t.ruta / "afuera", suyo = afuera / "suyo";
    Escena() {
        fs::create_directories(proyecto / "registros");
        fs::create_directories(afuera);
        escribir(suyo, "del usuario\n");
        pl::poner_proyecto(proyecto);
    }
    ~Escena() { pl::poner_proyecto({}); }
};

// The link's name the refusal gives, or "" when nothing was refused.
std::string refusado(const std::function<void()>& f) {
    try {
        f();
    } catch (const pl::EnlaceEnProyecto& e) {
        EXPECT_TRUE(pl::registro_danado(e.code())) << "the refusal must read as the file's damage";
        return e.path1().string();
    }
    return "";
}

void abrir(const fs::path& p, int banderas) { ::close(pl::abrir_escritura(p, banderas)); }

// Every way the engine opens a project file for writing.
const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> ESCRITORES = {
    {"anexar", [](const fs::path& p) { abrir(p, O_WRONLY | O_APPEND | O_CREAT); }},
    {"truncar", [](const fs::path& p) { abrir(p, O_WRONLY | O_CREAT | O_TRUNC); }},
    {"exclusivo", [](const fs::path& p) { abrir(p, O_WRONLY | O_CREAT | O_EXCL); }},
    {"cerrojo", [](const fs::path& p) { pl::bloquear_archivo(p, false); }},
};

}  // namespace

TEST(PlataformaEscritura, UnEnlaceComoArchivoONingunaCarpetaDelProyectoSeRehusaYNadaDeAfueraCambia) {
    for (const auto& [nombre, escribir_en] : ESCRITORES) {
        for (const bool colgante : {false, true}) {
            SCOPED_TRACE(std::string(nombre) + (colgante ? " colgante" : " a un archivo"));
            Escena e;
            const fs::path destino = colgante ? e.afuera / "nuevo" : e.suyo;
            // The file itself a link.
            const fs::path archivo = e.proyecto / "likejournal.jsonl";
            fs::create_symlink(destino, archivo);
            EXPECT_EQ(refusado([&] { escribir_en(archivo); }), archivo.string());
            // A folder of the project a link (to the outside folder, or to one that does not exist).
            fs::remove_all(e.proyecto / "registros");
            fs::create_symlink(colgante ? e.afuera / "no_hay" : e.afuera, e.proyecto / "registros");
            EXPECT_EQ(refusado([&] { escribir_en(e.proyecto / "registros" / "suyo"); }),
                      (e.proyecto / "registros").string());
            EXPECT_EQ(refusado([&] { pl::crear_carpeta(e.proyecto / "registros"); }), (e.proyecto / "registros").string());
            EXPECT_EQ(refusado([&] { pl::crear_carpeta(e.proyecto / "registros" / "sub"); }),
                      (e.proyecto / "registros").string());
            // Deeper: a link below a real folder.
            fs::create_directories(e.proyecto / "miniaturas");
            fs::create_symlink(e.afuera, e.proyecto / "miniaturas" / "cuadros");
            EXPECT_EQ(refusado([&] { escribir_en(e.proyecto / "miniaturas" / "cuadros" / "x"); }),
                      (e.proyecto / "miniaturas" / "cuadros").string());

            EXPECT_EQ(contenido(e.suyo), "del usuario\n");
            std::vector<std::string> hay;
            for (const auto& x : fs::directory_iterator(e.afuera)) hay.push_back(x.path().filename().string());
            EXPECT_EQ(hay, std::vector<std::string>{"suyo"}) << "nothing is created outside";
        }
    }
}

TEST(PlataformaEscritura, ElProyectoMismoPuedeSerEnlaceYLoDeAfueraEsDeSuAjuste) {
    CarpetaTemporal t;
    fs::create_directories(t.ruta / "real" / "proxies");
    fs::create_directories(t.ruta / "disco" / "copias");
    fs::create_symlink(t.ruta / "real", t.ruta / "proyecto");
    // A folder a setting puts elsewhere, reached through a link of the user's own: not the project's business.
    fs::create_symlink(t.ruta / "disco" / "copias", t.ruta / "copias");
    pl::poner_proyecto(t.ruta / "proyecto");
    abrir(t.ruta / "proyecto" / "proxies" / "a.mp4", O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_TRUE(fs::is_regular_file(t.ruta / "real" / "proxies" / "a.mp4"));
    EXPECT_TRUE(pl::crear_carpeta(t.ruta / "proyecto" / "ondas"));
    EXPECT_FALSE(pl::crear_carpeta(t.ruta / "proyecto" / "ondas"));
    abrir(t.ruta / "copias" / "b.mp4", O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_TRUE(fs::is_regular_file(t.ruta / "disco" / "copias" / "b.mp4"));
    EXPECT_FALSE(pl::crear_carpeta(t.ruta / "copias"));
    // The file itself is still never a link, wherever it is.
    fs::create_symlink(t.ruta / "disco" / "suyo", t.ruta / "copias" / "c.mp4");
    EXPECT_THROW(abrir(t.ruta / "copias" / "c.mp4", O_WRONLY | O_CREAT), pl::EnlaceEnProyecto);
    EXPECT_FALSE(fs::exists(t.ruta / "disco" / "suyo"));
    pl::poner_proyecto({});
}

TEST(PlataformaEscritura, ElEscritorAtomicoRehusaLaCarpetaEnlazadaYReemplazaElEnlaceDelArchivo) {
    Escena e;
    // The rename puts the record in the link's place: what it pointed at keeps its bytes.
    fs::create_symlink(e.suyo, e.proyecto / "ajustes.json");
    vion::herramientas::escribir_texto(e.proyecto / "ajustes.json", "{}\n");
    EXPECT_FALSE(fs::is_symlink(e.proyecto / "ajustes.json"));
    EXPECT_EQ(contenido(e.suyo), "del usuario\n");
    // A linked folder is refused before any temporary is made there.
    fs::create_directories(e.proyecto / "miniaturas");
    fs::remove_all(e.proyecto / "miniaturas");
    fs::create_symlink(e.afuera, e.proyecto / "miniaturas");
    EXPECT_EQ(refusado([&] { vion::herramientas::escribir_texto(e.proyecto / "miniaturas" / "hoja.json", "{}\n"); }),
              (e.proyecto / "miniaturas").string());
    EXPECT_EQ(std::distance(fs::directory_iterator(e.afuera), fs::directory_iterator()), 1);
}

// A kept view folder copied into the project: nested files arrive, one of the same name is replaced, and a link
// planted where a copied file or folder goes is refused with nothing outside written.
TEST(PlataformaEscritura, CopiarCarpetaEscribeCadaArchivoSinSeguirEnlaces) {
    Escena e;
    const fs::path origen = e.t.ruta / "guardada";
    fs::create_directories(origen / "sub");
    escribir(origen / "a.u8", "uno");
    escribir(origen / "sub" / "b.u8", "dos");
    fs::create_symlink(e.suyo, origen / "ajeno");
    const fs::path vistas = e.proyecto / "vistas";
    fs::create_directories(vistas / "v");
    escribir(vistas / "v" / "a.u8", "viejo");
    pl::copiar_carpeta(origen, vistas / "v");
    EXPECT_EQ(contenido(vistas / "v" / "a.u8"), "uno");
    EXPECT_EQ(contenido(vistas / "v" / "sub" / "b.u8"), "dos");
    EXPECT_FALSE(fs::exists(fs::symlink_status(vistas / "v" / "ajeno"))) << "a link in the source is not copied";

    fs::create_directories(vistas / "w");
    fs::create_symlink(e.suyo, vistas / "w" / "a.u8");
    EXPECT_EQ(refusado([&] { pl::copiar_carpeta(origen, vistas / "w"); }), (vistas / "w" / "a.u8").string());
    fs::create_directories(vistas / "x");
    fs::create_symlink(e.afuera, vistas / "x" / "sub");
    escribir(origen / "a.u8", "uno");
    EXPECT_EQ(refusado([&] { pl::copiar_carpeta(origen, vistas / "x"); }), (vistas / "x" / "sub").string());
    EXPECT_EQ(contenido(e.suyo), "del usuario\n");
    std::vector<std::string> hay;
    for (const auto& x : fs::directory_iterator(e.afuera)) hay.push_back(x.path().filename().string());
    EXPECT_EQ(hay, std::vector<std::string>{"suyo"});
}
