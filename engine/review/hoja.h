// hoja: the contact sheet and thumbnail pack of a project.
//
// The shot key that names a fragment's thumbnail and a shot row of the review table, the cut signature and
// completion mark, the migration of the older loose layout, the contact sheet, the thumbnail pack with its index and
// writer, the extraction of the missing thumbnails and the pack's compaction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/medios.h"
#include "core/herramientas.h"

namespace vion::hoja {

// 16 lowercase hexadecimal digits: the start of the SHA-1 of "<path>|<start>|<end>", start and end with two
// decimals, so two fragments of a file that agree to the hundredth share it.
std::string clave(const std::string& video_file, double start, double end);

// The thumbnails folder of a project, the completion mark inside it, and the mark of a migration that failed.
inline constexpr std::string_view CARPETA = "miniaturas";
inline constexpr std::string_view MARCA = ".completas";
inline constexpr std::string_view SIN_MIGRAR = ".sin_migrar";
inline constexpr int ALTO = 360;
// The FFmpeg filter that turns a picture by a rotation in degrees (the media catalogue's table, which the viewer
// copies share).
inline constexpr const auto& _GIRO = medios::_GIRO;
// The pack index and the pack lock file inside the thumbnails folder.
inline constexpr std::string_view INDICE = "hoja.json";
inline constexpr std::string_view CERROJO = "hoja.lock";

// "<mtime in ns>:<size>" of the project's edit_plan.json, or none when it cannot be examined.
std::optional<std::string> firma(const std::filesystem::path& d);
// Whether the thumbnails of today's cut are all made: true without a cut, else whether the mark holds its
// signature.
bool completas(const std::filesystem::path& d);
// Records that the thumbnails of the cut with signature `f` are made.
void marcar(const std::filesystem::path& d, const std::string& f);
// The whole name of a loose thumbnail of the older layout: 16 lowercase hex digits, "-360.jpg".
bool _vieja(std::string_view nombre);
// Moves the loose thumbnails of the older layout into the pack byte for byte under the pack lock, writes the index,
// and only then deletes them with their "._" companions; the count moved. On a file-system error nothing is
// deleted and the mark `.sin_migrar` keeps the migration from being tried at every query.
std::int64_t migrar(const std::filesystem::path& d);
// Whether loose thumbnails of the older layout wait to be moved into the pack; false once a migration failed and
// on any system error.
bool hay_viejas(const std::filesystem::path& d);

// The generation of a pack's bare file name "hoja-<digits>.mjpeg"; none for any other name.
std::optional<std::int64_t> _gen(std::string_view nombre);
// The pack index of the project as stored when it is valid (v 1, items a map, paquete a pack name), else a new
// empty index {v 1, paquete null, items {}}.
herramientas::Valor indice(const std::filesystem::path& d);
// The items of index `x` that lie wholly inside its pack in the thumbnails folder `m`, in the index's order.
herramientas::Valor _sanos(const std::filesystem::path& m, const herramientas::Valor& x);
// The thumbnail reference of a shot key, from one read of the index and one listing of the thumbnails folder made
// now: "miniaturas/<pack>#<offset>-<length>", else the loose "miniaturas/<key>-360.jpg", else null.
std::function<herramientas::Valor(const std::string&)> refs(const std::filesystem::path& d);

// The pack lock of a project for a scope: the process lock, then the file lock of hoja.lock (a disk without file
// locks keeps the process lock alone); the thumbnails folder is created when missing.
class Cerrojo {
public:
    explicit Cerrojo(const std::filesystem::path& d);
    ~Cerrojo();
    Cerrojo(const Cerrojo&) = delete;
    Cerrojo& operator=(const Cerrojo&) = delete;
    const std::filesystem::path& carpeta() const { return m_; }

private:
    std::filesystem::path m_;
    int fd_ = -1;
};
// The pack that receives appends: the index's, else the newest pack of the folder, else generation 1.
std::string _paquete_de(const std::filesystem::path& m, const herramientas::Valor& x);
// Appends `datos` to the pack (created when missing) and gives the offset where they begin. Under the pack lock.
std::int64_t _agregar(const std::filesystem::path& m, const std::string& paquete, std::string_view datos);

// The writer one extraction run appends its thumbnails through: each append under the pack lock, the index written
// at most once a second and at the close.
class Paquete {
public:
    explicit Paquete(std::filesystem::path d);
    // Appends the JPEG of `clave` and gives its thumbnail reference, relative to the project folder.
    std::string agregar(const std::string& clave, std::string_view datos);
    // Writes the index when anything is pending.
    void cerrar();

private:
    struct Pendiente {
        std::string paq;
        std::int64_t desde = 0, largo = 0;
        double hora = 0.0;
    };
    void asentar(const std::filesystem::path& m, const herramientas::Valor& x);
    void escribir(const std::filesystem::path& m, herramientas::Valor& x);
    std::filesystem::path d_;
    std::vector<std::pair<std::string, Pendiente>> nuevas_;
    double escrito_;
};

// Where the thumbnail extraction sends its events ("miniatura" {clave, imagen}, "progreso"), from the thread that
// called it: the event channel, or a caller's own sink that also acts on them.
class Sumidero {
public:
    virtual ~Sumidero() = default;
    virtual void emitir(std::string_view tipo, const herramientas::Valor& campos) = 0;
};

// The contact-sheet items of today's cut (chosen shots in cut order, then discards), each with `miniatura` holding
// its thumbnail reference when it exists. `camaras`: camera identifier -> name; `enteros`: the speech files that go
// whole. Nothing is written and no video is opened; an analysis that exists but does not parse, or a shot without
// video_file, start or end, is the caller's failure.
herramientas::Valor planos(const std::filesystem::path& d, const herramientas::Valor& camaras,
                           const std::set<std::string>& enteros);
// The JPEG of one item's thumbnail, 360 pixels high, turned upright: ffmpeg at the middle of the shot (twice), its
// start and half a second before it, then OpenCV; made in the system's temporary folder so the project disk gets
// only the pack's bytes. None when no picture could be made.
std::optional<std::string> _sacar(const herramientas::Valor& item);
std::optional<std::string> _sacar_en(const herramientas::Valor& item, const std::filesystem::path& parcial);
bool _sacar_opencv(const herramientas::Valor& item, const std::filesystem::path& destino);
// Seconds one ffmpeg attempt of a thumbnail may take before it counts as failed (60; tests shorten it).
void _limite_intento(double segundos);
// Extracts the missing thumbnails of `items` (`hilos` at a time, in filming order, only the first `tope` when
// given) into the pack, announcing each through `sumidero`; the number made.
std::int64_t generar(const std::filesystem::path& d, const herramientas::Valor& items, Sumidero& sumidero,
                     int hilos = 6, std::optional<std::int64_t> tope = std::nullopt);
// Dead bytes a pack must exceed, both as bytes and as a share of it, before it is rewritten.
inline constexpr std::int64_t COMPACTAR_DESDE = 4194304;
inline constexpr double COMPACTAR_PARTE = 0.3;
// After a thumbnails run: deletes the loose thumbnails today's cut does not need, drops from the pack index the
// thumbnails of shots no longer in `items`, both only when older than `desde` (epoch seconds: a run for a newer cut
// keeps its own), writes the next pack generation when enough of the pack is dead, and deletes the generations
// before the previous one. The loose files and index items that went.
std::int64_t compactar(const std::filesystem::path& d, const herramientas::Valor& items, double desde);

}  // namespace vion::hoja
