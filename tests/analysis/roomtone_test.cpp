// The background microphone pass: its memory and pending test, the short rule, the search by sound and the merge,
// over a generated Spanish speech as the microphone and camera clips cut from it.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "analysis/roomtone.h"
#include "audio/confirmar_medios.h"
#include "audio/soundbench.h"
#include "core/plataforma.h"

using namespace vion;
using herramientas::Valor;
namespace fs = std::filesystem;
namespace cm = confirmar_medios;

namespace {

void escribir(const fs::path& ruta, const Valor& v) { herramientas::escribir_json(ruta, v); }

// Moves the modification time forward from its own current value and leaves the bytes alone, so a
// reaction to it comes from the time. Three seconds also shows on file systems that store times in
// two-second steps.
void tocar(const fs::path& ruta) {
    fs::last_write_time(ruta, fs::last_write_time(ruta) + std::chrono::seconds(3));
}

// A microphone record placed in the day at `epoch`.
Valor ficha(double epoch, std::string_view clase = "voz", Valor por_clip = Valor::mapa()) {
    // The clock line is left approximate with a null epoch, so the record's place in the day can
    // come from the anchor alone. `por_clip` carries results from earlier measurements, and by
    // default there are none.
    return Valor::mapa({{"clase", clase},
                        {"duracion_s", cm::LARGO_MIC_S},
                        {"sincronia", Valor::mapa({{"estado", "aproximado"}, {"epoch", nullptr}, {"por_clip", por_clip}})},
                        {"anclaje", Valor::mapa({{"estado", "anclado"}, {"epoch", epoch}})}});
}

// Times are on the day clock. At 25 frames per second one frame lasts 0.04 s, the figure the frame
// test below expects.
Valor video(double inicio, double dur, const std::string& camara = "cam_1") {
    return Valor::mapa({{"type", "video"},
                        {"camera_id", camara},
                        {"recording_start_time", inicio},
                        {"metadata", Valor::mapa({{"duration_seconds", dur}, {"fps", 25.0}})}});
}

}  // namespace

TEST(Roomtone, MemoriaFirmaYPendiente) {
    const fs::path d = fixtures::carpeta_temporal("Roomtone.MemoriaFirmaYPendiente");
    EXPECT_FALSE(roomtone::pendiente(d));  // no measured microphones
    escribir(d / "soundbench.json", Valor::mapa({{"version", 5}, {"archivos", Valor::mapa()}}));
    escribir(d / "speech_overrides.json", Valor::mapa({{"files", Valor::mapa()}}));
    escribir(d / "speech_candidates.json", Valor::mapa());
    EXPECT_TRUE(roomtone::pendiente(d));  // no memory

    // An early stop (empty records) writes the memory whole: one line, ASCII escapes, three fields.
    const Valor out = roomtone::correr(d);
    EXPECT_EQ(out, Valor::mapa({{"cortos", 0}, {"sonido", 0}, {"colocados", 0}}));
    const std::string f = roomtone::firma(d);
    ASSERT_EQ(f.size(), 16u);
    // Compared as raw text because field order and spacing are part of what is fixed here. This
    // early path leaves `faltan` out, while the full pass at the end of the file writes it as a
    // fourth field.
    EXPECT_EQ(plataforma::leer_texto(d / "roomtone.json"),
              "{\"version\": 1, \"firma\": \"" + f + "\", \"intentos\": {}}");
    EXPECT_FALSE(roomtone::pendiente(d));

    tocar(d / "speech_overrides.json");  // same content, a new time
    // The signature follows the modification time, so a file rewritten with equal content still
    // makes the pass pending.
    EXPECT_NE(roomtone::firma(d), f);
    EXPECT_TRUE(roomtone::pendiente(d));
    const std::string tocada = roomtone::firma(d);
    fs::remove(d / "speech_candidates.json");
    // Compared with `tocada`, not `f`: the touch had already moved the signature away from `f`, so
    // that comparison would pass even if the removal went unnoticed.
    EXPECT_NE(roomtone::firma(d), tocada);

    // A memory of another version, or not JSON, is absent.
    for (const std::string& texto : {std::string("{\"version\": 2, \"firma\": \"") + roomtone::firma(d) + "\"}",
                                    std::string("{no es json")}) {
        // The first text carries the current signature, so its version number alone must get it
        // refused. Without that, an unchanged folder would look already done.
        herramientas::escribir_texto(d / "roomtone.json", texto);
        EXPECT_TRUE(roomtone::_memo(d).vacio()) << texto;
        EXPECT_TRUE(roomtone::pendiente(d)) << texto;
    }

    // A missing clip in a folder renamed away and back.
    fs::create_directories(d / "disco");
    herramientas::escribir_texto(d / "disco" / "clip.mp4", "x");
    // The rename takes the clip's path away without touching any of the files that enter the
    // signature.
    fs::rename(d / "disco", d / "fuera");
    // The signature is current and the one path listed in `faltan` does not exist, so there is
    // nothing new to try.
    escribir(d / "roomtone.json", Valor::mapa({{"version", 1},
                                               {"firma", roomtone::firma(d)},
                                               {"intentos", Valor::mapa()},
                                               {"faltan", Valor::lista({(d / "disco" / "clip.mp4").string()})}}));
    EXPECT_FALSE(roomtone::pendiente(d));
    // Bringing the folder back leaves the signature as it was. The pass becomes pending again
    // because a path listed in `faltan` now exists.
    fs::rename(d / "fuera", d / "disco");
    EXPECT_TRUE(roomtone::pendiente(d));

    escribir(d / "lista.json", Valor::lista({1, 2}));
    // The default also sets the expected type: a file holding a list yields the default when that
    // is a map, and yields its content when the default is a list.
    EXPECT_EQ(roomtone::_leer(d, "lista.json", Valor::mapa()), Valor::mapa());
    EXPECT_EQ(roomtone::_leer(d, "lista.json", Valor::lista()), Valor::lista({1, 2}));
}

TEST(Roomtone, EpochCuadroYCerrados) {
    // An empty `epoch` means the record gives no usable time, which is different from a time of
    // zero.
    struct Caso {
        Valor sincronia, anclaje;
        std::optional<double> epoch;
    };
    // With an anchored record, a fine clock line at 50.0 wins over the anchor at 40.0. A fine
    // epoch of 0 counts as absent and a merely approximate line is ignored, so both of those fall
    // back to 40.0.
    const std::vector<Caso> casos = {
        {Valor::mapa({{"estado", "fino"}, {"epoch", 50.0}}), Valor::mapa({{"estado", "anclado"}, {"epoch", 40.0}}), 50.0},
        {Valor::mapa({{"estado", "fino"}, {"epoch", 0}}), Valor::mapa({{"estado", "anclado"}, {"epoch", 40.0}}), 40.0},
        {Valor::mapa({{"estado", "aproximado"}, {"epoch", 50.0}}), Valor::mapa({{"estado", "anclado"}, {"epoch", 40.0}}), 40.0},
        // A fine clock line without a placement in the day has no anchor time.
        {Valor::mapa({{"estado", "fino"}, {"epoch", 50.0}}), Valor::mapa({{"estado", "sin_anclar"}, {"epoch", 40.0}}), std::nullopt},
        {Valor(), Valor(), std::nullopt},
    };
    for (const auto& c : casos) {
        Valor f = Valor::mapa();
        // Null members are left out rather than stored, so the last case is a record without
        // either key.
        if (!c.sincronia.es_nulo()) f.poner("sincronia", c.sincronia);
        if (!c.anclaje.es_nulo()) f.poner("anclaje", c.anclaje);
        EXPECT_EQ(roomtone::_epoch(f), c.epoch) << herramientas::json_texto(f);
    }
    const Valor fa = Valor::mapa({{"/v/25", video(0, 10)},
                                  {"/v/60", Valor::mapa({{"metadata", Valor::mapa({{"fps", 60}})}})},
                                  {"/v/sin", Valor::mapa()}});
    EXPECT_DOUBLE_EQ(roomtone::_cuadro(fa, "/v/25"), 0.04);
    // One frame at 60 fps would last about 0.0167 s, yet the expected value is the shared
    // constant, the same one given for a clip without a frame rate and for a clip that is not in
    // the table.
    EXPECT_DOUBLE_EQ(roomtone::_cuadro(fa, "/v/60"), soundbench::CUADRO_S);
    EXPECT_DOUBLE_EQ(roomtone::_cuadro(fa, "/v/sin"), soundbench::CUADRO_S);
    EXPECT_DOUBLE_EQ(roomtone::_cuadro(fa, "/v/otro"), soundbench::CUADRO_S);

    const Valor fichas = Valor::mapa(
        {{"/m/a", ficha(0, "voz", Valor::mapa({{"/v/1", Valor::mapa({{"ok", true}})}, {"/v/2", Valor::mapa({{"ok", false}})}}))},
         {"/m/b", Valor::mapa({{"clase", "voz"}})},
         {"/m/c", ficha(0, "voz", Valor::mapa({{"/v/3", Valor::mapa({{"ok", true}})}}))}});
    // The closed clips are gathered across the microphones: `/v/1` from the first and `/v/3` from
    // the third. `/v/2` failed, and the record without a clock line adds nothing and must not
    // break the walk.
    EXPECT_EQ(roomtone::_cerrados(fichas), (roomtone::Textos{"/v/1", "/v/3"}));
}

// The short rule over a generated project: a microphone placed at second 1000 holding 160 s of speech, and clips cut
// from it as a camera hears them.
TEST(Roomtone, CortosSobreUnProyecto) {
    const fs::path d = fixtures::carpeta_temporal("Roomtone.CortosSobreUnProyecto");
    const std::string mic = cm::microfono();
    const std::string largo = cm::camara(30.0, 20.0);  // never measured: the general measurement first
    const std::string corto = cm::camara(80.0, 8.0);   // under 10 s: the short rule alone
    const std::string cerrado = cm::camara(100.0, 6.0);
    const std::string enlazado = cm::camara(110.0, 6.0);
    const std::string con_tramos = cm::camara(120.0, 6.0);
    const std::string rechazado = cm::camara(130.0, 6.0);
    // Each clip that exists starts at `epoch` plus the offset it was cut from, so the day clock
    // predicts its true place in the microphone.
    const double epoch = 1000.0;
    // The clip to be rejected sits on a second camera, so that a correction for `cam_2` can later
    // move it alone.
    const Valor fa = Valor::mapa({{largo, video(epoch + 30.0, 20.0)},
                                  {corto, video(epoch + 80.0, 8.0)},
                                  {cerrado, video(epoch + 100.0, 6.0)},
                                  {enlazado, video(epoch + 110.0, 6.0)},
                                  {con_tramos, video(epoch + 120.0, 6.0)},
                                  {rechazado, video(epoch + 130.0, 6.0, "cam_2")},
                                  {"/no/existe.mp4", video(epoch + 140.0, 6.0)}});
    Valor fichas = Valor::mapa(
        {{mic, ficha(epoch, "voz",
                     Valor::mapa({{con_tramos, Valor::mapa({{"ok", false}, {"tramos", Valor::lista({Valor::lista({0, 3, 120.0})})}})}}))},
         {"/otro/mic.wav", ficha(epoch, "voz", Valor::mapa({{cerrado, Valor::mapa({{"ok", true}, {"pos_s", 100.0}})}}))}});
    const roomtone::Textos voz = {largo, corto, cerrado, enlazado, con_tramos, rechazado, "/no/existe.mp4"};

    roomtone::Comun c;
    const std::string clave_rechazado = "corto|" + mic + "|" + rechazado;
    // A short-rule rejection is remembered under microphone and clip, with the rule and the second
    // where the clip was expected: 1130 - 1000 = 130.0. While both stay the same the pair is not
    // tried again.
    c.intentos.poner(clave_rechazado, Valor::lista({soundbench::REGLA_CORTO, 130.0}));
    // The fifth argument is the set of speeches, empty here, and the sixth the linked clips. An
    // empty `seguir` lets the work run to its end.
    roomtone::cortos(d, fichas, fa, voz, {}, {enlazado}, c, {});

    // Results are kept in a list per clip so that a second record for the same clip would show up
    // in the size checks.
    std::map<std::string, std::vector<Valor>> por;
    for (const auto& [ruta, clip, r] : c.nuevos) {
        EXPECT_EQ(ruta, mic);
        EXPECT_EQ(r.obtener("de_fondo"), Valor(true));
        por[clip].push_back(r);
    }
    ASSERT_EQ(por[largo].size(), 1u);  // the general measurement closed: no short rule
    EXPECT_TRUE(por[largo][0].obtener("ok").verdad());
    // A missing `via` tells a result of the general measurement from one of the short rule.
    EXPECT_FALSE(por[largo][0].contiene("via"));
    // The fallback of 0 makes a missing position fail the check, since 0 is far outside 30.0 ±
    // 0.05.
    EXPECT_NEAR(por[largo][0].obtener("pos_s").numero_o(0), 30.0, 0.05);
    ASSERT_EQ(por[corto].size(), 1u);
    EXPECT_EQ(por[corto][0].obtener("via"), Valor("corto"));
    EXPECT_NEAR(por[corto][0].obtener("pos_s").numero_o(0), 80.0, 0.05);
    // The expected second comes from the clock, 1080 - 1000, and is compared exactly. `pos_s` is
    // measured from the sound and needs a tolerance.
    EXPECT_EQ(por[corto][0].obtener("buscado_s"), Valor(80.0));
    EXPECT_EQ(por[corto][0].claves(), (std::vector<std::string>{"pos_s", "ok", "motivo", "via", "buscado_s", "de_fondo"}));
    // Four separate reasons to skip: closed on another microphone, linked, failed but with
    // segments, and already rejected at the same second.
    for (const auto& k : {cerrado, enlazado, con_tramos, rechazado}) EXPECT_FALSE(por.count(k)) << k;
    // Missing microphones are noted as well as missing clips. The absent microphone still counts
    // for `cerrado`, because its stored result closes that clip.
    EXPECT_EQ(c.faltan, (std::set<std::string>{"/no/existe.mp4", "/otro/mic.wav"}));
    EXPECT_EQ(c.intentos.tamano(), 1u);  // nothing new rejected

    // A camera correction moves the rejected clip from 130.0 to 130.5: tried again (it closes there, being a clip of
    // the microphone's second 130 heard half a second late on the day clock).
    fichas[mic]["anclaje"].poner("correccion_camaras", Valor::mapa({{"cam_2", 0.5}}));
    roomtone::Comun otra;
    // Same remembered rejection as before, at 130.0. With the correction the expected second is
    // 130.5, so the entry no longer matches and does not hold the pair back.
    otra.intentos.poner(clave_rechazado, Valor::lista({soundbench::REGLA_CORTO, 130.0}));
    int preguntas = 0;
    roomtone::cortos(d, fichas, fa, {rechazado}, {}, {}, otra, [&] { return ++preguntas < 2; });
    EXPECT_EQ(preguntas, 1);  // asked once for the one eligible pair
    // The entry still has its two parts, rule and expected second.
    EXPECT_EQ(otra.intentos[clave_rechazado].tamano(), 2u);

    // `seguir` false before the second pair: the first pair's findings stay, nothing else is tried.
    roomtone::Comun segunda;
    int n = 0;
    // The callback says yes for `largo` and no for `corto`. A count of exactly 2 shows that it is
    // not asked again after the refusal.
    roomtone::cortos(d, fichas, fa, {largo, corto}, {}, {}, segunda, [&] { return ++n < 2; });
    roomtone::Textos hallados;
    for (const auto& [ruta, clip, r] : segunda.nuevos) hallados.insert(clip);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(hallados, (roomtone::Textos{largo}));
    // The untried pair must not be remembered as rejected, or a later pass would skip it without
    // having listened to it.
    EXPECT_TRUE(segunda.intentos.vacio());
}

// A file not classified voice is tried with the speeches only, and a closing general measurement there must find
// the voice in one single place.
TEST(Roomtone, CortosEnUnArchivoSinVoz) {
    const fs::path d = fixtures::carpeta_temporal("Roomtone.CortosEnUnArchivoSinVoz");
    const std::string mic = cm::microfono();
    const std::string discurso = cm::camara(40.0, 12.0);
    const std::string otro = cm::camara(60.0, 12.0);
    const Valor fa = Valor::mapa({{discurso, video(2040.0, 12.0)}, {otro, video(2060.0, 12.0)}});
    const Valor fichas = Valor::mapa({{mic, ficha(2000.0, "sin_voz")}});
    roomtone::Comun c;
    // Both clips are in the voice set, but just the first is also passed as a speech. The other
    // one fits the clock equally well, at 2060 - 2000 = 60, and must still be left out.
    roomtone::cortos(d, fichas, fa, {discurso, otro}, {discurso}, {}, c, {});
    // An assertion that stops the test, because calling `back()` on an empty vector below would be
    // undefined.
    ASSERT_FALSE(c.nuevos.empty());
    for (const auto& [ruta, clip, r] : c.nuevos) EXPECT_EQ(clip, discurso);
    EXPECT_NEAR(std::get<2>(c.nuevos.back()).obtener("pos_s").numero_o(0), 40.0, 0.05);
}

TEST(Roomtone, PorSonido) {
    const fs::path d = fixtures::carpeta_temporal("Roomtone.PorSonido");
    const std::string mic = cm::microfono();
    const std::string votado = cm::camara(50.0, 20.0);
    const std::string buscado = cm::camara(95.0, 20.0);
    const std::string flojo = "/no/se/lee.mp4";  // a vote under the sharpness limit is rejected without reading it
    // Both clips start at 0 and the microphone has no anchor, so the clock gives no hint and the
    // positions must come from the sound.
    const Valor fa = Valor::mapa({{votado, video(0, 20.0)}, {buscado, video(0, 20.0)}});
    // Each vote holds the clip, its position in the microphone and its sharpness. `votado` can
    // start from its vote at 50.0, while `buscado` has none and must be searched for.
    Valor f = Valor::mapa({{"clase", "voz"},
                           {"duracion_s", cm::LARGO_MIC_S},
                           {"anclaje", Valor::mapa({{"estado", "sin_anclar"},
                                                    {"votos_gcc", Valor::lista({Valor::lista({votado, 50.0, 20.0}),
                                                                                Valor::lista({flojo, 10.0, 7.9})})}})}});
    const Valor fichas = Valor::mapa({{mic, f}, {"/m/vacio.wav", Valor::mapa({{"clase", "vacio"}})}});
    roomtone::Comun c;
    roomtone::por_sonido(d, fichas, fa, {votado, buscado, flojo}, c, {});
    std::map<std::string, Valor> por;
    for (const auto& [ruta, clip, r] : c.nuevos) por[clip] = r;
    // Checked before indexing, so that a clip that was not found stops the test here instead of
    // being read as an empty value.
    ASSERT_TRUE(por.count(votado));
    ASSERT_TRUE(por.count(buscado));
    EXPECT_NEAR(por[votado]["pos_s"].como_real(), 50.0, 0.05);
    EXPECT_NEAR(por[buscado]["pos_s"].como_real(), 95.0, 0.05);
    // The sharpness is the one stored with the vote, carried over unchanged, hence the exact
    // comparison.
    EXPECT_EQ(por[votado]["nitidez_busqueda"], Valor(20.0));
    EXPECT_EQ(por[buscado].claves(),
              (std::vector<std::string>{"pos_s", "ok", "motivo", "via", "nitidez_busqueda", "de_fondo"}));
    // A rejection by sound stores the rule alone, with no expected second, since no clock took
    // part. The single entry also shows that the record classed `vacio` was not tried.
    EXPECT_EQ(c.intentos, Valor::mapa({{"sonido|" + mic + "|" + flojo, soundbench::REGLA_SONIDO}}));

    // A search that cannot be complete (the length unknown) rejects nothing it did not find.
    f.poner("duracion_s", 0.0);
    // Without votes nothing can be confirmed directly, so both clips depend on the search, whose
    // extent is unknown with a length of 0.
    f["anclaje"].poner("votos_gcc", Valor::lista());
    roomtone::Comun sin_largo;
    roomtone::por_sonido(d, Valor::mapa({{mic, f}}), fa, {buscado, "/no/existe.mp4"}, sin_largo, {});
    EXPECT_TRUE(sin_largo.intentos.vacio());

    // 130 clips are three batches: `seguir` is asked before each of them.
    std::vector<std::string> muchos;
    for (int i = 0; i < 130; ++i) muchos.push_back("/v/" + std::to_string(1000 + i));
    int lotes = 0;
    roomtone::Comun nada;
    // The callback always says yes and just counts. Three full-as-possible batches for 130 clips
    // put the batch size between 44 and 64: 43 would need four and 65 just two. The questions are
    // asked even with no microphones.
    roomtone::por_sonido(d, Valor::mapa(), fa, muchos, nada, [&] { return ++lotes > 0; });
    EXPECT_EQ(lotes, 3);
}

TEST(Roomtone, Fusionar) {
    const fs::path d = fixtures::carpeta_temporal("Roomtone.Fusionar");
    // The analysis as the pass first read it. The merge compares its version and audio folder with
    // the file on disk, and takes the records from the disk, so the empty map here must not erase
    // them.
    const Valor doc = Valor::mapa({{"version", 5}, {"carpeta_audio", "/audio"}, {"archivos", Valor::mapa()}});
    auto guardar = [&](const Valor& archivos, bool parcial = false) {
        Valor v = Valor::mapa({{"version", 5}, {"carpeta_audio", "/audio"}, {"archivos", archivos}});
        if (parcial) v.poner("parcial", true);
        escribir(d / "soundbench.json", v);
    };
    auto ok = [](double pos) { return Valor::mapa({{"pos_s", pos}, {"ok", true}, {"motivo", ""}, {"via", "corto"}, {"de_fondo", true}}); };
    const Valor fallo = Valor::mapa({{"pos_s", nullptr}, {"ok", false}, {"motivo", "no"}, {"de_fondo", true}});

    // What the build wrote meanwhile (same analysis) is where the merge adds.
    guardar(Valor::mapa({{"/m/a", Valor::mapa({{"clase", "voz"},
                                               {"audio_corregido", "/m/a.wav"},
                                               {"sincronia", Valor::mapa({{"estado", "fino"},
                                                                          {"por_clip", Valor::mapa({{"/v/cerrado", Valor::mapa({{"ok", true}, {"pos_s", 1.0}})},
                                                                                                    {"/v/pendiente", Valor::mapa({{"ok", false}, {"pendiente", true}})},
                                                                                                    {"/v/fallido", Valor::mapa({{"ok", false}})}})}})}})},
                         {"/m/b", Valor::mapa({{"clase", "sin_voz"}})}}));
    escribir(d / "audios_enlazados.json",
             Valor::mapa({{"version", 1}, {"enlaces", Valor::lista({Valor::mapa({{"clip", "/v/enlazado"}, {"audio", "/m/a"}, {"pos_s", 3.0}})})}}));
    // The list mixes clips already settled, a microphone that is not in the file, and repeated
    // results for one clip, with failures placed before successes so that order alone cannot
    // decide.
    const std::vector<roomtone::Hallazgo> nuevos = {
        {"/m/a", "/v/cerrado", ok(9.0)},   {"/m/a", "/v/pendiente", ok(9.0)}, {"/m/a", "/v/fallido", fallo},
        {"/m/a", "/v/fallido", ok(7.0)},   {"/m/a", "/v/enlazado", ok(3.0)},  {"/m/ida", "/v/x", ok(1.0)},
        {"/m/b", "/v/nuevo", fallo},       {"/m/b", "/v/nuevo", ok(4.0)},     {"/m/b", "/v/nuevo", ok(5.0)},
        {"/m/b", "/v/solo_fallo", fallo}};
    // Two clips are placed, `/v/fallido` and `/v/nuevo`. The second success of `/v/nuevo` does not
    // count again.
    EXPECT_EQ(roomtone::_fusionar(d, doc, nuevos, false), 2);
    const Valor a = soundbench::leer_soundbench(d);
    const Valor pa = a["/m/a"]["sincronia"]["por_clip"];
    // A result already closed on disk wins over the new one: 1.0 stays and 9.0 is dropped.
    EXPECT_EQ(pa["/v/cerrado"]["pos_s"], Valor(1.0));
    // A clip marked as pending is left as it is, even though a success was offered for it.
    EXPECT_FALSE(pa["/v/pendiente"]["ok"].verdad());
    // The stored failure gives way to the success at 7.0, although the same list offers another
    // failure first.
    EXPECT_EQ(pa["/v/fallido"]["pos_s"], Valor(7.0));
    EXPECT_FALSE(pa.contiene("/v/enlazado"));
    // A microphone absent from the file on disk is not created by the merge.
    EXPECT_FALSE(a.contiene("/m/ida"));
    const Valor b = a["/m/b"];
    // This record had no clock line at all, so the merge creates one, and marks it approximate.
    EXPECT_EQ(b["sincronia"]["estado"], Valor("aproximado"));
    EXPECT_EQ(b["sincronia"]["por_clip"]["/v/nuevo"]["pos_s"], Valor(4.0));  // the first success of the clip
    // A failure is stored too when the same merge places some clip. The next step shows that
    // failures alone write nothing.
    EXPECT_FALSE(b["sincronia"]["por_clip"]["/v/solo_fallo"]["ok"].verdad());
    EXPECT_FALSE(b.contiene("audio_corregido"));  // no copies without `copiar`

    // Nothing that closes: nothing written (the file keeps its time).
    const auto antes = fs::last_write_time(d / "soundbench.json");
    EXPECT_EQ(roomtone::_fusionar(d, doc, {{"/m/b", "/v/otro", fallo}}, false), 0);
    EXPECT_EQ(fs::last_write_time(d / "soundbench.json"), antes);
    EXPECT_FALSE(soundbench::leer_soundbench(d)["/m/b"]["sincronia"]["por_clip"].contiene("/v/otro"));

    // Another analysis, or one half-way: nothing written.
    guardar(a, true);
    // An empty result means the merge could not be made, whereas 0 above means it had nothing to
    // place. The records are the same as before, so the half-way mark alone causes it.
    EXPECT_EQ(roomtone::_fusionar(d, doc, {{"/m/b", "/v/z", ok(2.0)}}, false), std::nullopt);
    // Here the version matches and the audio folder alone differs.
    escribir(d / "soundbench.json", Valor::mapa({{"version", 5}, {"carpeta_audio", "/otra"}, {"archivos", a}}));
    EXPECT_EQ(roomtone::_fusionar(d, doc, {{"/m/b", "/v/z", ok(2.0)}}, false), std::nullopt);
    fs::remove(d / "soundbench.json");
    EXPECT_EQ(roomtone::_fusionar(d, doc, {{"/m/b", "/v/z", ok(2.0)}}, false), std::nullopt);
}

// The whole pass over a generated project: a placed microphone holding a short voice clip, and an unplaced recorder
// (the same speech under another name) holding a speech no placed microphone covers.
TEST(Roomtone, PasadaCompleta) {
    const fs::path d = fixtures::carpeta_temporal("Roomtone.PasadaCompleta");
    const std::string mic = cm::microfono();
    const std::string grabadora = (d / "grabadora.wav").string();
    fs::copy_file(mic, grabadora);
    const std::string corto = cm::camara(80.0, 8.0);
    const std::string discurso = cm::camara(95.0, 20.0);
    // The first clip falls at second 80 of the placed microphone. The second would fall at 5000 -
    // 1000 = 4000, far past its 160 s, so the clock cannot match it there.
    escribir(d / "footage_analysis.json",
             Valor::mapa({{corto, video(1080.0, 8.0)}, {discurso, video(5000.0, 20.0)}}));
    // With no epoch in this record the clock rules cannot use it, which leaves the search by
    // sound.
    Valor sin_anclar = Valor::mapa({{"clase", "voz"}, {"duracion_s", cm::LARGO_MIC_S}, {"anclaje", Valor::mapa({{"estado", "sin_anclar"}})}});
    escribir(d / "soundbench.json", Valor::mapa({{"version", 5},
                                                 {"carpeta_audio", d.string()},
                                                 {"archivos", Valor::mapa({{mic, ficha(1000.0)}, {grabadora, sin_anclar}})}}));
    ASSERT_TRUE(roomtone::pendiente(d));

    // The third argument asks for corrected copies. The clips are handed over directly, since this
    // test writes no speech files to the folder.
    const Valor out = roomtone::correr(d, {}, true, roomtone::Textos{corto, discurso});
    EXPECT_EQ(out, Valor::mapa({{"cortos", 1}, {"sonido", 1}, {"colocados", 2}}));
    const Valor fichas = soundbench::leer_soundbench(d);
    const Valor a = fichas[mic]["sincronia"]["por_clip"][corto];
    const Valor b = fichas[grabadora]["sincronia"]["por_clip"][discurso];
    EXPECT_EQ(a["via"], Valor("corto"));
    EXPECT_EQ(b["via"], Valor("sonido"));
    EXPECT_EQ(a["de_fondo"], Valor(true));
    EXPECT_NEAR(b["pos_s"].como_real(), 95.0, 0.05);
    // With copies asked for, the record must show an outcome, either the copy or the reason it
    // failed. The test accepts both.
    EXPECT_TRUE(fichas[grabadora].contiene("audio_corregido") || fichas[grabadora].contiene("copia_fallo"));

    const Valor memo = roomtone::_memo(d);
    EXPECT_EQ(memo.claves(), (std::vector<std::string>{"version", "firma", "intentos", "faltan"}));
    // The signature is taken again after the pass has written its results and must still agree.
    // Otherwise the pass would make itself pending every time.
    EXPECT_EQ(memo["firma"], Valor(roomtone::firma(d)));
    EXPECT_FALSE(roomtone::pendiente(d));
    tocar(d / "footage_analysis.json");
    EXPECT_TRUE(roomtone::pendiente(d));

    // A stop asked before the merge: what was found is merged without copies and the old signature stays.
    const fs::path e = fixtures::carpeta_temporal("Roomtone.PasadaCompleta.cortada");
    fs::copy_file(d / "footage_analysis.json", e / "footage_analysis.json");
    // The audio folder remains the first one and the recorder is left out, so the short clip on
    // the placed microphone is the one thing to find.
    escribir(e / "soundbench.json", Valor::mapa({{"version", 5},
                                                 {"carpeta_audio", d.string()},
                                                 {"archivos", Valor::mapa({{mic, ficha(1000.0)}})}}));
    int preguntas = 0;
    // The first question lets the pair be measured and the second refuses. Copies are requested,
    // but the stop overrides that.
    const Valor cortada = roomtone::correr(e, [&] { return ++preguntas < 2; }, true, roomtone::Textos{corto});
    EXPECT_EQ(cortada["colocados"], Valor(1));
    EXPECT_FALSE(soundbench::leer_soundbench(e)[mic].contiene("audio_corregido"));
    // This folder had no memory before, so the signature that stays is an empty one, and the pass
    // remains pending.
    EXPECT_EQ(roomtone::_memo(e)["firma"], Valor());
    EXPECT_TRUE(roomtone::pendiente(e));
}
