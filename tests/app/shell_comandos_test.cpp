// The command table's routing and decoding, the exit with running jobs, and the listener's token.
#include "apoyo.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace corvelle::prueba {
namespace {

using shell::Respuesta;
using shell::Valor;

// One call through the table, waiting for its answer (nothing when the name is not handled).
std::optional<Respuesta> llamar(shell::Comandos& c, const std::string& nombre, const std::string& args) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Respuesta> r;
    bool manejado = c.despachar(nombre, vion::herramientas::json_leer(args), [&](Respuesta x) {
        std::lock_guard l(m);
        r = std::move(x);
        cv.notify_all();
    });
    if (!manejado) return std::nullopt;
    std::unique_lock l(m);
    cv.wait_for(l, std::chrono::seconds(60), [&] { return r.has_value(); });
    return r;
}

std::string rechazo(const std::optional<Respuesta>& r) {
    if (!r) return "<no manejado>";
    return r->ok() ? "<ok>" : std::get<std::string>(r->valor);
}

TEST(ShellComandos, RoutingAndDecoding) {
    const fs::path base = base_falsa("ShellComandos.decodificar");
    shell::Aplicacion app;
    PuertaPrueba puerta;
    preparar(app, puerta, base);
    int inicios = 0;
    app.al_iniciar_motor = [&](const std::vector<std::string>&, bool) { ++inicios; };
    shell::Comandos c(app);

    struct Caso {
        const char* nombre;
        const char* args;
        const char* rechazo;  // "<ok>" for an answer, "<no manejado>" for a name not in the table
    };
    const std::vector<Caso> casos = {
        {"Motor_control", R"({"id": "t1", "orden": "pausar"})", "<no manejado>"},
        {"motor_controlx", R"({"id": "t1", "orden": "pausar"})", "<no manejado>"},
        {"motor", "{}", "<no manejado>"},
        {"motor_control", R"({"id": "t1"})", "argumento inválido en motor_control: orden: falta"},
        {"motor_control", R"({"id": 3, "orden": "x"})", "argumento inválido en motor_control: id: se esperaba un texto"},
        {"motor_control", R"({"id": "t1", "orden": "Pausar"})", "orden desconocida: Pausar"},
        {"motor_iniciar", R"({"id": "t1", "args": ["entorno"], "potencia": 3})",
         "argumento inválido en motor_iniciar: potencia: se esperaba un texto o null"},
        {"motor_iniciar", R"({"id": "t1", "args": ["entorno", 1]})",
         "argumento inválido en motor_iniciar: args: se esperaba una lista de textos"},
        {"duraciones", R"({"rutas": [], "token": -1})",
         "argumento inválido en duraciones: token: se esperaba un entero sin signo"},
        {"duraciones", R"({"rutas": [], "token": 1.5})",
         "argumento inválido en duraciones: token: se esperaba un entero sin signo"},
        {"cancelar_medios", R"({"token": 7})", "<ok>"},
        {"videos_base", "{}", "<ok>"},
        {"existen", R"({"rutas": ["/", "/no/existe"]})", "<ok>"},
        {"crear_carpeta", R"({"ruta": "relativa/x"})", "la ruta debe ser absoluta: relativa/x"},
        {"crear_carpeta", "{}", "argumento inválido en crear_carpeta: ruta: falta"},
        {"conector_abrir", "{}", "Premiere Pro no funciona en Linux: el conector no se instala aquí."},
        {"base_instalar", "{}", "esta versión no tiene dirección de descarga"},
    };
    for (const auto& k : casos) EXPECT_EQ(rechazo(llamar(c, k.nombre, k.args)), k.rechazo) << k.nombre << " " << k.args;
    EXPECT_EQ(inicios, 0);

    auto r = llamar(c, "existen", R"({"rutas": ["/", "/no/existe"]})");
    EXPECT_EQ(shell::texto_para_pagina(std::get<Valor>(r->valor)), "[true,false]");
    EXPECT_EQ(shell::texto_para_pagina(std::get<Valor>(llamar(c, "base_estado", "{}")->valor)), "true");
    // A folder typed where projects go is made with the folders above it; a file in the way is said.
    const fs::path nueva = base / "Corvelle Projects" / "dentro";
    ASSERT_EQ(rechazo(llamar(c, "crear_carpeta", R"({"ruta": ")" + nueva.string() + R"("})")), "<ok>");
    EXPECT_TRUE(fs::is_directory(nueva));
    { std::ofstream(base / "archivo") << "x"; }
    EXPECT_NE(rechazo(llamar(c, "crear_carpeta", R"({"ruta": ")" + (base / "archivo").string() + R"("})")).find("no se pudo crear"),
              std::string::npos);
    // One folder reached through a link is its real path; what cannot be resolved is null.
    fs::create_directory_symlink(base / "Corvelle Projects", base / "enlace");
    r = llamar(c, "rutas_reales", R"({"rutas": [")" + (base / "enlace" / "dentro").string() + R"(", "/no/existe", "rel"]})");
    EXPECT_EQ(shell::texto_para_pagina(std::get<Valor>(r->valor)),
              "[\"" + fs::canonical(nueva).string() + "\",null,null]");
    // Keys no argument uses are ignored; null and absent potencia both mean none.
    r = llamar(c, "motor_consultar", R"({"args": ["entorno"], "potencia": "liviana"})");
    ASSERT_TRUE(r && r->ok());
    EXPECT_EQ(inicios, 1);
    EXPECT_EQ(rechazo(llamar(c, "motor_iniciar", R"({"id": "n", "args": ["entorno"], "potencia": null})")), "<ok>");
    EXPECT_EQ(puerta.hasta_fin("motor:n").size(), 2u);
    esperar_vacia(app);
}

TEST(ShellComandos, CloseMinimisesWhileJobsRun) {
    const fs::path base = base_falsa("ShellComandos.cierre");
    shell::Aplicacion app;
    PuertaPrueba puerta;
    preparar(app, puerta, base);
    EXPECT_TRUE(shell::cierre_ventana(app));
    ASSERT_FALSE(shell::motor_iniciar(app, "t1", {"pausable", "0"}, std::nullopt));
    EXPECT_FALSE(shell::cierre_ventana(app));
    EXPECT_FALSE(shell::cierre_ventana(app));
    EXPECT_EQ(puerta.minimizada(), 2);
    ASSERT_FALSE(shell::motor_control(app, "t1", "cancelar"));
    shell::pedir_salida(app, 0);  // the job does not take "cancelar": the exit's "pausar" ends it
    EXPECT_EQ(puerta.esperar_terminar(std::chrono::seconds(60)), 0);
}

// `salir` with two real engine jobs: both are told to pause, both end with their own "pausado", and the loop
// ends with 0 a poll after the table empties.
TEST(ShellComandos, ExitPausesRealJobs) {
    const fs::path base = base_falsa("ShellComandos.salir", true);
    shell::Aplicacion app;
    PuertaPrueba puerta;
    preparar(app, puerta, base);
    shell::Comandos c(app);
    for (const char* id : {"a", "b"}) {
        ASSERT_FALSE(shell::motor_iniciar(app, id, {"_espera", "--pasos", "600"}, std::nullopt));
        ASSERT_FALSE(puerta.de(std::string("motor:") + id, 2).empty());
    }
    ASSERT_EQ(rechazo(llamar(c, "salir", "{}")), "<ok>");
    ASSERT_EQ(puerta.esperar_terminar(std::chrono::seconds(60)), 0);
    EXPECT_TRUE(app.trabajos.vacia());
    for (const char* id : {"a", "b"}) {
        auto ev = puerta.de(std::string("motor:") + id, 0);
        ASSERT_FALSE(ev.empty());
        EXPECT_NE(ev.back().find("\"estado\":\"pausado\""), std::string::npos) << ev.back();
    }
}

TEST(ShellComandos, PauseOfARealJob) {
    const fs::path base = base_falsa("ShellComandos.pausa", true);
    shell::Aplicacion app;
    PuertaPrueba puerta;
    preparar(app, puerta, base);
    ASSERT_FALSE(shell::motor_iniciar(app, "t1", {"_espera", "--pasos", "50"}, std::nullopt));
    ASSERT_GE(puerta.de("motor:t1", 3).size(), 3u);
    ASSERT_FALSE(shell::motor_control(app, "t1", "pausar"));
    auto ev = puerta.hasta_fin("motor:t1");
    esperar_vacia(app);
    ASSERT_FALSE(ev.empty());
    EXPECT_NE(ev.back().find("\"estado\":\"pausado\""), std::string::npos) << ev.back();
}

// A job that ignores the pause: the wait gives up at its limit, closes the job's input and leaves it running.
TEST(ShellComandos, ExitLeavesAStubbornJobRunning) {
    const fs::path base = base_falsa("ShellComandos.terco");
    const fs::path marca = base / "terco.pid";
    // The job's reader outlives the exit (the engine runs on): the application lives on, as in the program.
    // Held by pointers of static life: the leak check counts what they point at as still in use.
    static auto* const vive_app = new shell::Aplicacion;
    static auto* const vive_puerta = new PuertaPrueba;
    auto& app = *vive_app;
    auto& puerta = *vive_puerta;
    preparar(app, puerta, base);
    app.plazos.limite = std::chrono::milliseconds(1000);
    const auto hilos = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
        return n;
    };
    const std::size_t hilos_antes = hilos();
    ASSERT_FALSE(shell::motor_iniciar(app, "t1", {"terco", marca.string()}, std::nullopt));
    ASSERT_EQ(puerta.de("motor:t1", 1).size(), 1u);
    const auto antes = std::chrono::steady_clock::now();
    shell::pedir_salida(app, 0);
    ASSERT_EQ(puerta.esperar_terminar(std::chrono::seconds(60)), 0);
    EXPECT_GE(puerta.fin() - antes, std::chrono::milliseconds(1000));
    EXPECT_TRUE(app.trabajos.vacia());
    // The engine saw its input close and still runs.
    long pid = 0;
    for (int k = 0; k < 1000 && pid == 0; ++k) {
        std::ifstream f(marca);
        if (!(f >> pid)) pid = 0;
        if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), 0) << std::strerror(errno) << " pid " << pid;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // The killed engine wakes its reader: the test ends once the reader has, not while the process's exit tears
    // down what the reader's last steps use (a crash after the test passed, now and then).
    EXPECT_EQ(puerta.hasta_fin("motor:t1").size(), 2u);
    for (int k = 0; k < 6000 && hilos() > hilos_antes; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(ShellComandos, TokenAndSipHash) {
    // The reference vectors: key 00..0f, messages 00..(n-1).
    std::uint8_t clave[16];
    for (int i = 0; i < 16; ++i) clave[i] = static_cast<std::uint8_t>(i);
    std::string m;
    for (int i = 0; i < 15; ++i) m.push_back(static_cast<char>(i));
    EXPECT_EQ(shell::siphash(2, 4, clave, ""), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ(shell::siphash(2, 4, clave, m.substr(0, 8)), 0x93f5f5799a932462ULL);
    EXPECT_EQ(shell::siphash(2, 4, clave, m), 0xa129ca6149be45e5ULL);

    // 32 lower-case hex digits; a value below 16^15 keeps its leading zero.
    bool cero_visto = false;
    for (int k = 0; k < 4096 && !cero_visto; ++k) {
        clave[0] = static_cast<std::uint8_t>(k);
        clave[1] = static_cast<std::uint8_t>(k >> 8);
        const std::string t = shell::hacer_token(5173, 4242, clave);
        ASSERT_EQ(t.size(), 32u);
        ASSERT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
        char esperado[33];
        std::snprintf(esperado, sizeof esperado, "%016llx%016llx",
                      static_cast<unsigned long long>(shell::siphash(1, 3, clave, std::string("\x35\x14", 2))),
                      static_cast<unsigned long long>(shell::siphash(1, 3, clave, std::string("\x92\x10\0\0", 4))));
        ASSERT_EQ(t, esperado);
        cero_visto = t[0] == '0';
    }
    EXPECT_TRUE(cero_visto);
    // A fresh key on every start.
    EXPECT_NE(shell::hacer_token(5173, 4242), shell::hacer_token(5173, 4242));
    EXPECT_TRUE(shell::iguales_en_tiempo_constante("abc", "abc"));
    EXPECT_FALSE(shell::iguales_en_tiempo_constante("abc", "abd"));
    EXPECT_FALSE(shell::iguales_en_tiempo_constante("abc", "ab"));
}

}  // namespace
}  // namespace corvelle::prueba
