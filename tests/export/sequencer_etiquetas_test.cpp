// The user's label colours, the camera labels and the project's camera order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/proyecto.h"
#include "export/sequencer/interno.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace sq = vion::sequencer;
using vion::herramientas::Valor;

// A mailbox folder holding `etiquetas.json` with `texto`.
fs::path buzon(const std::string& etiqueta, const std::string& texto) {
    const fs::path d = vion::fixtures::carpeta_temporal("sequencer.etiquetas." + etiqueta);
    std::ofstream(d / "etiquetas.json") << texto;
    return d;
}

// The separator goes before each entry except the first, so the text stays valid JSON at any
// length. The tests rely on that to write lists of 15 and 17 colours that are wrong only in their
// count.
std::string colores(const std::vector<std::string>& c) {
    std::string s = "{\"version\": \"25.1\", \"colores\": [";
    for (std::size_t k = 0; k < c.size(); ++k) s += (k ? ", \"" : "\"") + c[k] + "\"";
    return s + "]}";
}

// Premiere's factory palette, lower case.
const std::vector<std::string> FABRICA = {"#a990dd", "#9ca3e5", "#48b3a1", "#e384e3", "#1d95d8", "#8ebf56",
                                          "#ea7fc4", "#e96f24", "#9e6ed4", "#2d45cd", "#219daa", "#e24a8f",
                                          "#b5937c", "#34a853", "#b45f06", "#f0d43c"};

// Sixteen greys from dark to light.
std::vector<std::string> grises(int n) {
    std::vector<std::string> g;
    for (int k = 0; k < n; ++k) {
        char buf[8];
        // Each channel is 20 + 14k, from 14 hex at k = 0 to E6 (230) at k = 15. From k = 17 the
        // value passes 255, needs three digits and no longer fits the buffer, so `n` must not go
        // above 17.
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X", 20 + 14 * k, 20 + 14 * k, 20 + 14 * k);
        g.push_back(buf);
    }
    return g;
}

TEST(SequencerEtiquetas, ArchivosQueNoSirven) {
    // Each list starts as the factory palette and gets one defect, so a rejection can only come
    // from that defect.
    std::vector<std::string> quince(FABRICA.begin(), FABRICA.end() - 1), diecisiete = FABRICA, sin_almohadilla = FABRICA,
                                                                          no_hex = FABRICA;
    diecisiete.push_back("#000000");
    sin_almohadilla[3] = "e384e3";
    no_hex[5] = "#8ebf5g";
    const std::pair<const char*, std::string> casos[] = {
        {"quince", colores(quince)},
        {"diecisiete", colores(diecisiete)},
        {"sin_almohadilla", colores(sin_almohadilla)},
        {"no_hex", colores(no_hex)},
        {"lista", "[" + colores(FABRICA) + "]"},
        {"sin_clave", "{\"version\": \"25.1\"}"},
        {"no_json", "{colores"},
    };
    for (const auto& [nombre, texto] : casos) {
        SCOPED_TRACE(nombre);
        // Each case gets a folder of its own, because `_asignacion_de` remembers its answer by
        // folder and would repeat the first one.
        const fs::path d = buzon(nombre, texto);
        // Output is captured to check that an unusable file is passed over without a message.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(sq::leer_etiquetas_premiere(d));
        EXPECT_FALSE(sq::_asignacion_de(d));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_FALSE(sq::leer_etiquetas_premiere(vion::fixtures::carpeta_temporal("sequencer.etiquetas.vacio")));
    // Lower-case digits are valid.
    EXPECT_EQ(sq::leer_etiquetas_premiere(buzon("fabrica", colores(FABRICA))), FABRICA);
}

TEST(SequencerEtiquetas, Asignacion) {
    // The factory palette: every application colour finds a coloured label, speech first.
    const auto fabrica = sq::_asignacion_de(buzon("asignacion.fabrica", colores(FABRICA)));
    ASSERT_TRUE(fabrica);
    EXPECT_EQ(fabrica->discurso, "Yellow");
    std::set<std::string> usadas = {fabrica->discurso};
    for (const auto& c : fabrica->camaras) usadas.insert(c);
    // A set drops repeats, so two colours sharing a label would bring the count below eleven.
    EXPECT_EQ(usadas.size(), 11u);

    // All grey: served from the greys, each colour the nearest one left, no position twice.
    const auto g = grises(16);
    // The greys start at #141414 and #222222. The first #101010 takes the nearest, position 0, and
    // the second, finding it taken, moves on to position 1.
    const auto todas_grises = sq::asignar_etiquetas({"#F2D600", "#5BB8F0", "#101010", "#101010"}, g);
    ASSERT_EQ(todas_grises.size(), 4u);
    EXPECT_EQ(todas_grises[2], std::string(sq::NOMBRES_PREMIERE[0]));  // the darkest grey
    EXPECT_EQ(todas_grises[3], std::string(sq::NOMBRES_PREMIERE[1]));  // the next one, the darkest being taken
    std::set<std::string> distintas;
    // Dereferencing needs a label in each answer, which holds here because sixteen positions serve
    // four colours.
    for (const auto& e : todas_grises) distintas.insert(*e);
    EXPECT_EQ(distintas.size(), 4u);

    // Fewer than eleven coloured positions: those go first, the rest are greys.
    std::vector<std::string> mezcla = grises(16);
    for (int k : {2, 5, 9}) mezcla[static_cast<std::size_t>(k)] = FABRICA[static_cast<std::size_t>(k)];
    // Five colours compete for three coloured positions. The first three use them up, in whatever
    // pairing, and only then do the fourth and fifth fall to greys.
    const auto pocas = sq::asignar_etiquetas({"#F2D600", "#5BB8F0", "#3D63D6", "#D45AB0", "#4F9E5E"}, mezcla);
    std::set<std::string> coloreadas = {"Caribbean", "Forest", "Blue"};
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(coloreadas.count(*pocas[static_cast<std::size_t>(k)])) << k;
    for (int k = 3; k < 5; ++k) EXPECT_FALSE(coloreadas.count(*pocas[static_cast<std::size_t>(k)])) << k;

    // Chroma 15 is the edge: 15.004 is coloured, 14.997 grey.
    const auto borde = sq::asignar_etiquetas({"#808080", "#808080"}, {"#696780", "#646780"});
    EXPECT_EQ(borde[0], std::string("Violet"));
    EXPECT_EQ(borde[1], std::string("Iris"));
    // More colours than positions; two equal labels: the lower position wins.
    const auto pocas_pos = sq::asignar_etiquetas({"#5BB8F0", "#5BB8F0", "#5BB8F0"}, {"#5BB8F0", "#5BB8F0"});
    EXPECT_EQ(pocas_pos[0], std::string("Violet"));
    EXPECT_EQ(pocas_pos[1], std::string("Iris"));
    EXPECT_FALSE(pocas_pos[2]);

}

TEST(SequencerEtiquetas, UnaLecturaPorCarpeta) {
    const fs::path d = buzon("una_vez", colores(grises(16)));
    const auto primera = sq::_asignacion_de(d);
    ASSERT_TRUE(primera);
    std::ofstream(d / "etiquetas.json") << colores(FABRICA);
    // The file now holds another palette, yet the answer is still the one made from the greys. A
    // test that reused a folder name would likewise get an earlier test's answer.
    EXPECT_EQ(sq::_asignacion_de(d), primera);
    // A broken file is tried once too.
    const fs::path roto = buzon("una_vez.roto", "{}");
    EXPECT_FALSE(sq::_asignacion_de(roto));
    std::ofstream(roto / "etiquetas.json") << colores(FABRICA);
    // The failure is remembered like a success, so repairing the file doesn't bring the labels
    // back for that folder.
    EXPECT_FALSE(sq::_asignacion_de(roto));
}

TEST(SequencerEtiquetas, CamarasYDiscurso) {
    // Eleven cameras, one more than there are camera labels, to reach the end of the list.
    const std::vector<std::string> orden = {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10", "c11"};
    ::setenv("VION_CONECTOR_DIR", vion::fixtures::carpeta_temporal("sequencer.etiquetas.sin").c_str(), 1);
    // The folder has no `etiquetas.json`, so the built-in names apply, by position in the order:
    // c2 is second and gets Blue.
    EXPECT_EQ(sq::color_camara("c2", orden), "Blue");
    EXPECT_EQ(sq::color_camara("otra", orden), "Cerulean");  // not in the order: letter A
    // An empty id gets no label, unlike an unknown id, which is treated as the first camera.
    EXPECT_EQ(sq::color_camara("", orden), "");
    EXPECT_EQ(sq::color_camara("c10", orden), "Purple");
    // Past the tenth camera the labels don't start over; the answer is empty.
    EXPECT_EQ(sq::color_camara("c11", orden), "");
    EXPECT_EQ(sq::color_discurso(), "Yellow");
    // The user's palette, all grey: the names come from it.
    ::setenv("VION_CONECTOR_DIR", buzon("camaras.grises", colores(grises(16))).c_str(), 1);
    // Changing the variable within one test works because the remembered assignment belongs to the
    // folder, and this is a new one.
    const auto a = sq::_asignacion();
    ASSERT_TRUE(a);
    EXPECT_EQ(sq::color_discurso(), a->discurso);
    EXPECT_EQ(sq::color_camara("c2", orden), a->camaras[1]);
    // Without this check the line above could also pass if the grey palette happened to give c2
    // its built-in name.
    EXPECT_NE(sq::color_camara("c2", orden), "Blue");
    ::unsetenv("VION_CONECTOR_DIR");
}

TEST(SequencerEtiquetas, OrdenDelProyecto) {
    const fs::path base = vion::fixtures::carpeta_temporal("sequencer.etiquetas.proyecto");
    testing::internal::CaptureStdout();
    // A missing folder and a folder without a project record both give no order and print nothing.
    EXPECT_FALSE(sq::orden_del_proyecto(base / "no_existe"));
    EXPECT_FALSE(sq::orden_del_proyecto(base));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    fs::create_directories(base / "p" / "Boda A");
    fs::create_directories(base / "p" / "Boda B");
    vion::proyecto::crear(base / "p", "boda", {{"A", (base / "p" / "Boda A").string()}, {"B", (base / "p" / "Boda B").string()}});
    const auto ids = sq::orden_del_proyecto(base / "p");
    ASSERT_TRUE(ids);
    // Compared with the ids read back from the record, so the test doesn't depend on how `crear`
    // forms them.
    EXPECT_EQ(*ids, vion::proyecto::ids_camaras(vion::proyecto::leer(base / "p")));
    EXPECT_EQ(ids->size(), 2u);

    // A damaged record says why, once, and gives no order.
    fs::create_directories(base / "roto");
    // Here the record exists but isn't valid JSON, which sets it apart from the silent cases
    // above.
    std::ofstream(base / "roto" / "proyecto.json") << "{no";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(sq::orden_del_proyecto(base / "roto"));
    const std::string dicho = testing::internal::GetCapturedStdout();
    // `rfind` with position 0 tests only how the text begins; the reason after the bracket is left
    // open and shown if the check fails.
    EXPECT_EQ(dicho.rfind("  [XML] sin el orden de cámaras del proyecto (", 0), 0u) << dicho;
}

}  // namespace
