/*
 * Reads one JSON file, turning parser exceptions into a false flag, and separately decides which
 * results versions are accepted.
 */
#include <algorithm>
#include <system_error>

#include "speech/dicho.h"

namespace vion::dicho {

using herramientas::Valor;

bool leible(const Valor& version) {
    if (!version.es_entero()) return false;
    return std::find(LEIBLES.begin(), LEIBLES.end(), version.como_entero()) != LEIBLES.end();
}

std::pair<Valor, bool> _leer(const std::filesystem::path& p) {
    std::error_code ec;
    if (!std::filesystem::exists(p, ec) && !ec) return {Valor(), true};
    try {
        bool ilegible = false;
        auto v = herramientas::leer_json(p, &ilegible);
        if (v) return {*v, true};
        // Looks again because the file may vanish between the first check and the read; it then
        // counts as absent.
        return {Valor(), !ilegible && !std::filesystem::exists(p, ec)};
    } catch (const std::exception&) {
        return {Valor(), false};
    }
}

}  // namespace vion::dicho
