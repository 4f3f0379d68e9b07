// Transcription workers and the transcripts record: a planted model for the language correction and the log lines,
// the real recogniser on espeak-ng speech, a silent clip and a clip without audio.
#include "analysis/rushscan/interno.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include <opencv2/core.hpp>
#include <gtest/gtest.h>

#include "core/eventos_captura.h"
#include "speech/voicekit.h"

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
                                  0.0625, 1.23456, i == 0 ? std::vector<double>{0.12345, 0.56789} : std::vector<double>{}});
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
              "0.062, \"compression_ratio\": 1.235, \"word_starts\": [0.123, 0.568]}");
    EXPECT_FALSE(r["segments"][1].contiene("word_starts"));
    EXPECT_EQ(r["full_text"].como_texto().rfind("frase 0 frase 1 ", 0), 0u);
    EXPECT_EQ(lineas, (std::vector<std::string>{
                          "  [pocketsphinx] C0001.MP4…",
                          "  [pocketsphinx] C0001.MP4: detectó ar (0.28) → rehago en he (de tu lista)",
                          "    … 10 segmentos",
                          "    … 20 segmentos",
                          "  [pocketsphinx] Listo — he, 25 segmentos",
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
        // One start per word, in order, inside the segment: a search lands on the word.
        const Valor& w = s["word_starts"];
        ASSERT_EQ(w.tamano(), voicekit::contar_palabras(s["text"].como_texto())) << herramientas::json_texto(s);
        EXPECT_NEAR(w[0].como_real(), s["start"].como_real(), 1e-3);
        for (std::size_t k = 1; k < w.tamano(); ++k) EXPECT_GE(w[k].como_real(), w[k - 1].como_real());
        EXPECT_LE(w[-1].como_real(), s["end"].como_real());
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

TEST(RushscanTranscripcion, EntradaDelRegistro) {
    const Valor e = rushscan::entrada_transcripcion("/c/vivo.mp4", Valor::mapa({{"language", "en"}, {"segments", Valor::lista()}}));
    EXPECT_EQ(e.claves(), (std::vector<std::string>{"filename", "path", "language", "segments"}));
    EXPECT_EQ(e["filename"], Valor("vivo.mp4"));
    EXPECT_EQ(e["path"], Valor("/c/vivo.mp4"));
    // A result's own path keeps the first places, with its value.
    const Valor propia = rushscan::entrada_transcripcion("/c/vivo.mp4", Valor::mapa({{"language", "en"}, {"path", "/otro"}}));
    EXPECT_EQ(propia.claves(), (std::vector<std::string>{"filename", "path", "language"}));
    EXPECT_EQ(propia["path"], Valor("/otro"));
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
                                  {"/d", Valor::mapa()},
                                  {"/f", Valor::mapa({{"transcribed", "skipped_low_quality"}})}});
    const Valor trs = Valor::mapa({{"/a", Valor::mapa()}});
    // /c is marked but its transcript was lost: it is transcribed again; /e has no entry at all; /b and /f were
    // left out for their quality and have no transcript by design.
    EXPECT_EQ(rushscan::videos_por_transcribir({"/a", "/b", "/c", "/d", "/e", "/f"}, fa, trs),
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

namespace {

Valor leer_json(const std::filesystem::path& p) { return *herramientas::leer_json(p); }

Valor entrada_video(bool transcrito, const char* calidad = "good") {
    return Valor::mapa({{"type", "video"},
                        {"transcribed", transcrito},
                        {"scenes", Valor::lista({Valor::mapa({{"quality", calidad}, {"motion_score", 10.0}})})},
                        {"metadata", Valor::mapa({{"video_rotation", 90}})},
                        {"sello", Valor::mapa()}});
}

rushscan::Corrida corrida_en(const std::filesystem::path& d, const std::vector<std::string>& nombres) {
    rushscan::Corrida c;
    c.output_dir = d;
    c.analysis_path = d / "footage_analysis.json";
    c.transcripts_path = d / "transcripts.json";
    c.recetas = Valor::mapa({{"transcripcion", "r3c3t4"}});
    for (const auto& n : nombres) c.videos.push_back("/cam/" + n);
    return c;
}

std::string salida_de(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

}  // namespace

// The step over stand-in tasks: what is skipped, what each kind of outcome leaves in both records and the log.
TEST(RushscanPasoTranscripcion, CadaDesenlaceEnLosDosRegistros) {
    const std::filesystem::path d = fixtures::carpeta_temporal("rushscan.paso_transcripcion");
    auto c = corrida_en(d, {"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4", "f.mp4", "g.mp4"});
    c.footage_analysis = Valor::mapa({{"/cam/a.mp4", entrada_video(false)},
                                      {"/cam/b.mp4", entrada_video(false)},
                                      {"/cam/c.mp4", entrada_video(false)},
                                      {"/cam/d.mp4", entrada_video(false)},
                                      {"/cam/f.mp4", entrada_video(true)},
                                      {"/cam/g.mp4", entrada_video(false, "blurry")}});
    c.transcripts = Valor::mapa({{"/cam/f.mp4", Valor::mapa({{"filename", "f.mp4"}, {"full_text", "antes"}})}});
    const Valor bien = Valor::mapa({{"language", "en"},
                                    {"language_probability", 0.5},
                                    {"idioma_corregido", false},
                                    {"full_text", "hola"},
                                    {"segments", Valor::lista({Valor::mapa({{"start", 1.0}, {"text", "hola"}})})}});
    const Valor fallo = Valor::mapa({{"language", "unknown"}, {"full_text", ""}, {"segments", Valor::lista()},
                                     {"error", "sin audio"}});
    rushscan::_tarea_transcripcion() = [&](const std::string& vp) -> rushscan::Transcrito {
        if (vp == "/cam/b.mp4") return {vp, fallo, true};   // definite: marked
        if (vp == "/cam/c.mp4") return {vp, fallo, false};  // may pass: tried again next run
        if (vp == "/cam/d.mp4") throw std::runtime_error("el trabajador murió");
        return {vp, bien, true};
    };
    const std::string log = salida_de([&] { rushscan::_transcribir(c); });
    rushscan::_tarea_transcripcion() = nullptr;

    EXPECT_NE(log.find("[transcription] 1 video(s) 100% descartables — pocketsphinx omitido\n"
                       "[cache] 2 video(s) already transcribed — skipping.\n\n"
                       "STEP 2: Audio Transcription (model=pocketsphinx en-us, beam=1, vad=on) — 5 video(s) × "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" workers\n" + std::string(40, '-') + "\n"), std::string::npos);
    for (const char* v : {"a.mp4", "b.mp4", "c.mp4", "e.mp4"})
        EXPECT_NE(log.find("%  Done: " + std::string(v) + "\n"), std::string::npos) << v;
    EXPECT_NE(log.find("%  ERROR: d.mp4: el trabajador murió\n"), std::string::npos);
    EXPECT_NE(log.find("  [  5/5] 100.0%  "), std::string::npos);
    EXPECT_NE(log.find("[OK] transcripts.json → " + c.transcripts_path.string()), std::string::npos);

    // What is on disk equals what is in memory, and holds every finished video (e has no footage entry).
    const Valor tr = leer_json(c.transcripts_path);
    EXPECT_EQ(tr, c.transcripts);
    for (const char* v : {"/cam/a.mp4", "/cam/b.mp4", "/cam/c.mp4", "/cam/e.mp4", "/cam/f.mp4"})
        EXPECT_TRUE(tr.contiene(v)) << v;
    EXPECT_FALSE(tr.contiene("/cam/d.mp4"));
    EXPECT_EQ(tr["/cam/a.mp4"].claves()[0], "filename");
    EXPECT_EQ(tr["/cam/b.mp4"]["error"], Valor("sin audio"));
    const Valor fa = leer_json(c.analysis_path);
    EXPECT_FALSE(fa.contiene("/cam/e.mp4"));
    EXPECT_EQ(fa["/cam/a.mp4"]["transcribed"], Valor(true));
    EXPECT_EQ(fa["/cam/a.mp4"]["sello"]["transcripcion"], Valor("r3c3t4"));
    EXPECT_EQ(fa["/cam/b.mp4"]["transcribed"], Valor(true));
    EXPECT_FALSE(fa["/cam/b.mp4"]["sello"].contiene("transcripcion"));
    EXPECT_EQ(fa["/cam/c.mp4"]["transcribed"], Valor(false));
    EXPECT_EQ(fa["/cam/d.mp4"]["transcribed"], Valor(false));
    EXPECT_EQ(fa["/cam/g.mp4"]["transcribed"], Valor("skipped_low_quality"));

    // The next run hands over only what may still pass; once nothing is left, nothing runs.
    std::vector<std::string> pedidos;
    std::mutex m;  // the tasks run on the pool's threads
    rushscan::_tarea_transcripcion() = [&](const std::string& vp) -> rushscan::Transcrito {
        std::lock_guard<std::mutex> g(m);
        pedidos.push_back(vp);
        return {vp, bien, true};
    };
    salida_de([&] { rushscan::_transcribir(c); });
    std::sort(pedidos.begin(), pedidos.end());
    EXPECT_EQ(pedidos, (std::vector<std::string>{"/cam/c.mp4", "/cam/d.mp4", "/cam/e.mp4"}));
    pedidos.clear();
    salida_de([&] { rushscan::_transcribir(c); });
    rushscan::_tarea_transcripcion() = nullptr;
    // e stays without a footage entry, so it is heard each run; the others are all marked.
    EXPECT_EQ(pedidos, std::vector<std::string>{"/cam/e.mp4"});
    // Without e, nothing is left to hear.
    c.videos.erase(c.videos.begin() + 4);
    const std::string todo = salida_de([&] { rushscan::_transcribir(c); });
    EXPECT_NE(todo.find("[cache] 6 video(s) already transcribed — skipping.\n\nSTEP 2: All transcriptions cached — "
                        "skipped.\n"),
              std::string::npos)
        << todo;
    EXPECT_EQ(todo.find("STEP 2: Audio"), std::string::npos);
}

TEST(RushscanPasoTranscripcion, SinTranscribirNiVideos) {
    const std::filesystem::path d = fixtures::carpeta_temporal("rushscan.paso_sin");
    auto c = corrida_en(d, {"g.mp4"});
    c.footage_analysis = Valor::mapa({{"/cam/g.mp4", entrada_video(false, "blurry")}});
    c.opciones.no_transcribe = true;
    const std::string log = salida_de([&] { rushscan::_transcribir(c); });
    EXPECT_NE(log.find("\nSTEP 2: Transcription skipped\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[OK] transcripts.json → "), std::string::npos);
    EXPECT_EQ(leer_json(c.transcripts_path), Valor::mapa());
    EXPECT_EQ(c.footage_analysis["/cam/g.mp4"]["transcribed"], Valor(false));  // nothing marked either
    auto sin = corrida_en(fixtures::carpeta_temporal("rushscan.paso_sin_videos"), {});
    EXPECT_NE(salida_de([&] { rushscan::_transcribir(sin); }).find("STEP 2: Transcription skipped"), std::string::npos);
}

// The stage's bar weighs each clip by what hearing it costs: a long take whose voice the read pass measured as none
// is read in moments and fills a sliver of the stage, a clip with voice its voice, one unmeasured its length.
TEST(RushscanPasoTranscripcion, CadaClipPesaLaVozQueSeOye) {
    const std::filesystem::path d = fixtures::carpeta_temporal("rushscan.paso_voz");
    auto c = corrida_en(d, {"largo.mp4", "brindis.mp4", "charla.mp4"});
    const auto entrada = [](double segundos) {
        Valor e = entrada_video(false);
        e["metadata"].poner("duration_seconds", segundos);
        return e;
    };
    c.footage_analysis = Valor::mapa({{"/cam/largo.mp4", entrada(600.0)},
                                      {"/cam/brindis.mp4", entrada(60.0)},
                                      {"/cam/charla.mp4", entrada(60.0)}});
    rushscan::poner_voz_pasada("/cam/largo.mp4", 0.0);
    rushscan::poner_voz_pasada("/cam/charla.mp4", 30.0);
    // Each clip's share: the long take 1 % of its length, the talk its 30 s of voice and 1 % of its length, the toast
    // (never measured) its 60 s.
    const std::map<std::string, double> peso = {{"largo.mp4", 6.0}, {"brindis.mp4", 60.0}, {"charla.mp4", 30.6}};
    const double total = 96.6;
    const Valor bien = Valor::mapa({{"language", "en"}, {"full_text", ""}, {"segments", Valor::lista()}});
    // The long take is heard first, as it is (the others wait for it); the check holds for any first one.
    std::atomic<bool> largo{false};
    rushscan::_tarea_transcripcion() = [&](const std::string& vp) -> rushscan::Transcrito {
        if (vp == "/cam/largo.mp4") largo = true;
        for (int i = 0; !largo && i < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return {vp, bien, true};
    };
    pruebas::Captura cap;
    eventos::configurar("analizar");
    salida_de([&] { rushscan::_transcribir(c); });
    rushscan::_tarea_transcripcion() = nullptr;
    const auto lineas = cap.cerrar();

    double base = 0.0, ancho = 0.0, suma = 0.0;
    const auto etapas = eventos::etapas_de("analizar").value();
    for (const auto& e : etapas) {
        if (e.id == "transcripcion") ancho = e.peso;
        else if (ancho == 0.0) base += e.peso;
        suma += e.peso;
    }
    std::vector<std::pair<double, Valor>> partes;
    for (const auto& l : lineas) {
        const Valor e = herramientas::json_leer(l);
        if (e["tipo"] == Valor("progreso")) partes.emplace_back((e["global"].como_real() * suma - base) / ancho, e);
    }
    ASSERT_GE(partes.size(), 2u);
    const auto& [primera, linea] = partes.front();
    ASSERT_EQ(linea["hecho"], Valor(1));
    // By length the long take alone would have filled 600 / 720 of the stage.
    EXPECT_NEAR(primera, peso.at(linea["detalle"].como_texto()) / total, 1e-3) << linea["detalle"].como_texto();
    EXPECT_NEAR(partes.back().first, 1.0, 1e-3);
}
