// The application's orders on standard input, the bytes waiting in a pipe, and UTF-8 repair.
#include "core/plataforma.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <system_error>
#include <unistd.h>

namespace vion::plataforma {

std::string utf8_con_reemplazo(std::string_view b) {
    static constexpr char REEMPLAZO[] = "\xEF\xBF\xBD";
    std::string res;
    res.reserve(b.size());
    std::size_t i = 0;
    const std::size_t n = b.size();
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(b[k]); };
    while (i < n) {
        unsigned char c = byte(i);
        if (c < 0x80) {
            res.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // Length and the allowed range of the second byte (excludes overlong forms, surrogates, > U+10FFFF).
        std::size_t largo = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            largo = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            largo = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            largo = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        if (largo == 0) {
            res += REEMPLAZO;
            ++i;
            continue;
        }
        // The maximal valid prefix becomes one replacement; a complete sequence is copied.
        std::size_t k = 1;
        while (k < largo && i + k < n) {
            unsigned char d = byte(i + k);
            unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (d < l || d > h) break;
            ++k;
        }
        if (k == largo) {
            res.append(b.substr(i, largo));
        } else {
            res += REEMPLAZO;
        }
        i += k;
    }
    return res;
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
