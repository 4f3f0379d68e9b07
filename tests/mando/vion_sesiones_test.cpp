// The analysis assigns recording sessions: one camera whose clips carry creation times six hours apart gives two
// sessions and the session report; a malformed manual split file ends the run with an error naming it and leaves
// the footage record whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

// Both clips show the same test pattern and carry no sound, so apart from their names the creation
// time is the only thing that sets them apart. One encoding thread and the bitexact flags keep the
// file's bytes repeatable.
std::string clip(const std::string& nombre, const std::string& creada) {
    return vion::fixtures::hacer(
        nombre, {"ffmpeg", "-v", "error", "-y", "-nostdin", "-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10:duration=2",
                 "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-threads", "1", "-metadata",
                 "creation_time=" + creada, "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
}

// Joins every log of the project, one per run that left one. Directory order is unspecified, so
// look only for text that lies within a single log. A project without the folder makes the
// iterator throw.
std::string registros(const fs::path& p) {
    std::string log;
    for (const auto& e : fs::directory_iterator(p / "registros"))
        if (e.path().extension() == ".log") log += vion::plataforma::leer_texto(e.path());
    return log;
}

}  // namespace

TEST(VionSesiones, DosSesionesYUnaDivisionMalFormada) {
    const fs::path d = vion::fixtures::carpeta_temporal("vion_sesiones.dos");
    fs::create_directories(d / "A");
    fs::copy_file(clip("sesiones_0800.mp4", "2024-05-01T08:00:00Z"), d / "A" / "C0001.MP4");
    fs::copy_file(clip("sesiones_1400.mp4", "2024-05-01T14:00:00Z"), d / "A" / "C0002.MP4");
    const fs::path p = d / "proyecto";
    {
        vion::prueba::Motor m({"crear", "--proyecto", p.string(), "--nombre", "Sesiones", "--camara",
                               "A=" + (d / "A").string(), "--sin-transcribir"});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    {
        vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
        ASSERT_EQ(m.terminar(), 0) << m.leido;
    }
    // Read before the second analysis and kept in memory, as the reference for the key comparison
    // at the end.
    const Valor fa = *vion::herramientas::leer_json(p / "footage_analysis.json");
    ASSERT_EQ(fa.tamano(), 2u);
    // Entries are keyed by the clip's full path. Indices count from zero in time order: 08:00
    // gives 0, 14:00 gives 1.
    EXPECT_EQ(fa[(d / "A" / "C0001.MP4").string()]["session_index"], Valor(0)) << vion::herramientas::json_texto(fa);
    EXPECT_EQ(fa[(d / "A" / "C0002.MP4").string()]["session_index"], Valor(1));
    for (const auto& [k, e] : fa.entradas()) EXPECT_EQ(e["session_confidence"], Valor(0.8)) << k;
    const auto informe = vion::herramientas::leer_json(p / "session_report.json");
    ASSERT_TRUE(informe);
    // JSON object keys are text, so the numeric indices 0 and 1 of the record appear here as "0"
    // and "1".
    EXPECT_EQ((*informe)["sessions"].claves(), (std::vector<std::string>{"0", "1"}));
    const std::string log = registros(p);
    EXPECT_NE(log.find("  [session] Detected 2 recording session(s)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  [session] Report → session_report.json (2 clips, 2 session(s))\n"), std::string::npos);

    // The user's split file does not parse: the run ends in error, naming it; the record stays as last saved.
    {
        // The inner block closes the stream, so the text is on disk before the engine starts.
        std::ofstream f(p / "session_split.json");
        // The text stops where a value is due, with both braces still open.
        f << "{\"cam_a\": {\"session_boundary_at_file\": ";
    }
    vion::prueba::Motor m({"analizar", "--proyecto", p.string()});
    EXPECT_EQ(m.terminar(), 1);
    const auto error = m.leido.find("\"tipo\": \"error\"");
    ASSERT_NE(error, std::string::npos) << m.leido;
    // Cuts the output from the error's type to the end of its line, so the code and the file name
    // must belong to the same event. With no newline after it, substr runs to the end of the
    // output.
    const std::string linea = m.leido.substr(error, m.leido.find('\n', error) - error);
    EXPECT_NE(linea.find("\"codigo\": \"interno\""), std::string::npos) << linea;
    EXPECT_NE(linea.find("session_split.json (" + (p / "session_split.json").string() + "): "), std::string::npos)
        << linea;
    const auto despues = vion::herramientas::leer_json(p / "footage_analysis.json");
    ASSERT_TRUE(despues);
    // Compares the clip paths only; a changed value inside an entry would go unnoticed.
    EXPECT_EQ(despues->claves(), fa.claves());
}
