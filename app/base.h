// The engine's runtime base: where it lives, whether it may run, its seal and its installation.
//
// A base is a folder holding `bin/vion` (with `THIRD_PARTY_NOTICES.txt`, `ffmpeg/` and `modelos/` beside it): the
// resource base `motor` beside the application's program, or the downloaded one under the local data folder,
// which alone is verified: its digest over every file and link must equal the one this release carries.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "core/herramientas.h"

namespace corvelle::base {

// Names the downloaded base's folder, and what its marker "listo" holds.
inline constexpr const char* ETIQUETA = "4-linux-x86_64";

// The release's settings of the base: the download location (every file's address is it followed by the file's
// name), the manifest key (standard base64 of an Ed25519 public key) and the base digest it was built for. A
// build without them has no download and no downloaded base passes its check.
struct Ajustes {
    std::string url;
    std::string clave;
    std::string digesto;
};
// The values the build compiled in (CORVELLE_BASE_URL, CORVELLE_BASE_CLAVE, CORVELLE_BASE_DIGESTO).
Ajustes ajustes_de_version();

// Where the application looks for a base.
struct Lugares {
    std::filesystem::path recursos;       // the folder of the application's program
    std::filesystem::path datos_locales;  // $XDG_DATA_HOME/app.corvelle.linux
    // A folder given in place of the resource base (the bridge's --motor): the base when it holds bin/vion, and
    // then nothing else is looked at.
    std::optional<std::filesystem::path> motor;
    Ajustes ajustes = ajustes_de_version();
};

// The engine's program inside a base.
std::filesystem::path programa_motor(const std::filesystem::path& base);

// The base folder, or nothing: the resource base "motor" when it holds the engine's program, else the downloaded
// base `datos_locales/base/<ETIQUETA>` when its marker "listo" is a regular file. Only reads; never fails.
std::optional<std::filesystem::path> carpeta_base(const Lugares& lugares);

// Whether engine commands may start: nothing when they may, else the failure text. Only a downloaded base with
// its marker is examined: its digest must equal the release's ("base_alterada" otherwise, and the marker is
// deleted). A success is reused for 600 s by checks that are not forced. One check at a time in the process.
std::optional<std::string> comprobar_base(const Lugares& lugares, bool forzar);

// The check's clock (tests drive it); an empty function puts the steady clock back.
using Reloj = std::function<std::chrono::steady_clock::time_point()>;
void poner_reloj(Reloj reloj);

// The command `base_estado`: true when a forced check passes and a base is found.
bool base_estado(const Lugares& lugares);

// ---------------------------------------------------------------------------------------------------------------
// The seal: the base digest, with the per-file digests cached in "sello.json"
// ---------------------------------------------------------------------------------------------------------------

// A failure with the text the caller passes on.
struct FalloBase : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One file or link of a base, as the listing gives it (nothing is opened).
struct EntradaBase {
    std::string relativa;       // below the base, "/"-separated, lossy UTF-8
    std::uint64_t tam = 0;      // st_size
    std::int64_t escrito = 0;   // st_mtim in nanoseconds
    std::uint64_t ino = 0;      // st_ino
    std::int64_t cambio = 0;    // st_ctim in nanoseconds
    bool enlace = false;
};

// Appends every file and link below `carpeta` (links are not followed; "listo", "sello.json" and
// "sello.json.tmp" at the top of `base` are left out). FalloBase with the system's text when a folder cannot be
// listed.
void recorrer_base(const std::filesystem::path& base, const std::filesystem::path& carpeta,
                   std::vector<EntradaBase>& entradas);

// The base digest of `base` (64 lower-case hex digits), reusing and renewing the seal. FalloBase: "no se pudo
// leer la base" for a file that cannot be read, the system's text for a folder, a link or the seal's write.
std::string sello_base(const std::filesystem::path& base);

// Files hashed by `sello_base` in this process (an unchanged base hashes none).
std::uint64_t archivos_hasheados();

// SHA-256 of a regular file's bytes as 64 lower-case hex digits; nothing when it cannot be opened or read, or
// is not a regular file (a FIFO would hang the check).
std::optional<std::string> sha256_archivo(const std::filesystem::path& ruta);
std::string hex_minusculas(const unsigned char bytes[32]);

// ---------------------------------------------------------------------------------------------------------------
// Installation
// ---------------------------------------------------------------------------------------------------------------

// Hands `base:avance` {hecho, total} out.
using Avance = std::function<void(std::uint64_t hecho, std::uint64_t total)>;

// What tests put in place of the system.
struct Ganchos {
    // Free bytes for the user on the folder's volume; nothing when unknown.
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> espacio_libre;
    // Moves a folder into place: 0, or the errno of the failure.
    std::function<int(const std::filesystem::path& de, const std::filesystem::path& a)> mover;
    std::chrono::milliseconds pausa_mover{500};
};

// Sends progress at least 4 MiB apart, and always the event with hecho == total.
class Avisador {
public:
    explicit Avisador(Avance emitir) : emitir_(std::move(emitir)) {}
    void avisar_avance(std::uint64_t hecho, std::uint64_t total);

private:
    Avance emitir_;
    std::uint64_t ultimo_ = 0;
};

// One part of the manifest.
struct Parte {
    std::string nombre;
    std::string sha256;
    std::uint64_t bytes = 0;
};
struct Manifiesto {
    std::string version;
    std::vector<Parte> partes;
    std::uint64_t armada_bytes = 0;
};

// The body of a GET (at most 1 MiB of it; the rest is not read), 60 s for the whole exchange. FalloBase with
// libcurl's text and the address, or "HTTP <status>: <address>".
std::string leer_url(const std::string& url);
// What the maker signs, checked alike for the base and the application's updates: whether `firma` (standard
// base64 of an Ed25519 detached signature, blanks around it allowed) is `clave`'s signature of `datos`.
bool firma_valida(std::string_view datos, const std::string& firma, const std::string& clave);
// The manifest after its signature: FalloBase "manifiesto sin firma válida" or the JSON reader's text.
Manifiesto leer_manifiesto(const std::string& manifiesto, const std::string& firma, const std::string& clave);
// An allowed part name: letters, digits, "-" and ".", not starting with ".".
bool nombre_permitido(const std::string& nombre);
// Bytes of the parts complete and verified in `descarga`.
std::uint64_t bytes_presentes(const std::vector<Parte>& partes, const std::filesystem::path& descarga);
// Fetches one part into `descarga` (through "<nombre>.parcial"), verifying its digest.
void bajar_parte(const std::string& url_base, const Parte& parte, const std::filesystem::path& descarga,
                 std::uint64_t& contado, std::uint64_t total, Avisador& avisador);
// Unpacks the parts, in order, as one gzip tar into `armado` and writes "listo" there. FalloBase "no se pudo
// armar la base: " and the unpacker's reason for a damaged archive or an entry refused (outside the folder, absolute, through or to a link
// out of it, not a file, folder or link).
void armar_base(const std::vector<Parte>& partes, const std::filesystem::path& descarga,
                const std::filesystem::path& armado);
// Why an unpacking stopped: the archive's name of the entry refused or not written (empty for the archive as a
// whole), what was wrong, and the errno of a file that could not be read or written (0 otherwise).
struct Desempaque {
    enum class Causa { danado, insegura, lectura, escritura };
    Causa causa = Causa::danado;
    std::string entrada;
    std::string motivo;
    int error = 0;
    // "«entrada»: motivo", then ": " and the system's text of `error` when there is one.
    std::string texto() const;
};
// Unpacks the files `trozos`, read one after the other as one tar stream (gzip, zstd or none), into `carpeta`,
// made anew, with the safe rules: relative names that stay inside, folders, regular files (no owner, no set-id
// bits) and links whose target, resolved through the links of the archive as the system follows them, stays
// inside; nothing else. False, with `carpeta` removed and `fallo` saying why, for a damaged archive, a refused
// entry or one that could not be written. FalloBase when the folder cannot be made.
bool desempacar(const std::vector<std::filesystem::path>& trozos, const std::filesystem::path& carpeta,
                Desempaque& fallo);
// Moves the assembly folder into place, 20 retries 500 ms apart; FalloBase with the last failure's text.
void renombrar_base(const std::filesystem::path& armado, const std::filesystem::path& destino,
                    const Ganchos& ganchos = {});
// Removes every folder of the base root but the three of this version; files stay.
void limpiar_base(const std::filesystem::path& raiz, const std::string& etiqueta);

// The whole installation into `destino` (the base root is its parent), one at a time in the process: nothing
// when installed, else the failure text.
std::optional<std::string> instalar_base(const std::filesystem::path& destino, const Ajustes& ajustes,
                                         const Avance& emitir, const Ganchos& ganchos = {});

// The command `base_instalar`: nothing when the base is installed, else the failure text.
std::optional<std::string> base_instalar(const Lugares& lugares, const Avance& emitir, const Ganchos& ganchos = {});

// ---------------------------------------------------------------------------------------------------------------
// Pieces the application's updates read their signed manifest and package with
// ---------------------------------------------------------------------------------------------------------------

// The system's text of an error code: its message, " (os error ", the code and ")".
std::string texto_error(int codigo);

// Strict JSON (no NaN or infinities) in which no object gives a key twice: the seal's records and the manifest
// must not let a later member win. Throws the reader's std::invalid_argument (its text is the description).
vion::herramientas::Valor json_sin_repetidas(std::string_view texto);

// Members of a manifest's object: FalloBase "JSON no válido: …" when missing or of another kind.
const vion::herramientas::Valor& miembro(const vion::herramientas::Valor& objeto, const char* clave);
std::string texto_de(const vion::herramientas::Valor& objeto, const char* clave);
std::uint64_t bytes_de(const vion::herramientas::Valor& objeto, const char* clave);

// A descriptor closed when it goes.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace corvelle::base
