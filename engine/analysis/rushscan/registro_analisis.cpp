// The footage analysis record: file signatures, the build time of an entry, the quality map, video and photo
// entries in their key order.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "analysis/relojes.h"
#include "analysis/rushscan/interno.h"
#include "analysis/sellos.h"
#include "core/escaneo.h"

namespace vion::rushscan {
namespace {

using herramientas::redondear;

// The detector's numbers come as numbers; anything else counts as 0.
double num(const Valor& v, std::string_view k) { return v.obtener(k).numero_o(0.0); }

// The file's status after links; a dangling link among the footage (unreadable, as junk is) has its own.
bool stat_de(const Ruta& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0 || ::lstat(p.c_str(), &st) == 0; }

std::string nombre_de(const std::string& v) { return Ruta(v).filename().string(); }

}  // namespace

// A double near today's epoch values resolves to roughly a quarter of a microsecond, so the last
// nanosecond digits do not survive the sum.
double segundos_de(const struct timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Both values come from one status call, so they describe the same moment. The time is rounded to
// milliseconds; a path with no readable status gives an empty map instead of an exception.
Valor _sello(const Ruta& path) {
    struct stat st {};
    if (!stat_de(path, st)) return Valor::mapa();
    return Valor::mapa({{"mtime", redondear(segundos_de(st.st_mtim), 3)},
                        {"size", static_cast<std::int64_t>(st.st_size)}});
}

// Not rounded, so it can differ from the value in `_sello` below the millisecond; compare like
// with like. No status gives nullopt, which keeps a failure apart from a real time of 0.
std::optional<double> _mtime(const Ruta& path) {
    struct stat st {};
    if (!stat_de(path, st)) return std::nullopt;
    return segundos_de(st.st_mtim);
}

namespace {

// ISO 8601 of microseconds since the epoch, seconds whole and microseconds only when there are any, on the clock
// `utc` or the machine's local one.
std::string iso(std::int64_t epoch_us, bool utc) {
    std::int64_t s = epoch_us / 1000000, us = epoch_us % 1000000;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder. For -1
    // the split gives s = 0 and us = -1; borrowing a second makes it s = -1 and us = 999999,
    // printed as 1969-12-31T23:59:59.999999.
    if (us < 0) {
        us += 1000000;
        s -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(s);
    // The _r calls fill this local struct, so threads formatting times at once do not share the
    // static buffer of the plain versions.
    std::tm tm{};
    if (utc)
        ::gmtime_r(&t, &tm);
    else
        ::localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string r = buf;
    if (us != 0) {
        // Padded to six digits, since 5 microseconds must read .000005 and not .5.
        std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(us));
        r += buf;
    }
    return r;
}

}  // namespace

std::string iso_utc(std::int64_t epoch_us) { return iso(epoch_us, true) + "+00:00"; }

// The text carries no zone suffix, so it can only be read back correctly under the same local
// zone.
std::string iso_local(std::int64_t epoch_us) { return iso(epoch_us, false); }

std::string _analyzed_at() {
    const auto ahora = std::chrono::system_clock::now().time_since_epoch();
    return iso_utc(std::chrono::duration_cast<std::chrono::microseconds>(ahora).count());
}

// `orden_` holds the records in insertion order and `indice_` maps each key to its position there.
// Storing an existing key replaces the value in place: after A, B and A again, the order is still
// A, B.
void MapaCalidad::poner(const Clave& k, Valor v) {
    if (auto it = indice_.find(k); it != indice_.end()) {
        orden_[it->second].second = std::move(v);
        return;
    }
    // The size before the append is the position the new record will take, so the index has to be
    // written first.
    indice_.emplace(k, orden_.size());
    orden_.emplace_back(k, std::move(v));
}

// The pointer looks into `orden_`: a later `poner` that grows the vector, or a `filtrar`, can
// leave it dangling. Use it at once or copy the value.
const Valor* MapaCalidad::buscar(const Clave& k) const {
    auto it = indice_.find(k);
    return it == indice_.end() ? nullptr : &orden_[it->second].second;
}

// The test sees only the path of the key, so all scenes of a clip stay or go together. Survivors
// keep their relative order, but their positions shift, so the index is rebuilt through `poner`.
void MapaCalidad::filtrar(const std::function<bool(const std::string&)>& quedan) {
    std::vector<std::pair<Clave, Valor>> viejo;
    viejo.swap(orden_);
    // Must be emptied along with `orden_`: with old positions left in it, `poner` would take the
    // keys as present and write into a vector that no longer holds them.
    indice_.clear();
    for (auto& [k, v] : viejo)
        if (quedan(k.first)) poner(k, std::move(v));
}

Valor _entrada_video(const std::string& v, const Valor& escenas, const Valor& metadata, const ContextoEntrada& c) {
    // 1-2. Scenes in index order, each with its quality record or the defaults of an unmeasured scene.
    std::vector<Valor> orden;
    // Anything but a list gives an entry with no scenes and a count of 0.
    if (escenas.es_lista())
        for (const auto& s : escenas.elementos()) orden.push_back(s);
    // A scene without an index sorts as 0, and equal indexes keep the order they came in.
    std::stable_sort(orden.begin(), orden.end(), [](const Valor& a, const Valor& b) {
        return a.obtener("scene_index").numero_o(0) < b.obtener("scene_index").numero_o(0);
    });
    Valor lista = Valor::lista();
    for (const auto& s : orden) {
        const std::int64_t idx = s.obtener("scene_index").entero_o(0);
        const Valor* q = c.calidad ? c.calidad->buscar({v, idx}) : nullptr;
        // A scene with no usable record gets an empty map, so the defaults below apply: quality
        // "error", zero scores and empty lists.
        const Valor cal = (q && q->es_mapa()) ? *q : Valor::mapa();
        Valor e = Valor::mapa({{"scene_index", idx},
                               {"start_time", redondear(num(s, "start_sec"), 3)},
                               {"end_time", redondear(num(s, "end_sec"), 3)},
                               {"duration", redondear(num(s, "duration"), 3)},
                               {"timecode_start", s.obtener("timecode_start")},
                               {"timecode_end", s.obtener("timecode_end")},
                               {"scene_type", s.obtener("scene_type")},
                               {"position_ratio", redondear(num(s, "pos_ratio"), 3)},
                               {"blur_score", cal.obtener("blur_score", 0.0)},
                               {"quality", cal.obtener("quality", "error")},
                               {"motion_score", cal.obtener("motion_score", 0.0)},
                               {"face_count", cal.obtener("face_count", 0)},
                               {"stable_segments", cal.obtener("stable_segments", Valor::lista())},
                               {"highlight_regions", cal.obtener("highlight_regions", Valor::lista())}});
        // An empty series leaves the key out altogether, so readers must allow for its absence.
        if (const Valor* hs = cal.buscar("highlight_series"); hs && hs->verdad()) e.poner("highlight_series", *hs);
        e.poner("is_photo", false);
        if (const Valor* err = s.buscar("error")) e.poner("error", *err);
        lista.agregar(e);
    }
    // 3. The file's status, once; the signature is the one the read found (a file written during the run is not
    // taken as it stands at the end: the next analysis sees it differ and reads it again).
    struct stat st {};
    double mtime = 0.0;
    std::uintmax_t bytes = 0;
    if (stat_de(v, st)) {
        mtime = segundos_de(st.st_mtim);
        bytes = static_cast<std::uintmax_t>(st.st_size);
    } else {
        throw std::system_error(errno, std::generic_category(), "stat: " + v);
    }
    std::string huella;
    // A copy, because "leido" is removed below and the caller's metadata must keep it.
    Valor meta = metadata.es_mapa() ? metadata.copia() : Valor::mapa();
    if (const Valor leido = meta.obtener("leido"); leido.es_mapa()) {
        // Time and size are replaced independently, each only when it is a number; otherwise the
        // present status stands. "leido" then goes, so it is not stored within the metadata.
        if (leido.obtener("mtime").es_numero()) mtime = leido["mtime"].como_real();
        if (leido.obtener("bytes").es_numero()) bytes = static_cast<std::uintmax_t>(leido["bytes"].como_entero());
        huella = leido.obtener("huella").texto_o("");
        meta.borrar("leido");
    }
    // 4. Camera and offset.
    std::string cam = "cam_0";
    if (c.camaras)
        if (auto it = c.camaras->find(v); it != c.camaras->end()) cam = it->second;
    // Offsets are keyed by camera, not by path, so the camera has to be settled first.
    double desfase = 0.0;
    if (c.desfases)
        if (auto it = c.desfases->find(cam); it != c.desfases->end()) desfase = it->second;
    // 5-6. Recording start and the metadata hour.
    const Valor ts = _extract_recording_start_time(v, mtime, c.assume_tz);
    // With no timestamp found, the modification time as read stands in for the recording start.
    const double raw = ts.obtener("timestamp").numero_o(mtime);
    // Stored here, it makes `_sincronizar_relojes` skip this clip when it fills in missing
    // metadata hours.
    const Valor hora = relojes::hora_por_metadatos(v, ts.obtener("tags"));
    // 7. The stamp: the read when this run's read recipe made the cache entry, the audio when it was measured.
    std::vector<std::string> nombres;
    const Valor entrada_cache = c.cache_escenas.es_mapa() ? c.cache_escenas.obtener(v) : Valor();
    // An entry cached under another recipe does not earn the "lectura" stamp, even though its
    // scenes are used.
    if (entrada_cache.es_mapa() && c.recetas.contiene("lectura") &&
        entrada_cache.obtener("receta") == c.recetas["lectura"])
        nombres.push_back("lectura");
    // Presence of the clip is enough: one measured with no reactions found is still stamped.
    if (c.reacciones && c.reacciones->es_mapa() && c.reacciones->contiene(v) && c.recetas.contiene("audio"))
        nombres.push_back("audio");
    const Valor sello = sellos::fila(c.recetas.es_mapa() ? c.recetas : Valor::mapa(), bytes, nombres);
    // 8. The entry in its key order.
    Valor reacciones = Valor::lista();
    if (c.reacciones && c.reacciones->es_mapa())
        if (const Valor* r = c.reacciones->buscar(v); r && r->es_lista()) reacciones = *r;
    const std::size_t n = lista.tamano();
    Valor entrada = Valor::mapa({{"filename", nombre_de(v)},
                                 {"path", v},
                                 {"type", "video"},
                                 {"analyzed_at", _analyzed_at()}});
    // Placed between the two halves of the map so that the signature keys follow "analyzed_at" and
    // precede "camera_id".
    escaneo::poner_firma(entrada, {static_cast<std::int64_t>(bytes), mtime, huella});
    // The offset is subtracted: a raw start of 1000.0 with an offset of 2.5 gives 997.5. The raw
    // start and the offset are kept beside the result, so it can be worked out again from them.
    entrada.actualizar(Valor::mapa({{"camera_id", cam},
                                    {"recording_start_time_raw", raw},
                                    {"recording_start_time", raw - desfase},
                                    {"time_source", ts.obtener("source")},
                                    {"time_source_raw", ts.obtener("raw")},
                                    {"time_offset_applied", desfase},
                                    {"time_warnings", ts.obtener("warnings", Valor::lista())},
                                    {"hora_meta", hora},
                                    {"transcribed", false},
                                    {"metadata", meta},
                                    {"audio_events", reacciones},
                                    {"scenes", lista},
                                    {"scene_count", static_cast<std::int64_t>(n)},
                                    {"sello", sello}}));
    return entrada;
}

// A photo's start is its modification time, with no camera offset applied. It holds exactly one
// scene, and "lectura" is stamped unconditionally because `_fotos` measures the image just before
// calling this. A file with no status throws.
Valor _entrada_foto(const std::string& p, const Valor& escena, const Valor& metadata,
                    const std::map<std::string, std::string>& camaras, const Valor& recetas) {
    struct stat st {};
    if (!stat_de(p, st)) throw std::system_error(errno, std::generic_category(), "stat: " + p);
    const double mtime = segundos_de(st.st_mtim);
    auto it = camaras.find(p);
    const std::string cam = it == camaras.end() ? "cam_0" : it->second;
    return Valor::mapa({{"filename", nombre_de(p)},
                        {"path", p},
                        {"type", "photo"},
                        {"analyzed_at", _analyzed_at()},
                        {"file_mtime", mtime},
                        {"camera_id", cam},
                        {"recording_start_time", mtime},
                        {"metadata", metadata.es_mapa() ? metadata : Valor::mapa()},
                        {"scenes", Valor::lista({escena})},
                        {"scene_count", 1},
                        {"sello", sellos::fila(recetas, static_cast<std::uintmax_t>(st.st_size), {"lectura"})}});
}

}  // namespace vion::rushscan
