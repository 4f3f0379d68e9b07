// The microphone stage on a generated event: six minutes of a recorder 50 ppm slow under three clips of a far camera,
// its backup twin and a 15 s file.
// One pass with its console lines and a reuse; the two phases with and without new voice clips; the copies-only road;
// what stops the stage before any save.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "layers/sync_medios.h"

using namespace vion;
using herramientas::Valor;
namespace sb = vion::soundbench;
namespace fs = std::filesystem;

namespace {

constexpr double T0 = 1714557600.0;  // source second 0 on the cameras' clock
// Source seconds of the camera clips (the far camera holds 150..750).
constexpr double CLIPS[3][2] = {{160, 220}, {240, 300}, {320, 380}};
constexpr int N = 3;

std::string clip(int i) {
    return sync_medios::trozo("etapa_clip" + std::to_string(i) + ".wav", sync_medios::grabadora().lejos,
                              sync_medios::C0_S, CLIPS[i][0], CLIPS[i][1]);
}

// A recognizer that answers one Spanish text for everything, with a toast at second 10, and counts its calls.
class Reconocedor : public sb::Transcribir {
public:
    int llamadas = 0;
    Valor transcribir(const sb::PedidoTranscripcion&) override {
        ++llamadas;
        return herramientas::json_leer(
            R"({"texto": "gracias a todos por venir esta noche", "idioma": "es", "confianza": 0.97,
                "segmentos": [[2.0, "gracias a todos"], [10.0, "un brindis por los novios"]], "claridad": []})");
    }
};

struct Proyecto {
    fs::path raiz, audio, datos;
    std::string grabadora, corto;
    std::vector<std::string> clips;
};

Proyecto proyecto(const std::string& etiqueta, bool con_gemela = false) {
    Proyecto p;
    p.raiz = fixtures::carpeta_temporal("SoundbenchEtapa." + etiqueta);
    p.audio = p.raiz / "Zoom";
    p.datos = p.raiz / "datos";
    fs::create_directories(p.audio);
    fs::create_directories(p.datos);
    p.grabadora = (p.audio / "ZOOM0001.WAV").string();
    p.corto = (p.audio / "corto.wav").string();
    fs::create_symlink(sync_medios::trozo("etapa_grabadora360.wav", sync_medios::grabadora().grabadora, 0, 0, 360),
                       p.grabadora);
    fs::create_symlink(fixtures::hacer("etapa_corto15.wav", {"sox", "-R", "-n", "-r", "16000", "-c", "1", "-b", "16",
                                                             "{salida}", "synth", "15", "pinknoise", "vol", "0.1"}),
                       p.corto);
    if (con_gemela)
        fs::create_symlink(fixtures::hacer("etapa_gemela360.wav", {"sox", "-R", fs::read_symlink(p.grabadora).string(),
                                                                   "{salida}", "vol", "0.25"}),
                           p.audio / "ZOOM0001_D.WAV");
    Valor footage = Valor::mapa();
    for (int i = 0; i < N; ++i) {
        p.clips.push_back(clip(i));
        footage.poner(p.clips.back(), Valor::mapa({{"type", "video"},
                                                   {"camera_id", "A"},
                                                   {"recording_start_time", T0 + CLIPS[i][0]},
                                                   {"metadata", Valor::mapa({{"duration_seconds", 60.0}})}}));
    }
    herramientas::escribir_json(p.datos / "footage_analysis.json", footage);
    return p;
}

Valor leer(const fs::path& f) { return herramientas::json_leer(plataforma::leer_texto(f)); }

std::size_t respaldos(const fs::path& d) {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(d / "respaldo", ec), fin; !ec && it != fin; it.increment(ec)) ++n;
    return n;
}

// The clips answered as the voice clips of the project while the object lives.
struct VozDe {
    explicit VozDe(sb::ClipsDeVoz v) {
        sb::fases().clips_de_voz = [v](const fs::path&) { return v; };
    }
    ~VozDe() { sb::fases().clips_de_voz = {}; }
};

// The lines of `salida` that contain each of `partes`, in that order.
void en_orden(const std::string& salida, std::initializer_list<const char*> partes) {
    std::size_t desde = 0;
    for (const char* p : partes) {
        const auto i = salida.find(p, desde);
        ASSERT_NE(i, std::string::npos) << "falta, o fuera de orden: " << p << "\n" << salida;
        desde = i + 1;
    }
}

}  // namespace

TEST(SoundbenchEtapa, UnaPasadaYReuso) {
    const Proyecto p = proyecto("una", true);
    fs::create_directories(p.datos / "soundbench" / "sub");
    std::ofstream(p.datos / "soundbench" / ".trazo.npz.tmp") << "x";
    std::ofstream(p.datos / "soundbench" / "sub" / ".y.tmp") << "x";
    auto r = std::make_shared<Reconocedor>();
    testing::internal::CaptureStdout();
    const auto [fichas, cierre] = sb::procesar(p.audio, p.datos, r, "prueba");
    const std::string salida = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(cierre);
    EXPECT_FALSE(fs::exists(p.datos / "soundbench" / ".trazo.npz.tmp"));
    EXPECT_TRUE(fs::exists(p.datos / "soundbench" / "sub" / ".y.tmp"));
    en_orden(salida, {"[audio] escuchando los archivos de audio…\n", "[audio] 3 archivos: 2 vacio, 1 voz\n",
                      "[audio] buscando en qué momento del día va cada uno…\n",
                      "[audio] midiendo la sincronía al cuadro…\n",
                      "[audio] buscando momentos clave para soundbites (9 frase(s) tuyas + energía)\n",
                      "[audio]   ZOOM0001.WAV: 1 momento(s)\n", "[audio] listo. "});

    const Valor doc = leer(p.datos / sb::ARCHIVO_RESULTADOS);
    EXPECT_EQ(doc["version"], Valor(sb::VERSION_RESULTADOS));
    EXPECT_EQ(doc["carpeta_audio"], Valor(p.audio.string()));
    EXPECT_FALSE(doc.contiene("parcial"));
    EXPECT_EQ(doc["archivos"], fichas);
    const Valor& g = fichas[p.grabadora];
    EXPECT_EQ(g["clase"], Valor("voz"));
    EXPECT_EQ(fichas[p.corto]["clase"], Valor("vacio"));
    EXPECT_FALSE(fichas[p.corto].contiene("soundbites"));
    // The backup twin (the same take 12 dB down) names its main file and gets no soundbites of its own.
    const Valor& gemela = fichas[(p.audio / "ZOOM0001_D.WAV").string()];
    EXPECT_EQ(gemela["duplicado_de"], Valor(p.grabadora)) << herramientas::json_texto(gemela);
    EXPECT_FALSE(gemela.contiene("soundbites"));
    EXPECT_EQ(herramientas::json_texto(g["soundbites"]),
              R"([{"inicio": 9.0, "fin": 13.0, "que": "por los novios + un brindis", "por": "frase"}])");
    // The recorder's second 0 is source second 30 (R0_S); the line closes on the camera clips.
    ASSERT_EQ(g["anclaje"]["estado"], Valor("anclado")) << herramientas::json_texto(g["anclaje"]);
    EXPECT_NEAR(g["anclaje"]["epoch"].como_real(), T0 + sync_medios::R0_S, 1.5);
    // One camera whose whole-take check stays short of a frame-accurate verdict: every clip is placed on its own.
    ASSERT_TRUE(g.contiene("sincronia"));
    const Valor& pc = g["sincronia"]["por_clip"];
    for (int i = 0; i < N; ++i) {
        ASSERT_TRUE(pc.contiene(p.clips[i])) << herramientas::json_texto(g["sincronia"]);
        EXPECT_EQ(pc[p.clips[i]]["ok"], Valor(true));
        EXPECT_NEAR(pc[p.clips[i]]["pos_s"].como_real(), sync_medios::en_grabadora(CLIPS[i][0] - sync_medios::C0_S),
                    0.01);
    }
    EXPECT_TRUE(fs::exists(p.datos / "soundbench" / "trazo_islas.npz"));
    // The memory files what the recognizer said under the model's name.
    EXPECT_NE(plataforma::leer_texto(p.datos / "soundbench" / sb::ARCHIVO_TRANSCRIPCIONES).find("prueba"),
              std::string::npos);

    // Nothing changed: the reuse line, no recognition, the file left as it was.
    const std::string antes = plataforma::leer_texto(p.datos / sb::ARCHIVO_RESULTADOS);
    const int llamadas = r->llamadas;
    testing::internal::CaptureStdout();
    const auto [otra, cierre2] = sb::procesar(p.audio, p.datos, r, "prueba", false, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[audio] el audio de esta carpeta ya estaba medido (3 archivos, " +
                  std::to_string(sb::para_reemplazar(fichas).size()) + " listo(s) para reemplazar). No lo mido de nuevo.\n");
    EXPECT_EQ(otra, fichas);
    EXPECT_EQ(r->llamadas, llamadas);
    EXPECT_EQ(plataforma::leer_texto(p.datos / sb::ARCHIVO_RESULTADOS), antes);
    ASSERT_TRUE(cierre2);
    cierre2(std::nullopt);  // the build-time completion: nothing new to measure
    EXPECT_THROW(cierre2(std::nullopt), std::logic_error);

    // A copy that did not fit last time: only the copies again, and a complete save. The background pass merges a
    // placement while the copy is written (a decoder that first saves that merge): the save keeps it.
    Valor d2 = leer(p.datos / sb::ARCHIVO_RESULTADOS);
    d2["archivos"][p.grabadora]["copia_fallo"] = "sin_espacio";
    herramientas::escribir_json(p.datos / sb::ARCHIVO_RESULTADOS, d2);
    Valor fusionado = d2.profunda();
    const std::string de_fondo = "/fondo/C0009.mp4";
    fusionado["archivos"][p.grabadora]["sincronia"]["por_clip"].poner(
        de_fondo, Valor::mapa({{"ok", true}, {"pos_s", 300.0}, {"de_fondo", true}, {"motivo", ""}}));
    const fs::path bin = p.raiz / "bin";
    fs::create_directories(bin);
    herramientas::escribir_json(bin / "fusionado.json", fusionado);
    {
        std::ofstream f(bin / "ffmpeg");
        const std::string hecho = fixtures::sh((bin / "hecho").string());
        f << "#!/bin/sh\nif [ ! -e " << hecho << " ]; then touch " << hecho << "; cp "
          << fixtures::sh((bin / "fusionado.json").string()) << " "
          << fixtures::sh((p.datos / sb::ARCHIVO_RESULTADOS).string()) << "; fi\nexec "
          << fixtures::sh(herramientas::ruta("ffmpeg")) << " \"$@\"\n";
    }
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    fs::create_symlink(herramientas::ruta("ffprobe"), bin / "ffprobe");
    const std::size_t n = respaldos(p.datos);
    testing::internal::CaptureStdout();
    {
        fixtures::Entorno e("VION_FFMPEG_DIR", bin.c_str());
        sb::procesar(p.audio, p.datos, r, "prueba");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(
                  "[audio] el audio ya estaba medido; vuelvo a preparar las copias que no entraron en el disco\n", 0),
              0u);
    ASSERT_TRUE(fs::exists(bin / "hecho"));
    EXPECT_EQ(respaldos(p.datos), n + 1);
    EXPECT_EQ(r->llamadas, llamadas);
    const Valor tras = leer(p.datos / sb::ARCHIVO_RESULTADOS)["archivos"][p.grabadora];
    EXPECT_FALSE(tras.contiene("copia_fallo"));
    EXPECT_TRUE(tras["audio_corregido"].es_texto());
    EXPECT_EQ(tras["sincronia"]["por_clip"][de_fondo]["ok"], Valor(true)) << herramientas::json_texto(tras);

    // Measured again without the memory: the recognizer is asked again.
    testing::internal::CaptureStdout();
    sb::procesar(p.audio, p.datos, r, "prueba", true);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(r->llamadas, llamadas);
}

TEST(SoundbenchEtapa, DosFases) {
    const Proyecto p = proyecto("fases");
    VozDe voz(std::set<std::string>{p.clips[1]});
    auto r = std::make_shared<Reconocedor>();
    testing::internal::CaptureStdout();
    auto [fichas, cerrar] = sb::procesar(p.audio, p.datos, r, "base", false, true);
    testing::internal::GetCapturedStdout();
    Valor doc = leer(p.datos / sb::ARCHIVO_RESULTADOS);
    EXPECT_EQ(doc["parcial"], Valor(true));
    EXPECT_FALSE(fichas[p.grabadora].contiene("audio_corregido"));
    const Valor pc = fichas[p.grabadora]["sincronia"]["por_clip"];
    EXPECT_TRUE(pc.contiene(p.clips[1])) << herramientas::json_texto(pc);
    EXPECT_FALSE(pc.contiene(p.clips[2]));

    // A clip the speech probe added: only it is measured (the memo serves the rest), then the copies and a complete
    // save.
    ASSERT_TRUE(cerrar);
    testing::internal::CaptureStdout();
    cerrar(std::set<std::string>{p.clips[1], p.clips[2]});
    const std::string salida = testing::internal::GetCapturedStdout();
    en_orden(salida, {"[audio] midiendo los planos de voz nuevos…\n", "[audio] listo. "});
    doc = leer(p.datos / sb::ARCHIVO_RESULTADOS);
    EXPECT_FALSE(doc.contiene("parcial"));
    const Valor& g = doc["archivos"][p.grabadora];
    EXPECT_TRUE(g["sincronia"]["por_clip"].contiene(p.clips[2])) << herramientas::json_texto(g["sincronia"]);
    EXPECT_EQ(g["sincronia"]["por_clip"][p.clips[1]], pc[p.clips[1]]);
    EXPECT_THROW(cerrar(std::nullopt), std::logic_error);

    // No new clip: phase A's records stand, no measuring line, a complete save.
    testing::internal::CaptureStdout();
    auto [f2, cerrar2] = sb::procesar(p.audio, p.datos, r, "base", true, true);
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    cerrar2(std::set<std::string>{p.clips[1]});
    const std::string salida2 = testing::internal::GetCapturedStdout();
    EXPECT_EQ(salida2.find("midiendo los planos de voz nuevos"), std::string::npos) << salida2;
    EXPECT_NE(salida2.find("[audio] listo. "), std::string::npos);
    EXPECT_FALSE(leer(p.datos / sb::ARCHIVO_RESULTADOS).contiene("parcial"));
}

// A folder without voice builds no day trace; an unreadable project file stops the stage before any save.
TEST(SoundbenchEtapa, SinVozYArchivosIlegibles) {
    const Proyecto p = proyecto("sin_voz");
    fs::remove(p.grabadora);
    testing::internal::CaptureStdout();
    const auto [fichas, c] = sb::procesar(p.audio, p.datos, nullptr);
    const std::string salida = testing::internal::GetCapturedStdout();
    EXPECT_NE(salida.find("[audio] 1 archivos: 1 vacio\n"), std::string::npos) << salida;
    EXPECT_NE(salida.find("[audio] buscando momentos clave para soundbites (9 frase(s) tuyas + energía)\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(p.datos / "soundbench" / "trazo_islas.npz"));
    EXPECT_TRUE(fichas[p.corto].contiene("anclaje"));

    const fs::path otro = p.raiz / "otro";
    fs::create_directories(otro);
    std::ofstream(otro / "footage_analysis.json") << "{no";
    EXPECT_THROW(sb::procesar(p.audio, otro, nullptr), std::runtime_error);
    herramientas::escribir_json(otro / "footage_analysis.json", Valor::mapa());
    std::ofstream(otro / "transcripts.json") << "[1,";
    EXPECT_THROW(sb::procesar(p.audio, otro, nullptr), std::runtime_error);
    fs::remove(otro / "footage_analysis.json");
    EXPECT_THROW(sb::procesar(p.audio, otro, nullptr), std::runtime_error);
    EXPECT_FALSE(fs::exists(otro / sb::ARCHIVO_RESULTADOS));
}
