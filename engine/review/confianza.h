// confianza: the trust report of a project (what was measured, with what margin, and what deserves a look), and
// its HTML page `informe-confianza.html`.
//
// Least form: only a project without a valid edit plan has a report (`version` 1, `sin_corte` true); any other
// fails with "no construido todavía" until the report itself lands.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/herramientas.h"

namespace vion::confianza {

inline constexpr std::string_view ARCHIVO = "informe-confianza.html";

// The report of the project folder `d`; read-only.
herramientas::Valor generar(const std::filesystem::path& d);

// Writes the report's page in `idioma` ("es" or "en") into `d` atomically, as ASCII text; the path written.
std::filesystem::path guardar(const std::filesystem::path& d, const herramientas::Valor& informe,
                              const std::string& idioma);

}  // namespace vion::confianza
