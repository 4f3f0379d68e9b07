// Same-moment grouping and the multi-angle stacking of speeches, on scripted alignment results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "layers/sync_medios.h"
#include "export/sequencer.h"
#include "plan/cutlist.h"

namespace cl = vion::cutlist;
namespace sy = vion::sync;
using vion::herramientas::Valor;

namespace {

class Apilar : public ::testing::Test {
protected:
    void SetUp() override {
        cl::estado() = cl::Estado{};
        // Angle quality 0 everywhere unless a test says otherwise; no video is read.
        cl::poner_fuente({[](const std::string&, double, double) { return Valor::mapa(); },
                          [](const std::string&, const Valor&) { return 0.0; }});
    }
    void TearDown() override { cl::poner_fuente({}); }
};

Valor clip(const char* vf, double ini, double dur, const char* cam) {
    Valor c = Valor::mapa({{"video_file", vf}, {"absolute_start", ini}, {"duration", dur}});
    if (cam) c.poner("camera_id", cam);
    return c;
}

std::vector<std::vector<std::string>> nombres(const std::vector<cl::GrupoAngulos>& gs) {
    std::vector<std::vector<std::string>> r;
    for (const auto& g : gs) {
        r.emplace_back();
        for (const auto& c : g) r.back().push_back(c["video_file"].como_texto());
    }
    return r;
}

using Nombres = std::vector<std::vector<std::string>>;

// A speech entry of the timeline.
Valor entrada(const char* vf, double start, double dur, double abs, const char* seccion = "discurso") {
    return Valor::mapa({{"video_file", vf}, {"is_speech", true}, {"start", start}, {"end", start + dur},
                        {"duration", dur}, {"absolute_start", abs}, {"section", seccion}, {"camera_id", vf}});
}

// The alignment layer with scripted fine results per angle file; every request is recorded.
struct Guion {
    std::map<std::string, sy::Fina> por_archivo;
    std::vector<std::tuple<std::string, std::string, double, double, double>> pedidos;  // (modo, otro, t_ref, t_otro, dur)
    sy::Modulo modulo() {
        sy::Modulo m = sy::modulo();
        m.sincronia_fina = [this](const std::string&, double t0, const std::string& o, double t1, double d, double) {
            pedidos.emplace_back("fina", o, t0, t1, d);
            return por_archivo.at(o);
        };
        m.sincronia_por_ventanas = [this](const std::string&, double t0, const std::string& o, double t1, double d) {
            pedidos.emplace_back("ventanas", o, t0, t1, d);
            return por_archivo.at(o);
        };
        return m;
    }
};

std::vector<std::string> lineas(const std::string& texto) {
    std::vector<std::string> r;
    std::size_t i = 0, j;
    while ((j = texto.find('\n', i)) != std::string::npos) {
        r.push_back(texto.substr(i, j - i));
        i = j + 1;
    }
    return r;
}

}  // namespace

TEST(CutlistAgrupar, Cases) {
    struct Caso {
        const char* que;
        Valor clips;
        Nombres esperado;
    } casos[] = {
        {"no cover: the longer first", Valor::lista({clip("c1", 100, 300, "1"), clip("c2", 250, 350, "2")}),
         {{"c2", "c1"}}},
        {"5.0 s of overlap", Valor::lista({clip("c1", 0, 100, "1"), clip("c2", 95, 100, "2")}), {{"c1", "c2"}}},
        {"4.9 s", Valor::lista({clip("c1", 0, 100, "1"), clip("c2", 95.1, 100, "2")}), {{"c1"}, {"c2"}}},
        {"a camera restarting", Valor::lista({clip("b1", 0, 300, "2"), clip("a", 0, 600, "1"), clip("b2", 300, 200, "2")}),
         {{"a", "b1", "b2"}}},
        // Starts stamped to the second: the next file of a take seems to begin 0.04 s before the last one ends.
        {"a take in consecutive files", Valor::lista({clip("b1", 3, 40.04, "2"), clip("a", 6, 58, "1"), clip("b2", 43, 25, "2")}),
         {{"a", "b1", "b2"}}},
        {"one camera overlapping itself", Valor::lista({clip("c1", 0, 100, "1"), clip("c2", 50, 100, "1")}),
         {{"c1"}, {"c2"}}},
        {"no camera on either", Valor::lista({clip("c1", 0, 100, nullptr), clip("c2", 50, 100, nullptr)}),
         {{"c1"}, {"c2"}}},
        {"one file twice", Valor::lista({clip("c1", 0, 100, "1"), clip("c1", 50, 100, "2")}), {{"c1"}, {"c1"}}},
        {"the first group that takes it", Valor::lista({clip("a", 0, 100, "1"), clip("b", 50, 100, "1"),
                                                        clip("c", 60, 100, "3")}),
         {{"a", "c"}, {"b"}}},
        {"none", Valor::lista(), {}},
    };
    for (const auto& k : casos) EXPECT_EQ(nombres(cl::agrupar_discursos(k.clips)), k.esperado) << k.que;

    // Covering clips rank by presence plus quality.
    Valor a = clip("a", 0, 100, "1"), b = clip("b", 0, 95, "2");
    a.poner("speaker_presence", 0.2);
    b.poner("speaker_presence", 0.9);
    const Valor ambos = Valor::lista({a, b});
    EXPECT_EQ(nombres(cl::agrupar_discursos(ambos)), (Nombres{{"b", "a"}}));
    a.poner("_calidad", 1.0);
    const auto gs = cl::agrupar_discursos(ambos);
    EXPECT_EQ(nombres(gs), (Nombres{{"a", "b"}}));
    EXPECT_TRUE(gs[0][0].mismo(a));  // the caller's own maps

    EXPECT_DOUBLE_EQ(cl::_desfase_corregido(45.0, -0.569), 45.569);
}

TEST_F(Apilar, TheWorkedExample) {
    Valor plan = Valor::mapa({{"timeline", Valor::lista({entrada("/x/A.mp4", 10, 70, 1000),
                                                          entrada("/x/B.mp4", 40, 60, 996)})}});
    const Valor a = plan["timeline"][0], b = plan["timeline"][1];
    const Valor fa = Valor::mapa({{"/x/A.mp4", Valor::mapa({{"scenes", Valor::lista({
                                      Valor::mapa({{"start_time", 0}, {"end_time", 10}, {"speaker_presence", 0.9}}),
                                      Valor::mapa({{"start_time", 20}, {"end_time", 30}, {"speaker_presence", 0.4}}),
                                      Valor::mapa({{"start_time", 30}, {"end_time", 90}, {"speaker_presence", 0.6}}),
                                      Valor::mapa({{"start_time", 40}, {"end_time", 50}})})}})}});
    Guion g;
    g.por_archivo["/x/B.mp4"] = {0.8, 0.3, "audio_fino"};
    testing::internal::CaptureStdout();
    cl::_apilar_discursos(plan, fa, {}, g.modulo());
    const auto log = lineas(testing::internal::GetCapturedStdout());

    ASSERT_EQ(g.pedidos.size(), 1u);
    EXPECT_EQ(g.pedidos[0], std::make_tuple(std::string("fina"), std::string("/x/B.mp4"), 10.0, 44.0, 30.0));
    EXPECT_EQ(a["speaker_presence"], Valor(0.6));  // the scene ending at the piece's start does not overlap it
    EXPECT_EQ(b["speaker_presence"], Valor(0.0));
    EXPECT_EQ(a["track"], Valor(0));
    EXPECT_EQ(a["block_lead_s"], Valor(4.3));
    EXPECT_EQ(a["block_span_s"], Valor(74.3));
    EXPECT_EQ(a["audio_de"], Valor("/x/A.mp4"));
    EXPECT_EQ(a["audio_metodo"], Valor("v1"));
    EXPECT_EQ(a["sin_audio_camara_s"], Valor(4.3));
    EXPECT_FALSE(a.contiene("_calidad"));
    EXPECT_EQ(b["track"], Valor(1));
    EXPECT_EQ(b["stack_ref"], Valor("/x/A.mp4"));
    EXPECT_EQ(b["timeline_start_delta_s"], Valor(0.0));
    EXPECT_EQ(b["sync_metodo"], Valor("audio_fino"));
    EXPECT_EQ(b["sync_confianza"], Valor(0.8));
    EXPECT_EQ(b["sync_ajuste_s"], Valor(0.3));
    EXPECT_EQ(log, (std::vector<std::string>{"  [Apilado] A: ningún ángulo cubre el bloque, 4s sin audio de cámara",
                                             "  [Apilado] A: 2 ángulos, bloque de 74s, la principal entra a los 4s",
                                             "  [Apilado] 1 ángulo(s) en pistas superiores"}));
}

TEST_F(Apilar, UnconfirmedAngles) {
    auto plan_de = [](bool marcado) {
        Valor main = entrada("/x/A.mp4", 0, 100, 1000);
        if (marcado) main.poner("discurso_usuario", true);
        return Valor::mapa(
            {{"timeline", Valor::lista({main, entrada("/x/B.mp4", 5, 90, 1010), entrada("/x/C.mp4", 0, 100, 2000)})},
             {"sections", Valor::lista({Valor::mapa({{"section", "discurso"}, {"clip_count", 0}}),
                                        Valor::mapa({{"section", "otra"}, {"clip_count", 5}}),
                                        Valor::mapa({{"section", "discurso"}, {"clip_count", 3},
                                                     {"estimated_duration", 250.0}})})}});
    };
    Guion g;
    g.por_archivo["/x/B.mp4"] = {0.49, 7.0, "audio_fino"};

    // Not confirmed, not hand-marked, not in the confirmed set: out of the cut, into the discards.
    Valor plan = plan_de(false);
    const Valor timeline = plan["timeline"], b = timeline[1];
    testing::internal::CaptureStdout();
    cl::_apilar_discursos(plan, Valor::mapa(), {}, g.modulo());
    EXPECT_EQ(lineas(testing::internal::GetCapturedStdout()),
              std::vector<std::string>{"  [Apilado] B: sin sincronía confiable (confianza 0.49) → Sin usar"});
    EXPECT_FALSE(plan["timeline"].mismo(timeline));
    ASSERT_EQ(plan["timeline"].tamano(), 2u);
    EXPECT_TRUE(plan["timeline"][1].mismo(timeline[2]));
    EXPECT_FALSE(timeline[0].contiene("block_span_s"));  // only the main angle left: no block
    EXPECT_EQ(timeline[0]["track"], Valor(0));
    EXPECT_FALSE(b.contiene("track"));
    EXPECT_EQ(plan["sections"][0]["clip_count"], Valor(0));
    EXPECT_EQ(plan["sections"][2]["clip_count"], Valor(2));
    EXPECT_EQ(plan["sections"][2]["estimated_duration"], Valor(160.0));
    ASSERT_EQ(plan["discard_log"].tamano(), 1u);
    const Valor d = plan["discard_log"][0];
    const auto claves = d.claves();
    ASSERT_GE(claves.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(claves.begin(), claves.begin() + 7),
              (std::vector<std::string>{"video_file", "section", "reason", "start", "end", "duration",
                                        "sync_confianza"}));
    EXPECT_EQ(d["reason"], Valor("discurso_otro_angulo"));
    EXPECT_EQ(d["sync_confianza"], Valor(0.49));
    for (const char* k : {"grupo", "motivo", "frase", "carpeta"}) EXPECT_TRUE(d.contiene(k)) << k;  // its labels

    // The same angle with its file confirmed: stacked by the clocks.
    plan = plan_de(false);
    testing::internal::CaptureStdout();
    cl::_apilar_discursos(plan, Valor::mapa(), {"/x/B.mp4"}, g.modulo());
    const auto log = lineas(testing::internal::GetCapturedStdout());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "  [Apilado] B: sincronía por reloj (confianza 0.49)");
    const Valor b2 = plan["timeline"][1];
    EXPECT_EQ(b2["sync_metodo"], Valor("reloj"));
    EXPECT_EQ(b2["sync_ajuste_s"], Valor(0.0));
    EXPECT_EQ(b2["timeline_start_delta_s"], Valor(10.0));
    EXPECT_EQ(b2["track"], Valor(1));
    EXPECT_EQ(plan["timeline"].tamano(), 3u);

    // By the clocks only when both cameras' clocks are placed to the frame: B's camera placed only to the second
    // (or by its metadata hour) leaves the confirmed angle alone over the speech's words; a fine one stacks it.
    for (const auto& [precision, apila] : std::vector<std::pair<Valor, bool>>{
             {"segundo", false}, {"hora", false}, {"fina", true}, {Valor(), true}}) {
        SCOPED_TRACE(vion::herramientas::json_texto(precision));
        Valor fa = Valor::mapa({{"/x/A.mp4", Valor::mapa({{"camera_id", "cam_a"}})},
                                {"/x/B.mp4", Valor::mapa({{"camera_id", "cam_b"}})}});
        if (!precision.es_nulo()) fa["/x/B.mp4"].poner("sync_precision", precision);
        plan = plan_de(false);
        testing::internal::CaptureStdout();
        cl::_apilar_discursos(plan, fa, {"/x/B.mp4"}, g.modulo());
        const auto dicho = lineas(testing::internal::GetCapturedStdout());
        ASSERT_FALSE(dicho.empty());
        EXPECT_EQ(plan["timeline"].tamano(), 3u);
        EXPECT_EQ(plan["timeline"][1].contiene("track"), apila);
        if (!apila) {
            EXPECT_EQ(dicho[0], "  [Apilado] B: sin sincronía confirmada y su reloj no está al cuadro → queda solo, sin apilar");
        }
    }

    // A hand-marked pair measured over the whole common stretch: an angle the user does not stand behind is left
    // alone; one he does (his piece, or an angle of his speech) is the same moment and stacks by the clocks.
    plan = plan_de(true);
    g.por_archivo["/x/B.mp4"].confianza = 0.3;
    g.pedidos.clear();
    testing::internal::CaptureStdout();
    cl::_apilar_discursos(plan, Valor::mapa(), {}, g.modulo());
    EXPECT_EQ(lineas(testing::internal::GetCapturedStdout()),
              std::vector<std::string>{
                  "  [Apilado] B: sin sincronía confirmada con un discurso marcado → queda solo, sin apilar"});
    EXPECT_EQ(g.pedidos, (decltype(g.pedidos){{"ventanas", "/x/B.mp4", 10.0, 5.0, 90.0}}));
    EXPECT_EQ(plan["timeline"].tamano(), 3u);
    EXPECT_FALSE(plan["timeline"][1].contiene("track"));
    EXPECT_EQ(plan["timeline"][1]["sync_confianza"], Valor(0.3));
    EXPECT_FALSE(plan.contiene("discard_log"));
    EXPECT_EQ(plan["sections"][2]["clip_count"], Valor(3));

    plan = plan_de(true);
    testing::internal::CaptureStdout();
    cl::_apilar_discursos(plan, Valor::mapa(), {"/x/B.mp4"}, g.modulo());
    EXPECT_EQ(lineas(testing::internal::GetCapturedStdout())[0], "  [Apilado] B: sincronía por reloj (confianza 0.30)");
    EXPECT_EQ(plan["timeline"][1]["track"], Valor(1));
    EXPECT_EQ(plan["timeline"][1]["sync_metodo"], Valor("reloj"));
    EXPECT_EQ(plan["timeline"][1]["timeline_start_delta_s"], Valor(10.0));
    EXPECT_EQ(plan["timeline"][0]["block_span_s"], Valor(100.0));

    // Exactly 0.5 confirms.
    plan = plan_de(false);
    g.por_archivo["/x/B.mp4"] = {0.5, -0.25, "audio_fino"};
    testing::internal::CaptureStdout();
    cl::_apilar_discursos(plan, Valor::mapa(), {}, g.modulo());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(plan["timeline"][1]["timeline_start_delta_s"], Valor(10.25));
    EXPECT_EQ(plan["timeline"][0]["block_lead_s"], Valor(0.0));
}

// An angle of a speech the user kept by hand (a brush or "Add" over it in Unused) that its sound does not confirm
// never leaves the cut: stacked by the clocks where both are placed to the frame, else alone; no discard is left
// for it, and the section keeps its count.
TEST_F(Apilar, AnAngleKeptByHandStaysInTheCut) {
    const struct {
        const char* que;
        Valor precision;  // B's camera clock
        bool apilado;
    } casos[] = {
        {"placed to the frame", Valor("fina"), true},
        {"no word of its reach", Valor(), true},
        {"placed only to the second", Valor("segundo"), false},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.que);
        Valor b = entrada("/x/B.mp4", 5, 90, 1010);
        b.poner("rescatado_usuario", true);
        Valor plan = Valor::mapa({{"timeline", Valor::lista({entrada("/x/A.mp4", 0, 100, 1000), b})},
                                  {"sections", Valor::lista({Valor::mapa({{"section", "discurso"}, {"clip_count", 2},
                                                                          {"estimated_duration", 190.0}})})}});
        Valor fa = Valor::mapa({{"/x/A.mp4", Valor::mapa({{"camera_id", "cam_a"}})},
                                {"/x/B.mp4", Valor::mapa({{"camera_id", "cam_b"}})}});
        if (!k.precision.es_nulo()) fa["/x/B.mp4"].poner("sync_precision", k.precision);
        Guion g;
        g.por_archivo["/x/B.mp4"] = {0.33, 7.0, "audio_fino"};
        testing::internal::CaptureStdout();
        cl::_apilar_discursos(plan, fa, {}, g.modulo());
        const auto log = lineas(testing::internal::GetCapturedStdout());
        ASSERT_FALSE(log.empty());
        ASSERT_EQ(plan["timeline"].tamano(), 2u);
        EXPECT_FALSE(plan.contiene("discard_log"));
        EXPECT_EQ(plan["sections"][0]["clip_count"], Valor(2));
        EXPECT_EQ(b["sync_confianza"], Valor(0.33));
        EXPECT_EQ(b.contiene("track"), k.apilado);
        if (k.apilado) {
            EXPECT_EQ(log[0], "  [Apilado] B: sincronía por reloj (confianza 0.33)");
            EXPECT_EQ(b["sync_metodo"], Valor("reloj"));
            EXPECT_EQ(b["stack_ref"], Valor("/x/A.mp4"));
            EXPECT_EQ(b["timeline_start_delta_s"], Valor(10.0));
        } else {
            EXPECT_EQ(log[0], "  [Apilado] B: sin sincronía confirmada y su reloj no está al cuadro → queda solo, sin apilar");
        }
    }

    // Another clip of its camera that its sound placed says how far that camera's clock is off: the angle kept by
    // hand is laid by that, to the second or not.
    Valor b1 = entrada("/x/B1.mp4", 0, 40, 1010), b2 = entrada("/x/B2.mp4", 0, 40, 1055);
    b1.poner("camera_id", "cam_b");
    b2.poner("camera_id", "cam_b");
    b2.poner("rescatado_usuario", true);
    Valor plan = Valor::mapa({{"timeline", Valor::lista({entrada("/x/A.mp4", 0, 100, 1000), b1, b2})}});
    const Valor fa = Valor::mapa({{"/x/B1.mp4", Valor::mapa({{"sync_precision", "segundo"}})},
                                  {"/x/B2.mp4", Valor::mapa({{"sync_precision", "segundo"}})}});
    Guion g;
    g.por_archivo["/x/B1.mp4"] = {0.8, 0.4, "audio_fino"};
    g.por_archivo["/x/B2.mp4"] = {0.2, 3.0, "audio_fino"};
    testing::internal::CaptureStdout();
    cl::_apilar_discursos(plan, fa, {}, g.modulo());
    const auto log = lineas(testing::internal::GetCapturedStdout());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "  [Apilado] B2: sumado a mano, por el reloj de su cámara (-0.400 s, confianza 0.20)");
    EXPECT_FALSE(plan.contiene("discard_log"));
    EXPECT_EQ(b1["timeline_start_delta_s"], Valor(9.6));
    EXPECT_EQ(b2["timeline_start_delta_s"], Valor(54.6));
    EXPECT_EQ(b2["sync_metodo"], Valor("reloj"));
    EXPECT_EQ(b2["sync_ajuste_s"], Valor(0.4));
    EXPECT_EQ(b2["stack_ref"], Valor("/x/A.mp4"));
}

TEST_F(Apilar, NothingToStack) {
    sy::Modulo nunca = sy::modulo();
    nunca.sincronia_fina = [](const std::string&, double, const std::string&, double, double, double) -> sy::Fina {
        ADD_FAILURE() << "sync called";
        return {};
    };
    Valor otra = entrada("/x/A.mp4", 0, 10, 1000);
    otra.poner("is_speech", false);
    Valor plan = Valor::mapa({{"timeline", Valor::lista({otra})}});
    const Valor antes = plan.profunda();
    cl::_apilar_discursos(plan, Valor::mapa(), {}, nunca);
    EXPECT_EQ(plan, antes);

    plan = Valor::mapa({{"timeline", Valor::lista({entrada("/x/A.mp4", 0, 10, 1000), entrada("/x/B.mp4", 0, 10, 5000)})}});
    testing::internal::CaptureStdout();
    cl::_apilar_discursos(plan, Valor::mapa(), {}, nunca);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (const auto& e : plan["timeline"].elementos()) {
        EXPECT_EQ(e["track"], Valor(0));
        EXPECT_EQ(e["speaker_presence"], Valor(0.0));
        EXPECT_FALSE(e.contiene("block_span_s"));
    }
    EXPECT_THROW(cl::_apilar_discursos(plan = Valor::mapa(), Valor::mapa(), {}, nunca), std::out_of_range);
}

TEST_F(Apilar, EndToEndOnGeneratedSpeech) {
    // Two cameras of one speech, the far one hearing it 0.569 s late, and a third with unrelated talk; the clocks
    // say all three started together.
    const auto& s = sync_medios::sala40();
    Valor plan = Valor::mapa({{"timeline", Valor::lista({entrada(s.a.c_str(), 0, 40, 1000),
                                                          entrada(s.b_tarde.c_str(), 0, 40, 1000),
                                                          entrada(s.otra.c_str(), 0, 40, 1000)})},
                              {"discard_log", Valor::lista()}});
    const Valor a = plan["timeline"][0], b = plan["timeline"][1];
    testing::internal::CaptureStdout();
    cl::_apilar_discursos(plan, Valor::mapa(), {});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(a["track"], Valor(0));
    EXPECT_EQ(b["track"], Valor(1));
    EXPECT_EQ(b["stack_ref"], Valor(s.a));
    EXPECT_EQ(b["sync_metodo"], Valor("audio_fino"));
    EXPECT_NEAR(b["sync_ajuste_s"].como_real(), sync_medios::DESFASE_S, 0.001);
    // B started 0.569 s before A by its sound: the block opens with B.
    EXPECT_EQ(b["timeline_start_delta_s"], Valor(0.0));
    EXPECT_NEAR(a["block_lead_s"].como_real(), sync_medios::DESFASE_S, 0.001);
    EXPECT_EQ(a["audio_de"], Valor(s.a));  // the near camera sounds best
    EXPECT_EQ(a["audio_metodo"], Valor("astats"));
    ASSERT_EQ(plan["timeline"].tamano(), 2u);
    ASSERT_EQ(plan["discard_log"].tamano(), 1u);
    EXPECT_EQ(plan["discard_log"][0]["video_file"], Valor(s.otra));
    EXPECT_EQ(plan["discard_log"][0]["reason"], Valor("discurso_otro_angulo"));
    EXPECT_LT(plan["discard_log"][0]["sync_confianza"].como_real(), 0.5);
}

// An angle that a recorder places, as it places the main angle, stacks where the recorder puts the two (the camera
// sound of a far camera in a hall would give the loudspeakers' echo); otherwise the cameras' own sound decides.
TEST_F(Apilar, ByTheRecorderThatHeardBoth) {
    // The clocks put B 4 s before A's piece; the recorder hears B's piece start 4.041 s before A's.
    const auto grabadora = [](std::map<std::string, double> propios) {
        vion::soundbench::Usable u;
        u.propios = std::move(propios);
        u.archivo = "/x/ZOOM_corregido.wav";
        u.ruta = "/x/ZOOM.WAV";
        return u;
    };
    struct Caso {
        const char* que;
        std::vector<vion::soundbench::Usable> microfonos;
        bool por_microfono;
    } casos[] = {
        {"one recorder places both", {grabadora({{"/x/A.mp4", 100.0}, {"/x/B.mp4", 65.959}})}, true},
        {"the second recorder places both",
         {grabadora({{"/x/A.mp4", 100.0}}), grabadora({{"/x/A.mp4", 50.0}, {"/x/B.mp4", 15.959}})}, true},
        {"each recorder places one", {grabadora({{"/x/A.mp4", 100.0}}), grabadora({{"/x/B.mp4", 65.959}})}, false},
        {"seconds away from the clocks", {grabadora({{"/x/A.mp4", 100.0}, {"/x/B.mp4", 75.959}})}, false},
        {"no recorder", {}, false},
    };
    for (const auto& k : casos) {
        Valor plan = Valor::mapa({{"timeline", Valor::lista({entrada("/x/A.mp4", 10, 70, 1000),
                                                              entrada("/x/B.mp4", 40, 60, 996)})}});
        const Valor a = plan["timeline"][0], b = plan["timeline"][1];
        Guion g;
        g.por_archivo["/x/B.mp4"] = {0.8, 0.0, "audio_fino"};
        testing::internal::CaptureStdout();
        cl::_apilar_discursos(plan, Valor::mapa(), {}, g.modulo(), k.microfonos);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(b["track"], Valor(1)) << k.que;
        EXPECT_EQ(g.pedidos.empty(), k.por_microfono) << k.que;
        if (k.por_microfono) {
            EXPECT_EQ(b["sync_metodo"], Valor("microfono")) << k.que;
            EXPECT_EQ(b.obtener("sync_grabadora"), Valor("/x/ZOOM.WAV")) << k.que;
            EXPECT_FALSE(b.contiene("sync_reloj")) << k.que;  // it heard both
            EXPECT_NEAR(b["sync_ajuste_s"].numero_o(0.0), 0.041, 1e-9) << k.que;
            EXPECT_EQ(a["block_lead_s"], Valor(4.041)) << k.que;
        } else {
            EXPECT_EQ(b["sync_metodo"], Valor("audio_fino")) << k.que;
            EXPECT_EQ(a["block_lead_s"], Valor(4.0)) << k.que;
        }
        EXPECT_EQ(b["timeline_start_delta_s"], Valor(0.0)) << k.que;
    }
}

// A speech filmed in turns: each camera stopped and started again while the other rolled, so the four clips make
// one moment although the main angle meets only one of them. Every angle is measured against a placed angle it
// meets and lands at its true place, each on its own track over the block.
TEST_F(Apilar, ASpeechFilmedInTurns) {
    // Event seconds 30-54 (A2), 42-70 (B2), 58-82 (A3), 77-114 (B3): B3, the longest, leads.
    auto plan_de = [] {
        Valor tl = Valor::lista({entrada("/x/A2.mp4", 0, 24, 30), entrada("/x/B2.mp4", 0, 28, 42),
                                 entrada("/x/A3.mp4", 0, 24, 58), entrada("/x/B3.mp4", 0, 37, 77)});
        for (auto& e : tl.elementos()) e.poner("discurso_usuario", "d1");
        return Valor::mapa({{"timeline", tl}});
    };
    const cl::Textos suyos = {"/x/A2.mp4", "/x/B2.mp4", "/x/A3.mp4", "/x/B3.mp4"};
    struct Caso {
        const char* que;
        double confianza;
        std::vector<double> delta;  // A2, B2, A3 from the block's start, in seconds
        double lead;
    } casos[] = {
        // Every neighbour's sound is heard 0.2 s later than the clocks put it: the error adds up along the chain.
        {"measured", 0.9, {0.0, 12.2, 28.4}, 47.6},
        {"by the clocks", 0.1, {0.0, 12.0, 28.0}, 47.0},
    };
    for (const auto& k : casos) {
        Valor plan = plan_de();
        const Valor a2 = plan["timeline"][0], b2 = plan["timeline"][1], a3 = plan["timeline"][2], b3 = plan["timeline"][3];
        Guion g;
        for (const char* f : {"/x/A2.mp4", "/x/B2.mp4", "/x/A3.mp4", "/x/B3.mp4"})
            g.por_archivo[f] = {k.confianza, 0.2, "audio_fino"};
        testing::internal::CaptureStdout();
        cl::_apilar_discursos(plan, Valor::mapa(), suyos, g.modulo());
        testing::internal::GetCapturedStdout();
        // Each angle against one it meets: A3 against B3 (5 s), B2 against A3, A2 against B2.
        EXPECT_EQ(g.pedidos, (decltype(g.pedidos){{"ventanas", "/x/A3.mp4", 0.0, 19.0, 5.0},
                                                  {"ventanas", "/x/B2.mp4", 0.0, 16.0, 12.0},
                                                  {"ventanas", "/x/A2.mp4", 0.0, 12.0, 12.0}}))
            << k.que;
        EXPECT_EQ(plan["timeline"].tamano(), 4u) << k.que;
        EXPECT_EQ(b3["track"], Valor(0)) << k.que;
        int n = 0;
        for (const Valor& e : {a2, b2, a3}) {
            EXPECT_EQ(e["stack_ref"], Valor("/x/B3.mp4")) << k.que;
            EXPECT_NEAR(e["timeline_start_delta_s"].como_real(), k.delta[n++], 1e-9) << k.que;
        }
        std::set<std::int64_t> pistas = {a2["track"].como_entero(), b2["track"].como_entero(), a3["track"].como_entero()};
        EXPECT_EQ(pistas, (std::set<std::int64_t>{1, 2, 3})) << k.que;
        EXPECT_NEAR(b3["block_lead_s"].como_real(), k.lead, 1e-9) << k.que;
        EXPECT_NEAR(b3["block_span_s"].como_real(), k.lead + 37.0, 1e-9) << k.que;
    }
}

// A plain shot of another camera inside a speech's moment: stacked where its sound places it in the block (or, where
// the speech's camera has no sound, where a recorder placed by the shot's sound and by the clocks under the speech
// puts it), out of the cut as another angle when its camera heard the event or both clips' places in the day are
// known but the shot cannot be placed, left alone otherwise.
TEST_F(Apilar, AShotInsideASpeechIsAnAngleOfIt) {
    struct Caso {
        const char* que;
        double confianza, offset;
        const char* metodo_reloj;  // how the shot's camera clock was placed
        double abs;                // the shot's start on the event clock
        const char* queda;         // "apilado", "fuera" or "solo"
        const char* metodo_habla = nullptr;  // how the speech's camera clock was placed
        bool microfono = false;              // a recorder placed by the shot's sound, by the clocks under the speech
        double largo = 4.0;                  // the shot's length as it stays
        bool a_mano = false;                 // the user kept it by hand
        const char* precision = nullptr;     // how finely the shot's camera clock is placed
        bool clave_de_ruta = false;          // the recorder's line keeps B under its path's key (two cameras' B)
    } casos[] = {
        {"confirmed", 0.8, 0.02, "audio_evento", 1048.6, "apilado"},
        {"confirmed, by the metadata clock", 0.8, -0.4, nullptr, 1048.6, "apilado"},
        {"not confirmed, its camera heard the event", 0.3, 0.0, "audio_evento", 1048.6, "fuera"},
        {"not confirmed, nothing says it heard it", 0.3, 0.0, nullptr, 1048.6, "solo"},
        {"confirmed, but placed past the block's end", 0.8, -3.0, "audio_evento", 1085.0, "fuera"},
        {"outside the speech", 0.8, 0.0, "audio_evento", 1200.0, "solo"},
        {"the speech's camera without sound, on its own clock: the same moment by the clocks", 0.0, 0.0, "referencia",
         1048.6, "fuera", "propio"},
        {"the speech's camera on a clock that disagrees with the others", 0.0, 0.0, "referencia", 1048.6, "solo",
         "sequence_fallback"},
        {"the speech's camera without sound, a recorder ties the two", 0.0, 0.3, "referencia", 1048.6, "apilado",
         "propio", true},
        {"a recorder ties the two, its line keyed by B's path as another camera also writes B", 0.0, 0.3,
         "referencia", 1048.6, "apilado", "propio", true, 4.0, false, nullptr, true},
        {"tied, and a second's clock slack past the block's end: its tail cut", 0.0, -0.4, "referencia", 1086.0,
         "apilado", "propio", true, 3.6},
        // Kept by hand: never out of the cut; by the clocks where both are placed to the frame.
        {"kept by hand, its camera heard the event: by the clocks", 0.3, 0.0, "audio_evento", 1048.6, "apilado",
         nullptr, false, 4.0, true},
        {"kept by hand, the speech's camera on its own clock: by the clocks", 0.0, 0.0, "referencia", 1048.6,
         "apilado", "propio", false, 4.0, true},
        {"kept by hand, its camera placed only to the second", 0.3, 0.0, "audio_evento", 1048.6, "solo", nullptr,
         false, 4.0, true, "segundo"},
        {"kept by hand, confirmed by its sound", 0.8, 0.02, "audio_evento", 1048.6, "apilado", nullptr, false, 4.0,
         true},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.que);
        Valor habla = entrada("/x/A.mp4", 0, 90, 1000);
        Valor plano = Valor::mapa({{"video_file", "/x/B.mp4"}, {"is_speech", false}, {"start", 10.0}, {"end", 14.0},
                                   {"duration", 4.0}, {"absolute_start", k.abs}, {"section", "general"},
                                   {"camera_id", "cam_b"}});
        if (k.a_mano) plano.poner("rescatado_usuario", true);
        Valor plan = Valor::mapa({{"timeline", Valor::lista({habla, plano})},
                                  {"sections", Valor::lista({Valor::mapa({{"section", "general"}, {"clip_count", 1},
                                                                          {"estimated_duration", 4.0}})})}});
        Valor fb = Valor::mapa({{"metadata", Valor::mapa({{"duration_seconds", 30.0}})},
                                {"time_source", "creation_time_utc"}, {"camera_id", "cam_b"}});
        if (k.metodo_reloj) fb.poner("sync_method", k.metodo_reloj);
        if (k.precision) fb.poner("sync_precision", k.precision);
        Valor fa = Valor::mapa({{"/x/B.mp4", fb}});
        if (k.metodo_habla)
            fa.poner("/x/A.mp4", Valor::mapa({{"sync_method", k.metodo_habla}, {"time_source", "creation_time_utc"}}));
        std::vector<vion::soundbench::Usable> microfonos;
        if (k.microfono) {
            // B's second 10 lies `offset` s earlier in the block than the clocks say.
            vion::soundbench::Usable u;
            u.propios = {{"/x/A.mp4", 100.0}, {"/x/B.mp4", 100.0 + k.abs - 1000.0 - k.offset - 10.0}};
            u.camaras = std::set<std::string>{k.clave_de_ruta ? vion::soundbench::clave_de_clip("/x/B.mp4", {"B"}) : "B"};
            u.ruta = "/a/ZOOM.WAV";
            u.por_reloj = {"/x/A.mp4"};
            microfonos.push_back(u);
        }
        Guion g;
        g.por_archivo["/x/B.mp4"] = {k.confianza, k.offset, "audio_fino"};
        testing::internal::CaptureStdout();
        cl::_apilar_discursos(plan, fa, {}, g.modulo(), microfonos);
        testing::internal::GetCapturedStdout();

        const std::string queda = k.queda;
        if (queda == "solo" && std::string(k.que) == "outside the speech") {
            EXPECT_TRUE(g.pedidos.empty());
        } else {
            // Measured over the most of the files' common sound the fine sync takes, around the shot.
            ASSERT_EQ(g.pedidos.size(), 1u);
            const auto& [modo, otro, t_ref, t_otro, dur] = g.pedidos[0];
            EXPECT_EQ(modo, "fina");
            EXPECT_NEAR(dur, std::min(30.0, 1090.0 - (k.abs - 10.0)), 1e-9);
            EXPECT_NEAR(t_ref - t_otro, k.abs - 10.0 - 1000.0, 1e-9);  // the same moment by the clocks
        }
        const Valor tl = plan["timeline"];
        const bool en_corte = tl.tamano() == 2;
        EXPECT_EQ(en_corte, queda != "fuera");
        EXPECT_EQ(plano.contiene("track"), queda == "apilado");
        if (queda == "apilado") {
            EXPECT_EQ(plano["track"], Valor(1));
            EXPECT_EQ(plano["stack_ref"], Valor("/x/A.mp4"));
            EXPECT_EQ(plano["is_speech"], Valor(true));
            EXPECT_NEAR(plano["timeline_start_delta_s"].como_real(), k.abs - 1000.0 - k.offset, 0.0005);
            EXPECT_NEAR(plano["duration"].como_real(), k.largo, 0.0005);
            EXPECT_NEAR(plano["end"].como_real() - plano["start"].como_real(), k.largo, 0.0005);
            if (k.microfono) {
                // Tied by the recording, which only the clocks place under the speech's silent camera.
                EXPECT_EQ(plano["sync_metodo"], Valor("microfono"));
                EXPECT_EQ(plano.obtener("sync_grabadora"), Valor("/a/ZOOM.WAV"));
                EXPECT_EQ(plano.obtener("sync_reloj"), Valor("/x/A.mp4"));
            }
            if (k.a_mano && k.confianza < 0.5) {
                EXPECT_EQ(plano["sync_metodo"], Valor("reloj"));
                EXPECT_EQ(plano["sync_ajuste_s"], Valor(0.0));
            }
            EXPECT_EQ(habla["block_span_s"], Valor(90.0));
            EXPECT_EQ(habla["audio_de"], Valor("/x/A.mp4"));
        }
        if (queda == "fuera") {
            ASSERT_EQ(plan["discard_log"].tamano(), 1u);
            EXPECT_EQ(plan["discard_log"][0]["reason"], Valor("discurso_otro_angulo"));
            EXPECT_EQ(plan["discard_log"][0]["sync_confianza"], Valor(k.confianza));
            EXPECT_EQ(plan["sections"][0]["clip_count"], Valor(0));
        } else {
            EXPECT_FALSE(plan.contiene("discard_log"));
        }
    }
}

// Another camera's file cut in pieces inside a speech, every piece marked as speech (inherited along its recording):
// the grouping takes one piece, the others are the same moment. Each piece inside the speech is stacked on the
// same upper track where its sound places it, or leaves the cut as another angle with its reason; a piece that runs
// past the speech's end is not inside it and stays.
TEST_F(Apilar, AFileCutInPiecesInsideASpeechEntersOnlyWithIt) {
    struct Caso {
        const char* que;
        double confianza, offset;
    } casos[] = {{"its sound places it", 0.8, 0.04}, {"its sound does not", 0.3, 0.0}};
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.que);
        Valor a = entrada("/x/A.mp4", 0, 90, 1000);
        std::vector<Valor> b = {entrada("/x/B.mp4", 5, 20, 1005), entrada("/x/B.mp4", 30, 6, 1030),
                                entrada("/x/B.mp4", 51.2, 6, 1051.2), entrada("/x/B.mp4", 85, 10, 1085)};
        for (Valor& x : b) x.poner("camera_id", "cam_b");
        Valor plan = Valor::mapa(
            {{"timeline", Valor::lista({a, b[0], b[1], b[2], b[3]})},
             {"sections", Valor::lista({Valor::mapa({{"section", "discurso"}, {"clip_count", 5},
                                                     {"estimated_duration", 132.0}})})}});
        const Valor fa = Valor::mapa({{"/x/B.mp4", Valor::mapa({{"metadata", Valor::mapa({{"duration_seconds", 100.0}})}})}});
        Guion g;
        g.por_archivo["/x/B.mp4"] = {k.confianza, k.offset, "audio_fino"};
        testing::internal::CaptureStdout();
        cl::_apilar_discursos(plan, fa, {}, g.modulo());
        testing::internal::GetCapturedStdout();

        // Every piece inside the speech was measured against it; the one past its end was not.
        EXPECT_EQ(g.pedidos.size(), 3u);
        const Valor tl = plan["timeline"];
        // On the base track only the speech and the piece past its end.
        std::vector<std::string> base;
        for (const Valor& e : tl.elementos())
            if (!e.contiene("stack_ref")) base.push_back(e["video_file"].como_texto() + "@" + std::to_string(e["start"].como_entero()));
        EXPECT_EQ(base, (std::vector<std::string>{"/x/A.mp4@0", "/x/B.mp4@85"}));
        EXPECT_FALSE(b[3].contiene("stack_ref"));
        if (k.confianza >= 0.5) {
            EXPECT_EQ(tl.tamano(), 5u);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(b[i]["track"], Valor(1)) << i;  // one track for the file's pieces
                EXPECT_EQ(b[i]["stack_ref"], Valor("/x/A.mp4")) << i;
                EXPECT_NEAR(b[i]["timeline_start_delta_s"].como_real(),
                            b[i]["absolute_start"].como_real() - 1000.0 - k.offset, 0.0005)
                    << i;
            }
            EXPECT_EQ(a["block_span_s"], Valor(90.0));
            EXPECT_FALSE(plan.contiene("discard_log"));
        } else {
            EXPECT_EQ(tl.tamano(), 2u);
            ASSERT_EQ(plan["discard_log"].tamano(), 3u);
            for (const Valor& d : plan["discard_log"].elementos()) {
                EXPECT_EQ(d["reason"], Valor("discurso_otro_angulo"));
                EXPECT_EQ(d["sync_confianza"], Valor(0.3));
            }
            EXPECT_EQ(plan["sections"][0]["clip_count"], Valor(2));
            EXPECT_EQ(plan["sections"][0]["estimated_duration"], Valor(100.0));
        }
    }
}

// A hand correction of a camera whose clip is an angle of a speech (the clocks moved by the user's shift, the
// footage entry holding the shift): the sound is measured where the cameras' measured clocks put the angle, and the
// angle lands the shift away from where its sound places it, whichever of its sound, a recorder that heard both or
// a shot inside the speech places it. A shift too large for the sound to undo places the camera by hand: the sound
// is measured around it.
TEST_F(Apilar, AHandShiftMovesTheAngleByJustThat) {
    const auto grabadora = [] {
        vion::soundbench::Usable u;
        u.propios = {{"/x/A.mp4", 100.0}, {"/x/B.mp4", 65.959}};  // B's piece 4.041 s before A's
        u.archivo = "/x/ZOOM_corregido.wav";
        return std::vector<vion::soundbench::Usable>{u};
    };
    struct Caso {
        const char* que;
        double a_mano_a, a_mano_b;  // the hand shifts of A's and B's cameras
        bool por_microfono;
        double separacion;  // B's start against A's in the block
    } casos[] = {
        {"no shift", 0.0, 0.0, false, -4.3},
        {"B one frame later", 0.0, 0.04, false, -4.26},
        {"B one second later", 0.0, 1.0, false, -3.3},
        {"B one second earlier", 0.0, -1.0, false, -5.3},
        {"A one frame later", 0.04, 0.0, false, -4.34},
        {"B one frame later, by the recorder", 0.0, 0.04, true, -4.001},
        {"B moved into place by hand", 0.0, 30.0, false, -4.3},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.que);
        // B's piece starts 4 s before A's by the measured clocks; the hand shift moves B's clock by its own shift
        // (and, past the sound's reach, where the clocks had it 30 s off).
        const double lejos = k.a_mano_b > sy::RADIO_S ? -k.a_mano_b : 0.0;
        Valor plan = Valor::mapa({{"timeline", Valor::lista({entrada("/x/A.mp4", 10, 70, 1000 + k.a_mano_a),
                                                              entrada("/x/B.mp4", 40, 60, 996 + k.a_mano_b + lejos)})}});
        const Valor a = plan["timeline"][0], b = plan["timeline"][1];
        Valor fa = Valor::mapa();
        if (k.a_mano_a != 0.0) fa.poner("/x/A.mp4", Valor::mapa({{"sync_corrimiento_s", k.a_mano_a}}));
        if (k.a_mano_b != 0.0) fa.poner("/x/B.mp4", Valor::mapa({{"sync_corrimiento_s", k.a_mano_b}}));
        Guion g;
        g.por_archivo["/x/B.mp4"] = {0.8, 0.3, "audio_fino"};
        testing::internal::CaptureStdout();
        cl::_apilar_discursos(plan, fa, {}, g.modulo(), k.por_microfono ? grabadora() : std::vector<vion::soundbench::Usable>{});
        const std::string log = testing::internal::GetCapturedStdout();
        ASSERT_EQ(b["track"], Valor(1)) << log;
        if (!k.por_microfono) {
            // The sound is asked at the measured clocks: A at 10 s, B at 44 s, as with no shift.
            ASSERT_EQ(g.pedidos.size(), 1u);
            const auto& [modo, otro, t_ref, t_otro, dur] = g.pedidos[0];
            EXPECT_EQ(modo, "fina");
            EXPECT_NEAR(t_ref, 10.0, 1e-9);
            EXPECT_NEAR(t_otro, 44.0, 1e-9);
            EXPECT_EQ(dur, 30.0);
        }
        const double sep = b["timeline_start_delta_s"].como_real() - a["block_lead_s"].como_real();
        EXPECT_NEAR(sep, k.separacion, 1e-9) << log;
        const bool corrida = k.a_mano_a != k.a_mano_b && k.a_mano_b <= sy::RADIO_S;
        EXPECT_EQ(log.find("corrida a mano") != std::string::npos, corrida) << log;
    }

    // A shot inside the speech, of a camera shifted one frame by hand: one frame from where its sound places it.
    for (const double mano : {0.0, 0.04}) {
        SCOPED_TRACE(mano);
        Valor habla = entrada("/x/A.mp4", 0, 90, 1000);
        Valor plano = Valor::mapa({{"video_file", "/x/B.mp4"}, {"is_speech", false}, {"start", 10.0}, {"end", 14.0},
                                   {"duration", 4.0}, {"absolute_start", 1048.6 + mano}, {"section", "general"},
                                   {"camera_id", "cam_b"}});
        Valor plan = Valor::mapa({{"timeline", Valor::lista({habla, plano})}});
        Valor fb = Valor::mapa({{"metadata", Valor::mapa({{"duration_seconds", 30.0}})}, {"sync_method", "manual"}});
        if (mano != 0.0) fb.poner("sync_corrimiento_s", mano);
        Guion g;
        g.por_archivo["/x/B.mp4"] = {0.8, 0.02, "audio_fino"};
        testing::internal::CaptureStdout();
        cl::_apilar_discursos(plan, Valor::mapa({{"/x/B.mp4", fb}}), {}, g.modulo());
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(g.pedidos.size(), 1u);
        const auto& [modo, otro, t_ref, t_otro, dur] = g.pedidos[0];
        EXPECT_NEAR(t_ref - t_otro, 1048.6 - 10.0 - 1000.0, 1e-9);  // measured where the measured clocks put it
        ASSERT_EQ(plano["track"], Valor(1));
        EXPECT_NEAR(plano["timeline_start_delta_s"].como_real(), 48.6 - 0.02 + mano, 0.0005);
    }
}

// An angle of another frame rate is laid on the pair of frames (its in point on a frame of its own file, its start
// on a frame of the sequence) that best keeps it on the main shot's sound. The pairs two rates make lie on a lattice
// of their frames' common divisor: 1001/120000 s at 23.976 against 29.97 or 59.94, so within 4.17 ms wherever the
// angle moves, as at the sequence's rate or half of it within half a frame; at 25 or 50 against 59.94 or 29.97 the
// lattice is 1/60000 or 1/30000 s, and entering the angle up to 6 s later (its head left to the shots under it, its
// end where it was) brings every offset within half a millisecond, the half second alone only within 1.3 to 3 ms.
// The angle that is the block's camera sound keeps its head. The plan's seconds give that pair to the exporter's
// rounding, and the trust report's figure is the pair's own.
TEST(CutlistAngulosAlCuadro, ElParQueMejorGuardaSuSonido) {
    const double F2398 = 24000.0 / 1001.0, F5994 = 60000.0 / 1001.0, F2997 = 30000.0 / 1001.0;
    const auto f = [](double s, double fps) { return static_cast<long long>(std::nearbyint(s * fps)); };
    struct Caso {
        double fps_angulo, seq_fps, tope_s;
        bool suena;  // the angle's camera sound is the block's
    } casos[] = {{F2398, F5994, 0.00418, false}, {F2398, F2997, 0.00418, false}, {25.0, F5994, 0.0005, false},
                 {25.0, F2997, 0.0005, false},   {50.0, F5994, 0.0005, false},  {25.0, F2997, 0.0031, true},
                 {F5994, F5994, 0.00835, false}, {F2997, F5994, 0.00835, false}};
    for (const Caso& k : casos) {
        double peor = 0.0, peor_ingenuo = 0.0, mas_tarde = 0.0, suma = 0.0;
        constexpr int N = 200;
        for (int n = 0; n < N; ++n) {
            SCOPED_TRACE(::testing::Message() << k.fps_angulo << " in " << k.seq_fps << ", case " << n);
            // The main shot from second 3.1 of its file, at 0.4 s into the block of 40 s; the angle of 30 s from
            // 11.2 + n/997 s into its file at 2.0 + n/313 s into the block.
            const double start = 11.2 + n / 997.0, delta = 2.0 + n / 313.0;
            Valor principal = Valor::mapa({{"video_file", "/m/A.mp4"}, {"start", 3.1}, {"end", 40.0},
                                           {"block_lead_s", 0.4}, {"block_span_s", 40.0}});
            if (k.suena) principal.poner("audio_de", "/m/B.mp4");
            Valor plan = Valor::mapa(
                {{"timeline",
                  Valor::lista({principal, Valor::mapa({{"video_file", "/m/B.mp4"}, {"track", 1}, {"stack_ref", "/m/A.mp4"},
                                                        {"start", start}, {"end", start + 30.0}, {"fps", k.fps_angulo},
                                                        {"timeline_start_delta_s", delta}})})}});
            const Valor fa = vion::herramientas::json_leer(R"({"/m/B.mp4": {"metadata": {"duration_seconds": 60.0}}})");
            ASSERT_EQ(cl::_angulos_al_cuadro(plan, fa, k.seq_fps), 1);
            const Valor b = plan["timeline"][1];
            const double s2 = b["start"].como_real(), d2 = b["timeline_start_delta_s"].como_real();
            EXPECT_NEAR(b["end"].como_real(), start + 30.0, 1e-9) << "its end stays";
            EXPECT_GE(s2 - start, -0.5 - 1.0 / k.fps_angulo);
            EXPECT_LE(s2 - start, k.suena ? 0.5 + 1.0 / k.fps_angulo : 6.0);
            mas_tarde = std::max(mas_tarde, s2 - start);
            suma += s2 - start;
            // As the sequence writes it: the angle's in point and start in frames, the main shot's likewise.
            const long long in_b = f(s2, k.seq_fps), st_b = f(d2, k.seq_fps);
            const long long cuadro_b = f(static_cast<double>(in_b) / k.seq_fps, k.fps_angulo);  // the file's frame
            EXPECT_NEAR(cuadro_b / k.fps_angulo, s2, 1e-5) << "the in point is a frame of the angle's file";
            const double cero_a = static_cast<double>(f(0.4, k.seq_fps) - f(3.1, k.seq_fps)) / k.seq_fps;
            const double verdad = cero_a + (delta - start) - (0.4 - 3.1);
            const auto resto_de = [&](long long c) {
                return static_cast<double>(f(verdad + c / k.fps_angulo, k.seq_fps)) / k.seq_fps - c / k.fps_angulo - verdad;
            };
            const double resto = static_cast<double>(st_b) / k.seq_fps - cuadro_b / k.fps_angulo - verdad;
            peor = std::max(peor, std::abs(resto));
            // It goes no later than needed: every frame it passed over is left further off.
            const long long c0 = f(start, k.fps_angulo);
            for (long long c = c0 + std::llround(0.5 * k.fps_angulo) + 1; c < cuadro_b; ++c) {
                if (f(static_cast<double>(f(c / k.fps_angulo, k.seq_fps)) / k.seq_fps, k.fps_angulo) != c) continue;
                EXPECT_GT(std::abs(resto_de(c)), 0.0005);
            }
            // The trust report sees the angle's picture where the exported items lay it against the main shot's.
            EXPECT_NEAR(vion::sequencer::desfase_de_imagen(b, k.seq_fps) - vion::sequencer::desfase_de_imagen(plan["timeline"][0], k.seq_fps),
                        -resto, 1e-5);
            const long long cuadro0 = f(static_cast<double>(f(start, k.seq_fps)) / k.seq_fps, k.fps_angulo);
            peor_ingenuo = std::max(peor_ingenuo, std::abs(static_cast<double>(f(delta, k.seq_fps)) / k.seq_fps -
                                                           cuadro0 / k.fps_angulo - verdad));
        }
        EXPECT_LE(peor, k.tope_s) << k.fps_angulo << " in " << k.seq_fps;
        std::printf("%.3f fps in %.3f%s: up to %.2f ms (each second rounded apart: %.2f ms), entering up to %.2f s "
                    "later (%.2f s on average)\n",
                    k.fps_angulo, k.seq_fps, k.suena ? " (the block's sound)" : "", peor * 1000, peor_ingenuo * 1000,
                    mas_tarde, suma / N);
    }
    // An angle at the start of its file and of the block keeps both at 0 or after.
    Valor plan = Valor::mapa(
        {{"timeline", Valor::lista({Valor::mapa({{"video_file", "/m/A.mp4"}, {"start", 0.0}, {"end", 9.0}}),
                                    Valor::mapa({{"video_file", "/m/B.mp4"}, {"track", 1}, {"stack_ref", "/m/A.mp4"},
                                                 {"start", 0.0}, {"end", 9.0}, {"fps", F2398},
                                                 {"timeline_start_delta_s", 0.0}})})}});
    cl::_angulos_al_cuadro(plan, Valor::mapa(), F5994);
    EXPECT_GE(plan["timeline"][1]["start"].como_real(), 0.0);
    EXPECT_GE(plan["timeline"][1]["timeline_start_delta_s"].como_real(), 0.0);
    EXPECT_LE(plan["timeline"][1]["end"].como_real(), 9.0 + 1e-6) << "no frame past an unknown length";
}

// A file the cut takes in two pieces that meet, both over one block: the second is laid no earlier than where the
// first ends on their track, whatever pair it could reach by starting sooner.
TEST(CutlistAngulosAlCuadro, DosPiezasDeUnArchivoNoSePisan) {
    const double F2398 = 24000.0 / 1001.0, F5994 = 60000.0 / 1001.0;
    const auto f = [](double s, double fps) { return static_cast<long long>(std::nearbyint(s * fps)); };
    for (int n = 0; n < 60; ++n) {
        SCOPED_TRACE(n);
        const double x = n / 997.0;
        const auto pieza = [&](double start, double end, double delta) {
            return Valor::mapa({{"video_file", "/m/B.mp4"}, {"track", 1}, {"stack_ref", "/m/A.mp4"}, {"start", start},
                                {"end", end}, {"fps", F2398}, {"timeline_start_delta_s", delta},
                                {"absolute_start", 1000.0 + start}});
        };
        Valor plan = Valor::mapa(
            {{"timeline", Valor::lista({Valor::mapa({{"video_file", "/m/A.mp4"}, {"start", 0.0}, {"end", 40.0},
                                                     {"block_lead_s", 0.0}, {"block_span_s", 40.0}}),
                                        pieza(5.0, 10.0, 2.0 + x), pieza(10.0, 20.0, 7.0 + x)})}});
        const Valor fa = vion::herramientas::json_leer(R"({"/m/B.mp4": {"metadata": {"duration_seconds": 60.0}}})");
        cl::_angulos_al_cuadro(plan, fa, F5994);
        const Valor p1 = plan["timeline"][1], p2 = plan["timeline"][2];
        const long long fin1 = f(p1["timeline_start_delta_s"].como_real(), F5994) + f(p1["end"].como_real(), F5994) -
                               f(p1["start"].como_real(), F5994);
        EXPECT_GE(f(p2["timeline_start_delta_s"].como_real(), F5994), fin1);
    }
}

// A 29.97 fps take the camera wrote as two files, both angles over a 50 fps speech: the second, whose recording
// time says it began 0.18 s after the first ended, goes on at the first's next frame, on the same track; an angle of
// another camera keeps its own track, numbered after it.
TEST(CutlistAngulosAlCuadro, UnaTomaEnArchivosSeguidosEnUnaPista) {
    const double F2997 = 30000.0 / 1001.0, largo = 624 / F2997;  // 20.8208 s
    const auto f = [](double s, double fps) { return static_cast<long long>(std::nearbyint(s * fps)); };
    const auto angulo = [&](const char* vf, const char* cam, std::int64_t pista, double abs0, double delta,
                            double dur) {
        return Valor::mapa({{"video_file", vf}, {"camera_id", cam}, {"track", pista}, {"stack_ref", "/m/B.mp4"},
                            {"start", 0.0}, {"end", dur}, {"fps", F2997}, {"frame_count", 624},
                            {"absolute_start", abs0}, {"timeline_start_delta_s", delta}});
    };
    Valor plan = Valor::mapa(
        {{"timeline",
          Valor::lista({angulo("/m/C0001.MP4", "cam_a", 1, 1000.0, 0.0, largo),
                        Valor::mapa({{"video_file", "/m/B.mp4"}, {"start", 0.0}, {"end", 44.0}, {"fps", 50.0},
                                     {"block_lead_s", 0.4}, {"block_span_s", 44.4}, {"absolute_start", 1000.4}}),
                        angulo("/m/D.MP4", "cam_d", 2, 1010.0, 10.0, 12.0),
                        angulo("/m/C0002.MP4", "cam_a", 3, 1021.0, 21.0, 20.0)})}});
    ASSERT_EQ(cl::_angulos_al_cuadro(plan, Valor::mapa(), 50.0), 3);
    const Valor tl = plan["timeline"];
    const Valor &c1 = tl[0], &d = tl[2], &c2 = tl[3];
    EXPECT_EQ(c2["track"], c1["track"]);
    EXPECT_EQ(c1["track"].como_entero(), 1);
    EXPECT_EQ(d["track"].como_entero(), 2);
    EXPECT_EQ(c2["start"].como_real(), 0.0);
    // As the export writes them: the second file's first frame right after the first's last.
    const long long fin1 = f(c1["timeline_start_delta_s"].como_real(), 50.0) +
                           std::min(f(c1["end"].como_real(), 50.0), static_cast<long long>(624 / F2997 * 50.0 + 1e-6)) -
                           f(c1["start"].como_real(), 50.0);
    EXPECT_EQ(f(c2["timeline_start_delta_s"].como_real(), 50.0), fin1);
    EXPECT_EQ(fin1, 1041);
}
