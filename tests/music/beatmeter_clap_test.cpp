// The CLAP checks of the track analysis: the windows a song gives, the voice and instrumental rules, the genre
// law, the embedding, their unverified answers and warnings, with a scripted classifier; then the real back end
// on a folder written here.
#include <fstream>
#include <numeric>

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/plataforma.h"
#include "fixtures/clap.h"
#include "fixtures/fixtures.h"
#include "layers/audio_texto.h"
#include "music/beatmeter.h"

namespace vion::beatmeter {
namespace {

namespace fs = std::filesystem;
using audio_texto::Puntaje;
using fixtures::Entorno;
using Resultado = std::vector<std::vector<Puntaje>>;

// Answers what it is given and keeps what it was asked.
class Guion : public audio_texto::Clasificador {
public:
    // Returned as it stands, one inner row per window, whatever audio came in. A test may
    // therefore give fewer rows than there are windows, and the order inside a row matters,
    // because the label listed first wins a tie.
    Resultado respuesta;
    std::vector<std::vector<double>> filas;
    // Makes both calls throw "boom", the text the warnings are later expected to quote in
    // brackets. The throw comes before anything is recorded, so the labels and the window count
    // keep the values of the last successful call.
    bool fallar = false;
    std::vector<std::string> etiquetas;
    std::size_t ventanas = 0;
    Resultado clasificar(const std::vector<std::vector<float>>& v, const std::vector<std::string>& e,
                         int sr) override {
        EXPECT_EQ(sr, CLAP_SR);
        if (fallar) throw std::runtime_error("boom");
        etiquetas = e;
        ventanas = v.size();
        return respuesta;
    }
    std::vector<std::vector<double>> embeber(const std::vector<std::vector<float>>& v, int) override {
        if (fallar) throw std::runtime_error("boom");
        ventanas = v.size();
        return filas;
    }
};

// Each test gets its own folder, a model home inside it and a scripted classifier already
// installed. Tests set the script's rows first and then call the detectors, which reach the script
// through `_poner_clap`.
class BeatmeterClap : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fixtures::carpeta_temporal(std::string("beatmeter_clap.") +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Points the model lookup into the test's folder, so a model installed on the machine
        // can't change a result once the script is removed.
        hf_ = std::make_unique<Entorno>("HF_HOME", (dir_ + "/hf").c_str());
        guion_ = std::make_shared<Guion>();
        _poner_clap(guion_);
    }
    // The installed classifier outlives the fixture object unless it is taken out here; otherwise
    // a later test would get this test's script.
    void TearDown() override { _poner_clap(nullptr); }
    // A stand-in ffmpeg whose samples tell the second they belong to (floor(t) / 1000), `segundos` long; each run
    // leaves a mark.
    std::unique_ptr<Entorno> ffmpeg_reloj(double segundos) {
        const fs::path bin = fs::path(dir_) / "reloj";
        fs::create_directories(bin);
        const std::string real = herramientas::ruta("ffmpeg");
        // The script ignores the arguments it is given, so the song path passed by the tests need
        // not exist. What comes out is raw 48 kHz float samples, and the mark is written before
        // the exec, which never returns.
        std::ofstream(bin / "ffmpeg") << "#!/bin/sh\necho x >> '" << dir_ << "/decodes'\nexec '" << real
                                      << "' -nostdin -v error -f lavfi -i 'aevalsrc=floor(t)/1000:s=48000:d="
                                      << segundos << "' -f f32le pipe:1\n";
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
        return std::make_unique<Entorno>("VION_FFMPEG_DIR", bin.c_str());
    }
    int decodes() {
        // With no decode yet the file doesn't exist; the stream then fails to open, the loop reads
        // nothing and the count is 0.
        std::ifstream f(dir_ + "/decodes");
        std::string l;
        int n = 0;
        while (std::getline(f, l)) ++n;
        return n;
    }
    static std::vector<Puntaje> votos(double fem, double masc, double instr) {
        std::vector<Puntaje> r{{LABEL_FEM, fem}, {LABEL_MASC, masc}, {LABEL_INSTR, instr}};
        // Rows come best first. The sort is stable, so equal scores keep the order woman, man,
        // instrumental.
        std::stable_sort(r.begin(), r.end(), [](auto& a, auto& b) { return a.score > b.score; });
        return r;
    }
    std::string dir_;
    std::unique_ptr<Entorno> hf_;
    std::shared_ptr<Guion> guion_;
};

TEST_F(BeatmeterClap, VentanasDeLaCancion) {
    struct Caso {
        double duration, decodificado;
        std::vector<int> inicios;
        std::vector<double> largos;
    };
    // The starts fit 20, 35, 50, 65 and 80 % of the stated duration, not of what was decoded: 30 s
    // gives 6, 10.5, 15, 19.5 and 24, and the clock shows only the whole second. A window is cut
    // at the end of the audio, so the one at 24 keeps 6 s. With 100 s stated and 70 decoded, the
    // window at 65 keeps 5 s and the one at 80 has nothing; with 66.5 decoded, the 1.5 s left at
    // 65 are too few and the window is dropped.
    const std::vector<Caso> casos{
        {30, 30, {6, 10, 15, 19, 24}, {10, 10, 10, 10, 6}},
        {35, 35, {7, 12, 17, 22, 28}, {10, 10, 10, 10, 7}},
        {60, 60, {12, 21, 30, 39, 48}, {10, 10, 10, 10, 10}},
        {200, 200, {40, 70, 100, 130, 160}, {10, 10, 10, 10, 10}},
        {100, 70, {20, 35, 50, 65}, {10, 10, 10, 5}},
        {100, 66.5, {20, 35, 50}, {10, 10, 10}},
    };
    for (const Caso& c : casos) {
        const auto reloj = ffmpeg_reloj(c.decodificado);
        const auto v = _clap_segments(fs::path(dir_) / "cancion.mp3", c.duration);
        std::vector<int> inicios;
        std::vector<double> largos;
        for (const auto& w : v) {
            // The first sample of a window carries its second divided by 1000; rounding removes
            // the float error of that division.
            inicios.push_back(static_cast<int>(std::lround(w.front() * 1000)));
            largos.push_back(static_cast<double>(w.size()) / CLAP_SR);
        }
        EXPECT_EQ(inicios, c.inicios) << c.duration << " " << c.decodificado;
        EXPECT_EQ(largos, c.largos) << c.duration << " " << c.decodificado;
    }
    // A decoder that fails gives no window and no warning.
    const fs::path bin = fs::path(dir_) / "roto";
    fs::create_directories(bin);
    // Fails without writing a sample, which must read as no windows rather than as a classifier
    // error; hence the empty stderr expected below.
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\nexit 1\n";
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    Entorno roto("VION_FFMPEG_DIR", bin.c_str());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(_clap_segments(fs::path(dir_) / "cancion.mp3", 60).empty());
    EXPECT_EQ(detect_instrumental(fs::path(dir_) / "cancion.mp3", 60), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(BeatmeterClap, VozEInstrumental) {
    // The rules on their own votes.
    const auto voto = [](double f, double m, double i) {
        return Voto{{LABEL_FEM, f}, {LABEL_MASC, m}, {LABEL_INSTR, i}};
    };
    struct Caso {
        std::vector<Voto> votos;
        std::optional<std::string> genero;
    };
    // Windows whose top label is instrumental don't vote, at least two voice windows are needed,
    // and one voice must have more than twice the other. In the first case three windows vote, 1.6
    // against 1.1, so there is no answer; in the second it is 2.4 against 0.35. In the last case
    // the tie lists instrumental first, which leaves a single voice window.
    const std::vector<Caso> casos{
        {{voto(0.7, 0.2, 0.1), voto(0.6, 0.3, 0.1), voto(0.3, 0.6, 0.1), voto(0, 0, 1), voto(0, 0, 1)}, std::nullopt},
        {{voto(0.8, 0.1, 0.1), voto(0.7, 0.2, 0.1), voto(0.9, 0.05, 0.05)}, "female"},
        {{voto(0.1, 0.8, 0.1), voto(0.2, 0.7, 0.1)}, "male"},
        {{voto(0.5, 0.25, 0.25), voto(0.5, 0.25, 0.25)}, std::nullopt},  // exactly twice: not above
        {{voto(0.99, 0.0, 0.01)}, std::nullopt},                          // one voice window
        {{voto(0, 0, 1), voto(0.1, 0.1, 0.8)}, std::nullopt},             // all instrumental
        {{voto(0.4, 0.1, 0.4), voto(0.8, 0.1, 0.1)}, "female"},            // a tie: woman listed first, voice
        {{voto(0.8, 0.1, 0.1), Voto{{LABEL_INSTR, 0.4}, {LABEL_FEM, 0.4}, {LABEL_MASC, 0.2}}}, std::nullopt},
    };
    for (std::size_t k = 0; k < casos.size(); ++k) EXPECT_EQ(_aggregate_gender(casos[k].votos), casos[k].genero) << k;

    const auto reloj = ffmpeg_reloj(40);
    const fs::path p = fs::path(dir_) / "cancion.mp3";
    // A 40 s song gives five windows, the last one 8 s long, so five rows are scripted. The two
    // instrumental ones drop out and the other three give the woman 2.4 against 0.35.
    guion_->respuesta = {votos(0.8, 0.1, 0.1), votos(0.7, 0.2, 0.1), votos(0.9, 0.05, 0.05), votos(0, 0, 1),
                         votos(0, 0.1, 0.9)};
    EXPECT_EQ(detect_vocal_gender(p, 40), "female");
    EXPECT_EQ(guion_->etiquetas, (std::vector<std::string>{LABEL_FEM, LABEL_MASC, LABEL_INSTR}));
    EXPECT_EQ(guion_->ventanas, 5u);
    // Instrumental: every window true, at most half false, in between unverified.
    for (const auto& [instr, esperado] : std::vector<std::pair<int, std::optional<bool>>>{
             {5, true}, {4, std::nullopt}, {3, std::nullopt}, {2, false}, {0, false}}) {
        guion_->respuesta.clear();
        for (int k = 0; k < 5; ++k) guion_->respuesta.push_back(k < instr ? votos(0.1, 0.1, 0.8) : votos(0.8, 0.1, 0.1));
        // Of five windows, two are 0.4 and still count as false, while three are 0.6, already past
        // half but short of all.
        EXPECT_EQ(detect_instrumental(p, 40), esperado) << instr;
    }
    guion_->respuesta = {{{LABEL_INSTR, 0.45}, {LABEL_FEM, 0.45}, {LABEL_MASC, 0.1}}};
    EXPECT_EQ(detect_instrumental(p, 40), true);  // the tie goes to the label listed first
    // A failing classification: the warning and no answer.
    guion_->fallar = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(detect_vocal_gender(p, 40), std::nullopt);
    EXPECT_EQ(detect_instrumental(p, 40), std::nullopt);
    EXPECT_EQ(clap_audio_emb(p, 40), std::nullopt);
    EXPECT_EQ(detect_genre(p, 40, {"salsa"}, {}), Veredicto{});
    // The whole text is compared, so the order of the four calls above matters. Voice and
    // instrumental share one wording; the embedding and the genre each have their own.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING beatmeter: CLAP falló (boom)\nWARNING beatmeter: CLAP falló (boom)\n"
              "WARNING beatmeter: CLAP emb falló (boom)\nWARNING beatmeter: CLAP género falló (boom)\n");
    // Below 30 s nothing is decoded.
    guion_->fallar = false;
    const int antes = decodes();
    EXPECT_EQ(detect_vocal_gender(p, 29.9), std::nullopt);
    EXPECT_EQ(detect_instrumental(p, 29.9), std::nullopt);
    EXPECT_EQ(clap_audio_emb(p, 29.9), std::nullopt);
    EXPECT_EQ(detect_genre(p, 29.9, {"salsa"}, {}), Veredicto{});
    // An unchanged count shows that the length is checked before ffmpeg is started. The limit
    // itself is accepted: the genre test gets a verdict at exactly 30.
    EXPECT_EQ(decodes(), antes);
}

TEST_F(BeatmeterClap, LeyDeGenero) {
    const auto V = [](std::optional<std::string> v, std::optional<std::string> t) { return Veredicto{v, t}; };
    struct Caso {
        Voto agg;
        std::vector<std::string> want, avoid;
        Veredicto esperado;
    };
    // The top label decides first: an avoided one drops the song, even if it is also wanted, and a
    // wanted one passes it. If the top is neither, the song is dropped only when the top exceeds
    // 1.5 times the wanted score, so 1.6 against 1.0 drops and 1.5 leaves it open. With nothing
    // wanted, any top that isn't avoided passes. On a tie the label listed first is the top.
    const std::vector<Caso> casos{
        {{{"salsa music", 1.0}, {"pop music", 1.6}}, {"salsa"}, {}, V("drop", "pop music")},
        {{{"salsa music", 1.0}, {"pop music", 1.5}}, {"salsa"}, {}, V(std::nullopt, "pop music")},
        {{{"salsa music", 2.0}, {"pop music", 1.9}}, {"salsa"}, {}, V("ok", "salsa music")},
        {{{"reggaeton music", 2.0}, {"pop music", 1.0}}, {}, {"reggaeton"}, V("drop", "reggaeton music")},
        {{{"reggaeton music", 1.0}, {"pop music", 2.0}}, {}, {"reggaeton"}, V("ok", "pop music")},
        {{{"salsa music", 0.0}, {"rock music", 0.001}}, {"salsa"}, {}, V("drop", "rock music")},
        {{{"rock music", 1.0}, {"salsa music", 1.0}}, {"salsa"}, {}, V(std::nullopt, "rock music")},
        {{{"salsa music", 2.0}}, {"salsa"}, {"salsa"}, V("drop", "salsa music")},
        {{}, {"salsa"}, {}, V(std::nullopt, std::nullopt)},
    };
    for (std::size_t k = 0; k < casos.size(); ++k)
        EXPECT_EQ(_genre_verdict(casos[k].agg, casos[k].want, casos[k].avoid), casos[k].esperado) << k;

    // The labels asked, and the sums over the windows.
    const auto reloj = ffmpeg_reloj(40);
    const fs::path p = fs::path(dir_) / "cancion.mp3";
    guion_->respuesta = {{{"pop music", 0.5}, {"salsa music", 0.3}}, {{"pop music", 0.6}, {"salsa music", 0.3}},
                         {{"salsa music", 0.4}, {"pop music", 0.5}}};
    EXPECT_EQ(detect_genre(p, 30, {"salsa"}, {"reggaeton"}), V("drop", "pop music"));  // 1.6 > 1.5 × 1.0
    // Wanted labels come first, then avoided ones, then the fixed rivals. Reggaeton is one of
    // those rivals, as the second list shows, and is not repeated here because it was already
    // asked as avoided.
    EXPECT_EQ(guion_->etiquetas, (std::vector<std::string>{"salsa music", "reggaeton music", "pop music", "rock music",
                                                           "electronic dance music"}));
    // Same rows, other wish: pop still sums 1.6 but is now the wanted label, so the song passes.
    EXPECT_EQ(detect_genre(p, 40, {"pop"}, {}), V("ok", "pop music"));
    EXPECT_EQ(guion_->etiquetas,
              (std::vector<std::string>{"pop music", "rock music", "electronic dance music", "reggaeton music"}));
}

TEST_F(BeatmeterClap, EmbeddingYCacheConElClasificador) {
    const fs::path p = fs::path(dir_) / "tono.wav";
    fs::copy_file(fixtures::hacer("tono_32s.wav", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                   "sine=frequency=440:duration=32:sample_rate=8000", "{salida}"}),
                  p);
    // The mean of the five rows is (3, 0, 4), whose length is 5, giving 0.6, 0 and 0.8. The silent
    // row shrinks the mean but not its direction.
    guion_->filas = {{3, 0, 4}, {3, 0, 4}, {0, 0, 0}, {6, 0, 8}, {3, 0, 4}};
    EXPECT_EQ(clap_audio_emb(p, 32), (std::vector<double>{0.6, 0.0, 0.8}));
    EXPECT_EQ(guion_->ventanas, 5u);
    guion_->filas = {{0, 0}, {0, 0}};
    EXPECT_EQ(clap_audio_emb(p, 32), (std::vector<double>{0.0, 0.0}));  // a zero mean stays zero
    // Length 3, so the thirds show the rounding to five decimals. The row stays in the script and
    // is what the merged analysis must hold further down.
    guion_->filas = {{1, 2, 2}};
    EXPECT_EQ(clap_audio_emb(p, 32), (std::vector<double>{0.33333, 0.66667, 0.66667}));

    // Merge on miss: a stored analysis gains the voice and the embedding, nothing else changes.
    const Valor r = analyze_track(p);
    // The classifier is installed and would answer, so false here means that the default call
    // doesn't ask for the voice.
    EXPECT_EQ(r["vocal_gender_checked"], Valor(false));
    guion_->respuesta = {votos(0.1, 0.8, 0.1), votos(0.1, 0.8, 0.1), votos(0.1, 0.8, 0.1), votos(0.1, 0.8, 0.1),
                         votos(0.1, 0.8, 0.1)};
    const Valor m = analyze_track(p, false, true, true);
    EXPECT_EQ(m["vocal_gender"], Valor("male"));
    EXPECT_EQ(m["vocal_gender_checked"], Valor(true));
    EXPECT_EQ(m["clap_emb"], Valor::lista_de(std::vector<double>{0.33333, 0.66667, 0.66667}));
    EXPECT_EQ(m["beats"], r["beats"]);
    // A plain call returns the enriched record, so the merge was written to disk and asking for
    // less later doesn't strip the added fields.
    EXPECT_EQ(analyze_track(p), m);  // stored
}

TEST_F(BeatmeterClap, SinModeloYConLaCarpeta) {
    // Without the script the detectors look for the real model under HF_HOME, where this test has
    // put nothing yet.
    _poner_clap(nullptr);
    const auto reloj = ffmpeg_reloj(40);
    const fs::path p = fs::path(dir_) / "cancion.mp3";
    testing::internal::CaptureStderr();
    EXPECT_EQ(detect_vocal_gender(p, 40), std::nullopt);
    EXPECT_EQ(detect_instrumental(p, 40), std::nullopt);
    EXPECT_EQ(clap_audio_emb(p, 40), std::nullopt);
    EXPECT_EQ(detect_genre(p, 40, {"salsa"}, {}), Veredicto{});
    // Four calls, one warning: a failed lookup is reported once, not per detector.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING beatmeter: CLAP no disponible (modelo no encontrado en HF_HOME: "
              "laion/larger_clap_music_and_speech) — voz queda sin verificar\n");
    // The model is looked for before the song is decoded, so a missing model costs no ffmpeg run.
    EXPECT_EQ(decodes(), 0);

    // The real back end: the folder under HF_HOME, the song's five silent windows.
    fixtures::clap::carpeta(dir_ + "/hf", std::string(config::KNOWLEDGE.clap_model),
                            R"({"a woman singing": [1, -1, 0], "a man singing": [0, 0, 1],
                                "instrumental music": [-1, 1, 0]})");
    // Must come after the folder is written: it clears the failed lookup of the first half, so
    // that the next call searches again.
    _poner_clap(nullptr);
    const fs::path bin = fs::path(dir_) / "silencio";
    fs::create_directories(bin);
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\nexec '" << herramientas::ruta("ffmpeg")
                                  << "' -nostdin -v error -f lavfi -i 'anullsrc=r=48000:cl=mono' -t 40 -f f32le "
                                     "pipe:1\n";
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    Entorno silencio("VION_FFMPEG_DIR", bin.c_str());
    // This is (-1, 1, 0) brought to length 1, the same direction the folder gives "instrumental
    // music". Every silent window therefore matches that label best, which makes the song
    // instrumental and leaves no voice window to judge.
    EXPECT_EQ(clap_audio_emb(p, 40), (std::vector<double>{-0.70711, 0.70711, 0.0}));
    EXPECT_EQ(detect_instrumental(p, 40), true);
    EXPECT_EQ(detect_vocal_gender(p, 40), std::nullopt);
}

}  // namespace
}  // namespace vion::beatmeter
