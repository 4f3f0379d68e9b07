// Anchoring a recorder of a generated event with every method real: three cameras of five excerpts each (the third
// camera's clock 40 s late and little trusted) and a 48 kHz recorder of the whole event with noise of its own; then a
// recorder split into three files whose dates carry the placement from the first to the others.
#include <gtest/gtest.h>

#include "audio/soundbench/interno.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "layers/sync_medios.h"

namespace {

namespace fs = std::filesystem;
namespace sb = vion::soundbench;
namespace sm = sync_medios;
using vion::herramientas::json_texto;
using vion::herramientas::Valor;

// The recorder starts at this second of the event.
constexpr double DESDE_S = 20.0;
constexpr double RETRASO_C_S = 40.0;
// Event seconds [start, end) of each camera's excerpts.
constexpr double TRAMOS[3][5][2] = {
    {{10, 50}, {80, 140}, {200, 230}, {300, 355}, {420, 470}},
    {{30, 80}, {150, 190}, {250, 310}, {380, 400}, {500, 560}},
    {{60, 100}, {170, 225}, {330, 360}, {440, 495}, {540, 590}},
};

struct Evento {
    Valor footage = Valor::mapa();
    std::string grabadora;  // 48 kHz, from event second DESDE_S to the end
};

const Evento& evento() {
    static const Evento e = [] {
        const std::string sala = sm::evento().a_entera;
        Evento r;
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 5; ++k) {
                const double s = TRAMOS[c][k][0], f = TRAMOS[c][k][1];
                const std::string nombre = "anc_ev_" + std::to_string(c) + "_" + std::to_string(k);
                const std::string sonido = sm::ffmpeg(
                    nombre + ".wav", {"-i", sala},
                    "[0:a]atrim=start=" + std::to_string(s) + ":end=" + std::to_string(f) + ",asetpts=PTS-STARTPTS," +
                        sm::camara_lejana(100 + 5 * c + k, f - s) + "[s]");
                const std::string clip = sm::camara(nombre + ".mp4", sonido, f - s, "2024-05-01T10:00:00Z");
                const double inicio = sm::T0 + s + (c == 2 ? RETRASO_C_S : 0.0);
                r.footage.poner(clip, Valor::mapa({{"type", "video"},
                                                   {"recording_start_time", inicio},
                                                   {"camera_id", c + 1},
                                                   {"sync_confianza", c == 2 ? 0.2 : 1.0},
                                                   {"metadata", Valor::mapa({{"duration_seconds", f - s}})}}));
            }
        r.grabadora = sm::ffmpeg("anc_ev_grabadora.wav", {"-i", sala},
                                 "[0:a]atrim=start=20,asetpts=PTS-STARTPTS[x];" +
                                     sm::ruido("brown", 131, 0.004, 581) +
                                     "[n];[x][n]amix=inputs=2:duration=first:normalize=0[s]",
                                 {"-ar", "48000", "-ac", "1"});
        return r;
    }();
    return e;
}

// Answers no words: the placement comes from the sound alone.
class SinPalabras : public sb::Transcribir {
public:
    Valor transcribir(const sb::PedidoTranscripcion&) override { return Valor::mapa(); }
};

bool tiene(const Valor& lista, const std::string& x) {
    if (!lista.es_lista()) return false;
    for (const Valor& v : lista.elementos())
        if (v == Valor(x)) return true;
    return false;
}

TEST(SoundbenchAnclajeEvento, GrabadoraAnclada) {
    const Evento& ev = evento();
    const sb::Trazo dia = sb::envolvente_del_evento(ev.footage);
    ASSERT_FALSE(dia.env.empty());
    const double verdad = sm::T0 + DESDE_S;

    // The envelope and clip methods on their own, over the trace of the two cameras whose clocks are right (the late
    // camera's clips lie 40 s off in the day trace, and only the correlation votes can tell).
    Valor bien = Valor::mapa();
    for (const auto& [ruta, c] : ev.footage.entradas())
        if (c["camera_id"] != Valor(3)) bien.poner(ruta, c);
    const sb::Trazo dia_ab = sb::envolvente_del_evento(bien);
    const auto a = sb::pcm(ev.grabadora, 0.0, std::nullopt, 320 * sb::SR_HUELLA);
    ASSERT_TRUE(a);
    const auto env = sb::_envolvente(*a);
    ASSERT_TRUE(env);
    const Valor e = sb::anclar_por_envolvente(*env, dia_ab.env, dia_ab.t0, sb::SR_HUELLA, sb::MIN_NCC_EVENTO,
                                              sb::MIN_MARGEN_EVENTO, dia_ab.islas);
    EXPECT_TRUE(e["ok"].verdad()) << json_texto(e);
    EXPECT_NEAR(e["epoch"].numero_o(0.0), verdad, 0.1);
    std::vector<sb::ClipAncla> clips;
    for (const auto& [ruta, c] : bien.entradas())
        clips.push_back({c["recording_start_time"].como_real(), c["metadata"]["duration_seconds"].como_real()});
    const Valor porc = sb::anclar_por_clips(*env, dia_ab.env, dia_ab.t0, clips, sb::SR_HUELLA, dia_ab.islas);
    EXPECT_TRUE(porc["ok"].verdad()) << json_texto(porc);
    EXPECT_NEAR(porc["epoch"].numero_o(0.0), verdad, 0.1);

    // The whole anchoring.
    Valor fichas = Valor::mapa({{ev.grabadora, Valor::mapa({{"clase", "voz"}, {"duracion_s", 580.0}})}});
    SinPalabras t;
    const Valor r = sb::anclar_todos(fichas, ev.footage, Valor(), t, dia.env, dia.t0, sb::SR_HUELLA, {}, dia.islas);
    ASSERT_TRUE(r.contiene(ev.grabadora)) << json_texto(r);
    const Valor an = r[ev.grabadora];
    EXPECT_EQ(an["estado"], Valor("anclado")) << json_texto(an);
    EXPECT_NEAR(an["epoch"].numero_o(0.0), verdad, 0.02) << json_texto(an);
    EXPECT_TRUE(tiene(an["metodos"], "gcc")) << json_texto(an);
    EXPECT_NEAR(an["correccion_camaras"]["3"].numero_o(0.0), -RETRASO_C_S, 0.05) << json_texto(an);
    EXPECT_FALSE(an["correccion_camaras"].contiene("1"));
    EXPECT_FALSE(an["correccion_camaras"].contiene("2"));
    EXPECT_TRUE(an["votos_gcc"].es_lista() && !an["votos_gcc"].vacio());
}

void fechar(const fs::path& f, double mtime) {
    const auto r = vion::plataforma::ejecutar({"touch", "-d", "@" + std::to_string(static_cast<long long>(mtime)), f.string()}, 30.0);
    ASSERT_TRUE(r.ok()) << r.errores;
}

TEST(SoundbenchAnclajeEvento, DispositivoDeTresArchivos) {
    // A recorder's three files cut with sox: the event's first 200 s, then 200 s of other talk in two files. Only the
    // first has evidence; its device's dates place the other two.
    const Evento& ev = evento();
    const std::string otra = sm::ffmpeg("anc_dis_otra.wav", {"-i", sm::evento().otra},
                                        "[0:a]atrim=0:200,asetpts=PTS-STARTPTS[s]", {"-ar", "48000", "-ac", "1"});
    const fs::path d = fs::path(vion::fixtures::carpeta_temporal("sb_anclaje_evento.dispositivo")) / "ZOOM";
    fs::create_directories(d);
    const auto corre = [](const std::vector<std::string>& a) {
        const auto r = vion::plataforma::ejecutar(a, 120.0);
        ASSERT_TRUE(r.ok()) << r.errores;
    };
    const fs::path f1 = d / "ZOOM0001.WAV", f2 = d / "ZOOM0002.WAV", f3 = d / "ZOOM0003.WAV";
    corre({"sox", "-D", ev.grabadora, f1.string(), "trim", "0", "200"});
    corre({"sox", "-D", otra, f2.string(), "trim", "0", "100"});
    corre({"sox", "-D", otra, f3.string(), "trim", "100", "100"});

    const sb::Trazo dia = sb::envolvente_del_evento(ev.footage);
    const double verdad = sm::T0 + DESDE_S;
    auto fichas_de = [&] {
        return Valor::mapa({{f1.string(), Valor::mapa({{"clase", "voz"}, {"duracion_s", 200.0}})},
                            {f2.string(), Valor::mapa({{"clase", "voz"}, {"duracion_s", 100.0}})},
                            {f3.string(), Valor::mapa({{"clase", "voz"}, {"duracion_s", 100.0}})}});
    };
    SinPalabras t;

    // Dated at their ends, as a recorder writes them (its clock ten minutes off), the second and third started 450 s
    // and 900 s after the first.
    const double reloj = sm::T0 + 600.0;
    fechar(f1, reloj + 200);
    fechar(f2, reloj + 450 + 100);
    fechar(f3, reloj + 900 + 100);
    {
        Valor fichas = fichas_de();
        const Valor r = sb::anclar_todos(fichas, ev.footage, Valor(), t, dia.env, dia.t0, sb::SR_HUELLA, {}, dia.islas);
        EXPECT_EQ(r[f1.string()]["estado"], Valor("anclado")) << json_texto(r);
        EXPECT_NEAR(r[f1.string()]["epoch"].numero_o(0.0), verdad, 0.02);
        for (const auto& [f, desde] : {std::pair{f2, 450.0}, std::pair{f3, 900.0}}) {
            const Valor an = r[f.string()];
            EXPECT_EQ(an["estado"], Valor("dudoso")) << json_texto(an);
            EXPECT_EQ(an["aparato"], Valor("ZOOM")) << json_texto(an);
            EXPECT_NEAR(an["epoch"].numero_o(0.0), verdad + desde, 1.5) << json_texto(an);
        }
    }

    // Copied with one common time: the dates say nothing and the device is left out.
    for (const fs::path& f : {f1, f2, f3}) fechar(f, reloj);
    {
        Valor fichas = fichas_de();
        const Valor r = sb::anclar_todos(fichas, ev.footage, Valor(), t, dia.env, dia.t0, sb::SR_HUELLA, {}, dia.islas);
        EXPECT_EQ(r[f1.string()]["estado"], Valor("anclado")) << json_texto(r);
        for (const fs::path& f : {f2, f3}) {
            EXPECT_NE(r[f.string()]["estado"], Valor("anclado")) << json_texto(r);
            EXPECT_FALSE(r[f.string()].contiene("aparato")) << json_texto(r);
        }
    }
}

}  // namespace
