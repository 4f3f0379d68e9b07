// The analyzer's run: entry options and setup, the footage record, run recipes, scene cache and partial quality,
// the pause action and rescan backups, photos and the summary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <thread>

#include "core/trabajo.h"
#include "analysis/datesplit.h"
#include "analysis/rushscan/interno.h"
#include "core/eventos.h"
#include "core/plataforma.h"
#include "core/proyecto.h"
#include "mando/mando.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using namespace vion;
using herramientas::SalidaPedida;
using herramientas::Valor;

namespace {

// Binary mode keeps the bytes as they are, which the byte-for-byte comparisons rely on. A file
// that cannot be opened reads as an empty string.
std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The stream is a temporary, so it is closed, and the text handed to the system, before the
// function returns. Making the parent folders is also what lets a test turn a record's own path
// into a folder.
void escribir(const fs::path& p, const std::string& t) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << t;
}

Valor json(const fs::path& p) { return herramientas::json_leer(leer(p)); }

// Standard output of `f`; an exit request is kept in `codigo` (-1: none).
std::string salida(const std::function<void()>& f, int* codigo = nullptr) {
    // GoogleTest allows one stdout capture at a time, so each way out of this function, normal or
    // by exception, ends the capture before leaving.
    testing::internal::CaptureStdout();
    // Set before the call, so that -1 after a normal return means no exit was asked for.
    if (codigo) *codigo = -1;
    try {
        f();
    } catch (const SalidaPedida& e) {
        std::string s = testing::internal::GetCapturedStdout();
        // Without `codigo` the caller expected no exit, so the request goes on and fails the test.
        // With it, an exit that carries a message counts as 1 whatever its own code, and one
        // without a message keeps its code.
        if (!codigo) throw;
        *codigo = *e.what() ? 1 : e.codigo();
        return s;
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// Every test starts from an empty pause record and without the analyzer's handler.
class RushscanCorrida : public testing::Test {
protected:
    // The pause record and the phase hooks belong to the process, not to the fixture, so what an
    // earlier test left in them would be seen here.
    void SetUp() override {
        rushscan::_olvidar_estado();
        rushscan::fases() = {};
    }
    // _preparar installs a pause handler and fills the record; both are undone here so that tests
    // outside this fixture, in the same process, do not inherit them.
    void TearDown() override {
        ::vion::trabajo::quitar_manejador();
        rushscan::_olvidar_estado();
        rushscan::fases() = {};
    }
};

// Works on a copy of the fixture clip, so a test is free to change or date it. The path comes back
// as text because the footage record is keyed by text.
std::string video_en(const fs::path& carpeta, const std::string& nombre) {
    fs::create_directories(carpeta);
    const fs::path d = carpeta / nombre;
    fs::copy_file(fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), d, fs::copy_options::overwrite_existing);
    return d.string();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------------------------------------------

TEST_F(RushscanCorrida, OpcionesPrefijosAliasYValores) {
    struct Caso {
        std::vector<std::string> args;
        int salida;  // -1: parsed
        // Called just for rows that expect a completed parse; rows that expect an exit pass
        // nullptr.
        std::function<void(const rushscan::Opciones&)> ver;
    };
    // A prefix is accepted when one option matches it: "--no-t" can be nothing but
    // --no-transcribe, while "--no" also fits --no-auto-sync and exits with 2. A full name wins
    // over that rule, so "--output" is valid although it also begins "--output-dir". For
    // --cam-offset, "-1.5" is read as a negative value and not as an option.
    const std::vector<Caso> casos = {
        {{"a", "--no-t", "b", "--mod", "small"}, -1,
         [](const auto& o) {
             // Folders may stand on both sides of an option; they are gathered in the order given.
             EXPECT_EQ(o.folders, (std::vector<std::string>{"a", "b"}));
             EXPECT_TRUE(o.no_transcribe);
             EXPECT_EQ(o.model, "small");
         }},
        {{"--output", "/x", "--rescan"}, -1,
         [](const auto& o) {
             EXPECT_EQ(o.output_dir, "/x");
             EXPECT_TRUE(o.force_rescan);
         }},
        {{"--output-d=/y", "--resc", "--man", "m.json"}, -1,
         [](const auto& o) {
             // A shortened name and a value joined by "=" work together.
             EXPECT_EQ(o.output_dir, "/y");
             EXPECT_TRUE(o.force_rescan);
             EXPECT_EQ(o.manifest, "m.json");
         }},
        {{"--cam-offset", "2", "-1.5"}, -1,
         [](const auto& o) { EXPECT_EQ(o.cam_offsets, (std::vector<double>{2.0, -1.5})); }},
        {{"--cam-offset", "--no-auto-sync", "f"}, -1,
         [](const auto& o) {
             // The option without values is not the same as the option left out: the list is
             // present but empty. The next word starts an option, so there was nothing to take.
             ASSERT_TRUE(o.cam_offsets);
             EXPECT_TRUE(o.cam_offsets->empty());
             EXPECT_TRUE(o.no_auto_sync);
             EXPECT_EQ(o.folders, std::vector<std::string>{"f"});
         }},
        {{"--cam-offset=3", "f"}, -1,
         [](const auto& o) {
             // A value joined by "=" closes the list, so the word after it is a folder. Separated
             // by a space, as in "--cam-offset 2 carpeta", that word would be taken as an offset
             // and rejected.
             EXPECT_EQ(o.cam_offsets, std::vector<double>{3.0});
             EXPECT_EQ(o.folders, std::vector<std::string>{"f"});
         }},
        {{"--", "--model"}, -1, [](const auto& o) { EXPECT_EQ(o.folders, std::vector<std::string>{"--model"}); }},
        {{"-h"}, 0, nullptr},
        {{"--he"}, 0, nullptr},
        {{"--out", "x"}, 2, nullptr},       // --output-dir or --output
        {{"--no"}, 2, nullptr},             // --no-transcribe or --no-auto-sync
        {{"--m", "x"}, 2, nullptr},         // --model or --manifest
        {{"--model"}, 2, nullptr},          // missing value
        {{"--cam-offset", "2", "carpeta"}, 2, nullptr},  // the values take every word up to the next option
        {{"--zzz"}, 2, nullptr},
        {{"-x"}, 2, nullptr},
        {{"--no-transcribe=1"}, 2, nullptr},
    };
    for (const auto& c : casos) {
        // The parser expects the program's name in first place, as main receives it.
        std::vector<std::string> argv = {"rushscan"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(c.args));
        int codigo = -1;
        rushscan::Opciones o;
        // Usage errors go to stderr, which `salida` does not capture, so it needs a capture of its
        // own around the call.
        testing::internal::CaptureStderr();
        // If the parser asks to exit, the assignment does not happen and `o` keeps its defaults;
        // that is why the check further down also asks for -1.
        salida([&] { o = rushscan::leer_opciones(argv); }, &codigo);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(codigo, c.salida);
        if (c.salida == 2) {
            EXPECT_NE(err.find("usage: rushscan"), std::string::npos);
            EXPECT_NE(err.find("rushscan: error: "), std::string::npos);
        }
        if (c.ver && codigo == -1) c.ver(o);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Setup: manifest, folders, offsets, taking over the earlier records
// ---------------------------------------------------------------------------------------------------------------

TEST_F(RushscanCorrida, ManifiestoYCarpetas) {
    const fs::path d = fixtures::carpeta_temporal("rushscan_corrida.manifiesto");
    const fs::path cam = d / "cam";
    fs::create_directories(cam);
    const fs::path out = d / "out";
    struct Caso {
        std::string manifiesto;  // "" : no such file
        std::vector<std::string> extra;
        int salida;
        std::string linea;
    };
    // A manifest that is absent or has no "days" costs a warning and the folders of the command
    // line are used. One that reads well but names no folder stops the run with 1. In the last row
    // the manifest's folder replaces the command line's, so the nonexistent "/no/existe" raises no
    // error.
    const std::vector<Caso> casos = {
        {"", {cam.string()}, -1, "WARNING: Could not read manifest "},
        {"{}", {cam.string()}, -1, "WARNING: Could not read manifest "},
        {R"({"days": []})", {}, 1, "ERROR: Manifest contains no folders."},
        {R"({"days": [{"label": "uno"}]})", {}, 1, "ERROR: Manifest contains no folders."},
        {R"({"days": [{"folders": [")" + cam.string() + R"("]}]})", {"/no/existe"}, -1, "[manifest] Loaded 1 day(s) from "},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.manifiesto);
        // Each row has a path of its own, so the row without text really finds no file instead of
        // the one written by a row before it.
        const fs::path m = d / ("m" + std::to_string(n++) + ".json");
        if (!c.manifiesto.empty()) escribir(m, c.manifiesto);
        std::vector<std::string> argv = {"rushscan", "--manifest", m.string(), "--output", out.string(), "--no-transcribe"};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        int codigo = 0;
        // Declared outside the lambda so that it can be examined after the call; on an exit it
        // stays empty and is not looked at.
        rushscan::Corrida r;
        const std::string log = salida([&] { r = rushscan::_preparar(argv); }, &codigo);
        EXPECT_EQ(codigo, c.salida);
        EXPECT_NE(log.find(c.linea), std::string::npos) << log;
        if (codigo == -1) {
            ASSERT_EQ(r.folder_paths.size(), 1u);
            // Folders are stored in canonical form, so the expected path has to be resolved too.
            EXPECT_EQ(r.folder_paths[0], fs::canonical(cam));
            // The expected log line tells which rows loaded a manifest: it begins with
            // "[manifest]" just where the days must be present.
            EXPECT_EQ(r._days_manifest.has_value(), c.linea.rfind("[manifest]", 0) == 0);
        }
    }
    // Folders are tested in order: only the first missing one is named.
    int codigo = 0;
    const std::string log = salida(
        [&] { rushscan::_preparar({"rushscan", "--no-transcribe", (d / "falta1").string(), (d / "falta2").string()}); },
        &codigo);
    EXPECT_EQ(codigo, 1);
    EXPECT_NE(log.find("ERROR: Folder not found: " + (d / "falta1").string()), std::string::npos);
    EXPECT_EQ(log.find("falta2"), std::string::npos);
    // Without --output the record goes to Vionworks inside the first folder.
    rushscan::Corrida r;
    salida([&] { r = rushscan::_preparar({"rushscan", "--no-transcribe", cam.string()}); });
    EXPECT_EQ(r.output_dir, fs::canonical(cam) / "Vionworks");
    // Preparing the run creates the record folder itself; the test has made nothing but `cam`.
    EXPECT_TRUE(fs::is_directory(r.output_dir));
}

// The event's languages: the option's words, else the project's idiomas.json.
TEST_F(RushscanCorrida, IdiomasDeLaOpcionODelProyecto) {
    const fs::path d = fixtures::carpeta_temporal("rushscan_corrida.idiomas");
    video_en(d / "cam", "a.mp4");
    // The languages are read from the output folder, which plays the project here.
    escribir(d / "out" / "idiomas.json", "{\"idiomas\": [\"es\"]}");
    rushscan::Corrida r;
    std::string log = salida([&] { r = rushscan::_preparar({"rushscan", (d / "cam").string(), "--output", (d / "out").string()}); });
    EXPECT_EQ(r._idiomas, std::vector<std::string>{"es"});
    EXPECT_NE(log.find("  [Idiomas] del evento: es\n"), std::string::npos) << log;
    // Two runs in one test: the second starts from a cleared pause record, as it would in a new
    // process.
    rushscan::_olvidar_estado();
    log = salida([&] {
        r = rushscan::_preparar({"rushscan", (d / "cam").string(), "--output", (d / "out").string(), "--idiomas",
                                 "inglés y klingon"});
    });
    // The option replaces the project's list and is not added to it: "es" is gone. The unknown
    // word is reported and dropped without stopping the run.
    EXPECT_EQ(r._idiomas, std::vector<std::string>{"en"});
    EXPECT_NE(log.find("  [Idiomas] no reconocí: "), std::string::npos) << log;
}

TEST_F(RushscanCorrida, TomaDelRegistroPurgaCamarasYDesfases) {
    const fs::path d = fixtures::carpeta_temporal("rushscan_corrida.toma");
    const std::string a = video_en(d / "camA", "a.mp4");
    escribir(d / "x1.mp4", "x");
    escribir(d / "x2.mp4", "x");
    const fs::path out = d / "out";
    // Four entries, each for one rule. `a` lies in the folder of this run and gets its camera
    // anew; b.mp4 was not written to disk, so it must be purged; x1 and x2 exist outside the run's
    // folders and keep their cameras, one without a raw time and one with it.
    const Valor fa = Valor::mapa({
        {a, Valor::mapa({{"camera_id", "vieja"}, {"recording_start_time_raw", 1000.0},
                         {"recording_start_time", 998.0}, {"time_offset_applied", 2.0}})},
        {(d / "b.mp4").string(), Valor::mapa({{"camera_id", "cam_1"}})},
        {(d / "x1.mp4").string(), Valor::mapa({{"camera_id", "cam_2"}, {"recording_start_time_raw", Valor()},
                                             {"recording_start_time", 7.0}})},
        {(d / "x2.mp4").string(), Valor::mapa({{"camera_id", "cam_1"}, {"recording_start_time_raw", 500.0},
                                             {"recording_start_time", 500.0}, {"time_offset_applied", 0.0}})},
    });
    fs::create_directories(out);
    herramientas::escribir_json(out / "footage_analysis.json", fa);
    // The purge covers both records: b.mp4 has a transcript entry as well, and it must go with the
    // footage entry.
    escribir(out / "transcripts.json", "{\"" + (d / "b.mp4").string() + "\": {}, \"" + a + "\": {\"full_text\": \"hola\"}}");
    rushscan::Corrida r;
    const std::string log = salida([&] {
        r = rushscan::_preparar({"rushscan", (d / "camA").string(), "--output", out.string(), "--no-transcribe",
                                 "--cam-offset", "3"});
    });
    // Offsets are assigned by position: the first value belongs to cam_1, whatever the identifier
    // of the folder in this run.
    EXPECT_NE(log.find("[cam-offset] cam_1: +3.0s\n"), std::string::npos) << log;
    // The count is taken before the purge: 4 loaded, 1 purged, 3 left.
    EXPECT_NE(log.find("[cache] Loaded 4 cached entries from footage_analysis.json"), std::string::npos);
    EXPECT_NE(log.find("[cache] Purged 1 missing file(s) from cache: b.mp4"), std::string::npos);
    // The two are `a`, whose old offset is taken back, and x2, which gets the new one.
    EXPECT_NE(log.find("[cam-offset] Re-applied offsets to 2 cached clip(s)"), std::string::npos);
    EXPECT_EQ(r.footage_analysis.tamano(), 3u);
    const Valor ea = r.footage_analysis[a];
    // The stored "vieja" gives way to the identifier made from the folder's name, camA.
    EXPECT_EQ(ea["camera_id"], Valor("cam_cama"));
    EXPECT_EQ(ea["recording_start_time"], Valor(1000.0));  // 2.0 reset to 0.0: the camera has no offset now
    EXPECT_EQ(ea["time_offset_applied"], Valor(0.0));
    // Its camera, cam_2, has no offset in this run, and without a raw time there is nothing to
    // compute from, so the stored time stays.
    EXPECT_EQ(r.footage_analysis[(d / "x1.mp4").string()]["recording_start_time"], Valor(7.0));
    // Computed from the raw time, 500.0 - 3.0, and not from the time already shifted; otherwise
    // repeated runs would add up their offsets.
    EXPECT_EQ(r.footage_analysis[(d / "x2.mp4").string()]["recording_start_time"], Valor(497.0));
    EXPECT_EQ(r.transcripts.claves(), std::vector<std::string>{a});
    // The live records are the ones the pause handler holds.
    ASSERT_TRUE(rushscan::_save_state().footage_analysis);
    EXPECT_TRUE(rushscan::_save_state().footage_analysis->mismo(r.footage_analysis));
    // Preparing the run also installs the pause handler, so a pause can be served from here on.
    EXPECT_TRUE(::vion::trabajo::manejador_actual() != nullptr);

    // The two offsets of the example are logged with their signs.
    const std::string log2 = salida([&] {
        rushscan::_preparar({"rushscan", (d / "camA").string(), "--output", out.string(), "--no-transcribe",
                             "--cam-offset", "2", "-1.5"});
    });
    EXPECT_NE(log2.find("[cam-offset] cam_1: +2.0s, cam_2: -1.5s\n"), std::string::npos) << log2;

    // A rescan reads neither record: no line of the cache.
    const std::string log3 = salida([&] {
        r = rushscan::_preparar({"rushscan", (d / "camA").string(), "--output", out.string(), "--no-transcribe",
                                 "--force-rescan"});
    });
    EXPECT_EQ(log3.find("[cache]"), std::string::npos);
    EXPECT_TRUE(r.footage_analysis.vacio());
    // The record ignored by a rescan is first copied to respaldo; the name goes on with a stamp,
    // which is not pinned here.
    EXPECT_NE(log3.find("[rescan] Respaldo guardado: respaldo/footage_analysis."), std::string::npos);
}

TEST_F(RushscanCorrida, RegistroIlegibleQuedaApartado) {
    const fs::path d = fixtures::carpeta_temporal("rushscan_corrida.ilegible");
    fs::create_directories(d / "cam");
    // Both texts are cut off in mid-value, as a write that was interrupted would leave them.
    escribir(d / "out" / "footage_analysis.json", "{\"a\": ");
    escribir(d / "out" / "transcripts.json", "[1, 2");
    rushscan::Corrida r;
    const std::string log = salida([&] {
        r = rushscan::_preparar({"rushscan", (d / "cam").string(), "--output", (d / "out").string(), "--no-transcribe"});
    });
    // The parser's own message stands between the parentheses, so the texts before and after it
    // are checked separately.
    EXPECT_NE(log.find("[cache] Warning: could not load cache ("), std::string::npos);
    EXPECT_NE(log.find(") — starting fresh"), std::string::npos);
    int apartados = 0;
    for (const auto& e : fs::directory_iterator(d / "out"))
        if (e.path().filename().string().find(".ilegible-") != std::string::npos) ++apartados;
    // One for each damaged record. The transcripts are set aside too, although this run does not
    // transcribe.
    EXPECT_EQ(apartados, 2);
    EXPECT_TRUE(r.footage_analysis.vacio());
}

// ---------------------------------------------------------------------------------------------------------------
// The footage record
// ---------------------------------------------------------------------------------------------------------------

TEST(RushscanRegistro, HoraIso) {
    // The argument is in microseconds since 1970: 1797592953123456 is second 1797592953 and a
    // fraction of 123456. A zero fraction is left out entirely, and any other is padded to six
    // digits, so 1 gives ".000001".
    EXPECT_EQ(rushscan::iso_utc(1797592953123456LL), "2026-12-18T11:22:33.123456+00:00");
    EXPECT_EQ(rushscan::iso_utc(1797592953000000LL), "2026-12-18T11:22:33+00:00");
    EXPECT_EQ(rushscan::iso_utc(1797592953000001LL), "2026-12-18T11:22:33.000001+00:00");
    // The fraction is optional in the pattern because the clock may fall on a whole second.
    EXPECT_TRUE(std::regex_match(rushscan::_analyzed_at(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00)")));
}

TEST(RushscanRegistro, EntradaDeVideoYDeFoto) {
    const fs::path d = fixtures::carpeta_temporal("rushscan_corrida.entrada");
    const std::string v = video_en(d / "cam", "c.mp4");
    // The scenes are given in reverse, index 1 before index 0, to show that the entry puts them in
    // order.
    const Valor escenas = Valor::lista({
        Valor::mapa({{"scene_index", 1}, {"start_sec", 2.00049}, {"end_sec", 4.0}, {"duration", 1.99951},
                     {"timecode_start", "00:00:02.000"}, {"timecode_end", "00:00:04.000"}, {"scene_type", "couple"},
                     {"pos_ratio", 0.5}, {"error", "fallo"}}),
        Valor::mapa({{"scene_index", 0}, {"start_sec", 0.0}, {"end_sec", 2.0}, {"duration", 2.0},
                     {"timecode_start", "00:00:00.000"}, {"timecode_end", "00:00:02.000"}, {"scene_type", "detail"},
                     {"pos_ratio", 0.0}}),
    });
    rushscan::MapaCalidad cal;
    // Just scene 0 has a measurement, so scene 1 has to be filled with defaults.
    cal.poner({v, 0}, Valor::mapa({{"blur_score", 120.5}, {"quality", "good"}, {"motion_score", 3.0},
                                   {"face_count", 1}, {"stable_segments", Valor::lista()},
                                   {"highlight_regions", Valor::lista()},
                                   {"highlight_series", Valor::lista({Valor::lista({0.0, 0.5, 1, 120.0, 3.0})})}}));
    const std::map<std::string, std::string> camaras = {{v, "cam_x"}};
    const rushscan::Desfases desfases = {{"cam_x", 1.5}};
    rushscan::ContextoEntrada c;
    c.calidad = &cal;
    c.camaras = &camaras;
    c.desfases = &desfases;
    // These recipe names are plain marks: what counts is whether the one in the scene cache equals
    // the one of this run.
    c.recetas = Valor::mapa({{"audio", "aaaaaaaaaaaa"}, {"transcripcion", "tttttttttttt"}, {"lectura", "llllllllllll"}});
    c.cache_escenas = Valor::mapa({{v, Valor::mapa({{"receta", "llllllllllll"}})}});
    const Valor e = rushscan::_entrada_video(v, escenas, Valor::mapa({{"fps", 25.0}}), c);
    // claves() gives the keys in their stored order, so this pins the layout of the entry as well
    // as its content.
    EXPECT_EQ(e.claves(), (std::vector<std::string>{"filename", "path", "type", "analyzed_at", "file_mtime", "file_size",
                                                    "camera_id", "recording_start_time_raw", "recording_start_time",
                                                    "time_source", "time_source_raw", "time_offset_applied",
                                                    "time_warnings", "hora_meta", "transcribed", "metadata",
                                                    "audio_events", "scenes", "scene_count", "sello"}));
    // What the read found stands for the file, not what it holds once the read is over (a copy still growing).
    const Valor leida = rushscan::_entrada_video(
        v, escenas,
        Valor::mapa({{"fps", 25.0}, {"leido", Valor::mapa({{"bytes", 1234}, {"mtime", 1000.5}, {"huella", "abcd"}})}}),
        c);
    // The fixture's real size and time are other than 1234 and 1000.5, so these can come from
    // nowhere but "leido".
    EXPECT_EQ(leida["file_mtime"], Valor(1000.5));
    EXPECT_EQ(leida["file_size"], Valor(1234));
    EXPECT_EQ(leida["file_huella"], Valor("abcd"));
    EXPECT_EQ(leida["sello"]["bytes"], Valor(1234));
    // "leido" is a carrier from the reader to the entry: its values move to the fields of the file
    // and it does not stay in the metadata.
    EXPECT_FALSE(leida["metadata"].contiene("leido"));
    EXPECT_EQ(e["camera_id"], Valor("cam_x"));
    // The offset is subtracted: a camera set at +1.5 runs ahead by that much, so its clips started
    // earlier than it says.
    EXPECT_DOUBLE_EQ(e["recording_start_time"].como_real(), e["recording_start_time_raw"].como_real() - 1.5);
    EXPECT_EQ(e["transcribed"], Valor(false));
    EXPECT_EQ(e["audio_events"], Valor::lista());
    EXPECT_EQ(e["scene_count"], Valor(2));
    // The reaction map has no entry: no audio stamp; the cache entry was made with this read recipe.
    EXPECT_EQ(e["sello"].claves(), (std::vector<std::string>{"motor", "bytes", "lectura"}));
    const Valor s0 = e["scenes"][0], s1 = e["scenes"][1];
    EXPECT_EQ(s0["quality"], Valor("good"));
    EXPECT_TRUE(s0.contiene("highlight_series"));
    EXPECT_EQ(s0.claves().back(), "is_photo");
    // The unmeasured scene: defaults, no series, the detector's error last; bounds at 3 decimals.
    EXPECT_EQ(s1["start_time"], Valor(2.0));
    EXPECT_EQ(s1["duration"], Valor(2.0));
    // An unmeasured scene says so with the quality "error"; its zero scores alone could pass for a
    // measurement.
    EXPECT_EQ(s1["quality"], Valor("error"));
    EXPECT_EQ(s1["blur_score"], Valor(0.0));
    EXPECT_EQ(s1["face_count"], Valor(0));
    EXPECT_FALSE(s1.contiene("highlight_series"));
    EXPECT_EQ(s1.claves().back(), "error");
    EXPECT_EQ(s1["error"], Valor("fallo"));

    // Another run's read recipe: no read stamp; a measured reaction map gives the audio one.
    c.cache_escenas = Valor::mapa({{v, Valor::mapa({{"receta", "otra"}})}});
    // The list is empty on purpose: it is the presence of the path that shows the audio was
    // measured, even when no reaction was found.
    const Valor reacciones = Valor::mapa({{v, Valor::lista()}});
    c.reacciones = &reacciones;
    // The metadata is passed as null here and must come out as an empty map, so readers need not
    // test for it.
    const Valor e2 = rushscan::_entrada_video(v, escenas, Valor(), c);
    EXPECT_EQ(e2["sello"].claves(), (std::vector<std::string>{"motor", "bytes", "audio"}));
    EXPECT_EQ(e2["metadata"], Valor::mapa());

    // The camera map is empty, so the photo gets the fallback "cam_0".
    const Valor f = rushscan::_entrada_foto(v, Valor::mapa({{"scene_index", 0}}), Valor::mapa(), {}, c.recetas);
    EXPECT_EQ(f.claves(), (std::vector<std::string>{"filename", "path", "type", "analyzed_at", "file_mtime", "camera_id",
                                                    "recording_start_time", "metadata", "scenes", "scene_count",
                                                    "sello"}));
    EXPECT_EQ(f["camera_id"], Valor("cam_0"));
    // A photo takes the read stamp straight from the run's recipes; no scene cache is passed for
    // it.
    EXPECT_EQ(f["sello"]["lectura"], Valor("llllllllllll"));
}

// ---------------------------------------------------------------------------------------------------------------
// Run recipes
// ---------------------------------------------------------------------------------------------------------------

TEST(RushscanRecetas, HashesFijosYSellosSinRepetir) {
    // The fixed hashes below hold for an environment without these variables. One left over in the
    // shell that runs the tests could change a recipe and with it the hash.
    for (const char* n : {"VION_LECTURA", "VION_LECTURA_NOREF", "VION_RAPIDA_PASO", "VION_VT", "VION_AV",
                          "CORVELLE_BASE", "VION_ESCENAS_UMBRAL", "VION_CALIDAD_PASADA", "VION_WHISPER"})
        ::unsetenv(n);
    const fs::path d = fixtures::carpeta_temporal("rushscan_corrida.recetas");
    const Valor r = rushscan::_recetas(d, "base", {"es", "en"});
    EXPECT_EQ(r.claves(), (std::vector<std::string>{"audio", "transcripcion", "lectura"}));
    // These constants tie the hash to what goes into the recipe. If one changes, stamps already
    // saved in projects no longer match the recipe of a new run, so do not update the value
    // without meaning that.
    EXPECT_EQ(r["audio"], Valor("b943848b7b12"));
    EXPECT_EQ(r["lectura"], Valor("ca0176c321b2"));
    const std::string primero = leer(d / "sellos.json");
    // Taken before the second call: a recipe already on record must not cause the file to be
    // written again, so neither its bytes nor its time may move.
    const auto t1 = fs::last_write_time(d / "sellos.json");
    const Valor r2 = rushscan::_recetas(d, "base", {"es", "en"});
    EXPECT_EQ(r2, r);
    EXPECT_EQ(leer(d / "sellos.json"), primero);
    EXPECT_EQ(fs::last_write_time(d / "sellos.json"), t1);
    // Lists keep their order.
    EXPECT_NE(rushscan::_recetas(d, "base", {"en", "es"})["transcripcion"], r["transcripcion"]);
    ::setenv("VION_VT", "1", 1);
    // The variable is set for this single call and removed right after, so it does not reach the
    // tests that follow in the process.
    const Valor r3 = rushscan::_recetas(d, "base", {"es", "en"});
    ::unsetenv("VION_VT");
    EXPECT_EQ(r3["lectura"], Valor("42e5514f3a5e"));
    // The recipe is stored under its own hash with the variables that were set, so a stamp can be
    // traced back to the settings behind it.
    EXPECT_EQ(json(d / "sellos.json")["recetas"]["42e5514f3a5e"]["entorno"], Valor::mapa({{"VION_VT", "1"}}));
}

// ---------------------------------------------------------------------------------------------------------------
// Scene cache and partial quality
// ---------------------------------------------------------------------------------------------------------------

TEST(RushscanCache, EntradaSirveSoloConElArchivoIgual) {
    const fs::path d = fixtures::carpeta_temporal("rushscan_corrida.sirve");
    const fs::path v = d / "v.mp4";
    escribir(v, "12345");
    const Valor s = rushscan::_sello(v);
    ASSERT_EQ(s.claves(), (std::vector<std::string>{"mtime", "size"}));
    // Builds an entry from the file's real stamp, shifted by `dm` seconds and `dsize` bytes. The
    // sum is rounded to three decimals so that a shift of zero gives back the stamp exactly,
    // without a floating-point remainder.
    auto entrada = [&](double dm, std::int64_t dsize, const Valor& scenes, bool con_scenes = true) {
        Valor e = Valor::mapa({{"mtime", herramientas::redondear(s["mtime"].como_real() + dm, 3)},
                               {"size", s["size"].como_entero() + dsize}});
        // Leaving the key out and storing it as null are two separate cases in the table.
        if (con_scenes) e.poner("scenes", scenes);
        e.poner("meta", Valor::mapa());
        return e;
    };
    struct Caso {
        const char* que;
        Valor e;
        bool sirve;
    };
    // An empty list is a result, a file in which no scene was found, and is used again. A null or
    // absent one means there is no result. Time and size have to match exactly: one millisecond is
    // enough to reject an entry.
    const std::vector<Caso> casos = {
        {"igual", entrada(0, 0, Valor::lista({Valor::mapa()})), true},
        {"tocado 1 ms", entrada(0.001, 0, Valor::lista()), false},
        {"tamaño cambiado", entrada(0, 1, Valor::lista()), false},
        {"scenes vacía", entrada(0, 0, Valor::lista()), true},
        {"scenes null", entrada(0, 0, Valor()), false},
        {"sin scenes", entrada(0, 0, Valor(), false), false},
        {"entrada vacía", Valor::mapa(), false},
        {"sin firma", Valor::mapa({{"scenes", Valor::lista()}}), false},
    };
    for (const auto& c : casos) EXPECT_EQ(rushscan::_cache_escenas_sirve(c.e, v), c.sirve) << c.que;
    // The entry is the one accepted in the first row; with no file to compare against, it does not
    // serve.
    EXPECT_FALSE(rushscan::_cache_escenas_sirve(casos[0].e, d / "no.mp4"));
    EXPECT_TRUE(rushscan::_sello(d / "no.mp4").vacio());
}

TEST(RushscanCache, LecturaYEscrituraDelCache) {
    const fs::path d = fixtures::carpeta_temporal("rushscan_corrida.cache");
    const fs::path f = d / "escenas_cache.json";
    // A missing file is the normal first run, so nothing is printed; the empty output is part of
    // the check.
    EXPECT_EQ(salida([&] { EXPECT_TRUE(rushscan::_cache_escenas_leer(d).vacio()); }), "");
    for (const char* t : {"{}", "null"}) {
        escribir(f, t);
        EXPECT_EQ(salida([&] { EXPECT_TRUE(rushscan::_cache_escenas_leer(d).vacio()); }), "");
    }
    // The text breaks off inside a key, so the whole cache is given up and the scenes are detected
    // again.
    escribir(f, R"({"a": {"mtime": 1.5, "size": 3, "sce)");
    const std::string log = salida([&] { EXPECT_TRUE(rushscan::_cache_escenas_leer(d).vacio()); });
    EXPECT_EQ(log.rfind("[cache] escenas_cache.json ilegible (", 0), 0u) << log;
    EXPECT_NE(log.find(") — se detecta de nuevo\n"), std::string::npos);
    // An empty cache never replaces one that holds entries.
    escribir(f, R"({"a": {"scenes": []}})");
    salida([&] { rushscan::_cache_escenas_guardar(d, Valor::mapa()); });
    EXPECT_EQ(leer(f), R"({"a": {"scenes": []}})");
    // "b" comes before "a" so that a writer that sorts its keys would be noticed.
    const Valor c = Valor::mapa({{"b", Valor::mapa({{"mtime", 1.25}, {"size", 9}, {"scenes", Valor::lista()},
                                                    {"meta", Valor::mapa()}, {"receta", "x"}})},
                                 {"a", Valor::mapa({{"scenes", Valor::lista()}})}});
    EXPECT_EQ(salida([&] { rushscan::_cache_escenas_guardar(d, c); }), "  → Guardado: escenas_cache.json (2 entradas)\n");
    EXPECT_EQ(rushscan::_cache_escenas_leer(d), c);
    // The order of the keys is checked on its own, not left to the comparison of the maps.
    EXPECT_EQ(rushscan::_cache_escenas_leer(d).claves(), (std::vector<std::string>{"b", "a"}));
}

// While a card is read each new cache entry is held as its text in the file: the file written from such entries is
// byte for byte the one written from their records, and each reads back as its record. One that its text would not
// give back (a NaN, written as null) stays a record.
TEST(RushscanCache, EntradasComoTexto) {
    const fs::path d = fixtures::carpeta_temporal("rushscan_corrida.cache_texto");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values that a trip through text could spoil: 9007199254740993 is 2^53 + 1, which a double
    // cannot hold; 1e16 has to remain a real; -0.0 has to keep its sign; and one path holds bytes
    // that are not UTF-8. The literal after \xfe is split because the "c" of "clip" would
    // otherwise be read as one more hexadecimal digit.
    const std::vector<std::pair<std::string, Valor>> casos = {
        {"/p/Cam 1/a.mp4",
         Valor::mapa({{"mtime", 1798986713.927}, {"size", 21248}, {"huella", "8ff7aa230ebaf570"},
                      {"scenes", Valor::lista({Valor::mapa({{"scene_index", 0}, {"start_sec", 0.0}, {"end_sec", 1.0},
                                                            {"scene_type", "general"}})})},
                      {"meta", Valor::mapa({{"fps", 29.97002997002997}, {"width", 160}, {"rot_scores",
                                             Valor::mapa({{"0", 0.0}, {"-90", -0.0}, {"180", 1e-300}})},
                                            {"grande", static_cast<std::int64_t>(9007199254740993)},
                                            {"real_entero", 1e16}, {"vacia", Valor::lista()}, {"vacio", Valor::mapa()},
                                            {"nada", Valor()}, {"si", true}})},
                      {"receta", "ca0176c321b2"}})},
        {"/p/cámara ñ/\xff\xfe" "clip.mp4",
         Valor::mapa({{"scenes", Valor::lista()}, {"meta", Valor::mapa({{"modelo_camara", "Ñandú \"x\"\n\t€ 😀"}})}})},
        {"/p/nan.mp4", Valor::mapa({{"scenes", Valor::lista()}, {"meta", Valor::mapa({{"fps", nan}})}})},
        {"/p/vieja.mp4", Valor::mapa({{"scenes", Valor::lista({Valor::lista({1, 2})})}})},
    };
    // Both maps are filled in the same order, since the files written from them are compared byte
    // by byte.
    Valor arboles = Valor::mapa(), textos = Valor::mapa();
    for (const auto& [k, e] : casos) {
        arboles.poner(k, e);
        // The last one as an entry read before, never held as text.
        textos.poner(k, k == "/p/vieja.mp4" ? e : rushscan::_cache_escenas_texto(e));
    }
    EXPECT_TRUE(textos[casos[0].first].es_texto());
    EXPECT_TRUE(textos[casos[1].first].es_texto());
    // As text the NaN would come back as null, so this entry is kept as a map.
    EXPECT_TRUE(textos[casos[2].first].es_mapa());
    for (const auto& [k, e] : casos) {
        // A NaN is not equal to itself, so the comparisons below would fail for it even when it is
        // kept intact.
        if (k == "/p/nan.mp4") continue;
        // Takes either form: the old entry arrives here as a map and the others as text.
        const Valor r = rushscan::_cache_escenas_entrada(textos[k]);
        EXPECT_EQ(r, e) << k;
        // The texts are compared as well because equality alone can hide a difference: -0.0 equals
        // 0.0, yet they are written differently.
        EXPECT_EQ(herramientas::json_texto(r), herramientas::json_texto(e)) << k;
    }
    salida([&] { rushscan::_cache_escenas_guardar(d, arboles); });
    // Read now, because the next save writes to the same file.
    const std::string de_arboles = leer(d / "escenas_cache.json");
    EXPECT_EQ(salida([&] { rushscan::_cache_escenas_guardar(d, textos); }),
              "  → Guardado: escenas_cache.json (4 entradas)\n");
    EXPECT_EQ(leer(d / "escenas_cache.json"), de_arboles);
    // One entry alone, and one record alone among texts, the same.
    Valor una = Valor::mapa({{casos[0].first, textos[casos[0].first]}});
    salida([&] { rushscan::_cache_escenas_guardar(d, una); });
    const std::string una_texto = leer(d / "escenas_cache.json");
    salida([&] { rushscan::_cache_escenas_guardar(d, Valor::mapa({{casos[0].first, casos[0].second}})); });
    EXPECT_EQ(leer(d / "escenas_cache.json"), una_texto);
}

TEST(RushscanCache, CalidadParcial) {
    const fs::path d = fixtures::carpeta_temporal("rushscan_corrida.calidad");
    const std::string a = (d / "a.mp4").string(), b = (d / "b.mp4").string(), c = (d / "c.mp4").string();
    // The files have to exist: entries are accepted or dropped by the modification time of the
    // video.
    for (const auto& p : {a, b, c}) escribir(p, "x");
    rushscan::MapaCalidad m;
    // Nothing measured, nothing written: an empty map does not leave a file behind.
    rushscan::_calidad_parcial_guardar(d, m);
    EXPECT_FALSE(fs::exists(d / "calidad_parcial.json"));
    // The keys arrive interleaved, a, b, a, c. The file groups them by path in order of first
    // appearance, and scene 12 stays ahead of scene 0 because it came first; the scene numbers
    // become text keys.
    m.poner({a, 12}, Valor::mapa({{"quality", "good"}}));
    m.poner({b, 0}, Valor::mapa({{"quality", "blurry"}}));
    m.poner({a, 0}, Valor::mapa({{"quality", "too_short"}}));
    m.poner({c, 1}, Valor::mapa({{"quality", "error"}}));
    rushscan::_calidad_parcial_guardar(d, m);
    const Valor f = json(d / "calidad_parcial.json");
    EXPECT_EQ(f.claves(), (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(f[a]["escenas"].claves(), (std::vector<std::string>{"12", "0"}));
    // The whole file is a single line.
    EXPECT_EQ(leer(d / "calidad_parcial.json").find('\n'), std::string::npos);
    // a touched 0.5 s later is used, b 1.0 s later is dropped, c deleted is dropped.
    auto mover = [](const std::string& p, double s) {
        const auto m0 = *rushscan::_mtime(p);
        struct timespec ts[2];
        const double t = m0 + s;
        // utimensat wants whole seconds and nanoseconds apart: a time of 100.75 becomes 100 and
        // 750000000.
        ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(t);
        ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>((t - static_cast<double>(static_cast<time_t>(t))) * 1e9);
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
    };
    // Together with the next call this brackets the tolerance: a shift of 0.5 s is accepted and
    // one of 1.0 s is not.
    mover(a, 0.5);
    mover(b, 1.0);
    fs::remove(c);
    const rushscan::MapaCalidad l = rushscan::_calidad_parcial_leer(d);
    ASSERT_EQ(l.size(), 2u);
    // The order of the measurements survives the trip through the file: 12, then 0.
    EXPECT_EQ(l.entradas()[0].first, (rushscan::MapaCalidad::Clave{a, 12}));
    EXPECT_EQ(l.entradas()[1].first, (rushscan::MapaCalidad::Clave{a, 0}));
    EXPECT_EQ((*l.buscar({a, 12}))["quality"], Valor("good"));
    escribir(d / "calidad_parcial.json", "{nope");
    // A damaged file counts as no measurements; they are made again instead of stopping the run.
    EXPECT_TRUE(rushscan::_calidad_parcial_leer(d).empty());
}

// ---------------------------------------------------------------------------------------------------------------
// Pause: what is written and reported
// ---------------------------------------------------------------------------------------------------------------

TEST_F(RushscanCorrida, PausaGuardaLoQueHay) {
    const fs::path d = fixtures::carpeta_temporal("rushscan_corrida.pausa");
    // The record is filled by hand, without preparing a run, so each part of what a pause saves
    // can be tried alone.
    auto& st = rushscan::_save_state();
    st.output_dir = d;
    // Both records exist but are empty, which counts as nothing to save: no file may appear.
    st.footage_analysis = Valor::mapa();
    st.transcripts = Valor::mapa();
    EXPECT_EQ(salida(rushscan::_guardar_pausa), "\n[!] Todavía no había nada para guardar.\n");
    EXPECT_TRUE(fs::is_empty(d));

    // Scenes detected but no finished entry yet: the cache alone is worth saving, and the message
    // says what will not be repeated.
    st.cache_escenas = Valor::mapa({{"a", Valor::mapa()}, {"b", Valor::mapa()}, {"c", Valor::mapa()}});
    std::string log = salida(rushscan::_guardar_pausa);
    EXPECT_EQ(log, "  → Guardado: escenas_cache.json (3 entradas)\n[PARTIAL] 3 archivo(s) con escenas ya detectadas: "
                   "al volver a correr, esa parte no se repite.\n");
    // An empty footage record is not written, so it cannot take the place of an earlier one.
    EXPECT_FALSE(fs::exists(d / "footage_analysis.json"));

    st.cache_escenas.reset();
    // An entry counts as having a transcription state when the value is true or false. The one
    // without the key and the one with null do not, which gives 2 of 4.
    st.footage_analysis = Valor::mapa({{"1", Valor::mapa({{"transcribed", true}})},
                                       {"2", Valor::mapa({{"transcribed", false}})},
                                       {"3", Valor::mapa()},
                                       {"4", Valor::mapa({{"transcribed", Valor()}})}});
    st.calidad = std::make_shared<rushscan::MapaCalidad>();
    for (int i = 0; i < 10; ++i) st.calidad->poner({(d / "v.mp4").string(), i}, Valor::mapa({{"quality", "good"}}));
    log = salida(rushscan::_guardar_pausa);
    EXPECT_NE(log.find("  → Guardado: footage_analysis.json (4 entradas)\n  → Guardado: transcripts.json (0 entradas)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\n[PARTIAL] Guardado: 4 archivo(s) analizados, 2 con estado de transcripción.\n"
                       "[PARTIAL] Puedes continuar con cutlist usando lo que ya está listo.\n"),
              std::string::npos);
    // Once there are footage entries the transcripts are written too, even when empty.
    EXPECT_EQ(json(d / "transcripts.json"), Valor::mapa());
    // The ten measurements belong to one video, so they end up under a single path.
    EXPECT_EQ(json(d / "calidad_parcial.json")[(d / "v.mp4").string()]["escenas"].tamano(), 10u);
}

// ---------------------------------------------------------------------------------------------------------------
// Pause and failure through the long-job path, in a child process
// ---------------------------------------------------------------------------------------------------------------

namespace {

// Runs the analyzer inside the long-job wrapper with the event channel on `eventos.jsonl`; the scene phases are
// replaced by one that adds two entries, optionally plants a folder where the record goes, and asks for a pause.
[[noreturn]] void trabajo_pausado(const fs::path& d, bool romper) {
    // The signals are blocked before any thread is started, because a new thread inherits the
    // mask. One thread left with them unblocked could receive SIGTERM and end the process by the
    // default action, without the handler.
    sigset_t senales;
    sigemptyset(&senales);
    sigaddset(&senales, SIGINT);
    sigaddset(&senales, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &senales, nullptr);
    // Waits for the signals in an ordinary thread, so the handler runs as normal code and may
    // lock, allocate and write files, which a real signal handler must not do. The thread is
    // detached since the process ends without joining it.
    std::thread([senales] {
        int sig = 0;
        for (;;)
            if (::sigwait(&senales, &sig) == 0)
                if (auto m = ::vion::trabajo::manejador_actual()) m(sig);
    }).detach();
    // Left open on purpose: the event channel writes to it until the process ends.
    const int fd = ::open((d / "eventos.jsonl").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    eventos::activar(fd);
    // The captures are copies, so the hook does not depend on the lifetime of this function's
    // arguments.
    rushscan::fases().escenas_y_calidad = [d, romper](rushscan::Corrida& c) {
        {
            // The inner block releases the lock as soon as both entries are in. Holding it through
            // the sleep below could keep the pause handler, on its own thread, from reaching the
            // records.
            auto g = rushscan::bloquear_registros();
            for (const char* n : {"a.mp4", "b.mp4"})
                c.footage_analysis.poner((d / "cam" / n).string(), Valor::mapa({{"transcribed", false}}));
        }
        // Makes a non-empty folder at the record's own path; a file can neither be opened there
        // nor be renamed over it, so the save has to fail.
        if (romper) escribir(d / "proyecto" / "footage_analysis.json" / "x", "x");
        // The wanted state is noted before the signal is sent, so that it is already there when
        // the handler runs; the closing event is expected to carry it.
        eventos::pedir("pausado");
        plataforma::relanzar_senal(SIGTERM);
        // Keeps the analyzer inside the phase while the other thread saves and ends the process.
        // If that does not happen, the wait is over after 30 s and the run goes on, so the test
        // does not hang.
        std::this_thread::sleep_for(std::chrono::seconds(30));
    };
    // Neither test accepts the codes 5 and 6: 5 means an exception came out of the job and 6 that
    // it returned as if there had been no pause.
    try {
        ::vion::mando::_correr_largo("analizar", (d / "proyecto").string(), [&] {
            rushscan::main({"rushscan", (d / "cam").string(), "--output", (d / "proyecto").string(), "--no-transcribe",
                            "--no-auto-sync"});
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fallo: %s\n", e.what());
        ::_exit(5);
    }
    ::_exit(6);
}

// One JSON text per line; empty lines are skipped.
std::vector<Valor> eventos_de(const fs::path& p) {
    std::vector<Valor> r;
    std::istringstream ss(leer(p));
    for (std::string l; std::getline(ss, l);)
        if (!l.empty()) r.push_back(herramientas::json_leer(l));
    return r;
}

// The exit code and the signal number have meaning only after the matching WIF test, so each is
// read behind its own.
bool sale_bien(int st) { return (WIFEXITED(st) && WEXITSTATUS(st) == 0) || (WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL); }

void preparar_trabajo(const fs::path& d) {
    fs::create_directories(d / "proyecto");
    video_en(d / "cam", "a.mp4");
    video_en(d / "cam", "b.mp4");
    // The job needs a project of its own: its state is kept in proyecto.json, where the failure
    // test looks for it.
    proyecto::crear(d / "proyecto", "pausa", {{"cam", (d / "cam").string()}});
}

}  // namespace

TEST_F(RushscanCorrida, PausaDelTrabajoTerminaPausadoYSeRetoma) {
    // In this style the child is the test program started again, which runs this test from its
    // first line up to EXPECT_EXIT, instead of a bare fork. A fork of a process that has threads
    // would copy just the calling one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fixed path, because parent and child each work it out for themselves and have to arrive at
    // the same folder.
    const fs::path d = fs::path(VION_BUILD_DIR) / "tmp" / "rushscan_corrida.trabajo";
    // The child passes through here as well; the preparation is left to the parent so that it is
    // done once.
    if (!testing::internal::InDeathTestChild()) {
        fs::remove_all(d);
        preparar_trabajo(d);
    }
    // A group leader's pause takes the group down with SIGKILL after `fin`; otherwise it exits 0.
    EXPECT_EXIT(trabajo_pausado(d, false), sale_bien, "");
    // From here on this is the parent: the child is over and the files it left are all that can be
    // examined.
    const auto ev = eventos_de(d / "eventos.jsonl");
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back()["tipo"], Valor("fin"));
    EXPECT_EQ(ev.back()["estado"], Valor("pausado"));
    // The two entries added by the replaced phase, so what was in memory at the moment of the
    // pause reached the disk.
    EXPECT_EQ(json(d / "proyecto" / "footage_analysis.json").tamano(), 2u);
    EXPECT_EQ(json(d / "proyecto" / "transcripts.json"), Valor::mapa());
    // The lock has to be gone although the process did not leave by its normal way.
    EXPECT_FALSE(fs::exists(d / "proyecto" / ".vion.lock"));
    // The next run takes the saved entries over.
    const std::string log = salida([&] {
        rushscan::_preparar({"rushscan", (d / "cam").string(), "--output", (d / "proyecto").string(), "--no-transcribe"});
    });
    EXPECT_NE(log.find("[cache] Loaded 2 cached entries from footage_analysis.json"), std::string::npos) << log;
}

TEST_F(RushscanCorrida, PausaQueNoPuedeEscribirTerminaEnError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path d = fs::path(VION_BUILD_DIR) / "tmp" / "rushscan_corrida.trabajo_roto";
    if (!testing::internal::InDeathTestChild()) {
        fs::remove_all(d);
        preparar_trabajo(d);
    }
    // The code must be exactly 1: a pause that could not save may not pass for a good one, which
    // would end with 0 or by SIGKILL.
    EXPECT_EXIT(trabajo_pausado(d, true), testing::ExitedWithCode(1), "");
    const auto ev = eventos_de(d / "eventos.jsonl");
    // The size is unsigned, so with fewer than two events the index size - 2 would wrap around to
    // a huge number.
    ASSERT_GE(ev.size(), 2u);
    // The error comes before the closing event, and that one stays the last on the channel.
    EXPECT_EQ(ev[ev.size() - 2]["tipo"], Valor("error"));
    EXPECT_EQ(ev.back()["tipo"], Valor("fin"));
    EXPECT_EQ(ev.back()["estado"], Valor("error"));
    EXPECT_FALSE(fs::exists(d / "proyecto" / ".vion.lock"));
    // The failure is also written to the project's file, so it can be read there after the process
    // is gone.
    EXPECT_EQ(json(d / "proyecto" / "proyecto.json")["trabajo"]["estado"], Valor("error"));
}

TEST_F(RushscanCorrida, PausaTrasElAnalizadorNoReescribeElRegistro) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path d = fs::path(VION_BUILD_DIR) / "tmp" / "rushscan_corrida.tras_main";
    if (!testing::internal::InDeathTestChild()) {
        fs::remove_all(d);
        fs::create_directories(d);
    }
    // Later steps own footage_analysis.json once the analyzer has returned: the pause only ends the process.
    auto pausa = [&] {
        auto& st = rushscan::_save_state();
        st.output_dir = d;
        // There is something to save in both records, so an empty folder at the end is due to
        // `fin_main` and not to a lack of data.
        st.footage_analysis = Valor::mapa({{"a", Valor::mapa()}});
        st.cache_escenas = Valor::mapa({{"a", Valor::mapa()}});
        st.fin_main = true;
        rushscan::_save_current(SIGINT);
    };
    EXPECT_EXIT(pausa(), testing::ExitedWithCode(0), "");
    // The lambda ran in the child, so its changes to the pause record are not seen here; the
    // folder on disk is.
    EXPECT_TRUE(fs::is_empty(d));
}

// ---------------------------------------------------------------------------------------------------------------
// Rescan backups
// ---------------------------------------------------------------------------------------------------------------

TEST(RushscanRespaldo, PodaConservaLasMasNuevasYNuncaReemplaza) {
    const fs::path d = fixtures::carpeta_temporal("rushscan_corrida.respaldo");
    // With no record to copy there is no output and no file, and the respaldo folder is not even
    // created.
    EXPECT_TRUE(salida([&] { EXPECT_TRUE(rushscan::respaldar_cache(d).empty()); }).empty());
    EXPECT_FALSE(fs::exists(d / "respaldo"));
    escribir(d / "footage_analysis.json", "{\"nuevo\": 1}");
    // Seven old copies, told apart by the day in their names, 20200101 to 20200107. All the files
    // are written just now, so the name and not the file's time has to give the age.
    for (int i = 1; i <= 7; ++i) escribir(d / "respaldo" / ("footage_analysis.2020010" + std::to_string(i) + "-000000.json"), "{}");
    // It shares the beginning of the name but has no stamp, so the pruning must neither count nor
    // delete it.
    escribir(d / "respaldo" / "footage_analysis.mine.json", "{}");
    std::vector<fs::path> hechos;
    const std::string log = salida([&] { hechos = rushscan::respaldar_cache(d); });
    ASSERT_EQ(hechos.size(), 1u);
    EXPECT_EQ(log, "[rescan] Respaldo guardado: respaldo/" + hechos[0].filename().string() + "\n");
    EXPECT_EQ(leer(hechos[0]), "{\"nuevo\": 1}");
    // The copy keeps the time of the original, so the backup still tells when the record was last
    // written.
    EXPECT_EQ(fs::last_write_time(hechos[0]), fs::last_write_time(d / "footage_analysis.json"));
    std::vector<std::string> quedan;
    for (const auto& e : fs::directory_iterator(d / "respaldo")) quedan.push_back(e.path().filename().string());
    // A directory is listed in no fixed order; sorted by name, the stamped copies stand from
    // oldest to newest and "mine" comes after the digits.
    std::sort(quedan.begin(), quedan.end());
    EXPECT_EQ(quedan.size(), 6u);  // 5 backups and the user's own file
    // Seven old copies and the new one make eight; five are kept, so the first three days go and
    // the 4th is the oldest left.
    EXPECT_EQ(quedan[0], "footage_analysis.20200104-000000.json");
    EXPECT_TRUE(std::count(quedan.begin(), quedan.end(), hechos[0].filename().string()));
    EXPECT_TRUE(std::count(quedan.begin(), quedan.end(), "footage_analysis.mine.json"));
    // Two rescans within one second keep both copies.
    fs::remove_all(d / "respaldo");
    // With both records present each call makes two copies.
    escribir(d / "transcripts.json", "{}");
    std::vector<fs::path> uno, dos;
    salida([&] {
        // The calls follow each other at once, so their stamps will usually fall in the same
        // second, and the second call has to find other names.
        uno = rushscan::respaldar_cache(d);
        dos = rushscan::respaldar_cache(d);
    });
    ASSERT_EQ(uno.size(), 2u);
    ASSERT_EQ(dos.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(uno[i], dos[i]);
        EXPECT_TRUE(fs::exists(uno[i]));
        EXPECT_TRUE(fs::exists(dos[i]));
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Sessions and the whole run on photos
// ---------------------------------------------------------------------------------------------------------------

TEST(RushscanSesiones, DiaDelManifiestoOCero) {
    const fs::path d = fixtures::carpeta_temporal("rushscan_corrida.sesiones");
    fs::create_directories(d / "dia2");
    const Valor video = Valor::mapa({{"type", "video"}});
    // Each entry gets its own copy of the record; the session is written into the entries, and a
    // shared one would show the same value for both.
    Valor fa = Valor::mapa({{(d / "dia2" / "a.mp4").string(), video.copia()}, {(d / "otra" / "b.mp4").string(), video.copia()}});
    const Valor dias = Valor::mapa({{"days", Valor::lista({Valor::mapa({{"label", "uno"},
                                                                         {"folders", Valor::lista({(d / "dia1").string()})},
                                                                         {"session_index", 0}}),
                                                            Valor::mapa({{"label", "dos"},
                                                                         {"folders", Valor::lista({(d / "dia2").string()})},
                                                                         {"session_index", 1}})})}});
    salida([&] { datesplit::asignar_sesiones(fa, d, dias); });
    EXPECT_EQ(fa[(d / "dia2" / "a.mp4").string()]["session_index"], Valor(1));
    // No day of the manifest lists this folder, so the clip falls back to session 0, which is also
    // the first day's index.
    EXPECT_EQ(fa[(d / "otra" / "b.mp4").string()]["session_index"], Valor(0));
    // Without a manifest, undated clips are one session whose only evidence is a file-date clock.
    salida([&] { datesplit::asignar_sesiones(fa, d, std::nullopt); });
    for (const auto& [k, e] : fa.entradas()) {
        EXPECT_EQ(e["session_index"], Valor(0));
        EXPECT_EQ(e["session_confidence"], Valor(0.15));
    }
}

TEST(RushscanPrograma, FotosYResumen) {
    const fs::path d = fixtures::carpeta_temporal("rushscan_corrida.fotos");
    const fs::path cam = d / "fotos";
    fs::create_directories(cam);
    const std::string ff = herramientas::ruta("ffmpeg");
    // The pictures are drawn by ffmpeg from these filters when the test runs. The dark and the
    // burnt one are random noise and not flat, so they have detail and are judged by brightness:
    // random(1)*40 averages about 20.
    struct Foto {
        const char* nombre;
        const char* filtro;
    };
    // A flat black frame first (blurry), then good, blurry, too dark and overexposed ones.
    const std::vector<Foto> fotos = {
        {"a_negra.png", "color=black:s=640x360,format=gray"},
        {"b_buena.png", "testsrc2=s=640x360"},
        {"c_borrosa.png", "testsrc2=s=640x360,boxblur=10"},
        {"d_oscura.png", "nullsrc=s=640x360,format=gray,geq=lum='random(1)*40'"},
        // Mean grey above 240: 215 + random * 40 would average about 235, which is a "good" photo.
        {"e_quemada.png", "nullsrc=s=640x360,format=gray,geq=lum='244+random(1)*11'"},
    };
    for (const auto& f : fotos) {
        // The sources have no end of their own, so a single frame is asked for; the time limit
        // covers an ffmpeg that gets stuck.
        const auto r = plataforma::ejecutar({ff, "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", f.filtro, "-frames:v",
                                             "1", (cam / f.nombre).string()},
                                            30.0);
        ASSERT_EQ(r.codigo, 0) << f.nombre;
    }
    // Runs the built program as its own process, so the command line, the steps in their order and
    // the exit code are tested together.
    const auto r = plataforma::ejecutar({(fs::path(VION_BUILD_DIR) / "rushscan").string(), cam.string(), "--output",
                                         (d / "out").string(), "--no-transcribe"},
                                        120.0);
    ASSERT_EQ(r.codigo, 0) << r.salida << r.errores;
    const std::string& log = r.salida;
    EXPECT_NE(log.find("Photos — Quality Analysis\n" + std::string(50, '-') + "\n"), std::string::npos) << log;
    // A flat picture has no edges at all, hence a score of exactly 0.0.
    EXPECT_NE(log.find("  Photo: a_negra.png → SKIPPED (blurry, blur=0.0)"), std::string::npos) << log;
    EXPECT_NE(log.find("  Photo: b_buena.png → good (blur="), std::string::npos);
    EXPECT_NE(log.find("  Photo: d_oscura.png → SKIPPED (too_dark"), std::string::npos);
    // Too bright is reported but not skipped, unlike too dark: this photo stays in the record.
    EXPECT_NE(log.find("  Photo: e_quemada.png → overexposed (blur="), std::string::npos);
    // The three are a_negra, c_borrosa and d_oscura.
    EXPECT_NE(log.find("  Discarded 3 blurry/dark photo(s)\n"), std::string::npos);
    EXPECT_NE(log.find("STEP 2: Transcription skipped"), std::string::npos);
    EXPECT_NE(log.find("[OK] transcripts.json → " + (d / "out" / "transcripts.json").string()), std::string::npos);
    // Five photos less the three discarded leave two files, and each photo counts as one scene.
    EXPECT_NE(log.find("ANALYSIS SUMMARY\n" + std::string(60, '=') + "\nFiles processed: 2\nTotal scenes:    2\n"
                       "Highlight regions detected: 0\n\nQuality breakdown:\n"),
              std::string::npos)
        << log;
    const Valor fa = json(d / "out" / "footage_analysis.json");
    // Discarded photos leave no entry, and the keys are canonical paths even if the folder was
    // given through a link.
    EXPECT_EQ(fa.claves(), (std::vector<std::string>{(fs::canonical(cam) / "b_buena.png").string(),
                                                    (fs::canonical(cam) / "e_quemada.png").string()}));
    for (const auto& [k, e] : fa.entradas()) {
        EXPECT_EQ(e["type"], Valor("photo"));
        EXPECT_EQ(e["session_index"], Valor(0));
        // The camera of the folder the photos lie in, as a clip there would have.
        EXPECT_EQ(e["camera_id"], Valor(rushscan::_slug_camara(cam)));
    }
}
