// The opener of the files the engine writes: a link where a project file or folder should be carries no write out
// of the project, existing target or dangling; the project folder itself and folders outside it may be links.
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/plataforma_prueba.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

// How the command reaches its project: by its own path; through a link that is the project folder (given as the
// link); under a linked folder (~/Videos -> /mnt/data). In the last two the paths written are the resolved ones,
// as the analysis and the plan step build them, while the command was given the link.
enum class Llegada { directa, enlace, bajo_enlace };
const std::vector<std::pair<const char*, Llegada>> LLEGADAS = {
    {"directa", Llegada::directa}, {"proyecto enlazado", Llegada::enlace}, {"bajo un enlace", Llegada::bajo_enlace}};

// The project of one test: `proyecto` (the spelling written to) with its "registros" folder, `dado` the spelling
// the command was given (the one a refusal names, so that the command's answer names the file inside it), and
// <t>/afuera, a place outside it holding a file the user cares about. The project is unset again at the end.
struct Escena {
    CarpetaTemporal t;
    fs::path proyecto, dado, afuera = t.ruta / "afuera", suyo = afuera / "suyo";
    explicit Escena(Llegada l = Llegada::directa) {
        switch (l) {
            case Llegada::directa:
                proyecto = dado = t.ruta / "proyecto";
                break;
            case Llegada::enlace:
                proyecto = t.ruta / "real";
                fs::create_directories(proyecto);
                dado = t.ruta / "proyecto";
                fs::create_symlink(proyecto, dado);
                break;
            case Llegada::bajo_enlace:
                fs::create_directories(t.ruta / "disco");
                fs::create_symlink(t.ruta / "disco", t.ruta / "videos");
                proyecto = t.ruta / "disco" / "proyecto";
                dado = t.ruta / "videos" / "proyecto";
                break;
        }
        fs::create_directories(proyecto / "registros");
        fs::create_directories(afuera);
        escribir(suyo, "del usuario\n");
        pl::poner_proyecto(dado);
    }
    ~Escena() { pl::poner_proyecto({}); }
    std::vector<std::string> en_afuera() const {
        std::vector<std::string> hay;
        for (const auto& x : fs::directory_iterator(afuera)) hay.push_back(x.path().filename().string());
        std::sort(hay.begin(), hay.end());
        return hay;
    }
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
    {"carpetas", [](const fs::path& p) { pl::crear_carpetas(p / "sub"); }},
};

}  // namespace

TEST(PlataformaEscritura, UnEnlaceComoArchivoONingunaCarpetaDelProyectoSeRehusaYNadaDeAfueraCambia) {
    for (const auto& [llegada, como] : LLEGADAS)
    for (const auto& [nombre, escritor] : ESCRITORES) {
        const auto& escribir_en = escritor;  // a variable of its own: clang 14 captures no structured binding
        for (const bool colgante : {false, true}) {
            SCOPED_TRACE(std::string(llegada) + " · " + nombre + (colgante ? " colgante" : " a un archivo"));
            Escena e(como);
            const fs::path destino = colgante ? e.afuera / "nuevo" : e.suyo;
            // The file itself a link.
            const fs::path archivo = e.proyecto / "likejournal.jsonl";
            fs::create_symlink(destino, archivo);
            EXPECT_EQ(refusado([&] { escribir_en(archivo); }), (e.dado / "likejournal.jsonl").string());
            // A folder of the project a link (to the outside folder, or to one that does not exist).
            fs::remove_all(e.proyecto / "registros");
            fs::create_symlink(colgante ? e.afuera / "no_hay" : e.afuera, e.proyecto / "registros");
            const std::string registros = (e.dado / "registros").string();
            EXPECT_EQ(refusado([&] { escribir_en(e.proyecto / "registros" / "suyo"); }), registros);
            EXPECT_EQ(refusado([&] { pl::crear_carpeta(e.proyecto / "registros"); }), registros);
            EXPECT_EQ(refusado([&] { pl::crear_carpeta(e.proyecto / "registros" / "sub"); }), registros);
            EXPECT_EQ(refusado([&] { pl::crear_carpetas(e.proyecto / "registros" / "sub" / "sub"); }), registros);
            // Deeper: a link below a real folder.
            fs::create_directories(e.proyecto / "miniaturas");
            fs::create_symlink(e.afuera, e.proyecto / "miniaturas" / "cuadros");
            EXPECT_EQ(refusado([&] { escribir_en(e.proyecto / "miniaturas" / "cuadros" / "x"); }),
                      (e.dado / "miniaturas" / "cuadros").string());

            EXPECT_EQ(contenido(e.suyo), "del usuario\n");
            EXPECT_EQ(e.en_afuera(), std::vector<std::string>{"suyo"}) << "nothing is created outside";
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
// planted where a copied file or folder goes, or as the source, is refused with nothing outside written or copied.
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
    // A source that is a link is not followed: the folder it names never comes into the project.
    fs::create_symlink(e.afuera, e.t.ruta / "guardada_enlazada");
    EXPECT_EQ(refusado([&] { pl::copiar_carpeta(e.t.ruta / "guardada_enlazada", vistas / "y"); }),
              (e.t.ruta / "guardada_enlazada").string());
    EXPECT_FALSE(fs::exists(vistas / "y" / "suyo"));
    EXPECT_EQ(contenido(e.suyo), "del usuario\n");
    std::vector<std::string> hay;
    for (const auto& x : fs::directory_iterator(e.afuera)) hay.push_back(x.path().filename().string());
    EXPECT_EQ(hay, std::vector<std::string>{"suyo"});
}

// What the writers do besides opening: make nested folders, list and empty a folder, remove a file, rename a
// temporary into place. A link as a folder on the way is refused however the project is reached, and nothing
// outside is listed, removed or moved; a folder swapped for a link after the temporary was written is met at the
// rename.
TEST(PlataformaEscritura, CarpetasQuitarYRenombrarNoPasanPorUnaCarpetaEnlazada) {
    for (const auto& [llegada, como] : LLEGADAS) {
        SCOPED_TRACE(llegada);
        Escena e(como);
        EXPECT_TRUE(pl::crear_carpetas(e.proyecto / "a" / "b" / "c"));
        EXPECT_TRUE(fs::is_directory(e.proyecto / "a" / "b" / "c"));
        EXPECT_FALSE(pl::crear_carpetas(e.proyecto / "a" / "b" / "c"));
        escribir(e.proyecto / "a" / "b" / "x", "1");
        EXPECT_TRUE(pl::quitar_archivo(e.proyecto / "a" / "b" / "x"));
        EXPECT_TRUE(pl::borrar_arbol(e.proyecto / "a"));
        EXPECT_FALSE(fs::exists(e.proyecto / "a"));

        const fs::path pasada = e.proyecto / "pasada_parcial";
        const std::string nombre = (e.dado / "pasada_parcial").string();
        fs::create_symlink(e.afuera, pasada);
        EXPECT_EQ(refusado([&] { pl::abrir_carpeta(pasada); }), nombre);
        EXPECT_EQ(refusado([&] { pl::quitar_archivo(pasada / "suyo"); }), nombre);
        EXPECT_FALSE(pl::borrar_arbol(pasada / "suyo"));
        escribir(e.proyecto / "registros" / "t.tmp", "nuevo");
        EXPECT_EQ(refusado([&] { pl::reemplazar(e.proyecto / "registros" / "t.tmp", pasada / "suyo"); }), nombre);

        // The temporary written, then its folder swapped for a link to the outside folder.
        fs::rename(e.proyecto / "registros", e.proyecto / "registros.antes");
        fs::create_symlink(e.afuera, e.proyecto / "registros");
        EXPECT_EQ(refusado([&] { pl::reemplazar(e.proyecto / "registros" / "suyo", e.proyecto / "ajustes.json"); }),
                  (e.dado / "registros").string());
        EXPECT_FALSE(fs::exists(e.proyecto / "ajustes.json"));

        EXPECT_EQ(contenido(e.suyo), "del usuario\n");
        EXPECT_EQ(e.en_afuera(), std::vector<std::string>{"suyo"});
    }
}

// A child handed the file opened here writes into that file, even once its name is a link to the user's file.
TEST(PlataformaEscritura, ElHijoEscribeEnElArchivoAbiertoYNoEnElEnlaceQueTomoSuNombre) {
    Escena e;
    const fs::path x = e.proyecto / "registros" / "x.parcial";
    const int fd = pl::abrir_escritura(x, O_RDWR | O_CREAT | O_TRUNC);
    fs::remove(x);
    fs::create_symlink(e.suyo, x);
    pl::Orden o;
    o.argumentos = {"/bin/sh", "-c", std::string("printf hecho > ") + pl::ARCHIVO_HEREDADO};
    o.archivo = fd;
    const auto r = pl::ejecutar(o);
    EXPECT_TRUE(r.ok()) << r.errores;
    char buf[16] = {};
    EXPECT_EQ(::pread(fd, buf, sizeof buf, 0), 5);
    EXPECT_EQ(std::string(buf), "hecho");
    ::close(fd);
    EXPECT_EQ(contenido(e.suyo), "del usuario\n");
}
