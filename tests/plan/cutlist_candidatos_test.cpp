// The speech candidates file on generated media: two cameras whose files share a name, Spanish speech, a truncated
// clip; thumbnails and excerpts made once through a counting ffmpeg, partials swept, the enrichment's guard.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist.h"

namespace cl = vion::cutlist;
namespace fs = std::filesystem;
namespace fixtures = vion::fixtures;
namespace herramientas = vion::herramientas;
namespace plataforma = vion::plataforma;
using herramientas::Valor;

namespace {

// 20 s of testsrc2 with Spanish speech at the start (the recogniser here is English only: transcripts are written
// by the test).
std::string video_con_habla() {
    const std::string wav = fixtures::hacer(
        "candidatos_habla_es.wav",
        {"espeak-ng", "-v", "es", "-w", "{salida}", "Buenas noches a todos, gracias por venir a esta fiesta."});
    return fixtures::hacer("candidatos_habla_es.mp4",
                           {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-i",
                            wav, "-filter_complex", "[1:a]apad[a]", "-map", "0:v", "-map", "[a]", "-t", "20",
                            "-c:v", "libx264", "-threads", "1", "-bitexact", "-pix_fmt", "yuv420p", "-c:a", "aac",
                            "{salida}"});
}

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string sondear(const std::string& entradas, const std::string& archivo) {
    const auto r = plataforma::ejecutar(
        {"ffprobe", "-v", "error", "-show_entries", entradas, "-of", "csv=p=0", archivo}, 30.0);
    return herramientas::minusculas(r.salida);
}

Valor clip(const std::string& vf, double a, double b, bool habla = true, std::optional<int> rot = std::nullopt) {
    Valor c = Valor::mapa({{"video_file", vf}, {"is_speech", habla}, {"in_point", a}, {"out_point", b},
                           {"estimated_duration", b - a}});
    if (rot) c.poner("video_rotation", *rot);
    return c;
}

Valor transcripcion(double a, double b, const std::string& texto) {
    return Valor::mapa({{"language", "es"},
                        {"segments", Valor::lista({Valor::mapa({{"start", a}, {"end", b}, {"text", texto}})})}});
}

// A pid that no process holds: a child that has ended and been reaped.
pid_t pid_muerto() {
    const pid_t p = fork();
    if (p == 0) _exit(0);
    waitpid(p, nullptr, 0);
    return p;
}

}  // namespace

TEST(Candidatos, FileThumbnailsExcerptsAndReuse) {
    const fs::path d = fixtures::carpeta_temporal("cutlist_candidatos.archivo");
    const std::string fuente = video_con_habla();
    const std::string a = (d / "camA" / "C0001.MP4").string(), b = (d / "camB" / "C0001.MP4").string();
    const std::string corto = (d / "camC" / "C0002.MP4").string();
    for (const auto& v : {a, b, corto}) fs::create_directories(fs::path(v).parent_path());
    fs::copy_file(fuente, a);
    fs::copy_file(fuente, b);
    {
        const std::string bytes = leer(fuente);
        std::ofstream(corto, std::ios::binary) << bytes.substr(0, 2000);
    }

    // A counting ffmpeg in front of the real one.
    const fs::path bin = d / "bin", registro = d / "llamadas.txt";
    fs::create_directories(bin);
    // The footage reaches ffmpeg as the open file (/proc/PID/fd/N): logged as the file it is.
    herramientas::escribir_texto(bin / "ffmpeg", "#!/bin/sh\nl=\nfor a; do case \"$a\" in file:/proc/*) a=\"file:$(readlink -f "
                                                 "\"${a#file:}\")\";; esac; l=\"$l $a\"; done\necho \"${l# }\" >> " +
                                                     vion::fixtures::sh(registro.string()) + "\nexec " +
                                                     vion::fixtures::sh(plataforma::buscar_en_path("ffmpeg")->string()) +
                                                     " \"$@\"\n");
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    setenv("VION_FFMPEG_DIR", bin.c_str(), 1);

    // camA: voice 1-5 s (listening point 3 s, under 6 s); camB: 8-16 s; camC: truncated, as much voice as camA.
    const Valor trs = Valor::mapa({{a, transcripcion(1, 5, "Buenas noches á todos los presentes")},
                                   {b, transcripcion(8, 16, "gracias por venir")},
                                   {corto, transcripcion(0, 4, "nada")}});
    const Valor selected = Valor::lista({clip(a, 5, 9, true, 90), clip(a, 0, 4), clip(b, 2, 18, false), clip(b, 3, 15),
                                         clip(corto, 0, 4)});
    const Valor fa = Valor::mapa({{a, Valor::mapa({{"recording_start_time", 1700000000.5}})}});
    ::testing::internal::CaptureStderr();
    const Valor r = cl::_write_speech_candidates(selected, trs, d, fa);
    ::testing::internal::GetCapturedStderr();

    const std::string texto = leer(d / "speech_candidates.json");
    EXPECT_NE(texto.find("á todos"), std::string::npos);
    EXPECT_EQ(herramientas::json_leer(texto), r);
    const Valor& cs = r["candidates"];
    ASSERT_EQ(cs.tamano(), 3u);
    EXPECT_EQ(cs[0]["video_file"], Valor(b));
    EXPECT_EQ(cs[1]["video_file"], Valor(a));
    EXPECT_EQ(cs[2]["video_file"], Valor(corto));
    EXPECT_EQ(cs[1].claves(), (std::vector<std::string>{
                                  "video_file", "file_name", "speech_duration", "voice_seconds", "strong", "hebreo",
                                  "clip_count", "transcript_excerpt", "thumbnail", "audio", "video_rotation", "grupo",
                                  "mic", "audio_propio", "evidencia", "potente", "usado", "inicio_abs"}));
    EXPECT_EQ(herramientas::json_texto(cs[1]),
              herramientas::json_texto(Valor::mapa(
                  {{"video_file", a}, {"file_name", "C0001.MP4"}, {"speech_duration", 4.0}, {"voice_seconds", 4.0},
                   {"strong", false}, {"hebreo", false}, {"clip_count", 2},
                   {"transcript_excerpt", "Buenas noches á todos los presentes"}, {"thumbnail", cs[1]["thumbnail"]},
                   {"audio", cs[1]["audio"]}, {"video_rotation", 90}, {"grupo", a}, {"mic", "gris"},
                   {"audio_propio", "gris"}, {"evidencia", Valor::lista()}, {"potente", nullptr},
                   {"usado", Valor::lista({0.0, 9.0})}, {"inicio_abs", 1700000000.5}})));
    EXPECT_EQ(cs[0]["clip_count"], Valor(1));
    EXPECT_TRUE(cs[0]["inicio_abs"].es_nulo());

    // Two thumbnails and two excerpts, one per camera although the files share a name.
    ASSERT_TRUE(cs[0]["thumbnail"].es_texto() && cs[1]["thumbnail"].es_texto());
    ASSERT_TRUE(cs[0]["audio"].es_texto() && cs[1]["audio"].es_texto());
    EXPECT_NE(cs[0]["thumbnail"], cs[1]["thumbnail"]);
    EXPECT_NE(cs[0]["audio"], cs[1]["audio"]);
    for (int i : {0, 1}) {
        const std::string th = cs[i]["thumbnail"].como_texto(), au = cs[i]["audio"].como_texto();
        EXPECT_EQ(fs::path(th).parent_path(), d / "speech_thumbs");
        EXPECT_EQ(fs::path(th).filename().string().rfind("C0001-", 0), 0u) << th;
        EXPECT_EQ(sondear("stream=width", th), "480\n");
        EXPECT_EQ(sondear("stream=channels,sample_rate", au), "16000,1\n");
        EXPECT_NEAR(std::stod(sondear("format=duration", au)), 12.0, 0.05);
    }
    EXPECT_NE(leer(cs[0]["thumbnail"].como_texto()), leer(cs[1]["thumbnail"].como_texto()));
    // The truncated clip: no picture, no sound, and the write went on.
    EXPECT_TRUE(cs[2]["thumbnail"].es_nulo());
    EXPECT_TRUE(cs[2]["audio"].es_nulo());

    // The early excerpt starts at 0.00; camB's picture is at the middle of its voice.
    const std::string llamadas = leer(registro);
    EXPECT_NE(llamadas.find("-ss 0.00 -i file:" + a + " -t 12.0 -vn -ac 1 -ar 16000"), std::string::npos) << llamadas;
    EXPECT_NE(llamadas.find("-ss 12.00 -i file:" + b + " -frames:v 1 -vf scale=480:-2 -q:v 4"), std::string::npos);
    // No partial is left behind.
    for (const auto& carpeta : {d / "speech_thumbs", d / "speech_audio"})
        for (const auto& e : fs::directory_iterator(carpeta))
            EXPECT_EQ(e.path().string().find(".parcial"), std::string::npos) << e.path();

    // The speech proxies read the file.
    const auto prox = plataforma::ejecutar({std::string(VION_BUILD_DIR) + "/voicestand", d.string()}, 300.0);
    EXPECT_EQ(prox.codigo, 0) << prox.salida;
    int proxies = 0;
    for (const auto& e : fs::directory_iterator(d / "voicestand"))
        if (e.path().extension() == ".mp4") ++proxies;
    EXPECT_EQ(proxies, 2);

    // A second write reuses both copies; a dead writer's partial is swept, a live one's stays; an enrichment that
    // raises leaves the writer's keys and the error line.
    const auto t0 = fs::last_write_time(cs[0]["thumbnail"].como_texto());
    const auto t1 = fs::last_write_time(cs[1]["audio"].como_texto());
    fs::remove(registro);
    plataforma::Proceso vivo = plataforma::iniciar({"sleep", "60"});
    const fs::path parcial_muerto =
        d / "speech_thumbs" / ("C0001-x." + std::to_string(pid_muerto()) + "-0.parcial.jpg");
    const fs::path parcial_vivo = d / "speech_audio" / ("C0001-x." + std::to_string(vivo.pid()) + "-0.parcial.wav");
    herramientas::escribir_texto(parcial_muerto, "x");
    herramientas::escribir_texto(parcial_vivo, "x");
    ::testing::internal::CaptureStderr();
    const Valor r2 = cl::_write_speech_candidates(Valor::lista({clip(a, 0, 4), clip(b, 3, 15)}), trs, d,
                                                  Valor::lista({1}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    vivo.matar();
    unsetenv("VION_FFMPEG_DIR");

    EXPECT_FALSE(fs::exists(registro)) << leer(registro);
    EXPECT_EQ(fs::last_write_time(cs[0]["thumbnail"].como_texto()), t0);
    EXPECT_EQ(fs::last_write_time(cs[1]["audio"].como_texto()), t1);
    EXPECT_FALSE(fs::exists(parcial_muerto));
    EXPECT_TRUE(fs::exists(parcial_vivo));
    EXPECT_NE(err.find("ERROR cutlist: no se pudieron enriquecer los discursos: invalid_argument: "), std::string::npos)
        << err;
    ASSERT_EQ(r2["candidates"].tamano(), 2u);
    for (const Valor& c : r2["candidates"].elementos()) EXPECT_EQ(c.tamano(), 11u);
    EXPECT_EQ(r2["candidates"][1]["thumbnail"], cs[1]["thumbnail"]);
}

// A speech's length is its own span, from its first word to its last, whatever pieces of it the clips hold: a toast
// of 84.5 s (75.3 s of voice, pauses under 8 s) whose speech clips hold 47.1 s; a speech after a word of chatter
// 18 s before it; a speech clip with no spoken word keeps the length of its clips.
TEST(Candidatos, SpeechDurationIsTheSpeechsOwnSpan) {
    const fs::path d = fixtures::carpeta_temporal("cutlist_candidatos.largo");
    const std::string brindis = (d / "A" / "C0001.MP4").string(), charla = (d / "B" / "C0001.MP4").string(),
                      mudo = (d / "C" / "C0001.MP4").string();
    for (const auto& v : {brindis, charla, mudo}) {
        fs::create_directories(fs::path(v).parent_path());
        fs::copy_file(video_con_habla(), v);
    }
    auto segmentos = [](std::initializer_list<std::tuple<double, double, const char*>> ss) {
        Valor l = Valor::lista();
        for (const auto& [a, b, t] : ss) l.agregar(Valor::mapa({{"start", a}, {"end", b}, {"text", t}}));
        return Valor::mapa({{"language", "en"}, {"segments", l}});
    };
    const Valor trs = Valor::mapa(
        {{brindis, segmentos({{1.0, 20.0, "Good evening everyone"}, {24.0, 50.0, "thank you all for coming"},
                              {55.2, 85.5, "to the bride and the groom"}})},
         {charla, segmentos({{0.0, 1.5, "hi"}, {19.5, 40.0, "ladies and gentlemen, a few words"}})},
         {mudo, Valor::mapa({{"segments", Valor::lista()}})}});
    const Valor selected = Valor::lista({clip(brindis, 10, 40), clip(brindis, 60, 77.1), clip(charla, 25, 30),
                                         clip(mudo, 0, 6)});
    ::testing::internal::CaptureStderr();
    const Valor r = cl::_write_speech_candidates(selected, trs, d, Valor::mapa());
    ::testing::internal::GetCapturedStderr();
    std::map<std::string, std::pair<double, double>> por_archivo;  // video -> (speech_duration, voice_seconds)
    for (const Valor& c : r["candidates"].elementos())
        por_archivo[c["video_file"].como_texto()] = {c["speech_duration"].como_real(), c["voice_seconds"].como_real()};
    EXPECT_EQ(por_archivo[brindis], std::make_pair(84.5, 75.3));
    EXPECT_EQ(por_archivo[charla].first, 20.5);
    EXPECT_EQ(por_archivo[mudo].first, 6.0);
}

TEST(Candidatos, AFileNamedLikeAnOptionIsReadAsItself) {
    const fs::path d = fixtures::carpeta_temporal("cutlist_candidatos.opcion");
    fs::copy_file(video_con_habla(), d / "-x.mp4");
    const fs::path antes = fs::current_path();
    fs::current_path(d);
    const auto th = cl::_extract_thumb("-x.mp4", 1.0, "miniaturas");
    const auto au = cl::_extract_audio("-x.mp4", -3.0, "audio", 2.0);
    fs::current_path(antes);
    ASSERT_TRUE(th && au);
    EXPECT_TRUE(fs::exists(d / *th));
    EXPECT_NEAR(std::stod(sondear("format=duration", (d / *au).string())), 2.0, 0.05);
}

// Hard links to a file outside the folder planted at every name this process's earlier writers would have used for
// a thumbnail's and an excerpt's partial copy (<copy>.<pid>-<n>.parcial.<ext>, <n> a counter): each copy is made new
// under a name no one can plant ahead, so the outside file keeps its bytes and the copies are whole.
TEST(Candidatos, UnNombrePlantadoNoRecibeLaCopia) {
    const fs::path d = fixtures::carpeta_temporal("cutlist_candidatos.plantado");
    const std::string video = (d / "C0001.mp4").string();
    fs::copy_file(video_con_habla(), video);
    const fs::path suyo = d / "suyo";
    herramientas::escribir_texto(suyo, "del usuario\n");
    const std::string copia = "C0001-" + herramientas::hash_corto(fs::path(video).lexically_normal().string());
    const std::string pid = std::to_string(::getpid());
    for (const char* carpeta : {"thumbs", "audio"}) fs::create_directories(d / carpeta);
    for (int n = 0; n < 256; ++n) {
        fs::create_hard_link(suyo, d / "thumbs" / (copia + "." + pid + "-" + std::to_string(n) + ".parcial.jpg"));
        fs::create_hard_link(suyo, d / "audio" / (copia + "." + pid + "-" + std::to_string(n) + ".parcial.wav"));
    }
    const auto th = cl::_extract_thumb(video, 1.0, d / "thumbs");
    const auto au = cl::_extract_audio(video, 0.0, d / "audio", 2.0);
    ASSERT_TRUE(th && au);
    EXPECT_EQ(leer(suyo), "del usuario\n");
    EXPECT_EQ(sondear("stream=codec_name", *th), "mjpeg\n");
    EXPECT_NEAR(std::stod(sondear("format=duration", *au)), 2.0, 0.05);
}
