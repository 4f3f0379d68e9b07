// What the base's own files share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>

#include "core/herramientas.h"

namespace corvelle::base {

// The system's text of an error code: its message, " (os error ", the code and ")".
std::string texto_error(int codigo);

// Strict JSON (no NaN or infinities) in which no object gives a key twice: the seal's records and the manifest
// must not let a later member win. Throws the reader's std::invalid_argument (its text is the description).
vion::herramientas::Valor json_sin_repetidas(std::string_view texto);

// Members of a manifest's object: FalloBase "JSON no válido: …" when missing or of another kind.
const vion::herramientas::Valor& miembro(const vion::herramientas::Valor& objeto, const char* clave);
std::string texto_de(const vion::herramientas::Valor& objeto, const char* clave);
std::uint64_t bytes_de(const vion::herramientas::Valor& objeto, const char* clave);

// A descriptor closed when it goes.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace corvelle::base
