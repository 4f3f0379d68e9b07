/*
 * Hashes a byte view with OpenSSL's one-shot digest call and returns the SHA-1 as lowercase hex,
 * 40 characters for 20 bytes; a failed call throws.
 */
#include "core/sha1.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vion::herramientas {

std::string sha1_hex(std::string_view bytes) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 no disponible");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
    }
    return out;
}

}  // namespace vion::herramientas
