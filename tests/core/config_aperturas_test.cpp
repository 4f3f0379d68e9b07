// Decoder threads and opening counters.
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include "core/config.h"
#include "fixtures/fixtures.h"

namespace {

namespace config = vion::config;

// The processors are divided among the readers, rounding down, with at least 2 threads each: 8
// over 3 gives 2, and 16 over 9 gives 1, raised to 2. Zero or negative readers count as one, and
// an unknown processor count as 4.
TEST(ConfigAperturas, HilosPara) {
    const struct {
        int lecturas;
        std::optional<int> procesadores;
        int hilos;
    } casos[] = {{0, 16, 16}, {1, 16, 16}, {-3, 16, 16}, {3, 8, 2},          {9, 16, 2},
                 {1, 1, 2},   {4, 32, 8},  {1, std::nullopt, 4}, {3, std::nullopt, 2}};
    for (const auto& c : casos)
        EXPECT_EQ(config::hilos_para(c.lecturas, c.procesadores), c.hilos)
            << c.lecturas << " on " << c.procesadores.value_or(-1);
}

TEST(ConfigAperturas, DecodificandoDevuelveElValorAnterior) {
    // The later checks expect the value to come back to 2, so the test stops here if another guard
    // is still in force.
    ASSERT_EQ(config::HILOS.load(), 2);
    try {
        auto g = config::decodificando(1);
        EXPECT_EQ(config::HILOS.load(), config::hilos_para(1));
        {
            // A thousand readers push the share down to the minimum of 2 on any ordinary machine,
            // so this needs no injected processor count.
            auto h = config::decodificando(1000);
            EXPECT_EQ(config::HILOS.load(), 2);
        }
        EXPECT_EQ(config::HILOS.load(), config::hilos_para(1));
        // Leaves the scope by exception on purpose: unwinding destroys the guard, which must put
        // the old value back just as a normal exit does.
        throw std::runtime_error("falla");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(config::HILOS.load(), 2);

    // At a reduced level every capture asks for one decoder thread, whatever HILOS is.
    auto g = config::decodificando(1);
    ::setenv("CORVELLE_POTENCIA", "equilibrada", 1);
    // The level is read from the environment at each call, so it takes effect while the guard
    // above is alive, and HILOS itself does not change.
    EXPECT_EQ(config::hilos_pedidos(), 1);
    ::unsetenv("CORVELLE_POTENCIA");
    EXPECT_EQ(config::hilos_pedidos(), config::HILOS.load());
}

TEST(ConfigAperturas, Contadores) {
    config::reiniciar_aperturas();
    EXPECT_EQ(config::aperturas_texto(), "[Aperturas] video: 0 (personas: 0, pasada fina: 0, otras: 0)");
    config::contar_apertura("personas", 3);
    EXPECT_EQ(config::aperturas_texto(), "[Aperturas] video: 3 (personas: 3, pasada fina: 0, otras: 0)");
    config::contar_apertura("perfiles");  // raises the total only
    config::contar_apertura();
    {
        // The category belongs to the thread and lasts as long as this object. An inner one
        // replaces it and gives it back when it ends.
        auto fina = config::aperturas_como("pasada fina");
        config::contar_apertura("");  // the empty text takes the thread's category
        {
            auto otra = config::aperturas_como("personas");
            config::contar_apertura();
        }
        config::contar_apertura();
        // A new thread does not inherit the category.
        std::thread([] { config::contar_apertura(); }).join();
    }
    // The nine: 3 explicit plus 1 nested for personas, 2 for pasada fina, 1 before the scope and 1
    // from the new thread in otras, and the one for perfiles, which is why the categories add up
    // to only 8.
    EXPECT_EQ(config::aperturas_texto(), "[Aperturas] video: 9 (personas: 4, pasada fina: 2, otras: 2)");

    // Openings counted from many threads at once are never lost.
    config::reiniciar_aperturas();
    std::vector<std::thread> hilos;
    for (int i = 0; i < 8; ++i)
        hilos.emplace_back([] {
            // Set inside each thread, since a category set by the launching thread would not reach
            // it.
            auto tipo = config::aperturas_como("personas");
            for (int k = 0; k < 1000; ++k) config::contar_apertura();
        });
    for (auto& h : hilos) h.join();
    EXPECT_EQ(config::aperturas_texto(), "[Aperturas] video: 8000 (personas: 8000, pasada fina: 0, otras: 0)");
}

TEST(ConfigAperturas, AbrirVideoRotadoDaCuadrosDerechos) {
    const std::string ruta = vion::fixtures::ruta("rotado_90.mp4");
    config::reiniciar_aperturas();
    cv::Mat cuadro;
    {
        auto tipo = config::aperturas_como("personas");
        cv::VideoCapture cap = config::abrir_video(ruta);
        ASSERT_TRUE(cap.isOpened());
        ASSERT_TRUE(cap.read(cuadro));
    }
    // The sides are those of a portrait picture, so the rotation has already been applied; without
    // it width and height would be swapped.
    EXPECT_EQ(cuadro.cols, 360);
    EXPECT_EQ(cuadro.rows, 640);
    // A failed opening is counted too, under the thread's category.
    EXPECT_FALSE(config::abrir_video(ruta + ".no-existe").isOpened());
    // The category scope ended with the block above, so the failed opening falls under otras.
    EXPECT_EQ(config::aperturas_texto(), "[Aperturas] video: 2 (personas: 1, pasada fina: 0, otras: 1)");
}

}  // namespace
