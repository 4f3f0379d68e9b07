// Program and user names, the project's own entries, and cancelling a project.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "core/proyecto.h"
#include "mando/mando.h"
#include "proyecto_util.h"

using namespace proyecto_prueba;
namespace py = vion::proyecto;

namespace {

Valor camara(const std::string& nombre, const fs::path& carpeta) {
    return Valor::mapa({{"nombre", nombre}, {"carpeta", carpeta.string()}});
}

void registro(const fs::path& dir, const Valor& camaras, const Valor& previo) {
    poner_json(dir / "proyecto.json", Valor::mapa({{"contrato", 1}, {"nombre", "Boda"}, {"contenido_previo", previo},
                                                   {"camaras", camaras}, {"videos_total", 0}}));
}

std::vector<std::string> nombres(const fs::path& d) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(d)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(ProyectoNombres, DelProgramaYDelUsuario) {
    struct Caso {
        const char* nombre;
        bool programa;
        bool usuario;
    };
    const Caso casos[] = {
        {"edit_plan.json", true, false},
        {"edit_plan.json.tmp", true, false},
        {"edit_plan.json.4242-3.tmp", true, false},    // this build's writer temporaries
        {".edit_plan.json.4242-3.tmp", true, false},   // and the copier's
        {"edit_plan.tmp", false, false},               // the extension replaced is no program name
        {"mis_notas.txt", false, false},
        {"._edit_plan.json", false, false},
        {"proyecto.json.lock", true, false},
        {"ajustes.json.lock", true, false},            // a lock is the program's even beside a user file
        {"notas.lock", false, false},
        {"mesa.json.ilegible-1700000000", true, false},
        {"ajustes.json.ilegible-1700000000", false, true},
        {"ajustes.json.ilegible-ayer", false, false},
        {"ajustes.json", false, true},
        {"ajustes.json.tmp", false, false},
        {"respaldo", false, true},
        {"proxies", true, false},
        {"Proxies", false, false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(py::_del_programa(c.nombre), c.programa) << c.nombre;
        EXPECT_EQ(py::_del_usuario(c.nombre), c.usuario) << c.nombre;
    }
    EXPECT_EQ(py::_DEL_PROGRAMA.size(), 47u);
    EXPECT_EQ(py::_DEL_USUARIO.size(), 15u);
    for (const char* n : {"vista-12.jpg", "._hoja-1.jpg", "mosaico-\xd9\xa3.jpg"}) EXPECT_TRUE(py::es_vista_del_motor(n)) << n;
    for (const char* n : {"mosaico-.jpg", "vista-1.jpeg", "vista-1.jpg.tmp", "Vista-1.jpg", "x-vista-1.jpg"})
        EXPECT_FALSE(py::es_vista_del_motor(n)) << n;
}

TEST(ProyectoNombres, PropiosCuentaCompanerosYDejaLoPrevioYLasCamaras) {
    const fs::path dir = carpeta("propios");
    for (const char* n : {"edit_plan.json", "._edit_plan.json", "ajustes.json", "timeline.xml", "notas.txt",
                          "curvas.npz.tmp", "ajustes.json.ilegible-1700000000"})
        escribir(dir / n, "x");
    escribir(dir / "miniaturas" / "cam" / "c.mp4", "x");
    escribir(dir / "registros" / "a.log", "x");
    registro(dir, Valor::lista({camara("A", dir / "miniaturas" / "cam")}), Valor::lista({"timeline.xml"}));
    const Valor p = py::leer(dir);
    std::vector<std::string> vistos;
    for (const auto& r : py::_propios(dir, p)) vistos.push_back(r.filename().string());
    EXPECT_EQ(vistos, (std::vector<std::string>{"._edit_plan.json", "ajustes.json", "ajustes.json.ilegible-1700000000",
                                                "curvas.npz.tmp", "edit_plan.json", "proyecto.json", "registros"}));
}

TEST(ProyectoDescartar, CarpetaVaciaAntesSeBorraEntera) {
    const fs::path dir = carpeta("descartar_vacia") / "p";
    py::crear(dir, "P", {});
    escribir(dir / "registros" / "20260101-120000-analizar.log", "x");
    // A link under a program file's name is removed as a link: what it points at is never entered.
    fs::create_symlink("/", dir / "registros" / "20260101-120001-armar.log");
    escribir(dir / "edit_plan.json.99-1.tmp", "x");
    escribir(dir / "mesa.json", "x");
    const Valor r = py::descartar(dir);
    EXPECT_EQ(r["quedaron"], Valor::lista());
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(r.claves(), (std::vector<std::string>{"nombre", "camaras", "idioma", "escalar", "secuencia",
                                                    "transcribir", "discursos", "quedaron"}));
}

TEST(ProyectoDescartar, GuardaCamarasPrevioUsuarioYCompaneros) {
    const fs::path d = carpeta("descartar_camaras");
    const fs::path dir = d / "p";
    escribir(dir / "timeline.xml", "de antes");
    escribir(dir / "mio.txt", "de antes");
    escribir(dir / "proxies" / "C0001.MP4", "x");  // a camera folder that happens to have a program name
    registro(dir, Valor::lista({camara("A", dir / "proxies")}), Valor::lista({"mio.txt", "timeline.xml"}));
    for (const char* n : {"edit_plan.json", "._edit_plan.json", "ajustes.json", "ajustes.json.lock", "curvas.npz",
                          "frases_clave.json", "raro.bin"})
        escribir(dir / n, "x");
    escribir(dir / "miniaturas" / "hoja-1.mjpeg", "x");
    const Valor r = py::descartar(dir);
    EXPECT_EQ(r["quedaron"], Valor::lista({"._edit_plan.json", "ajustes.json", "frases_clave.json", "proxies", "raro.bin"}));
    EXPECT_EQ(nombres(dir), (std::vector<std::string>{"._edit_plan.json", "ajustes.json", "frases_clave.json", "mio.txt",
                                                      "proxies", "raro.bin", "timeline.xml"}));
    EXPECT_TRUE(fs::exists(dir / "proxies" / "C0001.MP4"));
    EXPECT_EQ(leer(dir / "timeline.xml"), "de antes");
    EXPECT_EQ(r["nombre"], Valor("Boda"));
    EXPECT_EQ(r["idioma"], Valor("es"));
    EXPECT_EQ(r["escalar"], Valor(true));
    EXPECT_EQ(r["secuencia"], Valor("auto"));
    EXPECT_EQ(r["camaras"][0]["nombre"], Valor("A"));
    // No record any more: a second cancel is the reader's error, and nothing is deleted.
    EXPECT_THROW(py::descartar(dir), vion::eventos::ErrorMotor);
}

// Inside the program's folders only what the program wrote goes: a file the user keeps there, or a folder of theirs,
// stays with the folder that holds it and is listed by its path; a folder left with nothing of the user's goes.
TEST(ProyectoDescartar, LosArchivosDelUsuarioDentroDeLasCarpetasDelPrograma) {
    vion::mando::conectar();  // the media catalogue's reader
    const fs::path dir = carpeta("descartar_dentro") / "p";
    py::crear(dir, "P", {});
    // Per program folder: what the program writes there, and a file of the user's (none in some).
    const std::vector<std::pair<std::string, std::vector<std::string>>> programa = {
        {"registros", {"20260101-120000-analizar.log", "20260101-120000-analizar.tiempos.json"}},
        {"proxies", {"0123456789abcdef.mp4", "0123456789abcdef.4242-7.parcial.mp4", "._0123456789abcdef.mp4"}},
        {"ondas", {"ondas-1.u8", "ondas-2.parcial.u8", "A1.json"}},  // A1.json: a loose waveform the catalogue names
        {"voicestand", {"C0001-0a1b2c3d.mp4"}},
        {"speech_audio", {"C0001-0a1b2c3d.wav"}},
        {"speech_thumbs", {"C0001-0a1b2c3d.jpg", "C0001-0a1b2c3d.99-1.parcial.jpg"}},
        {"reacciones_audio", {"C0001.wav"}},
        {"music_candidates", {"local_0123456789ab.m4a", ".local_9.4242-1.tmp.m4a"}},
        {"vista", {"vista-3.jpg"}},
        {".vista", {"mosaico-31.jpg"}},
        {"miniaturas", {"hoja-1.mjpeg", "hoja.json", "hoja.lock", "hoja.json.4242-2.tmp", "hoja.json.ilegible-1700000000",
                        ".completas", "0123456789abcdef-360.jpg"}},
        {"miniaturas/cuadros/0123456789abcdef-2500", {"tramo-0.mjpeg", ".t1-4242.mjpeg"}},
        {"curvas", {"a.npz"}},
    };
    for (const auto& [c, ns] : programa)
        for (const auto& n : ns) escribir(dir / c / n, "x");
    poner_json(dir / "medios.json",
               Valor::mapa({{"version", 1}, {"archivos", Valor::mapa({{"/c/a.mp4", Valor::mapa({{"onda", "ondas/A1.json"}})}})}}));
    const std::vector<std::string> suyos = {"proxies/Boda.prproj", "registros/mi_registro.txt",
                                            "miniaturas/cuadros/0123456789abcdef-2500/nota.txt", "vista/notas.txt",
                                            "music_candidates/Mi canción.m4a",
                                            "ondas/mias/ondas-1.u8"};  // a folder of the user's is not looked into
    for (const auto& s : suyos) escribir(dir / s, "del usuario");
    const Valor r = py::descartar(dir);
    for (const auto& [c, ns] : programa)
        for (const auto& n : ns) EXPECT_FALSE(fs::exists(fs::symlink_status(dir / c / n))) << c << "/" << n;
    for (const auto& s : suyos) EXPECT_EQ(leer(dir / s), "del usuario") << s;
    EXPECT_EQ(r["quedaron"],
              Valor::lista({"miniaturas/cuadros/0123456789abcdef-2500/nota.txt", "music_candidates/Mi canción.m4a",
                            "ondas/mias", "proxies/Boda.prproj", "registros/mi_registro.txt", "vista/notas.txt"}));
    // Emptied, the other program folders went.
    for (const char* c : {"voicestand", "speech_audio", "speech_thumbs", "reacciones_audio", ".vista", "curvas"})
        EXPECT_FALSE(fs::exists(dir / c)) << c;
}

TEST(ProyectoDescartar, EnlaceConNombreDelProgramaSeBorraComoEnlace) {
    const fs::path d = carpeta("descartar_enlace");
    const fs::path cam = d / "cam";
    escribir(cam / "C0001.MP4", "x");
    const fs::path dir = d / "p";
    py::crear(dir, "P", {{"A", cam.string()}});
    fs::create_directory_symlink(cam, dir / "proxies");
    escribir(dir / "ajustes.json", "x");
    const Valor r = py::descartar(dir);
    EXPECT_EQ(r["quedaron"], Valor::lista({"ajustes.json"}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "proxies")));
    EXPECT_TRUE(fs::exists(cam / "C0001.MP4"));
}

// Cancelling with the job lock held keeps that lock until everything else is gone, then releases it.
TEST(ProyectoDescartar, ConElBloqueoTomado) {
    const fs::path d = carpeta("descartar_bloqueo");
    const fs::path dir = d / "p";
    py::crear(dir, "P", {});
    escribir(dir / "edit_plan.json", "x");
    py::Bloqueo b(dir);
    b.tomar();
    const Valor r = py::descartar(dir, &b);
    EXPECT_EQ(r["quedaron"], Valor::lista());
    EXPECT_EQ(b.marca(), std::nullopt);
    EXPECT_FALSE(fs::exists(dir));
}

// The temporaries of writers killed mid-write go when a job starts: those of dead writers and hour-old ones, in
// the folder and in the program's folders; a live writer's, other names and the user's folders stay.
TEST(ProyectoTemporales, SeBarrenLosDeEscritoresMuertos) {
    const fs::path dir = carpeta("temporales");
    pid_t muerto = ::fork();
    if (muerto == 0) ::_exit(0);
    ::waitpid(muerto, nullptr, 0);
    const std::string m = std::to_string(muerto), yo = std::to_string(::getpid());
    const std::vector<std::string> se_van = {"proyecto.json." + m + "-0.tmp", ".mesa.json." + m + "-3.tmp",
                                             "registros/a.tiempos.json." + m + "-1.tmp",
                                             "miniaturas/cam/c.jpg." + m + "-7.tmp", "viejo.json." + yo + "-9.tmp"};
    const std::vector<std::string> quedan = {"mesa.json." + yo + "-1.tmp", "edit_plan.json.tmp", "notas.1-2.txt",
                                             "Cam/C0001.MP4." + m + "-0.tmp", "registros/a.log"};
    for (const auto& n : se_van) escribir(dir / n, "x");
    for (const auto& n : quedan) escribir(dir / n, "x");
    const auto hace_dos_horas = fs::file_time_type::clock::now() - std::chrono::hours(2);
    fs::last_write_time(dir / ("viejo.json." + yo + "-9.tmp"), hace_dos_horas);
    py::barrer_temporales(dir);
    for (const auto& n : se_van) EXPECT_FALSE(fs::exists(dir / n)) << n;
    for (const auto& n : quedan) EXPECT_TRUE(fs::exists(dir / n)) << n;
}
