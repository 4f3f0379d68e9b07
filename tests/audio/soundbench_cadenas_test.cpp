// Recording chains: lanes and counters from names, and which files continue one another by lengths and file times.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

#include <fstream>

#include "audio/soundbench/interno.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace sb = vion::soundbench;
using vion::herramientas::Valor;
using Pares = std::vector<std::pair<std::string, std::string>>;

TEST(SoundbenchCadenas, PistasYContadores) {
    const struct {
        const char* ruta;
        const char* pista;
    } pistas[] = {
        {"/m/CARD1/260826_0007.WAV", "CARD1/#_#"},
        {"REC/004_260105.wav", "REC/#_#"},
        {"REC/004_260105_D.wav", "REC/#_#_D"},
        {"X/ZOOM0001_Tr1.WAV", "X/ZOOM#_Tr1"},
        {"X/ZOOM0001_Tr2.WAV", "X/ZOOM#_Tr2"},
        {"toma12.wav", "/toma12"},  // at the root; two digits are no run
        {"/a/b.c/1234567890123456789012.x.wav", "b.c/#.x"},
    };
    for (const auto& p : pistas) EXPECT_EQ(sb::_pista(p.ruta), p.pista) << p.ruta;
    EXPECT_EQ(sb::_cifras("R/260826_0007.WAV"), (std::vector<std::string>{"260826", "7"}));
    EXPECT_EQ(sb::_cifras("R/000_1234567890123456789012.wav"), (std::vector<std::string>{"0", "1234567890123456789012"}));
    EXPECT_TRUE(sb::_cifras("R/toma_12.wav").empty());

    using R = std::vector<std::string>;
    const struct {
        R rutas;
        std::optional<std::size_t> contador;
    } casos[] = {
        {{"C/260826_0007.WAV", "C/260826_0008.WAV", "C/260826_0009.WAV"}, 1},
        {{"C/260826_0099.WAV", "C/260827_0100.WAV"}, 1},  // both differ by 1: the later position
        {{"C/260826_0007.WAV"}, 1},                        // one path: its last position
        {{"C/toma.wav", "C/otra.wav"}, std::nullopt},
        {{"C/A_0001.wav", "C/A_0002.wav", "C/B_0001.wav"}, std::nullopt},  // a counter that restarted
        {{"C/0001_1234567890123456789012.wav", "C/0002_1234567890123456789013.wav",
          "C/0003_1234567890123456789020.wav"},
         0},
        {{"C/5000_1234567890123456789012.wav", "C/9000_1234567890123456789013.wav"}, 1},  // 22 digits, spread 1
        {{}, std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(sb::_contador(c.rutas), c.contador) << c.rutas.size();
}

// Recordings are told apart by their folders only where two share a name: the nearest folder whose name differs.
TEST(SoundbenchCadenas, NombresDeGrabaciones) {
    using M = std::map<std::string, std::string>;
    const std::vector<std::string> rutas = {"/r/Lav 1 (best man)/TASCAM_0001.WAV", "/r/Lav 2 (maid of honour)/TASCAM_0001.WAV",
                                            "/r/Sala/ZOOM0001/ZOOM0001.WAV", "/r/Pista/ZOOM0001/ZOOM0001.WAV",
                                            "/r/Sala/H5_0002.WAV"};
    EXPECT_EQ(sb::nombres_de_grabaciones(rutas), (M{{rutas[0], "TASCAM_0001.WAV [Lav 1 (best man)]"},
                                                    {rutas[1], "TASCAM_0001.WAV [Lav 2 (maid of honour)]"},
                                                    {rutas[2], "ZOOM0001.WAV [Sala]"},
                                                    {rutas[3], "ZOOM0001.WAV [Pista]"},
                                                    {rutas[4], "H5_0002.WAV"}}));
    // As the editor's clips are named: stems, so one recorder's .WAV and another's .BWF of one stem are told apart.
    EXPECT_EQ(sb::nombres_de_grabaciones({"/a/X.WAV", "/b/X.BWF", "/b/Y.WAV"}, true),
              (M{{"/a/X.WAV", "X [a]"}, {"/b/X.BWF", "X [b]"}, {"/b/Y.WAV", "Y"}}));
}

TEST(SoundbenchCadenas, Enlazados) {
    using S = std::set<std::string>;
    EXPECT_EQ(sb::enlazados(Valor()), S{});
    EXPECT_EQ(sb::enlazados(Valor::mapa()), S{});
    const auto fichas = vion::herramientas::json_leer(R"({
        "a.wav": {"sincronia": {"por_clip": {"c1": {"por": "usuario", "ok": true}, "c2": {"por": "medida"}, "c3": {}}}},
        "b.wav": {"sincronia": {"por_clip": {"c1": {"por": "usuario"}, "c4": {"por": "usuario", "ok": false}}}},
        "c.wav": {"sincronia": null}, "d.wav": {}})");
    EXPECT_EQ(sb::enlazados(fichas), (S{"c1", "c4"}));
}

class Encadenados : public testing::Test {
protected:
    // Each test of the fixture runs on its own under ctest: a folder of its own.
    fs::path d = vion::fixtures::carpeta_temporal(std::string("sb_cadenas.") +
                                                  testing::UnitTest::GetInstance()->current_test_info()->name());
    Valor fichas = Valor::mapa();
    static constexpr double T = 1.7e9;

    std::string archivo(const std::string& nombre, double dur, std::optional<double> mtime, bool doble = false) {
        const fs::path p = d / "CARD1" / nombre;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        if (mtime) {
            timespec ts[2];
            for (auto& t : ts) {
                t.tv_sec = static_cast<time_t>(*mtime);
                t.tv_nsec = static_cast<long>((*mtime - std::floor(*mtime)) * 1e9);
            }
            EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
        }
        Valor f = Valor::mapa({{"duracion_s", dur}});
        if (doble) f.poner("duplicado_de", "otro");
        fichas.poner(p.string(), f);
        return p.string();
    }
};

TEST_F(Encadenados, EjemploYTiempos) {
    // File times at the ends of the recordings; a twin and a file without length never chain.
    const auto a = archivo("260826_0007.WAV", 1800.0, T), b = archivo("260826_0008.WAV", 1800.0, T + 1800),
               c = archivo("260826_0009.WAV", 412.5, T + 2212.5);
    archivo("260826_0008_D.WAV", 1800.0, T + 1800, true);
    archivo("260826_0010.WAV", 0.0, T + 3000);
    EXPECT_EQ(sb::archivos_encadenados(fichas), (Pares{{a, b}, {b, c}}));
    // A copy that dated the last file t + 5000: a gap after the second.
    archivo("260826_0009.WAV", 412.5, T + 5000);
    EXPECT_EQ(sb::archivos_encadenados(fichas), (Pares{{a, b}}));
    // b older than a, with times that say something.
    archivo("260826_0008.WAV", 1800.0, T - 1800);
    EXPECT_TRUE(sb::archivos_encadenados(fichas).empty());
}

TEST_F(Encadenados, TiemposQueNoDicenNada) {
    // One common time: names and lengths alone.
    const auto a = archivo("REC0001.WAV", 600.0, T), b = archivo("REC0002.WAV", 599.8, T + 1.0),
               c = archivo("REC0003.WAV", 100.0, T);
    EXPECT_EQ(sb::archivos_encadenados(fichas), (Pares{{a, b}, {b, c}}));
    // A file deleted after its record was made: the lane's times say nothing either.
    fs::remove(c);
    archivo("REC0002.WAV", 599.8, T + 900.0);
    EXPECT_EQ(sb::archivos_encadenados(fichas), (Pares{{a, b}, {b, c}}));
}

TEST_F(Encadenados, SinPar) {
    // A gap matching neither length breaks the chain, a short first file's as any other; one file per lane.
    const auto a = archivo("T0001.WAV", 300.0, T + 300), b = archivo("T0002.WAV", 600.0, T + 900 + 3.5),
               c = archivo("T0003.WAV", 600.0, T + 1500 + 7.0);
    archivo("solo_0001.WAV", 600.0, T);
    EXPECT_TRUE(sb::archivos_encadenados(fichas).empty());
    archivo("T0003.WAV", 600.0, T + 1500 + 6.5);  // within 3.0 s of b's length
    EXPECT_EQ(sb::archivos_encadenados(fichas), (Pares{{b, c}}));
    // Times that say the short first file goes on in the next chain it: a split need not fall at the card's size.
    archivo("T0002.WAV", 600.0, T + 900 + 0.3);
    archivo("T0003.WAV", 600.0, T + 1500 + 0.3);
    EXPECT_EQ(sb::archivos_encadenados(fichas), (Pares{{a, b}, {b, c}}));
    EXPECT_TRUE(sb::archivos_encadenados(Valor::mapa()).empty());
    EXPECT_TRUE(sb::archivos_encadenados(Valor()).empty());
}

}  // namespace
