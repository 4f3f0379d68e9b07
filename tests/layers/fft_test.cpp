// The transform wrapper against plain sums, on fast and on odd lengths, and against NumPy.
#include "layers/fft.h"

#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <random>

#include "core/npz.h"
#include "core/plataforma.h"

#include <gtest/gtest.h>

using namespace vion;

TEST(Fft, IdaYVueltaYCorrelacion) {
    std::mt19937 g(3);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (std::size_t n : {1u, 7u, 8u, 45u, 1000u}) {
        std::vector<double> x(n);
        for (auto& v : x) v = d(g);
        const std::size_t largo = fft::largo_rapido(n + 3);
        EXPECT_GE(largo, n + 3);
        const auto e = fft::directa(std::span<const double>(x), largo);
        ASSERT_EQ(e.size(), largo / 2 + 1);
        const auto y = fft::inversa(e, largo);
        for (std::size_t i = 0; i < largo; ++i) EXPECT_NEAR(y[i], i < n ? x[i] : 0.0, 1e-9) << n << " " << i;
    }
    EXPECT_THROW(fft::directa(std::span<const double>(std::vector<double>(5)), 4), std::invalid_argument);

    const std::vector<float> a = {1, 2, 3, 4, 5}, b = {0.5f, -1, 2};
    const auto r = fft::correlacion(std::span<const float>(a), b);
    ASSERT_EQ(r.size(), 7u);
    for (int k = -2; k <= 4; ++k) {
        double s = 0;
        for (int i = 0; i < 3; ++i)
            if (i + k >= 0 && i + k < 5) s += a[i + k] * b[i];
        EXPECT_NEAR(r[k + 2], s, 1e-4) << k;
    }
    EXPECT_TRUE(fft::correlacion(std::span<const float>(a), {}).empty());
}

TEST(Fft, PicoRefinado) {
    const std::vector<double> r = {0.0, 1.0, 3.0, 2.0, 0.0};
    EXPECT_NEAR(fft::refinar_pico(std::span<const double>(r), 2), 2.0 + 0.5 * (1.0 - 2.0) / (1.0 - 6.0 + 2.0), 1e-12);
    EXPECT_EQ(fft::refinar_pico(std::span<const double>(r), 0), 0.0);
    EXPECT_EQ(fft::refinar_pico(std::span<const double>(std::vector<double>{1, 1, 1}), 1), 1.0);
}

TEST(Fft, FilasComoUnaALaVez) {
    std::mt19937 g(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (std::size_t n : {7u, 1600u}) {
        std::vector<float> filas(3 * n);
        for (auto& v : filas) v = d(g);
        const auto todas = fft::directa_filas(filas, n);
        ASSERT_EQ(todas.size(), 3 * (n / 2 + 1));
        for (std::size_t r = 0; r < 3; ++r) {
            const auto una = fft::directa(std::span<const float>(filas.data() + r * n, n), n);
            for (std::size_t k = 0; k < una.size(); ++k) {
                EXPECT_NEAR(todas[r * (n / 2 + 1) + k].real(), una[k].real(), 1e-3) << n << " " << r << " " << k;
                EXPECT_NEAR(todas[r * (n / 2 + 1) + k].imag(), una[k].imag(), 1e-3) << n << " " << r << " " << k;
            }
        }
    }
    EXPECT_TRUE(fft::directa_filas({}, 8).empty());
    EXPECT_THROW(fft::directa_filas(std::vector<float>(5), 4), std::invalid_argument);
}

// Kept tables and chirps give the values of a transform that builds its own, to the bit: forward and inverse, float
// and double, more lengths in turn than are kept (fast ones and ones that go by Bluestein, odd and even), and a
// thread's nested keepers.
TEST(Fft, TablasGuardadasComoNuevas) {
    std::mt19937 g(17);
    std::normal_distribution<double> nd;
    const auto ronda = [&](std::vector<std::vector<std::uint8_t>>& salida) {
        const auto bytes = [&](const auto& v) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
            salida.emplace_back(p, p + v.size() * sizeof(v[0]));
        };
        // Each length's forward and inverse three times over, as a correlation's windows come.
        for (std::size_t n : {4096u, 1000u, 2018u, 4096u, 3039u, 2018u, 4058u, 6u, 2018u, 1u << 16}) {
            for (int vez = 0; vez < 3; ++vez) {
                std::vector<double> x(n - n / 3);
                for (auto& v : x) v = nd(g);
                const auto e = fft::directa(std::span<const double>(x), n);
                bytes(e), bytes(fft::inversa(std::span<const std::complex<double>>(e), n));
            }
            for (int vez = 0; vez < 3; ++vez) {
                std::vector<float> x(n - n / 3);
                for (auto& v : x) v = static_cast<float>(nd(g));
                const auto e = fft::directa(std::span<const float>(x), n);
                bytes(e), bytes(fft::inversa(std::span<const std::complex<float>>(e), n));
            }
        }
    };
    std::vector<std::vector<std::uint8_t>> solas, guardadas;
    g.seed(17);
    ronda(solas);
    g.seed(17);
    {
        const fft::TablasGuardadas tablas;
        const fft::TablasGuardadas otra;
        const fft::ChirpsGuardados chirps;
        const fft::ChirpsGuardados otros;
        ronda(guardadas);
    }
    EXPECT_EQ(guardadas, solas);
}

// Long fast lengths spread over several threads give the values of one thread, to the bit: a square matrix of sample
// pairs and an oblong one.
TEST(Fft, CuatroPasosEnVariosHilos) {
    std::mt19937 g(13);
    std::normal_distribution<double> nd;
    for (std::size_t n : {std::size_t{1} << 21, std::size_t{3} << 20}) {
        std::vector<double> x(n - 5);
        for (auto& v : x) v = nd(g);
        const auto e = fft::directa(std::span<const double>(x), n);
        const auto y = fft::inversa(std::span<const std::complex<double>>(e), n);
        const fft::HilosLargos hilos(4);
        EXPECT_TRUE(fft::directa(std::span<const double>(x), n) == e) << n;
        EXPECT_TRUE(fft::inversa(std::span<const std::complex<double>>(e), n) == y) << n;
    }
}

// Against NumPy's rfft/irfft on a power of two, a 5-smooth length, a prime near a million and twice it (Bluestein's
// road, odd and even), a small even length with a large prime factor, and long fast lengths done in four steps (a
// square matrix of sample pairs and an oblong one).
TEST(Fft, ComoNumpy) {
    namespace fs = std::filesystem;
    const fs::path d = fs::temp_directory_path() / ("fft_numpy_" + std::to_string(::getpid()));
    fs::create_directories(d);
    std::mt19937 g(11);
    std::normal_distribution<double> nd;
    const std::vector<std::size_t> largos = {1u << 20, 3u * 5u * (1u << 16), 999983u, 2u * 999983u, 2u * 1009u,
                                             1u << 23, 3u * 5u * (1u << 17)};
    npz::Entradas entradas;
    std::vector<std::vector<double>> xs;
    for (std::size_t i = 0; i < largos.size(); ++i) {
        // Shorter than the length: the transform pads.
        std::vector<double> x(largos[i] - 17);
        for (auto& v : x) v = nd(g);
        entradas.emplace_back("x" + std::to_string(i), npz::Arreglo::vector(x));
        xs.push_back(std::move(x));
    }
    const fs::path entrada = d / "x.npz", salida = d / "y.npz";
    npz::escribir_npz(entrada.string(), entradas);
    const std::string guion =
        "import numpy as np, sys\n"
        "x = np.load(sys.argv[1])\n"
        "ns = [int(v) for v in sys.argv[3:]]\n"
        "out = {}\n"
        "for i, n in enumerate(ns):\n"
        "    e = np.fft.rfft(x['x%d' % i], n)\n"
        "    out['re%d' % i] = e.real; out['im%d' % i] = e.imag\n"
        "    out['inv%d' % i] = np.fft.irfft(e * np.exp(0.3j), n)\n"
        "np.savez(sys.argv[2], **out)\n";
    std::vector<std::string> orden = {"/usr/bin/python3", "-c", guion, entrada.string(), salida.string()};
    for (auto n : largos) orden.push_back(std::to_string(n));
    const auto r = plataforma::ejecutar(orden, 300.0);
    ASSERT_TRUE(r.ok()) << r.errores;
    const auto y = npz::leer_npz(salida.string());
    const auto miembro = [&](const std::string& nombre) {
        for (const auto& [k, a] : y)
            if (k == nombre) {
                const auto s = a.datos<double>();
                return std::vector<double>(s.begin(), s.end());
            }
        ADD_FAILURE() << nombre;
        return std::vector<double>();
    };
    for (std::size_t i = 0; i < largos.size(); ++i) {
        const std::size_t n = largos[i];
        const auto e = fft::directa(std::span<const double>(xs[i]), n);
        const auto re = miembro("re" + std::to_string(i)), im = miembro("im" + std::to_string(i));
        ASSERT_EQ(re.size(), e.size());
        double escala = 0.0, peor = 0.0;
        for (std::size_t k = 0; k < e.size(); ++k) escala = std::max(escala, std::hypot(re[k], im[k]));
        for (std::size_t k = 0; k < e.size(); ++k)
            peor = std::max(peor, std::abs(e[k] - std::complex<double>(re[k], im[k])));
        EXPECT_LT(peor / escala, 1e-9) << n;
        // The inverse of a spectrum whose bin 0 (and n/2) carry an imaginary part NumPy ignores.
        std::vector<std::complex<double>> giro(e.size());
        for (std::size_t k = 0; k < e.size(); ++k) giro[k] = e[k] * std::polar(1.0, 0.3);
        const auto x = fft::inversa(giro, n);
        const auto inv = miembro("inv" + std::to_string(i));
        ASSERT_EQ(inv.size(), x.size());
        double escala_x = 0.0, peor_x = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            escala_x = std::max(escala_x, std::abs(inv[k]));
            peor_x = std::max(peor_x, std::abs(inv[k] - x[k]));
        }
        EXPECT_LT(peor_x / escala_x, 1e-9) << n;
    }
    fs::remove_all(d);
}
