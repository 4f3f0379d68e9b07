// A phone held upright beside a landscape camera, as a user meets it: the phone stores its pixels turned and a
// display matrix that stands the picture up (ffprobe's rotation -90, 90 or 180), and every player shows the walkers
// upright. The analysis judges the picture as it is shown, so each phone clip keeps its own turn 0, and the exported
// items carry only what the editor needs to make up for the matrix: Premiere 27 and later, which apply no matrix,
// turn them by it; Resolve, which applies it, not at all. The landscape clip of the same scene is never turned.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
namespace fx = vion::fixtures;
using vion::herramientas::Valor;
using vion::prueba::Motor;

namespace {

const char* VTEST = "/usr/share/doc/opencv-doc/examples/data/vtest.avi";

// The walkers upright in a phone's portrait frame (432x576), its pixels stored turned by `filtro`, and the display
// matrix `matriz` that stands them up again.
std::string telefono(const std::string& filtro, const std::string& matriz) {
    const std::string pixeles =
        fx::hacer("telefono_retrato_pixeles" + matriz + ".mp4",
                  {"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", "{fixture:vtest_extracto.mp4}", "-vf",
                   "crop=432:576:336:0,setsar=1," + filtro, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-threads", "1",
                   "{salida}"});
    // The matrix goes on in a copy of the stream: this ffmpeg writes it only so.
    return fx::hacer("telefono_retrato_matriz" + matriz + ".mp4",
                     {"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", "file:" + pixeles, "-map", "0", "-c", "copy",
                      "-metadata:s:v:0", "rotate=" + matriz, "{salida}"});
}

struct Item {
    std::optional<long long> rotacion;  // the Basic Motion rotation, none when the item has none
    long long ancho = 0, alto = 0;      // the size its file is declared with
};

// The items of the document's sequences by clip name (the name before " ["), with their file's declared size.
std::map<std::string, Item> items_de(const fs::path& xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(xml.c_str())) << xml;
    std::map<std::string, std::pair<long long, long long>> tamanos;
    for (const pugi::xpath_node& x : doc.select_nodes("//file")) {
        const pugi::xml_node s = x.node().select_node(".//samplecharacteristics").node();
        if (s)
            tamanos[x.node().attribute("id").value()] = {s.child("width").text().as_llong(),
                                                          s.child("height").text().as_llong()};
    }
    std::map<std::string, Item> r;
    for (const pugi::xpath_node& x : doc.select_nodes("//sequence//video//clipitem")) {
        const pugi::xml_node c = x.node();
        std::string nombre = c.child("name").text().get();
        nombre = nombre.substr(0, nombre.find(" ["));
        Item it;
        if (const pugi::xml_node v = c.select_node(".//parameter[parameterid='rotation']/value").node())
            it.rotacion = v.text().as_llong();
        const auto t = tamanos.find(c.child("file").attribute("id").value());
        if (t != tamanos.end()) std::tie(it.ancho, it.alto) = t->second;
        EXPECT_FALSE(r.count(nombre)) << nombre << " twice in " << xml;
        r[nombre] = it;
    }
    return r;
}

bool correr(const std::vector<std::string>& orden) {
    Motor m(orden);
    const int r = m.terminar();
    EXPECT_EQ(r, 0) << orden[0] << ": " << m.leido;
    return r == 0;
}

}  // namespace

TEST(VionTelefono, UnTelefonoDerechoSoloLlevaLaCompensacionDeSuMatriz) {
    if (!fs::exists(VTEST)) GTEST_SKIP() << "opencv-doc missing";
    const fs::path base = fx::carpeta_temporal("VionTelefono.Derecho");
    const struct {
        const char* archivo;
        const char* filtro;
        const char* matriz;
        long long flag, premiere;  // the matrix as ffprobe gives it, the turn Premiere's item takes
    } casos[] = {
        {"VID_0001.mp4", "transpose=2", "-90", -90, 90},
        {"VID_0002.mp4", "transpose=1", "90", 90, -90},
        {"VID_0003.mp4", "hflip,vflip", "180", -180, 180},
    };
    fs::create_directories(base / "Telefono");
    fs::create_directories(base / "Cam");
    for (const auto& c : casos) fs::copy_file(telefono(c.filtro, c.matriz), base / "Telefono" / c.archivo);
    const fs::path apaisado = base / "Cam" / "C0001.mp4";
    fs::copy_file(fx::ruta("vtest_extracto.mp4"), apaisado);

    // The editors' folders of this test alone: an empty connector mailbox (Premiere 27 and later), a stand-in
    // Resolve that is never started.
    fx::Entorno conector("VION_CONECTOR_DIR", (base / "conector").c_str());
    fx::Entorno casa("HOME", (base / "casa").c_str());
    const fs::path app = base / "resolve_prueba";
    std::ofstream(app) << "#!/bin/sh\n";
    fs::permissions(app, fs::perms::owner_all);
    fx::Entorno resolve_app("VION_RESOLVE_APP", app.c_str());
    fx::Entorno resolve_dir("VION_RESOLVE_DIR", (base / "pedidos").c_str());
    fx::Entorno resolve_soporte("VION_RESOLVE_SOPORTE", (base / "soporte").c_str());
    fx::Entorno resolve_abierto("VION_RESOLVE_ABIERTO", "0");

    const std::string p = (base / "proyecto").string();
    ASSERT_TRUE(correr({"crear", "--proyecto", p, "--nombre", "Telefono", "--camara",
                        "Telefono=" + (base / "Telefono").string(), "--camara", "Cam=" + (base / "Cam").string(),
                        "--sin-discursos"}));
    ASSERT_TRUE(correr({"analizar", "--proyecto", p}));
    ASSERT_TRUE(correr({"armar", "--proyecto", p}));

    const Valor fa = vion::herramientas::json_leer(vion::plataforma::leer_texto(fs::path(p) / "footage_analysis.json"));
    const Valor paisaje = fa[apaisado.string()]["metadata"];
    EXPECT_EQ(paisaje["rot_propio"].entero_o(-1), 0);
    EXPECT_EQ(paisaje["rot_flag"].entero_o(-1), 0);
    const auto premiere = items_de(fs::path(p) / "timeline.xml");
    ASSERT_TRUE(premiere.count("C0001"));
    EXPECT_EQ(premiere.at("C0001").rotacion, std::nullopt);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.archivo);
        const Valor meta = fa[(base / "Telefono" / c.archivo).string()]["metadata"];
        EXPECT_EQ(meta["rot_flag"].entero_o(0), c.flag);
        EXPECT_EQ(meta["rot_propio"].entero_o(-1), 0) << vion::herramientas::json_texto(meta["rot_scores"]);
        EXPECT_EQ(meta["video_rotation"].entero_o(-1), 0);
        EXPECT_EQ(meta["width"].entero_o(0), 432);
        EXPECT_EQ(meta["height"].entero_o(0), 576);
        const std::string nombre = fs::path(c.archivo).stem().string();
        ASSERT_TRUE(premiere.count(nombre));
        EXPECT_EQ(premiere.at(nombre).rotacion, c.premiere);
    }

    // The same cut sent to Resolve: the request's document turns nothing and declares the phone's files as shown.
    ASSERT_TRUE(correr({"enviar", "--proyecto", p, "--editor", "resolve"}));
    std::vector<fs::path> pedidos;
    for (const auto& e : fs::recursive_directory_iterator(base / "pedidos"))
        if (e.path().extension() == ".xml") pedidos.push_back(e.path());
    ASSERT_EQ(pedidos.size(), 1u);
    const auto en_resolve = items_de(pedidos[0]);
    ASSERT_TRUE(en_resolve.count("C0001"));
    EXPECT_EQ(en_resolve.at("C0001").rotacion, std::nullopt);
    for (const auto& c : casos) {
        const std::string nombre = fs::path(c.archivo).stem().string();
        ASSERT_TRUE(en_resolve.count(nombre)) << nombre;
        EXPECT_EQ(en_resolve.at(nombre).rotacion, std::nullopt) << nombre;
        EXPECT_EQ(en_resolve.at(nombre).ancho, 432) << nombre;
        EXPECT_EQ(en_resolve.at(nombre).alto, 576) << nombre;
    }
}
