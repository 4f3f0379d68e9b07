// relojes: camera clock synchronisation.
//
// Built here: the recording time a file's metadata gives (a phone's network clock, a Sony sidecar's zoned
// creation date), the merge of an ffprobe answer into one tag map, the reading of the user's clock choices and of
// the stored result, and the application of a result to the footage analysis record. The decision itself needs
// the outside audio-alignment module `sync`, which this build does not have yet: `huellas` and
// `sincronizar_camaras` fail with `SinSync`, and the analyzer's clock step then leaves every clock as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/herramientas.h"

namespace vion::relojes {

using herramientas::Valor;
using Ruta = std::filesystem::path;

// Files of the clock module in the project folder.
inline constexpr std::string_view USUARIO = "relojes_usuario.json";
inline constexpr std::string_view RESULTADO = "sincronia.json";
inline constexpr std::string_view PUBLICO = "relojes.json";
inline constexpr std::string_view HUELLAS = "huellas_audio.npz";

// The outside audio-alignment module is missing.
class SinSync : public std::runtime_error {
public:
    SinSync() : std::runtime_error("falta el módulo de alineación de audio (sync)") {}
};

// Epoch seconds of a time text that carries "Z" or a UTC offset; nothing for other texts and non-texts.
std::optional<double> _epoch(const Valor& s);
// The tags of the probe document of ffprobe: the format's, then each stream's in order, a later value replacing an
// earlier one. std::invalid_argument when the document or a section is not a map.
Valor tags_de(const Valor& j);
// The tag map of a video from its own ffprobe run (30 s limit); an empty map when anything goes wrong.
Valor _tags(const Ruta& video_path);
// {creacion: epoch or null} from the clip's STEMM01.XML sidecar; an empty map when the sidecar cannot be read.
Valor leer_xml_sony(const Ruta& video_path);
// {epoch, fuente}: a phone's network time ("red"), else the sidecar's zoned creation date ("zona"), else both
// null. `tags` already read, or null to probe the file. Never fails for the file.
Valor hora_por_metadatos(const Ruta& video_path, const Valor& tags = Valor());

// The decoded JSON value of a file, or null when it is missing, unreadable, not UTF-8 or not JSON.
Valor _leer_json(const Ruta& path);
// The user's choices {elegida, manual: {camera: {corr, ref}}}; never fails.
Valor leer_usuario(const Ruta& d);
// The stored result (`sincronia.json`), or null.
Valor leer_resultado(const Ruta& d);

// The envelope of a clip's audio by its path, and the save of the envelope cache.
using Huella = std::function<Valor(const std::string&)>;
using Guardar = std::function<void()>;
// Opens the envelope cache; loads `sync` first (SinSync when missing).
std::pair<Huella, Guardar> huellas(const Ruta& d, const std::function<void(int, int)>& progreso = {});
// The clock decision over the footage analysis record; loads `sync` first (SinSync when missing).
Valor sincronizar_camaras(const Valor& fa, const Valor& elegida, const Valor& manual, const Valor& previo,
                          const Huella& huella);
// Sets the clock fields of every video entry from its base time and its camera's correction; the number of
// entries changed.
std::int64_t aplicar_relojes(Valor fa, const Valor& resultado);
// Writes `sincronia.json`, then `relojes.json` for the workbench.
void guardar_resultado(const Ruta& d, const Valor& resultado);

}  // namespace vion::relojes
