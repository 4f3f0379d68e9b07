// Pieces of the analysis command that its checks call.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "audio/soundbench.h"
#include "core/herramientas.h"

namespace vion::mando {

// The project's skipped stages: "transcripcion" and "discursos" without transcription, else "discursos" without
// the speech search; then "microfonos" without a microphone folder.
std::vector<std::string> _etapas_salteadas(const herramientas::Valor& p);
// Every stage the run leaves out: the project's, then "personas" when people are not measured in the analysis
// (VION_PERSONAS_ANALISIS), then "foco" unless the project asks for focus on people.
std::vector<std::string> _sin_analizar(const herramientas::Valor& p);
// The stages a run with `sin` left out goes through, in order: the analysis' stages, the clocks after "calidad".
std::vector<std::string> _etapas_de_la_corrida(const std::vector<std::string>& sin);
// The analyzer's command line for the project.
std::vector<std::string> _argv_analizar(const std::string& d, const herramientas::Valor& p);
// The early review table with the queued videos; never fails.
void _cola_temprana(const std::string& d, const herramientas::Valor& p);

// The longest `detalle` of a "microfonos_fallo" notice, in code points.
inline constexpr std::size_t DETALLE_MICROFONOS = 300;
// The failure's short type name, ": " and its message, cut to its first DETALLE_MICROFONOS code points.
std::string _detalle_microfonos(const std::string& tipo, const std::string& mensaje);
// Starts stage "microfonos" of `comando` and runs the pro-audio stage over the project's microphone folder (the
// record's `audio`), in one pass or (`diferir`) its first phase. Never raises for a failure of the stage: it becomes
// the notice "microfonos_fallo". Returns the closing phase when the first phase of a deferred run succeeded, else a
// closing that does nothing; the closing phase turns its own failure into the same notice and announces
// "microfonos_listos" after a success.
soundbench::Cierre _medir_microfonos(const std::string& d, const herramientas::Valor& p,
                                     const std::string& comando = "analizar", bool diferir = false);

}  // namespace vion::mando
