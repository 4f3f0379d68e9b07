// What only the pro-audio stage's own files and its tests use.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <unicode/regex.h>

#include "audio/soundbench.h"

namespace vion::soundbench {

// Stand-ins for the stage's work (tests). An empty slot runs the module's own: `procesar` (given the microphone
// folder, the project folder and `diferir`) and `clips_de_voz`.
struct Fases {
    std::function<std::pair<herramientas::Valor, Cierre>(const std::filesystem::path& carpeta,
                                                         const std::filesystem::path& d, bool diferir)>
        procesar;
    std::function<ClipsDeVoz(const std::filesystem::path& d)> clips_de_voz;
};
Fases& fases();

// A warning of the module's logger ("WARNING soundbench: ..." in the engine log).
void _log_aviso(const std::string& texto);

// ---------------------------------------------------------------------------------------------------------------
// How the stage talks to the outside while it works; none of these lets a failure of the event channel through.
// ---------------------------------------------------------------------------------------------------------------

// "[audio] " + `txt` on standard output, flushed at once (the run log under `vion`).
void _aviso(std::string_view txt);

// Times one part of the stage into the run's `microfonos_partes`. Scoped: the time is reported when the scope
// ends, also when an exception leaves it (the exception goes on). With `al_salir` false it reports only through
// `detener()`, so work that fails is not counted (the day placement).
class Cronometro {
public:
    explicit Cronometro(std::string nombre, bool al_salir = true);
    ~Cronometro();
    Cronometro(const Cronometro&) = delete;
    Cronometro& operator=(const Cronometro&) = delete;
    // Reports the time now; later calls and the end of the scope report nothing more.
    void detener();

private:
    std::string nombre_;
    std::chrono::steady_clock::time_point t_;
    bool pendiente_;
};

// The stage's bar: the detail text when `texto` is not empty, then progress n of 1000 "pasos", n = `fraccion`
// capped at 1.0, times 1000, to the nearest integer with ties to even.
void _avance(double fraccion, std::string_view texto = "");

// ---------------------------------------------------------------------------------------------------------------
// Readers of the results.
// ---------------------------------------------------------------------------------------------------------------

// The `claridad` list of a whole-recording transcription (null: none): each [start, end, mean log-probability]
// converted to numbers (a text is parsed; std::invalid_argument when it is no number) and rounded to 3 decimals.
herramientas::Valor _claridad(const herramientas::Valor& t);

// The text of the `estado` of a record's `sincronia`; "-" when there is none.
std::string _estado_sincronia(const herramientas::Valor& ficha);

// The word pattern of the phrase matching: runs of letters, digits and underscore of any script, compiled on first
// use. ICU's own \w also takes combining marks and connector punctuation, which the word splitting must not.
class PatronPalabra {
public:
    const icu::RegexPattern& operator*() const;

private:
    mutable std::once_flag una_;
    mutable std::unique_ptr<icu::RegexPattern> patron_;
};
extern const PatronPalabra PALABRA;

}  // namespace vion::soundbench
