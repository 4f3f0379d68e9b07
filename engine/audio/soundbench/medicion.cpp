// The measurement audio of the pro-audio stage: excerpts decoded by ffmpeg, converted as its output arrives (no
// whole 16-bit copy beside the samples).
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"
#include "core/metraje.h"
#include "core/plataforma.h"

namespace vion::soundbench {
namespace {

constexpr int LIMITE_PCM_S = 1800;

// A time as ffmpeg reads it: it refuses exponent notation, which the shortest form takes below 1e-4 s (a start a
// few microseconds into a recording), so such a value is written with fixed decimals.
std::string tiempo_ffmpeg(double s) {
    const std::string r = herramientas::repr_real(s);
    return r.find_first_of("eE") == std::string::npos ? r : numeros::fijo(s, 6);
}

void depurar(const std::string& texto) {
    const std::string linea = "DEBUG soundbench: " + texto + "\n";
    std::fwrite(linea.data(), 1, linea.size(), stderr);
}

}  // namespace

namespace {

// Decodes as pcm() does, handing each block of samples to `recibir` as it arrives (false from it stops with
// nothing). Whether any sample came; nothing on a failure.
std::optional<bool> decodificar(const std::string& ruta, double ini, std::optional<double> dur, int fs,
                                std::vector<float>* a_reservar,
                                const std::function<bool(std::span<const float>)>& recibir) {
    // The decoder reads the recording held open here, not its name: what took the name since is not read.
    const plataforma::Metraje metraje(ruta);
    if (!metraje) return std::nullopt;
    try {
        // A camera's second 0 is its first picture, as its frames and its viewer copy count it: where the picture
        // starts later than the sound (an empty edit) the sound before it is skipped, where the sound starts later
        // its absence is silence. A seek to before the first picture lands on it, the sound's start lost with it
        // (0.49 s of a picture delayed 0.5 s): such a start is read from the file's start, the samples before it
        // dropped here.
        double desde = std::max(0.0, ini);
        std::optional<double> largo = dur;
        std::int64_t silencio = 0;  // samples of silence before the sound
        std::int64_t saltar = 0;    // samples of the file's start to drop
        bool buscar = true;
        const auto c = metraje.comienzos();
        if (c.imagen && c.sonido && std::abs(*c.imagen - *c.sonido) > 0.0005) {
            double t = *c.imagen + desde;  // in the container's seconds
            if (t < *c.sonido) {
                const double falta = *c.sonido - t;
                silencio = std::llround(falta * fs);
                if (largo) largo = std::max(0.0, *largo - falta);
                t = *c.sonido;
            }
            if (t < *c.imagen + 1.0) {
                buscar = false;
                saltar = std::llround((t - *c.sonido) * fs);
                if (largo) largo = *largo + (t - *c.sonido);
            } else {
                desde = t;
            }
        }
        std::vector<std::string> orden = {herramientas::ruta("ffmpeg"), "-nostdin", "-v", "quiet"};
        if (buscar) orden.insert(orden.end(), {"-ss", tiempo_ffmpeg(desde)});
        if (largo) orden.insert(orden.end(), {"-t", tiempo_ffmpeg(*largo)});
        orden.insert(orden.end(), {"-i", metraje.url_hijo(), "-vn", "-ac", "1", "-ar",
                                   std::to_string(fs), "-f", "s16le", "-"});
        plataforma::Proceso p = plataforma::iniciar(orden);
        const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(LIMITE_PCM_S);
        // Room for the asked length at once: growing by doubling would hold up to twice the sound of hours.
        if (a_reservar && dur && *dur > 0.0 && *dur * fs < 4e9)
            a_reservar->reserve(static_cast<std::size_t>(*dur * fs) + static_cast<std::size_t>(fs));
        bool alguna = false;
        float muestras[1 << 15];
        unsigned char bloque[1 << 16];
        std::size_t resto = 0;  // an odd byte left from the last read
        for (;;) {
            const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(hasta - std::chrono::steady_clock::now());
            if (falta.count() <= 0) {
                p.matar();
                depurar("audio " + ruta + ": tiempo agotado");
                return std::nullopt;
            }
            pollfd pf{p.salida(), POLLIN, 0};
            const int r = ::poll(&pf, 1, static_cast<int>(std::min<std::int64_t>(falta.count(), 1000)));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) throw std::system_error(errno, std::generic_category(), "poll");
            if (r == 0) continue;
            const ssize_t n = ::read(p.salida(), bloque + resto, sizeof bloque - resto);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::system_error(errno, std::generic_category(), "read");
            if (n == 0) break;
            const std::size_t total = resto + static_cast<std::size_t>(n);
            const std::size_t pares = total / 2;
            std::size_t usadas = 0;
            for (std::size_t i = 0; i < pares; ++i) {
                if (saltar > 0) {
                    --saltar;
                    continue;
                }
                const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(bloque[2 * i]) |
                                                         static_cast<std::uint16_t>(bloque[2 * i + 1]) << 8);
                muestras[usadas++] = static_cast<float>(v) / 32768.0f;
            }
            // The silence before a sound that starts after the picture, once there is any sound.
            for (; usadas > 0 && silencio > 0;) {
                static const std::vector<float> ceros(1 << 15, 0.0f);
                const auto n = static_cast<std::size_t>(std::min<std::int64_t>(silencio, 1 << 15));
                if (!recibir(std::span<const float>(ceros.data(), n))) {
                    p.matar();
                    return std::nullopt;
                }
                silencio -= static_cast<std::int64_t>(n);
            }
            if (usadas > 0 && !recibir(std::span<const float>(muestras, usadas))) {
                p.matar();
                return std::nullopt;
            }
            alguna |= usadas > 0;
            resto = total % 2;
            if (resto) bloque[0] = bloque[total - 1];
        }
        p.cerrar_salida();
        // The exit status says nothing more: what was written before a failure is the sound.
        const auto queda = std::chrono::duration<double>(hasta - std::chrono::steady_clock::now()).count();
        if (!p.esperar(std::max(queda, 0.0))) {
            p.matar();
            depurar("audio " + ruta + ": tiempo agotado");
            return std::nullopt;
        }
        return alguna;
    } catch (const std::exception& e) {
        depurar("audio " + ruta + ": " + e.what());
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::vector<float>> pcm(const std::string& ruta, double ini, std::optional<double> dur, int fs) {
    std::vector<float> a;
    const auto r = decodificar(ruta, ini, dur, fs, &a, [&](std::span<const float> x) {
        a.insert(a.end(), x.begin(), x.end());
        return true;
    });
    if (!r || !*r) return std::nullopt;
    return a;
}

std::optional<std::int64_t> pcm_a_archivo(const std::string& ruta, int fs, int fd) {
    std::int64_t n = 0;
    const auto r = decodificar(ruta, 0.0, std::nullopt, fs, nullptr, [&](std::span<const float> x) {
        const char* b = reinterpret_cast<const char*>(x.data());
        std::size_t falta = x.size_bytes();
        while (falta > 0) {
            const ssize_t w = ::write(fd, b, falta);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                depurar("audio " + ruta + ": no se pudo escribir su copia en disco");
                return false;
            }
            b += w, falta -= static_cast<std::size_t>(w);
        }
        n += static_cast<std::int64_t>(x.size());
        return true;
    });
    if (!r || !*r) return std::nullopt;
    return n;
}

std::optional<std::vector<float>> envolvente_decodificada(const std::string& ruta, int sr, const std::atomic<bool>* parar) {
    std::vector<float> env;
    double suma = 0.0;
    int en_bloque = 0;
    const auto r = decodificar(ruta, 0.0, std::nullopt, sr * 320, nullptr, [&](std::span<const float> x) {
        if (parar && *parar) return false;
        // Summed in the order _envolvente sums a block, so the values are the same to the bit.
        for (const float v : x) {
            suma += static_cast<double>(v) * v;
            if (++en_bloque == 320) {
                env.push_back(static_cast<float>(std::sqrt(suma / 320.0)));
                suma = 0.0, en_bloque = 0;
            }
        }
        return true;
    });
    if (!r || !*r || env.empty()) return std::nullopt;
    return env;
}

}  // namespace vion::soundbench
