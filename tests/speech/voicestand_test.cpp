// Viewer proxies of speech candidates: names, encoding, partial files, the candidate loop and the command line.
#include "speech/voicestand.h"

#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/plataforma.h"
#include "fixtures/fixtures.h"

using namespace vion;
namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

// A camera-style .mov whose audio is big-endian PCM.
std::string mov_pcm() {
    // The source must differ from its proxy in what the test measures: 480 lines against 360, PCM
    // audio against AAC. A plain copy of the file would then fail the checks.
    return fixtures::hacer("voicestand_pcm_s16be.mov",
                           {"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                            "testsrc2=size=640x480:rate=25:duration=1", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=1:sample_rate=48000", "-c:v", "libx264", "-threads", "1",
                            "-c:a", "pcm_s16be", "-shortest", "{salida}"});
}

// Gives the bare value of one stream field. ffprobe ends its line with a newline and sometimes a
// comma, which are cut so that callers can compare with "360" or "aac".
std::string probar(const fs::path& p, const char* flujo, const char* campo) {
    auto r = plataforma::ejecutar({"ffprobe", "-v", "error", "-select_streams", flujo, "-show_entries",
                                   std::string("stream=") + campo, "-of", "csv=p=0", p.string()},
                                  60.0);
    std::string s = r.salida;
    while (!s.empty() && (s.back() == '\n' || s.back() == ',')) s.pop_back();
    return s;
}

// A process number that has just been freed. The child leaves with _exit so that it does not flush
// the parent's buffers or run its exit handlers, and waitpid reaps it: a zombie would still hold
// the number.
pid_t pid_terminado() {
    pid_t p = fork();
    if (p == 0) _exit(0);
    waitpid(p, nullptr, 0);
    return p;
}

std::vector<std::string> parciales(const fs::path& d) {
    std::vector<std::string> v;
    // Iterating over a folder that does not exist would throw; here it means no partial files.
    if (!fs::exists(d)) return v;
    for (const auto& e : fs::directory_iterator(d))
        if (e.path().filename().string().find(".parcial") != std::string::npos) v.push_back(e.path().filename());
    return v;
}

}  // namespace

TEST(Voicestand, NombresDeProxy) {
    const auto a = voicestand::ruta_proxy("/datos", "/cam1/C0001.MP4");
    const auto b = voicestand::ruta_proxy("/datos", "/cam2/C0001.MOV");
    // Two cameras can both write a C0001, so the name depends on more than the stem, yet the same
    // source has to give the same path again, as checked below.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), fs::path("/datos/voicestand"));
    EXPECT_EQ(a.filename().string().rfind("C0001-", 0), 0u);
    EXPECT_EQ(a.extension(), ".mp4");
    EXPECT_EQ(voicestand::ruta_proxy("/datos", "/cam1/C0001.MP4"), a);
    // Only the last extension is dropped; the other dots stay in the stem.
    EXPECT_EQ(voicestand::ruta_proxy("/d", "/x/a.b.c.mov").filename().string().rfind("a.b.c-", 0), 0u);
    EXPECT_EQ(voicestand::CODIFICADOR(), (std::vector<std::string>{"-c:v", "h264", "-preset", "veryfast", "-crf", "30"}));
}

TEST(Voicestand, ProxyConAudioAacYBarridoDeParciales) {
    const fs::path datos = fixtures::carpeta_temporal("voicestand.generar");
    const fs::path fuente = mov_pcm();
    const fs::path proxy = voicestand::ruta_proxy(datos, fuente);
    // The folder has to exist before the two partial files are written, since ofstream does not
    // create it.
    fs::create_directories(proxy.parent_path());
    // A partial file carries the number of the process writing it. This one's writer has ended, so
    // generar sweeps it away; the next one belongs to this running test and has to survive.
    const fs::path muerto = proxy.parent_path() / ("x." + std::to_string(pid_terminado()) + "-1.parcial.mp4");
    const fs::path vivo = proxy.parent_path() / ("y." + std::to_string(getpid()) + "-9.parcial.mp4");
    std::ofstream(muerto) << "a";
    std::ofstream(vivo) << "b";

    ASSERT_TRUE(voicestand::generar(fuente, proxy));
    EXPECT_TRUE(fs::exists(proxy));
    EXPECT_EQ(probar(proxy, "v:0", "height"), "360");
    EXPECT_EQ(probar(proxy, "a:0", "codec_name"), "aac");
    EXPECT_FALSE(fs::exists(muerto));
    EXPECT_TRUE(fs::exists(vivo));
    // The test removes its own live partial file first, so that whatever the next check finds was
    // left by generar.
    fs::remove(vivo);
    EXPECT_TRUE(parciales(proxy.parent_path()).empty());
}

TEST(Voicestand, FuenteIlegibleNoDejaNada) {
    const fs::path datos = fixtures::carpeta_temporal("voicestand.ilegible");
    const fs::path malo = datos / "malo.mp4";
    std::ofstream(malo) << "no es un video";
    const fs::path proxy = voicestand::ruta_proxy(datos, malo);
    // A failed conversion returns false and leaves neither a proxy nor a partial file behind.
    EXPECT_FALSE(voicestand::generar(malo, proxy));
    EXPECT_FALSE(fs::exists(proxy));
    EXPECT_TRUE(parciales(proxy.parent_path()).empty());
}

TEST(Voicestand, CandidatosEnOrdenYProxyViejo) {
    const fs::path datos = fixtures::carpeta_temporal("voicestand.todas");
    const std::string fuente = mov_pcm();
    const fs::path malo = datos / "malo.mp4";
    std::ofstream(malo) << "x";
    // Five candidates, one new proxy: the first is converted, the two without a usable path are
    // passed over in silence, the unreadable one is reported without stopping the loop, and the
    // repeated one finds the proxy made by the first.
    const Valor lista = Valor::lista({Valor::mapa({{"video_file", fuente}}), Valor::mapa(),
                                      Valor::mapa({{"video_file", ""}}), Valor::mapa({{"video_file", malo.string()}}),
                                      Valor::mapa({{"video_file", fuente}})});
    testing::internal::CaptureStdout();
    EXPECT_EQ(voicestand::generar_todas(datos, lista), 1);
    const std::string fuente_stem = fs::path(fuente).stem().string();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  [Proxy] " + fuente_stem + ": listo\n  [Proxy] malo: no se pudo generar\n  [Proxy] " + fuente_stem +
                  ": ya estaba\n");
    // A proxy older than its source is made again.
    const fs::path proxy = voicestand::ruta_proxy(datos, fuente);
    // The time is set relative to the source, not to the clock, because the source may have been
    // written long before this run.
    fs::last_write_time(proxy, fs::last_write_time(fuente) - std::chrono::hours(1));
    EXPECT_FALSE(voicestand::proxy_al_dia(proxy, fuente));
    testing::internal::CaptureStdout();
    EXPECT_EQ(voicestand::generar_todas(datos, Valor::lista({Valor::mapa({{"video_file", fuente}})})), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  [Proxy] " + fuente_stem + ": listo\n");
}

TEST(Voicestand, LineaDeComandos) {
    const std::string prog = std::string(VION_BUILD_DIR) + "/voicestand";
    const fs::path d = fixtures::carpeta_temporal("voicestand.cli");
    auto r = plataforma::ejecutar({prog}, 30.0);
    // The status tells the cases apart: 2 for a missing argument, 1 for a folder without the
    // candidates file, 0 for a list with nothing to do.
    EXPECT_EQ(r.codigo, 2);
    EXPECT_EQ(r.salida, "uso: voicestand <carpeta de datos>\n");
    r = plataforma::ejecutar({prog, d.string()}, 30.0);
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.salida, "[Proxy] no hay speech_candidates.json en " + d.string() + "\n");
    std::ofstream(d / "speech_candidates.json") << "{\"candidates\": []}";
    r = plataforma::ejecutar({prog, d.string()}, 30.0);
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.salida, "  [Proxy] 0 candidato(s) a convertir\n  [Proxy] 0 copia(s) nuevas\n");
    std::ofstream(d / "speech_candidates.json") << "{roto";
    // For broken JSON only a failing status is required, not a given number or message.
    EXPECT_NE(plataforma::ejecutar({prog, d.string()}, 30.0).codigo, 0);
}
