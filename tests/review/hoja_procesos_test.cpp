// Two engine processes appending thumbnails to one project's pack while a third compacts it: nothing is lost,
// nothing overlaps, and every thumbnail keeps the time it was first made.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "core/herramientas.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"
#include "review/hoja.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
namespace hoja = vion::hoja;

namespace {

std::string bytes_de(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string clave_de(int escritor, int i) { return hoja::clave("/v/" + std::to_string(escritor) + ".mp4", i, i + 1); }

std::string jpeg(int escritor, int i) {
    cv::Mat m(16, 16, CV_8UC3, cv::Scalar(escritor * 100, i * 5, 255 - i * 5));
    std::vector<unsigned char> b;
    cv::imencode(".jpg", m, b);
    return std::string(b.begin(), b.end());
}

// A child's work: its return code is the test's verdict on it.
template <class F>
pid_t hijo(F f) {
    const pid_t p = ::fork();
    if (p != 0) return p;
    int rc = 0;
    try {
        f();
    } catch (...) {
        rc = 1;
    }
    ::_exit(rc);
}

}  // namespace

TEST(HojaProcesos, DosEscritoresYUnaCompactacion) {
    const fs::path d = vion::fixtures::carpeta_temporal("HojaProcesos.DosEscritoresYUnaCompactacion");
    const fs::path m = d / "miniaturas";
    fs::create_directories(m);
    // A pack whose only item is dead and large enough that the compaction writes the next generation.
    std::ofstream(m / "hoja-1.mjpeg", std::ios::binary) << std::string(5 << 20, 'x');
    vion::herramientas::escribir_json(
        m / "hoja.json", Valor::mapa({{"v", 1}, {"paquete", "hoja-1.mjpeg"},
                                      {"items", Valor::mapa({{"viejo", Valor::lista({0, 5 << 20, 1.0})}})}}));
    constexpr int N = 50;

    std::vector<pid_t> hijos;
    for (int k = 0; k < 2; ++k)
        hijos.push_back(hijo([&, k] {
            hoja::Paquete paquete(d);
            std::ofstream log(d / ("hecho-" + std::to_string(k)));
            for (int i = 0; i < N; ++i) {
                paquete.agregar(clave_de(k, i), jpeg(k, i));
                log.precision(17);
                log << clave_de(k, i) << ' ' << vion::plataforma::ahora() << std::endl;
                ::usleep(30000);
            }
            paquete.cerrar();
        }));
    Valor vivas = Valor::lista();
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < N; ++i) vivas.agregar(Valor::mapa({{"clave", clave_de(k, i)}}));
    hijos.push_back(hijo([&] {
        // The compaction comes once both writers are under way and well before they end, whatever the load.
        auto hechos = [&](int k) {
            std::ifstream log(d / ("hecho-" + std::to_string(k)));
            return std::count(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>(), '\n');
        };
        for (int espera = 0; (hechos(0) < N / 2 || hechos(1) < N / 2) && espera < 6000; ++espera) ::usleep(5000);
        const double t = vion::plataforma::ahora();
        std::ofstream f(d / "compactado");
        f.precision(17);
        f << t;
        f.close();
        hoja::compactar(d, vivas, t);
    }));
    for (pid_t p : hijos) {
        int st = 0;
        ASSERT_EQ(::waitpid(p, &st, 0), p);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }

    const Valor x = hoja::indice(d);
    EXPECT_EQ(x["paquete"], Valor("hoja-2.mjpeg"));
    const Valor items = x["items"];
    ASSERT_EQ(items.tamano(), 2u * N);
    const std::string pack = bytes_de(m / x["paquete"].como_texto());
    std::vector<std::pair<std::int64_t, std::int64_t>> rangos;
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < N; ++i) {
            const Valor it = items.obtener(clave_de(k, i));
            ASSERT_TRUE(it.es_lista()) << k << " " << i;
            const std::int64_t desde = it[0].como_entero(), largo = it[1].como_entero();
            ASSERT_LE(desde + largo, static_cast<std::int64_t>(pack.size()));
            EXPECT_EQ(pack.substr(static_cast<size_t>(desde), static_cast<size_t>(largo)), jpeg(k, i));
            const std::vector<unsigned char> b(pack.begin() + desde, pack.begin() + desde + largo);
            EXPECT_EQ(cv::imdecode(b, cv::IMREAD_COLOR).size(), cv::Size(16, 16));
            rangos.emplace_back(desde, desde + largo);
        }
    std::sort(rangos.begin(), rangos.end());
    for (size_t i = 1; i < rangos.size(); ++i) EXPECT_LE(rangos[i - 1].second, rangos[i].first);

    // Moved to the new generation by the compaction or by its writer, a thumbnail keeps its first time.
    const double compactado = std::stod(bytes_de(d / "compactado"));
    int antes = 0;
    for (int k = 0; k < 2; ++k) {
        std::ifstream log(d / ("hecho-" + std::to_string(k)));
        std::string clave;
        double hecho = 0;
        while (log >> clave >> hecho) {
            const double hora = items[clave][2].como_real();
            EXPECT_LE(hora, hecho + 0.001) << clave;
            if (hecho < compactado) {
                ++antes;
                // The pack keeps times to the millisecond, rounded: up to half of one after the moment.
                EXPECT_LT(hora, compactado + 0.0005) << clave;
            }
        }
    }
    EXPECT_GT(antes, 0);
}
