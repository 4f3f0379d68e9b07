// The edit-plan step through its entry, in process: the command line, the sequence size, the banner, the loads and
// their warnings, the early exits, and the clip-profile modes switched off whatever happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/shotsense.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"

namespace cl = vion::cutlist;
namespace fs = std::filesystem;
namespace sh = vion::shotsense;
using vion::herramientas::SalidaPedida;
using vion::herramientas::Valor;

namespace {

void escribir(const fs::path& p, const std::string& texto) {
    std::ofstream f(p, std::ios::binary);
    f << texto;
}

std::string leer(const fs::path& p) { return vion::plataforma::leer_texto(p); }

// What one run printed and how it ended.
struct Salida {
    std::string out, err;
    std::optional<int> estado;  // an exit request's status
    std::string mensaje;        // the exit request's or the failure's text
    bool fallo = false;         // ended by a failure that is no exit request
};

Salida correr(const std::vector<std::string>& args) {
    Salida s;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<std::string> argv = {"cutlist"};
    argv.insert(argv.end(), args.begin(), args.end());
    try {
        cl::main(argv);
    } catch (const SalidaPedida& e) {
        s.estado = e.codigo();
        s.mensaje = e.what();
    } catch (const std::exception& e) {
        s.fallo = true;
        s.mensaje = e.what();
    }
    s.out = testing::internal::GetCapturedStdout();
    s.err = testing::internal::GetCapturedStderr();
    return s;
}

bool contiene(const std::string& texto, const std::string& parte) { return texto.find(parte) != std::string::npos; }

class Paso : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = vion::fixtures::carpeta_temporal(std::string("cutlist_paso.") + info->test_suite_name() + "." +
                                               info->name());
        // Every run registers its project in the user's cross-project index: here, one under the test's folder
        // (the index path is fixed at its first use in the process).
        if (const char* v = std::getenv("XDG_DATA_HOME")) datos_antes = v;
        ::setenv("XDG_DATA_HOME", (dir / "datos").c_str(), 1);
        // One photo whose file is gone: nothing to refresh or measure, and an analysis that is not empty.
        analisis(R"({"/nada/IMG_1.JPG": {"type": "photo", "metadata": {"rotation_v": 8}}})");
        escribir(dir / "estilo.txt", "pacing: slow\n");
    }
    void TearDown() override {
        if (datos_antes)
            ::setenv("XDG_DATA_HOME", datos_antes->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    void analisis(const std::string& json) { escribir(dir / "footage_analysis.json", json); }
    // The run's arguments: the project, its own style file, a quick rebuild (no detector) unless told otherwise.
    std::vector<std::string> args(std::vector<std::string> mas = {}, bool rapido = true) const {
        std::vector<std::string> a = {dir.string(), "--style", (dir / "estilo.txt").string()};
        if (rapido) a.push_back("--rapido");
        a.insert(a.end(), mas.begin(), mas.end());
        return a;
    }
    static void modos_apagados() {
        EXPECT_FALSE(sh::_curvas_dir().has_value());
        EXPECT_FALSE(sh::_armado_dir().has_value());
    }

    fs::path dir;
    std::optional<std::string> datos_antes;
};

// The banner's sequence line of a run that got past it.
std::string linea_secuencia(const std::string& out) {
    const auto i = out.find("\nSequence: ");
    if (i == std::string::npos) return "";
    return out.substr(i + 11, out.find('\n', i + 1) - i - 11);
}

TEST_F(Paso, TamanoDeSecuencia) {
    struct Caso {
        const char* valor;
        const char* linea;
    };
    for (const Caso& c : {Caso{"1920X1080", "1920×1080"}, Caso{"1920x1080x30", "1920×1080"},
                          Caso{" 720 x 480 ", "720×480"}, Caso{"auto", "según el material"},
                          Caso{"vertical", "vertical"}, Caso{"horizontal", "horizontal"}}) {
        const Salida s = correr(args({"--sequence", c.valor}));
        EXPECT_EQ(linea_secuencia(s.out), c.linea) << c.valor << "\n" << s.out;
        EXPECT_FALSE(contiene(s.out, "non-interactive")) << c.valor;
        modos_apagados();
    }
    const Salida s = correr(args({"--sequence", "1280x720", "--escalar"}));
    EXPECT_EQ(linea_secuencia(s.out), "1280×720 · clips escalados");
    // The banner, label by label.
    EXPECT_TRUE(contiene(s.out, "\n" + std::string(60, '=') + "\nVionworks — Edit Plan Builder\nData:     " +
                                    dir.string() + "\nStyle:    " + (dir / "estilo.txt").string() +
                                    "\nMusic:    (none)\nSequence: 1280×720 · clips escalados\nOutput:   " +
                                    (dir / "edit_plan.json").string() + "\n" + std::string(60, '=') + "\n\n"))
        << s.out;
}

TEST_F(Paso, SecuenciaInvalidaAntesDeTodo) {
    // An older orientation stamp that the rotation check would rewrite: the file stays as it is.
    const std::string antes = R"({"/nada/A.MP4": {"metadata": {"rotation_v": 4, "video_rotation": 90}}})";
    analisis(antes);
    for (const char* v : {"7", "19x", "axb", "x1080", "1920x-", "0"}) {
        const Salida s = correr(args({"--sequence", v}));
        const std::string linea = std::string("ERROR: --sequence '") + v + "' invalid. Use 1-5 or WxH.";
        EXPECT_EQ(s.estado, 1) << v;
        EXPECT_EQ(s.mensaje, linea) << v;
        EXPECT_EQ(s.out, linea + "\n") << v;  // before the banner
        modos_apagados();
    }
    EXPECT_EQ(leer(dir / "footage_analysis.json"), antes);
}

TEST_F(Paso, SinSecuenciaFueraDeUnaTerminal) {
    const Salida s = correr(args());
    EXPECT_TRUE(contiene(s.out, "  [Sequence] No --sequence arg, non-interactive → using 1920×1080. Pass "
                                "--sequence to override.\n"));
    EXPECT_EQ(linea_secuencia(s.out), "1920×1080");
    EXPECT_FALSE(contiene(s.out, "16:9 HD Landscape (default)"));

    // Inside the engine standard input takes orders: even a terminal there is never asked.
    const int maestro = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(maestro, 0);
    ASSERT_EQ(::grantpt(maestro), 0);
    ASSERT_EQ(::unlockpt(maestro), 0);
    const int esclavo = ::open(::ptsname(maestro), O_RDWR | O_NOCTTY);
    ASSERT_GE(esclavo, 0);
    const int guardado = ::dup(STDIN_FILENO);
    ::dup2(esclavo, STDIN_FILENO);
    ASSERT_TRUE(::isatty(STDIN_FILENO));
    const Salida t = correr(args());
    ::dup2(guardado, STDIN_FILENO);
    ::close(guardado);
    ::close(esclavo);
    ::close(maestro);
    EXPECT_TRUE(contiene(t.out, "non-interactive → using 1920×1080")) << t.out;
}

TEST_F(Paso, SinAnalisis) {
    const std::string lineas = "\nERROR: No footage analysis found at " + (dir / "footage_analysis.json").string() +
                               "\nRun rushscan first.\n";
    for (const char* contenido : {static_cast<const char*>(nullptr), "{\"a\": ", "{}",
                                  R"({"/ev/Vionworks/proxy/A.MP4": {}, "/ev/cam/Vionworks/B.MP4": {}})"}) {
        if (contenido)
            analisis(contenido);
        else
            fs::remove(dir / "footage_analysis.json");
        const Salida s = correr(args());
        EXPECT_EQ(s.estado, 1) << (contenido ? contenido : "(none)");
        EXPECT_EQ(s.mensaje, "ERROR: No footage analysis found at " + (dir / "footage_analysis.json").string());
        EXPECT_TRUE(contiene(s.out, lineas)) << s.out;
        EXPECT_FALSE(contiene(s.out, "Building edit plan"));
        modos_apagados();
    }
    const Salida s = correr(args());
    EXPECT_TRUE(contiene(s.out, "  [Cargando] 2 archivo(s) generados por el programa, fuera del corte\n"
                                "  [Cargando] footage_analysis.json… 0 archivos\n"))
        << s.out;
}

TEST_F(Paso, CargaYAvisos) {
    struct Caso {
        const char* analisis;
        std::optional<std::string> aviso;  // the cameras' count in the clock warning, or no warning
    };
    const std::vector<Caso> casos = {
        {R"({"/a/A.MP4": {"camera_id": "A"}, "/b/B.MP4": {"camera_id": "B"}, "/c/C.MP4": {}})", "2"},
        {R"({"/a/A.MP4": {"camera_id": "A", "time_offset_applied": null},
             "/b/B.MP4": {"camera_id": "B", "time_offset_applied": null}})", "2"},
        {R"({"/a/A.MP4": {"camera_id": "A", "time_offset_applied": 0},
             "/b/B.MP4": {"camera_id": "B", "time_offset_applied": null}})", std::nullopt},
        {R"({"/a/A.MP4": {"camera_id": "A", "time_offset_applied": 0},
             "/b/B.MP4": {"camera_id": "B", "time_offset_applied": 3.5}})", std::nullopt},
        {R"({"/a/A.MP4": {"camera_id": "A"}, "/b/B.MP4": {"camera_id": "A"}})", std::nullopt},
        {R"({"/a/A.MP4": {"camera_id": "A"}, "/b/B.MP4": {"camera_id": "B"}, "/c/C.MP4": {"camera_id": "C"},
             "/x/Vionworks/D.MP4": {"camera_id": "D"}})", "3"},
        // Synced by the analysis (the reference and one measured by sound): no warning; one left on its own clock
        // still warns.
        {R"({"/a/A.MP4": {"camera_id": "A", "time_offset_applied": 0, "sync_method": "referencia"},
             "/b/B.MP4": {"camera_id": "B", "time_offset_applied": 0, "sync_method": "audio_evento"}})", std::nullopt},
        {R"({"/a/A.MP4": {"camera_id": "A", "time_offset_applied": 0, "sync_method": "referencia"},
             "/b/B.MP4": {"camera_id": "B", "time_offset_applied": 0, "sync_method": "propio"}})", "1 de 2"},
    };
    const std::string consejo =
        "            Corrige sus relojes en el panel Relojes de cámara de la mesa de trabajo, o con vion reloj "
        "(--camara N --corr SEGUNDOS).\n";
    for (const Caso& c : casos) {
        analisis(c.analisis);
        const Salida s = correr(args());
        const bool hay = contiene(s.out, "ningún reloj sincronizado") || contiene(s.out, "sin sincronizar con las demás");
        EXPECT_EQ(hay, c.aviso.has_value()) << c.analisis;
        // Some cameras synced: the warning names the others, and says nothing of the synced ones.
        if (c.aviso && c.aviso->find(" de ") != std::string::npos) {
            EXPECT_TRUE(contiene(s.out, "  [AVISO] " + *c.aviso +
                                            " cámaras sin sincronizar con las demás (B): sus relojes no se corrigen y "
                                            "su lugar en el orden cronológico puede estar mal.\n" + consejo))
                << s.out;
            EXPECT_FALSE(contiene(s.out, "ningún reloj sincronizado")) << s.out;
        } else if (c.aviso) {
            EXPECT_TRUE(contiene(s.out, "  [AVISO] " + *c.aviso +
                                            " cámaras y ningún reloj sincronizado entre ellas: el orden cronológico "
                                            "puede estar mal.\n" + consejo))
                << s.out;
        }
    }
    // The project's cameras by their names; a photo in a camera's folder makes no camera of its own, and an English
    // project hears it in English.
    escribir(dir / "proyecto.json", R"({"contrato": 1, "nombre": "P", "idioma": "en", "camaras": [)"
                                    R"({"nombre": "Cam A", "carpeta": "/a"}, {"nombre": "Cam B", "carpeta": "/b"}]})");
    analisis(R"({"/a/A.MP4": {"camera_id": "cam_a", "time_offset_applied": 0, "sync_method": "referencia"},
                 "/a/foto.jpg": {"type": "photo", "camera_id": "cam_0"},
                 "/b/B.MP4": {"camera_id": "cam_b", "time_offset_applied": 0, "sync_method": "propio"}})");
    const Salida en = correr(args({"--interfaz", "en"}));
    EXPECT_TRUE(contiene(en.out, "  [WARNING] 1 of 2 cameras not synced to the others (Cam B): their clocks are not "
                                "corrected — their place in the chronological order may be wrong.\n"
                                "            Set their clocks in the workbench's Camera clocks panel, or with vion "
                                "reloj (--camara N --corr SECONDS).\n"))
        << en.out;
    fs::remove(dir / "proyecto.json");
    escribir(dir / "transcripts.json", R"({"/a/A.MP4": {}, "/b/B.MP4": {}})");
    analisis(R"({"/a/A.MP4": {}, "/b/B.MP4": {}, "/c/C.MP4": {}})");
    const Salida s = correr(args());
    EXPECT_TRUE(contiene(s.out, "  [Cargando] footage_analysis.json… 3 archivos\n"
                                "  [Cargando] transcripts.json… 2 transcripciones\n"
                                "  [Style] Loaded preferences from " +
                                    (dir / "estilo.txt").string() + "\n"))
        << s.out;
    EXPECT_TRUE(contiene(s.out, "  Loaded 3 file(s), 2 transcript(s)\n\n")) << s.out;
}

TEST_F(Paso, GirosYRespuestasDeDiscurso) {
    escribir(dir / "rotation_overrides.json", R"({"C0001": 90, "C0002": -90.0})");
    Salida s = correr(args());
    EXPECT_TRUE(contiene(s.out, "  [Rotation] Overrides: {'C0001': 90, 'C0002': -90.0}\n")) << s.out;
    // Nothing writes this file: a bad one is ignored with a line, and the build goes on.
    for (const char* malo : {"{\"C0001\": ", "[90]", R"({"C0001": "90"})", R"({"C0001": 45.5})"}) {
        escribir(dir / "rotation_overrides.json", malo);
        s = correr(args());
        EXPECT_TRUE(contiene(s.out, "  [WARNING] rotation_overrides.json ilegible (")) << malo << "\n" << s.out;
        EXPECT_FALSE(contiene(s.out, "[Rotation] Overrides")) << malo;
        EXPECT_TRUE(contiene(s.out, "  Loaded 1 file(s)")) << malo;
    }
    fs::remove(dir / "rotation_overrides.json");
    escribir(dir / "rotation_overrides.json", "{}");
    escribir(dir / "speech_overrides.json", R"({"files": {"/a.mp4": false, "/b.mp4": true, "/c.mp4": "sí"}})");
    s = correr(args());
    EXPECT_FALSE(contiene(s.out, "[Rotation]"));
    EXPECT_TRUE(contiene(s.out, "  [SpeechGate] 1 archivo(s) desmentidos como discurso → se cortan como b-roll "
                                "normal\n"))
        << s.out;
}

TEST_F(Paso, ModosApagadosTrasCualquierFin) {
    // A style value the build cannot read, a quick rebuild and VION_CURVAS: whatever ends the run, both modes end off.
    escribir(dir / "estilo.txt", "total_duration_minutes: abc\n");
    const char* antes = std::getenv("VION_CURVAS");
    const std::optional<std::string> guardado = antes ? std::optional<std::string>(antes) : std::nullopt;
    ::setenv("VION_CURVAS", "1", 1);
    const Salida s = correr(args());
    if (guardado)
        ::setenv("VION_CURVAS", guardado->c_str(), 1);
    else
        ::unsetenv("VION_CURVAS");
    EXPECT_TRUE(s.fallo || s.estado) << s.out;
    modos_apagados();
}

TEST_F(Paso, DetectorSoloCuandoHaceFalta) {
    const char* antes = std::getenv("VION_RFDETR");
    const std::optional<std::string> guardado = antes ? std::optional<std::string>(antes) : std::nullopt;
    const auto restaurar = [&] {
        vion::herramientas::poner_cargador_detector({});
        if (guardado)
            ::setenv("VION_RFDETR", guardado->c_str(), 1);
        else
            ::unsetenv("VION_RFDETR");
    };
    int cargas = 0;
    vion::herramientas::poner_cargador_detector([&] { ++cargas; });
    ::setenv("VION_RFDETR", "hog", 1);
    // Nothing in a quick rebuild, nor in this exact build over stored nothing-to-measure, looks through it.
    correr(args());
    correr(args({}, false));
    const int sin_falta = cargas;
    // Measuring ahead does: it is loaded before the build.
    const Salida medir = correr(args({"--precalentar"}, false));
    const int con_falta = cargas;

    // A named model that is missing stops the step before anything is refreshed or printed.
    vion::herramientas::poner_cargador_detector({});
    ::setenv("VION_RFDETR", (dir / "falta.onnx").c_str(), 1);
    const std::string estampado = R"({"/nada/A.MP4": {"metadata": {"rotation_v": 4, "video_rotation": 90}}})";
    analisis(estampado);
    const Salida falta = correr(args());
    restaurar();

    EXPECT_EQ(sin_falta, 0);
    EXPECT_EQ(con_falta, 1);
    EXPECT_TRUE(contiene(medir.out, "Edit Plan Builder")) << medir.out << medir.mensaje;
    EXPECT_EQ(falta.estado, 1);
    EXPECT_EQ(falta.mensaje.rfind("ERROR: no se pudo cargar ", 0), 0u) << falta.mensaje;
    EXPECT_FALSE(contiene(falta.out, "Edit Plan Builder")) << falta.out;
    EXPECT_EQ(leer(dir / "footage_analysis.json"), estampado);
    modos_apagados();
}

TEST_F(Paso, LineaDeOrdenes) {
    struct Caso {
        std::vector<std::string> args;
        int estado;
        const char* en_err;
    };
    const std::vector<Caso> casos = {
        {{"--interfaz", "fr"}, 2, "cutlist: error: argument --interfaz: invalid choice: 'fr' (choose from 'es', 'en')"},
        {{"--desconocida"}, 2, "cutlist: error:"},
        {{"--sequence"}, 2, "cutlist: error:"},
        {{"-h"}, 0, ""},
    };
    for (const Caso& c : casos) {
        const Salida s = correr(c.args);
        EXPECT_EQ(s.estado, c.estado) << c.args[0];
        EXPECT_TRUE(contiene(s.err, c.en_err)) << s.err;
        EXPECT_FALSE(contiene(s.out, "Edit Plan Builder")) << c.args[0];
    }
    EXPECT_TRUE(contiene(correr({"-h"}).out, "Vionworks: build edit plan from footage analysis"));

    // Paths are made absolute, with `~` expanded; the plan goes to --output, the default style to the engine root.
    const cl::Argumentos a = cl::leer_argumentos({"cutlist", "rel/../proyecto", "--output", "~/otro/plan.json"});
    EXPECT_EQ(a.data_folder, fs::weakly_canonical(fs::current_path()) / "proyecto");
    EXPECT_EQ(a.output, fs::weakly_canonical(std::getenv("HOME")) / "otro" / "plan.json");
    EXPECT_EQ(a.style, vion::plataforma::raiz_motor() / "mi-estilo.txt");
    EXPECT_EQ(a.interfaz, "es");
    const cl::Argumentos b = cl::leer_argumentos({"cutlist"});
    EXPECT_EQ(b.data_folder, vion::plataforma::resolver((vion::plataforma::raiz_motor() / "raw-footage").string()));
    EXPECT_EQ(b.output, b.data_folder / "edit_plan.json");
}

}  // namespace
