// Transcription workers and the transcripts record: a planted model for the language correction and the log lines,
// the real recogniser on espeak-ng speech, a silent clip and a clip without audio.
#include "analysis/rushscan.h"

#include <fstream>

#include <opencv2/core.hpp>
#include <gtest/gtest.h>

#include "fixtures/fixtures.h"

using namespace vion;
using herramientas::Valor;

namespace {

// Answers like a recogniser that heard Arabic at 0.28, with Hebrew and Spanish as runners-up, and 25 phrases.
class Plantado : public transcriptor::Modelo {
public:
    std::vector<std::optional<std::string>> pedidos;
    transcriptor::Resultado transcribe(const std::string&, const transcriptor::Opciones& o) override {
        pedidos.push_back(o.language);
        EXPECT_EQ(o.beam_size, 1);
        EXPECT_TRUE(o.vad_filter);
        EXPECT_EQ(o.language_detection_segments, 4);
        transcriptor::Resultado r;
        if (!o.language) {
            r.info = {"ar", 0.28, std::vector<transcriptor::ProbIdioma>{{"ar", 0.28}, {"he", 0.2}, {"es", 0.1}}};
        } else {
            r.info = {*o.language, 1.0, std::nullopt};
        }
        for (int i = 0; i < 25; ++i)
            r.segments.push_back({i * 2.0 + 0.12345, i * 2.0 + 1.0, "  frase " + std::to_string(i) + " ", -0.25,
                                  0.0625, 1.23456});
        return r;
    }
};

std::vector<std::string> lineas;
void guardar_linea(std::string_view l) { lineas.emplace_back(l); }

}  // namespace

TEST(RushscanTranscripcion, CorrigeElIdiomaContraLaListaYRegistraElAvance) {
    Plantado m;
    lineas.clear();
    const Valor r = rushscan::transcribe_audio("/c/C0001.MP4", m, {"he", "es"}, guardar_linea);
    EXPECT_EQ(m.pedidos, (std::vector<std::optional<std::string>>{std::nullopt, "he"}));
    EXPECT_EQ(r.claves(), (std::vector<std::string>{"language", "language_probability", "idioma_corregido", "full_text",
                                                    "segments"}));
    EXPECT_EQ(r["language"], Valor("he"));
    EXPECT_EQ(r["idioma_corregido"], Valor(true));
    EXPECT_EQ(herramientas::json_texto(r["segments"][0]),
              "{\"start\": 0.123, \"end\": 1.0, \"text\": \"frase 0\", \"avg_logprob\": -0.25, \"no_speech_prob\": "
              "0.062, \"compression_ratio\": 1.235}");
    EXPECT_EQ(r["full_text"].como_texto().rfind("frase 0 frase 1 ", 0), 0u);
    EXPECT_EQ(lineas, (std::vector<std::string>{
                          "  [Whisper] C0001.MP4…",
                          "  [Whisper] C0001.MP4: detectó ar (0.28) → rehago en he (de tu lista)",
                          "    … 10 segmentos",
                          "    … 20 segmentos",
                          "  [Whisper] Listo — he, 25 segmentos",
                      }));
    // Without declared languages the detection stands, whatever its probability.
    Plantado otro;
    const Valor s = rushscan::transcribe_audio("/c/C0001.MP4", otro, {}, guardar_linea);
    EXPECT_EQ(otro.pedidos.size(), 1u);
    EXPECT_EQ(s["language"], Valor("ar"));
    EXPECT_EQ(s["language_probability"], Valor(0.28));
    EXPECT_EQ(s["idioma_corregido"], Valor(false));
}

TEST(RushscanTranscripcion, TrabajadorConElReconocedorReal) {
    const std::string habla = fixtures::hacer(
        "rushscan_habla_4s.mp4", {"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                               "testsrc2=size=320x240:rate=25:duration=4.5", "-i", "{fixture:habla_en.wav}", "-af",
                               "adelay=1000", "-c:v", "libx264", "-threads", "1", "-c:a", "aac", "-t", "4.5", "{salida}"});
    rushscan::_init_whisper_worker("base", std::nullopt, [](std::string_view) {});
    const auto t = rushscan::_transcribe_worker_fn(habla);
    EXPECT_EQ(t.vp_str, habla);
    EXPECT_TRUE(t.marcar);
    const Valor& r = t.resultado;
    EXPECT_EQ(r["language"], Valor("en"));
    EXPECT_EQ(r["language_probability"], Valor(0.5));
    ASSERT_GT(r["segments"].tamano(), 0u);
    for (const Valor& s : r["segments"].elementos()) {
        EXPECT_GE(s["start"].como_real(), 0.5);
        EXPECT_FALSE(s["text"].como_texto().empty());
    }
    // A clip whose audio is a steady tone has no phrase; one without audio is a definite failure, marked.
    const auto tono = rushscan::_transcribe_worker_fn(fixtures::ruta("testsrc2_640x360_25.mp4"));
    EXPECT_EQ(tono.resultado["segments"].tamano(), 0u);
    EXPECT_EQ(tono.resultado["full_text"], Valor(""));
    const auto mudo = rushscan::_transcribe_worker_fn(fixtures::ruta("testsrc2_640x360_25_mudo.mp4"));
    EXPECT_EQ(mudo.resultado.claves(), (std::vector<std::string>{"language", "full_text", "segments", "error"}));
    EXPECT_EQ(mudo.resultado["language"], Valor("unknown"));
    EXPECT_TRUE(mudo.marcar);
    // A declared list without English: the second run asks for a language with no model, a definite failure.
    rushscan::_init_whisper_worker("base", std::vector<std::string>{"es"}, [](std::string_view) {});
    const auto es = rushscan::_transcribe_worker_fn(habla);
    EXPECT_TRUE(es.resultado.contiene("error"));
    EXPECT_TRUE(es.marcar);
    // A file that cannot be read is not definite: the next run tries again.
    const auto roto = rushscan::_transcribe_worker_fn("/no/existe.mp4");
    EXPECT_TRUE(roto.resultado.contiene("error"));
    EXPECT_FALSE(roto.marcar);
}

TEST(RushscanTranscripcion, RegistroDeTranscripciones) {
    const std::filesystem::path d = fixtures::carpeta_temporal("rushscan.transcripts");
    const std::string vivo = (d / "vivo.mp4").string();
    std::ofstream(vivo) << "x";
    const Valor e = rushscan::entrada_transcripcion(vivo, Valor::mapa({{"language", "en"}, {"segments", Valor::lista()}}));
    EXPECT_EQ(e.claves(), (std::vector<std::string>{"filename", "path", "language", "segments"}));
    EXPECT_EQ(e["filename"], Valor("vivo.mp4"));
    rushscan::guardar_transcripciones(d, Valor::mapa({{vivo, e}, {"/no/existe.mp4", e}}));
    const Valor t = rushscan::tomar_transcripciones(d);
    EXPECT_EQ(t.claves(), (std::vector<std::string>{vivo}));
    std::ofstream(d / "transcripts.json") << "{roto";
    EXPECT_TRUE(rushscan::tomar_transcripciones(d).vacio());
}

TEST(RushscanTranscripcion, FraseYCuadroParaLaVista) {
    EXPECT_EQ(rushscan::_frase_para_vista(Valor::mapa()), "");
    EXPECT_EQ(rushscan::_frase_para_vista(Valor::mapa({{"segments", Valor::lista({Valor::mapa({{"text", ""}})})}})), "");
    const Valor dos = Valor::mapa({{"segments", Valor::lista({Valor::mapa({{"text", " abc "}}), Valor::mapa({{"text", "xyz"}}),
                                                              Valor::mapa({{"text", "ab"}})})}});
    EXPECT_EQ(rushscan::_frase_para_vista(dos), "abc");
    const std::string larga(200, 'a');
    EXPECT_EQ(rushscan::_frase_para_vista(Valor::mapa({{"segments", Valor::lista({Valor::mapa({{"text", larga}})})}})),
              std::string(140, 'a'));
    EXPECT_FALSE(rushscan::_cuadro_medio(fixtures::ruta("testsrc2_640x360_25_mudo.mp4")).empty());
    EXPECT_TRUE(rushscan::_cuadro_medio("/no/existe.mp4").empty());
}

TEST(RushscanTranscripcion, PiezasDelPaso) {
    const Valor fa = Valor::mapa({{"/a", Valor::mapa({{"transcribed", true}})},
                                  {"/b", Valor::mapa({{"transcribed", true}, {"skipped_low_quality", true}})},
                                  {"/c", Valor::mapa({{"transcribed", true}})},
                                  {"/d", Valor::mapa()}});
    const Valor trs = Valor::mapa({{"/a", Valor::mapa()}});
    // /c is marked but its transcript was lost: it is transcribed again; /e has no entry at all.
    EXPECT_EQ(rushscan::videos_por_transcribir({"/a", "/b", "/c", "/d", "/e"}, fa, trs),
              (std::vector<std::string>{"/c", "/d", "/e"}));
    EXPECT_EQ(rushscan::trabajadores_transcripcion(8, 5), 2);
    EXPECT_EQ(rushscan::trabajadores_transcripcion(2, 5), 1);
    EXPECT_GE(rushscan::trabajadores_transcripcion(), 1);
    EXPECT_DOUBLE_EQ(rushscan::previo_transcripcion(4, 10), 0.4);
    EXPECT_DOUBLE_EQ(rushscan::previo_transcripcion(0, 0), 0.0);
    EXPECT_EQ(rushscan::linea_hecho(1, 6, "C0001.MP4"), "  [  1/6]  16.7%  Done: C0001.MP4");
    EXPECT_EQ(rushscan::linea_hecho(12, 12, "x.mp4"), "  [ 12/12] 100.0%  Done: x.mp4");
    EXPECT_EQ(rushscan::linea_error(1, 6, "a.mp4", "roto"), "  [  1/6]  16.7%  ERROR: a.mp4: roto");
}
