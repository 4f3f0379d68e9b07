// The review table's least form: the provisional pieces of a clip and one publication of the table head.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "analysis/curvas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "analysis/trimming.h"
#include "review/hoja.h"
#include "review/mesa.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

Valor escena(double a, double b) { return Valor::mapa({{"start_time", a}, {"end_time", b}}); }

void escribir(const fs::path& p, const std::string& t) { std::ofstream(p) << t; }

Valor leer(const fs::path& p) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(p)); }

}  // namespace

TEST(MesaProvisorios, PiezasDeCadaEscena) {
    struct Caso {
        double ini, fin;
        std::vector<std::pair<double, double>> piezas;
    };
    const std::vector<Caso> casos = {
        {0.0, 12.0, {{0, 5}, {5, 10}, {10, 12}}},
        {0.0, 11.9, {{0, 5}, {5, 10}}},
        {3.0, 5.0, {{3, 5}}},
        {0.0, 1.5, {}},
        {10.0, 17.0000000001, {{10, 15}, {15, 17}}},  // 2.0 within 1e-9
    };
    const vion::curvas::Curva curva;
    for (const auto& c : casos) {
        Valor r = vion::mesa::provisorios(curva, "/cam/a.mp4", Valor::lista({escena(c.ini, c.fin)}),
                                          vion::trimming::DEFAULT_SKILL());
        ASSERT_EQ(r.tamano(), c.piezas.size()) << c.fin;
        for (std::size_t i = 0; i < c.piezas.size(); ++i) {
            const Valor& p = r[i];
            EXPECT_DOUBLE_EQ(p["i"].como_real(), c.piezas[i].first);
            EXPECT_DOUBLE_EQ(p["f"].como_real(), std::round(c.piezas[i].second * 1000) / 1000);
            EXPECT_EQ(p["id"].como_texto(), vion::hoja::clave("/cam/a.mp4", p["i"].como_real(), p["f"].como_real()));
            EXPECT_TRUE(p["provisorio"].como_bool());
            EXPECT_TRUE(p["r"].es_nulo());
            EXPECT_TRUE(p["e"].es_nulo());
            EXPECT_FALSE(p["corto"].como_bool());
        }
    }
    // Keys in the table's order.
    Valor r = vion::mesa::provisorios(curva, "/x.mp4", Valor::lista({escena(0, 5)}), vion::trimming::DEFAULT_SKILL());
    EXPECT_EQ(r[0].claves(), (std::vector<std::string>{"id", "i", "f", "e", "o", "h", "prot", "g", "mot", "ex", "r",
                                                       "corto", "exento", "sc", "m", "provisorio"}));
    EXPECT_TRUE(vion::mesa::provisorios(curva, "/x.mp4", Valor::lista(), vion::trimming::DEFAULT_SKILL()).vacio());
}

TEST(MesaHoja, ClaveConDosDecimales) {
    const std::string a = vion::hoja::clave("/v/C0001.MP4", 1.004, 5.0);
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(a, vion::hoja::clave("/v/C0001.MP4", 1.0, 5.001));
    EXPECT_NE(a, vion::hoja::clave("/v/C0001.MP4", 1.01, 5.0));
    EXPECT_NE(a, vion::hoja::clave("/w/C0001.MP4", 1.0, 5.0));
}

TEST(MesaPublicar, RevisionesYArchivosOrdenados) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.publicar");
    escribir(d / "footage_analysis.json", R"({"/c/b.mp4": {"type": "video"}, "/c/roto": 3})");
    escribir(d / "cola_meta.json", R"({"/c/a.mp4": {"duration_seconds": 1.0}})");
    escribir(d / "provisorios.json", R"({"/c/ñ.mp4": null, "/c/b.mp4": []})");
    EXPECT_EQ(vion::mesa::publicar(d), 1);
    Valor m = leer(d / "mesa.json");
    EXPECT_EQ(m.claves(), (std::vector<std::string>{"version", "rev", "archivos"}));
    EXPECT_EQ(m["version"].como_entero(), 2);
    ASSERT_EQ(m["archivos"].tamano(), 3u);
    EXPECT_EQ(m["archivos"][0]["ruta"].como_texto(), "/c/a.mp4");
    EXPECT_EQ(m["archivos"][1]["ruta"].como_texto(), "/c/b.mp4");
    EXPECT_EQ(m["archivos"][2]["ruta"].como_texto(), "/c/ñ.mp4");
    // Non-ASCII written as itself.
    EXPECT_NE(vion::plataforma::leer_texto(d / "mesa.json").find("ñ"), std::string::npos);
    EXPECT_TRUE(fs::exists(d / "mesa.lock"));
    EXPECT_EQ(vion::mesa::publicar(d), 2);

    // With a valid edit plan the provisional pieces are not the table's.
    escribir(d / "edit_plan.json", R"({"timeline": []})");
    EXPECT_EQ(vion::mesa::publicar(d), 3);
    EXPECT_EQ(leer(d / "mesa.json")["archivos"].tamano(), 2u);

    // An unreadable table restarts from the clock.
    escribir(d / "mesa.json", "{roto");
    EXPECT_GT(vion::mesa::publicar(d), 1700000000000);
}

TEST(MesaPublicar, PublicacionesConcurrentesNoRepitenRevision) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.concurrentes");
    std::vector<std::thread> hs;
    std::vector<std::int64_t> revs(8);
    for (int i = 0; i < 8; ++i) hs.emplace_back([&, i] { revs[i] = vion::mesa::publicar(d); });
    for (auto& h : hs) h.join();
    std::sort(revs.begin(), revs.end());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(revs[i], i + 1);
}

TEST(MesaPublicar, CarpetaQueNoExisteFalla) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.falla") + "/no/esta";
    EXPECT_THROW(vion::mesa::publicar(d), std::exception);
    EXPECT_FALSE(fs::exists(d / "mesa.json"));
}
