// Links planted in a project folder someone else made: on copies of a small analysed project, each file or folder
// the engine writes replaced by a link to a place outside (an existing file or folder of the user's, or a name that
// does not exist), and the command that writes it run, on the project by its own path and through a link to it
// (the analysis and the plan step build their paths with the links resolved). Every one ends as that file's damage
// ("proyecto_danado" naming it), the outside file keeps its bytes, nothing appears in the outside folder and a
// dangling link's target is never created. First the journal linked to a shell's start-up file with a clip whose
// name runs a command.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "review/cuadros.h"
#include "proyecto_analizado.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::bytes_de;
using vion::prueba::correr;
using vion::prueba::Corrida;

namespace {

// The error event of a run ({} when none).
Valor error_de(const Corrida& c) {
    for (const Valor& e : vion::prueba::eventos_de(c.salida))
        if (e.obtener("tipo") == Valor("error")) return e;
    return Valor::mapa();
}

// The end of what a run said, for a failure's message.
std::string palabras(const Corrida& c) { return c.salida.substr(c.salida.size() > 600 ? c.salida.size() - 600 : 0); }

// A copy of the analysed project under `raiz`.
fs::path copia(const fs::path& raiz, const std::string& nombre) {
    const fs::path dir = raiz / nombre;
    fs::create_directories(raiz);
    fs::copy(vion::prueba::base(), dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // The copy stamps every file anew in no set order: the plan is made the newest, so that the cut counts as up to
    // date with the user's records beside it (a send is then refused only for what each case plants).
    fs::last_write_time(dir / "edit_plan.json", fs::file_time_type::clock::now());
    return dir;
}

std::vector<std::string> con_proyecto(std::vector<std::string> orden, const fs::path& dir) {
    orden.insert(orden.begin() + 1, {"--proyecto", dir.string()});
    return orden;
}

std::string clip_a() { return (vion::prueba::base().parent_path() / "medios" / "CamA" / "A001.mp4").string(); }

// One writer: the project path it writes (a file, or a folder when `carpeta`), what is cleared before so that the
// command writes it anew, and the command; whether it appends to the file in place (a hard link to an outside file
// is then refused too), and the files put in the project first for the command to have something to move.
struct Escritor {
    std::string ruta;
    bool carpeta;
    std::vector<std::string> quitar;
    std::vector<std::string> orden;
    bool anexo = false;
    std::vector<std::string> poner = {};
};

const std::vector<Escritor>& escritores() {
    static const std::vector<Escritor> t = {
        {"likejournal.jsonl", false, {}, {"ajustes", "--mov", "0.3"}, true},
        {"likejournal.jsonl", false, {}, {"rescatar", "--video", clip_a(), "--inicio", "0.5", "--fin", "2.5"}, true},
        {"rescates.json.lock", false, {}, {"rescatar", "--video", clip_a(), "--inicio", "0.5", "--fin", "2.5"}},
        {"proyecto.json.lock", false, {}, {"armar", "--rapido"}},
        {"mesa.lock", false, {"mesa.json"}, {"mesa"}},
        {"medios.lock", false, {}, {"medios"}},
        {"proxies", true, {}, {"medios"}},
        {"ondas", true, {}, {"medios"}},
        // The pack a waveform is appended to, with the catalogue gone so that the waveform is made again.
        {"ondas/ondas-1.u8", false, {"medios.json", "ondas"}, {"medios"}, true},
        {"registros", true, {}, {"estado"}},
        {"miniaturas", true, {}, {"miniaturas"}},
        {"miniaturas/hoja-1.mjpeg", false, {"miniaturas"}, {"miniaturas"}, true},
        {"miniaturas/hoja.lock", false, {"miniaturas"}, {"miniaturas"}},
        // The locks of the user's speech answers and marks.
        {"speech_overrides.json.lock", false, {}, {"decidir-discursos", "--decisiones", "{\"" + clip_a() + "\": true}"}},
        {"speechpins.json.lock", false, {}, {"decidir-discursos", "--marcar", clip_a()}},
        // The lock of the record of what was sent to the editor.
        {"envios.json.lock", false, {}, {"enviar", "--espera", "0"}},
        // The analysis: the viewer copies made again, the single read's paused state cleared at its end.
        {"proxies", true, {"proxies", "medios.json"}, {"analizar"}},
        {"pasada_parcial", true, {"footage_analysis.json"}, {"analizar"}},
        // The plan step's speech candidates (searched again): a thumbnail and a stretch of sound per speech file,
        // the partials of earlier runs swept first.
        {"speech_thumbs", true, {"speech_candidates.json"}, {"discursos"}},
        {"speech_audio", true, {"speech_candidates.json"}, {"discursos"}},
        // The audio results moved aside into `respaldo` when the recorder is taken away.
        {"respaldo", true, {}, {"audio", "--quitar"}, false, {"soundbench.json"}},
    };
    return t;
}

}  // namespace

// A journal linked to a start-up file and a clip named to run a command: no line reaches the file, so the next
// shell that reads it creates nothing. (A scratch start-up file, never the user's own.)
TEST(VionEnlaces, ElDiarioEnlazadoAUnArranqueDeShellNoRecibeLaLineaDelClip) {
    const fs::path raiz = vion::fixtures::carpeta_temporal("vion_enlaces.diario");
    const fs::path dir = copia(raiz, "proyecto");
    const fs::path bashrc = raiz / "casa" / ".bashrc";
    fs::create_directories(bashrc.parent_path());
    const std::string antes = "# start-up file\nexport QUIEN=yo\n";
    std::ofstream(bashrc) << antes;
    fs::remove(dir / "likejournal.jsonl");
    fs::create_symlink(bashrc, dir / "likejournal.jsonl");

    const std::string clip = (fs::path(clip_a()).parent_path() / "$(touch${IFS}X).mp4").string();
    // A clip of the project's, waiting in its analysis queue: a pin names only the project's videos.
    vion::herramientas::escribir_json(dir / "provisorios.json", Valor::mapa({{clip, Valor::mapa()}}));
    const Corrida c = correr(con_proyecto({"rescatar", "--video", clip, "--inicio", "0.5", "--fin", "2.5"}, dir),
                            raiz / "rescatar.salida");
    const Valor e = error_de(c);
    EXPECT_EQ(e.obtener("codigo"), Valor("proyecto_danado")) << palabras(c);
    EXPECT_EQ(e.obtener("archivo"), Valor("likejournal.jsonl")) << palabras(c);
    EXPECT_EQ(bytes_de(bashrc), antes);

    // The shell that reads it next: nothing to run.
    const fs::path celda = raiz / "celda";
    fs::create_directories(celda);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(celda.c_str()) != 0) ::_exit(126);
        ::execl("/bin/sh", "sh", bashrc.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    EXPECT_FALSE(fs::exists(celda / "X"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "likejournal.jsonl"))) << "the link is the user's to look at";
}

// A FIFO in a lock's place is answered at once (a quarter of a second here, over two seconds when the cases run
// beside other suites on a loaded machine), where a blocking open waits for good: the bound only tells the two apart.
constexpr double PRONTO_S = 15.0;

// Each writer with its file or folder a link, to an outside file or folder and dangling; a file appended to in
// place also as a hard link to the outside file; a lock also as a FIFO (which would hold a blocking open for good).
TEST(VionEnlaces, CadaEscritorRehusaElEnlaceYNadaDeAfueraCambia) {
    const fs::path raiz = vion::fixtures::carpeta_temporal("vion_enlaces.escritores");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (raiz / "datos").c_str());
    vion::fixtures::Entorno buzon("VION_CONECTOR_DIR", (raiz / "buzon").c_str());
    enum class Enlace { afuera, colgante, duro, fifo };
    struct Caso {
        const Escritor* w;
        Enlace como;
        bool enlazado;  // the command given a link to the project
    };
    std::vector<Caso> casos;
    for (const Escritor& w : escritores())
        for (const bool enlazado : {false, true}) {
            for (const Enlace como : {Enlace::afuera, Enlace::colgante}) casos.push_back({&w, como, enlazado});
            if (w.anexo) casos.push_back({&w, Enlace::duro, enlazado});
            if (w.ruta.ends_with(".lock")) casos.push_back({&w, Enlace::fifo, enlazado});
        }

    std::vector<std::string> fallos(casos.size());
    vion::prueba::en_paralelo(casos.size(), [&](std::size_t i) {
        const Caso& k = casos[i];
        const Escritor& w = *k.w;
        const char* como = k.como == Enlace::afuera     ? " a lo de afuera"
                           : k.como == Enlace::colgante ? " colgante"
                           : k.como == Enlace::duro     ? " enlace duro"
                                                        : " FIFO";
        try {
            const fs::path caso = raiz / std::to_string(i);
            const fs::path dir = copia(caso, k.enlazado ? "real" : "proyecto");
            const fs::path dado = k.enlazado ? caso / "proyecto" : dir;
            if (k.enlazado) fs::create_symlink(dir, dado);
            // The user's place outside the project: a folder with one file in it.
            const fs::path afuera = caso / "afuera", suyo = afuera / "suyo";
            fs::create_directories(afuera);
            const std::string antes = "del usuario\n";
            std::ofstream(suyo) << antes;
            for (const auto& q : w.quitar) fs::remove_all(dir / q);
            for (const auto& p : w.poner) std::ofstream(dir / p) << "{}\n";
            fs::create_directories((dir / w.ruta).parent_path());
            fs::remove_all(dir / w.ruta);
            if (k.como == Enlace::duro)
                fs::create_hard_link(suyo, dir / w.ruta);
            else if (k.como == Enlace::fifo)
                ::mkfifo((dir / w.ruta).c_str(), 0644);
            else
                fs::create_symlink(k.como == Enlace::colgante ? afuera / "nuevo" : w.carpeta ? afuera : suyo, dir / w.ruta);

            const Corrida c = correr(con_proyecto(w.orden, dado), caso / "salida");
            const Valor e = error_de(c);
            std::string mal;
            if (!c.a_tiempo || c.estado < 0) {
                mal = "sin terminar";
            } else if (k.como == Enlace::fifo && c.segundos > PRONTO_S) {
                mal = "respondió tras " + std::to_string(c.segundos) + " s";
            } else if (e.obtener("codigo") != Valor("proyecto_danado") || e.obtener("archivo") != Valor(w.ruta)) {
                mal = "respondió " + vion::herramientas::json_texto(e) + " · " + palabras(c);
            } else if (bytes_de(suyo) != antes) {
                mal = "el archivo de afuera cambió";
            } else {
                std::vector<std::string> hay;
                for (const auto& x : fs::directory_iterator(afuera)) hay.push_back(x.path().filename().string());
                if (hay != std::vector<std::string>{"suyo"}) mal = "apareció algo afuera (" + std::to_string(hay.size()) + ")";
            }
            if (!mal.empty()) {
                std::string orden;
                for (const auto& p : w.orden) orden += p + " ";
                fallos[i] = w.ruta + como + (k.enlazado ? " · proyecto enlazado" : "") + " · " + orden + ": " + mal;
            } else {
                fs::remove_all(caso);
            }
        } catch (const std::exception& ex) {
            fallos[i] = w.ruta + ": la prueba falló al preparar el caso (" + ex.what() + ")";
        }
    });
    for (const auto& f : fallos)
        if (!f.empty()) ADD_FAILURE() << f;
    // A send refused for its record's lock was refused before the cut reached the editor's mailbox.
    std::error_code ec;
    EXPECT_TRUE(!fs::exists(raiz / "buzon", ec) || fs::is_empty(raiz / "buzon", ec));
}

// The background people stage, which completes curves measured without people, empties the single read's folder
// at its end on its own thread: with that folder a link, the analysis answers the link (it ended `ok`, the refusal
// only logged), and the outside folder keeps its file.
TEST(VionEnlaces, LaEtapaDePersonasDeFondoRespondeElEnlace) {
    const fs::path raiz = vion::fixtures::carpeta_temporal("vion_enlaces.personas");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (raiz / "datos").c_str());
    const fs::path dir = raiz / "proyecto", afuera = raiz / "afuera";
    fs::create_directories(afuera);
    std::ofstream(afuera / "suyo") << "del usuario\n";
    const std::string camara = "CamA=" + fs::path(clip_a()).parent_path().string();
    ASSERT_EQ(correr({"crear", "--proyecto", dir.string(), "--nombre", "P", "--idioma", "en", "--camara", camara},
                     raiz / "crear.salida")
                  .estado,
              0);
    {
        vion::fixtures::Entorno sin_personas("VION_PERSONAS_ANALISIS", "0");
        const Corrida c = correr(con_proyecto({"analizar"}, dir), raiz / "primera.salida");
        ASSERT_EQ(c.estado, 0) << palabras(c);
    }
    fs::create_directory_symlink(afuera, dir / "pasada_parcial");
    const Corrida c = correr(con_proyecto({"analizar"}, dir), raiz / "segunda.salida");
    const Valor e = error_de(c);
    EXPECT_EQ(e.obtener("codigo"), Valor("proyecto_danado")) << palabras(c);
    EXPECT_EQ(e.obtener("archivo"), Valor("pasada_parcial")) << palabras(c);
    EXPECT_EQ(bytes_de(afuera / "suyo"), "del usuario\n");
}

namespace {

// One run as `correr` makes it, with `plantar(pid)` called once the engine's process id is known and before the
// engine starts: the names a writer would derive from it can be planted ahead, as a local user who reads the
// next process ids would.
Corrida correr_plantando(const std::vector<std::string>& args, const fs::path& salida,
                         const std::function<void(pid_t)>& plantar) {
    std::vector<char*> argv{const_cast<char*>(VION_BUILD_DIR "/vion")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string ruta_salida = salida.string();
    int senal[2];
    if (::pipe2(senal, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    const pid_t pid = ::fork();
    if (pid == 0) {
        char c;
        ::close(senal[1]);
        if (::read(senal[0], &c, 1) != 1) ::_exit(126);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(ruta_salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(senal[0]);
    try {
        plantar(pid);
    } catch (...) {
        ::close(senal[1]);
        ::waitpid(pid, nullptr, 0);
        throw;
    }
    const bool ok = ::write(senal[1], "x", 1) == 1;
    ::close(senal[1]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    Corrida c;
    c.estado = ok && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    c.salida = bytes_de(salida);
    return c;
}

}  // namespace

// Hard links to a file outside the project planted at every name a writer could derive from the engine's process
// id or from the file it makes (its records' NAME.<pid>-<n>.tmp, the strips' .t<k>-<pid>.mjpeg, the .parcial copies
// of the viewer and of the voice, the compacted packs of waveforms and thumbnails; <n> a counter or a thread id):
// every temporary is made new under a name no one can plant ahead, so the command ends as it would, and the outside
// file keeps its bytes. One case at a time: the thread ids of a run then stay close to its process id.
TEST(VionEnlaces, LosTemporalesNoSeEscribenPorUnNombrePlantado) {
    const fs::path raiz = vion::fixtures::carpeta_temporal("vion_enlaces.temporales");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (raiz / "datos").c_str());
    std::vector<std::string> copias;
    for (const auto& e : fs::directory_iterator(vion::prueba::base() / "proxies"))
        if (e.path().extension() == ".mp4") copias.push_back(e.path().stem().string());
    ASSERT_FALSE(copias.empty());
    const std::string clip = clip_a();
    // A clip's copy as the voice copies name it: <stem>-<short hash of its path>.
    auto copia_de = [](const std::string& video) {
        return fs::path(video).stem().string() + "-" + vion::herramientas::hash_corto(fs::path(video).lexically_normal().string());
    };
    // A pack grown by `extra` bytes no entry refers to, so that the command compacts it into a new one.
    auto crecer = [](const fs::path& pack, std::uintmax_t extra) { fs::resize_file(pack, fs::file_size(pack) + extra); };
    struct Caso {
        const char* que;
        std::vector<std::string> orden;
        std::vector<std::string> quitar;
        // The names planted, relative to the project; "{pid}" and "{n}", where present, are filled in. A name with
        // neither is planted again all through the run (the sweep of partials at its start takes it away).
        std::function<std::vector<std::string>(const fs::path& dir)> nombres;
        // What shows that the writer ran (relative to the project), when its run is not plain.
        std::string hecho = {};
    };
    const std::vector<Caso> casos = {
        {"registros del armado", {"armar", "--rapido"}, {}, [](const fs::path&) {
             std::vector<std::string> v;
             for (const char* n : {"proyecto.json", "mesa.json", "edit_plan.json", "timeline.xml", "run_number.json"})
                 for (const char* oculto : {"", "."}) v.push_back(std::string(oculto) + n + ".{pid}-{n}.tmp");
             return v;
         }},
        {"tiras de cuadros", {"cuadros", "--video", clip}, {"miniaturas/cuadros"}, [clip](const fs::path& dir) {
             const fs::path c = fs::relative(vion::cuadros::carpeta(dir, clip, 24.0, 0), dir);
             fs::create_directories(dir / c);
             return std::vector<std::string>{(c / ".t{n}-{pid}.mjpeg").string()};
         }},
        {"copias del visor", {"medios"}, {"medios.json", "proxies"}, [copias](const fs::path& dir) {
             fs::create_directories(dir / "proxies");
             std::vector<std::string> v;
             for (const auto& s : copias) v.push_back("proxies/" + s + ".{pid}-{n}.parcial.mp4");
             return v;
         }},
        {"copia de voz", {"vista-previa", "--archivo", clip}, {"voicestand"}, [=](const fs::path& dir) {
             fs::create_directories(dir / "voicestand");
             return std::vector<std::string>{"voicestand/" + copia_de(clip) + ".{pid}-{n}.parcial.mp4"};
         }},
        {"ondas compactadas", {"medios"}, {}, [=](const fs::path& dir) {
             crecer(dir / "ondas" / "ondas-1.u8", 3 << 20);
             return std::vector<std::string>{"ondas/ondas-2.parcial.u8"};
         },
         "ondas/ondas-2.u8"},
        {"hoja compactada", {"miniaturas"}, {}, [=](const fs::path& dir) {
             // The thumbnails made first, into their first pack.
             if (correr(con_proyecto({"miniaturas"}, dir), dir.parent_path() / "primera").estado != 0)
                 throw std::runtime_error("vion miniaturas");
             crecer(dir / "miniaturas" / "hoja-1.mjpeg", 8 << 20);
             return std::vector<std::string>{"miniaturas/hoja-2.{pid}.parcial.mjpeg"};
         },
         "miniaturas/hoja-2.mjpeg"},
    };
    for (std::size_t i = 0; i < casos.size(); ++i) {
        const Caso& k = casos[i];
        const fs::path caso = raiz / std::to_string(i);
        const fs::path dir = copia(caso, "proyecto");
        for (const auto& q : k.quitar) fs::remove_all(dir / q);
        const fs::path suyo = caso / "afuera" / "suyo";
        fs::create_directories(suyo.parent_path());
        const std::string antes = "del usuario\n";
        std::ofstream(suyo) << antes;
        const auto nombres = k.nombres(dir);
        std::vector<fs::path> fijos;
        for (const auto& n : nombres)
            if (n.find('{') == std::string::npos) fijos.push_back(dir / n);
        std::atomic<bool> corriendo{true};
        std::thread otra_vez([&] {
            while (corriendo) {
                for (const auto& f : fijos) {
                    std::error_code ec;
                    fs::create_hard_link(suyo, f, ec);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::size_t plantados = fijos.size();
        const Corrida c = correr_plantando(con_proyecto(k.orden, dir), caso / "salida", [&](pid_t pid) {
            // A counter from 0, or a thread id a little above the process's own.
            std::vector<long> numeros;
            for (long n = 0; n < 16; ++n) numeros.push_back(n);
            for (long n = pid; n < pid + 256; ++n) numeros.push_back(n);
            std::set<std::string> hechos;
            for (const auto& patron : nombres) {
                if (patron.find('{') == std::string::npos) continue;
                for (const long n : numeros) {
                    std::string nombre = patron;
                    if (const auto p = nombre.find("{pid}"); p != std::string::npos) nombre.replace(p, 5, std::to_string(pid));
                    if (const auto p = nombre.find("{n}"); p != std::string::npos) nombre.replace(p, 3, std::to_string(n));
                    if (!hechos.insert(nombre).second) continue;
                    fs::create_hard_link(suyo, dir / nombre);
                    ++plantados;
                }
            }
        });
        corriendo = false;
        otra_vez.join();
        Valor fin;
        for (const Valor& e : vion::prueba::eventos_de(c.salida))
            if (e.obtener("tipo") == Valor("fin")) fin = e;
        EXPECT_GT(plantados, 0u) << k.que;
        EXPECT_EQ(fin.obtener("estado"), Valor("ok")) << k.que << ": " << palabras(c);
        EXPECT_TRUE(bytes_de(suyo) == antes) << k.que << ": el archivo de afuera cambió";
        if (!k.hecho.empty()) {
            EXPECT_TRUE(fs::exists(dir / k.hecho)) << k.que << ": el escritor no corrió";
        }
        if (!HasFailure()) fs::remove_all(caso);
    }
}
