// Linked audio: the links added to the microphone records, the whole-file search of a clip in the linked file, the
// alignment curves, and two writers of the links file at once.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "audio/confirmar_medios.h"
#include "audio/enlaces.h"
#include "audio/soundbench.h"
#include "core/plataforma.h"

using namespace vion;
using herramientas::Valor;
namespace fs = std::filesystem;
namespace cm = confirmar_medios;

namespace {

void escribir(const fs::path& ruta, const Valor& v) { herramientas::escribir_json(ruta, v); }

// 900 s of pink noise at 16 kHz holding the microphone's speech from second 700.
const std::string& grabacion() {
    static const std::string r = sync_medios::ffmpeg(
        "enl_grabacion.wav", {"-i", cm::microfono()},
        "anoisesrc=seed=3:color=pink:amplitude=0.01:r=16000:d=900[n];[0:a]adelay=delays=700000:all=1[v];"
        "[n][v]amix=inputs=2:duration=first:normalize=0[s]");
    return r;
}

}  // namespace

TEST(Enlaces, ConEnlaces) {
    const fs::path d = fixtures::carpeta_temporal("Enlaces.ConEnlaces");
    const std::string diez = fixtures::ruta("rafaga_a.wav");
    Valor fichas = Valor::mapa(
        {{"/m/copia.wav", Valor::mapa({{"clase", "voz"},
                                       {"audio_corregido", "/s/copia.wav"},
                                       {"factor_copia", 1.0001},
                                       {"sincronia", Valor::mapa({{"estado", "fino"},
                                                                  {"por_clip", Valor::mapa({{"/v/otro", Valor::mapa({{"pos_s", 1.0}, {"ok", true}})}})}})}})},
         {"/m/sin.wav", Valor::mapa({{"duracion_s", 0.0},
                                     {"sincronia", Valor::mapa({{"estado", "sin_medir"},
                                                                {"por_clip", Valor::mapa({{"/v/medido", Valor::mapa({{"ok", true}})}})}})}})},
         {"/m/nada.wav", Valor::mapa({{"clase", "voz"}})}});
    const Valor original = fichas.profunda();
    EXPECT_TRUE(enlaces::con_enlaces(fichas, d).mismo(fichas));  // no links: the very map

    escribir(d / "audios_enlazados.json",
             Valor::mapa({{"version", 1},
                          {"enlaces", Valor::lista({Valor::mapa({{"clip", "/v/a"}, {"audio", "/m/copia.wav"}, {"pos_s", 12.5}, {"modo", "a mano"}}),
                                                    Valor::mapa({{"clip", "/v/b"}, {"audio", "/m/sin.wav"}, {"pos_s", -0.7}, {"dur_s", 50.0}}),
                                                    Valor::mapa({{"clip", "/v/c"}, {"audio", "/m/sin.wav"}, {"pos_s", 1.234568}}),
                                                    Valor::mapa({{"clip", "/v/d"}, {"audio", diez}, {"pos_s", 3.0}}),
                                                    Valor::mapa({{"clip", "/v/e"}, {"audio", "/m/x.wav"}, {"pos_s", true}})})}}));
    const Valor r = enlaces::con_enlaces(fichas, d);
    EXPECT_EQ(fichas, original);
    EXPECT_TRUE(r["/m/nada.wav"].mismo(fichas["/m/nada.wav"]));
    // A file with its stage copy: only the clip's entry is new.
    const Valor c = r["/m/copia.wav"];
    EXPECT_EQ(c["audio_corregido"], Valor("/s/copia.wav"));
    EXPECT_EQ(c["factor_copia"], Valor(1.0001));
    EXPECT_EQ(c["sincronia"]["estado"], Valor("fino"));
    EXPECT_EQ(c["sincronia"]["por_clip"].claves(), (std::vector<std::string>{"/v/otro", "/v/a"}));
    EXPECT_EQ(c["sincronia"]["por_clip"]["/v/a"],
              Valor::mapa({{"pos_s", 12.5}, {"ok", true}, {"motivo", ""}, {"por", "usuario"}, {"modo", "a mano"}}));
    // A file without a copy plays as it is; its measured entries give way to the links (both of them).
    const Valor s = r["/m/sin.wav"];
    EXPECT_EQ(s["enlazado_sin_copia"], Valor(true));
    EXPECT_EQ(s["audio_corregido"], Valor("/m/sin.wav"));
    EXPECT_EQ(s["factor_copia"], Valor(1.0));
    EXPECT_EQ(s["duracion_s"], Valor(50.0));
    EXPECT_EQ(s["sincronia"]["estado"], Valor("enlazado"));
    EXPECT_EQ(s["sincronia"]["por_clip"].claves(), (std::vector<std::string>{"/v/b", "/v/c"}));
    EXPECT_EQ(s["sincronia"]["por_clip"]["/v/c"]["modo"], Valor("auto"));
    // A file the results do not know: its length from ffprobe.
    const Valor n = r[diez];
    EXPECT_EQ(n.claves(), (std::vector<std::string>{"enlazado_sin_copia", "audio_corregido", "factor_copia", "duracion_s",
                                                    "sincronia"}));
    EXPECT_NEAR(n["duracion_s"].como_real(), 10.0, 0.01);
    EXPECT_FALSE(r.contiene("/m/x.wav"));
}

TEST(Enlaces, Ondas) {
    const int fs = 8000;
    const auto curva = [&](std::vector<float> a) { return enlaces::_envolvente(a, fs); };
    std::vector<float> cuadrada(800);
    for (std::size_t i = 0; i < cuadrada.size(); ++i) cuadrada[i] = (i / 20) % 2 ? 1.0f : -1.0f;
    EXPECT_EQ(curva(std::vector<float>(80, 0.0f)), Valor::lista({0}));
    EXPECT_EQ(curva(std::vector<float>(80, static_cast<float>(std::pow(10.0, -30.0 / 20)))), Valor::lista({50}));
    EXPECT_EQ(curva(std::vector<float>(160, 0.5f)), Valor::lista({90, 90}));
    EXPECT_EQ(curva(cuadrada).elementos().front(), Valor(100));
    EXPECT_EQ(curva(std::vector<float>(79, 0.5f)), Valor::lista());

    const std::string clip = fixtures::ruta("rafaga_b.wav"), audio = fixtures::ruta("rafaga_a.wav");  // 10 s each
    Valor o = enlaces::ondas(clip, audio, 2.0);
    EXPECT_EQ(o.claves(), (std::vector<std::string>{"sr", "desde_s", "cam", "audio"}));
    EXPECT_EQ(o["desde_s"], Valor(0.0));
    EXPECT_EQ(o["cam"].tamano(), 1000u);
    EXPECT_EQ(o["audio"].tamano(), 1000u);  // 42 s asked of a 10 s file
    o = enlaces::ondas("/no/esta.wav", audio, 35.0);
    EXPECT_EQ(o["cam"], Valor::lista());
    EXPECT_EQ(o["desde_s"], Valor(5.0));
    EXPECT_EQ(o["audio"].tamano(), 500u);
    EXPECT_EQ(enlaces::ondas(clip, audio, -50.0)["audio"], Valor::lista());
}

TEST(Enlaces, Buscar) {
    const std::string g = grabacion();
    // A 30 s clip at 713.25 s, in the second block only.
    const std::string treinta = cm::camara(13.25, 30.0);
    const Valor r = enlaces::buscar(treinta, g, 0.04);
    ASSERT_EQ(r.obtener("ok"), Valor(true)) << herramientas::json_texto(r);
    EXPECT_NEAR(r["pos_s"].como_real(), 713.25, 0.002);
    // A 9 s clip: the short rule alone.
    const Valor nueve = enlaces::buscar(cm::camara(50.0, 9.0), g, 0.04);
    ASSERT_EQ(nueve.obtener("ok"), Valor(true)) << herramientas::json_texto(nueve);
    EXPECT_NEAR(nueve["pos_s"].como_real(), 750.0, 0.002);
    // A silent clip; a clip that is not there.
    const std::string mudo = fixtures::hacer("enl_mudo.wav", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                              "anullsrc=r=16000:cl=mono", "-t", "12", "{salida}"});
    EXPECT_EQ(enlaces::buscar(mudo, g, 0.04), Valor::mapa({{"ok", false}, {"motivo", "sin_audio"}, {"sugerida", Valor()}}));
    const std::string otra = sync_medios::voz("enl_otra.wav", sync_medios::frases(6, 99), "es-419", 170, 20);
    const Valor no = enlaces::buscar(otra, g, 0.04);
    EXPECT_EQ(no.obtener("ok"), Valor(false));
    EXPECT_EQ(no.obtener("motivo"), Valor("no_esta"));

    // A clip that starts 5 s before the file.
    const std::string tarde = fixtures::hacer("enl_tarde.wav", {"sox", "-R", "-D", cm::microfono(), "{salida}", "trim", "5"});
    const Valor antes = enlaces::buscar(cm::camara(0.0, 20.0), tarde, 0.04);
    ASSERT_EQ(antes.obtener("ok"), Valor(true)) << herramientas::json_texto(antes);
    EXPECT_NEAR(antes["pos_s"].como_real(), -5.0, 0.002);

    // Single peaks wherever they fall: the reverberant camera's 40 s at its place; silence has no sharp window.
    const auto mic = cm::leer(cm::microfono());
    const auto cam40 = cm::leer(cm::camara(20.0, 40.0));
    EXPECT_TRUE(enlaces::_unicos(cam40, mic, 20.0));
    EXPECT_FALSE(enlaces::_unicos(std::vector<float>(cam40.size(), 0.0f), mic, 20.0));
}

// A 200 s clip is searched by its middle 120 s; the answer is still where its second 0 falls.
TEST(Enlaces, BuscarClipLargo) {
    const std::string g = grabacion();
    const Valor largo = enlaces::buscar(cm::camara(650.0, 200.0, g, "_enl"), g, 0.04);
    ASSERT_EQ(largo.obtener("ok"), Valor(true)) << herramientas::json_texto(largo);
    EXPECT_NEAR(largo["pos_s"].como_real(), 650.0, 0.002);
}

// A clip whose sound the file holds three times, once in each of its blocks: no single place, only the suggestion.
TEST(Enlaces, BuscarVariosLugares) {
    const std::string trozo = fixtures::hacer("enl_trozo.wav", {"sox", "-R", "-D", cm::microfono(), "{salida}", "trim", "10", "40"});
    const std::string tres = sync_medios::ffmpeg(
        "enl_tres.flac", {"-i", trozo},
        "anoisesrc=seed=5:color=pink:amplitude=0.01:r=16000:d=1500[n];[0:a]asplit=3[a][b][c];"
        "[a]adelay=delays=100000:all=1[x];[b]adelay=delays=750000:all=1[y];[c]adelay=delays=1400000:all=1[z];"
        "[n][x][y][z]amix=inputs=4:duration=first:normalize=0[s]",
        {"-ar", "16000", "-ac", "1", "-c:a", "flac"});
    const Valor r = enlaces::buscar(cm::camara(13.25, 30.0), tres, 0.04);
    EXPECT_EQ(r.obtener("ok"), Valor(false)) << herramientas::json_texto(r);
    EXPECT_EQ(r.obtener("motivo"), Valor("varios_lugares")) << herramientas::json_texto(r);
    EXPECT_TRUE(r.contiene("sugerida"));
}

// Two processes each storing 50 links for their own clips at once: all 100 remain.
TEST(Enlaces, DosEscritores) {
    const fs::path d = fixtures::carpeta_temporal("Enlaces.DosEscritores");
    std::vector<pid_t> hijos;
    for (int p = 0; p < 2; ++p) {
        const pid_t h = ::fork();
        if (h == 0) {
            int codigo = 0;
            try {
                for (int i = 0; i < 50; ++i)
                    enlaces::poner(d, Valor::lista({Valor::mapa({{"clip", "/v/" + std::to_string(p) + "_" + std::to_string(i)},
                                                                 {"audio", "/m/a.wav"},
                                                                 {"pos_s", 1.0}})}));
            } catch (...) {
                codigo = 1;
            }
            ::_exit(codigo);
        }
        hijos.push_back(h);
    }
    for (pid_t h : hijos) {
        int st = 0;
        ::waitpid(h, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    EXPECT_EQ(enlaces::leer(d).tamano(), 100u);
}

// A recording the analysis left without a copy, 80 ppm fast, linked by hand to a clip 20 s into it: its line is
// measured with the drift, the record holds the clip's true start and the recording gets its copy at the camera's
// clock; the link reads through it as measured, and is not measured again.
TEST(Enlaces, MedirEnlazados) {
    const fs::path d = fixtures::carpeta_temporal("enlaces.medir");
    const std::string audio = (d / "ZOOM0001.WAV").string();
    vion::plataforma::ejecutar({"sox", "-R", "-D", cm::microfono(), audio, "speed", "1.00008"}, 60.0);
    const std::string clip = cm::camara(20.0, 90.0);
    const double verdad = 20.0 / 1.00008;
    soundbench::guardar_soundbench(
        d, Valor::mapa({{audio, Valor::mapa({{"clase", "voz"}, {"duracion_s", 160.0 / 1.00008},
                                             {"sincronia", Valor::mapa({{"estado", "sin_medir"}})}})}}));
    enlaces::poner(d, Valor::lista({Valor::mapa({{"clip", clip}, {"audio", audio}, {"pos_s", 20.001}})}));

    EXPECT_EQ(enlaces::medir_enlazados(d), 1);
    const Valor f = soundbench::leer_soundbench(d)[audio];
    const Valor e = f["sincronia"]["por_clip"][clip];
    ASSERT_EQ(e["ok"], Valor(true)) << herramientas::json_texto(f);
    // Within a millisecond of the truth at the clip's first second and at its last (the camera is reverberant).
    EXPECT_NEAR(e["pos_s"].como_real(), verdad, 0.001);
    EXPECT_NEAR(e["pos_s"].como_real() + 90.0 * (1.0 + e["deriva_ppm"].como_real() * 1e-6), 110.0 / 1.00008, 0.001);
    EXPECT_EQ(e["por"], Valor("usuario"));
    EXPECT_NE(f["audio_corregido"].texto_o(audio), audio);
    EXPECT_TRUE(fs::exists(f["audio_corregido"].texto_o("")));
    EXPECT_NEAR(f["factor_copia"].numero_o(1.0), 1.0 + e["deriva_ppm"].como_real() * 1e-6, 1e-9);
    EXPECT_EQ(enlaces::con_enlaces(soundbench::leer_soundbench(d), d)[audio]["sincronia"]["por_clip"][clip], e);
    EXPECT_EQ(enlaces::medir_enlazados(d), 0);
}
