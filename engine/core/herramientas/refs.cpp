// Media slice references "path#offset-length" into pack files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <system_error>

#include "core/herramientas.h"
#include "core/plataforma.h"

namespace vion::herramientas {

namespace {

// Decimal digits (ASCII only) to a number, saturating at UINT64_MAX.
std::uint64_t numero_saturado(std::string_view d) {
    std::uint64_t n = 0;
    for (char c : d) {
        auto x = static_cast<std::uint64_t>(c - '0');
        // The test is n * 10 + x > UINT64_MAX rearranged so that nothing wraps:
        // 18446744073709551615 comes out exactly, while the same text ending in 6 saturates to
        // that maximum. It relies on digitos having checked the text first.
        if (n > (std::numeric_limits<std::uint64_t>::max() - x) / 10) return std::numeric_limits<std::uint64_t>::max();
        n = n * 10 + x;
    }
    return n;
}

// Empty text is refused, so "pack#-5" and "pack#5-" count as plain paths instead of slices with a
// zero in them.
bool digitos(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

[[noreturn]] void fallo(int e, const std::string& que) { throw std::system_error(e, std::generic_category(), que); }

}  // namespace

RefPartida partir_ref(std::string_view ref) {
    // As the pattern's "$", one final line feed may follow the length.
    std::string_view s = ref;
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    // The last '#' splits, so the path may hold others: "a#b#10-20" gives "a#b", 10 and 20. A tail
    // such as "1-2-3" fails the digit test, and the whole text is then the path.
    std::size_t almohadilla = s.rfind('#');
    if (almohadilla != std::string_view::npos) {
        std::string_view cola = s.substr(almohadilla + 1);
        std::size_t guion = cola.find('-');
        if (guion != std::string_view::npos && digitos(cola.substr(0, guion)) && digitos(cola.substr(guion + 1)))
            return {std::string(s.substr(0, almohadilla)), numero_saturado(cola.substr(0, guion)),
                    numero_saturado(cola.substr(guion + 1))};
    }
    // Without a match the path is the untouched input, a final line feed included.
    return {std::string(ref), std::nullopt, std::nullopt};
}

std::string leer_ref(std::string_view ref) {
    RefPartida r = partir_ref(ref);
    // Only a regular file, never waited on: a FIFO put where a pack belongs would hold the open.
    int fd = -1;
    try {
        fd = plataforma::abrir_lectura(r.ruta);
    } catch (const std::system_error& e) {
        fallo(e.code().value(), "no se pudo abrir " + r.ruta);
    }
    std::string out;
    try {
        std::uint64_t desde = r.desde.value_or(0);
        std::uint64_t queda = r.desde ? *r.largo : std::numeric_limits<std::uint64_t>::max();
        // off_t is signed, so an offset above its maximum is refused before the cast could change
        // its value.
        if (desde > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            fallo(EOVERFLOW, "desplazamiento demasiado grande en " + std::string(ref));
        auto pos = static_cast<off_t>(desde);
        char buf[1 << 16];
        while (queda > 0) {
            std::size_t pedir = queda < sizeof buf ? static_cast<std::size_t>(queda) : sizeof buf;
            ssize_t n = ::pread(fd, buf, pedir, pos);
            if (n < 0) {
                if (errno == EINTR) continue;
                fallo(errno, "no se pudo leer " + r.ruta);
            }
            // End of file stops the loop without an error, so a slice that reaches past it comes
            // back short, or empty if it starts there.
            if (n == 0) break;
            out.append(buf, static_cast<std::size_t>(n));
            pos += n;
            queda -= static_cast<std::uint64_t>(n);
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return out;
}

}  // namespace vion::herramientas
