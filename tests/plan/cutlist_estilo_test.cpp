// The plan's inputs: the tolerant analysis reader, the skill from the style record, the music block, and the
// neutral sections of old analyses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/fixtures.h"
#include "analysis/trimming.h"
#include "plan/cutlist.h"

namespace cl = vion::cutlist;
namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::herramientas::repr;

namespace {

// Binary mode keeps the given bytes exactly as written, so the CR LF pairs and invalid UTF-8 used
// by the cases below reach the disk unchanged. The stream closes on return, which means a loader
// called on the next line reads the complete file.
void escribir(const fs::path& p, const std::string& texto) {
    std::ofstream f(p, std::ios::binary);
    f << texto;
}

using vion::fixtures::Entorno;

// ---------------------------------------------------------------------------------------------------------------
// load_json
// ---------------------------------------------------------------------------------------------------------------

TEST(CargaJson, LeidoFaltanteEInvalido) {
    const fs::path dir = vion::fixtures::carpeta_temporal("cutlist_estilo.CargaJson.LeidoFaltanteEInvalido");
    escribir(dir / "lista.json", "[1, 2.5, \"a\"]");
    escribir(dir / "vacio.json", "");
    escribir(dir / "roto.json", "{\"a\": ");

    // gtest allows one stdout capture at a time, so a capture has to be ended before the next one
    // begins. A good file must load without printing anything.
    testing::internal::CaptureStdout();
    const Valor lista = cl::load_json(dir / "lista.json");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(repr(lista), "[1, 2.5, 'a']");  // any JSON kind comes back as it is

    // `inicio` is the fixed part of the warning, and the path is expected right after it. An empty
    // file belongs with the broken ones: it gives a JSON error, not a quiet empty record.
    struct Caso {
        const char* archivo;
        std::string inicio;
    };
    for (const Caso& c : {Caso{"falta.json", "  [WARNING] File not found: "},
                          Caso{"vacio.json", "  [WARNING] JSON error in "},
                          Caso{"roto.json", "  [WARNING] JSON error in "}}) {
        testing::internal::CaptureStdout();
        const Valor v = cl::load_json(dir / c.archivo);
        const std::string salida = testing::internal::GetCapturedStdout();
        // Every failure gives an empty map, so callers can look keys up straight away. The result
        // alone does not tell a lost file from one that holds {}; the warning does.
        EXPECT_TRUE(v.es_mapa() && v.vacio()) << c.archivo;
        const std::string ruta = (dir / c.archivo).string();
        // rfind with position 0 looks for a match at the very start, so this is a "starts with"
        // test.
        EXPECT_EQ(salida.rfind(c.inicio + ruta, 0), 0u) << salida;
        EXPECT_EQ(std::count(salida.begin(), salida.end(), '\n'), 1) << salida;
        // A JSON error adds a colon and the parser's detail after the path. The wording of that
        // detail is left open, and the message for a missing file is not held to this form.
        if (c.inicio.find("JSON") != std::string::npos) {
            EXPECT_NE(salida.find(ruta + ": "), std::string::npos);
        }
    }
}

TEST(CargaJson, ArchivosDanadosSeIgnoranConAviso) {
    // Bytes that are not UTF-8, or a folder in the file's place: as unreadable as broken JSON.
    const fs::path dir = vion::fixtures::carpeta_temporal("cutlist_estilo.CargaJson.ArchivosDanados");
    // The byte e9 is an accented letter in Latin-1, but in UTF-8 it opens a longer sequence that
    // the closing quote then breaks.
    escribir(dir / "latin1.json", "{\"a\": \"caf\xe9\"}");
    // A folder passes a plain existence check, so this case fails later than a missing file does,
    // when the content is read.
    fs::create_directories(dir / "carpeta.json");
    for (const char* n : {"latin1.json", "carpeta.json"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(cl::load_json(dir / n), Valor::mapa()) << n;
        EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("  [WARNING] ", 0), 0u) << n;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// load_skill
// ---------------------------------------------------------------------------------------------------------------

std::string skill_de(const Valor& prefs, Valor* skill = nullptr) {
    // load_skill reports its summary on stdout and returns the record. This helper gives back the
    // printed line and hands the record out through the optional pointer, so tests of the line
    // alone can leave it out.
    testing::internal::CaptureStdout();
    Valor s = cl::load_skill(prefs);
    std::string linea = testing::internal::GetCapturedStdout();
    if (skill) *skill = s;
    return linea;
}

TEST(Skill, FabricaSinPreferencias) {
    Valor s;
    // The number format shows where a value came from: factory 50 and 25 print as integers, while
    // a value taken from the style would print as a float, such as 30.0.
    EXPECT_EQ(skill_de(Valor::mapa(), &s), "  [Skill] max_clip=5.0s  motion_reject=50  min_score=25  expand_segs=on\n");
    // Comparing the JSON text pins the order of the keys as well as their values.
    EXPECT_EQ(vion::herramientas::json_texto(s), vion::herramientas::json_texto(vion::trimming::DEFAULT_SKILL()));
    // Each call is a new record: changing one reaches neither the next call nor the factory.
    s.poner("min_score", 99);
    // This changes a list nested inside the record. If load_skill copied just the top level of the
    // defaults, the list would be shared and the next call would see three entries where two are
    // expected.
    s["narrative_types"].agregar("dance");
    Valor otra;
    skill_de(Valor::mapa(), &otra);
    EXPECT_EQ(repr(otra["min_score"]), "25");
    EXPECT_EQ(otra["narrative_types"].tamano(), 2u);
}

TEST(Skill, ValoresDelEstilo) {
    struct Caso {
        const char* clave;
        const char* valor;
        const char* esperado;  // repr of the skill field afterwards
    };
    // A rejected text shows up in `esperado` as the untouched factory value. For the integer
    // fields the type gives it away: "6,5" leaves 50, whereas "1_0" is accepted and gives 10.0.
    // For max_clip_duration the factory value is itself a float, so rejection reads 5.0.
    const std::vector<Caso> casos = {
        {"max_clip_duration", "6", "6.0"},          // a replaced value is always a float
        {"max_clip_duration", " 4.5 ", "4.5"},      // blanks around are allowed
        {"min_clip_duration", "1e-05", "1e-05"},
        {"motion_reject_threshold", "1_0", "10.0"}, // an underscore between digits
        {"motion_reject_threshold", "6,5", "50"},   // decimal comma: no number
        {"min_score", "30 # strict", "25"},
        {"min_score", "-3", "-3.0"},
        {"min_score", "nan", "25"},                 // non-finite values are no numbers
        {"min_score", "NaN", "25"},
        {"max_clip_duration", "inf", "5.0"},
        {"max_clip_duration", "-Infinity", "5.0"},
        {"max_clip_duration", "1e999", "5.0"},      // beyond the range reads as an infinity
        {"min_score", "0x10", "25"},
        {"min_score", "1__0", "25"},
        {"min_score", "", "25"},
    };
    for (const Caso& c : casos) {
        Valor s;
        // Values go in as text, the same form in which load_style_prefs delivers them.
        skill_de(Valor::mapa({{c.clave, c.valor}}), &s);
        EXPECT_EQ(repr(s[c.clave]), c.esperado) << c.clave << ": '" << c.valor << "'";
    }
}

TEST(Skill, LineaYRitmo) {
    Valor s;
    const std::string linea =
        skill_de(Valor::mapa({{"raw", "texto"},
                              {"max_clip_duration", "6"},
                              {"motion_reject_threshold", "42.5"},
                              {"min_score", "30"},
                              {"pacing", "slow"},
                              {"speech_motion_reject_threshold", "1"}}),
                 &s);
    // The line is built after the style values are applied, so it reports what the plan will use
    // and not the defaults.
    EXPECT_EQ(linea, "  [Skill] max_clip=6.0s  motion_reject=42.5  min_score=30.0  expand_segs=on\n");
    // pacing is carried over as plain text, with no number conversion.
    EXPECT_EQ(s["pacing"].como_texto(), "slow");
    EXPECT_EQ(repr(s["speech_motion_reject_threshold"]), "65");  // not read from the style file
    // The style record is not copied wholesale into the skill: its full text, kept under `raw`,
    // stays out.
    EXPECT_FALSE(s.contiene("raw"));
}

// ---------------------------------------------------------------------------------------------------------------
// build_music_info
// ---------------------------------------------------------------------------------------------------------------

TEST(Musica, SinArchivo) {
    // No path and an empty path must give the same block, with file as null.
    for (const std::optional<std::string>& f : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const Valor m = cl::build_music_info(f, Valor::mapa());
        EXPECT_EQ(vion::herramientas::json_texto(m),
                  "{\"file\": null, \"note\": \"No music file provided. Add a song with tunecut --local, approve it in "
                  "music_selection.json and re-run with VION_MUSICA=1.\", \"sync_strategy\": \"yes - cut on beat drops and key phrases\"}");
    }
    // sync_strategy follows beatlock even when there is no song, but a tempo preference is
    // reported for an actual file only, so music_bpm has no effect here.
    const Valor m = cl::build_music_info(std::nullopt, Valor::mapa({{"beatlock", "no"}, {"music_bpm", "100"}}));
    EXPECT_EQ(m["sync_strategy"].como_texto(), "no");
    EXPECT_FALSE(m.contiene("bpm_preference"));
}

TEST(Musica, ConArchivo) {
    const fs::path dir = vion::fixtures::carpeta_temporal("cutlist_estilo.Musica.ConArchivo");
    // With two dots in the name, the format must come from the last extension: MP3, not FINAL.MP3.
    escribir(dir / "Song.final.mp3", "x");
    // The link has a different name and extension from its target, so the table below can tell
    // whether filename and format are read before or after the link is resolved.
    fs::create_symlink(dir / "Song.final.mp3", dir / "enlace.ogg");

    const Valor m = cl::build_music_info((dir / "Song.final.mp3").string(), Valor::mapa());
    // The keys are compared in order, because the block is written out in the order in which it
    // was filled.
    EXPECT_EQ(m.claves(),
              (std::vector<std::string>{"file", "filename", "format", "sync_strategy", "bpm_preference", "note"}));
    EXPECT_EQ(m["filename"].como_texto(), "Song.final.mp3");
    EXPECT_EQ(m["format"].como_texto(), "MP3");
    // This is the default range when the style gives no music_bpm.
    EXPECT_EQ(m["bpm_preference"].como_texto(), "70-90");
    EXPECT_EQ(m["note"].como_texto(),
              "Import this file into the Premiere Pro timeline at position 0:00. Align section starts to musical "
              "phrases. Use the sync_strategy above to time your cuts.");

    struct Caso {
        std::string dado;
        std::string file, filename, format;
    };
    // The temporary folder may itself lie behind a symbolic link. build_music_info resolves links,
    // so the expected paths must start from the resolved folder or they would differ on such
    // systems.
    const std::string d = fs::weakly_canonical(dir).string();
    // Pointing HOME at the test folder gives "~" a known expansion.
    Entorno home("HOME", d.c_str());
    // In "~/sub/../tema" neither sub nor tema exists, and the path must still collapse to tema
    // directly under the home folder.
    const std::vector<Caso> casos = {
        {(dir / "enlace.ogg").string(), d + "/Song.final.mp3", "Song.final.mp3", "MP3"},  // links resolved
        {"~/sub/../tema", d + "/tema", "tema", ""},        // home expanded; no extension, no format; need not exist
        {"~/.oculto", d + "/.oculto", ".oculto", ""},      // a leading dot is no extension
        {(dir / "a.Flac").string(), d + "/a.Flac", "a.Flac", "FLAC"},
    };
    for (const Caso& c : casos) {
        // Both style values pass through as written: "off" is not interpreted, and the colon
        // inside the tempo text is kept.
        const Valor x = cl::build_music_info(c.dado, Valor::mapa({{"beatlock", "off"}, {"music_bpm", "100-120 : fast"}}));
        EXPECT_EQ(x["file"].como_texto(), c.file) << c.dado;
        EXPECT_EQ(x["filename"].como_texto(), c.filename) << c.dado;
        EXPECT_EQ(x["format"].como_texto(), c.format) << c.dado;
        EXPECT_EQ(x["sync_strategy"].como_texto(), "off");
        EXPECT_EQ(x["bpm_preference"].como_texto(), "100-120 : fast");
    }
    // A relative path is made absolute against the working folder.
    const Valor rel = cl::build_music_info("relativa.wav", Valor::mapa());
    // The working folder is resolved as well, since the reported path has no links left in it. The
    // song itself does not exist.
    EXPECT_EQ(rel["file"].como_texto(), (fs::weakly_canonical(fs::current_path()) / "relativa.wav").string());
}

// ---------------------------------------------------------------------------------------------------------------
// _secciones_neutras
// ---------------------------------------------------------------------------------------------------------------

Valor escena(const char* tipo, bool foto = false) {
    // Video scenes get no is_photo key at all, so the table also checks that a missing flag means
    // video.
    Valor s = Valor::mapa({{"scene_type", tipo}});
    if (foto) s.poner("is_photo", true);
    return s;
}

TEST(SeccionesNeutras, Tabla) {
    struct Caso {
        const char* archivo;
        std::vector<Valor> escenas;
        std::vector<std::string> esperado;
    };
    // What counts is the number of video scenes, not of all scenes. C0005 holds a photo and one
    // dance scene: the photo keeps "couple", and the dance, being the single video scene in a file
    // whose name says nothing, becomes "general".
    const std::vector<Caso> casos = {
        {"/x/C0001.MP4", {escena("ceremony")}, {"general"}},           // one video scene, no keyword in the name
        {"/x/C0002.MP4", {escena("general")}, {"general"}},
        {"/x/Church_Entrada.MP4", {escena("ceremony")}, {"ceremony"}},  // the name names a section (any case)
        {"/x/ALTAR.mov", {escena("dance")}, {"dance"}},
        {"/ceremonia/C0003.MP4", {escena("dance")}, {"general"}},       // only the file's own name counts
        {"/x/C0004.MP4", {escena("speech"), escena("dance")}, {"speech", "dance"}},  // two scenes stay
        {"/x/IMG_1.JPG", {escena("couple", true)}, {"couple"}},        // a photo is never touched
        {"/x/C0005.MP4", {escena("couple", true), escena("dance")}, {"couple", "general"}},
        {"/x/IMG_2.JPG", {escena("couple", true), escena("dance", true)}, {"couple", "dance"}},
    };
    Valor fa = Valor::mapa();
    for (const Caso& c : casos) {
        Valor lista = Valor::lista();
        // The scenes are deep-copied because _secciones_neutras edits them in place, and without
        // the copy it would write into the table rows too.
        for (const Valor& s : c.escenas) lista.agregar(s.profunda());
        fa.poner(c.archivo, Valor::mapa({{"scenes", lista}}));
    }
    // These three entries have no usable scene list: the key is missing, the record is a string,
    // or the list is null. They must be stepped over without an exception and without gaining or
    // losing a key.
    fa.poner("/x/sin_escenas.MP4", Valor::mapa({{"metadata", Valor::mapa()}}));
    fa.poner("/x/raro.MP4", "no es un registro");
    fa.poner("/x/nulas.MP4", Valor::mapa({{"scenes", Valor()}}));
    // The snapshot is text taken before the call, so later edits to the shared records cannot
    // change it.
    const std::string otros_antes = vion::herramientas::json_texto(fa["/x/sin_escenas.MP4"]) +
                                    vion::herramientas::json_texto(fa["/x/raro.MP4"]) +
                                    vion::herramientas::json_texto(fa["/x/nulas.MP4"]);

    cl::_secciones_neutras(fa);

    for (const Caso& c : casos) {
        std::vector<std::string> tipos;
        // Types are collected in list order, so a scene that was moved or dropped fails the
        // comparison as well as one that was relabelled.
        for (const Valor& s : fa[c.archivo]["scenes"].elementos()) tipos.push_back(s["scene_type"].como_texto());
        EXPECT_EQ(tipos, c.esperado) << c.archivo;
    }
    EXPECT_EQ(vion::herramientas::json_texto(fa["/x/sin_escenas.MP4"]) +
                  vion::herramientas::json_texto(fa["/x/raro.MP4"]) + vion::herramientas::json_texto(fa["/x/nulas.MP4"]),
              otros_antes);
}

// ---------------------------------------------------------------------------------------------------------------
// load_style_prefs
// ---------------------------------------------------------------------------------------------------------------

vion::herramientas::OpcionesJson sin_escapes() {
    vion::herramientas::OpcionesJson o;
    o.ensure_ascii = false;
    return o;
}

std::string con_salida(const std::function<void()>& f) {
    // The capture ends after `f` returns, so `f` is expected not to throw.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

TEST(Estilo, LineasDelArchivo) {
    const fs::path dir = vion::fixtures::carpeta_temporal("cutlist_estilo.Estilo.LineasDelArchivo");
    struct Caso {
        std::string texto;
        std::string claves;  // the record without `raw`, as JSON
    };
    // A value in square brackets yields no key, the same as an empty value, so all three min_score
    // lines of the third case give {}. The key ends at the first colon and later ones belong to
    // the value. A trailing "# strict" is kept in the value too, and load_skill then rejects that
    // text as a number and stays at 25.
    const std::vector<Caso> casos = {
        {"# only comments\n\n   \n#max_clip_duration: 9\n", "{}"},
        {"Max clip duration: 6\n", "{\"max_clip_duration\": \"6\"}"},
        {"min_score: [25-40]\nmin_score:\nmin_score:    \n", "{}"},
        {"min_score: 30 # strict", "{\"min_score\": \"30 # strict\"}"},
        {"music_bpm: 100-120 : fast\n", "{\"music_bpm\": \"100-120 : fast\"}"},
        {"  Color Grade :  warm  \r\nno colon here\r\npacing:slow", "{\"color_grade\": \"warm\", \"pacing\": \"slow\"}"},
        {"a\tb c: 1\n", "{\"a\\tb_c\": \"1\"}"},                  // only spaces become underscores
        {"MÚSICA: sí\n", "{\"música\": \"sí\"}"},                  // keys lower-cased beyond ASCII
        {"pacing: a\ncut_style: x\npacing: b\n", "{\"pacing\": \"b\", \"cut_style\": \"x\"}"},  // last wins, first place
        {"pacing: a\x0b" "cut_style: x\xe2\x80\xa8" "beatlock: no\n", "{\"pacing\": \"a\", \"cut_style\": \"x\", \"beatlock\": \"no\"}"},
        {"\xc2\xa0pacing: slow\xe3\x80\x80\n", "{\"pacing\": \"slow\"}"},  // Unicode blanks are trimmed
        {": sin clave\n", "{\"\": \"sin clave\"}"},
    };
    for (std::size_t i = 0; i < casos.size(); ++i) {
        const fs::path p = dir / ("estilo" + std::to_string(i) + ".txt");
        escribir(p, casos[i].texto);
        Valor prefs;
        const std::string salida = con_salida([&] { prefs = cl::load_style_prefs(p); });
        // A file that holds nothing but comments still counts as loaded and gets the same line.
        EXPECT_EQ(salida, "  [Style] Loaded preferences from " + p.string() + "\n");
        ASSERT_TRUE(prefs.contiene("raw")) << i;
        // CR LF is the one thing that changes in `raw`. The vertical tab and the U+2028 separator
        // also end a line for the key parser, yet they stay in the stored text as they were.
        std::string esperado_raw = casos[i].texto;
        // Line ends reach the record as the text reader gives them (CR LF as LF).
        for (std::size_t k; (k = esperado_raw.find("\r\n")) != std::string::npos;) esperado_raw.erase(k, 1);
        EXPECT_EQ(prefs["raw"].como_texto(), esperado_raw) << i;
        // With `raw` taken out, the remaining record can be compared whole, which also catches
        // extra keys.
        prefs.borrar("raw");
        EXPECT_EQ(vion::herramientas::json_texto(prefs, sin_escapes()), casos[i].claves) << i;
    }
}

TEST(Estilo, RawEnElArchivoYSkill) {
    const fs::path dir = vion::fixtures::carpeta_temporal("cutlist_estilo.Estilo.RawEnElArchivoYSkill");
    // A "raw:" line in the file takes precedence over the full text that the loader stores under
    // the same key, so `raw` cannot be relied on to hold the whole file.
    escribir(dir / "e.txt", "raw: mio\nMax clip duration: 6\n");
    Valor prefs;
    con_salida([&] { prefs = cl::load_style_prefs(dir / "e.txt"); });
    EXPECT_EQ(prefs["raw"].como_texto(), "mio");
    // This runs both loaders in sequence: "Max clip duration" becomes max_clip_duration with the
    // text "6", which load_skill turns into 6.0.
    EXPECT_EQ(skill_de(prefs), "  [Skill] max_clip=6.0s  motion_reject=50  min_score=25  expand_segs=on\n");
}

TEST(Estilo, SinArchivoYIlegible) {
    const fs::path dir = vion::fixtures::carpeta_temporal("cutlist_estilo.Estilo.SinArchivoYIlegible");
    // Starting from a list makes the map check below meaningful, since it can pass only if the
    // loader's own result arrived.
    Valor prefs = Valor::lista();
    // The message names mi-estilo.txt whatever path was asked for, here otro-nombre.txt.
    EXPECT_EQ(con_salida([&] { prefs = cl::load_style_prefs(dir / "otro-nombre.txt"); }),
              "  [Style] mi-estilo.txt not found, using defaults\n");
    EXPECT_TRUE(prefs.es_mapa() && prefs.vacio());
    EXPECT_EQ(skill_de(prefs), "  [Skill] max_clip=5.0s  motion_reject=50  min_score=25  expand_segs=on\n");

    // Unlike load_json, which turns bad bytes into a warning and an empty map, the style reader
    // throws on text that is not UTF-8.
    escribir(dir / "latin1.txt", "pacing: r\xe1pido\n");
    testing::internal::CaptureStdout();
    EXPECT_ANY_THROW(cl::load_style_prefs(dir / "latin1.txt"));
    // Nothing was printed before the exception, so the "Loaded preferences" line appears after a
    // successful read and not before it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// ---------------------------------------------------------------------------------------------------------------
// load_speech_overrides and musica_habilitada
// ---------------------------------------------------------------------------------------------------------------

TEST(RespuestasDiscurso, Tabla) {
    const fs::path dir = vion::fixtures::carpeta_temporal("cutlist_estilo.RespuestasDiscurso.Tabla");
    struct Caso {
        std::optional<std::string> archivo;  // nothing: no file
        std::string esperado;
        bool aviso;
    };
    // A missing file, or a valid map without "files", is a normal state and stays silent. An empty
    // file, a top-level list or a "files" that is not a map is damage and warns. The answers
    // inside are passed on as they are, so the text "sí" is not turned into a boolean.
    const std::vector<Caso> casos = {
        {std::nullopt, "{}", false},
        {"{\"files\": {\"/a.mp4\": false, \"/b.mp4\": true, \"/c.mp4\": \"sí\"}}",
         "{\"/a.mp4\": false, \"/b.mp4\": true, \"/c.mp4\": \"sí\"}", false},
        {"{\"otra\": 1}", "{}", false},
        {"[1, 2]", "{}", true},
        {"{\"files\": ", "{}", true},
        {"", "{}", true},
        {"{\"files\": [\"/a.mp4\"]}", "{}", true},  // the callers read a map: a list is as unreadable
        {"{\"files\": {\"/a.mp4\": caf\xe9}}", "{}", true},
    };
    for (const Caso& c : casos) {
        // All cases share one file name, so the file of the previous case, or of an earlier run,
        // has to go first. Otherwise the case without a file would read it.
        fs::remove(dir / "speech_overrides.json");
        if (c.archivo) escribir(dir / "speech_overrides.json", *c.archivo);
        Valor r;
        const std::string salida = con_salida([&] { r = cl::load_speech_overrides(dir); });
        EXPECT_EQ(vion::herramientas::json_texto(r, sin_escapes()), c.esperado) << c.archivo.value_or("-");
        if (c.aviso) {
            // The start and the end of the warning are fixed, while the error detail between the
            // parentheses is left open.
            EXPECT_EQ(salida.rfind("  [WARNING] speech_overrides.json ilegible (", 0), 0u) << salida;
            EXPECT_NE(salida.find(") — se ignora\n"), std::string::npos) << salida;
        } else {
            EXPECT_EQ(salida, "") << c.archivo.value_or("-");
        }
    }
}

TEST(Musica, Interruptor) {
    const fs::path dir = vion::fixtures::carpeta_temporal("cutlist_estilo.Musica.Interruptor");
    // The order matters: the selection file is created in the second round and stays, so the round
    // without it must come first.
    for (bool con_seleccion : {false, true}) {
        if (con_seleccion) escribir(dir / "music_selection.json", "{}");
        // A null pointer stands for an unset variable, which is a different case from an empty
        // one. The cast gives the list a single element type.
        for (const char* v : {static_cast<const char*>(nullptr), "1", " 1", "1 ", "true", "0", ""}) {
            Entorno e("VION_MUSICA", v);
            // Both conditions are needed, and the value must be exactly "1". Blanks are not
            // trimmed here, although the style numbers allow them, so " 1" leaves the music off.
            const bool esperado = con_seleccion && v != nullptr && std::string(v) == "1";
            EXPECT_EQ(cl::musica_habilitada(dir), esperado) << (v ? v : "(unset)") << " " << con_seleccion;
        }
    }
}

}  // namespace
