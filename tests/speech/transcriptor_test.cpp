// The "fw" engine on this machine: voice-filtered segments on the file's clock, the language rule, determinism.
#include "speech/transcriptor.h"

#include <thread>

#include <gtest/gtest.h>

#include "fixtures/fixtures.h"

using namespace vion;
using transcriptor::Opciones;

namespace {

// 2 s of silence, the first 3 s of the espeak-ng sentence, 2 s of silence.
const std::string& habla_con_silencios() {
    static const std::string r = fixtures::hacer(
        "transcriptor_habla_3s_pad.wav",
        {"sox", "{fixture:habla_en.wav}", "{salida}", "trim", "0", "3", "pad", "2", "2"});
    return r;
}

transcriptor::Modelo& modelo() {
    static auto m = transcriptor::cargar();
    return *m;
}

Opciones como_el_analisis() {
    Opciones o;
    o.beam_size = 1;
    o.vad_filter = true;
    o.vad_parameters = {{"min_silence_duration_ms", 500}};
    o.language_detection_segments = 4;
    return o;
}

double duracion_wav(const std::string& ruta) { return reconocedor::decodificar(ruta).size() / 16000.0; }

}  // namespace

TEST(Transcriptor, MotorYCarga) {
    EXPECT_EQ(transcriptor::motor(), "fw");
    auto m = transcriptor::cargar("large-v3", 0);  // every model name selects the installed model
    ASSERT_NE(m, nullptr);
}

const transcriptor::Resultado& del_analisis() {
    static const transcriptor::Resultado r = modelo().transcribe(habla_con_silencios(), como_el_analisis());
    return r;
}

TEST(Transcriptor, SegmentosDentroDeLaVozConElIdiomaDetectado) {
    const double total = duracion_wav(habla_con_silencios());
    const auto& r = del_analisis();
    EXPECT_EQ(r.info.language, "en");
    EXPECT_DOUBLE_EQ(r.info.language_probability, 0.5);
    ASSERT_TRUE(r.info.all_language_probs.has_value());
    ASSERT_EQ(r.info.all_language_probs->size(), 1u);
    EXPECT_EQ(r.info.all_language_probs->front().first, "en");
    ASSERT_FALSE(r.segments.empty());
    for (const auto& s : r.segments) {
        // Times on the file's clock: the speech starts after the 2 s of silence, not at 0 of the voiced audio.
        EXPECT_GE(s.start, 1.5);
        EXPECT_LE(s.end, total - 1.5);
        EXPECT_LT(s.start, s.end);
        ASSERT_GT(s.text.size(), 1u);
        EXPECT_EQ(s.text.front(), ' ');
        EXPECT_EQ(s.text.find('<'), std::string::npos) << s.text;  // no fillers
        EXPECT_EQ(s.text.find('('), std::string::npos) << s.text;  // no pronunciation marks
        EXPECT_LE(s.avg_logprob, 0.0);
        EXPECT_GE(s.no_speech_prob, 0.0);
        EXPECT_LT(s.no_speech_prob, 1.0);
        EXPECT_DOUBLE_EQ(s.compression_ratio, transcriptor::compression_ratio(s.text));
    }
}

TEST(Transcriptor, IdiomaDadoEIdiomaSinModelo) {
    Opciones o = como_el_analisis();
    o.language = "en";
    auto r = modelo().transcribe(habla_con_silencios(), o);
    EXPECT_DOUBLE_EQ(r.info.language_probability, 1.0);
    EXPECT_FALSE(r.info.all_language_probs.has_value());
    EXPECT_FALSE(r.segments.empty());
    // Another language fails at once, before the file is even opened.
    o.language = "es";
    EXPECT_THROW(modelo().transcribe("/no/existe.wav", o), transcriptor::SinModelo);
}

TEST(Transcriptor, MismoResultadoEnCadaCargaYEnCadaLlamadaTambienAlaVez) {
    const auto& ruta = habla_con_silencios();
    const auto& a = del_analisis();
    // Two workers at once, as in the pool: a fresh model, and the first one after something else was decoded.
    transcriptor::Resultado b, c;
    std::thread t1([&] { b = transcriptor::cargar("base", 0)->transcribe(ruta, como_el_analisis()); });
    std::thread t2([&] {
        Opciones parte;
        parte.clip_timestamps = {2.5, 4.5};
        modelo().transcribe(ruta, parte);
        c = modelo().transcribe(ruta, como_el_analisis());
    });
    t1.join();
    t2.join();
    for (const auto* x : {&b, &c}) {
        ASSERT_EQ(a.segments.size(), x->segments.size());
        for (std::size_t i = 0; i < a.segments.size(); ++i) {
            EXPECT_EQ(a.segments[i].text, x->segments[i].text);
            EXPECT_EQ(a.segments[i].start, x->segments[i].start);
            EXPECT_EQ(a.segments[i].end, x->segments[i].end);
            EXPECT_EQ(a.segments[i].avg_logprob, x->segments[i].avg_logprob);
            EXPECT_EQ(a.segments[i].no_speech_prob, x->segments[i].no_speech_prob);
        }
    }
}

TEST(Transcriptor, TramoPedidoConClipTimestamps) {
    Opciones o;
    o.vad_filter = true;  // with a clip range the range goes to the decoder as it is
    o.clip_timestamps = {1.0, 5.0};
    auto r = modelo().transcribe(habla_con_silencios(), o);
    ASSERT_FALSE(r.segments.empty());
    for (const auto& s : r.segments) {
        EXPECT_GE(s.start, 1.0);
        EXPECT_LE(s.end, 5.0);
    }
}

TEST(Transcriptor, TonoSinVozYArchivoSinAudio) {
    auto r = modelo().transcribe(fixtures::ruta("testsrc2_640x360_25.mp4"), como_el_analisis());
    EXPECT_TRUE(r.segments.empty());
    EXPECT_THROW(modelo().transcribe(fixtures::ruta("testsrc2_640x360_25_mudo.mp4"), como_el_analisis()),
                 transcriptor::SinAudio);
    EXPECT_THROW(modelo().transcribe("/no/existe.mp4", como_el_analisis()), std::runtime_error);
}

TEST(Transcriptor, ClipTimestampsEnTexto) {
    EXPECT_TRUE(transcriptor::clip_de_texto("0").empty());
    EXPECT_TRUE(transcriptor::clip_de_texto("").empty());
    EXPECT_EQ(transcriptor::clip_de_texto("1.5,4"), (std::vector<double>{1.5, 4.0}));
    EXPECT_EQ(transcriptor::clip_de_texto(" 2 , 3 ,7"), (std::vector<double>{2.0, 3.0, 7.0}));
    for (const char* malo : {"a,b", "1,", "-1,2", "5,2", "1;2"})
        EXPECT_THROW(transcriptor::clip_de_texto(malo), std::invalid_argument) << malo;
}

TEST(Transcriptor, RazonDeCompresionComoWhisper) {
    // Values of Python's len(b) / len(zlib.compress(b)).
    EXPECT_DOUBLE_EQ(transcriptor::compression_ratio(" hello everyone and welcome to the party"), 0.851063829787234);
    EXPECT_DOUBLE_EQ(transcriptor::compression_ratio(" the the the the the the the the the the the the"), 3.2);
}

// How far the work went is told in seconds of the file as each voice span is heard, never going back, and ends at
// the file's length; telling it changes nothing of what is heard.
TEST(Transcriptor, AvanceEnSegundosDelArchivo) {
    // Two sentences apart: 2 s of silence, 3 s of voice, 2 s of silence, twice.
    const std::string dos = fixtures::hacer("transcriptor_habla_dos_veces.wav",
                                            {"sox", "{fixture:habla_en.wav}", "{salida}", "trim", "0", "3", "pad",
                                             "2", "2", "repeat", "1"});
    const double total = duracion_wav(dos);
    struct Caso {
        const char* nombre;
        bool vad;
        std::vector<double> clip;
        std::size_t minimo;  // calls at least
        double fin;          // the last call
    };
    const std::vector<Caso> casos = {
        {"por la voz", true, {}, 3, total},  // each sentence, then the end of the stretch
        {"por ventanas", false, {}, 1, total},
        {"un tramo pedido", false, {1.0, 5.0}, 1, 5.0},
    };
    for (const auto& c : casos) {
        Opciones o = como_el_analisis();
        o.vad_filter = c.vad;
        o.clip_timestamps = c.clip;
        const auto sin = modelo().transcribe(dos, o);
        std::vector<double> dichos;
        o.al_avanzar = [&](double s) { dichos.push_back(s); };
        const auto con = modelo().transcribe(dos, o);
        ASSERT_GE(dichos.size(), c.minimo) << c.nombre;
        for (std::size_t i = 1; i < dichos.size(); ++i) EXPECT_GT(dichos[i], dichos[i - 1]) << c.nombre;
        EXPECT_GT(dichos.front(), 0.0) << c.nombre;
        EXPECT_NEAR(dichos.back(), c.fin, 0.05) << c.nombre;
        ASSERT_EQ(con.segments.size(), sin.segments.size()) << c.nombre;
        for (std::size_t i = 0; i < con.segments.size(); ++i) EXPECT_EQ(con.segments[i].text, sin.segments[i].text);
    }
}

// Several recognisers on one call hear its spans side by side: the same segments and the same progress as one
// hearing them in order, for a clip of several windows and for a whole file cut by its voice; so does a helper
// granted while the call goes, asked for between its spans.
TEST(Transcriptor, VariosReconocedoresOyenLoMismo) {
    // 32 s: the sentence with a second of silence after it, again and again.
    const std::string largo = fixtures::hacer("transcriptor_habla_32s.wav",
                                              {"sox", "{fixture:habla_en.wav}", "{salida}", "pad", "0", "1",
                                               "repeat", "5", "trim", "0", "32"});
    Opciones clip;
    clip.clip_timestamps = {0.5, 32.0};  // two windows
    Opciones voz = como_el_analisis();
    voz.vad_parameters = {{"min_silence_duration_ms", 300}, {"speech_pad_ms", 100}};  // a span per sentence
    for (Opciones o : {clip, voz}) {
        std::vector<double> uno, varios;
        o.al_avanzar = [&](double s) { uno.push_back(s); };
        const auto a = modelo().transcribe(largo, o);
        for (const bool sobre_la_marcha : {false, true}) {
            Opciones v = o;
            int pedidos = 0, dados = 0;
            if (sobre_la_marcha)
                v.mas_hilos = [&] {
                    const int k = ++pedidos == 1 ? 1 : 0;
                    dados += k;
                    return k;
                };
            else
                v.hilos = 2;
            varios.clear();
            v.al_avanzar = [&](double s) { varios.push_back(s); };
            const auto b = modelo().transcribe(largo, v);
            ASSERT_GE(a.segments.size(), 2u);
            ASSERT_EQ(a.segments.size(), b.segments.size()) << sobre_la_marcha;
            for (std::size_t i = 0; i < a.segments.size(); ++i) {
                EXPECT_EQ(a.segments[i].text, b.segments[i].text);
                EXPECT_EQ(a.segments[i].start, b.segments[i].start);
                EXPECT_EQ(a.segments[i].end, b.segments[i].end);
                EXPECT_EQ(a.segments[i].avg_logprob, b.segments[i].avg_logprob);
                EXPECT_EQ(a.segments[i].word_starts, b.segments[i].word_starts);
            }
            EXPECT_EQ(uno, varios) << sobre_la_marcha;
            if (sobre_la_marcha) {
                EXPECT_EQ(dados, 1);
            }
        }
    }
}

// A recording longer than the stretch it is read in (ten minutes and the minute after): its spans are heard by
// every recogniser at work across the stretch's end, and the words, their times and the progress are those of one
// recogniser, whether the helpers are given at the start or granted as the call goes; the sentence across the
// stretch's end is heard once, whole, and the one in the minute after it once, by the next stretch.
TEST(Transcriptor, MasDeUnTramoOidoPorVariosComoPorUno) {
    const std::string largo = fixtures::hacer(
        "transcriptor_habla_12min.wav",
        {"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", "{fixture:habla_en.wav}", "-filter_complex",
         "[0:a]aresample=16000,asplit=4[a][b][c][d];[a]adelay=5000[a1];[b]adelay=596000[b1];[c]adelay=630000[c1];"
         "[d]adelay=700000[d1];[a1][b1][c1][d1]amix=inputs=4:normalize=0",
         "-ac", "1", "-ar", "16000", "{salida}"});
    struct Caso {
        const char* nombre;
        int hilos;
        int dados_al_pedir;  // helpers granted at the first ask
    };
    const std::vector<Caso> casos = {{"uno", 1, 0}, {"tres desde el inicio", 3, 0}, {"dos dados al pedir", 1, 2}};
    std::vector<transcriptor::Segmento> primero;
    std::vector<double> avance_primero;
    for (const auto& c : casos) {
        Opciones o = como_el_analisis();
        o.hilos = c.hilos;
        int pedidos = 0;
        if (c.dados_al_pedir > 0) o.mas_hilos = [&] { return ++pedidos == 1 ? c.dados_al_pedir : 0; };
        std::vector<double> avance;
        o.al_avanzar = [&](double s) { avance.push_back(s); };
        const auto r = modelo().transcribe(largo, o);
        if (c.dados_al_pedir > 0) {
            EXPECT_GE(pedidos, 1) << c.nombre;
        }
        if (primero.empty()) {
            primero = r.segments;
            avance_primero = avance;
            // One phrase or more of each sentence, none twice: nothing between them is voice.
            for (const double en : {5.0, 596.0, 630.0, 700.0}) {
                const auto n = std::count_if(r.segments.begin(), r.segments.end(), [&](const auto& s) {
                    return s.start >= en - 0.5 && s.start < en + 5.5;
                });
                EXPECT_GE(n, 1) << en;
            }
            for (std::size_t i = 1; i < r.segments.size(); ++i)
                EXPECT_GE(r.segments[i].start, r.segments[i - 1].end) << "heard twice at " << r.segments[i].start;
            ASSERT_GT(duracion_wav(largo), 660.0);
            EXPECT_NEAR(avance.back(), duracion_wav(largo), 0.05);
            continue;
        }
        ASSERT_EQ(r.segments.size(), primero.size()) << c.nombre;
        for (std::size_t i = 0; i < primero.size(); ++i) {
            EXPECT_EQ(r.segments[i].text, primero[i].text) << c.nombre;
            EXPECT_EQ(r.segments[i].start, primero[i].start) << c.nombre;
            EXPECT_EQ(r.segments[i].end, primero[i].end) << c.nombre;
            EXPECT_EQ(r.segments[i].avg_logprob, primero[i].avg_logprob) << c.nombre;
            EXPECT_EQ(r.segments[i].word_starts, primero[i].word_starts) << c.nombre;
        }
        EXPECT_EQ(avance, avance_primero) << c.nombre;
    }
}
