// The first steps of a build over hand-made records: the review controls and the run settings, the speech gate's
// bounds and lines, the scene pool and its pre-merges, the expansion and the counts, the section order, the
// targets, and two builds in one process.
#include <gtest/gtest.h>

#include <tuple>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/cheerdetect.h"
#include "core/ajustes.h"
#include "core/config.h"
#include "core/eventos.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"
#include "plan/cutlist/corrida.h"

namespace cl = vion::cutlist;
namespace fs = std::filesystem;
namespace fixtures = vion::fixtures;
using vion::herramientas::Valor;

namespace {

// A run over the given records whose project folder is a fresh folder of its own.
struct Banco {
    // The options and both tables arrive by value, so a test can hand in its own objects and
    // compare them after the run. The folder is made first, because the run's output path,
    // edit_plan.json, lies inside it; files saved in `dir` before `correr` are therefore found by
    // the steps that look for them.
    explicit Banco(const std::string& etiqueta, Valor fa_ = Valor::mapa(), Valor tr = Valor::mapa(),
                   Valor style_ = Valor::mapa(), cl::Opciones op = {})
        : dir(fixtures::carpeta_temporal(etiqueta)), fa(std::move(fa_)), style(std::move(style_)),
          c(fa, std::move(tr), style, fs::path(dir) / "edit_plan.json", std::move(op)) {}
    // Runs the steps [0, hasta) and returns what they printed.
    std::string correr(std::size_t hasta) {
        // gtest allows one stdout capture at a time, so each path out of this function has to
        // close the one opened here.
        testing::internal::CaptureStdout();
        try {
            // The range is half open: `correr(1)` runs the settings step alone, `correr(2)` adds
            // the speech gate, `correr(3)` the pool. Each call starts again from step 0.
            cl::correr_pasos(c, 0, hasta);
        } catch (...) {
            // Closes the capture and drops its text before passing the error on. Tests that expect
            // a throw go on to print or capture again, and a capture left open would abort the
            // next one.
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }
    // Declaration order matters here: members are initialised in this order, and `c` is built from
    // `dir`, `fa` and `style`. Moving `c` above them would make it read members that do not exist
    // yet.
    std::string dir;
    // Kept next to the run so that a test can look at the records from the caller's side and see
    // what the steps wrote into them.
    Valor fa, style;
    cl::Corrida c;
};

bool tiene(const std::string& texto, const std::string& parte) { return texto.find(parte) != std::string::npos; }

// A good, calm detail scene by default. `mas` is applied last, so a pair such as {"scene_type",
// "speech"} replaces the default rather than adding a second one, and it can also add keys the
// defaults lack. `duration` is worked out before that, so it follows a and b unless `mas`
// overrides it.
Valor escena(double a, double b, std::initializer_list<std::pair<std::string, Valor>> mas = {}) {
    Valor s = Valor::mapa({{"start_time", a}, {"end_time", b}, {"duration", b - a}, {"quality", "good"},
                           {"motion_score", 5.0}, {"scene_type", "detail"}});
    for (const auto& [k, v] : mas) s.poner(k, v);
    return s;
}

// Exactly n words with single spaces between them and none at the ends, so a word count over the
// text gives n: `palabras(3)` is "hello hello hello", and 0 gives an empty text.
std::string palabras(int n, const std::string& w = "hello") {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + w;
    return s;
}

// A file the fixture copies into `dir` under `nombre`.
std::string copia(const std::string& dir, const std::string& nombre) {
    const fs::path p = fs::path(dir) / nombre;
    // Copies once per name, so asking again for the same file returns the same path. That path is
    // also the key of the file in the hand-made records, which is how a record comes to point at
    // something on disk.
    if (!fs::exists(p)) fs::copy_file(fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), p);
    return p.string();
}

}  // namespace

// The review controls turned into the build skill and the module's settings.
TEST(CutlistAjustes, ControlesDelUsuario) {
    // Each case moves one control away from the recommended set, so a changed figure can be put
    // down to that control.
    struct Caso {
        std::string nombre;
        std::optional<std::pair<std::string, Valor>> control;  // none: no ajustes.json
        std::function<void(const cl::Corrida&, const cl::Estado&)> ver;
    };
    const std::vector<Caso> casos = {
        {"sin_archivo", std::nullopt,
         [](const cl::Corrida& c, const cl::Estado& st) {
             // The figures without any control file: limits as the style has them and all factors
             // at 1.0. The cases below are multiples of these, for example a motion limit of 50 x
             // 2.0 = 100 or 50 x 0.5 = 25.
             EXPECT_EQ(c.skill["min_clip_duration"].como_real(), 2.0);
             EXPECT_EQ(c.skill["max_clip_duration"].como_real(), 5.0);
             EXPECT_EQ(c.skill["motion_reject_threshold"].como_real(), 50.0);
             EXPECT_EQ(c.skill["min_score"].como_real(), 25.0);
             for (const char* k : {"shake_factor", "fac_mov", "fac_foc", "fac_luz"})
                 EXPECT_EQ(c.skill[k].como_real(), 1.0) << k;
             EXPECT_TRUE(c.skill["fragmentos_por_clip"].es_nulo());
             EXPECT_EQ(st.fac_exi, 1.0);
             EXPECT_TRUE(st.continuidad);
             EXPECT_FALSE(st.tope_cont);
             // The state keeps the limits from before the controls. In the cases below the skill's
             // own limits move while these two stay at 2.0 and 25.0, so later steps can still
             // compare against the uncontrolled value.
             EXPECT_EQ(st.min_dur_base, 2.0);
             EXPECT_EQ(st.min_score_base, 25.0);
         }},
        {"mov_1", std::pair<std::string, Valor>{"mov", 1.0},
         [](const cl::Corrida& c, const cl::Estado& st) {
             EXPECT_EQ(st.shake_factor, 2.0);
             EXPECT_EQ(st.fac_mov, 2.0);
             EXPECT_EQ(c.skill["motion_reject_threshold"].como_real(), 100.0);
         }},
        {"mov_0", std::pair<std::string, Valor>{"mov", 0.0},
         [](const cl::Corrida& c, const cl::Estado& st) {
             EXPECT_EQ(st.shake_factor, 0.5);
             EXPECT_EQ(st.fac_mov, 0.5);
             EXPECT_EQ(c.skill["motion_reject_threshold"].como_real(), 25.0);
         }},
        {"exi_1", std::pair<std::string, Valor>{"exi", 1.0},
         [](const cl::Corrida& c, const cl::Estado& st) {
             // This control works in opposite directions: the factor doubles to 2.0 while the
             // minimum score is divided by it, 25 / 2 = 12.5.
             EXPECT_EQ(c.skill["min_score"].como_real(), 12.5);
             EXPECT_EQ(st.fac_exi, 2.0);
             EXPECT_EQ(st.min_score_base, 25.0);
         }},
        {"dur_0", std::pair<std::string, Valor>{"dur", 0.0},
         [](const cl::Corrida& c, const cl::Estado& st) {
             EXPECT_EQ(c.skill["min_clip_duration"].como_real(), 4.0);
             EXPECT_EQ(st.min_dur_base, 2.0);
         }},
        {"dur_-2", std::pair<std::string, Valor>{"dur", -2.0},
         [](const cl::Corrida& c, const cl::Estado& st) {
             // A control outside 0 to 1 is not clamped. The expected figures fit a factor of 2^(1
             // - 2v): v = 0 gives 2, so 2.0 x 2 = 4.0, and v = -2 gives 2^5 = 32, so 2.0 x 32 =
             // 64.0.
             EXPECT_EQ(c.skill["min_clip_duration"].como_real(), 64.0);
             EXPECT_EQ(st.min_dur_base, 2.0);
         }},
    };
    for (const auto& caso : casos) {
        // The case name goes into the folder name, so an ajustes.json saved for one case is not
        // picked up by the next.
        Banco b("CutlistAjustes.ControlesDelUsuario." + caso.nombre);
        if (caso.control) {
            Valor ctl = vion::ajustes::recomendado();
            ctl.poner(caso.control->first, caso.control->second);
            // Has to be saved before the run, since the first step is the one that reads it.
            vion::ajustes::guardar(b.dir, ctl);
        }
        b.correr(1);
        SCOPED_TRACE(caso.nombre);
        // `cl::estado()` is shared by the whole process, so it is checked here, before the next
        // case's run fills it again.
        caso.ver(b.c, cl::estado());
        EXPECT_EQ(b.c.skill_base["min_clip_duration"].como_real(), 2.0);  // the style's own stays
    }

    // Continuity: on/off and its cap.
    struct Cont {
        // The control is a code for small values and a plain number otherwise: 0 turns continuity
        // off, 1 leaves it on without a cap, 2 and 3 stand for caps of 10 and 60, and 90 is its
        // own cap. A negative value is used by its size, so -3 caps at 3.0 and is not read as code
        // 3.
        std::int64_t cont;
        bool continuidad;
        std::optional<double> tope;
    };
    for (const Cont& k : std::vector<Cont>{{0, false, std::nullopt}, {1, true, std::nullopt}, {2, true, 10.0},
                                           {3, true, 60.0}, {90, true, 90.0}, {-3, true, 3.0}}) {
        Banco b("CutlistAjustes.ControlesDelUsuario.cont" + std::to_string(k.cont));
        Valor ctl = vion::ajustes::recomendado();
        ctl.poner("cont", k.cont);
        vion::ajustes::guardar(b.dir, ctl);
        b.correr(1);
        EXPECT_EQ(cl::estado().continuidad, k.continuidad) << k.cont;
        // Both sides are optionals, so this also tells "no cap" apart from a cap of zero.
        EXPECT_EQ(cl::estado().tope_cont, k.tope) << k.cont;
    }
}

// The speech decisions are the run's own copies; per-file durations and a bad ajustes.json.
TEST(CutlistAjustes, DecisionesDuracionesYArchivoMalo) {
    const cl::Textos del_llamador = {"/x/negado.mp4"};
    cl::Opciones op;
    op.demoted = del_llamador;
    // Declaring that there is no speech demotes all the files in the records, which replaces the
    // caller's set: /x/negado.mp4 is not among the records and does not appear in the result.
    op.no_speech = true;
    // Three depths of missing data: a duration, metadata without one, and no metadata at all. The
    // last two must give 0.0 and still get an entry, because the checks below use `at`, which
    // throws on an absent key.
    Valor fa = Valor::mapa({{"/x/a.mp4", Valor::mapa({{"metadata", Valor::mapa({{"duration_seconds", 12.5}})}})},
                            {"/x/b.mp4", Valor::mapa({{"metadata", Valor::mapa()}})},
                            {"/x/c.mp4", Valor::mapa()}});
    Banco b("CutlistAjustes.DecisionesDuracionesYArchivoMalo", fa, Valor::mapa(), Valor::mapa(), op);
    // Text that does not parse as JSON. The run must carry on with the recommended controls
    // instead of failing, unlike damaged footage or transcript records, which end it.
    vion::herramientas::escribir_texto(fs::path(b.dir) / "ajustes.json", "{no es json");
    b.correr(1);
    EXPECT_EQ(b.c.demoted, (cl::Textos{"/x/a.mp4", "/x/b.mp4", "/x/c.mp4"}));
    // The options were copied into the bench, so this set changes only if the run writes through
    // to the caller's data.
    EXPECT_EQ(*op.demoted, del_llamador);
    EXPECT_EQ(cl::estado().file_dur.at("/x/a.mp4"), 12.5);
    EXPECT_EQ(cl::estado().file_dur.at("/x/b.mp4"), 0.0);
    EXPECT_EQ(cl::estado().file_dur.at("/x/c.mp4"), 0.0);
    EXPECT_EQ(b.c.controles, vion::ajustes::recomendado());
}

// Records of the wrong kind end the build with their damage, named.
TEST(CutlistAjustes, RegistrosDeOtroTipoTerminanLaCorrida) {
    // The wrong kind at three places: a file's record that is a list, a transcript that is a text,
    // and a duration that is a text deep inside otherwise valid metadata. The third column is the
    // project file that the error must blame.
    const std::vector<std::tuple<Valor, Valor, const char*>> casos = {
        {Valor::mapa({{"/x/a.mp4", Valor::lista()}}), Valor::mapa(), "footage_analysis.json"},
        {Valor::mapa({{"/x/a.mp4", Valor::mapa()}}), Valor::mapa({{"/x/a.mp4", "texto"}}), "transcripts.json"},
        {Valor::mapa({{"/x/a.mp4", Valor::mapa({{"metadata", Valor::mapa({{"duration_seconds", "x"}})}})}}), Valor::mapa(),
         "footage_analysis.json"},
    };
    int i = 0;
    for (const auto& [fa, tr, archivo] : casos) {
        Banco b("CutlistAjustes.RegistrosDeOtroTipo." + std::to_string(i++), fa, tr);
        // A plain try is used instead of EXPECT_THROW because the code and the file name carried
        // by the error are checked too. An error of another type is not caught here and fails the
        // test.
        try {
            b.correr(1);
            ADD_FAILURE() << archivo;
        } catch (const vion::eventos::ErrorMotor& e) {
            EXPECT_EQ(e.codigo, "proyecto_danado");
            EXPECT_EQ(e.datos["archivo"], Valor(archivo));
        }
    }
}

namespace {

// One file for the gate: a speech scene over its whole transcript.
Valor archivo_con_habla(double voz_s) {
    // The file is declared 5 s longer than its voice, so a voice total taken from the file's
    // length would show up: 74.9 instead of the expected 69.9.
    return Valor::mapa({{"transcribed", true},
                        {"metadata", Valor::mapa({{"duration_seconds", voz_s + 5}})},
                        {"scenes", Valor::lista({escena(0, voz_s, {{"speaker_presence", 0.7}, {"scene_type", "speech"}})})}});
}
Valor transcripcion(double voz_s, int n_palabras, std::optional<std::string> idioma = "en") {
    Valor t = Valor::mapa({{"segments", Valor::lista({Valor::mapa(
                                            {{"start", 0.0}, {"end", voz_s}, {"text", palabras(n_palabras)}})})}});
    if (idioma) t.poner("language", *idioma);
    return t;
}

// The records and user decisions shared by the gate tests. Each file differs from a passing one in
// a single respect, so the set of demoted files shows which rule acted.
struct Puerta {
    Valor fa = Valor::mapa(), tr = Valor::mapa();
    cl::Opciones op;
    Puerta() {
        const auto poner = [&](const std::string& f, double voz, int n, std::optional<std::string> idioma = "en") {
            fa.poner(f, archivo_con_habla(voz));
            tr.poner(f, transcripcion(voz, n, idioma));
        };
        // Pairs on either side of a bound. 70.0 s passes and 69.9 s fails, although both speak at
        // about 1.43 words per second; at 100 s, 100 words make exactly 1.0 and pass, while 99
        // make 0.99 and fail.
        poner("/g/v70.mp4", 70.0, 100);
        poner("/g/v69_9.mp4", 69.9, 100);
        poner("/g/w100.mp4", 100.0, 100);
        poner("/g/w99.mp4", 100.0, 99);
        // 150 words in 100 s clear both numeric bounds, so language alone decides here: Spanish
        // fails, while the next file, with no language recorded, is not held back for it.
        poner("/g/es.mp4", 100.0, 150, "es");
        poner("/g/sin_idioma.mp4", 100.0, 150, std::nullopt);
        // A photographer asking questions: a speech scene, but operator talk.
        Valor segs = Valor::lista();
        // Twenty segments of 5 s, back to back, make 100 s of voice. The five that start with the
        // question have 4 + 6 = 10 words and the other fifteen have 8, in all 170 words or 1.7 per
        // second. The file therefore clears the numeric bounds, and its demotion has to come from
        // the questions.
        for (int i = 0; i < 20; ++i)
            segs.agregar(Valor::mapa({{"start", i * 5.0},
                                      {"end", i * 5.0 + 5.0},
                                      {"text", i % 4 == 0 ? "are you ready now? " + palabras(6) : palabras(8)}}));
        fa.poner("/g/fotografo.mp4", archivo_con_habla(100.0));
        tr.poner("/g/fotografo.mp4", Valor::mapa({{"segments", segs}, {"language", "en"}}));
        // No scenes at all; the same denied by the user; the same confirmed.
        fa.poner("/g/sin_escenas.mp4", Valor::mapa({{"transcribed", true}}));
        fa.poner("/g/negado.mp4", Valor::mapa({{"transcribed", true}}));
        fa.poner("/g/confirmado.mp4", Valor::mapa({{"transcribed", true}}));
        // The denied and the confirmed file have the same bare record as the one without scenes,
        // so any difference in how they end up comes from these two sets.
        op.demoted = cl::Textos{"/g/negado.mp4"};
        op.confirmed = cl::Textos{"/g/confirmado.mp4"};
    }
};

}  // namespace

// The high bar's bounds (voice seconds, words per second, the event language) and the gate's three lines.
TEST(CutlistPuerta, BarraAltaYSusLineas) {
    Puerta p;
    Banco b("CutlistPuerta.BarraAltaYSusLineas", p.fa, p.tr, Valor::mapa(), p.op);
    const std::string out = b.correr(2);
    EXPECT_TRUE(b.c.transcription_ran);
    EXPECT_EQ(b.c.file_voice.at("/g/v69_9.mp4"), 69.9);
    EXPECT_EQ(b.c.file_voice.at("/g/sin_escenas.mp4"), 0.0);
    // Six files: the user's one denial, then two without real speech (no scenes, and the
    // photographer) and three below the high bar (voice, rate, language). The confirmed file is
    // absent although it has no voice at all, because confirmation outranks the measurements.
    EXPECT_EQ(b.c.demoted, (cl::Textos{"/g/negado.mp4", "/g/sin_escenas.mp4", "/g/fotografo.mp4", "/g/v69_9.mp4",
                                       "/g/w99.mp4", "/g/es.mp4"}));
    // Only the user's denial keeps a file from inheriting a speech of its session: the gate's own b-roll files
    // (a far camera whose scenes the speech rule misses) may still be angles of it.
    EXPECT_EQ(b.c.negados, (cl::Textos{"/g/negado.mp4"}));
    EXPECT_TRUE(tiene(out, "  [SpeechGate] 1 archivo(s) con indicaciones del fotógrafo, no discurso → plano normal "
                           "sin audio\n"))
        << out;
    // The denied file is not counted again.
    EXPECT_TRUE(tiene(out, "  [SpeechGate] 2 archivo(s) sin discurso real → recorte normal de b-roll (idéntico a "
                           "'Skip transcription')\n"))
        << out;
    EXPECT_TRUE(tiene(out, "  [SpeechGate] 3 archivo(s) sin confirmar que no llegan a la barra alta (70s de voz, 1.0 "
                           "palabra(s)/s, idioma del evento) → b-roll. Confirmalos en el panel si son discursos.\n"))
        << out;
}

// Nothing transcribed ("transcribed" of another kind, empty segments), or no speech declared: the gate stays shut.
TEST(CutlistPuerta, SinTranscripcionNoActua) {
    {
        // Here `transcribed` is the number 1 and then a text. Neither is the boolean true, so
        // neither counts as a transcription, and a transcript with an empty segment list does not
        // count either.
        Valor fa = Valor::mapa({{"/g/a.mp4", Valor::mapa({{"transcribed", 1}, {"scenes", Valor::lista()}})},
                                {"/g/b.mp4", Valor::mapa({{"transcribed", "yes"}})}});
        Valor tr = Valor::mapa({{"/g/a.mp4", Valor::mapa({{"segments", Valor::lista()}})}});
        cl::Opciones op;
        // The probe is requested with a folder that does not exist. With nothing transcribed, the
        // gate must leave before reaching it, which the empty `resultado` below confirms.
        op.speech_probe = fs::path("/no/se/usa");
        Banco b("CutlistPuerta.SinTranscripcionNoActua.nada", fa, tr, Valor::mapa(), op);
        const std::string out = b.correr(2);
        EXPECT_FALSE(b.c.transcription_ran);
        EXPECT_TRUE(b.c.file_voice.empty());
        EXPECT_TRUE(b.c.demoted.empty());
        EXPECT_FALSE(b.c.resultado);
        EXPECT_FALSE(tiene(out, "archivo(s)")) << out;
    }
    {
        Puerta p;
        p.op.no_speech = true;
        Banco b("CutlistPuerta.SinTranscripcionNoActua.no_speech", p.fa, p.tr, Valor::mapa(), p.op);
        const std::string out = b.correr(2);
        EXPECT_TRUE(b.c.transcription_ran);
        // The voice is still measured when the user declares no speech; what changes is the
        // decision, not the measurement.
        EXPECT_EQ(b.c.file_voice.at("/g/w100.mp4"), 100.0);
        // All ten records are demoted, the confirmed one included: declaring that there is no
        // speech outranks a confirmation.
        EXPECT_EQ(b.c.demoted.size(), p.fa.tamano());
        // This fragment occurs in both the "sin discurso real" and the "sin confirmar" lines, so
        // one check rules out the two of them.
        EXPECT_FALSE(tiene(out, "archivo(s) sin")) << out;
    }
}

// The probe at the gate: every file with a speech scene is offered, the weak and unconfirmed ones included.
TEST(CutlistPuerta, SondaEnLaPuerta) {
    Puerta p;
    Banco b("CutlistPuerta.SondaEnLaPuerta", p.fa, p.tr, Valor::mapa(), p.op);
    // Set after construction because the probe writes into the bench's own folder, whose path is
    // not known until then.
    b.c.op.speech_probe = fs::path(b.dir);
    // Asks for all the steps on purpose. The probe has to end the build at the gate by itself,
    // which the empty pool and the absent edit_plan.json show.
    b.correr(std::size(cl::PASOS));
    // The result is an optional that is dereferenced next, so the test stops here if it is empty.
    ASSERT_TRUE(b.c.resultado);
    const Valor& r = *b.c.resultado;
    EXPECT_EQ(r["version"], Valor(1));
    cl::Textos archivos;
    for (const Valor& x : r["candidates"].elementos()) archivos.insert(x["video_file"].como_texto());
    // Left out are the photographer, whose speech scene is operator talk, and the three files
    // without scenes. Confirmation does not help there: with no speech scene there is nothing to
    // offer.
    EXPECT_EQ(archivos, (cl::Textos{"/g/v70.mp4", "/g/v69_9.mp4", "/g/w100.mp4", "/g/w99.mp4", "/g/es.mp4",
                                    "/g/sin_idioma.mp4"}));
    EXPECT_TRUE(fs::exists(fs::path(b.dir) / "speech_candidates.json"));
    EXPECT_FALSE(fs::exists(fs::path(b.dir) / "edit_plan.json"));
    EXPECT_TRUE(b.c.scenes_pool.empty());
}

// Skipped files, picture size and rotation, overrides by stem.
TEST(CutlistPool, ArchivosSaltadosYRotacion) {
    const std::string dir = fixtures::carpeta_temporal("CutlistPool.ArchivosSaltadosYRotacion.medios");
    // The two clip01 files share a stem and differ in extension, so one override keyed by stem
    // must reach both.
    const std::string mp4 = copia(dir, "clip01.mp4"), mov = copia(dir, "clip01.mov"), ileg = copia(dir, "roto.mp4"),
                      otro = copia(dir, "otro.mp4");
    // Never copied, so it is not on disk. Its record is also marked `ilegible`, and the expected
    // output counts it as missing and not as unreadable: absence is the reason that wins.
    const std::string falta = dir + "/falta.mp4";
    // Builds new records for each run, because the pool writes rotation and size into the scenes.
    // Reused records would carry one case's rotation into the next.
    const auto fa_de = [&] {
        return Valor::mapa(
            {{mp4, Valor::mapa({{"scenes", Valor::lista({escena(0, 3)})}})},
             {mov, Valor::mapa({{"metadata", Valor::mapa({{"width", 640}, {"height", 360}, {"video_rotation", 180}})},
                                {"scenes", Valor::lista({escena(0, 3), escena(3, 6)})}})},
             {ileg, Valor::mapa({{"metadata", Valor::mapa({{"ilegible", true}})}, {"scenes", Valor::lista({escena(0, 3)})}})},
             {falta, Valor::mapa({{"metadata", Valor::mapa({{"ilegible", true}})}, {"scenes", Valor::lista({escena(0, 3)})}})},
             {otro, Valor::mapa({{"type", "photo"}, {"scenes", Valor::lista({escena(0, 4, {{"is_photo", true}})})}})}});
    };
    struct Caso {
        std::string nombre;
        Valor overrides;
        std::int64_t rot_mp4, rot_mov;
    };
    // Without an override the mp4, which has no metadata, gets 0 and the mov keeps its recorded
    // 180. An override replaces both; it may be a text, and a fraction is cut off rather than
    // rounded, so 90.7 gives 90.
    for (const Caso& k : std::vector<Caso>{{"sin", Valor::mapa(), 0, 180},
                                            {"texto", Valor::mapa({{"clip01", "90"}}), 90, 90},
                                            {"real", Valor::mapa({{"clip01", 90.7}}), 90, 90}}) {
        cl::Opciones op;
        op.rotation_overrides = k.overrides;
        Banco b("CutlistPool.ArchivosSaltadosYRotacion." + k.nombre, fa_de(), Valor::mapa(), Valor::mapa(), op);
        const std::string out = b.correr(3);
        SCOPED_TRACE(k.nombre);
        EXPECT_TRUE(tiene(out, "\n  [ILEGIBLES] 1 archivo(s) no se pueden leer — revisa la copia o la tarjeta: "
                               "roto.mp4\n\n"))
            << out;
        EXPECT_TRUE(tiene(out, "  [Plan] Skipped 1 missing file(s) — re-run rushscan to clear cache: falta.mp4\n"))
            << out;
        EXPECT_EQ(b.c.video_count, 2);
        EXPECT_EQ(b.c.photo_count, 1);
        // One scene from the mp4, two from the mov and one from the photo. The test stops here on
        // another count, since the pool is indexed below.
        ASSERT_EQ(b.c.scenes_pool.size(), 4u);
        // The caller's records carry what the pool wrote.
        const Valor& s_mp4 = b.fa[mp4]["scenes"][0];
        EXPECT_EQ(s_mp4["video_rotation"], Valor(k.rot_mp4));
        // 1920 x 1080 is the fallback for a record without a size; the mov, which has one, keeps
        // its 640.
        EXPECT_EQ(s_mp4["clip_width"], Valor(1920));
        EXPECT_EQ(s_mp4["clip_height"], Valor(1080));
        for (const Valor& s : b.fa[mov]["scenes"].elementos()) {
            EXPECT_EQ(s["video_rotation"], Valor(k.rot_mov));
            EXPECT_EQ(s["clip_width"], Valor(640));
        }
        // `mismo` asks for the same object, not an equal one. The pool holds the caller's scene
        // itself, which is why writes made through the pool are visible in `b.fa`.
        EXPECT_TRUE(std::get<1>(b.c.scenes_pool[0]).mismo(s_mp4));
    }
    cl::Opciones op;
    // A list cannot be read as an angle, and the build ends with an error instead of ignoring the
    // override.
    op.rotation_overrides = Valor::mapa({{"clip01", Valor::lista()}});
    Banco b("CutlistPool.ArchivosSaltadosYRotacion.mala", fa_de(), Valor::mapa(), Valor::mapa(), op);
    EXPECT_THROW(b.correr(3), std::invalid_argument);
}

// False cuts: ten scenes become eight, and the merged-scenes line counts the two.
TEST(CutlistPool, EscenasCortasFusionadas) {
    const std::string dir = fixtures::carpeta_temporal("CutlistPool.EscenasCortasFusionadas.medios");
    const std::string f = copia(dir, "fiesta.mp4");
    Valor escenas = Valor::lista();
    double t = 0.0;
    // Two runs of 1.0 and 1.5 s stand between scenes of 3 s, and 10 → 8 is one scene less for each
    // run. The lengths are exact in binary, so each scene starts precisely where the previous one
    // ends, with no rounding gap.
    for (double d : {3.0, 1.0, 1.5, 3.0, 3.0, 1.0, 1.5, 3.0, 3.0, 3.0}) {
        escenas.agregar(escena(t, t + d));
        t += d;
    }
    Valor fa = Valor::mapa({{f, Valor::mapa({{"metadata", Valor::mapa({{"duration_seconds", t}})}, {"scenes", escenas}})}});
    Banco b("CutlistPool.EscenasCortasFusionadas", fa);
    const std::string out = b.correr(3);
    EXPECT_TRUE(tiene(out, "  [Plan] Escenas cortas fusionadas: 10 → 8 (el detector corta de más cuando cambian las "
                           "luces)\n"))
        << out;
    EXPECT_TRUE(tiene(out, "  [Plan] Merged 2 narrative scene(s) into continuous clips\n")) << out;
    EXPECT_FALSE(tiene(out, "Tomas cortas enteras")) << out;
    EXPECT_EQ(b.c.scenes_pool.size(), 8u);
    EXPECT_TRUE(cl::estado().habla.empty());
}

// The speech files: confirmed ones always, the rest by transcription or narrative scene types, never demoted ones.
TEST(CutlistPool, ArchivosDeHabla) {
    // One file for each rule: a narrative scene type is enough without a transcript, a plain
    // detail scene is not, a speech scene does not save a demoted file, and a confirmed file
    // counts even with an empty record.
    Valor fa = Valor::mapa({{"/h/ceremonia.mp4", Valor::mapa({{"scenes", Valor::lista({escena(0, 3, {{"scene_type", "ceremony"}})})}})},
                            {"/h/baile.mp4", Valor::mapa({{"scenes", Valor::lista({escena(0, 3)})}})},
                            {"/h/negado.mp4", Valor::mapa({{"scenes", Valor::lista({escena(0, 3, {{"scene_type", "speech"}})})}})},
                            {"/h/confirmado.mp4", Valor::mapa()}});
    cl::Opciones op;
    // The confirmed file is also in the demoted set, so the result shows that confirmation wins
    // when the two disagree.
    op.demoted = cl::Textos{"/h/negado.mp4", "/h/confirmado.mp4"};
    op.confirmed = cl::Textos{"/h/confirmado.mp4"};
    Banco b("CutlistPool.ArchivosDeHabla", fa, Valor::mapa(), Valor::mapa(), op);
    b.correr(3);
    EXPECT_EQ(cl::estado().habla, (cl::Textos{"/h/ceremonia.mp4", "/h/confirmado.mp4"}));
    EXPECT_TRUE(b.c.scenes_pool.empty());  // none of them is on disk
}

namespace {
// The fields are, in order, the file, its scene and its transcript; tests reach the scene with
// `std::get<1>`.
cl::EntradaPool item(const std::string& vf, Valor scene, Valor tr = Valor::mapa()) { return {vf, scene, tr}; }
}  // namespace

// Which scenes are split into their stable stretches, and the candidate counts.
TEST(CutlistExpandir, SegmentosEstablesYCuentas) {
    Banco b("CutlistExpandir.SegmentosEstablesYCuentas");
    // Fills the skill and the shared state. The limits the expansion needs are then set by hand,
    // because the step under test is called directly and the steps between are not run.
    b.correr(1);
    b.c.max_dur = 5.0;
    b.c.min_dur = 2.0;
    b.c.narrative_ex = {"speech", "ceremony"};
    b.c.demoted = {"/e/negado.mp4"};
    // The state outlives each test in the process, so speech files left by an earlier one are
    // cleared before they can affect which scenes are split.
    cl::estado().habla.clear();
    // The pairs are a start and a length, not a start and an end: {3.5, 1.5} becomes the stretch
    // from 3.5 to 5.0.
    const auto estables = [](std::initializer_list<std::pair<double, double>> xs) {
        Valor l = Valor::lista();
        for (auto [a, d] : xs) l.agregar(Valor::mapa({{"start", a}, {"end", a + d}, {"avg_motion", 7.5}}));
        return l;
    };
    // Lengths of 3.0, 1.5 and 4.0 s. With a minimum of 2.0 the middle one drops out, which is why
    // a split of this scene gives two candidates and not three.
    const Valor doce = estables({{0.0, 3.0}, {3.5, 1.5}, {6.0, 4.0}});
    const Valor cinco_segs = estables({{0, 5}, {6, 5}, {12, 5}, {18, 5}, {24, 5}});
    // 35 words over the scene keep it whole, and 34, one word fewer, let it be split. The pair
    // fixes the bound from both sides.
    const Valor tr35 = Valor::mapa({{"segments", Valor::lista({Valor::mapa({{"start", 0.0}, {"end", 12.0},
                                                                             {"text", palabras(35)}})})}});
    const Valor tr34 = Valor::mapa({{"segments", Valor::lista({Valor::mapa({{"start", 0.0}, {"end", 12.0},
                                                                             {"text", palabras(34)}})})}});
    struct Caso {
        std::string nombre;
        cl::EntradaPool it;
        std::size_t candidatos;
    };
    // A calm scene of 30 s stays whole, but at exactly 20 s it is split, so that bound is
    // exclusive. The same 30 s in a demoted file is split into five even though its type is
    // speech. A scene of 5 s, equal to the maximum, is not long enough to split, and neither a
    // single stretch nor the `_toma_entera` mark leads to one.
    const std::vector<Caso> casos = {
        {"doce_s", item("/e/a.mp4", escena(0, 12, {{"stable_segments", doce}, {"motion_score", 30.0}})), 2},
        {"larga_calma", item("/e/b.mp4", escena(0, 30, {{"stable_segments", cinco_segs}, {"motion_score", 10.0}})), 1},
        {"veinte_exactos",
         item("/e/c.mp4", escena(0, 20, {{"stable_segments", cinco_segs}, {"motion_score", 10.0}})), 5},
        {"35_palabras", item("/e/d.mp4", escena(0, 12, {{"stable_segments", doce}, {"motion_score", 30.0}}), tr35), 1},
        {"34_palabras", item("/e/d.mp4", escena(0, 12, {{"stable_segments", doce}, {"motion_score", 30.0}}), tr34), 2},
        {"negado_speech",
         item("/e/negado.mp4", escena(0, 30, {{"stable_segments", cinco_segs}, {"scene_type", "speech"}, {"motion_score", 10.0}})),
         5},
        {"igual_a_max", item("/e/e.mp4", escena(0, 5, {{"stable_segments", doce}, {"motion_score", 30.0}})), 1},
        {"un_segmento", item("/e/e.mp4", escena(0, 12, {{"stable_segments", estables({{0, 12}})}, {"motion_score", 30.0}})), 1},
        {"todos_cortos",
         item("/e/e.mp4", escena(0, 12, {{"stable_segments", estables({{0, 1}, {2, 1.5}})}, {"motion_score", 30.0}})), 0},
        {"toma_entera",
         item("/e/e.mp4", escena(0, 12, {{"stable_segments", doce}, {"motion_score", 30.0}, {"_toma_entera", true}})), 1},
    };
    for (const auto& k : casos) {
        b.c.scenes_pool = {k.it};
        testing::internal::CaptureStdout();
        cl::paso_expandir(b.c);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(b.c.expanded_pool.size(), k.candidatos) << k.nombre;
        // The line appears when there was a split. Whole scenes and the scene that yields nothing
        // print none.
        EXPECT_EQ(tiene(out, "Stable-segment expansion"), k.candidatos > 1) << k.nombre << out;
    }
    // The 12 s scene in detail: two sub-clips sharing the parent's lists.
    b.c.scenes_pool = {casos[0].it};
    testing::internal::CaptureStdout();
    cl::paso_expandir(b.c);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(tiene(out, "  [Plan] Stable-segment expansion: 1 scenes → 2 clip candidates (2 sub-clips extracted)\n"))
        << out;
    EXPECT_EQ(b.c.expansions, 2);
    const Valor& padre = std::get<1>(casos[0].it);
    for (std::size_t i = 0; i < 2; ++i) {
        const Valor& sub = std::get<1>(b.c.expanded_pool[i]);
        EXPECT_EQ(sub["_from_stable_seg"], Valor(true));
        // The list is emptied in the sub-clip, so it cannot be split a second time.
        EXPECT_EQ(sub["stable_segments"], Valor::lista());
        // Taken from the stretch's own average, not from the parent's 30.0: a calm stretch inside
        // a shaky scene is judged by its own motion.
        EXPECT_EQ(sub["motion_score"], Valor(7.5));
        // The sub-clip is a separate object, so giving it a new start and duration does not touch
        // the scene it came from.
        EXPECT_FALSE(sub.mismo(padre));
    }
    EXPECT_EQ(std::get<1>(b.c.expanded_pool[0])["duration"], Valor(3.0));
    // The second sub-clip is the third stretch, starting at 6.0, since the short one at 3.5 was
    // skipped.
    EXPECT_EQ(std::get<1>(b.c.expanded_pool[1])["start_time"], Valor(6.0));
    EXPECT_EQ(std::get<1>(b.c.expanded_pool[1])["duration"], Valor(4.0));

    // A stable stretch without its keys ends the build.
    Valor roto = estables({{0, 3}, {4, 3}});
    // Both stretches are long enough to be used, so the missing key is actually read. The error
    // must surface rather than be replaced by a default motion.
    roto[1].borrar("avg_motion");
    b.c.scenes_pool = {item("/e/a.mp4", escena(0, 12, {{"stable_segments", roto}, {"motion_score", 30.0}}))};
    testing::internal::CaptureStdout();
    EXPECT_THROW(cl::paso_expandir(b.c), std::out_of_range);
    // EXPECT_THROW has swallowed the error by now, so the capture is closed here by hand before
    // the next one opens.
    testing::internal::GetCapturedStdout();

    // Counts: each candidate in at most one of them.
    b.c.skill.poner("motion_reject_threshold", 50);
    // The first scene is blurry and also over the motion limit, 80 against 50, yet it counts as
    // quality only. The others fail on motion alone (80), on length alone (1.2 s under the 2.0
    // minimum) and on nothing, which gives 1 + 1 + 1 filtered and 1 usable.
    b.c.scenes_pool = {item("/e/q.mp4", escena(0, 3, {{"quality", "blurry"}, {"motion_score", 80.0}})),
                       item("/e/m.mp4", escena(0, 3, {{"motion_score", 80.0}})),
                       item("/e/s.mp4", escena(0, 1.2, {{"motion_score", 10.0}})),
                       item("/e/u.mp4", escena(0, 3))};
    testing::internal::CaptureStdout();
    cl::paso_expandir(b.c);
    const std::string cuentas = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(tiene(cuentas, "  [Plan] Candidates: 4 (1 usable, 3 pre-filtered: 1 calidad, 1 movidos, 1 cortos)\n"))
        << cuentas;
    EXPECT_EQ(b.c.usable, 1);
    EXPECT_EQ(b.c.discarded, 3);
}

// Names are trimmed, lower-cased and mapped to section names, and repeats are dropped: "toast" and
// "speeches" both become "speech" and appear once. An unknown name such as "cake" is kept as it
// is. An absent or empty order gives the default one, but an empty piece between commas stays as
// an empty entry.
TEST(CutlistExpandir, OrdenNarrativo) {
    using V = std::vector<std::string>;
    const V fabrica = {"preparation", "ceremony", "couple", "detail", "speech", "dance"};
    const std::vector<std::pair<Valor, V>> casos = {
        {Valor::mapa(), fabrica},
        {Valor::mapa({{"narrative_order", ""}}), fabrica},
        {Valor::mapa({{"narrative_order", "Getting Ready, toast ,speeches,Dance"}}), V{"preparation", "speech", "dance"}},
        {Valor::mapa({{"narrative_order", "ceremony,cake"}}), V{"ceremony", "cake"}},
        {Valor::mapa({{"narrative_order", "dance,,party"}}), V{"dance", ""}},
    };
    for (const auto& [style, esperado] : casos) EXPECT_EQ(cl::orden_narrativo(style), esperado) << vion::herramientas::json_texto(style);
    // The order must be a text; a list is refused even when its contents would be valid names.
    EXPECT_THROW(cl::orden_narrativo(Valor::mapa({{"narrative_order", Valor::lista({"dance"})}})), std::invalid_argument);
}

// Section targets scaled to the cut the style asks for.
TEST(CutlistMetas, MetasDeSecciones) {
    struct Caso {
        Valor style;
        std::vector<std::int64_t> metas;  // preparation, ceremony, couple, detail, speech, dance
    };
    // The row for 4.75 minutes adds up to 285 s and is the unscaled base. The default row adds up
    // to 300, so ceremony is 90 x 300/285 = 94.7, or 95. At 5.34375 minutes the factor is 1.125
    // and detail lands on 22.5, which must give 22: halves go to the even number. A number written
    // as text is accepted.
    const std::vector<Caso> casos = {
        {Valor::mapa(), {47, 95, 42, 21, 42, 53}},
        {Valor::mapa({{"total_duration_minutes", 4.75}}), {45, 90, 40, 20, 40, 50}},
        {Valor::mapa({{"total_duration_minutes", 5.34375}}), {51, 101, 45, 22, 45, 56}},
        {Valor::mapa({{"total_duration_minutes", "4.75"}}), {45, 90, 40, 20, 40, 50}},
    };
    int i = 0;
    for (const auto& k : casos) {
        Banco b("CutlistMetas.MetasDeSecciones." + std::to_string(i++), Valor::mapa(), Valor::mapa(), k.style);
        b.correr(5);
        std::vector<std::int64_t> metas;
        // Collected in the table's own order, so the comparison depends on the order of the
        // sections, which the key check after it pins down.
        for (const auto& [sec, s] : b.c.adjusted_targets.entradas()) metas.push_back(s.como_entero());
        EXPECT_EQ(metas, k.metas) << vion::herramientas::json_texto(k.style);
        EXPECT_EQ(b.c.adjusted_targets.claves(),
                  (std::vector<std::string>{"preparation", "ceremony", "couple", "detail", "speech", "dance"}));
    }
    Banco b("CutlistMetas.MetasDeSecciones.mala", Valor::mapa(), Valor::mapa(),
            Valor::mapa({{"total_duration_minutes", "cinco"}}));
    // A text that is not a number ends the build instead of falling back to the default length.
    EXPECT_THROW(b.correr(5), std::invalid_argument);
}

// The run's limits: from the controlled skill and the style's own.
TEST(CutlistMetas, LimitesDeLaCorrida) {
    Banco b("CutlistMetas.LimitesDeLaCorrida");
    Valor ctl = vion::ajustes::recomendado();
    ctl.poner("exi", 1.0);
    ctl.poner("mov", 1.0);
    vion::ajustes::guardar(b.dir, ctl);
    b.correr(5);
    // Both controls at 1.0 act in opposite directions: the score limit is halved, 25 to 12.5, and
    // the motion limit doubled, 50 to 100. `mr_base` stays at the style's own 50.0.
    EXPECT_EQ(b.c.min_score, 12.5);
    EXPECT_EQ(b.c.min_score_habla, 12.5);
    EXPECT_EQ(b.c.motion_reject, 100.0);
    EXPECT_EQ(b.c.mr_base, 50.0);
    EXPECT_EQ(b.c.speech_reject, 65.0);
    EXPECT_TRUE(b.c.sections.vacio());
    EXPECT_TRUE(b.c.all_discards.vacio());

    // The same motion limit on both sides: one table, not two.
    Banco r("CutlistMetas.LimitesDeLaCorrida.iguales");
    r.correr(5);
    EXPECT_TRUE(r.c.motion_reject_base.mismo(r.c.motion_reject_grupo));
    EXPECT_EQ(r.c.min_score_habla, 25.0);
}

// Cameras with and without people judged by their face counts (no person measures), and a camera group whose
// own motion raises its limit.
TEST(CutlistMetas, CamarasYMovimientoPorGrupo) {
    Valor fa = Valor::mapa();
    // The cameras differ in make and folder, in faces per scene and in motion. The records hold
    // face counts but no person measures, which is what brings up the "según Haar" wording
    // expected below.
    const auto poner = [&](const std::string& vf, const std::string& modelo, int caras, double mov, double t) {
        fa.poner(vf, Valor::mapa({{"recording_start_time", t},
                                  {"time_source", "metadata"},
                                  {"metadata", Valor::mapa({{"duration_seconds", 10.0},
                                                            {"tags", Valor::mapa({{"make", modelo}, {"model", "X"}})}})},
                                  {"scenes", Valor::lista({escena(0, 10, {{"face_count", caras}, {"motion_score", mov}})})}}));
    };
    // The start times interleave, 1000, 1010, 1020 and so on, so the two cameras cover the same
    // stretch of time and cannot be told apart by when they filmed.
    for (int i = 0; i < 3; ++i) {
        poner("/c/Sala/s" + std::to_string(i) + ".mp4", "Sony", 2, 5.0, 1000.0 + i * 20);
        poner("/c/Dron/d" + std::to_string(i) + ".mp4", "DJI", 0, 60.0, 1010.0 + i * 20);
    }
    Banco b("CutlistMetas.CamarasYMovimientoPorGrupo", fa);
    const std::string out = b.correr(5);
    // The group names are read back from the run, because the expected lines contain them and the
    // test does not fix how they are formed.
    const std::string sala = b.c.cam_grupo["/c/Sala/s0.mp4"].como_texto(), dron = b.c.cam_grupo["/c/Dron/d0.mp4"].como_texto();
    // The checks below compare one group with the other, so they mean nothing if both cameras fell
    // into the same group.
    ASSERT_NE(sala, dron);
    const std::string haar = " según Haar (HOG midió menos del 80% de las escenas)\n";
    // These lines are expected only when the people criterion is on in the configuration; the
    // remaining checks hold either way.
    if (vion::config::CRITERIO.personas) {
        EXPECT_TRUE(tiene(out, "  [Cámara] " + sala + ": con gente" + haar)) << out;
        EXPECT_TRUE(tiene(out, "  [Cámara] " + dron + ": sin gente" + haar)) << out;
        // The groups are reported in name order, so the output does not depend on which camera was
        // read first.
        EXPECT_LT(out.find("[Cámara] " + std::min(sala, dron)), out.find("[Cámara] " + std::max(sala, dron)));
    }
    EXPECT_TRUE(tiene(out, "  [Cámara] 3 archivo(s) de cámaras sin gente (drone/paisaje): no se descartan por 'nadie "
                           "en cuadro'\n"))
        << out;
    EXPECT_EQ(cl::estado().sin_gente, (cl::Textos{"/c/Dron/d0.mp4", "/c/Dron/d1.mp4", "/c/Dron/d2.mp4"}));
    // The drone's median motion 60 x 1.25 raises its limit over the run's 50.0; the room's stays.
    EXPECT_TRUE(tiene(out, "  [Plan] Movimiento de escena (" + dron + "): umbral 50.0 → 75\n")) << out;
    // The same rule gives the room 5 x 1.25 = 6.25, far below 50.0, so its limit is not lowered
    // and no line is printed.
    EXPECT_FALSE(tiene(out, "Movimiento de escena (" + sala + ")")) << out;
    EXPECT_EQ(b.c.motion_reject_grupo[dron], Valor(75.0));
}

// Two builds in one process: the second holds only its own inputs, the caller's sets stay as they were, and the
// caller's records carry what the pool wrote.
TEST(CutlistCorrida, DosCorridasEnUnProceso) {
    const std::string dir = fixtures::carpeta_temporal("CutlistCorrida.DosCorridasEnUnProceso");
    const std::string a = copia(dir, "a.mp4");
    const auto fa_de = [&] {
        return Valor::mapa({{a, Valor::mapa({{"metadata", Valor::mapa({{"duration_seconds", 4.0}, {"width", 640}, {"height", 360}})},
                                              {"scenes", Valor::lista({escena(0, 4)})}})}});
    };
    // Two project folders over the same media. The first gets a control and a cheer cache, the
    // second stays empty, so anything of the first found in the second build would have leaked
    // through the process.
    const fs::path uno = fs::path(dir) / "uno", dos = fs::path(dir) / "dos";
    fs::create_directories(uno);
    fs::create_directories(dos);
    Valor ctl = vion::ajustes::recomendado();
    ctl.poner("mov", 1.0);
    vion::ajustes::guardar(uno, ctl);
    // A ready-made cache carrying the configured audio version, with one applause event for the
    // file. The silent route to `aplausos` is this cache, so the test needs no detection on real
    // sound.
    vion::herramientas::escribir_json(
        uno / vion::cheerdetect::CACHE_FILE,
        Valor::mapa({{"version", vion::config::AUDIO.version},
                     {"files", Valor::mapa({{a, Valor::mapa({{"events", Valor::lista({Valor::mapa({{"kind", "aplauso"}})})}})}})}}));

    const cl::Textos negados = {a};
    cl::Opciones op;
    op.demoted = negados;
    Valor fa1 = fa_de();
    testing::internal::CaptureStdout();
    cl::cutlist(fa1, Valor::mapa(), Valor::mapa(), uno / "edit_plan.json", op);
    // Copied out now, because the second build refills the shared state and these values would be
    // gone.
    const double fac_mov_1 = cl::estado().fac_mov;
    const cl::Textos aplausos_1 = cl::estado().aplausos;

    Valor fa2 = fa_de();
    // No options at all: the denial given to the first build must not reach this one.
    cl::cutlist(fa2, Valor::mapa(), Valor::mapa(), dos / "edit_plan.json", {});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fac_mov_1, 2.0);
    EXPECT_EQ(aplausos_1, cl::Textos{a});
    // Back to the neutral factors, an empty applause set and one duration: the second build starts
    // from a clean state instead of adding to the first one's.
    EXPECT_EQ(cl::estado().fac_mov, 1.0);
    EXPECT_EQ(cl::estado().shake_factor, 1.0);
    EXPECT_TRUE(cl::estado().aplausos.empty());
    EXPECT_EQ(cl::estado().file_dur.size(), 1u);
    EXPECT_EQ(*op.demoted, negados);
    // Written into the caller's own records, with the width taken from the metadata and a rotation
    // of 0 where none was recorded.
    EXPECT_EQ(fa2[a]["scenes"][0]["clip_width"], Valor(640));
    EXPECT_EQ(fa2[a]["scenes"][0]["video_rotation"], Valor(0));
}
