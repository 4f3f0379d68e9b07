// Speech rows: a file's duration and the piece of it that enters the cut, the whole-word phrase test, the evidence
// of an audience responding and the strong stretch of a speech.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "analysis/discursos.h"
#include "audio/soundbench.h"
#include "core/config.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "speech/splicer.h"

using vion::herramientas::Valor;
namespace ds = vion::discursos;

namespace {

Valor lista(std::initializer_list<Valor> xs) { return Valor::lista(xs); }
Valor mapa(std::initializer_list<std::pair<std::string, Valor>> xs) { return Valor::mapa(xs); }
Valor seg(double a, double b, const char* t) { return mapa({{"start", a}, {"end", b}, {"text", t}}); }
Valor tr(std::initializer_list<Valor> segs) { return mapa({{"segments", lista(segs)}}); }
using Par = std::optional<std::pair<double, double>>;
Par par(double a, double b) { return std::make_pair(a, b); }

Valor toma(const char* cam, Valor inicio, double dur) {
    return mapa({{"camera_id", cam}, {"recording_start_time", inicio}, {"metadata", mapa({{"duration_seconds", dur}})}});
}
void escribir(const std::string& ruta, const Valor& v) { std::ofstream(ruta) << vion::herramientas::json_texto(v); }

}  // namespace

TEST(Discursos, DuracionYTramo) {
    const Valor escenas = lista({mapa({{"end_time", 12.5}}), mapa({{"end_time", 30.0}})});
    EXPECT_EQ(ds::_duracion(mapa({{"metadata", mapa({{"duration_seconds", 0}})}, {"scenes", escenas}})), 30.0);
    EXPECT_EQ(ds::_duracion(mapa({{"metadata", mapa({{"duration_seconds", Valor()}})}, {"scenes", escenas}})), 30.0);
    EXPECT_EQ(ds::_duracion(mapa({{"metadata", mapa({{"duration_seconds", 95}})}, {"scenes", escenas}})), 95.0);
    EXPECT_EQ(ds::_duracion(Valor::mapa()), 0.0);

    const Valor fa = mapa({{"/v/a.mp4", mapa({{"metadata", mapa({{"duration_seconds", 300}})}, {"recording_start_time", 1000.0}})},
                           {"/v/cero.mp4", mapa({{"recording_start_time", 5.0}})},
                           {"/v/sin.mp4", mapa({{"metadata", mapa({{"duration_seconds", 60}})}})}});
    EXPECT_EQ(ds::_tramo("/v/a.mp4", fa, lista({12.0, 500.0})),
              mapa({{"video_file", "/v/a.mp4"}, {"start", 12.0}, {"end", 300.0}, {"absolute_start", 1012.0}}));
    EXPECT_EQ(ds::_tramo("/v/a.mp4", fa, Valor()),
              mapa({{"video_file", "/v/a.mp4"}, {"start", 0.0}, {"end", 300.0}, {"absolute_start", 1000.0}}));
    EXPECT_EQ(ds::_tramo("/v/cero.mp4", fa, Valor())["end"], Valor(0.0));
    EXPECT_EQ(ds::_tramo("/v/cero.mp4", fa, lista({1.0, 7.5}))["end"], Valor(7.5));
    EXPECT_TRUE(ds::_tramo("/v/sin.mp4", fa, Valor())["absolute_start"].es_nulo());
    EXPECT_THROW(ds::_tramo("/v/a.mp4", fa, lista({1.0})), std::invalid_argument);
}

TEST(Discursos, FrasesEnterasYEvidencia) {
    using vion::herramientas::minusculas;
    const auto brindis = std::vector<std::string_view>{"un brindis", "salud", "por los novios", "levanten las copas",
                                                       "raise your glasses", "cheers"};
    struct Caso {
        const char* texto;
        bool risa, brinda;
    };
    for (const Caso& c : std::vector<Caso>{{"¡salud!", false, true},
                                           {"saludos", false, false},
                                           {"(risas)", true, false},
                                           {"jajajaja", false, false},
                                           {"jajaja", true, false},
                                           {"Levanten las copas", false, true},
                                           {"¡SALUD, ÁNGEL!", false, true},
                                           {"CHEERS", false, true},
                                           {"salud_", false, false},
                                           {"salud2", false, false}}) {
        const std::string t = minusculas(c.texto);
        EXPECT_EQ(ds::_tiene(t, vion::soundbench::MARCAS_DE_RISA), c.risa) << c.texto;
        EXPECT_EQ(ds::_tiene(t, brindis), c.brinda) << c.texto;
    }

    EXPECT_EQ(ds::_evidencia(Valor(), Valor::lista()), Valor::lista());
    EXPECT_EQ(ds::_evidencia(Valor::mapa(), lista({mapa({{"kind", "aplauso"}, {"start", 12.34}}),
                                                   mapa({{"kind", "aplauso"}, {"start", 8.06}}),
                                                   mapa({{"kind", "reaccion"}, {"start", 1.0}})})),
              lista({mapa({{"que", "aplausos"}, {"t", 8.1}})}));
    EXPECT_EQ(ds::_evidencia(tr({seg(30.0, 33.0, "jaja y salud")}), Valor::lista()),
              lista({mapa({{"que", "risas"}, {"t", 30.0}}), mapa({{"que", "brindis"}, {"t", 30.0}})}));
    // Equal times keep the order in which the kinds were first kept, whatever their times then.
    EXPECT_EQ(ds::_evidencia(tr({seg(40.0, 41.0, "Salud a todos"), seg(30.0, 33.0, "jaja y salud")}), Valor::lista()),
              lista({mapa({{"que", "brindis"}, {"t", 30.0}}), mapa({{"que", "risas"}, {"t", 30.0}})}));
    EXPECT_EQ(ds::_evidencia(tr({seg(5.0, 6.0, "risas")}), lista({mapa({{"kind", "aplauso"}, {"start", 5.0}})})),
              lista({mapa({{"que", "aplausos"}, {"t", 5.0}}), mapa({{"que", "risas"}, {"t", 5.0}})}));
    EXPECT_THROW(ds::_evidencia(Valor::mapa(), lista({mapa({{"kind", "aplauso"}})})), std::invalid_argument);
    EXPECT_THROW(ds::_evidencia(lista({1}), Valor::lista()), std::invalid_argument);
}

TEST(Discursos, TramoPotente) {
    const Valor nada = Valor::lista();
    struct Caso {
        const char* que;
        Valor tr, eventos;
        double ini, fin;
        Par esperado;
    };
    const std::vector<Caso> casos = {
        // Exactly the shortest window: two starts compared, the later one holds the only words.
        {"20 s", tr({seg(20.2, 20.8, "uno dos tres")}), nada, 0.0, 20.0, par(1.0, 20.0)},
        {"19.9 s", tr({seg(1.0, 2.0, "uno")}), nada, 0.0, 19.9, std::nullopt},
        {"sin puntos", Valor(), nada, 100.0, 130.0, par(100.0, 120.0)},
        {"20.3 s", tr({seg(20.1, 20.2, "uno")}), nada, 0.0, 20.3, par(1.0, 20.3)},
        {"tope de 45 s", tr({seg(0.0, 100.0, "a b")}), nada, 0.0, 100.0, par(0.0, 45.0)},
        {"hasta el primer segundo sin puntos", tr({seg(0.0, 30.0, "a b")}), nada, 0.0, 60.0, par(0.0, 30.0)},
        {"pico 0.4 s antes", tr({seg(40.2, 40.9, "uno dos tres")}),
         lista({mapa({{"kind", "reaccion"}, {"peak_t", 9.6}, {"strength", 0.5}})}), 10.0, 40.0, par(10.0, 30.0)},
        {"pico 1.1 s antes", tr({seg(40.2, 40.9, "uno dos tres")}),
         lista({mapa({{"kind", "reaccion"}, {"peak_t", 8.9}, {"strength", 0.5}})}), 10.0, 40.0, par(21.0, 40.0)},
        // Without a peak the event's start counts; a toast adds a point and outweighs the applause.
        {"inicio del evento y brindis", tr({seg(35.0, 35.5, "¡Salud!")}),
         lista({mapa({{"kind", "aplauso"}, {"start", 12.0}, {"strength", 0.9}})}), 0.0, 50.0, par(16.0, 36.0)},
        {"inicio del evento", Valor(), lista({mapa({{"kind", "aplauso"}, {"start", 42.0}, {"strength", 0.9}})}), 0.0, 50.0,
         par(23.0, 43.0)},
    };
    for (const Caso& c : casos) EXPECT_EQ(ds::tramo_potente(c.tr, c.eventos, c.ini, c.fin), c.esperado) << c.que;
    // The caller's transcript is not changed.
    const Valor t = tr({mapa({{"text", "hola"}})});
    ds::tramo_potente(t, nada, 0.0, 30.0);
    EXPECT_FALSE(t["segments"][0].contiene("start"));
}

TEST(Discursos, GruposDeAngulos) {
    using Lista = std::vector<std::string>;
    const Valor fa = mapa({{"/v/a.mp4", toma("A", 1000.0, 60)},      // 1000-1060
                           {"/v/b5.mp4", toma("B", 1055.0, 30)},     // 5.0 s over a
                           {"/v/b4.mp4", toma("B", 1056.0, 30)},     // 4.0 s over a
                           {"/v/a2.mp4", toma("A", 1010.0, 30)},     // the same camera inside a
                           {"/v/cero.mp4", toma("C", 0, 60)},        // no recording start
                           {"/v/nulo.mp4", toma("C", Valor(), 60)},
                           {"/v/largo.mp4", toma("B", 1000.0, 100)},  // longer than a, over it
                           {"/v/cabeza.mp4", toma("B", Valor(), 50)}});
    struct Caso {
        Lista archivos;
        std::vector<std::pair<std::string, std::string>> cadenas;
        Valor esperado;
    };
    const std::vector<Caso> casos = {
        {{"/v/a.mp4", "/v/b5.mp4"}, {}, mapa({{"/v/a.mp4", "/v/a.mp4"}, {"/v/b5.mp4", "/v/a.mp4"}})},
        {{"/v/b4.mp4", "/v/a.mp4"}, {}, mapa({{"/v/b4.mp4", "/v/b4.mp4"}, {"/v/a.mp4", "/v/a.mp4"}})},
        {{"/v/a.mp4", "/v/a2.mp4"}, {}, mapa({{"/v/a.mp4", "/v/a.mp4"}, {"/v/a2.mp4", "/v/a2.mp4"}})},
        {{"/v/a.mp4"}, {}, mapa({{"/v/a.mp4", "/v/a.mp4"}})},
        {{"/v/falta.mp4", "/v/cero.mp4", "/v/nulo.mp4", "/v/a.mp4"},
         {},
         mapa({{"/v/falta.mp4", "/v/falta.mp4"}, {"/v/cero.mp4", "/v/cero.mp4"}, {"/v/nulo.mp4", "/v/nulo.mp4"},
               {"/v/a.mp4", "/v/a.mp4"}})},
        {{"/v/a.mp4", "/v/b5.mp4", "/v/a.mp4"}, {}, mapa({{"/v/a.mp4", "/v/a.mp4"}, {"/v/b5.mp4", "/v/a.mp4"}})},
        // A file that continues a chain keys to the chain's head, never to its own angle group...
        {{"/v/a.mp4", "/v/largo.mp4"},
         {{"/v/largo.mp4", "/v/cabeza.mp4"}, {"/v/cabeza.mp4", "/v/cabeza.mp4"}},
         mapa({{"/v/a.mp4", "/v/largo.mp4"}, {"/v/largo.mp4", "/v/cabeza.mp4"}})},
        // ...and a timed head takes its group's leading angle along.
        {{"/v/a.mp4", "/v/b5.mp4", "/v/b4.mp4"},
         {{"/v/b4.mp4", "/v/b5.mp4"}, {"/v/b5.mp4", "/v/b5.mp4"}},
         mapa({{"/v/a.mp4", "/v/a.mp4"}, {"/v/b5.mp4", "/v/a.mp4"}, {"/v/b4.mp4", "/v/a.mp4"}})},
    };
    for (const auto& c : casos) {
        vion::splicer::GRUPO.clear();
        for (const auto& [f, h] : c.cadenas) vion::splicer::GRUPO[f] = h;
        const Valor g = ds::_grupos(c.archivos, fa);
        EXPECT_EQ(g, c.esperado) << vion::herramientas::repr(g);
        EXPECT_EQ(g.claves(), c.esperado.claves());
    }
    vion::splicer::GRUPO.clear();
}

TEST(Discursos, EnriquecerCandidatos) {
    const std::string d = vion::fixtures::carpeta_temporal("Discursos.EnriquecerCandidatos");
    const Valor fa = mapa({{"/v/a.mp4", toma("A", 1000.0, 400)},
                           {"/v/b.mp4", toma("B", 1100.0, 120)},
                           {"/v/c.mp4", toma("C", 0, 60)}});
    Valor habla = Valor::lista();
    for (int i = 0; i < 20; ++i) habla.agregar(seg(2.0 * i, 2.0 * i + 1.8, i == 15 ? "¡Salud!" : "hola a todos"));
    const Valor transcripts = mapa({{"/v/a.mp4", mapa({{"segments", habla}})},
                                    {"/v/c.mp4", tr({seg(3.0, 5.0, "jaja")})}});
    const auto cache = [&](int version) {
        escribir(d + "/cheerdetect.json",
                 mapa({{"version", version},
                       {"files", mapa({{"/v/a.mp4", mapa({{"events", lista({mapa({{"kind", "aplauso"}, {"start", 12.34}}),
                                                                           mapa({{"kind", "aplauso"}, {"start", 8.06}})})}})},
                                       {"/v/c.mp4", mapa({{"events", lista({mapa({{"kind", "aplauso"}})})}})}})}}));
    };
    const Valor candidatos = lista({mapa({{"video_file", "/v/a.mp4"}, {"voice_seconds", 40}}),
                                    mapa({{"mic", "verde"}, {"video_file", "/v/b.mp4"}, {"usado", lista({1, 2})}}),
                                    mapa({{"video_file", "/v/c.mp4"}})});
    const Valor usados = mapa({{"/v/a.mp4", lista({12.5, 340.0})}, {"/v/c.mp4", Valor::lista()}});

    cache(vion::config::AUDIO.version);
    testing::internal::CaptureStderr();
    const Valor r = ds::enriquecer(candidatos, fa, transcripts, d, usados);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(r.tamano(), 3u);
    const Valor &a = r[0], &b = r[1], &c = r[2];
    EXPECT_EQ(a.claves(), (std::vector<std::string>{"video_file", "voice_seconds", "grupo", "mic", "audio_propio",
                                                    "evidencia", "potente", "usado", "inicio_abs"}));
    EXPECT_EQ(a["grupo"], Valor("/v/a.mp4"));
    EXPECT_EQ(b["grupo"], Valor("/v/a.mp4"));
    EXPECT_EQ(c["grupo"], Valor("/v/c.mp4"));
    for (const Valor* x : {&a, &b, &c}) {
        EXPECT_EQ((*x)["mic"], Valor("gris"));
        EXPECT_EQ((*x)["audio_propio"], Valor("gris"));
    }
    EXPECT_EQ(b.claves().front(), "mic");  // a key already held keeps its place
    EXPECT_EQ(a["evidencia"], lista({mapa({{"que", "aplausos"}, {"t", 8.1}}), mapa({{"que", "brindis"}, {"t", 30.0}})}));
    EXPECT_EQ(a["potente"].tamano(), 2u);
    EXPECT_EQ(a["usado"], lista({12.5, 340.0}));
    EXPECT_EQ(b["usado"], lista({1, 2}));  // no new value: the stored one stays
    EXPECT_FALSE(c.contiene("usado"));     // an empty entry is none
    EXPECT_EQ(a["inicio_abs"], Valor(1000.0));
    EXPECT_TRUE(c["inicio_abs"].es_nulo());
    // An applause without a start costs only its own file's measurement, and the line names it.
    EXPECT_EQ(c["evidencia"], Valor::lista());
    EXPECT_TRUE(c["potente"].es_nulo());
    EXPECT_NE(log.find("evidencia de /v/c.mp4"), std::string::npos) << log;
    EXPECT_EQ(log.find("/v/a.mp4"), std::string::npos) << log;
    EXPECT_FALSE(candidatos[0].contiene("grupo"));  // the input is not touched

    // Reactions of another detector version count for nothing; the transcript's toast and laughter still do.
    cache(vion::config::AUDIO.version + 1);
    const Valor r2 = ds::enriquecer(candidatos, fa, transcripts, d, Valor());
    EXPECT_EQ(r2[0]["evidencia"], lista({mapa({{"que", "brindis"}, {"t", 30.0}})}));
    EXPECT_EQ(r2[2]["evidencia"], lista({mapa({{"que", "risas"}, {"t", 3.0}})}));
    EXPECT_FALSE(r2[0].contiene("usado"));

    // What ends the whole enrichment.
    EXPECT_THROW(ds::enriquecer(lista({mapa({{"voice_seconds", 1}})}), fa, transcripts, d, Valor()),
                 std::invalid_argument);
    EXPECT_THROW(ds::enriquecer(candidatos, fa, Valor::lista(), d, Valor()), std::invalid_argument);
    EXPECT_THROW(ds::enriquecer(candidatos, mapa({{"/v/a.mp4", 3}}), transcripts, d, Valor()), std::invalid_argument);
}

// A toast of 74.3 s that the camera split into two files (60 s, then 50 s): one speech, one group, its span and its
// voice from the words of both. The camera's next file after a pause of speech, another camera's file starting
// where one ends, and a file whose words stop well before its end, are speeches of their own.
TEST(Discursos, TomaPartidaEnDosArchivos) {
    const std::string d = vion::fixtures::carpeta_temporal("Discursos.TomaPartida");
    const Valor fa = mapa({{"/v/C0001.MP4", toma("A", 1000.0, 60)},
                           {"/v/C0002.MP4", toma("A", 1060.5, 50)},
                           {"/v/C0003.MP4", toma("A", 1110.5, 40)},
                           {"/v/B0001.MP4", toma("B", 1060.0, 30)},
                           {"/v/C0010.MP4", toma("A", 2000.0, 60)},
                           {"/v/C0011.MP4", toma("A", 2060.0, 60)}});
    Valor primera = Valor::lista(), segunda = Valor::lista();
    for (int i = 0; i < 20; ++i) primera.agregar(seg(20.0 + 2.0 * i, 21.5 + 2.0 * i, "queridos novios"));  // 20 to 59.5
    for (int i = 0; i < 17; ++i) segunda.agregar(seg(0.3 + 2.0 * i, 1.8 + 2.0 * i, "y por eso brindo"));    // 0.3 to 33.8
    const Valor transcripts = mapa({{"/v/C0001.MP4", mapa({{"segments", primera}})},
                                    {"/v/C0002.MP4", mapa({{"segments", segunda}})},
                                    // Its words start 20 s in: not the toast going on.
                                    {"/v/C0003.MP4", tr({seg(20.0, 30.0, "otra cosa")})},
                                    {"/v/B0001.MP4", tr({seg(0.0, 29.0, "desde el fondo")})},
                                    // Its words stop 30 s before its end.
                                    {"/v/C0010.MP4", tr({seg(0.0, 30.0, "un discurso")})},
                                    {"/v/C0011.MP4", tr({seg(0.0, 20.0, "y otro")})}});
    Valor candidatos = Valor::lista();
    for (const char* vf : {"/v/C0001.MP4", "/v/C0002.MP4", "/v/C0003.MP4", "/v/B0001.MP4", "/v/C0010.MP4", "/v/C0011.MP4"})
        candidatos.agregar(mapa({{"video_file", vf}, {"speech_duration", 1.0}, {"voice_seconds", 1.0}}));
    const Valor r = ds::enriquecer(candidatos, fa, transcripts, d, Valor());
    const Valor &uno = r[0], &dos = r[1];
    EXPECT_EQ(dos["grupo"], uno["grupo"]);
    // From its first word in the one file to its last in the other; its voice, the words' own seconds.
    EXPECT_EQ(uno["speech_duration"], Valor(74.3));  // 1020.0 to 1060.5 + 33.8
    EXPECT_EQ(dos["speech_duration"], uno["speech_duration"]);
    EXPECT_EQ(uno["voice_seconds"], Valor(20 * 1.5 + 17 * 1.5));
    for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(r[i]["speech_duration"], Valor(1.0)) << r[i]["video_file"].como_texto();
    EXPECT_NE(r[2]["grupo"], uno["grupo"]);
    EXPECT_NE(r[4]["grupo"], r[5]["grupo"]);
    // The other camera's file that the second file led as an angle is named by itself, not by the take's file.
    EXPECT_EQ(r[3]["grupo"], Valor("/v/B0001.MP4"));

    // Answered No, that file's speech takes its words out of the take's: the take is as long as its first file's
    // toast (1020.0 to 1059.5), and the second file's words after it are too far on to join it.
    const Valor sin = ds::sin_lo_negado(r, fa, transcripts, mapa({{"/v/B0001.MP4", false}}));
    for (std::size_t i : {0u, 1u}) {
        EXPECT_EQ(sin[i]["speech_duration"], Valor(39.5));
        EXPECT_EQ(sin[i]["voice_seconds"], Valor(30.0));
    }
    EXPECT_EQ(uno["speech_duration"], Valor(74.3));  // the input is not touched
    for (const Valor& otra : {mapa({{"/v/B0001.MP4", true}}), mapa({{"/v/C0002.MP4", false}}), Valor::mapa()})
        EXPECT_EQ(ds::sin_lo_negado(r, fa, transcripts, otra)[0]["speech_duration"], Valor(74.3)) << vion::herramientas::repr(otra);

    using Tomas = std::vector<std::vector<std::string>>;
    const std::vector<std::string> todos = {"/v/C0001.MP4", "/v/C0002.MP4", "/v/C0003.MP4", "/v/B0001.MP4", "/v/C0010.MP4", "/v/C0011.MP4"};
    EXPECT_EQ(ds::tomas_partidas(todos, fa, transcripts), (Tomas{{"/v/C0001.MP4", "/v/C0002.MP4"}}));
    // Only the files asked about: a take whose second file is no candidate is no split speech.
    EXPECT_EQ(ds::tomas_partidas({"/v/C0001.MP4"}, fa, transcripts), Tomas{});
}

namespace {

// A microphone file the audio stage can place: a corrected copy and a fine line at `epoch` for the clips `tallos`
// (not anchored in the day, so it is in no approximate list).
Valor colocable(double epoch, double largo, std::initializer_list<Valor> tallos) {
    return mapa({{"clase", "voz"},
                 {"audio_corregido", "/mic/copia.wav"},
                 {"duracion_s", largo},
                 {"sincronia", mapa({{"estado", "fino"}, {"epoch", epoch}, {"camaras", Valor::lista(tallos)}})}});
}
// One only placed in the day.
Valor anclado(double epoch, double largo) {
    return mapa({{"clase", "voz"}, {"duracion_s", largo}, {"anclaje", mapa({{"estado", "anclado"}, {"epoch", epoch}})}});
}

}  // namespace

TEST(Discursos, ColorDelMicrofono) {
    const std::string d = vion::fixtures::carpeta_temporal("Discursos.ColorDelMicrofono");
    const Valor fa = mapa({{"/v/A001.mp4", toma("A", 1000.0, 60)},
                           {"/v/B001.mp4", toma("B", 1000.0, 60)},
                           {"/v/N001.mp4", toma("C", Valor(), 60)}});
    // The records as the table reads them: through leer_soundbench.
    const auto fichas = [&](const Valor& archivos) {
        escribir(d + "/soundbench.json", mapa({{"version", 5}, {"archivos", archivos}}));
        return vion::soundbench::leer_soundbench(d);
    };
    using L = std::vector<std::string>;
    const L a{"/v/A001.mp4"}, ab{"/v/A001.mp4", "/v/B001.mp4"}, an{"/v/A001.mp4", "/v/N001.mp4"};
    struct Caso {
        const char* que;
        L archivos;
        Valor archivos_sb;
        Valor usados;
        const char* color;
    };
    const std::vector<Caso> casos = {
        {"two angles, two microphones", ab,
         mapa({{"/rec1/X.WAV", colocable(1000.0, 100, {"A001"})}, {"/rec2/Y.WAV", colocable(995.0, 100, {"B001"})}}),
         Valor(), "verde"},
        {"59.2 s of 60", a, mapa({{"/rec1/X.WAV", colocable(1000.8, 100, {"A001"})}}), Valor(), "verde"},
        {"58.9 s of 60", a, mapa({{"/rec1/X.WAV", colocable(1001.1, 100, {"A001"})}}), Valor(), "ambar"},
        {"one recorder's two files, 0.03 s apart", a,
         mapa({{"/rec1/ZOOM0001.WAV", colocable(990.0, 40, {"A001"})},
               {"/rec1/ZOOM0002.WAV", colocable(1030.03, 40, {"A001"})}}),
         Valor(), "verde"},
        {"anchored only", a, mapa({{"/rec1/X.WAV", anclado(1000.0, 100)}}), Valor(), "ambar"},
        {"an angle without recording start", an, mapa({{"/rec1/X.WAV", colocable(1000.0, 100, {"A001"})}}), Valor(),
         "ambar"},
        {"the used stretch only", a, mapa({{"/rec1/X.WAV", colocable(1005.0, 50, {"A001"})}}),
         mapa({{"/v/A001.mp4", lista({10.0, 50.0})}}), "verde"},
        {"the whole file", a, mapa({{"/rec1/X.WAV", colocable(1005.0, 50, {"A001"})}}), Valor(), "ambar"},
        // Placed only on its clips measured one by one, its sync as a whole not confirmed: not exactly synced, as the
        // summary and the clocks panel say of it.
        {"placed clip by clip only", a,
         mapa({{"/rec1/X.WAV",
                mapa({{"clase", "voz"},
                      {"audio_corregido", "/mic/copia.wav"},
                      {"duracion_s", 100},
                      {"sincronia", mapa({{"estado", "aproximado"},
                                          {"por_clip", mapa({{"/v/A001.mp4", mapa({{"ok", true}, {"pos_s", 0.0}})}})}})}})}}),
         Valor(), "ambar"},
        {"another camera's microphone", a, mapa({{"/rec1/X.WAV", colocable(1000.0, 100, {"B001"})}}), Valor(), "gris"},
        {"no angles", L{}, mapa({{"/rec1/X.WAV", colocable(1000.0, 100, {"A001"})}}), Valor(), "gris"},
        {"no records", a, Valor::mapa(), Valor(), "gris"},
    };
    for (const auto& c : casos) EXPECT_EQ(ds::_mic(c.archivos, fa, fichas(c.archivos_sb), c.usados), c.color) << c.que;

    // Enrichment: the group's colour over both angles, each angle's own.
    escribir(d + "/soundbench.json",
             mapa({{"version", 5}, {"archivos", mapa({{"/rec1/X.WAV", colocable(1000.0, 100, {"A001"})},
                                                       {"/rec2/Y.WAV", anclado(1000.0, 100)}})}}));
    const Valor r = ds::enriquecer(lista({mapa({{"video_file", "/v/A001.mp4"}}), mapa({{"video_file", "/v/B001.mp4"}})}),
                                   fa, Valor::mapa(), d, Valor());
    EXPECT_EQ(r[0]["grupo"], r[1]["grupo"]);
    EXPECT_EQ(r[0]["mic"], Valor("ambar"));
    EXPECT_EQ(r[1]["mic"], Valor("ambar"));
    EXPECT_EQ(r[0]["audio_propio"], Valor("verde"));
    EXPECT_EQ(r[1]["audio_propio"], Valor("ambar"));

    // With a cut that holds the speech, what it plays there decides: the whole shot on a recording placed to the
    // frame is green, part of it or one placed only on its clips amber, the camera's sound grey, whatever the
    // records would place.
    const Valor dos = fichas(mapa({{"/rec1/X.WAV", colocable(1000.0, 100, {"A001"})},
                                   {"/rec1/Z.WAV", mapa({{"clase", "voz"}, {"audio_corregido", "/mic/z.wav"}, {"duracion_s", 100},
                                                         {"sincronia", mapa({{"estado", "aproximado"},
                                                                             {"por_clip", mapa({{"/v/A001.mp4", mapa({{"ok", true}, {"pos_s", 0.0}})}})}})}})}}));
    const auto corte = [](Valor sb) {
        Valor c = mapa({{"video_file", "/v/A001.mp4"}, {"is_speech", true}, {"start", 0.0}, {"end", 60.0},
                        {"absolute_start", 1000.0}});
        if (!sb.es_nulo()) c.poner("soundbench", sb);
        return lista({c});
    };
    const auto pieza = [](const char* archivo, double hasta) {
        return mapa({{"archivo", archivo}, {"inicio_en_archivo", 0.0}, {"desde", 0.0}, {"duracion", hasta}});
    };
    EXPECT_EQ(ds::_mic(a, fa, dos, Valor(), corte(pieza("/mic/copia.wav", 60.0))), "verde");
    EXPECT_EQ(ds::_mic(a, fa, dos, Valor(), corte(pieza("/mic/copia.wav", 30.0))), "ambar");
    EXPECT_EQ(ds::_mic(a, fa, dos, Valor(), corte(pieza("/mic/z.wav", 60.0))), "ambar");
    EXPECT_EQ(ds::_mic(a, fa, dos, Valor(), corte(Valor())), "gris");
    // A cut without the speech's shots leaves the colour to the records.
    EXPECT_EQ(ds::_mic(ab, fa, dos, Valor(), lista({mapa({{"video_file", "/v/C.mp4"}, {"is_speech", true}})})),
              ds::_mic(ab, fa, dos, Valor()));
}
