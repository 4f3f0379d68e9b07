// The clock decision on a scripted alignment module and scripted window measurements: every outcome of one
// camera's correction, the windows, the pair measurement, the consolidation, the time camera and the manual
// corrections laid over the measured ones.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "analysis/relojes.h"
#include "core/herramientas.h"

namespace {

using namespace vion;
using herramientas::json_leer;
using herramientas::Valor;
using relojes::Clip;

// JSON text with non-ASCII characters as they are.
std::string texto(const Valor& v) {
    herramientas::OpcionesJson op;
    op.ensure_ascii = false;
    return herramientas::json_texto(v, op);
}

// A module whose coarse offset, clock check and fine alignment are given; it records what it was asked.
struct Guion {
    sync::Desfase grueso;
    bool fiable = false;
    std::function<bool(const Valor&)> fiable_de;  // when set, answers the check instead of `fiable`
    sync::Fina fina;
    std::vector<std::optional<double>> limites;  // desfase_max_s of every coarse call
    int envolventes = 0;
    std::vector<bool> con_clip;  // whether each event envelope was given a clip function

    sync::Modulo modulo() {
        sync::Modulo m = sync::modulo();
        m.envolvente_evento = [this](const sync::Pares& p, const sync::FuncionClip& clip) {
            ++envolventes;
            con_clip.push_back(static_cast<bool>(clip));
            sync::EnvolventeEvento e;
            e.t0 = p.empty() ? 0.0 : p.front().second;
            return e;
        };
        m.desfase_evento = [this](const sync::EnvolventeEvento&, const sync::EnvolventeEvento&,
                                  std::optional<double> max_s) {
            limites.push_back(max_s);
            return grueso;
        };
        m.check_timestamp_reliability = [this](const Valor& mapa) {
            return sync::Fiabilidad{fiable_de ? fiable_de(mapa) : fiable};
        };
        m.sincronia_fina = [this](const std::string&, double, const std::string&, double, double, double) {
            return fina;
        };
        return m;
    }
};

// Window measurements handed out in order (missing ones give no number).
struct Medidas {
    std::vector<relojes::Medida> lista;
    std::size_t i = 0;
    std::vector<std::tuple<double, double, double, double>> pedidas;  // ref_t0, tgt_t0, dur_s, desde_s
    relojes::Medir medir() {
        return [this](const std::string&, double rt, const std::string&, double tt, double dur, double desde) {
            pedidas.emplace_back(rt, tt, dur, desde);
            return i < lista.size() ? lista[i++] : relojes::Medida{};
        };
    }
};

relojes::Medida gcc(double x) { return {x, "gcc", 1.0}; }
relojes::Medida env(double x) { return {x, "envolvente", 0.6}; }
relojes::Medida nada() { return {}; }

Clip clip(std::string p, double base, double dur, Valor hora = Valor::mapa()) { return {std::move(p), base, dur, hora}; }
Valor hora(double epoch, const char* fuente) { return Valor::mapa({{"epoch", epoch}, {"fuente", fuente}}); }

Valor una(Guion& g, Medidas& m, const std::vector<Clip>& ref, const std::vector<Clip>& cam, bool confiable) {
    const sync::Modulo mod = g.modulo();
    return relojes::_sincronizar_una(mod, m.medir(), ref, cam, sync::EnvolventeEvento{}, confiable,
                                     [&](const sync::Pares& p) { return mod.envolvente_evento(p, {}); });
}

TEST(RelojesUna, SalidasDeLaTabla) {
    // One pair overlapping 400 s once the coarse +12.34 s is applied: six windows.
    const std::vector<Clip> ref = {clip("r", 1000.0, 400.0, hora(1000.0, "red"))};
    const std::vector<Clip> cam = {clip("c", 987.66, 400.0, hora(1000.0, "red"))};
    const sync::Desfase bien{true, 12.34, ""};
    struct Caso {
        const char* nombre;
        sync::Desfase grueso;
        bool confiable;
        std::vector<relojes::Medida> medidas;
        const char* esperado;
    } casos[] = {
        {"3 de 4", bien, false, {gcc(0.01), nada(), env(0.02), gcc(0.03), env(0.9), nada()},
         R"({"metodo": "audio", "corr": 12.36, "confianza": 0.75, "revisar": false, "secuencia": false, )"
         R"("detalle": "grueso +12.3s · 4/6 mediciones", "ventanas": 6, "mediciones": 4, "precision": "fina"})"},
        {"2 de 4", bien, false, {gcc(0.01), gcc(0.02), gcc(0.5), gcc(0.9)},
         R"({"metodo": "audio", "corr": 12.36, "confianza": 0.5, "revisar": true, "secuencia": false, )"
         R"("detalle": "grueso +12.3s · 4/6 mediciones", "ventanas": 6, "mediciones": 4, "precision": "fina"})"},
        {"un gcc", bien, false, {gcc(0.8)},
         R"({"metodo": "audio", "corr": 12.34, "confianza": 0.5, "revisar": false, "secuencia": false, )"
         R"("detalle": "grueso +12.3s · 1/6 mediciones", "ventanas": 6, "mediciones": 1, "precision": "segundo"})"},
        {"una envolvente", bien, false, {env(0.3)},
         R"({"metodo": "audio", "corr": 12.34, "confianza": 0.2, "revisar": true, "secuencia": false, )"
         R"("detalle": "grueso +12.3s · 1/6 mediciones · grueso sin confirmar", "ventanas": 6, "mediciones": 1, )"
         R"("precision": "sin_confirmar"})"},
        {"una envolvente, relojes fiables", bien, true, {env(0.3)},
         R"({"metodo": "red", "corr": 12.34, "confianza": 0.5, "revisar": false, "secuencia": false, )"
         R"("detalle": "grueso +12.3s · 1/6 mediciones · grueso sin confirmar · por red", "ventanas": 6, )"
         R"("mediciones": 1, "precision": "hora"})"},
        {"sin grueso, relojes fiables", {false, 0.0, "sin sonido"}, true, {gcc(0.2), env(0.21)},
         R"({"metodo": "audio", "corr": 0.2, "confianza": 1.0, "revisar": false, "secuencia": false, )"
         R"("detalle": "grueso: sin sonido · 2/6 mediciones", "ventanas": 6, "mediciones": 2, "precision": "fina"})"},
    };
    for (auto& c : casos) {
        Guion g;
        g.grueso = c.grueso;
        g.fiable = true;
        Medidas m;
        m.lista = c.medidas;
        EXPECT_EQ(texto(una(g, m, ref, cam, c.confiable)), c.esperado) << c.nombre;
        ASSERT_EQ(g.limites.size(), 1u);
        EXPECT_EQ(g.limites[0], c.confiable ? std::optional<double>(900.0) : std::nullopt) << c.nombre;
    }
}

TEST(RelojesUna, SinGruesoNiRelojesFiables) {
    // Every clip of both cameras has a "red" hour; the camera's clock is 30 s behind.
    const std::vector<Clip> ref = {clip("r1", 1000.0, 100.0, hora(1000.0, "red")), clip("r2", 1200.0, 50.0, hora(1200.0, "red"))};
    const std::vector<Clip> cam = {clip("c1", 970.0, 100.0, hora(1000.0, "red"))};
    Guion g;
    g.grueso = {false, 0.0, "sin sonido común"};
    g.fiable = true;  // the shifted clips pass the check
    Medidas m;
    EXPECT_EQ(texto(una(g, m, ref, cam, false)),
              R"({"metodo": "red", "corr": 30.0, "confianza": 0.5, "revisar": true, "secuencia": false, )"
              R"("detalle": "grueso: sin sonido común · por red", "ventanas": 0, "mediciones": 0, "precision": "hora"})");
    EXPECT_TRUE(m.pedidas.empty());  // no window is tried
    g.fiable = false;
    EXPECT_EQ(texto(una(g, m, ref, cam, false)),
              R"({"metodo": "propio", "corr": 0, "confianza": 0, "revisar": true, "secuencia": true, )"
              R"("detalle": "grueso: sin sonido común", "ventanas": 0, "mediciones": 0, "precision": "ninguna"})");
    // The check is asked about the time camera's times and the camera's shifted by the hour.
    Valor visto;
    g.fiable_de = [&](const Valor& mapa) {
        visto = mapa;
        return true;
    };
    una(g, m, ref, cam, false);
    EXPECT_EQ(texto(visto["c1"]),
              R"({"type": "video", "camera_id": "cam", "time_source": "reloj", "recording_start_time": 1000.0})");
    EXPECT_EQ(visto["r2"]["camera_id"].como_texto(), "ref");
    // No hour and clocks that agree: the own clock, marked for review.
    Guion g2;
    g2.grueso = {true, -0.04, ""};
    Medidas m2;
    EXPECT_EQ(texto(una(g2, m2, {clip("r", 0, 100)}, {clip("c", 0, 100)}, true)),
              R"({"metodo": "propio", "corr": 0, "confianza": 0, "revisar": true, "secuencia": false, )"
              R"("detalle": "grueso -0.0s · 0/1 mediciones · grueso sin confirmar", "ventanas": 1, )"
              R"("mediciones": 0, "precision": "ninguna"})");
    // The windows go around the coarse correction.
    ASSERT_EQ(m2.pedidas.size(), 1u);
    EXPECT_EQ(std::get<1>(m2.pedidas[0]), -0.04);
    // An error of the module or of a measurement goes through.
    Guion g3;
    g3.grueso = {true, 1.0, ""};
    sync::Modulo mod = g3.modulo();
    const auto falla = [](const std::string&, double, const std::string&, double, double, double) -> relojes::Medida {
        throw std::runtime_error("medición rota");
    };
    EXPECT_THROW(relojes::_sincronizar_una(mod, falla, {clip("r", 0, 100)}, {clip("c", 0, 100)}, {}, false,
                                           [&](const sync::Pares& p) { return mod.envolvente_evento(p, {}); }),
                 std::runtime_error);
}

TEST(RelojesUna, ConfirmacionYHora) {
    using M = std::vector<std::pair<double, std::string>>;
    EXPECT_TRUE(relojes::_confirmado(M{{-0.5, "envolvente"}, {0.5, "envolvente"}}));  // exactly 1.0 apart
    EXPECT_FALSE(relojes::_confirmado(M{{-1.25, "envolvente"}, {-0.5, "envolvente"}}));
    EXPECT_FALSE(relojes::_confirmado(M{{1.0, "envolvente"}}));
    EXPECT_TRUE(relojes::_confirmado(M{{3.0, "envolvente"}, {-1.0, "gcc"}}));
    EXPECT_FALSE(relojes::_confirmado(M{{1.5, "gcc"}}));

    // 10 clips: 5 usable hours give a correction, 4 do not; 3 "red" of 6 usable give "red".
    const auto camara = [](int usables, int rojas) {
        std::vector<Clip> c;
        for (int i = 0; i < 10; ++i) {
            const double base = 1000.0 + 100 * i;
            Valor h = i < usables ? hora(base + 7.0 + i, i < rojas ? "red" : "zona") : Valor::mapa();
            c.push_back(clip("c" + std::to_string(i), base, 60.0, h));
        }
        return c;
    };
    const std::vector<Clip> sin_horas = {clip("r", 0, 10)};
    EXPECT_EQ(relojes::_por_hora(sin_horas, camara(5, 0)), std::make_pair(std::string("zona"), 9.0));
    EXPECT_FALSE(relojes::_por_hora(sin_horas, camara(4, 4)));
    EXPECT_EQ(relojes::_por_hora(sin_horas, camara(6, 3)), std::make_pair(std::string("red"), 9.5));
    EXPECT_FALSE(relojes::_por_hora(sin_horas, {}));
    // Against a time camera with hours of its own: the two medians' difference.
    const std::vector<Clip> ref = {clip("r1", 0, 10, hora(2.0, "red")), clip("r2", 50, 10, hora(54.0, "red"))};
    EXPECT_EQ(relojes::_por_hora(ref, camara(5, 5)), std::make_pair(std::string("red"), 6.0));
    EXPECT_EQ(relojes::_mediana({3.0, 1.0, 2.0, 10.0}), 2.5);
    EXPECT_EQ(relojes::_mediana({5.0}), 5.0);
    EXPECT_EQ(texto(relojes::_cuenta(6, 4, "fina")), R"({"ventanas": 6, "mediciones": 4, "precision": "fina"})");
    EXPECT_EQ(relojes::_horas({clip("a", 10.0, 1), clip("b", 20.0, 1)}, 2.5),
              (sync::Pares{{"a", 12.5}, {"b", 22.5}}));
}

TEST(RelojesVentanas, Reparto) {
    const auto ventanas = [](std::vector<double> solapes) {
        std::vector<Clip> ref, cam;
        for (std::size_t i = 0; i < solapes.size(); ++i) {
            ref.push_back(clip("r" + std::to_string(i), 10000.0 * i, solapes[i]));
            cam.push_back(clip("c" + std::to_string(i), 10000.0 * i, 1000.0));
        }
        std::vector<std::tuple<std::string, double, double>> out;
        for (const auto& v : relojes::_ventanas(ref, cam, 0.0)) {
            EXPECT_EQ(v.r.path.substr(1), v.t.path.substr(1));
            out.emplace_back(v.r.path, std::round(v.desde_s * 100) / 100, v.dur_s);
        }
        return out;
    };
    using V = std::vector<std::tuple<std::string, double, double>>;
    EXPECT_EQ(ventanas({400, 90, 30}), (V{{"r0", 0, 60}, {"r0", 113.33, 60}, {"r0", 226.67, 60}, {"r0", 340, 60},
                                          {"r1", 0, 60}, {"r2", 0, 30}}));
    EXPECT_EQ(ventanas({200}), (V{{"r0", 0, 60}, {"r0", 70, 60}, {"r0", 140, 60}}));
    EXPECT_EQ(ventanas({59}), (V{{"r0", 0, 59}}));
    EXPECT_EQ(ventanas({130}), (V{{"r0", 0, 60}, {"r0", 70, 60}}));
    EXPECT_EQ(ventanas({150, 150}), (V{{"r0", 0, 60}, {"r0", 90, 60}, {"r1", 0, 60}, {"r1", 90, 60}}));
    EXPECT_EQ(ventanas({20.0}), (V{{"r0", 0, 20}}));
    EXPECT_EQ(ventanas({19.999}), V{});
    // Eight pairs: the six largest overlaps, one each; equal overlaps keep the earlier time camera clip.
    EXPECT_EQ(ventanas({30, 40, 50, 50, 20, 45, 50, 25}),
              (V{{"r2", 0, 50}, {"r3", 0, 50}, {"r6", 0, 50}, {"r5", 0, 45}, {"r1", 0, 40}, {"r0", 0, 30}}));
    // A target clock an hour behind overlaps once the coarse correction is applied.
    const std::vector<Clip> r = {clip("r", 5000.0, 100.0)}, t = {clip("t", 1400.0, 100.0)};
    EXPECT_TRUE(relojes::_ventanas(r, t, 0.0).empty());
    ASSERT_EQ(relojes::_ventanas(r, t, 3600.0).size(), 1u);
    EXPECT_EQ(relojes::_ventanas(r, t, 3600.0)[0].dur_s, 60.0);
}

TEST(RelojesVentanas, Consolidar) {
    struct Caso {
        std::vector<double> v;
        std::optional<double> ajuste;
        double confianza;
    } casos[] = {
        {{0.10, 0.12, 0.50}, 0.12, 2.0 / 3.0},
        {{0.1, 0.1, 0.9, 0.9}, 0.1, 0.5},  // the lower middle value
        {{0.10, 0.20}, std::nullopt, 0.5},
        {{0.3}, std::nullopt, 1.0},
        {{}, std::nullopt, 0.0},
    };
    for (const auto& c : casos) {
        const auto k = relojes::consolidar(c.v);
        EXPECT_EQ(k.ajuste_s, c.ajuste);
        EXPECT_DOUBLE_EQ(k.confianza, c.confianza);
        EXPECT_EQ(k.n, static_cast<std::int64_t>(c.v.size()));
    }
}

TEST(RelojesVentanas, MedirPar) {
    struct Pedido {
        std::string ruta;
        double ini, dur;
    };
    std::vector<Pedido> pcm;
    double off0 = -1.0;
    Valor respuesta;
    bool sin_audio = false;
    relojes::Medicion audio{
        .pcm = [&](const std::string& r, double ini, double dur) -> std::optional<std::vector<float>> {
            pcm.push_back({r, ini, dur});
            if (sin_audio) return std::nullopt;
            return std::vector<float>(10);
        },
        .sincronizar = [&](const std::vector<float>&, const std::vector<float>&, double o) {
            off0 = o;
            return respuesta;
        },
    };
    Guion g;
    const sync::Modulo mod = g.modulo();
    const auto medir = [&](double ref_t0, double tgt_t0, double desde = 0.0) {
        pcm.clear();
        const auto m = relojes::medir_par("ref.mp4", ref_t0, "tgt.mp4", tgt_t0, 60.0, desde, mod, audio);
        return std::make_tuple(m.ajuste_s, m.metodo, m.confianza);
    };
    using R = std::tuple<std::optional<double>, std::string, double>;
    respuesta = json_leer(R"({"estado": "fino", "desfase_s": 0.123456})");
    EXPECT_EQ(medir(1000.0, 990.0, 10.0), (R{0.1235, "gcc", 1.0}));
    // 20 s into the reference clip: its excerpt starts 5 s early and lasts 75 s; the target from its second 30.
    ASSERT_EQ(pcm.size(), 2u);
    EXPECT_EQ(pcm[0].ruta, "tgt.mp4");
    EXPECT_EQ(pcm[0].ini, 20.0);
    EXPECT_EQ(pcm[1].ini, 5.0);
    EXPECT_EQ(pcm[1].dur, 75.0);
    EXPECT_EQ(off0, 5.0);
    // A window 3 s into the time camera's clip reads the reference from 0.
    medir(1000.0, 1003.0);
    EXPECT_EQ(pcm[1].ini, 0.0);
    EXPECT_EQ(off0, 3.0);

    respuesta = json_leer(R"({"estado": "aproximado", "desfase_s": 0.5})");
    g.fina = {0.5, 0.8, "audio_fino"};
    EXPECT_EQ(medir(1000.0, 1000.0), (R{-0.8, "envolvente", 0.5}));
    g.fina = {0.49, 0.8, "audio_fino"};
    EXPECT_EQ(medir(1000.0, 1000.0), (R{std::nullopt, "", 0.0}));
    // Excerpts that cannot be decoded still get the envelope measurement.
    sin_audio = true;
    g.fina = {0.9, -0.25, "audio_fino"};
    EXPECT_EQ(medir(1000.0, 1000.0), (R{0.25, "envolvente", 0.9}));
    // A "fino" answer without a number, or a failing module: no number, never an error.
    sin_audio = false;
    respuesta = json_leer(R"({"estado": "fino"})");
    sync::Modulo roto = mod;
    roto.sincronia_fina = [](const std::string&, double, const std::string&, double, double, double) -> sync::Fina {
        throw std::runtime_error("x");
    };
    EXPECT_FALSE(relojes::medir_par("a", 0, "b", 0, 60.0, 0.0, roto, audio).ajuste_s);
}

TEST(RelojesDecision, ClipsPorCamara) {
    const Valor fa = json_leer(R"({
        "/f.jpg": {"type": "photo", "camera_id": "cam_f", "recording_start_time_raw": 1.0},
        "/a.mp4": {"type": "video", "camera_id": "cam_a", "time_source": "mtime", "recording_start_time_raw": 1.0},
        "/b.mp4": {"type": "video", "recording_start_time_raw": 1000.0, "time_offset_applied": 2.5,
                   "metadata": {"duration_seconds": 12}, "hora_meta": {"epoch": 5.0, "fuente": "red"}},
        "/c.mp4": {"type": "video", "camera_id": "cam_a"},
        "/d.mp4": {"type": "video", "camera_id": "cam_a", "recording_start_time_raw": 7.0, "hora_meta": {}}})");
    const auto c = relojes::_clips_por_camara(fa);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].first, "cam_a");
    ASSERT_EQ(c[0].second.size(), 1u);
    EXPECT_EQ(c[0].second[0].path, "/d.mp4");
    EXPECT_EQ(c[0].second[0].dur, 0.0);
    EXPECT_TRUE(c[0].second[0].hora.es_mapa() && c[0].second[0].hora.vacio());
    EXPECT_EQ(c[1].first, "cam_1");
    EXPECT_EQ(c[1].second[0].base, 997.5);
    EXPECT_EQ(c[1].second[0].dur, 12.0);
    EXPECT_EQ(texto(c[1].second[0].hora), R"({"epoch": 5.0, "fuente": "red"})");
    EXPECT_TRUE(relojes::_clips_por_camara(json_leer(R"({"/a.mp4": {"type": "video", "time_source": "mtime",
        "recording_start_time_raw": 3.0}})"))[0].second.empty());
}

// Cameras whose audio never matches: every other camera falls back to its own clock.
struct Decision {
    Guion g;
    Medidas m;
    Decision() { g.grueso = {false, 0.0, "sin sonido"}; }
    Valor operator()(const Valor& fa, const Valor& elegida = Valor(), const Valor& manual = Valor(),
                     const Valor& previo = Valor(), const relojes::Huella& huella = {}) {
        return relojes::sincronizar_camaras(fa, elegida, manual, previo, huella, m.medir(), g.modulo());
    }
};

Valor video(const char* cam, double raw, double dur) {
    return Valor::mapa({{"type", "video"}, {"camera_id", cam}, {"recording_start_time_raw", raw},
                        {"metadata", Valor::mapa({{"duration_seconds", dur}})}});
}

TEST(RelojesDecision, CamarasOrdenYManuales) {
    Decision d;
    EXPECT_EQ(texto(d(json_leer(R"({"/f.jpg": {"type": "photo"}})"))),
              R"({"camara_hora": null, "motivo": null, "camaras": {}})");
    Valor fa = Valor::mapa({{"/1.mp4", video("cam_1", 1000, 100)}});
    EXPECT_EQ(texto(d(fa)),
              R"({"camara_hora": "cam_1", "motivo": "mas_filmo", "camaras": {"cam_1": {"metodo": "referencia", )"
              R"("corr": 0, "confianza": 1, "revisar": false, "secuencia": false, "detalle": ""}}})");

    fa = Valor::mapa({{"/2.mp4", video("cam_2", 1000, 50)}, {"/10.mp4", video("cam_10", 1000, 300)},
                      {"/1.mp4", video("cam_1", 1000, 100)}});
    const Valor antes = fa.profunda();
    Decision d2;
    const Valor r = d2(fa, "cam_2");
    EXPECT_EQ(r["motivo"].como_texto(), "elegida");
    EXPECT_EQ(r["camaras"].claves(), (std::vector<std::string>{"cam_2", "cam_1", "cam_10"}));
    EXPECT_EQ(r["camaras"]["cam_1"]["metodo"].como_texto(), "propio");
    EXPECT_EQ(d2.g.envolventes, 3);  // the time camera's envelope once, then one per other camera
    EXPECT_EQ(d2.g.con_clip, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(fa, antes);
    // Without a choice, the longest filmer; the clip function goes to every event envelope.
    Decision d3;
    EXPECT_EQ(d3(fa, Valor(), Valor(), Valor(), [](const std::string&) { return sync::Envolvente{}; })["camara_hora"],
              Valor("cam_10"));
    EXPECT_EQ(d3.g.con_clip, (std::vector<bool>{true, true, true}));

    // Manual corrections: unchanged and unrounded against the current time camera (or none), ignored for the
    // time camera itself and for cameras the footage lacks.
    Decision d4;
    const Valor manual = json_leer(R"({"cam_1": {"corr": 1.23456789, "ref": null}, "cam_10": {"corr": 5.0, "ref": "cam_2"},
                                       "cam_2": {"corr": 9.0, "ref": null}, "cam_9": 3.0})");
    const Valor rm = d4(fa, "cam_2", manual);
    EXPECT_EQ(texto(rm["camaras"]["cam_2"]["corr"]), "0");
    const Valor c1 = rm["camaras"]["cam_1"];
    EXPECT_EQ(texto(c1.obtener("corr")), "1.23456789");
    EXPECT_EQ(c1.claves(), (std::vector<std::string>{"metodo", "corr", "confianza", "revisar", "secuencia", "detalle", "auto"}));
    EXPECT_EQ(texto(c1["confianza"]), "1");
    EXPECT_EQ(c1["detalle"].como_texto(), "manual");
    EXPECT_EQ(c1["auto"]["metodo"].como_texto(), "propio");
    EXPECT_EQ(rm["camaras"]["cam_10"]["corr"], Valor(5.0));
    EXPECT_FALSE(rm["camaras"].contiene("cam_9"));

    // Made against another time camera: carried through the previous result, or left for review.
    const Valor previo = json_leer(R"({"camara_hora": "cam_1", "camaras": {"cam_1": {"metodo": "referencia", "corr": 0},
        "cam_10": {"metodo": "audio", "corr": -10.0}, "cam_2": {"metodo": "propio", "corr": 0}}})");
    Decision d5;
    const Valor rc = d5(fa, "cam_10", json_leer(R"({"cam_2": {"corr": 2.5, "ref": "cam_9"}})"), previo);
    EXPECT_EQ(rc["camaras"]["cam_2"]["metodo"].como_texto(), "propio");
    EXPECT_TRUE(rc["camaras"]["cam_2"]["revisar"].como_bool());
    EXPECT_EQ(rc["camaras"]["cam_2"]["detalle"].como_texto(), "grueso: sin sonido · la corrección a mano era contra cam_9");
}

// Cameras that filmed the same lengths tie whatever order their clips were analysed in (the record's order): the
// tie rule picks the time camera, not the rounding of one order's sum (0.1 + 0.2 + 0.3 is not 0.3 + 0.2 + 0.1).
TEST(RelojesDecision, CamaraHoraConLosMismosLargos) {
    for (const bool al_reves : {false, true}) {
        const double a[] = {0.1, 0.2, 0.3}, b[] = {0.3, 0.2, 0.1};
        const double* uno = al_reves ? b : a;
        const double* dos = al_reves ? a : b;
        Valor fa = Valor::mapa();
        for (int i = 0; i < 3; ++i) {
            fa.poner("/1-" + std::to_string(i) + ".mp4", video("cam_1", 1000 + 10 * i, uno[i]));
            fa.poner("/2-" + std::to_string(i) + ".mp4", video("cam_2", 1000 + 10 * i, dos[i]));
        }
        Decision d;
        const Valor r = d(fa);
        EXPECT_EQ(texto(r["camara_hora"]), "\"cam_1\"") << al_reves;
        EXPECT_EQ(texto(r["motivo"]), "\"mas_filmo\"") << al_reves;
    }
}

TEST(RelojesDecision, PasarManual) {
    const Valor previo = json_leer(R"({"camaras": {"A": {"metodo": "referencia", "corr": 0},
        "C": {"metodo": "audio", "corr": -10.0}, "P": {"metodo": "propio", "corr": 0},
        "S": {"metodo": "audio", "corr": 1.0, "secuencia": true}, "X": 4}})");
    struct Caso {
        const char* m;
        const char* ref;
        const char* esperado;
    } casos[] = {
        {R"({"corr": 2.5, "ref": "A"})", "C", "12.5"},  // the worked example
        {R"({"corr": 2.123456, "ref": "C"})", "A", "-7.8765"},
        {"1.5", "C", "1.5"},
        {R"({"corr": 2, "ref": "C"})", "C", "2"},
        {R"({"corr": 2.5, "ref": "P"})", "C", "null"},
        {R"({"corr": 2.5, "ref": "A"})", "S", "null"},
        {R"({"corr": 2.5, "ref": "X"})", "C", "null"},
        {R"({"corr": 2.5, "ref": "Z"})", "C", "null"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(texto(relojes::_pasar_manual(json_leer(c.m), Valor(c.ref), previo)), c.esperado) << c.m;
    EXPECT_TRUE(relojes::_pasar_manual(json_leer(R"({"corr": 1, "ref": "A"})"), Valor("C"), Valor()).es_nulo());
}

// Cameras whose clips are dated only by their file's time have no clip to align on, though they heard the same
// toast: the other camera's note says so rather than calling the time camera silent.
TEST(RelojesDecision, HoraDeArchivoNoEsSilencio) {
    // The same sound on both cameras, B 11.2 s late.
    const auto huella = [](const std::string& p) {
        const int desde = p == "/b.mp4" ? 112 : 0;
        sync::Envolvente e;
        for (int i = desde; i < desde + 750; ++i) e.push_back(static_cast<float>(-60.0 + 30.0 * ((i * 7919) % 13 > 8)));
        return e;
    };
    const auto fa_de = [](const char* fuente_b) {
        Valor a = video("cam_a", 5000.0, 90.0), b = video("cam_b", 9000.0, 75.0);
        a.poner("time_source", "mtime");
        b.poner("time_source", fuente_b);
        return Valor::mapa({{"/a.mp4", a}, {"/b.mp4", b}});
    };
    const Valor todo_archivo = relojes::sincronizar_camaras(fa_de("mtime"), Valor(), Valor(), Valor(), huella);
    EXPECT_EQ(todo_archivo["camara_hora"], Valor("cam_a"));
    const Valor b = todo_archivo["camaras"]["cam_b"];
    EXPECT_EQ(b["metodo"], Valor("propio")) << texto(b);
    EXPECT_EQ(b["detalle"], Valor("grueso: ningún clip de la cámara de hora tiene hora de grabación")) << texto(b);

    // B timed by its recording, A not: B gives the time, having the only clip with sound to align on, and A's
    // note names its own missing hour.
    const Valor mitad = relojes::sincronizar_camaras(fa_de("creation_time_utc"), Valor(), Valor(), Valor(), huella);
    EXPECT_EQ(mitad["camara_hora"], Valor("cam_b")) << texto(mitad);
    EXPECT_EQ(mitad["motivo"], Valor("mas_filmo_con_sonido"));
    EXPECT_EQ(mitad["camaras"]["cam_a"]["detalle"], Valor("grueso: ningún clip de la cámara tiene hora de grabación"));
}


// The camera that shot the most has no sound at all, the other heard the toast's last 4 s only (under the 8 s to
// align on): the time comes from the one that heard something, which a recorder can place by its sound, and the
// silent one is the camera left on its clock. A silent camera beside another silent one stays the time camera.
TEST(RelojesDecision, UnaCamaraMudaNoDaLaHoraSiOtraOyoAlgo) {
    const auto huella = [](const std::string& p) {
        sync::Envolvente e;
        if (p == "/b.mp4")
            for (int i = 0; i < 400; ++i) e.push_back(static_cast<float>(i < 40 ? -20.0 - (i % 7) : -70.0));
        return e;
    };
    const Valor fa = Valor::mapa({{"/a.mp4", video("cam_a", 5000.0, 56.0)}, {"/b.mp4", video("cam_b", 5035.0, 40.0)}});
    const Valor r = relojes::sincronizar_camaras(fa, Valor(), Valor(), Valor(), huella);
    EXPECT_EQ(r["camara_hora"], Valor("cam_b")) << texto(r);
    EXPECT_EQ(r["motivo"], Valor("mas_filmo_con_sonido"));
    EXPECT_EQ(r["camaras"]["cam_a"]["metodo"], Valor("propio")) << texto(r);

    const auto mudas = [](const std::string&) { return sync::Envolvente(); };
    const Valor dos = relojes::sincronizar_camaras(fa, Valor(), Valor(), Valor(), mudas);
    EXPECT_EQ(dos["camara_hora"], Valor("cam_a")) << texto(dos);
    EXPECT_EQ(dos["motivo"], Valor("mas_filmo"));
}

}  // namespace

// A camera that shares no sound with the time camera, but does with a camera already measured against it, is
// measured against that one on its corrected clock.
TEST(RelojesDecision, PorOtraCamaraCorregida) {
    Decision d;
    d.g.grueso = {true, 0.0, ""};
    d.g.fiable = true;
    // cam_2 against cam_1: five windows of 0.5 s; cam_3 against cam_2 corrected: three of -0.25 s.
    d.m.lista = {gcc(0.5), gcc(0.5), gcc(0.5), gcc(0.5), gcc(0.5), gcc(-0.25), gcc(-0.25), gcc(-0.25)};
    const Valor fa = Valor::mapa({{"/a1.mp4", video("cam_1", 1000, 400)}, {"/b1.mp4", video("cam_2", 1100, 300)},
                                  {"/b2.mp4", video("cam_2", 1500, 300)}, {"/c1.mp4", video("cam_3", 1550, 200)}});
    const Valor r = d(fa, "cam_1")["camaras"];
    EXPECT_EQ(r["cam_2"]["corr"], Valor(0.5));
    const Valor c3 = r["cam_3"];
    EXPECT_EQ(c3["metodo"].como_texto(), "audio");
    EXPECT_EQ(c3["corr"], Valor(-0.25));
    EXPECT_FALSE(c3["revisar"].como_bool());
    EXPECT_EQ(c3["detalle"].como_texto().rfind("por cam_2 · ", 0), 0u) << c3["detalle"].como_texto();
    // Its windows read cam_2's clip on cam_2's corrected clock.
    ASSERT_EQ(d.m.pedidas.size(), 8u);
    EXPECT_EQ(std::get<0>(d.m.pedidas.back()), 1500.5);

    // With no camera measured to lean on, it keeps its own clock.
    Decision sin;
    sin.g.grueso = {true, 0.0, ""};
    sin.g.fiable = true;
    EXPECT_EQ(sin(fa, "cam_1")["camaras"]["cam_3"]["metodo"].como_texto(), "propio");
}

// The camera that shot the most has no sound to align on: the time comes from the one that shot the most among
// those with sound, and a camera that meets only a camera placed through another one is placed along the chain,
// whatever order the cameras come in.
TEST(RelojesDecision, SinSonidoEnLaQueMasFilmo) {
    // (path, camera, start on its own clock, length); cam_5 meets only cam_3, cam_4 only cam_5.
    const std::tuple<const char*, const char*, double, double> clips[] = {{"/m.mp4", "cam_1", 900, 900},
                                                                          {"/a.mp4", "cam_2", 1000, 400},
                                                                          {"/b.mp4", "cam_3", 1250, 300},
                                                                          {"/c.mp4", "cam_5", 1420, 300},
                                                                          {"/d.mp4", "cam_4", 1580, 200}};
    Valor fa = Valor::mapa();
    std::map<std::string, double> largo;
    for (const auto& [ruta, cam, raw, dur] : clips) {
        fa.poner(ruta, video(cam, raw, dur));
        largo[ruta] = dur;
    }
    // Envelopes over each clip: the silent camera heard nothing, the others vary well above their floor.
    const auto con_sonido = [&](const sync::Pares& p) {
        sync::EnvolventeEvento e;
        e.t0 = p.empty() ? 0.0 : p.front().second;
        if (p.empty() || p.front().first == "/m.mp4") return e;
        for (int i = 0; i < static_cast<int>(largo.at(p.front().first) * sync::ENVOLVENTE_HZ); ++i) {
            e.valores.push_back(i % 20 < 10 ? -60.0f : -25.0f);
            e.mascara.push_back(1);
        }
        return e;
    };
    Guion g;
    g.fiable = true;
    sync::Modulo mod = g.modulo();
    mod.envolvente_evento = [&](const sync::Pares& p, const sync::FuncionClip&) { return con_sonido(p); };
    // Two cameras that both heard something over a common stretch find a coarse offset of 0.
    mod.desfase_evento = [](const sync::EnvolventeEvento& r, const sync::EnvolventeEvento& o, std::optional<double>) {
        const double fin_r = r.t0 + static_cast<double>(r.valores.size()) / sync::ENVOLVENTE_HZ;
        const double fin_o = o.t0 + static_cast<double>(o.valores.size()) / sync::ENVOLVENTE_HZ;
        if (r.valores.empty() || o.valores.empty() || std::min(fin_r, fin_o) - std::max(r.t0, o.t0) < 20.0)
            return sync::Desfase{false, 0.0, "sin sonido en común"};
        return sync::Desfase{true, 0.0, ""};
    };
    // The windows: cam_3 against cam_2 +0.5 s, each later link of the chain -0.25 s on its neighbour's clock.
    const relojes::Medir medir = [](const std::string& a, double, const std::string& b, double, double, double) {
        if (a == "/a.mp4" && b == "/b.mp4") return gcc(0.5);
        if ((a == "/b.mp4" && b == "/c.mp4") || (a == "/c.mp4" && b == "/d.mp4")) return gcc(-0.25);
        return nada();
    };
    const Valor r = relojes::sincronizar_camaras(fa, Valor(), Valor(), Valor(), {}, medir, mod);
    EXPECT_EQ(r["camara_hora"], Valor("cam_2")) << texto(r);
    EXPECT_EQ(r["motivo"], Valor("mas_filmo_con_sonido"));
    const Valor c = r["camaras"];
    EXPECT_EQ(c["cam_1"]["metodo"], Valor("propio"));
    EXPECT_EQ(c["cam_3"]["metodo"], Valor("audio"));
    EXPECT_EQ(c["cam_3"]["corr"], Valor(0.5));
    for (const auto& [cam, por] : {std::pair{"cam_5", "cam_3"}, std::pair{"cam_4", "cam_5"}}) {
        EXPECT_EQ(c[cam]["metodo"], Valor("audio")) << cam << ": " << texto(c[cam]);
        EXPECT_EQ(c[cam]["corr"], Valor(-0.25)) << cam;
        EXPECT_EQ(c[cam]["detalle"].como_texto().rfind(std::string("por ") + por + " · ", 0), 0u) << texto(c[cam]);
    }

    // A steady hiss is no sound to align on; a camera the user chose gives the time, silent or not.
    EXPECT_EQ(relojes::_sonido_util_s(sync::EnvolventeEvento{0.0, std::vector<float>(600, -51.0f),
                                                             std::vector<std::uint8_t>(600, 1)}),
              0.0);
    EXPECT_EQ(relojes::_sonido_util_s(con_sonido({{"/a.mp4", 0.0}})), 200.0);
    EXPECT_EQ(relojes::sincronizar_camaras(fa, Valor("cam_1"), Valor(), Valor(), {}, medir, mod)["camara_hora"],
              Valor("cam_1"));
}

// The decision's progress goes by the seconds of sound it reads: every clip's envelope (a sixteenth of its seconds)
// and each camera's windows as planned on its clips' clocks, told after each window and each camera, with the clips
// of the cameras measured so far (the time camera's from the start).
TEST(RelojesDecision, AvancePorVentanasYEnvolventes) {
    // cam_a filmed the most and gives the time; cam_b shares 400 s with it (six windows), cam_c 100 s (one).
    const Valor fa = Valor::mapa({{"/a.mp4", video("cam_a", 1000, 500)},
                                  {"/b.mp4", video("cam_b", 1000, 400)},
                                  {"/c.mp4", video("cam_c", 1000, 100)}});
    Guion g;
    g.grueso = {true, 0.0, ""};
    g.fiable = true;
    Medidas m;
    for (int i = 0; i < 7; ++i) m.lista.push_back(gcc(0.0));
    sync::Modulo mod = g.modulo();
    // The module reads every clip's envelope through the function it is given, as the real one does.
    mod.envolvente_evento = [](const sync::Pares& p, const sync::FuncionClip& clip) {
        for (const auto& [ruta, t] : p)
            if (clip) clip(ruta);
        return sync::EnvolventeEvento{};
    };
    std::vector<std::string> envolventes;
    const relojes::Huella huella = [&](const std::string& p) {
        envolventes.push_back(p);
        return sync::Envolvente{};
    };
    struct Linea {
        double f;
        std::int64_t clips, total;
    };
    std::vector<Linea> lineas;
    const Valor r = relojes::sincronizar_camaras(fa, Valor(), Valor(), Valor(), huella, m.medir(), mod, {},
                                                 [&](double f, std::int64_t c, std::int64_t t) {
                                                     lineas.push_back({f, c, t});
                                                 });
    EXPECT_EQ(r["camara_hora"], Valor("cam_a"));
    ASSERT_EQ(m.pedidas.size(), 7u);
    const double sobres = (500.0 + 400.0 + 100.0) / 16.0, total = sobres + 6 * 60.0 + 60.0;
    // Six windows of cam_b, its end, cam_c's window, its end: nothing before the time camera is known, when the
    // envelopes read for the choice count at once.
    const std::vector<Linea> esperado = {{sobres + 60, 1, 3},  {sobres + 120, 1, 3}, {sobres + 180, 1, 3},
                                         {sobres + 240, 1, 3}, {sobres + 300, 1, 3}, {sobres + 360, 1, 3},
                                         {sobres + 360, 2, 3}, {total, 2, 3},        {total, 3, 3}};
    ASSERT_EQ(lineas.size(), esperado.size());
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        EXPECT_NEAR(lineas[i].f, esperado[i].f / total, 1e-12) << i;
        EXPECT_EQ(lineas[i].clips, esperado[i].clips) << i;
        EXPECT_EQ(lineas[i].total, 3) << i;
    }
    EXPECT_EQ(envolventes.size(), 3u);
}

// Three cameras agree on 17 October 2026; the fourth, which shot the most, says 1 January 2024 (its battery ran flat
// and its clock went back to the maker's date). It does not give the time: it is measured against the others by its
// sound and marked as reset. Two cameras apart, or cameras that agree with none, say nothing of which date is wrong.
TEST(RelojesDecision, FechaReiniciadaNoDaLaHora) {
    const double T = 1792260000.0, R = 1704067200.0;
    const Valor fa = Valor::mapa({{"/canon.mp4", video("cam_1", T, 600)},
                                  {"/sony.mp4", video("cam_2", T + 100, 500)},
                                  {"/close.mp4", video("cam_3", T + 200, 400)},
                                  {"/reset.mp4", video("cam_4", R, 900)}});
    Guion g;
    sync::Modulo mod = g.modulo();
    // The sound puts the reset camera's clip 50 s after the time camera's start, the others where their clocks say.
    mod.desfase_evento = [&](const sync::EnvolventeEvento&, const sync::EnvolventeEvento& o, std::optional<double>) {
        return sync::Desfase{true, std::abs(o.t0 - R) < 1.0 ? T + 50.0 - R : 0.0, ""};
    };
    const relojes::Medir medir = [](const std::string&, double, const std::string&, double, double, double) {
        return gcc(0.0);
    };
    const Valor r = relojes::sincronizar_camaras(fa, Valor(), Valor(), Valor(), {}, medir, mod);
    EXPECT_EQ(r["camara_hora"], Valor("cam_1")) << texto(r);
    EXPECT_EQ(r["motivo"], Valor("mas_filmo"));
    const Valor reset = r["camaras"]["cam_4"];
    EXPECT_EQ(reset["metodo"], Valor("audio")) << texto(reset);
    EXPECT_NEAR(reset["corr"].como_real(), T + 50.0 - R, 1e-6);
    EXPECT_EQ(reset["fecha_reiniciada"], Valor(true));
    for (const char* c : {"cam_1", "cam_2", "cam_3"}) EXPECT_FALSE(r["camaras"][c].contiene("fecha_reiniciada")) << c;
    // The user may still choose it; it stays marked.
    const Valor elegida = relojes::sincronizar_camaras(fa, Valor("cam_4"), Valor(), Valor(), {}, medir, mod);
    EXPECT_EQ(elegida["camara_hora"], Valor("cam_4"));
    EXPECT_EQ(elegida["camaras"]["cam_4"]["fecha_reiniciada"], Valor(true));

    const auto reiniciadas = [](std::vector<double> bases) {
        relojes::ClipsPorCamara clips;
        for (std::size_t i = 0; i < bases.size(); ++i)
            clips.push_back({"c" + std::to_string(i), {clip("/" + std::to_string(i), bases[i], 60.0)}});
        return relojes::_fechas_reiniciadas(clips);
    };
    const double dia = 86400.0;
    using V = std::vector<std::string>;
    EXPECT_EQ(reiniciadas({T, R}), V{});                            // two cameras: which one is wrong?
    EXPECT_EQ(reiniciadas({T, T + 2 * dia, R}), V{"c2"});           // a wedding over two days and a reset one
    EXPECT_EQ(reiniciadas({T, T - 400 * dia, T + 400 * dia}), V{});  // none agrees with another
    EXPECT_EQ(reiniciadas({R, T, T + 3600, T - 20 * dia}), V{"c0"});
    // A camera whose files carry only their dates has no clock to judge.
    relojes::ClipsPorCamara con_vacia = {{"a", {clip("/a", T, 60)}}, {"b", {clip("/b", T, 60)}}, {"c", {}}};
    EXPECT_EQ(relojes::_fechas_reiniciadas(con_vacia), V{});
}
