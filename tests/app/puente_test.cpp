// The bridge (`corvelle --sin-ventana`) as a browser meets it: commands and facility calls by POST under the
// token, events as a stream, the test script of the facilities, a fixed port taken again after an exit.
#include "apoyo.h"
#include "core/plataforma.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace corvelle::prueba {
namespace {

using shell::Valor;
namespace hm = vion::herramientas;

struct Puente {
    pid_t pid = -1;
    int salida = -1;
    Valor linea;
    std::uint16_t puerto = 0;
    std::string token;

    ~Puente() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (salida >= 0) ::close(salida);
    }
    // Waits for the program's end: its exit code.
    int esperar() {
        int estado = 0;
        ::waitpid(pid, &estado, 0);
        pid = -1;
        return WIFEXITED(estado) ? WEXITSTATUS(estado) : -WTERMSIG(estado);
    }
};

std::unique_ptr<Puente> abrir(const std::vector<std::string>& extra) {
    auto p = std::make_unique<Puente>();
    int t[2];
    EXPECT_EQ(::pipe(t), 0);
    p->pid = ::fork();
    if (p->pid == 0) {
        // No display: the pickers answer that folders are chosen in the window, never open one here.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::dup2(t[1], 1);
        ::close(t[0]);
        ::close(t[1]);
        std::vector<std::string> a = {std::string(VION_BUILD_DIR) + "/corvelle", "--sin-ventana"};
        a.insert(a.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& x : a) argv.push_back(x.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(t[1]);
    p->salida = t[0];
    std::string l;
    char c;
    while (::read(p->salida, &c, 1) == 1 && c != '\n') l.push_back(c);
    if (l.empty()) return p;
    p->linea = hm::json_leer(l);
    const std::string pagina = p->linea["pagina"].como_texto();
    p->token = pagina.substr(pagina.find('#') + 1);
    p->puerto = static_cast<std::uint16_t>(std::stoi(p->linea["origen"].como_texto().substr(17)));
    return p;
}

int conectar(std::uint16_t puerto) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(puerto);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Http {
    int estado = 0;
    std::string cabeza;
    std::string cuerpo;
};

Http pedir(std::uint16_t puerto, const std::string& metodo, const std::string& ruta, const std::string& cuerpo = "",
          const std::string& cabeceras = "") {
    Http h;
    int fd = conectar(puerto);
    if (fd < 0) return h;
    std::string r = metodo + " " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) +
                    "\r\nConnection: close\r\n" + cabeceras + "Content-Length: " + std::to_string(cuerpo.size()) +
                    "\r\n\r\n" + cuerpo;
    (void)::write(fd, r.data(), r.size());
    std::string todo;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) todo.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    const std::size_t fin = todo.find("\r\n\r\n");
    if (fin == std::string::npos) return h;
    h.cabeza = todo.substr(0, fin);
    h.cuerpo = todo.substr(fin + 4);
    h.estado = std::stoi(h.cabeza.substr(9, 3));
    return h;
}

// A call through the bridge: its {"ok"} or {"error"} answer as page text.
std::string llamar(const Puente& p, const std::string& que, const std::string& args = "{}") {
    Http h = pedir(p.puerto, "POST", "/" + p.token + "/__puente/" + que, args);
    EXPECT_EQ(h.estado, 200) << que;
    return h.cuerpo;
}

Valor registro(const Puente& p, int desde = 0) {
    return hm::json_leer(pedir(p.puerto, "GET", "/" + p.token + "/__prueba/registro?desde=" + std::to_string(desde)).cuerpo);
}

TEST(Puente, CommandsFacilitiesAndTheToken) {
    const fs::path base = base_falsa("Puente.comandos");
    const fs::path version = base / "version.txt";
    escribir(version, "{\"v\": 1, \"tipo\": \"resultado\", \"motor\": \"falso\", \"contrato\": 2}\n{\"v\": 1, \"tipo\": \"fin\", \"estado\": \"ok\"}\n");
    auto p = abrir({"--motor", base.string()});
    ASSERT_EQ(p->token.size(), 32u);
    EXPECT_EQ(p->linea["medios"].como_texto(), p->linea["origen"].como_texto() + "/" + p->token);

    // The engine of --motor answers the query; the start is in the log.
    EXPECT_EQ(llamar(*p, "motor_consultar", "{\"args\": [\"bytes\", \"" + version.string() + "\"]}"),
              R"({"ok":[{"contrato":2,"motor":"falso","tipo":"resultado","v":1},{"estado":"ok","tipo":"fin","v":1}]})");
    Valor r = registro(*p);
    ASSERT_EQ(r.tamano(), 1u);
    EXPECT_EQ(shell::texto_para_pagina(r[0]["args"]), "[\"bytes\",\"" + version.string() + "\"]");
    EXPECT_EQ(llamar(*p, "videos_base"), "{\"ok\":\"" + p->linea["medios"].como_texto() + "\"}");
    EXPECT_EQ(llamar(*p, "nada"), R"({"error":"comando desconocido: nada"})");
    EXPECT_EQ(llamar(*p, "motor_control", R"({"id": "t1"})"),
              R"({"error":"argumento inválido en motor_control: orden: falta"})");

    // A wrong token, or none, reaches nothing and runs nothing.
    std::string otro = p->token;
    otro[0] = otro[0] == '0' ? '1' : '0';
    EXPECT_EQ(pedir(p->puerto, "POST", "/" + otro + "/__puente/motor_consultar", R"({"args": ["entorno"]})").estado, 404);
    EXPECT_EQ(pedir(p->puerto, "POST", "/__puente/motor_consultar", R"({"args": ["entorno"]})").estado, 404);
    EXPECT_EQ(pedir(p->puerto, "GET", "/" + otro + "/__prueba/registro").estado, 404);
    EXPECT_EQ(registro(*p).tamano(), 1u);

    // An argument holding a NUL is refused as the engine refuses a bad command line, and nothing starts.
    EXPECT_EQ(llamar(*p, "motor_consultar", R"({"args": ["estado", "--proyecto", "/tmp/proy\u0000/x"]})"),
              R"({"error":"vion estado: error: el argumento 3 contiene un carácter NUL"})");
    EXPECT_EQ(llamar(*p, "motor_iniciar", R"({"id": "t9", "args": ["analizar", "--proyecto", "/tmp/proy\u0000/x"]})"),
              R"({"error":"vion analizar: error: el argumento 3 contiene un carácter NUL"})");
    EXPECT_EQ(registro(*p).tamano(), 1u);

    // Orders come only from the bridge's own page: another origin is refused before anything runs.
    const std::string mio = "http://127.0.0.1:" + std::to_string(p->puerto);
    EXPECT_EQ(pedir(p->puerto, "POST", "/" + p->token + "/__puente/motor_consultar", R"({"args": ["entorno"]})",
                    "Origin: http://corvelle.example\r\n").estado, 403);
    EXPECT_EQ(pedir(p->puerto, "POST", "/" + p->token + "/__puente/shell/app/version", "{}", "Origin: null\r\n").estado, 403);
    EXPECT_EQ(pedir(p->puerto, "POST", "/" + p->token + "/__puente/shell/app/version", "{}", "Origin: " + mio + "\r\n").cuerpo,
              R"({"ok":"0.1.44"})");
    r = registro(*p);
    ASSERT_EQ(r.tamano(), 2u);  // the engine's start and the one call of the page's own origin
    EXPECT_EQ(r[1]["nombre"].como_texto(), "app/version");

    // Facilities: the script answers one call each, the last repeats; the defaults; the refusals.
    EXPECT_EQ(llamar(*p, "shell/dialogo/abrir", R"({"carpeta": true})"),
              R"({"error":"sin pantalla: las carpetas y los archivos se eligen en la ventana de la aplicación"})");
    ASSERT_EQ(pedir(p->puerto, "POST", "/" + p->token + "/__prueba/guion", R"({"dialogo/abrir": ["/a", ["/b", "/c"]]})").estado, 200);
    EXPECT_EQ(llamar(*p, "shell/dialogo/abrir"), R"({"ok":"/a"})");
    EXPECT_EQ(llamar(*p, "shell/dialogo/abrir"), R"({"ok":["/b","/c"]})");
    EXPECT_EQ(llamar(*p, "shell/dialogo/abrir"), R"({"ok":["/b","/c"]})");
    EXPECT_EQ(llamar(*p, "shell/ventana/foco"), R"({"ok":true})");
    EXPECT_EQ(llamar(*p, "shell/app/version"), R"({"ok":"0.1.44"})");
    // No native menus and no window zoom in a browser: said so, never an empty success (the page then shows its own).
    for (const char* f : {"menu/poner_menu_ventana", "menu/emergente", "vista/zoom"})
        EXPECT_EQ(llamar(*p, std::string("shell/") + f, R"({"items": [], "factor": 1.15})"),
                  std::string(R"({"error":"no disponible aquí: )") + f + R"( es de la ventana de la aplicación"})");
    EXPECT_EQ(llamar(*p, "shell/actualizador/buscar"),
              R"({"en":"canal: this build of Corvelle has no update channel","error":"canal: esta versión de Corvelle no tiene canal de actualizaciones"})");
    // Only a script plays an update channel.
    ASSERT_EQ(pedir(p->puerto, "POST", "/" + p->token + "/__prueba/guion", R"({"actualizador/buscar": [{"version": "9.9.9"}]})").estado, 200);
    EXPECT_EQ(llamar(*p, "shell/actualizador/buscar"), R"({"ok":{"version":"9.9.9"}})");
    EXPECT_EQ(llamar(*p, "shell/proceso/salir"), R"({"error":"no concedido: proceso/salir"})");
    EXPECT_EQ(llamar(*p, "shell/abrir/url", R"({"url": "file:///etc/passwd"})"),
              R"({"error":"dirección no permitida: file:///etc/passwd"})");
    // Without a display no browser, mail or file manager opens: said so, never an empty success (the page then
    // shows the address or the path to copy).
    EXPECT_EQ(llamar(*p, "shell/abrir/url", R"({"url": "mailto:soporte@corvelle.invalid"})"),
              R"({"error":"sin pantalla: no hay navegador ni correo que abrir aquí"})");
    EXPECT_EQ(llamar(*p, "shell/abrir/revelar", R"({"ruta": "/tmp/x.xml"})"),
              R"({"error":"sin pantalla: no hay gestor de archivos que abrir aquí"})");
    r = registro(*p, 2);
    ASSERT_GE(r.tamano(), 4u);
    EXPECT_EQ(r[0]["nombre"].como_texto(), "dialogo/abrir");
    EXPECT_EQ(shell::texto_para_pagina(r[0]["args"]), R"({"carpeta":true})");

    // The page itself, with its policy.
    Http pagina = pedir(p->puerto, "GET", "/index.html");
    EXPECT_EQ(pagina.estado, 200);
    EXPECT_NE(pagina.cabeza.find("Content-Security-Policy: default-src 'self'"), std::string::npos) << pagina.cabeza;
    EXPECT_EQ(pedir(p->puerto, "GET", "/assets/").estado, 404);

    EXPECT_EQ(llamar(*p, "salir"), R"({"ok":null})");
    EXPECT_EQ(p->esperar(), 0);
}

// The resident memory of a process, in bytes.
std::size_t residente(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/statm");
    std::size_t total = 0, rss = 0;
    f >> total >> rss;
    return rss * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(Puente, BodiesOnlyUnderTheTokenAndBounded) {
    auto p = abrir({});
    ASSERT_GT(p->puerto, 0);
    const std::size_t antes = residente(p->pid);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(p->puerto) + "\r\n";
    // Token-less posts announcing 256 MiB, the body held back: each is answered 404 at once and closed, its body
    // never read or kept.
    std::vector<int> atacantes;
    for (const std::string& ruta : {std::string("/__puente/motor_consultar"), "/" + std::string(32, '0') + "/__puente/motor_consultar",
                                   std::string("/index.html")}) {
        const int fd = conectar(p->puerto);
        ASSERT_GE(fd, 0);
        const std::string cabeza = "POST " + ruta + " HTTP/1.1\r\n" + host + "Content-Length: 268435456\r\n\r\n";
        ASSERT_EQ(::send(fd, cabeza.data(), cabeza.size(), MSG_NOSIGNAL), static_cast<ssize_t>(cabeza.size()));
        const std::string trozo(1 << 20, 'x');
        for (int i = 0; i < 16; ++i)
            if (::send(fd, trozo.data(), trozo.size(), MSG_NOSIGNAL) <= 0) break;
        std::string r;
        char b[512];
        ssize_t n;
        while ((n = ::recv(fd, b, sizeof b, 0)) > 0) r.append(b, static_cast<std::size_t>(n));
        EXPECT_EQ(r.substr(0, 22), "HTTP/1.1 404 Not Found") << ruta;
        atacantes.push_back(fd);
    }
    EXPECT_LT(residente(p->pid), antes + 32u * 1024 * 1024);
    for (int fd : atacantes) ::close(fd);

    // Under the token, a body past what its route takes is refused whole before it is read.
    const int fd = conectar(p->puerto);
    const std::string cabeza = "POST /" + p->token + "/__puente/shell/app/version HTTP/1.1\r\n" + host +
                               "Content-Length: 2000000\r\n\r\n";
    ASSERT_EQ(::send(fd, cabeza.data(), cabeza.size(), MSG_NOSIGNAL), static_cast<ssize_t>(cabeza.size()));
    std::string r;
    char b[512];
    ssize_t n;
    while ((n = ::recv(fd, b, sizeof b, 0)) > 0) r.append(b, static_cast<std::size_t>(n));
    EXPECT_EQ(r.substr(0, 30), "HTTP/1.1 413 Content Too Large");
    ::close(fd);
    // The page's own calls go on.
    EXPECT_EQ(llamar(*p, "shell/app/version"), R"({"ok":"0.1.44"})");

    // The test record keeps its last entries, at the positions of the whole run.
    for (int i = 0; i < 4100; ++i) ASSERT_EQ(llamar(*p, "shell/ventana/foco"), R"({"ok":true})");
    Valor todo = registro(*p);
    EXPECT_EQ(todo.tamano(), 4000u);
    Valor cola = registro(*p, 4098);
    EXPECT_EQ(cola.tamano(), 3u);
    EXPECT_EQ(registro(*p, 5000).tamano(), 0u);
    // Large calls are kept by their bytes too: 40 calls of 900 kB leave the newest 16 MiB of them.
    const std::string grande = R"({"x": ")" + std::string(900000, 'a') + R"("})";
    for (int i = 0; i < 40; ++i) ASSERT_EQ(llamar(*p, "shell/ventana/foco", grande), R"({"ok":true})");
    Valor ultimos = registro(*p);
    EXPECT_GE(ultimos.tamano(), 15u);
    EXPECT_LE(ultimos.tamano(), 19u);
    EXPECT_EQ(ultimos[ultimos.tamano() - 1]["args"]["x"].como_texto().size(), 900000u);
    EXPECT_EQ(registro(*p, 4101 + 39).tamano(), 1u);  // positions stay those of the whole run
    EXPECT_EQ(llamar(*p, "salir"), R"({"ok":null})");
    EXPECT_EQ(p->esperar(), 0);
}

TEST(Programa, AStartThatCannotOpenSaysSoAndFails) {
    namespace pl = vion::plataforma;
    const fs::path casa = vion::fixtures::carpeta_temporal("Programa.arranque");
    // The window without a display: said in the locale's language (the first set of LC_ALL, LC_MESSAGES, LANG),
    // pointing to the door that needs none.
    pl::Orden o;
    o.argumentos = {std::string(VION_BUILD_DIR) + "/corvelle"};
    o.limite_s = 60;
    struct Idioma {
        std::string lc_all, lc_messages, lang, texto;
    };
    pl::Resultado r;
    for (const Idioma& c :
         {Idioma{"", "", "es_ES.UTF-8",
                 "no se pudo iniciar la app: no hay pantalla (DISPLAY=, WAYLAND_DISPLAY=); «corvelle --sin-ventana» "
                 "abre Corvelle en un navegador"},
          Idioma{"", "", "en_GB.UTF-8",
                 "could not start the app: there is no display (DISPLAY=, WAYLAND_DISPLAY=); \"corvelle "
                 "--sin-ventana\" opens Corvelle in a browser"},
          Idioma{"", "", "C", "could not start the app: there is no display"},
          Idioma{"", "", "", "could not start the app: there is no display"},
          Idioma{"en_US.UTF-8", "", "es_AR.UTF-8", "could not start the app: there is no display"},
          Idioma{"", "es_MX.UTF-8", "en_US.UTF-8", "no se pudo iniciar la app: no hay pantalla"}}) {
        o.entorno = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"LC_ALL", c.lc_all}, {"LC_MESSAGES", c.lc_messages},
                     {"LANG", c.lang}, {"XDG_DATA_HOME", (casa / "datos").string()},
                     {"XDG_CONFIG_HOME", (casa / "config").string()}};
        r = pl::ejecutar(o);
        EXPECT_EQ(r.codigo, 1) << c.texto;
        EXPECT_NE(r.errores.find(c.texto), std::string::npos) << r.errores;
    }
    o.entorno = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_DATA_HOME", (casa / "datos").string()},
                 {"XDG_CONFIG_HOME", (casa / "config").string()}};
    // The bridge on a port that is taken.
    auto e = shell::abrir_escucha(0);
    auto& es = std::get<shell::Escucha>(e);
    o.argumentos = {std::string(VION_BUILD_DIR) + "/corvelle", "--sin-ventana", "--puerto", std::to_string(es.puerto)};
    r = pl::ejecutar(o);
    ::close(es.fd);
    EXPECT_EQ(r.codigo, 1);
    EXPECT_NE(r.errores.find("no se pudo iniciar la app: no se pudo escuchar en 127.0.0.1:" + std::to_string(es.puerto)),
              std::string::npos)
        << r.errores;
}

TEST(Programa, HelpGivesTheUsageWithOrWithoutADisplay) {
    namespace pl = vion::plataforma;
    const fs::path casa = vion::fixtures::carpeta_temporal("Programa.ayuda");
    pl::Orden o;
    o.limite_s = 60;
    o.entorno = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_DATA_HOME", (casa / "datos").string()},
                 {"XDG_CONFIG_HOME", (casa / "config").string()}};
    const std::string puente = "corvelle --sin-ventana [--puerto N] [--motor CARPETA]";
    struct Caso {
        std::vector<std::string> argumentos;
        int codigo;
        bool en_salida;  // the usage on the standard output (help) rather than the error stream
    };
    for (const Caso& c : {Caso{{"--help"}, 0, true}, Caso{{"-h"}, 0, true}, Caso{{"--sin-ventana", "--help"}, 0, true},
                          Caso{{"--sin-ventana", "--puerto", "0", "-h"}, 0, true},
                          Caso{{"--help", "--sin-ventana"}, 0, true}, Caso{{"--sin-ventana", "--nada"}, 2, false}}) {
        o.argumentos = {std::string(VION_BUILD_DIR) + "/corvelle"};
        o.argumentos.insert(o.argumentos.end(), c.argumentos.begin(), c.argumentos.end());
        const pl::Resultado r = pl::ejecutar(o);
        const std::string& uso = c.en_salida ? r.salida : r.errores;
        EXPECT_EQ(r.codigo, c.codigo) << c.argumentos.back() << "\n" << r.errores;
        EXPECT_NE(uso.find("uso: corvelle\n"), std::string::npos) << uso;
        EXPECT_NE(uso.find(puente), std::string::npos) << uso;
        EXPECT_EQ(r.errores.find("pantalla"), std::string::npos) << r.errores;
        EXPECT_EQ(r.errores.find("desconocido") != std::string::npos, !c.en_salida) << r.errores;
    }
    // Every option is described on a line of its own under "opciones:", not only named in the synopsis.
    o.argumentos = {std::string(VION_BUILD_DIR) + "/corvelle", "--help"};
    const std::string ayuda = pl::ejecutar(o).salida;
    const std::size_t opciones = ayuda.find("\nopciones:\n");
    ASSERT_NE(opciones, std::string::npos) << ayuda;
    for (const char* op : {"--sin-ventana", "--puerto N", "--motor CARPETA", "--base-url URL", "--base-clave CLAVE",
                           "--base-digesto DIGESTO", "--actualizaciones-url URL", "--actualizaciones-clave CLAVE"}) {
        const std::size_t en = ayuda.find(std::string("\n  ") + op + " ", opciones);
        ASSERT_NE(en, std::string::npos) << op << "\n" << ayuda;
        const std::size_t fin = ayuda.find('\n', en + 1);
        EXPECT_GT(fin - en, std::string(op).size() + 12) << op << ": no description";
    }
}

// An option the program does not know is refused at once with its usage and code 2: on a display too, where the
// window would otherwise open (xvfb-run gives the test one).
TEST(Programa, AnUnknownOptionIsRefusedWithOrWithoutADisplay) {
    namespace pl = vion::plataforma;
    const fs::path casa = vion::fixtures::carpeta_temporal("Programa.desconocida");
    const std::string programa = std::string(VION_BUILD_DIR) + "/corvelle";
    for (const bool pantalla : {false, true}) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"--verbose"}, {"--frobnicate"}, {"--automatizado", "--puerto", "0"}, {"archivo.mp4"}}) {
            pl::Orden o;
            o.limite_s = 60;
            o.entorno = {{"XDG_DATA_HOME", (casa / "datos").string()}, {"XDG_CONFIG_HOME", (casa / "config").string()}};
            if (pantalla) {
                // xvfb-run hands its authority file to Xvfb unquoted: its temporary folder goes to /tmp (it removes
                // it), wherever the test's own lies.
                const char* tmp = std::getenv("TMPDIR");
                o.argumentos = {"env", "TMPDIR=/tmp", "xvfb-run", "-a", "env", "TMPDIR=" + std::string(tmp ? tmp : "/tmp"),
                                programa};
            } else {
                o.argumentos = {programa};
                o.entorno.push_back({"DISPLAY", ""});
                o.entorno.push_back({"WAYLAND_DISPLAY", ""});
            }
            o.argumentos.insert(o.argumentos.end(), args.begin(), args.end());
            const pl::Resultado r = pl::ejecutar(o);
            const std::string que = args[args.size() > 1 ? 1 : 0];
            EXPECT_EQ(r.codigo, 2) << que << (pantalla ? " on a display" : "") << "\n" << r.errores;
            EXPECT_NE(r.errores.find("corvelle: argumento desconocido: " + que + "\n"), std::string::npos) << r.errores;
            EXPECT_NE(r.errores.find("uso: corvelle\n"), std::string::npos) << r.errores;
            EXPECT_EQ(r.errores.find("pantalla"), std::string::npos) << r.errores;
        }
    }
}

TEST(Programa, AStartWithoutThreadsForTheMediaServerFails) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own pthread_create reaches the C library's past the preloaded refusal";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's own pthread_create reaches the C library's past the preloaded refusal";
#endif
#endif
    namespace pl = vion::plataforma;
    const fs::path casa = vion::fixtures::carpeta_temporal("Programa.sin_hilos");
    // No thread can be created: the media server's is the first that start-up needs, in both doors. The window
    // ends before it looks for a display (a display missing would say so instead).
    // The loader splits LD_PRELOAD at blanks and colons, which a build folder may hold: the library goes to the
    // child open, under a name of the descriptor's.
    const int biblioteca = ::open((std::string(VION_BUILD_DIR) + "/tests/sin_hilos.so").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(biblioteca, 0);
    pl::Orden o;
    o.limite_s = 60;
    o.archivo = biblioteca;
    o.entorno = {{"LD_PRELOAD", pl::ARCHIVO_HEREDADO}, {"DISPLAY", ""},
                 {"WAYLAND_DISPLAY", ""}, {"XDG_DATA_HOME", (casa / "datos").string()},
                 {"XDG_CONFIG_HOME", (casa / "config").string()}};
    struct Caso {
        std::vector<std::string> argumentos;
        std::string texto;
    };
    for (const Caso& c : {Caso{{}, "no se pudo iniciar la app: no se pudo iniciar el servidor de medios"},
                          Caso{{"--sin-ventana", "--puerto", "0"}, "no se pudo iniciar la app: no se pudo iniciar el servidor"}}) {
        o.argumentos = {std::string(VION_BUILD_DIR) + "/corvelle"};
        o.argumentos.insert(o.argumentos.end(), c.argumentos.begin(), c.argumentos.end());
        const pl::Resultado r = pl::ejecutar(o);
        EXPECT_EQ(r.codigo, 1) << c.texto << "\n" << r.errores;
        EXPECT_NE(r.errores.find(c.texto), std::string::npos) << r.errores;
        EXPECT_EQ(r.errores.find("pantalla"), std::string::npos) << r.errores;
    }
    ::close(biblioteca);
}

// Reads the event stream until `hasta` has come (or the stream ends).
std::string leer_flujo(int fd, const std::string& hasta) {
    std::string todo;
    char buf[4096];
    ssize_t n;
    while (todo.find(hasta) == std::string::npos && (n = ::read(fd, buf, sizeof buf)) > 0)
        todo.append(buf, static_cast<std::size_t>(n));
    return todo;
}

TEST(Puente, EventsInOrderAndAFixedPortAgain) {
    const fs::path base = base_falsa("Puente.eventos");
    // A free port, then the bridge on it.
    std::uint16_t puerto;
    {
        auto e = shell::abrir_escucha(0);
        auto& es = std::get<shell::Escucha>(e);
        puerto = es.puerto;
        ::close(es.fd);
    }
    auto p = abrir({"--motor", base.string(), "--puerto", std::to_string(puerto)});
    ASSERT_EQ(p->puerto, puerto);
    // The port is taken: a second bridge on it ends with 1.
    auto ocupado = abrir({"--puerto", std::to_string(puerto)});
    EXPECT_EQ(ocupado->esperar(), 1);

    int flujo = conectar(puerto);
    ASSERT_GE(flujo, 0);
    const std::string pedido =
        "GET /" + p->token + "/__puente/eventos HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(puerto) + "\r\n\r\n";
    ASSERT_EQ(::write(flujo, pedido.data(), pedido.size()), static_cast<ssize_t>(pedido.size()));
    ASSERT_NE(leer_flujo(flujo, ": abierto").find("text/event-stream"), std::string::npos);

    EXPECT_EQ(llamar(*p, "motor_iniciar", R"({"id": "t1", "args": ["pausable", "0"]})"), R"({"ok":null})");
    std::string visto = leer_flujo(flujo, "inicio");
    EXPECT_EQ(llamar(*p, "motor_control", R"({"id": "t1", "orden": "pausar"})"), R"({"ok":null})");
    visto += leer_flujo(flujo, "pausado");
    EXPECT_EQ(pedir(puerto, "POST", "/" + p->token + "/__prueba/evento",
                    R"({"evento": "menu:elegido", "carga": {"id": "nuevo"}})").cuerpo, R"({"ok":null})");
    visto += leer_flujo(flujo, "nuevo");
    const std::size_t a = visto.find(R"(data: {"carga":{"tipo":"inicio","v":1},"evento":"motor:t1"})");
    const std::size_t b = visto.find(R"(data: {"carga":{"estado":"pausado","tipo":"fin","v":1},"evento":"motor:t1"})");
    const std::size_t c = visto.find(R"(data: {"carga":{"id":"nuevo"},"evento":"menu:elegido"})");
    ASSERT_NE(a, std::string::npos) << visto;
    ASSERT_NE(b, std::string::npos) << visto;
    ASSERT_NE(c, std::string::npos) << visto;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    ::close(flujo);

    // SIGTERM goes the way of every exit; the same port is taken again at once, with a new token.
    const std::string token = p->token;
    ::kill(p->pid, SIGTERM);
    EXPECT_EQ(p->esperar(), 128 + SIGTERM);
    auto otra = abrir({"--motor", base.string(), "--puerto", std::to_string(puerto)});
    EXPECT_EQ(otra->puerto, puerto);
    EXPECT_NE(otra->token, token);
    EXPECT_EQ(llamar(*otra, "salir"), R"({"ok":null})");
    EXPECT_EQ(otra->esperar(), 0);
}

}  // namespace
}  // namespace corvelle::prueba
