// The memory watchdog with injected readings and real children, its readings, and the work gate.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/plataforma.h"
#include "core/pool.h"

extern char** environ;

namespace {

namespace config = vion::config;
using namespace std::chrono_literals;

// State letter of a process from /proc/PID/stat (after the last ')', since the name may hold one).
char estado(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream s;
    s << f.rdbuf();
    const std::string t = s.str();
    const auto p = t.rfind(')');
    return p == std::string::npos || p + 2 >= t.size() ? '?' : t[p + 2];
}

template <class F>
bool pronto(F cond, std::chrono::milliseconds limite = 5000ms) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        if (cond()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return cond();
}

// `sleep` children of the test process, killed and reaped at the end.
struct Hijos {
    std::vector<pid_t> pids;
    pid_t nacer() {
        pid_t pid = 0;
        char a0[] = "sleep", a1[] = "60";
        char* argv[] = {a0, a1, nullptr};
        if (::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) throw std::runtime_error("spawn");
        pids.push_back(pid);
        return pid;
    }
    bool todos(char e) const {
        for (pid_t p : pids)
            if (estado(p) != e) return false;
        return true;
    }
    bool ninguno(char e) const {
        for (pid_t p : pids)
            if (estado(p) == e) return false;
        return true;
    }
    ~Hijos() {
        for (pid_t p : pids) ::kill(p, SIGKILL);
        for (pid_t p : pids) ::waitpid(p, nullptr, 0);
    }
};

struct Llamadas {
    std::atomic<int> si{0}, no{0};
    std::function<void(bool)> cb() {
        return [this](bool b) { ++(b ? si : no); };
    }
};

TEST(ConfigVigilante, PresionYDescendientes) {
    EXPECT_EQ(config::presion_de(0.9, 16.0), 4);
    EXPECT_EQ(config::presion_de(1.2, 16.0), 1);
    EXPECT_EQ(config::presion_de(3.0, 64.0), 4);  // 5% of 64 GB is 3.2
    EXPECT_EQ(config::presion_de(std::nullopt, 64.0), 1);
    const int p = config::_presion();
    EXPECT_TRUE(p == 1 || p == 4);
    ASSERT_TRUE(config::memoria_disponible_gb().has_value());
    EXPECT_GT(*config::memoria_disponible_gb(), 0.0);
    EXPECT_GT(config::_disco_sistema_gb(), 0.0);

    // 1 -> 2 -> {3 -> 5, 4}; a loop in a stale listing does not hang the walk.
    const std::vector<std::pair<std::int64_t, std::int64_t>> padres{{2, 1}, {3, 2}, {4, 2}, {5, 3}, {9, 8}, {2, 5}};
    EXPECT_EQ(config::descendientes_en(1, padres), (std::vector<std::int64_t>{2, 3, 4, 5}));
    EXPECT_EQ(config::descendientes_en(7, padres), (std::vector<std::int64_t>{}));

    Hijos h;
    const pid_t a = h.nacer();
    const auto mios = config::_descendientes(::getpid());
    EXPECT_NE(std::find(mios.begin(), mios.end(), a), mios.end());
    EXPECT_EQ(std::find(mios.begin(), mios.end(), ::getpid()), mios.end());
}

// A listed child is stopped only while its id still names the process the listing saw: the same id with
// another start time (the id reused after the child ended) is left running.
TEST(ConfigVigilante, NoDetieneUnIdReusado) {
    Hijos h;
    const pid_t a = h.nacer();
    const auto inicio = vion::plataforma::inicio_en_ticks(a);
    ASSERT_TRUE(inicio);
    bool visto = false;
    for (const auto& p : vion::plataforma::procesos_y_padres())
        if (p.pid == a) {
            visto = true;
            EXPECT_EQ(p.inicio, *inicio);
            EXPECT_EQ(p.ppid, ::getpid());
        }
    EXPECT_TRUE(visto);
    EXPECT_FALSE(config::_pausar_si_es(a, *inicio + 1));
    EXPECT_NE(estado(a), 'T');
    EXPECT_TRUE(config::_pausar_si_es(a, *inicio));
    EXPECT_TRUE(pronto([&] { return estado(a) == 'T'; }));
    vion::plataforma::reanudar(a);
    EXPECT_FALSE(vion::plataforma::inicio_en_ticks(999999999));
}

TEST(ConfigVigilante, DetieneTodosEnUnTicYLosNuevosEnSilencio) {
    Hijos h;
    for (int i = 0; i < 3; ++i) h.nacer();
    std::atomic<int> presion{4};
    Llamadas ll;
    auto soltar = config::vigilar_memoria(ll.cb(), 0.02, [&] { return presion.load(); }, [] { return 50.0; });
    ASSERT_TRUE(pronto([&] { return h.todos('T'); }));
    EXPECT_EQ(ll.si.load(), 1);
    EXPECT_TRUE(config::compuerta_cerrada());

    const pid_t cuarto = h.nacer();
    ASSERT_TRUE(pronto([&] { return estado(cuarto) == 'T'; }));
    EXPECT_EQ(ll.si.load(), 1);

    presion = 1;
    ASSERT_TRUE(pronto([&] { return h.ninguno('T'); }));
    EXPECT_TRUE(pronto([&] { return ll.no.load() == 1; }));
    EXPECT_FALSE(config::compuerta_cerrada());
    soltar();
    EXPECT_EQ(ll.si.load(), 1);
    EXPECT_EQ(ll.no.load(), 1);
}

TEST(ConfigVigilante, DiscoConMargen) {
    Hijos h;
    h.nacer();
    h.nacer();
    std::atomic<double> disco{1.2};
    std::atomic<int> tics{0};
    Llamadas ll;
    auto soltar = config::vigilar_memoria(ll.cb(), 0.02, [] { return 1; }, [&] {
        ++tics;
        return disco.load();
    });
    ASSERT_TRUE(pronto([&] { return h.todos('T'); }));
    disco = 2.0;
    const int desde = tics.load();
    ASSERT_TRUE(pronto([&] { return tics.load() >= desde + 5; }));
    EXPECT_TRUE(h.todos('T'));  // 2.0 GB is not enough to resume
    EXPECT_EQ(ll.no.load(), 0);
    disco = 2.5;
    ASSERT_TRUE(pronto([&] { return h.ninguno('T'); }));
    EXPECT_TRUE(pronto([&] { return ll.no.load() == 1; }));
    soltar();
    EXPECT_EQ(ll.si.load(), 1);
}

TEST(ConfigVigilante, SinCondicionOSinHijosNoLlama) {
    Hijos h;
    h.nacer();
    const struct {
        int presion;
        double disco;
    } casos[] = {{3, 50.0}, {1, 1.5}};  // pressure 3, or exactly 1.5 GB free: nothing to do
    for (const auto& c : casos) {
        std::atomic<int> tics{0};
        Llamadas ll;
        auto soltar = config::vigilar_memoria(ll.cb(), 0.01, [&] { return c.presion; }, [&] {
            ++tics;
            return c.disco;
        });
        ASSERT_TRUE(pronto([&] { return tics.load() >= 5; }));
        soltar();
        EXPECT_TRUE(h.ninguno('T'));
        EXPECT_EQ(ll.si.load() + ll.no.load(), 0);
    }

    // A reading that fails in one tick: that tick does nothing, the next one works.
    std::atomic<int> llamadas{0};
    Llamadas ll;
    auto soltar = config::vigilar_memoria(ll.cb(), 0.01, [&] {
        if (llamadas++ == 0) throw std::runtime_error("lectura");
        return 4;
    }, [] { return 50.0; });
    ASSERT_TRUE(pronto([&] { return h.todos('T'); }));
    // The release while holding resumes everything without a callback.
    soltar();
    EXPECT_TRUE(h.ninguno('T'));
    EXPECT_EQ(ll.si.load(), 1);
    EXPECT_EQ(ll.no.load(), 0);
    EXPECT_FALSE(config::compuerta_cerrada());
    soltar();  // a second release does nothing
}

TEST(ConfigVigilante, SoltarContraTicsNoDejaNadaDetenido) {
    Hijos h;
    h.nacer();
    h.nacer();
    std::atomic<int> retenciones{0};
    // At least 200 rounds, and on a loaded machine as many more as it takes for the release to meet 20 ticks that
    // had stopped the children.
    for (int i = 0; (i < 200 || retenciones.load() <= 20) && i < 20000; ++i) {
        auto soltar = config::vigilar_memoria([&](bool b) { retenciones += b; }, 0.0005, [] { return 4; },
                                              [] { return 50.0; });
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 20)));
        soltar();
        ASSERT_TRUE(h.ninguno('T')) << "iteration " << i;
        ASSERT_FALSE(config::compuerta_cerrada()) << "iteration " << i;
    }
    EXPECT_GT(retenciones.load(), 20);  // the release really met ticks that had stopped the children
}

TEST(ConfigVigilante, PoolEsperaMientrasRetiene) {
    std::atomic<int> presion{4};
    std::atomic<int> hechos{0};
    auto soltar = config::vigilar_memoria({}, 0.01, [&] { return presion.load(); }, [] { return 50.0; });
    ASSERT_TRUE(pronto([] { return config::compuerta_cerrada(); }));
    std::thread t([&] {
        vion::pool::Opciones op;
        op.trabajadores = 3;
        op.detener = [] { return false; };
        vion::pool::correr(6, [&](std::size_t) { ++hechos; }, op);
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(hechos.load(), 0);
    presion = 1;
    t.join();
    EXPECT_EQ(hechos.load(), 6);
    soltar();

    // A stop request also ends the wait at a closed gate.
    config::compuerta_cerrar();
    std::atomic<bool> alto{false};
    std::thread parar([&] {
        std::this_thread::sleep_for(50ms);
        alto = true;
    });
    EXPECT_FALSE(config::compuerta_esperar([&] { return alto.load(); }));
    parar.join();
    config::compuerta_abrir();
    EXPECT_TRUE(config::compuerta_esperar());
}

}  // namespace
