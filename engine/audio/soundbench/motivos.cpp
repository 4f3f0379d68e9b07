// Why a clip measured one by one was not placed: the reasons its record writes (in Spanish, the run log's language),
// made in one place, and read back as codes with their figures for a page in any language.
#include <charconv>
#include <string>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "audio/soundbench/numeros.h"

namespace vion::soundbench {

using herramientas::Valor;

namespace motivos_clip {

namespace {

constexpr std::string_view SOLO = "sólo ";
constexpr std::string_view PICO = " ventanas con pico claro, hacen falta ";
constexpr std::string_view DE = " de ";
constexpr std::string_view CUADRO = " ventanas caen a menos de medio cuadro";
constexpr std::string_view ENVOLVENTE = "la envolvente de la voz no confirma la posición";
constexpr std::string_view TRAMO = "tramo ";
constexpr std::string_view INCIERTA = "las ventanas se dispersan: la posición queda incierta en ±";

}  // namespace

std::string pocas_ventanas(std::size_t n, int minimo) {
    return std::string(SOLO) + std::to_string(n) + std::string(PICO) + std::to_string(minimo);
}

std::string ventanas_sueltas(std::size_t juntas, std::size_t total) {
    return std::string(SOLO) + std::to_string(juntas) + std::string(DE) + std::to_string(total) + std::string(CUADRO);
}

std::string incierta(double error_s) {
    return std::string(INCIERTA) + numeros::fijo(error_s * 1000.0, 1) + " ms";
}

std::string envolvente(std::optional<double> residuo_s) {
    return std::string(ENVOLVENTE) +
           (residuo_s ? " (" + numeros::fijo(*residuo_s * 1000.0, 0, true) + " ms)" : std::string());
}

std::string tramo(std::size_t k, const std::string& fallas) {
    return std::string(TRAMO) + std::to_string(k) + ": " + fallas;
}

namespace {

// A whole decimal integer (with an optional sign) at the start of `s`, which it consumes.
std::optional<std::int64_t> entero(std::string_view& s) {
    std::int64_t v = 0;
    const char* ini = s.data() + (!s.empty() && s.front() == '+' ? 1 : 0);
    const auto [fin, ec] = std::from_chars(ini, s.data() + s.size(), v);
    if (ec != std::errc() || fin == ini) return std::nullopt;
    s.remove_prefix(static_cast<std::size_t>(fin - s.data()));
    return v;
}

bool quitar(std::string_view& s, std::string_view prefijo) {
    if (!s.starts_with(prefijo)) return false;
    s.remove_prefix(prefijo.size());
    return true;
}

// One reason, without its stretch: its code and figures, or "otro".
Valor leer_una(std::string_view s) {
    for (const auto& [texto, codigo] : {std::pair{AUDIO_ILEGIBLE, "audio_ilegible"}, std::pair{NINGUN_TRAMO, "ningun_tramo"},
                                        std::pair{VOZ_DISPERSA, "voz_dispersa"}, std::pair{PERDIO_AUDIO, "perdio_audio"},
                                        std::pair{PARTE_CORRIDA, "parte_corrida"}, std::pair{SIN_MEDIR, "sin_medir"}})
        if (s == texto) return Valor::mapa({{"c", codigo}});
    if (std::string_view r = s; quitar(r, ENVOLVENTE)) {
        if (r.empty()) return Valor::mapa({{"c", "envolvente"}});
        if (quitar(r, " (")) {
            const auto ms = entero(r);
            if (ms && r == " ms)") return Valor::mapa({{"c", "envolvente"}, {"ms", *ms}});
        }
    }
    // A position known only to more than a millisecond: the page words it as a clip not confirmed to the frame.
    if (std::string_view r = s; quitar(r, INCIERTA)) return Valor::mapa({{"c", "posicion_incierta"}});
    if (std::string_view r = s; quitar(r, SOLO)) {
        if (const auto n = entero(r)) {
            if (std::string_view p = r; quitar(p, PICO))
                if (const auto min = entero(p); min && p.empty())
                    return Valor::mapa({{"c", "pocas_ventanas"}, {"n", *n}, {"min", *min}});
            if (std::string_view p = r; quitar(p, DE))
                if (const auto de = entero(p); de && p == CUADRO)
                    return Valor::mapa({{"c", "ventanas_sueltas"}, {"n", *n}, {"de", *de}});
        }
    }
    return Valor::mapa({{"c", "otro"}});
}

}  // namespace

}  // namespace motivos_clip

std::string motivo_reloj_desviado(double ppm) {
    return "el reloj del aparato corre " + numeros::fijo(ppm, 0, true) + " ppm, más de " +
           numeros::fijo(MAX_DERIVA_SONIDO_PPM, 0) +
           ": su reloj o su frecuencia de muestreo está mal; se coloca a mano con enlazar-audio";
}

Valor fallas_de_clip(std::string_view motivo) {
    Valor out = Valor::lista();
    if (motivo.empty()) {
        out.agregar(Valor::mapa({{"c", "sin_medir"}}));
        return out;
    }
    // The failures are joined by "; "; a stretch's ("tramo k: ...") go on until the next stretch names itself.
    std::optional<std::int64_t> tramo;
    while (!motivo.empty()) {
        const auto corte = motivo.find("; ");
        std::string_view pieza = motivo.substr(0, corte);
        motivo = corte == std::string_view::npos ? std::string_view() : motivo.substr(corte + 2);
        if (std::string_view r = pieza; motivos_clip::quitar(r, motivos_clip::TRAMO))
            if (const auto k = motivos_clip::entero(r); k && motivos_clip::quitar(r, ": ")) {
                tramo = *k;
                pieza = r;
            }
        Valor f = motivos_clip::leer_una(pieza);
        if (tramo) f.poner("tramo", *tramo);
        out.agregar(f);
    }
    return out;
}

}  // namespace vion::soundbench
