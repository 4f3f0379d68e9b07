// The clips of the Full and My changes sequences, and the channel probe behind them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "export/sequencer.h"
#include "export/sequencer_prueba.h"
#include "fixtures/en_json.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace sq = vion::sequencer;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;
using vion::prueba::J;

// A folder holding a stand-in `ffprobe` that runs `cuerpo` (a shell script body).
fs::path ffprobe_falso(const std::string& etiqueta, const std::string& cuerpo) {
    const fs::path d = vion::fixtures::carpeta_temporal("sequencer.entradas." + etiqueta);
    // The script must be called `ffprobe` and the folder is what gets returned, because
    // VION_FFMPEG_DIR names a directory and the probe picks the program out of it by name.
    const fs::path p = d / "ffprobe";
    // The stream is a temporary, so the script is written out and closed when this statement ends.
    // Running a file still open for writing would fail on Linux.
    std::ofstream(p) << "#!/bin/sh\n" << cuerpo << "\n";
    ::chmod(p.c_str(), 0755);
    return d;
}

TEST(SequencerEntradas, CanalesDeAudio) {
    // A readable file without sound gives 0, which is a different answer from the nullopt of a
    // file that can't be read.
    EXPECT_EQ(sq::_canales_audio(vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4")), 0);
    EXPECT_EQ(sq::_canales_audio(vion::fixtures::ruta("testsrc2_640x360_25.mp4")), 2);
    // Maps the same stereo track twice without re-encoding, so the result has two audio streams of
    // 2 channels. The expected 4 shows that channels are added up over the streams and not taken
    // from the first.
    const std::string dos = vion::fixtures::hacer(
        "sequencer_dos_pistas.mp4", {"ffmpeg", "-v", "error", "-y", "-i", "{fixture:testsrc2_640x360_25.mp4}", "-map",
                                     "0:v", "-map", "0:a", "-map", "0:a", "-c", "copy", "{salida}"});
    EXPECT_EQ(sq::_canales_audio(dos), 4);
    // The name ends in .mp4 but the content is text, so the answer has to come from reading the
    // file and not from its extension.
    const fs::path texto = fs::path(vion::fixtures::carpeta_temporal("sequencer.entradas.texto")) / "nota.mp4";
    std::ofstream(texto) << "no es un video\n";
    EXPECT_EQ(sq::_canales_audio(texto.string()), std::nullopt);
    EXPECT_EQ(sq::_canales_audio("/no/existe.mp4"), std::nullopt);

    // What the probe prints, through a stand-in.
    const std::pair<const char*, std::string> casos[] = {
        {"basura", "echo 2; echo dos"}, {"vacio", "exit 0"}, {"cuatro", "printf '2\\n2\\n'"},
        {"falla", "echo 2; exit 1"},   {"lento", "sleep 5; echo 2"},
    };
    // Paired with `casos` by position. One line that isn't a number spoils the 2 before it; no
    // output with exit code 0 means no audio; 2 and 2 add up to 4; a failing exit code discards
    // the 2 already printed; the sleep of 5 s outlasts the 0.5 s passed below.
    const std::optional<std::int64_t> esperado[] = {std::nullopt, 0, 4, std::nullopt, std::nullopt};
    for (std::size_t k = 0; k < std::size(casos); ++k) {
        SCOPED_TRACE(casos[k].first);
        ::setenv("VION_FFMPEG_DIR", ffprobe_falso(casos[k].first, casos[k].second).c_str(), 1);
        // The same video is asked about in each round and the answers differ, so a result
        // remembered by path would break this loop.
        EXPECT_EQ(sq::_canales_audio(vion::fixtures::ruta("testsrc2_640x360_25.mp4"), 0.5), esperado[k]);
    }
    ::unsetenv("VION_FFMPEG_DIR");
}

TEST(SequencerEntradas, Completa) {
    const std::string real = vion::fixtures::ruta("testsrc2_640x360_25.mp4");
    // The ranges of x are given out of order, overlapping (10-20 and 15-30) and touching (ending
    // and starting at 30); y leaves a gap from 20 to 20.5; z repeats one range.
    const Valor plan = J(R"({"timeline": [
        {"video_file": "/f/x.mp4", "start": 30, "end": 35}, {"video_file": "/f/x.mp4", "start": 10, "end": 20},
        {"video_file": "/f/x.mp4", "start": 15, "end": 30}, {"video_file": "/f/y.mp4", "start": 20.5, "end": 25},
        {"video_file": "/f/y.mp4", "start": 10, "end": 20}, {"video_file": "/f/z.mp4", "start": 1, "end": 2},
        {"video_file": "/f/z.mp4", "start": 1, "end": 2}, {"video_file": "/f/fuera.mp4", "start": 1, "end": 2}]})");
    Valor fa = J(R"({
        "/f/x.mp4": {"recording_start_time": 100, "metadata": {"duration_seconds": 40, "width": 1920, "height": 0}},
        "/f/y.mp4": {"recording_start_time": 50, "metadata": {"duration_seconds": null}},
        "/f/z.mp4": {"metadata": {"duration_seconds": 3.5, "width": 3840, "height": 2160, "video_rotation": 90}},
        "/f/foto.jpg": {"type": "photo", "metadata": {}},
        "/f/b.mp4": {"recording_start_time": null}})");
    // The one file here that exists on disk, so the only one whose entry can get `canales`. Its
    // time of 75 puts it between y at 50 and x at 100.
    fa.poner(real, J(R"({"recording_start_time": 75, "metadata": {"duration_seconds": 4.0, "width": 640, "height": 360}})"));
    const Valor c = sq::completa_de(plan, fa, "premiere");
    // Unrecorded files first by path, then by time; the photo never; a file only the cut has neither.
    std::vector<std::string> orden;
    for (const Valor& r : c.elementos()) orden.push_back(r["video_file"].como_texto());
    EXPECT_EQ(orden, (std::vector<std::string>{"/f/b.mp4", "/f/z.mp4", "/f/y.mp4", real, "/f/x.mp4"}));
    // Sorted by start, 10-20, 15-30 and 30-35 join into 10-35, since touching ends merge too. The
    // height of 0 drops all the size keys, although the width is 1920.
    EXPECT_EQ(json_texto(c[4]), R"({"video_file": "/f/x.mp4", "dur": 40, "elegidos": [[10.0, 35.0]]})");
    // Half a second between two ranges is enough to keep them apart.
    EXPECT_EQ(json_texto(c[2]["elegidos"]), "[[10.0, 20.0], [20.5, 25.0]]");
    // A null duration becomes 0 and the file stays in the list.
    EXPECT_EQ(json_texto(c[2]["dur"]), "0");
    // The repeated 1-2 is listed once.
    EXPECT_EQ(json_texto(c[1]), R"({"video_file": "/f/z.mp4", "dur": 3.5, "elegidos": [[1.0, 2.0]], )"
                                R"("clip_width": 3840, "clip_height": 2160, "video_rotation": 90})");
    // A file the cut doesn't use is still listed, with no chosen ranges.
    EXPECT_EQ(json_texto(c[0]), R"({"video_file": "/f/b.mp4", "dur": 0, "elegidos": []})");
    // The metadata gives a size but no rotation, so the rotation is written as 0.
    EXPECT_EQ(json_texto(c[3]), "{\"video_file\": \"" + vion::fixtures::en_json(real) +
                                    R"(", "dur": 4.0, "elegidos": [], "canales": 2, "clip_width": 640, )"
                                    R"("clip_height": 360, "video_rotation": 0})");
    EXPECT_EQ(sq::completa_de(Valor::mapa(), Valor::mapa(), "premiere").tamano(), 0u);
}

TEST(SequencerEntradas, Cambios) {
    const std::string real = vion::fixtures::ruta("testsrc2_640x360_25_mudo.mp4");
    const Valor fa = J(R"({"/f/a.mp4": {"recording_start_time": 10, "metadata": {"width": 1920, "height": 1080}},
                          "/f/b.mp4": {"recording_start_time": 5}})");
    Valor fijados = J(R"([
        {"video_file": "/f/a.mp4", "start": 8, "end": 9, "estado": "fuera", "ts": 1},
        {"video_file": "/f/a.mp4", "start": 2, "end": 6},
        {"video_file": "/f/a.mp4", "start": 4, "end": 7, "estado": "dentro"},
        {"video_file": "/f/b.mp4", "start": 1, "end": 2, "estado": "libre"},
        {"video_file": "/f/b.mp4", "start": 3, "end": 4, "estado": "fuera"}])");
    fijados.agregar(Valor::mapa({{"video_file", real}, {"start", 0.5}, {"end", 1.5}}));
    const Valor c = sq::cambios_de(fijados, fa, "premiere");
    // Six entries go in and five come out: the one marked "libre" is dropped.
    ASSERT_EQ(c.tamano(), 5u);
    // A file the analysis lacks sorts at time 0, is probed, and has no size keys.
    EXPECT_EQ(json_texto(c[0]), "{\"video_file\": \"" + vion::fixtures::en_json(real) +
                                    R"(", "start": 0.5, "end": 1.5, "estado": "dentro", "canales": 0})");
    // b was recorded at 5 and a at 10, so b comes first although the input lists it later.
    EXPECT_EQ(json_texto(c[1]), R"({"video_file": "/f/b.mp4", "start": 3, "end": 4, "estado": "fuera"})");
    // An entry without `estado` counts as "dentro".
    EXPECT_EQ(json_texto(c[2]), R"({"video_file": "/f/a.mp4", "start": 2, "end": 6, "estado": "dentro", )"
                                R"("clip_width": 1920, "clip_height": 1080, "video_rotation": 0})");
    // Clips of one file follow their start, 2, 4, 8, though the input begins with the one at 8.
    EXPECT_EQ(c[3]["start"], Valor(4));
    EXPECT_EQ(c[4]["estado"], Valor("fuera"));
    EXPECT_EQ(sq::cambios_de(Valor::lista(), fa, "premiere").tamano(), 0u);
}

}  // namespace
