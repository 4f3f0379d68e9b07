// Cleaning the thumbnails folder after a run: which loose files and index items go, when the pack is rewritten as
// the next generation, and which older generations are deleted.
#include <sys/time.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "review/hoja.h"

namespace fs = std::filesystem;
using vion::herramientas::json_leer;
using vion::herramientas::Valor;
namespace hoja = vion::hoja;

namespace {

void escribir(const fs::path& f, const std::string& s) {
    fs::create_directories(f.parent_path());
    std::ofstream(f, std::ios::binary | std::ios::trunc) << s;
}

std::string bytes_de(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void con_mtime(const fs::path& p, double t) {
    timeval tv[2];
    tv[0].tv_sec = static_cast<time_t>(t);
    tv[0].tv_usec = 0;
    tv[1] = tv[0];
    ASSERT_EQ(::utimes(p.c_str(), tv), 0);
}

Valor lista_de(const std::vector<std::string>& claves) {
    Valor l = Valor::lista();
    for (const auto& k : claves) l.agregar(Valor::mapa({{"clave", k}}));
    return l;
}

const std::string VIVA(16, 'a'), IDA(16, 'b'), NUEVA(16, 'c');
constexpr double DESDE = 1'000'000.0;

}  // namespace

// Loose files: those of shots that left the cut and those of another height go when older than the run; the
// live shot's own thumbnail and anything changed since the run began stay.
TEST(HojaCompactar, ArchivosSueltos) {
    const fs::path d = vion::fixtures::carpeta_temporal("HojaCompactar.sueltos");
    const fs::path m = d / "miniaturas";
    const struct {
        std::string nombre;
        double mtime;
        bool queda;
    } casos[] = {
        {IDA + "-360.jpg", DESDE - 10, false},  {IDA + "-360.jpg.x", DESDE - 10, true},
        {NUEVA + "-360.jpg", DESDE, true},      {VIVA + "-360.jpg", DESDE - 10, true},
        {VIVA + ".jpg", DESDE - 10, false},     {VIVA + "-180.jpg", DESDE - 10, false},
        {"._" + IDA + "-360.jpg", DESDE - 10, true}, {"ABCDEF0123456789-360.jpg", DESDE - 10, true},
    };
    for (const auto& c : casos) {
        escribir(m / c.nombre, "x");
        con_mtime(m / c.nombre, c.mtime);
    }
    // Nothing at all for an empty cut.
    EXPECT_EQ(hoja::compactar(d, Valor::lista(), DESDE), 0);
    for (const auto& c : casos) EXPECT_TRUE(fs::exists(m / c.nombre)) << c.nombre;

    EXPECT_EQ(hoja::compactar(d, lista_de({VIVA}), DESDE), 3);
    for (const auto& c : casos) EXPECT_EQ(fs::exists(m / c.nombre), c.queda) << c.nombre;
    EXPECT_FALSE(fs::exists(m / "hoja.json"));  // no pack: the index is not written
}

// Index items: a shot that left the cut goes unless it was added since the run began (a newer cut's run); items
// past the pack's end go and are counted.
TEST(HojaCompactar, ItemsDelIndice) {
    const fs::path d = vion::fixtures::carpeta_temporal("HojaCompactar.items");
    const fs::path m = d / "miniaturas";
    escribir(m / "hoja-1.mjpeg", std::string(30, 'j'));
    escribir(m / "hoja.json", R"({"v": 1, "paquete": "hoja-1.mjpeg", "items": {
        ")" + VIVA + R"(": [0, 10, 5.0], ")" + IDA + R"(": [10, 10, 5.0], ")" + NUEVA + R"(": [20, 10, 1000000.0],
        "dddddddddddddddd": [25, 10, 5.0]}})");
    EXPECT_EQ(hoja::compactar(d, lista_de({VIVA}), DESDE), 2);
    const Valor x = *vion::herramientas::leer_json(m / "hoja.json");
    std::vector<std::string> claves;
    for (const auto& [k, v] : x["items"].entradas()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{VIVA, NUEVA}));
    EXPECT_EQ(x["paquete"], Valor("hoja-1.mjpeg"));  // 10 dead bytes of 30: no rewrite
}

// The pack is rewritten only when the dead bytes exceed both 4 MiB and 30 % of it; the new generation holds the
// live thumbnails from offset 0 in their old order, and only the generations before the previous one go.
TEST(HojaCompactar, NuevaGeneracion) {
    const double MiB = 1048576.0;
    const struct {
        const char* etiqueta;
        double tamano_mib, muertos_mib;
        bool compacta;
    } umbrales[] = {{"HojaCompactar.u10_3", 10, 3, false},
                    {"HojaCompactar.u20_7", 20, 7, true},
                    {"HojaCompactar.u100_25", 100, 25, false},
                    {"HojaCompactar.u100_30", 100, 30, false}};
    for (const auto& u : umbrales) {
        const fs::path d = vion::fixtures::carpeta_temporal(u.etiqueta);
        const fs::path m = d / "miniaturas";
        const auto tamano = static_cast<std::int64_t>(u.tamano_mib * MiB);
        const auto muertos = static_cast<std::int64_t>(u.muertos_mib * MiB);
        escribir(m / "hoja-3.mjpeg", "");
        fs::resize_file(m / "hoja-3.mjpeg", static_cast<std::uintmax_t>(tamano));  // sparse: no bytes written
        escribir(m / "hoja.json", R"({"v": 1, "paquete": "hoja-3.mjpeg", "items": {")" + IDA + R"(": [0, )" +
                                      std::to_string(muertos) + R"(, 5.0], ")" + VIVA + R"(": [)" +
                                      std::to_string(muertos) + ", " + std::to_string(tamano - muertos) +
                                      R"(, 5.0]}})");
        hoja::compactar(d, lista_de({VIVA}), DESDE);
        const Valor x = *vion::herramientas::leer_json(m / "hoja.json");
        EXPECT_EQ(x["paquete"], Valor(u.compacta ? "hoja-4.mjpeg" : "hoja-3.mjpeg")) << u.etiqueta;
        if (u.compacta) {
            EXPECT_EQ(x["items"][VIVA], json_leer("[0, " + std::to_string(tamano - muertos) + ", 5.0]"));
            EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(m / "hoja-4.mjpeg")), tamano - muertos);
            EXPECT_TRUE(fs::exists(m / "hoja-3.mjpeg"));
        }
        fs::remove_all(d);
    }

    // The copy keeps the old order of the live items; generations 1 and 2 go with their companions.
    const fs::path d = vion::fixtures::carpeta_temporal("HojaCompactar.copia");
    const fs::path m = d / "miniaturas";
    for (const char* n : {"hoja-1.mjpeg", "._hoja-1.mjpeg", "hoja-2.mjpeg", "hoja-4.123.parcial.mjpeg"}) escribir(m / n, "v");
    const std::string relleno(5 * 1048576, 'z');
    escribir(m / "hoja-3.mjpeg", "BBB" + relleno + "AAAA");
    const std::string otra(16, 'e');
    escribir(m / "hoja.json", R"({"v": 1, "paquete": "hoja-3.mjpeg", "items": {")" + VIVA + R"(": [)" +
                                  std::to_string(3 + relleno.size()) + R"(, 4, 7.0], ")" + otra +
                                  R"(": [0, 3, 6.0], ")" + IDA + R"(": [3, )" + std::to_string(relleno.size()) +
                                  R"(, 5.0]}})");
    EXPECT_EQ(hoja::compactar(d, lista_de({VIVA, otra}), DESDE), 1);
    const Valor x = *vion::herramientas::leer_json(m / "hoja.json");
    EXPECT_EQ(x["paquete"], Valor("hoja-4.mjpeg"));
    EXPECT_EQ(bytes_de(m / "hoja-4.mjpeg"), "BBBAAAA");
    EXPECT_EQ(x["items"][otra], json_leer("[0, 3, 6.0]"));
    EXPECT_EQ(x["items"][VIVA], json_leer("[3, 4, 7.0]"));
    EXPECT_FALSE(fs::exists(m / "hoja-1.mjpeg"));
    EXPECT_FALSE(fs::exists(m / "._hoja-1.mjpeg"));
    EXPECT_FALSE(fs::exists(m / "hoja-2.mjpeg"));
    EXPECT_TRUE(fs::exists(m / "hoja-3.mjpeg"));
    EXPECT_TRUE(fs::exists(m / "hoja-4.123.parcial.mjpeg"));  // another process's partial: the sweep's
    const auto ref = hoja::refs(d);
    EXPECT_EQ(ref(VIVA), Valor("miniaturas/hoja-4.mjpeg#3-4"));

    // Without a rewrite, generations below the previous one go too.
    for (int g = 1; g <= 5; ++g) escribir(m / ("hoja-" + std::to_string(g) + ".mjpeg"), "v");
    escribir(m / "hoja.json", R"({"v": 1, "paquete": "hoja-5.mjpeg", "items": {}})");
    hoja::compactar(d, lista_de({VIVA}), DESDE);
    for (int g = 1; g <= 5; ++g) EXPECT_EQ(fs::exists(m / ("hoja-" + std::to_string(g) + ".mjpeg")), g >= 4) << g;
}
