// The listener's per-run token: SipHash of the port and the process id under a fresh random key.
#include "app/shell.h"

#include <cstring>

#include "core/plataforma.h"

namespace corvelle::shell {

namespace {

// `b` must lie between 1 and 63: 0 or 64 would shift by the full width, which is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Reads low byte first whatever the machine's own order; needs 8 readable bytes.
inline std::uint64_t leer64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Leading zeros are kept, so the width is fixed at 16 digits and two hashes always fill 32.
void hex16(std::string& s, std::uint64_t v) {
    static const char* d = "0123456789abcdef";
    for (int i = 15; i >= 0; --i) s.push_back(d[(v >> (i * 4)) & 0xF]);
}

}  // namespace

// `c` rounds follow each 8-byte word and `d` rounds close the hash; the token uses 1 and 3.
std::uint64_t siphash(int c, int d, const std::uint8_t clave[16], std::string_view datos) {
    const std::uint64_t k0 = leer64(clave), k1 = leer64(clave + 8);
    std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0;
    std::uint64_t v1 = 0x646f72616e646f6dULL ^ k1;
    std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0;
    std::uint64_t v3 = 0x7465646279746573ULL ^ k1;
    auto ronda = [&] {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    };
    const auto* p = reinterpret_cast<const std::uint8_t*>(datos.data());
    const std::size_t n = datos.size();
    const std::size_t enteros = n / 8 * 8;
    for (std::size_t i = 0; i < enteros; i += 8) {
        std::uint64_t m = leer64(p + i);
        v3 ^= m;
        for (int r = 0; r < c; ++r) ronda();
        v0 ^= m;
    }
    // The last word holds the length's low 8 bits on top and up to 7 leftover bytes below. Port
    // 8080 arrives as bytes 90 1F, giving 0x0200000000001F90. It is mixed in even when no bytes
    // are left over.
    std::uint64_t b = static_cast<std::uint64_t>(n) << 56;
    for (std::size_t i = enteros; i < n; ++i) b |= static_cast<std::uint64_t>(p[i]) << (8 * (i - enteros));
    v3 ^= b;
    for (int r = 0; r < c; ++r) ronda();
    v0 ^= b;
    v2 ^= 0xff;
    for (int r = 0; r < d; ++r) ronda();
    return v0 ^ v1 ^ v2 ^ v3;
}

std::string hacer_token(std::uint16_t puerto, std::uint32_t pid, const std::uint8_t clave[16]) {
    const char bp[2] = {static_cast<char>(puerto & 0xFF), static_cast<char>(puerto >> 8)};
    char bq[4];
    for (int i = 0; i < 4; ++i) bq[i] = static_cast<char>((pid >> (8 * i)) & 0xFF);
    std::string t;
    t.reserve(32);
    hex16(t, siphash(1, 3, clave, std::string_view(bp, 2)));
    hex16(t, siphash(1, 3, clave, std::string_view(bq, 4)));
    return t;
}

// The key is new on each call, so the same port and pid give another token: keep the one made at
// the start.
std::string hacer_token(std::uint16_t puerto, std::uint32_t pid) {
    const std::string azar = vion::plataforma::bytes_aleatorios(16);
    std::uint8_t clave[16];
    std::memcpy(clave, azar.data(), 16);
    return hacer_token(puerto, pid, clave);
}

// Differing lengths answer at once; for equal ones the loop gathers every difference instead of
// stopping at the first, so the time does not tell how many leading characters matched.
bool iguales_en_tiempo_constante(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // volatile keeps the compiler from turning the loop into an early exit.
    volatile unsigned char dif = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        dif = dif | static_cast<unsigned char>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return dif == 0;
}

}  // namespace corvelle::shell
