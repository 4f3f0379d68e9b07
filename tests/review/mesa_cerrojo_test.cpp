// The publication lock, the revision, the tolerant reader, the build stamp and the controls a table shows.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "core/ajustes.h"
#include "core/eventos.h"
#include "fixtures/fixtures.h"
#include "review/mesa/interno.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
namespace mesa = vion::mesa;

namespace {

void escribir(const fs::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }

// Wall clock in whole milliseconds, the unit in which the tests bracket a revision that was taken
// from the clock.
std::int64_t ahora_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// One guarded cycle as a publication does it: the revision read and the file written under the lock.
std::int64_t ciclo(const fs::path& d, std::atomic<int>* dentro = nullptr, std::atomic<int>* maximo = nullptr) {
    // The guard lives until the return, so the read of the revision, the write of the table and
    // the line in revs.txt form one critical section.
    const auto c = mesa::_cerrojo(d);
    if (dentro) {
        // The count includes this thread: while the lock keeps the others out, n is 1 in every
        // cycle.
        const int n = ++*dentro;
        int m = maximo->load();
        // A failed exchange reloads m with the current maximum, so the loop ends once n is stored
        // or another thread has stored one at least as high.
        while (n > m && !maximo->compare_exchange_weak(m, n)) {
        }
    }
    // Read under the same lock as the write below: two cycles that both read 4 would both publish
    // 5.
    const std::int64_t rev = mesa::_rev_siguiente(d);
    vion::herramientas::escribir_json(d / mesa::ARCHIVO, Valor::mapa({{"rev", rev}}));
    // Appended before the lock is released, so the order of the lines is the order in which the
    // revisions were given.
    std::ofstream(d / "revs.txt", std::ios::app) << rev << "\n";
    // Counted out before the guard's destructor runs; after it, the next holder could still see
    // this thread inside and report a false overlap.
    if (dentro) --*dentro;
    return rev;
}

std::vector<std::int64_t> revisiones(const fs::path& d) {
    std::vector<std::int64_t> r;
    std::ifstream f(d / "revs.txt");
    for (std::int64_t x; f >> x;) r.push_back(x);
    return r;
}

// Two threads of 20 cycles each, 40 in all. Both are joined before the return, so the caller can
// read the files and the counters without a race.
void dos_hilos(const fs::path& d, std::atomic<int>* dentro = nullptr, std::atomic<int>* maximo = nullptr) {
    std::thread a([&] { for (int i = 0; i < 20; ++i) ciclo(d, dentro, maximo); });
    std::thread b([&] { for (int i = 0; i < 20; ++i) ciclo(d, dentro, maximo); });
    a.join();
    b.join();
}

}  // namespace

TEST(MesaRevision, SiguienteSegunLaTablaGuardada) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.rev");
    // With no table at all the count starts at 1, not at the clock.
    EXPECT_EQ(mesa::_rev_siguiente(d), 1);
    escribir(d / "mesa.json", R"({"rev": 41})");
    EXPECT_EQ(mesa::_rev_siguiente(d), 42);
    // Tables that are there but give no usable revision: zero, negative, boolean, fraction, text,
    // no such field, not an object, empty, cut short, not UTF-8. Each falls back to the clock in
    // milliseconds.
    for (const char* t : {R"({"rev": 0})", R"({"rev": -3})", R"({"rev": true})", R"({"rev": 41.5})", R"({"rev": "41"})",
                          R"({"version": 2})", "[41]", "", "{\"rev\": 4", "\xff\xfe"}) {
        escribir(d / "mesa.json", t);
        const std::int64_t antes = ahora_ms();
        const std::int64_t rev = mesa::_rev_siguiente(d);
        EXPECT_GE(rev, antes) << t;
        EXPECT_LE(rev, ahora_ms()) << t;
        // Counting goes on from the clock's number.
        escribir(d / "mesa.json", "{\"rev\": " + std::to_string(rev) + "}");
        EXPECT_EQ(mesa::_rev_siguiente(d), rev + 1) << t;
    }
}

// The table this process published is not read again for its revision while it stays as written; a table
// another writer put in its place is.
TEST(MesaRevision, LaPublicadaNoSeLeeDeNuevo) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.rev_publicada");
    const fs::path f = d / "mesa.json";
    vion::herramientas::escribir_json(f, Valor::mapa({{"rev", 7}}));
    // Told after the file is in place, because the remembered revision holds only for the file as
    // it stands on disk.
    mesa::_publicada(d, 7);
    EXPECT_EQ(mesa::_rev_siguiente(d), 8);
    // The same bytes' length and times, other bytes: still the one written, so its revision is not read.
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    {
        // Opening for both reading and writing neither truncates nor replaces the file, so it
        // stays the same file. It is filled with as many spaces as it had bytes; a real read would
        // find no revision there and answer with the clock, not 8.
        std::fstream w(f, std::ios::in | std::ios::out | std::ios::binary);
        w << std::string(static_cast<std::size_t>(st.st_size), ' ');
    }
    // The write moved the modification time; both times are put back, access first and
    // modification second, as utimensat expects.
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), ts, 0), 0);
    EXPECT_EQ(mesa::_rev_siguiente(d), 8);
    // Replaced by another writer (a file of its own): read again.
    vion::herramientas::escribir_json(f, Valor::mapa({{"rev", 41}}));
    EXPECT_EQ(mesa::_rev_siguiente(d), 42);
    // The remembered 50 differs on purpose from the 41 on disk: after the replacement, 51 would
    // mean the memory was used and 61 that the file was read.
    mesa::_publicada(d, 50);
    vion::herramientas::escribir_json(f, Valor::mapa({{"rev", 60}}));
    EXPECT_EQ(mesa::_rev_siguiente(d), 61);
}

TEST(MesaCerrojo, CreaElArchivoDeCerrojoVacio) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.cerrojo");
    {
        // The block ends the guard's life, so the checks after it see the lock released.
        const auto c = mesa::_cerrojo(d);
        EXPECT_TRUE(c.con_archivo());
        EXPECT_TRUE(fs::exists(d / "mesa.lock"));
    }
    EXPECT_EQ(fs::file_size(d / "mesa.lock"), 0u);
    // Released: the process lock can be taken again at once.
    EXPECT_TRUE(mesa::_publicando().try_lock());
    // Given back at once, or the next cycle in this process would wait for it.
    mesa::_publicando().unlock();
}

TEST(MesaCerrojo, DosHilosYDosProcesosNoRepitenRevision) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.hilos");
    dos_hilos(d);
    auto r = revisiones(d);
    ASSERT_EQ(r.size(), 40u);
    EXPECT_EQ(std::set<std::int64_t>(r.begin(), r.end()).size(), 40u);
    // Forty different revisions ending in 40 also show that the count began at 1 and skipped none.
    EXPECT_EQ(r.back(), 40);

    const fs::path e = vion::fixtures::carpeta_temporal("mesa.procesos");
    // Separate processes share no memory, so a mutex inside one cannot hold back the other: this
    // half rests on a lock that both can see.
    const std::string prog = std::string(VION_BUILD_DIR) + "/tests/mesa_ciclos";
    std::vector<pid_t> hijos;
    for (int i = 0; i < 2; ++i) {
        const pid_t p = ::fork();
        ASSERT_GE(p, 0);
        // execl returns only when it fails; the 127 then fails the exit check below, and _exit
        // leaves without running the test program's own cleanup in the child.
        if (p == 0) {
            ::execl(prog.c_str(), prog.c_str(), e.c_str(), "20", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        hijos.push_back(p);
    }
    for (pid_t p : hijos) {
        int st = 0;
        ::waitpid(p, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    r = revisiones(e);
    ASSERT_EQ(r.size(), 40u);
    EXPECT_EQ(std::set<std::int64_t>(r.begin(), r.end()).size(), 40u);
}

TEST(MesaCerrojo, SinCerrojoDeArchivoLosHilosSiguenEnFila) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.sin_flock");
    // Stands in for the file lock in every cycle until it is reset: it leaves the lock file
    // created, then fails as a file system without locks would.
    mesa::_poner_bloqueo([](const fs::path& ruta) -> vion::plataforma::Bloqueo {
        ::close(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        throw std::system_error(ENOLCK, std::generic_category(), "flock");
    });
    std::atomic<int> dentro{0}, maximo{0};
    dos_hilos(d, &dentro, &maximo);
    mesa::_poner_bloqueo(nullptr);
    const auto r = revisiones(d);
    EXPECT_EQ(std::set<std::int64_t>(r.begin(), r.end()).size(), 40u);
    // The revisions alone could come out distinct by luck; a maximum of 1 shows that the two
    // threads were never inside together.
    EXPECT_EQ(maximo.load(), 1);
    {
        mesa::_poner_bloqueo([](const fs::path&) -> vion::plataforma::Bloqueo {
            throw std::system_error(ENOLCK, std::generic_category(), "flock");
        });
        const auto c = mesa::_cerrojo(d);
        EXPECT_FALSE(c.con_archivo());
        mesa::_poner_bloqueo(nullptr);
    }
}

TEST(MesaCerrojo, CarpetaQueNoEstaFallaAntesDeGenerarSinEvento) {
    const fs::path base = vion::fixtures::carpeta_temporal("mesa.ida");
    const fs::path d = base / "no_esta";
    const int fd = ::open((base / "eventos.jsonl").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    vion::eventos::activar(fd);
    EXPECT_THROW(mesa::publicar(d), std::system_error);
    // Events are sent elsewhere before the file is measured, so its zero bytes speak for the
    // failed publication alone.
    vion::eventos::activar(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(fs::file_size(base / "eventos.jsonl"), 0u);
    EXPECT_FALSE(fs::exists(d));
    // The exception must have released the process lock on its way out.
    EXPECT_TRUE(mesa::_publicando().try_lock());
    mesa::_publicando().unlock();
}

TEST(MesaJson, LectorTolerante) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.json");
    escribir(d / "lista.json", "[1, \"a\"]");
    escribir(d / "vacio.json", "");
    // A lone E9 byte between quotes is valid Latin-1 but not valid UTF-8, so the reader gives the
    // default.
    escribir(d / "latin1.json", "\"\xe9\"");
    EXPECT_EQ(mesa::_json(d / "lista.json"), Valor::lista({1, "a"}));
    const Valor defecto = Valor::mapa({{"x", 1}});
    for (const char* n : {"falta.json", "vacio.json", "latin1.json"})
        EXPECT_EQ(mesa::_json(d / n, defecto), defecto) << n;
    EXPECT_TRUE(mesa::_json(d / "falta.json").es_nulo());
}

TEST(MesaSello, TiempoYTamanoDelPlan) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.sello");
    EXPECT_TRUE(mesa::_sello(d).es_nulo());
    escribir(d / "edit_plan.json", R"({"timeline": []})");
    const timespec t[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (d / "edit_plan.json").c_str(), t, 0), 0);
    const Valor s = mesa::_sello(d);
    // Modification time in nanoseconds, 1700000000 s and 123456789 ns joined in one number, then
    // the 16 bytes of the plan's text.
    EXPECT_EQ(s, Valor::lista({std::int64_t{1700000000123456789}, std::int64_t{16}}));
    // A double is exact for every integer only up to 2^53, about 9.0e15, so a time near 1.7e18
    // would lose its last digits.
    EXPECT_TRUE(s[0].es_entero());
    const timespec u[2] = {{1700000001, 0}, {1700000001, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (d / "edit_plan.json").c_str(), u, 0), 0);
    EXPECT_NE(mesa::_sello(d), s);
    EXPECT_DOUBLE_EQ(mesa::_dur_min(), 2.0);
}

TEST(MesaControles, LosDelArmado) {
    const fs::path d = vion::fixtures::carpeta_temporal("mesa.controles");
    Valor guardados = vion::ajustes::recomendado();
    // Each source changes a different control (mov in the saved ones, foc in the plan's, luz in
    // the table's), so the value that comes back tells which source answered.
    guardados.poner("mov", 0.2);
    vion::ajustes::guardar(d, guardados);
    Valor del_plan = vion::ajustes::recomendado();
    del_plan.poner("foc", 0.8);
    Valor de_la_mesa = vion::ajustes::recomendado();
    de_la_mesa.poner("luz", 0.9);
    const Valor sello = Valor::lista({std::int64_t{5}, std::int64_t{7}});
    escribir(d / "mesa.json", vion::herramientas::json_texto(
                                  Valor::mapa({{"armado_de", sello}, {"ajustes", de_la_mesa}})));

    // 1. The plan's own controls, whatever ajustes.json holds now.
    EXPECT_EQ(mesa::_controles_del_armado(d, Valor::mapa({{"controles", del_plan}}), sello)["foc"], Valor(0.8));
    // 2. Without them (or with invalid ones), the table built from the same plan file.
    Valor malos = del_plan.copia();
    // One invalid value rejects the whole set: this copy still carries foc 0.8, yet the table's
    // controls are expected.
    malos.poner("frag", 7);
    for (const Valor& plan : {Valor::mapa(), Valor::mapa({{"controles", malos}}), Valor::mapa({{"controles", "x"}})})
        EXPECT_EQ(mesa::_controles_del_armado(d, plan, sello)["luz"], Valor(0.9));
    // 3. Another plan file, no stamp, or no table: the saved controls.
    EXPECT_EQ(mesa::_controles_del_armado(d, Valor::mapa(), Valor::lista({std::int64_t{5}, std::int64_t{8}}))["mov"],
              Valor(0.2));
    // The table is still there, but a null stamp matches none.
    EXPECT_EQ(mesa::_controles_del_armado(d, Valor::mapa(), Valor())["mov"], Valor(0.2));
    fs::remove(d / "mesa.json");
    EXPECT_EQ(mesa::_controles_del_armado(d, Valor::mapa(), sello)["mov"], Valor(0.2));
}
