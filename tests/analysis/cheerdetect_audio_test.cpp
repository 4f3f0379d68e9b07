// Reactions found in generated sound: pink-noise bursts over a tonal bed, speech over it, the bed alone, silence, a
// cut-off file and a decoder that cannot be started; plain speech, speech over room noise, music and a crowd's
// applause inside a speech.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "analysis/cheerdetect/interno.h"
#include "fixtures/fixtures.h"

namespace fs = std::filesystem;
using namespace vion;
using cheerdetect::Valor;

namespace {

// 46 s of a quiet 440 Hz tone under pink-noise bursts: 3 s from 4 s, 0.5 s from 11 s, 1.15 s from 15.5 s, 1.2 s
// from 20.65 s and 16 s from 25.85 s; testsrc2 as its picture; the index up front, so that a cut-off copy plays.
std::string rafagas() {
    const std::string v =
        "between(t,4,7)+between(t,11,11.5)+between(t,15.5,16.65)+between(t,20.65,21.85)+between(t,25.85,41.85)";
    return fixtures::hacer(
        "cheer_rafagas.mp4",
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=46", "-f",
         "lavfi", "-i", "anoisesrc=color=pink:sample_rate=48000:amplitude=0.5:seed=7:duration=46", "-f", "lavfi", "-i",
         "testsrc2=size=160x120:rate=10:duration=46", "-filter_complex",
         "[1:a]volume='" + v + "':eval=frame[n];[0:a]volume=0.1[b];[b][n]amix=inputs=2:normalize=0[a]", "-map",
         "2:v", "-map", "[a]", "-c:v", "libx264", "-preset", "veryfast", "-threads", "1", "-c:a", "aac",
         "-movflags", "+faststart", "-shortest", "-bitexact", "{salida}"});
}

const Valor* sobre(const Valor& evs, double s, double e) {
    for (const Valor& ev : evs.elementos())
        if (ev["end"].como_real() > s && ev["start"].como_real() < e) return &ev;
    return nullptr;
}

int solapan(const Valor& evs, double s, double e) {
    int n = 0;
    for (const Valor& ev : evs.elementos()) n += ev["end"].como_real() > s && ev["start"].como_real() < e;
    return n;
}

}  // namespace

TEST(CheerdetectAudio, RafagasSobreUnTono) {
    const Valor evs = cheerdetect::extract_reactions(rafagas());
    // The 3 s burst: one applause, its edges within half a second.
    ASSERT_EQ(solapan(evs, 4.0, 7.0), 1) << herramientas::json_texto(evs);
    const Valor& ev = *sobre(evs, 4.0, 7.0);
    EXPECT_EQ(ev["kind"], Valor("aplauso"));
    EXPECT_NEAR(ev["start"].como_real(), 4.0, 0.5);
    EXPECT_NEAR(ev["end"].como_real(), 7.0, 0.5);
    EXPECT_EQ(ev["strength"], Valor(1.0));
    // Longer than 15 s: dropped whole.
    EXPECT_EQ(solapan(evs, 25.85, 41.85), 0) << herramientas::json_texto(evs);
    for (std::size_t i = 1; i < evs.tamano(); ++i) EXPECT_LT(evs[i - 1]["start"].como_real(), evs[i]["start"].como_real());
}

TEST(CheerdetectAudio, NadaEnVozTonoOSilencio) {
    const std::string tono = fixtures::hacer(
        "cheer_tono.wav", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=48000:duration=10", "-af", "volume=0.1", "{salida}"});
    const std::string silencio = fixtures::hacer(
        "cheer_silencio.wav",
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "10", "{salida}"});
    // Speech over the same bed, as a camera hears it (between bare synthetic phrases the digital silence, flatness
    // 1, would spread into the fricatives next to it through the smoothing).
    const std::string voz = fixtures::hacer(
        "cheer_voz.wav", {"espeak-ng", "-v", "en", "-w", "{salida}",
                          "Hello everyone. Welcome, my dear friends and family. I am very happy you are all here "
                          "with us on our wedding day."});
    const std::string voz_tono = fixtures::hacer(
        "cheer_voz_tono.wav",
        {"ffmpeg", "-v", "error", "-y", "-i", voz, "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=8",
         "-filter_complex", "[1:a]volume=0.1[b];[0:a][b]amix=inputs=2:normalize=0:duration=longest[a]", "-map", "[a]",
         "-ar", "48000", "{salida}"});
    for (const std::string& p : {voz_tono, tono, silencio})
        EXPECT_EQ(herramientas::json_texto(cheerdetect::extract_reactions(p)), "[]") << p;
    // No sound at all.
    EXPECT_EQ(cheerdetect::extract_reactions(fixtures::ruta("testsrc2_640x360_25_mudo.mp4")), Valor::lista());
}

namespace {

// A crowd's applause of 6 s: sixteen clappers at 3.2 to 5.2 claps a second, each clap a burst of noise that dies
// in a few milliseconds.
std::string aplauso() {
    std::string e;
    std::uint32_t s = 5;
    auto u = [&] {
        s = s * 1664525u + 1013904223u;
        return static_cast<double>(s >> 8) / 16777216.0;
    };
    for (int i = 0; i < 16; ++i) {
        const double ritmo = 3.2 + 2.0 * u(), fase = u(), g = 0.4 + 0.6 * u();
        char b[160];
        std::snprintf(b, sizeof b, "%s%.2f*(2*random(0)-1)*exp(-mod(t*%.2f+%.2f\\,1)/%.4f)", i ? "+" : "", g, ritmo,
                      fase, ritmo * 0.005);
        e += b;
    }
    return "aevalsrc=0.6*(" + e + "):s=16000:d=6";
}

// `voz` cut at 20 s with the applause between its two parts.
std::vector<std::string> con_aplauso(const std::string& voz) {
    return {"ffmpeg", "-v", "error", "-y", "-i", voz, "-f", "lavfi", "-i", aplauso(), "-filter_complex",
            "[0:a]aresample=16000,asplit[x][y];[x]atrim=0:20[a];[y]atrim=20,asetpts=PTS-STARTPTS[b];"
            "[a][1:a][b]concat=n=3:v=0:a=1[s]",
            "-map", "[s]", "{salida}"};
}

}  // namespace

TEST(CheerdetectAudio, SoloElPublicoReacciona) {
    // A toast of about 50 s, bare (digital silence between its phrases), over room noise, and both with a crowd
    // clapping for 6 s after its first 20 s; music (chords, a soft hi-hat) alone.
    const std::string voz = fixtures::hacer(
        "cheer_brindis.wav",
        {"espeak-ng", "-v", "en", "-s", "150", "-w", "{salida}",
         "Good evening everyone. My name is Daniel, and I am the best man tonight. I have known the groom for more "
         "than twenty years, since we were little boys playing football in the street behind his house. He was "
         "always the one who scored the goals, and I was always the one who went to fetch the ball from the "
         "neighbours garden. When he told me he had met someone special, I did not believe him at first. But then "
         "I met her, and I understood everything. She is kind, she is clever, and she laughs at his jokes, which is "
         "more than the rest of us can say. Tonight we celebrate the two of you, your love, your patience, and the "
         "life you are building together. Please raise your glasses. To the happy couple. Cheers."});
    const std::string voz_ruido = fixtures::hacer(
        "cheer_brindis_sala.wav",
        {"ffmpeg", "-v", "error", "-y", "-i", voz, "-f", "lavfi", "-i",
         "anoisesrc=color=pink:sample_rate=22050:amplitude=0.03:seed=3", "-filter_complex",
         "[0:a][1:a]amix=inputs=2:normalize=0:duration=first[a]", "-map", "[a]", "{salida}"});
    const std::string musica = fixtures::hacer(
        "cheer_musica.wav",
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "aevalsrc='0.15*(sin(2*PI*t*if(lt(mod(t,8),4),261.6,220))+sin(2*PI*t*if(lt(mod(t,8),4),329.6,261.6))+"
         "sin(2*PI*t*392)+0.5*sin(4*PI*t*if(lt(mod(t,8),4),261.6,220)))*(0.6+0.4*exp(-3*mod(t,0.5)))+"
         "0.05*(2*random(0)-1)*exp(-mod(t,0.25)/0.01)':s=16000:d=40",
         "{salida}"});
    const std::string voz_aplauso = fixtures::hacer("cheer_brindis_aplauso.wav", con_aplauso(voz));
    const std::string sala_aplauso = fixtures::hacer("cheer_brindis_sala_aplauso.wav", con_aplauso(voz_ruido));
    struct Caso {
        std::string ruta;
        bool aplauso;  // one applause over 20-26 s, else nothing
    };
    for (const Caso& c : {Caso{voz, false}, Caso{voz_ruido, false}, Caso{musica, false}, Caso{voz_aplauso, true},
                          Caso{sala_aplauso, true}}) {
        const Valor evs = cheerdetect::extract_reactions(c.ruta);
        if (!c.aplauso) {
            EXPECT_EQ(herramientas::json_texto(evs), "[]") << c.ruta;
            continue;
        }
        ASSERT_EQ(evs.tamano(), 1u) << c.ruta << ": " << herramientas::json_texto(evs);
        EXPECT_EQ(evs[0]["kind"], Valor("aplauso")) << c.ruta;
        EXPECT_NEAR(evs[0]["start"].como_real(), 20.0, 0.5) << c.ruta;
        EXPECT_NEAR(evs[0]["end"].como_real(), 26.0, 0.5) << c.ruta;
    }
}

TEST(CheerdetectAudio, ArchivoCortadoDaLoDecodificado) {
    const fs::path d = fixtures::carpeta_temporal("cheerdetect_audio.cortado");
    const fs::path cortado = d / "cortado.mp4";
    {
        std::ifstream in(rafagas(), std::ios::binary);
        std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(cortado, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size() * 4 / 10));
    }
    const Valor evs = cheerdetect::extract_reactions(cortado);
    ASSERT_EQ(solapan(evs, 4.0, 7.0), 1) << herramientas::json_texto(evs);
    EXPECT_EQ(solapan(evs, 25.85, 46.0), 0);
}

TEST(CheerdetectAudio, SinDecodificador) {
    const std::string clip = rafagas();
    const char* path = std::getenv("PATH");
    const std::string antes = path ? path : "";
    const char* dir = std::getenv("VION_FFMPEG_DIR");
    const std::string dir_antes = dir ? dir : "";
    ::setenv("PATH", "/nonexistent", 1);
    ::unsetenv("VION_FFMPEG_DIR");
    testing::internal::CaptureStderr();
    const auto x = cheerdetect::_decode_mono(clip, 16000);
    const Valor evs = cheerdetect::extract_reactions(clip);
    const std::string err = testing::internal::GetCapturedStderr();
    ::setenv("PATH", antes.c_str(), 1);
    if (dir) ::setenv("VION_FFMPEG_DIR", dir_antes.c_str(), 1);
    EXPECT_TRUE(x.empty());
    EXPECT_EQ(evs, Valor::lista());
    EXPECT_EQ(err.rfind("DEBUG cheerdetect: cheerdetect: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;

    // With the decoder: 16,000 float samples a second of the 46 s clip.
    const auto y = cheerdetect::_decode_mono(clip, 16000);
    EXPECT_NEAR(static_cast<double>(y.size()) / 16000.0, 46.0, 0.1);
}
