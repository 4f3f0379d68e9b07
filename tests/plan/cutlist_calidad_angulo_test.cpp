// The two measures of a speech angle: closeness and sharpness of the speaker, and the camera audio's voice over
// its noise, read from FFmpeg's audio statistics (a stand-in ffmpeg for the parsing, the real one on generated
// sound).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/fixtures.h"
#include "plan/cutlist.h"

namespace cl = vion::cutlist;
namespace fs = std::filesystem;
using vion::herramientas::Valor;

namespace {

Valor pieza(const std::string& vf, double a, double b) {
    return Valor::mapa({{"video_file", vf}, {"start", a}, {"end", b}});
}

// VION_FFMPEG_DIR pointing at a folder while alive.
class FfmpegEn {
public:
    explicit FfmpegEn(const std::string& dir) { ::setenv("VION_FFMPEG_DIR", dir.c_str(), 1); }
    ~FfmpegEn() { ::unsetenv("VION_FFMPEG_DIR"); }
};

void escribir(const fs::path& p, const std::string& texto, bool ejecutable = false) {
    std::ofstream(p, std::ios::binary) << texto;
    if (ejecutable) fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
}

std::vector<std::string> lineas_de(const fs::path& p) {
    std::ifstream f(p);
    std::vector<std::string> r;
    for (std::string l; std::getline(f, l);) r.push_back(l);
    return r;
}

}  // namespace

TEST(CutlistCalidadAngulo, ClosenessPlusSharpness) {
    std::vector<std::pair<double, double>> ventanas;
    double nitidez = 380.0, cerca = 0.3;
    bool fallar = false;
    cl::poner_fuente({[&](const std::string&, double a, double b) {
                          ventanas.emplace_back(a, b);
                          if (fallar) throw std::runtime_error("sin perfil");
                          return Valor::mapa({{"sharpness", nitidez}});
                      },
                      [&](const std::string&, const Valor& w) {
                          ventanas.emplace_back(w["start"].como_real(), w["end"].como_real());
                          if (fallar) throw std::runtime_error("sin personas");
                          return cerca;
                      }});
    EXPECT_DOUBLE_EQ(cl::_calidad_angulo(pieza("a.mp4", 100, 200)), 0.8);
    EXPECT_EQ(ventanas, (std::vector<std::pair<double, double>>{{135, 165}, {135, 165}}));
    ventanas.clear();
    nitidez = 1000.0;
    EXPECT_DOUBLE_EQ(cl::_calidad_angulo(pieza("a.mp4", 12, 20)), 1.3);
    EXPECT_EQ(ventanas.front(), (std::pair<double, double>{12, 20}));
    fallar = true;
    EXPECT_DOUBLE_EQ(cl::_calidad_angulo(pieza("a.mp4", 12, 20)), 0.0);
    EXPECT_THROW(cl::_calidad_angulo(Valor::mapa({{"video_file", "a.mp4"}, {"start", 1.0}})), std::out_of_range);
    cl::poner_fuente({});
}

TEST(CutlistCalidadAudio, TheStatisticsFFmpegReports) {
    const fs::path dir = vion::fixtures::carpeta_temporal("CutlistCalidadAudio");
    escribir(dir / "ffmpeg", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + vion::fixtures::sh((dir / "args").string()) + "\ncat " +
                                 vion::fixtures::sh((dir / "salida").string()) + " >&2\nexit 1\n",
             true);
    escribir(dir / "ffprobe", "#!/bin/sh\nexit 0\n", true);
    const FfmpegEn con(dir.string());
    // The stand-in never reads the clip, yet the clip is opened first: it must be a regular file.
    const std::string b = (dir / "b.mp4").string();
    escribir(dir / "b.mp4", "x");
    const auto astats = [](const std::string& rms, const std::string& pico, const std::string& piso) {
        std::string s = "[Parsed_astats_0 @ 0x1] Overall\n";
        if (!rms.empty()) s += "[Parsed_astats_0 @ 0x1] RMS level dB: " + rms + "\n";
        if (!pico.empty()) s += "[Parsed_astats_0 @ 0x1] Peak level dB: " + pico + "\n";
        if (!piso.empty()) s += "[Parsed_astats_0 @ 0x1] Noise floor dB: " + piso + "\n";
        return s;
    };
    struct Caso {
        std::string salida;
        std::optional<double> esperado;
    } casos[] = {
        {astats("-20.0", "-3.0", "-60.0"), 40.0},
        {astats("-20.0", "-0.1", "-60.0"), -60.0},  // a clipping camera
        {astats("-20.0", "-3.0", ""), 70.0},        // no noise floor: -90
        {astats("-inf", "-inf", "-inf"), std::nullopt},
        {astats("", "-3.0", "-60.0"), std::nullopt},
        {astats("-30.0", "", "-60.0"), std::nullopt},
        {astats("-25.0", "-3.0", "-60.0") + astats("-20.0", "-4.0", "-.-"), 70.0},  // the later match; unreadable: absent
    };
    for (const auto& k : casos) {
        escribir(dir / "salida", k.salida);
        EXPECT_EQ(cl::_calidad_audio(pieza(b, 100, 200)), k.esperado) << k.salida;
    }
    auto args = lineas_de(dir / "args");
    ASSERT_EQ(args.size(), 15u);
    EXPECT_TRUE(args[8].starts_with("file:/proc/")) << args[8];  // the open clip, not its name
    args[8] = "";
    EXPECT_EQ(args, (std::vector<std::string>{"-nostdin", "-nostats", "-hide_banner", "-ss", "135.000", "-t", "30", "-i",
                                              "", "-vn", "-af", "astats=measure_perchannel=none", "-f", "null", "-"}));
    escribir(dir / "salida", astats("-20.0", "-3.0", "-60.0"));
    EXPECT_EQ(cl::_calidad_audio(pieza(b, 12, 20)), 40.0);
    EXPECT_EQ(lineas_de(dir / "args")[4], "12.000");  // the audio window runs on past the piece's end
    EXPECT_EQ(cl::_calidad_audio(Valor::mapa({{"start", 1.0}, {"end", 2.0}})), std::nullopt);  // no file
    EXPECT_THROW(cl::_calidad_audio(Valor::mapa({{"video_file", b}, {"end", 2.0}})), std::out_of_range);
    // A clip that is not a regular file (a named pipe nobody writes) is not handed to FFmpeg: no figure, no wait.
    const std::string tubo = (dir / "tubo.mp4").string();
    ASSERT_EQ(::mkfifo(tubo.c_str(), 0600), 0);
    std::filesystem::remove(dir / "args");
    EXPECT_EQ(cl::_calidad_audio(pieza(tubo, 100, 200)), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "args"));

    // An ffmpeg that cannot run.
    escribir(dir / "ffmpeg", "\x7f" "ELF no es un programa", true);
    EXPECT_EQ(cl::_calidad_audio(pieza(b, 100, 200)), std::nullopt);
}

TEST(CutlistCalidadAudio, GeneratedSound) {
    const auto sonido = [](const std::string& nombre, const std::string& fuente) {
        return vion::fixtures::hacer(nombre, {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f",
                                              "lavfi", "-i", fuente, "-t", "40", "-c:a", "pcm_s16le", "{salida}"});
    };
    // A voice-like tone that pauses every other second over a faint hiss: its floor is the hiss.
    const std::string limpio =
        sonido("cutlist_audio_limpio.wav",
               "aevalsrc='0.3*sin(2*PI*440*t)*gt(mod(t,2),1)+0.001*(random(0)-0.5)':s=16000:d=40");
    const std::string satura = sonido("cutlist_audio_satura.wav", "aevalsrc=1.2*sin(2*PI*440*t):s=16000:d=40");
    const std::string mudo = sonido("cutlist_audio_mudo.wav", "anullsrc=r=16000:cl=mono");
    const auto bueno = cl::_calidad_audio(pieza(limpio, 0, 40));
    ASSERT_TRUE(bueno);
    EXPECT_GT(*bueno, 20.0);
    const auto malo = cl::_calidad_audio(pieza(satura, 0, 40));
    ASSERT_TRUE(malo);
    EXPECT_LT(*malo, *bueno - 50.0);  // the clipping penalty
    EXPECT_EQ(cl::_calidad_audio(pieza(mudo, 0, 40)), std::nullopt);  // digital silence: no plain number
}
