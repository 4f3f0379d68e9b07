// Power level, worker counts and thread settings, with injected machine readings.
#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace {

namespace config = vion::config;

// Sets the power level for one scope. The destructor removes the variable instead of restoring an
// earlier value, so these objects must not be nested.
struct Nivel {
    explicit Nivel(const char* v) { ::setenv("CORVELLE_POTENCIA", v, 1); }
    ~Nivel() { ::unsetenv("CORVELLE_POTENCIA"); }
};

// Stands in for the machine, so that the expected counts do not depend on where the test runs. The
// values are captured by copy, so the functions stay valid after this one returns.
config::Lecturas maquina(std::optional<int> procesadores, double total_gb, std::optional<double> libre_gb) {
    return config::Lecturas{[=] { return procesadores; }, [=] { return total_gb; }, [=] { return libre_gb; }};
}

// The name must match exactly. A capital, a leading space or an unknown word is not an error but
// means toda, as does an unset variable.
TEST(ConfigPotencia, NivelExacto) {
    const struct {
        const char* valor;
        const char* nivel;
    } casos[] = {{"liviana", "liviana"}, {"equilibrada", "equilibrada"}, {"toda", "toda"},
                 {"Liviana", "toda"},    {" liviana", "toda"},          {"maxima", "toda"}};
    for (const auto& c : casos) {
        Nivel n(c.valor);
        EXPECT_EQ(config::potencia(), c.nivel) << c.valor;
    }
    ::unsetenv("CORVELLE_POTENCIA");
    EXPECT_EQ(config::potencia(), "toda");
}

// equilibrada allows half of the processors and liviana a quarter, never less than 1: 16 give 8
// and 4. An unknown count is taken as 4, hence 2 and 1. toda has no cap at all, which is different
// from a cap equal to the count.
TEST(ConfigPotencia, TopesDeNucleosEHilos) {
    const struct {
        const char* nivel;
        std::optional<int> procesadores;
        std::optional<int> tope;
    } casos[] = {
        {"toda", 16, std::nullopt}, {"equilibrada", 16, 8}, {"liviana", 16, 4},          {"equilibrada", 1, 1},
        {"liviana", 1, 1},          {"equilibrada", std::nullopt, 2}, {"liviana", std::nullopt, 1},
    };
    for (const auto& c : casos) {
        Nivel n(c.nivel);
        EXPECT_EQ(config::tope_nucleos(c.procesadores), c.tope) << c.nivel << " " << c.procesadores.value_or(-1);
    }
    {
        Nivel n("toda");
        // The requested count is honoured only at full power; both lower levels cut it to 1.
        EXPECT_EQ(config::hilos(6), 6);
        // With no arguments added, ffmpeg picks its own thread count.
        EXPECT_TRUE(config::hilos_ffmpeg().empty());
        EXPECT_EQ(config::hilos_whisper(32), 0);
    }
    {
        Nivel n("liviana");
        EXPECT_EQ(config::hilos(6), 1);
        EXPECT_EQ(config::hilos_ffmpeg(), (std::vector<std::string>{"-threads", "1"}));
        EXPECT_EQ(config::hilos_whisper(8), 2);
    }
    {
        Nivel n("equilibrada");
        EXPECT_EQ(config::hilos(6), 1);
        // Half of 32 would be 16, so the recognizer has a lower limit of its own at this level.
        EXPECT_EQ(config::hilos_whisper(32), 4);
    }
}

TEST(ConfigPotencia, AplicarRespetaLoQueElUsuarioFijo) {
    ::setenv("OMP_NUM_THREADS", "3", 1);
    // Cleared first, so that values from the shell running the tests cannot pass for the user's
    // choice.
    for (const char* v : {"VECLIB_MAXIMUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"}) ::unsetenv(v);
    {
        Nivel n("liviana");
        config::aplicar_potencia();
    }
    EXPECT_STREQ(std::getenv("OMP_NUM_THREADS"), "3");
    // These were unset, so the reduced level fills them in. They outlast the Nivel object, which
    // removes only its own variable.
    for (const char* v : {"VECLIB_MAXIMUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"})
        EXPECT_STREQ(std::getenv(v), "1") << v;
}

TEST(ConfigPotencia, Trabajadores) {
    ::unsetenv("VION_WORKERS");
    // The result is the smallest of several caps, and at least 1. The processors less the one held
    // back give 15 of 16, and an unknown count gives 4 - 1 = 3. The memory caps apply only when a
    // worker has a size; with 0.0 they are skipped.
    const struct {
        const char* nivel;
        double gb;
        config::Lecturas lecturas;
        int esperado;
    } casos[] = {
        {"toda", 0.0, maquina(16, 64, 60), 15},
        {"toda", 0.0, maquina(1, 64, 60), 1},
        {"toda", 0.0, maquina(std::nullopt, 64, 60), 3},
        // 1 GB per worker: the total memory leaves (16 - 8) / 1 = 8; 8 GB total leaves none, so 1.
        {"toda", 1.0, maquina(16, 16, 15), 8},
        {"toda", 1.0, maquina(16, 8, 7), 1},
        // 2 GB available less the 1.5 GB margin is half a worker: 1.
        {"toda", 1.0, maquina(16, 64, 2.0), 1},
        // Available memory that cannot be read skips that cap only.
        {"toda", 1.0, maquina(16, 16, std::nullopt), 8},
        // The core cap wins: memory would allow 35 and 15.
        {"equilibrada", 0.678, maquina(16, 32, 12), 8},
    };
    for (const auto& c : casos) {
        Nivel n(c.nivel);
        EXPECT_EQ(config::trabajadores(c.gb, 1, c.lecturas), c.esperado) << c.nivel << " " << c.gb;
    }
}

// On this machine the automatic count is 1, as 8 GB in total leaves nothing for workers. A result
// of 3 therefore shows that the manual value overrides the memory limits, and the liviana level
// does not reduce it.
TEST(ConfigPotencia, TrabajadoresAMano) {
    Nivel n("liviana");
    const auto l = maquina(16, 8, 1.0);
    const struct {
        const char* valor;
        int esperado;
    } casos[] = {{"3", 3}, {" +3 ", 3}, {"0", 1}, {"-2", 1}, {"", 1}};  // 0, negative and empty: automatic
    for (const auto& c : casos) {
        ::setenv("VION_WORKERS", c.valor, 1);
        EXPECT_EQ(config::trabajadores(2.0, 1, l), c.esperado) << "'" << c.valor << "'";
    }
    // Text that is not an integer is refused, not ignored, so a mistyped setting does not quietly
    // become the automatic count. Blanks alone are refused too, although blanks around a number
    // are accepted.
    for (const char* malo : {"3.5", "tres", "  ", "1__0"}) {
        ::setenv("VION_WORKERS", malo, 1);
        EXPECT_THROW(config::trabajadores(0.0, 1, l), std::invalid_argument) << malo;
    }
    ::unsetenv("VION_WORKERS");
}

TEST(ConfigPotencia, ResolucionDelProyecto) {
    using vion::herramientas::Valor;
    // With no videos the project falls back to 2.1 megapixels. Both memory figures in this test
    // fit 0.3 + 0.18 per megapixel: 0.3 + 0.378 = 0.678.
    config::fijar_resolucion(Valor::mapa());
    EXPECT_DOUBLE_EQ(config::MP_PROYECTO.load(), 2.1);
    EXPECT_DOUBLE_EQ(config::gb_por_ventana(), 0.678);

    auto registro = [](Valor ancho, Valor alto) {
        return Valor::mapa({{"metadata", Valor::mapa({{"width", ancho}, {"height", alto}})}});
    };
    // The largest video decides, since windows must fit in memory for the worst case: 3840 x 2160
    // is 8.2944 megapixels, which gives 0.3 + 1.492992 GB. An entry without metadata is passed
    // over.
    config::fijar_resolucion(Valor::mapa({{"a.mp4", registro(1920, 1080)}, {"b.mp4", registro(3840, 2160)},
                                          {"c.mp4", Valor::mapa()}}));
    EXPECT_DOUBLE_EQ(config::MP_PROYECTO.load(), 8.2944);
    EXPECT_DOUBLE_EQ(config::gb_por_ventana(), 1.792992);

    // A side that is not a number counts as 0.
    config::fijar_resolucion(Valor::mapa({{"a.mp4", registro("3840", 2160)}, {"b.mp4", registro(true, 5)}}));
    // Both areas come to 0, so the default returns. This also leaves the shared value as it was at
    // the start of the test.
    EXPECT_DOUBLE_EQ(config::MP_PROYECTO.load(), 2.1);
}

TEST(ConfigPotencia, Reconocedor) {
    ::unsetenv("VION_WHISPER");
    EXPECT_EQ(config::whisper_motor(), "fw");
    ::setenv("VION_WHISPER", "MLX", 1);
    // Captured to show that a spelling other than the exact mlx is passed over without a notice.
    testing::internal::CaptureStderr();
    EXPECT_EQ(config::whisper_motor(), "fw");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ::setenv("VION_WHISPER", "mlx", 1);
    // The exact name on a machine that cannot run it still falls back to fw, but tells the user
    // why.
    testing::internal::CaptureStderr();
    EXPECT_EQ(config::whisper_motor(), "fw");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[config] VION_WHISPER=mlx pedido pero no es una Mac con Apple Silicon: sigo con faster-whisper\n");
    ::unsetenv("VION_WHISPER");

    const std::filesystem::path dir = vion::fixtures::carpeta_temporal("config_potencia.mlx");
    ::setenv("VION_WHISPER_MLX_MODELO", dir.c_str(), 1);
    std::ofstream(dir / "config.json") << "{}";
    EXPECT_EQ(config::modelo_mlx(), std::nullopt);  // no weights yet
    std::ofstream(dir / "weights.npz") << "x";
    // The folder counts as a model only once it holds both the configuration and the weights.
    EXPECT_EQ(config::modelo_mlx(), dir.string());
    ::setenv("VION_WHISPER_MLX_MODELO", "", 1);
    EXPECT_EQ(config::modelo_mlx(), std::nullopt);
    ::unsetenv("VION_WHISPER_MLX_MODELO");

    ::unsetenv("VION_WHISPER_MLX_PROCESOS");
    EXPECT_EQ(config::procesos_whisper_mlx(), 1);
    ::setenv("VION_WHISPER_MLX_PROCESOS", "3", 1);
    EXPECT_EQ(config::procesos_whisper_mlx(), 3);
    ::setenv("VION_WHISPER_MLX_PROCESOS", "-1", 1);
    // A count below 1 is raised to 1, while text that is not an integer is refused.
    EXPECT_EQ(config::procesos_whisper_mlx(), 1);
    ::setenv("VION_WHISPER_MLX_PROCESOS", "2.0", 1);
    EXPECT_THROW(config::procesos_whisper_mlx(), std::invalid_argument);
    ::unsetenv("VION_WHISPER_MLX_PROCESOS");
}

}  // namespace

namespace {

// The first `n` processors of this thread's own set, or none when it has fewer.
std::optional<cpu_set_t> primeros(int n) {
    cpu_set_t propio;
    CPU_ZERO(&propio);
    // Process 0 means the calling thread. Starting from its own set matters because a container or
    // taskset may already exclude some processors.
    if (::sched_getaffinity(0, sizeof propio, &propio) != 0 || CPU_COUNT(&propio) < n) return std::nullopt;
    cpu_set_t menor;
    CPU_ZERO(&menor);
    // Takes set processors in index order, gaps included: from {4, 5, 9} two give {4, 5}. The
    // comma keeps the count under the same condition as CPU_SET.
    for (int c = 0, tomados = 0; c < CPU_SETSIZE && tomados < n; ++c)
        if (CPU_ISSET(c, &propio)) CPU_SET(c, &menor), ++tomados;
    return menor;
}

}  // namespace

// A process started under `taskset` counts the processors it may run on, and its pools are sized for them.
TEST(ConfigPotencia, ProcesadoresSonLosDeLaAfinidad) {
    const char* manual = std::getenv("VION_WORKERS");
    // Copied because the pointer from getenv may not outlive the unsetenv below; afterwards the
    // pointer only tells whether there was a value to restore.
    const std::string guardado = manual ? manual : "";
    ::unsetenv("VION_WORKERS");
    // A size that the machine cannot offer is skipped, so a host with one processor checks only
    // the first.
    for (int n : {1, 2}) {
        const auto mascara = primeros(n);
        if (!mascara) continue;
        std::optional<int> contados;
        int sin_reserva = 0, con_reserva = 0;
        // A thread of its own: the test's other threads keep the whole machine.
        std::thread([&] {
            // Affinity belongs to the thread, so the counts must be read in here, after this call.
            // A failed ASSERT leaves only the lambda, and the checks after the join still run.
            ASSERT_EQ(::sched_setaffinity(0, sizeof *mascara, &*mascara), 0);
            contados = config::procesadores_logicos();
            sin_reserva = config::trabajadores(0.0, 0);
            con_reserva = config::trabajadores(0.0, 1);
        }).join();
        EXPECT_EQ(contados, n);
        EXPECT_EQ(sin_reserva, n);
        // Holding one back from a single processor would leave 0, so the minimum of 1 applies.
        EXPECT_EQ(con_reserva, std::max(1, n - 1));
    }
    if (manual) ::setenv("VION_WORKERS", guardado.c_str(), 1);
}

// A line holds a quota and a period, and their ratio is rounded up: 150000 / 100000 = 1.5 gives 2,
// and 50000 gives 1. No limit (max), a zero or negative quota, text that is not a number and a
// missing period all yield no count, so the caller can tell them from a real limit.
TEST(ConfigPotencia, CuotaDelCgroup) {
    const struct {
        const char* linea;
        std::optional<int> nucleos;
    } casos[] = {{"max 100000", std::nullopt},   {"200000 100000", 2},     {"150000 100000\n", 2},
                 {"50000 100000", 1},           {"300000 100000", 3},     {"", std::nullopt},
                 {"0 100000", std::nullopt},    {"abc 100000", std::nullopt}, {"200000", std::nullopt},
                 {"-1 100000", std::nullopt}};
    for (const auto& c : casos) EXPECT_EQ(vion::plataforma::nucleos_de_cuota(c.linea), c.nucleos) << c.linea;
}
