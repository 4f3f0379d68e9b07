// Scan freshness, the timeline rows with the user's duration controls, and the duration text of the plan.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "analysis/rushscan.h"
#include "plan/cutlist.h"
#include "plan/cutlist/corrida.h"

namespace vion::cutlist {
namespace {

namespace fs = std::filesystem;
using herramientas::json_leer;
using herramientas::json_texto;

// A file whose modification time is `s` seconds and `ns` nanoseconds since the epoch.
std::string archivo_con_fecha(const fs::path& d, const std::string& nombre, time_t s, long ns) {
    const fs::path p = d / nombre;
    // The stream is a temporary that closes at the end of this statement. The date has to be set
    // after that, because a later write would replace it with the current time.
    std::ofstream(p) << "x";
    // The first element is the access time and the second the modification time; both get the same
    // value.
    const struct timespec t[2] = {{s, ns}, {s, ns}};
    EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
    return p.string();
}

// An empty `analyzed_at` makes an unstamped entry, while the default makes a stamped one.
Valor entrada(double file_mtime, const Valor& analyzed_at = "2026-01-01T00:00:00") {
    return Valor::mapa({{"analyzed_at", analyzed_at}, {"file_mtime", file_mtime}});
}

TEST(Frescura, ToleranceAndStatuses) {
    const fs::path d = fixtures::carpeta_temporal("Frescura.ToleranceAndStatuses");
    const std::string justo = archivo_con_fecha(d, "justo.mp4", 1001, 0);
    const std::string tarde = archivo_con_fecha(d, "tarde.MP4", 1001, 500000000);
    const std::string viejo = archivo_con_fecha(d, "viejo.mp4", 900, 0);
    const std::string falta = (d / "falta.mp4").string();

    struct Caso {
        const char* nombre;
        Valor fa;
        std::string status, advice, stale;
    };
    // In the second case justo.mp4 is 1001 s newer than its stored 0.0, yet it is not listed as
    // stale: without analyzed_at its times are not compared. One stale file is enough for
    // needs_rescan, even with an unstamped file beside it. The list holds bare file names, not
    // paths.
    const std::vector<Caso> casos = {
        {"at file_mtime + 1 the file is fresh; older is fresh; a file gone counts neither way",
         Valor::mapa({{justo, entrada(1000.0)}, {viejo, entrada(1000.0)}, {falta, entrada(1.0)}}), "up_to_date",
         "No rescan needed — run cutlist only.", "[]"},
        {"at file_mtime + 1.5 it is stale, ahead of an unstamped one",
         Valor::mapa({{tarde, entrada(1000.0)}, {justo, Valor::mapa({{"file_mtime", 0.0}})}}), "needs_rescan",
         "Run rushscan — 1 file(s) changed since last scan.", "[\"tarde.MP4\"]"},
        {"a file without analyzed_at is unstamped even with its time", Valor::mapa({{justo, entrada(1000.0, "")}}),
         "unknown", "Run rushscan — no scan timestamps found (old analysis file).", "[]"},
        {"no files at all", Valor::mapa(), "up_to_date", "No rescan needed — run cutlist only.", "[]"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        const Frescura f = _frescura(k.fa);
        EXPECT_EQ(f.scan_status, k.status);
        EXPECT_EQ(f.scan_advice, k.advice);
        EXPECT_EQ(json_texto(f.stale_files), k.stale);
    }
    // A stored time that is not a number stops the build.
    EXPECT_THROW(_frescura(Valor::mapa({{justo, Valor::mapa({{"analyzed_at", "x"}, {"file_mtime", "1000"}})}})),
                 std::exception);
}

TEST(Frescura, AFolderItCannotSearchStopsTheBuild) {
    const fs::path d = fixtures::carpeta_temporal("Frescura.AFolderItCannotSearchStopsTheBuild");
    fs::create_directories(d / "cerrada");
    const std::string p = archivo_con_fecha(d / "cerrada", "clip.mp4", 1000, 0);
    // With access for the owner alone, a root-owned folder is already closed to the unprivileged
    // user that the child becomes. When the test does not run as root, the child closes the folder
    // itself.
    fs::permissions(d / "cerrada", fs::perms::owner_all);
    const Valor fa = Valor::mapa({{p, entrada(1000.0)}});
    // The check runs as a user that may not look into the folder (as root, in a child dropped to nobody).
    const bool root = ::geteuid() == 0;
    // Giving up root cannot be undone, so it happens in a child and the test process keeps its
    // rights.
    const pid_t hijo = ::fork();
    ASSERT_GE(hijo, 0);
    if (hijo == 0) {
        // The exit code tells the parent what happened: 0 for the expected error, 1 for no
        // exception, 2 for a filesystem error with another code or path, 3 for a failed user
        // change and 4 for any other exception. The child leaves through _exit, which skips the
        // exit handlers and buffered output inherited from the parent.
        int rc = 1;
        try {
            if (root && ::setuid(65534) != 0) ::_exit(3);
            if (!root) fs::permissions(d / "cerrada", fs::perms::none);
            _frescura(fa);
        } catch (const fs::filesystem_error& e) {
            // The error must name the clip itself and not just its folder, so that the message
            // points to the file concerned.
            rc = (e.code().value() == EACCES && e.path1() == p) ? 0 : 2;
        } catch (...) {
            rc = 4;
        }
        ::_exit(rc);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(hijo, &st, 0), hijo);
    // Access is given back before the status is checked, because a failing ASSERT returns at once
    // and would leave a folder that cannot be emptied.
    fs::permissions(d / "cerrada", fs::perms::owner_all);
    // A child killed by a signal has no exit code to read.
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(Filas, RowsInOrderWithTheDurationControls) {
    const fs::path d = fixtures::carpeta_temporal("Filas.RowsInOrderWithTheDurationControls");
    Valor fa = json_leer(R"({"a.mp4": {"metadata": {"fps": 25}}, "b.mp4": {"metadata": {"fps": 25}}})");
    Corrida c(fa, Valor::mapa(), Valor::mapa(), d / "edit_plan.json", {});
    // Files without a trusted clock: one clip's rows stay together, in segment order.
    c.all_selected = json_leer(R"([
        {"video_file": "b_002.mp4", "scene_type": "x", "segments": [{"start": 5.0, "end": 6.0, "score": 1},
                                                                 {"start": 1.0, "end": 4.0, "score": 3},
                                                                 {"start": 8.0, "end": 11.0, "score": 2}]},
        {"video_file": "a_001.mp4", "scene_type": "x", "segments": [{"start": 0.0, "end": 2.0, "score": 5}]},
        {"video_file": "c_003.mp4", "scene_type": "x", "segments": []}])");
    // The minimum of 1.5 is above the base of 1.0 set below, so it counts as raised by the user
    // and rows shorter than 1.5 s are dropped.
    c.skill = json_leer(R"({"min_clip_duration": 1.5, "fragmentos_por_clip": 1})");
    Estado& e = estado();
    // estado() is shared by the whole process. It is copied here and put back right after the
    // step, before any expectation, so other tests do not inherit these settings.
    const Estado antes = e;
    e.min_dur_base = 1.0;
    e.continuidad = false;
    // An earlier discard is already present, to show that the step appends to the list and does
    // not replace it.
    c.all_discards = Valor::lista({Valor::mapa({{"reason", "previo"}})});
    paso_filas(c);
    e = antes;

    std::string filas;
    // a_001 comes first although b_002 was selected before it, and c_003 has no segments and so
    // adds no row.
    for (const Fila& f : c.filas_timeline)
        filas += f.first["video_file"].como_texto() + "@" + json_texto(f.second["start"]) + " ";
    // 5-6 is under the raised minimum; then the cap of one row per file keeps b's best (score 3).
    EXPECT_EQ(filas, "a_001.mp4@0.0 b_002.mp4@1.0 ");
    std::vector<std::string> motivos;
    for (const Valor& x : c.all_discards.elementos()) motivos.push_back(x["reason"].como_texto());
    // The reasons follow the order of the controls. First 5-6 goes, as 1.0 s is under 1.5. Then
    // 1-4 and 8-11 compete for b's single place, and 8-11 loses with score 2 against 3.
    EXPECT_EQ(motivos, (std::vector<std::string>{"previo", "corto_tras_unir", "limite_por_clip"}));
    // Neither record in `fa` has analyzed_at, so the scan state cannot be told.
    EXPECT_EQ(c.scan_status, "unknown");
}

TEST(Filas, AMinimumNotAboveTheStyleOwnAppliesNone) {
    const fs::path d = fixtures::carpeta_temporal("Filas.AMinimumNotAboveTheStyleOwnAppliesNone");
    Valor fa = Valor::mapa();
    Corrida c(fa, Valor::mapa(), Valor::mapa(), d / "edit_plan.json", {});
    c.all_selected =
        json_leer(R"([{"video_file": "a.mp4", "scene_type": "x", "segments": [{"start": 0.0, "end": 0.5}]}])");
    // The minimum exceeds the base by half a millionth, which is treated as equal. No user minimum
    // applies, and the 0.5 s row stays although it is shorter than both values.
    c.skill = json_leer(R"({"min_clip_duration": 1.0000005})");
    Estado& e = estado();
    const Estado antes = e;
    e.min_dur_base = 1.0;
    e.continuidad = false;
    paso_filas(c);
    e = antes;
    EXPECT_EQ(c.filas_timeline.size(), 1u);
    EXPECT_TRUE(c.all_discards.vacio());
    // With no files in the analysis there is nothing stale or unstamped.
    EXPECT_EQ(c.scan_status, "up_to_date");
}

TEST(FormatoDuracion, MinutesAndSeconds) {
    // Fractions are cut and not rounded, so 59.999 stays at 00:59. Minutes do not roll over into
    // hours: 3725 s is 62 × 60 + 5, written 62:05.
    const std::vector<std::pair<double, std::string>> casos = {
        {125.7, "02:05"}, {3725, "62:05"}, {0.0, "00:00"}, {59.999, "00:59"}, {6000, "100:00"}};
    for (const auto& [s, t] : casos) EXPECT_EQ(format_duration(s), t) << s;
    EXPECT_THROW(format_duration(std::nan("")), std::invalid_argument);
}

TEST(FormatoDuracion, LocalTimeWithoutAZone) {
    // In a fixed zone; the caller's TZ comes back afterwards.
    const char* antes = std::getenv("TZ");
    // The value is copied into a string because the setenv below may invalidate the pointer that
    // getenv returned.
    const std::optional<std::string> tz = antes ? std::optional<std::string>(antes) : std::nullopt;
    ::setenv("TZ", "America/Argentina/Buenos_Aires", 1);
    ::tzset();
    // Times are microseconds since the epoch, shown three hours behind UTC, so 0 falls on the
    // evening before. The fraction appears when it is not zero, with six digits. One microsecond
    // before the epoch must borrow from the second and give 59.999999, not a negative fraction.
    const std::vector<std::pair<std::int64_t, std::string>> casos = {
        {0, "1969-12-31T21:00:00"}, {1500000, "1969-12-31T21:00:01.500000"}, {-1, "1969-12-31T20:59:59.999999"}};
    for (const auto& [us, t] : casos) EXPECT_EQ(rushscan::iso_local(us), t) << us;
    // An unset TZ is removed again and not set to empty, since an empty TZ means UTC and not the
    // system's zone.
    if (tz)
        ::setenv("TZ", tz->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
}  // namespace vion::cutlist
