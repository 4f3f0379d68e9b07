// `corvelle-firmar`: the release's signing tool, run by hand at release time with a key kept outside the tree.
//   corvelle-firmar clave SECRETA
//       makes a key pair: the secret key (standard base64) into the new file SECRETA (mode 0600), the public key
//       (standard base64, the build's CORVELLE_ACTUALIZACIONES_CLAVE) on standard output.
//   corvelle-firmar publica SECRETA
//       the public key of the secret key in SECRETA, on standard output (a release's script compares it with the
//       build's before it builds anything).
//   corvelle-firmar manifiesto --clave SECRETA --paquete ARCHIVO --url DIRECCION --version V --notas ARCHIVO
//                              [--fecha AAAA-MM-DD] --salida MANIFIESTO
//       writes the update manifest MANIFIESTO and its signature MANIFIESTO.firma.
#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <iostream>
#include <map>
#include <string>

#include "app/base.h"
#include "core/herramientas.h"
#include "core/plataforma.h"

namespace {

namespace hm = vion::herramientas;
namespace fs = std::filesystem;

std::string base64(const unsigned char* b, std::size_t n) {
    std::string r(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(r.data(), r.size(), b, n, sodium_base64_VARIANT_ORIGINAL);
    r.pop_back();
    return r;
}

int fallo(const std::string& texto) {
    std::cerr << "corvelle-firmar: " << texto << "\n";
    return 1;
}

bool escribir_nuevo(const fs::path& ruta, const std::string& datos, mode_t modo) {
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modo);
    if (fd < 0) return false;
    const bool ok = vion::plataforma::escribir_todo(fd, datos);
    return ::close(fd) == 0 && ok;
}

bool escribir(const fs::path& ruta, const std::string& datos) {
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = vion::plataforma::escribir_todo(fd, datos);
    return ::close(fd) == 0 && ok;
}

// The secret key of the file: 64 bytes, standard base64, blanks around allowed, its second half the public key of
// its first (64 random bytes are no key).
bool leer_secreta(const fs::path& ruta, unsigned char sk[crypto_sign_SECRETKEYBYTES]) {
    std::string t;
    try {
        t = vion::plataforma::leer_bytes(ruta);
    } catch (const std::exception&) {
        return false;
    }
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    std::size_t n = 0;
    const bool ok = sodium_base642bin(sk, crypto_sign_SECRETKEYBYTES, t.data(), t.size(), nullptr, &n, nullptr,
                                      sodium_base64_VARIANT_ORIGINAL) == 0 &&
                    n == crypto_sign_SECRETKEYBYTES;
    sodium_memzero(t.data(), t.size());
    if (!ok) return false;
    unsigned char semilla[crypto_sign_SEEDBYTES], pk[crypto_sign_PUBLICKEYBYTES], otra[crypto_sign_SECRETKEYBYTES];
    crypto_sign_ed25519_sk_to_seed(semilla, sk);
    crypto_sign_seed_keypair(pk, otra, semilla);
    const bool misma = sodium_memcmp(otra, sk, sizeof otra) == 0;
    sodium_memzero(semilla, sizeof semilla);
    sodium_memzero(otra, sizeof otra);
    return misma;
}

std::string firmar(std::string_view datos, const unsigned char* sk) {
    unsigned char s[crypto_sign_BYTES];
    crypto_sign_detached(s, nullptr, reinterpret_cast<const unsigned char*>(datos.data()), datos.size(), sk);
    return base64(s, sizeof s);
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) return fallo("libsodium no se pudo iniciar");
    const std::string orden = argc > 1 ? argv[1] : "";
    if (orden == "clave" && argc == 3) {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        std::string secreta = base64(sk, sizeof sk) + "\n";
        sodium_memzero(sk, sizeof sk);
        const bool ok = escribir_nuevo(argv[2], secreta, 0600);
        sodium_memzero(secreta.data(), secreta.size());
        if (!ok) return fallo(std::string("no se pudo crear ") + argv[2] + " (¿ya existe?)");
        std::cout << base64(pk, sizeof pk) << "\n";
        return 0;
    }
    if (orden == "publica" && argc == 3) {
        unsigned char sk[crypto_sign_SECRETKEYBYTES], pk[crypto_sign_PUBLICKEYBYTES];
        if (!leer_secreta(argv[2], sk)) return fallo(std::string("la clave secreta no se pudo leer: ") + argv[2]);
        crypto_sign_ed25519_sk_to_pk(pk, sk);
        sodium_memzero(sk, sizeof sk);
        std::cout << base64(pk, sizeof pk) << "\n";
        return 0;
    }
    if (orden != "manifiesto") {
        // Asked for, the usage is the answer; given for a wrong call, it is the error.
        const bool ayuda = argc == 2 && (orden == "--help" || orden == "-h");
        (ayuda ? std::cout : std::cerr)
            << "uso: corvelle-firmar clave SECRETA\n"
               "     corvelle-firmar publica SECRETA\n"
               "     corvelle-firmar manifiesto --clave SECRETA --paquete ARCHIVO --url DIRECCION --version V"
               " --notas ARCHIVO [--fecha AAAA-MM-DD] --salida MANIFIESTO\n";
        return ayuda ? 0 : 2;
    }
    std::map<std::string, std::string> op;
    for (int i = 2; i + 1 < argc; i += 2) op[argv[i]] = argv[i + 1];
    for (const char* k : {"--clave", "--paquete", "--url", "--version", "--notas", "--salida"})
        if (op[k].empty()) return fallo(std::string("falta ") + k);
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    if (!leer_secreta(op["--clave"], sk)) return fallo("la clave secreta no se pudo leer");

    const fs::path paquete = op["--paquete"];
    const int fd = ::open(paquete.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return fallo("el paquete no se pudo leer: " + paquete.string());
    void* m = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (m == MAP_FAILED) return fallo("el paquete no se pudo leer: " + paquete.string());
    const std::string firma_paquete =
        firmar(std::string_view(static_cast<const char*>(m), static_cast<std::size_t>(st.st_size)), sk);
    ::munmap(m, static_cast<std::size_t>(st.st_size));
    const std::optional<std::string> sha = corvelle::base::sha256_archivo(paquete);
    if (!sha) return fallo("el paquete no se pudo leer: " + paquete.string());

    std::string notas;
    try {
        notas = vion::plataforma::leer_bytes(op["--notas"]);
    } catch (const std::exception& e) {
        return fallo(std::string("las notas no se pudieron leer: ") + e.what());
    }
    std::string fecha = op["--fecha"];
    if (fecha.empty()) {
        char b[16];
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        std::strftime(b, sizeof b, "%Y-%m-%d", &tm);
        fecha = b;
    }
    const hm::Valor v = hm::Valor::mapa(
        {{"version", hm::Valor(op["--version"])},
         {"fecha", hm::Valor(fecha)},
         {"notas", hm::Valor(notas)},
         {"paquete", hm::Valor::mapa({{"url", hm::Valor(op["--url"])},
                                      {"bytes", hm::Valor(static_cast<std::uint64_t>(st.st_size))},
                                      {"sha256", hm::Valor(*sha)},
                                      {"firma", hm::Valor(firma_paquete)}})}});
    const std::string texto = hm::json_texto(v) + "\n";
    const std::string firma = firmar(texto, sk) + "\n";
    sodium_memzero(sk, sizeof sk);
    const fs::path salida = op["--salida"];
    if (!escribir(salida, texto) || !escribir(salida.string() + ".firma", firma))
        return fallo("no se pudo escribir " + salida.string());
    std::cout << salida.string() << "\n";
    return 0;
}
