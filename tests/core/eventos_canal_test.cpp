// The event channel: line form, the simple event types, the end of a run, the switch to the null
// device and whole lines under concurrency.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <system_error>

#include "core/eventos.h"
#include "core/json.h"
#include "eventos_captura.h"

using namespace vion;
using eventos::Campos;
using eventos::ErrorMotor;
using herramientas::Valor;
using pruebas::Captura;

// Nothing between the swap of descriptors 1 and 2 and their return may leave the test early, so
// the checks in that stretch are EXPECT and not ASSERT; an early return would leave the rest of
// the test program printing into a pipe.
TEST(EventosCanal, InactivoNoEscribeNada) {
    // Whatever the channel wrote while inactive would land on its last descriptor or on standard output and
    // error: all three are pipes here, read once they are closed.
    int canal[2], salida[2];
    ASSERT_EQ(::pipe2(canal, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(salida, O_CLOEXEC), 0);
    // Text still held in the stdio buffers would otherwise be flushed into the pipe after the swap
    // and be counted as channel output.
    std::fflush(nullptr);
    const int out = ::dup(1), err = ::dup(2);
    ::dup2(salida[1], 1);
    ::dup2(salida[1], 2);
    // A real descriptor first and -1 after it give the channel a previous descriptor, so a write
    // to a stale one would show up in `canal`.
    eventos::activar(canal[1]);
    eventos::activar(-1);
    EXPECT_FALSE(eventos::activo());
    EXPECT_NO_THROW(eventos::emitir("x", Campos{{"a", 1}}));
    EXPECT_NO_THROW(eventos::camara("A", 1, 2));
    EXPECT_NO_THROW(eventos::error("interno"));
    EXPECT_NO_THROW(eventos::fin("ok"));
    // The state is checked even while the channel is inactive, so a wrong caller fails whether or
    // not events are being read.
    EXPECT_THROW(eventos::clip(1, "raro"), std::invalid_argument);
    // Pushes whatever the calls left in the stdio buffers into the pipe while 1 and 2 still point
    // there.
    std::fflush(nullptr);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(out);
    ::close(err);
    ::close(canal[1]);
    ::close(salida[1]);
    // `read` returns 0 only when the pipe is empty and no write end is left open; with one still
    // open it would block here instead of failing.
    for (int fd : {canal[0], salida[0]}) {
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // On a read error n is -1, so the length is held at 0 before it is turned into a size.
        EXPECT_EQ(n, 0) << std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
        ::close(fd);
    }
}

TEST(EventosCanal, FormaDeLaLinea) {
    Captura cap;
    // The values are picked for what a writer could lose: 1 and 2.0 must stay integer and real,
    // and "z" before "a" shows that keys keep their given order instead of being sorted.
    eventos::emitir("inicio", Campos{{"comando", "versión"},
                                     {"lista", Valor::lista({1, 2.0, Valor(), true})},
                                     {"mapa", Valor::mapa({{"z", "«»“”"}, {"a", 0.1}})}});
    eventos::clip(3, "listo");
    // The share goes out rounded to two decimals: 0.456 is written as 0.46.
    eventos::clip(3, "analizando", 0.456);
    eventos::camara("Cam", 2, 5);
    eventos::mesa(4);
    // An empty file name counts as no file: this line has no "archivo" key, while the next call,
    // with "a.mp4", puts one between the code and the message.
    eventos::advertencia("archivo_ilegible", std::string(""));
    eventos::advertencia("archivo_ilegible", std::string("a.mp4"));
    eventos::aviso("memoria", Campos{{"libre_gb", 1.5}});
    eventos::resultado(Campos{{"contrato", eventos::VERSION_CONTRATO}});
    eventos::fin("ok");
    EXPECT_FALSE(eventos::activo());
    // `fin` has already closed the channel, so this eleventh event is dropped and ten lines are
    // expected.
    eventos::emitir("tarde");
    auto l = cap.cerrar();
    // Must stop the test on a mismatch, because the indexes below would run past the end of the
    // vector.
    ASSERT_EQ(l.size(), 10u);
    EXPECT_EQ(l[0],
              "{\"v\": 1, \"tipo\": \"inicio\", \"comando\": \"versión\", \"lista\": [1, 2.0, null, true], "
              "\"mapa\": {\"z\": \"«»“”\", \"a\": 0.1}}");
    EXPECT_EQ(l[1], "{\"v\": 1, \"tipo\": \"clip\", \"a\": 3, \"estado\": \"listo\"}");
    EXPECT_EQ(l[2], "{\"v\": 1, \"tipo\": \"clip\", \"a\": 3, \"estado\": \"analizando\", \"pct\": 0.46}");
    EXPECT_EQ(l[3], "{\"v\": 1, \"tipo\": \"camara\", \"nombre\": \"Cam\", \"hecho\": 2, \"total\": 5}");
    EXPECT_EQ(l[4], "{\"v\": 1, \"tipo\": \"mesa\", \"rev\": 4}");
    EXPECT_EQ(l[5],
              "{\"v\": 1, \"tipo\": \"advertencia\", \"codigo\": \"archivo_ilegible\", \"mensaje\": {\"es\": "
              "\"Este archivo no se puede leer; puede estar incompleto.\", \"en\": \"This file can’t be read; it "
              "may be incomplete.\"}}");
    EXPECT_NE(l[6].find("\"codigo\": \"archivo_ilegible\", \"archivo\": \"a.mp4\", \"mensaje\""), std::string::npos);
    EXPECT_EQ(l[7], "{\"v\": 1, \"tipo\": \"aviso\", \"codigo\": \"memoria\", \"libre_gb\": 1.5}");
    EXPECT_EQ(l[8], "{\"v\": 1, \"tipo\": \"resultado\", \"contrato\": 1}");
    EXPECT_EQ(l[9], "{\"v\": 1, \"tipo\": \"fin\", \"estado\": \"ok\"}");
}

TEST(EventosCanal, ErroresYCamposRechazados) {
    Captura cap;
    // An error code without a text of its own is still reported: it keeps its code and takes the
    // general message and action. An unknown warning code, further down, throws instead.
    eventos::error("raro", Campos{{"detalle", "x"}});
    // The data also fill the message: 12 and 0.9 reappear in the text as "12 GB" and "0.9 GB", and
    // "Datos" as the drive name.
    eventos::error("sin_espacio", Valor::mapa({{"disco", "Datos"}, {"libre_gb", 0.9}, {"necesario_gb", 12}}));
    // Fields that the event writes itself may not come in as data, or the line would hold the same
    // key twice. The count of two events at the end shows that the rejected calls wrote nothing,
    // not even part of a line.
    EXPECT_THROW(eventos::error("interno", Campos{{"mensaje", "x"}}), std::invalid_argument);
    EXPECT_THROW(eventos::error("interno", Campos{{"accion", "x"}}), std::invalid_argument);
    EXPECT_THROW(eventos::aviso("a", Campos{{"codigo", "x"}}), std::invalid_argument);
    EXPECT_THROW(eventos::emitir("a", Campos{{"tipo", "x"}}), std::invalid_argument);
    EXPECT_THROW(eventos::emitir("a", Campos{{"v", 2}}), std::invalid_argument);
    EXPECT_THROW(eventos::advertencia("no_catalogado"), std::out_of_range);
    EXPECT_THROW(eventos::clip(1, "hecho"), std::invalid_argument);
    // The same call again, this time for its text, which must name the rejected state.
    try {
        eventos::clip(1, "hecho");
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "estado de clip inválido: hecho");
    }
    auto ev = Captura::leer(cap.cerrar());
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0]["codigo"].como_texto(), "raro");
    EXPECT_EQ(ev[0]["mensaje"]["es"].como_texto(), "Algo salió mal en el motor.");
    EXPECT_EQ(ev[0]["accion"]["en"].como_texto(), "Send us the log from Help.");
    // Data follow the fixed keys, so "detalle" comes last although the caller passed it before the
    // message was looked up.
    EXPECT_EQ(ev[0].claves(), (std::vector<std::string>{"v", "tipo", "codigo", "mensaje", "accion", "detalle"}));
    EXPECT_EQ(ev[1]["mensaje"]["en"].como_texto(),
              "There is not enough space on the project drive (Datos): it needs 12 GB free and has 0.9 GB.");
    EXPECT_EQ(ev[1]["accion"]["es"].como_texto(), "Libera espacio y vuelve a intentar.");
    // The data go out as given, without the derived items.
    EXPECT_EQ(ev[1].claves(), (std::vector<std::string>{"v", "tipo", "codigo", "mensaje", "accion", "disco",
                                                        "libre_gb", "necesario_gb"}));
}

TEST(EventosCanal, TextoQueNoEsUtf8) {
    Captura cap;
    // The literal is split after \xff because "b" is a hex digit and would be read as part of the
    // escape. \xff and \xfe never occur in UTF-8, and \xc3 opens a two-byte character that is cut
    // off here.
    eventos::emitir("x", Campos{{"archivo", std::string("a\xff" "b\xc3")}, {std::string("k\xfe"), "ñ"}});
    auto l = cap.cerrar();
    ASSERT_EQ(l.size(), 1u);
    // Each bad byte as the records write it, so that the name reads back byte for byte.
    EXPECT_EQ(l[0], R"({"v": 1, "tipo": "x", "archivo": "a\udcffb\udcc3", "k\udcfe": "ñ"})");
    const Valor v = herramientas::json_leer(l[0]);
    EXPECT_EQ(v["archivo"].como_texto(), "a\xff" "b\xc3");
    EXPECT_TRUE(v.contiene("k\xfe"));
}

TEST(EventosCanal, FinPorSenalEnOrden) {
    std::vector<std::string> orden;
    {
        Captura cap;
        // Both hooks note whether the channel is active when they run, which makes the order
        // relative to `fin` visible in `orden`.
        eventos::al_terminar = [&](const std::string& e) {
            orden.push_back("terminar " + e + (eventos::activo() ? " activo" : ""));
        };
        eventos::al_salir = [&] { orden.push_back(std::string("salir") + (eventos::activo() ? " activo" : "")); };
        // No state is asked for in this block, and the run ends as "pausado".
        eventos::fin_por_senal();
        auto l = cap.cerrar();
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0], "{\"v\": 1, \"tipo\": \"fin\", \"estado\": \"pausado\"}");
    }
    // al_terminar can still emit, since it runs before `fin`; al_salir runs after it, when the
    // channel is closed.
    EXPECT_EQ(orden, (std::vector<std::string>{"terminar pausado activo", "salir"}));
    {
        Captura cap;
        // The state asked for here is the one that `fin` carries.
        eventos::pedir("cancelado");
        // Empty hooks are skipped. Clearing them also drops the lambdas that refer to `orden`
        // before it goes out of scope.
        eventos::al_terminar = nullptr;
        eventos::al_salir = nullptr;
        eventos::fin_por_senal();
        auto l = cap.cerrar();
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0], "{\"v\": 1, \"tipo\": \"fin\", \"estado\": \"cancelado\"}");
    }
}

// A failing save (a full disk) ends the run as that failure: al_fallar records it and names the error, then
// `error`, `fin` "error", al_salir, and the exit code of an error. Without al_fallar, or when it fails too, the
// failure itself is reported.
TEST(EventosCanal, FinPorSenalConFallo) {
    std::vector<std::string> orden;
    eventos::al_terminar = [&](const std::string& e) {
        orden.push_back("terminar " + e);
        throw std::system_error(ENOSPC, std::generic_category(), "proyecto.json");
    };
    eventos::al_fallar = [&](const std::exception& e) {
        orden.push_back(std::string("fallar ") + e.what());
        // The code and data of the returned error are what the "error" line carries, in place of
        // the exception that was thrown.
        return eventos::ErrorMotor("sin_espacio", Valor::mapa({{"disco", "Datos"}, {"libre_gb", 0.0}}));
    };
    eventos::al_salir = [&] { orden.push_back(std::string("salir") + (eventos::activo() ? " activo" : "")); };
    {
        Captura cap;
        eventos::pedir("pausado");
        EXPECT_EQ(eventos::fin_por_senal(), 1);
        EXPECT_FALSE(eventos::activo());
        auto l = cap.cerrar();
        ASSERT_EQ(l.size(), 2u);
        Valor error = herramientas::json_leer(l[0]);
        EXPECT_EQ(error["tipo"], Valor("error"));
        EXPECT_EQ(error["codigo"], Valor("sin_espacio"));
        EXPECT_EQ(error["disco"], Valor("Datos"));
        EXPECT_EQ(l[1], "{\"v\": 1, \"tipo\": \"fin\", \"estado\": \"error\"}");
    }
    ASSERT_EQ(orden.size(), 3u);
    EXPECT_EQ(orden[0], "terminar pausado");
    // Only the start is compared, because `what()` of a system_error adds the system's own text
    // for ENOSPC after the given name.
    EXPECT_EQ(orden[1].rfind("fallar proyecto.json", 0), 0u) << orden[1];
    EXPECT_EQ(orden[2], "salir");

    // One way for the end of a run to fail: the hook that translates the failure, the failure
    // thrown from al_terminar, and the code that must be reported.
    struct Caso {
        std::function<ErrorMotor(const std::exception&)> al_fallar;
        std::function<void()> fallo;
        std::string codigo;
    };
    // In the second case the hook itself throws "también", yet the report must carry the first
    // failure, "roto". In the third the failure is already an ErrorMotor, so it keeps its own code
    // without any hook.
    const std::vector<Caso> casos = {
        {nullptr, [] { throw std::runtime_error("roto"); }, "interno"},
        {[](const std::exception&) -> ErrorMotor { throw std::runtime_error("también"); },
         [] { throw std::runtime_error("roto"); }, "interno"},
        {nullptr, [] { throw eventos::ErrorMotor("disco_desconectado"); }, "disco_desconectado"},
    };
    for (const auto& c : casos) {
        eventos::al_fallar = c.al_fallar;
        eventos::al_terminar = [&](const std::string&) { c.fallo(); };
        eventos::al_salir = nullptr;
        Captura cap;
        EXPECT_EQ(eventos::fin_por_senal(), 1);
        auto l = cap.cerrar();
        ASSERT_EQ(l.size(), 2u);
        Valor error = herramientas::json_leer(l[0]);
        EXPECT_EQ(error["codigo"], Valor(c.codigo));
        // Only a failure reported as "interno" is checked for its text; the ErrorMotor case was
        // built without data.
        if (c.codigo == "interno") {
            EXPECT_EQ(error["detalle"], Valor("roto"));
        }
        EXPECT_EQ(herramientas::json_leer(l[1])["estado"], Valor("error"));
    }
    // The hooks outlive the test, and these lambdas refer to its local variables, so a later end
    // of run would call them with dangling references.
    eventos::al_terminar = nullptr;
    eventos::al_fallar = nullptr;
    eventos::al_salir = nullptr;
}

TEST(EventosCanal, LectorQueSeVa) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // With the default action, the first write to a pipe without a reader would kill the whole
    // test program; ignored, the write fails with EPIPE and the channel can handle it.
    signal(SIGPIPE, SIG_IGN);
    eventos::activar(fds[1]);
    eventos::emitir("uno");
    ::close(fds[0]);
    EXPECT_NO_THROW(eventos::emitir("dos"));
    // Losing the reader does not end the run: the channel stays active until `fin`.
    EXPECT_TRUE(eventos::activo());
    EXPECT_NO_THROW(eventos::emitir("tres"));
    // The descriptor now writes to the null device.
    EXPECT_EQ(::write(fds[1], "x", 1), 1);
    eventos::fin("ok");
    EXPECT_FALSE(eventos::activo());
    ::close(fds[1]);
}

TEST(EventosCanal, DosHilosSoloLineasEnteras) {
    Captura cap;
    const std::string largo(300, 'x');
    auto emisor = [&](int id) {
        // The 300 characters of filler make each line long enough for a mix of two writes to show
        // as broken JSON or a damaged filler.
        for (int i = 0; i < 10000; ++i) eventos::emitir("h", Campos{{"id", id}, {"i", i}, {"relleno", largo}});
    };
    std::thread a(emisor, 1), b(emisor, 2);
    a.join();
    b.join();
    auto ev = Captura::leer(cap.cerrar());
    ASSERT_EQ(ev.size(), 20000u);
    // Next expected number for each thread, indexed by its id, 1 or 2; place 0 is not used.
    int siguiente[3] = {0, 0, 0};
    for (const auto& e : ev) {
        int id = static_cast<int>(e["id"].como_entero());
        // The two threads may interleave freely, but the events of one thread must arrive in the
        // order it sent them: 0, 1, 2 and so on.
        EXPECT_EQ(e["i"].como_entero(), siguiente[id]++);
        EXPECT_EQ(e["relleno"].como_texto(), largo);
    }
}

TEST(EventosCanal, NadaSigueAlFin) {
    Captura cap;
    std::atomic<bool> seguir{true};
    // Keeps emitting before, during and after `fin`, so some calls race with the closing of the
    // channel.
    std::thread otro([&] {
        while (seguir) eventos::emitir("otro");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    eventos::fin("ok");
    // Gives the other thread time to place a line after `fin`, which the last check would then
    // find.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seguir = false;
    otro.join();
    auto l = cap.cerrar();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back(), "{\"v\": 1, \"tipo\": \"fin\", \"estado\": \"ok\"}");
}

// A child process with its own channel: the parent closes the pipe mid-run; the child ignores
// SIGPIPE as the entry point does, finishes its work and keeps its exit code.
TEST(EventosCanal, HijoSinLector) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through `_exit`, so it neither goes on with the remaining tests nor flushes
    // stdio buffers copied from the parent.
    if (pid == 0) {
        ::close(fds[0]);
        signal(SIGPIPE, SIG_IGN);
        eventos::activar(fds[1]);
        eventos::emitir("inicio", Campos{{"comando", "prueba"}, {"motor", "0.9.0"}});
        // These lines add up to over 500 KB, far more than a pipe holds by default on Linux, so
        // the child is still writing when the parent closes its end.
        for (int i = 0; i < 10000; ++i) eventos::emitir("progreso", Campos{{"i", i}, {"texto", "acción"}});
        // Read before `fin`, which turns the channel off. Code 7 therefore means active after
        // losing the reader and inactive after the end.
        bool seguia = eventos::activo();
        eventos::fin("ok");
        ::_exit(seguia && !eventos::activo() ? 7 : 1);
    }
    ::close(fds[1]);
    // Read the first lines, then go away.
    std::string leido;
    char buf[4096];
    // One read may return part of a line or several lines, so pieces are joined until the first
    // newline arrives.
    while (leido.find('\n') == std::string::npos) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        ASSERT_GT(n, 0);
        leido.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    // False if a signal, such as SIGPIPE, had ended the child.
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 7);
    EXPECT_EQ(leido.substr(0, leido.find('\n')),
              "{\"v\": 1, \"tipo\": \"inicio\", \"comando\": \"prueba\", \"motor\": \"0.9.0\"}");
}

// A guarded stage that failed and let the run go on is named in every later answer of the run, in order; a new
// run starts without.
TEST(EventosCanal, EtapasFallidasEnElResultado) {
    {
        Captura cap;
        eventos::resultado(Campos{{"a", 1}});
        eventos::etapa_fallida("curvas", "BadZipFile: roto");
        eventos::etapa_fallida("foco", "sin modelo");
        eventos::resultado(Campos{{"a", 2}});
        // The list depends on the event type and not on the helper: a "resultado" sent through
        // `emitir` gets it too, while "progreso" does not.
        eventos::emitir("resultado", Valor::mapa({{"b", 3}}));
        eventos::emitir("progreso");
        auto l = cap.cerrar();
        ASSERT_EQ(l.size(), 4u);
        EXPECT_EQ(l[0], "{\"v\": 1, \"tipo\": \"resultado\", \"a\": 1}");
        const std::string fallidas = "\"etapas_fallidas\": [{\"etapa\": \"curvas\", \"detalle\": \"BadZipFile: roto\"}, "
                                     "{\"etapa\": \"foco\", \"detalle\": \"sin modelo\"}]}";
        EXPECT_EQ(l[1], "{\"v\": 1, \"tipo\": \"resultado\", \"a\": 2, " + fallidas);
        EXPECT_EQ(l[2], "{\"v\": 1, \"tipo\": \"resultado\", \"b\": 3, " + fallidas);
        EXPECT_EQ(l[3].find("etapas_fallidas"), std::string::npos);
    }
    // A second capture stands for the new run; the two failures noted above must not carry over
    // into its answer.
    Captura cap;
    eventos::resultado(Campos{{"a", 1}});
    EXPECT_EQ(cap.cerrar(), std::vector<std::string>{"{\"v\": 1, \"tipo\": \"resultado\", \"a\": 1}"});
}
