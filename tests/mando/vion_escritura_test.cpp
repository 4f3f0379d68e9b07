// Writes of the cut that fail as a faulty disk fails them (an input/output error, a quota, a file-size limit, a full
// drive), through an engine whose writes of one named file fail (build/tests/vion_escritura): the build and the send
// end with the cause named, and the earlier cut and records are as they were.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/herramientas.h"
#include "fixtures/fixtures.h"
#include "mando/envio_prueba.h"
#include "proyecto_analizado.h"
#include "vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::base;
using vion::prueba::bytes_de;
using vion::prueba::correr;
using vion::prueba::Corrida;

namespace {

const std::string FALLA = VION_BUILD_DIR "/tests/vion_escritura";

Valor evento(const Corrida& c, const char* tipo) {
    Valor r;
    for (const Valor& e : vion::prueba::eventos_de(c.salida))
        if (e.obtener("tipo") == Valor(tipo)) r = e;
    return r;
}

std::vector<std::string> temporales(const fs::path& d) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(d))
        if (e.path().extension() == ".tmp") r.push_back(e.path().filename().string());
    return r;
}

// The error a failed write of `archivo` ends with: its code, and the English message's cause.
struct Esperado {
    const char* errno_;
    const char* codigo;
    const char* texto;
};
const Esperado CAUSAS[] = {
    {"EIO", "escritura_fallida", "input/output error"},
    {"EFBIG", "escritura_fallida", "the file is larger than the drive or the system allows"},
    {"EDQUOT", "sin_espacio", "is full or over its quota"},
    {"ENOSPC", "sin_espacio", "is full"},
};

}  // namespace

// A build whose timeline.xml cannot be written: the earlier timeline.xml and plan stay byte for byte, no temporary is
// left, the error names the file and the cause, and the status still has the earlier cut, not stale.
TEST(Escritura, ElArmadoQueNoPuedeEscribirElCorteDejaElAnterior) {
    const fs::path raiz = vion::fixtures::carpeta_temporal("vion_escritura.armar");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (raiz / "datos").c_str());
    for (const Esperado& c : CAUSAS) {
        SCOPED_TRACE(c.errno_);
        const fs::path dir = raiz / c.errno_;
        fs::copy(base(), dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        const std::string xml = bytes_de(dir / "timeline.xml"), plan = bytes_de(dir / "edit_plan.json");
        ASSERT_FALSE(xml.empty());
        Corrida r;
        {
            vion::fixtures::Entorno falla("VION_FALLAR_ESCRITURA", (std::string("timeline.xml:") + c.errno_).c_str());
            r = correr({"armar", "--proyecto", dir.string()}, raiz / (std::string(c.errno_) + ".salida"), FALLA);
        }
        ASSERT_TRUE(r.a_tiempo);
        EXPECT_EQ(r.estado, 1) << r.salida;
        const Valor e = evento(r, "error");
        EXPECT_EQ(e["codigo"], Valor(c.codigo)) << r.salida;
        EXPECT_NE(e["mensaje"]["en"].texto_o("").find(c.texto), std::string::npos) << r.salida;
        EXPECT_FALSE(e["mensaje"]["es"].texto_o("").empty());
        if (std::string(c.codigo) == "escritura_fallida") {
            EXPECT_EQ(e["archivo"], Valor("timeline.xml"));
            EXPECT_EQ(e["mensaje"]["en"].texto_o("").rfind("Couldn't write timeline.xml: ", 0), 0u) << r.salida;
        }
        EXPECT_EQ(bytes_de(dir / "timeline.xml"), xml);
        EXPECT_EQ(bytes_de(dir / "edit_plan.json"), plan);
        EXPECT_EQ(temporales(dir), std::vector<std::string>{});
        const Corrida s = correr({"estado", "--proyecto", dir.string()}, raiz / (std::string(c.errno_) + ".estado"));
        const Valor estado = evento(s, "resultado");
        EXPECT_EQ(estado["corte"], Valor(true)) << s.salida;
        EXPECT_EQ(estado["corte_vencido"], Valor(false)) << s.salida;
        EXPECT_EQ(estado["trabajo"]["error"]["codigo"], Valor(c.codigo));
    }
}

// A send whose own files cannot be written (its timeline, the mailbox's copy and request): the error names the file
// and the cause as for the cut, and the file is as it was. The send record is written once the cut is in the
// editor's mailbox: its failure says the cut was sent and its record not saved, with the cause, and the record still
// holds the earlier send.
TEST(Escritura, ElEnvioQueNoPuedeEscribirDiceQueArchivo) {
    vion::prueba::ProyectoEnvio pr = vion::prueba::proyecto_envio("vion_escritura.enviar");
    vion::fixtures::Entorno buzon("VION_CONECTOR_DIR", pr.buzon().c_str());
    vion::fixtures::Entorno casa("HOME", pr.raiz.c_str());
    const std::vector<std::string> enviar = {"enviar", "--proyecto", pr.d.string(), "--espera", "0"};
    // A send that went out, so that each file has an earlier version to keep.
    ASSERT_EQ(correr(enviar, pr.raiz / "primero.salida").estado, 0);
    const fs::path copia = pr.buzon() / "Corvelle · Boda 12-05- tarde.xml";
    struct Archivo {
        fs::path ruta;
        std::string nombrado;  // as the error names it
    };
    const Archivo archivos[] = {{pr.d / "timeline_envio.xml", "timeline_envio.xml"},
                                {copia, copia.string()},
                                {pr.buzon() / "pedido.json", (pr.buzon() / "pedido.json").string()},
                                {pr.d / "envios.json", "envios.json"}};
    for (const Archivo& a : archivos)
        for (const Esperado& c : {CAUSAS[0], CAUSAS[2]}) {
            SCOPED_TRACE(a.nombrado + " " + c.errno_);
            const std::string antes = bytes_de(a.ruta), pedido = bytes_de(pr.buzon() / "pedido.json");
            ASSERT_FALSE(antes.empty());
            Corrida r;
            {
                vion::fixtures::Entorno falla("VION_FALLAR_ESCRITURA",
                                              (a.ruta.filename().string() + ":" + c.errno_).c_str());
                r = correr(enviar, pr.raiz / "salida", FALLA);
            }
            EXPECT_EQ(r.estado, 1) << r.salida;
            const Valor e = evento(r, "error");
            if (a.nombrado == "envios.json") {
                EXPECT_EQ(e["codigo"], Valor("envio_sin_registro")) << r.salida;
                const std::string causa =
                    std::string(c.errno_) == "EIO" ? "input/output error" : "the drive is over its quota";
                EXPECT_EQ(e["mensaje"]["en"].texto_o(""),
                          "The edit was sent to Premiere Pro, but its record couldn't be saved in envios.json: " + causa +
                              ". Corvelle still shows the previous send as the last one.")
                    << r.salida;
                EXPECT_EQ(e["mensaje"]["es"].texto_o("").rfind("El corte se envió a Premiere Pro, pero no se pudo guardar", 0), 0u)
                    << r.salida;
                // The request in the mailbox is this send's.
                EXPECT_NE(bytes_de(pr.buzon() / "pedido.json"), pedido);
            } else {
                EXPECT_EQ(e["codigo"], Valor(c.codigo)) << r.salida;
                EXPECT_NE(e["mensaje"]["en"].texto_o("").find(c.texto), std::string::npos) << r.salida;
                if (std::string(c.codigo) == "escritura_fallida") {
                    EXPECT_EQ(e["archivo"], Valor(a.nombrado));
                }
            }
            EXPECT_EQ(bytes_de(a.ruta), antes);
            EXPECT_EQ(temporales(a.ruta.parent_path()), std::vector<std::string>{});
        }
}

// A build that could not save its plan (after its timeline was written): the send that follows refuses with that
// cause, not with hand changes the cut does not hold, and a build that saves lets it go.
TEST(Escritura, TrasUnArmadoSinGuardarElEnvioDiceLaCausa) {
    const fs::path raiz = vion::fixtures::carpeta_temporal("vion_escritura.plan");
    vion::fixtures::Entorno datos("XDG_DATA_HOME", (raiz / "datos").c_str());
    vion::fixtures::Entorno buzon("VION_CONECTOR_DIR", (raiz / "buzon").c_str());
    for (const Esperado& c : {CAUSAS[0], CAUSAS[2]}) {
        SCOPED_TRACE(c.errno_);
        const fs::path dir = raiz / c.errno_;
        fs::copy(base(), dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        {
            vion::fixtures::Entorno falla("VION_FALLAR_ESCRITURA", (std::string("edit_plan.json:") + c.errno_).c_str());
            const Corrida r = correr({"armar", "--proyecto", dir.string()}, raiz / (std::string(c.errno_) + ".armar"), FALLA);
            ASSERT_EQ(r.estado, 1) << r.salida;
            ASSERT_EQ(evento(r, "error")["codigo"], Valor(c.codigo)) << r.salida;
        }
        const std::vector<std::string> enviar = {"enviar", "--proyecto", dir.string(), "--espera", "0"};
        const Corrida r = correr(enviar, raiz / (std::string(c.errno_) + ".enviar"));
        EXPECT_EQ(r.estado, 1) << r.salida;
        const Valor e = evento(r, "error");
        EXPECT_EQ(e["codigo"], Valor("corte_sin_guardar")) << r.salida;
        EXPECT_EQ(e["mensaje"]["en"].texto_o("").rfind("The last build couldn't be saved", 0), 0u) << r.salida;
        EXPECT_EQ(e["mensaje"]["es"].texto_o("").rfind("El último armado no se pudo guardar", 0), 0u) << r.salida;
        ASSERT_EQ(correr({"armar", "--proyecto", dir.string()}, raiz / (std::string(c.errno_) + ".armar2")).estado, 0);
        EXPECT_EQ(correr(enviar, raiz / (std::string(c.errno_) + ".enviar2")).estado, 0);
    }
}

// The real thing: the engine under a file-size limit (as a FAT32 drive or a share's limit stops a write), with the
// signal such a write raises left as the shell leaves it. The send's timeline does not fit: the engine ends by
// itself with the write named, and the earlier timeline_envio.xml is as it was.
TEST(Escritura, BajoUnLimiteDeTamanoElEnvioLoDice) {
    vion::prueba::ProyectoEnvio pr = vion::prueba::proyecto_envio("vion_escritura.limite");
    vion::fixtures::Entorno buzon("VION_CONECTOR_DIR", pr.buzon().c_str());
    vion::fixtures::Entorno casa("HOME", pr.raiz.c_str());
    const std::vector<std::string> args = {"enviar", "--proyecto", pr.d.string(), "--espera", "0"};
    ASSERT_EQ(correr(args, pr.raiz / "primero.salida").estado, 0);
    const std::string antes = bytes_de(pr.d / "timeline_envio.xml");
    ASSERT_GT(antes.size(), 2000u);
    std::vector<char*> argv{const_cast<char*>(VION_BUILD_DIR "/vion")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string salida = (pr.raiz / "limite.salida").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        const int nulo = ::open("/dev/null", O_RDWR);
        ::dup2(nulo, 0);
        ::dup2(nulo, 2);
        const rlimit tope{2000, 2000};
        ::setrlimit(RLIMIT_FSIZE, &tope);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    const Corrida r{WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st), true, 0, bytes_de(salida)};
    EXPECT_EQ(r.estado, 1) << r.salida;
    const Valor e = evento(r, "error");
    EXPECT_EQ(e["codigo"], Valor("escritura_fallida")) << r.salida;
    EXPECT_EQ(e["archivo"], Valor("timeline_envio.xml"));
    EXPECT_EQ(e["error"], Valor("EFBIG"));
    EXPECT_EQ(bytes_de(pr.d / "timeline_envio.xml"), antes);
    EXPECT_EQ(temporales(pr.d), std::vector<std::string>{});
}

// An analysis whose microphone results cannot be written stops there, as a failed write of its other records does,
// with the cause named: it does not end ok with the recorders left out of the cut and the reports with nothing
// said. The next run measures them.
TEST(Escritura, ElAnalisisQueNoPuedeGuardarLosMicrofonosLoDice) {
    const fs::path raiz = vion::fixtures::carpeta_temporal("vion_escritura.microfonos");
    const fs::path audio = raiz / "audio";
    fs::create_directories(audio);
    fs::copy_file(vion::fixtures::hacer("escritura_grabadora.wav",
                                        {"sox", "-n", "-r", "48000", "-b", "16", "{salida}", "synth", "25", "pinknoise",
                                         "vol", "0.1"}),
                  audio / "ZOOM0001.WAV");
    for (const Esperado& c : {CAUSAS[0], CAUSAS[2]}) {
        SCOPED_TRACE(c.errno_);
        const fs::path dir = raiz / c.errno_;
        fs::copy(base(), dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        const Corrida a = correr({"audio", "--proyecto", dir.string(), "--carpeta", audio.string()},
                                 raiz / (std::string(c.errno_) + ".audio"));
        ASSERT_EQ(a.estado, 0) << a.salida;
        Corrida r;
        {
            vion::fixtures::Entorno falla("VION_FALLAR_ESCRITURA", (std::string("soundbench.json:") + c.errno_).c_str());
            r = correr({"analizar", "--proyecto", dir.string()}, raiz / (std::string(c.errno_) + ".salida"), FALLA);
        }
        ASSERT_TRUE(r.a_tiempo);
        EXPECT_EQ(r.estado, 1) << r.salida;
        const Valor e = evento(r, "error");
        EXPECT_EQ(e["codigo"], Valor(c.codigo)) << r.salida;
        EXPECT_NE(e["mensaje"]["en"].texto_o("").find(c.texto), std::string::npos) << r.salida;
        EXPECT_FALSE(fs::exists(dir / "soundbench.json"));
        EXPECT_EQ(temporales(dir), std::vector<std::string>{});

        const Corrida otra = correr({"analizar", "--proyecto", dir.string()}, raiz / (std::string(c.errno_) + ".otra"));
        EXPECT_EQ(otra.estado, 0) << otra.salida;
        EXPECT_TRUE(fs::exists(dir / "soundbench.json")) << otra.salida;
    }
}
