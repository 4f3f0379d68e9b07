#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>

#include "review/hoja.h"

namespace vion::hoja {

namespace {
std::string dos_decimales(double x) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f", x);
    return b;
}
}  // namespace

std::string clave(const std::string& video_file, double start, double end) {
    const std::string texto = video_file + "|" + dos_decimales(start) + "|" + dos_decimales(end);
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(texto.data(), texto.size(), d, &n, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 no disponible");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < 8 && i < n; ++i) {
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
    }
    return out;
}

}  // namespace vion::hoja
