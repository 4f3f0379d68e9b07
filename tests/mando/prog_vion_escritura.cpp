// The engine whose writes of one named file fail as a faulty disk would fail them: VION_FALLAR_ESCRITURA is
// "NAME:ERRNO" (ERRNO one of EIO, EDQUOT, EFBIG, ENOSPC), and every write into a writer's temporary of NAME
// (NAME.<pid>-<n>.tmp, or hidden) fails with that error. The program defines write(2) itself, which the engine's calls
// bind to (every other write goes to the system as it is), so the engine itself holds no hook.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mando/mando.h"

namespace {

int numero(const std::string& nombre) {
    if (nombre == "EIO") return EIO;
    if (nombre == "EDQUOT") return EDQUOT;
    if (nombre == "EFBIG") return EFBIG;
    if (nombre == "ENOSPC") return ENOSPC;
    return 0;
}

// Whether `fd` is a temporary of `destino`, by the name the system gives the open file.
bool es_temporal_de(int fd, const std::string& destino) {
    char enlace[64], ruta[4096];
    std::snprintf(enlace, sizeof enlace, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(enlace, ruta, sizeof ruta - 1);
    if (n <= 0) return false;
    ruta[n] = '\0';
    const char* barra = std::strrchr(ruta, '/');
    std::string nombre = barra ? barra + 1 : ruta;
    if (!nombre.empty() && nombre[0] == '.') nombre.erase(0, 1);
    return nombre.size() > destino.size() + 5 && nombre.compare(0, destino.size() + 1, destino + ".") == 0 &&
           nombre.compare(nombre.size() - 4, 4, ".tmp") == 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* datos, size_t n) {
    if (const char* f = std::getenv("VION_FALLAR_ESCRITURA"); f != nullptr && fd > 2) {
        const std::string orden = f;
        const auto dos = orden.rfind(':');
        if (dos != std::string::npos && es_temporal_de(fd, orden.substr(0, dos))) {
            errno = numero(orden.substr(dos + 1));
            if (errno != 0) return -1;
        }
    }
    return ::syscall(SYS_write, fd, datos, n);
}

int main(int argc, char** argv) { vion::mando::main(argc, argv); }
