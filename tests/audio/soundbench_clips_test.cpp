// Camera clips over a recording: which are measured, their audio cache, the recording's jumps, where a whole clip
// sits in a recording, and the verdicts on a clip's placement.
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "fixtures/fixtures.h"
#include "layers/fft.h"
#include "layers/sala.h"
#include "layers/sync_medios.h"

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

std::span<const float> tramo(const std::vector<float>& x, double desde_s, double dur_s, int fs) {
    return std::span<const float>(x).subspan(static_cast<std::size_t>(desde_s * fs),
                                             static_cast<std::size_t>(dur_s * fs));
}

}  // namespace

TEST(SoundbenchClips, QueCubren) {
    const auto lista = [](double epoch, double dur, std::vector<sb::ClipEnReloj> clips) {
        std::vector<std::string> out;
        for (const auto& c : sb::clips_que_cubren(epoch, dur, clips)) out.push_back(c.clip);
        return out;
    };
    using V = std::vector<std::string>;
    // The least overlap bounded by the recording: 27 s needs 18.9 s, 60 s needs 42, 100 s needs 45, 1 s needs 1.
    const struct {
        double dur, solape;
        bool sale;
    } minimos[] = {{27, 18.95, true}, {27, 18.85, false}, {400, 45.0, true}, {400, 44.9, false}, {1, 1.0, true},
                   {1, 0.9, false}, {60, 42.0, true}, {60, 41.9, false}};
    for (const auto& m : minimos) {
        // A clip much longer than the recording, overlapping its start for `solape` seconds.
        EXPECT_EQ(lista(0, m.dur, {{"c", m.solape - 500, 500}}).size(), m.sale ? 1u : 0u)
            << m.dur << " " << m.solape;
    }
    // Short recordings take clips almost wholly inside them.
    EXPECT_EQ(lista(1000, 66, {{"c", 1010, 12.5}}), V{"c"});
    EXPECT_EQ(lista(1000, 301, {{"c", 1010, 12.5}}), V{});
    EXPECT_EQ(lista(1000, 200, {{"a", 1192, 12}, {"b", 1180, 30}}), V{});
    // Unplaceable and disjoint clips never; equal overlaps in their order, the largest first.
    EXPECT_EQ(lista(1000, 600, {{"x", std::nullopt, 100}, {"y", 1100, 0.0}, {"z", 1100, std::nullopt},
                                {"lejos", 5000, 100}, {"b", 1100, 60}, {"a", 1200, 60}, {"grande", 1000, 300}}),
              (V{"grande", "b", "a"}));
    const auto c = sb::clips_que_cubren(1000, 600, {{"a", 1550, 100}});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].t0, 1550);
    EXPECT_EQ(c[0].solape, 50);
}

TEST(SoundbenchClips, Medible) {
    EXPECT_TRUE(sb::_medible(1000, 100, 1010, 10.0));
    EXPECT_FALSE(sb::_medible(1000, 100, 1010, 9.9));
    EXPECT_TRUE(sb::_medible(1000, 100, 1100 - 14.1, 20.0));  // 70.5 % inside
    EXPECT_FALSE(sb::_medible(1000, 100, 1100 - 13.9, 20.0));
    EXPECT_FALSE(sb::_medible(1000, 100, std::nullopt, 20.0));
    EXPECT_FALSE(sb::_medible(1000, 100, 0.0, 20.0));
    EXPECT_FALSE(sb::_medible(1000, 100, 1010, std::nullopt));
}

TEST(SoundbenchClips, CacheDeCamaras) {
    // Three one-second clips against a bound scaled as three 400 MB clips against 1 GiB.
    std::vector<std::string> clips;
    for (int i = 0; i < 3; ++i)
        clips.push_back(fixtures::hacer("cache_clip" + std::to_string(i) + ".wav",
                                        {"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", "{salida}", "synth", "1",
                                         "sine", std::to_string(300 + 100 * i)}));
    const std::int64_t uno = 16000 * 4;
    sb::CacheCamaras cache(static_cast<std::int64_t>(uno * (1073741824.0 / 400e6)));
    using K = std::vector<std::pair<std::string, int>>;
    const auto a0 = sb::pcm_de_camara(clips[0], sb::FS, &cache);
    ASSERT_TRUE(a0);
    EXPECT_EQ(sb::pcm_de_camara(clips[0], sb::FS, &cache), a0);  // shared, not read again
    sb::pcm_de_camara(clips[1], sb::FS, &cache);
    sb::pcm_de_camara(clips[2], sb::FS, &cache);
    EXPECT_EQ(cache.claves(), (K{{clips[1], 16000}, {clips[2], 16000}}));
    sb::pcm_de_camara(clips[0], sb::FS, &cache);
    EXPECT_EQ(cache.claves(), (K{{clips[2], 16000}, {clips[0], 16000}}));
    // One clip at two rates is two entries; an unreadable clip is remembered as none.
    sb::CacheCamaras grande;
    sb::pcm_de_camara(clips[0], 16000, &grande);
    EXPECT_EQ(sb::pcm_de_camara(clips[0], 4000, &grande)->size(), 4000u);
    EXPECT_FALSE(sb::pcm_de_camara("/no/existe.wav", 16000, &grande));
    EXPECT_FALSE(sb::pcm_de_camara("/no/existe.wav", 16000, &grande));
    EXPECT_EQ(grande.claves().size(), 3u);
    // A single clip above the bound stays alone.
    sb::CacheCamaras chica(1000);
    sb::pcm_de_camara(clips[0], sb::FS, &chica);
    EXPECT_EQ(chica.claves().size(), 1u);
    sb::pcm_de_camara(clips[1], sb::FS, &chica);
    EXPECT_EQ(chica.claves(), (K{{clips[1], 16000}}));
    // Without a cache: a plain read.
    EXPECT_EQ(*sb::pcm_de_camara(clips[0]), *a0);
}

// The resident kilobytes of the mapping that holds `p` (from /proc/self/smaps).
std::int64_t residente_kb(const void* p) {
    std::ifstream f("/proc/self/smaps");
    const auto x = reinterpret_cast<std::uintptr_t>(p);
    bool dentro = false;
    for (std::string linea; std::getline(f, linea);) {
        std::uintptr_t a = 0, b = 0;
        char guion = 0;
        std::istringstream s(linea);
        if (std::isxdigit(static_cast<unsigned char>(linea[0])) && (s >> std::hex >> a >> guion >> b) && guion == '-') {
            dentro = x >= a && x < b;
        } else if (dentro && linea.rfind("Rss:", 0) == 0) {
            return std::stoll(linea.substr(4));
        }
    }
    return -1;
}

TEST(SoundbenchClips, CacheEnDisco) {
    // Two minutes of an AAC camera: kept on disk, the same samples as its decode in memory, and only what is read
    // of it resident, and only while it is held.
    const std::string clip = fixtures::hacer(
        "cache_disco.mp4", {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=seed=5:color=pink:d=120",
                            "-ac", "1", "-ar", "48000", "-c:a", "aac", "{salida}"});
    const auto entero = sb::pcm(clip);
    ASSERT_TRUE(entero);
    sb::CacheCamaras cache(sb::MAX_CACHE_CAMARAS, true);
    const auto s = sb::sonido_de_camara(clip, sb::FS, &cache);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), entero->size());
    EXPECT_EQ(residente_kb(s->muestras().data()), 0);
    // Ten seconds from its middle read: some 640 kB of its 7.7 MB.
    double suma = 0.0;
    for (const float x : s->muestras().subspan(60 * sb::FS, 10 * sb::FS)) suma += x;
    EXPECT_GT(std::abs(suma), 0.0);
    const auto kb = residente_kb(s->muestras().data());
    EXPECT_GT(kb, 500);
    EXPECT_LT(kb, 1200);
    EXPECT_TRUE(std::equal(s->muestras().begin(), s->muestras().end(), entero->begin()));
    // Read again: a mapping of its own, nothing of it resident yet; the array for a caller that wants one.
    const auto otra = sb::sonido_de_camara(clip, sb::FS, &cache);
    EXPECT_EQ(residente_kb(otra->muestras().data()), 0);
    EXPECT_EQ(*sb::pcm_de_camara(clip, sb::FS, &cache), *entero);
    // One entry per clip and rate; an unreadable clip remembered as none.
    EXPECT_EQ(sb::sonido_de_camara(clip, 4000, &cache)->size(), entero->size() / 4);
    EXPECT_FALSE(sb::sonido_de_camara("/no/existe.wav", sb::FS, &cache));
    EXPECT_FALSE(sb::sonido_de_camara("/no/existe.wav", sb::FS, &cache));
    EXPECT_EQ(cache.claves().size(), 3u);
    // Past the bound the least recently used goes, as in memory; what a caller holds stays readable.
    sb::CacheCamaras chica(1000, true);
    const auto guardado = sb::sonido_de_camara(clip, sb::FS, &chica);
    sb::sonido_de_camara(clip, 4000, &chica);
    EXPECT_EQ(chica.claves(), (std::vector<std::pair<std::string, int>>{{clip, 4000}}));
    EXPECT_TRUE(std::equal(guardado->muestras().begin(), guardado->muestras().end(), entero->begin()));
}

TEST(SoundbenchClips, Saltos) {
    const auto por_clip = [](std::vector<std::vector<std::array<double, 3>>> clips, bool ok = true) {
        Valor m = Valor::mapa();
        int i = 0;
        for (const auto& tramos : clips) {
            Valor l = Valor::lista();
            for (const auto& t : tramos) l.agregar(Valor::lista({t[0], t[1], t[2]}));
            m.poner("c" + std::to_string(i++), Valor::mapa({{"ok", ok}, {"tramos", l}}));
        }
        return m;
    };
    const auto texto = [](const Valor& v) { return herramientas::json_texto(v); };
    // One dropout of 0.8 s seen by two cameras' clips at 1200.3 and 1201.1: once.
    EXPECT_EQ(texto(sb::saltos_del_archivo(por_clip({{{0, 100, 1100.3}, {100, 200, 1099.5}},
                                                     {{0, 50, 1151.1}, {50, 90, 1150.3}}}))),
              "[[1200.3, 0.8]]");
    // At 0.0, 1.5 and 3.0 s: two jumps (3.0 is compared with 0.0, the last kept).
    const auto saltos = [&](std::vector<double> ts) {
        std::vector<std::vector<std::array<double, 3>>> clips;
        for (double t : ts) clips.push_back({{0, t - 10, 10}, {t - 10 + 1, 50, 10.5}});
        return texto(sb::saltos_del_archivo(por_clip(clips)));
    };
    EXPECT_EQ(saltos({0.0, 1.5, 3.0}), "[[0.0, -0.5], [3.0, -0.5]]");
    EXPECT_EQ(saltos({10.0, 12.0}), "[[10.0, -0.5]]");
    EXPECT_EQ(saltos({10.0, 12.5}), "[[10.0, -0.5], [12.5, -0.5]]");
    EXPECT_EQ(texto(sb::saltos_del_archivo(por_clip({{{0, 100, 5.0}, {100, 200, 4.0}}}, false))), "[]");
    EXPECT_EQ(texto(sb::saltos_del_archivo(por_clip({{{0, 100, 5.0}}}))), "[]");
    EXPECT_EQ(texto(sb::saltos_del_archivo(Valor())), "[]");
    EXPECT_EQ(texto(sb::saltos_del_archivo(Valor::mapa({{"c", Valor::mapa({{"ok", true}})}}))), "[]");
}

TEST(SoundbenchUbicar, BordesYPosiciones) {
    EXPECT_EQ(sb::_suavizar_bordes(std::vector<float>{1, 2, 3}, 16000), (std::vector<double>{1, 2, 3}));
    const auto s = sb::_suavizar_bordes(std::vector<float>(16000, 1.0f), 16000);
    EXPECT_EQ(s.front(), 0.0);
    EXPECT_EQ(s.back(), 0.0);
    EXPECT_EQ(s[1599], 1.0);
    EXPECT_EQ(s[16000 - 1600], 1.0);
    EXPECT_LT(s[1598], 1.0);

    const int fs = 4000;
    const auto pro = ruido(120 * fs, 8);
    // A clip starting exactly at sample k: k / fs.
    const std::size_t k = 123457;
    const std::span<const float> clip = std::span<const float>(pro).subspan(k, 20 * fs);
    const auto [pos, nit] = sb::ubicar(clip, pro, fs);
    EXPECT_EQ(pos, static_cast<double>(k) / fs);
    EXPECT_GT(nit, 15.0);
    // Starting 0.4 of its length before the recording: found (negative); 0.6 before: not.
    const auto antes = [&](double f) {
        const std::size_t fuera = static_cast<std::size_t>(f * 20 * fs);
        std::vector<float> c(ruido(fuera, 9));
        c.insert(c.end(), pro.begin(), pro.begin() + static_cast<std::ptrdiff_t>(20 * fs - fuera));
        return sb::ubicar(c, pro, fs).first;
    };
    EXPECT_EQ(antes(0.4), -8.0);
    EXPECT_NE(antes(0.6), -12.0);
    // A precomputed spectrum of the tapered recording, longer than needed, is used as given; a short one ignored.
    const auto cb = sb::_suavizar_bordes(pro, fs);
    for (std::size_t n : {std::size_t{1} << 21, std::size_t{1} << 19}) {
        const auto B = fft::directa(std::span<const double>(cb), n);
        EXPECT_EQ(sb::ubicar(clip, pro, fs, sb::BANDA_VOZ, 0.7, B).first, static_cast<double>(k) / fs) << n;
    }

    // The whole-clip search: around the anchoring's estimate, the central 120 s of a long clip, from the
    // recording's start when the estimate is before it.
    const auto larga = ruido(400 * fs, 10);
    const auto c200 = tramo(larga, 100.0, 200.0, fs);
    const auto [p200, n200] = sb::ubicar_clip(c200, larga, 100.0 + 12.5, fs);
    EXPECT_EQ(p200, 100.0);
    EXPECT_GT(n200, 15.0);
    const auto pronto = tramo(larga, 3.0, 30.0, fs);
    EXPECT_EQ(sb::ubicar_clip(pronto, larga, -7.0, fs).first, 3.0);
    // Silence, or a span under one second: the estimate unchanged, no sharpness.
    const std::vector<float> quieto(30 * fs, 2.9e-4f);
    EXPECT_EQ(sb::ubicar_clip(quieto, larga, 50.0, fs), (std::pair{50.0, 0.0}));
    EXPECT_EQ(sb::ubicar_clip(pronto, larga, 429.5, fs), (std::pair{429.5, 0.0}));
}

TEST(SoundbenchFallas, VentanasYEnvolvente) {
    const int fs = 4000;
    auto pro = ruido(60 * fs, 11);
    for (std::size_t i = 0; i < pro.size(); ++i) pro[i] *= 0.2f + std::abs(std::sin(static_cast<float>(i) * 1e-3f));
    const auto cam = tramo(pro, 20.0, 30.0, fs);
    const auto ds = [](int juntas, int total, double d) {
        std::vector<double> v(static_cast<std::size_t>(total), d + 0.5);
        std::fill(v.begin(), v.begin() + juntas, d);
        return v;
    };
    // The placement right: windows and envelope agree.
    EXPECT_TRUE(sb::_fallas_clip(cam, pro, 19.0, 1.0, ds(8, 10, 1.0), fs).empty());
    // 7 of 10 windows: the window reason; a window exactly half a frame away agrees.
    EXPECT_EQ(sb::_fallas_clip(cam, pro, 19.0, 1.0, ds(7, 10, 1.0), fs),
              (std::vector<std::string>{"sólo 7 de 10 ventanas caen a menos de medio cuadro"}));
    std::vector<double> medio = ds(7, 10, 1.0);
    medio[9] = 1.0 + sb::TOL_VENTANAS_CLIP;
    EXPECT_TRUE(sb::_fallas_clip(cam, pro, 19.0, 1.0, medio, fs).empty());
    // Windows scattered a couple of milliseconds either way leave the level uncertain past the millisecond a piece
    // must keep; half a millisecond either way does not.
    const auto disperso = [](double ms) {
        std::vector<double> v;
        for (int i = 0; i < 6; ++i) v.push_back(1.0 + (i % 2 ? ms : -ms) * 1e-3 * (1 + i / 2) / 3.0);
        return v;
    };
    EXPECT_EQ(sb::_fallas_clip(cam, pro, 19.0, 1.0, disperso(3.0), fs),
              (std::vector<std::string>{"las ventanas se dispersan: la posición queda incierta en ±1.5 ms"}));
    EXPECT_TRUE(sb::_fallas_clip(cam, pro, 19.0, 1.0, disperso(0.5), fs).empty());
    // The placement 42 ms early (the voice lies later) or 110 ms late, windows agreeing with it; 34 ms late is the
    // lag a reverberant room gives the camera's envelope, and passes.
    EXPECT_EQ(sb::_fallas_clip(cam, pro, 19.0, 0.958, ds(10, 10, 0.958), fs),
              (std::vector<std::string>{"la envolvente de la voz no confirma la posición (+42 ms)"}));
    EXPECT_EQ(sb::_fallas_clip(cam, pro, 19.0, 1.11, ds(10, 10, 1.11), fs),
              (std::vector<std::string>{"la envolvente de la voz no confirma la posición (-110 ms)"}));
    EXPECT_TRUE(sb::_fallas_clip(cam, pro, 19.0, 1.034, ds(10, 10, 1.034), fs).empty());
    // A wider tolerance passes it; 0 is the default.
    EXPECT_TRUE(sb::_fallas_clip(cam, pro, 19.0, 0.958, ds(10, 10, 0.958), fs, std::nullopt, 0.05).empty());
    EXPECT_EQ(sb::_fallas_clip(cam, pro, 19.0, 0.958, ds(10, 10, 0.958), fs, std::nullopt, 0.0).size(), 1u);
    // 9.9 s of clip: never checked by envelope, the bare reason; both reasons in order.
    const auto corto = tramo(pro, 20.0, 9.9, fs);
    EXPECT_EQ(sb::_fallas_clip(corto, pro, 20.0, 0.0, ds(1, 10, 0.0), fs),
              (std::vector<std::string>{"sólo 1 de 10 ventanas caen a menos de medio cuadro",
                                        "la envolvente de la voz no confirma la posición"}));
    // A span of the clip, cut to the clip; one that leaves nothing.
    EXPECT_TRUE(sb::_fallas_clip(cam, pro, 20.0, 0.0, ds(5, 5, 0.0), fs, std::pair{-5.0, 100.0}).empty());
    EXPECT_TRUE(sb::_fallas_clip(cam, pro, 20.0, 0.0, ds(5, 5, 0.0), fs, std::pair{12.0, 25.0}).empty());
    EXPECT_EQ(sb::_fallas_clip(cam, pro, 20.0, 0.0, ds(5, 5, 0.0), fs, std::pair{40.0, 50.0}),
              (std::vector<std::string>{"la envolvente de la voz no confirma la posición"}));
    // A search stretch that would start before the recording: both sides shifted.
    const auto inicio = tramo(pro, 0.2, 30.0, fs);
    EXPECT_TRUE(sb::_fallas_clip(inicio, pro, 0.2, 0.0, ds(5, 5, 0.0), fs).empty());
    EXPECT_EQ(sb::_fallas_clip(cam, pro, 20.0, 0.0, {}, fs).size(), 0u);
}

// A far camera in a reverberant room (0.7, 1.5 and 3 s) at the true place: its voice envelope lags the recorder's,
// and the check allows that lag; a placement leading by more than a frame, and a wrong lock seconds away, still fail.
TEST(SoundbenchFallas, SalaConReverberacion) {
    const int fs = sb::FS;
    const std::string v = sync_medios::voz("sala_voz.wav", sync_medios::frases(30, 41), "es", 150, 70.0);
    const auto pro_o = sb::pcm(v, 0.0, std::nullopt, fs);
    ASSERT_TRUE(pro_o);
    const std::vector<float>& pro = *pro_o;
    const auto ds = [](double d) { return std::vector<double>(10, d); };
    for (const double rt : {0.7, 1.5, 3.0}) {
        const std::vector<float> lejos = sala::camara_lejana(pro, rt, fs, 7);
        const auto cam = tramo(lejos, 20.0, 40.0, fs);
        const double env = sb::retardo_por_envolvente(cam, tramo(pro, 19.5, 41.0, fs), fs, 1.0) - 0.5;
        EXPECT_LT(env, rt < 1 ? -0.02 : -sb::TOL_ENV_CLIP_S) << rt;  // a lag a one-frame check rejected
        EXPECT_TRUE(sb::_fallas_clip(cam, pro, 20.0, 0.0, ds(0.0), fs).empty()) << rt;
        const double antes = env - 0.05;  // the envelope reads 50 ms ahead of this placement
        EXPECT_EQ(sb::_fallas_clip(cam, pro, 20.0, antes, ds(antes), fs).size(), 1u) << rt << " " << env;
        for (const double lejos_s : {-2.0, 3.0})
            EXPECT_EQ(sb::_fallas_clip(cam, pro, 20.0, lejos_s, ds(lejos_s), fs).size(), 1u) << rt << " " << lejos_s;
    }
}

// A far camera that hears the hall's loudspeakers 41 ms after the talker and louder: each window's strongest peak is
// that path, and the clip measurement takes the direct sound instead, at 0.7, 1.5 and 3 s of reverberation.
TEST(SoundbenchClip, AltavocesDeLaSala) {
    const int fs = sb::FS;
    const std::string v = sync_medios::voz("sala_voz.wav", sync_medios::frases(30, 41), "es", 150, 70.0);
    const auto pro_o = sb::pcm(v, 0.0, std::nullopt, fs);
    ASSERT_TRUE(pro_o);
    const std::vector<float>& pro = *pro_o;
    for (const double rt : {0.7, 1.5, 3.0}) {
        const std::vector<float> lejos = sala::camara_lejana(pro, rt, fs, 7, -12.0, -30.0, 1.05);
        const auto cam = tramo(lejos, 20.0, 40.0, fs);
        const auto a = tramo(lejos, 30.0, 20.0, fs);
        const auto b = tramo(pro, 29.5, 21.0, fs);
        // The loudspeakers' path is the highest peak; later in the recorder lies the direct sound.
        EXPECT_NEAR(sb::gcc_phat_unico(a, b, fs, 0.5).retardo_s - 0.5, -0.041, 0.001) << rt;
        EXPECT_NEAR(sb::gcc_phat_unico(a, b, fs, 0.5, 0.7, sb::BANDA_VOZ, true).retardo_s - 0.5, 0.0, 0.001) << rt;
        const Valor r = sb::medir_clip(cam, pro, 20.4, fs);
        EXPECT_EQ(r["ok"], Valor(true)) << rt << " " << r["motivo"].texto_o("");
        EXPECT_NEAR(r["pos_s"].numero_o(0.0), 20.0, 0.001) << rt;
    }
}

