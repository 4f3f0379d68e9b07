// A fresh analysis of a 4-minute song (analyze_track with force: decode, spectra, beats, local tempo,
// segmentation, labels, cache write) against a bare ffmpeg decode of the same song. Prints the ratio of the two
// wall times.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "comun.h"
#include "music/beatmeter.h"

namespace fs = std::filesystem;

int main() {
    const fs::path d = fs::temp_directory_path() / ("vion_bench_beatmeter_" + std::to_string(getpid()));
    fs::create_directories(d);
    const std::string cancion = (d / "cancion.m4a").string();
    // A click every 0.5 s over chords that change every 30 s, as AAC: 240 s.
    if (!vion::banco::clip_generado(
            cancion, {"-f", "lavfi", "-i",
                      "aevalsrc='0.6*lt(mod(t\\,0.5)\\,0.015)*sin(2*PI*1500*t) + if(lt(mod(t\\,60)\\,30)\\, "
                      "0.05*(sin(2*PI*220*t)+sin(2*PI*277.18*t))\\, 0.3*(sin(2*PI*196*t)+sin(2*PI*246.94*t)))':s=44100:d=240",
                      "-c:a", "aac", "-b:a", "160k"}))
        return 1;
    const double decode = vion::banco::segundos([&] {
        vion::plataforma::ejecutar({"ffmpeg", "-nostdin", "-v", "error", "-i", cancion, "-ac", "1", "-ar", "22050",
                                    "-f", "s16le", "-y", "/dev/null"},
                                   600.0);
    });
    double analisis = 1e9;
    for (int i = 0; i < 3; ++i)
        analisis = std::min(analisis, vion::banco::segundos([&] { vion::beatmeter::analyze_track(cancion, true); }));
    std::printf("decode %.3f s, analyze_track %.3f s, analyze_track / decode: %.1f\n", decode, analisis,
                analisis / decode);
    fs::remove_all(d);
    return 0;
}
