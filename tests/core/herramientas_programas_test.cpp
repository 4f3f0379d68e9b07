// Tool lookup, the start-up checks of tools and models, and pack slice references.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "fixtures/fixtures.h"
#include "core/herramientas.h"
#include "core/herramientas_prueba.h"
#include "core/plataforma.h"

namespace fs = std::filesystem;
using namespace vion::herramientas;
using herramientas_prueba::escribir;
using herramientas_prueba::leer;

namespace {

// Plants fake programs in throwaway folders and sets environment variables to check how binario,
// ruta and verificar find ffmpeg and ffprobe, how verificar_modelos reports models that do not
// load, and how partir_ref and leer_ref take a slice out of a pack. Each fake program prints its
// own file name, so a run shows which one was started. mensaje_de gives the text of a refused
// check. The current folder and the model loaders belong to the whole process, so the tests that
// change them put them back.
void programa(const fs::path& p) {
    std::ofstream(p) << "#!/bin/sh\necho " << p.filename().string() << "\n";
    // A file made by ofstream has no execute permission; without the owner's bit the lookup would
    // pass over it.
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

using vion::fixtures::Entorno;

// Gives "" when f returns normally, so a check that should have refused fails the comparison of
// texts. Other exceptions go on to the test.
std::string mensaje_de(const std::function<void()>& f) {
    try {
        f();
    } catch (const SalidaPedida& e) {
        EXPECT_EQ(e.codigo(), 1);
        return e.what();
    }
    return "";
}

}  // namespace

TEST(HerramientasProgramas, BusquedaConCarpetaDeFFmpeg) {
    fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_prog");
    fs::create_directories(dir / "ambos");
    fs::create_directories(dir / "solo_exe");
    fs::create_directories(dir / "bin");
    programa(dir / "ambos" / "ffmpeg");
    programa(dir / "ambos" / "ffprobe");
    programa(dir / "solo_exe" / "ffmpeg.exe");
    programa(dir / "bin" / "ffprobe");
    std::string path = (dir / "bin").string();
    // PATH holds only the folder with ffprobe. An ffmpeg installed on the machine cannot be found,
    // so a hit for ffmpeg below comes from VION_FFMPEG_DIR.
    Entorno p("PATH", path.c_str());

    {
        Entorno e("VION_FFMPEG_DIR", (dir / "ambos").c_str());
        EXPECT_EQ(binario("ffmpeg"), (dir / "ambos" / "ffmpeg").string());
        EXPECT_EQ(ruta("ffprobe"), (dir / "ambos" / "ffprobe").string());
        // Children started by a bare name go the same way.
        auto r = vion::plataforma::ejecutar({"ffmpeg"}, 10.0);
        EXPECT_EQ(r.salida, "ffmpeg\n");
    }
    {
        // Only ffmpeg.exe in the folder: it serves ffmpeg; ffprobe comes from the PATH search.
        Entorno e("VION_FFMPEG_DIR", (dir / "solo_exe").c_str());
        EXPECT_EQ(ruta("ffmpeg"), (dir / "solo_exe" / "ffmpeg.exe").string());
        EXPECT_EQ(ruta("ffprobe"), (dir / "bin" / "ffprobe").string());
    }
    {
        // An empty folder setting is ignored; nothing found gives the bare name.
        Entorno e("VION_FFMPEG_DIR", "");
        EXPECT_EQ(binario("ffmpeg"), std::nullopt);
        EXPECT_EQ(ruta("ffmpeg"), "ffmpeg");
    }
    {
        // A file that is not executable does not count.
        fs::create_directories(dir / "no_ejec");
        std::ofstream(dir / "no_ejec" / "ffmpeg") << "x";
        Entorno e("VION_FFMPEG_DIR", (dir / "no_ejec").c_str());
        EXPECT_EQ(binario("ffmpeg"), std::nullopt);
    }
    fs::remove_all(dir);
}

// POSIX shells read an empty PATH entry as the current folder. The lookup must not, or a program
// planted there would be run.
TEST(HerramientasProgramas, EntradaVaciaDelPathNoEligeLaCarpetaActual) {
    fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_prog");
    programa(dir / "ffmpeg");  // planted in the current folder
    fs::create_directories(dir / "rel");
    programa(dir / "rel" / "ffmpeg");
    fs::path antes = fs::current_path();
    fs::current_path(dir);
    Entorno e("VION_FFMPEG_DIR", nullptr);
    // Empty entries at the start, at the end and alone, then "." and a relative folder. "rel" does
    // hold a runnable ffmpeg, so None of these may be resolved against the current folder.
    for (const char* path : {":/nonexistent", "/nonexistent:", "", ".", "rel:/nonexistent::"}) {
        Entorno p("PATH", path);
        EXPECT_EQ(binario("ffmpeg"), std::nullopt) << "PATH=" << path;
        EXPECT_EQ(ruta("ffmpeg"), "ffmpeg");
    }
    // Leave the folder before deleting it, or the process would stay in one that no longer exists.
    fs::current_path(antes);
    fs::remove_all(dir);
}

TEST(HerramientasProgramas, VerificarHerramientas) {
    fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_prog");
    Entorno e("VION_FFMPEG_DIR", nullptr);
    Entorno p("PATH", dir.c_str());
    const std::string cola =
        " en esta computadora.\n"
        "Corvelle lo usa para leer la hora de grabación y el audio de cada clip; sin eso el corte saldría "
        "desordenado entre cámaras, sin ningún aviso.\n"
        "Instala ffmpeg (https://ffmpeg.org/download.html) o indica su carpeta en VION_FFMPEG_DIR.";
    // The same process goes from both missing, to one, to none, so verificar has to search again
    // on each call.
    EXPECT_EQ(mensaje_de(verificar), "ERROR: falta ffmpeg y ffprobe" + cola);
    programa(dir / "ffmpeg");
    EXPECT_EQ(mensaje_de(verificar), "ERROR: falta ffprobe" + cola);
    programa(dir / "ffprobe");
    EXPECT_NO_THROW(verificar());
    fs::remove_all(dir);
}

TEST(HerramientasProgramas, VerificarModelos) {
    fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_prog");
    const std::string cola =
        ".\nLos modelos vienen con la base de Corvelle (o el detector se indica en VION_RFDETR); nunca se bajan de "
        "internet.\nSin ellos los planos girados quedarían torcidos y los discursos se perderían, sin ningún aviso.";
    {
        Entorno r("VION_RFDETR", nullptr);
        EXPECT_NO_THROW(verificar_modelos(std::nullopt, false));
        EXPECT_NO_THROW(verificar_modelos());  // the built-in detector
    }
    {
        Entorno r("VION_RFDETR", "hog");
        EXPECT_NO_THROW(verificar_modelos(std::nullopt, false));
    }
    {
        // With false, only the presence of the weights is checked ("pesos ausentes"). By default
        // the detector is really loaded, so the same missing file is reported by the loader's
        // error type.
        Entorno r("VION_RFDETR", (dir / "rf-detr-base.pth").c_str());
        EXPECT_EQ(mensaje_de([] { verificar_modelos(std::nullopt, false); }),
                  "ERROR: no se pudo cargar el detector de personas RF-DETR (pesos ausentes)" + cola);
        EXPECT_EQ(mensaje_de([] { verificar_modelos(); }),
                  "ERROR: no se pudo cargar el detector de personas RF-DETR (system_error)" + cola);
        // One byte is enough for the presence check, but not for the load.
        std::ofstream(dir / "rf-detr-base.pth") << "x";
        EXPECT_NO_THROW(verificar_modelos(std::nullopt, false));
        EXPECT_EQ(mensaje_de([] { verificar_modelos(); }),
                  "ERROR: no se pudo cargar el detector de personas RF-DETR (Exception)" + cola);

        // Every failure is named, the detector first; the kind is the loader's error type.
        poner_cargador_voz([](const std::string& m) { throw std::runtime_error("no hay " + m); });
        EXPECT_EQ(mensaje_de([] { verificar_modelos("large-v3"); }),
                  "ERROR: no se pudo cargar el detector de personas RF-DETR (Exception) ni el modelo de voz "
                  "Whisper 'large-v3' (runtime_error)" +
                      cola);
        int cargas = 0;
        poner_cargador_detector([&] { ++cargas; });
        poner_cargador_voz([](const std::string&) {});
        EXPECT_NO_THROW(verificar_modelos("small"));
        EXPECT_EQ(cargas, 1);
        EXPECT_NO_THROW(verificar_modelos(std::nullopt, false));
        // Still 1: the call with false did not reach the loader.
        EXPECT_EQ(cargas, 1);
        // The detector's loader holds a reference to the local cargas, so it must be removed
        // before this block ends.
        poner_cargador_detector(nullptr);
        poner_cargador_voz(nullptr);
    }
    fs::remove_all(dir);
}

TEST(HerramientasProgramas, ReferenciasDePaquetes) {
    // A reference and its expected parts; no desde and largo means the text is a plain path to a
    // whole file.
    struct Caso {
        std::string ref, ruta;
        std::optional<std::uint64_t> desde, largo;
    };
    const auto MAX = std::numeric_limits<std::uint64_t>::max();
    // The slice counts only at the end of the text, after the last "#", as digits, a dash and
    // digits, with one newline allowed after it. Otherwise the whole text is the path. A number
    // too large for 64 bits still splits, held at MAX.
    for (const Caso& c : std::vector<Caso>{
             {"/p/ondas.bin#10-20", "/p/ondas.bin", 10, 20},
             {"/p/mi#boda/ondas.bin#0-5", "/p/mi#boda/ondas.bin", 0, 5},
             {"/p/mi#boda/ondas.bin", "/p/mi#boda/ondas.bin", {}, {}},
             {"/p/a.bin#1-2\n", "/p/a.bin", 1, 2},
             {"/p/a.bin#1-2\n\n", "/p/a.bin#1-2\n\n", {}, {}},
             {"/p/a.bin#-1-2", "/p/a.bin#-1-2", {}, {}},
             {"/p/a.bin#1-", "/p/a.bin#1-", {}, {}},
             {"/p/a.bin#1-2x", "/p/a.bin#1-2x", {}, {}},
             {"/p/a.bin#\xd9\xa3-1", "/p/a.bin#\xd9\xa3-1", {}, {}},  // Arabic-Indic digit: not a number
             {"/p/x\n#3-4", "/p/x\n", 3, 4},
             {"#3-4", "", 3, 4},
             {"/p/a#99999999999999999999999-1", "/p/a", MAX, 1},
         }) {
        RefPartida r = partir_ref(c.ref);
        EXPECT_EQ(r.ruta, c.ruta) << c.ref;
        EXPECT_EQ(r.desde, c.desde) << c.ref;
        EXPECT_EQ(r.largo, c.largo) << c.ref;
    }

    fs::path dir = herramientas_prueba::carpeta_temporal("herramientas_prog");
    fs::create_directories(dir / "con#almohadilla");
    fs::path pack = dir / "con#almohadilla" / "ondas.bin";
    std::ofstream(pack, std::ios::binary) << "0123456789";
    std::string p = pack.string();
    EXPECT_EQ(leer_ref(p), "0123456789");
    // The second number is a length, not an end: "#2-3" takes the three bytes from offset 2,
    // "234".
    EXPECT_EQ(leer_ref(p + "#2-3"), "234");
    EXPECT_EQ(leer_ref(p + "#2-0"), "");
    // A slice past the end is cut to what exists: of 100 bytes from offset 8 only "89" remain, and
    // from 10 or 50 nothing does.
    EXPECT_EQ(leer_ref(p + "#8-100"), "89");
    EXPECT_EQ(leer_ref(p + "#10-5"), "");
    EXPECT_EQ(leer_ref(p + "#50-5"), "");
    EXPECT_EQ(leer_ref(p + "#1-2\n"), "12");
    // Unlike 50, a start held at the 64-bit maximum is an error, not an empty slice.
    EXPECT_THROW(leer_ref(p + "#99999999999999999999-1"), std::system_error);
    EXPECT_THROW(leer_ref((dir / "falta.bin").string() + "#0-1"), std::system_error);
    EXPECT_THROW(leer_ref(dir.string()), std::system_error);
    fs::remove_all(dir);
}

TEST(HerramientasProgramas, SeleccionDeFFmpegNoCambiaNadaAqui) {
    Entorno a("CORVELLE_FFMPEG_EN_USO", "/opt/propia");
    Entorno b("CORVELLE_FFMPEG_DLL", "avcodec-59.dll");
    Entorno c("VION_FFMPEG_DIR", nullptr);
    ffmpeg_propia_windows();
    EXPECT_STREQ(std::getenv("CORVELLE_FFMPEG_EN_USO"), "/opt/propia");
    EXPECT_EQ(std::getenv("VION_FFMPEG_DIR"), nullptr);
    // The test does not set this one, so it must be absent from the environment that runs the
    // tests.
    EXPECT_EQ(std::getenv("OPENCV_FFMPEG_DLL_DIR"), nullptr);
}
