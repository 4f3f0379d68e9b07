// The application's updater against a loopback channel (cpp-httplib) serving a package and a manifest signed with
// a key made here: which versions are offered, every damaged download refused with the running version left as
// it was, a good package switched to in one rename, and the installed program restarted into the new version.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "app/actualizar.h"
#include "app/base/interno.h"
#include "core/version.h"
#include "fixtures/fixtures.h"
#include "prueba_base.h"

namespace corvelle::prueba {
namespace {

namespace fs = std::filesystem;
namespace hm = vion::herramientas;

// The channel: files by name, the next request of one of them cut halfway.
class Canal {
public:
    Canal() {
        if (sodium_init() < 0) throw std::runtime_error("sodium");
        crypto_sign_keypair(pk_, sk_);
        servidor_.Get(R"(/(.*))", [this](const httplib::Request& q, httplib::Response& r) {
            std::string cuerpo;
            bool cortar = false;
            {
                std::lock_guard l(m_);
                auto it = archivos_.find(q.path.substr(1));
                if (it == archivos_.end()) {
                    r.status = 404;
                    return;
                }
                cuerpo = it->second;
                cortar = cortar_ == it->first;
            }
            if (!cortar) return r.set_content(cuerpo, "application/octet-stream");
            auto datos = std::make_shared<std::string>(std::move(cuerpo));
            r.set_content_provider(datos->size(), "application/octet-stream",
                                   [datos](std::size_t desde, std::size_t, httplib::DataSink& s) {
                                       if (desde >= datos->size() / 2) return false;
                                       s.write(datos->data() + desde, datos->size() / 2 - desde);
                                       return true;
                                   });
        });
        puerto_ = servidor_.bind_to_any_port("127.0.0.1");
        hilo_ = std::thread([this] { servidor_.listen_after_bind(); });
        for (int i = 0; i < 500 && !servidor_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Canal() {
        servidor_.stop();
        hilo_.join();
    }
    std::string url(const std::string& nombre) const { return "http://127.0.0.1:" + std::to_string(puerto_) + "/" + nombre; }
    actualizar::Ajustes ajustes() const { return {url("latest.json"), base64(pk_, sizeof pk_)}; }
    std::string firmar(std::string_view datos, const unsigned char* sk = nullptr) const {
        unsigned char s[crypto_sign_BYTES];
        crypto_sign_detached(s, nullptr, reinterpret_cast<const unsigned char*>(datos.data()), datos.size(),
                             sk != nullptr ? sk : sk_);
        return base64(s, sizeof s);
    }
    // Serves `paquete` as version `version`, the manifest made by `cambiar` after it is filled and before it is
    // signed.
    void publicar(const std::string& version, const std::string& paquete,
                  const std::function<void(hm::Valor&)>& cambiar = {}) {
        unsigned char d[32];
        crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(paquete.data()), paquete.size());
        hm::Valor m = hm::Valor::mapa(
            {{"version", hm::Valor(version)},
             {"fecha", hm::Valor("2026-12-28")},
             {"notas", hm::Valor("Más rápido.\n\nFaster.")},
             {"paquete", hm::Valor::mapa({{"url", hm::Valor(url("paquete.tar.gz"))},
                                          {"bytes", hm::Valor(static_cast<std::uint64_t>(paquete.size()))},
                                          {"sha256", hm::Valor(base::hex_minusculas(d))},
                                          {"firma", hm::Valor(firmar(paquete))}})}});
        if (cambiar) cambiar(m);
        const std::string texto = hm::json_texto(m);
        poner("latest.json", texto);
        poner("latest.json.firma", firmar(texto) + "\n");
        poner("paquete.tar.gz", paquete);
    }
    void poner(const std::string& nombre, const std::string& datos) {
        std::lock_guard l(m_);
        archivos_[nombre] = datos;
    }
    std::string leer(const std::string& nombre) {
        std::lock_guard l(m_);
        return archivos_[nombre];
    }
    void cortar(const std::string& nombre) {
        std::lock_guard l(m_);
        cortar_ = nombre;
    }

private:
    httplib::Server servidor_;
    std::thread hilo_;
    int puerto_ = 0;
    std::mutex m_;
    std::map<std::string, std::string> archivos_;
    std::string cortar_;
    unsigned char pk_[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk_[crypto_sign_SECRETKEYBYTES];
};

// A version folder packed as a release is: the program and its engine base.
std::string paquete_de(const std::string& programa, const std::vector<EntradaTar>& mas = {}) {
    Empaque e;
    e.poner({"./", 'd', "", ""});
    e.poner({"./corvelle", 'f', programa, ""}, 0755);
    e.poner({"./motor/bin/vion", 'f', "#!/bin/sh\n", ""}, 0755);
    for (const auto& x : mas) e.poner(x);
    return e.cerrar();
}

// An installed layout running `version`, with an older version folder left from before.
actualizar::Instalacion instalada(const fs::path& raiz, const std::string& version = "0.1.44") {
    vion::plataforma::borrar_arbol(raiz);
    fs::create_directories(raiz / version);
    fs::create_directories(raiz / "0.1.2");
    std::ofstream(raiz / version / "corvelle") << "viejo";
    fs::create_symlink(version, raiz / "actual");
    return *actualizar::instalacion_de(raiz / version / "corvelle");
}

std::vector<std::string> contenido(const fs::path& raiz) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(raiz)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

TEST(Actualizar, SemanticVersionOrder) {
    const struct {
        const char* a;
        const char* b;
        std::optional<int> orden;
    } casos[] = {
        {"0.1.44", "0.1.44", 0},        {"0.1.45", "0.1.44", 1},       {"0.1.9", "0.1.44", -1},
        {"1.0.0", "0.99.99", 1},        {"1.0.0-rc.1", "1.0.0", -1},   {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.2", "1.0.0-alpha.10", -1}, {"1.0.0-2", "1.0.0-beta", -1}, {"1.0.0+7", "1.0.0", 0},
        {"1.0", "1.0.0", std::nullopt}, {"01.0.0", "1.0.0", std::nullopt}, {"1.0.0/..", "1.0.0", std::nullopt},
        {"", "1.0.0", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(actualizar::comparar_versiones(c.a, c.b), c.orden) << c.a << " " << c.b;
}

TEST(Actualizar, OffersOnlyANewerSignedVersion) {
    Canal canal;
    const std::string p = paquete_de("nuevo");
    canal.publicar("0.1.45", p);
    const auto m = actualizar::buscar(canal.ajustes(), "0.1.44");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->version, "0.1.45");
    EXPECT_EQ(m->notas, "Más rápido.\n\nFaster.");
    EXPECT_EQ(m->paquete.bytes, p.size());
    for (const char* igual_o_vieja : {"0.1.44", "0.1.43", "0.1.44-rc.1"}) {
        canal.publicar(igual_o_vieja, p);
        EXPECT_EQ(actualizar::buscar(canal.ajustes(), "0.1.44"), std::nullopt) << igual_o_vieja;
    }

    // The signature is checked before anything of the manifest is read.
    canal.publicar("0.1.45", p);
    canal.poner("latest.json", canal.leer("latest.json") + " ");
    EXPECT_THROW(actualizar::buscar(canal.ajustes(), "0.1.44"), base::FalloBase);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    canal.publicar("0.1.45", p);
    canal.poner("latest.json.firma", canal.firmar(canal.leer("latest.json"), sk));
    try {
        actualizar::buscar(canal.ajustes(), "0.1.44");
        ADD_FAILURE() << "a manifest signed by another key was read";
    } catch (const base::FalloBase& e) {
        EXPECT_EQ(std::string(e.what()), "manifiesto de actualización sin firma válida");
    }
    canal.poner("latest.json", "{}");
    canal.poner("latest.json.firma", canal.firmar("{}"));
    EXPECT_THROW(actualizar::buscar(canal.ajustes(), "0.1.44"), base::FalloBase);
    EXPECT_THROW(actualizar::buscar({}, "0.1.44"), base::FalloBase);
}

TEST(Actualizar, EveryDamagedDownloadLeavesTheRunningVersion) {
    const fs::path d = vion::fixtures::carpeta_temporal("Actualizar.danos");
    Canal canal;
    const std::string bueno = paquete_de("nuevo");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    const struct {
        const char* nombre;
        std::function<void()> preparar;
        const char* texto;
    } casos[] = {
        {"paquete cambiado",
         [&] {
             canal.publicar("0.1.45", bueno);
             std::string x = bueno;
             x[x.size() / 2] ^= 1;
             canal.poner("paquete.tar.gz", x);
         },
         "el paquete llegó dañado (SHA-256)"},
        {"firma del paquete de otra clave",
         [&] {
             canal.publicar("0.1.45", bueno, [&](hm::Valor& m) {
                 m["paquete"].poner("firma", hm::Valor(canal.firmar(bueno, sk)));
             });
         },
         "paquete sin firma válida"},
        {"descarga corta",
         [&] {
             canal.publicar("0.1.45", bueno);
             canal.cortar("paquete.tar.gz");
         },
         nullptr},
        {"tamaño de más",
         [&] {
             canal.publicar("0.1.45", bueno, [&](hm::Valor& m) {
                 m["paquete"].poner("bytes", hm::Valor(static_cast<std::uint64_t>(bueno.size() + 1)));
             });
         },
         "el paquete no tiene el tamaño anunciado"},
        {"tamaño de menos",
         [&] {
             canal.publicar("0.1.45", bueno, [&](hm::Valor& m) {
                 m["paquete"].poner("bytes", hm::Valor(static_cast<std::uint64_t>(bueno.size() - 1)));
             });
         },
         "el paquete no tiene el tamaño anunciado"},
        {"sin programa",
         [&] {
             Empaque e;
             e.poner({"./motor/bin/vion", 'f', "#!/bin/sh\n", ""}, 0755);
             canal.publicar("0.1.45", e.cerrar());
         },
         "el paquete no trae el programa"},
        // The base's verifier: a link whose path, through another link, climbs out of the version folder.
        {"enlaces que salen",
         [&] { canal.publicar("0.1.45", paquete_de("nuevo", {{"./s", 'l', "", "."}, {"./t", 'l', "", "s/s/../.."}})); },
         "no se pudo desempacar el paquete"},
    };
    for (const auto& c : casos) {
        canal.cortar("");
        c.preparar();
        const fs::path raiz = d / "lib";
        const actualizar::Instalacion donde = instalada(raiz);
        const auto antes = contenido(raiz);
        const auto m = actualizar::buscar(canal.ajustes(), "0.1.44");
        ASSERT_TRUE(m.has_value()) << c.nombre;
        try {
            actualizar::instalar(*m, canal.ajustes().clave, donde, {});
            ADD_FAILURE() << c.nombre << ": installed";
        } catch (const base::FalloBase& e) {
            if (c.texto != nullptr) {
                EXPECT_EQ(std::string(e.what()).rfind(c.texto, 0), 0u) << c.nombre << ": " << e.what();
            }
        }
        EXPECT_EQ(fs::read_symlink(raiz / "actual"), "0.1.44") << c.nombre;
        EXPECT_EQ(contenido(raiz), antes) << c.nombre;
        EXPECT_EQ(actualizar::programa_nuevo(), std::nullopt) << c.nombre;
    }
}

TEST(Actualizar, AGoodPackageSwitchesInOneStepAndKeepsOneRollback) {
    const fs::path d = vion::fixtures::carpeta_temporal("Actualizar.bueno");
    Canal canal;
    const std::string p = paquete_de("nuevo");
    canal.publicar("0.1.45", p);
    const fs::path raiz = d / "lib";
    const actualizar::Instalacion donde = instalada(raiz);
    std::optional<std::uint64_t> total;
    std::uint64_t recibido = 0;
    const auto m = actualizar::buscar(canal.ajustes(), "0.1.44");
    ASSERT_TRUE(m.has_value());
    const fs::path programa =
        actualizar::instalar(*m, canal.ajustes().clave, donde, [&](std::optional<std::uint64_t> t, std::uint64_t n) {
            if (t) {
                EXPECT_FALSE(total.has_value());
                total = t;
            }
            recibido += n;
        });
    EXPECT_EQ(total, std::optional<std::uint64_t>(p.size()));
    EXPECT_EQ(recibido, p.size());
    EXPECT_EQ(programa, raiz / "actual" / "corvelle");
    EXPECT_EQ(actualizar::programa_nuevo(), programa);
    EXPECT_EQ(vion::plataforma::leer_bytes(programa), "nuevo");
    EXPECT_EQ(fs::read_symlink(raiz / "actual"), "0.1.45");
    EXPECT_EQ(fs::read_symlink(raiz / "anterior"), "0.1.44");
    // The version that ran stays for one rollback; the older one and the download are gone.
    EXPECT_EQ(contenido(raiz), (std::vector<std::string>{"0.1.44", "0.1.45", "actual", "anterior"}));
    EXPECT_EQ(actualizar::instalacion_de(raiz / "0.1.44" / "corvelle"), std::nullopt);
    // A second installation from the same running program (a second click) leaves the switched version alone.
    EXPECT_THROW(actualizar::instalar(*m, canal.ajustes().clave, donde, {}), base::FalloBase);
    EXPECT_EQ(fs::read_symlink(raiz / "actual"), "0.1.45");
    EXPECT_EQ(vion::plataforma::leer_bytes(programa), "nuevo");
}


TEST(Actualizar, ThePackageScriptSignsWhatItPacks) {
    const fs::path d = vion::fixtures::carpeta_temporal("Actualizar.paquete");
    const fs::path secreta = d / "secreta";
    const auto clave = vion::plataforma::ejecutar({std::string(VION_BUILD_DIR) + "/corvelle-firmar", "clave", secreta.string()}, 60.0);
    ASSERT_TRUE(clave.ok()) << clave.errores;
    EXPECT_EQ(fs::status(secreta).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::string publica = clave.salida;
    while (!publica.empty() && publica.back() == '\n') publica.pop_back();
    // A key is never overwritten.
    EXPECT_FALSE(vion::plataforma::ejecutar({std::string(VION_BUILD_DIR) + "/corvelle-firmar", "clave", secreta.string()}, 60.0).ok());
    std::ofstream(d / "notas") << "Arreglos.\n\nFixes.\n";

    Canal canal;
    const auto r = vion::plataforma::ejecutar({std::string(VION_SOURCE_DIR) + "/scripts/package", "--clave", secreta.string(),
                                               "--url", canal.url(""), "--notas", (d / "notas").string(), "--build",
                                               VION_BUILD_DIR, "--salida", (d / "salida").string()},
                                              600.0);
    ASSERT_TRUE(r.ok()) << r.salida << r.errores;
    const std::string nombre = std::string("corvelle-") + vion::VERSION_CORVELLE + "-linux-x86_64.tar.gz";
    for (const std::string& x : {nombre, std::string("latest.json"), std::string("latest.json.firma")})
        canal.poner(x, vion::plataforma::leer_bytes(d / "salida" / x));
    const actualizar::Ajustes ajustes{canal.url("latest.json"), publica};
    const auto m = actualizar::buscar(ajustes, "0.1.3");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->version, vion::VERSION_CORVELLE);
    EXPECT_EQ(m->notas, "Arreglos.\n\nFixes.\n");
    EXPECT_EQ(m->paquete.url, canal.url(nombre));
    const fs::path raiz = d / "lib";
    const fs::path programa = actualizar::instalar(*m, publica, instalada(raiz, "0.1.3"), {});
    EXPECT_TRUE(fs::is_regular_file(programa));
    EXPECT_TRUE(fs::is_regular_file(raiz / vion::VERSION_CORVELLE / "motor/bin/vion"));
    // Signed by another key, the same manifest is refused.
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    EXPECT_THROW(actualizar::buscar({canal.url("latest.json"), base64(pk, sizeof pk)}, "0.1.3"), base::FalloBase);
}

// The bridge of a program started with `argumentos` and `entorno` added: its announced line, and the next one after
// a restart (the same process, its output kept).
struct Programa {
    pid_t pid = -1;
    int salida = -1;
    ~Programa() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (salida >= 0) ::close(salida);
    }
    hm::Valor linea() {
        std::string l;
        char c;
        while (::read(salida, &c, 1) == 1 && c != '\n') l.push_back(c);
        return l.empty() ? hm::Valor() : hm::json_leer(l);
    }
};

std::unique_ptr<Programa> arrancar(const std::vector<std::string>& argumentos,
                                   const std::vector<std::pair<std::string, std::string>>& entorno) {
    auto p = std::make_unique<Programa>();
    int t[2];
    EXPECT_EQ(::pipe(t), 0);
    p->pid = ::fork();
    if (p->pid == 0) {
        ::dup2(t[1], 1);
        ::close(t[0]);
        ::close(t[1]);
        for (const auto& [k, v] : entorno) ::setenv(k.c_str(), v.c_str(), 1);
        std::vector<std::string> a = argumentos;
        std::vector<char*> argv;
        for (auto& x : a) argv.push_back(x.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(t[1]);
    p->salida = t[0];
    return p;
}

// A call through a bridge: its {"ok"} or {"error"} answer.
hm::Valor llamar(const hm::Valor& linea, const std::string& que) {
    const std::string pagina = linea["pagina"].como_texto();
    const std::string token = pagina.substr(pagina.find('#') + 1);
    const int puerto = std::stoi(linea["origen"].como_texto().substr(17));
    httplib::Client c("127.0.0.1", puerto);
    c.set_read_timeout(std::chrono::seconds(120));
    auto r = c.Post("/" + token + "/__puente/" + que, "{}", "application/json");
    if (!r || r->status != 200) return hm::Valor::mapa({{"error", hm::Valor("HTTP")}});
    return hm::json_leer(r->body);
}

TEST(Actualizar, TheInstalledProgramRestartsIntoTheNewVersion) {
    const fs::path d = vion::fixtures::carpeta_temporal("Actualizar.instalada");
    const fs::path prefijo = d / "prefijo";
    const auto inst = vion::plataforma::ejecutar(
        {"cmake", "--install", VION_BUILD_DIR, "--prefix", prefijo.string(), "--strip"}, 300.0);
    ASSERT_TRUE(inst.ok()) << inst.salida << inst.errores;

    // The layout: the program through two links into its version folder, the engine's base beside it, the desktop
    // entry the desktop's own checker accepts, the icons.
    const std::string version = vion::VERSION_CORVELLE;
    const fs::path carpeta = prefijo / "lib/corvelle" / version;
    EXPECT_EQ(fs::read_symlink(prefijo / "bin/corvelle"), "../lib/corvelle/actual/corvelle");
    EXPECT_EQ(fs::read_symlink(prefijo / "lib/corvelle/actual"), version);
    EXPECT_EQ(fs::canonical(prefijo / "bin/corvelle"), fs::canonical(carpeta / "corvelle"));
    EXPECT_TRUE(fs::is_regular_file(carpeta / "motor/bin/vion"));
    EXPECT_TRUE(fs::is_regular_file(carpeta / "motor/THIRD_PARTY_NOTICES.txt"));
    EXPECT_TRUE(fs::is_regular_file(carpeta / "motor/ffmpeg/ffprobe"));
    const fs::path entrada = prefijo / "share/applications/app.corvelle.linux.desktop";
    const auto valida = vion::plataforma::ejecutar({"desktop-file-validate", entrada.string()}, 60.0);
    EXPECT_TRUE(valida.ok() && valida.salida.empty()) << valida.salida << valida.errores;
    const std::string texto = vion::plataforma::leer_bytes(entrada);
    EXPECT_NE(texto.find("Exec=\"" + (prefijo / "bin/corvelle").string() + "\"\n"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Categories=AudioVideo;Video;\n"), std::string::npos);
    for (const char* icono : {"32x32/apps/app.corvelle.linux.png", "128x128/apps/app.corvelle.linux.png",
                              "scalable/apps/app.corvelle.linux.svg"})
        EXPECT_TRUE(fs::is_regular_file(prefijo / "share/icons/hicolor" / icono)) << icono;
    // The engine of the installed base answers.
    const auto motor = vion::plataforma::ejecutar({(carpeta / "motor/bin/vion").string(), "version"}, 60.0);
    EXPECT_TRUE(motor.ok()) << motor.errores;

    // The release: the version folder, with a version file that a test run reads as its version.
    const fs::path nueva = d / "nueva";
    fs::copy(carpeta, nueva, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::ofstream(nueva / "version-prueba") << "9.9.9\n";
    Canal canal;
    canal.publicar("9.9.9", empaquetar_carpeta(nueva));

    auto p = arrancar({(prefijo / "bin/corvelle").string(), "--sin-ventana", "--puerto", "0", "--actualizaciones-url",
                       canal.ajustes().url, "--actualizaciones-clave", canal.ajustes().clave},
                      {{"CORVELLE_PRUEBA_VERSION", "1"},
                       {"HOME", (d / "casa").string()},
                       {"XDG_DATA_HOME", (d / "casa/datos").string()},
                       {"XDG_CONFIG_HOME", (d / "casa/config").string()}});
    const hm::Valor antes = p->linea();
    ASSERT_TRUE(antes.es_mapa());
    EXPECT_EQ(llamar(antes, "shell/app/version")["ok"], hm::Valor(version));
    const hm::Valor oferta = llamar(antes, "shell/actualizador/buscar");
    EXPECT_EQ(oferta["ok"]["version"], hm::Valor("9.9.9")) << hm::json_texto(oferta);
    EXPECT_EQ(oferta["ok"]["body"], hm::Valor("Más rápido.\n\nFaster."));
    const hm::Valor instalado = llamar(antes, "shell/actualizador/descargar_instalar");
    EXPECT_EQ(instalado, hm::Valor::mapa({{"ok", hm::Valor()}})) << hm::json_texto(instalado);
    EXPECT_EQ(fs::read_symlink(prefijo / "lib/corvelle/actual"), "9.9.9");
    EXPECT_EQ(fs::read_symlink(prefijo / "lib/corvelle/anterior"), version);

    // The restart may end this process before its answer goes out.
    (void)llamar(antes, "shell/proceso/reiniciar");
    const hm::Valor despues = p->linea();
    ASSERT_TRUE(despues.es_mapa());
    EXPECT_EQ(llamar(despues, "shell/app/version")["ok"], hm::Valor("9.9.9"));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(p->pid) + "/exe"), prefijo / "lib/corvelle/9.9.9/corvelle");
    // Up to date now: nothing newer is offered.
    EXPECT_EQ(llamar(despues, "shell/actualizador/buscar"), hm::Valor::mapa({{"ok", hm::Valor()}}));
}

}  // namespace
}  // namespace corvelle::prueba
