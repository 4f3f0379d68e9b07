// The speaker check: frame scores, scene presence, candidate scenes, frame picks, the pass and its program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "analysis/rushscan.h"
#include "analysis/rushscan/calidad.h"
#include "analysis/voicevet/interno.h"
#include "core/config.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "plan/cutlist/discursos.h"

namespace fs = std::filesystem;
using namespace vion;
using voicevet::Cajas;
using voicevet::Valor;

// The expected values pin the score as size times centring of the largest box. Size is the box's
// share of the frame over 0.10, capped at 1; centring falls linearly from 1 at mid-width to 0 at
// an offset of 0.35 of the width. Height in the frame plays no part.
TEST(VoicevetPuntaje, TablaDeUnCuadro) {
    struct Caso {
        Cajas cajas;
        double w, h, esperado;
    };
    // Second row: 480x270 is 0.0625 of the frame and centred, giving 0.625. Fourth row: the centre
    // lies at 576 of 1920, or 0.3, so the offset of 0.2 leaves 1 - 0.2 / 0.35. The 1/21 row has
    // its centre at 1/6 of the width: 1 - (1/3) / 0.35. An empty frame or a width or height that
    // is not positive scores 0 instead of dividing.
    const std::vector<Caso> casos = {
        {{{640, 360, 1280, 720}}, 1920, 1080, 1.0},
        {{{720, 405, 1200, 675}}, 1920, 1080, 0.625},
        {{{816, 360, 1104, 720}}, 1920, 1080, 0.5},
        {{{256, 360, 896, 720}}, 1920, 1080, 1.0 - 0.2 / 0.35},
        {{{0, 0, 384, 1080}}, 1920, 1080, 0.0},
        // Equal areas: the first box is scored, centred or not.
        {{{0, 0, 640, 360}, {640, 360, 1280, 720}}, 1920, 1080, 1.0 / 21.0},
        {{{640, 360, 1280, 720}, {0, 0, 640, 360}}, 1920, 1080, 1.0},
        {{{0.4, 0.2, 0.6, 0.8}}, 1, 1, 1.0},
        // Centre at 0.85 of the width: 0 whatever the size; a box beyond the frame still scores size 1.
        {{{1440, 0, 1824, 1080}}, 1920, 1080, 0.0},
        {{{-500, -500, 2420, 1580}}, 1920, 1080, 1.0},
        // Left and right swapped: area 0 alone, and never the largest beside a proper box.
        {{{1280, 360, 640, 720}}, 1920, 1080, 0.0},
        {{{1280, 360, 640, 720}, {720, 405, 1200, 675}}, 1920, 1080, 0.625},
        {{}, 1920, 1080, 0.0},
        {{{640, 360, 1280, 720}}, 0, 1080, 0.0},
        {{{640, 360, 1280, 720}}, 1920, -1, 0.0},
    };
    for (std::size_t i = 0; i < casos.size(); ++i)
        EXPECT_NEAR(voicevet::frame_speaker_score(casos[i].cajas, casos[i].w, casos[i].h), casos[i].esperado, 1e-4)
            << i;
    // Pixels and fractions agree.
    EXPECT_NEAR(voicevet::frame_speaker_score({{256, 360, 896, 720}}, 1920, 1080),
                voicevet::frame_speaker_score({{256 / 1920.0, 360 / 1080.0, 896 / 1920.0, 720 / 1080.0}}, 1, 1), 1e-12);
}

TEST(VoicevetPuntaje, PresenciaDeLaEscena) {
    // By the table above, si scores 1.0 and justo exactly 0.5, while no scores 0 because its
    // centre lies far out at the left edge.
    const Cajas si = {{640, 360, 1280, 720}}, justo = {{816, 360, 1104, 720}}, no = {{0, 0, 100, 100}};
    EXPECT_EQ(voicevet::scene_speaker_presence({}, 1920, 1080), 0.0);
    // Presence is the share of frames that hit, not the mean of their scores: si four times and
    // justo once make 5 hits in 8 frames, 0.625. Frames without boxes stay in the divisor, and the
    // result is rounded to three decimals, as 2 of 3 gives 0.667 below.
    EXPECT_EQ(voicevet::scene_speaker_presence({si, si, justo, si, si, no, {}, {}}, 1920, 1080), 0.625);
    // A score of exactly frame_pass is a hit; a frame without boxes a miss.
    EXPECT_EQ(voicevet::scene_speaker_presence({si, justo, {}}, 1920, 1080), 0.667);
    EXPECT_EQ(voicevet::scene_speaker_presence({no, {}}, 1920, 1080), 0.0);
}

namespace {

Valor seg(double s, double e, const std::string& texto) {
    return Valor::mapa({{"start", s}, {"end", e}, {"text", texto}});
}
// Words are parted by single spaces with none at the ends, so a count by whitespace gives exactly
// n, and n = 0 gives an empty text. The tests at the 14 and 15 word limit rely on this.
std::string palabras(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " word" : "word");
    return s;
}
// The is_photo key is written only for a photo, so ordinary scenes also cover the case of a record
// without that key. Scenes use start_time and end_time, whereas the transcript segments of seg()
// use start and end.
Valor escena(int i, double s, double e, bool foto = false) {
    Valor v = Valor::mapa({{"scene_index", i}, {"start_time", s}, {"end_time", e}});
    if (foto) v["is_photo"] = true;
    return v;
}

}  // namespace

// Two limits are tried from both sides: 30 s of voice in the whole file and 15 words in the scene.
// Hebrew lifts both: /C.mp4 passes with 3 s of voice, even for its scene at 50-60 s where nothing
// is said, and the Hebrew scene of /D.mp4 passes with five words.
TEST(VoicevetCandidatos, PalabrasVozYHebreo) {
    const std::string hebreo = "שלום עליכם ברוכים הבאים לחתונה";
    // A: 30.0 s of voice; a scene of 14 words, one of 15 (the segments around it only touch it), a photo.
    // B: 29.9 s of voice. C: Hebrew throughout, 3 s of voice. D: English with one Hebrew scene.
    const Valor fa = Valor::mapa({
        {"/A.mp4", Valor::mapa({{"scenes", Valor::lista({escena(0, 0, 10), escena(1, 10, 20), escena(2, 10, 20, true)})}})},
        {"/B.mp4", Valor::mapa({{"scenes", Valor::lista({escena(0, 10, 20)})}})},
        {"/C.mp4", Valor::mapa({{"scenes", Valor::lista({escena(0, 0, 3), escena(1, 50, 60)})}})},
        {"/D.mp4", Valor::mapa({{"scenes", Valor::lista({escena(0, 0, 30), escena(1, 40, 42)})}})},
        {"/sin_transcripcion.mp4", Valor::mapa({{"scenes", Valor::lista({escena(0, 0, 10)})}})},
        {"/vacia.mp4", Valor::mapa({{"scenes", Valor::lista({escena(0, 0, 10)})}})},
        {"/rara.mp4", Valor("no es un registro")},
    });
    // Scene 0 of /A.mp4 ends at 10 s, just where the 15-word segment begins. If touching counted
    // as overlap it would have 14 + 15 = 29 words and wrongly become a candidate. /B.mp4 has the
    // same words but stops at 29.9 s, so even its 15-word scene is left out.
    const Valor tr = Valor::mapa({
        {"/A.mp4", Valor::mapa({{"segments", Valor::lista({seg(0, 10, palabras(14)), seg(10, 20, palabras(15)),
                                                           seg(20, 30, palabras(3))})}})},
        {"/B.mp4", Valor::mapa({{"segments", Valor::lista({seg(0, 10, palabras(14)), seg(10, 20, palabras(15)),
                                                           seg(20, 29.9, palabras(3))})}})},
        {"/C.mp4", Valor::mapa({{"segments", Valor::lista({seg(0, 3, hebreo)})}})},
        {"/D.mp4", Valor::mapa({{"segments", Valor::lista({seg(0, 30, palabras(60)), seg(40, 42, hebreo)})}})},
        {"/vacia.mp4", Valor::mapa({{"segments", Valor::lista()}})},
    });
    const auto c = voicevet::find_candidates(fa, tr);
    std::vector<std::pair<std::string, std::int64_t>> vistos;
    for (const auto& [p, s] : c) vistos.emplace_back(p, s["scene_index"].como_entero());
    // The order is compared too: files and their scenes come in the order of the footage record.
    // Files with no transcript, with no segments, or whose entry is not a record are passed over
    // without an error.
    EXPECT_EQ(vistos, (std::vector<std::pair<std::string, std::int64_t>>{
                          {"/A.mp4", 1}, {"/C.mp4", 0}, {"/C.mp4", 1}, {"/D.mp4", 0}, {"/D.mp4", 1}}));
    // The very scene records of the footage analysis record.
    EXPECT_TRUE(c[0].second.mismo(fa["/A.mp4"]["scenes"][1]));
    // One odd entry such as /rara.mp4 is skipped, but a footage record that is not a map at all is
    // refused.
    EXPECT_THROW(voicevet::find_candidates(Valor::lista(), tr), std::invalid_argument);
}

TEST(VoicevetMuestreo, NumerosDeCuadro) {
    using I = std::vector<std::int64_t>;
    // The span is cut into equal slots and the middle of each is taken, with the frame number
    // rounded down. Here the slots are 1 s wide, so the first pick is 10.5 s * 25 = 262.5, frame
    // 262, and neither end of the scene is sampled.
    EXPECT_EQ(voicevet::_indices_muestra(10.0, 18.0, 8, 25), (I{262, 287, 312, 337, 362, 387, 412, 437}));
    // A rate of 0 is replaced by 25 frames per second: the first middle is 1.0625 s, and 1.0625 *
    // 25 = 26.56 gives frame 26.
    EXPECT_EQ(voicevet::_indices_muestra(1.0, 2.0, 8, 0), (I{26, 29, 32, 35, 39, 42, 45, 48}));
    // Spans under 0.5 s are sampled as if they lasted 0.5 s, so the picks may run past the scene's
    // end: the last one is 3.46875 s * 30 = 104.06, frame 104, though the scene stops at 3.2 s.
    EXPECT_EQ(voicevet::_indices_muestra(3.0, 3.2, 8, 30), (I{90, 92, 94, 96, 98, 100, 102, 104}));
    // Eight picks over 0.5 s at 10 frames per second must repeat frames. The repeats are kept, so
    // the number of picks stays the one asked for.
    EXPECT_EQ(voicevet::_indices_muestra(5.0, 5.0, 8, 10), (I{50, 50, 51, 52, 52, 53, 54, 54}));
    // An end before the start counts as a span of no length at the start, not as a negative step.
    EXPECT_EQ(voicevet::_indices_muestra(5.0, 4.0, 8, 10), voicevet::_indices_muestra(5.0, 5.0, 8, 10));
    EXPECT_TRUE(voicevet::_indices_muestra(0.0, 8.0, 0, 25).empty());
    // A capture that reports no size: the boxes are scored against the decoded frame's.
    EXPECT_EQ(voicevet::_tamano_para_puntuar(0, 0, 768, 576), (std::pair<int, int>{768, 576}));
    // One missing dimension discards both, so a reported width is never paired with a decoded
    // height.
    EXPECT_EQ(voicevet::_tamano_para_puntuar(1920, 0, 768, 576), (std::pair<int, int>{768, 576}));
    EXPECT_EQ(voicevet::_tamano_para_puntuar(1920, 1080, 768, 576), (std::pair<int, int>{1920, 1080}));
}

namespace {

std::string bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A project data folder whose two videos (people walking; testsrc2) each have one scene with 30 s of voice.
fs::path proyecto(const std::string& etiqueta, bool con_transcripciones = true) {
    const fs::path d = fixtures::carpeta_temporal(etiqueta);
    const std::string a = fixtures::ruta("vtest_extracto.mp4"), b = fixtures::ruta("testsrc2_640x360_25.mp4");
    Valor fa = Valor::mapa();
    Valor tr = Valor::mapa();
    for (const std::string& p : {a, b, std::string("/no/existe.mp4")}) {
        fa[p] = Valor::mapa({{"type", "video"}, {"scenes", Valor::lista({escena(0, 0.0, 4.0)})}});
        // A single segment gives exactly the 30 s of voice needed. Its 40 words count in full for
        // the scene at 0-4 s that it overlaps; a share by time would be about 5 words, too few for
        // a candidate.
        tr[p] = Valor::mapa({{"segments", Valor::lista({seg(0, 30, palabras(40))})}});
    }
    herramientas::OpcionesJson como;
    como.indent = 2;
    herramientas::escribir_json(d / "footage_analysis.json", fa, como);
    if (con_transcripciones) herramientas::escribir_json(d / "transcripts.json", tr, como);
    return d;
}

// The text printed by f is returned, so callers take the count of the pass through a captured
// variable. When f throws, the capture must still be closed before the exception goes on, because
// GoogleTest allows one stdout capture at a time and the next call would abort.
std::string capturar(const std::function<void()>& f) {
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

TEST(VoicevetPase, ConElDetectorHog) {
    const std::string a = fixtures::ruta("vtest_extracto.mp4"), b = fixtures::ruta("testsrc2_640x360_25.mp4");
    // People in the first, none in the second.
    const auto ma = voicevet::_sample_person_boxes(a, 0.0, 4.0, 8), mb = voicevet::_sample_person_boxes(b, 0.0, 4.0, 8);
    ASSERT_TRUE(ma.per_frame_boxes && mb.per_frame_boxes);
    EXPECT_EQ(ma.per_frame_boxes->size(), 8u);
    EXPECT_EQ(std::make_pair(ma.width, ma.height), std::make_pair(768, 576));
    std::size_t personas = 0;
    for (const auto& f : *ma.per_frame_boxes) personas += f.size();
    EXPECT_GT(personas, 0u);
    for (const auto& f : *mb.per_frame_boxes) EXPECT_TRUE(f.empty());
    // A video that cannot be opened gives no value, unlike an opened video without people, which
    // gives a list of empty frames. The pass relies on that difference: the second is scored 0.0,
    // the first gets no score and is tried again on the next run.
    EXPECT_FALSE(voicevet::_sample_person_boxes("/no/existe.mp4", 0, 4, 8).per_frame_boxes);

    const fs::path d = proyecto("voicevet_pase.hog");
    int n = 0;
    const std::string salida = capturar([&] { n = voicevet::ensure_speaker_presence(d); });
    EXPECT_EQ(n, 2);
    EXPECT_NE(salida.find("  [Speaker] 3 escena(s) candidatas, 3 por calcular\n"), std::string::npos) << salida;
    EXPECT_NE(salida.find("    testsrc2_640x360_25.mp4 escena 0: speaker_presence=0.0\n"), std::string::npos) << salida;
    EXPECT_NE(salida.find("  [Speaker] 2 score(s) escritos\n"), std::string::npos) << salida;
    const Valor fa = *herramientas::leer_json(d / "footage_analysis.json");
    for (const std::string& p : {a, b}) {
        const Valor& s = fa[p]["scenes"][0];
        // The score is added after the existing keys, whose order is kept, and it stays a real
        // number even when it is 0.0.
        EXPECT_EQ(s.claves().back(), "speaker_presence") << p;
        EXPECT_TRUE(s["speaker_presence"].es_real()) << p;
    }
    EXPECT_FALSE(fa["/no/existe.mp4"]["scenes"][0].contiene("speaker_presence"));

    // Again: nothing sampled but the missing file's scene, and the file untouched.
    const std::string antes = bytes(d / "footage_analysis.json");
    const std::string otra = capturar([&] { n = voicevet::ensure_speaker_presence(d); });
    EXPECT_EQ(n, 0);
    EXPECT_NE(otra.find("3 escena(s) candidatas, 1 por calcular"), std::string::npos) << otra;
    // With no new score the record must keep its exact bytes.
    EXPECT_EQ(bytes(d / "footage_analysis.json"), antes);
}

TEST(VoicevetPase, UnPrimerPlanoQueHablaEsUnDiscurso) {
    // A close-up of two faces (the trailer's frame 40) held for 45 s over an English toast: the whole-body
    // detector sees nobody in it, the faces' persons make it a speaker's scene and the scene a speech.
    const std::string cuadro = fixtures::hacer(
        "voicevet_primer_plano.png", {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i",
                                      "/usr/share/doc/opencv-doc/examples/data/Megamind.avi", "-vf",
                                      "select=eq(n\\,40)", "-frames:v", "1", "{salida}"});
    const std::string voz = fixtures::hacer(
        "voicevet_brindis.wav",
        {"espeak-ng", "-v", "en", "-s", "150", "-w", "{salida}",
         "Good evening everyone. I have known the groom for more than twenty years, since we were little boys "
         "playing football in the street behind his house. When he told me he had met someone special, I did not "
         "believe him at first. But then I met her, and I understood everything. Tonight we celebrate the two of "
         "you, your love, your patience, and the life you are building together. Please raise your glasses."});
    // The looped image has no end of its own and the voice is shorter than the clip, so -t 45 sets
    // the length.
    const std::string clip = fixtures::hacer(
        "voicevet_primer_plano.mp4",
        {"ffmpeg", "-nostdin", "-v", "error", "-y", "-loop", "1", "-framerate", "25", "-i", cuadro, "-i", voz, "-vf",
         "scale=1280:720,format=yuv420p", "-t", "45", "-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac",
         "{salida}"});
    cv::VideoCapture cap(clip);
    cv::Mat f, rgb;
    ASSERT_TRUE(cap.read(f));
    // OpenCV decodes to BGR, while the detector is given RGB.
    cv::cvtColor(f, rgb, cv::COLOR_BGR2RGB);
    detector::Detector& det = rushscan::_get_detr_model();
    // The bare detector must find nothing here, otherwise the test would not show that the persons
    // come from the faces.
    EXPECT_TRUE(det.predict(rgb, config::SPEAKER.detr_threshold).empty());
    const auto personas = rushscan::personas_en(det, rgb, config::SPEAKER.detr_threshold);
    // The loop below would pass on an empty list, so at least one person is required first.
    ASSERT_FALSE(personas.empty());
    for (const auto& p : personas) EXPECT_EQ(p.confidence, rushscan::PERSONA_DE_CARA);

    const fs::path d = fixtures::carpeta_temporal("voicevet_pase.primer_plano");
    Valor escena0 = escena(0, 0.0, 45.0);
    escena0.poner("duration", 45.0);
    herramientas::OpcionesJson como;
    como.indent = 2;
    herramientas::escribir_json(d / "footage_analysis.json",
                                Valor::mapa({{clip, Valor::mapa({{"type", "video"}, {"scenes", Valor::lista({escena0})}})}}),
                                como);
    // The transcript is written by hand, not taken from the audio: 80 words over 40 s clear both
    // the voice and the word limit, which makes the scene a candidate.
    const std::string texto = palabras(80);
    herramientas::escribir_json(d / "transcripts.json",
                                Valor::mapa({{clip, Valor::mapa({{"segments", Valor::lista({seg(0, 40, texto)})}})}}),
                                como);
    capturar([&] { voicevet::ensure_speaker_presence(d); });
    const Valor s = (*herramientas::leer_json(d / "footage_analysis.json"))[clip]["scenes"][0];
    EXPECT_GE(s["speaker_presence"].como_real(), config::SPEAKER.min_presence) << herramientas::json_texto(s);
    EXPECT_TRUE(cutlist::_is_speech_scene(s, texto, 40.0, std::nullopt));
}

namespace {

// A detector that sees one large centred person in every frame, or fails.
class Tabla : public detector::Detector {
public:
    explicit Tabla(bool falla) : falla_(falla) {}
    detector::Detecciones predict(const cv::Mat& rgb, std::optional<double>) override {
        if (falla_) throw std::runtime_error("detector roto");
        const float w = static_cast<float>(rgb.cols), h = static_cast<float>(rgb.rows);
        // The person covers 0.4 * 0.8 = 0.32 of the frame and is centred, so each frame scores
        // 1.0. The other box covers 0.8 with its centre at -0.1 of the width; if its class were
        // not filtered out it would be the largest box and bring the score to 0.
        return {{voicevet::PERSON_CLASS_ID, w * 0.3f, h * 0.1f, w * 0.7f, h * 0.9f, 0.9f},
                // Larger and off-centre, but not a person: ignored.
                {voicevet::PERSON_CLASS_ID + 1, -0.5f * w, 0, 0.3f * w, h, 0.9f}};
    }
    std::string nombre() const override { return "tabla"; }
    std::string device() const override { return "cpu"; }

private:
    bool falla_;
};

}  // namespace

TEST(VoicevetPase, ForzadoFallosYArchivosFaltantes) {
    const fs::path d = proyecto("voicevet_pase.tabla");
    rushscan::_fabrica_detector([] { return std::make_unique<Tabla>(false); });
    int n = 0;
    capturar([&] { n = voicevet::ensure_speaker_presence(d); });
    EXPECT_EQ(n, 2);
    // The bar counts every scene taken, a missing file's too, up to all of them.
    std::vector<std::pair<std::int64_t, std::int64_t>> avance;
    capturar([&] {
        // The second argument forces a new computation. Without it both readable videos would be
        // skipped, since the run before has already stored their scores.
        n = voicevet::ensure_speaker_presence(d, true, [&](std::int64_t h, std::int64_t t) { avance.emplace_back(h, t); });
    });
    EXPECT_EQ(n, 2);
    ASSERT_GE(avance.size(), 2u);
    // Each pair must carry the number of calls as its total, so three calls read (1, 3), (2, 3),
    // (3, 3), with no step skipped or repeated.
    for (std::size_t i = 0; i < avance.size(); ++i)
        EXPECT_EQ(avance[i], std::make_pair(static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(avance.size())));
    const Valor fa = *herramientas::leer_json(d / "footage_analysis.json");
    EXPECT_EQ(fa[fixtures::ruta("vtest_extracto.mp4")]["scenes"][0]["speaker_presence"], Valor(1.0));

    // A detector failure ends the pass with nothing written.
    rushscan::_fabrica_detector([] { return std::make_unique<Tabla>(true); });
    const std::string antes = bytes(d / "footage_analysis.json");
    // The force flag matters here as well: with the stored scores in use, neither readable video
    // would be sampled and the failing detector would not be reached.
    EXPECT_THROW(capturar([&] { voicevet::ensure_speaker_presence(d, true); }), std::runtime_error);
    EXPECT_EQ(bytes(d / "footage_analysis.json"), antes);
    // The factory is shared by the whole process, so it is cleared lest later tests get the
    // failing detector.
    rushscan::_fabrica_detector({});

    // No transcripts, no footage record: a line and 0, nothing written.
    const fs::path sin = proyecto("voicevet_pase.sin_transcripciones", false);
    const std::string linea = capturar([&] { n = voicevet::ensure_speaker_presence(sin); });
    EXPECT_EQ(n, 0);
    EXPECT_EQ(linea, "  [Speaker] transcripts.json missing — skipping (strict fallback rules apply downstream)\n");
    // Both records are absent in this folder, and the line names the footage one, so that is
    // checked first.
    EXPECT_EQ(capturar([&] { n = voicevet::ensure_speaker_presence(sin / "nada"); }),
              "  [Speaker] footage_analysis.json not found — run rushscan first\n");
    // A record that does not parse ends the pass.
    herramientas::escribir_texto(sin / "transcripts.json", "{\"cortado");
    // A missing transcript is a normal skip, but a damaged one must not be taken for a missing
    // one.
    EXPECT_THROW(capturar([&] { voicevet::ensure_speaker_presence(sin); }), herramientas::ErrorJson);
}

TEST(VoicevetPrograma, CodigosDeSalida) {
    const std::string prog = std::string(VION_BUILD_DIR) + "/voicevet";
    const fs::path d = proyecto("voicevet_programa.ok");
    // The program runs as a process of its own, so a detector factory set by the tests above has
    // no effect on it.
    auto r = plataforma::ejecutar({prog, d.string()}, 120.0);
    EXPECT_EQ(r.codigo, 0) << r.errores;
    EXPECT_NE(r.salida.find("  [Speaker] 2 score(s) escritos\n"), std::string::npos) << r.salida;
    r = plataforma::ejecutar({prog, (d / "nada").string()}, 60.0);
    EXPECT_EQ(r.codigo, 1);
    // The whole output is compared: the message goes to standard output with an ERROR prefix,
    // without the line that the pass itself prints in this case.
    EXPECT_EQ(r.salida, "ERROR: footage_analysis.json not found — run rushscan first\n");
    r = plataforma::ejecutar({prog, d.string(), "--fuerza"}, 60.0);
    // Code 2 stands for wrong usage, here an unknown option and next a missing folder, apart from
    // code 1 for a folder without its footage record.
    EXPECT_EQ(r.codigo, 2);
    r = plataforma::ejecutar({prog}, 60.0);
    EXPECT_EQ(r.codigo, 2);
    r = plataforma::ejecutar({prog, "-h"}, 60.0);
    EXPECT_EQ(r.codigo, 0);
    EXPECT_NE(r.salida.find("recompute cached scores"), std::string::npos) << r.salida;
}
