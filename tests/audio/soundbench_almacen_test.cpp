// The audio results file: its exact text, the dated backups, the version rules of its readers and its lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "audio/soundbench/interno.h"
#include "core/plataforma.h"
#include "fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace sb = vion::soundbench;
using vion::herramientas::json_leer;
using vion::herramientas::Valor;

// Reads in binary, so comparisons made with it are byte for byte. A file that can't be opened
// reads as an empty string instead of throwing.
std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Truncates an existing file and creates the folders above it. The stream is a temporary that
// closes at the end of the statement, so the text is in the file before the next call reads it.
void escribir(const fs::path& p, const std::string& texto) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << texto;
}

// Sorted because directory_iterator gives no fixed order. Tests rely on this when they take
// front() or back() as the oldest or newest dated name. A missing folder throws.
std::vector<std::string> nombres_en(const fs::path& carpeta) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(carpeta)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

TEST(SoundbenchAlmacen, TextoDorado) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_almacen.dorado");
    const std::string dorado = leer(fs::path(VION_SOURCE_DIR) / "tests/audio/soundbench_dorado.json");
    const Valor doc = json_leer(dorado);
    // Version and `parcial` are left to their defaults, so the byte comparison below also pins
    // those defaults, along with key order, spacing and escapes.
    const fs::path ruta = sb::guardar_soundbench(d, doc["archivos"], doc["carpeta_audio"].como_texto());
    EXPECT_EQ(ruta, d / "soundbench.json");
    EXPECT_EQ(leer(ruta), dorado);
    EXPECT_EQ(sb::leer_soundbench(d), doc["archivos"]);
    EXPECT_EQ(sb::carpeta_medida(d), std::optional<std::string>("/eventos/boda José"));
    // The writer's temporary is gone and the lock file stays beside the results.
    EXPECT_EQ(nombres_en(d), (std::vector<std::string>{"soundbench.json", "soundbench.json.lock"}));

    // An empty folder is stored as null; `parcial` only when true; the version is the caller's.
    const Valor fichas = json_leer(R"({"/a.wav": {"clase": "vacio"}})");
    // The empty string stands for no folder here, and an explicit `parcial` of false must leave
    // the key out instead of writing false.
    sb::guardar_soundbench(d, fichas, "", 4, false);
    EXPECT_EQ(json_leer(leer(ruta)).claves(), (std::vector<std::string>{"version", "carpeta_audio", "archivos"}));
    // The key list checked just above shows the key is present, so this is a stored null and not
    // an absent entry.
    EXPECT_EQ(json_leer(leer(ruta))["carpeta_audio"], Valor());
    EXPECT_EQ(sb::carpeta_medida(d), std::nullopt);
    sb::guardar_soundbench(d, fichas, std::nullopt, 5, true);
    const Valor parcial = json_leer(leer(ruta));
    EXPECT_EQ(parcial.claves(), (std::vector<std::string>{"version", "carpeta_audio", "parcial", "archivos"}));
    EXPECT_EQ(parcial["parcial"], Valor(true));
    EXPECT_EQ(parcial["version"], Valor(5));
}

// A save backs up the file it is about to replace, so the newest backup holds the content of the
// save before: after saving /2.wav, `ultimo_respaldo` gives /1.wav.
TEST(SoundbenchAlmacen, Respaldos) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_almacen.respaldos");
    const fs::path r = d / "respaldo";
    escribir(r / "footage_analysis.20200101-000000.json", "{}");
    escribir(r / "soundbench.quitado.20200101-000000.json", R"({"archivos": {"/quitado.wav": {}}})");

    // The first save has nothing to back up.
    sb::guardar_soundbench(d, json_leer(R"({"/0.wav": {}})"));
    // The two files counted are the ones planted above. The `quitado` one parses and has
    // `archivos`, yet must not be taken for a backup.
    EXPECT_EQ(nombres_en(r).size(), 2u);
    EXPECT_EQ(sb::ultimo_respaldo(d), Valor::mapa());

    // Saves inside one second keep a backup each, named in UTC with a sequence.
    sb::guardar_soundbench(d, json_leer(R"({"/1.wav": {}})"));
    sb::guardar_soundbench(d, json_leer(R"({"/2.wav": {}})"));
    // The prefix up to the first digit of the year picks the dated backups in both the old and the
    // new naming, and leaves out `soundbench.quitado` and `footage_analysis`.
    auto fechados = [&] {
        std::vector<std::string> f;
        for (const auto& n : nombres_en(r))
            if (n.rfind("soundbench.2", 0) == 0) f.push_back(n);
        return f;
    };
    // Three saves so far make two backups, so the sequence runs 000001 and 000002: the first save
    // used up no number.
    const std::regex nuevo(R"(soundbench\.[0-9]{8}-[0-9]{6}Z-00000[12]\.json)");
    ASSERT_EQ(fechados().size(), 2u);
    for (const auto& n : fechados()) EXPECT_TRUE(std::regex_match(n, nuevo)) << n;
    EXPECT_EQ(sb::ultimo_respaldo(d), json_leer(R"({"/1.wav": {}})"));

    // Backups an earlier version left under local-time names: all older than any new name, so the save keeps the
    // three new ones and the newest two old ones.
    for (int i = 1; i <= 6; ++i)
        escribir(r / ("soundbench.2001010" + std::to_string(i) + "-120000.json"),
                 R"({"archivos": {"/viejo)" + std::to_string(i) + R"(.wav": {}}})");
    sb::guardar_soundbench(d, json_leer(R"({"/3.wav": {}})"));
    const auto quedan = fechados();
    // Two new backups, six old ones and the one just made are nine; keeping five drops the old
    // ones of days 01 to 04.
    ASSERT_EQ(quedan.size(), 5u);
    EXPECT_EQ(std::count(quedan.begin(), quedan.end(), "soundbench.20010106-120000.json"), 1);
    EXPECT_EQ(std::count(quedan.begin(), quedan.end(), "soundbench.20010105-120000.json"), 1);
    EXPECT_EQ(std::count(quedan.begin(), quedan.end(), "soundbench.20010104-120000.json"), 0);
    EXPECT_EQ(sb::ultimo_respaldo(d), json_leer(R"({"/2.wav": {}})"));
    // The foreign backup and the copy of a removed measurement stay, uncounted and never read as the newest.
    EXPECT_TRUE(fs::exists(r / "footage_analysis.20200101-000000.json"));
    EXPECT_TRUE(fs::exists(r / "soundbench.quitado.20200101-000000.json"));

    // A clock that went back (a fall-back, a corrected clock): the sequence, not the time, says which is newest, and
    // the pruning removes the oldest write.
    fs::rename(r / quedan.back(), r / "soundbench.29991231-235959Z-000003.json");
    // The renamed backup keeps sequence 3 under a date far ahead, so the one made here has a
    // higher sequence but an earlier date. It holds /3.wav and must win. Six backups are then one
    // too many, and the old-style name of day 05 goes, not one with a sequence.
    sb::guardar_soundbench(d, json_leer(R"({"/4.wav": {}})"));
    EXPECT_EQ(sb::ultimo_respaldo(d), json_leer(R"({"/3.wav": {}})"));
    EXPECT_TRUE(fs::exists(r / "soundbench.29991231-235959Z-000003.json"));
    const auto luego = fechados();
    EXPECT_EQ(luego.size(), 5u);
    EXPECT_EQ(std::count(luego.begin(), luego.end(), "soundbench.20010105-120000.json"), 0);

    // An unreadable newest backup gives nothing, even with readable older ones.
    escribir(r / "soundbench.20000101-000000Z-000099.json", "{no es json");
    // The broken file is dated 2000 but carries sequence 99, so it is the newest. Its failure to
    // parse must not make the reader fall back to the backup holding /3.wav.
    EXPECT_EQ(sb::ultimo_respaldo(d), Valor::mapa());
}

TEST(SoundbenchAlmacen, SieteGuardadosDejanCincoRespaldos) {
    // Seven saves a second or more apart leave five backups, the oldest gone.
    const fs::path d = vion::fixtures::carpeta_temporal("sb_almacen.siete");
    // Seven saves make six backups, holding /0.wav to /5.wav. Pruning to five removes /0.wav,
    // which leaves /1.wav as the oldest.
    for (int i = 0; i < 7; ++i) {
        // Save 0 makes no backup and save 1 makes the first, so waiting is needed only from save 2
        // on. The names count whole seconds, and 1010 ms puts consecutive backups in different
        // ones.
        if (i > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1010));
        sb::guardar_soundbench(d, json_leer(R"({"/)" + std::to_string(i) + R"(.wav": {}})"));
    }
    const auto quedan = nombres_en(d / "respaldo");
    ASSERT_EQ(quedan.size(), 5u);
    EXPECT_EQ(json_leer(leer(d / "respaldo" / quedan.front()))["archivos"], json_leer(R"({"/1.wav": {}})"));
    EXPECT_EQ(sb::ultimo_respaldo(d), json_leer(R"({"/5.wav": {}})"));
}

TEST(SoundbenchAlmacen, RespaldoImposibleNoDetieneElGuardado) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_almacen.solo_lectura");
    // Gives the second save something to back up; without it the failure path would not be
    // reached.
    sb::guardar_soundbench(d, json_leer(R"({"/1.wav": {}})"));
    // A read-only `respaldo` (root writes into one anyway, so a file in its place where the tests run as root).
    const bool raiz = ::geteuid() == 0;
    if (raiz)
        escribir(d / "respaldo", "");
    else
        fs::create_directories(d / "respaldo"), ::chmod((d / "respaldo").c_str(), 0555);
    testing::internal::CaptureStderr();
    sb::guardar_soundbench(d, json_leer(R"({"/2.wav": {}})"));
    const std::string log = testing::internal::GetCapturedStderr();
    // Gives the owner write permission again so the folder isn't left read-only after the test. In
    // the root case the path is a plain file and its mode was not touched.
    if (!raiz) ::chmod((d / "respaldo").c_str(), 0755);
    EXPECT_NE(log.find("no pude respaldar soundbench.json: "), std::string::npos) << log;
    EXPECT_EQ(sb::leer_soundbench(d), json_leer(R"({"/2.wav": {}})"));
}

// Results that are a link to another file: that file is never copied into the backups, and the save replaces the
// link, not the file.
TEST(SoundbenchAlmacen, UnEnlaceEnLugarDeLosResultadosNoSeCopiaAlRespaldo) {
    const fs::path raiz = vion::fixtures::carpeta_temporal("sb_almacen.enlace");
    // The link's target lies outside the project and has the form of valid results, so nothing but
    // its being a link tells it apart.
    const fs::path d = raiz / "proyecto", secreto = raiz / "secreto";
    escribir(secreto, R"({"version": 5, "archivos": {"clave": "SECRETO"}})");
    fs::create_directories(d);
    fs::create_symlink(secreto, d / "soundbench.json");
    sb::guardar_soundbench(d, json_leer(R"({"/1.wav": {}})"));
    // Whether the folder gets created is left open; the check is here because iterating over a
    // missing folder throws.
    if (fs::exists(d / "respaldo")) {
        for (const auto& e : fs::recursive_directory_iterator(d / "respaldo"))
            EXPECT_EQ(leer(e.path()).find("SECRETO"), std::string::npos) << e.path();
    }
    // A save that wrote through the link would have changed these bytes.
    EXPECT_EQ(leer(secreto), R"({"version": 5, "archivos": {"clave": "SECRETO"}})");
    EXPECT_FALSE(fs::is_symlink(d / "soundbench.json"));
    EXPECT_EQ(sb::leer_soundbench(d), json_leer(R"({"/1.wav": {}})"));
}

TEST(SoundbenchAlmacen, UnArchivoIlegibleQuedaApartadoAntesDeReemplazarse) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_almacen.ilegible");
    escribir(d / "soundbench.json", "{\"version\": 5, \"archivos\": {");
    sb::guardar_soundbench(d, json_leer(R"({"/1.wav": {}})"));
    bool apartado = false;
    // Matches by prefix because the rest of the name varies. The set-aside file stays beside the
    // results, not in `respaldo`.
    for (const auto& n : nombres_en(d)) apartado |= n.rfind("soundbench.json.ilegible-", 0) == 0;
    EXPECT_TRUE(apartado);
    EXPECT_EQ(sb::leer_soundbench(d), json_leer(R"({"/1.wav": {}})"));
}

TEST(SoundbenchAlmacen, TablaDeVersiones) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_almacen.versiones");
    const fs::path audio = d / "audio";
    escribir(audio / "a.wav", "RIFF");
    const std::string clave = (audio / "a.wav").string();
    // Takes the version as raw JSON text, so rows can put a string, a real, a boolean or null
    // where an integer belongs.
    auto archivo = [&](const std::string& version) {
        return R"({"version": )" + version + R"(, "carpeta_audio": ")" + audio.string() + R"(", "archivos": {")" +
               clave + R"(": {"clase": "voz"}}})";
    };
    const Valor fichas = json_leer(R"({")" + clave + R"(": {"clase": "voz"}})");
    const struct {
        std::optional<std::string> texto;  // none: no file
        bool leible;
        // What `_version_medida` reports: the integer itself, even for unreadable versions 1 and
        // 6; 0 when an object's version is absent, null, a boolean or 5.0; 5 for a quoted "5",
        // text that doesn't parse, a top level that isn't an object, or no file.
        std::int64_t version;
        // Stricter than `leible`: versions 2 and 3 can be read, but only 4 and 5 spare a new
        // measurement.
        bool reusable;
    } casos[] = {
        {archivo("1"), false, 1, false},
        {archivo("2"), true, 2, false},
        {archivo("3"), true, 3, false},
        {archivo("4"), true, 4, true},
        {archivo("5"), true, 5, true},
        {archivo("6"), false, 6, false},
        {archivo("\"5\""), false, 5, false},
        {archivo("5.0"), false, 0, false},
        {archivo("true"), false, 0, false},
        {archivo("null"), false, 0, false},
        {R"({"carpeta_audio": null, "archivos": {"/a.wav": {}}})", false, 0, false},
        {R"({"version": 5, "archivos": {"/a": {)", false, 5, false},
        {R"([{"version": 5}])", false, 5, false},
        {std::nullopt, false, 5, false},
    };
    for (const auto& c : casos) {
        std::error_code ec;
        // Removes the previous row's file, so that the row without text really runs with no file.
        fs::remove(d / "soundbench.json", ec);
        if (c.texto) escribir(d / "soundbench.json", *c.texto);
        const std::string nombre = c.texto.value_or("(sin archivo)");
        // Some rows log an unreadable file; the capture keeps that out of the test output and is
        // discarded.
        testing::internal::CaptureStderr();
        EXPECT_EQ(sb::leer_soundbench(d), c.leible ? fichas : Valor::mapa()) << nombre;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(sb::_version_medida(d), c.version) << nombre;
        EXPECT_EQ(sb::ya_medido(d, audio.string()), c.reusable ? fichas : Valor::mapa()) << nombre;
    }
    // Only what cannot be parsed is logged; a top level that is not an object counts as such.
    escribir(d / "soundbench.json", "[]");
    testing::internal::CaptureStderr();
    sb::leer_soundbench(d);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("soundbench.json ilegible: "), std::string::npos);
    // Version 6 parses but is too new, so it reads as nothing without a word in the log.
    escribir(d / "soundbench.json", archivo("6"));
    testing::internal::CaptureStderr();
    sb::leer_soundbench(d);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Version 5 without `archivos` reads as nothing.
    escribir(d / "soundbench.json", R"({"version": 5})");
    EXPECT_EQ(sb::leer_soundbench(d), Valor::mapa());
}

TEST(SoundbenchAlmacen, YaMedido) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_almacen.ya_medido");
    const fs::path audio = d / "Audio";
    // One recording lies in a subfolder with an upper-case extension, so the match between folder
    // and records must walk down and ignore the extension's case.
    for (const char* f : {"a.wav", "b/c.WAV"}) escribir(audio / f, "RIFF");
    const std::string a = (audio / "a.wav").string(), c = (audio / "b" / "c.WAV").string();
    // A placed voice record measured clip by clip, and a record without voice.
    const Valor base = json_leer(R"({")" + a + R"(": {"clase": "voz", "sincronia": {"estado": "fino", "modo": "entrevista",
        "por_clip": {"/cam/A.MP4": {"pos_s": 1.0, "ok": true}}}}, ")" + c + R"(": {"clase": "sin_voz"}})");
    // Here an absent `carpeta` means the real audio folder, not a stored null.
    auto guardar = [&](const Valor& fichas, std::int64_t version = 5, bool parcial = false,
                       std::optional<std::string> carpeta = std::nullopt) {
        sb::guardar_soundbench(d, fichas, carpeta.value_or(audio.string()), version, parcial);
    };
    // Works on a deep copy, so one row's change doesn't reach the next. It replaces the key's
    // whole value: a new `sincronia` also drops the base's `modo` and `por_clip`, which is what
    // makes the "por posicion" rows.
    auto con = [&](const std::string& ruta, const char* clave, const Valor& valor) {
        Valor f = base.profunda();
        if (!f.contiene(ruta)) f.poner(ruta, Valor::mapa());
        f[ruta].poner(clave, valor);
        return f;
    };
    const struct {
        const char* caso;
        // Runs in the loop below, right before the check, since the rows overwrite the same
        // results file.
        std::function<void()> preparar;
        bool reusable;
    } casos[] = {
        {"completo", [&] { guardar(base); }, true},
        {"parcial", [&] { guardar(base, 5, true); }, false},
        {"version 3", [&] { guardar(base, 3); }, false},
        {"version 4 sin posicion", [&] { guardar(base, 4); }, true},
        {"version 4 por posicion", [&] { guardar(con(a, "sincronia", json_leer(R"({"estado": "fino"})")), 4); }, false},
        {"version 5 por posicion", [&] { guardar(con(a, "sincronia", json_leer(R"({"estado": "fino"})")), 5); }, true},
        {"otra carpeta", [&] { guardar(base, 5, false, audio.string() + "/"); }, false},
        {"otra letra", [&] { guardar(base, 5, false, (d / "audio").string()); }, false},
        {"sin clase", [&] { guardar(con(c, "clase", Valor(""))); }, false},
        {"clase nula", [&] { guardar(con(c, "clase", Valor())); }, false},
        {"sin archivos", [&] { guardar(Valor::mapa()); }, false},
        {"pendiente",
         [&] {
             guardar(con(c, "sincronia", json_leer(R"({"por_clip": {"/cam/B.MP4": {"ok": false, "pendiente": true}}})")));
         },
         false},
        {"pendiente falso",
         [&] { guardar(con(c, "sincronia", json_leer(R"({"por_clip": {"/cam/B.MP4": {"pendiente": false}}})"))); },
         true},
        {"sincronia nula", [&] { guardar(con(c, "sincronia", Valor())); }, true},
        {"uno de mas", [&] { guardar(con((audio / "z.wav").string(), "clase", Valor("vacio"))); }, false},
        {"uno de menos",
         [&] {
             // The record goes but the recording stays on disk, so the folder holds one file that
             // was not measured.
             Valor f = base.profunda();
             f.borrar(c);
             guardar(f);
         },
         false},
    };
    for (const auto& k : casos) {
        k.preparar();
        const Valor r = sb::ya_medido(d, audio.string());
        if (k.reusable)
            EXPECT_EQ(r, sb::leer_soundbench(d)) << k.caso;
        else
            EXPECT_EQ(r, Valor::mapa()) << k.caso;
        // Needed beside the comparison above: if both readers returned an empty map, a reusable
        // row would pass that one.
        EXPECT_EQ(r.vacio(), !k.reusable) << k.caso;
    }
    // A recording moved within the folder since the measurement.
    guardar(base);
    // The folder still holds two recordings, as many as there are records, so only a comparison by
    // path notices the change.
    fs::create_directories(audio / "d");
    fs::rename(audio / "b" / "c.WAV", audio / "d" / "c.WAV");
    EXPECT_EQ(sb::ya_medido(d, audio.string()), Valor::mapa());
}

// Two processes each add entries 100 times under the lock while a third reads the file in a loop.
TEST(SoundbenchAlmacen, ElCerrojoGuardaLoQueAgregaCadaProceso) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_almacen.cerrojo");
    // The file must exist before the reader starts, because the reader parses it from its first
    // pass and exits 1 on an exception.
    sb::guardar_soundbench(d, Valor::mapa());
    const std::string prog = std::string(VION_BUILD_DIR) + "/tests/soundbench_ciclos";
    // Starts the helper program with fork and exec. The pointers in `v` refer to the strings in
    // `args`, which must not change once they are taken. A failed exec ends the child with 127
    // through `_exit`, so it never goes on running the tests.
    auto lanzar = [&](std::vector<std::string> args) {
        args.insert(args.begin(), prog);
        const pid_t p = ::fork();
        if (p == 0) {
            std::vector<char*> v;
            for (auto& a : args) v.push_back(a.data());
            v.push_back(nullptr);
            ::execv(prog.c_str(), v.data());
            ::_exit(127);
        }
        return p;
    };
    auto esperar = [](pid_t p) {
        int st = 0;
        ::waitpid(p, &st, 0);
        // A process killed by a signal gives -1, so it can't pass for a clean exit.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    const pid_t lector = lanzar({d.string(), "leer"});
    const pid_t a = lanzar({d.string(), "agregar", "A", "100"});
    const pid_t b = lanzar({d.string(), "agregar", "B", "100"});
    EXPECT_EQ(esperar(a), 0);
    EXPECT_EQ(esperar(b), 0);
    // Written only after both writers ended, so the reader keeps parsing through all their saves.
    escribir(d / "fin", "");
    EXPECT_EQ(esperar(lector), 0) << "the reader met a partial file";
    const Valor fichas = sb::leer_soundbench(d);
    // The prefixes keep the keys apart, so 100 + 100 entries must remain; an update lost between a
    // read and its save would leave fewer.
    EXPECT_EQ(fichas.tamano(), 200u);
    EXPECT_TRUE(fichas.contiene("A99") && fichas.contiene("B0"));
}

TEST(SoundbenchAlmacen, ElCerrojoEsReentranteYAlternaHilos) {
    const fs::path d = vion::fixtures::carpeta_temporal("sb_almacen.reentrante");
    {
        sb::BloqueoResultados fuera(d);
        // The same folder spelled another way: the lock must recognise it and let the thread that
        // already holds it in again.
        sb::BloqueoResultados otra_vez(d.string() + "/./");
        sb::guardar_soundbench(d, json_leer(R"({"/1.wav": {}})"));  // does not wait on itself
        // Another open of the lock file (as another process makes) cannot take it meanwhile.
        const int fd = ::open((d / "soundbench.json.lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // flock belongs to the open file description, so a fresh open conflicts even within the
        // same process. LOCK_NB makes it fail at once instead of blocking the test.
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }
    // Two threads running read-add-save cycles lose nothing.
    auto ciclos = [&](const std::string& prefijo) {
        for (int i = 0; i < 30; ++i) {
            // Held from before the read until the end of the turn, after the save. Locking the
            // save alone would let both threads read the same state and the later save drop the
            // other's entry.
            sb::BloqueoResultados b(d);
            Valor f = sb::leer_soundbench(d);
            f.poner(prefijo + std::to_string(i), Valor::mapa());
            sb::guardar_soundbench(d, f);
        }
    };
    std::thread h1(ciclos, "x"), h2(ciclos, "y");
    h1.join();
    h2.join();
    // 30 entries from each thread plus the /1.wav saved in the block above.
    EXPECT_EQ(sb::leer_soundbench(d).tamano(), 61u);
}

}  // namespace
