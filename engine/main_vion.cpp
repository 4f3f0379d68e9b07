// Entry point of the engine. The command table lives in the command-line module; until it lands the
// engine answers only `version`.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "version") == 0) {
        std::puts("{\"v\": 1, \"tipo\": \"resultado\", \"contrato\": 1}");
        return 0;
    }
    std::fprintf(stderr, "uso: vion <orden> [opciones]\n");
    return 2;
}
