// Every anchored recording against its cameras: the clip table a recording sees, the interview test, the records
// without a measurement, and generated events (a recorder 50 ppm slow under two cameras, one that lost audio twice,
// a one-take interview, two cameras' C0001) with a second call served by the memo.
#include <algorithm>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "fixtures/fixtures.h"
#include "core/json.h"
#include "core/plataforma.h"
#include "layers/sync_medios.h"

using namespace vion;
using herramientas::Valor;
namespace sb = vion::soundbench;
namespace fs = std::filesystem;

namespace {

constexpr double T0 = 1714557600.0;  // the source's second 0 on the cameras' clock

Valor video(double inicio, double dur, const Valor& camara) {
    Valor e = Valor::mapa({{"type", "video"},
                           {"recording_start_time", inicio},
                           {"metadata", Valor::mapa({{"duration_seconds", dur}})}});
    if (!camara.es_nulo()) e.poner("camera_id", camara);
    return e;
}

Valor anclada(double epoch, double dur) {
    return Valor::mapa({{"duracion_s", dur}, {"anclaje", Valor::mapa({{"estado", "anclado"}, {"epoch", epoch}})}});
}

// Where second 0 of a clip starting at source second `s` sounds in the recorder.
double en_grabadora(double s) { return (s - sync_medios::R0_S) * sync_medios::GRABADORA_K; }

std::string ids(const std::vector<sb::ClipEnReloj>& t) {
    std::string s;
    for (const auto& c : t)
        s += c.clip + "=" + (c.t0 ? herramientas::repr_real(*c.t0) : "-") + "/" +
             (c.dur ? herramientas::repr_real(*c.dur) : "-") + " ";
    return s;
}

}  // namespace

TEST(SoundbenchClipsDe, TablaYCorreccionPorCamara) {
    Valor footage = Valor::mapa();
    footage.poner("/a/1.mp4", video(1000.0, 60.0, "A"));
    footage.poner("/b/1.mp4", video(2000.0, 30.0, "B"));
    footage.poner("/a/foto.jpg", Valor::mapa({{"type", "photo"}, {"camera_id", "A"}}));
    footage.poner("/c/sin.mp4", video(3000.0, 10.0, Valor()));
    Valor sin_inicio = video(0.0, 5.0, "A");
    sin_inicio.poner("recording_start_time", "mañana");  // a hand edit: no start
    sin_inicio.borrar("metadata");
    footage.poner("/a/2.mp4", sin_inicio);
    const auto todos = sb::tabla_de_clips(footage);
    EXPECT_EQ(ids(*todos), "/a/1.mp4=1000.0/60.0 /b/1.mp4=2000.0/30.0 /c/sin.mp4=3000.0/10.0 /a/2.mp4=-/- ");

    // Nothing to correct: the very table handed in.
    for (const Valor& ficha : {Valor::mapa(), Valor::mapa({{"anclaje", Valor::mapa({{"correccion_camaras", Valor::mapa()}})}})})
        EXPECT_EQ(sb::_clips_de(ficha, footage, todos).get(), todos.get());
    const Valor corregida =
        Valor::mapa({{"anclaje", Valor::mapa({{"correccion_camaras", Valor::mapa({{"A", -10800.0}}) }})}});
    EXPECT_EQ(ids(*sb::_clips_de(corregida, footage, todos)),
              "/a/1.mp4=-9800.0/60.0 /b/1.mp4=2000.0/30.0 /c/sin.mp4=3000.0/10.0 /a/2.mp4=-/- ");
    EXPECT_EQ(ids(*sb::_clips_de(corregida, footage)), ids(*sb::_clips_de(corregida, footage, todos)));
}

TEST(SoundbenchClipsDe, Entrevista) {
    const struct {
        double solape, duracion;
        bool es;
    } casos[] = {{700, 1000, true}, {699.9, 1000, false}, {1, 300, true}, {210.7, 301, true}, {210.6, 301, false},
                 {0, 0, true}};
    for (const auto& c : casos) EXPECT_EQ(sb::es_entrevista(c.solape, c.duracion), c.es) << c.solape << " " << c.duracion;
}

// What is not anchored is left out; no line gives the default record; a recording that does not decode gets no
// clip-by-clip pass, and its console line still says how it ended.
TEST(SoundbenchSincronizarTodos, SinMedicion) {
    const std::string voz = fixtures::ruta("habla_en.wav");
    Valor footage = Valor::mapa();
    footage.poner(voz, video(T0, 60.0, "A"));
    footage.poner("/no/existe.mp4", video(T0 + 5000.0, 60.0, "A"));
    Valor fichas = Valor::mapa();
    fichas.poner("/x/dudosa.wav", Valor::mapa({{"anclaje", Valor::mapa({{"estado", "dudoso"}, {"epoch", T0}})}}));
    fichas.poner("/x/cero.wav", anclada(0.0, 60.0));
    fichas.poner("/x/sin_epoch.wav", Valor::mapa({{"anclaje", Valor::mapa({{"estado", "anclado"}})}}));
    fichas.poner("/x/no_existe.wav", anclada(T0, 60.0));
    fichas.poner("/x/lejos.wav", anclada(T0 + 9000.0, 60.0));
    fichas.poner("/x/sin_audio.wav", anclada(T0 + 5000.0, 60.0));
    const Valor antes = fichas.profunda();
    testing::internal::CaptureStdout();
    std::vector<double> avance;
    const Valor r = sb::sincronizar_todos(fichas, footage, 2, std::nullopt, nullptr,
                                          [&](double x) { avance.push_back(x); });
    const std::string salida = testing::internal::GetCapturedStdout();
    EXPECT_EQ(fichas, antes);
    // Each recording, measured or left out, moves the bar by its seconds; the last one fills it.
    ASSERT_GE(avance.size(), fichas.tamano());
    for (std::size_t i = 1; i < avance.size(); ++i) EXPECT_GE(avance[i], avance[i - 1]);
    EXPECT_NEAR(avance.back(), 1.0, 1e-12);
    const std::string defecto =
        R"({"estado": "sin_medir", "epoch": null, "camaras": [], "motivo": "ninguna c\u00e1mara la pisa"})";
    EXPECT_EQ(r.claves(), (std::vector<std::string>{"/x/no_existe.wav", "/x/lejos.wav", "/x/sin_audio.wav"}));
    for (const auto& [ruta, rec] : r.entradas()) EXPECT_EQ(herramientas::json_texto(rec), defecto) << ruta;
    EXPECT_EQ(salida,
              "[audio]   no_existe.wav: sincronía sin_medir\n[audio]   lejos.wav: sincronía sin_medir\n"
              "[audio]   sin_audio.wav: sincronía sin_medir\n");

    // A 40 s file whose last 27 s a clip overlaps: too little for a line, but not "no camera".
    Valor poco = Valor::mapa();
    poco.poner("/x/poco.wav", anclada(T0 + 33.0, 40.0));
    testing::internal::CaptureStdout();
    const Valor q = sb::sincronizar_todos(poco, footage)["/x/poco.wav"];
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(q["motivo"], Valor("ninguna cámara la pisa lo bastante para una recta: la que más, 27 s de sus 40 s"))
        << herramientas::json_texto(q);
}

// A recorder 50 ppm slow, anchored 1.7 s late, under two cameras: camera A's 300 s clip and camera B's clips of 300
// and 150 s. Both lines close and agree; every clip lands within a millisecond; a second call with a wider `solo`
// measures only the new clip, and a third one needs no decode at all.
TEST(SoundbenchSincronizarTodos, DosCamarasSobreGrabadoraLenta) {
    const auto& g = sync_medios::grabadora();
    const std::string b = sync_medios::camara_b();
    const fs::path d = fixtures::carpeta_temporal("SoundbenchSincronizarTodos.dos");
    const std::string grab = (d / "grabadora.wav").string();
    fs::create_symlink(g.grabadora, grab);
    struct Clip {
        std::string ruta;
        double desde, hasta;
        const char* camara;
    };
    const std::vector<Clip> clips = {
        {sync_medios::trozo("gra_a_150.wav", g.lejos, sync_medios::C0_S, 150, 450), 150, 450, "A"},
        {sync_medios::trozo("gra_b_170.wav", b, sync_medios::B_DESDE_S, 170, 470), 170, 470, "B"},
        {sync_medios::trozo("gra_b_480.wav", b, sync_medios::B_DESDE_S, 480, 630), 480, 630, "B"}};
    Valor footage = Valor::mapa();
    for (const auto& c : clips) footage.poner(c.ruta, video(T0 + c.desde, c.hasta - c.desde, c.camara));
    const double verdad = T0 + sync_medios::R0_S;
    Valor fichas = Valor::mapa();
    fichas.poner(grab, anclada(verdad + 1.7, 870.0));

    Valor memo = Valor::mapa();
    testing::internal::CaptureStdout();
    const Valor r1 = sb::sincronizar_todos(fichas, footage, 2, std::set<std::string>{}, &memo)[grab];
    const std::string salida1 = testing::internal::GetCapturedStdout();
    const std::string texto = herramientas::json_texto(r1);
    ASSERT_EQ(r1["estado"].como_texto(), "fino") << texto;
    EXPECT_FALSE(r1.contiene("modo")) << texto;
    EXPECT_EQ(r1["camaras"].tamano(), 2u) << texto;
    EXPECT_NEAR(r1["epoch"].como_real(), verdad, 0.01) << texto;
    EXPECT_EQ(r1["detalle"].claves(), (std::vector<std::string>{"gra_a_150", "gra_b_170"}));
    for (const auto& [cam, linea] : r1["detalle"].entradas()) {
        EXPECT_EQ(linea["estado"].como_texto(), "fino") << cam;
        EXPECT_NEAR(linea["deriva_ppm"].como_real(), 50.0, 5.0) << cam;
    }
    // The line clips only (an empty `solo`), each placed by its own line.
    ASSERT_EQ(r1["por_clip"].claves(), (std::vector<std::string>{clips[0].ruta, clips[1].ruta})) << texto;
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(r1["por_clip"][clips[i].ruta]["pos_s"].como_real(), en_grabadora(clips[i].desde), 0.001) << i;
    EXPECT_FALSE(r1.contiene("saltos"));
    EXPECT_EQ(salida1, "[audio]     2 de 2 clip(s) sincronizados uno por uno\n[audio]   grabadora.wav: sincronía fino\n");
    const std::size_t medidas = memo.tamano();
    EXPECT_EQ(medidas, 5u);  // two lines, their sound cross-check, two clips

    // Wider: only the new clip is measured, on its own.
    const std::set<std::string> todos = {clips[0].ruta, clips[1].ruta, clips[2].ruta};
    testing::internal::CaptureStdout();
    const Valor r2 = sb::sincronizar_todos(fichas, footage, 2, todos, &memo)[grab];
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(memo.tamano(), medidas + 1);
    EXPECT_EQ(r2["detalle"], r1["detalle"]);
    const Valor solo = r2["por_clip"][clips[2].ruta];
    EXPECT_TRUE(solo["ok"].como_bool()) << herramientas::json_texto(solo);
    EXPECT_NEAR(solo["pos_s"].como_real(), en_grabadora(clips[2].desde), 0.001) << herramientas::json_texto(solo);
    EXPECT_NEAR(solo["deriva_ppm"].como_real(), 50.0, 5.0) << herramientas::json_texto(solo);

    // Everything is in the memo: the recorder is never read (its file is gone) and the answer is the same.
    fs::remove(grab);
    testing::internal::CaptureStdout();
    const Valor r3 = sb::sincronizar_todos(fichas, footage, 2, todos, &memo)[grab];
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(herramientas::json_texto(r3), herramientas::json_texto(r2));
}

// The same two cameras with whole-second metadata: camera B's clip says it started 0.7 s later than it did. Their
// shared sound takes the error out of the two-angle check: the recorder is "fino" and every clip where it sounds.
TEST(SoundbenchSincronizarTodos, SegundosEnterosSeCruzanPorElSonido) {
    const auto& g = sync_medios::grabadora();
    const std::string b = sync_medios::camara_b();
    const fs::path d = fixtures::carpeta_temporal("SoundbenchSincronizarTodos.enteros");
    const std::string grab = (d / "grabadora.wav").string();
    fs::create_symlink(g.grabadora, grab);
    const std::string ca = sync_medios::trozo("gra_a_150.wav", g.lejos, sync_medios::C0_S, 150, 450),
                      cb = sync_medios::trozo("gra_b_170.wav", b, sync_medios::B_DESDE_S, 170, 470);
    Valor footage = Valor::mapa();
    footage.poner(ca, video(T0 + 150.0, 300.0, "A"));
    footage.poner(cb, video(T0 + 170.0 + 0.7, 300.0, "B"));
    Valor fichas = Valor::mapa();
    fichas.poner(grab, anclada(T0 + sync_medios::R0_S + 1.7, 870.0));
    testing::internal::CaptureStdout();
    const Valor r = sb::sincronizar_todos(fichas, footage)[grab];
    testing::internal::GetCapturedStdout();
    const std::string texto = herramientas::json_texto(r);
    ASSERT_EQ(r["estado"].como_texto(), "fino") << texto;
    EXPECT_EQ(r["cruce"], Valor("sonido")) << texto;
    EXPECT_LT(r["desacuerdo_s"].como_real(), sb::CUADRO_S) << texto;
    EXPECT_EQ(r["camaras"].tamano(), 2u) << texto;
    EXPECT_NEAR(r["por_clip"][ca]["pos_s"].como_real(), en_grabadora(150.0), 0.001) << texto;
    EXPECT_NEAR(r["por_clip"][cb]["pos_s"].como_real(), en_grabadora(170.0), 0.001) << texto;

    // The error as the sound measures it; clips that share no sound give none.
    const auto pa = sb::pcm(ca, 0.0, std::nullopt, sb::FS), pb = sb::pcm(cb, 0.0, std::nullopt, sb::FS);
    ASSERT_TRUE(pa && pb);
    const auto e = sb::error_de_metadatos(*pa, 150.0, *pb, 170.7);
    ASSERT_TRUE(e);
    EXPECT_NEAR(*e, 0.7, 0.002);
    EXPECT_FALSE(sb::error_de_metadatos(*pa, 150.0, *pb, 460.0));
}

// Short clips with whole-second metadata, camera B's largest one sharing no sound with camera A's: the lines are
// taken on the two cameras' clips that do share sound, so that the sound crosses them and the recorder is "fino".
TEST(SoundbenchSincronizarTodos, LineasEnClipsQueCompartenSonido) {
    const auto& g = sync_medios::grabadora();
    const std::string b = sync_medios::camara_b();
    const fs::path d = fixtures::carpeta_temporal("SoundbenchSincronizarTodos.comparten");
    const std::string grab = (d / "grabadora.wav").string();
    fs::create_symlink(g.grabadora, grab);
    const std::string ca = sync_medios::trozo("gra_a_150_290.wav", g.lejos, sync_medios::C0_S, 150, 290),
                      cb = sync_medios::trozo("gra_b_170_290.wav", b, sync_medios::B_DESDE_S, 170, 290),
                      lejos = sync_medios::trozo("gra_b_480.wav", b, sync_medios::B_DESDE_S, 480, 630);
    Valor footage = Valor::mapa();
    footage.poner(ca, video(T0 + 150.0, 140.0, "A"));
    footage.poner(cb, video(T0 + 170.0 + 0.7, 120.0, "B"));
    footage.poner(lejos, video(T0 + 480.0 + 0.7, 150.0, "B"));
    Valor fichas = Valor::mapa();
    fichas.poner(grab, anclada(T0 + sync_medios::R0_S + 1.7, 870.0));
    testing::internal::CaptureStdout();
    const Valor r = sb::sincronizar_todos(fichas, footage)[grab];
    testing::internal::GetCapturedStdout();
    const std::string texto = herramientas::json_texto(r);
    ASSERT_EQ(r["estado"].como_texto(), "fino") << texto;
    EXPECT_EQ(r["cruce"], Valor("sonido")) << texto;
    EXPECT_EQ(r["detalle"].claves(), (std::vector<std::string>{"gra_a_150_290", "gra_b_170_290"})) << texto;
    EXPECT_NEAR(r["epoch"].como_real(), T0 + sync_medios::R0_S, 0.01) << texto;
    for (const auto& [clip, desde] : {std::pair{ca, 150.0}, {cb, 170.0}, {lejos, 480.0}})
        EXPECT_NEAR(r["por_clip"][clip]["pos_s"].como_real(), en_grabadora(desde), 0.001) << clip << texto;
}

// Two cameras' clips named C0001, the second camera's clock 0.5 s fast: a line each, kept under keys that tell
// them apart (a unique stem stays as it is, as the test above shows), and each clip where it sounds.
TEST(SoundbenchSincronizarTodos, DosC0001) {
    const auto& g = sync_medios::grabadora();
    const fs::path d = fixtures::carpeta_temporal("SoundbenchSincronizarTodos.c0001");
    const fs::path x = d / "x", y = d / "y";
    fs::create_directories(x);
    fs::create_directories(y);
    const std::string grab = (d / "grabadora.wav").string();
    fs::create_symlink(g.grabadora, grab);
    fs::create_symlink(sync_medios::trozo("gra_a_150.wav", g.lejos, sync_medios::C0_S, 150, 450), x / "C0001.wav");
    fs::create_symlink(sync_medios::trozo("gra_b_480.wav", sync_medios::camara_b(), sync_medios::B_DESDE_S, 480, 630),
                       y / "C0001.wav");
    Valor footage = Valor::mapa();
    footage.poner((x / "C0001.wav").string(), video(T0 + 150.0, 300.0, "X"));
    footage.poner((y / "C0001.wav").string(), video(T0 + 480.0 + 0.5, 150.0, "Y"));
    Valor fichas = Valor::mapa();
    fichas.poner(grab, anclada(T0 + sync_medios::R0_S + 1.7, 870.0));
    testing::internal::CaptureStdout();
    const Valor r = sb::sincronizar_todos(fichas, footage)[grab];
    testing::internal::GetCapturedStdout();
    const std::string texto = herramientas::json_texto(r);
    const std::string cx = (x / "C0001.wav").string(), cy = (y / "C0001.wav").string();
    const std::set<std::string> repetidos = {"C0001"};
    const std::string kx = sb::clave_de_clip(cx, repetidos), ky = sb::clave_de_clip(cy, repetidos);
    ASSERT_NE(kx, ky);
    EXPECT_EQ(kx.rfind("C0001@", 0), 0u) << kx;
    EXPECT_TRUE(sb::clave_nombra({kx}, cx));
    EXPECT_FALSE(sb::clave_nombra({kx}, cy));
    EXPECT_TRUE(sb::clave_nombra({"C0001"}, cy));  // a file stored before keeps reading
    std::vector<std::string> claves = {kx, ky};
    std::sort(claves.begin(), claves.end());
    std::vector<std::string> dichas = r["detalle"].claves();
    std::sort(dichas.begin(), dichas.end());
    EXPECT_EQ(dichas, claves) << texto;
    for (const auto& [k, linea] : r["detalle"].entradas()) EXPECT_EQ(linea["estado"], Valor("fino")) << k;
    // The two clips share no sound: no cross-check, and the long clip's line stands on its own.
    ASSERT_EQ(r["estado"].como_texto(), "fino") << texto;
    EXPECT_EQ(r["cruce"], Valor("sin_sonido_comun")) << texto;
    EXPECT_EQ(r["camaras"], Valor::lista({kx})) << texto;
    EXPECT_NEAR(r["por_clip"][(x / "C0001.wav").string()]["pos_s"].como_real(), en_grabadora(150.0), 0.001) << texto;
    EXPECT_NEAR(r["por_clip"][(y / "C0001.wav").string()]["pos_s"].como_real(), en_grabadora(480.0), 0.001) << texto;
}

// A 60 s take in a 70 s recording: one camera, confirmed by the whole take, is the recording's own take.
TEST(SoundbenchSincronizarTodos, UnaTomaEsEntrevista) {
    const auto& g = sync_medios::grabadora();
    const std::string corta = sync_medios::ffmpeg("gra_grab_300_370.wav", {"-i", g.grabadora},
                                                  "[0:a]atrim=start=300:end=370,asetpts=PTS-STARTPTS[s]");
    const std::string toma = sync_medios::trozo("gra_b_335.wav", sync_medios::camara_b(), sync_medios::B_DESDE_S, 335, 395);
    Valor footage = Valor::mapa();
    footage.poner(toma, video(T0 + 335.0, 60.0, "B"));
    const double pos = en_grabadora(335.0) - 300.0;
    Valor fichas = Valor::mapa();
    fichas.poner(corta, anclada(T0 + 335.0 - pos - 1.7, 70.0));
    testing::internal::CaptureStdout();
    const Valor r = sb::sincronizar_todos(fichas, footage)[corta];
    testing::internal::GetCapturedStdout();
    const std::string texto = herramientas::json_texto(r);
    ASSERT_EQ(r["estado"].como_texto(), "fino") << texto;
    EXPECT_EQ(r["modo"].como_texto(), "entrevista") << texto;
    EXPECT_TRUE(r["detalle"]["gra_b_335"]["confirmacion"]["entrevista"].como_bool()) << texto;
    EXPECT_NEAR(r["por_clip"][toma]["pos_s"].como_real(), pos, 0.002) << texto;
}

// The same take beside a camera in another room whose clip covers the whole recording (the largest overlap, so it
// holds the second line and finds nothing), and a camera clip with no recording time of its own (its start is the
// file's date, a year off) that the whole-file correlation found in the recording: the take is still the
// recording's own and placed to the frame, and the undated clip is measured where its sound is.
TEST(SoundbenchSincronizarTodos, UnaTomaConOtraSalaYUnClipSinHora) {
    const auto& g = sync_medios::grabadora();
    const std::string corta = sync_medios::ffmpeg("gra_grab_300_370.wav", {"-i", g.grabadora},
                                                  "[0:a]atrim=start=300:end=370,asetpts=PTS-STARTPTS[s]");
    const std::string toma = sync_medios::trozo("gra_b_335.wav", sync_medios::camara_b(), sync_medios::B_DESDE_S, 335, 395);
    const std::string otra = sync_medios::trozo("gra_otra_300.wav", g.otra, 0.0, 300, 372);
    const std::string sin_hora =
        sync_medios::trozo("gra_b_342.wav", sync_medios::camara_b(), sync_medios::B_DESDE_S, 342, 367);
    Valor footage = Valor::mapa();
    footage.poner(toma, video(T0 + 335.0, 60.0, "B"));
    footage.poner(otra, video(T0 + 326.0, 72.0, "C"));
    Valor fecha = video(T0 + 86400.0 * 300, 25.0, "D");
    fecha.poner("time_source", "mtime");
    footage.poner(sin_hora, fecha);
    const double pos = en_grabadora(335.0) - 300.0, pos_d = en_grabadora(342.0) - 300.0;
    Valor fichas = Valor::mapa();
    Valor ficha = anclada(T0 + 335.0 - pos - 1.7, 70.0);
    // The whole-file vote is a few samples off; the clip's own measure is what places it.
    ficha["anclaje"].poner("votos_gcc", Valor::lista({Valor::lista({sin_hora, pos_d + 0.004, 31.2})}));
    fichas.poner(corta, ficha);
    testing::internal::CaptureStdout();
    const Valor r = sb::sincronizar_todos(fichas, footage)[corta];
    testing::internal::GetCapturedStdout();
    const std::string texto = herramientas::json_texto(r);
    ASSERT_EQ(r["estado"].como_texto(), "fino") << texto;
    EXPECT_EQ(r["modo"].como_texto(), "entrevista") << texto;
    EXPECT_EQ(r["motivo"].como_texto(), "") << texto;
    EXPECT_EQ(r["camaras"], Valor::lista({"gra_b_335"})) << texto;
    EXPECT_NE(r["detalle"]["gra_otra_300"]["estado"], Valor("fino")) << texto;
    EXPECT_NEAR(r["por_clip"][toma]["pos_s"].como_real(), pos, 0.002) << texto;
    ASSERT_TRUE(r["por_clip"][sin_hora]["ok"].verdad()) << texto;
    EXPECT_NEAR(r["por_clip"][sin_hora]["pos_s"].como_real(), pos_d, 0.001) << texto;
}

// The recorder lost 0.8 s inside two 200 s clips of two cameras and 0.8 s more 12 s before a third clip's end:
// each clip is measured in runs, and the recording's jumps are listed once each.
TEST(SoundbenchSincronizarTodos, GrabadoraQuePerdioAudio) {
    const auto& g = sync_medios::grabadora();
    const std::string b = sync_medios::camara_b();
    const std::string cortada = sync_medios::grabadora_cortada();
    const std::vector<std::tuple<std::string, double, double, const char*>> clips = {
        {sync_medios::trozo("gra_a_280.wav", g.lejos, sync_medios::C0_S, 280, 480), 280, 480, "A"},
        {sync_medios::trozo("gra_b_275.wav", b, sync_medios::B_DESDE_S, 275, 475), 275, 475, "B"},
        {sync_medios::trozo("gra_b_600.wav", b, sync_medios::B_DESDE_S, 600, 780), 600, 780, "B"}};
    Valor footage = Valor::mapa();
    for (const auto& [ruta, desde, hasta, cam] : clips) footage.poner(ruta, video(T0 + desde, hasta - desde, cam));
    Valor fichas = Valor::mapa();
    fichas.poner(cortada, anclada(T0 + sync_medios::R0_S + 1.7, 868.0));
    testing::internal::CaptureStdout();
    const Valor r = sb::sincronizar_todos(fichas, footage)[cortada];
    const std::string salida = testing::internal::GetCapturedStdout();
    const std::string texto = herramientas::json_texto(r);
    ASSERT_TRUE(r.contiene("saltos")) << texto;
    ASSERT_EQ(r["saltos"].tamano(), 2u) << texto;
    EXPECT_NEAR(r["saltos"][0][0].como_real(), sync_medios::CORTE1_S, 0.1) << texto;
    EXPECT_NEAR(r["saltos"][0][1].como_real(), 0.8, 0.005) << texto;
    EXPECT_NEAR(r["saltos"][1][0].como_real(), sync_medios::CORTE2_S, 0.1) << texto;
    EXPECT_NEAR(r["saltos"][1][1].como_real(), 0.8, 0.005) << texto;
    for (const auto& [ruta, desde, hasta, cam] : clips) {
        const Valor e = r["por_clip"][ruta];
        EXPECT_TRUE(e.contiene("tramos")) << ruta << " " << herramientas::json_texto(e);
        const double antes = en_grabadora(desde);
        EXPECT_NEAR(e["pos_s"].como_real(), antes > sync_medios::CORTE1_S ? antes - 0.8 : antes, 0.005) << ruta;
    }
    EXPECT_NE(salida.find("[audio]     el aparato perdió audio 2 vez/veces (+1.60 s): cada clip con su posición\n"),
              std::string::npos)
        << salida;
}

// A camera whose windows find no peak where the placement put it, while the whole-file correlation found its clip in
// the recording: the reason says where each looked instead of denying a shared sound; without that vote it stays.
TEST(SoundbenchSincronizarTodos, SinPicoDondeSeBuscoPeroConVoto) {
    namespace sm = sync_medios;
    const std::string clip = sm::voz("sin_pico.wav", sm::frases(10, 31), "es", 150, 40.0);
    const std::string grab = fixtures::hacer("sin_pico_al_reves.wav", {"sox", clip, "{salida}", "reverse"});
    Valor footage = Valor::mapa();
    footage.poner(clip, video(T0, 40.0, "A"));
    const std::string tallo = fs::path(clip).stem().string();
    for (const bool con_voto : {false, true}) {
        Valor ficha = anclada(T0, 40.0);
        if (con_voto) ficha["anclaje"].poner("votos_gcc", Valor::lista({Valor::lista({clip, 12.5, 25.47})}));
        Valor fichas = Valor::mapa();
        fichas.poner(grab, ficha);
        testing::internal::CaptureStdout();
        const Valor r = sb::sincronizar_todos(fichas, footage)[grab];
        testing::internal::GetCapturedStdout();
        const Valor motivo = r["detalle"][tallo]["motivo"];
        EXPECT_EQ(motivo, Valor(con_voto ? "ninguna ventana tiene un pico de correlación a 0.000 s del archivo, donde "
                                           "la ubicación pone la cámara; la correlación del archivo entero la halló a "
                                           "12.500 s (nitidez 25.5)"
                                         : sb::SIN_PICO_COMUN))
            << herramientas::json_texto(r);
    }
}

// A recording read in stretches: the stretch under a camera's clip is decoded beside the camera's sound, by the
// clip's stated length. A clip whose stated length is short of its sound by more than the margin read around it needs a longer stretch than the
// one decoded ahead, which is then read anew: the records are those of a clip stated at its true length.
TEST(SoundbenchSincronizarTodos, TramoLeidoJuntoALaCamara) {
    const auto& g = sync_medios::grabadora();
    const std::string clip = sync_medios::trozo("gra_a_280.wav", g.lejos, sync_medios::C0_S, 280, 480);
    const double verdad = T0 + sync_medios::R0_S;
    Valor fichas = Valor::mapa();
    // Stated past the length the recording is read whole under.
    fichas.poner(g.grabadora, anclada(verdad + 1.7, sb::TRAMO_HUELLA_S + 100.0));
    const auto medir = [&](double dur) {
        Valor footage = Valor::mapa({{clip, video(T0 + 280.0, dur, "A")}});
        testing::internal::CaptureStdout();
        Valor r = sb::sincronizar_todos(fichas, footage)[g.grabadora];
        testing::internal::GetCapturedStdout();
        return r;
    };
    Valor cierta = medir(200.0), corta = medir(120.0);
    // The seconds the cameras cover (what the copy holds) follow the length each clip states, the rest does not.
    EXPECT_NEAR(cierta["cubierto_s"][1].numero_o(0.0) - corta["cubierto_s"][1].numero_o(0.0), 80.0 * (1 + 50e-6), 0.002);
    cierta.borrar("cubierto_s"), corta.borrar("cubierto_s");
    const std::string texto = herramientas::json_texto(cierta);
    ASSERT_EQ(cierta["estado"].como_texto(), "fino") << texto;
    EXPECT_NEAR(cierta["por_clip"][clip]["pos_s"].como_real(), en_grabadora(280.0), 0.001) << texto;
    EXPECT_EQ(herramientas::json_texto(corta), texto);
}

// A three-minute recorder whose last 130 s a camera's first seconds overlap, the camera running on for 10 or for 40
// minutes (silent past the recorder's end): the sync in a process of its own measures both alike, and its peak
// memory does not grow with the camera's length (its sound whole at 16 kHz would be 115 MB more for the longer). The
// bound is half that: the workers' kept transform tables and the allocator's arenas move the peak by tens of MB
// from run to run when other programs share the machine.
TEST(SoundbenchSincronizarTodos, LaCamaraLargaNoSeTieneEntera) {
    const std::string voz = fixtures::hacer(
        "pico_brindis.wav", {"espeak-ng", "-v", "en-gb", "-s", "165", "-w", "{salida}",
                             "Good evening everyone. Thank you all for being here tonight. I have known the groom "
                             "since we were seven years old. So please raise your glasses with me. Cheers!"});
    const std::string sala = "[0:a]aresample=48000,adelay=60000,apad=whole_dur=180[v];"
                             "anoisesrc=seed=3:color=pink:amplitude=0.003:r=48000:d=180[n];"
                             "[v][n]amix=inputs=2:duration=first:normalize=0";
    const std::string grab =
        fixtures::hacer("pico_grabadora.flac", {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", voz,
                                                "-filter_complex", sala + "[s]", "-map", "[s]", "-ac", "1", "-ar",
                                                "48000", "-c:a", "flac", "{salida}"});
    const auto camara = [&](int minutos) {
        return fixtures::hacer("pico_camara_" + std::to_string(minutos) + ".flac",
                               {"ffmpeg", "-v", "error", "-y", "-nostdin", "-i", voz, "-filter_complex",
                                sala + ",atrim=50:180,asetpts=N/SR/TB,apad=whole_dur=" + std::to_string(60 * minutos) +
                                    "[s]",
                                "-map", "[s]", "-ac", "1", "-ar", "16000", "-c:a", "flac", "{salida}"});
    };
    const std::string prog = std::string(VION_BUILD_DIR) + "/tests/soundbench_pico";
    std::vector<Valor> recs;
    std::vector<double> picos_mb;
    for (const int minutos : {10, 40}) {
        // Placed 0.4 s off: the sync finds the camera 50 s into the recording.
        const auto r = plataforma::ejecutar({prog, "pico", grab, herramientas::repr_real(T0 - 50.4), "180", camara(minutos),
                                             herramientas::repr_real(T0), std::to_string(60 * minutos)},
                                            600.0);
        ASSERT_TRUE(r.ok()) << r.errores;
        const auto fin = r.salida.rfind('\n', r.salida.size() - 2);
        const auto antes = r.salida.rfind('\n', fin - 1);
        recs.push_back(herramientas::json_leer(r.salida.substr(antes + 1, fin - antes - 1)));
        picos_mb.push_back(std::stod(r.salida.substr(fin + 1)) / 1024.0);
    }
    const std::string texto = herramientas::json_texto(recs[0]);
    EXPECT_EQ(recs[0]["estado"], Valor("fino")) << texto;
    ASSERT_TRUE(recs[0]["epoch"].es_numero()) << texto;
    EXPECT_NEAR(recs[0]["epoch"].como_real(), T0 - 50.0, 0.001) << texto;
    EXPECT_EQ(herramientas::json_texto(recs[1]["epoch"]), herramientas::json_texto(recs[0]["epoch"]));
    EXPECT_LT(picos_mb[1] - picos_mb[0], 57.5) << picos_mb[0] << " MB for 10 min, " << picos_mb[1] << " for 40";
}
