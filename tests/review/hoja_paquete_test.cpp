// The thumbnail pack: index validity, the items that lie inside the pack, the references of a sheet, the writer,
// and the extraction of the missing thumbnails of real generated clips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "review/hoja.h"

namespace fs = std::filesystem;
using vion::herramientas::json_leer;
using vion::herramientas::Valor;
namespace hoja = vion::hoja;

namespace {

std::string bytes_de(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void escribir(const fs::path& f, const std::string& s) {
    fs::create_directories(f.parent_path());
    std::ofstream(f, std::ios::binary | std::ios::trunc) << s;
}

// The bytes a reference names: a pack slice "<pack>#<offset>-<length>" or a whole loose file.
std::string leer_ref(const fs::path& d, const std::string& ref) {
    const auto almohadilla = ref.rfind('#');
    if (almohadilla == std::string::npos) return bytes_de(d / ref);
    const std::string b = bytes_de(d / ref.substr(0, almohadilla));
    const std::string rango = ref.substr(almohadilla + 1);
    const auto guion = rango.find('-');
    return b.substr(std::stoul(rango.substr(0, guion)), std::stoul(rango.substr(guion + 1)));
}

struct Recogidas : hoja::Sumidero {
    std::vector<std::pair<std::string, Valor>> eventos;
    void emitir(std::string_view tipo, const Valor& campos) override { eventos.emplace_back(std::string(tipo), campos); }
    std::vector<Valor> de(const std::string& tipo) const {
        std::vector<Valor> r;
        for (const auto& [t, c] : eventos)
            if (t == tipo) r.push_back(c);
        return r;
    }
};

}  // namespace

TEST(HojaPaquete, GeneracionesEIndice) {
    const struct {
        const char* nombre;
        std::optional<std::int64_t> gen;
    } nombres[] = {{"hoja-1.mjpeg", 1},          {"hoja-007.mjpeg", 7}, {"hoja-.mjpeg", std::nullopt},
                   {"hoja-4.812.parcial.mjpeg", std::nullopt}, {"x/hoja-1.mjpeg", std::nullopt},
                   {"Hoja-1.mjpeg", std::nullopt}};
    for (const auto& n : nombres) EXPECT_EQ(hoja::_gen(n.nombre), n.gen) << n.nombre;

    const fs::path d = vion::fixtures::carpeta_temporal("HojaPaquete.indice");
    const fs::path m = d / "miniaturas";
    EXPECT_TRUE(hoja::indice(d)["paquete"].es_nulo());
    const struct {
        const char* texto;
        bool valido;
    } indices[] = {{R"({"v": 1, "paquete": "hoja-2.mjpeg", "items": {}, "otro": 1})", true},
                   {R"({"v": 2, "paquete": "hoja-2.mjpeg", "items": {}})", false},
                   {R"({"v": 1, "paquete": "hoja-2.mjpeg", "items": []})", false},
                   {R"({"v": 1, "paquete": null, "items": {}})", false},
                   {R"({"v": 1, "paquete": "otro.bin", "items": {}})", false},
                   {"{roto", false}};
    for (const auto& c : indices) {
        escribir(m / "hoja.json", c.texto);
        const Valor x = hoja::indice(d);
        EXPECT_EQ(x.obtener("paquete").es_texto(), c.valido) << c.texto;
        EXPECT_EQ(x.contiene("otro"), c.valido) << c.texto;  // a valid index is kept whole
    }

    // Appends go to the index's pack, else the newest pack by number, else generation 1.
    fs::remove(m / "hoja.json");
    EXPECT_EQ(hoja::_paquete_de(m, hoja::indice(d)), "hoja-1.mjpeg");
    escribir(m / "hoja-2.mjpeg", "");
    escribir(m / "hoja-10.mjpeg", "");
    EXPECT_EQ(hoja::_paquete_de(m, hoja::indice(d)), "hoja-10.mjpeg");
    EXPECT_EQ(hoja::_paquete_de(m, json_leer(R"({"paquete": "hoja-3.mjpeg"})")), "hoja-3.mjpeg");

    // Items past the pack's end are lost; one ending exactly at the end stays.
    escribir(m / "hoja-2.mjpeg", "0123456789");
    const Valor x = json_leer(R"({"v": 1, "paquete": "hoja-2.mjpeg",
                                  "items": {"a": [0, 4, 1.0], "b": [4, 6, 1.0], "c": [8, 3, 1.0]}})");
    const Valor sanos = hoja::_sanos(m, x);
    EXPECT_TRUE(sanos.contiene("a") && sanos.contiene("b"));
    EXPECT_FALSE(sanos.contiene("c"));
    EXPECT_EQ(hoja::_sanos(m, json_leer(R"({"paquete": null, "items": {"a": [0, 1, 1.0]}})")).tamano(), 0u);
}

// The writer appends, names each thumbnail by its slice, writes the index at the close; a key written again keeps
// its place with its new bytes; the references of a sheet prefer the pack to a loose file of the older layout.
TEST(HojaPaquete, EscribirYReferencias) {
    const fs::path d = vion::fixtures::carpeta_temporal("HojaPaquete.escribir");
    const std::string a(16, 'a'), b(16, 'b'), c(16, 'c');
    hoja::Paquete p(d);
    const std::string ra = p.agregar(a, "\xFF\xD8\xFF" "uno");
    const std::string rb = p.agregar(b, "\xFF\xD8\xFF" "dos!");
    EXPECT_EQ(ra, "miniaturas/hoja-1.mjpeg#0-6");
    EXPECT_EQ(rb, "miniaturas/hoja-1.mjpeg#6-7");
    const std::string ra2 = p.agregar(a, "\xFF\xD8\xFF" "otra vez");
    p.cerrar();
    const Valor x = hoja::indice(d);
    EXPECT_EQ(x["paquete"], Valor("hoja-1.mjpeg"));
    std::vector<std::string> claves;
    for (const auto& [k, v] : x["items"].entradas()) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{a, b}));
    EXPECT_EQ(x["items"][a][0], Valor(13));

    // A second writer appends after the first one's bytes.
    hoja::Paquete q(d);
    EXPECT_EQ(q.agregar(c, "\xFF\xD8\xFF"), "miniaturas/hoja-1.mjpeg#24-3");
    q.cerrar();

    escribir(d / "miniaturas" / (a + "-360.jpg"), "vieja");
    const std::string suelta(16, 'e');
    escribir(d / "miniaturas" / (suelta + "-360.jpg"), "suelta");
    escribir(d / "miniaturas" / (std::string(16, 'f') + "-180.jpg"), "otra altura");
    const auto ref = hoja::refs(d);
    EXPECT_EQ(ref(a), Valor(ra2));
    EXPECT_EQ(leer_ref(d, ref(a).como_texto()), "\xFF\xD8\xFF" "otra vez");
    EXPECT_EQ(leer_ref(d, ref(b).como_texto()), "\xFF\xD8\xFF" "dos!");
    EXPECT_EQ(ref(suelta), Valor("miniaturas/" + suelta + "-360.jpg"));
    EXPECT_TRUE(ref(std::string(16, 'f')).es_nulo());
    EXPECT_TRUE(ref(std::string(16, '0')).es_nulo());
}

// Real thumbnails: only the items without one, in filming order, `tope` first; each announced with its slice and
// counted in the progress; 360 pixels high, turned when the clip is; a file that is no video makes none.
TEST(HojaPaquete, GenerarMiniaturas) {
    const fs::path d = vion::fixtures::carpeta_temporal("HojaPaquete.generar");
    const std::string clip = vion::fixtures::ruta("testsrc2_640x360_25.mp4");
    const fs::path texto = d / "texto.mp4";
    escribir(texto, "no soy un video");
    const Valor lista = Valor::lista({
        Valor::mapa({{"clave", std::string(16, '1')}, {"ruta", clip}, {"inicio", 0.0}, {"fin", 2.0}, {"giro", 0},
                     {"cuando", 50.0}, {"miniatura", Valor()}}),
        Valor::mapa({{"clave", std::string(16, '2')}, {"ruta", clip}, {"inicio", 1.0}, {"fin", 3.0}, {"giro", 90},
                     {"cuando", 10.0}, {"miniatura", ""}}),
        Valor::mapa({{"clave", std::string(16, '3')}, {"ruta", clip}, {"inicio", 0.0}, {"fin", 1.0}, {"giro", 0},
                     {"cuando", 5.0}, {"miniatura", "miniaturas/hoja-1.mjpeg#0-10"}}),
        Valor::mapa({{"clave", std::string(16, '4')}, {"ruta", texto.string()}, {"inicio", 0.0}, {"fin", 1.0},
                     {"giro", 0}, {"cuando", 70.0}}),
    });

    Recogidas uno;
    EXPECT_EQ(hoja::generar(d, lista, uno, 6, 1), 1);
    ASSERT_EQ(uno.de("miniatura").size(), 1u);
    EXPECT_EQ(uno.de("miniatura")[0]["clave"], Valor(std::string(16, '2')));  // filmed first among the missing
    ASSERT_EQ(uno.de("progreso").size(), 1u);
    EXPECT_EQ(uno.de("progreso")[0]["total"], Valor(1));

    Recogidas todas;
    EXPECT_EQ(hoja::generar(d, lista, todas, 2), 2);
    const auto miniaturas = todas.de("miniatura");
    ASSERT_EQ(miniaturas.size(), 2u);
    const auto progreso = todas.de("progreso");
    ASSERT_EQ(progreso.size(), 3u);  // the item that failed is counted too
    EXPECT_EQ(progreso.back()["hecho"], Valor(3));
    EXPECT_EQ(progreso.back()["global"], Valor(1.0));
    EXPECT_EQ(progreso.back()["unidad"], Valor("miniaturas"));

    const auto ref = hoja::refs(d);
    for (const auto& [clave, ancho, alto] : {std::tuple{std::string(16, '1'), 640, 360}, std::tuple{std::string(16, '2'), 360, 640}}) {
        const Valor r = ref(clave);
        ASSERT_TRUE(r.es_texto()) << clave;
        const std::string jpeg = leer_ref(d, r.como_texto());
        const cv::Mat img = cv::imdecode(std::vector<uchar>(jpeg.begin(), jpeg.end()), cv::IMREAD_COLOR);
        EXPECT_EQ(img.cols, ancho) << clave;
        EXPECT_EQ(img.rows, alto) << clave;
    }
    EXPECT_TRUE(ref(std::string(16, '4')).es_nulo());
    // The announced image is the project folder joined with the slice.
    bool visto = false;
    for (const Valor& e : miniaturas)
        if (e["clave"] == Valor(std::string(16, '1')))
            visto = e["imagen"] == Valor((d / ref(std::string(16, '1')).como_texto()).string());
    EXPECT_TRUE(visto);
}

// When ffmpeg gives no picture, OpenCV makes it: still 360 pixels high.
TEST(HojaPaquete, SinFfmpegSacaOpenCV) {
    const fs::path d = vion::fixtures::carpeta_temporal("HojaPaquete.opencv");
    const fs::path bin = d / "bin";
    escribir(bin / "ffmpeg", "#!/bin/sh\nexit 1\n");
    escribir(bin / "ffprobe", "#!/bin/sh\nexit 1\n");
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    fs::permissions(bin / "ffprobe", fs::perms::owner_all);
    const char* antes = std::getenv("VION_FFMPEG_DIR");
    const std::optional<std::string> previo = antes ? std::optional<std::string>(antes) : std::nullopt;
    ::setenv("VION_FFMPEG_DIR", bin.c_str(), 1);
    const Valor item = Valor::mapa({{"clave", std::string(16, '9')},
                                    {"ruta", vion::fixtures::ruta("testsrc2_1280x720_25.mp4")},
                                    {"inicio", 1.0},
                                    {"fin", 2.0},
                                    {"giro", -90}});
    const auto jpeg = hoja::_sacar(item);
    if (previo)
        ::setenv("VION_FFMPEG_DIR", previo->c_str(), 1);
    else
        ::unsetenv("VION_FFMPEG_DIR");
    ASSERT_TRUE(jpeg.has_value());
    const cv::Mat img = cv::imdecode(std::vector<uchar>(jpeg->begin(), jpeg->end()), cv::IMREAD_COLOR);
    // Turned first, then scaled: a quarter-turned picture is 360 high here.
    EXPECT_EQ(img.rows, 360);
    EXPECT_EQ(img.cols, 202);  // 202.5 rounds to the even neighbour
}

// A clip tagged with a display rotation comes out upright and alike from ffmpeg and from OpenCV.
TEST(HojaPaquete, GiroIgualEnFfmpegYOpenCV) {
    const Valor item = Valor::mapa({{"clave", std::string(16, '8')},
                                    {"ruta", vion::fixtures::ruta("rotado_90.mp4")},
                                    {"inicio", 1.0},
                                    {"fin", 2.0},
                                    {"giro", 0}});
    const auto tamano = [](const std::optional<std::string>& jpeg) {
        if (!jpeg) return cv::Size();
        return cv::imdecode(std::vector<uchar>(jpeg->begin(), jpeg->end()), cv::IMREAD_COLOR).size();
    };
    const cv::Size por_ffmpeg = tamano(hoja::_sacar(item));
    const fs::path bin = fs::path(vion::fixtures::carpeta_temporal("HojaPaquete.giro")) / "bin";
    escribir(bin / "ffmpeg", "#!/bin/sh\nexit 1\n");
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    cv::Size por_opencv;
    {
        vion::fixtures::Entorno sin_ffmpeg("VION_FFMPEG_DIR", bin.c_str());
        por_opencv = tamano(hoja::_sacar(item));
    }
    EXPECT_EQ(por_ffmpeg, cv::Size(202, 360));
    EXPECT_EQ(por_opencv, por_ffmpeg);
}
