// Manual offsets, calibration, the timestamp report and the clock step over the footage analysis record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "analysis/rushscan/interno.h"
#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "rushscan_prueba.h"

namespace {

namespace fs = std::filesystem;
using namespace vion;
using herramientas::Valor;
using rushscan_prueba::clip;
using rushscan_prueba::escribir;
using herramientas::json_leer;

TEST(Desfases, ConSignoYAplicacion) {
    EXPECT_EQ(rushscan::con_signo(2.0), "+2.0");
    EXPECT_EQ(rushscan::con_signo(-1.5), "-1.5");
    EXPECT_EQ(rushscan::con_signo(0.0), "+0.0");
    // The value rounds to zero but keeps its minus sign, so the text is not the same as for an
    // exact 0.
    EXPECT_EQ(rushscan::con_signo(-0.04), "-0.0");
    EXPECT_EQ(rushscan::con_signo(0.25), "+0.2");  // ties of the exact binary value go to even
    EXPECT_EQ(rushscan::con_signo(62.46), "+62.5");
    const rushscan::Desfases off = {{"cam_b", 60.0}};
    // The offset is how far the camera's clock runs ahead, so it is subtracted: 100 - 60 = 40. A
    // camera without an offset keeps its time.
    EXPECT_EQ(rushscan::_apply_single_offset(100.0, "cam_b", off), 40.0);
    EXPECT_EQ(rushscan::_apply_single_offset(100.0, "cam_c", off), 100.0);
    // `b` is missing from the path-to-camera map, so the offset of 1.0 is the one it gets: 100 - 1
    // = 99.
    const auto r = rushscan::apply_cam_offsets({{"a", 100.0}, {"b", 100.0}}, {{"a", "cam_b"}}, {{"cam_1", 1.0}, {"cam_b", 60.0}});
    EXPECT_EQ(r.at("a"), 40.0);
    EXPECT_EQ(r.at("b"), 99.0);  // a path without a camera counts as cam_1
}

TEST(Desfases, ParseHhmmss) {
    EXPECT_EQ(rushscan::_parse_hhmmss("00:01:23.5"), 83.5);
    EXPECT_EQ(rushscan::_parse_hhmmss(" 00:01:02 "), 62.0);
    // Minutes are not held below 60: 75 * 60 = 4500.
    EXPECT_EQ(rushscan::_parse_hhmmss("00:75:00"), 4500.0);
    EXPECT_EQ(rushscan::_parse_hhmmss("1:2:3"), 3723.0);
    // The minus sign belongs to the hours alone and does not spread to the rest: -3600 + 1800 =
    // -1800.
    EXPECT_EQ(rushscan::_parse_hhmmss("-01:30:00"), -1800.0);
    // Each part may carry its own sign and surrounding spaces: 0 + 60 - 2.5 = 57.5.
    EXPECT_EQ(rushscan::_parse_hhmmss("0: +1 :-2.5"), 57.5);
    // Exactly three parts are required. The list covers two and four parts, a letter, empty
    // seconds, hours with a fraction and hexadecimal seconds; only the seconds may have decimals,
    // as the first case shows.
    for (const char* malo : {"01:23.5", "00:00:01:05", "a:00:00", "00:00:", "1.5:00:00", "00:00:0x10"})
        EXPECT_THROW(rushscan::_parse_hhmmss(malo), std::invalid_argument) << malo;
}

// Keeps a folder per test and a small record of three clips. The tests write a calibration file in
// that folder and load it against the record.
class Calibracion : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fixtures::carpeta_temporal("rushscan.calib." +
                                         std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Two cameras share C0001.MP4; cam_b's clock read 14:31:00 at 14:30:00.
        fa = json_leer(R"({
          "/a/C0001.MP4": {"type": "video", "camera_id": "cam_a", "recording_start_time_raw": 1000.0},
          "/b/C0001.MP4": {"type": "video", "camera_id": "cam_b", "recording_start_time_raw": 1778009400.0},
          "/b/C0002.MP4": {"type": "video", "camera_id": "cam_b", "recording_start_time_raw": null}})");
    }
    // Writes the calibration file, loads it and hands back the offsets, leaving the printed text
    // in `salida` whether the load returns or throws.
    rushscan::Desfases cargar(const std::string& json, std::string* salida) {
        escribir(dir / "calibration.json", json);
        ::testing::internal::CaptureStdout();
        // The capture has to be closed on both paths. GoogleTest allows one capture of stdout at a
        // time, so an exception that left it open would break the next call in the same test.
        try {
            auto r = rushscan::load_calibration(dir / "calibration.json", fa);
            *salida = ::testing::internal::GetCapturedStdout();
            return r;
        } catch (...) {
            *salida = ::testing::internal::GetCapturedStdout();
            // Rethrown unchanged, so that EXPECT_THROW sees the original type.
            throw;
        }
    }
    fs::path dir;
    Valor fa;
};

TEST_F(Calibracion, DesfasesYAvisos) {
    std::string salida;
    // The clip is looked up before the times are parsed: `malo` in cam_x and `x` in cam_c would be
    // errors, but those cameras are dropped earlier with a warning. The extra key `otro` has no
    // effect.
    const auto r = cargar(R"({
      "cam_x": {"clip": "nada.MP4", "clip_time": "malo"},
      "cam_b": {"clip": "C0001.MP4", "clip_time": "00:01:00", "wall_clock": "2026-05-05T14:30:00-05:00", "otro": 1},
      "cam_c": {"clip": "C0002.MP4", "clip_time": "00:00:00", "wall_clock": "x"},
      "cam_d": {"clip": "C0001.MP4", "clip_time": "00:00:00.5", "wall_clock": "1970-01-01T00:16:40.5Z"}})",
                          &salida);
    // The lines follow the order of the cameras in the file, and a problem with one camera does
    // not stop those after it.
    EXPECT_EQ(salida,
              "[calibration] Warning: 'nada.MP4' not found — run analysis first\n"
              "[calibration] cam_b: +60.0s (adelantado)\n"
              "[calibration] Warning: no raw timestamp for 'C0002.MP4' — run --force-rescan\n"
              "[calibration] cam_d: +0.0s (atrasado)\n");
    // cam_b uses its own C0001.MP4; cam_d has no clip of that name and takes the first in the record (cam_a's).
    EXPECT_EQ(r.size(), 2u);
    // Raw start plus position in the clip, minus the real time. The raw start 1778009400 is
    // 19:30:00 UTC, one minute into the clip makes 19:31:00, and the wall clock says
    // 14:30:00-05:00, which is 19:30:00 UTC. The difference is +60, a clock running ahead.
    EXPECT_EQ(r.at("cam_b"), 60.0);
    // 1000.0 + 0.5 - 1000.5 = 0. A zero offset is still stored, while the two cameras that got a
    // warning have no entry at all.
    EXPECT_EQ(r.at("cam_d"), 0.0);  // exactly 0 is labelled atrasado
}

TEST_F(Calibracion, ErroresQueTerminan) {
    std::string salida;
    // The clip exists and has a raw time, so the load gets as far as the position, which has two
    // parts instead of three. That ends the whole load, unlike an unknown clip, which only warns.
    EXPECT_THROW(cargar(R"({"cam_b": {"clip": "C0001.MP4", "clip_time": "01:23.5", "wall_clock": "2026-05-05"}})",
                        &salida),
                 std::invalid_argument);
    EXPECT_THROW(cargar(R"({"cam_b": {"clip": "C0001.MP4", "clip_time": "00:00:00", "wall_clock": "mañana"}})",
                        &salida),
                 std::invalid_argument);
    EXPECT_THROW(cargar(R"({"cam_b": {"clip_time": "00:00:00"}})", &salida), std::invalid_argument);
    // Valid JSON that is not an object is refused with the same type of error as a bad field.
    EXPECT_THROW(cargar("[1]", &salida), std::invalid_argument);
    // Text that is not JSON fails in the parser, so only the base exception type is required here.
    EXPECT_THROW(cargar("{roto", &salida), std::exception);
    // An empty object is a valid file with nothing to apply: no offsets and no error.
    EXPECT_TRUE(cargar("{}", &salida).empty());
}

TEST_F(Calibracion, HoraSinZonaEnLaDelEquipo) {
    // In May this zone is five hours behind UTC, so a wall clock without a zone names the same
    // instant as the -05:00 one in the earlier test, and the answer must again be 60.
    setenv("TZ", "America/Chicago", 1);
    std::string salida;
    const auto r = cargar(R"({"cam_b": {"clip": "C0001.MP4", "clip_time": "00:01:00", "wall_clock": "2026-05-05 14:30:00"}})",
                          &salida);
    // The variable belongs to the whole process, so it is removed as soon as the load is done and
    // later tests do not read local times in this zone.
    unsetenv("TZ");
    EXPECT_EQ(r.at("cam_b"), 60.0);
}

TEST(Informe, EjemploCamB) {
    Valor fa = Valor::mapa();
    for (int i = 0; i < 15; ++i) {
        // The first 12 clips take their time from the metadata and the last 3 from the file's
        // date. Only those 3 carry a warning, which gives ×12, ×3 and the 3 in the last column.
        Valor e = Valor::mapa({{"type", "video"}, {"camera_id", "cam_b"},
                               {"time_source", i < 12 ? "creation_time_utc" : "mtime"}});
        if (i >= 12) e.poner("time_warnings", Valor::lista({"w"}));
        fa.poner("/b/C" + std::to_string(i) + ".MP4", e);
    }
    // The photo must not be counted: the table still says 15 clips.
    fa.poner("/b/foto.jpg", Valor::mapa({{"type", "photo"}}));
    // Both languages are checked against this one table, because only the advice under it changes
    // with the language.
    const std::string tabla = "\n[timestamp sources]\n"
                              "Cámara      Clips  Fuente                               Warns\n"
                              "--------------------------------------------------------------\n"
                              "cam_b          15  creation_time_utc×12 / mtime×3         3 ⚠\n";
    // Times without a zone: the advice is what the user can do, in the user's language.
    ::testing::internal::CaptureStdout();
    rushscan::_print_timestamp_diagnostics(fa);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              tabla + "  ⚠ Horas de grabación sin zona horaria: el orden cronológico puede estar mal. Corrige los "
                      "relojes en el panel Relojes de cámara de la mesa de trabajo, o con vion reloj (--camara N "
                      "--corr SEGUNDOS).\n");
    ::testing::internal::CaptureStdout();
    // The flag and the empty map spell out the defaults of the call above; the language is the
    // only real difference.
    rushscan::_print_timestamp_diagnostics(fa, false, {}, "en");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              tabla + "  ⚠ Recording times without a time zone: the chronological order may be wrong. Set the clocks "
                      "in the workbench's Camera clocks panel, or with vion reloj (--camara N --corr SECONDS).\n");
}

// The table names the cameras as the user named them (the longest name widens its column); a camera the project does
// not name keeps its identifier.
TEST(Informe, CamarasPorSusNombres) {
    const Valor fa = json_leer(R"({
      "/a/C1.MP4": {"type": "video", "camera_id": "cam_cam_a", "time_source": "creation_time_utc"},
      "/b/C2.MP4": {"type": "video", "camera_id": "cam_cam_b", "time_source": "mtime"},
      "/c/C3.MP4": {"type": "video", "camera_id": "cam_c", "time_source": "mtime"}})");
    ::testing::internal::CaptureStdout();
    // With the flag on, each clip gets a line before the table. The names replace the identifiers
    // in both places, and `cam_c`, which is not in the map, stays as it is.
    rushscan::_print_timestamp_diagnostics(fa, true, {{"cam_cam_a", "Cámara del novio"}, {"cam_cam_b", "Sala"}});
    // The name has 16 characters, so the clip count ends at column 23 instead of 17 and the rule
    // below the header grows with it. Widths are counted in characters and not in bytes, or the
    // accented letter would shift its row. The lines per clip do not pad the camera's name.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "  C1.MP4                         Cámara del novio  creation_time_utc             offset=+0.0s\n"
              "  C2.MP4                         Sala  mtime                         offset=+0.0s\n"
              "  C3.MP4                         cam_c  mtime                         offset=+0.0s\n"
              "\n[timestamp sources]\n"
              "Cámara            Clips  Fuente                               Warns\n"
              "--------------------------------------------------------------------\n"
              "Cámara del novio      1  creation_time_utc                        0\n"
              "Sala                  1  mtime                                    0\n"
              "cam_c                 1  mtime                                    0\n");
}

TEST(Informe, OrdenVerboseYVacio) {
    ::testing::internal::CaptureStdout();
    // A record without videos prints nothing, not even the empty table, although the detail was
    // asked for.
    rushscan::_print_timestamp_diagnostics(json_leer(R"({"/a.jpg": {"type": "photo"}})"), true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The entries lose one field after another to show what fills the gaps: without a source the
    // clip reads `unknown`, without a camera it falls under `cam_0`, and without an applied offset
    // it shows +0.0.
    const Valor fa = json_leer(R"({
      "/x/clip_á.mp4": {"type": "video", "camera_id": "cam_á", "time_source": "mtime", "time_offset_applied": -1.25},
      "/x/b.mp4": {"type": "video", "camera_id": "cam_2", "time_source": "creation_time_utc"},
      "/x/c.mp4": {"type": "video", "camera_id": "cam_10"},
      "/x/d.mp4": {"type": "video"}})");
    ::testing::internal::CaptureStdout();
    rushscan::_print_timestamp_diagnostics(fa, true);
    // The lines per clip keep the record's order, while the table is sorted by camera as text,
    // which puts `cam_10` before `cam_2`. The offset -1.25 prints as -1.2 because exact ties go to
    // the even digit.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "  clip_á.mp4                     cam_á  mtime                         offset=-1.2s\n"
              "  b.mp4                          cam_2  creation_time_utc             offset=+0.0s\n"
              "  c.mp4                          cam_10  unknown                       offset=+0.0s\n"
              "  d.mp4                          cam_0  unknown                       offset=+0.0s\n"
              "\n[timestamp sources]\n"
              "Cámara      Clips  Fuente                               Warns\n"
              "--------------------------------------------------------------\n"
              "cam_0           1  unknown                                  0\n"
              "cam_10          1  unknown                                  0\n"
              "cam_2           1  creation_time_utc                        0\n"
              "cam_á           1  mtime                                    0\n");
}

// The clock step when its records cannot be stored (`relojes.json` is a folder): metadata hours set, the new
// `sincronia.json` kept, every clock field as before, the rollback line printed, the footage record not written.
TEST(PasoDeRelojes, VuelveAtrasSiNoSeGuarda) {
    const fs::path dir = fixtures::carpeta_temporal("rushscan.sync");
    // A folder with something inside takes the place of the file, so writing it fails, and
    // deleting it as if it were a plain file would fail too.
    fs::create_directories(dir / "relojes.json" / "dentro");
    // This clip carries its hour in its own metadata, in UTC.
    const auto android = clip("rs_android.mp4", {"-metadata", "com.android.version=13", "-metadata",
                                                 "creation_time=2023-05-06T12:30:00.000000Z", "-movflags",
                                                 "use_metadata_tags"});
    const fs::path sony = dir / "cam_b" / "C0001.MP4";
    fs::create_directories(sony.parent_path());
    // The copy has its metadata removed, so its hour can only come from the XML file written
    // beside it.
    fs::copy_file(clip("rs_nada.mp4", {"-map_metadata", "-1", "-fflags", "+bitexact"}), sony);
    escribir(dir / "cam_b" / "C0001M01.XML", R"(<CreationDate value="2023-05-06T14:30:00+02:00"/>)");
    // None of these three cameras is in the record, so the chosen one and both manual corrections
    // must be dropped with a message. The file lists `cam_y` first, but the message names them
    // sorted.
    escribir(dir / "relojes_usuario.json", R"({"elegida": "cam_z", "manual": {"cam_y": 1.0, "cam_x": 2.0}})");
    Valor fa = Valor::mapa();
    // The sync fields are left from an earlier run. They have to survive the failure just as they
    // are.
    fa.poner(android, Valor::mapa({{"type", "video"}, {"camera_id", "cam_a"}, {"recording_start_time_raw", 5.0},
                                   {"recording_start_time", 5.0}, {"sync_method", "audio_evento"},
                                   {"sync_correction_s", 1.5}}));
    fa.poner(sony.string(), Valor::mapa({{"type", "video"}, {"camera_id", "cam_b"}, {"recording_start_time_raw", 7.0}}));
    // This entry already has an hour, and a value as odd as 1.0 would show at once if it were
    // computed again.
    fa.poner("/otra/ya.mp4", Valor::mapa({{"type", "video"}, {"camera_id", "cam_b"},
                                          {"hora_meta", Valor::mapa({{"epoch", 1.0}, {"fuente", "red"}})}}));
    fa.poner("/f.jpg", Valor::mapa({{"type", "photo"}, {"recording_start_time", 3.0}}));
    // A deep copy, because the step changes the nested entries in place; a copy sharing them would
    // change along and the comparison below would prove nothing.
    const Valor antes = fa.profunda();

    ::testing::internal::CaptureStdout();
    const Valor r = rushscan::_sincronizar_relojes(fa, dir);
    const std::string salida = ::testing::internal::GetCapturedStdout();
    // A null result is how the caller learns that the step failed, since no exception gets out.
    EXPECT_TRUE(r.es_nulo());
    const std::string antes_del_error =
        "\n  [Sync] Sincronizando los relojes de las 2 cámaras…\n"
        "  [Sync] Se ignoran las correcciones a mano de cámaras que ya no están: cam_x, cam_y\n"
        "  [Sync] La cámara de hora elegida ya no está (cam_z): se elige sola\n"
        "      No se pudieron sincronizar los relojes (";
    // Only the beginning and the end of the output are compared, because the text between them
    // depends on the temporary folder and the system's error.
    EXPECT_EQ(salida.substr(0, antes_del_error.size()), antes_del_error) << salida;
    const std::string final = "relojes.json: Is a directory); quedan como estaban\n";
    // The subtraction below is unsigned, so an output shorter than the expected ending would wrap
    // round to a huge position. The test stops here instead.
    ASSERT_GE(salida.size(), final.size());
    EXPECT_EQ(salida.substr(salida.size() - final.size()), final) << salida;
    // 12:30:00 UTC on 6 May 2023 is 1683376200. The XML of the other clip says 14:30:00+02:00, the
    // same instant, so the two entries differ only in `fuente`.
    EXPECT_EQ(herramientas::json_texto(fa[android]["hora_meta"]), R"({"epoch": 1683376200.0, "fuente": "red"})");
    EXPECT_EQ(herramientas::json_texto(fa[sony.string()]["hora_meta"]), R"({"epoch": 1683376200.0, "fuente": "zona"})");
    EXPECT_EQ(fa["/otra/ya.mp4"]["hora_meta"]["epoch"].como_real(), 1.0);  // never recomputed
    // Every clock field as before, keys included.
    herramientas::OpcionesJson ordenado;
    // The keys are sorted before comparing, because a field taken out and put back may end up in
    // another position. The content has to match, the order does not.
    ordenado.sort_keys = true;
    for (const auto& [k, e] : fa.entradas()) {
        // The comparison works on a copy, so the record stays intact while it is being walked.
        Valor sin_hora = e.copia();
        // The hour is the one addition that is kept after the failure. It is taken out only where
        // it was absent before, so the entry that already had one is compared with it included.
        if (!antes[k].contiene("hora_meta")) sin_hora.borrar("hora_meta");
        EXPECT_EQ(herramientas::json_texto(sin_hora, ordenado),
                  herramientas::json_texto(antes[k], ordenado))
            << k;
    }
    EXPECT_FALSE(fs::exists(dir / "footage_analysis.json"));
    // This file was written before the failure and is not withdrawn with the clock fields.
    EXPECT_TRUE(fs::is_regular_file(dir / "sincronia.json"));
}

TEST(PasoDeRelojes, GuardadoDelRegistro) {
    const fs::path dir = fixtures::carpeta_temporal("rushscan.flush");
    ::testing::internal::CaptureStdout();
    // The message counts the top-level entries, `a` and `b`; the nested `c` is not one of them.
    rushscan::_flush_json(json_leer(R"({"a": 1, "b": {"c": "é"}})"), dir / "footage_analysis.json");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  → Guardado: footage_analysis.json (2 entradas)\n");
    std::ifstream in(dir / "footage_analysis.json");
    const std::string t((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The format is fixed to the byte: two spaces of indentation, characters outside ASCII written
    // as escapes and no newline at the end.
    EXPECT_EQ(t, "{\n  \"a\": 1,\n  \"b\": {\n    \"c\": \"\\u00e9\"\n  }\n}");
}

}  // namespace

// The run's calibration step: the calibrated camera's offset replaces its manual one, the others keep theirs,
// every raw time is corrected and the record saved; a file whose cameras are all left out changes nothing.
TEST_F(Calibracion, PasoDeLaCorridaReaplicaYGuarda) {
    rushscan::Corrida c;
    c.output_dir = dir;
    c.analysis_path = dir / "footage_analysis.json";
    // Automatic synchronisation is off, so the times checked below come from the offsets alone.
    c.opciones.no_auto_sync = true;
    c.footage_analysis = fa;
    // The photo belongs to a camera that has an offset and must still come out without a start
    // time.
    c.footage_analysis.poner("/a/foto.jpg", Valor::mapa({{"type", "photo"}, {"camera_id", "cam_a"}}));
    c.cam_offsets_dict = {{"cam_a", 2.0}, {"cam_b", 5.0}};
    escribir(dir / "calibration.json",
             R"({"cam_b": {"clip": "C0001.MP4", "clip_time": "00:01:00", "wall_clock": "2026-05-05T14:30:00-05:00"}})");
    ::testing::internal::CaptureStdout();
    rushscan::_calibrar_y_sincronizar(c);
    ::testing::internal::GetCapturedStdout();
    // The calibrated 60 takes the place of the manual 5 and is not added to it; `cam_a` is not in
    // the file and keeps its 2.
    EXPECT_EQ(c.cam_offsets_dict, (rushscan::Desfases{{"cam_a", 2.0}, {"cam_b", 60.0}}));
    const Valor guardado = *herramientas::leer_json(c.analysis_path);
    // Each time is worked out from the raw one: 1000 - 2 = 998 for cam_a, and 1778009400 - 60 =
    // 1778009340 for cam_b. Starting from a time already corrected would subtract the offset again
    // on each run.
    EXPECT_EQ(guardado["/a/C0001.MP4"]["recording_start_time"], Valor(998.0));
    EXPECT_EQ(guardado["/a/C0001.MP4"]["time_offset_applied"], Valor(2.0));
    EXPECT_EQ(guardado["/b/C0001.MP4"]["recording_start_time"], Valor(1778009340.0));
    EXPECT_FALSE(guardado["/b/C0002.MP4"].contiene("time_offset_applied"));  // no raw time
    EXPECT_FALSE(guardado["/a/foto.jpg"].contiene("recording_start_time"));

    // The saved record is deleted first, so finding it again would mean that the second call wrote
    // it.
    fs::remove(c.analysis_path);
    // The clip is unknown, so the only camera is left out with a warning and its unreadable
    // `wall_clock` is never parsed. The manual offsets still in `c` are not a reason to save.
    escribir(dir / "calibration.json", R"({"cam_x": {"clip": "nada.MP4", "clip_time": "00:00:00", "wall_clock": "x"}})");
    ::testing::internal::CaptureStdout();
    rushscan::_calibrar_y_sincronizar(c);
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(c.analysis_path));
}
