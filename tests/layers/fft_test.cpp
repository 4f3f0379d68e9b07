// The transform wrapper against plain sums, on fast and on odd lengths.
#include "layers/fft.h"

#include <random>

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
