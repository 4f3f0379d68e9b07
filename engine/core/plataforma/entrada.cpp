// The application's orders on standard input, the bytes waiting in a pipe, and UTF-8 repair.
#include "core/plataforma.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/ioctl.h>
#include <system_error>
#include <unistd.h>

namespace vion::plataforma {

namespace {

// A lead byte's sequence length (0: not a lead byte) and the allowed range of the second byte, which excludes
// overlong forms, surrogates and code points past U+10FFFF.
struct Secuencia {
    std::size_t largo = 0;
    unsigned char lo = 0x80, hi = 0xBF;
};

Secuencia secuencia(unsigned char c) {
    Secuencia s;
    if (c >= 0xC2 && c <= 0xDF) {
        s.largo = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        s.largo = 3;
        if (c == 0xE0) s.lo = 0xA0;
        if (c == 0xED) s.hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        s.largo = 4;
        if (c == 0xF0) s.lo = 0x90;
        if (c == 0xF4) s.hi = 0x8F;
    }
    return s;
}

// How many bytes from `i` form the longest valid prefix of the sequence `s` starts (at least 1).
std::size_t prefijo_valido(std::string_view b, std::size_t i, const Secuencia& s) {
    std::size_t k = 1;
    while (k < s.largo && i + k < b.size()) {
        const auto d = static_cast<unsigned char>(b[i + k]);
        const unsigned char l = k == 1 ? s.lo : 0x80, h = k == 1 ? s.hi : 0xBF;
        if (d < l || d > h) break;
        ++k;
    }
    return k;
}

}  // namespace

std::string utf8_con_reemplazo(std::string_view b) {
    static constexpr char REEMPLAZO[] = "\xEF\xBF\xBD";
    std::string res;
    res.reserve(b.size());
    std::size_t i = 0;
    const std::size_t n = b.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(b[i]);
        if (c < 0x80) {
            res.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        const Secuencia s = secuencia(c);
        if (s.largo == 0) {
            res += REEMPLAZO;
            ++i;
            continue;
        }
        // The maximal valid prefix becomes one replacement; a complete sequence is copied.
        const std::size_t k = prefijo_valido(b, i, s);
        if (k == s.largo) {
            res.append(b.substr(i, s.largo));
        } else {
            res += REEMPLAZO;
        }
        i += k;
    }
    return res;
}

bool es_utf8(std::string_view b) {
    const std::size_t n = b.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: project texts are almost all ASCII.
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, b.data() + i, 8);
            if ((w & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(b[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        const Secuencia s = secuencia(c);
        if (s.largo == 0 || prefijo_valido(b, i, s) != s.largo) return false;
        i += s.largo;
    }
    return true;
}

std::optional<std::string> LectorLineas::siguiente() {
    for (;;) {
        if (auto nl = resto_.find('\n'); nl != std::string::npos) {
            std::string linea = utf8_con_reemplazo(std::string_view(resto_).substr(0, nl + 1));
            resto_.erase(0, nl + 1);
            return linea;
        }
        if (fin_) {
            if (resto_.empty()) return std::nullopt;
            std::string linea = utf8_con_reemplazo(resto_);
            resto_.clear();
            return linea;
        }
        char buf[4096];
        ssize_t k = ::read(fd_, buf, sizeof buf);
        if (k < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "lectura de la entrada estándar");
        }
        if (k == 0) {
            fin_ = true;
        } else {
            resto_.append(buf, static_cast<std::size_t>(k));
        }
    }
}

void LectorLineas::iterator::avanzar() {
    actual_ = lector_->siguiente();
    if (!actual_) lector_ = nullptr;
}

LectorLineas lineas_stdin() { return LectorLineas(STDIN_FILENO); }

int bytes_pendientes(int fd) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) throw std::system_error(errno, std::generic_category(), "FIONREAD");
    return n;
}

}  // namespace vion::plataforma
