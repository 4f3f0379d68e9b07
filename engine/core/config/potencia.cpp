// Power level, worker counts and thread settings.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <system_error>

#include "core/config.h"
#include "core/plataforma.h"

namespace vion::config {

// Megapixels of the largest footage, written by fijar_resolucion and read by gb_por_ventana. The
// starting value equals the fallback used there, so an estimate made before any footage is known
// matches one made for footage without sizes.
std::atomic<double> MP_PROYECTO{2.1};

namespace {

// The view points into the environment itself, so it must be used or copied before anything
// changes that variable. The default stands in only for an unset variable; one set to nothing
// gives an empty view.
std::string_view entorno(const char* variable, std::string_view defecto = {}) {
    const char* v = std::getenv(variable);
    return v ? std::string_view(v) : defecto;
}

// An empty optional means full power. The level is read from the environment again at each call,
// and potencia() has already replaced unknown names, so the lookup gets a level it can rely on.
const std::optional<Reduccion>& reduccion() { return POTENCIAS[potencia()]; }

// An unknown processor count is treated as 4.
int procesadores_o_4(std::optional<int> p) { return p.value_or(4); }

// Python's int() of the whole part toward zero of a finite real (callers keep the value within int range).
int entero_de(double x) { return static_cast<int>(std::trunc(x)); }

// Whole processes that fit in the memory given, never fewer than one: 10 GB at 0.678 GB each is
// 14.7, so 14.
int tope_por_memoria(double gb_libres, double gb_por_proceso) {
    const double q = gb_libres / gb_por_proceso;
    if (!(q >= 1.0)) return 1;  // negative, fractional under 1, or NaN: one worker
    // Converting a double beyond the int range is undefined behaviour, so huge or infinite
    // quotients stop at the largest int before entero_de.
    if (q >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return entero_de(q);
}

bool es_blanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<int> procesadores_logicos() { return plataforma::nucleos_disponibles(); }

// The set of readers is built once, but each reader asks the system again when called, so free
// memory is current at each use.
const Lecturas& lecturas_reales() {
    static const Lecturas l{procesadores_logicos, [] { return plataforma::ram_total_gb(); },
                            [] { return memoria_disponible_gb(); }};
    return l;
}

// Accepts outer blanks, one sign, and ASCII digits with single underscores between them: " +1_000
// " gives 1000, while "1__0", "_5", "+ 5" and a lone "-" throw std::invalid_argument.
int entero_python(std::string_view texto) {
    auto falla = [&] {
        return std::invalid_argument("invalid literal for int() with base 10: " + herramientas::repr_texto(texto));
    };
    std::size_t a = 0, b = texto.size();
    while (a < b && es_blanco(texto[a])) ++a;
    while (b > a && es_blanco(texto[b - 1])) --b;
    std::string_view s = texto.substr(a, b - a);
    bool negativo = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negativo = s[0] == '-';
        s.remove_prefix(1);
    }
    // Underscores at either end are refused here, which leaves the loop only doubled ones to
    // catch. This also covers text that held nothing but blanks or a sign.
    if (s.empty() || s.front() == '_' || s.back() == '_') throw falla();
    long long n = 0;
    char previo = 0;
    for (char c : s) {
        if (c == '_') {
            if (previo == '_') throw falla();
        } else if (c >= '0' && c <= '9') {
            n = n * 10 + (c - '0');
            // Checking after each digit keeps n far from overflowing. One more than the largest
            // int is let through because the sign is not yet applied: 2147483648 is valid as a
            // negative number, and the check after the loop refuses it as a positive one.
            if (n > static_cast<long long>(std::numeric_limits<int>::max()) + 1) throw falla();
        } else {
            throw falla();
        }
        previo = c;
    }
    if (negativo) n = -n;
    if (n > std::numeric_limits<int>::max() || n < std::numeric_limits<int>::min()) throw falla();
    return static_cast<int>(n);
}

// A name that is not a key of POTENCIAS counts as "toda", so a mistyped level means full power and
// not an error.
std::string potencia() {
    const std::string_view v = entorno("CORVELLE_POTENCIA", "toda");
    return POTENCIAS.contiene(v) ? std::string(v) : std::string("toda");
}

std::optional<int> tope_nucleos() { return tope_nucleos(procesadores_logicos()); }

// No value means no cap. Otherwise the division drops the fraction and is held at 1 or more: with
// a divisor of 4, 10 processors give 2 and 2 processors give 1.
std::optional<int> tope_nucleos(std::optional<int> procesadores) {
    const auto& r = reduccion();
    if (!r) return std::nullopt;
    return std::max(1, procesadores_o_4(procesadores) / r->divisor);
}

// A reduced level overrides the caller's figure with one thread; full power hands it back
// unchanged. hilos_pedidos passes the decoder thread count through here.
int hilos(int defecto) { return reduccion() ? 1 : defecto; }

// Empty at full power, so a caller can append the result to its arguments in either case.
std::vector<std::string> hilos_ffmpeg() {
    if (!reduccion()) return {};
    return {"-threads", "1"};
}

int hilos_whisper() { return hilos_whisper(procesadores_logicos()); }

// 0 stands for no cap set here. Under a reduced level the result is at most 4: a cap of 6 gives 4
// and a cap of 2 gives 2.
int hilos_whisper(std::optional<int> procesadores) {
    const auto tope = tope_nucleos(procesadores);
    return tope ? std::min(4, *tope) : 0;
}

// Call it at startup, before other threads run and before the numeric libraries read their thread
// variables: setenv may not run alongside getenv in another thread, and a library that has already
// set up its threads may not look again.
void aplicar_potencia() {
    const auto& r = reduccion();
    if (!r) return;  // full power: the priority stays as it is on this system
    // The final 0 tells setenv not to overwrite, so a value the user has already exported wins
    // over the 1.
    for (const char* v : {"OMP_NUM_THREADS", "VECLIB_MAXIMUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"})
        ::setenv(v, "1", 0);
    try {
        plataforma::prioridad_baja(r->nice);
    } catch (const std::system_error&) {
        // A refused priority change leaves the engine at its priority; the thread limits still hold.
    }
}

int trabajadores(double gb_por_proceso, int reserva) {
    return trabajadores(gb_por_proceso, reserva, lecturas_reales());
}

// Starts from the processors and lets each limit only lower the count. With 8 processors, a
// reserve of 1 and a divisor of 2, n is 7, then 4, and memory may bring it down further.
int trabajadores(double gb_por_proceso, int reserva, const Lecturas& lecturas) {
    const std::string_view manual = entorno("VION_WORKERS");
    // A positive manual count skips the power and memory limits, though tope_procesos still
    // applies. Zero or a negative number falls through to the calculation, and text that is no
    // integer throws from entero_python.
    const int fijo = manual.empty() ? 0 : entero_python(manual);
    if (fijo > 0) return plataforma::tope_procesos(fijo);

    const std::optional<int> procesadores = lecturas.procesadores ? lecturas.procesadores() : std::nullopt;
    int n = std::max(1, procesadores_o_4(procesadores) - reserva);
    if (const auto tope = tope_nucleos(procesadores)) n = std::min(n, *tope);
    // A cost of exactly 0 means memory is not considered.
    if (gb_por_proceso != 0.0) {
        const double total = lecturas.ram_total_gb ? lecturas.ram_total_gb() : plataforma::ram_total_gb();
        n = std::min(n, tope_por_memoria(total - RAM_RESERVADA_GB, gb_por_proceso));
        // Total memory bounds what the machine could ever hold, free memory what it can take now.
        // When free memory can't be read, that second bound is skipped.
        const std::optional<double> libre =
            lecturas.memoria_disponible_gb ? lecturas.memoria_disponible_gb() : memoria_disponible_gb();
        // Free memory under the margin makes the first argument negative, which still yields one
        // worker, so work goes on.
        if (libre) n = std::min(n, tope_por_memoria(*libre - MARGEN_LIBRE_GB, gb_por_proceso));
    }
    return plataforma::tope_procesos(n);
}

// Keeps the largest frame area among the records: 3840 by 2160 is 8.2944. A missing or non-numeric
// side counts as 0, so that record can't win.
void fijar_resolucion(const Valor& footage_analysis) {
    double mayor = 0.0;
    if (footage_analysis.es_mapa()) {
        for (const auto& [archivo, registro] : footage_analysis.entradas()) {
            const Valor md = registro.obtener("metadata");
            const auto lado = [&](const char* clave) {
                const Valor x = md.obtener(clave);
                return x.es_numero() ? x.como_real() : 0.0;
            };
            // std::max keeps its first argument when the second is NaN, so mayor must come first
            // for a NaN area to be ignored.
            mayor = std::max(mayor, lado("width") * lado("height") / 1000000.0);
        }
    }
    // Infinity can still get this far; it and a zero area both fall back to 2.1.
    MP_PROYECTO = mayor > 0.0 && std::isfinite(mayor) ? mayor : 2.1;
}

// Memory estimate in GB: 2.1 megapixels give 0.678, and 8.2944 give about 1.79. Run
// fijar_resolucion first for it to reflect the project's footage.
double gb_por_ventana() { return 0.3 + 0.18 * MP_PROYECTO.load(); }

int trabajadores_video() { return trabajadores(gb_por_ventana()); }
int trabajadores_video(const Lecturas& lecturas) { return trabajadores(gb_por_ventana(), 1, lecturas); }

// Both paths answer "fw"; asking for mlx only adds the notice, printed at each call.
std::string whisper_motor() {
    if (entorno("VION_WHISPER") != "mlx") return "fw";
    std::cerr << "[config] VION_WHISPER=mlx pedido pero no es una Mac con Apple Silicon: sigo con faster-whisper"
              << std::endl;
    return "fw";
}

// The folder counts as a model when it directly holds a regular config.json and an entry whose
// name starts with "weights.". Subfolders are not searched.
std::optional<std::string> modelo_mlx() {
    const std::string_view carpeta = entorno("VION_WHISPER_MLX_MODELO");
    if (carpeta.empty()) return std::nullopt;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir(carpeta);
    if (!fs::is_regular_file(dir / "config.json", ec)) return std::nullopt;
    fs::directory_iterator it(dir, ec), fin;
    // The error code forms of the iterator don't throw on a file system error: an unreadable
    // folder ends the loop and gives no model.
    for (; !ec && it != fin; it.increment(ec))
        if (it->path().filename().string().starts_with("weights.")) return std::string(carpeta);
    return std::nullopt;
}

int procesos_whisper_mlx() {
    const std::string_view v = entorno("VION_WHISPER_MLX_PROCESOS");
    if (v.empty()) return 1;
    // Zero and negative counts become 1; text that is no integer throws.
    return std::max(1, entero_python(v));
}

}  // namespace vion::config
