// The workbench's media commands through real engine processes (the media job, the contact sheet, the thumbnail
// job, the frame strips and the playable copy of a speech candidate), and the thumbnail pass and the media job's
// follow-up in process, with stand-ins for the extraction, the clock and the free space.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "core/trabajo.h"
#include "fixtures/fixtures.h"
#include "mando/mando/interno.h"
#include "mando/vion_motor.h"
#include "review/hoja.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::Motor;

namespace {

std::string proyecto_en(const fs::path& dir, bool en_pausa = false) {
    fs::create_directories(dir);
    std::ofstream(dir / "proyecto.json") << R"({"contrato": 1, "nombre": "P", "camaras": [])"
                                         << (en_pausa ? R"(, "visor_en_pausa": true})" : "}");
    return dir.string();
}

Valor registro(const fs::path& dir) { return *vion::herramientas::leer_json(dir / "proyecto.json"); }

struct Salida {
    int codigo;
    std::string texto;
    std::vector<Valor> de_tipo(const std::string& tipo) const {
        std::vector<Valor> r;
        for (Valor& e : vion::prueba::eventos_de(texto))
            if (e.obtener("tipo") == Valor(tipo)) r.push_back(std::move(e));
        return r;
    }
    Valor resultado() const {
        const auto r = de_tipo("resultado");
        return r.empty() ? Valor() : r.back();
    }
    Valor codigo_error() const {
        const auto r = de_tipo("error");
        return r.empty() ? Valor() : r.back().obtener("codigo");
    }
};

Salida correr(const std::vector<std::string>& args) {
    Motor m(args);
    const int c = m.terminar();
    return {c, m.leido};
}

// One catalogued video of `dur` seconds with no viewer copy: what the viewer still needs is that many seconds.
void con_video_sin_copia(const fs::path& dir, double dur) {
    std::ofstream(dir / "footage_analysis.json")
        << R"({"/cam/a.mp4": {"type": "video", "recording_start_time": 10.0, "metadata": {}}})";
    std::ofstream(dir / "medios.json") << R"({"version": 1, "archivos": {"/cam/a.mp4": {"clave": "x", "proxy": null,
        "onda": null, "tec": {"dur": )" << dur << "}}}}";
}

bool marcada(const fs::path& dir) { return fs::exists(dir / "miniaturas" / ".completas"); }

}  // namespace

// A paused viewer: without --reanudar nothing is prepared and no stage is announced; with it but without room the
// pause stays and nothing is republished; with room the pause goes, the application is told of the table and the
// job runs.
TEST(VionMedios, PausaDelVisor) {
    const fs::path base = vion::fixtures::carpeta_temporal("VionMedios.pausa");
    const fs::path dir = proyecto_en(base / "p", true);
    const std::string p = dir.string();
    std::ofstream(dir / "edit_plan.json") << R"({"timeline": []})";

    Salida s = correr({"medios", "--proyecto", p});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["en_pausa"], Valor(true));
    EXPECT_TRUE(s.de_tipo("etapas").empty() && s.de_tipo("etapa").empty()) << s.texto;
    EXPECT_FALSE(marcada(dir));

    // A viewer copy of about 30 years of video cannot fit any disk.
    con_video_sin_copia(dir, 1e9);
    s = correr({"medios", "--proyecto", p, "--reanudar"});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["en_pausa"], Valor(true));
    const Valor falta = s.resultado()["sin_lugar"];
    ASSERT_TRUE(falta.es_mapa()) << s.texto;
    EXPECT_TRUE(falta["disco"].es_texto());
    EXPECT_GT(falta["necesario"].como_real(), falta["libre"].como_real());
    EXPECT_TRUE(falta["necesario"].es_entero());
    EXPECT_TRUE(s.de_tipo("mesa").empty()) << s.texto;
    EXPECT_TRUE(s.de_tipo("etapa").empty()) << s.texto;
    EXPECT_EQ(registro(dir)["visor_en_pausa"], Valor(true));
    EXPECT_FALSE(marcada(dir));

    con_video_sin_copia(dir, 10.0);
    s = correr({"medios", "--proyecto", p, "--reanudar"});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_FALSE(registro(dir).contiene("visor_en_pausa"));
    // The resumed viewer is told first, then again at the end of the media run.
    const auto mesas = s.de_tipo("mesa");
    ASSERT_EQ(mesas.size(), 2u) << s.texto;
    EXPECT_EQ(mesas[0]["motivo"], Valor("medios"));
    ASSERT_EQ(s.de_tipo("etapa").size(), 1u) << s.texto;
    EXPECT_EQ(s.de_tipo("etapa")[0]["id"], Valor("copias"));
    EXPECT_EQ(s.de_tipo("etapas")[0]["comando"], Valor("medios"));
    const Valor r = s.resultado();
    EXPECT_EQ(r["total"], Valor(1));
    EXPECT_EQ(r["proxies"], Valor(0));
    EXPECT_EQ(r["sin_espacio"], Valor(false));
    EXPECT_FALSE(r.contiene("en_pausa"));
    // The thumbnail pass ran after the catalogue: the cut (no shot to extract) is complete.
    EXPECT_TRUE(marcada(dir));

    // Not paused, --reanudar is a plain run: only the run's own notice at its end.
    s = correr({"medios", "--proyecto", p, "--reanudar"});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["total"], Valor(1));
    EXPECT_EQ(s.de_tipo("mesa").size(), 1u) << s.texto;
}

// Another process holding medios.lock: the run answers ya_en_curso and neither the thumbnails nor the microphones
// run in it.
TEST(VionMedios, OtraCorridaEnCurso) {
    const fs::path dir = proyecto_en(fs::path(vion::fixtures::carpeta_temporal("VionMedios.en_curso")) / "p");
    const std::string p = dir.string();
    std::ofstream(dir / "edit_plan.json") << R"({"timeline": []})";
    const int fd = ::open((dir / "medios.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    Salida s = correr({"medios", "--proyecto", p});
    ::close(fd);
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["ya_en_curso"], Valor(true));
    EXPECT_FALSE(s.resultado().contiene("total"));
    EXPECT_FALSE(marcada(dir));

    s = correr({"medios", "--proyecto", p});
    EXPECT_FALSE(s.resultado().contiene("ya_en_curso")) << s.texto;
    EXPECT_TRUE(marcada(dir));
}

// The contact sheet and the thumbnail job: no cut makes nothing; a paused viewer answers en_pausa; a cut is
// marked complete once its (missing) thumbnails are made; a missing project is its catalogued error.
TEST(VionMedios, HojaYMiniaturas) {
    const fs::path base = vion::fixtures::carpeta_temporal("VionMedios.hoja");
    const fs::path dir = proyecto_en(base / "p");
    const std::string p = dir.string();

    Salida s = correr({"hoja", "--proyecto", p});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["planos"], Valor::lista());

    s = correr({"miniaturas", "--proyecto", p});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["hechas"], Valor(0));
    EXPECT_FALSE(marcada(dir));

    std::ofstream(dir / "edit_plan.json") << R"({"timeline": []})";
    s = correr({"miniaturas", "--proyecto", p});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["hechas"], Valor(0));
    EXPECT_FALSE(s.resultado().contiene("en_pausa"));
    EXPECT_EQ(vion::plataforma::leer_texto(dir / "miniaturas" / ".completas"), *vion::hoja::firma(dir));
    EXPECT_TRUE(s.de_tipo("mesa").empty()) << s.texto;

    // The sheet lists the cut's shot with the camera name the record gives it.
    std::ofstream(dir / "proyecto.json", std::ios::trunc)
        << R"({"contrato": 1, "nombre": "P", "camaras": [{"nombre": "Escenario", "carpeta": "/c"}]})";
    const std::string id = vion::proyecto::ids_camaras(registro(dir))[0];
    std::ofstream(dir / "edit_plan.json", std::ios::trunc)
        << R"({"timeline": [{"video_file": "/c/a.mp4", "start": 1, "end": 3, "camera_id": ")" << id << R"("}]})";
    s = correr({"hoja", "--proyecto", p});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    ASSERT_EQ(s.resultado()["planos"].tamano(), 1u) << s.texto;
    EXPECT_EQ(s.resultado()["planos"][0]["clave"], Valor(vion::hoja::clave("/c/a.mp4", 1, 3)));
    EXPECT_EQ(s.resultado()["planos"][0]["camara"], Valor("Escenario")) << s.texto;

    const fs::path pausado = proyecto_en(base / "q", true);
    s = correr({"miniaturas", "--proyecto", pausado.string()});
    EXPECT_EQ(s.resultado()["hechas"], Valor(0));
    EXPECT_EQ(s.resultado()["en_pausa"], Valor(true));
    s = correr({"miniaturas", "--proyecto", pausado.string(), "--reanudar"});
    EXPECT_EQ(s.resultado()["hechas"], Valor(0));
    EXPECT_FALSE(s.resultado().contiene("en_pausa"));
    EXPECT_FALSE(registro(pausado).contiene("visor_en_pausa"));

    for (const char* orden : {"hoja", "miniaturas", "medios"}) {
        s = correr({orden, "--proyecto", (base / "nada").string()});
        EXPECT_EQ(s.codigo, 1) << orden;
        EXPECT_EQ(s.codigo_error(), Valor("proyecto_movido")) << orden << s.texto;
    }
}

// The thumbnail job on a real clip: the missing thumbnail is made and announced, the cut marked complete and the
// sheet then shows it; the media job's pass on the complete cut makes nothing.
TEST(VionMedios, MiniaturasDeUnCorte) {
    const fs::path dir = proyecto_en(fs::path(vion::fixtures::carpeta_temporal("VionMedios.miniaturas_reales")) / "p");
    const std::string p = dir.string();
    const std::string clip = vion::fixtures::ruta("testsrc2_640x360_25.mp4");
    std::ofstream(dir / "edit_plan.json")
        << R"({"timeline": [{"video_file": ")" << clip << R"(", "start": 0.5, "end": 2.5}]})";

    Salida s = correr({"miniaturas", "--proyecto", p});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["hechas"], Valor(1));
    const auto hechas = s.de_tipo("miniatura");
    ASSERT_EQ(hechas.size(), 1u) << s.texto;
    EXPECT_EQ(hechas[0]["clave"], Valor(vion::hoja::clave(clip, 0.5, 2.5)));
    EXPECT_TRUE(vion::hoja::completas(dir));

    s = correr({"hoja", "--proyecto", p});
    ASSERT_EQ(s.resultado()["planos"].tamano(), 1u) << s.texto;
    EXPECT_EQ(s.resultado()["planos"][0]["miniatura"], hechas[0]["imagen"]);

    s = correr({"medios", "--proyecto", p});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_TRUE(s.de_tipo("miniatura").empty()) << s.texto;
}

// The strips of a clip through the command: rotation 0 and centre 0.0 by default, each strip announced with its
// frames and its progress, then the record; a file of no duration answers the empty record.
TEST(VionMedios, Cuadros) {
    const fs::path base = vion::fixtures::carpeta_temporal("VionMedios.cuadros");
    const fs::path dir = proyecto_en(base / "p");
    const std::string clip = vion::fixtures::ruta("testsrc2_640x360_25.mp4");

    Salida s = correr({"cuadros", "--proyecto", dir.string(), "--video", clip});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    const Valor r = s.resultado();
    EXPECT_NEAR(r["duracion"].como_real(), 4.0, 0.1);
    EXPECT_EQ(r["fps"], Valor(24.0));
    EXPECT_EQ(r["total"], Valor(96));
    const fs::path carpeta = r["carpeta"].como_texto();
    EXPECT_EQ(carpeta.parent_path(), dir / "miniaturas" / "cuadros");
    const auto tiras = s.de_tipo("cuadros");
    ASSERT_EQ(tiras.size(), 1u) << s.texto;
    EXPECT_EQ(tiras[0]["carpeta"], r["carpeta"]);
    EXPECT_EQ(tiras[0]["archivo"], Valor((carpeta / "tramo-0.mjpeg").string()));
    EXPECT_EQ(tiras[0]["desde"], Valor(0));
    EXPECT_GE(tiras[0]["hasta"].entero_o(0), 90);
    const auto avance = s.de_tipo("progreso");
    ASSERT_EQ(avance.size(), 1u) << s.texto;
    EXPECT_EQ(avance[0]["etapa"], Valor("cuadros"));
    EXPECT_EQ(avance[0]["unidad"], Valor("tramos"));
    EXPECT_EQ(avance[0]["global"], Valor(1.0));

    s = correr({"cuadros", "--proyecto", dir.string(), "--video", clip, "--giro", "0", "--centro", "0.0"});
    EXPECT_EQ(s.resultado()["carpeta"], r["carpeta"]);
    s = correr({"cuadros", "--proyecto", dir.string(), "--video", clip, "--giro", "90", "--centro", "1.5"});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_NE(s.resultado()["carpeta"], r["carpeta"]);

    const fs::path texto = base / "texto.mp4";
    std::ofstream(texto) << "no soy un video";
    s = correr({"cuadros", "--proyecto", dir.string(), "--video", texto.string()});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado().tamano(), 2u) << s.texto;  // v and tipo only
    EXPECT_TRUE(s.de_tipo("cuadros").empty());
}

// What has a video's name but is no footage on a disk (a FIFO, a link to one of the kernel's files, an empty file) is
// refused at once by the footage opener, as the analysis leaves it out: nothing waits on the prober's 30 s.
TEST(VionMedios, CuadrosDeLoQueNoEsUnVideo) {
    const fs::path base = vion::fixtures::carpeta_temporal("VionMedios.cuadros_no_video");
    const fs::path dir = proyecto_en(base / "p");
    ASSERT_EQ(::mkfifo((base / "tubo.mp4").c_str(), 0644), 0);
    fs::create_symlink("/proc/kmsg", base / "nucleo.mp4");
    std::ofstream(base / "vacio.mp4");
    for (const char* n : {"tubo.mp4", "nucleo.mp4", "vacio.mp4"}) {
        const std::string video = (base / n).string();
        const auto t0 = std::chrono::steady_clock::now();
        const Salida s = correr({"cuadros", "--proyecto", dir.string(), "--video", video});
        // At once (a quarter of a second on a loaded machine), never the prober's 30 s.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0) << n;
        EXPECT_EQ(s.codigo, 1) << n << s.texto;
        const auto errores = s.de_tipo("error");
        ASSERT_EQ(errores.size(), 1u) << n << s.texto;
        EXPECT_EQ(errores[0]["codigo"], Valor("archivo_ilegible")) << n;
        EXPECT_EQ(errores[0]["archivo"], Valor(video)) << n;
    }
    EXPECT_FALSE(fs::exists(dir / "miniaturas" / "cuadros"));
}

// A cancelled strip job ends with 130 and leaves no ffmpeg behind.
TEST(VionMedios, CuadrosCancelados) {
    const fs::path dir = proyecto_en(fs::path(vion::fixtures::carpeta_temporal("VionMedios.cuadros_cancelados")) / "p");
    const std::string clip = vion::fixtures::hacer(
        "testsrc2_160x90_5min.mp4", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-t", "300", "-i",
                                     "testsrc2=size=160x90:rate=25", "-c:v", "libx264", "-preset", "ultrafast",
                                     "-threads", "1", "-bitexact", "-an", "{salida}"});
    Motor m({"cuadros", "--proyecto", dir.string(), "--video", clip});
    ASSERT_TRUE(m.esperar("\"tipo\": \"cuadros\"", 60)) << m.leido;
    m.escribir("cancelar\n");
    EXPECT_EQ(m.terminar(), 130) << m.leido;
    EXPECT_NE(m.leido.find("\"estado\": \"cancelado\""), std::string::npos) << m.leido;
    EXPECT_EQ(m.leido.find("\"tipo\": \"resultado\""), std::string::npos) << m.leido;
    // No extraction of this project's strips still runs. The group is killed as the engine ends; on a loaded
    // machine a killed child can take a moment to go, so give it a few seconds before calling it left behind.
    const std::string marca = (dir / "miniaturas").string();
    auto vivos = [&] {
        std::vector<std::string> ids;
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string n = e.path().filename().string();
            if (n.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream in(e.path() / "cmdline", std::ios::binary);
            const std::string linea((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (linea.find(marca) != std::string::npos) ids.push_back(n);
        }
        return ids;
    };
    std::vector<std::string> quedan = vivos();
    for (int i = 0; i < 100 && !quedan.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        quedan = vivos();
    }
    EXPECT_TRUE(quedan.empty()) << "left running: " << quedan.front();
}

// The playable copy of a speech candidate: made once with one ffmpeg run, 360 pixels high, and the same path
// answered again without a second run; a file that is no video is archivo_ilegible naming it.
TEST(VionMedios, VistaPrevia) {
    const std::string megamind = "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";
    if (!fs::exists(megamind)) GTEST_SKIP() << "opencv-doc is not installed";
    const fs::path base = vion::fixtures::carpeta_temporal("VionMedios.vista_previa");
    const fs::path dir = proyecto_en(base / "p");

    // A stand-in ffmpeg folder that counts the runs of the real one.
    const fs::path bin = base / "bin";
    fs::create_directories(bin);
    const fs::path cuenta = base / "ffmpeg.cuenta";
    {
        std::ofstream(bin / "ffmpeg") << "#!/bin/sh\necho x >> " << vion::fixtures::sh(cuenta.string())
                                      << "\nexec ffmpeg \"$@\"\n";
        std::ofstream(bin / "ffprobe") << "#!/bin/sh\nexec ffprobe \"$@\"\n";
    }
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    fs::permissions(bin / "ffprobe", fs::perms::owner_all);
    const char* antes = std::getenv("VION_FFMPEG_DIR");
    const std::optional<std::string> previo = antes ? std::optional<std::string>(antes) : std::nullopt;
    ::setenv("VION_FFMPEG_DIR", bin.c_str(), 1);

    const Salida a = correr({"vista-previa", "--proyecto", dir.string(), "--archivo", megamind});
    const Salida b = correr({"vista-previa", "--proyecto", dir.string(), "--archivo", megamind});
    const fs::path texto = base / "texto.mp4";
    std::ofstream(texto) << "no soy un video";
    const Salida c = correr({"vista-previa", "--proyecto", dir.string(), "--archivo", texto.string()});
    if (previo)
        ::setenv("VION_FFMPEG_DIR", previo->c_str(), 1);
    else
        ::unsetenv("VION_FFMPEG_DIR");

    ASSERT_EQ(a.codigo, 0) << a.texto;
    ASSERT_EQ(b.codigo, 0) << b.texto;
    EXPECT_EQ(a.resultado()["archivo"], Valor(megamind));
    EXPECT_EQ(a.resultado()["vista_previa"], b.resultado()["vista_previa"]);
    const fs::path copia = a.resultado()["vista_previa"].como_texto();
    EXPECT_EQ(copia.parent_path(), dir / "voicestand");

    std::string lineas = vion::plataforma::leer_texto(cuenta);
    EXPECT_EQ(std::count(lineas.begin(), lineas.end(), '\n'), 2) << "one run for the copy, one for the text file";

    vion::plataforma::Orden o;
    o.argumentos = {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=height", "-of",
                    "csv=p=0", copia.string()};
    o.salida = vion::plataforma::Flujo::capturar;
    const auto r = vion::plataforma::ejecutar(o);
    EXPECT_EQ(r.salida.substr(0, r.salida.find_last_not_of("\r\n") + 1), "360");

    EXPECT_EQ(c.codigo, 1) << c.texto;
    EXPECT_EQ(c.codigo_error(), Valor("archivo_ilegible")) << c.texto;
    EXPECT_EQ(c.de_tipo("error")[0]["archivo"], Valor(texto.string()));
}

namespace {

// The thumbnail pass in process: a cut of `items` thumbnails of which `faltan` are missing, the free space of the
// disk, and a record of what the stand-ins saw.
struct Paso {
    fs::path dir;
    double reloj = 0.0;
    std::vector<std::optional<std::int64_t>> topes;
    std::vector<double> publicaciones;
    int compactaciones = 0;
    int listados = 0;
    std::function<void(vion::hoja::Sumidero&)> al_generar;
    std::optional<std::int64_t> hechas;  // unset: as many as the limit allows (none without a limit)

    explicit Paso(const std::string& etiqueta, int faltan, double libre) {
        dir = proyecto_en(fs::path(vion::fixtures::carpeta_temporal(etiqueta)) / "p");
        std::ofstream(dir / "edit_plan.json") << R"({"timeline": []})";
        vion::mando::prueba::PasoMiniaturas s;
        s.planos = [this, faltan](const std::string&) {
            ++listados;
            Valor l = Valor::lista();
            l.agregar(Valor::mapa({{"clave", "hecha"}, {"miniatura", "miniaturas/pack.bin#0-10"}}));
            for (int k = 0; k < faltan; ++k) l.agregar(Valor::mapa({{"clave", std::to_string(k)}, {"miniatura", ""}}));
            return l;
        };
        s.generar = [this](const std::string&, const Valor&, vion::hoja::Sumidero& sumidero,
                           std::optional<std::int64_t> tope) -> std::int64_t {
            topes.push_back(tope);
            if (al_generar) al_generar(sumidero);
            return hechas ? *hechas : tope ? *tope : 0;
        };
        s.compactar = [this](const std::string&, const Valor&, double) { ++compactaciones; };
        s.publicar = [this](const std::string&) { publicaciones.push_back(reloj); };
        s.reloj = [this] { return reloj; };
        vion::mando::prueba::fijar_miniaturas(s);
        vion::trabajo::fijar_libre([libre](const std::string&) { return libre; });
    }
    ~Paso() {
        vion::mando::prueba::fijar_miniaturas({});
        vion::trabajo::fijar_libre(nullptr);
    }
};

constexpr double RESERVA = 209'715'200.0;

}  // namespace

// The limit the free space sets and whether the cut is then marked complete.
TEST(VionMedios, MiniaturasSegunElEspacio) {
    struct Caso {
        const char* etiqueta;
        int faltan;
        double libre;
        std::optional<std::int64_t> tope;
        bool marca;
    };
    const std::vector<Caso> casos = {
        {"VionMedios.espacio.justo", 5, RESERVA + 100'000.0, 2, false},
        {"VionMedios.espacio.bajo", 5, RESERVA - 1.0, 0, false},
        {"VionMedios.espacio.nada", 5, 0.0, 0, false},
        {"VionMedios.espacio.holgado", 5, RESERVA + 200'000.0, std::nullopt, true},
        {"VionMedios.espacio.sin_faltas", 0, 0.0, std::nullopt, true},
    };
    for (const auto& c : casos) {
        Paso paso(c.etiqueta, c.faltan, c.libre);
        vion::mando::_miniaturas(paso.dir.string(), true);
        ASSERT_EQ(paso.topes.size(), 1u) << c.etiqueta;
        EXPECT_EQ(paso.topes[0], c.tope) << c.etiqueta;
        EXPECT_EQ(vion::hoja::completas(paso.dir), c.marca) << c.etiqueta;
        EXPECT_EQ(paso.compactaciones, 1) << c.etiqueta;
    }
}

// No cut: nothing is listed; a complete cut costs only the signature check unless all are asked for; a cut
// replaced during the pass is neither compacted nor marked complete.
TEST(VionMedios, MiniaturasSegunElCorte) {
    {
        Paso paso("VionMedios.corte.sin_plan", 3, 1e12);
        fs::remove(paso.dir / "edit_plan.json");
        EXPECT_EQ(vion::mando::_miniaturas(paso.dir.string(), true), 0);
        EXPECT_EQ(paso.listados, 0);
        EXPECT_TRUE(paso.topes.empty());
        EXPECT_TRUE(paso.publicaciones.empty());
    }
    {
        Paso paso("VionMedios.corte.completo", 0, 1e12);
        vion::hoja::marcar(paso.dir, *vion::hoja::firma(paso.dir));
        EXPECT_EQ(vion::mando::_miniaturas(paso.dir.string()), 0);
        EXPECT_EQ(paso.listados, 0);
        EXPECT_EQ(paso.compactaciones, 0);
        // Asked for all, the pass runs: nothing made, marked again, compacted, not published.
        EXPECT_EQ(vion::mando::_miniaturas(paso.dir.string(), true), 0);
        EXPECT_EQ(paso.listados, 1);
        EXPECT_EQ(paso.compactaciones, 1);
        EXPECT_TRUE(vion::hoja::completas(paso.dir));
        EXPECT_TRUE(paso.publicaciones.empty());
    }
    {
        Paso paso("VionMedios.corte.nuevo", 2, 1e12);
        paso.al_generar = [&](vion::hoja::Sumidero&) {
            std::ofstream(paso.dir / "edit_plan.json", std::ios::trunc) << R"({"timeline": [{"otro": 1}]})";
        };
        vion::mando::_miniaturas(paso.dir.string(), true);
        EXPECT_EQ(paso.compactaciones, 0);
        EXPECT_FALSE(vion::hoja::completas(paso.dir));
    }
}

// Thumbnails arriving every 0.5 s for 5 s republish the table at 2 s and 4 s, and once more at the end.
TEST(VionMedios, MiniaturasPublicanCadaDosSegundos) {
    Paso paso("VionMedios.publicar", 10, RESERVA + 10 * 40'000.0);
    paso.al_generar = [&](vion::hoja::Sumidero& s) {
        for (int k = 0; k < 10; ++k) {
            paso.reloj += 0.5;
            s.emitir("miniatura", Valor::mapa({{"clave", std::to_string(k)}, {"imagen", "x"}}));
            s.emitir("progreso", Valor::mapa({{"etapa", "miniaturas"}}));
        }
    };
    paso.hechas = 10;
    EXPECT_EQ(vion::mando::_miniaturas(paso.dir.string(), true), 10);
    EXPECT_EQ(paso.publicaciones, (std::vector<double>{2.0, 4.0, 5.0}));
}

// The media job's follow-up reads the record at most every 0.5 s, and keeps the last value when it cannot.
TEST(VionMedios, SeguirMiraElRegistroCadaMedioSegundo) {
    const fs::path dir = proyecto_en(fs::path(vion::fixtures::carpeta_temporal("VionMedios.seguir")) / "p");
    double t = 100.0;
    vion::mando::Seguir seguir(dir.string(), [&] { return t; });
    EXPECT_TRUE(seguir());
    proyecto_en(dir, true);
    t += 0.49;
    EXPECT_TRUE(seguir());  // not looked at yet
    t += 0.01;
    EXPECT_FALSE(seguir());
    fs::remove(dir / "proyecto.json");
    t += 1.0;
    EXPECT_FALSE(seguir());  // an unreadable record keeps the pause seen
    proyecto_en(dir);
    t += 0.5;
    EXPECT_TRUE(seguir());
}

// Clips whose names an ffmpeg or ffprobe would take for an option or a protocol, given relative to the engine's
// folder: their strips and thumbnails are made from the files themselves.
TEST(VionMedios, NombresQueParecenOpciones) {
    const fs::path base = vion::fixtures::carpeta_temporal("VionMedios.nombres");
    const fs::path dir = proyecto_en(base / "p");
    const fs::path medios = base / "medios";
    fs::create_directories(medios);
    for (const char* n : {"-x.mp4", "pipe:1"}) fs::copy_file(vion::fixtures::ruta("testsrc2_640x360_25.mp4"), medios / n);
    std::ofstream(dir / "edit_plan.json") << R"({"timeline": [{"video_file": "-x.mp4", "start": 0.5, "end": 2.5},
        {"video_file": "pipe:1", "start": 1.0, "end": 3.0}]})";
    // The engine runs in the media folder, so the names reach it bare.
    const auto en_medios = [&](const std::vector<std::string>& args) {
        const fs::path antes = fs::current_path();
        fs::current_path(medios);
        Motor m(args);
        fs::current_path(antes);
        const int c = m.terminar();
        return Salida{c, m.leido};
    };
    for (const char* n : {"-x.mp4", "pipe:1"}) {
        const Salida s = en_medios({"cuadros", "--proyecto", dir.string(), std::string("--video=") + n});
        ASSERT_EQ(s.codigo, 0) << n << s.texto;
        EXPECT_EQ(s.resultado()["total"], Valor(96)) << n << s.texto;
    }
    const Salida s = en_medios({"miniaturas", "--proyecto", dir.string()});
    ASSERT_EQ(s.codigo, 0) << s.texto;
    EXPECT_EQ(s.resultado()["hechas"], Valor(2)) << s.texto;
    for (const Valor& e : s.de_tipo("miniatura")) {
        const auto bytes = vion::plataforma::leer_bytes(e["imagen"].como_texto().substr(0, e["imagen"].como_texto().rfind('#')));
        EXPECT_FALSE(bytes.empty());
    }
}

// A cancel while the thumbnail job waits on ffmpeg: the engine ends, its children with it, and the picture it was
// making in the temporary folder is gone.
TEST(VionMedios, MiniaturasCanceladas) {
    const fs::path base = vion::fixtures::carpeta_temporal("VionMedios.miniaturas_canceladas");
    const fs::path dir = proyecto_en(base / "p");
    const fs::path tmp = base / "tmp", bin = base / "bin";
    fs::create_directories(tmp);
    fs::create_directories(bin);
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\ntouch " << vion::fixtures::sh((base / "empezo").string())
                                  << "\nwhile :; do sleep 1; done\n";
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    const std::string clip = vion::fixtures::ruta("testsrc2_640x360_25.mp4");
    std::ofstream(dir / "edit_plan.json")
        << R"({"timeline": [{"video_file": ")" << clip << R"(", "start": 0.5, "end": 2.5}]})";

    vion::fixtures::Entorno t("TMPDIR", tmp.c_str());
    vion::fixtures::Entorno f("VION_FFMPEG_DIR", bin.c_str());
    Motor m({"miniaturas", "--proyecto", dir.string()});
    for (int i = 0; i < 600 && !fs::exists(base / "empezo"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(base / "empezo")) << m.leido;
    bool temporal = false;
    for (const auto& e : fs::directory_iterator(tmp)) temporal = temporal || e.path().filename().string().starts_with("corvelle-miniatura-");
    EXPECT_TRUE(temporal);
    m.escribir("cancelar\n");
    EXPECT_EQ(m.terminar(), 130) << m.leido;

    const std::string marca = (bin / "ffmpeg").string();
    auto vivos = [&] {
        std::vector<std::string> ids;
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string n = e.path().filename().string();
            if (n.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream in(e.path() / "cmdline", std::ios::binary);
            const std::string linea((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (linea.find(marca) != std::string::npos) ids.push_back(n);
        }
        return ids;
    };
    std::vector<std::string> quedan = vivos();
    for (int i = 0; i < 100 && !quedan.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        quedan = vivos();
    }
    EXPECT_TRUE(quedan.empty()) << "left running: " << quedan.front();
    for (const auto& e : fs::directory_iterator(tmp))
        EXPECT_FALSE(e.path().filename().string().starts_with("corvelle-miniatura-")) << e.path();
}
