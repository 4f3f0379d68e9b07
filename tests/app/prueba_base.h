// A test base served as the maker's download server serves one: the base packed as a gzip tar, split in three
// parts, a manifest signed with a key pair made here, on a cpp-httplib server on 127.0.0.1 that logs every
// request and can cut a part once. Shared by the base's tests and build/tests/servidor_base.
#pragma once

#include <httplib.h>
#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/base.h"
#include "core/herramientas.h"
#include "core/plataforma.h"

namespace corvelle::prueba {

// Swaps only the first `de` found; a text without it comes back unchanged.
inline std::string reemplazar(std::string s, const std::string& de, const std::string& a) {
    const std::size_t p = s.find(de);
    if (p != std::string::npos) s.replace(p, de.size(), a);
    return s;
}

// Standard alphabet with padding: the 32 bytes of a public key give 44 characters. The length
// sodium reports counts a closing NUL, so the buffer holds 45 until the last is dropped.
inline std::string base64(const unsigned char* b, std::size_t n) {
    std::string r(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(r.data(), r.size(), b, n, sodium_base64_VARIANT_ORIGINAL);
    r.pop_back();  // the terminating NUL
    return r;
}

// One entry of a hand-made archive: 'f' file, 'd' folder, 'l' link, 'h' hard link (to `enlace`), 'c' character
// device, 'p' FIFO.
struct EntradaTar {
    std::string nombre;
    char tipo = 'f';
    // Written for 'f' entries only; the other types ignore it.
    std::string datos;
    std::string enlace;
};

// Packs entries into a gzip tar held in memory: `poner` adds them one by one and `cerrar` hands
// over the bytes. It serves for one archive. libarchive keeps this object's address from the
// constructor on, so it must not be copied or moved while open.
class Empaque {
public:
    Empaque() {
        a_ = archive_write_new();
        archive_write_add_filter_gzip(a_);
        // The lowest level is enough: most of a test base is random bytes, which no level shrinks.
        archive_write_set_filter_option(a_, "gzip", "compression-level", "1");
        archive_write_set_format_pax_restricted(a_);
        // Opened last, because libarchive takes the filter and the format only before the archive
        // is open.
        archive_write_open(a_, this, nullptr, &Empaque::escribir, nullptr);
    }
    void poner(const EntradaTar& x, mode_t perm = 0644) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, x.nombre.c_str());
        archive_entry_set_perm(e, perm);
        // One fixed time for every entry, so the archive does not depend on when the files were
        // made.
        archive_entry_set_mtime(e, 1700000000, 0);
        if (x.tipo == 'f') {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_size(e, static_cast<la_int64_t>(x.datos.size()));
        } else if (x.tipo == 'd') {
            archive_entry_set_filetype(e, AE_IFDIR);
            // Takes the place of `perm`, whose default 0644 would make a folder nobody can enter.
            archive_entry_set_perm(e, 0755);
        } else if (x.tipo == 'l') {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, x.enlace.c_str());
        } else if (x.tipo == 'h') {
            // A hard link is a regular entry that names an earlier one: it declares no size and
            // carries no data.
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, x.enlace.c_str());
        } else if (x.tipo == 'c') {
            archive_entry_set_filetype(e, AE_IFCHR);
            archive_entry_set_rdevmajor(e, 1);
            archive_entry_set_rdevminor(e, 3);
        } else {
            // Every letter not handled above ends here, not just 'p'.
            archive_entry_set_filetype(e, AE_IFIFO);
        }
        archive_write_header(a_, e);
        // The header already announced `datos.size()` bytes, so exactly that many follow; an empty
        // file is its header alone.
        if (x.tipo == 'f' && !x.datos.empty()) archive_write_data(a_, x.datos.data(), x.datos.size());
        archive_entry_free(e);
    }
    std::string cerrar() {
        // Closing pushes out the last compressed bytes and the end of the archive through
        // `escribir`, so `datos_` is whole only after it.
        archive_write_close(a_);
        archive_write_free(a_);
        a_ = nullptr;
        return std::move(datos_);
    }

private:
    static la_ssize_t escribir(archive*, void* u, const void* b, std::size_t n) {
        static_cast<Empaque*>(u)->datos_.append(static_cast<const char*>(b), n);
        // Tells libarchive that the whole block was taken; a smaller count would make it offer the
        // rest again.
        return static_cast<la_ssize_t>(n);
    }
    archive* a_ = nullptr;
    std::string datos_;
};

// Writes the entries as given and in their order, so a test can build an archive that no real
// folder would yield, such as one with a repeated name or a device.
inline std::string empaquetar_entradas(const std::vector<EntradaTar>& entradas) {
    Empaque e;
    for (const auto& x : entradas) e.poner(x);
    return e.cerrar();
}

// A folder packed whole (names relative to it, links kept as links).
inline std::string empaquetar_carpeta(const std::filesystem::path& raiz) {
    namespace fs = std::filesystem;
    Empaque e;
    for (auto it = fs::recursive_directory_iterator(raiz); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = it->path().lexically_relative(raiz);
        // `lstat` looks at the link itself; `stat` would report its target and the link would be
        // packed as a file.
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        if (S_ISLNK(st.st_mode)) {
            e.poner({rel.string(), 'l', "", fs::read_symlink(it->path()).string()});
        } else if (S_ISDIR(st.st_mode)) {
            e.poner({rel.string(), 'd', "", ""});
        } else {
            // The permission bits travel too, so that bin/vion is still executable once unpacked.
            e.poner({rel.string(), 'f', vion::plataforma::leer_bytes(it->path()), ""}, st.st_mode & 0777);
        }
    }
    return e.cerrar();
}

class ServidorBase {
public:
    // Makes the test base in `fuente` (a copy of the built engine, ffmpeg wrappers, an empty file, a relative
    // link, sub/listo and 10 MiB of random bytes), packs it in three parts and starts serving.
    explicit ServidorBase(const std::filesystem::path& fuente) {
        namespace fs = std::filesystem;
        // Must come before any other sodium call here. It gives 1 when the library was already set
        // up, as with a second server in one process, so only a negative value is a failure.
        if (sodium_init() < 0) throw std::runtime_error("sodium");
        fs::create_directories(fuente / "bin");
        fs::create_directories(fuente / "ffmpeg");
        fs::create_directories(fuente / "sub");
        fs::create_directories(fuente / "modelos");
        fs::copy_file(fs::path(VION_BUILD_DIR) / "motor/bin/vion", fuente / "bin/vion",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(VION_SOURCE_DIR) / "THIRD_PARTY_NOTICES.txt", fuente / "THIRD_PARTY_NOTICES.txt",
                      fs::copy_options::overwrite_existing);
        for (const char* p : {"ffmpeg", "ffprobe"}) {
            std::ofstream(fuente / "ffmpeg" / p) << "#!/bin/sh\nexec /usr/bin/" << p << " \"$@\"\n";
            // Mode 0744: the owner can run the wrapper, the others only read it.
            fs::permissions(fuente / "ffmpeg" / p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        }
        std::ofstream(fuente / "vacio").close();
        std::ofstream(fuente / "sub/listo") << "no soy el marcador";
        std::error_code ec;
        // `create_symlink` fails on a name that exists, so the link of an earlier run in the same
        // folder goes first.
        fs::remove(fuente / "enlace", ec);
        fs::create_symlink("bin/vion", fuente / "enlace");
        std::string azar(10 * 1048576, '\0');
        // A fixed seed gives the same 10 MiB in every run, and random bytes do not compress, so
        // each of the three parts stays above 3 MiB.
        const unsigned char semilla[randombytes_SEEDBYTES] = {7};
        randombytes_buf_deterministic(azar.data(), azar.size(), semilla);
        std::ofstream(fuente / "modelos/datos.bin", std::ios::binary) << azar;
        // The size, the keys and then the archive, in this order: `poner_archivo` writes `armada_`
        // into the manifest and signs it with `sk_`.
        armada_ = 0;
        for (auto& x : fs::recursive_directory_iterator(fuente))
            if (x.is_regular_file()) armada_ += x.file_size();
        const std::string tgz = empaquetar_carpeta(fuente);
        digesto_ = base::sello_base(fuente);
        crypto_sign_keypair(pk_, sk_);
        poner_archivo(tgz);
        servidor_.Get(R"(/base/(.*))", [this](const httplib::Request& q, httplib::Response& r) { servir(q, r); });
        // Bound here and not in the thread, so that the port is known by the time `url` is asked
        // for.
        puerto_ = servidor_.bind_to_any_port("127.0.0.1");
        hilo_ = std::thread([this] { servidor_.listen_after_bind(); });
        // Waits up to 5 s (500 times 10 ms) for the server to run, then goes on either way.
        for (int i = 0; i < 500 && !servidor_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~ServidorBase() {
        // `stop` makes `listen_after_bind` return; without it the join would wait forever. The
        // thread must end before the members it uses are destroyed.
        servidor_.stop();
        if (hilo_.joinable()) hilo_.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(puerto_) + "/base/" + base::ETIQUETA + "/"; }
    base::Ajustes ajustes() const { return {url(), base64(pk_, sizeof pk_), digesto_}; }
    std::string digesto() const { return digesto_; }

    // Every request's path (without "/base/<tag>"), in order.
    std::vector<std::string> registro() {
        std::lock_guard l(m_);
        return registro_;
    }
    void olvidar_registro() {
        std::lock_guard l(m_);
        registro_.clear();
    }
    // Called on a server thread with `m_` free, so it may call `registro`. A path answered 404
    // does not reach it. No lock guards the function itself: set it before the first request.
    std::function<void(const std::string&)> al_pedir;

    // The next request of `nombre` sends half its bytes, then the connection drops.
    void cortar_una_vez(const std::string& nombre) {
        std::lock_guard l(m_);
        // One name is held at a time: a second call before the request comes replaces the first.
        cortar_ = nombre;
    }

    // A new archive in place of the base's (split again in three, manifest signed anew).
    void poner_archivo(const std::string& tgz) {
        std::lock_guard l(m_);
        archivos_.clear();
        partes_.clear();
        // Rounded up so that three pieces cover everything: 10 bytes split as 4, 4 and 2.
        const std::size_t tercio = tgz.size() / 3 + 1;
        for (int i = 0; i < 3; ++i) {
            const std::string nombre = "base.tgz." + std::to_string(i);
            // `substr` throws when it starts past the end, which a tiny archive would cause: 1
            // byte gives parts of 1, 0 and 0 bytes.
            const std::string trozo = tgz.substr(std::min(tgz.size(), i * tercio), tercio);
            unsigned char d[32];
            crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(trozo.data()), trozo.size());
            partes_.push_back({nombre, base::hex_minusculas(d), trozo.size()});
            archivos_[nombre] = trozo;
        }
        // After the loop, since the manifest lists the hashes of the parts. `m_` is already held
        // and cannot be locked twice, hence the `_sin_cerrojo` variants.
        poner_manifiesto_sin_cerrojo(manifiesto_con_sin_cerrojo(partes_), true);
        // Copied last, so that `restaurar` brings back the manifest and its signature along with
        // the parts.
        original_ = archivos_;
    }
    // Undoes what the tampering methods below did to the served files; the request log and a
    // pending cut stay.
    void restaurar() {
        std::lock_guard l(m_);
        archivos_ = original_;
    }

    std::string manifiesto() {
        std::lock_guard l(m_);
        return archivos_["manifiesto.json"];
    }
    // Only builds the text, with no change to what is served; `poner_manifiesto` puts it in place.
    std::string manifiesto_con(const std::vector<base::Parte>& partes) {
        std::lock_guard l(m_);
        return manifiesto_con_sin_cerrojo(partes);
    }
    base::Manifiesto leer() {
        std::lock_guard l(m_);
        return base::leer_manifiesto(archivos_["manifiesto.json"], archivos_["manifiesto.firma"], base64(pk_, sizeof pk_));
    }
    void poner_manifiesto(const std::string& texto, bool firmar) {
        std::lock_guard l(m_);
        if (firmar) {
            poner_manifiesto_sin_cerrojo(texto, true);
        } else {
            // The old signature stays, so it no longer matches a text that differs.
            archivos_["manifiesto.json"] = texto;
        }
    }
    // The signature is well formed and the manifest untouched, but the key that made it is thrown
    // away: it does not verify with the one `ajustes` gives.
    void firmar_con_otra() {
        std::lock_guard l(m_);
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        archivos_["manifiesto.firma"] = firma(archivos_["manifiesto.json"], sk);
    }
    void cambiar_parte(const std::string& nombre) {
        std::lock_guard l(m_);
        // Flips one bit: the size still agrees with the manifest and only the hash differs. A
        // second call undoes it. The part needs at least 11 bytes.
        archivos_[nombre][10] ^= 1;
    }
    void alargar(const std::string& nombre) {
        std::lock_guard l(m_);
        // One byte more than the signed manifest announces.
        archivos_[nombre] += "x";
    }
    void mayusculas(const std::string& nombre) {
        std::lock_guard l(m_);
        // Works on a copy, so `partes_` keeps its lower-case hashes. The result is signed with the
        // real key: the letter case is the only thing changed.
        std::vector<base::Parte> p = partes_;
        for (auto& x : p)
            if (x.nombre == nombre)
                for (char& c : x.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        poner_manifiesto_sin_cerrojo(manifiesto_con_sin_cerrojo(p), true);
    }

private:
    std::string firma(const std::string& texto, const unsigned char* sk) {
        unsigned char s[crypto_sign_BYTES];
        crypto_sign_detached(s, nullptr, reinterpret_cast<const unsigned char*>(texto.data()), texto.size(), sk);
        // The 64 bytes of a signature become 88 characters and a line feed.
        return base64(s, sizeof s) + "\n";
    }
    std::string manifiesto_con_sin_cerrojo(const std::vector<base::Parte>& partes) {
        namespace hm = vion::herramientas;
        hm::Valor lista = hm::Valor::lista();
        for (const auto& p : partes)
            lista.push_back(hm::Valor::mapa(
                {{"nombre", hm::Valor(p.nombre)}, {"sha256", hm::Valor(p.sha256)}, {"bytes", hm::Valor(p.bytes)}}));
        return hm::json_texto(hm::Valor::mapa({{"version", hm::Valor(std::string(base::ETIQUETA))},
                                               {"partes", lista},
                                               {"armada_bytes", hm::Valor(armada_)}}));
    }
    void poner_manifiesto_sin_cerrojo(const std::string& texto, bool firmar) {
        archivos_["manifiesto.json"] = texto;
        if (firmar) archivos_["manifiesto.firma"] = firma(texto, sk_);
    }
    void servir(const httplib::Request& q, httplib::Response& r) {
        const std::string prefijo = std::string("/base/") + base::ETIQUETA;
        // Cuts the prefix only at the start: "/base/<tag>/base.tgz.0" becomes "/base.tgz.0", and
        // `substr(1)` below gives the name in `archivos_`.
        std::string ruta = q.path.rfind(prefijo, 0) == 0 ? q.path.substr(prefijo.size()) : q.path;
        std::string cuerpo;
        bool cortar = false;
        {
            std::lock_guard l(m_);
            // Logged before the lookup, so requests answered 404 count too.
            registro_.push_back(ruta);
            auto it = archivos_.find(ruta.substr(1));
            if (it == archivos_.end()) {
                r.status = 404;
                return;
            }
            // A copy, so that the lock is not held while sending and a later change cannot alter
            // an answer under way.
            cuerpo = it->second;
            if (cortar_ == ruta.substr(1)) {
                cortar = true;
                // Cleared under the same lock as the check: of two requests at once only one is
                // cut, and a retry gets the whole part.
                cortar_.clear();
            }
        }
        if (al_pedir) al_pedir(ruta);
        if (!cortar) {
            r.set_content(cuerpo, "application/octet-stream");
            return;
        }
        // The provider runs after this method has returned, so it shares ownership of the bytes.
        auto datos = std::make_shared<std::string>(std::move(cuerpo));
        // The full size is announced although half is sent: for 10 bytes the first call writes 5,
        // the next starts at 5 and ends the connection, so the client sees a body cut short.
        r.set_content_provider(datos->size(), "application/octet-stream",
                               [datos](std::size_t desde, std::size_t, httplib::DataSink& s) {
                                   if (desde >= datos->size() / 2) return false;  // drops the connection
                                   s.write(datos->data() + desde, datos->size() / 2 - desde);
                                   return true;
                               });
    }

    httplib::Server servidor_;
    std::thread hilo_;
    int puerto_ = 0;
    // Guards the log, the served files and their copy, the list of parts and the pending cut,
    // which tests and server threads both touch.
    std::mutex m_;
    std::vector<std::string> registro_;
    // What is served, by name: the three parts, manifiesto.json and manifiesto.firma.
    std::map<std::string, std::string> archivos_, original_;
    std::vector<base::Parte> partes_;
    // Empty when no cut is pending.
    std::string cortar_;
    std::string digesto_;
    // Summed once from the folder; `poner_archivo` does not update it for a new archive.
    std::uint64_t armada_ = 0;
    unsigned char pk_[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk_[crypto_sign_SECRETKEYBYTES];
};

}  // namespace corvelle::prueba
