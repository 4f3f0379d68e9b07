// The quick look at dropped folders, the video card, the analysis estimate and the stage weights of an analysis.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/config.h"
#include "core/proyecto.h"
#include "mando/mando.h"
#include "proyecto_util.h"

using namespace proyecto_prueba;
namespace py = vion::proyecto;
namespace fx = vion::fixtures;

namespace {

// ffmpeg applies options to the next file named, so the lavfi source comes first, the encoding
// options follow its -i, and "{salida}" closes the list as the output. Anything in codificar
// therefore shapes the output and not the source.
std::string clip(const std::string& nombre, const std::string& fuente, const std::vector<std::string>& codificar) {
    std::vector<std::string> a = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", fuente};
    a.insert(a.end(), codificar.begin(), codificar.end());
    a.push_back("{salida}");
    return fx::hacer(nombre, a);
}
// At 30000/1001 fps, "-t 1" keeps the 30 frames that start before second 1, which last 30 * 1001 /
// 30000 = 1.001 s. The estimate checked in CarpetasDeCadaForma counts on that extra millisecond.
// The ultrafast preset turns B-frames off by itself, so bf alone decides whether the clip has
// them.
std::string h264(int bf) {
    return clip("inspeccion_h264_bf" + std::to_string(bf) + ".mp4", "testsrc=size=1920x1080:rate=30000/1001",
                {"-t", "1", "-c:v", "libx264", "-preset", "ultrafast", "-bf", std::to_string(bf), "-threads", "1"});
}
// 25 frames at 25 fps make exactly 1.0 s. x265 writes its own log past ffmpeg's "-v error", hence
// the separate log-level.
std::string hevc() {
    return clip("inspeccion_hevc.mp4", "testsrc=size=320x240:rate=25",
                {"-t", "1", "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none"});
}
// Tiny black frames keep a ten or twenty minute clip cheap to encode. The seconds stay as text so
// that the same digits reach the name and "-t"; a multiple of 0.04 gives whole frames at 25 fps
// (600.24 s is 15006 frames), so the duration comes out exact.
std::string largo(const std::string& segundos) {
    return clip("inspeccion_largo_" + segundos + ".mp4", "color=c=black:s=16x16:r=25",
                {"-t", segundos, "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1"});
}

// Missing parent folders are created too. copy_file throws when the target already exists, so each
// name can be placed only once in a given folder.
fs::path con(const fs::path& carpeta, const std::vector<std::pair<std::string, std::string>>& archivos) {
    fs::create_directories(carpeta);
    for (const auto& [nombre, origen] : archivos) fs::copy_file(origen, carpeta / nombre);
    return carpeta;
}

}  // namespace

TEST(ProyectoInspeccion, LaFichaDeUnVideoSaleDeSuContenedor) {
    vion::mando::conectar();
    const Valor a = py::_ficha(h264(0));
    EXPECT_EQ(a.claves(), (std::vector<std::string>{"modelo", "resolucion", "fps", "mp", "codec", "cuadros_b"}));
    EXPECT_EQ(a["modelo"], Valor(""));
    EXPECT_EQ(a["resolucion"], Valor("1920x1080"));
    // 30000/1001 is 29.97003, so this equality holds only if the card rounds the rate to two
    // decimals.
    EXPECT_EQ(a["fps"], Valor(29.97));
    EXPECT_EQ(a["mp"], Valor(2.0736));
    EXPECT_EQ(a["codec"], Valor("h264"));
    EXPECT_EQ(a["cuadros_b"], Valor(false));
    EXPECT_EQ(py::_ficha(h264(3))["cuadros_b"], Valor(true));
    EXPECT_EQ(py::_ficha(hevc())["codec"], Valor("hevc"));

    // The same two bad inputs, a file that is not a video and a path that does not exist, are told
    // apart by function: _ficha throws, while _duracion answers 0.0 so that a sum of durations can
    // go on.
    const fs::path d = carpeta("inspeccion_ficha");
    escribir(d / "texto.mp4", "no es un video");
    EXPECT_THROW(py::_ficha(d / "texto.mp4"), std::runtime_error);
    EXPECT_THROW(py::_ficha(d / "falta.mp4"), std::runtime_error);
    EXPECT_EQ(py::_duracion(d / "texto.mp4"), 0.0);
    EXPECT_EQ(py::_duracion(d / "falta.mp4"), 0.0);
    EXPECT_DOUBLE_EQ(py::_duracion(largo("600.24")), 600.24);
}

TEST(ProyectoInspeccion, CarpetasDeCadaForma) {
    vion::mando::conectar();
    const fs::path d = carpeta("inspeccion_formas");
    // The two clips differ in resolution, so the 1920x1080 expected below shows that the card
    // comes from a.mp4 and not from b.mp4.
    const fs::path buena = con(d / "buena", {{"a.mp4", h264(0)}, {"b.mp4", hevc()}});
    // The unreadable file comes first by name and a good one follows: the folder must still get
    // the warning, not the card of b.mp4, and both files stay in its count.
    const fs::path rota = con(d / "rota", {{"b.mp4", h264(0)}});
    escribir(rota / "a.mp4", "roto");
    const fs::path fotos = d / "fotos";
    escribir(fotos / "x.jpg", "jpg");
    fs::create_directories(d / "vacia");
    std::vector<std::pair<int, int>> avances;
    const Valor r = py::inspeccionar({buena.string(), rota.string(), fotos.string(), (d / "vacia").string()},
                                     [&](int h, int t) { avances.emplace_back(h, t); });
    // The callback runs once per folder, with the folders already done and the total, whether or
    // not the folder turns out usable. It starts at 0 and there is no closing {4, 4}.
    EXPECT_EQ(avances, (std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));
    EXPECT_EQ(r.claves(), (std::vector<std::string>{"carpetas", "minutos", "estimado", "estimado_min"}));
    const Valor& c = r["carpetas"];
    EXPECT_EQ(c[0].claves(), (std::vector<std::string>{"carpeta", "archivos", "minutos", "modelo", "resolucion", "fps"}));
    EXPECT_EQ(c[0]["archivos"], Valor(2));
    EXPECT_EQ(c[0]["resolucion"], Valor("1920x1080"));
    EXPECT_EQ(c[1], Valor::mapa({{"carpeta", rota.string()}, {"archivos", 2}, {"advertencia", "archivo_ilegible"}}));
    // Photos without videos are not a warning: the folder reports how many it has under "fotos",
    // while a folder with neither gets "sin_videos".
    EXPECT_EQ(c[2], Valor::mapa({{"carpeta", fotos.string()}, {"archivos", 0}, {"fotos", 1}}));
    EXPECT_EQ(c[3], Valor::mapa({{"carpeta", (d / "vacia").string()}, {"archivos", 0}, {"advertencia", "sin_videos"}}));
    // Only the usable folder counts: its minutes, and its camera in the estimate.
    EXPECT_EQ(r["minutos"], c[0]["minutos"]);
    // A card under a folder named Proxies is read; the engine's output folder is refused, saying why.
    const fs::path bajo = con(d / "Proxies" / "camA", {{"a.mp4", h264(0)}});
    const fs::path salida = con(d / "Vionworks", {{"a.mp4", h264(0)}});
    const Valor r2 = py::inspeccionar({bajo.string(), salida.string()});
    EXPECT_EQ(r2["carpetas"][0]["archivos"], Valor(1));
    EXPECT_EQ(r2["carpetas"][1],
              Valor::mapa({{"carpeta", salida.string()}, {"archivos", 0}, {"advertencia", "carpeta_salida"}}));
    // A phone's voice memo ahead of the clips is whole: passed over for the card, not an unreadable camera.
    const fs::path memo = con(d / "memo", {{"a.mp4", clip("inspeccion_nota_de_voz.mp4", "sine=d=1", {"-c:a", "aac"})},
                                           {"b.mp4", h264(0)}});
    const Valor r3 = py::inspeccionar({memo.string()});
    EXPECT_EQ(r3["carpetas"][0]["resolucion"], Valor("1920x1080"));
    EXPECT_FALSE(r3["carpetas"][0].contiene("advertencia"));
    // The expected minutes are the unrounded length of the two clips, 1.001 s plus 1.0 s, with the
    // card of the first. Only the transcription is compared because lectura_s changes with the
    // second argument of estimar, fixed at 4 here.
    EXPECT_EQ(r["estimado"]["transcripcion_s"], py::estimar(Valor::lista({Valor::mapa({{"minutos", (1.001 + 1.0) / 60.0},
                                                                                       {"mp", 2.0736},
                                                                                       {"fps", 29.97}})}),
                                                            4)["transcripcion_s"]);
}

TEST(ProyectoInspeccion, LosMinutosSeRedondeanDeLaSumaEntera) {
    vion::mando::conectar();
    const fs::path d = carpeta("inspeccion_minutos");
    const fs::path a = con(d / "a", {{"a.mp4", largo("600.24")}});
    const fs::path b = con(d / "b", {{"b.mp4", largo("1200.24")}});
    const Valor r = py::inspeccionar({a.string(), b.string()});
    EXPECT_EQ(r["carpetas"][0]["minutos"], Valor(10.0));
    EXPECT_EQ(r["carpetas"][1]["minutos"], Valor(20.0));
    // 600.24 s is 10.004 min and 1200.24 s is 20.004 min, shown as 10.0 and 20.0. Adding the
    // rounded figures would give 30.0; the full sum, 30.008, rounds to 30.01.
    EXPECT_EQ(r["minutos"], Valor(30.01));
}

TEST(ProyectoInspeccion, SinCarpetasQuedaElTiempoFijo) {
    const Valor r = py::inspeccionar({});
    EXPECT_EQ(r["carpetas"], Valor::lista());
    EXPECT_EQ(r["minutos"], Valor(0.0));
    const Valor& e = r["estimado"];
    EXPECT_EQ(e.claves(), (std::vector<std::string>{"lectura_s", "transcripcion_s", "discursos_s", "foco_s",
                                                    "microfonos_s_por_min", "precision"}));
    // Reading has a fixed part of 12.4 s even with no footage. The range runs from 0.75 to 1.35
    // times the figure, the low end rounded down and the high end up: 9.3 gives 9 and 16.74 gives
    // 17.
    EXPECT_EQ(e["lectura_s"], Valor::lista({9, 17}));
    for (const char* k : {"transcripcion_s", "discursos_s", "foco_s"}) EXPECT_EQ(e[k], Valor::lista({0, 0})) << k;
    // The microphone cost is given per minute because no microphone length is known here. It is
    // the same range over 9.05 s per minute, left unrounded: 9.05 * 0.75 = 6.7875 and 9.05 * 1.35
    // = 12.2175.
    EXPECT_NEAR(e["microfonos_s_por_min"][0].como_real(), 6.7875, 1e-12);
    EXPECT_NEAR(e["microfonos_s_por_min"][1].como_real(), 12.2175, 1e-12);
    EXPECT_EQ(e["precision"], Valor::mapa({{"rapida", 1.0}, {"normal", 1.0}, {"fina", 1.083}}));
    // Minutes are also rounded outwards: 9 s falls to 0 and 17 s rises to 1.
    EXPECT_EQ(r["estimado_min"], Valor::lista({0, 1}));
}

TEST(ProyectoInspeccion, UnaCarpetaQueElSistemaNoDejaLeer) {
    const fs::path d = carpeta("inspeccion_permiso");
    // The clip is encoded and copied before the fork, while the process still has its own rights;
    // mode 0700 then shuts out everyone but the owner and root.
    const fs::path cerrada = con(d / "cerrada", {{"a.mp4", h264(0)}});
    ASSERT_EQ(::chmod(cerrada.c_str(), 0700), 0);
    // The suite runs as root, who reads everything: the engine is run as nobody.
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    const pid_t hijo = ::fork();
    if (hijo == 0) {
        ::close(tubo[0]);
        ::dup2(tubo[1], 1);
        // The group has to go first: once the user is no longer root, setgid would be refused.
        // Exit code 2 marks a failure here and 127 a failed exec. _exit leaves without running the
        // exit handlers or flushing the buffers inherited from the test process.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        ::execl(VION_BUILD_DIR "/vion", "vion", "inspeccionar", cerrada.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(tubo[1]);
    // The output is drained before waitpid, since a child blocked on a full pipe would never end.
    // read returns 0 only when no write end is left open, which is why the parent closed its own
    // copy first.
    std::string salida;
    char buf[4096];
    for (ssize_t n; (n = ::read(tubo[0], buf, sizeof buf)) > 0;) salida.append(buf, static_cast<size_t>(n));
    ::close(tubo[0]);
    int st = 0;
    ::waitpid(hijo, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0) << salida;
    // The engine's output is taken as one JSON object per line, and the one wanted holds this
    // text. The search goes back to the previous line break and on to the next. When the result is
    // the very first line, npos + 1 wraps to 0, so the length still comes out right.
    const auto i = salida.find("\"tipo\": \"resultado\"");
    ASSERT_NE(i, std::string::npos) << salida;
    const auto inicio = salida.rfind('\n', i);
    const Valor r = vion::herramientas::json_leer(
        salida.substr(inicio == std::string::npos ? 0 : inicio + 1, salida.find('\n', i) - (inicio + 1)));
    // There is no "archivos" key, unlike the empty folder's 0: what could not be listed is not
    // counted.
    EXPECT_EQ(r["carpetas"], Valor::lista({Valor::mapa({{"carpeta", cerrada.string()}, {"advertencia", "sin_permiso"}})}));
}

// The cost per frame comes from a measured class, 2.0736 MP without B-frames or 8.2944 MP with
// them. Smaller footage, or footage barely above the class (2.1, 8.3), pays the class figure;
// larger footage scales by pixels: 19.90656 / 8.2944 = 2.4, and 8.456 * 2.4 = 20.2944. The codec
// makes no difference in these cases.
TEST(ProyectoEstimado, MilisegundosPorCuadro) {
    const std::vector<std::tuple<double, bool, std::string, double>> casos = {
        {2.0736, false, "h264", 4.829},
        {8.2944, true, "h264", 8.456},
        {5.184, true, "h264", 8.456},        // measured class, smaller footage: no scaling down
        {0.9216, false, "hevc", 4.829},      // 720p takes the 1080p class
        {5.1, false, "h264", 4.829 * 5.1 / 2.0736},
        {19.90656, true, "hevc", 20.2944},   // above every class
        {2.1, false, "h264", 4.829},
        {8.3, true, "h264", 8.456},
    };
    for (const auto& [mp, b, codec, ms] : casos) EXPECT_NEAR(py::ms_cuadro(mp, b, codec), ms, 1e-9) << mp << " " << codec;
    // The same case as a plain number, so that the check does not rest only on repeating the
    // formula.
    EXPECT_NEAR(py::ms_cuadro(5.1, false, "h264"), 11.877, 5e-4);
}

TEST(ProyectoEstimado, PartesDelAnalisis) {
    const Valor cam = Valor::lista(
        {Valor::mapa({{"minutos", 60.0}, {"fps", 29.97}, {"mp", 2.0736}, {"cuadros_b", false}, {"codec", "h264"}})});
    py::OpcionesEstimar sin_rango;
    sin_rango.rango = false;
    const Valor e = py::estimar(cam, 10, sin_rango);
    EXPECT_EQ(e.claves(), (std::vector<std::string>{"lectura_s", "transcripcion_s", "discursos_s", "foco_s", "microfonos_s"}));
    // 60 min at 29.97 fps are 107892 frames; at 4.829 ms each they take 521.01 s, and the fixed
    // 12.4 s make 533.41.
    EXPECT_NEAR(e["lectura_s"].como_real(), 533.41, 5e-3);
    EXPECT_NEAR(e["transcripcion_s"].como_real(), 120.0, 1e-9);
    EXPECT_NEAR(e["discursos_s"].como_real(), 59.16, 1e-9);
    EXPECT_EQ(e["foco_s"], Valor(0.0));
    EXPECT_EQ(e["microfonos_s"], Valor(0.0));
    const Valor r = py::estimar(cam, 10);
    // With the range on, each part becomes a pair of whole seconds: 533.41 gives 400.06 and
    // 720.10, so 400 and 721. The upper end is rounded up, not to the nearest.
    EXPECT_EQ(r, Valor::mapa({{"lectura_s", Valor::lista({400, 721})},
                              {"transcripcion_s", Valor::lista({90, 162})},
                              {"discursos_s", Valor::lista({44, 80})},
                              {"foco_s", Valor::lista({0, 0})},
                              {"microfonos_s", Valor::lista({0, 0})}}));
    // Twice the processors halve only the part that depends on frames: 521.01 / 2 + 12.4 = 272.91.
    // A count of 0 is taken as 1.
    EXPECT_NEAR(py::estimar(cam, 20, sin_rango)["lectura_s"].como_real(), 272.91, 5e-3);
    EXPECT_EQ(py::estimar(cam, 0, sin_rango)["lectura_s"], py::estimar(cam, 1, sin_rango)["lectura_s"]);
    py::OpcionesEstimar fina = sin_rango;
    fina.precision = "fina";
    // Precision multiplies only the reading of frames, so the fixed 12.4 s are set apart before
    // applying 1.083. A precision with an unknown name counts as factor 1.
    const double leido = e["lectura_s"].como_real() - 12.4;
    EXPECT_NEAR(py::estimar(cam, 10, fina)["lectura_s"].como_real(), 12.4 + leido * 1.083, 1e-9);
    fina.precision = "otra";
    EXPECT_EQ(py::estimar(cam, 10, fina)["lectura_s"], e["lectura_s"]);

    // The microphone estimate of contar-audio: no cameras, no transcription nor speeches.
    py::OpcionesEstimar mic;
    mic.transcribir = mic.discursos = false;
    mic.minutos_mic = 30.0;
    // 30 min * 9.05 s = 271.5 s, whose range 203.6 to 366.5 becomes 203 and 367.
    EXPECT_EQ(py::estimar(Valor::lista(), 4, mic)["microfonos_s"], Valor::lista({203, 367}));
}

// The camera clocks: a window a minute the camera shares with the one that filmed the most (one at least, six at
// most), for every camera but that one, and every minute's sound envelope.
TEST(ProyectoEstimado, SegundosDeLosRelojes) {
    const auto camaras = [](std::vector<double> minutos) {
        Valor l = Valor::lista();
        for (double m : minutos) l.agregar(Valor::mapa({{"minutos", m}}));
        return l;
    };
    // The two rates are read from the configuration, so this test checks the count of windows and
    // minutes and survives a new measurement of the rates.
    const double v = vion::config::ESTIMADO.relojes_s_por_ventana, m = vion::config::ESTIMADO.relojes_s_por_min;
    EXPECT_EQ(py::segundos_relojes(Valor::lista()), 0.0);
    EXPECT_EQ(py::segundos_relojes(camaras({90.0})), 0.0);
    // Shared minutes are cut down to whole windows: 3.5 gives 3. The envelope covers both cameras
    // in full, 30 + 3.5 minutes.
    EXPECT_NEAR(py::segundos_relojes(camaras({30.0, 3.5})), 3 * v + 33.5 * m, 1e-12);
    // The longest camera is the second, so order does not matter. Against it, 10 minutes are
    // capped at 6 windows and half a minute is raised to 1.
    EXPECT_NEAR(py::segundos_relojes(camaras({10.0, 30.0, 0.5})), (6 + 1) * v + 40.5 * m, 1e-12);
}

TEST(ProyectoEstimado, PesosDeLasEtapasDelAnalisis) {
    vion::mando::conectar();
    const fs::path d = carpeta("estimado_pesos");
    const fs::path cam = con(d / "cam", {{"a.mp4", h264(0)}, {"b.mp4", h264(0)}});
    const fs::path otra = d / "cam1";
    const Valor p = Valor::mapa({{"camaras", Valor::lista({Valor::mapa({{"nombre", "A"}, {"carpeta", cam.string()}}),
                                                          Valor::mapa({{"nombre", "B"}, {"carpeta", otra.string()}})})}});
    // The processor count is replaced by a fixed 10, so the expected weights do not depend on the
    // machine running the test.
    vion::config::Lecturas diez;
    diez.procesadores = [] { return std::optional<int>(10); };
    EXPECT_EQ(py::pesos_etapas(d, p, diez), std::nullopt);  // no queue file
    // Queued durations summing 60 minutes; the folder cam1 shares a prefix of text with cam and gets nothing.
    poner_json(d / "cola_meta.json",
               Valor::mapa({{(cam / "a.mp4").string(), Valor::mapa({{"duration_seconds", 1800.0}})},
                            {(cam / "b.mp4").string(), Valor::mapa({{"duration_seconds", 1800}})},
                            {(d / "cam10" / "c.mp4").string(), Valor::mapa({{"duration_seconds", 999}})},
                            {(cam / "c.mp4").string(), Valor::mapa({{"duration_seconds", Valor()}})}}));
    // The 3600 s come from the queue and not from the clips, which last about a second each. Whole
    // and real durations both count, a null one adds nothing, and cam10 must not be credited to
    // cam or cam1 for starting with the same text.
    const auto w = py::pesos_etapas(d, p, diez);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->claves(), (std::vector<std::string>{"escenas", "curvas", "calidad", "personas", "audio",
                                                     "transcripcion", "microfonos", "foco", "discursos", "relojes"}));
    // One camera with footage: no clocks to set.
    const std::vector<std::pair<std::string, double>> esperado = {
        {"escenas", 493.40}, {"curvas", 0.0521}, {"calidad", 6.408}, {"personas", 21.257}, {"audio", 1.6},
        {"transcripcion", 120.0}, {"microfonos", 0.0}, {"foco", 0.0}, {"discursos", 59.16}, {"relojes", 0.0}};
    for (const auto& [k, v] : esperado) EXPECT_NEAR((*w)[k].como_real(), v, 5e-3) << k;
    EXPECT_DOUBLE_EQ(py::segundos_en_cola(d, p), 3600.0);  // the footage the voice is measured against
    // No queued video in any camera folder: nothing.
    poner_json(d / "cola_meta.json", Valor::mapa({{"/otro/x.mp4", Valor::mapa({{"duration_seconds", 60}})}}));
    // Without footage the two functions answer differently: no weights at all here, but a plain
    // 0.0 from segundos_en_cola.
    EXPECT_EQ(py::pesos_etapas(d, p, diez), std::nullopt);
    EXPECT_EQ(py::segundos_en_cola(d, p), 0.0);
}

// The stages that hear the voice weighed by the voice the read measured: footage without voice costs them its
// reading (a twentieth of the per-minute figure), footage as talkative as the events they were measured on the same,
// and a talk more; the footage not measured keeps the per-minute figure, and the other stages are left as they are.
TEST(ProyectoEstimado, PesosPorLaVozMedida) {
    // The factor for measured footage is 0.05 + 0.95 * (share of voice / 0.19). A share of 684 /
    // 3600 = 0.19 gives 1, and voice throughout gives 0.05 + 5 = 5.05.
    const Valor pesos = Valor::mapa({{"escenas", 500.0}, {"transcripcion", 120.0}, {"discursos", 60.0}});
    struct Caso {
        double total_s, medidos_s, voz_s, factor;
    };
    // Measured and unmeasured footage are averaged by length: half at 0.05 and half at 1 give
    // 0.525. Measured seconds are limited to the total and voice to the measured seconds, so 7200
    // and 9000 both count as 3600.
    for (const auto& [total, medidos, voz, factor] : std::vector<Caso>{
             {3600, 3600, 0, 0.05},           // an hour without voice
             {3600, 1800, 0, 0.525},          // half of it measured, without voice
             {3600, 3600, 684, 1.0},          // a fifth of voice, as measured
             {3600, 3600, 3600, 5.05},        // voice all along
             {3600, 0, 0, 1.0},               // nothing measured yet
             {0, 100, 0, 1.0},                // no queue to measure against
             {3600, 7200, 9000, 5.05},        // more than there is: clamped
         }) {
        const Valor w = py::pesos_por_voz(pesos, total, medidos, voz);
        EXPECT_NEAR(w["transcripcion"].como_real(), 120.0 * factor, 1e-9) << medidos << " s measured, " << voz;
        EXPECT_NEAR(w["discursos"].como_real(), 60.0 * factor, 1e-9) << medidos << " s measured, " << voz;
        EXPECT_EQ(w["escenas"].como_real(), 500.0);
    }
    EXPECT_EQ(pesos["transcripcion"].como_real(), 120.0);  // the given weights stay as they were
    // A voice stage missing from the given weights is not added.
    EXPECT_FALSE(py::pesos_por_voz(Valor::mapa({{"escenas", 5.0}}), 60, 60, 0).contiene("transcripcion"));
}
