// The installation of a downloaded base: the signed manifest, the parts verified by SHA-256 as they arrive, the
// assembly from one gzip tar stream, the move into place and the clean-up, one installation at a time.
#include "app/base.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <curl/curl.h>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sodium.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/herramientas.h"
#include "core/plataforma.h"

namespace corvelle::base {

namespace fs = std::filesystem;
namespace hm = vion::herramientas;

namespace {

// Cap of `leer_url`'s body. `al_cuerpo` subtracts the held size from it, which cannot wrap because
// the body is never let past this value.
constexpr std::size_t CUERPO_MAX = 1048576;
// Both the capacity reserved for a part's buffer and the fill level at which `al_trozo` flushes
// it.
constexpr std::size_t BUFER_PARTE = 1048576;
// 500 MiB (500 × 1048576), asked for on top of the computed need before a download starts.
constexpr std::uint64_t MARGEN = 524288000;
constexpr std::uint64_t CUATRO_MIB = 4194304;

// Saturating sum. Sizes come from the manifest, so a sum past the range stays at UINT64_MAX;
// wrapped to a small number, it would let the free-space check pass.
std::uint64_t sumar(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Runs before the first use of libcurl or libsodium on each path here. If the lambda throws,
// `call_once` leaves the flag unset and the next caller tries again.
void iniciar_bibliotecas() {
    static std::once_flag una;
    std::call_once(una, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // `sodium_init` returns 1 when the library is already initialised, so only a negative
        // result is a failure.
        if (sodium_init() < 0) throw FalloBase("libsodium no se pudo iniciar");
    });
}

// Owns one easy handle. `c` may be null after construction; callers test it before setting
// options.
struct Curl {
    CURL* c = curl_easy_init();
    ~Curl() {
        if (c != nullptr) curl_easy_cleanup(c);
    }
};

// The status is read from the handle, so this must run before the handle is cleaned up.
// CURLE_HTTP_RETURNED_ERROR arises because both transfers set CURLOPT_FAILONERROR.
std::string fallo_http(CURLcode rc, CURL* c, const std::string& url) {
    if (rc == CURLE_HTTP_RETURNED_ERROR) {
        long estado = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &estado);
        return "HTTP " + std::to_string(estado) + ": " + url;
    }
    return std::string(curl_easy_strerror(rc)) + ": " + url;
}

struct Cuerpo {
    std::string datos;
    // Tells a stop made by `al_cuerpo` at the cap from a real write error, since libcurl reports
    // both as CURLE_WRITE_ERROR.
    bool cortado = false;
};

// libcurl's write callback: returning fewer bytes than offered aborts the transfer. With 1048000
// bytes held and 1000 arriving, `cabe` is 576: those are kept, `cortado` is set and 0 is returned.
// A body of exactly 1048576 bytes is not cut.
std::size_t al_cuerpo(char* p, std::size_t s, std::size_t n, void* u) {
    auto* c = static_cast<Cuerpo*>(u);
    const std::size_t t = s * n, cabe = CUERPO_MAX - c->datos.size();
    if (t > cabe) {
        c->datos.append(p, cabe);
        c->cortado = true;
        return 0;
    }
    c->datos.append(p, t);
    return t;
}

// What is streamed into a part's ".parcial" file, through a 1 MiB buffer.
struct Bajada {
    int fd = -1;
    crypto_hash_sha256_state sha;
    std::string bufer;
    // `limite` is the most bytes taken from the server, one more than the manifest declares;
    // `recibido` never exceeds it, so their difference cannot wrap.
    std::uint64_t limite = 0, recibido = 0;
    // The errno of a failed disk write, 0 while there is none. `bajar_parte` tests it before
    // libcurl's own result.
    int error = 0;
    bool cortado = false;
    // Belongs to the caller and runs on across the parts, so progress covers the whole download.
    std::uint64_t* contado = nullptr;
    std::uint64_t total = 0;
    Avisador* avisador = nullptr;

    // Writes the buffer, then hashes and counts the same bytes, so digest and progress only cover
    // what reached the file. The buffer is emptied last; an empty one is a success with nothing
    // done.
    bool vaciar() {
        if (bufer.empty()) return true;
        if (!vion::plataforma::escribir_todo(fd, bufer)) {
            // EIO stands in when errno is 0, because a zero `error` would read as no failure.
            error = errno != 0 ? errno : EIO;
            return false;
        }
        crypto_hash_sha256_update(&sha, reinterpret_cast<const unsigned char*>(bufer.data()), bufer.size());
        *contado = sumar(*contado, bufer.size());
        // The count can pass the total when a server sends more than declared: with a total of 100
        // and 101 received, 100 is reported.
        avisador->avisar_avance(std::min(*contado, total), total);
        bufer.clear();
        return true;
    }
};

// Fills the buffer across chunk borders and flushes it whenever it is full, so there is room at
// the start of each turn and the loop advances. Returning 0 stops the transfer, either with
// `error` set by `vaciar` or with `cortado` set here.
std::size_t al_trozo(char* p, std::size_t s, std::size_t n, void* u) {
    auto* b = static_cast<Bajada*>(u);
    const std::size_t t = s * n;
    // A part declared as 10 bytes has `limite` 11. A chunk of 16 then gives 11 bytes and a cut;
    // the eleventh goes into the digest, so the file is not accepted on its first 10 bytes alone.
    std::size_t toma = static_cast<std::size_t>(std::min<std::uint64_t>(t, b->limite - b->recibido));
    std::size_t hecho = 0;
    while (hecho < toma) {
        const std::size_t cabe = std::min(toma - hecho, BUFER_PARTE - b->bufer.size());
        b->bufer.append(p + hecho, cabe);
        hecho += cabe;
        if (b->bufer.size() == BUFER_PARTE && !b->vaciar()) return 0;
    }
    b->recibido += toma;
    if (toma < t) {
        b->cortado = true;
        return 0;
    }
    return t;
}

// Succeeds only when the text decodes to exactly `largo` bytes and is used up to its end. No
// characters are skipped, so blanks must be trimmed beforehand, as `firma_valida` does for the
// signature.
bool decodificar64(const std::string& texto, unsigned char* salida, std::size_t largo) {
    std::size_t n = 0;
    const char* fin = nullptr;
    if (sodium_base642bin(salida, largo, texto.data(), texto.size(), nullptr, &n, &fin,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    return n == largo && fin == texto.data() + texto.size();
}

// The components of a relative archive name; nothing when it is absolute or climbs out.
std::optional<std::vector<std::string>> componentes(const std::string& nombre) {
    // Both cases return nothing, which differs from an empty list: "." or "./" gives an empty
    // list, meaning the folder itself.
    if (nombre.empty() || nombre[0] == '/') return std::nullopt;
    std::vector<std::string> r;
    std::size_t i = 0;
    // `<=` lets the piece after the last slash be handled, even an empty one. "a//./b/" gives
    // {"a", "b"}.
    while (i <= nombre.size()) {
        const std::size_t j = std::min(nombre.find('/', i), nombre.size());
        const std::string c = nombre.substr(i, j - i);
        // Refused wherever it stands, so "a/../b" is rejected although it would end inside.
        if (c == "..") return std::nullopt;
        if (!c.empty() && c != ".") r.push_back(c);
        i = j + 1;
    }
    return r;
}

// The folder of `partes` below `raiz`, created as needed, never through a link. -1 when it cannot be.
int abrir_carpeta(int raiz, const std::vector<std::string>& partes, std::size_t cuantas) {
    // Works on a duplicate, so the caller's `raiz` stays open. The descriptor returned is the
    // caller's to close, and with `cuantas` 0 it is the root's duplicate.
    int actual = ::dup(raiz);
    for (std::size_t i = 0; i < cuantas && actual >= 0; ++i) {
        // Opening one component at a time relative to the previous folder makes O_NOFOLLOW hold
        // for each of them; on a whole path it would guard the last one only. `escribir_entrada`
        // reads errno after a failure to choose its message.
        int sig = ::openat(actual, partes[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sig < 0 && errno == ENOENT && ::mkdirat(actual, partes[i].c_str(), 0755) == 0)
            sig = ::openat(actual, partes[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(actual);
        actual = sig;
    }
    return actual;
}

// The links unpacked so far: "/"-joined path below the folder -> target.
using Enlaces = std::map<std::string, std::string>;

// Builds the key form of `Enlaces`: the first `cuantas` components, so {"a", "b", "c"} with 2
// gives "a/b". Recording and looking up must both use it.
std::string unir(const std::vector<std::string>& partes, std::size_t cuantas) {
    std::string r;
    for (std::size_t i = 0; i < cuantas; ++i) r += (i == 0 ? "" : "/") + partes[i];
    return r;
}

// Where a link at `lugar` (its folder's components) pointing to `destino` ends, through the links in `enlaces`,
// as the system would follow it; nothing when it leaves the folder, is absolute or loops.
bool resuelve_dentro(const Enlaces& enlaces, std::vector<std::string> lugar, const std::string& destino) {
    if (destino.empty() || destino[0] == '/') return false;
    std::deque<std::string> pendientes;
    // Puts a target's components before those still pending, since the rest of the path continues
    // from where the link leads.
    auto anteponer = [&](const std::string& texto) {
        std::vector<std::string> cs;
        std::size_t i = 0;
        while (i <= texto.size()) {
            const std::size_t j = std::min(texto.find('/', i), texto.size());
            cs.push_back(texto.substr(i, j - i));
            i = j + 1;
        }
        pendientes.insert(pendientes.begin(), cs.begin(), cs.end());
    };
    anteponer(destino);
    int saltos = 0;
    // With "a/l" -> "../b" recorded, a link in "a" pointing to "l/c" goes: push "l", find the
    // link, pop it, pending "..", "b", "c"; ".." empties `lugar`, and it ends at "b/c", inside.
    while (!pendientes.empty()) {
        const std::string c = pendientes.front();
        pendientes.pop_front();
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            // `lugar` empty means the unpacking folder itself, so one more step up would leave it.
            if (lugar.empty()) return false;
            lugar.pop_back();
            continue;
        }
        lugar.push_back(c);
        const auto it = enlaces.find(unir(lugar, lugar.size()));
        // A name that is not a recorded link counts as a plain component, whether or not it has
        // been unpacked; links to later entries, or to nothing, are therefore accepted.
        if (it == enlaces.end()) continue;
        // The system gives up after 40 links; so does this, refusing.
        if (++saltos > 40 || it->second.empty() || it->second[0] == '/') return false;
        // The link's own name goes, because its target is relative to the folder holding it.
        lugar.pop_back();
        anteponer(it->second);
    }
    return true;
}

// Reader state that `al_leer` keeps between calls: the part in turn, its descriptor and the first
// failure. A nonzero `error` lets `desempacar` tell an unreadable part from a damaged archive.
struct Lectura {
    const std::vector<fs::path>* trozos;
    std::size_t i = 0;
    int fd = -1;
    int error = 0;
    // Lives here and not on the callback's stack because libarchive uses the block after the
    // callback has returned.
    char bufer[8192];
};

la_ssize_t al_leer(struct archive*, void* u, const void** bloque) {
    auto* l = static_cast<Lectura*>(u);
    for (;;) {
        if (l->fd < 0) {
            // Returning 0 means end of the stream to libarchive, so it is returned only after the
            // last part.
            if (l->i >= l->trozos->size()) return 0;
            l->fd = ::open((*l->trozos)[l->i].c_str(), O_RDONLY | O_CLOEXEC);
            if (l->fd < 0) {
                l->error = errno;
                return -1;
            }
        }
        const ssize_t n = ::read(l->fd, l->bufer, sizeof l->bufer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            l->error = errno;
            return -1;
        }
        // The end of one part moves on to the next within the same call. An entry may thus
        // straddle two parts, and an empty part is passed over.
        if (n == 0) {
            ::close(l->fd);
            l->fd = -1;
            ++l->i;
            continue;
        }
        *bloque = l->bufer;
        return n;
    }
}

// A refusal of the entry: false, with why.
bool rehusar(Desempaque& f, std::string motivo) {
    // Returns false so that callers can refuse in one expression, as in `condition ||
    // rehusar(...)`. `f.entrada` must already hold the name.
    f.causa = Desempaque::Causa::insegura;
    f.motivo = std::move(motivo);
    return false;
}

// A write that failed: false, with the system's error.
bool no_escrita(Desempaque& f, int error) {
    f.causa = Desempaque::Causa::escritura;
    f.motivo = "no se pudo escribir";
    // `texto` adds the system's text only for a nonzero error, hence EIO when none was given.
    f.error = error != 0 ? error : EIO;
    return false;
}

// One entry written below `raiz`: false when it is refused or cannot be written, with why in `f`.
bool escribir_entrada(struct archive* a, struct archive_entry* e, int raiz, Enlaces& enlaces, Desempaque& f) {
    const char* nombre_c = archive_entry_pathname(e);
    if (nombre_c == nullptr) return rehusar(f, "entrada sin nombre");
    // Set before the checks that follow, so that their refusals carry the entry's name.
    f.entrada = nombre_c;
    if (nombre_c[0] == '/') return rehusar(f, "nombre absoluto");
    const auto partes = componentes(nombre_c);
    if (!partes) return rehusar(f, "sale de la carpeta");
    // Tested before the type: judged by its type alone, a hard link could pass below for a regular
    // file.
    if (archive_entry_hardlink(e) != nullptr) return rehusar(f, "enlace duro");
    const mode_t tipo = archive_entry_filetype(e);
    // Owners are never restored and set-id bits never kept.
    const mode_t permiso = archive_entry_perm(e) & 0777;
    // An entry such as "./" names the unpacking folder itself, which already exists; it is
    // accepted and its mode is not applied.
    if (partes->empty()) return tipo == AE_IFDIR || rehusar(f, "la raíz no es una carpeta");
    Descriptor carpeta(abrir_carpeta(raiz, *partes, partes->size() - 1));
    if (carpeta.fd < 0) {
        // A folder of the path that is a link (or a file) is never gone through.
        if (errno == ELOOP || errno == ENOTDIR) return rehusar(f, "pasa por un enlace o un archivo");
        return no_escrita(f, errno);
    }
    const char* hoja = partes->back().c_str();
    if (tipo == AE_IFDIR) {
        // An existing folder is no error: `abrir_carpeta` may have made it for an earlier entry,
        // or the archive may list it twice. A link to a folder does not count as one, which also
        // keeps the `fchmodat` below from following it.
        if (::mkdirat(carpeta.fd, hoja, 0700) != 0) {
            const int error = errno;
            struct stat st {};
            if (error != EEXIST) return no_escrita(f, error);
            if (::fstatat(carpeta.fd, hoja, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
                return rehusar(f, "repetida con otro tipo");
        }
        // The owner's bits are forced on so that later entries can be written inside: 0555 becomes
        // 0755.
        return ::fchmodat(carpeta.fd, hoja, permiso | 0700, 0) == 0 || no_escrita(f, errno);
    }
    if (tipo == AE_IFLNK) {
        const char* destino = archive_entry_symlink(e);
        // The folder holding the link, from which a relative target is resolved.
        const std::vector<std::string> lugar(partes->begin(), partes->end() - 1);
        if (destino == nullptr || !resuelve_dentro(enlaces, lugar, destino))
            return rehusar(f, "enlace que sale de la carpeta");
        if (::symlinkat(destino, carpeta.fd, hoja) != 0)
            return errno == EEXIST ? rehusar(f, "repetida") : no_escrita(f, errno);
        // Recorded only once the link exists. Later links are resolved through this map, and
        // `desempacar` goes over it again at the end.
        enlaces[unir(*partes, partes->size())] = destino;
        return true;
    }
    if (tipo != AE_IFREG) return rehusar(f, "ni archivo, ni carpeta, ni enlace");
    // O_EXCL refuses a name already unpacked, be it a file or a link, so no entry overwrites
    // another. The mode stays 0600 until the contents are complete.
    Descriptor archivo(::openat(carpeta.fd, hoja, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (archivo.fd < 0) return errno == EEXIST ? rehusar(f, "repetida") : no_escrita(f, errno);
    for (;;) {
        const void* bloque = nullptr;
        std::size_t largo = 0;
        la_int64_t desde = 0;
        // Each block comes with its offset in the file. Sparse entries skip ranges, which is why
        // the data goes through `pwrite` at `desde` and not by appending.
        const int r = archive_read_data_block(a, &bloque, &largo, &desde);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {
            // A part that could not be read also ends up here; `desempacar` then corrects the
            // cause by looking at `Lectura::error`.
            f.causa = Desempaque::Causa::danado;
            f.motivo = "paquete dañado";
            return false;
        }
        const char* p = static_cast<const char*>(bloque);
        while (largo > 0) {
            const ssize_t n = ::pwrite(archivo.fd, p, largo, desde);
            if (n < 0 && errno == EINTR) continue;
            // A write of 0 bytes counts as EIO, as trying again could loop forever.
            if (n <= 0) return no_escrita(f, n < 0 ? errno : EIO);
            p += n;
            largo -= static_cast<std::size_t>(n);
            desde += n;
        }
    }
    const la_int64_t tam = archive_entry_size(e);
    // Gives the file the size in its header, which matters when it ends in a hole that no block
    // covers.
    if (tam >= 0 && ::ftruncate(archivo.fd, tam) != 0) return no_escrita(f, errno);
    return ::fchmod(archivo.fd, permiso) == 0 || no_escrita(f, errno);
}

// Created on first use and shared by every installation in the process.
std::mutex& candado_instalacion() {
    static std::mutex m;
    return m;
}

// Links are followed, so a link to a regular file counts; a missing path or a folder gives false.
bool archivo_regular(const fs::path& p) {
    struct stat s {};
    return ::stat(p.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

}  // namespace

void Avisador::avisar_avance(std::uint64_t hecho, std::uint64_t total) {
    // After a report at 4194304, one at 5000000 is dropped and the next goes out from 8388608 on.
    // The saturating sum keeps the threshold from wrapping near the top of the range.
    if (hecho != total && hecho < sumar(ultimo_, CUATRO_MIB)) return;
    ultimo_ = hecho;
    if (emitir_) emitir_(hecho, total);
}

std::string leer_url(const std::string& url) {
    iniciar_bibliotecas();
    Curl c;
    if (c.c == nullptr) throw FalloBase("libcurl no se pudo iniciar: " + url);
    Cuerpo cuerpo;
    curl_easy_setopt(c.c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.c, CURLOPT_WRITEFUNCTION, al_cuerpo);
    curl_easy_setopt(c.c, CURLOPT_WRITEDATA, &cuerpo);
    curl_easy_setopt(c.c, CURLOPT_TIMEOUT, 60L);
    // Keeps libcurl from using signals for its timeouts, which is needed in a program with several
    // threads.
    curl_easy_setopt(c.c, CURLOPT_NOSIGNAL, 1L);
    // Turns a status of 400 or more into an error; otherwise the server's error page would be
    // returned as the body.
    curl_easy_setopt(c.c, CURLOPT_FAILONERROR, 1L);
    const CURLcode rc = curl_easy_perform(c.c);
    // A write error counts as success only when `al_cuerpo` made the cut; the first 1 MiB is then
    // returned.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && cuerpo.cortado)) throw FalloBase(fallo_http(rc, c.c, url));
    return cuerpo.datos;
}

bool nombre_permitido(const std::string& n) {
    // The names become file names in the download folder and the ends of addresses. With "/" and a
    // leading "." excluded, descarga / nombre stays directly inside that folder.
    if (n.empty() || n[0] == '.') return false;
    for (char c : n)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    return true;
}

bool firma_valida(std::string_view datos, const std::string& firma_bytes, const std::string& clave) {
    iniciar_bibliotecas();
    if (!vion::plataforma::es_utf8(firma_bytes)) return false;
    std::string_view f = firma_bytes;
    auto blanco = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!f.empty() && blanco(f.front())) f.remove_prefix(1);
    while (!f.empty() && blanco(f.back())) f.remove_suffix(1);
    unsigned char k[crypto_sign_PUBLICKEYBYTES], s[crypto_sign_BYTES];
    // The order matters: the verification runs only after both decodings succeed, so `k` and `s`
    // are not read before they are filled.
    return decodificar64(clave, k, sizeof k) && decodificar64(std::string(f), s, sizeof s) &&
           crypto_sign_verify_detached(s, reinterpret_cast<const unsigned char*>(datos.data()), datos.size(), k) == 0;
}

Manifiesto leer_manifiesto(const std::string& manifiesto, const std::string& firma_bytes, const std::string& clave) {
    // `firma_valida` would only answer false here; testing first gives this case its own text.
    if (!vion::plataforma::es_utf8(firma_bytes)) throw FalloBase("la firma no es UTF-8 válido");
    // The signature covers the exact bytes received and is checked before parsing, so unsigned
    // text does not reach the JSON reader.
    if (!firma_valida(manifiesto, firma_bytes, clave)) throw FalloBase("manifiesto sin firma válida");
    hm::Valor v;
    try {
        v = json_sin_repetidas(manifiesto);
    } catch (const std::exception& e) {
        throw FalloBase(e.what());
    }
    if (!v.es_mapa()) throw FalloBase("JSON no válido: el manifiesto no es un objeto");
    Manifiesto m;
    m.version = texto_de(v, "version");
    m.armada_bytes = bytes_de(v, "armada_bytes");
    const hm::Valor& partes = miembro(v, "partes");
    if (!partes.es_lista()) throw FalloBase("JSON no válido: partes no es una lista");
    // The list's order is kept because `armar_base` joins the parts in it. Part names are not
    // examined here; `instalar_base` does that before using them in a path.
    for (const auto& p : partes.como_lista()) {
        if (!p.es_mapa()) throw FalloBase("JSON no válido: una parte no es un objeto");
        m.partes.push_back({texto_de(p, "nombre"), texto_de(p, "sha256"), bytes_de(p, "bytes")});
    }
    return m;
}

std::uint64_t bytes_presentes(const std::vector<Parte>& partes, const fs::path& descarga) {
    std::uint64_t ya = 0;
    for (const auto& p : partes) {
        // Reads each file whole. A missing or unreadable one gives nothing and counts as 0, and a
        // matching one counts with the manifest's `bytes`, not the size on disk.
        const std::optional<std::string> d = sha256_archivo(descarga / p.nombre);
        if (d && *d == p.sha256) ya = sumar(ya, p.bytes);
    }
    return ya;
}

void bajar_parte(const std::string& url_base, const Parte& parte, const fs::path& descarga, std::uint64_t& contado,
                 std::uint64_t total, Avisador& avisador) {
    iniciar_bibliotecas();
    const std::string url = url_base + parte.nombre;
    const fs::path parcial = descarga / (parte.nombre + ".parcial");
    Bajada b;
    // O_TRUNC discards what an interrupted run left: a part is fetched again from its beginning.
    b.fd = ::open(parcial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (b.fd < 0) throw FalloBase(texto_error(errno));
    // Closes the file on every way out, including the exceptions below.
    Descriptor cierre(b.fd);
    crypto_hash_sha256_init(&b.sha);
    b.bufer.reserve(BUFER_PARTE);
    // One byte beyond the declared size makes an excess show in the digest; the test avoids
    // wrapping to 0.
    b.limite = parte.bytes == UINT64_MAX ? UINT64_MAX : parte.bytes + 1;
    b.contado = &contado;
    b.total = total;
    b.avisador = &avisador;
    Curl c;
    if (c.c == nullptr) throw FalloBase("libcurl no se pudo iniciar: " + url);
    curl_easy_setopt(c.c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.c, CURLOPT_WRITEFUNCTION, al_trozo);
    curl_easy_setopt(c.c, CURLOPT_WRITEDATA, &b);
    curl_easy_setopt(c.c, CURLOPT_TIMEOUT, 600L);
    curl_easy_setopt(c.c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.c, CURLOPT_FAILONERROR, 1L);
    const CURLcode rc = curl_easy_perform(c.c);
    // Checked before `rc`: a failed disk write also makes libcurl report a write error, and its
    // text would hide the system's reason.
    if (b.error != 0) throw FalloBase(texto_error(b.error));
    // A cut for excess size is let through to the digest comparison.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && b.cortado)) throw FalloBase(fallo_http(rc, c.c, url));
    // Flushes the last stretch, shorter than 1 MiB, which `al_trozo` left in the buffer. The
    // digest would lack it otherwise.
    if (!b.vaciar()) throw FalloBase(texto_error(b.error));
    unsigned char d[32];
    crypto_hash_sha256_final(&b.sha, d);
    // Compared as text, so the manifest's digest must be in lower case too.
    if (hex_minusculas(d) != parte.sha256) {
        ::unlink(parcial.c_str());
        throw FalloBase("la parte " + parte.nombre + " llegó dañada");
    }
    // The final name appears only after the digest matched, and replaces any earlier file of that
    // name.
    if (::rename(parcial.c_str(), (descarga / parte.nombre).c_str()) != 0) throw FalloBase(texto_error(errno));
}

std::string Desempaque::texto() const {
    std::string t = entrada.empty() ? motivo : "«" + entrada + "»: " + motivo;
    if (error != 0) t += ": " + texto_error(error);
    return t;
}

bool desempacar(const std::vector<fs::path>& trozos, const fs::path& carpeta, Desempaque& fallo) {
    fallo = {};
    // Leftovers of an earlier attempt must go, since `escribir_entrada` refuses files and links
    // that already exist.
    vion::plataforma::borrar_arbol(carpeta);
    std::error_code ec;
    fs::create_directories(carpeta, ec);
    if (ec) throw FalloBase(texto_error(ec.value()));
    // Entries are written relative to this descriptor, not through the folder's path.
    Descriptor raiz(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (raiz.fd < 0) {
        const int e = errno;
        vion::plataforma::borrar_arbol(carpeta);
        throw FalloBase(texto_error(e));
    }
    Lectura l;
    l.trozos = &trozos;
    Enlaces enlaces;
    struct archive* a = archive_read_new();
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_zstd(a);
    archive_read_support_format_tar(a);
    // Must run before `archive_read_free`, as the error text belongs to the archive object. A
    // failed read wins over libarchive's complaint, which would only be its consequence.
    auto danado = [&] {
        fallo.causa = l.error != 0 ? Desempaque::Causa::lectura : Desempaque::Causa::danado;
        fallo.error = l.error;
        const char* t = archive_error_string(a);
        fallo.motivo = l.error != 0 ? "no se pudo leer" : std::string("paquete dañado") + (t != nullptr ? std::string(" (") + t + ")" : "");
    };
    bool bien = archive_read_open(a, &l, nullptr, al_leer, nullptr) == ARCHIVE_OK;
    if (!bien) danado();
    while (bien) {
        struct archive_entry* e = nullptr;
        const int r = archive_read_next_header(a, &e);
        if (r == ARCHIVE_EOF) break;
        // A header with a mere warning is still unpacked; any other result ends the work.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            danado();
            bien = false;
            break;
        }
        bien = escribir_entrada(a, e, raiz.fd, enlaces, fallo);
        if (!bien && fallo.causa == Desempaque::Causa::danado && l.error != 0) danado();
    }
    archive_read_free(a);
    // A reader stopped midway leaves the current part open.
    if (l.fd >= 0) ::close(l.fd);
    // A link checked when it was made can be turned outwards by a later one (a folder it names becomes a link):
    // every link is resolved again through the whole set.
    for (auto it = enlaces.begin(); bien && it != enlaces.end(); ++it) {
        // The key was built by `unir` from accepted components, so `componentes` always has a
        // value here, with at least one element to pop.
        std::vector<std::string> lugar = *componentes(it->first);
        lugar.pop_back();
        // For example, "l" -> "d/../x" passes while "d" is no link. If "d" -> "." comes later, "d"
        // leads to the root and the ".." after it climbs out, so "l" fails here.
        bien = resuelve_dentro(enlaces, lugar, it->second);
        if (!bien) {
            fallo.entrada = it->first;
            rehusar(fallo, "enlace que sale de la carpeta");
        }
    }
    if (!bien) vion::plataforma::borrar_arbol(carpeta);
    return bien;
}

void armar_base(const std::vector<Parte>& partes, const fs::path& descarga, const fs::path& armado) {
    std::vector<fs::path> trozos;
    for (const auto& p : partes) trozos.push_back(descarga / p.nombre);
    Desempaque fallo;
    if (!desempacar(trozos, armado, fallo)) {
        // An unreadable part is reported with the system's text alone, as it says nothing about
        // the archive's contents.
        if (fallo.causa == Desempaque::Causa::lectura) throw FalloBase(texto_error(fallo.error));
        throw FalloBase("no se pudo armar la base: " + fallo.texto());
    }
    // Written last, so the marker is there only when everything was unpacked. O_NOFOLLOW keeps a
    // link of that name in the archive from being written through.
    const int fd = ::openat(AT_FDCWD, (armado / "listo").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int e = errno;
        vion::plataforma::borrar_arbol(armado);
        throw FalloBase(texto_error(e));
    }
    Descriptor listo(fd);
    if (!vion::plataforma::escribir_todo(fd, ETIQUETA)) {
        const int e = errno;
        vion::plataforma::borrar_arbol(armado);
        throw FalloBase(texto_error(e));
    }
}

void renombrar_base(const fs::path& armado, const fs::path& destino, const Ganchos& ganchos) {
    auto mover = [&]() -> int {
        if (ganchos.mover) return ganchos.mover(armado, destino);
        return ::rename(armado.c_str(), destino.c_str()) == 0 ? 0 : errno;
    };
    int error = 0;
    // One first attempt and 20 retries; at the default pause of 500 ms the waits add up to 10 s.
    // Sleeping before each retry avoids a useless wait after the last failure.
    for (int intento = 0; intento <= 20; ++intento) {
        if (intento > 0) std::this_thread::sleep_for(ganchos.pausa_mover);
        error = mover();
        if (error == 0) return;
    }
    throw FalloBase(texto_error(error));
}

void limpiar_base(const fs::path& raiz, const std::string& etiqueta) {
    DIR* d = ::opendir(raiz.c_str());
    // A root that cannot be opened leaves nothing to clean and is not an error.
    if (d == nullptr) return;
    // Names are gathered first and removed after `closedir`, so the folder does not change while
    // it is being read.
    std::vector<std::string> fuera;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == ".." || n == etiqueta || n == ".descarga-" + etiqueta || n == ".armando-" + etiqueta)
            continue;
        struct stat st {};
        // Links are not followed: a link to a folder is not taken for one and stays.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) fuera.push_back(n);
    }
    ::closedir(d);
    for (const auto& n : fuera) vion::plataforma::borrar_arbol(raiz / n);
}

std::optional<std::string> instalar_base(const fs::path& destino, const Ajustes& ajustes, const Avance& emitir,
                                         const Ganchos& ganchos) {
    // Held through the download and the assembly. A second caller waits, then finds "listo" if the
    // first succeeded and returns at once.
    std::lock_guard candado(candado_instalacion());
    try {
        const fs::path raiz = destino.parent_path();
        if (raiz.empty()) return std::string("destino sin carpeta");
        const std::string etiqueta = ETIQUETA;
        // Comes before the address check, so an installed base counts as success even in a build
        // with no download address.
        if (archivo_regular(destino / "listo")) {
            limpiar_base(raiz, etiqueta);
            return std::nullopt;
        }
        if (ajustes.url.empty()) return std::string("esta versión no tiene dirección de descarga");
        std::error_code ec;
        fs::create_directories(raiz, ec);
        if (ec) return texto_error(ec.value());
        const std::string manifiesto = leer_url(ajustes.url + "manifiesto.json");
        const std::string firma = leer_url(ajustes.url + "manifiesto.firma");
        const Manifiesto m = leer_manifiesto(manifiesto, firma, ajustes.clave);
        // Only this version's manifest with at least one part is accepted, and every name is
        // checked before any path is built from it.
        bool nombres = !m.partes.empty() && m.version == etiqueta;
        for (const auto& p : m.partes) nombres = nombres && nombre_permitido(p.nombre);
        if (!nombres) return std::string("manifiesto de otra versión o con nombres raros");
        std::uint64_t total = 0;
        for (const auto& p : m.partes) total = sumar(total, p.bytes);
        const fs::path descarga = raiz / (".descarga-" + etiqueta);
        fs::create_directories(descarga, ec);
        if (ec) return texto_error(ec.value());
        const std::uint64_t ya = bytes_presentes(m.partes, descarga);
        // What is left to download, plus the unpacked size, plus the margin, since parts and
        // assembly are on disk together. With 300 MiB in total, 100 present and 800 unpacked: 200
        // + 800 + 500 = 1500 MiB.
        const std::uint64_t necesario = sumar(sumar(total - std::min(total, ya), m.armada_bytes), MARGEN);
        // Stays empty when the free space cannot be found out, and the installation then goes
        // ahead without the check.
        std::optional<std::uint64_t> libre;
        if (ganchos.espacio_libre) {
            libre = ganchos.espacio_libre(raiz);
        } else {
            try {
                libre = vion::plataforma::espacio_libre_bytes(raiz);
            } catch (const std::exception&) {
            }
        }
        if (libre && *libre < necesario) return "espacio:" + std::to_string(necesario);
        Avisador avisador(emitir);
        avisador.avisar_avance(ya, total);
        // Starts at what is already verified, so progress resumes where an earlier run stopped.
        std::uint64_t contado = ya;
        for (const auto& p : m.partes) {
            const std::optional<std::string> d = sha256_archivo(descarga / p.nombre);
            // Verified parts are kept. When a later part fails, the download folder stays, and the
            // next run fetches only what is missing.
            if (d && *d == p.sha256) continue;
            bajar_parte(ajustes.url, p, descarga, contado, total, avisador);
        }
        // A sibling of `destino`, so that moving it into place is a rename within one folder and
        // not a copy.
        const fs::path armado = raiz / (".armando-" + etiqueta);
        armar_base(m.partes, descarga, armado);
        // Renaming onto a folder that is not empty fails, so what remains there without its marker
        // is removed first.
        vion::plataforma::borrar_arbol(destino);
        try {
            renombrar_base(armado, destino, ganchos);
        } catch (...) {
            // A half-made base is never left for the next run to mistake.
            vion::plataforma::borrar_arbol(armado);
            throw;
        }
        // The parts go only after the move succeeded; if it fails, the next run can assemble again
        // without downloading.
        vion::plataforma::borrar_arbol(descarga);
        limpiar_base(raiz, etiqueta);
        return std::nullopt;
    } catch (const FalloBase& e) {
        return std::string(e.what());
    } catch (const std::system_error& e) {
        return texto_error(e.code().value());
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

std::optional<std::string> base_instalar(const Lugares& lugares, const Avance& emitir, const Ganchos& ganchos) {
    // With an empty folder the path below would be relative and the base would land in the working
    // directory.
    if (lugares.datos_locales.empty()) return std::string("no se conoce la carpeta de datos locales");
    return instalar_base(lugares.datos_locales / "base" / ETIQUETA, lugares.ajustes, emitir, ganchos);
}

}  // namespace corvelle::base
