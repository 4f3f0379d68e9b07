// The day trace: envelopes, assembling the parts with islands, and the cache file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "audio/soundbench/interno.h"
#include "core/npz.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace sb = vion::soundbench;
using vion::herramientas::json_leer;
using vion::herramientas::Valor;

using Partes = std::vector<std::pair<double, std::optional<std::vector<float>>>>;

TEST(SoundbenchTrazo, Envolvente) {
    EXPECT_FALSE(sb::_envolvente(std::vector<float>(319, 0.5f)));
    EXPECT_EQ(sb::_envolvente(std::vector<float>(320, 0.5f))->size(), 1u);
    std::vector<float> mil(1000, 0.5f);
    for (std::size_t i = 0; i < mil.size(); i += 2) mil[i] = -0.5f;
    std::fill(mil.begin() + 960, mil.end(), 9.0f);  // the tail is left out
    EXPECT_EQ(*sb::_envolvente(mil), (std::vector<float>{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(*sb::_envolvente(mil, 100), *sb::_envolvente(mil, 50));
}

TEST(SoundbenchTrazo, MontarDia) {
    // Two cameras over the same second: the larger value, never the sum.
    const auto t = sb::montar_dia(Partes{{100.0, std::vector<float>(50, 0.2f)}, {100.5, std::vector<float>(50, 0.3f)},
                                         {90.0, std::nullopt}, {80.0, std::vector<float>{}}},
                                  50);
    EXPECT_EQ(t.t0, 100.0);
    EXPECT_EQ(t.islas, (std::vector<std::array<std::int64_t, 2>>{{0, 0}}));
    ASSERT_EQ(t.env.size(), 77u);  // int(25 + 50) + 2
    EXPECT_FLOAT_EQ(t.env[10], 0.2f);
    EXPECT_FLOAT_EQ(t.env[30], 0.3f);
    EXPECT_FLOAT_EQ(t.env[60], 0.3f);
    EXPECT_EQ(t.env[76], 0.0);

    // A gap of exactly the allowance stays whole; one value more is cut to it and opens an island.
    const std::vector<float> uno(10, 1.0f);
    const auto justo = sb::montar_dia(Partes{{0.0, uno}, {0.2 + 600.0, uno}}, 50);
    EXPECT_EQ(justo.islas.size(), 1u);
    EXPECT_EQ(justo.env.size(), 30022u);
    const auto cortado = sb::montar_dia(Partes{{0.0, uno}, {0.22 + 600.0, uno}, {5000.0, uno}}, 50);
    EXPECT_EQ(cortado.islas, (std::vector<std::array<std::int64_t, 2>>{{0, 0}, {30010, 30011}, {60020, 250000}}));
    EXPECT_EQ(cortado.env.size(), 60032u);
    EXPECT_EQ(cortado.env[30010], 1.0);
    EXPECT_EQ(cortado.env[30009], 0.0);
    EXPECT_EQ(cortado.env[60020], 1.0);
    EXPECT_EQ(sb::_indice_denso(cortado.islas, 60020), 250000);
    EXPECT_EQ(sb::_indice_denso(cortado.islas, 60015, 10), 249995);  // its last value lies in the third island
    EXPECT_EQ(sb::_indice_denso(cortado.islas, 5), 5);

    // Over the size limit: one line and the empty trace.
    testing::internal::CaptureStdout();
    const auto grande = sb::montar_dia(Partes{{0.0, uno}, {300000.0, uno}}, 50, 1e9);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[audio] el trazo del día ocuparía 114 MB: no se arma, los micrófonos se ubican con las otras pistas\n");
    EXPECT_TRUE(grande.env.empty());
    EXPECT_EQ(grande.islas.size(), 1u);
    EXPECT_TRUE(sb::montar_dia({}, 50).env.empty());
}

TEST(SoundbenchTrazo, EjemploDeIslasYTramoDenso) {
    // sr 10, a 20 s limit: A at 100.0 with 30 values, B at 160.0 with 20.
    const Partes p = {{100.0, std::vector<float>(30, 0.5f)}, {160.0, std::vector<float>(20, 0.25f)}};
    const auto t = sb::montar_dia(p, 10, 20.0);
    EXPECT_EQ(t.t0, 100.0);
    EXPECT_EQ(t.islas, (std::vector<std::array<std::int64_t, 2>>{{0, 0}, {230, 600}}));
    ASSERT_EQ(t.env.size(), 252u);
    EXPECT_EQ(sb::montar_evento(p, 10).first.size(), 622u);
    EXPECT_EQ(sb::_indice_denso(t.islas, 225, 10), 595);
    EXPECT_EQ(sb::_indice_denso(t.islas, 225), 225);
    const auto tramo = sb::_tramo_denso(t.env, t.islas, 595, 40);
    ASSERT_EQ(tramo.size(), 27u);
    EXPECT_EQ(tramo[4], 0.0);
    EXPECT_EQ(tramo[5], 0.25);
    EXPECT_EQ(tramo[24], 0.25);
    EXPECT_EQ(tramo[25], 0.0);
    const auto antes = sb::_tramo_denso(t.env, t.islas, -3, 5);
    EXPECT_EQ(antes, (std::vector<double>{0.0, 0.0, 0.0, 0.5, 0.5}));
    EXPECT_TRUE(sb::_tramo_denso(t.env, t.islas, 700, 5).empty());
    // Without a gap over the limit the cut trace is the dense one.
    const auto junto = sb::montar_dia(p, 10);
    EXPECT_EQ(junto.env, sb::montar_evento(p, 10).first);
}

TEST(SoundbenchTrazo, CorrelacionNormalizadaYPlantilla) {
    std::mt19937 g(11);
    std::normal_distribution<double> d(0.0, 1.0);
    std::vector<double> x(500), y(60);
    for (auto& v : x) v = d(g);
    for (auto& v : y) v = d(g) * 3.0 + 1.0;
    const auto r = sb::ncc_normalizada(x, y);
    ASSERT_EQ(r.size(), 441u);
    for (std::size_t k = 0; k < r.size(); ++k) {
        double mx = 0, my = 0;
        for (std::size_t j = 0; j < y.size(); ++j) mx += x[k + j], my += y[j];
        mx /= 60, my /= 60;
        double sxy = 0, sxx = 0, syy = 0;
        for (std::size_t j = 0; j < y.size(); ++j)
            sxy += (x[k + j] - mx) * (y[j] - my), sxx += (x[k + j] - mx) * (x[k + j] - mx),
                syy += (y[j] - my) * (y[j] - my);
        EXPECT_NEAR(r[k], sxy / std::sqrt(sxx * syy), 1e-9) << k;
    }
    std::vector<double> ventana(x.begin() + 100, x.begin() + 160);
    EXPECT_NEAR(sb::ncc_normalizada(x, ventana)[100], 1.0, 1e-9);
    EXPECT_TRUE(sb::ncc_normalizada(x, std::vector<double>(7, 1.0)).empty());
    const auto plana = sb::ncc_normalizada(x, std::vector<double>(10, 2.0));
    EXPECT_EQ(plana, std::vector<double>(491, 0.0));
    std::vector<double> con_hueco(x);
    std::fill(con_hueco.begin() + 200, con_hueco.begin() + 300, 0.5);
    EXPECT_EQ(sb::ncc_normalizada(con_hueco, y)[210], 0.0);  // a constant window scores 0

    const std::vector<float> corta(50, 1.0f);
    EXPECT_EQ(sb::tramo_con_mas_forma(corta, 1.0, 50).second, 0.0);
    EXPECT_EQ(sb::tramo_con_mas_forma(corta, 1.0, 50).first.size(), 50u);
    std::vector<float> env(1000, 0.1f);
    for (std::size_t i = 600; i < 700; ++i) env[i] = (i % 2) ? 1.0f : 0.0f;
    const auto [plantilla, desde] = sb::tramo_con_mas_forma(env, 2.0, 50);
    EXPECT_EQ(plantilla.size(), 100u);
    EXPECT_DOUBLE_EQ(desde, 12.0);  // value 600 at 50 per second
}

class SoundbenchTrazoCache : public ::testing::Test {
protected:
    void SetUp() override {
        d = vion::fixtures::carpeta_temporal(std::string("sb_trazo.") +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        const std::string habla = vion::fixtures::ruta("habla_en.wav");
        for (const char* n : {"A001.wav", "B001.wav"}) {
            const auto r = vion::plataforma::ejecutar({"sox", habla, (d / n).string()}, 60.0);
            ASSERT_TRUE(r.ok()) << r.errores;
        }
        // Two cameras more than ten minutes apart, a photo and a clip without a start.
        footage = json_leer(R"({")" + (d / "A001.wav").string() + R"(": {"type": "video", "recording_start_time": 1000.0},
            ")" + (d / "B001.wav").string() + R"(": {"type": "video", "recording_start_time": 2000.0},
            "/f/foto.jpg": {"type": "photo", "recording_start_time": 1500.0},
            "/f/sin_inicio.mp4": {"type": "video", "recording_start_time": 0}})");
        cache = d / "soundbench" / "trazo_islas.npz";
    }
    std::string salida(const std::function<void()>& f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    fs::path d, cache;
    Valor footage;
};

TEST_F(SoundbenchTrazoCache, SeArmaUnaVezYSeLeeSinDecodificar) {
    sb::Trazo t;
    EXPECT_EQ(salida([&] { t = sb::envolvente_del_evento(footage, 50, cache); }),
              "[audio] armando el trazo del día con 2 clips…\n");
    EXPECT_EQ(t.t0, 1000.0);
    ASSERT_EQ(t.islas.size(), 2u);
    EXPECT_EQ(t.islas[1][1], 50000);
    ASSERT_TRUE(fs::exists(cache));
    sb::Trazo otra;
    EXPECT_EQ(salida([&] { otra = sb::envolvente_del_evento(footage, 50, cache); }), "");
    EXPECT_EQ(otra.env, t.env);
    EXPECT_EQ(otra.islas, t.islas);
    // NumPy opens it with the dtypes and shapes of the format.
    const auto r = vion::plataforma::ejecutar(
        {"/usr/bin/python3", "-c",
         "import numpy, sys; z = numpy.load(sys.argv[1], allow_pickle=False); "
         "print(z['env'].dtype, z['env'].ndim, z['t0'].dtype, z['t0'].shape, z['islas'].dtype, z['islas'].shape)",
         cache.string()},
        60.0);
    ASSERT_TRUE(r.ok()) << r.errores;
    EXPECT_EQ(r.salida, "float64 1 float64 () int64 (2, 2)\n");
    // A moved clip start builds it again.
    footage[(d / "B001.wav").string()].poner("recording_start_time", 2100.0);
    EXPECT_NE(salida([&] { t = sb::envolvente_del_evento(footage, 50, cache); }).find("armando"), std::string::npos);
    EXPECT_EQ(t.islas[1][1], 55000);
    // Without a cache nothing is written.
    fs::remove(cache);
    salida([&] { sb::envolvente_del_evento(footage); });
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(SoundbenchTrazoCache, CacheIlegibleYTrazoAntiguo) {
    salida([&] { sb::envolvente_del_evento(footage, 50, cache); });
    std::string bytes;
    {
        std::ifstream f(cache, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::ofstream(cache, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
    std::string s = salida([&] { sb::envolvente_del_evento(footage, 50, cache); });
    EXPECT_NE(s.find("[audio] el trazo del día guardado no se puede leer (BadZipFile): lo rearmo\n"), std::string::npos)
        << s;
    EXPECT_NE(s.find("armando"), std::string::npos);
    // An archive without `t0`.
    vion::npz::escribir_npz(cache.string(), {{"env", vion::npz::Arreglo::vector(std::vector<double>{1.0})}});
    s = salida([&] { sb::envolvente_del_evento(footage, 50, cache); });
    EXPECT_NE(s.find("(KeyError)"), std::string::npos) << s;

    // The legacy dense trace alone: read as one island, never rewritten.
    fs::remove(cache);
    const fs::path viejo = cache.parent_path() / "trazo_dia.npz";
    vion::npz::escribir_npz(viejo.string(), {{"env", vion::npz::Arreglo::vector(std::vector<double>{0.5, 0.25})},
                                             {"t0", vion::npz::Arreglo::escalar(123.0)}});
    sb::Trazo t;
    EXPECT_EQ(salida([&] { t = sb::envolvente_del_evento(footage, 50, cache); }), "");
    EXPECT_EQ(t.env, (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(t.t0, 123.0);
    EXPECT_EQ(t.islas, (std::vector<std::array<std::int64_t, 2>>{{0, 0}}));
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(SoundbenchTrazoCache, ArmadoAlLadoDeOtroTrabajo) {
    // Its notices kept for the caller, none printed; the same trace as built alone.
    std::vector<std::string> avisos;
    sb::Trazo t;
    EXPECT_EQ(salida([&] { t = sb::envolvente_del_evento(footage, 50, cache, nullptr, &avisos); }), "");
    EXPECT_EQ(avisos, std::vector<std::string>{"armando el trazo del día con 2 clips…"});
    fs::remove(cache);
    sb::Trazo solo;
    salida([&] { solo = sb::envolvente_del_evento(footage, 50); });
    EXPECT_EQ(t.env, solo.env);
    // Stopped: no clip is read, nothing is saved, the trace is empty.
    const std::atomic<bool> parar{true};
    t = sb::envolvente_del_evento(footage, 50, cache, &parar, &avisos);
    EXPECT_TRUE(t.env.empty());
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(SoundbenchTrazoCache, LaEnvolventeDelDecodificadorEsLaDelSonidoEntero) {
    // Built as the decoder's output arrives (reads that cut the 320-sample blocks anywhere), the same values to the
    // bit as from the sound read whole; none for what does not decode or when stopped.
    for (const int sr : {50, 100}) {
        const std::string clip = (d / "A001.wav").string();
        const auto entero = sb::pcm(clip, 0.0, std::nullopt, sr * 320);
        ASSERT_TRUE(entero);
        ASSERT_GT(entero->size(), 2u * 32768u);  // more than two of the decoder's reads
        const auto esperada = sb::_envolvente(*entero, sr);
        const auto leida = sb::envolvente_decodificada(clip, sr);
        ASSERT_TRUE(esperada && leida);
        EXPECT_EQ(*leida, *esperada) << sr;
    }
    EXPECT_FALSE(sb::envolvente_decodificada((d / "no_existe.wav").string()));
    std::ofstream(d / "texto.wav") << "no es sonido";
    EXPECT_FALSE(sb::envolvente_decodificada((d / "texto.wav").string()));
    const std::atomic<bool> parar{true};
    EXPECT_FALSE(sb::envolvente_decodificada((d / "A001.wav").string(), 50, &parar));
}

TEST_F(SoundbenchTrazoCache, SinClipsYGuardadoImposible) {
    sb::Trazo t;
    EXPECT_EQ(salida([&] { t = sb::envolvente_del_evento(json_leer(R"({"/f.jpg": {"type": "photo"}})"), 50, cache); }),
              "[audio] armando el trazo del día con 0 clips…\n");
    EXPECT_TRUE(t.env.empty());
    EXPECT_TRUE(fs::exists(cache));  // the empty trace is cached too
    // A folder in place of the cache file: the save fails, the trace still comes back.
    fs::remove(cache);
    fs::create_directories(cache / "x");
    std::string s = salida([&] { t = sb::envolvente_del_evento(footage, 50, cache); });
    EXPECT_NE(s.find("no se pudo guardar el trazo del día ("), std::string::npos) << s;
    EXPECT_EQ(t.islas.size(), 2u);
    std::size_t temporales = 0;
    for (const auto& e : fs::directory_iterator(cache.parent_path()))
        temporales += e.path().extension() == ".tmp";
    EXPECT_EQ(temporales, 0u);
}

}  // namespace
