// The project record: creating, reading with its checks, the updates, missing folders.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "core/proyecto.h"
#include "proyecto_util.h"

using namespace proyecto_prueba;
namespace py = vion::proyecto;
using vion::eventos::ErrorMotor;

namespace {

// Turns the outcome of py::leer into text that one EXPECT_EQ can compare: the error's codigo, or
// "ok" when nothing is thrown. Another exception type is not caught here and fails the calling
// test. Note that a bare leer in this file is the helper that reads a file's bytes, not the
// project reader.
std::string codigo_de_leer(const fs::path& dir) {
    try {
        py::leer(dir);
    } catch (const ErrorMotor& e) {
        return e.codigo;
    }
    return "ok";
}

// Already holds nombre and videos_total, the two keys py::leer fills in when a record lacks them.
Valor registro_minimo() {
    return Valor::mapa({{"contrato", 1}, {"nombre", "P"}, {"camaras", Valor::lista()}, {"videos_total", 0}});
}

}  // namespace

TEST(ProyectoRegistro, CrearEscribeLasClavesEnSuOrdenYCuentaVideos) {
    const fs::path d = carpeta("crear");
    const fs::path cam = d / "camA";
    // These three files give the count of 2 checked below: an upper-case extension and a file in a
    // subfolder both count, nota.txt does not.
    escribir(cam / "a.MP4", "x");
    escribir(cam / "sub" / "b.mov", "x");
    escribir(cam / "nota.txt", "x");
    // Neither of the two levels exists yet, which makes crear build the parents too and leaves
    // contenido_previo empty.
    const fs::path dir = d / "nuevo" / "proyecto";
    py::OpcionesCrear op;
    op.audio = (d / "audio").string();
    op.audio_archivos = {(d / "audio" / "1.wav").string()};
    op.previa = 1;
    op.escalar = false;
    op.solo = py::ListaSolo{{(d / "vacia").string(), {}}};
    // The second "A" has to be renamed to stay distinct and becomes "A 2". The folders of B and C
    // are never made on disk, and crear accepts them all the same.
    const Valor p = py::crear(dir, "Boda", {{"A", cam.string()}, {"A", cam.string()}, {"B", (d / "no_hay").string()},
                                            {"C", (d / "vacia").string()}}, op);
    // Key order is part of the check, since claves() is compared as a sequence. audio and
    // audio_archivos are here because op sets them; a record created without audio has no audio
    // key.
    const std::vector<std::string> claves = {"contrato", "nombre", "contenido_previo", "camaras", "dias", "idioma",
                                             "secuencia", "escalar", "editor", "transcribir", "discursos", "precision",
                                             "previa", "foco_personas", "audio_camara", "creado", "audio",
                                             "audio_archivos", "tiempos", "videos_total"};
    const Valor enDisco = json(dir / "proyecto.json");
    EXPECT_EQ(enDisco.claves(), claves);
    EXPECT_EQ(enDisco, p);
    EXPECT_EQ(p["contenido_previo"], Valor::lista());
    EXPECT_EQ(p["previa"], Valor(true));
    // The option was given as 1, so the stored type is checked too: the record must hold a
    // boolean.
    EXPECT_TRUE(p["previa"].es_bool());
    EXPECT_EQ(p["escalar"], Valor(false));
    EXPECT_EQ(p["camaras"][1]["nombre"], Valor("A 2"));
    EXPECT_FALSE(p["camaras"][3].contiene("archivos"));  // an empty loose-file list leaves the camera whole
    EXPECT_EQ(p["videos_total"], Valor(2));             // the same folder twice counts its files once; a missing one 0
    EXPECT_EQ(p["tiempos"], Valor::mapa());
    // The record file is indented by 2 and keeps non-ASCII as it is.
    EXPECT_NE(leer(dir / "proyecto.json").find("\n  \"contrato\": 1"), std::string::npos);
}

TEST(ProyectoRegistro, ContenidoPrevioYCrearDeNuevo) {
    const fs::path dir = carpeta("previo");
    escribir(dir / "B" / "x", "");
    escribir(dir / "a.txt", "");
    escribir(dir / ".hidden", "");
    py::crear(dir, "P", {});
    // Hidden files and folders are listed as well, in byte order: "." sorts before "B", and upper
    // case before "a".
    EXPECT_EQ(json(dir / "proyecto.json")["contenido_previo"], Valor::lista({".hidden", "B", "a.txt"}));

    // Fills the record with audio, trabajo and tiempos, so that the next crear has something to
    // drop.
    py::OpcionesCrear op;
    op.audio = "/tmp/audio";
    py::crear(dir, "P", {}, op);
    py::marcar_trabajo(dir, "analizar", "ok");
    py::registrar_tiempo(dir, "analizar", 3.0);
    const Valor p = py::crear(dir, "Otra", {});
    // The list survives from the first creation. Listing the folder again here could pick up what
    // the project itself wrote, such as proyecto.json.
    EXPECT_EQ(p["contenido_previo"], Valor::lista({".hidden", "B", "a.txt"}));
    EXPECT_FALSE(p.contiene("trabajo"));
    EXPECT_FALSE(p.contiene("audio"));
    EXPECT_EQ(p["tiempos"], Valor::mapa());

    // Over a damaged record nothing changes.
    escribir(dir / "proyecto.json", "{roto");
    try {
        py::crear(dir, "P", {});
        FAIL();
    } catch (const ErrorMotor& e) {
        EXPECT_EQ(e.codigo, "proyecto_danado");
    }
    EXPECT_EQ(leer(dir / "proyecto.json"), "{roto");
}

// A folder holding the user's own files under names the project writes whole (last year's timeline.xml, a
// mesa.json) is refused before anything is written, naming them: the build would replace them. A lock, or a
// camera's footage under such a name, is no file of that kind; moved out, the folder takes the project.
TEST(ProyectoRegistro, CrearNoTomaUnaCarpetaConArchivosDelUsuarioQueElProyectoReemplazaria) {
    const fs::path dir = carpeta("ajenos");
    escribir(dir / "timeline.xml", "<xmeml>el corte del año pasado</xmeml>");
    escribir(dir / "mesa.json", "{\"mio\": true}");
    escribir(dir / "notas.txt", "x");
    escribir(dir / ".vion.lock", "");
    escribir(dir / "proxies" / "A001.MP4", "x");
    fs::create_directories(dir / "fuera");
    // A symbolic link under one of the project's names counts as the user's, even when it points
    // to a folder; the real folder proxies does not.
    fs::create_directory_symlink(dir / "fuera", dir / "registros");
    try {
        py::crear(dir, "P", {{"A", (dir / "proxies").string()}});
        FAIL();
    } catch (const ErrorMotor& e) {
        EXPECT_EQ(e.codigo, "carpeta_con_archivos");
        // Sorted by name, not in the order written above. notas.txt is absent because its name is
        // not one the project writes.
        EXPECT_EQ(e.datos["archivos"], Valor::lista({"mesa.json", "registros", "timeline.xml"}));
        EXPECT_EQ(e.datos["nombres"], Valor("mesa.json, registros, timeline.xml"));
        // Builds the message from the same code and data, to prove that the names reach the text
        // the user reads.
        const Valor m = vion::eventos::_mensaje(e.codigo, e.datos);
        EXPECT_NE(m["en"].como_texto().find("(mesa.json, registros, timeline.xml)"), std::string::npos)
            << m["en"].como_texto();
    }
    EXPECT_FALSE(fs::exists(dir / "proyecto.json"));
    EXPECT_EQ(leer(dir / "timeline.xml"), "<xmeml>el corte del año pasado</xmeml>");
    EXPECT_EQ(leer(dir / "mesa.json"), "{\"mio\": true}");

    // rename moves the link itself and not the folder it points to, which is why registros can go
    // inside fuera.
    for (const char* n : {"timeline.xml", "mesa.json", "registros"}) fs::rename(dir / n, dir / "fuera" / n);
    const Valor p = py::crear(dir, "P", {{"A", (dir / "proxies").string()}});
    EXPECT_EQ(p["contenido_previo"], Valor::lista({".vion.lock", "fuera", "notas.txt", "proxies"}));
}

TEST(ProyectoRegistro, CrearRechazaArgumentosAntesDeTocarElDisco) {
    const fs::path d = carpeta("rechazos");
    struct Caso {
        py::OpcionesCrear op;
        std::string texto;
    };
    std::vector<Caso> casos(3);
    casos[0].op.precision = "ultra";
    casos[0].texto = "precision: ultra";
    // Only /c/cam is a camera in the call below, so the message names the other two, sorted
    // although /z/otra comes first here. The quoting follows Python's repr: single quotes, or
    // double ones when the text holds an apostrophe.
    casos[1].op.solo = py::ListaSolo{{"/z/otra", {"/z/otra/1.mp4"}}, {"/a/it's", {"x"}}, {"/c/cam", {"y"}}};
    casos[1].texto = "--solo de carpetas que no son cámaras: [\"/a/it's\", '/z/otra']";
    casos[2].op.audio = "";
    casos[2].op.audio_archivos = {"/a/1.wav"};
    casos[2].texto = "--audio-archivos sin --audio";
    for (const auto& c : casos) {
        // The same path serves every case, which works only while each refusal leaves it
        // uncreated, as the check at the end of the loop confirms.
        const fs::path dir = d / "p";
        try {
            py::crear(dir, "P", {{"C", "/c/cam"}}, c.op);
            // Unlike FAIL, this does not return from the test, and the remaining cases still run.
            ADD_FAILURE() << c.texto;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.texto);
        }
        EXPECT_FALSE(fs::exists(dir));
    }
    // An empty audio text with no loose files writes no `audio`.
    py::OpcionesCrear op;
    op.audio = "";
    EXPECT_FALSE(py::crear(d / "p", "P", {}, op).contiene("audio"));
}

TEST(ProyectoRegistro, LeerCompruebaElRegistro) {
    const fs::path d = carpeta("leer");
    struct Caso {
        std::string texto;
        std::string codigo;
    };
    // The contract must be an integer: 2 is newer than this build knows, while "1", true and 1.5
    // are damage. Zero, a negative number or no contract at all passes. camaras is required, and
    // each camera must be a map with a text nombre. An invalid UTF-8 byte damages the record even
    // in a key nobody asks for.
    const std::vector<Caso> casos = {
        {R"({"contrato": 2, "camaras": []})", "proyecto_nuevo"},
        {R"({"contrato": "1", "camaras": []})", "proyecto_danado"},
        {R"({"contrato": true, "camaras": []})", "proyecto_danado"},
        {R"({"contrato": 1.5, "camaras": []})", "proyecto_danado"},
        {R"({"contrato": 0, "camaras": []})", "ok"},
        {R"({"contrato": -3, "camaras": []})", "ok"},
        {R"({"camaras": []})", "ok"},
        {R"([1, 2])", "proyecto_danado"},
        {R"({"contrato": 1})", "proyecto_danado"},
        {R"({"camaras": [{"carpeta": "/x"}]})", "proyecto_danado"},
        {R"({"camaras": [{"carpeta": "/x", "nombre": 3}]})", "proyecto_danado"},
        {R"({"camaras": ["/x"]})", "proyecto_danado"},
        {"{\"camaras\": [], \"n\": \"\xff\"}", "proyecto_danado"},
        {"no es json", "proyecto_danado"},
    };
    for (const auto& c : casos) {
        escribir(d / "proyecto.json", c.texto);
        EXPECT_EQ(codigo_de_leer(d), c.codigo) << c.texto;
    }
    // A folder without a record and a record that cannot be read as a file get different codes; a
    // folder that is itself gone gets a third, proyecto_movido.
    fs::remove(d / "proyecto.json");
    EXPECT_EQ(codigo_de_leer(d), "proyecto_inexistente");
    fs::create_directory(d / "proyecto.json");
    EXPECT_EQ(codigo_de_leer(d), "proyecto_danado");
}

TEST(ProyectoRegistro, SinNombreLeeElDeLaCarpetaYAnotarLoGuarda) {
    const fs::path dir = carpeta("sin_nombre") / "Boda";
    escribir(dir / "cam" / "1.mp4", "");
    // Leaves out nombre and videos_total on purpose: leer must supply "Boda" from the folder and 1
    // from the single, empty video file.
    const std::string texto = R"({"contrato": 1, "camaras": [{"nombre": "A", "carpeta": ")" + (dir / "cam").string() + R"("}]})";
    escribir(dir / "proyecto.json", texto);
    const Valor p = py::leer(dir);
    EXPECT_EQ(p["nombre"], Valor("Boda"));
    EXPECT_EQ(p["videos_total"], Valor(1));
    // Reading fills the gaps in memory only; the file keeps its exact bytes until something is
    // noted.
    EXPECT_EQ(leer(dir / "proyecto.json"), texto);
    py::anotar(dir, Valor::mapa({{"armado_ok", true}, {"contrato", 1}}));
    const Valor q = json(dir / "proyecto.json");
    // contrato keeps its place when noted again, the values supplied by the reader come after the
    // stored keys, and the new key goes last.
    EXPECT_EQ(q.claves(), (std::vector<std::string>{"contrato", "camaras", "nombre", "videos_total", "armado_ok"}));
    // Forgetting a key that is not there is no error.
    py::olvidar(dir, "no_esta");
    py::olvidar(dir, "armado_ok");
    EXPECT_FALSE(json(dir / "proyecto.json").contiene("armado_ok"));
}

TEST(ProyectoRegistro, TrabajoYTiempos) {
    const fs::path dir = carpeta("trabajo");
    poner_json(dir / "proyecto.json", registro_minimo());
    // The fraction is stored with four decimals, 0.123456 as 0.1235, and the map's codigo brings
    // in the error key.
    py::marcar_trabajo(dir, "analizar", "corriendo", 0.123456, Valor::mapa({{"codigo", "x"}}), true);
    Valor t = json(dir / "proyecto.json")["trabajo"];
    EXPECT_EQ(t.claves(), (std::vector<std::string>{"comando", "estado", "pid", "inicio", "desde", "global", "error", "rapido",
                                        "inicio_ticks", "arranque"}));
    EXPECT_EQ(t["pid"], Valor(static_cast<std::int64_t>(::getpid())));
    EXPECT_TRUE(t["inicio"].es_entero());
    EXPECT_EQ(t["global"], Valor(0.1235));
    EXPECT_EQ(t["desde"].como_texto().size(), 19u);
    // The record names this very process; the same number with another start or boot is another process.
    EXPECT_TRUE(py::trabajo_vivo(t, true));
    for (const char* clave : {"inicio_ticks", "arranque"}) {
        // Each round starts from a fresh copy of t, which leaves exactly one key different from
        // the live record.
        Valor otro = t.profunda();
        otro[clave] = otro[clave].es_entero() ? Valor(otro[clave].como_entero() + 1) : Valor("otro");
        EXPECT_FALSE(py::trabajo_vivo(otro, true)) << clave;
        EXPECT_FALSE(py::trabajo_vivo(otro)) << clave;
    }

    // Puts a key after trabajo. If marking again removed and re-added trabajo, despues would no
    // longer be last.
    py::anotar(dir, Valor::mapa({{"despues", 1}}));
    py::marcar_trabajo(dir, "armar", "ok", 0.0, Valor::mapa(), false);
    const Valor p = json(dir / "proyecto.json");
    t = p["trabajo"];
    // The new mark replaces the old one whole: 0.0, an empty map and false write no global, error
    // or rapido, and the earlier ones do not linger.
    EXPECT_EQ(t.claves(), (std::vector<std::string>{"comando", "estado", "pid", "inicio", "desde", "inicio_ticks", "arranque"}));
    EXPECT_EQ(p.claves().back(), "despues");  // an existing `trabajo` keeps its place

    // Times add up per command and are stored with one decimal: 10.04 is kept as 10.0, then 10.0 +
    // 5.06 = 15.06 is kept as 15.1.
    py::registrar_tiempo(dir, "analizar", 10.04);
    EXPECT_EQ(json(dir / "proyecto.json")["tiempos"]["analizar"], Valor(10.0));
    py::registrar_tiempo(dir, "analizar", 5.06);
    EXPECT_EQ(json(dir / "proyecto.json")["tiempos"]["analizar"], Valor(15.1));

    const fs::path vacia = carpeta("trabajo_vacia");
    // Without a record, timing is skipped silently, while marking a job throws. Neither may leave
    // a file behind.
    py::registrar_tiempo(vacia, "analizar", 1.0);
    EXPECT_TRUE(fs::is_empty(vacia));
    try {
        py::marcar_trabajo(vacia, "analizar", "ok");
        FAIL();
    } catch (const ErrorMotor& e) {
        EXPECT_EQ(e.codigo, "proyecto_inexistente");
    }
    EXPECT_TRUE(fs::is_empty(vacia));  // no stray lock file in a folder that is no project
}

TEST(ProyectoRegistro, FaltantesYCarpetaMovida) {
    const fs::path d = carpeta("faltantes");
    fs::create_directories(d / "a");
    Valor p = Valor::mapa({{"camaras", Valor::lista({Valor::mapa({{"nombre", "A"}, {"carpeta", (d / "a").string()}}),
                                                     Valor::mapa({{"nombre", "B"}, {"carpeta", (d / "b/").string()}})})}});
    // The missing folder comes back as the record spells it, trailing slash included.
    EXPECT_EQ(py::faltantes(p), std::vector<std::string>{(d / "b/").string()});
    EXPECT_EQ(codigo_de_leer(d / "no_esta"), "proyecto_movido");
}

// A project on a removable disk: while mounted it reads; unmounted (mount folder left, or removed as udisks does)
// it is the disk that is missing.
TEST(ProyectoRegistro, SinCarpetaEnUnDiscoDesmontado) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    // The process id keeps test runs going on at the same time from sharing a mount point.
    const fs::path punto = "/mnt/vion-prueba-" + std::to_string(::getpid());
    fs::create_directories(punto);
    if (::mount("tmpfs", punto.c_str(), "tmpfs", 0, "size=1m") != 0) {
        fs::remove(punto);
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    const fs::path dir = punto / "Boda";
    py::crear(dir, "Boda", {});
    EXPECT_EQ(codigo_de_leer(dir), "ok");
    // Neither x nor y exists; the mount is still found from the part of the path that does.
    EXPECT_EQ(py::montaje(dir / "x" / "y"), punto);
    EXPECT_EQ(py::volumen(dir), std::optional<std::string>(punto.filename().string()));
    EXPECT_EQ(py::datos_disco(dir, true)["disco"], Valor(punto.filename().string()));
    // Must succeed before going on: the checks below mean nothing while the disk is still mounted.
    ASSERT_EQ(::umount(punto.c_str()), 0);
    EXPECT_EQ(codigo_de_leer(dir), "disco_proyecto");
    fs::remove(punto);
    EXPECT_EQ(codigo_de_leer(dir), "disco_proyecto");
    // With the mount folder gone, the path belongs to whichever mount holds /mnt.
    EXPECT_EQ(py::montaje(dir), py::montaje("/mnt"));
    EXPECT_EQ(py::datos_disco("/", false)["disco"], Valor("Linux"));
}
