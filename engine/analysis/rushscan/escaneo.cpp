// The analyzer's locked print.
#include <cstdio>
#include <string>

#include "analysis/rushscan/interno.h"

namespace vion::rushscan {

std::mutex& _print_lock() {
    static std::mutex m;
    return m;
}

void tprint(std::initializer_list<std::string_view> valores, const Impresion& como) {
    std::string texto;
    bool primero = true;
    for (auto v : valores) {
        if (!primero) texto += como.sep;
        texto += v;
        primero = false;
    }
    // One line per call whatever the values hold (a file name may hold a line feed).
    texto = herramientas::para_registro(texto) + como.end;
    std::FILE* f = como.file ? como.file : stdout;
    std::lock_guard<std::mutex> l(_print_lock());
    std::fwrite(texto.data(), 1, texto.size(), f);
    if (como.flush) std::fflush(f);
}

void tprint(std::string_view linea, const Impresion& como) { tprint({linea}, como); }

}  // namespace vion::rushscan
