// build/tests/servidor_base: a test base served on 127.0.0.1 as the maker's server serves one (signed manifest,
// three parts). Prints one JSON line {"url", "clave", "digesto"}, then serves until it is killed.
//   --carpeta DIR    where the test base is made (default: a fresh temporary folder)
//   --cortar NOMBRE  the first request of that part drops its connection half way
//   --registro FILE  appends every request's path, one write per line
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "prueba_base.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    namespace hm = vion::herramientas;
    fs::path carpeta = fs::temp_directory_path() / ("corvelle-servidor-base-" + std::to_string(::getpid()));
    std::string cortar, registro;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--carpeta") carpeta = argv[i + 1];
        else if (a == "--cortar") cortar = argv[i + 1];
        else if (a == "--registro") registro = argv[i + 1];
        else {
            std::cerr << "servidor_base: argumento desconocido: " << a << "\n";
            return 2;
        }
    }
    corvelle::prueba::ServidorBase s(carpeta);
    if (!cortar.empty()) s.cortar_una_vez(cortar);
    if (!registro.empty()) {
        s.al_pedir = [registro](const std::string& ruta) {
            const int fd = ::open(registro.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd < 0) return;
            const std::string linea = ruta + "\n";
            (void)!::write(fd, linea.data(), linea.size());
            ::close(fd);
        };
    }
    const auto a = s.ajustes();
    std::cout << hm::json_texto(hm::Valor::mapa(
                     {{"url", hm::Valor(a.url)}, {"clave", hm::Valor(a.clave)}, {"digesto", hm::Valor(a.digesto)}}))
              << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
