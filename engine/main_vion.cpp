// Entry point of the engine: one process, one command.
#include <malloc.h>

#include <cstdlib>

#include "core/plataforma.h"
#include "mando/mando.h"

// Arenas of the allocator: glibc gives each thread that allocates an arena of its own, up to eight per core, and
// every arena keeps the most it once held; a run of many readers (a hundred threads and more) kept about 60 of them,
// most of its memory being freed pictures. A few arenas bound that at no cost in speed; the environment's setting
// still holds.
constexpr int ARENAS = 4;
// Blocks from this size have pages of their own, given back when freed. Left to itself glibc raises that bound to
// the largest block freed so far, up to 32 MB, and blocks under it (a clip's windows, a stretch's envelope) then
// stay in the arenas: beside a half-hour camera about a tenth of the peak was memory freed but still held.
constexpr int BLOQUE_PROPIO = 4 << 20;

int main(int argc, char** argv) {
    if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, ARENAS);
    if (!std::getenv("MALLOC_MMAP_THRESHOLD_") && !std::getenv("GLIBC_TUNABLES"))
        vion::plataforma::fijar_bloque_propio(BLOQUE_PROPIO);
    vion::mando::main(argc, argv);
}
