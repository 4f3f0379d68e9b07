// A camera's sound read from its first picture, as its frames are counted, by the measures' decoder and the
// recogniser's: a picture delayed by an empty edit and a sound that starts after the picture, against the untouched
// source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/soundbench.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "layers/reconocedor.h"

namespace sb = vion::soundbench;
using vion::fixtures::hacer;

namespace {

// 12 s of testsrc2 at 25 fps with white noise for its sound (a sharp correlation at every lag).
std::string fuente() {
    return hacer("comienzos_fuente.mp4",
                 {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=12",
                  "-f", "lavfi", "-i", "anoisesrc=seed=7:r=48000:d=12:amplitude=0.3", "-c:v", "libx264", "-preset",
                  "ultrafast", "-threads", "1", "-c:a", "aac", "-fflags", "+bitexact", "-flags", "+bitexact", "{salida}"});
}

// Where `b` holds `a`'s sound, in ms (positive: later in `b`).
double retardo_ms(const std::vector<float>& a, const std::vector<float>& b, int fs) {
    const auto p = sb::gcc_phat_unico(a, b, fs, 0.6, 0.7, std::nullopt);
    EXPECT_GT(p.nitidez, sb::MIN_NITIDEZ);
    return (p.retardo_s + p.fraccion_s) * 1000.0;
}

double rms(const std::vector<float>& x, std::size_t desde, std::size_t hasta) {
    double s = 0.0;
    for (std::size_t i = desde; i < hasta; ++i) s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / static_cast<double>(std::max<std::size_t>(1, hasta - desde)));
}

}  // namespace

TEST(SoundbenchComienzos, ElSonidoDeLaCamaraEmpiezaConSuImagen) {
    struct Caso {
        const char* nombre;
        std::vector<std::string> mapas;  // the picture from input 0, the sound from input 1 (`-itsoffset` on one)
        bool imagen_tarde;               // the offset is the picture's
        double s;                        // seconds
        const char* sonido;              // the sound's codec in the clip
    };
    const std::vector<Caso> casos = {
        {"comienzos_imagen_05.mp4", {"-itsoffset", "0.5", "-i", "{fuente}", "-i", "{fuente}"}, true, 0.5, "copy"},
        {"comienzos_imagen_02.mp4", {"-itsoffset", "0.2", "-i", "{fuente}", "-i", "{fuente}"}, true, 0.2, "copy"},
        // PCM, as cameras that write MOV record it: an AAC sound moved so keeps its encoder's priming in the edit
        // list, written to the millisecond, and starts within a millisecond of the second asked.
        {"comienzos_sonido_03.mov", {"-i", "{fuente}", "-itsoffset", "0.3", "-i", "{fuente}"}, false, 0.3, "pcm_s16le"},
    };
    const std::string src = fuente();
    const int fs = sb::FS;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        std::vector<std::string> orden = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
        for (const std::string& a : c.mapas) orden.push_back(a == "{fuente}" ? src : a);
        orden.insert(orden.end(), {"-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", c.sonido, "{salida}"});
        const std::string clip = hacer(c.nombre, orden);
        // The source's second that sounds at the clip's first picture, and how late the sound starts after it.
        const double en_fuente = c.imagen_tarde ? c.s : 0.0, tarde = c.imagen_tarde ? 0.0 : c.s;

        // The measures' decoder, from the start and from the middle.
        for (const double t : {0.0, 4.0}) {
            const auto a = sb::pcm(src, std::max(0.0, en_fuente + t - tarde), 4.0, fs);
            const auto b = sb::pcm(clip, t, 4.0 + tarde, fs);
            ASSERT_TRUE(a && b);
            EXPECT_NEAR(retardo_ms(*a, *b, fs), t < tarde ? (tarde - t) * 1000.0 : 0.0, 0.05) << "from " << t << " s";
        }
        const auto todo = sb::pcm(clip, 0.0, std::nullopt, fs);
        ASSERT_TRUE(todo);
        if (tarde > 0) {
            EXPECT_EQ(rms(*todo, 0, static_cast<std::size_t>(tarde * fs) - 10), 0.0);
            EXPECT_GT(rms(*todo, static_cast<std::size_t>(tarde * fs) + 1100, static_cast<std::size_t>(tarde * fs) + 2000), 0.05);
        }

        // The recogniser's decoder, at its 16 kHz.
        const auto r_src = vion::reconocedor::decodificar(src, en_fuente, en_fuente + 6.0);
        const auto r_clip = vion::reconocedor::decodificar(clip, 0.0, 6.0);
        EXPECT_NEAR(static_cast<double>(r_clip.size()), 6.0 * 16000, 2.0);
        EXPECT_NEAR(retardo_ms(r_src, r_clip, 16000), tarde * 1000.0, 0.1);
    }
}
