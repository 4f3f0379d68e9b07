// The media job's background microphone pass through real engine processes, over a project the engine analysed: the
// short rule places a speech its microphone results lack, the search by sound finds another speech in a recorder the
// audio stage could not place; the pass runs at nice 10 (its threads and its ffmpeg children, read from /proc), holds
// the media lock against a second media job, keeps what it found when paused, and loses nothing to a build writing
// the same results at the same moment.
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/roomtone.h"
#include "audio/soundbench.h"
#include "core/herramientas.h"
#include "core/plataforma.h"
#include "mando/proyecto_fondo.h"
#include "mando/vion_motor.h"

namespace fs = std::filesystem;
using vion::herramientas::Valor;
using vion::prueba::Motor;
using vion::pruebas::medida;

namespace {

std::string leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Field 19 of a /proc stat line (the nice value); none when the task is gone.
std::optional<int> nice_de(const fs::path& stat) {
    const std::string t = leer(stat);
    const auto cierre = t.rfind(')');
    if (cierre == std::string::npos) return std::nullopt;
    std::istringstream campos(t.substr(cierre + 2));
    std::string c;
    for (int i = 3; i <= 19 && campos >> c; ++i)
        if (i == 19) return std::stoi(c);
    return std::nullopt;
}

std::vector<int> hijos_de(int pid) {
    std::vector<int> r;
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream s(leer(t.path() / "children"));
        for (int h; s >> h;) r.push_back(h);
    }
    return r;
}

// The pass lowers its threads by 10 from where the engine started, which is where this test runs (ctest may run
// under nice itself), never past 19.
int nice_bajado() {
    errno = 0;
    const int propio = ::getpriority(PRIO_PROCESS, 0);
    return std::min((errno != 0 ? 0 : propio) + 10, 19);
}

// Whether a command line reads `archivo` through an open file of its parent ("file:/proc/PID/fd/N"): the engine
// hands FFmpeg the footage it opened, not its name.
bool lee_por_descriptor(const std::string& cmd, const std::string& archivo) {
    std::error_code ec;
    const fs::path buscado = fs::weakly_canonical(archivo, ec);
    for (std::size_t i = cmd.find("/proc/"); i != std::string::npos; i = cmd.find("/proc/", i + 1)) {
        const std::size_t fin = cmd.find(' ', i);
        const fs::path enlace = cmd.substr(i, fin == std::string::npos ? std::string::npos : fin - i);
        const fs::path destino = fs::read_symlink(enlace, ec);
        if (!ec && (destino == buscado || destino == fs::path(archivo))) return true;
    }
    return false;
}

// What a run of the engine showed of its priority while it ran, sampled from /proc.
struct Vigia {
    Vigia(int pid_, std::string grabadora_) : pid(pid_), grabadora(std::move(grabadora_)) {}
    int pid;
    std::string grabadora;
    bool bajado = false;         // every thread of the process seen lowered by 10
    std::set<int> nices_ffmpeg;  // of the ffmpeg children seen once it was lowered
    bool busca = false;          // an ffmpeg reading the recorder: the search by sound is on

    void mirar() {
        std::error_code ec;
        std::vector<int> nices;
        for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
            if (auto n = nice_de(t.path() / "stat")) nices.push_back(*n);
        if (!nices.empty() && std::all_of(nices.begin(), nices.end(), [b = nice_bajado()](int n) { return n == b; })) bajado = true;
        std::vector<int> pila = hijos_de(pid);
        while (!pila.empty()) {
            const int h = pila.back();
            pila.pop_back();
            for (int n : hijos_de(h)) pila.push_back(n);
            std::string cmd = leer("/proc/" + std::to_string(h) + "/cmdline");
            std::replace(cmd.begin(), cmd.end(), '\0', ' ');
            if (cmd.find("ffmpeg") == std::string::npos) continue;
            const auto n = nice_de("/proc/" + std::to_string(h) + "/stat");
            if (!n || !bajado) continue;
            nices_ffmpeg.insert(*n);
            if (cmd.find(grabadora) != std::string::npos || lee_por_descriptor(cmd, grabadora)) busca = true;
        }
    }
};

// Runs `vion medios` watching it; `durante` runs once while the search by sound is on. Returns the exit code.
int medios_mirando(Motor& m, Vigia& v, const std::function<void()>& durante = {}) {
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::minutes(8);
    bool hecho = false;
    while (!m.esperar("\"tipo\": \"fin\"", 0.01) && std::chrono::steady_clock::now() < hasta) {
        v.mirar();
        if (v.busca && !hecho && durante) {
            hecho = true;
            durante();
        }
    }
    EXPECT_TRUE(!durante || hecho) << "the search by sound was never seen running";
    return m.terminar();
}

std::string logs_de(const fs::path& proyecto, const std::string& comando) {
    std::string r;
    for (const auto& e : fs::directory_iterator(proyecto / "registros")) {
        const std::string n = e.path().filename().string();
        const std::string fin = "-" + comando + ".log";
        if (n.size() < fin.size() || n.substr(n.size() - fin.size()) != fin) continue;
        r += vion::plataforma::leer_texto(e.path());
        fs::remove(e.path());
    }
    return r;
}

Valor estado(const fs::path& proyecto) {
    Motor m({"estado", "--proyecto", proyecto.string()});
    EXPECT_EQ(m.terminar(), 0) << m.leido;
    for (const Valor& e : vion::prueba::eventos_de(m.leido))
        if (e.obtener("tipo") == Valor("resultado")) return e;
    return Valor();
}

}  // namespace

TEST(VionMediosFondo, PasadaDeFondo) {
    const auto p = vion::pruebas::proyecto_fondo("VionMediosFondo.PasadaDeFondo");
    // The recorder the audio stage could not place in the day, and the speech its results lack.
    auto preparar = [&] {
        Valor doc = p.leer("soundbench.json");
        doc["archivos"].poner(p.grabadora, Valor::mapa({{"clase", "voz"},
                                                        {"duracion_s", vion::pruebas::LARGO_GRABADORA_S},
                                                        {"anclaje", Valor::mapa({{"estado", "sin_anclar"}})}}));
        p.escribir("soundbench.json", doc);
        vion::pruebas::olvidar(p, {p.c1, p.c2});
    };
    preparar();
    ASSERT_TRUE(estado(p.proyecto)["roomtone"].verdad());
    const std::string proy = p.proyecto.string();

    // The pass, with a second media job started while it searches.
    Valor segundo;
    {
        Motor m({"medios", "--proyecto", proy});
        Vigia v{m.pid, p.grabadora};
        const int codigo = medios_mirando(m, v, [&] {
            Motor otro({"medios", "--proyecto", proy});
            EXPECT_EQ(otro.terminar(), 0) << otro.leido;
            for (const Valor& e : vion::prueba::eventos_de(otro.leido))
                if (e.obtener("tipo") == Valor("resultado")) segundo = e;
        });
        ASSERT_EQ(codigo, 0) << m.leido;
        EXPECT_TRUE(v.bajado);
        EXPECT_EQ(v.nices_ffmpeg, (std::set<int>{nice_bajado()}));
    }
    // The second job found the media lock held: neither its catalogue nor its pass ran.
    EXPECT_EQ(segundo.obtener("ya_en_curso"), Valor(true)) << vion::herramientas::json_texto(segundo);
    const std::string log = logs_de(p.proyecto, "medios");
    // Both runs' logs: the pass ran once.
    EXPECT_NE(log.find("[audio] 2 plano(s) de voz con su micrófono, buscados de fondo"), std::string::npos) << log;
    EXPECT_EQ(log.find("buscados de fondo"), log.rfind("buscados de fondo")) << log;
    const Valor corto = medida(p, p.mic, p.c1);
    EXPECT_TRUE(corto["ok"].verdad()) << vion::herramientas::json_texto(corto);
    EXPECT_EQ(corto["de_fondo"], Valor(true));
    EXPECT_NEAR(corto["pos_s"].como_real(), 10.0, 0.1);
    const Valor sonido = medida(p, p.grabadora, p.c2);
    EXPECT_TRUE(sonido["ok"].verdad()) << vion::herramientas::json_texto(sonido);
    EXPECT_EQ(sonido["via"], Valor("sonido"));
    EXPECT_EQ(sonido["de_fondo"], Valor(true));
    EXPECT_NEAR(sonido["pos_s"].como_real(), 1502.0, 0.1);
    const Valor grab = p.leer("soundbench.json")["archivos"][p.grabadora];
    EXPECT_TRUE(grab.contiene("audio_corregido") || grab.contiene("copia_fallo")) << vion::herramientas::json_texto(grab);
    const Valor memo = p.leer("roomtone.json");
    EXPECT_EQ(memo["firma"], Valor(vion::roomtone::firma(p.proyecto)));
    EXPECT_FALSE(estado(p.proyecto)["roomtone"].verdad());
    fs::last_write_time(p.proyecto / "speech_overrides.json",
                        fs::last_write_time(p.proyecto / "speech_overrides.json") + std::chrono::seconds(3));
    EXPECT_TRUE(estado(p.proyecto)["roomtone"].verdad());

    // Paused during the search: the short rule's find is merged, the old signature kept, the job ends with 130.
    preparar();
    {
        Motor m({"medios", "--proyecto", proy});
        Vigia v{m.pid, p.grabadora};
        EXPECT_EQ(medios_mirando(m, v, [&] { m.escribir("pausar\n"); }), 130) << m.leido;
        EXPECT_NE(m.leido.find("\"estado\": \"pausado\""), std::string::npos) << m.leido;
    }
    EXPECT_TRUE(medida(p, p.mic, p.c1)["ok"].verdad());
    EXPECT_TRUE(medida(p, p.grabadora, p.c2).es_nulo());
    EXPECT_EQ(p.leer("roomtone.json")["firma"], memo["firma"]);
    EXPECT_TRUE(estado(p.proyecto)["roomtone"].verdad());

    // A build measuring the first speech while the pass searches for the second: both stay. The pass remembers the
    // first as tried, so that only the build measures it.
    preparar();
    {
        const Valor fa = p.leer("footage_analysis.json");
        const Valor ficha = p.leer("soundbench.json")["archivos"][p.mic];
        const auto epoch = vion::roomtone::_epoch(ficha);
        ASSERT_TRUE(epoch);
        std::optional<double> t0;
        const auto tabla = vion::soundbench::_clips_de(ficha, fa);
        for (const auto& c : *tabla)
            if (c.clip == p.c1) t0 = c.t0;
        ASSERT_TRUE(t0);
        Valor m = p.leer("roomtone.json");
        m["intentos"].poner("corto|" + p.mic + "|" + p.c1,
                            Valor::lista({vion::soundbench::REGLA_CORTO, vion::herramientas::redondear(*t0 - *epoch, 2)}));
        vion::herramientas::escribir_json(p.proyecto / "roomtone.json", m);
    }
    logs_de(p.proyecto, "armar");
    {
        Motor m({"medios", "--proyecto", proy});
        Vigia v{m.pid, p.grabadora};
        ASSERT_EQ(medios_mirando(m, v, [&] {
                      Motor armar({"armar", "--proyecto", proy});
                      EXPECT_EQ(armar.terminar(), 0) << armar.leido;
                  }),
                  0)
            << m.leido;
    }
    EXPECT_NE(logs_de(p.proyecto, "armar").find("1 plano(s) de voz medidos contra su micrófono al armar"),
              std::string::npos);
    const Valor del_armado = medida(p, p.mic, p.c1);
    EXPECT_TRUE(del_armado["ok"].verdad()) << vion::herramientas::json_texto(del_armado);
    EXPECT_FALSE(del_armado.contiene("de_fondo"));
    const Valor de_fondo = medida(p, p.grabadora, p.c2);
    EXPECT_TRUE(de_fondo["ok"].verdad()) << vion::herramientas::json_texto(de_fondo);
    EXPECT_EQ(de_fondo["via"], Valor("sonido"));
}
