// Doubtful clips placed by their sound: on the real layer, two "days" of generated ambience (a mains hum in pink
// noise; music in crowd noise) cut into camera clips; on a scripted module, the thresholds, ties and anchors.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/datesplit.h"
#include "analysis/datesplit/interno.h"
#include "fixtures/fixtures.h"
#include "layers/sync_medios.h"

using namespace vion;
using herramientas::Valor;
namespace ds = vion::datesplit;
namespace sm = sync_medios;

namespace {

constexpr double H = 3600.0;
constexpr double T8 = 1714550400.0;  // 2024-05-01T08:00:00Z

Valor video(const char* cam, double start, double dur) {
    return Valor::mapa({{"type", "video"},
                        {"camera_id", cam},
                        {"time_source", "creation_time_utc"},
                        {"recording_start_time", start},
                        {"metadata", Valor::mapa({{"duration_seconds", dur}})}});
}

// `dur` seconds of `wav` from `desde`, under a small testsrc2 picture.
std::string clip(const std::string& nombre, const std::string& wav, double desde, double dur) {
    const std::string corte = sm::ffmpeg(nombre + ".wav", {"-i", wav},
                                         "[0:a]atrim=start=" + std::to_string(desde) + ":duration=" +
                                             std::to_string(dur) + ",asetpts=PTS-STARTPTS[s]");
    return sm::camara(nombre + ".mp4", corte, dur, "2024-05-01T08:00:00Z");
}

TEST(DatesplitAudio, UnClipFueraDeLugarVuelveASuDia) {
    // Day 1: a 50 Hz hum in pink noise. Day 2: two sweeping tones in crowd noise that swells and fades.
    const std::string dia1 = fixtures::hacer(
        "sesiones_dia1.wav", {"sox", "-R", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", "{salida}", "synth", "50",
                              "sine", "50", "pinknoise", "mix", "gain", "-8"});
    const std::string dia2 = fixtures::hacer(
        "sesiones_dia2.wav", {"sox", "-R", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", "{salida}", "synth", "50",
                              "sine", "220-660", "sine", "mix", "330-990", "brownnoise", "mix", "tremolo", "0.3", "60",
                              "gain", "-10"});
    const std::string a = clip("sesiones_ancla1", dia1, 0.0, 30.0);
    const std::string b = clip("sesiones_ancla2", dia2, 0.0, 30.0);
    const std::string u = clip("sesiones_dudoso", dia2, 12.0, 30.0);  // 18 s shared with day 2's anchor
    // Camera c's long clip bridges camera b's own pause, so b's second clip conflicts and is in doubt; its clock
    // puts it on day 1, its sound on day 2.
    const Valor fa = Valor::mapa({{a, video("cam_a", T8, 30.0)},
                                  {"/no/b/B001.MP4", video("cam_b", T8, 0.0)},
                                  {"/no/c/C001.MP4", video("cam_c", T8, 6 * H)},
                                  {u, video("cam_b", T8 + 5 * H, 30.0)},
                                  {b, video("cam_a", T8 + 14 * H, 30.0)}});
    testing::internal::CaptureStderr();
    const Valor r = ds::detect_sessions(fa);
    const std::string err = testing::internal::GetCapturedStderr();
    const Valor& ru = r[u];
    EXPECT_EQ(ru["session_index"], Valor(1)) << herramientas::json_texto(r);
    EXPECT_EQ(ru["uncertain"], Valor(false));
    const double conf = ru["confidence"].como_real();
    EXPECT_GE(conf, 0.15);
    const std::vector<Valor>& s = ru["signals"].elementos();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1], Valor("cam_gap_conflict(→1)"));
    EXPECT_EQ(s[2], Valor("audio(→1,conf=" + ds::fijo(conf, 2) + ")"));
    EXPECT_EQ(err, "INFO datesplit: [session] Audio refined sesiones_dudoso.mp4: session_0→session_1 (conf=" +
                       ds::fijo(conf, 2) + ")\n");
    // Day 1's anchor does not sound like it at all.
    const auto escucha = [](const std::string& p) { return sync::_extract_audio(p, 60.0); };
    EXPECT_LT(sync::_rms_correlate(escucha(a), escucha(u), 16000).second, ds::SESSION_CONFIDENCE_WARN);
}

// A scripted module: each clip's samples name it, and the likeness comes from a table by (anchor, clip).
struct Guion {
    std::map<std::string, float> id;
    std::map<std::pair<float, float>, double> score;
    std::vector<std::string> oidos;

    sync::Modulo modulo() {
        sync::Modulo m;
        m._extract_audio = [this](const std::string& p, double) {
            oidos.push_back(p);
            auto it = id.find(p);
            return it == id.end() ? std::vector<float>{} : std::vector<float>{it->second};
        };
        m._rms_correlate = [this](const std::vector<float>& ref, const std::vector<float>& x, int) {
            auto it = score.find({ref[0], x[0]});
            return std::pair<double, double>{0.0, it == score.end() ? 0.0 : it->second};
        };
        return m;
    }
};

Valor rec(std::int64_t s, bool uncertain) {
    return Valor::mapa({{"session_index", s},
                        {"confidence", uncertain ? 0.1 : 0.8},
                        {"signals", Valor::lista({"x"})},
                        {"uncertain", uncertain}});
}

TEST(DatesplitAudio, UmbralEmpatesYAnclas) {
    struct Caso {
        const char* nombre;
        double s0, s1;  // the doubtful clip's likeness to the anchors of sessions 0 and 1
        std::int64_t session;
        bool uncertain;
        double confidence;
        const char* signal;  // appended, or nullptr
        bool linea;
    } casos[] = {
        {"exactamente 0.15 mueve", 0.1, 0.15, 1, false, 0.15, "audio(→1,conf=0.15)", true},
        {"justo debajo no", 0.1, 0.1499, 0, true, 0.1, nullptr, false},
        {"empate: el ancla hallada antes", 0.3, 0.3, 0, false, 0.3, "audio(→0,conf=0.30)", false},
        {"cero o menos nunca gana", 0.0, -0.2, 0, true, 0.1, nullptr, false},
        {"redondeo a tres, texto con dos", 0.2, 0.4567, 1, false, 0.457, "audio(→1,conf=0.46)", true},
    };
    for (const auto& c : casos) {
        Guion g;
        g.id = {{"/a/a0.mp4", 1}, {"/a/a1.mp4", 2}, {"/a/a1b.mp4", 3}, {"/a/u.mp4", 9}};
        g.score = {{{1, 9}, c.s0}, {{2, 9}, c.s1}};
        Valor m = Valor::mapa({{"/a/a0.mp4", rec(0, false)}, {"/a/u.mp4", rec(0, true)}, {"/a/a1.mp4", rec(1, false)},
                               {"/a/a1b.mp4", rec(1, false)}});
        testing::internal::CaptureStderr();
        ds::_refine_with_audio(m, Valor::mapa(), {"/a/u.mp4"}, g.modulo());
        const std::string err = testing::internal::GetCapturedStderr();
        // A session's anchor is its first sure clip.
        EXPECT_EQ(g.oidos, (std::vector<std::string>{"/a/a0.mp4", "/a/a1.mp4", "/a/u.mp4"})) << c.nombre;
        const Valor& u = m["/a/u.mp4"];
        EXPECT_EQ(u["session_index"], Valor(c.session)) << c.nombre;
        EXPECT_EQ(u["uncertain"], Valor(c.uncertain)) << c.nombre;
        EXPECT_EQ(u["confidence"], Valor(c.confidence)) << c.nombre;
        Valor signals = Valor::lista({"x"});
        if (c.signal) signals.agregar(c.signal);
        EXPECT_EQ(u["signals"], signals) << c.nombre;
        EXPECT_EQ(err.empty(), !c.linea) << c.nombre << ": " << err;
        EXPECT_EQ(m["/a/a0.mp4"], rec(0, false));
    }
}

TEST(DatesplitAudio, SinDosSesionesConSonidoNadaCambia) {
    // An anchor without audio leaves one session: the step ends before hearing the doubtful clip.
    Guion g;
    g.id = {{"/a/a0.mp4", 1}, {"/a/u.mp4", 9}};
    g.score = {{{1, 9}, 0.9}};
    Valor m = Valor::mapa({{"/a/a0.mp4", rec(0, false)}, {"/a/a1.mp4", rec(1, false)}, {"/a/u.mp4", rec(1, true)}});
    const Valor antes = m.profunda();
    testing::internal::CaptureStderr();
    ds::_refine_with_audio(m, Valor::mapa(), {"/a/u.mp4"}, g.modulo());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g.oidos, (std::vector<std::string>{"/a/a0.mp4", "/a/a1.mp4"}));
    EXPECT_EQ(m, antes);

    // Only one session has a sure clip: nothing is heard at all.
    Guion h;
    Valor una = Valor::mapa({{"/a/a0.mp4", rec(0, false)}, {"/a/u.mp4", rec(1, true)}});
    ds::_refine_with_audio(una, Valor::mapa(), {"/a/u.mp4"}, h.modulo());
    EXPECT_TRUE(h.oidos.empty());
    // A doubtful clip without sound stays as it was, and the next one is still heard.
    Guion k;
    k.id = {{"/a/a0.mp4", 1}, {"/a/a1.mp4", 2}, {"/a/v.mp4", 8}};
    k.score = {{{2, 8}, 0.6}};
    Valor dos = Valor::mapa({{"/a/a0.mp4", rec(0, false)}, {"/a/a1.mp4", rec(1, false)}, {"/a/u.mp4", rec(0, true)},
                             {"/a/v.mp4", rec(0, true)}});
    testing::internal::CaptureStderr();
    ds::_refine_with_audio(dos, Valor::mapa(), {"/a/u.mp4", "/a/v.mp4"}, k.modulo());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dos["/a/u.mp4"], rec(0, true));
    EXPECT_EQ(dos["/a/v.mp4"]["session_index"], Valor(1));
}

}  // namespace
