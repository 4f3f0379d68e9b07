// The media catalogue beside a real analysis: every video gets its record and a slice of the waveform pack, the
// viewer copies the read pass wrote are taken as they are, what it could not write is encoded, the review table
// carries them, and a later `vion medios` has nothing left to start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "mando/vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

std::size_t lineas(const fs::path& f, const std::string& con = "") {
    std::ifstream in(f);
    std::size_t n = 0;
    for (std::string l; std::getline(in, l);) n += l.find(con) != std::string::npos;
    return n;
}

}  // namespace

TEST(VionMediosAnalizar, CatalogoDeUnaCorrida) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionMediosAnalizar.corrida");
    fs::create_directories(d / "Cam");
    fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25.mp4"), d / "Cam" / "C0001.MP4");
    fs::copy_file(vion::fixtures::ruta("rotado_90.mp4"), d / "Cam" / "C0002.MP4");
    const fs::path p = d / "proyecto";
    // An ffmpeg that logs its calls before running the real one.
    const fs::path bin = d / "bin", registro = d / "llamadas.txt";
    fs::create_directories(bin);
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\necho \"$@\" >> " << vion::fixtures::sh(registro.string()) << "\nexec "
                                  << vion::fixtures::sh(vion::herramientas::binario("ffmpeg").value_or("/usr/bin/ffmpeg"))
                                  << " \"$@\"\n";
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    if (auto ffprobe = vion::herramientas::binario("ffprobe")) fs::create_symlink(*ffprobe, bin / "ffprobe");
    vion::fixtures::Entorno e("VION_FFMPEG_DIR", bin.c_str());
    {
        vion::prueba::Motor m({"crear", "--proyecto", p.string(), "--nombre", "Medios", "--camara",
                               "Cam=" + (d / "Cam").string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    {
        vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    auto indice = [&] {
        return vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "medios.json"))["archivos"];
    };
    const std::string uno = (d / "Cam" / "C0001.MP4").string(), dos = (d / "Cam" / "C0002.MP4").string();
    Valor idx = indice();
    ASSERT_EQ(idx.tamano(), 2u) << vion::herramientas::json_texto(idx);
    for (const auto& [ruta, en] : idx.entradas()) {
        EXPECT_TRUE(en["tec"].es_mapa()) << ruta;
        EXPECT_EQ(en["onda"].texto_o("").rfind("ondas/ondas-1.u8#", 0), 0u) << ruta;
    }
    EXPECT_EQ(idx[dos]["tec"]["rot"], Valor(90));
    // The read pass wrote the upright clip's copy under its key, and the catalogue names every copy the analysis
    // wrote by the time it ends (the workbench's media job then has nothing to find).
    EXPECT_TRUE(fs::exists(p / "proxies" / (idx[uno]["clave"].como_texto() + ".mp4")));
    std::set<std::string> nombradas;
    for (const auto& [ruta, en] : idx.entradas())
        if (en["proxy"].es_texto()) nombradas.insert(fs::path(en["proxy"].como_texto()).filename().string());
    for (const auto& f : fs::directory_iterator(p / "proxies"))
        EXPECT_TRUE(nombradas.count(f.path().filename().string())) << f.path();
    EXPECT_EQ(idx[uno]["proxy"], Valor("proxies/" + idx[uno]["clave"].como_texto() + ".mp4"));

    // A media run makes what is still missing and the review table carries every copy.
    {
        vion::prueba::Motor m({"medios", "--proyecto", p.string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    idx = indice();
    for (const auto& [ruta, en] : idx.entradas()) EXPECT_TRUE(fs::exists(p / en["proxy"].texto_o("-"))) << ruta;
    // The read pass's copy was taken as it is: the upright clip was never encoded.
    EXPECT_EQ(lineas(registro, uno + " -vf"), 0u);
    const Valor mesa = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "mesa.json"));
    std::size_t con_copia = 0;
    for (const Valor& a : mesa["archivos"].elementos())
        con_copia += a["proxy"].es_texto() && a["onda"].es_texto() && a["tec"].es_mapa();
    EXPECT_EQ(con_copia, 2u) << vion::herramientas::json_texto(mesa["archivos"]);

    // Everything is in place: another media run encodes and decodes nothing.
    const std::size_t copias = lineas(registro, "-force_key_frames"), ondas = lineas(registro, "s16le");
    {
        vion::prueba::Motor m({"medios", "--proyecto", p.string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    EXPECT_EQ(lineas(registro, "-force_key_frames"), copias);
    EXPECT_EQ(lineas(registro, "s16le"), ondas);
}

// An analysis that ends right after its read pass (no transcription): the catalogue still names every viewer copy
// the pass wrote, so a big event straight from the analysis has no copy left for the media job to find; a camera
// folder given relative to where the project was made is kept as the folder it named.
TEST(VionMediosAnalizar, NombraLasCopiasDeLaPasada) {
    const fs::path d = vion::fixtures::carpeta_temporal("VionMediosAnalizar.copias");
    std::vector<std::string> crear;
    for (int c = 1; c <= 2; ++c) {
        const fs::path cam = d / ("Cam" + std::to_string(c));
        fs::create_directories(cam);
        // Each camera its own footage: files equal to another camera's would be a copied card, left out.
        const char* clip = c == 1 ? "testsrc2_640x360_25.mp4" : "testsrc2_640x360_25_mudo.mp4";
        for (int i = 0; i < 6; ++i)
            fs::copy_file(vion::fixtures::ruta(clip), cam / ("C00" + std::to_string(c) + std::to_string(i) + ".MP4"));
        crear.push_back("--camara");
        // The second camera is given relative to where crear runs, as from a shell in the event's folder.
        crear.push_back("Cam" + std::to_string(c) + "=" + (c == 2 ? std::string("./Cam2") : cam.string()));
    }
    const fs::path p = d / "proyecto";
    std::vector<std::string> orden = {"crear", "--proyecto", p.string(), "--nombre", "Copias", "--sin-transcribir"};
    orden.insert(orden.end(), crear.begin(), crear.end());
    {
        const fs::path antes = fs::current_path();
        fs::current_path(d);
        vion::prueba::Motor m(orden);
        const int codigo = m.terminar();
        fs::current_path(antes);
        ASSERT_EQ(codigo, 0) << m.leido;
    }
    const Valor registro = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "proyecto.json"));
    EXPECT_EQ(registro["camaras"][1]["carpeta"], Valor((d / "Cam2").string()));
    {
        vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    const Valor idx = vion::herramientas::json_leer(vion::plataforma::leer_texto(p / "medios.json"))["archivos"];
    ASSERT_EQ(idx.tamano(), 12u);
    std::set<std::string> nombradas;
    for (const auto& [ruta, en] : idx.entradas())
        if (en["proxy"].es_texto()) nombradas.insert(fs::path(en["proxy"].como_texto()).filename().string());
    std::size_t copias = 0;
    for (const auto& f : fs::directory_iterator(p / "proxies")) {
        ++copias;
        EXPECT_TRUE(nombradas.count(f.path().filename().string())) << f.path();
    }
    EXPECT_EQ(copias, 12u);
}
