// What a packager meets: the notices name what the installed programs link and what the page carries, and the
// build's check of Node.js and npm refuses the versions the front end's locked tools do not run on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/json.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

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

// Every shared library and every page package a release ships is in the notices: the installed programs' libraries
// (readelf -d) by name, and each package the page is built from (the lock's packages that are not only for the
// build) with its version and its licence file's text, which carries its copyright line.
TEST(Avisos, TheNoticesNameWhatTheInstalledProgramsLinkAndThePageCarries) {
    const std::string avisos = pl::leer_bytes(fs::path(VION_SOURCE_DIR) / "THIRD_PARTY_NOTICES.txt");
    std::set<std::string> bibliotecas;
    for (const char* programa : {"corvelle", "vion"}) {
        const fs::path ruta = fs::path(VION_BUILD_DIR) / "instalar/despojados" / programa;
        const auto r = pl::ejecutar({"readelf", "-d", ruta.string()}, 60.0);
        ASSERT_TRUE(r.ok()) << ruta << r.errores;
        std::istringstream lineas(r.salida);
        for (std::string l; std::getline(lineas, l);) {
            if (l.find("(NEEDED)") == std::string::npos) continue;
            const std::size_t a = l.find('['), b = l.find(".so", a);
            ASSERT_NE(b, std::string::npos) << l;
            bibliotecas.insert(l.substr(a + 1, b - a - 1));
        }
    }
    // The programs link at least the system's C library, the C++ runtime, FFmpeg and WebKitGTK.
    EXPECT_GT(bibliotecas.size(), 20u);
    for (const std::string& b : bibliotecas) EXPECT_TRUE(nombrado(avisos, b)) << b << " is linked but not in the notices";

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
