// Atomic writers (temporary beside the target, fsync, rename) and the sweep of partial and temporary files.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vion::herramientas {

// A write of `destino` through these writers that failed: its temporary could not be made, written, forced to the
// disk, closed or put in place. The operating system's error, naming the path it was about (the temporary, its
// folder, or the target for the rename); `destino` is the file that was being written, left as it was. Told apart
// from a failure to read a record, so that a full drive, a quota, an I/O error or a file-size limit is said as what
// it is.
class FalloEscritura : public std::filesystem::filesystem_error {
public:
    FalloEscritura(const std::string& que, const std::filesystem::path& ruta, const std::filesystem::path& destino,
                   std::error_code codigo);
    // The same failure as `de` says it (its text kept word for word), as the write of `destino`.
    FalloEscritura(const std::filesystem::filesystem_error& de, const std::filesystem::path& destino);
    const std::filesystem::path& destino() const noexcept { return destino_; }
    const char* what() const noexcept override { return texto_.empty() ? filesystem_error::what() : texto_.c_str(); }

private:
    std::filesystem::path destino_;
    std::string texto_;
};

// Writes a target through a temporary file made new beside it (NAME.<pid>-<n>.tmp): the callback writes the whole
// content into the stream, then flush, fsync, rename over the target and fsync of the folder. Any failure
// (including one thrown by the callback) removes the temporary and reaches the caller; the target is then as
// it was. A failure of the write itself is a FalloEscritura. The folder must exist.
void escribir_atomico(const std::filesystem::path& destino, const std::function<void(std::ostream&)>& escribir);
// A JSON record with the given layout.
void escribir_json(const std::filesystem::path& destino, const Valor& datos, const OpcionesJson& opciones = {});
// A text, unchanged (it must be UTF-8).
void escribir_texto(const std::filesystem::path& destino, std::string_view texto);
// A byte-for-byte copy of `origen` put in place at `destino` (temporary .NAME.<pid>-<n>.tmp), forced to the disk
// like every atomic write.
void copiar_atomico(const std::filesystem::path& origen, const std::filesystem::path& destino);
// A name of the temporary beside `destino` that one write uses: NAME.<pid>-<n>.tmp (".NAME..." when `oculto`), <n>
// drawn at random, so that two writers of one target never share a temporary and no one names it ahead. The
// writers make the file new (plataforma::crear_nuevo) and draw again when the name is taken.
std::filesystem::path nombre_temporal(const std::filesystem::path& destino, bool oculto);
// Deletes the partial files (names holding ".parcial") whose writer is dead, that are an hour old or older, or
// that carry no writer's process id; keeps those of live writers. File-system errors on one file skip it.
void barrer_parciales(const std::vector<std::filesystem::path>& archivos);
// Deletes, among `archivos`, the writers' temporaries (NAME.<pid>-<n>.tmp, .NAME.<pid>-<n>.tmp) whose writer is
// dead or that are an hour old or older: what a writer killed between its create and its rename left. Other
// names and live writers' temporaries are kept; file-system errors on one file skip it.
void barrer_temporales(const std::vector<std::filesystem::path>& archivos);

// Whether `nombre` (a file name) is a writer's temporary of the target file name `destino`: NAME.tmp,
// NAME.<pid>-<n>.tmp, .NAME.tmp or .NAME.<pid>-<n>.tmp.
bool es_temporal_de(std::string_view nombre, std::string_view destino);
// The target file name of a writer's temporary name, or nullopt when `nombre` is not one.
std::optional<std::string> destino_de_temporal(std::string_view nombre);
// The writer's process id (its decimal digits) in NAME.<pid>-<n>.tmp or .NAME.<pid>-<n>.tmp, or nullopt.
std::optional<std::string> pid_de_temporal(std::string_view nombre);

}  // namespace vion::herramientas
