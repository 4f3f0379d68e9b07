// Waveforms: the reduction of a video's sound to one byte per 0.1 s, the append-only packs that hold them, the
// move of the older loose files into the pack and the pack's compaction.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <system_error>

#include "analysis/medios.h"
#include "analysis/medios/interno.h"
#include "analysis/pasada.h"
#include "core/metraje.h"
#include "core/plataforma.h"

namespace vion::medios {

namespace fs = std::filesystem;

namespace {

// Turns a clip's sound into loudness bytes and keeps those bytes as ranges of shared append-only
// packs, which index entries name by offset and length. Decoder output flows through a streaming
// reducer to a byte string, which is appended to the newest pack and synced before its reference
// is handed back. Appends and the compaction's copying run under one process-wide mutex, because
// an offset is only right while nobody else extends the pack. Migration and compaction follow the
// same order: bytes reach the disk first, references change next, and old files go last, if at
// all.
constexpr int TASA = 8000;
constexpr std::size_t POR_PASO = 800;  // samples per waveform byte: 8000 x PASO_ONDA
constexpr double LIMITE_DECODIFICADOR_S = 600.0;
constexpr const char* CARPETA = "ondas";

// Reads errno, so it must be called straight after the failing call, before anything else can
// overwrite it.
std::system_error error_de(const fs::path& p) { return std::system_error(errno, std::generic_category(), p.string()); }

// NumPy's pairwise sum of float32 values, so that a step's sum of squares rounds as the reference reduction does.
float suma_por_pares(const float* a, std::size_t n) {
    // Below eight values there are no lanes to fill, so a plain left-to-right sum is used; n of 0
    // gives 0.
    if (n < 8) {
        float s = 0.0F;
        for (std::size_t i = 0; i < n; ++i) s += a[i];
        return s;
    }
    if (n <= 128) {
        float r[8];
        for (int j = 0; j < 8; ++j) r[j] = a[j];
        std::size_t i = 8;
        for (; i + 8 <= n; i += 8)
            for (int j = 0; j < 8; ++j) r[j] += a[i + static_cast<std::size_t>(j)];
        // The grouping of the eight lanes is part of the result: float addition is not
        // associative, so another order could change the last bits and, near a rounding edge, the
        // waveform byte.
        float s = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) s += a[i];
        return s;
    }
    // The split is rounded down to a multiple of 8. A full step of 800 goes 400 + 400, then 200 +
    // 200, and each 200 becomes 96 + 104, since 100 drops to 96; both fit the eight-lane branch.
    std::size_t n2 = n / 2;
    n2 -= n2 % 8;
    return suma_por_pares(a, n2) + suma_por_pares(a + n2, n - n2);
}

// Maps a mean square to 0..255 over a 60 dB range below full scale. A constant amplitude of 16384
// has an rms of 0.5, about -6.02 dB, so 53.98 / 60 x 255 = 229.4 gives 229. Anything at -60 dB or
// quieter gives 0.
std::uint8_t byte_de(float media_cuadrado) {
    const float rms = std::sqrt(media_cuadrado) / 32768.0F;
    // The floor keeps log10 away from zero: digital silence becomes -200 dB, which the clamp below
    // turns into 0.
    const float nivel = 20.0F * std::log10(std::max(rms, 1e-10F));
    const float x = std::min(std::max((nivel + 60.0F) / 60.0F, 0.0F), 1.0F) * 255.0F;
    return static_cast<std::uint8_t>(std::nearbyint(x));
}

// Writes all of `datos` to `fd`.
void escribir_todo(int fd, std::string_view datos, const fs::path& p) {
    std::size_t hecho = 0;
    while (hecho < datos.size()) {
        // write may take fewer bytes than asked, so the loop goes on from what was accepted; an
        // interrupted call is simply repeated.
        const ssize_t n = ::write(fd, datos.data() + hecho, datos.size() - hecho);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw error_de(p);
        }
        hecho += static_cast<std::size_t>(n);
    }
}

// Flushes through a descriptor of its own, so it can run after the writer has closed the file. A
// failure throws: callers must not publish a reference to bytes that were not confirmed on the
// disk.
void sincronizar_archivo(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw error_de(p);
    const int r = ::fdatasync(fd);
    // Kept before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (r != 0) throw std::system_error(err, std::generic_category(), p.string());
}

// Builds the text stored in an index entry: offset 1200 and length 450 in ondas-1.u8 give
// "ondas/ondas-1.u8#1200-450". The second number is a length, not an end offset.
std::string referencia(const std::string& paquete, std::uint64_t desde, std::size_t largo) {
    return std::string(CARPETA) + "/" + paquete + "#" + std::to_string(desde) + "-" + std::to_string(largo);
}

// A loose waveform of the older layout: a plain file name inside `ondas`, never a path leading elsewhere (the
// migration deletes what it moves).
std::optional<fs::path> suelta(const fs::path& d, const Valor& onda) {
    if (!onda.es_texto() || onda.como_texto().empty()) return std::nullopt;
    const auto ref = herramientas::partir_ref(onda.como_texto());
    // A reference with an offset already points into a pack, so there is nothing to move.
    if (ref.desde) return std::nullopt;
    // Normalised before the parent is checked: "ondas/../x" becomes "x" and is refused, while
    // "ondas/a/../b" becomes "ondas/b" and passes.
    const fs::path rel = fs::path(ref.ruta).lexically_normal();
    if (rel.parent_path() != CARPETA || rel.filename().empty() || rel.filename() == "." || rel.filename() == "..")
        return std::nullopt;
    std::error_code ec;
    // This test follows symbolic links, so a link to a regular file still gets through here; the
    // migration's own read is what turns links away.
    if (!fs::is_regular_file(d / rel, ec)) return std::nullopt;
    return d / rel;
}

}  // namespace

// Guards the choice of a pack together with the append to it. It is not recursive, so
// _agregar_ondas expects its caller to hold it and does not lock it itself.
std::mutex& _ondas() {
    static std::mutex m;
    return m;
}

// `ini` is the picture's start minus the sound's, in seconds. At 0.25 the sound began earlier and
// its first 2000 samples are dropped; at -0.25 it began later and 2000 zero samples go in front.
// Differences of up to 1 ms, eight samples, are ignored.
Niveles::Niveles(double ini) : paso_(POR_PASO) {
    // Line the sound up with the picture: sample 0 falls on its first instant.
    if (ini > 0.001)
        quitar_ = static_cast<std::size_t>(std::nearbyint(ini * TASA));
    else if (ini < -0.001)
        poner_ = static_cast<std::size_t>(std::nearbyint(-ini * TASA));
}

// Takes one squared sample and emits a byte once 800 have gathered. The squares are buffered
// rather than added up on arrival because the pairwise sum needs the whole step at once.
void Niveles::meter(float cuadrado) {
    paso_[en_paso_++] = cuadrado;
    if (en_paso_ < POR_PASO) return;
    bytes_.push_back(static_cast<char>(byte_de(suma_por_pares(paso_.data(), POR_PASO) / static_cast<float>(POR_PASO))));
    en_paso_ = 0;
}

// May be called with pieces of any size; the state carried between calls makes the result
// independent of where the sound was cut.
void Niveles::agregar(const std::int16_t* muestras, std::size_t n) {
    // Leaves the leading silence pending, so a stream that never yields a sample ends as an empty
    // string and not as a stretch of zeros.
    if (n == 0) return;
    // The silence before a sound that starts after the picture, once there is any sound.
    for (; poner_ > 0; --poner_) meter(0.0F);
    // The samples to drop can span several calls: with 2000 to drop and pieces of 1500, the first
    // call uses up 1500 and the second skips 500 before it starts measuring.
    std::size_t i = std::min(quitar_, n);
    quitar_ -= i;
    for (; i < n; ++i) {
        const float x = static_cast<float>(muestras[i]);
        meter(x * x);
    }
}

// Closes the last, incomplete step, averaged over the samples it has and not over 800, so a short
// tail is not made quieter. 2000 samples give three bytes, the last from 400. The bytes are moved
// out, so this is called once, at the end.
std::string Niveles::terminar() {
    if (en_paso_ > 0)
        bytes_.push_back(static_cast<char>(byte_de(suma_por_pares(paso_.data(), en_paso_) / static_cast<float>(en_paso_))));
    en_paso_ = 0;
    return std::move(bytes_);
}

std::string _niveles(std::vector<std::int16_t> muestras, double ini) {
    Niveles n(ini);
    n.agregar(muestras.data(), muestras.size());
    return n.terminar();
}

// Returns the finished waveform or nothing; any standard exception on the way, from the probe to
// the decoder, also ends as nothing, so callers need no error handling of their own.
std::optional<std::string> onda(const std::string& ruta) {
    try {
        const Valor doc = _sonda(ruta);
        Valor audio = Valor::mapa();
        if (Valor s = doc.obtener("streams"); s.es_lista())
            for (const Valor& x : s.elementos())
                if (x.es_mapa() && x.obtener("codec_type") == Valor("audio")) {
                    audio = x;
                    break;
                }
        // Without a sound stream the decoder can only fail.
        if (audio.vacio()) return std::nullopt;
        const Valor* inicio_audio = audio.buscar("start_time");
        // The container's start time stands in when the sound stream carries none.
        const double s_audio = inicio_audio ? _f(*inicio_audio) : _f(doc.obtener("format").obtener("start_time"));
        const double ini = _f(_video_de(doc).obtener("start_time")) - s_audio;
        // The decoder reads the footage held open here, not its name: what took the name since is not read.
        const plataforma::Metraje metraje(ruta);
        if (!metraje) return std::nullopt;
        // Reduced as the decoder's output arrives: hours of a camera's sound are never held.
        plataforma::Arranque arranque;
        // The output has to be mono signed 16-bit little-endian at 8000 Hz: the reader below pairs
        // raw bytes on that basis, and the reducer counts 800 samples per 0.1 s.
        arranque.argumentos = {herramientas::ruta("ffmpeg"), "-nostdin", "-v", "error", "-i", metraje.url_hijo(),
                               "-vn", "-ac", "1", "-ar", "8000", "-f", "s16le", "-"};
        arranque.errores = plataforma::Flujo::descartar;
        plataforma::Proceso decodificador = plataforma::iniciar(arranque);
        // One deadline covers both the reading and the wait for the decoder to exit.
        const auto tope = std::chrono::steady_clock::now() + std::chrono::duration<double>(LIMITE_DECODIFICADOR_S);
        Niveles niveles(ini);
        std::vector<unsigned char> crudo(std::size_t{1} << 16);
        std::vector<std::int16_t> m;
        std::size_t sobra = 0;  // a byte of a sample split between two reads
        for (;;) {
            const auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(tope - std::chrono::steady_clock::now());
            if (queda.count() <= 0) {
                decodificador.matar();
                return std::nullopt;
            }
            pollfd espera{decodificador.salida(), POLLIN, 0};
            // Each wait lasts at most one second, after which the loop checks the deadline again;
            // a decoder that goes quiet therefore cannot hold the call for good.
            const int listo = ::poll(&espera, 1, static_cast<int>(std::min<long long>(queda.count(), 1000)));
            if (listo < 0 && errno == EINTR) continue;
            if (listo < 0) throw std::system_error(errno, std::generic_category(), "poll");
            if (listo == 0) continue;
            // Reads in after the byte left over from the previous round, which sits at the front
            // of the buffer.
            const ssize_t r = ::read(decodificador.salida(), crudo.data() + sobra, crudo.size() - sobra);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) throw std::system_error(errno, std::generic_category(), "read");
            if (r == 0) break;
            // With 5 bytes in hand, two samples are handed on and the fifth byte moves to the
            // front to be joined by the next read. Without that carry, one odd-sized read would
            // shift the samples after it by a byte.
            const std::size_t total = sobra + static_cast<std::size_t>(r), pares = total / 2;
            m.resize(pares);
            for (std::size_t i = 0; i < pares; ++i)
                m[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(crudo[2 * i] | (crudo[2 * i + 1] << 8)));
            niveles.agregar(m.data(), pares);
            sobra = total % 2;
            if (sobra) crudo[0] = crudo[total - 1];
        }
        decodificador.cerrar_salida();
        const auto queda = std::chrono::duration<double>(tope - std::chrono::steady_clock::now()).count();
        const auto codigo = decodificador.esperar(std::max(queda, 0.0));
        // A decoder that failed or ran out of time gives no waveform, not one of a part of the sound.
        if (!codigo) {
            decodificador.matar();
            return std::nullopt;
        }
        // The exit code decides, even when plenty of samples arrived before the failure.
        if (*codigo != 0) return std::nullopt;
        std::string datos = niveles.terminar();
        if (datos.empty()) return std::nullopt;
        return datos;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The generation number in a pack's file name, or nothing if the name does not match the pattern
// or the number overflows 64 bits.
std::optional<std::int64_t> _gen_ondas(std::string_view nombre) {
    static const std::regex re(_PAQUETE_ONDAS);
    const std::string n(nombre);
    std::smatch m;
    if (!std::regex_match(n, m, re)) return std::nullopt;
    std::int64_t g = 0;
    const std::string dig = m[1].str();
    const auto [p, ec] = std::from_chars(dig.data(), dig.data() + dig.size(), g);
    if (ec != std::errc() || p != dig.data() + dig.size()) return std::nullopt;
    return g;
}

// Picks the pack to append to, the one with the highest generation. Generations are compared as
// numbers, so 10 beats 9. An empty or unreadable folder gives ondas-1.u8, which the append then
// creates.
std::string _paquete_ondas(const fs::path& d) {
    std::int64_t mayor = 0;
    std::error_code ec;
    for (fs::directory_iterator it(d, ec), fin; !ec && it != fin; it.increment(ec))
        if (auto g = _gen_ondas(it->path().filename().string()); g && *g > mayor) mayor = *g;
    return "ondas-" + std::to_string(mayor > 0 ? mayor : 1) + ".u8";
}

// Appends and returns the offset where `datos` begins. The caller must hold _ondas(): the end is
// measured first and written to afterwards, and another append in between would make the offset
// wrong. Nothing is synced here, which lets the migration append many waveforms and flush once.
std::uint64_t _agregar_ondas(const fs::path& d, const std::string& paquete, std::string_view datos) {
    const fs::path p = d / paquete;
    const int fd = plataforma::abrir_anexo(p, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0644);
    try {
        const off_t fin = ::lseek(fd, 0, SEEK_END);
        if (fin < 0) throw error_de(p);
        escribir_todo(fd, datos, p);
        if (::close(fd) != 0) {
            // The descriptor is gone whatever close answered.
            throw error_de(p);
        }
        return static_cast<std::uint64_t>(fin);
    } catch (...) {
        ::close(fd);
        throw;
    }
}

std::string guardar_onda(const fs::path& data_folder, const std::string&, std::string_view datos) {
    const fs::path d = data_folder / CARPETA;
    plataforma::crear_carpeta(d);
    std::lock_guard<std::mutex> l(_ondas());
    const std::string paquete = _paquete_ondas(d);
    const std::uint64_t desde = _agregar_ondas(d, paquete, datos);
    // On the disk before any index names it: a pack cut short by a power cut would otherwise grow back under the
    // reference with another clip's bytes.
    sincronizar_archivo(d / paquete);
    return referencia(paquete, desde, datos.size());
}

// Tells whether a reference can still be served: a loose file has to exist, and a range has to lie
// wholly inside its pack.
bool onda_lista(const fs::path& data_folder, const Valor& ref) {
    if (!ref.es_texto() || ref.como_texto().empty()) return false;
    try {
        const auto r = herramientas::partir_ref(ref.como_texto());
        std::error_code ec;
        const auto tam = fs::file_size(data_folder / r.ruta, ec);
        if (ec) return false;
        if (!r.desde) return true;
        const std::uint64_t largo = r.largo.value_or(0);
        // Written as a subtraction because offset plus length could wrap around. In a pack of 1000
        // bytes, 900-100 fits and 900-101 does not.
        return *r.desde <= tam && largo <= tam - *r.desde;
    } catch (const std::exception&) {
        return false;
    }
}

// Clears ranges that run past their pack's end; loose references are left alone. It must run
// before an append, since a pack that grows again would make such a range look valid over other
// bytes. Only the index in memory changes, and the caller saves it.
bool _soltar_rotas(const fs::path& d, Valor& idx) {
    bool cambio = false;
    for (auto& [ruta, e] : idx.entradas()) {
        const Valor o = e.obtener("onda");
        if (!o.es_texto() || !herramientas::partir_ref(o.como_texto()).desde) continue;
        if (!onda_lista(d, o)) {
            e.poner("onda", Valor());
            cambio = true;
        }
    }
    return cambio;
}

// Moves loose waveforms into the pack and returns how many entries were handled, including those
// whose file could not be used. A loose file is deleted only after the index naming its packed
// copy has been saved, so an interruption leaves either the old reference with its file or the new
// one with its bytes.
std::int64_t migrar_ondas(const fs::path& data_folder, const std::function<bool()>& vivo) {
    Valor idx = leer(data_folder);
    std::vector<std::pair<Valor, fs::path>> sueltas;
    // The pair holds the entry itself and not a copy, so a reference set through it later is
    // already in `idx` when that is saved.
    for (auto& [ruta, e] : idx.entradas())
        if (auto p = suelta(data_folder, e.obtener("onda"))) sueltas.emplace_back(e, *p);
    if (sueltas.empty()) return 0;
    const fs::path d = data_folder / CARPETA;
    {
        std::lock_guard<std::mutex> l(_ondas());
        _soltar_rotas(data_folder, idx);
        const std::string paquete = _paquete_ondas(d);
        bool agregado = false;
        for (auto& [e, p] : sueltas) {
            // Read without following a link: a waveform linked to another file would pack that file's bytes into
            // the project. A link is not the engine's waveform and is drawn again, as an empty one is.
            std::string datos;
            try {
                datos = plataforma::leer_propio(data_folder, p.lexically_relative(data_folder));
            } catch (const plataforma::EnlaceEnProyecto&) {
            } catch (const fs::filesystem_error& x) {
                // A damaged file counts as empty and loses its reference; other read errors stop
                // the migration before the index is saved or anything is deleted.
                if (!plataforma::registro_danado(x.code())) throw;
            }
            if (datos.empty()) {
                e.poner("onda", Valor());
                continue;
            }
            const std::uint64_t desde = _agregar_ondas(d, paquete, datos);
            agregado = true;
            e.poner("onda", referencia(paquete, desde, datos.size()));
        }
        // One flush covers the whole batch, and it comes before the index is saved.
        if (agregado) sincronizar_archivo(d / paquete);
    }
    // If the project went away meanwhile, neither the index is written nor a loose file deleted;
    // the appended bytes stay in the pack without a reference.
    if (vivo && !vivo()) return 0;
    _guardar(data_folder, idx);
    for (const auto& [e, p] : sueltas) {
        // Also removes the "._" companion that macOS leaves beside a file on volumes without
        // extended attributes.
        for (const fs::path& x : {p, p.parent_path() / ("._" + p.filename().string())}) {
            std::error_code ec;
            fs::remove(x, ec);
            // A file already gone is fine: two entries may name the same loose waveform, and the
            // first one deletes it.
            if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("no se pudo borrar", x, ec);
        }
    }
    return static_cast<std::int64_t>(sueltas.size());
}

// Copies the ranges still in use to a pack of the next generation and points `idx` at it. The
// caller has to save the index afterwards; the old pack is not deleted here, so the saved
// references keep working until then.
void _compactar_ondas(const fs::path& d, Valor& idx) {
    std::set<std::string> paquetes;
    // A set, so a range shared by several entries is counted and copied once, and the copy reads
    // the old pack in ascending offset order.
    std::set<std::pair<std::uint64_t, std::uint64_t>> vivas;
    for (const auto& [ruta, e] : idx.entradas()) {
        const Valor o = e.obtener("onda");
        if (!o.es_texto() || o.como_texto().empty()) continue;
        const auto r = herramientas::partir_ref(o.como_texto());
        if (!r.desde) continue;
        paquetes.insert(r.ruta);
        vivas.emplace(*r.desde, r.largo.value_or(0));
    }
    // Goes ahead only when the live ranges sit in exactly one pack; with none or several, nothing
    // is touched.
    if (paquetes.size() != 1) return;
    const std::string viejo = *paquetes.begin();
    const auto tam = static_cast<double>(fs::file_size(d / viejo));
    double usados = 0.0;
    for (const auto& [desde, largo] : vivas) usados += static_cast<double>(largo);
    const double muertos = tam - usados;
    // Both limits must be passed, an absolute amount of dead bytes and a share of the pack, so
    // neither a small pack nor a mostly live one is rewritten.
    if (!(muertos > static_cast<double>(COMPACTAR_DESDE) && muertos > COMPACTAR_PARTE * tam)) return;
    const auto g = _gen_ondas(fs::path(viejo).filename().string());
    if (!g) return;
    const std::string nombre = "ondas-" + std::to_string(*g + 1) + ".u8";
    const fs::path carpeta = d / CARPETA;
    fs::path parcial;
    // Old offset and length to new offset. Live ranges 100-50 and 400-30 are packed at 0 and 50,
    // so the second becomes 50-30.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> nuevas;
    try {
        {
            std::lock_guard<std::mutex> l(_ondas());
            // Only a regular file, never waited on: a FIFO put where the pack belongs would hold the open.
            ::close(plataforma::abrir_lectura(d / viejo));
            std::ifstream in(d / viejo, std::ios::binary);
            if (!in) throw error_de(d / viejo);
            // Made new under a name no one can plant ahead.
            auto nuevo = plataforma::crear_nuevo(
                [&](const std::string& sello) {
                    return carpeta / ("ondas-" + std::to_string(*g + 1) + "." + sello + ".parcial.u8");
                },
                O_WRONLY);
            parcial = nuevo.ruta;
            struct Salida {
                int fd;
                ~Salida() { ::close(fd); }
            } out{nuevo.fd};
            std::uint64_t pos = 0;
            std::vector<char> buf(1 << 16);
            for (const auto& [desde, largo] : vivas) {
                in.seekg(static_cast<std::streamoff>(desde));
                nuevas[{desde, largo}] = pos;
                for (std::uint64_t falta = largo; falta > 0;) {
                    const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(falta, buf.size()));
                    // A range that cannot be read in full aborts the compaction, so a new pack
                    // never takes the place of the old one with bytes missing.
                    if (!in.read(buf.data(), n)) throw std::system_error(EIO, std::generic_category(), (d / viejo).string());
                    escribir_todo(out.fd, std::string_view(buf.data(), static_cast<std::size_t>(n)), parcial);
                    falta -= static_cast<std::uint64_t>(n);
                }
                pos += largo;
            }
        }
        // Synced before the rename, so the final name never stands for a pack whose bytes are not
        // yet on the disk; the folder is synced next so that the name itself lasts.
        sincronizar_archivo(parcial);
        plataforma::reemplazar(parcial, carpeta / nombre);
        plataforma::sincronizar_carpeta(carpeta);
    } catch (...) {
        std::error_code ec;
        // The entries have not been changed at this point, so after a failure they still name the
        // old pack.
        if (!parcial.empty()) fs::remove(parcial, ec);
        throw;
    }
    for (auto& [ruta, e] : idx.entradas()) {
        const Valor o = e.obtener("onda");
        if (!o.es_texto() || o.como_texto().empty()) continue;
        const auto r = herramientas::partir_ref(o.como_texto());
        if (!r.desde || r.ruta != viejo) continue;
        const std::uint64_t largo = r.largo.value_or(0);
        // The lookup cannot miss: these entries pass the same filter that filled `vivas`, and each
        // range copied from there has its new offset recorded.
        e.poner("onda", referencia(nombre, nuevas.at({*r.desde, largo}), static_cast<std::size_t>(largo)));
    }
}

}  // namespace vion::medios
