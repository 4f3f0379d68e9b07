// Private helpers of the project module, shared by its sources.
#pragma once
#include "core/proyecto.h"
#include "core/plataforma.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vion::proyecto::detail {

namespace fs = std::filesystem;

// One failed item of a tree copy.
using FalloCopia = ErrorCopia::Fallo;

// Copies `origen` (file, link or folder; a link stays a link) to `destino`, keeping contents, permission bits and
// nanosecond times. Failures of single items are gathered in `fallos` and the copy goes on. A regular file whose
// name `es_texto` accepts is read whole and passed through `reescribir` on its way. `parar` is checked between items
// and between chunks of a large file; once it is set the copy throws `Detenida`.
struct OpcionesCopia {
    std::function<bool(const std::string& nombre)> es_texto;
    std::function<void(std::string& bytes)> reescribir;
    const std::atomic<bool>* parar = nullptr;
};

class Detenida : public std::runtime_error {
public:
    Detenida() : std::runtime_error("copia detenida") {}
};
void copiar_arbol(const fs::path& origen, const fs::path& destino, const OpcionesCopia& op,
                  std::vector<FalloCopia>& fallos);

// "[Errno N] <strerror>", the reason text of a failed item.
std::string motivo_errno(int err);

// Mount points listed by /proc/self/mountinfo (octal escapes decoded).
std::vector<std::string> puntos_de_montaje();
bool es_punto_de_montaje(const fs::path& ruta);

// Real path of `ruta`, links followed as far as the path exists.
fs::path real(const fs::path& ruta);

// Whether a camera folder (real paths) is `entrada` (links resolved) or lies anywhere below it.
bool guarda_camara(const fs::path& entrada, const std::vector<fs::path>& camaras);

// The removable disk's folder of a real path: /media/<user>/<x>, /run/media/<user>/<x> or /mnt/<x>; empty when the
// path lies on no such disk.
fs::path carpeta_de_disco(const fs::path& real);

// Absolute, lexically normal, without a trailing separator; links kept.
fs::path absoluta(const fs::path& ruta);

// Whole file as bytes; throws std::filesystem::filesystem_error.
std::string leer_bytes(const fs::path& ruta);

// Writes a record the way the project record is written: indent 2, non-ASCII as it is.
void escribir_registro(const fs::path& ruta, const Valor& v);

// The flock on `proyecto.json.lock` that every read-modify-write of the record holds. The reader's failure comes
// first for a folder that is no project, so that no stray lock file is left in it.
plataforma::Bloqueo cerrojo_registro(const fs::path& dir);

// Reads, changes and writes the project record of `dir` under the flock of `proyecto.json.lock`, so that two
// processes updating the record never undo each other. `cambiar` gets the record as `leer` returns it.
Valor actualizar(const fs::path& dir, const std::function<void(Valor&)>& cambiar);

// A list Valor of texts.
Valor lista_textos(const std::vector<std::string>& v);
// A folder about to become a project that holds, among `nombres` (its top-level entries), an entry the project
// writes whole (timeline.xml, mesa.json, registros …): ErrorMotor "carpeta_con_archivos" with `carpeta`,
// `archivos` and `nombres` (them in one text), before anything is written: the build would replace the user's.
// Locks and the folders that are or hold a camera of `carpetas` are not in the way.
void sin_nombres_del_programa(const fs::path& dir, const std::vector<std::string>& nombres,
                              const std::vector<std::string>& carpetas);

// Refuses loose files of folders that are not among `carpetas` (std::invalid_argument, the sorted folders as a
// list literal).
void solo_de_camaras(const std::optional<ListaSolo>& solo, const std::vector<std::string>& carpetas);

// Free bytes of the disk holding `ruta`, through the tests' seam when one is set.
std::uint64_t libre_en(const fs::path& ruta);

// One entry's metadata without following links; none when it cannot be read.
std::optional<Metadatos> metadatos(const fs::path& ruta);

// The videos of the camera folders, in order (a folder named twice counts twice; a missing one counts 0).
std::int64_t contar_videos(const std::vector<std::string>& carpetas);

}  // namespace vion::proyecto::detail
