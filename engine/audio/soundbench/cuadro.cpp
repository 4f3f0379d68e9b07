// A stretch of a microphone file shifted so that the instant a clip needs falls on one of the timeline's frames: an
// editor's timeline places audio by whole frames, and clips of other cameras, other rates or another fraction of a
// frame cannot all share one file's grid. The samples are copied as they are, in the file's own format.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>
#include <system_error>

#include "audio/soundbench.h"
#include "core/atomico.h"
#include "core/plataforma.h"
#include "core/sha1.h"
#include "core/trabajo.h"
#include "core/url.h"

namespace vion::soundbench {

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t PCM = 1, REAL = 3, EXTENSIBLE = 0xFFFE;
constexpr std::size_t BLOQUE = std::size_t{1} << 20;

std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void poner_u32(std::string& b, std::size_t i, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[i + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xff);
}

// Reads exactly `n` bytes at `desde`, again after a short read or an interrupt.
bool leer_en(int fd, void* p, std::size_t n, std::uint64_t desde) {
    auto* c = static_cast<unsigned char*>(p);
    while (n > 0) {
        const ssize_t r = ::pread(fd, c, n, static_cast<off_t>(desde));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        c += r, n -= static_cast<std::size_t>(r), desde += static_cast<std::uint64_t>(r);
    }
    return true;
}

struct Wav {
    std::string fmt;         // the fmt chunk's body, as the file has it
    std::uint64_t datos = 0;  // where the samples start
    std::uint64_t cuadros = 0;
    std::uint32_t tasa = 0;
    std::uint32_t bloque = 0;  // bytes of one sample of every channel
};

// The fmt chunk and the samples of a PCM or float WAV (RIFF chunks walked, each padded to an even size); a size of 0
// or all ones, or one past the file's end, reads to the end. None for anything else.
std::optional<Wav> leer_wav(int fd, std::uint64_t tam) {
    unsigned char riff[12];
    if (!leer_en(fd, riff, sizeof riff, 0) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::optional<Wav> w;
    std::uint64_t p = 12;
    unsigned char cab[8];
    while (p + 8 <= tam && leer_en(fd, cab, 8, p)) {
        const std::uint32_t largo = u32(cab + 4);
        p += 8;
        if (std::memcmp(cab, "fmt ", 4) == 0) {
            if (largo < 16 || largo > 4096 || p + largo > tam) return std::nullopt;
            Wav n;
            n.fmt.resize(largo);
            if (!leer_en(fd, n.fmt.data(), largo, p)) return std::nullopt;
            const auto* f = reinterpret_cast<const unsigned char*>(n.fmt.data());
            std::uint16_t codigo = u16(f);
            if (codigo == EXTENSIBLE && largo >= 26) codigo = u16(f + 24);
            n.tasa = u32(f + 4);
            n.bloque = u16(f + 12);
            if ((codigo != PCM && codigo != REAL) || n.tasa == 0 || n.bloque == 0 || u16(f + 2) == 0)
                return std::nullopt;
            w = std::move(n);
        } else if (std::memcmp(cab, "data", 4) == 0) {
            if (!w) return std::nullopt;
            const std::uint64_t hay = tam - p;
            const std::uint64_t bytes = largo == 0 || largo == 0xFFFFFFFFu ? hay : std::min<std::uint64_t>(largo, hay);
            w->datos = p;
            w->cuadros = bytes / w->bloque;
            return w;
        }
        p += static_cast<std::uint64_t>(largo) + (largo & 1u);
    }
    return std::nullopt;
}

std::optional<Wav> leer_wav(const fs::path& ruta, int* fd_salida = nullptr) {
    int fd = -1;
    std::uint64_t tam = 0;
    try {
        fd = plataforma::abrir_lectura(ruta, &tam);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto w = leer_wav(fd, tam);
    if (fd_salida && w)
        *fd_salida = fd;
    else
        ::close(fd);
    return w;
}

// Only what names a camera clip readably goes into a file name: letters, digits, '-' and '_', at most 32 of them.
std::string etiqueta_segura(const std::string& e) {
    std::string out;
    for (char c : e)
        if (out.size() < 32 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                                c == '_'))
            out += c;
    return out;
}

// Whether `a` was written after `b` was last changed (an older stretch of a copy made again is stale).
bool mas_nuevo(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    if (::lstat(a.c_str(), &sa) != 0 || !S_ISREG(sa.st_mode) || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_mtim.tv_sec > sb.st_mtim.tv_sec ||
           (sa.st_mtim.tv_sec == sb.st_mtim.tv_sec && sa.st_mtim.tv_nsec >= sb.st_mtim.tv_nsec);
}

// Writes the stretch through a temporary moved onto `destino` once whole; false (nothing left behind) on failure.
bool escribir(const fs::path& destino, int fd_origen, const Wav& w, std::int64_t desde, std::uint64_t cuadros) {
    const fs::path tmp = herramientas::nombre_temporal(destino, true);
    const std::string t = tmp.string();
    const int limpieza = trabajo::registrar_limpieza([t] { ::unlink(t.c_str()); });
    int fd = -1;
    bool bien = false;
    try {
        fd = plataforma::abrir_escritura(tmp, O_WRONLY | O_CREAT | O_EXCL, 0666);
        const std::uint64_t bytes = cuadros * w.bloque;
        const std::uint64_t relleno = w.fmt.size() & 1u;
        std::string cab(12 + 8 + w.fmt.size() + relleno + 8, '\0');
        std::memcpy(cab.data(), "RIFF", 4);
        poner_u32(cab, 4, static_cast<std::uint32_t>(cab.size() - 8 + bytes + (bytes & 1u)));
        std::memcpy(cab.data() + 8, "WAVEfmt ", 8);
        poner_u32(cab, 16, static_cast<std::uint32_t>(w.fmt.size()));
        std::memcpy(cab.data() + 20, w.fmt.data(), w.fmt.size());
        const std::size_t d = 20 + w.fmt.size() + relleno;
        std::memcpy(cab.data() + d, "data", 4);
        poner_u32(cab, d + 4, static_cast<std::uint32_t>(bytes));
        bien = plataforma::escribir_todo(fd, cab);
        // Silence before the file's first sample (a fraction of a frame at most); PCM and float zero alike.
        std::uint64_t quedan = cuadros;
        if (bien && desde < 0) {
            const std::uint64_t ceros = std::min<std::uint64_t>(quedan, static_cast<std::uint64_t>(-desde));
            bien = plataforma::escribir_todo(fd, std::string(ceros * w.bloque, '\0'));
            quedan -= ceros;
            desde = 0;
        }
        std::string buf(BLOQUE - BLOQUE % w.bloque, '\0');
        std::uint64_t p = w.datos + static_cast<std::uint64_t>(desde) * w.bloque;
        while (bien && quedan > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size() / w.bloque, quedan)) * w.bloque;
            bien = leer_en(fd_origen, buf.data(), n, p) && plataforma::escribir_todo(fd, std::string_view(buf.data(), n));
            p += n, quedan -= n / w.bloque;
        }
        if (bien && (bytes & 1u)) bien = plataforma::escribir_todo(fd, std::string(1, '\0'));
        if (bien) plataforma::sincronizar(fd);
        if (::close(std::exchange(fd, -1)) != 0 && errno != EINTR) bien = false;
        if (bien) plataforma::reemplazar(tmp, destino);
    } catch (const std::exception&) {
        bien = false;
    }
    if (fd >= 0) ::close(fd);
    if (!bien) ::unlink(t.c_str());
    trabajo::quitar_limpieza(limpieza);
    return bien;
}

// Whether `nombre` is one copia_al_cuadro gives: "..._<6 hex>.wav".
bool es_copia(const std::string& nombre) {
    constexpr std::string_view fin = ".wav";
    if (nombre.size() < 7 + fin.size() || nombre.compare(nombre.size() - fin.size(), fin.size(), fin) != 0) return false;
    const std::size_t h = nombre.size() - fin.size() - 6;
    if (nombre[h - 1] != '_') return false;
    return std::all_of(nombre.begin() + static_cast<std::ptrdiff_t>(h), nombre.end() - static_cast<std::ptrdiff_t>(fin.size()),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The copies of `carpeta`: regular files of a copy's name, links left out.
std::vector<std::string> copias_en(const fs::path& carpeta) {
    std::vector<std::string> out;
    std::error_code ec;
    if (fs::is_symlink(carpeta, ec) || !fs::is_directory(carpeta, ec)) return out;
    for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        std::error_code e2;
        if (es_copia(n) && it->symlink_status(e2).type() == fs::file_type::regular) out.push_back(n);
    }
    if (ec) return {};
    return out;
}

// A timeline's text as the paths it names read: the XML's entities undone, then its URLs' %XX escapes.
std::string rutas_de_texto(std::string_view xml) {
    std::string sin_entidades;
    sin_entidades.reserve(xml.size());
    static const std::pair<std::string_view, char> entidades[] = {
        {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}};
    for (std::size_t i = 0; i < xml.size(); ++i) {
        if (xml[i] == '&') {
            const auto e = std::find_if(std::begin(entidades), std::end(entidades),
                                        [&](const auto& x) { return xml.substr(i, x.first.size()) == x.first; });
            if (e != std::end(entidades)) {
                sin_entidades += e->second;
                i += e->first.size() - 1;
                continue;
            }
        }
        sin_entidades += xml[i];
    }
    return herramientas::sin_porcentajes(sin_entidades);
}

}  // namespace

std::set<std::string> copias_citadas(const fs::path& carpeta, std::string_view xml) {
    std::set<std::string> out;
    const std::string texto = rutas_de_texto(xml);
    const std::string dir = "/" + carpeta.filename().string() + "/";
    for (const auto& n : copias_en(carpeta))
        if (texto.find(dir + n) != std::string::npos) out.insert(n);
    return out;
}

std::vector<std::string> podar_al_cuadro(const fs::path& carpeta, const std::set<std::string>& quedan,
                                         std::optional<fs::file_time_type> hechas_hasta) {
    std::vector<std::string> quitadas;
    try {
        plataforma::revisar_carpeta(carpeta);
    } catch (const std::exception&) {
        return quitadas;
    }
    for (const auto& n : copias_en(carpeta)) {
        if (quedan.count(n)) continue;
        std::error_code ec;
        const fs::path f = carpeta / n;
        if (hechas_hasta) {
            const auto t = fs::last_write_time(f, ec);
            if (ec || t <= *hechas_hasta) continue;
        }
        if (fs::remove(f, ec) && !ec) quitadas.push_back(n);
    }
    return quitadas;
}

std::optional<double> resto_al_cuadro(const fs::path& origen, double segundo, double fps) {
    if (!(fps > 0.0) || !std::isfinite(segundo)) return std::nullopt;
    const auto w = leer_wav(origen);
    if (!w) return std::nullopt;
    // What copia_al_cuadro's start in whole samples leaves of `segundo` off its frame.
    const double frames = std::ceil(std::max(0.0, segundo) * fps - 1e-9);
    const double exacto = (segundo - frames / fps) * w->tasa;
    return (std::nearbyint(exacto) - exacto) / w->tasa;
}

std::optional<EnCuadro> copia_al_cuadro(const fs::path& origen, const fs::path& carpeta, double segundo, double fps,
                                        double desde, double hasta, const std::string& etiqueta) {
    if (!(fps > 0.0) || !std::isfinite(segundo) || !std::isfinite(desde) || !std::isfinite(hasta)) return std::nullopt;
    int fd = -1;
    const auto w = leer_wav(origen, &fd);
    if (!w) return std::nullopt;
    struct Cierre {
        int fd;
        ~Cierre() { ::close(fd); }
    } cierre{fd};
    // The latest start at or before `desde` that puts `segundo` a whole number of frames in, in whole samples.
    const double lo = std::max(0.0, desde);
    const double frames = std::ceil((segundo - lo) * fps - 1e-9);
    const auto inicio = static_cast<std::int64_t>(std::llround((segundo - frames / fps) * w->tasa));
    const auto fin = std::min<std::int64_t>(static_cast<std::int64_t>(w->cuadros),
                                            static_cast<std::int64_t>(std::llround(hasta * w->tasa)));
    if (fin <= std::max<std::int64_t>(inicio, 0)) return std::nullopt;
    const auto cuadros = static_cast<std::uint64_t>(fin - inicio);
    if (cuadros * w->bloque + w->fmt.size() + 64 > 0xFFFFFFFFull) return std::nullopt;

    const std::string nombre_origen = fs::absolute(origen).lexically_normal().string();
    const std::string firma = herramientas::sha1_hex(nombre_origen + "|" + std::to_string(inicio) + "|" +
                                                     std::to_string(cuadros));
    const std::string e = etiqueta_segura(etiqueta);
    const fs::path destino =
        carpeta / (origen.stem().string() + (e.empty() ? "" : "_" + e) + "_" + firma.substr(0, 6) + ".wav");
    EnCuadro r{destino, static_cast<double>(inicio) / w->tasa};
    // Made by an earlier build from the same file: used again while it holds the same samples.
    if (mas_nuevo(destino, origen))
        if (const auto hecha = leer_wav(destino); hecha && hecha->cuadros == cuadros && hecha->fmt == w->fmt) return r;
    try {
        fs::create_directories(carpeta);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!escribir(destino, fd, *w, inicio, cuadros)) return std::nullopt;
    return r;
}

}  // namespace vion::soundbench
