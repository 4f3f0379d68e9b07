// The ISO 8601 reader and wall-clock readings in named zones (the system zoneinfo through date-tz).
#include <date/tz.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "analysis/rushscan/interno.h"

namespace vion::rushscan {
namespace {

bool cifras(std::string_view s, size_t desde, size_t n, int& out) {
    if (desde + n > s.size()) return false;
    int v = 0;
    for (size_t i = desde; i < desde + n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t dias_desde_1970(int y, unsigned m, unsigned d) {
    return date::sys_days(date::year(y) / date::month(m) / date::day(d)).time_since_epoch().count();
}

bool fecha_valida(int y, int m, int d) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    return date::year_month_day(date::year(y), date::month(static_cast<unsigned>(m)),
                                date::day(static_cast<unsigned>(d)))
        .ok();
}

// "HH[:MM[:SS[.f]]]" or "HHMM[SS[.f]]" starting at `i`, up to `fin`; seconds of the day and microseconds.
bool leer_hora(std::string_view s, size_t i, size_t fin, std::int64_t& seg, std::int64_t& us) {
    int h = 0, mi = 0, se = 0;
    us = 0;
    if (!cifras(s, i, 2, h) || i + 2 > fin) return false;
    i += 2;
    const bool extendida = i < fin && s[i] == ':';
    auto siguiente = [&](int& campo) {
        if (i >= fin) return true;
        if (extendida) {
            if (s[i] != ':') return false;
            ++i;
        }
        if (i + 2 > fin || !cifras(s, i, 2, campo)) return false;
        i += 2;
        return true;
    };
    if (!siguiente(mi)) return false;
    if (!siguiente(se)) return false;
    if (i < fin) {
        if ((s[i] != '.' && s[i] != ',') || i + 1 >= fin) return false;
        ++i;
        std::int64_t f = 0;
        int n = 0;
        for (; i < fin; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
            if (n < 6) {
                f = f * 10 + (s[i] - '0');
                ++n;
            }
        }
        while (n < 6) {
            f *= 10;
            ++n;
        }
        us = f;
    }
    if (h > 23 || mi > 59 || se > 59) return false;
    seg = h * 3600 + mi * 60 + se;
    return true;
}

// Length in bytes of the UTF-8 character that starts at `i`.
size_t largo_utf8(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    return i + n <= s.size() ? n : 1;
}

const date::time_zone* zona_de(std::string_view nombre) {
    try {
        return date::locate_zone(nombre);
    } catch (const std::exception&) {
        return nullptr;
    }
}

double en_zona(std::int64_t local_us, const date::time_zone* z) {
    // Seconds floor-divided so that a fraction before 1970 stays with its own second.
    std::int64_t seg = local_us / 1000000, resto = local_us % 1000000;
    if (resto < 0) {
        seg -= 1;
        resto += 1000000;
    }
    const date::local_seconds ls{std::chrono::seconds(seg)};
    // The first offset of the reading: the only one, the earlier of two, or the one in force before a gap.
    const auto info = z->get_info(ls);
    const std::int64_t desfase = info.first.offset.count();
    return static_cast<double>(local_us - desfase * 1000000) / 1e6;
}

// The C library's reading of a wall-clock time in the machine's zone.
double por_la_biblioteca_c(std::int64_t local_us) {
    std::int64_t seg = local_us / 1000000, resto = local_us % 1000000;
    if (resto < 0) {
        seg -= 1;
        resto += 1000000;
    }
    std::time_t t = static_cast<std::time_t>(seg);
    std::tm partes{};
    gmtime_r(&t, &partes);
    partes.tm_isdst = -1;
    const std::time_t r = std::mktime(&partes);
    return static_cast<double>(static_cast<std::int64_t>(r) * 1000000 + resto) / 1e6;
}

}  // namespace

std::optional<FechaIso> leer_iso8601(std::string_view s) {
    int y = 0, m = 0, d = 0;
    size_t i = 0;
    if (s.size() >= 10 && s.size() > 4 && s[4] == '-') {
        if (!cifras(s, 0, 4, y) || s[7] != '-' || !cifras(s, 5, 2, m) || !cifras(s, 8, 2, d)) return std::nullopt;
        i = 10;
    } else {
        if (!cifras(s, 0, 4, y) || !cifras(s, 4, 2, m) || !cifras(s, 6, 2, d)) return std::nullopt;
        i = 8;
    }
    if (!fecha_valida(y, m, d)) return std::nullopt;
    FechaIso f;
    std::int64_t local_us = dias_desde_1970(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) * 86400000000LL;
    if (i < s.size()) {
        i += largo_utf8(s, i);  // one separator character of any kind
        size_t fin = s.find_first_of("+-Z", i);
        if (fin == std::string_view::npos) fin = s.size();
        std::int64_t seg = 0, us = 0;
        if (!leer_hora(s, i, fin, seg, us)) return std::nullopt;
        local_us += seg * 1000000 + us;
        if (fin < s.size()) {
            if (s[fin] == 'Z') {
                if (fin + 1 != s.size()) return std::nullopt;
                f.offset_s = 0;
            } else {
                const int signo = s[fin] == '-' ? -1 : 1;
                std::int64_t oseg = 0, ous = 0;
                if (!leer_hora(s, fin + 1, s.size(), oseg, ous) || ous != 0) return std::nullopt;
                f.offset_s = signo * oseg;
            }
        }
    }
    f.local_us = local_us;
    return f;
}

double instante(const FechaIso& f) {
    return static_cast<double>(f.local_us - f.offset_s.value_or(0) * 1000000) / 1e6;
}

std::optional<double> instante_en_zona(std::int64_t local_us, std::string_view zona) {
    std::string alta(zona);
    for (char& c : alta) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (alta == "UTC") return static_cast<double>(local_us) / 1e6;
    const date::time_zone* z = zona_de(zona);
    if (!z) return std::nullopt;
    return en_zona(local_us, z);
}

double instante_local(std::int64_t local_us) {
    // The C library's rule: TZ when set (empty means UTC), else the system's /etc/localtime.
    if (const char* tz = std::getenv("TZ")) {
        std::string_view nombre(tz);
        if (nombre.starts_with(':')) nombre.remove_prefix(1);
        if (nombre.empty()) return static_cast<double>(local_us) / 1e6;
        if (auto r = instante_en_zona(local_us, nombre)) return *r;
        return por_la_biblioteca_c(local_us);  // a POSIX rule text rather than a zone name
    }
    try {
        return en_zona(local_us, date::current_zone());
    } catch (const std::exception&) {
        return por_la_biblioteca_c(local_us);  // /etc/localtime that names no zone (a copied file)
    }
}

}  // namespace vion::rushscan
