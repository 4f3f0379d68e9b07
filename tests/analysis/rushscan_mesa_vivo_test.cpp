// The live workbench of the analysis: header reads, the queue publication with its cache, the detection front,
// and the small line builders of the curves and quality stages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "analysis/rushscan/interno.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "mando/mando.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
namespace rs = vion::rushscan;

namespace {

std::string con_hora(const std::string& nombre, const std::string& hora) {
    return vion::fixtures::hacer(nombre, {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i",
                                          "{fixture:testsrc2_640x360_25_mudo.mp4}", "-c", "copy", "-metadata",
                                          "creation_time=" + hora, "{salida}"});
}

// ffmpeg rewrites every creation time it writes as UTC with "Z", so a time without zone or an unreadable one is
// made by replacing that text in a NUT file (which keeps it as plain text) by one of the same length.
std::string con_hora_cambiada(const std::string& nombre, const std::string& hora) {
    const std::string base = con_hora("mesa_vivo_base.nut", "2024-05-01T10:00:00.000000Z");
    return vion::fixtures::hacer(
        nombre, {"/usr/bin/python3", "-c",
                 "import sys; b = open(sys.argv[1], 'rb').read(); n = b.replace(b'2024-05-01T10:00:00.000000Z', "
                 "sys.argv[3].encode()); assert n != b; open(sys.argv[2], 'wb').write(n)",
                 base, "{salida}", hora});
}

Valor leer(const fs::path& p) { return vion::herramientas::json_leer(vion::plataforma::leer_texto(p)); }

std::int64_t rev(const fs::path& d) { return leer(d / "mesa.json")["rev"].como_entero(); }

fs::path proyecto(const std::string& etiqueta) {
    fs::path d = vion::fixtures::carpeta_temporal(etiqueta);
    std::ofstream(d / "proyecto.json") << R"({"contrato": 1, "nombre": "P", "camaras": []})";
    return d;
}

}  // namespace

TEST(RushscanMesaVivo, MetadatosRapidos) {
    const std::string z = con_hora("mesa_vivo_z.mp4", "2024-05-01T10:00:00.000000Z");
    Valor m = rs::metadatos_rapidos(z);
    ASSERT_TRUE(m.es_mapa());
    EXPECT_EQ(m.claves(), (std::vector<std::string>{"duration_seconds", "recording_start_time", "mtime"}));
    EXPECT_DOUBLE_EQ(m["recording_start_time"].como_real(), 1714557600.0);
    EXPECT_NEAR(m["duration_seconds"].como_real(), 4.0, 0.1);
    EXPECT_EQ(m["mtime"].como_real(), *rs::_mtime(z));

    // Without a zone, or unreadable: the modification time minus the duration.
    for (const auto& [nombre, hora] : std::vector<std::pair<std::string, std::string>>{
             {"mesa_vivo_sin_zona.nut", "2024-05-01T10:00:00.0000000"},
             {"mesa_vivo_mala.nut", "ayer a la tarde, no se sabe"}}) {
        const std::string v = con_hora_cambiada(nombre, hora);
        Valor x = rs::metadatos_rapidos(v);
        ASSERT_TRUE(x.es_mapa()) << nombre;
        EXPECT_DOUBLE_EQ(x["recording_start_time"].como_real(), x["mtime"].como_real() - x["duration_seconds"].como_real());
    }
    // Not a video, or no file at all.
    const fs::path d = vion::fixtures::carpeta_temporal("mesa_vivo.no_video");
    std::ofstream(d / "texto.mp4") << "no soy un video";
    EXPECT_TRUE(rs::metadatos_rapidos(d / "texto.mp4").es_nulo());
    EXPECT_TRUE(rs::metadatos_rapidos(d / "falta.mp4").es_nulo());
}

TEST(RushscanMesaVivo, ConMesaSoloEnProyectoSinPlan) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa_vivo.con_mesa");
    EXPECT_FALSE(rs::_con_mesa(d));
    std::ofstream(d / "proyecto.json") << R"({"contrato": 1, "nombre": "P", "camaras": []})";
    EXPECT_TRUE(rs::_con_mesa(d));
    std::ofstream(d / "edit_plan.json") << "{}";
    EXPECT_FALSE(rs::_con_mesa(d));
}

TEST(RushscanMesaVivo, ColaConCache) {
    vion::mando::conectar();  // the review table the analysis publishes
    const fs::path d = proyecto("mesa_vivo.cola");
    const fs::path a = d / "a.mp4", b = d / "b.mp4", c = d / "c.mp4";
    for (const auto& p : {a, b, c}) fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), p);
    // Pieces of an earlier run stay; a video that left the run disappears.
    std::ofstream(d / "provisorios.json") << R"({"/otro.mp4": [], ")" + a.string() + R"(": [{"id": "x"}]})";
    // `c` is in the analysis already: never read here.
    const Valor ya = Valor::mapa({{c.string(), Valor::mapa()}});

    rs::_mesa_en_cola(d, {a, b, c}, ya);
    Valor prov = leer(d / "provisorios.json");
    EXPECT_EQ(prov.claves(), (std::vector<std::string>{a.string(), b.string(), c.string()}));
    EXPECT_EQ(prov[a.string()].tamano(), 1u);
    EXPECT_TRUE(prov[b.string()].es_nulo());
    Valor cola = leer(d / "cola_meta.json");
    EXPECT_EQ(cola.claves(), (std::vector<std::string>{a.string(), b.string()}));
    const std::int64_t r1 = rev(d);
    EXPECT_GE(r1, 2);  // the queue, then at least once with durations
    EXPECT_EQ(leer(d / "mesa.json")["archivos"].tamano(), 3u);

    // Unchanged files: no header read, the cache untouched, one publication.
    struct stat antes{};
    ::stat((d / "cola_meta.json").c_str(), &antes);
    rs::_mesa_en_cola(d, {a, b, c}, ya);
    struct stat despues{};
    ::stat((d / "cola_meta.json").c_str(), &despues);
    EXPECT_EQ(antes.st_ino, despues.st_ino);
    EXPECT_EQ(rev(d), r1 + 1);

    // A touched file is read again; an entry that is not an object counts as missing.
    fs::last_write_time(b, fs::last_write_time(b) + std::chrono::seconds(5));
    Valor roto = leer(d / "cola_meta.json");
    roto.poner(a.string(), 7);
    vion::herramientas::escribir_json(d / "cola_meta.json", roto);
    rs::_mesa_en_cola(d, {a, b}, ya);
    cola = leer(d / "cola_meta.json");
    EXPECT_EQ(cola.claves().size(), 2u);
    EXPECT_TRUE(cola[a.string()].es_mapa());
    EXPECT_EQ(cola[b.string()]["mtime"].como_real(), *rs::_mtime(b));
    EXPECT_EQ(leer(d / "provisorios.json").claves(), (std::vector<std::string>{a.string(), b.string()}));
}

TEST(RushscanMesaVivo, FrenteDeEscenas) {
    const rs::Ruta v1 = "/a.mp4", v2 = "/b.mp4", v3 = "/c.mp4";
    std::map<std::string, rs::Leido> lecturas;
    auto leido = [&](const std::string& vp) -> std::optional<rs::Leido> {
        auto it = lecturas.find(vp);
        return it == lecturas.end() ? std::nullopt : std::optional<rs::Leido>(it->second);
    };
    rs::FrenteEscenas f({v1, v2, v3}, 2, {{"/a.mp4", 60.0}, {"/b.mp4", 10.0}, {"/c.mp4", std::nullopt}}, leido);
    ASSERT_EQ(f.inicio.size(), 2u);
    EXPECT_EQ(f.sig, 2u);
    // By the seconds read: of the read's own length, else of the queue's; none while no read runs.
    EXPECT_DOUBLE_EQ(f.pct(v1), 0.0);
    lecturas["/a.mp4"] = {15.0, 0.0};
    EXPECT_DOUBLE_EQ(f.pct(v1), 0.25);
    lecturas["/a.mp4"] = {30.0, 120.0};
    EXPECT_DOUBLE_EQ(f.pct(v1), 0.25);  // never lower than it showed
    lecturas["/a.mp4"] = {90.0, 120.0};
    EXPECT_DOUBLE_EQ(f.pct(v1), 0.75);
    lecturas["/a.mp4"] = {200.0, 120.0};
    EXPECT_DOUBLE_EQ(f.pct(v1), 0.99);  // short of done until its detection ends
    lecturas.erase("/a.mp4");
    EXPECT_DOUBLE_EQ(f.pct(v1), 0.99);  // the read ended, the detection did not yet
    EXPECT_DOUBLE_EQ(f.pct(v3), 0.0);   // not started
    f.termino(v2);
    ASSERT_EQ(f.inicio.size(), 2u);
    lecturas["/c.mp4"] = {5.0, 0.0};
    EXPECT_DOUBLE_EQ(f.pct(v3), 0.0);  // no length known anywhere
    lecturas["/c.mp4"] = {5.0, 20.0};
    auto en = f.en_curso();
    ASSERT_EQ(en.size(), 2u);
    EXPECT_EQ(en[0], (std::pair<rs::Ruta, double>{v1, 0.99}));
    EXPECT_EQ(en[1], (std::pair<rs::Ruta, double>{v3, 0.25}));
    // One that was not started still moves the front.
    f.termino(v3);
    f.termino("/x.mp4");
    EXPECT_EQ(f.inicio.size(), 1u);
}

TEST(RushscanMesaVivo, LineasDeLasEtapas) {
    EXPECT_EQ(rs::_cuenta_razones({{"sirve", 12}, {"paso", 1}}), "{'sirve': 12, 'paso': 1}");
    std::vector<std::int64_t> con;
    for (std::int64_t k = 1; k <= 25; ++k)
        if (rs::_linea_calidad(k, 25)) con.push_back(k);
    EXPECT_EQ(con, (std::vector<std::int64_t>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 25}));
    EXPECT_EQ(*rs::_linea_calidad(25, 25), "  [  25/25] 100.0% completado…");
    EXPECT_EQ(*rs::_linea_calidad(2, 25), "  [   2/25]   8.0% completado…");
    for (std::int64_t k = 1; k <= 5; ++k) EXPECT_TRUE(rs::_linea_calidad(k, 5));
}
