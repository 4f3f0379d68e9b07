// Recording start times (real clips and hand-written probe answers), container tags and the camera-model patch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/rushscan/interno.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "rushscan_prueba.h"

namespace {

namespace fs = std::filesystem;
using namespace vion;
using herramientas::Valor;
using rushscan_prueba::clip;
using rushscan_prueba::escribir;

// Sets an environment variable for the lifetime of the object and puts the earlier state back on
// destruction, so a test that returns early through a failed ASSERT still leaves the process
// environment as it found it. The environment is shared by the whole process, and later tests in
// the same binary would otherwise inherit the value.
class Variable {
public:
    // The old value is copied into a string before setenv runs, because the pointer getenv returns
    // may stop being valid once the variable is changed.
    Variable(const char* nombre, const std::string& valor) : nombre_(nombre) {
        if (const char* v = std::getenv(nombre)) previo_ = v;
        setenv(nombre, valor.c_str(), 1);
    }
    // A variable that was absent is removed again rather than set to an empty string; the two
    // states can mean different things to code that reads it.
    ~Variable() {
        if (previo_) setenv(nombre_, previo_->c_str(), 1);
        else unsetenv(nombre_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* nombre_;
    // Empty optional means the variable did not exist, which is distinct from existing with an
    // empty value.
    std::optional<std::string> previo_;
};

// Hand-written probe answers (the record a file's probe gives, shaped like ffprobe's); one that is not JSON
// stands for a file that did not open.
class SondaFalsa {
public:
    // The label is ignored: the object holds no state, and each answer depends only on the
    // arguments of `con`.
    explicit SondaFalsa(const std::string&) {}
    // Parses the answer and hands it straight to the start-time logic, so no media file is needed
    // and `mtime` can be any number. A parse error is swallowed and leaves `doc` empty, which is
    // how a failed probe is passed on.
    Valor con(const std::string& respuesta, double mtime, std::optional<std::string> tz = std::nullopt) {
        std::optional<Valor> doc;
        try {
            doc = herramientas::json_leer(respuesta);
        } catch (const std::exception&) {
        }
        return rushscan::_inicio_de_sonda(doc, mtime, tz, "clip.mp4");
    }
};

// Builds an answer with the time in the container's tags and one video stream that carries only a
// handler name. The duration is quoted because ffprobe reports it as text. Both arguments are
// pasted in unescaped, so a quote or backslash in them would break the JSON.
std::string formato(const std::string& creacion, const std::string& duracion = "4.0") {
    return R"({"format": {"duration": ")" + duracion + R"(", "tags": {"creation_time": ")" + creacion +
           R"(", "encoder": "x"}}, "streams": [{"codec_type": "video", "tags": {"handler_name": "V"}}]})";
}

// Flattens the warnings list to plain strings so that a whole list, order included, can be
// compared at once.
std::vector<std::string> avisos(const Valor& r) {
    std::vector<std::string> out;
    for (const auto& w : r["warnings"].elementos()) out.push_back(w.como_texto());
    return out;
}

TEST(InicioGrabacion, RespuestasEscritasAMano) {
    SondaFalsa sonda("respuestas");
    // One row: the written time, the zone to assume for times that carry none, and the expected
    // timestamp, source and warnings.
    struct Caso {
        std::string creacion;
        std::optional<std::string> tz;
        double ts;
        std::string fuente;
        std::vector<std::string> avisos;
    };
    // The file time lies 398 s after the 18:03:22 UTC of most rows, so a fallback to it (less the
    // 4 s duration, 1715450996) cannot be mistaken for a parsed time.
    const double mtime = 1715451000.0;  // 2024-05-11 18:10:00 UTC
    // An offset in the text beats the assumed zone: 18:03:22+0200 is 16:03:22 UTC, 1715443402,
    // even with Chicago given. Without an offset Chicago applies, five hours behind UTC in May:
    // 1715450602 + 18000 = 1715468602. In the repeated hour of November, 01:30 is read at -05:00,
    // giving 06:30 UTC; in the skipped hour of March, 02:30 is read at -06:00, giving 08:30 UTC.
    const std::vector<Caso> casos = {
        {"2024-05-11T18:03:22.000000Z", std::nullopt, 1715450602.0, "creation_time_utc", {}},
        {"2024-05-11T18:03:22+02:00", std::nullopt, 1715443402.0, "creation_time_utc", {}},
        {"2024-05-11T18:03:22+0200", "America/Chicago", 1715443402.0, "creation_time_utc", {}},
        {"2024-05-11 18:03:22", "America/Chicago", 1715468602.0, "creation_time_naive_local",
         {"naive datetime, assumed tz America/Chicago"}},
        {"2024-05-11 18:03:22", "utc", 1715450602.0, "creation_time_naive_local", {"naive datetime, assumed tz utc"}},
        // A wall-clock time that occurs twice takes the earlier instant; one that never occurs, the offset before.
        {"2024-11-03 01:30:00", "America/Chicago", 1730615400.0, "creation_time_naive_local",
         {"naive datetime, assumed tz America/Chicago"}},
        {"2024-03-10 02:30:00", "America/Chicago", 1710059400.0, "creation_time_naive_local",
         {"naive datetime, assumed tz America/Chicago"}},
        {"2024-05-11 18:03:22", std::nullopt, mtime - 4.0, "mtime",
         {"naive creation_time (no TZ info) — using mtime; pass --assume-tz to fix"}},
        {"2024-05-11 18:03:22", "Mars/Olympus", mtime - 4.0, "mtime", {"unknown tz Mars/Olympus — using mtime"}},
        {"0000-00-00T00:00:00Z", std::nullopt, mtime - 4.0, "mtime", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.creacion + " " + c.tz.value_or("-"));
        const Valor r = sonda.con(formato(c.creacion), mtime, c.tz);
        // The key order is part of the expectation, since the vectors are compared element by
        // element.
        EXPECT_EQ(r.claves(), (std::vector<std::string>{"timestamp", "source", "raw", "warnings", "tags"}));
        ASSERT_TRUE(r["timestamp"].es_real());
        EXPECT_EQ(r["timestamp"].como_real(), c.ts);
        EXPECT_EQ(r["source"].como_texto(), c.fuente);
        // `raw` holds the text only when it decided the timestamp; after a fallback it is empty
        // even though a creation time was present.
        EXPECT_EQ(r["raw"].como_texto(), c.fuente == "mtime" ? "" : c.creacion);
        EXPECT_EQ(avisos(r), c.avisos);
        // Tags survive every path: format first, then the streams.
        EXPECT_EQ(r["tags"]["handler_name"].como_texto(), "V");
    }
    // The file time less a fractional duration.
    const Valor r = sonda.con(formato("2024-05-11 18:03:22", "397.5"), mtime);
    // 1715451000 - 397.5 = 1715450602.5: the half second is kept, not rounded away.
    EXPECT_EQ(r["timestamp"].como_real(), 1715450602.5);
}

TEST(InicioGrabacion, OrdenDeLasFuentesDeCreacion) {
    // The file time passed in this test is 100, far from any date in the answers, so a wrong
    // fallback shows at once.
    SondaFalsa sonda("orden");
    // No container time, the video stream without one: the audio stream's value.
    Valor r = sonda.con(R"({"format": {"duration": "2"}, "streams": [
        {"codec_type": "video", "tags": {}},
        {"codec_type": "audio", "tags": {"creation_time": "2024-05-11T18:03:22Z"}}]})",
                        100.0);
    EXPECT_EQ(r["timestamp"].como_real(), 1715450602.0);
    // A second video stream comes before an earlier audio stream.
    r = sonda.con(R"({"format": {}, "streams": [
        {"codec_type": "audio", "tags": {"creation_time": "2024-05-11T18:03:22Z"}},
        {"codec_type": "video", "tags": {}},
        {"codec_type": "video", "tags": {"creation_time": "2024-05-11T16:03:22Z"}}]})",
                  100.0);
    // 16:03:22 UTC, the second video stream's time, two hours before the audio stream's; taking
    // streams simply in file order would give 1715450602.
    EXPECT_EQ(r["timestamp"].como_real(), 1715443402.0);
    EXPECT_EQ(r["tags"]["creation_time"].como_texto(), "2024-05-11T16:03:22Z");  // the last stream's wins
    // An answer that is not JSON, and a duration that is not a number.
    r = sonda.con("no es json", 100.0);
    // With no answer there is no duration to subtract, so the file time comes back as given.
    EXPECT_EQ(r["timestamp"].como_real(), 100.0);
    EXPECT_EQ(r["source"].como_texto(), "mtime");
    EXPECT_TRUE(r["tags"].es_mapa() && r["tags"].vacio());
    EXPECT_TRUE(r["warnings"].vacio());
    r = sonda.con(R"({"format": {"duration": "N/A", "tags": {"creation_time": "2024-05-11T18:03:22Z"}}})", 100.0);
    // A duration that cannot be read discards the creation time too, although it is valid: the
    // result is the bare file time. The tags are still returned.
    EXPECT_EQ(r["timestamp"].como_real(), 100.0);
    EXPECT_EQ(r["tags"]["creation_time"].como_texto(), "2024-05-11T18:03:22Z");
}

TEST(InicioGrabacion, ArchivoQueNoAbre) {
    const fs::path dir = fixtures::carpeta_temporal("rushscan.inicio.sin");
    // The file was never created in the fresh folder; the result must be the caller's file time
    // and not an exception.
    const Valor r = rushscan::_extract_recording_start_time(dir / "x.mp4", 50.5);
    EXPECT_EQ(r["timestamp"].como_real(), 50.5);
    EXPECT_EQ(r["source"].como_texto(), "mtime");
    EXPECT_TRUE(r["tags"].vacio());
}

TEST(InicioGrabacion, ClipsGenerados) {
    // The file time passed is 0, so the expected timestamp can only come from the container.
    const auto utc = clip("rs_utc.mp4", {"-metadata", "creation_time=2024-05-11T18:03:22.000000Z"});
    Valor r = rushscan::_extract_recording_start_time(utc, 0.0);
    EXPECT_EQ(r["timestamp"].como_real(), 1715450602.0);
    EXPECT_EQ(r["raw"].como_texto(), "2024-05-11T18:03:22.000000Z");
    EXPECT_EQ(r["tags"]["major_brand"].como_texto(), "isom");

    // `use_metadata_tags` makes ffmpeg's muxer store the tag as text, so the time keeps its
    // missing zone; the check on `raw` below confirms that it arrives as written.
    const auto ingenua = clip("rs_ingenua.mov", {"-movflags", "use_metadata_tags", "-metadata",
                                                 "creation_time=2024-05-11 18:03:22"});
    r = rushscan::_extract_recording_start_time(ingenua, 0.0, "America/Chicago");
    EXPECT_EQ(r["source"].como_texto(), "creation_time_naive_local");
    EXPECT_EQ(r["timestamp"].como_real(), 1715468602.0);
    EXPECT_EQ(r["raw"].como_texto(), "2024-05-11 18:03:22");

    // The same storage keeps the +02:00 offset in the text, so the conversion to UTC is left to
    // the reader: 1715450602 - 7200 = 1715443402.
    const auto zona = clip("rs_zona.mov", {"-movflags", "use_metadata_tags", "-metadata",
                                           "creation_time=2024-05-11T18:03:22+02:00"});
    r = rushscan::_extract_recording_start_time(zona, 0.0);
    EXPECT_EQ(r["source"].como_texto(), "creation_time_utc");
    EXPECT_EQ(r["timestamp"].como_real(), 1715443402.0);

    // No metadata at all: the file time the caller read, less the 1 s duration.
    const auto nada = clip("rs_nada.mp4", {"-map_metadata", "-1", "-fflags", "+bitexact"});
    const fs::path dir = fixtures::carpeta_temporal("rushscan.inicio.nada");
    const fs::path copia = dir / "nada.mp4";
    // The time is changed on a copy because the generated clip is also used by the camera-model
    // test.
    fs::copy_file(nada, copia);
    ASSERT_TRUE(vion::plataforma::ejecutar({"touch", "-d", "2024-05-11 18:10:00 UTC", copia.string()}, 60.0).ok());
    struct stat st {};
    ASSERT_EQ(stat(copia.c_str(), &st), 0);
    // st_mtime has whole seconds, and the touch above set 1715451000, so the 1 s clip must give
    // exactly 1715450999.
    r = rushscan::_extract_recording_start_time(copia, static_cast<double>(st.st_mtime));
    EXPECT_EQ(r["source"].como_texto(), "mtime");
    EXPECT_EQ(r["timestamp"].como_real(), 1715450999.0);
    EXPECT_TRUE(r["warnings"].vacio());
}

TEST(Tags, ContenedorPrimeroYArchivosIlegibles) {
    // Container "2024-05-11 18:03:22" against the video stream's rewritten time: the container wins.
    const auto ingenua = clip("rs_ingenua.mov", {"-movflags", "use_metadata_tags", "-metadata",
                                                 "creation_time=2024-05-11 18:03:22"});
    auto t = rushscan::leer_tags(ingenua);
    ASSERT_TRUE(t);
    // The text without "T" or "Z" is the container's own; the stream's value for the same key does
    // not replace it.
    EXPECT_EQ((*t)["creation_time"].como_texto(), "2024-05-11 18:03:22");
    EXPECT_EQ((*t)["handler_name"].como_texto(), "VideoHandler");
    // No video stream: the container's tags alone.
    const auto audio = fixtures::hacer(
        "rs_audio.m4a", {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=duration=1", "-c:a",
                         "aac", "-metadata", "title=solo audio", "{salida}"});
    t = rushscan::leer_tags(audio);
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)["title"].como_texto(), "solo audio");
    // The tags of an audio stream are not merged in, so its handler name stays out.
    EXPECT_FALSE(t->contiene("handler_name"));
    // Readable but without tags, and not readable at all.
    const fs::path dir = fixtures::carpeta_temporal("rushscan.tags");
    escribir(dir / "roto.mp4", std::string(4096, 'x'));
    // Two outcomes are told apart here: an empty optional for a file that cannot be read, and, for
    // the WAV below, a present but empty map for one that can be read and has no tags.
    EXPECT_FALSE(rushscan::leer_tags(dir / "roto.mp4"));
    EXPECT_FALSE(rushscan::leer_tags(dir / "no-existe.mp4"));
    const auto wav = fixtures::hacer("rs_sin_tags.wav", {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi",
                                                         "-i", "sine=duration=0.2", "-fflags", "+bitexact",
                                                         "-map_metadata", "-1", "{salida}"});
    t = rushscan::leer_tags(wav);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->es_mapa() && t->vacio()) << herramientas::json_texto(*t);
}

// Seven entries cover the possible outcomes of the patch: four clips that can be read, one entry
// already filled, one whose file does not exist and one whose file is not a video.
TEST(ModeloCamara, PatchDeAnalisisGuardados) {
    const fs::path dir = fixtures::carpeta_temporal("rushscan.modelo");
    // With no saved analysis the call reports 0 and must not create the file as a side effect.
    EXPECT_EQ(rushscan::ensure_modelo_camara(dir), 0);
    EXPECT_FALSE(fs::exists(dir / "footage_analysis.json"));

    const auto gopro = clip("rs_gopro.mp4", {"-metadata", "make=GoPro", "-metadata", "model=HERO9", "-movflags",
                                             "use_metadata_tags"});
    const auto sony = clip("rs_sony.mp4", {"-brand", "XAVC"});
    const auto apple = clip("rs_apple.mov", {"-metadata", "com.apple.quicktime.make=Apple", "-metadata",
                                             "com.apple.quicktime.model=iPhone 13", "-movflags", "use_metadata_tags"});
    const auto plano = clip("rs_nada.mp4", {"-map_metadata", "-1", "-fflags", "+bitexact"});
    escribir(dir / "roto.mp4", std::string(4096, 'x'));
    Valor fa = Valor::mapa();
    fa.poner(gopro, Valor::mapa({{"type", "video"}}));
    // This entry already has metadata, so the patch must add its field beside `fps` rather than
    // replace the map.
    fa.poner(sony, Valor::mapa({{"type", "video"}, {"metadata", Valor::mapa({{"fps", 25}})}}));
    fa.poner(apple, Valor::mapa({{"type", "video"}}));
    fa.poner(plano, Valor::mapa({{"type", "video"}}));
    // An empty model is a finished answer ("looked, found none"): the key's presence marks the
    // entry as done, not its content.
    fa.poner((dir / "hecho.mp4").string(), Valor::mapa({{"metadata", Valor::mapa({{"modelo_camara", ""}})}}));
    fa.poner((dir / "desconectado.mp4").string(), Valor::mapa({{"type", "video"}}));
    fa.poner((dir / "roto.mp4").string(), Valor::mapa({{"type", "video"}}));
    herramientas::OpcionesJson op;
    op.indent = 2;
    herramientas::escribir_json(dir / "footage_analysis.json", fa, op);

    // Four entries are completed: GoPro, Sony, Apple and the clip without metadata, which gets an
    // empty model. The filled, absent and broken ones do not count.
    EXPECT_EQ(rushscan::ensure_modelo_camara(dir), 4);
    const Valor leido = *herramientas::leer_json(dir / "footage_analysis.json");
    // The patch rewrites the file, and neither the set of entries nor their order may change.
    EXPECT_EQ(leido.claves(), fa.claves());
    EXPECT_EQ(leido[gopro]["metadata"]["modelo_camara"].como_texto(), "GoPro HERO9");
    EXPECT_EQ(leido[sony]["metadata"]["modelo_camara"].como_texto(), "Sony XAVC");
    EXPECT_EQ(leido[sony]["metadata"]["fps"].como_entero(), 25);
    EXPECT_EQ(leido[apple]["metadata"]["modelo_camara"].como_texto(), "Apple iPhone 13");
    EXPECT_EQ(leido[plano]["metadata"]["modelo_camara"].como_texto(), "");
    // Entries whose media could not be read get no field at all, so they remain pending and a
    // later call can complete them.
    EXPECT_FALSE(leido[(dir / "desconectado.mp4").string()].contiene("metadata"));
    EXPECT_FALSE(leido[(dir / "roto.mp4").string()].contiene("metadata"));
    // Only unreadable media pending: nothing completed, the record untouched.
    const auto antes = fs::last_write_time(dir / "footage_analysis.json");
    // The clip with the empty model is not tried again, otherwise this would return 1.
    EXPECT_EQ(rushscan::ensure_modelo_camara(dir), 0);
    EXPECT_EQ(fs::last_write_time(dir / "footage_analysis.json"), antes);
    // An entry that is not a map is an error.
    escribir(dir / "footage_analysis.json", R"({"a": 1})");
    EXPECT_THROW(rushscan::ensure_modelo_camara(dir), std::exception);
}

TEST(Iso8601, FormasYRechazos) {
    // 14:30 at -05:00 is 19:30 UTC: midnight, 1777939200, plus 70200 s gives 1778009400.
    auto f = rushscan::leer_iso8601("2026-05-05T14:30:00-05:00");
    ASSERT_TRUE(f && f->offset_s);
    EXPECT_EQ(rushscan::instante(*f), 1778009400.0);
    // The compact form, a space as separator and a fraction are accepted together. Without an
    // offset, `offset_s` stays empty and the caller has to choose the zone.
    f = rushscan::leer_iso8601("20260505 143000.25");
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->offset_s);
    // Local times are held in microseconds, which carries the quarter second through: 1777939200 +
    // 52200.25 = 1777991400.25.
    EXPECT_EQ(*rushscan::instante_en_zona(f->local_us, "UTC"), 1777991400.25);
    f = rushscan::leer_iso8601("2026-05-05");
    ASSERT_TRUE(f);
    // A date alone means midnight, and the zone name matches whatever its case.
    EXPECT_EQ(*rushscan::instante_en_zona(f->local_us, "Utc"), 1777939200.0);
    // In order: a day the month lacks, hour 24, an offset of a full day, plain words, a one-digit
    // minute, a point with no digits after it, and year zero.
    for (const char* malo : {"2026-02-30T00:00:00", "2026-05-05T24:00:00", "2026-05-05T14:30:00+24:00", "hoy",
                             "2026-05-05T14:3", "2026-05-05T14:30:00.", "0000-01-01"})
        EXPECT_FALSE(rushscan::leer_iso8601(malo)) << malo;
    // An unknown zone gives an empty result, not UTC or the machine's zone.
    EXPECT_FALSE(rushscan::instante_en_zona(0, "No/Zona"));
    // The machine's zone follows TZ.
    Variable tz("TZ", "America/Chicago");
    EXPECT_EQ(rushscan::instante_local(rushscan::leer_iso8601("2024-05-11 18:03:22")->local_us), 1715468602.0);
}

}  // namespace
