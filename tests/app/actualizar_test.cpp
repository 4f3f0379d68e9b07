// The application's updater against a loopback channel (cpp-httplib) serving a package and a manifest signed with
// a key made here: which versions are offered, every damaged download refused with the running version left as
// it was, a good package switched to in one rename, and the installed program restarted into the new version.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>

#include "app/actualizar.h"
#include "app/base.h"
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
                if (!redireccion_.first.empty() && redireccion_.first == q.path.substr(1))
                    return r.set_redirect(redireccion_.second);
                auto it = archivos_.find(q.path.substr(1));
                if (it == archivos_.end()) {
                    r.status = 404;
                    return;
                }
                cuerpo = it->second;
                cortar = cortar_ == it->first;
            }
            std::chrono::milliseconds goteo{0};
            {
                std::lock_guard l(m_);
                if (goteo_.first == q.path.substr(1)) goteo = goteo_.second;
            }
            if (goteo.count() > 0) {
                // One byte at a time, `goteo` apart, while the trickle lasts and the client stays; then the rest.
                auto datos = std::make_shared<std::string>(std::move(cuerpo));
                const std::string nombre = q.path.substr(1);
                return r.set_content_provider(datos->size(), "application/octet-stream",
                                              [this, datos, nombre](std::size_t desde, std::size_t, httplib::DataSink& s) {
                                                  std::chrono::milliseconds paso{0};
                                                  {
                                                      std::lock_guard l(m_);
                                                      if (goteo_.first == nombre) paso = goteo_.second;
                                                  }
                                                  if (paso.count() == 0) return s.write(datos->data() + desde, datos->size() - desde);
                                                  std::this_thread::sleep_for(paso);
                                                  if (parar_ || !s.is_writable()) return false;
                                                  return s.write(datos->data() + desde, 1);
                                              });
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
        parar_ = true;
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
    void quitar(const std::string& nombre) {
        std::lock_guard l(m_);
        archivos_.erase(nombre);
    }
    void cortar(const std::string& nombre) {
        std::lock_guard l(m_);
        cortar_ = nombre;
    }
    // Answers `nombre` with a redirect to `destino` from now on (empty: no redirect).
    void redirigir(const std::string& nombre, const std::string& destino) {
        std::lock_guard l(m_);
        redireccion_ = {nombre, destino};
    }
    // Serves `nombre` one byte per `paso` from now on (empty: at full speed again).
    void gotear(const std::string& nombre, std::chrono::milliseconds paso) {
        std::lock_guard l(m_);
        goteo_ = {nombre, paso};
    }

private:
    httplib::Server servidor_;
    std::thread hilo_;
    int puerto_ = 0;
    std::mutex m_;
    std::map<std::string, std::string> archivos_;
    std::string cortar_;
    std::pair<std::string, std::string> redireccion_;
    std::pair<std::string, std::chrono::milliseconds> goteo_{"", std::chrono::milliseconds(0)};
    std::atomic<bool> parar_{false};
    unsigned char pk_[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk_[crypto_sign_SECRETKEYBYTES];
};

// A version folder packed as a release is: the program, its version and its engine base.
std::string paquete_de(const std::string& programa, const std::vector<EntradaTar>& mas = {},
                       const std::string& version = "0.1.45") {
    Empaque e;
    e.poner({"./", 'd', "", ""});
    e.poner({"./corvelle", 'f', programa, ""}, 0755);
    e.poner({"./version", 'f', version + "\n", ""});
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

// The versions' folder, but the lock file that every installation leaves (it holds no state).
std::vector<std::string> contenido(const fs::path& raiz) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(raiz))
        if (e.path().filename() != ".instalando") r.push_back(e.path().filename().string());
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
        EXPECT_EQ(std::string(e.what()), "firma: manifiesto de actualización sin firma válida");
    }
    canal.poner("latest.json", "{}");
    canal.poner("latest.json.firma", canal.firmar("{}"));
    EXPECT_THROW(actualizar::buscar(canal.ajustes(), "0.1.44"), base::FalloBase);
    try {
        actualizar::buscar({}, "0.1.44");
        ADD_FAILURE() << "checked without a channel";
    } catch (const actualizar::Fallo& e) {
        EXPECT_EQ(std::string(e.what()), "canal: esta versión de Corvelle no tiene canal de actualizaciones");
    }
    canal.poner("latest.json.firma", "");
    try {
        actualizar::buscar({canal.url("nada.json"), canal.ajustes().clave}, "0.1.44");
        ADD_FAILURE() << "a missing manifest was read";
    } catch (const actualizar::Fallo& e) {
        EXPECT_EQ(e.motivo, actualizar::Motivo::conexion) << e.what();
    }
}

// Every refusal of a check or an installation, with its text in both languages; the running version is left as it
// was and nothing is added beside it.
TEST(Actualizar, EveryDamagedDownloadLeavesTheRunningVersion) {
    const fs::path d = vion::fixtures::carpeta_temporal("Actualizar.danos");
    Canal canal;
    const std::string bueno = paquete_de("nuevo");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    const fs::path raiz = d / "lib";
    actualizar::Ganchos un_segundo_sin_datos;
    un_segundo_sin_datos.sin_datos = std::chrono::seconds(1);
    const struct {
        const char* nombre;
        std::function<void()> preparar;
        const char* texto;
        const char* en;
        bool al_buscar = false;                 // refused by the check already
        actualizar::Ganchos ganchos = {};
        std::function<void()> despues_de_instalada = {};  // what changes in the layout once it runs
        const char* actual = "0.1.44";
    } casos[] = {
        {"paquete cambiado",
         [&] {
             canal.publicar("0.1.45", bueno);
             std::string x = bueno;
             x[x.size() / 2] ^= 1;
             canal.poner("paquete.tar.gz", x);
         },
         "danado: el paquete llegó dañado (SHA-256)", "danado: the package arrived damaged (SHA-256)"},
        {"firma del paquete de otra clave",
         [&] {
             canal.publicar("0.1.45", bueno, [&](hm::Valor& m) {
                 m["paquete"].poner("firma", hm::Valor(canal.firmar(bueno, sk)));
             });
         },
         "firma: paquete sin firma válida", "firma: the package has no valid signature"},
        {"descarga corta",
         [&] {
             canal.publicar("0.1.45", bueno);
             canal.cortar("paquete.tar.gz");
         },
         "conexion: ", "conexion: "},
        {"tamaño de más",
         [&] {
             canal.publicar("0.1.45", bueno, [&](hm::Valor& m) {
                 m["paquete"].poner("bytes", hm::Valor(static_cast<std::uint64_t>(bueno.size() + 1)));
             });
         },
         "danado: el paquete no tiene el tamaño anunciado (", "danado: the package is not the size announced ("},
        // A server that sends less than announced and ends the transfer as complete: the release is broken, and
        // trying again gets the same.
        {"paquete truncado en el servidor",
         [&] {
             canal.publicar("0.1.45", bueno);
             canal.poner("paquete.tar.gz", bueno.substr(0, bueno.size() / 2));
         },
         "danado: el paquete no tiene el tamaño anunciado (", "danado: the package is not the size announced ("},
        {"tamaño de menos",
         [&] {
             canal.publicar("0.1.45", bueno, [&](hm::Valor& m) {
                 m["paquete"].poner("bytes", hm::Valor(static_cast<std::uint64_t>(bueno.size() - 1)));
             });
         },
         "danado: el paquete no tiene el tamaño anunciado", "danado: the package is not the size announced"},
        {"sin programa",
         [&] {
             Empaque e;
             e.poner({"./motor/bin/vion", 'f', "#!/bin/sh\n", ""}, 0755);
             canal.publicar("0.1.45", e.cerrar());
         },
         "danado: el paquete no trae el programa", "danado: the package does not hold the program"},
        // The version the program inside answers is the manifest's, or it would run as another one and be offered
        // the same update at every check.
        {"otra versión dentro", [&] { canal.publicar("0.1.45", paquete_de("nuevo", {}, "0.1.46")); },
         "danado: el manifiesto anuncia la versión 0.1.45 y el paquete trae la 0.1.46",
         "danado: the manifest announces version 0.1.45 and the package holds 0.1.46"},
        {"sin versión",
         [&] {
             Empaque e;
             e.poner({"./corvelle", 'f', "nuevo", ""}, 0755);
             canal.publicar("0.1.45", e.cerrar());
         },
         "danado: el paquete no dice su versión", "danado: the package does not state its version"},
        {"no es un paquete", [&] { canal.publicar("0.1.45", std::string(4096, 'x')); },
         "danado: no se pudo desempacar el paquete: paquete dañado",
         "danado: the package could not be unpacked: damaged package"},
        // The base's unpacker names the entry it refuses and why.
        {"enlaces que salen",
         [&] { canal.publicar("0.1.45", paquete_de("nuevo", {{"./s", 'l', "", "."}, {"./t", 'l', "", "s/s/../.."}})); },
         "inseguro: no se pudo desempacar el paquete: «./t»: enlace que sale de la carpeta",
         "inseguro: the package could not be unpacked: «./t»: link that goes outside the folder"},
        {"sube", [&] { canal.publicar("0.1.45", paquete_de("nuevo", {{"../fuera", 'f', "x", ""}})); },
         "inseguro: no se pudo desempacar el paquete: «../fuera»: sale de la carpeta",
         "inseguro: the package could not be unpacked: «../fuera»: goes outside the folder"},
        {"absoluta", [&] { canal.publicar("0.1.45", paquete_de("nuevo", {{"/tmp/fuera", 'f', "x", ""}})); },
         "inseguro: no se pudo desempacar el paquete: «/tmp/fuera»: nombre absoluto",
         "inseguro: the package could not be unpacked: «/tmp/fuera»: absolute name"},
        {"enlace duro", [&] { canal.publicar("0.1.45", paquete_de("nuevo", {{"./duro", 'h', "", "./corvelle"}})); },
         "inseguro: no se pudo desempacar el paquete: «./duro»: enlace duro",
         "inseguro: the package could not be unpacked: «./duro»: hard link"},
        {"dispositivo", [&] { canal.publicar("0.1.45", paquete_de("nuevo", {{"./nulo", 'c', "", ""}})); },
         "inseguro: no se pudo desempacar el paquete: «./nulo»: ni archivo, ni carpeta, ni enlace",
         "inseguro: the package could not be unpacked: «./nulo»: neither file, folder nor link"},
        // A signed manifest naming a package the server does not have: the release is broken, not the network.
        {"paquete que el servidor no tiene",
         [&] {
             canal.publicar("0.1.45", bueno);
             canal.quitar("paquete.tar.gz");
         },
         "danado: el servidor no tiene el paquete que anuncia el manifiesto (HTTP 404): la versión publicada está rota",
         "danado: the server does not have the package the manifest names (HTTP 404): the release on the server is broken"},
        // The channel is read by http or https alone, and a redirect may lead to https alone: the release's doing,
        // not the connection's. This channel is served over http, so every redirect from it is refused, and said so.
        {"manifiesto redirigido a http",
         [&] {
             canal.publicar("0.1.45", bueno);
             canal.poner("otro.json", canal.leer("latest.json"));
             canal.redirigir("latest.json", canal.url("otro.json"));
         },
         "redireccion: el canal se sirve por http, y de él no se sigue ninguna redirección sino a https: el manifiesto "
         "se redirigió a http://127.0.0.1:",
         "redireccion: the channel is served over http, and no redirect from it is followed but to https: the manifest "
         "was redirected to http://127.0.0.1:",
         true},
        {"paquete redirigido a http",
         [&] {
             canal.publicar("0.1.45", bueno);
             canal.poner("otro.tar.gz", bueno);
             canal.redirigir("paquete.tar.gz", "/otro.tar.gz");
         },
         "redireccion: el canal se sirve por http, y de él no se sigue ninguna redirección sino a https: el paquete "
         "se redirigió a http://127.0.0.1:",
         "redireccion: the channel is served over http, and no redirect from it is followed but to https: the package "
         "was redirected to http://127.0.0.1:"},
        // Nothing for the stall's limit (a second here): said so, not the whole download's deadline.
        {"descarga detenida",
         [&] {
             canal.publicar("0.1.45", bueno);
             canal.gotear("paquete.tar.gz", std::chrono::milliseconds(4000));
         },
         "conexion: la descarga se detuvo: 1 s sin recibir datos", "conexion: the download stalled: no data for 1 s", false,
         un_segundo_sin_datos},
        {"manifiesto de más",
         [&] {
             canal.publicar("0.1.45", bueno, [&](hm::Valor& m) { m.poner("notas", hm::Valor(std::string(1100000, 'x'))); });
         },
         "manifiesto: el manifiesto pasa de 1048576 bytes, su límite", "manifiesto: the manifest is over its limit of 1048576 bytes",
         true},
        // Another copy of the program switched to a version of its own after this one started.
        {"la versión en uso ya cambió", [&] { canal.publicar("0.1.45", bueno); },
         "ya_instalada: otra copia de Corvelle ya instaló la actualización: reinicia Corvelle para usarla", "ya_instalada: another copy of Corvelle has installed the update already: restart Corvelle to use it",
         false, {},
         [&] {
             fs::remove(raiz / "actual");
             fs::create_symlink("0.1.2", raiz / "actual");
         },
         "0.1.2"},
    };
    for (const auto& c : casos) {
        canal.cortar("");
        canal.gotear("", std::chrono::milliseconds(0));
        canal.redirigir("", "");
        c.preparar();
        const actualizar::Instalacion donde = instalada(raiz);
        if (c.despues_de_instalada) c.despues_de_instalada();
        const auto antes = contenido(raiz);
        try {
            const auto m = actualizar::buscar(canal.ajustes(), "0.1.44");
            ASSERT_TRUE(c.al_buscar || m.has_value()) << c.nombre;
            if (!c.al_buscar) actualizar::instalar(*m, canal.ajustes().clave, donde, {}, c.ganchos);
            ADD_FAILURE() << c.nombre << ": installed";
        } catch (const actualizar::Fallo& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.texto, 0), 0u) << c.nombre << ": " << e.what();
            EXPECT_EQ(e.en.rfind(c.en, 0), 0u) << c.nombre << ": " << e.en;
        }
        EXPECT_EQ(fs::read_symlink(raiz / "actual"), c.actual) << c.nombre;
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
    EXPECT_TRUE(fs::is_regular_file(raiz / ".instalando"));
    // The program that ran is still of the installation, one whose version in use changed under it: a second
    // installation from it (a second click) leaves the switched version alone.
    const auto vieja = actualizar::instalacion_de(raiz / "0.1.44" / "corvelle");
    ASSERT_TRUE(vieja.has_value());
    EXPECT_EQ(vieja->version, "0.1.44");
    EXPECT_EQ(actualizar::instalacion_de(d / "corvelle"), std::nullopt);
    try {
        actualizar::instalar(*m, canal.ajustes().clave, donde, {});
        ADD_FAILURE() << "installed twice";
    } catch (const actualizar::Fallo& e) {
        EXPECT_EQ(std::string(e.what()), "ya_instalada: otra copia de Corvelle ya instaló la actualización: reinicia Corvelle para usarla");
    }
    EXPECT_EQ(fs::read_symlink(raiz / "actual"), "0.1.45");
    EXPECT_EQ(vion::plataforma::leer_bytes(programa), "nuevo");
}


// A program running from `programa` (a copy of sleep): what /proc shows of a copy of Corvelle or of its engine.
struct Corriendo {
    pid_t pid = -1;
    explicit Corriendo(const fs::path& programa) {
        fs::create_directories(programa.parent_path());
        fs::copy_file("/bin/sleep", programa, fs::copy_options::overwrite_existing);
        pid = ::fork();
        if (pid == 0) {
            ::execl(programa.c_str(), programa.c_str(), "600", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Running from its file once /proc names it.
        for (int i = 0; i < 500 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe") != programa; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void parar() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Corriendo() { parar(); }
};

// A version folder a running program lies inside (another copy's engine here) stays through every later update,
// marked, and goes at the first start after nothing runs from it; a package of a version a copy runs is refused.
TEST(Actualizar, AVersionInUseStaysUntilAStartFindsItUnused) {
    const fs::path d = vion::fixtures::carpeta_temporal("Actualizar.en_uso");
    Canal canal;
    const fs::path raiz = d / "lib";
    const actualizar::Instalacion primera = instalada(raiz);
    Corriendo motor(raiz / "0.1.2/motor/bin/vion");
    canal.publicar("0.1.45", paquete_de("nuevo"));
    actualizar::instalar(*actualizar::buscar(canal.ajustes(), "0.1.44"), canal.ajustes().clave, primera, {});
    EXPECT_EQ(contenido(raiz), (std::vector<std::string>{".retirar-0.1.2", "0.1.2", "0.1.44", "0.1.45", "actual", "anterior"}));
    // The next update: the version before goes, nobody runs it; the one in use stays.
    const auto segunda = actualizar::instalacion_de(raiz / "0.1.45/corvelle");
    ASSERT_TRUE(segunda.has_value());
    canal.publicar("0.1.46", paquete_de("nuevo", {}, "0.1.46"));
    actualizar::instalar(*actualizar::buscar(canal.ajustes(), "0.1.45"), canal.ajustes().clave, *segunda, {});
    EXPECT_EQ(contenido(raiz), (std::vector<std::string>{".retirar-0.1.2", "0.1.2", "0.1.45", "0.1.46", "actual", "anterior"}));
    actualizar::limpiar_restos(raiz);
    EXPECT_TRUE(fs::is_regular_file(raiz / "0.1.2/motor/bin/vion"));
    motor.parar();
    actualizar::limpiar_restos(raiz);
    EXPECT_EQ(contenido(raiz), (std::vector<std::string>{"0.1.45", "0.1.46", "actual", "anterior"}));

    // A copy still runs 0.1.47 (it was rolled back from): its folder is not replaced under it.
    Corriendo otra(raiz / "0.1.47/corvelle");
    const auto tercera = actualizar::instalacion_de(raiz / "0.1.46/corvelle");
    ASSERT_TRUE(tercera.has_value());
    canal.publicar("0.1.47", paquete_de("otro", {}, "0.1.47"));
    try {
        actualizar::instalar(*actualizar::buscar(canal.ajustes(), "0.1.46"), canal.ajustes().clave, *tercera, {});
        ADD_FAILURE() << "installed over a running copy";
    } catch (const actualizar::Fallo& e) {
        EXPECT_EQ(std::string(e.what()), "otro: otra copia de Corvelle usa la versión 0.1.47: ciérrala y vuelve a intentar");
        EXPECT_EQ(e.en, "otro: another copy of Corvelle runs version 0.1.47: close it and try again");
    }
    EXPECT_EQ(fs::read_symlink(raiz / "actual"), "0.1.46");
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(otra.pid) + "/exe"), raiz / "0.1.47/corvelle");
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
    // The script builds what it packs, and the build folder under test must not be rebuilt beneath the checks that
    // run its programs: it packs this build's installed version folder (what the build made, installed without a
    // build) from a build folder of its own. A build with an update channel takes only its own key, which a test
    // never has: that folder's channel then checks the test's key.
    const std::string cache = vion::plataforma::leer_bytes(fs::path(VION_BUILD_DIR) / "CMakeCache.txt");
    const std::size_t con = cache.find("\nCORVELLE_ACTUALIZACIONES_CLAVE:STRING=");
    const bool con_canal = con != std::string::npos && cache[cache.find('=', con) + 1] != '\n';
    std::string build;
    {
        const auto inst = vion::plataforma::ejecutar(
            {"cmake", "--install", VION_BUILD_DIR, "--prefix", (d / "instalada").string(), "--component", "Unspecified"},
            300.0);
        ASSERT_TRUE(inst.ok()) << inst.salida << inst.errores;
        const std::string v = vion::VERSION_CORVELLE;
        fs::create_directories(d / "propia");
        std::ofstream cm(d / "propia/CMakeLists.txt");
        cm << "cmake_minimum_required(VERSION 3.24)\nproject(propia LANGUAGES NONE)\n";
        if (con_canal)
            cm << "set(CORVELLE_ACTUALIZACIONES_ANFITRION \"ejemplo.invalid\" CACHE STRING \"\")\n"
                  "set(CORVELLE_ACTUALIZACIONES_CLAVE \"" << publica << "\" CACHE STRING \"\")\n";
        cm << "foreach(t corvelle corvelle_motor corvelle_iconos corvelle_despojados)\n  add_custom_target(${t})\nendforeach()\n"
            "add_custom_target(corvelle-firmar COMMAND \"${CMAKE_COMMAND}\" -E create_symlink \"" << VION_BUILD_DIR
            << "/corvelle-firmar\" \"${CMAKE_BINARY_DIR}/corvelle-firmar\")\n"
            "install(DIRECTORY \"" << (d / "instalada/lib/corvelle" / v).string() << "/\" DESTINATION lib/corvelle/" << v
            << " USE_SOURCE_PERMISSIONS)\n"
            "install(CODE [[file(CREATE_LINK " << v << " \"${CMAKE_INSTALL_PREFIX}/lib/corvelle/actual\" SYMBOLIC)]])\n";
        cm.close();
        build = (d / "propia/build").string();
        const auto conf = vion::plataforma::ejecutar({"cmake", "-S", (d / "propia").string(), "-B", build, "-G", "Ninja"}, 120.0);
        ASSERT_TRUE(conf.ok()) << conf.salida << conf.errores;
    }
    // The notes as text, as the README writes them.
    Canal canal;
    const auto r = vion::plataforma::ejecutar({std::string(VION_SOURCE_DIR) + "/scripts/package", "--clave", secreta.string(),
                                               "--url", canal.url(""), "--notas", "Arreglos.\n\nFixes.\n", "--build",
                                               build, "--salida", (d / "salida").string()},
                                              600.0);
    ASSERT_TRUE(r.ok()) << r.salida << r.errores;
    // A build without a channel: its installed copies never look for the release, which is said.
    EXPECT_EQ(r.errores.find("package: warning: this build has no update channel") != std::string::npos, !con_canal)
        << r.errores;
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
    // With the data the engine reads beside itself.
    EXPECT_TRUE(fs::is_regular_file(raiz / vion::VERSION_CORVELLE / "motor/bin/style_template.json"));
    // The music step's own program beside the engine, as the step's notice tells the user to run it.
    EXPECT_TRUE(fs::is_regular_file(raiz / vion::VERSION_CORVELLE / "motor/bin/tunecut"));
    // The programs it ships are stripped: no debug sections (which carried the build's source and build paths).
    for (const fs::path& binario : {programa, raiz / vion::VERSION_CORVELLE / "motor/bin/vion",
                                    raiz / vion::VERSION_CORVELLE / "motor/bin/tunecut"}) {
        const std::string bytes = vion::plataforma::leer_bytes(binario);
        std::cout << "package: " << binario.filename().string() << " " << bytes.size() << " bytes\n";
        EXPECT_EQ(bytes.find(".debug_"), std::string::npos) << binario;
    }
    std::cout << "package: " << nombre << " " << fs::file_size(d / "salida" / nombre) << " bytes\n";
    // Signed by another key, the same manifest is refused.
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    EXPECT_THROW(actualizar::buscar({canal.url("latest.json"), base64(pk, sizeof pk)}, "0.1.3"), base::FalloBase);
}

// The script on a small tree of its own (stand-in targets, a version folder with a program, an update channel):
// the notes as text or from a file; what no installed copy would accept refused before the build (the stand-in
// program's target leaves a mark when built); on a failure nothing of the release in the output folder, nor the
// folder when the run made it.
TEST(Actualizar, ThePackageScriptOnASmallTreeLeavesNothingHalfMade) {
    const fs::path d = vion::fixtures::carpeta_temporal("Actualizar.paquete_chico");
    const fs::path fuente = d / "fuente", build = d / "build";
    fs::create_directories(fuente);
    const std::string firmar = std::string(VION_BUILD_DIR) + "/corvelle-firmar";
    const fs::path secreta = d / "secreta", otra = d / "otra";
    const auto clave = vion::plataforma::ejecutar({firmar, "clave", secreta.string()}, 60.0);
    ASSERT_TRUE(clave.ok());
    ASSERT_TRUE(vion::plataforma::ejecutar({firmar, "clave", otra.string()}, 60.0).ok());
    std::string publica = clave.salida;
    while (!publica.empty() && publica.back() == '\n') publica.pop_back();
    std::ofstream(fuente / "corvelle") << "#!/bin/sh\n";
    std::ofstream(fuente / "CMakeLists.txt") << R"(cmake_minimum_required(VERSION 3.24)
project(chico VERSION 7.7.7 LANGUAGES NONE)
set(CORVELLE_ACTUALIZACIONES_ANFITRION "ejemplo.invalid" CACHE STRING "")
set(CORVELLE_ACTUALIZACIONES_CLAVE ")" + publica + R"(" CACHE STRING "")
add_custom_target(corvelle COMMAND "${CMAKE_COMMAND}" -E touch "${CMAKE_BINARY_DIR}/construido")
foreach(t corvelle_motor corvelle_iconos corvelle_despojados)
  add_custom_target(${t})
endforeach()
add_custom_target(corvelle-firmar COMMAND "${CMAKE_COMMAND}" -E create_symlink ")" +
                                                 firmar + R"(" "${CMAKE_BINARY_DIR}/corvelle-firmar")
install(PROGRAMS corvelle DESTINATION lib/corvelle/7.7.7)
install(CODE [[file(CREATE_LINK 7.7.7 "${CMAKE_INSTALL_PREFIX}/lib/corvelle/actual" SYMBOLIC)]])
)";
    const auto conf = vion::plataforma::ejecutar({"cmake", "-S", fuente.string(), "-B", build.string(), "-G", "Ninja"}, 120.0);
    ASSERT_TRUE(conf.ok()) << conf.salida << conf.errores;
    const std::string script = std::string(VION_SOURCE_DIR) + "/scripts/package";
    auto empaquetar = [&](const fs::path& salida, std::vector<std::string> notas, const fs::path& clave,
                          const std::string& url = "https://ejemplo.invalid/r/",
                          std::vector<std::pair<std::string, std::string>> entorno = {}) {
        vion::plataforma::Orden o;
        o.argumentos = {script, "--clave", clave.string(), "--url", url, "--build", build.string(),
                        "--salida", salida.string()};
        o.argumentos.insert(o.argumentos.end(), notas.begin(), notas.end());
        o.limite_s = 120.0;
        o.entorno = std::move(entorno);
        return vion::plataforma::ejecutar(o);
    };
    auto archivos = [](const fs::path& c) {
        std::vector<std::string> r;
        if (fs::exists(c))
            for (const auto& e : fs::directory_iterator(c)) r.push_back(e.path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    };
    const std::vector<std::string> tres = {"corvelle-7.7.7-linux-x86_64.tar.gz", "latest.json", "latest.json.firma"};
    // The user's own install's manifest in the build stays as it was (the README removes by it).
    std::ofstream(build / "install_manifest.txt") << "/home/u/.local/bin/corvelle\n";
    const auto bien = empaquetar(d / "texto", {"--notas", "Arreglos.\n\nFixes."}, secreta);
    ASSERT_TRUE(bien.ok()) << bien.salida << bien.errores;
    EXPECT_EQ(bien.errores.find("warning"), std::string::npos) << bien.errores;
    EXPECT_EQ(vion::plataforma::leer_bytes(build / "install_manifest.txt"), "/home/u/.local/bin/corvelle\n");
    EXPECT_EQ(archivos(d / "texto"), tres);
    EXPECT_EQ(hm::json_leer(vion::plataforma::leer_bytes(d / "texto/latest.json"))["notas"], hm::Valor("Arreglos.\n\nFixes."));
    std::ofstream(d / "notas.txt") << "Del archivo.\n\nFrom the file.\n";
    // A reproducible build's date (SOURCE_DATE_EPOCH) is the manifest's, not the day it ran.
    ASSERT_TRUE(empaquetar(d / "archivo", {"--notas-archivo", (d / "notas.txt").string()}, secreta,
                           "https://ejemplo.invalid/r/", {{"SOURCE_DATE_EPOCH", "1000000000"}})
                    .ok());
    const hm::Valor de_archivo = hm::json_leer(vion::plataforma::leer_bytes(d / "archivo/latest.json"));
    EXPECT_EQ(de_archivo["notas"], hm::Valor("Del archivo.\n\nFrom the file.\n"));
    EXPECT_EQ(de_archivo["fecha"], hm::Valor("2001-09-09"));
    const auto epoca_mala = empaquetar(d / "epoca", {"--notas", "x"}, secreta, "https://ejemplo.invalid/r/",
                                       {{"SOURCE_DATE_EPOCH", "ayer"}});
    EXPECT_FALSE(epoca_mala.ok());
    EXPECT_NE(epoca_mala.errores.find("SOURCE_DATE_EPOCH=ayer is not a number of seconds"), std::string::npos)
        << epoca_mala.errores;
    EXPECT_FALSE(fs::exists(d / "epoca"));

    // Failures, each said by what it names and before anything is built; none leaves anything, and an output
    // folder the run would have made is not there after it.
    std::ofstream(d / "mala") << "no es una clave\n";
    fs::create_directories(d / "carpeta-de-notas");
    const struct {
        const char* nombre;
        std::vector<std::string> notas;
        fs::path clave;
        std::string url;
        std::string dice;
    } fallos[] = {
        {"sin archivo", {"--notas-archivo", (d / "no-esta").string()}, secreta, "https://ejemplo.invalid/r/", "no-esta"},
        {"notas en una carpeta", {"--notas-archivo", (d / "carpeta-de-notas").string()}, secreta, "https://ejemplo.invalid/r/",
         "carpeta-de-notas is a folder"},
        {"las dos", {"--notas", "x", "--notas-archivo", (d / "notas.txt").string()}, secreta, "https://ejemplo.invalid/r/",
         "one or the other"},
        {"clave mala", {"--notas", "x"}, d / "mala", "https://ejemplo.invalid/r/", "is not a secret key"},
        {"clave de otro canal", {"--notas", "x"}, otra, "https://ejemplo.invalid/r/", "is not this build's"},
        {"no es una dirección", {"--notas", "x"}, secreta, "no-es-una-url", "not an http:// or https:// address"},
        {"ftp", {"--notas", "x"}, secreta, "ftp://ejemplo.invalid/r/", "not an http:// or https:// address"},
        {"sin anfitrión", {"--notas", "x"}, secreta, "https://", "not an http:// or https:// address"},
    };
    fs::remove(build / "construido");
    for (const auto& f : fallos) {
        const fs::path salida = d / "fallo" / f.nombre;
        const auto r = empaquetar(salida, f.notas, f.clave, f.url);
        EXPECT_FALSE(r.ok()) << f.nombre;
        EXPECT_NE(r.errores.find(f.dice), std::string::npos) << f.nombre << ": " << r.errores;
        EXPECT_FALSE(fs::exists(salida)) << f.nombre << ": " << r.errores;
        EXPECT_FALSE(fs::exists(build / "construido")) << f.nombre << ": built before refusing";
    }
    // A failure once the folder is made (the install fails): the folder goes again, a folder that was there stays.
    std::ofstream(fuente / "CMakeLists.txt", std::ios::app) << "install(CODE [[message(FATAL_ERROR \"no\")]])\n";
    const fs::path nueva = d / "fallo/nueva/dentro";
    EXPECT_FALSE(empaquetar(nueva, {"--notas", "x"}, secreta).ok());
    EXPECT_FALSE(fs::exists(d / "fallo/nueva"));
    fs::create_directories(d / "fallo/ya");
    EXPECT_FALSE(empaquetar(d / "fallo/ya", {"--notas", "x"}, secreta).ok());
    EXPECT_EQ(archivos(d / "fallo/ya"), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_directory(d / "fallo/ya"));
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
                                   const std::vector<std::pair<std::string, std::string>>& entorno,
                                   std::optional<uid_t> usuario = std::nullopt) {
    auto p = std::make_unique<Programa>();
    int t[2];
    EXPECT_EQ(::pipe(t), 0);
    p->pid = ::fork();
    if (p->pid == 0) {
        ::dup2(t[1], 1);
        ::close(t[0]);
        ::close(t[1]);
        for (const auto& [k, v] : entorno) ::setenv(k.c_str(), v.c_str(), 1);
        if (usuario && (::setgid(*usuario) != 0 || ::setuid(*usuario) != 0)) ::_exit(126);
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
hm::Valor llamar(const hm::Valor& linea, const std::string& que, int espera_s = 120, const std::string& cuerpo = "{}") {
    const std::string pagina = linea["pagina"].como_texto();
    const std::string token = pagina.substr(pagina.find('#') + 1);
    const int puerto = std::stoi(linea["origen"].como_texto().substr(17));
    httplib::Client c("127.0.0.1", puerto);
    c.set_read_timeout(std::chrono::seconds(espera_s));
    auto r = c.Post("/" + token + "/__puente/" + que, cuerpo, "application/json");
    if (!r || r->status != 200) return hm::Valor::mapa({{"error", hm::Valor("HTTP")}});
    return hm::json_leer(r->body);
}

// The build's install_manifest.txt, or nothing when there is none.
std::optional<std::string> lista_del_usuario() {
    const fs::path lista = fs::path(VION_BUILD_DIR) / "install_manifest.txt";
    if (!fs::exists(lista)) return std::nullopt;
    return vion::plataforma::leer_bytes(lista);
}

// Installs the build into `prefijo` by its component, as the release script does: the build's install_manifest.txt
// is the user's own install's list (the README removes by it), and a test run leaves it as it was.
void instalar_build(const fs::path& prefijo) {
    const auto antes = lista_del_usuario();
    const auto r = vion::plataforma::ejecutar(
        {"cmake", "--install", VION_BUILD_DIR, "--prefix", prefijo.string(), "--component", "Unspecified"}, 300.0);
    EXPECT_TRUE(r.ok()) << r.salida << r.errores;
    EXPECT_EQ(lista_del_usuario(), antes) << "the install wrote the user's install_manifest.txt";
}

TEST(Actualizar, TheInstalledProgramRestartsIntoTheNewVersion) {
    const fs::path d = vion::fixtures::carpeta_temporal("Actualizar.instalada");
    const fs::path prefijo = d / "prefijo";
    instalar_build(prefijo);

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
    for (const char* icono : {"32x32/apps/app.corvelle.linux.png", "48x48/apps/app.corvelle.linux.png",
                              "128x128/apps/app.corvelle.linux.png",
                              "scalable/apps/app.corvelle.linux.svg"})
        EXPECT_TRUE(fs::is_regular_file(prefijo / "share/icons/hicolor" / icono)) << icono;
    // The engine of the installed base answers.
    const auto motor = vion::plataforma::ejecutar({(carpeta / "motor/bin/vion").string(), "version"}, 60.0);
    EXPECT_TRUE(motor.ok()) << motor.errores;

    // The release: the version folder, with a version file that a test run reads as its version.
    const fs::path nueva = d / "nueva";
    fs::copy(carpeta, nueva, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::ofstream(nueva / "version", std::ios::trunc) << "9.9.9\n";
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
    // The icon a browser asks every page for is the installed one (the window takes the same files).
    {
        httplib::Client c("127.0.0.1", std::stoi(antes["origen"].como_texto().substr(17)));
        const auto icono = c.Get("/favicon.ico");
        ASSERT_TRUE(icono);
        EXPECT_EQ(icono->status, 200);
        EXPECT_EQ(icono->get_header_value("Content-Type"), "image/png");
        EXPECT_EQ(icono->body, vion::plataforma::leer_bytes(prefijo / "share/icons/hicolor/32x32/apps/app.corvelle.linux.png"));
    }
    // The installed program is a release: the tests' routes of the build's program are not there, under the token
    // or not, and its real updater takes no script.
    {
        const std::string pagina = antes["pagina"].como_texto();
        const std::string token = pagina.substr(pagina.find('#') + 1);
        httplib::Client c("127.0.0.1", std::stoi(antes["origen"].como_texto().substr(17)));
        for (const std::string& ruta : {"/" + token + "/__prueba/registro", std::string("/__prueba/registro")}) {
            const auto r = c.Get(ruta);
            ASSERT_TRUE(r) << ruta;
            EXPECT_EQ(r->status, 404) << ruta;
        }
        // A body is posted to them as to any path the program does not serve (the media server's answer).
        const std::string guion = R"({"actualizador/buscar": [{"version": "7.7.7"}]})";
        const auto ninguna = c.Post("/" + token + "/__ninguna", guion, "application/json");
        ASSERT_TRUE(ninguna);
        EXPECT_GE(ninguna->status, 400);
        for (const char* que : {"guion", "evento"}) {
            const auto r = c.Post("/" + token + "/__prueba/" + que, guion, "application/json");
            ASSERT_TRUE(r) << que;
            EXPECT_EQ(r->status, ninguna->status) << que;
        }
    }
    const hm::Valor oferta = llamar(antes, "shell/actualizador/buscar");
    EXPECT_EQ(oferta["ok"]["version"], hm::Valor("9.9.9")) << hm::json_texto(oferta);
    EXPECT_EQ(oferta["ok"]["body"], hm::Valor("Más rápido.\n\nFaster."));
    // No leftovers of this version's download: the name was this process's own.
    const hm::Valor instalado = llamar(antes, "shell/actualizador/descargar_instalar");
    EXPECT_EQ(instalado, hm::Valor::mapa({{"ok", hm::Valor()}})) << hm::json_texto(instalado);
    EXPECT_EQ(fs::read_symlink(prefijo / "lib/corvelle/actual"), "9.9.9");
    EXPECT_EQ(fs::read_symlink(prefijo / "lib/corvelle/anterior"), version);

    // The restart may end this process before its answer goes out.
    (void)llamar(antes, "shell/proceso/reiniciar");
    const hm::Valor despues = p->linea();
    ASSERT_TRUE(despues.es_mapa());
    // The restarted program listens where the page is, under the same token: the open page carries on.
    EXPECT_EQ(despues["pagina"], antes["pagina"]);
    EXPECT_EQ(llamar(despues, "shell/app/version")["ok"], hm::Valor("9.9.9"));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(p->pid) + "/exe"), prefijo / "lib/corvelle/9.9.9/corvelle");
    // Up to date now: nothing newer is offered.
    EXPECT_EQ(llamar(despues, "shell/actualizador/buscar"), hm::Valor::mapa({{"ok", hm::Valor()}}));
}

// A scratch installation of the build (stripped, as a release is) and a release of it as version `nueva`.
struct Instalada {
    fs::path prefijo, raiz;
    std::string version;
};
Instalada instalar_prefijo(const fs::path& d) {
    Instalada i{d / "prefijo", d / "prefijo/lib/corvelle", vion::VERSION_CORVELLE};
    instalar_build(i.prefijo);
    return i;
}
void publicar_version(Canal& canal, const Instalada& i, const fs::path& d, const std::string& nueva) {
    const fs::path carpeta = d / ("nueva-" + nueva);
    fs::copy(i.raiz / i.version, carpeta, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::ofstream(carpeta / "version", std::ios::trunc) << nueva << "\n";
    canal.publicar(nueva, empaquetar_carpeta(carpeta));
}
std::unique_ptr<Programa> puente_de(const Instalada& i, const Canal& canal, const fs::path& casa,
                                    std::optional<uid_t> usuario = std::nullopt) {
    return arrancar({(i.prefijo / "bin/corvelle").string(), "--sin-ventana", "--puerto", "0", "--actualizaciones-url",
                     canal.ajustes().url, "--actualizaciones-clave", canal.ajustes().clave},
                    {{"CORVELLE_PRUEBA_VERSION", "1"},
                     {"HOME", casa.string()},
                     {"XDG_DATA_HOME", (casa / "datos").string()},
                     {"XDG_CONFIG_HOME", (casa / "config").string()}},
                    usuario);
}
// Names in `raiz` starting with `prefijo`.
std::vector<std::string> empiezan(const fs::path& raiz, const std::string& prefijo) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(raiz))
        if (e.path().filename().string().rfind(prefijo, 0) == 0) r.push_back(e.path().filename().string());
    return r;
}
bool esperar_que(const std::function<bool()>& cond, std::chrono::seconds hasta = std::chrono::seconds(60)) {
    const auto fin = std::chrono::steady_clock::now() + hasta;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(Actualizar, OneInstallAtATimeAcrossProcesses) {
    const fs::path d = vion::fixtures::carpeta_temporal("Actualizar.dos");
    const Instalada i = instalar_prefijo(d);
    Canal canal;
    publicar_version(canal, i, d, "9.9.9");
    auto a = puente_de(i, canal, d / "casa-a");
    auto b = puente_de(i, canal, d / "casa-b");
    const hm::Valor la = a->linea(), lb = b->linea();
    ASSERT_TRUE(la.es_mapa() && lb.es_mapa());
    // The first one's download trickles while the second asks.
    canal.gotear("paquete.tar.gz", std::chrono::milliseconds(2));
    hm::Valor primera;
    std::thread t([&] { primera = llamar(la, "shell/actualizador/descargar_instalar"); });
    ASSERT_TRUE(esperar_que([&] { return !empiezan(i.raiz, ".descarga-").empty(); }));
    // Its download is named for its process.
    EXPECT_EQ(empiezan(i.raiz, ".descarga-"), std::vector<std::string>{".descarga-9.9.9-" + std::to_string(a->pid)});
    EXPECT_EQ(llamar(lb, "shell/actualizador/descargar_instalar"),
              hm::Valor::mapa({{"error", hm::Valor("ocupado: otra instalación está en curso")},
                               {"en", hm::Valor("ocupado: another installation is under way")}}));
    canal.gotear("", std::chrono::milliseconds(0));
    t.join();
    EXPECT_EQ(primera, hm::Valor::mapa({{"ok", hm::Valor()}})) << hm::json_texto(primera);
    EXPECT_EQ(fs::read_symlink(i.raiz / "actual"), "9.9.9");
    EXPECT_TRUE(empiezan(i.raiz, ".descarga-").empty());
    EXPECT_TRUE(empiezan(i.raiz, ".armando-").empty());
    // The second copy still runs the version before: a restart is what it needs, in both languages.
    const hm::Valor cambiada = hm::Valor::mapa({{"error", hm::Valor("ya_instalada: otra copia de Corvelle ya instaló la actualización: reinicia Corvelle para usarla")},
                                                {"en", hm::Valor("ya_instalada: another copy of Corvelle has installed the update already: restart Corvelle to use it")}});
    EXPECT_EQ(llamar(lb, "shell/actualizador/buscar"), cambiada);
    EXPECT_EQ(llamar(lb, "shell/actualizador/descargar_instalar"), cambiada);
    EXPECT_EQ(fs::read_symlink(i.raiz / "actual"), "9.9.9");
}

// Two copies of one installation: the first updates twice, and the version the second runs stays under it (its
// engine answers) until a start after it ends. A copy whose folder was removed all the same says to restart.
TEST(Actualizar, TwoRunningCopiesAndTwoUpdates) {
    const fs::path d = vion::fixtures::carpeta_temporal("Actualizar.copias");
    const Instalada i = instalar_prefijo(d);
    Canal canal;
    publicar_version(canal, i, d, "9.9.8");
    auto a = puente_de(i, canal, d / "casa-a");
    auto b = puente_de(i, canal, d / "casa-b");
    const hm::Valor la = a->linea(), lb = b->linea();
    ASSERT_TRUE(la.es_mapa() && lb.es_mapa());
    const std::string version_motor = R"({"args": ["version"]})";
    const auto motor_responde = [&](const hm::Valor& linea) {
        const hm::Valor r = llamar(linea, "motor_consultar", 120, version_motor);
        return r.buscar("ok") != nullptr && r["ok"].es_lista() && !r["ok"].como_lista().empty();
    };
    ASSERT_TRUE(motor_responde(lb));
    const hm::Valor bien = hm::Valor::mapa({{"ok", hm::Valor()}});

    EXPECT_EQ(llamar(la, "shell/actualizador/descargar_instalar"), bien);
    (void)llamar(la, "shell/proceso/reiniciar");
    const hm::Valor la2 = a->linea();
    ASSERT_TRUE(la2.es_mapa());
    EXPECT_EQ(llamar(la2, "shell/app/version")["ok"], hm::Valor("9.9.8"));
    publicar_version(canal, i, d, "9.9.9");
    EXPECT_EQ(llamar(la2, "shell/actualizador/descargar_instalar"), bien);
    EXPECT_EQ(fs::read_symlink(i.raiz / "actual"), "9.9.9");
    EXPECT_EQ(fs::read_symlink(i.raiz / "anterior"), "9.9.8");

    // The second copy's version stays while it runs: its program and engine are there.
    const fs::path exe_b = fs::read_symlink("/proc/" + std::to_string(b->pid) + "/exe");
    EXPECT_EQ(exe_b, fs::canonical(i.raiz) / i.version / "corvelle");
    EXPECT_TRUE(motor_responde(lb));
    EXPECT_TRUE(fs::is_regular_file(i.raiz / (".retirar-" + i.version)));

    // A start while it runs leaves it; the first start after it ends removes it.
    { auto c = puente_de(i, canal, d / "casa-c"); ASSERT_TRUE(c->linea().es_mapa()); }
    EXPECT_TRUE(fs::is_directory(i.raiz / i.version));
    b.reset();
    auto c = puente_de(i, canal, d / "casa-c");
    ASSERT_TRUE(c->linea().es_mapa());
    EXPECT_EQ(contenido(i.raiz), (std::vector<std::string>{"9.9.8", "9.9.9", "actual", "anterior"}));

    // A copy running from a folder removed under it (by hand): its engine calls say to restart, in both languages.
    auto e = arrancar({(i.raiz / "9.9.8/corvelle").string(), "--sin-ventana", "--puerto", "0"},
                      {{"HOME", (d / "casa-e").string()}, {"XDG_DATA_HOME", (d / "casa-e/datos").string()},
                       {"XDG_CONFIG_HOME", (d / "casa-e/config").string()}});
    const hm::Valor le = e->linea();
    ASSERT_TRUE(le.es_mapa());
    fs::remove_all(i.raiz / "9.9.8");
    const hm::Valor reinicia =
        hm::Valor::mapa({{"error", hm::Valor("la versión de Corvelle que corre ya no está instalada: reinicia Corvelle")},
                         {"en", hm::Valor("the version of Corvelle that runs is no longer installed: restart Corvelle")}});
    EXPECT_EQ(llamar(le, "motor_consultar", 120, version_motor), reinicia);
    EXPECT_EQ(llamar(le, "motor_iniciar", 120, R"({"id": "t1", "args": ["version"]})"), reinicia);
}

TEST(Actualizar, AKilledDownloadIsCleanedAtTheNextStart) {
    const fs::path d = vion::fixtures::carpeta_temporal("Actualizar.muerta");
    const Instalada i = instalar_prefijo(d);
    Canal canal;
    publicar_version(canal, i, d, "9.9.9");
    canal.gotear("paquete.tar.gz", std::chrono::milliseconds(50));
    {
        auto a = puente_de(i, canal, d / "casa");
        const hm::Valor la = a->linea();
        ASSERT_TRUE(la.es_mapa());
        std::thread([la] { (void)llamar(la, "shell/actualizador/descargar_instalar", 5); }).detach();
        ASSERT_TRUE(esperar_que([&] { return !empiezan(i.raiz, ".descarga-").empty(); }));
        ::kill(a->pid, SIGKILL);
    }  // reaped
    ASSERT_EQ(empiezan(i.raiz, ".descarga-").size(), 1u);
    auto b = puente_de(i, canal, d / "casa");
    ASSERT_TRUE(b->linea().es_mapa());
    EXPECT_TRUE(empiezan(i.raiz, ".descarga-").empty());
    EXPECT_EQ(fs::read_symlink(i.raiz / "actual"), i.version);
}

TEST(Actualizar, AnUnwritableInstallationIsNotOffered) {
    const fs::path d = vion::fixtures::carpeta_temporal("Actualizar.ajena");
    const Instalada i = instalar_prefijo(d);
    Canal canal;
    publicar_version(canal, i, d, "9.9.9");
    const fs::path casa = d / "casa";
    fs::create_directories(casa);
    // Root writes anywhere: the program then runs as another user, for whom the installation is not its own.
    std::optional<uid_t> otro;
    if (::geteuid() == 0) {
        otro = 65534;
        ASSERT_EQ(::chown(casa.c_str(), *otro, *otro), 0);
    } else {
        fs::permissions(i.raiz, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    }
    auto p = puente_de(i, canal, casa, otro);
    const hm::Valor l = p->linea();
    ASSERT_TRUE(l.es_mapa()) << "the program did not start as the other user (can it reach " << i.prefijo << "?)";
    const hm::Valor r = llamar(l, "shell/actualizador/buscar");
    ASSERT_TRUE(r["error"].es_texto()) << hm::json_texto(r);
    EXPECT_EQ(r["error"].como_texto().rfind("permiso: esta instalación no se puede actualizar sola: " + i.raiz.string(), 0), 0u)
        << r["error"].como_texto();
    EXPECT_EQ(r["en"].texto_o("").rfind("permiso: this installation cannot update itself: " + i.raiz.string(), 0), 0u)
        << hm::json_texto(r);
    EXPECT_EQ(fs::read_symlink(i.raiz / "actual"), i.version);
    fs::permissions(i.raiz, fs::perms::owner_all, fs::perm_options::add);
}

// The bridge of a build with a channel compiled in checks it, as the window does; its options replace it.
TEST(Actualizar, TheBridgeTakesTheCompiledInChannel) {
    const fs::path d = vion::fixtures::carpeta_temporal("Actualizar.compilado");
    const std::vector<std::pair<std::string, std::string>> entorno = {{"HOME", (d / "casa").string()},
                                                                      {"XDG_DATA_HOME", (d / "casa/datos").string()},
                                                                      {"XDG_CONFIG_HOME", (d / "casa/config").string()}};
    const std::string programa = std::string(VION_BUILD_DIR) + "/tests/corvelle_con_canal";
    auto p = arrancar({programa, "--sin-ventana", "--puerto", "0"}, entorno);
    const hm::Valor l = p->linea();
    ASSERT_TRUE(l.es_mapa());
    const hm::Valor r = llamar(l, "shell/actualizador/buscar");
    EXPECT_EQ(r["error"].texto_o("").rfind("conexion: ", 0), 0u) << hm::json_texto(r);
    EXPECT_NE(r["error"].texto_o("").find("https://127.0.0.1:9/actualizaciones/linux/latest.json"), std::string::npos)
        << hm::json_texto(r);
    Canal canal;
    canal.publicar("0.1.44", paquete_de("igual", {}, "0.1.44"));
    auto q = arrancar({programa, "--sin-ventana", "--puerto", "0", "--actualizaciones-url", canal.ajustes().url,
                       "--actualizaciones-clave", canal.ajustes().clave},
                      entorno);
    const hm::Valor lq = q->linea();
    ASSERT_TRUE(lq.es_mapa());
    EXPECT_EQ(llamar(lq, "shell/actualizador/buscar"), hm::Valor::mapa({{"ok", hm::Valor()}}));
}

TEST(Actualizar, RoomAndDeadlineAreCheckedBeforeAndDuringTheDownload) {
    const fs::path d = vion::fixtures::carpeta_temporal("Actualizar.plazos");
    Canal canal;
    canal.publicar("0.1.45", paquete_de("nuevo"));
    const fs::path raiz = d / "lib";
    const actualizar::Instalacion donde = instalada(raiz);
    const auto antes = contenido(raiz);
    const auto m = actualizar::buscar(canal.ajustes(), "0.1.44");
    ASSERT_TRUE(m.has_value());
    actualizar::Ganchos g;
    g.espacio_libre = [](const fs::path&) { return std::optional<std::uint64_t>(1000); };
    try {
        actualizar::instalar(*m, canal.ajustes().clave, donde, {}, g);
        ADD_FAILURE() << "installed without room";
    } catch (const actualizar::Fallo& e) {
        EXPECT_EQ(e.motivo, actualizar::Motivo::espacio);
        EXPECT_EQ(std::string(e.what()).rfind("espacio: hacen falta ", 0), 0u) << e.what();
    }
    EXPECT_EQ(contenido(raiz), antes);

    // A trickle (a byte every 200 ms) ends at the deadline, not days later.
    canal.gotear("paquete.tar.gz", std::chrono::milliseconds(200));
    actualizar::Ganchos corto;
    corto.plazo = std::chrono::seconds(2);
    const auto desde = std::chrono::steady_clock::now();
    try {
        actualizar::instalar(*m, canal.ajustes().clave, donde, {}, corto);
        ADD_FAILURE() << "a trickle was waited for";
    } catch (const actualizar::Fallo& e) {
        EXPECT_EQ(std::string(e.what()).rfind("conexion: la descarga no terminó en 2 s", 0), 0u) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - desde, std::chrono::seconds(60));
    EXPECT_EQ(contenido(raiz), antes);
}

// A write that fails names the entry and the system's error.
TEST(Actualizar, TheUnpackerGivesTheEntryAndTheErrnoOfAFailedWrite) {
    const fs::path d = vion::fixtures::carpeta_temporal("Actualizar.escritura");
    const fs::path tar = d / "p.tar.gz";
    std::ofstream(tar, std::ios::binary) << paquete_de("nuevo", {{"./grande", 'f', std::string(1 << 20, 'x'), ""}});
    // Files above 64 KiB cannot be written by this process for a moment: the write fails with EFBIG.
    struct rlimit antes {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &antes), 0);
    auto senal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit poco = antes;
    poco.rlim_cur = 65536;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &poco), 0);
    base::Desempaque fallo;
    const bool bien = base::desempacar({tar}, d / "armado", fallo);
    ::setrlimit(RLIMIT_FSIZE, &antes);
    std::signal(SIGXFSZ, senal);
    EXPECT_FALSE(bien);
    EXPECT_EQ(fallo.causa, base::Desempaque::Causa::escritura);
    EXPECT_EQ(fallo.error, EFBIG);
    EXPECT_EQ(fallo.texto(), "«./grande»: no se pudo escribir: " + base::texto_error(EFBIG));
    EXPECT_FALSE(fs::exists(d / "armado"));
}

}  // namespace
}  // namespace corvelle::prueba

namespace corvelle::prueba {
namespace {

namespace fs = std::filesystem;

// Every file and link below `raiz`, as absolute paths, sorted.
std::vector<std::string> archivos_bajo(const fs::path& raiz) {
    std::vector<std::string> r;
    for (auto it = fs::recursive_directory_iterator(raiz); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_symlink() || !it->is_directory()) r.push_back(it->path().string());
    std::sort(r.begin(), r.end());
    return r;
}

// Runs the build's install rules as `cmake --install build` does (no --strip: the README's command), with
// `prefijo` (none: the default), and answers the files the install manifest lists (read from the run itself: other
// tests install from the same build at once). By its component, so that the build's install_manifest.txt, the
// user's own, stays.
// `carpeta`: the folder the install runs in (none: this process's), which a relative prefix or stage is below.
std::vector<std::string> instalar_con_manifiesto(const fs::path& d, const std::optional<fs::path>& prefijo,
                                                 const fs::path& casa, const std::optional<fs::path>& escena = {},
                                                 const std::optional<fs::path>& carpeta = {},
                                                 std::string* salida = nullptr) {
    const fs::path guion = d / "instalar.cmake";
    std::ofstream(guion) << "set(CMAKE_INSTALL_COMPONENT Unspecified)\n"
                         << "include(\"" << VION_BUILD_DIR << "/cmake_install.cmake\")\n"
                         << "string(REPLACE \";\" \"\\n\" lista \"${CMAKE_INSTALL_MANIFEST_FILES}\")\n"
                         << "file(WRITE \"" << (d / "manifiesto.txt").string() << "\" \"${lista}\")\n";
    std::vector<std::string> a = {"cmake"};
    if (carpeta) a = {"sh", "-c", "cd \"$0\" && exec \"$@\"", carpeta->string(), "cmake"};
    if (prefijo) a.push_back("-DCMAKE_INSTALL_PREFIX=" + prefijo->string());
    a.insert(a.end(), {"-P", guion.string()});
    vion::plataforma::Orden o;
    o.argumentos = a;
    o.limite_s = 300.0;
    o.entorno = {{"HOME", casa.string()}};
    if (escena) o.entorno.emplace_back("DESTDIR", escena->string());
    const auto r = vion::plataforma::ejecutar(o);
    EXPECT_TRUE(r.ok()) << r.salida << r.errores;
    if (salida) *salida = r.salida;
    std::vector<std::string> lista;
    std::istringstream f(vion::plataforma::leer_bytes(d / "manifiesto.txt"));
    for (std::string l; std::getline(f, l);)
        if (!l.empty()) lista.push_back(l);
    std::sort(lista.begin(), lista.end());
    return lista;
}

// An install into a prefix whose name holds what the desktop entry must escape (a space, "%", "$"): every file and
// link it lays out is in the install manifest, the entry validates and names the program, and removing what the
// manifest lists and then lib/corvelle (the versions updates added) leaves no file behind, as the README says.
TEST(Instalar, TheManifestListsEverythingAndTheReadmeRemovalLeavesNothing) {
    const fs::path d = vion::fixtures::carpeta_temporal("Instalar.manifiesto");
    const fs::path prefijo = d / "pre fijo 100% $HOME";
    const auto antes = lista_del_usuario();
    const auto lista = instalar_con_manifiesto(d, prefijo, d / "casa");
    EXPECT_EQ(lista_del_usuario(), antes) << "the install wrote the user's install_manifest.txt";
    EXPECT_EQ(lista, archivos_bajo(prefijo));
    for (const std::string& x : {std::string("bin/corvelle"), std::string("lib/corvelle/actual"),
                                 std::string("share/applications/app.corvelle.linux.desktop"),
                                 std::string("lib/corvelle/") + vion::VERSION_CORVELLE + "/version"})
        EXPECT_NE(std::find(lista.begin(), lista.end(), (prefijo / x).string()), lista.end()) << x;

    // What the README's command lays out is stripped, as a release is: no debug sections, and the build's folders
    // named nowhere (the debug sections carried them). The sizes go to the log.
    std::uintmax_t total = 0;
    for (const auto& x : lista) {
        if (fs::is_symlink(x)) continue;
        total += fs::file_size(x);
        const std::string bytes = vion::plataforma::leer_bytes(x);
        if (bytes.rfind("\x7f" "ELF", 0) == 0) {
            std::cout << "install: " << x.substr(prefijo.string().size()) << " " << bytes.size() << " bytes\n";
            EXPECT_EQ(bytes.find(".debug_"), std::string::npos) << x;
        }
        // (The desktop entry names the prefix, which this test makes inside the build.)
        std::size_t rutas = 0;
        for (const std::string& carpeta : {std::string(VION_SOURCE_DIR) + "/", std::string(VION_BUILD_DIR) + "/"})
            for (auto i = bytes.find(carpeta); i != std::string::npos; i = bytes.find(carpeta, i + 1))
                if (bytes.compare(i, d.string().size(), d.string()) != 0) ++rutas;
        EXPECT_EQ(rutas, 0u) << x << " names the build's folders";
    }
    std::cout << "install: " << lista.size() << " files and links, " << total << " bytes\n";

    const fs::path entrada = prefijo / "share/applications/app.corvelle.linux.desktop";
    const auto valida = vion::plataforma::ejecutar({"desktop-file-validate", entrada.string()}, 60.0);
    EXPECT_TRUE(valida.ok() && valida.salida.empty()) << valida.salida << valida.errores;
    // Inside the quotes "$" takes a backslash, which the file's string escaping doubles; "%" is doubled.
    EXPECT_NE(vion::plataforma::leer_bytes(entrada).find("Exec=\"" + d.string() + "/pre fijo 100%% \\\\$HOME/bin/corvelle\"\n"),
              std::string::npos)
        << vion::plataforma::leer_bytes(entrada);
    // The untranslated comment is the one every locale without its own shows: English, with the Spanish beside it.
    EXPECT_NE(vion::plataforma::leer_bytes(entrada).find("\nComment=First cut of a filmed event for Premiere Pro and "
                                                         "DaVinci Resolve\nComment[es]=Primer corte"),
              std::string::npos)
        << vion::plataforma::leer_bytes(entrada);
    // What software centres read, valid by AppStream's own checker, and a manual page per program on the PATH,
    // each of which runs through the link.
    const auto metainfo = vion::plataforma::ejecutar(
        {"appstreamcli", "validate", "--no-net", (prefijo / "share/metainfo/app.corvelle.linux.metainfo.xml").string()},
        60.0);
    EXPECT_TRUE(metainfo.ok()) << metainfo.salida << metainfo.errores;
    for (const std::string programa : {"corvelle", "vion", "tunecut"}) {
        const fs::path pagina = prefijo / "share/man/man1" / (programa + ".1");
        vion::plataforma::Orden o;
        o.argumentos = {"groff", "-man", "-z", "-ww", "-b", pagina.string()};
        o.limite_s = 60.0;
        const auto formada = vion::plataforma::ejecutar(o);
        EXPECT_TRUE(formada.ok() && formada.errores.empty()) << pagina << ": " << formada.errores;
        const std::string texto = vion::plataforma::leer_bytes(pagina);
        EXPECT_TRUE(texto.starts_with(".TH ") && texto.find("\"Corvelle " + std::string(vion::VERSION_CORVELLE) + "\"") <
                                                    texto.find('\n'))
            << pagina << " does not give the build's version";
        EXPECT_TRUE(fs::is_symlink(prefijo / "bin" / programa)) << programa;
    }

    // What updates add: another version, the rollback link, the lock, a killed download's leftover.
    const fs::path raiz = prefijo / "lib/corvelle";
    fs::create_directories(raiz / "9.9.9/motor");
    std::ofstream(raiz / "9.9.9/corvelle") << "x";
    fs::create_symlink(vion::VERSION_CORVELLE, raiz / "anterior");
    std::ofstream(raiz / ".instalando");
    std::ofstream(raiz / ".descarga-9.9.10-1") << "x";
    // The README: xargs -d '\n' rm -f < build/install_manifest.txt; rm -rf <prefix>/lib/corvelle
    for (const auto& x : lista) ::unlink(x.c_str());
    fs::remove_all(raiz);
    EXPECT_EQ(archivos_bajo(prefijo), std::vector<std::string>{});
}

// A staged install (DESTDIR) over a live installation at the same prefix: its list names what it wrote, the stage's
// files, so the README's removal by that list takes the stage away and leaves the live installation as it was.
TEST(Instalar, AStagedInstallsListNamesTheStageAndItsRemovalLeavesTheLiveOne) {
    const fs::path d = vion::fixtures::carpeta_temporal("Instalar.escena");
    const fs::path prefijo = d / "vivo", escena = d / "escena";
    const auto vivo = instalar_con_manifiesto(d, prefijo, d / "casa");
    ASSERT_EQ(vivo, archivos_bajo(prefijo));
    const auto lista = instalar_con_manifiesto(d, prefijo, d / "casa", escena);
    const fs::path puesta = escena / prefijo.relative_path();
    EXPECT_EQ(lista, archivos_bajo(escena));
    EXPECT_EQ(lista.size(), vivo.size());
    EXPECT_NE(std::find(lista.begin(), lista.end(), (puesta / "bin/corvelle").string()), lista.end());
    // The README: xargs -d '\n' rm -f < build/install_manifest.txt; rm -rf <stage><prefix>/lib/corvelle
    for (const auto& x : lista) ::unlink(x.c_str());
    fs::remove_all(puesta / "lib/corvelle");
    EXPECT_EQ(archivos_bajo(escena), std::vector<std::string>{});
    EXPECT_EQ(archivos_bajo(prefijo), vivo);
    EXPECT_TRUE(fs::is_regular_file(prefijo / "bin/corvelle"));
}

// The install on a small disk of its own (a tmpfs in a mount namespace of this test, with a private file over the
// build's component install manifest: other tests install from this build at once): with room, it writes the
// stripped programs and its manifest lists what it wrote; without room for its bytes or for its files and folders
// (a disk out of file nodes: the install used to stop halfway there), it writes nothing, its manifest included:
// the list stays the one of the install before it.
TEST(Instalar, OnASmallDiskItFitsOrWritesNothing) {
    if (!vion::plataforma::ejecutar({"unshare", "-rm", "true"}, 60.0).ok())
        GTEST_SKIP() << "no mount namespace for this user here";
    const fs::path d = vion::fixtures::carpeta_temporal("Instalar.disco");
    const fs::path del_build = fs::path(VION_BUILD_DIR) / "install_manifest_Unspecified.txt";
    if (!fs::exists(del_build)) std::ofstream{del_build};
    const std::string guion =
        "mount -t tmpfs -o \"$1\" tmpfs \"$2\" && mount --bind \"$3\" \"$4\" || exit 99\n"
        // lib/ on a smaller disk of its own, when given.
        "if [ -n \"$7\" ]; then mkdir -p \"$2/p/lib\" && mount -t tmpfs -o \"$7\" tmpfs \"$2/p/lib\" || exit 99; fi\n"
        "cmake --install \"$5\" --prefix \"$2/p\" --component Unspecified; r=$?\n"
        // What the disk holds, and a copy of it to look into once the namespace is gone.
        "(cd \"$2\" && find . -mindepth 1 ! -type d | sort) > \"$6/lista\"\n"
        "cp -a \"$2\" \"$6/copia\"\n"
        "exit $r\n";
    const auto lineas = [](const std::string& t) {
        std::vector<std::string> r;
        std::istringstream f(t);
        for (std::string l; std::getline(f, l);)
            if (!l.empty()) r.push_back(l);
        std::sort(r.begin(), r.end());
        return r;
    };
    struct Caso {
        std::string nombre, opciones;
        bool cabe;
        std::string lib = "";  // the options of lib/'s own disk
    };
    // lib/ on a disk too small for the engine, under a prefix with room: the install used to stop midway there,
    // with a truncated vion.
    // A disk with room: 40 MB for the usual programs of some 14 MB, more for those of a sanitizer build.
    std::uintmax_t programas = 0;
    for (const auto& e : fs::directory_iterator(fs::path(VION_BUILD_DIR) / "instalar/despojados"))
        if (e.is_regular_file()) programas += e.file_size();
    const std::string sitio = "size=" + std::to_string(std::max<std::uintmax_t>(40, 2 * (programas >> 20) + 12)) + "m";
    for (const auto& [nombre, opciones, cabe, lib] :
         {Caso{"con-sitio", sitio, true}, Caso{"8m", "size=8m", false}, Caso{"sin-nodos", sitio + ",nr_inodes=20", false},
          Caso{"lib-8m", sitio, false, "size=8m"}}) {
        const fs::path caso = d / nombre, disco = caso / "disco", manifiesto = caso / "manifiesto.txt";
        fs::create_directories(disco);
        std::ofstream(manifiesto) << "/otra/instalacion/bin/corvelle\n";
        const auto r = vion::plataforma::ejecutar({"unshare", "-rm", "sh", "-c", guion, "sh", opciones, disco.string(),
                                                   manifiesto.string(), del_build.string(), VION_BUILD_DIR, caso.string(),
                                                   lib},
                                                  300.0);
        ASSERT_NE(r.codigo, 99) << opciones << ": " << r.errores;
        EXPECT_EQ(r.ok(), cabe) << opciones << ": " << r.salida << r.errores;
        const std::vector<std::string> escritos = lineas(vion::plataforma::leer_bytes(caso / "lista"));
        if (!cabe) {
            EXPECT_NE(r.errores.find("not enough room for the install"), std::string::npos) << r.errores;
            EXPECT_EQ(escritos, std::vector<std::string>{}) << opciones;
            if (lib.empty()) {
                EXPECT_TRUE(fs::is_empty(caso / "copia")) << opciones << ": a folder was made";
            }
            // Nothing written: the list stays the one of the install before, which the README removes by.
            EXPECT_EQ(vion::plataforma::leer_bytes(manifiesto), "/otra/instalacion/bin/corvelle\n") << opciones;
            continue;
        }
        std::vector<std::string> listados = lineas(vion::plataforma::leer_bytes(manifiesto));
        for (auto& x : listados) {
            EXPECT_EQ(x.rfind(disco.string() + "/p/", 0), 0u) << opciones << ": the manifest names " << x;
            x = "./" + x.substr(std::min(x.size(), disco.string().size() + 1));
        }
        EXPECT_EQ(listados, escritos);
        for (const char* programa : {"corvelle", "motor/bin/vion"}) {
            const fs::path x = caso / "copia/p/lib/corvelle" / vion::VERSION_CORVELLE / programa;
            const std::string bytes = vion::plataforma::leer_bytes(x);
            EXPECT_EQ(bytes.rfind("\x7f" "ELF", 0), 0u) << x;
            EXPECT_EQ(bytes.find(".debug_"), std::string::npos) << x << " is not stripped";
            std::cout << "install on " << opciones << ": " << programa << " " << bytes.size() << " bytes\n";
        }
    }
    vion::plataforma::borrar_arbol(d);
}

// A relative prefix, and a relative stage, are those below the folder the install runs in: the desktop entry
// names the program by its whole path (a menu starts it from anywhere), the list names the files so, and the
// README's removal run from another folder leaves nothing.
TEST(Instalar, ARelativePrefixOrStageIsTakenFromTheFolderTheInstallRunsIn) {
    const fs::path d = vion::fixtures::carpeta_temporal("Instalar.relativo");
    const fs::path aqui = d / "aquí";
    fs::create_directories(aqui);
    std::string dicho;
    const auto lista = instalar_con_manifiesto(d, fs::path("inst/prefijo uno"), d / "casa", {}, aqui, &dicho);
    const fs::path prefijo = aqui / "inst/prefijo uno";
    EXPECT_EQ(lista, archivos_bajo(prefijo));
    EXPECT_NE(dicho.find("Installed: " + (prefijo / "bin/corvelle").string() + " ->"), std::string::npos) << dicho;
    const std::string entrada = vion::plataforma::leer_bytes(prefijo / "share/applications/app.corvelle.linux.desktop");
    EXPECT_NE(entrada.find("Exec=\"" + (prefijo / "bin/corvelle").string() + "\"\n"), std::string::npos) << entrada;
    for (const auto& x : lista) ::unlink(x.c_str());
    fs::remove_all(prefijo / "lib/corvelle");
    EXPECT_EQ(archivos_bajo(prefijo), std::vector<std::string>{});

    const auto escena = instalar_con_manifiesto(d, fs::path("/usr"), d / "casa", fs::path("relstage"), aqui, &dicho);
    const fs::path puesta = aqui / "relstage/usr";
    ASSERT_FALSE(escena.empty());
    EXPECT_EQ(escena, archivos_bajo(aqui / "relstage"));
    EXPECT_NE(dicho.find("Installed: " + (puesta / "bin/corvelle").string() + " ->"), std::string::npos) << dicho;
    for (const auto& x : escena) ::unlink(x.c_str());
    fs::remove_all(puesta / "lib/corvelle");
    EXPECT_EQ(archivos_bajo(aqui / "relstage"), std::vector<std::string>{});
    vion::plataforma::borrar_arbol(d);
}

// An install over another version switches as an update does: the version that was in use stays, named by
// "anterior", and the older ones go at the next start (one a running copy uses would stay until then).
TEST(Instalar, AnInstallOverAnotherVersionKeepsItForARollbackAndRetiresTheOlder) {
    const fs::path d = vion::fixtures::carpeta_temporal("Instalar.encima");
    const fs::path raiz = d / "p/lib/corvelle";
    for (const char* v : {"0.0.1", "0.0.2"}) {
        fs::create_directories(raiz / v / "motor/bin");
        std::ofstream(raiz / v / "corvelle") << "#!/bin/sh\n";
        std::ofstream(raiz / v / "version") << v << "\n";
    }
    fs::create_symlink("0.0.2", raiz / "actual");
    fs::create_symlink("0.0.1", raiz / "anterior");
    instalar_build(d / "p");
    EXPECT_EQ(fs::read_symlink(raiz / "actual"), vion::VERSION_CORVELLE);
    EXPECT_EQ(fs::read_symlink(raiz / "anterior"), "0.0.2");
    EXPECT_TRUE(fs::is_directory(raiz / "0.0.2"));
    EXPECT_TRUE(fs::exists(raiz / ".retirar-0.0.1"));
    // The next start tidies: no copy runs from 0.0.1.
    actualizar::limpiar_restos(raiz);
    EXPECT_FALSE(fs::exists(raiz / "0.0.1"));
    EXPECT_FALSE(fs::exists(raiz / ".retirar-0.0.1"));
    EXPECT_TRUE(fs::is_directory(raiz / "0.0.2"));
    EXPECT_TRUE(fs::is_regular_file(raiz / vion::VERSION_CORVELLE / "corvelle"));
    // The same version again changes no link.
    instalar_build(d / "p");
    EXPECT_EQ(fs::read_symlink(raiz / "anterior"), "0.0.2");
    vion::plataforma::borrar_arbol(d);
}

// Without a prefix the install goes to the ~/.local of whoever installs, not of whoever configured the build.
TEST(Instalar, TheDefaultPrefixIsTheInstallingUsersHome) {
    if (vion::plataforma::leer_bytes(fs::path(VION_BUILD_DIR) / "CMakeCache.txt").find("\nCMAKE_INSTALL_PREFIX:STRING=~/.local\n") ==
        std::string::npos)
        GTEST_SKIP() << "this build was configured with a prefix of its own";
    const fs::path d = vion::fixtures::carpeta_temporal("Instalar.casa");
    const auto lista = instalar_con_manifiesto(d, std::nullopt, d / "casa");
    EXPECT_EQ(fs::read_symlink(d / "casa/.local/bin/corvelle"), "../lib/corvelle/actual/corvelle");
    EXPECT_EQ(lista, archivos_bajo(d / "casa/.local"));
}

}  // namespace
}  // namespace corvelle::prueba
