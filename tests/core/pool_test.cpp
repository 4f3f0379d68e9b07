// The thread pool: input order, one initialiser per worker, failures and stops between items.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/eventos.h"
#include "core/pool.h"

namespace {

using namespace std::chrono_literals;
namespace pool = vion::pool;

pool::Opciones con(int n) {
    pool::Opciones op;
    op.trabajadores = n;
    return op;
}

TEST(Pool, ResultadosEnOrdenDeEntrada) {
    std::vector<int> entradas;
    for (int i = 0; i < 40; ++i) entradas.push_back(i);
    // Early items take longest, so they finish last.
    const auto r = pool::mapear(
        entradas,
        [](const int& x) {
            std::this_thread::sleep_for(std::chrono::microseconds((40 - x) * 200));
            return std::to_string(x * x);
        },
        con(6));
    ASSERT_EQ(r.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(r[i], std::to_string(i * i));
    EXPECT_TRUE(pool::mapear(std::vector<int>{}, [](const int& x) { return x; }, con(4)).empty());
}

TEST(Pool, UnInicializadorPorTrabajador) {
    std::mutex m;
    std::set<std::thread::id> iniciados, usados;
    pool::Opciones op = con(4);
    thread_local bool listo = false;
    op.inicializador = [&] {
        listo = true;
        std::lock_guard<std::mutex> g(m);
        EXPECT_TRUE(iniciados.insert(std::this_thread::get_id()).second);
        EXPECT_NE(std::this_thread::get_id(), std::thread::id());
    };
    pool::correr(
        64,
        [&](std::size_t) {
            EXPECT_TRUE(listo);  // every item runs after its worker's initialiser
            std::this_thread::sleep_for(1ms);
            std::lock_guard<std::mutex> g(m);
            usados.insert(std::this_thread::get_id());
        },
        op);
    EXPECT_EQ(iniciados.size(), 4u);
    EXPECT_EQ(usados, iniciados);
    EXPECT_FALSE(iniciados.contains(std::this_thread::get_id()));

    // Never more workers than items.
    iniciados.clear();
    pool::correr(2, [](std::size_t) {}, op);
    EXPECT_EQ(iniciados.size(), 2u);
}

TEST(Pool, ElPrimerFalloEnOrdenDeEntrada) {
    std::atomic<int> hechos{0};
    try {
        pool::correr(
            50,
            [&](std::size_t i) {
                if (i == 7) {
                    std::this_thread::sleep_for(20ms);
                    throw std::runtime_error("siete");
                }
                if (i == 9) throw std::runtime_error("nueve");
                std::this_thread::sleep_for(1ms);
                ++hechos;
            },
            con(4));
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "siete");
    }
    EXPECT_LT(hechos.load(), 40);  // no new item starts after a failure

    pool::Opciones op = con(2);
    op.inicializador = [] { throw std::invalid_argument("modelo"); };
    EXPECT_THROW(pool::correr(5, [](std::size_t) {}, op), std::invalid_argument);
}

TEST(Pool, SeDetieneEntreItems) {
    std::atomic<int> hechos{0};
    pool::Opciones op = con(3);
    op.detener = [&] { return hechos.load() >= 10; };
    EXPECT_THROW(pool::correr(100, [&](std::size_t) { ++hechos; }, op), pool::Detenido);
    EXPECT_GE(hechos.load(), 10);
    EXPECT_LE(hechos.load(), 12);  // at most the items already started

    // The process-wide request stops every pool that uses the default test.
    hechos = 0;
    pool::pedir_alto();
    EXPECT_THROW(pool::correr(5, [&](std::size_t) { ++hechos; }, con(2)), pool::Detenido);
    EXPECT_EQ(hechos.load(), 0);
    pool::retirar_alto();
    pool::correr(5, [&](std::size_t) { ++hechos; }, con(2));
    EXPECT_EQ(hechos.load(), 5);

    // A recorded pause does not stop it: the job's handler saves and ends the process on its own.
    hechos = 0;
    vion::eventos::pedir("pausado");
    EXPECT_NO_THROW(pool::correr(5, [&](std::size_t) { ++hechos; }, con(2)));
    EXPECT_NO_THROW(pool::por_llegada(5, [&](std::size_t) { ++hechos; }, [](std::size_t, std::exception_ptr) {}, con(2)));
    vion::eventos::pedir(std::nullopt);
    EXPECT_EQ(hechos.load(), 10);
}

TEST(Pool, SinCantidadUsaLaDeLaConfiguracion) {
    ::setenv("VION_WORKERS", "3", 1);
    std::mutex m;
    std::condition_variable cv;
    std::set<std::thread::id> hilos;
    // The first items wait until three workers hold one each, however slowly the threads start.
    pool::correr(30, [&](std::size_t) {
        std::unique_lock<std::mutex> g(m);
        hilos.insert(std::this_thread::get_id());
        cv.notify_all();
        cv.wait_for(g, 30s, [&] { return hilos.size() >= 3; });
    });
    ::unsetenv("VION_WORKERS");
    EXPECT_EQ(hilos.size(), 3u);
}

}  // namespace

namespace {

// Outcomes reach the caller's thread as they finish: a slow first item arrives last, a failing item does not
// stop the others, and the worker count is what was asked even for fewer items.
TEST(PoolPorLlegada, EnOrdenDeLlegadaConFallosPropios) {
    const auto principal = std::this_thread::get_id();
    std::atomic<int> iniciados{0};
    pool::Opciones op = con(4);
    op.inicializador = [&] { ++iniciados; };
    std::vector<std::size_t> llegada;
    std::vector<std::string> fallos;
    std::mutex m;
    std::condition_variable cv;
    std::size_t recibidos = 0;
    pool::por_llegada(
        4,
        [&](std::size_t i) {
            // The first item ends only once the three others have been handed over.
            if (i == 0) {
                std::unique_lock<std::mutex> g(m);
                cv.wait_for(g, 30s, [&] { return recibidos == 3; });
            }
            if (i == 2) throw std::runtime_error("dos");
        },
        [&](std::size_t i, std::exception_ptr e) {
            EXPECT_EQ(std::this_thread::get_id(), principal);
            {
                std::lock_guard<std::mutex> g(m);
                ++recibidos;
            }
            cv.notify_all();
            llegada.push_back(i);
            if (e) try {
                    std::rethrow_exception(e);
                } catch (const std::exception& x) {
                    fallos.push_back(x.what());
                }
        },
        op);
    ASSERT_EQ(llegada.size(), 4u);
    EXPECT_EQ(llegada.back(), 0u);
    EXPECT_EQ(fallos, std::vector<std::string>{"dos"});
    EXPECT_EQ(iniciados.load(), 4);

    iniciados = 0;
    int vistos = 0;
    pool::por_llegada(1, [](std::size_t) {}, [&](std::size_t, std::exception_ptr) { ++vistos; }, op);
    EXPECT_EQ(vistos, 1);
    EXPECT_EQ(iniciados.load(), 4);  // not capped by the single item
}

// A worker whose set-up failed fails the items it takes; the caller's own failure stops the run once the running
// items are done and reaches the caller; a stop between items ends with Detenido.
TEST(PoolPorLlegada, InicioRotoFalloDelLlamadorYAlto) {
    pool::Opciones op = con(2);
    op.inicializador = [] { throw std::runtime_error("sin modelo"); };
    int con_fallo = 0;
    pool::por_llegada(
        5, [](std::size_t) { ADD_FAILURE() << "no item runs without its set-up"; },
        [&](std::size_t, std::exception_ptr e) { con_fallo += e ? 1 : 0; }, op);
    EXPECT_EQ(con_fallo, 5);

    // Items after the third wait until the caller has had three outcomes, so a slow caller cannot let every item
    // through before it fails.
    std::atomic<int> corridos{0};
    std::atomic<int> recibidos{0};
    std::mutex m;
    std::condition_variable cv;
    EXPECT_THROW(pool::por_llegada(
                     100,
                     [&](std::size_t i) {
                         ++corridos;
                         if (i < 3) return;
                         {
                             std::unique_lock<std::mutex> g(m);
                             cv.wait_for(g, 30s, [&] { return recibidos.load() >= 3; });
                         }
                         std::this_thread::sleep_for(2ms);
                     },
                     [&](std::size_t, std::exception_ptr) {
                         {
                             std::lock_guard<std::mutex> g(m);
                             ++recibidos;
                         }
                         cv.notify_all();
                         if (recibidos.load() == 3) throw std::logic_error("basta");
                     },
                     con(2)),
                 std::logic_error);
    EXPECT_EQ(recibidos.load(), 3);
    EXPECT_LT(corridos.load(), 100);

    std::atomic<int> hechos{0};
    pool::Opciones alto = con(2);
    alto.detener = [&] { return hechos.load() >= 6; };
    int llegados = 0;
    EXPECT_THROW(pool::por_llegada(
                     100, [&](std::size_t) { ++hechos; }, [&](std::size_t, std::exception_ptr) { ++llegados; }, alto),
                 pool::Detenido);
    EXPECT_EQ(llegados, hechos.load());  // every item started was handed over
    EXPECT_LT(llegados, 100);
}

TEST(PoolEnOrden, ResultadosEnOrdenAunqueElPrimeroTarde) {
    // The first item is the slowest: the others finish first and wait for it.
    std::vector<std::size_t> vistos;
    std::vector<std::size_t> terminados;
    std::mutex m;
    pool::en_orden(
        3,
        [&](std::size_t i) {
            if (i == 0) std::this_thread::sleep_for(60ms);
            std::lock_guard<std::mutex> g(m);
            terminados.push_back(i);
        },
        [&](std::size_t i, std::exception_ptr fallo) {
            EXPECT_FALSE(fallo);
            vistos.push_back(i);
        },
        con(3));
    EXPECT_EQ(vistos, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(terminados.back(), 0u);
}

TEST(PoolEnOrden, UnFalloLlegaEnSuTurnoYDetieneLosSiguientes) {
    // Item 1 fails at once but its turn comes only after the slow item 0; rethrown then, it stops the items not
    // yet started, and the pool's threads are joined before the failure reaches the caller.
    constexpr std::size_t N = 200;
    std::atomic<int> corridos{0};
    std::vector<std::size_t> vistos;
    try {
        pool::en_orden(
            N,
            [&](std::size_t i) {
                corridos.fetch_add(1);
                if (i == 0) std::this_thread::sleep_for(50ms);
                if (i == 1) throw std::runtime_error("item 1");
                if (i > 1) std::this_thread::sleep_for(2ms);
            },
            [&](std::size_t i, std::exception_ptr fallo) {
                vistos.push_back(i);
                if (fallo) std::rethrow_exception(fallo);
            },
            con(2));
        FAIL() << "the failure must reach the caller";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "item 1");
    }
    EXPECT_EQ(vistos, (std::vector<std::size_t>{0, 1}));
    const int al_volver = corridos.load();
    EXPECT_LT(al_volver, static_cast<int>(N));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(corridos.load(), al_volver);  // nothing runs after the return
}

TEST(PoolEnOrden, SinItemsNoLlamaNada) {
    bool llamado = false;
    pool::en_orden(
        0, [&](std::size_t) { llamado = true; }, [&](std::size_t, std::exception_ptr) { llamado = true; }, con(2));
    EXPECT_FALSE(llamado);
}

}  // namespace
