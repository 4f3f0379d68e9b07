// Pieces of the analysis command that its checks call.
#pragma once
#include <string>
#include <vector>

#include "core/herramientas.h"

namespace vion::mando {

// The project's skipped stages: "transcripcion" and "discursos" without transcription, else "discursos" without
// the speech search; then "microfonos" without a microphone folder.
std::vector<std::string> _etapas_salteadas(const herramientas::Valor& p);
// The analyzer's command line for the project.
std::vector<std::string> _argv_analizar(const std::string& d, const herramientas::Valor& p);
// The early review table with the queued videos; never fails.
void _cola_temprana(const std::string& d, const herramientas::Valor& p);

}  // namespace vion::mando
