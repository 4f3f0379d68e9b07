// The clock-corrected copy of a recording: decoded by ffmpeg block by block, lost audio filled with silence and
// repeats dropped, resampled to the camera clock by libsoxr (HQ) and written as a 24-bit mono WAV that replaces the
// destination only once it is whole. The reading, the resampling and the writing run side by side on their own
// threads, a few blocks apart, each block's buffers used again for the next.
#include <fcntl.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "audio/soundbench/interno.h"
#include "core/metraje.h"
#include "core/plataforma.h"
#include "core/trabajo.h"

namespace vion::soundbench {

namespace fs = std::filesystem;
using herramientas::Valor;

namespace {

constexpr std::uint64_t MARGEN_ESPACIO = 209715200;  // 200 MiB beyond the copy itself
constexpr std::uint64_t MAX_DATOS_WAV = 4294967259;  // the most sample bytes a RIFF size field can count
constexpr double BLOQUE_S = 30.0;

void depurar(const std::string& texto) {
    const std::string linea = "DEBUG soundbench: " + texto + "\n";
    std::fwrite(linea.data(), 1, linea.size(), stderr);
}

[[noreturn]] void fallo(int e, const std::string& que) { throw std::system_error(e, std::generic_category(), que); }

void poner_u16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xff);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void poner_u32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

// The 44-byte header of a PCM WAV of `canales` channels.
std::string cabecera_wav(int tasa, int bytes_muestra, std::uint64_t datos, int canales = 1) {
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    poner_u32(h + 4, static_cast<std::uint32_t>(36 + datos));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    poner_u32(h + 16, 16);
    poner_u16(h + 20, 1);
    poner_u16(h + 22, static_cast<std::uint16_t>(canales));
    poner_u32(h + 24, static_cast<std::uint32_t>(tasa));
    poner_u32(h + 28, static_cast<std::uint32_t>(tasa * bytes_muestra * canales));
    poner_u16(h + 32, static_cast<std::uint16_t>(bytes_muestra * canales));
    poner_u16(h + 34, static_cast<std::uint16_t>(8 * bytes_muestra));
    std::memcpy(h + 36, "data", 4);
    poner_u32(h + 40, static_cast<std::uint32_t>(datos));
    return std::string(reinterpret_cast<const char*>(h), sizeof h);
}

// A PCM WAV written into its own temporary beside the destination and moved onto it when closed whole. A
// writer dropped before `instalar` removes its temporary; so does the job's cleanup when a stop ends the command
// outside a long job.
class WavTemporal {
public:
    WavTemporal(const fs::path& destino, int tasa, int bytes_muestra, int canales = 1)
        : destino_(destino), tmp_(herramientas::nombre_temporal(destino, true)), tasa_(tasa), bytes_(bytes_muestra),
          canales_(canales) {
        const std::string tmp = tmp_.string();
        limpieza_ = trabajo::registrar_limpieza([tmp] { ::unlink(tmp.c_str()); });
        try {
            fd_ = plataforma::abrir_escritura(tmp_, O_WRONLY | O_CREAT | O_EXCL, 0666);
        } catch (const plataforma::EnlaceEnProyecto&) {
            trabajo::quitar_limpieza(limpieza_);
            throw;
        } catch (const std::system_error& e) {
            trabajo::quitar_limpieza(limpieza_);
            fallo(e.code().value(), "no se pudo crear " + tmp);
        }
        escribir(cabecera_wav(tasa_, bytes_, 0), false);
    }
    WavTemporal(const WavTemporal&) = delete;
    WavTemporal& operator=(const WavTemporal&) = delete;
    ~WavTemporal() { descartar(); }

    void agregar(std::string_view datos) {
        if (datos_ + datos.size() > MAX_DATOS_WAV) throw std::length_error("la copia pasa del tamaño que un WAV admite");
        escribir(datos, true);
    }
    // Samples of each channel.
    std::uint64_t muestras() const { return datos_ / static_cast<std::uint64_t>(bytes_ * canales_); }

    // The header's sizes, then the data forced to the disk.
    void cerrar() {
        const std::string h = cabecera_wav(tasa_, bytes_, datos_, canales_);
        if (::pwrite(fd_, h.data(), h.size(), 0) != static_cast<ssize_t>(h.size()))
            fallo(errno ? errno : EIO, "no se pudo escribir " + tmp_.string());
        plataforma::sincronizar(fd_);
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && errno != EINTR) fallo(errno, "no se pudo cerrar " + tmp_.string());
    }
    void instalar() {
        plataforma::reemplazar(tmp_, destino_);
        instalado_ = true;
        trabajo::quitar_limpieza(std::exchange(limpieza_, -1));
        plataforma::sincronizar_carpeta(destino_.parent_path().empty() ? fs::path(".") : destino_.parent_path());
    }
    void descartar() noexcept {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
        if (!instalado_) ::unlink(tmp_.c_str());
        instalado_ = true;
        if (limpieza_ >= 0) trabajo::quitar_limpieza(std::exchange(limpieza_, -1));
    }

private:
    void escribir(std::string_view datos, bool cuenta) {
        if (!plataforma::escribir_todo(fd_, datos)) fallo(errno ? errno : EIO, "no se pudo escribir " + tmp_.string());
        if (cuenta) datos_ += datos.size();
    }
    fs::path destino_, tmp_;
    int tasa_, bytes_, canales_;
    int fd_ = -1;
    int limpieza_ = -1;
    bool instalado_ = false;
    std::uint64_t datos_ = 0;
};

// A block of samples in flight between two stages of the copy. Its buffer grows to the largest block and is kept:
// a buffer made anew for each block cost as much in page faults as the resampling itself.
struct Tramo {
    std::unique_ptr<double[]> datos;
    std::size_t capacidad = 0, n = 0;
    bool fin = false;  // the last block: the stage after it ends with it

    // Room for `m` samples, what the first `n` held kept.
    double* dejar(std::size_t m) {
        if (m > capacidad) {
            const std::size_t nueva = std::max(m, capacidad + capacidad / 2);
            std::unique_ptr<double[]> d(new double[nueva]);
            if (n > 0) std::memcpy(d.get(), datos.get(), n * sizeof(double));
            datos = std::move(d);
            capacidad = nueva;
        }
        return datos.get();
    }
    std::span<const double> muestras() const { return {datos.get(), n}; }
};

// The hand-over between two stages: `BLOQUES_EN_VUELO` blocks go round, from the stage before (which fills a free
// one) to the stage after (which gives it back once used), so that the copy holds only those whatever its length.
// Either side waits when it is ahead; once stopped, no side waits again.
class Relevo {
public:
    Relevo() {
        for (auto& t : tramos_) libres_.push_back(&t);
    }
    Relevo(const Relevo&) = delete;
    Relevo& operator=(const Relevo&) = delete;

    // A free block to fill, or null once stopped.
    Tramo* libre() { return tomar(libres_); }
    void entregar(Tramo* t) { poner(llenos_, t); }
    // The next filled block, or null once stopped.
    Tramo* recibir() { return tomar(llenos_); }
    void devolver(Tramo* t) { poner(libres_, t); }
    void parar() {
        {
            std::lock_guard<std::mutex> g(m_);
            parado_ = true;
        }
        cv_.notify_all();
    }

private:
    static constexpr std::size_t BLOQUES_EN_VUELO = 3;
    Tramo* tomar(std::deque<Tramo*>& cola) {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [&] { return parado_ || !cola.empty(); });
        if (parado_) return nullptr;
        Tramo* t = cola.front();
        cola.pop_front();
        return t;
    }
    void poner(std::deque<Tramo*>& cola, Tramo* t) {
        {
            std::lock_guard<std::mutex> g(m_);
            cola.push_back(t);
        }
        cv_.notify_all();
    }
    Tramo tramos_[BLOQUES_EN_VUELO];
    std::deque<Tramo*> libres_, llenos_;
    std::mutex m_;
    std::condition_variable cv_;
    bool parado_ = false;
};

// One libsoxr stream of `canales` interleaved channels, deleted with the object.
class Remuestreo {
public:
    Remuestreo(double entrada, double salida, int canales = 1) : canales_(static_cast<std::size_t>(std::max(1, canales))) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t calidad = soxr_quality_spec(SOXR_HQ, 0);
        s_ = soxr_create(entrada, salida, static_cast<unsigned>(canales_), &error, &io, &calidad, nullptr);
        if (error || !s_) throw std::runtime_error(std::string("remuestreo: ") + (error ? error : "sin flujo"));
        razon_ = salida / entrada;
    }
    Remuestreo(const Remuestreo&) = delete;
    Remuestreo& operator=(const Remuestreo&) = delete;
    ~Remuestreo() {
        if (s_) soxr_delete(s_);
    }

    // Pushes `x` (the last input when `fin`, which flushes the filter's tail) and puts every sample out in `sale`.
    // Each call to the resampler asks for as many samples as x holds at the ratio and 4096 more, into `sale` past
    // what is already there.
    // `x` and `sale` hold whole frames of every channel, interleaved; the resampler counts frames.
    void empujar(std::span<const double> x, bool fin, Tramo& sale) {
        static const double nada[8] = {};  // a non-null input of no samples (null means the end)
        const std::size_t c = canales_, cuadros = x.size() / c;
        const std::size_t pedido = static_cast<std::size_t>(static_cast<double>(cuadros) * razon_) + 4096;
        sale.n = 0;
        std::size_t usado = 0;  // frames
        for (;;) {
            std::size_t tomados = 0, hechos = 0;
            const double* entrada = usado < cuadros ? x.data() + usado * c : nada;
            double* p = sale.dejar(sale.n + pedido * c) + sale.n;
            const soxr_error_t e = soxr_process(s_, entrada, cuadros - usado, &tomados, p, pedido, &hechos);
            if (e) throw std::runtime_error(std::string("remuestreo: ") + e);
            usado += tomados;
            sale.n += hechos * c;
            if (usado >= cuadros && hechos < pedido) break;
        }
        if (!fin) return;
        for (;;) {
            std::size_t hechos = 0;
            double* p = sale.dejar(sale.n + pedido * c) + sale.n;
            const soxr_error_t e = soxr_process(s_, nullptr, 0, nullptr, p, pedido, &hechos);
            if (e) throw std::runtime_error(std::string("remuestreo: ") + e);
            if (hechos == 0) break;
            sale.n += hechos * c;
        }
    }

private:
    std::size_t canales_ = 1;
    soxr_t s_ = nullptr;
    double razon_ = 1.0;
};

// Reads until `n` bytes arrived or the output ended.
std::size_t leer_bloque(int fd, unsigned char* p, std::size_t n) {
    std::size_t total = 0;
    while (total < n) {
        const ssize_t r = ::read(fd, p + total, n - total);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) fallo(errno, "lectura del decodificador");
        if (r == 0) break;
        total += static_cast<std::size_t>(r);
    }
    return total;
}

// 16-bit samples into `b`, which has room for 2 bytes a sample, rounded to the nearest step.
void pcm16_en(std::span<const double> x, char* b) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double c = std::clamp(std::nearbyint(x[i] * 32768.0), -32768.0, 32767.0);
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(c));
        b[2 * i] = static_cast<char>(v & 0xff);
        b[2 * i + 1] = static_cast<char>((v >> 8) & 0xff);
    }
}

// `_pcm24` into `b`, which has room for 3 bytes a sample.
void pcm24_en(std::span<const double> x, char* b) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double c = std::clamp(x[i], -1.0, 0.9999998807907104);
        const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(c * 8388608.0));
        b[3 * i] = static_cast<char>(v & 0xff);
        b[3 * i + 1] = static_cast<char>((v >> 8) & 0xff);
        b[3 * i + 2] = static_cast<char>((v >> 16) & 0xff);
    }
}

// The decoder's samples, with their jumps, resampled and written to `wav`: the reading (with the jumps), the
// resampling (on the calling thread) and the packing with the writing go side by side, each a block behind the one
// before. A failure in any of them stops the others and is raised here once they all ended; the decoder is killed
// then, so that a read waiting on it ends.
// The samples come interleaved, `canales` to a frame, and the jumps' places and lengths count every channel's.
void copiar_en_tubo(plataforma::Proceso& decodificador, Remuestreo& remuestreo, WavTemporal& wav,
                    std::deque<SaltoMuestras> saltos_m, std::size_t bloque, int canales = 1,
                    int bytes_muestra = 3) {
    Relevo leidos, remuestreados;
    std::mutex m;
    std::exception_ptr error;
    const auto fallar = [&] {
        {
            std::lock_guard<std::mutex> g(m);
            if (!error) error = std::current_exception();
        }
        leidos.parar();
        remuestreados.parar();
    };
    const int fd = decodificador.salida();
    std::thread lector([&, saltos_m = std::move(saltos_m)]() mutable {
        try {
            EstadoSaltos estado;
            std::int64_t i0 = 0;
            std::vector<unsigned char> crudo(bloque * 4 * static_cast<std::size_t>(std::max(1, canales)));
            std::vector<double> x;
            for (;;) {
                Tramo* t = leidos.libre();
                if (!t) return;
                const std::size_t n = leer_bloque(fd, crudo.data(), crudo.size()) / 4;
                // Only a block that a jump falls in (or a drop runs on into) goes through the jump editor.
                const bool sin_saltos =
                    estado.saltar == 0 && (saltos_m.empty() || saltos_m.front().pos >= i0 + static_cast<std::int64_t>(n));
                t->n = 0;
                double* y = sin_saltos ? t->dejar(n) : (x.resize(n), x.data());
                for (std::size_t i = 0; i < n; ++i) {
                    std::int32_t v;
                    std::memcpy(&v, crudo.data() + 4 * i, 4);
                    y[i] = static_cast<double>(v) / 2147483648.0;
                }
                t->n = n;
                if (!sin_saltos) {
                    const std::vector<double> z = _con_saltos(x, i0, saltos_m, estado);
                    t->n = 0;
                    if (!z.empty()) std::memcpy(t->dejar(z.size()), z.data(), z.size() * sizeof(double));
                    t->n = z.size();
                }
                t->fin = n == 0;
                leidos.entregar(t);
                if (n == 0) return;
                i0 += static_cast<std::int64_t>(n);
            }
        } catch (...) {
            fallar();
        }
    });
    std::thread escritor;
    try {
        escritor = std::thread([&] {
            try {
                std::string bytes;
                for (;;) {
                    Tramo* t = remuestreados.recibir();
                    if (!t) return;
                    bytes.resize(static_cast<std::size_t>(bytes_muestra) * t->n);
                    if (bytes_muestra == 2)
                        pcm16_en(t->muestras(), bytes.data());
                    else
                        pcm24_en(t->muestras(), bytes.data());
                    const bool fin = t->fin;
                    remuestreados.devolver(t);
                    wav.agregar(bytes);
                    if (fin) return;
                }
            } catch (...) {
                fallar();
            }
        });
    } catch (...) {
        fallar();
        decodificador.matar();
        lector.join();
        throw;
    }
    try {
        for (;;) {
            Tramo* t = leidos.recibir();
            if (!t) break;
            Tramo* s = remuestreados.libre();
            if (!s) break;
            remuestreo.empujar(t->muestras(), t->fin, *s);
            s->fin = t->fin;
            leidos.devolver(t);
            remuestreados.entregar(s);
            if (s->fin) break;
        }
    } catch (...) {
        fallar();
    }
    escritor.join();
    if (error) decodificador.matar();
    lector.join();
    if (error) std::rethrow_exception(error);
}

std::function<std::uint64_t(const fs::path&)>& consulta_espacio() {
    static std::function<std::uint64_t(const fs::path&)> f;
    return f;
}

}  // namespace

SinEspacioCopia::SinEspacioCopia(std::string ruta) : ruta_(std::move(ruta)) {}

void _fijar_espacio_libre(std::function<std::uint64_t(const fs::path&)> consulta) {
    consulta_espacio() = std::move(consulta);
}

std::optional<FormatoAudio> _formato_audio(const fs::path& ruta) {
    try {
        const auto r = plataforma::ejecutar(
            {herramientas::ruta("ffprobe"), "-v", "error", "-select_streams", "a:0", "-show_entries",
             "stream=sample_rate,channels,codec_name,bits_per_sample,bits_per_raw_sample", "-of", "json", "file:" + fs::absolute(ruta).string()},
            60.0);
        if (r.agotado) throw std::runtime_error("tiempo agotado");
        const Valor v = herramientas::json_leer(r.salida);
        const Valor flujos = v.es_mapa() ? v.obtener("streams") : Valor();
        if (!flujos.es_lista() || flujos.vacio()) throw std::runtime_error("sin pista de audio");
        const Valor s = flujos[0];
        auto entero = [&](const char* clave) {
            const Valor x = s.obtener(clave);
            if (x.es_numero()) return static_cast<int>(x.como_real());
            if (x.es_texto()) {
                const std::string t = x.como_texto();
                std::size_t fin = 0;
                const int n = std::stoi(t, &fin);
                if (fin != t.size()) throw std::invalid_argument(std::string(clave) + " no es un número");
                return n;
            }
            throw std::invalid_argument(std::string("sin ") + clave);
        };
        FormatoAudio f;
        f.tasa = entero("sample_rate");
        f.canales = entero("channels");
        const Valor codec = s.obtener("codec_name");
        f.codec = codec.es_texto() ? codec.como_texto() : "";
        for (const char* clave : {"bits_per_sample", "bits_per_raw_sample"})
            if (f.bits == 0) try {
                    f.bits = std::max(0, entero(clave));
                } catch (const std::exception&) {
                }
        if (f.tasa <= 0 || f.canales <= 0) throw std::invalid_argument("formato sin muestras");
        return f;
    } catch (const std::exception& e) {
        depurar("formato " + ruta.string() + ": " + e.what());
        return std::nullopt;
    }
}

std::vector<double> _con_saltos(std::span<const double> x, std::int64_t i0, std::deque<SaltoMuestras>& saltos_m,
                                EstadoSaltos& estado) {
    std::vector<double> y;
    y.reserve(x.size());
    const auto n = static_cast<std::int64_t>(x.size());
    std::int64_t k = 0;
    auto conservar = [&](std::int64_t desde, std::int64_t hasta) {
        if (hasta > desde) y.insert(y.end(), x.begin() + desde, x.begin() + hasta);
    };
    while (k < n) {
        if (estado.saltar != 0) {
            const std::int64_t q = std::min(estado.saltar, n - k);
            k += q;
            estado.saltar -= q;
        } else if (!saltos_m.empty() && saltos_m.front().pos < i0 + n) {
            const SaltoMuestras s = saltos_m.front();
            saltos_m.pop_front();
            const std::int64_t j = std::max(k, s.pos - i0);
            conservar(k, j);
            k = j;
            if (s.largo > 0)
                y.insert(y.end(), static_cast<std::size_t>(s.largo), 0.0);
            else
                estado.saltar = -s.largo;
        } else {
            conservar(k, n);
            break;
        }
    }
    return y;
}

std::string _pcm24(std::span<const double> x) {
    std::string b(3 * x.size(), '\0');
    pcm24_en(x, b.data());
    return b;
}

std::deque<SaltoMuestras> _saltos_en_muestras(const Valor& saltos, int tasa) {
    std::vector<std::pair<double, double>> pares;
    if (saltos.es_lista())
        for (const Valor& s : saltos.elementos()) pares.emplace_back(s[0].como_real(), s[1].como_real());
    std::sort(pares.begin(), pares.end());
    std::deque<SaltoMuestras> m;
    for (const auto& [t, d] : pares)
        m.push_back({static_cast<std::int64_t>(std::nearbyint(t * tasa)), static_cast<std::int64_t>(std::nearbyint(d * tasa))});
    return m;
}

std::optional<fs::path> preparar_audio_corregido(const fs::path& origen, const fs::path& destino, double deriva_ppm,
                                                 double dur_s, const Valor& saltos, std::string* motivo,
                                                 std::optional<std::pair<double, double>> tramo) {
    const auto fallida = [&](const char* m) -> std::optional<fs::path> {
        if (motivo) *motivo = m;
        return std::nullopt;
    };
    const auto formato = _formato_audio(origen);
    if (!formato) return fallida(FALLO_LECTURA);
    const int tasa = formato->tasa;
    const bool con_saltos = saltos.es_lista() && !saltos.vacio();
    // The source's own depth: a 16-bit recording is not written out at 24 bits, half again its size for nothing.
    const int bytes = formato->bits > 0 && formato->bits <= 16 ? 2 : 3;
    if (con_saltos || (tramo && !(tramo->second > tramo->first && tramo->first >= 0.0))) tramo.reset();
    // Samples of the source the copy starts at and holds (none: all).
    const auto desde_m = tramo ? static_cast<std::int64_t>(std::llround(tramo->first * tasa)) : 0;
    const std::optional<std::int64_t> cuantas_m =
        tramo ? std::optional<std::int64_t>(std::llround(tramo->second * tasa) - desde_m) : std::nullopt;
    const double largo_s = cuantas_m ? static_cast<double>(*cuantas_m) / tasa : dur_s;

    // A mono PCM WAV whose drift stays within MAX_DERIVA_SIN_COPIA_S over its length plays as it is.
    if (std::fabs(deriva_ppm) * 1e-6 * dur_s <= MAX_DERIVA_SIN_COPIA_S && formato->canales == 1 && !con_saltos &&
        herramientas::minusculas(origen.extension().string()) == ".wav" && formato->codec.rfind("pcm_", 0) == 0)
        return origen;

    const fs::path carpeta = destino.parent_path().empty() ? fs::path(".") : destino.parent_path();
    fs::create_directories(carpeta);
    const std::uint64_t libre =
        consulta_espacio() ? consulta_espacio()(carpeta) : plataforma::espacio_libre_bytes(carpeta);
    const int canales = std::clamp(formato->canales, 1, 8);
    const double bytes_por_s = static_cast<double>(tasa) * bytes * canales;
    if (static_cast<double>(libre) < largo_s * bytes_por_s + static_cast<double>(MARGEN_ESPACIO)) {
        _aviso("  " + origen.filename().string() + ": no hay espacio para la copia al ritmo de la cámara, sigo sin ella");
        throw SinEspacioCopia(origen.string());
    }
    // Refused before a byte is written: the copy could not be closed as a WAV anyway.
    if (largo_s * (1.0 + std::fabs(deriva_ppm) / 1e6) * bytes_por_s > static_cast<double>(MAX_DATOS_WAV)) {
        depurar("copia corregida " + origen.string() + ": pasa del tamaño que un WAV admite");
        return fallida(FALLO_TAMANO);
    }

    // The decoder reads the recording held open here, not its name: what took the name since is not read.
    const plataforma::Metraje metraje(origen);
    if (!metraje) return fallida(FALLO_LECTURA);
    std::optional<WavTemporal> wav;
    try {
        plataforma::Arranque arranque;
        // Every channel kept apart: a recorder with a microphone on each input holds two sounds, which a sum would
        // mix into one.
        arranque.argumentos = {herramientas::ruta("ffmpeg"), "-nostdin", "-v", "quiet", "-i", metraje.url_hijo(), "-vn"};
        // A stretch is cut to the sample after decoding, so that its first sample is the source's `desde_m`
        // whatever the container's seeking does.
        if (cuantas_m)
            arranque.argumentos.insert(arranque.argumentos.end(),
                                       {"-af", "atrim=start_sample=" + std::to_string(desde_m) +
                                                   ":end_sample=" + std::to_string(desde_m + *cuantas_m)});
        arranque.argumentos.insert(arranque.argumentos.end(),
                                   {"-ac", std::to_string(canales), "-ar", std::to_string(tasa), "-f", "s32le", "-"});
        arranque.errores = plataforma::Flujo::descartar;
        plataforma::Proceso decodificador = plataforma::iniciar(arranque);
        Remuestreo remuestreo(tasa * (1.0 + deriva_ppm / 1e6), tasa, canales);
        wav.emplace(destino, tasa, bytes, canales);
        std::deque<SaltoMuestras> saltos_m = _saltos_en_muestras(saltos, tasa);
        for (SaltoMuestras& x : saltos_m) x.pos *= canales, x.largo *= canales;

        copiar_en_tubo(decodificador, remuestreo, *wav, std::move(saltos_m), static_cast<std::size_t>(tasa * BLOQUE_S),
                       canales, bytes);
        wav->cerrar();
        decodificador.cerrar_salida();
        const int codigo = decodificador.esperar();

        const std::uint64_t n = wav->muestras();
        const bool corta = formato->codec.rfind("pcm_", 0) == 0 && largo_s > 0 &&
                           static_cast<double>(n) < (largo_s * 0.99 - 1.0) * tasa;
        // The writer removes its temporary.
        if (corta) return fallida(FALLO_CORTA);
        if (n == 0 || codigo != 0) return fallida(FALLO_LECTURA);
        wav->instalar();
        return destino;
    } catch (const std::length_error& e) {
        if (wav) wav->descartar();
        depurar("copia corregida " + origen.string() + ": " + e.what());
        return fallida(FALLO_TAMANO);
    } catch (const std::system_error& e) {
        if (wav) wav->descartar();
        depurar("copia corregida " + origen.string() + ": " + e.what());
        const int c = e.code().value();
        const bool lleno = e.code().category() == std::generic_category() && (c == ENOSPC || c == EDQUOT);
        return fallida(lleno ? FALLO_SIN_ESPACIO : FALLO_ESCRITURA);
    } catch (const std::exception& e) {
        if (wav) wav->descartar();
        depurar("copia corregida " + origen.string() + ": " + e.what());
        return fallida(FALLO_ESCRITURA);
    }
}

std::vector<float> corregir_deriva(std::span<const double> a, double deriva_ppm, int /*fs*/) {
    std::vector<float> f(a.begin(), a.end());
    const double factor = 1.0 + deriva_ppm / 1e6;
    if (f.empty() || std::fabs(factor - 1.0) < 1e-9) return f;
    const auto n = static_cast<std::size_t>(std::floor(static_cast<double>(f.size()) / factor));
    std::vector<float> y(n);
    const std::size_t ultimo = f.size() - 1;
    for (std::size_t k = 0; k < n; ++k) {
        const double p = static_cast<double>(k) * factor;
        const auto i = static_cast<std::size_t>(p);
        if (i >= ultimo) {
            y[k] = f[ultimo];
            continue;
        }
        const double r = p - static_cast<double>(i);
        y[k] = static_cast<float>(static_cast<double>(f[i]) + r * (static_cast<double>(f[i + 1]) - static_cast<double>(f[i])));
    }
    return y;
}

fs::path escribir_wav(const fs::path& destino, std::span<const double> a, int fs) {
    const fs::path carpeta = destino.parent_path().empty() ? fs::path(".") : destino.parent_path();
    fs::create_directories(carpeta);
    WavTemporal wav(destino, fs, 2);
    std::string b(2 * a.size(), '\0');
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(a[i], -1.0, 1.0) * 32767.0));
        b[2 * i] = static_cast<char>(v & 0xff);
        b[2 * i + 1] = static_cast<char>(v >> 8);
    }
    wav.agregar(b);
    wav.cerrar();
    wav.instalar();
    return destino;
}

}  // namespace vion::soundbench
