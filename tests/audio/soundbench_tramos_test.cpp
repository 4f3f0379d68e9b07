// A clip against a recording that lost audio inside it: runs of windows, drift, the edge of a jump, the one-piece
// measurement and its suspicion, and the whole clip measurement on top.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <span>

#include <gtest/gtest.h>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "fixtures/fixtures.h"

using namespace vion;
using herramientas::Valor;
namespace sb = vion::soundbench;

namespace {

std::vector<float> ruido(std::size_t n, unsigned semilla, float amplitud = 0.1f) {
    std::mt19937 g(semilla);
    std::normal_distribution<float> d(0.0f, amplitud);
    std::vector<float> x(n);
    for (auto& v : x) v = d(g);
    return x;
}

// A mono 16-bit WAV of `x`.
void escribir_wav(const std::string& nombre, std::span<const float> x, int fs) {
    std::ofstream f(nombre, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4), u32(36 + 2 * x.size()), f.write("WAVEfmt ", 8), u32(16), u16(1), u16(1), u32(fs),
        u32(2 * fs), u16(2), u16(16), f.write("data", 4), u32(2 * x.size());
    for (float v : x) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767))));
}

std::vector<std::vector<std::size_t>> indices(const std::vector<sb::Tramo>& t) {
    std::vector<std::vector<std::size_t>> out;
    for (const auto& x : t) out.push_back(x.indices);
    return out;
}

}  // namespace

TEST(SoundbenchTramos, Runs) {
    using I = std::vector<std::vector<std::size_t>>;
    const auto tramos = [](std::vector<double> ds, std::vector<double> nits = {}) {
        std::vector<double> ts(ds.size());
        for (std::size_t i = 0; i < ts.size(); ++i) ts[i] = 10.0 * static_cast<double>(i);
        if (nits.empty()) nits.assign(ds.size(), 20.0);
        return sb::tramos_de_ventanas(ts, ds, nits);
    };
    EXPECT_EQ(indices(tramos({0.001, 0, -0.002, 0.01, 0})), (I{{0, 1, 2, 3, 4}}));
    // A stray window between two runs at one level: one run without it.
    EXPECT_EQ(indices(tramos({0, 0, 0, 0, 0.5, 0, 0, 0})), (I{{0, 1, 2, 3, 5, 6, 7}}));
    // Two levels 0.3 s apart.
    const auto dos = tramos({0, 0, 0, 0.3, 0.3, 0.3});
    EXPECT_EQ(indices(dos), (I{{0, 1, 2}, {3, 4, 5}}));
    EXPECT_NEAR(dos[1].nivel, 0.3, 1e-12);
    // A short run at the start survives when sharp and a real jump away; not at 14.9, not 2.5 s away, not inside.
    EXPECT_EQ(indices(tramos({0.5, 0.5, 0, 0, 0, 0}, {15, 16, 20, 20, 20, 20})), (I{{0, 1}, {2, 3, 4, 5}}));
    EXPECT_EQ(indices(tramos({0.5, 0.5, 0, 0, 0, 0}, {15, 14.9, 20, 20, 20, 20})), (I{{2, 3, 4, 5}}));
    EXPECT_EQ(indices(tramos({2.5, 2.5, 0, 0, 0, 0}, {15, 16, 20, 20, 20, 20})), (I{{2, 3, 4, 5}}));
    EXPECT_EQ(indices(tramos({0, 0, 0, 0.5, 0.5, 0.2, 0.2, 0.2}, {20, 20, 20, 30, 30, 20, 20, 20})),
              (I{{0, 1, 2}, {5, 6, 7}}));
    // Windows without a clear peak belong to no run.
    EXPECT_EQ(indices(tramos({0, 0, 0, 0}, {20, 7.9, 20, 20})), (I{{0, 2, 3}}));
    EXPECT_TRUE(tramos({0, 0}).empty());
}

TEST(SoundbenchTramos, VentanaYDeriva) {
    EXPECT_EQ(sb::_largo_ventana(std::vector<double>{5}), 20.0);
    EXPECT_EQ(sb::_largo_ventana(std::vector<double>{0, 10, 20}), 20.0);
    EXPECT_EQ(sb::_largo_ventana(std::vector<double>{0, 3.5, 7}), 7.0);
    EXPECT_EQ(sb::_largo_ventana(std::vector<double>{0, 1, 2}), 5.0);
    const auto linea = [](std::size_t n, double span, double p) {
        std::vector<double> tc(n), ds(n);
        for (std::size_t i = 0; i < n; ++i) tc[i] = span * static_cast<double>(i) / static_cast<double>(n - 1), ds[i] = p * tc[i];
        return std::pair{tc, ds};
    };
    // A clip under two minutes keeps a drift its windows hold up, not one their scatter hides.
    auto [t1, d1] = linea(10, 119, 1e-4);
    EXPECT_NEAR(sb::_pendiente(t1, d1), 1e-4, 1e-12);
    auto [t0, d0] = linea(10, 60, 5e-6);
    for (std::size_t i = 0; i < 10; ++i) d0[i] += (i % 2 ? 1.0 : -1.0) * 0.001;
    EXPECT_EQ(sb::_pendiente(t0, d0), 0.0);
    auto [t2, d2] = linea(4, 300, 1e-4);
    EXPECT_EQ(sb::_pendiente(t2, d2), 0.0);
    // Past a crystal's, up to a clock far off: held up by the windows, it stands; past 1,000 ppm it does not.
    auto [t3, d3] = linea(10, 300, 250e-6);
    EXPECT_NEAR(sb::_pendiente(t3, d3), 250e-6, 1e-12);
    auto [t6, d6] = linea(10, 300, 1200e-6);
    EXPECT_EQ(sb::_pendiente(t6, d6), 0.0);
    auto [t4, d4] = linea(10, 300, 150e-6);
    EXPECT_NEAR(sb::_pendiente(t4, d4), 150e-6, 1e-12);
    // Exactly half on the line counts; fewer does not.
    auto [t5, d5] = linea(10, 300, 50e-6);
    for (std::size_t i = 5; i < 10; ++i) d5[i] += (i % 2 ? 1.0 : -1.0) * (0.3 + 0.1 * static_cast<double>(i));
    EXPECT_NEAR(sb::_pendiente(t5, d5), 50e-6, 1e-9);
    d5[4] += 0.9;
    EXPECT_EQ(sb::_pendiente(t5, d5), 0.0);
}

TEST(SoundbenchTramos, BandaYParecido) {
    const int fs = 16000;
    std::vector<float> grave(fs), medio(fs);
    for (int i = 0; i < fs; ++i) {
        grave[i] = std::sin(2 * M_PI * 100 * i / fs);
        medio[i] = std::sin(2 * M_PI * 1000 * i / fs);
    }
    const auto g = sb::_banda(grave, fs), m = sb::_banda(medio, fs);
    double eg = 0, em = 0;
    for (int i = 0; i < fs; ++i) eg += g[i] * g[i], em += m[i] * m[i];
    EXPECT_LT(eg / fs, 1e-6);
    EXPECT_NEAR(em / fs, 0.5, 1e-3);
    std::vector<double> a(100);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::sin(0.3 * static_cast<double>(i)) + 0.1;
    std::vector<double> b(32, 0.0);
    b.insert(b.end(), a.begin(), a.end());
    b.insert(b.end(), 32, 0.0);
    EXPECT_NEAR(sb::_parecido(a, b, 32), 1.0, 1e-12);
    EXPECT_EQ(sb::_parecido(a, std::span<const double>(b).first(b.size() - 1), 32), 0.0);
    EXPECT_EQ(sb::_parecido(std::vector<double>(100, 0.0), b, 32), 0.0);
}

TEST(SoundbenchTramos, BordeDelSalto) {
    const int fs = 16000;
    // Silence: the first window's centre; a span of one window: its middle.
    const std::vector<float> nada(20 * fs, 0.0f);
    EXPECT_EQ(sb::borde_del_salto(nada, nada, 0.0, -0.8, 3.0, 9.0, fs), 3.5);
    EXPECT_EQ(sb::borde_del_salto(nada, nada, 0.0, -0.8, 3.0, 4.05, fs), 3.525);
    // A recorder that lost 0.8 s at clip second 10.3: the edge within a tenth of a second.
    const auto fuente = ruido(30 * fs, 3);
    std::vector<float> pro(fuente.begin(), fuente.begin() + static_cast<std::ptrdiff_t>(10.3 * fs));
    pro.insert(pro.end(), fuente.begin() + static_cast<std::ptrdiff_t>(11.1 * fs), fuente.end());
    const std::span<const float> cam(fuente.data(), 25 * fs);
    EXPECT_NEAR(sb::borde_del_salto(cam, pro, 0.0, -0.8, 6.0, 15.0, fs), 10.3, 0.1);
}

TEST(SoundbenchTramos, UnTramoYSospecha) {
    const int fs = 4000;
    const auto pro = ruido(80 * fs, 4);
    const std::span<const float> cam = std::span<const float>(pro).subspan(10 * fs, 40 * fs);
    std::vector<double> ts;
    for (int i = 0; i < 10; ++i) ts.push_back(2.0 * i);
    const auto medir = [&](std::vector<double> ds, std::vector<double> nits = std::vector<double>(10, 20.0)) {
        return sb::_medir_un_tramo(cam, pro, 10.0, ts, ds, nits, fs);
    };
    std::vector<double> bien(10, 0.0);
    Valor r = medir(bien);
    EXPECT_EQ(herramientas::json_texto(r), R"({"pos_s": 10.0, "ok": true, "motivo": "", "sospecha": false})");
    std::vector<double> pocas(10, 3.0);
    pocas[0] = pocas[1] = pocas[2] = pocas[3] = 20.0;
    herramientas::OpcionesJson utf8;
    utf8.ensure_ascii = false;
    EXPECT_EQ(herramientas::json_texto(medir(bien, pocas), utf8),
              R"({"pos_s": null, "ok": false, "motivo": "sólo 4 ventanas con pico claro, hacen falta 5"})");
    const struct {
        std::vector<std::size_t> corridas;
        double cuanto;
        bool sospecha;
    } casos[] = {{{0, 1, 2}, 0.5, true}, {{5}, 0.5, false}, {{8, 9}, 2.0, true}, {{8, 9}, 2.01, false}};
    for (const auto& c : casos) {
        std::vector<double> ds(10, 0.0);
        for (auto i : c.corridas) ds[i] = c.cuanto;
        const Valor v = medir(ds);
        EXPECT_EQ(v["sospecha"].como_bool(), c.sospecha) << c.cuanto << " " << c.corridas.size();
        // The cluster of the level windows places the clip all the same.
        EXPECT_TRUE(v["ok"].como_bool()) << v["motivo"].como_texto();
        EXPECT_EQ(v["pos_s"].como_real(), 10.0);
    }
}

TEST(SoundbenchTramos, MedirClip) {
    const int fs = 4000;
    const auto fuente = ruido(300 * fs, 5);
    // A 60 s clip whose anchoring is 3 s off: the whole-clip search places it.
    const std::span<const float> cam = std::span<const float>(fuente).subspan(100 * fs, 60 * fs);
    Valor r = sb::medir_clip(cam, fuente, 103.0, fs);
    EXPECT_TRUE(r["ok"].como_bool()) << herramientas::json_texto(r);
    EXPECT_NEAR(r["pos_s"].como_real(), 100.0, 1e-6);
    EXPECT_FALSE(r.contiene("tramos"));
    EXPECT_FALSE(r.contiene("sospecha"));
    // The recorder lost 0.8 s at clip second 31.5: the clip in two runs, the edge there, one jump.
    std::vector<float> pro(fuente.begin(), fuente.begin() + static_cast<std::ptrdiff_t>(131.5 * fs));
    pro.insert(pro.end(), fuente.begin() + static_cast<std::ptrdiff_t>(132.3 * fs), fuente.end());
    const Valor t = sb::medir_clip(cam, pro, 100.0, fs);
    ASSERT_TRUE(t.contiene("tramos")) << herramientas::json_texto(t);
    EXPECT_TRUE(t["ok"].como_bool()) << herramientas::json_texto(t);
    const Valor& tr = t["tramos"];
    ASSERT_EQ(tr.tamano(), 2u);
    EXPECT_EQ(tr[0][0].como_real(), 0.0);
    // The edge to one step of its search (0.1 s).
    EXPECT_NEAR(tr[0][1].como_real(), 31.5, 0.11);
    EXPECT_NEAR(tr[1][0].como_real(), 32.3, 0.11);
    EXPECT_EQ(tr[1][1].como_real(), 60.0);
    EXPECT_NEAR(tr[0][2].como_real(), 100.0, 1e-6);
    EXPECT_NEAR(tr[1][2].como_real(), 99.2, 1e-6);
    const Valor saltos = sb::saltos_del_archivo(Valor::mapa({{"c", t}}));
    ASSERT_EQ(saltos.tamano(), 1u);
    EXPECT_NEAR(saltos[0][0].como_real(), 131.5, 0.11);
    EXPECT_NEAR(saltos[0][1].como_real(), 0.8, 1e-6);
}

// A recorder 88 ppm fast that starts 30 s into a 60 s clip: measured on its part of the clip, the clip's second 0
// is where the part's line puts it, the drift over those 30 s included (2.6 ms).
TEST(SoundbenchTramos, MedirEnParteConDeriva) {
    const int fs = sb::FS;
    constexpr double K = 1.0 + 88e-6, DESDE = 30.0;
    auto fuente = ruido(60 * fs, 31);
    for (std::size_t i = 0; i < fuente.size(); ++i) fuente[i] *= 0.2f + std::abs(std::sin(static_cast<float>(i) * 3.1e-4f));
    std::vector<float> pro(static_cast<std::size_t>(30.0 * K * fs));
    for (std::size_t j = 0; j < pro.size(); ++j) {
        const double x = (DESDE + static_cast<double>(j) / (fs * K)) * fs;
        const auto i = static_cast<std::size_t>(x);
        if (i + 1 < fuente.size())
            pro[j] = static_cast<float>(fuente[i] + (fuente[i + 1] - fuente[i]) * (x - static_cast<double>(i)));
    }
    const Valor r = sb::medir_en_parte(fuente, pro, -DESDE * K + 0.004, DESDE, 60.0, fs);
    ASSERT_TRUE(r["ok"].verdad()) << herramientas::json_texto(r);
    EXPECT_NEAR(r["pos_s"].como_real(), -DESDE * K, 0.0003) << herramientas::json_texto(r);
}

// A room at fs: pink-ish noise (white through a one-pole low-pass) and mains hum with two harmonics, quiet.
std::vector<float> tono_de_sala(std::size_t n, unsigned semilla, int fs) {
    auto x = ruido(n, semilla, 0.01f);
    float y = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        y = 0.9f * y + x[i];
        const double t = static_cast<double>(i) / fs;
        x[i] = 0.3f * y + static_cast<float>(0.004 * std::sin(2 * M_PI * 50 * t) + 0.002 * std::sin(2 * M_PI * 100 * t + 0.3) +
                                             0.001 * std::sin(2 * M_PI * 150 * t + 1.1));
    }
    return x;
}

// Sound in bursts like syllables (0.1 to 0.4 s on, 0.05 to 0.3 s off), from second `desde` to `hasta`.
void rafagas(std::vector<float>& x, unsigned semilla, int fs, double desde, double hasta) {
    const auto r = ruido(x.size(), semilla + 1);
    std::mt19937 g(semilla);
    std::uniform_real_distribution<double> on(0.1, 0.4), off(0.05, 0.3);
    for (double t = desde; t < hasta;) {
        const double fin = std::min(hasta, t + on(g));
        for (auto i = static_cast<std::size_t>(t * fs); i < static_cast<std::size_t>(fin * fs) && i < x.size(); ++i)
            x[i] += r[i];
        t = fin + off(g);
    }
}

// A recorder that lost 0.5 s at event second 140 under a 60 s clip of event seconds 100 to 160: with sound on both
// sides the jump is there, to its edge; with only the room's tone and hum after clip second 38 nothing the clip hears
// shows it, and the line goes on unbroken, the clip placed whole by its sound.
TEST(SoundbenchTramos, SaltoSoloConSonido) {
    const int fs = 4000;
    for (const bool tono : {false, true}) {
        SCOPED_TRACE(tono ? "room tone after clip second 38" : "sound all through");
        std::vector<float> evento = tono_de_sala(200 * fs, 7, fs);
        rafagas(evento, 8, fs, 0.0, tono ? 138.0 : 200.0);
        const std::span<const float> cam = std::span<const float>(evento).subspan(100 * fs, 60 * fs);
        std::vector<float> pro(evento.begin(), evento.begin() + 140 * fs);
        pro.insert(pro.end(), evento.begin() + static_cast<std::ptrdiff_t>(140.5 * fs), evento.end());
        const Valor r = sb::medir_clip(cam, pro, 100.0, fs);
        const Valor saltos = sb::saltos_del_archivo(Valor::mapa({{"c", r}}));
        EXPECT_TRUE(r["ok"].como_bool()) << herramientas::json_texto(r);
        EXPECT_NEAR(r["pos_s"].como_real(), 100.0, 1e-3) << herramientas::json_texto(r);
        if (tono) {
            EXPECT_FALSE(r.contiene("tramos")) << herramientas::json_texto(r);
            EXPECT_TRUE(saltos.vacio()) << herramientas::json_texto(saltos);
        } else {
            ASSERT_EQ(saltos.tamano(), 1u) << herramientas::json_texto(r);
            EXPECT_NEAR(saltos[0][0].como_real(), 140.0, 0.11);
            EXPECT_NEAR(saltos[0][1].como_real(), 0.5, 1e-3);
        }
    }
}

TEST(SoundbenchTramos, MedirPorClipYMemo) {
    const int fs = 4000;
    const auto fuente = ruido(200 * fs, 6);
    std::vector<std::string> clips;
    const std::string carpeta = fixtures::carpeta_temporal("SoundbenchPorClip");
    for (int i = 0; i < 3; ++i) {
        const std::string nombre = carpeta + "/c" + std::to_string(i) + ".wav";
        // Clip i holds recording seconds 20 + 50 i .. 60 + 50 i.
        escribir_wav(nombre, std::span<const float>(fuente).subspan((20 + 50 * i) * fs, 40 * fs), fs);
        clips.push_back(nombre);
    }
    const double epoch = 5000.0;
    std::vector<sb::ClipEnReloj> tabla;
    for (int i = 0; i < 3; ++i) tabla.push_back({clips[i], epoch + 20 + 50 * i + 0.7, 40.0});
    int llamadas = 0;
    const auto pro = std::make_shared<const std::vector<float>>(fuente);
    const sb::Suministro suministro = [&] {
        ++llamadas;
        return pro;
    };
    EXPECT_TRUE(sb::medir_por_clip(suministro, epoch, 200, {}, fs).vacio());
    EXPECT_EQ(llamadas, 0);
    Valor memo = Valor::mapa();
    const Valor r = sb::medir_por_clip(suministro, epoch, 200, tabla, fs, nullptr,
                                       std::set<std::string>{clips[0], clips[2]}, &memo, "grab.wav");
    EXPECT_EQ(r.claves(), (std::vector<std::string>{clips[0], clips[2]}));
    EXPECT_EQ(llamadas, 2);
    EXPECT_NEAR(r[clips[2]]["pos_s"].como_real(), 120.0, 1e-3) << herramientas::json_texto(r);
    // Again with the memo: the same records, the recording never asked for, and the memo kept apart.
    Valor otra = sb::medir_por_clip(suministro, epoch, 200, tabla, fs, nullptr,
                                    std::set<std::string>{clips[0], clips[2]}, &memo, "grab.wav");
    EXPECT_EQ(otra, r);
    EXPECT_EQ(llamadas, 2);
    // The share measured goes by the clips' seconds, after each clip: the first of 40 s is a third of 40 + 80.
    std::vector<sb::ClipEnReloj> largos = tabla;
    largos[2].dur = 80.0;
    std::vector<double> avance;
    sb::medir_por_clip(suministro, epoch, 200, largos, fs, nullptr, std::set<std::string>{clips[0], clips[2]}, &memo,
                       "grab.wav", std::nullopt, [&](double x) { avance.push_back(x); });
    ASSERT_EQ(avance.size(), 2u);
    EXPECT_NEAR(avance[0], 1.0 / 3.0, 1e-12);
    EXPECT_EQ(avance[1], 1.0);
    otra[clips[0]].poner("pos_s", 0.0);
    EXPECT_EQ(sb::medir_por_clip(suministro, epoch, 200, tabla, fs, nullptr, std::set<std::string>{clips[0]}, &memo,
                                 "grab.wav")[clips[0]],
              r[clips[0]]);
    // A recording that cannot be read ends the measurement with what was measured before.
    int vez = 0;
    const sb::Suministro falla = [&]() -> std::shared_ptr<const std::vector<float>> { return ++vez < 2 ? pro : nullptr; };
    EXPECT_EQ(sb::medir_por_clip(falla, epoch, 200, tabla, fs).claves(), (std::vector<std::string>{clips[0]}));
}

// Clips measured side by side give what one clip after another gives: the same records and memo, the progress told
// in the same steps, and the supplier (which keeps one stretch and serves the next clip from it when it can) asked
// for the same stretches in the same order, with its stretch let go before the same clips. Among the clips: one
// already in the memo, one whose sound cannot be read, and one running past the recording's end (measured on a copy
// of its part, the supplier's stretch let go for it); then a recording that fails part way.
TEST(SoundbenchTramos, PorClipLadoALadoComoUnoTrasOtro) {
    const int fs = 4000;
    const double largo_s = 300.0, epoch = 7000.0;
    const auto fuente = ruido(340 * fs, 11);
    const std::string carpeta = fixtures::carpeta_temporal("SoundbenchPorClipLadoALado");
    std::vector<sb::ClipEnReloj> tabla;
    std::vector<double> lugar;
    for (int i = 0; i < 10; ++i) {
        // Clip i holds recording seconds 10 + 27 i .. + 40 (the last one 253..293), expected 0.7 s later.
        const double t = 10.0 + 27.0 * i;
        const std::string nombre = carpeta + "/c" + std::to_string(i) + ".wav";
        escribir_wav(nombre, std::span<const float>(fuente).subspan(static_cast<std::size_t>(t * fs), 40 * fs), fs);
        tabla.push_back({nombre, epoch + t + 0.7, 40.0});
        lugar.push_back(t);
    }
    tabla.insert(tabla.begin() + 4, sb::ClipEnReloj{carpeta + "/no_esta.wav", epoch + 120.0, 40.0});
    lugar.insert(lugar.begin() + 4, NAN);
    escribir_wav(carpeta + "/final.wav", std::span<const float>(fuente).subspan(280 * fs, 40 * fs), fs);
    tabla.push_back({carpeta + "/final.wav", epoch + 280.0, 40.0});
    lugar.push_back(280.0);
    const std::vector<float> grabacion(fuente.begin(), fuente.begin() + static_cast<std::ptrdiff_t>(largo_s * fs));

    struct Corrida {
        Valor r, memo;
        std::vector<std::pair<double, double>> pedidos;  // (NaN, NaN): the stretch let go
        std::vector<double> avance;
    };
    // The stage's kind of supplier: whole seconds, one stretch kept; none from its read number `falla_en` on.
    const auto correr = [&](const char* trabajadores, int falla_en) {
        const fixtures::Entorno entorno("VION_WORKERS", trabajadores);
        Corrida c;
        c.memo = Valor::mapa();
        sb::medir_por_clip(sb::Suministro([&] { return std::make_shared<const std::vector<float>>(grabacion); }),
                           epoch, largo_s, {tabla[1]}, fs, nullptr, std::nullopt, &c.memo, "sala.wav");
        std::shared_ptr<const std::vector<float>> guardado;
        double desde_g = 0.0, hasta_g = 0.0;
        int lecturas = 0;
        const sb::SuministroTramo tramo = [&](double desde, double hasta) -> sb::Pedazo {
            c.pedidos.emplace_back(desde, hasta);
            if (std::isnan(desde)) {
                guardado.reset();
                return {};
            }
            desde = std::max(0.0, std::floor(desde)), hasta = std::max(desde + 1.0, std::ceil(hasta));
            if (!guardado || desde < desde_g || hasta > hasta_g) {
                guardado.reset();
                if (++lecturas >= falla_en) return {};
                const auto i0 = static_cast<std::ptrdiff_t>(desde * fs);
                const auto i1 = static_cast<std::ptrdiff_t>(std::min(hasta, largo_s) * fs);
                guardado = std::make_shared<const std::vector<float>>(grabacion.begin() + i0, grabacion.begin() + i1);
                desde_g = desde, hasta_g = hasta;
            }
            return {guardado, desde_g};
        };
        c.r = sb::medir_por_clip(tramo, epoch, largo_s, tabla, fs, nullptr, std::nullopt, &c.memo, "sala.wav",
                                 std::nullopt, [&](double x) { c.avance.push_back(x); });
        return c;
    };
    for (const int falla_en : {1000, 6}) {
        SCOPED_TRACE(falla_en == 6 ? "the recording fails at its sixth read" : "the recording read all through");
        const Corrida uno = correr("1", falla_en), varios = correr("4", falla_en);
        EXPECT_EQ(varios.r, uno.r) << herramientas::json_texto(varios.r) << "\n" << herramientas::json_texto(uno.r);
        EXPECT_EQ(varios.memo, uno.memo);
        EXPECT_EQ(varios.avance, uno.avance);
        ASSERT_EQ(varios.pedidos.size(), uno.pedidos.size());
        for (std::size_t i = 0; i < uno.pedidos.size(); ++i) {
            EXPECT_TRUE(varios.pedidos[i] == uno.pedidos[i] ||
                        (std::isnan(varios.pedidos[i].first) && std::isnan(uno.pedidos[i].first)))
                << "request " << i;
        }
        if (falla_en == 6) {
            EXPECT_LT(uno.r.tamano(), tabla.size() - 2);
            EXPECT_FALSE(uno.avance.empty());
            EXPECT_LT(uno.avance.back(), 1.0);
            continue;
        }
        // Every clip but the one that cannot be read, each at its place; the last one on the part the recording holds.
        EXPECT_EQ(uno.r.tamano(), tabla.size() - 1);
        for (std::size_t i = 0; i < tabla.size(); ++i) {
            if (std::isnan(lugar[i])) {
                EXPECT_FALSE(uno.r.contiene(tabla[i].clip));
                continue;
            }
            EXPECT_NEAR(uno.r[tabla[i].clip]["pos_s"].como_real(), lugar[i], 1e-3) << tabla[i].clip;
        }
        EXPECT_TRUE(std::any_of(uno.pedidos.begin(), uno.pedidos.end(), [](const auto& p) { return std::isnan(p.first); }));
        EXPECT_EQ(uno.avance.back(), 1.0);
    }
}

