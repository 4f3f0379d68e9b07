// The rule of damaged records: the project's JSON records read so that a damaged one is the record's answer (the
// catalogued error, or absent with a warning), never an internal fault.
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>
#include <system_error>

#include "core/plataforma.h"
#include "core/proyecto/interno.h"

namespace vion::proyecto {

namespace fs = std::filesystem;

namespace {

// The record's bytes; nullopt when absent or, with *danado set, when they cannot be read.
std::optional<std::string> bytes_del_registro(const fs::path& ruta, std::string* danado) {
    try {
        return plataforma::leer_bytes(ruta);
    } catch (const std::system_error& e) {
        // A parent that is not a folder counts as absent too, since the record cannot exist there.
        if (e.code() == std::errc::no_such_file_or_directory || e.code() == std::errc::not_a_directory)
            return std::nullopt;
        // Only the errors that plataforma::registro_danado recognises become damage of the record.
        // Any other goes on to the caller as the exception it was.
        if (!plataforma::registro_danado(e.code())) throw;
        *danado = e.what();
        return std::nullopt;
    }
}

// The record's value; nullopt when absent; *danado set when it exists but is damaged. With `de_cada`, of each
// top-level record only those members are built (the rest is still checked).
std::optional<Valor> leer_con_dano(const Ruta& dir, std::string_view nombre, Valor::Tipo tipo, std::string* danado,
                                   const std::vector<std::string_view>* de_cada = nullptr) {
    // `danado` must come in empty: it is written only on damage, and the callers tell an absent
    // record from a damaged one by whether it is still empty.
    const auto bytes = bytes_del_registro(fs::path(dir) / nombre, danado);
    if (!bytes) return std::nullopt;
    try {
        Valor v = de_cada ? herramientas::json_leer_de_cada(*bytes, *de_cada) : herramientas::json_leer(*bytes);
        // Valid JSON of another type is damage as well: a list where an object is expected gives
        // no value and a message.
        if (v.tipo() == tipo) return v;
        *danado = std::string(nombre) + ": no es un " + (tipo == Valor::Tipo::lista ? "arreglo" : "objeto") + " JSON";
    } catch (const herramientas::ErrorJson& e) {
        *danado = std::string(nombre) + ": " + e.what();
    }
    return std::nullopt;
}

// The warning of the tolerant readers, which go on as if the record were absent. The strict one,
// leer_registro, prints its own message and throws.
void avisar_ilegible(std::string_view nombre, const std::string& danado) {
    std::fprintf(stderr, "  [Registro] %s ilegible (%s): se ignora\n", std::string(nombre).c_str(), danado.c_str());
}

}  // namespace

// Builds the catalogued error without throwing it; that is left to the caller, as in
// leer_registro.
eventos::ErrorMotor registro_danado(std::string_view nombre) {
    return eventos::ErrorMotor("proyecto_danado", Valor::mapa({{"archivo", std::string(nombre)}}));
}

// The same error, naming also the key of the record where the damage is.
eventos::ErrorMotor registro_danado(std::string_view nombre, std::string_view clave) {
    return eventos::ErrorMotor("proyecto_danado",
                               Valor::mapa({{"archivo", std::string(nombre)}, {"clave", std::string(clave)}}));
}

// Looks for the first fault in the segments of a transcription and returns its description, or ""
// when there is none. `clave` receives the key at fault, and it means something only when the
// result is not empty.
std::string transcripcion_danada(const Valor& t, std::string& clave) {
    auto campo = [](const Valor& x, const char* nombre, bool numero) -> std::string {
        const Valor* v = x.buscar(nombre);
        // A missing field is accepted; only one that is present with the wrong type or value is a
        // fault.
        if (!v) return "";
        // Tested before the type, because a NaN or an infinity is a number by type and would pass
        // the next check.
        if (numero && v->es_numero() && !v->es_bool() && !std::isfinite(v->como_real()))
            return std::string(nombre) + " no es un número finito";
        // A boolean is accepted where a number is expected.
        const bool bien = numero ? (v->es_numero() || v->es_bool()) : v->es_texto();
        return bien ? "" : std::string(nombre) + " no es " + (numero ? "un número" : "un texto") + " sino " + v->nombre_tipo();
    };
    // The answer for faults of the list itself or of a segment that is not an object. A bad field
    // replaces it with its own name.
    clave = "segments";
    const Valor* segs = t.buscar("segments");
    if (!segs) return "";
    if (!segs->es_lista()) return std::string("segments no es una lista sino ") + segs->nombre_tipo();
    for (const Valor& s : segs->elementos()) {
        if (!s.es_mapa()) return std::string("un segmento no es un objeto sino ") + s.nombre_tipo();
        // Checked in this order, stopping at the first fault: a segment with a text in `start` and
        // a number in `text` is reported for `start` alone.
        for (const auto& [nombre, numero] :
             std::initializer_list<std::pair<const char*, bool>>{{"start", true}, {"end", true}, {"text", false}})
            if (std::string que = campo(s, nombre, numero); !que.empty()) {
                clave = nombre;
                return que;
            }
    }
    return "";
}

// The strict reader: an absent record gives nullopt, a damaged one throws. The detail goes to
// stderr, and the error carries only the record's name.
std::optional<Valor> leer_registro(const Ruta& dir, std::string_view nombre, Valor::Tipo tipo) {
    std::string danado;
    auto v = leer_con_dano(dir, nombre, tipo, &danado);
    if (!danado.empty()) {
        std::fprintf(stderr, "  [Registro] %s dañado: %s\n", std::string(nombre).c_str(), danado.c_str());
        throw registro_danado(nombre);
    }
    return v;
}

// The tolerant reader: absent and damaged both give nullopt, and only the damaged one leaves a
// warning. A caller that must tell them apart needs leer_registro.
std::optional<Valor> leer_registro_o(const Ruta& dir, std::string_view nombre, Valor::Tipo tipo) {
    std::string danado;
    auto v = leer_con_dano(dir, nombre, tipo, &danado);
    if (!danado.empty()) avisar_ilegible(nombre, danado);
    return v;
}

// Hands the records to `cada` one by one instead of returning them together. True means that the
// whole object was gone through; false means absent, without a warning, or damaged, with one.
bool recorrer_registro_o(const Ruta& dir, std::string_view nombre, const std::vector<std::string_view>& claves,
                         const std::function<void(std::string&& nombre, Valor&& registro)>& cada) {
    std::string danado;
    const auto bytes = bytes_del_registro(fs::path(dir) / nombre, &danado);
    // No bytes and no message: the record is absent, which deserves no warning. An unreadable one
    // has its message already and goes on to the warning below.
    if (!bytes && danado.empty()) return false;
    if (bytes) {
        try {
            if (herramientas::json_recorrer_de_cada(*bytes, claves, cada)) return true;
            danado = std::string(nombre) + ": no es un objeto JSON";
        } catch (const herramientas::ErrorJson& e) {
            // Only an ErrorJson becomes a warning here; other exceptions are not caught.
            danado = std::string(nombre) + ": " + e.what();
        }
    }
    avisar_ilegible(nombre, danado);
    return false;
}

std::optional<Valor> leer_registro_de_cada_o(const Ruta& dir, std::string_view nombre,
                                            const std::vector<std::string_view>& claves) {
    std::string danado;
    // Passing `claves`, even when it is empty, selects the partial reading, and the record must be
    // an object.
    auto v = leer_con_dano(dir, nombre, Valor::Tipo::mapa, &danado, &claves);
    if (!danado.empty()) avisar_ilegible(nombre, danado);
    return v;
}

}  // namespace vion::proyecto
