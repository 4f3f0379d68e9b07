// The whole-file search of a linked clip (enlaces::buscar: every 600 s block at 4 kHz, then the confirmation at
// 16 kHz) in a two-hour recording, against a bare decode of the whole recording at 4 kHz. Prints the ratio.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "comun.h"

namespace fs = std::filesystem;

int main() {
    const fs::path d = fs::temp_directory_path() / ("vion_bench_enlaces_" + std::to_string(getpid()));
    fs::create_directories(d);
    const std::string grabacion = (d / "grabadora.mp3").string(), clip = (d / "clip.wav").string();
    // Two hours of pink noise with a warbling tone that never repeats its pattern, as a 48 kHz recorder's MP3.
    if (!vion::banco::clip_generado(
            grabacion, {"-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.2:sample_rate=48000:seed=7:duration=7200",
                        "-f", "lavfi", "-i", "aevalsrc='0.2*sin(2*PI*(600+300*sin(0.37*t)*sin(0.011*t))*t)':s=48000:d=7200",
                        "-filter_complex", "amix=inputs=2:normalize=0", "-ac", "1", "-c:a", "libmp3lame", "-b:a", "48k"}))
        return 1;
    // The camera's clip: 40 s of it from 01:13:20.
    if (!vion::banco::clip_generado(clip, {"-ss", "4400", "-t", "40", "-i", grabacion, "-ar", "48000", "-c:a", "pcm_s16le"}))
        return 1;
    std::size_t n = 0;
    const double decode = vion::banco::segundos([&] {
        if (auto a = vion::soundbench::pcm(grabacion, 0.0, std::nullopt, vion::enlaces::SR_BUSQUEDA)) n = a->size();
    });
    vion::herramientas::Valor r;
    const double busca = vion::banco::segundos([&] { r = vion::enlaces::buscar(clip, grabacion); });
    std::printf("decode at 4 kHz %.2f s (%zu samples), buscar %.2f s -> %s, buscar / decode: %.2f\n", decode, n, busca,
                vion::herramientas::json_texto(r).c_str(), busca / decode);
    fs::remove_all(d);
    return 0;
}
