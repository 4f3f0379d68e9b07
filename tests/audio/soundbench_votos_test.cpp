// Anchoring by correlation votes: which clips are read and in what order, when a camera stops, the winning group by
// clock confidence, the corrections of shifted cameras, and the room sound of a generated event.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "audio/soundbench/interno.h"
#include "fixtures/fixtures.h"
#include "layers/sync_medios.h"

namespace {

namespace sb = vion::soundbench;
using vion::herramientas::Valor;
using Clips = std::vector<std::pair<std::string, sb::ClipGcc>>;

constexpr int FS = sb::SR_GCC;
constexpr double E = 1.7e9;  // the recording's true start

std::vector<float> ruido(std::size_t n, unsigned semilla) {
    std::mt19937 g(semilla);
    std::normal_distribution<float> d(0.0f, 0.2f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(g);
    return v;
}

// Clips cut from the recording `pro` at `desde` seconds (their sound before its start is noise of their own, and a
// little noise rides on all of it); the loader notes every key it is asked for.
struct Camaras {
    explicit Camaras(const std::vector<float>& p) : pro(p) {}
    const std::vector<float>& pro;
    std::map<std::string, std::shared_ptr<const std::vector<float>>> audio;
    std::vector<std::string> leidos;
    Clips clips;

    void clip(const std::string& clave, const Valor& cam, double conf, double t0, double dur, double desde) {
        auto v = ruido(static_cast<std::size_t>(dur * FS), static_cast<unsigned>(audio.size() + 100));
        for (std::size_t k = 0; k < v.size(); ++k) {
            const auto j = static_cast<std::int64_t>(desde * FS) + static_cast<std::int64_t>(k);
            if (j >= 0 && j < static_cast<std::int64_t>(pro.size())) v[k] = pro[static_cast<std::size_t>(j)] + 0.1f * v[k];
        }
        audio[clave] = std::make_shared<const std::vector<float>>(std::move(v));
        clips.emplace_back(clave, sb::ClipGcc{t0, dur, cam, conf});
    }
    sb::CargarCamara cargador() {
        return [this](const std::string& c) -> std::shared_ptr<const std::vector<float>> {
            leidos.push_back(c);
            const auto it = audio.find(c);
            return it == audio.end() ? nullptr : it->second;
        };
    }
};

TEST(SoundbenchVotos, SinAudioOBreve) {
    const Clips clips{{"c.mp4", sb::ClipGcc{E, 20.0, Valor("A"), 1.0}}};
    std::vector<std::string> leidos;
    const sb::CargarCamara cargar = [&](const std::string& c) -> std::shared_ptr<const std::vector<float>> {
        leidos.push_back(c);
        return nullptr;
    };
    for (const auto& pro : {std::optional<std::vector<float>>(), std::optional(std::vector<float>(FS - 1, 0.1f))}) {
        const Valor r = sb::anclar_por_gcc(pro, clips, cargar);
        EXPECT_TRUE(r["epoch"].es_nulo());
        EXPECT_EQ(r["de"], Valor(0));
        EXPECT_FALSE(r["ok"].verdad());
        EXPECT_TRUE(r["posiciones"].es_lista() && r["posiciones"].vacio());
        EXPECT_TRUE(r["correccion_camaras"].es_mapa() && r["correccion_camaras"].vacio());
    }
    EXPECT_TRUE(leidos.empty());
    // One second is searched.
    sb::anclar_por_gcc(std::vector<float>(FS, 0.1f), clips, cargar);
    EXPECT_EQ(leidos, (std::vector<std::string>{"c.mp4"}));
}

TEST(SoundbenchVotos, QueClipsSeLeenYEnQueOrden) {
    // A long recording: at most 40 clips per camera, longest first, equal lengths by path; the cut comes before any
    // audio is read. Clips without a start, without a length or under 8 s are never read; a start of 0 is.
    const std::vector<float> pro(static_cast<std::size_t>(301 * FS), 0.0f);
    Clips clips;
    for (int i = 0; i < 45; ++i)
        clips.emplace_back("cam/" + std::to_string(100 + i) + ".mp4", sb::ClipGcc{E, 10.0 + i, Valor(1), 1.0});
    clips.emplace_back("cam/igual_b.mp4", sb::ClipGcc{E, 54.0, Valor(1), 1.0});
    clips.emplace_back("cam/igual_a.mp4", sb::ClipGcc{E, 54.0, Valor(1), 1.0});
    clips.emplace_back("otra/cero.mp4", sb::ClipGcc{0.0, 8.0, Valor(), 1.0});
    clips.emplace_back("otra/sin_t0.mp4", sb::ClipGcc{std::nullopt, 30.0, Valor(), 1.0});
    clips.emplace_back("otra/sin_dur.mp4", sb::ClipGcc{E, std::nullopt, Valor(), 1.0});
    clips.emplace_back("otra/dur0.mp4", sb::ClipGcc{E, 0.0, Valor(), 1.0});
    clips.emplace_back("otra/breve.mp4", sb::ClipGcc{E, 7.9, Valor(), 1.0});
    std::vector<std::string> leidos;
    const sb::CargarCamara cargar = [&](const std::string& c) -> std::shared_ptr<const std::vector<float>> {
        leidos.push_back(c);
        return nullptr;
    };
    const Valor r = sb::anclar_por_gcc(pro, clips, cargar);
    EXPECT_EQ(r["de"], Valor(0));
    // Camera "1" before camera "None"; 54 s appears three times (144.mp4 and the two equal ones, by path).
    std::vector<std::string> esperados;
    for (int i = 44; i >= 5; --i) {
        esperados.push_back("cam/" + std::to_string(100 + i) + ".mp4");
        if (i == 44) esperados.insert(esperados.end(), {"cam/igual_a.mp4", "cam/igual_b.mp4"});
    }
    esperados.resize(40);
    esperados.push_back("otra/cero.mp4");
    EXPECT_EQ(leidos, esperados);
}

TEST(SoundbenchVotos, BloqueDeUnaCamaraDesplazada) {
    // Camera A (confidence 1.0) has 3 agreeing votes; camera B (0.2) has 8 votes 40 s later and stops there.
    const auto pro = ruido(static_cast<std::size_t>(400 * FS), 1);
    Camaras c{pro};
    for (int i = 0; i < 3; ++i) c.clip("a/" + std::to_string(i) + ".mp4", Valor("A"), 1.0, E + 20 + 100 * i, 10, 20 + 100 * i);
    for (int i = 0; i < 10; ++i)
        c.clip("b/" + std::to_string(i) + ".mp4", Valor("B"), 0.2, E + 40 + 15 + 35 * i, 9.0, 15 + 35 * i);
    const Valor r = sb::anclar_por_gcc(pro, c.clips, c.cargador());
    EXPECT_NEAR(r["epoch"].como_real(), E, 1e-3);
    EXPECT_EQ(r["votos"], Valor(3));
    EXPECT_EQ(r["de"], Valor(11));
    EXPECT_TRUE(r["ok"].verdad());
    ASSERT_TRUE(r["correccion_camaras"].es_mapa());
    EXPECT_EQ(r["correccion_camaras"].tamano(), 1u);
    EXPECT_NEAR(r["correccion_camaras"]["B"].como_real(), -40.0, 1e-3);
    EXPECT_EQ(std::count_if(c.leidos.begin(), c.leidos.end(), [](const std::string& k) { return k[0] == 'b'; }), 8);
    // Every vote is listed, each with its clip, its position in the file and its sharpness.
    ASSERT_EQ(r["posiciones"].tamano(), 11u);
    EXPECT_EQ(r["posiciones"][0][0], Valor("a/0.mp4"));
    EXPECT_NEAR(r["posiciones"][0][1].como_real(), 20.0, 1e-3);
    EXPECT_GE(r["posiciones"][0][2].como_real(), sb::MIN_NITIDEZ_VOTO);
    EXPECT_EQ(r["posiciones"][3][0], Valor("b/0.mp4"));

    // Too few agreeing votes anywhere: the record is whole but not ok, and nobody is corrected.
    Camaras d{pro};
    d.clip("a/0.mp4", Valor("A"), 1.0, E + 20, 10, 20);
    d.clip("b/0.mp4", Valor("B"), 0.2, E + 60, 10, 20);
    d.clip("b/1.mp4", Valor("B"), 0.2, E + 100, 10, 60);
    const Valor s = sb::anclar_por_gcc(pro, d.clips, d.cargador());
    EXPECT_FALSE(s["ok"].verdad());
    EXPECT_NEAR(s["epoch"].como_real(), E, 1e-3);
    EXPECT_EQ(s["votos"], Valor(1));
    EXPECT_EQ(s["de"], Valor(3));
    EXPECT_TRUE(s["correccion_camaras"].vacio());
}

TEST(SoundbenchVotos, PosicionesYArchivoBreve) {
    // 300 s exactly is short. A 200 s clip is searched by its seconds 40 to 160; a 120 s clip that started 30 s
    // before the file still votes.
    const auto pro = ruido(static_cast<std::size_t>(300 * FS), 2);
    {
        Camaras c{pro};
        c.clip("a/largo.mp4", Valor("A"), 0.9, E + 60, 200, 60);
        c.clip("a/antes.mp4", Valor("A"), 0.9, E - 30, 120, -30);
        const Valor r = sb::anclar_por_gcc(pro, c.clips, c.cargador());
        ASSERT_EQ(r["posiciones"].tamano(), 2u);
        EXPECT_NEAR(r["posiciones"][0][1].como_real(), 60.0, 1e-3);
        EXPECT_NEAR(r["posiciones"][1][1].como_real(), -30.0, 1e-3);
        // Strong votes decide in a short file, even in a group of two.
        EXPECT_TRUE(r["ok"].verdad());
        EXPECT_NEAR(r["epoch"].como_real(), E, 1e-3);
    }
    // A very sharp vote of a trusted clock ends its camera's search in a short file; a less trusted one does not,
    // and it still decides the group alone as the only strong vote.
    for (const double conf : {1.0, 0.9}) {
        Camaras c{pro};
        c.clip("a/1.mp4", Valor("A"), conf, E + 10, 20, 10);
        c.clip("a/2.mp4", Valor("A"), conf, E + 100, 8, 50);  // a stray, less sharp vote 50 s away
        const Valor r = sb::anclar_por_gcc(pro, c.clips, c.cargador());
        EXPECT_EQ(c.leidos.size(), conf == 1.0 ? 1u : 2u) << conf;
        EXPECT_TRUE(r["ok"].verdad());
        EXPECT_EQ(r["votos"], Valor(1));
        EXPECT_NEAR(r["epoch"].como_real(), E, 1e-3);
    }
    // A long file needs three votes: one very sharp vote alone is not ok, unless the clip is long enough for its
    // windows to lie on one line.
    const auto largo = ruido(static_cast<std::size_t>(301 * FS), 3);
    for (const double dur : {10.0, 20.0}) {
        Camaras c{largo};
        c.clip("a/1.mp4", Valor("A"), 1.0, E + 10, dur, 10);
        EXPECT_EQ(sb::anclar_por_gcc(largo, c.clips, c.cargador())["ok"].verdad(), dur == 20.0) << dur;
    }
}

TEST(SoundbenchVotos, GruposDeIgualPeso) {
    // A long file. Equal confidence sums (2 × 0.5 against 1 × 1.0): the group of more votes wins; equal weight in
    // sum and count: the group of the vote cast first. Votes 5.0 s apart share a group.
    const auto pro = ruido(static_cast<std::size_t>(310 * FS), 4);
    {
        Camaras c{pro};
        c.clip("a/0.mp4", Valor("A"), 1.0, E + 10, 10, 10);
        c.clip("b/0.mp4", Valor("B"), 0.5, E + 100 + 50, 10, 50);
        c.clip("b/1.mp4", Valor("B"), 0.5, E + 105 + 90, 10, 90);
        const Valor r = sb::anclar_por_gcc(pro, c.clips, c.cargador());
        EXPECT_EQ(r["votos"], Valor(2));
        EXPECT_NEAR(r["epoch"].como_real(), E + 102.5, 1e-3);
    }
    {
        Camaras c{pro};
        c.clip("a/0.mp4", Valor("A"), 1.0, E + 30, 10, 10);
        c.clip("b/0.mp4", Valor("B"), 1.0, E + 50, 10, 50);
        const Valor r = sb::anclar_por_gcc(pro, c.clips, c.cargador());
        EXPECT_NEAR(r["epoch"].como_real(), E + 20, 1e-3);
    }
}

TEST(SoundbenchVotos, SonidoDeUnEvento) {
    // Camera A's whole track as the recorder; A's three clips and B's (its clock an hour fast, confidence 0.2) vote.
    namespace sm = sync_medios;
    const auto& ev = sm::evento();
    const auto pro = sb::pcm(ev.a_entera, 0.0, std::nullopt, FS);
    ASSERT_TRUE(pro);
    Clips clips;
    for (int i = 0; i < 3; ++i) {
        clips.emplace_back(ev.a[i].first, sb::ClipGcc{ev.a[i].second, sm::A_CLIPS[i][1] - sm::A_CLIPS[i][0], Valor(1), 1.0});
        clips.emplace_back(ev.b[i].first, sb::ClipGcc{ev.b[i].second, sm::B_CLIPS[i][1] - sm::B_CLIPS[i][0], Valor(2), 0.2});
    }
    sb::CacheCamaras cache;
    const sb::CargarCamara cargar = [&](const std::string& c) { return sb::pcm_de_camara(c, FS, &cache); };
    const Valor r = sb::anclar_por_gcc(pro, clips, cargar);
    EXPECT_TRUE(r["ok"].verdad());
    EXPECT_EQ(r["votos"], Valor(3));
    EXPECT_EQ(r["de"], Valor(6));
    EXPECT_NEAR(r["epoch"].como_real(), sm::T0, 0.02);
    EXPECT_NEAR(r["correccion_camaras"]["2"].como_real(), -sm::RELOJ_B_S, 0.05);
}

// Noise in the voice band, so that a copy read between its samples is still the same sound.
std::vector<float> sonido(std::size_t n, unsigned semilla) {
    auto v = ruido(n + 8, semilla);
    std::vector<float> r(n);
    for (std::size_t i = 0; i < n; ++i) r[i] = 0.25f * (v[i] + v[i + 1] + v[i + 2] + v[i + 3]);
    return r;
}

// What a recorder whose clock is `ppm` off hears of `ev` from event second `desde` for `dur` seconds (linear reading
// between samples), with a little noise of its own.
std::vector<float> grabado(const std::vector<float>& ev, double desde, double dur, double ppm, unsigned semilla) {
    auto v = ruido(static_cast<std::size_t>(dur * FS), semilla);
    for (std::size_t k = 0; k < v.size(); ++k) {
        const double x = desde * FS + static_cast<double>(k) / (1.0 + ppm * 1e-6);
        const auto i = static_cast<std::int64_t>(std::floor(x));
        const double f = x - static_cast<double>(i);
        float s = 0.0f;
        if (i >= 0 && i + 1 < static_cast<std::int64_t>(ev.size()))
            s = static_cast<float>((1.0 - f) * ev[static_cast<std::size_t>(i)] + f * ev[static_cast<std::size_t>(i + 1)]);
        v[k] = s + 0.05f * v[k];
    }
    return v;
}

TEST(SoundbenchVotos, RelojDesviadoYClipCubiertoEnParte) {
    // A 90 s recorder under a 75 s clip: a clock 80 ppm off slides the clip's sound 6 ms along the file, which the
    // whole clip's peak cannot follow; its windows, on one line, place it to the sample, also in a long file where
    // one clip's peak never decides alone. A recorder over only half of the clip, or an unrelated sound, are the
    // other cases.
    const auto ev = sonido(static_cast<std::size_t>(120 * FS), 7);
    struct Caso {
        const char* nombre;
        double desde, dur, ppm;  // the recorder's span of the event and its clock error
        bool ubicado;
    };
    const Caso casos[] = {{"-80 ppm", 4.3, 90.0, -80.0, true},
                          {"+80 ppm", 4.3, 90.0, 80.0, true},
                          {"+150 ppm", 12.0, 80.0, 150.0, true},
                          {"first half", 4.3, 42.0, 60.0, true},
                          {"second half", 45.0, 60.0, -60.0, true},
                          {"long file", 4.3, 320.0, -80.0, true},
                          {"another place", -200.0, 90.0, 0.0, false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto pro = c.desde < 0.0 ? sonido(static_cast<std::size_t>(c.dur * FS), 11)
                                       : grabado(ev, c.desde, c.dur, c.ppm, 5);
        Camaras cam{ev};
        cam.clip("a/1.mp4", Valor("A"), 1.0, E + 8.0, 75.0, 8.0);  // the clip: event seconds 8 to 83
        const Valor r = sb::anclar_por_gcc(pro, cam.clips, cam.cargador());
        ASSERT_EQ(r["ok"].verdad(), c.ubicado) << vion::herramientas::json_texto(r);
        if (!c.ubicado) continue;
        // Clip second 0 (event second 8) sounds at recorder second (8 - desde) on the recorder's clock.
        const double pos = (8.0 - c.desde) * (1.0 + c.ppm * 1e-6);
        ASSERT_EQ(r["posiciones"].tamano(), 1u);
        EXPECT_NEAR(r["posiciones"][0][1].como_real(), pos, 0.0005) << vion::herramientas::json_texto(r);
        EXPECT_NEAR(r["epoch"].como_real(), E + 8.0 - pos, 0.0005);
    }
}

TEST(SoundbenchVotos, BrindisLejosDelCentroDelClip) {
    // The room's tone through a long recorder and a camera, the toast in the camera's first minute: the camera's
    // centre is tone alone, which the toast, loud in the recorder, drowns in a whole-file search (no peak at its
    // place, and false ones wherever the centre lies over the toast). The clip is placed by the stretch that holds
    // its sound, at every length of the file.
    for (const double largo : {700.0, 2400.0}) {
        SCOPED_TRACE(largo);
        const auto n = static_cast<std::size_t>(largo * FS);
        std::vector<float> ev = sonido(n, 21);
        const auto brindis = sonido(static_cast<std::size_t>(25 * FS), 22);
        const std::size_t b0 = n / 2;
        for (std::size_t k = 0; k < ev.size(); ++k) {
            ev[k] *= 0.01f;
            if (k >= b0 && k - b0 < brindis.size()) ev[k] += brindis[k - b0];
        }
        // The recorder: the event 35 ppm slow; the camera from 10 s before the toast, for five minutes.
        const auto pro = grabado(ev, 0.0, largo, 35.0, 23);
        const double desde = static_cast<double>(b0) / FS - 10.0, dur = 300.0;
        Camaras cam{ev};
        cam.clip("a/1.mp4", Valor("A"), 1.0, E + desde, dur, desde);
        const Valor r = sb::anclar_por_gcc(pro, cam.clips, cam.cargador());
        ASSERT_TRUE(r["ok"].verdad()) << vion::herramientas::json_texto(r);
        EXPECT_NEAR(r["epoch"].como_real(), E + desde - desde * (1.0 + 35e-6), 0.002);
    }
}

// A mono WAV of 32-bit float samples at FS.
void wav(const std::filesystem::path& p, const std::vector<float>& x) {
    std::ofstream f(p, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const auto datos = static_cast<std::uint32_t>(x.size() * 4);
    f.write("RIFF", 4), u32(36 + datos), f.write("WAVEfmt ", 8), u32(16), u16(3), u16(1), u32(FS), u32(FS * 4);
    u16(4), u16(32), f.write("data", 4), u32(datos);
    f.write(reinterpret_cast<const char*>(x.data()), datos);
}

TEST(SoundbenchVotos, ArchivoLeidoDondeLoPonenOtrosMetodos) {
    // A recorder long enough to be searched in blocks (40 min), read from its file: where the other methods put it,
    // only the blocks there are read, and the votes are those of the whole search to the last digit; a place that
    // is wrong, or none, gives the whole search itself. Two cameras: one on the day's clock, the toast far from its
    // middle, and one an hour late, which only the whole search finds.
    namespace fs = std::filesystem;
    const double largo = 2400.0;
    const auto n = static_cast<std::size_t>(largo * FS);
    std::vector<float> ev = sonido(n, 31);
    const auto brindis = sonido(static_cast<std::size_t>(25 * FS), 32);
    const std::size_t b0 = n / 2;
    for (std::size_t k = 0; k < ev.size(); ++k) {
        ev[k] *= 0.01f;
        if (k >= b0 && k - b0 < brindis.size()) ev[k] += brindis[k - b0];
    }
    const fs::path d = vion::fixtures::carpeta_temporal("SoundbenchVotos.ArchivoLeidoDondeLoPonenOtrosMetodos");
    const std::string ruta = (d / "LARGO.wav").string();
    wav(ruta, grabado(ev, 0.0, largo, 35.0, 33));
    const double desde = static_cast<double>(b0) / FS - 10.0;
    Camaras cam{ev};
    cam.clip("a/1.mp4", Valor("A"), 1.0, E + desde, 300.0, desde);
    Camaras dos{ev};
    dos.clip("a/1.mp4", Valor("A"), 1.0, E + desde, 300.0, desde);
    const double b = desde + 10.0;  // in the toast
    dos.clip("b/1.mp4", Valor("B"), 0.2, E + 3600.0 + b, 10.0, b);

    const auto entera = sb::pcm(ruta, 0.0, std::nullopt, FS);
    ASSERT_TRUE(entera);
    const Valor todo = sb::anclar_por_gcc(entera, cam.clips, cam.cargador());
    ASSERT_TRUE(todo["ok"].verdad()) << vion::herramientas::json_texto(todo);
    EXPECT_NEAR(todo["epoch"].como_real(), E + desde - desde * (1.0 + 35e-6), 0.002);
    struct Caso {
        const char* nombre;
        std::vector<double> cerca;
    };
    for (const Caso& k :
         {Caso{"right", {E}}, Caso{"0.4 s off, and a wrong place", {E - 900.0, E + 0.4}}, Caso{"wrong", {E + 900.0}}}) {
        SCOPED_TRACE(k.nombre);
        const Valor r = sb::anclar_por_gcc(ruta, largo, k.cerca, cam.clips, cam.cargador());
        EXPECT_EQ(vion::herramientas::json_texto(r), vion::herramientas::json_texto(todo));
    }
    // The late camera's clip is not near the place: searched over the whole file, it votes where it sounds.
    const Valor r = sb::anclar_por_gcc(ruta, largo, {E}, dos.clips, dos.cargador());
    ASSERT_EQ(r["posiciones"].tamano(), 2u) << vion::herramientas::json_texto(r);
    EXPECT_EQ(r["posiciones"][0], todo["posiciones"][0]);
    EXPECT_NEAR(r["posiciones"][1][1].como_real(), b * (1.0 + 35e-6), 0.002);
    EXPECT_EQ(r["epoch"], todo["epoch"]);

    // The whole search's blocks over several threads give what one thread gives, to the last digit, and the
    // placing tells its progress clip by clip, up to the end.
    std::map<std::string, std::string> por_hilos;
    for (const char* hilos : {"1", "4"}) {
        vion::fixtures::Entorno w("VION_WORKERS", hilos);
        std::vector<double> avances;
        const Valor x = sb::anclar_por_gcc(ruta, largo, {E}, dos.clips, dos.cargador(), FS,
                                           [&avances](double f) { avances.push_back(f); });
        por_hilos[hilos] = vion::herramientas::json_texto(x);
        ASSERT_FALSE(avances.empty()) << hilos;
        EXPECT_TRUE(std::is_sorted(avances.begin(), avances.end())) << hilos;
        EXPECT_GT(avances.front(), 0.0);
        EXPECT_DOUBLE_EQ(avances.back(), 1.0);
    }
    EXPECT_EQ(por_hilos["4"], por_hilos["1"]);
    EXPECT_EQ(por_hilos["1"], vion::herramientas::json_texto(r));
    fs::remove_all(d);
}

TEST(SoundbenchVotos, SonidoQueSeRepiteEnArchivoLargo) {
    // A 40-minute recorder where one 20 s sound recurs six times over the room (a jingle, a song played again), and
    // a clip on each of them: every clip is searched over the whole file, where each instance matches nearly as
    // well, and each is placed at its own instance, to the sample, whichever of them lies near another.
    const double largo = 2400.0;
    const auto n = static_cast<std::size_t>(largo * FS);
    std::vector<float> ev = sonido(n, 41);
    const auto jingle = sonido(static_cast<std::size_t>(20 * FS), 42);
    std::vector<double> veces;
    for (int k = 0; k < 6; ++k) veces.push_back(150.0 + 370.0 * k + (k % 2 ? 35.0 : 0.0));
    for (auto& x : ev) x *= 0.3f;
    for (double t : veces)
        for (std::size_t j = 0; j < jingle.size(); ++j) ev[static_cast<std::size_t>(t * FS) + j] += jingle[j];
    Camaras cam{ev};
    for (std::size_t k = 0; k < veces.size(); ++k) {
        const double desde = veces[k] - 5.0;
        cam.clip("a/" + std::to_string(k) + ".mp4", Valor("A"), 1.0, E + desde, 30.0, desde);
    }
    const std::optional<std::vector<float>> pro = grabado(ev, 0.0, largo, 0.0, 43);
    const Valor r = sb::anclar_por_gcc(pro, cam.clips, cam.cargador());
    const std::string texto = vion::herramientas::json_texto(r);
    ASSERT_EQ(r["posiciones"].tamano(), veces.size()) << texto;
    for (std::size_t k = 0; k < veces.size(); ++k)
        EXPECT_DOUBLE_EQ(r["posiciones"][k][1].como_real(), veces[k] - 5.0) << texto;
    EXPECT_EQ(r["votos"], Valor(static_cast<std::int64_t>(veces.size()))) << texto;
    EXPECT_DOUBLE_EQ(r["epoch"].como_real(), E) << texto;
}

TEST(SoundbenchVotos, DosCamarasQueCoinciden) {
    // A long file, where a camera needs three votes: one vote of each of two cameras at one start is enough; two
    // votes of one camera are not, nor two cameras that disagree.
    const auto pro = ruido(static_cast<std::size_t>(310 * FS), 6);
    struct Caso {
        const char *cam_b, *nombre;
        double desvio;  // where B's vote puts the start, from A's
        bool ok;
    };
    for (const Caso& k : {Caso{"B", "two cameras", 0.02, true}, Caso{"A", "one camera twice", 0.02, false},
                          Caso{"B", "two cameras apart", 30.0, false}}) {
        SCOPED_TRACE(k.nombre);
        Camaras c{pro};
        c.clip("a/0.mp4", Valor("A"), 1.0, E + 20, 10, 20);
        c.clip("b/0.mp4", Valor(k.cam_b), 1.0, E + 100 + k.desvio, 10, 100);
        const Valor r = sb::anclar_por_gcc(pro, c.clips, c.cargador());
        EXPECT_EQ(r["ok"].verdad(), k.ok);
        EXPECT_EQ(r["de"], Valor(2));
    }
}

TEST(SoundbenchVotos, LineaDeAjuste) {
    // Four points on a line of 80 ppm among five scattered ones; the same points on a slope no clock has are no line,
    // and three points are too few.
    const std::vector<double> t = {0, 3, 6, 9, 12, 15, 18, 21, 24};
    std::vector<double> d = {1.2, 0.5 + 3 * 80e-6, -3.0, 0.5 + 9 * 80e-6, 7.0, 0.5 + 15 * 80e-6, 2.2, 0.5 + 21 * 80e-6, 9.9};
    const auto l = sb::linea_de_ajuste(t, d, 0.0015, 250e-6, 4);
    ASSERT_TRUE(l);
    EXPECT_NEAR(l->desfase, 0.5, 1e-9);
    EXPECT_NEAR(l->deriva, 80e-6, 1e-9);
    EXPECT_EQ(l->puntos, (std::vector<std::size_t>{1, 3, 5, 7}));
    for (std::size_t i : {1, 3, 5, 7}) d[i] = 0.5 + t[i] * 1e-3;
    EXPECT_FALSE(sb::linea_de_ajuste(t, d, 0.0015, 250e-6, 4));
    EXPECT_FALSE(sb::linea_de_ajuste(std::vector<double>{0, 3, 6}, std::vector<double>{0, 0, 0}, 0.0015, 250e-6, 4));
}

}  // namespace
