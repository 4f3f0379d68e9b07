// What a packager meets: the notices name what the installed programs link and load and what the page carries;
// the build's check of Node.js and npm refuses the versions the front end's locked tools do not run on, and setup
// installs the distribution's npm; the programs tell their version; the installed engine has the data it reads; a
// staged install leaves the live prefix alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "core/json.h"
#include "core/plataforma.h"
#include "core/version.h"
#include "fixtures/fixtures.h"
#include "plan/proyecto_cutlist.h"

namespace {

namespace fs = std::filesystem;
namespace hm = vion::herramientas;
namespace pl = vion::plataforma;

// A text with every run of blanks and line breaks as one space, so that a licence matches however it is wrapped.
std::string plano(const std::string& t) {
    std::string r;
    for (char c : t) {
        const bool blanco = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (blanco) {
            if (!r.empty() && r.back() != ' ') r.push_back(' ');
        } else {
            r.push_back(c);
        }
    }
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

// Whether `nombre` is in `texto` as a whole name (not the start of a longer one: "libc" is not in "libcurl").
bool nombrado(const std::string& texto, const std::string& nombre) {
    auto de_nombre = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+'; };
    for (std::size_t i = texto.find(nombre); i != std::string::npos; i = texto.find(nombre, i + 1)) {
        const std::size_t fin = i + nombre.size();
        const bool antes = i == 0 || !de_nombre(texto[i - 1]);
        const bool despues = fin == texto.size() || !(de_nombre(texto[fin]) || (texto[fin] == '.' && fin + 1 < texto.size() &&
                                                                                  de_nombre(texto[fin + 1])));
        if (antes && despues) return true;
    }
    return false;
}

// The name of a shared library as the notices give it: "libgstreamer-1.0" of /usr/lib/.../libgstreamer-1.0.so.0.
std::string de_biblioteca(const std::string& archivo) {
    const std::string base = fs::path(archivo).filename().string();
    return base.substr(0, base.find(".so"));
}

// The part of the notices that covers a program: its own list (up to the next list's heading) and the system's
// runtime that both link.
std::string partes(const std::string& avisos, std::initializer_list<const char*> titulos) {
    std::string r;
    for (const char* t : titulos) {
        const std::size_t a = avisos.find(t);
        if (a == std::string::npos) {
            ADD_FAILURE() << "the notices have no list \"" << t << "\"";
            continue;
        }
        r += avisos.substr(a, avisos.find("\n\n", avisos.find("\n- ", a)) - a) + "\n";
    }
    return r;
}

// The libraries the engine's processes load while it analyses a small project (a clip and a photo), as the dynamic
// loader reports them: those linked, what they pull in, and what the engine opens on first use.
std::set<std::string> cargadas_por_el_motor(const fs::path& d) {
    const fs::path motor = fs::path(VION_BUILD_DIR) / "motor/bin/vion";
    const fs::path camara = d / "camara";
    fs::create_directories(camara);
    fs::copy_file(vion::fixtures::hacer("avisos_clip.mp4", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                            "testsrc2=size=320x240:rate=25:duration=2", "-c:v",
                                                            "libx264", "-threads", "1", "-bitexact", "{salida}"}),
                  camara / "A001.mp4");
    fs::copy_file(vion::fixtures::ruta("foto.jpg"), camara / "foto.jpg");
    const fs::path proyecto = d / "proyecto", registro = d / "ld";
    fs::create_directories(registro);
    const auto crear = pl::ejecutar({motor.string(), "crear", "--proyecto", proyecto.string(), "--nombre", "Avisos",
                                     "--camara", "A=" + camara.string(), "--idioma", "en"},
                                    60.0);
    EXPECT_TRUE(crear.ok()) << crear.salida << crear.errores;
    pl::Orden o;
    o.argumentos = {motor.string(), "analizar", "--proyecto", proyecto.string()};
    o.limite_s = 240;
    o.entorno = {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", (registro / "ld").string()},
                 {"XDG_DATA_HOME", (d / "datos").string()}};
    const auto analizar = pl::ejecutar(o);
    EXPECT_TRUE(analizar.ok()) << analizar.salida << analizar.errores;
    std::set<std::string> r;
    for (const auto& e : fs::directory_iterator(registro)) {
        const std::string t = pl::leer_bytes(e.path());
        // The engine's own processes; the programs it runs (ffprobe, systemd-inhibit) are their packages'.
        if (t.find("initialize program: " + motor.string() + "\n") == std::string::npos) continue;
        for (std::size_t i = t.find("file="); i != std::string::npos; i = t.find("file=", i + 1)) {
            const std::size_t fin = t.find_first_of(" \t\n", i);
            r.insert(de_biblioteca(t.substr(i + 5, fin - i - 5)));
        }
    }
    return r;
}

// Every shared library and every page package a release ships is in the notices: the installed programs' libraries
// (readelf -d), each in the list of the program that links it, what the engine loads at run time among the families
// it brings in (OpenCV's modules and what they open: GStreamer, GDAL, the image formats' libraries), and each
// package the page is built from (the lock's packages that are not only for the build) with its version and its
// licence file's text, which carries its copyright line.
TEST(Avisos, TheNoticesNameWhatTheInstalledProgramsLinkAndLoadAndThePageCarries) {
    const std::string avisos = pl::leer_bytes(fs::path(VION_SOURCE_DIR) / "THIRD_PARTY_NOTICES.txt");
    const std::string del_motor = partes(avisos, {"Linked by the engine:", "Loaded by the engine at run time",
                                                  "Linked by both, the system's runtime:"});
    const std::string de_la_app = partes(avisos, {"Linked by the application:", "Linked by both, the system's runtime:"});
    std::size_t bibliotecas = 0;
    for (const auto& [programa, parte] : {std::pair{"corvelle", &de_la_app}, std::pair{"vion", &del_motor}}) {
        const fs::path ruta = fs::path(VION_BUILD_DIR) / "instalar/despojados" / programa;
        const auto r = pl::ejecutar({"readelf", "-d", ruta.string()}, 60.0);
        ASSERT_TRUE(r.ok()) << ruta << r.errores;
        std::istringstream lineas(r.salida);
        for (std::string l; std::getline(lineas, l);) {
            if (l.find("(NEEDED)") == std::string::npos) continue;
            const std::size_t a = l.find('['), b = l.find(']', a);
            ASSERT_NE(b, std::string::npos) << l;
            const std::string b_ = de_biblioteca(l.substr(a + 1, b - a - 1));
            ++bibliotecas;
            EXPECT_TRUE(nombrado(*parte, b_)) << programa << " links " << b_ << ", not named in its list of the notices";
        }
    }
    // The programs link at least the system's C library, the C++ runtime, FFmpeg and WebKitGTK.
    EXPECT_GT(bibliotecas, 20u);

    const std::set<std::string> cargadas = cargadas_por_el_motor(vion::fixtures::carpeta_temporal("Avisos.cargadas"));
    // The analysis opened the capture and image-file modules: the check below looked at what they bring.
    EXPECT_TRUE(cargadas.count("libopencv_videoio") && cargadas.count("libopencv_imgcodecs")) << cargadas.size();
    const struct {
        const char* familia;
        const char* miembros;
    } familias[] = {
        {"OpenCV", "libopencv_.*"},   {"FFmpeg", "lib(av(codec|format|util|filter|device)|sw(scale|resample)|postproc)"},
        {"GStreamer", "libgst.*"},    {"GDAL", "libgdal"},
        {"LibTIFF", "libtiff"},       {"libwebp", "libwebp.*|libsharpyuv"},
        {"libpng", "libpng[0-9]*"},   {"libjpeg", "libjpeg|libturbojpeg"},
    };
    for (const auto& f : familias) {
        const std::regex miembro(f.miembros);
        std::size_t vistos = 0;
        for (const std::string& b : cargadas) {
            if (!std::regex_match(b, miembro)) continue;
            ++vistos;
            EXPECT_TRUE(nombrado(del_motor, b)) << f.familia << ": the engine loads " << b << ", not named in the notices";
        }
        EXPECT_GT(vistos, 0u) << f.familia << ": none of its libraries was loaded (the check saw nothing)";
    }

    const fs::path front = fs::path(VION_SOURCE_DIR) / "app/front";
    const hm::Valor cerrojo = hm::json_leer(pl::leer_bytes(front / "package-lock.json"));
    const std::string avisos_planos = plano(avisos);
    int paquetes = 0;
    for (const auto& [clave, paquete] : cerrojo.obtener("packages").como_mapa()) {
        if (clave.empty() || paquete.obtener("dev").bool_o(false) || paquete.obtener("devOptional").bool_o(false)) continue;
        const std::string nombre = clave.substr(clave.rfind("node_modules/") + 13);
        ++paquetes;
        EXPECT_NE(avisos.find(nombre + " " + paquete.obtener("version").texto_o("")), std::string::npos)
            << nombre << " is in the page but not in the notices with its version";
        std::string licencia;
        for (const char* archivo : {"LICENSE", "LICENSE.md", "LICENSE.txt", "LICENCE"})
            if (fs::is_regular_file(front / clave / archivo)) licencia = pl::leer_bytes(front / clave / archivo);
        ASSERT_FALSE(licencia.empty()) << nombre << " has no licence file to copy";
        EXPECT_NE(avisos_planos.find(plano(licencia)), std::string::npos) << nombre << ": its licence text is not in the notices";
    }
    EXPECT_GE(paquetes, 3);  // react, react-dom, scheduler and the font at least
}

// The check that scripts/setup and the configure step run: a fake node and npm first on the PATH, the versions the
// locked tools' ranges refuse (and the lowest ones they take) in a table; a refusal says what the README says.
TEST(Nodejs, ANodeTheLockedToolsDoNotRunOnIsRefusedWithTheReadmeSentence) {
    const fs::path d = vion::fixtures::carpeta_temporal("Nodejs.comprobar");
    const std::string readme = plano(pl::leer_bytes(fs::path(VION_SOURCE_DIR) / "README.md"));
    const struct {
        const char* node;
        const char* npm;
        bool vale;
    } casos[] = {
        {"v18.20.4", "9.2.0", false},   // Debian 12's own
        {"v20.18.1", "10.8.2", false},  // below Vite's 20.19
        {"v20.19.0", "10.8.2", true},
        {"v21.7.3", "10.5.0", false},   // an odd line Vite does not take
        {"v22.11.0", "10.9.0", false},
        {"v22.12.0", "10.9.0", true},
        {"v23.11.1", "10.9.2", false},  // nor Vitest
        {"v24.0.0", "11.3.0", true},
        {"v20.19.0", "6.14.18", false},  // an npm older than the lock's format
    };
    for (const auto& c : casos) {
        const fs::path bin = d / (std::string(c.node) + "-" + c.npm);
        fs::create_directories(bin);
        for (const auto& [programa, version] : {std::pair{"node", c.node}, std::pair{"npm", c.npm}}) {
            std::ofstream(bin / programa) << "#!/bin/sh\necho " << version << "\n";
            fs::permissions(bin / programa, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        }
        pl::Orden o;
        o.argumentos = {std::string(VION_SOURCE_DIR) + "/scripts/nodejs"};
        o.limite_s = 60;
        o.entorno = {{"PATH", bin.string() + ":/usr/bin:/bin"}};
        const pl::Resultado r = pl::ejecutar(o);
        EXPECT_EQ(r.ok(), c.vale) << c.node << " " << c.npm << ": " << r.errores;
        if (c.vale) continue;
        // It says what it found.
        EXPECT_TRUE(r.errores.find(c.node) != std::string::npos || r.errores.find(c.npm) != std::string::npos) << r.errores;
        const std::size_t frase = r.errores.find("Corvelle's build needs Node.js");
        ASSERT_NE(frase, std::string::npos) << r.errores;
        std::string dicha = plano(r.errores.substr(frase));
        EXPECT_NE(readme.find(dicha), std::string::npos) << "the README does not give the sentence: " << dicha;
    }
}

// scripts/setup on a machine whose Node.js is new enough and whose npm is a package of its own: it installs the
// distribution's npm when apt has a candidate for it. The policy is longer than a pipe holds, as a real one with
// many sources may be: a check that stopped reading at the first match ended apt-cache by SIGPIPE, which pipefail
// counted as no candidate.
TEST(Nodejs, SetupInstallsTheDistributionsNpmWhenAptHasOne) {
    const fs::path d = vion::fixtures::carpeta_temporal("Nodejs.npm");
    const fs::path bin = d / "bin";
    fs::create_directories(bin);
    // The system's programs but Node.js, npm and apt's, which are stand-ins here.
    const std::set<std::string> fuera = {"node", "nodejs", "npm", "npx", "corepack", "apt-get", "apt-cache", "sudo"};
    for (const auto& e : fs::directory_iterator("/usr/bin"))
        if (!fuera.count(e.path().filename().string())) fs::create_symlink(e.path(), bin / e.path().filename());
    const fs::path registro = d / "apt-get.txt";
    const std::map<std::string, std::string> falsos = {
        {"node", "echo v22.12.0\n"},
        {"apt-cache", "[ \"$1 $2\" = \"policy npm\" ] || exit 0\n"
                      "printf 'npm:\\n  Installed: (none)\\n  Candidate: 9.2.0~ds1-2\\n  Version table:\\n'\n"
                      "seq 1 200000 | sed 's|^|     500 http://deb.debian.org/debian bookworm/main amd64 Packages |'\n"},
        {"apt-get", "echo \"$*\" >> '" + registro.string() + "'\n"},
        {"sudo", "exec \"$@\"\n"},
    };
    for (const auto& [programa, cuerpo] : falsos) {
        std::ofstream(bin / programa) << "#!/bin/sh\n" << cuerpo;
        fs::permissions(bin / programa, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }
    pl::Orden o;
    o.argumentos = {std::string(VION_SOURCE_DIR) + "/scripts/setup"};
    o.limite_s = 120;
    o.entorno = {{"PATH", bin.string()}};
    const pl::Resultado r = pl::ejecutar(o);
    // The stand-in installs nothing, so setup stops at its check of npm afterwards; by then it has asked for it.
    EXPECT_NE(r.salida.find("setup: installing npm"), std::string::npos) << r.salida << r.errores;
    const std::string pedido = fs::exists(registro) ? pl::leer_bytes(registro) : "";
    EXPECT_NE(pedido.find("install -y -q --no-install-recommends npm\n"), std::string::npos) << pedido;
    EXPECT_EQ(pedido.find("nodejs"), std::string::npos) << pedido;
}

}  // namespace

namespace {

// Every program the build makes answers --help (and -h, where no word of its own grammar is -h) with its usage on
// the standard output and code 0, never as a folder or file of that name; the speech step's help names the
// recogniser that runs.
TEST(Programas, TheBuildsProgramsAnswerHelpOnTheStandardOutput) {
    const fs::path casa = vion::fixtures::carpeta_temporal("Programas.ayuda");
    const struct {
        const char* programa;
        const char* pedido;
    } casos[] = {
        {"corvelle", "--help"},    {"corvelle-firmar", "--help"}, {"tunecut", "--help"},     {"tunecut", "-h"},
        {"workerprobe", "--help"}, {"workerprobe", "-h"},         {"rushscan", "--help"},    {"rushscan", "-h"},
        {"cheerdetect", "--help"}, {"cheerdetect", "-h"},         {"voicevet", "--help"},    {"voicevet", "-h"},
        {"sequencer", "--help"},   {"sequencer", "-h"},           {"cutlist", "--help"},     {"cutlist", "-h"},
        {"soundbench", "--help"},  {"soundbench", "-h"},          {"beatmeter", "--help"},   {"beatmeter", "-h"},
        {"likevault", "--help"},   {"likevault", "-h"},           {"lookgauge", "--help"},   {"lookgauge", "-h"},
        {"tunequery", "--help"},   {"tunequery", "-h"},           {"tunescout", "--help"},   {"tunescout", "-h"},
        {"swatchtags", "--help"},  {"swatchtags", "-h"},          {"idiomas", "--help"},     {"idiomas", "-h"},
        {"voicestand", "--help"},  {"voicestand", "-h"},
    };
    for (const auto& [programa, pedido] : casos) {
        pl::Orden o;
        o.argumentos = {(fs::path(VION_BUILD_DIR) / programa).string(), pedido};
        o.limite_s = 60;
        o.entorno = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_DATA_HOME", (casa / "datos").string()},
                     {"XDG_CONFIG_HOME", (casa / "config").string()}};
        const pl::Resultado r = pl::ejecutar(o);
        EXPECT_EQ(r.codigo, 0) << programa << " " << pedido << ": " << r.errores;
        EXPECT_TRUE(r.salida.starts_with("uso: ") || r.salida.starts_with("usage: ")) << programa << " " << pedido << ": " << r.salida;
        EXPECT_EQ(r.errores, "") << programa << " " << pedido;
        if (std::string(programa) == "rushscan") {
            EXPECT_EQ(r.salida.find("Whisper"), std::string::npos) << r.salida;
            EXPECT_NE(r.salida.find("pocketsphinx"), std::string::npos) << r.salida;
        }
    }
}

}  // namespace

namespace {

// One install of the build for the checks of what the installed programs do, by its component (the build's own
// install_manifest.txt is the user's install's list and stays as it was).
fs::path instalar(const fs::path& prefijo, const std::vector<std::pair<std::string, std::string>>& entorno = {},
                  std::string* salida = nullptr) {
    pl::Orden o;
    o.argumentos = {"cmake", "--install", VION_BUILD_DIR, "--prefix", prefijo.string(), "--component", "Unspecified"};
    o.limite_s = 300;
    o.entorno = entorno;
    const auto r = pl::ejecutar(o);
    EXPECT_TRUE(r.ok()) << r.salida << r.errores;
    if (salida) *salida = r.salida;
    return prefijo;
}

// Each test process installs under its own test's name: ctest runs these tests side by side, and one shared prefix
// was wiped by one while another ran the programs in it.
const fs::path& instalada() {
    static const fs::path p = [] {
        const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string etiqueta = std::string(t->test_suite_name()) + "." + t->name() + ".prefijo";
        return instalar(fs::path(vion::fixtures::carpeta_temporal(etiqueta)) / "p");
    }();
    return p;
}

// What packagers check after an install or an update: each program, built and installed, prints its name and
// version and exits 0; the help texts list the option.
TEST(Programas, TheBuiltAndInstalledProgramsTellTheirVersion) {
    const fs::path build = VION_BUILD_DIR, p = instalada();
    const struct {
        fs::path programa;
        const char* nombre;
    } casos[] = {
        {build / "corvelle", "corvelle"},
        {build / "vion", "vion"},
        {build / "motor/bin/vion", "vion"},
        {p / "bin/corvelle", "corvelle"},
        {p / "lib/corvelle/actual/motor/bin/vion", "vion"},
        {p / "bin/vion", "vion"},
        {build / "tunecut", "tunecut"},
        {p / "bin/tunecut", "tunecut"},
    };
    for (const auto& c : casos) {
        pl::Orden o;
        o.argumentos = {c.programa.string(), "--version"};
        o.limite_s = 60;
        o.entorno = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
        const auto r = pl::ejecutar(o);
        EXPECT_EQ(r.codigo, 0) << c.programa << ": " << r.errores;
        EXPECT_EQ(r.salida, std::string(c.nombre) + " " + vion::VERSION_CORVELLE + "\n") << c.programa;
        EXPECT_EQ(r.errores, "") << c.programa;
        o.argumentos = {c.programa.string(), "--help"};
        EXPECT_NE(pl::ejecutar(o).salida.find("--version"), std::string::npos) << c.programa;
    }
}

// A 60 s song: a click every half second over a tone of `hz`.
std::string cancion(const std::string& nombre, int hz) {
    return vion::fixtures::hacer(
        nombre, {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                 "aevalsrc='0.6*lt(mod(t\\,0.5)\\,0.015)*sin(2*PI*1500*t) + 0.2*sin(2*PI*" + std::to_string(hz) +
                     "*t)':s=22050:d=60",
                 "-ac", "1", "{salida}"});
}

// The installed engine's music step: the directed cut reads the style template beside the engine, which is laid
// out with it (and in the build's resource base, whose engine build/corvelle runs); without it every music cut fell
// back to the beat-synced one.
TEST(Instalada, TheEnginesMusicStepReadsTheStyleTemplateBesideIt) {
    const std::string plantilla = pl::leer_bytes(fs::path(VION_SOURCE_DIR) / "engine/music/style_template.json");
    EXPECT_EQ(pl::leer_bytes(fs::path(VION_BUILD_DIR) / "motor/bin/style_template.json"), plantilla);
    const fs::path d = vion::fixtures::carpeta_temporal("Instalada.musica");
    const fs::path motor = instalada() / "lib/corvelle/actual/motor/bin/vion";
    EXPECT_EQ(pl::leer_bytes(motor.parent_path() / "style_template.json"), plantilla);
    const fs::path dir = d / "proyecto";
    fs::copy(vion::pruebas::proyecto_cutlist().proyecto, dir, fs::copy_options::recursive);
    fs::create_directories(dir / "music_candidates");
    const fs::path a = dir / "music_candidates/calma.wav", b = dir / "music_candidates/fiesta.wav";
    fs::copy_file(cancion("instalada_calma.wav", 220), a);
    fs::copy_file(cancion("instalada_fiesta.wav", 330), b);
    std::ofstream(dir / "music_selection.json") << R"({"approved": ["a", "b"]})";
    std::ofstream(dir / "music_candidates.json")
        << "{\"candidates\": [{\"id\": \"a\", \"title\": \"Calma\", \"file\": \"" << a.string()
        << "\", \"slot_fit\": {\"emotional\": 0.9, \"party\": 0.1}}, {\"id\": \"b\", \"title\": \"Fiesta\", "
           "\"file\": \""
        << b.string() << "\", \"slot_fit\": {\"emotional\": 0.1, \"party\": 0.9}}]}";
    pl::Orden o;
    o.argumentos = {motor.string(), "armar", "--proyecto", dir.string()};
    o.limite_s = 240;
    o.entorno = {{"VION_MUSICA", "1"}, {"XDG_DATA_HOME", (d / "datos").string()}, {"HF_HOME", (d / "hf").string()}};
    const auto r = pl::ejecutar(o);
    EXPECT_TRUE(r.ok()) << motor << r.errores;
    EXPECT_EQ(r.errores.find("Director falló"), std::string::npos) << motor << r.errores;
    EXPECT_TRUE(fs::exists(dir / "story_plan.json")) << motor << r.errores;
    EXPECT_TRUE(fs::exists(dir / "timeline_music.xml")) << motor << r.errores;
}

// The command the music step's notice gives ("add it again with tunecut --local") runs from the installed tree,
// linked beside corvelle: it adds the user's song to the project under a local id, as from a build.
TEST(Instalada, TheMusicNoticesTunecutIsInstalledBesideTheEngine) {
    const fs::path p = instalada();
    EXPECT_EQ(fs::read_symlink(p / "bin/tunecut"), "../lib/corvelle/actual/motor/bin/tunecut");
    EXPECT_EQ(pl::leer_bytes(p / "bin/tunecut").find(".debug_"), std::string::npos);
    const fs::path d = vion::fixtures::carpeta_temporal("Instalada.tunecut");
    const fs::path dir = d / "proyecto";
    fs::create_directories(dir);
    std::ofstream(dir / "proyecto.json") << R"({"nombre": "Boda"})";
    pl::Orden o;
    o.argumentos = {(p / "bin/tunecut").string(), "--local", dir.string(), cancion("instalada_propia.wav", 262)};
    o.limite_s = 240;
    o.entorno = {{"XDG_DATA_HOME", (d / "datos").string()}, {"HF_HOME", (d / "hf").string()}};
    const auto r = pl::ejecutar(o);
    ASSERT_TRUE(r.ok()) << r.salida << r.errores;
    const auto lista = hm::json_leer(pl::leer_texto(dir / "music_candidates.json"))["candidates"];
    ASSERT_EQ(lista.tamano(), 1u) << r.salida;
    EXPECT_TRUE(lista[0]["id"].como_texto().starts_with("local_")) << lista[0]["id"].como_texto();
    EXPECT_TRUE(fs::is_regular_file(lista[0]["file"].como_texto())) << lista[0]["file"].como_texto();
}

// Every entry under `raiz` (links not followed) with its kind, its link's target and its modification time.
std::map<std::string, std::string> estado_de(const fs::path& raiz) {
    std::map<std::string, std::string> r;
    for (auto i = fs::recursive_directory_iterator(raiz); i != fs::recursive_directory_iterator(); ++i) {
        struct stat st {};
        ::lstat(i->path().c_str(), &st);
        std::string e = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec);
        if (i->is_symlink()) e += " -> " + fs::read_symlink(i->path()).string();
        r[fs::relative(i->path(), raiz).string()] = e;
    }
    return r;
}

// A staged install (DESTDIR) over a live installation of another version writes under the stage alone: the live
// prefix keeps every entry as it was (no rollback link, no version marked for removal, nothing newer), and what
// it says it installed is the staged tree.
TEST(Instalar, AStagedInstallLeavesTheLivePrefixAsItWas) {
    const fs::path d = vion::fixtures::carpeta_temporal("Instalar.escalonada");
    const fs::path vivo = instalar(d / "vivo");
    const fs::path versiones = vivo / "lib/corvelle";
    // The live one runs an older version, an older one still beside it.
    for (const char* v : {"0.0.1", "0.0.2"}) {
        fs::create_directories(versiones / v / "motor/bin");
        std::ofstream(versiones / v / "corvelle") << "#!/bin/sh\n";
    }
    fs::remove(versiones / "actual");
    fs::create_symlink("0.0.2", versiones / "actual");
    const auto antes = estado_de(vivo);

    const fs::path escena = d / "escena";
    std::string dicho;
    instalar(vivo, {{"DESTDIR", escena.string()}}, &dicho);
    EXPECT_EQ(estado_de(vivo), antes);
    const fs::path puesta = escena / vivo.relative_path();
    EXPECT_EQ(fs::read_symlink(puesta / "lib/corvelle/actual"), vion::VERSION_CORVELLE);
    EXPECT_EQ(fs::read_symlink(puesta / "bin/corvelle"), "../lib/corvelle/actual/corvelle");
    EXPECT_TRUE(fs::is_regular_file(puesta / "lib/corvelle" / vion::VERSION_CORVELLE / "motor/bin/style_template.json"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(puesta / "lib/corvelle/anterior")));
    EXPECT_NE(dicho.find("Installed: " + (puesta / "bin/corvelle").string() + " -> "), std::string::npos) << dicho;
    // The staged entry names the program where it will live.
    EXPECT_NE(pl::leer_bytes(puesta / "share/applications/app.corvelle.linux.desktop")
                  .find("Exec=\"" + (vivo / "bin/corvelle").string() + "\"\n"),
              std::string::npos);

    // Over a staged tree of its own, the switch is the stage's: its rollback link there, the live prefix untouched.
    fs::create_directories(puesta / "lib/corvelle/0.0.2");
    fs::remove(puesta / "lib/corvelle/actual");
    fs::create_symlink("0.0.2", puesta / "lib/corvelle/actual");
    instalar(vivo, {{"DESTDIR", escena.string()}});
    EXPECT_EQ(fs::read_symlink(puesta / "lib/corvelle/anterior"), "0.0.2");
    EXPECT_EQ(estado_de(vivo), antes);
}

}  // namespace
