// A stand-in engine for the application's tests, placed as bin/vion of a temporary base. The first argument
// says what it does:
//   bytes FILE          copies FILE to standard output and ends
//   entorno             one line: {"tipo": "resultado", "args": [...], "entorno": {the variables the shell sets}}
//   entrada             one line telling whether standard input was at its end at once
//   pausable MS         "inicio", then on a "pausar" line waits MS ms and ends with "fin" "pausado"
//   terco FILE          ignores every order; when its input closes, writes its pid to FILE and lives 30 s more
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string json_texto(const std::string& s) {
    std::string r = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') r += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            r += b;
            continue;
        }
        r += c;
    }
    return r + "\"";
}

void linea(const std::string& s) {
    std::cout << s << "\n" << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
    std::string modo = argc > 1 ? argv[1] : "";
    if (modo == "bytes" && argc > 2) {
        std::ifstream f(argv[2], std::ios::binary);
        std::cout << f.rdbuf() << std::flush;
        return 0;
    }
    if (modo == "entorno") {
        std::string args = "[";
        for (int i = 1; i < argc; ++i) args += (i > 1 ? ", " : "") + json_texto(argv[i]);
        args += "]";
        std::string env = "{";
        bool primero = true;
        for (const char* k : {"VION_RFDETR", "HF_HOME", "HF_HUB_OFFLINE", "VION_FFMPEG_DIR", "CORVELLE_BASE",
                              "CORVELLE_POTENCIA", "CORVELLE_PRUEBA"}) {
            const char* v = std::getenv(k);
            if (v == nullptr) continue;
            env += (primero ? "" : ", ") + json_texto(k) + ": " + json_texto(v);
            primero = false;
        }
        env += "}";
        linea("{\"v\": 1, \"tipo\": \"resultado\", \"args\": " + args + ", \"entorno\": " + env + "}");
        return 0;
    }
    if (modo == "entrada") {
        char c;
        ssize_t n = ::read(0, &c, 1);
        linea(std::string("{\"tipo\": \"resultado\", \"fin_de_entrada\": ") + (n == 0 ? "true" : "false") + "}");
        return 0;
    }
    if (modo == "pausable" && argc > 2) {
        linea("{\"v\": 1, \"tipo\": \"inicio\"}");
        std::string l;
        while (std::getline(std::cin, l)) {
            if (l == "pausar") {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
                linea("{\"v\": 1, \"tipo\": \"fin\", \"estado\": \"pausado\"}");
                return 0;
            }
        }
        return 0;
    }
    if (modo == "terco" && argc > 2) {
        linea("{\"v\": 1, \"tipo\": \"inicio\"}");
        std::string l;
        while (std::getline(std::cin, l)) {
        }
        {
            // Written whole under another name first, so that a reader never takes a part of it.
            std::ofstream(std::string(argv[2]) + ".tmp") << ::getpid() << "\n";
        }
        std::rename((std::string(argv[2]) + ".tmp").c_str(), argv[2]);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return 0;
    }
    return 3;
}
