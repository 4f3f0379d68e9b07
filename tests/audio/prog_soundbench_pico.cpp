// The sync of one recording placed in the day against one camera clip, in a process of its own, so that its peak
// memory is the sync's: "pico RECORDING EPOCH LENGTH CLIP START LENGTH" prints the recording's record (one JSON
// line) and then the process's peak resident memory in kB.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/soundbench.h"
#include "audio/soundbench/interno.h"
#include "mando/mando.h"

int main(int argc, char** argv) {
    namespace sb = vion::soundbench;
    using vion::herramientas::Valor;
    if (argc != 8 || std::string(argv[1]) != "pico") return 2;
    vion::mando::conectar();
    const double epoch = std::atof(argv[3]), largo = std::atof(argv[4]);
    const double inicio = std::atof(argv[6]), dur = std::atof(argv[7]);
    Valor footage = Valor::mapa();
    footage.poner(argv[5], Valor::mapa({{"type", "video"},
                                        {"camera_id", "A"},
                                        {"recording_start_time", inicio},
                                        {"metadata", Valor::mapa({{"duration_seconds", dur}})}}));
    Valor fichas = Valor::mapa();
    fichas.poner(argv[2], Valor::mapa({{"duracion_s", largo},
                                       {"anclaje", Valor::mapa({{"estado", "anclado"}, {"epoch", epoch}})}}));
    const Valor r = sb::sincronizar_todos(fichas, footage);
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    std::printf("%s\n%ld\n", vion::herramientas::json_texto(r.obtener(argv[2])).c_str(), u.ru_maxrss);
    return 0;
}
